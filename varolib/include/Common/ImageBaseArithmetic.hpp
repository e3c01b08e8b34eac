// Element-wise arithmetic operators of ImageBase<T>: the whole voxel buffer
// in storage order (region, dimensions and channels play no part), element i
// of this volume with element i of the other one or with a value, in the
// voxel type's own arithmetic (ImageArithmetic.h). Only voxel values change:
// windows, minimum and maximum stay. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEARITHMETIC_HPP
#define VARO_COMMON_IMAGEBASEARITHMETIC_HPP

#include <Common/ImageArithmetic.h>
#include <Common/ImageBase.h>

#include <cstddef>
#include <iostream>

namespace VARO {
namespace detail {

// Checks the other operand of a volume-with-volume operator: it must hold
// at least as many elements as a, in a buffer. Writes the error line and
// returns false otherwise.
template <typename T>
bool pairable(const ImageBase<T>& a, size_t count, const ImageBase<T>& other) {
  if (count == 0) return true;
  const size_t otherCount = const_cast<ImageBase<T>&>(other).getElementCount();
  if (!other.getBuffer() || otherCount < count) {
    std::cout << "Error: the other image has fewer elements than this one, nothing computed!"
              << std::endl;
    return false;
  }
  return true;
}

inline void reportZeroDivisor() {
  std::cout << "Error: division by zero, the dividends were kept!" << std::endl;
}

}  // namespace detail

// The loops run over the raw buffers (the same element pairs the iterator
// loops visit): one pass, in place, vectorisable. The other volume may be
// this one.

template <typename T>
ImageBase<T>& ImageBase<T>::operator+=(const ImageBase<T>& other) {
  const size_t n = buffer ? elementCount : 0;
  if (!detail::pairable(*this, n, other)) return *this;
  T* a = buffer;
  const T* b = other.getBuffer();
  for (size_t i = 0; i < n; ++i) a[i] = arithmetic::add(a[i], b[i]);
  return *this;
}

template <typename T>
ImageBase<T>& ImageBase<T>::operator-=(const ImageBase<T>& other) {
  const size_t n = buffer ? elementCount : 0;
  if (!detail::pairable(*this, n, other)) return *this;
  T* a = buffer;
  const T* b = other.getBuffer();
  for (size_t i = 0; i < n; ++i) a[i] = arithmetic::subtract(a[i], b[i]);
  return *this;
}

template <typename T>
ImageBase<T>& ImageBase<T>::operator*=(const ImageBase<T>& other) {
  const size_t n = buffer ? elementCount : 0;
  if (!detail::pairable(*this, n, other)) return *this;
  T* a = buffer;
  const T* b = other.getBuffer();
  for (size_t i = 0; i < n; ++i) a[i] = arithmetic::multiply(a[i], b[i]);
  return *this;
}

template <typename T>
ImageBase<T>& ImageBase<T>::operator/=(const ImageBase<T>& other) {
  const size_t n = buffer ? elementCount : 0;
  if (!detail::pairable(*this, n, other)) return *this;
  T* a = buffer;
  const T* b = other.getBuffer();
  bool zero = false;
  for (size_t i = 0; i < n; ++i) {
    zero = zero || arithmetic::keepsDividend(b[i]);
    a[i] = arithmetic::divide(a[i], b[i]);
  }
  if (zero) detail::reportZeroDivisor();
  return *this;
}

template <typename T>
ImageBase<T>& ImageBase<T>::operator+=(T value) {
  const size_t n = buffer ? elementCount : 0;
  for (size_t i = 0; i < n; ++i) buffer[i] = arithmetic::add(buffer[i], value);
  return *this;
}

template <typename T>
ImageBase<T>& ImageBase<T>::operator-=(T value) {
  const size_t n = buffer ? elementCount : 0;
  for (size_t i = 0; i < n; ++i) buffer[i] = arithmetic::subtract(buffer[i], value);
  return *this;
}

template <typename T>
ImageBase<T>& ImageBase<T>::operator*=(T value) {
  const size_t n = buffer ? elementCount : 0;
  for (size_t i = 0; i < n; ++i) buffer[i] = arithmetic::multiply(buffer[i], value);
  return *this;
}

template <typename T>
ImageBase<T>& ImageBase<T>::operator/=(T value) {
  const size_t n = buffer ? elementCount : 0;
  if (n == 0) return *this;
  if (arithmetic::keepsDividend(value)) {
    detail::reportZeroDivisor();
    return *this;
  }
  for (size_t i = 0; i < n; ++i) buffer[i] = arithmetic::divide(buffer[i], value);
  return *this;
}

}  // namespace VARO

#endif
