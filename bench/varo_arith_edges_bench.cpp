// Arithmetic and 3-D edge speed on 512 x 512 x 160 unsigned short volumes:
// a += b, and the 3-D Canny-style edges of a phantom (a bright sphere in a
// darker background with mild noise). Each benchmark times memcpy of one
// volume's bytes in the same loop and reports "x_memcpy", its own time as a
// multiple of that copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>

#include "Common/CannyEdges.h"
#include "Common/ImageBase.h"

namespace {

constexpr int kW = 512, kH = 512, kD = 160;

std::unique_ptr<VARO::ImageBase<unsigned short>> noise(unsigned int seed, int amplitude) {
  std::unique_ptr<VARO::ImageBase<unsigned short>> v(new VARO::ImageBase<unsigned short>());
  v->init(kW, kH, kD, 1, 1);
  v->setVerbose(0);
  unsigned short* b = v->getBuffer();
  unsigned int s = seed;
  for (size_t i = 0; i < v->getElementCount(); ++i) {
    s = s * 1103515245u + 12345u;
    b[i] = static_cast<unsigned short>((s >> 16) % unsigned(amplitude));
  }
  return v;
}

// Background 400, a sphere of radius 60 at the centre at 1600, noise of
// amplitude 40.
VARO::ImageBase<unsigned short>& phantom() {
  static VARO::ImageBase<unsigned short>* img = [] {
    auto v = noise(99, 40);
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

using Clock = std::chrono::steady_clock;

// setup() runs before each timed op() and outside the timing.
template <typename Setup, typename Op>
void runAgainstMemcpy(benchmark::State& state, VARO::ImageBase<unsigned short>& src, Setup setup, Op op) {
  const size_t bytes = src.getElementCount() * sizeof(unsigned short);
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
  std::memset(copy.get(), 1, bytes);
  double opSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    setup();
    const auto t0 = Clock::now();
    std::memcpy(copy.get(), src.getBuffer(), bytes);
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

void BM_AddVolumes(benchmark::State& state) {
  static auto a = noise(1, 4096);
  static auto b = noise(2, 4096);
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
