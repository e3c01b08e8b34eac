#pragma once
// 3x3 and 4x4 matrices of the imaging library, stored row by row and acting on
// column vectors (the translation of a 4x4 transform is column 3), and the
// slice view's transform with its column-major copy for OpenGL.
// Plain values; no index is checked.
#include "Vector.h"

#include <cassert>
#include <cmath>
#include <tnt/tnt_array2d.h>

namespace MatrixDetail {
// A rotation row by row from the cosines and sines of three angles, every
// product and sum in the precision of F. Order 0: Rx(alpha)·Ry(beta)·Rz(gamma);
// order 1: Rz(alpha)·Ry(beta)·Rx(gamma); order 2: order 1 with alpha and gamma
// exchanged, Rz(gamma)·Ry(beta)·Rx(alpha). Any other order writes nothing and
// gives false.
template <typename F>
inline bool rotationFromCosSin(F ca, F sa, F cb, F sb, F cg, F sg, int order, F* r) {
    if (order == 2) {
        F t = ca; ca = cg; cg = t;
        t = sa; sa = sg; sg = t;
        order = 1;
    }
    if (order == 0) {
        r[0] = cb * cg;                r[1] = -cb * sg;               r[2] = sb;
        r[3] = sa * sb * cg + ca * sg; r[4] = ca * cg - sa * sb * sg; r[5] = -sa * cb;
        r[6] = sa * sg - ca * sb * cg; r[7] = ca * sb * sg + sa * cg; r[8] = ca * cb;
        return true;
    }
    if (order == 1) {
        r[0] = cb * ca;  r[1] = ca * sb * sg - sa * cg; r[2] = ca * sb * cg + sa * sg;
        r[3] = sa * cb;  r[4] = sa * sb * sg + ca * cg; r[5] = sa * sb * cg - ca * sg;
        r[6] = -sb;      r[7] = cb * sg;                r[8] = cb * cg;
        return true;
    }
    return false;
}
} // namespace MatrixDetail

class Matrix3f {
public:
    Matrix3f() : m_m{} {}
    // Nine values, row by row.
    explicit Matrix3f(const float* rowMajor) {
        for (int i = 0; i < 9; ++i)
            m_m[i] = rowMajor[i];
    }

    float* operator[](int row) { return m_m + 3 * row; }
    const float* operator[](int row) const { return m_m + 3 * row; }
    float* data() { return m_m; }
    const float* data() const { return m_m; }

    Vector3f column(int i) const { return Vector3f(m_m[i], m_m[3 + i], m_m[6 + i]); }

    // The orders of the angle constructor of Matrix3d (0: Rx(alpha)·Ry(beta)·Rz(gamma),
    // 1: Rz(alpha)·Ry(beta)·Rx(gamma), 2: Rz(gamma)·Ry(beta)·Rx(alpha)), computed
    // entirely in single precision. Any other order leaves the matrix untouched.
    inline void setFromAngles(float alpha, float beta, float gamma, int order);

private:
    float m_m[9];
};

inline void Matrix3f::setFromAngles(float alpha, float beta, float gamma, int order) {
    MatrixDetail::rotationFromCosSin(std::cos(alpha), std::sin(alpha), std::cos(beta), std::sin(beta),
                                     std::cos(gamma), std::sin(gamma), order, m_m);
}

class Matrix3d {
public:
    Matrix3d() : m_m{} {}
    Matrix3d(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
             double m21, double m22)
        : m_m{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}

    // Rotation from three angles in radians. Order 0: Rx(alpha)·Ry(beta)·Rz(gamma);
    // order 1: Rz(alpha)·Ry(beta)·Rx(gamma); order 2: Rz(gamma)·Ry(beta)·Rx(alpha).
    // Sines and cosines are rounded to float and every element is formed in
    // single precision, then widened. Any other order gives the zero matrix.
    Matrix3d(double alpha, double beta, double gamma, int order) : m_m{} {
        float r[9];
        if (!MatrixDetail::rotationFromCosSin(
                static_cast<float>(std::cos(alpha)), static_cast<float>(std::sin(alpha)),
                static_cast<float>(std::cos(beta)), static_cast<float>(std::sin(beta)),
                static_cast<float>(std::cos(gamma)), static_cast<float>(std::sin(gamma)), order, r))
            return;
        for (int i = 0; i < 9; ++i)
            m_m[i] = r[i];
    }

