// Rigid resampling of a volume.
#include <Common/ImageBase.h>

namespace VARO {

Image* transformImage(const float* parameters, Image* source, Image* target, int mode) {
  return target;
}

}  // namespace VARO
