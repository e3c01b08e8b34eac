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
//   (StoredJob: the files, the volume, what each file gave), asks the
//   owner of the files' file system (one for the unit: a unit that spans
//   two is left to the readers) for its call, starts the reading threads,
//   and takes the files in in their order as they are told (job.reads), waiting in steps of about 40 ms and reporting through
//   the watch, so that Cancel and the budget end the load at once. It never
//   calls on a file system. However the load ends, it stops the job and
//   joins the reading threads; it then waits (watched as well) for the
//   owner's call to return, unless the watch ended the load, when it gives
//   it up (job.givenUp).
// - The owner of each file system (FileSystemOwner, DicomWaiting.h: one
//   long-lived thread per file system, named as listings name it, from the
//   file's path and the mount table) makes every call on it that may wait,
//   in one call a load (serveLoad): it opens and checks the files in
//   order, a few ahead of the reading threads; reads the rows they ask
//   for that their file system does not give without waiting; and checks
//   again and closes each file handed back (woken for a few at a time,
//   kHandBacksAWake), telling the load its end. It holds the job, and so the volume it may read into, until it returns,
//   which it does once every file it opened is closed. A file system that
//   stops answering so holds its owner alone, whatever call it stops in:
//   the load ends by Cancel or the budget with its reading threads joined,
//   later loads send that file system's files to the readers, and scans of
//   it wait (with Cancel) while its owner is in a call given up on.
// - The reading threads (1 to 4 a load, StoredLoad) take files by job.next
//   once their owner opened them (job.slots), read them into their own
//   slices of the volume and hand them back. They make no call that may
//   wait: they read only what the file system gives without waiting
//   (RWF_NOWAIT; all of a file in memory, tmpfs), copy and check, and wait
//   only for their owner's answers or the job's stop.
// - Test hooks are taken once as a load starts (StoredHooks; null for the
//   program's loads) and kept by its job.
//
// Locks: the job's mutex guards job.reads, job.slots, the asks and their
// answers, the owner's counts of opened and open files and its end; the stop is set under it (and
// read by its atomic anywhere). In DicomWaiting: the owners' table, each
// owner's mutex, the thread count's mutex, a listing's answer; the tests'
// hooks' mutexes. Lock order: an owner's mutex before the thread count's
// (an owner is counted in and out as it has calls); every other lock is
// taken with none of these held. No lock is held across a call on a file
// system, a test latch or hook, or a wait for another thread but the
// condition wait on its own mutex.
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
#include <deque>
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

// How many files of a load its owner keeps open at most, ahead of and
// under the reading threads: it opens and checks the next ones while they
// read. Files handed back wake it kHandBacksAWake at a time while the
// reading threads have files left to take (a reading thread holds one at a
// time, so with kOpenAhead open at least kHandBacksAWake are handed back
// before a reading thread finds none), and one by one once every file was
// taken or the job stopped.
constexpr size_t kOpenAhead = 16;
constexpr size_t kHandBacksAWake = 8;
static_assert(kOpenAhead >= kHandBacksAWake + kReadingThreads,
              "the reading threads never wait for files handed back but not yet closed");

// A reading thread's ask of the owner: the rows of a read the file system
// does not give without waiting (the reading thread waits for the answer,
// or for the job's stop), or a file handed back once read or given up (the
// owner checks it again if it was read, closes it and tells its end;
// nobody waits for that).
struct Ask {
  enum Kind { Rows, HandBack } kind = Rows;
  size_t file = 0;
  int fd = -1;
  // Rows: where they go (in the volume, which the owner's call holds with
  // the job), from which of their bytes on; and the answer.
  std::vector<char*> places;
  size_t rowBytes = 0;
  uint64_t offset = 0;
  size_t done = 0;
  RowRead got = RowRead::Failed;
  bool answered = false;  // under the job's mutex
  // HandBack: whether the voxels were read whole, and their range.
  bool read = false;
  double lo = 0, hi = 0;
};

// A file of the job, as the owner opened it for the reading threads.
struct Slot {
  // Not yet opened; open and checked, for a reading thread to take; taken
  // by one; closed (or refused at its opening).
  enum State { NotYet, Open, Taken, Ended } state = NotYet;
  int fd = -1;
  bool memory = false;  // on a file system in memory (tmpfs): no read waits
};

