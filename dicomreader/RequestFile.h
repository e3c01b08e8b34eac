// The bytes of a request's file as the reader's worker reads them: the
// file opened once, its head read in one go, walked by the pre-check and
// read by the DICOM library through the same bytes; a deflated data set
// inflated in memory; large elements left out; the file without the value
// of its Pixel Data.
#ifndef TIVORE_READER_REQUESTFILE_H
#define TIVORE_READER_REQUESTFILE_H

#include "DicomInflate.h"
#include "DicomPreCheck.h"
#include "WorkerState.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dicomreader {

class RequestFile {
 public:
  // counts (optional): where the reads and inflated bytes are counted when
  // the file is done with.
  RequestFile(const std::string& path, WorkerState* counts);
  ~RequestFile();
  RequestFile(const RequestFile&) = delete;
  RequestFile& operator=(const RequestFile&) = delete;

  bool opened() const { return fd_ >= 0 && file_.valid(); }
  // The path named no regular file (a FIFO, a device, a folder): it was not
  // read.
  bool notRegular() const { return notRegular_; }
  int fd() const { return fd_; }
  // The file's status, taken once it was opened (before anything of it was
  // read).
  const struct stat& status() const { return status_; }
  // The file, or its inflated copy once it was inflated; without its large
  // elements once they were left out.
  const dicomcheck::Source& source() const;
  uint64_t size() const { return source().size(); }

  // The head of a deflated file (meta: the walk of its meta group)
  // inflated in memory, up to the header of its Pixel Data, to be read
  // from there on. False with a reason.
  bool inflateHead(const dicomcheck::Facts& meta, dicomcheck::Refusal* why);
  // After inflateHead: the whole data set, its image within room bytes.
  bool inflateRest(uint64_t room, dicomcheck::Refusal* why);
  // After inflateHead, where canInflateApart: the value of the Pixel Data
  // inflated straight to value (room bytes there), the rest in memory:
  // source() is then the file without that value (see valueApart).
  bool canInflateApart() const { return inflated_.valueApart(); }
  uint64_t valueLengthApart() const { return inflated_.head().pixelDataLength; }
  bool inflateApart(char* value, uint64_t room, dicomcheck::Refusal* why);
  // Where inflateApart put the value (null: nowhere), and the file with
  // the value in its place.
  const char* valueApart() const { return valueApart_; }
  const dicomcheck::Source& withValue();
  // Told how an inflation goes (see dicomcheck::InflatedFile::Progress).
  void setInflationProgress(dicomcheck::InflatedFile::Progress progress) {
    inflated_.setProgress(std::move(progress));
  }
  const dicomcheck::Facts& inflatedHead() const { return inflated_.head(); }
  // Whether source() gives the file's bytes as they are stored (neither
  // inflated nor with elements left out).
  bool asStored() const { return !memory_ && !elided_; }
  // n bytes of the file as stored, from offset, into out (large reads
  // straight from the file).
  bool readStored(uint64_t offset, char* out, size_t n) const { return file_.read(offset, out, n); }
  // Large elements (byte ranges of what source() gave) the library does
  // not get to read.
  void leaveOut(const std::vector<std::pair<uint64_t, uint64_t>>& ranges);
  // The inflated copy is no longer read (the library holds what it needs).
  void dropInflated();

 private:
  bool notRegular_ = false;
  struct stat status_;
  int fd_;
  WorkerState* counts_;
  dicomcheck::FileSource file_;
  dicomcheck::InflatedFile inflated_;
  std::unique_ptr<dicomcheck::MemorySource> memory_;
  std::unique_ptr<dicomcheck::ElidedSource> elided_;
  char* valueApart_ = nullptr;
  char lengthApart_[4];  // the Pixel Data's length, where its value lies apart
  std::unique_ptr<class JoinedSource> withValue_;
};

// Pieces of memory one after the other, read as one source.
class JoinedSource : public dicomcheck::Source {
 public:
  void add(const char* data, uint64_t n);
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) const override;
  const char* prefix(size_t* bytes) const override;

 private:
  struct Piece {
    uint64_t at;
    const char* data;
    uint64_t n;
  };
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
};

// The library's reader of a source, reading through its bytes.
class LibraryStream {
 public:
  explicit LibraryStream(const dicomcheck::Source& source) : buf_(source), stream_(&buf_) {}
  std::istream& stream() { return stream_; }

 private:
  dicomcheck::SourceStreamBuf buf_;
  std::istream stream_;
};

// A file's bytes without the value of its Pixel Data (valueAt: where it
// begins, length its bytes), whose length reads 0.
class WithoutPixelValue : public dicomcheck::Source {
 public:
  WithoutPixelValue(const dicomcheck::Source& base, uint64_t valueAt, uint64_t length);
  bool ok() const { return ok_; }
  uint64_t size() const override { return base_.size() - length_; }
  bool read(uint64_t offset, void* out, size_t n) const override;
  const char* prefix(size_t* bytes) const override {
    *bytes = head_.size();
    return head_.data();
  }

 private:
  const dicomcheck::Source& base_;
  uint64_t valueAt_, length_;
  std::vector<char> head_;
  bool ok_ = false;
};

}  // namespace dicomreader

#endif
