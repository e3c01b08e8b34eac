#include "segmentation/RasterizerObject.h"

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <unordered_map>

namespace {

// The box of slice z: from z * s to (z + 1) * s, in single precision as the
// slice is drawn; a position p is inside when zmin <= p < zmax (or equal to
// zmin for a box one slice thick), the test every contour drawing makes.
float sliceLow(int z, float s)
{
    return float(z) * s;
}

float sliceHigh(int z, float s)
{
    return float(z + 1) * s;
}

bool insideSlice(float p, int z, float s)
{
    const float lo = sliceLow(z, s), hi = sliceHigh(z, s);
    return lo == hi ? p == lo : (lo <= p && p < hi);
}

// 64-bit running hash of what a slice would draw.
struct Fingerprint
{
    std::uint64_t h = 0x243F6A8885A308D3ull;

    static std::uint64_t scramble(std::uint64_t x)
    {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    void mix(std::uint64_t v) { h = scramble(h ^ scramble(v)); }
    void mixDouble(double d)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        mix(bits);
    }
};

// The fingerprint a slice has when nothing at all is drawn (every code 0).
const std::uint64_t kNothingDrawn = 0;

// The channel the current thread draws a slice into, -1 for all four.
thread_local int t_drawingChannel = -1;

// The largest framebuffer side to ask for; 0: the driver's limits alone.
std::atomic<int> s_pixelBufferSideLimit{0};

// Threads that draw one pass together: half the cores, two to four.
int wantedLanes()
{
    return std::max(2, std::min(4, QThread::idealThreadCount() / 2));
}

std::uint64_t threadIdNumber()
{
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(QThread::currentThreadId()));
}

} // namespace

// ---------------------------------------------------------------- thread

RasterizerThread::RasterizerThread(RasterizerObject* owner, int lane)
    : QThread(nullptr), m_owner(owner), m_lane(lane)
{
}

void RasterizerThread::run()
{
    if (m_lane == 0)
        m_owner->run();
    else
        m_owner->runHelper(m_lane);
}

// ---------------------------------------------------------------- construction

RasterizerObject::RasterizerObject(ImageObject* source, int sizeX, int sizeY, int sizeZ,
                                   float spacingX, float spacingY, float spacingZ,
                                   QObject* parent, bool rgba)
    : RasterizerObject(NoStart{}, source, sizeX, sizeY, sizeZ, spacingX, spacingY, spacingZ,
                       parent, rgba)
{
    startThread();
}

RasterizerObject::RasterizerObject(NoStart, ImageObject* source, int sizeX, int sizeY,
                                   int sizeZ, float spacingX, float spacingY, float spacingZ,
                                   QObject* parent, bool rgba)
{
    m_uiThread = QThread::currentThread();
    setParent(parent);
    construct(source, sizeX, sizeY, sizeZ, spacingX, spacingY, spacingZ, rgba);
}

