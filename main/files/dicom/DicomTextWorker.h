// The decoding of the readers' replies' texts (DicomCharacterSet) on a
// thread of its own, beside the run of the reader pool that took them: the
// run's thread (the window's, during a scan or a load) goes on hearing the
// readers and telling its progress however long the texts take, and each
// list decoded is handed back on the run's thread, where the run's reply
// handlers keep what they take.
#ifndef TIVORE_DICOMTEXTWORKER_H
#define TIVORE_DICOMTEXTWORKER_H

#include "files/dicom/DicomReader.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dicomread {

class DicomTextWorker {
 public:
  // Gets the list decoded, or null when the list was dropped undecoded.
  typedef std::function<void(std::vector<DicomElementText>* decoded)> Delivery;

  DicomTextWorker() = default;
  ~DicomTextWorker();  // drops what waits, waits for the list under way
  DicomTextWorker(const DicomTextWorker&) = delete;
  DicomTextWorker& operator=(const DicomTextWorker&) = delete;

  // One reply's elements, decoded by the file's own character set among
  // them (decodeDicomElementTexts): on the worker (started at the first
  // list that needs it), or, when all their values are plain ASCII, here
  // and at once.
  void decode(std::vector<DicomElementText>&& elements, Delivery deliver);
  // Whether a list given to decode is not delivered yet.
  bool pending() const { return !handed_.empty(); }
  // Delivers the lists decoded by now, in the order they were given,
  // waiting up to `wait` for the first of them when it is not decoded yet.
  void deliver(std::chrono::milliseconds wait);
  // Delivers the lists decoded by now and the one under way (waited for),
  // and drops the others (delivered as null).
  void drop();

 private:
  struct Job {
    std::vector<DicomElementText> elements;
    bool decoded = false;
  };
  void work();

  // The lists given and not delivered, oldest first, with their
  // deliveries: only the run's thread touches these.
  std::deque<std::pair<std::shared_ptr<Job>, Delivery>> handed_;
  // What the worker is to decode; the jobs' fields while they are in it
  // belong to the worker (guarded by mutex_ when they leave it).
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace dicomread

#endif
