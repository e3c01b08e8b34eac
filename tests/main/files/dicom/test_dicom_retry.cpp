// Readers that die or lose a request. Every message of a reader names the
// request it answers, so a reader killed right after it took a request (its
// worker, or the whole reader, as the out-of-memory killer does), one
// aborted, stalled, cut off while it wrote its reply, one that takes a
// request and never answers it, or one that ends after a number of
// answers, costs a retry of the file it held, never a reply taken for
// another file: a series of 400 files and an exam of 8 echo times in
// explicit VR big endian scan and load as an undisturbed run does, voxel
// for voxel. A worker found gone is replaced at once, a reader killed
// before its greeting is started again, and a death notice names only the
// request its worker began. A file lost twice is named with how its reader
// ended. The
// faults are the test reader's (dicomreader/Faults.h), which counts the
// times one fired in a file, so every case is deterministic.
#include "files/dicom/DicomReaderTesting.h"

#include "files/dicom/DicomReaderChild.h"
#include "files/dicom/DicomTestHooks.h"

#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

constexpr int kFiles = 400;

// 400 files of 8 x 8 voxels, one series, 1 mm apart, named f000.dcm ...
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

// 8 echo times at 24 positions in explicit VR big endian (192 files,
// IM0001.dcm ...: the voxels are decoded by the readers, never read here
// as stored), one Series UID: 8 volumes.
constexpr int kEchoFiles = 8 * 24;
const std::string& examDir() {
  static testutil::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    EXPECT_EQ(size_t(kEchoFiles),
              makeEchoExam(dir.path(), "{\"echoes\":[\"10\",\"20\",\"30\",\"40\",\"50\",\"60\","
                                       "\"70\",\"80\"],\"positions\":24,\"syntax\":\"explicit_be\"}")
                  .size());
  }
  return dir.path();
}

std::string examFileOf(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "/IM%04d.dcm", k + 1);
  return examDir() + name;
}

// Makes the reader children started from now on (the test reader) play the
// fault `how` `times` times on the file at path; undone (and those readers
// ended) when it goes.
class ReaderEnd {
 public:
  ReaderEnd(const std::string& how, int times, const std::string& path)
      : counter_(dir_.file("count")),
        reader_(how + ":" + std::to_string(times) + ":" + counter_ + ":" + path) {}
  // The times the fault fired so far.
  size_t fired() const { return testutil::readFile(counter_).size(); }

 private:
  testutil::TempDir dir_;
  std::string counter_;
  TestReader reader_;
};

// Where a fault fires: during the scan or the loads, on which file.
struct Fault {
  bool onScan = false;
  std::string how, path;
  int times = 0;
};

// The folder scanned and every unit of it loaded by the readers (as they
// are where the program cannot read the voxels itself), the fault (when
// given) playing during the scan or the loads; *output: what the loads
// printed, *fired: the times the fault fired.
std::vector<ImagePtr> scanAndLoad(const std::string& folder, const Fault& fault,
                                  std::string* output, size_t* fired,
                                  std::vector<DicomReason>* unreadable = nullptr) {
  StoredReadsOff byReaders;
  CoutCapture out;
  DicomFolder scan;
  std::unique_ptr<ReaderEnd> end;
  if (fault.times && fault.onScan) end.reset(new ReaderEnd(fault.how, fault.times, fault.path));
  EXPECT_TRUE(scan.scan(folder.c_str(), false)) << scan.error();
  if (unreadable) *unreadable = scan.unreadable();
  if (fault.times && !fault.onScan) end.reset(new ReaderEnd(fault.how, fault.times, fault.path));
  std::vector<ImagePtr> loaded;
  for (size_t k = 0; k < scan.overview().series.size(); ++k) {
    DicomUnitProblem problem;
    bool cancelled = false;
    loaded.emplace_back(scan.loadUnit(k, true, &problem, &cancelled));
  }
  *fired = end ? end->fired() : 0;
  end.reset();
  *output = out.text();
  return loaded;
}

