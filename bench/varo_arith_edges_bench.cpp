// Arithmetic and 3-D edge speed on 512 x 512 x 160 unsigned short volumes:
// a += b, and the 3-D Canny-style edges of a phantom (a bright sphere in a
// darker background with mild noise). Each benchmark times memcpy of one
// volume's bytes in the same loop and reports "x_memcpy", its own time as a
// multiple of that copy.
#include <iostream>
#include <memory>

#include "Common/CannyEdges.h"
#include "varo_bench_support.h"

namespace {

using benchsupport::kD;
using benchsupport::kH;
using benchsupport::kW;
using benchsupport::runAgainstMemcpy;

// Background 400, a sphere of radius 60 at the centre at 1600, noise of
// amplitude 40.
VARO::ImageBase<unsigned short>& phantom() {
  static VARO::ImageBase<unsigned short>* img = [] {
    auto v = benchsupport::randomVolume(99, 40);
    for (int z = 0; z < kD; ++z)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const int dx = x - kW / 2, dy = y - kH / 2, dz = z - kD / 2;
          const bool in = dx * dx + dy * dy + dz * dz <= 60 * 60;
          unsigned short* p = v->getVoxelPointer(x, y, z, 0, 0);
          *p = static_cast<unsigned short>(*p + (in ? 1600 : 400));
        }
    return v.release();
  }();
  return *img;
}

void BM_AddVolumes(benchmark::State& state) {
  static auto a = benchsupport::randomVolume(1, 4096);
  static auto b = benchsupport::randomVolume(2, 4096);
  runAgainstMemcpy(state, *a, [] {}, [] {
    *a += *b;
    benchmark::DoNotOptimize(a->getData());
  });
}

void BM_Canny3DPhantom(benchmark::State& state) {
  VARO::ImageBase<unsigned short> work;
  std::cout.setstate(std::ios::failbit);  // the progress lines of every call
  runAgainstMemcpy(state, phantom(), [&] { work = phantom(); }, [&] {
    benchmark::DoNotOptimize(VARO::compute3DCannyEdges(&work, 20.0f));
  });
  std::cout.clear();
}

}  // namespace

BENCHMARK(BM_AddVolumes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Canny3DPhantom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
