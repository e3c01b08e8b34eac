// The reader children as processes (see DicomReaderChild.h), and the
// settings every reader call shares.
#include "files/dicom/DicomReaderChild.h"
#include "files/dicom/DicomReaderTesting.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace {

using dicomread::Child;

// ------------------------------------------------------------ settings

std::mutex g_settingsMutex;
std::string g_programOverride;
std::atomic<int> g_timeoutMs{30000};
std::atomic<int> g_budgetMs{120000};
// The largest peak resident size (KiB) of the workers of the reader
// children ended gracefully since the last reset, and the sums of their
// counts.
std::atomic<long> g_peakChildKb{0};
std::atomic<uint64_t> g_readCalls{0}, g_bytesRead{0}, g_bytesInflated{0}, g_pageFaults{0};

// ------------------------------------------------------------ processes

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

// What a reader's usage report (its last frame, among what it wrote while
// it ended) tells.
void noteUsageFrom(const std::vector<char>& out) {
  size_t pos = 0;
  uint32_t n = 0;
  while (dicomproto::frameAt(out.data(), out.size(), pos, &n) == dicomproto::FrameState::kWhole) {
    dicomproto::UsageReport u;
    if (dicomproto::decode(out.data() + pos + 4, n, &u)) {
      long seen = g_peakChildKb.load();
      const long kb = static_cast<long>(u.peakKb);
      while (kb > seen && !g_peakChildKb.compare_exchange_weak(seen, kb)) {
      }
      g_readCalls += u.readCalls;
      g_bytesRead += u.bytesRead;
      g_bytesInflated += u.bytesInflated;
      g_pageFaults += u.pageFaults;
    }
    pos += dicomproto::kFrameOverhead + n;
  }
}

// A child's shared memory: kSharedBytes, sparse, sealed against any change
// of its size and against further seals, before the child gets it.
int sealedSharedMemory(std::string* error) {
  const int fd = ::memfd_create("tivore-dicom-reader", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    *error = std::string("no shared memory: ") + std::strerror(errno);
    return -1;
  }
  if (::ftruncate(fd, static_cast<off_t>(dicomread::kSharedBytes)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    *error = std::string("no sealed shared memory: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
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
    for (Child& c : idle_) dicomread::stopChild(c);
  }
  bool take(Child* out);
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != ::getpid()) return;
    for (Child& c : idle_) dicomread::stopChild(c, true);
    idle_.clear();
  }
  void give(Child& c);

 private:
  static constexpr size_t kMaxIdle = dicomread::kMaxReaders;
  // Pages of shared memory kept from one run to the next: fresh shared
  // pages cost a fault each, on both sides, for every load.
  static constexpr uint64_t kKeptSharedBytes = uint64_t(8) << 20;
  std::mutex mutex_;
  std::vector<Child> idle_;
  pid_t owner_ = ::getpid();
};

bool IdleChildren::take(Child* out) {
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
      dicomread::stopChild(c);
      continue;
    }
    // An idle child writes nothing; output or a closed pipe means it died.
    struct pollfd p = {c.fromChild, POLLIN, 0};
    int status = 0;
    if (::poll(&p, 1, 0) == 0 && ::waitpid(c.pid, &status, WNOHANG) == 0) {
      *out = std::move(c);
      return true;
    }
    dicomread::stopChild(c);
  }
  return false;
}

void IdleChildren::give(Child& c) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (owner_ != ::getpid() || idle_.size() >= kMaxIdle || !c.running() || !c.greeted ||
      !c.buffer.empty()) {
    dicomread::stopChild(c);
    return;
  }
  // Its pages given back when it holds more than a few: holes punched, the
  // size (sealed) kept.
  if (::lseek(c.memfd, static_cast<off_t>(kKeptSharedBytes), SEEK_DATA) >= 0) {
    dicomread::unmapView(c);
    if (::fallocate(c.memfd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                    static_cast<off_t>(dicomread::kSharedBytes)) != 0) {
      dicomread::stopChild(c);
      return;
    }
  }
  idle_.push_back(std::move(c));
  c = Child();
}

IdleChildren& idleChildren() {
  static IdleChildren cache;
  return cache;
}

}  // namespace

namespace dicomread {

void unmapView(Child& c) {
  if (c.view) ::munmap(const_cast<char*>(c.view), static_cast<size_t>(c.viewSize));
  c.view = nullptr;
  c.viewSize = 0;
}

void stopChild(Child& c, bool graceful, int* status) {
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
        noteUsageFrom(c.buffer);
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
  c.greeted = false;
}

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

void drainToEnd(Child& c) {
  if (c.pid > 0) ::kill(c.pid, SIGKILL);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (c.fromChild >= 0 && drain(c, c.deadline)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    struct pollfd p = {c.fromChild, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

bool libraryEnd(int signal) {
  return signal == 0 || signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS ||
         signal == SIGFPE || signal == SIGILL || signal == SIGTRAP || signal == SIGSYS;
}

int endingSignal(int status) {
  if (status < 0) return 0;
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  if (WIFEXITED(status) && WEXITSTATUS(status) > 128) return WEXITSTATUS(status) - 128;
  return 0;
}

std::string endingText(int status) {
  if (status >= 0 && WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (status >= 0 && WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "no end seen";
}

bool startChild(Child& c, std::string* error) {
  stopChild(c);
  const std::string program = dicomReaderProgram();
  // Requests on a unix socket, frames on a pipe.
  int req[2] = {-1, -1}, rep[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, req) != 0 ||
      ::pipe2(rep, O_CLOEXEC) != 0) {
    *error = program + ": cannot create pipes: " + std::strerror(errno);
    for (int fd : {req[0], req[1], rep[0], rep[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  const int mem = sealedSharedMemory(error);
  if (mem < 0) {
    *error = program + ": " + *error;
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
    *error = program + ": " + std::strerror(rc);
    stopChild(c);
    return false;
  }
  c.pid = pid;
  c.program = program;
  c.greeted = false;
  ::fcntl(c.fromChild, F_SETFL, ::fcntl(c.fromChild, F_GETFL) | O_NONBLOCK);
  return true;
}

bool takeIdleChild(Child* out) { return idleChildren().take(out); }
void giveIdleChild(Child& c) { idleChildren().give(c); }

ReaderUsage readerUsage() {
  ReaderUsage u;
  u.peakKb = g_peakChildKb.load();
  u.readCalls = g_readCalls.load();
  u.bytesRead = g_bytesRead.load();
  u.bytesInflated = g_bytesInflated.load();
  u.pageFaults = g_pageFaults.load();
  return u;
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
void setDicomReaderTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : 30000); }

int dicomReaderBudgetMs() { return g_budgetMs.load(); }
void setDicomReaderBudgetMs(int ms) { g_budgetMs.store(ms > 0 ? ms : 120000); }

void releaseDicomReaders() { idleChildren().release(); }

void resetDicomReaderPeak() {
  g_peakChildKb.store(0);
  g_readCalls.store(0);
  g_bytesRead.store(0);
  g_bytesInflated.store(0);
  g_pageFaults.store(0);
}
