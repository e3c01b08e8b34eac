// What the tests of reads and listings held in a file system that stops
// answering share: a latch that holds, and a progress handler that counts
// while it holds.
#ifndef TIVORE_TESTS_HELD_TEST_SUPPORT_H
#define TIVORE_TESTS_HELD_TEST_SUPPORT_H

#include "files/dicom/DicomReader.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace dicomtest {

// Holds whoever calls hold() until released, as a read or listing of a
// share that stops answering does. Shared with the latches that hold: it
// outlives a test's case if a held thread does.
struct Held {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, released = false;

  void hold() {
    std::unique_lock<std::mutex> lock(mutex);
    holding = true;
    changed.wait(lock, [this] { return released; });
    holding = false;
  }
  // Holds for d at most.
  template <typename Duration>
  void holdFor(Duration d) {
    std::unique_lock<std::mutex> lock(mutex);
    holding = true;
    changed.wait_for(lock, d, [this] { return released; });
    holding = false;
  }
  bool isHolding() {
    std::lock_guard<std::mutex> lock(mutex);
    return holding;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// A moment that one thread tells and another waits for, as a latch: a test
// reaches the interleaving it names by it, never by a sleep.
struct Moment {
  std::mutex mutex;
  std::condition_variable changed;
  bool come = false;

  void tell() {
    std::lock_guard<std::mutex> lock(mutex);
    come = true;
    changed.notify_all();
  }
  // Waits for it, for d at most (so that a test whose moment never comes
  // fails rather than hangs); whether it came.
  template <typename Duration>
  bool waitFor(Duration d) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, d, [this] { return come; });
  }
};

// A progress handler that counts its calls while held: with cancel, it
// cancels from the fifth on; and it lets the hold go at the 500th, so that
// a wait that neither the cancel nor the budget ends fails rather than
// hangs (while it is still reported).
inline DicomProgressHandler countingWhileHeld(const std::shared_ptr<Held>& held, bool cancel,
                                              size_t* calls) {
  return [held, cancel, calls](size_t, size_t) {
    if (!held->isHolding()) return true;
    if (++*calls == 500) held->release();
    return !cancel || *calls < 5;
  };
}

}  // namespace dicomtest

#endif
