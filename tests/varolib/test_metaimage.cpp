/*
 * Checks that volumes survive being written as a text header with a raw data file and read back.
 * Writer tests build an image in memory, save it into a temporary folder and compare the header
 * lines; reader tests write headers by hand next to a small known data block and check the loaded
 * values, properties and messages. Round trips join both directions, and an exchange with Python
 * and numpy shows errors that writer and reader would share. The calls mostly go through helpers
 * that capture standard output and error, so a capture must be closed before the next one starts.
 */
#include <Common/ImageBase.h>
#include <Common/MetaImage.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using VARO::Image;
using VARO::ImageBase;

namespace {

// Turns each byte into one wide character, which is right for ASCII alone. UTF-8 text would fall
// apart into single bytes, so names with umlauts are spelled as wide literals in the tests.
std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// Splits at line feeds. A final line feed adds no empty entry, so the size is the number of header
// lines, and a carriage return would stay visible at the end of a line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string bytesOf(Image* image)
{
    // Derives the element size from the order of the type constants: from VARO_GL_INT upwards 4
    // bytes, from VARO_GL_SHORT upwards 2, below that 1. Double has to be tested first, since the
    // comparisons after it cannot yield 8.
    const size_t elementSize = image->getGLDataType() == VARO::VARO_GL_DOUBLE ? 8
                               : image->getGLDataType() >= VARO::VARO_GL_INT ? 4
                               : image->getGLDataType() >= VARO::VARO_GL_SHORT ? 2 : 1;
    return std::string(static_cast<const char*>(image->getData()),
                       image->getElementCount() * elementSize);
}

// Reads a header with the narrow reader, keeping what it prints.
std::unique_ptr<Image> readQuietly(const std::string& path, std::string* out = nullptr)
{
    // Both streams are captured, as the reader reports on either. The result is null when the file
    // cannot be loaded, and the caller owns it otherwise.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<Image> image(readMetaImage(path.c_str()));
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    // Standard output comes first and standard error after it, so the text does not show how
    // messages on the two streams were interleaved.
    if (out)
        *out = o + e;
    return image;
}

int writeQuietly(const std::wstring& base, Image* image, std::string* out = nullptr)
{
    // Calls the wide character writer. The base name has no extension, the writer adds .mhd and
    // .raw itself; the result is 0 on success.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = writeMetaImage(base.c_str(), image);
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (out)
        *out = o + e;
    return result;
}

// ---------------------------------------------------------------- writer

TEST(MetaImageWriter, GoldenHeaderLineByLine)
{
    testutil::TempDir tmp;
    ImageBase<short> image;
    // Height 1 between two larger sizes: the header still has to list three dimensions because the
    // depth is 10.
    image.init(256, 1, 10, 1, 1);
    image.setSpacing(0.5f, 0.5f, 2.0f, 1.0f);
    const float position[3] = {1, 2, 3};
    image.setPosition(position);
    // The properties are set in the opposite order to the one expected in the file, where they
    // follow sorted by key after the eight fixed lines.
    image.setProperty("PatientName", "Doe^John");
    image.setProperty("Modality", "MR");

    ASSERT_EQ(writeQuietly(widen(tmp.file("knee")), &image), 0);
    // Spacing has as many numbers as there are dimensions, so the fourth is dropped. Position
    // stays zero, and the position set above appears under ImagePositionPatient.
    const std::vector<std::string> expected = {
        "NDims = 3",
        "DimSize = 256 1 10",
        "ElementSpacing = 0.5 0.5 2",
        "Position = 0 0 0",
        "ImagePositionPatient = 1 2 3",
        "ElementByteOrderMSB = False",
        "ElementType = MET_SHORT",
        "ElementDataFile = knee.raw",
        "Modality = MR",
        "PatientName = Doe^John",
    };
    EXPECT_EQ(lines(testutil::readFile(tmp.file("knee.mhd"))), expected);
    // 256 x 1 x 10 voxels of two bytes, with nothing before or after them: 5120 bytes.
    EXPECT_EQ(testutil::readFile(tmp.file("knee.raw")).size(), 256u * 10u * 2u);
}

TEST(MetaImageWriter, DimensionCountChannelsAndNumberFormats)
{
    // The dimension count follows from depth and frames: 4 when the frame count is not 1, else 3
    // when the depth is above 1, else 2. Height 1 does not lower it, and the sizes in between are
    // written even when they are 1.
    struct Case {
        const char* what;
        int width, height, depth, frames, channels;
        float spacing[4];
        std::vector<std::string> head;  // lines 1 to 5
        // The channel line stands before ElementType and pushes it down by one. It appears for
        // more than one channel.
        const char* channelLine;        // null: no such line
    } cases[] = {
        {"one slice, one frame", 256, 256, 1, 1, 1, {0.3125f, 1, 1, 1},
         {"NDims = 2", "DimSize = 256 256", "ElementSpacing = 0.3125 1", "Position = 0 0",
          "ImagePositionPatient = 0 0 0"},
         nullptr},
        {"height plays no part", 4, 1, 1, 1, 3, {1, 1, 1, 1},
         {"NDims = 2", "DimSize = 4 1", "ElementSpacing = 1 1", "Position = 0 0",
          "ImagePositionPatient = 0 0 0"},
         "ElementNumberOfChannels = 3"},
        {"frames", 2, 2, 1, 3, 1, {1, 1, 1, 0.1f},
         {"NDims = 4", "DimSize = 2 2 1 3", "ElementSpacing = 1 1 1 0.1", "Position = 0 0 0 0",
          "ImagePositionPatient = 0 0 0"},
         nullptr},
        {"six significant digits", 2, 2, 2, 1, 1, {1234567.0f, 1e-7f, 0.1234567f, 1},
         {"NDims = 3", "DimSize = 2 2 2", "ElementSpacing = 1.23457e+06 1e-07 0.123457",
          "Position = 0 0 0", "ImagePositionPatient = 0 0 0"},
         nullptr},
    };
    testutil::TempDir tmp;
    for (const auto& c : cases) {
        ImageBase<unsigned char> image;
        image.init(c.width, c.height, c.depth, c.frames, c.channels);
        image.setSpacing(c.spacing[0], c.spacing[1], c.spacing[2], c.spacing[3]);
        // The cases share one base name, so each write replaces the files of the case before.
        ASSERT_EQ(writeQuietly(widen(tmp.file("v")), &image), 0) << c.what;
        const auto got = lines(testutil::readFile(tmp.file("v.mhd")));
        // Guards the fixed indices and the iterator range below against a short header.
        ASSERT_GE(got.size(), 8u) << c.what;
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5), c.head) << c.what;
        EXPECT_EQ(got[5], "ElementByteOrderMSB = False") << c.what;
        EXPECT_EQ(got[6], c.channelLine ? c.channelLine : "ElementType = MET_UCHAR") << c.what;
    }

    // A volume with zero frames counts as four-dimensional.
    ImageBase<unsigned char> noFrames;
    // Shows that the rule asks whether the frame count differs from 1, not whether it is larger.
    noFrames.init(2, 2, 1, 0, 1);
    ASSERT_EQ(writeQuietly(widen(tmp.file("z")), &noFrames), 0);
    EXPECT_EQ(lines(testutil::readFile(tmp.file("z.mhd")))[0], "NDims = 4");
}

