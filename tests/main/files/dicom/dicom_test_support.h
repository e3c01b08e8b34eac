#pragma once
// Helpers of the DICOM reader tests: pydicom's view of files, captured
// console lines, voxel comparison in the reader's mirrored layout.
#include "coutcapture.h"
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomTestHooks.h"
#include "files/dicom/DicomReaderPool.h"
#include <Common/Image.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace dicomtest {

inline std::string pydicomFiles() {
  return "/usr/lib/python3/dist-packages/pydicom/data/test_files";
}
inline std::string realFile(const std::string& name) { return pydicomFiles() + "/" + name; }

// pydicom's voxels of one file: frames, rows, columns, values in pydicom's
// order (frame, row, column).
struct PyPixels {
  std::string path;
  int frames = 0, rows = 0, cols = 0;
  std::vector<long long> values;
};

inline std::vector<PyPixels> parsePixelLines(const std::string& text) {
  std::vector<PyPixels> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    PyPixels p;
    in >> p.path >> p.frames >> p.rows >> p.cols;
    long long v;
    while (in >> v) p.values.push_back(v);
    if (!p.path.empty()) out.push_back(p);
  }
  return out;
}

// Reads files with pydicom (pixel_array as stored, no rescale).
inline std::vector<PyPixels> pydicomPixels(const std::vector<std::string>& paths) {
  const char* script =
      "import sys, pydicom\n"
      "for p in sys.argv[1:]:\n"
      "    d = pydicom.dcmread(p)\n"
      "    a = d.pixel_array.reshape(-1)\n"
      "    f = int(getattr(d, 'NumberOfFrames', 1) or 1)\n"
      "    print(p, f, d.Rows, d.Columns, ' '.join(str(int(v)) for v in a))\n";
  std::string out;
  EXPECT_EQ(0, testutil::runPython(script, paths, &out));
  return parsePixelLines(out);
}

// Writes files with tests/data/make_dicom_series.py; pydicom's voxels back.
inline std::vector<PyPixels> makeSeries(const std::string& folder, const std::string& json) {
  std::string out;
  int rc = testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_dicom_series.py' '" +
                             folder + "' '" + json + "'",
                         &out);
  EXPECT_EQ(0, rc) << json;
  return parsePixelLines(out);
}

// One file of tests/data/make_echo_exam.py's examination: its path, the
// index of its echo time and of its slice along the normal.
struct EchoFile {
  std::string path;
  int echo = 0, slice = 0;
};

// Writes a multi-echo examination (options: see the script) into folder.
inline std::vector<EchoFile> makeEchoExam(const std::string& folder,
                                          const std::string& options = "{}") {
  std::string out;
  int rc = testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_echo_exam.py' '" +
                             folder + "' '" + options + "'",
                         &out);
  EXPECT_EQ(0, rc) << options << out;
  std::vector<EchoFile> files;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    EchoFile f;
    if (in >> f.path >> f.echo >> f.slice) files.push_back(f);
  }
  return files;
}

// The voxel make_echo_exam.py writes at column x, row `row` of slice k of
// echo e (cols columns a row).
inline long long echoExamValue(int e, int k, int row, int x, int cols = 6) {
  return 10000LL * (e + 1) + 1000LL * k + cols * row + x;
}

// Whether voxel (x, y, z, frame) of img equals pydicom's column x, row
// rows-1-y of frame `frame` of `file` plus offset; reports the first
// difference.
inline ::testing::AssertionResult sliceMatches(VARO::Image* img, int z, int frame,
                                               const PyPixels& file, int fileFrame,
                                               long long offset = 0) {
  if (img->getWidth() != file.cols || img->getHeight() != file.rows)
    return ::testing::AssertionFailure() << "size differs from " << file.path;
  for (int y = 0; y < file.rows; ++y)
    for (int x = 0; x < file.cols; ++x) {
      size_t i = (static_cast<size_t>(fileFrame) * file.rows + (file.rows - 1 - y)) * file.cols + x;
      long long want = file.values.at(i) + offset;
      double got = img->getValue(x, y, z, frame, 0);
      if (got != static_cast<double>(want))
        return ::testing::AssertionFailure()
               << "voxel (" << x << ", " << y << ", " << z << ", " << frame << ") is " << got
               << ", pydicom gives " << want << " (" << file.path << ")";
    }
  return ::testing::AssertionSuccess();
}

using testutil::CoutCapture;

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

typedef std::unique_ptr<VARO::Image> ImagePtr;

// What fresh reader children report of the work of `what` (their peak
// resident size, read calls, bytes read and inflated); they are ended after
// it so that they report.
template <typename F>
dicomread::ReaderUsage measureReaders(F what) {
  releaseDicomReaders();
  resetDicomReaderPeak();
  what();
  releaseDicomReaders();
  return dicomread::readerUsage();
}

