// The reader child's own checks of a file, run in process: the decoded size
// of the pixel data (checked arithmetic) and the refusal of sizes no volume
// can have; the file source that the walk and the DICOM library read through.
#include "DicomPreCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <istream>
#include <random>
#include <string>

#include "testutil.h"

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
    if (c.bits <= 64) {
      EXPECT_EQ(c.decoded, dicomcheck::decodedBytes(f));
    }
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

// A file of 3 MiB read as the walk and the library read it: small reads
// near the start from the head read when the file was opened (grown in one
// read when a reader goes on past it), far ones in a window, a large one
// straight into the caller's memory; through the stream, seeks, put-backs
// and the end behave as on a file stream, and every byte is the file's.
TEST(DicomPreCheck, FileSourceAndItsStreamGiveTheFileInFewReads) {
  std::string bytes(3u << 20, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  testutil::TempDir dir;
  const std::string path = dir.file("big.bin");
  ASSERT_TRUE(testutil::writeFile(path, bytes));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    dicomcheck::FileSource src(fd);
    ASSERT_TRUE(src.valid());
    EXPECT_EQ(bytes.size(), src.size());
    EXPECT_EQ(1u, src.readCalls());
    EXPECT_EQ(dicomcheck::FileSource::kFirstRead, src.bytesRead());

    // Element headers one after the other past the head: it grows once.
    char small[8];
    const uint64_t head = dicomcheck::FileSource::kFirstRead;
    for (uint64_t at = head - 4000; at < head + 6000; at += 8) {
      ASSERT_TRUE(src.read(at, small, 8));
      ASSERT_EQ(0, bytes.compare(at, 8, small, 8)) << at;
    }
    EXPECT_EQ(2u, src.readCalls());
    // Far from the head: one window for neighbouring reads.
    const uint64_t far = 2u << 20;
    for (uint64_t at = far; at < far + 4000; at += 4) {
      ASSERT_TRUE(src.read(at, small, 4));
      ASSERT_EQ(0, bytes.compare(at, 4, small, 4)) << at;
    }
    EXPECT_EQ(3u, src.readCalls());
    EXPECT_FALSE(src.read(bytes.size() - 2, small, 4));

    dicomcheck::SourceStreamBuf buf(src);
    std::istream in(&buf);
    std::string got(10, '\0');
    in.seekg(100);
    in.read(&got[0], 10);
    EXPECT_EQ(bytes.substr(100, 10), got);
    // Pixel data: a large read from the head's end on.
    got.assign(1u << 20, '\0');
    in.seekg(200000);
    in.read(&got[0], static_cast<std::streamsize>(got.size()));
    EXPECT_EQ(bytes.substr(200000, got.size()), got);
    EXPECT_EQ(static_cast<std::streamoff>(200000 + got.size()), static_cast<std::streamoff>(in.tellg()));
    const int c = in.get();
    EXPECT_EQ(static_cast<unsigned char>(bytes[200000 + got.size()]), c);
    in.unget();
    EXPECT_EQ(c, in.get());
    in.seekg(-5, std::ios::end);
    got.assign(8, '\0');
    in.read(&got[0], 8);
    EXPECT_EQ(5, in.gcount());
    EXPECT_EQ(bytes.substr(bytes.size() - 5), got.substr(0, 5));
    EXPECT_TRUE(in.eof());
    in.clear();
    in.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<std::streamoff>(bytes.size()), static_cast<std::streamoff>(in.tellg()));
    EXPECT_EQ(std::char_traits<char>::eof(), in.get());
    // Every byte read once, but for the small window and the stream's own
    // chunks: no read per field.
    EXPECT_LE(src.readCalls(), 8u);
  }
  ::close(fd);
}

}  // namespace