void RasterizerObject::construct(ImageObject* source, int sizeX, int sizeY, int sizeZ,
                                 float spacingX, float spacingY, float spacingZ, bool rgba)
{
    m_source = source;
    m_sourceGuard = source;
    m_contours = qobject_cast<SlicedContoursObject*>(source);
    if (m_contours)
        m_contoursLock = m_contours->structureLock();
    m_volume = dynamic_cast<VaroImageObject*>(source);
    if (m_volume)
        m_volumeGuard = m_volume->dataGuard();
    if (source) {
        // Before the source's members go, the pointer is let go under the
        // source mutex, so a slice being drawn is finished first.
        connect(source, &QObject::destroyed, this, [this] { sourceDestroyed(); },
                Qt::DirectConnection);
    }
    if (!source || !connect(source, SIGNAL(updated(QObject*)), this,
                            SLOT(invalidateRasterization()), Qt::QueuedConnection))
        std::cerr << "Cound not establish connection indicating rasterization invalidation."
                  << std::endl;

    m_sizeX = std::max(0, sizeX);
    m_sizeY = std::max(0, sizeY);
    m_sizeZ = std::max(0, sizeZ);
    m_spacingX = spacingX;
    m_spacingY = spacingY;
    m_spacingZ = spacingZ;

    auto* volume = new VARO::ImageBase<unsigned char>();
    volume->init(m_sizeX, m_sizeY, m_sizeZ, 1, 1);
    volume->setSpacing(spacingX, spacingY, spacingZ, 1.0f);
    volume->setIntensityRange(0.0f, 255.0f, 0);
    setImage(volume);

    setLabel(tr("Rasterization of %1").arg(source ? source->name() : QString()));
    setFilePath(QString());
    buildAxisNames();
    setValueName(tr("raster value"));

    // Every slice zero and marked invalid: the first draw fetches it.
    resizeSliceCache();
    m_slices.assign(size_t(m_sizeZ), SliceState{true, kNothingDrawn});

    m_lanes.push_back(std::make_unique<Lane>());
    if (createPixelBuffer()) {
        // A framebuffer object is RGBA whatever was asked for.
        (void)rgba;
        std::cout << "Pbuffer is in RGBA mode." << std::endl;
        probeOrientation();
        // Helpers for sliced contours, which several threads may draw at once.
        const int wanted = m_contoursLock ? wantedLanes() : 1;
        while (int(m_lanes.size()) < wanted) {
            auto lane = std::make_unique<Lane>();
            if (!createLane(*lane))
                break;
            m_lanes.push_back(std::move(lane));
        }
    }
    std::cout << "Rasterizer constructed; thread id is " << threadIdNumber() << std::endl;

    for (size_t i = 0; i < m_lanes.size(); ++i)
        m_lanes[i]->thread = new RasterizerThread(this, int(i));
    m_thread = m_lanes.front()->thread;
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_stop = false;
    m_dirty = true;
}

bool RasterizerObject::createPixelBuffer()
{
    Lane& lane = *m_lanes.front();
    auto fail = [this, &lane](const char* why) {
        std::cerr << "Rasterizer: no pixel buffer of " << m_sizeX << " x " << m_sizeY
                  << " pixels could be made (" << why << "); the raster stays empty."
                  << std::endl;
        lane.framebuffer.reset();
        if (lane.context)
            lane.context->doneCurrent();
        lane.context.reset();
        lane.surface.reset();
        m_bufferWidth = m_bufferHeight = 0;
        return false;
    };
    if (m_sizeX < 1 || m_sizeY < 1 || m_sizeZ < 1)
        return fail("empty volume");
    if (!(std::isfinite(m_spacingX) && m_spacingX > 0.0f && std::isfinite(m_spacingY) &&
          m_spacingY > 0.0f && std::isfinite(m_spacingZ)))
        return fail("invalid spacing");

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setAlphaBufferSize(8);

    lane.surface = std::make_unique<QOffscreenSurface>();
    lane.surface->setFormat(format);
    lane.surface->create();
    if (!lane.surface->isValid())
        return fail("no offscreen surface");
    lane.context = std::make_unique<QOpenGLContext>();
    lane.context->setFormat(format);
    if (!lane.context->create() || !lane.context->makeCurrent(lane.surface.get()))
        return fail("no OpenGL context");

    GLint maxTexture = 0, maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    GLint limit = std::min<GLint>(maxTexture, std::min(maxViewport[0], maxViewport[1]));
    if (lane.context->hasExtension("GL_ARB_framebuffer_object") ||
        lane.context->format().majorVersion() >= 3) {
        GLint maxRenderbuffer = 0;
        glGetIntegerv(0x84E8 /* GL_MAX_RENDERBUFFER_SIZE */, &maxRenderbuffer);
        if (maxRenderbuffer > 0)
            limit = std::min(limit, maxRenderbuffer);
    }
    if (s_pixelBufferSideLimit.load() > 0)
        limit = std::min<GLint>(limit, s_pixelBufferSideLimit.load());
    if (m_sizeX > limit || m_sizeY > limit)
        return fail("beyond the OpenGL limits");
    m_bufferWidth = VARO::nextPowerOfTwo(m_sizeX);
    m_bufferHeight = VARO::nextPowerOfTwo(m_sizeY);
    if (m_bufferWidth > limit || m_bufferHeight > limit)
        return fail("beyond the OpenGL limits");

    lane.framebuffer = std::make_unique<QOpenGLFramebufferObject>(
        QSize(m_bufferWidth, m_bufferHeight), QOpenGLFramebufferObject::NoAttachment,
        GL_TEXTURE_2D, 0x8058 /* GL_RGBA8 */);
    if (!lane.framebuffer->isValid() || !lane.framebuffer->bind())
        return fail("framebuffer incomplete");
    lane.framebuffer->release();
    lane.context->doneCurrent();
    return true;
}

