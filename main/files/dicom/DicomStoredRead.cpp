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
// The files are read on threads of their own, never on the calling (the
// window's) thread, which waits in steps of about 40 ms reporting through
// the watch: a file system that stops answering holds a reading thread,
// while Cancel and the budget end the load at once. A thread held in a
// call is then left to end on its own, owning the volume it reads into (the
// load's reference to it is dropped); the others are joined; later loads
// leave that file system's files to the readers until the call returns
// (FileSystemTurns, which lets one thread at a time make a call that may
// wait for a file system, so that one that stops answering holds one
// thread; what a file system gives without waiting is read beside it).
//
// Threads, and who owns what:
// - The load's thread (the window's; StoredRead::read) makes the job
//   (StoredJob: the files, the volume, what each file gave) and its reading
//   threads, takes the files in in their order as the threads tell them
//   (job.reads), and ends the threads: joins those past their last call,
//   leaves (detaches) those in a call. It never calls on a file system.
// - The reading threads (1 to 4 a load, ReadingThreads) each hold the job,
//   and so the volume, by a shared pointer until they end; they take files
//   by job.next, read them into their own slices of the volume, and tell
//   each file's end in job.reads. Every call that may wait (open, status,
//   header check, a read the file system does not hold in memory, close)
//   is made holding its file system's turn; the reads RWF_NOWAIT gives are
//   made beside it. Each thread publishes where it stands in
//   job.callState[k] (Idle, InCall, Left, Done) and on which turn.
// - A listing's thread (DicomWaiting: runWatchedInTurn) holds the listing
//   turn of its file system, named by the mount table, while it lists.
// - The turns (FileSystemTurns::Turn, one for each device a stored read
//   used, kept for the program's life): `held` is owned by the thread in a
//   call; `toClose` are files a stopped thread left to be closed by the
//   turn's holder; `leftThreads` counts the left threads in a call there,
//   which later loads and listings of that file system look at.
// - Test hooks are taken once as a load starts (StoredHooks; null for the
//   program's loads) and kept by its job.
//
// Lock order (a lock is only taken with those before it held, never the
// reverse): the listing turns' mutex (DicomWaiting) before
// FileSystemTurns::mutex_ (storedReadHeldOn, asked as a listing waits for
// its turn); a Turn's `held` before that Turn's `closing` (give,
// closeInTurn). job.mutex, the thread count's mutex and the tests' hooks'
// mutexes are taken with no other lock of these held, and no lock is held
// while waiting for another thread but a Turn's `held` across its call (a
// test latch may so hold it) and a mutex in its own condition wait
// (job.mutex, the listing turns' mutex). The atomics (job.stop, callState,
// leftThreads) are ordered as Calls::enter and ReadingThreads::leave say:
// a thread sets InCall before it looks at job.stop, the load's thread sets
// job.stop before it looks at callState, so either the thread finds the job
// stopped or the load finds it in the call and leaves it counted.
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
#include <map>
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

