// Row kernels and result writers shared by the filters, gradients and
// Hessians of ImageBase<T> (ImageBaseFilter.hpp) and the edge filters.
//
// Every kernel here works element by element on whole rows: element i of a
// result row depends only on element i of its inputs, and the operations on
// one element are those of a plain per-voxel loop, in the same order. So a
// row computed here holds exactly the values of that loop, whatever vector
// width the kernel uses.
#ifndef VARO_COMMON_IMAGEFILTERSUPPORT_H
#define VARO_COMMON_IMAGEFILTERSUPPORT_H

#include <Common/Image.h>
#include <Common/ImageBase.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace VARO {
namespace detail {

// Threads for the passes over a volume (at most eight, and no more than the
// processors this process may run on).
inline unsigned volumeThreads() {
  return std::max(1u, std::min(8u, usableProcessors()));
}

// Runs body(b, e) over [begin, end) cut into up to `threads` consecutive
// ranges, the first on this thread; returns when all are done and rethrows
// the first exception a range threw. A range whose thread cannot be
// started runs here.
template <typename Body>
void forRanges(size_t begin, size_t end, unsigned threads, const Body& body) {
  const size_t n = end > begin ? end - begin : 0;
  const size_t parts = std::max<size_t>(1, std::min<size_t>(threads, n));
  if (parts == 1) {
    body(begin, end);
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](size_t k) {
    try {
      body(begin + n * k / parts, begin + n * (k + 1) / parts);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < parts; ++k) {
    try {
      helpers.emplace_back(run, k);
    } catch (...) {
      run(k);
    }
  }
  run(0);
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// acc[i] = acc[i] + w * p[i], product and sum in single precision.
void accumulateRow(float* acc, const float* p, float w, size_t n);
// acc[i] = acc[i] + w * p[i], the product of the widened weight and p[i] and
// the sum in double precision, the sum rounded back to single precision.
void accumulateRow(float* acc, const double* p, float w, size_t n);

// out[i] = the sum over t = 0 .. taps-1, in that order and starting from 0,
// of w[t] * p[t][i]: single-precision products and sums (float planes), or
// double-precision products and sums rounded back to single precision after
// every term (double planes). The same operations as accumulateRow applied
// tap after tap to a row of zeros, kept in registers.
void sumTaps(float* out, const float* const* p, const float* w, int taps, size_t n);
void sumTaps(float* out, const double* const* p, const float* w, int taps, size_t n);

// The default in-plane gradient kernel on a slice whose values are
// integers of magnitude below 2^16 (8- and 16-bit sources): every partial
// sum is an integer below 2^24, exact in single precision in any order, so
// the separable form below gives the kernel's sums exactly. up, mid and down
// point at column x-1 of rows y-1, y, y+1; for i = 0 .. n-1, column x = i+1:
// g0 = row above (1 2 1) minus row below, g1 = column left (1 2 1) minus
// column right.
void defaultGradientRow(const float* up, const float* mid, const float* down, float* g0,
                        float* g1, size_t n);

// The default 3-D gradient kernel on a volume of such integers, one slice z
// at a time. prev, cur, next are slices z-1, z, z+1 (w * h values each);
// boxPrev and boxNext are the 3 x 3 in-plane sums plus the centre of slices
// z-1 and z+1 (see planeBoxPlusCentre); cz, b and c are scratch slices.
// Fills gx, gy, gz of the interior rows and columns of slice z (w * h values
// each, the rest untouched).
void planeBoxPlusCentre(const float* s, float* out, int w, int h);
void defaultGradient3DSlice(const float* prev, const float* cur, const float* next,
                            const float* boxPrev, const float* boxNext, float* cz, float* b,
                            float* c, float* gx, float* gy, float* gz, int w, int h);

// Gives a new image of the data-type code made by createImage and sized by
// init, whose buffer is not cleared: for a result every element of which the
// caller writes. Null for a code createImage does not know.
Image* createUnclearedImage(GLenum type, int width, int height, int depth, int frames,
                            int channels);

// Lowers lo to every v[i] below it and raises hi to every v[i] above it
// (strict comparisons, so NaN never enters).
void foldRange(const float* v, size_t n, float& lo, float& hi);

// v[i] = floor(v[i] + 1/2) as double-precision arithmetic gives it, back in
// single precision (halves go up; infinities and NaN stay).
void roundHalfUp(float* v, size_t n);

// Clamps every v[i] into [lower, upper]; returns how many were changed.
size_t clampRow(float* v, size_t n, float lower, float upper);

// v[i] = sqrt((gy[i]^2 + gx[i]^2) + gz[i]^2) in single precision.
void magnitudeRow(const float* gx, const float* gy, const float* gz, float* out, size_t n);

// The double-to-float rounding of the library (no undefined conversion of
// finite values beyond the float range).
float roundToFloat(double v);

// Writes single-precision values into an image as its sequential cursor
// does (setNextValue after resetCursor): element 0, 1, 2, ... converted to
// the voxel type, nothing past the element count. Images of the eight voxel
// types are written through their buffer; any other image through its
// virtual setNextValue. finish() leaves the image's cursor where the
// sequence of setNextValue calls would have left it.
class SequentialSink {
 public:
  explicit SequentialSink(Image* image);
  // Whether values go straight into a buffer of `count` elements or more:
  // sinks moved apart with seek may then fill disjoint parts of one image
  // on several threads.
  bool direct(size_t count) const { return type_ != 0 && count_ >= count; }
  // The next value goes to element pos.
  void seek(size_t pos) { pos_ = pos; }
  // n values in order.
  void put(const float* v, size_t n);
  // For i = 0 .. n-1 the values c[0][i], ..., c[k-1][i] (k ≤ 4).
  void putInterleaved(const float* const* c, int k, size_t n);
  void finish();

 private:
  std::vector<float> row_;
  Image* image_;
  GLenum type_;
  void* buffer_;
  size_t count_;
  size_t pos_;
  float last_;
};

// Runs slices(z0, z1, sink, lo, hi, count) over the slices [first, end)
// whose results follow one another in sink, perSlice values each: on several
// threads, each range of slices into its own sink placed at its first value,
// when the sink writes straight into a buffer that holds them all; else in
// one go. Widens [lo, hi] and adds to count as the single run would (bounds
// are minima and maxima, whatever the order); sink ends where the single run
// leaves it.
template <typename Slices>
void fillSlices(SequentialSink& sink, size_t perSlice, int first, int end, float& lo, float& hi,
                size_t& count, const Slices& slices) {
  const size_t n = end > first ? size_t(end - first) : 0;
  const size_t parts = std::min<size_t>(volumeThreads(), n);
  if (parts < 2 || perSlice == 0 || !sink.direct(perSlice * n)) {
    slices(first, end, sink, lo, hi, count);
    return;
  }
  std::vector<SequentialSink> sinks(parts, sink);
  std::vector<float> los(parts, lo), his(parts, hi);
  std::vector<size_t> counts(parts, 0);
  forRanges(0, parts, unsigned(parts), [&](size_t k0, size_t k1) {
    for (size_t q = k0; q < k1; ++q) {
      const int z0 = first + int(n * q / parts), z1 = first + int(n * (q + 1) / parts);
      sinks[q].seek(size_t(z0 - first) * perSlice);
      slices(z0, z1, sinks[q], los[q], his[q], counts[q]);
    }
  });
  for (size_t q = 0; q < parts; ++q) {
    lo = std::min(lo, los[q]);
    hi = std::max(hi, his[q]);
    count += counts[q];
  }
  sink = sinks.back();
}

// Writes single-precision values into channel 0 of frame 0 of an image at
// voxel coordinates, as setValue(v, x, y, z, 0, 0) does; finish() leaves the
// cursor behind the last voxel written.
class VoxelSink {
 public:
  explicit VoxelSink(Image* image);
  // Voxels (x0 .. x0+n-1, y, z).
  void putRow(const float* v, int x0, size_t n, int y, int z);
  void finish();

 private:
  Image* image_;
  GLenum type_;
  void* buffer_;
  size_t count_;
  uint64_t channels_, line_, slice_;
  bool any_;
  uint64_t lastIndex_;
  float last_;
  int lastX_, lastY_, lastZ_;
};

}  // namespace detail
}  // namespace VARO

#endif