    double* operator[](int row) { return m_m + 3 * row; }
    const double* operator[](int row) const { return m_m + 3 * row; }
    double* data() { return m_m; }
    const double* data() const { return m_m; }

    Matrix3d& operator+=(const Matrix3d& o) { for (int i = 0; i < 9; ++i) m_m[i] += o.m_m[i]; return *this; }
    Matrix3d& operator-=(const Matrix3d& o) { for (int i = 0; i < 9; ++i) m_m[i] -= o.m_m[i]; return *this; }
    Matrix3d& operator*=(double s) { for (double& v : m_m) v *= s; return *this; }
    Matrix3d& operator/=(double s) { for (double& v : m_m) v /= s; return *this; }

    double trace() const { return m_m[0] + m_m[4] + m_m[8]; }
    Matrix3d& transpose() {
        for (int r = 0; r < 3; ++r)
            for (int c = r + 1; c < 3; ++c) {
                double t = m_m[3 * r + c];
                m_m[3 * r + c] = m_m[3 * c + r];
                m_m[3 * c + r] = t;
            }
        return *this;
    }
    Matrix3d transposed() const { Matrix3d t(*this); return t.transpose(); }
    void fill(double value) { for (double& v : m_m) v = value; }
    void setZero() { fill(0.0); }
    void setIdentity() { fill(0.0); m_m[0] = m_m[4] = m_m[8] = 1.0; }

private:
    double m_m[9];
};

inline Matrix3d operator+(const Matrix3d& a, const Matrix3d& b) { Matrix3d r(a); return r += b; }
inline Matrix3d operator-(const Matrix3d& a, const Matrix3d& b) { Matrix3d r(a); return r -= b; }
inline Matrix3d operator*(double s, const Matrix3d& m) { Matrix3d r(m); return r *= s; }
inline Matrix3d operator*(const Matrix3d& m, double s) { Matrix3d r(m); return r *= s; }
inline Vector3d operator*(const Matrix3d& m, const Vector3d& v) {
    return Vector3d(m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
                    m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                    m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]);
}
// a·bᵀ
inline Matrix3d outer(const Vector3d& a, const Vector3d& b) {
    Matrix3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = a[r] * b[c];
    return m;
}

