/*
 * Carries what a request produces to those waiting for it: frames go to standard output, while the
 * Series Instance UID and the frame counts go to a page shared with the supervisor. A refusal
 * carries the UID only if noteSeriesUid ran before it. refuse encodes and returns its frame,
 * whereas progress writes its own at once.
 */
#include "Job.h"

#include "Faults.h"
#include "Transport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace dicomreader {

WorkerState* makeWorkerState() {
  // A shared anonymous mapping is common only to processes forked after this call.
  void* page = ::mmap(nullptr, sizeof(WorkerState), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : new (page) WorkerState();
}

void Job::noteSeriesUid(const std::string& uid) {
  if (uid.empty() || uid == seriesUid_) return;
  seriesUid_ = uid;
  if (state_) state_->setSeriesUid(uid);
}

void Job::progress(uint64_t done, uint64_t total) {
  const auto now = std::chrono::steady_clock::now();
  // The clock starts with the job, so a request done within a second sends no progress.
  if (now - lastProgress_ < std::chrono::seconds(1)) return;
  lastProgress_ = now;
  dicomproto::Progress p;
  p.id = id_;
  p.done = done;
  p.total = total;
  writeWorkerFrame(state_, dicomproto::encode(p));
}

std::vector<char> Job::refuse(const dicomcheck::Refusal& why) const {
  dicomproto::Refusal r;
  r.message = why.english();
  r.seriesUid = seriesUid_;
  r.code = why.code;
  r.args = why.args;
  refused_ = why.code;
  return dicomproto::encodeReply(id_, false, r);
}

std::vector<char> Job::refuse(uint16_t code, std::vector<std::string> args) const {
  dicomcheck::Refusal why;
  why.code = code;
  why.args = std::move(args);
  return refuse(why);
}

void writeWorkerFrame(WorkerState* state, const std::vector<char>& frame) {
  // Begun is counted before the first byte and written after the last, so unequal counts mark a
  // frame cut short.
  state->framesBegun.fetch_add(1);
  faults::whileWriting(frame);
  if (!writeAll(1, frame.data(), frame.size())) _exit(3);  // the program is gone
  faults::frameWritten(frame);
  state->framesWritten.fetch_add(1);
}

}  // namespace dicomreader
