// Geometric reshaping of a volume: sub-images, downsampling, quarter turns,
// resampling and power-of-two scaling. Included only by
// varolib/src/ImageBase.cpp.
//
// Element indices are formed in 64 bits, so images of 2^31 to 2^32 elements
// work as well. An operation that replaces the voxel buffer builds the new
// one completely before it touches the image: a failed allocation throws the
// library's allocation exception and leaves the image as it was. The buffer
// that replaces an old one belongs to the image, also when the old one was
// external (that one is let go, not freed).
//
// resample samples through the kernels of ImageBaseSampling.hpp with the
// per-axis taps and weights computed once per output index, which gives
// exactly the values of the virtual samplers at the same coordinates.
#ifndef VARO_COMMON_IMAGEBASERESAMPLE_HPP
#define VARO_COMMON_IMAGEBASERESAMPLE_HPP

#include <Common/ImageBase.h>
#include <Common/ImageBaseSampling.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace VARO {
namespace detail {

struct AlignedDeleter {
  void operator()(void* p) const { alignedFree(p); }
};
template <typename T>
using AlignedBuffer = std::unique_ptr<T[], AlignedDeleter>;

// A buffer of count elements (count > 0), not cleared, for an operation
// that writes every element of it; a failed allocation is reported as
// allocateBuffer reports it.
template <typename T>
AlignedBuffer<T> allocateElements(size_t count) {
  void* p = nullptr;
  if (count <= size_t(PTRDIFF_MAX) / sizeof(T)) p = alignedAlloc(count * sizeof(T));
  if (!p) {
    std::cout << "Common >> " << "Error while initializing!\n" << std::flush;
    throw std::runtime_error("VARO::ImageBase Buffer Allocation error!");
  }
  return AlignedBuffer<T>(static_cast<T*>(p));
}

// The product of the five extents when it stays below 2^32, else 2^32.
inline uint64_t elementProduct(const int n[5]) {
  uint64_t p = 1;
  for (int k = 0; k < 5; ++k) {
    p *= uint64_t(n[k] < 0 ? 0 : n[k]);
    if (p >= (uint64_t(1) << 32)) return uint64_t(1) << 32;
  }
  return p;
}

// A block mean stored into T: truncated toward zero; for int and unsigned
// int a mean that rounded past the type's largest value stores that value.
template <typename T>
inline T storeMean(float m) {
  if constexpr (std::is_same<T, int>::value) {
    if (m >= 2147483648.0f) return std::numeric_limits<int>::max();
  } else if constexpr (std::is_same<T, unsigned int>::value) {
    if (m >= 4294967296.0f) return std::numeric_limits<unsigned int>::max();
  }
  return ImageBase<T>::fromFloat(m);
}

// The sampling factor of one axis: (old - 1) / (new - 1), 1 for a new size
// of 1.
inline float samplingFactor(int oldSize, int newSize) {
  return newSize > 1 ? static_cast<float>(oldSize - 1) / static_cast<float>(newSize - 1) : 1.0f;
}

// A source coordinate kept below the last voxel: from old size - 1 on (and
// above 1) it becomes old size - 1.0001, formed in double precision.
inline float limitCoordinate(float c, int oldSize) {
  if (c >= static_cast<float>(oldSize - 1) && c > 1.0f)
    return static_cast<float>(static_cast<double>(oldSize - 1) - static_cast<double>(0.0001f));
  return c;
}

// The limited source coordinates of every output index along one axis.
inline std::vector<float> sourceCoordinates(int newSize, int oldSize, float factor) {
  std::vector<float> c(static_cast<size_t>(newSize));
  for (int i = 0; i < newSize; ++i) c[size_t(i)] = limitCoordinate(float(i) * factor, oldSize);
  return c;
}

inline std::vector<LinearAxis> linearAxes(const std::vector<float>& c, int n, size_t stride) {
  std::vector<LinearAxis> a(c.size());
  for (size_t i = 0; i < c.size(); ++i) a[i] = linearAxis(c[i], n, stride);
  return a;
}

inline std::vector<CubicAxis> cubicAxes(const std::vector<float>& c, int n, size_t stride) {
  std::vector<CubicAxis> a(c.size());
  for (size_t i = 0; i < c.size(); ++i) a[i] = cubicAxis(c[i], n, stride);
  return a;
}

// Element offsets of an integer index taken from each coordinate: truncated
// (slices and frames of the bilinear and trilinear modes) or rounded half up
// (the nearest voxel), kept inside 0 ... n - 1.
inline std::vector<size_t> truncatedOffsets(const std::vector<float>& c, int n, size_t stride) {
  std::vector<size_t> o(c.size());
  for (size_t i = 0; i < c.size(); ++i) o[i] = clampTap(truncToInt32(c[i]), n) * stride;
  return o;
}
inline std::vector<size_t> nearestOffsets(const std::vector<float>& c, int n, size_t stride) {
  std::vector<size_t> o(c.size());
  for (size_t i = 0; i < c.size(); ++i) o[i] = clampTap(truncToInt32(c[i] + 0.5f), n) * stride;
  return o;
}

#if defined(__SSE2__)
// Trilinear resampling of a one-channel image with single-precision
// arithmetic, four output voxels of a row at a time: each lane goes through
// exactly the operations of trilinearAt (the same products, added in the
// same order, no fused operations), so the values are bit for bit those of
// getValueTriLinear.
template <typename T>
void resampleTrilinearSse(const T* src, T* out, const std::vector<LinearAxis>& ax,
                          const std::vector<LinearAxis>& ay, const std::vector<LinearAxis>& az,
                          const std::vector<size_t>& frameOff, size_t W, size_t H, size_t D,
                          size_t F) {
  typedef SingleArithmetic<T> A;
  T* o = out;
  for (size_t f = 0; f < F; ++f) {
    const T* const base = src + frameOff[f];
    for (size_t z = 0; z < D; ++z)
      for (size_t y = 0; y < H; ++y) {
        const LinearAxis& Y = ay[y];
        const LinearAxis& Z = az[z];
        const __m128 wy[2] = {_mm_set1_ps(Y.w[0]), _mm_set1_ps(Y.w[1])};
        const __m128 wz[2] = {_mm_set1_ps(Z.w[0]), _mm_set1_ps(Z.w[1])};
        size_t x = 0;
        for (; x + 4 <= W; x += 4) {
          const LinearAxis* X = &ax[x];
          const __m128 wx[2] = {_mm_setr_ps(X[0].w[0], X[1].w[0], X[2].w[0], X[3].w[0]),
                                _mm_setr_ps(X[0].w[1], X[1].w[1], X[2].w[1], X[3].w[1])};
          const size_t first[4] = {X[0].off[0], X[1].off[0], X[2].off[0], X[3].off[0]};
          bool adjacent = true;
          for (int l = 0; l < 4; ++l) adjacent = adjacent && X[l].off[1] == X[l].off[0] + 1;
          __m128 sum = _mm_setzero_ps();
          for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j) {
              const size_t rowOff = Z.off[k] + Y.off[j];
              __m128 tap[2];
              if (adjacent) {
                tapPair(base, first, rowOff, 1, tap);
              } else {
                for (int i = 0; i < 2; ++i)
                  tap[i] = _mm_setr_ps(A::tap(base[rowOff + X[0].off[i]]), A::tap(base[rowOff + X[1].off[i]]),
                                       A::tap(base[rowOff + X[2].off[i]]), A::tap(base[rowOff + X[3].off[i]]));
              }
              for (int i = 0; i < 2; ++i)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(tap[i], wx[i]), wy[j]), wz[k]));
            }
          alignas(16) float v[4];
          _mm_store_ps(v, sum);
          for (int l = 0; l < 4; ++l) *o++ = ImageBase<T>::fromFloat(v[l]);
        }
        for (; x < W; ++x) *o++ = ImageBase<T>::fromFloat(trilinearAt<T, A>(base, ax[x], Y, Z));
      }
  }
}
#endif

}  // namespace detail

