// Display values: how a voxel value becomes an 8- or 16-bit intensity through
// an intensity window, the power-of-two sizes of padded display buffers, and
// the fast kernels that map whole runs of voxels.
//
// Every conversion of the library goes through mapDisplayValue(): the value is
// converted to float, then s = (f - lo) * K / (hi - lo) in single precision,
// in exactly that order; NaN and negative s give 0, s above K gives K, and
// anything else is truncated toward zero. DisplayMapper::map() is the fast
// form for runs of voxels; it gives bit-identical results.
#ifndef VARO_COMMON_DISPLAYMAPPING_H
#define VARO_COMMON_DISPLAYMAPPING_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace VARO {

// Smallest power of two not below n. 0 gives 0; above 2^30 no power of two
// fits in an int, and negative sizes have none: both give 0.
inline int nextPowerOfTwo(int n) {
  if (n <= 0 || n > (1 << 30)) return 0;
  std::uint32_t v = static_cast<std::uint32_t>(n) - 1u;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return static_cast<int>(v + 1u);
}

namespace Display {

// Full-scale display value of an output type: 255 for bytes, 65535 for
// 16-bit words.
template <typename Out>
struct FullScale;
template <>
struct FullScale<unsigned char> {
  static constexpr float value = 255.0f;
};
template <>
struct FullScale<unsigned short> {
  static constexpr float value = 65535.0f;
};

// A voxel value as float: 8- and 16-bit values exactly (char as signed),
// int and unsigned int rounded to nearest (unsigned stays positive), double
// rounded to nearest with values beyond the float range becoming infinite.
template <typename T>
inline float toFloat(T v) {
  return static_cast<float>(v);
}
template <>
inline float toFloat<char>(char v) {
  return static_cast<float>(static_cast<signed char>(v));
}
template <>
inline float toFloat<double>(double v) {
  // Converting a finite double beyond the float range is undefined in C++;
  // round it the way IEEE does: from FLT_MAX + half an ulp on it is infinite
  // (the tie goes to the even neighbour, which is infinity), below that it
  // rounds to FLT_MAX.
  constexpr double kOverflow = 3.4028235677973366e38;  // 0x1.ffffffp127
  if (v > static_cast<double>(FLT_MAX))
    return v >= kOverflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
  if (v < -static_cast<double>(FLT_MAX))
    return v <= -kOverflow ? -std::numeric_limits<float>::infinity() : -FLT_MAX;
  return static_cast<float>(v);
}

// The display mapping of one value, written out plainly; every fast path is
// checked against it.
template <typename Out>
inline Out mapDisplayValue(float f, float lo, float hi) {
  const float K = FullScale<Out>::value;
  const float s = (f - lo) * K / (hi - lo);
  if (!(s >= 0.0f)) return 0;  // negative or not a number
  if (s > K) return static_cast<Out>(K);
  return static_cast<Out>(s);
}

// Element count of a padded display buffer, in size_t so that large padded
// volumes cannot wrap around (2048 x 2048 x 1024 is 2^32). Each extent is
// padded to nextPowerOfTwo when powerOfTwo is set; an extent above 2^30 has
// no power of two in an int and is refused.
inline size_t paddedExtent(int n, bool powerOfTwo) {
  if (n <= 0) return 0;
  if (!powerOfTwo) return static_cast<size_t>(n);
  const int p = nextPowerOfTwo(n);
  if (p < n) throw std::length_error("Common >> extent too large for a power-of-two buffer");
  return static_cast<size_t>(p);
}

inline size_t paddedElementCount(int channels, int width, int height, int depth,
                                 bool powerOfTwo) {
  if (channels <= 0) return 0;
  return static_cast<size_t>(channels) * paddedExtent(width, powerOfTwo) *
         paddedExtent(height, powerOfTwo) * paddedExtent(depth, powerOfTwo);
}

// Non-negative remainder, for slice and frame numbers taken modulo the
// depth or the number of frames (n > 0).
inline int wrapIndex(int i, int n) {
  const int r = i % n;
  return r < 0 ? r + n : r;
}

// Maps runs of voxels through one window [lo, hi] to display values of type
// Out (unsigned char or unsigned short).
template <typename Out>
class DisplayMapper {
 public:
  DisplayMapper(float lo, float hi) : lo_(lo), hi_(hi), range_(hi - lo) {}

