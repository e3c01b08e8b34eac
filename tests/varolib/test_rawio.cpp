/*
 * Tests raw voxel blocks written to and read from streams and files, lists of matching voxel
 * indexes, and file blocks read in parts by several workers. Most tests size an ImageBase, fill
 * its buffer with chosen elements, run one operation and compare bytes, elements or the exact
 * captured message. The load and save calls return true on failure, so EXPECT_FALSE marks success,
 * while readFileBlock returns true on success. An image needs its dimensions set before a load,
 * because the block's length comes from them and not from the file.
 */
#include <Common/ImageBase.h>
#include <Common/RawData.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unistd.h>
#include <vector>

using VARO::ImageBase;

namespace {

template <typename T>
void fill(ImageBase<T>& image, const std::vector<T>& values)
{
    // A failed assertion returns from fill alone, before memcpy could run past the buffer; the
    // calling test records the failure and goes on with its next line.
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
    // Both bytes of each value differ, so swapped bytes show up: 0x0102 must come out as 02 01,
    // and 0xA0B0 as B0 A0.
    fill<unsigned short>(image, {0x0102, 0x0304, 0x0506, 0xA0B0});

    std::ostringstream out(std::ios::binary);
    EXPECT_FALSE(image.saveImageData(out));
    EXPECT_EQ(out.str(), std::string("\x02\x01\x04\x03\x06\x05\xB0\xA0", 8));

    testutil::TempDir tmp;
    const std::string path = tmp.file("block.raw");
    EXPECT_FALSE(image.saveImageData(path.c_str()));
    // The stream output was checked against literal bytes above, so equality here fixes the file's
    // bytes too.
    EXPECT_EQ(testutil::readFile(path), out.str());

    ImageBase<unsigned short> back;
    back.init(2, 2, 1, 1, 1);
    EXPECT_FALSE(back.loadImageData(path.c_str(), false));
    EXPECT_EQ(contents(back), contents(image));

    // The block takes 2 x 2 elements of 2 bytes, 8 in all, so the load must stop before "tail".
    std::istringstream in(out.str() + "tail", std::ios::binary);
    ImageBase<unsigned short> fromStream;
    fromStream.init(2, 2, 1, 1, 1);
    EXPECT_FALSE(fromStream.loadImageData(in, false));
    EXPECT_EQ(contents(fromStream), contents(image));
    EXPECT_EQ(in.tellg(), std::streampos(8));  // bytes after the block stay unread
}

TEST(RawBlock, StreamLoadFailuresReportAndKeepWhatArrived)
{
    // The position reads -1 because tellg() returns that once a short read has set failbit.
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
        // The 7s mark elements the load did not touch: the bytes 01 00 02 00 fill the first two
        // with 1 and 2 and leave 7, 7 behind them.
        fill<unsigned short>(image, {7, 7, 7, 7});
        std::istringstream in(c.bytes, std::ios::binary);
        // All 8 bytes are available in this case, so only the stream's state can make the load
        // refuse.
        if (c.failedOnEntry)
            in.setstate(std::ios::failbit);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(image.loadImageData(in, c.skipToLocal)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(contents(image), c.after) << c.what;
    }
}

TEST(RawBlock, SkipToLocalStartsAfterTheElementDataFileLine)
{
    // The explicit length is needed because the first byte is zero; built from the bare literal,
    // the string would be empty.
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
        {"blanks within key and value", "Element DataFile= LO CAL \n", {0, 1, 0, 2}},
        // Other values holding LOCAL move nothing: the data begin after the
        // line the MetaImage reader takes.
        {"earlier lines hold LOCAL",
         "Comment = LOCALIZER\nLOCAL = 1\nElementDataFile = LOCAL2\nElementDataFile = LOCAL\n",
         {0, 1, 0, 2}},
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
    // Six bytes hold three of the four elements, so this file opens but ends inside the block.
    testutil::writeFile(tmp.file("short.raw"), std::string(6, '\x01'));
    // The 8 zero bytes would be enough for a block; the load fails because no line names LOCAL as
    // the data file.
    testutil::writeFile(tmp.file("nolocal.mhd"), "NDims = 2\n" + std::string(8, '\0'));
    // The message separates the stages: a missing file fails when opened, while the other three
    // open and then fail when read. On Linux a folder can be opened for reading, but reading from
    // it fails.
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
    // A null path gives the same message as a file that cannot be opened. The cast selects the
    // const char* form.
    EXPECT_TRUE(image.loadImageData(static_cast<const char*>(nullptr), false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: could not load image data!\n");
}

TEST(RawBlock, SaveFailuresAreNeverReportedAsSuccess)
{
    // The 2 is sizeof(unsigned short), so a test with another element type needs a different text.
    const std::string writeError = "Warning: writing error ocurred.\n\nsizeof(tvoxel_type): 2\n";
    ImageBase<unsigned short> image;
    image.init(2, 2, 1, 1, 1);

    std::ostringstream failed;
    // The stream is bad before the save starts, so the save must report failure and leave the
    // string empty.
    failed.setstate(std::ios::badbit);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.saveImageData(failed));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: could not save image data!\n");
    EXPECT_TRUE(failed.str().empty());

    // The two paths fail at different points: the first cannot be opened, while /dev/full opens
    // normally and refuses what is written to it. Hence the two messages.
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

    // The 8 bytes fit in the stream's own buffer, so the device refuses them only when they are
    // flushed. The save can report this failure only if it flushes before it judges the result.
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
    // The dimensions outlive the buffer. This makes sure that the refusals below come from the
    // absent buffer and not from an element count of 0.
    ASSERT_EQ(image.getElementCount(), 4u);
    std::istringstream in(std::string(8, '\x01'), std::ios::binary);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image.loadImageData(in, false));
    // The text does not matter here, but the capture must be ended: GoogleTest allows one capture
    // of a stream at a time.
    testing::internal::GetCapturedStderr();
    std::ostringstream out;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.saveImageData(out));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.str().empty());
}

