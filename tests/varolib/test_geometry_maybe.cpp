// Optional values, homogeneous points, planes, Plücker lines and segments.
#include "Common/Maybe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The vector part, as the four values it holds.
void expectVector(const Vector4d& actual, const Vector4d& expected, double tolerance = 0.0) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i << " of (" << actual << ")";
}

} // namespace

TEST(Plane, ThroughThreePoints) {
    struct Case {
        const char* name;
        Vector4d a, b, c;
        Vector4d plane;
    } cases[] = {
        {"xy plane", {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}},
        {"oblique", {1, 2, 3, 1}, {4, 5, 7, 1}, {0, 1, 9, 1}, {22, -22, 0, 22}},
        {"collinear", {0, 0, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 1}, {0, 0, 0, 0}},
        {"coincident", {1, 2, 3, 1}, {1, 2, 3, 1}, {0, 1, 9, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Maybe<Vector4d> plane(c.a, c.b, c.c);
        EXPECT_TRUE(plane.isValid());
        expectVector(plane, c.plane);
    }
    // Homogeneous points with any w lie on the plane through them.
    const Vector4d a(2, 4, 6, 2), b(-3, 1, 0.5, 0.5), c(7, 0, 1, 4);
    const Maybe<Vector4d> plane(a, b, c);
    for (const Vector4d* p : {&a, &b, &c})
        EXPECT_NEAR(dot(plane, *p), 0.0, 1e-12);
}

TEST(Plane, ThroughPointWithNormal) {
    struct Case {
        const char* name;
        Vector4d point, normal;
        Vector4d plane;
        bool valid;
    } cases[] = {
        {"axis normal", {1, 2, 3, 1}, {0, 0, 1, 1}, {0, 0, 1, -3}, true},
        {"flipped axis normal", {1, 2, 3, 1}, {0, 0, -1, 1}, {0, 0, -1, 3}, true},
        {"oblique normal", {1, 1, 1, 1}, {1, 2, 2, 1}, {1, 2, 2, -5}, true},
        {"zero normal", {1, 2, 3, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Maybe<Vector4d> plane(c.point, c.normal);
        EXPECT_EQ(plane.isValid(), c.valid);
        expectVector(plane, c.plane);
        if (c.valid) {
            EXPECT_EQ(dot(plane, c.point), 0.0);
        }
    }
}

TEST(Line, MeetsPlaneAsHomogeneousPoint) {
    const Maybe<Vector4d> plane(0, 0, 1, -3);
    struct Case {
        const char* name;
        Vector4d p, q;
        Vector4d dehomogenised; // when w != 0
        double w;               // 0 or "non-zero" (1)
    } cases[] = {
        {"across the plane", {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 3, 1}, 1},
        {"oblique", {1, 1, 0, 1}, {2, 3, 1, 1}, {4, 7, 3, 1}, 1},
        {"parallel", {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}, 0},
        {"in the plane", {0, 0, 3, 1}, {1, 0, 3, 1}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Maybe<Matrix4d> line(c.p, c.q);
        ASSERT_TRUE(line.isValid());
        const Maybe<Vector4d> hit = plane.intersect(line);
        EXPECT_TRUE(hit.isValid());
        if (c.w != 0) {
            ASSERT_NE(hit.w(), 0.0);
            expectVector(hit.dehomogenized(), c.dehomogenised, 1e-12);
        } else {
            EXPECT_EQ(hit.w(), 0.0);
        }
    }
    // A parallel line gives the point at infinity in its own direction; a line
    // in the plane gives the zero vector.
    const Maybe<Vector4d> far = plane.intersect(Maybe<Matrix4d>(Vector4d(0, 0, 0, 1), Vector4d(1, 0, 0, 1)));
    EXPECT_NE(far.x(), 0.0);
    expectVector(plane.intersect(Maybe<Matrix4d>(Vector4d(0, 0, 3, 1), Vector4d(1, 0, 3, 1))), Vector4d());
}

TEST(LineSegment, CrossesAndIntersectsPlane) {
    const Maybe<Vector4d> plane(0, 0, 1, 0); // plane values are the z coordinates
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double zs, ze;
        bool crosses;
        bool hitValid;
        bool properPoint; // else the hit is (0, 0, 0, 0)
    } cases[] = {
        {2, -1, true, true, true},
        {0, 5, true, true, true},
        {1, 2, false, false, false},
        {-1, -2, false, false, false},
        {0, 0, true, true, false}, // both ends in the plane: zero, but valid
        {nan, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ends at z = " << c.zs << ", " << c.ze);
        const LineSegment segment(Maybe<Vector4d>(1, 0, c.zs), Maybe<Vector4d>(2 + c.zs - c.ze, 0, c.ze));
        EXPECT_EQ(segment.crosses(plane), c.crosses);
        EXPECT_EQ(plane.isCrossedBy(segment), c.crosses);
        const Maybe<Vector4d> hit = segment.intersect(plane);
        EXPECT_EQ(hit.isValid(), c.hitValid);
        if (c.properPoint) {
            ASSERT_NE(hit.w(), 0.0);
            EXPECT_NEAR(hit.dehomogenized().z(), 0.0, 1e-12);
        } else {
            expectVector(hit, Vector4d());
        }
    }
    // The crossing of a proper segment lies between its ends.
    const LineSegment s(Maybe<Vector4d>(0, 0, 2), Maybe<Vector4d>(3, 0, -1));
    expectVector(s.intersect(plane).dehomogenized(), Vector4d(2, 0, 0, 1), 1e-12);
    // Invalid end points still give a valid line; their flags are kept.
    const LineSegment fromInvalid{Maybe<Vector4d>(), Maybe<Vector4d>()};
    EXPECT_TRUE(fromInvalid.isValid());
    EXPECT_FALSE(fromInvalid.start().isValid());
    EXPECT_FALSE(fromInvalid.end().isValid());
    EXPECT_FALSE(LineSegment().isValid());
}

TEST(Line, SideProductTellsWhetherLinesMeet) {
    const Vector4d o(1, 2, 3, 1);
    struct Case {
        const char* name;
        Vector4d a0, a1, b0, b1;
        bool meet;
    } cases[] = {
        {"common point", o, {2, 2, 3, 1}, o, {1, 5, 4, 1}, true},
        {"parallel", {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, true},
        {"skew", {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, false},
        {"skew other way", {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, -1, 1}, {0, 1, -1, 1}, false},
    };
    double skewSides[2] = {0, 0};
    int skew = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Maybe<Matrix4d> a(c.a0, c.a1), b(c.b0, c.b1);
        EXPECT_EQ(a.meets(b), c.meet);
        EXPECT_EQ(a.side(b), b.side(a));
        if (!c.meet)
            skewSides[skew++] = a.side(b);
    }
    // Passing on opposite sides gives opposite signs.
    EXPECT_LT(skewSides[0] * skewSides[1], 0.0);
    // The Plücker coordinates read the matrix at fixed places; others are 0.
    const Maybe<Matrix4d> l(Vector4d(1, 2, 3, 1), Vector4d(4, 6, 5, 1));
    const double expected[6] = {l[0][1], l[0][2], l[0][3], l[2][3], l[3][1], l[1][2]};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(l.plueckerCoordinate(i), expected[i]);
    EXPECT_EQ(l.plueckerCoordinate(6), 0.0);
    EXPECT_EQ(l.plueckerCoordinate(-1), 0.0);
}

TEST(Point, ArithmeticAndFlags) {
    // Default values are absent; values made from components are present.
    EXPECT_FALSE(Maybe<Vector4d>().isValid());
    EXPECT_FALSE(Maybe<Matrix4d>().isValid());
    EXPECT_TRUE(Maybe<Vector4d>(1, 2, 3).isValid());
    expectVector(Maybe<Vector4d>(1, 2, 3), Vector4d(1, 2, 3, 1));
    expectVector(Maybe<Vector4d>(Vector3d(4, 5, 6)), Vector4d(4, 5, 6, 1));

    // Sum, difference and scaling work on the points the vectors stand for.
    expectVector(Vector4d(2, 4, 6, 2) + Vector4d(1, 1, 1, 1), Vector4d(2, 3, 4, 1));
    expectVector(Vector4d(2, 4, 6, 2) - Vector4d(1, 1, 1, 1), Vector4d(0, 1, 2, 1));
    expectVector(Vector4d(1, 2, 3, 1) * 2.0, Vector4d(2, 4, 6, 1));
    expectVector(Vector4d(1, 2, 3, 0) * 2.0, Vector4d(1, 2, 3, 0));
    expectVector(Vector4d(1, 2, 3, 1) * 0.0, Vector4d(0, 0, 0, 1));
    // Arithmetic ignores the operands' flags and marks its result present.
    Maybe<Vector4d> absentOrigin(0, 0, 0, 5);
    absentOrigin.normalize(); // (0, 0, 0, 1), absent
    ASSERT_FALSE(absentOrigin.isValid());
    const Maybe<Vector4d> sum = absentOrigin + Maybe<Vector4d>(1, 1, 1);
    EXPECT_TRUE(sum.isValid());
    expectVector(sum, Vector4d(1, 1, 1, 1));

    // dehomogenized keeps the flag, also an absent one.
    const Maybe<Vector4d> invalidPoint;
    EXPECT_FALSE(invalidPoint.dehomogenized().isValid());
    expectVector(Maybe<Vector4d>(2, 4, 6, 2).dehomogenized(), Vector4d(1, 2, 3, 1));

    // normalize: the direction from the origin; a zero direction is absent.
    Maybe<Vector4d> n(3, 0, 4, 7);
    n.normalize();
    EXPECT_TRUE(n.isValid());
    expectVector(n, Vector4d(0.6, 0, 0.8, 1), 1e-15);
    Maybe<Vector4d> zero(0, 0, 0, 0);
    zero.normalize();
    EXPECT_FALSE(zero.isValid());
    expectVector(zero, Vector4d(0, 0, 0, 1));

    // Transforms: identity, translation, product with a point.
    Maybe<Matrix4d> t;
    t.setIdentity();
    EXPECT_TRUE(t.isValid());
    t.translate(Vector4d(1, 2, 3, 1));
    const Maybe<Vector4d> moved = t * Maybe<Vector4d>(1, 1, 1);
    EXPECT_TRUE(moved.isValid());
    expectVector(moved, Vector4d(2, 3, 4, 1));
    Maybe<Matrix4d> untouched;
    untouched.translate(Vector4d(1, 0, 0, 1));
    EXPECT_FALSE(untouched.isValid()); // translate keeps the flag
    expectVector(Maybe<Vector4d>(Vector4d(1, 1, 1, 1), t), Vector4d(2, 3, 4, 1));
    // Assigning a value makes it present.
    Maybe<Matrix4d> assigned;
    assigned = Matrix4d();
    EXPECT_TRUE(assigned.isValid());
}
