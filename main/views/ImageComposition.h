// The layer model of one slice view: its layers (GraphicsPod) in row order,
// the end of the render-advice chain (colours of contours, fragments and
// volumes), queries over all layers (extents, granularity, slice walk,
// picking) and the two selections of the editing tools: the analyzed layer
// (whose edge points tracing snaps to) and the edited fragment.
//
// The composition owns its pods and deletes them with itself; pods are only
// appended, so a row keeps its meaning for the composition's whole life. A
// layer whose object was closed stays as an empty row.
//
// As an item model it is the layer tree of a slice-view window: one
// top-level row per layer and, under the first row showing a contours
// object, its contours and then its fragments as child rows; seven columns
// ("Image", "Display", "Color", "Opacity [%]", "Analyze", "Edit", "Display
// Scope"), plus two column numbers outside the column count that only the
// header (7, "Display Mode") and the input filter (999) answer. Only column
// 0 has children. The child rows follow the contours object: they are
// compared with its contours and fragments whenever the object signals an
// update and whenever one of them is deleted, and rows that came or went are
// announced as inserted or removed. Internal ids: 0 for a top-level row,
// parent row + 1 for a child row, so an index never points to an object that
// may be gone.
#ifndef TIVORE_IMAGECOMPOSITION_H
#define TIVORE_IMAGECOMPOSITION_H

#include "views/GraphicsObjectRenderAdvisor.h"

#include <Common/Vector.h>

#include <QAbstractItemModel>
#include <QList>
#include <QPixmap>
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
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The column numbers of the model.
    enum Column {
        ImageColumn = 0,
        DisplayColumn = 1,
        ColorColumn = 2,
        OpacityColumn = 3,
        AnalyzeColumn = 4,
        EditColumn = 5,
        DisplayScopeColumn = 6,
        DisplayModeColumn = 7,
        InputFilterColumn = 999
    };
    static const int ColumnCount = 7;

    // The translated name of a display scope code ("unknown" for others).
    static QString displayScopeName(int scope);
    // The code of a scope name ("(hide)" and "(hidden)" give 0), or -1.
    static int displayScopeCode(const QString& name);

    // The object of a row of the tree (null when it was closed).
    GraphicsObject* objectAt(const QModelIndex& index) const;

signals:
    void imageAdded();
    void updated();

public slots:
    void componentUpdated();

private slots:
    // A layer's object signalled an update or was closed.
    void podUpdated();
    // A contour or fragment shown as a child row was deleted.
    void childDestroyed();

private:
    struct Layer
    {
        // The child rows: the contours, then the fragments, as last compared.
        QList<QPointer<GraphicsObject>> children;
        // The object was closed and the row emptied.
        bool closed = false;
    };

    // The first pod showing object (null when none).
    GraphicsPod* podShowing(const GraphicsObject* object) const;
    // The row of the first pod showing object, or -1.
    int firstRowShowing(const GraphicsObject* object) const;
    // The pod of an index's top-level row (its own row or its parent's).
    GraphicsPod* podOf(const QModelIndex& index) const;
    // The contours and fragments that row should show as children now.
    QList<GraphicsObject*> currentChildren(int row) const;
    // Brings the child rows of row in line with its object, announcing what
    // came and went; empties a closed layer's row and refreshes it.
    void syncLayer(int row);
    // Refreshes column 5 of the child rows of every contours layer.
    void refreshEditColumn();
    bool setTopLevelData(const QModelIndex& index, GraphicsPod* pod, GraphicsObject* object,
                         const QVariant& value);
    bool setChildData(const QModelIndex& index, GraphicsPod* pod, GraphicsObject* object,
                      const QVariant& value);
    // Position of a contour or fragment in its pod's colour list, or -1.
    static int colorIndexOf(GraphicsObject* object);

    QList<GraphicsPod*> m_pods;
    QList<Layer> m_layers;
    int m_analyzedRow = 0;
    QPointer<GraphicsObject> m_editedObject;
    QPixmap m_imageIcon;
    QPixmap m_fragmentIcon;
};

#endif
