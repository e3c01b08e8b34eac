// A file system that stops answering after the scan (a network share) holds
// the thread that reads, never the calling (the window's) thread: a latch of
// the test holds the stored read of one file, or the listing of a folder,
// until the end of each case. Meanwhile the progress handler keeps being
// called, and its Cancel ends the load or scan at once, as the budget does
// with its reason; the thread held is left to end on its own and frees what
// it holds once it is let go.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomTestHooks.h"

#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dicom_test_support.h"
#include "held_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

struct HeldCase {
  const char* label;
  bool cancel;  // else the budget (1 s) ends the work
};
const HeldCase kHeldCases[] = {{"cancelled", true}, {"out of time", false}};

}  // namespace

// The stored read of file 5 of 8 is held: the load returns while it is
// still held, cancelled or refused as given up; a thread stays, owning the
// volume it reads into, and ends once let go. The unit then loads whole.
TEST(DicomHeldReads, AHeldStoredReadEndsWithCancelOrTheBudget) {
  testutil::TempDir dir;
  std::string json = "{\"files\":[";
  for (int k = 0; k < 8; ++k)
    json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string(k) + "]}";
  const std::vector<PyPixels> py = makeSeries(dir.path(), json + "]}");
  ASSERT_EQ(8u, py.size());
  for (const HeldCase& c : kHeldCases) {
    SCOPED_TRACE(c.label);
    auto held = std::make_shared<Held>();
    size_t calls = 0;
    DicomFolder scan(countingWhileHeld(held, c.cancel, &calls));
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    setDicomStoredReadLatch([held](const std::string&, size_t index) {
      if (index == 5) held->hold();
    });
    if (!c.cancel) setDicomReaderBudgetMs(1000);
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    const bool stillHeld = held->isHolding();
    const size_t threads = dicomReadingThreads();
    setDicomReaderBudgetMs(0);  // back to the default
    setDicomStoredReadLatch(nullptr);
    held->release();
    waitForDicomReadingThreads();
    EXPECT_FALSE(img);
    EXPECT_TRUE(stillHeld) << "the load waited for the held read";
    EXPECT_GE(threads, 1u);
    EXPECT_GE(calls, 5u);
    if (c.cancel) {
      EXPECT_TRUE(cancelled);
      EXPECT_EQ(DicomUnitProblem::None, problem.kind);
    } else {
      EXPECT_FALSE(cancelled);
      EXPECT_EQ(DicomUnitProblem::NotLoaded, problem.kind);
      EXPECT_EQ(dicomreason::kGaveUp, problem.code);
      EXPECT_EQ(std::vector<std::string>{"1"}, problem.args);
      EXPECT_NE(std::string::npos, text.find("gave up after 1 s")) << text;
    }
    EXPECT_EQ(0u, dicomReadingThreads());
    ImagePtr whole(loadFirstUnit(scan, &problem, &cancelled, &text));
    ASSERT_TRUE(whole) << text;
    for (int z = 0; z < 8; ++z)
      EXPECT_TRUE(sliceMatches(whole.get(), z, 0, py[static_cast<size_t>(7 - z)], 0));
  }
}

// The listing of the folder is held: the scan fails while it is still
// held, cancelled or given up, finding no series; once let go, the folder
// scans as it is.
TEST(DicomHeldReads, AHeldListingEndsWithCancelOrTheBudget) {
  testutil::TempDir dir;
  ASSERT_EQ(2u, makeSeries(dir.path(), "{\"files\":[{},{}]}").size());
  for (const HeldCase& c : kHeldCases) {
    SCOPED_TRACE(c.label);
    auto held = std::make_shared<Held>();
    size_t calls = 0;
    DicomFolder scan(countingWhileHeld(held, c.cancel, &calls));
    setDicomListingLatch([held](const std::string&) { held->hold(); });
    if (!c.cancel) setDicomReaderBudgetMs(1000);
    bool scanned;
    {
      CoutCapture out;
      scanned = scan.scan(dir.path().c_str(), false);
    }
    const bool stillHeld = held->isHolding();
    setDicomReaderBudgetMs(0);
    setDicomListingLatch(nullptr);
    held->release();
    waitForDicomReadingThreads();
    EXPECT_FALSE(scanned);
    EXPECT_TRUE(stillHeld) << "the scan waited for the held listing";
    EXPECT_GE(calls, 5u);
    EXPECT_TRUE(scan.overview().series.empty());
    EXPECT_EQ(c.cancel, scan.cancelled());
    EXPECT_EQ(c.cancel ? dicomreason::kCancelled : dicomreason::kGaveUp, scan.reason().code);
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    EXPECT_EQ(1u, scan.overview().series.size());
  }
}

