// Vectors, matrices and the slice view's transform.
#include "Common/Matrix.h"
#include "Common/Maybe.h"
#include "Common/Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the 4x4 and 3x3 matrix classes, the column-major copy kept by TransformMatrix and the
// small vector types against results worked out by hand or by separate double-precision helpers.
// The helpers build inputs and expected matrices, and the tests then compare either bit for bit or
// by the largest element difference, depending on whether rounding is allowed. Elements are
// addressed as m[row][column], and data() is read in the same row-major order. Inversion is tried
// both with a last column of (0, 0, 0, 1) and with a general one, since the two take different
// paths.
Matrix4d identity4() {
    Matrix4d m;
    m.setIdentity();
    return m;
}

// Stricter than ==: 0 and −0 count as different, and identical NaN patterns count as equal. That
// makes it fit for proving that a matrix was not touched, or that two calls ran the same
// arithmetic.
bool sameBits(const Matrix4d& a, const Matrix4d& b) {
    return std::memcmp(a.data(), b.data(), 16 * sizeof(double)) == 0;
}

// Returns the largest absolute difference over the 16 elements, so one tolerance applies to each
// element rather than to a sum. Zeros of different sign differ by 0 here, unlike in sameBits.
double maxDiff(const Matrix4d& a, const Matrix4d& b) {
    double d = 0.0;
    for (int i = 0; i < 16; ++i)
        d = std::max(d, std::fabs(a.data()[i] - b.data()[i]));
    return d;
}

// Elementary right-handed rotations in double precision.
Matrix3d rx(double t) { return Matrix3d(1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t)); }
Matrix3d ry(double t) { return Matrix3d(std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t)); }
Matrix3d rz(double t) { return Matrix3d(std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1); }

// The products are added onto r without clearing it first, so the result depends on a default
// Matrix3d being all zeros. The product is spelled out here so that expected rotations do not come
// from the library's own multiplication.
Matrix3d mul3(const Matrix3d& a, const Matrix3d& b) {
    Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Starts from the identity because setRotation replaces only the upper left 3x3 block; the last
// row and column must already be (0, 0, 0, 1).
Matrix4d withRotation(const Matrix3d& r) {
    Matrix4d m = identity4();
    m.setRotation(r);
    return m;
}

} // namespace

TEST(MatrixInvert, KnownInversesOnBothPaths) {
    // A rotation computed in double precision is orthogonal to rounding, so
    // its inverse is its transpose.
    const Matrix3d r = mul3(mul3(rx(0.3), ry(-0.7)), rz(1.1));
    // The translation sits in row 3, so the last column is still (0, 0, 0, 1). With an identity
    // block the inverse merely negates that row: (2, −3, 0.5) becomes (−2, 3, −0.5). These values
    // are exact in binary, hence the tolerance of 0 below.
    Matrix4d translatedRows = identity4();
    translatedRows[3][0] = 2.0;
    translatedRows[3][1] = -3.0;
    translatedRows[3][2] = 0.5;
    Matrix4d translatedRowsInverse = identity4();
    translatedRowsInverse[3][0] = -2.0;
    translatedRowsInverse[3][1] = 3.0;
    translatedRowsInverse[3][2] = -0.5;
    // The convention of setTranslation: translation in column 3 (general path).
    Matrix4d scaledShifted = identity4();
    scaledShifted[0][0] = 2.0;
    scaledShifted[1][1] = 4.0;
    scaledShifted[2][2] = 0.5;
    scaledShifted.setTranslation(Vector3d(6.0, -8.0, 1.0));
    // Solving each row for its input gives the inverse: x' = 2x + 6 becomes x = 0.5x' − 3, y' = 4y
    // − 8 becomes y = 0.25y' + 2, and z' = 0.5z + 1 becomes z = 2z' − 2.
    const Matrix4d scaledShiftedInverse(0.5, 0, 0, -3.0, 0, 0.25, 0, 2.0, 0, 0, 2.0, -2.0, 0, 0, 0, 1);

    struct Case {
        const char* name;
        Matrix4d m;
        Matrix4d expected;
        double tolerance;
    } cases[] = {
        {"identity", identity4(), identity4(), 0.0},
        {"rotation", withRotation(r), withRotation(r.transposed()), 1e-15},
        {"affine row translation", translatedRows, translatedRowsInverse, 0.0},
        {"column translation and scaling", scaledShifted, scaledShiftedInverse, 1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4d m = c.m;
        // invert() works in place and returns the object itself so that calls can be chained. c.m
        // stays as it was and serves as the input for inverse() further down.
        Matrix4d& returned = m.invert();
        EXPECT_EQ(&returned, &m);
        EXPECT_LE(maxDiff(m, c.expected), c.tolerance);
        // The last column stays (0, 0, 0, 1) wherever it was.
        if (c.m[0][3] == 0.0 && c.m[1][3] == 0.0 && c.m[2][3] == 0.0) {
            EXPECT_EQ(m[0][3], 0.0);
            EXPECT_EQ(m[1][3], 0.0);
            EXPECT_EQ(m[2][3], 0.0);
            EXPECT_EQ(m[3][3], 1.0);
        }
        EXPECT_TRUE(sameBits(c.m.inverse(), m)) << "inverse() must equal a copy inverted in place";
    }
}

TEST(MatrixInvert, ProductWithInverseIsIdentityOnRandomMatrices) {
    // The fixed seed repeats the same matrices on each run with the same standard library, so a
    // failing trial number from the trace can be looked at again.
    std::mt19937 rng(20240613);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        // Diagonally dominant, hence well conditioned. Odd trials are affine
        // (last column (0, 0, 0, 1)), even ones general.
        const bool affine = trial % 2 == 1;
        // A diagonal element is ±4 plus a value in [−1, 1), so its magnitude is at least 3, while
        // the other three in its row add up to at most 3 in magnitude.
        Matrix4d m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = u(rng) + (r == c ? 4.0 * (u(rng) < 0 ? -1.0 : 1.0) : 0.0);
        if (affine) {
            m[0][3] = m[1][3] = m[2][3] = 0.0;
            m[3][3] = 1.0;
        } else {
            // Shuffled rows: elimination has to pivot.
            int order[4] = {0, 1, 2, 3};
            std::shuffle(order, order + 4, rng);
            // The rows are read from a copy because m is overwritten during the permutation;
            // working on m alone would duplicate some rows and lose others.
            const Matrix4d unshuffled = m;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    m[r][c] = unshuffled[order[r]][c];
        }
        const Matrix4d inv = m.inverse();
        SCOPED_TRACE(trial);
        // Both products are tested, since a matrix that passes as a right inverse within rounding
        // may still be worse as a left inverse.
        EXPECT_LE(maxDiff(m * inv, identity4()), 1e-12);
        EXPECT_LE(maxDiff(inv * m, identity4()), 1e-12);
    }
}

