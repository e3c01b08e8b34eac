// Geometric reshaping of a volume: sub-images, downsampling, quarter turns,
// resampling and power-of-two scaling. Included only by varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASERESAMPLE_HPP
#define VARO_COMMON_IMAGEBASERESAMPLE_HPP

#include <Common/ImageBase.h>

namespace VARO {

template <typename T>
Image* ImageBase<T>::getSubImage(const Region& region) {
  return nullptr;
}

template <typename T>
void ImageBase<T>::downsample(int fx, int fy, int fz, int ft) {}

template <typename T>
Image* ImageBase<T>::resample2D(int width, int height, int mode) {
  return resample(width, height, dim.depth, dim.frames, mode, false);
}

template <typename T>
Image* ImageBase<T>::resample(int width, int height, int depth, int frames, int mode,
                              bool createNew) {
  return nullptr;
}

template <typename T>
void ImageBase<T>::rotate90(int axis) {}

template <typename T>
void ImageBase<T>::scaleToPowerOfTwo(int mode) {}

template <typename T>
void ImageBase<T>::scaleToPowerOfTwo2D(int mode) {}

}  // namespace VARO

#endif
