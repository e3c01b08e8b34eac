/*
 * Gives the bytes of one opened file through a single source() that can change underneath: the
 * file itself, an inflated copy in memory, or either of these with ranges cut out. The inflate
 * calls replace the copy, leaveOut lays the cuts over whatever is current, and dropInflated goes
 * back to the file. These layers point into one another without owning what lies below, so an
 * upper one must go before its base. JoinedSource and WithoutPixelValue are further views that
 * stitch pieces together or skip one stretch.
 */
#include "RequestFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace dicomreader {

namespace {

// The file at path opened for reading, when it is a regular file: opened
// without waiting (a FIFO or a device would block) and checked once open;
// -1 otherwise (*notRegular set when it is no regular file). *st: its
// status.
int openRegular(const std::string& path, bool* notRegular, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, st) == 0 && S_ISREG(st->st_mode)) return fd;
  *notRegular = true;
  ::close(fd);
  // Cleared again, so that status() is all zero whenever no descriptor is kept.
  std::memset(st, 0, sizeof *st);
  return -1;
}

}  // namespace

// Relies on the order of the members in the class: notRegular_ and status_ come before fd_, whose
// initialiser writes both, and file_ comes after the two it is built from.
RequestFile::RequestFile(const std::string& path, WorkerState* counts)
    : fd_(openRegular(path, &notRegular_, &status_)), counts_(counts), file_(fd_, status_) {}

RequestFile::~RequestFile() {
  if (counts_) {
    counts_->readCalls.fetch_add(file_.readCalls());
    counts_->bytesRead.fetch_add(file_.bytesRead());
    counts_->bytesInflated.fetch_add(inflated_.inflated());
  }
  if (fd_ >= 0) ::close(fd_);
}

const dicomcheck::Source& RequestFile::source() const {
  if (elided_) return *elided_;
  return memory_ ? static_cast<const dicomcheck::Source&>(*memory_) : file_;
}

// Cuts made earlier are offsets into the former source, so they go first; after a failure source()
// is the file again.
bool RequestFile::inflateHead(const dicomcheck::Facts& meta, dicomcheck::Refusal* why) {
  leaveOut({});
  memory_.reset();
  if (!inflated_.inflateHead(file_, meta, why)) return false;
  memory_.reset(new dicomcheck::MemorySource(inflated_.data(), inflated_.size()));
  return true;
}

bool RequestFile::inflateRest(uint64_t room, dicomcheck::Refusal* why) {
  memory_.reset();
  if (!inflated_.inflateRest(room, why)) return false;
  memory_.reset(new dicomcheck::MemorySource(inflated_.data(), inflated_.size()));
  return true;
}

bool RequestFile::inflateApart(char* value, uint64_t room, dicomcheck::Refusal* why) {
  memory_.reset();
  // Taken before the inflation, since withValue() later needs this length for the header it
  // rebuilds.
  const uint64_t length = inflated_.head().pixelDataLength;
  if (!inflated_.inflateAround(value, room, why)) return false;
  memory_.reset(new dicomcheck::MemorySource(inflated_.data(), inflated_.size()));
  valueApart_ = value;
  // Little endian, as in the header: 131072 (0x00020000) becomes the bytes 00 00 02 00.
  for (int k = 0; k < 4; ++k) lengthApart_[k] = static_cast<char>(length >> (8 * k));
  return true;
}

const dicomcheck::Source& RequestFile::withValue() {
  if (!valueApart_) return source();
  if (!withValue_) {
    const char* data = inflated_.data();
    const uint64_t header = inflated_.valueHeaderAt(), at = inflated_.valueAt();
    withValue_.reset(new JoinedSource);
    // The first 8 bytes of an explicit VR header (tag, VR, two reserved) come from the copy, its 4
    // length bytes from lengthApart_, then the value and what follows it. Only pointers are kept,
    // so the copy and the caller's value must outlive this source.
    withValue_->add(data, header + 8);
    withValue_->add(lengthApart_, 4);
    withValue_->add(valueApart_, inflated_.valueLength());
    withValue_->add(data + at, inflated_.size() - at);
  }
  return *withValue_;
}

// Ranges count from the uncut base, so a second call replaces the earlier cuts rather than adding
// to them; an empty list removes them.
void RequestFile::leaveOut(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  elided_.reset();
  if (ranges.empty()) return;
  const dicomcheck::Source& base =
      memory_ ? static_cast<const dicomcheck::Source&>(*memory_) : file_;
  elided_.reset(new dicomcheck::ElidedSource(base, ranges));
}

void RequestFile::dropInflated() {
  if (!memory_ || valueApart_) return;  // the file with its value needs the rest
  elided_.reset();
  memory_.reset();
  inflated_.release();
}

void JoinedSource::add(const char* data, uint64_t n) {
  if (n == 0) return;
  pieces_.push_back({size_, data, n});
  size_ += n;
}

// Pieces lie end to end, so one pass is enough: with pieces of 10 and 4 bytes, 5 bytes from offset
// 8 take 2 from the first and 3 from the second.
bool JoinedSource::read(uint64_t offset, void* out, size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  char* o = static_cast<char*>(out);
  for (const Piece& p : pieces_) {
    if (n == 0) break;
    if (offset >= p.at + p.n) continue;
    const uint64_t into = offset - p.at;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, p.n - into));
    std::memcpy(o, p.data + into, k);
    o += k;
    offset += k;
    n -= k;
  }
  return n == 0;
}

const char* JoinedSource::prefix(size_t* bytes) const {
  *bytes = pieces_.empty() ? 0 : static_cast<size_t>(pieces_[0].n);
  return pieces_.empty() ? nullptr : pieces_[0].data;
}

WithoutPixelValue::WithoutPixelValue(const dicomcheck::Source& base, uint64_t valueAt,
                                     uint64_t length)
    : base_(base), valueAt_(valueAt), length_(length) {
  // The 4 bytes before the value are its length field, which is zeroed below in a copy of the
  // head, as the base is read-only. Any early return leaves ok_ false, and read() then refuses
  // everything.
  if (valueAt < 4 || valueAt > base.size() || length > base.size() - valueAt) return;
  try {
    head_.resize(static_cast<size_t>(valueAt));
  } catch (const std::bad_alloc&) {
    return;
  }
  ok_ = base.read(0, head_.data(), head_.size());
  if (ok_) std::memset(head_.data() + valueAt - 4, 0, 4);
}

bool WithoutPixelValue::read(uint64_t offset, void* out, size_t n) const {
  if (!ok_ || offset > size() || n > size() - offset) return false;
  char* o = static_cast<char*>(out);
  if (offset < valueAt_) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, valueAt_ - offset));
    std::memcpy(o, head_.data() + offset, k);
    o += k;
    offset += k;
    n -= k;
  }
  // Past the head, offsets skip the value: with valueAt 1000 and length 500, offset 1000 here is
  // 1500 in the base.
  return n == 0 || base_.read(offset + length_, o, n);
}

}  // namespace dicomreader
