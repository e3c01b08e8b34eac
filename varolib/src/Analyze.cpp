/*
 * Stores volumes as Analyze pairs, a header file and a file of bare voxel data, and loads them
 * back. The entry points turn a narrow or wide name into paths and hand over to one common writer
 * or reader. The writer tests the image before it creates a file, fills two temporary streams and
 * commits them together. The reader settles byte order, voxel type, sizes and data file length
 * from the header before it allocates the image. Failures are printed and mostly also recorded for
 * the caller, in a last-failure state that each entry point resets first.
 */
#include <Common/Analyze.h>

#include <Common/ImageBase.h>
#include <Common/ReadError.h>
#include <Common/ReplacingFiles.h>
#include <Common/VoxelSpacing.h>

#include "FileFormatSupport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

namespace {

using VARO::fileformat::elementCount;
using VARO::fileformat::regularFileSize;
using VARO::fileformat::wideToUtf8;

// The largest value of the header's signed 16-bit dim entries.
constexpr int kMaxExtent = 32767;

// Float to int, truncated toward zero and held to the range of int (NaN
// gives 0), so that any value range yields a defined header field.
int32_t saturatingInt(float v)
{
    // NaN must go first: both comparisons below are false for it, and it would reach the cast,
    // which is undefined for NaN.
    if (std::isnan(v))
        return 0;
    // The bound is 2^31 because a float cannot hold INT32_MAX exactly. The largest float below it
    // is 2147483520, which the cast takes without overflow.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Why the volume cannot be stored as Analyze, or null when it can. Analyze
// keeps one channel and 16-bit extents.
const char* refusal(VARO::Image* image, int16_t* datatype, int16_t* bitpix)
{
    if (!image)
        return "Error: No image to write in Analyze format!";
    // The two codes are set before the channel and extent tests, so they may be filled in even
    // when a reason is returned; callers use them only after null.
    switch (image->getGLDataType()) {
    case VARO::VARO_GL_UNSIGNED_BYTE:
        *datatype = ANALYZE_DT_UNSIGNED_CHAR;
        *bitpix = 8;
        break;
    case VARO::VARO_GL_SHORT:
        *datatype = ANALYZE_DT_SIGNED_SHORT;
        *bitpix = 16;
        break;
    case VARO::VARO_GL_FLOAT:
        *datatype = ANALYZE_DT_FLOAT;
        *bitpix = 32;
        break;
    default:
        return "Error: Datatype not supported by Analyze format!";
    }
    if (image->getNumberOfChannels() != 1)
        return "Error: Analyze format stores images of exactly one channel!";
    // Axis 3 counts the frames and has to fit as well, since it goes into dim[4].
    for (int axis = 0; axis < 4; ++axis) {
        const int extent = image->getDimension(axis);
        if (extent < 1 || extent > kMaxExtent)
            return "Error: Analyze format stores extents of 1 to 32767 voxels only!";
    }
    return nullptr;
}

void swap2(void* p)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    std::swap(b[0], b[1]);
}

// Reverses four bytes in place, 01 02 03 04 to 04 03 02 01. Working on bytes lets it serve int and
// float fields alike.
void swap4(void* p)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
}

// The data file of a header: beside the header, or, through a symbolic
// link to the header, beside the file it leads to and named after it (as
// the writer puts it there).
std::string linkedDataPath(const std::string& headerPath, const std::string& dataPath)
{
    const std::string target = VARO::fileformat::followSymbolicLinks(headerPath);
    // The length test also guards the subtraction in compare, which would wrap for a shorter
    // target, and it turns down a bare ".hdr" with no stem.
    if (target == headerPath || target.size() <= 4 || target.compare(target.size() - 4, 4, ".hdr") != 0)
        return dataPath;
    // With scan.hdr linking to /data/a.hdr, the result is /data/a.img and not scan.img.
    return target.substr(0, target.size() - 4) + ".img";
}

