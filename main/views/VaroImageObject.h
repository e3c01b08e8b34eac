// The image object of a voxel volume: wraps one VARO::Image of any voxel type,
// names it, describes it as a function of its axes, tells its physical extents
// and slice positions, picks, flips and re-windows it, and keeps an 8-bit copy
// of every axial slice (the slice cache) from which it is drawn and from which
// edge points are extracted.
//
// Physical coordinates: the volume occupies [0, w*sx] x [0, h*sy] x [0, d*sz];
// voxel (i, j, k) covers [i*sx, (i+1)*sx) x ...; slice k lies at z = (k+0.5)*sz.
//
// Threads: a rasterizer's worker may draw the object (it is a rasterizer's
// source) or write its voxels (it is the raster). Every operation here that
// writes the voxels, the window or the slice cache holds the data mutex while
// it does, as the drawing does while it reads them, and none holds it while
// it emits a signal: receivers repaint, and drawing takes the mutex. Code
// outside that writes the voxels through image() holds dataMutex() while it
// writes, and calls imageChanged() afterwards.
//
// Ownership: the object owns the image it wraps and deletes it when it is
// destroyed (closing an image frees its voxels). Subclasses that make their own
// image hand it over with setImage() and never delete it themselves.
#ifndef TIVORE_VAROIMAGEOBJECT_H
#define TIVORE_VAROIMAGEOBJECT_H

#include "views/ImageObject.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace VARO {
class Image;
struct SaveFailure;
}

// The data mutex of a volume object, and whether the object is being
// destroyed (set under the mutex, before anything the drawing reads is
// freed). Shared, so that a rasterizer drawing the volume can check it after
// the object has begun to go.
struct VolumeDataGuard
{
    std::mutex mutex;
    bool closed = false;
};

class VaroImageObject : public RegularGridImageObject
{
    Q_OBJECT
public:
    // Takes ownership of image. The label is "Unnamed Image" for a null
    // fileName, else the file's complete base name, or "DICOM" when that is
    // empty (a path ending in a separator).
    VaroImageObject(VARO::Image* image, const QString& fileName, QObject* parent);
    // No image, no axis names, empty value name, empty cache (for subclasses).
    VaroImageObject();
    ~VaroImageObject() override;

    VARO::Image* image() const;

    // The window of channel 0.
    float lowerIntensity() const;
    float upperIntensity() const;
    // Sets the window of channel 0, invalidates all slices, emits updated().
    void setIntensityRange(float low, float high);
    // After the voxels were changed from outside: recomputes minimum and
    // maximum (resetting every window), invalidates all slices, emits
    // updated().
    void imageChanged();

    // The slice containing z, or -1.
    int sliceIndexAt(float z) const;

    // Writes the volume as a DICOM series into the folder (not created),
    // whole or not at all (writeDicomSeries). False when the voxel type or
    // channel count cannot be written or any slice file was not written
    // completely; failure (when given) then names the file and the reason.
    bool saveDicomSeries(const QString& directory, VARO::SaveFailure* failure = nullptr);

    // Copies the source's voxels (frame 0, channel 0) into this image where the
    // mask is 255, over the mask's slices, then recomputes minimum and maximum
    // and rebuilds the slice cache. Does nothing unless mask, source and this
    // image have the same width and height and source and this image have at
    // least the mask's depth. Emits nothing; callers follow with
    // imageChanged().
    void mergeMask(VARO::Image* mask, VARO::Image* source);

    // ---- the slice cache: one buffer of textureWidth x textureHeight bytes
    // per slice (row stride textureWidth, row 0 is y = 0), holding channel 0
    // of frame 0 mapped through the window of that channel.
    void buildSliceCache();
    void invalidateSlices();
    // Fetches channel 0 of the slice and marks it valid.
    void updateSlice(int slice);
    // Fetches that channel; the slice is valid afterwards only for channel 0.
    void updateSlice(int slice, int channel);
    // Copies the cached bytes of the slice (channel 0, fetched first when
    // the slice is invalid) under the data mutex; false when the slice is
    // outside the cache or cannot be fetched.
    bool copySlice(int slice, std::vector<unsigned char>& bytes);
    int textureWidth() const;
    int textureHeight() const;
    // Number of slices the cache holds (the depth at the last build).
    int sliceCount() const;
    // Null for a slice outside the cache. While a worker may draw the
    // object, read through it only with the data mutex held (or use
    // copySlice).
    unsigned char* sliceBuffer(int slice);
    bool isSliceValid(int slice) const;

