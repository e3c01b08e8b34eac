// Closest-point and line queries over the faces of one mesh fragment.
//
// MeshSearch is built once over a set of faces (normally a snapshot of a
// TriMeshFragment taken under its read lock) and then answers any number of
// queries, from any number of threads at once (queries change nothing). It
// keeps a reference to the faces: they must neither change nor move while the
// search lives.
//
// Every answer equals, bit for bit, the one the brute-force scan over all
// faces gives (the static ...BruteForce functions, kept as the reference):
// each candidate face is asked through the same call, and a face is passed
// over only when a lower bound, taken with a generous margin for rounding,
// shows that it cannot win. On equal distances the lowest face index wins, as
// in a scan in face order where a later face replaces the best one only when
// it is strictly nearer. Inputs the fast path cannot bound (points or lines
// at infinity, not-a-number coordinates) are answered by the scan itself.
#ifndef TIVORE_MESHSEARCH_H
#define TIVORE_MESHSEARCH_H

#include <Common/Maybe.h>
#include <Common/TriFace.h>

#include <vector>

// The Euclidean distance between the dehomogenised points a and b; NaN or
// infinity when either has w = 0. The distance the closest-point queries
// compare.
double dehomogenisedDistance(const Vector4d& a, const Vector4d& b);

class MeshSearch
{
public:
    typedef VARO::BRep::Fragment<VARO::BRep::TriFace> Faces;

    struct Answer
    {
        Maybe<Vector4d> point;  // invalid when no face answers
        int face = -1;          // index of the answering face, -1 when none
    };

    // Builds the search structure over the faces (kept by reference).
    explicit MeshSearch(const Faces& faces);
    MeshSearch(const MeshSearch&) = delete;
    MeshSearch& operator=(const MeshSearch&) = delete;

    const Faces& faces() const { return m_faces; }

    // The point of the faces closest to p: the answer of
    // VARO::BRep::TriFace::closestPoint of the face whose answer lies at the
    // smallest distance from p (dehomogenisedDistance); answers that are
    // invalid or not at a finite distance are skipped.
    Answer closestPoint(const Maybe<Vector4d>& p) const;

    // Where the line through from and from + direction (both ways) passes
    // through a face (lineHit), nearest to from by squared distance; hits
    // that are invalid, have w = 0 or lie at no finite distance are skipped.
    Answer nearestLineHit(const Maybe<Vector4d>& from, const Maybe<Vector4d>& direction) const;

    // --- the reference scans, face by face in order

    static Answer closestPointBruteForce(const Faces& faces, const Maybe<Vector4d>& p);
    static Answer nearestLineHitBruteForce(const Faces& faces, const Maybe<Vector4d>& from,
                                           const Maybe<Vector4d>& direction);

    // The Pluecker line through from and from + direction, as both searches
    // build it.
    static Maybe<Matrix4d> lineThrough(const Maybe<Vector4d>& from, const Maybe<Vector4d>& direction);

    // Where the line passes through the closed face: the three side products
    // of the face's edges with the line all >= 0 or all <= 0, not all 0 (a
    // line in the face's plane, or a degenerate line, meets no face); then
    // the point where the line meets the face's plane. Invalid otherwise, and
    // for an invalid face or line. Unlike VARO::BRep::TriFace::isHitBy, a
    // line that meets only the infinite line of an edge, outside the face, is
    // no hit.
    static Maybe<Vector4d> lineHit(const VARO::BRep::TriFace& face, const Maybe<Matrix4d>& line);

private:
    struct Node
    {
        double lo[3], hi[3];  // bounds of the faces below, widened by m_margin
        int first, count;     // leaf: m_order[first .. first + count)
        int right;            // inner node: the right child; the left one follows the node
    };
    // One face of the tree: its dehomogenised corners and whether the
    // closest-point answer of the library may lie off the face by more than
    // rounding (a sliver), in which case closest-point queries always ask it.
    struct Corners
    {
        double v[3][3];
        bool sliver;
    };

    int build(int first, int count, std::vector<double>& centroids);
    bool considerClosest(int face, const Maybe<Vector4d>& p, Answer& best, double& bestDistance) const;
    void considerLine(int face, const Maybe<Matrix4d>& line, const Maybe<Vector4d>& from, Answer& best,
                      double& bestSquared) const;

    const Faces& m_faces;
    std::vector<Node> m_nodes;
    std::vector<int> m_order;        // face indices in tree order
    std::vector<Corners> m_corners;  // per tree slot
    std::vector<int> m_pointAlways;  // faces every closest-point query asks
    std::vector<int> m_lineAlways;   // faces every line query asks
    double m_scale = 0.0;            // largest coordinate or extent of the tree's faces
    double m_margin = 0.0;           // widening of every box
};

#endif
