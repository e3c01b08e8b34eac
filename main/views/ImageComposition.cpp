/*
 * Keeps an ordered list of layers and offers it as a two-level item model: layers on top, contours
 * and fragments below the layer of their object. A row number indexes both m_pods, the layers
 * themselves, and m_layers, the child rows announced to views. An update from a pod leads to
 * syncLayer(), which compares the announced rows with the object's present children and reports
 * the differences. Edits enter through setData() and change a pod, its palette or a label. During
 * drawing, hasAdvice() and advice() look up colours in those same palettes.
 */
#include "views/ImageComposition.h"

#include "segmentation/EdgePoint.h"
#include "views/GraphicsPod.h"
#include "views/ImageObject.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QPixmap>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

bool usableGranularity(float g)
{
    // Zero or a negative value would win the minimum in granularity(), and NaN or infinity is no
    // step size either.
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

int contourIndex(const SlicedContoursObject* contours, const GraphicsObject* contour)
{
    const int n = contours->contourCount();
    for (int i = 0; i < n; ++i)
        if (contours->contour(i) == contour)
            return i;
    return -1;
}

} // namespace

ImageComposition::ImageComposition(QObject* /*owner*/)
    : m_imageIcon(QStringLiteral(":/icons/pixmapimage.png")),
      m_fragmentIcon(QStringLiteral(":/icons/slicedcontoursfragment.png"))
{
}

ImageComposition::~ImageComposition()
{
    // The pods have no Qt parent that would delete them; the objects they show are left alone.
    qDeleteAll(m_pods);
}

bool ImageComposition::addImageObject(ImageObject* object)
{
    if (!object)
        return false;
    emit layoutAboutToBeChanged();
    const int firstNew = m_pods.size();
    GraphicsPod* last = nullptr;
    auto append = [&](GraphicsPod* pod) {
        last = pod;
        m_pods.append(pod);
        // Grows in step with m_pods, because a row number indexes both lists.
        m_layers.append(Layer());
        // A changed display setting only needs a repaint, while a changed object may also have
        // gained or lost children, which podUpdated() checks.
        connect(pod, SIGNAL(configurationChanged()), this, SLOT(componentUpdated()));
        connect(pod, SIGNAL(updated()), this, SLOT(podUpdated()));
        emit imageAdded();
    };
    auto* volume = dynamic_cast<VaroImageObject*>(object);
    // An object that is no volume, or a volume without image or channels, gets one layer for the
    // whole object. A volume with three channels gets three layers.
    if (volume && volume->image() && volume->image()->getNumberOfChannels() > 0) {
        for (int i = 0; volume->image() && i < volume->image()->getNumberOfChannels(); ++i)
            append(new GraphicsPod(object, i, this));
    } else {
        append(new GraphicsPod(object, this));
    }
    // The channel layers of one volume relay the same update: one is enough.
    connect(last, SIGNAL(updated()), this, SIGNAL(updated()));
    // The new rows come with their children (announced by the layout change).
    for (int row = firstNew; row < m_pods.size(); ++row) {
        for (GraphicsObject* child : currentChildren(row)) {
            m_layers[row].children.append(child);
            connect(child, SIGNAL(destroyed()), this, SLOT(childDestroyed()),
                    Qt::UniqueConnection);
        }
    }
    emit layoutChanged();
    return true;
}

int ImageComposition::podCount() const
{
    return m_pods.size();
}

GraphicsPod* ImageComposition::pod(int index) const
{
    return index >= 0 && index < m_pods.size() ? m_pods.at(index) : nullptr;
}

GraphicsObject* ImageComposition::editedObject() const
{
    return m_editedObject.data();
}

void ImageComposition::setEditedObject(GraphicsObject* object)
{
    m_editedObject = object;
}

