#include "Supervisor.h"

#include "DicomReaderProtocol.h"
#include "Faults.h"
#include "Transport.h"
#include "Worker.h"
#include "WorkerState.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace dicomreader {

namespace {

class Supervisor {
 public:
  explicit Supervisor(WorkerState* state) : state_(state) {}
  [[noreturn]] void run();

 private:
  struct Queued {
    uint64_t id;
    std::vector<char> frame;
  };
  void startWorker();
  void takeRequests();
  void dropFinished();
  void handOver();
  void hearWorker();
  void workerEnded();
  int reap();
  [[noreturn]] void finish();
  void write(const std::vector<char>& frame) {
    if (!writeAll(1, frame.data(), frame.size())) _exit(3);  // the program is gone
  }

  // Workers in a row that end before they begin any of the requests handed
  // to them, after which the reader gives up.
  static constexpr int kBarrenWorkers = 8;

  WorkerState* state_;
  pid_t worker_ = -1;
  int channel_ = -1;  // the supervisor's end of the worker's channel
  std::deque<Queued> queue_;  // not yet handed over
  // Handed over to the worker, in their order, and not yet seen finished
  // (dropFinished): once those it finished are dropped, the first is the one
  // it works on (or takes next), the others wait in its channel.
  std::deque<Queued> handed_;
  // Workers that ended one after the other having begun no request: a
  // worker that cannot serve.
  int barrenWorkers_ = 0;
  bool channelShut_ = false;  // the worker was told that no more come
  bool inputOpen_ = true;
  FrameBuffer input_;
  uint64_t peakKb_ = 0;  // the largest peak resident size of the workers
  uint64_t pageFaults_ = 0;  // of every worker
};

void Supervisor::startWorker() {
  state_->uidLength.store(0);
  state_->current.store(0);
  state_->done.store(0);
  channelShut_ = false;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) _exit(6);
  const pid_t supervisor = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) _exit(6);
  if (pid == 0) {
    ::close(pair[0]);
    ::close(0);
    // Ends with the supervisor, whatever it is doing.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != supervisor) _exit(0);
    serveRequests(pair[1], state_);
  }
  ::close(pair[1]);
  worker_ = pid;
  channel_ = pair[0];
}

// Whole request frames into the queue; a malformed one ends the reader (the
// stream cannot be trusted).
void Supervisor::takeRequests() {
  if (!input_.fill(0)) inputOpen_ = false;
  std::vector<char> payload;
  for (;;) {
    const FrameRead got = input_.next(&payload);
    if (got == FrameRead::kEnd) break;
    uint64_t id = 0;
    if (got == FrameRead::kBad || !dicomproto::requestId(payload.data(), payload.size(), &id))
      _exit(4);
    queue_.push_back({id, frameOf(payload)});
  }
}

// The requests the worker finished, off the list of those it holds: the
// last one it finished and every one handed over before it.
void Supervisor::dropFinished() {
  const uint64_t done = state_->done.load();
  if (done == 0) return;
  bool held = false;
  for (const Queued& q : handed_) held = held || q.id == done;
  while (held) {
    held = handed_.front().id != done;
    handed_.pop_front();
  }
}

// Every queued request to the worker, in their order and in one write: it
// takes them one after the other from its channel, so it never waits for
// the supervisor between two of them. A worker found gone on the way is
// replaced at once, and the fresh one gets the requests it never took.
void Supervisor::handOver() {
  dropFinished();
  while (!queue_.empty()) {
    if (worker_ < 0) startWorker();
    std::vector<char> frames;
    while (!queue_.empty()) {
      frames.insert(frames.end(), queue_.front().frame.begin(), queue_.front().frame.end());
      handed_.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    faults::handingOver(worker_);
    if (writeAll(channel_, frames.data(), frames.size())) return;
    workerEnded();
  }
}

// The worker's end (its channel closed), or a word of a test build's fault.
void Supervisor::hearWorker() {
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(channel_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      workerEnded();
      return;
    }
    for (ssize_t k = 0; k < n; ++k)
      if (faults::endsReader(buf[k])) _exit(0);
    return;
  }
}

// Reaps the worker; its wait status.
int Supervisor::reap() {
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  while (::wait4(worker_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (usage.ru_maxrss > 0 && static_cast<uint64_t>(usage.ru_maxrss) > peakKb_)
    peakKb_ = static_cast<uint64_t>(usage.ru_maxrss);
  pageFaults_ += static_cast<uint64_t>(usage.ru_minflt + usage.ru_majflt);
  ::close(channel_);
  channel_ = -1;
  worker_ = -1;
  return status;
}

// The worker died. A frame it began and did not finish may have cut the
// stream: nothing written after it could be read, and the reader ends. The
// request the shared page names as the one it worked on gets the death
// notice (its answer may have been written whole just before: the program
// then drops the notice); no other request does. Those it finished are
// done; the others were never begun and go back to the queue, in their
// order, for the next worker.
void Supervisor::workerEnded() {
  const int status = reap();
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (state_->framesBegun.load() != state_->framesWritten.load())
    _exit(signal ? 128 + signal : 3);
  dropFinished();
  const uint64_t current = state_->current.load();
  if (current != 0 && !handed_.empty() && handed_.front().id == current) {
    dicomproto::DeathNotice d;
    d.id = current;
    d.signal = signal;
    d.seriesUid = state_->seriesUid();
    write(dicomproto::encode(d));
    handed_.pop_front();
    barrenWorkers_ = 0;
  } else if (state_->done.load() != 0) {
    barrenWorkers_ = 0;
  } else if (!handed_.empty() && ++barrenWorkers_ >= kBarrenWorkers) {
    _exit(5);  // no worker of this reader takes a request
  }
  while (!handed_.empty()) {
    queue_.push_front(std::move(handed_.back()));
    handed_.pop_back();
  }
}

// The worker ended; the usage report, and the reader's end.
void Supervisor::finish() {
  dicomproto::UsageReport u;
  u.peakKb = peakKb_;
  u.readCalls = state_->readCalls.load();
  u.bytesRead = state_->bytesRead.load();
  u.bytesInflated = state_->bytesInflated.load();
  u.pageFaults = pageFaults_;
  write(dicomproto::encode(u));
  _exit(0);
}

// Once standard input ended and every request is handed over, the worker
// is told that no more come: it ends when it has finished them (or dies on
// one, and a fresh worker gets those behind it); then the reader ends.
void Supervisor::run() {
  faults::greeting();
  write(dicomproto::encode(dicomproto::Greeting()));
  const int flags = ::fcntl(0, F_GETFL);
  if (flags < 0 || ::fcntl(0, F_SETFL, flags | O_NONBLOCK) != 0) _exit(6);
  startWorker();
  for (;;) {
    handOver();
    if (!inputOpen_ && queue_.empty()) {
      if (worker_ < 0) finish();
      if (!channelShut_ && ::shutdown(channel_, SHUT_WR) != 0) _exit(6);
      channelShut_ = true;
    }
    struct pollfd fds[2] = {{inputOpen_ ? 0 : -1, POLLIN, 0}, {channel_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      _exit(6);
    }
    if (fds[1].revents) hearWorker();
    if (fds[0].revents) takeRequests();
  }
}

}  // namespace

void supervise() {
  ignoreBrokenPipes();
  faults::read();
  WorkerState* state = makeWorkerState();
  if (!state) _exit(6);
  Supervisor(state).run();
}

}  // namespace dicomreader
