// Sampling between voxels: bilinear, trilinear, quadrilinear, tricubic and
// bilinear-cubic interpolation of ImageBase<T>. Included by
// varolib/src/ImageBase.cpp, which instantiates the samplers, and by the
// sources of the library that sample through the kernels of namespace
// detail (resampling, rigid resampling).
//
// Coordinates are voxel indices. The cell of a coordinate is its value
// truncated toward zero, the fraction what remains (negative below 0). A tap
// outside the volume reads the nearest border voxel along that axis: the tap
// index is clamped, never the coordinate, so a coordinate in (-1, 0) still
// extrapolates from the taps 0 and 1 and no coordinate reads outside the
// buffer. An image without voxels samples 0, as does a channel it lacks.
#ifndef VARO_COMMON_IMAGEBASESAMPLING_HPP
#define VARO_COMMON_IMAGEBASESAMPLING_HPP

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VARO {
namespace detail {

// Base index and fraction of one coordinate. From 2^24 on every float is an
// integer, so the fraction is 0 there; bases beyond +-2^40 (and infinities)
// saturate, which the tap clamp turns into the border voxel. NaN keeps NaN
// weights on the taps of voxel 0.
struct SampleCell {
  int64_t base;
  float frac;
};

inline SampleCell sampleCell(float v) {
  constexpr float kLimit = 1099511627776.0f;  // 2^40
  if (v > -kLimit && v < kLimit) {
    const int64_t b = static_cast<int64_t>(v);
    return SampleCell{b, v - static_cast<float>(b)};
  }
  if (v != v) return SampleCell{0, v};
  return SampleCell{v > 0.0f ? (int64_t(1) << 40) : -(int64_t(1) << 40), 0.0f};
}

// The border rule: a tap index kept inside 0 ... n - 1 (n >= 1).
inline size_t clampTap(int64_t i, int n) {
  if (i <= 0) return 0;
  if (i >= int64_t(n)) return size_t(n) - 1;
  return size_t(i);
}

// Element offsets and weights of the two linear taps along one axis.
struct LinearAxis {
  size_t off[2];
  float w[2];
};

inline LinearAxis linearAxis(float v, int n, size_t stride) {
  const SampleCell cell = sampleCell(v);
  LinearAxis a;
  a.off[0] = clampTap(cell.base, n) * stride;
  a.off[1] = clampTap(cell.base + 1, n) * stride;
  a.w[0] = 1.0f - cell.frac;
  a.w[1] = cell.frac;
  return a;
}

// Element offsets of the four cubic taps base - 1 ... base + 2 along one
// axis, with the cubic-convolution weights (a = -1) of the fraction.
struct CubicAxis {
  size_t off[4];
  float w[4];
};

inline void cubicWeights(float t, float w[4]) {
  w[0] = ((2.0f - t) * t - 1.0f) * t;
  w[1] = (t - 2.0f) * t * t + 1.0f;
  w[2] = ((1.0f - t) * t + 1.0f) * t;
  w[3] = (t - 1.0f) * t * t;
}

inline CubicAxis cubicAxis(float v, int n, size_t stride) {
  const SampleCell cell = sampleCell(v);
  CubicAxis a;
  for (int k = 0; k < 4; ++k) a.off[k] = clampTap(cell.base - 1 + k, n) * stride;
  cubicWeights(cell.frac, a.w);
  return a;
}

// Tap values in single precision, as the cubic samplers use them for every
// voxel type.
template <typename T>
struct SingleArithmetic {
  typedef float type;
  static float tap(T v) { return Display::toFloat<T>(v); }
  static float weight(float w) { return w; }
  static float result(float s) { return s; }
};
// The linear samplers keep double voxels in double precision (weights
// widened, products and sums in double, the result rounded once).
template <typename T>
struct LinearArithmetic : SingleArithmetic<T> {};
template <>
struct LinearArithmetic<double> {
  typedef double type;
  static double tap(double v) { return v; }
  static double weight(float w) { return static_cast<double>(w); }
  static float result(double s) { return Display::toFloat<double>(s); }
};

// True when the image has voxels to sample.
inline bool samplable(const void* buffer, const Dim& d) {
  return buffer && d.channels >= 1 && d.width >= 1 && d.height >= 1 && d.depth >= 1 &&
         d.frames >= 1;
}

// Bilinear sample of one channel in the plane starting at element base.
template <typename T, typename A>
inline typename A::type bilinearAt(const T* p, const LinearAxis& ax, const LinearAxis& ay) {
  typedef typename A::type R;
  const R wx0 = A::weight(ax.w[0]), wx1 = A::weight(ax.w[1]);
  const R wy0 = A::weight(ay.w[0]), wy1 = A::weight(ay.w[1]);
  R s = A::tap(p[ay.off[0] + ax.off[0]]) * wx0 * wy0;
  s += A::tap(p[ay.off[0] + ax.off[1]]) * wx1 * wy0;
  s += A::tap(p[ay.off[1] + ax.off[0]]) * wx0 * wy1;
  s += A::tap(p[ay.off[1] + ax.off[1]]) * wx1 * wy1;
  return s;
}

// Trilinear sample of one channel: the eight taps x fastest, then y, then z,
// each value times its x, y and z weights, added in that order.
template <typename T, typename A>
inline typename A::type trilinearAt(const T* p, const LinearAxis& ax, const LinearAxis& ay,
                                    const LinearAxis& az) {
  typedef typename A::type R;
  R s = 0;
  for (int k = 0; k < 2; ++k) {
    const R wz = A::weight(az.w[k]);
    for (int j = 0; j < 2; ++j) {
      const R wy = A::weight(ay.w[j]);
      const T* row = p + az.off[k] + ay.off[j];
      for (int i = 0; i < 2; ++i) s += A::tap(row[ax.off[i]]) * A::weight(ax.w[i]) * wy * wz;
    }
  }
  return s;
}

// Quadrilinear sample of one channel: the trilinear taps of the two frames,
// each value times its x, y, z and t weights.
template <typename T, typename A>
inline typename A::type quadrilinearAt(const T* p, const LinearAxis& ax, const LinearAxis& ay,
                                       const LinearAxis& az, const LinearAxis& at) {
  typedef typename A::type R;
  R s = 0;
  for (int l = 0; l < 2; ++l) {
    const R wt = A::weight(at.w[l]);
    const T* f = p + at.off[l];
    for (int k = 0; k < 2; ++k) {
      const R wz = A::weight(az.w[k]);
      for (int j = 0; j < 2; ++j) {
        const R wy = A::weight(ay.w[j]);
        const T* row = f + az.off[k] + ay.off[j];
        for (int i = 0; i < 2; ++i)
          s += A::tap(row[ax.off[i]]) * A::weight(ax.w[i]) * wy * wz * wt;
      }
    }
  }
  return s;
}

// Tricubic sample of the channel whose first element is p, in single
// precision: the 64 taps slice by slice, row by row, each value times
// wy_j * wx_i * wz_k.
template <typename T>
inline float tricubicAt(const T* p, const CubicAxis& ax, const CubicAxis& ay,
                        const CubicAxis& az) {
  float s = 0.0f;
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) {
      const T* row = p + az.off[k] + ay.off[j];
      for (int i = 0; i < 4; ++i)
        s += Display::toFloat<T>(row[ax.off[i]]) * (ay.w[j] * ax.w[i] * az.w[k]);
    }
  return s;
}

// Bilinear-cubic sample of the channel whose first element is p: the
// bilinear samples of four slices (single precision) with the cubic weights.
template <typename T>
inline float bilinearCubicAt(const T* p, const LinearAxis& ax, const LinearAxis& ay,
                             const CubicAxis& az) {
  float s = 0.0f;
  for (int k = 0; k < 4; ++k) s += bilinearAt<T, SingleArithmetic<T>>(p + az.off[k], ax, ay) * az.w[k];
  return s;
}

#if defined(__SSE2__)
// The taps at o[l] + off (tap[0]) and one voxel further along x (tap[1]) of
// four lanes, as single-precision values.
template <typename S>
inline void tapPair(const S* b, const size_t o[4], size_t off, size_t strideX, __m128 tap[2]) {
  for (int i = 0; i < 2; ++i) {
    const size_t e = off + (i ? strideX : 0);
    tap[i] = _mm_setr_ps(Display::toFloat<S>(b[o[0] + e]), Display::toFloat<S>(b[o[1] + e]),
                         Display::toFloat<S>(b[o[2] + e]), Display::toFloat<S>(b[o[3] + e]));
  }
}
// 16-bit voxels of one channel: both taps of a lane in one 32-bit read,
// converted exactly.
template <>
inline void tapPair<unsigned short>(const unsigned short* b, const size_t o[4], size_t off,
                                    size_t strideX, __m128 tap[2]) {
  if (strideX != 1) {
    for (int i = 0; i < 2; ++i) {
      const size_t e = off + (i ? strideX : 0);
      tap[i] = _mm_cvtepi32_ps(_mm_setr_epi32(b[o[0] + e], b[o[1] + e], b[o[2] + e], b[o[3] + e]));
    }
    return;
  }
  uint32_t pair[4];
  for (int l = 0; l < 4; ++l) std::memcpy(&pair[l], b + o[l] + off, 4);
  const __m128i v = _mm_setr_epi32(int(pair[0]), int(pair[1]), int(pair[2]), int(pair[3]));
  const __m128i first = _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
  const __m128i second = _mm_srli_epi32(v, 16);
  // Little-endian: the element at the lower address is the low half.
  tap[0] = _mm_cvtepi32_ps(first);
  tap[1] = _mm_cvtepi32_ps(second);
}

#endif

}  // namespace detail

