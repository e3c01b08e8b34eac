/*
 * Keeps a one-slice 8-bit copy of one plane of a source volume. The source's updated() signal and
 * setPosition() both lead to update(), which turns the position into an index, extracts the plane
 * into m_extracted and then stores it in this object's image. If the image no longer has the shape
 * given by planeShape(), makeSliceImage() replaces it and calls update() again, so the two
 * functions call each other.
 */
#include "views/SliceSelector.h"

#include <Common/ImageBase.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <vector>

SliceSelector::SliceSelector(VaroImageObject* source, const int& axis, double position)
    : m_source(source), m_axis(axis), m_position(position)
{
    // A null source short-circuits before connect() and ends in the same message as a failed
    // connection.
    const bool connected =
        source && connect(source, SIGNAL(updated()), this, SLOT(update()));
    if (!connected)
        std::cerr << "Cound not establish connection indicating rasterization invalidation."
                  << std::endl;
    makeSliceImage();
}

SliceSelector::~SliceSelector() = default;

VaroImageObject* SliceSelector::source() const
{
    return m_source.data();
}

int SliceSelector::axis() const
{
    return m_axis;
}

double SliceSelector::position() const
{
    return m_position;
}

void SliceSelector::planeShape(int* width, int* height) const
{
    *width = 0;
    *height = 0;
    VARO::Image* src = m_source ? m_source->image() : nullptr;
    // With no source image the shape stays 0 x 0.
    if (!src)
        return;
    switch (m_axis) {
    case 0:
        *width = src->getHeight();
        *height = src->getDepth();
        break;
    case 1:
        *width = src->getWidth();
        *height = src->getDepth();
        break;
    default:
        *width = src->getWidth();
        *height = src->getHeight();
        break;
    }
}

void SliceSelector::makeSliceImage()
{
    // The old plane goes first, so if init() fails the object has no image and update() returns
    // early.
    if (image())
        setImage(nullptr);
    int width = 0, height = 0;
    planeShape(&width, &height);
    if (m_source && m_source->image()) {
        auto* plane = new VARO::ImageBase<unsigned char>();
        if (plane->init(width, height, 1, 1, 1) == 0)
            setImage(plane);
        else
            delete plane;
    }
    // Axis names and cache are sized from the current image, so both steps must follow setImage().
    buildAxisNames();
    resizeSliceCache();
    if (image())
        update();
}

void SliceSelector::setPosition(const double& position)
{
    m_position = position;
    const QString letter =
        m_axis == 0 ? QStringLiteral("x") : (m_axis == 1 ? QStringLiteral("y") : QStringLiteral("z"));
    // For axis 0 and position 12.75 the label begins "x = 12.75", while update() shows plane 12.
    const QString sourceLabel = m_source ? m_source->label() : QString();
    // One-pass substitution: a source label containing "%1" stays as it is.
    setLabel(tr("%1 = %2 in %3").arg(letter, QString::number(position, 'g', 6), sourceLabel));
    update();
}

void SliceSelector::update()
{
    VARO::Image* src = m_source ? m_source->image() : nullptr;
    VARO::Image* plane = image();
    if (!src || !plane)
        return;

    // The source may have been given other extents since the plane image was
    // made: never let the conversion write a plane of another shape into it.
    int width = 0, height = 0;
    planeShape(&width, &height);
    if (plane->getWidth() != width || plane->getHeight() != height) {
        makeSliceImage();
        return;
    }

    const int n = m_axis == 0 ? src->getWidth()
                              : (m_axis == 1 ? src->getHeight() : src->getDepth());
    // With n = 10, position 9.5 gives 9, 3.7 gives 3, and -2 or NaN gives 0. Testing the upper end
    // first also keeps huge values away from the int conversion. An n of 0 can give -1, which the
    // n > 0 test below keeps from being used.
    int index = 0;
    if (m_position >= double(n - 1))
        index = n - 1;
    else if (m_position > 0.0)
        index = static_cast<int>(m_position);  // truncation toward zero

    // The plane is extracted under the source's data mutex (a rasterizer's
    // worker may be committing into the source) and stored under this
    // object's (one may be drawing the plane), one lock after the other.
    const size_t count = size_t(width) * size_t(height);
    m_extracted.resize(plane->getData() ? count : 0);
    unsigned char* bytes = m_extracted.empty() ? nullptr : m_extracted.data();
    bool extracted = false;
    if (bytes && count > 0 && n > 0) {
        std::lock_guard<std::mutex> sourceData(m_source->dataMutex());
        try {
            switch (m_axis) {
            case 0:
                src->getSagittalSliceUByte(bytes, index, 0, false);
                break;
            case 1:
                src->getCoronalSliceUByte(bytes, index, 0, false);
                break;
            default:
                src->getAxialSliceUByte(bytes, index, 0, false);
                break;
            }
            // Reached only when the conversion did not throw; otherwise the buffer is zeroed
            // below, so no partly written plane is stored.
            extracted = true;
        } catch (const std::exception& e) {
            std::cerr << "Slice selector: the plane cannot be extracted: " << e.what()
                      << std::endl;
        }
    }
    if (!extracted && bytes)
        std::memset(bytes, 0, count);

    {
        // Bytes, window and slice validity change under one lock, so a drawer holding this mutex
        // cannot pair new bytes with an old window.
        std::lock_guard<std::mutex> data(dataMutex());
        if (bytes && plane->getData())
            std::memcpy(plane->getData(), bytes, count);
        plane->computeMinMax();
        invalidateSlicesLocked();
    }
    // Emitted after the lock is released, because a receiver that draws takes this non-recursive
    // mutex again.
    emit updated();
}
