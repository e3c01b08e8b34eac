// The voxels of plain little-endian files are read straight from the file,
// by the reader child or, for a scanned series, by the program itself; what
// they give must be what the DICOM library decodes, also where the library
// cleans bits above Bits Stored, swaps bytes or cuts a first frame out of
// several.
#include "files/DicomReader.h"
#include "files/DicomTestHooks.h"

#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

// Each case: a file written by pydicom (name, transfer syntax, bits
// allocated and stored, pixel representation, frames, and the values of
// its first row; the other rows count up from 1). Values a float holds
// exactly: the volume is compared through getValue.
const char* const kWriter = R"PY(
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import generate_uid
folder = sys.argv[1]
cases = [
    # name, syntax, allocated, stored, signed, frames, first row, overlay
    ("u12.dcm", "1.2.840.10008.1.2.1", 16, 12, 0, 1, [0, 1, 4095, 100], False),
    ("u12_high_bits.dcm", "1.2.840.10008.1.2.1", 16, 12, 0, 1, [0xF123, 1, 4095, 0x1000], False),
    ("s12.dcm", "1.2.840.10008.1.2.1", 16, 12, 1, 1, [0xFFFB, 5, 0xF800, 0x07FF], False),
    ("s12_unextended.dcm", "1.2.840.10008.1.2.1", 16, 12, 1, 1, [0x0FFB, 5, 0x0800, 0x07FF], False),
    ("s16.dcm", "1.2.840.10008.1.2.1", 16, 16, 1, 1, [0x8000, 0x7FFF, 0xFFFF, 3], False),
    ("u8_implicit.dcm", "1.2.840.10008.1.2", 8, 8, 0, 1, [0, 255, 7, 128], False),
    ("u32_implicit.dcm", "1.2.840.10008.1.2", 32, 32, 0, 1, [0, 0xFFFFFF00, 70000, 9], False),
    ("u12_big_endian.dcm", "1.2.840.10008.1.2.2", 16, 12, 0, 1, [1, 2, 4095, 300], False),
    ("u12_frames.dcm", "1.2.840.10008.1.2.1", 16, 12, 0, 3, [4, 3, 2, 1], False),
    ("u12_overlay.dcm", "1.2.840.10008.1.2.1", 16, 12, 0, 1, [0x1001, 2, 0x1FFF, 5], True),
]
types = {(8, 0): np.uint8, (8, 1): np.uint8, (16, 0): np.uint16, (16, 1): np.uint16,
         (32, 0): np.uint32}
for name, syntax, bits, stored, signed, frames, first, overlay in cases:
    rows, cols = 4, len(first)
    v = np.zeros((frames, rows, cols), dtype=types[(bits, signed)])
    for f in range(frames):
        v[f, 0, :] = first
        v[f, 1:, :] = np.arange(1, (rows - 1) * cols + 1).reshape(rows - 1, cols) + f
    if frames > 1:
        v[1, 0, 0] = 0xF000  # bits above Bits Stored in a frame after the first
    meta = FileMetaDataset()
    meta.TransferSyntaxUID = syntax
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = syntax != "1.2.840.10008.1.2.2"
    ds.is_implicit_VR = syntax == "1.2.840.10008.1.2"
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Rows, ds.Columns, ds.SamplesPerPixel = rows, cols, 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits, stored, stored - 1
    ds.PixelRepresentation = signed
    if frames > 1:
        ds.NumberOfFrames = frames
    if overlay:
        ds.add_new(0x60000010, "US", rows)
        ds.add_new(0x60000011, "US", cols)
        ds.add_new(0x60000040, "CS", "G")
        ds.add_new(0x60000050, "SS", [1, 1])
        ds.add_new(0x60000100, "US", 16)
        ds.add_new(0x60000102, "US", 12)
    data = v.astype(v.dtype.newbyteorder(">" if syntax == "1.2.840.10008.1.2.2" else "<"))
    ds.PixelData = data.tobytes()
    if len(sys.argv) > 2:
        # A series of two such files 1 mm apart, in a folder of its own.
        import os
        sub = folder + "/" + name[:-4]
        os.mkdir(sub)
        ds.SeriesInstanceUID = generate_uid()
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        for k in range(2):
            ds.ImagePositionPatient = [0, 0, k]
            ds.InstanceNumber = k + 1
            ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID = generate_uid()
            ds.save_as(sub + "/s%d.dcm" % k, write_like_original=False)
    else:
        ds.save_as(folder + "/" + name, write_like_original=False)
)PY";

