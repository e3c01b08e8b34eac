// Row kernels and result writers of the filters, gradients and Hessians.
#include <Common/ImageFilterSupport.h>

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>
// For the float-to-voxel conversions (detail::Convert), the same ones
// setNextValue and setValue use.
#include <Common/ImageBaseCore.hpp>

#include <cmath>
#include <cstring>
#include <iostream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VARO {
namespace detail {

// ---------------------------------------------------------------- row kernels

void accumulateRow(float* acc, const float* p, float w, size_t n) {
  // Both loops share i: the vector loop takes whole groups of eight and the scalar loop the rest,
  // so n = 19 gives 0 to 15 and then 16 to 18. Without SSE2 the scalar loop starts at 0 and does
  // everything.
  size_t i = 0;
#if defined(__SSE2__)
  // mulps then addps: each lane rounds the product and then the sum, as the
  // scalar statement below does.
  const __m128 vw = _mm_set1_ps(w);
  for (; i + 8 <= n; i += 8) {
    const __m128 a0 = _mm_loadu_ps(acc + i), a1 = _mm_loadu_ps(acc + i + 4);
    const __m128 p0 = _mm_loadu_ps(p + i), p1 = _mm_loadu_ps(p + i + 4);
    _mm_storeu_ps(acc + i, _mm_add_ps(a0, _mm_mul_ps(vw, p0)));
    _mm_storeu_ps(acc + i + 4, _mm_add_ps(a1, _mm_mul_ps(vw, p1)));
  }
#endif
  for (; i < n; ++i) {
    const float t = w * p[i];
    acc[i] = acc[i] + t;
  }
}

// The double overloads below and the scalar rounding all narrow through this one function, so they
// share a single double-to-float conversion.
float roundToFloat(double v) { return Display::toFloat<double>(v); }

// Weighted sum of `taps` rows, out[i] = w[0]*p[0][i] + w[1]*p[1][i] + ..., overwriting out. It
// takes the same steps as calling accumulateRow once per tap on a zeroed row, but keeps the
// running sum in a register. With no taps the row becomes 0.
void sumTaps(float* out, const float* const* p, const float* w, int taps, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    // Taps are added in index order, as in the tail loop. Float addition is not associative, so
    // another order could change the last bits.
    for (int t = 0; t < taps; ++t) {
      const __m128 vw = _mm_set1_ps(w[t]);
      const float* q = p[t] + i;
      s0 = _mm_add_ps(s0, _mm_mul_ps(vw, _mm_loadu_ps(q)));
      s1 = _mm_add_ps(s1, _mm_mul_ps(vw, _mm_loadu_ps(q + 4)));
    }
    _mm_storeu_ps(out + i, s0);
    _mm_storeu_ps(out + i + 4, s1);
  }
#endif
  for (; i < n; ++i) {
    float s = 0.0f;
    for (int t = 0; t < taps; ++t) {
      const float term = w[t] * p[t][i];
      s = s + term;
    }
    out[i] = s;
  }
}

// 3 x 3 differences with weights 1, 2, 1 over three neighbouring rows. Output i belongs to column
// i + 1, so each input row must hold n + 2 values. With up = 1, 1, 1 and the other rows 0, above
// is 4 and left and right are both 1, giving g0 = 4 and g1 = 0.
void defaultGradientRow(const float* up, const float* mid, const float* down, float* g0,
                        float* g1, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float above = (up[i] + 2.0f * up[i + 1]) + up[i + 2];
    const float below = (down[i] + 2.0f * down[i + 1]) + down[i + 2];
    const float left = (up[i] + 2.0f * mid[i]) + down[i];
    const float right = (up[i + 2] + 2.0f * mid[i + 2]) + down[i + 2];
    // Both differences are earlier minus later, so they are positive where the values fall towards
    // higher rows or columns.
    g0[i] = above - below;
    g1[i] = left - right;
  }
}

