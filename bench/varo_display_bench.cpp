// Display conversion speed of a 512 x 512 x 160 unsigned short volume: axial
// (the volume drawing's getSliceUByte at the origin of a padded buffer, the
// slice selector's getAxialSliceUByte without padding, and the centred padded
// one), sagittal and coronal 8-bit slices and the whole volume to 8 bits. Each
// benchmark times memcpy of the same number of source bytes in the same loop
// and reports "x_memcpy", its own time as a multiple of that copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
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

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs op(i) for the benchmark's iterations and, alternately with it, a
// memcpy of copyBytes taken from another part of the volume (so that both
// read memory that is not in the cache from the step before). Counters, each
// op's time as a multiple of the copy's: "x_memcpy" of the wall times summed
// over the run, "x_memcpy_cpu" of this thread's processor times (not
// stretched when other processes take the machine), "x_memcpy_best" of the
// fastest op against the fastest copy.
template <typename Op>
void runAgainstMemcpy(benchmark::State& state, size_t copyBytes, Op op) {
  using Clock = std::chrono::steady_clock;
  VARO::ImageBase<unsigned short>& img = volume();
  const unsigned char* src = reinterpret_cast<const unsigned char*>(img.getBuffer());
  const size_t volumeBytes = img.getElementCount() * sizeof(unsigned short);
  std::unique_ptr<unsigned char[]> copy(new unsigned char[copyBytes]);
  std::memset(copy.get(), 1, copyBytes);
  double copyWall = 0, opWall = 0, copyCpu = 0, opCpu = 0;
  double copyBest = 1e30, opBest = 1e30;
  int i = 0;
  for (auto _ : state) {
    const size_t offset = (static_cast<size_t>(i) * 7919 * 4096) % (volumeBytes - copyBytes + 1);
    const double c0 = threadSeconds();
    const auto t0 = Clock::now();
    std::memcpy(copy.get(), src + offset, copyBytes);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    const double c1 = threadSeconds();
    op(i);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    const double c2 = threadSeconds();
    const double cw = std::chrono::duration<double>(t1 - t0).count();
    const double ow = std::chrono::duration<double>(t2 - t1).count();
    copyWall += cw;
    opWall += ow;
    copyCpu += c1 - c0;
    opCpu += c2 - c1;
    copyBest = std::min(copyBest, cw);
    opBest = std::min(opBest, ow);
    state.SetIterationTime(ow);
    ++i;
  }
  state.counters["x_memcpy"] = copyWall > 0 ? opWall / copyWall : 0;
  state.counters["x_memcpy_cpu"] = copyCpu > 0 ? opCpu / copyCpu : 0;
  state.counters["x_memcpy_best"] = copyBest > 0 ? opBest / copyBest : 0;
  state.counters["op_cpu_us"] = 1e6 * opCpu / double(state.iterations());
  state.counters["copy_cpu_us"] = 1e6 * copyCpu / double(state.iterations());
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

// The slice selector's call: the plane at its own size, no padding.
void BM_AxialSliceUnpadded(benchmark::State& state) {
  std::vector<unsigned char> out(static_cast<size_t>(kW) * kH);
  runAgainstMemcpy(state, size_t(kW) * kH * 2, [&](int i) {
    volume().getAxialSliceUByte(out.data(), (i * 37) % kD, 0, false);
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

// The least a sagittal plane can cost: reading its voxels (one per cache
// line, in the conversion's order) and nothing else, to set the conversion's
// ratio beside.
void BM_SagittalGatherOnly(benchmark::State& state) {
  const unsigned short* v = volume().getBuffer();
  const size_t line = kW, slice = size_t(kW) * kH;
  runAgainstMemcpy(state, size_t(kH) * kD * 2, [&](int i) {
    const unsigned short* s = v + size_t((i * 37) % kW);
    unsigned sum = 0;
    for (size_t z = 0; z < size_t(kD); ++z)
      for (size_t y = 0; y < size_t(kH); ++y) sum += s[z * slice + y * line];
    benchmark::DoNotOptimize(sum);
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
  std::memset(out.get(), 0, size_t(kW) * kH * kD);  // pages in before the timing
  runAgainstMemcpy(state, size_t(kW) * kH * kD * 2, [&](int) {
    volume().getUByteData(out.get(), false);
    benchmark::DoNotOptimize(out.get());
  });
}

}  // namespace

BENCHMARK(BM_AxialSlice)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AxialSliceAtOrigin)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AxialSliceUnpadded)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SagittalSlice)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SagittalSliceStepping)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SagittalGatherOnly)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoronalSlice)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeVolumeToBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
