// Waiting for work on a thread of its own, reporting through the watch.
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
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace dicomread {

namespace {

struct ThreadCount {
  std::mutex mutex;
  std::condition_variable ended;
  size_t running = 0;  // under mutex
};
// Never destroyed: a thread left in a read may end after the program's
// static objects are gone.
ThreadCount& threadCount() {
  static ThreadCount* const count = new ThreadCount;
  return *count;
}

// The test latch of listings: looked for only when set.
std::atomic<bool> g_listingLatchSet{false};
std::mutex g_latchMutex;
DicomListingLatch g_listingLatch;  // under g_latchMutex

// The turns whose work runs (runWatchedInTurn). Never destroyed, as the
// thread count.
struct Turns {
  std::mutex mutex;
  std::condition_variable given;
  std::set<std::string> taken;  // under mutex
};
Turns& turns() {
  static Turns* const t = new Turns;
  return *t;
}

void giveTurn(const std::string& turn) {
  Turns& t = turns();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.taken.erase(turn);
  }
  t.given.notify_all();
}

// A mount point as mountinfo writes it, its escapes (a backslash and
// three octal digits: "\040" for a space, "\134" for a backslash) replaced
// by the bytes they stand for.
std::string unescapedMountPoint(const std::string& field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t k = 0; k < field.size(); ++k) {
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
    latch = g_listingLatch;
  }
  if (latch) latch(folder);
}

WatchedWait::WatchedWait() {
  if (Watch* watch = Watch::current()) reporter_ = watch->reporter();
}

bool WatchedWait::report(size_t done, size_t total) {
  return !reporter_ || reporter_(done, total);
}

DicomReason waitEndedBecause() {
  DicomReason r;
  const Watch* watch = Watch::current();
  if (watch && watch->stalled()) {
    r.code = dicomreason::kGaveUp;
    r.args = {std::to_string(std::max(1, dicomReaderBudgetMs()) / 1000)};
  } else if (watch && watch->cancelled()) {
    r.code = dicomreason::kCancelled;
  }
  return r;
}

bool runWatched(std::function<void()> work) {
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  auto job = std::make_shared<std::function<void()>>(std::move(work));
  std::thread thread;
  readingThreadStarts();
  try {
    thread = std::thread([state, job]() mutable {
      (*job)();
      job.reset();  // what the work owns goes with it
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
      }
      state->ended.notify_all();
      state.reset();
      readingThreadEnds();
    });
  } catch (const std::system_error&) {
    readingThreadEnds();
    (*job)();
    return true;
  }
  WatchedWait wait;
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->ended.wait_for(lock, kWaitStep, [&] { return state->done; })) {
    lock.unlock();
    const bool goOn = wait.report(0, 0);
    lock.lock();
    if (!goOn && !state->done) {
      lock.unlock();
      thread.detach();
      return false;
    }
  }
  lock.unlock();
  thread.join();
  return true;
}

MountedFileSystem mountHolding(const std::string& mountinfo, const std::string& path) {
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
    if (at.size() > names.size() || !std::equal(at.begin(), at.end(), names.begin())) continue;
    if (!found.mountPoint.empty() && at.size() < foundNames) continue;
    found.mountPoint = point;
    found.device = device;
    foundNames = at.size();
  }
  return found;
}

std::string fileSystemTurnOf(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path path(folder);
  if (!path.is_absolute()) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);  // asks the process, not the folder's file system
    if (ec) return std::string();
    path = here / path;
  }
  // The kernel's own table: it answers whatever the shares do.
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream mountinfo;
  if (!in || !(mountinfo << in.rdbuf())) return std::string();
  return mountHolding(mountinfo.str(), path.string()).device;
}

std::string fileSystemTurnOfDevice(uint64_t device) {
  const dev_t d = static_cast<dev_t>(device);
  return std::to_string(major(d)) + ":" + std::to_string(minor(d));
}

bool listingRunsOn(const std::string& turn) {
  Turns& t = turns();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.taken.count(turn) != 0 || t.taken.count(std::string()) != 0;
}

bool runWatchedInTurn(const std::string& turn, std::function<void()> work) {
  Turns& t = turns();
  {
    WatchedWait wait;
    std::unique_lock<std::mutex> lock(t.mutex);
    // A stored read left held there tells as well as a listing that the
    // file system stopped answering; its end is not told: it is looked
    // for at every step.
    while (!t.given.wait_for(lock, kWaitStep, [&] {
      return t.taken.count(turn) == 0 && !storedReadHeldOn(turn);
    })) {
      lock.unlock();
      const bool goOn = wait.report(0, 0);
      lock.lock();
      if (!goOn) return false;
    }
    t.taken.insert(turn);
  }
  // Given back once the last holder of the work lets it go: after the work
  // ended, on its thread or on this one, or, if it could not be run at
  // all, as the call fails.
  std::shared_ptr<void> held(nullptr, [turn](void*) { giveTurn(turn); });
  return runWatched([held = std::move(held), work = std::move(work)] { work(); });
}

}  // namespace dicomread

void setDicomListingLatch(DicomListingLatch latch) {
  std::lock_guard<std::mutex> lock(dicomread::g_latchMutex);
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
  c.ended.wait(lock, [&c] { return c.running == 0; });
}
