// Triangle faces: ownership of vertices, normals, plane cuts, line hits,
// closest points, and the face containers.
#include "Common/TriFace.h"

#include <gtest/gtest.h>

#include <set>

using VARO::BRep::Fragment;
using VARO::BRep::Surface;
using VARO::BRep::TriFace;

namespace {

// The face most cases use: (0, 0, 0), (1, 0, 0), (0, 1, 0).
TriFace unitFace() { return TriFace(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(1, 0, 0), Maybe<Vector4d>(0, 1, 0)); }

void expectPoint(const Vector4d& homogeneous, const Vector3d& expected, double tolerance = 1e-12) {
    ASSERT_NE(homogeneous.w(), 0.0) << "(" << homogeneous << ")";
    const Vector3d p = homogeneous.toVector3d();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p[i], expected[i], tolerance) << "component " << i << " of (" << p << ")";
}

void expectSameVertices(const TriFace& a, const TriFace& b) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*a.vertex(i), *b.vertex(i)) << "vertex " << i;
        EXPECT_EQ(a.vertex(i)->isValid(), b.vertex(i)->isValid()) << "vertex " << i;
    }
}

std::set<const void*> vertexAddresses(const TriFace& f) {
    return {f.vertex(0), f.vertex(1), f.vertex(2)};
}

} // namespace

TEST(TriFaceOwnership, ConstructorsCopiesAndAssignmentOwnTheirVertices) {
    const Maybe<Vector4d> a(0, 0, 0), b(1, 0, 0), c(0, 1, 0, 2);
    TriFace face(a, b, c);
    EXPECT_TRUE(face.isValid());
    EXPECT_FALSE(face.isBorrowing());
    EXPECT_EQ(vertexAddresses(face).size(), 3u);
    EXPECT_EQ(vertexAddresses(face).count(&a), 0u);
    EXPECT_EQ(*face.vertex(2), c);

    const TriFace def;
    EXPECT_FALSE(def.isValid());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(def.vertex(i)->isValid());
        EXPECT_EQ(*def.vertex(i), Vector4d());
    }

    {
        TriFace copy(face);
        EXPECT_TRUE(copy.isValid());
        expectSameVertices(copy, face);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(copy.vertex(i), face.vertex(i));
        copy.vertex(0)->x() = 42.0;
        EXPECT_EQ(face.vertex(0)->x(), 0.0);

        TriFace assigned;
        assigned = face;
        EXPECT_TRUE(assigned.isValid());
        expectSameVertices(assigned, face);
        EXPECT_NE(assigned.vertex(1), face.vertex(1));
        assigned = assigned; // self-assignment keeps everything
        expectSameVertices(assigned, face);
        TriFace invalidCopy(def);
        EXPECT_FALSE(invalidCopy.isValid());
    } // each copy frees its own vertices; the original keeps its own
    EXPECT_EQ(*face.vertex(1), b);
}

TEST(TriFaceOwnership, BorrowingFacesNeverFreeTheirSourcesVertices) {
    // Vertices on the stack: freeing one of them would be an invalid free.
    Maybe<Vector4d> p(0, 0, 0), q(1, 0, 0), r(0, 1, 0);
    {
        const TriFace borrowed = TriFace::borrowing(&p, &q, &r);
        EXPECT_TRUE(borrowed.isBorrowing());
        EXPECT_TRUE(borrowed.isValid());
        const TriFace copy(borrowed);
        EXPECT_TRUE(copy.isBorrowing());
        EXPECT_EQ(copy.vertex(0), &p);
        EXPECT_EQ(copy.vertex(2), &r);

        // Assigning an owning face over a borrowing one makes it own new
        // vertices without touching the borrowed ones, and back again.
        TriFace target = TriFace::borrowing(&p, &q, &r);
        target = unitFace();
        EXPECT_FALSE(target.isBorrowing());
        EXPECT_EQ(vertexAddresses(target).count(&p), 0u);
        target = borrowed;
        EXPECT_TRUE(target.isBorrowing());
        EXPECT_EQ(target.vertex(1), &q);

        // Borrowed faces stored in a fragment, copied with it.
        Fragment<TriFace> fragment;
        for (int i = 0; i < 100; ++i)
            fragment.append(borrowed);
        const Fragment<TriFace> fragmentCopy(fragment);
        EXPECT_EQ(fragmentCopy[99].vertex(0), &p);
    }
    // Sharing is real: a change through the source shows in a borrower.
    const TriFace borrower = TriFace::borrowing(&p, &q, &r);
    p.x() = 5.0;
    EXPECT_EQ(borrower.vertex(0)->x(), 5.0);

    // Borrowing the vertices of an owning face: the owner frees them once.
    const TriFace owner = unitFace();
    {
        const TriFace onOwner =
            TriFace::borrowing(const_cast<Maybe<Vector4d>*>(owner.vertex(0)),
                               const_cast<Maybe<Vector4d>*>(owner.vertex(1)),
                               const_cast<Maybe<Vector4d>*>(owner.vertex(2)));
        TriFace copies[3] = {onOwner, onOwner, onOwner};
        EXPECT_EQ(copies[2].vertex(1), owner.vertex(1));
    }
    EXPECT_EQ(*owner.vertex(1), Vector4d(1, 0, 0, 1));
}

