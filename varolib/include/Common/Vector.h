#pragma once
// Small fixed-size vectors of the imaging library: plain values, no heap, no
// virtual operations. Nothing here checks an index or a divisor.
//
// Vector4d is homogeneous: the point it stands for is (x/w, y/w, z/w). Point
// sums, differences and scaling of Vector4d give a valid Maybe<Vector4d> and
// are declared here but defined in Maybe.h.
#include <cmath>
#include <cstddef>
#include <ostream>

class Vector3f {
public:
    Vector3f() : m_v{0.0f, 0.0f, 0.0f} {}
    Vector3f(float x, float y, float z) : m_v{x, y, z} {}
    explicit Vector3f(float value) : m_v{value, value, value} {}

    float& operator[](int i) { return m_v[i]; }
    float operator[](int i) const { return m_v[i]; }
    float* data() { return m_v; }
    const float* data() const { return m_v; }

    float& x() { return m_v[0]; }
    float& y() { return m_v[1]; }
    float& z() { return m_v[2]; }
    float x() const { return m_v[0]; }
    float y() const { return m_v[1]; }
    float z() const { return m_v[2]; }

    Vector3f& operator+=(const Vector3f& o) {
        m_v[0] += o.m_v[0]; m_v[1] += o.m_v[1]; m_v[2] += o.m_v[2];
        return *this;
    }
    Vector3f& operator-=(const Vector3f& o) {
        m_v[0] -= o.m_v[0]; m_v[1] -= o.m_v[1]; m_v[2] -= o.m_v[2];
        return *this;
    }
    Vector3f& operator*=(float s) { m_v[0] *= s; m_v[1] *= s; m_v[2] *= s; return *this; }
    Vector3f& operator/=(float s) { m_v[0] /= s; m_v[1] /= s; m_v[2] /= s; return *this; }

    float length() const { return std::sqrt(m_v[0] * m_v[0] + m_v[1] * m_v[1] + m_v[2] * m_v[2]); }
    // Divides by the length in place; a zero vector gives non-finite components.
    Vector3f& normalize() { return *this /= length(); }

    // False as soon as one component differs by more than the tolerance; a
    // difference equal to the tolerance, or a NaN difference, counts as equal.
    bool equals(const Vector3f& o, float tolerance) const {
        for (int i = 0; i < 3; ++i)
            if (std::fabs(m_v[i] - o.m_v[i]) > tolerance)
                return false;
        return true;
    }

private:
    float m_v[3];
};

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { Vector3f r(a); return r += b; }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { Vector3f r(a); return r -= b; }
inline Vector3f operator*(const Vector3f& v, float s) { Vector3f r(v); return r *= s; }
inline Vector3f operator*(float s, const Vector3f& v) { Vector3f r(v); return r *= s; }
inline float dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vector3f cross(const Vector3f& a, const Vector3f& b) {
    return Vector3f(a[1] * b[2] - a[2] * b[1], b[0] * a[2] - b[2] * a[0], a[0] * b[1] - a[1] * b[0]);
}

class Vector3d {
public:
    Vector3d() : m_v{0.0, 0.0, 0.0} {}
    Vector3d(double x, double y, double z) : m_v{x, y, z} {}

    double& operator[](int i) { return m_v[i]; }
    double operator[](int i) const { return m_v[i]; }
    double* data() { return m_v; }
    const double* data() const { return m_v; }

    double& x() { return m_v[0]; }
    double& y() { return m_v[1]; }
    double& z() { return m_v[2]; }
    double x() const { return m_v[0]; }
    double y() const { return m_v[1]; }
    double z() const { return m_v[2]; }

    Vector3d& operator+=(const Vector3d& o) {
        m_v[0] += o.m_v[0]; m_v[1] += o.m_v[1]; m_v[2] += o.m_v[2];
        return *this;
    }
    Vector3d& operator-=(const Vector3d& o) {
        m_v[0] -= o.m_v[0]; m_v[1] -= o.m_v[1]; m_v[2] -= o.m_v[2];
        return *this;
    }
    Vector3d& operator*=(double s) { m_v[0] *= s; m_v[1] *= s; m_v[2] *= s; return *this; }
    Vector3d& operator/=(double s) { m_v[0] /= s; m_v[1] /= s; m_v[2] /= s; return *this; }
    Vector3d operator-() const { return Vector3d(-m_v[0], -m_v[1], -m_v[2]); }

    double squaredLength() const { return m_v[0] * m_v[0] + m_v[1] * m_v[1] + m_v[2] * m_v[2]; }
    double length() const { return std::sqrt(squaredLength()); }

private:
    double m_v[3];
};

inline Vector3d operator+(const Vector3d& a, const Vector3d& b) { Vector3d r(a); return r += b; }
inline Vector3d operator-(const Vector3d& a, const Vector3d& b) { Vector3d r(a); return r -= b; }
inline Vector3d operator*(const Vector3d& v, double s) { Vector3d r(v); return r *= s; }
inline Vector3d operator*(double s, const Vector3d& v) { Vector3d r(v); return r *= s; }
inline double dot(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a[1] * b[2] - a[2] * b[1], b[0] * a[2] - b[2] * a[0], a[0] * b[1] - a[1] * b[0]);
}