// ---------------------------------------------------------------- sub-images

template <typename T>
Image* ImageBase<T>::getSubImage(const Region& r) {
  if (!buffer || elementCount == 0) {
    std::cout << "Error: getSubImage needs an image with voxels." << std::endl;
    return nullptr;
  }
  for (int k = 0; k < 5; ++k) {
    const int64_t lo = r.lower[k], up = r.upper[k], n = dim[k];
    if (lo < 0 || lo > up || up >= n || int64_t(r.size[k]) != up - lo + 1) {
      static const char* const names[5] = {"channels", "x", "y", "z", "frames"};
      std::cout << "Error: getSubImage region " << lo << " ... " << up << " (size "
                << r.size[k] << ") does not fit the image's " << n << " " << names[k] << "."
                << std::endl;
      return nullptr;
    }
  }
  std::unique_ptr<ImageBase<T>> out(new ImageBase<T>());
  out->setDimensions(r.size);
  if (!out->externalBuffer && !out->buffer && out->elementCount > 0)
    out->allocateBuffer(out->elementCount);
  for (int k = 0; k < 5; ++k) out->spacing[k] = spacing[k];
  for (int k = 0; k < 3; ++k) out->position[k] = position[k];

  // The region's elements in storage order; whole voxels copy a row at once.
  const size_t C = uint32_t(dim.channels);
  const size_t runX = size_t(r.size[1]);
  const bool wholeVoxels = r.lower[0] == 0 && r.size[0] == dim.channels;
  T* dst = out->buffer;
  for (int f = r.lower[4]; f <= r.upper[4]; ++f)
    for (int z = r.lower[3]; z <= r.upper[3]; ++z)
      for (int y = r.lower[2]; y <= r.upper[2]; ++y) {
        const T* src = buffer + size_t(f) * frameSize + size_t(z) * sliceSize +
                       size_t(y) * lineSize + size_t(r.lower[1]) * C + size_t(r.lower[0]);
        if (wholeVoxels) {
          std::memcpy(dst, src, runX * C * sizeof(T));
          dst += runX * C;
        } else {
          for (size_t x = 0; x < runX; ++x, src += C)
            for (int c = 0; c < r.size[0]; ++c) *dst++ = src[c];
        }
      }
  return out.release();
}

