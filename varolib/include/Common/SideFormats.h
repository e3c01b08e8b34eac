// Files of other imaging equipment: microPET text headers, PRS projection
// files and raw volumes behind a 288-byte binary header.
#ifndef VARO_COMMON_SIDEFORMATS_H
#define VARO_COMMON_SIDEFORMATS_H

#include <Common/Image.h>

#include <cstddef>
#include <cstdint>

// The header of a PRS file, in memory exactly as in the file (little-endian).
struct PrsHeader {
    int32_t headerType;           // 0x0C140001
    int32_t headerSize;           // 2512
    int32_t numberOfProjections;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;        // 2
    int32_t encodedBitsPerPixel;  // 16
    int32_t coding;               // 0
    int32_t reserved32[7];
    unsigned char block60[128];
    int32_t field188;
    int32_t horizontalSpacingFactor;
    int32_t verticalSpacingFactor;
    int32_t fields200[4];
    float spacingUnit;
    int32_t fields220[21];
    unsigned char block304[128];
    int32_t fields432[8];
    unsigned char block464[1024];
    unsigned char block1488[1024];
};

static_assert(sizeof(PrsHeader) == 2512, "PRS header is 2512 bytes");
static_assert(offsetof(PrsHeader, numberOfProjections) == 8, "projections");
static_assert(offsetof(PrsHeader, coding) == 28, "coding");
static_assert(offsetof(PrsHeader, block60) == 60, "block at 60");
static_assert(offsetof(PrsHeader, field188) == 188, "field at 188");
static_assert(offsetof(PrsHeader, horizontalSpacingFactor) == 192, "horizontal factor");
static_assert(offsetof(PrsHeader, verticalSpacingFactor) == 196, "vertical factor");
static_assert(offsetof(PrsHeader, fields200) == 200, "fields at 200");
static_assert(offsetof(PrsHeader, spacingUnit) == 216, "spacing unit");
static_assert(offsetof(PrsHeader, fields220) == 220, "fields at 220");
static_assert(offsetof(PrsHeader, block304) == 304, "block at 304");
static_assert(offsetof(PrsHeader, fields432) == 432, "fields at 432");
static_assert(offsetof(PrsHeader, block464) == 464, "block at 464");
static_assert(offsetof(PrsHeader, block1488) == 1488, "block at 1488");

constexpr int32_t PRS_HEADER_TYPE = 0x0C140001;

// One 112-byte record per projection; the file holds 0xCC in place of the
// seven filler bytes.
struct PrsProjection {
    unsigned char info[96];
    unsigned char flag;
    unsigned char filler[7];
    unsigned char tail[8];
};

static_assert(sizeof(PrsProjection) == 112, "PRS record is 112 bytes");
static_assert(offsetof(PrsProjection, flag) == 96, "flag");
static_assert(offsetof(PrsProjection, filler) == 97, "filler");
static_assert(offsetof(PrsProjection, tail) == 104, "tail");

// Writes baseName + ".img.hdr" from templateDir + "template.img.hdr" (the
// directory ends with its separator), with the file name, the extents and
// channel 0's window in lines 5, 40 to 42, 121 and 122. 0, or -1 when a file
// cannot be opened or written.
int writeMicroPetHeader(const char* baseName, const char* templateDir, VARO::Image* image);

// Writes an unsigned short volume whose extents match the header, with one
// record per projection. True when written.
bool writePrsFile(const char* path, VARO::Image* image, PrsHeader* header,
                  const PrsProjection* records);

// Reads a PRS file into header and a new unsigned short volume (z spacing 0).
// Once the whole header has been accepted, *records (a new[] array or null)
// is released and replaced by a new[] array of one record per projection,
// which the caller releases with delete[]. Null on failure.
VARO::Image* readPrsFile(const char* path, PrsHeader* header, PrsProjection** records);

// Reads an unsigned short volume behind a 288-byte header, rows and slices
// optionally in reverse order, rescaled to 0 ... 4095 when the header's
// calibration asks for it. Null on failure.
VARO::Image* readHeaderedRawImage(const char* path, bool reverseOrder);

#endif
