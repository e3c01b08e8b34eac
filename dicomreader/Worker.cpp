#include "Worker.h"

#include "DicomReaderProtocol.h"
#include "DicomReasonCodes.h"
#include "Faults.h"
#include "ReaderMemory.h"
#include "Handlers.h"
#include "Job.h"
#include "SharedMemory.h"
#include "Transport.h"

#include <unistd.h>

#include <exception>
#include <new>
#include <vector>

namespace dicomreader {

namespace {

// The request of a frame, decoded: the worker ends when it is none (the
// supervisor checked its frame; only a program that speaks another
// protocol sends such).
template <typename Request>
Request decoded(const std::vector<char>& payload) {
  Request r;
  if (!dicomproto::decode(payload.data(), payload.size(), &r)) _exit(4);
  return r;
}

// The answer to a request (empty: none, the request dropped).
std::vector<char> answer(const std::vector<char>& payload, Job& job, SharedMemory& shared) {
  const uint8_t type = static_cast<uint8_t>(payload[0]);
  try {
    if (type == dicomproto::kScan) {
      const auto r = decoded<dicomproto::ScanRequest>(payload);
      faults::taken(r.head.path);
      return faults::dropped() ? std::vector<char>() : answerScan(r, job);
    }
    if (type == dicomproto::kElements) {
      const auto r = decoded<dicomproto::ElementsRequest>(payload);
      faults::taken(r.head.path);
      return faults::dropped() ? std::vector<char>() : answerElements(r, job);
    }
    const auto r = decoded<dicomproto::LoadRequest>(payload);
    faults::taken(r.head.path);
    return faults::dropped() ? std::vector<char>() : answerLoad(r, job, shared);
  } catch (const std::bad_alloc&) {
    return job.refuse(dicomreason::kNoMemory);
  } catch (const std::exception& e) {
    // What the library throws on a file is a refusal, with the Series UID
    // the pre-check read; its words are for standard error only.
    return job.refuse(dicomreason::kLibraryCannotRead, {e.what()});
  }
}

}  // namespace

void serveRequests(int channel, WorkerState* state) {
  keepFreedMemory();
  SharedMemory shared;
  FrameBuffer requests;
  std::vector<char> payload;
  for (;;) {
    const FrameRead got = requests.nextFrom(channel, &payload);
    if (got == FrameRead::kEnd) _exit(0);  // the supervisor is done with it
    uint64_t id = 0;
    if (got == FrameRead::kBad || !dicomproto::requestId(payload.data(), payload.size(), &id))
      _exit(4);
    // Nothing of the last file's is told of this request's.
    state->uidLength.store(0);
    state->current.store(id);
    Job job(id, state);
    const std::vector<char> frame = answer(payload, job, shared);
    if (!frame.empty()) {
      writeWorkerFrame(state, frame);
      faults::answerWritten();
    }
    state->done.store(id);
    state->current.store(0);
    faults::requestFinished();
    // A load refused for want of memory is tried once more; the worker
    // ends so that its supervisor forks a fresh one for it (and the
    // requests after), whose address space holds nothing of this one's.
    if (job.refusedWith() == dicomreason::kNoMemory) _exit(0);
    if (faults::endAfterAnswer()) {
      const char word = faults::kEndReader;
      if (!writeAll(channel, &word, 1)) _exit(0);
      for (;;) ::pause();  // until its supervisor's end ends it
    }
  }
}

}  // namespace dicomreader
