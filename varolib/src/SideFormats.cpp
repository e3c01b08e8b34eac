/*
 * Moves image data between VARO images and three file formats: a text header filled in from a
 * template, a PRS projection stack that can be written and read, and a raw volume behind a
 * fixed-size header that is only read. Both readers work in the same order: take the header,
 * reject unsupported values, compare the described size with the file size, allocate, read the
 * 16-bit pixels straight into the image buffer, then set spacing, intensity range and position.
 * They return null on failure and otherwise hand a newly allocated image to the caller. The two
 * writers produce their output inside a callback passed to writeWholeFile and report failure
 * through their return value.
 */
#include <Common/SideFormats.h>

#include <Common/ImageBase.h>
#include <Common/ReplacingFiles.h>
#include <Common/VoxelSpacing.h>

#include "FileFormatSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace VARO::fileformat;

// Streaming a null char pointer is undefined behaviour, so the messages printed before a path has
// been examined go through this helper.
const char* orEmpty(const char* s) { return s ? s : ""; }

// ---------------------------------------------------------------- PRS

// The three format tests that writer and reader share; false after the
// message of the first that fails.
bool prsFormatSupported(const PrsHeader& h)
{
    // Writer and reader both move pixels as unsigned short and compute sizes with sizeof(unsigned
    // short), so any other pixel size would break the buffer arithmetic as well as the values.
    if (h.bytesPerPixel != 2) {
        std::cerr << "Common >> Error: Image type of " << h.bytesPerPixel
                  << " not supported yet. Just implement it :-)" << std::endl;
        return false;
    }
    if (h.encodedBitsPerPixel != 16) {
        std::cerr << "Common >> Error: " << h.encodedBitsPerPixel
                  << " encoded bits per pixel not supported yet. Just implement it :-)"
                  << std::endl;
        return false;
    }
    if (h.coding != 0) {
        std::cerr << "Common >> Error: Coding " << h.coding
                  << " not supported yet. Just implement it :-)" << std::endl;
        return false;
    }
    return true;
}

// Offsets come from the struct itself, so the reader's field copies follow any change to
// PrsProjection. The writer emits the fields one after another in the order info, flag, filler,
// tail, which has to stay in step with these offsets.
constexpr size_t kRecordInfo = offsetof(PrsProjection, info);
constexpr size_t kRecordFlag = offsetof(PrsProjection, flag);
constexpr size_t kRecordFiller = offsetof(PrsProjection, filler);
constexpr size_t kRecordTail = offsetof(PrsProjection, tail);
constexpr size_t kFillerBytes = sizeof(PrsProjection::filler);

// ---------------------------------------------------------------- headered raw

constexpr uint32_t kRawHeaderType = 815;
// Also the length of the buffer the header is read into, so each field below has to end within 288
// bytes. The last one, the three 4-byte extents from 232, ends at 244.
constexpr uint16_t kRawHeaderSize = 288;

// Offsets of the fields the reader uses.
constexpr size_t kRawScannerText = 6;
constexpr size_t kRawCalibration = 149;
// The calibration text covers bytes 149 to 165 and may fill them completely, without a terminating
// zero.
constexpr size_t kRawCalibrationLength = 17;
constexpr size_t kRawBits = 190;
// Three consecutive 8-byte doubles for x, y and z, at 200, 208 and 216.
constexpr size_t kRawSpacing = 200;
constexpr size_t kRawExtents = 232;

