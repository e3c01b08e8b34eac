/*
 * Turns a deflated DICOM file into a plain one in memory: a rewritten meta group followed by the
 * inflated data set, in one growing block. inflateHead must come first; it opens the zlib stream
 * and leaves it paused, so that inflateRest or inflateAround goes on from the same point. Output
 * comes from inflateInto, either through fill into the block or straight into the caller's memory.
 * size_ counts what the block holds, shown_ what callers may see of it.
 */
#include "DicomInflate.h"

#include "DicomReasonCodes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dicomcheck {

namespace {

// Explicit VR little endian, padded with a NUL to an even length.
const char kExplicitLittle[] = "1.2.840.10008.1.2.1";

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void appendLe16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

// The meta group of in (from start) again, its transfer syntax explicit VR
// little endian and its group length to match; the bytes before it (the
// preamble) as they are. False when it is not plain explicit VR little
// endian, as a meta group must be.
bool rewriteMeta(const std::string& in, size_t start, std::string* out) {
  out->assign(in, 0, start);
  size_t groupLengthAt = std::string::npos, afterGroupLength = 0;
  size_t pos = start;
  while (pos < in.size()) {
    if (in.size() - pos < 8) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data()) + pos;
    const uint16_t group = le16(p), element = le16(p + 2);
    if (group != 0x0002 || p[4] < 'A' || p[4] > 'Z' || p[5] < 'A' || p[5] > 'Z') return false;
    size_t header = 8, length = le16(p + 6);
    if (hasLongLength(reinterpret_cast<const char*>(p + 4))) {
      if (in.size() - pos < 12) return false;
      header = 12;
      length = le32(p + 8);
    }
    // Compared with what is left rather than as pos + header + length, so that a huge declared
    // length cannot wrap round.
    if (length > in.size() - pos - header) return false;
    // Only the tag is kept. The new value is 19 characters and the NUL that sizeof counts, so its
    // length field reads 20 whatever the old one was.
    if (element == 0x0010) {
      out->append(in, pos, 4);
      *out += "UI";
      appendLe16(*out, sizeof kExplicitLittle);
      out->append(kExplicitLittle, sizeof kExplicitLittle);
    } else {
      // Taken before the append, so it points at the 4-byte value behind the 8-byte element header
      // in the output.
      if (element == 0x0000 && header == 8 && length == 4) groupLengthAt = out->size() + 8;
      out->append(in, pos, header + length);
      if (element == 0x0000) afterGroupLength = out->size();
    }
    pos += header + length;
  }
  // The group length counts the bytes after its own element. A 22-byte transfer syntax value
  // replaced by the 20-byte one makes it 2 smaller.
  if (groupLengthAt != std::string::npos) {
    const uint32_t n = static_cast<uint32_t>(out->size() - afterGroupLength);
    for (int k = 0; k < 4; ++k) (*out)[groupLengthAt + k] = static_cast<char>(n >> (8 * k));
  }
  return true;
}

}  // namespace


InflatedFile::~InflatedFile() { release(); }

void InflatedFile::endStream() {
  if (!z_) return;
  z_stream* z = static_cast<z_stream*>(z_);
  inflateEnd(z);
  delete z;
  z_ = nullptr;
}

// produced_ is left alone, so inflated() still answers afterwards; inflateHead resets it.
void InflatedFile::release() {
  endStream();
  std::free(buf_);
  buf_ = nullptr;
  capacity_ = 0;
  size_ = shown_ = 0;
  input_.clear();
  input_.shrink_to_fit();
}

namespace {

bool refuse(Refusal* why, uint16_t code, std::vector<std::string> args = {}) {
  why->code = code;
  why->args = std::move(args);
  return false;
}

}  // namespace

// Reserved up to bytes, not touched.
bool InflatedFile::reserve(uint64_t bytes, Refusal* why) {
  // The block never shrinks here, and growing may move it, so pointers taken from data() do not
  // outlive a call that inflates more. When realloc fails the old block is still owned by buf_.
  if (bytes <= capacity_) return true;
  if (bytes > SIZE_MAX) return refuse(why, dicomreason::kNoMemory);
  char* more = static_cast<char*>(std::realloc(buf_, static_cast<size_t>(bytes)));
  if (!more) return refuse(why, dicomreason::kNoMemory);
  buf_ = more;
  capacity_ = static_cast<size_t>(bytes);
  return true;
}

