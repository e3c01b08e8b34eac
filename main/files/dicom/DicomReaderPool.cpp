// The pool that runs requests on the reader children (see
// DicomReaderPool.h); the children as processes are in DicomReaderChild.cpp.
#include "files/dicom/DicomReaderPool.h"

#include "files/dicom/DicomReaderChild.h"
#include "files/dicom/DicomTestHooks.h"

#include "DicomReasonCodes.h"

#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace dicomread {

namespace {

// The ids of requests: unique in this process, so that no reply can be
// taken for a request of another run or reader.
std::atomic<uint64_t> g_nextId{1};

// The losses charged to requests (the tests' count).
std::atomic<size_t> g_losses{0};

// The time a reader may take to greet, however short the silence a
// request is allowed: its start-up (the DICOM library's dictionaries) is no
// file's fault, and takes long on a loaded machine.
constexpr std::chrono::seconds kGreetingAllowance(30);

// Writes a request to a child's socket; a child that closed it makes this
// fail, never ends the program (no SIGPIPE).
bool sendAll(int fd, const std::vector<char>& bytes) {
  const char* data = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLIN | POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ replies

bool ReplyStream::take(Child& c, const Report& report, const Died& died) {
  size_t pos = 0;
  bool ok = true;
  for (;;) {
    uint32_t n = 0;
    const dicomproto::FrameState state = dicomproto::frameAt(c.buffer.data(), c.buffer.size(), pos, &n);
    if (state == dicomproto::FrameState::kIncomplete) break;
    const char* payload = c.buffer.data() + pos + 4;
    const uint8_t type = static_cast<uint8_t>(payload[0]);
    std::map<uint64_t, InFlight>::iterator it = held_.end();
    if (state == dicomproto::FrameState::kBad) {
      ok = false;
    } else if (!c.greeted) {
      dicomproto::Greeting g;
      ok = dicomproto::decode(payload, n, &g) && g.version == dicomproto::kVersion;
      c.greeted = ok;
    } else if (type == dicomproto::kReply) {
      dicomproto::Reader r(payload + 1, n - 1);
      dicomproto::ReplyHeader h;
      ok = h.read(r) && (it = held_.find(h.id)) != held_.end();
      if (ok) {
        const InFlight f = it->second;
        held_.erase(it);
        lastAnswered_ = h.id;
        Outcome o;
        o.ok = h.ok;
        o.data = r.rest();
        o.size = r.left();
        o.child = &c;
        o.offset = f.offset;
        o.capacity = f.capacity;
        report(f.job, o);
      }
    } else if (type == dicomproto::kProgress) {
      dicomproto::Progress p;
      ok = dicomproto::decode(payload, n, &p) && held_.count(p.id) > 0;
      lastAnswered_ = 0;
    } else if (type == dicomproto::kDied) {
      dicomproto::DeathNotice d;
      ok = dicomproto::decode(payload, n, &d);
      if (ok && d.id != 0 && d.id == lastAnswered_) {
        // Its worker died after its answer was written whole: nothing lost.
      } else if (ok && (it = held_.find(d.id)) != held_.end()) {
        const size_t job = it->second.job;
        held_.erase(it);
        died(job, d.signal, d.seriesUid);
      } else {
        ok = false;
      }
      lastAnswered_ = 0;
    } else {
      ok = false;  // a second greeting, a usage report before the end, or no frame of ours
    }
    if (!ok) break;
    pos += dicomproto::kFrameOverhead + n;
  }
  c.buffer.erase(c.buffer.begin(), c.buffer.begin() + static_cast<std::ptrdiff_t>(pos));
  return ok;
}

std::vector<ReplyStream::InFlight> ReplyStream::end(Child& c, const Report& report,
                                                    const Died& died, bool* garbled) {
  *garbled = !take(c, report, died);
  std::vector<InFlight> left;
  for (const auto& kv : held_) left.push_back(kv.second);
  clear();
  return left;
}

// ------------------------------------------------------------ runs

// How long a run waits for decoded texts between two reports, when no
// reader is busy.
constexpr std::chrono::milliseconds kWaitForTexts(40);

// One run of the pool: its jobs, which of them wait, how often each was
// lost, and the children working on them (the pool's slots).
class Run {
 public:
  Run(ReaderPool& pool, size_t count, size_t parallel, size_t depth, uint64_t slotBytes,
      const RequestMaker& request, const ReplyHandler& onReply);
  bool go();

 private:
  typedef ReaderPool::Slot Slot;
  // How a child was lost on the oldest job it held.
  enum How { kEnded, kStalled, kGarbled };

  void fill(Slot& s);
  bool ensureChild(Slot& s);
  void add(Slot& s, std::vector<char>* batch, std::vector<uint64_t>* ids);
  size_t freeSlot(const Slot& s) const;
  bool listen();
  void hear(Slot& s, bool readable, std::chrono::steady_clock::time_point now);
  void ended(Slot& s, How how);
  void notStarted(const std::string& why);
  void lost(size_t job, int signal, How how, const std::string& seriesUid);
  void report(size_t job, const Outcome& o);
  bool triedAgain(size_t job, const Outcome& o);
  bool timeToStop();

  ReaderPool& pool_;
  size_t count_, parallel_, depth_;
  uint64_t slotBytes_;
  const RequestMaker& request_;
  const ReplyHandler& onReply_;
  std::chrono::milliseconds timeout_;
  std::deque<size_t> pending_;
  std::vector<uint8_t> losses_;
  std::vector<uint8_t> again_;  // refused for want of memory, sent once more
  std::vector<std::string> lostUids_;  // the Series UID a death notice named
  size_t done_ = 0;
  bool stopped_ = false;
  // Children that ended holding nothing and having answered nothing, one
  // after the other: a reader that cannot serve a request.
  size_t barrenEnds_ = 0;
  // Children that ended before they greeted, one after the other, and the
  // number of them after which the reader program counts as one that
  // cannot be started.
  size_t startsWithoutGreeting_ = 0;
  static constexpr size_t kStartsWithoutGreeting = 6;
  std::chrono::steady_clock::time_point budgetEnd_;
  ReplyStream::Report reportFn_;
  ReplyStream::Died diedFn_;
};

Run::Run(ReaderPool& pool, size_t count, size_t parallel, size_t depth, uint64_t slotBytes,
         const RequestMaker& request, const ReplyHandler& onReply)
    : pool_(pool), count_(count), parallel_(std::max<size_t>(1, std::min(parallel, count))),
      depth_(std::max<size_t>(1, depth)), slotBytes_(slotBytes), request_(request),
      onReply_(onReply), timeout_(std::max(1, dicomReaderTimeoutMs())), losses_(count, 0),
      again_(count, 0), lostUids_(count) {
  // Every slot of a child within its shared memory.
  if (slotBytes_ > 0) depth_ = std::max<size_t>(1, std::min<uint64_t>(depth_, kSharedBytes / slotBytes_));
  // No child takes more than its share of the jobs ahead: the first ones
  // filled would leave the others idle.
  depth_ = std::min(depth_, std::max<size_t>(1, (count_ + parallel_ - 1) / parallel_));
  if (pool_.slots_.size() < parallel_) pool_.slots_.resize(parallel_);
  for (size_t i = 0; i < count; ++i) pending_.push_back(i);
  reportFn_ = [this](size_t job, const Outcome& o) {
    barrenEnds_ = 0;
    if (!triedAgain(job, o)) report(job, o);
  };
  diedFn_ = [this](size_t job, int signal, const std::string& uid) {
    barrenEnds_ = 0;
    lost(job, signal, kEnded, uid);
  };
}

// A first refusal for want of memory: the job goes to the head of the
// queue, for a fresh worker (the reader's worker ended after it).
bool Run::triedAgain(size_t job, const Outcome& o) {
  if (o.ok || o.died || again_[job]) return false;
  dicomproto::Reader r(o.data, o.size);
  ReaderRefusal refusal;
  if (!readRefusal(r, &refusal) || refusal.code != dicomreason::kNoMemory) return false;
  again_[job] = 1;
  pending_.push_front(job);
  return true;
}

void Run::report(size_t job, const Outcome& o) {
  ++done_;
  budgetEnd_ = std::chrono::steady_clock::now() + pool_.budget_;  // a file finished
  if (!stopped_ && !onReply_(job, o)) stopped_ = true;
}

// A job its reader was lost on: signal, the signal that ended the reader or
// its worker (0: it ended on its own), or stalled. Tried once more, at the
// head of the queue (a fresh reader or worker takes it); lost again, it is
// reported dead with how the second loss came.
void Run::lost(size_t job, int signal, How how, const std::string& seriesUid) {
  g_losses.fetch_add(1);
  if (!seriesUid.empty()) lostUids_[job] = seriesUid;
  if (++losses_[job] < 2) {
    pending_.push_front(job);
    return;
  }
  Outcome o;
  o.died = true;
  o.seriesUid = lostUids_[job];
  if (how == kGarbled) {
    o.reason = dicomreason::kUnreadableReply;
  } else if (how == kStalled) {
    o.reason = dicomreason::kReaderStalled;
    o.reasonArgs = {std::to_string(std::max<long long>(1, timeout_.count() / 1000))};
  } else if (libraryEnd(signal)) {
    o.reason = dicomreason::kReaderStopped;
  } else {
    o.reason = dicomreason::kReaderKilled;
    o.reasonArgs = {std::to_string(signal)};
  }
  report(job, o);
}

void Run::notStarted(const std::string& why) {
  pool_.fail(dicomreason::kReaderCouldNotStart, {why});
  stopped_ = true;
}

// A child that died, stalled or garbled its stream: what it wrote whole
// before is taken first, so that the requests it answered are not charged;
// then the oldest request left unanswered is lost, and the others go back
// to the queue in their order, not counted as lost. A child that never
// greeted served nothing: its requests go back uncharged and a fresh child
// is started, unless the program cannot be run at all (exit status 126 or
// 127, a greeting of another protocol) or no child greeted for
// kStartsWithoutGreeting starts in a row: then the run stops with that
// reason, no file blamed. A reader that ended because its worker died
// while it wrote a frame (exit status 128 + the signal) on a stream that
// ends on a whole frame: the frame was written whole (its request
// answered, those left never begun) or not begun at all; no request is
// known to be lost, so all of them go back uncharged.
void Run::ended(Slot& s, How how) {
  Child& c = s.child;
  const std::string program = c.program;
  drainToEnd(c);
  bool garbled = false;
  const std::vector<ReplyStream::InFlight> left = s.stream.end(c, reportFn_, diedFn_, &garbled);
  const bool greeted = c.greeted;
  const bool cut = garbled || !c.buffer.empty();
  int status = -1;
  stopChild(c, false, &status);
  const bool exited = status >= 0 && WIFEXITED(status);
  if (!greeted) {
    const long long allowance =
        std::max<long long>(timeout_.count(), kGreetingAllowance.count() * 1000) / 1000;
    const std::string why = how == kStalled ? "no greeting within " + std::to_string(allowance) + " s"
                            : garbled ? "no greeting of protocol version " + std::to_string(dicomproto::kVersion)
                                      : endingText(status);
    const bool cannotRun = garbled || (exited && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127));
    if (cannotRun || ++startsWithoutGreeting_ >= kStartsWithoutGreeting) {
      notStarted(program + ": " + why +
                 (cannotRun ? std::string()
                            : " (" + std::to_string(startsWithoutGreeting_) + " starts in a row)"));
      return;
    }
    for (size_t k = left.size(); k-- > 0;) pending_.push_front(left[k].job);
    return;
  }
  if (!cut && exited && WEXITSTATUS(status) > 128) {
    for (size_t k = left.size(); k-- > 0;) pending_.push_front(left[k].job);
    if (!left.empty() && ++barrenEnds_ >= 2)
      notStarted(program + ": it ended before it answered a request (" + endingText(status) + ")");
    return;
  }
  if (left.empty()) {
    if (++barrenEnds_ >= 2)
      notStarted(program + ": it ended before it answered a request (" + endingText(status) + ")");
    return;
  }
  for (size_t k = left.size(); k-- > 1;) pending_.push_front(left[k].job);
  // A child that ended by itself is one killed from outside (the reader
  // program never ends while it has requests), or one whose worker was.
  lost(left.front().job, how == kEnded ? endingSignal(status) : 0, garbled ? kGarbled : how,
       std::string());
}

size_t Run::freeSlot(const Slot& s) const {
  for (size_t k = 0; k < depth_; ++k) {
    bool used = false;
    for (const auto& kv : s.stream.held()) used = used || kv.second.slot == k;
    if (!used) return k;
  }
  return 0;
}

bool Run::ensureChild(Slot& s) {
  if (s.child.running() || takeIdleChild(&s.child)) return true;
  std::string cause;
  if (startChild(s.child, &cause)) return true;
  notStarted(cause);
  return false;
}

// The next job to the child, its request appended to batch.
void Run::add(Slot& s, std::vector<char>* batch, std::vector<uint64_t>* ids) {
  const size_t job = pending_.front();
  const size_t slot = freeSlot(s);
  RequestPlace at;
  at.id = g_nextId.fetch_add(1);
  at.offset = slotBytes_ ? slot * slotBytes_ : 0;
  at.capacity = slotBytes_ ? std::min(slotBytes_, kSharedBytes - at.offset) : kSharedBytes;
  at.again = again_[job] != 0;
  const std::vector<char> request = request_(job, at);
  batch->insert(batch->end(), request.begin(), request.end());
  pending_.pop_front();
  if (s.stream.empty())
    s.child.deadline = std::chrono::steady_clock::now() +
                       (s.child.greeted ? timeout_ : std::max<std::chrono::milliseconds>(timeout_, kGreetingAllowance));
  s.stream.sent(at.id, {job, slot, at.offset, at.capacity});
  ids->push_back(at.id);
}

// A child that holds half its depth or fewer gets jobs up to its depth, in
// one write: its supervisor wakes once for them. When the child is gone,
// they go back to the queue as they were, unsent.
void Run::fill(Slot& s) {
  while (!stopped_ && !pending_.empty() && s.stream.held().size() <= depth_ / 2) {
    if (!ensureChild(s)) return;
    std::vector<char> batch;
    std::vector<uint64_t> ids;
    while (s.stream.held().size() < depth_ && !pending_.empty()) add(s, &batch, &ids);
    if (sendAll(s.child.toChild, batch)) return;
    for (size_t k = ids.size(); k-- > 0;) {
      pending_.push_front(s.stream.held().at(ids[k]).job);
      s.stream.unsent(ids[k]);
    }
    ended(s, kEnded);
  }
}

// Waits for the busy children (at most until the earliest deadline, and
// 40 ms where progress is told) and hears them; false when none is busy.
bool Run::listen() {
  std::vector<struct pollfd> fds;
  std::vector<Slot*> busy;
  auto now = std::chrono::steady_clock::now();
  auto earliest = std::min(now + timeout_, budgetEnd_);
  for (size_t k = 0; k < parallel_; ++k) {
    Slot& s = pool_.slots_[k];
    if (s.stream.empty()) continue;
    fds.push_back({s.child.fromChild, POLLIN, 0});
    busy.push_back(&s);
    earliest = std::min(earliest, s.child.deadline);
  }
  if (busy.empty()) return false;
  long waitMs = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(earliest - now).count());
  if (pool_.progress_) waitMs = std::min(waitMs, 40l);  // the caller's window stays live
  const int pr = ::poll(fds.data(), fds.size(), static_cast<int>(std::max(0l, waitMs) + 1));
  if (pr < 0 && errno != EINTR) {
    pool_.fail(dicomreason::kReadError, {std::string("poll: ") + std::strerror(errno)});
    stopped_ = true;
    return true;
  }
  now = std::chrono::steady_clock::now();
  for (size_t k = 0; k < busy.size() && !stopped_; ++k)
    hear(*busy[k], pr > 0 && fds[k].revents != 0, now);
  return true;
}

