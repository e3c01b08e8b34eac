// Deflated data sets: inflated by the reader child within the bound its
// declared image size gives, then checked and read like any other file. The
// files come from tests/data/make_deflated_dicom.py; what the reader did is
// measured by what it reports (bytes inflated, peak resident size).
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomReaderPool.h"

#include "DicomInflate.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

const std::string& deflatedDir() {
  static testutil::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    EXPECT_EQ(0, testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_deflated_dicom.py' '" +
                               dir.path() + "' > /dev/null"));
  }
  return dir.path();
}

struct Read {
  ImagePtr image;
  std::string output;
  dicomread::ReaderUsage usage;
};

// loadDicomFile on a fresh reader child, with what that child reports.
Read readFresh(const std::string& path) {
  Read r;
  releaseDicomReaders();
  resetDicomReaderPeak();
  {
    CoutCapture out;
    r.image.reset(loadDicomFile(path.c_str()));
    r.output = out.text();
  }
  releaseDicomReaders();
  r.usage = dicomread::readerUsage();
  return r;
}

// 512 x 512 x 200 frames of 16 bits (100 MB inflated from 0.5 MB) loads
// whole, voxel for voxel; a small one too.
TEST(DicomDeflate, SoundDeflatedFilesLoad) {
  const Read small = readFresh(deflatedDir() + "/small.dcm");
  ASSERT_TRUE(small.image) << small.output;
  ASSERT_EQ(64, small.image->getWidth());
  ASSERT_EQ(64, small.image->getHeight());
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(64 * (63 - y) + x, small.image->getValue(x, y, 0, 0, 0)) << x << ", " << y;

  const Read sound = readFresh(deflatedDir() + "/sound.dcm");
  ASSERT_TRUE(sound.image) << sound.output;
  ASSERT_EQ(512, sound.image->getWidth());
  ASSERT_EQ(512, sound.image->getHeight());
  ASSERT_EQ(200, sound.image->getDepth());
  // Mirrored along y and z: voxel (x, y, z) is column x, row 511 - y of
  // frame 199 - z.
  for (int z : {0, 1, 117, 199})
    for (int y = 0; y < 512; y += 3)
      for (int x = 0; x < 512; x += 5) {
        const int f = 199 - z, r = 511 - y;
        ASSERT_EQ((r / 16 + x / 16 + 3 * f) % 1000, sound.image->getValue(x, y, z, 0, 0))
            << x << ", " << y << ", " << z;
      }
  // Inflated once: its pixel data and a header of less than a kilobyte.
  EXPECT_GE(sound.usage.bytesInflated, uint64_t(512) * 512 * 200 * 2);
  EXPECT_LT(sound.usage.bytesInflated, uint64_t(512) * 512 * 200 * 2 + 1024);
}

// A file of 0.2 MB that inflates to 200 MB while its image is 64 x 64 x 16
// bits, one that declares 1 GiB of image but holds 100 MB of zeros and no
// Pixel Data, a stream cut short and a garbled one: refused with the reason. The
// bomb is refused having inflated no more than its header allowance and
// declared image allow, and the reader's peak stays within 64 MB of what a
// sound small deflated file needs.
TEST(DicomDeflate, BombsAndDamagedStreamsAreRefusedWithinTheirBound) {
  const Read small = readFresh(deflatedDir() + "/small.dcm");
  ASSERT_TRUE(small.image);
  ASSERT_GT(small.usage.peakKb, 0) << "the reader child's usage was not reported";

  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"bomb.dcm", "its deflated data set inflates to more than the 16777216 bytes"},
      {"cut.dcm", "its deflated data set is cut short"},
      {"garbled.dcm", ""},
      // 1 GiB declared, no Pixel Data: the header allowance is its bound.
      {"nopixels.dcm", "its deflated data set inflates to more than the 16777216 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = deflatedDir() + "/" + c.file;
    const Read r = readFresh(path);
    EXPECT_FALSE(r.image);
    EXPECT_NE(std::string::npos, r.output.find("Could not read DICOM file [" + path + "]: " + c.reason))
        << r.output;
    // 64 x 64 x 2 bytes of image: the allowance and the image at most, and
    // the byte that shows the stream goes on.
    EXPECT_LE(r.usage.bytesInflated, dicomcheck::kDeflateHeaderAllowance + 64 * 64 * 2 + 1);
    EXPECT_LT(r.usage.peakKb, small.usage.peakKb + 64 * 1024)
        << "peak " << r.usage.peakKb << " KiB against " << small.usage.peakKb << " KiB";
  }
}

