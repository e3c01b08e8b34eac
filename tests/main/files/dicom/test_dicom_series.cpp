// DICOM series written by pydicom (tests/data/make_dicom_series.py): byte
// orders, implicit VR, several frames, the properties' merging rules,
// voxel types, slice distances, refused series and the building blocks of the
// interactive import.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomTestHooks.h"

#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <sstream>


#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

// Voxel (x, y, z, f) of a series volume is pydicom's frame f, row h-1-y of
// file n-1-z (files in their load order).
void expectSeriesVoxels(VARO::Image* img, const std::vector<const PyPixels*>& order,
                        long long offset = 0) {
  const int n = static_cast<int>(order.size());
  ASSERT_EQ(n, img->getDepth());
  for (int z = 0; z < n; ++z)
    for (int f = 0; f < img->getNumberOfFrames(); ++f)
      EXPECT_TRUE(sliceMatches(img, z, f, *order[static_cast<size_t>(n - 1 - z)], f, offset));
}

TEST(DicomSeriesWritten, ByteOrdersImplicitVrAndFramesKeptApart) {
  for (const char* syntax : {"explicit_le", "explicit_be", "implicit_le"}) {
    SCOPED_TRACE(syntax);
    testutil::TempDir tmp;
    // Three files of two frames, written in a path order unlike their z order.
    std::vector<PyPixels> py = makeSeries(
        tmp.path(), std::string("{\"syntax\":\"") + syntax +
                        "\",\"frames\":2,\"signed\":true,\"thickness\":3,\"files\":["
                        "{\"position\":[0,0,4]},{\"position\":[0,0,0]},{\"position\":[0,0,2]}]}");
    ASSERT_EQ(3u, py.size());
    CoutCapture out;
    ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
    ASSERT_TRUE(img) << out.text();
    EXPECT_EQ(VARO::VARO_GL_SHORT, img->getGLDataType());
    EXPECT_EQ(3, img->getWidth());
    EXPECT_EQ(4, img->getHeight());
    EXPECT_EQ(2, img->getNumberOfFrames());
    EXPECT_FLOAT_EQ(0.25f, img->getSpacing(0));
    EXPECT_FLOAT_EQ(0.5f, img->getSpacing(1));
    EXPECT_FLOAT_EQ(2.0f, img->getSpacing(2));
    EXPECT_FLOAT_EQ(3.0f, img->getSpacing(3));
    // Direct order: z 0, 2, 4 are files 1, 2, 0.
    expectSeriesVoxels(img.get(), {&py[1], &py[2], &py[0]});
    EXPECT_FLOAT_EQ(0.0f, img->getPosition()[2]);
    // A multi-frame file alone: one slice per frame.
    ImagePtr one(loadDicomFile(py[0].path.c_str()));
    ASSERT_TRUE(one);
    ASSERT_EQ(2, one->getDepth());
    EXPECT_EQ(1, one->getNumberOfFrames());
    for (int z = 0; z < 2; ++z) EXPECT_TRUE(sliceMatches(one.get(), z, 0, py[0], 1 - z));
    // By image number only the first frame of each file, one slice each.
    ImagePtr first(loadDicomSeriesByImageNumber(tmp.path().c_str(), false, 0, false));
    ASSERT_TRUE(first);
    ASSERT_EQ(3, first->getDepth());
    EXPECT_EQ(1, first->getNumberOfFrames());
    for (int z = 0; z < 3; ++z)
      EXPECT_TRUE(sliceMatches(first.get(), z, 0, py[static_cast<size_t>(z)], 0));
  }
}

// Enough files for several reader children with requests queued ahead:
// every file still lands in its own slice and frames.
TEST(DicomSeriesWritten, LargeSeriesSharedBySeveralReaders) {
  testutil::TempDir tmp;
  std::string json = "{\"frames\":2,\"rows\":5,\"cols\":6,\"files\":[";
  const int n = 40;
  for (int k = 0; k < n; ++k)
    json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string((k * 17) % n) + "]}";
  json += "]}";
  std::vector<PyPixels> py = makeSeries(tmp.path(), json);
  ASSERT_EQ(size_t(n), py.size());
  std::vector<const PyPixels*> order(n);
  for (int k = 0; k < n; ++k) order[static_cast<size_t>((k * 17) % n)] = &py[static_cast<size_t>(k)];
  CoutCapture out;
  ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
  ASSERT_TRUE(img) << out.text();
  EXPECT_EQ(2, img->getNumberOfFrames());
  expectSeriesVoxels(img.get(), order);
  ImagePtr first(loadDicomSeriesByImageNumber(tmp.path().c_str(), false, 0, false));
  ASSERT_TRUE(first);
  for (int z = 0; z < n; ++z)
    EXPECT_TRUE(sliceMatches(first.get(), z, 0, py[static_cast<size_t>(z)], 0));
}

