#include <Common/MetaImage.h>

#include <Common/FileTools.h>
#include <Common/ImageBase.h>
#include <Common/RawData.h>
#include <Common/ReadError.h>
#include <Common/ReplacingFiles.h>
#include <Common/VoxelSpacing.h>

#include "FileFormatSupport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using VARO::fileformat::glTypeSize;
using VARO::fileformat::regularFileSize;
using VARO::fileformat::wideToUtf16;
using VARO::fileformat::wideToUtf8;

// Element type names, indexed by the low byte of the OpenGL type code.
const char* const kElementTypeNames[11] = {"CHAR", "UCHAR", "SHORT", "USHORT", "INT", "UINT",
                                           "FLOAT", "", "", "", "DOUBLE"};

// The keys the reader gives a meaning; properties must not use them.
const char* const kHeaderKeys[] = {"NDims",
                                   "DimSize",
                                   "ElementSpacing",
                                   "Position",
                                   "ImagePositionPatient",
                                   "ElementByteOrderMSB",
                                   "ElementNumberOfChannels",
                                   "ElementType",
                                   "HeaderSize",
                                   "ElementDataFile"};

// ---------------------------------------------------------------- characters

// The data file name for the file part of a base name: 7-bit, no blanks.
std::string dataFileName(const std::u16string& filePart)
{
    std::string name;
    for (char16_t unit : filePart) {
        const unsigned c = unit;
        if (c < 0x80) {
            name += c == ' ' ? '_' : static_cast<char>(c);
        } else {
            name += static_cast<char>('A' + (c & 15));
            name += static_cast<char>('A' + ((c >> 4) & 15));
            name += static_cast<char>('A' + ((c >> 8) & 15));
            name += static_cast<char>('A' + (c >> 12));
        }
    }
    return name + ".raw";
}

// The UTF-16 code units of a UTF-8 file name; a byte that begins no valid
// sequence stands for itself.
std::u16string utf8ToUtf16(const std::string& in)
{
    std::u16string out;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool valid = length > 0 && i + size_t(length) <= in.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(in[i + size_t(k)]);
            valid = (t >> 6) == 2;
            code = (code << 6) | (t & 0x3F);
        }
        if (!valid || !VARO::fileformat::isScalarValue(code)) {
            out += char16_t(c);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += size_t(length);
    }
    return out;
}

// ---------------------------------------------------------------- writing

// Where a header is written through a symbolic link, its data file goes
// beside the file the link leads to and is named after it, so that the pair
// there is whole (and the link still opens it): the target's path without
// its ".mhd", or "" when the header is no link.
std::string linkedHeaderBase(const std::string& headerPath)
{
    const std::string target = VARO::fileformat::followSymbolicLinks(headerPath);
    if (target == headerPath)
        return std::string();
    const size_t n = target.size();
    return n > 4 && target.compare(n - 4, 4, ".mhd") == 0 ? target.substr(0, n - 4) : target;
}

// A property that would break the header's line structure, or that the
// reader would take for one of its own keys, cannot be written. Blanks and
// tabs in a key are harmless (the reader drops the blanks of a key, so a key
// like "Patient's Name" comes back without them); a key is checked against
// the reader's keys the way the reader will see it.
bool isStorableProperty(const std::string& key, const std::string& value)
{
    if (key.find_first_of("=\r\n") != std::string::npos)
        return false;
    if (value.find_first_of("\r\n") != std::string::npos)
        return false;
    std::string keyAsRead;
    for (char c : key)
        if (c != ' ')
            keyAsRead += c;
    if (keyAsRead.empty())
        return false;
    for (const char* k : kHeaderKeys)
        if (keyAsRead == k)
            return false;
    return true;
}

std::string elementTypeName(VARO::Image* image)
{
    const unsigned index = image->getGLDataType() & 0xFFu;
    return index < 11 ? kElementTypeNames[index] : "";
}

int dimensionCount(VARO::Image* image)
{
    if (image->getDimension(3) != 1)
        return 4;
    if (image->getDimension(2) != 1)
        return 3;
    return 2;
}

