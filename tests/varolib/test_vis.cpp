/*
 * Checks the VIS volume writer and reader on streams built or taken apart byte by byte. The writer
 * tests fill an image, set its intensity window, write it and compare header words, text fields
 * and voxel bytes, whose rows are stored in reverse order. The reader tests start from a valid
 * 512-byte header plus voxel bytes, change words or cut the stream short, and expect a volume or
 * null. Small helpers build and parse the bytes and capture the console output, so that the exact
 * error text can be compared.
 */
#include <Common/ImageBase.h>
#include <Common/VisFile.h>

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

// Standard output is dropped; the error text goes to err if given. Each run overwrites *err, even
// with an empty string, so one variable can serve several calls. GoogleTest allows one capture per
// stream at a time, so f must not start its own.
template <typename F>
auto quietly(F f, std::string* err = nullptr)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = f();
    testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (err)
        *err = e;
    return result;
}

// The header as the format describes it: fourteen native 32-bit words, then
// text fields of 40, 40, 200 and 176 bytes.
struct ParsedHeader {
    int32_t words[14];
    std::string name, reserved1, description, reserved2;
};

// The file must hold at least 512 bytes: memcpy checks no bounds and substr shortens silently. The
// callers therefore assert the size first.
ParsedHeader parseHeader(const std::string& file)
{
    ParsedHeader h;
    for (int k = 0; k < 14; ++k)
        std::memcpy(&h.words[k], file.data() + 4 * k, 4);
    h.name = file.substr(56, 40);
    h.reserved1 = file.substr(96, 40);
    h.description = file.substr(136, 200);
    h.reserved2 = file.substr(336, 176);
    return h;
}

// Cuts the text to the field, then pads it with zero bytes: "knee" becomes 4 letters and 36 zeros,
// while 45 letters in a field of 40 leave no terminator.
std::string field(const std::string& text, size_t size)
{
    std::string f = text.substr(0, size);
    f.resize(size, '\0');
    return f;
}

// A valid stream of a w x h x d x f volume with voxel bytes 0, 1, 2, ...
std::string visStream(int32_t w, int32_t h, int32_t d, int32_t f)
{
    // The count at byte 4 must equal the product of the four extents at bytes 16 to 28, or the
    // reader calls the stream corrupted.
    int32_t words[14] = {123456789, w * h * d * f, 3, 1, w, h, d, f, 1, 0, 0, 0, 0, 1};
    std::string s(512, '\0');
    std::memcpy(&s[0], words, sizeof words);
    for (int32_t i = 0; i < w * h * d * f; ++i)
        s += char(i);
    return s;
}

// The offset counts bytes, not words, and the four bytes must already exist in the string.
void setWord(std::string& s, size_t offset, int32_t value) { std::memcpy(&s[offset], &value, 4); }

// The caller owns the returned image; it is null when the stream is refused.
Image* readString(const std::string& bytes, std::string* err = nullptr)
{
    std::istringstream in(bytes);
    return quietly([&] { return readVisStream(in); }, err);
}

// ---------------------------------------------------------------- writer