    // Guards the voxels, the window and the slice cache against a worker
    // thread that draws the volume or writes it (the rasterizers commit
    // their passes under it). The drawing operations and every operation
    // above that changes them hold it; it is not recursive, no other lock is
    // taken while it is held, and it is never held while a dialog is open or
    // a view repaints.
    std::mutex& dataMutex() const { return m_data->mutex; }
    std::shared_ptr<VolumeDataGuard> dataGuard() const { return m_data; }

    // ---- the object tree
    int kind() const override;
    int imageKind() const override;

    int axisCount() const override;
    const QString& axisName(int axis) const override;
    const QString& valueName() const override;

    float extentX() const override;
    float extentY() const override;
    float extentZ() const override;
    float firstSlicePosition() const override;
    float nextSlicePosition(float z) const override;
    float previousSlicePosition(float z) const override;
    float granularity() const override;

    QList<GraphicsObject*>* objectsNear(float x, float y, float z, float tolerance) override;

    void flip(int axis) override;

    using ImageObject::drawAtPoint;
    using ImageObject::drawInPlane;
    void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin, float ymax,
              float zmin, float zmax) override;
    void drawAtPoint(GraphicsObjectRenderAdvisor* advisor, float x, float y, float z) override;
    bool drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane) override;
    void draw3D(GraphicsObjectRenderAdvisor* advisor) override;
    // draw() of the slices in [zmin, zmax] for a rasterizer's worker that
    // holds the data mutex and has found the guard open (not virtual: the
    // object may be part-way through its destruction).
    void drawAsSource(GraphicsObjectRenderAdvisor* advisor, float zmin, float zmax);

protected:
    // Replaces the wrapped image (deleting the previous one) and takes
    // ownership of the new one. Leaves names and cache alone.
    void setImage(VARO::Image* image);
    // Axis names from the image's current sizes: "x", "y", "z", "f", "c" for
    // each of width, height, depth, frames, channels greater than 1.
    void buildAxisNames();
    // Sets the name of the value axis.
    void setValueName(const QString& name);
    // Sizes the cache for the image's current extents; every slice invalid
    // (buffers zero-filled, nothing fetched).
    void resizeSliceCache();
    // invalidateSlices() for a caller that holds the data mutex.
    void invalidateSlicesLocked();
    // The centre of slice k: (k + 0.5) * sz in double, rounded to float. The
    // slice walk and the slice drawing use this one computation.
    float sliceCentre(int k) const;

private:
    // The cache operations with the data mutex held by the caller.
    // cleared: every byte zero; otherwise the block is left as allocated,
    // for a caller that writes every byte of every slice.
    void resizeSliceCacheLocked(bool cleared = true);
    void buildSliceCacheLocked();
    void updateSliceLocked(int slice, int channel);
    // Fetches the slice into its buffer and sets its flag; with padding, also
    // zeroes the bytes beyond the slice's width and height. A slice that
    // cannot be fetched is zeroed and left invalid. Different slices may be
    // fetched by different threads at once.
    void fetchSlice(int slice, int channel, bool padding);
    bool isSliceValidLocked(int slice) const;
    // The slices of draw(), the advice already asked, the mutex held.
    void drawSlicesLocked(bool coloured, unsigned int colour, int channel, float zmin,
                          float zmax);

    // The exact section of the voxel grid with the oblique plane
    // a*x + b*y + c*z + d = 0: one flat polygon per voxel piece, grey from the
    // voxel value through the window of channel 0, hatched red outside it.
    void drawSection(GraphicsObjectRenderAdvisor* advisor, double a, double b, double c, double d);

    std::unique_ptr<VARO::Image> m_image;
    QStringList m_axisNames;
    QString m_valueName;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    // The slice cache: m_sliceCount buffers of m_sliceBytes bytes, one after
    // the other in one block from the imaging library's aligned allocation.
    struct CacheBlockRelease
    {
        void operator()(unsigned char* block) const;
    };
    std::unique_ptr<unsigned char, CacheBlockRelease> m_cache;
    size_t m_sliceBytes = 0;
    int m_sliceCount = 0;
    std::vector<unsigned char> m_sliceValid;
    std::shared_ptr<VolumeDataGuard> m_data = std::make_shared<VolumeDataGuard>();
};

#endif
