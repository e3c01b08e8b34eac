/*
 * Checks which Windows bitmaps readWindowsBitmap accepts and how file bytes become pixels. Files
 * come from two sources: Pillow gives an independent view of padding, row order and resolution,
 * while Bmp assembles headers by hand, including contradictory ones that no ordinary program would
 * save. A test changes a few Bmp fields, turns it into bytes and passes them to readBytes, which
 * goes through a temporary file. Accepted files are compared pixel by pixel, with color channels
 * in red, green, blue order; refused ones must give a null image.
 */
#include <Common/BitmapReader.h>
#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using VARO::Image;

namespace {

// Writes the low byte first, as the format requires, over bytes that must already exist: the
// string is not grown.
void put16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}
// Signed fields arrive here converted to unsigned, so a height of -4 is stored as FC FF FF FF.
void put32(std::string& s, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        s[at + k] = char((v >> (8 * k)) & 0xFF);
}

// A bitmap file made by hand: headers at their published offsets, a palette
// of paletteEntries (each index i grey i), then the pixel bytes.
struct Bmp {
    // The defaults describe a readable 24-bit picture of 3 x 2 pixels once 24 pixel bytes are
    // added: two rows of 9 bytes, each padded to 12. Tests then change only the fields they are
    // about.
    int bitCount = 24;
    int32_t width = 3;
    int32_t height = 2;
    // Zero leaves the size unstated, and the reader has to work it out from the extents.
    uint32_t sizeImage = 0;
    uint32_t compression = 0;
    int32_t xppm = 0;
    int32_t yppm = 0;
    int paletteEntries = 0;
    // Appended unchanged, so the caller supplies the row padding and may supply too few bytes on
    // purpose.
    std::string pixels;

    std::string bytes() const
    {
        // 14 bytes of file header plus 40 of info header. Fields not written below stay zero.
        std::string s(54, '\0');
        // Each palette entry takes four bytes, so with 256 entries the pixels start at 54 + 1024 =
        // 1078.
        const uint32_t offBits = 54 + 4 * uint32_t(paletteEntries);
        put16(s, 0, 0x4D42);
        // The total follows the real length of the pixels, whereas sizeImage is written as given.
        // The two can therefore disagree, which some cases rely on.
        put32(s, 2, uint32_t(offBits + pixels.size()));
        put32(s, 10, offBits);
        put32(s, 14, 40);
        put32(s, 18, uint32_t(width));
        put32(s, 22, uint32_t(height));
        put16(s, 26, 1);
        put16(s, 28, uint16_t(bitCount));
        put32(s, 30, compression);
        put32(s, 34, sizeImage);
        put32(s, 38, uint32_t(xppm));
        put32(s, 42, uint32_t(yppm));
        for (int i = 0; i < paletteEntries; ++i)
            s += std::string{char(i), char(i), char(i), '\0'};
        return s + pixels;
    }
};

// The temporary folder lives only as long as this call, so the returned image must not depend on
// the file. EXPECT is used because ASSERT can't be placed in a function that returns a value.
std::unique_ptr<Image> readBytes(const std::string& bytes)
{
    testutil::TempDir tmp;
    const std::string path = tmp.file("b.bmp");
    EXPECT_TRUE(testutil::writeFile(path, bytes));
    return std::unique_ptr<Image>(readWindowsBitmap(path.c_str()));
}

// ---------------------------------------------------------------- Pillow files