// ---------------------------------------------------------------- linear samplers

template <typename T>
float ImageBase<T>::getValueBiLinear(float x, float y, int slice, int frame, int channel) {
  if (!detail::samplable(buffer, dim) || channel < 0 || channel >= dim.channels)
    return 0.0f;
  typedef detail::LinearArithmetic<T> A;
  const detail::LinearAxis ax = detail::linearAxis(x, dim.width, size_t(dim.channels));
  const detail::LinearAxis ay = detail::linearAxis(y, dim.height, lineSize);
  const T* p = buffer + detail::clampTap(slice, dim.depth) * sliceSize +
               detail::clampTap(frame, dim.frames) * frameSize + size_t(channel);
  return A::result(detail::bilinearAt<T, A>(p, ax, ay));
}

template <typename T>
float ImageBase<T>::getValueTriLinear(float x, float y, float z, int frame, int channel) {
  if (!detail::samplable(buffer, dim) || channel < 0 || channel >= dim.channels)
    return 0.0f;
  typedef detail::LinearArithmetic<T> A;
  const detail::LinearAxis ax = detail::linearAxis(x, dim.width, size_t(dim.channels));
  const detail::LinearAxis ay = detail::linearAxis(y, dim.height, lineSize);
  const detail::LinearAxis az = detail::linearAxis(z, dim.depth, sliceSize);
  const T* p = buffer + detail::clampTap(frame, dim.frames) * frameSize + size_t(channel);
  return A::result(detail::trilinearAt<T, A>(p, ax, ay, az));
}

