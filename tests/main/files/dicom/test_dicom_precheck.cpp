// The reader child's own checks of a file, run in process: the decoded size
// of the pixel data (checked arithmetic) and the refusal of sizes no volume
// can have; the file source that the walk and the DICOM library read through.
#include "DicomPreCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <random>
#include <sstream>
#include <string>

#include "dicom_test_support.h"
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

// A file in memory of which only the first `held` bytes are told to be
// held; its reads are counted.
class HeldPrefixSource : public dicomcheck::Source {
 public:
  HeldPrefixSource(const std::string& bytes, size_t held) : bytes_(bytes), held_(held) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, void* out, size_t n) const override {
    ++reads;
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }
  const char* prefix(size_t* bytes) const override {
    *bytes = held_;
    return held_ ? bytes_.data() : nullptr;
  }
  mutable uint64_t reads = 0;

 private:
  const std::string& bytes_;
  size_t held_;
};

std::string factsText(const dicomcheck::Facts& f) {
  std::ostringstream o;
  o << f.ok << ' ' << f.refusal.code << ' ' << f.error << ' ' << f.transferSyntax << ' ' << f.seriesUid
    << ' ' << f.dataSetOffset << ' ' << f.rows << ' ' << f.columns << ' ' << f.bitsAllocated << ' '
    << f.samples << ' ' << f.frames << ' ' << f.hasPixelData << ' ' << f.encapsulated << ' '
    << f.pixelDataLength << ' ' << f.fragments << ' ' << f.pixelDataAt;
  for (const auto& r : f.largeElements) o << ' ' << r.first << '-' << r.second;
  return o.str();
}

// A scanner's file (about 350 elements, nested sequences) in each syntax,
// walked and streamed from a source that holds all, some or none of its
// bytes in memory: the facts are the same whatever it holds, and the bytes
// it holds are read from its memory, not through a read per field.
TEST(DicomPreCheck, HeldBytesAreWalkedAndStreamedWithoutReadsAndGiveTheSameFacts) {
  for (const char* syntax : {"explicit_le", "explicit_be", "implicit_le"}) {
    SCOPED_TRACE(syntax);
    testutil::TempDir dir;
    const std::vector<dicomtest::EchoFile> files =
        dicomtest::makeEchoExam(dir.path(), std::string("{\"echoes\":[\"10\"],\"positions\":1,\"rows\":16,"
                                             "\"cols\":16,\"scanner\":true,\"syntax\":\"") +
                                     syntax + "\"}");
    ASSERT_EQ(1u, files.size());
    const std::string bytes = testutil::readFile(files[0].path);
    const dicomcheck::MemorySource whole(bytes.data(), bytes.size());
    const dicomcheck::Facts expected = dicomcheck::walk(whole, false);
    ASSERT_TRUE(expected.ok) << expected.error;
    const size_t header = static_cast<size_t>(expected.pixelDataAt) + 12;
    ASSERT_LT(header, bytes.size());
    for (size_t held : {bytes.size(), header, header / 2 + 1, size_t(131), size_t(0)}) {
      SCOPED_TRACE(held);
      HeldPrefixSource src(bytes, held);
      EXPECT_EQ(factsText(expected), factsText(dicomcheck::walk(src, false)));
      if (held >= header) EXPECT_EQ(0u, src.reads);
      if (held < header) EXPECT_GT(src.reads, 0u);

      // The library's reads: a few bytes at a time, as it reads element headers.
      src.reads = 0;
      dicomcheck::SourceStreamBuf buf(src);
      std::istream in(&buf);
      std::string got(header, '\0');
      for (size_t at = 0; at < header; at += 6)
        in.read(&got[at], static_cast<std::streamsize>(std::min<size_t>(6, header - at)));
      EXPECT_EQ(bytes.substr(0, header), got);
      if (held >= header) EXPECT_EQ(0u, src.reads);
    }
  }
}

}  // namespace
