// The faults of the reader's test build (see Faults.h). Compiled into
// tivore_dicomreader_test only.
#include "Faults.h"

#include "Transport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace dicomreader {
namespace faults {

namespace {

// The parts of the variable as read() splits them. What path holds depends on how: a file, "*", or
// for nogreeting the number of the last start to kill. The three sizes stay 0 unless how is forge.
struct Fault {
  std::string how, counter, path;
  long times = 0;
  int32_t columns = 0, rows = 0, bits = 0;
};
// Null when the variable is unset or empty, which turns each hook below into a no-op.
Fault* g_fault = nullptr;
// Set by taken() for the request in hand and acted on by the later hooks; the next taken() clears
// them.
bool g_drop = false, g_cut = false, g_garble = false, g_killAnswered = false, g_killBetween = false,
     g_killWritten = false, g_outOfMemory = false;
long g_answers = 0;

// Appends a byte to the counter file when it holds fewer than `below`
// (below 0: always), under a lock that readers working at once share; its
// size before (-1: it did not append).
long countFrom(long below) {
  const int fd = ::open(g_fault->counter.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  long before = -1;
  struct stat st;
  // Size test and append happen under one lock, so two readers cannot both claim the same number.
  // From an empty file with below 2, the calls return 0, then 1, then -1. Closing the descriptor
  // drops the lock.
  if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && (below < 0 || st.st_size < below) &&
      ::write(fd, "x", 1) == 1)
    before = static_cast<long>(st.st_size);
  ::close(fd);
  return before;
}
bool count(long below) { return countFrom(below) >= 0; }

}  // namespace

void read() {
  const char* v = std::getenv("TIVORE_DICOMREADER_FAULT");
  if (!v || !*v) return;
  const std::string text = v;
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    // After three parts the rest is taken whole, so a path may hold colons: "worker:1:c:/a:b"
    // gives the path "/a:b".
    const size_t colon = parts.size() < 3 ? text.find(':', from) : std::string::npos;
    parts.push_back(text.substr(from, colon == std::string::npos ? colon : colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  g_fault = new Fault;
  g_fault->how = parts[0];
  if (parts.size() > 1) g_fault->times = std::atol(parts[1].c_str());
  if (parts.size() > 2) g_fault->counter = parts[2];
  if (parts.size() > 3) g_fault->path = parts[3];
  if (g_fault->how == "forge" && parts.size() > 1)
    std::sscanf(parts[1].c_str(), "%dx%dx%d", &g_fault->columns, &g_fault->rows, &g_fault->bits);
}

void greeting() {
  if (!g_fault || g_fault->how != "nogreeting") return;
  // The size before the append, plus one, numbers this start: with first 2 and last 3, the starts
  // that find 1 or 2 bytes are killed. A failed append gives 0.
  const long number = countFrom(-1) + 1;
  if (number >= g_fault->times && number <= std::atol(g_fault->path.c_str())) ::raise(SIGKILL);
}

void handingOver(pid_t worker) {
  if (!g_fault || g_fault->how != "handover" || !count(g_fault->times)) return;
  ::kill(worker, SIGKILL);
  siginfo_t info;
  // WNOWAIT leaves the dead worker waitable, so the supervisor can still reap it; an interrupting
  // signal only repeats the wait.
  while (::waitid(P_PID, static_cast<id_t>(worker), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void taken(const std::string& path) {
  g_drop = g_cut = g_garble = g_killAnswered = g_killBetween = g_killWritten = g_outOfMemory = false;
  // count() comes last, because a request for another file must not use up one of the times.
  if (!g_fault || g_fault->path.empty() || (g_fault->path != "*" && path != g_fault->path) ||
      !count(g_fault->times))
    return;
  const std::string& how = g_fault->how;
  if (how == "worker") ::raise(SIGKILL);
  if (how == "reader") {
    ::kill(::getppid(), SIGKILL);
    ::raise(SIGKILL);
  }
  if (how == "abort") std::abort();
  if (how == "stall")
    for (;;) ::pause();
  g_drop = how == "drop";
  g_cut = how == "reply";
  g_garble = how == "garble";
  g_killAnswered = how == "answered";
  g_killBetween = how == "between";
  g_killWritten = how == "written";
  g_outOfMemory = how == "nomemory";
}

bool dropped() { return g_drop; }

void answerWritten() {
  if (g_killAnswered) ::raise(SIGKILL);
}

void requestFinished() {
  if (g_killBetween) ::raise(SIGKILL);
}

void whileWriting(const std::vector<char>& frame) {
  if (!g_fault || frame.size() < 5 || static_cast<uint8_t>(frame[4]) != dicomproto::kReply) return;
  // A frame cut short and followed by other bytes.
  if (g_garble) writeAll(1, frame.data(), frame.size() / 2);
  // writeWorkerFrame has counted the frame begun but not yet written when this kills the worker.
  if (g_cut) {
    // Half of it, then ended from outside.
    writeAll(1, frame.data(), frame.size() / 2);
    ::raise(SIGKILL);
  }
}

void frameWritten(const std::vector<char>& frame) {
  if (g_killWritten && frame.size() >= 5 && static_cast<uint8_t>(frame[4]) == dicomproto::kReply)
    ::raise(SIGKILL);
}

void voxelsWritten() {
  // Refused where the program sealed the file.
  if (g_fault && g_fault->how == "shrink" && ::ftruncate(dicomproto::kSharedMemoryFd, 0) != 0) {
  }
}

bool forgedLoad(dicomproto::LoadReply* reply) {
  if (!g_fault || g_fault->how != "forge") return false;
  reply->columns = g_fault->columns;
  reply->rows = g_fault->rows;
  reply->frames = 1;
  reply->bits = g_fault->bits;
  reply->samples = 1;
  reply->scalar = g_fault->bits == 8 ? "UINT8" : g_fault->bits == 32 ? "UINT32" : "UINT16";
  // Whole bytes per voxel: 512x512x16 gives 524288, while 12 bits would count as 1 byte.
  reply->byteCount = static_cast<uint64_t>(g_fault->columns) * static_cast<uint64_t>(g_fault->rows) *
                     static_cast<uint64_t>(g_fault->bits / 8);
  return true;
}

bool outOfMemory() { return g_outOfMemory; }

bool endAfterAnswer() {
  if (!g_fault || g_fault->how != "exitafter") return false;
  count(-1);
  // The count in this process's memory decides; the file only records the answers of all readers.
  // With times 3 the third answer returns true, and so does a later one.
  return ++g_answers >= g_fault->times;
}

}  // namespace faults
}  // namespace dicomreader