  Out operator()(float f) const { return mapDisplayValue<Out>(f, lo_, hi_); }

  // Maps n values src[0], src[srcStride], ... to dst[0], dst[dstStride], ...
  // Strides count elements and may be negative.
  template <typename T>
  void map(const T* src, std::ptrdiff_t srcStride, Out* dst, std::ptrdiff_t dstStride,
           size_t n) const {
    size_t i = 0;
#if defined(__SSE2__)
    if (srcStride == 1 && dstStride == 1) {
      i = mapContiguous(src, dst, n);
    } else {
      // Four voxels gathered straight into a register and four results taken
      // out of one; nothing goes through memory on the way.
      for (; i + 4 <= n; i += 4) {
        const T* s = src + static_cast<std::ptrdiff_t>(i) * srcStride;
        const __m128i r = mapVector(_mm_setr_ps(toFloat(s[0]), toFloat(s[srcStride]),
                                                toFloat(s[2 * srcStride]),
                                                toFloat(s[3 * srcStride])));
        Out* d = dst + static_cast<std::ptrdiff_t>(i) * dstStride;
        if constexpr (std::is_same<Out, unsigned char>::value) {
          // 0..255 in every lane: two packs leave the four bytes in the low word.
          const std::uint32_t b = static_cast<std::uint32_t>(
              _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, r), r)));
          d[0] = static_cast<Out>(b & 0xFFu);
          d[dstStride] = static_cast<Out>((b >> 8) & 0xFFu);
          d[2 * dstStride] = static_cast<Out>((b >> 16) & 0xFFu);
          d[3 * dstStride] = static_cast<Out>(b >> 24);
        } else {
          // 0..65535 in every lane: the low word of each.
          d[0] = static_cast<Out>(_mm_extract_epi16(r, 0));
          d[dstStride] = static_cast<Out>(_mm_extract_epi16(r, 2));
          d[2 * dstStride] = static_cast<Out>(_mm_extract_epi16(r, 4));
          d[3 * dstStride] = static_cast<Out>(_mm_extract_epi16(r, 6));
        }
      }
    }
#endif
    for (; i < n; ++i)
      dst[static_cast<std::ptrdiff_t>(i) * dstStride] =
          mapDisplayValue<Out>(toFloat(src[static_cast<std::ptrdiff_t>(i) * srcStride]), lo_, hi_);
  }

 private:
  float lo_, hi_, range_;

