// Edge-point extraction of noisy 512 x 512 x 160 and 1024 x 1024 x 300
// volumes: time per slice, against copying the same 8-bit slice bytes and
// against keeping every point wide (as before the compact storage); the
// bytes per point, and the peak memory of the process.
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

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A knee-like phantom: a bright ellipsoid with a darker shell and a second
// body beside it, on a dim background, with Gaussian noise of the given
// standard deviation everywhere. 12-bit values in unsigned short voxels,
// windowed 0..1000 (so a deviation of 10 is 2.55 grey levels of the slices).
// Sizes: 0 is 512 x 512 x 160 (0.3 x 0.3 x 0.7 mm), 1 is 1024 x 1024 x 300
// (0.15 x 0.15 x 0.37 mm), the same anatomy. One volume is kept at a time.
struct Size {
    int width, height, depth;
    float sx, sy, sz;
};
const Size kSizes[] = {{512, 512, 160, 0.3f, 0.3f, 0.7f}, {1024, 1024, 300, 0.15f, 0.15f, 0.37f}};

VaroImageObject* noisyVolume(int size, int sigma)
{
    static VaroImageObject* volume = nullptr;
    static int volumeSize = -1, volumeSigma = -1;
    if (volume && volumeSigma == sigma && volumeSize == size)
        return volume;
    delete volume;
    volume = nullptr;
    volumeSize = size;
    volumeSigma = sigma;
    const Size& n = kSizes[size];
    auto* image = new VARO::ImageBase<unsigned short>();
    image->init(n.width, n.height, n.depth, 1, 1);
    image->setSpacing(n.sx, n.sy, n.sz, 1.0f);
    unsigned short* voxels = image->getBuffer();
    // Noise from a table of normal deviates, entered at random places.
    std::mt19937 random(42);
    std::normal_distribution<float> normal(0.0f, static_cast<float>(sigma));
    std::vector<float> noise(1 << 20);
    for (float& v : noise)
        v = normal(random);
    // Coordinates in the units of the 512 x 512 x 160 volume.
    const double fx = 512.0 / n.width, fy = 512.0 / n.height, fz = 160.0 / n.depth;
    for (int z = 0; z < n.depth; ++z) {
        for (int y = 0; y < n.height; ++y) {
            size_t at = random() & (noise.size() - 1);
            for (int x = 0; x < n.width; ++x) {
                const double u = (x * fx - 230.0) / 150, v = (y * fy - 260.0) / 110,
                             w = (z * fz - 80.0) / 70;
                const double r = u * u + v * v + w * w;
                const double a = (x * fx - 380.0) / 60, b = (y * fy - 150.0) / 90;
                float value = 150.0f;
                if (r < 1.0)
                    value = r > 0.8 ? 450.0f : 800.0f;
                else if (a * a + b * b + w * w < 1.0)
                    value = 600.0f;
                value += noise[at];
                at = (at + 7919) & (noise.size() - 1);
                voxels[x + n.width * (y + static_cast<size_t>(n.height) * z)] =
                    static_cast<unsigned short>(std::min(4095.0f, std::max(0.0f, value)));
            }
        }
    }
    volume = new VaroImageObject(image, QString(), nullptr);
    volume->setIntensityRange(0.0f, 1000.0f);
    for (int s = 0; s < n.depth; ++s)
        volume->updateSlice(s);
    return volume;
}

double peakResidentMiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on this platform
}

// Resident memory now, in bytes.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * sysconf(_SC_PAGESIZE);
}

// Baseline: copying the 8-bit slices the extractor reads.
void BM_CopySliceBytes(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    VaroImageObject* volume = noisyVolume(size, 10);
    const int depth = kSizes[size].depth;
    std::vector<unsigned char> target(static_cast<size_t>(volume->textureWidth()) *
                                      volume->textureHeight());
    for (auto _ : state) {
        for (int s = 0; s < depth; ++s) {
            std::memcpy(target.data(), volume->sliceBuffer(s), target.size());
            benchmark::ClobberMemory();
        }
    }
    state.counters["time_per_slice"] =
        benchmark::Counter(depth, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopySliceBytes)->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same extraction with every point kept as an EdgePoint and listed by
// pointer per slice: how all points were kept before the compact storage.
class WideEdgePointExtractor : public BasicSliceEdgePointExtractor
{
public:
    explicit WideEdgePointExtractor(VaroImageObject* source) : BasicSliceEdgePointExtractor(source)
    {
        extract();
        for (int s = 0; s < sliceCount(); ++s)
            benchmark::DoNotOptimize(edgePoints(s).size());
    }

protected:
    void storePoint(int, const EdgePoint& point) override { store().append(point, nullptr); }
};

std::unique_ptr<EdgePointExtractor> extractEdgePoints(VaroImageObject* volume, bool wide)
{
    if (wide)
        return std::unique_ptr<EdgePointExtractor>(new WideEdgePointExtractor(volume));
    return std::unique_ptr<EdgePointExtractor>(new ConventionalSliceEdgePointExtractor(volume));
}

// Arguments: size (0, 1), noise, storage (0 compact, 1 wide as before).
// Reported: time per slice, the points, the bytes they take per point as
// counted by the storage (points and per-slice containers; for the wide
// storage 44 bytes per point, the list's pointer and the list), the rise of
// resident memory while one extractor is kept, per point, and the peak
// resident memory of the process. Run one storage per process for a peak of
// its own.
void BM_ExtractEdgePoints(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    VaroImageObject* volume = noisyVolume(size, static_cast<int>(state.range(1)));
    const bool wide = state.range(2) != 0;
    const int depth = kSizes[size].depth;
    const double volumeMiB =
        static_cast<double>(volume->image()->getElementCount()) * sizeof(unsigned short) /
        (1024.0 * 1024.0);

    // One extractor kept while memory is measured.
    const double before = residentBytes();
    std::unique_ptr<EdgePointExtractor> kept = extractEdgePoints(volume, wide);
    const double rise = residentBytes() - before;
    long long points = 0;
    for (int s = 0; s < kept->sliceCount(); ++s)
        points += kept->pointCount(s);
    double counted = static_cast<double>(kept->storageBytes());
    if (wide) {
        // The per-slice lists: a pointer per point and the list's header.
        for (int s = 0; s < kept->sliceCount(); ++s)
            counted += sizeof(QList<EdgePoint*>) + 16.0 +
                       sizeof(EdgePoint*) * static_cast<double>(kept->pointCount(s));
    }
    kept.reset();

    for (auto _ : state) {
        std::unique_ptr<EdgePointExtractor> extractor = extractEdgePoints(volume, wide);
        benchmark::DoNotOptimize(extractor->pointCount(0));
    }
    state.counters["time_per_slice"] =
        benchmark::Counter(depth, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
    state.counters["points"] = static_cast<double>(points);
    state.counters["bytes_per_point"] = points ? counted / points : 0.0;
    state.counters["rss_rise_per_point"] = points ? rise / points : 0.0;
    state.counters["point_MiB"] = counted / (1024.0 * 1024.0);
    state.counters["volume_MiB"] = volumeMiB;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
// Lower noise first: the peak of the process only grows.
BENCHMARK(BM_ExtractEdgePoints)
    ->ArgNames({"size", "noise", "wide"})
    ->Args({0, 10, 0})
    ->Args({0, 10, 1})
    ->Args({0, 20, 0})
    ->Args({0, 20, 1})
    ->Args({1, 10, 0})
    ->Args({1, 10, 1})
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
