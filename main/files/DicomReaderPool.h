// The DICOM reader children and the protocol spoken with them: starting a
// reader program (posix_spawn, pipes, a shared-memory file), keeping idle
// ones for the next call, running many requests on several children with a
// per-file timeout and a time budget, and building the requests. Nothing
// here knows what a series is; the scan and the volume assembly build on it.
#ifndef TIVORE_DICOMREADERPOOL_H
#define TIVORE_DICOMREADERPOOL_H

#include "files/DicomReader.h"

#include "DicomReaderProtocol.h"
#include "DicomReasonCodes.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dicomread {

struct Child {
  pid_t pid = -1;
  int toChild = -1;  // a unix socket: requests, with descriptors

  int fromChild = -1;
  int memfd = -1;
  std::vector<char> buffer;
  std::chrono::steady_clock::time_point deadline;
  std::string program;  // the reader program it runs
  char* view = nullptr;  // the shared memory mapped for reading
  size_t viewSize = 0;

  bool running() const { return pid > 0; }
};

struct Outcome {
  // The reader died, stalled or answered nonsense on this job twice (it is
  // tried once more in a fresh reader first); reason tells how
  // (dicomreason::kReaderStopped: the library ended it; kReaderKilled, with
  // the signal: ended from outside; kReaderStalled, with the seconds).
  bool died = false;
  uint16_t reason = 0;
  std::vector<std::string> reasonArgs;
  const char* data = nullptr;  // the reply payload after its type byte
  size_t size = 0;
  Child* child = nullptr;  // its shared memory holds a load's voxels
  uint64_t offset = 0;     // where in it this request's voxels were put
};

// Builds the request of a job; offset is where in the child's shared memory
// a load puts its voxels.
typedef std::function<std::vector<char>(size_t job, uint64_t offset)> RequestMaker;
typedef std::function<bool(size_t job, const Outcome&)> ReplyHandler;

// Runs jobs on up to `parallel` reader children. Each child gets up to
// `depth` requests ahead (it answers them in order), and request k of a
// child uses shared-memory slot k % depth of slotBytes bytes. onReply is
// called once per job (in any order) with the reply or with died set; it
// returns false to stop. A child that dies or stays silent is replaced: its
// current job is tried once more in a fresh reader (reported dead when it
// is lost again) and the jobs queued behind it are sent again.
// run returns false when it was stopped, no child could be started, or no
// job finished for the budget (dicomReaderBudgetMs) (error() and reason()
// tell why). progress, when given, hears of each run's files done about
// every 40 ms and at its end; returning false cancels the run.
class ReaderPool {
 public:
  explicit ReaderPool(DicomProgressHandler progress = DicomProgressHandler());
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  const std::string& error() const { return error_; }
  const DicomReason& reason() const { return reason_; }

  bool run(size_t count, size_t parallel, size_t depth, uint64_t slotBytes,
           const RequestMaker& request, const ReplyHandler& onReply);

 private:
  struct InFlight {
    size_t job;
    size_t slot;
  };
  struct Slot {
    Child child;
    std::deque<InFlight> inflight;
  };

  void fail(uint16_t code, const std::vector<std::string>& args);
  static size_t freeSlot(const Slot& s, size_t depth);
  bool drain(Child& c, std::chrono::steady_clock::time_point deadline);
  // report(job, outcome) for every whole reply; lost(job, signal) for a job
  // the reader's worker died on ('D').
  template <typename Report, typename Lost>
  bool takeReplies(Slot& s, uint64_t slotBytes, Report& report, Lost& lost);

  std::vector<Slot> slots_;
  std::string error_;
  DicomReason reason_;
  std::chrono::milliseconds budget_;  // dicomReaderBudgetMs when it was made
  std::chrono::steady_clock::time_point budgetEnd_;  // of the current run
  DicomProgressHandler progress_;
};

// Requests a reader child gets ahead of its answers.
constexpr size_t kQueueDepth = 4;

// The most reader children that work at once (and that are kept idle).
constexpr size_t kMaxReaders = 4;
// Cores for reader children: the cores this process may run on, up to
// kMaxReaders (this process only copies what they decoded meanwhile, or
// nothing where they place the files themselves). Scans and loads use the
// same children, whose shared memory is then already mapped from the last
// load.
size_t readerCores();
// The children a run of `jobs` requests uses.
size_t parallelism(size_t jobs);

// The child's shared memory, at least `bytes` of it, mapped for reading.
// The mapping is kept for the child's next replies (mapping the pages anew
// for every file costs more than decoding it).
const char* sharedView(Child* c, uint64_t bytes);

// What the reader children ended gracefully by releaseDicomReaders since
// resetDicomReaderPeak told of their work: their workers' largest peak
// resident size (KiB) and, summed, the read calls made on the requests'
// files, the bytes read, and the bytes of deflated data sets inflated.
struct ReaderUsage {
  long peakKb = 0;
  uint64_t readCalls = 0, bytesRead = 0, bytesInflated = 0;
};
ReaderUsage readerUsage();

// ------------------------------------------------------------ requests and replies

std::vector<char> scanRequest(const std::string& path, const std::vector<DicomTagKey>& tags);
std::vector<char> elementsRequest(const std::string& path, bool upToPixelData);

// What a load expects of a file (-1: anything).
struct LoadExpectation {
  int32_t columns = -1, rows = -1, frames = -1, bits = -1, samples = -1;
};
// The voxels go to the shared memory at offset.
std::vector<char> loadRequest(const std::string& path, const LoadExpectation& e,
                              bool wantElements, uint64_t offset, bool firstFrameOnly);
// A refused request's reply after its ok byte (0): the reason worded in
// English, the file's Series Instance UID (empty when it could not be read),
// and the reason as code and arguments (files/DicomReasons.h words them in
// the user's language). False when the reply is malformed.
struct ReaderRefusal {
  std::string message, seriesUid;
  uint16_t code = 0;
  std::vector<std::string> args;
};
bool readRefusal(dicomproto::Reader& r, ReaderRefusal* out);

// The elements of a reply; false when the reply is malformed.
bool readElements(dicomproto::Reader& r, std::vector<DicomElementText>* out);

}  // namespace dicomread

#endif