// The data file gets an ASCII name: a blank becomes an underscore, and a UTF-16 unit outside ASCII
// becomes four letters, one per hex digit from the lowest up, with A for 0 to P for 15. For U+00E9
// the digits 9, E, 0, 0 give JOAA. The header file keeps the original name.
TEST(MetaImageWriter, DataFileNameRuleOnUtf16CodeUnits)
{
    struct Case {
        const wchar_t* fileName;
        const char* dataName;
    } cases[] = {
        {L"caf\u00e9 knee", "cafJOAA_knee.raw"},
        {L"M\u00fcller", "MMPAAller.raw"},
        {L"a  b", "a__b.raw"},
        {L"\u4e2d", "NCOE.raw"},                   // 0x4E2D: D, 2, E, 4
        {L"x\U0001F600", "xNDINAAON.raw"},         // surrogates 0xD83D 0xDE00
    };
    testutil::TempDir tmp;
    const std::string dirUtf8 = tmp.file("scans \xc3\xbc");  // "scans ü": kept as it is
    std::filesystem::create_directory(dirUtf8);
    // The folder has a non-ASCII name as well, which shows that the rule touches the file name
    // alone.
    const std::wstring dir = widen(tmp.path()) + L"/scans \u00fc/";
    ImageBase<unsigned char> image;
    image.init(2, 2, 1, 1, 1);
    for (const auto& c : cases) {
        ASSERT_EQ(writeQuietly(dir + c.fileName, &image), 0) << c.dataName;
        // The table does not hold the header's UTF-8 name, so the folder is searched for it. This
        // works because a single header is there at a time.
        std::string headerName;
        for (const auto& entry : std::filesystem::directory_iterator(dirUtf8))
            if (entry.path().extension() == ".mhd")
                headerName = entry.path().filename().string();
        const auto header = lines(testutil::readFile(dirUtf8 + "/" + headerName));
        // Eight lines without channels or properties, so the data file name is the last one.
        ASSERT_EQ(header.size(), 8u);
        EXPECT_EQ(header[7], std::string("ElementDataFile = ") + c.dataName);
        EXPECT_EQ(testutil::readFile(dirUtf8 + "/" + c.dataName).size(), 4u) << c.dataName;
        // Reading back proves that the name in the header leads to the data file beside it.
        std::unique_ptr<Image> back = readQuietly(dirUtf8 + "/" + headerName);
        ASSERT_TRUE(back) << c.dataName;
        // Empties the folder, or the search in the next round could pick up the old header.
        std::filesystem::remove_all(dirUtf8);
        std::filesystem::create_directory(dirUtf8);
    }

    // The example of the format: "scans/café knee".
    std::filesystem::create_directory(tmp.file("scans"));
    ASSERT_EQ(writeQuietly(widen(tmp.path()) + L"/scans/caf\u00e9 knee", &image), 0);
    EXPECT_TRUE(std::filesystem::exists(tmp.file("scans/caf\xc3\xa9 knee.mhd")));
    EXPECT_TRUE(std::filesystem::exists(tmp.file("scans/cafJOAA_knee.raw")));
}

