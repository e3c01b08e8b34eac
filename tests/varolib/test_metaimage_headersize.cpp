// MetaImage data files that carry bytes of their own before the voxels
// (another program's header): HeaderSize says how many, or -1 that the
// voxels end the file.
#include <Common/Image.h>
#include <Common/MetaImage.h>
#include <Common/ReadError.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using VARO::Image;

namespace {

// Bytes that would show as voxels if they were taken for them.
std::string foreignHeader(size_t bytes)
{
    std::string h;
    for (size_t i = 0; i < bytes; ++i)
        h += static_cast<char>(0xA0 + (i % 31));
    return h;
}

std::vector<float> valuesOf(Image* image)
{
    std::vector<float> v;
    for (size_t i = 0; i < image->getElementCount(); ++i)
        v.push_back(image->getValueAt(i));
    return v;
}

struct Read {
    std::unique_ptr<Image> image;
    std::string messages;
    std::string reason;
};

Read readQuietly(const std::string& path)
{
    Read r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.image.reset(readMetaImage(path.c_str()));
    r.reason = VARO::lastReadError();
    r.messages = testing::internal::GetCapturedStdout();
    r.messages += testing::internal::GetCapturedStderr();
    return r;
}

const std::string kUChar = std::string("\x01\x02\xc8\x07", 4);                   // 1 2 200 7
const std::string kUShortLsb = std::string("\x01\x00\x02\x00\x03\x00\x02\x01", 8);  // 1 2 3 258
const std::string kUShortMsb = std::string("\x00\x01\x00\x02\x01\x02\xff\xfe", 8);  // 1 2 258 65534
const std::string kShortMsb = std::string("\xff\xfe\x00\x05\x80\x00\x7f\xff", 8);   // -2 5 -32768 32767

std::string header(const std::string& headerSize, const char* type, bool msb,
                   const std::string& dataFile)
{
    return "NDims = 2\nDimSize = 2 2\n" + (headerSize.empty() ? "" : "HeaderSize = " + headerSize + "\n") +
           (msb ? "ElementByteOrderMSB = True\n" : "") + "ElementType = " + type +
           "\nElementDataFile = " + dataFile + "\n";
}

TEST(MetaImageHeaderSize, VoxelsAreTakenAfterTheSkippedBytesOrFromTheEndOfTheFile)
{
    struct Case {
        const char* what;
        std::string headerSize;
        const char* type;
        bool msb;
        std::string dataFile;  // the bytes of d.raw
        std::vector<float> values;
    } cases[] = {
        {"8-bit after 64 bytes", "64", "MET_UCHAR", false, foreignHeader(64) + kUChar,
         {1, 2, 200, 7}},
        {"8-bit after 64 bytes, more bytes behind", "64", "MET_UCHAR", false,
         foreignHeader(64) + kUChar + foreignHeader(9), {1, 2, 200, 7}},
        {"8-bit ending the file", "-1", "MET_UCHAR", false, foreignHeader(37) + kUChar,
         {1, 2, 200, 7}},
        {"8-bit ending a file that holds nothing else", "-1", "MET_UCHAR", false, kUChar,
         {1, 2, 200, 7}},
        {"16-bit after 64 bytes", "64", "MET_USHORT", false, foreignHeader(64) + kUShortLsb,
         {1, 2, 3, 258}},
        {"16-bit ending the file", "-1", "MET_USHORT", false, foreignHeader(101) + kUShortLsb,
         {1, 2, 3, 258}},
        {"16-bit MSB after 64 bytes", "64", "MET_USHORT", true, foreignHeader(64) + kUShortMsb,
         {1, 2, 258, 65534}},
        {"16-bit MSB ending the file", "-1", "MET_USHORT", true, foreignHeader(3) + kUShortMsb,
         {1, 2, 258, 65534}},
        {"signed 16-bit MSB after an odd count", "65", "MET_SHORT", true,
         foreignHeader(65) + kShortMsb, {-2, 5, -32768, 32767}},
        {"HeaderSize 0 reads from the first byte", "0", "MET_UCHAR", false,
         kUChar + foreignHeader(64), {1, 2, 200, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir tmp;
        ASSERT_TRUE(testutil::writeFile(tmp.file("d.raw"), c.dataFile));
        ASSERT_TRUE(testutil::writeFile(tmp.file("h.mhd"), header(c.headerSize, c.type, c.msb, "d.raw")));
        Read r = readQuietly(tmp.file("h.mhd"));
        ASSERT_TRUE(r.image) << r.messages << r.reason;
        EXPECT_EQ(valuesOf(r.image.get()), c.values);
        // The range is that of the voxels, not of the skipped bytes.
        float low = c.values[0], high = c.values[0];
        for (float v : c.values) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        EXPECT_EQ(r.image->getMinValue(), low);
        EXPECT_EQ(r.image->getMaxValue(), high);
        EXPECT_EQ(r.messages.find("Warning"), std::string::npos) << r.messages;
    }
}

TEST(MetaImageHeaderSize, LocalDataHonourTheEndOfTheFileAndASkipBeyondTheHeaderText)
{
    // Local data: -1 still means that the voxels end the file; a positive
    // HeaderSize counts from the first byte of the file, which holds the
    // header text.
    const std::string text = header("-1", "MET_USHORT", true, "LOCAL");
    const std::string padded = header("200", "MET_USHORT", false, "LOCAL");
    ASSERT_LT(padded.size(), 190u);
    struct Case {
        const char* what;
        std::string file;
        std::vector<float> values;
    } cases[] = {
        {"-1, bytes between the header and the voxels", text + foreignHeader(11) + kUShortMsb,
         {1, 2, 258, 65534}},
        {"-1, voxels right after the header", text + kUShortMsb, {1, 2, 258, 65534}},
        {"200 bytes from the start of the file",
         padded + foreignHeader(200 - padded.size()) + kUShortLsb + foreignHeader(5),
         {1, 2, 3, 258}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir tmp;
        ASSERT_TRUE(testutil::writeFile(tmp.file("h.mhd"), c.file));
        Read r = readQuietly(tmp.file("h.mhd"));
        ASSERT_TRUE(r.image) << r.messages << r.reason;
        EXPECT_EQ(valuesOf(r.image.get()), c.values);
    }
}

TEST(MetaImageHeaderSize, ASizeThatCannotHoldTheVoxelsIsADamagedFileWithItsReason)
{
    struct Case {
        const char* what;
        std::string headerText;
        std::string dataFile;  // empty: no d.raw
        const char* reason;    // part of the reason the window shows
    } cases[] = {
        {"skip beyond the data", header("64", "MET_UCHAR", false, "d.raw"), foreignHeader(64) + "abc",
         "holds 67 bytes, fewer than the 64 bytes of its header size (HeaderSize) and the 4 bytes"},
        {"skip beyond the end of the file", header("4096", "MET_UCHAR", false, "d.raw"),
         foreignHeader(64), "holds 64 bytes, fewer than the 4096 bytes"},
        {"-1 with too few bytes", header("-1", "MET_USHORT", false, "d.raw"), "1234567",
         "holds 7 bytes, fewer than the 8 its header states"},
        {"negative other than -1", header("-2", "MET_UCHAR", false, "d.raw"), kUChar,
         "neither a number of bytes nor -1"},
        {"no integer", header("1.5", "MET_UCHAR", false, "d.raw"), kUChar,
         "neither a number of bytes nor -1"},
        {"text", header("lots", "MET_UCHAR", false, "d.raw"), kUChar,
         "neither a number of bytes nor -1"},
        {"no value", header(" ", "MET_UCHAR", false, "d.raw"), kUChar,
         "neither a number of bytes nor -1"},
        {"beyond every integer", header("99999999999999999999", "MET_UCHAR", false, "d.raw"), kUChar,
         "neither a number of bytes nor -1"},
        {"local skip inside the header text",
         header("20", "MET_UCHAR", false, "LOCAL") + kUChar + kUChar, "",
         "falls inside the header text"},
        {"local -1 with fewer bytes than the voxels after the header",
         header("-1", "MET_USHORT", false, "LOCAL") + "abc", "",
         "the data after the header hold 3 bytes, fewer than the 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir tmp;
        if (!c.dataFile.empty())
            ASSERT_TRUE(testutil::writeFile(tmp.file("d.raw"), c.dataFile));
        ASSERT_TRUE(testutil::writeFile(tmp.file("h.mhd"), c.headerText));
        Read r = readQuietly(tmp.file("h.mhd"));
        EXPECT_FALSE(r.image);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_NE(r.messages.find("Common >> Error: "), std::string::npos) << r.messages;
    }
}

} // namespace