// Sums each 3 x 3 neighbourhood with the centre counted twice, so a plane of ones gives 3 + 4 + 3
// = 10. These are the weights b and c get in defaultGradient3DSlice. The outermost rows and
// columns of out are not written.
void planeBoxPlusCentre(const float* s, float* out, int w, int h) {
  const size_t W = size_t(w);
  for (int y = 1; y + 1 < h; ++y) {
    const float* u = s + size_t(y - 1) * W;
    const float* m = s + size_t(y) * W;
    const float* d = s + size_t(y + 1) * W;
    float* o = out + size_t(y) * W;
    // Written as x + 1 < W because W is unsigned: W - 1 would wrap to a huge bound for an empty
    // row.
    for (size_t x = 1; x + 1 < W; ++x)
      o[x] = ((u[x - 1] + u[x] + u[x + 1]) + (m[x - 1] + 2.0f * m[x] + m[x + 1])) +
             (d[x - 1] + d[x] + d[x + 1]);
  }
}

// Gradient of the slice cur from its two neighbours. Each component is the difference of two
// weighted 3 x 3 sums, one voxel before and one after along its axis. cz, b and c are scratch
// planes of w * h values. Only interior voxels of gx, gy and gz are written. For voxels equal to
// their x, cz is 3x and b is 9x + x = 10x, so gx is 10(x - 1) - 10(x + 1) = -20.
void defaultGradient3DSlice(const float* prev, const float* cur, const float* next,
                            const float* boxPrev, const float* boxNext, float* cz, float* b,
                            float* c, float* gx, float* gy, float* gz, int w, int h) {
  const size_t W = size_t(w), n = W * size_t(h);
  // Sum over z of the three slices.
  for (size_t i = 0; i < n; ++i) cz[i] = (prev[i] + cur[i]) + next[i];
  // b: the 3 x 3 sums in the y-z plane plus the centre (for gx); c: in the
  // x-z plane (for gy).
  for (int y = 1; y + 1 < h; ++y) {
    const float* u = cz + size_t(y - 1) * W;
    const float* m = cz + size_t(y) * W;
    const float* d = cz + size_t(y + 1) * W;
    const float* f = cur + size_t(y) * W;
    float* bo = b + size_t(y) * W;
    // Every column is filled, the first and last included, because gx reads b one column to either
    // side of an interior voxel.
    for (size_t x = 0; x < W; ++x) bo[x] = ((u[x] + m[x]) + d[x]) + f[x];
  }
  // The reverse of b: all rows but only interior columns, because gy reads c one row above and
  // below and so needs rows 0 and h - 1.
  for (int y = 0; y < h; ++y) {
    const float* m = cz + size_t(y) * W;
    const float* f = cur + size_t(y) * W;
    float* co = c + size_t(y) * W;
    for (size_t x = 1; x + 1 < W; ++x) co[x] = ((m[x - 1] + m[x]) + m[x + 1]) + f[x];
  }
  for (int y = 1; y + 1 < h; ++y) {
    const size_t r = size_t(y) * W;
    for (size_t x = 1; x + 1 < W; ++x) {
      // As in the 2D row, each component is the earlier sum minus the later one, so it is positive
      // where values fall along the axis.
      gx[r + x] = b[r + x - 1] - b[r + x + 1];
      gy[r + x] = c[r - W + x] - c[r + W + x];
      gz[r + x] = boxPrev[r + x] - boxNext[r + x];
    }
  }
}

void sumTaps(float* out, const double* const* p, const float* w, int taps, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float s = 0.0f;
    for (int t = 0; t < taps; ++t) {
      const double term = static_cast<double>(w[t]) * p[t][i];
      // The product is formed in double, but the running sum is narrowed to float after every tap.
      // Summing in double and narrowing once at the end would give other low bits than
      // accumulateRow on double rows, which narrows at each step too.
      s = roundToFloat(static_cast<double>(s) + term);
    }
    out[i] = s;
  }
}

void accumulateRow(float* acc, const double* p, float w, size_t n) {
  const double wd = static_cast<double>(w);
  for (size_t i = 0; i < n; ++i) {
    const double t = wd * p[i];
    acc[i] = roundToFloat(static_cast<double>(acc[i]) + t);
  }
}

