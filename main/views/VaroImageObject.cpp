#include "views/VaroImageObject.h"

#include "files/dicom/DicomWriter.h"

#include <Common/DisplayMapping.h>
#include <Common/Image.h>
#include <Common/ImageBase.h>
#include <Common/ImageFilterSupport.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

// ---------------------------------------------------------------- construction

VaroImageObject::VaroImageObject() = default;

VaroImageObject::VaroImageObject(VARO::Image* image, const QString& fileName, QObject* parent)
{
    setParent(parent);
    m_image.reset(image);

    if (fileName.isNull()) {
        setLabel(QStringLiteral("Unnamed Image"));
    } else {
        const QString base = QFileInfo(fileName).completeBaseName();
        setLabel(base.isEmpty() ? QStringLiteral("DICOM") : base);
    }
    setFilePath(fileName);

    buildAxisNames();
    m_valueName = tr("range");
    buildSliceCache();
}

VaroImageObject::~VaroImageObject()
{
    // A rasterizer's worker drawing this volume finishes its slice first,
    // and draws nothing of it afterwards.
    std::lock_guard<std::mutex> data(m_data->mutex);
    m_data->closed = true;
    m_image.reset();
    m_cache.reset();
    m_sliceValid.clear();
}

void VaroImageObject::setImage(VARO::Image* image)
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    if (image != m_image.get())
        m_image.reset(image);
}

VARO::Image* VaroImageObject::image() const
{
    return m_image.get();
}

void VaroImageObject::buildAxisNames()
{
    m_axisNames.clear();
    if (!m_image)
        return;
    if (m_image->getWidth() > 1)
        m_axisNames << QStringLiteral("x");
    if (m_image->getHeight() > 1)
        m_axisNames << QStringLiteral("y");
    if (m_image->getDepth() > 1)
        m_axisNames << QStringLiteral("z");
    if (m_image->getNumberOfFrames() > 1)
        m_axisNames << QStringLiteral("f");
    if (m_image->getNumberOfChannels() > 1)
        m_axisNames << QStringLiteral("c");
}

void VaroImageObject::setValueName(const QString& name)
{
    m_valueName = name;
}

// ---------------------------------------------------------------- window

float VaroImageObject::lowerIntensity() const
{
    return m_image ? m_image->getLowerIntensity(0) : 0.0f;
}

float VaroImageObject::upperIntensity() const
{
    return m_image ? m_image->getUpperIntensity(0) : 0.0f;
}

void VaroImageObject::setIntensityRange(float low, float high)
{
    if (!m_image)
        return;
    {
        std::lock_guard<std::mutex> data(m_data->mutex);
        m_image->setIntensityRange(low, high, 0);
        invalidateSlicesLocked();
    }
    // The receivers repaint, and drawing takes the mutex again.
    emit updated();
}

void VaroImageObject::imageChanged()
{
    if (!m_image)
        return;
    {
        std::lock_guard<std::mutex> data(m_data->mutex);
        m_image->computeMinMax();
        invalidateSlicesLocked();
    }
    emit updated();
}

// ---------------------------------------------------------------- slice cache

namespace {

// Calls fetch(k) for every k in [0, n), spread over as many threads as this
// process has processors to run on (this thread among them), and returns
// when every call has returned. Small caches are filled by this thread
// alone: a thread costs more than it saves there.
template <typename Fetch>
void forEachSliceInParallel(int n, size_t bytesPerSlice, Fetch fetch)
{
    if (n <= 0)
        return;
    const size_t cores = VARO::usableProcessors();
    const size_t perThread = size_t(1) << 22;  // cache bytes that pay for a thread
    const size_t wanted = std::max<size_t>(1, size_t(n) * bytesPerSlice / perThread);
    const size_t threads = std::min({cores, size_t(n), wanted});
    VARO::detail::forRanges(0, size_t(n), unsigned(threads), [&](size_t k0, size_t k1) {
        for (size_t k = k0; k < k1; ++k)
            fetch(int(k));
    });
}

} // namespace

void VaroImageObject::CacheBlockRelease::operator()(unsigned char* block) const
{
    VARO::alignedFree(block);
}

void VaroImageObject::resizeSliceCache()
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    resizeSliceCacheLocked();
}

void VaroImageObject::resizeSliceCacheLocked(bool cleared)
{
    m_cache.reset();
    m_sliceBytes = 0;
    m_sliceCount = 0;
    m_sliceValid.clear();
    m_textureWidth = 0;
    m_textureHeight = 0;
    if (!m_image)
        return;
    m_textureWidth = VARO::nextPowerOfTwo(m_image->getWidth());
    m_textureHeight = VARO::nextPowerOfTwo(m_image->getHeight());
    const int depth = std::max(0, m_image->getDepth());
    const size_t bytes = size_t(m_textureWidth) * size_t(m_textureHeight);
    if (depth > 0 && bytes > 0) {
        const size_t total = size_t(depth) * bytes;
        void* block = cleared ? VARO::alignedZeroAlloc(total) : VARO::alignedAlloc(total);
        if (!block)
            throw std::bad_alloc();
        m_cache.reset(static_cast<unsigned char*>(block));
    }
    m_sliceBytes = bytes;
    m_sliceCount = depth;
    m_sliceValid.assign(size_t(depth), 0);
}

