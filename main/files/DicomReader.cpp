#include "files/DicomReader.h"

#include "../../dicomreader/DicomReaderProtocol.h"

#include <Common/ImageBase.h>
#include <Common/ImageFilterSupport.h>
#include <Common/VoxelSpacing.h>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmTag.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

extern char** environ;

namespace {

// ------------------------------------------------------------ settings

std::mutex g_settingsMutex;
std::string g_programOverride;
std::atomic<int> g_timeoutMs{30000};
std::atomic<int> g_budgetMs{120000};
DicomProgressHandler g_progress;  // under g_settingsMutex
// The largest peak resident size (KiB) of the workers of the reader
// children ended gracefully since the last reset.
std::atomic<long> g_peakChildKb{0};

const char* const kAmbiguous = "<ambiguous data>";

// ------------------------------------------------------------ texts and numbers

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

// The backslash-separated numbers of a DS/IS/US text ("C" rules, whatever the
// locale); a value that is not a number reads as NaN.
std::vector<double> parseNumbers(const std::string& text) {
  std::vector<double> out;
  if (trimmed(text).empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\\', start);
    std::string part = trimmed(text.substr(start, end == std::string::npos ? end : end - start));
    const char* b = part.c_str();
    const char* e = b + part.size();
    if (b != e && *b == '+') ++b;
    double v = std::nan("");
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || b == e) v = std::nan("");
    out.push_back(v);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

double firstNumber(const std::string& text, double fallback) {
  std::vector<double> v = parseNumbers(text);
  return v.empty() || !std::isfinite(v[0]) ? fallback : v[0];
}

// An integer value (IS or US as text); 0 when there is none.
long long integerValue(const std::string& text) {
  std::string t = trimmed(text);
  const char* b = t.c_str();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;
  long long v = 0;
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() ? v : 0;
}

// A spacing: 1 unless a finite, normal number in single precision.
double usableSpacing(double v) { return VARO::isNormalSpacing(v) ? v : 1.0; }

// A double in single precision; beyond the float range infinite.
float narrowed(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// The slice spacing a file states: |Spacing Between Slices| when it is a
// usable spacing, else |Slice Thickness| when given, else |Spacing Between
// Slices| when given, else 1. A value stated but not usable is returned as
// it is, for the volume's spacing check to replace and report.
double sliceSpacingOf(const std::string& between, const std::string& thickness) {
  std::vector<double> b = parseNumbers(between);
  std::vector<double> t = parseNumbers(thickness);
  if (!b.empty() && VARO::isNormalSpacing(b[0])) return std::fabs(b[0]);
  if (!t.empty()) return std::fabs(t[0]);
  if (!b.empty()) return std::fabs(b[0]);
  return 1.0;
}

std::string hexKey(uint16_t group, uint16_t element) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%04X, %04X)", group, element);
  return buf;
}

// ------------------------------------------------------------ reader children

// Writes all of data to a pipe without letting a closed pipe end the program
// (SIGPIPE is blocked in this thread for the write, and a pending one taken).
bool writeAll(int fd, const char* data, size_t n) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  bool gotPipe = false;
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (w <= 0) {
      ok = false;
      gotPipe = errno == EPIPE;
      break;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  if (gotPipe) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

int highFd(int fd) {
  if (fd < 0) return fd;
  int h = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return h;
}

struct Child {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;
  int memfd = -1;
  std::vector<char> buffer;
  std::chrono::steady_clock::time_point deadline;
  std::string program;  // the reader program it runs
  char* view = nullptr;  // the shared memory mapped for reading
  size_t viewSize = 0;

  bool running() const { return pid > 0; }
};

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
  while (out.size() - pos >= 4) {
    uint32_t n = 0;
    std::memcpy(&n, out.data() + pos, 4);
    if (n == 0 || n > dicomproto::kMaxFrame || out.size() - pos - 4 < n) break;
    if (static_cast<uint8_t>(out[pos + 4]) == dicomproto::kUsage) {
      dicomproto::Reader r(out.data() + pos + 5, n - 1);
      uint64_t kb = r.u64();
      if (!r.failed()) notePeak(static_cast<long>(kb));
    }
    pos += 4 + n;
  }
}

// graceful: the child is asked to end (its requests pipe closed) and given
// up to a second, so that it reaps its worker and tells that worker's peak
// memory; else it is killed at once.
void stopChild(Child& c, bool graceful = false) {
  unmapView(c);
  closeFd(c.toChild);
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
  closeFd(c.fromChild);
  closeFd(c.memfd);
  if (c.pid > 0) {
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  c.pid = -1;
  c.buffer.clear();
}

bool startChild(Child& c, std::string* error) {
  stopChild(c);
  const std::string program = dicomReaderProgram();
  int req[2] = {-1, -1}, rep[2] = {-1, -1};
  if (::pipe2(req, O_CLOEXEC) != 0 || ::pipe2(rep, O_CLOEXEC) != 0) {
    *error = std::string("cannot create pipes: ") + std::strerror(errno);
    for (int fd : {req[0], req[1], rep[0], rep[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  int mem = ::memfd_create("tivore-dicom", MFD_CLOEXEC);
  if (mem < 0) {
    *error = std::string("cannot create shared memory: ") + std::strerror(errno);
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
    *error = "cannot start the DICOM reader program " + program + ": " + std::strerror(rc);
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
  static constexpr size_t kMaxIdle = 4;
  static constexpr uint64_t kKeptSharedBytes = uint64_t(8) << 20;
  std::mutex mutex_;
  std::vector<Child> idle_;
  pid_t owner_ = ::getpid();
};

IdleChildren& idleChildren() {
  static IdleChildren cache;
  return cache;
}

struct Outcome {
  bool died = false;  // the child died, stalled or answered nonsense
  const char* data = nullptr;  // the reply payload after its type byte
  size_t size = 0;
  Child* child = nullptr;  // its shared memory holds a load's voxels
  uint64_t offset = 0;     // where in it this request's voxels were put
};

// Builds the request of a job; offset is where in the child's shared memory
// a load puts its voxels.
typedef std::function<std::vector<char>(size_t job, uint64_t offset)> RequestMaker;
typedef std::function<bool(size_t job, const Outcome&)> ReplyHandler;

// Runs jobs on up to `parallel` reader children. Each child gets up to
// `depth` requests ahead (it answers them in order), and request k of a
// child uses shared-memory slot k % depth of slotBytes bytes. onReply is
// called once per job (in any order) with the reply or with died set; it
// returns false to stop. A child that dies or stays silent is replaced: its
// current job is reported dead and the jobs queued behind it are sent again.
// run returns false when it was stopped or no child could be started
// (error() tells why).
class ReaderPool {
 public:
  // The whole of what this pool does (all its runs) has the time budget.
  ReaderPool()
      : budgetEnd_(std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(std::max(1, dicomReaderBudgetMs()))) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    progress_ = g_progress;
  }
  ~ReaderPool() {
    for (Slot& s : slots_) idleChildren().give(s.child);
  }
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  const std::string& error() const { return error_; }

  bool run(size_t count, size_t parallel, size_t depth, uint64_t slotBytes,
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
    auto report = [&](size_t job, const Outcome& o) {
      ++done;
      if (!stopped && !onReply(job, o)) stopped = true;
    };
    // A silent child is given its timeout, but never beyond the budget.
    auto deadlineFrom = [&](std::chrono::steady_clock::time_point now) {
      return std::min(now + timeout, budgetEnd_);
    };
    // A child that died or stalled: its first job is damaged, the others go
    // back to the queue in their order.
    auto lose = [&](Slot& s) {
      std::deque<InFlight> jobs;
      jobs.swap(s.inflight);
      stopChild(s.child);
      if (jobs.empty()) return;
      Outcome o;
      o.died = true;
      report(jobs.front().job, o);
      for (size_t k = jobs.size(); k-- > 1;) pending.push_front(jobs[k].job);
    };
    for (;;) {
      for (size_t k = 0; k < parallel && !stopped; ++k) {
        Slot& s = slots_[k];
        while (!stopped && s.inflight.size() < depth && !pending.empty()) {
          bool fresh = false;
          if (!s.child.running()) {
            if (!idleChildren().take(&s.child)) {
              if (!startChild(s.child, &error_)) {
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
              lose(s);
              break;
            }
            stopChild(s.child);
            if (fresh) {  // a new child that cannot take a request
              pending.pop_front();
              Outcome o;
              o.died = true;
              report(job, o);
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
      auto earliest = now + timeout;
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
        error_ = std::string("poll failed: ") + std::strerror(errno);
        stopped = true;
        break;
      }
      now = std::chrono::steady_clock::now();
      for (size_t k = 0; k < busy.size() && !stopped; ++k) {
        Slot& s = *busy[k];
        bool ended = false;
        if (pr > 0 && fds[k].revents != 0) ended = !drain(s.child, deadlineFrom(now));
        if (!takeReplies(s, slotBytes, report)) ended = true;
        if (s.inflight.empty()) continue;
        if (ended || now >= s.child.deadline) lose(s);  // died, or silent too long
      }
      if (stopped) break;
      if (now >= budgetEnd_) {
        error_ = "gave up after " + std::to_string(dicomReaderBudgetMs() / 1000) +
                 " s (the time a folder's scan or load may take in all)";
        stopped = true;
        break;
      }
      if (progress_ && !progress_(done, count)) {
        error_ = "cancelled";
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

 private:
  struct InFlight {
    size_t job;
    size_t slot;
  };
  struct Slot {
    Child child;
    std::deque<InFlight> inflight;
  };

  static size_t freeSlot(const Slot& s, size_t depth) {
    for (size_t k = 0; k < depth; ++k) {
      bool used = false;
      for (const InFlight& f : s.inflight) used = used || f.slot == k;
      if (!used) return k;
    }
    return 0;
  }

  // Reads what the child wrote; false at its end (it died or closed).
  bool drain(Child& c, std::chrono::steady_clock::time_point deadline) {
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
  template <typename Report>
  bool takeReplies(Slot& s, uint64_t slotBytes, Report& report) {
    Child& c = s.child;
    size_t pos = 0;
    bool ok = true;
    while (c.buffer.size() - pos >= 4) {
      uint32_t n = 0;
      std::memcpy(&n, c.buffer.data() + pos, 4);
      if (n == 0 || n > dicomproto::kMaxFrame) {
        ok = false;
        break;
      }
      if (c.buffer.size() - pos - 4 < n) break;
      uint8_t type = static_cast<uint8_t>(c.buffer[pos + 4]);
      if (type == dicomproto::kResult || type == dicomproto::kDied) {
        if (s.inflight.empty()) {
          ok = false;
          break;
        }
        // 'D': the library ended the reader's worker on this file; the
        // child itself goes on with a fresh one.
        InFlight f = s.inflight.front();
        s.inflight.pop_front();
        Outcome o;
        o.died = type == dicomproto::kDied;
        o.data = c.buffer.data() + pos + 5;
        o.size = n - 1;
        o.child = &c;
        o.offset = f.slot * slotBytes;
        report(f.job, o);
      } else if (type != dicomproto::kBegin && type != dicomproto::kUsage) {
        ok = false;
        break;
      }
      pos += 4 + n;
    }
    c.buffer.erase(c.buffer.begin(), c.buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    return ok;
  }

  std::vector<Slot> slots_;
  std::string error_;
  std::chrono::steady_clock::time_point budgetEnd_;
  DicomProgressHandler progress_;
};

// Requests a reader child gets ahead of its answers.
constexpr size_t kQueueDepth = 4;

// Cores for reader children. A large load also copies on helper threads
// (copyHelpers): on four cores or more the children get about half the
// cores, the copies the rest but one, left for the children's supervisors.
// Scans and loads use the same children, whose shared memory is then
// already mapped from the last load.
size_t readerCores() {
  const size_t hw = std::max(1u, std::thread::hardware_concurrency());
  return hw >= 4 ? std::min<size_t>(4, (hw - 1) / 2) : hw;
}

unsigned copyHelpers() {
  const size_t hw = std::max(1u, std::thread::hardware_concurrency());
  if (hw < 4) return 0;
  return static_cast<unsigned>(std::min<size_t>(3, hw - 2 - readerCores()));
}

size_t parallelism(size_t jobs) {
  if (jobs < 16) return 1;
  return std::min<size_t>(readerCores(), jobs / 8);
}

// ------------------------------------------------------------ requests and replies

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

struct LoadExpectation {
  int32_t columns = -1, rows = -1, frames = -1, bits = -1, samples = -1;
};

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

// ------------------------------------------------------------ folder scans

// The tags every scan reads, by index.
enum StdTag {
  kUid,
  kPosition,
  kOrientation,
  kInstance,
  kColumns,
  kRows,
  kFrames,
  kPixelSpacing,
  kSpacingBetween,
  kThickness,
  kIntercept,
  kSliceLocation,
  kEchoTime,
  kPatientName,
  kSeriesDescription,
  kStdTagCount
};
const DicomTagKey kStdTags[kStdTagCount] = {0x0020000E, 0x00200032, 0x00200037, 0x00200013,
                                            0x00280011, 0x00280010, 0x00280008, 0x00280030,
                                            0x00180088, 0x00180050, 0x00281052, 0x00201041,
                                            0x00180081, 0x00100010, 0x0008103E};

struct ScanRecord {
  std::string path;
  bool ok = false;
  std::string error;        // why a file that is not ok was refused
  std::string damagedUid;   // its Series Instance UID, when that could be read
  std::string scalarType;
  std::vector<std::string> values;  // kStdTags, then the extra tags
  std::vector<bool> present;
  const std::string& value(int i) const { return values[static_cast<size_t>(i)]; }
};

// Why the last read of this thread failed (lastDicomError).
thread_local std::string t_lastError;

// The regular files of a folder (and its subfolders when recursive), in
// path order. False with a message when the folder cannot be listed.
bool listFolder(const char* directory, bool recursive, std::vector<std::string>* out,
                std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!directory || !fs::is_directory(fs::path(directory), ec)) {
    *error = std::string("not a folder: ") + (directory ? directory : "(null)");
    return false;
  }
  auto take = [&](const fs::directory_entry& e) {
    std::error_code fec;
    if (e.is_regular_file(fec)) out->push_back(e.path().string());
  };
  if (recursive) {
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied,
                                        ec), end;
    for (; !ec && it != end; it.increment(ec)) take(*it);
  } else {
    fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) take(*it);
  }
  if (ec) {
    *error = std::string("cannot list ") + directory + ": " + ec.message();
    return false;
  }
  std::sort(out->begin(), out->end());
  return true;
}

std::vector<ScanRecord> scanFiles(ReaderPool& pool, const std::vector<std::string>& paths,
                                  const std::vector<DicomTagKey>& extra, std::string* error) {
  std::vector<DicomTagKey> tags(kStdTags, kStdTags + kStdTagCount);
  tags.insert(tags.end(), extra.begin(), extra.end());
  std::vector<ScanRecord> records(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) records[i].path = paths[i];
  auto request = [&](size_t i, uint64_t) { return scanRequest(paths[i], tags); };
  bool ran = pool.run(paths.size(), parallelism(paths.size()), kQueueDepth, 0, request,
                      [&](size_t i, const Outcome& o) {
    ScanRecord& rec = records[i];
    if (o.died) {  // a damaged file: the scan goes on
      rec.error = "the DICOM reader stopped on it (damaged file)";
      return true;
    }
    dicomproto::Reader r(o.data, o.size);
    if (r.u8() == 0) {
      rec.error = r.text();
      rec.damagedUid = trimmed(r.text());
      if (r.failed()) rec.damagedUid.clear();
      return true;
    }
    r.text();
    rec.scalarType = r.text();
    uint32_t n = r.u32();
    if (n != tags.size()) return true;
    for (uint32_t k = 0; k < n; ++k) {
      rec.present.push_back(r.u8() != 0);
      rec.values.push_back(r.text());
    }
    rec.ok = !r.failed();
    if (!rec.ok) {
      rec.values.clear();
      rec.present.clear();
    }
    return true;
  });
  if (!ran && error) *error = pool.error();
  return records;
}

struct Series {
  std::string uid;
  std::vector<const ScanRecord*> files;  // as grouped: path order
  // Files of the series that could not be read (their UID read by the
  // reader's own checks): the series would have a gap where they belong.
  std::vector<const ScanRecord*> damaged;
};

std::vector<Series> groupSeries(const std::vector<ScanRecord>& records) {
  std::map<std::string, Series> byUid;
  for (const ScanRecord& r : records) {
    if (!r.ok) continue;
    std::string uid = trimmed(r.value(kUid));
    if (uid.empty()) continue;
    Series& s = byUid[uid];
    s.uid = uid;
    s.files.push_back(&r);
  }
  // A series of damaged files alone is still a series: loading it tells why
  // it cannot be read.
  for (const ScanRecord& r : records) {
    if (r.ok || r.damagedUid.empty()) continue;
    Series& s = byUid[r.damagedUid];
    s.uid = r.damagedUid;
    s.damaged.push_back(&r);
  }
  std::vector<Series> out;
  for (auto& kv : byUid) out.push_back(std::move(kv.second));
  return out;
}

// What the plain series load takes as one volume: a whole series, or the
// files of one echo time of a series whose echo times share their positions.
struct LoadUnit {
  std::string uid;
  bool byEchoTime = false;
  std::string echoTime;  // trimmed, when byEchoTime
  std::vector<const ScanRecord*> files;  // as grouped: path order
  // Damaged files of the series: such a unit is refused when loaded.
  std::vector<const ScanRecord*> damaged;
};

// A series whose files repeat image positions without differing in Echo
// Time: no volume of it is loaded.
struct Refusal {
  std::string uid;
  const ScanRecord* first = nullptr;
  size_t files = 0;
  size_t positions = 0;
};

// A series with damaged files is not loaded: its slices would not be
// evenly spaced, nor its slice distance right. Writes why; true when so.
bool refuseDamaged(const LoadUnit& s) {
  if (s.damaged.empty()) return false;
  for (const ScanRecord* r : s.damaged)
    std::cout << "Could not read DICOM file [" << r->path << "]: " << r->error << std::endl;
  std::cout << "Series " << s.uid << " is not loaded: " << s.damaged.size() << " of its "
            << s.damaged.size() + s.files.size()
            << " files are damaged, its slices would have a gap" << std::endl;
  const ScanRecord& first = *s.damaged.front();
  t_lastError = first.path + ": " + first.error + " (" + std::to_string(s.damaged.size()) +
                " of the series' " + std::to_string(s.damaged.size() + s.files.size()) +
                " files are damaged; its slices would have a gap)";
  return true;
}

struct FolderScan {
  std::vector<ScanRecord> records;
  std::vector<Series> series;
  std::vector<LoadUnit> units;
  std::vector<Refusal> refused;
  bool listed = false;
  std::string error;
};

void splitForLoading(FolderScan* scan);

void scanFolder(ReaderPool& pool, const char* directory, bool recursive,
                const std::vector<DicomTagKey>& extra, FolderScan* out) {
  std::vector<std::string> paths;
  t_lastError.clear();
  out->listed = listFolder(directory, recursive, &paths, &out->error);
  if (!out->listed) {
    t_lastError = out->error;
    return;
  }
  out->records = scanFiles(pool, paths, extra, &out->error);
  // A scan that did not end (no reader, out of time, cancelled) finds no
  // series: part of a series would be taken for the whole.
  if (out->error.empty()) {
    out->series = groupSeries(out->records);
    splitForLoading(out);
  } else {
    t_lastError = out->error;
  }
}

// ------------------------------------------------------------ ordering

std::vector<double> orientationOf(const ScanRecord& r) {
  std::vector<double> o = parseNumbers(r.value(kOrientation));
  return o;
}

std::vector<const ScanRecord*> sliceOrder(std::vector<const ScanRecord*> files, bool direct) {
  if (files.empty()) return files;
  double normal[3] = {0, 0, 1};
  std::vector<double> o = orientationOf(*files[0]);
  if (o.size() >= 6 && std::all_of(o.begin(), o.begin() + 6, [](double v) {
        return std::isfinite(v);
      })) {
    double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                   o[0] * o[4] - o[1] * o[3]};
    if (n[0] != 0 || n[1] != 0 || n[2] != 0) std::copy(n, n + 3, normal);
  }
  struct Key {
    double distance;
    long long instance;
    const ScanRecord* rec;
  };
  std::vector<Key> keys;
  for (const ScanRecord* r : files) {
    std::vector<double> p = parseNumbers(r->value(kPosition));
    double d = 0;
    if (p.size() >= 3 && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
      d = p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
    keys.push_back({d, integerValue(r->value(kInstance)), r});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.instance != b.instance) return a.instance < b.instance;
    return a.rec->path < b.rec->path;
  });
  std::vector<const ScanRecord*> out;
  for (const Key& k : keys) out.push_back(k.rec);
  if (!direct) std::reverse(out.begin(), out.end());
  return out;
}

// The unit normal (row x column direction) of a file's Image Orientation
// (Patient); false when it gives none.
bool unitNormalOf(const std::vector<double>& o, double normal[3]) {
  if (o.size() < 6 ||
      !std::all_of(o.begin(), o.begin() + 6, [](double v) { return std::isfinite(v); }))
    return false;
  double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                 o[0] * o[4] - o[1] * o[3]};
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!std::isfinite(len) || len == 0) return false;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / len;
  return true;
}

// Two files whose Image Positions (Patient) are closer than this lie at the
// same position.
constexpr double kSamePositionMm = 1e-3;

// The number of distinct Image Positions (Patient) of the files that have
// one, and whether some file repeats the position of another. (A localizer's
// files, in three planes, may share a distance along one normal, but not a
// position.)
size_t distinctPositions(const std::vector<const ScanRecord*>& files, bool* repeats) {
  *repeats = false;
  if (files.empty()) return 0;
  double normal[3] = {0, 0, 1};
  unitNormalOf(orientationOf(*files[0]), normal);
  struct Point {
    double along;
    double p[3];
  };
  std::vector<Point> points;
  for (const ScanRecord* r : files) {
    std::vector<double> p = parseNumbers(r->value(kPosition));
    if (p.size() >= 3 && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
      points.push_back(
          {p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2], {p[0], p[1], p[2]}});
  }
  std::sort(points.begin(), points.end(),
            [](const Point& a, const Point& b) { return a.along < b.along; });
  size_t distinct = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    bool same = false;
    // Only points this close along the normal can be this close at all.
    for (size_t j = i; j-- > 0 && points[i].along - points[j].along <= kSamePositionMm && !same;) {
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double d = points[i].p[k] - points[j].p[k];
        d2 += d * d;
      }
      same = d2 <= kSamePositionMm * kSamePositionMm;
    }
    if (same)
      *repeats = true;
    else
      ++distinct;
  }
  return distinct;
}

// A series whose files repeat positions becomes one unit per echo time when
// every echo time holds each position once; otherwise it is refused. Echo
// times stand in ascending numeric order (texts that are no number last).
void splitForLoading(FolderScan* scan) {
  for (const Series& s : scan->series) {
    // A series with damaged files is counted whole and refused, with the
    // reason, when it is loaded.
    if (!s.damaged.empty() || s.files.empty()) {
      LoadUnit u;
      u.uid = s.uid;
      u.files = s.files;
      u.damaged = s.damaged;
      scan->units.push_back(std::move(u));
      continue;
    }
    bool repeats = false;
    const size_t positions = distinctPositions(s.files, &repeats);
    if (!repeats) {
      LoadUnit u;
      u.uid = s.uid;
      u.files = s.files;
      scan->units.push_back(std::move(u));
      continue;
    }
    std::map<std::string, std::vector<const ScanRecord*>> byEcho;
    for (const ScanRecord* r : s.files) byEcho[trimmed(r->value(kEchoTime))].push_back(r);
    bool split = byEcho.size() > 1;
    for (const auto& kv : byEcho) {
      bool again = false;
      distinctPositions(kv.second, &again);
      if (again) split = false;
    }
    if (!split) {
      Refusal refusal;
      refusal.uid = s.uid;
      refusal.first = s.files.front();
      refusal.files = s.files.size();
      refusal.positions = positions;
      scan->refused.push_back(refusal);
      continue;
    }
    std::vector<std::pair<std::string, std::vector<const ScanRecord*>>> echoes(byEcho.begin(),
                                                                               byEcho.end());
    std::stable_sort(echoes.begin(), echoes.end(), [](const auto& a, const auto& b) {
      const double x = firstNumber(a.first, std::nan("")), y = firstNumber(b.first, std::nan(""));
      if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
      return x < y;
    });
    for (auto& e : echoes) {
      LoadUnit u;
      u.uid = s.uid;
      u.byEchoTime = true;
      u.echoTime = e.first;
      u.files = std::move(e.second);
      scan->units.push_back(std::move(u));
    }
  }
}

gdcm::DataSet imageNumberDataSet(const std::string& text) {
  gdcm::DataSet ds;
  gdcm::DataElement de(gdcm::Tag(0x0020, 0x0013));
  de.SetVR(gdcm::VR::IS);
  std::string t = text;
  if (t.size() % 2) t += ' ';
  de.SetByteValue(t.data(), static_cast<uint32_t>(t.size()));
  ds.Insert(de);
  return ds;
}

std::vector<const ScanRecord*> imageNumberOrder(const std::vector<const ScanRecord*>& files) {
  std::vector<std::pair<gdcm::DataSet, const ScanRecord*>> items;
  for (const ScanRecord* r : files) {
    gdcm::DataSet ds;
    if (r->present[kInstance]) ds = imageNumberDataSet(r->value(kInstance));
    items.push_back({ds, r});
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return imageNumberGreater(a.first, b.first);
  });
  std::vector<const ScanRecord*> out;
  for (const auto& it : items) out.push_back(it.second);
  return out;
}

long long imageNumberOf(const gdcm::DataSet& ds) {
  const gdcm::Tag tag(0x0020, 0x0013);
  if (!ds.FindDataElement(tag)) return 0;
  const gdcm::ByteValue* bv = ds.GetDataElement(tag).GetByteValue();
  if (!bv || !bv->GetPointer()) return 0;
  long long v = integerValue(std::string(bv->GetPointer(), bv->GetLength()));
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return v;
}

// ------------------------------------------------------------ volume assembly

enum class Mode { Series, FirstFrames, SingleFile };

// Copies rows [y0, y1) of a frame into their mirrored rows of dst and widens
// [*lo, *hi] by their values (set from the first value when *any is false).
template <typename T>
void copyRows(T* dst, const T* src, int width, int height, int y0, int y1, T* lo, T* hi,
              bool* any) {
  if (y0 >= y1) return;
  const size_t w = static_cast<size_t>(width);
  T l = *any ? *lo : src[static_cast<size_t>(y0) * w];
  T u = *any ? *hi : l;
  for (int y = y0; y < y1; ++y) {
    const T* s = src + static_cast<size_t>(y) * w;
    std::memcpy(dst + static_cast<size_t>(height - 1 - y) * w, s, w * sizeof(T));
    for (size_t x = 0; x < w; ++x) {
      const T v = s[x];
      if (v < l) l = v;
      if (u < v) u = v;
    }
  }
  *lo = l;
  *hi = u;
  *any = true;
}

// Helper threads that take bands of a task alongside the calling thread:
// copying a large series is bound by the memory traffic of one thread
// otherwise. Between tasks the helpers wait briefly spinning (the next reply
// usually follows within tens of microseconds), then asleep.
class BandWorkers {
 public:
  explicit BandWorkers(unsigned helpers) {
    for (unsigned k = 0; k < helpers; ++k) {
      try {
        threads_.emplace_back([this, k] { loop(k + 1); });
      } catch (const std::exception&) {
        break;  // fewer helpers, same result
      }
    }
  }
  ~BandWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  unsigned bands() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs task(band) for every band, band 0 on this thread; returns when all
  // are done. The task must not throw.
  void run(const std::function<void(unsigned)>& task) {
    if (threads_.empty()) {
      task(0);
      return;
    }
    task_ = &task;
    remaining_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    task(0);
    while (remaining_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    task_ = nullptr;
  }

 private:
  void loop(unsigned band) {
    uint64_t seen = 0;
    for (;;) {
      auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      uint64_t g;
      while ((g = generation_.load(std::memory_order_acquire)) == seen && !stop_.load()) {
        if (std::chrono::steady_clock::now() < spinUntil) {
          std::this_thread::yield();
          continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_.load() != seen || stop_.load(); });
      }
      if (stop_.load()) return;
      seen = g;
      (*task_)(band);
      remaining_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void(unsigned)>* task_ = nullptr;
  std::atomic<uint64_t> generation_{0};
  std::atomic<unsigned> remaining_{0};
  std::atomic<bool> stop_{false};
};

// Copies file `file`'s decoded frames (at src) into their mirrored places:
// frame f of file i into slice depth-1-i of frame f (series), frame 0 only
// (first frames), or frame f into slice depth-1-f (a single file).
class Placer {
 public:
  virtual ~Placer() {}
  virtual VARO::Image* image() = 0;
  // Makes the volume in place of the empty one, its voxels not cleared (every
  // one of them is written by place). False or an exception when there is no
  // memory for it.
  virtual bool allocate(int width, int height, int depth, int frames,
                        BandWorkers* workers) = 0;
  virtual void place(const char* src, int fileIndex, int framesInFile, Mode mode,
                     BandWorkers* workers) = 0;
  virtual void finishMinMax() = 0;
};

template <typename T>
class TypedPlacer : public Placer {
 public:
  explicit TypedPlacer(VARO::ImageBase<T>* img) : img_(img) {}
  VARO::Image* image() override { return img_; }
  bool allocate(int width, int height, int depth, int frames, BandWorkers* workers) override {
    std::unique_ptr<VARO::Image> made(VARO::detail::createUnclearedImage(
        img_->getGLDataType(), width, height, depth, frames, 1));
    auto* typed = dynamic_cast<VARO::ImageBase<T>*>(made.get());
    if (!typed || !typed->getBuffer()) return false;
    delete img_;
    img_ = typed;
    made.release();
    if (workers) {
      // The first touch of each page, by all threads at once, each in its
      // own part: faulting the pages in is most of the cost of a fresh
      // volume, and it would otherwise fall on the copies one at a time.
      char* data = reinterpret_cast<char*>(img_->getBuffer());
      const size_t bytes = img_->getElementCount() * sizeof(T);
      const unsigned bands = workers->bands();
      workers->run([&](unsigned band) {
        const size_t pages = (bytes + 4095) / 4096;
        for (size_t p = pages * band / bands; p < pages * (band + 1) / bands; ++p)
          data[p * 4096] = 0;
      });
    }
    return true;
  }
  void place(const char* src, int fileIndex, int framesInFile, Mode mode,
             BandWorkers* workers) override {
    const int w = img_->getWidth(), h = img_->getHeight(), d = img_->getDepth();
    const size_t slice = static_cast<size_t>(w) * static_cast<size_t>(h);
    T* base = img_->getBuffer();
    const T* s = reinterpret_cast<const T*>(src);
    const int frames = mode == Mode::FirstFrames ? 1 : framesInFile;
    auto target = [&](int f) {
      size_t z, frameOut;
      if (mode == Mode::SingleFile) {
        z = static_cast<size_t>(d - 1 - f);
        frameOut = 0;
      } else {
        z = static_cast<size_t>(d - 1 - fileIndex);
        frameOut = static_cast<size_t>(f);
      }
      return base + (frameOut * static_cast<size_t>(d) + z) * slice;
    };
    // Each band takes the same rows of every frame and keeps its own range.
    const unsigned bands = workers ? workers->bands() : 1;
    struct Range {
      T lo = T(), hi = T();
      bool any = false;
    };
    std::vector<Range> ranges(bands);
    auto copyBand = [&](unsigned b) {
      const int y0 = static_cast<int>(static_cast<long long>(h) * b / bands);
      const int y1 = static_cast<int>(static_cast<long long>(h) * (b + 1) / bands);
      Range& r = ranges[b];
      for (int f = 0; f < frames; ++f)
        copyRows(target(f), s + static_cast<size_t>(f) * slice, w, h, y0, y1, &r.lo, &r.hi,
                 &r.any);
    };
    if (workers)
      workers->run(copyBand);
    else
      copyBand(0);
    for (const Range& r : ranges) {
      if (!r.any) continue;
      if (first_ || r.lo < mn_) mn_ = r.lo;
      if (first_ || mx_ < r.hi) mx_ = r.hi;
      first_ = false;
    }
  }
  void finishMinMax() override {
    float lo = first_ ? 0.0f : static_cast<float>(mn_);
    float hi = first_ ? 0.0f : static_cast<float>(mx_);
    for (int c = 0; c < img_->getNumberOfChannels(); ++c) img_->setIntensityRange(lo, hi, c);
    img_->setMinValue(lo);
    img_->setMaxValue(hi);
  }

 private:
  VARO::ImageBase<T>* img_;
  T mn_ = T(), mx_ = T();
  bool first_ = true;
};

template <typename T>
std::unique_ptr<Placer> makePlacer() {
  return std::unique_ptr<Placer>(new TypedPlacer<T>(new VARO::ImageBase<T>()));
}

// The voxel type for a pixel type and intercept; null for other pixel types.
std::unique_ptr<Placer> placerFor(const std::string& scalar, float intercept) {
  const bool negative = intercept < 0;
  if (scalar == "INT8") return makePlacer<char>();
  if (scalar == "UINT8") return negative ? makePlacer<char>() : makePlacer<unsigned char>();
  if (scalar == "INT16") return makePlacer<short>();
  if (scalar == "UINT16") return negative ? makePlacer<short>() : makePlacer<unsigned short>();
  if (scalar == "INT32") return makePlacer<int>();
  if (scalar == "UINT32") return negative ? makePlacer<int>() : makePlacer<unsigned int>();
  if (scalar == "FLOAT64") return makePlacer<double>();
  return nullptr;
}

const std::string* elementValue(const std::vector<DicomElementText>& els, uint16_t g,
                                uint16_t e) {
  for (const DicomElementText& x : els)
    if (x.group == g && x.element == e) return &x.value;
  return nullptr;
}

std::string valueOr(const std::vector<DicomElementText>& els, uint16_t g, uint16_t e) {
  const std::string* v = elementValue(els, g, e);
  return v ? *v : std::string();
}

// The "first non-empty value, else ambiguous" rule of series properties.
template <typename Get, typename Set>
void mergeProperty(const std::string& key, const std::string& value, Get get, Set set,
                   std::map<std::string, bool>& seen) {
  auto it = seen.find(key);
  if (it == seen.end()) {
    seen[key] = !value.empty();
    set(key, value);
    return;
  }
  std::string current = get(key);
  if (!it->second) {  // nothing but empty values so far
    if (!value.empty()) {
      set(key, value);
      it->second = true;
    }
    return;
  }
  if (current != value && current != kAmbiguous) set(key, kAmbiguous);
}

struct LoadedFile {
  bool ok = false;
  std::vector<DicomElementText> elements;
};

void printFailure(const std::string& path, const std::string& why) {
  t_lastError = path + ": " + why;
  std::cout << "Could not read DICOM file [" << path << "]: " << why << std::endl;
}

// Reads a load reply's header; false with a reason when it failed.
bool readLoadReply(dicomproto::Reader& r, int32_t info[5], std::string* scalar, uint64_t* bytes,
                   std::string* why) {
  if (r.u8() == 0) {
    *why = r.text();
    if (r.failed()) *why = "unreadable reply of the DICOM reader";
    return false;
  }
  r.text();
  for (int k = 0; k < 5; ++k) info[k] = r.i32();
  *scalar = r.text();
  *bytes = r.u64();
  if (r.failed()) {
    *why = "unreadable reply of the DICOM reader";
    return false;
  }
  return true;
}

// The child's shared memory, at least `bytes` of it, mapped for reading.
// The mapping is kept for the child's next replies (mapping the pages anew
// for every file costs more than decoding it).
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

// The orientation of a series volume, so that the volume can be written back
// where it came from: its columns are the row direction and the column
// direction of the files' Image Orientation (Patient) (the column direction
// as stored, before the rows are mirrored) and the direction in which the
// slice index rises. Voxel slice k holds file n-1-k, so that is the normal
// when the first file lies further along the normal than the last, else
// against it (the normal itself for one file or equal positions). Without a
// usable orientation the identity stays.
void setSeriesOrientation(VARO::Image* img, const std::vector<DicomElementText>& first,
                          const std::vector<DicomElementText>& last) {
  std::vector<double> o = parseNumbers(valueOr(first, 0x0020, 0x0037));
  double normal[3];
  if (!unitNormalOf(o, normal)) return;
  double row[3] = {o[0], o[1], o[2]}, col[3] = {o[3], o[4], o[5]};
  for (double* v : {row, col}) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] /= len;
  }
  std::vector<double> a = parseNumbers(valueOr(first, 0x0020, 0x0032));
  std::vector<double> b = parseNumbers(valueOr(last, 0x0020, 0x0032));
  double sign = 1;
  if (a.size() >= 3 && b.size() >= 3) {
    double along = 0;
    for (size_t k = 0; k < 3; ++k) along += (a[k] - b[k]) * normal[k];
    if (std::isfinite(along) && along < 0) sign = -1;
  }
  float m[9];
  for (int r = 0; r < 3; ++r) {
    m[3 * r + 0] = static_cast<float>(row[r]);
    m[3 * r + 1] = static_cast<float>(col[r]);
    m[3 * r + 2] = static_cast<float>(sign * normal[r]);
  }
  img->setOrientation(m);
}

VARO::Image* assemble(ReaderPool& pool, const std::vector<std::string>& files,
                      float sliceDistance, float spacingT, Mode mode, std::ostream* header) {
  if (files.empty()) return nullptr;
  const size_t n = files.size();
  std::unique_ptr<Placer> placer;
  std::vector<LoadedFile> loaded(n);
  std::string failure;  // why the load failed; the failing file
  std::string failedPath;
  int32_t first[5] = {0, 0, 0, 0, 0};  // columns, rows, frames, bits, samples
  size_t frameBytes = 0;
  float intercept = 0;
  float position[3] = {0, 0, 0};
  float spacing[4] = {1, 1, 1, 1};

  std::unique_ptr<BandWorkers> workers;
  auto handle = [&](size_t i, const Outcome& o) -> bool {
    if (o.died) {
      failedPath = files[i];
      failure = "the DICOM reader stopped on it (damaged file)";
      return false;
    }
    dicomproto::Reader r(o.data, o.size);
    int32_t info[5];
    std::string scalar, why;
    uint64_t bytes = 0;
    if (!readLoadReply(r, info, &scalar, &bytes, &why) || !readElements(r, &loaded[i].elements)) {
      failedPath = files[i];
      failure = why.empty() ? "unreadable reply of the DICOM reader" : why;
      return false;
    }
    if (i == 0) {
      std::copy(info, info + 5, first);
      const std::vector<DicomElementText>& els = loaded[0].elements;
      intercept = static_cast<float>(firstNumber(valueOr(els, 0x0028, 0x1052), 0));
      std::vector<double> ps = parseNumbers(valueOr(els, 0x0028, 0x0030));
      double rowSpacing = ps.size() > 0 ? ps[0] : 1;
      double colSpacing = ps.size() > 1 ? ps[1] : 1;
      std::vector<double> pos = parseNumbers(valueOr(els, 0x0020, 0x0032));
      for (int k = 0; k < 3; ++k)
        position[k] =
            pos.size() > static_cast<size_t>(k) && std::isfinite(pos[static_cast<size_t>(k)])
                ? static_cast<float>(pos[static_cast<size_t>(k)])
                : 0.0f;
      int depth, framesOut;
      // A spacing that is not a finite, normal number in single precision
      // is read as 1 (a single file keeps the sign of its pixel spacing).
      if (mode == Mode::SingleFile) {
        const double read[4] = {
            colSpacing, rowSpacing,
            sliceSpacingOf(valueOr(els, 0x0018, 0x0088), valueOr(els, 0x0018, 0x0050)), 1};
        VARO::checkedSpacings(read, spacing, 4, files[0], true);
        depth = first[2];
        framesOut = 1;
      } else {
        const double read[4] = {std::fabs(colSpacing), std::fabs(rowSpacing), sliceDistance,
                                spacingT};
        VARO::checkedSpacings(read, spacing, 4, files[0]);
        depth = static_cast<int>(n);
        framesOut = mode == Mode::Series ? first[2] : 1;
      }
      if (header) {
        *header << "Dimensions " << first[0] << " x " << first[1] << " x " << depth << " x "
                << framesOut << "\n"
                << "Spacing " << spacing[0] << " x " << spacing[1] << " x " << spacing[2]
                << " x " << spacing[3] << "\n"
                << "PixelType " << scalar << std::endl;
      }
      placer = placerFor(scalar, intercept);
      if (!placer) {
        failedPath = files[0];
        failure = "pixel type " + scalar + " is not read";
        return false;
      }
      const uint64_t elements = static_cast<uint64_t>(first[0]) * static_cast<uint64_t>(first[1]) *
                                static_cast<uint64_t>(depth) * static_cast<uint64_t>(framesOut);
      if (n > static_cast<size_t>(INT_MAX) || elements >= (uint64_t(1) << 32)) {
        failedPath = files[0];
        failure = "the volume would hold 2^32 voxels or more";
        return false;
      }
      // Large volumes are copied by several threads.
      if (elements * static_cast<uint64_t>(first[3] / 8) >= (uint64_t(16) << 20) &&
          copyHelpers() > 0)
        workers.reset(new BandWorkers(copyHelpers()));
      try {
        if (!placer->allocate(first[0], first[1], depth, framesOut, workers.get()))
          throw std::bad_alloc();
      } catch (const std::exception&) {
        failedPath = files[0];
        failure = "no memory for the volume";
        return false;
      }
      std::cout << "Data Type " << placer->image()->getGLDataType() << std::endl;
      frameBytes = static_cast<size_t>(first[0]) * static_cast<size_t>(first[1]) *
                   static_cast<size_t>(first[3] / 8);
    }
    // Exactly the bytes of its frames (of its first frame), else refused.
    const int framesInFile = info[2];
    const int framesSent = mode == Mode::FirstFrames ? 1 : framesInFile;
    if (info[0] != first[0] || info[1] != first[1] || info[3] != first[3] || info[4] != 1 ||
        (mode != Mode::FirstFrames && info[2] != first[2]) || framesInFile < 1 ||
        bytes != static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(framesSent)) {
      failedPath = files[i];
      failure = "differs in size or pixel type from the first file";
      return false;
    }
    const char* view = sharedView(o.child, o.offset + bytes);
    const char* src = view ? view + o.offset : nullptr;
    if (!src) {
      failedPath = files[i];
      failure = "its pixel data could not be taken from the DICOM reader";
      return false;
    }
    placer->place(src, static_cast<int>(i), framesSent, mode, workers.get());
    loaded[i].ok = true;
    return true;
  };

  auto deleteImage = [&]() {
    if (placer) delete placer->image();
    placer.reset();
  };

  // The first file alone: it decides sizes and type; the rest may share
  // several children.
  const bool firstFrameOnly = mode == Mode::FirstFrames;
  LoadExpectation any;
  bool ok = pool.run(
      1, 1, 1, 0,
      [&](size_t, uint64_t offset) {
        return loadRequest(files[0], any, true, offset, firstFrameOnly);
      },
      handle);
  if (ok && n > 1) {
    LoadExpectation e;
    e.columns = first[0];
    e.rows = first[1];
    e.frames = firstFrameOnly ? -1 : first[2];
    e.bits = first[3];
    e.samples = 1;
    const uint64_t slotBytes =
        static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(firstFrameOnly ? 1 : first[2]);
    // Files 1.. are jobs 0..: shift the index.
    ok = pool.run(
        n - 1, parallelism(n - 1), kQueueDepth, slotBytes,
        [&](size_t k, uint64_t offset) {
          return loadRequest(files[k + 1], e, true, offset, firstFrameOnly);
        },
        [&](size_t k, const Outcome& o) { return handle(k + 1, o); });
  }
  if (!ok || !placer) {
    if (failure.empty()) {
      failedPath = files[0];
      failure = pool.error().empty() ? "not read" : pool.error();
    }
    printFailure(failedPath, failure);
    deleteImage();
    return nullptr;
  }
  VARO::Image* img = placer->image();
  placer->finishMinMax();

  // Properties, files in order; the slice of file i is depth-1-i.
  try {
    if (mode == Mode::SingleFile) {
      img->setProperty("filename", files[0]);
      for (const DicomElementText& e : loaded[0].elements)
        img->setProperty(e.name.empty() ? hexKey(e.group, e.element) : e.name, e.value);
    } else {
      std::map<std::string, bool> seenImage;
      for (size_t i = 0; i < n; ++i) {
        const int slice = static_cast<int>(n - 1 - i);
        std::map<std::string, bool> seenSlice;
        for (const DicomElementText& e : loaded[i].elements) {
          std::string key = e.name;
          if (key.empty())
            key = mode == Mode::Series ? "gdcm::Unknown " + hexKey(e.group, e.element)
                                       : std::string("gdcm::Unknown");
          if (mode == Mode::Series)
            mergeProperty(
                key, e.value, [&](const std::string& k) { return img->getProperty(k); },
                [&](const std::string& k, const std::string& v) { img->setProperty(k, v); },
                seenImage);
          mergeProperty(
              key, e.value,
              [&](const std::string& k) { return img->getSliceProperty(slice, k); },
              [&](const std::string& k, const std::string& v) {
                img->setSliceProperty(slice, k, v);
              },
              seenSlice);
        }
      }
    }
  } catch (const std::exception& ex) {
    printFailure(files[0], std::string("properties could not be set: ") + ex.what());
    deleteImage();
    return nullptr;
  }

  if (intercept != 0) {
    const size_t count = img->getElementCount();
    for (size_t k = 0; k < count; ++k) img->setValueAt(img->getValueAt(k) + intercept, k);
    img->computeMinMax();
  }
  img->setPosition(position);
  if (mode != Mode::SingleFile)
    setSeriesOrientation(img, loaded.front().elements, loaded.back().elements);
  std::cout << "Origin " << position[0] << ", " << position[1] << ", " << position[2]
            << std::endl;
  img->setSpacing(spacing[0], spacing[1], spacing[2], spacing[3]);
  std::cout << "Loaded Image, resolution " << img->getWidth() << " x " << img->getHeight()
            << " x " << img->getDepth() << ", min " << img->getMinValue()
            << ", max = " << img->getMaxValue() << std::endl;
  placer.reset();
  return img;
}

// Shared by loadDicomSeries and loadDicomSeriesByImageNumber.
VARO::Image* loadSeries(const char* directory, bool recursive, unsigned int seriesIndex,
                        bool byImageNumber, bool sortDirect, bool useGdcmSpacing) {
  std::cout << "Dir Name :[" << (directory ? directory : "") << "]" << std::endl;
  ReaderPool pool;
  FolderScan scan;
  scanFolder(pool, directory, recursive, {}, &scan);
  std::cout << " -----Finish parsing :[" << (directory ? directory : "") << "]" << std::endl;
  if (!scan.listed || !scan.error.empty()) {
    std::cout << "Could not scan [" << (directory ? directory : "") << "]: " << scan.error
              << std::endl;
    return nullptr;
  }
  if (seriesIndex >= scan.units.size()) {
    if (t_lastError.empty())
      t_lastError = "the folder holds no series #" + std::to_string(seriesIndex);
    return nullptr;
  }
  const LoadUnit& s = scan.units[seriesIndex];
  if (refuseDamaged(s)) return nullptr;
  std::vector<const ScanRecord*> order =
      byImageNumber ? imageNumberOrder(s.files) : sliceOrder(s.files, sortDirect);
  std::cout << " -----Finish sorting" << std::endl;

  const ScanRecord& firstFile = *order.front();
  const ScanRecord& lastFile = *order.back();
  const size_t n = order.size();
  float libSpacing =
      narrowed(sliceSpacingOf(firstFile.value(kSpacingBetween), firstFile.value(kThickness)));
  float distance = 0;
  if (n > 1 && !useGdcmSpacing) {
    std::vector<double> a = parseNumbers(firstFile.value(kPosition));
    std::vector<double> b = parseNumbers(lastFile.value(kPosition));
    if (a.size() >= 3 && b.size() >= 3 && std::isfinite(a[2]) && std::isfinite(b[2])) {
      // Along the normal: z alone is 0 for sagittal or coronal slices.
      double normal[3] = {0, 0, 1};
      std::vector<double> o = orientationOf(firstFile);
      if (o.size() >= 6) {
        double c[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                       o[0] * o[4] - o[1] * o[3]};
        double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (std::isfinite(len) && len > 0)
          for (int k = 0; k < 3; ++k) normal[k] = c[k] / len;
      }
      double along = 0;
      for (int k = 0; k < 3; ++k) along += (b[static_cast<size_t>(k)] - a[static_cast<size_t>(k)]) * normal[k];
      distance = std::fabs(static_cast<float>(along) / static_cast<float>(n - 1));
      if (!std::isfinite(distance)) distance = 0;
    }
  }
  if (distance == 0) distance = std::fabs(libSpacing);
  std::vector<std::string> files;
  for (const ScanRecord* r : order) files.push_back(r->path);
  return assemble(pool, files, distance, byImageNumber ? 1.0f : std::fabs(libSpacing),
                  byImageNumber ? Mode::FirstFrames : Mode::Series, &std::cout);
}

}  // namespace

// ------------------------------------------------------------ public functions

std::string lastDicomError() { return t_lastError; }

DicomSeriesOverview describeDicomSeries(const char* directory, bool recursive) {
  ReaderPool pool;
  FolderScan scan;
  scanFolder(pool, directory, recursive, {}, &scan);
  if (scan.listed && !scan.error.empty())
    std::cout << "Could not scan [" << directory << "]: " << scan.error << std::endl;
  DicomSeriesOverview out;
  for (const LoadUnit& u : scan.units) {
    DicomSeriesEntry e;
    e.uid = u.uid;
    e.byEchoTime = u.byEchoTime;
    e.echoTime = u.echoTime;
    if (!u.files.empty()) {  // else damaged files alone: 0 x 0 x 0
      const ScanRecord& f = *u.files.front();
      e.columns = static_cast<int>(integerValue(f.value(kColumns)));
      e.rows = static_cast<int>(integerValue(f.value(kRows)));
    }
    e.files = u.files.size();
    out.series.push_back(std::move(e));
  }
  for (const Refusal& r : scan.refused) {
    DicomRefusedSeries e;
    e.uid = r.uid;
    e.patientName = trimmed(r.first->value(kPatientName));
    e.description = trimmed(r.first->value(kSeriesDescription));
    e.files = r.files;
    e.positions = r.positions;
    out.refused.push_back(std::move(e));
  }
  return out;
}

int countDicomSeries(const char* directory, bool recursive) {
  return static_cast<int>(describeDicomSeries(directory, recursive).series.size());
}

std::vector<std::string> listDicomSeries(const char* directory, bool recursive) {
  std::vector<std::string> out;
  for (const DicomSeriesEntry& e : describeDicomSeries(directory, recursive).series)
    out.push_back(std::to_string(e.columns) + " x " + std::to_string(e.rows) + " x " +
                  std::to_string(e.files));
  if (out.empty()) out.push_back(std::string());
  return out;
}

VARO::Image* loadDicomSeries(const char* directory, bool recursive, unsigned int seriesIndex,
                             bool sortDirect, bool useGdcmSpacing) {
  return loadSeries(directory, recursive, seriesIndex, false, sortDirect, useGdcmSpacing);
}

VARO::Image* loadDicomSeriesByImageNumber(const char* directory, bool recursive,
                                          unsigned int seriesIndex, bool useGdcmSpacing) {
  return loadSeries(directory, recursive, seriesIndex, true, false, useGdcmSpacing);
}

VARO::Image* loadDicomFile(const char* path) {
  std::cout << "File Name :[" << (path ? path : "") << "]" << std::endl;
  t_lastError.clear();
  if (!path) return nullptr;
  ReaderPool pool;
  return assemble(pool, {std::string(path)}, 0, 1, Mode::SingleFile, &std::cout);
}

bool imageNumberLess(const gdcm::DataSet& a, const gdcm::DataSet& b) {
  long long na = imageNumberOf(a);
  long long nb = imageNumberOf(b);
  return na < nb;
}

bool imageNumberGreater(const gdcm::DataSet& a, const gdcm::DataSet& b) {
  long long na = imageNumberOf(a);
  long long nb = imageNumberOf(b);
  return na > nb;
}

std::vector<DicomScannedSeries> scanDicomSeries(const char* directory, bool recursive,
                                                const std::vector<DicomTagKey>& tags) {
  ReaderPool pool;
  FolderScan scan;
  scanFolder(pool, directory, recursive, tags, &scan);
  std::vector<DicomScannedSeries> out;
  for (const Series& s : scan.series) {
    if (s.files.empty()) continue;  // no file of it can be read
    DicomScannedSeries ds;
    ds.uid = s.uid;
    for (const ScanRecord* r : s.damaged) ds.damaged.push_back({r->path, r->error});
    for (const ScanRecord* r : s.files) {
      DicomScannedFile f;
      f.path = r->path;
      for (size_t k = 0; k < tags.size(); ++k) {
        f.values.push_back(trimmed(r->values[kStdTagCount + k]));
        f.present.push_back(r->present[kStdTagCount + k]);
      }
      ds.files.push_back(std::move(f));
    }
    out.push_back(std::move(ds));
  }
  return out;
}

std::vector<std::string> sortDicomFilesBySlice(const std::vector<std::string>& files,
                                               bool direct) {
  ReaderPool pool;
  std::vector<ScanRecord> records = scanFiles(pool, files, {}, nullptr);
  std::vector<const ScanRecord*> good;
  std::vector<std::string> bad;
  for (const ScanRecord& r : records) {
    if (r.ok)
      good.push_back(&r);
    else
      bad.push_back(r.path);
  }
  std::vector<std::string> out;
  for (const ScanRecord* r : sliceOrder(good, direct)) out.push_back(r->path);
  out.insert(out.end(), bad.begin(), bad.end());
  return out;
}

std::vector<DicomFileElements> readDicomElements(const std::vector<std::string>& paths,
                                                bool upToPixelData) {
  std::vector<DicomFileElements> out(paths.size());
  if (paths.empty()) return out;
  ReaderPool pool;
  auto request = [&](size_t i, uint64_t) { return elementsRequest(paths[i], upToPixelData); };
  bool ran = pool.run(paths.size(), 1, kQueueDepth, 0, request, [&](size_t i, const Outcome& o) {
    DicomFileElements& f = out[i];
    if (o.died) {
      f.error = "the DICOM reader stopped on it (damaged file)";
      return true;
    }
    dicomproto::Reader r(o.data, o.size);
    bool ok = r.u8() != 0;
    std::string msg = r.text();
    if (!ok) {
      f.error = r.failed() ? "unreadable reply of the DICOM reader" : msg;
      return true;
    }
    f.ok = readElements(r, &f.elements);
    if (!f.ok) {
      f.elements.clear();
      f.error = "unreadable reply of the DICOM reader";
    }
    return true;
  });
  if (!ran) {
    for (DicomFileElements& f : out)
      if (!f.ok && f.error.empty()) f.error = pool.error();
  }
  return out;
}

DicomFileGeometry readDicomFileGeometry(const char* path) {
  DicomFileGeometry g;
  if (!path) {
    g.error = "no file";
    return g;
  }
  ReaderPool pool;
  std::string error;
  std::vector<ScanRecord> recs = scanFiles(pool, {std::string(path)}, {}, &error);
  const ScanRecord& r = recs[0];
  if (!r.ok) {
    g.error = error.empty() ? "not a readable DICOM file" : error;
    return g;
  }
  g.ok = true;
  g.columns = static_cast<int>(integerValue(r.value(kColumns)));
  g.rows = static_cast<int>(integerValue(r.value(kRows)));
  g.frames = r.present[kFrames] ? static_cast<int>(integerValue(r.value(kFrames))) : 1;
  std::vector<double> ps = parseNumbers(r.value(kPixelSpacing));
  g.pixelSpacing[0] = usableSpacing(ps.size() > 0 ? ps[0] : 1);
  g.pixelSpacing[1] = usableSpacing(ps.size() > 1 ? ps[1] : 1);
  g.sliceSpacing = narrowed(sliceSpacingOf(r.value(kSpacingBetween), r.value(kThickness)));
  std::vector<double> pos = parseNumbers(r.value(kPosition));
  if (pos.size() >= 3 && std::isfinite(pos[0]) && std::isfinite(pos[1]) &&
      std::isfinite(pos[2])) {
    g.hasPosition = true;
    std::copy(pos.begin(), pos.begin() + 3, g.position);
  }
  std::vector<double> loc = parseNumbers(r.value(kSliceLocation));
  if (!loc.empty() && std::isfinite(loc[0])) {
    g.hasSliceLocation = true;
    g.sliceLocation = loc[0];
  }
  g.pixelType = r.scalarType;
  return g;
}

VARO::Image* assembleDicomVolume(const std::vector<std::string>& files, float sliceDistance,
                                 float spacingT, DicomAssembly how, std::ostream* headerLines) {
  t_lastError.clear();
  ReaderPool pool;
  return assemble(pool, files, sliceDistance, spacingT,
                  how == DicomAssembly::Series ? Mode::Series : Mode::FirstFrames, headerLines);
}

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

DicomProgressHandler setDicomProgressHandler(DicomProgressHandler handler) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  std::swap(handler, g_progress);
  return handler;
}

void releaseDicomReaders() { idleChildren().release(); }

long dicomReaderPeakKb() { return g_peakChildKb.load(); }

void resetDicomReaderPeak() { g_peakChildKb.store(0); }

void setDicomReaderTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : 30000); }
