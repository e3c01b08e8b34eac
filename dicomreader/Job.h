// One request as the reader's worker serves it: its id, the file's Series
// Instance UID once the pre-check read it (told to the supervisor, whose
// death notice names it, and put in every refusal), and the frames the
// worker writes for it on standard output (progress, the answer).
#ifndef TIVORE_READER_JOB_H
#define TIVORE_READER_JOB_H

#include "DicomPreCheck.h"
#include "DicomReaderProtocol.h"
#include "WorkerState.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dicomreader {

class Job {
 public:
  Job(uint64_t id, WorkerState* state) : id_(id), state_(state) {}
  WorkerState* state() const { return state_; }

  void noteSeriesUid(const std::string& uid);

  // Tells the program that the request goes on (done of total), at most
  // about once a second.
  void progress(uint64_t done, uint64_t total);

  // The answer: a refusal (with the file's Series Instance UID when it was
  // read) or a reply.
  std::vector<char> refuse(const dicomcheck::Refusal& why) const;
  std::vector<char> refuse(uint16_t code, std::vector<std::string> args = {}) const;
  // The code of the refusal made, else kNone.
  uint16_t refusedWith() const { return refused_; }
  template <typename Body>
  std::vector<char> reply(const Body& body) const {
    return dicomproto::encodeReply(id_, true, body);
  }

 private:
  uint64_t id_;
  WorkerState* state_;
  std::string seriesUid_;
  mutable uint16_t refused_ = 0;
  std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now();
};

// Writes a frame on standard output as the worker's own: counted begun and
// written in the shared page, so that the supervisor knows whether a worker
// that died cut it short. Ends the worker when the program is gone.
void writeWorkerFrame(WorkerState* state, const std::vector<char>& frame);

}  // namespace dicomreader

#endif