// ---------------------------------------------------------------- downsampling

template <typename T>
void ImageBase<T>::downsample(int fx, int fy, int fz, int ft) {
  if (!buffer || elementCount == 0) return;
  if (fx == 1 && fy == 1 && fz == 1 && ft == 1) return;
  const int factor[4] = {fx, fy, fz, ft};
  const int size[4] = {dim.width, dim.height, dim.depth, dim.frames};
  static const char* const axes[4] = {"x", "y", "z", "time"};
  for (int a = 0; a < 4; ++a)
    if (factor[a] < 1 || factor[a] > size[a]) {
      std::cout << "Error: downsampling factor " << factor[a] << " along " << axes[a]
                << " must lie between 1 and the image's size " << size[a] << "." << std::endl;
      return;
    }
  const int nW = dim.width / fx, nH = dim.height / fy, nD = dim.depth / fz, nF = dim.frames / ft;
  if (nW * fx != dim.width || nH * fy != dim.height || nD * fz != dim.depth ||
      nF * ft != dim.frames)
    std::cout << "Warning: Image will be cropped!" << std::endl;

  const size_t C = uint32_t(dim.channels);
  const size_t count = C * size_t(nW) * size_t(nH) * size_t(nD) * size_t(nF);
  detail::AlignedBuffer<T> out = detail::allocateElements<T>(count);
  const float divisor = static_cast<float>(uint64_t(fx) * uint64_t(fy) * uint64_t(fz) * uint64_t(ft));
  std::vector<float> acc(C);
  T* dst = out.get();
  for (int f = 0; f < nF; ++f)
    for (int z = 0; z < nD; ++z)
      for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x) {
          for (size_t c = 0; c < C; ++c) acc[c] = 0.0f;
          for (int dt = 0; dt < ft; ++dt)
            for (int dz = 0; dz < fz; ++dz)
              for (int dy = 0; dy < fy; ++dy) {
                const T* src = buffer + size_t(f * ft + dt) * frameSize +
                               size_t(z * fz + dz) * sliceSize + size_t(y * fy + dy) * lineSize +
                               size_t(x) * size_t(fx) * C;
                for (int dx = 0; dx < fx; ++dx, src += C)
                  for (size_t c = 0; c < C; ++c) acc[c] += toFloat(src[c]);
              }
          for (size_t c = 0; c < C; ++c) *dst++ = detail::storeMean<T>(acc[c] / divisor);
        }

  const float ns[4] = {spacing[1] * float(fx), spacing[2] * float(fy), spacing[3] * float(fz),
                       spacing[4] * float(ft)};
  releaseBuffer();
  setDimensions(Dim(dim.channels, nW, nH, nD, nF));
  for (int k = 0; k < 4; ++k) spacing[k + 1] = ns[k];
  buffer = out.release();
  externalBuffer = false;
  computeMinMax();
  if (verbose)
    std::cout << "Image downsampled, new size " << nW << " x " << nH << " x " << nD << std::endl;
}

