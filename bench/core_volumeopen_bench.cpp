// Opening a 16-bit volume into a volume object (the reader, the value range
// and the 8-bit slice cache), as the program opens a file, against reading
// the same bytes with fread into a buffer allocated as the imaging library
// allocates voxels (aligned, huge pages offered), measured alternately in
// the same run: the counter "x_fread" is the open's wall time as a multiple
// of the read's ("reader_ms" of it the reader, "object_ms" the volume
// object's construction with its slice cache). The files lie in a temporary
// folder and are read from the page cache in both cases.
//
// Also: building the slice cache of an open 512 x 512 x 160 volume, against a
// single-threaded memcpy of its voxel bytes ("x_memcpy").
#include "views/VaroImageObject.h"

#include <Common/Analyze.h>
#include <Common/ImageBase.h>
#include <Common/MetaImage.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct VolumeFiles
{
    std::string mhd, raw, hdr, img;
};

// Removed with its files when the program ends.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// 12-bit values of a smooth pattern plus noise, like an MR scan.
template <typename T>
void fillVolume(VARO::ImageBase<T>& image)
{
    T* voxels = image.getBuffer();
    const int w = image.getWidth(), h = image.getHeight(), d = image.getDepth();
    unsigned int s = 12345;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                s = s * 1103515245u + 12345u;
                *voxels++ = static_cast<T>((x * 3 + y * 5 + z * 7 + (s >> 20) % 256) % 4096);
            }
}

// The files of a width x width x depth volume, written once per size.
const VolumeFiles& files(int width, int depth)
{
    static std::map<std::pair<int, int>, VolumeFiles> written;
    const auto key = std::make_pair(width, depth);
    auto it = written.find(key);
    if (it != written.end())
        return it->second;
    std::ostringstream base;
    base << folder().path().toStdString() << "/volume" << width << "x" << depth;
    VolumeFiles f;
    f.mhd = base.str() + ".mhd";
    f.raw = base.str() + ".raw";
    f.hdr = base.str() + ".hdr";
    f.img = base.str() + ".img";
    {
        VARO::ImageBase<unsigned short> image;
        image.init(width, width, depth, 1, 1);
        fillVolume(image);
        writeMetaImage(base.str().c_str(), &image);
    }
    {
        VARO::ImageBase<short> image;
        image.init(width, width, depth, 1, 1);
        fillVolume(image);
        writeAnalyzeImage(base.str().c_str(), &image);
    }
    return written.emplace(key, f).first->second;
}

// fread of the whole file into a buffer from the library's allocation.
double freadSeconds(const std::string& path, size_t bytes)
{
    const Clock::time_point start = Clock::now();
    void* buffer = VARO::alignedAlloc(bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    size_t got = 0;
    if (file && buffer) {
        got = std::fread(buffer, 1, bytes, file);
        std::fclose(file);
    }
    benchmark::DoNotOptimize(buffer);
    VARO::alignedFree(buffer);
    const double seconds = secondsSince(start);
    if (got != bytes)
        std::cerr << "short read of " << path << std::endl;
    return seconds;
}

std::wstring widePath(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

template <typename Read>
void openAgainstFread(benchmark::State& state, const std::string& header,
                      const std::string& data, Read read)
{
    const int width = int(state.range(0)), depth = int(state.range(1));
    const size_t bytes = size_t(width) * size_t(width) * size_t(depth) * 2;
    // The readers talk on standard output; keep the benchmark's table clean.
    std::streambuf* saved = std::cout.rdbuf();
    std::ostringstream sink;
    double openTotal = 0.0, readTotal = 0.0, readPart = 0.0, objectPart = 0.0;
    // Warm the page cache for both.
    freadSeconds(data, bytes);
    for (auto _ : state) {
        readTotal += freadSeconds(data, bytes);
        std::cout.rdbuf(sink.rdbuf());
        const Clock::time_point start = Clock::now();
        VARO::Image* image = read(widePath(header));
        const double readSeconds = secondsSince(start);
        readPart += readSeconds;
        std::unique_ptr<VaroImageObject> object(
            image ? new VaroImageObject(image, QString::fromStdString(header), nullptr) : nullptr);
        objectPart += secondsSince(start) - readSeconds;
        object.reset();
        const double seconds = secondsSince(start);
        std::cout.rdbuf(saved);
        sink.str(std::string());
        if (!image) {
            state.SkipWithError("the volume could not be read");
            return;
        }
        openTotal += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["x_fread"] = readTotal > 0 ? openTotal / readTotal : 0.0;
    state.counters["fread_ms"] = 1e3 * readTotal / double(state.iterations());
    state.counters["object_ms"] = 1e3 * objectPart / double(state.iterations());
    state.counters["reader_ms"] = 1e3 * readPart / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_OpenMetaImage(benchmark::State& state)
{
    const VolumeFiles& f = files(int(state.range(0)), int(state.range(1)));
    openAgainstFread(state, f.mhd, f.raw,
                     [](const std::wstring& path) { return readMetaImage(path.c_str()); });
}
BENCHMARK(BM_OpenMetaImage)
    ->Args({512, 160})
    ->Args({1024, 300})
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

void BM_OpenAnalyze(benchmark::State& state)
{
    const VolumeFiles& f = files(int(state.range(0)), int(state.range(1)));
    openAgainstFread(state, f.hdr, f.img,
                     [](const std::wstring& path) { return readAnalyzeImage(path.c_str()); });
}
BENCHMARK(BM_OpenAnalyze)
    ->Args({512, 160})
    ->Args({1024, 300})
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// The whole volume through the window into the slice cache, against one
// thread copying the voxel bytes.
void BM_SliceCacheBuild(benchmark::State& state)
{
    auto* image = new VARO::ImageBase<unsigned short>();
    image->init(512, 512, 160, 1, 1);
    fillVolume(*image);
    image->setIntensityRange(100.0f, 2100.0f, 0);
    VaroImageObject object(image, QStringLiteral("cache.mhd"), nullptr);
    const size_t bytes = image->getElementCount() * sizeof(unsigned short);
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
    std::memset(copy.get(), 1, bytes);
    double buildTotal = 0.0, copyTotal = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::memcpy(copy.get(), image->getBuffer(), bytes);
        benchmark::ClobberMemory();
        copyTotal += secondsSince(start);
        start = Clock::now();
        object.buildSliceCache();
        const double seconds = secondsSince(start);
        buildTotal += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["x_memcpy"] = copyTotal > 0 ? buildTotal / copyTotal : 0.0;
}
BENCHMARK(BM_SliceCacheBuild)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
