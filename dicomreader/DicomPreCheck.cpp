#include "DicomPreCheck.h"

#include "DicomText.h"

#include "DicomReasonCodes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dicomcheck {

bool MemorySource::read(uint64_t offset, void* out, size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  std::memcpy(out, data_ + offset, n);
  return true;
}

namespace {

struct stat statusOf(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::memset(&st, 0, sizeof st);
    st.st_size = -1;
  }
  return st;
}

}  // namespace

FileSource::FileSource(int fd) : FileSource(fd, statusOf(fd)) {}

FileSource::FileSource(int fd, const struct stat& st) : fd_(fd) {
  if (fd >= 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
    size_ = static_cast<uint64_t>(st.st_size);
    valid_ = growHead(std::min<uint64_t>(size_, kFirstRead));
  }
}

bool FileSource::readFile(uint64_t offset, char* out, size_t n) const {
  while (n > 0) {
    ++calls_;
    ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    bytes_ += static_cast<uint64_t>(r);
    out += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

// The head up to end (within the file): one read of what it lacks.
bool FileSource::growHead(uint64_t end) const {
  const size_t had = head_.size();
  if (end <= had) return true;
  head_.resize(static_cast<size_t>(end));
  if (readFile(had, head_.data() + had, head_.size() - had)) return true;
  head_.resize(had);
  return false;
}

bool FileSource::read(uint64_t offset, void* out, size_t n) const {
  if (!valid_ || offset > size_ || n > size_ - offset) return false;
  char* p = static_cast<char*>(out);
  const uint64_t end = offset + n;
  // A small read near the head's end and below its limit: the head grows.
  const size_t kGap = size_t(64) << 10;
  const size_t kWindow = size_t(16) << 10;
  if (n < kWindow && end > head_.size() && offset <= head_.size() + kGap && end <= kMaxHead) {
    const uint64_t doubled = std::min<uint64_t>(std::max<uint64_t>(2 * head_.size(), kFirstRead), kMaxHead);
    if (!growHead(std::min<uint64_t>(size_, std::max<uint64_t>(end, doubled)))) return false;
  }
  if (offset < head_.size()) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, head_.size() - offset));
    std::memcpy(p, head_.data() + offset, k);
    p += k;
    offset += k;
    n -= k;
  }
  if (n == 0) return true;
  if (n >= kWindow) return readFile(offset, p, n);
  if (offset < windowAt_ || offset + n > windowAt_ + window_.size()) {
    window_.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - offset)));
    windowAt_ = offset;
    if (!readFile(offset, window_.data(), window_.size())) {
      window_.clear();
      return false;
    }
  }
  std::memcpy(p, window_.data() + (offset - windowAt_), n);
  return true;
}