template <typename T>
float ImageBase<T>::getValueTriLinearStrided(float x, float y, float z, int frame, int channel) {
  if (!detail::samplable(buffer, dim) || channel < 0 || channel >= dim.channels)
    return 0.0f;
  // The same taps, addressed through the element strides.
  typedef detail::LinearArithmetic<T> A;
  const detail::LinearAxis ax = detail::linearAxis(x, dim.width, size_t(uint32_t(strides[1])));
  const detail::LinearAxis ay = detail::linearAxis(y, dim.height, size_t(uint32_t(strides[2])));
  const detail::LinearAxis az = detail::linearAxis(z, dim.depth, size_t(uint32_t(strides[3])));
  const T* p = buffer + detail::clampTap(frame, dim.frames) * size_t(uint32_t(strides[4])) +
               size_t(channel);
  return A::result(detail::trilinearAt<T, A>(p, ax, ay, az));
}

template <typename T>
float ImageBase<T>::getValueQuadriLinear(float x, float y, float z, float t, int channel) {
  if (!detail::samplable(buffer, dim) || channel < 0 || channel >= dim.channels)
    return 0.0f;
  typedef detail::LinearArithmetic<T> A;
  const detail::LinearAxis ax = detail::linearAxis(x, dim.width, size_t(dim.channels));
  const detail::LinearAxis ay = detail::linearAxis(y, dim.height, lineSize);
  const detail::LinearAxis az = detail::linearAxis(z, dim.depth, sliceSize);
  const detail::LinearAxis at = detail::linearAxis(t, dim.frames, frameSize);
  return A::result(detail::quadrilinearAt<T, A>(buffer + size_t(channel), ax, ay, az, at));
}