// True with *made below n means that the stream ended early, so callers that need all n bytes must
// compare.
bool InflatedFile::inflateInto(char* out, uint64_t n, uint64_t* made, Refusal* why) {
  *made = 0;
  if (ended_ || n == 0) return true;
  if (!z_) return refuse(why, dicomreason::kDeflatedDamaged);
  z_stream* z = static_cast<z_stream*>(z_);
  const uint64_t size = src_->size();
  if (input_.empty()) input_.resize(size_t(256) << 10);
  while (*made < n) {
    // Unread input stays in input_ between calls and the stream points into it, so the buffer is
    // refilled only once it is used up.
    if (z->avail_in == 0 && inAt_ < size) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(input_.size(), size - inAt_));
      if (!src_->read(inAt_, &input_[0], k)) return refuse(why, dicomreason::kCannotRead);
      z->next_in = reinterpret_cast<Bytef*>(&input_[0]);
      z->avail_in = static_cast<uInt>(k);
      inAt_ += k;
    }
    // In steps of 64 MiB at most, so that a long inflation is told.
    z->next_out = reinterpret_cast<Bytef*>(out + *made);
    z->avail_out = static_cast<uInt>(std::min<uint64_t>(n - *made, uint64_t(64) << 20));
    const uInt before = z->avail_out;
    const int rc = inflate(z, Z_NO_FLUSH);
    *made += before - z->avail_out;
    produced_ += before - z->avail_out;
    if (progress_) progress_(produced_, restBound());
    if (rc == Z_STREAM_END) {
      ended_ = true;
      endStream();
      return true;
    }
    // Z_BUF_ERROR only says that no progress was possible this time. It is final only when output
    // space is left and the source has no more input, which the next test tells.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return refuse(why, dicomreason::kDeflatedDamaged);
    if (z->avail_out != 0 && z->avail_in == 0 && inAt_ >= size)
      return refuse(why, dicomreason::kDeflatedCutShort);
  }
  return true;
}

bool InflatedFile::fill(uint64_t end, Refusal* why) {
  if (end <= size_) return true;
  if (!reserve(end, why)) return false;
  uint64_t made = 0;
  const bool ok = inflateInto(buf_ + size_, end - size_, &made, why);
  // Counted even after a failure, so size_ matches the bytes really written.
  size_ += static_cast<size_t>(made);
  return ok;
}

bool InflatedFile::inflateHead(const Source& src, const Facts& meta, Refusal* why) {
  release();
  produced_ = 0;
  valueLength_ = 0;
  ended_ = false;
  head_ = Facts();
  // Only the address is kept: src must outlive the later inflateRest or inflateAround.
  src_ = &src;
  const uint64_t size = src.size();
  const uint64_t start = meta.dataSetOffset;
  if (start > size || start > (uint64_t(1) << 20)) return refuse(why, dicomreason::kMetaUnreadable);
  std::string head(static_cast<size_t>(start), '\0');
  if (start > 0 && !src.read(0, &head[0], head.size())) return refuse(why, dicomreason::kCannotRead);
  const size_t metaStart = start >= 132 && head.compare(128, 4, "DICM") == 0 ? 132 : 0;
  std::string rewritten;
  if (!rewriteMeta(head, metaStart, &rewritten)) return refuse(why, dicomreason::kMetaUnreadable);
  metaSize_ = rewritten.size();
  // The extra byte gives a real block even when the meta group is empty.
  if (!reserve(metaSize_ + 1, why)) return false;
  std::memcpy(buf_, rewritten.data(), metaSize_);
  size_ = shown_ = metaSize_;
  z_stream* z = new z_stream;
  std::memset(z, 0, sizeof *z);
  // Negative window bits select raw deflate, without zlib header or checksum; 15 is the full 32
  // KiB window.
  if (inflateInit2(z, -15) != Z_OK) {
    delete z;
    return refuse(why, dicomreason::kNoMemory);
  }
  z_ = z;
  inAt_ = start;
  // Steps growing fourfold: the walks of the growing head cost at most a
  // third more than one walk of the last.
  uint64_t step = uint64_t(64) << 10;
  // step is a total, not an increment: 64 KiB, 256 KiB, 1, 4 and 16 MiB, then 16 MiB plus one
  // byte, where the stream has ended, shown its Pixel Data or is refused.
  for (;;) {
    // One byte beyond the allowance tells that the stream goes on past it.
    if (!fill(metaSize_ + std::min(step, kDeflateHeaderAllowance + 1), why)) return false;
    head_ = walkHead(MemorySource(buf_, size_));
    if (head_.ok && head_.hasPixelData) {
      // Bytes inflated past this point stay in the block, hidden, for the second step to use.
      shown_ = static_cast<size_t>(head_.pixelDataAt);
      return true;
    }
    shown_ = size_;
    if (ended_) return true;
    if (produced_ > kDeflateHeaderAllowance)
      return refuse(why, dicomreason::kDeflatedTooLarge, {std::to_string(kDeflateHeaderAllowance)});
    step *= 4;
  }
}