// Returns 0 on success and 1 on failure, and leaves the outcome in the last save failure either
// way.
int writeFiles(const std::string& base, VARO::Image* image)
{
    const std::string headerPath = base + ".hdr";
    // Through a symbolic link to the header, the data file goes beside the
    // file the link leads to, named after it: the pair there stays whole.
    const std::string dataPath = linkedDataPath(headerPath, base + ".img");
    int16_t datatype = 0, bitpix = 0;
    // Tested here although writeAnalyzeStreams tests again, so that an unsuitable image is turned
    // down before any output file is opened.
    if (const char* reason = refusal(image, &datatype, &bitpix)) {
        std::cerr << reason << std::endl;
        VARO::setLastSaveFailure({headerPath, 0});
        return 1;
    }
    // Both files are written beside their final names and put in place once
    // both are whole, the data file first.
    VARO::fileformat::ReplacingFiles files;
    // Takes files by reference, so the failure recorded is the one present when the lambda is
    // called.
    auto failed = [&files]() {
        VARO::setLastSaveFailure(files.failure());
        return 1;
    };
    std::ostream* header = files.add(headerPath);
    if (!header) {
        std::cerr << "Error: Could not create file: " << headerPath << std::endl;
        return failed();
    }
    std::ostream* data = files.add(dataPath);
    if (!data) {
        std::cerr << "Error: Could not create data file " << dataPath
                  << " while creating Analyze image file structure." << std::endl;
        return failed();
    }
    // The result is 1 for a refusal only; it says nothing about the state of the two streams.
    if (writeAnalyzeStreams(*header, *data, image) != 0) {
        VARO::setLastSaveFailure({headerPath, 0});
        return 1;
    }
    if (!files.commit()) {
        std::cerr << "Error: Could not write file: " << files.failure().path << std::endl;
        return failed();
    }
    // The pair is in place by now, so the result is 0 even if a failure is recorded here.
    VARO::setLastSaveFailure(files.failure());  // backups that could not be removed
    return 0;
}

