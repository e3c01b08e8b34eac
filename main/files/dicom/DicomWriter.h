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
// Each saved series gets Study and Series Instance UIDs of its own (GDCM's
// UID generator), each file a SOP Instance UID of its own, so that no two
// exports are ever read back as one series.
//
// Each file's elements but the pixels are encoded in memory by the library
// (into one buffer kept from slice to slice), the pixels go straight from
// the volume; both are written by our own code through the replacing writer
// (VARO::fileformat::ReplacingFiles): every slice file is written beside its
// final name under a hidden temporary name, and only once all are whole
// are they renamed into place. After a successful save the folder's slice
// files are exactly the new series: the slice files of an earlier export
// beyond the new depth are taken away with the same commit.
// A file counts as an earlier export of this program only when it has the
// name this writer gives (slice%04i.dcm) and begins as this writer writes a
// file: the DICOM marker, and the program's Manufacturer element among its
// first 4 KiB, checked as bytes (the program parses no DICOM file in its
// own process). Any other file in the folder is never touched: a file of
// another program at a name the save writes refuses the save before
// anything is written (SaveFailure::foreignFiles names them). A save that
// cannot list the folder, or read the head of a file at a slice name,
// cannot tell what it would replace or leave: it fails before it writes.
//
// A save that fails leaves the earlier files as they were: before the
// renames (a full disk, a missing folder, one that takes no new file, a
// folder or a device in a file's place) nothing was put in place; a rename
// or folder sync that fails puts back every file renamed so far. The
// failure names the file and its reason, and says whether everything was
// put back or which files are new.
//
// A save cut off by a kill leaves, in the folder:
// - before the renames: the earlier export whole and hidden temporaries,
//   which the DICOM scan skips and the next save into the folder removes;
// - during the renames: some slices new and the others old, i.e. two
//   series with UIDs of their own, each of which may look whole, and the
//   hidden backups of the replaced files. The scan refuses a folder that
//   holds such backups, with its reason; the next successful save removes
//   them.
// - after the renames: the new series whole, and backups not removed yet
//   (refused too, until the next save).
// A save whose removal of a backup fails after the renames is a success (the
// slice files are the new series) whose failure->backupsLeft names the
// backups: the folder is refused as cut off until the next save clears them.
// Messages go to standard output. Qt-free.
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
// bytesPerVoxel 1 or 2. Without withPixels, every element but the Pixel
// Data.
void fillDicomSliceTags(gdcm::File& file, VARO::Image* image, int sliceIndex,
                        const std::string& studyUid, const std::string& seriesUid, int bytesPerVoxel,
                        bool withPixels = true);

#endif
