// Waiting for work on a thread of its own, reporting through the watch, and
// the owners of file systems that make that work.
#include "files/dicom/DicomWaiting.h"

#include "files/dicom/DicomTestHooks.h"
#include "files/dicom/DicomWatch.h"

#include "DicomReasonCodes.h"

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace dicomread {

namespace {

// Runs work that may block in a file system on a detached thread of its own for each turn, while
// the asking thread waits and keeps its watch informed. runWatchedInTurn queues a call with the
// turn's owner and waits in steps until it is answered or the watch says stop; serve takes an
// owner's calls one at a time, in the order asked. A path's turn is the device of the mount
// holding it. An owner counts as one running thread while it has calls.
struct ThreadCount {
  std::mutex mutex;
  std::condition_variable ended;
  size_t running = 0;  // under mutex
};
// Never destroyed: an owner held in a call may end it after the program's
// static objects are gone.
ThreadCount& threadCount() {
  static ThreadCount* const count = new ThreadCount;
  return *count;
}

// The test latch of listings: looked for only when set.
std::atomic<bool> g_listingLatchSet{false};
std::mutex g_latchMutex;
DicomListingLatch g_listingLatch;  // under g_latchMutex

// The owners of file systems, by turn. Never destroyed, as the thread
// count.
struct Owners {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<FileSystemOwner>> byTurn;  // under mutex
};
Owners& owners() {
  static Owners* const o = new Owners;
  return *o;
}

// A mount point as mountinfo writes it, its escapes (a backslash and
// three octal digits: "\040" for a space, "\134" for a backslash) replaced
// by the bytes they stand for.
std::string unescapedMountPoint(const std::string& field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t k = 0; k < field.size(); ++k) {
    // "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a space; a backslash without three octal digits
    // after it is copied as it is.
    if (field[k] == '\\' && k + 3 < field.size() && octal(field[k + 1]) &&
        octal(field[k + 2]) && octal(field[k + 3])) {
      out += static_cast<char>(((field[k + 1] - '0') << 6) | ((field[k + 2] - '0') << 3) |
                               (field[k + 3] - '0'));
      k += 3;
    } else {
      out += field[k];
    }
  }
  return out;
}

// The names of an absolute path, in order ("/" has none).
std::vector<std::string> namesOf(const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (char c : path + "/") {
    if (c != '/') {
      name += c;
    } else if (!name.empty()) {
      names.push_back(name);
      name.clear();
    }
  }
  return names;
}

}  // namespace

void readingThreadStarts() {
  ThreadCount& c = threadCount();
  std::lock_guard<std::mutex> lock(c.mutex);
  ++c.running;
}

void readingThreadEnds() {
  ThreadCount& c = threadCount();
  std::lock_guard<std::mutex> lock(c.mutex);
  --c.running;
  c.ended.notify_all();
}

void holdAtListingLatch(const std::string& folder) {
  if (!g_listingLatchSet.load(std::memory_order_acquire)) return;
  DicomListingLatch latch;
  {
    std::lock_guard<std::mutex> lock(g_latchMutex);
    // Copied here and called with the mutex released, so a latch that blocks does not hold up
    // setDicomListingLatch. It can be empty when it was taken away after the flag was read.
    latch = g_listingLatch;
  }
  if (latch) latch(folder);
}

WatchedWait::WatchedWait() {
  if (Watch* watch = Watch::current()) reporter_ = watch->reporter();
}

bool WatchedWait::report(size_t done, size_t total) {
  // Without a watch nothing can say stop, so the wait goes on.
  return !reporter_ || reporter_(done, total);
}

DicomReason waitEndedBecause() {
  DicomReason r;
  const Watch* watch = Watch::current();
  // A stall is told before a cancel when both hold. The budget is told in whole seconds, rounded
  // down: 2500 ms gives 2.
  if (watch && watch->stalled()) {
    r.code = dicomreason::kGaveUp;
    r.args = {std::to_string(std::max(1, dicomReaderBudgetMs()) / 1000)};
  } else if (watch && watch->cancelled()) {
    r.code = dicomreason::kCancelled;
  }
  return r;
}

bool FileSystemOwner::ask(std::shared_ptr<Call> call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      try {
        // The thread may outlive the caller, and so does its owner, which is never destroyed. If
        // it cannot start, the call is not queued and the next ask tries again.
        std::thread(&FileSystemOwner::serve, this).detach();
      } catch (const std::system_error&) {
        return false;
      }
      started_ = true;
    }
    // Only the step from idle to busy counts, so three calls queued together are one running
    // thread. Counted before the push and under mutex_, so serve cannot count the end first.
    if (!current_ && calls_.empty()) readingThreadStarts();
    calls_.push_back(std::move(call));
  }
  asked_.notify_one();
  return true;
}