// A scan inflates no more of a file than its header up to the Pixel Data:
// eight files of 1 MB that each declare (and hold) 1 GiB of image are
// scanned into their series having inflated 64 KiB each, the reader far
// below 256 MB; the files of the folder above are scanned too, those whose
// head goes on past the header allowance refused with their reason, having
// inflated no more than the allowance.
TEST(DicomDeflate, ScanInflatesOnlyTheHeadOfEachFile) {
  const std::string huge = deflatedDir() + "/huge";
  releaseDicomReaders();
  resetDicomReaderPeak();
  {
    DicomFolder folder;
    ASSERT_TRUE(folder.scan(huge.c_str(), false)) << folder.error();
    EXPECT_TRUE(folder.unreadable().empty());
    const std::vector<DicomScannedSeries> series = folder.series({});
    ASSERT_EQ(1u, series.size());
    EXPECT_EQ(8u, series[0].files.size());
  }
  releaseDicomReaders();
  const dicomread::ReaderUsage scan = dicomread::readerUsage();
  ASSERT_GT(scan.peakKb, 0) << "the reader child's usage was not reported";
  EXPECT_LT(scan.peakKb, 256 * 1024);
  EXPECT_LE(scan.bytesInflated, uint64_t(8) * (64 << 10));

  releaseDicomReaders();
  resetDicomReaderPeak();
  std::vector<DicomReason> unreadable;
  {
    DicomFolder folder;
    ASSERT_TRUE(folder.scan(deflatedDir().c_str(), false)) << folder.error();
    unreadable = folder.unreadable();
  }
  releaseDicomReaders();
  const dicomread::ReaderUsage mixed = dicomread::readerUsage();
  // The two that go on past their header allowance are refused; damage in
  // the stream past the head is for the load to find. Every refusal has a
  // reason.
  size_t beyond = 0;
  for (const DicomReason& u : unreadable) {
    EXPECT_NE(0, u.code) << u.file;
    if (u.file == deflatedDir() + "/bomb.dcm" || u.file == deflatedDir() + "/nopixels.dcm") {
      ++beyond;
      EXPECT_EQ(dicomreason::kDeflatedTooLarge, u.code) << u.file;
      ASSERT_EQ(1u, u.args.size()) << u.file;
      EXPECT_EQ("16777216", u.args[0]) << u.file;
    }
  }
  EXPECT_EQ(2u, beyond);
  // Two refused at the allowance, the rest small or stopped at their Pixel
  // Data.
  EXPECT_LE(mixed.bytesInflated, 2 * (dicomcheck::kDeflateHeaderAllowance + 1) + 4 * (64 << 10));
  EXPECT_LT(mixed.peakKb, 256 * 1024);
}

}  // namespace

namespace {

// A valid deflated image of 1 GiB (32768 x 16384 x 16 bits) loads whole,
// voxel for voxel: its value is inflated straight into the reader's shared
// memory, so the reader holds the image once (the library never copies it),
// and tells the program it goes on while it inflates.
TEST(DicomDeflate, AnImageOfOneGibibyteLoadsHeldOnceByTheReader) {
  const std::string path = deflatedDir() + "/large/pattern.dcm";
  // The one file's decoding has the budget (no other file's read tells
  // progress meanwhile), which a checked build's slower reader needs
  // several times over.
  const int budgetMs = dicomReaderBudgetMs();
  setDicomReaderBudgetMs(static_cast<int>(budgetMs * testutil::kCheckedBuildSlowdown));
  const Read r = readFresh(path);
  setDicomReaderBudgetMs(0);  // back to the default
  ASSERT_TRUE(r.image) << r.output;
  ASSERT_EQ(32768, r.image->getWidth());
  ASSERT_EQ(16384, r.image->getHeight());
  ASSERT_EQ(1, r.image->getDepth());
  // Voxel (x, y) is column x, row 16383 - y: number k = row * 32768 + x.
  for (int y = 0; y < 16384; y += 101)
    for (int x = 0; x < 32768; x += 257) {
      const long long k = (16383LL - y) * 32768 + x;
      ASSERT_EQ((k % 524288) * 7 % 4093, r.image->getValue(x, y, 0, 0, 0)) << x << ", " << y;
    }
  EXPECT_EQ(0, r.image->getMinValue());
  EXPECT_EQ(4092, r.image->getMaxValue());
  const long image = 1L << 20;  // KiB
  EXPECT_GE(r.usage.bytesInflated, uint64_t(1) << 30);
  EXPECT_LT(r.usage.peakKb, image + image / 4) << "peak " << r.usage.peakKb << " KiB";
}

// An image of just under 4 GiB that does not fit the room a load gives it
// is refused with the sizes as they are, before its data set is inflated.
TEST(DicomDeflate, AnImageLargerThanItsRoomIsRefusedWithTheRealSizes) {
  const std::string path = deflatedDir() + "/large/under4g.dcm";
  const uint64_t room = uint64_t(64) << 20;
  dicomread::ReaderRefusal refusal;
  bool refused = false;
  const dicomread::ReaderUsage usage =
      measureReaders([&] { refused = readerRefusesLoad(path, room, &refusal); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(dicomreason::kVoxelsExceedRoom, refusal.code);
  EXPECT_EQ((std::vector<std::string>{std::to_string(uint64_t(65535) * 32767 * 2),
                                      std::to_string(room)}),
            refusal.args);
  EXPECT_LE(usage.bytesInflated, uint64_t(1) << 20);
}

}  // namespace

namespace {

// The first frames of two deflated files of 400 frames (200 MiB each), as
// the load by Image Number takes them: the room of a first frame cannot
// hold a file's value, which is inflated in the reader's memory instead
// and read by the library, within the cap the whole declared image gives.
TEST(DicomDeflate, FirstFramesOfLargeMultiFrameFilesLoad) {
  std::string output;
  ImagePtr img;
  {
    CoutCapture out;
    img.reset(loadDicomSeriesByImageNumber((deflatedDir() + "/frames").c_str(), false, 0, false));
    output = out.text();
  }
  ASSERT_TRUE(img) << output;
  ASSERT_EQ(512, img->getWidth());
  ASSERT_EQ(512, img->getHeight());
  ASSERT_EQ(2, img->getDepth());
  ASSERT_EQ(1, img->getNumberOfFrames());
  // Descending Image Number: m1 first, in the last slice; rows mirrored.
  for (int k = 0; k < 2; ++k)
    for (int y = 0; y < 512; y += 7)
      for (int x = 0; x < 512; x += 11) {
        const long long j = (511LL - y) * 512 + x;
        ASSERT_EQ(j * 7 % 4093 + 100 * k, img->getValue(x, y, k, 0, 0)) << x << ", " << y << ", " << k;
      }
}

}  // namespace
