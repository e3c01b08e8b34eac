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

#include <cstddef>
#include <cstdint>
#include <string>

namespace dicomcheck {

// Bytes at an offset; false when they cannot all be read.
class Source {
 public:
  virtual ~Source() {}
  virtual uint64_t size() const = 0;
  virtual bool read(uint64_t offset, void* out, size_t n) const = 0;
};

class MemorySource : public Source {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const char*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) const override;

 private:
  const char* data_;
  size_t size_;
};

// An open file, read with pread; the size is taken once.
class FileSource : public Source {
 public:
  explicit FileSource(int fd);
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) const override;
  bool valid() const { return valid_; }

 private:
  int fd_;
  uint64_t size_ = 0;
  bool valid_ = false;
};

// What the walk learned of a file (top-level elements only).
struct Facts {
  bool ok = false;
  std::string error;          // why the file is refused
  std::string transferSyntax;  // trimmed (0002,0010), or the guessed one
  std::string seriesUid;       // trimmed (0020,000E), read even when the file is refused later on
  long long rows = -1, columns = -1, bitsAllocated = -1, samples = -1, frames = -1;
  bool hasPixelData = false;
  bool encapsulated = false;
  uint64_t pixelDataLength = 0;  // declared length (native), or the bytes of all fragments
  uint64_t fragments = 0;
};

// Walks the file: the meta group, then the data set in its transfer syntax,
// into sequences and items. upToPixelData: stops after the header of the
// top-level Pixel Data (7FE0,0010), whose declared length is still checked.
// Refuses (ok false, error set) any element or item that claims more bytes
// than its file, sequence or item holds, stray item tags and nesting deeper
// than 64 levels. A deflated data set is not walked (only its meta group).
Facts walk(const Source& src, bool upToPixelData);

// The most bits a sample may take (a double).
constexpr long long kMaxBitsAllocated = 64;

// The bytes the pixel data decodes to: Rows x Columns x frames x samples x
// bytes per sample (bit-packed for 1 bit); 0 when a size is missing,
// UINT64_MAX when the product does not fit in 64 bits (never wrapped).
uint64_t decodedBytes(const Facts& f);

// Whether the pixel data may be decoded: Bits Allocated at most 64, a
// decoded size that fits in 64 bits, the stored bytes of native pixel
// data cover the decoded size (a file cut short is refused, never padded);
// compressed data decodes to no more than its syntax can expand to (RLE at
// most 64 bytes per byte, other syntaxes a generous ratio above a floor).
// False and a reason otherwise.
bool pixelDataPlausible(const Facts& f, std::string* why);

}  // namespace dicomcheck

#endif