class Matrix4d {
public:
    Matrix4d() : m_m{} {}
    Matrix4d(double m00, double m01, double m02, double m03, double m10, double m11, double m12,
             double m13, double m20, double m21, double m22, double m23, double m30, double m31,
             double m32, double m33)
        : m_m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33} {}
    // Rotation block R, translation column t, last row (0, 0, 0, 1).
    Matrix4d(const Matrix3d& R, const Vector3d& t) : m_m{} {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                (*this)[r][c] = R[r][c];
            (*this)[r][3] = t[r];
        }
        m_m[15] = 1.0;
    }
    // The four vectors become the columns.
    Matrix4d(const Vector4d& c0, const Vector4d& c1, const Vector4d& c2, const Vector4d& c3) : m_m{} {
        const Vector4d* cols[4] = {&c0, &c1, &c2, &c3};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                (*this)[r][c] = (*cols[c])[r];
    }
    // Requires a 4x4 array. Should a caller ever pass another size, only the
    // overlapping elements are copied and the rest stays 0.
    explicit Matrix4d(const TNT::Array2D<double>& tntMatrix) : m_m{} {
        assert(tntMatrix.dim1() == 4 && tntMatrix.dim2() == 4 &&
               "You screwed up! File: __FILE__ line: __LINE__");
        const int rows = tntMatrix.dim1() < 4 ? tntMatrix.dim1() : 4;
        const int cols = tntMatrix.dim2() < 4 ? tntMatrix.dim2() : 4;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                (*this)[r][c] = tntMatrix[r][c];
    }
    TNT::Array2D<double> toArray2D() const {
        TNT::Array2D<double> a(4, 4, 0.0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                a[r][c] = (*this)[r][c];
        return a;
    }

    double* operator[](int row) { return m_m + 4 * row; }
    const double* operator[](int row) const { return m_m + 4 * row; }
    double* data() { return m_m; }
    const double* data() const { return m_m; }

    Vector4d column(int i) const { return Vector4d(m_m[i], m_m[4 + i], m_m[8 + i], m_m[12 + i]); }
    Vector3d translation() const { return Vector3d(m_m[3], m_m[7], m_m[11]); }
    // Upper-left block := R, row 3 := (0, 0, 0, 1); the translation column keeps its values.
    void setRotation(const Matrix3d& R) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                (*this)[r][c] = R[r][c];
        m_m[12] = m_m[13] = m_m[14] = 0.0;
        m_m[15] = 1.0;
    }
    // Column 3 := (t, 1); everything else keeps its value.
    void setTranslation(const Vector3d& t) {
        m_m[3] = t[0];
        m_m[7] = t[1];
        m_m[11] = t[2];
        m_m[15] = 1.0;
    }
    void fill(double value) { for (double& v : m_m) v = value; }
    void setIdentity() { fill(0.0); m_m[0] = m_m[5] = m_m[10] = m_m[15] = 1.0; }

    Matrix4d& operator+=(const Matrix4d& o) { for (int i = 0; i < 16; ++i) m_m[i] += o.m_m[i]; return *this; }
    Matrix4d& operator-=(const Matrix4d& o) { for (int i = 0; i < 16; ++i) m_m[i] -= o.m_m[i]; return *this; }
    Matrix4d& operator/=(double s) { for (double& v : m_m) v /= s; return *this; }
    // this := this·b
    Matrix4d& operator*=(const Matrix4d& b) {
        const Matrix4d a(*this);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                (*this)[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
        return *this;
    }
    // this := m·this
    Matrix4d& preMultiply(const Matrix4d& m) {
        const Matrix4d b(*this);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                (*this)[r][c] = m[r][0] * b[0][c] + m[r][1] * b[1][c] + m[r][2] * b[2][c] + m[r][3] * b[3][c];
        return *this;
    }

    Matrix4d& transpose() {
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c) {
                double t = m_m[4 * r + c];
                m_m[4 * r + c] = m_m[4 * c + r];
                m_m[4 * c + r] = t;
            }
        return *this;
    }
    Matrix4d transposed() const { Matrix4d t(*this); return t.transpose(); }

    // Inverts in place. A singular or nearly singular matrix is left exactly
    // as it was; there is no success flag.
    Matrix4d& invert();
    Matrix4d inverse() const { Matrix4d m(*this); return m.invert(); }

    // Determinant of the 3x3 matrix left when the row and the column are removed.
    double minorDeterminant(int row, int column) const {
        int rr[3], cc[3];
        for (int k = 0; k < 3; ++k) {
            rr[k] = k < row ? k : k + 1;
            cc[k] = k < column ? k : k + 1;
        }
        auto b = [&](int i, int j) { return (*this)[rr[i]][cc[j]]; };
        return b(0, 0) * (b(1, 1) * b(2, 2) - b(2, 1) * b(1, 2)) -
               b(1, 0) * (b(0, 1) * b(2, 2) - b(2, 1) * b(0, 2)) +
               b(2, 0) * (b(0, 1) * b(1, 2) - b(1, 1) * b(0, 2));
    }

private:
    bool invertAffine(Matrix4d& result) const;
    bool invertGaussJordan(Matrix4d& result) const;

    double m_m[16];
};

