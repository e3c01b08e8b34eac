// Readers that die: a file whose reader was killed, aborted, stalled or was
// cut off while it wrote its reply is read once more in a fresh reader, so a
// series of 400 files scanned and loaded with one such loss at its first,
// a middle or its last file loads whole, voxel for voxel; a file lost twice
// is named with how its reader ended. The reader ends on cue through its
// test hook (TIVORE_DICOMREADER_TEST_END), which counts the times it fired
// in a file, so every case is deterministic.
#include "files/DicomReader.h"

#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

constexpr int kFiles = 400;

// 400 files of 8 x 8 voxels, one series, 1 mm apart.
const std::string& seriesDir() {
  static testutil::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    std::string json = "{\"rows\":8,\"cols\":8,\"files\":[";
    for (int k = 0; k < kFiles; ++k)
      json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string(k) + "]}";
    json += "]}";
    EXPECT_EQ(size_t(kFiles), makeSeries(dir.path(), json).size());
  }
  return dir.path();
}

std::string fileOf(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "/f%03d.dcm", k);
  return seriesDir() + name;
}

// Makes the reader children started from now on (the test reader) end
// `times` times on the file at path, as `how` says; undone (and those
// readers ended) when it goes.
class ReaderEnd {
 public:
  ReaderEnd(const std::string& how, int times, const std::string& path)
      : counter_(dir_.file("count")),
        reader_(how + ":" + std::to_string(times) + ":" + counter_ + ":" + path) {}
  // The times the reader ended on the file so far.
  size_t fired() const { return testutil::readFile(counter_).size(); }

 private:
  testutil::TempDir dir_;
  std::string counter_;
  TestReader reader_;
};

// The series scanned (the reader ending during the scan when onScan) and
// loaded (ending during the load otherwise: the files then loaded by the
// readers, as they are where the program cannot read them itself); *output:
// what the load printed.
VARO::Image* scanAndLoad(const std::string& how, int times, int file, bool onScan,
                         std::string* output, size_t* fired,
                         std::vector<DicomReason>* unreadable = nullptr) {
  CoutCapture out;
  DicomFolder folder;
  std::unique_ptr<ReaderEnd> end;
  if (onScan) end.reset(new ReaderEnd(how, times, fileOf(file)));
  EXPECT_TRUE(folder.scan(seriesDir().c_str(), false)) << folder.error();
  if (unreadable) *unreadable = folder.unreadable();
  if (!onScan) end.reset(new ReaderEnd(how, times, fileOf(file)));
  std::unique_ptr<StoredReadsOff> byReaders(onScan ? nullptr : new StoredReadsOff);
  DicomUnitProblem problem;
  bool cancelled = false;
  VARO::Image* img = folder.overview().series.empty()
                         ? nullptr
                         : folder.loadUnit(0, true, &problem, &cancelled);
  *fired = end->fired();
  end.reset();
  *output = out.text();
  return img;
}

struct Point {
  bool onScan;
  const char* how;
  int file;
};

// One loss at each point of a scan and of a load: the file is read again,
// the series loads whole. "reply": the reader is killed half-way through
// writing its reply; "stall": it stops and is given up after its timeout.
TEST(DicomRetry, AReaderLostOnceOnAFileCostsNoSlice) {
  ImagePtr whole;
  {
    CoutCapture out;
    whole.reset(loadDicomSeries(seriesDir().c_str(), false, 0, true, false));
  }
  ASSERT_TRUE(whole);
  ASSERT_EQ(kFiles, whole->getDepth());
  const Point points[] = {
      {true, "worker", 0},      {true, "reader", kFiles / 2}, {true, "reply", kFiles - 1},
      {true, "abort", kFiles / 2}, {true, "stall", kFiles - 1}, {false, "worker", kFiles - 1},
      {false, "reader", 0},     {false, "reply", kFiles / 2}, {false, "reply", kFiles - 1},
      {false, "abort", 0},      {false, "stall", kFiles / 2},
  };
  setDicomReaderTimeoutMs(2000);
  for (const Point& p : points) {
    SCOPED_TRACE(std::string(p.onScan ? "scan, " : "load, ") + p.how + ", file " +
                 std::to_string(p.file));
    std::string output;
    size_t fired = 0;
    ImagePtr img(scanAndLoad(p.how, 1, p.file, p.onScan, &output, &fired));
    EXPECT_EQ(1u, fired) << "the reader did not end where it was told to";
    EXPECT_TRUE(sameVoxels(img.get(), whole.get())) << output;
  }
  setDicomReaderTimeoutMs(30000);
}

// A file its reader is lost on twice is given up on, named with how the
// reader ended: killed (by the signal), stalled, or ended by the library
// (a damaged file); in a load the load is refused, in a scan the file is
// listed as unreadable.
TEST(DicomRetry, AFileLostTwiceIsNamedWithHowItsReaderEnded) {
  struct Case {
    bool onScan;
    const char* how;
    const char* reason;
  } cases[] = {
      {false, "worker", "the DICOM reader was ended by signal 9 each time it read it"},
      {false, "reader", "the DICOM reader was ended by signal 9 each time it read it"},
      {false, "reply", "the DICOM reader was ended by signal 9 each time it read it"},
      {false, "stall", "the DICOM reader did not finish it within 2 s, twice"},
      {false, "abort", "the DICOM reader stopped on it (damaged file)"},
      {true, "worker", "the DICOM reader was ended by signal 9 each time it read it"},
      {true, "stall", "the DICOM reader did not finish it within 2 s, twice"},
  };
  setDicomReaderTimeoutMs(2000);
  const int file = kFiles / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.onScan ? "scan, " : "load, ") + c.how);
    std::string output;
    size_t fired = 0;
    std::vector<DicomReason> unreadable;
    ImagePtr img(scanAndLoad(c.how, 2, file, c.onScan, &output, &fired, &unreadable));
    EXPECT_EQ(2u, fired);
    if (c.onScan) {
      ASSERT_EQ(1u, unreadable.size());
      EXPECT_EQ(fileOf(file), unreadable[0].file);
      EXPECT_EQ(c.reason, dicomReasonEnglish(unreadable[0].code, unreadable[0].args));
    } else {
      EXPECT_FALSE(img);
      EXPECT_NE(std::string::npos,
                output.find("Could not read DICOM file [" + fileOf(file) + "]: " + c.reason))
          << output;
    }
  }
  setDicomReaderTimeoutMs(30000);
}

}  // namespace
