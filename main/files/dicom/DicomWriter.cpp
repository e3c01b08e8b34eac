#include "files/dicom/DicomWriter.h"

#include <Common/Image.h>
#include <Common/ReplacingFiles.h>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmFileMetaInformation.h>
#include <gdcmSmartPointer.h>
#include <gdcmTag.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>
#include <gdcmUIDGenerator.h>
#include <gdcmVR.h>
#include <gdcmWriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kManufacturer = "VARO Tivore";
const char* const kInstitutionAddress = "Tivore imaging workstation";
const char* const kMrImageStorage = "1.2.840.10008.5.1.4.1.1.4";
const char* const kSecondaryCaptureStorage = "1.2.840.10008.5.1.4.1.1.7";

// "%i" of a float: truncated toward zero, saturated at the int range, 0 for
// not-a-number.
int truncatedInt(float value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::string formatInt(int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%i", v);
    return buf;
}

std::string formatFloat(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", std::isfinite(v) ? v : 0.0);
    return buf;
}

// Text values are padded to an even length: UIDs with NUL, the rest with a
// blank.
void putText(gdcm::DataSet& ds, uint16_t group, uint16_t element, gdcm::VR vr,
             std::string value)
{
    if (value.size() % 2) value.push_back(vr == gdcm::VR::UI ? '\0' : ' ');
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(vr);
    de.SetByteValue(value.data(), static_cast<uint32_t>(value.size()));
    ds.Replace(de);
}

// A 16-bit binary value, little endian.
void put16(gdcm::DataSet& ds, uint16_t group, uint16_t element, gdcm::VR::VRType vr, uint16_t value)
{
    unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xff),
                              static_cast<unsigned char>(value >> 8)};
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(vr);
    de.SetByteValue(reinterpret_cast<const char*>(bytes), 2);
    ds.Replace(de);
}

void putUS(gdcm::DataSet& ds, uint16_t group, uint16_t element, uint16_t value)
{
    put16(ds, group, element, gdcm::VR::US, value);
}

void putSS(gdcm::DataSet& ds, uint16_t group, uint16_t element, int16_t value)
{
    put16(ds, group, element, gdcm::VR::SS, static_cast<uint16_t>(value));
}

// A UID of the library's generator, new with each call (a generator of its
// own each time: one generator's text is overwritten by its next UID).
std::string newUid()
{
    gdcm::UIDGenerator generator;
    return generator.Generate();
}

int clampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The orientation as row-major 3x3; an orientation that is not orthonormal
// (a clone's is all zeros) is taken as the identity.
void orientationOf(VARO::Image* image, double m[9])
{
    const float* o = image->getOrientation();
    bool ok = o != nullptr;
    if (ok) {
        for (int i = 0; i < 9; ++i) {
            m[i] = o[i];
            if (!std::isfinite(m[i])) ok = false;
        }
    }
    if (ok) {
        for (int a = 0; a < 3 && ok; ++a) {
            for (int b = 0; b < 3 && ok; ++b) {
                double dot = 0.0;
                for (int r = 0; r < 3; ++r) dot += m[3 * r + a] * m[3 * r + b];
                if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > 1e-3) ok = false;
            }
        }
    }
    if (!ok) {
        for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
    }
}

// The name of slice file s.
std::string sliceFileName(int s)
{
    char name[32];
    std::snprintf(name, sizeof name, "slice%04i.dcm", s);
    return name;
}

// The number of a slice file's name as this writer gives it, or -1.
int sliceNumberOf(const std::string& name)
{
    if (name.size() < 13 || name.compare(0, 5, "slice") != 0 ||
        name.compare(name.size() - 4, 4, ".dcm") != 0)
        return -1;
    const std::string digits = name.substr(5, name.size() - 9);
    if (digits.size() > 9)
        return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = 10 * n + (c - '0');
    }
    return sliceFileName(n) == name ? n : -1;
}

// What stands at a slice file's name, as far as a save is concerned.
enum class SliceFile { None, OfThisProgram, OfAnother, Unreadable };

// Whether the file at path (a symbolic link is not followed) begins as this
// writer writes a file: the DICOM marker after the preamble, and the
// Manufacturer element of the program (explicit VR little endian) among its
// first bytes. Only read as bytes, within bounds: nothing of the file is
// parsed. A file whose head cannot be read: why in failure.
SliceFile sliceFileAt(const std::string& path, VARO::SaveFailure& failure)
{
    std::vector<char> head(4096);
    long n = VARO::fileformat::readHeadForSave(path, head.data(), head.size(), &failure);
    if (n == -1)
        return SliceFile::Unreadable;
    if (n == -2)
        return SliceFile::None;
    if (n < 132 || std::memcmp(head.data() + 128, "DICM", 4) != 0)
        return SliceFile::OfAnother;
    std::string manufacturer(kManufacturer);
    if (manufacturer.size() % 2) manufacturer.push_back(' ');
    std::string element("\x08\x00\x70\x00LO", 6);
    element.push_back(static_cast<char>(manufacturer.size()));
    element.push_back('\0');
    element += manufacturer;
    return std::search(head.begin(), head.begin() + n, element.begin(), element.end()) !=
                   head.begin() + n
               ? SliceFile::OfThisProgram
               : SliceFile::OfAnother;
}

