// Watching a scan or load of the reader children: progress reports passed on
// to the caller's handler and the test probe, a cancel remembered, and the
// budget of a run that reads no file.
#include "files/dicom/DicomWatch.h"

#include <mutex>

namespace dicomread {

namespace {
thread_local Watch* t_watch = nullptr;
thread_local bool t_cancelled = false;
std::mutex g_probeMutex;
DicomProgressProbe g_probe;  // under g_probeMutex
}  // namespace

Watch::Watch(DicomProgressHandler handler)
    : outer_(t_watch), handler_(std::move(handler)), lastChange_(std::chrono::steady_clock::now()) {
  if (outer_) {
    budgetMs_ = outer_->budgetMs_;
    if (!handler_) handler_ = outer_->handler_;
  } else {
    budgetMs_ = dicomReaderBudgetMs();
    t_cancelled = false;
  }
  t_watch = this;
}

Watch::~Watch() { t_watch = outer_; }

Watch* Watch::current() { return t_watch; }

bool Watch::step(size_t done, size_t total) {
  if (cancelled_ || stalled_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (done != lastDone_ || total != lastTotal_) {
    lastDone_ = done;
    lastTotal_ = total;
    lastChange_ = now;
  } else if (now - lastChange_ >= std::chrono::milliseconds(budgetMs_)) {
    stalled_ = true;
    return false;
  }
  DicomProgressProbe probe;
  {
    std::lock_guard<std::mutex> lock(g_probeMutex);
    probe = g_probe;
  }
  if (probe) probe(point_, unit_, done, total);
  if (handler_ && !handler_(done, total)) {
    cancelled_ = true;
    t_cancelled = true;
    return false;
  }
  return true;
}

bool Watch::report(size_t done, size_t total) {
  lastDone_ = SIZE_MAX;  // a report of its own starts the clock afresh
  return step(done, total);
}

std::string Watch::why(const ReaderPool& pool) const {
  const DicomReason r = reason(pool);
  return r.code ? dicomReasonEnglish(r.code, r.args) : pool.error();
}

DicomReason Watch::reason(const ReaderPool& pool) const {
  DicomReason r;
  if (stalled_) {
    r.code = dicomreason::kGaveUp;
    r.args = {std::to_string(budgetMs_ / 1000)};
  } else if (cancelled_) {
    r.code = dicomreason::kCancelled;
  } else {
    r = pool.reason();
  }
  return r;
}

}  // namespace dicomread

bool lastDicomCancelled() { return dicomread::t_cancelled; }
void setDicomProgressProbe(DicomProgressProbe probe) {
  std::lock_guard<std::mutex> lock(dicomread::g_probeMutex);
  dicomread::g_probe = std::move(probe);
}
