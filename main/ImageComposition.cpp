/*
 * Keeps the layers of a view as a flat list of pods and answers questions by walking that list in
 * row order. Queries combine what the pods or their objects report, and skip rows whose object is
 * gone where they need one. Drawing passes the composition itself down as advisor by default;
 * hasAdvice and advice then map an object back to its pod to find its colour or display mode.
 * Changes in the pods come back as the updated signal.
 */
#include "ImageComposition.h"

#include "EdgePoint.h"
#include "GraphicsPod.h"
#include "ImageObject.h"
#include "SlicedContours.h"
#include "VaroImageObject.h"

#include <Common/Image.h>

#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

// Rejects NaN, infinity, zero and negatives, so that a bad value can neither win the search for
// the smallest nor reach a caller as a step.
bool usableGranularity(float g)
{
    return std::isfinite(g) && g > 0.0f;
}

// Index of fragment among the object's fragments, -1 when it is not there.
int fragmentIndex(const SlicedContoursObject* contours, const GraphicsObject* fragment)
{
    const int n = contours->fragmentCount();
    for (int i = 0; i < n; ++i)
        if (contours->fragment(i) == fragment)
            return i;
    return -1;
}

// Looks up by pointer identity; the position found serves as the colour index in advice.
int contourIndex(const SlicedContoursObject* contours, const GraphicsObject* contour)
{
    const int n = contours->contourCount();
    for (int i = 0; i < n; ++i)
        if (contours->contour(i) == contour)
            return i;
    return -1;
}

} // namespace

ImageComposition::ImageComposition(QObject* /*owner*/) {}

ImageComposition::~ImageComposition()
{
    qDeleteAll(m_pods);
}

// A volume with three channels gives three rows and three imageAdded signals, but a single
// layoutChanged at the end.
bool ImageComposition::addImageObject(ImageObject* object)
{
    if (!object)
        return false;
    GraphicsPod* last = nullptr;
    auto* volume = dynamic_cast<VaroImageObject*>(object);
    if (volume && volume->image() && volume->image()->getNumberOfChannels() > 0) {
        // Slots connected to imageAdded may run inside this loop, so the image and its channel
        // count are read again on each pass.
        for (int i = 0; volume->image() && i < volume->image()->getNumberOfChannels(); ++i) {
            last = new GraphicsPod(object, i, this);
            // Appended before imageAdded is emitted, so a listener already finds the new row.
            m_pods.append(last);
            connect(last, SIGNAL(configurationChanged()), this, SLOT(componentUpdated()));
            emit imageAdded();
        }
    } else {
        last = new GraphicsPod(object, this);
        m_pods.append(last);
        connect(last, SIGNAL(configurationChanged()), this, SLOT(componentUpdated()));
        emit imageAdded();
    }
    // The channel layers of one volume relay the same update: one is enough.
    connect(last, SIGNAL(updated()), this, SIGNAL(updated()));
    emit layoutChanged();
    return true;
}

int ImageComposition::podCount() const
{
    return m_pods.size();
}

GraphicsPod* ImageComposition::pod(int index) const
{
    // Tolerating any index here lets setAnalyzedRow store a row unchecked.
    return index >= 0 && index < m_pods.size() ? m_pods.at(index) : nullptr;
}

GraphicsObject* ImageComposition::editedObject() const
{
    return m_editedObject.data();
}

void ImageComposition::setEditedObject(GraphicsObject* object)
{
    // The QPointer turns null by itself when the object is deleted. No signal is sent from here,
    // unlike in selectNextEditableFragment.
    m_editedObject = object;
}

void ImageComposition::setAnalyzedRow(int row)
{
    m_analyzedRow = row;
}

ImageObject* ImageComposition::analyzedObject() const
{
    GraphicsPod* p = pod(m_analyzedRow);
    return p ? p->object() : nullptr;
}

float ImageComposition::analyzedGranularity() const
{
    ImageObject* object = analyzedObject();
    if (!object)
        return 1.0f;
    const float g = object->granularity();
    return usableGranularity(g) ? g : 1.0f;
}

// Layers with 0.5, 2 and NaN give 0.5: unusable values are passed over, not treated as 1.
float ImageComposition::granularity() const
{
    float best = FLT_MAX;
    bool found = false;
    for (GraphicsPod* p : m_pods) {
        if (!p->object())
            continue;
        const float g = p->object()->granularity();
        if (usableGranularity(g) && g < best) {
            best = g;
            found = true;
        }
    }
    return found ? best : 1.0f;
}

float ImageComposition::extentX() const
{
    // Starting from 0 means that negative extents and NaN never replace it.
    float e = 0.0f;
    for (GraphicsPod* p : m_pods)
        if (p->object() && p->object()->extentX() > e)
            e = p->object()->extentX();
    return e;
}