// Key order of the sample maps: by x, then y, then z, with the plain
// floating-point comparisons (a NaN component makes the comparison false).
inline bool operator<(const Vector3d& a, const Vector3d& b) {
    if (a[0] != b[0]) return a[0] < b[0];
    if (a[1] != b[1]) return a[1] < b[1];
    return a[2] < b[2];
}

inline std::ostream& operator<<(std::ostream& out, const Vector3d& v) {
    return out << v[0] << '\t' << v[1] << '\t' << v[2];
}

class Vector3i {
public:
    Vector3i() : m_v{0, 0, 0} {}
    Vector3i(int x, int y, int z) : m_v{x, y, z} {}
    int& operator[](int i) { return m_v[i]; }
    int operator[](int i) const { return m_v[i]; }
    int* data() { return m_v; }
    const int* data() const { return m_v; }

private:
    int m_v[3];
};

class Vector4d;

// Plane coefficients in single precision, as handed to drawing code.
class Vector4f {
public:
    Vector4f() : m_v{0.0f, 0.0f, 0.0f, 0.0f} {}
    Vector4f(float a, float b, float c, float d) : m_v{a, b, c, d} {}
    inline Vector4f(const Vector4d& v);

    float& operator[](int i) { return m_v[i]; }
    float operator[](int i) const { return m_v[i]; }
    float* data() { return m_v; }
    const float* data() const { return m_v; }

private:
    float m_v[4];
};

template <class T> class Maybe;

class Vector4d {
public:
    Vector4d() : m_v{0.0, 0.0, 0.0, 0.0} {}
    Vector4d(double x, double y, double z, double w) : m_v{x, y, z, w} {}
    Vector4d(const Vector3d& v) : m_v{v[0], v[1], v[2], 1.0} {}
    Vector4d(const Vector4f& v) : m_v{v[0], v[1], v[2], v[3]} {}

    // The index is a ptrdiff_t so that indexing never competes with the
    // conversion to a pointer below.
    double& operator[](std::ptrdiff_t i) { return m_v[i]; }
    double operator[](std::ptrdiff_t i) const { return m_v[i]; }
    double* data() { return m_v; }
    const double* data() const { return m_v; }
    // For glVertex4dv and the like.
    operator double*() { return m_v; }
    operator const double*() const { return m_v; }

    double& x() { return m_v[0]; }
    double& y() { return m_v[1]; }
    double& z() { return m_v[2]; }
    double& w() { return m_v[3]; }
    double x() const { return m_v[0]; }
    double y() const { return m_v[1]; }
    double z() const { return m_v[2]; }
    double w() const { return m_v[3]; }

    // All four components negated: for a plane, the same plane facing the other way.
    Vector4d operator-() const { return Vector4d(-m_v[0], -m_v[1], -m_v[2], -m_v[3]); }

    // Length of all four components, without dividing by w.
    double norm() const {
        return std::sqrt(m_v[0] * m_v[0] + m_v[1] * m_v[1] + m_v[2] * m_v[2] + m_v[3] * m_v[3]);
    }
    // Squared length of the point the vector stands for; w = 0 gives non-finite values.
    double squaredLength() const {
        return (m_v[0] * m_v[0] + m_v[1] * m_v[1] + m_v[2] * m_v[2]) / (m_v[3] * m_v[3]);
    }
    double length() const { return std::sqrt(squaredLength()); }
    Vector3d toVector3d() const { return Vector3d(m_v[0] / m_v[3], m_v[1] / m_v[3], m_v[2] / m_v[3]); }
    // Divides x, y, z by w and sets w to 1; a vector with w exactly 0 is left alone.
    Vector4d& dehomogenize() {
        if (m_v[3] != 0.0) {
            m_v[0] /= m_v[3]; m_v[1] /= m_v[3]; m_v[2] /= m_v[3];
            m_v[3] = 1.0;
        }
        return *this;
    }

private:
    double m_v[4];
};

inline Vector4f::Vector4f(const Vector4d& v)
    : m_v{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
          static_cast<float>(v[3])} {}

inline bool operator==(const Vector4d& a, const Vector4d& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}
inline bool operator!=(const Vector4d& a, const Vector4d& b) { return !(a == b); }

// All four components: for a plane and a point with w = 1, the signed plane value.
inline double dot(const Vector4d& a, const Vector4d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Point sum, point difference and scaling; see Maybe.h.
inline Maybe<Vector4d> operator+(const Vector4d& a, const Vector4d& b);
inline Maybe<Vector4d> operator-(const Vector4d& a, const Vector4d& b);
inline Maybe<Vector4d> operator*(const Vector4d& v, double s);

inline std::ostream& operator<<(std::ostream& out, const Vector4d& v) {
    return out << v[0] << '\t' << v[1] << '\t' << v[2] << '\t' << v[3];
}