// Looks at what the folder holds at the slice names before anything is
// written: adds to files, for taking away, the slice files of an earlier
// export of this program beyond the new depth, and clears what a cut-off
// save left of such files. Files at the names the save writes that another
// program wrote go to foreign. False, failure set, when the folder cannot
// be listed or a slice file's head cannot be read: the save cannot tell what
// it would replace or leave.
bool lookAtEarlierSlices(const char* directory, int depth, VARO::fileformat::ReplacingFiles& files,
                         std::vector<std::string>& foreign, VARO::SaveFailure& failure)
{
    std::vector<std::string> names;
    if (!VARO::fileformat::listFolderForSave(directory, names, &failure)) {
        // No such folder holds no earlier file: the first slice's file
        // names the reason.
        if (failure.error == ENOENT || failure.error == ENOTDIR) {
            failure = VARO::SaveFailure();
            return true;
        }
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = std::string(directory) + "/" + name;
        std::string finalName;
        if (VARO::fileformat::isSaveLeftover(name, &finalName)) {
            if (sliceNumberOf(finalName) >= depth)
                files.clearLeftovers(std::string(directory) + "/" + finalName);
            continue;
        }
        const int number = sliceNumberOf(name);
        if (number < 0)
            continue;
        if (number < depth) {
            // Replaced by this save (through a symbolic link, the file it
            // leads to): only a file of this program's exports.
            const SliceFile at = sliceFileAt(VARO::fileformat::followSymbolicLinks(path), failure);
            if (at == SliceFile::Unreadable)
                return false;
            if (at == SliceFile::OfAnother)
                foreign.push_back(path);
            continue;
        }
        const SliceFile at = sliceFileAt(path, failure);
        if (at == SliceFile::Unreadable)
            return false;
        if (at == SliceFile::OfThisProgram)
            files.remove(path);
    }
    return true;
}

