// The readers' texts decoded beside a run (see DicomTextWorker.h).
#include "files/dicom/DicomTextWorker.h"

#include "files/dicom/DicomCharacterSet.h"
#include "files/dicom/DicomTestHooks.h"

#include <system_error>
#include <utility>

namespace dicomread {

namespace {

std::mutex g_latchMutex;
DicomTextLatch g_textLatch;  // under g_latchMutex

// The latch is copied under its mutex but called outside it, so one that blocks does not hold up
// setDicomTextLatch.
void holdAtTextLatch() {
  DicomTextLatch latch;
  {
    std::lock_guard<std::mutex> lock(g_latchMutex);
    latch = g_textLatch;
  }
  if (latch) latch();
}

}  // namespace

DicomTextWorker::~DicomTextWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    // The job being decoded outlives this, since work holds its own pointer to it. Deliveries
    // still in handed_ are destroyed uncalled.
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DicomTextWorker::decode(std::vector<DicomElementText>&& elements, Delivery deliver) {
  if (!dicomTextsNeedDecoding(elements)) {
    deliver(&elements);
    return;
  }
  auto job = std::make_shared<Job>();
  job->elements = std::move(elements);
  // After a failed start the thread stays unjoinable, so the next list that needs decoding tries
  // again.
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had: decoded here.
      decodeDicomElementTexts(job->elements);
      job->decoded = true;
    }
  }
  if (!job->decoded) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(job);
  }
  changed_.notify_all();
  handed_.emplace_back(std::move(job), std::move(deliver));
}

void DicomTextWorker::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    std::shared_ptr<Job> job = queue_.front();
    lock.unlock();
    holdAtTextLatch();
    decodeDicomElementTexts(job->elements);
    lock.lock();
    job->decoded = true;
    // The job stays at the front while it is decoded, which is how drop knows to wait for it; the
    // destructor may have emptied the queue meanwhile.
    if (!queue_.empty() && queue_.front() == job) queue_.pop_front();
    changed_.notify_all();
  }
}

void DicomTextWorker::deliver(std::chrono::milliseconds wait) {
  while (!handed_.empty()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      Job& first = *handed_.front().first;
      if (!changed_.wait_for(lock, wait, [&] { return first.decoded; })) return;
    }
    // Only the first list may use up the wait; later ones go out only if already decoded.
    wait = std::chrono::milliseconds(0);
    std::pair<std::shared_ptr<Job>, Delivery> next = std::move(handed_.front());
    // Taken off before its delivery runs, so a handler that calls decode finds handed_ consistent.
    handed_.pop_front();
    next.second(&next.first->elements);
  }
}

void DicomTextWorker::drop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The job under way (the queue's first) is left to end.
    if (!queue_.empty()) queue_.erase(queue_.begin() + 1, queue_.end());
    // With A, B and C queued, B and C are erased and the wait ends once A is popped. B and C then
    // still have decoded false, and so are delivered as null below.
    changed_.wait(lock, [this] { return queue_.empty(); });
  }
  while (!handed_.empty()) {
    std::pair<std::shared_ptr<Job>, Delivery> next = std::move(handed_.front());
    handed_.pop_front();
    next.second(next.first->decoded ? &next.first->elements : nullptr);
  }
}

}  // namespace dicomread

void setDicomTextLatch(DicomTextLatch latch) {
  std::lock_guard<std::mutex> lock(dicomread::g_latchMutex);
  dicomread::g_textLatch = std::move(latch);
}