SourceStreamBuf::int_type SourceStreamBuf::underflow() {
  if (gptr() && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const uint64_t pos = gptr() ? position() : base_;
  const uint64_t size = src_.size();
  if (pos >= size) {
    moveTo(pos);
    return traits_type::eof();
  }
  size_t held = 0;
  const char* prefix = src_.prefix(&held);
  if (prefix && pos < held) {
    char* b = const_cast<char*>(prefix);
    setg(b, b + pos, b + held);
    base_ = 0;
    return traits_type::to_int_type(*gptr());
  }
  chunk_.resize(static_cast<size_t>(std::min<uint64_t>(size - pos, uint64_t(64) << 10)));
  if (!src_.read(pos, chunk_.data(), chunk_.size())) {
    moveTo(pos);
    return traits_type::eof();
  }
  setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
  base_ = pos;
  return traits_type::to_int_type(*gptr());
}

std::streamsize SourceStreamBuf::xsgetn(char* out, std::streamsize n) {
  if (n <= 0) return 0;
  std::streamsize done = 0;
  if (!gptr() || gptr() == egptr()) {
    // Bytes the source holds in memory from here on become the get area:
    // the library's many small reads are then copies from memory.
    const uint64_t pos = gptr() ? position() : base_;
    size_t held = 0;
    const char* prefix = src_.prefix(&held);
    if (prefix && pos < held) {
      char* b = const_cast<char*>(prefix);
      setg(b, b + pos, b + held);
      base_ = 0;
    }
  }
  if (gptr() && gptr() < egptr()) {
    done = std::min<std::streamsize>(n, egptr() - gptr());
    std::memcpy(out, gptr(), static_cast<size_t>(done));
    // Not gbump: its int count would wrap for a get area above 2 GiB.
    setg(eback(), gptr() + done, egptr());
  }
  if (done == n) return done;
  // The rest straight from the source (it may move the memory the get area
  // points into: the area is set anew after).
  const uint64_t pos = gptr() ? position() : base_;
  const uint64_t size = src_.size();
  const uint64_t left = pos < size ? size - pos : 0;
  const uint64_t want = std::min<uint64_t>(left, static_cast<uint64_t>(n - done));
  if (want > 0 && src_.read(pos, out + done, static_cast<size_t>(want))) {
    done += static_cast<std::streamsize>(want);
    moveTo(pos + want);
  } else {
    moveTo(pos);
  }
  return done;
}

std::streamsize SourceStreamBuf::showmanyc() {
  const uint64_t pos = gptr() ? position() : base_;
  const uint64_t size = src_.size();
  return pos < size ? static_cast<std::streamsize>(size - pos) : -1;
}

SourceStreamBuf::int_type SourceStreamBuf::pbackfail(int_type c) {
  const uint64_t pos = gptr() ? position() : base_;
  if (pos == 0) return traits_type::eof();
  moveTo(pos - 1);
  if (traits_type::eq_int_type(underflow(), traits_type::eof())) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof()) &&
      !traits_type::eq(traits_type::to_char_type(c), *gptr()))
    return traits_type::eof();
  return traits_type::not_eof(c);
}

SourceStreamBuf::pos_type SourceStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  const uint64_t pos = gptr() ? position() : base_;
  long long from = dir == std::ios_base::beg   ? 0
                   : dir == std::ios_base::cur ? static_cast<long long>(pos)
                                               : static_cast<long long>(src_.size());
  const long long target = from + static_cast<long long>(off);
  if (target < 0 || static_cast<uint64_t>(target) > src_.size()) return pos_type(off_type(-1));
  const uint64_t t = static_cast<uint64_t>(target);
  if (gptr() && t >= base_ && t <= base_ + static_cast<uint64_t>(egptr() - eback()))
    setg(eback(), eback() + (t - base_), egptr());
  else
    moveTo(t);
  return pos_type(off_type(target));
}

SourceStreamBuf::pos_type SourceStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

namespace {

const uint32_t kUndefined = 0xFFFFFFFFu;
const int kMaxDepth = 64;

const char* const kImplicitLE = "1.2.840.10008.1.2";
const char* const kExplicitBE = "1.2.840.10008.1.2.2";
const char* const kDeflated = "1.2.840.10008.1.2.1.99";
const char* const kRle = "1.2.840.10008.1.2.5";

// The value representations, and those whose length takes four bytes, in
// tables of the 26 x 26 pairs of capital letters: one look-up an element.
class VRTable {
 public:
  constexpr VRTable() : known_(), longs_() {
    const char* const all[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS",
                               "LO", "LT", "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH",
                               "SL", "SQ", "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN",
                               "UR", "US", "UT", "UV"};
    const char* const longs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                 "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* a : all) known_[index(a[0], a[1])] = true;
    for (const char* a : longs) longs_[index(a[0], a[1])] = true;
  }
  constexpr bool known(const char v[2]) const { return letters(v) && known_[index(v[0], v[1])]; }
  constexpr bool longLength(const char v[2]) const { return letters(v) && longs_[index(v[0], v[1])]; }

 private:
  static constexpr bool letters(const char v[2]) {
    return v[0] >= 'A' && v[0] <= 'Z' && v[1] >= 'A' && v[1] <= 'Z';
  }
  static constexpr int index(char a, char b) { return (a - 'A') * 26 + (b - 'A'); }
  bool known_[26 * 26];
  bool longs_[26 * 26];
};
constexpr VRTable kVRs;

bool isVR(const char v[2]) { return kVRs.known(v); }


using dicomtext::parseCount;
using dicomtext::trimmed;

std::string tagText(uint16_t g, uint16_t e) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "(%04X,%04X)", g, e);
  return buf;
}

