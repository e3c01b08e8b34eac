// The header of a top-level native Pixel Data (7FE0,0010) element as it is
// stored in a file: its size in each transfer syntax, and its parsing. The
// reader's scan finds the voxels behind it, and the program's own read of
// stored voxels checks it again before it trusts the file; both use these.
// Depends on the C++ standard library only.
#ifndef TIVORE_PIXELDATAHEADER_H
#define TIVORE_PIXELDATAHEADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace dicomstored {

// The bytes of the header of a top-level native Pixel Data element in the
// transfer syntax `syntax`: 8 in implicit VR little endian, 12 in explicit
// VR, little or big endian (*bigEndian tells which); 0 in any other syntax.
inline size_t pixelDataHeaderBytes(const std::string& syntax, bool* bigEndian) {
  *bigEndian = syntax == "1.2.840.10008.1.2.2";
  if (syntax == "1.2.840.10008.1.2") return 8;
  return *bigEndian || syntax == "1.2.840.10008.1.2.1" ? 12 : 0;
}

// Whether the headerBytes bytes at h (8 in implicit VR, 12 in explicit VR)
// are the header of a top-level Pixel Data element in the given byte order:
// tag (7FE0,0010), in explicit VR its VR OW (or OB, in little endian); its
// length in *length.
inline bool pixelDataHeader(const unsigned char* h, size_t headerBytes, bool bigEndian,
                            uint32_t* length) {
  static const unsigned char kTag[] = {0xE0, 0x7F, 0x10, 0x00};
  static const unsigned char kBigTag[] = {0x7F, 0xE0, 0x00, 0x10};
  if ((headerBytes != 8 && headerBytes != 12) || std::memcmp(h, bigEndian ? kBigTag : kTag, 4) != 0)
    return false;
  if (headerBytes == 12 && !(h[4] == 'O' && (h[5] == 'W' || (!bigEndian && h[5] == 'B'))))
    return false;
  const unsigned char* l = h + headerBytes - 4;
  *length = 0;
  for (int k = 0; k < 4; ++k) *length |= static_cast<uint32_t>(l[bigEndian ? 3 - k : k]) << (8 * k);
  return true;
}

}  // namespace dicomstored

#endif
