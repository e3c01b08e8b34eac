// Display conversion speed of a 512 x 512 x 160 unsigned short volume: axial,
// sagittal and coronal 8-bit slices and the whole volume to 8 bits. Each
// benchmark times memcpy of the same number of source bytes in the same loop
// and reports "x_memcpy", its own time as a multiple of that copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "Common/DisplayMapping.h"
#include "Common/ImageBase.h"
#include "varo_bench_support.h"

namespace {

using benchsupport::kD;
using benchsupport::kH;
using benchsupport::kW;

VARO::ImageBase<unsigned short>& volume() {
  static VARO::ImageBase<unsigned short>* img = [] {
    auto v = benchsupport::randomVolume(12345, 4096);
    v->setIntensityRange(100, 2100, 0);
    return v.release();
  }();
  return *img;
}

// Runs op(i) for the benchmark's iterations and, interleaved with it, a
// memcpy of copyBytes taken from another part of the volume (so that both
// read memory that is not in the cache from the step before).
template <typename Op>
void runAgainstMemcpy(benchmark::State& state, size_t copyBytes, Op op) {
  VARO::ImageBase<unsigned short>& img = volume();
  const unsigned char* src = reinterpret_cast<const unsigned char*>(img.getBuffer());
  const size_t volumeBytes = img.getElementCount() * sizeof(unsigned short);
  std::unique_ptr<unsigned char[]> copy(new unsigned char[copyBytes]);
  benchsupport::timeAgainstCopy(
      state, [](int) {},
      [&](int i) {
        const size_t offset =
            (static_cast<size_t>(i) * 7919 * 4096) % (volumeBytes - copyBytes + 1);
        std::memcpy(copy.get(), src + offset, copyBytes);
      },
      op);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(copyBytes));
}

void BM_AxialSlice(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(kW) * kH);
  runAgainstMemcpy(state, size_t(kW) * kH * 2, [&](int i) {
    volume().getAxialSliceUByte(out.data(), (i * 37) % kD, 0, true);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_AxialSliceAtOrigin(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(kW) * kH);
  runAgainstMemcpy(state, size_t(kW) * kH * 2, [&](int i) {
    volume().getSliceUByte(out.data(), (i * 37) % kD, 0, true);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_SagittalSlice(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(VARO::nextPowerOfTwo(kH)) *
                                 VARO::nextPowerOfTwo(kD));
  runAgainstMemcpy(state, size_t(kH) * kD * 2, [&](int i) {
    volume().getSagittalSliceUByte(out.data(), (i * 37) % kW, 0, true);
    benchmark::DoNotOptimize(out.data());
  });
}

// Stepping through neighbouring sagittal planes, as a view does: the cache
// lines of one plane hold the next planes too.
void BM_SagittalSliceStepping(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(VARO::nextPowerOfTwo(kH)) *
                                 VARO::nextPowerOfTwo(kD));
  runAgainstMemcpy(state, size_t(kH) * kD * 2, [&](int i) {
    volume().getSagittalSliceUByte(out.data(), i % kW, 0, true);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_CoronalSlice(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(VARO::nextPowerOfTwo(kW)) *
                                 VARO::nextPowerOfTwo(kD));
  runAgainstMemcpy(state, size_t(kW) * kD * 2, [&](int i) {
    volume().getCoronalSliceUByte(out.data(), (i * 37) % kH, 0, true);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_WholeVolumeToBytes(benchmark::State& state) {
  std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(kW) * kH * kD]);
  runAgainstMemcpy(state, size_t(kW) * kH * kD * 2, [&](int) {
    volume().getUByteData(out.get(), false);
    benchmark::DoNotOptimize(out.get());
  });
}

}  // namespace

BENCHMARK(BM_AxialSlice)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AxialSliceAtOrigin)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SagittalSlice)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SagittalSliceStepping)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoronalSlice)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeVolumeToBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
