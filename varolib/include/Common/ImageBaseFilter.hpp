// Filtering with border replication, in-plane gradients and Hessians, and
// three-dimensional gradients of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEFILTER_HPP
#define VARO_COMMON_IMAGEBASEFILTER_HPP

#include <Common/ImageBase.h>

namespace VARO {

template <typename T>
Image* ImageBase<T>::computeFilteredImage(GLenum, const float*, int, Image*, int) {
  return nullptr;
}

template <typename T>
Image* ImageBase<T>::compute3DFilteredImage(GLenum, const float*, int, Image*, int) {
  return nullptr;
}

template <typename T>
void ImageBase<T>::replicateBorder(int) {}

template <typename T>
Image* ImageBase<T>::computeGradient(GLenum, const float*, bool, Image*) {
  return nullptr;
}

template <typename T>
Image* ImageBase<T>::computeHessian(GLenum, const float*, Image*) {
  return nullptr;
}

template <typename T>
Image* ImageBase<T>::compute3DGradient(GLenum, const float*, bool, Image*) {
  return nullptr;
}

template <typename T>
Image* ImageBase<T>::compute3DGradient(GLenum, const float*, bool, bool, Image*) {
  return nullptr;
}

}  // namespace VARO

#endif