// Widens the range lo..hi to take in the n values. The caller seeds both bounds, and they stay as
// they are when n is 0 or nothing lies outside them.
void foldRange(const float* v, size_t n, float& lo, float& hi) {
  size_t i = 0;
#if defined(__SSE2__)
  if (n >= 8) {
    // minps(a, b) gives b when either is NaN, so a NaN value never replaces
    // the running bound; min and max do not depend on the order (sums are
    // never -0, and a -0 would compare equal anyway).
    __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
    for (; i + 4 <= n; i += 4) {
      const __m128 x = _mm_loadu_ps(v + i);
      l = _mm_min_ps(x, l);
      h = _mm_max_ps(x, h);
    }
    alignas(16) float ls[4], hs[4];
    _mm_store_ps(ls, l);
    _mm_store_ps(hs, h);
    // Each lane started from the incoming bounds, so folding the four lanes back can only widen
    // the range.
    for (int k = 0; k < 4; ++k) {
      if (ls[k] < lo) lo = ls[k];
      if (hs[k] > hi) hi = hs[k];
    }
  }
#endif
  for (; i < n; ++i) {
    if (v[i] < lo) lo = v[i];
    if (v[i] > hi) hi = v[i];
  }
}

// floor(s + 1/2) in double precision equals the exact floor(s + 1/2) for
// every float s; for |s| < 2^23 it is t + (f >= 1/2) - (f < -1/2) with t the
// truncation of s and f = s - t (exact); from 2^23 on s is an integer already.
static inline float roundHalfUpScalar(float s) {
  // Halves go towards plus infinity: 2.5 gives 3, -2.5 gives -2 and -2.6 gives -3. The addition
  // needs double: in float, 0.49999997 + 0.5 rounds to 1, and floor would then return 1 instead of
  // 0.
  return roundToFloat(std::floor(static_cast<double>(s) + 0.5));
}

void roundHalfUp(float* v, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 limit = _mm_set1_ps(8388608.0f);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 half = _mm_set1_ps(0.5f), mhalf = _mm_set1_ps(-0.5f), one = _mm_set1_ps(1.0f);
  for (; i + 4 <= n; i += 4) {
    const __m128 s = _mm_loadu_ps(v + i);
    // False for NaN and for magnitudes from 2^23 on. Those lanes are zeroed before the integer
    // conversion, which could not represent all of them, and get their own bits back at the store.
    const __m128 small = _mm_cmplt_ps(_mm_and_ps(s, absMask), limit);
    const __m128i ti = _mm_cvttps_epi32(_mm_and_ps(s, small));
    const __m128 t = _mm_cvtepi32_ps(ti);
    // For s = -2.6, t is -2 and f is -0.6, below -0.5, so the result is -3. For s = -2.5, f is
    // exactly -0.5, which is not below it, so the result stays -2.
    const __m128 f = _mm_sub_ps(_mm_and_ps(s, small), t);
    const __m128 up = _mm_and_ps(_mm_cmpge_ps(f, half), one);
    const __m128 down = _mm_and_ps(_mm_cmplt_ps(f, mhalf), one);
    const __m128 r = _mm_sub_ps(_mm_add_ps(t, up), down);
    _mm_storeu_ps(v + i, _mm_or_ps(_mm_and_ps(small, r), _mm_andnot_ps(small, s)));
  }
#endif
  for (; i < n; ++i) v[i] = roundHalfUpScalar(v[i]);
}

// Clamps in place and returns how many values were changed. A value equal to a bound is not
// counted, and NaN fails both comparisons, so it passes through uncounted. lower must not exceed
// upper.
size_t clampRow(float* v, size_t n, float lower, float upper) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 lo = _mm_set1_ps(lower), hi = _mm_set1_ps(upper);
  for (; i + 4 <= n; i += 4) {
    __m128 x = _mm_loadu_ps(v + i);
    const __m128 below = _mm_cmplt_ps(x, lo), above = _mm_cmpgt_ps(x, hi);
    const int mask = _mm_movemask_ps(_mm_or_ps(below, above));
    // The mask has one bit per lane out of range, so 0101 adds 2 to the count. A group already in
    // range is not written back.
    if (mask) {
      count += size_t(__builtin_popcount(unsigned(mask)));
      x = _mm_or_ps(_mm_andnot_ps(below, x), _mm_and_ps(below, lo));
      x = _mm_or_ps(_mm_andnot_ps(above, x), _mm_and_ps(above, hi));
      _mm_storeu_ps(v + i, x);
    }
  }