bool RasterizerObject::createLane(Lane& lane)
{
    const Lane& first = *m_lanes.front();
    lane.surface = std::make_unique<QOffscreenSurface>();
    lane.surface->setFormat(first.surface->format());
    lane.surface->create();
    if (!lane.surface->isValid())
        return false;
    lane.context = std::make_unique<QOpenGLContext>();
    lane.context->setFormat(first.context->format());
    if (!lane.context->create() || !lane.context->makeCurrent(lane.surface.get()))
        return false;
    lane.framebuffer = std::make_unique<QOpenGLFramebufferObject>(
        first.framebuffer->size(), QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
        0x8058 /* GL_RGBA8 */);
    const bool made = lane.framebuffer->isValid() && lane.framebuffer->bind();
    if (made)
        lane.framebuffer->release();
    else
        lane.framebuffer.reset();
    lane.context->doneCurrent();
    return made;
}

void RasterizerObject::loadProjection(bool flipped)
{
    const double width = double(m_sizeX) * m_spacingX;
    const double height = double(m_sizeY) * m_spacingY;
    glViewport(0, 0, m_sizeX, m_sizeY);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (flipped)
        glOrtho(0.0, width, height, 0.0, 1000.0, -1000.0);
    else
        glOrtho(0.0, width, 0.0, height, 1000.0, -1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void RasterizerObject::probeOrientation()
{
    m_flipped = false;
    Lane& lane = *m_lanes.front();
    if (!lane.context || !lane.context->makeCurrent(lane.surface.get()))
        return;
    lane.framebuffer->bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    loadProjection(false);
    glPointSize(1.0f);
    glColor4ub(0x91, 0x27, 0xC6, 0xFF);
    glBegin(GL_POINTS);
    glVertex2f(m_spacingX / 2, m_spacingY / 2);
    glEnd();
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const unsigned char probe[4] = {0x91, 0x27, 0xC6, 0xFF};
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    if (std::memcmp(pixel, probe, 4) != 0) {
        // Not at row 0: is it at the top row of the drawing area?
        glReadPixels(0, m_sizeY - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        m_flipped = std::memcmp(pixel, probe, 4) == 0;
    }
    lane.framebuffer->release();
    lane.context->doneCurrent();
}

void RasterizerObject::startThread()
{
    if (m_threadStarted || !m_thread)
        return;
    // The contexts are current nowhere now; from here on each is its
    // thread's.
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        if (lane->context)
            lane->context->moveToThread(lane->thread);
    // Four slices to a pixel when every colour can be put in one channel.
    m_channels = m_contoursLock && drawsInChannels() ? 4 : 1;
    m_threadStarted = true;
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        lane->thread->start(QThread::InheritPriority);
}

void RasterizerObject::stopThread()
{
    if (!m_thread || m_threadEnded)
        return;
    m_threadEnded = true;
    PassHook hook;
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        m_stop = true;
        hook = m_hook;
    }
    m_wake.notify_all();
    if (hook)
        hook(PassPoint::Stopping);
    if (m_threadStarted)
        m_thread->wait();
    // The worker has taken back its last pass; the helpers wait for the next.
    {
        std::lock_guard<std::mutex> lock(m_laneMutex);
        m_lanesStop = true;
    }
    m_laneWake.notify_all();
    if (m_threadStarted)
        for (size_t i = 1; i < m_lanes.size(); ++i)
            m_lanes[i]->thread->wait();
    // The threads' last steps were under these mutexes: everything they did
    // happens before what follows.
    std::lock_guard<std::mutex> lanes(m_laneMutex);
    std::lock_guard<std::mutex> lock(m_controlMutex);
}

RasterizerObject::~RasterizerObject()
{
    std::cout << "Deleting Rasterizer Object ..." << std::endl;
    stopThread();
    releaseGl();
    std::cout << "Rasterizer Object deleted." << std::endl;
    for (const std::unique_ptr<Lane>& lane : m_lanes) {
        delete lane->thread;
        lane->thread = nullptr;
    }
    m_thread = nullptr;
}

void RasterizerObject::releaseGl()
{
    for (const std::unique_ptr<Lane>& lane : m_lanes) {
        if (lane->context && lane->context->thread() == QThread::currentThread() &&
            lane->surface && lane->context->makeCurrent(lane->surface.get())) {
            lane->framebuffer.reset();
            lane->context->doneCurrent();
        } else {
            // Without a current context the GL names cannot be freed; the
            // context's destruction frees them with it.
            (void)lane->framebuffer.release();
        }
        lane->context.reset();
        lane->surface.reset();
    }
}

// ---------------------------------------------------------------- source

void RasterizerObject::sourceDestroyed()
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    m_source = nullptr;
    m_contours = nullptr;
}

ImageObject* RasterizerObject::source() const
{
    return m_sourceGuard.data();
}

QList<ImageObject*> RasterizerObject::sources() const
{
    QList<ImageObject*> list;
    if (ImageObject* s = m_sourceGuard.data())
        list.append(s);
    return list;
}

void RasterizerObject::prepareRendering() {}

// ---------------------------------------------------------------- advice

bool RasterizerObject::hasAdvice(GraphicsObject*, int property, int)
{
    return property == RenderAdviceProperty::Antialiasing;
}

unsigned int RasterizerObject::advice(GraphicsObject*, int, int)
{
    return 0;
}

void RasterizerObject::setUpRenderState()
{
    glEnable(GL_LINE_SMOOTH);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void RasterizerObject::takePassSnapshot() {}

bool RasterizerObject::passDrawsAnything() const
{
    return true;
}

bool RasterizerObject::drawsInChannels() const
{
    return false;
}

int RasterizerObject::drawingChannel()
{
    return t_drawingChannel;
}

bool RasterizerObject::inWorkerThread() const
{
    QThread* current = QThread::currentThread();
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        if (lane->thread && lane->thread == current)
            return true;
    return false;
}

// ---------------------------------------------------------------- state

bool RasterizerObject::isFlipped() const
{
    return m_flipped;
}

bool RasterizerObject::hasPixelBuffer() const
{
    return m_lanes.front()->framebuffer != nullptr;
}

void RasterizerObject::setPixelBufferSideLimit(int pixels)
{
    s_pixelBufferSideLimit.store(std::max(0, pixels));
}

void RasterizerObject::flip(int axis)
{
    // A pass compares the count of mirrors when it begins with the count
    // when it commits, under the data mutex, and commits nothing when they
    // differ. Counted before the mirror, a pass that began before it cannot
    // commit after it; counted again after it, with the slices forgotten once
    // more, a pass that began in between and committed before the mirror is
    // followed by one that draws every slice.
    m_forgetSlices.store(true);
    ++m_mirrors;
    VaroImageObject::flip(axis);
    m_forgetSlices.store(true);
    ++m_mirrors;
    invalidateRasterization();
}

void RasterizerObject::setPassHook(PassHook hook)
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_hook = std::move(hook);
}

int RasterizerObject::pixelBufferWidth() const
{
    return m_bufferWidth;
}

int RasterizerObject::pixelBufferHeight() const
{
    return m_bufferHeight;
}

long RasterizerObject::passCount() const
{
    return m_passes;
}

long RasterizerObject::slicesDrawn() const
{
    return m_slicesDrawn;
}

int RasterizerObject::laneCount() const
{
    return int(m_lanes.size());
}

bool RasterizerObject::isIdle() const
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    return !m_dirty && !m_passRunning;
}

