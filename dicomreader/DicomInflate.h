// Deflated data sets (transfer syntax 1.2.840.10008.1.2.1.99): everything
// after the meta group is one raw deflate stream of an explicit VR little
// endian data set. The reader child inflates it here, in memory, into a file
// of its own whose meta group names explicit VR little endian, and then
// checks and reads that file like any other; the DICOM library never
// inflates anything itself.
//
// A few hundred kilobytes can inflate to gigabytes, so the inflation is
// bounded by what the file declares: at first kHeaderAllowance bytes of
// data set; a data set that goes on past them may grow by the size its
// image declares (Rows x Columns x frames x samples x bits, read from the
// bytes inflated so far), and no further. Memory for the bound is reserved,
// not touched: what is resident is what was inflated.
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

// A deflated file inflated: its meta group (transfer syntax rewritten) and
// its data set, in one block of memory.
class InflatedFile {
 public:
  InflatedFile() = default;
  ~InflatedFile();
  InflatedFile(const InflatedFile&) = delete;
  InflatedFile& operator=(const InflatedFile&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Bytes of data set the inflation produced (also when it was refused).
  uint64_t inflated() const { return inflated_; }
  void release();

 private:
  friend bool inflateDataSet(const Source&, const Facts&, InflatedFile*, Refusal*);
  char* data_ = nullptr;
  size_t size_ = 0;
  uint64_t inflated_ = 0;
};

// Inflates the data set of src (meta: the walk of its meta group, which
// says where the data set begins). False and a reason when the stream is
// damaged or cut short, or inflates to more than its bound.
bool inflateDataSet(const Source& src, const Facts& meta, InflatedFile* out, Refusal* why);

}  // namespace dicomcheck

#endif
