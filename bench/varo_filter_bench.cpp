// Filtering and gradient speed on a 512 x 512 x 160 unsigned short volume
// of 12-bit values: the 3-D filter with 27 non-zero weights into float, the
// 3-D gradient components into short (default kernel, full size) and the
// in-plane gradient into float. Each benchmark times memcpy of the source's
// bytes in the same loop and reports "x_memcpy", its own time as a multiple
// of that copy.
#include <memory>

#include "varo_bench_support.h"

namespace {

using benchsupport::runAgainstMemcpy;

VARO::ImageBase<unsigned short>& volume() {
  static VARO::ImageBase<unsigned short>* img = benchsupport::randomVolume(4242, 4096).release();
  return *img;
}

void BM_Filter3D27Weights(benchmark::State& state) {
  // A smoothing window with 27 non-zero, unequal weights.
  float w[27];
  for (int i = 0; i < 27; ++i) w[i] = 1.0f + float(i % 3) * 0.5f;
  runAgainstMemcpy(state, volume(), [&] {
    std::unique_ptr<VARO::Image> out(volume().compute3DFilteredImage(VARO::VARO_GL_FLOAT, w, 3, nullptr, 0));
    benchmark::DoNotOptimize(out->getData());
  });
}

void BM_Gradient3DComponentsShort(benchmark::State& state) {
  runAgainstMemcpy(state, volume(), [] {
    std::unique_ptr<VARO::Image> out(volume().compute3DGradient(VARO::VARO_GL_SHORT, nullptr, true, false, nullptr));
    benchmark::DoNotOptimize(out->getData());
  });
}

void BM_GradientFloat(benchmark::State& state) {
  runAgainstMemcpy(state, volume(), [] {
    std::unique_ptr<VARO::Image> out(volume().computeGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr));
    benchmark::DoNotOptimize(out->getData());
  });
}

}  // namespace

BENCHMARK(BM_Filter3D27Weights)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradient3DComponentsShort)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientFloat)->UseManualTime()->Unit(benchmark::kMillisecond);