void RasterizerObject::invalidateRasterization()
{
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        if (m_dirty)
            return;
        m_dirty = true;
    }
    m_wake.notify_all();
}

// ---------------------------------------------------------------- worker

void RasterizerObject::run()
{
    std::cout << "Rasterizer thread started. Thread id is " << threadIdNumber() << std::endl;
    std::cout << "Now entering Rasterizer main loop ..." << std::endl;

    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_controlMutex);
            if (m_stop)
                break;
            if (!m_dirty) {
                m_wake.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            m_dirty = false;
            m_passRunning = true;
            m_passHook = m_hook;
            takePassSnapshot();
        }
        runPass();
        std::lock_guard<std::mutex> lock(m_controlMutex);
        m_passRunning = false;
    }

    std::vector<unsigned char>().swap(m_lanes.front()->readBack);
    std::vector<unsigned char>().swap(m_staging);
    std::cout << "Exiting Rasterizer event loop ..." << std::endl;
    // Hand the context back, so that it is released where it was made.
    if (m_lanes.front()->context)
        m_lanes.front()->context->moveToThread(m_uiThread);
    // Last step under the control mutex: stopThread() takes it after the
    // thread has ended, so everything above happens before the destructor
    // releases what the worker used.
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_passRunning = false;
}

bool RasterizerObject::fingerprintSlices(std::vector<std::uint64_t>& fingerprints)
{
    fingerprints.clear();
    if (!m_contoursLock)
        return true;  // not sliced contours: every slice is drawn anew
    SlicedContoursReadLocker lock(m_contoursLock);
    if (m_contoursLock->isClosed())
        return false;
    SlicedContoursObject* object = m_contours;
    const int slices = m_sizeZ;
    const float sz = m_spacingZ;

    // Every fragment the drawing reaches (the object's and the contours'),
    // with the hash of its segments in each slice.
    std::unordered_map<const SlicedContoursFragment*, size_t> index;
    std::vector<std::uint64_t> fragmentSlices;  // fragment-major, slices per fragment
    auto fragmentIndex = [&](SlicedContoursFragment* fragment) -> size_t {
        auto found = index.find(fragment);
        if (found != index.end())
            return found->second;
        const size_t i = index.size();
        index.emplace(fragment, i);
        fragmentSlices.resize((i + 1) * size_t(slices), Fingerprint().h);
        std::uint64_t* row = fragmentSlices.data() + i * size_t(slices);
        const int count = fragment->segmentCount();
        for (int s = 0; s < count; ++s) {
            SlicedContoursSegment* segment = fragment->segment(s);
            if (!segment)
                continue;
            const float z = segment->z();
            // The slices whose box holds z: near z / sz, or all of them for
            // a spacing that does not order the slices.
            int first = 0, last = slices - 1;
            if (std::isfinite(sz) && sz > 0.0f && std::isfinite(z)) {
                const double k = std::floor(double(z) / double(sz));
                if (k < -2.0 || k > double(slices) + 1.0)
                    continue;
                first = std::max(0, int(k) - 1);
                last = std::min(slices - 1, int(k) + 1);
            }
            bool inAny = false;
            for (int k = first; k <= last; ++k)
                inAny = inAny || insideSlice(z, k, sz);
            if (!inAny)
                continue;
            Fingerprint f;
            f.mix(std::uint64_t(s));
            f.mixDouble(z);
            const QVector<QPointF> points = segment->pointsSnapshot();
            f.mix(std::uint64_t(points.size()));
            for (const QPointF& p : points) {
                f.mixDouble(p.x());
                f.mixDouble(p.y());
            }
            // What the segment is asked while it draws.
            static const int kAsked[] = {RenderAdviceProperty::Dashed,
                                         RenderAdviceProperty::LineWidthFactor,
                                         RenderAdviceProperty::Antialiasing,
                                         RenderAdviceProperty::Highlighted,
                                         RenderAdviceProperty::MarkEndPoints};
            for (int property : kAsked) {
                const bool has = hasAdvice(segment, property, RenderAdvicePart::Object);
                f.mix(has ? 1 + std::uint64_t(advice(segment, property,
                                                     RenderAdvicePart::Object))
                          : 0);
            }
            f.mix(advice(segment, RenderAdviceProperty::Color, RenderAdvicePart::EndPoints));
            for (int k = first; k <= last; ++k)
                if (insideSlice(z, k, sz)) {
                    Fingerprint g;
                    g.h = row[k];
                    g.mix(f.h);
                    row[k] = g.h;
                }
        }
        return i;
    };
    auto colourOf = [this](GraphicsObject* object) -> std::uint64_t {
        if (!hasAdvice(object, RenderAdviceProperty::Color, RenderAdvicePart::Object))
            return 0;
        return 1 + std::uint64_t(
                       advice(object, RenderAdviceProperty::Color, RenderAdvicePart::Object));
    };

    struct Drawn
    {
        std::uint64_t colour;
        std::vector<size_t> fragments;
    };
    std::vector<Drawn> contours, fragments;
    const int contourCount = object->contourCount();
    for (int c = 0; c < contourCount; ++c) {
        SlicedContour* contour = object->contour(c);
        if (!contour)
            continue;
        Drawn d{colourOf(contour), {}};
        const int n = contour->fragmentCount();
        for (int j = 0; j < n; ++j)
            if (SlicedContoursFragment* fragment = contour->fragment(j))
                d.fragments.push_back(fragmentIndex(fragment));
        contours.push_back(std::move(d));
    }
    const int fragmentCount = object->fragmentCount();
    for (int i = 0; i < fragmentCount; ++i)
        if (SlicedContoursFragment* fragment = object->fragment(i))
            fragments.push_back(Drawn{colourOf(fragment), {fragmentIndex(fragment)}});

    fingerprints.assign(size_t(slices), 0);
    for (int k = 0; k < slices; ++k) {
        Fingerprint f;
        f.mix(std::uint64_t(contours.size()));
        for (const Drawn& d : contours) {
            f.mix(d.colour);
            f.mix(std::uint64_t(d.fragments.size()));
            for (size_t i : d.fragments)
                f.mix(fragmentSlices[i * size_t(slices) + size_t(k)]);
        }
        f.mix(std::uint64_t(fragments.size()));
        for (const Drawn& d : fragments) {
            f.mix(d.colour);
            f.mix(fragmentSlices[d.fragments.front() * size_t(slices) + size_t(k)]);
        }
        // Never the value that stands for a slice where nothing is drawn.
        fingerprints[size_t(k)] = f.h == kNothingDrawn ? 1 : f.h;
    }
    return true;
}

