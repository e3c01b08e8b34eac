/*
 * Tests reading and writing of three on-disk formats: a text header filled from a template, a PRS
 * stack of projections, and a raw volume behind a 288-byte header. The tests build images or byte
 * strings in memory, pass them through temporary files, and compare pixels, bytes, return values
 * and console text with what they expect. Calls that print run inside capture, which hands back
 * the result and the text together. Failure cases start from a valid file or header and alter one
 * aspect, so the message checked belongs to that aspect. The byte offsets and sizes written here
 * fix the file layouts, so a change of layout has to be made here too.
 */
#include <Common/ImageBase.h>
#include <Common/SideFormats.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using VARO::Image;
using VARO::ImageBase;

namespace {

struct Printed {
    std::string out, err;
};

// Runs f with both output streams redirected and returns its result. The streams are restored
// before the result goes back, so assertions on it print normally. GoogleTest allows one capture
// per stream at a time, so f must not call capture itself, and f must return a value because it is
// stored in result.
template <typename F>
auto capture(F f, Printed* printed = nullptr)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = f();
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (printed)
        *printed = Printed{o, e};
    return result;
}

// Splits at line breaks without reporting an empty piece after a final one: "a\n" gives one line,
// "a\n\n" gives two, and empty text gives none. The line counts in the header test rest on this.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    // Keeps a last line that has no line break.
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// Overwrites bytes in place and never grows the string, so s must already hold at + size bytes.
// Values go in with the byte order of the machine running the test.
void put(std::string& s, size_t at, const void* value, size_t size)
{
    std::memcpy(&s[at], value, size);
}

// ---------------------------------------------------------------- microPET

TEST(MicroPetHeader, TemplateLinesAreCopiedExceptTheImageLines)
{
    ImageBase<unsigned short> image;
    // Three different extents, so that a swapped dimension shows up in the x, y and z lines.
    image.init(7, 5, 3, 1, 1);
    image.setIntensityRange(12.5f, 3000.25f, 0);

    // A final line break in the template yields one more, empty, output line: 130 lines ending in
    // a break become 131, while the same text without the break stays at 130. An empty template
    // still gives one empty line.
    struct Case {
        const char* name;
        int templateLines;
        bool finalLineBreak;
        size_t outputLines;
    } const cases[] = {
        {"130 lines with final line break", 130, true, 131},
        {"130 lines without", 130, false, 130},
        {"10 lines", 10, true, 11},
        {"empty template", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir tmp;
        std::string text;
        for (int i = 1; i <= c.templateLines; ++i) {
            text += "template line " + std::to_string(i);
            if (i < c.templateLines || c.finalLineBreak)
                text += "\n";
        }
        ASSERT_TRUE(testutil::writeFile(tmp.file("template.img.hdr"), text));
        const std::string base = tmp.file("pet");
        ASSERT_EQ(writeMicroPetHeader(base.c_str(), (tmp.path() + "/").c_str(), &image), 0);

        const std::string written = testutil::readFile(base + ".img.hdr");
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), '\n');
        const std::vector<std::string> out = lines(written);
        ASSERT_EQ(out.size(), c.outputLines);
        for (size_t i = 0; i < out.size(); ++i) {
            const int number = int(i) + 1;
            std::string expected = number <= c.templateLines ? "template line " + std::to_string(number) : "";
            switch (number) {
            case 5: expected = "file_name " + base + ".img"; break;
            case 40: expected = "x_dimension 7"; break;
            case 41: expected = "y_dimension 5"; break;
            case 42: expected = "z_dimension 3"; break;
            case 121: expected = "minimum 12.5"; break;
            case 122: expected = "maximum 3000.25"; break;
            default: break;
            }
            EXPECT_EQ(out[i], expected) << "line " << number;
        }
    }
}

