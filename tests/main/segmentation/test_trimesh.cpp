// Triangle meshes and contour triangulation: the faces a fragment's polylines
// are stitched into, the shape of the surface (edges counted over vertex
// positions), signals and identity of the mesh fragments, snapshots taken
// while a fragment is rebuilt, drawing, and the closest-point query.
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"
#include "segmentation/TriMesh.h"

#include "drawingsupport.h"
#include "glcanvas.h"
#include "glfeedback.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

using VARO::BRep::TriFace;

namespace {

using P = QPointF;
using Point3 = std::array<double, 3>;
using Face3 = std::array<Point3, 3>;

// One contour to stitch: its height and its polyline in tracing order. Cases below also use empty
// point lists, repeated points and heights that are NaN or infinite, so nothing here may assume a
// usable level.
struct Level
{
    // A float, while the expected corners are doubles. The tests use small whole heights, which
    // both types hold exactly, so corners can be compared with ==.
    float z;
    std::vector<QPointF> points;
};

// A segment holding exactly the given points, unpruned (collinear and
// repeated points included).
SlicedContoursSegment* addSegment(SlicedContoursFragment* fragment, float z,
                                  const std::vector<QPointF>& points)
{
    // Height and points are set before the segment joins the fragment, so a triangulator already
    // attached to the contours meets a finished level.
    auto* segment = new SlicedContoursSegment();
    segment->setZ(z);
    segment->replacePoints(QVector<QPointF>(points.begin(), points.end()));
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A setter that
    // pruned points would show up here instead of as a puzzling face count later.
    EXPECT_EQ(segment->pointCount(), int(points.size()));
    fragment->addSegment(segment);
    return segment;
}

// Turns a homogeneous point into a plain one by dividing by w, so (2, 4, 6, 2) becomes (1, 2, 3).
// It tests neither validity nor w, so the caller must pass a valid point with a nonzero w.
Point3 position(const Maybe<Vector4d>& v)
{
    return Point3{v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}

// Copies the corners in vertex order. Comparing two results therefore also compares the winding,
// the corner a face starts at and the order of the faces.
std::vector<Face3> facesOf(const TriMeshFragment& mesh)
{
    std::vector<Face3> faces;
    for (int i = 0; i < mesh.faceCount(); ++i) {
        const TriFace f = mesh.face(i);
        faces.push_back(Face3{position(*f.vertex(0)), position(*f.vertex(1)),
                              position(*f.vertex(2))});
    }
    return faces;
}

// The faces stitched from the levels, in segment order, through a
// triangulator of a contours object with one fragment.
std::vector<Face3> triangulate(const std::vector<Level>& levels)
{
    // Declared before the triangulator that points at it, so it is destroyed after it. The faces
    // are copied out by value before both go.
    SlicedContoursObject contours;
    SlicedContoursFragment* f = contours.newFragment("F");
    for (const Level& level : levels)
        addSegment(f, level.z, level.points);
    SlicedContoursTriangulator triangulator(&contours, nullptr);
    TriMeshFragment* mesh = triangulator.triangulatedFragment(f);
    EXPECT_NE(mesh, nullptr);
    // The fallback keeps a null mesh from crashing the run. Cases that expect no faces still fail
    // then, through the expectation above.
    return mesh ? facesOf(*mesh) : std::vector<Face3>();
}

// Used in failure messages only. std::to_string prints six decimals, so corners that differ by
// less look alike here although == tells them apart.
std::string describe(const std::vector<Face3>& faces)
{
    std::string s;
    for (const Face3& f : faces) {
        s += "(";
        for (const Point3& p : f)
            s += " (" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                 std::to_string(p[2]) + ")";
        s += " )\n";
    }
    return s;
}

// ---------------------------------------------------------------- faces

TEST(ContourTriangulation, StitchesThePolylinesOfConsecutiveLevelsFaceByFace)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Three levels: A with 3 points at z = 1, B with 4 at z = 2, C with 2 at z = 3.
    const Level A{1, {P(0, 0), P(2, 0), P(4, 0)}};
    const Level B{2, {P(0, 1), P(1, 1), P(3, 1), P(4, 1)}};
    const Level C{3, {P(0, 2), P(4, 2)}};
    const Point3 a0{0, 0, 1}, a1{2, 0, 1}, a2{4, 0, 1};
    const Point3 b0{0, 1, 2}, b1{1, 1, 2}, b2{3, 1, 2}, b3{4, 1, 2};
    const Point3 c0{0, 2, 3}, c1{4, 2, 3};
    // Worked from the squared diagonals. From a0 b0, |b1 a0| gives 3 and |b0 a1| gives 6, so the
    // upper line advances and the face is b0 b1 a0. From a0 b1, |b2 a0| gives 11 and |b1 a1| gives
    // 3, so the lower line advances and the face is a0 b1 a1. An upper step lists old upper, new
    // upper, lower; a lower step lists old lower, upper, new lower, which keeps the winding the
    // same.
    const std::vector<Face3> nine = {
        // A to B: diagonals compared at every step.
        {b0, b1, a0}, {a0, b1, a1}, {b1, b2, a1}, {a1, b2, a2}, {b2, b3, a2},
        // B to C: |b1 c1| = |b2 c0| is a tie, which advances on the upper one.
        {b0, c0, b1}, {c0, c1, b1}, {b1, c1, b2}, {b2, c1, b3}};

    struct Case
    {
        const char* name;
        std::vector<Level> levels;
        std::vector<Face3> faces;
    };
    // In the opposite-direction case the upper line is walked from (0,1) to (5,1). The squared
    // diagonals are then 18 to the next lower point and 27 to the next upper one, so the lower
    // line advances first. In the repeated-point case the first step moves between two equal lower
    // points, 2 against 3, and yields a flat face.
    const std::vector<Case> cases = {
        {"three levels of 3, 4 and 2 points give 3 + 4 - 2 + 4 + 2 - 2 faces", {A, B, C}, nine},
        {"segment order does not matter, slice positions do", {C, A, B}, nine},
        {"a second segment at a level takes no part",
         {A, B, Level{2, {P(10, 10), P(11, 10), P(12, 10)}}, C}, nine},
        {"equal diagonals advance on the upper polyline",
         {{1, {P(0, 0), P(1, 0)}}, {2, {P(0, 1), P(1, 1)}}},
         {{Point3{0, 1, 2}, Point3{1, 1, 2}, Point3{0, 0, 1}},
          {Point3{0, 0, 1}, Point3{1, 1, 2}, Point3{1, 0, 1}}}},
        {"one lower point and three upper points make a fan",
         {{1, {P(0, 0)}}, {2, {P(-1, 1), P(0, 1), P(1, 1)}}},
         {{Point3{-1, 1, 2}, Point3{0, 1, 2}, Point3{0, 0, 1}},
          {Point3{0, 1, 2}, Point3{1, 1, 2}, Point3{0, 0, 1}}}},
        {"polylines traced in opposite directions are joined end to start",
         {{1, {P(0, 0), P(4, 0)}}, {2, {P(5, 1), P(0, 1)}}},
         {{Point3{0, 0, 1}, Point3{0, 1, 2}, Point3{4, 0, 1}},
          {Point3{0, 1, 2}, Point3{5, 1, 2}, Point3{4, 0, 1}}}},
        {"repeated points are kept: n + m - 2 faces, some of them flat",
         {{1, {P(0, 0), P(0, 0), P(1, 0)}}, {2, {P(0, 1), P(1, 1), P(1, 1)}}},
         {{Point3{0, 0, 1}, Point3{0, 1, 2}, Point3{0, 0, 1}},
          {Point3{0, 1, 2}, Point3{1, 1, 2}, Point3{0, 0, 1}},
          {Point3{0, 0, 1}, Point3{1, 1, 2}, Point3{1, 0, 1}},
          {Point3{1, 1, 2}, Point3{1, 1, 2}, Point3{1, 0, 1}}}},
        {"one segment gives no face", {A}, {}},
        {"two single points give no face", {{1, {P(0, 0)}}, {2, {P(0, 1)}}}, {}},
        {"an empty polyline gives no face", {{1, {}}, {2, {P(0, 1), P(1, 1)}}}, {}},
        {"segments without a finite slice position take no part",
         {{nan, {P(9, 9), P(8, 9)}}, {1, {P(0, 0), P(1, 0)}}, {inf, {P(9, 9), P(8, 9)}},
          {2, {P(0, 1), P(1, 1)}}, {-inf, {P(7, 7), P(6, 6)}}},
         {{Point3{0, 1, 2}, Point3{1, 1, 2}, Point3{0, 0, 1}},
          {Point3{0, 0, 1}, Point3{1, 1, 2}, Point3{1, 0, 1}}}},
        {"only segments without a finite position give no face",
         {{nan, {P(0, 0), P(1, 0)}}, {inf, {P(0, 1), P(1, 1)}}}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<Face3> faces = triangulate(c.levels);
        // The comparison is exact and does not stop the loop, so one run reports each case that
        // fails, with the faces it got.
        EXPECT_EQ(faces, c.faces) << c.name << "\n" << describe(faces);
    }
}

// ---------------------------------------------------------------- shape

struct EdgeCount
{
    // Keyed by the two end positions, smaller one first. Faces store their own corners, so
    // position is what tells that two of them meet at an edge.
    std::map<std::pair<Point3, Point3>, int> uses;
    // Distinct positions: a corner shared by several faces, or a closing point that repeats the
    // first, counts once. This is the V of Euler's formula.
    std::set<Point3> vertices;
};

EdgeCount countEdges(const std::vector<Face3>& faces)
{
    EdgeCount count;
    for (const Face3& f : faces)
        for (int k = 0; k < 3; ++k) {
            // The remainder closes the triangle: k = 0, 1, 2 gives the edges 0-1, 1-2 and 2-0.
            Point3 p = f[k], q = f[(k + 1) % 3];
            // Neighbouring faces run along a shared edge in opposite directions. Without a fixed
            // order of the ends it would get two entries with one use each and look like a gap.
            if (q < p)
                std::swap(p, q);
            ++count.uses[{p, q}];
            count.vertices.insert(f[k]);
        }
    return count;
}

TEST(ContourTriangulation, BandsAreStripsWithoutGapsOrOverlaps)
{
    // Uneven point counts and spacings on four levels, all traced one way.
    std::vector<Level> levels;
    // Neighbouring levels differ in both directions, 5 to 9, 9 to 3 and 3 to 7, so the denser line
    // is sometimes the lower and sometimes the upper one.
    const int counts[] = {5, 9, 3, 7};
    for (int l = 0; l < 4; ++l) {
        Level level{float(l + 1), {}};
        for (int i = 0; i < counts[l]; ++i) {
            // The even spacing is at least 1.25 and the sine term changes by at most 0.6 between
            // neighbours, so x keeps rising. Hence no point repeats and the lines share one
            // direction. The division needs at least two points per level.
            const double x = 10.0 * i / (counts[l] - 1) + 0.3 * std::sin(i * 1.7 + l);
            level.points.push_back(P(x, 2.0 * l + 0.2 * std::cos(i * 2.3)));
        }
        levels.push_back(level);
    }

    // One band on its own: each polyline edge in one face, each diagonal in
    // two, the two end links in one each.
    {
        const std::vector<Face3> band = triangulate({levels[0], levels[1]});
        // 5 + 9 - 2 = 12 faces, because each step along either line adds one face.
        ASSERT_EQ(band.size(), size_t(counts[0] + counts[1] - 2));
        const EdgeCount edges = countEdges(band);
        int once = 0, twice = 0;
        for (const auto& e : edges.uses) {
            EXPECT_TRUE(e.second == 1 || e.second == 2);
            (e.second == 1 ? once : twice)++;
        }
        // 4 + 8 + 2 = 14 edges used once. Together with the 11 used twice below they account for
        // 14 + 22 = 36 edge uses, three for each of the 12 faces.
        EXPECT_EQ(once, (counts[0] - 1) + (counts[1] - 1) + 2);
        EXPECT_EQ(twice, counts[0] + counts[1] - 3);
    }

    // Consecutive bands share their common polyline edge for edge: an open
    // fragment is a disc.
    const std::vector<Face3> all = triangulate(levels);
    const EdgeCount edges = countEdges(all);
    int boundary = 0;
    for (const auto& e : edges.uses) {
        EXPECT_TRUE(e.second == 1 || e.second == 2);
        boundary += e.second == 1;
    }
    // The three bands have 12 + 10 + 8 = 30 faces. With 24 vertices and 53 edges the sum is 24 -
    // 53 + 30 = 1.
    const long V = long(edges.vertices.size()), E = long(edges.uses.size()), F = long(all.size());
    // No position may merge or split: the heights keep levels apart and the rising x keeps points
    // within a level apart.
    EXPECT_EQ(V, 5 + 9 + 3 + 7);
    // The Euler characteristic of a disc is 1. A hole or a separate piece would change it even
    // where the edge counts above look right.
    EXPECT_EQ(V - E + F, 1);
    // 4 edges of the lowest line, 6 of the highest and two end links for each of three bands make
    // 16. The two middle lines must not appear, since bands on both sides use them.
    EXPECT_EQ(boundary, (counts[0] - 1) + (counts[3] - 1) + 2 * 3);
}

TEST(ContourTriangulation, ClosedRingsOnThreeLevelsGiveATube)
{
    // Rings whose last point repeats the first, each of four corners.
    auto ring = [](float z, double r) {
        // The repeated corner makes the first and last link of a band the same edge by position.
        // It is then used twice, which closes the seam; without the repeat the tube would stay
        // slit open.
        return Level{z, {P(r, 0), P(0, r), P(-r, 0), P(0, -r), P(r, 0)}};
    };
    const std::vector<Face3> tube = triangulate({ring(1, 2), ring(2, 3), ring(3, 2.5)});
    const EdgeCount edges = countEdges(tube);
    int rim = 0;
    for (const auto& e : edges.uses) {
        EXPECT_TRUE(e.second == 1 || e.second == 2);
        if (e.second == 1) {
            ++rim;
            // Seam links and diagonals join two heights, so one of them left with a single use
            // fails here. The next line then excludes the middle ring.
            EXPECT_EQ(e.first.first[2], e.first.second[2]) << "a rim edge lies in one ring";
            EXPECT_TRUE(e.first.first[2] == 1.0 || e.first.first[2] == 3.0);
        }
    }
    // Four edges on the bottom ring and four on the top one.
    EXPECT_EQ(rim, 8);
}

// ---------------------------------------------------------------- signals, identity

struct Knee
{
    // Held by value, so destroying a Knee destroys the contours. Tests that keep the Knee on the
    // stack declare it before the triangulator, which then goes first.
    SlicedContoursObject contours;
    SlicedContoursFragment* first;
    SlicedContoursFragment* second;
    // The middle level of the first fragment, and so part of both its bands: one edit here changes
    // the faces above and below it.
    SlicedContoursSegment* edited;

    // Gives the first fragment 5 + 4 = 9 faces and the second none, since a single segment has no
    // partner to stitch to.
    Knee()
    {
        // The label is set before a triangulator exists, because the triangulator's own label is
        // expected to contain it.
        contours.setLabel("knee");
        first = contours.newFragment("F");
        second = contours.newFragment("G");
        addSegment(first, 1, {P(0, 0), P(2, 0), P(4, 0)});
        edited = addSegment(first, 2, {P(0, 1), P(1, 1), P(3, 1), P(4, 1)});
        addSegment(first, 3, {P(0, 2), P(4, 2)});
        addSegment(second, 5, {P(0, 0), P(1, 0)});
    }
};

TEST(ContourTriangulation, MeshFragmentsKeepTheirIdentityLabelsAndKinds)
{
    Knee knee;
    SlicedContoursTriangulator triangulator(&knee.contours, nullptr);
    EXPECT_EQ(triangulator.label(), QString("Triangulation of knee"));
    EXPECT_EQ(triangulator.kind(), 2);
    EXPECT_EQ(triangulator.imageKind(), 3);
    EXPECT_EQ(triangulator.subObjectCount(), 2);
    // ASSERT, since front() on an empty list is undefined.
    ASSERT_EQ(triangulator.sources().size(), 1);
    EXPECT_EQ(triangulator.sources().front(), &knee.contours);

    TriMeshFragment* mesh = triangulator.triangulatedFragment(knee.first);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(triangulator.fragment(0), mesh);
    EXPECT_EQ(triangulator.fragment(1), triangulator.triangulatedFragment(knee.second));
    EXPECT_EQ(triangulator.fragment(-1), nullptr);
    EXPECT_EQ(triangulator.fragment(2), nullptr);
    EXPECT_EQ(triangulator.triangulatedFragment(nullptr), nullptr);
    EXPECT_EQ(mesh->label(), QString("F (triangulated)"));
    EXPECT_EQ(mesh->kind(), 8);
    EXPECT_EQ(mesh->parent(), &triangulator);
    EXPECT_EQ(mesh->faceCount(), 9);
    // A fragment without faces still has its mesh fragment, so indices match those of the contour
    // fragments.
    EXPECT_EQ(triangulator.fragment(1)->faceCount(), 0);

    // Rebuilding must replace the faces behind the same pointers. Appending would give 18 faces,
    // and new objects would leave other holders with stale pointers.
    const std::vector<Face3> before = facesOf(*mesh);
    triangulator.retriangulate();
    triangulator.retriangulate(nullptr);
    EXPECT_EQ(triangulator.triangulatedFragment(knee.first), mesh);
    EXPECT_EQ(triangulator.subObjectCount(), 2);
    EXPECT_EQ(facesOf(*mesh), before);

    // A fragment added later gets a mesh fragment at the end of the list.
    SlicedContoursFragment* third = knee.contours.newFragment("H");
    // The new fragment has no segments yet and still gets its entry, behind the existing ones so
    // that earlier indices stay valid.
    triangulator.retriangulate();
    EXPECT_EQ(triangulator.subObjectCount(), 3);
    EXPECT_EQ(triangulator.fragment(2), triangulator.triangulatedFragment(third));

    // A plain mesh object and a mesh.
    TriMeshObject object;
    EXPECT_EQ(object.subObjectCount(), 0);
    EXPECT_EQ(object.fragment(0), nullptr);
    // The mesh made here does not count as a fragment: the fragment created next is found at index
    // 0 and the count is 1.
    TriMesh* rare = object.createMesh("rare");
    EXPECT_EQ(rare->kind(), 8);
    EXPECT_EQ(rare->label(), QString("rare"));
    TriMeshFragment* created = object.createFragment("x");
    EXPECT_EQ(object.fragment(0), created);
    EXPECT_EQ(object.subObjectCount(), 1);
}

TEST(ContourTriangulation, OneEditAnnouncesEveryMeshFragmentAndTheTriangulatorOnce)
{
    Knee knee;
    SlicedContoursTriangulator triangulator(&knee.contours, nullptr);
    TriMeshFragment* meshes[2] = {triangulator.fragment(0), triangulator.fragment(1)};
    // Held through pointers because a QSignalSpy is a QObject and cannot be copied or moved into a
    // vector.
    std::vector<std::unique_ptr<QSignalSpy>> withArgument, plain;
    for (TriMeshFragment* mesh : meshes) {
        withArgument.push_back(std::make_unique<QSignalSpy>(mesh, SIGNAL(updated(QObject*))));
        plain.push_back(std::make_unique<QSignalSpy>(mesh, SIGNAL(updated())));
    }
    QSignalSpy own(&triangulator, SIGNAL(updated()));

    // No rebuild is requested and no events are processed before the counts are read, so the edit
    // has to reach the meshes within this call.
    knee.edited->appendPoint(P(5, 1.5));
    for (int i = 0; i < 2; ++i) {
        // The second fragment has one segment: it is announced too, so that
        // measurers listening to the plain signal forget a surface that is gone.
        ASSERT_EQ(withArgument[i]->count(), 1) << i;
        // The first argument of the first emission. It must be the mesh itself, so that a listener
        // to several meshes can tell which one changed.
        EXPECT_EQ(withArgument[i]->front().front().value<QObject*>(), meshes[i]);
        EXPECT_EQ(plain[i]->count(), 1) << i;
    }
    EXPECT_EQ(own.count(), 1);
    // The edited line grows from 4 to 5 points: (3 + 5 - 2) + (5 + 2 - 2) = 6 + 5 = 11.
    EXPECT_EQ(meshes[0]->faceCount(), 11);  // one point more in both bands
}

TEST(ContourTriangulation, SurvivesTheDeletionOfItsSourceAndOfSingleFragments)
{
    // On the heap, so the source can be destroyed while the triangulator lives on, the reverse of
    // the order in the other tests.
    auto knee = std::make_unique<Knee>();
    SlicedContoursTriangulator triangulator(&knee->contours, nullptr);
    TriMeshFragment* first = triangulator.fragment(0);
    TriMeshFragment* second = triangulator.fragment(1);

    // A contour fragment deleted on its own: its mesh fragment is emptied,
    // announced and kept.
    QSignalSpy cleared(second, SIGNAL(updated()));
    // The pointer in the Knee dangles from here on, and nothing below reads it.
    delete knee->second;
    QCoreApplication::processEvents();
    EXPECT_EQ(second->faceCount(), 0);
    // At least one, not exactly one: the number of announcements during a deletion is left open.
    EXPECT_GE(cleared.count(), 1);
    EXPECT_EQ(triangulator.subObjectCount(), 2);
    EXPECT_EQ(triangulator.fragment(1), second);
    // Losing one contour fragment must not cut the link to the other, so this edit still has to
    // rebuild the first mesh.
    knee->edited->appendPoint(P(5, 1.5));
    EXPECT_EQ(first->faceCount(), 11);

    // The source deleted: the meshes stay as last built.
    knee.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(triangulator.sources().isEmpty());
    // With no source left there is nothing to build from. The call must leave the 11 faces alone
    // rather than clear them.
    triangulator.retriangulate();
    EXPECT_EQ(first->faceCount(), 11);
    EXPECT_EQ(triangulator.subObjectCount(), 2);
}

// ---------------------------------------------------------------- snapshots

TEST(TriMeshFragmentConcurrency, SnapshotsDuringARebuildSeeWholeFacesOfOneRebuild)
{
    // Rebuild r makes faces whose vertices all carry w = 1 and z = r, and
    // whose x runs 0, 1, 2, ... in order: a snapshot holds a prefix of one
    // rebuild, every face whole.
    const int facesPerRebuild = 200;
    const int rebuilds = 60;
    TriMeshFragment mesh;
    mesh.setLabel("surface");
    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    // The reader thread counts faults here instead of using test assertions; the main thread
    // judges the sum after the join.
    std::atomic<int> faults{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The copy under test, taken while the main thread clears and refills the mesh.
            // Afterwards the snapshot belongs to this thread alone, so the loops below need no
            // lock.
            const TriMeshFragment snapshot(mesh);
            ++snapshots;
            if (snapshot.label() != QString("surface"))
                ++faults;
            const VARO::BRep::Fragment<TriFace>& faces = snapshot;
            // Rebuilds number from 0, so -1 matches none of them. An empty snapshot, taken just
            // after a clear, skips the loops and counts as correct.
            double z = -1;
            for (std::size_t i = 0; i < faces.size(); ++i) {
                const TriFace& f = faces[i];
                if (!f.isValid())
                    ++faults;
                for (int k = 0; k < 3; ++k) {
                    const Maybe<Vector4d>& v = *f.vertex(k);
                    if (i == 0 && k == 0)
                        z = v[2];
                    // Corner k of face i has x = i + k, so face 7 carries 7, 8, 9. A skipped or
                    // torn face breaks that run, and a face from another rebuild differs in z from
                    // the first corner.
                    if (v[2] != z || v[3] != 1.0 || v[0] != double(i) + k || !v.isValid())
                        ++faults;
                }
            }
        }
    });
    for (int r = 0; r < rebuilds; ++r) {
        mesh.clear();
        for (int i = 0; i < facesPerRebuild; ++i)
            mesh.addFace(TriFace(Maybe<Vector4d>(i, 0, r), Maybe<Vector4d>(i + 1, 1, r),
                                 Maybe<Vector4d>(i + 2, 0, r)));
    }
    // The rebuilds may finish before the reader has had much time to run. Waiting for 20 copies
    // makes sure that the fault count rests on some snapshots.
    while (snapshots.load() < 20)
        std::this_thread::yield();
    // The flag must be set before the join, or the reader would loop for ever. The join must come
    // before the thread object goes, since destroying a joinable std::thread terminates the
    // program.
    done = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(mesh.faceCount(), facesPerRebuild);
}

