// The program's own way of reading a unit (DicomUnitLoad.h): where the scan
// found every file's voxels stored as a load gives them, they are read from
// the files straight into the volume, with no load request.
//
// It is as safe as the readers' way. Before anything is read, the layout
// the scan reported of each file is checked against what the scan read of
// its header (sizes, the voxels right after the Pixel Data header, a
// declared length that holds them within the file). Each file is read only
// while it is the file the scan read (device, inode, size, modification and
// change time) and holds the Pixel Data header where the scan found it,
// and its voxels are taken only when it is still that file once they are
// read (a writer that changed it meanwhile changed its change time, even
// one that put its modification time back). A file that fails any of these
// sends the unit to the readers. Values above
// Bits Stored are cleaned as a reader's decoding cleans them.
//
// Threads, and who owns what:
// - The load's thread (the window's; StoredRead::read) makes the job
//   (StoredJob: the files, the volume, what each file gave), starts its
//   reading threads, and takes the files in in their order as the threads
//   tell them (job.reads), waiting in steps of about 40 ms and reporting
//   through the watch, so that Cancel and the budget end the load at once.
//   It never calls on a file system. Whatever way the load ends, it stops
//   the job and joins the reading threads.
// - The reading threads (1 to 4 a load, ReadingThreads) each hold the job,
//   and so the volume, by a shared pointer until they end. They take files
//   by job.next and read them into their own slices of the volume, but make
//   no call that may wait: they read only what the file system gives
//   without waiting (RWF_NOWAIT; all of a file in memory, tmpfs), copy and
//   check, and ask the rest of the file's file system's owner, waiting for
//   its answer or for the job's stop, never longer.
// - The owner of each file system (FileSystemOwner, DicomWaiting.h: one
//   long-lived thread per file system, named as listings name it, from the
//   file's path and the mount table) makes every call that may wait: the
//   opening and checks of a file, the reads of voxels its file system does
//   not hold in memory, the last check and the closing. Each call holds the
//   job (and so the volume it may read into) until it is made; a call a
//   stopped load gave up on is skipped, but a file's closing is always
//   made, and a file opened for a stopped load is closed by the owner.
//   A file system that stops answering so holds its owner alone: the load
//   ends by Cancel or the budget, its reading threads are joined, and later
//   loads send that file system's files to the readers (and scans of it
//   wait, with Cancel) while its owner is held in a call given up on.
// - Test hooks are taken once as a load starts (StoredHooks; null for the
//   program's loads) and kept by its job.
//
// Locks: the job's mutex; in DicomWaiting the owners' table, each owner's
// mutex, a listing's answer and the thread count; the tests' hooks. Lock
// order: each is taken with none of the others held, except an owner's
// mutex before the thread count's (the owner counted in and out as it has
// calls). No lock is held across a call on a file system, a wait for an
// answer but the condition wait on its own mutex, or a test latch. The
// job's mutex guards job.reads, each call's answer and the stop (set under
// it, read by the atomic anywhere): a reading thread waits on it for an
// answer or the stop, the owner gives an answer under it only while the
// job is not stopped (else the answer is its own: it closes what it
// opened), so every answer has exactly one taker.
#include "files/dicom/DicomUnitLoad.h"

#include "files/dicom/DicomSeriesScan.h"
#include "files/dicom/DicomTestHooks.h"
#include "files/dicom/DicomWaiting.h"

#include "DicomReaderProtocol.h"
#include "PixelDataHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace dicomread {

namespace {

std::atomic<bool> g_storedReads{true};
std::atomic<size_t> g_storedFiles{0};

// The tests' hooks of a load (DicomTestHooks.h), taken once as the load
// starts and kept by it: the program sets none, so its loads carry a null
// pointer and never look for a hook again.
struct StoredHooks {
  DicomStoredReadLatch open, voxels, close;
  DicomStoredReadHook afterRead;
  DicomStoredLayoutHook layout;
  DicomStoredStopHook stopped;
  size_t readsWithoutWaiting = SIZE_MAX;