// What the load's thread, its reading threads and the owner's call share.
// Each reading thread holds it, and so the volume, until it ends, and so
// does the owner's call until it returns.
struct StoredJob {
  StoredJob(std::vector<StoredFile> f, FileSystemOwner* o, std::shared_ptr<Placer> v, Layout l,
            std::shared_ptr<const StoredHooks> h)
      : files(std::move(f)), owner(o), volume(std::move(v)), layout(l), hooks(std::move(h)),
        reads(files.size()), slots(files.size()) {}
  struct Read {
    int state = 0;  // 0: not yet, 1: read, 2: not read (the unit goes to the readers)
    double lo = 0, hi = 0;
  };
  const std::vector<StoredFile> files;
  FileSystemOwner* const owner;  // of the files' file system
  const std::shared_ptr<Placer> volume;
  const Layout layout;
  const std::shared_ptr<const StoredHooks> hooks;  // null but in tests
  std::atomic<size_t> next{0};  // the next file a reading thread takes
  // Set once, under mutex, as the load ends: the reading threads take no
  // file and stop waiting for answers; the owner's call opens no file,
  // answers asks for rows with a refusal, closes the rest and returns.
  std::atomic<bool> stop{false};
  // Set once the load no longer waits for the owner's call (the watch
  // ended it): a later load avoids the file system while its owner is
  // still in it (FileSystemOwner::heldInAGivenUpCall).
  std::atomic<bool> givenUp{false};
  std::mutex mutex;
  std::condition_variable changed;   // for the load's thread: a file's end, the call's end
  std::condition_variable answered;  // for the reading threads: a file opened, an answer, the stop
  std::condition_variable asked;     // for the owner's call: an ask, the stop
  // Under mutex:
  std::vector<Read> reads;
  std::vector<Slot> slots;
  std::deque<std::shared_ptr<Ask>> asks;
  size_t opened = 0;   // files [0, opened) opened (or refused) by the owner
  size_t open = 0;     // of those, not closed yet
  bool ended = false;  // the owner's call returned (or was given up unmade)
};

// Closes file i of the job (on the owner).
void closeFile(const StoredJob& job, int fd, size_t i) {
  callHook(job.hooks.get(), &StoredHooks::close, job.files[i].path, i);
  ::close(fd);
}

// Opens file i of the job and checks that it is the file the scan read,
// with its Pixel Data header where the scan found it (on the owner): Open,
// or NotYet with no file open when it is not. *memory: whether the file
// system lies in memory, asked of the first file opened (-1: not yet).
Slot openFile(const StoredJob& job, size_t i, int* memory) {
  const StoredFile& f = job.files[i];
  callHook(job.hooks.get(), &StoredHooks::open, f.path, i);
  Slot s;
  const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return s;
  if (!sameFile(fd, f.layout) || !pixelHeaderHolds(fd, f)) {
    closeFile(job, fd, i);
    return s;
  }
  if (*memory < 0) *memory = inMemory(fd) ? 1 : 0;
  s.state = Slot::Open;
  s.fd = fd;
  s.memory = *memory == 1;
  return s;
}

// Tells the load's thread how file i ended (under the job's mutex).
void tell(StoredJob& job, size_t i, bool read, double lo, double hi) {
  job.slots[i].state = Slot::Ended;
  job.reads[i].state = read ? 1 : 2;
  job.reads[i].lo = lo;
  job.reads[i].hi = hi;
  job.changed.notify_all();
}

// Answers ask on the owner, without the job's mutex (lock, taken again to
// tell the answer; stopped: the job stopped before the ask was taken): reads
// the rows (not once stopped), or checks the file handed back again (if it
// was read, and not once stopped) and closes it.
void answer(StoredJob& job, Ask& ask, bool stopped, std::unique_lock<std::mutex>& lock) {
  const StoredFile& f = job.files[ask.file];
  if (ask.kind == Ask::Rows) {
    RowRead got = RowRead::Failed;
    if (!stopped) {
      callHook(job.hooks.get(), &StoredHooks::voxels, f.path, ask.file);
      size_t done = ask.done;
      got = readRows(ask.fd, ask.places.data(), ask.places.size(), ask.rowBytes, ask.offset,
                     &done, false);
    }
    lock.lock();
    ask.got = got;
    ask.answered = true;
    job.answered.notify_all();
  } else {
    const bool same = ask.read && !stopped && sameFile(ask.fd, f.layout);
    closeFile(job, ask.fd, ask.file);
    lock.lock();
    --job.open;
    tell(job, ask.file, same, ask.lo, ask.hi);
  }
}

