// Thickness measurement: the search tree against the face-by-face scan it
// replaces, on two curved sheets of about 35k faces 2.5 mm apart (a knee
// cartilage surface and its bone interface), and point queries on a sheet of
// about 318k faces.
//
// Each accelerated benchmark also times the brute-force scan in the same run
// (on fewer queries, or on a slice of the base for a whole pass, scaled by
// the number of vertices) and reports the counter "x_brute_force": how many
// times faster the tree is.
#include "segmentation/MeshSearch.h"
#include "mesh_bench_support.h"
#include "segmentation/TriMeshDistanceMeasurer.h"

#include <Common/TriFace.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <vector>

using VARO::BRep::TriFace;
typedef MeshSearch::Faces Faces;

namespace {

using meshbench::Clock;
using meshbench::seconds;

// A curved sheet of n x n cells of the given size, lifted by `offset`, its
// vertices jittered a little in the plane.
Faces sheet(int n, double cell, double offset, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.15 * cell, 0.15 * cell);
    std::vector<Maybe<Vector4d>> v;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = i * cell + (i % n ? jitter(random) : 0.0);
            const double y = j * cell + (j % n ? jitter(random) : 0.0);
            const double z = 8.0 * std::sin(x / 25.0) * std::cos(y / 30.0) + offset;
            v.push_back(Maybe<Vector4d>(x, y, z));
        }
    return meshbench::sheetFaces(v, n);
}

const Faces& remote35k()
{
    static const Faces f = sheet(132, 0.5, 2.5, 1);  // 34 848 faces
    return f;
}
const Faces& base35k()
{
    static const Faces f = sheet(132, 0.5, 0.0, 2);
    return f;
}
const Faces& remote318k()
{
    static const Faces f = sheet(399, 0.25, 2.5, 3);  // 318 402 faces
    return f;
}

struct Query
{
    Maybe<Vector4d> point, normal;
};

// Base vertices with the normal of their face, in random order.
std::vector<Query> queries(const Faces& base, std::size_t count)
{
    std::vector<Query> q;
    for (const TriFace& f : base)
        q.push_back(Query{*f.vertex(0), f.normal()});
    std::shuffle(q.begin(), q.end(), std::mt19937(5));
    q.resize(std::min(count, q.size()));
    return q;
}

// Queries per second of the scan, measured once per query kind.
double bruteForceRate(const Faces& remote, bool rays)
{
    static std::map<std::pair<const Faces*, bool>, double> rates;
    auto it = rates.find({&remote, rays});
    if (it != rates.end())
        return it->second;
    const std::vector<Query> q = queries(base35k(), rays ? 60 : 12);
    const Clock::time_point start = Clock::now();
    for (const Query& x : q)
        benchmark::DoNotOptimize(rays ? MeshSearch::nearestLineHitBruteForce(remote, x.point, x.normal)
                                      : MeshSearch::closestPointBruteForce(remote, x.point));
    const double rate = double(q.size()) / seconds(start);
    rates[{&remote, rays}] = rate;
    return rate;
}

void runQueries(benchmark::State& state, const Faces& remote, bool rays, bool compare)
{
    const MeshSearch search(remote);
    const std::vector<Query> q = queries(base35k(), 4000);
    double elapsed = 0.0;
    long done = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const Query& x : q)
            benchmark::DoNotOptimize(rays ? search.nearestLineHit(x.point, x.normal)
                                          : search.closestPoint(x.point));
        elapsed += seconds(start);
        done += long(q.size());
    }
    state.counters["faces"] = double(remote.size());
    state.counters["queries_per_second"] = double(done) / elapsed;
    if (compare)
        state.counters["x_brute_force"] = (double(done) / elapsed) / bruteForceRate(remote, rays);
}

void BM_PointQueries35k(benchmark::State& state)
{
    runQueries(state, remote35k(), false, true);
}
BENCHMARK(BM_PointQueries35k)->Unit(benchmark::kMillisecond);

void BM_RayQueries35k(benchmark::State& state)
{
    runQueries(state, remote35k(), true, true);
}
BENCHMARK(BM_RayQueries35k)->Unit(benchmark::kMillisecond);

void BM_PointQueries318k(benchmark::State& state)
{
    runQueries(state, remote318k(), false, false);
}
BENCHMARK(BM_PointQueries318k)->Unit(benchmark::kMillisecond);

// Building the tree over the 35k faces, for scale.
void BM_BuildSearch35k(benchmark::State& state)
{
    for (auto _ : state) {
        MeshSearch search(remote35k());
        benchmark::DoNotOptimize(&search);
    }
}
BENCHMARK(BM_BuildSearch35k)->Unit(benchmark::kMillisecond);

// One whole measuring pass over the 35k/35k pair (tree built inside). The
// scan is timed on a slice of the base and scaled by the vertices measured.
void measurePass(benchmark::State& state, int mode, std::size_t sliceFaces)
{
    double elapsed = 0.0;
    long passes = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const Thickness::Measurement m = Thickness::measureThickness(base35k(), remote35k(), mode);
        elapsed += seconds(start);
        ++passes;
        samples = m.samples.size();
    }
    Faces slice;
    for (std::size_t i = 0; i < sliceFaces; ++i)
        slice.append(base35k()[i * (base35k().size() / sliceFaces)]);
    const Clock::time_point start = Clock::now();
    const Thickness::Measurement s =
        Thickness::measureThickness(slice, remote35k(), mode, Thickness::Search::BruteForce);
    const double perVertex = seconds(start) / double(std::max<std::size_t>(1, s.samples.size()));
    state.counters["vertices"] = double(samples);
    state.counters["x_brute_force"] = perVertex * double(samples) / (elapsed / double(passes));
}

void BM_MeasurePassNormal35k(benchmark::State& state)
{
    measurePass(state, 1, 100);
}
BENCHMARK(BM_MeasurePassNormal35k)->Unit(benchmark::kMillisecond);

void BM_MeasurePassMinimal35k(benchmark::State& state)
{
    measurePass(state, Thickness::Minimal, 20);
}
BENCHMARK(BM_MeasurePassMinimal35k)->Unit(benchmark::kMillisecond);

} // namespace