// ---------------------------------------------------------------- quarter turns

template <typename T>
void ImageBase<T>::rotate90(int axis) {
  if (axis < 0 || axis > 2) {
    std::cout << "Error: rotate90 turns about axis 0, 1 or 2, not " << axis << "." << std::endl;
    return;
  }
  if (!buffer || elementCount == 0) return;
  detail::AlignedBuffer<T> out = detail::allocateElements<T>(elementCount);
  const size_t C = uint32_t(dim.channels), W = uint32_t(dim.width), H = uint32_t(dim.height),
               D = uint32_t(dim.depth), F = uint32_t(dim.frames);
  Dim nd = dim;
  if (axis == 0) std::swap(nd.height, nd.depth);
  else if (axis == 1) std::swap(nd.width, nd.depth);
  else std::swap(nd.width, nd.height);
  const size_t nW = uint32_t(nd.width), nH = uint32_t(nd.height);
  const T* src = buffer;
  for (size_t f = 0; f < F; ++f) {
    T* frame = out.get() + f * size_t(frameSize);
    for (size_t z = 0; z < D; ++z)
      for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x, src += C) {
          size_t nx, ny, nz;
          if (axis == 0) { nx = x; ny = z; nz = H - 1 - y; }
          else if (axis == 1) { nx = D - 1 - z; ny = y; nz = x; }
          else { nx = y; ny = W - 1 - x; nz = z; }
          T* dst = frame + ((nz * nH + ny) * nW + nx) * C;
          for (size_t c = 0; c < C; ++c) dst[c] = src[c];
        }
  }
  if (axis == 0) std::swap(spacing[2], spacing[3]);
  else if (axis == 1) std::swap(spacing[1], spacing[3]);
  else std::swap(spacing[1], spacing[2]);
  releaseBuffer();
  setDimensions(nd);
  buffer = out.release();
  externalBuffer = false;
  if (verbose) std::cout << "Rotated image around axis " << axis << std::endl;
}

// ---------------------------------------------------------------- resampling

template <typename T>
Image* ImageBase<T>::resample2D(int width, int height, int mode) {
  return resample(width, height, dim.depth, dim.frames, mode, false);
}

