// Where a file's voxels lie as stored. Most files hold them as the DICOM
// library would decode them (native little-endian pixel data of one
// sample, whole bytes, no overlay in their bits): those are read from the
// file straight to where they go, the library reading everything else of
// the file with the value of the Pixel Data left out; and a scan tells the
// program where they lie, so that it reads them itself.
#ifndef TIVORE_READER_STOREDLAYOUT_H
#define TIVORE_READER_STOREDLAYOUT_H

#include "DicomPreCheck.h"
#include "DicomReaderProtocol.h"
#include "RequestFile.h"

#include <gdcmPixelFormat.h>
#include <gdcmPixmap.h>
#include <gdcmPixmapReader.h>

#include <cstdint>

namespace dicomreader {

// Where the value of a file's top-level native Pixel Data begins when the
// file is read as stored in a little-endian syntax, or (swappedToo) in
// explicit VR big endian with 16-bit words the reader of the voxels swaps;
// 0 otherwise.
uint64_t storedPixelValueAt(const RequestFile& input, const dicomcheck::Facts& f,
                            bool swappedToo = false);

// Whether the library decodes the stored bytes of this pixel map as they
// are (before the values are checked against Bits Stored, see
// withinBitsStored): its sizes those the header states (none taken from
// the pixel data), one sample of whole bytes, no swap, no overlay. (The
// library ends the process on bytes with unused bits; those stay its own.)
bool decodedAsStored(const gdcm::Pixmap& pm, const dicomcheck::Facts& header);

// Whether every value of the bytes at data lies within Bits Stored (the
// library would clean the bits above).
bool withinBitsStored(const gdcm::PixelFormat& pf, const char* data, uint64_t bytes);

// What a scan tells of a file whose voxels the program can read itself
// (dicomproto::StoredVoxels): set where a load would read them as stored
// (at: see storedPixelValueAt; the reader read the file without them), or
// as stored in big endian, 16 bits allocated, each word swapped, and would
// find nothing wrong with the file's sizes; false, *stored untouched,
// otherwise.
bool storedVoxelsOf(const RequestFile& input, const dicomcheck::Facts& facts, uint64_t at,
                    const gdcm::PixmapReader& reader, dicomproto::StoredVoxels* stored);

}  // namespace dicomreader

#endif
