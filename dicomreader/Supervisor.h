// The process the program starts: it greets the program, reads the
// requests from standard input itself and hands them to a worker it forked
// (Worker.h) in their order, as they come, keeping those the worker has not
// finished. When the library ends the worker on a file (or a signal from
// outside does), the supervisor answers the request the worker recorded as
// the one it worked on (WorkerState.h) with a death notice naming it, the
// signal and the Series UID the worker's pre-check read; a worker that
// worked on none costs no request a notice. Whenever it finds its worker
// gone (its channel closed, a hand-over refused), it forks a fresh one at
// once, which gets the requests the dead one never began, in a millisecond
// rather than the tens of milliseconds a new process needs. A worker that
// died while it wrote a frame may have cut the stream: the reader then
// ends, with exit status 128 + the signal, as a shell tells it. When
// standard input ends, the reader writes its usage report and ends.
#ifndef TIVORE_READER_SUPERVISOR_H
#define TIVORE_READER_SUPERVISOR_H

namespace dicomreader {

[[noreturn]] void supervise();

}  // namespace dicomreader

#endif