// A matrix that invert() regards as singular must come back bit for bit as it was, with no partly
// eliminated rows left behind. The decision is relative: the determinant is weighed against the
// sum of the magnitudes of its products, not against 0 alone.
TEST(MatrixInvert, SingularMatricesAreLeftUnchanged) {
    Matrix4d equalRows = identity4();
    equalRows[1][0] = 1.0;
    equalRows[1][1] = 0.0; // rows 0 and 1 of the block are both (1, 0, 0)
    // The row translation gives the matrix something that would visibly change if the translation
    // were rewritten before the block was found to be singular.
    equalRows[3][0] = 5.0;
    Matrix4d zeroColumn(1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 1, 0, 1, 1); // general path
    // The six product magnitudes are 45, 84, 96, 105, 72 and 48, together 450. With eps = 1e-13
    // the ratio is 3e-13 / 450, about 6.7e-16 and below the limit of 1e-15; with 1e-11 it is about
    // 6.7e-14 and above it.
    const auto nearlySingular = [](double eps) {
        // det = −3·eps against the product magnitudes of about 450.
        Matrix4d m(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9 + eps, 0, 0.5, 0.25, 1, 1);
        return m;
    };
    struct Case {
        const char* name;
        Matrix4d m;
        bool singular;
    } cases[] = {
        {"zero matrix", Matrix4d(), true},
        {"equal rows in the block", equalRows, true},
        {"zero column, general path", zeroColumn, true},
        {"determinant ratio below 1e-15", nearlySingular(1e-13), true},
        {"determinant ratio above 1e-15", nearlySingular(1e-11), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4d m = c.m;
        m.invert();
        // Works in both directions: singular cases must stay identical, and the invertible one
        // must actually change.
        EXPECT_EQ(sameBits(m, c.m), c.singular);
        if (!c.singular) {
            for (int i = 0; i < 16; ++i)
                EXPECT_TRUE(std::isfinite(m.data()[i]));
        }
    }
    // The ratio case really has a determinant that is not 0.
    const Matrix4d m = nearlySingular(1e-13);
    // Expands the determinant of the 3x3 block directly. A result other than 0 shows that the case
    // is refused because of the ratio and not because the determinant vanished in rounding.
    const double det = m[0][0] * m[1][1] * m[2][2] + m[0][1] * m[1][2] * m[2][0] + m[0][2] * m[1][0] * m[2][1] -
                       m[0][2] * m[1][1] * m[2][0] - m[0][1] * m[1][0] * m[2][2] - m[0][0] * m[1][2] * m[2][1];
    EXPECT_NE(det, 0.0);
}

TEST(Matrix3dAngles, EachOrderMatchesProductOfElementaryRotations) {
    const double angles[][3] = {{0.0, 0.0, 0.0}, {0.3, -0.7, 1.1}, {2.5, 1.2, -3.0}, {-1.5, 0.01, 0.75}};
    for (const auto& a : angles) {
        const double al = a[0], be = a[1], ga = a[2];
        // Orders 0 and 1 hand the three angles to the factors from left to right, as Rx·Ry·Rz and
        // Rz·Ry·Rx. Order 2 also multiplies as Rz·Ry·Rx but keeps the first angle on x and the
        // third on z.
        const struct {
            int order;
            Matrix3d expected;
        } orders[] = {
            {0, mul3(mul3(rx(al), ry(be)), rz(ga))},
            {1, mul3(mul3(rz(al), ry(be)), rx(ga))},
            {2, mul3(mul3(rz(ga), ry(be)), rx(al))},
        };
        for (const auto& o : orders) {
            SCOPED_TRACE(testing::Message() << "order " << o.order << " angles " << al << " " << be << " " << ga);
            const Matrix3d m(al, be, ga, o.order);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(m[r][c], o.expected[r][c], 1e-6);
                    // Formed in single precision, then widened.
                    EXPECT_EQ(static_cast<double>(static_cast<float>(m[r][c])), m[r][c]);
                }
        }
        // Order 2 with (al, be, ga) is therefore order 1 with the outer angles exchanged. Both
        // must give the same bytes, not just close values.
        const Matrix3d two(al, be, ga, 2), oneSwapped(ga, be, al, 1);
        EXPECT_EQ(std::memcmp(two.data(), oneSwapped.data(), sizeof(double) * 9), 0);
    }
    const Matrix3d none(0.0, 0.0, 0.0, 0);
    Matrix3d id;
    id.setIdentity();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(none.data()[i], id.data()[i]) << i; // −0 counts as 0
}

