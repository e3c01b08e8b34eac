// Writes the seed corpus of every fuzz target: small valid files of each
// voxel type and layout a format allows, made by the project's own writers
// (or, for the formats it only reads, laid out byte by byte here).
// Usage: fuzz_make_seeds <folder>; makes <folder>/<target>/ for each target.
#include "files/dicom/DicomWriter.h"
#include "segmentation/SlicSerializers.h"
#include "segmentation/SlicedContours.h"

#include <Common/Analyze.h>
#include <Common/ImageBase.h>
#include <Common/MetaImage.h>
#include <Common/SideFormats.h>
#include <Common/VisFile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Set once by main before any seed function runs; put builds its paths from it.
std::string folder;

// Makes the target's folder when needed and replaces a file of the same name, so a second run into
// the same folder rewrites the seeds.
void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path dir = fs::path(folder) / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small image of voxel type T with a repeating pattern. The three spacings differ, so swapped
// axes would show.
template <typename T>
std::unique_ptr<VARO::Image> ramp(int w, int h, int d, int frames = 1, int channels = 1)
{
    auto image = std::make_unique<VARO::ImageBase<T>>();
    image->init(w, h, d, frames, channels);
    size_t n = image->getElementCount();
    // Values stay within 0 to 119, which fits even a signed 8-bit voxel: element 17 gets 119,
    // element 18 gets 126 % 120 = 6.
    for (size_t i = 0; i < n; ++i) image->setValueAt(static_cast<float>((i * 7) % 120), i);
    image->setSpacing(0.5f, 0.75f, 2.0f, 1.0f);
    image->computeMinMax();
    return image;
}

// Stores the low byte first whatever the host's order: 0x0120 becomes 20 01. The string must
// already reach past at + 1, as nothing is grown or checked here.
void le16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v & 0xff);
    s[at + 1] = char(v >> 8);
}
void le32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xff);
}

void seedVis()
{
    int k = 0;
    // The braced list keeps the three images alive for the whole loop.
    for (auto& image : {ramp<unsigned char>(4, 3, 2), ramp<float>(5, 2, 1), ramp<short>(1, 1, 1)}) {
        std::ostringstream out;
        writeVisStream(out, image.get(), "seed", "a seed", 0);
        put("vis", "seed" + std::to_string(k++) + ".vis", out.str());
    }
}

void seedAnalyze()
{
    int k = 0;
    // Packs header and voxels into one input. The counter moves only when a file is put, so an
    // image the writer refuses leaves no gap in the numbers.
    auto add = [&](VARO::Image* image, bool bigEndian) {
        std::ostringstream header, data;
        if (writeAnalyzeStreams(header, data, image) != 0) return;
        std::string h = header.str(), v = data.str();
        if (bigEndian && h.size() == sizeof(AnalyzeHeader)) {
            AnalyzeHeader a;
            std::memcpy(&a, h.data(), sizeof a);
            swapAnalyzeHeader(&a);
            std::memcpy(&h[0], &a, sizeof a);
            // The element size decides how many bytes are reversed together: 1 for unsigned char
            // (no change), 2 for short, 4 for the float image.
            const int bytes = image->getGLDataType() == VARO::VARO_GL_UNSIGNED_BYTE ? 1
                              : image->getGLDataType() == VARO::VARO_GL_SHORT     ? 2
                                                                                   : 4;
            for (size_t i = 0; i + bytes <= v.size(); i += bytes)
                std::reverse(v.begin() + i, v.begin() + i + bytes);
        }
        // A fuzz input is a single file, so the pair is stored as a 16-bit little-endian header
        // length, the header, then the voxels; the length tells where to split them.
        std::string input(2, '\0');
        le16(input, 0, static_cast<uint16_t>(h.size()));
        put("analyze", "seed" + std::to_string(k++) + ".pair", input + h + v);
    };
    for (bool be : {false, true}) {
        add(ramp<unsigned char>(4, 3, 2).get(), be);
        add(ramp<short>(3, 3, 3, 2).get(), be);
        add(ramp<float>(2, 5, 1).get(), be);
    }
}