#if defined(__SSE2__)
  // Four floats through the mapping, as 32-bit integers. Packed IEEE single
  // operations round exactly like the scalar ones, so the lanes equal
  // mapDisplayValue: (f - lo) * K / (hi - lo), NaN and negative to 0
  // (cmpge is false for NaN), above K to K, then truncation.
  __m128i mapVector(__m128 f) const {
    const __m128 K = _mm_set1_ps(FullScale<Out>::value);
    __m128 s = _mm_div_ps(_mm_mul_ps(_mm_sub_ps(f, _mm_set1_ps(lo_)), K), _mm_set1_ps(range_));
    s = _mm_and_ps(s, _mm_cmpge_ps(s, _mm_setzero_ps()));
    s = _mm_min_ps(s, K);
    return _mm_cvttps_epi32(s);
  }

  // Sixteen results (four vectors of four) stored to contiguous Out.
  static void store16(Out* dst, __m128i a, __m128i b, __m128i c, __m128i d) {
    if constexpr (std::is_same<Out, unsigned char>::value) {
      const __m128i ab = _mm_packs_epi32(a, b);  // 0..255 fit in int16
      const __m128i cd = _mm_packs_epi32(c, d);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(ab, cd));
    } else {
      // 0..65535 do not fit a signed pack: shift by 32768 and back.
      const __m128i bias32 = _mm_set1_epi32(32768);
      const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
      const __m128i ab =
          _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_sub_epi32(b, bias32)), bias16);
      const __m128i cd =
          _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(c, bias32), _mm_sub_epi32(d, bias32)), bias16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), ab);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), cd);
    }
  }

  // Loads four consecutive voxels as floats.
  template <typename T>
  static __m128 load4(const T* s) {
    if constexpr (std::is_same<T, float>::value) {
      return _mm_loadu_ps(s);
    } else if constexpr (std::is_same<T, int>::value) {
      // cvtdq2ps rounds to nearest, as the scalar conversion does.
      return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    } else {
      return _mm_setr_ps(toFloat(s[0]), toFloat(s[1]), toFloat(s[2]), toFloat(s[3]));
    }
  }

  // Contiguous runs, sixteen values per step; returns how many were done.
  template <typename T>
  size_t mapContiguous(const T* src, Out* dst, size_t n) const {
    size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      __m128 f0, f1, f2, f3;
      if constexpr (std::is_same<T, unsigned short>::value || std::is_same<T, short>::value) {
        const __m128i lo8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i hi8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
        if constexpr (std::is_same<T, unsigned short>::value) {
          f0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo8, zero));
          f1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo8, zero));
          f2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi8, zero));
          f3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi8, zero));
        } else {
          // Sign extension: put each word in the high half, shift back.
          f0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, lo8), 16));
          f1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, lo8), 16));
          f2 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, hi8), 16));
          f3 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, hi8), 16));
        }
      } else if constexpr (sizeof(T) == 1 && std::is_integral<T>::value) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i w0, w1;
        if constexpr (std::is_same<T, unsigned char>::value) {
          w0 = _mm_unpacklo_epi8(b, zero);
          w1 = _mm_unpackhi_epi8(b, zero);
          f0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w0, zero));
          f1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w0, zero));
          f2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w1, zero));
          f3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w1, zero));
        } else {
          // char and signed char: sign-extend bytes to words, then to dwords.
          w0 = _mm_srai_epi16(_mm_unpacklo_epi8(zero, b), 8);
          w1 = _mm_srai_epi16(_mm_unpackhi_epi8(zero, b), 8);
          f0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, w0), 16));
          f1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, w0), 16));
          f2 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, w1), 16));
          f3 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, w1), 16));
        }
      } else {
        f0 = load4(src + i);
        f1 = load4(src + i + 4);
        f2 = load4(src + i + 8);
        f3 = load4(src + i + 12);
      }
      store16(dst + i, mapVector(f0), mapVector(f1), mapVector(f2), mapVector(f3));
    }
    return i;
  }
#endif
};

// Display bytes by a checked linear form.
//
// Under most windows the display byte of a 16-bit value v is also the
// truncation of (float(v) - lo) * c, saturated to 0..255, for some single
// precision factor c next to 255 / (hi - lo). Whole vectors of voxels then
// take one subtraction and one multiplication each, and no table load. A
// window gets such a form only after it has given the table's byte for all
// 65536 values (computed by the very kernel that maps the voxels later), so
// the bytes stay the table's, bit for bit; otherwise the table is used.
// The table is that of mapDisplayValue, indexed by the bits of the value.

struct LinearForm {
  bool valid = false;
  float lo = 0.0f, scale = 0.0f;
};

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARO_DISPLAY_LINEAR_FORM 1

// Sixteen 16-bit voxels as four float vectors (signed or unsigned words).
template <typename T>
inline void widen16(const T* s, __m128 f[4]) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
  const __m128i zero = _mm_setzero_si128();
  if constexpr (std::is_same<T, unsigned short>::value) {
    f[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero));
    f[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero));
    f[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
    f[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero));
  } else {
    f[0] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, a), 16));
    f[1] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, a), 16));
    f[2] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, b), 16));
    f[3] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, b), 16));
  }
}

