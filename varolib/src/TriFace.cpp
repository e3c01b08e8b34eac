#include "Common/TriFace.h"

#include <memory>
#include <utility>

namespace VARO {
namespace BRep {

namespace {

// Three new vertices copied from the given ones; nothing leaks if an
// allocation fails half way.
void copyVertices(const Maybe<Vector4d>& a, const Maybe<Vector4d>& b, const Maybe<Vector4d>& c,
                  Maybe<Vector4d>* out[3]) {
    std::unique_ptr<Maybe<Vector4d>> va(new Maybe<Vector4d>(a));
    std::unique_ptr<Maybe<Vector4d>> vb(new Maybe<Vector4d>(b));
    std::unique_ptr<Maybe<Vector4d>> vc(new Maybe<Vector4d>(c));
    out[0] = va.release();
    out[1] = vb.release();
    out[2] = vc.release();
}

} // namespace

TriFace::TriFace() : ValidFlag(false), m_borrowed(false), m_vertex{nullptr, nullptr, nullptr} {
    const Maybe<Vector4d> zero;
    copyVertices(zero, zero, zero, m_vertex);
}

TriFace::TriFace(const Maybe<Vector4d>& a, const Maybe<Vector4d>& b, const Maybe<Vector4d>& c)
    : ValidFlag(true), m_borrowed(false), m_vertex{nullptr, nullptr, nullptr} {
    copyVertices(a, b, c, m_vertex);
}

TriFace::TriFace(Maybe<Vector4d>* a, Maybe<Vector4d>* b, Maybe<Vector4d>* c, bool borrowed)
    : ValidFlag(true), m_borrowed(borrowed), m_vertex{a, b, c} {}

TriFace::TriFace(const TriFace& other)
    : ValidFlag(other), m_borrowed(other.m_borrowed), m_vertex{nullptr, nullptr, nullptr} {
    if (m_borrowed) {
        for (int i = 0; i < 3; ++i)
            m_vertex[i] = other.m_vertex[i];
    } else {
        copyVertices(*other.m_vertex[0], *other.m_vertex[1], *other.m_vertex[2], m_vertex);
    }
}

TriFace& TriFace::operator=(const TriFace& other) {
    if (this != &other) {
        TriFace copy(other);
        swap(copy);
    }
    return *this;
}

TriFace::~TriFace() {
    if (!m_borrowed)
        for (Maybe<Vector4d>* v : m_vertex)
            delete v;
}

void TriFace::swap(TriFace& other) {
    std::swap(static_cast<ValidFlag&>(*this), static_cast<ValidFlag&>(other));
    std::swap(m_borrowed, other.m_borrowed);
    for (int i = 0; i < 3; ++i)
        std::swap(m_vertex[i], other.m_vertex[i]);
}

TriFace TriFace::borrowing(Maybe<Vector4d>* a, Maybe<Vector4d>* b, Maybe<Vector4d>* c) {
    return TriFace(a, b, c, true);
}

Maybe<Vector4d> TriFace::plane() const {
    return Maybe<Vector4d>(*m_vertex[0], *m_vertex[1], *m_vertex[2]);
}

Maybe<Vector4d> TriFace::normal() const {
    if (!isValid())
        return Maybe<Vector4d>(0.0, 0.0, 0.0, 1.0);
    const Maybe<Vector4d> a = *m_vertex[1] - *m_vertex[0];
    const Maybe<Vector4d> b = *m_vertex[2] - *m_vertex[1];
    const Vector3d n = cross(Vector3d(a[0], a[1], a[2]), Vector3d(b[0], b[1], b[2]));
    return Maybe<Vector4d>(n[0], n[1], n[2], 1.0);
}

Maybe<Matrix4d> TriFace::edge(int i) const {
    if (i < 0 || i > 2)
        return Maybe<Matrix4d>();
    return Maybe<Matrix4d>(*m_vertex[i], *m_vertex[(i + 1) % 3]);
}

namespace {
// i mod 3 in 0..2, also for negative i.
int wrap3(int i) { return ((i % 3) + 3) % 3; }
} // namespace

LineSegment TriFace::edgeSegment(int i) const {
    return LineSegment(*m_vertex[wrap3(i)], *m_vertex[wrap3(i + 1)]);
}

Maybe<Vector4d> TriFace::edgeVector(int i) const { return *m_vertex[wrap3(i + 1)] - *m_vertex[wrap3(i)]; }

LineSegment TriFace::intersect(const Maybe<Vector4d>& plane) const {
    const Maybe<Vector4d> h0 = edgeSegment(0).intersect(plane);
    if (!h0.isValid()) {
        const Maybe<Vector4d> h1 = edgeSegment(1).intersect(plane);
        if (!h1.isValid())
            return LineSegment();
        return LineSegment(h1, edgeSegment(2).intersect(plane));
    }
    const Maybe<Vector4d> h1 = edgeSegment(1).intersect(plane);
    if (h1.isValid())
        return LineSegment(h0, h1);
    return LineSegment(h0, edgeSegment(2).intersect(plane));
}

bool TriFace::isHitBy(const Maybe<Matrix4d>& line) const {
    if (!isValid() || !line.isValid())
        return false;
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = edge(i).side(line);
    // A zero side product with any edge is a hit (this includes a line in
    // the face's plane, where all three are 0).
    if (s[0] == 0.0 || s[1] == 0.0 || s[2] == 0.0)
        return true;
    return (s[0] > 0.0 && s[1] > 0.0 && s[2] > 0.0) || (s[0] < 0.0 && s[1] < 0.0 && s[2] < 0.0);
}

Maybe<Vector4d> TriFace::intersect(const Maybe<Matrix4d>& line) const {
    if (!isHitBy(line))
        return Maybe<Vector4d>();
    return plane().intersect(line);
}

// Nearest point of edge i to p: the foot of the perpendicular from p on the
// edge when the edge crosses the plane through p normal to it, else the
// nearer end (a tie gives vertex i + 1).
Maybe<Vector4d> TriFace::nearestOnEdge(int i, const Maybe<Vector4d>& p) const {
    const int j = (i + 1) % 3;
    const Maybe<Vector4d> normalPlane(p, edgeVector(i));
    if (edgeSegment(i).crosses(normalPlane))
        return normalPlane.intersect(edge(i));
    const double d0 = (p - *m_vertex[i]).squaredLength();
    const double d1 = (p - *m_vertex[j]).squaredLength();
    return d1 > d0 ? *m_vertex[i] : *m_vertex[j];
}

// The perpendicular from p to the face's plane (the line through p and
// p + normal) and its side products with the three edges.
void TriFace::perpendicularSides(const Maybe<Vector4d>& p, Maybe<Matrix4d>& perpendicular, double s[3]) const {
    perpendicular = Maybe<Matrix4d>(p, p + normal());
    for (int i = 0; i < 3; ++i)
        s[i] = edge(i).side(perpendicular);
}

// The side products of the edges with the perpendicular from p decide where
// its foot lies: inside when all three are negative, beyond edge i when s[i]
// is positive. The rules below (a zero product first, then the corner shared
// by two positive edges, then a single edge) are what thickness results
// depend on; keep them as they are.
Maybe<Vector4d> TriFace::closestPoint(const Maybe<Vector4d>& p) const {
    if (!isValid() || !p.isValid())
        return Maybe<Vector4d>();

    const Maybe<Vector4d> facePlane = plane();
    Maybe<Matrix4d> perpendicular;
    double s[3];
    perpendicularSides(p, perpendicular, s);

    for (int i = 0; i < 3; ++i) {
        if (s[i] != 0.0)
            continue;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        if (s[j] <= 0.0 && s[k] <= 0.0)
            return facePlane.intersect(perpendicular);
        if (s[j] > 0.0)
            return *m_vertex[j];
        return *m_vertex[i];
    }

    if ((s[0] > 0.0 && s[1] > 0.0 && s[2] > 0.0) || (s[0] < 0.0 && s[1] < 0.0 && s[2] < 0.0))
        return facePlane.intersect(perpendicular);

    for (int i = 0; i < 3; ++i)
        if (s[i] > 0.0 && s[(i + 1) % 3] > 0.0)
            return *m_vertex[(i + 1) % 3];

    for (int i = 0; i < 3; ++i)
        if (s[i] > 0.0)
            return nearestOnEdge(i, p);

    return Maybe<Vector4d>();
}

TriFace operator*(const Matrix4d& m, const TriFace& face) {
    return TriFace(m * *face.vertex(0), m * *face.vertex(1), m * *face.vertex(2));
}

} // namespace BRep
} // namespace VARO