TEST(VisWriter, HeaderWordsTextFieldsAndMirroredRows)
{
    // Both texts are longer than their fields of 40 and 200 bytes, so this case shows that they
    // are cut without spilling into the next field.
    const std::string longName(45, 'n');
    const std::string longDescription(250, 'd');
    struct Case {
        const char* name;
        const char* description;
    } const cases[] = {
        {"knee", "sagittal series"},
        {"", nullptr},
        {longName.c_str(), longDescription.c_str()},
    };
    // The values x + 10y + 50z differ for every voxel and reach at most 4 + 30 + 100 = 134, so
    // they fit a byte and a misplaced voxel shows up.
    ImageBase<unsigned char> image;
    image.init(5, 4, 3, 1, 1);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                image.setValue(float(x + 10 * y + 50 * z), x, y, z, 0, 0);
    // With the window 0 ... 255 a voxel value is its own display value, so the stored bytes can be
    // compared with the voxels directly.
    image.setIntensityRange(0.0f, 255.0f, 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        ASSERT_TRUE(writeVisStream(out, &image, c.name, c.description, 0));
        const std::string file = out.str();
        ASSERT_EQ(file.size(), 512u + 60u);

        const ParsedHeader h = parseHeader(file);
        const int32_t expected[14] = {123456789, 60, 3, 1, 5, 4, 3, 1, 1, 0, 0, 0, 0, 1};
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(h.words[k], expected[k]) << "word at " << 4 * k;
        EXPECT_EQ(h.name, field(c.name, 40));
        EXPECT_EQ(h.reserved1, std::string(40, '\0'));
        EXPECT_EQ(h.description, field(c.description ? c.description : "", 200));
        EXPECT_EQ(h.reserved2, std::string(176, '\0'));

        // Row r of every stored slice is row height - 1 - r of the volume.
        for (int z = 0; z < 3; ++z)
            for (int r = 0; r < 4; ++r)
                for (int x = 0; x < 5; ++x)
                    ASSERT_EQ(uint8_t(file[512 + z * 20 + r * 5 + x]), x + 10 * (3 - r) + 50 * z)
                        << x << " " << r << " " << z;

        // Reading restores the row order.
        std::unique_ptr<Image> back(readString(file));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->getGLDataType(), VARO::VARO_GL_UNSIGNED_BYTE);
        EXPECT_EQ(back->getNumberOfChannels(), 1);
        EXPECT_EQ(back->getNumberOfFrames(), 1);
        // The length is given because the first voxel is 0, which would end a C string at once.
        EXPECT_EQ(std::string(static_cast<char*>(back->getData()), 60),
                  std::string(static_cast<char*>(image.getData()), 60));
        EXPECT_EQ(back->getLowerIntensity(0), 0.0f);
        EXPECT_EQ(back->getUpperIntensity(0), 255.0f);
        for (int axis = 0; axis < 4; ++axis)
            EXPECT_EQ(back->getSpacing(axis), 1.0f);
    }
}

TEST(VisWriter, ChannelAndFrameArgumentsAreClampedAndOnlyChannelZeroKeepsItsWindow)
{
    // Three channels of two frames: channel 0 in 0 ... 10 under its own
    // window 0 ... 51, channels 1 and 2 spanning the whole range 0 ... 255.
    ImageBase<short> image;
    image.init(4, 3, 2, 2, 3);
    // Frame 1 is 200 throughout, above anything channels 0 and 2 hold in frame 0, so a wrong frame
    // is noticed. Channel 1 is 0 except for a single 255 at the origin.
    auto value = [](int c, int x, int y, int z, int f) {
        if (f == 1)
            return 200;
        if (c == 0)
            return (x + y + z) % 11;
        if (c == 1)
            return x == 0 && y == 0 && z == 0 ? 255 : 0;
        return (x * 3 + y * 7 + z) % 50;
    };
    for (int f = 0; f < 2; ++f)
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int c = 0; c < 3; ++c)
                        image.setValue(float(value(c, x, y, z, f)), x, y, z, f, c);
    image.computeMinMax();
    // Stretching 0 ... 51 to 0 ... 255 multiplies by 5: voxel 6 is stored as 30, and the 200 of
    // frame 1 would be 1000 and stops at 255.
    image.setIntensityRange(0.0f, 51.0f, 0);

    // Arguments out of range go to the nearest valid index: channel -1 to 0 and 5 to 2, frame 7 to
    // 1 and -3 to 0.
    struct Case {
        int argument;
        int stored;
        int factor;  // display value = factor x voxel value, at most 255
        int frameArgument;
        int frameStored;
    } const cases[] = {{-1, 0, 5, 0, 0}, {0, 0, 5, 0, 0}, {1, 1, 1, 0, 0}, {2, 2, 1, 0, 0},
                       {5, 2, 1, 0, 0},  {0, 0, 5, 1, 1}, {2, 2, 1, 1, 1}, {1, 1, 1, 7, 1},
                       {1, 1, 1, -3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.argument << " frame " << c.frameArgument);
        std::ostringstream out;
        ASSERT_TRUE(writeVisStream(out, &image, "n", nullptr, c.argument, c.frameArgument));
        const std::string file = out.str();
        ASSERT_EQ(file.size(), 512u + 24u);  // one frame only
        EXPECT_EQ(parseHeader(file).words[7], 1);
        for (int z = 0; z < 2; ++z)
            for (int r = 0; r < 3; ++r)
                for (int x = 0; x < 4; ++x)
                    ASSERT_EQ(uint8_t(file[512 + z * 12 + r * 4 + x]),
                              std::min(255, c.factor * value(c.stored, x, 2 - r, z, c.frameStored)))
                        << x << " " << r << " " << z;
    }
    // Without a frame argument, frame 0 is written.
    std::ostringstream byDefault, frameZero;
    // Channel 1 differs between the frames, so equal streams prove that the default is frame 0.
    ASSERT_TRUE(writeVisStream(byDefault, &image, "n", nullptr, 1));
    ASSERT_TRUE(writeVisStream(frameZero, &image, "n", nullptr, 1, 0));
    EXPECT_EQ(byDefault.str(), frameZero.str());
    // The image passed in is unchanged.
    EXPECT_EQ(image.getUpperIntensity(0), 51.0f);
    EXPECT_EQ(image.getValue(0, 0, 0, 0, 1), 255.0f);
}

