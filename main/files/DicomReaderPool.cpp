// The DICOM reader children and the pool that runs requests on them
// (see DicomReaderPool.h), and the settings every reader call shares.
#include "files/DicomReaderPool.h"

#include "DicomReasonCodes.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

using dicomread::Child;

namespace {

// ------------------------------------------------------------ settings

std::mutex g_settingsMutex;
std::string g_programOverride;
std::atomic<int> g_timeoutMs{30000};
std::atomic<int> g_budgetMs{120000};
// The largest peak resident size (KiB) of the workers of the reader
// children ended gracefully since the last reset, and the sums of their
// counts.
std::atomic<long> g_peakChildKb{0};
std::atomic<uint64_t> g_readCalls{0}, g_bytesRead{0}, g_bytesInflated{0};

// ------------------------------------------------------------ reader children

// Writes all of data to a child's request socket; a child that closed it
// makes this fail, never ends the program (no SIGPIPE).
bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int highFd(int fd) {
  if (fd < 0) return fd;
  int h = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return h;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Ends a child at once and reaps it (a reader child holds no state worth a
// clean exit).
void unmapView(Child& c) {
  if (c.view) ::munmap(c.view, c.viewSize);
  c.view = nullptr;
  c.viewSize = 0;
}

void notePeak(long kb) {
  long seen = g_peakChildKb.load();
  while (kb > seen && !g_peakChildKb.compare_exchange_weak(seen, kb)) {
  }
}

// The peak its workers reached, from the reader's last frame ('U') among
// what it wrote while it ended.
void notePeakFrom(const std::vector<char>& out) {
  size_t pos = 0;
  uint32_t n = 0;
  while (dicomproto::frameAt(out.data(), out.size(), pos, &n) == dicomproto::FrameState::kWhole) {
    if (static_cast<uint8_t>(out[pos + 4]) == dicomproto::kUsage) {
      dicomproto::Reader r(out.data() + pos + 5, n - 1);
      uint64_t kb = r.u64();
      if (!r.failed()) notePeak(static_cast<long>(kb));
      const uint64_t calls = r.u64(), bytes = r.u64(), inflated = r.u64();
      if (!r.failed()) {
        g_readCalls += calls;
        g_bytesRead += bytes;
        g_bytesInflated += inflated;
      }
    }
    pos += dicomproto::kFrameOverhead + n;
  }
}

// graceful: the child is asked to end (its requests channel closed) and
// given up to a second, so that it reaps its worker and tells that worker's
// peak memory; else it is killed at once. Nothing is waited for beyond
// that: a worker still running can touch only the volume mappings it was
// given, which outlive it or this program's own use of them. *status (when
// given): how it ended, -1 when no child ran.
void stopChild(Child& c, bool graceful = false, int* status = nullptr) {
  if (status) *status = -1;
  unmapView(c);
  if (graceful) closeFd(c.toChild);
  if (graceful && c.pid > 0 && c.fromChild >= 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char buf[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      until - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      struct pollfd p = {c.fromChild, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      ssize_t n = ::read(c.fromChild, buf, sizeof buf);
      if (n > 0) c.buffer.insert(c.buffer.end(), buf, buf + n);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        graceful = false;  // it ended
        notePeakFrom(c.buffer);
        break;
      }
    }
    if (graceful) ::kill(c.pid, SIGKILL);
  } else if (c.pid > 0) {
    ::kill(c.pid, SIGKILL);
  }
  closeFd(c.toChild);
  closeFd(c.fromChild);
  closeFd(c.memfd);
  if (c.pid > 0) {
    int ended = 0;
    while (::waitpid(c.pid, &ended, 0) < 0 && errno == EINTR) {
    }
    if (status) *status = ended;
  }
  c.pid = -1;
  c.buffer.clear();
}

// The signals with which the DICOM library ends a worker itself (an assert,
// a crash in its code): a file that does so is damaged.
bool libraryEnd(int signal) {
  return signal == 0 || signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS ||
         signal == SIGFPE || signal == SIGILL || signal == SIGTRAP || signal == SIGSYS;
}

// The signal that ended a reader (wait status), as the reader tells one that
// ended its worker while it wrote (exit status 128 + signal); 0 when it
// ended on its own.
int endingSignal(int status) {
  if (status < 0) return 0;
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  if (WIFEXITED(status) && WEXITSTATUS(status) > 128) return WEXITSTATUS(status) - 128;
  return 0;
}

// False with why (the program cannot be started, and the cause).
bool startChild(Child& c, std::string* error) {
  stopChild(c);
  const std::string program = dicomReaderProgram();
  // Requests on a unix socket (a load's volume descriptor rides on its
  // request), replies on a pipe.
  int req[2] = {-1, -1}, rep[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, req) != 0 ||
      ::pipe2(rep, O_CLOEXEC) != 0) {
    *error = std::string("cannot create pipes: ") + std::strerror(errno);
    for (int fd : {req[0], req[1], rep[0], rep[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  int mem = ::memfd_create("tivore-dicom", MFD_CLOEXEC);
  if (mem < 0) {
    *error = std::string("no shared memory: ") + std::strerror(errno);
    for (int fd : {req[0], req[1], rep[0], rep[1]}) ::close(fd);
    return false;
  }
  // Above the descriptors the child gets, so that every dup2 below really
  // duplicates (and so drops close-on-exec).
  int childIn = highFd(req[0]), childOut = highFd(rep[1]);
  c.toChild = highFd(req[1]);
  c.fromChild = highFd(rep[0]);
  c.memfd = highFd(mem);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, childIn, 0);
  posix_spawn_file_actions_adddup2(&fa, childOut, 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, c.memfd, dicomproto::kSharedMemoryFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Default signal handling in the child, whatever this program changed.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(childIn);
  ::close(childOut);
  if (rc != 0) {
    *error = std::strerror(rc);
    stopChild(c);
    return false;
  }
  c.pid = pid;
  c.program = program;
  ::fcntl(c.fromChild, F_SETFL, ::fcntl(c.fromChild, F_GETFL) | O_NONBLOCK);
  return true;
}

// Idle reader children kept for the next load or scan of this process: a
// child's start-up (the DICOM library's dictionaries) costs far more than
// reading a small file. A child holds nothing between requests. Children
// inherited by a forked process belong to its parent and are left alone.
class IdleChildren {
 public:
  ~IdleChildren() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != ::getpid()) return;
    for (Child& c : idle_) stopChild(c);
  }
  // A live idle child, or false.
  bool take(Child* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != ::getpid()) {
      // A forked copy: these children are the parent's.
      for (Child& c : idle_) {
        closeFd(c.toChild);
        closeFd(c.fromChild);
        closeFd(c.memfd);
      }
      idle_.clear();
      owner_ = ::getpid();
    }
    const std::string program = dicomReaderProgram();
    while (!idle_.empty()) {
      Child c = std::move(idle_.back());
      idle_.pop_back();
      if (c.program != program) {
        stopChild(c);
        continue;
      }
      // An idle child writes nothing; output or a closed pipe means it died.
      struct pollfd p = {c.fromChild, POLLIN, 0};
      int status = 0;
      if (::poll(&p, 1, 0) == 0 && ::waitpid(c.pid, &status, WNOHANG) == 0) {
        *out = std::move(c);
        return true;
      }
      stopChild(c);
    }
    return false;
  }
  // Ends every idle child, each given time to end on its own.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != ::getpid()) return;
    for (Child& c : idle_) stopChild(c, true);
    idle_.clear();
  }
  void give(Child& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != ::getpid() || idle_.size() >= kMaxIdle || !c.running() ||
        !c.buffer.empty()) {
      stopChild(c);
      return;
    }
    // Its shared memory is kept, mapped, for the next load when it is small:
    // fresh shared pages cost a fault each, on both sides, for every load.
    struct stat st;
    if (::fstat(c.memfd, &st) != 0) {
      stopChild(c);
      return;
    }
    if (static_cast<uint64_t>(st.st_size) > kKeptSharedBytes) {
      unmapView(c);
      if (::ftruncate(c.memfd, 0) != 0) {
        stopChild(c);
        return;
      }
    }
    idle_.push_back(std::move(c));
    c = Child();
  }

 private:
  static constexpr size_t kMaxIdle = dicomread::kMaxReaders;
  static constexpr uint64_t kKeptSharedBytes = uint64_t(8) << 20;
  std::mutex mutex_;
  std::vector<Child> idle_;
  pid_t owner_ = ::getpid();
};

IdleChildren& idleChildren() {
  static IdleChildren cache;
  return cache;
}

}  // namespace