// The files of a scanned unit whose voxels are stored as they load are
// read here, straight from the files into the volume, rows mirrored, frames
// apart, with their range. Where that is off, the reader children decode
// the files and their voxels are copied here from the readers' shared
// memory: every file of a scanned unit (its volume made from the scan), or
// a list of files (its volume made from the first). All give pydicom's
// voxels and the range of all files, for every voxel type, also when the
// least and the greatest value lie in files read here.
TEST(DicomSeriesWritten, FilesReadHereOrByTheReadersGiveTheSameVolume) {
  struct Case {
    int bits;
    bool isSigned;
    int intercept;
    unsigned int glType;
    long long lo, hi;  // as stored, in files 6 and 1 of the load order
  } cases[] = {
      {8, false, 0, VARO::VARO_GL_UNSIGNED_BYTE, 2, 250},
      {8, true, 0, VARO::VARO_GL_BYTE, -120, 120},
      {16, false, 0, VARO::VARO_GL_UNSIGNED_SHORT, 2, 65000},
      {16, true, 0, VARO::VARO_GL_SHORT, -32000, 32000},
      {32, false, 0, VARO::VARO_GL_UNSIGNED_INT, 2, 4000000000LL},
      {32, true, 0, VARO::VARO_GL_INT, -2000000000LL, 2000000000LL},
      // Unsigned with a negative intercept, 65000 beyond the signed 16-bit
      // range: signed voxels wide enough for every value.
      {16, false, -10, VARO::VARO_GL_INT, 2, 65000},
  };
  // One frame a file and two.
  for (const int frames : {1, 2})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.isSigned ? " signed" : " unsigned") +
                 " intercept " + std::to_string(c.intercept) + ", frames " + std::to_string(frames));
    testutil::TempDir tmp;
    // Eight files of 4 x 3 (an odd number of rows: the middle row stays),
    // enough for both threads of a read here; load order (direct) by z.
    const int count = 12 * frames;
    std::string json = "{\"frames\":" + std::to_string(frames) + ",\"rows\":3,\"cols\":4,\"bits\":" + std::to_string(c.bits) +
                       ",\"signed\":" + (c.isSigned ? "true" : "false") +
                       ",\"intercept\":" + std::to_string(c.intercept) + ",\"files\":[";
    for (int f = 0; f < 8; ++f) {
      json += std::string(f ? "," : "") + "{\"position\":[0,0," + std::to_string(2 * f) +
              "],\"values\":[";
      for (int k = 0; k < count; ++k) {
        long long v = 10 + (k * 7 + f * 13) % 190 - (c.isSigned ? 95 : 0);
        if (f == 1 && k == 5) v = c.hi;
        if (f == 6 && k == count - 7) v = c.lo;
        json += std::string(k ? "," : "") + std::to_string(v);
      }
      json += "]}";
    }
    json += "]}";
    std::vector<PyPixels> py = makeSeries(tmp.path(), json);
    ASSERT_EQ(8u, py.size());
    std::vector<std::string> paths;
    std::vector<const PyPixels*> order;
    for (const PyPixels& p : py) {
      paths.push_back(p.path);
      order.push_back(&p);
    }
    // pydicom gives the stored value; the volume's type decides.
    long long lo = LLONG_MAX, hi = LLONG_MIN;
    for (PyPixels& p : py)
      for (long long& v : p.values) {
        if (c.glType == VARO::VARO_GL_SHORT && v > 32767) v -= 65536;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    struct Way {
      const char* label;
      bool stored, scanned;
      size_t readAsStored;
    } ways[] = {{"a scanned unit read here as stored", true, true, 8},
                {"a scanned unit decoded by the readers", false, true, 0},
                {"listed files decoded by the readers", false, false, 0}};
    for (const Way& way : ways) {
      SCOPED_TRACE(way.label);
      std::unique_ptr<StoredReadsOff> byReaders(way.stored ? nullptr : new StoredReadsOff);
      const size_t readBefore = dicomFilesReadAsStored();
      CoutCapture out;
      ImagePtr img(way.scanned ? loadDicomSeries(tmp.path().c_str(), false, 0, true, false)
                               : assembleDicomVolume(paths, 2, 1, DicomAssembly::Series, nullptr));
      ASSERT_TRUE(img) << out.text();
      EXPECT_EQ(way.readAsStored, dicomFilesReadAsStored() - readBefore);
      EXPECT_EQ(c.glType, img->getGLDataType());
      ASSERT_EQ(frames, img->getNumberOfFrames());
      expectSeriesVoxels(img.get(), order, c.intercept);
      EXPECT_FLOAT_EQ(static_cast<float>(lo + c.intercept), img->getMinValue());
      EXPECT_FLOAT_EQ(static_cast<float>(hi + c.intercept), img->getMaxValue());
      EXPECT_FLOAT_EQ(static_cast<float>(lo + c.intercept), img->getLowerIntensity(0));
      EXPECT_FLOAT_EQ(static_cast<float>(hi + c.intercept), img->getUpperIntensity(0));
    }
  }
}

struct VoxelTypeCase {
  const char* json;
  unsigned int glType;
  long long offset;  // the intercept
  float minValue;
};

