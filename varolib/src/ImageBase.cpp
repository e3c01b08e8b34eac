// Explicit instantiations of the voxel volume for the eight voxel types, and
// the non-template helpers it uses.
#include <Common/ImageBase.h>
#include <Common/ImageBaseCore.hpp>
#include <Common/ImageBaseArithmetic.hpp>
#include <Common/ImageBaseDisplay.hpp>
#include <Common/ImageBaseFilter.hpp>
#include <Common/ImageBaseIO.hpp>
#include <Common/ImageBaseIntensity.hpp>
#include <Common/ImageBaseRegion.hpp>
#include <Common/ImageBaseResample.hpp>
#include <Common/ImageBaseSampling.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <thread>

namespace VARO {

void alignedFree(void* p) {
  std::free(p);
}

void* alignedZeroAlloc(size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = alignedAlloc(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

void* alignedAlloc(size_t bytes) {
  if (bytes == 0) bytes = 1;
  // Blocks of a huge page or more are placed on huge-page boundaries and
  // offered huge pages: the first touch of a fresh 4 KiB page costs a fault,
  // every small page a translation of its own (dearer still in a virtual
  // machine), and a volume otherwise spends more time on its pages than in
  // use (a 3 MiB echo of an exam is made and displayed in a third of the
  // time). The block is rounded up to whole huge pages: under 2 MiB more.
  constexpr size_t kHuge = size_t(2) << 20;
  const size_t alignment = bytes >= kHuge ? kHuge : 16u;
  // aligned_alloc wants a size that is a multiple of the alignment.
  const size_t rounded = (bytes + alignment - 1) & ~(alignment - 1);
  if (rounded < bytes) return nullptr;
  void* p = std::aligned_alloc(alignment, rounded);
  if (!p) return nullptr;
#ifdef MADV_HUGEPAGE
  if (alignment == kHuge) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  // A block below that size gets small pages: made in one call, they cost a
  // fraction of a fault each (its caller writes all of it anyway).
  constexpr size_t kMadeAhead = size_t(256) << 10;
  if (alignment != kHuge && bytes >= kMadeAhead) makePagesPresent(p, bytes);
  return p;
}

void makePagesPresent(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return unsigned(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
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
