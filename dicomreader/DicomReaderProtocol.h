// Messages between the program and its DICOM reader child
// (tivore_dicomreader). Both sides include this header, and so do the
// tests; it depends on the C++ standard library only. Every message is one
// struct below with one encoder (write) and one decoder (read).
//
// Frame: uint32 payload length n (host byte order, 1 to kMaxFrame; the
// reader leaves value texts above 64 KiB empty, and elements with values
// above 1 MiB out, so that no reply comes near it), the payload (one type
// byte, then the message's fields: numbers in host byte order, texts as
// uint32 length + bytes), then uint32 n ^ kTrailer. A frame cut short (its
// writer killed while it wrote) and followed by other bytes fails that
// check, and the stream is taken as broken.
//
// Requests (program -> reader, standard input, a unix stream socket):
// ScanRequest, ElementsRequest, LoadRequest, each with an id of the
// program's choosing. Several may wait; the reader serves them one at a
// time, in order.
// Frames of the reader (standard output, a pipe):
//   Greeting     its first frame, with the protocol version it speaks
//   'R'          a ReplyHeader naming the request it answers, then a
//                Refusal (ok 0) or the request's reply (ScanReply,
//                ElementsReply, LoadReply)
//   Progress     a long request goes on (a load inflating a large data set)
//   DeathNotice  the request the reader's worker was working on when it
//                died (the library ended it, or a signal from outside); a
//                fresh worker serves the requests behind it. It may follow
//                the reply of the request it names (the worker died after
//                its answer was written whole): the program then drops it
//   UsageReport  its last frame, once its standard input has ended
// A load's voxels go to the shared memory file at descriptor
// kSharedMemoryFd, which the program made, sized and sealed: the reader
// writes them within [offset, offset + capacity) of the request and never
// resizes the file.
// The reader is a supervisor that hands the requests to a worker it forked,
// which records the request it works on in a page they share; no other
// request gets a death notice. A worker killed while it wrote a frame ends
// the reader with exit status 128 + the signal: when the stream ends on a
// frame cut short, the oldest unanswered request (the one whose frame was
// cut) is charged with the loss; when it ends whole, the frame was written
// whole or not begun, no request is known to be lost, and every unanswered
// one is sent again uncharged.
#ifndef TIVORE_DICOMREADERPROTOCOL_H
#define TIVORE_DICOMREADERPROTOCOL_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dicomproto {

// The protocol this header describes; the reader's greeting names it.
// Version 3: a scan reports where the voxels of explicit VR big endian
// files lie too (StoredVoxels), which only a program that swaps them may
// read.
constexpr uint32_t kVersion = 4;

constexpr int kSharedMemoryFd = 3;
constexpr uint32_t kMaxFrame = 64u << 20;
constexpr uint32_t kTrailer = 0x5A17C0DEu;
// The bytes of a frame around its payload.
constexpr size_t kFrameOverhead = 8;

// Whether the trailer of a frame whose payload of n bytes starts at payload
// is sound.
inline bool trailerFits(const char* payload, uint32_t n) {
  uint32_t t = 0;
  std::memcpy(&t, payload + n, 4);
  return t == (n ^ kTrailer);
}

// The frame at pos of a buffer of size bytes: whole (its payload length in
// *n), not all there yet, or bad (a length out of range, or a frame cut
// short and followed by other bytes: what follows cannot be trusted).
enum class FrameState { kWhole, kIncomplete, kBad };
inline FrameState frameAt(const char* buf, size_t size, size_t pos, uint32_t* n) {
  if (size - pos < 4) return FrameState::kIncomplete;
  std::memcpy(n, buf + pos, 4);
  if (*n == 0 || *n > kMaxFrame) return FrameState::kBad;
  if (size - pos < kFrameOverhead + *n) return FrameState::kIncomplete;
  return trailerFits(buf + pos + 4, *n) ? FrameState::kWhole : FrameState::kBad;
}

// The type bytes of the frames.
enum : uint8_t {
  kScan = 'S',
  kElements = 'E',
  kLoad = 'L',
  kGreeting = 'G',
  kReply = 'R',
  kProgress = 'P',
  kDied = 'D',
  kUsage = 'U',
};

