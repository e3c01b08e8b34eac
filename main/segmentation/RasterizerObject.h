// Rasterization threads: an 8-bit volume whose content is the rasterization
// of a source object (sliced contours, usually), redone in a worker thread
// whenever the source changes.
//
//   RasterizerObject          draws the source in white, smoothed lines: a
//                             voxel's value is the coverage of the drawing.
//   BitPlaneRasterizerObject  draws every object in a byte code of its own,
//                             OR-combined, so that one volume records several
//                             labels as bit planes (for example contour 127,
//                             segment end points 255).
//
// A pass draws the source slice by slice with OpenGL into off-screen pixel
// buffers of nextPowerOfTwo(sizeX) x nextPowerOfTwo(sizeY) pixels, one pixel
// per voxel over the first sizeX x sizeY of them (row y is physical y), reads
// the pixels back and commits their blue bytes into the volume. Passes are
// incremental: a slice is drawn again only when what it would draw has
// changed (the points of the segments inside it, the objects' codes and the
// contours they stand in); the committed volume is the one a full pass gives.
//
// When every colour the worker draws can be put in one channel (the bit
// planes), four slices are drawn into the four channels of one buffer and
// cleared, finished and read back together: for the software renderer those
// steps cost more than the drawing. A sliced-contours source is drawn by
// several lanes at once: the worker and helper threads, each with a context
// and pixel buffer of its own, take batches of slices in turn.
//
// THREADS AND LOCKS. The object lives in the user-interface thread: it is
// built, receives invalidateRasterization() (queued from the source's
// updated(QObject*)), is drawn and is destroyed there. The worker thread polls
// the control mutex every 20 ms (and wakes at once on a request): stop first,
// then the dirty flag; requests during a pass coalesce into one further pass.
// The GL contexts are made in the user-interface thread, released and handed
// to the worker and its helpers, each making its own current only while a pass
// draws; a context is current in at most one thread at a time.
//  - Control mutex: dirty, stop, the codes. Each pass works on a copy of the
//    codes taken when it starts; a code set during a pass counts from the next.
//  - Data mutex (the volume object's dataMutex()): held while a pass commits
//    its slices into the volume and the slice cache, by the volume drawing
//    and by every operation of the user-interface thread that mirrors,
//    re-windows, saves or otherwise reads or writes the raster, so each sees
//    the raster before or after a pass, never half of one. A volume source is
//    drawn under its own data mutex, which the user-interface thread holds
//    while it changes that volume's voxels, window or slice cache.
//  - Lane mutex: the helpers' wake-ups and the count of helpers still drawing
//    a pass; the worker hands a pass out and takes it back under it, so what
//    the helpers drew happens before the commit.
//  - Source lifetime: the worker draws a sliced-contours source under its
//    structure read lock and only while that lock is not closed (the contours
//    object closes it first thing in its destructor), so destroying the source
//    waits for the slice being drawn and the pass stops there. Any other
//    source is drawn under the source mutex, which its destroyed() signal
//    takes before it lets go of the pointer; a volume source is drawn under
//    its data mutex and only while its data guard is open (the volume object
//    closes it first thing in its destructor). Once the source is gone passes
//    draw nothing and the raster keeps its last content.
//  - Mirrors: flip() counts them, and a pass that began before a mirror
//    drops its commit (checked under the data mutex); the pass the mirror
//    requests draws every slice.
//  - Pass hook (tests): called with no lock held, at the points of
//    PassPoint; the worker takes its copy under the control mutex when a
//    pass starts, and hands it to the helpers with the pass.
// No code path holds the control mutex or the data mutex together with any
// other lock.
//
// The update signal updated() is emitted from the worker thread after each
// pass that changed slices; views receive it queued.
#ifndef TIVORE_RASTERIZEROBJECT_H
#define TIVORE_RASTERIZEROBJECT_H

#include "views/GraphicsObjectRenderAdvisor.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class RasterizerObject;

// A thread of a rasterizer: lane 0 runs the rasterizer's loop, the others
// help it draw.
class RasterizerThread : public QThread
{
    Q_OBJECT
public:
    RasterizerThread(RasterizerObject* owner, int lane);

protected:
    void run() override;

private:
    RasterizerObject* m_owner;
    int m_lane;
};

class RasterizerObject : public VaroImageObject, public GraphicsObjectRenderAdvisor
{
    Q_OBJECT
public:
    // A rasterizer of source into a volume of sizeX x sizeY x sizeZ voxels
    // with the given spacings; the thread starts at once and a first pass
    // follows. rgba asks for an RGBA buffer (the framebuffer used is always
    // RGBA). A source without updated(QObject*) is reported on standard
    // error and rasterized only on request.
    RasterizerObject(ImageObject* source, int sizeX, int sizeY, int sizeZ, float spacingX,
                     float spacingY, float spacingZ, QObject* parent = nullptr,
                     bool rgba = true);
    // Stops the thread (a running pass ends and commits first) and releases
    // the GL objects.
    ~RasterizerObject() override;

