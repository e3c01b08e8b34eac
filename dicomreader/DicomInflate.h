// Deflated data sets (transfer syntax 1.2.840.10008.1.2.1.99): everything
// after the meta group is one raw deflate stream of an explicit VR little
// endian data set. The reader child inflates it here, in memory, into a file
// of its own whose meta group names explicit VR little endian, and then
// checks and reads that file like any other; the DICOM library never
// inflates anything itself.
//
// A few hundred kilobytes can inflate to gigabytes, so the inflation is
// bounded by what the file declares. A scan needs only the head: it is
// inflated in growing steps until the header of the Pixel Data is in, and
// no further; a head that goes on past kDeflateHeaderAllowance bytes
// without Pixel Data is refused. A load inflates the rest too, up to the
// allowance plus the size its image declares (Rows x Columns x frames x
// samples x bits, read from the head), once the reader has capped its
// memory, and only when that image fits the room the load gives it. The
// value of native Pixel Data may be inflated straight to where the load's
// voxels go, the rest of the data set in memory without it: an image is
// then never held twice. Memory for the bound is reserved, not touched:
// what is resident is what was inflated.
#ifndef TIVORE_DICOMINFLATE_H
#define TIVORE_DICOMINFLATE_H

#include "DicomPreCheck.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dicomcheck {

constexpr uint64_t kDeflateHeaderAllowance = uint64_t(16) << 20;

// A deflated file inflated, in two steps: its head (the data set up to the
// header of its Pixel Data), then, when the whole file is wanted, the rest.
// The meta group (transfer syntax rewritten) and the data set are in one
// block of memory.
class InflatedFile {
 public:
  InflatedFile() = default;
  ~InflatedFile();
  InflatedFile(const InflatedFile&) = delete;
  InflatedFile& operator=(const InflatedFile&) = delete;

  // Told the bytes of data set inflated so far, and the most the data set
  // may inflate to, as the inflation goes on.
  typedef std::function<void(uint64_t done, uint64_t bound)> Progress;
  void setProgress(Progress progress) { progress_ = std::move(progress); }

  // Inflates the data set of src (meta: the walk of its meta group, which
  // says where the data set begins) in growing steps until the header of
  // its top-level Pixel Data is in, or its end: data() then holds the meta
  // group and the data set up to that header, not including it, and head()
  // the walk of the inflated bytes. False and a reason when the stream is
  // damaged or cut short before, or inflates to more than the header
  // allowance without reaching Pixel Data.
  bool inflateHead(const Source& src, const Facts& meta, Refusal* why);
  // After inflateHead: the whole data set, within the allowance plus the
  // declared image size (the allowance alone without Pixel Data or a
  // declared size), which must fit `room` bytes. False and a reason when
  // the stream is damaged or cut short, goes on past its bound, or the
  // image does not fit the room.
  bool inflateRest(uint64_t room, Refusal* why);
  // After inflateHead, for a head whose Pixel Data is native, of a value
  // that fits `room` bytes at value: that value inflated straight there,
  // and the rest of the data set into data(), which then holds the file
  // without the value (its length reads 0; see valueLength). False and a
  // reason as for inflateRest.
  bool inflateAround(char* value, uint64_t room, Refusal* why);
  // Whether inflateAround can take this head's Pixel Data.
  bool valueApart() const;
  // The length of the value inflateAround put apart (0: none).
  uint64_t valueLength() const { return valueLength_; }
  // Where that value belongs in data(): the offset of the Pixel Data's
  // header, and of the value after it.
  uint64_t valueHeaderAt() const { return head_.pixelDataAt; }
  uint64_t valueAt() const { return head_.pixelDataAt + kValueHeader; }

  const char* data() const { return buf_; }
  size_t size() const { return shown_; }
  const Facts& head() const { return head_; }
  // Bytes of data set the inflation produced (also when it was refused).
  uint64_t inflated() const { return produced_; }
  void release();

  // The bytes of the header of native Pixel Data in explicit VR little
  // endian (tag, OB or OW, two reserved bytes, a 4-byte length).
  static constexpr uint64_t kValueHeader = 12;

 private:
  bool reserve(uint64_t bytes, Refusal* why);
  // Inflates until data() holds `end` bytes (or the stream ends).
  bool fill(uint64_t end, Refusal* why);
  // Inflates up to n bytes into out, *made of them, stopping at the
  // stream's end; false and a reason when it is damaged, cut short, or its
  // input cannot be read.
  bool inflateInto(char* out, uint64_t n, uint64_t* made, Refusal* why);
  // The rest after the head: the bound it inflates within.
  uint64_t restBound() const;
  void endStream();

  const Source* src_ = nullptr;
  void* z_ = nullptr;  // the inflater's state
  std::string input_;
  uint64_t inAt_ = 0;
  char* buf_ = nullptr;
  size_t capacity_ = 0;  // of buf_
  size_t metaSize_ = 0;
  size_t size_ = 0;   // the bytes of buf_ filled
  size_t shown_ = 0;  // those data() shows
  uint64_t produced_ = 0;
  uint64_t valueLength_ = 0;
  bool ended_ = false;  // the stream's end was reached
  Facts head_;
  Progress progress_;
};

// Inflates the whole data set of src: inflateHead, then inflateRest.
bool inflateDataSet(const Source& src, const Facts& meta, uint64_t room, InflatedFile* out,
                    Refusal* why);

}  // namespace dicomcheck

#endif