void VaroImageObject::buildSliceCache()
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    buildSliceCacheLocked();
}

void VaroImageObject::buildSliceCacheLocked()
{
    // Every byte of the block is written below: the slice by the conversion,
    // the rest of its buffer with zeros (or the whole buffer with zeros when
    // the slice cannot be fetched).
    resizeSliceCacheLocked(false);
    if (!m_cache)
        return;
    forEachSliceInParallel(m_sliceCount, m_sliceBytes,
                           [this](int k) { fetchSlice(k, 0, true); });
}

void VaroImageObject::invalidateSlices()
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    invalidateSlicesLocked();
}

void VaroImageObject::invalidateSlicesLocked()
{
    std::fill(m_sliceValid.begin(), m_sliceValid.end(), 0);
}

void VaroImageObject::updateSlice(int slice)
{
    updateSlice(slice, 0);
}

void VaroImageObject::updateSlice(int slice, int channel)
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    updateSliceLocked(slice, channel);
}

bool VaroImageObject::copySlice(int slice, std::vector<unsigned char>& bytes)
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    if (slice < 0 || slice >= sliceCount())
        return false;
    if (!m_sliceValid[size_t(slice)])
        updateSliceLocked(slice, 0);
    if (!m_sliceValid[size_t(slice)])
        return false;
    const unsigned char* first = sliceBuffer(slice);
    bytes.assign(first, first + m_sliceBytes);
    return true;
}

void VaroImageObject::updateSliceLocked(int slice, int channel)
{
    if (!m_image || slice < 0 || slice >= sliceCount() || !m_cache)
        return;
    // The bytes beyond the slice were zeroed when the cache was made and are
    // never written since.
    fetchSlice(slice, channel, false);
}

void VaroImageObject::fetchSlice(int slice, int channel, bool padding)
{
    unsigned char* buffer = m_cache.get() + size_t(slice) * m_sliceBytes;
    m_sliceValid[size_t(slice)] = 0;
    // The image may have been re-initialised since the cache was built; never
    // let the conversion write past a buffer sized for other extents.
    const int width = m_image->getWidth(), height = m_image->getHeight();
    const bool fetchable = VARO::nextPowerOfTwo(width) == m_textureWidth &&
                           VARO::nextPowerOfTwo(height) == m_textureHeight &&
                           slice < m_image->getDepth() && m_image->getData() &&
                           m_image->getNumberOfFrames() >= 1 && channel >= 0 &&
                           channel < m_image->getNumberOfChannels();
    bool fetched = false;
    if (fetchable) {
        try {
            m_image->getSliceUByte(buffer, slice, channel, true);
            fetched = true;
        } catch (const std::exception&) {
        }
    }
    if (!fetched) {
        std::memset(buffer, 0, m_sliceBytes);
        return;
    }
    if (padding) {
        const size_t w = size_t(width), h = size_t(height), tw = size_t(m_textureWidth);
        if (w < tw)
            for (size_t row = 0; row < h; ++row)
                std::memset(buffer + row * tw + w, 0, tw - w);
        std::memset(buffer + h * tw, 0, m_sliceBytes - h * tw);
    }
    m_sliceValid[size_t(slice)] = (channel == 0) ? 1 : 0;
}

int VaroImageObject::textureWidth() const
{
    return m_textureWidth;
}

int VaroImageObject::textureHeight() const
{
    return m_textureHeight;
}

int VaroImageObject::sliceCount() const
{
    return m_sliceCount;
}

unsigned char* VaroImageObject::sliceBuffer(int slice)
{
    if (slice < 0 || slice >= sliceCount() || !m_cache)
        return nullptr;
    return m_cache.get() + size_t(slice) * m_sliceBytes;
}

bool VaroImageObject::isSliceValid(int slice) const
{
    std::lock_guard<std::mutex> data(m_data->mutex);
    return isSliceValidLocked(slice);
}

bool VaroImageObject::isSliceValidLocked(int slice) const
{
    return slice >= 0 && slice < sliceCount() && m_sliceValid[size_t(slice)] != 0;
}

// ---------------------------------------------------------------- mask merging

void VaroImageObject::mergeMask(VARO::Image* mask, VARO::Image* source)
{
    if (!m_image || !mask || !source)
        return;
    std::lock_guard<std::mutex> data(m_data->mutex);
    // The mask's grid is walked; source and this image are read and written
    // at the same positions, so both must cover it: the same width and
    // height, and at least the mask's depth.
    const int w = mask->getWidth(), h = mask->getHeight(), d = mask->getDepth();
    VARO::Image* images[] = {mask, source, m_image.get()};
    for (VARO::Image* im : images) {
        if (im->getWidth() != w || im->getHeight() != h || im->getDepth() < d ||
            im->getNumberOfFrames() < 1 || im->getNumberOfChannels() < 1 || !im->getData())
            return;
    }
    for (int z = 0; z < d; ++z)
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                if (mask->getValue(x, y, z, 0, 0) == 255.0f)
                    m_image->setValue(source->getValue(x, y, z, 0, 0), x, y, z, 0, 0);
    m_image->computeMinMax();
    buildSliceCacheLocked();
}

