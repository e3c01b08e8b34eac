// MetaImage files: a text header (".mhd") of "key = value" lines and the
// voxels as a raw block in a data file (".raw") beside it, or after the
// header itself ("ElementDataFile = LOCAL", read only).
#ifndef VARO_COMMON_METAIMAGE_H
#define VARO_COMMON_METAIMAGE_H

#include <Common/Image.h>

// Writes baseName + ".mhd" and the data file beside it, whose name is the
// last component of baseName with blanks as underscores and every UTF-16
// code unit from 0x80 up as four letters. 0 on success, not 0 on failure.
int writeMetaImage(const wchar_t* baseName, VARO::Image* image);

// Writes baseName + ".mhd" and baseName + ".raw" (numbers with six decimals).
// 0 on success, 1 on failure.
int writeMetaImage(const char* baseName, VARO::Image* image);

// Reads the header file and its data; a new volume that the caller owns, or
// null when the file cannot be read as a MetaImage.
VARO::Image* readMetaImage(const char* fileName);
VARO::Image* readMetaImage(const wchar_t* fileName);

#endif