bool RasterizerObject::drawSourceSlice(int z)
{
    const float zmin = sliceLow(z, m_spacingZ), zmax = sliceHigh(z, m_spacingZ);
    if (m_contoursLock) {
        // The read lock keeps the contours alive while they are drawn; a
        // closed lock means their destruction has begun.
        SlicedContoursReadLocker lock(m_contoursLock);
        if (m_contoursLock->isClosed())
            return false;
        SlicedContoursObject* object;
        {
            std::lock_guard<std::mutex> source(m_sourceMutex);
            object = m_contours;
        }
        if (!object)
            return false;
        object->draw(this, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, zmin, zmax);
        return true;
    }
    if (m_volumeGuard) {
        // The guard is closed, under the data mutex, before the volume's
        // destruction frees anything the drawing reads.
        std::lock_guard<std::mutex> data(m_volumeGuard->mutex);
        if (m_volumeGuard->closed)
            return false;
        m_volume->drawAsSource(this, zmin, zmax);
        return true;
    }
    std::lock_guard<std::mutex> source(m_sourceMutex);
    if (!m_source)
        return false;
    m_source->draw(this, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, zmin, zmax);
    return true;
}

void RasterizerObject::runHelper(int index)
{
    Lane& lane = *m_lanes[size_t(index)];
    long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_laneMutex);
            m_laneWake.wait(lock, [&] { return m_lanesStop || m_laneGeneration != seen; });
            if (m_lanesStop)
                break;
            seen = m_laneGeneration;
        }
        drawBatches(lane);
        std::lock_guard<std::mutex> lock(m_laneMutex);
        if (--m_lanesBusy == 0)
            m_laneDone.notify_all();
    }
    std::vector<unsigned char>().swap(lane.readBack);
    if (lane.context)
        lane.context->moveToThread(m_uiThread);
    // Last step under the lane mutex, which stopThread() takes afterwards.
    std::lock_guard<std::mutex> lock(m_laneMutex);
}

