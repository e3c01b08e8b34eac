// Damaged DICOM files: every prefix (every 97 bytes) of four real files and
// seeded header mutations of MR_small.dcm, each read by loadDicomFile and by
// a scan and series loads of a folder holding it, in processes forked from
// the test, so a crash or a hang fails that case alone; the result must be
// null or a sound volume.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomTestHooks.h"
#include "files/dicom/DicomReaderPool.h"

#include "DicomPreCheck.h"

#include <Common/Image.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "dicom_test_support.h"
#include "testutil.h"

using namespace dicomtest;

namespace {

struct Case {
  std::string label;
  std::string folder;  // holds the case's file alone
  std::string file;
};

// 0 for null, 0 for a volume whose sizes and buffer agree, else 1.
int checkVolume(VARO::Image* img) {
  if (!img) return 0;
  int w = img->getWidth(), h = img->getHeight(), d = img->getDepth(),
      f = img->getNumberOfFrames();
  bool ok = w > 0 && h > 0 && d > 0 && f > 0 && img->getData() != nullptr &&
            img->getElementCount() == size_t(w) * size_t(h) * size_t(d) * size_t(f) &&
            img->getMinValue() <= img->getMaxValue();
  delete img;
  return ok ? 0 : 1;
}

int runCase(const Case& c) {
  int rc = checkVolume(loadDicomFile(c.file.c_str()));
  int n = countDicomSeries(c.folder.c_str(), false);
  if (n < 0 || n > 1) rc |= 2;
  rc |= 4 * checkVolume(loadDicomSeries(c.folder.c_str(), false, 0, false, false));
  rc |= 8 * checkVolume(loadDicomSeriesByImageNumber(c.folder.c_str(), false, 0, true));
  std::cout.flush();
  return rc;
}

// Runs the cases in forked processes, a few processes at a time, each
// taking a run of cases in turn (a reader child's start-up costs far more
// than a case) and reporting each finished case on a pipe. A process that
// crashes or hangs fails the case it was in; the next process goes on after
// it. Every case that crashed, hung or gave an unsound volume is reported.
void runCases(const std::vector<Case>& cases) {
  // A case may hang the DICOM library; any result is accepted, so a short
  // timeout costs nothing but that case's wait.
  setDicomReaderTimeoutMs(1000);
#ifdef TIVORE_TEST_UNDER_TSAN
  // The thread checker cannot follow a fork of a program that has threads
  // into a child that starts threads of its own, so here the cases run in
  // this process, one after another: a crash ends the run, which fails it.
  for (const Case& c : cases) {
    int code = runCase(c);
    EXPECT_EQ(0, code) << c.label << ": unsound result";
  }
  setDicomReaderTimeoutMs(30000);
  return;
#endif
  const size_t parallel = 4, batch = 16;
  const auto limit = std::chrono::seconds(60);
  struct Batch {
    pid_t pid;
    int fd;
    size_t next, end;  // the case it is in, and its end
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Batch> running;
  size_t nextCase = 0, failures = 0;
  auto fail = [&](const std::string& what) {
    ADD_FAILURE() << what;
    ++failures;
  };
  auto start = [&](size_t from, size_t to) {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    std::cout.flush();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 1);
      for (size_t i = from; i < to; ++i) {
        unsigned char code = static_cast<unsigned char>(runCase(cases[i]));
        if (::write(fds[1], &code, 1) != 1) _exit(100);
      }
      _exit(0);
    }
    ::close(fds[1]);
    running.push_back({pid, fds[0], from, to, std::chrono::steady_clock::now()});
  };
  while (nextCase < cases.size() || !running.empty()) {
    while (running.size() < parallel && nextCase < cases.size()) {
      size_t to = std::min(cases.size(), nextCase + batch);
      start(nextCase, to);
      nextCase = to;
    }
    std::vector<struct pollfd> fds;
    for (const Batch& b : running) fds.push_back({b.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);
    for (size_t k = 0; k < running.size();) {
      Batch& b = running[k];
      bool over = false;
      if (fds[k].revents) {
        unsigned char codes[64];
        ssize_t n = ::read(b.fd, codes, sizeof codes);
        for (ssize_t j = 0; j < n; ++j, ++b.next) {
          if (codes[j] != 0)
            fail(cases[b.next].label + ": unsound result (code " + std::to_string(codes[j]) + ")");
          b.since = std::chrono::steady_clock::now();
        }
        over = n <= 0;
      }
      bool hung = !over && std::chrono::steady_clock::now() - b.since > limit;
      if (!over && !hung) {
        ++k;
        continue;
      }
      if (hung) ::kill(b.pid, SIGKILL);
      int status = 0;
      ::waitpid(b.pid, &status, 0);
      ::close(b.fd);
      size_t resume = b.end;
      if (b.next < b.end) {
        if (hung)
          fail(cases[b.next].label + ": no result within 60 s");
        else if (WIFSIGNALED(status))
          fail(cases[b.next].label + ": ended by signal " + std::to_string(WTERMSIG(status)));
        else
          fail(cases[b.next].label + ": ended with code " + std::to_string(WEXITSTATUS(status)));
        resume = b.next + 1;
      }
      size_t end = b.end;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(k));
      if (resume < end) {
        start(resume, end);
        fds.push_back({running.back().fd, 0, 0});
      }
    }
  }
  setDicomReaderTimeoutMs(30000);
  EXPECT_EQ(0u, failures);
}

