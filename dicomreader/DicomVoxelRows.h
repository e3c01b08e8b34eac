// Rows of voxels copied or swapped while their range is taken, in one pass:
// the program copies the readers' voxels into its volumes with them, the
// reader child mirrors the rows it places. Plain C++, no library of the
// program's own.
#ifndef TIVORE_DICOMVOXELROWS_H
#define TIVORE_DICOMVOXELROWS_H

#include <cstddef>
#include <cstdint>

namespace dicomrows {

// copyRow copies count voxels from src to dst, swapRows swaps two rows of
// count voxels; both widen [*lo, *hi] by the voxels they move (a value lower
// than the least so far or higher than the greatest so far widens it).
#define TIVORE_RANGE_OF(T)                                      \
  void copyRow(T* dst, const T* src, size_t count, T* lo, T* hi); \
  void swapRows(T* a, T* b, size_t count, T* lo, T* hi);
TIVORE_RANGE_OF(signed char)
TIVORE_RANGE_OF(char)
TIVORE_RANGE_OF(unsigned char)
TIVORE_RANGE_OF(int16_t)
TIVORE_RANGE_OF(uint16_t)
TIVORE_RANGE_OF(int32_t)
TIVORE_RANGE_OF(uint32_t)
TIVORE_RANGE_OF(double)
#undef TIVORE_RANGE_OF

}  // namespace dicomrows

#endif
