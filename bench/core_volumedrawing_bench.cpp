// Drawing a 512 x 512 x 160 volume into a 512 x 512 offscreen GL buffer:
// CPU time (of the whole process, so the GL driver's threads count) of one
// frame of an oblique section, against one frame of the axial slice texture of
// the same view measured in the same run. Each frame ends with glFinish.
// main() is in core_edgepoints_bench.cpp.
#include "views/SliceSelector.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>
#include <Common/Vector.h>

#include <benchmark/benchmark.h>

#include <QGLFormat>
#include <QGLPixelBuffer>

#include <GL/gl.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

const int kWidth = 512, kHeight = 512, kDepth = 160;

// Built once: the volume (12-bit values in unsigned shorts, windowed so that
// a few voxels fall outside the window and get hatched) and the GL buffer.
struct Scene
{
    std::unique_ptr<VaroImageObject> volume;
    std::unique_ptr<QGLPixelBuffer> buffer;
};

Scene* scene()
{
    static Scene* s = [] {
        auto* result = new Scene;
        auto* image = new VARO::ImageBase<unsigned short>();
        image->init(kWidth, kHeight, kDepth, 1, 1);
        unsigned short* voxels = image->getBuffer();
        for (int z = 0; z < kDepth; ++z)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    *voxels++ = static_cast<unsigned short>((x * 7 + y * 3 + z * 11) % 1100);
        image->setIntensityRange(0.0f, 1000.0f, 0);
        result->volume = std::make_unique<VaroImageObject>(image, "bench.mhd", nullptr);
        QGLFormat format = QGLFormat::defaultFormat();
        format.setAlpha(true);
        result->buffer = std::make_unique<QGLPixelBuffer>(QSize(kWidth, kHeight), format);
        return result;
    }();
    return s;
}

bool prepareView(Scene* s)
{
    if (!s->buffer->isValid() || !s->buffer->makeCurrent())
        return false;
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kWidth, 0.0, kHeight, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    return true;
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The axial plane through the middle slice, and a plane tilted across z that
// stays inside the volume (z from 49 to 101 mm).
const Vector4f kAxial(0.0f, 0.0f, 1.0f, -80.5f);
const Vector4f kOblique(-0.06f, 0.04f, 1.0f, -70.0f);

void frame(Scene* s, const Vector4f& plane)
{
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    s->volume->drawInPlane(nullptr, plane);
    glFinish();
}

// CPU seconds per frame over n frames.
double secondsPerFrame(Scene* s, const Vector4f& plane, int n)
{
    const double start = processSeconds();
    for (int i = 0; i < n; ++i)
        frame(s, plane);
    return (processSeconds() - start) / n;
}

void BM_AxialTextureFrame(benchmark::State& state)
{
    Scene* s = scene();
    if (!prepareView(s)) {
        state.SkipWithError("no GL context");
        return;
    }
    frame(s, kAxial);
    for (auto _ : state)
        frame(s, kAxial);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AxialTextureFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_ObliqueSectionFrame(benchmark::State& state)
{
    Scene* s = scene();
    if (!prepareView(s)) {
        state.SkipWithError("no GL context");
        return;
    }
    // The baseline of this run, measured right before.
    frame(s, kAxial);
    const double axial = secondsPerFrame(s, kAxial, 50);
    frame(s, kOblique);
    double oblique = 0.0;
    for (auto _ : state) {
        const double start = processSeconds();
        frame(s, kOblique);
        oblique += processSeconds() - start;
    }
    const double perFrame = oblique / double(state.iterations());
    state.counters["axial_ms"] = axial * 1e3;
    state.counters["x_axial_frame"] = axial > 0.0 ? perFrame / axial : 0.0;
}
BENCHMARK(BM_ObliqueSectionFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The slice selector's whole update of an axial plane (extraction under the
// source's window, storing it into its plane image, the plane's value range)
// against a memcpy of the slice's voxel bytes from another part of the
// volume, alternately in the same run: "x_memcpy".
void BM_SliceSelectorAxialUpdate(benchmark::State& state)
{
    Scene* s = scene();
    VARO::Image* image = s->volume->image();
    SliceSelector selector(s->volume.get(), 2, 0.0);
    const size_t sliceBytes = size_t(kWidth) * kHeight * sizeof(unsigned short);
    const size_t volumeBytes = sliceBytes * kDepth;
    const unsigned char* voxels = static_cast<const unsigned char*>(image->getData());
    std::unique_ptr<unsigned char[]> copy(new unsigned char[sliceBytes]);
    using Clock = std::chrono::steady_clock;
    double copyTotal = 0.0, updateTotal = 0.0;
    int i = 0;
    for (auto _ : state) {
        const size_t offset = (size_t(i) * 7919 * 4096) % (volumeBytes - sliceBytes + 1);
        Clock::time_point start = Clock::now();
        std::memcpy(copy.get(), voxels + offset, sliceBytes);
        benchmark::ClobberMemory();
        copyTotal += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        selector.setPosition(double((i * 37) % kDepth));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        updateTotal += seconds;
        state.SetIterationTime(seconds);
        ++i;
    }
    state.counters["x_memcpy"] = copyTotal > 0 ? updateTotal / copyTotal : 0.0;
}
BENCHMARK(BM_SliceSelectorAxialUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
