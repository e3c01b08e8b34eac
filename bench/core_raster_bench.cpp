// Rasterization of contours on every slice of a 512 x 512 x 160 raster by the
// bit-plane rasterizer (contour 127, end points 255), against a plain
// scanline point-in-polygon rasterizer of the same contours measured in the
// same run:
//  - EditedSlice: one slice's outline changes; the time from the edit to its
//    committed voxels (target well under a 16 ms frame), and its ratio to the
//    scanline fill of that one slice;
//  - WholeVolumePass: a code changes, so every slice is drawn again; the ratio
//    of the pass to the scanline fill of all slices (target at most 2).
// main() is in core_edgepoints_bench.cpp.
#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

const int kSize = 512, kDepth = 160;
const float kSpacing = 0.5f, kSliceSpacing = 1.0f;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A wavy closed outline of 72 points for slice k (variant v), physical units.
QVector<QPointF> outline(int k, int v)
{
    QVector<QPointF> pts;
    const double cx = 128 + 10 * std::sin(k * 0.1), cy = 120 + 8 * std::cos(k * 0.07);
    for (int i = 0; i < 72; ++i) {
        const double a = 2 * M_PI * i / 72;
        const double r = 70 + 12 * std::sin(5 * a + k * 0.2 + v) + 4 * v;
        pts.append(QPointF(cx + r * std::cos(a), cy + 0.8 * r * std::sin(a)));
    }
    pts.append(pts.front());
    return pts;
}

// The plain reference: even-odd fill at the voxel centres, row by row from
// the sorted edge crossings, then the end points.
void scanlineSlice(const QVector<QPointF>& pts, unsigned char code, unsigned char endCode,
                   unsigned char* out)
{
    std::fill(out, out + size_t(kSize) * kSize, 0);
    std::vector<double> xs;
    for (int y = 0; y < kSize; ++y) {
        const double yc = (y + 0.5) * kSpacing;
        xs.clear();
        for (int i = 0; i + 1 < pts.size(); ++i) {
            const QPointF& p = pts[i];
            const QPointF& q = pts[i + 1];
            if ((p.y() > yc) != (q.y() > yc))
                xs.push_back(p.x() + (yc - p.y()) * (q.x() - p.x()) / (q.y() - p.y()));
        }
        std::sort(xs.begin(), xs.end());
        unsigned char* row = out + size_t(y) * kSize;
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const int x0 = std::max(0, int(std::ceil(xs[i] / kSpacing - 0.5)));
            const int x1 = std::min(kSize - 1, int(std::ceil(xs[i + 1] / kSpacing - 0.5)) - 1);
            for (int x = x0; x <= x1; ++x)
                row[x] |= code;
        }
    }
    for (const QPointF& p : {pts.front(), pts.back()})
        out[size_t(p.y() / kSpacing) * kSize + size_t(p.x() / kSpacing)] |= endCode;
}

struct Scene
{
    std::unique_ptr<SlicedContoursObject> contours;
    SlicedContour* contour = nullptr;
    std::vector<SlicedContoursSegment*> segments;
    std::unique_ptr<BitPlaneRasterizerObject> raster;
};

void waitIdle(RasterizerObject& r)
{
    QCoreApplication::processEvents();
    while (!r.isIdle())
        std::this_thread::yield();
}

Scene* scene()
{
    static Scene* s = [] {
        auto* result = new Scene;
        result->contours = std::make_unique<SlicedContoursObject>();
        SlicedContoursFragment* fragment = result->contours->newFragment("outline");
        result->contour = result->contours->newContour("cartilage");
        result->contour->addFragment(fragment);
        for (int k = 0; k < kDepth; ++k) {
            const QVector<QPointF> pts = outline(k, 0);
            SlicedContoursSegment* s =
                fragment->newSegment(pts.front(), float((k + 0.5) * kSliceSpacing));
            s->replacePoints(pts);
            result->segments.push_back(s);
        }
        result->raster = std::make_unique<BitPlaneRasterizerObject>(
            result->contours.get(), kSize, kSize, kDepth, kSpacing, kSpacing, kSliceSpacing);
        result->raster->setBitCode(result->contour, 127);
        result->raster->setEndPointBitCode(255);
        waitIdle(*result->raster);
        return result;
    }();
    return s;
}

void EditedSlice(benchmark::State& state)
{
    Scene* s = scene();
    std::vector<unsigned char> slice(size_t(kSize) * kSize);
    double editMs = 0, scanMs = 0;
    long n = 0;
    for (auto _ : state) {
        const int k = int(n % kDepth);
        const QVector<QPointF> pts = outline(k, 1 + int(n % 2));
        const Clock::time_point start = Clock::now();
        s->segments[size_t(k)]->replacePoints(pts);
        waitIdle(*s->raster);
        editMs += msSince(start);

        const Clock::time_point scan = Clock::now();
        scanlineSlice(pts, 127, 255, slice.data());
        benchmark::DoNotOptimize(slice.data());
        scanMs += msSince(scan);
        ++n;
    }
    state.counters["edit_ms"] = editMs / double(n);
    state.counters["scanline_ms"] = scanMs / double(n);
    state.counters["ratio"] = editMs / scanMs;
}
BENCHMARK(EditedSlice)->Unit(benchmark::kMillisecond)->Iterations(40);

void WholeVolumePass(benchmark::State& state)
{
    Scene* s = scene();
    std::vector<unsigned char> volume(size_t(kSize) * kSize * kDepth);
    double passMs = 0, scanMs = 0;
    long n = 0;
    for (auto _ : state) {
        // A new code changes what every slice draws.
        const unsigned char code = (n % 2) ? 127 : 63;
        const Clock::time_point start = Clock::now();
        s->raster->setBitCode(s->contour, code);
        waitIdle(*s->raster);
        passMs += msSince(start);

        const Clock::time_point scan = Clock::now();
        for (int k = 0; k < kDepth; ++k)
            scanlineSlice(s->segments[size_t(k)]->pointsSnapshot(), code, 255,
                          volume.data() + size_t(k) * kSize * kSize);
        benchmark::DoNotOptimize(volume.data());
        scanMs += msSince(scan);
        ++n;
    }
    state.counters["pass_ms"] = passMs / double(n);
    state.counters["scanline_ms"] = scanMs / double(n);
    state.counters["ratio"] = passMs / scanMs;
}
BENCHMARK(WholeVolumePass)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
