/*
 * Stores a volume as a fixed-size header followed by one unsigned byte per voxel, and loads it
 * back. The path functions open the file and leave the format to the stream functions; writing
 * commits the file only after the whole stream has succeeded. The reader checks the header, the
 * extents and the available bytes before it allocates an image. Both directions make the same flip
 * call, so the row order in the file differs from that in memory but survives a round trip.
 * Failure details go to the shared last-read-error and last-save-failure records.
 */
#include <Common/VisFile.h>

#include <Common/ImageBase.h>
#include <Common/ReadError.h>
#include <Common/ReplacingFiles.h>

#include "FileFormatSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const char* const kUnsupported = "Unsupported stream format encountered while reading VIS stream.";
const char* const kCorrupted = "Corrupted stream detected while reading VIS stream.";
const char* const kDataError = "Error reading image data from VIS stream.";

// Copies text into a field of size bytes: NUL-padded when shorter, cut
// without a terminator when as long or longer.
void fillField(char* field, size_t size, const char* text)
{
    // A null text leaves the field all zeros.
    std::memset(field, 0, size);
    if (text)
        std::strncpy(field, text, size);
}

} // namespace

// Writes a single channel and a single frame. The header goes out before the voxels are converted,
// so a false result can leave a partial stream behind; the caller has to discard it.
bool writeVisStream(std::ostream& out, VARO::Image* image, const char* name,
                    const char* description, int channel, int frame)
{
    if (out.fail())
        return false;
    // An end-of-file state alone does not stop the writer; left set, it
    // would make every write below do nothing, without a failure to show.
    if (out.eof())
        out.clear();
    // A volume without voxels has no slice to write.
    if (!image || image->getElementCount() == 0 || !image->getData())
        return false;

    const int width = image->getWidth();
    const int height = image->getHeight();
    const int depth = image->getDepth();

    VisHeader h;
    // Fields not set below go out as 0, among them format9, which the reader requires to be 0.
    std::memset(&h, 0, sizeof h);
    h.magic = VIS_MAGIC;
    const uint32_t count = uint32_t(width) * uint32_t(height) * uint32_t(depth);
    // The bits are copied as they are, whatever type the field has; the reader takes them out the
    // same way.
    std::memcpy(&h.voxelCount, &count, sizeof count);
    h.format2 = 3;
    h.format3 = 1;
    h.width = width;
    h.height = height;
    h.depth = depth;
    h.frames = 1;
    h.format8 = 1;
    h.format13 = 1;
    fillField(h.name, sizeof h.name, name);
    fillField(h.description, sizeof h.description, description);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);

    try {
        // The range and the flip are applied to a clone, so the caller's image stays as it was.
        std::unique_ptr<VARO::Image> copy(image->clone());
        copy->setIntensityRange(image->getLowerIntensity(0), image->getUpperIntensity(0), 0);
        copy->flip(false, true, false, false, false);

        std::vector<unsigned char> slice(size_t(width) * size_t(height));
        // Out-of-range indices are clamped rather than refused: with 3 channels, channel 5 becomes
        // 2 and -1 becomes 0.
        const int c = std::max(0, std::min(channel, image->getNumberOfChannels() - 1));
        const int f = std::max(0, std::min(frame, image->getNumberOfFrames() - 1));
        for (int z = 0; z < depth && out.good(); ++z) {
            copy->getSliceUByte(slice.data(), z, f, c, false);
            out.write(reinterpret_cast<const char*>(slice.data()),
                      static_cast<std::streamsize>(slice.size()));
        }
    } catch (const std::exception&) {
        return false;
    }
    // Flushing first lets a write error still held back by buffering show up in the result.
    out.flush();
    return !out.fail();
}

