/*
 * Decides whether a file's voxels can be taken straight from its stored bytes, and describes where
 * and how they lie. storedPixelValueAt finds the value from the walk's facts and the header bytes;
 * once the library has read the image, storedVoxelsOf holds its description against those facts
 * through decodedAsStored and adds the file's identity. withinBitsStored is a separate check on
 * the voxel values themselves.
 */
#include "StoredLayout.h"

#include "DicomReasonCodes.h"
#include "DicomVoxelRows.h"
#include "LibraryChecks.h"
#include "PixelDataHeader.h"

#include <gdcmPhotometricInterpretation.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace dicomreader {

// Returns 0 for "not usable", which no real value can have, as a header of 8 or 12 bytes comes
// before it. The source must be as stored, or the offset would not be one in the file. An explicit
// VR header at 1000 gives 1012.
uint64_t storedPixelValueAt(const RequestFile& input, const dicomcheck::Facts& f, bool swappedToo) {
  if (!f.ok || !f.hasPixelData || f.encapsulated || !input.asStored()) return 0;
  bool big = false;
  const size_t headerBytes = dicomstored::pixelDataHeaderBytes(f.transferSyntax, &big);
  if (headerBytes == 0 || (big && !swappedToo)) return 0;
  unsigned char h[12];
  if (!input.source().read(f.pixelDataAt, h, headerBytes)) return 0;
  uint32_t length = 0;
  // All ones marks an undefined length, which has no fixed extent; any other length must still
  // agree with the one the walk found.
  if (!dicomstored::pixelDataHeader(h, headerBytes, big, &length) || length == 0xFFFFFFFFu ||
      length != f.pixelDataLength)
    return 0;
  return f.pixelDataAt + headerBytes;
}

// True only for single-sample greyscale whose size, frames and width agree between the walk and
// the library, with no byte swap pending and no overlays in the pixel data. A negative frame count
// from the walk matches one frame. Stored bits must sit at the bottom of the word: 12 stored bits
// need high bit 11. At 8 bits allocated, all 8 must be stored.
bool decodedAsStored(const gdcm::Pixmap& pm, const dicomcheck::Facts& header) {
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  const unsigned short bits = pf.GetBitsAllocated(), stored = pf.GetBitsStored();
  const gdcm::PhotometricInterpretation::PIType pi = pm.GetPhotometricInterpretation();
  const unsigned int* dims = pm.GetDimensions();
  const long long frames = pm.GetNumberOfDimensions() > 2 ? dims[2] : 1;
  return header.columns == dims[0] && header.rows == dims[1] &&
         (header.frames < 0 ? frames == 1 : header.frames == frames) &&
         header.bitsAllocated == bits && header.samples == 1 &&
         pf.GetSamplesPerPixel() == 1 && (bits == 8 || bits == 16 || bits == 32) &&
         stored >= 1 && stored <= bits && (bits > 8 || stored == bits) &&
         pf.GetHighBit() == stored - 1 &&
         pf.GetPixelRepresentation() <= 1 && !pm.GetNeedByteSwap() &&
         !pm.AreOverlaysInPixelData() &&
         (pi == gdcm::PhotometricInterpretation::MONOCHROME1 ||
          pi == gdcm::PhotometricInterpretation::MONOCHROME2);
}

namespace {

// Whether every one of count values of type T at data lies within Bits
// Stored (see dicomrows::withinBitsStored).
template <typename T>
bool valuesWithin(const char* data, size_t count, unsigned stored, bool isSigned) {
  // Both extremes start from the first value, so an empty run is answered before v[0] is read.
  // Checking the lowest and highest is enough, as the values between them fit whenever these two
  // do.
  if (count == 0) return true;
  const T* v = reinterpret_cast<const T*>(data);
  T lo = v[0], hi = v[0];
  dicomrows::widenBy(v, count, &lo, &hi);
  return dicomrows::withinBitsStored(lo, hi, stored, isSigned);
}

}  // namespace

