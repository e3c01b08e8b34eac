// Waiting for work on a thread of its own, reporting through the watch.
#include "files/DicomWaiting.h"

#include "files/DicomWatch.h"

#include "DicomReasonCodes.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace dicomread {

WatchedWait::WatchedWait() {
  // Taken from the watch of the constructing thread, since Watch::current() is per thread; without
  // a watch it stays empty and report() always says to go on.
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
    // Milliseconds become whole seconds, rounded down: a budget of 2500 gives "2".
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
  // Shared with the thread, which may outlive this call once it is detached.
  auto state = std::make_shared<State>();
  auto job = std::make_shared<std::function<void()>>(std::move(work));
  std::thread thread;
  try {
    thread = std::thread([state, job]() {
      (*job)();
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
      }
      state->ended.notify_all();
    });
  } catch (const std::system_error&) {
    (*job)();
    // No thread could be started, so the work has run here, without reports.
    return true;
  }
  WatchedWait wait;
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->ended.wait_for(lock, kWaitStep, [&] { return state->done; })) {
    // Released while reporting, so that the worker can set done meanwhile.
    lock.unlock();
    const bool goOn = wait.report(0, 0);
    lock.lock();
    // Work that ended during the report counts as finished, even when the report asked to stop.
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
