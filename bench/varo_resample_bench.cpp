// Resampling speed on a 512 x 512 x 160 unsigned short volume of 12-bit
// values: trilinear resampling to 384 x 384 x 120 into a new image, and the
// trilinear rigid resampling of the whole volume turned by 5 degrees about z
// and shifted by two voxels. Each benchmark times memcpy of the source's
// bytes in the same loop and reports "x_memcpy", its own time as a multiple
// of that copy. The plain variants run the same sampling as one virtual
// sampler call per output voxel, for comparison.
#include <cmath>
#include <iostream>
#include <memory>

#include "Common/ToolsTransform.h"
#include "varo_bench_support.h"

namespace {

using benchsupport::kD;
using benchsupport::kH;
using benchsupport::kW;
using benchsupport::runAgainstMemcpy;

VARO::ImageBase<unsigned short>& volume() {
  static VARO::ImageBase<unsigned short>* img = benchsupport::randomVolume(4242, 4096).release();
  return *img;
}

const float kTurn[6] = {2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f * 3.14159265f / 180.0f};

void BM_ResampleTriLinear(benchmark::State& state) {
  runAgainstMemcpy(state, volume(), [] {
    std::unique_ptr<VARO::Image> out(volume().resample(384, 384, 120, 1, VARO::TriLinear, true));
    benchmark::DoNotOptimize(out->getData());
  });
}

// The same samples, one virtual sampler call per output voxel.
void BM_ResampleTriLinearPlain(benchmark::State& state) {
  runAgainstMemcpy(state, volume(), [] {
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
  runAgainstMemcpy(state, volume(), [] {
    std::unique_ptr<VARO::Image> out(VARO::transformImage(kTurn, &volume(), nullptr, 1));
    benchmark::DoNotOptimize(out->getData());
  });
  std::cout.clear();
}

// The rigid resampling as a plain loop of virtual sampler calls.
void BM_TransformTriLinearPlain(benchmark::State& state) {
  runAgainstMemcpy(state, volume(), [] {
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