// ---------------------------------------------------------------- drawing

const double canvasDepth = 10.0;

// The cutting plane z = 1.5 lies halfway between the levels 1 and 2, so it meets each crossing
// edge at its midpoint.
Point3 midpoint(const Point3& a, const Point3& b)
{
    return Point3{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

// Accepts the two ends in either order and allows 1e-4 for single-precision feedback values. It
// reads two vertices without checking that they exist.
bool sameLine(const testutil::FeedbackPrimitive& line, const Point3& p, const Point3& q)
{
    auto at = [](const testutil::FeedbackVertex& v, const Point3& x) {
        // x and y are compared as they come back; only the depth is converted to world units. That
        // conversion needs the depth the canvas was made with.
        return std::fabs(v.x - x[0]) < 1e-4 && std::fabs(v.y - x[1]) < 1e-4 &&
               std::fabs(testutil::feedbackWorldZ(v.z, canvasDepth) - x[2]) < 1e-4;
    };
    const auto& v = line.vertices;
    return (at(v[0], p) && at(v[1], q)) || (at(v[0], q) && at(v[1], p));
}

TEST(TriMeshDrawing, CutInAPlaneJoinsTheMidpointsOfTheCrossedEdges)
{
    testutil::GlCanvas canvas(64, 64, canvasDepth);
    ASSERT_TRUE(canvas.makeCurrent());
    Knee knee;
    SlicedContoursTriangulator triangulator(&knee.contours, nullptr);
    TriMeshFragment* mesh = triangulator.fragment(0);
    ASSERT_EQ(mesh->faceCount(), 9);
    testutil::RecordingAdvisor advisor;

    // The band between z = 1 and z = 2 has five faces, each crossed twice.
    bool answer = false;
    // The plane holds the coefficients of ax + by + cz + d = 0, so (0, 0, 1, -1.5) is z = 1.5.
    const auto lines = testutil::feedback(
        [&] { answer = mesh->drawInPlane(&advisor, Vector4d(0, 0, 1, -1.5)); });
    EXPECT_TRUE(answer);
    const Point3 a0{0, 0, 1}, a1{2, 0, 1}, a2{4, 0, 1};
    const Point3 b0{0, 1, 2}, b1{1, 1, 2}, b2{3, 1, 2}, b3{4, 1, 2};
    // One line per face, in face order. In face b0 b1 a0 the edge b0 b1 lies wholly at z = 2, so
    // the cut runs between the midpoints of the other two edges.
    const std::vector<std::pair<Point3, Point3>> expected = {
        {midpoint(b1, a0), midpoint(a0, b0)}, {midpoint(a0, b1), midpoint(b1, a1)},
        {midpoint(b2, a1), midpoint(a1, b1)}, {midpoint(a1, b2), midpoint(b2, a2)},
        {midpoint(b3, a2), midpoint(a2, b2)}};
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].kind, testutil::FeedbackPrimitive::Line);
        EXPECT_TRUE(sameLine(lines[i], expected[i].first, expected[i].second)) << "line " << i;
    }

    // A plane that misses every face draws nothing and still answers true.
    answer = false;
    // z = 7.5 is above the highest level, 3. The answer was reset before this call, so a true one
    // cannot be left over from the first cut.
    EXPECT_TRUE(testutil::feedback([&] {
                    answer = mesh->drawInPlane(&advisor, Vector4d(0, 0, 1, -7.5));
                }).empty());
    EXPECT_TRUE(answer);
    EXPECT_TRUE(advisor.calls.empty());

    // The object draws every fragment's cut, also given a float plane.
    addSegment(knee.second, 1, {P(10, 0), P(11, 0)});
    // The new segment, added last but lying lower, gives the second fragment a band of 2 + 2 - 2
    // faces between z = 1 and z = 5.
    ASSERT_EQ(triangulator.fragment(1)->faceCount(), 2);
    answer = false;
    const auto both = testutil::feedback(
        [&] { answer = triangulator.drawInPlane(&advisor, Vector4f(0, 0, 1, -1.5f)); });
    EXPECT_TRUE(answer);
    // Five lines from the first fragment, then two from the second.
    ASSERT_EQ(both.size(), 7u);
    EXPECT_TRUE(sameLine(both[0], expected[0].first, expected[0].second));
    // Faces (0,0,5) (1,0,5) (10,0,1) and (10,0,1) (1,0,5) (11,0,1), cut an
    // eighth of the way up.
    EXPECT_TRUE(sameLine(both[5], Point3{8.875, 0, 1.5}, Point3{8.75, 0, 1.5}));
    // The height 1.5 is (1.5 - 1) / 4 = 1/8 of the way from z = 1 to z = 5. From (10,0,1) towards
    // (1,0,5) x is 10 - 9/8 = 8.875, and from (11,0,1) towards the same point it is 11 - 10/8 =
    // 9.75.
    EXPECT_TRUE(sameLine(both[6], Point3{8.875, 0, 1.5}, Point3{9.75, 0, 1.5}));
}

