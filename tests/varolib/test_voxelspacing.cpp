// The voxel spacing every reader takes from a file: a positive, finite
// number from 1e-4 to 1e4 (millimetres) is kept; anything else (0, negative,
// NaN, infinite, denormal, beyond or below the float range or the plausible
// range) is read as 1 with one line on standard error. Each case is written into a small file of each format here.
#include <Common/Analyze.h>
#include <Common/BitmapReader.h>
#include <Common/ImageBase.h>
#include <Common/MetaImage.h>
#include <Common/SideFormats.h>
#include <Common/VoxelSpacing.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using VARO::Image;
using VARO::ImageBase;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A stated spacing, as text for the MetaImage header and as a number for the
// binary formats.
struct Stated {
    const char* text;
    double value;
    bool usable;  // kept as read (else 1 and a line on standard error)
};

const Stated kCases[] = {
    {"0.5", 0.5, true},
    {"3", 3.0, true},
    {"1e-4", 1e-4, true},    // the plausible range, both ends included
    {"1e4", 1e4, true},
    {"1e-30", 1e-30, false},  // a normal float, but implausibly small
    {"9e-5", 9e-5, false},
    {"10001", 10001.0, false},  // implausibly large
    {"3e38", 3e38, false},
    {"0", 0.0, false},
    {"-2", -2.0, false},
    {"-0", -0.0, false},
    {"nan", kNaN, false},
    {"inf", kInf, false},
    {"-inf", -kInf, false},
    {"1e-40", 1e-40, false},    // a denormal float
    {"1e39", 1e39, false},      // beyond the float range
    {"1e-300", 1e-300, false},  // 0 once narrowed to a float
};

struct Read {
    std::unique_ptr<Image> image;
    std::string err;
};

template <typename F>
Read capture(F f)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Image* image = f();
    testing::internal::GetCapturedStdout();
    return Read{std::unique_ptr<Image>(image), testing::internal::GetCapturedStderr()};
}

size_t spacingLines(const std::string& err)
{
    size_t n = 0;
    for (size_t at = err.find("voxel spacing"); at != std::string::npos;
         at = err.find("voxel spacing", at + 1))
        ++n;
    return n;
}

bool representableAsFloat(double v)
{
    return std::isnan(v) || std::isinf(v) || (std::fabs(v) <= FLT_MAX && (v == 0 || float(v) != 0));
}

void put(std::string& s, size_t at, const void* value, size_t size)
{
    std::memcpy(&s[at], value, size);
}

std::unique_ptr<ImageBase<unsigned char>> tinyVolume()
{
    auto image = std::make_unique<ImageBase<unsigned char>>();
    image->init(2, 2, 1, 1, 1);
    return image;
}

// Each reader with the stated value in a small file of its format; no image
// and no message when the format cannot state the value.
using Reader = std::function<Read(const testutil::TempDir&, const Stated&)>;

Read readAnalyze(const testutil::TempDir& tmp, const Stated& c)
{
    if (!representableAsFloat(c.value))
        return {};
    auto image = tinyVolume();
    image->setSpacing(float(c.value), 0.25f, 2.0f, 1.0f);
    const std::string base = tmp.file("vol");
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, writeAnalyzeImage(base.c_str(), image.get()));
    testing::internal::GetCapturedStdout();
    return capture([&] { return readAnalyzeImage((base + ".hdr").c_str()); });
}

Read readMeta(const testutil::TempDir& tmp, const Stated& c)
{
    // The case on z, before the keys that make the volume: a value that
    // cannot be read ends neither the line nor the header.
    const std::string header = tmp.file("vol.mhd");
    EXPECT_TRUE(testutil::writeFile(tmp.file("vol.raw"), std::string(4, '\x07')));
    EXPECT_TRUE(testutil::writeFile(header, std::string("NDims = 3\nElementSpacing = 0.25 2 ") +
                                                 c.text +
                                                 "\nDimSize = 2 2 1\n"
                                                 "ElementType = MET_UCHAR\n"
                                                 "ElementDataFile = vol.raw\n"));
    return capture([&] { return readMetaImage(header.c_str()); });
}