// Rescales the 16-bit values into 0 ... 4095 by the calibration a, b; no
// change when the calibration asks for none or gives no finite mapping.
void rescaleToTwelveBits(unsigned short* values, size_t count, float a, float b, float f)
{
    // The reader's defaults, 0 and 4095, end here and leave the voxels unchanged. The test for b
    // equal to a also prevents a division by zero below.
    if (a == 0.0f || b == 4095.0f || b == a)
        return;
    // lo and hi are the stored values that map to 0 and 4095. With a = -1, b = 1 and f = 1, lo is
    // 32765, hi about 33178.9 and scale about 9.893, so a stored 33000 becomes 235 * 9.893 + 0.5,
    // truncated to 2325.
    const float lo = (-a) * 65530.0f / (b - a);
    const float hi = (f * 0.012633652f - a) * 65530.0f / (b - a);
    const float scale = 4095.0f / (hi - lo);
    // For a large a the small term in hi can vanish in single precision, which makes hi equal to
    // lo and the scale infinite. The values then stay as they were.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(scale))
        return;
    for (size_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (v >= hi) {
            values[i] = 4095;
        } else if (v > lo) {
            // Adding 0.5 before the truncating cast rounds to the nearest integer, and the clamp
            // keeps that half from pushing a value near hi past 4095.
            const float r = std::min(std::max((v - lo) * scale + 0.5f, 0.0f), 4095.0f);
            values[i] = static_cast<unsigned short>(r);
        } else {
            values[i] = 0;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- microPET

int writeMicroPetHeader(const char* baseName, const char* templateDir, VARO::Image* image)
{
    std::ifstream tmpl;
    // With a null argument the template stays unopened, and the is_open test below turns that into
    // the error return before baseName is used. The directory is joined without a separator, so
    // templateDir has to end with one.
    if (baseName && templateDir && image)
        tmpl.open(std::string(templateDir) + "template.img.hdr");
    // Replaced whole through the replacing writer (a device or a pipe is
    // written in place).
    const bool written =
        tmpl.is_open() &&
        VARO::fileformat::writeWholeFile(std::string(baseName) + ".img.hdr", [&](std::ostream& out) {
            // The classic locale keeps digit grouping and decimal commas out of the numbers,
            // whatever the global locale is.
            out.imbue(std::locale::classic());
            // Every read writes a line, the one that meets the end of the
            // template included.
            for (int number = 1;; ++number) {
                std::string line;
                std::getline(tmpl, line);
                // Lines are replaced purely by their position in the template, counted from 1, and
                // the old text of a replaced line is not looked at. Inserting a line into the
                // template therefore shifts all fields after it, and a template of 100 lines would
                // yield no minimum or maximum.
                switch (number) {
                // The base name goes in exactly as passed, including any directory part.
                case 5: out << "file_name " << baseName << ".img"; break;
                case 40: out << "x_dimension " << image->getWidth(); break;
                case 41: out << "y_dimension " << image->getHeight(); break;
                case 42: out << "z_dimension " << image->getDepth(); break;
                case 121: out << "minimum " << image->getLowerIntensity(0); break;
                case 122: out << "maximum " << image->getUpperIntensity(0); break;
                default: out << line; break;
                }
                out << '\n';
                // Tested after the output, so a template that ends in a newline gains one empty
                // line at the end: two terminated lines are written as three.
                if (!tmpl.good())
                    break;
            }
            return out.good();
        });
    if (!written) {
        std::cout << "Error creating microPET header file." << std::endl;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- PRS

bool writePrsFile(const char* path, VARO::Image* image, PrsHeader* header,
                  const PrsProjection* records)
{
    std::cout << "Common >> " << "Saving file " << orEmpty(path) << std::endl;
    if (!header || !image) {
        std::cerr << "Common >> Error: No image or no PRS header to write!" << std::endl;
        return false;
    }
    if (!prsFormatSupported(*header))
        return false;
    // The buffer is written below as plain bytes, so its element type has to be established before
    // any size is compared.
    if (image->getGLDataType() != VARO::VARO_GL_UNSIGNED_SHORT) {
        std::cerr << "Common >> Error: Provided image is not stored with unsigned short values!"
                  << std::endl;
        return false;
    }
    // A count below zero is taken as 0 here, since converting it to an unsigned type would give an
    // enormous loop bound.
    const uint64_t projections = header->numberOfProjections > 0 ? header->numberOfProjections : 0;
    const uint64_t count = elementCount({header->width, header->height, header->numberOfProjections});
    // Projections hold one value per pixel: the buffer of an image of several
    // channels interleaves them and cannot be written as it is.
    if (image->getWidth() != header->width || image->getHeight() != header->height ||
        image->getDepth() != header->numberOfProjections || image->getNumberOfChannels() != 1 ||
        count == 0 ||
        image->getElementCount() < count || !image->getData()) {
        // This message stands for every cause tested above, including several channels, an empty
        // size and a missing pixel buffer.
        std::cerr << "Common >> "
                  << "Error: Image dimensions do not match dimensions given in the PRS header!"
                  << std::endl;
        return false;
    }
    if (!records) {
        std::cerr << "Common >> Error: No projection records to write!" << std::endl;
        return false;
    }
    // Replaced whole through the replacing writer (a device or a pipe is
    // written in place).
    const bool written =
        path && VARO::fileformat::writeWholeFile(path, [&](std::ostream& out) {
            // The header and the pixels go out as they lie in memory, so their byte order is that
            // of the host. The reader takes them back the same way.
            out.write(reinterpret_cast<const char*>(header), sizeof *header);
            // The filler is written with a fixed pattern instead of the bytes in the caller's
            // records, so the output does not depend on whether those were ever set.
            const char filler[kFillerBytes] = {'\xCC', '\xCC', '\xCC', '\xCC', '\xCC', '\xCC', '\xCC'};
            // The records array has to hold at least numberOfProjections entries; its length
            // cannot be checked from the pointer.
            for (uint64_t i = 0; i < projections; ++i) {
                const PrsProjection& r = records[i];
                out.write(reinterpret_cast<const char*>(r.info), sizeof r.info);
                out.write(reinterpret_cast<const char*>(&r.flag), 1);
                out.write(filler, sizeof filler);
                out.write(reinterpret_cast<const char*>(r.tail), sizeof r.tail);
            }
            // The pixels of all projections follow in one block after the last record, which is
            // the order readPrsFile expects.
            out.write(static_cast<const char*>(image->getData()),
                      static_cast<std::streamsize>(count * sizeof(unsigned short)));
            return out.good();
        });
    if (!written) {
        std::cerr << "Common >> " << "Error: Couldn't write to file " << orEmpty(path) << "!"
                  << std::endl;
        return false;
    }
    std::cout << "Common >> " << "Saved projections file " << std::endl;
    return true;
}

// Returns a new image that the caller has to delete, or null. On success *records is replaced by
// an array from new[], which also belongs to the caller; on failure it is left alone. The header
// is filled as soon as it is read, so it can hold the file's values even when null is returned.
VARO::Image* readPrsFile(const char* path, PrsHeader* header, PrsProjection** records)
{
    std::cout << "Common >> " << "Loading file " << orEmpty(path) << std::endl;
    std::ifstream in;
    if (path)
        in.open(path, std::ios::in | std::ios::binary);
    if (!in.good()) {
        std::cerr << "Common >> " << "Error: Couldn't open file " << orEmpty(path) << "!"
                  << std::endl;
        return nullptr;
    }
    if (!header || !records) {
        std::cerr << "Common >> Error: No PRS header or records to read into!" << std::endl;
        return nullptr;
    }
    PrsHeader h;
    // Zeroing first gives the fields behind the end of a short file a defined value.
    std::memset(&h, 0, sizeof h);
    in.read(reinterpret_cast<char*>(&h), sizeof h);
    const std::streamsize got = in.gcount();
    // Copies only the bytes that arrived, so after a short read the rest of the caller's header
    // keeps its previous content.
    std::memcpy(header, &h, static_cast<size_t>(got));
    auto tooShort = [&]() {
        std::cerr << "Common >> Error: File " << path
                  << " holds fewer bytes than its PRS header describes!" << std::endl;
        return nullptr;
    };
    // The length is checked in steps, just before each field is used: 4 bytes for the type, 8 for
    // the size, then the whole header. A tiny file of another type is thus reported by its type
    // and not as truncated.
    if (got < 4)
        return tooShort();
    if (h.headerType != PRS_HEADER_TYPE) {
        std::cerr << "Common >> Error: Header type " << h.headerType
                  << " not supported yet. Just implement it :-)" << std::endl;
        return nullptr;
    }
    if (got < 8)
        return tooShort();
    // The header was read directly into the struct, so its fields mean something only if the
    // file's header has exactly the struct's size.
    if (h.headerSize != static_cast<int32_t>(sizeof(PrsHeader))) {
        std::cerr << "Common >> Error: Header size of " << h.headerSize
                  << " bytes not supported yet. Just implement it :-)" << std::endl;
        return nullptr;
    }
    if (got < static_cast<std::streamsize>(sizeof h))
        return tooShort();
    if (!prsFormatSupported(h))
        return nullptr;

    // The sizes come from the file: at least one projection of at least one
    // pixel, and all of it in the file, before anything is allocated.
    const uint64_t count = elementCount({h.width, h.height, h.numberOfProjections});
    if (count == 0) {
        std::cerr << "Common >> Error: Invalid number or size of projections in PRS header of "
                  << path << std::endl;
        return nullptr;
    }
    const uint64_t projections = uint64_t(h.numberOfProjections);
    // Header, one record per projection and two bytes per pixel. Two projections of 4 x 3 pixels
    // need 48 pixel bytes on top of the header and two records. A longer file is accepted and its
    // surplus ignored.
    const uint64_t needed =
        sizeof(PrsHeader) + projections * sizeof(PrsProjection) + count * sizeof(unsigned short);
    // A negative result means no usable size was obtained, and is handled like a file that is too
    // short.
    const long long fileSize = regularFileSize(path);
    if (fileSize < 0 || uint64_t(fileSize) < needed)
        return tooShort();

    // The nothrow form reports failure as null, which joins the image checks below in a single
    // error path. The empty parentheses value-initialise the records, so the filler, which the
    // loop below does not copy, is not left indeterminate.
    std::unique_ptr<PrsProjection[]> fresh(new (std::nothrow) PrsProjection[projections]());
    std::unique_ptr<VARO::ImageBase<unsigned short>> image(new VARO::ImageBase<unsigned short>());
    bool allocated = fresh != nullptr;
    try {
        // The chain stops at the first failure, so the image is not initialised when the records
        // could not be allocated. Comparing the element count makes sure the buffer has the size
        // that the read below assumes.
        allocated = allocated &&
                    image->init(h.width, h.height, h.numberOfProjections, 1, 1) == 0 &&
                    image->getElementCount() == count && image->getData();
    } catch (const std::exception&) {
        allocated = false;
    }
    if (!allocated) {
        std::cerr << "Common >> Error: Not enough memory for the projections of " << path
                  << std::endl;
        return nullptr;
    }

    for (uint64_t i = 0; i < projections; ++i) {
        // Each record passes through a byte buffer and is copied field by field, which leaves out
        // the filler.
        unsigned char raw[sizeof(PrsProjection)];
        in.read(reinterpret_cast<char*>(raw), sizeof raw);
        PrsProjection& r = fresh[i];
        std::memcpy(r.info, raw + kRecordInfo, sizeof r.info);
        r.flag = raw[kRecordFlag];
        std::memcpy(r.tail, raw + kRecordTail, sizeof r.tail);
        static_cast<void>(kRecordFiller);  // the filler bytes are dropped
    }
    in.read(static_cast<char*>(image->getData()),
            static_cast<std::streamsize>(count * sizeof(unsigned short)));
    // One test is enough for all reads above, because a stream that has failed stays failed. It
    // still matters after the size check, since the file can change or a read can fail in between.
    if (!in.good())
        return tooShort();

    // Reached only once everything has been read, so a failed load keeps the caller's old records.
    // *records has to be null or come from new[] on entry; an uninitialised pointer would be
    // deleted here.
    delete[] *records;
    *records = fresh.release();

    // The z spacing of a projection stack is 0: it is not read from the file.
    const double read[2] = {float(h.horizontalSpacingFactor) * h.spacingUnit,
                            float(h.verticalSpacingFactor) * h.spacingUnit};
    float spacing[2];
    VARO::checkedSpacings(read, spacing, 2, path);
    image->setSpacing(spacing[0], spacing[1], 0.0f, 1.0f);
    // Has to follow the pixel read and precede the report, which prints the intensity limits.
    image->computeMinMax();
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    image->setPosition(origin);

    // The text is built in a stream of its own so that the classic locale applies to it without
    // changing that of std::cout.
    std::ostringstream report;
    report.imbue(std::locale::classic());
    report << "Common >> " << "Loaded " << h.numberOfProjections
           << " projection images at resolution " << h.width << "x" << h.height << ", min "
           << image->getLowerIntensity(0) << ", max = " << image->getUpperIntensity(0);
    std::cout << report.str() << std::endl;
    return image.release();
}

// ---------------------------------------------------------------- headered raw

VARO::Image* readHeaderedRawImage(const char* path, bool reverseOrder)
{
    // A file that cannot be opened gives null without a message, unlike in readPrsFile.
    std::ifstream in;
    if (path)
        in.open(path, std::ios::in | std::ios::binary);
    if (!in.good())
        return nullptr;
    unsigned char raw[kRawHeaderSize];
    std::memset(raw, 0, sizeof raw);
    in.read(reinterpret_cast<char*>(raw), sizeof raw);
    const std::streamsize got = in.gcount();
    auto tooShort = [&]() {
        std::cerr << "Common >> Error: File " << path
                  << " holds fewer bytes than its header describes!" << std::endl;
        return nullptr;
    };
    if (got < 4)
        return tooShort();
    // Fields are decoded from byte offsets and not through a struct, so neither padding nor
    // alignment affects them.
    const uint32_t type = le32(raw);
    if (type != kRawHeaderType) {
        std::cerr << "Common >> Header type " << type << " not supported yet. Just implement it :)"
                  << std::endl;
        return nullptr;
    }
    if (got < 6)
        return tooShort();
    const uint16_t size = le16(raw + 4);
    if (size != kRawHeaderSize) {
        std::cerr << "Common >> Header size of " << size
                  << " bytes not supported yet. Just implement it :)" << std::endl;
        return nullptr;
    }
    if (got < static_cast<std::streamsize>(sizeof raw))
        return tooShort();

    // This single character selects the factor f for the rescaling further down.
    const char scanner = static_cast<char>(raw[kRawScannerText]);
    // strnlen ends the text at the first zero byte or at the field's end, so an unterminated field
    // does not run into the bytes behind it.
    const std::string calibration(
        reinterpret_cast<const char*>(raw + kRawCalibration),
        strnlen(reinterpret_cast<const char*>(raw + kRawCalibration), kRawCalibrationLength));
    const uint16_t bits = le16(raw + kRawBits);
    const double sx = led64(raw + kRawSpacing);
    const double sy = led64(raw + kRawSpacing + 8);
    const double sz = led64(raw + kRawSpacing + 16);
    const int32_t width = les32(raw + kRawExtents);
    const int32_t height = les32(raw + kRawExtents + 4);
    const int32_t depth = les32(raw + kRawExtents + 8);

    std::cout << "Common >> " << "Loading file " << path << std::endl;
    // Values of 12 bits are accepted too, but they occupy two bytes each like those of 16, as the
    // size check and the row reads assume.
    if (bits != 16 && bits != 12) {
        std::cerr << "Common >> " << bits << " bits not supported yet. Just implement it :)"
                  << std::endl;
        return nullptr;
    }
    const uint64_t count = elementCount({width, height, depth});
    if (count == 0) {
        std::cerr << "Common >> Error: Invalid image size in header of " << path << std::endl;
        return nullptr;
    }
    const long long fileSize = regularFileSize(path);
    // An image of 2 x 3 x 4 voxels needs 288 + 24 * 2 = 336 bytes. Checking this before the
    // allocation keeps a damaged header from requesting memory for data the file does not have.
    if (fileSize < 0 || uint64_t(fileSize) < kRawHeaderSize + count * sizeof(unsigned short))
        return tooShort();

    std::unique_ptr<VARO::ImageBase<unsigned short>> image(new VARO::ImageBase<unsigned short>());
    try {
        // init can fail by return value or by exception, and both end in the same message.
        if (image->init(width, height, depth, 1, 1) != 0 || image->getElementCount() != count ||
            !image->getData()) {
            std::cerr << "Common >> Error: Not enough memory for the image of " << path
                      << std::endl;
            return nullptr;
        }
    } catch (const std::exception&) {
        std::cerr << "Common >> Error: Not enough memory for the image of " << path << std::endl;
        return nullptr;
    }

    unsigned short* voxels = image->getBuffer();
    const size_t rowElements = size_t(width);
    const size_t rowCount = size_t(height) * size_t(depth);
    // k counts rows in file order across all slices, while row is the place in the buffer where
    // that row goes.
    for (size_t k = 0; k < rowCount; ++k) {
        size_t row = k;
        if (reverseOrder) {
            // Reverses the slices and the rows within each slice, but not the voxels within a row.
            // With height 3 and depth 2, file row 0 goes to slice 1, y 2, which is buffer row 5,
            // and file row 4 goes to slice 0, y 1, which is row 1.
            const size_t slice = size_t(depth) - 1 - k / size_t(height);
            const size_t y = size_t(height) - 1 - k % size_t(height);
            row = slice * size_t(height) + y;
        }
        in.read(reinterpret_cast<char*>(voxels + row * rowElements),
                static_cast<std::streamsize>(rowElements * sizeof(unsigned short)));
    }
    if (!in.good())
        return tooShort();

    // Calibration: no rescaling unless the text holds two numbers.
    float a = 0.0f, b = 4095.0f;
    std::istringstream numbers(calibration);
    numbers.imbue(std::locale::classic());
    float ra = 0.0f, rb = 0.0f;
    // Both numbers have to parse before either is used. With only one of them a stays 0, and
    // rescaleToTwelveBits returns at once.
    if (numbers >> ra >> rb) {
        a = ra;
        b = rb;
    }
    // f scales the width of the mapped window: in the example with a = -1 and b = 1, a factor of 2
    // widens it from about 414 to about 828 stored values.
    const float f = (scanner == 'H' || scanner == 'G') ? 2.0f : 1.0f;
    // Works in place, and has to come before computeMinMax so that the intensity limits describe
    // the rescaled voxels.
    rescaleToTwelveBits(voxels, image->getBufferSize(), a, b, f);

    const double read[3] = {sx, sy, sz};
    float spacing[3];
    VARO::checkedSpacings(read, spacing, 3, path);
    image->setSpacing(spacing[0], spacing[1], spacing[2], 1.0f);
    image->computeMinMax();
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    image->setPosition(origin);

    std::ostringstream report;
    report.imbue(std::locale::classic());
    report << "Common >> " << "Loaded Image, resolution " << width << " x " << height << " x "
           << depth << ", min " << image->getLowerIntensity(0) << ", max = "
           << image->getUpperIntensity(0);
    std::cout << report.str() << std::endl;
    // Ownership leaves the smart pointer only here, so each earlier return frees the image.
    return image.release();
}
