// Filtering with border replication, in-plane gradients and Hessians, and
// three-dimensional gradients of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
//
// Every sum adds its terms in a fixed order (the window's or kernel's own),
// in single precision (double sources: see below), skipping weights equal to
// 0. The operations compute whole rows at a time: one slice of the source is
// turned into single precision once (the same conversion each term would
// make), and each non-zero weight is added to a row of running sums at once
// (ImageFilterSupport.h). Per voxel that is the same sequence of roundings
// as a voxel-by-voxel loop, so the values are identical to it.
//
// Double sources: the slice filter, the gradients and the Hessian keep the
// stored doubles and form each term and sum in double precision, rounding
// the running sum to single precision after every term; the 3-D filter
// rounds the stored double to single precision first.
//
// Multi-channel sources of the gradients are read through channel 0 (the
// channel stride is taken into account); the Hessian reads channels 0 and 1
// of a source of two or more channels as the two gradient components.
#ifndef VARO_COMMON_IMAGEBASEFILTER_HPP
#define VARO_COMMON_IMAGEBASEFILTER_HPP

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>
#include <Common/ImageFilterSupport.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace VARO {
namespace detail {

// The 3 x 3 kernel of the in-plane gradient when none is given.
constexpr float kDefaultGradientKernel[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
// The 3 x 3 x 3 kernel of the 3-D gradient when none is given: plane p = 0
// (offset -1) 1 1 1 / 1 2 1 / 1 1 1, plane p = 1 all 0, plane p = 2 the
// negated first plane.
constexpr float kDefault3DGradientKernel[27] = {1,  1,  1,  1,  2,  1,  1,  1,  1,
                                                0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                -1, -1, -1, -1, -2, -1, -1, -1, -1};

// The element type a slice of a T source is held in while the sums are
// formed: float, except double for double sources whose sums work in double
// precision.
template <typename T, bool doubleSums>
struct PlaneType {
  typedef float type;
};
template <>
struct PlaneType<double, true> {
  typedef double type;
};

// n values of a source read with a stride, as the sums see them.
template <typename T>
inline void loadPlane(const T* src, size_t stride, size_t n, float* out) {
  if (stride == 1) {
    for (size_t i = 0; i < n; ++i) out[i] = Display::toFloat<T>(src[i]);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = Display::toFloat<T>(src[i * stride]);
  }
}
inline void loadPlane(const double* src, size_t stride, size_t n, double* out) {
  for (size_t i = 0; i < n; ++i) out[i] = src[i * stride];
}

// A weight and the offsets it applies to.
struct Tap {
  int dx, dy, dz;
  float w;
};

// A new result image: cleared as init clears it when only its first frame
// is written, else with a buffer that is not cleared first (every element
// gets written).
inline Image* newResult(GLenum type, int w, int h, int d, int frames, int channels) {
  if (frames > 1) {
    Image* r = createImage(type);
    if (r) r->init(w, h, d, frames, channels);
    return r;
  }
  return createUnclearedImage(type, w, h, d, frames, channels);
}

// 8- and 16-bit integer voxels: every sum of the default kernels stays an
// integer below 2^24 in magnitude, exact in single precision whatever the
// order of its terms.
template <typename T>
struct SmallInteger {
  static constexpr bool value = std::is_same<T, unsigned char>::value ||
                                std::is_same<T, unsigned short>::value ||
                                std::is_same<T, char>::value || std::is_same<T, short>::value;
};

inline bool sameKernel(const float* k, const float* reference, int n) {
  if (!k) return true;
  for (int i = 0; i < n; ++i)
    if (!(k[i] == reference[i])) return false;
  return true;
}

// Writes "Error: <text>" and a flushing end of line on standard output.
inline void filterError(const char* text) { std::cout << "Error: " << text << std::endl; }

// The clamping range of a 3-D gradient result type: GL_BYTE and GL_SHORT.
inline bool gradientClampRange(GLenum type, float& lower, float& upper) {
  if (type == VARO_GL_BYTE) {
    lower = -128.0f;
    upper = 127.0f;
    return true;
  }
  if (type == VARO_GL_SHORT) {
    lower = -32768.0f;
    upper = 32767.0f;
    return true;
  }
  return false;
}

// The checks and the result shared by the slice and the 3-D filter, in
// their order; null (after its message) when one refuses. A result made here
// is owned by created. With resultMustCover, a given result smaller than the
// source is refused.
template <typename T>
Image* filterTarget(ImageBase<T>& src, GLenum dataType, const float* filter, int windowSize,
                    Image* result, int channel, bool resultMustCover,
                    std::unique_ptr<Image>& created) {
  if (!filter) {
    filterError("Cannot compute filtered image without filter!");
    return nullptr;
  }
  const Dim& dim = src.getDim();
  if (channel < 0 || channel >= dim.channels) {
    filterError("channel out of range, cannot compute filtered image!");
    return nullptr;
  }
  const int W = dim.width, H = dim.height, D = dim.depth;
  if (!src.getBuffer() && size_t(W) * size_t(H) * size_t(D) > 0) {
    filterError("image without voxel buffer, cannot compute filtered image!");
    return nullptr;
  }
  if (resultMustCover && result &&
      (result->getWidth() < W || result->getHeight() < H || result->getDepth() < D)) {
    filterError("result image smaller than the source, cannot compute filtered image!");
    return nullptr;
  }
  if (!result) {
    created.reset(newResult(dataType, W, H, D, dim.frames, 1));
    if (!created) {
      filterError("unknown data type, cannot compute filtered image!");
      return nullptr;
    }
    const float* sp = src.getSpacingArray();
    created->setSpacing(sp[1], sp[2], sp[3], sp[4]);
    created->setPosition(src.getPosition());
  }
  if (windowSize % 2 == 0) {
    filterError("Window size must be an odd number!");
    return nullptr;
  }
  return created ? created.get() : result;
}

// The checks and the result shared by the gradients and the Hessian: a
// signed or floating-point type t, a voxel buffer, and a result of
// width x height x depth x channels (made here with the source's spacing and
// owned by created, unless one is given). Null (after the message, naming
// what is computed) when one refuses.
template <typename T>
Image* gradientTarget(ImageBase<T>& src, GLenum t, const char* what, int width, int height,
                      int depth, int channels, Image* result, std::unique_ptr<Image>& created) {
  const std::string computing = std::string(", cannot compute ") + what + "!";
  if (t & 1u) {
    filterError(("unsigned data type" + computing).c_str());
    return nullptr;
  }
  const Dim& dim = src.getDim();
  if (!src.getBuffer() && size_t(dim.width) * size_t(dim.height) * size_t(dim.depth) > 0) {
    filterError(("image without voxel buffer" + computing).c_str());
    return nullptr;
  }
  if (!result) {
    created.reset(newResult(t, width, height, depth, 1, channels));
    if (!created) {
      filterError(("unknown data type" + computing).c_str());
      return nullptr;
    }
    const float* sp = src.getSpacingArray();
    created->setSpacing(sp[1], sp[2], sp[3], sp[4]);
  }
  return created ? created.get() : result;
}

}  // namespace detail

// ---------------------------------------------------------------- slice filter

template <typename T>
Image* ImageBase<T>::computeFilteredImage(GLenum dataType, const float* filter, int windowSize,
                                          Image* result, int channel) {
  if (dataType & 1u) {
    detail::filterError("unsigned data type, cannot compute filtered image!");
    return nullptr;
  }
  std::unique_ptr<Image> created;
  Image* out = detail::filterTarget(*this, dataType, filter, windowSize, result, channel, false,
                                    created);
  if (!out) return nullptr;
  const int W = dim.width, H = dim.height, D = dim.depth;
  const size_t C = size_t(dim.channels);
  const size_t plane = size_t(W) * size_t(H);

  const int n = windowSize, h = (n - 1) / 2;
  std::vector<detail::Tap> taps;
  if (n >= 1)
    for (int dy = -h; dy <= h; ++dy)
      for (int dx = -h; dx <= h; ++dx) {
        const float w = filter[size_t(dy + h) * size_t(n) + size_t(dx + h)];
        if (w != 0.0f) taps.push_back(detail::Tap{dx, dy, 0, w});
      }
  // Interior rows and columns (none when the window does not fit).
  const bool fits = n >= 1 && n <= W && n <= H;
  typedef typename detail::PlaneType<T, true>::type P;
  std::vector<P> slice(fits && !taps.empty() ? plane : 0);
  std::vector<const P*> ptrs(taps.size());
  std::vector<float> weights;
  for (const detail::Tap& t : taps) weights.push_back(t.w);
  std::vector<float> row(size_t(W > 0 ? W : 0));
  float lo = 1e16f, hi = -1e16f;
  detail::SequentialSink sink(out);
  for (int z = 0; z < D; ++z) {
    if (!slice.empty())
      detail::loadPlane(buffer + size_t(z) * plane * C + size_t(channel), C, plane, slice.data());
    for (int y = 0; y < H; ++y) {
      std::fill(row.begin(), row.end(), 0.0f);
      if (!slice.empty() && y >= h && y <= H - 1 - h) {
        for (size_t i = 0; i < taps.size(); ++i)
          ptrs[i] = slice.data() + size_t(y + taps[i].dy) * size_t(W) + size_t(h + taps[i].dx);
        detail::sumTaps(row.data() + h, ptrs.data(), weights.data(), int(taps.size()), size_t(W - 2 * h));
      }
      detail::foldRange(row.data(), row.size(), lo, hi);
      sink.put(row.data(), row.size());
    }
  }
  sink.finish();
  out->replicateBorder(h);
  out->setIntensityRange(lo, hi, 0);
  created.release();
  return out;
}

// ---------------------------------------------------------------- 3-D filter

template <typename T>
Image* ImageBase<T>::compute3DFilteredImage(GLenum dataType, const float* filter, int windowSize,
                                            Image* result, int channel) {
  std::unique_ptr<Image> created;
  Image* out = detail::filterTarget(*this, dataType, filter, windowSize, result, channel, true,
                                    created);
  if (!out) return nullptr;
  const int W = dim.width, H = dim.height, D = dim.depth;
  const size_t C = size_t(dim.channels);
  const size_t plane = size_t(W) * size_t(H);

  const int n = windowSize, h = (n - 1) / 2;
  std::vector<detail::Tap> taps;
  if (n >= 1)
    for (int dy = -h; dy <= h; ++dy)
      for (int dx = -h; dx <= h; ++dx)
        for (int dz = -h; dz <= h; ++dz) {
          const float w =
              filter[(size_t(dy + h) * size_t(n) + size_t(dx + h)) * size_t(n) + size_t(dz + h)];
          if (w != 0.0f) taps.push_back(detail::Tap{dx, dy, dz, w});
        }
  const bool fits = n >= 1 && n <= W && n <= H && n <= D && !taps.empty();
  // A ring of n slices in single precision: slice z' sits in slot z' mod n.
  std::vector<float> ring(fits ? size_t(n) * plane : 0);
  auto slot = [&](int zz) { return ring.data() + size_t(zz % n) * plane; };
  auto load = [&](int zz) {
    detail::loadPlane(buffer + size_t(zz) * plane * C + size_t(channel), C, plane, slot(zz));
  };
  if (fits)
    for (int zz = 0; zz < n - 1; ++zz) load(zz);
  std::vector<const float*> ptrs(taps.size());
  std::vector<float> weights;
  for (const detail::Tap& t : taps) weights.push_back(t.w);
  std::vector<float> row(size_t(W > 0 ? W : 0));
  float lo = 1e16f, hi = -1e16f;
  out->resetCursor();
  detail::VoxelSink sink(out);
  for (int z = 0; z < D; ++z) {
    const bool zIn = fits && z >= h && z <= D - 1 - h;
    if (zIn) load(z + h);
    for (int y = 0; y < H; ++y) {
      std::fill(row.begin(), row.end(), 0.0f);
      if (zIn && y >= h && y <= H - 1 - h) {
        for (size_t i = 0; i < taps.size(); ++i)
          ptrs[i] = slot(z + taps[i].dz) + size_t(y + taps[i].dy) * size_t(W) + size_t(h + taps[i].dx);
        detail::sumTaps(row.data() + h, ptrs.data(), weights.data(), int(taps.size()), size_t(W - 2 * h));
      }
      detail::foldRange(row.data(), row.size(), lo, hi);
      detail::roundHalfUp(row.data(), row.size());
      sink.putRow(row.data(), 0, row.size(), y, z);
    }
  }
  sink.finish();
  out->setIntensityRange(lo, hi, 0);
  created.release();
  return out;
}

// ---------------------------------------------------------------- border replication

template <typename T>
void ImageBase<T>::replicateBorder(int width) {
  const int b = width, W = dim.width, H = dim.height, D = dim.depth;
  // Without an inner voxel (2b + 1 beyond the width or height) nothing is
  // replicated.
  if (b <= 0 || !buffer || 2 * int64_t(b) + 1 > W || 2 * int64_t(b) + 1 > H) return;
  const size_t plane = size_t(W) * size_t(H);
  if (plane * size_t(D) > elementCount) return;
  for (int z = 0; z < D; ++z) {
    T* s = buffer + size_t(z) * plane;
    for (int y = 0; y < H; ++y) {
      T* r = s + size_t(y) * size_t(W);
      for (int x = 0; x < b; ++x) r[x] = r[b];
      for (int x = W - b; x < W; ++x) r[x] = r[W - 1 - b];
    }
    for (int y = 0; y < b; ++y) std::copy(s + size_t(b) * W, s + size_t(b + 1) * W, s + size_t(y) * W);
    for (int y = H - b; y < H; ++y)
      std::copy(s + size_t(H - 1 - b) * W, s + size_t(H - b) * W, s + size_t(y) * W);
  }
}

// ---------------------------------------------------------------- in-plane gradient

template <typename T>
Image* ImageBase<T>::computeGradient(GLenum dataType, const float* kernel, bool keepSize,
                                     Image* result) {
  const GLenum t = dataType ? dataType : detail::GLTypeOf<T>::value;
  const int W = dim.width, H = dim.height, D = dim.depth;
  const size_t C = size_t(dim.channels);
  const size_t plane = size_t(W) * size_t(H);
  const float* k = kernel ? kernel : detail::kDefaultGradientKernel;
  const int b = keepSize ? 0 : 1;
  const int OW = W - 2 * b > 0 ? W - 2 * b : 0, OH = H - 2 * b > 0 ? H - 2 * b : 0;
  std::unique_ptr<Image> created;
  Image* out = detail::gradientTarget(*this, t, "gradient", OW, OH, D, 2, result, created);
  if (!out) return nullptr;

  // Interior voxels: 1 .. W-2 by 1 .. H-2.
  const bool interior = W >= 3 && H >= 3;
  typedef typename detail::PlaneType<T, true>::type P;
  const bool separable =
      detail::SmallInteger<T>::value && detail::sameKernel(k, detail::kDefaultGradientKernel, 9);
  // Slices [z0, z1) into a sink placed at slice z0, widening [lo, hi].
  auto slices = [&](int z0, int z1, detail::SequentialSink& sink, float& lo, float& hi) {
    std::vector<P> slice(interior && OW > 0 && OH > 0 ? plane : 0);
    std::vector<float> g0(size_t(W > 0 ? W : 0)), g1(g0.size());
    for (int z = z0; z < z1 && OW > 0 && OH > 0; ++z) {
      if (!slice.empty()) detail::loadPlane(buffer + size_t(z) * plane * C, C, plane, slice.data());
      for (int y = b; y <= H - 1 - b; ++y) {
        std::fill(g0.begin(), g0.end(), 0.0f);
        std::fill(g1.begin(), g1.end(), 0.0f);
        if constexpr (detail::SmallInteger<T>::value) {
          if (separable && interior && y >= 1 && y <= H - 2) {
            const float* s = slice.data();
            detail::defaultGradientRow(s + size_t(y - 1) * W, s + size_t(y) * W,
                                       s + size_t(y + 1) * W, g0.data() + 1, g1.data() + 1,
                                       size_t(W - 2));
          }
        }
        if (!separable && interior && y >= 1 && y <= H - 2) {
          const P* p0[9];
          const P* p1[9];
          float w[9];
          int nt = 0;
          for (int i = 0; i < 9; ++i) {
            if (k[i] == 0.0f) continue;
            const int a = i % 3 - 1, c = i / 3 - 1;
            p0[nt] = slice.data() + size_t(y + c) * W + size_t(1 + a);
            p1[nt] = slice.data() + size_t(y + a) * W + size_t(1 + c);
            w[nt++] = k[i];
          }
          detail::sumTaps(g0.data() + 1, p0, w, nt, size_t(W - 2));
          detail::sumTaps(g1.data() + 1, p1, w, nt, size_t(W - 2));
        }
        const float* comps[2] = {g0.data() + b, g1.data() + b};
        detail::foldRange(comps[0], size_t(OW), lo, hi);
        detail::foldRange(comps[1], size_t(OW), lo, hi);
        sink.putInterleaved(comps, 2, size_t(OW));
      }
    }
  };
  float lo = 1e16f, hi = -1e16f;
  size_t unused = 0;
  detail::SequentialSink sink(out);
  detail::fillSlices(sink, 2 * size_t(OW) * size_t(OH), 0, D, lo, hi, unused,
                     [&](int z0, int z1, detail::SequentialSink& s, float& l, float& u, size_t&) {
                       slices(z0, z1, s, l, u);
                     });
  sink.finish();
  out->setIntensityRange(lo, hi, 0);
  out->setIntensityRange(lo, hi, 1);
  created.release();
  return out;
}

// ---------------------------------------------------------------- Hessian

template <typename T>
Image* ImageBase<T>::computeHessian(GLenum dataType, const float* kernel, Image* result) {
  const GLenum t = dataType ? dataType : detail::GLTypeOf<T>::value;
  const int W = dim.width, H = dim.height, D = dim.depth;
  const size_t C = size_t(dim.channels);
  const size_t plane = size_t(W) * size_t(H);
  // Without a kernel both passes use the gradient's default kernel.
  const float* k = kernel ? kernel : detail::kDefaultGradientKernel;
  std::unique_ptr<Image> created;
  Image* out = detail::gradientTarget(*this, t, "hessian", W, H, D, 3, result, created);
  if (!out) return nullptr;

  if (C == 1) {
    // First pass into the source's own type; an unsigned source takes the
    // requested (signed or floating-point) type instead.
    const GLenum own = detail::GLTypeOf<T>::value;
    const GLenum first = (own & 1u) ? t : own;
    std::unique_ptr<Image> gradient(computeGradient(first, k, true, nullptr));
    if (!gradient) return nullptr;  // the created result goes with `created`
    if (!gradient->computeHessian(gradient->getGLDataType(), k, out)) return nullptr;
    created.release();
    return out;
  }

  const bool interior = W >= 3 && H >= 3;
  typedef typename detail::PlaneType<T, true>::type P;
  std::vector<P> s0(interior && C >= 2 ? plane : 0), s1(s0.size());
  std::vector<float> h0(size_t(W > 0 ? W : 0)), h1(h0.size()), h2(h0.size());
  float lo[3] = {1e16f, 1e16f, 1e16f}, hi[3] = {-1e16f, -1e16f, -1e16f};
  detail::SequentialSink sink(out);
  for (int z = 0; z < D; ++z) {
    if (!s0.empty()) {
      detail::loadPlane(buffer + size_t(z) * plane * C, C, plane, s0.data());
      detail::loadPlane(buffer + size_t(z) * plane * C + 1, C, plane, s1.data());
    }
    for (int y = 0; y < H; ++y) {
      std::fill(h0.begin(), h0.end(), 0.0f);
      std::fill(h1.begin(), h1.end(), 0.0f);
      std::fill(h2.begin(), h2.end(), 0.0f);
      if (!s0.empty() && y >= 1 && y <= H - 2) {
        const P* p0[9];
        const P* p1[9];
        const P* p2[9];
        float w[9];
        int nt = 0;
        for (int i = 0; i < 9; ++i) {
          if (k[i] == 0.0f) continue;
          const int a = i % 3 - 1, c = i / 3 - 1;
          p0[nt] = s0.data() + size_t(y + c) * W + size_t(1 + a);
          p1[nt] = s0.data() + size_t(y + a) * W + size_t(1 + c);
          p2[nt] = s1.data() + size_t(y + a) * W + size_t(1 + c);
          w[nt++] = k[i];
        }
        const size_t len = size_t(W - 2);
        detail::sumTaps(h0.data() + 1, p0, w, nt, len);
        detail::sumTaps(h1.data() + 1, p1, w, nt, len);
        detail::sumTaps(h2.data() + 1, p2, w, nt, len);
      }
      const float* comps[3] = {h0.data(), h1.data(), h2.data()};
      for (int c = 0; c < 3; ++c) detail::foldRange(comps[c], size_t(W), lo[c], hi[c]);
      sink.putInterleaved(comps, 3, size_t(W));
    }
  }
  sink.finish();
  for (int c = 0; c < 3; ++c) out->setIntensityRange(lo[c], hi[c], c);
  created.release();
  return out;
}

// ---------------------------------------------------------------- 3-D gradients

namespace detail {

// The work of both 3-D gradient variants; appendValue < 0 selects the
// magnitude.
template <typename T>
Image* gradient3D(ImageBase<T>& src, GLenum dataType, const float* kernel, bool keepSize,
                  int appendValue, Image* result, unsigned int verbose) {
  const GLenum t = dataType ? dataType : GLTypeOf<T>::value;
  const Dim& dim = src.getDim();
  const int W = dim.width, H = dim.height, D = dim.depth;
  const size_t C = size_t(dim.channels);
  const size_t plane = size_t(W) * size_t(H);
  const T* buffer = src.getBuffer();
  const float* k = kernel ? kernel : kDefault3DGradientKernel;
  float lower = 0.0f, upper = 0.0f;
  const bool clamps = gradientClampRange(t, lower, upper);
  const int b = keepSize ? 0 : 1;
  auto inner = [&](int e) { return e - 2 * b > 0 ? e - 2 * b : 0; };
  const int OW = inner(W), OH = inner(H), OD = inner(D);
  const bool magnitude = appendValue < 0;
  const int channels = magnitude ? 1 : (appendValue > 0 ? 4 : 3);
  std::unique_ptr<Image> created;
  Image* out = gradientTarget(src, t, "gradient", OW, OH, OD, channels, result, created);
  if (!out) return nullptr;
  out->resetCursor();
  float lo = 1e16f, hi = -1e16f;
  if (verbose) std::cout << "Computing 3D gradient..." << std::endl;

  struct K {
    int p, q, r;
    float w;
  };
  std::vector<K> taps;
  for (int i = 0; i < 27; ++i)
    if (k[i] != 0.0f) taps.push_back(K{i / 9 - 1, (i / 3) % 3 - 1, i % 3 - 1, k[i]});
  const bool interior = W >= 3 && H >= 3 && D >= 3;
  typedef typename PlaneType<T, true>::type P;
  const bool separable = SmallInteger<T>::value && sameKernel(k, kDefault3DGradientKernel, 27);
  // Output slices [z0, z1) (source slices b .. D-1-b) into a sink placed at
  // slice z0, widening [lo, hi] and counting clamped values.
  auto slices = [&](int z0, int z1, SequentialSink& sink, float& lo, float& hi,
                    size_t& exceeded) {
    // Ring of three slices: slice z' in slot z' mod 3.
    std::vector<P> ring(interior && OW > 0 && OH > 0 && OD > 0 ? 3 * plane : 0);
    auto slot = [&](int zz) { return ring.data() + size_t(zz % 3) * plane; };
    auto load = [&](int zz) { loadPlane(buffer + size_t(zz) * plane * C, C, plane, slot(zz)); };
    // Separable form: the in-plane sums of each slice in a second ring, and
    // the slice's components computed whole.
    std::vector<float> boxes, scratch, planes;
    if (separable && !ring.empty()) {
      boxes.assign(3 * plane, 0.0f);
      scratch.assign(3 * plane, 0.0f);
      planes.assign(3 * plane, 0.0f);
    }
    auto loadSlice = [&](int zz) {
      load(zz);
      if constexpr (SmallInteger<T>::value)
        if (!boxes.empty())
          planeBoxPlusCentre(slot(zz), boxes.data() + size_t(zz % 3) * plane, W, H);
    };
    if (!ring.empty()) {
      const int first = z0 > 0 ? z0 - 1 : 0;
      loadSlice(first);
      if (first + 1 < D) loadSlice(first + 1);
    }
    std::vector<float> gx(size_t(W > 0 ? W : 0)), gy(gx.size()), gz(gx.size()), extra(gx.size());
    for (int z = z0; z < z1 && OW > 0 && OH > 0; ++z) {
      const bool zIn = !ring.empty() && z >= 1 && z <= D - 2;
      if (zIn) loadSlice(z + 1);
      if constexpr (SmallInteger<T>::value) {
        if (zIn && !boxes.empty()) {
          float* sc = scratch.data();
          defaultGradient3DSlice(slot(z - 1), slot(z), slot(z + 1),
                                 boxes.data() + size_t((z - 1) % 3) * plane,
                                 boxes.data() + size_t((z + 1) % 3) * plane, sc, sc + plane,
                                 sc + 2 * plane, planes.data(), planes.data() + plane,
                                 planes.data() + 2 * plane, W, H);
        }
      }
      for (int y = b; y <= H - 1 - b; ++y) {
        std::fill(gx.begin(), gx.end(), 0.0f);
        std::fill(gy.begin(), gy.end(), 0.0f);
        std::fill(gz.begin(), gz.end(), 0.0f);
        if (separable && zIn && y >= 1 && y <= H - 2) {
          const size_t r = size_t(y) * size_t(W);
          std::copy(planes.data() + r + 1, planes.data() + r + W - 1, gx.data() + 1);
          std::copy(planes.data() + plane + r + 1, planes.data() + plane + r + W - 1, gy.data() + 1);
          std::copy(planes.data() + 2 * plane + r + 1, planes.data() + 2 * plane + r + W - 1, gz.data() + 1);
        } else if (zIn && y >= 1 && y <= H - 2) {
          const P* px[27];
          const P* py[27];
          const P* pz[27];
          float w[27];
          int nt = 0;
          for (const K& c : taps) {
            px[nt] = slot(z + c.r) + size_t(y + c.q) * W + size_t(1 + c.p);
            py[nt] = slot(z + c.q) + size_t(y + c.p) * W + size_t(1 + c.r);
            pz[nt] = slot(z + c.p) + size_t(y + c.q) * W + size_t(1 + c.r);
            w[nt++] = c.w;
          }
          const size_t len = size_t(W - 2);
          sumTaps(gx.data() + 1, px, w, nt, len);
          sumTaps(gy.data() + 1, py, w, nt, len);
          sumTaps(gz.data() + 1, pz, w, nt, len);
        }
        float* cx = gx.data() + b;
        float* cy = gy.data() + b;
        float* cz = gz.data() + b;
        const size_t n = size_t(OW);
        if (clamps) {
          exceeded += clampRow(cx, n, lower, upper);
          exceeded += clampRow(cy, n, lower, upper);
          exceeded += clampRow(cz, n, lower, upper);
        }
        foldRange(cx, n, lo, hi);
        foldRange(cy, n, lo, hi);
        foldRange(cz, n, lo, hi);
        if (magnitude) {
          magnitudeRow(cx, cy, cz, extra.data(), n);
          if (clamps) clampRow(extra.data(), n, lower, upper);
          sink.put(extra.data(), n);
        } else {
          const float* comps[4] = {cx, cy, cz, extra.data()};
          if (appendValue > 0) {
            const T* r = buffer + (size_t(z) * plane + size_t(y) * size_t(W) + size_t(b)) * C;
            loadPlane(r, C, n, extra.data());
            if (clamps) clampRow(extra.data(), n, lower, upper);
          }
          sink.putInterleaved(comps, appendValue > 0 ? 4 : 3, n);
        }
      }
    }
  };
  size_t exceeded = 0;
  SequentialSink sink(out);
  // Source slices b .. D-1-b are written.
  fillSlices(sink, size_t(channels) * size_t(OW) * size_t(OH), b, D - b, lo, hi, exceeded, slices);
  sink.finish();
  if (magnitude) {
    out->setIntensityRange(lo, hi, 0);
  } else {
    for (int c = 0; c < 3; ++c) out->setIntensityRange(lo, hi, c);
    if (appendValue > 0) out->setIntensityRange(src.getLowerIntensity(0), src.getUpperIntensity(0), 3);
  }
  if (verbose) std::cout << "Done. Range = [" << lo << ".." << hi << "]" << std::endl;
  if (exceeded) std::cout << "Warning: " << exceeded << " values exceeded." << std::endl;
  created.release();
  return out;
}

}  // namespace detail

template <typename T>
Image* ImageBase<T>::compute3DGradient(GLenum dataType, const float* kernel, bool keepSize,
                                       Image* result) {
  return detail::gradient3D(*this, dataType, kernel, keepSize, -1, result, verbose);
}

template <typename T>
Image* ImageBase<T>::compute3DGradient(GLenum dataType, const float* kernel, bool keepSize,
                                       bool appendValue, Image* result) {
  return detail::gradient3D(*this, dataType, kernel, keepSize, appendValue ? 1 : 0, result,
                            verbose);
}

}  // namespace VARO

#endif