inline Matrix4d operator*(const Matrix4d& a, const Matrix4d& b) { Matrix4d r(a); return r *= b; }
inline Matrix4d operator+(const Matrix4d& a, const Matrix4d& b) { Matrix4d r(a); return r += b; }
inline Matrix4d operator-(const Matrix4d& a, const Matrix4d& b) { Matrix4d r(a); return r -= b; }
inline Matrix4d operator/(const Matrix4d& m, double s) { Matrix4d r(m); return r /= s; }
inline Vector4d operator*(const Matrix4d& m, const Vector4d& v) {
    Vector4d r;
    for (int i = 0; i < 4; ++i)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] + m[i][3] * v[3];
    return r;
}
// The row vector v times m, that is mᵀ·v.
inline Vector4d operator*(const Vector4d& v, const Matrix4d& m) {
    Vector4d r;
    for (int c = 0; c < 4; ++c)
        r[c] = m[0][c] * v[0] + m[1][c] * v[1] + m[2][c] * v[2] + m[3][c] * v[3];
    return r;
}
// a·bᵀ
inline Matrix4d outer(const Vector4d& a, const Vector4d& b) {
    Matrix4d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = a[r] * b[c];
    return m;
}

inline Matrix4d& Matrix4d::invert() {
    Matrix4d result;
    const bool affine = m_m[3] == 0.0 && m_m[7] == 0.0 && m_m[11] == 0.0 && m_m[15] == 1.0;
    if (affine) {
        bool identity = true;
        for (int r = 0; r < 4 && identity; ++r)
            for (int c = 0; c < 4; ++c)
                if ((*this)[r][c] != (r == c ? 1.0 : 0.0)) {
                    identity = false;
                    break;
                }
        if (identity)
            return *this;
        if (invertAffine(result))
            *this = result;
    } else if (invertGaussJordan(result)) {
        *this = result;
    }
    return *this;
}

