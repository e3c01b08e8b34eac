// Explicit instantiations of the voxel volume for the eight voxel types, and
// the non-template helpers it uses.
#include <Common/ImageBase.h>
#include <Common/ImageBaseCore.hpp>
#include <Common/ImageBaseDisplay.hpp>
#include <Common/ImageBaseIO.hpp>
#include <Common/ImageBaseIntensity.hpp>
#include <Common/ImageBaseRegion.hpp>
#include <Common/ImageBaseResample.hpp>
#include <Common/ImageBaseSampling.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

namespace VARO {

void alignedFree(void* p) {
  if (p) std::free(p);
}

void* alignedZeroAlloc(size_t bytes) {
  if (bytes == 0) bytes = 1;
  // aligned_alloc wants a size that is a multiple of the alignment.
  const size_t rounded = (bytes + 15u) & ~size_t(15u);
  if (rounded < bytes) return nullptr;
  void* p = std::aligned_alloc(16, rounded);
  if (p) std::memset(p, 0, rounded);
  return p;
}

std::string toString(int value) {
  return std::to_string(value);
}

template class ImageBase<char>;
template class ImageBase<unsigned char>;
template class ImageBase<short>;
template class ImageBase<unsigned short>;
template class ImageBase<int>;
template class ImageBase<unsigned int>;
template class ImageBase<float>;
template class ImageBase<double>;

Image* createImage(GLenum type) {
  switch (type) {
    case VARO_GL_BYTE: return new ImageBase<char>();
    case VARO_GL_UNSIGNED_BYTE: return new ImageBase<unsigned char>();
    case VARO_GL_SHORT: return new ImageBase<short>();
    case VARO_GL_UNSIGNED_SHORT: return new ImageBase<unsigned short>();
    case VARO_GL_INT: return new ImageBase<int>();
    case VARO_GL_UNSIGNED_INT: return new ImageBase<unsigned int>();
    case VARO_GL_FLOAT: return new ImageBase<float>();
    case VARO_GL_DOUBLE: return new ImageBase<double>();
    default: return nullptr;
  }
}

}  // namespace VARO
