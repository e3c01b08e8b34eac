// What the reader children share with the program: their own shared memory
// and nothing else. The volume of a load is the program's own memory, never
// mapped by a reader; and replies whose image size disagrees with the
// scanned header are refused before anything is allocated for them.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomReaderPool.h"

#include "DicomReaderProtocol.h"
#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

// A series of `files` single-frame 16-bit files of 3 columns x 4 rows.
std::vector<PyPixels> smallSeries(const std::string& folder, int files) {
  std::string json = "{\"bits\":16,\"files\":[";
  for (int f = 0; f < files; ++f)
    json += std::string(f ? "," : "") + "{\"position\":[0,0," + std::to_string(f) + "]}";
  return makeSeries(folder, json + "]}");
}

// The shared memory files (memfd) process pid maps, by name, each with the
// inodes mapped under it. False when its maps cannot be read.
bool sharedFiles(const std::string& pid, std::map<std::string, std::set<unsigned long>>* out) {
  std::ifstream maps("/proc/" + pid + "/maps");
  if (!maps) return false;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t at = line.find("/memfd:");
    if (at == std::string::npos) continue;
    std::istringstream in(line);
    std::string range, perms, offset, device;
    unsigned long inode = 0;
    in >> range >> perms >> offset >> device >> inode;
    (*out)[line.substr(at + 1)].insert(inode);
  }
  return true;
}

// The parent of process pid, or -1 when it cannot be read. The command name
// in /proc/pid/stat is in parentheses and may hold anything; the fields
// after the last ')' are the state, then the parent.
long parentOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return -1;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(text.substr(close + 1));
  std::string state;
  long parent = -1;
  in >> state >> parent;
  return in ? parent : -1;
}

// The processes descending from this one (the reader children and their
// workers). Other processes are left out: the tests run side by side.
std::vector<std::string> descendants() {
  std::map<long, long> parents;
  DIR* proc = ::opendir("/proc");
  if (!proc) return {};
  while (struct dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      parents[std::stol(name)] = parentOf(name);
  }
  ::closedir(proc);
  const long self = static_cast<long>(::getpid());
  std::vector<std::string> found;
  for (const auto& p : parents) {
    long up = p.second;
    // A chain of parents ends at 1 or 0, or where one has ended meanwhile.
    for (size_t steps = 0; up > 1 && up != self && steps < parents.size(); ++steps) {
      const auto it = parents.find(up);
      up = it == parents.end() ? -1 : it->second;
    }
    if (up == self) found.push_back(std::to_string(p.first));
  }
  return found;
}

// Whether address p lies in a mapping of a shared memory file here.
bool inSharedFile(const void* p) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  while (std::getline(maps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) != 2 || at < lo || at >= hi) continue;
    return line.find("/memfd:") != std::string::npos;
  }
  return false;
}

}  // namespace

// A series loaded by the reader children: the volume is this program's own
// memory, and the readers, which are kept idle for the next load, map no
// shared memory file but their own.
TEST(DicomSharedVolume, ReadersMapNothingOfTheProgramsAfterALoad) {
  StoredReadsOff byReaders;
  testutil::TempDir tmp;
  std::vector<PyPixels> py = smallSeries(tmp.path(), 20);
  ASSERT_EQ(20u, py.size());
  releaseDicomReaders();
  CoutCapture out;
  ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
  ASSERT_TRUE(img) << out.text();
  for (int z = 0; z < 20; ++z)
    EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(19 - z)], 0));
  EXPECT_FALSE(inSharedFile(img->getData())) << "the volume is a shared mapping";
  const std::vector<std::string> readers = descendants();
  EXPECT_FALSE(readers.empty()) << "no reader child was kept";
  for (const std::string& pid : readers) {
    std::map<std::string, std::set<unsigned long>> files;
    ASSERT_TRUE(sharedFiles(pid, &files));
    for (const auto& f : files)
      EXPECT_EQ(0u, f.first.rfind("memfd:tivore-dicom-reader ", 0))
          << "reader " << pid << " maps " << f.first;
  }
  releaseDicomReaders();
}

