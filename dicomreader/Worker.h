// The reader's worker: a fork of the supervisor, with the DICOM library's
// dictionaries already built, that serves the requests the supervisor
// hands it on their channel one after the other, writes each answer on
// standard output itself (a hop through the supervisor would cost more than
// many a small file's reading). The page it shares with the supervisor
// (WorkerState.h), which never waits for it, names the request it works on
// from before it touches the file until the answer is written whole, and
// the last one it finished. The library ends it on some files; the
// supervisor then answers for it.
#ifndef TIVORE_READER_WORKER_H
#define TIVORE_READER_WORKER_H

#include "WorkerState.h"

namespace dicomreader {

[[noreturn]] void serveRequests(int channel, WorkerState* state);

}  // namespace dicomreader

#endif
