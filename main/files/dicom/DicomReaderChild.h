// The reader children as processes: starting one (posix_spawn, a socket
// for its requests, a pipe for its frames, its sealed shared memory),
// reading what it writes, ending it, and the idle ones kept for the next
// scan or load of this process. Used by the pool (DicomReaderPool.h).
#ifndef TIVORE_DICOMREADERCHILD_H
#define TIVORE_DICOMREADERCHILD_H

#include "files/dicom/DicomReaderPool.h"

#include <chrono>
#include <string>

namespace dicomread {

// Starts a reader child running dicomReaderProgram(); false with the cause
// in *error (the program and why it cannot be run).
bool startChild(Child& c, std::string* error);

// Ends a child and reaps it. graceful: it is asked to end (its requests'
// channel closed) and given up to a second, so that it reaps its worker and
// tells its usage; else it is killed at once. *status (when given): how it
// ended, -1 when no child ran.
void stopChild(Child& c, bool graceful = false, int* status = nullptr);

// Unmaps the program's view of the child's shared memory, if it has one.
void unmapView(Child& c);

// Reads what the child wrote, without waiting; every byte moves its
// deadline to `deadline`. False at its end (it died or closed its output).
bool drain(Child& c, std::chrono::steady_clock::time_point deadline);
// Kills the child and reads what it wrote until its output ends (for a
// second at most: its worker ends with it).
void drainToEnd(Child& c);

// An idle child of the current reader program, alive, or false.
bool takeIdleChild(Child* out);
// Keeps a child that holds no request for the next run (its shared memory
// emptied when it grew large), or ends it.
void giveIdleChild(Child& c);

// How a reader ended (wait status), in words: "exit status 127", "signal 9".
std::string endingText(int status);
// The signal that ended a reader (wait status), as the reader tells one
// that ended its worker while it wrote (exit status 128 + signal); 0 when
// it ended on its own.
int endingSignal(int status);
// Whether the DICOM library ends a worker itself with this signal (an
// assert, a crash in its code): a file that does so is damaged.
bool libraryEnd(int signal);

}  // namespace dicomread

#endif