// The header lines up to and including ElementDataFile, then the properties.
// fixedSix writes floats with six decimals, otherwise in the general format.
std::string headerText(VARO::Image* image, const std::string& dataFileValue, bool fixedSix)
{
    std::ostringstream h;
    h.imbue(std::locale::classic());
    if (fixedSix)
        h << std::fixed << std::setprecision(6);
    const int n = dimensionCount(image);
    h << "NDims = " << n << "\n";
    h << "DimSize =";
    for (int i = 0; i < n; ++i)
        h << " " << image->getDimension(i);
    h << "\n";
    h << "ElementSpacing =";
    for (int i = 0; i < n; ++i)
        h << " " << image->getSpacing(i);
    h << "\n";
    h << "Position =";
    for (int i = 0; i < n; ++i)
        h << " 0";
    h << "\n";
    const float* p = image->getPosition();
    h << "ImagePositionPatient = " << p[0] << " " << p[1] << " " << p[2] << "\n";
    h << "ElementByteOrderMSB = False\n";
    if (image->getNumberOfChannels() > 1)
        h << "ElementNumberOfChannels = " << image->getNumberOfChannels() << "\n";
    h << "ElementType = MET_" << elementTypeName(image) << "\n";
    h << "ElementDataFile = " << dataFileValue << "\n";
    std::vector<std::string> keys;
    image->getPropertyKeys(keys);
    for (const std::string& key : keys) {
        const std::string value = image->getProperty(key);
        if (!isStorableProperty(key, value)) {
            std::cerr << "Common >> Warning: image property \"" << key
                      << "\" cannot be stored in a MetaImage header and is left out." << std::endl;
            continue;
        }
        h << key << " = " << value << "\n";
    }
    return h.str();
}

// Writes the header and the voxels beside their final names and puts them in
// place once both are whole: the data file first, so that a header never
// names data that are not whole. Returns 0, or 1 after a message when
// anything failed (the failure in lastSaveFailure); a failure before the
// renames leaves the files that were there before as they were.
// headerInMessage names the header in the writer's message; dataMissing is
// printed on missingOn when no data file can be created.
int writeFiles(VARO::Image* image, const std::string& headerPath, const std::string& headerText,
               const std::string& headerInMessage, const std::string& dataPath,
               const std::string& dataMissing, std::ostream& missingOn)
{
    VARO::fileformat::ReplacingFiles files;
    auto failed = [&files]() {
        VARO::setLastSaveFailure(files.failure());
        return 1;
    };
    std::ostream* header = files.add(headerPath);
    if (!header) {
        std::cout << "Common >> " << "Warning: Couldn't write to file " << headerInMessage
                  << std::endl;
        return failed();
    }
    std::ostream* data = files.add(dataPath);
    if (!data) {
        missingOn << dataMissing << std::endl;
        return failed();
    }
    *header << headerText;
    // saveImageData prints its own warning when the stream fails; the
    // commit names the file and the reason.
    image->saveImageData(*data);
    if (!files.commit()) {
        std::cout << "Common >> " << "Warning: Couldn't write to file "
                  << (files.failure().path == headerPath ? headerInMessage : files.failure().path)
                  << std::endl;
        return failed();
    }
    VARO::setLastSaveFailure(files.failure());  // backups that could not be removed
    return 0;
}

// ---------------------------------------------------------------- reading

VARO::Image* newVolume(const std::string& type)
{
    if (type == "MET_CHAR") return new VARO::ImageBase<char>();
    if (type == "MET_UCHAR") return new VARO::ImageBase<unsigned char>();
    if (type == "MET_SHORT") return new VARO::ImageBase<short>();
    if (type == "MET_USHORT") return new VARO::ImageBase<unsigned short>();
    if (type == "MET_INT") return new VARO::ImageBase<int>();
    if (type == "MET_UINT") return new VARO::ImageBase<unsigned int>();
    if (type == "MET_FLOAT") return new VARO::ImageBase<float>();
    if (type == "MET_DOUBLE") return new VARO::ImageBase<double>();
    return nullptr;
}

