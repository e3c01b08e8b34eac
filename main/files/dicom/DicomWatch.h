// Watching a scan or load of the reader children (see Watch).
#ifndef TIVORE_DICOMWATCH_H
#define TIVORE_DICOMWATCH_H

#include "files/dicom/DicomReaderPool.h"
#include "files/dicom/DicomTestHooks.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace dicomread {

// Made before the pool of a scan or load (the pool is given its reporter)
// and kept while the pool runs: the pool's reports go through it to the
// handler of this work (the one given, else that of the watch it is made
// within on this thread) and the test probe. It ends a run
// that read no file for the budget (dicomReaderBudgetMs), however long the
// run has lasted (as the pool itself does between its reports), and
// remembers a cancel, even one the pool's last report of a run could not
// pass on.
class Watch {
 public:
  explicit Watch(DicomProgressHandler handler = DicomProgressHandler());
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The innermost watch of this thread, or null.
  static Watch* current();
  // What the following reports are about.
  void at(DicomProgressPoint point, size_t unit = 0) {
    point_ = point;
    unit_ = unit;
  }
  // A report of its own (the start of a unit); false when cancelled.
  bool report(size_t done, size_t total);
  bool cancelled() const { return cancelled_; }
  bool stalled() const { return stalled_; }
  // Why a run of the pool stopped: the budget, a cancel, or the pool's error;
  // in English, and as a code with its arguments.
  std::string why(const ReaderPool& pool) const;
  DicomReason reason(const ReaderPool& pool) const;
  // The handler a pool watched by this watch reports to.
  DicomProgressHandler reporter() {
    return [this](size_t done, size_t total) { return step(done, total); };
  }

 private:
  bool step(size_t done, size_t total);

  Watch* outer_;
  DicomProgressHandler handler_;
  int budgetMs_;
  DicomProgressPoint point_ = DicomProgressPoint::Scan;
  size_t unit_ = 0;
  size_t lastDone_ = SIZE_MAX, lastTotal_ = SIZE_MAX;
  std::chrono::steady_clock::time_point lastChange_;
  bool cancelled_ = false;
  bool stalled_ = false;
};

// A watch and the pool it watches, made in that order; handler: the
// progress handler of this work.
struct Session {
  explicit Session(DicomProgressHandler handler = DicomProgressHandler())
      : watch(std::move(handler)), pool(watch.reporter()) {}
  Watch watch;
  ReaderPool pool;
};

}  // namespace dicomread

#endif
