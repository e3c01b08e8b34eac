// Contour triangulation of 160 slices x 3 fragments x 400 points, against
// building the same number of faces into a plain vector (the baseline): the
// ratio is what triangulation costs on top of making its faces.
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"

#include <Common/TriFace.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const int kSlices = 160, kFragments = 3, kPoints = 400;

// Open arcs of slowly changing radius, one per slice and fragment.
SlicedContoursObject* contours()
{
    static std::unique_ptr<SlicedContoursObject> object;
    if (object)
        return object.get();
    object = std::make_unique<SlicedContoursObject>();
    for (int f = 0; f < kFragments; ++f) {
        SlicedContoursFragment* fragment = object->newFragment(QString("fragment %1").arg(f));
        for (int s = 0; s < kSlices; ++s) {
            auto* segment = new SlicedContoursSegment();
            segment->setZ(0.7 * (s + 0.5));
            const double r = 30.0 + 5.0 * f + 4.0 * std::sin(s * 0.05);
            for (int i = kPoints - 1; i >= 0; --i) {
                const double a = 3.0 * i / kPoints + 0.01 * s;
                segment->prependPoint(QPointF(100 + r * std::cos(a), 100 + r * std::sin(a)));
            }
            fragment->addSegment(segment);
        }
    }
    return object.get();
}

const long kFaces = long(kFragments) * (kSlices - 1) * (2 * kPoints - 2);

// Baseline: the same number of faces made and appended to a vector that
// grows as it goes.
void facesIntoVector()
{
    std::vector<VARO::BRep::TriFace> faces;
    for (long i = 0; i < kFaces; ++i) {
        const double x = double(i);
        faces.push_back(VARO::BRep::TriFace(Maybe<Vector4d>(x, 0, 1), Maybe<Vector4d>(x, 1, 2),
                                            Maybe<Vector4d>(x + 1, 0, 1)));
    }
    benchmark::DoNotOptimize(faces.data());
}

typedef std::chrono::steady_clock Clock;

// Reports "x_baseline": the time of one retriangulation over the time of the
// baseline, both measured in this run (target: at most 3).
void BM_Retriangulate(benchmark::State& state)
{
    SlicedContoursTriangulator triangulator(contours(), nullptr);
    double elapsed = 0.0;
    long runs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        triangulator.retriangulate();
        elapsed += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    const int rounds = 5;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        facesIntoVector();
    const double baseline = std::chrono::duration<double>(Clock::now() - start).count() / rounds;
    state.counters["faces"] = double(kFaces);
    state.counters["x_baseline"] = (elapsed / double(runs)) / baseline;
}
BENCHMARK(BM_Retriangulate)->Unit(benchmark::kMillisecond);

void BM_FacesIntoVector(benchmark::State& state)
{
    for (auto _ : state)
        facesIntoVector();
    state.counters["faces"] = double(kFaces);
}
BENCHMARK(BM_FacesIntoVector)->Unit(benchmark::kMillisecond);

} // namespace