#endif
  for (; i < n; ++i) {
    const float x = v[i];
    if (x < lower) {
      v[i] = lower;
      ++count;
    } else if (x > upper) {
      v[i] = upper;
      ++count;
    }
  }
  return count;
}

// Euclidean length of (gx, gy, gz) per element, (3, 4, 0) giving 5. Both loops add y, then x, then
// z, and reordering could change the last bit. Each group is read before it is stored, so out may
// be the same row as one of the inputs.
void magnitudeRow(const float* gx, const float* gy, const float* gz, float* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(gx + i), y = _mm_loadu_ps(gy + i), z = _mm_loadu_ps(gz + i);
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, y), _mm_mul_ps(x, x)), _mm_mul_ps(z, z));
    _mm_storeu_ps(out + i, _mm_sqrt_ps(s));
  }
#endif
  for (; i < n; ++i) {
    const float yy = gy[i] * gy[i], xx = gx[i] * gx[i], zz = gz[i] * gz[i];
    out[i] = std::sqrt((yy + xx) + zz);
  }
}

// ---------------------------------------------------------------- typed access

namespace {

// The buffer and element count of an image of one of the eight voxel types
// (null buffer otherwise), and its data-type code.
struct TypedView {
  // Stays 0 for a null image or one of no known voxel type; the sinks take that as the sign to go
  // through the virtual setters.
  GLenum type = 0;
  void* buffer = nullptr;
  size_t count = 0;
  // Points into the image itself, so it is valid only as long as the image is.
  const Dim* dim = nullptr;
};

// Fills v only if the image really is an ImageBase<R> and leaves it untouched otherwise, so that
// typedView can try one type after another. Without a buffer the count is 0, which makes the sinks
// store nothing.
template <typename R>
bool viewAs(Image* image, TypedView& v) {
  ImageBase<R>* p = dynamic_cast<ImageBase<R>*>(image);
  if (!p) return false;
  v.type = GLTypeOf<R>::value;
  v.buffer = p->getBuffer();
  v.count = v.buffer ? p->getElementCount() : 0;
  v.dim = &p->getDim();
  return true;
}

TypedView typedView(Image* image) {
  TypedView v;
  if (!image) return v;
  viewAs<float>(image, v) || viewAs<short>(image, v) || viewAs<double>(image, v) ||
      viewAs<int>(image, v) || viewAs<char>(image, v) || viewAs<unsigned char>(image, v) ||
      viewAs<unsigned short>(image, v) || viewAs<unsigned int>(image, v);
  return v;
}

// Converts n floats into consecutive elements from index `at`. Nothing is checked against the
// buffer's size; the caller has to clip n first. Types without a vector branch go through Convert
// one value at a time.
template <typename R>
inline void storeRun(void* buffer, size_t at, const float* v, size_t n) {
  R* b = static_cast<R*>(buffer) + at;
  size_t i = 0;
#if defined(__SSE2__)
  // cvttps2dq truncates toward zero and gives the most negative int for NaN
  // and values out of range, as truncToInt32 does; the low 8 or 16 bits are
  // then sign-extended and packed (exact, no saturation happens).
  if constexpr (std::is_same<R, int>::value) {
    for (; i + 4 <= n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_cvttps_epi32(_mm_loadu_ps(v + i)));
  } else if constexpr (std::is_same<R, short>::value) {
    for (; i + 8 <= n; i += 8) {
      // The shift pair keeps the low 16 bits with their sign, so 40000.7 becomes 40000 and then
      // -25536. Without it the pack would saturate to 32767 and differ from the scalar tail.
      const __m128i a = _mm_srai_epi32(_mm_slli_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v + i)), 16), 16);
      const __m128i c = _mm_srai_epi32(_mm_slli_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v + i + 4)), 16), 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_packs_epi32(a, c));
    }
  } else if constexpr (std::is_same<R, double>::value) {
    for (; i + 4 <= n; i += 4) {
      const __m128 x = _mm_loadu_ps(v + i);
      _mm_storeu_pd(b + i, _mm_cvtps_pd(x));
      // The conversion widens only the two lower floats, so the upper two are moved down first.
      _mm_storeu_pd(b + i + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    }
  }
#endif
  for (; i < n; ++i) b[i] = Convert<R>::from(v[i]);
}