TEST(MetaImageWriter, PropertiesThatWouldCorruptTheHeaderAreLeftOut)
{
    testutil::TempDir tmp;
    ImageBase<unsigned char> image;
    image.init(2, 2, 1, 1, 1);
    image.setProperty("Good", "kept value");
    // Keys with blanks (as the DICOM element names are) and tabs are written;
    // the reader drops the blanks of a key.
    image.setProperty("Patient's Name", "Doe");
    image.setProperty("tab\there", "7");
    // These would break the file when read back. An equals sign or line break splits the line, an
    // empty key has no name, and the reserved names would override the real header values. The
    // reader drops blanks in keys, so "Element Type" and " NDims " count as reserved as well.
    const char* badKeys[] = {"a=b", "line\nend", "cr\r", "", " ", "Element Type", " NDims ",
                             "NDims", "DimSize", "ElementType", "ElementDataFile", "HeaderSize",
                             "ElementByteOrderMSB", "ElementNumberOfChannels", "Position",
                             "ImagePositionPatient", "ElementSpacing"};
    for (const char* key : badKeys)
        image.setProperty(key, "7");
    // Written as it is, this value would add a second DimSize line and turn the 2 x 2 image into 9
    // x 9.
    image.setProperty("Multi", "first\nDimSize = 9 9");
    image.setProperty("Crlf", "x\r");

    std::string messages;
    ASSERT_EQ(writeQuietly(widen(tmp.file("p")), &image, &messages), 0);
    const auto header = lines(testutil::readFile(tmp.file("p.mhd")));
    // Eight fixed lines and the three good properties; the 17 bad keys and the two bad values must
    // be gone.
    ASSERT_EQ(header.size(), 8u + 3u);
    EXPECT_EQ(header[8], "Good = kept value");
    EXPECT_EQ(header[9], "Patient's Name = Doe");
    EXPECT_EQ(header[10], "tab\there = 7");
    EXPECT_NE(messages.find("Warning"), std::string::npos);

    std::unique_ptr<Image> back = readQuietly(tmp.file("p.mhd"));
    ASSERT_TRUE(back);
    // The size is still the image's own, so no property got through as a size line.
    EXPECT_EQ(back->getWidth(), 2);
    EXPECT_EQ(back->getHeight(), 2);
    std::vector<std::string> keys;
    back->getPropertyKeys(keys);
    // The blank inside "Patient's Name" is lost on reading while the tab stays, so a key with
    // blanks does not come back under the name it was set with.
    EXPECT_EQ(keys, (std::vector<std::string>{"Good", "Patient'sName", "tab\there"}));
    // The value keeps the blank that follows the equals sign.
    EXPECT_EQ(back->getProperty("Patient'sName"), " Doe");
}

TEST(MetaImageWriter, FailuresAreReported)
{
    testutil::TempDir tmp;
    ImageBase<unsigned char> image;
    image.init(2, 2, 1, 1, 1);

    std::string messages;
    // The parent folder does not exist, so the header cannot be opened. The message names the full
    // header path.
    EXPECT_EQ(writeQuietly(L"/nonexistent/tivore/v", &image, &messages), 1);
    EXPECT_EQ(messages, "Common >> Warning: Couldn't write to file /nonexistent/tivore/v.mhd\n");

    // The data file cannot be created: a folder stands in its place. No
    // header is left behind either.
    std::filesystem::create_directory(tmp.file("d.raw"));
    // A folder called d.raw makes creating the data file fail at a point where a header might
    // already exist.
    EXPECT_EQ(writeQuietly(widen(tmp.file("d")), &image, &messages), 1);
    EXPECT_EQ(messages, "Error: Could not create data file " + tmp.file("d.raw") +
                            " while creating MetaImage image file structure.\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("d.mhd")));
    // The blocking folder is the single entry left, so neither the header nor a temporary file
    // remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                            std::filesystem::directory_iterator()), 1);

    // A name that is no Unicode text cannot name a file.
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_NE(writeQuietly(widen(tmp.path()) + L"/" + bad, &image), 0);
}

// ---------------------------------------------------------------- round trip

// Deterministic bytes that exercise every bit of every element.
void fillBytes(Image* image, size_t bytes, uint32_t seed)
{
    // A simple congruential generator; unsigned arithmetic wraps at 2^32 by definition, so the
    // bytes are the same on each run.
    unsigned char* p = static_cast<unsigned char*>(image->getData());
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        p[i] = static_cast<unsigned char>(seed >> 24);
    }
}

// Writes an image of type T and reads it back, comparing type, sizes, voxel bytes, spacing,
// position and properties. With narrowWriter the char version of the writer is used in place of
// the wide one.
template <typename T>
void roundTrip(const testutil::TempDir& tmp, int channels, int dims, bool narrowWriter)
{
    // The depth and frame count are picked so that the writer arrives at exactly dims dimensions:
    // 1 and 1 for two, 3 and 1 for three, 3 and 2 for four.
    const int depth = dims >= 3 ? 3 : 1, frames = dims == 4 ? 2 : 1;
    ImageBase<T> image;
    image.init(5, 4, depth, frames, channels);
    // The seed depends on channels and dims, so data left over from an earlier combination under
    // the same file name would not match.
    fillBytes(&image, image.getElementCount() * sizeof(T), 17u * channels + dims);
    image.setSpacing(0.75f, 1.25f, 2.5f, 4.0f);
    const float position[3] = {-10.5f, 3.25f, 100};
    image.setPosition(position);
    image.setProperty("SeriesDescription", "sag PD fs");
    image.setProperty("Lab", "");

    const std::string base = tmp.file("rt");
    // Describes the combination for the failure messages, since the type, channel and dimension
    // loops lie in the callers.
    std::string where = std::string(typeid(T).name()) + " channels " + std::to_string(channels) +
                        " dims " + std::to_string(dims) + (narrowWriter ? " narrow" : " wide");
    if (narrowWriter) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(writeMetaImage(base.c_str(), &image), 0) << where;
        testing::internal::GetCapturedStdout();
    } else {
        ASSERT_EQ(writeQuietly(widen(base), &image), 0) << where;
    }
    std::unique_ptr<Image> back = readQuietly(base + ".mhd");
    ASSERT_TRUE(back) << where;
    EXPECT_EQ(back->getGLDataType(), image.getGLDataType()) << where;
    for (int axis = -1; axis < 4; ++axis)
        EXPECT_EQ(back->getDimension(axis), image.getDimension(axis)) << where << " axis " << axis;
    // Compared as bytes and not as values: random bytes can form a NaN in float and double
    // volumes, and a NaN is unequal to itself.
    EXPECT_EQ(bytesOf(back.get()), bytesOf(&image)) << where;
    const int n = dims;
    // The header holds dims spacings, and the axes beyond come back as 1. With two dimensions the
    // 2.5 set for z is lost.
    for (int axis = 0; axis < 4; ++axis)
        EXPECT_EQ(back->getSpacing(axis), axis < n ? image.getSpacing(axis) : 1.0f) << where;
    // The patient position has three numbers whatever the dimension count, so it survives even for
    // a single slice.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back->getPosition()[i], position[i]) << where;
    // Values come back with the blank that follows " = ".
    EXPECT_EQ(back->getProperty("SeriesDescription"), " sag PD fs") << where;
    // An empty value still leaves the blank after the equals sign.
    EXPECT_EQ(back->getProperty("Lab"), " ") << where;
}

