// Shared by the imaging-library benchmarks: 512 x 512 x 160 unsigned short
// volumes of pseudo-random values, and the loop that times an operation
// against a memcpy of a volume's bytes in the same iterations.
#ifndef TIVORE_BENCH_VARO_BENCH_SUPPORT_H
#define TIVORE_BENCH_VARO_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "Common/ImageBase.h"

namespace benchsupport {

constexpr int kW = 512, kH = 512, kD = 160;

// Values (s >> 16) % modulus of a linear congruential sequence from seed
// (modulus 4096: 12-bit MR values).
inline std::unique_ptr<VARO::ImageBase<unsigned short>> randomVolume(unsigned int seed,
                                                                     unsigned int modulus) {
  std::unique_ptr<VARO::ImageBase<unsigned short>> v(new VARO::ImageBase<unsigned short>());
  v->init(kW, kH, kD, 1, 1);
  v->setVerbose(0);
  unsigned short* b = v->getBuffer();
  unsigned int s = seed;
  for (size_t i = 0; i < v->getElementCount(); ++i) {
    s = s * 1103515245u + 12345u;
    b[i] = static_cast<unsigned short>((s >> 16) % modulus);
  }
  return v;
}

// The timing loop: for iteration i, setup(i) outside the timing, then
// copy(i) and op(i) timed apart. An iteration's time is op's; the counter
// "x_memcpy" is op's total as a multiple of the copies'.
template <typename Setup, typename Copy, typename Op>
void timeAgainstCopy(benchmark::State& state, Setup setup, Copy copy, Op op) {
  using Clock = std::chrono::steady_clock;
  double opSeconds = 0, copySeconds = 0;
  int i = 0;
  for (auto _ : state) {
    setup(i);
    const auto t0 = Clock::now();
    copy(i);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    op(i);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    copySeconds += std::chrono::duration<double>(t1 - t0).count();
    const double s = std::chrono::duration<double>(t2 - t1).count();
    opSeconds += s;
    state.SetIterationTime(s);
    ++i;
  }
  state.counters["x_memcpy"] = copySeconds > 0 ? opSeconds / copySeconds : 0;
}

// Runs op() for the benchmark's iterations and, before each, a memcpy of
// src's bytes; setup() runs before both, outside the timing.
template <typename Setup, typename Op>
void runAgainstMemcpy(benchmark::State& state, VARO::ImageBase<unsigned short>& src,
                      Setup setup, Op op) {
  const size_t bytes = src.getElementCount() * sizeof(unsigned short);
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
  std::memset(copy.get(), 1, bytes);
  timeAgainstCopy(
      state, [&](int) { setup(); },
      [&](int) { std::memcpy(copy.get(), src.getBuffer(), bytes); }, [&](int) { op(); });
}

template <typename Op>
void runAgainstMemcpy(benchmark::State& state, VARO::ImageBase<unsigned short>& src, Op op) {
  runAgainstMemcpy(state, src, [] {}, op);
}

}  // namespace benchsupport

#endif