// ---------------------------------------------------------------- object tree

int VaroImageObject::kind() const
{
    return GraphicsObjectKind::ImageVolume;
}

int VaroImageObject::imageKind() const
{
    return ImageObjectKind::VolumeImage;
}

int VaroImageObject::axisCount() const
{
    if (!m_image)
        return -1;
    int n = 0;
    for (int i = -1; i <= 3; ++i)
        if (m_image->getDimension(i) > 1)
            ++n;
    return n;
}

const QString& VaroImageObject::axisName(int axis) const
{
    static const QString none;
    if (axis < 0 || axis >= m_axisNames.size())
        return none;
    return m_axisNames.at(axis);
}

const QString& VaroImageObject::valueName() const
{
    return m_valueName;
}

float VaroImageObject::extentX() const
{
    return m_image ? m_image->getDimension(0) * m_image->getSpacing(0) : 0.0f;
}

float VaroImageObject::extentY() const
{
    return m_image ? m_image->getDimension(1) * m_image->getSpacing(1) : 0.0f;
}

float VaroImageObject::extentZ() const
{
    return m_image ? m_image->getDimension(2) * m_image->getSpacing(2) : 0.0f;
}

float VaroImageObject::sliceCentre(int k) const
{
    return static_cast<float>((k + 0.5) * double(m_image->getSpacing(2)));
}

float VaroImageObject::firstSlicePosition() const
{
    return m_image ? sliceCentre(0) : 0.0f;
}

float VaroImageObject::nextSlicePosition(float z) const
{
    if (!m_image || m_image->getDepth() < 1)
        return z;
    const float q = z / m_image->getSpacing(2);
    if (std::isnan(q))
        return z;
    const double t = double(q) - 0.49999;
    const double next = std::floor(std::max(-0.5, t)) + 1.0;
    int k = static_cast<int>(std::min(next, double(m_image->getDepth() - 1)));
    // Deep in a finely spaced volume z / s carries more rounding error than the
    // 0.00001 slice margin; never stay on (or fall back to) the slice at z.
    while (k < m_image->getDepth() - 1 && sliceCentre(k) <= z)
        ++k;
    return sliceCentre(k);
}

float VaroImageObject::previousSlicePosition(float z) const
{
    if (!m_image || m_image->getDepth() < 1)
        return z;
    const float q = z / m_image->getSpacing(2);
    if (std::isnan(q))
        return z;
    const double t = double(q) - 0.50001;
    // The lower clamp only keeps the conversion to int defined; every value
    // below it ends at slice 0 anyway.
    const double m = std::max(-1.0, std::min(std::ceil(t), m_image->getDepth() + 0.5));
    int k = std::max(static_cast<int>(m) - 1, 0);
    while (k > 0 && sliceCentre(k) >= z)
        --k;
    return sliceCentre(k);
}

bool VaroImageObject::saveDicomSeries(const QString& directory, VARO::SaveFailure* failure)
{
    if (!m_image) return false;
    const QByteArray folder = directory.toUtf8();
    // A rasterizer commits its passes under the mutex: the series shows the
    // raster before or after a pass, never half of one.
    std::lock_guard<std::mutex> data(m_data->mutex);
    return writeDicomSeries(m_image.get(), folder.constData(), failure);
}

int VaroImageObject::sliceIndexAt(float z) const
{
    if (!m_image)
        return -1;
    const float q = z / m_image->getSpacing(2);
    // Truncation toward zero: z in (-s, 0) still lies in slice 0.
    if (!(q > -1.0f) || !(q < float(m_image->getDepth())))
        return -1;
    return static_cast<int>(q);
}

float VaroImageObject::granularity() const
{
    if (!m_image)
        return ImageObject::granularity();
    float g = std::min(m_image->getSpacing(0), m_image->getSpacing(1));
    if (m_image->getDepth() > 1)
        g = std::min(g, m_image->getSpacing(2));
    return g;
}

QList<GraphicsObject*>* VaroImageObject::objectsNear(float x, float y, float z, float tolerance)
{
    QList<GraphicsObject*>* list = new QList<GraphicsObject*>();
    if (!m_image)
        return list;
    const float ex = extentX(), ey = extentY(), ez = extentZ();
    if (-tolerance <= x && x < ex + tolerance && -tolerance <= y && y < ey + tolerance &&
        -tolerance <= z && z < ez + tolerance)
        list->append(this);
    return list;
}

void VaroImageObject::flip(int axis)
{
    if (!m_image || axis < 0 || axis > 4)
        return;
    {
        std::lock_guard<std::mutex> data(m_data->mutex);
        m_image->flip(axis == 0, axis == 1, axis == 2, axis == 3, axis == 4);
        invalidateSlicesLocked();
    }
    emit updated();
}