TEST(DicomSeriesWritten, VoxelTypeFollowsPixelTypeAndIntercept) {
  const VoxelTypeCase cases[] = {
      // 16-bit unsigned with a negative intercept: signed; 40000 - 10 does
      // not fit 16 bits, so 32 bits, every value as stored plus the intercept.
      {"{\"bits\":16,\"intercept\":-10,\"files\":[{\"values\":[40000,1,2,3,4,5,6,7,8,9,10,11]}]}",
       VARO::VARO_GL_INT, -10, -9},
      {"{\"bits\":16,\"intercept\":-10,\"files\":[{\"values\":[30000,1,2,3,4,5,6,7,8,9,10,11]}]}",
       VARO::VARO_GL_SHORT, -10, -9},
      {"{\"bits\":16,\"intercept\":0,\"files\":[{\"values\":[40000,1,2,3,4,5,6,7,8,9,10,11]}]}",
       VARO::VARO_GL_UNSIGNED_SHORT, 0, 1},
      {"{\"bits\":8,\"intercept\":0,\"files\":[{\"values\":[200,1,2,3,4,5,6,7,8,9,10,11]}]}",
       VARO::VARO_GL_UNSIGNED_BYTE, 0, 1},
      {"{\"bits\":8,\"intercept\":-1,\"files\":[{\"values\":[200,1,2,3,4,5,6,7,8,9,10,11]}]}",
       VARO::VARO_GL_SHORT, -1, 0},
      {"{\"bits\":8,\"intercept\":-1,\"files\":[{\"values\":[100,1,2,3,4,5,6,7,8,9,10,11]}]}",
       VARO::VARO_GL_BYTE, -1, 0},
      {"{\"bits\":8,\"signed\":true,\"files\":[{}]}", VARO::VARO_GL_BYTE, 0, -117},
      {"{\"bits\":32,\"intercept\":5,\"files\":[{}]}", VARO::VARO_GL_UNSIGNED_INT, 5, 8},
      {"{\"bits\":32,\"signed\":true,\"files\":[{}]}", VARO::VARO_GL_INT, 0, -117},
  };
  for (const VoxelTypeCase& c : cases) {
    SCOPED_TRACE(c.json);
    testutil::TempDir tmp;
    std::vector<PyPixels> py = makeSeries(tmp.path(), c.json);
    ASSERT_EQ(1u, py.size());
    // pydicom gives the unsigned value; the volume's type decides.
    PyPixels stored = py[0];
    for (long long& v : stored.values) {
      if (c.glType == VARO::VARO_GL_SHORT && v > 32767) v -= 65536;
      if (c.glType == VARO::VARO_GL_BYTE && v > 127) v -= 256;
    }
    CoutCapture out;
    ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, false, true));
    ASSERT_TRUE(img) << out.text();
    EXPECT_EQ(c.glType, img->getGLDataType());
    EXPECT_TRUE(sliceMatches(img.get(), 0, 0, stored, 0, c.offset));
    EXPECT_FLOAT_EQ(c.minValue, img->getMinValue());
    EXPECT_FLOAT_EQ(c.minValue, img->getLowerIntensity(0));
  }
}

TEST(DicomSeriesWritten, PropertiesMergeAcrossFilesAndStayPerSlice) {
  testutil::TempDir tmp;
  // Files in z order 0, 1, 2 (reverse load: file order 2, 1, 0).
  makeSeries(tmp.path(),
             "{\"files\":["
             "{\"echo\":10,\"patient\":\"\",\"private\":\"a\"},"
             "{\"echo\":20,\"patient\":\"Knee^Left\",\"private\":\"a\"},"
             "{\"echo\":20,\"patient\":\"\",\"private\":\"a\"}]}");
  CoutCapture out;
  ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, false, true));
  ASSERT_TRUE(img) << out.text();
  EXPECT_EQ("<ambiguous data>", img->getProperty("Echo Time"));
  // Load order: f002 (empty), f001 (name), f000 (empty after a name).
  EXPECT_EQ("<ambiguous data>", img->getProperty("Patient's Name"));
  EXPECT_EQ("a", img->getProperty("gdcm::Unknown (0009, 1001)"));
  EXPECT_EQ("TIVORE TEST", img->getProperty("gdcm::Unknown (0009, 0010)"));
  EXPECT_EQ("MR", img->getProperty("Modality"));
  // Slice z holds file z (after mirroring) and its own values.
  EXPECT_EQ("10.0", img->getSliceProperty(0, "Echo Time"));  // pydicom writes "10.0"
  EXPECT_EQ("20.0", img->getSliceProperty(1, "Echo Time"));
  EXPECT_EQ("Knee^Left", img->getSliceProperty(1, "Patient's Name"));
  EXPECT_EQ("", img->getSliceProperty(2, "Patient's Name"));
  EXPECT_EQ("3", img->getSliceProperty(2, "Instance Number"));

  // Empty first, then a name: the name (direct load: f000, f001, f002).
  testutil::TempDir tmp2;
  makeSeries(tmp2.path(), "{\"files\":[{\"patient\":\"\"},{\"patient\":\"Knee^Right\"}]}");
  ImagePtr img2(loadDicomSeries(tmp2.path().c_str(), false, 0, true, true));
  ASSERT_TRUE(img2);
  EXPECT_EQ("Knee^Right", img2->getProperty("Patient's Name"));
  ImagePtr img3(loadDicomSeries(tmp2.path().c_str(), false, 0, false, true));
  ASSERT_TRUE(img3);
  EXPECT_EQ("<ambiguous data>", img3->getProperty("Patient's Name"));
  // By image number: slice properties only, unknown elements under one key.
  ImagePtr byNumber(loadDicomSeriesByImageNumber(tmp.path().c_str(), false, 0, false));
  ASSERT_TRUE(byNumber);
  std::vector<std::string> keys;
  byNumber->getPropertyKeys(keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ("10.0", byNumber->getSliceProperty(0, "Echo Time"));
  EXPECT_EQ("<ambiguous data>", byNumber->getSliceProperty(0, "gdcm::Unknown"));
}