// Expects a binary stream positioned at the header. The caller owns the returned image; on failure
// the result is null and the last read error says why.
VARO::Image* readVisStream(std::istream& in)
{
    VARO::clearLastReadError();
    if (!in.good()) {
        VARO::setLastReadError("the file cannot be read");
        return nullptr;
    }

    VisHeader h;
    std::memset(&h, 0, sizeof h);
    in.read(reinterpret_cast<char*>(&h), sizeof h);
    if (in.gcount() != static_cast<std::streamsize>(sizeof h)) {
        std::cerr << kCorrupted << std::endl;
        VARO::setLastReadError("the file is shorter than its 512-byte header");
        return nullptr;
    }
    // format2, which the writer sets to 3, is not tested here.
    if (h.magic != VIS_MAGIC || h.format3 != 1 || h.format8 != 1 || h.format9 != 0 ||
        h.format13 != 1) {
        std::cerr << kUnsupported << std::endl;
        VARO::setLastReadError("the header describes an unsupported VIS variant");
        return nullptr;
    }
    // The extents come from the stream: positive, fewer than 2^32 voxels, and
    // matching the voxel count word.
    const uint64_t count = VARO::fileformat::elementCount({h.width, h.height, h.depth, h.frames});
    uint32_t declared;
    std::memcpy(&declared, &h.voxelCount, sizeof declared);
    // The comparison is made in 64 bits. Extents of 4 x 3 x 2 with 1 frame need a declared count
    // of 24.
    if (count == 0 || declared != count) {
        std::cerr << kCorrupted << std::endl;
        VARO::setLastReadError("invalid image size in the header");
        return nullptr;
    }
    // Done before allocation, so a short file with large extents costs no memory. A negative
    // result means the size is unknown; the byte count after the read then catches missing data.
    const long long available = VARO::fileformat::remainingBytes(in);
    if (available >= 0 && static_cast<uint64_t>(available) < count) {
        std::cerr << kDataError << std::endl;
        VARO::setLastReadError("the file holds " + std::to_string(available) +
                               " bytes of voxel data, fewer than the " + std::to_string(count) +
                               " its header states");
        return nullptr;
    }

    std::unique_ptr<VARO::ImageBase<unsigned char>> image(new VARO::ImageBase<unsigned char>());
    try {
        // The element count must match exactly, because the read below puts count bytes straight
        // into the image's buffer.
        if (image->init(h.width, h.height, h.depth, h.frames, 1) != 0 ||
            image->getElementCount() != count || !image->getData()) {
            std::cerr << kDataError << std::endl;
            VARO::setLastReadError("not enough memory for the image data");
            return nullptr;
        }
    } catch (const std::exception&) {
        std::cerr << kDataError << std::endl;
        VARO::setLastReadError("not enough memory for the image data");
        return nullptr;
    }
    in.read(static_cast<char*>(image->getData()), static_cast<std::streamsize>(count));
    if (in.bad() || static_cast<uint64_t>(in.gcount()) != count) {
        std::cerr << kDataError << std::endl;
        VARO::setLastReadError("the voxel data could not be read (" +
                               std::to_string(in.gcount()) + " of " + std::to_string(count) +
                               " bytes)");
        return nullptr;
    }
    // The voxels are raw bytes, so the range is the full 0 to 255.
    image->setIntensityRange(0.0f, 255.0f, 0);
    image->flip(false, true, false, false, false);
    return image.release();
}

bool writeVisFile(const char* path, VARO::Image* image, const char* name,
                  const char* description, int channel)
{
    // Cleared first, so that an earlier failure is not taken for one of this call.
    VARO::setLastSaveFailure({});
    VARO::fileformat::ReplacingFiles files;
    std::ostream* out = path ? files.add(path) : nullptr;
    if (!out) {
        std::cerr << "Common >> " << "Error: Couldn't write to file " << (path ? path : "") << "!"
                  << std::endl;
        VARO::setLastSaveFailure(path ? files.failure() : VARO::SaveFailure{"", EINVAL});
        return false;
    }
    if (!writeVisStream(*out, image, name, description, channel)) {
        // Code 0 is recorded because no system error number is known here. Returning now skips the
        // commit.
        VARO::setLastSaveFailure({path, 0});
        return false;
    }
    // Success is reported only after the commit, since a complete stream alone does not put the
    // file in place.
    if (!files.commit()) {
        std::cerr << "Common >> " << "Error: Couldn't write to file " << path << "!" << std::endl;
        VARO::setLastSaveFailure(files.failure());
        return false;
    }
    return true;
}

VARO::Image* readVisFile(const char* path)
{
    std::ifstream in;
    // Binary mode keeps the platform from translating line-end bytes in the header and voxels. A
    // null path leaves the stream closed and ends in the null return below.
    if (path)
        in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return nullptr;
    return readVisStream(in);
}