// [A 0; p 1] (row 3 a translation of row vectors) has the inverse [A⁻¹ 0; −p·A⁻¹ 1].
inline bool Matrix4d::invertAffine(Matrix4d& result) const {
    const Matrix4d& m = *this;
    const double products[6] = {
        m[0][0] * m[1][1] * m[2][2],  m[0][1] * m[1][2] * m[2][0],  m[0][2] * m[1][0] * m[2][1],
        -m[0][2] * m[1][1] * m[2][0], -m[0][1] * m[1][0] * m[2][2], -m[0][0] * m[1][2] * m[2][1]};
    double pos = 0.0, neg = 0.0;
    for (double p : products) {
        if (p >= 0.0)
            pos += p;
        else
            neg += p;
    }
    const double det = pos + neg;
    // Also catches a NaN determinant: the ratio test is written to fail on NaN.
    if (det == 0.0 || !(std::fabs(det / (pos - neg)) >= 1e-15))
        return false;
    const double d = 1.0 / det;
    result = Matrix4d();
    result[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * d;
    result[1][0] = -(m[1][0] * m[2][2] - m[1][2] * m[2][0]) * d;
    result[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * d;
    result[0][1] = -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) * d;
    result[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * d;
    result[2][1] = -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) * d;
    result[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * d;
    result[1][2] = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) * d;
    result[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * d;
    for (int c = 0; c < 3; ++c)
        result[3][c] = -(m[3][0] * result[0][c] + m[3][1] * result[1][c] + m[3][2] * result[2][c]);
    result[3][3] = 1.0;
    return true;
}

// Gauss-Jordan elimination in place with scaled partial pivoting.
inline bool Matrix4d::invertGaussJordan(Matrix4d& result) const {
    Matrix4d a(*this);
    int p[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        double best = 0.0;
        p[k] = 0;
        for (int i = k; i < 4; ++i) {
            double s = 0.0;
            for (int j = k; j < 4; ++j)
                s += std::fabs(a[i][j]);
            if (s > 0.0) {
                const double r = std::fabs(a[i][k]) / s;
                if (r > best) {
                    best = r;
                    p[k] = i;
                }
            }
        }
        if (best == 0.0)
            return false;
        if (p[k] != k)
            for (int j = 0; j < 4; ++j) {
                double t = a[k][j];
                a[k][j] = a[p[k]][j];
                a[p[k]][j] = t;
            }
        const double q = 1.0 / a[k][k];
        for (int j = 0; j < 4; ++j) {
            if (j == k)
                continue;
            a[k][j] = -a[k][j] * q;
            for (int i = 0; i < 4; ++i)
                if (i != k)
                    a[i][j] = a[i][j] + a[i][k] * a[k][j];
        }
        for (int i = 0; i < 4; ++i)
            a[i][k] *= q;
        a[k][k] = q;
    }
    for (int k = 2; k >= 0; --k)
        if (p[k] != k)
            for (int i = 0; i < 4; ++i) {
                double t = a[i][k];
                a[i][k] = a[i][p[k]];
                a[i][p[k]] = t;
            }
    result = a;
    return true;
}

// The slice view's transform: a Matrix4d (row-major, every Matrix4d operation
// applies to it) followed by a column-major copy for glLoadMatrixd. The copy
// is rewritten from the row-major part by glData, so it always matches.
class TransformMatrix : public Matrix4d {
public:
    TransformMatrix() : Matrix4d(), m_gl{} {}
    TransformMatrix(const Matrix4d& m) : Matrix4d(m), m_gl{} { refreshGl(); }
    TransformMatrix(const TransformMatrix& other) = default;
    TransformMatrix& operator=(const TransformMatrix& other) = default;
    TransformMatrix& operator=(const Matrix4d& m) {
        Matrix4d::operator=(m);
        refreshGl();
        return *this;
    }

    const double* data() const { return Matrix4d::data(); }
    double* data() { return Matrix4d::data(); }
    // The transpose of the row-major part (copy[4c + r] = m[r][c]), ready for glLoadMatrixd.
    const double* glData() const {
        refreshGl();
        return m_gl;
    }

private:
    void refreshGl() const {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m_gl[4 * c + r] = (*this)[r][c];
    }

    mutable double m_gl[16];
};

// ---- single-precision 4x4 matrix
// Sixteen floats row by row (element (r, c) at 4r + c), acting on column
// vectors; note that the homogeneous matrices exchanged by the Tools
// transforms are column-major instead.
class Matrix4f {
public:
    Matrix4f() : m_m{} {}
    // Rotation block R, translation column t, last row (0, 0, 0, 1).
    Matrix4f(const Matrix3f& R, const Vector3f& t) : m_m{} {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                (*this)[r][c] = R[r][c];
            (*this)[r][3] = t[r];
        }
        m_m[15] = 1.0f;
    }
    // Rotation of Matrix3f::setFromAngles in the upper-left block, 1 in the
    // corner. An unknown order leaves the block zero.
    Matrix4f(float alpha, float beta, float gamma, int order) : m_m{} {
        Matrix3f R;
        R.setFromAngles(alpha, beta, gamma, order);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                (*this)[r][c] = R[r][c];
        m_m[15] = 1.0f;
    }

    float* operator[](int row) { return m_m + 4 * row; }
    const float* operator[](int row) const { return m_m + 4 * row; }
    float* data() { return m_m; }
    const float* data() const { return m_m; }

    void fill(float value) { for (float& v : m_m) v = value; }
    void setIdentity() { fill(0.0f); m_m[0] = m_m[5] = m_m[10] = m_m[15] = 1.0f; }
    Matrix4f& transpose() {
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c) {
                const float t = m_m[4 * r + c];
                m_m[4 * r + c] = m_m[4 * c + r];
                m_m[4 * c + r] = t;
            }
        return *this;
    }
    // this := this·b
    Matrix4f& operator*=(const Matrix4f& b) {
        const Matrix4f a(*this);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                (*this)[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
        return *this;
    }

private:
    float m_m[16];
};

inline Matrix4f operator*(const Matrix4f& a, const Matrix4f& b) { Matrix4f r(a); return r *= b; }
// ---- end of single-precision 4x4 matrix