  bool any() const {
    return open || voxels || close || afterRead || layout || stopped ||
           readsWithoutWaiting != SIZE_MAX;
  }
};
std::atomic<bool> g_hooksSet{false};  // whether g_hooks is not null
std::mutex g_hooksMutex;
std::shared_ptr<const StoredHooks> g_hooks;  // under g_hooksMutex

// The hooks of a load that starts: null unless a test set one.
std::shared_ptr<const StoredHooks> hooksOfALoad() {
  if (!g_hooksSet.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  return g_hooks;
}

// Sets one hook of the loads that start from now on.
template <typename T>
void setHook(T StoredHooks::*which, T value) {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  auto hooks = std::make_shared<StoredHooks>(g_hooks ? *g_hooks : StoredHooks());
  (*hooks).*which = std::move(value);
  const bool any = hooks->any();
  g_hooks = any ? std::move(hooks) : nullptr;
  g_hooksSet.store(any, std::memory_order_release);
}

// Calls a latch or hook of a load's hooks, if it has it.
template <typename Hook, typename... Args>
void callHook(const StoredHooks* hooks, Hook StoredHooks::*which, Args&&... args) {
  if (hooks && hooks->*which) (hooks->*which)(std::forward<Args>(args)...);
}

// Files read as stored: one reading thread, and a helper from how many
// files on; a large volume (from kBytesForMore on) gets up to
// kReadingThreads, as many as there are processors. Two threads fill a
// volume of a few megabytes about as fast as the library decodes it; a
// large one is filled as fast as memory takes it, which more threads
// reach on some machines.
constexpr size_t kReadingThreads = 4;
constexpr size_t kFilesForAHelper = 4;
constexpr uint64_t kBytesForMore = uint64_t(32) << 20;

// The reading threads for n files of `bytes` voxels in all.
size_t readingThreadsFor(size_t n, uint64_t bytes) {
  if (n < kFilesForAHelper) return 1;
  if (bytes < kBytesForMore) return 2;
  const size_t processors = std::thread::hardware_concurrency();
  return std::max<size_t>(2, std::min(kReadingThreads, processors));
}

// The bytes of the header of a Pixel Data element of a file of this scan:
// tag and length (implicit VR little endian), or tag, VR OW or OB, two
// reserved bytes and length (explicit VR, little or big endian: *bigEndian
// tells which); 0 for another transfer syntax, whose voxels are not read
// here.
size_t pixelHeaderBytes(const ScanRecord& r, bool* bigEndian) {
  *bigEndian = false;
  if (r.elements)
    for (const DicomElementText& e : *r.elements)
      if (e.group == 0x0002 && e.element == 0x0010)
        return dicomstored::pixelDataHeaderBytes(trimmed(e.value), bigEndian);
  return 0;
}

// a * b into *out; false when it does not fit 64 bits.
bool times(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }

// Whether the layout a scan reported of a file holds against what the scan
// read of its header: its columns, rows, frames and bits, the voxels right
// after the Pixel Data header, a declared length (not undefined) that holds
// every frame's voxels, and that length within the file.
bool layoutHolds(const dicomproto::StoredVoxels& v, const FileFacts& header, size_t headerBytes) {
  if (headerBytes == 0 || header.columns < 1 || v.columns != header.columns ||
      v.rows != header.rows || v.frames != header.frames || v.bits != header.bits ||
      v.rows < 1 || v.frames < 1 || v.bits < 8 || v.bits % 8 != 0)
    return false;
  if (v.headerAt > v.size || v.at != v.headerAt + headerBytes) return false;
  uint64_t voxels = 0;
  if (!times(static_cast<uint64_t>(v.columns), static_cast<uint64_t>(v.rows), &voxels) ||
      !times(voxels, static_cast<uint64_t>(v.frames), &voxels) ||
      !times(voxels, static_cast<uint64_t>(v.bits / 8), &voxels))
    return false;
  return v.length != 0xFFFFFFFFu && v.length >= voxels && v.at <= v.size &&
         v.length <= v.size - v.at;
}

// One file to read: where, how the scan found it, its Pixel Data header's
// bytes.
struct StoredFile {
  std::string path;
  dicomproto::StoredVoxels layout;
  size_t headerBytes = 0;
  bool bigEndian = false;
  FileSystemOwner* owner = nullptr;  // of its file system (never destroyed)
};

// Whether the open file is still the one the scan read.
bool sameFile(int fd, const dicomproto::StoredVoxels& v) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_dev) == v.device &&
         static_cast<uint64_t>(st.st_ino) == v.inode &&
         static_cast<uint64_t>(st.st_size) == v.size &&
         static_cast<int64_t>(st.st_mtim.tv_sec) == v.mtimeSeconds &&
         static_cast<int64_t>(st.st_mtim.tv_nsec) == v.mtimeNanoseconds &&
         static_cast<int64_t>(st.st_ctim.tv_sec) == v.ctimeSeconds &&
         static_cast<int64_t>(st.st_ctim.tv_nsec) == v.ctimeNanoseconds;
}