TEST(VisWriter, FailedStreamsFoldersAndEmptyVolumesGiveFalse)
{
    ImageBase<unsigned char> image;
    image.init(2, 2, 1, 1, 1);

    std::ostringstream failed;
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(writeVisStream(failed, &image, "n", nullptr, 0));
    EXPECT_TRUE(failed.str().empty());

    ImageBase<float> empty;
    std::ostringstream out;
    EXPECT_FALSE(writeVisStream(out, &empty, "n", nullptr, 0));
    EXPECT_FALSE(writeVisStream(out, nullptr, "n", nullptr, 0));

    std::string err;
    EXPECT_FALSE(quietly([&] { return writeVisFile("/nonexistent-folder/a.vis", &image, "n", nullptr, 0); }, &err));
    EXPECT_EQ(err, "Common >> Error: Couldn't write to file /nonexistent-folder/a.vis!\n");

    testutil::TempDir tmp;
    image.setValue(9.0f, 1, 0, 0, 0, 0);
    image.setIntensityRange(0.0f, 255.0f, 0);
    ASSERT_TRUE(writeVisFile(tmp.file("a.vis").c_str(), &image, "n", "d", 0));
    std::unique_ptr<Image> back(readVisFile(tmp.file("a.vis").c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getValue(1, 0, 0, 0, 0), 9.0f);
    // A missing file gives null without a message, unlike the failed write above.
    EXPECT_FALSE(quietly([&] { return readVisFile(tmp.file("missing.vis").c_str()); }, &err));
    EXPECT_EQ(err, "");
}

TEST(VisWriter, EndOfFileStateAloneDoesNotStopTheWriter)
{
    ImageBase<unsigned char> image;
    image.init(3, 2, 2, 1, 1);
    for (int i = 0; i < 12; ++i)
        static_cast<unsigned char*>(image.getData())[i] = static_cast<unsigned char>(20 * i);
    image.setIntensityRange(0.0f, 255.0f, 0);

    std::ostringstream fresh;
    ASSERT_TRUE(writeVisStream(fresh, &image, "n", nullptr, 0));
    ASSERT_EQ(fresh.str().size(), 512u + 12u);

    // With eofbit alone, fail() is false but good() is false too, and the standard output
    // functions write nothing unless good() holds. The writer must still deliver the same bytes as
    // on a fresh stream.
    std::stringstream atEnd;
    atEnd.setstate(std::ios::eofbit);
    EXPECT_TRUE(writeVisStream(atEnd, &image, "n", nullptr, 0));
    EXPECT_EQ(atEnd.str(), fresh.str());
}

// ---------------------------------------------------------------- reader

TEST(VisReader, RefusedHeadersGiveNullAndTheirMessage)
{
    const std::string unsupported = "Unsupported stream format encountered while reading VIS stream.\n";
    const std::string corrupted = "Corrupted stream detected while reading VIS stream.\n";
    const std::string dataError = "Error reading image data from VIS stream.\n";
    struct Case {
        const char* name;
        size_t offset;
        int32_t value;
        const std::string& message;
    } const cases[] = {
        {"magic", 0, 123456788, unsupported},
        {"word at 12", 12, 2, unsupported},
        {"word at 32", 32, 0, unsupported},
        {"word at 36", 36, 1, unsupported},
        {"word at 52", 52, 0, unsupported},
        {"voxel count", 4, 25, corrupted},
        {"negative width", 16, -2, corrupted},
        {"zero frames", 28, 0, corrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid stream of 24 voxels, so the one changed word is the
        // sole reason for the refusal.
        std::string s = visStream(2, 3, 4, 1);
        setWord(s, c.offset, c.value);
        std::string err;
        EXPECT_FALSE(readString(s, &err));
        EXPECT_EQ(err, c.message);
    }

    // Negative extents whose product matches the count, and extents whose
    // product wraps around 32 bits to the count.
    struct Extents {
        // Comparing a 32-bit product with the count would accept these. 65536 x 65536 is 2^32,
        // which wraps to 0; 65537 x 65537 is 2^32 + 131073, which wraps to 131073; and the square
        // of 2147483647 wraps to 1, as does its fourth power.
        int32_t w, h, d, f, count;
    } const extents[] = {
        {-2, -3, 4, 1, 24},
        {-1, -1, -1, -1, 1},
        {65536, 65536, 1, 1, 0},
        {65537, 65537, 1, 1, 131073},
        {2147483647, 2147483647, 2147483647, 2147483647, 1},
    };
    for (const Extents& e : extents) {
        SCOPED_TRACE(e.w);
        std::string s = visStream(1, 1, 1, 1);
        setWord(s, 4, e.count);
        setWord(s, 16, e.w);
        setWord(s, 20, e.h);
        setWord(s, 24, e.d);
        setWord(s, 28, e.f);
        std::string err;
        EXPECT_FALSE(readString(s, &err));
        EXPECT_EQ(err, corrupted);
    }

    // Voxel data shorter than the count: null, not a volume padded with zeros.
    const std::string full = visStream(2, 2, 1, 1);
    // The header is whole at every length here; 0 to 3 of the 4 voxel bytes follow.
    for (size_t length = 512; length < full.size(); ++length) {
        std::string err;
        EXPECT_FALSE(readString(full.substr(0, length), &err)) << length;
        EXPECT_EQ(err, dataError);
    }
}

TEST(VisReader, TruncatedHeadersAndStreamsAtTheirEndGiveNull)
{
    const std::string full = visStream(3, 2, 2, 1);
    // Length 0 is left out because a stream already at its end, tested below, gives no message.
    for (size_t length = 1; length < 512; ++length) {
        std::string err;
        EXPECT_FALSE(readString(full.substr(0, length), &err)) << length;
        EXPECT_FALSE(err.empty());
    }
    std::istringstream atEnd("");
    // Reading from the empty stream sets its end and fail states before the reader sees it.
    atEnd.get();
    std::string err;
    EXPECT_FALSE(quietly([&] { return readVisStream(atEnd); }, &err));
    EXPECT_EQ(err, "");
    std::unique_ptr<Image> image(readString(full));
    EXPECT_TRUE(image);
}

TEST(VisReader, AcceptsWordsItDoesNotTestAndMirrorsEveryFrame)
{
    // Voxel (0, 0) of frame 1 comes from the last row of that frame, byte 6 + 4 = 10. Mirroring
    // all rows as one block would swap the frames.
    std::string s = visStream(2, 3, 1, 2);
    setWord(s, 8, 77);
    setWord(s, 40, 9);
    setWord(s, 44, -9);
    setWord(s, 48, 123);
    for (size_t i = 56; i < 96; ++i)
        s[i] = 'x';  // name without terminator
    std::string err;
    std::unique_ptr<Image> image(readString(s, &err));
    ASSERT_TRUE(image) << err;
    EXPECT_EQ(image->getNumberOfFrames(), 2);
    EXPECT_EQ(image->getNumberOfChannels(), 1);
    // Bytes were 0 ... 11: frame f, file row r holds 6f + 2r + x.
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(image->getValue(x, y, 0, f, 0), float(6 * f + 2 * (2 - y) + x));
}

} // namespace
