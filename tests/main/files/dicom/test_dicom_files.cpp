// DICOM reader on the real files that Debian's python3-pydicom ships: single
// files and the CT series of its DICOMDIR tests, compared with pydicom.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomReaderPool.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

struct FileCase {
  const char* name;
  unsigned int glType;
  int width, height, depth;
};

TEST(DicomFile, RealFilesReadAsPydicomReadsThem) {
  const FileCase cases[] = {
      {"MR_small.dcm", VARO::VARO_GL_SHORT, 64, 64, 1},
      {"MR_small_bigendian.dcm", VARO::VARO_GL_SHORT, 64, 64, 1},
      {"MR_small_implicit.dcm", VARO::VARO_GL_SHORT, 64, 64, 1},
      {"MR_small_RLE.dcm", VARO::VARO_GL_SHORT, 64, 64, 1},
      {"rtdose.dcm", VARO::VARO_GL_UNSIGNED_INT, 10, 10, 15},
      {"rtdose_1frame.dcm", VARO::VARO_GL_UNSIGNED_INT, 10, 10, 1},
  };
  std::vector<std::string> paths;
  for (const FileCase& c : cases) paths.push_back(realFile(c.name));
  std::vector<PyPixels> py = pydicomPixels(paths);
  ASSERT_EQ(paths.size(), py.size());
  for (size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ImagePtr img(loadDicomFile(paths[k].c_str()));
    ASSERT_TRUE(img);
    EXPECT_EQ(cases[k].glType, img->getGLDataType());
    EXPECT_EQ(cases[k].width, img->getWidth());
    EXPECT_EQ(cases[k].height, img->getHeight());
    ASSERT_EQ(cases[k].depth, img->getDepth());
    EXPECT_EQ(1, img->getNumberOfFrames());
    EXPECT_EQ(1, img->getNumberOfChannels());
    EXPECT_EQ(paths[k], img->getProperty("filename"));
    // Voxel (x, y, z) is pydicom's frame d-1-z, row h-1-y, column x.
    for (int z = 0; z < img->getDepth(); ++z)
      EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[k], img->getDepth() - 1 - z));
  }
}

TEST(DicomFile, MrSmallGeometryWindowAndProperties) {
  for (const char* name : {"MR_small.dcm", "MR_small_bigendian.dcm", "MR_small_implicit.dcm",
                           "MR_small_RLE.dcm"}) {
    SCOPED_TRACE(name);
    ImagePtr img(loadDicomFile(realFile(name).c_str()));
    ASSERT_TRUE(img);
    EXPECT_FLOAT_EQ(0.3125f, img->getSpacing(0));
    EXPECT_FLOAT_EQ(0.3125f, img->getSpacing(1));
    EXPECT_FLOAT_EQ(0.8f, img->getSpacing(2));
    EXPECT_FLOAT_EQ(1.0f, img->getSpacing(3));
    EXPECT_NEAR(-83.9063, img->getPosition()[0], 1e-4);
    EXPECT_NEAR(-91.2, img->getPosition()[1], 1e-4);
    EXPECT_NEAR(6.6406, img->getPosition()[2], 1e-4);
    EXPECT_FLOAT_EQ(127, img->getLowerIntensity(0));
    EXPECT_FLOAT_EQ(2145, img->getUpperIntensity(0));
    EXPECT_FLOAT_EQ(127, img->getMinValue());
    EXPECT_FLOAT_EQ(2145, img->getMaxValue());
    EXPECT_EQ("CompressedSamples^MR1", img->getProperty("Patient's Name"));
    EXPECT_EQ("64", img->getProperty("Rows"));
    // Binary values are empty texts.
    EXPECT_EQ("", img->getProperty("Pixel Data"));
  }
}