// Reads the voxels of the volume from offset on, puts them in the machine's
// byte order and scans their range; false when they cannot be read.
bool loadAt(VARO::Image* volume, const std::string& path, uint64_t offset, uint64_t bytes,
            bool bigEndian)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = VARO::rawdata::readFileBlock(fd, offset, volume->getData(), bytes,
                                                   VARO::rawdata::fileReadWorkers(bytes), nullptr);
    ::close(fd);
    if (!read)
        return false;
    if (bigEndian)
        volume->swapByteOrder();
    volume->computeMinMax();
    return true;
}

// The numbers of a header value. The rest of the line is read as text and
// its values, blanks and tabs apart, are parsed in the "C" locale: a value
// that is not a number of the kind asked for as a whole (text, "nan" where an
// integer belongs, beyond the type's range), or that is missing, comes back
// empty. The line is consumed either way, so one bad value never ends the
// header.
class HeaderNumbers {
public:
    explicit HeaderNumbers(std::istream& in) { std::getline(in, line_); }

    std::optional<int> integer()
    {
        int v = 0;
        return parse(v) ? std::optional<int>(v) : std::nullopt;
    }

    std::optional<long long> longInteger()
    {
        long long v = 0;
        return parse(v) ? std::optional<long long>(v) : std::nullopt;
    }

    // Beyond the double range, NaN and infinities are returned as parsed.
    std::optional<double> real()
    {
        double v = 0;
        return parse(v) ? std::optional<double>(v) : std::nullopt;
    }

private:
    template <typename T>
    bool parse(T& v)
    {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (at_ < line_.size() && blank(line_[at_]))
            ++at_;
        size_t end = at_;
        while (end < line_.size() && !blank(line_[end]))
            ++end;
        const char* first = line_.data() + at_;
        const char* last = line_.data() + end;
        at_ = end;
        if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
            ++first;  // the stream's number extraction takes a leading plus
        if (first == last)
            return false;
        const std::from_chars_result r = std::from_chars(first, last, v);
        return r.ec == std::errc() && r.ptr == last;
    }

    std::string line_;
    size_t at_ = 0;
};