// Returns the text that writeVoxelIndices puts in a file for a volume one row high. The values
// must number width x channels. The wanted value stays an int for every T, so the comparison
// between the two types is what gets tested.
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
    // An unsigned char of 255 compares as the int 255, so it does not match -1; the same holds for
    // 65535 in the next case.
    EXPECT_EQ(indicesOf<unsigned char>({255, 0}, -1, 2), "");
    EXPECT_EQ(indicesOf<unsigned short>({65535, 1}, -1, 2), "");
    EXPECT_EQ(indicesOf<char>({-1, 1}, -1, 2), "0\n");
    EXPECT_EQ(indicesOf<short>({-300, 300}, -300, 2), "0\n");
    EXPECT_EQ(indicesOf<int>({-7, 7}, 7, 2), "1\n");
    // Unlike the narrower unsigned types, unsigned int does match: -1 converts to 0xFFFFFFFF, the
    // value of element 0.
    EXPECT_EQ(indicesOf<unsigned int>({0xFFFFFFFFu, 1}, -1, 2), "0\n");
    // Floating-point elements match by their value cut toward zero: 2.7 counts as 2 and, in the
    // next case, -0.5 as 0. 3e10, which does not fit an int, and NaN match neither.
    EXPECT_EQ(indicesOf<float>({2.7f, -0.5f, 3e10f, std::numeric_limits<float>::quiet_NaN()}, 2, 4),
              "0\n");
    EXPECT_EQ(indicesOf<float>({2.7f, -0.5f, 3e10f, std::numeric_limits<float>::quiet_NaN()}, 0, 4),
              "1\n");
    // Both -2.9 and -2.0 cut to -2, giving indexes 0 and 2; 1e300 is beyond int and is passed
    // over.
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
    // A volume without elements still produces a file; opening it shows this separately from its
    // empty text.
    EXPECT_TRUE(std::ifstream(path).good());

    testing::internal::CaptureStdout();
    empty.writeVoxelIndices("/nonexistent/tivore/list.txt", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Couldn't open file: /nonexistent/tivore/list.txt\n");
}

// ---------------------------------------------------------------- blocks read in parts