TEST(DicomFile, CtSmallAddsItsInterceptThroughASignedVolume) {
  const std::string path = realFile("CT_small.dcm");
  std::vector<PyPixels> py = pydicomPixels({path});
  ASSERT_EQ(1u, py.size());
  CoutCapture out;
  ImagePtr img(loadDicomFile(path.c_str()));
  ASSERT_TRUE(img);
  EXPECT_EQ(VARO::VARO_GL_SHORT, img->getGLDataType());
  EXPECT_EQ(128, img->getWidth());
  EXPECT_EQ(128, img->getHeight());
  EXPECT_EQ(1, img->getDepth());
  EXPECT_NEAR(0.661468, img->getSpacing(0), 1e-6);
  EXPECT_NEAR(0.661468, img->getSpacing(1), 1e-6);
  EXPECT_FLOAT_EQ(5.0f, img->getSpacing(2));  // Spacing Between Slices, not the thickness
  EXPECT_TRUE(sliceMatches(img.get(), 0, 0, py[0], 0, -1024));
  EXPECT_FLOAT_EQ(-896, img->getMinValue());
  EXPECT_FLOAT_EQ(1167, img->getMaxValue());
  const std::vector<std::string> l = lines(out.text());
  ASSERT_GE(l.size(), 7u);
  EXPECT_EQ("File Name :[" + path + "]", l[0]);
  EXPECT_EQ("Dimensions 128 x 128 x 1 x 1", l[1]);
  EXPECT_EQ("Spacing 0.661468 x 0.661468 x 5 x 1", l[2]);
  EXPECT_EQ("PixelType INT16", l[3]);
  EXPECT_EQ("Data Type 5122", l[4]);
  EXPECT_EQ("Loaded Image, resolution 128 x 128 x 1, min -896, max = 1167", l.back());
}

TEST(DicomFile, DamagedAndForeignFilesGiveNullAndAMessage) {
  testutil::TempDir tmp;
  const std::string missing = tmp.file("missing.dcm");
  const char* names[] = {"MR_truncated.dcm",
                         "JPEG2000-embedded-sequence-delimiter.dcm",
                         "badVR.dcm",
                         "rtplan.dcm",
                         "test-SR.dcm",
                         "ExplVR_BigEnd.dcm",
                         "liver_1frame.dcm",
                         "README.txt",
                         "zipMR.gz",
                         "dicomdirtests/DICOMDIR-nooffset"};
  std::vector<std::string> paths;
  for (const char* n : names) paths.push_back(realFile(n));
  paths.push_back(missing);
  paths.push_back(tmp.path());  // a folder
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    CoutCapture out;
    // The work is bounded by the file: the reader reads no byte of it twice
    // (a reader that dies on it reports nothing, which is within the bound).
    releaseDicomReaders();
    resetDicomReaderPeak();
    ImagePtr img(loadDicomFile(p.c_str()));
    releaseDicomReaders();
    std::error_code ec;
    const uint64_t size = std::filesystem::is_regular_file(p, ec) ? std::filesystem::file_size(p, ec) : 0;
    EXPECT_LE(dicomread::readerUsage().bytesRead, size);
    EXPECT_FALSE(img);
    EXPECT_NE(std::string::npos, out.text().find("Could not read DICOM file [" + p + "]"))
        << out.text();
  }
  // The reasons name what is wrong.
  CoutCapture out;
  ImagePtr a(loadDicomFile(realFile("MR_truncated.dcm").c_str()));
  ImagePtr b(loadDicomFile(realFile("ExplVR_BigEnd.dcm").c_str()));
  ImagePtr c(loadDicomFile(realFile("badVR.dcm").c_str()));
  ImagePtr d(loadDicomFile(realFile("liver_1frame.dcm").c_str()));
  EXPECT_NE(std::string::npos, out.text().find("truncated")) << out.text();
  EXPECT_NE(std::string::npos, out.text().find("3 samples per pixel")) << out.text();
  EXPECT_NE(std::string::npos, out.text().find("Number of Frames \"1A\"")) << out.text();
  EXPECT_NE(std::string::npos, out.text().find("images of 1 bit per pixel are not read")) << out.text();
}

TEST(DicomFile, MissingReaderProgramIsAnErrorNotACrash) {
  setDicomReaderProgram("/nonexistent/tivore_dicomreader");
  CoutCapture out;
  ImagePtr img(loadDicomFile(realFile("MR_small.dcm").c_str()));
  int count = countDicomSeries(realFile("dicomdirtests/98892001/CT5N").c_str(), false);
  setDicomReaderProgram("");
  EXPECT_FALSE(img);
  EXPECT_EQ(0, count);
  EXPECT_NE(std::string::npos, out.text().find("/nonexistent/tivore_dicomreader")) << out.text();
}