TEST(BitmapReader, PillowFilesReadBottomRowFirstWithPaddingPaletteIndexAndSpacing)
{
    // Pillow writes the picture bottom row first; its row H - 1 - y is row y
    // here. Beside the bitmap it writes the picture's bytes top row first:
    // palette indexes for "P", grey for "L", red/green/blue(/alpha) otherwise.
    const std::string script = R"(
import sys
from PIL import Image
path, mode, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
im = Image.new(mode, (w, h))
px = im.load()
for y in range(h):
    for x in range(w):
        v = (x * 37 + y * 11) % 256
        if mode == '1':
            px[x, y] = (v % 2) * 255
        elif mode in ('L', 'P'):
            px[x, y] = v
        elif mode == 'RGB':
            px[x, y] = (v, (v + 85) % 256, (v * 3) % 256)
        else:
            px[x, y] = (v, (v + 85) % 256, (v * 3) % 256, (x * 50) % 256)
if mode == 'P':
    # Every index shows as white: the reader must keep the index.
    im.putpalette([255] * 768)
im.save(path, dpi=(12.7, 25.4))
open(path + '.raw', 'wb').write(im.tobytes())
)";
    // The dump and the image can differ in bytes per pixel: RGBA has 4 in the dump but 3 channels
    // here. The offset below uses the first number and the channel loop the second.
    struct Case {
        const char* mode;
        int width, height;
        int fileBytesPerPixel;  // in the .raw dump
        int channels;
    } const cases[] = {
        {"L", 5, 3, 1, 1},     // rows of 5 bytes padded to 8
        {"P", 6, 4, 1, 1},
        {"RGB", 5, 3, 3, 3},   // rows of 15 bytes padded to 16
        {"RGB", 4, 2, 3, 3},   // no padding
        {"RGBA", 3, 4, 4, 3},  // 32 bits: the fourth byte has no effect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.width));
        testutil::TempDir tmp;
        const std::string path = tmp.file("p.bmp");
        std::string out;
        ASSERT_EQ(testutil::runPython(script, {path, c.mode, std::to_string(c.width),
                                               std::to_string(c.height)},
                                      &out),
                  0)
            << out;
        const std::string raw = testutil::readFile(path + ".raw");
        // Pillow's dump has no row padding, so 5 x 3 RGB is exactly 45 bytes although the bitmap's
        // rows are padded.
        ASSERT_EQ(raw.size(), size_t(c.width * c.height * c.fileBytesPerPixel));

        std::unique_ptr<Image> image(readWindowsBitmap(path.c_str()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getGLDataType(), VARO::VARO_GL_UNSIGNED_BYTE);
        EXPECT_EQ(image->getNumberOfChannels(), c.channels);
        EXPECT_EQ(image->getWidth(), c.width);
        EXPECT_EQ(image->getHeight(), c.height);
        EXPECT_EQ(image->getDepth(), 1);
        EXPECT_EQ(image->getNumberOfFrames(), 1);
        // The script saves 12.7 dots per inch, and 12.7 / 0.0254 = 500 per metre. Spacing is in
        // millimetres, so 1000 / 500 = 2.
        EXPECT_EQ(image->getSpacing(0), 2.0f);  // 500 pixels per metre
        EXPECT_EQ(image->getSpacing(1), 1.0f);  // 1000 pixels per metre
        EXPECT_EQ(image->getSpacing(2), 1.0f);
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(image->getLowerIntensity(ch), 0.0f);
            EXPECT_EQ(image->getUpperIntensity(ch), 255.0f);
        }
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < c.channels; ++ch) {
                    // Flips the row, because the dump starts at the top. In the 5 x 3 RGB case,
                    // pixel (1, 0) channel 2 is at ((3 - 1 - 0) * 5 + 1) * 3 + 2 = 35.
                    const size_t at = size_t(((c.height - 1 - y) * c.width + x) * c.fileBytesPerPixel + ch);
                    ASSERT_EQ(image->getValue(x, y, 0, 0, ch), float(uint8_t(raw[at])))
                        << x << " " << y << " " << ch;
                }
    }

    // A 1-bit file from Pillow is refused.
    testutil::TempDir tmp;
    std::string out;
    ASSERT_EQ(testutil::runPython(script, {tmp.file("one.bmp"), "1", "5", "3"}, &out), 0) << out;
    EXPECT_FALSE(readWindowsBitmap(tmp.file("one.bmp").c_str()));
}