// Writes bytes as the single file of a new folder below root.
Case makeCase(const testutil::TempDir& root, const std::string& label, const std::string& bytes) {
  static int counter = 0;
  Case c;
  c.label = label;
  c.folder = root.file("case" + std::to_string(counter++));
  EXPECT_EQ(0, testutil::run("mkdir -p '" + c.folder + "'"));
  c.file = c.folder + "/file.dcm";
  EXPECT_TRUE(testutil::writeFile(c.file, bytes));
  return c;
}

// Prefixes of every 97 bytes: lengths first, first + step, ... below the
// file's size (the whole file is read elsewhere).
void prefixCases(const std::string& name, size_t first, size_t step) {
  const std::string bytes = testutil::readFile(realFile(name));
  ASSERT_FALSE(bytes.empty()) << name;
  testutil::TempDir root;
  std::vector<Case> cases;
  for (size_t len = first; len < bytes.size(); len += step)
    cases.push_back(makeCase(root, name + " cut at " + std::to_string(len), bytes.substr(0, len)));
  runCases(cases);
}

TEST(DicomRobustness, PrefixesOfMrSmall) { prefixCases("MR_small.dcm", 0, 97); }
TEST(DicomRobustness, PrefixesOfCtSmallFirstHalf) { prefixCases("CT_small.dcm", 0, 2 * 97); }
TEST(DicomRobustness, PrefixesOfCtSmallSecondHalf) { prefixCases("CT_small.dcm", 97, 2 * 97); }
TEST(DicomRobustness, PrefixesOfRtDoseAndJpeg2000) {
  prefixCases("rtdose.dcm", 0, 97);
  prefixCases("JPEG2000.dcm", 0, 97);
}

// Copies of MR_small.dcm with 1 to 4 bytes of its header (everything before
// the pixel data) changed, from a fixed seed.
void mutationCases(unsigned seed, int count) {
  const std::string bytes = testutil::readFile(realFile("MR_small.dcm"));
  ASSERT_GT(bytes.size(), 8192u);
  const size_t header = bytes.size() - 8192;
  std::mt19937 random(seed);
  testutil::TempDir root;
  std::vector<Case> cases;
  for (int k = 0; k < count; ++k) {
    std::string m = bytes;
    std::ostringstream label;
    label << "MR_small.dcm mutation " << seed << "/" << k << ":";
    int changes = 1 + static_cast<int>(random() % 4);
    for (int j = 0; j < changes; ++j) {
      size_t at = random() % header;
      char value = static_cast<char>(random() & 0xff);
      m[at] = value;
      label << " [" << at << "]=" << (static_cast<int>(value) & 0xff);
    }
    cases.push_back(makeCase(root, label.str(), m));
  }
  runCases(cases);
}

