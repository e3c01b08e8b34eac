// The rule every file reader applies to the voxel spacings a file states.
#ifndef VARO_COMMON_VOXELSPACING_H
#define VARO_COMMON_VOXELSPACING_H

#include <string>

namespace VARO {

// The plausible range of a voxel spacing in millimetres. Beyond it, areas
// and volumes computed from the spacing overflow or underflow.
constexpr float kMinSpacing = 1e-4f;
constexpr float kMaxSpacing = 1e4f;

// True when v, stored in single precision, is a finite number whose
// magnitude lies in the plausible range [kMinSpacing, kMaxSpacing]: not 0,
// not denormal, not infinite, not NaN, not beyond the float range, and
// neither implausibly small nor large. The sign is not looked at.
bool isNormalSpacing(double v);

// Spacings as a reader stores them: each of the n values read becomes a float
// in kept; a value that is not positive or fails isNormalSpacing (with
// allowNegative: whose magnitude fails it) is stored as 1. When any value is
// replaced, one line on standard error names the source, the values read and
// the values kept. Returns true when every value was kept as read.
bool checkedSpacings(const double* read, float* kept, int n, const std::string& source,
                     bool allowNegative = false);

} // namespace VARO

#endif
