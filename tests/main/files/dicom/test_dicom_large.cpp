// Large elements: a file holding a text element longer than a reply frame
// of the reader (64 MiB) is no damaged file. Its value is never needed as a
// property: the reader leaves it out of what the DICOM library reads and
// of its replies, so the file scans, loads and lists its other elements,
// and the reader never holds the value. And the memory a reader's worker
// frees stays its own for the next file.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomReaderPool.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

// A series of three files whose middle one then gets a private UT element
// of 70 MB (before its pixel data): the series loads as it did without it,
// the file's other elements are listed (the large one without its value,
// if at all), and the reader's peak stays far below the element's size.
TEST(DicomLarge, SeriesWithA70MegabyteTextElementLoads) {
  testutil::TempDir tmp;
  const std::vector<PyPixels> py = makeSeries(
      tmp.path(), "{\"rows\":8,\"cols\":8,\"files\":[{\"position\":[0,0,0]},"
                  "{\"position\":[0,0,1]},{\"position\":[0,0,2]}]}");
  ASSERT_EQ(3u, py.size());
  ImagePtr before;
  const dicomread::ReaderUsage plain = measureReaders([&] {
    CoutCapture out;
    before.reset(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
  });
  ASSERT_TRUE(before);
  ASSERT_EQ(3, before->getDepth());
  ASSERT_GT(plain.peakKb, 0) << "the reader children's usage was not taken";

  const std::string middle = py[1].path;
  const char* script =
      "import sys, pydicom\n"
      "d = pydicom.dcmread(sys.argv[1])\n"
      "d.private_block(0x0011, 'TIVORE LARGE', create=True).add_new(0x01, 'UT', 'x' * 70000000)\n"
      "d.save_as(sys.argv[1])\n";
  ASSERT_EQ(0, testutil::runPython(script, {middle}));
  ASSERT_GT(testutil::readFile(middle).size(), size_t(70000000));

  EXPECT_EQ(1, countDicomSeries(tmp.path().c_str(), false));
  ImagePtr after;
  std::string text;
  const dicomread::ReaderUsage large = measureReaders([&] {
    CoutCapture out;
    after.reset(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
    text = out.text();
  });
  EXPECT_TRUE(sameVoxels(after.get(), before.get())) << text;
  EXPECT_LT(large.peakKb, plain.peakKb + 32 * 1024)
      << "peak " << large.peakKb << " KiB against " << plain.peakKb << " KiB";

  for (bool upToPixelData : {true, false}) {
    SCOPED_TRACE(upToPixelData);
    const std::vector<DicomFileElements> listed = readDicomElements({middle}, upToPixelData);
    ASSERT_EQ(1u, listed.size());
    ASSERT_TRUE(listed[0].ok) << listed[0].error;
    bool series = false;
    for (const DicomElementText& e : listed[0].elements) {
      if (e.group == 0x0020 && e.element == 0x000E) series = !e.value.empty();
      if (e.group == 0x0011 && e.element == 0x1001) {
        EXPECT_TRUE(e.value.empty());
      }
    }
    EXPECT_TRUE(series);
  }
}

// The workers of the readers keep the memory they freed for the next file:
// a JPEG lossless file of 512 x 512 x 16 bits (written by the DICOM
// library's own converter), loaded 12 times in one reader, costs its worker
// the page faults of one load and less than a file's pages for each load
// after, not those of the decoder's buffers made afresh for every file.
TEST(DicomLarge, ReadersKeepTheirFreedMemoryForTheNextFile) {
  testutil::TempDir tmp;
  ASSERT_EQ(1u, makeSeries(tmp.path(), "{\"rows\":512,\"cols\":512,\"files\":[{}]}").size());
  ASSERT_EQ(0, testutil::run("gdcmconv --jpeg '" + tmp.path() + "/f000.dcm' '" + tmp.path() + "/j.dcm'"));
  auto faultsOf = [&](int files) {
    ImagePtr img;
    const dicomread::ReaderUsage usage = measureReaders([&] {
      CoutCapture out;
      img.reset(assembleDicomVolume(
          std::vector<std::string>(files, tmp.path() + "/j.dcm"), 1, 1, DicomAssembly::Series,
          nullptr));
    });
    EXPECT_TRUE(img);
    return usage.pageFaults;
  };
  const uint64_t one = faultsOf(1), twelve = faultsOf(12);
  const uint64_t filePages = 512 * 512 * 2 / 4096;
  EXPECT_LT(twelve, one + 11 * filePages) << "one load " << one << ", twelve " << twelve;
}

}  // namespace