TEST(DicomRobustness, HeaderMutationsOfMrSmallA) { mutationCases(1, 50); }
TEST(DicomRobustness, HeaderMutationsOfMrSmallB) { mutationCases(2, 50); }
TEST(DicomRobustness, HeaderMutationsOfMrSmallC) { mutationCases(3, 50); }
TEST(DicomRobustness, HeaderMutationsOfMrSmallD) { mutationCases(4, 50); }
TEST(DicomRobustness, HeaderMutationsOfMrSmallE) { mutationCases(5, 50); }
TEST(DicomRobustness, HeaderMutationsOfMrSmallF) { mutationCases(6, 50); }

// A folder of all prefixes at once: the scan goes on past every file that
// ends its reader child, and the files that parse form their series.
TEST(DicomRobustness, FolderOfPrefixesIsScannedToTheEnd) {
  const std::string bytes = testutil::readFile(realFile("MR_small.dcm"));
  testutil::TempDir root;
  for (size_t len = 0; len < bytes.size(); len += 97) {
    char name[32];
    std::snprintf(name, sizeof name, "p%05zu.dcm", len);
    ASSERT_TRUE(testutil::writeFile(root.file(name), bytes.substr(0, len)));
  }
  ASSERT_TRUE(testutil::writeFile(root.file("whole.dcm"), bytes));
  const std::vector<std::string> list = listDicomSeries(root.path().c_str(), false);
  ASSERT_EQ(1u, list.size());
  CoutCapture out;
  // Some prefixes parse but hold too little pixel data: the load is refused
  // with a line naming one of them, never a partial volume.
  ImagePtr img(loadDicomSeries(root.path().c_str(), false, 0, false, false));
  EXPECT_FALSE(img);
  EXPECT_NE(std::string::npos, out.text().find("Could not read DICOM file [" + root.path() + "/p"))
      << out.text();
}

}  // namespace

// ------------------------------------------------- hostile lengths and sizes

namespace {

// The files of tests/data/make_hostile_dicom.py, made once per run.
const std::string& hostileDir() {
  static testutil::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    EXPECT_EQ(0, testutil::run("/usr/bin/python3 '" + testutil::dataDir() +
                               "/make_hostile_dicom.py' '" + dir.path() + "' > /dev/null"));
  }
  return dir.path();
}

uint64_t fileBytes(const std::string& path) { return testutil::readFile(path).size(); }

uint64_t folderBytes(const std::string& folder, size_t* files = nullptr) {
  uint64_t sum = 0;
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) {
      sum += e.file_size();
      ++n;
    }
  if (files) *files = n;
  return sum;
}

}  // namespace

// Tiny files that claim gigabytes (a wrapped Pixel Data length, a private
// element of 2 GB, an RLE image of 65535 x 65535, 2^31 frames, sequences
// nested 200 deep) are refused with the reason, having been read once in a
// single read, and the reader child needs no more memory for them than for
// a sound file of 8 KB plus a small multiple of their size.
TEST(DicomRobustness, TinyFilesClaimingHugeLengthsAreRefusedAfterOneReadInLittleMemory) {
  const std::string dir = hostileDir();
  ImagePtr sound;
  const dicomread::ReaderUsage base = measureReaders([&] {
    CoutCapture out;
    sound.reset(loadDicomFile((dir + "/valid.dcm").c_str()));
  });
  ASSERT_TRUE(sound);
  EXPECT_EQ(64, sound->getWidth());
  ASSERT_GT(base.peakKb, 0) << "the reader child's resource usage was not taken";
  EXPECT_EQ(1u, base.readCalls);
  EXPECT_EQ(fileBytes(dir + "/valid.dcm"), base.bytesRead);

  struct Hostile {
    const char* file;
    const char* reason;
  } cases[] = {
      {"wrapped.dcm", "(7FE0,0010) claims 4294967280 bytes where 128 remain"},
      {"private2g.dcm", "(0029,1001) claims 2147483648 bytes"},
      {"rle65535.dcm", "compressed pixel data cannot hold 8589672450 decoded bytes"},
      {"manyframes.dcm", "truncated"},
      {"nested.dcm", "nested more than 64 deep"},
  };
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.file);
    const std::string path = dir + "/" + h.file;
    std::string text;
    ImagePtr img;
    const dicomread::ReaderUsage m = measureReaders([&] {
      CoutCapture out;
      img.reset(loadDicomFile(path.c_str()));
      text = out.text();
    });
    EXPECT_FALSE(img);
    EXPECT_NE(std::string::npos, text.find("Could not read DICOM file [" + path + "]: ")) << text;
    EXPECT_NE(std::string::npos, text.find(h.reason)) << text;
    // Read whole in one call, nothing after: the refusal came from the
    // bytes of the file alone.
    EXPECT_EQ(1u, m.readCalls);
    EXPECT_EQ(fileBytes(path), m.bytesRead);
    EXPECT_LE(m.peakKb, base.peakKb + 8 * static_cast<long>((fileBytes(path) + 1023) / 1024) + 1024)
        << "peak " << m.peakKb << " KiB against " << base.peakKb << " KiB for a sound file";
  }
}