// What the two read entry points hand to readFiles. The wide flag changes the wording of messages
// and nothing else.
struct ReadSetup {
    std::string headerPath;  // UTF-8, as the file system takes it
    std::string dataPath;    // empty when none can be formed
    bool wide;               // the variant for wide-character paths
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Gives the caller ownership of a new image, or null. Until the final release the unique_ptr holds
// the image, so each early return frees it.
VARO::Image* readFiles(const ReadSetup& setup)
{
    std::ifstream in(setup.headerPath, std::ios::in | std::ios::binary);
    if (!in.good()) {
        if (setup.wide)
            std::cerr << "Can't open Analyze header file " << quoted(setup.headerPath) << std::endl;
        else
            std::cerr << "Can't open:<" << setup.headerPath << ">" << std::endl;
        VARO::setLastReadError("the header file " + setup.headerPath + " cannot be opened");
        return nullptr;
    }
    AnalyzeHeader h;
    std::memset(&h, 0, sizeof h);
    in.read(reinterpret_cast<char*>(&h), sizeof h);
    if (!in.good() || in.gcount() != static_cast<std::streamsize>(sizeof h)) {
        std::cerr << "Could not read Analyze header from file " << quoted(setup.headerPath)
                  << std::endl;
        VARO::setLastReadError("the header file is shorter than the 348 bytes of an Analyze header");
        return nullptr;
    }
    in.close();
    // A pair whose save was cut off between its renames may be the earlier
    // header beside the new data.
    const std::string cutOff = VARO::fileformat::cutOffSaveReason({setup.headerPath, setup.dataPath});
    if (!cutOff.empty()) {
        std::cerr << "Error: " << cutOff << std::endl;
        VARO::setLastReadError(cutOff);
        return nullptr;
    }

    // dim[0] is a small count, which reveals the byte order: 4 written in the other order reads as
    // 1024. A value of 0 looks the same both ways and is taken as native.
    const bool swapped = h.dim[0] < 0 || h.dim[0] > 15;
    if (swapped)
        swapAnalyzeHeader(&h);

    std::unique_ptr<VARO::Image> image;
    // Needs the header already in native order, since the datatype selects the element type of the
    // image.
    switch (h.datatype) {
    case ANALYZE_DT_UNSIGNED_CHAR:
        image.reset(new VARO::ImageBase<unsigned char>());
        break;
    case ANALYZE_DT_SIGNED_SHORT:
        image.reset(new VARO::ImageBase<short>());
        break;
    case ANALYZE_DT_FLOAT:
        image.reset(new VARO::ImageBase<float>());
        break;
    default:
        VARO::setLastReadError("datatype " + std::to_string(h.datatype) +
                               " is not read (only 2, 4 and 16: 8-bit, 16-bit and float voxels)");
        return nullptr;
    }
    if (setup.dataPath.empty()) {
        std::cerr << "Error: No Analyze data file name can be formed from "
                  << quoted(setup.headerPath) << std::endl;
        VARO::setLastReadError("no data file name can be formed from the header file name");
        return nullptr;
    }

    // Sizes come from the file: check them before anything is allocated. A
    // frame count of 0 is taken as one frame (three-dimensional files).
    const int width = h.dim[1], height = h.dim[2], depth = h.dim[3];
    const int frames = h.dim[4] == 0 ? 1 : h.dim[4];
    const uint64_t count = elementCount({width, height, depth, frames});
    if (count == 0) {
        std::cerr << "Error: Invalid image size in Analyze header " << quoted(setup.headerPath)
                  << std::endl;
        VARO::setLastReadError("invalid image size in the header");
        return nullptr;
    }

    if (setup.wide)
        std::cout << "Loading data file " << quoted(setup.dataPath) << " ..." << std::endl;
    else
        std::cout << "Loading file " << setup.dataPath << std::endl;

    // Records the reason, prints the general message and yields null, so callers can return its
    // result directly. The range is printed as 0 because no voxel has been read yet. The classic
    // locale keeps digit grouping out of the numbers.
    auto loadError = [&](const std::string& why) {
        VARO::setLastReadError(why);
        std::ostringstream msg;
        msg.imbue(std::locale::classic());
        msg << "Error occured while loading image data, expected resolution " << width << " x "
            << height << " x " << depth << ", min " << 0.0f << ", max = " << 0.0f;
        std::cerr << msg.str() << std::endl;
        return nullptr;
    };

    // The last branch can only be float, since other datatypes have already returned.
    const uint64_t elementSize = h.datatype == ANALYZE_DT_UNSIGNED_CHAR ? 1
                                 : h.datatype == ANALYZE_DT_SIGNED_SHORT ? 2 : 4;
    const long long available = regularFileSize(setup.dataPath);
    // Has to precede the cast below, where a negative size would become a huge unsigned one and
    // pass as long enough.
    if (available < 0)
        return loadError("the data file " + setup.dataPath + " is missing");
    // 256 x 256 x 100 voxels of 16 bits in one frame need 13107200 bytes. A longer file is
    // accepted.
    if (static_cast<uint64_t>(available) < count * elementSize)
        return loadError("the data file " + setup.dataPath + " holds " + std::to_string(available) +
                         " bytes, fewer than the " + std::to_string(count * elementSize) +
                         " its header states");

    try {
        // Not cleared: the load below fills every element, and a load that
        // falls short gives no image at all.
        if (image->initUncleared(width, height, depth, frames, 1) != 0 ||
            image->getElementCount() != count)
            return loadError("not enough memory for the image data");
    } catch (const std::exception&) {
        return loadError("not enough memory for the image data");
    }
    // Entry 0 is no voxel spacing and is skipped. Values of 2, 0 and -0.5 are kept as 2, 1 and 1.
    const double pixdim[3] = {h.pixdim[1], h.pixdim[2], h.pixdim[3]};
    float spacing[3];
    VARO::checkedSpacings(pixdim, spacing, 3, setup.headerPath);
    image->setSpacing(spacing[0], spacing[1], spacing[2], 1.0f);

    // Read in parts, each put in order and scanned for the value range while
    // it is fresh.
    if (image->loadImageDataWithRange(setup.dataPath.c_str(), false, swapped))
        return loadError("the voxel data could not be read from " + setup.dataPath);

    std::ostringstream report;
    report.imbue(std::locale::classic());
    report << "Loaded Image, resolution " << width << " x " << height << " x " << depth << ", min "
           << image->getLowerIntensity(0) << ", max = " << image->getUpperIntensity(0);
    std::cout << report.str() << std::endl;
    return image.release();
}

} // namespace