bool withinBitsStored(const gdcm::PixelFormat& pf, const char* data, uint64_t bytes) {
  const unsigned bits = pf.GetBitsAllocated(), stored = pf.GetBitsStored();
  // With no spare bits every value fits, so the data are not looked at.
  if (stored >= bits) return true;
  const bool s = pf.GetPixelRepresentation() == 1;
  // Whole values only: 1024 bytes at 16 bits are 512 values. The signedness then picks the type,
  // so that negative values compare as such.
  const size_t count = static_cast<size_t>(bytes / (bits / 8));
  switch (bits) {
    case 8:
      return s ? valuesWithin<signed char>(data, count, stored, s)
               : valuesWithin<unsigned char>(data, count, stored, s);
    case 16:
      return s ? valuesWithin<int16_t>(data, count, stored, s)
               : valuesWithin<uint16_t>(data, count, stored, s);
    case 32:
      return s ? valuesWithin<int32_t>(data, count, stored, s)
               : valuesWithin<uint32_t>(data, count, stored, s);
    default: return false;
  }
}

bool storedVoxelsOf(const RequestFile& input, const dicomcheck::Facts& facts, uint64_t at,
                    const gdcm::PixmapReader& reader, dicomproto::StoredVoxels* stored) {
  // Filled whole before it is handed out: a file found otherwise leaves
  // *stored as it was.
  dicomproto::StoredVoxels v;
  const gdcm::Pixmap& pm = reader.GetPixmap();
  if (!decodedAsStored(pm, facts)) return false;
  const gdcm::PixelFormat& pf = pm.GetPixelFormat();
  // Big-endian voxels are read with each 16-bit word swapped: of no other
  // width.
  bool big = false;
  // Only the byte order is wanted here; the header's size is ignored.
  dicomstored::pixelDataHeaderBytes(facts.transferSyntax, &big);
  if (big && pf.GetBitsAllocated() != 16) return false;
  const unsigned int* dims = pm.GetDimensions();
  v.columns = static_cast<int32_t>(dims[0]);
  v.rows = static_cast<int32_t>(dims[1]);
  v.frames = static_cast<int32_t>(pm.GetNumberOfDimensions() > 2 ? dims[2] : 1);
  v.bits = static_cast<int32_t>(pf.GetBitsAllocated());
  v.bitsStored = static_cast<uint16_t>(pf.GetBitsStored());
  v.isSigned = pf.GetPixelRepresentation() == 1;
  const char* scalar = pf.GetScalarTypeAsString();
  // A std::string must not be built from a null pointer.
  v.scalar = scalar ? scalar : "";
  // What a load refuses or reads otherwise, it still gets to read.
  std::vector<std::string> why;
  // dataProblem fills this in, and it runs only if imageProblem found nothing; the range check
  // after it relies on that order. The walk's length is passed because the library may have read
  // the file with its Pixel Data length shown as 0.
  unsigned long long bytes = 0;
  if (imageProblem(reader.GetFile(), pm, &why) != dicomreason::kNone ||
      dataProblem(reader.GetFile(), pm, facts.pixelDataLength, &bytes, &why) !=
          dicomreason::kNone ||
      at > input.size() || bytes > input.size() - at)
    return false;
  // The file as it was before any of it was read: a change made since is
  // seen at the load.
  const struct stat& st = input.status();
  // Sizes that differ would mean that the offsets and this status do not describe the same bytes.
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != input.size()) return false;
  v.device = static_cast<uint64_t>(st.st_dev);
  v.inode = static_cast<uint64_t>(st.st_ino);
  v.size = static_cast<uint64_t>(st.st_size);
  v.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  v.mtimeNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  v.ctimeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  v.ctimeNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  // headerAt and at differ by the header's 8 or 12 bytes, so a later reader can check the header
  // again before it uses the value.
  v.headerAt = facts.pixelDataAt;
  v.length = facts.pixelDataLength;
  v.at = at;
  *stored = v;
  return true;
}

}  // namespace dicomreader
