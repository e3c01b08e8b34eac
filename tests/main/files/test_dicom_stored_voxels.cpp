// The reader child reads the voxels of plain little-endian files straight
// from the file; what it gives must be what the DICOM library decodes, also
// where the library cleans bits above Bits Stored, swaps bytes or cuts a
// first frame out of several.
#include "files/DicomReader.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>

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