namespace dicomread {

// A run ends when no file of it finished for the budget, however long it
// lasts in all.
ReaderPool::ReaderPool(DicomProgressHandler progress)
    : budget_(std::max(1, dicomReaderBudgetMs())), progress_(std::move(progress)) {}
ReaderPool::~ReaderPool() {
  for (Slot& s : slots_) idleChildren().give(s.child);
}

void ReaderPool::fail(uint16_t code, const std::vector<std::string>& args) {
  reason_.code = code;
  reason_.args = args;
  error_ = dicomReasonEnglish(code, args);
}

bool ReaderPool::run(size_t count, size_t parallel, size_t depth, uint64_t slotBytes,
         const RequestMaker& request, const ReplyHandler& onReply) {
  if (count == 0) return true;
  parallel = std::max<size_t>(1, std::min(parallel, count));
  depth = std::max<size_t>(1, depth);
  if (slots_.size() < parallel) slots_.resize(parallel);
  const auto timeout = std::chrono::milliseconds(std::max(1, dicomReaderTimeoutMs()));
  std::deque<size_t> pending;
  for (size_t i = 0; i < count; ++i) pending.push_back(i);
  bool stopped = false;
  size_t done = 0;
  budgetEnd_ = std::chrono::steady_clock::now() + budget_;
  auto report = [&](size_t job, const Outcome& o) {
    ++done;
    budgetEnd_ = std::chrono::steady_clock::now() + budget_;  // a file finished
    if (!stopped && !onReply(job, o)) stopped = true;
  };
  // A silent child is given its timeout.
  auto deadlineFrom = [&](std::chrono::steady_clock::time_point now) { return now + timeout; };
  // A job its reader was lost on: signal, the signal that ended the reader
  // or its worker (0: it ended on its own), or stalled. Tried once more, at
  // the head of the queue (a fresh reader or worker takes it); lost again,
  // it is reported dead with how the second loss came.
  std::vector<uint8_t> losses(count, 0);
  enum How { kEnded, kStalled, kGarbled };
  auto lost = [&](size_t job, int signal, How how) {
    if (++losses[job] < 2) {
      pending.push_front(job);
      return;
    }
    Outcome o;
    o.died = true;
    if (how == kGarbled) {
      o.reason = dicomreason::kUnreadableReply;
    } else if (how == kStalled) {
      o.reason = dicomreason::kReaderStalled;
      o.reasonArgs = {std::to_string(std::max<long long>(1, timeout.count() / 1000))};
    } else if (libraryEnd(signal)) {
      o.reason = dicomreason::kReaderStopped;
    } else {
      o.reason = dicomreason::kReaderKilled;
      o.reasonArgs = {std::to_string(signal)};
    }
    report(job, o);
  };
  auto libraryLost = [&](size_t job, int signal) { lost(job, signal, kEnded); };
  // A child that died or stalled: the jobs behind its first go back to the
  // queue in their order, not counted as lost, and the first is lost.
  auto lose = [&](Slot& s, How how) {
    std::deque<InFlight> jobs;
    jobs.swap(s.inflight);
    int status = -1;
    stopChild(s.child, false, &status);
    if (jobs.empty()) return;
    for (size_t k = jobs.size(); k-- > 1;) pending.push_front(jobs[k].job);
    // A child that ended by itself is one killed from outside (the reader
    // program never ends while it has requests), or one whose worker was.
    lost(jobs.front().job, how == kEnded ? endingSignal(status) : 0, how);
  };
  for (;;) {
    for (size_t k = 0; k < parallel && !stopped; ++k) {
      Slot& s = slots_[k];
      while (!stopped && s.inflight.size() < depth && !pending.empty()) {
        bool fresh = false;
        if (!s.child.running()) {
          if (!idleChildren().take(&s.child)) {
            std::string cause;
            if (!startChild(s.child, &cause)) {
              fail(dicomreason::kReaderNotStarted, {dicomReaderProgram(), cause});
              stopped = true;
              break;
            }
            fresh = true;
          }
        }
        size_t slot = freeSlot(s, depth);
        size_t job = pending.front();
        std::vector<char> r = request(job, slot * slotBytes);
        if (!writeAll(s.child.toChild, r.data(), r.size())) {
          if (!s.inflight.empty()) {
            // The child is gone: the replies it wrote whole before it went
            // are taken first, so that the request it was lost on is the
            // first one left unanswered, not one it had answered.
            drain(s.child, deadlineFrom(std::chrono::steady_clock::now()));
            const bool garbled = !takeReplies(s, slotBytes, report, libraryLost);
            if (!s.inflight.empty() || garbled) {
              lose(s, garbled ? kGarbled : kEnded);
              break;
            }
            stopChild(s.child);
            continue;  // it had answered all: a fresh child takes the request
          }
          int status = -1;
          stopChild(s.child, false, &status);
          if (fresh) {  // a new child that cannot take a request
            pending.pop_front();
            lost(job, endingSignal(status), kEnded);
          }
          continue;  // an idle child from before had died: start afresh
        }
        pending.pop_front();
        if (s.inflight.empty())
          s.child.deadline = deadlineFrom(std::chrono::steady_clock::now());
        s.inflight.push_back({job, slot});
      }
    }
    if (stopped) break;
    std::vector<struct pollfd> fds;
    std::vector<Slot*> busy;
    auto now = std::chrono::steady_clock::now();
    auto earliest = std::min(now + timeout, budgetEnd_);
    for (size_t k = 0; k < parallel; ++k) {
      Slot& s = slots_[k];
      if (s.inflight.empty()) continue;
      fds.push_back({s.child.fromChild, POLLIN, 0});
      busy.push_back(&s);
      earliest = std::min(earliest, s.child.deadline);
    }
    if (busy.empty()) break;
    long waitMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(earliest - now).count());
    if (progress_) waitMs = std::min(waitMs, 40l);  // the caller's window stays live
    int pr = ::poll(fds.data(), fds.size(), static_cast<int>(std::max(0l, waitMs) + 1));
    if (pr < 0 && errno != EINTR) {
      fail(dicomreason::kReadError, {std::string("poll: ") + std::strerror(errno)});
      stopped = true;
      break;
    }
    now = std::chrono::steady_clock::now();
    for (size_t k = 0; k < busy.size() && !stopped; ++k) {
      Slot& s = *busy[k];
      bool ended = false, garbled = false;
      if (pr > 0 && fds[k].revents != 0) ended = !drain(s.child, deadlineFrom(now));
      if (!takeReplies(s, slotBytes, report, libraryLost)) garbled = true;
      if (s.inflight.empty()) {
        if (ended || garbled) stopChild(s.child);  // a reader that ended between requests
        continue;
      }
      // Nonsense, died, or silent too long.
      if (garbled) lose(s, kGarbled);
      else if (ended) lose(s, kEnded);
      else if (now >= s.child.deadline) lose(s, kStalled);
    }
    if (stopped) break;
    if (now >= budgetEnd_) {
      fail(dicomreason::kGaveUp, {std::to_string(budget_.count() / 1000)});
      stopped = true;
      break;
    }
    if (progress_ && !progress_(done, count)) {
      fail(dicomreason::kCancelled, {});
      stopped = true;
      break;
    }
  }
  if (!stopped && progress_) progress_(count, count);  // this step is done
  if (stopped) {
    for (Slot& s : slots_)
      if (!s.inflight.empty()) {
        s.inflight.clear();
        stopChild(s.child);
      }
    return false;
  }
  return true;
}

