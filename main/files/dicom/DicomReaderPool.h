// The DICOM reader children and the protocol spoken with them
// (dicomreader/DicomReaderProtocol.h): starting a reader program
// (posix_spawn, a socket and a pipe, a sealed shared-memory file), keeping
// idle ones for the next call, running many requests on several children
// with a per-file timeout and a time budget, matching every reply to its
// request by the id it names, and building the requests. Nothing here knows
// what a series is; the scan and the volume assembly build on it.
#ifndef TIVORE_DICOMREADERPOOL_H
#define TIVORE_DICOMREADERPOOL_H

#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomTextWorker.h"

#include "DicomReaderProtocol.h"
#include "DicomReasonCodes.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dicomread {

// Every reader's shared memory: sized once and sealed before the reader
// gets it (sparse: pages cost only once written), so that no reader can
// shrink it under this program's reads. The largest image a reader loads
// (under 2^32 voxels of up to 8 bytes) fits.
constexpr uint64_t kSharedBytes = uint64_t(64) << 30;

struct Child {
  pid_t pid = -1;
  int toChild = -1;  // a unix socket: requests
  int fromChild = -1;
  int memfd = -1;    // its shared memory, kSharedBytes, sealed
  std::vector<char> buffer;  // what it wrote, not yet taken
  bool greeted = false;      // its greeting was taken
  std::chrono::steady_clock::time_point deadline;
  std::string program;  // the reader program it runs
  const char* view = nullptr;  // its shared memory mapped for reading, from 0
  uint64_t viewSize = 0;

  bool running() const { return pid > 0; }
};

// Where a request's voxels may go in its reader's shared memory, and the id
// the request carries (its reply names it).
struct RequestPlace {
  uint64_t id = 0;
  uint64_t offset = 0, capacity = 0;
  // The job's second try, in a fresh worker, after a refusal for want of
  // memory (see ReaderPool).
  bool again = false;
};

struct Outcome {
  // The reader died, stalled or answered nonsense on this job twice (it is
  // tried once more in a fresh reader first); reason tells how
  // (dicomreason::kReaderStopped: the library ended it; kReaderKilled, with
  // the signal: ended from outside; kReaderStalled, with the seconds).
  bool died = false;
  uint16_t reason = 0;
  std::vector<std::string> reasonArgs;
  // With died: the file's Series Instance UID, when the reader's checks
  // read it before the reader died on it.
  std::string seriesUid;
  // The reply's header: answered (ok), else refused.
  bool ok = false;
  // The reply after its header: the request's reply (ok) or the refusal.
  const char* data = nullptr;
  size_t size = 0;
  Child* child = nullptr;  // its shared memory holds a load's voxels
  uint64_t offset = 0;     // where in it this request's voxels were put
  uint64_t capacity = 0;   // and the room they had there
};

// Builds the request of a job, for the id and room given (see the request
// builders below).
typedef std::function<std::vector<char>(size_t job, const RequestPlace& at)> RequestMaker;
typedef std::function<bool(size_t job, const Outcome&)> ReplyHandler;

// The requests a reader child holds, by id, and the frames it wrote, taken
// in the order they come: its greeting first (of this protocol's version),
// then replies and death notices, each naming a request it holds. A death
// notice may also name the request answered by the reply right before it
// (its worker died after the answer was written whole): it is dropped. A
// frame that is malformed, or names a request it does not hold, garbles
// the stream.
class ReplyStream {
 public:
  struct InFlight {
    size_t job = 0;
    size_t slot = 0;  // of the shared memory
    uint64_t offset = 0, capacity = 0;
  };
  // A reply (outcome.data points into the child's buffer until the next
  // take), or a death notice of the reader's worker.
  typedef std::function<void(size_t job, const Outcome&)> Report;
  typedef std::function<void(size_t job, int signal, const std::string& seriesUid)> Died;

  void sent(uint64_t id, const InFlight& f) { held_[id] = f; }
  void unsent(uint64_t id) { held_.erase(id); }
  const std::map<uint64_t, InFlight>& held() const { return held_; }
  bool empty() const { return held_.empty(); }
  // Takes every whole frame of c's buffer; false when the stream is
  // garbled (the frames before that taken).
  bool take(Child& c, const Report& report, const Died& died);
  // At the reader's end: the frames it wrote whole are taken first, so
  // that what it answered before it went is not lost; then the requests
  // left unanswered, oldest first (the one charged with the loss); none is
  // held after. *garbled: the frames could not all be taken.
  std::vector<InFlight> end(Child& c, const Report& report, const Died& died, bool* garbled);
  void clear() {
    held_.clear();
    lastAnswered_ = 0;
  }

 private:
  std::map<uint64_t, InFlight> held_;
  uint64_t lastAnswered_ = 0;  // the request of the last frame, a reply
};

