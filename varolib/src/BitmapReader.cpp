/*
 * Decodes an uncompressed Windows bitmap of 8, 24 or 32 bits per pixel into a one-slice volume of
 * unsigned bytes with one or three channels. The header fields are decoded from raw bytes, then
 * checked against each other and against the real file size before memory is taken for the pixels.
 * After that the pixel block is read in one go and spread over the channels. Each refusal goes
 * through one helper, which records the reason and yields null, so a caller tells failure by the
 * null result and finds the cause in the last read error.
 */
#include <Common/BitmapReader.h>

#include <Common/ImageBase.h>
#include <Common/ReadError.h>
#include <Common/VoxelSpacing.h>

#include "FileFormatSupport.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VARO::fileformat;

// Decodes field by field from little-endian bytes, so the result does not depend on the host's
// byte order. The offsets come from the struct itself, so its layout must match the file's without
// padding, and raw must hold sizeof(BitmapHeaders) bytes.
BitmapHeaders parseHeaders(const unsigned char* raw)
{
    BitmapHeaders h;
    h.bfType = le16(raw + offsetof(BitmapHeaders, bfType));
    h.bfSize = le32(raw + offsetof(BitmapHeaders, bfSize));
    h.bfReserved1 = le16(raw + offsetof(BitmapHeaders, bfReserved1));
    h.bfReserved2 = le16(raw + offsetof(BitmapHeaders, bfReserved2));
    h.bfOffBits = le32(raw + offsetof(BitmapHeaders, bfOffBits));
    h.biSize = le32(raw + offsetof(BitmapHeaders, biSize));
    h.biWidth = les32(raw + offsetof(BitmapHeaders, biWidth));
    h.biHeight = les32(raw + offsetof(BitmapHeaders, biHeight));
    h.biPlanes = le16(raw + offsetof(BitmapHeaders, biPlanes));
    h.biBitCount = le16(raw + offsetof(BitmapHeaders, biBitCount));
    h.biCompression = le32(raw + offsetof(BitmapHeaders, biCompression));
    h.biSizeImage = le32(raw + offsetof(BitmapHeaders, biSizeImage));
    h.biXPelsPerMeter = les32(raw + offsetof(BitmapHeaders, biXPelsPerMeter));
    h.biYPelsPerMeter = les32(raw + offsetof(BitmapHeaders, biYPelsPerMeter));
    h.biClrUsed = le32(raw + offsetof(BitmapHeaders, biClrUsed));
    h.biClrImportant = le32(raw + offsetof(BitmapHeaders, biClrImportant));
    return h;
}

// Refuses the file: null, with the reason for lastReadError (nothing is
// printed).
VARO::Image* refuse(const std::string& reason)
{
    VARO::setLastReadError(reason);
    return nullptr;
}

} // namespace

