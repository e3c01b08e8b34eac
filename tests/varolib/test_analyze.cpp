/*
 * Checks the Analyze 7.5 header and image pair in both directions. Writer tests build volumes in
 * memory, write them, and compare the header fields byte by byte at fixed offsets, so a wrong
 * struct layout in the library can't hide itself. Reader tests start from files made by nibabel or
 * by headerBytes, run the 8-bit and wide overloads on most inputs, and compare voxels, spacing and
 * printed text. Calls that print go through quietly, which hands the text back for checking. Files
 * live in a TempDir per test or per case, and returned images are owned by unique_ptr.
 */
#include <Common/Analyze.h>
#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using VARO::Image;
using VARO::ImageBase;

namespace {

// Turns each char into one wchar_t by value, with no decoding, so the result is right for ASCII
// paths only.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Used after a refused write to show that neither half of the pair was left on disk.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs f with standard output and error captured into *out.
template <typename F>
auto quietly(F f, std::string* out = nullptr)
{
    // Both captures must start before f runs and both must be collected afterwards. GoogleTest
    // allows one capture per stream at a time, so calls to quietly can't be nested.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = f();
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    // Standard output comes first and standard error second, whatever order they were printed in.
    // The string is replaced, not appended to, so a caller may reuse one variable for several
    // calls.
    if (out)
        *out = o + e;
    return result;
}

// Little-endian fields of a header file, read without the library's struct.
int16_t i16(const std::string& b, size_t at)
{
    // The uint8_t casts stop a negative char from spreading its sign bits into the other byte.
    // Bytes 5C 01 give 0x5C | 0x100 = 348.
    return static_cast<int16_t>(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
int32_t i32(const std::string& b, size_t at)
{
    uint32_t u = 0;
    // Goes from the highest byte, at + 3, down to the lowest, so the result doesn't depend on the
    // byte order of the host.
    for (int k = 3; k >= 0; --k)
        u = (u << 8) | uint8_t(b[at + k]);
    int32_t v;
    // Copying the bits keeps the pattern exactly, including for values with the top bit set.
    std::memcpy(&v, &u, 4);
    return v;
}
float f32(const std::string& b, size_t at)
{
    // Reuses the integer reader for byte order and then reinterprets the four bytes as a float; a
    // cast would convert the number instead.
    const int32_t i = i32(b, at);
    float v;
    std::memcpy(&v, &i, 4);
    return v;
}

// Bytes per element for bytesOf. Types not listed count as one byte, so a wider type added to the
// tests needs its own case here, or bytesOf would cover only part of the buffer.
size_t elementSize(Image* image)
{
    switch (image->getGLDataType()) {
    case VARO::VARO_GL_SHORT:
    case VARO::VARO_GL_UNSIGNED_SHORT:
        return 2;
    case VARO::VARO_GL_INT:
    case VARO::VARO_GL_UNSIGNED_INT:
    case VARO::VARO_GL_FLOAT:
        return 4;
    case VARO::VARO_GL_DOUBLE:
        return 8;
    default:
        return 1;
    }
}

std::string bytesOf(Image* image)
{
    // The explicit length keeps zero bytes, and comparing two such strings compares voxels bit for
    // bit, which a comparison of float values would not do.
    return std::string(static_cast<const char*>(image->getData()),
                       image->getElementCount() * elementSize(image));
}

// A valid header for a small volume, as the library writes it.
std::string headerBytes(int16_t datatype, int16_t bitpix, int w, int h, int d, int f)
{
    AnalyzeHeader hdr;
    // Clears all fields first, so those not set below, the intensity range among them, are zero
    // and the returned bytes are the same on each call.
    std::memset(&hdr, 0, sizeof hdr);
    hdr.sizeof_hdr = 348;
    // Four dimensions are in use: width, height, depth and frames. The casts below narrow to 16
    // bits, so callers must pass extents from -32768 to 32767.
    hdr.dim[0] = 4;
    hdr.dim[1] = int16_t(w);
    hdr.dim[2] = int16_t(h);
    hdr.dim[3] = int16_t(d);
    hdr.dim[4] = int16_t(f);
    hdr.datatype = datatype;
    hdr.bitpix = bitpix;
    hdr.pixdim[1] = hdr.pixdim[2] = hdr.pixdim[3] = 1.0f;
    return std::string(reinterpret_cast<const char*>(&hdr), sizeof hdr);
}

// ---------------------------------------------------------------- writer

TEST(AnalyzeWriter, FloatVolumeGivesPublishedHeaderAndRawDataThatNibabelReads)
{
    testutil::TempDir tmp;
    ImageBase<float> image;
    image.init(64, 64, 10, 1, 1);
    float* v = image.getBuffer();
    // Values run from (0 - 300) * 0.25 = -75 to (976 - 300) * 0.25 = 169 in steps of a quarter,
    // all exact in a float, so later comparisons need no tolerance.
    for (size_t i = 0; i < image.getElementCount(); ++i)
        v[i] = float(int(i % 977) - 300) * 0.25f;
    image.setSpacing(0.5f, 0.5f, 2.0f, 1.0f);
    // Has to come before the write, since the header's global range is taken from the range stored
    // in the image.
    image.computeMinMax();

    const std::string base = tmp.file("vol");
    // The name is passed without an extension; the writer adds .hdr and .img itself.
    ASSERT_EQ(quietly([&] { return writeAnalyzeImage(widen(base).c_str(), &image); }), 0);

    const std::string hdr = testutil::readFile(base + ".hdr");
    ASSERT_EQ(hdr.size(), 348u);
    EXPECT_EQ(i32(hdr, 0), 348);
    EXPECT_EQ(hdr[38], 'r');
    // The dimension fields are 16 bits wide from byte 40, so dim[3], the depth of 10, sits at byte
    // 46. dim[4] holds the single frame and the rest stay zero.
    const int16_t dims[8] = {4, 64, 64, 10, 1, 0, 0, 0};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(i16(hdr, 40 + 2 * k), dims[k]) << "dim[" << k << "]";
    // Data type code 16 is the format's 32-bit float, and the next field repeats the size in bits.
    EXPECT_EQ(i16(hdr, 70), 16);
    EXPECT_EQ(i16(hdr, 72), 32);
    // The spacing set above has a fourth value of 1, yet pixdim[4] is expected to be 0: the writer
    // stores only the three spatial spacings.
    const float pixdim[8] = {0, 0.5f, 0.5f, 2.0f, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f32(hdr, 76 + 4 * k), pixdim[k]) << "pixdim[" << k << "]";
    // The voxel offset, just after pixdim (76 + 8 * 4 = 108). Zero means the data begins at the
    // first byte of the .img file.
    EXPECT_EQ(f32(hdr, 108), 0.0f);
    // The range is -75 to 169, both whole numbers, so the conversion to int loses nothing here.
    // Fractions have their own test below.
    EXPECT_EQ(i32(hdr, 140), int(image.getMaxValue()));
    EXPECT_EQ(i32(hdr, 144), int(image.getMinValue()));

    const std::string data = testutil::readFile(base + ".img");
    // 64 * 64 * 10 voxels of 4 bytes make 163840, so there is no room for padding or an extra
    // header.
    ASSERT_EQ(data.size(), 163840u);
    EXPECT_EQ(data, bytesOf(&image));

    // An independent reader sees the same volume.
    const std::string script = R"(
import sys, numpy as np, nibabel as nib
img = nib.load(sys.argv[1] + '.hdr')
print(' '.join(str(s) for s in img.shape))
print(' '.join('%g' % z for z in img.header.get_zooms()[:3]))
open(sys.argv[1] + '.nib', 'wb').write(np.asarray(img.dataobj).astype('<f4').tobytes(order='F'))
)";
    std::string out;
    // The script writes its array in Fortran order, x running fastest, which is the order of the
    // image buffer. That makes the final byte comparison valid.
    ASSERT_EQ(testutil::runPython(script, {base}, &out), 0) << out;
    EXPECT_EQ(out, "64 64 10 1\n0.5 0.5 2\n");
    EXPECT_EQ(testutil::readFile(base + ".nib"), data);
}

TEST(AnalyzeWriter, ReadersGiveBackVoxelsSpacingAndRange)
{
    // The element type is a template argument, so each case carries a function that builds its
    // image and returns it as the common base type. The caller owns the result.
    struct Case {
        const char* name;
        std::function<Image*()> make;
    };
    const Case cases[] = {
        {"uchar", [] { auto* i = new ImageBase<unsigned char>(); i->init(5, 3, 2, 1, 1); return static_cast<Image*>(i); }},
        {"short", [] { auto* i = new ImageBase<short>(); i->init(4, 4, 3, 1, 1); return static_cast<Image*>(i); }},
        {"float two frames", [] { auto* i = new ImageBase<float>(); i->init(3, 2, 2, 2, 1); return static_cast<Image*>(i); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir tmp;
        std::unique_ptr<Image> image(c.make());
        // The product modulo 101 gives 0 to 100, shifted to -50 to 50 for the types that have a
        // sign. Element 1 is 37 in the byte image and -13 in the others.
        for (size_t i = 0; i < image->getElementCount(); ++i)
            image->setValueAt(float(int(i * 37 % 101) - (image->getGLDataType() == VARO::VARO_GL_UNSIGNED_BYTE ? 0 : 50)), i);
        // The fourth spacing of 7 is there to show that it is not kept: the readers must return 1
        // for that axis.
        image->setSpacing(0.25f, 1.5f, 3.0f, 7.0f);
        image->computeMinMax();
        const std::string base = tmp.file("round");
        ASSERT_EQ(quietly([&] { return writeAnalyzeImage(base.c_str(), image.get()); }), 0);

        const std::string hdrPath = base + ".hdr";
        // Both overloads must return the same image, but they word their progress message
        // differently, so the text is checked per overload.
        for (bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide reader" : "8-bit reader");
            std::string out;
            std::unique_ptr<Image> back(quietly(
                [&] {
                    return wide ? readAnalyzeImage(widen(hdrPath).c_str())
                                : readAnalyzeImage(hdrPath.c_str());
                },
                &out));
            ASSERT_TRUE(back) << out;
            EXPECT_EQ(back->getGLDataType(), image->getGLDataType());
            EXPECT_EQ(back->getNumberOfChannels(), 1);
            for (int axis = 0; axis < 4; ++axis)
                EXPECT_EQ(back->getDimension(axis), image->getDimension(axis));
            EXPECT_EQ(back->getSpacing(0), 0.25f);
            EXPECT_EQ(back->getSpacing(1), 1.5f);
            EXPECT_EQ(back->getSpacing(2), 3.0f);
            EXPECT_EQ(back->getSpacing(3), 1.0f);
            EXPECT_EQ(bytesOf(back.get()), bytesOf(image.get()));
            // All voxels are whole numbers, so the range survives the integer fields of the header
            // even for the float image.
            EXPECT_EQ(back->getLowerIntensity(0), image->getMinValue());
            EXPECT_EQ(back->getUpperIntensity(0), image->getMaxValue());
            EXPECT_NE(out.find(wide ? "Loading data file \"" + base + ".img\" ..."
                                    : "Loading file " + base + ".img"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("Loaded Image, resolution "), std::string::npos) << out;
        }
    }
}

TEST(AnalyzeWriter, RefusesVolumesItCannotRepresentAndCreatesNoFile)
{
    struct Case {
        const char* name;
        std::function<Image*()> make;
        const char* message;
    };
    const char* const typeMessage = "Error: Datatype not supported by Analyze format!";
    // Builds the same 2 x 2 image for any element type, so in those cases the type is the only
    // reason for refusal.
    auto one = [](auto* i) { i->init(2, 2, 1, 1, 1); return static_cast<Image*>(i); };
    // The extents are stored in signed 16-bit fields, so 32768 is the first width that doesn't
    // fit. The last case never calls init; an image without voxels is turned down with the same
    // message as one with three channels.
    const Case cases[] = {
        {"char", [&] { return one(new ImageBase<char>()); }, typeMessage},
        {"unsigned short", [&] { return one(new ImageBase<unsigned short>()); }, typeMessage},
        {"int", [&] { return one(new ImageBase<int>()); }, typeMessage},
        {"unsigned int", [&] { return one(new ImageBase<unsigned int>()); }, typeMessage},
        {"double", [&] { return one(new ImageBase<double>()); }, typeMessage},
        {"three channels",
         [] { auto* i = new ImageBase<unsigned char>(); i->init(2, 2, 1, 1, 3); return static_cast<Image*>(i); },
         "one channel"},
        {"width 32768",
         [] { auto* i = new ImageBase<short>(); i->init(32768, 1, 1, 1, 1); return static_cast<Image*>(i); },
         "32767"},
        {"frames 40000",
         [] { auto* i = new ImageBase<unsigned char>(); i->init(1, 1, 1, 40000, 1); return static_cast<Image*>(i); },
         "32767"},
        {"no voxels", [] { return static_cast<Image*>(new ImageBase<float>()); }, "one channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir tmp;
        std::unique_ptr<Image> image(c.make());
        const std::string base = tmp.file("refused");
        std::string out;
        // The file writer is only required to return something other than zero here, while the
        // stream writer below must return exactly 1.
        EXPECT_NE(quietly([&] { return writeAnalyzeImage(widen(base).c_str(), image.get()); }, &out), 0);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Passes only if the image is checked before either file is opened, or if the files are
        // removed again.
        EXPECT_FALSE(exists(base + ".hdr"));
        EXPECT_FALSE(exists(base + ".img"));

        // The stream variant must also decide before its first byte; a header already written to a
        // stream could not be taken back.
        std::ostringstream header, data;
        EXPECT_EQ(quietly([&] { return writeAnalyzeStreams(header, data, image.get()); }), 1);
        EXPECT_TRUE(header.str().empty());
        EXPECT_TRUE(data.str().empty());
    }
}

TEST(AnalyzeWriter, GlobalMaximumAndMinimumTruncateTowardZeroAndSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float min, max;
        // Expected results after dropping the fraction: -5.5 becomes -5 and -1.2 becomes -1, not
        // -6 and -2. Converting NaN or an out-of-range float to int is undefined in C++, so the
        // writer needs explicit handling: 1e20 and infinity give the nearest limit, NaN gives 0.
        int32_t glmin, glmax;
    } const cases[] = {
        {-0.7f, 3.9f, 0, 3},
        {-5.5f, -1.2f, -5, -1},
        {-1e20f, 1e20f, INT32_MIN, INT32_MAX},
        {-inf, inf, INT32_MIN, INT32_MAX},
        {std::nanf(""), std::nanf(""), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        ImageBase<float> image;
        image.init(2, 1, 1, 1, 1);
        // Sets the stored range directly instead of computing it from the voxels, which lets the
        // cases use limits such as NaN and infinity.
        image.setValueRange(c.min, c.max);
        std::ostringstream header, data;
        ASSERT_EQ(writeAnalyzeStreams(header, data, &image), 0);
        const std::string h = header.str();
        ASSERT_EQ(h.size(), 348u);
        EXPECT_EQ(i32(h, 140), c.glmax);
        EXPECT_EQ(i32(h, 144), c.glmin);
        // Two voxels of 4 bytes each.
        EXPECT_EQ(data.str().size(), 8u);
    }
}

TEST(AnalyzeWriter, UnwritableFolderGivesFailureAndMessage)
{
    ImageBase<short> image;
    image.init(2, 2, 1, 1, 1);
    std::string out;
    // The image itself is valid, so the folder is the only cause of failure. The message names the
    // .hdr file, which shows that the header is the first file to be created.
    EXPECT_EQ(quietly([&] { return writeAnalyzeImage("/nonexistent-folder/vol", &image); }, &out), 1);
    EXPECT_NE(out.find("Error: Could not create file: /nonexistent-folder/vol.hdr"), std::string::npos)
        << out;
}

// ---------------------------------------------------------------- reader

TEST(AnalyzeReader, ReadsBigEndianPairsWrittenByNibabel)
{
    // Voxel (1, 0, 0) has v = 7, which is stored as 7 for uint8, as -93 for int16 and as -93 *
    // 0.375 = -34.875 for float32. The expected values are dumped as little-endian doubles, which
    // hold all three types exactly, so one comparison serves them all.
    const std::string script = R"(
import sys, numpy as np, nibabel as nib
base, dt = sys.argv[1], sys.argv[2]
shape = (5, 4, 3)
x, y, z = np.indices(shape)
v = (x * 7 + y * 13 + z * 31) % 200
data = (v if dt == 'uint8' else v - 100).astype(dt)
if dt == 'float32':
    data = data * np.float32(0.375)
hdr = nib.AnalyzeHeader(endianness='>')
hdr.set_data_dtype(dt)
hdr.set_data_shape(shape)
hdr.set_zooms((0.75, 1.25, 3.0))
nib.save(nib.AnalyzeImage(data, None, header=hdr), base + '.hdr')
open(base + '.expected', 'wb').write(data.astype('<f8').tobytes(order='F'))
)";
    struct Case {
        const char* dtype;
        VARO::GLenum type;
    } const cases[] = {
        {"int16", VARO::VARO_GL_SHORT},
        {"float32", VARO::VARO_GL_FLOAT},
        {"uint8", VARO::VARO_GL_UNSIGNED_BYTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dtype);
        testutil::TempDir tmp;
        const std::string base = tmp.file("nib");
        std::string pyout;
        ASSERT_EQ(testutil::runPython(script, {base, c.dtype}, &pyout), 0) << pyout;
        const std::string hdr = testutil::readFile(base + ".hdr");
        ASSERT_EQ(hdr.size(), 348u);
        // A small count has a zero high byte, which comes first only in big-endian order. Without
        // this check the test could pass on a little-endian file and never exercise the byte swap.
        ASSERT_EQ(hdr[40], 0);  // dim[0] stored big-endian
        const std::string expected = testutil::readFile(base + ".expected");
        ASSERT_EQ(expected.size(), 60u * 8u);

        for (bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide reader" : "8-bit reader");
            std::string out;
            std::unique_ptr<Image> image(quietly(
                [&] {
                    const std::string path = base + ".hdr";
                    return wide ? readAnalyzeImage(widen(path).c_str()) : readAnalyzeImage(path.c_str());
                },
                &out));
            ASSERT_TRUE(image) << out;
            EXPECT_EQ(image->getGLDataType(), c.type);
            EXPECT_EQ(image->getWidth(), 5);
            EXPECT_EQ(image->getHeight(), 4);
            EXPECT_EQ(image->getDepth(), 3);
            // The script's shape has three axes, and the missing fourth must read as one frame,
            // not zero.
            EXPECT_EQ(image->getNumberOfFrames(), 1);
            EXPECT_EQ(image->getSpacing(0), 0.75f);
            EXPECT_EQ(image->getSpacing(1), 1.25f);
            EXPECT_EQ(image->getSpacing(2), 3.0f);
            for (size_t i = 0; i < 60; ++i) {
                double e;
                std::memcpy(&e, expected.data() + 8 * i, 8);
                // ASSERT stops at the first wrong element, since one bad swap would otherwise
                // report up to 60 failures.
                ASSERT_EQ(image->getValueAt(i), float(e)) << "element " << i;
            }
        }
    }
}

// The cut is by length, not by looking for an extension: "c.hdr.bak" loses "bak" and becomes
// "c.hdr.img", and "b.HDR" gives "b.img" in lower case.
TEST(AnalyzeReader, DataPathReplacesTheLastThreeCharactersOfTheHeaderPath)
{
    struct Case {
        const char* headerName;
        const char* dataName;
    } const cases[] = {
        {"a.hdr", "a.img"},
        {"b.HDR", "b.img"},
        {"c.hdr.bak", "c.hdr.img"},
    };
    const std::string hdr = headerBytes(ANALYZE_DT_UNSIGNED_CHAR, 8, 2, 2, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerName);
        testutil::TempDir tmp;
        ASSERT_TRUE(testutil::writeFile(tmp.file(c.headerName), hdr));
        ASSERT_TRUE(testutil::writeFile(tmp.file(c.dataName), std::string("\x01\x02\x03\x04", 4)));
        std::unique_ptr<Image> image(quietly([&] { return readAnalyzeImage(tmp.file(c.headerName).c_str()); }));
        ASSERT_TRUE(image);
        // Element 1 * 2 + 1 = 3, the last of the four bytes, so the right data file was found and
        // read to its end.
        EXPECT_EQ(image->getValue(1, 1, 0, 0, 0), 4.0f);
    }
}

TEST(AnalyzeReader, UnknownDatatypeGivesNullWithoutMessage)
{
    testutil::TempDir tmp;
    // 64 data bytes are more than the 2 * 2 * 4 = 16 that the header asks for, which leaves the
    // data type as the only reason to refuse.
    for (int16_t datatype : {int16_t(0), int16_t(1), int16_t(8), int16_t(64), int16_t(512)}) {
        SCOPED_TRACE(datatype);
        ASSERT_TRUE(testutil::writeFile(tmp.file("t.hdr"), headerBytes(datatype, 32, 2, 2, 1, 1)));
        ASSERT_TRUE(testutil::writeFile(tmp.file("t.img"), std::string(64, '\0')));
        for (bool wide : {false, true}) {
            std::string out;
            std::unique_ptr<Image> image(quietly(
                [&] {
                    return wide ? readAnalyzeImage(widen(tmp.file("t.hdr")).c_str())
                                : readAnalyzeImage(tmp.file("t.hdr").c_str());
                },
                &out));
            EXPECT_FALSE(image);
            // Unlike the other failures tested here, this one must print nothing at all, not even
            // the loading message.
            EXPECT_EQ(out, "");
        }
    }
}

TEST(AnalyzeReader, HostileSizesAndShortFilesGiveNull)
{
    struct Case {
        const char* name;
        std::string header;
        size_t dataBytes;
        const char* message;
    };
    // 32767 to the fourth power is about 1.15e18 voxels, so the size has to be refused before
    // memory is requested. The short file lacks one byte of 4 * 4 * 2 * 2 = 64. The zeros in its
    // message agree with the range fields that headerBytes leaves at zero.
    const Case cases[] = {
        {"dims 32767 in all fields", headerBytes(ANALYZE_DT_FLOAT, 32, 32767, 32767, 32767, 32767), 64,
         "Invalid image size"},
        {"negative width", headerBytes(ANALYZE_DT_SIGNED_SHORT, 16, -3, 2, 1, 1), 64, "Invalid image size"},
        {"zero depth", headerBytes(ANALYZE_DT_SIGNED_SHORT, 16, 2, 2, 0, 1), 64, "Invalid image size"},
        {"negative frames", headerBytes(ANALYZE_DT_SIGNED_SHORT, 16, 2, 2, 1, -1), 64, "Invalid image size"},
        {"data one byte short", headerBytes(ANALYZE_DT_SIGNED_SHORT, 16, 4, 4, 2, 1), 63,
         "Error occured while loading image data, expected resolution 4 x 4 x 2, min 0, max = 0"},
        {"no data", headerBytes(ANALYZE_DT_FLOAT, 32, 4, 4, 2, 1), 0,
         "Error occured while loading image data, expected resolution 4 x 4 x 2, min 0, max = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir tmp;
        ASSERT_TRUE(testutil::writeFile(tmp.file("h.hdr"), c.header));
        ASSERT_TRUE(testutil::writeFile(tmp.file("h.img"), std::string(c.dataBytes, '\x11')));
        for (bool wide : {false, true}) {
            std::string out;
            std::unique_ptr<Image> image(quietly(
                [&] {
                    return wide ? readAnalyzeImage(widen(tmp.file("h.hdr")).c_str())
                                : readAnalyzeImage(tmp.file("h.hdr").c_str());
                },
                &out));
            // Holding the result in a unique_ptr frees the image even if a reader wrongly returns
            // one.
            EXPECT_FALSE(image);
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }
}

TEST(AnalyzeReader, MissingFilesTruncatedHeadersAndShortPathsGiveNull)
{
    testutil::TempDir tmp;
    const std::string full = headerBytes(ANALYZE_DT_SIGNED_SHORT, 16, 2, 2, 1, 1);
    // A complete data file of 2 * 2 * 2 = 8 bytes, so within the loop only the header can cause
    // the failure.
    ASSERT_TRUE(testutil::writeFile(tmp.file("t.img"), std::string(8, '\x01')));
    // Covers each length from 0 to 347, so a cut in the middle of any field is tried as well.
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(testutil::writeFile(tmp.file("t.hdr"), full.substr(0, length)));
        std::string out;
        EXPECT_FALSE(quietly([&] { return readAnalyzeImage(tmp.file("t.hdr").c_str()); }, &out));
        EXPECT_NE(out.find("Could not read Analyze header from file \"" + tmp.file("t.hdr") + "\""),
                  std::string::npos);
        EXPECT_FALSE(quietly([&] { return readAnalyzeImage(widen(tmp.file("t.hdr")).c_str()); }));
    }
    // The complete header reads.
    ASSERT_TRUE(testutil::writeFile(tmp.file("t.hdr"), full));
    // The counterpart to the loop: one more byte and the same pair loads, so the refusals above
    // came from the length alone.
    std::unique_ptr<Image> image(quietly([&] { return readAnalyzeImage(tmp.file("t.hdr").c_str()); }));
    EXPECT_TRUE(image);

    std::string out;
    EXPECT_FALSE(quietly([&] { return readAnalyzeImage(tmp.file("missing.hdr").c_str()); }, &out));
    // Compared as a whole, so nothing else may be printed. The two overloads word this message
    // differently.
    EXPECT_EQ(out, "Can't open:<" + tmp.file("missing.hdr") + ">\n");
    EXPECT_FALSE(quietly([&] { return readAnalyzeImage(widen(tmp.file("missing.hdr")).c_str()); }, &out));
    EXPECT_EQ(out, "Can't open Analyze header file \"" + tmp.file("missing.hdr") + "\"\n");

    // A header path too short to name a data file.
    const std::string cwd = std::filesystem::current_path();
    // A two-character path has to be relative, because a path inside the temporary folder would be
    // longer. The working directory belongs to the whole process, so it is put back at the end for
    // the tests that follow.
    std::filesystem::current_path(tmp.path());
    // Holds a complete header, so the refusal is due to the name: it has no three characters to
    // replace.
    ASSERT_TRUE(testutil::writeFile("ab", full));
    EXPECT_FALSE(quietly([&] { return readAnalyzeImage("ab"); }));
    EXPECT_FALSE(quietly([&] { return readAnalyzeImage(L"ab"); }));
    std::filesystem::current_path(cwd);
}

TEST(AnalyzeHeaderSwap, ReversesNumericFieldsOfKeyAndDimensionOnly)
{
    AnalyzeHeader h;
    std::memset(&h, 0, sizeof h);
    // Patterns whose bytes all differ, so that a swap of the wrong width or a partial one would
    // show.
    h.sizeof_hdr = 0x01020304;
    h.dim[0] = 0x0102;
    h.dim[7] = 0x0304;
    h.pixdim[3] = 2.0f;
    h.funused3 = 2.0f;
    h.glmin = 0x0A0B0C0D;
    h.views = 0x01020304;
    swapAnalyzeHeader(&h);
    EXPECT_EQ(h.sizeof_hdr, 0x04030201);
    EXPECT_EQ(h.dim[0], 0x0201);
    EXPECT_EQ(h.dim[7], 0x0403);
    // 2.0f is 0x40000000, and reversed it becomes 0x00000040, a tiny number that compares unequal
    // to 2.
    EXPECT_NE(h.pixdim[3], 2.0f);
    // Reversing the bytes would change this value and that of views, so equality shows that the
    // swap leaves both fields alone.
    EXPECT_EQ(h.funused3, 2.0f);
    EXPECT_EQ(h.glmin, 0x0D0C0B0A);
    EXPECT_EQ(h.views, 0x01020304);
    // Swapping twice restores the header, so the same function serves for either direction of
    // conversion.
    swapAnalyzeHeader(&h);
    EXPECT_EQ(h.pixdim[3], 2.0f);
}

} // namespace