TEST(RawBlock, EveryPartOfALargeBlockArrivesOnceAndWhole)
{
    using VARO::rawdata::kFilePartBytes;
    // The length gives two full parts and a short third of 1001 bytes. The odd offset keeps the
    // block from starting on an element or page boundary, and the block ends exactly where the
    // file does.
    const size_t offset = 13, bytes = 2 * kFilePartBytes + 1001;
    std::string file(offset + bytes, '\0');
    std::uint32_t s = 7;
    for (char& c : file) {
        s = s * 1103515245u + 12345u;
        // The top byte is taken because the low bits of this kind of generator repeat after a few
        // steps, which could hide parts landing in the wrong place. The fixed seed makes every run
        // use the same bytes.
        c = static_cast<char>(s >> 24);
    }
    testutil::TempDir tmp;
    const std::string path = tmp.file("parts.raw");
    ASSERT_TRUE(testutil::writeFile(path, file));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::map<size_t, size_t> expectedParts = {
        {0, kFilePartBytes}, {kFilePartBytes, kFilePartBytes}, {2 * kFilePartBytes, 1001}};
    // Eight workers are more than the three parts; the number of calls must still be three.
    for (unsigned workers : {1u, 2u, 3u, 8u}) {
        std::vector<unsigned char> data(bytes, 0);
        std::mutex mutex;
        std::map<size_t, size_t> parts;  // first byte -> length
        int calls = 0;
        bool workerInRange = true, arrivedWhole = true;
        const bool read = VARO::rawdata::readFileBlock(
            fd, offset, data.data(), bytes, workers,
            [&](unsigned char* part, size_t length, unsigned worker) {
                // The callback may run on several threads at once, so the lock guards the map, the
                // counter and both flags. The results are checked after the read has returned.
                std::lock_guard<std::mutex> lock(mutex);
                const size_t first = size_t(part - data.data());
                // Counted apart from the map, where a part delivered twice would overwrite its own
                // entry and go unnoticed.
                ++calls;
                parts[first] = length;
                workerInRange = workerInRange && worker < workers;
                // Compares during the callback, which shows that the part was complete when handed
                // over; the memcmp after the read could not tell that.
                arrivedWhole = arrivedWhole &&
                               std::memcmp(part, file.data() + offset + first, length) == 0;
            });
        EXPECT_TRUE(read) << workers;
        EXPECT_EQ(calls, 3) << workers;
        EXPECT_EQ(parts, expectedParts) << workers;
        EXPECT_TRUE(workerInRange) << workers;
        EXPECT_TRUE(arrivedWhole) << workers;
        EXPECT_EQ(std::memcmp(data.data(), file.data() + offset, bytes), 0) << workers;
    }
    // The file ends one byte before the block does; no file at all.
    std::vector<unsigned char> data(bytes + 1);
    // The buffer has room for the extra byte, so the failure comes from the file's end alone. A
    // null callback is accepted.
    EXPECT_FALSE(VARO::rawdata::readFileBlock(fd, offset, data.data(), bytes + 1, 3, nullptr));
    ::close(fd);
    EXPECT_FALSE(VARO::rawdata::readFileBlock(-1, 0, data.data(), 8, 1, nullptr));
}