// The file systems this program's own reads call on, by device. One
// thread at a time makes a call that may wait for a file system: it opens a
// file, checks its status or header, reads voxels the file system does not
// hold in memory, or closes it; the others wait for their turn outside any
// call, read the voxels it gives without waiting (RWF_NOWAIT; a network
// share gives none), or take in what they read (the voxels' range: see
// Placer::readStored). A file system that stops answering so holds one
// thread of the program, wherever it stops. A load
// that ends without a thread in a call (Cancel, the budget) leaves it there
// and marks its file system: later loads leave that file system's files to
// the readers until the call returns, so no thread is added.
class FileSystemTurns {
 public:
  // The turn of one file system: held by the thread in a call on it.
  struct Turn {
    std::timed_mutex held;
    // Threads in a call on the file system that their load left (see
    // ReadingThreads::leave); for a moment below 0 when such a call returns
    // before its thread is counted.
    std::atomic<int> leftThreads{0};
    std::mutex closing;
    std::vector<int> toClose;  // under closing: files to close in the turn
  };
  // Device's turn (made once; kept for the program's life, one for each
  // file system it read from).
  Turn& of(uint64_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<Turn>& t = turns_[device];
    if (!t) t.reset(new Turn);
    return *t;
  }
  // Takes the turn, waiting in steps of kWaitStep; false, not taken, once
  // stop is set while it waits.
  static bool take(Turn& t, const std::atomic<bool>& stop) {
    while (!t.held.try_lock_for(kWaitStep))
      if (stop.load()) return false;
    return true;
  }
  // Gives the turn back, closing first the files left to it.
  static void give(Turn& t) {
    for (;;) {
      std::vector<int> fds;
      {
        std::lock_guard<std::mutex> lock(t.closing);
        fds.swap(t.toClose);
      }
      for (int fd : fds) ::close(fd);
      t.held.unlock();
      bool more = false;
      {
        std::lock_guard<std::mutex> lock(t.closing);
        more = !t.toClose.empty();
      }
      if (!more || !t.held.try_lock()) return;
    }
  }
  // Closes fd, a file on t's file system, in its turn: at once when the
  // turn is free, else when the thread that has it gives it back (a
  // stopped load's thread never waits for a turn).
  template <typename Latch>
  static void closeInTurn(Turn& t, int fd, Latch latch) {
    if (t.held.try_lock()) {
      latch();
      ::close(fd);
      give(t);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(t.closing);
      t.toClose.push_back(fd);
    }
    // The thread that had the turn may have found nothing to close and
    // given it back meanwhile.
    if (t.held.try_lock()) give(t);
  }
  // Whether a thread left by its load is in a call on device.
  bool holdsALeftThread(uint64_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = turns_.find(device);
    return it != turns_.end() && it->second->leftThreads.load() > 0;
  }
  // The same for the file system of a listing's turn (fileSystemTurnOf):
  // any for the empty one, the turn of file systems not known.
  bool holdsALeftThread(const std::string& turn) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : turns_)
      if (t.second->leftThreads.load() > 0 &&
          (turn.empty() || fileSystemTurnOfDevice(t.first) == turn))
        return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::map<uint64_t, std::unique_ptr<Turn>> turns_;  // under mutex_
};
// Never destroyed: a thread left in a call may return after the program's
// static objects are gone.
FileSystemTurns& turns() {
  static FileSystemTurns* const t = new FileSystemTurns;
  return *t;
}

// What the reading threads share with the thread that takes the files in.
// Each reading thread holds it, and so the volume, until it ends.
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
  std::atomic<bool> stop{false};
  // Whether reading thread k is between calls on a file system, in a call
  // (or about to start one, or held by a test latch), in one its load left,
  // or past its last call; and on which device: see ReadingThreads::leave.
  // A thread is joined only once it is past its last call: one between two
  // calls may still start a call that never returns (a file's closing).
  enum CallState : int { Idle, InCall, Left, Done };
  std::atomic<int> callState[kReadingThreads] = {};
  std::atomic<FileSystemTurns::Turn*> turn[kReadingThreads] = {};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Read> reads;  // under mutex
};

// The calls of reading thread `self` on the file system of a file, each in
// its file system's turn.
class Calls {
 public:
  Calls(StoredJob& job, size_t self, uint64_t device)
      : job_(job), self_(self), turn_(turns().of(device)) {
    job_.turn[self_].store(&turn_);
  }
  // Runs call in the turn; false without running it once the job stopped.
  // The turn's giving back closes files left to it: in a call till then.
  template <typename F>
  bool run(F call) {
    if (!FileSystemTurns::take(turn_, job_.stop)) return false;
    enter();
    const bool ran = !job_.stop.load();
    if (ran) call();
    FileSystemTurns::give(turn_);
    out();
    return ran;
  }
  // Closes fd in the turn, also once the job stopped (in a call, as the
  // file may be closed at once).
  // Runs call beside the turn (a read that does not wait for the file
  // system); false without running it once the job stopped.
  template <typename F>
  bool runBeside(F call) {
    enter();
    const bool ran = !job_.stop.load();
    if (ran) call();
    out();
    return ran;
  }
  // closeLatch: the test latch of the closing (of the file at path, index
  // i of the unit).
  void close(int fd, const std::string& path, size_t i) {
    const StoredHooks* hooks = job_.hooks.get();
    if (run([&] {
          callHook(hooks, &StoredHooks::close, path, i);
          ::close(fd);
        }))
      return;
    enter();
    FileSystemTurns::closeInTurn(turn_, fd,
                                 [&] { callHook(hooks, &StoredHooks::close, path, i); });
    out();
  }