class Walker {
 public:
  Walker(const Source& src, Facts& facts) : src_(src), f_(facts) { hold(); }

  bool bigEndian = false;

  bool fail(uint16_t code, std::vector<std::string> args = {}) {
    if (f_.refusal.code == 0) {
      f_.refusal.code = code;
      f_.refusal.args = std::move(args);
      f_.error = f_.refusal.english();
    }
    return false;
  }

  // n bytes at offset at: straight from the bytes the source holds in
  // memory where they lie there, else read from it.
  bool bytes(uint64_t at, void* out, size_t n) {
    if (at <= held_ && n <= held_ - at) {
      std::memcpy(out, heldBytes_ + at, n);
      return true;
    }
    const bool ok = src_.read(at, out, n);
    hold();  // a read may have moved or grown what is held
    return ok;
  }

  bool u16(uint64_t at, uint16_t* v) {
    unsigned char b[2];
    if (!bytes(at, b, 2)) return false;
    *v = bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
    return true;
  }
  bool u32(uint64_t at, uint32_t* v) {
    unsigned char b[4];
    if (!bytes(at, b, 4)) return false;
    *v = bigEndian ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                   : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    return true;
  }

  struct Header {
    uint16_t group = 0, element = 0;
    char vr[2] = {0, 0};
    bool hasVR = false;
    uint32_t length = 0;
    uint64_t valueAt = 0;  // where the value begins
  };

  // Reads the element header at pos (not beyond end). implicit: no VR.
  bool header(uint64_t pos, uint64_t end, bool implicit, Header* h) {
    if (end < pos || end - pos < 8) return fail(dicomreason::kHeaderPastEnd, {std::to_string(pos)});
    if (!u16(pos, &h->group) || !u16(pos + 2, &h->element)) return fail(dicomreason::kCannotRead);
    h->hasVR = false;
    if (h->group == 0xFFFE || implicit) {
      if (!u32(pos + 4, &h->length)) return fail(dicomreason::kCannotRead);
      h->valueAt = pos + 8;
      return true;
    }
    if (!bytes(pos + 4, h->vr, 2)) return fail(dicomreason::kCannotRead);
    if (!isVR(h->vr)) {
      // The library reads an element without a valid VR as implicit.
      if (!u32(pos + 4, &h->length)) return fail(dicomreason::kCannotRead);
      h->valueAt = pos + 8;
      return true;
    }
    h->hasVR = true;
    if (hasLongLength(h->vr)) {
      if (end - pos < 12) return fail(dicomreason::kHeaderPastEnd, {std::to_string(pos)});
      if (!u32(pos + 8, &h->length)) return fail(dicomreason::kCannotRead);
      h->valueAt = pos + 12;
    } else {
      uint16_t l = 0;
      if (!u16(pos + 6, &l)) return fail(dicomreason::kCannotRead);
      h->length = l;
      h->valueAt = pos + 8;
    }
    return true;
  }

  // Whether the element at the start of a file can begin a data set: an
  // even group from 0004 on, below the item tags (not 0000, as in a file of
  // zeros), whose value lies within the file (or has an undefined length).
  bool beginsADataSet(uint64_t size, bool implicit) {
    Header h;
    if (!header(0, size, implicit, &h)) return false;
    const bool group = h.group >= 0x0004 && h.group < 0xFFFE && h.group % 2 == 0;
    const bool length = h.length == kUndefined || h.length <= size - h.valueAt;
    if (group && length) return true;
    return fail(dicomreason::kNotDicom, {tagText(h.group, h.element)});
  }

  bool fits(const Header& h, uint64_t end) {
    if (h.valueAt <= end && uint64_t(h.length) <= end - h.valueAt) return true;
    return fail(dicomreason::kClaimsMore,
                {tagText(h.group, h.element), std::to_string(h.length),
                 std::to_string(end >= h.valueAt ? end - h.valueAt : 0)});
  }

