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
    if (length > in.size() - pos - header) return false;
    if (element == 0x0010) {
      out->append(in, pos, 4);
      *out += "UI";
      appendLe16(*out, sizeof kExplicitLittle);
      out->append(kExplicitLittle, sizeof kExplicitLittle);
    } else {
      if (element == 0x0000 && header == 8 && length == 4) groupLengthAt = out->size() + 8;
      out->append(in, pos, header + length);
      if (element == 0x0000) afterGroupLength = out->size();
    }
    pos += header + length;
  }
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

void InflatedFile::release() {
  endStream();
  std::free(buf_);
  buf_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  input_.clear();
  input_.shrink_to_fit();
}

bool InflatedFile::pump(uint64_t target, Refusal* why) {
  auto refuse = [why](uint16_t code) {
    why->code = code;
    why->args.clear();
    return false;
  };
  if (ended_ || produced_ >= target) return true;
  if (!z_) return refuse(dicomreason::kDeflatedDamaged);
  // Reserved up to the target, not touched.
  const uint64_t want = metaSize_ + target;
  if (want > capacity_) {
    if (want > SIZE_MAX) return refuse(dicomreason::kNoMemory);
    char* more = static_cast<char*>(std::realloc(buf_, static_cast<size_t>(want)));
    if (!more) return refuse(dicomreason::kNoMemory);
    buf_ = more;
    capacity_ = static_cast<size_t>(want);
  }
  z_stream* z = static_cast<z_stream*>(z_);
  const uint64_t size = src_->size();
  if (input_.empty()) input_.resize(size_t(256) << 10);
  while (produced_ < target) {
    if (z->avail_in == 0 && inAt_ < size) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(input_.size(), size - inAt_));
      if (!src_->read(inAt_, &input_[0], n)) return refuse(dicomreason::kCannotRead);
      z->next_in = reinterpret_cast<Bytef*>(&input_[0]);
      z->avail_in = static_cast<uInt>(n);
      inAt_ += n;
    }
    z->next_out = reinterpret_cast<Bytef*>(buf_ + metaSize_ + produced_);
    z->avail_out = static_cast<uInt>(std::min<uint64_t>(target - produced_, uint64_t(1) << 30));
    const uInt before = z->avail_out;
    const int rc = inflate(z, Z_NO_FLUSH);
    produced_ += before - z->avail_out;
    size_ = metaSize_ + static_cast<size_t>(produced_);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      endStream();
      return true;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return refuse(dicomreason::kDeflatedDamaged);
    if (z->avail_out != 0 && z->avail_in == 0 && inAt_ >= size)
      return refuse(dicomreason::kDeflatedCutShort);
  }
  return true;
}

bool InflatedFile::inflateHead(const Source& src, const Facts& meta, Refusal* why) {
  auto refuse = [why](uint16_t code, std::vector<std::string> args = {}) {
    why->code = code;
    why->args = std::move(args);
    return false;
  };
  release();
  produced_ = 0;
  ended_ = false;
  head_ = Facts();
  src_ = &src;
  const uint64_t size = src.size();
  const uint64_t start = meta.dataSetOffset;
  if (start > size || start > (uint64_t(1) << 20)) return refuse(dicomreason::kMetaUnreadable);
  std::string head(static_cast<size_t>(start), '\0');
  if (start > 0 && !src.read(0, &head[0], head.size())) return refuse(dicomreason::kCannotRead);
  const size_t metaStart = start >= 132 && head.compare(128, 4, "DICM") == 0 ? 132 : 0;
  std::string rewritten;
  if (!rewriteMeta(head, metaStart, &rewritten)) return refuse(dicomreason::kMetaUnreadable);
  metaSize_ = rewritten.size();
  buf_ = static_cast<char*>(std::malloc(metaSize_ + 1));
  if (!buf_) return refuse(dicomreason::kNoMemory);
  capacity_ = metaSize_ + 1;
  std::memcpy(buf_, rewritten.data(), metaSize_);
  size_ = metaSize_;
  z_stream* z = new z_stream;
  std::memset(z, 0, sizeof *z);
  if (inflateInit2(z, -15) != Z_OK) {
    delete z;
    return refuse(dicomreason::kNoMemory);
  }
  z_ = z;
  inAt_ = start;
  // Steps growing fourfold: the walks of the growing head cost at most a
  // third more than one walk of the last.
  uint64_t step = uint64_t(64) << 10;
  for (;;) {
    // One byte beyond the allowance tells that the stream goes on past it.
    const uint64_t target = std::min(step, kDeflateHeaderAllowance + 1);
    if (!pump(target, why)) return false;
    head_ = walkHead(MemorySource(buf_, size_));
    if (head_.ok && head_.hasPixelData) {
      size_ = static_cast<size_t>(head_.pixelDataAt);
      return true;
    }
    if (ended_) return true;
    if (produced_ > kDeflateHeaderAllowance)
      return refuse(dicomreason::kDeflatedTooLarge, {std::to_string(kDeflateHeaderAllowance)});
    step *= 4;
  }
}

bool InflatedFile::inflateRest(Refusal* why) {
  if (ended_) {
    size_ = metaSize_ + static_cast<size_t>(produced_);
    return true;
  }
  // The head ends at the Pixel Data: the declared image may follow.
  uint64_t limit = kDeflateHeaderAllowance;
  const uint64_t decoded = decodedBytes(head_);
  if (decoded != UINT64_MAX && decoded <= kMaxInflated - limit) limit += decoded;
  if (!pump(limit + 1, why)) return false;
  size_ = metaSize_ + static_cast<size_t>(produced_);
  if (!ended_) {
    why->code = dicomreason::kDeflatedTooLarge;
    why->args = {std::to_string(limit)};
    return false;
  }
  return true;
}

bool inflateDataSet(const Source& src, const Facts& meta, InflatedFile* out, Refusal* why) {
  return out->inflateHead(src, meta, why) && out->inflateRest(why);
}

}  // namespace dicomcheck