bool FileSystemOwner::heldInAGivenUpCall() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The thread is still inside work whose asker has stopped waiting; new calls queue behind it.
  return current_ && current_->givenUp && current_->givenUp();
}

void FileSystemOwner::serve() {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      asked_.wait(lock, [this] { return !calls_.empty(); });
      call = std::move(calls_.front());
      calls_.pop_front();
      current_ = call;
    }
    // Done without the mutex, so others can queue calls meanwhile. A call given up while it queued
    // is skipped, yet still answered.
    if (!call->givenUp || !call->givenUp()) call->work();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_.reset();
      if (calls_.empty()) readingThreadEnds();
    }
    if (call->answered) call->answered();
  }
}

FileSystemOwner& fileSystemOwner(const std::string& turn) {
  Owners& o = owners();
  std::lock_guard<std::mutex> lock(o.mutex);
  std::unique_ptr<FileSystemOwner>& owner = o.byTurn[turn];
  if (!owner) owner.reset(new FileSystemOwner);
  return *owner;
}

MountedFileSystem mountHolding(const std::string& mountinfo, const std::string& path) {
  // Normalized as text alone: no file system is asked, and links are not followed.
  const std::vector<std::string> names =
      namesOf(std::filesystem::path(path).lexically_normal().string());
  MountedFileSystem found;
  size_t foundNames = 0;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    // "id parent major:minor root mount-point options ...": no field holds
    // a space, each is written escaped.
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    point = unescapedMountPoint(point);
    if (point.empty() || point[0] != '/') continue;
    const std::vector<std::string> at = namesOf(point);
    // Whole names are compared: /data holds /data/a but not /database.
    if (at.size() > names.size() || !std::equal(at.begin(), at.end(), names.begin())) continue;
    // The deepest mount point wins: for /data/a, /data (one name) beats / (none). At equal depth
    // the later line wins, as a later mount covers the earlier one.
    if (!found.mountPoint.empty() && at.size() < foundNames) continue;
    found.mountPoint = point;
    found.device = device;
    foundNames = at.size();
  }
  return found;
}

std::string mountinfoText() {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream mountinfo;
  if (!in || !(mountinfo << in.rdbuf())) return std::string();
  return mountinfo.str();
}

std::string fileSystemTurnOf(const std::string& mountinfo, const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p(path);
  // Mount points are absolute, so a relative path is put after the working directory first. When
  // no mount is found the turn is empty, and such paths share one owner.
  if (!p.is_absolute()) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);  // asks the process, not the path's file system
    if (ec) return std::string();
    p = here / p;
  }
  return mountHolding(mountinfo, p.string()).device;
}

std::string fileSystemTurnOf(const std::string& folder) {
  return fileSystemTurnOf(mountinfoText(), folder);
}

// After false the work may still be running or waiting in the queue, so it must own what it uses
// and not refer to the caller's locals. After true it has been done.
bool runWatchedInTurn(const std::string& turn, std::function<void()> work) {
  struct Asked {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;  // under mutex
    std::atomic<bool> givenUp{false};
  };
  auto asked = std::make_shared<Asked>();
  auto call = std::make_shared<FileSystemOwner::Call>();
  call->work = std::move(work);
  call->givenUp = [asked] { return asked->givenUp.load(); };
  call->answered = [asked] {
    {
      std::lock_guard<std::mutex> lock(asked->mutex);
      asked->done = true;
    }
    asked->answered.notify_all();
  };
  if (!fileSystemOwner(turn).ask(call)) {
    call->work();
    return true;
  }
  WatchedWait wait;
  std::unique_lock<std::mutex> lock(asked->mutex);
  while (!asked->answered.wait_for(lock, kWaitStep, [&] { return asked->done; })) {
    // Released so the owner can answer during the report. An answer that came in meanwhile counts
    // even when the watch says stop, hence the second look at done.
    lock.unlock();
    const bool goOn = wait.report(0, 0);
    lock.lock();
    if (!goOn && !asked->done) {
      asked->givenUp.store(true);
      return false;
    }
  }
  return true;
}

}  // namespace dicomread

void setDicomListingLatch(DicomListingLatch latch) {
  std::lock_guard<std::mutex> lock(dicomread::g_latchMutex);
  // Stored before the move empties latch; a thread that sees the flag still waits for the mutex
  // before it copies the latch.
  dicomread::g_listingLatchSet.store(static_cast<bool>(latch), std::memory_order_release);
  dicomread::g_listingLatch = std::move(latch);
}

size_t dicomReadingThreads() {
  dicomread::ThreadCount& c = dicomread::threadCount();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.running;
}

void waitForDicomReadingThreads() {
  dicomread::ThreadCount& c = dicomread::threadCount();
  std::unique_lock<std::mutex> lock(c.mutex);
  // There is no time limit: an owner held in a given-up call still counts until that call returns.
  c.ended.wait(lock, [&c] { return c.running == 0; });
}