TEST(TriFaceGeometry, NormalPlaneAndEdges) {
    struct Case {
        const char* name;
        TriFace face;
        Vector4d normal;
    } cases[] = {
        {"unit face", unitFace(), {0, 0, 1, 1}},
        {"reversed", TriFace(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(0, 1, 0), Maybe<Vector4d>(1, 0, 0)), {0, 0, -1, 1}},
        {"homogeneous vertices", TriFace(Maybe<Vector4d>(0, 0, 0, 3), Maybe<Vector4d>(4, 0, 0, 2), Maybe<Vector4d>(0, 6, 0, 3)), {0, 0, 4, 1}},
        {"degenerate", TriFace(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(1, 1, 1), Maybe<Vector4d>(2, 2, 2)), {0, 0, 0, 1}},
        {"default (invalid)", TriFace(), {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Maybe<Vector4d> n = c.face.normal();
        EXPECT_TRUE(n.isValid());
        EXPECT_EQ(n, c.normal);
    }
    const TriFace face = unitFace();
    EXPECT_EQ(face.plane(), Vector4d(0, 0, 1, 0));
    EXPECT_TRUE(face.plane().isValid());
    EXPECT_EQ(face.edgeVector(1), Vector4d(-1, 1, 0, 1));
    EXPECT_EQ(face.edgeVector(5), face.edgeVector(2));
    EXPECT_EQ(face.edgeSegment(2).start(), Vector4d(0, 1, 0, 1));
    EXPECT_EQ(face.edgeSegment(2).end(), Vector4d(0, 0, 0, 1));
    EXPECT_EQ(face.edgeSegment(-1).start(), face.edgeSegment(2).start());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(face.edge(i).isValid()) << i;
    EXPECT_FALSE(face.edge(3).isValid());
    EXPECT_FALSE(face.edge(-1).isValid());
}

TEST(TriFaceGeometry, PlaneCutGivesSegmentOrNothing) {
    const TriFace standing(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(1, 0, 0), Maybe<Vector4d>(0, 0, 1));
    // Edge 0 is not crossed; edges 1 and 2 are, in that order, with the
    // homogeneous end points as they come.
    const LineSegment cut = standing.intersect(Maybe<Vector4d>(0, 0, 1, -0.5));
    ASSERT_TRUE(cut.isValid());
    EXPECT_EQ(cut.start(), Vector4d(0.5, 0, 0.5, 1));
    EXPECT_EQ(cut.end(), Vector4d(0, 0, -0.5, -1));
    expectPoint(cut.end(), Vector3d(0, 0, 0.5));

    struct Case {
        const char* name;
        Vector4d plane;
        bool valid;
        Vector3d start, end; // dehomogenised
    } cases[] = {
        {"across edges 0 and 1", {1, 0, 0, -0.5}, true, {0.5, 0, 0}, {0.5, 0.5, 0}},
        {"across edges 1 and 2", {0, 1, 0, -0.5}, true, {0.5, 0.5, 0}, {0, 0.5, 0}},
        {"across edges 0 and 2", {1, 1, 0, -0.5}, true, {0.5, 0, 0}, {0, 0.5, 0}},
        {"through one corner only", {1, 1, 0, 0}, true, {0, 0, 0}, {0, 0, 0}},
        {"all corners on one side", {0, 0, 1, -1}, false, {}, {}},
        {"all corners on the other side", {1, 1, 0, 3}, false, {}, {}},
    };
    const TriFace face = unitFace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineSegment s = face.intersect(Maybe<Vector4d>(c.plane));
        ASSERT_EQ(s.isValid(), c.valid);
        if (c.valid) {
            expectPoint(s.start(), c.start);
            expectPoint(s.end(), c.end);
        }
    }
}

TEST(TriFaceGeometry, LineHitsFaceOrEdgeLines) {
    const TriFace face = unitFace();
    const auto zLine = [](double x, double y) {
        return Maybe<Matrix4d>(Vector4d(x, y, 0, 1), Vector4d(x, y, 1, 1));
    };
    struct Case {
        const char* name;
        Maybe<Matrix4d> line;
        bool hit;
        Vector3d at;
    } cases[] = {
        {"through the inside", zLine(0.2, 0.2), true, {0.2, 0.2, 0}},
        {"beside the face", zLine(2, 2), false, {}},
        {"crossing the line of edge 0 outside", zLine(3, 0), true, {3, 0, 0}},
        {"through a corner", zLine(1, 0), true, {1, 0, 0}},
        {"oblique through the inside",
         Maybe<Matrix4d>(Vector4d(0, 0, 1, 1), Vector4d(0.5, 0.25, -1, 1)), true, {0.25, 0.125, 0}},
        {"beside, near an edge", zLine(0.6, 0.6), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(face.isHitBy(c.line), c.hit);
        const Maybe<Vector4d> p = face.intersect(c.line);
        EXPECT_EQ(p.isValid(), c.hit);
        if (c.hit)
            expectPoint(p, c.at);
        else
            EXPECT_EQ(p, Vector4d());
    }
    // A line in the face's plane has all side products 0: a hit.
    EXPECT_TRUE(face.isHitBy(Maybe<Matrix4d>(Vector4d(5, 5, 0, 1), Vector4d(6, 7, 0, 1))));
    // Absent face or line: no hit.
    EXPECT_FALSE(TriFace().isHitBy(zLine(0.2, 0.2)));
    EXPECT_FALSE(face.isHitBy(Maybe<Matrix4d>()));
    EXPECT_FALSE(face.intersect(Maybe<Matrix4d>()).isValid());
}

TEST(TriFaceClosestPoint, RulesForInsideEdgesAndCorners) {
    const TriFace face = unitFace();
    // An obtuse face (apex (2, 0.5)) where the corner rule differs from the
    // true nearest point.
    const TriFace obtuse(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(4, 0, 0), Maybe<Vector4d>(2, 0.5, 0));
    struct Case {
        const char* name;
        const TriFace* face;
        Maybe<Vector4d> p;
        Vector3d expected;
    } cases[] = {
        {"above the inside", &face, {0.2, 0.2, 1}, {0.2, 0.2, 0}},
        {"beyond edge 0", &face, {0.5, -1, 3}, {0.5, 0, 0}},
        {"beyond edge 1", &face, {2, 2, 1}, {0.5, 0.5, 0}},
        {"beyond edge 2", &face, {-0.5, 0.5, 1}, {0, 0.5, 0}},
        {"beyond edges 2 and 0", &face, {-1, -1, 0}, {0, 0, 0}},
        {"beyond edges 0 and 1", &face, {3, -1, 0}, {1, 0, 0}},
        {"on edge 0", &face, {0.5, 0, 0}, {0.5, 0, 0}},
        {"homogeneous point above the inside", &face, {0.4, 0.2, 2, 2}, {0.2, 0.1, 0}},
        // A zero side product: the first zero edge decides.
        {"on the line of edge 0 beyond vertex 1", &face, {2, 0, 1}, {1, 0, 0}},
        {"on the line of edge 0 beyond vertex 0", &face, {-1, 0, 1}, {0, 0, 0}},
        // Only edge 0 is passed: the foot on the edge, or the nearer end.
        {"beyond edge 0, foot inside the edge", &obtuse, {3, -1, 1}, {3, 0, 0}},
        {"beyond edge 0, foot before its start", &obtuse, {-0.1, -1, 2}, {0, 0, 0}},
        // Beyond two edges the shared corner is chosen, although the nearest
        // point of the face, (about 2.353, 0.412, 0), lies inside edge 1.
        {"corner rule over the apex", &obtuse, {2.5, 1, 0}, {2, 0.5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Maybe<Vector4d> q = c.face->closestPoint(c.p);
        EXPECT_TRUE(q.isValid());
        expectPoint(q, c.expected);
    }
    // A copied vertex carries the vertex's own flag and value exactly.
    EXPECT_EQ(face.closestPoint(Maybe<Vector4d>(3, -1, 0)), Vector4d(1, 0, 0, 1));

    // Absent face or point: absent result. A degenerate face: zero, present.
    EXPECT_FALSE(TriFace().closestPoint(Maybe<Vector4d>(0.2, 0.2, 1)).isValid());
    EXPECT_FALSE(face.closestPoint(Maybe<Vector4d>()).isValid());
    const TriFace line(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(1, 1, 1), Maybe<Vector4d>(2, 2, 2));
    const Maybe<Vector4d> onLine = line.closestPoint(Maybe<Vector4d>(1, 0, 0));
    EXPECT_TRUE(onLine.isValid());
    EXPECT_EQ(onLine, Vector4d());
}

TEST(TriFaceTransform, GivesNewOwningFace) {
    const TriFace face = unitFace();
    Matrix4d id;
    id.setIdentity();
    const TriFace same = id * face;
    EXPECT_TRUE(same.isValid());
    EXPECT_FALSE(same.isBorrowing());
    expectSameVertices(same, face);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(same.vertex(i), face.vertex(i));

    Maybe<Matrix4d> shift;
    shift.setIdentity();
    shift.translate(Vector4d(1, 2, 3, 1));
    const TriFace moved = shift * TriFace();
    EXPECT_TRUE(moved.isValid()); // whatever the source's flags
    EXPECT_TRUE(moved.vertex(0)->isValid());
    EXPECT_EQ(*moved.vertex(2), Vector4d(0, 0, 0, 0)); // the zero vector has w = 0: not moved
    EXPECT_EQ(*(shift * face).vertex(1), Vector4d(2, 2, 3, 1));
}

TEST(FaceContainers, GrowCopyAssignAndDestroy) {
    const int n = 10000;
    Fragment<TriFace> fragment;
    EXPECT_TRUE(fragment.empty());
    for (int i = 0; i < n; ++i)
        fragment.append(TriFace(Maybe<Vector4d>(i, 0, 0), Maybe<Vector4d>(i, 1, 0), Maybe<Vector4d>(i, 0, 1)));
    ASSERT_EQ(fragment.size(), static_cast<std::size_t>(n));

    Fragment<TriFace> copy(fragment);
    Fragment<TriFace> assigned;
    assigned.append(unitFace());
    assigned = fragment;
    for (const Fragment<TriFace>* f : {&copy, &assigned}) {
        ASSERT_EQ(f->size(), static_cast<std::size_t>(n));
        for (int i : {0, 1, n / 2, n - 1}) {
            EXPECT_EQ(*(*f)[i].vertex(2), Vector4d(i, 0, 1, 1));
            EXPECT_NE((*f)[i].vertex(0), fragment[i].vertex(0));
        }
    }
    // Growing further and clearing leave the copies alone.
    for (int i = 0; i < n; ++i)
        fragment.append(unitFace());
    fragment.clear();
    EXPECT_EQ(fragment.size(), 0u);
    int count = 0;
    for (const TriFace& f : copy)
        count += f.isValid() ? 1 : 0;
    EXPECT_EQ(count, n);

    // A surface only points at faces and deletes none of them.
    Surface<TriFace> surface;
    for (TriFace& f : copy)
        surface.append(&f);
    EXPECT_EQ(surface.size(), copy.size());
    EXPECT_EQ(surface[3], &copy[3]);
    {
        Surface<TriFace> surfaceCopy(surface);
        surfaceCopy.clear();
    }
    EXPECT_EQ(*surface[n - 1]->vertex(0), Vector4d(n - 1, 0, 0, 1));
}
