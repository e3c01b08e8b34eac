// Rows of voxels copied while their range is taken (see DicomVoxelRows.h).
#include "DicomVoxelRows.h"

namespace dicomrows {

namespace {

template <typename T>
inline __attribute__((always_inline)) void copyBody(T* __restrict dst, const T* __restrict src,
                                                    size_t count, T* lo, T* hi) {
  T l = *lo, u = *hi;
  for (size_t k = 0; k < count; ++k) {
    const T v = src[k];
    dst[k] = v;
    if (v < l) l = v;
    if (u < v) u = v;
  }
  *lo = l;
  *hi = u;
}

template <typename T>
inline __attribute__((always_inline)) void widenBody(const T* __restrict src, size_t count, T* lo,
                                                     T* hi) {
  T l = *lo, u = *hi;
  for (size_t k = 0; k < count; ++k) {
    const T v = src[k];
    if (v < l) l = v;
    if (u < v) u = v;
  }
  *lo = l;
  *hi = u;
}

}  // namespace

// The loops compiled for vector units that compare every integer width too
// (the base instruction set lacks unsigned 16-bit and 32-bit minima), the
// processor's best taken when the program starts. Not under ThreadSanitizer:
// the compiler instruments the clones' resolvers, which the loader runs before
// the sanitizer's runtime is set up, and every program linking them would
// crash before main.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TIVORE_RANGE_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TIVORE_RANGE_NO_CLONES
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TIVORE_RANGE_NO_CLONES)
#define TIVORE_RANGE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TIVORE_RANGE_CLONES
#endif
#define TIVORE_RANGE_OF(T)                                                              \
  TIVORE_RANGE_CLONES void copyRow(T* dst, const T* src, size_t count, T* lo, T* hi) { \
    copyBody(dst, src, count, lo, hi);                                                  \
  }                                                                                     \
  TIVORE_RANGE_CLONES void widenBy(const T* src, size_t count, T* lo, T* hi) {         \
    widenBody(src, count, lo, hi);                                                      \
  }
TIVORE_VOXEL_ROW_TYPES(TIVORE_RANGE_OF)
#undef TIVORE_RANGE_OF
#undef TIVORE_RANGE_CLONES
#undef TIVORE_RANGE_NO_CLONES

}  // namespace dicomrows