namespace {

// Eight files 1 mm apart; pydicom's voxels.
std::vector<PyPixels> eightFiles(const std::string& folder) {
  std::string json = "{\"files\":[";
  for (int k = 0; k < 8; ++k)
    json += std::string(k ? "," : "") + "{\"position\":[0,0," + std::to_string(k) + "]}";
  return makeSeries(folder, json + "]}");
}

}  // namespace

// A file system that stops answering holds one thread of the program, as a
// file is opened or in the middle of the voxels' reads: every call the
// latch sees is held, and the cancelled load leaves the one thread that got
// into the file system, its owner (the reading threads only wait for the
// owner's answers, and are joined).
// Later loads leave that file system's files to the readers and add no
// thread; once the call returns, its files are read here again.
TEST(DicomHeldReads, AFileSystemThatStopsAnsweringHoldsOneThread) {
  testutil::TempDir dir;
  const std::vector<PyPixels> py = eightFiles(dir.path());
  ASSERT_EQ(8u, py.size());
  // A share gives no voxels without waiting: they are all read by the file
  // system's owner.
  struct Stop {
    const char* label;
    void (*setLatch)(DicomStoredReadLatch);
  };
  const Stop stops[] = {{"as a file is opened", setDicomStoredReadLatch},
                        {"in the voxels' reads", setDicomStoredVoxelLatch}};
  StoredReadsWithoutWaiting none(0);
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.label);
    auto held = std::make_shared<Held>();
    size_t calls = 0;
    DicomFolder scan(countingWhileHeld(held, true, &calls));
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    auto latched = std::make_shared<std::atomic<size_t>>(0);
    stop.setLatch([held, latched](const std::string&, size_t) {
      ++*latched;
      held->hold();
    });
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr first(loadFirstUnit(scan, &problem, &cancelled, &text));
    EXPECT_FALSE(first);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(held->isHolding());
    EXPECT_EQ(1u, latched->load());
    EXPECT_EQ(1u, dicomReadingThreads());

    size_t moreCalls = 0;
    scan.setProgressHandler(countingWhileHeld(held, false, &moreCalls));
    for (int again = 0; again < 2; ++again) {
      SCOPED_TRACE(again);
      const size_t before = dicomFilesReadAsStored();
      ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
      ASSERT_TRUE(img) << text;
      EXPECT_TRUE(seriesMatches(img.get(), py));
      EXPECT_EQ(before, dicomFilesReadAsStored());
      EXPECT_TRUE(held->isHolding());
      EXPECT_EQ(1u, latched->load());
      EXPECT_EQ(1u, dicomReadingThreads());
    }

    stop.setLatch(nullptr);
    held->release();
    waitForDicomReadingThreads();
    const size_t before = dicomFilesReadAsStored();
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    ASSERT_TRUE(img) << text;
    EXPECT_TRUE(seriesMatches(img.get(), py));
    EXPECT_EQ(before + 8, dicomFilesReadAsStored());
  }
}

