#include "Common/VoxelSpacing.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>

namespace VARO {

bool isNormalSpacing(double v)
{
    // The range test comes first: narrowing a double beyond the float range
    // is undefined.
    if (!(std::fabs(v) <= double(FLT_MAX)))
        return false;
    // Compared in single precision, as the value is stored: a spacing of
    // 1e-4 written as a float reads back as one.
    const float f = std::fabs(static_cast<float>(v));
    return f >= kMinSpacing && f <= kMaxSpacing;
}

bool checkedSpacings(const double* read, float* kept, int n, const std::string& source,
                     bool allowNegative)
{
    bool allKept = true;
    for (int i = 0; i < n; ++i) {
        const bool usable = isNormalSpacing(read[i]) && (allowNegative || read[i] > 0);
        kept[i] = usable ? static_cast<float>(read[i]) : 1.0f;
        allKept = allKept && usable;
    }
    if (!allKept) {
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << "Common >> Warning: voxel spacing ";
        for (int i = 0; i < n; ++i)
            line << (i ? " x " : "") << read[i];
        line << " of " << source << " is not a positive, finite number; read as ";
        for (int i = 0; i < n; ++i)
            line << (i ? " x " : "") << kept[i];
        std::cerr << line.str() << std::endl;
    }
    return allKept;
}

} // namespace VARO
