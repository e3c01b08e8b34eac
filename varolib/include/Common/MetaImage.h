// MetaImage files: a text header (".mhd") of "key = value" lines and the
// voxels as a raw block in a data file (".raw") beside it, or after the
// header itself ("ElementDataFile = LOCAL", read only: the voxels start
// right after that line, whatever other lines hold).
#ifndef VARO_COMMON_METAIMAGE_H
#define VARO_COMMON_METAIMAGE_H

#include <Common/Image.h>

// Both writers replace their files through VARO::fileformat::ReplacingFiles:
// the header and the data file are written beside their final names and
// renamed into place (the data file first) only once both are whole. A save
// that fails (a full disk, a folder that takes no new file, a folder or a
// device at a file's name, a rename that fails after the other one
// succeeded, which puts that file back) leaves the files it was to replace
// byte for byte and no temporary behind; the writer returns a failure and
// VARO::lastSaveFailure names the file and the reason. A symbolic link at a
// file's name is followed and stays; through a link to the header, the data
// file goes beside the file the link leads to and is named after it (by the
// rule below), so that the pair there is whole and the link still opens it.
// A file that is replaced keeps its permissions.

// Writes baseName + ".mhd" and the data file beside it, whose name is the
// last component of baseName with blanks as underscores and every UTF-16
// code unit from 0x80 up as four letters. 0 on success, not 0 on failure.
int writeMetaImage(const wchar_t* baseName, VARO::Image* image);

// Writes baseName + ".mhd" and baseName + ".raw" (numbers with six decimals).
// 0 on success, 1 on failure.
int writeMetaImage(const char* baseName, VARO::Image* image);

// Reads the header file and its data; a new volume that the caller owns, or
// null (and the reason in lastReadError) when the file cannot be read as a
// MetaImage. HeaderSize n skips the first n bytes of the data file (of the
// header file for LOCAL data, where they must reach past the header text);
// -1 takes the voxels from the end of the file.
VARO::Image* readMetaImage(const char* fileName);
VARO::Image* readMetaImage(const wchar_t* fileName);

#endif
