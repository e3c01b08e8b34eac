#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

using VARO::ImageBase;

namespace {

template <typename T>
void fill(ImageBase<T>& image, const std::vector<T>& values)
{
    ASSERT_EQ(image.getElementCount(), values.size());
    std::memcpy(image.getBuffer(), values.data(), values.size() * sizeof(T));
}

std::vector<unsigned short> contents(ImageBase<unsigned short>& image)
{
    const unsigned short* b = image.getBuffer();
    return std::vector<unsigned short>(b, b + image.getElementCount());
}

TEST(RawBlock, SavesUnsignedShortsLowByteFirstInStorageOrder)
{
    ImageBase<unsigned short> image;
    image.init(2, 2, 1, 1, 1);
    fill<unsigned short>(image, {0x0102, 0x0304, 0x0506, 0xA0B0});

    std::ostringstream out(std::ios::binary);
    EXPECT_FALSE(image.saveImageData(out));
    EXPECT_EQ(out.str(), std::string("\x02\x01\x04\x03\x06\x05\xB0\xA0", 8));

    testutil::TempDir tmp;
    const std::string path = tmp.file("block.raw");
    EXPECT_FALSE(image.saveImageData(path.c_str()));
    EXPECT_EQ(testutil::readFile(path), out.str());

    ImageBase<unsigned short> back;
    back.init(2, 2, 1, 1, 1);
    EXPECT_FALSE(back.loadImageData(path.c_str(), false));
    EXPECT_EQ(contents(back), contents(image));

    std::istringstream in(out.str() + "tail", std::ios::binary);
    ImageBase<unsigned short> fromStream;
    fromStream.init(2, 2, 1, 1, 1);
    EXPECT_FALSE(fromStream.loadImageData(in, false));
    EXPECT_EQ(contents(fromStream), contents(image));
    EXPECT_EQ(in.tellg(), std::streampos(8));  // bytes after the block stay unread
}

TEST(RawBlock, StreamLoadFailuresReportAndKeepWhatArrived)
{
    const std::string eofMessage =
        "Unexpected end of file encountered while reading image data from stream; "
        "stream position is -1.\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool failedOnEntry;
        bool skipToLocal;
        std::string message;
        std::vector<unsigned short> after;
    } cases[] = {
        {"stream failed on entry", std::string(8, '\x11'), true, false,
         "Warning: could not load image data!\n", {7, 7, 7, 7}},
        {"half a block", std::string("\x01\x00\x02\x00", 4), false, false, eofMessage,
         {1, 2, 7, 7}},
        {"no line holds LOCAL", "NDims = 2\nElementDataFile = data.raw\n" + std::string(8, '\0'),
         false, true, eofMessage, {7, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        ImageBase<unsigned short> image;
        image.init(2, 2, 1, 1, 1);
        fill<unsigned short>(image, {7, 7, 7, 7});
        std::istringstream in(c.bytes, std::ios::binary);
        if (c.failedOnEntry)
            in.setstate(std::ios::failbit);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(image.loadImageData(in, c.skipToLocal)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(contents(image), c.after) << c.what;
    }
}

TEST(RawBlock, SkipToLocalStartsAfterTheFirstLineHoldingLocal)
{
    const std::string block("\x00\x00\x01\x00\x00\x00\x02\x00", 8);  // 0, 1, 0, 2: no line feed
    struct Case {
        const char* what;
        std::string header;
        std::vector<unsigned short> expected;
    } cases[] = {
        {"data after the ElementDataFile line",
         "NDims = 2\nDimSize = 2 2\nElementType = MET_USHORT\nElementDataFile = LOCAL\n",
         {0, 1, 0, 2}},
        {"CR LF line ends", "NDims = 2\r\nElementDataFile = LOCAL\r\n", {0, 1, 0, 2}},
        // An earlier value holding LOCAL moves the start of the data: the
        // block then begins with the text of the following line.
        {"an earlier line holds LOCAL", "Comment = LOCALIZER\nAB\n", {'A' | ('B' << 8), 0x000A, 0x0100, 0}},
    };
    testutil::TempDir tmp;
    for (const auto& c : cases) {
        ImageBase<unsigned short> image;
        image.init(2, 2, 1, 1, 1);
        std::istringstream in(c.header + block + "trailing", std::ios::binary);
        EXPECT_FALSE(image.loadImageData(in, true)) << c.what;
        EXPECT_EQ(contents(image), c.expected) << c.what;

        const std::string path = tmp.file("local.mhd");
        testutil::writeFile(path, c.header + block);
        ImageBase<unsigned short> fromFile;
        fromFile.init(2, 2, 1, 1, 1);
        EXPECT_FALSE(fromFile.loadImageData(path.c_str(), true)) << c.what;
        EXPECT_EQ(contents(fromFile), c.expected) << c.what;
    }
}

TEST(RawBlock, FileLoadFailuresReportOnStandardOutput)
{
    testutil::TempDir tmp;
    testutil::writeFile(tmp.file("short.raw"), std::string(6, '\x01'));
    testutil::writeFile(tmp.file("nolocal.mhd"), "NDims = 2\n" + std::string(8, '\0'));
    struct Case {
        const char* what;
        std::string path;
        bool skipToLocal;
        const char* message;
    } cases[] = {
        {"missing file", tmp.file("missing.raw"), false, "Warning: could not load image data!\n"},
        {"short file", tmp.file("short.raw"), false,
         "Warning: could not load image data! Reading error occured\n"},
        {"no LOCAL line", tmp.file("nolocal.mhd"), true,
         "Warning: could not load image data! Reading error occured\n"},
        {"a folder", tmp.path(), false,
         "Warning: could not load image data! Reading error occured\n"},
    };
    for (const auto& c : cases) {
        ImageBase<unsigned short> image;
        image.init(2, 2, 1, 1, 1);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(image.loadImageData(c.path.c_str(), c.skipToLocal)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.what;
    }
    ImageBase<unsigned short> image;
    image.init(2, 2, 1, 1, 1);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.loadImageData(static_cast<const char*>(nullptr), false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: could not load image data!\n");
}

TEST(RawBlock, SaveFailuresAreNeverReportedAsSuccess)
{
    const std::string writeError = "Warning: writing error ocurred.\n\nsizeof(tvoxel_type): 2\n";
    ImageBase<unsigned short> image;
    image.init(2, 2, 1, 1, 1);

    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.saveImageData(failed));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: could not save image data!\n");
    EXPECT_TRUE(failed.str().empty());

    struct Case {
        const char* what;
        const char* path;
        std::string message;
    } cases[] = {
        {"folder that does not exist", "/nonexistent/tivore/out.raw",
         "Warning: could not save image data!\n"},
        {"full disk", "/dev/full", writeError},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(image.saveImageData(c.path)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.what;
    }

    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.saveImageData(full));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), writeError);
}

TEST(RawBlock, VolumeWithoutBufferNeitherLoadsNorSaves)
{
    ImageBase<unsigned short> image;
    image.init(2, 2, 1, 1, 1);
    image.releaseBuffer();
    ASSERT_EQ(image.getElementCount(), 4u);
    std::istringstream in(std::string(8, '\x01'), std::ios::binary);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image.loadImageData(in, false));
    testing::internal::GetCapturedStderr();
    std::ostringstream out;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.saveImageData(out));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.str().empty());
}