size_t ReaderPool::freeSlot(const Slot& s, size_t depth) {
  for (size_t k = 0; k < depth; ++k) {
    bool used = false;
    for (const InFlight& f : s.inflight) used = used || f.slot == k;
    if (!used) return k;
  }
  return 0;
}

// Reads what the child wrote; false at its end (it died or closed).
bool ReaderPool::drain(Child& c, std::chrono::steady_clock::time_point deadline) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(c.fromChild, buf, sizeof buf);
    if (n > 0) {
      c.buffer.insert(c.buffer.end(), buf, buf + n);
      c.deadline = deadline;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of the pipe: the child is gone
  }
}

// Hands on every complete reply in order; false on a malformed frame.
template <typename Report, typename Lost>
bool ReaderPool::takeReplies(Slot& s, uint64_t slotBytes, Report& report, Lost& lost) {
  Child& c = s.child;
  size_t pos = 0;
  bool ok = true;
  for (;;) {
    uint32_t n = 0;
    const dicomproto::FrameState state = dicomproto::frameAt(c.buffer.data(), c.buffer.size(), pos, &n);
    if (state == dicomproto::FrameState::kIncomplete) break;
    if (state == dicomproto::FrameState::kBad) {
      ok = false;
      break;
    }
    uint8_t type = static_cast<uint8_t>(c.buffer[pos + 4]);
    if (type == dicomproto::kResult || type == dicomproto::kDied) {
      if (s.inflight.empty()) {
        ok = false;
        break;
      }
      // 'D': the reader's worker died on this file (the signal that ended
      // it follows; none: the library); the child itself goes on with a
      // fresh one.
      InFlight f = s.inflight.front();
      s.inflight.pop_front();
      if (type == dicomproto::kDied) {
        dicomproto::Reader d(c.buffer.data() + pos + 5, n - 1);
        const int32_t signal = d.atEnd() ? 0 : d.i32();
        lost(f.job, d.failed() ? 0 : signal);
      } else {
        Outcome o;
        o.data = c.buffer.data() + pos + 5;
        o.size = n - 1;
        o.child = &c;
        o.offset = f.slot * slotBytes;
        report(f.job, o);
      }
    } else if (type != dicomproto::kBegin && type != dicomproto::kUsage) {
      ok = false;
      break;
    }
    pos += dicomproto::kFrameOverhead + n;
  }
  c.buffer.erase(c.buffer.begin(), c.buffer.begin() + static_cast<std::ptrdiff_t>(pos));
  return ok;
}

