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
// memory. Memory for the bound is reserved, not touched: what is resident
// is what was inflated.
#ifndef TIVORE_DICOMINFLATE_H
#define TIVORE_DICOMINFLATE_H

#include "DicomPreCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dicomcheck {

constexpr uint64_t kDeflateHeaderAllowance = uint64_t(16) << 20;
// No deflated data set inflates to more, whatever it declares.
constexpr uint64_t kMaxInflated = uint64_t(4) << 30;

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
  // declared size). False and a reason when the stream is damaged or cut
  // short, or goes on past its bound.
  bool inflateRest(Refusal* why);

  const char* data() const { return buf_; }
  size_t size() const { return size_; }
  const Facts& head() const { return head_; }
  // Bytes of data set the inflation produced (also when it was refused).
  uint64_t inflated() const { return produced_; }
  void release();

 private:
  // Inflates until `target` bytes of data set are produced or the stream
  // ends; false and a reason when it is damaged, cut short, or no memory
  // can be had.
  bool pump(uint64_t target, Refusal* why);
  void endStream();

  const Source* src_ = nullptr;
  void* z_ = nullptr;  // the inflater's state
  std::string input_;
  uint64_t inAt_ = 0;
  char* buf_ = nullptr;
  size_t capacity_ = 0;  // of buf_
  size_t metaSize_ = 0;
  size_t size_ = 0;
  uint64_t produced_ = 0;
  bool ended_ = false;  // the stream's end was reached
  Facts head_;
};

// Inflates the whole data set of src: inflateHead, then inflateRest.
bool inflateDataSet(const Source& src, const Facts& meta, InflatedFile* out, Refusal* why);

}  // namespace dicomcheck

#endif