// A reader whose worker dies on the file each time it is tried (as the
// library ends it on some files), or that never answers: null and a
// message naming how; a scan goes on past every such file.
TEST(DicomFile, DeadOrSilentReaderMarksTheFileDamaged) {
  const std::string file = realFile("MR_small.dcm");
  struct Case {
    const char* fault;
    const char* reason;
  } cases[] = {
      {"abort", "the DICOM reader stopped on it (damaged file)"},
      {"stall", "the DICOM reader did not finish it within 1 s, twice"},
  };
  setDicomReaderTimeoutMs(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testutil::TempDir tmp;
    TestReader reader(std::string(c.fault) + ":1000:" + tmp.file("count") + ":*");
    CoutCapture out;
    ImagePtr img(loadDicomFile(file.c_str()));
    EXPECT_FALSE(img);
    EXPECT_NE(std::string::npos, out.text().find("[" + file + "]: " + c.reason)) << out.text();
    // Every file of the folder is skipped, none counted.
    EXPECT_EQ(0, countDicomSeries(realFile("dicomdirtests/98892001/CT5N").c_str(), false));
  }
  setDicomReaderTimeoutMs(30000);
}

// A reply cut short and followed by other bytes (its writer killed while it
// wrote, what comes after following in the same stream): the frame's
// trailer does not fit, and the file is not read from the bytes that follow
// (its reply is unreadable each time it is tried).
TEST(DicomFile, ReplyCutShortMarksTheFileDamaged) {
  testutil::TempDir tmp;
  const std::string file = realFile("MR_small.dcm");
  std::string text;
  ImagePtr img;
  {
    TestReader reader("garble:2:" + tmp.file("count") + ":" + file);
    CoutCapture out;
    img.reset(loadDicomFile(file.c_str()));
    text = out.text();
  }
  EXPECT_FALSE(img);
  EXPECT_NE(std::string::npos, text.find("[" + file + "]: unreadable reply of the DICOM reader")) << text;
}

// ------------------------------------------------------------ the real CT series

const std::string kCt5n = realFile("dicomdirtests/98892001/CT5N");
// Image Numbers 6 .. 10 at z 8.7625 .. -1.2375.
const char* const kCtFiles[] = {"2062", "2392", "2693", "3023", "3353"};

TEST(DicomSeries, RealCtSeriesCountedAndListed) {
  EXPECT_EQ(1, countDicomSeries(kCt5n.c_str(), false));
  EXPECT_EQ(std::vector<std::string>{"16 x 16 x 5"}, listDicomSeries(kCt5n.c_str(), false));
  // The DICOMDIR tests: no series at the top, 14 below it (DICOMDIR-nooffset,
  // which aborts the DICOM library, is skipped on the way).
  EXPECT_EQ(0, countDicomSeries(realFile("dicomdirtests").c_str(), false));
  EXPECT_EQ(std::vector<std::string>{""}, listDicomSeries(realFile("dicomdirtests").c_str(), false));
  EXPECT_EQ(14, countDicomSeries(realFile("dicomdirtests").c_str(), true));
  EXPECT_EQ(14u, listDicomSeries(realFile("dicomdirtests").c_str(), true).size());
  testutil::TempDir tmp;
  EXPECT_EQ(0, countDicomSeries(tmp.file("missing").c_str(), false));
  EXPECT_EQ(std::vector<std::string>{""}, listDicomSeries(tmp.file("missing").c_str(), false));
}