void Run::hear(Slot& s, bool readable, std::chrono::steady_clock::time_point now) {
  const bool open = !readable || drain(s.child, now + timeout_);
  const bool taken = s.stream.take(s.child, reportFn_, diedFn_);
  if (s.child.greeted) startsWithoutGreeting_ = 0;
  if (!taken) {
    ended(s, kGarbled);
  } else if (!open) {
    ended(s, kEnded);
  } else if (!s.stream.empty() && now >= s.child.deadline) {
    ended(s, kStalled);
  }
}

bool Run::timeToStop() {
  if (stopped_) return true;
  if (std::chrono::steady_clock::now() >= budgetEnd_) {
    pool_.fail(dicomreason::kGaveUp, {std::to_string(pool_.budget_.count() / 1000)});
    stopped_ = true;
  } else if (pool_.progress_ && !pool_.progress_(done_, count_)) {
    pool_.fail(dicomreason::kCancelled, {});
    stopped_ = true;
  }
  return stopped_;
}

bool Run::go() {
  budgetEnd_ = std::chrono::steady_clock::now() + pool_.budget_;
  for (;;) {
    for (size_t k = 0; k < parallel_ && !stopped_; ++k) fill(pool_.slots_[k]);
    if (stopped_) break;
    const bool heard = listen();
    // The texts decoded meanwhile; once no reader is busy, the run waits
    // for those left as it waits for the readers.
    pool_.texts_.deliver(heard ? std::chrono::milliseconds(0) : kWaitForTexts);
    if ((!heard && !pool_.texts_.pending()) || timeToStop()) break;
  }
  if (!stopped_ && pool_.progress_) pool_.progress_(count_, count_);  // this step is done
  pool_.texts_.drop();
  if (!stopped_) return true;
  for (Slot& s : pool_.slots_)
    if (!s.stream.empty()) {
      s.stream.clear();
      stopChild(s.child);
    }
  return false;
}

