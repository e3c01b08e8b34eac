// The layer model of one slice view: its layers (GraphicsPod) in row order,
// the end of the render-advice chain (colours of contours, fragments and
// volumes), queries over all layers (extents, granularity, slice walk,
// picking) and the two selections of the editing tools: the analyzed layer
// (whose edge points tracing snaps to) and the edited fragment.
//
// The composition owns its pods and deletes them with itself; pods are only
// appended, so a row keeps its meaning for the composition's whole life. A
// layer whose object was closed stays as an empty row.
#ifndef TIVORE_IMAGECOMPOSITION_H
#define TIVORE_IMAGECOMPOSITION_H

#include "GraphicsObjectRenderAdvisor.h"

#include <Common/Vector.h>

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>

class EdgePoint;
class GraphicsObject;
class GraphicsPod;
class ImageObject;

class ImageComposition : public QAbstractItemModel, public GraphicsObjectRenderAdvisor
{
    Q_OBJECT
public:
    // The owner is not made the Qt parent; whoever creates the composition
    // deletes it.
    explicit ImageComposition(QObject* owner);
    ~ImageComposition() override;

    // Adds one layer per channel of a volume (one for a volume without
    // channels) or one layer for any other object; false only for null.
    bool addImageObject(ImageObject* object);
    int podCount() const;
    // Null for an index out of range.
    GraphicsPod* pod(int index) const;

    // The edited object; null when none, or when it was deleted.
    GraphicsObject* editedObject() const;
    void setEditedObject(GraphicsObject* object);
    int analyzedRow() const { return m_analyzedRow; }
    void setAnalyzedRow(int row);
    // The analyzed layer's object; null when the row is out of range or its
    // object was closed.
    ImageObject* analyzedObject() const;
    // The analyzed object's granularity when it is a positive finite number,
    // else 1.
    float analyzedGranularity() const;
    // The smallest positive finite granularity of the layers; 1 when none.
    float granularity() const;
    // The largest extent of the layers, at least 0.
    float extentX() const;
    float extentY() const;
    float extentZ() const;
    // The slice walk over the layers that have content; z when none has.
    float nextSlicePosition(float z) const;
    float previousSlicePosition(float z) const;

    // Picking; the lists returned by pointer are new and owned by the caller.
    QList<EdgePoint*>* edgePointsNear(float x, float y, float z, float tolerance) const;
    QList<Vector3f> pointsNear(const Vector3f& point, float tolerance) const;
    QList<Vector3f> endPointsNear(const Vector3f& point, float tolerance) const;
    QList<GraphicsObject*>* objectsNear(float x, float y, float z, float tolerance) const;

    // Draws every layer in order; a null advisor means the composition.
    void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin, float ymax,
              float zmin, float zmax);

    // Edits the next fragment of the shown contours objects (wrapping to the
    // first); false when nothing changes.
    bool selectNextEditableFragment();

    bool hasAdvice(GraphicsObject* object, int property, int part) override;
    unsigned int advice(GraphicsObject* object, int property, int part) override;

    // ---- the item model: one top-level row per layer, seven columns.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void imageAdded();
    void updated();

public slots:
    void componentUpdated();

private:
    // The first pod showing object (null when none).
    GraphicsPod* podShowing(const GraphicsObject* object) const;

    QList<GraphicsPod*> m_pods;
    int m_analyzedRow = 0;
    QPointer<GraphicsObject> m_editedObject;
};

#endif