template <typename T>
Image* ImageBase<T>::resample(int width, int height, int depth, int frames, int mode,
                              bool createNew) {
  const float fx = detail::samplingFactor(dim.width, width);
  const float fy = detail::samplingFactor(dim.height, height);
  const float fz = detail::samplingFactor(dim.depth, depth);
  const float ft = detail::samplingFactor(dim.frames, frames);
  if (depth <= 1 && (mode == TriLinear || mode == TriCubic)) {
    std::cerr << "Warning: TriLinear/Tricubic Interpolation requested, but only one dimension of "
                 "slices found." << std::endl
              << "Switching to BiLinear Interpolation" << std::endl;
    mode = BiLinear;
  }
  if (frames <= 1 && mode == QuadriLinear) {
    std::cerr << "Warning: QuadriLinear Interpolation requested, but only one dimension of time "
                 "found." << std::endl
              << "Switching to TriLinear Interpolation" << std::endl;
    mode = TriLinear;
  }
  const float ns[4] = {spacing[1] * fx, spacing[2] * fy, spacing[3] * fz, spacing[4] * ft};
  if (!buffer || elementCount == 0) return nullptr;
  const int extents[5] = {dim.channels, width, height, depth, frames};
  if (width < 1 || height < 1 || depth < 1 || frames < 1 ||
      detail::elementProduct(extents) >= (uint64_t(1) << 32)) {
    std::cout << "Error: cannot resample to " << width << " x " << height << " x " << depth
              << " x " << frames << " (sizes must be at least 1 and the image below 2^32 "
              << "elements)." << std::endl;
    return nullptr;
  }
  const size_t C = uint32_t(dim.channels);
  const size_t count = size_t(detail::elementProduct(extents));

  std::unique_ptr<ImageBase<T>> created;
  detail::AlignedBuffer<T> fresh;
  T* out;
  if (createNew) {
    // The new image as init makes it; its buffer is not cleared first, as
    // every element is written below.
    created.reset(new ImageBase<T>());
    created->setDimensions(Dim(dim.channels, width, height, depth, frames));
    created->buffer = detail::allocateElements<T>(count).release();
    created->externalBuffer = false;
    out = created->buffer;
  } else {
    fresh = detail::allocateElements<T>(count);
    out = fresh.get();
  }

  // Source coordinates per output index, computed once per axis.
  const std::vector<float> cx = detail::sourceCoordinates(width, dim.width, fx);
  const std::vector<float> cy = detail::sourceCoordinates(height, dim.height, fy);
  const std::vector<float> cz = detail::sourceCoordinates(depth, dim.depth, fz);
  const std::vector<float> ct = detail::sourceCoordinates(frames, dim.frames, ft);
  const size_t W = size_t(width), H = size_t(height), D = size_t(depth), F = size_t(frames);
  const T* const src = buffer;

  // Calls sample(x, y, z, f, channel) for every output element in storage order.
  auto fillAll = [&](auto sample) {
    T* o = out;
    for (size_t f = 0; f < F; ++f)
      for (size_t z = 0; z < D; ++z)
        for (size_t y = 0; y < H; ++y)
          for (size_t x = 0; x < W; ++x)
            for (size_t ch = 0; ch < C; ++ch) *o++ = fromFloat(sample(x, y, z, f, ch));
  };
  // The modes with one value for every channel and frame: sample(x, y, z)
  // fills frame 0, the other frames are copies of it.
  auto fillShared = [&](auto sample) {
    T* o = out;
    for (size_t z = 0; z < D; ++z)
      for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
          const T v = fromFloat(sample(x, y, z));
          for (size_t ch = 0; ch < C; ++ch) *o++ = v;
        }
    const size_t frameElements = C * W * H * D;
    for (size_t f = 1; f < F; ++f)
      std::memcpy(out + f * frameElements, out, frameElements * sizeof(T));
  };

  typedef detail::LinearArithmetic<T> A;
  switch (mode) {
    case TriLinear: {
      const auto ax = detail::linearAxes(cx, dim.width, C);
      const auto ay = detail::linearAxes(cy, dim.height, lineSize);
      const auto az = detail::linearAxes(cz, dim.depth, sliceSize);
      const auto frameOff = detail::truncatedOffsets(ct, dim.frames, frameSize);
#if defined(__SSE2__)
      if constexpr (!std::is_same<T, double>::value) {
        if (C == 1) {
          detail::resampleTrilinearSse(src, out, ax, ay, az, frameOff, W, H, D, F);
          break;
        }
      }
#endif
      fillAll([&](size_t x, size_t y, size_t z, size_t f, size_t ch) {
        return A::result(detail::trilinearAt<T, A>(src + frameOff[f] + ch, ax[x], ay[y], az[z]));
      });
      break;
    }
    case BiLinear: {
      const auto ax = detail::linearAxes(cx, dim.width, C);
      const auto ay = detail::linearAxes(cy, dim.height, lineSize);
      const auto sliceOff = detail::truncatedOffsets(cz, dim.depth, sliceSize);
      const auto frameOff = detail::truncatedOffsets(ct, dim.frames, frameSize);
      fillAll([&](size_t x, size_t y, size_t z, size_t f, size_t ch) {
        return A::result(
            detail::bilinearAt<T, A>(src + sliceOff[z] + frameOff[f] + ch, ax[x], ay[y]));
      });
      break;
    }
    case QuadriLinear: {
      const auto ax = detail::linearAxes(cx, dim.width, C);
      const auto ay = detail::linearAxes(cy, dim.height, lineSize);
      const auto az = detail::linearAxes(cz, dim.depth, sliceSize);
      const auto at = detail::linearAxes(ct, dim.frames, frameSize);
      fillAll([&](size_t x, size_t y, size_t z, size_t f, size_t ch) {
        return A::result(detail::quadrilinearAt<T, A>(src + ch, ax[x], ay[y], az[z], at[f]));
      });
      break;
    }
    case TriCubic: {
      const auto ax = detail::cubicAxes(cx, dim.width, C);
      const auto ay = detail::cubicAxes(cy, dim.height, lineSize);
      const auto az = detail::cubicAxes(cz, dim.depth, sliceSize);
      fillShared([&](size_t x, size_t y, size_t z) {
        return detail::tricubicAt(src, ax[x], ay[y], az[z]);
      });
      break;
    }
    case BiLinearCubic: {
      const auto ax = detail::linearAxes(cx, dim.width, C);
      const auto ay = detail::linearAxes(cy, dim.height, lineSize);
      const auto az = detail::cubicAxes(cz, dim.depth, sliceSize);
      fillShared([&](size_t x, size_t y, size_t z) {
        return detail::bilinearCubicAt(src, ax[x], ay[y], az[z]);
      });
      break;
    }
    default: {  // the nearest voxel of channel 0, frame 0
      const auto ox = detail::nearestOffsets(cx, dim.width, C);
      const auto oy = detail::nearestOffsets(cy, dim.height, lineSize);
      const auto oz = detail::nearestOffsets(cz, dim.depth, sliceSize);
      fillShared([&](size_t x, size_t y, size_t z) { return toFloat(src[ox[x] + oy[y] + oz[z]]); });
      break;
    }
  }

  if (createNew) {
    created->setSpacing(ns[0], ns[1], ns[2], ns[3]);
    created->computeMinMax();
    return created.release();
  }
  releaseBuffer();
  setDimensions(Dim(dim.channels, width, height, depth, frames));
  setSpacing(ns[0], ns[1], ns[2], ns[3]);
  buffer = fresh.release();
  externalBuffer = false;
  computeMinMax();
  if (verbose)
    std::cout << "Image resampled, new size " << width << " x " << height << " x " << depth
              << std::endl;
  return nullptr;
}