uint64_t InflatedFile::restBound() const {
  // The head ends at the Pixel Data: the declared image may follow.
  const uint64_t decoded = decodedBytes(head_);
  return decoded == UINT64_MAX ? kDeflateHeaderAllowance : kDeflateHeaderAllowance + decoded;
}

bool InflatedFile::inflateRest(uint64_t room, Refusal* why) {
  if (ended_) {
    shown_ = size_;
    return true;
  }
  const uint64_t decoded = decodedBytes(head_);
  if (decoded != UINT64_MAX && decoded > room)
    return refuse(why, dicomreason::kVoxelsExceedRoom, {std::to_string(decoded), std::to_string(room)});
  const uint64_t limit = restBound();
  // A stream of exactly limit bytes has a byte to spare and reaches its end; a longer one fills it
  // and leaves ended_ false.
  const bool ok = fill(metaSize_ + limit + 1, why);
  shown_ = size_;
  if (!ok) return false;
  if (!ended_) return refuse(why, dicomreason::kDeflatedTooLarge, {std::to_string(limit)});
  return true;
}

bool InflatedFile::valueApart() const {
  return head_.ok && head_.hasPixelData && !head_.encapsulated && !ended_ &&
         head_.pixelDataLength > 0 && decodedBytes(head_) != UINT64_MAX;
}

bool InflatedFile::inflateAround(char* value, uint64_t room, Refusal* why) {
  const uint64_t length = head_.pixelDataLength;
  if (!valueApart() || length > room)
    return refuse(why, dicomreason::kVoxelsExceedRoom, {std::to_string(length), std::to_string(room)});
  // The header of the Pixel Data, then what was inflated of its value
  // already; bytes beyond the value belong to the rest.
  const uint64_t at = valueAt();
  if (!fill(at, why)) return false;
  // fill also succeeds when the stream ends early, so the header may still be incomplete.
  if (size_ < at) return refuse(why, dicomreason::kDeflatedCutShort);
  const unsigned char* h = reinterpret_cast<const unsigned char*>(buf_ + head_.pixelDataAt);
  // OB and OW have the 12-byte header that valueAt() counts on.
  if (!(h[4] == 'O' && (h[5] == 'W' || h[5] == 'B')))
    return refuse(why, dicomreason::kDeflatedDamaged);
  // With 60000 bytes buffered after the header and a value of 1000, had is 1000 and the other
  // 59000 move down to follow the header. With a value of 524288, all 60000 are copied and 464288
  // are still to come from the stream.
  const uint64_t had = std::min<uint64_t>(size_ - at, length);
  std::memcpy(value, buf_ + at, static_cast<size_t>(had));
  std::memmove(buf_ + at, buf_ + at + had, static_cast<size_t>(size_ - at - had));
  size_ -= static_cast<size_t>(had);
  uint64_t made = 0;
  if (!inflateInto(value + had, length - had, &made, why)) return false;
  if (had + made < length) return refuse(why, dicomreason::kDeflatedCutShort);
  valueLength_ = length;
  // The length field now matches the block without the value; head_ is not walked again and keeps
  // the original length.
  std::memset(buf_ + head_.pixelDataAt + 8, 0, 4);
  // The data set but its value: within the allowance.
  const bool ok = fill(metaSize_ + kDeflateHeaderAllowance + 1, why);
  shown_ = size_;
  if (!ok) return false;
  if (!ended_)
    return refuse(why, dicomreason::kDeflatedTooLarge, {std::to_string(restBound())});
  return true;
}

// On success the stream has ended and is closed, so out no longer reads from src.
bool inflateDataSet(const Source& src, const Facts& meta, uint64_t room, InflatedFile* out,
                    Refusal* why) {
  return out->inflateHead(src, meta, why) && out->inflateRest(room, why);
}

}  // namespace dicomcheck