TEST(MicroPetHeader, MissingTemplateOrOutputFolderGivesError)
{
    testutil::TempDir tmp;
    ASSERT_TRUE(testutil::writeFile(tmp.file("template.img.hdr"), "a\n"));
    ImageBase<unsigned short> image;
    image.init(1, 1, 1, 1, 1);
    // The folder argument has to end in a separator, which the first case leaves off. The second
    // case has a usable template but an output path in a folder that was not created. Both give -1
    // and the same message.
    struct Case {
        const char* name;
        std::string base, dir;
    } const cases[] = {
        {"directory without separator", tmp.file("out"), tmp.path()},
        {"missing output folder", tmp.file("missing/out"), tmp.path() + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printed p;
        EXPECT_EQ(capture([&] { return writeMicroPetHeader(c.base.c_str(), c.dir.c_str(), &image); }, &p), -1);
        EXPECT_EQ(p.out, "Error creating microPET header file.\n");
    }
}

// ---------------------------------------------------------------- PRS

PrsHeader prsHeader(int projections, int width, int height)
{
    PrsHeader h;
    std::memset(&h, 0, sizeof h);
    // Gives the bytes a varying pattern before the known fields are set, so that fields this test
    // does not name also have content that must survive writing and reading.
    for (size_t i = 0; i < sizeof h; ++i)
        reinterpret_cast<unsigned char*>(&h)[i] = static_cast<unsigned char>(i * 7 + 1);
    h.headerType = PRS_HEADER_TYPE;
    h.headerSize = 2512;
    h.numberOfProjections = projections;
    h.width = width;
    h.height = height;
    h.bytesPerPixel = 2;
    h.encodedBitsPerPixel = 16;
    h.coding = 0;
    // The spacing of a pixel is factor times unit: 3 * 0.25 = 0.75 horizontally and 4 * 0.25 = 1.0
    // vertically, the values the read-back test expects.
    h.horizontalSpacingFactor = 3;
    h.verticalSpacingFactor = 4;
    h.spacingUnit = 0.25f;
    return h;
}

// Fills whole records, padding included, with bytes that depend on record and position. Byte 97 is
// 97 in record 0 and 128 in record 1, so swapped records and copied padding can both be noticed.
std::vector<PrsProjection> prsRecords(int count)
{
    std::vector<PrsProjection> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < sizeof(PrsProjection); ++k)
            reinterpret_cast<unsigned char*>(&records[size_t(i)])[k] = static_cast<unsigned char>(i * 31 + k);
    return records;
}

// A valid file of a small stack, written by the library.
std::string smallPrsFile(const testutil::TempDir& tmp)
{
    ImageBase<unsigned short> image;
    // 4 x 2 pixels in 2 projections of 2 bytes each make 32 bytes of pixel data, small enough to
    // try a cut at every length.
    image.init(4, 2, 2, 1, 1);
    for (size_t i = 0; i < image.getElementCount(); ++i)
        image.setValueAt(float(1000 + i), i);
    PrsHeader h = prsHeader(2, 4, 2);
    const std::vector<PrsProjection> records = prsRecords(2);
    const std::string path = tmp.file("small.prs");
    // EXPECT rather than ASSERT, because the fatal GoogleTest macros need a function returning
    // void.
    EXPECT_TRUE(capture([&] { return writePrsFile(path.c_str(), &image, &h, records.data()); }));
    return testutil::readFile(path);
}

