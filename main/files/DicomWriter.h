// Writes a volume as a DICOM series: one explicit-VR little-endian file per
// slice, named slice0000.dcm, slice0001.dcm, ... in a folder.
//
// File s holds slice depth-1-s of the volume with its rows in reverse order
// (the frame the DICOM reader builds back: its slice 0 is the file lowest
// along the slice normal). Its Image Position (Patient) is the volume's
// position - s * z spacing * the third column of the orientation, and its
// Image Orientation (Patient) the first two columns. A series volume read
// from DICOM carries its files' directions and, as third column, the
// direction in which its slices run, so its files go back where they came
// from; sorted along the normal, the files give the volume's slices 0, 1,
// 2, ... in order whenever that direction is the normal (every volume of
// the Open commands, and the identity of a volume made in the program).
//
// Unsigned 8-bit (Secondary Capture), signed and unsigned 16-bit (MR Image
// Storage, one channel; Secondary Capture for three channels) are written;
// other voxel types and channel counts other than 1 and 3 are refused with a
// message. The volume itself is only read, never changed.
//
// Each file is encoded in memory and written by our own code, so a missing
// folder, a directory in a file's place or a full disk is a reported failure
// for that slice; the other slices are still written. Messages go to
// standard output. Qt-free.
#ifndef TIVORE_DICOMWRITER_H
#define TIVORE_DICOMWRITER_H

#include <string>

namespace VARO {
class Image;
}
namespace gdcm {
class File;
}

// Writes every slice of image into directory (UTF-8; it is not created).
// Returns true only when every slice file was written completely.
bool writeDicomSeries(VARO::Image* image, const char* directory);

// Fills the elements and the pixel data of the file of one slice.
// sliceIndex is the file's number s (its pixels come from slice depth-1-s),
// uid the Study and Series Instance UID, bytesPerVoxel 1 or 2.
void fillDicomSliceTags(gdcm::File& file, VARO::Image* image, int sliceIndex, std::string uid,
                        int bytesPerVoxel);

#endif