TEST(TriMeshDrawing, SolidIsLitInTheCurrentColourAndLeavesLightingOff)
{
    testutil::GlCanvas canvas(64, 64, canvasDepth);
    ASSERT_TRUE(canvas.makeCurrent());
    Knee knee;
    SlicedContoursTriangulator triangulator(&knee.contours, nullptr);
    testutil::RecordingAdvisor advisor;
    // Set before drawing, because the material is expected to take the current colour. The three
    // parts differ, so swapped channels would show.
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    const auto faces = testutil::feedback([&] { triangulator.draw3D(&advisor); });
    EXPECT_TRUE(advisor.calls.empty());
    // The first fragment supplies all nine; the second has a single segment and draws nothing.
    ASSERT_EQ(faces.size(), 9u);
    for (const auto& f : faces)
        EXPECT_EQ(f.kind, testutil::FeedbackPrimitive::Polygon);

    GLfloat diffuse[4], ambient[4], specular[4], shininess = 0;
    // The queries are split between front and back faces, so a material set for one side only does
    // not pass.
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glGetMaterialfv(GL_BACK, GL_SHININESS, &shininess);
    const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(diffuse[i], colour[i]);
        EXPECT_FLOAT_EQ(ambient[i], colour[i]);
        EXPECT_FLOAT_EQ(specular[i], i < 3 ? 0.5f : 1.0f);
    }
    EXPECT_FLOAT_EQ(shininess, 10.0f);
    GLint twoSided = 0;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
    EXPECT_EQ(twoSided, 1);
    // Whatever the drawing switches on must be off again afterwards, or later unlit drawing on the
    // same context would change its look.
    for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_NORMALIZE, GL_DEPTH_TEST})
        EXPECT_FALSE(glIsEnabled(cap)) << cap;

    // Lit while drawn: a face seen along its normal is brighter than the
    // unlit ambient alone would make it, and not the plain colour.
    const auto& v = faces.front().vertices.front();
    EXPECT_FALSE(v.r == 0.25f && v.g == 0.5f && v.b == 0.75f);
}