// ------------------------------------------------------------ the pool

// A run ends when no file of it finished for the budget, however long it
// lasts in all.
ReaderPool::ReaderPool(DicomProgressHandler progress)
    : budget_(std::max(1, dicomReaderBudgetMs())), progress_(std::move(progress)) {}

ReaderPool::~ReaderPool() {
  for (Slot& s : slots_) giveIdleChild(s.child);
}

void ReaderPool::fail(uint16_t code, const std::vector<std::string>& args) {
  reason_.code = code;
  reason_.args = args;
  error_ = dicomReasonEnglish(code, args);
}

bool ReaderPool::run(size_t count, size_t parallel, size_t depth, uint64_t slotBytes,
                     const RequestMaker& request, const ReplyHandler& onReply) {
  if (count == 0) return true;
  Run r(*this, count, parallel, depth, slotBytes, request, onReply);
  return r.go();
}

namespace {

// The cores this process may run on (its children inherit them).
size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

size_t readerCores() { return std::min<size_t>(kMaxReaders, usableCores()); }

size_t parallelism(size_t jobs) {
  if (jobs < 16) return 1;
  return std::min<size_t>(readerCores(), jobs / 6);
}

const char* sharedVoxels(const Outcome& o, uint64_t bytes) {
  Child* c = o.child;
  if (!c || c->memfd < 0 || bytes == 0 || bytes > o.capacity || o.offset > kSharedBytes ||
      bytes > kSharedBytes - o.offset)
    return nullptr;
  // Only pages the reader made: a hole is a page it never wrote.
  const uint64_t end = o.offset + bytes;
  const off_t hole = ::lseek(c->memfd, static_cast<off_t>(o.offset), SEEK_HOLE);
  if (hole < 0 || static_cast<uint64_t>(hole) < end) return nullptr;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  if (!c->view || c->viewSize < end) {
    unmapView(*c);
    const uint64_t size = (end + page - 1) / page * page;
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, c->memfd, 0);
    if (p == MAP_FAILED) return nullptr;
    c->view = static_cast<const char*>(p);
    c->viewSize = size;
  }
#ifdef MADV_POPULATE_READ
  // The pages mapped in one call rather than a fault for each.
  const uint64_t from = o.offset / page * page;
  ::madvise(const_cast<char*>(c->view) + from, static_cast<size_t>(end - from), MADV_POPULATE_READ);
#endif
  return c->view + o.offset;
}