// Every volume of a equals b's.
::testing::AssertionResult sameVolumes(const std::vector<ImagePtr>& a,
                                       const std::vector<ImagePtr>& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << a.size() << " volumes against " << b.size();
  for (size_t k = 0; k < a.size(); ++k) {
    ::testing::AssertionResult same = sameVoxels(a[k].get(), b[k].get());
    if (!same) return same << " (volume " << k << ")";
  }
  return ::testing::AssertionSuccess();
}

// The volumes of an undisturbed run.
const std::vector<ImagePtr>& undisturbed(const std::string& folder, size_t volumes) {
  static std::map<std::string, std::vector<ImagePtr>> runs;
  std::vector<ImagePtr>& run = runs[folder];
  if (run.empty()) {
    std::string output;
    size_t fired = 0;
    run = scanAndLoad(folder, Fault(), &output, &fired);
    EXPECT_EQ(volumes, run.size());
    for (const ImagePtr& v : run) EXPECT_TRUE(v) << output;
  }
  return run;
}

// A reader killed right after it took a request (its worker, or the whole
// reader), at the first, a middle and the last file of the scan and of the
// loads, of the series and of the exam: the volumes are those of an
// undisturbed run. So too for a worker that aborts, one stalled (given up
// after its timeout), one killed half-way through writing its reply, one
// killed right after a request, and one found gone by a hand-over.
TEST(DicomRetry, AReaderLostOnceOnAFileCostsNoSlice) {
  struct Point {
    bool exam;
    bool onScan;
    const char* how;
    int file;
  };
  std::vector<Point> points;
  for (const char* how : {"worker", "reader"})
    for (const bool exam : {false, true})
      for (const bool onScan : {true, false}) {
        const int last = exam ? kEchoFiles - 1 : kFiles - 1;
        for (const int file : {0, last / 2, last}) points.push_back({exam, onScan, how, file});
      }
  // The worker killed once its answer is written whole and before it
  // counts it written or records it finished, or once it recorded it and
  // before it takes the next: no request was lost, and none is charged (a
  // charge of one it did not begin would cost that file a retry it does
  // not need, or garble the stream).
  for (const char* how : {"written", "answered", "between"})
    for (const bool onScan : {true, false})
      for (const int file : {0, kEchoFiles / 2}) points.push_back({true, onScan, how, file});
  const Point more[] = {
      {false, true, "reply", kFiles - 1}, {false, true, "abort", kFiles / 2},
      {false, true, "stall", kFiles - 1}, {false, false, "reply", kFiles / 2},
      {false, false, "abort", 0},         {false, false, "stall", kFiles / 2},
      {true, false, "reply", 100},
      // The worker killed at the first file any reader takes, and a worker
      // found gone when its supervisor hands it requests (file -1): the
      // requests it never took go to a fresh worker at once.
      {true, true, "worker", -1},         {true, false, "worker", -1},
      {true, true, "handover", -1},       {true, false, "handover", -1},
  };
  points.insert(points.end(), std::begin(more), std::end(more));
  for (const Point& p : points) {
    // Only a stalled reader is waited out. Any other loss costs the file it
    // held alone, never the silence of requests behind it: were one left
    // unanswered, no file would finish for the budget and the run would
    // fail.
    const bool stall = std::string(p.how) == "stall";
    setDicomReaderTimeoutMs(stall ? 2000 : 600000);
    setDicomReaderBudgetMs(stall ? 120000 : 60000);
    const std::string folder = p.exam ? examDir() : seriesDir();
    SCOPED_TRACE(std::string(p.exam ? "exam, " : "series, ") + (p.onScan ? "scan, " : "load, ") +
                 p.how + ", file " + std::to_string(p.file));
    const std::vector<ImagePtr>& whole = undisturbed(folder, p.exam ? 8 : 1);
    Fault fault;
    fault.onScan = p.onScan;
    fault.how = p.how;
    fault.path = p.file < 0 ? "*" : p.exam ? examFileOf(p.file) : fileOf(p.file);
    fault.times = 1;
    std::string output;
    size_t fired = 0;
    const size_t losses = dicomReaderLosses();
    const std::vector<ImagePtr> volumes = scanAndLoad(folder, fault, &output, &fired);
    EXPECT_EQ(1u, fired) << "the fault did not fire where it was told to";
    EXPECT_TRUE(sameVolumes(volumes, whole)) << output;
    // The file whose reader was lost on it is charged once; nothing is
    // charged where nothing was lost. (A stall is left out: a loaded
    // machine may stall other files past its short limit.)
    const std::string how = p.how;
    const bool nothingLost = how == "written" || how == "answered" || how == "between" || how == "handover";
    if (!stall) {
      EXPECT_EQ(nothingLost ? 0u : 1u, dicomReaderLosses() - losses);
    }
  }
  setDicomReaderTimeoutMs(30000);
  setDicomReaderBudgetMs(120000);
}