// ---------------------------------------------------------------- power-of-two scaling

namespace detail {
// The smallest power of two not below n (n >= 1); 0 stays 0. -1 when it
// does not fit an int.
inline int64_t powerOfTwoAtLeast(int n) {
  if (n <= 0) return n;
  int64_t p = 1;
  while (p < n) p <<= 1;
  return p > std::numeric_limits<int>::max() ? -1 : p;
}
}  // namespace detail

template <typename T>
void ImageBase<T>::scaleToPowerOfTwo(int mode) {
  if (!buffer) return;
  const int64_t w = detail::powerOfTwoAtLeast(dim.width), h = detail::powerOfTwoAtLeast(dim.height),
                d = detail::powerOfTwoAtLeast(dim.depth);
  if (w == dim.width && h == dim.height && d == dim.depth) return;
  if (w < 0 || h < 0 || d < 0) {
    std::cout << "Error: the image is too large to be scaled to powers of two." << std::endl;
    return;
  }
  resample(int(w), int(h), int(d), dim.frames, mode, false);
  if (verbose && dim.width == w && dim.height == h && dim.depth == d)
    std::cout << "Scaled to power of two, new width = " << w << ", height = " << h
              << ", depth = " << d << std::endl;
}

template <typename T>
void ImageBase<T>::scaleToPowerOfTwo2D(int mode) {
  if (!buffer) return;
  const int64_t w = detail::powerOfTwoAtLeast(dim.width), h = detail::powerOfTwoAtLeast(dim.height);
  if (w == dim.width && h == dim.height) return;
  if (w < 0 || h < 0) {
    std::cout << "Error: the image is too large to be scaled to powers of two." << std::endl;
    return;
  }
  resample(int(w), int(h), dim.depth, dim.frames, mode, false);
}

}  // namespace VARO

#endif