void seedMetaImage()
{
    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path scratch = fs::temp_directory_path() / ("tivore-seeds-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    int k = 0;
    // Each image gives up to two seeds, told apart by their first byte: 0 for a header with a
    // separate data file, 1 for voxels inside the header file. Both scratch files are overwritten
    // by the next image.
    auto add = [&](VARO::Image* image) {
        const std::string base = (scratch / "data").string();
        if (writeMetaImage(base.c_str(), image) != 0) return;
        const std::string header = slurp(base + ".mhd");
        const std::string voxels = slurp(base + ".raw");
        // The data file beside the header: header, NUL, voxels.
        put("metaimage", "seed" + std::to_string(k++) + ".mhd",
            std::string(1, '\0') + header + std::string(1, '\0') + voxels);
        // The same voxels after the header itself.
        std::string local = header;
        const size_t at = local.find("ElementDataFile");
        if (at != std::string::npos) {
            // Everything from the ElementDataFile tag on is replaced, so the voxels start right
            // after the newline of the LOCAL line.
            local = local.substr(0, at) + "ElementDataFile = LOCAL\n" + voxels;
            put("metaimage", "seed" + std::to_string(k++) + "-local.mhd", "\1" + local);
        }
    };
    add(ramp<char>(3, 2, 2).get());
    add(ramp<unsigned char>(4, 3, 2, 1, 3).get());
    add(ramp<short>(2, 2, 2, 2).get());
    add(ramp<unsigned short>(5, 1, 1).get());
    add(ramp<int>(2, 3, 1).get());
    add(ramp<unsigned int>(1, 1, 3).get());
    add(ramp<float>(2, 2, 1).get());
    add(ramp<double>(2, 1, 2).get());
    fs::remove_all(scratch);
}

void seedBitmap()
{
    auto bitmap = [](int w, int h, int bits) {
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 8 bits take 8 bytes, 3 pixels of
        // 24 bits take 12.
        const int rowBytes = ((w * bits / 8) + 3) / 4 * 4;
        const int palette = bits == 8 ? 1024 : 0;
        // The pixels follow 14 bytes of file header, 40 of info header and, at 8 bits, 256 palette
        // entries of 4 bytes: offset 1078 for the 8-bit file, 54 for the others.
        const uint32_t offset = 54 + palette;
        // Zero-filled, so header fields not set below are 0, among them the compression field,
        // which means uncompressed.
        std::string s(offset + rowBytes * h, '\0');
        s[0] = 'B';
        s[1] = 'M';
        le32(s, 2, static_cast<uint32_t>(s.size()));
        le32(s, 10, offset);
        le32(s, 14, 40);
        le32(s, 18, static_cast<uint32_t>(w));
        le32(s, 22, static_cast<uint32_t>(h));
        le16(s, 26, 1);
        le16(s, 28, static_cast<uint16_t>(bits));
        le32(s, 34, static_cast<uint32_t>(rowBytes * h));
        for (int i = 0; i < palette / 4; ++i) {
            // A grey palette: entry i has i in its three colour bytes, and its fourth stays 0.
            s[54 + 4 * i] = s[55 + 4 * i] = s[56 + 4 * i] = char(i);
        }
        // The padding bytes get the pattern too, not zeros.
        for (size_t i = offset; i < s.size(); ++i) s[i] = char(i * 13);
        return s;
    };
    put("bitmap", "gray8.bmp", bitmap(5, 3, 8));
    put("bitmap", "rgb24.bmp", bitmap(3, 2, 24));
    put("bitmap", "rgba32.bmp", bitmap(2, 2, 32));
}

void seedPrs()
{
    auto image = ramp<unsigned short>(4, 3, 2);
    PrsHeader header;
    std::memset(&header, 0, sizeof header);
    header.headerType = PRS_HEADER_TYPE;
    header.headerSize = sizeof(PrsHeader);
    // Projection count, width and height must agree with the 4 x 3 x 2 image above and with the
    // two records below.
    header.numberOfProjections = 2;
    header.width = 4;
    header.height = 3;
    header.bytesPerPixel = 2;
    header.encodedBitsPerPixel = 16;
    header.spacingUnit = 1.0f;
    PrsProjection records[2];
    std::memset(records, 0, sizeof records);
    const fs::path scratch = fs::temp_directory_path() / ("tivore-prs-" + std::to_string(getpid()));
    // This writer returns true on success, unlike the Analyze and MetaImage writers above, where 0
    // means success.
    if (writePrsFile(scratch.c_str(), image.get(), &header, records))
        put("prs", "seed.prs", slurp(scratch));
    fs::remove(scratch);
}

void seedHeaderedRaw()
{
    // Both depths take two bytes a voxel, so the two files are of equal size: 288 + 3 * 2 * 2 * 2
    // = 312 bytes.
    for (int bits : {12, 16}) {
        const int w = 3, h = 2, d = 2;
        std::string s(288 + w * h * d * 2, '\0');
        le32(s, 0, 815);
        le16(s, 4, 288);
        le16(s, 190, static_cast<uint16_t>(bits));
        const double spacing[3] = {0.5, 0.5, 1.5};
        // Copied in the host's byte order, unlike the integers, which le16 and le32 lay out
        // explicitly.
        std::memcpy(&s[200], spacing, sizeof spacing);
        le32(s, 232, w);
        le32(s, 236, h);
        le32(s, 240, d);
        // Seven characters without a terminator; the zero-filled string already has a NUL behind
        // them.
        std::memcpy(&s[149], "1.0 0.0", 7);
        for (size_t i = 288; i < s.size(); ++i) s[i] = char(i);
        put("headeredraw", "seed" + std::to_string(bits) + ".raw", s);
    }
}

// Two seeds: an object with nothing but a label, and one with a contour of two fragments, each
// with segments on three slices.
void seedSlic()
{
    SlicSerializer writer;
    auto save = [&](SlicedContoursObject& contours, const std::string& name) {
        std::ostringstream out;
        if (writer.serialize(&contours, out)) put("slic", name, out.str());
    };
    {
        SlicedContoursObject empty;
        empty.label() = QStringLiteral("E");
        save(empty, "empty.slic");
    }
    SlicedContoursObject knee;
    // The label has a character outside ASCII, so the seed also covers text encoding.
    knee.label() = QStringLiteral("knee \u00e9");
    auto* bone = new SlicedContoursFragment(&knee);
    bone->label() = QStringLiteral("bone");
    auto* surface = new SlicedContoursFragment(&knee);
    surface->label() = QStringLiteral("surface");
    knee.addFragment(bone);
    knee.addFragment(surface);
    auto* contour = new SlicedContour(&knee);
    contour->label() = QStringLiteral("cartilage");
    contour->addFragment(bone);
    contour->addFragment(surface);
    knee.addContour(contour);
    for (int z = 0; z < 3; ++z) {
        // The segments lie at 0.5, 1.5 and 2.5, half a step off the whole numbers.
        SlicedContoursSegment* a = bone->newSegment(QPointF(1.0, 2.0), 0.5f + z);
        a->appendPoint(QPointF(4.0, 2.5));
        a->appendPoint(QPointF(6.0, 5.0));
        SlicedContoursSegment* b = surface->newSegment(QPointF(0.1, 0.2), 0.5f + z);
        b->appendPoint(QPointF(3.0, -1.0));
        // Repeats the segment's starting point, so this outline returns to where it began, while
        // those of the other fragment stay open.
        b->appendPoint(QPointF(0.1, 0.2));
    }
    save(knee, "knee.slic");
}

void seedDicom()
{
    // The folder is made and removed for each image, so the loop finds only that image's files.
    // The prefix keeps seeds of different voxel types apart should the writer use the same file
    // names again.
    auto add = [](VARO::Image* image, const std::string& prefix) {
        const fs::path dir = fs::temp_directory_path() / ("tivore-dcm-" + std::to_string(getpid()));
        fs::create_directories(dir);
        image->setName("seed");
        writeDicomSeries(image, dir.c_str());
        for (const auto& e : fs::directory_iterator(dir)) {
            put("dicom", prefix + e.path().filename().string(), slurp(e.path()));
            // The same bytes seed a second target, which has a corpus folder of its own.
            put("dicomcheck", prefix + e.path().filename().string(), slurp(e.path()));
        }
        fs::remove_all(dir);
    };
    add(ramp<unsigned short>(4, 3, 1).get(), "u16-");
    add(ramp<short>(3, 2, 1).get(), "s16-");
    add(ramp<unsigned char>(5, 3, 1).get(), "u8-");
    add(ramp<unsigned char>(2, 2, 1, 1, 3).get(), "rgb-");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    seedVis();
    seedAnalyze();
    seedMetaImage();
    seedBitmap();
    seedPrs();
    seedHeaderedRaw();
    seedSlic();
    seedDicom();
    return 0;
}