    // The source, while it exists.
    ImageObject* source() const;
    QList<ImageObject*> sources() const override;
    // Nothing to prepare: the raster is made by the thread.
    void prepareRendering() override;

    // As render advisor of everything the source draws during a pass:
    // antialiasing (property 7) is answered, with 0; every answer is 0.
    bool hasAdvice(GraphicsObject* object, int property, int part) override;
    unsigned int advice(GraphicsObject* object, int property, int part) override;

    // Set by the orientation probe: the framebuffer's row 0 is the top row.
    bool isFlipped() const;
    // False when no framebuffer could be made; the volume then stays zero.
    bool hasPixelBuffer() const;
    // The largest framebuffer side the rasterizers made from now on ask for,
    // below the driver's own limits; 0 (the default) leaves those alone.
    // Lets tests reach the failure of a driver with smaller limits.
    static void setPixelBufferSideLimit(int pixels);
    // The framebuffer's size (nextPowerOfTwo of sizeX and sizeY), 0 x 0
    // without one.
    int pixelBufferWidth() const;
    int pixelBufferHeight() const;

    // Mirrors the raster as the volume object does (whole, under the data
    // mutex, so never half of a pass) and requests a pass that draws every
    // slice again, since the mirrored ones no longer show what was drawn: the
    // raster is the source's once more. A pass that began before the mirror
    // commits nothing (its slices were drawn for the unmirrored raster).
    void flip(int axis) override;

    // Points of a pass at which a hook is called (for tests, which pause a
    // thread there to make an interleaving), and the thread that calls it.
    enum class PassPoint {
        BatchDrawn,    // a drawing thread (any lane) has drawn a batch of slices
        BeforeCommit,  // the worker has drawn the pass and is about to commit it
        Committed,     // the worker has committed a pass, or dropped its commit
        Stopping,      // stopThread() in the user-interface thread has asked the
                       // worker to stop and is about to wait for it
    };
    using PassHook = std::function<void(PassPoint)>;
    // The hook, from the next pass on (and for Stopping at once); a hook that
    // blocks pauses its thread at that point. An empty hook removes it.
    void setPassHook(PassHook hook);

    // Passes run so far, and slices drawn by them (for tests and measurement).
    long passCount() const;
    long slicesDrawn() const;
    // Threads that draw a pass together, each with a pixel buffer (1 when
    // the source is not sliced contours or without a buffer).
    int laneCount() const;
    // True while no pass is requested or running.
    bool isIdle() const;

public slots:
    // Requests a pass (sets dirty under the control mutex).
    void invalidateRasterization();

protected:
    // For subclasses: builds everything but does not start the thread; the
    // most derived constructor calls startThread() as its last step.
    struct NoStart {};
    RasterizerObject(NoStart, ImageObject* source, int sizeX, int sizeY, int sizeZ,
                     float spacingX, float spacingY, float spacingZ, QObject* parent, bool rgba);

    // Called before each slice is drawn, with the context current: smoothed
    // lines in opaque white here.
    virtual void setUpRenderState();

    // Called by the worker at the start of a pass under the control mutex:
    // take a copy of whatever advice() reads. Here nothing.
    virtual void takePassSnapshot();
    // With the snapshot taken: false when the source would draw nothing at
    // all (then the raster is all zero without drawing). True here.
    virtual bool passDrawsAnything() const;
    // True when the worker's colour advice honours drawingChannel(): every
    // colour then lands in that channel alone (false here).
    virtual bool drawsInChannels() const;
    // In a drawing thread while it draws a slice into one channel: its index
    // in the framebuffer's bytes (0 red, 1 green, 2 blue, 3 alpha); -1
    // when the slice is drawn in all four.
    static int drawingChannel();

    // The control mutex, for subclasses' state that the worker reads.
    std::mutex& controlMutex() const { return m_controlMutex; }
    // True in the worker thread and its helpers.
    bool inWorkerThread() const;

    void startThread();
    // Ends the thread (waits for a running pass); idempotent. Every
    // destructor of the tree calls it before its own members go.
    void stopThread();

private:
    friend class RasterizerThread;
    struct SliceState
    {
        bool known = false;  // fingerprint holds what the volume shows
        std::uint64_t fingerprint = 0;
    };
    // A GL context with its surface and framebuffer, and the thread that
    // draws with it.
    struct Lane
    {
        std::unique_ptr<QOffscreenSurface> surface;
        std::unique_ptr<QOpenGLContext> context;
        std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
        std::vector<unsigned char> readBack;
        RasterizerThread* thread = nullptr;
    };