template <typename T>
void roundTripAll(const testutil::TempDir& tmp)
{
    // Six combinations with the wide writer and one with the narrow writer per type. They reuse
    // one base name, so each run overwrites the last.
    for (int channels : {1, 3})
        for (int dims : {2, 3, 4})
            roundTrip<T>(tmp, channels, dims, false);
    roundTrip<T>(tmp, 3, 3, true);
}

TEST(MetaImageRoundTrip, BitIdenticalForEveryTypeChannelCountAndDimension)
{
    testutil::TempDir tmp;
    roundTripAll<char>(tmp);
    roundTripAll<unsigned char>(tmp);
    roundTripAll<short>(tmp);
    roundTripAll<unsigned short>(tmp);
    roundTripAll<int>(tmp);
    roundTripAll<unsigned int>(tmp);
    roundTripAll<float>(tmp);
    roundTripAll<double>(tmp);
}

// The char writer prints numbers with six fixed decimals where the wide one writes 0.5. A program
// that compares header text has to know which of the two wrote the file.
TEST(MetaImageRoundTrip, NarrowWriterUsesSixDecimalsAndTheBaseName)
{
    testutil::TempDir tmp;
    ImageBase<unsigned char> image;
    image.init(2, 2, 1, 1, 1);
    image.setSpacing(0.5f, 2.0f, 1.0f, 1.0f);
    const std::string base = tmp.file("plain");
    testing::internal::CaptureStdout();
    ASSERT_EQ(writeMetaImage(base.c_str(), &image), 0);
    testing::internal::GetCapturedStdout();
    const auto header = lines(testutil::readFile(base + ".mhd"));
    ASSERT_EQ(header.size(), 8u);
    EXPECT_EQ(header[2], "ElementSpacing = 0.500000 2.000000");
    EXPECT_EQ(header[4], "ImagePositionPatient = 0.000000 0.000000 0.000000");
    // The base passed in is a full path, and the header must name the file without its folder, or
    // the pair could not be moved.
    EXPECT_EQ(header[7], "ElementDataFile = plain.raw");
    EXPECT_EQ(testutil::readFile(base + ".raw").size(), 4u);
}

// Writes with a comma as decimal separator in the global locale: files must
// not change.
struct CommaDecimals : std::numpunct<char> {
    // Together with the separators below, this locale would print 1234 as 1.234 and 0.5 as 0,5
    // through a stream that uses it. Digits are grouped in threes.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(MetaImageRoundTrip, NumbersIgnoreTheGlobalLocale)
{
    testutil::TempDir tmp;
    ImageBase<float> image;
    // A width of four digits is needed for a thousands separator to show in DimSize.
    image.init(1234, 1, 2, 1, 1);
    image.setSpacing(0.5f, 1.5f, 2.25f, 1.0f);
    const float position[3] = {1.5f, -2.5f, 1000.5f};
    image.setPosition(position);

    // The locale takes ownership of the facet created here and deletes it with its last copy.
    // Starting from the classic locale changes nothing but the number punctuation.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // Writing and reading both run under the changed locale, so each has to ignore it.
    const int written = writeQuietly(widen(tmp.file("loc")), &image);
    std::unique_ptr<Image> back = readQuietly(tmp.file("loc.mhd"));
    // Restored before the first check, because a failing ASSERT returns at once and would leave
    // the comma in place for later tests.
    std::locale::global(previous);

    ASSERT_EQ(written, 0);
    const auto header = lines(testutil::readFile(tmp.file("loc.mhd")));
    EXPECT_EQ(header[1], "DimSize = 1234 1 2");
    EXPECT_EQ(header[2], "ElementSpacing = 0.5 1.5 2.25");
    EXPECT_EQ(header[4], "ImagePositionPatient = 1.5 -2.5 1000.5");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getWidth(), 1234);
    EXPECT_EQ(back->getSpacing(2), 2.25f);
    EXPECT_EQ(back->getPosition()[2], 1000.5f);
}

// ---------------------------------------------------------------- reader

struct Fixture {
    testutil::TempDir tmp;
    // A 2 x 2 unsigned short block holding 1, 2, 3, 258 in little-endian order.
    const std::string block = std::string("\x01\x00\x02\x00\x03\x00\x02\x01", 8);
    // Writes the data block that the handmade headers refer to. The block is built with an
    // explicit length of 8, as its zero bytes would otherwise end the string early.
    Fixture() { testutil::writeFile(tmp.file("d.raw"), block); }
    // Puts the text next to d.raw and returns the full path to hand to the reader. A second call
    // with the same name replaces the first header.
    std::string header(const std::string& text, const std::string& name = "h.mhd")
    {
        testutil::writeFile(tmp.file(name), text);
        return tmp.file(name);
    }
};

// Reads element by element as float, which is exact for the small integers used in these tests.
std::vector<float> valuesOf(Image* image)
{
    std::vector<float> v;
    for (size_t i = 0; i < image->getElementCount(); ++i)
        v.push_back(image->getValueAt(i));
    return v;
}