  std::string text(const Header& h) {
    if (h.length > 256) return std::string();
    std::string s(h.length, '\0');
    if (h.length && !bytes(h.valueAt, &s[0], h.length)) return std::string();
    return s;
  }

  long long number(const Header& h) {
    // US binary, IS as text (Number of Frames).
    if (h.group == 0x0028 && h.element == 0x0008) {
      long long v = -1;
      return parseCount(text(h), &v) ? v : -1;
    }
    uint16_t v = 0;
    if (h.length < 2 || !u16(h.valueAt, &v)) return -1;
    return v;
  }

  void note(const Header& h) {
    if (h.length == kUndefined) return;
    if (h.group == 0x0020 && h.element == 0x000E) f_.seriesUid = trimmed(text(h));
    if (h.group != 0x0028) return;
    switch (h.element) {
      case 0x0002: f_.samples = number(h); break;
      case 0x0008: f_.frames = number(h); break;
      case 0x0010: f_.rows = number(h); break;
      case 0x0011: f_.columns = number(h); break;
      case 0x0100: f_.bitsAllocated = number(h); break;
      default: break;
    }
  }

  // Items of a sequence or fragments of undefined length, from pos up to
  // their sequence delimiter (within end). parseItems: items hold elements.
  bool items(uint64_t* pos, uint64_t end, bool implicit, bool parseItems, int depth,
             uint64_t* total, uint64_t* count) {
    for (;;) {
      Header h;
      if (!header(*pos, end, true, &h)) return fail(dicomreason::kSequenceWithoutEnd);
      if (h.group == 0xFFFE && h.element == 0xE0DD) {
        *pos = h.valueAt;
        return true;
      }
      if (h.group != 0xFFFE || h.element != 0xE000)
        return fail(dicomreason::kUnexpectedInSequence, {tagText(h.group, h.element)});
      if (h.length == kUndefined) {
        if (!parseItems) return fail(dicomreason::kFragmentOfUndefinedLength);
        uint64_t p = h.valueAt;
        if (!elements(&p, end, implicit, true, depth + 1, false)) return false;
        *pos = p;
        continue;
      }
      if (!fits(h, end)) return false;
      if (!parseItems) noteValue(h.length);
      if (parseItems) {
        uint64_t p = h.valueAt;
        if (!elements(&p, h.valueAt + h.length, implicit, false, depth + 1, false)) return false;
      }
      if (total) *total += h.length;
      if (count) ++*count;
      *pos = h.valueAt + h.length;
    }
  }

