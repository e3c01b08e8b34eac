// Filtering and gradient speed on a 512 x 512 x 160 unsigned short volume
// of 12-bit values: the 3-D filter with 27 non-zero weights into float, the
// 3-D gradient components into short (default kernel, full size) and the
// in-plane gradient into float. Each benchmark times memcpy of the source's
// bytes in the same loop and reports "x_memcpy", its own time as a multiple
// of that copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "Common/ImageBase.h"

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
      b[i] = static_cast<unsigned short>((s >> 16) & 4095);
    }
    return v;
  }();
  return *img;
}

using Clock = std::chrono::steady_clock;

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

void BM_Filter3D27Weights(benchmark::State& state) {
  // A smoothing window with 27 non-zero, unequal weights.
  float w[27];
  for (int i = 0; i < 27; ++i) w[i] = 1.0f + float(i % 3) * 0.5f;
  runAgainstMemcpy(state, [&] {
    std::unique_ptr<VARO::Image> out(volume().compute3DFilteredImage(VARO::VARO_GL_FLOAT, w, 3, nullptr, 0));
    benchmark::DoNotOptimize(out->getData());
  });
}

void BM_Gradient3DComponentsShort(benchmark::State& state) {
  runAgainstMemcpy(state, [] {
    std::unique_ptr<VARO::Image> out(volume().compute3DGradient(VARO::VARO_GL_SHORT, nullptr, true, false, nullptr));
    benchmark::DoNotOptimize(out->getData());
  });
}

void BM_GradientFloat(benchmark::State& state) {
  runAgainstMemcpy(state, [] {
    std::unique_ptr<VARO::Image> out(volume().computeGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr));
    benchmark::DoNotOptimize(out->getData());
  });
}

}  // namespace

BENCHMARK(BM_Filter3D27Weights)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradient3DComponentsShort)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientFloat)->UseManualTime()->Unit(benchmark::kMillisecond);
