// Reading uncompressed Windows bitmap files of 8, 24 or 32 bits per pixel.
#ifndef VARO_COMMON_BITMAPREADER_H
#define VARO_COMMON_BITMAPREADER_H

#include <Common/Image.h>

#include <cstddef>
#include <cstdint>

// The file header and the information header as they lie in the file (all
// fields little-endian, no padding).
#pragma pack(push, 1)
struct BitmapHeaders {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)

static_assert(sizeof(BitmapHeaders) == 54, "bitmap headers are 14 + 40 bytes");
static_assert(offsetof(BitmapHeaders, bfSize) == 2, "bfSize");
static_assert(offsetof(BitmapHeaders, bfOffBits) == 10, "bfOffBits");
static_assert(offsetof(BitmapHeaders, biSize) == 14, "biSize");
static_assert(offsetof(BitmapHeaders, biWidth) == 18, "biWidth");
static_assert(offsetof(BitmapHeaders, biHeight) == 22, "biHeight");
static_assert(offsetof(BitmapHeaders, biPlanes) == 26, "biPlanes");
static_assert(offsetof(BitmapHeaders, biBitCount) == 28, "biBitCount");
static_assert(offsetof(BitmapHeaders, biCompression) == 30, "biCompression");
static_assert(offsetof(BitmapHeaders, biSizeImage) == 34, "biSizeImage");
static_assert(offsetof(BitmapHeaders, biXPelsPerMeter) == 38, "biXPelsPerMeter");
static_assert(offsetof(BitmapHeaders, biYPelsPerMeter) == 42, "biYPelsPerMeter");
static_assert(offsetof(BitmapHeaders, biClrUsed) == 46, "biClrUsed");
static_assert(offsetof(BitmapHeaders, biClrImportant) == 50, "biClrImportant");

// A new single-slice unsigned char volume (one channel for 8-bit files, red,
// green and blue for 24- and 32-bit files; rows in file order, 8-bit pixels
// as their palette index), or null for a file it cannot read. Prints nothing.
VARO::Image* readWindowsBitmap(const char* path);

#endif
