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
// Each file is encoded in memory and written by our own code through the
// replacing writer (VARO::fileformat::ReplacingFiles): every slice file is
// written beside its final name, and only once all are whole are they
// renamed into place. A series written into a folder that holds an earlier
// export therefore leaves either the earlier slices untouched (a full disk, a
// missing folder, one that takes no new file, a folder or a device in a
// file's place: the failure names that file and its reason) or the new
// series whole. Files other than the slices written are never touched: the
// slices of an earlier, deeper series beyond the new depth stay, and read
// back with the new ones as one series, since every series gets the same
// UIDs. Messages go to standard output. Qt-free.
#ifndef TIVORE_DICOMWRITER_H
#define TIVORE_DICOMWRITER_H

#include <string>

namespace VARO {
class Image;
struct SaveFailure;
}
namespace gdcm {
class File;
}

// Writes every slice of image into directory (UTF-8; it is not created).
// Returns true only when every slice file was written completely and put in
// place; otherwise failure (when given) names the file and the reason (the
// folder and no system error for a volume that cannot be exported).
bool writeDicomSeries(VARO::Image* image, const char* directory,
                      VARO::SaveFailure* failure = nullptr);

// Fills the elements and the pixel data of the file of one slice.
// sliceIndex is the file's number s (its pixels come from slice depth-1-s),
// uid the Study and Series Instance UID, bytesPerVoxel 1 or 2.
void fillDicomSliceTags(gdcm::File& file, VARO::Image* image, int sliceIndex, std::string uid,
                        int bytesPerVoxel);

#endif
