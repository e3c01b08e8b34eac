// Operations on the voxel values of ImageBase<T> as a whole: inversion inside
// the intensity windows, window/level clamping, the mean and the centre of
// gravity. Included only by varolib/src/ImageBase.cpp.
//
// Values enter the arithmetic as float (Display::toFloat); a float result is
// stored back through fromFloat: truncated toward zero, low bits kept.
#ifndef VARO_COMMON_IMAGEBASEINTENSITY_HPP
#define VARO_COMMON_IMAGEBASEINTENSITY_HPP

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <type_traits>

namespace VARO {
namespace detail {

// The difference a - b of two voxel values in the voxel type's own integer
// arithmetic, wrapped to its width (no signed overflow anywhere); float
// subtracts in single and double in double precision.
template <typename T>
inline T wrappedDifference(T a, T b) {
  if constexpr (std::is_floating_point<T>::value) {
    return a - b;
  } else {
    typedef typename std::make_unsigned<T>::type U;
    const U d = static_cast<U>(static_cast<U>(a) - static_cast<U>(b));
    if constexpr (std::is_signed<T>::value || std::is_same<T, char>::value) {
      // Two's complement of the low bits, formed without an out-of-range
      // conversion.
      constexpr U signBit = U(U(1) << (8 * sizeof(T) - 1));
      if (d & signBit) return static_cast<T>(-static_cast<int64_t>(U(~d)) - 1);
      return static_cast<T>(d);
    } else {
      return d;
    }
  }
}

// A voxel value exactly as double.
template <typename T>
inline double exactDouble(T v) {
  if constexpr (std::is_same<T, char>::value) return static_cast<double>(static_cast<signed char>(v));
  else return static_cast<double>(v);
}

}  // namespace detail

template <typename T>
void ImageBase<T>::invert() {
  const int C = dim.channels;
  if (!buffer || C < 1 || !windows) return;
  const size_t voxels = elementCount / size_t(C);
  T* p = buffer;
  for (size_t i = 0; i < voxels; ++i)
    for (int c = 0; c < C; ++c, ++p) {
      const float sum = windows[c].high + windows[c].low;
      *p = fromFloat(sum - toFloat(*p));
    }
}

template <typename T>
void ImageBase<T>::applyWindowLevel(bool invertWindow) {
  if (buffer && windows && dim.channels >= 1 && elementCount > 0) {
    const float low = windows[0].low, high = windows[0].high;
    const T lowT = fromFloat(low), highT = fromFloat(high);
    T* const end = buffer + elementCount;
    for (T* p = buffer; p != end; ++p) {
      // Compared in single precision, double voxels with the bounds widened.
      if constexpr (std::is_same<T, double>::value) {
        if (double(low) > *p) *p = lowT;
        if (*p > double(high)) *p = highT;
      } else {
        if (low > toFloat(*p)) *p = lowT;
        if (toFloat(*p) > high) *p = highT;
      }
      *p = invertWindow ? detail::wrappedDifference<T>(highT, *p)
                        : detail::wrappedDifference<T>(*p, lowT);
    }
  }
  if (verbose) std::cout << "Window/Level setting applied" << std::endl;
}

template <typename T>
float ImageBase<T>::getMean() {
  if (!buffer || elementCount == 0) return std::numeric_limits<float>::quiet_NaN();
  // The sum is kept in double precision (a single-precision running sum stops
  // growing at 2^24); 8- and 16-bit voxels add exactly in a 64-bit integer.
  double sum = 0.0;
  if constexpr (std::is_integral<T>::value && sizeof(T) <= 2) {
    typedef typename std::conditional<std::is_same<T, char>::value, signed char, T>::type V;
    int64_t s = 0;
    for (size_t i = 0; i < elementCount; ++i) s += static_cast<int64_t>(static_cast<V>(buffer[i]));
    sum = static_cast<double>(s);
  } else {
    for (size_t i = 0; i < elementCount; ++i) sum += detail::exactDouble(buffer[i]);
  }
  return Display::toFloat<double>(sum / static_cast<double>(elementCount));
}

template <typename T>
void ImageBase<T>::getCenterOfGravity(float* center) {
  if (!center) return;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  if (!buffer || dim.channels < 1 || !windows || elementCount == 0) {
    center[0] = center[1] = center[2] = nan;
    return;
  }
  // A voxel weighs by its channel-0 element less channel 0's lower bound;
  // first frame only.
  const double low = static_cast<double>(windows[0].low);
  double total = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
  const size_t C = size_t(dim.channels);
  const T* p = buffer;
  for (int z = 0; z < dim.depth; ++z)
    for (int y = 0; y < dim.height; ++y)
      for (int x = 0; x < dim.width; ++x, p += C) {
        const double w = detail::exactDouble(*p) - low;
        total += w;
        sx += double(x) * w;
        sy += double(y) * w;
        sz += double(z) * w;
      }
  center[0] = Display::toFloat<double>(sx / total);
  center[1] = Display::toFloat<double>(sy / total);
  center[2] = Display::toFloat<double>(sz / total);
}

}  // namespace VARO

#endif
