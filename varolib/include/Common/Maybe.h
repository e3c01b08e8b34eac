#pragma once
// Values that may be absent, and the homogeneous geometry built on them.
//
// Maybe<T> is a T followed by a one-byte ValidFlag; every operation of T
// applies to it directly. Maybe<Vector4d> is a homogeneous point (x/w, y/w,
// z/w) or the plane a·x + b·y + c·z + d = 0; Maybe<Matrix4d> is a line as the
// Plücker matrix p·qᵀ − q·pᵀ of two of its points, or a transform.
//
// Conventions: points from three coordinates, point differences, edge vectors
// and face normals carry w = 1 (the point-and-normal plane counts on it).
// Results are homogeneous and not dehomogenised unless an operation says so.
// Arithmetic never tests the flags of its operands and marks what it computes
// valid; copies keep the flag of their source. Nothing here throws or prints.
#include "Matrix.h"
#include "Vector.h"

class ValidFlag {
public:
    ValidFlag() : m_valid(0) {}
    explicit ValidFlag(bool valid) : m_valid(valid ? 1 : 0) {}
    bool isValid() const { return m_valid != 0; }

protected:
    void setValid(bool valid) { m_valid = valid ? 1 : 0; }

private:
    unsigned char m_valid;
};

template <class T>
class Maybe : public T, public ValidFlag {
public:
    Maybe() : T(), ValidFlag(false) {}
    Maybe(const T& value) : T(value), ValidFlag(true) {}
};

class LineSegment;

template <>
class Maybe<Vector4d> : public Vector4d, public ValidFlag {
public:
    // (0, 0, 0, 0), invalid.
    Maybe() : Vector4d(), ValidFlag(false) {}
    // The point (x, y, z, 1).
    Maybe(double x, double y, double z) : Vector4d(x, y, z, 1.0), ValidFlag(true) {}
    Maybe(double x, double y, double z, double w) : Vector4d(x, y, z, w), ValidFlag(true) {}
    Maybe(const Vector3d& v) : Vector4d(v), ValidFlag(true) {}
    Maybe(const Vector4d& v) : Vector4d(v), ValidFlag(true) {}
    // The plane through three points: the cofactors along the zero column of
    // the matrix with the columns (0, 0, 0, 0), a, b, c. Collinear or
    // coincident points give (0, 0, 0, 0), still valid.
    Maybe(const Vector4d& a, const Vector4d& b, const Vector4d& c) : ValidFlag(true) {
        const Matrix4d m(Vector4d(), a, b, c);
        Vector4d& v = *this;
        v = Vector4d(m.minorDeterminant(0, 0), -m.minorDeterminant(1, 0), m.minorDeterminant(2, 0),
                     -m.minorDeterminant(3, 0));
    }
    // The plane through a point with a normal, both with w = 1: (n, −n·p).
    // A normal whose x, y and z are all 0 gives (0, 0, 0, 0), invalid.
    Maybe(const Vector4d& point, const Vector4d& normal) : ValidFlag(false) {
        if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0)
            return;
        Vector4d& v = *this;
        v = normal;
        v.dehomogenize();
        v[3] = 1.0 - dot(point, normal);
        setValid(true);
    }
    // m·v
    Maybe(const Vector4d& v, const Matrix4d& m) : Vector4d(m * v), ValidFlag(true) {}

    // A copy, flag included; unless w is exactly 0, x, y, z divided by w and w = 1.
    Maybe dehomogenized() const {
        Maybe r(*this);
        r.dehomogenize();
        return r;
    }

    // Sets w to 1 and scales (x, y, z) to unit length: a point is normalised
    // as the direction from the origin. A zero (x, y, z) marks the value invalid.
    Maybe& normalize() {
        Vector4d& v = *this;
        v[3] = 1.0;
        const double len = v.length();
        if (len == 0.0) {
            setValid(false);
            return *this;
        }
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
        return *this;
    }

    // Called on a plane: the point where the line meets it, L·π, valid. A line
    // parallel to the plane gives a point with w = 0, a line in the plane the
    // zero vector.
    Maybe intersect(const Matrix4d& line) const { return Maybe(line * static_cast<const Vector4d&>(*this)); }

    // Called on a plane: whether the segment crosses it (LineSegment::crosses).
    inline bool isCrossedBy(const LineSegment& segment) const;
};

inline Maybe<Vector4d> operator+(const Vector4d& a, const Vector4d& b) {
    return Maybe<Vector4d>(a[0] / a[3] + b[0] / b[3], a[1] / a[3] + b[1] / b[3], a[2] / a[3] + b[2] / b[3], 1.0);
}
inline Maybe<Vector4d> operator-(const Vector4d& a, const Vector4d& b) {
    return Maybe<Vector4d>(a[0] / a[3] - b[0] / b[3], a[1] / a[3] - b[1] / b[3], a[2] / a[3] - b[2] / b[3], 1.0);
}
// (x, y, z, w/s), dehomogenised: a point with w = 1 becomes (s·x, s·y, s·z, 1),
// a vector with w = 0 comes back unchanged.
inline Maybe<Vector4d> operator*(const Vector4d& v, double s) {
    Maybe<Vector4d> r(v[0], v[1], v[2], v[3] / s);
    r.dehomogenize();
    return r;
}
// M·p, valid; neither flag is tested.
inline Maybe<Vector4d> operator*(const Matrix4d& m, const Maybe<Vector4d>& p) {
    return Maybe<Vector4d>(m * static_cast<const Vector4d&>(p));
}

