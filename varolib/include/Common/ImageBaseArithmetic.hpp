// Element-wise arithmetic operators of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEARITHMETIC_HPP
#define VARO_COMMON_IMAGEBASEARITHMETIC_HPP

#include <Common/ImageBase.h>

namespace VARO {

template <typename T> ImageBase<T>& ImageBase<T>::operator+=(const ImageBase<T>&) { return *this; }
template <typename T> ImageBase<T>& ImageBase<T>::operator-=(const ImageBase<T>&) { return *this; }
template <typename T> ImageBase<T>& ImageBase<T>::operator*=(const ImageBase<T>&) { return *this; }
template <typename T> ImageBase<T>& ImageBase<T>::operator/=(const ImageBase<T>&) { return *this; }
template <typename T> ImageBase<T>& ImageBase<T>::operator+=(T) { return *this; }
template <typename T> ImageBase<T>& ImageBase<T>::operator-=(T) { return *this; }
template <typename T> ImageBase<T>& ImageBase<T>::operator*=(T) { return *this; }
template <typename T> ImageBase<T>& ImageBase<T>::operator/=(T) { return *this; }

}  // namespace VARO

#endif