TEST(PrsFile, WrittenFileHasItsSizeFillerBytesAndReadsBack)
{
    testutil::TempDir tmp;
    ImageBase<unsigned short> image;
    image.init(256, 128, 3, 1, 1);
    // The multiplier is odd, so 65536 consecutive indices produce each 16-bit value once. The
    // 98304 pixels therefore cover the full range, and a float holds each of these integers
    // exactly.
    for (size_t i = 0; i < image.getElementCount(); ++i)
        image.setValueAt(float((i * 2654435761u) % 65536), i);
    PrsHeader header = prsHeader(3, 256, 128);
    const std::vector<PrsProjection> records = prsRecords(3);
    const std::string path = tmp.file("p.prs");

    Printed p;
    ASSERT_TRUE(capture([&] { return writePrsFile(path.c_str(), &image, &header, records.data()); }, &p));
    EXPECT_EQ(p.out, "Common >> Saving file " + path + "\nCommon >> Saved projections file \n");

    const std::string file = testutil::readFile(path);
    // Header, then the 112-byte records, then the pixels: 2512 + 336 + 196608 = 199456 bytes.
    ASSERT_EQ(file.size(), 2512u + 3u * 112u + 3u * 256u * 128u * 2u);
    EXPECT_EQ(file.substr(0, 2512), std::string(reinterpret_cast<const char*>(&header), 2512));
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = 2512 + i * 112;
        const std::string own(reinterpret_cast<const char*>(&records[i]), 112);
        // A record is 96 info bytes and a flag at offset 96, seven filler bytes, then eight tail
        // bytes from offset 104. The file must hold 0xCC in the filler instead of the bytes in
        // memory, which differ from it here.
        EXPECT_EQ(file.substr(at, 97), own.substr(0, 97));
        EXPECT_EQ(file.substr(at + 97, 7), std::string(7, '\xCC'));
        EXPECT_EQ(file.substr(at + 104, 8), own.substr(104, 8));
    }
    EXPECT_EQ(file.substr(2512 + 336), std::string(static_cast<const char*>(image.getData()), 196608));

    PrsHeader readHeader;
    PrsProjection* readRecords = new PrsProjection[5]();  // released by the reader
    // The reader replaces the array pointer on success, so the array passed in must come from
    // new[] and must not be used afterwards. The caller owns both the returned image and the new
    // array.
    std::unique_ptr<Image> back(capture([&] { return readPrsFile(path.c_str(), &readHeader, &readRecords); }, &p));
    ASSERT_TRUE(back) << p.err;
    std::unique_ptr<PrsProjection[]> owned(readRecords);
    EXPECT_EQ(back->getGLDataType(), VARO::VARO_GL_UNSIGNED_SHORT);
    EXPECT_EQ(back->getWidth(), 256);
    EXPECT_EQ(back->getHeight(), 128);
    EXPECT_EQ(back->getDepth(), 3);
    EXPECT_EQ(back->getNumberOfChannels(), 1);
    EXPECT_EQ(back->getSpacing(0), 0.75f);
    EXPECT_EQ(back->getSpacing(1), 1.0f);
    EXPECT_EQ(back->getSpacing(2), 0.0f);
    EXPECT_EQ(std::string(static_cast<char*>(back->getData()), 196608),
              std::string(static_cast<char*>(image.getData()), 196608));
    EXPECT_EQ(std::memcmp(&readHeader, &header, sizeof header), 0);
    // Compared field by field, because the filler in the file is 0xCC and differs from the pattern
    // in the original records.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(readRecords[i].info, records[i].info, 96), 0);
        EXPECT_EQ(readRecords[i].flag, records[i].flag);
        EXPECT_EQ(std::memcmp(readRecords[i].tail, records[i].tail, 8), 0);
    }
    EXPECT_NE(p.out.find("Common >> Loading file " + path + "\n"), std::string::npos);
    EXPECT_NE(p.out.find("Common >> Loaded 3 projection images at resolution 256x128, min "),
              std::string::npos)
        << p.out;
}

TEST(PrsFile, WriterRefusesWhatItCannotStore)
{
    testutil::TempDir tmp;
    ImageBase<unsigned short> image;
    image.init(4, 2, 3, 1, 1);
    ImageBase<short> signedImage;
    signedImage.init(4, 2, 3, 1, 1);
    // Its buffer interleaves two channels; written as projections it would
    // give a file of mixed-up pixels.
    ImageBase<unsigned short> twoChannels;
    twoChannels.init(4, 2, 3, 1, 2);
    const std::vector<PrsProjection> records = prsRecords(4);
    struct Case {
        const char* name;
        Image* image;
        PrsHeader header;
        std::string path;
        std::string message;
    };
    // Starts from a header that fits the 4 x 2 x 3 image, so each case fails through the one field
    // it changes, or through the image or path it supplies.
    auto header = [](auto change) {
        PrsHeader h = prsHeader(3, 4, 2);
        change(h);
        return h;
    };
    const std::string path = tmp.file("w.prs");
    const Case cases[] = {
        {"bytes per pixel", &image, header([](PrsHeader& h) { h.bytesPerPixel = 4; }), path,
         "Common >> Error: Image type of 4 not supported yet. Just implement it :-)\n"},
        {"bits", &image, header([](PrsHeader& h) { h.encodedBitsPerPixel = 12; }), path,
         "Common >> Error: 12 encoded bits per pixel not supported yet. Just implement it :-)\n"},
        {"coding", &image, header([](PrsHeader& h) { h.coding = 1; }), path,
         "Common >> Error: Coding 1 not supported yet. Just implement it :-)\n"},
        {"short voxels", &signedImage, header([](PrsHeader&) {}), path,
         "Common >> Error: Provided image is not stored with unsigned short values!\n"},
        {"depth 3 against 4 projections", &image, header([](PrsHeader& h) { h.numberOfProjections = 4; }), path,
         "Common >> Error: Image dimensions do not match dimensions given in the PRS header!\n"},
        {"two channels", &twoChannels, header([](PrsHeader&) {}), path,
         "Common >> Error: Image dimensions do not match dimensions given in the PRS header!\n"},
        {"missing folder", &image, header([](PrsHeader&) {}), tmp.file("missing/w.prs"),
         "Common >> Error: Couldn't write to file " + tmp.file("missing/w.prs") + "!\n"},
    };
    // The cases before the last share one path, and no write to it succeeds, so finding content
    // there would mean that a refused write had left something behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrsHeader h = c.header;
        Printed p;
        EXPECT_FALSE(capture([&] { return writePrsFile(c.path.c_str(), c.image, &h, records.data()); }, &p));
        EXPECT_EQ(p.err, c.message);
        EXPECT_TRUE(testutil::readFile(c.path).empty());
    }
}

