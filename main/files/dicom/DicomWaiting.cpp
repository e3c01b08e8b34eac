// Waiting for work on a thread of its own, reporting through the watch.
#include "files/dicom/DicomWaiting.h"

#include "files/dicom/DicomTestHooks.h"
#include "files/dicom/DicomWatch.h"

#include "DicomReasonCodes.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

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

std::mutex g_latchMutex;
DicomListingLatch g_listingLatch;  // under g_latchMutex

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

}  // namespace dicomread

void setDicomListingLatch(DicomListingLatch latch) {
  std::lock_guard<std::mutex> lock(dicomread::g_latchMutex);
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