void RasterizerObject::drawBatches(Lane& lane)
{
    if (!lane.context->makeCurrent(lane.surface.get())) {
        std::cerr << "makeCurrent failed. pbuffer DC is " << lane.framebuffer->handle()
                  << std::endl;
        return;  // the other lanes take the batches
    }
    lane.framebuffer->bind();
    if (lane.readBack.empty())
        lane.readBack.assign(size_t(m_bufferWidth) * size_t(m_bufferHeight) * 4, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_TEXTURE_2D);
    // A volume drawn as a source samples its slices nearest.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glClearColor(0, 0, 0, 0);
    loadProjection(m_flipped);

    for (;;) {
        if (m_passGone.load())
            break;
        const size_t next = m_nextBatch.fetch_add(1);
        if (next >= m_passBatches.size())
            break;
        if (!drawBatch(lane, m_passBatches[next])) {
            m_passGone.store(true);
            break;
        }
        if (m_passHook)
            m_passHook(PassPoint::BatchDrawn);
    }
    lane.framebuffer->release();
    lane.context->doneCurrent();
}

bool RasterizerObject::drawBatch(Lane& lane, const std::vector<int>& batch)
{
    const size_t sliceBytes = size_t(m_sizeX) * size_t(m_sizeY);
    glClear(GL_COLOR_BUFFER_BIT);
    for (size_t channel = 0; channel < batch.size(); ++channel) {
        const int z = m_passSlices[size_t(batch[channel])];
        // The slice is drawn about its centre, so that the depth range of
        // the projection (+-1000) holds it however deep the volume is.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const double centre = (double(sliceLow(z, m_spacingZ)) + sliceHigh(z, m_spacingZ)) / 2;
        glTranslated(0.0, 0.0, -centre);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        setUpRenderState();
        t_drawingChannel = m_channels > 1 ? int(channel) : -1;
        const bool drawn = drawSourceSlice(z);
        t_drawingChannel = -1;
        glPopAttrib();
        if (!drawn)
            return false;
    }
    glFinish();
    glReadPixels(0, 0, m_sizeX, m_sizeY, GL_RGBA, GL_UNSIGNED_BYTE, lane.readBack.data());

    // One slice in the blue bytes, or one in each byte of a pixel.
    unsigned char* out[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t c = 0; c < batch.size(); ++c)
        out[c] = m_staging.data() + size_t(batch[c]) * sliceBytes;
    const unsigned char* in = lane.readBack.data();
    if (m_channels == 1) {
        for (size_t p = 0; p < sliceBytes; ++p)
            out[0][p] = in[4 * p + 2];
    } else if (batch.size() == 4) {
        for (size_t p = 0; p < sliceBytes; ++p) {
            out[0][p] = in[4 * p];
            out[1][p] = in[4 * p + 1];
            out[2][p] = in[4 * p + 2];
            out[3][p] = in[4 * p + 3];
        }
    } else {
        for (size_t c = 0; c < batch.size(); ++c)
            for (size_t p = 0; p < sliceBytes; ++p)
                out[c][p] = in[4 * p + c];
    }
    m_slicesDrawn += long(batch.size());
    return true;
}