TEST(TransformMatrix, ColumnMajorCopyFollowsEveryChange) {
    TransformMatrix t;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t.glData()[i], 0.0);

    // Element (r, c) lies at 4r + c in data() and at 4c + r in glData(); comparing all 16 catches
    // both a stale copy and a missing transposition.
    const auto expectInStep = [](const TransformMatrix& m, const char* step) {
        SCOPED_TRACE(step);
        const double* gl = m.glData();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(gl[4 * c + r], m.data()[4 * r + c]) << r << "," << c;
    };
    Matrix4d other(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The steps run in this order on one matrix, each starting from the result of the one before.
    // Besides named methods they include a write through m[3][1], which changes the matrix without
    // a setter call, and assignment from a plain Matrix4d.
    const std::vector<std::pair<const char*, std::function<void(TransformMatrix&)>>> steps = {
        {"setIdentity", [](TransformMatrix& m) { m.setIdentity(); }},
        {"preMultiply rotation", [](TransformMatrix& m) { m.preMultiply(withRotation(Matrix3d(0.2, 0.4, 0.6, 0))); }},
        {"setTranslation", [](TransformMatrix& m) { m.setTranslation(Vector3d(10, -20, 30)); }},
        {"element write", [](TransformMatrix& m) { m[3][1] = 0.125; }},
        {"+= and /=", [&](TransformMatrix& m) { m += other / 8.0; }},
        {"invert", [](TransformMatrix& m) { m.invert(); }},
        {"transpose", [](TransformMatrix& m) { m.transpose(); }},
        {"*=", [&](TransformMatrix& m) { m *= other; }},
        {"assign Matrix4d", [&](TransformMatrix& m) { m = other; }},
        {"assign TransformMatrix", [](TransformMatrix& m) {
             TransformMatrix source;
             source.setIdentity();
             source[0][3] = 7.0;
             m = source;
         }},
    };
    for (const auto& s : steps) {
        s.second(t);
        expectInStep(t, s.first);
    }
    // Depends on the last step having put 7 at row 0, column 3, which is 4·3 + 0 = 12 in
    // column-major order.
    EXPECT_EQ(t.glData()[12], 7.0); // the translation lands where glLoadMatrixd wants it
    const TransformMatrix copy(t);
    expectInStep(copy, "copy");
}