// Unlike ==, this treats a NaN as equal to the same NaN and tells 0.0f from -0.0f.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A volume of parts + a few elements with its extremes in different parts
// (for floats NaN too, where the plain scan ignores it), written behind an
// optional MetaImage header, loaded with its range in parts and compared
// with the stream load followed by the byte swap and the value scan.
template <typename T>
void expectRangedLoadAsSequential(size_t parts, int channels, bool local)
{
    using VARO::rawdata::kFilePartBytes;
    const size_t perPart = kFilePartBytes / sizeof(T);
    // The 998 extra elements make a short last part. With the even part counts used below, n is
    // even and divides into two channels without remainder.
    const size_t n = parts * perPart + 998;
    std::vector<T> values(n);
    std::uint32_t s = static_cast<std::uint32_t>(n);
    for (T& v : values) {
        s = s * 1103515245u + 12345u;
        // Values 0 to 99 fit every tested type, unsigned char included.
        v = static_cast<T>((s >> 16) % 100);
    }
    // The maximum lies in the second part and the lowest value in the short last one, so the range
    // is right only if the parts' results are merged. For unsigned types the lowest value is 0,
    // which ordinary elements can hold too.
    values[perPart + 5] = std::numeric_limits<T>::max();
    values[n - 3] = std::numeric_limits<T>::lowest();
    if (std::is_floating_point<T>::value)
        values[perPart] = std::numeric_limits<T>::quiet_NaN();
    // The header is 34 bytes long, so the local block starts at a file position that is not a
    // multiple of 4 or 8.
    const std::string header = local ? "NDims = 1\nElementDataFile = LOCAL\n" : "";
    std::string file = header;
    file.append(reinterpret_cast<const char*>(values.data()), n * sizeof(T));
    testutil::TempDir tmp;
    const std::string path = tmp.file(local ? "volume.mhd" : "volume.raw");
    ASSERT_TRUE(testutil::writeFile(path, file));
    const int width = static_cast<int>(n) / channels;
    for (bool swap : {false, true}) {
        const std::string what = std::string(typeid(T).name()) + (swap ? " swapped" : "") +
                                 (local ? " local" : "");
        ImageBase<T> expected;
        expected.init(width, 1, 1, 1, channels);
        std::istringstream in(file, std::ios::binary);
        ASSERT_FALSE(expected.loadImageData(in, local)) << what;
        if (swap)
            expected.swapByteOrder();
        // The scan has to follow the swap, because the range must describe the swapped values.
        expected.computeMinMax();

        ImageBase<T> image;
        image.initUncleared(width, 1, 1, 1, channels);
        EXPECT_FALSE(image.loadImageDataWithRange(path.c_str(), local, swap)) << what;
        // Bytes are compared because NaN elements would be unequal to themselves.
        EXPECT_EQ(std::memcmp(image.getBuffer(), expected.getBuffer(),
                              image.getElementCount() * sizeof(T)), 0) << what;
        EXPECT_TRUE(sameBits(image.getMinValue(), expected.getMinValue())) << what;
        EXPECT_TRUE(sameBits(image.getMaxValue(), expected.getMaxValue())) << what;
        for (int c = 0; c < channels; ++c) {
            EXPECT_TRUE(sameBits(image.getLowerIntensity(c), expected.getLowerIntensity(c))) << what;
            EXPECT_TRUE(sameBits(image.getUpperIntensity(c), expected.getUpperIntensity(c))) << what;
        }
    }
}

TEST(RawBlock, RangedLoadGivesTheLoadSwapAndScanOneAfterTheOther)
{
    // Four parts and more are read by several threads where the machine has
    // the processors.
    expectRangedLoadAsSequential<unsigned short>(4, 1, false);
    expectRangedLoadAsSequential<unsigned short>(2, 1, true);
    expectRangedLoadAsSequential<short>(2, 2, false);
    expectRangedLoadAsSequential<unsigned char>(2, 1, true);
    expectRangedLoadAsSequential<int>(2, 1, false);
    expectRangedLoadAsSequential<float>(4, 1, false);
    expectRangedLoadAsSequential<double>(2, 1, true);
}

TEST(RawBlock, RangedLoadFromADeviceReadsItAsAStream)
{
    ImageBase<short> image;
    image.init(3, 2, 1, 1, 1);
    // The 7s show that the zeros checked below came from the device. Swapping bytes leaves zeros
    // as they are, so the expected range is 0 to 0.
    fill<short>(image, {7, 7, 7, 7, 7, 7});
    EXPECT_FALSE(image.loadImageDataWithRange("/dev/zero", false, true));
    EXPECT_EQ(std::vector<short>(image.getBuffer(), image.getBuffer() + 6), std::vector<short>(6, 0));
    EXPECT_EQ(image.getMinValue(), 0.0f);
    EXPECT_EQ(image.getMaxValue(), 0.0f);

    testutil::TempDir tmp;
    // One byte short of the 12 that six elements of 2 bytes need.
    testutil::writeFile(tmp.file("short.raw"), std::string(11, '\x01'));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.loadImageDataWithRange(tmp.file("short.raw").c_str(), false, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: could not load image data! Reading error occured\n");
}

} // namespace