// The owner's call of a load, on the owner's thread: every call on the
// file system that may wait. It answers the reading threads' asks as they
// come, and between them opens the files in order, at most kOpenAhead open
// at a time. Once the job stops it reads no more, closes the files no
// reading thread took, and returns when those taken are handed back; else
// when every file is closed.
void serveLoad(StoredJob& job) {
  int memory = -1;
  std::unique_lock<std::mutex> lock(job.mutex);
  for (;;) {
    if (!job.asks.empty()) {
      const std::shared_ptr<Ask> ask = std::move(job.asks.front());
      job.asks.pop_front();
      const bool stopped = job.stop.load();
      lock.unlock();
      answer(job, *ask, stopped, lock);
    } else if (job.stop.load()) {
      std::vector<std::pair<size_t, int>> untaken;  // files no reading thread took
      for (size_t i = 0; i < job.opened; ++i)
        if (job.slots[i].state == Slot::Open) {
          job.slots[i].state = Slot::Ended;
          untaken.emplace_back(i, job.slots[i].fd);
        }
      if (!untaken.empty()) {
        lock.unlock();
        for (const auto& u : untaken) closeFile(job, u.second, u.first);
        lock.lock();
        job.open -= untaken.size();
      } else if (job.open == 0) {
        return;
      } else {
        job.asked.wait(lock);
      }
    } else if (job.opened < job.files.size() && job.open < kOpenAhead) {
      const size_t i = job.opened;
      lock.unlock();
      const Slot s = openFile(job, i, &memory);
      lock.lock();
      ++job.opened;
      if (s.state == Slot::Open) {
        ++job.open;
        job.slots[i] = s;
      } else {
        tell(job, i, false, 0, 0);
      }
      job.answered.notify_all();
    } else if (job.opened == job.files.size() && job.open == 0) {
      return;
    } else {
      job.asked.wait(lock);
    }
  }
}

// Queues ask for the owner's call (under the job's mutex), waking it for
// rows, and for files handed back as kOpenAhead says.
void queue(StoredJob& job, std::shared_ptr<Ask> ask) {
  const bool wake = ask->kind == Ask::Rows || job.stop.load() ||
                    job.next.load() >= job.files.size() ||
                    job.asks.size() + 1 >= kHandBacksAWake;
  job.asks.push_back(std::move(ask));
  if (wake) job.asked.notify_one();
}

// Reads the voxels of file i, open as slot, into the volume, on a reading
// thread: what the file system gives without waiting (what it holds in
// memory: mostly all of it, a file just scanned) here, the reading threads
// so reading in parallel; the rest by the owner. Its range in [*lo, *hi].
bool readVoxels(StoredJob& job, size_t i, const Slot& slot, double* lo, double* hi) {
  const StoredFile& f = job.files[i];
  const StoredHooks* hooks = job.hooks.get();
  const size_t withoutWaiting = hooks ? hooks->readsWithoutWaiting : SIZE_MAX;
  const bool allHere = slot.memory && withoutWaiting == SIZE_MAX;
  const StoredRows rows = [&](char* const* out, size_t count, size_t rowBytes, uint64_t offset) {
    if (job.stop.load()) return false;
    size_t done = 0;
    RowRead got = RowRead::WouldWait;
    if (withoutWaiting > 0)
      got = readRows(slot.fd, out, count, rowBytes, offset, &done, !allHere, withoutWaiting);
    if (got != RowRead::WouldWait) return got == RowRead::Whole;
    auto ask = std::make_shared<Ask>();
    ask->file = i;
    ask->fd = slot.fd;
    ask->places.assign(out, out + count);
    ask->rowBytes = rowBytes;
    ask->offset = offset;
    ask->done = done;
    std::unique_lock<std::mutex> lock(job.mutex);
    queue(job, ask);
    job.answered.wait(lock, [&] { return ask->answered || job.stop.load(); });
    return ask->answered && ask->got == RowRead::Whole;
  };
  const dicomproto::StoredVoxels& v = f.layout;
  return job.volume->readStored(rows, v.at, static_cast<int>(i), v.frames, job.layout, v.bits,
                                v.bitsStored, v.isSigned, f.bigEndian, lo, hi);
}