// A reader that tries to shrink its shared memory once it wrote a load's
// voxels, as the program is about to read them: the program sealed the memory
// against that, goes on, and the series loads as from a sound reader.
TEST(DicomSharedVolume, AReaderCannotShrinkItsSharedMemoryUnderTheProgram) {
  StoredReadsOff byReaders;
  testutil::TempDir tmp;
  std::vector<PyPixels> py = smallSeries(tmp.path(), 20);
  ASSERT_EQ(20u, py.size());
  ImagePtr img;
  std::string text;
  {
    TestReader shrinking("shrink");
    CoutCapture out;
    img.reset(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
    text = out.text();
  }
  ASSERT_TRUE(img) << text;
  ASSERT_EQ(20, img->getDepth());
  for (int z = 0; z < 20; ++z)
    EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(19 - z)], 0));
}

namespace {

// The fault of a test reader that answers every load with these sizes and
// writes no voxels.
std::string forged(int32_t columns, int32_t rows, int32_t bits) {
  return "forge:" + std::to_string(columns) + "x" + std::to_string(rows) + "x" + std::to_string(bits);
}

// The peak resident size of this process since the last reset (KiB); the
// reset (clear_refs 5) makes the peak the current size.
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace

// A reader's reply claiming another image size than the file's scanned
// header (40,000 x 40,000 for a file of 3 x 4, or another width of voxel)
// is a broken reply: refused, naming both sizes, before a volume is made
// for it (the peak memory of this process barely moves). Listed files
// without a scan: the claimed voxels are not in the reader's memory, which
// is seen before the volume is made.
TEST(DicomSharedVolume, ReplyUnlikeTheHeaderIsRefusedBeforeAllocating) {
  StoredReadsOff byReaders;
  struct Case {
    const char* label;
    int files;
    int32_t columns, rows, bits;
    uint16_t code;
    std::vector<std::string> args;
  } cases[] = {
      {"one file, a huge size", 1, 40000, 40000, 16, dicomreason::kReplyDiffersFromHeader,
       {"40000", "40000", "1", "3", "4", "1"}},
      {"a series, a huge size", 3, 40000, 40000, 16, dicomreason::kReplyDiffersFromHeader,
       {"40000", "40000", "1", "3", "4", "1"}},
      {"a series, another voxel width", 3, 3, 4, 32, dicomreason::kReplyBitsDifferFromHeader,
       {"32", "16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testutil::TempDir folder;
    ASSERT_EQ(size_t(c.files), smallSeries(folder.path(), c.files).size());
    DicomFolder scan;
    ASSERT_TRUE(scan.scan(folder.path().c_str(), false));
    ASSERT_TRUE(resetPeak());
    const long start = peakKb();
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr img;
    {
      TestReader fake(forged(c.columns, c.rows, c.bits));
      img.reset(loadFirstUnit(scan, &problem, &cancelled, &text));
    }
    const long grown = peakKb() - start;
    EXPECT_FALSE(img);
    EXPECT_FALSE(cancelled);
    const DicomReason why = lastDicomReason();
    EXPECT_EQ(c.code, why.code) << text;
    EXPECT_EQ(c.args, why.args);
    EXPECT_NE(std::string::npos, text.find("(broken reply)")) << text;
    EXPECT_LT(grown, 64 * 1024) << "the refused reply made the process grow by " << grown << " KiB";
  }
  // Listed files, no scan: nothing to compare with but what the reader
  // holds.
  testutil::TempDir folder;
  std::vector<PyPixels> py = smallSeries(folder.path(), 2);
  ASSERT_EQ(2u, py.size());
  ASSERT_TRUE(resetPeak());
  const long start = peakKb();
  ImagePtr img;
  {
    TestReader fake(forged(40000, 40000, 16));
    CoutCapture out;
    img.reset(assembleDicomVolume({py[0].path, py[1].path}, 1, 1, DicomAssembly::Series, nullptr));
  }
  EXPECT_FALSE(img);
  EXPECT_EQ(dicomreason::kPixelDataNotTaken, lastDicomReason().code);
  EXPECT_LT(peakKb() - start, 64 * 1024);
}