  // Elements from *pos to end, or up to an item delimiter when
  // untilDelimiter. top: the data set itself.
  bool elements(uint64_t* pos, uint64_t end, bool implicit, bool untilDelimiter, int depth,
                bool top) {
    if (depth > kMaxDepth) return fail(dicomreason::kNestedTooDeep);
    while (*pos < end) {
      const bool first = topStart_ == kNone;
      if (top) topBegins(*pos);
      Header h;
      if (!header(*pos, end, implicit, &h)) {
        // A few stray bytes at the very end of the data set: the library
        // ignores them.
        if (top && !untilDelimiter && end - *pos < 8) {
          f_.error.clear();
          f_.refusal = Refusal();
          *pos = end;
          return true;
        }
        return false;
      }
      // An element of the command group after the first of the data set
      // belongs to no stored data set: the bytes from there on (zeros
      // appended to a file, say) are left out of what the library reads,
      // not walked element by element.
      if (top && !first && h.group == 0x0000) {
        f_.largeElements.push_back({*pos, end});
        topStart_ = kNone;
        *pos = end;
        return true;
      }
      if (h.group == 0xFFFE) {
        if (h.element == 0xE00D || h.element == 0xE0DD) {
          if (h.length != 0 && h.length != kUndefined && !fits(h, end)) return false;
          *pos = h.valueAt;
          if (untilDelimiter) return true;
          continue;  // a stray delimiter: the library skips it
        }
        return fail(dicomreason::kStrayItem, {tagText(h.group, h.element), std::to_string(*pos)});
      }
      const bool pixelData = top && h.group == 0x7FE0 && h.element == 0x0010;
      if (top) {
        note(h);
        topGroup_ = h.group;
      }
      if (pixelData) {
        f_.hasPixelData = true;
        f_.pixelDataAt = *pos;
        f_.encapsulated = h.length == kUndefined;
        if (headOnly) {
          if (!f_.encapsulated) f_.pixelDataLength = h.length;
          stopped = true;
          return true;
        }
        if (!f_.encapsulated) {
          if (!fits(h, end)) return false;
          f_.pixelDataLength = h.length;
        }
        if (stopAtPixelData) {
          stopped = true;
          return true;
        }
        if (f_.encapsulated) {
          uint64_t p = h.valueAt, bytes = 0, count = 0;
          if (!items(&p, end, implicit, false, depth, &bytes, &count)) return false;
          f_.pixelDataLength = bytes;
          f_.fragments = count;
          *pos = p;
        } else {
          *pos = h.valueAt + h.length;
        }
        continue;
      }
      if (h.length == kUndefined) {
        const bool sq = !h.hasVR || (h.vr[0] == 'S' && h.vr[1] == 'Q') ||
                        (h.vr[0] == 'U' && h.vr[1] == 'N');
        const bool un = h.hasVR && h.vr[0] == 'U' && h.vr[1] == 'N';
        uint64_t p = h.valueAt;
        if (!items(&p, end, implicit || un, sq, depth, nullptr, nullptr)) return false;
        *pos = p;
        continue;
      }
      if (!fits(h, end)) return false;
      // A sequence of defined length: SQ, or (as the library does without a
      // VR, or with UN) a value that begins with an item tag.
      bool sequence = h.hasVR && h.vr[0] == 'S' && h.vr[1] == 'Q';
      bool nestedImplicit = implicit;
      if (!sequence && (!h.hasVR || (h.vr[0] == 'U' && h.vr[1] == 'N')) && h.length >= 8) {
        uint16_t g = 0, e = 0;
        if (u16(h.valueAt, &g) && u16(h.valueAt + 2, &e) && g == 0xFFFE && e == 0xE000) {
          sequence = true;
          nestedImplicit = true;
        }
      }
      if (!sequence) noteValue(h.length);
      if (sequence) {
        const bool implicit = nestedImplicit;
        uint64_t p = h.valueAt;
        const uint64_t sqEnd = h.valueAt + h.length;
        while (p < sqEnd) {
          Header item;
          if (!header(p, sqEnd, true, &item)) return false;
          if (item.group == 0xFFFE && item.element == 0xE0DD) break;
          if (item.group != 0xFFFE || item.element != 0xE000)
            return fail(dicomreason::kUnexpectedInSequence, {tagText(item.group, item.element)});
          if (item.length == kUndefined) {
            uint64_t q = item.valueAt;
            if (!elements(&q, sqEnd, implicit, true, depth + 1, false)) return false;
            p = q;
          } else {
            if (!fits(item, sqEnd)) return false;
            uint64_t q = item.valueAt;
            if (!elements(&q, item.valueAt + item.length, implicit, false, depth + 1, false)) return false;
            p = item.valueAt + item.length;
          }
        }
      }
      *pos = h.valueAt + h.length;
    }
    if (top) topBegins(*pos);
    if (untilDelimiter) return fail(dicomreason::kItemWithoutEnd);
    return true;
  }

  bool stopAtPixelData = false;
  bool headOnly = false;  // stop at the Pixel Data's header, its length unchecked
  bool stopped = false;

  // A value of length bytes in the current top-level element.
  void noteValue(uint64_t length) { largest_ = std::max(largest_, length); }
  // Whether the data set at pos reads as explicit VR: a valid VR after the tag.
  bool looksExplicit(uint64_t pos) {
    char vr[2];
    return bytes(pos + 4, vr, 2) && isVR(vr);
  }

  // A top-level element begins at pos (or the data set ends there): the
  // one before, when it held a large value, is noted.
  void topBegins(uint64_t pos) {
    if (topStart_ != kNone && largest_ > kLargeValue && topGroup_ != 0x0028 &&
        topGroup_ != 0x7FE0 && topGroup_ != 0x0002 && pos > topStart_)
      f_.largeElements.push_back({topStart_, pos});
    topStart_ = pos;
    largest_ = 0;
    topGroup_ = 0;
  }