// The library's decoding of a file in this process: its frames one after
// the other, rows in the file's order.
std::vector<char> libraryVoxels(const std::string& path, int* columns, int* rows, int* frames,
                                int* bytesPerVoxel) {
  gdcm::ImageReader reader;
  reader.SetFileName(path.c_str());
  if (!reader.Read()) return {};
  const gdcm::Image& image = reader.GetImage();
  std::vector<char> out(image.GetBufferLength());
  if (!image.GetBuffer(out.data())) return {};
  *columns = static_cast<int>(image.GetDimension(0));
  *rows = static_cast<int>(image.GetDimension(1));
  *frames = image.GetNumberOfDimensions() > 2 ? static_cast<int>(image.GetDimension(2)) : 1;
  *bytesPerVoxel = image.GetPixelFormat().GetBitsAllocated() / 8;
  return out;
}

// The voxel at byte offset k of the library's buffer, as the volume holds it.
double libraryValue(const std::vector<char>& data, size_t index, int bytes, bool isSigned) {
  switch (bytes) {
    case 1:
      return isSigned ? double(reinterpret_cast<const int8_t*>(data.data())[index])
                      : double(reinterpret_cast<const uint8_t*>(data.data())[index]);
    case 2:
      return isSigned ? double(reinterpret_cast<const int16_t*>(data.data())[index])
                      : double(reinterpret_cast<const uint16_t*>(data.data())[index]);
    default:
      return isSigned ? double(reinterpret_cast<const int32_t*>(data.data())[index])
                      : double(reinterpret_cast<const uint32_t*>(data.data())[index]);
  }
}

TEST(DicomStoredVoxels, FilesLoadAsTheLibraryDecodesThem) {
  testutil::TempDir dir;
  ASSERT_EQ(0, testutil::runPython(kWriter, {dir.path()}));
  const struct {
    const char* name;
    bool isSigned;
  } cases[] = {
      {"u12.dcm", false},          {"u12_high_bits.dcm", false}, {"s12.dcm", true},
      {"s12_unextended.dcm", true}, {"s16.dcm", true},           {"u8_implicit.dcm", false},
      {"u32_implicit.dcm", false}, {"u12_big_endian.dcm", false},
      {"u12_frames.dcm", false},   {"u12_overlay.dcm", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    int columns = 0, rows = 0, frames = 0, bytes = 0;
    const std::vector<char> want = libraryVoxels(path, &columns, &rows, &frames, &bytes);
    ASSERT_FALSE(want.empty());
    ImagePtr img(loadDicomFile(path.c_str()));
    ASSERT_TRUE(img) << lastDicomError();
    ASSERT_EQ(columns, img->getWidth());
    ASSERT_EQ(rows, img->getHeight());
    ASSERT_EQ(frames, img->getDepth());
    // Voxel (x, y, z) is frame depth-1-z, row rows-1-y, column x.
    int differences = 0;
    for (int z = 0; z < frames; ++z)
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
          const size_t k = (size_t(frames - 1 - z) * rows + size_t(rows - 1 - y)) * columns + x;
          const double expected = libraryValue(want, k, bytes, c.isSigned);
          if (img->getValue(x, y, z, 0, 0) != expected && ++differences <= 3)
            ADD_FAILURE() << "voxel (" << x << ", " << y << ", " << z << ") is "
                          << img->getValue(x, y, z, 0, 0) << ", the library gives " << expected;
        }
  }
}

// A scanned series of two such files: the program reads the voxels itself
// where the scan found them stored as the library decodes them and no
// value lies above Bits Stored; elsewhere the readers decode the files. Both
// give the library's voxels.
TEST(DicomStoredVoxels, ScannedSeriesLoadAsTheLibraryDecodesThem) {
  testutil::TempDir dir;
  ASSERT_EQ(0, testutil::runPython(kWriter, {dir.path(), "series"}));
  const struct {
    const char* name;
    bool isSigned, readHere;
  } cases[] = {
      {"u12", false, true},          {"u12_high_bits", false, false}, {"s12", true, true},
      {"s12_unextended", true, false}, {"s16", true, true},           {"u8_implicit", false, true},
      {"u32_implicit", false, true}, {"u12_big_endian", false, false}, {"u12_frames", false, false},
      {"u12_overlay", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.file(c.name);
    int columns = 0, rows = 0, frames = 0, bytes = 0;
    const std::vector<char> want =
        libraryVoxels(folder + "/s0.dcm", &columns, &rows, &frames, &bytes);
    ASSERT_FALSE(want.empty());
    const size_t before = dicomFilesReadAsStored();
    std::string text;
    ImagePtr img;
    {
      CoutCapture out;
      img.reset(loadDicomSeries(folder.c_str(), false, 0, true, false));
      text = out.text();
    }
    ASSERT_TRUE(img) << text;
    EXPECT_EQ(c.readHere ? 2u : 0u, dicomFilesReadAsStored() - before);
    ASSERT_EQ(columns, img->getWidth());
    ASSERT_EQ(rows, img->getHeight());
    ASSERT_EQ(2, img->getDepth());
    ASSERT_EQ(frames, img->getNumberOfFrames());
    // Both files hold the same voxels: voxel (x, y, z, f) is row rows-1-y,
    // column x of frame f.
    int differences = 0;
    for (int f = 0; f < frames; ++f)
      for (int z = 0; z < 2; ++z)
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < columns; ++x) {
            const size_t k = (size_t(f) * rows + size_t(rows - 1 - y)) * columns + x;
            const double expected = libraryValue(want, k, bytes, c.isSigned);
            if (img->getValue(x, y, z, f, 0) != expected && ++differences <= 3)
              ADD_FAILURE() << "voxel (" << x << ", " << y << ", " << z << ", " << f << ") is "
                            << img->getValue(x, y, z, f, 0) << ", the library gives " << expected;
          }
  }
}

