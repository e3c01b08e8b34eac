// Faults a test build of the reader child (tivore_dicomreader_test) plays
// on cue, chosen by the environment variable TIVORE_DICOMREADER_FAULT; the
// shipped reader is built without TIVORE_READER_FAULTS and has none of
// them (each call below is then empty). The forms (see Faults.cpp):
//   how:times:counter:path   the first `times` requests for the file at
//       path, counted over every reader by the bytes of the file counter:
//       "worker" (the worker killed as it takes the request), "reader" (the
//       whole reader killed so), "abort" (the worker aborts, as the library
//       does on some files), "stall" (it stops for good), "reply" (killed
//       half-way through writing its reply), "garble" (half of its reply
//       written, then all of it), "drop" (taken and never answered; later
//       requests are), "answered" (killed once its answer is written
//       whole, before the request is recorded finished), "between" (killed
//       once the request is recorded finished, before it takes the next),
//       "written" (killed once its reply is written whole, before it is
//       counted written whole);
//       path "*": any file
//   handover:times:counter   the first `times` hand-overs of requests by a
//       supervisor to its worker, counted over every reader, find the
//       worker gone (killed, and its end awaited, just before)
//   nogreeting:first:counter:last  the readers started first to last
//       (numbered from 1 in the order they start, over every reader, a
//       byte appended to counter for each start) are killed before their
//       greeting
//   exitafter:n:counter      every reader ends once its worker has answered
//       n requests, a byte appended to counter for every answer (the
//       worker's word kEndReader tells the supervisor to end)
//   nomemory:times:counter:path   the first `times` loads of the file at
//       path run out of memory as they decode (as a decode under a cap too
//       small for it does)
//   shrink                   the worker tries to shrink its shared memory
//       once it wrote a load's voxels, before it answers
//   forge:COLUMNSxROWSxBITS  every load is answered with these sizes and no
//       voxels written
#ifndef TIVORE_READER_FAULTS_H
#define TIVORE_READER_FAULTS_H

#include "DicomReaderProtocol.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace dicomreader {
namespace faults {

// The word a worker that played exitafter sends its supervisor in place of
// its usual one.
constexpr char kEndReader = 2;

#ifdef TIVORE_READER_FAULTS
void read();
void greeting();
void handingOver(pid_t worker);
void taken(const std::string& path);
bool dropped();
void answerWritten();
void requestFinished();
void whileWriting(const std::vector<char>& frame);
void frameWritten(const std::vector<char>& frame);
void voxelsWritten();
bool forgedLoad(dicomproto::LoadReply* reply);
bool outOfMemory();
bool endAfterAnswer();
inline bool endsReader(char word) { return word == kEndReader; }
#else
inline void read() {}
inline void greeting() {}
inline void handingOver(pid_t) {}
inline void taken(const std::string&) {}
inline bool dropped() { return false; }
inline void answerWritten() {}
inline void requestFinished() {}
inline void whileWriting(const std::vector<char>&) {}
inline void frameWritten(const std::vector<char>&) {}
inline void voxelsWritten() {}
inline bool forgedLoad(dicomproto::LoadReply*) { return false; }
inline bool outOfMemory() { return false; }
inline bool endAfterAnswer() { return false; }
inline bool endsReader(char) { return false; }
#endif

}  // namespace faults
}  // namespace dicomreader

#endif