void RasterizerObject::runPass()
{
    ++m_passes;
    if (!hasPixelBuffer())
        return;  // no pixel buffer: the raster stays as it is (zero)
    {
        std::lock_guard<std::mutex> lock(m_sourceMutex);
        if (!m_source)
            return;  // the source is gone: the raster keeps its last content
    }

    const int slices = m_sizeZ;
    const size_t sliceBytes = size_t(m_sizeX) * size_t(m_sizeY);
    const bool drawsAnything = passDrawsAnything();
    const long mirrors = m_mirrors.load();
    if (m_forgetSlices.exchange(false))
        for (SliceState& state : m_slices)
            state.known = false;

    // Which slices to draw, and what they will show.
    std::vector<std::uint64_t> fingerprints;
    if (drawsAnything && !fingerprintSlices(fingerprints))
        return;
    std::vector<int> todo;
    std::vector<std::uint64_t> target(size_t(slices), kNothingDrawn);
    for (int k = 0; k < slices; ++k) {
        const SliceState& state = m_slices[size_t(k)];
        if (!drawsAnything) {
            target[size_t(k)] = kNothingDrawn;
            if (!state.known || state.fingerprint != kNothingDrawn)
                todo.push_back(k);
        } else if (fingerprints.empty()) {
            target[size_t(k)] = 1;
            todo.push_back(k);  // cannot tell: draw it again
        } else {
            target[size_t(k)] = fingerprints[size_t(k)];
            if (!state.known || state.fingerprint != fingerprints[size_t(k)])
                todo.push_back(k);
        }
    }
    if (todo.empty())
        return;

    if (m_staging.size() < todo.size() * sliceBytes)
        m_staging.resize(todo.size() * sliceBytes);

    if (drawsAnything) {
        // Batches of m_channels slices, in order.
        const size_t channels = size_t(m_channels);
        m_passBatches.clear();
        for (size_t i = 0; i < todo.size(); i += channels) {
            m_passBatches.emplace_back();
            for (size_t j = i; j < std::min(todo.size(), i + channels); ++j)
                m_passBatches.back().push_back(int(j));
        }
        const size_t batches = m_passBatches.size();
        m_passSlices = todo;
        m_nextBatch.store(0);
        m_passGone.store(false);

        // The helpers join when there is more than one batch.
        const int helpers = batches > 1 ? int(m_lanes.size()) - 1 : 0;
        if (helpers > 0) {
            std::lock_guard<std::mutex> lock(m_laneMutex);
            m_lanesBusy = helpers;
            ++m_laneGeneration;
        }
        m_laneWake.notify_all();
        drawBatches(*m_lanes.front());
        if (helpers > 0) {
            std::unique_lock<std::mutex> lock(m_laneMutex);
            m_laneDone.wait(lock, [this] { return m_lanesBusy == 0; });
        }
        const bool gone = m_passGone.load() || m_nextBatch.load() < m_passBatches.size();
        if (gone)
            return;  // the pass stops between slices; nothing is committed
    } else {
        std::fill(m_staging.begin(), m_staging.begin() + std::ptrdiff_t(todo.size() * sliceBytes),
                  0);
    }

    if (m_passHook)
        m_passHook(PassPoint::BeforeCommit);
    // Commit: the drawn slices into the volume and the slice cache, unless
    // the raster was mirrored since the pass began (flip() has asked for a
    // pass that draws every slice).
    bool mirrored = false;
    {
        std::lock_guard<std::mutex> data(dataMutex());
        mirrored = m_mirrors.load() != mirrors;
        if (!mirrored) {
            unsigned char* voxels = static_cast<VARO::ImageBase<unsigned char>*>(image())->getBuffer();
            for (size_t i = 0; i < todo.size(); ++i) {
                const int z = todo[i];
                std::memcpy(voxels + size_t(z) * sliceBytes, m_staging.data() + i * sliceBytes,
                            sliceBytes);
            }
            // The views fetch the slices they show again, from the committed
            // voxels and through the volume's window.
            invalidateSlicesLocked();
        }
    }
    if (mirrored) {
        if (m_passHook)
            m_passHook(PassPoint::Committed);
        return;
    }
    for (int z : todo)
        m_slices[size_t(z)] = SliceState{true, target[size_t(z)]};

    emit updated();
    std::cout << "Rasterization finished in thread id " << threadIdNumber() << std::endl;
    if (m_passHook)
        m_passHook(PassPoint::Committed);
}