// The cores this process may run on (its children inherit them).
size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t readerCores() {
  return std::min<size_t>(kMaxReaders, usableCores());
}

size_t parallelism(size_t jobs) {
  if (jobs < 16) return 1;
  return std::min<size_t>(readerCores(), jobs / 6);
}

const char* sharedView(Child* c, uint64_t bytes) {
  struct stat st;
  if (!c || bytes == 0 || ::fstat(c->memfd, &st) != 0) return nullptr;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < bytes) return nullptr;
  if (c->view && c->viewSize >= bytes && size >= c->viewSize) return c->view;
  unmapView(*c);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, c->memfd, 0);
  if (p == MAP_FAILED) return nullptr;
  c->view = static_cast<char*>(p);
  c->viewSize = size;
  return c->view;
}

std::vector<char> scanRequest(const std::string& path, const std::vector<DicomTagKey>& tags) {
  dicomproto::Writer w(dicomproto::kScan);
  w.text(path);
  w.u32(static_cast<uint32_t>(tags.size()));
  for (DicomTagKey t : tags) w.u32(t);
  return w.frame();
}

std::vector<char> elementsRequest(const std::string& path, bool upToPixelData) {
  dicomproto::Writer w(dicomproto::kElements);
  w.text(path);
  w.u8(upToPixelData ? 1 : 0);
  return w.frame();
}