// Three sound files and 24 hostile ones, each of a series of its own: the
// count, the load of the sound series and the refused load of a hostile
// one each read every file at most twice (a scan, then a load), in a few
// reads a file, in little memory.
TEST(DicomRobustness, FolderOfHostileFilesIsCountedAndLoadedInFewReads) {
  const std::string folder = hostileDir() + "/folder";
  const std::string sound = hostileDir() + "/valid.dcm";
  const dicomread::ReaderUsage base = measureReaders([&] {
    CoutCapture out;
    ImagePtr img(loadDicomFile(sound.c_str()));
  });
  size_t files = 0;
  const uint64_t bytes = folderBytes(folder, &files);
  ASSERT_EQ(27u, files);
  int count = -1;
  const dicomread::ReaderUsage counting =
      measureReaders([&] { count = countDicomSeries(folder.c_str(), false); });
  EXPECT_EQ(25, count);
  EXPECT_LE(counting.bytesRead, bytes);
  EXPECT_LE(counting.readCalls, 2 * files);
  EXPECT_LE(counting.peakKb, base.peakKb + 1024);
  ImagePtr img;
  const dicomread::ReaderUsage loading = measureReaders([&] {
    CoutCapture out;
    img.reset(loadDicomSeries(folder.c_str(), false, 0, false, false));
  });
  ASSERT_TRUE(img);
  EXPECT_EQ(3, img->getDepth());
  EXPECT_FLOAT_EQ(2.0f, img->getSpacing(2));
  EXPECT_LE(loading.bytesRead, 2 * bytes);
  EXPECT_LE(loading.readCalls, 4 * files);
  EXPECT_LE(loading.peakKb, base.peakKb + 1024);
  for (unsigned hostile : {1u, 24u}) {
    SCOPED_TRACE(hostile);
    std::string text;
    const dicomread::ReaderUsage refusing = measureReaders([&] {
      CoutCapture out;
      img.reset(loadDicomSeries(folder.c_str(), false, hostile, false, false));
      text = out.text();
    });
    EXPECT_FALSE(img);
    EXPECT_NE(std::string::npos, text.find("Could not read DICOM file [" + folder)) << text;
    EXPECT_LE(refusing.bytesRead, 2 * bytes);
    EXPECT_LE(refusing.readCalls, 4 * files);
    EXPECT_LE(refusing.peakKb, base.peakKb + 1024);
  }
}

