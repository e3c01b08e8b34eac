// The voxels of plain little-endian files are read straight from the file,
// by the reader child or, for a scanned series, by the program itself; what
// they give must be what the DICOM library decodes, also where the library
// cleans bits above Bits Stored, swaps bytes or cuts a first frame out of
// several.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomTestHooks.h"

#include "DicomReaderProtocol.h"
#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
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
        # A series of eight such files 1 mm apart, in a folder of its own.
        import os
        sub = folder + "/" + name[:-4]
        os.mkdir(sub)
        ds.SeriesInstanceUID = generate_uid()
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        for k in range(8):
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

// A scanned series of eight such files (two threads read them): the
// program reads the voxels itself where the scan found them stored as the
// library decodes them, cleaning values above Bits Stored as the library
// does; elsewhere the readers decode the files. Both give the library's
// voxels, however the reads here are split between what the file system
// gives without waiting and what the owner of its file system reads.
TEST(DicomStoredVoxels, ScannedSeriesLoadAsTheLibraryDecodesThem) {
  testutil::TempDir dir;
  ASSERT_EQ(0, testutil::runPython(kWriter, {dir.path(), "series"}));
  const struct {
    const char* name;
    bool isSigned, readHere;
  } cases[] = {
      {"u12", false, true},          {"u12_high_bits", false, true}, {"s12", true, true},
      {"s12_unextended", true, true}, {"s16", true, true},           {"u8_implicit", false, true},
      {"u32_implicit", false, true}, {"u12_big_endian", false, true}, {"u12_frames", false, true},
      {"u12_overlay", false, false},
  };
  const struct {
    const char* label;
    size_t withoutWaiting;
  } ways[] = {{"what the file system gives", SIZE_MAX},
              {"all by the file system's owner", 0},
              {"3 bytes of each read without waiting", 3}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.label);
    StoredReadsWithoutWaiting split(way.withoutWaiting);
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
      EXPECT_EQ(c.readHere ? 8u : 0u, dicomFilesReadAsStored() - before);
      ASSERT_EQ(columns, img->getWidth());
      ASSERT_EQ(rows, img->getHeight());
      ASSERT_EQ(8, img->getDepth());
      ASSERT_EQ(frames, img->getNumberOfFrames());
      // Every file holds the same voxels: voxel (x, y, z, f) is row rows-1-y,
      // column x of frame f.
      int differences = 0;
      for (int f = 0; f < frames; ++f)
        for (int z = 0; z < 8; ++z)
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
}

// Appends a Data Set Trailing Padding (FFFC,FFFC) of 256 bytes to every
// file of a folder: room after the Pixel Data.
const char* const kPadder = R"PY(
import glob, sys, pydicom
for path in sorted(glob.glob(sys.argv[1] + "/*.dcm")):
    ds = pydicom.dcmread(path)
    ds.add_new(0xFFFCFFFC, "OB", b"\0" * 256)
    ds.save_as(path, write_like_original=False)
)PY";

// Writes to argv[2] another file of argv[1]'s size whose Pixel Data lies
// further on, while where argv[1]'s began a header of the same Pixel Data
// length lies, followed by voxels of 0x7777: the private element of
// make_dicom_series.py is left out, an Encapsulated Document (0042,0011)
// holds the old header's look-alike, the padding shrinks by what that adds.
const char* const kLookAlike = R"PY(
import sys, pydicom
path, out = sys.argv[1], sys.argv[2]
old = open(path, "rb").read()
at = old.find(b"\xe0\x7f\x10\x00OW")
ds = pydicom.dcmread(path)
voxels = len(ds.PixelData)
for tag in (0x00091001, 0x00090010):
    del ds[tag]
marker = b"TIVORE-WHERE-THE-VALUE-BEGINS"
ds.add_new(0x00420011, "OB", marker)
ds.save_as(out, write_like_original=False)
begins = open(out, "rb").read().find(marker)
fake = b"\xe0\x7f\x10\x00OW\x00\x00" + voxels.to_bytes(4, "little") + b"\x77" * voxels
value = b"\0" * (at - begins) + fake
ds[0x00420011].value = value + b"\0" * (len(value) % 2)
ds.save_as(out, write_like_original=False)
grown = len(open(out, "rb").read()) - len(old)
ds[0xFFFCFFFC].value = b"\0" * (len(ds[0xFFFCFFFC].value) - grown)
ds.save_as(out, write_like_original=False)
new = open(out, "rb").read()
assert len(new) == len(old) and new[at:at + 12] == fake[:12]
)PY";

// Writes bytes over the file at path in place (its inode stays), then puts
// its access and modification times back, as a copy that keeps times does;
// its change time moves on (the times are put back until the clock has
// moved past the change time it had).
void rewriteKeepingTimes(const std::string& path, const std::string& bytes) {
  struct stat before, after;
  ASSERT_EQ(0, ::stat(path.c_str(), &before));
  ASSERT_EQ(static_cast<off_t>(bytes.size()), before.st_size);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), written);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  do {
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
  } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
           after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
  ASSERT_EQ(before.st_ino, after.st_ino);
  ASSERT_EQ(before.st_size, after.st_size);
  ASSERT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  ASSERT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// Eight files 1 mm apart (4 x 5 voxels, 16 bits, a private element), with
