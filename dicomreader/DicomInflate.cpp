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

void InflatedFile::release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

bool inflateDataSet(const Source& src, const Facts& meta, InflatedFile* out, Refusal* why) {
  auto refuse = [why](uint16_t code, std::vector<std::string> args = {}) {
    why->code = code;
    why->args = std::move(args);
  };
  out->release();
  out->inflated_ = 0;
  const uint64_t size = src.size();
  const uint64_t start = meta.dataSetOffset;
  std::string head;
  std::string rewritten;
  if (start > size || start > (uint64_t(1) << 20)) {
    refuse(dicomreason::kMetaUnreadable);
    return false;
  }
  head.resize(static_cast<size_t>(start));
  if (start > 0 && !src.read(0, &head[0], head.size())) {
    refuse(dicomreason::kCannotRead);
    return false;
  }
  const size_t metaStart = start >= 132 && head.compare(128, 4, "DICM") == 0 ? 132 : 0;
  if (!rewriteMeta(head, metaStart, &rewritten)) {
    refuse(dicomreason::kMetaUnreadable);
    return false;
  }

  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) {
    refuse(dicomreason::kNoMemory);
    return false;
  }
  // The data set goes after the meta group; one byte beyond the bound tells
  // that the stream goes on past it.
  const size_t metaSize = rewritten.size();
  uint64_t limit = kDeflateHeaderAllowance;
  bool sized = false;
  size_t capacity = metaSize + static_cast<size_t>(limit) + 1;
  char* buf = static_cast<char*>(std::malloc(capacity));
  std::vector<char> in(size_t(256) << 10);
  uint64_t inAt = start;
  uint64_t produced = 0;
  bool ok = false;
  if (!buf) {
    refuse(dicomreason::kNoMemory);
  } else {
    std::memcpy(buf, rewritten.data(), metaSize);
    for (;;) {
      if (z.avail_in == 0 && inAt < size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), size - inAt));
        if (!src.read(inAt, in.data(), n)) {
          refuse(dicomreason::kCannotRead);
          break;
        }
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
        inAt += n;
      }
      const size_t room = capacity - metaSize - static_cast<size_t>(produced);
      z.next_out = reinterpret_cast<Bytef*>(buf + metaSize + produced);
      z.avail_out = static_cast<uInt>(std::min<size_t>(room, size_t(1) << 30));
      const uInt before = z.avail_out;
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced += before - z.avail_out;
      if (rc == Z_STREAM_END) {
        ok = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        refuse(dicomreason::kDeflatedDamaged);
        break;
      }
      if (produced == capacity - metaSize) {
        // The bound is reached: once, it grows by the image size that the
        // bytes inflated so far declare.
        uint64_t decoded = 0;
        if (!sized) {
          sized = true;
          const Facts declared = walk(MemorySource(buf, metaSize + static_cast<size_t>(produced)), true);
          decoded = decodedBytes(declared);
        }
        if (decoded == 0 || decoded == UINT64_MAX || decoded > kMaxInflated - limit) {
          refuse(dicomreason::kDeflatedTooLarge, {std::to_string(limit)});
          break;
        }
        limit += decoded;
        const size_t grown = metaSize + static_cast<size_t>(limit) + 1;
        char* more = static_cast<char*>(std::realloc(buf, grown));
        if (!more) {
          refuse(dicomreason::kNoMemory);
          break;
        }
        buf = more;
        capacity = grown;
        continue;
      }
      if (z.avail_in == 0 && inAt >= size) {
        refuse(dicomreason::kDeflatedCutShort);
        break;
      }
    }
  }
  inflateEnd(&z);
  out->inflated_ = produced;
  if (!ok) {
    std::free(buf);
    return false;
  }
  out->data_ = buf;
  out->size_ = metaSize + static_cast<size_t>(produced);
  return true;
}

}  // namespace dicomcheck