// A float from a header value: 0 when it cannot be read or is not a finite
// number in the float range.
float finiteFloat(const std::optional<double>& v)
{
    if (!v || !std::isfinite(*v) || std::fabs(*v) > double(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(*v);
}

// The rest of the line with every blank and carriage return removed.
std::string textValue(std::istream& in)
{
    std::string line, value;
    std::getline(in, line);
    for (char c : line)
        if (c != ' ' && c != '\r')
            value += c;
    return value;
}

// Whether a CompressedData value (as stored, leading blank included) says the
// data are compressed.
bool saysCompressed(const std::string& value)
{
    std::string v;
    for (char c : value)
        if (c != ' ' && c != '\t' && c != '\r')
            v += c;
    return v == "True" || v == "true" || v == "1";
}

// Compressed data would be taken for raw voxels: refused, with the reason.
bool refusedAsCompressed(const std::map<std::string, std::string>& properties,
                         const std::string& headerPath)
{
    const auto compressed = properties.find("CompressedData");
    if (compressed == properties.end() || !saysCompressed(compressed->second))
        return false;
    std::cout << "Common >> " << "Error: Compressed MetaImage data are not read: " << headerPath
              << std::endl;
    VARO::setLastReadError("compressed data (CompressedData = True) are not read");
    return true;
}

struct ReaderSetup {
    std::string headerPath;   // as the file system takes it
    std::string dataDir;      // data file names are relative to it
    bool wide;                // the variant with a wide file name
};

// What a header has said so far.
struct MetaHeader {
    int ndims = 0;
    int sizes[4] = {1, 1, 1, 1};
    double spacings[4] = {1.0, 1.0, 1.0, 1.0};
    float patientPosition[3] = {0, 0, 0};
    int channels = 1;
    bool bigEndian = false;
    long long headerSize = 0;  // bytes before the voxels; -1: the voxels end the file
    std::map<std::string, std::string> properties;

    int valueCount() const { return ndims < 0 ? 0 : (ndims > 4 ? 4 : ndims); }
};

// The next key, up to its "=", without blanks (and without the carriage
// return of a line before it); false when no "=" is left: what is left is
// no key.
bool nextKey(std::istream& in, std::string* key)
{
    std::string raw;
    std::getline(in, raw, '=');
    if (in.eof() || in.fail())
        return false;
    key->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == ' ' || (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            continue;
        *key += c;
    }
    return true;
}

// The number of voxel values the header's sizes give; 0, the reason set,
// when they give none or too many. The sizes come from the file: they are
// checked before anything is allocated or read.
uint64_t voxelCount(const MetaHeader& h, const std::string& headerPath)
{
    uint64_t count = 1;
    bool validSize = h.channels > 0;
    for (int i = 0; i < 4 && validSize; ++i)
        validSize = h.sizes[i] > 0;
    if (validSize) {
        count = static_cast<uint64_t>(h.channels);
        for (int i = 0; i < 4 && validSize; ++i) {
            count *= static_cast<uint64_t>(h.sizes[i]);
            validSize = count < (uint64_t(1) << 32);
        }
    }
    if (validSize)
        return count;
    std::cout << "Common >> " << "Error: Invalid image size in MetaImage header " << headerPath
              << std::endl;
    VARO::setLastReadError("invalid image size in the header (DimSize, ElementNumberOfChannels)");
    return 0;
}

// The byte of source at which `bytes` of voxels begin, checked against the
// file's size; -1, the reason set, when they are not all there. Local data
// begin after the line of ElementDataFile (afterLine, -1 where that line
// ends the file); HeaderSize moves the voxels to that byte of the file, or
// (-1) to its end. Local data never begin inside the header text.
long long voxelOffset(const MetaHeader& h, bool local, long long afterLine,
                      const std::string& source, const std::string& dataPath, uint64_t bytes)
{
    const long long fileSize = regularFileSize(source);
    const long long first = fileSize < 0   ? -1
                            : !local       ? 0
                            : afterLine < 0 ? fileSize
                                           : afterLine;
    const long long start = h.headerSize > 0 ? h.headerSize : first;
    if (local && first >= 0 && h.headerSize > 0 && h.headerSize < first) {
        std::cout << "Common >> " << "Error: HeaderSize falls inside the MetaImage header " << source
                  << std::endl;
        std::ostringstream why;
        why.imbue(std::locale::classic());
        why << "the header size (HeaderSize = " << h.headerSize
            << ") falls inside the header text, which ends at byte " << first;
        VARO::setLastReadError(why.str());
        return -1;
    }
    const long long available = first < 0 ? -1 : std::max(0LL, fileSize - start);
    if (available < 0 || static_cast<uint64_t>(available) < bytes) {
        std::cout << "Common >> " << "Error: MetaImage data file is missing or holds fewer"
                  << " bytes than its header states: " << dataPath << std::endl;
        std::ostringstream why;
        why.imbue(std::locale::classic());
        if (available < 0)
            why << "the data file " << dataPath << " is missing";
        else if (h.headerSize > 0)
            why << (local ? "the header file holds " : "the data file " + dataPath + " holds ")
                << fileSize << " bytes, fewer than the " << h.headerSize
                << " bytes of its header size (HeaderSize) and the " << bytes
                << " bytes of voxels its header states";
        else
            why << (local ? "the data after the header hold " : "the data file " + dataPath + " holds ")
                << available << " bytes, fewer than the " << bytes << " its header states";
        VARO::setLastReadError(why.str());
        return -1;
    }
    return h.headerSize == -1 ? fileSize - static_cast<long long>(bytes) : start;
}

// Whether a save of the pair was cut off beside the file at path (the
// earlier header may stand beside the new data): refused, the reason set.
bool refusedAsCutOff(const std::string& path)
{
    const std::string reason = VARO::fileformat::cutOffSaveReason({path});
    if (reason.empty())
        return false;
    std::cout << "Common >> " << "Error: " << reason << std::endl;
    VARO::setLastReadError(reason);
    return true;
}

// Sizes the volume and loads its voxels from where ElementDataFile (value
// v) puts them; false, the reason set, when it cannot.
bool loadElementData(const ReaderSetup& setup, const MetaHeader& h, VARO::Image* volume,
                     const std::string& v, long long afterLine)
{
    const bool local = v == "LOCAL";
    const std::string dataPath = setup.dataDir + "/" + v;
    std::cout << "Common >> " << (setup.wide ? "Loading headerfile " : "Loading file ") << dataPath
              << std::endl;

    if (refusedAsCompressed(h.properties, setup.headerPath))
        return false;
    if (!local && refusedAsCutOff(dataPath))
        return false;
    const uint64_t count = voxelCount(h, setup.headerPath);
    if (count == 0)
        return false;
    const uint64_t bytes = count * glTypeSize(volume->getGLDataType());
    const std::string& source = local ? setup.headerPath : dataPath;
    const long long offset = voxelOffset(h, local, afterLine, source, dataPath, bytes);
    if (offset < 0)
        return false;
    try {
        // Not cleared: the load below fills every element, and a load
        // that falls short gives no volume at all.
        volume->initUncleared(h.sizes[0], h.sizes[1], h.sizes[2], h.sizes[3], h.channels);
    } catch (const std::exception&) {
        std::cout << "Common >> " << "Error: Not enough memory for the image data of "
                  << setup.headerPath << std::endl;
        VARO::setLastReadError("not enough memory for the image data");
        return false;
    }
    if (volume->getElementCount() != count) {
        // the volume refused the sizes and said so
        VARO::setLastReadError("the image size in the header cannot be held");
        return false;
    }
    // A data file's voxels are read in parts, each put in order and
    // scanned for the value range while it is fresh; voxels at an offset
    // (local data, a HeaderSize) are read whole, then put in order and
    // scanned.
    const bool loaded =
        h.headerSize == 0 && !local
            ? !volume->loadImageDataWithRange(source.c_str(), false, h.bigEndian)
            : loadAt(volume, source, static_cast<uint64_t>(offset), bytes, h.bigEndian);
    if (!loaded) {
        VARO::setLastReadError("the voxel data could not be read from " + source);
        return false;
    }
    return true;
}

// The loaded volume given the header's spacing, position and other keys;
// null, the reason set, when the header named no type or no data.
VARO::Image* completed(const ReaderSetup& setup, const MetaHeader& h,
                       std::unique_ptr<VARO::Image> volume, bool hasData)
{
    if (!volume) {
        VARO::setLastReadError("the header names no element type (ElementType)");
        return nullptr;
    }
    if (!hasData) {
        std::cout << "Common >> " << "Error: MetaImage header names no data file: "
                  << setup.headerPath << std::endl;
        VARO::setLastReadError("the header names no data file (ElementDataFile)");
        return nullptr;
    }
    if (refusedAsCompressed(h.properties, setup.headerPath))
        return nullptr;
    float spacing[4];
    VARO::checkedSpacings(h.spacings, spacing, 4, setup.headerPath);
    volume->setSpacing(spacing[0], spacing[1], spacing[2], spacing[3]);
    volume->setPosition(h.patientPosition);
    for (const auto& kv : h.properties)
        volume->setProperty(kv.first, kv.second);

    std::ostringstream report;
    report.imbue(std::locale::classic());
    report << "Common >> " << "Loaded Image, resolution " << h.sizes[0] << " x " << h.sizes[1]
           << " x " << h.sizes[2] << ", min " << volume->getLowerIntensity(0) << ", max = "
           << volume->getUpperIntensity(0);
    std::cout << report.str() << std::endl;
    return volume.release();
}

VARO::Image* readWith(const ReaderSetup& setup)
{
    std::ifstream in(setup.headerPath, std::ios::binary);
    if (!in.is_open()) {
        VARO::setLastReadError("the header file " + setup.headerPath + " cannot be opened");
        return nullptr;
    }
    if (refusedAsCutOff(setup.headerPath))
        return nullptr;
    in.imbue(std::locale::classic());

    MetaHeader h;
    std::unique_ptr<VARO::Image> volume;
    bool hasData = false;
    std::string key;
    while (in.good() && nextKey(in, &key)) {
        if (key.empty())
            continue;

        if (key == "NDims") {
            // Without a number of dimensions no size can be read: the volume
            // has no valid size then.
            const std::optional<int> n = HeaderNumbers(in).integer();
            h.ndims = n ? *n : 0;
            if (!n)
                h.sizes[0] = 0;
        } else if (key == "DimSize") {
            // A size that cannot be read is no size: 0, refused when the data
            // are sized.
            HeaderNumbers values(in);
            for (int i = 0; i < h.valueCount(); ++i)
                h.sizes[i] = values.integer().value_or(0);
        } else if (key == "ElementSpacing") {
            // A value that cannot be read (one beyond the float range
            // included) is no spacing: NaN, replaced by the spacing rule.
            HeaderNumbers values(in);
            for (int i = 0; i < h.valueCount(); ++i)
                h.spacings[i] = values.real().value_or(std::numeric_limits<double>::quiet_NaN());
        } else if (key == "Position") {
            HeaderNumbers skipped(in);  // the volume takes ImagePositionPatient
        } else if (key == "ImagePositionPatient") {
            HeaderNumbers values(in);
            for (float& p : h.patientPosition)
                p = finiteFloat(values.real());
        } else if (key == "ElementByteOrderMSB") {
            const std::string v = textValue(in);
            h.bigEndian = v == "True" || v == "1";
        } else if (key == "ElementNumberOfChannels") {
            h.channels = HeaderNumbers(in).integer().value_or(0);  // 0 is refused as a size
        } else if (key == "ElementType") {
            const std::string v = textValue(in);
            volume.reset(newVolume(v));
            hasData = false;
            if (!volume) {
                (setup.wide ? std::cerr : std::cout)
                    << "Common >> " << "Error: Unknown MetaImage data type!" << std::endl;
                VARO::setLastReadError("unknown element type \"" + v + "\"");
                return nullptr;
            }
        } else if (key == "HeaderSize") {
            // The bytes of the data file before the voxels (another
            // program's header), or -1: the voxels end the file.
            const std::optional<long long> n = HeaderNumbers(in).longInteger();
            if (!n || *n < -1) {
                std::cout << "Common >> " << "Error: Invalid HeaderSize in MetaImage header "
                          << setup.headerPath << std::endl;
                VARO::setLastReadError("the header size (HeaderSize) is neither a number of bytes "
                                       "nor -1");
                return nullptr;
            }
            h.headerSize = *n;
        } else if (key == "ElementDataFile") {
            const std::string v = textValue(in);
            if (!volume)
                continue;  // nothing to size or load yet
            const bool local = v == "LOCAL";
            // Local data begin right after this line, whatever other lines
            // hold; a line without its line feed ends the file.
            const long long afterLine =
                !local || !in.good() ? -1 : static_cast<long long>(in.tellg());
            if (!loadElementData(setup, h, volume.get(), v, afterLine))
                return nullptr;
            hasData = true;
            if (local)
                break;  // the rest of the file is voxel data
        } else {
            std::string value;
            std::getline(in, value);
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            h.properties[key] = value;
        }
    }
    return completed(setup, h, std::move(volume), hasData);
}

} // namespace

int writeMetaImage(const wchar_t* baseName, VARO::Image* image)
{
    VARO::setLastSaveFailure({});
    if (!baseName || !image) {
        std::cout << "Common >> " << "Warning: Couldn't write to file " << ".mhd" << std::endl;
        VARO::setLastSaveFailure({".mhd", EINVAL});
        return 1;
    }
    const std::wstring base(baseName);
    const size_t cut = base.find_last_of(L"/\\");
    const std::wstring dirPart = cut == std::wstring::npos ? std::wstring() : base.substr(0, cut + 1);
    const std::wstring filePart = cut == std::wstring::npos ? base : base.substr(cut + 1);

    std::string headerPath, dirPath;
    std::u16string fileUnits;
    const bool convertible =
        wideToUtf8(base + L".mhd", headerPath) & wideToUtf8(dirPart, dirPath) &
        wideToUtf16(filePart, fileUnits);
    if (!convertible) {
        std::cout << "Common >> " << "Warning: Couldn't write to file " << headerPath << std::endl;
        VARO::setLastSaveFailure({headerPath, EILSEQ});
        return 1;
    }
    std::string dataName = dataFileName(fileUnits);
    std::string dataPath = dirPath + dataName;
    const std::string linked = linkedHeaderBase(headerPath);
    if (!linked.empty()) {
        const size_t slash = linked.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : linked.substr(0, slash + 1);
        dataName = dataFileName(utf8ToUtf16(linked.substr(folder.size())));
        dataPath = folder + dataName;
    }
    return writeFiles(image, headerPath, headerText(image, dataName, false), headerPath, dataPath,
                      "Error: Could not create data file " + dataPath +
                          " while creating MetaImage image file structure.",
                      std::cerr);
}

int writeMetaImage(const char* baseName, VARO::Image* image)
{
    VARO::setLastSaveFailure({});
    if (!baseName || !image) {
        std::cout << "Common >> " << "Warning: Couldn't write to file "
                  << (baseName ? baseName : "") << std::endl;
        VARO::setLastSaveFailure({std::string(baseName ? baseName : "") + ".mhd", EINVAL});
        return 1;
    }
    const std::string base(baseName);
    const std::string linked = linkedHeaderBase(base + ".mhd");
    const std::string dataPath = (linked.empty() ? base : linked) + ".raw";
    const char* dataName = pathBaseName(dataPath.c_str());
    if (!dataName) {
        std::cout << "Common >> " << "Warning: Couldn't write to file " << base << std::endl;
        VARO::setLastSaveFailure({dataPath, ENAMETOOLONG});
        return 1;
    }
    return writeFiles(image, base + ".mhd", headerText(image, dataName, true), base, dataPath,
                      "Warning: could not save image data!", std::cout);
}

VARO::Image* readMetaImage(const char* fileName)
{
    VARO::clearLastReadError();
    if (!fileName)
        return nullptr;
    // Data file names are relative to the header's folder: through a
    // symbolic link, the folder of the file it leads to.
    const std::string header = VARO::fileformat::followSymbolicLinks(fileName);
    const char* dir = pathDirName(header.c_str());
    if (!dir) {
        std::cout << "Common >> " << "Error: Folder name too long: " << fileName << std::endl;
        VARO::setLastReadError("the folder name is too long");
        return nullptr;
    }
    return readWith(ReaderSetup{fileName, dir, false});
}

VARO::Image* readMetaImage(const wchar_t* fileName)
{
    VARO::clearLastReadError();
    if (!fileName)
        return nullptr;
    const std::wstring name(fileName);
    const size_t cut = name.find_last_of(L"/\\");
    std::string headerPath, dataDir;
    const bool convertible =
        wideToUtf8(name, headerPath) &
        wideToUtf8(cut == std::wstring::npos ? std::wstring(L".") : name.substr(0, cut), dataDir);
    if (!convertible) {
        VARO::setLastReadError("no file can have that name");
        return nullptr;
    }
    // Through a symbolic link, data file names are relative to the folder
    // of the file it leads to.
    const std::string target = VARO::fileformat::followSymbolicLinks(headerPath);
    if (target != headerPath) {
        const char* dir = pathDirName(target.c_str());
        if (!dir) {
            std::cout << "Common >> " << "Error: Folder name too long: " << headerPath << std::endl;
            VARO::setLastReadError("the folder name is too long");
            return nullptr;
        }
        dataDir = dir;
    }
    return readWith(ReaderSetup{headerPath, dataDir, true});
}