float ImageComposition::extentY() const
{
    float e = 0.0f;
    for (GraphicsPod* p : m_pods)
        if (p->object() && p->object()->extentY() > e)
            e = p->object()->extentY();
    return e;
}

float ImageComposition::extentZ() const
{
    float e = 0.0f;
    for (GraphicsPod* p : m_pods)
        if (p->object() && p->object()->extentZ() > e)
            e = p->object()->extentZ();
    return e;
}

// Each layer with content proposes a position, and the nearest one beyond z wins, so no layer's
// slice is jumped over. At z = 5, proposals of 8 and 6 give 6.
float ImageComposition::nextSlicePosition(float z) const
{
    const float inf = std::numeric_limits<float>::infinity();
    float largest = -inf, above = inf;
    bool any = false;
    for (GraphicsPod* p : m_pods) {
        if (!p->hasContent())
            continue;
        any = true;
        const float q = p->nextSlicePosition(z);
        if (q > largest)
            largest = q;
        if (q > z && q < above)
            above = q;
    }
    if (!any)
        return z;
    // When no proposal lies above z, the largest one is returned, so the result need not be
    // greater than z: at z = 5, proposals of 5 and 3 give 5.
    return above < inf ? above : largest;
}

// Mirror image of nextSlicePosition: the greatest proposal below z, else the smallest proposal. At
// z = 5, proposals of 2 and 4 give 4.
float ImageComposition::previousSlicePosition(float z) const
{
    const float inf = std::numeric_limits<float>::infinity();
    float smallest = inf, below = -inf;
    bool any = false;
    for (GraphicsPod* p : m_pods) {
        if (!p->hasContent())
            continue;
        any = true;
        const float q = p->previousSlicePosition(z);
        if (q < smallest)
            smallest = q;
        if (q < z && q > below)
            below = q;
    }
    if (!any)
        return z;
    return below > -inf ? below : smallest;
}

QList<EdgePoint*>* ImageComposition::edgePointsNear(float x, float y, float z,
                                                    float tolerance) const
{
    GraphicsPod* p = pod(m_analyzedRow);
    // An empty new list instead of null, so the caller can read and delete the result without a
    // special case.
    if (!p)
        return new QList<EdgePoint*>();
    return p->edgePointsNear(x, y, z, tolerance);
}

// Asks every contours layer, whichever is analyzed or edited. The cast of a closed layer's null
// object gives null, which skips that layer.
QList<Vector3f> ImageComposition::pointsNear(const Vector3f& point, float tolerance) const
{
    QList<Vector3f> found;
    for (GraphicsPod* p : m_pods)
        if (auto* contours = dynamic_cast<SlicedContoursObject*>(p->object()))
            found.append(contours->pointsNear(point, tolerance));
    return found;
}

// Unlike pointsNear, this asks only the object that holds the edited fragment. With nothing
// edited, or something other than a fragment, the list is empty.
QList<Vector3f> ImageComposition::endPointsNear(const Vector3f& point, float tolerance) const
{
    GraphicsObject* edited = editedObject();
    if (!edited || edited->kind() != GraphicsObjectKind::Fragment)
        return QList<Vector3f>();
    auto* contours = dynamic_cast<ImageObject*>(edited->parentGraphicsObject());
    if (!contours)
        return QList<Vector3f>();
    return contours->endPointsNear(point, tolerance);
}

QList<GraphicsObject*>* ImageComposition::objectsNear(float x, float y, float z,
                                                      float tolerance) const
{
    auto* found = new QList<GraphicsObject*>();
    for (GraphicsPod* p : m_pods) {
        // The pod's list is a temporary owned here. Deleting it frees only the list, since its
        // elements are plain pointers.
        QList<GraphicsObject*>* near = p->objectsNear(x, y, z, tolerance);
        found->append(*near);
        delete near;
    }
    return found;
}

// Later rows are drawn after earlier ones. An advisor passed in takes the composition's place for
// this call.
void ImageComposition::draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax,
                            float ymin, float ymax, float zmin, float zmax)
{
    for (GraphicsPod* p : m_pods)
        p->draw(advisor ? advisor : this, xmin, xmax, ymin, ymax, zmin, zmax);
}