 private:
  void hold() {
    size_t n = 0;
    heldBytes_ = src_.prefix(&n);
    held_ = heldBytes_ ? n : 0;
  }

  const Source& src_;
  Facts& f_;
  // The source's bytes held in memory from its start (held_ of them), as
  // it told after its last read.
  const char* heldBytes_ = nullptr;
  uint64_t held_ = 0;
  static constexpr uint64_t kNone = ~uint64_t(0);
  uint64_t topStart_ = kNone;
  uint64_t largest_ = 0;
  uint16_t topGroup_ = 0;
};

}  // namespace

bool hasLongLength(const char v[2]) { return kVRs.longLength(v); }

bool isDeflated(const Facts& f) { return f.transferSyntax == kDeflated; }

namespace {

Facts walkWith(const Source& src, bool upToPixelData, bool headOnly) {
  Facts f;
  const uint64_t size = src.size();
  Walker w(src, f);
  w.stopAtPixelData = upToPixelData;
  w.headOnly = headOnly;
  uint64_t pos = 0;
  char magic[4];
  if (size >= 132 && w.bytes(128, magic, 4) && std::memcmp(magic, "DICM", 4) == 0) pos = 132;

  // The meta group: explicit VR little endian, group 0002 only.
  bool hadMeta = false;
  for (;;) {
    uint16_t group = 0;
    if (size - pos < 8 || !w.u16(pos, &group) || group != 0x0002) break;
    Walker::Header h;
    const bool implicit = !w.looksExplicit(pos);
    if (!w.header(pos, size, implicit, &h)) return f;
    if (h.length == kUndefined) {
      w.fail(dicomreason::kMetaOfUndefinedLength, {tagText(h.group, h.element)});
      return f;
    }
    if (!w.fits(h, size)) return f;
    if (h.element == 0x0010) f.transferSyntax = trimmed(w.text(h));
    hadMeta = true;
    pos = h.valueAt + h.length;
  }
  f.dataSetOffset = pos;
  if (pos >= size) {
    if (!hadMeta && pos == 0) {
      w.fail(dicomreason::kEmpty);
      return f;
    }
    f.ok = true;
    return f;
  }
  if (f.transferSyntax == kDeflated) {
    f.ok = true;  // the data set is compressed as a whole
    return f;
  }
  // The data set's encoding: as the meta group says; without one, or when
  // the bytes say otherwise (the library follows them), as they look.
  bool implicit = f.transferSyntax == kImplicitLE;
  bool big = f.transferSyntax == kExplicitBE;
  if (f.transferSyntax.empty() || !hadMeta) {
    uint16_t le = 0;
    w.bigEndian = false;
    w.u16(pos, &le);
    const uint16_t be = static_cast<uint16_t>(le >> 8 | le << 8);
    big = (le & 0x00FF) == 0 && be != 0 && be < le;
  }
  w.bigEndian = big;
  if (implicit && w.looksExplicit(pos)) implicit = false;
  if (!implicit && !w.looksExplicit(pos)) implicit = true;
  if (f.transferSyntax.empty()) f.transferSyntax = implicit ? kImplicitLE : big ? kExplicitBE : "1.2.840.10008.1.2.1";
  // Without the marker and a meta group, the bytes must begin as a data set
  // does: a file of zeros, or of any other bytes, is refused here rather
  // than walked element by element to its end.
  if (pos == 0 && !hadMeta && size >= 8 && !w.beginsADataSet(size, implicit)) return f;
  if (!w.elements(&pos, size, implicit, false, 0, true)) return f;
  f.ok = true;
  return f;
}

}  // namespace

Facts walk(const Source& src, bool upToPixelData) { return walkWith(src, upToPixelData, false); }

Facts walkHead(const Source& src) { return walkWith(src, true, true); }

