// The volume the reader children fill themselves: a mapping shared with
// them, which they write only where a request's sizes and strides fit it,
// which the image unmaps when it is deleted and which no reader keeps once
// it has answered; and replies whose image size disagrees with the scanned
// header, refused before anything is allocated for them.
#include "files/DicomReader.h"
#include "files/DicomReaderPool.h"

#include "DicomReaderProtocol.h"
#include "DicomReasonCodes.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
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

// The inodes of the shared volumes mapped by process pid ("self" for this
// one): mappings named memfd:tivore-volume. False when its maps cannot be
// read.
bool volumeInodes(const std::string& pid, std::set<unsigned long>* out) {
  std::ifstream maps("/proc/" + pid + "/maps");
  if (!maps) return false;
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("memfd:tivore-volume") == std::string::npos) continue;
    std::istringstream in(line);
    std::string range, perms, offset, device;
    unsigned long inode = 0;
    in >> range >> perms >> offset >> device >> inode;
    out->insert(inode);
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
// workers) that map a shared volume. Other processes are left out: the
// tests run side by side, and another test's program maps volumes of its
// own.
std::vector<std::string> descendantsMappingAVolume() {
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
    std::set<unsigned long> inodes;
    if (up == self && volumeInodes(std::to_string(p.first), &inodes) && !inodes.empty())
      found.push_back(std::to_string(p.first));
  }
  return found;
}

// The inode of the shared volume holding address p in this process; 0 when
// p lies in no such mapping.
unsigned long volumeInodeAt(const void* p) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  while (std::getline(maps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) != 2 || at < lo || at >= hi) continue;
    if (line.find("memfd:tivore-volume") == std::string::npos) return 0;
    std::set<unsigned long> one;
    std::istringstream in(line);
    std::string range, perms, offset, device;
    unsigned long inode = 0;
    in >> range >> perms >> offset >> device >> inode;
    return inode;
  }
  return 0;
}

}  // namespace

// A series decoded by the readers is the image's alone, in this program's
// own memory: no shared volume is mapped, here or in a reader, during or
// after the load. A load refused half-way leaves no mapping behind either.
TEST(DicomSharedVolume, VolumeIsTheImagesAloneOnceLoaded) {
  StoredReadsOff byReaders;
  testutil::TempDir tmp;
  std::vector<PyPixels> py = smallSeries(tmp.path(), 20);
  ASSERT_EQ(20u, py.size());
  std::set<unsigned long> before;
  ASSERT_TRUE(volumeInodes("self", &before));
  {
    CoutCapture out;
    ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
    ASSERT_TRUE(img) << out.text();
    for (int z = 0; z < 20; ++z)
      EXPECT_TRUE(sliceMatches(img.get(), z, 0, py[static_cast<size_t>(19 - z)], 0));
    EXPECT_EQ(0ul, volumeInodeAt(img->getData())) << "the volume is still a shared mapping";
    std::set<unsigned long> during;
    ASSERT_TRUE(volumeInodes("self", &during));
    EXPECT_EQ(before, during) << "the shared volume is still mapped here";
    EXPECT_EQ(std::vector<std::string>(), descendantsMappingAVolume());
  }
  std::set<unsigned long> after;
  ASSERT_TRUE(volumeInodes("self", &after));
  EXPECT_EQ(before, after);

  // The last file differs in size: refused once the others were placed.
  testutil::TempDir mixed;
  std::string json = "{\"bits\":16,\"files\":[";
  for (int f = 0; f < 6; ++f)
    json += std::string(f ? "," : "") + "{\"position\":[0,0," + std::to_string(f) + "]" +
            (f == 5 ? ",\"rows\":5" : "") + "}";
  ASSERT_EQ(6u, makeSeries(mixed.path(), json + "]}").size());
  {
    CoutCapture out;
    ImagePtr img(loadDicomSeries(mixed.path().c_str(), false, 0, true, false));
    EXPECT_FALSE(img);
  }
  after.clear();
  ASSERT_TRUE(volumeInodes("self", &after));
  EXPECT_EQ(before, after) << "a refused load left its volume mapped";
  releaseDicomReaders();
}

