// Raw voxel data input and output of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEIO_HPP
#define VARO_COMMON_IMAGEBASEIO_HPP

#include <Common/ImageBase.h>

#include <istream>
#include <ostream>

namespace VARO {

// placeholder: replaced by the real implementation
template <typename T>
void ImageBase<T>::writeVoxelIndices(const char* path, int value) {}

// placeholder: replaced by the real implementation
template <typename T>
bool ImageBase<T>::loadImageData(std::istream& in, bool skipToLocal) {
  return true;
}

// placeholder: replaced by the real implementation
template <typename T>
bool ImageBase<T>::loadImageData(const char* fileName, bool skipToLocal) {
  return true;
}

// placeholder: replaced by the real implementation
template <typename T>
bool ImageBase<T>::saveImageData(std::ostream& out) {
  return true;
}

// placeholder: replaced by the real implementation
template <typename T>
bool ImageBase<T>::saveImageData(const char* fileName) {
  return true;
}

}  // namespace VARO

#endif