ElidedSource::ElidedSource(const Source& base, std::vector<std::pair<uint64_t, uint64_t>> cuts)
    : base_(base) {
  const uint64_t total = base.size();
  uint64_t from = 0;
  for (const auto& c : cuts) {
    if (c.first < from || c.second < c.first || c.second > total) continue;  // not as promised
    if (c.first > from) pieces_.push_back({size_, from, c.first - from});
    size_ += c.first - from;
    from = c.second;
  }
  if (total > from) pieces_.push_back({size_, from, total - from});
  size_ += total - from;
}

bool ElidedSource::read(uint64_t offset, void* out, size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  char* p = static_cast<char*>(out);
  // The piece that holds offset: the last one that begins at or before it.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                             [](uint64_t o, const Piece& q) { return o < q.at; });
  while (n > 0) {
    if (it == pieces_.begin()) return false;
    const Piece& q = *(it - 1);
    const uint64_t into = offset - q.at;
    if (into >= q.length) return false;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, q.length - into));
    if (!base_.read(q.baseAt + into, p, k)) return false;
    p += k;
    offset += k;
    n -= k;
    ++it;
  }
  return true;
}

const char* ElidedSource::prefix(size_t* bytes) const {
  size_t held = 0;
  const char* p = base_.prefix(&held);
  // Only the first piece is the base's offset for offset.
  const uint64_t first = pieces_.empty() || pieces_[0].baseAt != 0 ? 0 : pieces_[0].length;
  *bytes = static_cast<size_t>(std::min<uint64_t>(held, first));
  return *bytes ? p : nullptr;
}

uint64_t decodedBytes(const Facts& f) {
  if (f.rows <= 0 || f.columns <= 0 || f.bitsAllocated <= 0) return 0;
  const uint64_t frames = f.frames > 0 ? static_cast<uint64_t>(f.frames) : 1;
  const uint64_t samples = f.samples > 0 ? static_cast<uint64_t>(f.samples) : 1;
  const uint64_t bits = static_cast<uint64_t>(f.bitsAllocated);
  // Every product checked: a size that does not fit in 64 bits saturates.
  uint64_t values = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(f.rows), static_cast<uint64_t>(f.columns), &values) ||
      __builtin_mul_overflow(values, samples, &values) ||
      __builtin_mul_overflow(values, frames, &values))
    return UINT64_MAX;
  if (bits == 1) return values / 8 + (values % 8 != 0);
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(values, (bits + 7) / 8, &bytes)) return UINT64_MAX;
  return bytes;
}

std::string Refusal::english() const { return dicomReasonEnglish(code, args); }

namespace {

bool refuse(std::string* why, Refusal* refusal, uint16_t code, std::vector<std::string> args = {}) {
  Refusal r;
  r.code = code;
  r.args = std::move(args);
  *why = r.english();
  if (refusal) *refusal = std::move(r);
  return false;
}

}  // namespace

bool pixelDataPlausible(const Facts& f, std::string* why, Refusal* refusal) {
  if (!f.hasPixelData) return true;
  if (f.bitsAllocated > kMaxBitsAllocated)
    return refuse(why, refusal, dicomreason::kBitsAllocatedNotRead, {std::to_string(f.bitsAllocated)});
  const uint64_t decoded = decodedBytes(f);
  if (decoded == 0) return true;  // the library refuses it on its own
  if (decoded == UINT64_MAX) return refuse(why, refusal, dicomreason::kImageSizeTooLarge);
  if (!f.encapsulated) {
    // Several samples may be subsampled (YBR 4:2:2): those files are refused
    // later anyway.
    if ((f.samples <= 1) && f.pixelDataLength < decoded)
      return refuse(why, refusal, dicomreason::kTruncatedPixelData,
                    {std::to_string(f.pixelDataLength), std::to_string(decoded)});
    return true;
  }
  // RLE: each two bytes of a segment give at most 128.
  const uint64_t stored = f.pixelDataLength;
  uint64_t limit;
  if (f.transferSyntax == kRle) {
    limit = stored * 64;
  } else {
    const uint64_t floor = uint64_t(64) << 20;
    limit = stored > floor / 4096 ? stored * 4096 : floor;
  }
  if (decoded > limit)
    return refuse(why, refusal, dicomreason::kCompressedCannotHold,
                  {std::to_string(stored), std::to_string(decoded)});
  return true;
}

}  // namespace dicomcheck