// Image Numbers 3, 1, 2: read in the order 3, 2, 1, so voxel slices 0, 1, 2
// hold the files 1, 2, 3 and so do their slice properties; the position is
// that of file 3.
TEST(DicomSeriesWritten, ImageNumberOrderAndComparisons) {
  testutil::TempDir tmp;
  std::vector<PyPixels> py = makeSeries(
      tmp.path(),
      "{\"files\":[{\"instance\":3,\"position\":[1,2,30]},{\"instance\":1,\"position\":[1,2,10]},"
      "{\"instance\":2,\"position\":[1,2,20]}]}");
  ASSERT_EQ(3u, py.size());
  CoutCapture out;
  ImagePtr img(loadDicomSeriesByImageNumber(tmp.path().c_str(), false, 0, false));
  ASSERT_TRUE(img);
  const int fileAt[3] = {1, 2, 0};  // voxel slice z holds this file
  for (int z = 0; z < 3; ++z) {
    EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(fileAt[z])], 0));
    EXPECT_EQ(std::to_string(z + 1), img->getSliceProperty(z, "Instance Number"));
  }
  EXPECT_FLOAT_EQ(30.0f, img->getPosition()[2]);
  EXPECT_FLOAT_EQ(10.0f, img->getSpacing(2));
  EXPECT_FLOAT_EQ(1.0f, img->getSpacing(3));

  auto withNumber = [](const char* text) {
    gdcm::DataSet ds;
    gdcm::DataElement de(gdcm::Tag(0x0020, 0x0013));
    de.SetVR(gdcm::VR::IS);
    de.SetByteValue(text, static_cast<uint32_t>(std::strlen(text)));
    ds.Insert(de);
    return ds;
  };
  gdcm::DataSet three = withNumber("3 "), one = withNumber("1 "), two = withNumber("2 "),
                otherTwo = withNumber("+2"), minus = withNumber("-5");
  EXPECT_TRUE(imageNumberLess(one, three));
  EXPECT_FALSE(imageNumberLess(three, one));
  EXPECT_TRUE(imageNumberGreater(three, two));
  EXPECT_FALSE(imageNumberGreater(one, two));
  EXPECT_TRUE(imageNumberLess(minus, one));
  for (const auto& pair : {std::make_pair(&two, &otherTwo), std::make_pair(&otherTwo, &two)}) {
    EXPECT_FALSE(imageNumberLess(*pair.first, *pair.second));
    EXPECT_FALSE(imageNumberGreater(*pair.first, *pair.second));
  }
  // As a sort's comparison: 3, 1, 2 become 3, 2, 1.
  std::vector<gdcm::DataSet> sets = {three, one, two};
  std::stable_sort(sets.begin(), sets.end(), imageNumberGreater);
  EXPECT_TRUE(imageNumberGreater(sets[0], sets[1]) && imageNumberGreater(sets[1], sets[2]));
}

TEST(DicomSeriesWritten, SliceDistanceAlongTheNormal) {
  // Sagittal slices tilted by 8 degrees, 4 mm apart along their normal.
  const double a = 8.0 * M_PI / 180.0;
  // Rows along y, columns along z tilted towards x: normal = row x column.
  const double row[3] = {0, 1, 0}, col[3] = {std::sin(a), 0, -std::cos(a)};
  const double nrm[3] = {row[1] * col[2] - row[2] * col[1], row[2] * col[0] - row[0] * col[2],
                         row[0] * col[1] - row[1] * col[0]};
  std::ostringstream json;
  json.precision(10);
  json << "{\"orientation\":[" << row[0] << "," << row[1] << "," << row[2] << "," << col[0]
       << "," << col[1] << "," << col[2] << "],\"thickness\":7,\"files\":[";
  for (int k = 0; k < 3; ++k)
    json << (k ? "," : "") << "{\"position\":[" << 4 * k * nrm[0] << "," << 4 * k * nrm[1]
         << "," << 4 * k * nrm[2] << "]}";
  json << "]}";
  testutil::TempDir tmp;
  std::vector<PyPixels> py = makeSeries(tmp.path(), json.str());
  ASSERT_EQ(3u, py.size());
  CoutCapture out;
  ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
  ASSERT_TRUE(img);
  EXPECT_NEAR(4.0, img->getSpacing(2), 1e-4);
  expectSeriesVoxels(img.get(), {&py[0], &py[1], &py[2]});
  // With the library's spacing asked for: its thickness of 7 disagrees with
  // the positions, which hold.
  ImagePtr lib(loadDicomSeries(tmp.path().c_str(), false, 0, true, true));
  ASSERT_TRUE(lib);
  EXPECT_NEAR(4.0, lib->getSpacing(2), 1e-4);
  EXPECT_NE(std::string::npos, out.text().find("the positions hold")) << out.text();
}

// A slice without a position among slices with one cannot be placed: the
// series is refused, naming the file.
TEST(DicomSeriesWritten, ASliceWithoutPositionAmongPlacedOnesIsRefused) {
  testutil::TempDir tmp;
  makeSeries(tmp.path(), "{\"thickness\":3,\"files\":[{},{\"position\":null},{}]}");
  CoutCapture out;
  ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, true));
  EXPECT_FALSE(img);
  EXPECT_EQ(tmp.path() + "/f001.dcm has no usable Image Position (Patient): its slice cannot be placed",
            lastDicomError());
}

struct SpacingCase {
  const char* json;
  float x, y, z, t;       // loadDicomSeries(direct, positions)
  float fx, fy, fz;       // loadDicomFile of the first file
  bool warned = false;    // one line on standard error for each load
};

size_t spacingWarnings(const std::string& err) {
  size_t n = 0;
  for (size_t at = err.find("voxel spacing"); at != std::string::npos;
       at = err.find("voxel spacing", at + 1))
    ++n;
  return n;
}