 private:
  StoredJob& job_;
  const size_t self_;
  FileSystemTurns::Turn& turn_;

  bool left_ = false;  // once its load left it: its later calls count as left

  // In a call from here: a thread that leaves finds it so, or this thread
  // finds the job stopped (the two are ordered). A thread its load left
  // counts its further calls (a file's closing) on the file system itself.
  void enter() {
    if (left_) {
      turn_.leftThreads.fetch_add(1);
      job_.callState[self_].store(StoredJob::Left);
    } else {
      job_.callState[self_].store(StoredJob::InCall);
    }
  }
  // Out of the call; no longer counted on its file system if its load left
  // it there.
  void out() {
    if (job_.callState[self_].exchange(StoredJob::Idle) == StoredJob::Left) {
      turn_.leftThreads.fetch_sub(1);
      left_ = true;
    }
  }
};

// Reads file i of the job into the volume while it is the file the scan
// read, before and after the read; its range in [*lo, *hi].
bool readFile(StoredJob& job, size_t self, size_t i, double* lo, double* hi) {
  const StoredFile& f = job.files[i];
  const dicomproto::StoredVoxels& v = f.layout;
  const StoredHooks* hooks = job.hooks.get();
  Calls calls(job, self, v.device);
  int fd = -1;
  bool same = false, memory = false;
  if (!calls.run([&] {
        callHook(hooks, &StoredHooks::open, f.path, i);
        fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        same = fd >= 0 && sameFile(fd, v) && pixelHeaderHolds(fd, f);
        memory = same && inMemory(fd);
      }) ||
      fd < 0)
    return false;
  // The voxels a file system gives without waiting (those it holds in
  // memory: mostly all of them, a file just scanned) are read beside its
  // turn, the reading threads so reading in parallel; the rest in the
  // turn. The reads beside the turn count as calls all the same.
  const size_t withoutWaiting = hooks ? hooks->readsWithoutWaiting : SIZE_MAX;
  const bool allBeside = memory && withoutWaiting == SIZE_MAX;
  const StoredRows rows = [&](char* const* out, size_t count, size_t rowBytes, uint64_t offset) {
    size_t done = 0;
    RowRead got = RowRead::WouldWait;
    if (withoutWaiting > 0 &&
        !calls.runBeside([&] {
          got = readRows(fd, out, count, rowBytes, offset, &done, !allBeside, withoutWaiting);
        }))
      return false;
    if (got == RowRead::WouldWait &&
        !calls.run([&] {
          callHook(hooks, &StoredHooks::voxels, f.path, i);
          got = readRows(fd, out, count, rowBytes, offset, &done, false);
        }))
      return false;
    return got == RowRead::Whole;
  };
  bool read = same && job.volume->readStored(rows, v.at, static_cast<int>(i), v.frames,
                                             job.layout, v.bits, v.bitsStored, v.isSigned,
                                             f.bigEndian, lo, hi);
  if (read) {
    callHook(hooks, &StoredHooks::afterRead, f.path, i);
    read = false;
    calls.run([&] { read = sameFile(fd, v); });
  }
  calls.close(fd, f.path, i);
  return read;
}

// Reading thread `self`: takes the next file no thread took and reads it,
// until none is left or the job is stopped.
void readFiles(StoredJob& job, size_t self) {
  const size_t n = job.files.size();
  while (!job.stop.load()) {
    const size_t i = job.next.fetch_add(1);
    if (i >= n) break;
    double lo = 0, hi = 0;
    const bool read = readFile(job, self, i, &lo, &hi);
    {
      std::lock_guard<std::mutex> lock(job.mutex);
      job.reads[i].state = read ? 1 : 2;
      job.reads[i].lo = lo;
      job.reads[i].hi = hi;
    }
    job.changed.notify_all();
  }
  job.changed.notify_all();
}

