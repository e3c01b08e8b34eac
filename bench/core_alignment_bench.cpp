// Mesh alignment: one closest-point iteration on a pair of curved sheets of
// 5000 faces each (two scans of one cartilage surface, the second moved by a
// small rigid motion), with the search tree against the face-by-face scan it
// replaces. The scan's iteration is timed once, in full, in the same run;
// each benchmark reports the counter "x_brute_force": how many times faster
// than the scan it is.
#include "segmentation/MeshSearch.h"
#include "mesh_bench_support.h"
#include "segmentation/TriMeshAligner.h"


#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

typedef MeshSearch::Faces Faces;

namespace {

using meshbench::Clock;
using meshbench::seconds;

// A curved sheet of n x n cells of 1 mm, its inner vertices jittered in the
// plane, every vertex then turned by `degrees` about the z axis through the
// sheet's centre and shifted by (dx, dy, dz).
Faces sheet(int n, unsigned seed, double degrees, double dx, double dy, double dz)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), m = n / 2.0;
    std::vector<Maybe<Vector4d>> v;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = i + (i % n ? jitter(random) : 0.0);
            const double y = j + (j % n ? jitter(random) : 0.0);
            const double z = 8.0 * std::sin(x / 12.0) * std::cos(y / 15.0);
            v.push_back(Maybe<Vector4d>(m + c * (x - m) - s * (y - m) + dx, m + s * (x - m) + c * (y - m) + dy,
                                        z + dz));
        }
    return meshbench::sheetFaces(v, n);
}

const Faces& base5k()
{
    static const Faces f = sheet(50, 1, 0.0, 0.0, 0.0, 0.0);  // 5000 faces
    return f;
}
const Faces& free5k()
{
    static const Faces f = sheet(50, 2, 3.0, 0.8, -0.5, 1.5);  // 5000 faces
    return f;
}
const std::vector<Vector3d>& points5k()
{
    static const std::vector<Vector3d> p = Alignment::freePoints(free5k());
    return p;
}

Matrix4d identity()
{
    Matrix4d T;
    T.setIdentity();
    return T;
}

bool sameBits(const Matrix4d& a, const Matrix4d& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(double) * 16) == 0;
}

// The scan's first iteration: its time (once per run) and its transform.
struct Reference
{
    double seconds;
    Matrix4d transform;
};
const Reference& bruteForceIteration()
{
    static const Reference r = [] {
        const Clock::time_point start = Clock::now();
        const Alignment::Step step = Alignment::iterate(base5k(), nullptr, points5k(), identity());
        return Reference{seconds(start), step.transform};
    }();
    return r;
}

// One iteration with the tree built beforehand (it is built once per
// alignment, for fifty iterations).
void BM_AlignmentIteration5k(benchmark::State& state)
{
    const Reference& brute = bruteForceIteration();
    const MeshSearch search(base5k());
    Matrix4d transform;
    double elapsed = 0.0;
    long iterations = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const Alignment::Step step = Alignment::iterate(base5k(), &search, points5k(), identity());
        elapsed += seconds(start);
        ++iterations;
        transform = step.transform;
        benchmark::DoNotOptimize(transform);
    }
    if (!sameBits(transform, brute.transform))
        state.SkipWithError("the tree's iteration differs from the scan's");
    state.counters["free_points"] = double(points5k().size());
    state.counters["base_faces"] = double(base5k().size());
    state.counters["x_brute_force"] = brute.seconds / (elapsed / double(iterations));
}
BENCHMARK(BM_AlignmentIteration5k)->Unit(benchmark::kMillisecond);

// The same with the tree built inside every iteration: the worst case.
void BM_AlignmentIterationWithTreeBuild5k(benchmark::State& state)
{
    const Reference& brute = bruteForceIteration();
    double elapsed = 0.0;
    long iterations = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const MeshSearch search(base5k());
        const Alignment::Step step = Alignment::iterate(base5k(), &search, points5k(), identity());
        elapsed += seconds(start);
        ++iterations;
        benchmark::DoNotOptimize(step.transform);
    }
    state.counters["x_brute_force"] = brute.seconds / (elapsed / double(iterations));
}
BENCHMARK(BM_AlignmentIterationWithTreeBuild5k)->Unit(benchmark::kMillisecond);

// A whole alignment (tree built once, fifty iterations) against fifty
// iterations of the scan.
void BM_WholeAlignment5k(benchmark::State& state)
{
    const Reference& brute = bruteForceIteration();
    double elapsed = 0.0;
    long alignments = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const Matrix4d T = Alignment::align(base5k(), free5k());
        elapsed += seconds(start);
        ++alignments;
        benchmark::DoNotOptimize(T);
    }
    state.counters["x_brute_force"] = Alignment::Iterations * brute.seconds / (elapsed / double(alignments));
}
BENCHMARK(BM_WholeAlignment5k)->Unit(benchmark::kMillisecond);

} // namespace
