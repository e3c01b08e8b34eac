#pragma once
// Triangle faces of the boundary representation and the two face containers
// the mesh classes build on.
#include "Maybe.h"

#include <cstddef>
#include <vector>

namespace VARO {
namespace BRep {

// One triangle with three homogeneous vertices on the heap. A face made by a
// constructor owns its three vertices (separate objects, deleted with the
// face); only a borrowing face, and copies of it, use vertices owned
// elsewhere. Edge i runs from vertex i to vertex (i + 1) mod 3.
class TriFace : public ValidFlag {
public:
    // Invalid; three new vertices (0, 0, 0, 0), each invalid.
    TriFace();
    // Valid; owns copies of the three points (flags included), in this order.
    TriFace(const Maybe<Vector4d>& a, const Maybe<Vector4d>& b, const Maybe<Vector4d>& c);
    // A copy of a borrowing face shares its vertices and borrows too; any
    // other copy owns new copies of the vertices.
    TriFace(const TriFace& other);
    // Follows the ownership rule of the copy constructor.
    TriFace& operator=(const TriFace& other);
    ~TriFace();

    // A valid face over three vertices owned elsewhere; it never deletes them,
    // and they must outlive it and its copies.
    static TriFace borrowing(Maybe<Vector4d>* a, Maybe<Vector4d>* b, Maybe<Vector4d>* c);

    bool isBorrowing() const { return m_borrowed; }

    // Vertex i, 0 to 2; the index is not tested.
    Maybe<Vector4d>* vertex(int i) { return m_vertex[i]; }
    const Maybe<Vector4d>* vertex(int i) const { return m_vertex[i]; }

    // The plane through the three vertices, valid (zero for a degenerate face).
    Maybe<Vector4d> plane() const;
    // (vertex1 − vertex0) × (vertex2 − vertex1) of the dehomogenised vertices,
    // with w = 1 and not normalised; (0, 0, 0, 1) for an invalid face. Valid.
    Maybe<Vector4d> normal() const;
    // The line through vertex i and vertex i + 1 for 0 ≤ i ≤ 2, else the invalid line.
    Maybe<Matrix4d> edge(int i) const;
    // The segment from vertex i mod 3 to vertex (i + 1) mod 3.
    LineSegment edgeSegment(int i) const;
    // vertex (i + 1) mod 3 − vertex i mod 3, dehomogenised with w = 1.
    Maybe<Vector4d> edgeVector(int i) const;

    // Where the plane cuts the face; the invalid segment when it misses.
    LineSegment intersect(const Maybe<Vector4d>& plane) const;
    // Whether the line passes through the face. A zero side product with any
    // edge counts as a hit, so a line that meets the infinite line of an edge
    // is a hit even outside the face.
    bool isHitBy(const Maybe<Matrix4d>& line) const;
    // Where a line that hits the face meets its plane; invalid otherwise.
    Maybe<Vector4d> intersect(const Maybe<Matrix4d>& line) const;
    // The point of the face closest to p (homogeneous); invalid for an invalid
    // face or point. Whenever the foot of the perpendicular lies beyond two
    // edges the shared corner is chosen, even where the nearest point of the
    // face lies on one of those edges.
    Maybe<Vector4d> closestPoint(const Maybe<Vector4d>& p) const;

private:
    TriFace(Maybe<Vector4d>* a, Maybe<Vector4d>* b, Maybe<Vector4d>* c, bool borrowed);
    void perpendicularSides(const Maybe<Vector4d>& p, Maybe<Matrix4d>& perpendicular, double s[3]) const;
    Maybe<Vector4d> nearestOnEdge(int i, const Maybe<Vector4d>& p) const;
    void swap(TriFace& other);

    bool m_borrowed;
    Maybe<Vector4d>* m_vertex[3];
};

// A new face owning M·vertex 0, M·vertex 1, M·vertex 2; valid whatever the
// flags of the source.
TriFace operator*(const Matrix4d& m, const TriFace& face);

// Faces held by value. Adding a face stores a copy with new vertices, and
// growing the array copies every face: vertex pointers taken from a stored
// face do not survive a growth.
template <class Face>
class Fragment {
public:
    typedef std::vector<Face> FaceList;
    typedef typename FaceList::iterator iterator;
    typedef typename FaceList::const_iterator const_iterator;

    Fragment() {}

    void append(const Face& face) { m_faces.push_back(face); }
    void clear() { m_faces.clear(); }
    std::size_t size() const { return m_faces.size(); }
    bool empty() const { return m_faces.empty(); }
    Face& operator[](std::size_t i) { return m_faces[i]; }
    const Face& operator[](std::size_t i) const { return m_faces[i]; }

    iterator begin() { return m_faces.begin(); }
    iterator end() { return m_faces.end(); }
    const_iterator begin() const { return m_faces.begin(); }
    const_iterator end() const { return m_faces.end(); }

    FaceList& faces() { return m_faces; }
    const FaceList& faces() const { return m_faces; }

protected:
    FaceList m_faces;
};

// Pointers to faces owned elsewhere; destroying the surface deletes no face.
template <class Face>
class Surface {
public:
    typedef std::vector<Face*> FaceList;
    typedef typename FaceList::iterator iterator;
    typedef typename FaceList::const_iterator const_iterator;

    Surface() {}

    void append(Face* face) { m_faces.push_back(face); }
    void clear() { m_faces.clear(); }
    std::size_t size() const { return m_faces.size(); }
    bool empty() const { return m_faces.empty(); }
    Face* operator[](std::size_t i) const { return m_faces[i]; }

    iterator begin() { return m_faces.begin(); }
    iterator end() { return m_faces.end(); }
    const_iterator begin() const { return m_faces.begin(); }
    const_iterator end() const { return m_faces.end(); }

    FaceList& faces() { return m_faces; }
    const FaceList& faces() const { return m_faces; }

protected:
    FaceList m_faces;
};

} // namespace BRep
} // namespace VARO
