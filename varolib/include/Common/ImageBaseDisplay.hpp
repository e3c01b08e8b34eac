// Display conversion, slice extraction, slice images, trilinear sampling and
// flipping of ImageBase<T>. Included only by varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEDISPLAY_HPP
#define VARO_COMMON_IMAGEBASEDISPLAY_HPP

#include <Common/ImageBase.h>

namespace VARO {

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getUByteData(unsigned char* buffer, bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned short* ImageBase<T>::getUShortData(unsigned short* buffer, bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned short* ImageBase<T>::getUShortFrame(unsigned short* buffer, int frame) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getUByteFrame(unsigned char* buffer, int frame) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getSliceUByte(unsigned char* buffer, int slice, int channel,
                                           bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getSliceUByte(unsigned char* buffer, int slice, int frame,
                                           int channel, bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getAxialSliceUByte(unsigned char* buffer, int slice, int channel,
                                                bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getAxialSliceUByte(unsigned char* buffer, int slice, int frame,
                                                int channel, bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getSagittalSliceUByte(unsigned char* buffer, int slice, int channel,
                                                   bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getCoronalSliceUByte(unsigned char* buffer, int slice, int channel,
                                                  bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
unsigned char* ImageBase<T>::getAxialSliceUByteInterleaved(unsigned char* buffer, int slice,
                                                           bool powerOfTwo) {
  return nullptr;
}

// placeholder: replaced by the real implementation
template <typename T>
void ImageBase<T>::getVoxelTriLinear(float* out, float x, float y, float z) {}

// placeholder: replaced by the real implementation
template <typename T>
void ImageBase<T>::flip(bool x, bool y, bool z, bool t, bool channel) {}

}  // namespace VARO

#endif