// Picks the storeRun instance for a run-time type code. `at` counts elements, not bytes, and an
// unknown code stores nothing.
void storeRunTyped(GLenum type, void* buffer, size_t at, const float* v, size_t n) {
  switch (type) {
    case VARO_GL_BYTE: storeRun<char>(buffer, at, v, n); break;
    case VARO_GL_UNSIGNED_BYTE: storeRun<unsigned char>(buffer, at, v, n); break;
    case VARO_GL_SHORT: storeRun<short>(buffer, at, v, n); break;
    case VARO_GL_UNSIGNED_SHORT: storeRun<unsigned short>(buffer, at, v, n); break;
    case VARO_GL_INT: storeRun<int>(buffer, at, v, n); break;
    case VARO_GL_UNSIGNED_INT: storeRun<unsigned int>(buffer, at, v, n); break;
    // No conversion is needed for float, so the bits are copied as they are; v must not overlap
    // the destination.
    case VARO_GL_FLOAT: std::memcpy(static_cast<float*>(buffer) + at, v, n * sizeof(float)); break;
    case VARO_GL_DOUBLE: storeRun<double>(buffer, at, v, n); break;
    default: break;
  }
}

// Value i goes to element at + i * stride: with at = 5 and stride 3 that is 5, 8, 11. The elements
// between, which are the other channels of a volume, keep their values.
template <typename R>
inline void storeStrided(void* buffer, uint64_t at, uint64_t stride, const float* v, size_t n) {
  R* b = static_cast<R*>(buffer) + at;
  for (size_t i = 0; i < n; ++i) b[i * stride] = Convert<R>::from(v[i]);
}

void storeStridedTyped(GLenum type, void* buffer, uint64_t at, uint64_t stride, const float* v,
                       size_t n) {
  switch (type) {
    case VARO_GL_BYTE: storeStrided<char>(buffer, at, stride, v, n); break;
    case VARO_GL_UNSIGNED_BYTE: storeStrided<unsigned char>(buffer, at, stride, v, n); break;
    case VARO_GL_SHORT: storeStrided<short>(buffer, at, stride, v, n); break;
    case VARO_GL_UNSIGNED_SHORT: storeStrided<unsigned short>(buffer, at, stride, v, n); break;
    case VARO_GL_INT: storeStrided<int>(buffer, at, stride, v, n); break;
    case VARO_GL_UNSIGNED_INT: storeStrided<unsigned int>(buffer, at, stride, v, n); break;
    case VARO_GL_FLOAT: storeStrided<float>(buffer, at, stride, v, n); break;
    case VARO_GL_DOUBLE: storeStrided<double>(buffer, at, stride, v, n); break;
    default: break;
  }
}

}  // namespace