// ---------------------------------------------------------------- closest point

TEST(ClosestPointOnFragment, FirstStrictlyNearestFiniteAnswerWins)
{
    TriMeshFragment mesh;
    // Without faces there is no nearest point, and the result says so by being invalid.
    EXPECT_FALSE(closestPointOnFragment(mesh, Maybe<Vector4d>(0, 0, 0)).isValid());

    // Below and above the point, at the same distance: the first face wins.
    const TriFace below(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(4, 0, 0), Maybe<Vector4d>(0, 4, 0));
    const TriFace above(Maybe<Vector4d>(0, 0, 2), Maybe<Vector4d>(4, 0, 2), Maybe<Vector4d>(0, 4, 2));
    // All three corners on one line.
    const TriFace flat(Maybe<Vector4d>(0, 0, 1), Maybe<Vector4d>(1, 1, 1), Maybe<Vector4d>(2, 2, 1));
    // Lies 1 above one face and 1 below the other, and its foot (1, 1) is inside both triangles
    // because 1 + 1 is less than 4. It also lies on the line of the flat face.
    const Maybe<Vector4d> p(1, 1, 1);
    struct Case
    {
        const char* name;
        std::vector<const TriFace*> faces;
        // Just the height is listed, since x and y of the answer stay 1 whichever face wins.
        double z;
    };
    const Case cases[] = {
        {"equal distances: the earlier face", {&below, &above}, 0.0},
        {"equal distances: the earlier face, the other way", {&above, &below}, 2.0},
        {"a degenerate face first hides nothing", {&flat, &above, &below}, 2.0},
    };
    for (const Case& c : cases) {
        TriMeshFragment faces;
        for (const TriFace* f : c.faces)
            faces.addFace(*f);
        const Maybe<Vector4d> q = closestPointOnFragment(faces, p);
        // Stops before an invalid answer is divided by its w.
        ASSERT_TRUE(q.isValid()) << c.name;
        EXPECT_EQ(position(q), (Point3{1, 1, c.z})) << c.name;
    }
    TriMeshFragment onlyFlat;
    onlyFlat.addFace(flat);
    const Maybe<Vector4d> q = closestPointOnFragment(onlyFlat, p);
    // Either outcome is accepted for a lone degenerate face: no answer, or one at a finite
    // distance. The distance is taken only when the answer is valid.
    EXPECT_TRUE(!q.isValid() || std::isfinite(dehomogenisedDistance(q, p)));
}

} // namespace