// Walks all fragments of all contours layers as one sequence in row order. With fragments A, B and
// C, nothing edited selects A, editing B selects C, and editing C wraps to A.
bool ImageComposition::selectNextEditableFragment()
{
    std::cout << "Selecting next graphics object for editing ..." << std::endl;
    // True once the current fragment has been passed, or from the start when nothing is edited;
    // the next fragment met is then taken.
    bool take = editedObject() == nullptr;
    GraphicsObject* first = nullptr;
    for (GraphicsPod* p : m_pods) {
        auto* contours = dynamic_cast<SlicedContoursObject*>(p->object());
        if (!contours)
            continue;
        for (int i = 0; i < contours->fragmentCount(); ++i) {
            SlicedContoursFragment* f = contours->fragment(i);
            if (!f)
                continue;
            if (!first)
                first = f;
            if (take) {
                m_editedObject = f;
                emit dataChanged(QModelIndex(), QModelIndex());
                return true;
            }
            // Must come after the test of take, or the current fragment would be selected again.
            if (f == editedObject())
                take = true;
        }
    }
    // The walk ended without a successor. Nothing changes if the edited object was not met in any
    // layer, if there are no fragments, or if the only candidate is already edited.
    if (!take || !first || editedObject() == first)
        return false;
    m_editedObject = first;
    // Invalid indexes name no particular cell: the selection changed, not the contents of a row.
    emit dataChanged(QModelIndex(), QModelIndex());
    return true;
}

void ImageComposition::componentUpdated()
{
    emit updated();
}

// ---------------------------------------------------------------- advice

GraphicsPod* ImageComposition::podShowing(const GraphicsObject* object) const
{
    // A null object must not match a row whose own object is gone; advice relies on this when its
    // cast of the parent fails.
    if (!object)
        return nullptr;
    // Channels of one volume share the object, so the first of their rows answers for all of them.
    for (GraphicsPod* p : m_pods)
        if (p->object() && p->object() == object)
            return p;
    return nullptr;
}

bool ImageComposition::hasAdvice(GraphicsObject* object, int property, int part)
{
    // The null test comes first, so the lambda can use object freely.
    return object && [&] {
        if (property == RenderAdviceProperty::Color
            && (dynamic_cast<SlicedContoursFragment*>(object)
                || object->kind() == GraphicsObjectKind::Contour)) {
            // Fragments and contours have no pod of their own; they count as shown when their
            // parent object is in a layer and still lists them.
            auto* contours = dynamic_cast<SlicedContoursObject*>(object->parentGraphicsObject());
            if (!contours || !podShowing(contours))
                return false;
            return object->kind() == GraphicsObjectKind::Contour
                       ? contourIndex(contours, object) >= 0
                       : fragmentIndex(contours, object) >= 0;
        }
        if (object->kind() == GraphicsObjectKind::ImageVolume
            && (property == RenderAdviceProperty::DisplayMode
                || property == RenderAdviceProperty::Color))
            return podShowing(object) != nullptr;
        if (property == RenderAdviceProperty::Component && dynamic_cast<VaroImageObject*>(object))
            return podShowing(object) != nullptr;
        return false;
    }();
}

// Returns 0 when there is nothing to advise, but 0 can also be a real value, so hasAdvice is what
// tells the two apart.
unsigned int ImageComposition::advice(GraphicsObject* object, int property, int part)
{
    if (!object)
        return 0;
    const int kind = object->kind();
    if (property == RenderAdviceProperty::Color
        && (kind == GraphicsObjectKind::Fragment || kind == GraphicsObjectKind::Contour)) {
        auto* contours = dynamic_cast<SlicedContoursObject*>(object->parentGraphicsObject());
        GraphicsPod* p = podShowing(contours);
        if (!p)
            return 0;
        const int i = kind == GraphicsObjectKind::Contour ? contourIndex(contours, object)
                                                          : fragmentIndex(contours, object);
        if (i < 0)
            return 0;
        // A pod's colours hold the contours first and the fragments after them. With three
        // contours, fragment 1 takes colour 4.
        const int base = kind == GraphicsObjectKind::Contour ? 0 : contours->contourCount();
        return p->color(base + i).rgba();
    }
    if (kind == GraphicsObjectKind::ImageVolume) {
        GraphicsPod* p = podShowing(object);
        if (!p)
            return 0;
        if (property == RenderAdviceProperty::DisplayMode)
            return static_cast<unsigned int>(p->displayMode());
        if (property == RenderAdviceProperty::Color)
            return p->color(0).rgba();
    }
    return 0;
}

// ---------------------------------------------------------------- item model

QModelIndex ImageComposition::index(int row, int column, const QModelIndex& parent) const
{
    // A valid parent is refused because layers have no children. The limit of 7 must agree with
    // columnCount.
    if (parent.isValid() || row < 0 || row >= m_pods.size() || column < 0 || column >= 7)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ImageComposition::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ImageComposition::rowCount(const QModelIndex& parent) const
{
    // Zero below a valid parent keeps views from looking for children under a layer.
    return parent.isValid() ? 0 : m_pods.size();
}

int ImageComposition::columnCount(const QModelIndex&) const
{
    return 7;
}

QVariant ImageComposition::data(const QModelIndex&, int) const
{
    // Empty for every cell and role; the layers themselves are reached through pod.
    return QVariant();
}
