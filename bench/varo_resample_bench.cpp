// Resampling speed on a 512 x 512 x 160 unsigned short volume of 12-bit
// values: trilinear resampling to 384 x 384 x 120 into a new image, and the
// trilinear rigid resampling of the whole volume turned by 5 degrees about z
// and shifted by two voxels. Each benchmark times memcpy of the source's
// bytes in the same loop and reports "x_memcpy", its own time as a multiple
// of that copy. The plain variants run the same sampling as one virtual
// sampler call per output voxel, for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>

#include "Common/ImageBase.h"
#include "Common/ToolsTransform.h"

namespace {

constexpr int kW = 512, kH = 512, kD = 160;

VARO::ImageBase<unsigned short>& volume() {
  static VARO::ImageBase<unsigned short>* img = [] {
    auto* v = new VARO::ImageBase<unsigned short>();
    v->init(kW, kH, kD, 1, 1);
    v->setVerbose(0);
    unsigned short* b = v->getBuffer();
    unsigned int s = 4242;
    for (size_t i = 0; i < v->getElementCount(); ++i) {
      s = s * 1103515245u + 12345u;
      b[i] = static_cast<unsigned short>((s >> 16) & 4095);  // 12-bit MR values
    }
    return v;
  }();
  return *img;
}

using Clock = std::chrono::steady_clock;

// Runs op() for the benchmark's iterations and, before each, a memcpy of the
// whole source volume; reports the ratio of the two times.
template <typename Op>
void runAgainstMemcpy(benchmark::State& state, Op op) {
  VARO::ImageBase<unsigned short>& img = volume();
  const size_t bytes = img.getElementCount() * sizeof(unsigned short);
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
  std::memset(copy.get(), 1, bytes);
  double opSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(copy.get(), img.getBuffer(), bytes);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    op();
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    copySeconds += std::chrono::duration<double>(t1 - t0).count();
    const double s = std::chrono::duration<double>(t2 - t1).count();
    opSeconds += s;
    state.SetIterationTime(s);
  }
  state.counters["x_memcpy"] = copySeconds > 0 ? opSeconds / copySeconds : 0;
}

const float kTurn[6] = {2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f * 3.14159265f / 180.0f};

void BM_ResampleTriLinear(benchmark::State& state) {
  runAgainstMemcpy(state, [] {
    std::unique_ptr<VARO::Image> out(volume().resample(384, 384, 120, 1, VARO::TriLinear, true));
    benchmark::DoNotOptimize(out->getData());
  });
}

// The same samples, one virtual sampler call per output voxel.
void BM_ResampleTriLinearPlain(benchmark::State& state) {
  runAgainstMemcpy(state, [] {
    VARO::Image& src = volume();
    VARO::ImageBase<unsigned short> out;
    out.init(384, 384, 120, 1, 1);
    const float fx = 511.0f / 383.0f, fy = 511.0f / 383.0f, fz = 159.0f / 119.0f;
    out.resetCursor();
    for (int z = 0; z < 120; ++z)
      for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 384; ++x)
          out.setNextValue(src.getValueTriLinear(float(x) * fx, float(y) * fy, float(z) * fz, 0, 0));
    benchmark::DoNotOptimize(out.getData());
  });
}

void BM_TransformTriLinear(benchmark::State& state) {
  std::cout.setstate(std::ios::failbit);  // the percentage line of every call
  runAgainstMemcpy(state, [] {
    std::unique_ptr<VARO::Image> out(VARO::transformImage(kTurn, &volume(), nullptr, 1));
    benchmark::DoNotOptimize(out->getData());
  });
  std::cout.clear();
}

// The rigid resampling as a plain loop of virtual sampler calls.
void BM_TransformTriLinearPlain(benchmark::State& state) {
  runAgainstMemcpy(state, [] {
    VARO::Image& src = volume();
    VARO::ImageBase<float> out;
    out.init(kW, kH, kD, 1, 1);
    const int n[3] = {kW, kH, kD};
    float o[3], e[3][3];
    for (int i = 0; i < 3; ++i) o[i] = float(n[i]) * -0.5f;
    Tools::transformPoint(o, kTurn, 1);
    for (int i = 0; i < 3; ++i) o[i] += float(n[i]) * 0.5f;
    for (int j = 0; j < 3; ++j) {
      float v[3] = {0, 0, 0};
      v[j] = 1;
      Tools::transformPoint(v, kTurn, 2);
      for (int i = 0; i < 3; ++i) e[j][i] = v[i];
    }
    out.resetCursor();
    for (int z = 0; z < kD; ++z)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          float p[3];
          bool in = true;
          for (int i = 0; i < 3; ++i) {
            p[i] = float(x) * e[0][i] + (float(y) * e[1][i] + (float(z) * e[2][i] + o[i]));
            in = in && p[i] >= 0 && p[i] < float(n[i] - 1);
          }
          out.setNextValue(in ? src.getValueTriLinear(p[0], p[1], p[2], 0, 0) : 0.0f);
        }
    benchmark::DoNotOptimize(out.getData());
  });
}

}  // namespace

BENCHMARK(BM_ResampleTriLinear)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleTriLinearPlain)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformTriLinear)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformTriLinearPlain)->UseManualTime()->Unit(benchmark::kMillisecond);
