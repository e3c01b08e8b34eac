// Rows of voxels copied while their range is taken, in one pass: the
// program copies the readers' voxels into its volumes with them; the range
// alone tells the program and the reader child whether values read as
// stored lie within Bits Stored. Plain C++, no library of the program's own.
#ifndef TIVORE_DICOMVOXELROWS_H
#define TIVORE_DICOMVOXELROWS_H

#include <cstddef>
#include <cstdint>

namespace dicomrows {

// copyRow copies count voxels from src to dst, widening [*lo, *hi] by the
// voxels it moves (a value lower than the least so far or higher than the
// greatest so far widens it); widenBy widens it by count voxels at src,
// moving nothing.
// The voxel types they take, as X(type) for each.
#define TIVORE_VOXEL_ROW_TYPES(X) \
  X(signed char)                  \
  X(char)                         \
  X(unsigned char)                \
  X(int16_t)                      \
  X(uint16_t)                     \
  X(int32_t)                      \
  X(uint32_t)                     \
  X(double)
#define TIVORE_RANGE_OF(T)                                        \
  void copyRow(T* dst, const T* src, size_t count, T* lo, T* hi); \
  void widenBy(const T* src, size_t count, T* lo, T* hi);
TIVORE_VOXEL_ROW_TYPES(TIVORE_RANGE_OF)
#undef TIVORE_RANGE_OF

// Whether values from lo to hi, read with the file's sign, lie within
// bitsStored (1 to 31) bits: unsigned below 2^bitsStored, signed from
// -2^(bitsStored-1) to 2^(bitsStored-1)-1. The DICOM library leaves such
// values as they are stored, and cleans the unused bits of others.
inline bool withinBitsStored(long long lo, long long hi, unsigned bitsStored, bool isSigned) {
  if (bitsStored < 1 || bitsStored > 31) return false;
  if (isSigned)
    return lo >= -(1ll << (bitsStored - 1)) && hi <= (1ll << (bitsStored - 1)) - 1;
  return lo >= 0 && hi <= (1ll << bitsStored) - 1;
}

}  // namespace dicomrows

#endif