// ---------------------------------------------------------------- hand-made files

TEST(BitmapReader, SizeImageDecidesHowMuchIsDecoded)
{
    // 3 x 2 pixels at 24 bits: rows of 9 bytes padded to 12.
    std::string pixels(24, '\0');
    // Byte i holds 10 * (i + 1), at most 240, so a pixel's value tells which byte it was read
    // from.
    for (int i = 0; i < 24; ++i)
        pixels[i] = char(10 * (i + 1));
    struct Case {
        uint32_t sizeImage;
        size_t fileBytes;
    } const cases[] = {{0, 24}, {24, 24}, {18, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeImage);
        Bmp b;
        b.sizeImage = c.sizeImage;
        b.pixels = pixels.substr(0, c.fileBytes);
        std::unique_ptr<Image> image = readBytes(b.bytes());
        ASSERT_TRUE(image);
        // Pixel (0, 0): bytes 10, 20, 30 are blue, green, red.
        EXPECT_EQ(image->getValue(0, 0, 0, 0, 0), 30.0f);
        EXPECT_EQ(image->getValue(0, 0, 0, 0, 1), 20.0f);
        EXPECT_EQ(image->getValue(0, 0, 0, 0, 2), 10.0f);
        // Row 1 starts at byte 12.
        EXPECT_EQ(image->getValue(0, 1, 0, 0, 2), 130.0f);
        // The red byte is at 12 + 3 + 2 = 17, the last one inside an 18-byte size, and holds 180.
        EXPECT_EQ(image->getValue(1, 1, 0, 0, 0), float(uint8_t(char(10 * 18))));
        // The blue byte is at 12 + 6 = 18, just past an 18-byte size. It then stays 0; otherwise
        // it is 190.
        const float last = image->getValue(2, 1, 0, 0, 2);
        EXPECT_EQ(last, c.sizeImage == 18 ? 0.0f : float(uint8_t(char(10 * 19))));
    }
    Bmp b;
    // One byte below the unpadded minimum of 18. All 24 bytes are present, so it is the stated
    // size that gets the file refused.
    b.sizeImage = 17;
    b.pixels = pixels;
    EXPECT_FALSE(readBytes(b.bytes()));
}