// Fills n bytes at out from fd at offset; false when the file ends first or
// cannot be read.
bool readWhole(int fd, char* out, size_t n, uint64_t offset) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// How a read of rows ended: every row read; stopped where the rest would
// have the file system wait (a read that must not wait); the file ended or
// could not be read.
enum class RowRead { Whole, WouldWait, Failed };

// Reads count rows of rowBytes bytes each from fd at offset on, in order,
// into rows[0] to rows[count-1], from byte *done of them on (*done counts
// the bytes read); a vectored read for up to kRowsPerRead rows at a time.
// noWait: only what the file system gives without waiting (data it holds
// in memory), at most upTo bytes.
RowRead readRows(int fd, char* const* rows, size_t count, size_t rowBytes, uint64_t offset,
                 size_t* done, bool noWait, size_t upTo = SIZE_MAX) {
  constexpr size_t kRowsPerRead = 1024;  // the kernel's limit of places per read
  struct iovec places[kRowsPerRead];
  const size_t all = count * rowBytes;
  const size_t end = noWait ? *done + std::min(upTo, all - *done) : all;
  while (*done < end) {
    const size_t k = *done / rowBytes, within = *done % rowBytes;
    size_t n = 0, bytes = 0;
    for (size_t j = k; j < count && n < kRowsPerRead && *done + bytes < end; ++j, ++n) {
      const size_t skip = j == k ? within : 0;
      places[n].iov_base = rows[j] + skip;
      places[n].iov_len = std::min(rowBytes - skip, end - *done - bytes);
      bytes += places[n].iov_len;
    }
    const ssize_t got = ::preadv2(fd, places, static_cast<int>(n),
                                  static_cast<off_t>(offset + *done), noWait ? RWF_NOWAIT : 0);
    if (got < 0 && errno == EINTR) continue;
    // A file system that cannot read without waiting says so in its own
    // words; the turn's read tells an error or the file's end.
    if (noWait && got <= 0) return RowRead::WouldWait;
    if (got <= 0) return RowRead::Failed;
    *done += static_cast<size_t>(got);
  }
  return *done == all ? RowRead::Whole : RowRead::WouldWait;
}

// Whether the open file lies in memory (tmpfs, ramfs), where reading it
// never waits for a device or a network.
bool inMemory(int fd) {
  struct statfs fs;
  constexpr long kTmpfs = 0x01021994, kRamfs = static_cast<long>(0x858458f6);
  return ::fstatfs(fd, &fs) == 0 && (static_cast<long>(fs.f_type) == kTmpfs ||
                                     static_cast<long>(fs.f_type) == kRamfs);
}

// Whether the file holds the Pixel Data element's header where the scan
// found it: tag (7FE0,0010), VR OW or OB in explicit VR, and the length
// the scan read.
bool pixelHeaderHolds(int fd, const StoredFile& f) {
  unsigned char h[12];
  uint32_t length = 0;
  return readWhole(fd, reinterpret_cast<char*>(h), f.headerBytes, f.layout.headerAt) &&
         dicomstored::pixelDataHeader(h, f.headerBytes, f.bigEndian, &length) &&
         length == f.layout.length;
}

