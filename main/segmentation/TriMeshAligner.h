// Rigid alignment of one mesh fragment (the free one) onto another (the
// base): fifty iterations of closest points, each solved in closed form
// through the unit quaternion that is the eigenvector of the largest
// eigenvalue of a symmetric 4 x 4 matrix. The aligned copy of the free
// fragment is the aligner's own fragment(0).
//
// Alignment:: is the computing core: plain data in, plain data out, no Qt
// and no locks, so that one iteration can be checked and timed on its own.
// TriMeshAligner wraps it: it takes snapshots of the two fragments, builds
// the closest-point search over the base once per alignment, writes the
// progress lines on standard output and rebuilds its output fragment.
//
// SIGNALS. The aligner emits its plain updated() once per iteration. The
// output fragment announces itself (updated() and updated(QObject*)) once
// after each complete alignment, so that measurers and renderers built on it
// see where it went. Only the free fragment's updated(QObject*) starts a new
// alignment; changes of the base do not.
#ifndef TIVORE_TRIMESHALIGNER_H
#define TIVORE_TRIMESHALIGNER_H

#include "segmentation/MeshSearch.h"
#include "segmentation/TriMesh.h"

#include <Common/Matrix.h>
#include <Common/Vector.h>

#include <QPointer>

#include <vector>

namespace Alignment {

enum { Iterations = 50 };

enum class Search { Accelerated, BruteForce };

// The free points: the three vertices of every face in order, dehomogenised
// (a vertex shared by several faces is taken once per face).
std::vector<Vector3d> freePoints(const MeshSearch::Faces& free);

// What one iteration found and the transform it leads to.
struct Step
{
    int pairs = 0;             // free points with a partner on the base
    double rms = 0.0;          // their rms distance to the partners, before the update
    double eigenvalues[4] = {0, 0, 0, 0};
    double eigenvector[4] = {0, 0, 0, 0};  // the unit quaternion, scalar part first
    double norm = 0.0;         // its Euclidean norm
    Matrix3d rotation;         // from the quaternion
    Vector3d translation;      // partners' centre minus the rotated free centre
    Matrix4d transform;        // [rotation translation; 0 0 0 1] times the transform given
    // False when no free point found a partner or the matrix to decompose is
    // not finite: the transform given must then be kept.
    bool valid = false;
};

// One iteration from the transform T: each free point p moved to q = T p,
// its partner c = the closest point of the base (from the search when one is
// given, else face by face; both give the same answers), dehomogenised.
// Points without a partner are left out of every sum.
Step iterate(const MeshSearch::Faces& base, const MeshSearch* search, const std::vector<Vector3d>& points,
             const Matrix4d& T);

// The whole alignment without output: the transform after `iterations`
// iterations from the identity (or after the last valid one).
Matrix4d align(const MeshSearch::Faces& base, const MeshSearch::Faces& free, int iterations = Iterations,
               Search search = Search::Accelerated);

} // namespace Alignment

class TriMeshAligner : public TriMeshObject
{
    Q_OBJECT
public:
    // Labelled "<free label> aligned to <base label>"; listens to the free
    // fragment's updated(QObject*) and aligns once before returning, so
    // fragment(0) exists from the start.
    TriMeshAligner(TriMeshFragment* base, TriMeshFragment* free, QObject* parent);
    ~TriMeshAligner() override;

    // The fragments while they exist.
    TriMeshFragment* base() const { return m_base; }
    TriMeshFragment* freeFragment() const { return m_free; }
    // The transform of the last complete alignment (the identity before any,
    // and after one that could not move the free fragment).
    const Matrix4d& transform() const { return m_transform; }

    // The image object owning the base, then the one owning the free
    // fragment when it exists and differs.
    QList<ImageObject*> sources() const override;

public slots:
    // One complete alignment from the identity (the argument is not used).
    void realign();
    void realign(QObject* object);

private slots:
    void fragmentDestroyed();

private:
    TriMeshFragment* output();
    // The output := the faces, each multiplied by T.
    void rebuild(TriMeshFragment* out, const MeshSearch::Faces& faces, const Matrix4d& T);

    QPointer<TriMeshFragment> m_base;
    QPointer<TriMeshFragment> m_free;
    Matrix4d m_transform;
    bool m_aligning = false;
};

#endif
