// The reader's worker: a fork of the supervisor, with the DICOM library's
// dictionaries already built, that serves the requests the supervisor
// hands it on their channel one after the other, writes each answer on
// standard output itself (a hop through the supervisor would cost more than
// many a small file's reading), and then counts it finished in the page it
// shares with the supervisor (WorkerState.h), which never waits for it. The
// library ends it on some files; the supervisor then answers for it.
#ifndef TIVORE_READER_WORKER_H
#define TIVORE_READER_WORKER_H

#include "WorkerState.h"

namespace dicomreader {

[[noreturn]] void serveRequests(int channel, WorkerState* state);

}  // namespace dicomreader

#endif
