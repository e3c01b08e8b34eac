/*
 * Supplies the fallback behaviour of image objects: drawing does nothing, searches find nothing,
 * extents are zero and the slice walk stays where it is. Points and planes given as four-component
 * vectors are reduced to plain coordinates and passed on to the simpler drawing calls. On top of
 * this, functional images get labels, units and a text describing their axes and value, built on
 * first request and kept until it is invalidated. The grid classes at the end add only a level to
 * the hierarchy.
 */
#include "views/ImageObject.h"

#include "views/GraphicsObjectRenderAdvisor.h"

#include <Common/Vector.h>

#include <cfloat>

// ---------------------------------------------------------------- ImageObject

ImageObject::ImageObject() = default;

ImageObject::ImageObject(const QString& label, QObject* parent)
    : LabeledGraphicsObject(label, parent)
{
}

ImageObject::~ImageObject() = default;

QString ImageObject::filePath() const
{
    return m_filePath;
}

void ImageObject::setFilePath(const QString& path)
{
    m_filePath = path;
}

// The QObject parent given to the constructor is not reported here.
GraphicsObject* ImageObject::parentGraphicsObject() const
{
    return nullptr;
}

int ImageObject::imageKind() const
{
    return ImageObjectKind::None;
}

void ImageObject::draw(GraphicsObjectRenderAdvisor*, float, float, float, float, float, float) {}

// Divides by the fourth component, which must not be zero: (2, 4, 6, 2) is drawn at (1, 2, 3).
void ImageObject::drawAtPoint(GraphicsObjectRenderAdvisor* advisor, const Vector4d& point)
{
    const float x = static_cast<float>(point[0] / point[3]);
    const float y = static_cast<float>(point[1] / point[3]);
    const float z = static_cast<float>(point[2] / point[3]);
    drawAtPoint(advisor, x, y, z);
}

void ImageObject::drawAtPoint(GraphicsObjectRenderAdvisor*, float, float, float) {}

bool ImageObject::drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4d& plane)
{
    // Narrowing comes before the axial test, so a coefficient too small for a float counts as zero
    // there.
    Vector4f p(plane);
    return drawInPlane(advisor, p);
}

bool ImageObject::drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane)
{
    Vector4f p = plane;
    const float a = p[0], b = p[1], c = p[2], d = p[3];
    // Only axial planes can be drawn as a slice; a plane without a z
    // coefficient has no z at all.
    if (a != 0.0f || b != 0.0f || c == 0.0f)
        return false;
    // Solves c*z + d = 0: the plane (0, 0, 2, -6) gives z = 3. Passing z as both limits makes the
    // range a single slice, unbounded in x and y.
    const float z = -d / c;
    draw(advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, z, z);
    // True means the plane was axial, not that anything was drawn; the base draw is empty.
    return true;
}

void ImageObject::draw3D(GraphicsObjectRenderAdvisor*) {}

void ImageObject::prepareRendering() {}

int ImageObject::subObjectCount() const
{
    return 0;
}

// Returns a new empty list on each call, not null, and keeps no pointer to it, so the caller has
// to delete it.
QList<EdgePoint*>* ImageObject::edgePointsNear(float, float, float, float)
{
    return new QList<EdgePoint*>();
}

QList<GraphicsObject*>* ImageObject::objectsNear(float, float, float, float)
{
    return new QList<GraphicsObject*>();
}

QList<Vector3f> ImageObject::endPointsNear(const Vector3f&, float)
{
    return QList<Vector3f>();
}

float ImageObject::extentX() const
{
    return 0.0f;
}

float ImageObject::extentY() const
{
    return 0.0f;
}

float ImageObject::extentZ() const
{
    return 0.0f;
}

bool ImageObject::hasContent() const
{
    return true;
}

float ImageObject::firstSlicePosition() const
{
    return 0.0f;
}

// Handing back z unchanged means there is no step to take; a loop over slices must stop on it.
float ImageObject::nextSlicePosition(float z) const
{
    return z;
}

float ImageObject::previousSlicePosition(float z) const
{
    return z;
}

// Being positive and finite, this value counts in a composition's minimum: beside a layer of 2.5,
// the result is 1.
float ImageObject::granularity() const
{
    return 1.0f;
}

QList<ImageObject*> ImageObject::sources() const
{
    return QList<ImageObject*>();
}

// ---------------------------------------------------------------- FunctionalImageObject

const QString& FunctionalImageObject::defaultUnit()
{
    static const QString unit = QStringLiteral("a.u.");
    return unit;
}

namespace {
// Builds the unit string during static initialisation; the local static still covers a caller that
// runs earlier.
const QString& defaultUnitAtStart = FunctionalImageObject::defaultUnit();
}

FunctionalImageObject::FunctionalImageObject() = default;

FunctionalImageObject::FunctionalImageObject(const QString& label, QObject* parent)
    : ImageObject(label, parent)
{
}

FunctionalImageObject::~FunctionalImageObject() = default;

const QString& FunctionalImageObject::axisLabel(int axis) const
{
    return axisName(axis);
}

const QString& FunctionalImageObject::axisUnit(int) const
{
    return defaultUnit();
}

const QString& FunctionalImageObject::valueLabel() const
{
    return valueName();
}

const QString& FunctionalImageObject::valueUnit() const
{
    return defaultUnit();
}

const QString& FunctionalImageObject::signature() const
{
    if (m_signature.isNull()) {
        static const QString times = QString(QChar(0x00A0)) + QChar(0x00D7) + QChar(0x00A0);
        static const QString arrow = QString(QChar(0x00A0)) + QChar(0x2192) + QChar(0x00A0);
        QString text(QLatin1String(""));  // not null, even when nothing is appended
        const int n = axisCount();
        for (int i = 0; i < n; ++i) {
            text += axisLabel(i);
            if (i + 1 < n)
                text += times;
        }
        text += arrow;
        text += valueLabel();
        m_signature = text;
    }
    return m_signature;
}

// Needed whenever the axis count, an axis label or the value label changes, or signature() keeps
// returning the old text.
void FunctionalImageObject::invalidateSignature()
{
    m_signature = QString();
}

// ---------------------------------------------------------------- grid objects

RectilinearGridImageObject::RectilinearGridImageObject() = default;

RectilinearGridImageObject::RectilinearGridImageObject(const QString& label, QObject* parent)
    : FunctionalImageObject(label, parent)
{
}

RectilinearGridImageObject::~RectilinearGridImageObject() = default;

RegularGridImageObject::RegularGridImageObject() = default;

// Label and parent travel up through each base constructor to LabeledGraphicsObject.
RegularGridImageObject::RegularGridImageObject(const QString& label, QObject* parent)
    : RectilinearGridImageObject(label, parent)
{
}

RegularGridImageObject::~RegularGridImageObject() = default;