template <typename T>
std::string indicesOf(const std::vector<T>& values, int value, int width, int channels = 1)
{
    ImageBase<T> image;
    image.init(width, 1, 1, 1, channels);
    fill<T>(image, values);
    testutil::TempDir tmp;
    const std::string path = tmp.file("indices.txt");
    image.writeVoxelIndices(path.c_str(), value);
    return testutil::readFile(path);
}

TEST(VoxelIndices, MatchingElementsByTheRuleOfEachType)
{
    EXPECT_EQ(indicesOf<unsigned char>({0, 5, 5, 0}, 5, 4), "1\n2\n");
    EXPECT_EQ(indicesOf<unsigned char>({0, 5, 5, 0}, 7, 4), "");
    EXPECT_EQ(indicesOf<unsigned char>({255, 0}, -1, 2), "");
    EXPECT_EQ(indicesOf<unsigned short>({65535, 1}, -1, 2), "");
    EXPECT_EQ(indicesOf<char>({-1, 1}, -1, 2), "0\n");
    EXPECT_EQ(indicesOf<short>({-300, 300}, -300, 2), "0\n");
    EXPECT_EQ(indicesOf<int>({-7, 7}, 7, 2), "1\n");
    EXPECT_EQ(indicesOf<unsigned int>({0xFFFFFFFFu, 1}, -1, 2), "0\n");
    EXPECT_EQ(indicesOf<float>({2.7f, -0.5f, 3e10f, std::numeric_limits<float>::quiet_NaN()}, 2, 4),
              "0\n");
    EXPECT_EQ(indicesOf<float>({2.7f, -0.5f, 3e10f, std::numeric_limits<float>::quiet_NaN()}, 0, 4),
              "1\n");
    EXPECT_EQ(indicesOf<double>({-2.9, 1e300, -2.0}, -2, 3), "0\n2\n");
    // Several channels: only the first width x height x depth elements count.
    EXPECT_EQ(indicesOf<unsigned char>({5, 5, 5, 5}, 5, 2, 2), "0\n1\n");
}

TEST(VoxelIndices, EmptyVolumeAndUnopenableFile)
{
    testutil::TempDir tmp;
    const std::string path = tmp.file("none.txt");
    ImageBase<unsigned char> empty;
    empty.writeVoxelIndices(path.c_str(), 0);
    EXPECT_EQ(testutil::readFile(path), "");
    EXPECT_TRUE(std::ifstream(path).good());

    testing::internal::CaptureStdout();
    empty.writeVoxelIndices("/nonexistent/tivore/list.txt", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Couldn't open file: /nonexistent/tivore/list.txt\n");
}

} // namespace