namespace {

// An image of the data-type code sized by init, owning a buffer that
// `provide` gives for its byte count (null: none given).
template <typename Provide>
Image* createOwningImage(GLenum type, int width, int height, int depth, int frames, int channels,
                         Provide provide) {
  // Held by the unique_ptr until the end, so the exception below does not leak the image. An
  // unknown type code gives null here.
  std::unique_ptr<Image> image(createImage(type));
  if (!image) return nullptr;
  // Extents without a buffer, then a buffer of our own handed over to the
  // image, which owns it from then on.
  image->detachBuffer();
  image->init(width, height, depth, frames, channels);
  // Taken from the image, because the count in a TypedView is 0 when there is no buffer.
  const size_t count = image->getElementCount();
  TypedView v = typedView(image.get());
  size_t elementBytes = 0;
  switch (v.type) {
    case VARO_GL_BYTE: case VARO_GL_UNSIGNED_BYTE: elementBytes = 1; break;
    case VARO_GL_SHORT: case VARO_GL_UNSIGNED_SHORT: elementBytes = 2; break;
    case VARO_GL_INT: case VARO_GL_UNSIGNED_INT: case VARO_GL_FLOAT: elementBytes = 4; break;
    case VARO_GL_DOUBLE: elementBytes = 8; break;
    default: break;
  }
  // Up to this limit the product with at most 8 bytes per element cannot overflow. A larger count
  // asks for PTRDIFF_MAX bytes, too much to be granted, so it ends in the exception below rather
  // than in a wrapped, too small block.
  const size_t bytes = count <= size_t(PTRDIFF_MAX) / 8 ? count * elementBytes : size_t(PTRDIFF_MAX);
  void* data = nullptr;
  if (bytes > 0) {
    data = provide(bytes);
    if (!data) {
      std::cout << "Common >> " << "Error while initializing!\n" << std::flush;
      throw std::runtime_error("VARO::ImageBase Buffer Allocation error!");
    }
  }
  // The static casts are valid because typedView found v.type by a dynamic_cast to the same class.
  // For an image without elements, data is null here.
  switch (v.type) {
    case VARO_GL_BYTE: static_cast<ImageBase<char>*>(image.get())->initFromBuffer(static_cast<char*>(data), width, height, depth, frames, channels); break;
    case VARO_GL_UNSIGNED_BYTE: static_cast<ImageBase<unsigned char>*>(image.get())->initFromBuffer(static_cast<unsigned char*>(data), width, height, depth, frames, channels); break;
    case VARO_GL_SHORT: static_cast<ImageBase<short>*>(image.get())->initFromBuffer(static_cast<short*>(data), width, height, depth, frames, channels); break;
    case VARO_GL_UNSIGNED_SHORT: static_cast<ImageBase<unsigned short>*>(image.get())->initFromBuffer(static_cast<unsigned short*>(data), width, height, depth, frames, channels); break;
    case VARO_GL_INT: static_cast<ImageBase<int>*>(image.get())->initFromBuffer(static_cast<int*>(data), width, height, depth, frames, channels); break;
    case VARO_GL_UNSIGNED_INT: static_cast<ImageBase<unsigned int>*>(image.get())->initFromBuffer(static_cast<unsigned int*>(data), width, height, depth, frames, channels); break;
    case VARO_GL_FLOAT: static_cast<ImageBase<float>*>(image.get())->initFromBuffer(static_cast<float*>(data), width, height, depth, frames, channels); break;
    case VARO_GL_DOUBLE: static_cast<ImageBase<double>*>(image.get())->initFromBuffer(static_cast<double*>(data), width, height, depth, frames, channels); break;
    default: alignedFree(data); data = nullptr; break;
  }
  image->setBufferOwned();
  return image.release();
}

}  // namespace

// The voxels start with indeterminate contents, so the caller must write each one before reading
// it. Returns null for an unknown type code, throws if the buffer cannot be allocated, and leaves
// the caller to delete the image.
Image* createUnclearedImage(GLenum type, int width, int height, int depth, int frames,
                            int channels) {
  return createOwningImage(type, width, height, depth, frames, channels,
                           [](size_t bytes) { return alignedAlloc(bytes); });
}

// ---------------------------------------------------------------- sequential sink

SequentialSink::SequentialSink(Image* image)
    : image_(image), type_(0), buffer_(nullptr), count_(0), pos_(0), last_(0.0f) {
  // Buffer, type and count are read once, here. The image must outlive the sink and keep the same
  // buffer while values are being put.
  const TypedView v = typedView(image);
  type_ = v.type;
  buffer_ = v.buffer;
  count_ = v.count;
  if (image_) image_->resetCursor();
}

// Appends n values behind those already put. Values past the end of the buffer are dropped without
// an error.
void SequentialSink::put(const float* v, size_t n) {
  if (!image_ || n == 0) return;
  if (type_ == 0) {
    for (size_t i = 0; i < n; ++i) image_->setNextValue(v[i]);
    return;
  }
  if (pos_ >= count_) return;
  // Compared as remaining space, so pos_ + n is never formed and cannot overflow. With count_ =
  // 10, pos_ = 8 and n = 5, two values are stored.
  const size_t m = n < count_ - pos_ ? n : count_ - pos_;
  storeRunTyped(type_, buffer_, pos_, v, m);
  // Kept as the unconverted float, so finish can repeat the same conversion.
  last_ = v[m - 1];
  pos_ += m;
}