// Plücker coordinate i of a line matrix: 0, 1, 2 are L01, L02, L03; 3 is L23,
// 4 is L31, 5 is L12; any other index gives 0.
inline double plueckerCoordinate(const Matrix4d& line, int i) {
    switch (i) {
    case 0: return line[0][1];
    case 1: return line[0][2];
    case 2: return line[0][3];
    case 3: return line[2][3];
    case 4: return line[3][1];
    case 5: return line[1][2];
    default: return 0.0;
    }
}

template <>
class Maybe<Matrix4d> : public Matrix4d, public ValidFlag {
public:
    // Zero matrix, invalid.
    Maybe() : Matrix4d(), ValidFlag(false) {}
    Maybe(const Matrix4d& m) : Matrix4d(m), ValidFlag(true) {}
    // The line through two points: p·qᵀ − q·pᵀ.
    Maybe(const Vector4d& p, const Vector4d& q) : Matrix4d(outer(p, q) - outer(q, p)), ValidFlag(true) {}
    // The translation by t: rows (1, 0, 0, t.x), (0, 1, 0, t.y), (0, 0, 1, t.z), (0, 0, 0, t.w).
    explicit Maybe(const Vector4d& t)
        : Matrix4d(1, 0, 0, t[0], 0, 1, 0, t[1], 0, 0, 1, t[2], 0, 0, 0, t[3]), ValidFlag(true) {}

    void setIdentity() {
        Matrix4d::setIdentity();
        setValid(true);
    }
    // matrix := T·matrix with T the translation by t; the flag does not change.
    Maybe& translate(const Vector4d& t) {
        preMultiply(Maybe(t));
        return *this;
    }

    double plueckerCoordinate(int i) const { return ::plueckerCoordinate(*this, i); }

    // Side product of two lines: 0 exactly when they are coplanar (they meet
    // or are parallel); its sign tells on which side one passes the other.
    // Symmetric; the flags are not tested.
    double side(const Matrix4d& other) const {
        const Matrix4d& a = *this;
        const Vector3d l012(::plueckerCoordinate(a, 0), ::plueckerCoordinate(a, 1), ::plueckerCoordinate(a, 2));
        const Vector3d l345(::plueckerCoordinate(a, 3), ::plueckerCoordinate(a, 4), ::plueckerCoordinate(a, 5));
        const Vector3d k012(::plueckerCoordinate(other, 0), ::plueckerCoordinate(other, 1),
                            ::plueckerCoordinate(other, 2));
        const Vector3d k345(::plueckerCoordinate(other, 3), ::plueckerCoordinate(other, 4),
                            ::plueckerCoordinate(other, 5));
        return dot(l012, k345) + dot(k012, l345);
    }
    // True when the side product is exactly 0 (false for NaN).
    bool meets(const Matrix4d& other) const { return side(other) == 0.0; }
};

// The cut of a triangle face by a plane: a supporting line and two end points.
class LineSegment {
public:
    // Line, start and end all zero and invalid.
    LineSegment() {}
    // The line through start and end is valid whatever the flags of the end
    // points; the end points are copied with their flags.
    LineSegment(const Maybe<Vector4d>& start, const Maybe<Vector4d>& end)
        : m_line(start, end), m_start(start), m_end(end) {}

    bool isValid() const { return m_line.isValid(); }
    const Maybe<Matrix4d>& line() const { return m_line; }
    Maybe<Vector4d> start() const { return m_start; }
    Maybe<Vector4d> end() const { return m_end; }

    // The end points lie on different sides of the plane, or at least one lies
    // in it. A NaN plane value counts as not crossing.
    bool crosses(const Vector4d& plane) const {
        const double ds = dot(m_start, plane);
        const double de = dot(m_end, plane);
        return ds * de <= 0.0;
    }

    // Where the segment's line meets the plane (homogeneous, valid) when the
    // segment crosses it; otherwise (0, 0, 0, 0), invalid.
    Maybe<Vector4d> intersect(const Vector4d& plane) const {
        if (!crosses(plane))
            return Maybe<Vector4d>();
        return Maybe<Vector4d>(m_line * plane);
    }

private:
    Maybe<Matrix4d> m_line;
    Maybe<Vector4d> m_start;
    Maybe<Vector4d> m_end;
};

inline bool Maybe<Vector4d>::isCrossedBy(const LineSegment& segment) const { return segment.crosses(*this); }