// room after their Pixel Data; pydicom's voxels.
std::vector<PyPixels> paddedSeries(const std::string& folder) {
  std::string json = "{\"bits\":16,\"rows\":4,\"cols\":5,\"private\":\"a private text\",\"files\":[";
  for (int k = 0; k < 8; ++k)
    json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string(k) + "]}";
  std::vector<PyPixels> py = makeSeries(folder, json + "]}");
  EXPECT_EQ(0, testutil::runPython(kPadder, {folder}));
  return py;
}

// Writes into folder another file 5 of paddedSeries: other voxels, after a
// longer header; pydicom's voxels.
std::vector<PyPixels> otherVoxelsOfFile5(const std::string& folder) {
  std::string values;
  for (int k = 0; k < 20; ++k) values += std::string(k ? "," : "") + std::to_string(1000 + k);
  return makeSeries(folder, "{\"bits\":16,\"rows\":4,\"cols\":5,\"files\":[{\"position\":[0,0,5],"
                            "\"private\":\"a header longer than it was\",\"values\":[" + values + "]}]}");
}

// A file that is no longer the file its scan read is not read here from
// where the scan found its voxels: rewritten in place, the unit loads what
// it holds now, also where the rewrite kept the size and put the times
// back and a look-alike of the old Pixel Data header lies where the scan
// found it (only the change time tells); cut short or removed, the unit is
// refused, naming it.
TEST(DicomStoredVoxels, AFileChangedSinceTheScanIsNotReadAsScanned) {
  enum Change { kRewritten, kRewrittenKeepingTimes, kCutShort, kRemoved };
  const char* const labels[] = {"rewritten", "rewritten in place, times kept", "cut short",
                                "removed"};
  for (const Change change : {kRewritten, kRewrittenKeepingTimes, kCutShort, kRemoved}) {
    SCOPED_TRACE(labels[change]);
    testutil::TempDir dir;
    std::vector<PyPixels> py = paddedSeries(dir.path());
    ASSERT_EQ(8u, py.size());
    DicomFolder scan;
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    const std::string changed = py[5].path;
    const std::string bytes = testutil::readFile(changed);
    ASSERT_GT(bytes.size(), 40u);
    if (change == kRewritten) {
      // Other voxels, after a longer header: where the scan found them,
      // other bytes lie now.
      testutil::TempDir other;
      const std::vector<PyPixels> written = otherVoxelsOfFile5(other.path());
      ASSERT_EQ(1u, written.size());
      ASSERT_TRUE(testutil::writeFile(changed, testutil::readFile(written[0].path)));
      py[5] = written[0];
    } else if (change == kRewrittenKeepingTimes) {
      testutil::TempDir other;
      const std::string lookAlike = other.file("look-alike.dcm");
      ASSERT_EQ(0, testutil::runPython(kLookAlike, {changed, lookAlike}));
      rewriteKeepingTimes(changed, testutil::readFile(lookAlike));
      const std::vector<PyPixels> now = pydicomPixels({changed});
      ASSERT_EQ(1u, now.size());
      py[5] = now[0];
    } else if (change == kCutShort) {
      ASSERT_TRUE(testutil::writeFile(changed, bytes.substr(0, bytes.size() - 300)));
    } else {
      ASSERT_EQ(0, std::remove(changed.c_str()));
    }
    const size_t before = dicomFilesReadAsStored();
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    EXPECT_FALSE(cancelled);
    if (change == kRewritten || change == kRewrittenKeepingTimes) {
      ASSERT_TRUE(img) << text;
      for (int z = 0; z < 8; ++z)
        EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(7 - z)], 0));
    } else {
      EXPECT_FALSE(img);
      EXPECT_EQ(changed, problem.file) << text;
      EXPECT_NE(dicomreason::kNone, problem.code);
    }
    // Files 0 to 4 may have been read here before file 5 was found changed;
    // the unit was then read again by the readers.
    EXPECT_LE(dicomFilesReadAsStored() - before, 5u);
  }
}