// A reading thread: takes the next file no thread took, once the owner
// opened it, reads it and hands it back, until none is left or the job
// stops. It makes no call that may wait.
void readFiles(StoredJob& job) {
  const size_t n = job.files.size();
  for (;;) {
    const size_t i = job.next.fetch_add(1);
    if (i >= n) return;
    Slot slot;
    {
      std::unique_lock<std::mutex> lock(job.mutex);
      job.answered.wait(lock,
                        [&] { return job.stop.load() || job.slots[i].state != Slot::NotYet; });
      if (job.stop.load()) return;
      if (job.slots[i].state != Slot::Open) continue;  // refused as it was opened: told
      job.slots[i].state = Slot::Taken;
      slot = job.slots[i];
    }
    auto back = std::make_shared<Ask>();
    back->kind = Ask::HandBack;
    back->file = i;
    back->fd = slot.fd;
    back->read = readVoxels(job, i, slot, &back->lo, &back->hi);
    if (back->read) callHook(job.hooks.get(), &StoredHooks::afterRead, job.files[i].path, i);
    std::lock_guard<std::mutex> lock(job.mutex);
    queue(job, std::move(back));
  }
}

// A load's stored read under way: the owner's call and the reading
// threads. However the load ends, its reading threads are joined (they
// wait for no file system); the owner's call is waited for (settle)
// unless the watch ended the load, and is else given up.
class StoredLoad {
 public:
  explicit StoredLoad(std::shared_ptr<StoredJob> job) : job_(std::move(job)) {}
  ~StoredLoad() {
    end(true);
    if (!settled_) job_->givenUp.store(true);
  }
  StoredLoad(const StoredLoad&) = delete;
  StoredLoad& operator=(const StoredLoad&) = delete;

  // Asks the owner for its call and starts `count` reading threads; false
  // when the owner's thread or every reading thread could not be started.
  bool start(size_t count) {
    auto call = std::make_shared<FileSystemOwner::Call>();
    std::shared_ptr<StoredJob> job = job_;
    call->work = [job] { serveLoad(*job); };
    call->givenUp = [job] { return job->givenUp.load(); };
    call->answered = [job] {
      {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->ended = true;
      }
      job->changed.notify_all();
    };
    if (!job_->owner->ask(std::move(call))) {
      std::lock_guard<std::mutex> lock(job_->mutex);
      job_->ended = true;
      return false;
    }
    for (size_t k = 0; k < count; ++k) {
      readingThreadStarts();
      try {
        threads_.emplace_back([held = job_]() mutable {
          readFiles(*held);
          held.reset();  // the volume goes with the last holder of the job
          readingThreadEnds();
        });
      } catch (const std::system_error&) {
        readingThreadEnds();
        break;
      }
    }
    return !threads_.empty();
  }

