// Thickness measurement: the distances along the normal line and to the
// closest point, on geometry whose answer is known (parallel planes,
// concentric spheres, triangles below a plane), the statistics and their
// keys, lines that graze edges, and the search structure against the
// brute-force scan, bit for bit.
#include "segmentation/MeshSearch.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshDistanceMeasurer.h"

#include "meshfixtures.h"
#include "workerwait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

using VARO::BRep::TriFace;
using testutil::Faces;
using testutil::fragmentOf;
using testutil::Point;
using testutil::face;

namespace {

const int kNormal = 1;
const int kMinimal = Thickness::Minimal;

std::map<Vector3d, double> samplesOf(const SparselySampledImageObject& object)
{
    std::map<Vector3d, double> samples;
    for (QMapIterator<Vector3d, double> it = object.sampleIterator(); it.hasNext();) {
        it.next();
        samples[it.key()] = it.value();
    }
    return samples;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------- known geometry

TEST(ThicknessMeasurer, ParallelPlanesAreTwoAndAHalfApartEverywhereInBothModes)
{
    // Base: 10 x 10 cells over [5, 15]^2 at z = 10; remote: a larger grid at
    // z = 12.5, shifted so that its vertices and edges miss the base's.
    const auto base = fragmentOf(testutil::grid(5, 5, 10, 1.0, 10, 10), "bone");
    const auto remote = fragmentOf(testutil::grid(0.3, 0.2, 12.5, 0.7, 30, 30), "surface");
    for (int mode : {kNormal, kMinimal}) {
        TriMeshDistanceMeasurer measurer(base.get(), remote.get(), mode, QString(), nullptr);
        ASSERT_TRUE(testutil::waitSettled(measurer));
        EXPECT_EQ(measurer.mode(), mode);
        const std::map<Vector3d, double> samples = samplesOf(measurer);
        EXPECT_EQ(samples.size(), 11u * 11u + 4u) << mode;
        for (int j = 0; j <= 10; ++j)
            for (int i = 0; i <= 10; ++i) {
                const auto it = samples.find(Vector3d(5 + i, 5 + j, 10));
                ASSERT_NE(it, samples.end()) << i << "," << j;
                EXPECT_NEAR(it->second, 2.5, 1e-9);
            }
        for (int s = Thickness::Maximum; s <= Thickness::Mean; ++s)
            EXPECT_NEAR(measurer.sample(Vector3d(0, 0, s), -1), 2.5, 1e-9) << s;
        EXPECT_NEAR(measurer.sample(Vector3d(0, 0, 3), -1), 0.0, 1e-9);
        EXPECT_EQ(measurer.label(), QString("some distance measurer for triangle meshes"));
    }
}

// Distance from c to the plane of the face.
double planeDistance(const TriFace& f, const Point& c)
{
    Point p[3];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            p[k][j] = (*f.vertex(k))[j] / (*f.vertex(k))[3];
    const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return std::fabs(n[0] * (p[0][0] - c[0]) + n[1] * (p[0][1] - c[1]) + n[2] * (p[0][2] - c[2])) / len;
}

TEST(ThicknessMeasurer, ConcentricSpheresMeasureAQuarterOfThePlaneDistance)
{
    const Point centre{50, 50, 50};
    const Faces base = testutil::icosphere(2, 10.0, centre);
    ASSERT_EQ(base.size(), 320u);
    const Faces remote = testutil::scaled(base, 1.25, centre);

    // Expected thickness per vertex: along the first face holding it, and
    // the smallest over all faces holding it.
    std::map<Vector3d, double> first, smallest;
    for (const TriFace& f : base) {
        const double h = planeDistance(f, centre);
        for (int k = 0; k < 3; ++k) {
            const Vector3d v = (*f.vertex(k)).toVector3d();
            if (!first.count(v))
                first[v] = 0.25 * h;
            smallest[v] = smallest.count(v) ? std::min(smallest[v], 0.25 * h) : 0.25 * h;
        }
    }
    ASSERT_EQ(first.size(), 162u);

    for (int mode : {kNormal, kMinimal}) {
        const auto& expected = mode == kMinimal ? smallest : first;
        const Thickness::Measurement m = Thickness::measureThickness(base, remote, mode);
        ASSERT_EQ(m.samples.size(), 162u) << mode;
        std::vector<double> order;
        for (const Thickness::Sample& s : m.samples) {
            EXPECT_NEAR(s.thickness, expected.at(s.position), 1e-6) << mode;
            order.push_back(s.thickness);
        }
        // The running top list reacts to rounding among equal values: the
        // statistics are those of the measured samples in measuring order.
        const Thickness::Statistics want = Thickness::statistics(order);
        EXPECT_NEAR(m.statistics.maximum, want.maximum, 1e-9);
        EXPECT_NEAR(m.statistics.meanOfMaxima, want.meanOfMaxima, 1e-9);
        EXPECT_NEAR(m.statistics.mean, want.mean, 1e-9);
        EXPECT_NEAR(m.statistics.standardDeviation, want.standardDeviation, 1e-9);
        double largest = 0;
        for (double d : order)
            largest = std::max(largest, d);
        EXPECT_EQ(m.statistics.maximum, largest);
    }
}

// Horizontal triangles at the given depths below the plane z = 0, side by
// side (each triangle's three corners measure its depth), then one far off
// to the side, whose normal lines miss the plane.
TEST(ThicknessMeasurer, StatisticsFollowTheRunningTopList)
{
    const Faces plane = testutil::grid(-10, -10, 0, 200, 1, 1);
    struct Case
    {
        std::vector<double> depths;
        double maximum, meanOfMaxima, mean, deviation;
    };
    const std::vector<Case> cases = {
        {{5, 4, 3, 2, 1, 6}, 6, 3.5, 3.5, std::sqrt(35.0 / 12.0)},
        {{1, 3, 2}, 3, 2, 2, std::sqrt(2.0 / 3.0)},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 12, 7.5, 6.5, std::sqrt(143.0 / 12.0)},
    };
    for (int mode : {kNormal, kMinimal})
        for (const Case& c : cases) {
            Faces base;
            for (std::size_t k = 0; k < c.depths.size(); ++k) {
                const double x = 3.0 * double(k), z = -c.depths[k];
                base.append(face({x, 0, z}, {x + 1, 0, z}, {x, 1, z}));
            }
            base.append(face({500, 0, -1}, {501, 0, -1}, {500, 1, -1}));
            const Thickness::Measurement m = Thickness::measureThickness(base, plane, mode);
            const std::size_t measured = mode == kNormal ? 3 * c.depths.size() : 3 * c.depths.size() + 3;
            EXPECT_EQ(m.samples.size(), measured);
            if (mode == kMinimal)
                continue;  // the far triangle has a closest point too
            ASSERT_TRUE(m.statistics.valid);
            EXPECT_DOUBLE_EQ(m.statistics.maximum, c.maximum);
            EXPECT_DOUBLE_EQ(m.statistics.meanOfMaxima, c.meanOfMaxima);
            EXPECT_DOUBLE_EQ(m.statistics.mean, c.mean);
            EXPECT_NEAR(m.statistics.standardDeviation, c.deviation, 1e-12);
        }

    // Nothing found: no samples, no statistics; the measurer stores none.
    Faces lost;
    lost.append(face({500, 0, -1}, {501, 0, -1}, {500, 1, -1}));
    const Thickness::Measurement none = Thickness::measureThickness(lost, plane, kNormal);
    EXPECT_TRUE(none.samples.empty());
    EXPECT_FALSE(none.statistics.valid);
    const auto base = fragmentOf(lost, "b");
    const auto remote = fragmentOf(plane, "r");
    TriMeshDistanceMeasurer measurer(base.get(), remote.get(), QString("mine"), nullptr);
    ASSERT_TRUE(testutil::waitSettled(measurer));
    EXPECT_TRUE(samplesOf(measurer).empty());
    EXPECT_EQ(measurer.label(), QString("mine"));
    EXPECT_EQ(measurer.mode(), 0);
}

TEST(ThicknessMeasurer, OnlyLinesThroughTheClosedFaceCountAndNoNaNEnters)
{
    const Faces base = [] {
        Faces f;
        f.append(face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));  // measured along z
        return f;
    }();
    // A face whose edge's infinite line passes over (0, 0) and (1, 0) at
    // z = 1 but which lies beside them: the library counts those lines as hits.
    const TriFace beside = face({2, 0, 1}, {3, 0, 1}, {2.5, 1, 1});
    const TriFace beyond = face({-5, -5, 3}, {5, -5, 3}, {0, 5, 3});
    // Collinear corners on a line the normal line crosses: a plane of zeros.
    const TriFace flat = face({-1, 0, 0.5}, {0, 0, 0.5}, {1, 0, 0.5});
    // The normal line lies in this face's plane.
    const TriFace edgeOn = face({0, -1, -1}, {0, 1, -1}, {0, 0, 2});
    const Maybe<Matrix4d> line =
        MeshSearch::lineThrough(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(0, 0, 1));
    EXPECT_TRUE(beside.isHitBy(line));  // the library's rule stays as it is
    EXPECT_FALSE(MeshSearch::lineHit(beside, line).isValid());
    EXPECT_FALSE(MeshSearch::lineHit(flat, line).isValid());
    EXPECT_FALSE(MeshSearch::lineHit(edgeOn, line).isValid());
    // Corners and edges belong to the closed face.
    EXPECT_TRUE(MeshSearch::lineHit(face({0, 0, 4}, {1, 0, 4}, {0, 1, 4}), line).isValid());
    EXPECT_TRUE(MeshSearch::lineHit(face({-1, 0, 4}, {1, 0, 4}, {0, 1, 4}), line).isValid());