// ------------------------------------------------------------ requests and replies

std::vector<char> scanRequest(const RequestPlace& at, const std::string& path,
                              const std::vector<DicomTagKey>& tags) {
  dicomproto::ScanRequest r;
  r.head.id = at.id;
  r.head.path = path;
  r.tags.assign(tags.begin(), tags.end());
  return dicomproto::encode(r);
}

std::vector<char> elementsRequest(const RequestPlace& at, const std::string& path,
                                  bool upToPixelData) {
  dicomproto::ElementsRequest r;
  r.head.id = at.id;
  r.head.path = path;
  r.upToPixelData = upToPixelData;
  return dicomproto::encode(r);
}

std::vector<char> loadRequest(const RequestPlace& at, const std::string& path,
                              const LoadExpectation& e, bool wantElements, bool firstFrameOnly) {
  dicomproto::LoadRequest r;
  r.head.id = at.id;
  r.head.path = path;
  r.columns = e.columns;
  r.rows = e.rows;
  r.frames = e.frames;
  r.bits = e.bits;
  r.samples = e.samples;
  r.wantElements = wantElements;
  r.firstFrameOnly = firstFrameOnly;
  r.again = at.again;
  r.offset = at.offset;
  r.capacity = at.capacity;
  return dicomproto::encode(r);
}

bool readRefusal(dicomproto::Reader& r, ReaderRefusal* out) {
  dicomproto::Refusal refusal;
  if (!refusal.read(r)) return false;
  out->message = std::move(refusal.message);
  out->seriesUid = std::move(refusal.seriesUid);
  out->code = refusal.code;
  out->args = std::move(refusal.args);
  return true;
}

std::vector<DicomElementText> elementTexts(std::vector<dicomproto::Element>&& elements) {
  std::vector<DicomElementText> out;
  out.reserve(elements.size());
  for (dicomproto::Element& e : elements) {
    out.emplace_back();
    DicomElementText& t = out.back();
    t.group = e.group;
    t.element = e.element;
    if (e.known) t.name = std::move(e.name);
    t.value = std::move(e.value);
  }
  return out;
}

bool readElements(dicomproto::Reader& r, std::vector<DicomElementText>* out) {
  std::vector<dicomproto::Element> elements;
  if (!dicomproto::readElements(r, &elements)) return false;
  std::vector<DicomElementText> texts = elementTexts(std::move(elements));
  if (out) out->insert(out->end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  return true;
}

}  // namespace dicomread

size_t dicomReaderLosses() { return dicomread::g_losses.load(); }