// Readers killed before their greeting, as a kill during their start-up
// does: the first, the second, the third or the fourth started (during the
// exam's scan, which starts one reader per usable processor, at most
// four), or the first four: each is replaced, no request charged, and the
// exam loads as an undisturbed run does. A kill fires only on a start that
// happens: the replacement of a killed reader is the next start, so a case
// fires when its first kill is among the readers the scan starts; a case
// whose first kill lies beyond them on this machine is skipped, never
// counted as a pass.
struct KilledStarts {
  int first, last;
};

class DicomRetryGreeting : public ::testing::TestWithParam<KilledStarts> {};

TEST_P(DicomRetryGreeting, ReadersKilledBeforeTheirGreetingAreStartedAgain) {
  const KilledStarts k = GetParam();
  const size_t started = dicomread::parallelism(kEchoFiles);
  if (size_t(k.first) > started)
    GTEST_SKIP() << "the exam's scan starts " << started << " reader(s) on this machine's "
                 << dicomread::readerCores() << " usable processor(s): start " << k.first
                 << " never happens";
  setDicomReaderTimeoutMs(600000);
  setDicomReaderBudgetMs(60000);
  const std::vector<ImagePtr>& whole = undisturbed(examDir(), 8);
  testutil::TempDir tmp;
  const std::string starts = tmp.file("starts");
  std::vector<ImagePtr> volumes;
  std::string output;
  {
    TestReader dying("nogreeting:" + std::to_string(k.first) + ":" + starts + ":" +
                     std::to_string(k.last));
    size_t fired = 0;
    const size_t losses = dicomReaderLosses();
    volumes = scanAndLoad(examDir(), Fault(), &output, &fired);
    EXPECT_EQ(0u, dicomReaderLosses() - losses) << "a request was charged";
  }
  EXPECT_GT(testutil::readFile(starts).size(), size_t(k.last)) << "too few readers started";
  EXPECT_TRUE(sameVolumes(volumes, whole)) << output;
  setDicomReaderTimeoutMs(30000);
  setDicomReaderBudgetMs(120000);
}

INSTANTIATE_TEST_SUITE_P(KilledStarts, DicomRetryGreeting,
                         ::testing::Values(KilledStarts{1, 1}, KilledStarts{2, 2}, KilledStarts{3, 3},
                                           KilledStarts{4, 4}, KilledStarts{1, 4}),
                         [](const ::testing::TestParamInfo<KilledStarts>& info) {
                           return "Start" + std::to_string(info.param.first) + "To" +
                                  std::to_string(info.param.last);
                         });