TEST(BitmapReader, TopDownFileKeepsFileRowOrderAndResolutionSetsSpacing)
{
    // The pixel loop expects the same result for either sign of the height, so file row y is image
    // row y both ways. A zero resolution gives spacing 1, and in the last case x is 1 as well, not
    // 1000 / 4000 = 0.25.
    struct Case {
        int32_t height;
        int32_t xppm, yppm;
        float sx, sy;
    } const cases[] = {
        {-4, 500, 1000, 2.0f, 1.0f},
        {4, 0, 1000, 1.0f, 1.0f},
        {-4, 4000, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Bmp b;
        b.bitCount = 8;
        b.width = 4;
        b.height = c.height;
        b.sizeImage = 16;
        b.xppm = c.xppm;
        b.yppm = c.yppm;
        b.paletteEntries = 256;
        // Rows of four 8-bit pixels need no padding, so byte 4 * y + x holds that number plus one:
        // pixel (2, 1) is 7.
        for (int i = 0; i < 16; ++i)
            b.pixels += char(i + 1);
        std::unique_ptr<Image> image = readBytes(b.bytes());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getHeight(), 4);
        EXPECT_EQ(image->getNumberOfChannels(), 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(image->getValue(x, y, 0, 0, 0), float(4 * y + x + 1));
        EXPECT_EQ(image->getSpacing(0), c.sx);
        EXPECT_EQ(image->getSpacing(1), c.sy);
    }
}

TEST(BitmapReader, UnsupportedAndHostileFilesGiveNull)
{
    struct Case {
        const char* name;
        Bmp bmp;
    };
    // Starts from a picture that would read and applies the change to it, so a refusal is due to
    // that change.
    auto with = [](auto change) {
        Bmp b;
        b.pixels = std::string(24, '\x55');
        change(b);
        return b;
    };
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would make a huge picture look empty.
    // The most negative height has no positive counterpart in 32 bits, so it can't simply be
    // negated.
    const Case cases[] = {
        {"1 bit", with([](Bmp& b) { b.bitCount = 1; b.paletteEntries = 2; })},
        {"4 bits", with([](Bmp& b) { b.bitCount = 4; b.paletteEntries = 16; })},
        {"16 bits", with([](Bmp& b) { b.bitCount = 16; })},
        {"compressed", with([](Bmp& b) { b.compression = 1; })},
        {"bitfields", with([](Bmp& b) { b.bitCount = 32; b.compression = 3; })},
        {"zero width", with([](Bmp& b) { b.width = 0; })},
        {"negative width", with([](Bmp& b) { b.width = -3; })},
        {"zero height", with([](Bmp& b) { b.height = 0; })},
        {"most negative height", with([](Bmp& b) { b.height = INT32_MIN; })},
        {"65536 x 65536 in 100 bytes", with([](Bmp& b) { b.width = 65536; b.height = 65536; b.pixels.resize(46); })},
        {"65536 x 65536 with a size", with([](Bmp& b) { b.width = 65536; b.height = 65536; b.sizeImage = 0xC0000000u; })},
        {"size and rows beyond the file", with([](Bmp& b) { b.sizeImage = 1000; b.pixels.resize(20); })},
        {"size above 2^31", with([](Bmp& b) { b.sizeImage = 0x80000000u; })},
        // Found by fuzzing: the size check multiplied the bytes per pixel of
        // an unsupported bit count by huge extents before refusing it.
        {"16 bits, huge extents and a size", with([](Bmp& b) {
             // 0x1000 bits would be 512 bytes per pixel, so the bit count has to be refused before
             // it enters a product.
             b.bitCount = 0x1000; b.width = 0x5f30314e; b.height = 0x62617863; b.sizeImage = 16; })},
        {"32 bits, extents near 2^31 and a size", with([](Bmp& b) {
             // The bit count is supported here, but (2^31 - 1)^2 * 4 is about 1.8e19, beyond a
             // signed 64-bit integer, so the extents need a limit before they are multiplied.
             b.bitCount = 32; b.width = INT32_MAX; b.height = -INT32_MAX; b.sizeImage = 16; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::unique_ptr<Image> image = readBytes(c.bmp.bytes());
        const std::string printed =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_FALSE(image);
        // A refused bitmap must be silent on both streams; the null result is the only signal.
        EXPECT_EQ(printed, "");
    }

    // An otherwise readable file, so changing the first letter of its "BM" mark is the only reason
    // for refusal.
    std::string wrongType = with([](Bmp&) {}).bytes();
    wrongType[0] = 'X';
    EXPECT_FALSE(readBytes(wrongType));
    EXPECT_FALSE(readWindowsBitmap("/nonexistent-folder/a.bmp"));
    // A null path is a permitted argument and gives a null image.
    EXPECT_FALSE(readWindowsBitmap(nullptr));

    // A file cut anywhere, in its headers or its pixels, is refused; whole it
    // reads.
    Bmp b;
    b.bitCount = 8;
    b.width = 3;
    b.height = 3;
    // Four entries put the pixels at byte 70. The pixels hold 7, an index beyond this palette, and
    // the file must still read.
    b.paletteEntries = 4;
    b.pixels = std::string(12, '\x07');
    const std::string full = b.bytes();
    // The file has 54 + 16 + 12 = 82 bytes. With no stated size the derived one includes padding,
    // so even losing only the last padding byte is refused.
    for (size_t length = 0; length < full.size(); ++length)
        EXPECT_FALSE(readBytes(full.substr(0, length))) << length;
    EXPECT_TRUE(readBytes(full));
}

} // namespace