void ImageComposition::setAnalyzedRow(int row)
{
    // Any value is stored; pod() checks the range when the row is used.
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

float ImageComposition::granularity() const
{
    float best = FLT_MAX;
    bool found = false;
    for (GraphicsPod* p : m_pods) {
        if (!p->object())
            continue;
        const float g = p->object()->granularity();
        // With layers of 0.5, 0.25 and 0 the result is 0.25, as the zero is not usable. When no
        // layer qualifies, found stays false and 1 is returned.
        if (usableGranularity(g) && g < best) {
            best = g;
            found = true;
        }
    }
    return found ? best : 1.0f;
}

float ImageComposition::extentX() const
{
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

float ImageComposition::nextSlicePosition(float z) const
{
    const float inf = std::numeric_limits<float>::infinity();
    float largest = -inf, above = inf;
    bool any = false;
    for (GraphicsPod* p : m_pods) {
        // Layers without content are left out; if none remains, z comes back unchanged.
        if (!p->hasContent())
            continue;
        any = true;
        const float q = p->nextSlicePosition(z);
        if (q > largest)
            largest = q;
        // The nearest position beyond z wins: for z = 5 and answers 5, 9 and 6 it is 6. When no
        // answer lies beyond z, the largest is returned, so answers 5 and 3 give 5.
        if (q > z && q < above)
            above = q;
    }
    if (!any)
        return z;
    return above < inf ? above : largest;
}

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
        // Mirror image of nextSlicePosition(): for z = 5 and answers 5, 1 and 4 the result is 4.
        // Without an answer below z, the smallest one is returned.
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
    // Only the analyzed layer is searched, and the caller owns the list in both cases.
    GraphicsPod* p = pod(m_analyzedRow);
    if (!p)
        return new QList<EdgePoint*>();
    return p->edgePointsNear(x, y, z, tolerance);
}

QList<Vector3f> ImageComposition::pointsNear(const Vector3f& point, float tolerance) const
{
    QList<Vector3f> found;
    for (GraphicsPod* p : m_pods)
        if (auto* contours = dynamic_cast<SlicedContoursObject*>(p->object()))
            found.append(contours->pointsNear(point, tolerance));
    return found;
}

QList<Vector3f> ImageComposition::endPointsNear(const Vector3f& point, float tolerance) const
{
    GraphicsObject* edited = editedObject();
    // The search runs only while a fragment is being edited. It is done by the fragment's parent,
    // which need not be shown as a layer.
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
        QList<GraphicsObject*>* near = p->objectsNear(x, y, z, tolerance);
        // The pod's list is a fresh one: its entries are copied and the list is deleted, which
        // leaves the objects themselves alone. Layers showing the same object each add their own
        // finds.
        found->append(*near);
        delete near;
    }
    return found;
}

void ImageComposition::draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax,
                            float ymin, float ymax, float zmin, float zmax)
{
    // Layers are drawn in list order. Without an advisor from the caller, the composition itself
    // answers what the pods pass on.
    for (GraphicsPod* p : m_pods)
        p->draw(advisor ? advisor : this, xmin, xmax, ymin, ymax, zmin, zmax);
}

bool ImageComposition::selectNextEditableFragment()
{
    std::cout << "Selecting next graphics object for editing ..." << std::endl;
    // With nothing edited, the first fragment found is taken; otherwise take turns true once the
    // edited one has been passed.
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
                refreshEditColumn();
                return true;
            }
            // Tested after take, so that the search goes on with the fragment behind the edited
            // one: among A, B and C, editing B leads to C.
            if (f == editedObject())
                take = true;
        }
    }
    // The end was reached without a successor, so the search wraps round to the first fragment.
    // Nothing changes if there is no fragment, if the first one is already edited, or if the
    // edited object was not met and take is still false.
    if (!take || !first || editedObject() == first)
        return false;
    m_editedObject = first;
    refreshEditColumn();
    return true;
}

void ImageComposition::componentUpdated()
{
    emit updated();
}

// ---------------------------------------------------------------- advice

GraphicsPod* ImageComposition::podShowing(const GraphicsObject* object) const
{
    if (!object)
        return nullptr;
    // The first match wins, so an object shown by several layers gets its display values from the
    // one with the lowest row.
    for (GraphicsPod* p : m_pods)
        if (p->object() && p->object() == object)
            return p;
    return nullptr;
}

