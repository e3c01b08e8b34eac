// Messages between the DICOM reader and its reader child
// (tivore_dicomreader): length-prefixed frames on a unix stream socket
// (requests) and a pipe (replies), voxels in a shared memory file. Both
// sides include this header; it depends on the C++ standard library only.
//
// Frame: uint32 payload length n (host byte order, at most kMaxFrame; the
// reader leaves value texts above 64 KiB empty, and elements with values
// above 1 MiB out, so that no reply comes near it), then
// the payload: one type byte and the fields, numbers in host byte order,
// texts as uint32 length + bytes; then uint32 n ^ kTrailer. A frame cut
// short (its writer killed while it wrote) and followed by other bytes
// fails that check, and the stream is taken as broken.
//
// Requests (parent -> child, standard input, a socketpair(AF_UNIX,
// SOCK_STREAM)):
//   'S' scan      text path, uint32 n, n x uint32 tag   (header only)
//   'E' elements  text path, uint8 upToPixelData        (no pixels; 1: read
//                 up to Pixel Data (7FE0,0010) only, 0: the whole file)
//   'L' load      text path, int32 columns, rows, frames, bitsAllocated,
//                 samples (each -1: any), uint8 wantElements, uint64 offset
//                 (where its voxels go in the shared memory), uint8
//                 firstFrameOnly
// Several requests may wait in the socket; they are answered in order.
// Replies (child -> parent, standard output): 'R' with
//   uint8 ok, text message; when ok is 0: text seriesUid (the file's Series
//   Instance UID when it could be read, else empty), uint16 reason code,
//   uint32 n, n x text argument (the message is the reason worded in English;
//   codes and words: main/files/DicomReasons.h); else per request:
//   'S': text scalarType, uint32 n, n x (uint8 present, text value),
//        uint8 stored; when stored is 1 (the voxels lie in the file as a
//        load would give them, and a load would find nothing wrong with
//        the file's sizes): uint64 at (where they begin in the file),
//        int32 columns, rows, frames, bitsAllocated, uint16 bitsStored,
//        uint8 signed, text scalarType (as a load names it), uint64 where
//        the Pixel Data's header begins and the length it declares, uint64
//        device, inode, size, int64 mtime seconds, nanoseconds, ctime
//        seconds, nanoseconds (the file as the reader found it; these
//        fields as StoredVoxels writes them), then
//        elements (as a load sends them). Values above Bits Stored are not
//        looked at: the program, reading the voxels itself, must check them
//        (the library would clean them).
//   'E': elements
//   'L': int32 columns, rows, frames, bitsAllocated, samples,
//        text scalarType, uint64 byteCount (the voxels at the request's
//        offset in the shared memory file, descriptor kSharedMemoryFd),
//        then elements.
// When the worker died on the file, 'D' with int32 the signal that ended it
// (the library's own end: SIGABRT, SIGSEGV, SIGBUS...; SIGKILL from
// outside, as the out-of-memory killer sends) stands in for the 'R' and the
// next request is served by a fresh worker; a parent takes a 'D' without
// the field as the library's end. A worker killed while it wrote a result
// (its frame cut short) ends the reader, with exit status 128 + the signal.
// The parent tries a file whose reader died or stalled on it once more, in
// a fresh reader, before it gives up on it. 'B' frames
// (begin, with a path) are not sent; a parent skips any it gets.
// When its standard input ends, the reader's last frame is 'U' with uint64
// the largest peak resident size (KiB) of its workers (its own usage, as its
// parent sees it, starts from the parent's size: the spawn shares the
// parent's memory until the exec), then uint64 the read calls its workers
// made on the requests' files, uint64 the bytes those gave, and uint64 the
// bytes of deflated data sets they inflated.
// elements: uint32 n, n x (uint16 group, uint16 element, uint8 known,
//                          text name, text value)
#ifndef TIVORE_DICOMREADERPROTOCOL_H
#define TIVORE_DICOMREADERPROTOCOL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dicomproto {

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

enum : uint8_t {
  kScan = 'S',
  kElements = 'E',
  kLoad = 'L',
  kBegin = 'B',
  kResult = 'R',
  kDied = 'D',
  kUsage = 'U',
};

class Writer {
 public:
  explicit Writer(uint8_t type) { buf_.resize(4); u8(type); }
  void u8(uint8_t v) { raw(&v, 1); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void i32(int32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void i64(int64_t v) { raw(&v, 8); }
  void f64(double v) { raw(&v, 8); }
  void text(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  // The whole frame, length prefix and trailer filled in; no field may be
  // added after.
  const std::vector<char>& frame() {
    if (!framed_) {
      const uint32_t n = static_cast<uint32_t>(buf_.size() - 4);
      std::memcpy(buf_.data(), &n, 4);
      const uint32_t t = n ^ kTrailer;
      raw(&t, 4);
      framed_ = true;
    }
    return buf_;
  }

 private:
  void raw(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    buf_.insert(buf_.end(), c, c + n);
  }
  std::vector<char> buf_;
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
  double f64() { double v = 0; raw(&v, 8); return v; }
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
  bool failed() const { return failed_; }
  bool atEnd() const { return p_ == end_; }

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

// Where a file's voxels lie as stored, when the program may read them from
// the file itself instead of asking a reader to load it (at 0: it may not):
// their layout as a load would give it, and the file as the reader found
// it (the program reads it only while it is still that file). Values above
// Bits Stored are not checked by the reader. The part of a scan's reply
// after "uint8 stored" when that is 1.
struct StoredVoxels {
  uint64_t at = 0;
  int32_t columns = 0, rows = 0, frames = 0, bits = 0;
  uint16_t bitsStored = 0;
  bool isSigned = false;
  std::string scalar;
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
    isSigned = r.u8() != 0;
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

}  // namespace dicomproto

#endif