TEST(PrsFile, ReaderRefusesBadHeadersAndShortFilesWithoutTouchingTheRecords)
{
    testutil::TempDir tmp;
    const std::string valid = smallPrsFile(tmp);
    ASSERT_EQ(valid.size(), 2512u + 2u * 112u + 32u);

    // Offsets into the header: type 0, size 4, projections 8, width 12, height 16, bytes per pixel
    // 20, bits 24, coding 28. Fields left alone keep their valid values, so a height of 65536
    // describes 4 x 65536 x 2 pixels, or 1048576 bytes, against the 32 present.
    auto withField = [&](size_t offset, int32_t value) {
        std::string s = valid;
        put(s, offset, &value, 4);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Two kinds of size error are told apart: counts that are not positive or whose product is too
    // large are invalid, while plausible counts that need more bytes than the file has are
    // reported as a short file. 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"header type 0", withField(0, 0), "Common >> Error: Header type 0 not supported yet. Just implement it :-)"},
        {"header size", withField(4, 2000), "Common >> Error: Header size of 2000 bytes not supported yet. Just implement it :-)"},
        {"bytes per pixel", withField(20, 1), "Common >> Error: Image type of 1 not supported yet. Just implement it :-)"},
        {"bits", withField(24, 8), "Common >> Error: 8 encoded bits per pixel not supported yet. Just implement it :-)"},
        {"coding", withField(28, 2), "Common >> Error: Coding 2 not supported yet. Just implement it :-)"},
        {"-1 projections", withField(8, -1), "Invalid number or size of projections"},
        {"zero width", withField(12, 0), "Invalid number or size of projections"},
        {"65536 x 65536", withField(16, 65536), "fewer bytes than its PRS header describes"},
        {"2^32 pixels", [&] { std::string s = withField(12, 65536); int32_t v = 65536; put(s, 16, &v, 4); return s; }(),
         "Invalid number or size of projections"},
        {"more projections than the file holds", withField(8, 3), "fewer bytes than its PRS header describes"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Cut anywhere: in the header, the records or the projections.
    for (size_t length = 0; length < valid.size(); ++length)
        all.push_back({"truncated", valid.substr(0, length), "Common >> Error"});

    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
        const std::string path = tmp.file("r.prs");
        ASSERT_TRUE(testutil::writeFile(path, c.bytes));
        PrsHeader h;
        PrsProjection mine[1];
        std::memset(mine, 0x5A, sizeof mine);
        // Points at an array on the stack, which must not be released. A reader that freed or
        // replaced the caller's records before the whole file had been accepted would break here;
        // the pointer and the 0x5A bytes must be unchanged after a refusal.
        PrsProjection* records = mine;
        Printed p;
        EXPECT_FALSE(capture([&] { return readPrsFile(path.c_str(), &h, &records); }, &p));
        EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
        EXPECT_EQ(records, mine);
        EXPECT_EQ(mine[0].info[0], 0x5A);
    }

    PrsHeader h;
    PrsProjection* records = nullptr;
    Printed p;
    EXPECT_FALSE(capture([&] { return readPrsFile(tmp.file("none.prs").c_str(), &h, &records); }, &p));
    EXPECT_EQ(p.err, "Common >> Error: Couldn't open file " + tmp.file("none.prs") + "!\n");
    EXPECT_EQ(records, nullptr);
}

// ---------------------------------------------------------------- headered raw

struct RawFile {
    uint32_t type = 815;
    uint16_t size = 288;
    char scanner = 'X';
    std::string calibration = "0 4095";
    uint16_t bits = 16;
    double spacing[3] = {0.5, 0.25, 2.0};
    int32_t extents[3] = {2, 2, 2};
    std::vector<uint16_t> voxels;

    std::string bytes() const
    {
        // Bytes between the fields stay zero. The fields are placed by explicit offset rather than
        // by copying a struct, so compiler padding has no influence on the layout.
        std::string s(288, '\0');
        put(s, 0, &type, 4);
        put(s, 4, &size, 2);
        s[6] = scanner;
        // The calibration text has 17 bytes, offsets 149 to 165. Longer text is cut, and text of
        // exactly 17 characters leaves no terminator inside the field.
        put(s, 149, calibration.data(), std::min<size_t>(calibration.size(), 17));
        put(s, 190, &bits, 2);
        put(s, 200, spacing, 24);
        put(s, 232, extents, 12);
        s.append(reinterpret_cast<const char*>(voxels.data()), voxels.size() * 2);
        return s;
    }
};

// Writes the bytes to a temporary file and reads them back as an image, null on refusal. Ownership
// of the raw pointer moves to the unique_ptr at once, so callers need no cleanup.
std::unique_ptr<Image> readRaw(const std::string& bytes, bool reverse, Printed* p = nullptr)
{
    testutil::TempDir tmp;
    const std::string path = tmp.file("h.raw");
    EXPECT_TRUE(testutil::writeFile(path, bytes));
    return std::unique_ptr<Image>(capture([&] { return readHeaderedRawImage(path.c_str(), reverse); }, p));
}

TEST(HeaderedRaw, RowsAndSlicesInFileOrderOrReversed)
{
    // File rows r0 ... r3 of a 2 x 2 x 2 volume; row k holds 10k + x.
    RawFile f;
    for (int k = 0; k < 4; ++k)
        for (int x = 0; x < 2; ++x)
            f.voxels.push_back(uint16_t(10 * k + x));
    struct Case {
        bool reverse;
        // Reversal turns round both rows and slices but not the pixels in a row. Reversed, slice 0
        // row 0 is file row 3, so its pixel x = 1 is 10 * 3 + 1 = 31; in file order the same place
        // holds 1.
        int rowAt[2][2];  // [slice][row] = file row
    } const cases[] = {
        {false, {{0, 1}, {2, 3}}},
        {true, {{3, 2}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reverse);
        Printed p;
        std::unique_ptr<Image> image = readRaw(f.bytes(), c.reverse, &p);
        ASSERT_TRUE(image) << p.err;
        EXPECT_EQ(image->getGLDataType(), VARO::VARO_GL_UNSIGNED_SHORT);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    EXPECT_EQ(image->getValue(x, y, z, 0, 0), float(10 * c.rowAt[z][y] + x));
        EXPECT_EQ(image->getSpacing(0), 0.5f);
        EXPECT_EQ(image->getSpacing(1), 0.25f);
        EXPECT_EQ(image->getSpacing(2), 2.0f);
        EXPECT_EQ(image->getSpacing(3), 1.0f);
        EXPECT_NE(p.out.find("Common >> Loading file "), std::string::npos);
        EXPECT_NE(p.out.find("Common >> Loaded Image, resolution 2 x 2 x 2, min 0, max = 31\n"),
                  std::string::npos)
            << p.out;
    }
}

TEST(HeaderedRaw, CalibrationRescalesToTwelveBitsOnlyWhenItParses)
{
    // Values sit on both sides of the window edges. For -0.01 and 0.03 with factor 2 the window
    // runs from about 16382.5 to 57776.7, so 16382 and 16383 straddle the lower edge and 57776 and
    // 57777 the upper one.
    const std::vector<uint16_t> values = {0, 100, 16382, 16383, 20000, 40000, 57776, 57777, 60000, 65535};
    struct Case {
        const char* name;
        char scanner;
        const char* text;
        bool rescaled;
        // The two calibration numbers and the window factor for the expected result. They stay 0
        // where no rescaling is expected, and what is computed from them is then not used.
        float a, b, f;
    } const cases[] = {
        {"a = 0", 'G', "0 100", false, 0, 0, 0},
        {"b = 4095", 'G', "-1 4095", false, 0, 0, 0},
        {"no numbers", 'G', "abc def", false, 0, 0, 0},
        {"one number", 'G', "-0.01", false, 0, 0, 0},
        {"b = a", 'G', "5 5", false, 0, 0, 0},
        {"G doubles the window", 'G', "-0.01 0.03", true, -0.01f, 0.03f, 2.0f},
        {"H doubles the window", 'H', "-0.01\t0.03", true, -0.01f, 0.03f, 2.0f},
        {"other scanner", 'S', "-0.01 0.03", true, -0.01f, 0.03f, 1.0f},
        {"field full, no terminator", 'G', "-0.01 0.03       ", true, -0.01f, 0.03f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawFile f;
        f.scanner = c.scanner;
        f.calibration = c.text;
        f.extents[0] = int32_t(values.size());
        f.extents[1] = 1;
        f.extents[2] = 1;
        f.voxels = values;
        std::unique_ptr<Image> image = readRaw(f.bytes(), false);
        ASSERT_TRUE(image);
        // Maps the window linearly onto 0 to 4095, rounding to the nearest integer and clamping
        // outside. With factor 2 the scale is about 0.098927, so 20000 gives 3617.5 * 0.098927 =
        // 357.9, stored as 358. The comparison is exact, so regrouping this float arithmetic can
        // move a value across a rounding boundary.
        const float lo = (-c.a) * 65530.0f / (c.b - c.a);
        const float hi = (c.f * 0.012633652f - c.a) * 65530.0f / (c.b - c.a);
        const float scale = 4095.0f / (hi - lo);
        for (size_t i = 0; i < values.size(); ++i) {
            const float v = values[i];
            float expected = v;
            if (c.rescaled)
                expected = v >= hi ? 4095.0f : v > lo ? float(int((v - lo) * scale + 0.5f)) : 0.0f;
            EXPECT_EQ(image->getValueAt(i), expected) << "value " << v;
            EXPECT_LE(image->getValueAt(i), c.rescaled ? 4095.0f : 65535.0f);
        }
        if (c.rescaled) {
            EXPECT_EQ(image->getValueAt(0), 0.0f);
            EXPECT_EQ(image->getValueAt(values.size() - 1), 4095.0f);
        }
    }
}

TEST(HeaderedRaw, RefusedHeadersAndShortFilesGiveNull)
{
    RawFile valid;
    valid.voxels.assign(8, 7);
    auto with = [&](auto change) {
        RawFile f = valid;
        change(f);
        return f.bytes();
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
        // Whether the loading message is expected at the start of standard output. It appears once
        // header type and size are accepted, so a wrong bit count or extent is reported after it
        // and a wrong type or size without it.
        bool loadingLine;
    };
    const Case cases[] = {
        {"type", with([](RawFile& f) { f.type = 814; }), "Common >> Header type 814 not supported yet. Just implement it :)\n", false},
        {"size", with([](RawFile& f) { f.size = 287; }), "Common >> Header size of 287 bytes not supported yet. Just implement it :)\n", false},
        {"8 bits", with([](RawFile& f) { f.bits = 8; }), "Common >> 8 bits not supported yet. Just implement it :)\n", true},
        {"zero width", with([](RawFile& f) { f.extents[0] = 0; }), "Invalid image size", true},
        {"negative depth", with([](RawFile& f) { f.extents[2] = -2; }), "Invalid image size", true},
        {"2^32 voxels", with([](RawFile& f) { f.extents[0] = 65536; f.extents[1] = 65536; f.extents[2] = 1; }), "Invalid image size", true},
        {"more voxels than the file holds", with([](RawFile& f) { f.extents[2] = 3; }), "holds fewer bytes", true},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    const std::string full = valid.bytes();
    // The full file is 288 + 16 = 304 bytes. Cuts below 288 fail before the loading message; from
    // 288 on the header is complete and just voxel data is short.
    for (size_t length = 0; length < full.size(); ++length)
        all.push_back({"truncated", full.substr(0, length), "Common >> ", length >= 288});
    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
        Printed p;
        EXPECT_FALSE(readRaw(c.bytes, true, &p));
        EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
        EXPECT_EQ(p.out.find("Common >> Loading file ") == 0, c.loadingLine) << p.out;
    }
    // The uncut bytes must still load, which shows that the refusals above come from the changes
    // and not from the base file.
    EXPECT_TRUE(readRaw(full, true));
    EXPECT_FALSE(capture([] { return readHeaderedRawImage("/nonexistent-folder/x.raw", false); }));
}

} // namespace