bool ImageComposition::hasAdvice(GraphicsObject* object, int property, int part)
{
    return object && [&] {
        if (property == RenderAdviceProperty::Color
            && (dynamic_cast<SlicedContoursFragment*>(object)
                || object->kind() == GraphicsObjectKind::Contour)) {
            auto* contours = dynamic_cast<SlicedContoursObject*>(object->parentGraphicsObject());
            // No advice is promised when the layer or the part's place in its object cannot be
            // found, the two things advice() needs for a colour.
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
        // A pod for one channel answers this itself. For other layers advice() falls through to 0,
        // which is the first channel.
        if (property == RenderAdviceProperty::Component && dynamic_cast<VaroImageObject*>(object))
            return podShowing(object) != nullptr;
        return false;
    }();
}

unsigned int ImageComposition::advice(GraphicsObject* object, int property, int part)
{
    if (!object)
        return 0;
    const int kind = object->kind();
    if (property == RenderAdviceProperty::Color
        && (kind == GraphicsObjectKind::Fragment || kind == GraphicsObjectKind::Contour)) {
        auto* contours = dynamic_cast<SlicedContoursObject*>(object->parentGraphicsObject());
        // A null contours is allowed here: podShowing() then returns null, and the test below
        // leaves before contours is used.
        GraphicsPod* p = podShowing(contours);
        if (!p)
            return 0;
        const int i = kind == GraphicsObjectKind::Contour ? contourIndex(contours, object)
                                                          : fragmentIndex(contours, object);
        if (i < 0)
            return 0;
        // Contours and fragments share the layer's palette, contours first. With two contours,
        // fragment 1 has entry 2 + 1 = 3. colorIndexOf() must use the same numbering, or the table
        // would show other colours than the drawing.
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

// ---------------------------------------------------------------- layer rows

int ImageComposition::firstRowShowing(const GraphicsObject* object) const
{
    if (!object)
        return -1;
    for (int row = 0; row < m_pods.size(); ++row)
        if (m_pods.at(row)->object() == object)
            return row;
    return -1;
}

GraphicsPod* ImageComposition::podOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // An internal id of 0 marks a layer row; a child row carries its layer's row plus 1. Id 3
    // therefore belongs to the layer in row 2.
    const quintptr id = index.internalId();
    return pod(id == 0 ? index.row() : int(id - 1));
}

GraphicsObject* ImageComposition::objectAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const quintptr id = index.internalId();
    if (id == 0) {
        GraphicsPod* p = pod(index.row());
        return p ? p->object() : nullptr;
    }
    const int parentRow = int(id - 1);
    if (parentRow >= m_layers.size())
        return nullptr;
    const QList<QPointer<GraphicsObject>>& children = m_layers.at(parentRow).children;
    // The guarded pointer is null for a child that was destroyed but whose row has not been
    // removed yet.
    return index.row() < children.size() ? children.at(index.row()).data() : nullptr;
}

QList<GraphicsObject*> ImageComposition::currentChildren(int row) const
{
    QList<GraphicsObject*> children;
    ImageObject* object = m_pods.at(row)->object();
    auto* contours = dynamic_cast<SlicedContoursObject*>(object);
    // Children only under the first row showing the object: a child index
    // names one parent.
    if (!contours || contours->kind() != GraphicsObjectKind::Container
        || contours->imageKind() != ImageObjectKind::SlicedContours
        || firstRowShowing(object) != row)
        return children;
    // Null entries are skipped, so a child's row can be lower than its palette index. Contours
    // come first, as in the palette.
    const int c = contours->contourCount();
    for (int i = 0; i < c; ++i)
        if (SlicedContour* contour = contours->contour(i))
            children.append(contour);
    const int f = contours->fragmentCount();
    for (int i = 0; i < f; ++i)
        if (SlicedContoursFragment* fragment = contours->fragment(i))
            children.append(fragment);
    return children;
}

// Brings the announced child rows in line with the object in small steps, each enclosed in its
// begin and end call, because views may read the model when these signal. Stale rows are removed
// first, then new ones inserted; the rows are rebuilt as a whole only when that does not suffice.
void ImageComposition::syncLayer(int row)
{
    Layer& layer = m_layers[row];
    const QModelIndex parent = index(row, 0);
    bool closedNow = false;
    // closed remembers that the loss was noticed, so dataChanged() for the emptied row goes out
    // once.
    if (!m_pods.at(row)->object() && !layer.closed) {
        layer.closed = true;
        closedNow = true;
    }
    const QList<GraphicsObject*> now = currentChildren(row);
    QList<QPointer<GraphicsObject>>& rows = layer.children;

    // Rows whose object went or left the contours object.
    for (int k = rows.size() - 1; k >= 0; --k) {
        // The loop runs from the end, so a removal does not shift the rows still to be tested.
        GraphicsObject* o = rows.at(k).data();
        if (!o || !now.contains(o)) {
            beginRemoveRows(parent, k, k);
            rows.removeAt(k);
            endRemoveRows();
        }
    }
    // New objects where they stand; a change of order rebuilds the rows.
    bool inOrder = true;
    for (int j = 0; j < now.size() && inOrder; ++j) {
        if (j < rows.size() && rows.at(j).data() == now.at(j))
            continue;
        // If the wanted object stands further down, the order has changed. Rows A, C against A, B,
        // C insert B at 1; rows A, B against B, A find B at 1 while place 0 is being filled, and
        // stop.
        for (int k = j + 1; k < rows.size(); ++k)
            if (rows.at(k).data() == now.at(j))
                inOrder = false;
        if (!inOrder)
            break;
        beginInsertRows(parent, j, j);
        rows.insert(j, now.at(j));
        connect(now.at(j), SIGNAL(destroyed()), this, SLOT(childDestroyed()), Qt::UniqueConnection);
        endInsertRows();
    }
    // With the order intact, a different size means surplus rows, such as an object listed twice;
    // they are cleared with the rest.
    if (!inOrder || rows.size() != now.size()) {
        if (!rows.isEmpty()) {
            beginRemoveRows(parent, 0, rows.size() - 1);
            rows.clear();
            endRemoveRows();
        }
        if (!now.isEmpty()) {
            beginInsertRows(parent, 0, now.size() - 1);
            for (GraphicsObject* o : now) {
                rows.append(o);
                connect(o, SIGNAL(destroyed()), this, SLOT(childDestroyed()), Qt::UniqueConnection);
            }
            endInsertRows();
        }
    }
    if (closedNow)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void ImageComposition::podUpdated()
{
    // Outside a signal sender() is null; indexOf() then returns -1 and nothing is done.
    auto* p = qobject_cast<GraphicsPod*>(sender());
    const int row = m_pods.indexOf(p);
    if (row >= 0)
        syncLayer(row);
}

void ImageComposition::childDestroyed()
{
    // The slot is passed no object, so all layers with children are compared; guarded pointers to
    // the destroyed one are already null.
    for (int row = 0; row < m_layers.size(); ++row)
        if (!m_layers.at(row).children.isEmpty())
            syncLayer(row);
}

void ImageComposition::refreshEditColumn()
{
    for (int row = 0; row < m_layers.size(); ++row) {
        const int n = m_layers.at(row).children.size();
        // Without children, n - 1 would give an invalid index.
        if (n == 0)
            continue;
        const QModelIndex parent = index(row, 0);
        emit dataChanged(index(0, EditColumn, parent), index(n - 1, EditColumn, parent));
    }
}

int ImageComposition::colorIndexOf(GraphicsObject* object)
{
    if (!object)
        return -1;
    auto* contours = dynamic_cast<SlicedContoursObject*>(object->parentGraphicsObject());
    if (!contours)
        return -1;
    if (object->kind() == GraphicsObjectKind::Contour)
        return contourIndex(contours, object);
    if (object->kind() == GraphicsObjectKind::Fragment) {
        const int i = fragmentIndex(contours, object);
        // A part its parent does not list must give -1 here; adding the count to -1 would yield
        // the entry of the last contour.
        return i < 0 ? -1 : contours->contourCount() + i;
    }
    return -1;
}

// ---------------------------------------------------------------- item model

QModelIndex ImageComposition::index(int row, int column, const QModelIndex& parent) const
{
    // Only negative columns are refused, so an index can still be made for InputFilterColumn,
    // which lies outside the column count.
    if (row < 0 || column < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_pods.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // Children hang below column 0 of a layer row only, and a child has none itself, so the tree
    // ends at two levels.
    if (parent.model() != this || parent.internalId() != 0 || parent.column() != 0
        || parent.row() >= m_layers.size())
        return QModelIndex();
    if (row >= m_layers.at(parent.row()).children.size())
        return QModelIndex();
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ImageComposition::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.model() != this || child.internalId() == 0)
        return QModelIndex();
    // Column 0 makes this equal to the index that index(row, 0) gives, the only kind accepted as a
    // parent.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int ImageComposition::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_pods.size();
    // Must refuse the same parents as index(), or views would ask for rows that do not exist.
    if (parent.model() != this || parent.internalId() != 0 || parent.column() != 0
        || parent.row() >= m_layers.size())
        return 0;
    return m_layers.at(parent.row()).children.size();
}

int ImageComposition::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool ImageComposition::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QString ImageComposition::displayScopeName(int scope)
{
    switch (scope) {
    case DisplayScope::Hidden: return tr("(hidden)");
    case DisplayScope::Point: return tr("Point");
    case DisplayScope::PointAndAdjacent: return tr("Point and adjacent");
    case DisplayScope::Slice: return tr("Slice");
    case DisplayScope::SliceAndAdjacent: return tr("Slice and adjacent");
    case DisplayScope::Volume: return tr("Volume");
    case DisplayScope::VolumeBehind: return tr("Volume behind");
    case DisplayScope::VolumeBefore: return tr("Volume before");
    default: return tr("unknown");
    }
}

int ImageComposition::displayScopeCode(const QString& name)
{
    // A second spelling for Hidden; the name that displayScopeName() gives it, "(hidden)", is
    // matched by the loop below.
    if (name == tr("(hide)"))
        return DisplayScope::Hidden;
    // Names are compared in translated form, so the text shown in a cell leads back to its code.
    // Scopes translated alike would give the lower code.
    for (int code = DisplayScope::Hidden; code <= DisplayScope::VolumeBefore; ++code)
        if (name == displayScopeName(code))
            return code;
    return -1;
}

namespace {

QPixmap swatch(QColor colour)
{
    colour.setAlpha(255);
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return pixmap;
}

int percent(const QColor& colour)
{
    // Cut off, not rounded: alpha 127 of 255 is 49.8 percent and shows as 49.
    return int(colour.alphaF() * 100.0);
}

bool isContourOrFragment(int kind)
{
    return kind == GraphicsObjectKind::Contour || kind == GraphicsObjectKind::Fragment;
}

bool isLabelled(int kind)
{
    return kind == GraphicsObjectKind::ImageVolume || isContourOrFragment(kind);
}

} // namespace

QVariant ImageComposition::data(const QModelIndex& index, int role) const
{
    GraphicsObject* o = objectAt(index);
    GraphicsPod* p = podOf(index);
    if (!o || !p)
        return QVariant();
    const bool top = index.internalId() == 0;
    const int kind = o->kind();
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole;

    switch (index.column()) {
    case ImageColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::WhatsThisRole) {
            if (auto* labelled = dynamic_cast<LabeledGraphicsObject*>(o))
                return static_cast<const LabeledGraphicsObject*>(labelled)->label();
        } else if (role == Qt::DecorationRole) {
            if (dynamic_cast<RectilinearGridImageObject*>(o))
                return m_imageIcon;
            if (dynamic_cast<SlicedContoursFragment*>(o))
                return m_fragmentIcon;
        }
        break;
    case AnalyzeColumn:
        if (dynamic_cast<EdgePointSet*>(o)) {
            if (text)
                return m_analyzedRow == index.row();
        } else if (role == Qt::WhatsThisRole) {
            return tr("Only edge point sets can be analyzed.");
        }
        break;
    case InputFilterColumn:
        if (kind == GraphicsObjectKind::ImageVolume && text)
            return p->inputFilter() == 1 ? tr("Sobel") : tr("[none]");
        break;
    case ColorColumn:
    case OpacityColumn: {
        QColor colour;
        // Volumes have their colour on the layer row, contours and fragments on child rows; other
        // combinations show nothing.
        if (kind == GraphicsObjectKind::ImageVolume && top) {
            colour = p->color(0);
        } else if (isContourOrFragment(kind) && !top) {
            const int i = colorIndexOf(o);
            if (i < 0)
                break;
            // color() may append palette entries, so reading a cell can lengthen the list although
            // data() is const.
            colour = p->color(i);
        } else {
            break;
        }
        if (index.column() == ColorColumn) {
            if (role == Qt::DecorationRole)
                return swatch(colour);
            if (text)
                return colour.name();
        } else if (text) {
            return percent(colour);
        }
        break;
    }
    case EditColumn:
        if (dynamic_cast<SlicedContoursFragment*>(o)) {
            const bool edited = o == m_editedObject.data();
            if (text)
                return edited;
            if (role == Qt::CheckStateRole)
                return int(edited ? Qt::Checked : Qt::Unchecked);
        }
        break;
    case DisplayColumn:
        if (top && role == Qt::EditRole)
            return p->isDisplayed();
        break;
    case DisplayScopeColumn:
        if (!top)
            break;
        if (role == Qt::DisplayRole)
            return displayScopeName(p->displayScope());
        if (role == Qt::EditRole) {
            // An editor gets the list of choices here, not the current scope. It starts at Point,
            // so Hidden is not offered, though setData() accepts its name.
            QStringList names;
            for (int code = DisplayScope::Point; code <= DisplayScope::VolumeBefore; ++code)
                names << displayScopeName(code);
            return names;
        }
        break;
    default:
        break;
    }
    return QVariant();
}

bool ImageComposition::setData(const QModelIndex& index, const QVariant& value, int /*role*/)
{
    GraphicsObject* o = objectAt(index);
    GraphicsPod* p = podOf(index);
    // An invalid index, or a layer whose object was closed: nothing to edit.
    if (!o || !p)
        return false;
    const QModelIndex parent = index.parent();

    switch (index.column()) {
    case ImageColumn:
        // The cast is unchecked: a class whose kind() is volume, contour or fragment must derive
        // from LabeledGraphicsObject. Other kinds keep their label, yet updated() is emitted and
        // true returned.
        if (isLabelled(o->kind())) {
            static_cast<LabeledGraphicsObject*>(o)->setLabel(value.toString());
            emit dataChanged(index, index);
        }
        emit updated();
        return true;
    case AnalyzeColumn: {
        // The value is not read: any edit selects the row. For an object with several layers the
        // first is taken, so an edit in row 4 of a volume that starts at row 2 stores 2. A child
        // that is no layer of its own is refused.
        const int row = firstRowShowing(o);
        if (row < 0)
            return false;
        m_analyzedRow = row;
        emit dataChanged(this->index(0, AnalyzeColumn, parent),
                         this->index(rowCount(parent) - 1, AnalyzeColumn, parent));
        return true;
    }
    case EditColumn:
        // One object is edited at most: true replaces it, false clears it, whichever object it
        // was.
        m_editedObject = value.toBool() ? o : nullptr;
        if (!parent.isValid())
            emit dataChanged(this->index(0, EditColumn), this->index(rowCount() - 1, EditColumn));
        refreshEditColumn();
        return true;
    default:
        break;
    }
    return index.internalId() == 0 ? setTopLevelData(index, p, o, value)
                                   : setChildData(index, p, o, value);
}

namespace {

// The colour a cell's text names; invalid when it names none.
QColor namedColor(const QVariant& value)
{
    const QString name = value.toString().trimmed();
    return QColor::isValidColor(name) ? QColor(name) : QColor();
}

// A percentage as an alpha fraction in [0, 1]; false for anything that is
// not a finite number.
bool alphaOf(const QVariant& value, qreal* alpha)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    // Text such as "nan" converts with ok set, so the second test is needed. Finite values are
    // clamped: 150 becomes 1.0 and -5 becomes 0.0.
    if (!ok || !std::isfinite(v))
        return false;
    *alpha = std::min(1.0, std::max(0.0, v / 100.0));
    return true;
}

} // namespace