TEST(DicomSeries, RealCtSeriesAsTheImageManagerLoadsIt) {
  std::vector<std::string> paths;
  for (const char* f : kCtFiles) paths.push_back(kCt5n + "/" + f);
  std::vector<PyPixels> py = pydicomPixels(paths);
  ASSERT_EQ(5u, py.size());

  CoutCapture out;
  ImagePtr img(loadDicomSeries(kCt5n.c_str(), false, 0, false, true));
  ASSERT_TRUE(img);
  EXPECT_EQ(VARO::VARO_GL_SHORT, img->getGLDataType());
  EXPECT_EQ(16, img->getWidth());
  EXPECT_EQ(16, img->getHeight());
  EXPECT_EQ(5, img->getDepth());
  EXPECT_EQ(1, img->getNumberOfFrames());
  EXPECT_FLOAT_EQ(0.488281f, img->getSpacing(0));
  EXPECT_FLOAT_EQ(0.488281f, img->getSpacing(1));
  EXPECT_FLOAT_EQ(2.5f, img->getSpacing(2));
  EXPECT_FLOAT_EQ(2.5f, img->getSpacing(3));
  EXPECT_FLOAT_EQ(-72.199997f, img->getPosition()[0]);
  EXPECT_FLOAT_EQ(-143.0f, img->getPosition()[1]);
  EXPECT_FLOAT_EQ(8.7625f, img->getPosition()[2]);
  // Reverse order: file 0 is the highest; after the mirroring slice 0 holds
  // the lowest file, with that file's own slice properties.
  for (int z = 0; z < 5; ++z) {
    EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(4 - z)], 0, -1024));
    EXPECT_EQ(std::to_string(10 - z), img->getSliceProperty(z, "Instance Number"));
  }
  EXPECT_EQ("<ambiguous data>", img->getProperty("Instance Number"));
  EXPECT_EQ("CT_LIGHTSPEED", img->getProperty("gdcm::Unknown (0009, 1001)"));
  EXPECT_EQ("Doe^Peter", img->getProperty("Patient's Name"));
  EXPECT_EQ("CT_LIGHTSPEED", img->getSliceProperty(0, "gdcm::Unknown (0009, 1001)"));

  const std::vector<std::string> l = lines(out.text());
  const std::vector<std::string> want = {
      "Dir Name :[" + kCt5n + "]",
      " -----Finish parsing :[" + kCt5n + "]",
      " -----Finish sorting",
      "Dimensions 16 x 16 x 5 x 1",
      "Spacing 0.488281 x 0.488281 x 2.5 x 2.5",
      "PixelType INT16",
      "Data Type 5122",
      "Origin -72.2, -143, 8.7625",
  };
  ASSERT_EQ(want.size() + 1, l.size()) << out.text();
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(want[k], l[k]);
  EXPECT_EQ(0u, l.back().find("Loaded Image, resolution 16 x 16 x 5, min ")) << l.back();

  // The single-file reader keys unknown elements by their numbers alone.
  ImagePtr one(loadDicomFile(paths[0].c_str()));
  ASSERT_TRUE(one);
  EXPECT_EQ("CT_LIGHTSPEED", one->getProperty("(0009, 1001)"));
  EXPECT_EQ("", one->getProperty("gdcm::Unknown (0009, 1001)"));
}

TEST(DicomSeries, RealCtSeriesDirectOrderAndPositions) {
  std::vector<std::string> paths;
  for (const char* f : kCtFiles) paths.push_back(kCt5n + "/" + f);
  std::vector<PyPixels> py = pydicomPixels(paths);
  ASSERT_EQ(5u, py.size());
  CoutCapture out;
  ImagePtr img(loadDicomSeries(kCt5n.c_str(), false, 0, true, false));
  ASSERT_TRUE(img);
  for (int z = 0; z < 5; ++z)
    EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(z)], 0, -1024));
  EXPECT_FLOAT_EQ(-1.2375f, img->getPosition()[2]);
  EXPECT_FLOAT_EQ(2.5f, img->getSpacing(2));  // from the positions: 10 mm / 4
  ImagePtr none(loadDicomSeries(kCt5n.c_str(), false, 1, false, true));
  EXPECT_FALSE(none);
}

TEST(DicomSeries, RealCtSeriesByImageNumber) {
  std::vector<std::string> paths;
  for (const char* f : kCtFiles) paths.push_back(kCt5n + "/" + f);
  std::vector<PyPixels> py = pydicomPixels(paths);
  ASSERT_EQ(5u, py.size());
  CoutCapture out;
  ImagePtr img(loadDicomSeriesByImageNumber(kCt5n.c_str(), false, 0, false));
  ASSERT_TRUE(img);
  EXPECT_EQ(5, img->getDepth());
  EXPECT_EQ(1, img->getNumberOfFrames());
  for (int z = 0; z < 5; ++z) {
    // Slice 0 is Image Number 6.
    EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(z)], 0, -1024));
    EXPECT_EQ(std::to_string(6 + z), img->getSliceProperty(z, "Instance Number"));
  }
  EXPECT_FLOAT_EQ(-1.2375f, img->getPosition()[2]);  // the position of number 10
  EXPECT_FLOAT_EQ(2.5f, img->getSpacing(2));
  EXPECT_FLOAT_EQ(1.0f, img->getSpacing(3));
  std::vector<std::string> keys;
  img->getPropertyKeys(keys);
  EXPECT_TRUE(keys.empty());
  // Unknown elements share the placeholder name; within one file the
  // private elements differ, so it is ambiguous.
  EXPECT_EQ("<ambiguous data>", img->getSliceProperty(0, "gdcm::Unknown"));
  const std::vector<std::string> l = lines(out.text());
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ("Dimensions 16 x 16 x 5 x 1", l[3]);
  EXPECT_EQ("Spacing 0.488281 x 0.488281 x 2.5 x 1", l[4]);
  EXPECT_FALSE(loadDicomSeriesByImageNumber(kCt5n.c_str(), false, 1, false));
}

}  // namespace