// A reader program that never greets is not started again and again: the
// scan stops, the reader named as one that could not be started.
TEST(DicomRetry, AReaderThatNeverGreetsIsNotStartedAgainAndAgain) {
  setDicomReaderTimeoutMs(600000);
  setDicomReaderBudgetMs(60000);
  {
    testutil::TempDir tmp;
    TestReader dying("nogreeting:1:" + tmp.file("starts") + ":1000000");
    DicomFolder scan;
    EXPECT_FALSE(scan.scan(examDir().c_str(), false));
    EXPECT_EQ(dicomreason::kReaderCouldNotStart, scan.reason().code) << scan.error();
  }
  setDicomReaderTimeoutMs(30000);
  setDicomReaderBudgetMs(120000);
}

// A reader that takes a request and never answers it, answering those
// after it: no answer is taken for the file it lost, which its silence
// limit ends (its reader replaced) and which is read again; the volumes are
// those of an undisturbed run.
TEST(DicomRetry, ARequestTakenAndNeverAnsweredIsReadAgain) {
  setDicomReaderTimeoutMs(2000);
  const std::vector<ImagePtr>& whole = undisturbed(seriesDir(), 1);
  for (const bool onScan : {true, false}) {
    SCOPED_TRACE(onScan ? "scan" : "load");
    Fault fault;
    fault.onScan = onScan;
    fault.how = "drop";
    fault.path = fileOf(kFiles / 2);
    fault.times = 1;
    std::string output;
    size_t fired = 0;
    const std::vector<ImagePtr> volumes = scanAndLoad(seriesDir(), fault, &output, &fired);
    EXPECT_EQ(1u, fired);
    EXPECT_TRUE(sameVolumes(volumes, whole)) << output;
  }
  setDicomReaderTimeoutMs(30000);
}

// Readers that each end once they have answered 3 requests, more of them
// waiting (one reader at a time, as for a series of 12 files): what a
// reader answered before it ended is kept, and only what it had not
// answered is sent again, the oldest of it first, so every file is
// answered exactly once, by the scan and by the load, and the series loads
// whole.
TEST(DicomRetry, AReaderThatEndsAfterItsAnswersIsChargedForNoneOfThem) {
  testutil::TempDir series;
  std::string json = "{\"rows\":8,\"cols\":8,\"files\":[";
  for (int k = 0; k < 12; ++k)
    json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string(k) + "]}";
  ASSERT_EQ(12u, makeSeries(series.path(), json + "]}").size());
  const std::vector<ImagePtr>& whole = undisturbed(series.path(), 1);
  testutil::TempDir tmp;
  const std::string answers = tmp.file("answers");
  std::vector<ImagePtr> volumes;
  std::string output;
  {
    TestReader ending("exitafter:3:" + answers);
    size_t fired = 0;
    volumes = scanAndLoad(series.path(), Fault(), &output, &fired);
  }
  EXPECT_TRUE(sameVolumes(volumes, whole)) << output;
  EXPECT_EQ(size_t(2 * 12), testutil::readFile(answers).size());
}