TEST(DicomSeriesWritten, SpacingRules) {
  const SpacingCase cases[] = {
      // One file: the library's spacing even without useGdcmSpacing;
      // Spacing Between Slices before the thickness.
      {"{\"thickness\":3,\"between\":-6,\"files\":[{}]}", 0.25f, 0.5f, 6, 6, 0.25f, 0.5f, 6},
      // No position: the library's spacing; 0 between slices: thickness.
      {"{\"thickness\":3,\"between\":0,\"files\":[{\"position\":null}]}",
       0.25f, 0.5f, 3, 3, 0.25f, 0.5f, 3},
      // Negative pixel spacing: made positive by the series reader only.
      {"{\"spacing\":[-0.5,-0.75],\"files\":[{}]}", 0.75f, 0.5f, 1, 1, -0.75f, -0.5f, 1},
      // A spacing of 0 reads as 1 with a line on standard error; no spacing
      // at all reads as 1 silently.
      {"{\"spacing\":[0,0],\"thickness\":0,\"files\":[{}]}", 1, 1, 1, 1, 1, 1, 1, true},
      {"{\"spacing\":null,\"files\":[{}]}", 1, 1, 1, 1, 1, 1, 1},
      // A spacing that is no finite, normal float once narrowed reads as 1,
      // with a line on standard error: 1e39 is infinite, -1e-40 denormal,
      // 1e-300 zero as a float.
      {"{\"spacing\":[\"1e39\",\"-1e-40\"],\"thickness\":\"1e-300\",\"files\":[{}]}",
       1, 1, 1, 1, 1, 1, 1, true},
      // NaN and infinite values; an unusable Spacing Between Slices gives way
      // to the thickness, as 0 does.
      {"{\"spacing\":[\"nan\",\"-inf\"],\"between\":\"inf\",\"thickness\":2,\"files\":[{}]}",
       1, 1, 2, 2, 1, 1, 2, true},
      // A single file keeps a sound negative spacing, but not a denormal one.
      {"{\"spacing\":[\"-1e-40\",-0.75],\"files\":[{}]}", 0.75f, 1, 1, 1, -0.75f, 1, 1,
       true},
  };
  for (const SpacingCase& c : cases) {
    SCOPED_TRACE(c.json);
    testutil::TempDir tmp;
    std::vector<PyPixels> py = makeSeries(tmp.path(), c.json);
    ASSERT_FALSE(py.empty());
    CoutCapture out;
    testing::internal::CaptureStderr();
    ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
    EXPECT_EQ(c.warned ? 1u : 0u, spacingWarnings(testing::internal::GetCapturedStderr()));
    ASSERT_TRUE(img) << out.text();
    EXPECT_FLOAT_EQ(c.x, img->getSpacing(0));
    EXPECT_FLOAT_EQ(c.y, img->getSpacing(1));
    EXPECT_FLOAT_EQ(c.z, img->getSpacing(2));
    EXPECT_FLOAT_EQ(c.t, img->getSpacing(3));
    testing::internal::CaptureStderr();
    ImagePtr one(loadDicomFile(py[0].path.c_str()));
    EXPECT_EQ(c.warned ? 1u : 0u, spacingWarnings(testing::internal::GetCapturedStderr()));
    ASSERT_TRUE(one);
    EXPECT_FLOAT_EQ(c.fx, one->getSpacing(0));
    EXPECT_FLOAT_EQ(c.fy, one->getSpacing(1));
    EXPECT_FLOAT_EQ(c.fz, one->getSpacing(2));
  }
}

// A file that differs from the first in size, frames or bits refuses the
// whole series with a line naming it: never a partial volume.
TEST(DicomSeriesWritten, MismatchedFilesRefuseTheSeries) {
  const char* cases[] = {
      "{\"files\":[{},{\"rows\":5},{}]}",
      "{\"files\":[{},{\"cols\":2},{}]}",
      "{\"files\":[{},{},{\"frames\":2}]}",
      "{\"files\":[{\"bits\":8},{\"bits\":16}]}",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    testutil::TempDir tmp;
    std::vector<PyPixels> py = makeSeries(tmp.path(), json);
    ASSERT_FALSE(py.empty());
    for (bool direct : {true, false}) {
      CoutCapture out;
      ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, direct, false));
      EXPECT_FALSE(img);
      EXPECT_NE(std::string::npos, out.text().find("Could not read DICOM file [" + tmp.path()))
          << out.text();
    }
  }
  // By image number frames may differ: each file gives its first frame.
  testutil::TempDir tmp;
  std::vector<PyPixels> py = makeSeries(tmp.path(), "{\"files\":[{},{\"frames\":3}]}");
  CoutCapture out;
  ImagePtr img(loadDicomSeriesByImageNumber(tmp.path().c_str(), false, 0, false));
  ASSERT_TRUE(img) << out.text();
  EXPECT_TRUE(sliceMatches(img.get(), 1, 0, py[1], 0));
}

