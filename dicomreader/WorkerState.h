// The page a reader's supervisor shares with its worker (an anonymous
// shared mapping made before the fork): what the supervisor needs to know
// when the worker dies, and the counts of the usage report.
#ifndef TIVORE_READER_WORKERSTATE_H
#define TIVORE_READER_WORKERSTATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace dicomreader {

struct WorkerState {
  // Frames the worker began to write on standard output, and those it
  // wrote whole: a worker that dies between the two may have cut the
  // stream.
  std::atomic<uint64_t> framesBegun{0};
  std::atomic<uint64_t> framesWritten{0};
  // The id of the request the worker works on: recorded before it touches
  // the request's file, cleared (0) once the request's answer is written
  // whole (or the request dropped). A worker that dies with an id recorded
  // died on that request; with none, it held none.
  std::atomic<uint64_t> current{0};
  // The id of the last request the worker finished, recorded before
  // `current` is cleared: it and the requests handed over before it are
  // done, those after it were never begun unless `current` names one.
  std::atomic<uint64_t> done{0};
  // The Series Instance UID the pre-check read of the file of the request
  // `current` names (cleared before that id is recorded; written before the
  // library touches the file).
  static constexpr size_t kMaxUid = 256;
  std::atomic<uint32_t> uidLength{0};
  char uid[kMaxUid];
  // Over every request: the read calls made on their files, the bytes those
  // gave, and the bytes of deflated data sets inflated.
  std::atomic<uint64_t> readCalls{0};
  std::atomic<uint64_t> bytesRead{0};
  std::atomic<uint64_t> bytesInflated{0};

  void setSeriesUid(const std::string& text) {
    uidLength.store(0);
    if (text.empty() || text.size() > kMaxUid) return;
    std::memcpy(uid, text.data(), text.size());
    uidLength.store(static_cast<uint32_t>(text.size()));
  }
  std::string seriesUid() const {
    const uint32_t n = uidLength.load();
    return n <= kMaxUid ? std::string(uid, n) : std::string();
  }
};

// The page, shared with every worker forked after; null when it cannot be
// made.
WorkerState* makeWorkerState();

}  // namespace dicomreader

#endif