// The program ends while a cancelled read is still held.
TEST(DicomHeldReadsDeathTest, TheProgramEndsWithAHeldReadPending) {
  testutil::TempDir dir;
  ASSERT_EQ(8u, eightFiles(dir.path()).size());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto held = std::make_shared<Held>();
        size_t calls = 0;
        DicomFolder scan(countingWhileHeld(held, true, &calls));
        if (!scan.scan(dir.path().c_str(), false)) std::_Exit(3);
        setDicomStoredReadLatch([held](const std::string&, size_t) { held->hold(); });
        DicomUnitProblem problem;
        bool cancelled = false;
        std::string text;
        ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
        if (img || !cancelled || !held->isHolding()) std::_Exit(4);
        std::error_code ec;  // exit() leaves the folder of this process's run of the test
        std::filesystem::remove_all(dir.path(), ec);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A load is cancelled while a reading thread holds a file it read, still
// open, and the file system stops answering as the file is closed: the
// load returns at once, leaving the file system's owner held in the
// closing, and the file system is avoided until the closing returns.
TEST(DicomHeldReads, AThreadCancelledBetweenCallsIsLeftInTheClosingItStartsThen) {
  testutil::TempDir dir;
  // Three files: one reading thread reads them.
  const std::vector<PyPixels> py = makeSeries(
      dir.path(), "{\"files\":[{\"position\":[0,0,0]},{\"position\":[0,0,1]},{\"position\":[0,0,2]}]}");
  ASSERT_EQ(3u, py.size());
  auto closing = std::make_shared<Held>();
  auto cancelNow = std::make_shared<std::atomic<bool>>(false);
  DicomFolder scan([cancelNow](size_t, size_t) { return !cancelNow->load(); });
  ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
  // File 1 is read; its thread, out of any call, has the load cancelled and
  // waits until the window's thread, ending the load, stopped it.
  auto stopped = std::make_shared<Moment>();
  auto sawStop = std::make_shared<std::atomic<bool>>(false);
  setDicomStoredStopHook([stopped] { stopped->tell(); });
  setDicomStoredReadHook([cancelNow, stopped, sawStop](const std::string&, size_t index) {
    if (index != 1) return;
    cancelNow->store(true);
    sawStop->store(stopped->waitFor(std::chrono::seconds(10)));
  });
  // Its closing is then held, for 10 s at most (so that a load that waits
  // for it fails rather than hangs).
  auto reached = std::make_shared<Moment>();
  auto returned = std::make_shared<std::atomic<bool>>(false);
  setDicomStoredCloseLatch([closing, reached, returned](const std::string&, size_t index) {
    if (index != 1) return;
    reached->tell();
    closing->holdFor(std::chrono::seconds(10));
    returned->store(true);
  });
  DicomUnitProblem problem;
  bool cancelled = false;
  std::string text;
  ImagePtr none(loadFirstUnit(scan, &problem, &cancelled, &text));
  // The load may return as the thread starts its closing, before the latch.
  const bool stillHeld = reached->waitFor(std::chrono::seconds(10)) && !returned->load();
  setDicomStoredStopHook(nullptr);
  setDicomStoredReadHook(nullptr);
  setDicomStoredCloseLatch(nullptr);
  EXPECT_FALSE(none);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(sawStop->load()) << "the thread went on before the load was stopped";
  EXPECT_TRUE(stillHeld) << "the load waited for the closing";

  scan.setProgressHandler([](size_t, size_t) { return true; });
  if (stillHeld) {
    const size_t before = dicomFilesReadAsStored();
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    ASSERT_TRUE(img) << text;
    EXPECT_TRUE(seriesMatches(img.get(), py));
    EXPECT_EQ(before, dicomFilesReadAsStored());
  }
  closing->release();
  waitForDicomReadingThreads();
  const size_t before = dicomFilesReadAsStored();
  ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
  ASSERT_TRUE(img) << text;
  EXPECT_TRUE(seriesMatches(img.get(), py));
  EXPECT_EQ(before + 3, dicomFilesReadAsStored());
}

// A file system with a thread held in one call holds no other: a scan of
// a folder on it waits (until Cancel) for the held stored read instead of
// listing, and a load of a folder on it, while a listing held there is
// still running, leaves its files to the readers.
TEST(DicomHeldReads, AHeldReadAndAHeldListingHoldOneThreadOfTheirFileSystem) {
  testutil::TempDir dir;
  const std::vector<PyPixels> py = eightFiles(dir.path());
  ASSERT_EQ(8u, py.size());
  auto listings = std::make_shared<std::atomic<size_t>>(0);
  auto countListings = [listings](const std::string&) { ++*listings; };
  DicomUnitProblem problem;
  bool cancelled = false;
  std::string text;
  {
    SCOPED_TRACE("a held read");
    auto held = std::make_shared<Held>();
    size_t calls = 0;
    DicomFolder scan(countingWhileHeld(held, true, &calls));
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    setDicomStoredReadLatch([held](const std::string&, size_t) { held->hold(); });
    ImagePtr none(loadFirstUnit(scan, &problem, &cancelled, &text));
    EXPECT_FALSE(none);
    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(held->isHolding());
    setDicomListingLatch(countListings);
    size_t moreCalls = 0;
    DicomFolder again(countingWhileHeld(held, true, &moreCalls));
    EXPECT_FALSE(again.scan(dir.path().c_str(), false));
    EXPECT_TRUE(again.cancelled());
    EXPECT_EQ(0u, listings->load());
    EXPECT_EQ(1u, dicomReadingThreads());
    setDicomStoredReadLatch(nullptr);
    held->release();
    waitForDicomReadingThreads();
    EXPECT_TRUE(again.scan(dir.path().c_str(), false));
    EXPECT_EQ(1u, listings->load());
    setDicomListingLatch(nullptr);
  }
  {
    SCOPED_TRACE("a held listing");
    DicomFolder scan([](size_t, size_t) { return true; });
    ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
    testutil::TempDir other;  // on the same file system
    auto held = std::make_shared<Held>();
    setDicomListingLatch([held](const std::string&) { held->hold(); });
    size_t calls = 0;
    DicomFolder stuck(countingWhileHeld(held, true, &calls));
    EXPECT_FALSE(stuck.scan(other.path().c_str(), false));
    ASSERT_TRUE(held->isHolding());
    const size_t before = dicomFilesReadAsStored();
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    ASSERT_TRUE(img) << text;
    EXPECT_TRUE(seriesMatches(img.get(), py));
    EXPECT_EQ(before, dicomFilesReadAsStored());
    EXPECT_EQ(1u, dicomReadingThreads());
    setDicomListingLatch(nullptr);
    held->release();
    waitForDicomReadingThreads();
  }
}