VARO::Image* readWindowsBitmap(const char* path)
{
    // Cleared before the null check, so a null path returns null with no reason left from an
    // earlier read.
    VARO::clearLastReadError();
    if (!path)
        return nullptr;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.good())
        return refuse("the file cannot be opened");
    unsigned char raw[sizeof(BitmapHeaders)];
    in.read(reinterpret_cast<char*>(raw), sizeof raw);
    if (in.gcount() != static_cast<std::streamsize>(sizeof raw))
        return refuse("the file is shorter than the 54 bytes of the bitmap headers");
    const BitmapHeaders h = parseHeaders(raw);

    if (h.bfType != 0x4D42)
        return refuse("not a Windows bitmap (no \"BM\" at its start)");
    if (h.biCompression != 0)
        return refuse("compressed bitmaps (compression " + std::to_string(h.biCompression) +
                      ") are not read");
    // Sizes come from the file: a picture of at least one pixel, whose
    // pixel data fits in the file.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return refuse("invalid image size in the header");
    // The pixel format and the element count first: the size arithmetic
    // below relies on at most four bytes per pixel and fewer than 2^32
    // elements.
    if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32)
        return refuse(std::to_string(h.biBitCount) +
                      " bits per pixel are not read (only 8, 24 and 32)");
    // Held in 64 bits so that negating the height and the products below cannot overflow. Only the
    // magnitude of the height is used: rows are stored in file order whatever its sign.
    const int64_t width = h.biWidth;
    const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    const int channels = h.biBitCount == 8 ? 1 : 3;
    if (elementCount({channels, width, rows}) == 0)
        return refuse("invalid image size in the header");
    const int64_t bytesPerPixel = h.biBitCount / 8;
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and (15 + 3)
    // / 4 * 4 gives 16.
    const int64_t paddedRow = (bytesPerPixel * width + 3) / 4 * 4;
    // A stated size of 2^31 or more turns negative here and is refused by the comparison below.
    // Zero means the size is not stated and is computed from the padded rows.
    int64_t sizeImage = static_cast<int32_t>(h.biSizeImage);
    if (h.biSizeImage == 0)
        sizeImage = paddedRow * rows;
    else if (sizeImage < bytesPerPixel * rows * width)
        return refuse("the image size in the header is smaller than its pixels need");
    // Bytes beyond the padded rows are never decoded.
    const int64_t toRead = std::min(sizeImage, paddedRow * rows);
    // Checked before anything is allocated, so the header cannot ask for a pixel buffer larger
    // than the file. A path that is no regular file gives -1 and is refused too.
    const long long fileSize = regularFileSize(path);
    if (fileSize < 0 || int64_t(h.bfOffBits) + toRead > fileSize)
        return refuse("the file holds " + std::to_string(fileSize) + " bytes, fewer than the " +
                      std::to_string(int64_t(h.bfOffBits) + toRead) + " its headers state");

    // Owned here so that each early return frees the image; release() at the end hands it to the
    // caller.
    std::unique_ptr<VARO::ImageBase<unsigned char>> image(new VARO::ImageBase<unsigned char>());
    std::vector<unsigned char> pixels;
    try {
        if (image->init(int(width), int(rows), 1, 1, channels) != 0)
            return refuse("not enough memory for the image data");
        pixels.resize(static_cast<size_t>(toRead));
    } catch (const std::exception&) {
        return refuse("not enough memory for the image data");
    }
    // A resolution of 0 states none: the spacing stays 1.
    if (h.biXPelsPerMeter != 0 && h.biYPelsPerMeter != 0) {
        // Pixels per metre become millimetres per pixel: 2000 gives a spacing of 0.5.
        const double read[2] = {1000.0f / float(h.biXPelsPerMeter),
                                1000.0f / float(h.biYPelsPerMeter)};
        float spacing[2];
        VARO::checkedSpacings(read, spacing, 2, path);
        image->setSpacing(spacing[0], spacing[1], 1.0f, 1.0f);
    }

    in.clear();
    // The offset counts from the start of the file, which skips whatever lies between the headers
    // and the pixels, such as a palette.
    in.seekg(static_cast<std::streamoff>(h.bfOffBits), std::ios::beg);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(toRead));
    if (in.gcount() != static_cast<std::streamsize>(toRead))
        return refuse("the pixel data could not be read");
    in.close();

    const int64_t colourBytes = channels;  // 1 at 8 bits, 3 at 24 and 32
    int64_t p = 0;
    bool inside = true;
    for (int64_t y = 0; y < rows && inside; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            // The stated size may leave out the padding of the last row, so the data can end
            // early. The test covers only the bytes used for colour, not the fourth byte of a
            // 32-bit pixel.
            if (p + colourBytes > toRead) {
                inside = false;
                break;
            }
            if (channels == 1) {
                image->setValue(pixels[size_t(p)], int(x), int(y), 0, 0, 0);
            } else {
                // The file stores blue, green, red; channel 0 receives red.
                image->setValue(pixels[size_t(p)], int(x), int(y), 0, 0, 2);
                image->setValue(pixels[size_t(p + 1)], int(x), int(y), 0, 0, 1);
                image->setValue(pixels[size_t(p + 2)], int(x), int(y), 0, 0, 0);
            }
            p += bytesPerPixel;
        }
        // Moves on to the next row's start. This works on p alone because the buffer begins with a
        // row.
        p = (p + 3) / 4 * 4;
    }
    for (int c = 0; c < channels; ++c)
        image->setIntensityRange(0.0f, 255.0f, c);
    return image.release();
}