TEST(MetaImageReader, HeaderVariantsReadAsTheFormatSays)
{
    // The base text for cases that add a line before or after it; the others spell out a whole
    // header.
    const std::string plain =
        "NDims = 2\nDimSize = 2 2\nElementSpacing = 0.5 0.25\nElementType = MET_USHORT\n"
        "ElementDataFile = d.raw\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<float> values;
        // Expected spacing along x, which is 1 when the header has no spacing line.
        float spacingX;
        // Properties that must be there, with the blank after the equals sign as part of the
        // value. The test compares their number as well, so a key wrongly kept as a property shows
        // up.
        std::vector<std::pair<std::string, std::string>> properties;
    } cases[] = {
        {"LF", plain, {1, 2, 3, 258}, 0.5f, {}},
        {"CR LF", "NDims = 2\r\nDimSize = 2 2\r\nElementSpacing = 0.5 0.25\r\n"
                  "ElementType = MET_USHORT\r\nElementDataFile = d.raw\r\nNote = a b\r\n",
         {1, 2, 3, 258}, 0.5f, {{"Note", " a b"}}},
        {"key with a blank", "NDims = 2\nDimSize = 2 2\nElement Spacing = 4 4\n"
                             "ElementType = MET_USHORT\nElementDataFile = d.raw\n",
         {1, 2, 3, 258}, 4.0f, {}},
        {"key with a tab is a property", "NDims = 2\nDimSize = 2 2\nElement\tSpacing = 4 4\n"
                                         "ElementType = MET_USHORT\nElementDataFile = d.raw\n",
         {1, 2, 3, 258}, 1.0f, {{"Element\tSpacing", " 4 4"}}},
        {"MSB True swaps", "ElementByteOrderMSB = True\n" + plain, {256, 512, 768, 513}, 0.5f, {}},
        {"MSB 1 swaps", "ElementByteOrderMSB = 1\n" + plain, {256, 512, 768, 513}, 0.5f, {}},
        {"MSB False keeps", "ElementByteOrderMSB = False\n" + plain, {1, 2, 3, 258}, 0.5f, {}},
        {"MSB yes keeps", "ElementByteOrderMSB = yes\n" + plain, {1, 2, 3, 258}, 0.5f, {}},
        {"HeaderSize 0 is the default", "HeaderSize = 0\n" + plain, {1, 2, 3, 258}, 0.5f, {}},
        {"spacing after the data line applies",
         "NDims = 2\nDimSize = 2 2\nElementType = MET_USHORT\nElementDataFile = d.raw\n"
         "ElementSpacing = 3 3\n",
         {1, 2, 3, 258}, 3.0f, {}},
        {"a line without = joins the next key", plain + "just words\nLater = x\n",
         {1, 2, 3, 258}, 0.5f, {{"justwords\nLater", " x"}}},
        {"blanks leave the data file name", "NDims = 2\nDimSize = 2 2\nElementType = MET_USHORT\n"
                                            "ElementDataFile = d .r aw\n",
         {1, 2, 3, 258}, 1.0f, {}},
        {"extra dimensions are dropped", "NDims = 6\nDimSize = 2 2 1 1 7 7\nElementType = MET_USHORT\n"
                                         "ElementDataFile = d.raw\n",
         {1, 2, 3, 258}, 1.0f, {}},
        {"data file before the element type is skipped",
         "NDims = 2\nDimSize = 2 2\nElementDataFile = x.raw\nElementType = MET_USHORT\n"
         "ElementDataFile = d.raw\n",
         {1, 2, 3, 258}, 1.0f, {}},
        {"local data", "NDims = 2\nDimSize = 2 2\nElementType = MET_USHORT\nElementDataFile = LOCAL\n" +
                           std::string("\x01\x00\x02\x00\x03\x00\x02\x01", 8),
         {1, 2, 3, 258}, 1.0f, {}},
        // Local data start right after the ElementDataFile line, whatever
        // other keys or values hold (a scout series' name, a comment).
        {"local data after a value holding LOCALIZER",
         "NDims = 2\nDimSize = 2 2\nSeriesDescription = 3-plane LOCALIZER\nElementType = MET_USHORT\n"
         "ElementDataFile = LOCAL\n" + std::string("\x01\x00\x02\x00\x03\x00\x02\x01", 8),
         {1, 2, 3, 258}, 1.0f, {{"SeriesDescription", " 3-plane LOCALIZER"}}},
        {"local data after a comment saying LOCAL",
         "Comment = LOCAL copy\nNDims = 2\nDimSize = 2 2\nElementType = MET_USHORT\n"
         "ElementDataFile = LOCAL\n" + std::string("\x01\x00\x02\x00\x03\x00\x02\x01", 8),
         {1, 2, 3, 258}, 1.0f, {{"Comment", " LOCAL copy"}}},
        {"local data after CR LF lines",
         "NDims = 2\r\nLOCALNote = x\r\nDimSize = 2 2\r\nElementType = MET_USHORT\r\n"
         "ElementDataFile = LOCAL\r\n" + std::string("\x01\x00\x02\x00\x03\x00\x02\x01", 8),
         {1, 2, 3, 258}, 1.0f, {{"LOCALNote", " x"}}},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case means a fresh folder, so no header or data of another case can
        // be picked up.
        Fixture f;
        std::string messages;
        std::unique_ptr<Image> image = readQuietly(f.header(c.text), &messages);
        ASSERT_TRUE(image) << c.what << "\n" << messages;
        EXPECT_EQ(image->getGLDataType(), VARO::VARO_GL_UNSIGNED_SHORT) << c.what;
        // Byte swapping shows in the values: 1 is 0x0001 and becomes 0x0100 = 256, 258 is 0x0102
        // and becomes 0x0201 = 513. The words True and 1 cause it, False and yes do not.
        EXPECT_EQ(valuesOf(image.get()), c.values) << c.what;
        EXPECT_EQ(image->getSpacing(0), c.spacingX) << c.what;
        std::vector<std::string> keys;
        image->getPropertyKeys(keys);
        // Checked even for an empty list, where it proves that the known keys do not leak into the
        // properties.
        EXPECT_EQ(keys.size(), c.properties.size()) << c.what;
        for (const auto& kv : c.properties)
            EXPECT_EQ(image->getProperty(kv.first), kv.second) << c.what;
    }
}