Read readRaw(const testutil::TempDir& tmp, const Stated& c)
{
    std::string s(288, '\0');
    const uint32_t type = 815;
    const uint16_t size = 288, bits = 16;
    const double spacing[3] = {c.value, 0.25, 2.0};
    const int32_t extents[3] = {2, 2, 1};
    put(s, 0, &type, 4);
    put(s, 4, &size, 2);
    s[6] = 'X';
    put(s, 190, &bits, 2);
    put(s, 200, spacing, 24);
    put(s, 232, extents, 12);
    s.append(8, '\x01');
    const std::string path = tmp.file("vol.raw");
    EXPECT_TRUE(testutil::writeFile(path, s));
    return capture([&] { return readHeaderedRawImage(path.c_str(), false); });
}

Read readPrs(const testutil::TempDir& tmp, const Stated& c)
{
    if (!representableAsFloat(c.value))
        return {};
    ImageBase<unsigned short> image;
    image.init(2, 2, 1, 1, 1);
    PrsHeader h;
    std::memset(&h, 0, sizeof h);
    h.headerType = PRS_HEADER_TYPE;
    h.headerSize = 2512;
    h.numberOfProjections = 1;
    h.width = 2;
    h.height = 2;
    h.bytesPerPixel = 2;
    h.encodedBitsPerPixel = 16;
    h.horizontalSpacingFactor = 1;
    h.verticalSpacingFactor = 1;
    h.spacingUnit = float(c.value);
    std::vector<PrsProjection> records(1);
    std::memset(records.data(), 0, sizeof(PrsProjection));
    const std::string path = tmp.file("vol.prs");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(writePrsFile(path.c_str(), &image, &h, records.data()));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    PrsHeader back;
    PrsProjection* read = nullptr;
    Read r = capture([&] { return readPrsFile(path.c_str(), &back, &read); });
    delete[] read;
    return r;
}

// An 8-bit bitmap of 2 × 2 pixels with the given resolutions.
std::string bitmap(int32_t xPelsPerMeter, int32_t yPelsPerMeter)
{
    std::string s(54 + 8, '\0');
    s[0] = 'B';
    s[1] = 'M';
    const uint32_t fileSize = uint32_t(s.size()), offBits = 54, infoSize = 40, sizeImage = 8;
    const int32_t width = 2, height = 2;
    const uint16_t planes = 1, bitCount = 8;
    put(s, 2, &fileSize, 4);
    put(s, 10, &offBits, 4);
    put(s, 14, &infoSize, 4);
    put(s, 18, &width, 4);
    put(s, 22, &height, 4);
    put(s, 26, &planes, 2);
    put(s, 28, &bitCount, 2);
    put(s, 34, &sizeImage, 4);
    put(s, 38, &xPelsPerMeter, 4);
    put(s, 42, &yPelsPerMeter, 4);
    return s;
}

} // namespace