// What the reading threads share with the thread that takes the files in.
// Each reading thread holds it, and so the volume, until it ends, and so
// does every call it asked of an owner until the call is made.
struct StoredJob {
  StoredJob(std::vector<StoredFile> f, std::shared_ptr<Placer> v, Layout l,
            std::shared_ptr<const StoredHooks> h)
      : files(std::move(f)), volume(std::move(v)), layout(l), hooks(std::move(h)),
        reads(files.size()) {}
  struct Read {
    int state = 0;  // 0: not yet, 1: read, 2: not read (the unit goes to the readers)
    double lo = 0, hi = 0;
  };
  const std::vector<StoredFile> files;
  const std::shared_ptr<Placer> volume;
  const Layout layout;
  const std::shared_ptr<const StoredHooks> hooks;  // null but in tests
  std::atomic<size_t> next{0};  // the next file a thread takes
  // Set once (under mutex) as the load ends: the reading threads start no
  // call, stop waiting for the owners' answers, and end; the calls they
  // asked are given up.
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;  // a file read, an answer, the stop
  std::vector<Read> reads;          // under mutex
};

// A reading thread's calls on the owner of a file's file system: each is
// made on the owner's thread while the reading thread waits for its
// answer, or for the job to stop. A call must own what it touches (the job,
// by a shared pointer; values): it may be made after its asker went.
class OwnerCalls {
 public:
  OwnerCalls(std::shared_ptr<StoredJob> job, FileSystemOwner& owner)
      : job_(std::move(job)), owner_(owner) {}

  // Makes call(answer) on the owner and waits for it: true with *out the
  // answer; false once the job stopped first, and the call is then made or
  // not, as the owner finds it (always: made all the same), and leftOver
  // (if any) gets an answer made after the job stopped (to close what it
  // opened).
  template <typename Answer>
  bool ask(std::function<void(Answer&)> call, Answer* out,
           std::function<void(Answer&)> leftOver = nullptr, bool always = false) {
    struct Asked {
      Answer value;
      bool made = false;      // on the owner's thread only
      bool answered = false;  // under the job's mutex
    };
    auto asked = std::make_shared<Asked>();
    auto c = std::make_shared<FileSystemOwner::Call>();
    std::shared_ptr<StoredJob> job = job_;
    c->always = always;
    c->givenUp = [job] { return job->stop.load(); };
    c->work = [asked, call = std::move(call)] {
      call(asked->value);
      asked->made = true;
    };
    c->answered = [job, asked, leftOver = std::move(leftOver)] {
      bool taken = false;
      {
        std::lock_guard<std::mutex> lock(job->mutex);
        taken = asked->made && !job->stop.load();
        asked->answered = taken;
      }
      if (taken)
        job->changed.notify_all();
      else if (asked->made && leftOver)
        leftOver(asked->value);
    };
    if (!owner_.ask(std::move(c))) return false;
    std::unique_lock<std::mutex> lock(job_->mutex);
    job_->changed.wait(lock, [&] { return asked->answered || job_->stop.load(); });
    if (!asked->answered) return false;
    *out = std::move(asked->value);
    return true;
  }

 private:
  std::shared_ptr<StoredJob> job_;
  FileSystemOwner& owner_;
};