TEST(MetaImageReader, MessagesOfALoad)
{
    Fixture f;
    std::string messages;
    const std::string path = f.header("NDims = 2\nDimSize = 2 2\n"
                                      "ElementType = MET_USHORT\nElementDataFile = d.raw\n");
    std::unique_ptr<Image> image = readQuietly(path, &messages);
    ASSERT_TRUE(image);
    // The whole output is compared, so a further line would fail the test. The data path is the
    // header's folder joined with the name from the header, and minimum and maximum come from the
    // four values of the block.
    EXPECT_EQ(messages, "Common >> Loading file " + f.tmp.path() + "/d.raw\n"
                        "Common >> Loaded Image, resolution 2 x 2 x 1, min 1, max = 258\n");
}

TEST(MetaImageReader, WideFileNameReadsTheSame)
{
    Fixture f;
    const std::string dir = f.tmp.file("d\xc3\xbc");  // "dü"
    std::filesystem::create_directory(dir);
    // The block is copied into the new folder because the data file is looked up beside the
    // header, not in the fixture's own folder.
    testutil::writeFile(dir + "/d.raw", f.block);
    testutil::writeFile(dir + "/h.mhd", "NDims = 2\nDimSize = 2 2\nElementType = MET_USHORT\n"
                                        "ElementDataFile = d.raw\n");
    const std::wstring name = widen(f.tmp.path()) + L"/d\u00fc/h.mhd";
    testing::internal::CaptureStdout();
    std::unique_ptr<Image> image(readMetaImage(name.c_str()));
    const std::string messages = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(image);
    EXPECT_EQ(valuesOf(image.get()), (std::vector<float>{1, 2, 3, 258}));
    // The wide reader words its line differently from the narrow one and still prints the path in
    // UTF-8.
    EXPECT_NE(messages.find("Common >> Loading headerfile " + dir + "/d.raw\n"), std::string::npos);

    // This error goes to standard error, so that stream is captured here, while the line checked
    // above came from standard output.
    testing::internal::CaptureStderr();
    testutil::writeFile(dir + "/u.mhd", "ElementType = MET_LONG\n");
    const std::wstring unknown = widen(f.tmp.path()) + L"/d\u00fc/u.mhd";
    // The pointer is null on success of the test, so nothing has to be freed.
    EXPECT_EQ(readMetaImage(unknown.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Common >> Error: Unknown MetaImage data type!\n");
}

TEST(MetaImageReader, BadHeadersGiveNullAndAMessage)
{
    // The head and tail complete a size line into a header that would load with 2 x 2, so the
    // inserted part is what makes a case fail.
    const std::string head = "NDims = 2\n";
    const std::string tail = "ElementType = MET_USHORT\nElementDataFile = d.raw\n";
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // part of what the reader prints; null: nothing at all
    } cases[] = {
        {"unknown element type", "ElementType = MET_USHORT\nElementType = MET_LONG\n",
         "Common >> Error: Unknown MetaImage data type!\n"},
        {"no element type", head + "DimSize = 2 2\nElementDataFile = d.raw\n", nullptr},
        {"negative size", head + "DimSize = -2 2\n" + tail, "Invalid image size"},
        {"zero size", head + "DimSize = 0 2\n" + tail, "Invalid image size"},
        {"no channels", head + "DimSize = 2 2\nElementNumberOfChannels = 0\n" + tail,
         "Invalid image size"},
        {"negative channels", head + "DimSize = 2 2\nElementNumberOfChannels = -3\n" + tail,
         "Invalid image size"},
        {"2^32 elements", "NDims = 3\nDimSize = 65536 256 256\n" + tail, "Invalid image size"},
        {"2^32 elements through frames", "NDims = 4\nDimSize = 65536 65536 1 1\n" + tail,
         "Invalid image size"},
        {"data file too short", head + "DimSize = 2 3\n" + tail, "fewer bytes"},
        {"missing data file", head + "DimSize = 2 2\nElementType = MET_USHORT\n"
                                     "ElementDataFile = none.raw\n", "fewer bytes"},
        {"data file is a folder", head + "DimSize = 2 2\nElementType = MET_USHORT\n"
                                         "ElementDataFile = .\n", "fewer bytes"},
        {"local data too short", head + "DimSize = 2 2\nElementType = MET_USHORT\n"
                                        "ElementDataFile = LOCAL\n" + std::string(7, '\0'),
         "fewer bytes"},
        {"no data file line", head + "DimSize = 2 2\nElementType = MET_USHORT\n", "no data file"},
        {"data file line before the element type only",
         head + "DimSize = 2 2\nElementDataFile = d.raw\nElementType = MET_USHORT\n", "no data file"},
        {"element type replaced after the data", head + "DimSize = 2 2\n" + tail +
                                                     "ElementType = MET_SHORT\n", "no data file"},
        {"size that is no integer", head + "ElementType = MET_USHORT\nDimSize = 2 x\n"
                                           "ElementDataFile = d.raw\n", "Invalid image size"},
        {"size missing", head + "ElementType = MET_USHORT\nDimSize = 2\n"
                                "ElementDataFile = d.raw\n", "Invalid image size"},
        {"size beyond the integer range", head + "DimSize = 2 4294967298\n" + tail,
         "Invalid image size"},
        {"dimension count that is no integer", "NDims = two\nDimSize = 2 2\n" + tail,
         "Invalid image size"},
        {"channel count that is no integer", head + "DimSize = 2 2\nElementNumberOfChannels = 1.5\n" + tail,
         "Invalid image size"},
        {"empty file", "", nullptr},
    };
    // Some numbers sit where 32 bits overflow: 65536 * 256 * 256 is 2^32 and would wrap to 0
    // elements, and 4294967298 would be cut down to a harmless 2. For short data, 2 x 3 values of
    // two bytes need 12 bytes and d.raw has 8, and the local block has 7 of 8.
    for (const auto& c : cases) {
        Fixture f;
        std::string messages;
        std::unique_ptr<Image> image = readQuietly(f.header(c.text), &messages);
        EXPECT_FALSE(image) << c.what;
        // A null message asks for complete silence, which is stricter than leaving the output
        // unchecked.
        if (c.message)
            EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << ": " << messages;
        else
            EXPECT_EQ(messages, "") << c.what;
    }

    Fixture f;
    std::string messages;
    // A header that does not exist gives null without a word, the same as an empty one.
    EXPECT_FALSE(readQuietly(f.tmp.file("missing.mhd"), &messages));
    EXPECT_EQ(messages, "");
    // The cast picks the char overload; a bare nullptr would fit the wide one equally well and not
    // compile.
    EXPECT_EQ(readMetaImage(static_cast<const char*>(nullptr)), nullptr);
}

TEST(MetaImageReader, ABadNumberNeverEndsTheHeader)
{
    // The line with the bad value comes first: every key after it is read,
    // the volume is loaded and the property after the data line is kept.
    struct Case {
        const char* line;
        // Axes are judged one by one: a value that is not a usable number becomes 1 and its
        // neighbour is kept, and a missing value becomes 1 too. 1e39 lies beyond the float range,
        // while 1e-30 fits a float and is still refused as a spacing. "2,5" is rejected as a whole
        // and not read as 2.
        float spacing[2];
        // An unusable coordinate becomes 0, and the ones after it still count: "nan 1 2" gives 0,
        // 1, 2.
        float position[3];
        bool spacingMessage;  // the spacing rule's line on standard error
    } cases[] = {
        {"ElementSpacing = nan 0.5", {1, 0.5f}, {0, 0, 0}, true},
        {"ElementSpacing = inf 0.5", {1, 0.5f}, {0, 0, 0}, true},
        {"ElementSpacing = -inf 0.5", {1, 0.5f}, {0, 0, 0}, true},
        {"ElementSpacing = 1e39 0.5", {1, 0.5f}, {0, 0, 0}, true},
        {"ElementSpacing = 1e400 0.5", {1, 0.5f}, {0, 0, 0}, true},
        {"ElementSpacing = 1e-30 0.5", {1, 0.5f}, {0, 0, 0}, true},
        {"ElementSpacing = 2 oops", {2, 1}, {0, 0, 0}, true},
        {"ElementSpacing = 2,5 0.5", {1, 0.5f}, {0, 0, 0}, true},
        {"ElementSpacing = 2", {2, 1}, {0, 0, 0}, true},
        {"ElementSpacing = +2 0.5 9 9", {2, 0.5f}, {0, 0, 0}, false},
        {"ElementSpacing =\t2\t0.5\r", {2, 0.5f}, {0, 0, 0}, false},
        {"ImagePositionPatient = nan 1 2", {1, 1}, {0, 1, 2}, false},
        {"ImagePositionPatient = 1e39 -1 x", {1, 1}, {0, -1, 0}, false},
        {"Position = x y", {1, 1}, {0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Fixture f;
        std::string messages;
        // The tested line goes in after NDims, so the size, type and data lines and the property
        // Later all have to be read after the bad value.
        std::unique_ptr<Image> image = readQuietly(
            f.header(std::string("NDims = 2\n") + c.line +
                     "\nDimSize = 2 2\nElementType = MET_USHORT\nElementDataFile = d.raw\n"
                     "Later = kept\n"),
            &messages);
        ASSERT_TRUE(image) << messages;
        EXPECT_EQ(valuesOf(image.get()), (std::vector<float>{1, 2, 3, 258}));
        EXPECT_EQ(image->getSpacing(0), c.spacing[0]);
        EXPECT_EQ(image->getSpacing(1), c.spacing[1]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(image->getPosition()[k], c.position[k]) << "position " << k;
        EXPECT_EQ(image->getProperty("Later"), " kept");
        // Compares two truth values, so the message has to be absent where none is expected. Bad
        // positions are replaced without this message.
        EXPECT_EQ(messages.find("voxel spacing") != std::string::npos, c.spacingMessage)
            << messages;
    }
}

// ---------------------------------------------------------------- independent reader

// Reads a header by the format's rules ("key = value" lines, the data file
// beside the header) and the voxels with numpy; prints what it found.
const char* kPythonReader = R"(
import sys, os, numpy
path = sys.argv[1]
h = {}
for line in open(path, 'rb').read().decode('ascii').splitlines():
    k, v = line.split('=', 1)
    h[k.strip()] = v.strip()
types = {'MET_CHAR': 'i1', 'MET_UCHAR': 'u1', 'MET_SHORT': '<i2', 'MET_USHORT': '<u2',
         'MET_INT': '<i4', 'MET_UINT': '<u4', 'MET_FLOAT': '<f4', 'MET_DOUBLE': '<f8'}
assert h['ElementByteOrderMSB'] == 'False'
n = int(h['NDims'])
sizes = [int(s) for s in h['DimSize'].split()]
assert len(sizes) == n
channels = int(h.get('ElementNumberOfChannels', '1'))
data = numpy.fromfile(os.path.join(os.path.dirname(path), h['ElementDataFile']),
                      dtype=types[h['ElementType']])
assert data.size == channels * numpy.prod(sizes), (data.size, sizes)
vol = data.reshape(list(reversed(sizes)) + [channels])
print(h['ElementType'], ' '.join(str(s) for s in sizes), channels)
print(' '.join(repr(float(s)) for s in h['ElementSpacing'].split()))
print(' '.join(repr(float(x)) for x in vol.flatten()))
print(repr(float(vol[(0,) * (n - 1) + (1, channels - 1)])))
)";

// Writes an image with known values, lets the Python script above read it without the library, and
// compares its four printed lines with the image. typeName serves as the file name and as the
// element type expected in the header.
template <typename T>
void crossCheck(const testutil::TempDir& tmp, int channels, const char* typeName)
{
    ImageBase<T> image;
    image.init(3, 2, 2, 1, channels);
    // Starts at -20, so signed types get negative numbers, while unsigned int wraps to 4294967276.
    // With one channel there are 12 elements up to 57, which fits a char; with three channels the
    // largest is 225.
    for (size_t i = 0; i < image.getElementCount(); ++i)
        image.getBuffer()[i] = static_cast<T>(static_cast<int>(i * 7) - 20);
    image.setSpacing(0.5f, 0.75f, 3.0f, 1.0f);
    ASSERT_EQ(writeQuietly(widen(tmp.file(typeName)), &image), 0);

    std::string out;
    // The script's asserts on byte order, size count and data length end it with a nonzero status,
    // and its output is then part of the failure message.
    ASSERT_EQ(testutil::runPython(kPythonReader, {tmp.file(typeName) + ".mhd"}, &out), 0) << out;
    const auto got = lines(out);
    // Type with sizes and channels, spacings, all values, and the one voxel used for the
    // interleaving check.
    ASSERT_EQ(got.size(), 4u) << out;
    EXPECT_EQ(got[0], std::string(typeName) + " 3 2 2 " + std::to_string(channels));
    EXPECT_EQ(got[1], "0.5 0.75 3.0");
    std::ostringstream values;
    // 17 significant digits are enough for a double to come back from text unchanged.
    values.precision(17);
    for (size_t i = 0; i < image.getElementCount(); ++i)
        values << (i ? " " : "") << static_cast<double>(image.getBuffer()[i]);
    // Both sides pass through text and are parsed in the same way, so different spellings such as
    // 1.0 and 1 compare equal.
    std::istringstream py(got[2]), ours(values.str());
    double a, b;
    size_t count = 0;
    while (py >> a) {
        // Fails if Python printed more values than the image has; the count after the loop catches
        // fewer.
        ASSERT_TRUE(static_cast<bool>(ours >> b)) << typeName;
        EXPECT_EQ(a, b) << typeName << " element " << count;
        ++count;
    }
    EXPECT_EQ(count, image.getElementCount()) << typeName;
    // Voxel x = 1 of the first line, last channel: the interleaving agrees.
    EXPECT_EQ(std::stod(got[3]), static_cast<double>(image.getVoxel(1, 0, 0, 0, channels - 1)))
        << typeName;
}

// One, two, four and eight byte elements, with single and three channel layouts among them.
TEST(MetaImageCrossCheck, NumpyReadsWhatWeWrite)
{
    testutil::TempDir tmp;
    crossCheck<char>(tmp, 1, "MET_CHAR");
    crossCheck<short>(tmp, 3, "MET_SHORT");
    crossCheck<unsigned int>(tmp, 1, "MET_UINT");
    crossCheck<float>(tmp, 3, "MET_FLOAT");
    crossCheck<double>(tmp, 1, "MET_DOUBLE");
}

// The opposite direction: a file from another program, with CR LF line ends, big-endian integers
// and a key the library has no use for.
TEST(MetaImageCrossCheck, WeReadWhatNumpyWrites)
{
    testutil::TempDir tmp;
    // numpy's shape (2, 3, 4) lists z, y, x with the last running fastest, which is DimSize 4 3 2
    // in the header. The type >i4 stores the high byte first, matching ElementByteOrderMSB = True.
    const char* writer = R"(
import sys, numpy
d = sys.argv[1]
v = (numpy.arange(24) * 1000 - 5000).astype('>i4').reshape(2, 3, 4)
v.tofile(d + '/big.raw')
with open(d + '/big.mhd', 'wb') as f:
    f.write(b'ObjectType = Image\r\nNDims = 3\r\nDimSize = 4 3 2\r\n'
            b'ElementSpacing = 0.9 0.9 3.5\r\nElementByteOrderMSB = True\r\n'
            b'ElementType = MET_INT\r\nElementDataFile = big.raw\r\n')
)";
    std::string out;
    ASSERT_EQ(testutil::runPython(writer, {tmp.path()}, &out), 0) << out;
    std::unique_ptr<Image> image = readQuietly(tmp.file("big.mhd"));
    ASSERT_TRUE(image);
    // The type is plain int: the byte order is undone while loading and leaves no trace in the
    // image.
    EXPECT_EQ(image->getGLDataType(), VARO::VARO_GL_INT);
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->getHeight(), 3);
    EXPECT_EQ(image->getDepth(), 2);
    EXPECT_EQ(image->getSpacing(2), 3.5f);
    std::vector<float> expected;
    for (int i = 0; i < 24; ++i)
        expected.push_back(static_cast<float>(i * 1000 - 5000));
    // Element i is i * 1000 - 5000, from -5000 to 18000. Without the swap, or with the axes in
    // another order, the sequence would differ.
    EXPECT_EQ(valuesOf(image.get()), expected);
    // An unknown key becomes a property, and the carriage return at the end of its line is not
    // part of the value.
    EXPECT_EQ(image->getProperty("ObjectType"), " Image");
}

} // namespace