TEST(DicomSeriesWritten, SeveralSeriesByUidAndTheirConsoleLines) {
  testutil::TempDir tmp;
  makeSeries(tmp.path(),
             "{\"files\":[{\"uid\":\"1.2.9\",\"name\":\"a.dcm\",\"rows\":6},"
             "{\"uid\":\"1.2.10\",\"name\":\"b.dcm\"},{\"uid\":\"1.2.10\",\"name\":\"c.dcm\"}]}");
  ASSERT_TRUE(testutil::writeFile(tmp.file("notes.txt"), "not DICOM"));
  EXPECT_EQ(2, countDicomSeries(tmp.path().c_str(), false));
  // "1.2.10" < "1.2.9" as texts.
  EXPECT_EQ((std::vector<std::string>{"3 x 4 x 2", "3 x 6 x 1"}),
            listDicomSeries(tmp.path().c_str(), false));
  CoutCapture out;
  ImagePtr second(loadDicomSeries(tmp.path().c_str(), false, 1, false, false));
  ASSERT_TRUE(second);
  EXPECT_EQ(6, second->getHeight());
  EXPECT_FALSE(loadDicomSeries(tmp.path().c_str(), false, 2, false, false));
  EXPECT_FALSE(loadDicomSeriesByImageNumber(tmp.path().c_str(), false, 2, false));
  const std::vector<std::string> l = lines(out.text());
  ASSERT_GE(l.size(), 10u);
  EXPECT_EQ("Dimensions 3 x 6 x 1 x 1", l[3]);
  EXPECT_EQ("Spacing 0.25 x 0.5 x 1 x 1", l[4]);
  EXPECT_EQ("PixelType UINT16", l[5]);
  EXPECT_EQ("Data Type 5123", l[6]);
  EXPECT_EQ("Origin 0, 0, 0", l[7]);
  EXPECT_EQ("Loaded Image, resolution 3 x 6 x 1, min 3, max = 122", l[8]);
  // No series left: only the two opening lines.
  EXPECT_EQ("Dir Name :[" + tmp.path() + "]", l[9]);
}

TEST(DicomSeriesWritten, BuildingBlocksOfTheInteractiveImport) {
  testutil::TempDir tmp;
  std::vector<PyPixels> py = makeSeries(
      tmp.path(),
      "{\"thickness\":2.5,\"files\":[{\"echo\":10,\"location\":4},{\"echo\":20,\"location\":0},"
      "{\"echo\":10,\"location\":8,\"position\":[0,0,8]},{\"uid\":\"1.3\",\"echo\":10}]}");
  ASSERT_EQ(4u, py.size());
  ASSERT_TRUE(testutil::writeFile(tmp.file("z.txt"), "not DICOM"));
  const std::vector<DicomTagKey> tags = {0x00180081, 0x00100010, 0x00181030};
  std::vector<DicomScannedSeries> series = scanDicomSeries(tmp.path().c_str(), false, tags);
  ASSERT_EQ(2u, series.size());
  EXPECT_EQ("1.2.826.0.1.3680043.2.1125.7", series[0].uid);
  EXPECT_EQ("1.3", series[1].uid);
  ASSERT_EQ(3u, series[0].files.size());
  EXPECT_EQ(py[0].path, series[0].files[0].path);
  EXPECT_EQ((std::vector<std::string>{"10.0", "Test^Knee", ""}), series[0].files[0].values);
  EXPECT_EQ((std::vector<bool>{true, true, false}), series[0].files[0].present);

  // Restricted to echo time 10, ordered by slice.
  std::vector<std::string> files;
  for (const DicomScannedFile& f : series[0].files)
    if (f.values[0] == "10.0") files.push_back(f.path);
  std::vector<std::string> ordered = sortDicomFilesBySlice(files, true);
  EXPECT_EQ((std::vector<std::string>{py[0].path, py[2].path}), ordered);
  EXPECT_EQ((std::vector<std::string>{py[2].path, py[0].path}),
            sortDicomFilesBySlice(files, false));

  DicomFileGeometry g = readDicomFileGeometry(py[2].path.c_str());
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(3, g.columns);
  EXPECT_EQ(4, g.rows);
  EXPECT_EQ(1, g.frames);
  EXPECT_DOUBLE_EQ(0.5, g.pixelSpacing[0]);
  EXPECT_DOUBLE_EQ(0.25, g.pixelSpacing[1]);
  EXPECT_DOUBLE_EQ(2.5, g.sliceSpacing);
  EXPECT_TRUE(g.hasPosition);
  EXPECT_DOUBLE_EQ(8, g.position[2]);
  EXPECT_TRUE(g.hasSliceLocation);
  EXPECT_DOUBLE_EQ(8, g.sliceLocation);
  EXPECT_EQ("UINT16", g.pixelType);
  EXPECT_FALSE(readDicomFileGeometry(tmp.file("z.txt").c_str()).ok);

  std::vector<DicomFileElements> els =
      readDicomElements({py[0].path, tmp.file("z.txt"), realFile("dicomdirtests/DICOMDIR-nooffset"),
                         py[1].path});
  ASSERT_EQ(4u, els.size());
  EXPECT_TRUE(els[0].ok);
  EXPECT_FALSE(els[1].ok);
  EXPECT_FALSE(els[1].error.empty());
  EXPECT_FALSE(els[2].ok);  // the library aborts on it: the reader child dies
  EXPECT_TRUE(els[3].ok);   // and the next file is read by a new one
  auto find = [](const DicomFileElements& f, uint16_t g, uint16_t e) {
    for (const DicomElementText& x : f.elements)
      if (x.group == g && x.element == e) return x;
    return DicomElementText();
  };
  EXPECT_EQ("Echo Time", find(els[3], 0x0018, 0x0081).name);
  EXPECT_EQ("20.0", find(els[3], 0x0018, 0x0081).value);
  EXPECT_EQ("Transfer Syntax UID", find(els[0], 0x0002, 0x0010).name);
  EXPECT_EQ("Pixel Data", find(els[0], 0x7fe0, 0x0010).name);
  EXPECT_EQ("", find(els[0], 0x7fe0, 0x0010).value);
  for (size_t k = 1; k < els[0].elements.size(); ++k) {
    const DicomElementText& a = els[0].elements[k - 1];
    const DicomElementText& b = els[0].elements[k];
    EXPECT_LT((uint32_t(a.group) << 16) | a.element, (uint32_t(b.group) << 16) | b.element);
  }

  // The assembly with a chosen slice distance and spacing t = 1, header
  // lines on the given stream.
  std::ostringstream header;
  CoutCapture out;
  ImagePtr img(assembleDicomVolume(ordered, 4.0f, 1.0f, DicomAssembly::Series, &header));
  ASSERT_TRUE(img);
  EXPECT_EQ("Dimensions 3 x 4 x 2 x 1\nSpacing 0.25 x 0.5 x 4 x 1\nPixelType UINT16\n",
            header.str());
  EXPECT_FLOAT_EQ(4.0f, img->getSpacing(2));
  EXPECT_FLOAT_EQ(1.0f, img->getSpacing(3));
  EXPECT_TRUE(sliceMatches(img.get(), 0, 0, py[2], 0));
  EXPECT_TRUE(sliceMatches(img.get(), 1, 0, py[0], 0));
  EXPECT_EQ("Test^Knee", img->getProperty("Patient's Name"));
  EXPECT_EQ(std::string::npos, out.text().find("Dimensions"));
  EXPECT_NE(std::string::npos, out.text().find("Loaded Image, resolution 3 x 4 x 2"));
  EXPECT_FALSE(assembleDicomVolume({}, 1, 1, DicomAssembly::Series, nullptr));
  EXPECT_FALSE(
      assembleDicomVolume({tmp.file("z.txt")}, 1, 1, DicomAssembly::FirstFrames, nullptr));
}