// Loads path alone through a reader given `room` bytes for its voxels;
// true with the reader's refusal in *refusal when it refused the file.
inline bool readerRefusesLoad(const std::string& path, uint64_t room,
                              dicomread::ReaderRefusal* refusal) {
  bool refused = false;
  dicomread::ReaderPool pool;
  const bool ran = pool.run(
      1, 1, 1, room,
      [&](size_t, const dicomread::RequestPlace& at) {
        return dicomread::loadRequest(at, path, dicomread::LoadExpectation(), false, false);
      },
      [&](size_t, const dicomread::Outcome& o) {
        dicomproto::Reader r(o.data, o.size);
        refused = !o.died && !o.ok && dicomread::readRefusal(r, refusal);
        return true;
      });
  return ran && refused;
}

// Unit 0 of a scan loaded in direct order, what it printed in *output.
inline VARO::Image* loadFirstUnit(DicomFolder& scan, DicomUnitProblem* problem, bool* cancelled,
                                  std::string* output) {
  CoutCapture out;
  VARO::Image* img = scan.loadUnit(0, true, problem, cancelled);
  *output = out.text();
  return img;
}

// Whether img is the series of files, one frame each, in its slices:
// slice z holds file count-1-z; reports the first difference.
inline ::testing::AssertionResult seriesMatches(VARO::Image* img, const std::vector<PyPixels>& files) {
  if (img->getDepth() != static_cast<int>(files.size()))
    return ::testing::AssertionFailure() << "depth " << img->getDepth() << " for " << files.size()
                                         << " files";
  ::testing::AssertionResult r = ::testing::AssertionSuccess();
  for (size_t k = 0; k < files.size() && r; ++k)
    r = sliceMatches(img, static_cast<int>(files.size() - 1 - k), 0, files[k], 0);
  return r;
}

// While it lives, the files of series go to the reader children to be
// loaded, also where the program could read their voxels itself.
struct StoredReadsOff {
  StoredReadsOff() { setDicomStoredReads(false); }
  ~StoredReadsOff() { setDicomStoredReads(true); }
  StoredReadsOff(const StoredReadsOff&) = delete;
  StoredReadsOff& operator=(const StoredReadsOff&) = delete;
};

// While it lives, of each read of voxels the program makes itself, at most
// upTo bytes are taken without waiting for the file system (0: none, as on
// a network share); the rest are read by the file system's owner.
struct StoredReadsWithoutWaiting {
  explicit StoredReadsWithoutWaiting(size_t upTo) { setDicomStoredReadsWithoutWaiting(upTo); }
  ~StoredReadsWithoutWaiting() { setDicomStoredReadsWithoutWaiting(SIZE_MAX); }
  StoredReadsWithoutWaiting(const StoredReadsWithoutWaiting&) = delete;
  StoredReadsWithoutWaiting& operator=(const StoredReadsWithoutWaiting&) = delete;
};

// The test build of the reader child (beside the test program), which
// plays the faults of dicomreader/Faults.h.
inline std::string testReaderProgram() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  return self.substr(0, self.rfind('/') + 1) + "tivore_dicomreader_test";
}

// While it lives, the reader children started are the test build playing
// `fault` (the value of TIVORE_DICOMREADER_FAULT, see dicomreader/Faults.h;
// empty: none); the readers of before and after are ended.
class TestReader {
 public:
  explicit TestReader(const std::string& fault = std::string()) {
    releaseDicomReaders();
    if (!fault.empty()) ::setenv("TIVORE_DICOMREADER_FAULT", fault.c_str(), 1);
    setDicomReaderProgram(testReaderProgram());
  }
  ~TestReader() {
    releaseDicomReaders();
    ::unsetenv("TIVORE_DICOMREADER_FAULT");
    setDicomReaderProgram("");
  }
  TestReader(const TestReader&) = delete;
  TestReader& operator=(const TestReader&) = delete;
};

// Every voxel of a equals b's.
inline ::testing::AssertionResult sameVoxels(VARO::Image* a, VARO::Image* b) {
  if (!a || !b) return ::testing::AssertionFailure() << "no volume";
  if (a->getWidth() != b->getWidth() || a->getHeight() != b->getHeight() ||
      a->getDepth() != b->getDepth())
    return ::testing::AssertionFailure() << "sizes differ: depth " << a->getDepth() << " against "
                                         << b->getDepth();
  for (int z = 0; z < a->getDepth(); ++z)
    for (int y = 0; y < a->getHeight(); ++y)
      for (int x = 0; x < a->getWidth(); ++x)
        if (a->getValue(x, y, z, 0, 0) != b->getValue(x, y, z, 0, 0))
          return ::testing::AssertionFailure() << "voxel (" << x << ", " << y << ", " << z << ") differs";
  return ::testing::AssertionSuccess();
}

}  // namespace dicomtest