// A scan reads each file up to its pixel data, whose length it checks
// without reading them; a load reads every byte of its files once more:
// here, where the scan found the voxels stored as they load (the readers
// read nothing more), else in the readers (the head and then the pixel
// data straight). Files of 256 x 256 voxels: one read of each file's head
// in the scan.
TEST(DicomRobustness, ScanReadsNoPixelDataAndALoadReadsEachFileOnce) {
  testutil::TempDir tmp;
  const std::vector<PyPixels> py = makeSeries(
      tmp.path(), "{\"rows\":256,\"cols\":256,\"files\":[{\"position\":[0,0,0]},"
                  "{\"position\":[0,0,1]},{\"position\":[0,0,2]}]}");
  ASSERT_EQ(3u, py.size());
  size_t files = 0;
  const uint64_t bytes = folderBytes(tmp.path(), &files);
  ASSERT_GT(bytes, 3 * dicomcheck::FileSource::kFirstRead);
  int count = -1;
  const dicomread::ReaderUsage counting =
      measureReaders([&] { count = countDicomSeries(tmp.path().c_str(), false); });
  EXPECT_EQ(1, count);
  EXPECT_EQ(files, counting.readCalls);
  EXPECT_EQ(files * dicomcheck::FileSource::kFirstRead, counting.bytesRead);
  for (const bool byReaders : {false, true}) {
    SCOPED_TRACE(byReaders ? "loaded by the readers" : "read here as stored");
    std::unique_ptr<StoredReadsOff> off(byReaders ? new StoredReadsOff : nullptr);
    const size_t readBefore = dicomFilesReadAsStored();
    ImagePtr img;
    const dicomread::ReaderUsage loading = measureReaders([&] {
      CoutCapture out;
      img.reset(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
    });
    ASSERT_TRUE(img);
    EXPECT_EQ(3, img->getDepth());
    EXPECT_EQ(byReaders ? 0 : files, dicomFilesReadAsStored() - readBefore);
    EXPECT_EQ(counting.bytesRead + (byReaders ? bytes : 0), loading.bytesRead);
    EXPECT_EQ(counting.readCalls + (byReaders ? 2 * files : 0), loading.readCalls);
  }
}

// A series whose middle file is cut short: not loaded with a gap, but
// refused, naming the damaged file; the interactive import sees it too.
TEST(DicomRobustness, SeriesWithADamagedFileIsRefusedWithTheReason) {
  const std::string gap = hostileDir() + "/gap";
  EXPECT_EQ(1, countDicomSeries(gap.c_str(), false));
  for (bool byImageNumber : {false, true}) {
    SCOPED_TRACE(byImageNumber);
    std::string text;
    ImagePtr img;
    const dicomread::ReaderUsage usage = measureReaders([&] {
      CoutCapture out;
      img.reset(byImageNumber ? loadDicomSeriesByImageNumber(gap.c_str(), false, 0, false)
                              : loadDicomSeries(gap.c_str(), false, 0, true, false));
      text = out.text();
    });
    EXPECT_FALSE(img);
    // Refused from the scan: no file is read twice.
    EXPECT_LE(usage.bytesRead, folderBytes(gap));
    EXPECT_NE(std::string::npos,
              text.find("Could not read DICOM file [" + gap + "/slice2.dcm]: "))
        << text;
    EXPECT_NE(std::string::npos, text.find("1 of its 5 files are damaged")) << text;
  }
  const std::vector<DicomScannedSeries> series = scanDicomSeries(gap.c_str(), false, {});
  ASSERT_EQ(1u, series.size());
  EXPECT_EQ(4u, series[0].files.size());
  ASSERT_EQ(1u, series[0].damaged.size());
  EXPECT_EQ(gap + "/slice2.dcm", series[0].damaged[0].file);
  EXPECT_NE(std::string::npos,
            dicomReasonEnglish(series[0].damaged[0].code, series[0].damaged[0].args).find("truncated"));
}

// A folder of files that each stall the reader: the scan ends at its total
// budget, not after the per-file timeout of every file (which is made far
// longer than any run of the suite: the reader is started once, and the scan
// gives up); and the progress handler sees the scan and can cancel it at
// once, without a second reader.
TEST(DicomRobustness, ScanHasATotalBudgetAndCanBeCancelled) {
  testutil::TempDir tmp;
  const std::string starts = tmp.file("starts");
  const std::string silent = tmp.file("silent.sh");
  ASSERT_TRUE(testutil::writeFile(silent, "#!/bin/sh\necho started >> '" + starts + "'\nexec sleep 3600\n"));
  ASSERT_EQ(0, testutil::run("chmod +x '" + silent + "'"));
  const std::string folder = tmp.file("files");
  ASSERT_EQ(0, testutil::run("mkdir '" + folder + "'"));
  for (int k = 0; k < 6; ++k)
    ASSERT_TRUE(testutil::writeFile(folder + "/f" + std::to_string(k) + ".dcm", "x"));
  auto startedReaders = [&] {
    const std::string log = testutil::readFile(starts);
    return std::count(log.begin(), log.end(), '\n');
  };

  releaseDicomReaders();
  setDicomReaderProgram(silent);
  setDicomReaderTimeoutMs(3600 * 1000);
  setDicomReaderBudgetMs(1000);
  {
    CoutCapture out;
    EXPECT_EQ(0, countDicomSeries(folder.c_str(), false));
    EXPECT_NE(std::string::npos, out.text().find("gave up after 1 s")) << out.text();
  }
  EXPECT_EQ(1, startedReaders());
  setDicomReaderBudgetMs(0);  // back to the default

  size_t calls = 0, lastTotal = 0;
  {
    CoutCapture out;
    DicomFolder scan([&](size_t, size_t total) {
      lastTotal = total;
      return ++calls < 5;  // cancel at the fifth call
    });
    EXPECT_FALSE(scan.scan(folder.c_str(), false));
    EXPECT_TRUE(scan.cancelled());
    EXPECT_TRUE(scan.overview().series.empty());
    EXPECT_EQ(dicomreason::kCancelled, scan.reason().code);
  }
  setDicomReaderProgram("");
  setDicomReaderTimeoutMs(30000);
  EXPECT_EQ(5u, calls);
  EXPECT_EQ(6u, lastTotal);
  EXPECT_EQ(2, startedReaders());
}

// A file the DICOM library cannot decode though our own checks pass its
// header, as the last file of a series of 5: PALETTE COLOR without a
// palette and Samples per Pixel 0 end the library's worker, an overlay of
// 65535 x 65535 bits makes it throw. The reader's death notice and its
// refusal name the Series UID its checks read, so the file still counts in
// its series: the series is refused naming it, never loaded as 4 slices.
TEST(DicomRobustness, AFileTheLibraryCannotDecodeKeepsItsSeriesFromLoadingWithoutIt) {
  for (const char* kind : {"palette", "samples0", "overlay"}) {
    SCOPED_TRACE(kind);
    testutil::TempDir tmp;
    std::string last;
    ASSERT_EQ(0, testutil::run("/usr/bin/python3 '" + testutil::dataDir() +
                                   "/make_undecodable_series.py' '" + tmp.path() + "' " + kind,
                               &last));
    last = last.substr(0, last.find('\n'));
    CoutCapture out;
    EXPECT_EQ(1, countDicomSeries(tmp.path().c_str(), false));
    ImagePtr img(loadDicomSeries(tmp.path().c_str(), false, 0, true, false));
    EXPECT_FALSE(img) << "loaded " << img->getDepth() << " slices";
    EXPECT_NE(std::string::npos, out.text().find("Could not read DICOM file [" + last + "]: "))
        << out.text();
    EXPECT_NE(std::string::npos, out.text().find("1 of its 5 files are damaged")) << out.text();
  }
}

// A reader program that cannot start (a missing library makes the loader
// exit 127; a missing program cannot be spawned): one reason, the reader's,
// no file blamed; the scan fails with it rather than finding no series.
TEST(DicomRobustness, AReaderThatCannotStartIsOneReasonAndBlamesNoFile) {
  testutil::TempDir tmp;
  const std::string exits = tmp.file("exits.sh");
  ASSERT_TRUE(testutil::writeFile(exits, "#!/bin/sh\nexit 127\n"));
  ASSERT_EQ(0, testutil::run("chmod +x '" + exits + "'"));
  const std::string folder = tmp.file("series");
  ASSERT_EQ(3u, makeSeries(folder, "{\"files\":[{},{},{}]}").size());
  struct Case {
    std::string program, why;
  } cases[] = {
      {exits, exits + ": exit status 127"},
      {tmp.file("missing"), tmp.file("missing") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    releaseDicomReaders();
    setDicomReaderProgram(c.program);
    CoutCapture out;
    DicomFolder scan;
    EXPECT_FALSE(scan.scan(folder.c_str(), false));
    EXPECT_EQ(dicomreason::kReaderCouldNotStart, scan.reason().code);
    EXPECT_EQ(std::vector<std::string>{c.why}, scan.reason().args);
    EXPECT_TRUE(scan.unreadable().empty());
    EXPECT_TRUE(scan.overview().series.empty());
    EXPECT_EQ(0, countDicomSeries(folder.c_str(), false));
    EXPECT_EQ(dicomreason::kReaderCouldNotStart, lastDicomReason().code);
    EXPECT_EQ("", lastDicomReason().file);
    setDicomReaderProgram("");
    EXPECT_EQ(std::string::npos, out.text().find("damaged")) << out.text();
  }
}

// Files that are no DICOM files, beside a series: a sparse file of 1 GiB of
// zeros is refused from the head the scan reads of it (its zeros are not
// walked), a FIFO is never read (the listing keeps regular files, a reader
// opens a path without waiting and reads only a regular file), and the
// series loads. A file of the series that grew by 1 GiB of zeros after the
// scan loads too, its zeros not read.
TEST(DicomRobustness, FilesThatAreNoDicomCostOnlyTheHeadOfThem) {
  testutil::TempDir tmp;
  const std::string folder = tmp.file("series");
  ASSERT_EQ(3u, makeSeries(folder, "{\"rows\":8,\"cols\":8,\"files\":[{},{},{}]}").size());
  const uint64_t seriesBytes = folderBytes(folder);
  const std::string zeros = folder + "/zeros.dcm", fifo = folder + "/fifo.dcm";
  {
    const int fd = ::open(zeros.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, off_t(1) << 30));
    ::close(fd);
  }
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // Bytes waiting in the FIFO stay there unless something reads it.
  const int fifoFd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifoFd, 0);
  ASSERT_EQ(4, ::write(fifoFd, "DICM", 4));
  auto waiting = [&] {
    int n = -1;
    return ::ioctl(fifoFd, FIONREAD, &n) == 0 ? n : -1;
  };

  StoredReadsOff byReaders;
  DicomFolder scan;
  std::vector<DicomReason> unreadable;
  const dicomread::ReaderUsage scanning = measureReaders([&] {
    ASSERT_TRUE(scan.scan(folder.c_str(), false)) << scan.error();
    unreadable = scan.unreadable();
  });
  ASSERT_EQ(1u, unreadable.size());
  EXPECT_EQ(zeros, unreadable[0].file);
  EXPECT_EQ(dicomreason::kNotDicom, unreadable[0].code);
  EXPECT_EQ(std::vector<std::string>{"(0000,0000)"}, unreadable[0].args);
  EXPECT_EQ(seriesBytes + dicomcheck::FileSource::kFirstRead, scanning.bytesRead);
  EXPECT_EQ(4, waiting());
  ::close(fifoFd);
  // A FIFO nothing writes to, loaded by its path: refused at once (an open
  // that waited for a writer would stall the reader).
  const std::string lone = tmp.file("lone.dcm");
  ASSERT_EQ(0, ::mkfifo(lone.c_str(), 0600));
  setDicomReaderTimeoutMs(2000);
  {
    CoutCapture out;
    ImagePtr img(loadDicomFile(lone.c_str()));
    EXPECT_FALSE(img);
    EXPECT_EQ(dicomreason::kNotRegularFile, lastDicomReason().code) << out.text();
  }
  setDicomReaderTimeoutMs(30000);

  // The last file of the load order grows by 1 GiB of zeros.
  const std::string grown = folder + "/f002.dcm";
  const uint64_t grownBytes = testutil::readFile(grown).size();
  {
    const int fd = ::open(grown.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(grownBytes + (uint64_t(1) << 30))));
    ::close(fd);
  }
  ImagePtr img;
  std::string text;
  const dicomread::ReaderUsage loading = measureReaders([&] {
    DicomUnitProblem problem;
    bool cancelled = false;
    img.reset(loadFirstUnit(scan, &problem, &cancelled, &text));
  });
  ASSERT_TRUE(img) << text;
  EXPECT_EQ(3, img->getDepth());
  EXPECT_LE(loading.bytesRead, seriesBytes + (uint64_t(1) << 20));
}
