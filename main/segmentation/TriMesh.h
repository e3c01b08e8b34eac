// Triangle meshes: the surfaces made from contours (SlicedContoursTriangulator),
// measured against each other (TriMeshDistanceMeasurer), aligned
// (TriMeshAligner) and coloured (ColoringTriMeshRenderer).
//
//   TriMeshFragment  one labelled surface: faces held by value, each with
//                    three vertices of its own (no sharing).
//   TriMeshObject    the image object that owns mesh fragments (Qt children)
//                    and draws them.
//   TriMesh          a labelled surface of face pointers; nothing uses it.
//
// LOCKING. A fragment is built and drawn in the user-interface thread while
// worker threads take snapshots of it (the copy constructor). Every change
// (addFace, clear) holds the fragment's write lock, every locked read (face,
// faceCount, the copy constructor) its read lock, each for that one call
// only: a rebuild is a clear followed by many addFace calls, so a snapshot
// taken meanwhile may hold part of the new surface; the update signals sent
// after the rebuild make the readers look again. The draw operations and the
// face vector of the base class read without the lock: they belong to the
// thread that changes the fragment. The lock is a plain std::shared_mutex
// (visible to thread checkers) and is never held while a signal is emitted.
#ifndef TIVORE_TRIMESH_H
#define TIVORE_TRIMESH_H

#include "views/ImageObject.h"
#include "segmentation/MeshSearch.h"

#include <Common/Maybe.h>
#include <Common/TriFace.h>

#include <QList>
#include <QString>

#include <shared_mutex>

class GraphicsObjectRenderAdvisor;

class TriMeshFragment : public LabeledGraphicsObject,
                        public VARO::BRep::Fragment<VARO::BRep::TriFace>
{
    Q_OBJECT
public:
    // No parent, empty label, no faces.
    TriMeshFragment();
    // A snapshot: label and faces copied under the read lock of other; no
    // parent, no connections, a lock of its own.
    TriMeshFragment(const TriMeshFragment& other);
    TriMeshFragment& operator=(const TriMeshFragment&) = delete;
    // Waits for a snapshot or change in progress in another thread.
    ~TriMeshFragment() override;

    // GraphicsObjectKind::Mesh.
    int kind() const override;

    // Appends a copy of the face under the write lock; emits nothing.
    void addFace(const VARO::BRep::TriFace& face);
    // Removes every face under the write lock; emits nothing.
    void clear();
    // A copy of face i under the read lock; an invalid face when i is out of
    // range.
    VARO::BRep::TriFace face(int i) const;
    // The number of faces, under the read lock.
    int faceCount() const;
    // A copy of the faces (each with copies of its vertices) under the read
    // lock: what a worker thread measures, without a Qt object of its own.
    VARO::BRep::Fragment<VARO::BRep::TriFace> faceSnapshot() const;

    // Announces a rebuilt surface: the plain updated() and then
    // updated(this). Called by whoever rebuilt the fragment, never by the
    // changing operations above.
    void announceRebuilt();

public slots:
    // Each face as one lit triangle with its face normal, in the current
    // colour; leaves lighting, light 0, normalisation and the depth test
    // disabled. The advisor is not asked.
    virtual void draw3D(GraphicsObjectRenderAdvisor* advisor);
    // One line list: the cut of every face by the plane, end points
    // dehomogenised. Returns true. The advisor is not asked.
    virtual bool drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4d& plane);

signals:
    void updated(QObject* fragment);
    // Emitted first thing in the destructor, while the fragment is whole and
    // its lock free: holders in other threads let go of it (connect directly).
    void aboutToBeDestroyed(QObject* fragment);

private:
    mutable std::shared_mutex m_lock;
};

class TriMesh : public LabeledGraphicsObject, public VARO::BRep::Surface<VARO::BRep::TriFace>
{
    Q_OBJECT
public:
    TriMesh();
    ~TriMesh() override;
    // GraphicsObjectKind::Mesh.
    int kind() const override;
};

class TriMeshObject : public ImageObject
{
    Q_OBJECT
public:
    // No parent, no fragments, empty label.
    TriMeshObject();
    ~TriMeshObject() override;

    // A new fragment (Qt child) with the label, appended to the fragment list.
    TriMeshFragment* createFragment(const QString& label);
    // A new mesh (Qt child) with the label, appended to the mesh list.
    TriMesh* createMesh(const QString& label);
    // Null when i is negative or not below the number of fragments.
    TriMeshFragment* fragment(int i) const;

    // GraphicsObjectKind::Container and ImageObjectKind::TriMesh.
    int kind() const override;
    int imageKind() const override;
    // The number of fragments.
    int subObjectCount() const override;

    // Every fragment's draw3D, in list order.
    void draw3D(GraphicsObjectRenderAdvisor* advisor) override;
    // Every fragment's cut by the plane, in list order; true.
    bool drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4d& plane) override;
    // The same in double precision, so meshes show in planes of any orientation.
    bool drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane) override;

private:
    // A fragment or mesh deleted on its own leaves its list.
    void forget(QObject* object);

    struct Entry
    {
        QObject* object;  // the same object, as it was when created
        TriMeshFragment* fragment;
    };
    QList<Entry> m_fragments;
    QList<QPair<QObject*, TriMesh*>> m_meshes;
};

// The point of the faces closest to p, found face by face in order: a face
// whose answer is invalid or does not dehomogenise to a finite point is
// skipped, and a later face wins only when it is strictly closer. Invalid when
// no face answers. The faces are read without any lock. (MeshSearch gives the
// same answers over a search structure built once.)
Maybe<Vector4d> closestPointOnFragment(const VARO::BRep::Fragment<VARO::BRep::TriFace>& faces,
                                       const Maybe<Vector4d>& p);

// The first image object above the fragment in the graphics tree; null when
// there is none (or no fragment).
ImageObject* owningImage(TriMeshFragment* fragment);

#endif
