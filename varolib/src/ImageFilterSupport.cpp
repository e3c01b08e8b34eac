// Row kernels and result writers of the filters, gradients and Hessians.
#include <Common/ImageFilterSupport.h>

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>
// For the float-to-voxel conversions (detail::Convert), the same ones
// setNextValue and setValue use.
#include <Common/ImageBaseCore.hpp>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VARO {
namespace detail {

// ---------------------------------------------------------------- row kernels

void accumulateRow(float* acc, const float* p, float w, size_t n) {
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

float roundToFloat(double v) { return Display::toFloat<double>(v); }

void accumulateRow(float* acc, const double* p, float w, size_t n) {
  const double wd = static_cast<double>(w);
  for (size_t i = 0; i < n; ++i) {
    const double t = wd * p[i];
    acc[i] = roundToFloat(static_cast<double>(acc[i]) + t);
  }
}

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
    const __m128 small = _mm_cmplt_ps(_mm_and_ps(s, absMask), limit);
    const __m128i ti = _mm_cvttps_epi32(_mm_and_ps(s, small));
    const __m128 t = _mm_cvtepi32_ps(ti);
    const __m128 f = _mm_sub_ps(_mm_and_ps(s, small), t);
    const __m128 up = _mm_and_ps(_mm_cmpge_ps(f, half), one);
    const __m128 down = _mm_and_ps(_mm_cmplt_ps(f, mhalf), one);
    const __m128 r = _mm_sub_ps(_mm_add_ps(t, up), down);
    _mm_storeu_ps(v + i, _mm_or_ps(_mm_and_ps(small, r), _mm_andnot_ps(small, s)));
  }
#endif
  for (; i < n; ++i) v[i] = roundHalfUpScalar(v[i]);
}

size_t clampRow(float* v, size_t n, float lower, float upper) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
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
  GLenum type = 0;
  void* buffer = nullptr;
  size_t count = 0;
  const Dim* dim = nullptr;
};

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

template <typename R>
inline void storeRun(void* buffer, size_t at, const float* v, size_t n) {
  R* b = static_cast<R*>(buffer) + at;
  for (size_t i = 0; i < n; ++i) b[i] = Convert<R>::from(v[i]);
}

void storeRunTyped(GLenum type, void* buffer, size_t at, const float* v, size_t n) {
  switch (type) {
    case VARO_GL_BYTE: storeRun<char>(buffer, at, v, n); break;
    case VARO_GL_UNSIGNED_BYTE: storeRun<unsigned char>(buffer, at, v, n); break;
    case VARO_GL_SHORT: storeRun<short>(buffer, at, v, n); break;
    case VARO_GL_UNSIGNED_SHORT: storeRun<unsigned short>(buffer, at, v, n); break;
    case VARO_GL_INT: storeRun<int>(buffer, at, v, n); break;
    case VARO_GL_UNSIGNED_INT: storeRun<unsigned int>(buffer, at, v, n); break;
    case VARO_GL_FLOAT: std::memcpy(static_cast<float*>(buffer) + at, v, n * sizeof(float)); break;
    case VARO_GL_DOUBLE: storeRun<double>(buffer, at, v, n); break;
    default: break;
  }
}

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

// ---------------------------------------------------------------- sequential sink

SequentialSink::SequentialSink(Image* image)
    : image_(image), type_(0), buffer_(nullptr), count_(0), pos_(0), last_(0.0f) {
  const TypedView v = typedView(image);
  type_ = v.type;
  buffer_ = v.buffer;
  count_ = v.count;
  if (image_) image_->resetCursor();
}

void SequentialSink::putOne(float v) {
  if (!image_) return;
  if (type_ == 0) {
    image_->setNextValue(v);
    return;
  }
  if (pos_ >= count_) return;
  storeRunTyped(type_, buffer_, pos_, &v, 1);
  last_ = v;
  ++pos_;
}

void SequentialSink::put(const float* v, size_t n) {
  if (!image_ || n == 0) return;
  if (type_ == 0) {
    for (size_t i = 0; i < n; ++i) image_->setNextValue(v[i]);
    return;
  }
  if (pos_ >= count_) return;
  const size_t m = n < count_ - pos_ ? n : count_ - pos_;
  storeRunTyped(type_, buffer_, pos_, v, m);
  last_ = v[m - 1];
  pos_ += m;
}

void SequentialSink::putInterleaved(const float* const* c, int k, size_t n) {
  if (!image_ || n == 0 || k <= 0) return;
  if (type_ == 0) {
    for (size_t i = 0; i < n; ++i)
      for (int j = 0; j < k; ++j) image_->setNextValue(c[j][i]);
    return;
  }
  if (pos_ >= count_) return;
  // Whole voxels through the strided store; a voxel cut by the end of the
  // buffer value by value.
  const size_t whole = (count_ - pos_) / size_t(k);
  const size_t m = n < whole ? n : whole;
  if (m > 0) {
    for (int j = 0; j < k; ++j) storeStridedTyped(type_, buffer_, pos_ + size_t(j), uint64_t(k), c[j], m);
    last_ = c[k - 1][m - 1];
    pos_ += m * size_t(k);
  }
  for (size_t i = m; i < n && pos_ < count_; ++i)
    for (int j = 0; j < k; ++j) putOne(c[j][i]);
}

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
    channels_ = uint64_t(uint32_t(v.dim->channels));
    line_ = channels_ * uint64_t(uint32_t(v.dim->width));
    slice_ = line_ * uint64_t(uint32_t(v.dim->height));
  }
}

void VoxelSink::putRow(const float* v, int x0, size_t n, int y, int z) {
  if (!image_ || n == 0) return;
  if (type_ == 0) {
    for (size_t i = 0; i < n; ++i) image_->setValue(v[i], x0 + int(i), y, z, 0, 0);
    return;
  }
  if (channels_ == 0) return;
  const uint64_t start = uint64_t(x0) * channels_ + uint64_t(y) * line_ + uint64_t(z) * slice_;
  if (start >= count_) return;
  // Voxels of the row that lie in the buffer (all of them for a result at
  // least as large as the source).
  const uint64_t fit = (count_ - 1 - start) / channels_ + 1;
  const size_t m = fit < n ? size_t(fit) : n;
  storeStridedTyped(type_, buffer_, start, channels_, v, m);
  any_ = true;
  lastIndex_ = start + uint64_t(m - 1) * channels_;
  last_ = v[m - 1];
}

void VoxelSink::finish() {
  if (image_ && type_ != 0 && any_) image_->setValueAt(last_, size_t(lastIndex_));
}

}  // namespace detail
}  // namespace VARO
