// The rule every file reader applies to the voxel spacings a file states.
#ifndef VARO_COMMON_VOXELSPACING_H
#define VARO_COMMON_VOXELSPACING_H

#include <string>

namespace VARO {

// True when v, stored in single precision, is a finite normal number: not 0,
// not denormal, not infinite, not NaN, and not beyond the float range. The
// sign is not looked at.
bool isNormalSpacing(double v);

// Spacings as a reader stores them: each of the n values read becomes a float
// in kept; a value that is not a positive, finite, normal float (with
// allowNegative: whose magnitude is not) is stored as 1. When any value is
// replaced, one line on standard error names the source, the values read and
// the values kept. Returns true when every value was kept as read.
bool checkedSpacings(const double* read, float* kept, int n, const std::string& source,
                     bool allowNegative = false);

} // namespace VARO

#endif