// ---------------------------------------------------------------- cubic samplers
// Frame 0; taps in single precision for every voxel type.

template <typename T>
void ImageBase<T>::getVoxelTriCubic(float* out, float x, float y, float z) {
  if (!out) return;
  const int C = dim.channels;
  for (int c = 0; c < C; ++c) out[c] = 0.0f;
  if (!detail::samplable(buffer, dim)) return;
  const detail::CubicAxis ax = detail::cubicAxis(x, dim.width, size_t(C));
  const detail::CubicAxis ay = detail::cubicAxis(y, dim.height, lineSize);
  const detail::CubicAxis az = detail::cubicAxis(z, dim.depth, sliceSize);
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) {
      const T* row = buffer + az.off[k] + ay.off[j];
      for (int i = 0; i < 4; ++i) {
        const float w = ay.w[j] * ax.w[i] * az.w[k];
        const T* tap = row + ax.off[i];
        for (int c = 0; c < C; ++c) out[c] += Display::toFloat<T>(tap[c]) * w;
      }
    }
}

template <typename T>
float ImageBase<T>::getValueTriCubic(float x, float y, float z) {
  // Channel 0 of getVoxelTriCubic: every channel accumulates on its own, so
  // summing only this one gives the same value.
  if (!detail::samplable(buffer, dim))
    return 0.0f;
  const detail::CubicAxis ax = detail::cubicAxis(x, dim.width, size_t(dim.channels));
  const detail::CubicAxis ay = detail::cubicAxis(y, dim.height, lineSize);
  const detail::CubicAxis az = detail::cubicAxis(z, dim.depth, sliceSize);
  return detail::tricubicAt(buffer, ax, ay, az);
}

template <typename T>
void ImageBase<T>::getVoxelBiLinearCubic(float* out, float x, float y, float z) {
  if (!out) return;
  const int C = dim.channels;
  for (int c = 0; c < C; ++c) out[c] = 0.0f;
  if (!detail::samplable(buffer, dim)) return;
  typedef detail::SingleArithmetic<T> A;
  const detail::LinearAxis ax = detail::linearAxis(x, dim.width, size_t(C));
  const detail::LinearAxis ay = detail::linearAxis(y, dim.height, lineSize);
  const detail::CubicAxis az = detail::cubicAxis(z, dim.depth, sliceSize);
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < C; ++c)
      out[c] += detail::bilinearAt<T, A>(buffer + az.off[k] + size_t(c), ax, ay) * az.w[k];
}

template <typename T>
float ImageBase<T>::getValueBiLinearCubic(float x, float y, float z) {
  // Channel 0 of getVoxelBiLinearCubic, as getValueTriCubic returns channel 0.
  if (!detail::samplable(buffer, dim))
    return 0.0f;
  const detail::LinearAxis ax = detail::linearAxis(x, dim.width, size_t(dim.channels));
  const detail::LinearAxis ay = detail::linearAxis(y, dim.height, lineSize);
  const detail::CubicAxis az = detail::cubicAxis(z, dim.depth, sliceSize);
  return detail::bilinearCubicAt(buffer, ax, ay, az);
}

}  // namespace VARO

#endif