// Appends n voxels of k channels, given as k separate rows, in the order c[0][0], c[1][0], ...,
// c[0][1]. An image without a typed view takes them one by one in the same order.
void SequentialSink::putInterleaved(const float* const* c, int k, size_t n) {
  if (!image_ || n == 0 || k <= 0) return;
  if (type_ == 0) {
    for (size_t i = 0; i < n; ++i)
      for (int j = 0; j < k; ++j) image_->setNextValue(c[j][i]);
    return;
  }
  if (pos_ >= count_) return;
  // Interleaved in single precision first, then one contiguous store.
  row_.resize(n * size_t(k));
  // Fetched after the resize, which may move the storage.
  float* r = row_.data();
  if (k == 2) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
      const __m128 a = _mm_loadu_ps(c[0] + i), b = _mm_loadu_ps(c[1] + i);
      // The low unpack gives a0 b0 a1 b1 and the high one a2 b2 a3 b3, which are eight consecutive
      // outputs.
      _mm_storeu_ps(r + 2 * i, _mm_unpacklo_ps(a, b));
      _mm_storeu_ps(r + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
#endif
    for (; i < n; ++i) {
      r[2 * i] = c[0][i];
      r[2 * i + 1] = c[1][i];
    }
  } else {
    for (size_t i = 0; i < n; ++i)
      for (int j = 0; j < k; ++j) r[i * size_t(k) + size_t(j)] = c[j][i];
  }
  // put clips to the space left, advances pos_ and remembers the last value.
  put(r, n * size_t(k));
}

// To be called after the last put: typed stores bypass the image, so its own cursor has not moved.
// The virtual path needs nothing, as setNextValue goes through the image.
void SequentialSink::finish() {
  if (!image_ || type_ == 0) return;
  // Rewriting the last value (the same conversion of the same float) moves
  // the cursor behind it.
  if (pos_ > 0) image_->setValueAt(last_, pos_ - 1);
  else image_->resetCursor();
}

// ---------------------------------------------------------------- voxel sink

VoxelSink::VoxelSink(Image* image)
    : image_(image), type_(0), buffer_(nullptr), count_(0), channels_(0), line_(0), slice_(0),
      any_(false), lastIndex_(0), last_(0.0f), lastX_(0), lastY_(0), lastZ_(0) {
  const TypedView v = typedView(image);
  type_ = v.type;
  buffer_ = v.buffer;
  count_ = v.count;
  if (v.dim) {
    // Strides in elements: 3 channels, width 10 and height 4 give a line of 30 and a slice of 120.
    // The 64-bit products keep large volumes from overflowing int.
    channels_ = uint64_t(uint32_t(v.dim->channels));
    line_ = channels_ * uint64_t(uint32_t(v.dim->width));
    slice_ = line_ * uint64_t(uint32_t(v.dim->height));
  }
}

// Stores n voxels from (x0, y, z) on into channel 0 of frame 0. Coordinates must not be negative.
// Only the end of the buffer is checked, not the end of the line, so a row longer than the width
// would run on into the next one.
void VoxelSink::putRow(const float* v, int x0, size_t n, int y, int z) {
  if (!image_ || n == 0) return;
  if (type_ == 0) {
    for (size_t i = 0; i < n; ++i) image_->setValue(v[i], x0 + int(i), y, z, 0, 0);
    return;
  }
  // Also guards the division by channels_ below.
  if (channels_ == 0) return;
  const uint64_t start = uint64_t(x0) * channels_ + uint64_t(y) * line_ + uint64_t(z) * slice_;
  if (start >= count_) return;
  // Voxels of the row that lie in the buffer (all of them for a result at
  // least as large as the source).
  const uint64_t fit = (count_ - 1 - start) / channels_ + 1;
  // With count_ = 12, 3 channels and start = 4, fit is 7 / 3 + 1 = 3, for elements 4, 7 and 10.
  const size_t m = fit < n ? size_t(fit) : n;
  storeStridedTyped(type_, buffer_, start, channels_, v, m);
  any_ = true;
  // Remembers the row put last, which need not be the one furthest into the buffer.
  lastIndex_ = start + uint64_t(m - 1) * channels_;
  last_ = v[m - 1];
}

void VoxelSink::finish() {
  // Storing the last value again through the image lets it place its cursor by that voxel, as in
  // SequentialSink. If no row reached the buffer, the cursor is left alone.
  if (image_ && type_ != 0 && any_) image_->setValueAt(last_, size_t(lastIndex_));
}

}  // namespace detail
}  // namespace VARO