// A file that is no longer the file its scan read is not read here from
// where the scan found its voxels: rewritten in place, the unit loads what
// it holds now; cut short or removed, the unit is refused, naming it.
TEST(DicomStoredVoxels, AFileChangedSinceTheScanIsNotReadAsScanned) {
  enum Change { kRewritten, kCutShort, kRemoved };
  for (const Change change : {kRewritten, kCutShort, kRemoved}) {
    SCOPED_TRACE(change == kRewritten ? "rewritten" : change == kCutShort ? "cut short" : "removed");
    testutil::TempDir dir;
    std::vector<PyPixels> py = makeSeries(
        dir.path(), "{\"bits\":16,\"rows\":4,\"cols\":5,\"files\":[{\"position\":[0,0,0]},"
                    "{\"position\":[0,0,1]},{\"position\":[0,0,2]}]}");
    ASSERT_EQ(3u, py.size());
    DicomFolder scan;
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    const std::string changed = py[1].path;
    const std::string bytes = testutil::readFile(changed);
    ASSERT_GT(bytes.size(), 40u);
    if (change == kRewritten) {
      // Other voxels, after a longer header: where the scan found them,
      // other bytes lie now.
      testutil::TempDir other;
      std::string values;
      for (int k = 0; k < 20; ++k) values += std::string(k ? "," : "") + std::to_string(1000 + k);
      const std::vector<PyPixels> written = makeSeries(
          other.path(), "{\"bits\":16,\"rows\":4,\"cols\":5,\"files\":[{\"position\":[0,0,1],"
                        "\"private\":\"a header longer than it was\",\"values\":[" + values + "]}]}");
      ASSERT_EQ(1u, written.size());
      ASSERT_TRUE(testutil::writeFile(changed, testutil::readFile(written[0].path)));
      py[1] = written[0];
    } else if (change == kCutShort) {
      ASSERT_TRUE(testutil::writeFile(changed, bytes.substr(0, bytes.size() - 8)));
    } else {
      ASSERT_EQ(0, std::remove(changed.c_str()));
    }
    const size_t before = dicomFilesReadAsStored();
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    EXPECT_FALSE(cancelled);
    if (change == kRewritten) {
      ASSERT_TRUE(img) << text;
      for (int z = 0; z < 3; ++z)
        EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(2 - z)], 0));
    } else {
      EXPECT_FALSE(img);
      EXPECT_EQ(changed, problem.file) << text;
      EXPECT_NE(dicomreason::kNone, problem.code);
    }
    // File 0 may have been read here before file 1 was found changed; the
    // unit was then read again by the readers.
    EXPECT_LE(dicomFilesReadAsStored() - before, 1u);
  }
}

// The first frames of several files (a series by image number): each cut
// from its file as the library decodes it, even when bits above Bits Stored
// lie in a later frame only, or in the first.
TEST(DicomStoredVoxels, FirstFramesOfASeriesAsTheLibraryDecodesThem) {
  testutil::TempDir dir;
  ASSERT_EQ(0, testutil::runPython(kWriter, {dir.path()}));
  for (const char* name : {"u12_frames.dcm", "u12_high_bits.dcm"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    int columns = 0, rows = 0, frames = 0, bytes = 0;
    const std::vector<char> want = libraryVoxels(path, &columns, &rows, &frames, &bytes);
    ASSERT_FALSE(want.empty());
    ImagePtr img(assembleDicomVolume({path, path}, 1.0f, 1.0f, DicomAssembly::FirstFrames,
                                     nullptr));
    ASSERT_TRUE(img) << lastDicomError();
    ASSERT_EQ(2, img->getDepth());
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
          ASSERT_EQ(libraryValue(want, size_t(rows - 1 - y) * columns + x, bytes, false),
                    img->getValue(x, y, z, 0, 0))
              << "voxel (" << x << ", " << y << ", " << z << ")";
  }
}

}  // namespace
