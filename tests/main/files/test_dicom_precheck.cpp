// The reader child's own checks of a file, run in process: the decoded size
// of the pixel data (checked arithmetic) and the refusal of sizes no volume
// can have.
#include "DicomPreCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct SizeCase {
  const char* label;
  long long rows, columns, frames, samples, bits;
  uint64_t decoded;  // UINT64_MAX: does not fit in 64 bits
  bool plausible;    // with native pixel data of exactly 1 MiB
};

// Native pixel data of 1 MiB declared for each size: a decoded size above it
// is refused as truncated, one that cannot be computed or a sample wider
// than a double as not read, and no size ever wraps to a small number.
TEST(DicomPreCheck, DecodedSizeNeverWrapsAndWideSamplesAreRefused) {
  const uint64_t kStored = 1u << 20;
  const SizeCase cases[] = {
      {"512 x 512 x 2 bytes", 512, 512, -1, -1, 16, 524288, true},
      {"512 x 1024 x 2 bytes, exactly what is stored", 512, 1024, 1, 1, 16, kStored, true},
      {"three bytes a sample, more than stored", 512, 1024, 1, 1, 16 + 8, 1572864, false},
      {"12 bits take two bytes", 100, 100, 3, 1, 12, 60000, true},
      {"1 bit packed, rounded up", 3, 3, 1, 1, 1, 2, true},
      {"doubles", 128, 128, 8, 1, 64, 1048576, true},
      {"65 bits", 4, 4, 1, 1, 65, 0, false},
      {"Bits Allocated 65535 on a tiny image", 1, 1, 1, 1, 65535, 0, false},
      {"32768^2 x 2^21 frames x 65535 bits", 32768, 32768, 1ll << 21, 1, 65535, UINT64_MAX, false},
      {"65535^2 x 2^40 frames x 64 bits", 65535, 65535, 1ll << 40, 1, 64, UINT64_MAX, false},
      {"65535^2 x 2^22 frames x 1 bit", 65535, 65535, 1ll << 22, 1, 1,
       uint64_t(65535) * 65535 * (uint64_t(1) << 19), false},
      {"three samples of 8 bits", 100, 100, 2, 3, 8, 60000, true},
      {"no rows", -1, 512, 1, 1, 16, 0, true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    dicomcheck::Facts f;
    f.ok = true;
    f.rows = c.rows;
    f.columns = c.columns;
    f.frames = c.frames;
    f.samples = c.samples;
    f.bitsAllocated = c.bits;
    f.hasPixelData = true;
    f.pixelDataLength = kStored;
    if (c.bits <= 64) EXPECT_EQ(c.decoded, dicomcheck::decodedBytes(f));
    std::string why;
    EXPECT_EQ(c.plausible, dicomcheck::pixelDataPlausible(f, &why)) << why;
    EXPECT_EQ(c.plausible, why.empty()) << why;
    // Encapsulated pixel data of the same bytes: a size that does not fit
    // is refused whatever the syntax lets one byte expand to.
    f.encapsulated = true;
    f.transferSyntax = "1.2.840.10008.1.2.4.90";
    why.clear();
    if (c.decoded == UINT64_MAX || c.bits > 64) {
      EXPECT_FALSE(dicomcheck::pixelDataPlausible(f, &why));
      EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