// The bytes of a slice file's elements, encoded by the library, kept from
// one slice to the next so that no slice grows a buffer anew.
class EncodedElements : public std::streambuf {
public:
    EncodedElements() { bytes_.reserve(64 << 10); }
    void clear() { bytes_.clear(); }
    const std::string& bytes() const { return bytes_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        bytes_.append(s, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            bytes_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

private:
    std::string bytes_;
};

// The Pixel Data element of file s (explicit VR little endian, the last
// element of the file): slice depth-1-s, rows in reverse order, written
// straight from the volume.
void writePixelData(std::ostream& out, VARO::Image* image, int sliceIndex, int bytesPerVoxel)
{
    const size_t row = static_cast<size_t>(image->getWidth()) * image->getNumberOfChannels() * bytesPerVoxel;
    const int height = image->getHeight();
    const size_t sliceBytes = row * static_cast<size_t>(height);
    const uint32_t length = static_cast<uint32_t>(sliceBytes + sliceBytes % 2);
    char element[12] = {'\xe0', '\x7f', '\x10', '\x00', 'O', bytesPerVoxel == 1 ? 'B' : 'W', 0, 0,
                        static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
                        static_cast<char>((length >> 16) & 0xff), static_cast<char>(length >> 24)};
    out.write(element, sizeof element);
    const char* slice = static_cast<const char*>(image->getData()) +
                        static_cast<size_t>(image->getDepth() - 1 - sliceIndex) * sliceBytes;
    for (int y = height - 1; y >= 0; --y)
        out.write(slice + static_cast<size_t>(y) * row, static_cast<std::streamsize>(row));
    if (sliceBytes % 2)
        out.put('\0');
}

} // namespace

void fillDicomSliceTags(gdcm::File& file, VARO::Image* image, int sliceIndex,
                        const std::string& studyUid, const std::string& seriesUid, int bytesPerVoxel,
                        bool withPixels)
{
    gdcm::DataSet& ds = file.GetDataSet();
    const int width = image->getWidth();
    const int height = image->getHeight();
    const int depth = image->getDepth();
    const int channels = image->getNumberOfChannels();
    const VARO::GLenum type = image->getGLDataType();
    const bool isSigned = type == VARO::VARO_GL_SHORT;
    const bool mr = bytesPerVoxel == 2 && channels == 1;

    const char* sopClass = mr ? kMrImageStorage : kSecondaryCaptureStorage;
    putText(ds, 0x0008, 0x0016, gdcm::VR::UI, sopClass);
    putText(ds, 0x0008, 0x0018, gdcm::VR::UI, newUid());
    putText(ds, 0x0008, 0x0060, gdcm::VR::CS, mr ? "MR" : "OT");
    putText(ds, 0x0008, 0x0070, gdcm::VR::LO, kManufacturer);
    putText(ds, 0x0008, 0x0080, gdcm::VR::LO, kManufacturer);
    putText(ds, 0x0008, 0x0081, gdcm::VR::ST, kInstitutionAddress);
    putText(ds, 0x0010, 0x0010, gdcm::VR::PN, image->getName());

    const float sx = image->getSpacing(0);
    const float sy = image->getSpacing(1);
    const float sz = image->getSpacing(2);
    putText(ds, 0x0018, 0x0050, gdcm::VR::DS, formatFloat(sz));
    putText(ds, 0x0018, 0x0088, gdcm::VR::DS, formatFloat(sz));

    putText(ds, 0x0020, 0x000D, gdcm::VR::UI, studyUid);
    putText(ds, 0x0020, 0x000E, gdcm::VR::UI, seriesUid);
    putText(ds, 0x0020, 0x0013, gdcm::VR::IS, formatInt(sliceIndex));

    double m[9];
    orientationOf(image, m);
    const float* pos = image->getPosition();
    double p[3];
    for (int r = 0; r < 3; ++r) {
        double base = pos ? pos[r] : 0.0;
        p[r] = base - static_cast<double>(sliceIndex) * sz * m[3 * r + 2];
    }
    putText(ds, 0x0020, 0x0032, gdcm::VR::DS,
            formatFloat(p[0]) + "\\" + formatFloat(p[1]) + "\\" + formatFloat(p[2]));
    putText(ds, 0x0020, 0x0037, gdcm::VR::DS,
            formatFloat(m[0]) + "\\" + formatFloat(m[3]) + "\\" + formatFloat(m[6]) + "\\" +
                formatFloat(m[1]) + "\\" + formatFloat(m[4]) + "\\" + formatFloat(m[7]));

    putUS(ds, 0x0028, 0x0002, static_cast<uint16_t>(channels));
    putText(ds, 0x0028, 0x0004, gdcm::VR::CS, channels == 3 ? "RGB" : "MONOCHROME2");
    if (channels == 3) putUS(ds, 0x0028, 0x0006, 0);
    putUS(ds, 0x0028, 0x0010, static_cast<uint16_t>(height));
    putUS(ds, 0x0028, 0x0011, static_cast<uint16_t>(width));
    putText(ds, 0x0028, 0x0030, gdcm::VR::DS, formatFloat(sy) + "\\" + formatFloat(sx));
    putUS(ds, 0x0028, 0x0100, static_cast<uint16_t>(8 * bytesPerVoxel));
    putUS(ds, 0x0028, 0x0101, static_cast<uint16_t>(8 * bytesPerVoxel));
    putUS(ds, 0x0028, 0x0102, static_cast<uint16_t>(8 * bytesPerVoxel - 1));
    putUS(ds, 0x0028, 0x0103, isSigned ? 1 : 0);

    const int minValue = truncatedInt(image->getMinValue());
    const int maxValue = truncatedInt(image->getMaxValue());
    if (isSigned) {
        putSS(ds, 0x0028, 0x0106, static_cast<int16_t>(clampTo(minValue, -32768, 32767)));
        putSS(ds, 0x0028, 0x0107, static_cast<int16_t>(clampTo(maxValue, -32768, 32767)));
    } else {
        putUS(ds, 0x0028, 0x0106, static_cast<uint16_t>(clampTo(minValue, 0, 65535)));
        putUS(ds, 0x0028, 0x0107, static_cast<uint16_t>(clampTo(maxValue, 0, 65535)));
    }
    putText(ds, 0x0028, 0x1050, gdcm::VR::DS, formatInt(truncatedInt(image->getLevel(0))));
    putText(ds, 0x0028, 0x1051, gdcm::VR::DS, formatInt(truncatedInt(image->getWindow(0))));

    if (!withPixels)
        return;
    // Pixels of slice depth-1-s, rows in reverse order, as they lie in memory.
    const size_t row = static_cast<size_t>(width) * channels * bytesPerVoxel;
    const size_t sliceBytes = row * static_cast<size_t>(height);
    std::vector<char> pixels(sliceBytes + (sliceBytes % 2), 0);
    const int source = depth - 1 - sliceIndex;
    const char* data = static_cast<const char*>(image->getData());
    if (data && source >= 0 && source < depth) {
        const char* slice = data + static_cast<size_t>(source) * sliceBytes;
        for (int y = 0; y < height; ++y) {
            std::memcpy(pixels.data() + static_cast<size_t>(y) * row,
                        slice + static_cast<size_t>(height - 1 - y) * row, row);
        }
    }
    gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
    pixelData.SetVR(bytesPerVoxel == 1 ? gdcm::VR::OB : gdcm::VR::OW);
    pixelData.SetByteValue(pixels.data(), static_cast<uint32_t>(pixels.size()));
    ds.Replace(pixelData);
}

bool writeDicomSeries(VARO::Image* image, const char* directory, VARO::SaveFailure* failure)
{
    if (!image || !directory) return false;
    auto refused = [&](const char* message) {
        if (message) std::cout << message << std::endl;
        if (failure) *failure = VARO::SaveFailure{directory, 0};
        return false;
    };
    int bytesPerVoxel = 0;
    switch (image->getGLDataType()) {
    case VARO::VARO_GL_UNSIGNED_BYTE: bytesPerVoxel = 1; break;
    case VARO::VARO_GL_SHORT:
    case VARO::VARO_GL_UNSIGNED_SHORT: bytesPerVoxel = 2; break;
    case VARO::VARO_GL_FLOAT:
        return refused("Error: Data Type FLOAT not applicable for DICOM export!");
    default:
        return refused("Error: only 8-bit unsigned and 16-bit volumes can be exported to DICOM!");
    }
    const int channels = image->getNumberOfChannels();
    if (channels != 1 && channels != 3)
        return refused("Error: only volumes of one or three channels can be exported to DICOM!");
    const int width = image->getWidth();
    const int height = image->getHeight();
    const int depth = image->getDepth();
    if (!image->getData() || width <= 0 || height <= 0 || depth <= 0 || width > 65535 ||
        height > 65535)
        return refused("Error: the volume has no voxels that could be exported to DICOM!");
    // A slice's pixels are one element, whose length has 32 bits.
    if (uint64_t(width) * uint64_t(height) * uint64_t(channels) * uint64_t(bytesPerVoxel) >= 0xfffffffeull)
        return refused("Error: the slices of the volume are too large for a DICOM file!");

    gdcm::Trace::WarningOff();
    // Every slice whole beside its final name before any is put in place;
    // slices of an earlier export beyond the new depth taken away with them.
    VARO::fileformat::ReplacingFiles files;
    auto failed = [&](const VARO::SaveFailure& why) {
        std::cout << "Error: Could not write DICOM file! " << why.path << ": "
                  << VARO::saveFailureReason(why);
        if (why.putBack)
            std::cout << " (every file put back as it was)";
        std::cout << std::endl;
        if (failure) *failure = why;
        return false;
    };
    VARO::SaveFailure looked;
    std::vector<std::string> foreign;
    if (!lookAtEarlierSlices(directory, depth, files, foreign, looked))
        return failed(looked);
    if (!foreign.empty()) {
        // Another program's files are never replaced: nothing is written.
        VARO::SaveFailure why{foreign.front(), EEXIST};
        why.foreignFiles = foreign;
        return failed(why);
    }

    // The Study and Series Instance UIDs of this save alone.
    const std::string studyUid = newUid();
    const std::string seriesUid = newUid();
    EncodedElements encoded;
    std::ostream encodedStream(&encoded);
    for (int s = 0; s < depth; ++s) {
        // The writer keeps a counted reference to the file: it must live on
        // the heap. It encodes every element but the pixels, which go from
        // the volume to the file.
        gdcm::SmartPointer<gdcm::File> file = new gdcm::File;
        file->GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
        fillDicomSliceTags(*file, image, s, studyUid, seriesUid, bytesPerVoxel, false);

        const std::string path = std::string(directory) + "/" + sliceFileName(s);

        encoded.clear();
        encodedStream.clear();
        gdcm::Writer writer;
        writer.SetStream(encodedStream);
        writer.SetFile(*file);
        if (!writer.Write() || !encodedStream.good())
            return failed(VARO::SaveFailure{path, 0});
        std::ostream* out = files.add(path);
        if (!out)
            return failed(files.failure());
        out->write(encoded.bytes().data(), static_cast<std::streamsize>(encoded.bytes().size()));
        writePixelData(*out, image, s, bytesPerVoxel);
        if (!files.finish(out))
            return failed(files.failure());
    }
    if (!files.commit())
        return failed(files.failure());
    if (failure) *failure = files.failure();  // backups that could not be removed
    if (!files.failure().backupsLeft.empty()) {
        std::cout << "Warning: the DICOM series was saved, but " << files.failure().backupsLeft.size()
                  << " backup(s) of the earlier files could not be removed (" << files.failure().backupsLeft.front()
                  << "): the folder is refused as a cut-off save until the series is saved there again"
                  << std::endl;
    }
    return true;
}