bool ImageComposition::setTopLevelData(const QModelIndex& index, GraphicsPod* p, GraphicsObject*,
                                       const QVariant& value)
{
    switch (index.column()) {
    case InputFilterColumn: {
        // Outside the column count: no view shows it, so only updated().
        const QString name = value.toString();
        p->setInputFilter(name == QLatin1String("Sobel") || name == tr("Sobel") ? 1 : 0);
        return true;
    }
    case ColorColumn: {
        QColor c = namedColor(value);
        if (!c.isValid())
            return false;
        // The layer's opacity is carried over, because the new colour brings an alpha of its own.
        c.setAlphaF(p->color(0).alphaF());
        // setColor() emits configurationChanged(), which componentUpdated() turns into updated(),
        // so no further signal is needed for a repaint.
        p->setColor(c);
        emit dataChanged(index, index);
        return true;
    }
    case OpacityColumn: {
        qreal alpha = 0;
        if (!alphaOf(value, &alpha))
            return false;
        QColor c = p->color(0);
        c.setAlphaF(alpha);
        p->setColor(c);
        emit dataChanged(index, index);
        return true;
    }
    case DisplayColumn:
        p->setDisplayed(value.toBool());
        emit dataChanged(index, index);
        return true;
    case DisplayScopeColumn: {
        const int code = displayScopeCode(value.toString());
        // Zero is the valid code for Hidden, so only a negative code means an unknown name.
        if (code < 0)
            return false;
        p->setDisplayScope(code);
        emit dataChanged(index, index);
        return true;
    }
    default:
        return false;
    }
}