std::vector<char> loadRequest(const std::string& path, const LoadExpectation& e,
                              bool wantElements, uint64_t offset, bool firstFrameOnly) {
  dicomproto::Writer w(dicomproto::kLoad);
  w.text(path);
  w.i32(e.columns);
  w.i32(e.rows);
  w.i32(e.frames);
  w.i32(e.bits);
  w.i32(e.samples);
  w.u8(wantElements ? 1 : 0);
  w.u64(offset);
  w.u8(firstFrameOnly ? 1 : 0);
  return w.frame();
}

bool readRefusal(dicomproto::Reader& r, ReaderRefusal* out) {
  out->message = r.text();
  out->seriesUid = r.text();
  out->code = r.u16();
  const uint32_t n = r.u32();
  out->args.clear();
  for (uint32_t i = 0; i < n && !r.failed(); ++i) out->args.push_back(r.text());
  return !r.failed();
}

bool readElements(dicomproto::Reader& r, std::vector<DicomElementText>* out) {
  uint32_t n = r.u32();
  for (uint32_t i = 0; i < n && !r.failed(); ++i) {
    DicomElementText e;
    e.group = r.u16();
    e.element = r.u16();
    bool known = r.u8() != 0;
    e.name = r.text();
    e.value = r.text();
    if (!known) e.name.clear();
    if (out) out->push_back(std::move(e));
  }
  return !r.failed();
}

}  // namespace dicomread

// ------------------------------------------------------------ settings

std::string dicomReaderProgram() {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (!g_programOverride.empty()) return g_programOverride;
  }
  if (const char* env = std::getenv("TIVORE_DICOM_READER")) {
    if (*env) return env;
  }
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  std::string::size_type slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
  return dir + "/tivore_dicomreader";
}

void setDicomReaderProgram(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_programOverride = path;
}

int dicomReaderTimeoutMs() { return g_timeoutMs.load(); }

int dicomReaderBudgetMs() { return g_budgetMs.load(); }

void setDicomReaderBudgetMs(int ms) { g_budgetMs.store(ms > 0 ? ms : 120000); }

void releaseDicomReaders() { idleChildren().release(); }

void resetDicomReaderPeak() {
  g_peakChildKb.store(0);
  g_readCalls.store(0);
  g_bytesRead.store(0);
  g_bytesInflated.store(0);
}

dicomread::ReaderUsage dicomread::readerUsage() {
  ReaderUsage u;
  u.peakKb = g_peakChildKb.load();
  u.readCalls = g_readCalls.load();
  u.bytesRead = g_bytesRead.load();
  u.bytesInflated = g_bytesInflated.load();
  return u;
}

void setDicomReaderTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : 30000); }