// A file its reader is lost on twice is given up on, named with how the
// reader ended: killed (by the signal), stalled, or ended by the library
// (a damaged file); in a load the load is refused, in a scan the file is
// listed as unreadable. (A scan reads a file whose reader was killed
// before it told the file's series once more, in a run of its own: there
// it is lost after four kills.)
TEST(DicomRetry, AFileLostTwiceIsNamedWithHowItsReaderEnded) {
  struct Case {
    bool onScan;
    const char* how;
    const char* reason;
    int times = 2;
  } cases[] = {
      {false, "worker", "the DICOM reader was ended by signal 9 each time it read it"},
      {false, "reader", "the DICOM reader was ended by signal 9 each time it read it"},
      {false, "reply", "the DICOM reader was ended by signal 9 each time it read it"},
      {false, "stall", "the DICOM reader did not finish it within 2 s, twice"},
      {false, "abort", "the DICOM reader stopped on it (damaged file)"},
      {true, "worker", "the DICOM reader was ended by signal 9 each time it read it", 4},
      {true, "stall", "the DICOM reader did not finish it within 2 s, twice"},
  };
  setDicomReaderTimeoutMs(2000);
  const int file = kFiles / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.onScan ? "scan, " : "load, ") + c.how);
    Fault fault;
    fault.onScan = c.onScan;
    fault.how = c.how;
    fault.path = fileOf(file);
    fault.times = c.times;
    std::string output;
    size_t fired = 0;
    std::vector<DicomReason> unreadable;
    const std::vector<ImagePtr> volumes = scanAndLoad(seriesDir(), fault, &output, &fired, &unreadable);
    EXPECT_EQ(size_t(c.times), fired);
    if (c.onScan) {
      ASSERT_EQ(1u, unreadable.size());
      EXPECT_EQ(fileOf(file), unreadable[0].file);
      EXPECT_EQ(c.reason, dicomReasonEnglish(unreadable[0].code, unreadable[0].args));
    } else {
      ASSERT_EQ(1u, volumes.size());
      EXPECT_FALSE(volumes[0]);
      EXPECT_NE(std::string::npos,
                output.find("Could not read DICOM file [" + fileOf(file) + "]: " + c.reason))
          << output;
    }
  }
  setDicomReaderTimeoutMs(30000);
}

// One reader given scan requests for the series' first five files at
// once, its worker killed on the second at a chosen moment: as it takes
// the request (the death notice names that request), once its answer is
// written whole but before it recorded that, and once it recorded the
// request finished but before it took the next. A notice never names a
// request the worker did not begin: the stream is never garbled, every
// other request is answered once, and the requests behind go to a fresh
// worker.
TEST(DicomRetry, ADeathNoticeNamesOnlyTheRequestItsWorkerBegan) {
  struct Case {
    const char* how;
    std::vector<std::string> notices;
  } cases[] = {
      {"worker", {"1!9"}},
      {"answered", {}},
      {"between", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ReaderEnd end(c.how, 1, fileOf(1));
    dicomread::Child child;
    std::string error;
    ASSERT_TRUE(dicomread::startChild(child, &error)) << error;
    dicomread::ReplyStream stream;
    std::vector<char> batch;
    for (size_t k = 0; k < 5; ++k) {
      dicomread::RequestPlace at;
      at.id = 7000 + k;
      stream.sent(at.id, {k, 0, 0, 0});
      const std::vector<char> r = dicomread::scanRequest(at, fileOf(static_cast<int>(k)), {0x0020000E});
      batch.insert(batch.end(), r.begin(), r.end());
    }
    ASSERT_EQ(ssize_t(batch.size()), ::send(child.toChild, batch.data(), batch.size(), MSG_NOSIGNAL));
    std::vector<std::string> answered, notices;
    const auto report = [&](size_t job, const dicomread::Outcome& o) {
      answered.push_back(std::to_string(job) + (o.ok ? "" : " refused"));
    };
    const auto died = [&](size_t job, int signal, const std::string&) {
      notices.push_back(std::to_string(job) + "!" + std::to_string(signal));
    };
    bool open = true;
    while (open && !stream.empty()) {
      struct pollfd p = {child.fromChild, POLLIN, 0};
      ASSERT_EQ(1, ::poll(&p, 1, 120000)) << "the reader fell silent";
      open = dicomread::drain(child, std::chrono::steady_clock::now());
      ASSERT_TRUE(stream.take(child, report, died)) << "the stream is garbled";
    }
    dicomread::stopChild(child);
    EXPECT_EQ(1u, end.fired());
    EXPECT_EQ(c.notices, notices);
    std::vector<std::string> expected;
    for (const char* job : {"0", "1", "2", "3", "4"})
      if (std::find(c.notices.begin(), c.notices.end(), std::string(job) + "!9") == c.notices.end())
        expected.push_back(job);
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(expected, answered);
  }
}

}  // namespace