  // Stops the job (early: before every file was taken in) and joins the
  // reading threads.
  void end(bool early) {
    if (!job_->stop.load()) {
      {
        std::lock_guard<std::mutex> lock(job_->mutex);
        job_->stop.store(true);
      }
      job_->asked.notify_one();
      job_->answered.notify_all();
      if (early) callHook(job_->hooks.get(), &StoredHooks::stopped);
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  // Waits, reporting `done` of `total` after each step in vain, for the
  // owner's call to return (every file closed); false, the call given up,
  // when the watch ended the wait.
  bool settle(WatchedWait& wait, size_t done, size_t total) {
    std::unique_lock<std::mutex> lock(job_->mutex);
    while (!job_->changed.wait_for(lock, kWaitStep, [this] { return job_->ended; })) {
      lock.unlock();
      const bool goOn = wait.report(done, total);
      lock.lock();
      if (!goOn && !job_->ended) return false;
    }
    settled_ = true;
    return true;
  }

 private:
  std::shared_ptr<StoredJob> job_;
  std::vector<std::thread> threads_;
  bool settled_ = false;
};

class StoredRead : public FileReading {
 public:
  StoredRead(std::vector<StoredFile> files, FileSystemOwner* owner,
             std::shared_ptr<const StoredHooks> hooks)
      : files_(std::move(files)), owner_(owner), hooks_(std::move(hooks)) {}
  ReadResult read(UnitLoad& load) override;

 private:
  // Waits for file i, reporting i of n; false when the watch ended the load.
  bool await(StoredJob& job, size_t i, WatchedWait& wait, StoredJob::Read* got);
  // File i read into the volume: its facts and range taken in.
  ReadResult take(UnitLoad& load, const StoredJob& job, size_t i, const StoredJob::Read& got);

  std::vector<StoredFile> files_;
  FileSystemOwner* owner_;
  std::shared_ptr<const StoredHooks> hooks_;  // null but in tests
};

// Every file read into the volume planned from the scan, by the reading
// threads, each into its own slices; this thread takes them in in the
// order of their index, as they come (their properties merged meanwhile),
// and tells the progress as the readers' runs tell it: before each file,
// and every 40 ms while it is awaited. A file that is not the one the scan
// read sends the unit to the readers once every file opened is closed.
ReadResult StoredRead::read(UnitLoad& load) {
  const size_t n = files_.size();
  std::shared_ptr<Placer> volume = load.plannedVolume(false);
  if (!volume) return ReadResult::Refuted;
  auto job = std::make_shared<StoredJob>(std::move(files_), owner_, volume, load.layout(),
                                         std::move(hooks_));
  volume.reset();
  uint64_t bytes = 0;
  for (const StoredFile& f : job->files) bytes += f.layout.length;
  StoredLoad stored(job);
  WatchedWait wait;
  if (!stored.start(readingThreadsFor(n, bytes))) {
    stored.end(true);
    return stored.settle(wait, 0, n) ? ReadResult::Refuted : ReadResult::Failed;
  }
  for (size_t i = 0; i < n; ++i) {
    StoredJob::Read got;
    if (!await(*job, i, wait, &got)) return ReadResult::Failed;
    const ReadResult r = got.state == 1 ? take(load, *job, i, got) : ReadResult::Refuted;
    if (r != ReadResult::Done) {
      stored.end(true);
      return stored.settle(wait, i, n) ? r : ReadResult::Failed;
    }
  }
  stored.end(false);
  return stored.settle(wait, n, n) && wait.report(n, n) ? ReadResult::Done : ReadResult::Failed;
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
  std::string folder;                // of the last file
  FileSystemOwner* owner = nullptr;  // of the files' file system
  for (size_t i = 0; i < load.count(); ++i) {
    const ScanRecord* r = load.record(i);
    if (!r) return nullptr;
    StoredFile f;
    f.path = r->path;
    f.layout = r->stored;
    callHook(hooks.get(), &StoredHooks::layout, f.path, &f.layout);
    f.headerBytes = pixelHeaderBytes(*r, &f.bigEndian);
    const dicomproto::StoredVoxels& v = f.layout;
    // The files' file system, named as a listing names it (looked up once
    // for each folder in a row): one for the unit, else the readers load
    // it (a series that spans two mounts). One whose owner is held in a
    // call that an earlier load or scan gave up on may not answer: its
    // files go to the readers.
    const std::string in = std::filesystem::path(f.path).parent_path().string();
    if (!owner || in != folder) {
      folder = in;
      FileSystemOwner* const of = &fileSystemOwner(fileSystemTurnOf(mountinfo, f.path));
      if (owner && of != owner) return nullptr;
      owner = of;
      if (owner->heldInAGivenUpCall()) return nullptr;
    }
    // Every file as the plan has it (frames aside for first frames), of
    // the first file's pixel type.
    if (v.at == 0 || v.columns != plan.columns || v.rows != plan.rows || v.bits != plan.bits ||
        v.frames < 1 || v.scalar != (files.empty() ? v.scalar : files.front().layout.scalar) ||
        (load.layout() == Layout::Series && v.frames != plan.frames) ||
        !layoutHolds(v, load.header(i), f.headerBytes))
      return nullptr;
    files.push_back(std::move(f));
  }
  if (files.empty()) return nullptr;
  return std::unique_ptr<FileReading>(new StoredRead(std::move(files), owner, std::move(hooks)));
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