// The reader writes into the volume only where the request's sizes are
// the file's, its voxel type has the file's width and every row lies
// within the mapping; otherwise the voxels stay in its own shared memory
// and nothing of the volume is touched.
TEST(DicomSharedVolume, ReaderPlacesOnlyWhatFitsTheMapping) {
  testutil::TempDir tmp;
  std::vector<PyPixels> py = smallSeries(tmp.path(), 1);
  ASSERT_EQ(1u, py.size());
  const PyPixels& file = py[0];
  const int64_t rowBytes = file.cols * 2;
  const uint64_t bytes = static_cast<uint64_t>(rowBytes) * file.rows;
  const size_t size = 4096;
  struct Case {
    const char* label;
    uint64_t at;
    int64_t rowStride;
    uint8_t voxelType;
    int32_t columns;  // expected columns (-1: any)
    bool placed;
  } cases[] = {
      {"mirrored rows within the mapping", uint64_t(1000 + 3 * rowBytes), -rowBytes, dicomproto::kVoxelInt16, 3, true},
      {"rows in file order, at the very end", size - bytes, rowBytes, dicomproto::kVoxelUInt16, 3, true},
      {"the last row past the end", size - bytes + 1, rowBytes, dicomproto::kVoxelInt16, 3, false},
      {"mirrored rows below the start", uint64_t(2 * rowBytes), -rowBytes, dicomproto::kVoxelInt16, 3, false},
      {"a place far beyond the mapping", uint64_t(1) << 40, rowBytes, dicomproto::kVoxelInt16, 3, false},
      {"rows overlapping each other", 0, rowBytes - 2, dicomproto::kVoxelInt16, 3, false},
      {"a voxel type of another width", 0, rowBytes, dicomproto::kVoxelUInt8, 3, false},
      {"columns not given", 0, rowBytes, dicomproto::kVoxelInt16, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int fd = ::memfd_create("tivore-volume-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(size)));
    auto* volume = static_cast<unsigned char*>(
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(volume));
    dicomread::LoadExpectation e;
    e.columns = c.columns;
    e.rows = file.rows;
    e.frames = 1;
    e.bits = 16;
    dicomread::LoadPlacement where;
    where.at = c.at;
    where.rowStride = c.rowStride;
    where.frameStride = 0;
    where.voxelType = c.voxelType;
    bool answered = false, placed = false;
    double lo = 0, hi = 0;
    std::vector<int16_t> unplaced;
    {
      dicomread::ReaderPool pool;
      pool.setVolumeFd(fd);
      ASSERT_TRUE(pool.run(
          1, 1, 1, bytes,
          [&](size_t, uint64_t offset) {
            return dicomread::loadRequest(file.path, e, false, offset, false, &where);
          },
          [&](size_t, const dicomread::Outcome& o) {
            if (o.died) return false;
            dicomproto::Reader r(o.data, o.size);
            if (r.u8() != 1) return false;
            r.text();
            for (int k = 0; k < 5; ++k) r.i32();
            r.text();
            EXPECT_EQ(bytes, r.u64());
            placed = r.u8() != 0;
            if (placed) {
              lo = r.f64();
              hi = r.f64();
            } else if (const char* v = dicomread::sharedView(o.child, o.offset + bytes)) {
              unplaced.resize(bytes / 2);
              std::memcpy(unplaced.data(), v + o.offset, bytes);
            }
            answered = !r.failed();
            return true;
          })) << pool.error();
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(c.placed, placed);
    long long least = file.values[0], greatest = file.values[0];
    for (long long v : file.values) {
      least = std::min(least, v);
      greatest = std::max(greatest, v);
    }
    if (c.placed) {
      // Row y of the file at at + y * rowStride; nothing else written.
      std::vector<unsigned char> expected(size, 0);
      for (int y = 0; y < file.rows; ++y)
        for (int x = 0; x < file.cols; ++x) {
          const int16_t v = static_cast<int16_t>(file.values[static_cast<size_t>(y * file.cols + x)]);
          std::memcpy(&expected[static_cast<size_t>(static_cast<int64_t>(c.at) + y * c.rowStride + 2 * x)], &v, 2);
        }
      EXPECT_EQ(0, std::memcmp(expected.data(), volume, size));
      EXPECT_EQ(static_cast<double>(least), lo);
      EXPECT_EQ(static_cast<double>(greatest), hi);
    } else {
      for (size_t k = 0; k < size; ++k) ASSERT_EQ(0, volume[k]) << "byte " << k << " written";
      ASSERT_EQ(file.values.size(), unplaced.size());
      for (size_t k = 0; k < unplaced.size(); ++k) EXPECT_EQ(file.values[k], unplaced[k]);
    }
    ::munmap(volume, size);
    ::close(fd);
  }
  releaseDicomReaders();
}

namespace {

// A reader program that answers its first request with a load reply made
// here (whatever the request was) and then stays silent.
std::string fakeReader(testutil::TempDir& tmp, const std::string& name, int32_t columns,
                       int32_t rows, int32_t bits) {
  dicomproto::Writer w(dicomproto::kResult);
  w.u8(1);
  w.text(std::string());
  w.i32(columns);
  w.i32(rows);
  w.i32(1);
  w.i32(bits);
  w.i32(1);
  w.text(bits == 8 ? "UINT8" : bits == 32 ? "UINT32" : "UINT16");
  w.u64(static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) * static_cast<uint64_t>(bits / 8));
  w.u8(0);
  w.u32(0);
  const std::vector<char>& frame = w.frame();
  const std::string reply = tmp.file(name + ".bin"), script = tmp.file(name + ".sh");
  EXPECT_TRUE(testutil::writeFile(reply, std::string(frame.data(), frame.size())));
  EXPECT_TRUE(testutil::writeFile(
      script, "#!/bin/sh\ndd bs=4 count=1 of=/dev/null 2>/dev/null\ncat '" + reply +
                  "'\nexec sleep 3600\n"));
  EXPECT_EQ(0, testutil::run("chmod +x '" + script + "'"));
  return script;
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
  testutil::TempDir tmp;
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
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testutil::TempDir folder;
    ASSERT_EQ(size_t(c.files), smallSeries(folder.path(), c.files).size());
    DicomFolder scan;
    ASSERT_TRUE(scan.scan(folder.path().c_str(), false));
    const std::string fake = fakeReader(tmp, "fake" + std::to_string(k++), c.columns, c.rows, c.bits);
    ASSERT_TRUE(resetPeak());
    const long start = peakKb();
    setDicomReaderProgram(fake);
    DicomUnitProblem problem;
    bool cancelled = false;
    std::string text;
    ImagePtr img(loadFirstUnit(scan, &problem, &cancelled, &text));
    setDicomReaderProgram("");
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
  setDicomReaderProgram(fakeReader(tmp, "listed", 40000, 40000, 16));
  ASSERT_TRUE(resetPeak());
  const long start = peakKb();
  ImagePtr img;
  {
    CoutCapture out;
    img.reset(assembleDicomVolume({py[0].path, py[1].path}, 1, 1, DicomAssembly::Series, nullptr));
  }
  setDicomReaderProgram("");
  EXPECT_FALSE(img);
  EXPECT_EQ(dicomreason::kPixelDataNotTaken, lastDicomReason().code);
  EXPECT_LT(peakKb() - start, 64 * 1024);
}