// Runs jobs on up to `parallel` reader children. Each child gets up to
// `depth` requests ahead, and no more than its share of the jobs (sent
// together, once it holds half of them or fewer), and request k of a child
// may write slot k % depth of slotBytes bytes of its shared memory
// (slotBytes 0: all of it, for every request). onReply is called once per job (in any order) with
// the reply or with died set; it returns false to stop. A child that dies or
// stays silent is replaced: the job its worker was on (a death notice names
// it; the oldest it held when the child itself was lost) is tried once more
// in a fresh reader (reported dead when it is lost again), the others are
// sent again. A job refused for want of memory is tried once more (its
// reader's worker ends after such a refusal: a fresh one takes it, with
// RequestPlace::again set); the second refusal is reported. A child that
// dies before it greets costs no job: it is
// replaced, unless its program cannot be run at all or several children in
// a row die so. run returns false when it was stopped, no child could be
// started, or no job finished for the budget (dicomReaderBudgetMs)
// (error() and reason() tell why). progress, when given, hears of each run's files done
// about every 40 ms and at its end; returning false cancels the run. The
// texts a reply handler gives decodeTexts are decoded beside the run, on a
// thread of the pool's, and handed back to it on the run's thread before
// the run ends (those not begun when the run is stopped are dropped).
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
  // A reply's elements, as elementTexts gives them, decoded by their file's
  // character set (DicomTextWorker::decode), for a reply handler of a run.
  void decodeTexts(std::vector<DicomElementText>&& elements, DicomTextWorker::Delivery deliver) {
    texts_.decode(std::move(elements), std::move(deliver));
  }

 private:
  friend class Run;
  struct Slot {
    Child child;
    ReplyStream stream;
  };
  void fail(uint16_t code, const std::vector<std::string>& args);

  std::vector<Slot> slots_;
  std::string error_;
  DicomReason reason_;
  std::chrono::milliseconds budget_;  // dicomReaderBudgetMs when it was made
  DicomProgressHandler progress_;
  DicomTextWorker texts_;
};

// Requests a reader child gets ahead of its answers: for loads, whose
// voxels need room in its shared memory, and for scans, whose small
// replies need none.
constexpr size_t kQueueDepth = 4;
constexpr size_t kScanQueueDepth = 16;

// The most reader children that work at once (and that are kept idle).
constexpr size_t kMaxReaders = 4;
// Cores for reader children: the cores this process may run on, up to
// kMaxReaders (this process only copies what they decoded meanwhile).
// Scans and loads use the same children, whose shared memory is then
// already mapped from the last load.
size_t readerCores();
// The children a run of `jobs` requests uses.
size_t parallelism(size_t jobs);

// A load's voxels in its reader's shared memory, bytes of them, mapped for
// reading; null when they do not fit the room the request gave them, or
// the reader did not write them (pages it never made). The mapping is kept
// for the child's next replies (mapping the pages anew for every file
// costs more than decoding it).
const char* sharedVoxels(const Outcome& o, uint64_t bytes);

// What the reader children ended gracefully by releaseDicomReaders since
// resetDicomReaderPeak told of their work: their workers' largest peak
// resident size (KiB) and, summed, the read calls made on the requests'
// files, the bytes read, the bytes of deflated data sets inflated, and the
// page faults their workers took.
struct ReaderUsage {
  long peakKb = 0;
  uint64_t readCalls = 0, bytesRead = 0, bytesInflated = 0, pageFaults = 0;
};
ReaderUsage readerUsage();

// ------------------------------------------------------------ requests and replies

std::vector<char> scanRequest(const RequestPlace& at, const std::string& path,
                              const std::vector<DicomTagKey>& tags);
std::vector<char> elementsRequest(const RequestPlace& at, const std::string& path,
                                  bool upToPixelData);

// What a load expects of a file (-1: anything).
struct LoadExpectation {
  int32_t columns = -1, rows = -1, frames = -1, bits = -1, samples = -1;
};
// The voxels go to the room at gives in the shared memory.
std::vector<char> loadRequest(const RequestPlace& at, const std::string& path,
                              const LoadExpectation& e, bool wantElements, bool firstFrameOnly);

// A refusal (the reply of an outcome that is not ok): the reason worded in
// English, the file's Series Instance UID (empty when it could not be
// read), and the reason as code and arguments (files/dicom/DicomReasons.h words
// them in the user's language). False when the reply is malformed.
struct ReaderRefusal {
  std::string message, seriesUid;
  uint16_t code = 0;
  std::vector<std::string> args;
};
bool readRefusal(dicomproto::Reader& r, ReaderRefusal* out);

// The elements of a reply, their texts as the reader sent them (to be
// decoded: ReaderPool::decodeTexts); false when the reply is malformed.
bool readElements(dicomproto::Reader& r, std::vector<DicomElementText>* out);
// The elements of a decoded reply, as the program keeps them but for their
// texts, as the reader sent them (to be decoded: ReaderPool::decodeTexts).
std::vector<DicomElementText> elementTexts(std::vector<dicomproto::Element>&& elements);

}  // namespace dicomread

#endif
