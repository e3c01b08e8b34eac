// A file system that stops answering (a network share) holds the thread
// that lists a folder of it, its owner; a scan that is cancelled or gives
// up leaves the owner to end the listing on its own. Each file system has
// one owner, so scanning such a folder again and again, or other folders
// of its file system, adds no thread: each later scan waits for the owner
// (and ends by Cancel or the budget), while folders of other file systems
// are listed at once. A latch of the test holds a listing as such a share
// would.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomTestHooks.h"
#include "files/dicom/DicomWaiting.h"

#include "DicomReasonCodes.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dicom_test_support.h"
#include "held_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

// The folders the listing latch was called with, on the listing threads.
struct Listed {
  std::mutex mutex;
  std::vector<std::string> folders;

  void add(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex);
    folders.push_back(folder);
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return folders;
  }
};

// Scans folder, keeping the scan's console lines off the test's output.
bool scanQuietly(DicomFolder* scan, const std::string& folder) {
  testutil::CoutCapture out;
  return scan->scan(folder.c_str(), false);
}

std::string mountinfoText() {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A temporary folder under base; path() is empty where base takes none.
class FolderUnder {
 public:
  explicit FolderUnder(const std::string& base) {
    std::string name = base + "/tivore-test-XXXXXX";
    if (mkdtemp(&name[0])) path_ = name;
  }
  ~FolderUnder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  FolderUnder(const FolderUnder&) = delete;
  FolderUnder& operator=(const FolderUnder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// The listing of a folder is held. Scanning it again, each scan cancelled
// or given up, leaves the one thread that got into the file system: the
// later scans wait for its turn, list nothing and end with the same
// reasons. Once it returns, the folder scans as it is.
TEST(DicomHeldListings, ScansOfAFolderWhoseListingIsHeldLeaveOneThread) {
  testutil::TempDir dir;
  ASSERT_EQ(2u, makeSeries(dir.path(), "{\"files\":[{},{}]}").size());
  auto held = std::make_shared<Held>();
  auto listed = std::make_shared<Listed>();
  setDicomListingLatch([held, listed](const std::string& folder) {
    listed->add(folder);
    held->hold();
  });
  struct Attempt {
    const char* label;
    bool cancel;  // else the budget (1 s) ends the scan
  };
  const Attempt attempts[] = {
      {"first, cancelled", true}, {"again, cancelled", true}, {"again, out of time", false}};
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.label);
    size_t calls = 0;
    DicomFolder scan(countingWhileHeld(held, a.cancel, &calls));
    if (!a.cancel) setDicomReaderBudgetMs(1000);
    const bool scanned = scanQuietly(&scan, dir.path());
    setDicomReaderBudgetMs(0);  // back to the default
    EXPECT_FALSE(scanned);
    EXPECT_TRUE(held->isHolding());
    EXPECT_GE(calls, 5u);
    EXPECT_TRUE(scan.overview().series.empty());
    EXPECT_EQ(a.cancel, scan.cancelled());
    if (a.cancel) {
      EXPECT_EQ(dicomreason::kCancelled, scan.reason().code);
    } else {
      EXPECT_EQ(dicomreason::kGaveUp, scan.reason().code);
      EXPECT_EQ(std::vector<std::string>{"1"}, scan.reason().args);
    }
    EXPECT_EQ(1u, dicomReadingThreads());
    EXPECT_EQ(std::vector<std::string>{dir.path()}, listed->all());
  }

  held->release();
  waitForDicomReadingThreads();
  DicomFolder scan;
  EXPECT_TRUE(scanQuietly(&scan, dir.path())) << scan.error();
  EXPECT_EQ(1u, scan.overview().series.size());
  EXPECT_EQ(2u, listed->all().size());
  setDicomListingLatch(nullptr);
}

// While the listing of a folder is held, a folder of another file system
// is listed at once, and another folder of the held one's file system waits
// for its turn, without a thread of its own, until it is cancelled.
TEST(DicomHeldListings, AHeldListingHoldsUpItsFileSystemAlone) {
  const std::string mountinfo = mountinfoText();
  if (mountinfo.empty()) GTEST_SKIP() << "/proc/self/mountinfo cannot be read here";
  testutil::TempDir held1, held2;  // two folders of one file system
  const dicomread::MountedFileSystem heldOn = dicomread::mountHolding(mountinfo, held1.path());
  ASSERT_FALSE(heldOn.device.empty()) << held1.path();
  ASSERT_EQ(heldOn.device, dicomread::mountHolding(mountinfo, held2.path()).device);
  std::unique_ptr<FolderUnder> other;
  for (const char* base : {"/dev/shm", "/run/shm", "/tmp", "/var/tmp", "/run"}) {
    const dicomread::MountedFileSystem on = dicomread::mountHolding(mountinfo, base);
    if (on.device.empty() || on.device == heldOn.device) continue;
    other.reset(new FolderUnder(base));
    if (!other->path().empty()) break;
    other.reset();
  }
  if (!other)
    GTEST_SKIP() << "no folder can be made on another file system than " << heldOn.mountPoint
                 << " (" << heldOn.device << ")";
  for (const std::string& folder : {held1.path(), held2.path(), other->path()})
    ASSERT_EQ(2u, makeSeries(folder, "{\"files\":[{},{}]}").size()) << folder;

  auto held = std::make_shared<Held>();
  auto listed = std::make_shared<Listed>();
  const std::string holdsOn = held1.path();
  setDicomListingLatch([held, listed, holdsOn](const std::string& folder) {
    listed->add(folder);
    if (folder == holdsOn) held->hold();
  });
  size_t calls = 0;
  DicomFolder first(countingWhileHeld(held, true, &calls));
  EXPECT_FALSE(scanQuietly(&first, held1.path()));
  EXPECT_TRUE(first.cancelled());
  ASSERT_TRUE(held->isHolding());
  EXPECT_EQ(1u, dicomReadingThreads());

  size_t otherCalls = 0;  // never cancels; lets the hold go at the 500th
  DicomFolder elsewhere(countingWhileHeld(held, false, &otherCalls));
  EXPECT_TRUE(scanQuietly(&elsewhere, other->path())) << elsewhere.error();
  EXPECT_TRUE(held->isHolding()) << "the folder on " << other->path()
                                 << " waited for the held listing";
  EXPECT_EQ(1u, elsewhere.overview().series.size());
  EXPECT_EQ(1u, dicomReadingThreads());

  size_t sameCalls = 0;
  DicomFolder beside(countingWhileHeld(held, true, &sameCalls));
  EXPECT_FALSE(scanQuietly(&beside, held2.path()));
  EXPECT_TRUE(beside.cancelled());
  EXPECT_EQ(dicomreason::kCancelled, beside.reason().code);
  EXPECT_TRUE(held->isHolding());
  EXPECT_EQ(1u, dicomReadingThreads());
  EXPECT_EQ((std::vector<std::string>{held1.path(), other->path()}), listed->all());

  held->release();
  waitForDicomReadingThreads();
  EXPECT_TRUE(scanQuietly(&beside, held2.path())) << beside.error();
  EXPECT_EQ(1u, beside.overview().series.size());
  setDicomListingLatch(nullptr);
}

// The program ends while a cancelled listing is held and a later scan of
// its file system was cancelled waiting for the turn.
TEST(DicomHeldListingsDeathTest, TheProgramEndsWithAHeldListingPending) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto held = std::make_shared<Held>();
        setDicomListingLatch([held](const std::string&) { held->hold(); });
        const std::string folder = std::filesystem::temp_directory_path().string();
        for (int k = 0; k < 2; ++k) {
          size_t calls = 0;
          DicomFolder scan(countingWhileHeld(held, true, &calls));
          if (scanQuietly(&scan, folder) || !scan.cancelled()) std::_Exit(3);
        }
        if (!held->isHolding() || dicomReadingThreads() != 1) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The file system of a path is the mount whose mount point is the longest
// one above it, name by name, in the path taken lexically; mount points
// are read unescaped, and a later mount at the same point hides the earlier.
TEST(DicomHeldListings, TheFileSystemOfAPathIsItsLongestMountPointAboveIt) {
  const std::string mountinfo =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "40 28 0:40 / /mnt/a rw,relatime shared:7 - nfs4 server:/a rw\n"
      "41 28 0:41 / /mnt/ab rw,relatime - nfs4 server:/ab rw\n"
      "42 40 0:42 / /mnt/a/inner rw,relatime - tmpfs tmpfs rw\n"
      "43 28 8:17 / /media/My\\040Disk rw,relatime - vfat /dev/sdb1 rw\n"
      "44 28 0:44 /exports /srv/tab\\011and\\134slash rw - ext4 /dev/vdb rw\n"
      "45 24 0:45 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
      "46 24 0:46 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
      "broken line\n";
  struct Case {
    const char* path;
    const char* mountPoint;
    const char* device;
  };
  const Case cases[] = {
      {"/", "/", "254:0"},
      {"/home/user/scans", "/", "254:0"},
      {"/mnt/a", "/mnt/a", "0:40"},
      {"/mnt/a/study/", "/mnt/a", "0:40"},
      {"/mnt/ab/study", "/mnt/ab", "0:41"},  // /mnt/a is no folder above it
      {"/mnt/abc", "/", "254:0"},
      {"/mnt", "/", "254:0"},
      {"/mnt/a/inner/x", "/mnt/a/inner", "0:42"},
      {"/mnt/a/innerx", "/mnt/a", "0:40"},
      {"/mnt/a/inner/../../ab/x", "/mnt/ab", "0:41"},  // lexically, no link followed
      {"/mnt/./a//inner", "/mnt/a/inner", "0:42"},
      {"/media/My Disk/series", "/media/My Disk", "8:17"},
      {"/media/My\\040Disk", "/", "254:0"},
      {"/srv/tab\tand\\slash/x", "/srv/tab\tand\\slash", "0:44"},
      {"/dev/shm/x", "/dev/shm", "0:46"},
      {"/procfs", "/", "254:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const dicomread::MountedFileSystem fs = dicomread::mountHolding(mountinfo, c.path);
    EXPECT_EQ(c.mountPoint, fs.mountPoint);
    EXPECT_EQ(c.device, fs.device);
  }
  // No mount above the path (a root that is not itself mounted, or no
  // text): none.
  const dicomread::MountedFileSystem none =
      dicomread::mountHolding("40 28 0:40 / /mnt/a rw - nfs4 server:/a rw\n", "/home/x");
  EXPECT_EQ("", none.mountPoint);
  EXPECT_EQ("", none.device);
  EXPECT_EQ("", dicomread::mountHolding("", "/").device);
}