TEST(VoxelSpacing, RuleOnItsOwn)
{
    float kept[3];
    // The ends of the plausible range, also once stored as floats.
    const double sound[3] = {0.5, double(1e-4f), 1e4};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(VARO::checkedSpacings(sound, kept, 3, "a"));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_FLOAT_EQ(1e-4f, kept[1]);
    EXPECT_FLOAT_EQ(1e4f, kept[2]);

    // Beyond it, as any unusable value: 1, with the same line.
    const double implausible[3] = {1e-30, 2.0, 3e38};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VARO::checkedSpacings(implausible, kept, 3, "far.x"));
    const std::string farErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, spacingLines(farErr));
    EXPECT_NE(std::string::npos, farErr.find("is not a positive, finite number; read as 1 x 2 x 1"))
        << farErr;
    EXPECT_FLOAT_EQ(1.0f, kept[0]);
    EXPECT_FLOAT_EQ(2.0f, kept[1]);
    EXPECT_FLOAT_EQ(1.0f, kept[2]);

    const double bad[3] = {-0.75, FLT_MIN / 2, 2.0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VARO::checkedSpacings(bad, kept, 3, "file.x"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, spacingLines(err));
    EXPECT_NE(std::string::npos, err.find("file.x")) << err;
    EXPECT_FLOAT_EQ(1.0f, kept[0]);
    EXPECT_FLOAT_EQ(1.0f, kept[1]);
    EXPECT_FLOAT_EQ(2.0f, kept[2]);

    // Signed spacings keep a sound negative value, never an unusable one.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VARO::checkedSpacings(bad, kept, 3, "file.x", true));
    EXPECT_EQ(1u, spacingLines(testing::internal::GetCapturedStderr()));
    EXPECT_FLOAT_EQ(-0.75f, kept[0]);
    EXPECT_FLOAT_EQ(1.0f, kept[1]);
}

TEST(VoxelSpacing, EveryReaderReadsAnUnusableSpacingAsOne)
{
    const float kCase = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        Reader read;
        float spacing[3];  // x, y, z read; kCase where the file states the case
    } readers[] = {
        {"Analyze", readAnalyze, {kCase, 0.25f, 2.0f}},
        {"MetaImage", readMeta, {0.25f, 2.0f, kCase}},
        {"headered raw", readRaw, {kCase, 0.25f, 2.0f}},
        // Unit × factor 1 on x and y; a projection stack has z spacing 0.
        {"PRS", readPrs, {kCase, kCase, 0.0f}},
    };
    for (const auto& reader : readers) {
        for (const Stated& c : kCases) {
            SCOPED_TRACE(std::string(reader.name) + " with spacing " + c.text);
            testutil::TempDir tmp;
            Read r = reader.read(tmp, c);
            if (!r.image && r.err.empty())
                continue;  // the format cannot state this value
            ASSERT_TRUE(r.image) << r.err;
            const float stated = c.usable ? float(c.value) : 1.0f;
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_FLOAT_EQ(std::isnan(reader.spacing[axis]) ? stated : reader.spacing[axis],
                                r.image->getSpacing(axis))
                    << "axis " << axis;
            EXPECT_EQ(c.usable ? 0u : 1u, spacingLines(r.err)) << r.err;
        }
    }
}

TEST(VoxelSpacing, BitmapResolutions)
{
    const struct {
        int32_t x, y;
        float sx, sy;
        bool warned;
    } cases[] = {
        {500, 1000, 2.0f, 1.0f, false},
        {0, 1000, 1.0f, 1.0f, false},  // no resolution stated: 1 on every axis
        {1000, 0, 1.0f, 1.0f, false},
        {-500, 1000, 1.0f, 1.0f, true},
        {INT32_MIN, -1, 1.0f, 1.0f, true},
        {10000000, 2000, 1e-4f, 0.5f, false},  // the smallest plausible spacing
        {INT32_MAX, 2000, 1.0f, 0.5f, true},   // below it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) + " pixels per metre");
        testutil::TempDir tmp;
        const std::string path = tmp.file("b.bmp");
        ASSERT_TRUE(testutil::writeFile(path, bitmap(c.x, c.y)));
        Read r = capture([&] { return readWindowsBitmap(path.c_str()); });
        ASSERT_TRUE(r.image);
        EXPECT_FLOAT_EQ(c.sx, r.image->getSpacing(0));
        EXPECT_FLOAT_EQ(c.sy, r.image->getSpacing(1));
        EXPECT_FLOAT_EQ(1.0f, r.image->getSpacing(2));
        EXPECT_EQ(c.warned ? 1u : 0u, spacingLines(r.err)) << r.err;
    }
}
