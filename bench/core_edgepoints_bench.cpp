// Edge-point extraction of a noisy 512 x 512 x 160 volume: time per slice,
// against copying the same 8-bit slice bytes as the baseline, and the peak
// memory of the process against the size of the volume.
//
// This file also holds the main() of the tivore_bench executable, shared by
// every core benchmark: it creates the one QApplication (an X display is used
// when there is one, the offscreen platform otherwise) and runs all
// registered benchmarks.
#include "segmentation/EdgePointExtractor.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

const int kWidth = 512, kHeight = 512, kDepth = 160;

// A knee-like phantom: a bright ellipsoid with a darker shell and a second
// body beside it, on a dim background, with Gaussian noise of the given
// standard deviation everywhere. 12-bit values in unsigned short voxels,
// windowed 0..1000 (so a deviation of 10 is 2.55 grey levels of the slices).
// One volume is kept at a time.
VaroImageObject* noisyVolume(int sigma)
{
    static VaroImageObject* volume = nullptr;
    static int volumeSigma = -1;
    if (volume && volumeSigma == sigma)
        return volume;
    delete volume;
    volume = nullptr;
    volumeSigma = sigma;
    auto* image = new VARO::ImageBase<unsigned short>();
    image->init(kWidth, kHeight, kDepth, 1, 1);
    image->setSpacing(0.3f, 0.3f, 0.7f, 1.0f);
    unsigned short* voxels = image->getBuffer();
    std::mt19937 random(42);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(sigma));
    for (int z = 0; z < kDepth; ++z) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double u = (x - 230.0) / 150, v = (y - 260.0) / 110, w = (z - 80.0) / 70;
                const double r = u * u + v * v + w * w;
                const double a = (x - 380.0) / 60, b = (y - 150.0) / 90;
                float value = 150.0f;
                if (r < 1.0)
                    value = r > 0.8 ? 450.0f : 800.0f;
                else if (a * a + b * b + w * w < 1.0)
                    value = 600.0f;
                value += noise(random);
                voxels[x + kWidth * (y + static_cast<size_t>(kHeight) * z)] =
                    static_cast<unsigned short>(std::min(4095.0f, std::max(0.0f, value)));
            }
        }
    }
    volume = new VaroImageObject(image, QString(), nullptr);
    volume->setIntensityRange(0.0f, 1000.0f);
    for (int s = 0; s < kDepth; ++s)
        volume->updateSlice(s);
    return volume;
}

double peakResidentMiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on this platform
}

// Baseline: copying the 8-bit slices the extractor reads.
void BM_CopySliceBytes(benchmark::State& state)
{
    VaroImageObject* volume = noisyVolume(10);
    std::vector<unsigned char> target(static_cast<size_t>(volume->textureWidth()) *
                                      volume->textureHeight());
    for (auto _ : state) {
        for (int s = 0; s < kDepth; ++s) {
            std::memcpy(target.data(), volume->sliceBuffer(s), target.size());
            benchmark::ClobberMemory();
        }
    }
    state.counters["time_per_slice"] =
        benchmark::Counter(kDepth, benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopySliceBytes)->Unit(benchmark::kMillisecond);

void BM_ExtractEdgePoints(benchmark::State& state)
{
    VaroImageObject* volume = noisyVolume(static_cast<int>(state.range(0)));
    const double volumeMiB =
        static_cast<double>(volume->image()->getElementCount()) * sizeof(unsigned short) /
        (1024.0 * 1024.0);
    const double before = peakResidentMiB();
    long long points = 0;
    for (auto _ : state) {
        ConventionalSliceEdgePointExtractor extractor(volume);
        points = 0;
        for (int s = 0; s < extractor.sliceCount(); ++s)
            points += extractor.edgePoints(s).size();
        benchmark::DoNotOptimize(points);
    }
    const double peak = peakResidentMiB();
    state.counters["time_per_slice"] =
        benchmark::Counter(kDepth, benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
    state.counters["points"] = static_cast<double>(points);
    state.counters["point_MiB"] =
        points * (sizeof(EdgePoint) + sizeof(EdgePoint*)) / (1024.0 * 1024.0);
    state.counters["volume_MiB"] = volumeMiB;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["peak_rise_MiB"] = peak - before;
    state.counters["peak_over_volume"] = peak / volumeMiB;
}
// Lower noise first: the peak of the process only grows.
BENCHMARK(BM_ExtractEdgePoints)
    ->ArgName("noise")
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