// Reads file i of the job into the volume while it is the file the scan
// read, before and after the read; its range in [*lo, *hi]. The file's
// owner opens and checks it, reads what its file system does not give
// without waiting, checks it again and closes it; this thread reads the
// rest.
bool readFile(const std::shared_ptr<StoredJob>& held, size_t i, double* lo, double* hi) {
  StoredJob& job = *held;
  const StoredFile* f = &job.files[i];
  const dicomproto::StoredVoxels& v = f->layout;
  const StoredHooks* hooks = job.hooks.get();
  OwnerCalls calls(held, *f->owner);
  struct Opened {
    int fd = -1;
    bool same = false, memory = false;
  } opened;
  if (!calls.ask<Opened>(
          [f, i, hooks](Opened& o) {
            callHook(hooks, &StoredHooks::open, f->path, i);
            o.fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            o.same = o.fd >= 0 && sameFile(o.fd, f->layout) && pixelHeaderHolds(o.fd, *f);
            o.memory = o.same && inMemory(o.fd);
          },
          &opened,
          [](Opened& o) {
            if (o.fd >= 0) ::close(o.fd);
          }) ||
      opened.fd < 0)
    return false;
  const int fd = opened.fd;
  // Closes the file on the owner, in the order of its calls (after any
  // read of it given up), waiting for it unless the job stopped; false.
  auto closeLeft = [&] {
    struct Closed {
    } closed;
    calls.ask<Closed>(
        [fd, f, i, hooks](Closed&) {
          callHook(hooks, &StoredHooks::close, f->path, i);
          ::close(fd);
        },
        &closed, nullptr, true);
    return false;
  };
  if (!opened.same) return closeLeft();
  // The voxels a file system gives without waiting (those it holds in
  // memory: mostly all of them, a file just scanned) are read here, the
  // reading threads so reading in parallel; the rest by the owner.
  const size_t withoutWaiting = hooks ? hooks->readsWithoutWaiting : SIZE_MAX;
  const bool allHere = opened.memory && withoutWaiting == SIZE_MAX;
  const StoredRows rows = [&](char* const* out, size_t count, size_t rowBytes, uint64_t offset) {
    if (job.stop.load()) return false;
    size_t done = 0;
    RowRead got = RowRead::WouldWait;
    if (withoutWaiting > 0)
      got = readRows(fd, out, count, rowBytes, offset, &done, !allHere, withoutWaiting);
    if (got != RowRead::WouldWait) return got == RowRead::Whole;
    struct Rest {
      RowRead got = RowRead::Failed;
    } rest;
    // The rows' places outlive this call: they lie in the volume, which
    // the call holds with the job.
    std::vector<char*> places(out, out + count);
    return calls.ask<Rest>(
               [fd, f, i, hooks, places = std::move(places), rowBytes, offset, done](Rest& r) {
                 callHook(hooks, &StoredHooks::voxels, f->path, i);
                 size_t from = done;
                 r.got = readRows(fd, places.data(), places.size(), rowBytes, offset, &from,
                                  false);
               },
               &rest) &&
           rest.got == RowRead::Whole;
  };
  const bool read = job.volume->readStored(rows, v.at, static_cast<int>(i), v.frames, job.layout,
                                           v.bits, v.bitsStored, v.isSigned, f->bigEndian, lo, hi);
  if (!read) return closeLeft();
  callHook(hooks, &StoredHooks::afterRead, f->path, i);
  if (job.stop.load()) return closeLeft();
  // Still the file the scan read, then closed: in one call, made even once
  // the job stopped (for the closing).
  struct Checked {
    bool same = false;
  } checked;
  return calls.ask<Checked>(
             [fd, f, i, hooks](Checked& c) {
               c.same = sameFile(fd, f->layout);
               callHook(hooks, &StoredHooks::close, f->path, i);
               ::close(fd);
             },
             &checked, nullptr, true) &&
         checked.same;
}

// Reading thread: takes the next file no thread took and reads it, until
// none is left or the job is stopped.
void readFiles(const std::shared_ptr<StoredJob>& held) {
  StoredJob& job = *held;
  const size_t n = job.files.size();
  while (!job.stop.load()) {
    const size_t i = job.next.fetch_add(1);
    if (i >= n) break;
    double lo = 0, hi = 0;
    const bool read = readFile(held, i, &lo, &hi);
    {
      std::lock_guard<std::mutex> lock(job.mutex);
      job.reads[i].state = read ? 1 : 2;
      job.reads[i].lo = lo;
      job.reads[i].hi = hi;
    }
    job.changed.notify_all();
  }
}