// Reverses the multi-byte fields in place and leaves single characters alone. A second call
// restores the header; null is ignored.
void swapAnalyzeHeader(AnalyzeHeader* h)
{
    if (!h)
        return;
    swap4(&h->sizeof_hdr);
    swap4(&h->extents);
    swap2(&h->session_error);
    for (int16_t& d : h->dim)
        swap2(&d);
    swap2(&h->datatype);
    swap2(&h->bitpix);
    swap2(&h->dim_un0);
    for (float& p : h->pixdim)
        swap4(&p);
    swap4(&h->vox_offset);
    swap4(&h->funused1);
    swap4(&h->funused2);
    swap4(&h->cal_max);
    swap4(&h->cal_min);
    swap4(&h->compressed);
    swap4(&h->verified);
    swap4(&h->glmax);
    swap4(&h->glmin);
}

// Writes in the machine's own byte order, which readers recognise from dim[0]. On a refusal
// neither stream is touched.
int writeAnalyzeStreams(std::ostream& header, std::ostream& data, VARO::Image* image)
{
    AnalyzeHeader h;
    // Fields not set below are therefore stored as zero bytes.
    std::memset(&h, 0, sizeof h);
    if (const char* reason = refusal(image, &h.datatype, &h.bitpix)) {
        std::cout << reason << std::endl;
        return 1;
    }
    h.sizeof_hdr = 348;
    h.regular = 'r';
    // Four dimensions are declared even for a single frame, whose dim[4] is then 1.
    h.dim[0] = 4;
    // The cast loses nothing, because refusal has limited the extents to 32767.
    for (int axis = 0; axis < 4; ++axis)
        h.dim[axis + 1] = static_cast<int16_t>(image->getDimension(axis));
    for (int axis = 0; axis < 3; ++axis)
        h.pixdim[axis + 1] = image->getSpacing(axis);
    // The header keeps whole numbers, so a float maximum of 3.7 is stored as 3.
    h.glmax = saturatingInt(image->getMaxValue());
    h.glmin = saturatingInt(image->getMinValue());
    header.write(reinterpret_cast<const char*>(&h), sizeof h);
    image->saveImageData(data);
    return 0;
}

int writeAnalyzeImage(const wchar_t* baseName, VARO::Image* image)
{
    VARO::setLastSaveFailure({});
    std::string base;
    if (!baseName || !wideToUtf8(baseName, base)) {
        std::cerr << "Error: Could not create file: " << base << ".hdr" << std::endl;
        VARO::setLastSaveFailure({base + ".hdr", EILSEQ});
        return 1;
    }
    return writeFiles(base, image);
}

// The base name carries no extension: "scan" gives scan.hdr and scan.img.
int writeAnalyzeImage(const char* baseName, VARO::Image* image)
{
    VARO::setLastSaveFailure({});
    if (!baseName) {
        std::cerr << "Error: Could not create file: .hdr" << std::endl;
        VARO::setLastSaveFailure({".hdr", EINVAL});
        return 1;
    }
    return writeFiles(baseName, image);
}

VARO::Image* readAnalyzeImage(const char* headerPath)
{
    VARO::clearLastReadError();
    if (!headerPath) {
        std::cerr << "Can't open:<>" << std::endl;
        return nullptr;
    }
    const std::string path(headerPath);
    // The last three characters are replaced whatever they are, so scan.hdr leads to scan.img. A
    // shorter path leaves the data path empty, which readFiles turns down.
    const std::string dataPath = path.size() < 3 ? std::string() : linkedDataPath(path, path.substr(0, path.size() - 3) + "img");
    return readFiles(ReadSetup{path, dataPath, false});
}

VARO::Image* readAnalyzeImage(const wchar_t* headerPath)
{
    VARO::clearLastReadError();
    std::string path, dataPath;
    if (!headerPath || !wideToUtf8(headerPath, path)) {
        std::cerr << "Can't open Analyze header file " << quoted(path) << std::endl;
        VARO::setLastReadError("no file can have that name");
        return nullptr;
    }
    const std::wstring wide(headerPath);
    // The ending is cut from the wide string, before conversion, so that three characters are
    // removed and not three bytes of UTF-8.
    if (wide.size() >= 3 && wideToUtf8(wide.substr(0, wide.size() - 3) + L"img", dataPath))
        dataPath = linkedDataPath(path, dataPath);
    return readFiles(ReadSetup{path, dataPath, true});
}
