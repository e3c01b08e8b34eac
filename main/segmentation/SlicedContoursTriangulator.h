// Turns every fragment of a sliced contours object into a triangle mesh
// fragment: the polylines of consecutive slice positions are stitched into
// bands of triangles. Any change of the contours rebuilds every mesh fragment.
#ifndef TIVORE_SLICEDCONTOURSTRIANGULATOR_H
#define TIVORE_SLICEDCONTOURSTRIANGULATOR_H

#include "segmentation/TriMesh.h"

#include <QPointF>
#include <QPointer>
#include <QVector>

#include <map>
#include <vector>

class SlicedContoursObject;
class SlicedContoursFragment;

class SlicedContoursTriangulator : public TriMeshObject
{
    Q_OBJECT
public:
    // Labelled "Triangulation of <source name>"; listens to the source's
    // updated(QObject*) and triangulates once before returning.
    SlicedContoursTriangulator(SlicedContoursObject* source, QObject* parent);
    ~SlicedContoursTriangulator() override;

    // The mesh fragment made from a contour fragment; null when there is none
    // (not met yet, or the contour fragment was deleted).
    TriMeshFragment* triangulatedFragment(SlicedContoursFragment* fragment) const;

    // The source while it exists.
    QList<ImageObject*> sources() const override;

    // One polyline of a fragment at its slice position.
    struct Polyline
    {
        float z;
        QVector<QPointF> points;
    };
    // Stitches the polylines of one fragment (in segment order) into mesh.
    // Fewer than two polylines give no face. The faces are appended with
    // addFace; nothing is emitted.
    static void stitch(const std::vector<Polyline>& polylines, TriMeshFragment* mesh);

public slots:
    // Rebuilds every mesh fragment (the argument is not used), each announcing
    // itself, then announces the triangulator once.
    void retriangulate();
    void retriangulate(QObject* object);

private slots:
    void contourFragmentDestroyed(QObject* fragment);
    void clearOrphans();

private:
    QPointer<SlicedContoursObject> m_source;
    // Contour fragment (as the QObject it was when met) to its mesh fragment.
    std::map<QObject*, QPointer<TriMeshFragment>> m_meshes;
    // Mesh fragments whose contour fragment was deleted, to be cleared.
    QList<QPointer<TriMeshFragment>> m_orphans;
};

#endif