    void construct(ImageObject* source, int sizeX, int sizeY, int sizeZ, float spacingX,
                   float spacingY, float spacingZ, bool rgba);
    bool createPixelBuffer();
    // A context and framebuffer like lane 0's; false when none can be made.
    bool createLane(Lane& lane);
    void probeOrientation();
    void loadProjection(bool flipped);
    void run();
    // A helper's loop: draws its share of every pass handed out.
    void runHelper(int lane);
    // Draws batches of the pass with the lane's context until none is left
    // or the source is gone.
    void drawBatches(Lane& lane);
    // Draws, reads back and stages one batch; false when the source is gone.
    bool drawBatch(Lane& lane, const std::vector<int>& batch);
    // One pass; false when the source is gone.
    void runPass();
    // The fingerprints of what every slice would draw; empty when the source
    // cannot be fingerprinted (any other object than sliced contours); false
    // when the source is gone.
    bool fingerprintSlices(std::vector<std::uint64_t>& fingerprints);
    // Draws slice z of the source; false when the source is gone.
    bool drawSourceSlice(int z);
    void sourceDestroyed();
    void releaseGl();

    int m_sizeX = 0, m_sizeY = 0, m_sizeZ = 0;
    float m_spacingX = 1, m_spacingY = 1, m_spacingZ = 1;
    int m_bufferWidth = 0, m_bufferHeight = 0;

    // The source: the pointer under the source mutex; the structure lock of a
    // sliced-contours source, taken while it was alive.
    mutable std::mutex m_sourceMutex;
    ImageObject* m_source = nullptr;
    SlicedContoursObject* m_contours = nullptr;
    SlicedContoursStructureLockPtr m_contoursLock;
    // A volume source and its data guard, taken while it was alive.
    VaroImageObject* m_volume = nullptr;
    std::shared_ptr<VolumeDataGuard> m_volumeGuard;
    QPointer<ImageObject> m_sourceGuard;

    // GL objects: made in the user-interface thread, used by the worker
    // (lane 0) and its helpers. Only lane 0 exists when it has no framebuffer.
    std::vector<std::unique_ptr<Lane>> m_lanes;
    bool m_flipped = false;
    // Slices drawn into one buffer at once: 4, one per channel, or 1.
    int m_channels = 1;

    // Helpers: woken by a new generation, counted back in by m_lanesBusy.
    std::mutex m_laneMutex;
    std::condition_variable m_laneWake, m_laneDone;
    long m_laneGeneration = 0;
    int m_lanesBusy = 0;
    bool m_lanesStop = false;
    // The pass handed out: the slices, their batches (per channel an index
    // into m_passSlices), the next batch to take.
    std::vector<int> m_passSlices;
    std::vector<std::vector<int>> m_passBatches;
    std::atomic<size_t> m_nextBatch{0};
    std::atomic<bool> m_passGone{false};

    // Control state.
    mutable std::mutex m_controlMutex;
    std::condition_variable m_wake;
    bool m_dirty = false;
    bool m_stop = false;
    bool m_passRunning = false;

    // Worker state.
    std::vector<SliceState> m_slices;
    std::vector<unsigned char> m_staging;
    std::atomic<bool> m_forgetSlices{false};  // set by flip(), taken by the next pass
    std::atomic<long> m_mirrors{0};           // counted by flip(), before and after it mirrors
    PassHook m_hook;                          // under the control mutex
    PassHook m_passHook;                      // the worker's copy for the pass that runs
    std::atomic<long> m_passes{0};
    std::atomic<long> m_slicesDrawn{0};

    RasterizerThread* m_thread = nullptr;  // lane 0's
    bool m_threadStarted = false;
    bool m_threadEnded = false;
    QThread* m_uiThread = nullptr;
};

class BitPlaneRasterizerObject : public RasterizerObject
{
    Q_OBJECT
public:
    BitPlaneRasterizerObject(ImageObject* source, int sizeX, int sizeY, int sizeZ,
                             float spacingX, float spacingY, float spacingZ,
                             QObject* parent = nullptr);
    ~BitPlaneRasterizerObject() override;

    // The object's code (replacing an earlier one) and the end-point code.
    // Each requests a pass when it changes a code; a pass that has started
    // keeps the codes it began with.
    void setBitCode(GraphicsObject* object, unsigned char code);
    void setEndPointBitCode(unsigned char code);
    unsigned char bitCode(GraphicsObject* object) const;
    unsigned char endPointBitCode() const;

    // Colour (property 2): the object's code in all four bytes; for the end
    // points (part 8) the end-point code in the blue byte alone. Mark end
    // points (property 8): 1. Otherwise as the base. A drawing thread that
    // draws into one channel gets both codes in that channel's byte alone.
    bool hasAdvice(GraphicsObject* object, int property, int part) override;
    unsigned int advice(GraphicsObject* object, int property, int part) override;

protected:
    // No smoothing; colours combined by OR.
    void setUpRenderState() override;
    void takePassSnapshot() override;
    bool passDrawsAnything() const override;
    bool drawsInChannels() const override;

private:
    void forgetObject(QObject* object);

    // Guarded by the control mutex.
    std::unordered_map<const GraphicsObject*, unsigned char> m_codes;
    unsigned char m_endPointCode = 0;
    // The worker's copy for the pass that runs.
    std::unordered_map<const GraphicsObject*, unsigned char> m_passCodes;
    unsigned char m_passEndPointCode = 0;
};

#endif