bool ImageComposition::setChildData(const QModelIndex& index, GraphicsPod* p, GraphicsObject* o,
                                    const QVariant& value)
{
    const int column = index.column();
    if ((column != ColorColumn && column != OpacityColumn) || !isContourOrFragment(o->kind()))
        return false;
    const int i = colorIndexOf(o);
    if (i < 0)
        return false;
    p->color(i);  // the palette reaches the entry
    // This reference into the list holds only while the list does not grow, so color() must not be
    // called with a larger index before its last use.
    QColor& entry = p->colors()[i];
    if (column == ColorColumn) {
        const QColor c = namedColor(value);
        if (!c.isValid())
            return false;
        const qreal alpha = entry.alphaF();
        entry = c.toRgb();
        entry.setAlphaF(alpha);
    } else {
        qreal alpha = 0;
        if (!alphaOf(value, &alpha))
            return false;
        entry.setAlphaF(alpha);
    }
    emit dataChanged(index, index);
    // The palette was edited in place, past setColor(), so no pod signal reports the change.
    emit updated();
    return true;
}

QVariant ImageComposition::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ImageColumn: return tr("Image");
    case DisplayColumn: return tr("Display");
    case ColorColumn: return tr("Color");
    case OpacityColumn: return tr("Opacity [%]");
    case AnalyzeColumn: return tr("Analyze");
    case EditColumn: return tr("Edit");
    case DisplayScopeColumn: return tr("Display Scope");
    case DisplayModeColumn: return tr("Display Mode");
    case InputFilterColumn: return tr("Input Filter");
    default: return QVariant();
    }
}

Qt::ItemFlags ImageComposition::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    GraphicsObject* o = objectAt(index);
    // The row of a closed layer stays enabled but can be neither selected nor edited.
    if (!o)
        return Qt::ItemIsEnabled;
    const int kind = o->kind();
    const int column = index.column();
    const bool top = index.internalId() == 0;
    const Qt::ItemFlags editable = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    if (column == ImageColumn && isLabelled(kind))
        return editable;
    if (column == InputFilterColumn)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if ((column == ColorColumn || column == OpacityColumn) && isLabelled(kind))
        return editable;
    if (column == AnalyzeColumn
        && (kind == GraphicsObjectKind::ImageVolume || dynamic_cast<EdgePointSet*>(o)))
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    if (column == EditColumn && isContourOrFragment(kind))
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    // These settings belong to the pod, so child rows fall through to the plain flags.
    if ((column == DisplayColumn || column == DisplayScopeColumn) && top)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