// A multi-echo examination (3 echo times at 5 tilted sagittal positions,
// one Series UID) is three series of 5 slices, in ascending echo time; each
// volume carries the files' directions and the way its slices run.
TEST(DicomSeriesWritten, RepeatedPositionsSplitByEchoTime) {
  testutil::TempDir tmp;
  const std::vector<EchoFile> exam =
      makeEchoExam(tmp.path(), "{\"echoes\":[\"80\",\"10\",\"40\"],\"numbering\":\"descending\"}");
  ASSERT_EQ(15u, exam.size());
  const DicomSeriesOverview found = describeDicomSeries(tmp.path().c_str(), false);
  EXPECT_TRUE(found.refused.empty());
  ASSERT_EQ(3u, found.series.size());
  EXPECT_EQ(3, countDicomSeries(tmp.path().c_str(), false));
  EXPECT_EQ(std::vector<std::string>(3, "6 x 5 x 5"), listDicomSeries(tmp.path().c_str(), false));
  const char* echoes[3] = {"10", "40", "80"};
  const int echoIndex[3] = {1, 2, 0};  // the script's index of each echo time
  const double a = 8.0 * M_PI / 180.0;
  const double row[3] = {0, 1, 0}, col[3] = {std::sin(a), 0, -std::cos(a)};
  const double normal[3] = {-std::cos(a), 0, -std::sin(a)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(echoes[i]);
    EXPECT_TRUE(found.series[static_cast<size_t>(i)].byEchoTime);
    EXPECT_EQ(echoes[i], found.series[static_cast<size_t>(i)].echoTime);
    EXPECT_EQ(5u, found.series[static_cast<size_t>(i)].files);
    CoutCapture out;
    ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, static_cast<unsigned>(i), false, true));
    ASSERT_TRUE(img) << out.text();
    ASSERT_EQ(5, img->getDepth());
    EXPECT_EQ(echoes[i], img->getProperty("Echo Time"));
    // Reverse order: voxel slice k is slice k along the normal, rows mirrored.
    for (int k = 0; k < 5; ++k)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
          ASSERT_EQ(echoExamValue(echoIndex[i], k, 4 - y, x), img->getValue(x, y, k, 0, 0))
              << x << ", " << y << ", " << k;
    EXPECT_NEAR(3.5, img->getSpacing(2), 1e-5);
    // The position of the last slice along the normal; the orientation's
    // columns: row, column and slice direction.
    const double origin[3] = {-20.5, -80.25, 30.75};
    const float* o = img->getOrientation();
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(origin[r] + 4 * 3.5 * normal[r], img->getPosition()[r], 1e-4) << r;
      EXPECT_NEAR(row[r], o[3 * r + 0], 1e-6);
      EXPECT_NEAR(col[r], o[3 * r + 1], 1e-6);
      EXPECT_NEAR(normal[r], o[3 * r + 2], 1e-6);
    }
  }
  CoutCapture out;
  // By image number, one echo time: its five files.
  ImagePtr byNumber(loadDicomSeriesByImageNumber(tmp.path().c_str(), false, 1, false));
  ASSERT_TRUE(byNumber);
  EXPECT_EQ(5, byNumber->getDepth());
  EXPECT_EQ("40", byNumber->getSliceProperty(0, "Echo Time"));
  EXPECT_FALSE(loadDicomSeries(tmp.path().c_str(), false, 3, false, true));
  // The direct order runs the other way, and so does its third column.
  ImagePtr direct(loadDicomSeries(tmp.path().c_str(), false, 0, true, true));
  ASSERT_TRUE(direct);
  EXPECT_EQ(echoExamValue(1, 4, 4, 0), direct->getValue(0, 0, 0, 0, 0));
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(-normal[r], direct->getOrientation()[3 * r + 2], 1e-6);
}