// The reading threads of a job.
class ReadingThreads {
 public:
  ReadingThreads(const std::shared_ptr<StoredJob>& job, size_t count) : job_(job) {
    for (size_t k = 0; k < count; ++k) {
      readingThreadStarts();
      try {
        threads_.emplace_back([held = std::shared_ptr<StoredJob>(job), k]() mutable {
          readFiles(*held, k);
          {
            std::lock_guard<std::mutex> lock(held->mutex);
            held->callState[k].store(StoredJob::Done);
          }
          held->changed.notify_all();
          held.reset();  // the volume goes with the last thread that holds it
          readingThreadEnds();
        });
      } catch (const std::system_error&) {
        readingThreadEnds();
        break;
      }
    }
  }
  ~ReadingThreads() { leave(); }
  ReadingThreads(const ReadingThreads&) = delete;
  ReadingThreads& operator=(const ReadingThreads&) = delete;

  bool started() const { return !threads_.empty(); }

  // Every file read: the threads end at once (no file is left for them).
  void join() {
    stop();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  // How long leave waits at a time for a thread between two calls.
  static constexpr std::chrono::milliseconds kBetweenCalls{1};

  // The read ends early: threads past their last call are joined; a
  // thread in a call (which may never return) is left to end on its own,
  // holding the job and its volume, and its file system is marked (see
  // FileSystemTurns). A thread between two calls soon is one or the
  // other: stopped, it starts no call but a file's closing, and waits for
  // no turn longer than kWaitStep.
  void leave() {
    stop();
    if (!toldStopped_) {
      toldStopped_ = true;
      callHook(job_->hooks.get(), &StoredHooks::stopped);
    }
    for (size_t k = 0; k < threads_.size(); ++k) {
      while (threads_[k].joinable()) {
        int inCall = StoredJob::InCall;
        if (job_->callState[k].compare_exchange_strong(inCall, StoredJob::Left)) {
          job_->turn[k].load()->leftThreads.fetch_add(1);
          threads_[k].detach();
        } else if (inCall == StoredJob::Done) {
          threads_[k].join();
        } else {
          std::unique_lock<std::mutex> lock(job_->mutex);
          job_->changed.wait_for(lock, kBetweenCalls,
                                 [&] { return job_->callState[k].load() != StoredJob::Idle; });
        }
      }
    }
  }

  // Stops the threads and waits, reporting `done` of `total` meanwhile, for
  // those in a call to return; true once every thread is joined, false
  // (every one left, see leave) when the watch ended the wait.
  bool settle(WatchedWait& wait, size_t done, size_t total) {
    stop();
    for (;;) {
      bool left = false;
      for (size_t k = 0; k < threads_.size(); ++k) {
        if (!threads_[k].joinable()) continue;
        if (job_->callState[k].load() == StoredJob::Done)
          threads_[k].join();
        else
          left = true;
      }
      if (!left) return true;
      if (!wait.report(done, total)) {
        leave();
        return false;
      }
      std::unique_lock<std::mutex> lock(job_->mutex);
      job_->changed.wait_for(lock, kWaitStep);
    }
  }

 private:
  // No thread starts another call; those waiting for a turn stop waiting
  // (within kWaitStep).
  void stop() { job_->stop.store(true); }

  std::shared_ptr<StoredJob> job_;
  std::vector<std::thread> threads_;
  bool toldStopped_ = false;  // the test hook of a load that stops early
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
    if (r == ReadResult::Refuted)
      return threads.settle(wait, i, n) ? ReadResult::Refuted : ReadResult::Failed;
    if (r != ReadResult::Done) return r;
  }
  threads.join();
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
  for (size_t i = 0; i < load.count(); ++i) {
    const ScanRecord* r = load.record(i);
    if (!r) return nullptr;
    StoredFile f;
    f.path = r->path;
    f.layout = r->stored;
    callHook(hooks.get(), &StoredHooks::layout, f.path, &f.layout);
    f.headerBytes = pixelHeaderBytes(*r, &f.bigEndian);
    const dicomproto::StoredVoxels& v = f.layout;
    // A file system that holds a thread of an earlier load in a call, or
    // whose listing for an earlier scan still runs, may not answer: its
    // files go to the readers (asked once for each file system in a row).
    if ((files.empty() || v.device != files.back().layout.device) &&
        (turns().holdsALeftThread(v.device) || listingRunsOn(fileSystemTurnOfDevice(v.device))))
      return nullptr;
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

bool storedReadHeldOn(const std::string& turn) { return turns().holdsALeftThread(turn); }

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
