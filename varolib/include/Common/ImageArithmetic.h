// Element-wise arithmetic of voxel values in each voxel type's own
// arithmetic, and the element loops over ImageIterator<T>.
//
// Integer types wrap around (modulo 2^8, 2^16 or 2^32; two's complement for
// the signed ones), computed in unsigned 32-bit arithmetic so that no
// operation overflows a signed type. Integer division truncates toward zero;
// a zero divisor leaves the left operand as it is, and the one quotient that
// does not fit its type (the most negative value divided by -1) wraps to the
// most negative value. float and double use IEEE arithmetic.
#ifndef VARO_COMMON_IMAGEARITHMETIC_H
#define VARO_COMMON_IMAGEARITHMETIC_H

#include <Common/ImageBase.h>
#include <Common/ImageIterator.h>

#include <cstdint>
#include <type_traits>

namespace VARO {
namespace arithmetic {

// The value of the low bits of u as the signed or unsigned type T.
template <typename T>
inline T fromLowBits(uint32_t u) {
  if constexpr (std::is_same<T, char>::value || std::is_signed<T>::value) {
    constexpr int bits = 8 * int(sizeof(T));
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ((uint32_t(1) << bits) - 1u);
    const uint32_t v = u & mask;
    const uint32_t sign = uint32_t(1) << (bits - 1);
    if (v & sign) return static_cast<T>(-static_cast<int64_t>(mask - v) - 1);
    return static_cast<T>(v);
  } else {
    return static_cast<T>(u);
  }
}

// A voxel value as the unsigned 32-bit number with the same low bits.
template <typename T>
inline uint32_t toBits(T v) {
  if constexpr (std::is_same<T, char>::value) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(v)));
  } else {
    return static_cast<uint32_t>(v);
  }
}

template <typename T>
inline T add(T a, T b) {
  if constexpr (std::is_floating_point<T>::value) return a + b;
  else return fromLowBits<T>(toBits(a) + toBits(b));
}

template <typename T>
inline T subtract(T a, T b) {
  if constexpr (std::is_floating_point<T>::value) return a - b;
  else return fromLowBits<T>(toBits(a) - toBits(b));
}

template <typename T>
inline T multiply(T a, T b) {
  if constexpr (std::is_floating_point<T>::value) return a * b;
  else return fromLowBits<T>(toBits(a) * toBits(b));
}

// a / b; for integer types a when b is 0.
template <typename T>
inline T divide(T a, T b) {
  if constexpr (std::is_floating_point<T>::value) {
    return a / b;
  } else if constexpr (std::is_same<T, char>::value || std::is_signed<T>::value) {
    if (b == 0) return a;
    const int64_t q = static_cast<int64_t>(static_cast<int32_t>(toBits(a))) /
                      static_cast<int64_t>(static_cast<int32_t>(toBits(b)));
    return fromLowBits<T>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
  } else {
    if (b == 0) return a;
    return static_cast<T>(a / b);
  }
}

// True for a division that leaves its left operand because the divisor is 0.
template <typename T>
inline bool keepsDividend(T b) {
  return !std::is_floating_point<T>::value && b == T(0);
}

}  // namespace arithmetic

// ---------------------------------------------------------------- element loops
// Two-operand loops: while out differs from outEnd, *out = *first op *second
// and all three move on (first and second are not tested). Value loops:
// every element of [begin, end) becomes element op value.

template <typename T>
void add(ImageIterator<T> first, ImageIterator<T> second, ImageIterator<T> out,
         ImageIterator<T> outEnd) {
  for (; out != outEnd; ++first, ++second, ++out) *out = arithmetic::add(*first, *second);
}

template <typename T>
void subtract(ImageIterator<T> first, ImageIterator<T> second, ImageIterator<T> out,
              ImageIterator<T> outEnd) {
  for (; out != outEnd; ++first, ++second, ++out) *out = arithmetic::subtract(*first, *second);
}

template <typename T>
void multiply(ImageIterator<T> first, ImageIterator<T> second, ImageIterator<T> out,
              ImageIterator<T> outEnd) {
  for (; out != outEnd; ++first, ++second, ++out) *out = arithmetic::multiply(*first, *second);
}

// An integer element of second that is 0 gives out the element of first.
template <typename T>
void divide(ImageIterator<T> first, ImageIterator<T> second, ImageIterator<T> out,
            ImageIterator<T> outEnd) {
  for (; out != outEnd; ++first, ++second, ++out) *out = arithmetic::divide(*first, *second);
}

template <typename T>
void add(ImageIterator<T> begin, ImageIterator<T> end, T value) {
  for (; begin != end; ++begin) *begin = arithmetic::add(*begin, value);
}

template <typename T>
void subtract(ImageIterator<T> begin, ImageIterator<T> end, T value) {
  for (; begin != end; ++begin) *begin = arithmetic::subtract(*begin, value);
}

template <typename T>
void multiply(ImageIterator<T> begin, ImageIterator<T> end, T value) {
  for (; begin != end; ++begin) *begin = arithmetic::multiply(*begin, value);
}

// An integer value of 0 leaves the elements as they are.
template <typename T>
void divide(ImageIterator<T> begin, ImageIterator<T> end, T value) {
  if (arithmetic::keepsDividend(value)) return;
  for (; begin != end; ++begin) *begin = arithmetic::divide(*begin, value);
}

}  // namespace VARO

#endif