// Files that repeat positions with one echo time, or within one of several,
// make no volume: no series index, no listing, a refusal with the counts.
TEST(DicomSeriesWritten, RepeatedPositionsOtherwiseRefused) {
  const struct {
    const char* options;
    size_t files, positions;
  } cases[] = {
      {"{\"echoes\":[\"20\",\"20\"],\"positions\":3,\"description\":\"t2 map\"}", 6, 3},
      {"{\"echoes\":[\"10\",\"10\",\"40\"],\"positions\":2,\"description\":\"t2 map\"}", 6, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    testutil::TempDir tmp;
    ASSERT_FALSE(makeEchoExam(tmp.path(), c.options).empty());
    // A series beside it still loads, as series 0.
    makeSeries(tmp.path(), "{\"uid\":\"1.3\",\"files\":[{},{}]}");
    const DicomSeriesOverview found = describeDicomSeries(tmp.path().c_str(), false);
    ASSERT_EQ(1u, found.series.size());
    EXPECT_EQ("1.3", found.series[0].uid);
    EXPECT_FALSE(found.series[0].byEchoTime);
    ASSERT_EQ(1u, found.refused.size());
    EXPECT_EQ("1.2.826.0.1.3680043.2.1125.47", found.refused[0].uid);
    EXPECT_EQ("t2 map", found.refused[0].description);
    EXPECT_EQ("Knee^Echo", found.refused[0].patientName);
    EXPECT_EQ(c.files, found.refused[0].files);
    EXPECT_EQ(c.positions, found.refused[0].positions);
    EXPECT_EQ(1, countDicomSeries(tmp.path().c_str(), false));
    EXPECT_EQ(std::vector<std::string>{"3 x 4 x 2"}, listDicomSeries(tmp.path().c_str(), false));
    CoutCapture out;
    ImagePtr first(loadDicomSeries(tmp.path().c_str(), false, 0, false, true));
    ASSERT_TRUE(first);
    EXPECT_EQ(2, first->getDepth());
    EXPECT_FALSE(loadDicomSeries(tmp.path().c_str(), false, 1, false, true));
  }
}

// A file that cannot be read far enough to tell its series (an empty
// file, as an interrupted copy leaves, a head cut short, a reader killed on
// it each time) joins no series: a series that ends with it loads without
// it, and the scan keeps the file with its reason, as one that may belong
// to any series of the folder. A reader killed on a file twice is not the
// file's fault: the scan reads it once more (a run of its own, which tries
// it twice too), and the series loads whole.
TEST(DicomSeriesWritten, FilesOfNoKnownSeriesAreKeptWithTheirReasons) {
  const struct {
    const char* what;
    int file;           // the file f00<file>.dcm of the 6 along z
    size_t bytes;       // cut to this many bytes (SIZE_MAX: whole)
    int kills;          // its reader's worker killed so many times as it takes it
    uint16_t reason;    // 0: read in the end
  } cases[] = {
      {"the last file empty", 5, 0, 0, dicomreason::kEmpty},
      {"the first file empty", 0, 0, 0, dicomreason::kEmpty},
      {"the last file's head cut short", 5, 150, 0, dicomreason::kNone},
      {"the last file's reader killed each time", 5, SIZE_MAX, 4, dicomreason::kReaderKilled},
      {"the last file's reader killed twice", 5, SIZE_MAX, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir tmp;
    std::string json = "{\"rows\":4,\"cols\":3,\"files\":[";
    for (int k = 0; k < 6; ++k)
      json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string(k) + "]}";
    ASSERT_EQ(6u, makeSeries(tmp.path(), json + "]}").size());
    char name[32];
    std::snprintf(name, sizeof name, "/f%03d.dcm", c.file);
    const std::string lost = tmp.path() + name;
    if (c.bytes != SIZE_MAX) {
      ASSERT_TRUE(testutil::writeFile(lost, testutil::readFile(lost).substr(0, c.bytes)));
    }
    const bool unread = c.bytes != SIZE_MAX || c.reason != 0;

    testutil::TempDir faults;
    const std::string counter = faults.file("count");
    std::unique_ptr<TestReader> reader;
    if (c.kills)
      reader.reset(new TestReader("worker:" + std::to_string(c.kills) + ":" + counter + ":" + lost));
    CoutCapture out;
    DicomFolder scan;
    ASSERT_TRUE(scan.scan(tmp.path().c_str(), false)) << scan.error();
    if (c.kills) {
      EXPECT_EQ(size_t(c.kills), testutil::readFile(counter).size());
    }
    reader.reset();

    const std::vector<DicomReason> unreadable = scan.unreadable();
    const std::vector<DicomReason> unknown = scan.unreadableOfUnknownSeries();
    ASSERT_EQ(unread ? 1u : 0u, unreadable.size());
    ASSERT_EQ(unread ? 1u : 0u, unknown.size());
    if (unread) {
      EXPECT_EQ(lost, unknown[0].file);
      EXPECT_NE(0, unknown[0].code);
      if (c.reason) {
        EXPECT_EQ(c.reason, unknown[0].code) << dicomReasonEnglish(unknown[0].code, unknown[0].args);
      }
    }
    // The series loads with the files read, the lost one left out.
    ASSERT_EQ(1u, scan.overview().series.size());
    EXPECT_EQ(unread ? 5u : 6u, scan.overview().series[0].files);
    DicomUnitProblem problem;
    bool cancelled = false;
    ImagePtr img(scan.loadUnit(0, true, &problem, &cancelled));
    ASSERT_TRUE(img) << describeDicomUnitProblem(problem);
    EXPECT_EQ(unread ? 5 : 6, img->getDepth());
  }
}

}  // namespace