// n voxels (contiguous) through the form to n bytes; returns how many were
// done (a multiple of sixteen, the rest is the caller's). The saturating packs
// clamp to 0..255; a product beyond the int range truncates to INT_MIN, which
// the check against the table refuses.
template <typename T>
size_t linearRunSse2(const T* src, unsigned char* dst, size_t n, float lo, float scale,
                     std::ptrdiff_t ahead) {
  const __m128 l = _mm_set1_ps(lo), c = _mm_set1_ps(scale);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (ahead != 0 && (i & 31) == 0) __builtin_prefetch(src + i + ahead);
    __m128 f[4];
    widen16(src + i, f);
    const __m128i r0 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f[0], l), c));
    const __m128i r1 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f[1], l), c));
    const __m128i r2 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f[2], l), c));
    const __m128i r3 = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f[3], l), c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3)));
  }
  return i;
}

// The same with eight lanes, where the processor has them; the lanes compute
// exactly what the four-lane kernel does.
template <typename T>
__attribute__((target("avx2"))) size_t linearRunAvx2(const T* src, unsigned char* dst,
                                                     size_t n, float lo, float scale,
                                                     std::ptrdiff_t ahead) {
  const __m256 l = _mm256_set1_ps(lo), c = _mm256_set1_ps(scale);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if (ahead != 0) __builtin_prefetch(src + i + ahead);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16));
    __m256i w[4];
    if constexpr (std::is_same<T, unsigned short>::value) {
      w[0] = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(a));
      w[1] = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(a, 1));
      w[2] = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(b));
      w[3] = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1));
    } else {
      w[0] = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(a));
      w[1] = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(a, 1));
      w[2] = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(b));
      w[3] = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(b, 1));
    }
    __m256i r[4];
    for (int k = 0; k < 4; ++k)
      r[k] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(w[k]), l), c));
    // The packs work within 128-bit halves: groups of four bytes come out as
    // r0[0..3] r1[0..3] r2[0..3] r3[0..3] r0[4..7] ...; one permutation puts
    // them in order.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
  return i + linearRunSse2(src + i, dst + i, n - i, lo, scale, 0);
}

inline bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

template <typename T>
size_t linearRun(const T* src, unsigned char* dst, size_t n, const LinearForm& form,
                 std::ptrdiff_t ahead) {
  return hasAvx2() ? linearRunAvx2(src, dst, n, form.lo, form.scale, ahead)
                   : linearRunSse2(src, dst, n, form.lo, form.scale, ahead);
}

// A form for the table of a 16-bit type under [lo, hi]: the factor 255 /
// (hi - lo) and its float neighbours are tried against every value.
template <typename T>
LinearForm findLinearForm(const unsigned char* table, float lo, float hi) {
  LinearForm form;
  using U = typename std::make_unsigned<T>::type;
  const float range = hi - lo;
  if (!(range > 0.0f) || !std::isfinite(range) || !std::isfinite(lo)) return form;
  const float c0 = 255.0f / range;
  if (!std::isfinite(c0) || !(c0 > 0.0f)) return form;
  const float inf = std::numeric_limits<float>::infinity();
  const float up = std::nextafter(c0, inf), down = std::nextafter(c0, 0.0f);
  const float candidates[] = {c0, up, std::nextafter(up, inf), down};
  alignas(32) T values[1024];
  alignas(32) unsigned char bytes[1024];
  for (float scale : candidates) {
    const LinearForm trial{true, lo, scale};
    bool same = true;
    for (size_t base = 0; base < 65536 && same; base += 1024) {
      // In table order: index i holds the value whose bits are i.
      for (size_t i = 0; i < 1024; ++i) values[i] = static_cast<T>(static_cast<U>(base + i));
      linearRun(values, bytes, 1024, trial, 0);
      same = std::memcmp(bytes, table + base, 1024) == 0;
    }
    if (same) return trial;
  }
  return form;
}
#endif

}  // namespace Display
}  // namespace VARO

#endif