// A file rewritten while this program reads its voxels (after they were
// read, before the read ends) is found out by its status afterwards: the
// unit goes to the readers and loads what the file holds now, also where
// the rewrite kept the size and put the times back.
TEST(DicomStoredVoxels, AFileRewrittenDuringItsReadSendsTheUnitToTheReaders) {
  for (const bool keepingTimes : {false, true}) {
    SCOPED_TRACE(keepingTimes ? "rewritten in place, times kept" : "rewritten");
    testutil::TempDir dir, other;
    std::vector<PyPixels> py = paddedSeries(dir.path());
    ASSERT_EQ(8u, py.size());
    DicomFolder scan;
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    const std::string changed = py[5].path;
    std::string replacement;
    if (keepingTimes) {
      const std::string lookAlike = other.file("look-alike.dcm");
      ASSERT_EQ(0, testutil::runPython(kLookAlike, {changed, lookAlike}));
      replacement = testutil::readFile(lookAlike);
    } else {
      const std::vector<PyPixels> written = otherVoxelsOfFile5(other.path());
      ASSERT_EQ(1u, written.size());
      replacement = testutil::readFile(written[0].path);
    }
    size_t rewrites = 0;
    setDicomStoredReadHook([&](const std::string& path, size_t) {
      if (path != changed || rewrites++) return;
      if (keepingTimes)
        rewriteKeepingTimes(changed, replacement);
      else
        ASSERT_TRUE(testutil::writeFile(changed, replacement));
    });
    const size_t before = dicomFilesReadAsStored();
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    setDicomStoredReadHook(nullptr);
    EXPECT_EQ(1u, rewrites) << "the file was not read here";
    const std::vector<PyPixels> now = pydicomPixels({changed});
    ASSERT_EQ(1u, now.size());
    py[5] = now[0];
    ASSERT_TRUE(img) << text;
    for (int z = 0; z < 8; ++z)
      EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(7 - z)], 0)) << z;
    EXPECT_LE(dicomFilesReadAsStored() - before, 5u);
  }
}

// A scan reply that claims a layout the file's header does not have (the
// voxels at byte 2, or anywhere but right after the Pixel Data header, a
// length short of the voxels or past the file's end, other columns) is
// found out before any file is read, and a Pixel Data header that is not
// where the reply says once the file is opened: either way the unit is read
// by the readers and loads as pydicom reads it.
TEST(DicomStoredVoxels, AScanReplyClaimingAnotherLayoutSendsTheUnitToTheReaders) {
  testutil::TempDir dir;
  const std::vector<PyPixels> py = paddedSeries(dir.path());
  ASSERT_EQ(8u, py.size());
  DicomFolder scan;
  ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
  const struct {
    const char* label;
    std::function<void(dicomproto::StoredVoxels*)> claim;
    size_t readHereAtMost;  // files taken in here before the claim is found out
  } cases[] = {
      {"the voxels at byte 2", [](dicomproto::StoredVoxels* v) { v->at = 2; }, 0},
      {"the voxels past the header", [](dicomproto::StoredVoxels* v) { v->at += 2; }, 0},
      {"a length short of the voxels", [](dicomproto::StoredVoxels* v) { v->length -= 2; }, 0},
      {"a length past the end", [](dicomproto::StoredVoxels* v) { v->length = v->size; }, 0},
      {"other columns", [](dicomproto::StoredVoxels* v) { v->columns += 1; }, 0},
      {"the header elsewhere",
       [](dicomproto::StoredVoxels* v) {
         v->headerAt += 2;
         v->at += 2;
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    setDicomStoredLayoutHook([&c, &py](const std::string& path, dicomproto::StoredVoxels* v) {
      if (path == py[5].path) c.claim(v);
    });
    const size_t before = dicomFilesReadAsStored();
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    setDicomStoredLayoutHook(nullptr);
    ASSERT_TRUE(img) << text;
    for (int z = 0; z < 8; ++z)
      EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(7 - z)], 0));
    EXPECT_LE(dicomFilesReadAsStored() - before, c.readHereAtMost);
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

// A series of more files than a load keeps open at a time (the owner of
// their file system opens them ahead of the reading threads and closes
// those handed back) loads whole as stored, however its reads are split
// between the reading threads and the owner.
TEST(DicomStoredVoxels, ASeriesOfManyFilesLoadsWholeAsStored) {
  testutil::TempDir dir;
  constexpr int kFiles = 41;
  std::string json = "{\"rows\":8,\"cols\":6,\"files\":[";
  for (int k = 0; k < kFiles; ++k)
    json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string(k) + "]}";
  const std::vector<PyPixels> py = makeSeries(dir.path(), json + "]}");
  ASSERT_EQ(size_t(kFiles), py.size());
  for (const size_t withoutWaiting : {SIZE_MAX, size_t(0), size_t(20)}) {
    SCOPED_TRACE(withoutWaiting);
    StoredReadsWithoutWaiting split(withoutWaiting);
    const size_t before = dicomFilesReadAsStored();
    std::string text;
    ImagePtr img;
    {
      CoutCapture out;
      img.reset(loadDicomSeries(dir.path().c_str(), false, 0, true, false));
      text = out.text();
    }
    ASSERT_TRUE(img) << text;
    EXPECT_EQ(size_t(kFiles), dicomFilesReadAsStored() - before);
    EXPECT_TRUE(seriesMatches(img.get(), py));
    EXPECT_EQ(0u, dicomReadingThreads());
  }
}