// The reading threads of a job. They never wait for a file system (only
// for its owner's answers, which the stop ends), so they are always
// joined.
class ReadingThreads {
 public:
  ReadingThreads(const std::shared_ptr<StoredJob>& job, size_t count) : job_(job) {
    for (size_t k = 0; k < count; ++k) {
      readingThreadStarts();
      try {
        threads_.emplace_back([held = std::shared_ptr<StoredJob>(job)]() mutable {
          readFiles(held);
          held.reset();  // the volume goes with the last holder of the job
          readingThreadEnds();
        });
      } catch (const std::system_error&) {
        readingThreadEnds();
        break;
      }
    }
  }
  // A load that ends early (Cancel, the budget, an error): the calls asked
  // are given up, and the threads joined.
  ~ReadingThreads() { join(true); }
  ReadingThreads(const ReadingThreads&) = delete;
  ReadingThreads& operator=(const ReadingThreads&) = delete;

  bool started() const { return !threads_.empty(); }

  // Stops the threads (early: before every file was read) and joins them.
  void join(bool early) {
    if (!job_->stop.load()) {
      {
        std::lock_guard<std::mutex> lock(job_->mutex);
        job_->stop.store(true);
      }
      job_->changed.notify_all();
      if (early) callHook(job_->hooks.get(), &StoredHooks::stopped);
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::shared_ptr<StoredJob> job_;
  std::vector<std::thread> threads_;
};

class StoredRead : public FileReading {
 public:
  StoredRead(std::vector<StoredFile> files, std::shared_ptr<const StoredHooks> hooks)
      : files_(std::move(files)), hooks_(std::move(hooks)) {}
  ReadResult read(UnitLoad& load) override;

 private:
  // Waits for file i, reporting i of n; false when the watch ended the load.
  bool await(StoredJob& job, size_t i, WatchedWait& wait, StoredJob::Read* got);
  // File i read into the volume: its facts and range taken in.
  ReadResult take(UnitLoad& load, const StoredJob& job, size_t i, const StoredJob::Read& got);

  std::vector<StoredFile> files_;
  std::shared_ptr<const StoredHooks> hooks_;  // null but in tests
};

// Every file read into the volume planned from the scan, by the reading
// threads, each into its own slices; this thread takes them in in the
// order of their index, as they come (their properties merged meanwhile),
// and tells the progress as the readers' runs tell it: before each file,
// and every 40 ms while it is awaited.
ReadResult StoredRead::read(UnitLoad& load) {
  const size_t n = files_.size();
  std::shared_ptr<Placer> volume = load.plannedVolume(false);
  if (!volume) return ReadResult::Refuted;
  auto job = std::make_shared<StoredJob>(std::move(files_), volume, load.layout(),
                                         std::move(hooks_));
  volume.reset();
  uint64_t bytes = 0;
  for (const StoredFile& f : job->files) bytes += f.layout.length;
  ReadingThreads threads(job, readingThreadsFor(n, bytes));
  if (!threads.started()) return ReadResult::Refuted;
  WatchedWait wait;
  for (size_t i = 0; i < n; ++i) {
    StoredJob::Read got;
    if (!await(*job, i, wait, &got)) return ReadResult::Failed;
    const ReadResult r = got.state == 1 ? take(load, *job, i, got) : ReadResult::Refuted;
    if (r == ReadResult::Refuted) {
      threads.join(true);
      return ReadResult::Refuted;
    }
    if (r != ReadResult::Done) return r;
  }
  threads.join(false);
  return wait.report(n, n) ? ReadResult::Done : ReadResult::Failed;
}

bool StoredRead::await(StoredJob& job, size_t i, WatchedWait& wait, StoredJob::Read* got) {
  for (;;) {
    if (!wait.report(i, job.files.size())) return false;
    std::unique_lock<std::mutex> lock(job.mutex);
    if (job.changed.wait_for(lock, kWaitStep, [&] { return job.reads[i].state != 0; })) {
      *got = job.reads[i];
      return true;
    }
  }
}

ReadResult StoredRead::take(UnitLoad& load, const StoredJob& job, size_t i,
                            const StoredJob::Read& got) {
  const dicomproto::StoredVoxels& v = job.files[i].layout;
  load.useScannedElements(i);
  FileFacts f;
  f.columns = v.columns;
  f.rows = v.rows;
  f.frames = v.frames;
  f.bits = v.bits;
  f.samples = 1;
  f.scalar = v.scalar;
  f.bytes = load.fileBytes(v.frames);
  if (i == 0) {
    const ReadResult r = load.takeFirst(f, [] { return true; });
    if (r != ReadResult::Done) return r;
  }
  if (!load.fitsPlan(i, f)) return ReadResult::Failed;
  load.volume()->widen(got.lo, got.hi);
  g_storedFiles.fetch_add(1, std::memory_order_relaxed);
  return load.fileIn(i) ? ReadResult::Done : ReadResult::Failed;
}

}  // namespace

std::unique_ptr<FileReading> storedReading(const UnitLoad& load) {
  if (!g_storedReads.load() || !load.plannedFromScan()) return nullptr;
  std::shared_ptr<const StoredHooks> hooks = hooksOfALoad();
  const FileFacts& plan = load.plan();
  std::vector<StoredFile> files;
  const std::string mountinfo = mountinfoText();
  std::string folder;               // of the last file
  FileSystemOwner* owner = nullptr;  // of its file system
  for (size_t i = 0; i < load.count(); ++i) {
    const ScanRecord* r = load.record(i);
    if (!r) return nullptr;
    StoredFile f;
    f.path = r->path;
    f.layout = r->stored;
    callHook(hooks.get(), &StoredHooks::layout, f.path, &f.layout);
    f.headerBytes = pixelHeaderBytes(*r, &f.bigEndian);
    const dicomproto::StoredVoxels& v = f.layout;
    // The file's file system, named as a listing names it (asked once for
    // each folder in a row). One whose owner is held in a call that an
    // earlier load or scan gave up on may not answer: its files go to the
    // readers.
    const std::string in = std::filesystem::path(f.path).parent_path().string();
    if (!owner || in != folder) {
      folder = in;
      FileSystemOwner* was = owner;
      owner = &fileSystemOwner(fileSystemTurnOf(mountinfo, f.path));
      if (owner != was && owner->heldInAGivenUpCall()) return nullptr;
    }
    f.owner = owner;
    // Every file as the plan has it (frames aside for first frames), of
    // the first file's pixel type.
    if (v.at == 0 || v.columns != plan.columns || v.rows != plan.rows || v.bits != plan.bits ||
        v.frames < 1 || v.scalar != (files.empty() ? v.scalar : files.front().layout.scalar) ||
        (load.layout() == Layout::Series && v.frames != plan.frames) ||
        !layoutHolds(v, load.header(i), f.headerBytes))
      return nullptr;
    files.push_back(std::move(f));
  }
  return std::unique_ptr<FileReading>(new StoredRead(std::move(files), std::move(hooks)));
}

}  // namespace dicomread