    Faces remote;
    for (const TriFace* f : {&beside, &flat, &edgeOn, &beyond})
        remote.append(*f);
    for (auto search : {Thickness::Search::Accelerated, Thickness::Search::BruteForce}) {
        const Thickness::Measurement m = Thickness::measureThickness(base, remote, kNormal, search);
        ASSERT_EQ(m.samples.size(), 3u);
        for (const Thickness::Sample& s : m.samples)
            EXPECT_DOUBLE_EQ(s.thickness, 3.0);
        EXPECT_FALSE(std::isnan(m.statistics.mean));
    }

    // Vertices repeated with -0 are one vertex: visited once.
    Faces signedZero;
    signedZero.append(face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    signedZero.append(face({-0.0, -0.0, -0.0}, {0, -1, 0}, {1, 0, 0}));
    EXPECT_EQ(Thickness::measureThickness(signedZero, remote, kNormal).samples.size(), 4u);
}

// ---------------------------------------------------------------- search = brute force

struct Pair
{
    const char* name;
    Faces base, remote;
};

std::vector<Pair> randomPairs()
{
    std::vector<Pair> pairs;
    for (unsigned seed : {1u, 2u})
        pairs.push_back({"triangle soups", testutil::soup(60, 0, 20, seed),
                         testutil::soup(600, 0, 20, seed + 100)});
    pairs.push_back({"noisy spheres", testutil::icosphere(2, 10, {5, 5, 5}, 0.3, 7),
                     testutil::icosphere(3, 12, {5.2, 4.9, 5}, 0.4, 8)});
    // Vertices of the base right above remote vertices and edges, at equal
    // distances from grids on both sides.
    Faces twoSided = testutil::grid(0, 0, 2, 1.0, 8, 8);
    for (const TriFace& f : testutil::grid(0, 0, -2, 0.5, 16, 16))
        twoSided.append(f);
    pairs.push_back({"grids of equal distances", testutil::grid(0, 0, 0, 1.0, 8, 8), twoSided});
    Faces big = testutil::grid(-3, -3, 7, 2.0, 10, 10);
    for (const TriFace& f : testutil::grid(-3, -3, -7, 2.0, 10, 10))
        big.append(f);
    pairs.push_back({"grid halves", testutil::grid(0.5, 0.5, 0, 0.5, 8, 8), big});
    return pairs;
}

TEST(MeshSearch, AnswersEqualTheBruteForceScanBitForBit)
{
    std::mt19937 random(42);
    for (const Pair& pair : randomPairs()) {
        const MeshSearch search(pair.remote);
        // Queries: the base vertices along their face normals, plus random
        // points and directions.
        std::vector<std::pair<Maybe<Vector4d>, Maybe<Vector4d>>> queries;
        for (const TriFace& f : pair.base)
            for (int k = 0; k < 3; ++k)
                queries.push_back({*f.vertex(k), f.normal()});
        std::uniform_real_distribution<double> u(-5, 25);
        for (int i = 0; i < 100; ++i)
            queries.push_back({Maybe<Vector4d>(u(random), u(random), u(random)),
                               Maybe<Vector4d>(u(random), u(random), u(random))});
        int pointDiffer = 0, lineDiffer = 0, hits = 0;
        for (const auto& q : queries) {
            const MeshSearch::Answer a = search.closestPoint(q.first);
            const MeshSearch::Answer b = MeshSearch::closestPointBruteForce(pair.remote, q.first);
            pointDiffer += a.face != b.face || a.point.isValid() != b.point.isValid() ||
                           !(static_cast<const Vector4d&>(a.point) == b.point);
            const MeshSearch::Answer c = search.nearestLineHit(q.first, q.second);
            const MeshSearch::Answer d = MeshSearch::nearestLineHitBruteForce(pair.remote, q.first, q.second);
            lineDiffer += c.face != d.face || c.point.isValid() != d.point.isValid() ||
                          !(static_cast<const Vector4d&>(c.point) == d.point);
            hits += d.face >= 0;
        }
        EXPECT_EQ(pointDiffer, 0) << pair.name;
        EXPECT_EQ(lineDiffer, 0) << pair.name;
        EXPECT_GT(hits, int(queries.size()) / 10) << pair.name;

        for (int mode : {kNormal, kMinimal}) {
            const auto fast = Thickness::measureThickness(pair.base, pair.remote, mode);
            const auto slow =
                Thickness::measureThickness(pair.base, pair.remote, mode, Thickness::Search::BruteForce);
            ASSERT_EQ(fast.samples.size(), slow.samples.size()) << pair.name << " " << mode;
            int differ = 0;
            for (std::size_t i = 0; i < fast.samples.size(); ++i)
                differ += !sameBits(fast.samples[i].thickness, slow.samples[i].thickness) ||
                          !(fast.samples[i].position == slow.samples[i].position);
            EXPECT_EQ(differ, 0) << pair.name << " " << mode;
            EXPECT_TRUE(sameBits(fast.statistics.maximum, slow.statistics.maximum));
            EXPECT_TRUE(sameBits(fast.statistics.meanOfMaxima, slow.statistics.meanOfMaxima));
            EXPECT_TRUE(sameBits(fast.statistics.mean, slow.statistics.mean));
            EXPECT_TRUE(sameBits(fast.statistics.standardDeviation, slow.statistics.standardDeviation));
        }
    }
}

TEST(MeshSearch, DegenerateInputsAnswerAsTheScanDoes)
{
    Faces faces = testutil::grid(0, 0, 0, 1.0, 4, 4);
    faces.append(TriFace());                                          // invalid face
    faces.append(face({1, 1, 1}, {1, 1, 1}, {1, 1, 1}));               // one point
    faces.append(TriFace(Maybe<Vector4d>(0, 0, 1, 0), Maybe<Vector4d>(1, 0, 1),
                         Maybe<Vector4d>(0, 1, 1)));                  // a corner at infinity
    const MeshSearch search(faces);
    const double nan = std::nan("");
    const std::vector<std::pair<Maybe<Vector4d>, Maybe<Vector4d>>> queries = {
        {Maybe<Vector4d>(1, 1, 1), Maybe<Vector4d>(0, 0, 0)},        // no direction
        {Maybe<Vector4d>(1, 1, 1, 0), Maybe<Vector4d>(0, 0, 1)},     // point at infinity
        {Maybe<Vector4d>(nan, 1, 1), Maybe<Vector4d>(0, 0, 1)},
        {Maybe<Vector4d>(), Maybe<Vector4d>(0, 0, 1)},               // invalid point
        {Maybe<Vector4d>(2, 2, 2, 2), Maybe<Vector4d>(0, 0, 1)},     // w = 2
        {Maybe<Vector4d>(1e9, 1, 1), Maybe<Vector4d>(0, 1e-12, 1)},  // far away
    };
    for (const auto& q : queries) {
        const MeshSearch::Answer a = search.closestPoint(q.first);
        const MeshSearch::Answer b = MeshSearch::closestPointBruteForce(faces, q.first);
        EXPECT_EQ(a.face, b.face);
        const MeshSearch::Answer c = search.nearestLineHit(q.first, q.second);
        const MeshSearch::Answer d = MeshSearch::nearestLineHitBruteForce(faces, q.first, q.second);
        EXPECT_EQ(c.face, d.face);
    }
    // An empty mesh answers nothing.
    const Faces none;
    const MeshSearch empty(none);
    EXPECT_EQ(empty.closestPoint(Maybe<Vector4d>(0, 0, 0)).face, -1);
    EXPECT_EQ(empty.nearestLineHit(Maybe<Vector4d>(0, 0, 0), Maybe<Vector4d>(0, 0, 1)).face, -1);
}

// ---------------------------------------------------------------- the object

TEST(ThicknessMeasurer, SourcesAreTheOwnersOfItsFragments)
{
    TriMeshObject bone, surface;
    TriMeshFragment* b = bone.createFragment("b");
    TriMeshFragment* r = surface.createFragment("r");
    TriMeshFragment* r2 = bone.createFragment("r2");
    TriMeshDistanceMeasurer two(b, r, kNormal, "two", nullptr);
    EXPECT_EQ(two.sources(), (QList<ImageObject*>{&bone, &surface}));
    TriMeshDistanceMeasurer one(b, r2, kNormal, "one", nullptr);
    EXPECT_EQ(one.sources(), (QList<ImageObject*>{&bone}));
    TriMeshFragment loose;
    TriMeshDistanceMeasurer none(&loose, nullptr, kNormal, "none", nullptr);
    EXPECT_TRUE(none.sources().isEmpty());
    EXPECT_EQ(none.kind(), 0);
    EXPECT_EQ(none.imageKind(), 0);
    ASSERT_TRUE(testutil::waitSettled(none));
    EXPECT_TRUE(samplesOf(none).empty());
}

} // namespace