class Writer {
 public:
  explicit Writer(uint8_t type) : buf_(kFirstRoom), used_(4) { u8(type); }
  void u8(uint8_t v) { raw(&v, 1); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void i32(int32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void i64(int64_t v) { raw(&v, 8); }
  void text(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  // Room for n more bytes of fields and the trailer, made at once (a long
  // list's fields then never move the frame as they are written).
  void reserve(size_t n) {
    if (buf_.size() - used_ < n + 4) buf_.resize(used_ + n + 4);
  }
  // The whole frame, length prefix and trailer filled in; no field may be
  // added after.
  const std::vector<char>& frame() {
    if (!framed_) {
      const uint32_t n = static_cast<uint32_t>(used_ - 4);
      const uint32_t t = n ^ kTrailer;
      raw(&t, 4);
      buf_.resize(used_);
      std::memcpy(buf_.data(), &n, 4);
      framed_ = true;
    }
    return buf_;
  }
  // frame(), handed over: the writer is done with.
  std::vector<char> takeFrame() {
    frame();
    return std::move(buf_);
  }

 private:
  static constexpr size_t kFirstRoom = 256;
  // The fields go into buf_ up to used_; what lies beyond is room.
  void raw(const void* p, size_t n) {
    if (buf_.size() - used_ < n) grow(n);
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
  }
  void grow(size_t n) { buf_.resize(std::max(2 * buf_.size(), used_ + n)); }
  std::vector<char> buf_;
  size_t used_;
  bool framed_ = false;
};

// Reads fields of one payload; any read past the end sets failed() and
// yields zeros / empty texts.
class Reader {
 public:
  Reader(const char* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t u8() { uint8_t v = 0; raw(&v, 1); return v; }
  uint16_t u16() { uint16_t v = 0; raw(&v, 2); return v; }
  uint32_t u32() { uint32_t v = 0; raw(&v, 4); return v; }
  int32_t i32() { int32_t v = 0; raw(&v, 4); return v; }
  uint64_t u64() { uint64_t v = 0; raw(&v, 8); return v; }
  int64_t i64() { int64_t v = 0; raw(&v, 8); return v; }
  bool flag() { return u8() != 0; }
  std::string text() {
    uint32_t n = u32();
    if (failed_ || n > static_cast<size_t>(end_ - p_)) {
      failed_ = true;
      return std::string();
    }
    std::string s(p_, n);
    p_ += n;
    return s;
  }
  // A count of items of at least minBytes each: 0 (and failed) when the
  // payload cannot hold that many.
  uint32_t count(size_t minBytes) {
    const uint32_t n = u32();
    if (failed_ || (minBytes > 0 && n > static_cast<size_t>(end_ - p_) / minBytes)) {
      failed_ = true;
      return 0;
    }
    return n;
  }
  bool failed() const { return failed_; }
  bool atEnd() const { return p_ == end_; }
  // The bytes not read yet.
  const char* rest() const { return p_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

 private:
  void raw(void* out, size_t n) {
    if (failed_ || n > static_cast<size_t>(end_ - p_)) {
      failed_ = true;
      return;
    }
    std::memcpy(out, p_, n);
    p_ += n;
  }
  const char* p_;
  const char* end_;
  bool failed_ = false;
};

// A whole message as a frame: the type byte of M, then its fields.
template <typename M>
std::vector<char> encode(const M& m) {
  Writer w(M::kType);
  m.write(w);
  return w.takeFrame();
}

// A frame's payload (type byte first) read as message M: false when it is
// of another type, ends early or holds more.
template <typename M>
bool decode(const char* payload, size_t n, M* m) {
  if (n < 1 || static_cast<uint8_t>(payload[0]) != M::kType) return false;
  Reader r(payload + 1, n - 1);
  return m->read(r) && r.atEnd();
}

// ------------------------------------------------------------ reader -> program

// The reader's first frame.
struct Greeting {
  static constexpr uint8_t kType = kGreeting;
  uint32_t version = kVersion;
  void write(Writer& w) const { w.u32(version); }
  bool read(Reader& r) {
    version = r.u32();
    return !r.failed();
  }
};

// The start of every 'R' frame: the request it answers, and whether it was
// answered (then the request's reply follows) or refused (a Refusal).
struct ReplyHeader {
  static constexpr uint8_t kType = kReply;
  uint64_t id = 0;
  bool ok = false;
  void write(Writer& w) const {
    w.u64(id);
    w.u8(ok ? 1 : 0);
  }
  bool read(Reader& r) {
    id = r.u64();
    ok = r.flag();
    return !r.failed();
  }
};

// Why a file was refused: the reason worded in English, the file's Series
// Instance UID when it could be read (so that a damaged file is still known
// as part of its series), and the reason as a code and its arguments
// (DicomReasonCodes.h).
struct Refusal {
  std::string message, seriesUid;
  uint16_t code = 0;
  std::vector<std::string> args;
  void write(Writer& w) const {
    w.text(message);
    w.text(seriesUid);
    w.u16(code);
    w.u32(static_cast<uint32_t>(args.size()));
    for (const std::string& a : args) w.text(a);
  }
  bool read(Reader& r) {
    message = r.text();
    seriesUid = r.text();
    code = r.u16();
    const uint32_t n = r.count(4);
    args.clear();
    for (uint32_t i = 0; i < n && !r.failed(); ++i) args.push_back(r.text());
    return !r.failed();
  }
};

// One top-level element of a file (meta group included): name is the
// public dictionary's (known), value its text (empty for binary values,
// sequences and long texts).
struct Element {
  uint16_t group = 0, element = 0;
  bool known = false;
  std::string name, value;
  // The bytes of an element's fields besides its texts.
  static constexpr size_t kFixedBytes = 2 + 2 + 1 + 4 + 4;
  void write(Writer& w) const {
    w.u16(group);
    w.u16(element);
    w.u8(known ? 1 : 0);
    w.text(name);
    w.text(value);
  }
  bool read(Reader& r) {
    group = r.u16();
    element = r.u16();
    known = r.flag();
    name = r.text();
    value = r.text();
    return !r.failed();
  }
};

inline void writeElements(Writer& w, const std::vector<Element>& elements) {
  size_t bytes = 4;
  for (const Element& e : elements) bytes += Element::kFixedBytes + e.name.size() + e.value.size();
  w.reserve(bytes);
  w.u32(static_cast<uint32_t>(elements.size()));
  for (const Element& e : elements) e.write(w);
}
inline bool readElements(Reader& r, std::vector<Element>* out) {
  const uint32_t n = r.count(Element::kFixedBytes);
  out->clear();
  out->reserve(n);
  for (uint32_t i = 0; i < n && !r.failed(); ++i) {
    out->emplace_back();
    out->back().read(r);
  }
  return !r.failed();
}

// A file's geometry where the library derives it from elsewhere than its
// top-level elements: multi-frame objects that hold it in their shared or
// per-frame functional groups (Pixel Measures, Plane Position, Plane
// Orientation: the first frame's), dose grids whose frames lie at the
// offsets of a Grid Frame Offset Vector. Each text is written as the
// top-level element would hold it (Image Position (Patient), Image
// Orientation (Patient), Pixel Spacing, Spacing Between Slices, Slice
// Thickness), and empty where the file holds that element at its top level
// or nothing derives it.
struct DerivedGeometry {
  enum Field { kPosition, kOrientation, kPixelSpacing, kSpacingBetween, kThickness, kFields };
  std::string texts[kFields];
  bool any() const {
    for (const std::string& t : texts)
      if (!t.empty()) return true;
    return false;
  }
  void write(Writer& w) const {
    w.u8(any() ? 1 : 0);
    if (any())
      for (const std::string& t : texts) w.text(t);
  }
  bool read(Reader& r) {
    for (std::string& t : texts) t.clear();
    if (r.flag())
      for (std::string& t : texts) t = r.text();
    return !r.failed();
  }
};

// Where a file's voxels lie as stored, when the program may read them from
// the file itself instead of asking a reader to load it: their layout as a
// load would give it, and the file as the reader found it (the program
// reads it only while it is still that file). Values above Bits Stored are
// not checked by the reader; in explicit VR big endian the voxels are of 16
// bits and lie with their bytes swapped.
struct StoredVoxels {
  uint64_t at = 0;  // where they begin in the file (0: the program may not read them)
  int32_t columns = 0, rows = 0, frames = 0, bits = 0;
  uint16_t bitsStored = 0;
  bool isSigned = false;
  std::string scalar;  // the pixel type as a load names it
  // Where the Pixel Data element's header begins (at is right after it),
  // and the length its header declares.
  uint64_t headerAt = 0, length = 0;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
  int64_t ctimeSeconds = 0, ctimeNanoseconds = 0;

  void write(Writer& w) const {
    w.u64(at);
    w.i32(columns);
    w.i32(rows);
    w.i32(frames);
    w.i32(bits);
    w.u16(bitsStored);
    w.u8(isSigned ? 1 : 0);
    w.text(scalar);
    w.u64(headerAt);
    w.u64(length);
    w.u64(device);
    w.u64(inode);
    w.u64(size);
    w.i64(mtimeSeconds);
    w.i64(mtimeNanoseconds);
    w.i64(ctimeSeconds);
    w.i64(ctimeNanoseconds);
  }
  // False (and the reader failed) when the payload ends first.
  bool read(Reader& r) {
    at = r.u64();
    columns = r.i32();
    rows = r.i32();
    frames = r.i32();
    bits = r.i32();
    bitsStored = r.u16();
    isSigned = r.flag();
    scalar = r.text();
    headerAt = r.u64();
    length = r.u64();
    device = r.u64();
    inode = r.u64();
    size = r.u64();
    mtimeSeconds = r.i64();
    mtimeNanoseconds = r.i64();
    ctimeSeconds = r.i64();
    ctimeNanoseconds = r.i64();
    return !r.failed();
  }
};

// A scan's reply: the pixel type as the library names it, the value of each
// tag asked for (present: the file holds it), and where the voxels lie when
// the program may read them itself (stored.at not 0: a load would read them
// as stored and find nothing wrong with the file's sizes), then every
// element of the file.
struct ScanReply {
  struct Value {
    bool present = false;
    std::string text;
  };
  std::string scalarType;
  std::vector<Value> values;
  StoredVoxels stored;
  std::vector<Element> elements;  // only with stored.at
  void write(Writer& w) const {
    w.text(scalarType);
    w.u32(static_cast<uint32_t>(values.size()));
    for (const Value& v : values) {
      w.u8(v.present ? 1 : 0);
      w.text(v.text);
    }
    w.u8(stored.at ? 1 : 0);
    if (stored.at) {
      stored.write(w);
      writeElements(w, elements);
    }
  }
  bool read(Reader& r) {
    scalarType = r.text();
    const uint32_t n = r.count(5);
    values.assign(n, Value());
    for (Value& v : values) {
      v.present = r.flag();
      v.text = r.text();
    }
    stored = StoredVoxels();
    elements.clear();
    if (r.flag() && (!stored.read(r) || stored.at == 0 || !readElements(r, &elements)))
      return false;
    return !r.failed();
  }
};

// An elements request's reply.
struct ElementsReply {
  std::vector<Element> elements;
  void write(Writer& w) const { writeElements(w, elements); }
  bool read(Reader& r) { return readElements(r, &elements); }
};

// A load's reply: the image as the library read it, and byteCount bytes of
// voxels at the request's offset in the shared memory.
struct LoadReply {
  int32_t columns = 0, rows = 0, frames = 0, bits = 0, samples = 0;
  std::string scalar;
  uint64_t byteCount = 0;
  std::vector<Element> elements;  // when the request wanted them
  DerivedGeometry geometry;
  void write(Writer& w) const {
    w.i32(columns);
    w.i32(rows);
    w.i32(frames);
    w.i32(bits);
    w.i32(samples);
    w.text(scalar);
    w.u64(byteCount);
    writeElements(w, elements);
    geometry.write(w);
  }
  bool read(Reader& r) {
    columns = r.i32();
    rows = r.i32();
    frames = r.i32();
    bits = r.i32();
    samples = r.i32();
    scalar = r.text();
    byteCount = r.u64();
    return readElements(r, &elements) && geometry.read(r);
  }
};

// A request goes on (the reader is not stalled): done of total units of
// its work (bytes of a deflated data set inflated).
struct Progress {
  static constexpr uint8_t kType = kProgress;
  uint64_t id = 0, done = 0, total = 0;
  void write(Writer& w) const {
    w.u64(id);
    w.u64(done);
    w.u64(total);
  }
  bool read(Reader& r) {
    id = r.u64();
    done = r.u64();
    total = r.u64();
    return !r.failed();
  }
};

// The worker died working on request id, ended by signal (the library's own end:
// SIGABRT, SIGSEGV, SIGBUS...; SIGKILL from outside, as the out-of-memory
// killer sends; 0: it exited); seriesUid: the file's Series Instance UID
// when the pre-check read it.
struct DeathNotice {
  static constexpr uint8_t kType = kDied;
  uint64_t id = 0;
  int32_t signal = 0;
  std::string seriesUid;
  void write(Writer& w) const {
    w.u64(id);
    w.i32(signal);
    w.text(seriesUid);
  }
  bool read(Reader& r) {
    id = r.u64();
    signal = r.i32();
    seriesUid = r.text();
    return !r.failed();
  }
};

// The reader's last frame: the largest peak resident size (KiB) of its
// workers (its own usage, as the program sees it, starts from the
// program's size: the spawn shares the program's memory until the exec),
// the read calls its workers made on the requests' files, the bytes those
// gave, the bytes of deflated data sets they inflated, and the page faults
// its workers took in all.
struct UsageReport {
  static constexpr uint8_t kType = kUsage;
  uint64_t peakKb = 0, readCalls = 0, bytesRead = 0, bytesInflated = 0, pageFaults = 0;
  void write(Writer& w) const {
    w.u64(peakKb);
    w.u64(readCalls);
    w.u64(bytesRead);
    w.u64(bytesInflated);
    w.u64(pageFaults);
  }
  bool read(Reader& r) {
    peakKb = r.u64();
    readCalls = r.u64();
    bytesRead = r.u64();
    bytesInflated = r.u64();
    pageFaults = r.u64();
    return !r.failed();
  }
};

// A whole 'R' frame: the header, then the body (the request's reply when
// ok, a Refusal otherwise).
template <typename Body>
std::vector<char> encodeReply(uint64_t id, bool ok, const Body& body) {
  Writer w(kReply);
  ReplyHeader{id, ok}.write(w);
  body.write(w);
  return w.takeFrame();
}

// ------------------------------------------------------------ program -> reader

// The fields every request begins with.
struct RequestHead {
  uint64_t id = 0;
  std::string path;
  void write(Writer& w) const {
    w.u64(id);
    w.text(path);
  }
  bool read(Reader& r) {
    id = r.u64();
    path = r.text();
    return !r.failed();
  }
};

// A file's header (up to its pixel data): the pixel type, the values of
// tags (group << 16 | element), where its voxels lie.
struct ScanRequest {
  static constexpr uint8_t kType = kScan;
  RequestHead head;
  std::vector<uint32_t> tags;
  void write(Writer& w) const {
    head.write(w);
    w.u32(static_cast<uint32_t>(tags.size()));
    for (uint32_t t : tags) w.u32(t);
  }
  bool read(Reader& r) {
    head.read(r);
    const uint32_t n = r.count(4);
    tags.assign(n, 0);
    for (uint32_t& t : tags) t = r.u32();
    return !r.failed();
  }
};

// A file's elements, no pixels decoded; upToPixelData: the file is read up
// to its Pixel Data (7FE0,0010) only, else whole.
struct ElementsRequest {
  static constexpr uint8_t kType = kElements;
  RequestHead head;
  bool upToPixelData = false;
  void write(Writer& w) const {
    head.write(w);
    w.u8(upToPixelData ? 1 : 0);
  }
  bool read(Reader& r) {
    head.read(r);
    upToPixelData = r.flag();
    return !r.failed();
  }
};

// A file's voxels, decoded into the shared memory from offset on (at most
// capacity bytes: a file whose voxels need more is refused), with what the
// file must be like (each -1: anything).
struct LoadRequest {
  static constexpr uint8_t kType = kLoad;
  RequestHead head;
  int32_t columns = -1, rows = -1, frames = -1, bits = -1, samples = -1;
  bool wantElements = false;
  bool firstFrameOnly = false;  // the first frame's voxels only
  // The second try, in a fresh worker, of a load refused for want of
  // memory: a failure now is the file's.
  bool again = false;
  uint64_t offset = 0, capacity = 0;
  void write(Writer& w) const {
    head.write(w);
    w.i32(columns);
    w.i32(rows);
    w.i32(frames);
    w.i32(bits);
    w.i32(samples);
    w.u8(wantElements ? 1 : 0);
    w.u8(firstFrameOnly ? 1 : 0);
    w.u8(again ? 1 : 0);
    w.u64(offset);
    w.u64(capacity);
  }
  bool read(Reader& r) {
    head.read(r);
    columns = r.i32();
    rows = r.i32();
    frames = r.i32();
    bits = r.i32();
    samples = r.i32();
    wantElements = r.flag();
    firstFrameOnly = r.flag();
    again = r.flag();
    offset = r.u64();
    capacity = r.u64();
    return !r.failed();
  }
};

// The id of the request whose frame this payload is (type byte first);
// false when it is no request.
inline bool requestId(const char* payload, size_t n, uint64_t* id) {
  if (n < 9) return false;
  const uint8_t type = static_cast<uint8_t>(payload[0]);
  if (type != kScan && type != kElements && type != kLoad) return false;
  std::memcpy(id, payload + 1, 8);
  return true;
}

}  // namespace dicomproto

#endif
