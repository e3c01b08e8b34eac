// Our own walk over the element headers of a DICOM file, run by the reader
// child before the DICOM library sees the file. The library allocates what
// an element claims before it reads it, and reads a file cut short as a
// success padded with zeros; so every length is checked here against what
// the file really holds (64-bit arithmetic: no sum of lengths can wrap), and
// the size the pixel data would decode to against the bytes that carry it.
//
// Plain C++ on a byte source: the child reads its files through it, the
// in-process fuzz target feeds it memory.
#ifndef TIVORE_DICOMPRECHECK_H
#define TIVORE_DICOMPRECHECK_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace dicomcheck {

// Bytes at an offset; false when they cannot all be read.
class Source {
 public:
  virtual ~Source() {}
  virtual uint64_t size() const = 0;
  virtual bool read(uint64_t offset, void* out, size_t n) const = 0;
  // The bytes held in memory from the start of the source (*bytes of them),
  // valid until the next read; null when none are.
  virtual const char* prefix(size_t* bytes) const = 0;
};

class MemorySource : public Source {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const char*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) const override;
  const char* prefix(size_t* bytes) const override {
    *bytes = size_;
    return data_;
  }

 private:
  const char* data_;
  size_t size_;
};

// An open file read in a few large reads: its head (its first kFirstRead
// bytes, a smaller file whole) in one read when it is opened, grown in one
// read at a time (at least doubling) while a reader of small pieces goes on
// past it near its end, up to kMaxHead: so the element headers up to the
// pixel data are walked in memory, and the same bytes serve the DICOM
// library's header read. Bytes beyond (after large pixel data) are read in
// small windows, and large reads (pixel data for the library) straight into
// the caller's memory: a file's pixel data are never read into the head
// first, nor read at all by a walk that only checks their length.
// The size is taken once.
class FileSource : public Source {
 public:
  static constexpr size_t kFirstRead = size_t(16) << 10;
  static constexpr size_t kMaxHead = size_t(16) << 20;

  explicit FileSource(int fd);
  // The file fd, whose status st was just taken (one call fewer).
  FileSource(int fd, const struct stat& st);
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) const override;
  const char* prefix(size_t* bytes) const override {
    *bytes = head_.size();
    return head_.data();
  }
  bool valid() const { return valid_; }
  // The read calls made on the file, and the bytes they gave.
  uint64_t readCalls() const { return calls_; }
  uint64_t bytesRead() const { return bytes_; }

 private:
  bool readFile(uint64_t offset, char* out, size_t n) const;
  bool growHead(uint64_t end) const;

  int fd_;
  uint64_t size_ = 0;
  bool valid_ = false;
  mutable std::vector<char> head_;    // the file's bytes from its start
  mutable std::vector<char> window_;  // bytes from windowAt_
  mutable uint64_t windowAt_ = 0;
  mutable uint64_t calls_ = 0, bytes_ = 0;
};

// A source as a seekable input stream (for the DICOM library's readers):
// served from the source's prefix in memory without a copy, the rest through
// the source's reads.
class SourceStreamBuf : public std::streambuf {
 public:
  explicit SourceStreamBuf(const Source& src) : src_(src) {}

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* out, std::streamsize n) override;
  std::streamsize showmanyc() override;
  int_type pbackfail(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  uint64_t position() const { return base_ + static_cast<uint64_t>(gptr() - eback()); }
  // An empty get area at pos: the next read fills it.
  void moveTo(uint64_t pos) {
    setg(nullptr, nullptr, nullptr);
    base_ = pos;
  }

  const Source& src_;
  uint64_t base_ = 0;  // the source offset of eback()
  std::vector<char> chunk_;
};

// Why a file is refused: a reason code of the reader (the codes and their
// words: main/files/dicom/DicomReasons.h) and its arguments.
struct Refusal {
  uint16_t code = 0;
  std::vector<std::string> args;
  std::string english() const;
};

// What the walk learned of a file (top-level elements only).
struct Facts {
  bool ok = false;
  Refusal refusal;            // why the file is refused
  std::string error;          // the same in English
  std::string transferSyntax;  // trimmed (0002,0010), or the guessed one
  std::string seriesUid;       // trimmed (0020,000E), read even when the file is refused later on
  uint64_t dataSetOffset = 0;  // where the data set begins, after the meta group
  long long rows = -1, columns = -1, bitsAllocated = -1, samples = -1, frames = -1;
  bool hasPixelData = false;
  bool encapsulated = false;
  uint64_t pixelDataLength = 0;  // declared length (native), or the bytes of all fragments
  uint64_t fragments = 0;
  uint64_t pixelDataAt = 0;  // where the header of the top-level Pixel Data begins
  // The byte ranges [first, second) of top-level elements outside the
  // image's own groups (0028, 7FE0) that hold a value longer than
  // kLargeValue, themselves or in an item nested in them: never needed as
  // properties, and left out of what the DICOM library reads; and, last,
  // the bytes from a top-level element of group 0000 after the first on
  // (no stored data set holds one: zeros appended to a file).
  std::vector<std::pair<uint64_t, uint64_t>> largeElements;
};

// A value longer than this makes its top-level element one the DICOM
// library is not given (see Facts::largeElements).
constexpr uint64_t kLargeValue = uint64_t(1) << 20;

// Walks the file: the meta group, then the data set in its transfer syntax,
// into sequences and items. upToPixelData: stops after the header of the
// top-level Pixel Data (7FE0,0010), whose declared length is still checked.
// Refuses (ok false, error set) any element or item that claims more bytes
// than its file, sequence or item holds, stray item tags and nesting deeper
// than 64 levels. A deflated data set is not walked (only its meta group).
Facts walk(const Source& src, bool upToPixelData);

// Walks the head of a data set, a prefix of its bytes: stops at the header
// of the top-level Pixel Data (hasPixelData set, pixelDataAt where it
// begins) without checking its length against what follows. ok false when
// the bytes end, or are refused, before the Pixel Data or their end.
Facts walkHead(const Source& src);

// A source with byte ranges of another left out: ranges sorted, disjoint
// and within it (Facts::largeElements). What precedes the first range is
// the base's, offset for offset.
class ElidedSource : public Source {
 public:
  ElidedSource(const Source& base, std::vector<std::pair<uint64_t, uint64_t>> cuts);
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) const override;
  const char* prefix(size_t* bytes) const override;

 private:
  const Source& base_;
  // The kept pieces: where each begins in this source and in the base.
  struct Piece {
    uint64_t at, baseAt, length;
  };
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
};

// The most bits a sample may take (a double).
constexpr long long kMaxBitsAllocated = 64;

// The bytes the pixel data decodes to: Rows x Columns x frames x samples x
// bytes per sample (bit-packed for 1 bit); 0 when a size is missing,
// UINT64_MAX when the product does not fit in 64 bits (never wrapped).
uint64_t decodedBytes(const Facts& f);

// Whether the data set after the meta group is deflated.
bool isDeflated(const Facts& f);

// Whether an explicit VR's length takes four bytes (after two reserved ones).
bool hasLongLength(const char vr[2]);

// Whether the pixel data may be decoded: Bits Allocated at most 64, a
// decoded size that fits in 64 bits, the stored bytes of native pixel
// data cover the decoded size (a file cut short is refused, never padded);
// compressed data decodes to no more than its syntax can expand to (RLE at
// most 64 bytes per byte, other syntaxes a generous ratio above a floor).
// False and a reason (why in English, refusal when not null) otherwise.
bool pixelDataPlausible(const Facts& f, std::string* why, Refusal* refusal = nullptr);

}  // namespace dicomcheck

#endif