TEST(Matrix4d, BlockConstructionMinorsAndConversions) {
    const Matrix3d r(1, 2, 3, 4, 5, 6, 7, 8, 10);
    const Matrix4d m(r, Vector3d(-1, -2, -3));
    const Matrix4d expected(1, 2, 3, -1, 4, 5, 6, -2, 7, 8, 10, -3, 0, 0, 0, 1);
    EXPECT_TRUE(sameBits(m, expected));
    EXPECT_EQ(m.translation()[2], -3.0);
    EXPECT_EQ(m.column(3), Vector4d(-1, -2, -3, 1));
    // Removing row 3 and column 3 leaves r, whose determinant is −3.
    EXPECT_DOUBLE_EQ(m.minorDeterminant(3, 3), -3.0);
    // Rows 0, 1, 3 and columns 0, 2, 3: (1, 3, −1), (4, 6, −2), (0, 0, 1).
    EXPECT_DOUBLE_EQ(m.minorDeterminant(2, 1), -6.0);
    // setRotation keeps the translation column; setTranslation keeps the rest.
    Matrix4d k = m;
    k.setRotation(Matrix3d());
    // The zero block overwrote only the rotation part; the translation (−1, −2, −3) and the corner
    // element survive.
    EXPECT_EQ(k.translation()[0], -1.0);
    EXPECT_EQ(k[3][3], 1.0);
    // Vector products on both sides.
    const Vector4d v(1, 0, 0, 1);
    // m * v treats v as a column: the first row gives 1·1 − 1·1 = 0. v * m treats it as a row and
    // adds rows 0 and 3 of m, giving (1, 2, 3, −1 + 1).
    EXPECT_EQ(m * v, Vector4d(0, 2, 4, 1));
    EXPECT_EQ(v * m, Vector4d(1, 2, 3, 0));
    // TNT arrays round trip.
    const TNT::Array2D<double> a = m.toArray2D();
    // The extents are asserted, so the test stops before a[1][3] is read from an array of another
    // shape.
    ASSERT_EQ(a.dim1(), 4);
    ASSERT_EQ(a.dim2(), 4);
    EXPECT_EQ(a[1][3], -2.0);
    EXPECT_TRUE(sameBits(Matrix4d(a), m));
}

TEST(Vectors, EqualityOrderStreamingAndDehomogenising) {
    // equals: a difference equal to the tolerance still counts as equal.
    struct EqualsCase {
        Vector3f a, b;
        float tolerance;
        bool equal;
    } eq[] = {
        {Vector3f(1, 2, 3), Vector3f(1, 2, 3), 0.0f, true},
        {Vector3f(1, 2, 3), Vector3f(1, 2, std::nextafter(3.0f, 4.0f)), 0.0f, false},
        {Vector3f(1, 2, 3), Vector3f(1.5f, 2, 3), 0.5f, true},
        {Vector3f(1, 2, 3), Vector3f(1, 2.75f, 3), 0.5f, false},
        {Vector3f(std::nanf(""), 2, 3), Vector3f(1, 2, 3), 0.0f, true},
    };
    // The NaN case counts as equal even at tolerance 0, because a NaN difference is never greater
    // than the tolerance.
    for (const EqualsCase& c : eq)
        EXPECT_EQ(c.a.equals(c.b, c.tolerance), c.equal) << c.a[0] << " " << c.b[1] << " tol " << c.tolerance;

    // The order is lexicographic: the first component that differs decides, and equal vectors are
    // not less than each other, as sorted containers require.
    EXPECT_TRUE(Vector3d(1, 5, 9) < Vector3d(2, 0, 0));
    EXPECT_TRUE(Vector3d(1, 1, 9) < Vector3d(1, 2, 0));
    EXPECT_TRUE(Vector3d(1, 2, 3) < Vector3d(1, 2, 4));
    EXPECT_FALSE(Vector3d(1, 2, 3) < Vector3d(1, 2, 3));

    std::ostringstream s3, s4;
    s3 << Vector3d(1, 2, 3);
    s4 << Maybe<Vector4d>(1.5, -2, 3, 1);
    EXPECT_EQ(s3.str(), "1\t2\t3");
    EXPECT_EQ(s4.str(), "1.5\t-2\t3\t1");

    // Dividing by w turns (2, 4, 6, 2) into (1, 2, 3, 1). With w = 0 there is nothing to divide
    // by, and the vector is returned as it is.
    Vector4d p(2, 4, 6, 2), q(2, 4, 6, 0);
    EXPECT_EQ(p.dehomogenize(), Vector4d(1, 2, 3, 1));
    EXPECT_EQ(q.dehomogenize(), Vector4d(2, 4, 6, 0));
    // length() measures the point after division by w, 5 / 2 = 2.5, whereas norm() takes all four
    // components, √(9 + 0 + 16 + 4).
    EXPECT_DOUBLE_EQ(Vector4d(3, 0, 4, 2).length(), 2.5);
    EXPECT_DOUBLE_EQ(Vector4d(3, 0, 4, 2).norm(), std::sqrt(29.0));

    const Vector3f a(1, 0, 0), b(0, 1, 0);
    const Vector3f c = cross(a, b);
    EXPECT_TRUE(c.equals(Vector3f(0, 0, 1), 0.0f));
    EXPECT_FLOAT_EQ((Vector3f(3, 4, 0) * 2.0f).normalize()[1], 0.8f);
}