// ------------------------------------------------------------ test hooks

void setDicomStoredReads(bool on) { dicomread::g_storedReads.store(on); }
size_t dicomFilesReadAsStored() { return dicomread::g_storedFiles.load(); }

void setDicomStoredReadLatch(DicomStoredReadLatch latch) {
  dicomread::setHook(&dicomread::StoredHooks::open, std::move(latch));
}

void setDicomStoredVoxelLatch(DicomStoredReadLatch latch) {
  dicomread::setHook(&dicomread::StoredHooks::voxels, std::move(latch));
}

void setDicomStoredReadsWithoutWaiting(size_t upTo) {
  dicomread::setHook(&dicomread::StoredHooks::readsWithoutWaiting, upTo);
}

void setDicomStoredCloseLatch(DicomStoredReadLatch latch) {
  dicomread::setHook(&dicomread::StoredHooks::close, std::move(latch));
}

void setDicomStoredReadHook(DicomStoredReadHook hook) {
  dicomread::setHook(&dicomread::StoredHooks::afterRead, std::move(hook));
}

void setDicomStoredLayoutHook(DicomStoredLayoutHook hook) {
  dicomread::setHook(&dicomread::StoredHooks::layout, std::move(hook));
}

void setDicomStoredStopHook(DicomStoredStopHook hook) {
  dicomread::setHook(&dicomread::StoredHooks::stopped, std::move(hook));
}
