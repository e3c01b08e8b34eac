// The volume file formats behind the serializer interfaces: descriptions and
// branches, which objects and files each accepts, the bitmap and sample-text
// writers byte for byte, the path writers and readers against independent
// readers and writers (nibabel, numpy, Pillow), the VIS voxel-size dialog, and
// hostile files.
#include "files/ImageObjectSerializers.h"

#include "files/dicom/DicomReader.h"
#include "views/SliceSelector.h"
#include "views/SparselySampledImageObject.h"
#include "views/VaroImageObject.h"
#include "testutil.h"

#include <Common/Image.h>
#include <Common/ImageBase.h>
#include <Common/VisFile.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

using testutil::TempDir;

// Voxel (x, y, z) holds scale * (x + 10 * y + 100 * z). With sides of at most 10 the value spells
// out its position: (3, 2, 1) is 123 at scale 1, so a swapped axis shows at once. Larger volumes
// repeat values, as (10, 0, 0) and (0, 1, 0) are both 10.
std::unique_ptr<VaroImageObject> makeVolume(int w, int h, int d, float scale = 1.0f)
{
    auto* image = new VARO::ImageBase<float>();
    image->init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->setValue(scale * static_cast<float>(x + 10 * y + 100 * z), x, y, z, 0, 0);
    image->computeMinMax();
    return std::unique_ptr<VaroImageObject>(new VaroImageObject(image, QStringLiteral("vol"), nullptr));
}

// The modulo keeps values within a byte: voxel (5, 4, 3) holds (35 + 52 + 87) % 251 = 174. The
// three spacings differ from each other, so a writer or reader that mixes up axes is caught by the
// voxel sizes as well as the voxels.
std::unique_ptr<VaroImageObject> makeByteVolume(int w, int h, int d)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->setValue(static_cast<float>((x * 7 + y * 13 + z * 29) % 251), x, y, z, 0, 0);
    image->setSpacing(0.5f, 0.75f, 2.0f, 1.0f);
    image->computeMinMax();
    return std::unique_ptr<VaroImageObject>(new VaroImageObject(image, QStringLiteral("bytes"), nullptr));
}

// The path interfaces take a const wchar_t*. Keep the result in a variable while its c_str() is in
// use, since the pointer dies with the string.
std::wstring wide(const std::string& utf8)
{
    return pathToWide(QString::fromStdString(utf8));
}

// Reads four bytes, lowest first, whatever the byte order of the machine. Going from the highest
// byte down, 56 04 00 00 (hex) becomes 0x456 = 1110. Without the cast to unsigned char, bytes from
// 0x80 up would be sign-extended over the others. Bounds are the caller's business.
uint32_t le32(const std::string& bytes, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

// Both bytes are promoted to int before the shift, so the upper one is not lost; the outer cast
// narrows the sum back to 16 bits.
uint16_t le16(const std::string& bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Runs action on the first modal widget that shows up, from the event loop
// of whatever modal dialog is running. The timer stops once it has acted.
QTimer* whenModal(std::function<void(QWidget*)> action)
{
    // On the heap and without a parent, because it has to outlive this function. It deletes itself
    // once it has acted; if no modal widget shows up it goes on polling, and the caller must
    // delete it.
    auto* timer = new QTimer();
    timer->setInterval(10);
    // The action is copied into the connection, as this function has long returned when the timer
    // fires. Whatever the action captured by reference must still be alive when the dialog opens.
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before the action runs, because an action may process events, and another tick
        // would then run it again on the same dialog. Deleted later and not at once, since the
        // timer is still emitting the signal that led here.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
    return timer;
}

// A VIS stream of the given size (header as the library writes it).
std::string visBytes(int w, int h, int d)
{
    auto image = makeByteVolume(w, h, d);
    std::ostringstream out;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string does not allow.
    EXPECT_TRUE(writeVisStream(out, image->image(), "x", nullptr, 0, 0));
    return out.str();
}

} // namespace

// ---------------------------------------------------------------- descriptions

TEST(VolumeFormats, DescriptionsMimeTypesExtensionsAndBranches)
{
    // A row describes either a writer or a reader and leaves the other pointer null. The owner
    // keeps that object alive as long as the table.
    struct Case {
        std::shared_ptr<void> owner;
        AbstractImageObjectSerializer* writer;
        AbstractImageObjectUnserializer* reader;
        const char* description;
        const char* mime;
        const char* extension;
        const char* branch;
    };
    auto w = [](AbstractImageObjectSerializer* s, const char* d, const char* m, const char* e,
                const char* b) {
        // shared_ptr<void> lets one field own two unrelated class families. The deleter casts back
        // to the very type the void pointer was made from, which is what makes the cast valid.
        return Case{std::shared_ptr<void>(s, [](void* p) {
                        delete static_cast<AbstractImageObjectSerializer*>(p);
                    }),
                    s, nullptr, d, m, e, b};
    };
    auto r = [](AbstractImageObjectUnserializer* u, const char* d, const char* m, const char* e,
                const char* b) {
        // This void pointer was made from a reader pointer, so it needs its own deleter; the
        // writers' cast would be to the wrong type.
        return Case{std::shared_ptr<void>(u, [](void* p) {
                        delete static_cast<AbstractImageObjectUnserializer*>(p);
                    }),
                    nullptr, u, d, m, e, b};
    };
    // Reading and writing need not use the same branch: the bitmap is written to a stream but read
    // from a path, while VIS uses streams both ways.
    const Case cases[] = {
        w(new VisSerializer, "Zavivaroru VIS format", "application/x-grosshadern-vis", "vis", "stream"),
        w(new TextSerializer, "Text (tab separated values)", "text/plain", "txt", "stream"),
        w(new AnalyzeSerializer, "Analyze file", "application/x-analyze", "hdr", "file system"),
        w(new MhdSerializer, "MetaImage file", "application/x-meta-image", "mhd", "file system"),
        w(new WindowsBitmapSerializer, "Windows bitmap", "image/bmp", "bmp", "stream"),
        r(new VisUnserializer, "Zavivaroru VIS format", "application/x-grosshadern-vis", "vis",
          "continuous stream"),
        r(new AnalyzeUnserializer, "Analyze file", "application/x-analyze", "hdr", "file system"),
        r(new MhdUnserializer, "MetaImage file", "application/x-meta-image", "mhd", "file system"),
        r(new WindowsBitmapUnserializer, "Windows bitmap", "image/bmp", "bmp", "file system"),
        r(new DcmUnserializer, "Dicom file", "application/dicom", "dcm", "file system"),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        if (c.writer) {
            EXPECT_EQ(c.writer->description(), c.description);
            EXPECT_EQ(c.writer->mimeType(), c.mime);
            EXPECT_EQ(c.writer->extension(), c.extension);
            // A writer found in neither branch gives "none", which matches no row and so fails.
            const bool stream = dynamic_cast<StreamImageObjectSerializer*>(c.writer) != nullptr;
            const bool files = dynamic_cast<FileSystemImageObjectSerializer*>(c.writer) != nullptr;
            EXPECT_EQ(stream ? "stream" : files ? "file system" : "none", std::string(c.branch));
        } else {
            EXPECT_EQ(c.reader->description(), c.description);
            EXPECT_EQ(c.reader->mimeTypes(), QStringList{c.mime});
            EXPECT_EQ(c.reader->extensions(), QStringList{c.extension});
            const bool stream =
                dynamic_cast<ContinuousStreamImageObjectUnserializer*>(c.reader) != nullptr;
            const bool files = dynamic_cast<FileSystemImageObjectUnserializer*>(c.reader) != nullptr;
            // Exactly one branch must be found. Without this check a reader in both, or in
            // neither, could still pass the comparison of names that follows.
            EXPECT_NE(stream, files);
            EXPECT_EQ(stream ? "continuous stream" : "file system", std::string(c.branch));
        }
    }
}

// ---------------------------------------------------------------- canSerialize

TEST(VolumeFormats, WhichObjectsEachWriterAccepts)
{
    auto small = makeVolume(8, 4, 3);
    // This volume and the next have one side of 250, which is not a multiple of 4, once as the
    // width and once as the height. The sizes the bitmap writer is expected to take, 8 x 4 and 4 x
    // 8, are multiples of 4 both ways.
    auto narrow = makeVolume(250, 256, 1);
    auto flat = makeVolume(256, 250, 1);
    auto source = makeVolume(4, 8, 8);
    SliceSelector selector(source.get(), 2, 1.0);  // 4 x 8 plane
    SparselySampledImageObject samples(QStringLiteral("s"), nullptr);
    VaroImageObject noImage;

    VisSerializer vis;
    AnalyzeSerializer analyze;
    MhdSerializer mhd;
    WindowsBitmapSerializer bmp;
    TextSerializer text;
    // The order must match the columns of the accepted array, which is read with the same index.
    AbstractImageObjectSerializer* writers[] = {&vis, &analyze, &mhd, &bmp, &text};

    struct Case {
        const char* name;
        ImageObject* object;
        bool accepted[5];  // vis, analyze, mhd, bmp, text
    };
    // Null and a volume object without an image are asked of each writer too, so canSerialize has
    // to cope with both. No object in the table is taken by the text writer and a volume writer
    // alike.
    const Case cases[] = {
        {"null", nullptr, {false, false, false, false, false}},
        {"8x4x3 volume", small.get(), {true, true, true, true, false}},
        {"250x256 volume", narrow.get(), {true, true, true, false, false}},
        {"256x250 volume", flat.get(), {true, true, true, false, false}},
        {"slice selector", &selector, {true, true, true, true, false}},
        {"sparse samples", &samples, {false, false, false, false, true}},
        {"volume object without image", &noImage, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string(c.name) + " / " + writers[i]->description().toStdString());
            EXPECT_EQ(writers[i]->canSerialize(c.object), c.accepted[i]);
        }
    }
}

// ---------------------------------------------------------------- bitmap

TEST(VolumeFormats, BitmapHeaderPaletteAndPixels)
{
    // 8 x 4 x 2 float volume, window [16, 272]; row 0 holds the probe values.
    auto* image = new VARO::ImageBase<float>();
    image->init(8, 4, 2, 1, 1);
    const float probes[8] = {-50, 17, 144, 271, 272, 400, 16, 15};
    // The window starts at 16 and is 272 - 16 = 256 wide. 144 gives 128 / 256 * 255 = 127.5,
    // expected as 127, and 17 gives 0.996, expected as 0: fractions are cut off, not rounded.
    // Values up to 16 give 0 and those from 272 on give 255.
    const int expected[8] = {0, 0, 127, 254, 255, 255, 0, 0};
    for (int x = 0; x < 8; ++x) {
        image->setValue(probes[x], x, 0, 0, 0, 0);
        // The remaining rows run from 16 + 10 * 8 = 96 to 16 + 10 * 31 = 326, so they hold pixels
        // inside the window as well as some past its upper end of 272.
        for (int y = 1; y < 4; ++y)
            image->setValue(16.0f + 10.0f * static_cast<float>(x + 8 * y), x, y, 0, 0, 0);
        for (int y = 0; y < 4; ++y)
            image->setValue(1000.0f, x, y, 1, 0, 0);  // slice 1 must not appear
    }
    // Set by hand: a window measured from the voxels would take in the 1000 of slice 1 and the -50
    // of row 0, and none of the expected bytes would hold.
    image->setIntensityRange(16.0f, 272.0f, 0);
    VaroImageObject volume(image, QStringLiteral("b"), nullptr);

    WindowsBitmapSerializer writer;
    std::ostringstream out;
    ASSERT_TRUE(writer.serialize(&volume, out));
    const std::string bytes = out.str();
    // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes make 1078. The
    // 8 x 4 pixels add 32 without padding, as a row of 8 is already a multiple of 4. An ASSERT,
    // because the checks below index as far as the last byte.
    ASSERT_EQ(bytes.size(), 1078u + 32u);

    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // The header fields in file order, each read in the width the bitmap format gives it. The
    // signature is the two bytes before them.
    const uint32_t fields[] = {le32(bytes, 2), le16(bytes, 6), le16(bytes, 8), le32(bytes, 10),
                               le32(bytes, 14), le32(bytes, 18), le32(bytes, 22), le16(bytes, 26),
                               le16(bytes, 28), le32(bytes, 30), le32(bytes, 34), le32(bytes, 38),
                               le32(bytes, 42), le32(bytes, 46), le32(bytes, 50)};
    // File size, two reserved words and pixel offset; then the info header with its size of 40,
    // width, height, one plane, 8 bits, no compression, 32 bytes of pixels, and 1000 pixels per
    // metre, which is 1 mm. The positive height means that the bottom row comes first.
    const uint32_t wanted[] = {1078 + 32, 0, 0, 1078, 40, 8, 4, 1, 8, 0, 32, 1000, 1000, 0, 0};
    for (size_t i = 0; i < sizeof wanted / sizeof wanted[0]; ++i)
        EXPECT_EQ(fields[i], wanted[i]) << "field " << i;
    // The palette starts at 54, after both headers. Entry i has blue, green and red equal to i and
    // a zero fourth byte, which makes a pixel's byte its grey level.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(bytes[54 + 4 * i]), i);
        EXPECT_EQ(static_cast<unsigned char>(bytes[55 + 4 * i]), i);
        EXPECT_EQ(static_cast<unsigned char>(bytes[56 + 4 * i]), i);
        EXPECT_EQ(bytes[57 + 4 * i], 0);
    }
    // Row 0 of the volume is the first row in the file, so the writer turns nothing over.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(static_cast<unsigned char>(bytes[1078 + x]), expected[x]) << probes[x];
    // These rows are compared with pixelByte, which ties the writer to the function the next test
    // checks alone. Its last argument is the width of the window, 256, not its upper end, 272.
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(static_cast<unsigned char>(bytes[1078 + 8 * y + x]),
                      WindowsBitmapSerializer::pixelByte(16.0 + 10.0 * (x + 8 * y), 16.0, 256.0));
}

TEST(VolumeFormats, BitmapPixelOfAnEmptyWindowOrOddValues)
{
    struct Case {
        // w is the width of the window, not its upper end, and the table also gives it as zero,
        // negative and NaN.
        double value, low, w;
        int byte;
    };
    const double inf = INFINITY;
    // A window without a usable width splits the values at low: with low 5 and width 0, 5 gives 0
    // and 5.001 gives 255. A width of NaN or -2 behaves the same way. A NaN value gives 0, and the
    // infinities go to the nearer end.
    const Case cases[] = {
        {5, 5, 0, 0}, {4, 5, 0, 0}, {5.001, 5, 0, 255}, {1e30, 5, 0, 255},
        {NAN, 0, 10, 0}, {inf, 0, 10, 255}, {-inf, 0, 10, 0}, {5, 0, NAN, 255},
        {-1, 0, NAN, 0}, {3, 0, -2, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsBitmapSerializer::pixelByte(c.value, c.low, c.w), c.byte)
            << c.value << " in [" << c.low << ", +" << c.w << "]";
}

TEST(VolumeFormats, BitmapReadsBackInPillowAndOurReader)
{
    TempDir dir;
    auto volume = makeByteVolume(12, 8, 3);
    // With a window from 0 to 255 each byte is written as itself, so what is read back can be
    // compared directly. The values here reach only 77 + 91 + 58 = 226, and a window measured from
    // them would stretch 226 to 255.
    volume->image()->setIntensityRange(0.0f, 255.0f, 0);
    const std::string path = dir.file("slice.bmp");
    {
        // The block ends the life of the file stream, which flushes and closes it before Python
        // opens the file.
        WindowsBitmapSerializer writer;
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(writer.serialize(volume.get(), out));
    }
    // Pillow's rows run top-down: its row H-1-y is our row y.
    std::string output;
    ASSERT_EQ(testutil::runPython(
                  "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                  "w, h = im.size\nprint(im.mode, w, h)\n"
                  "print(' '.join(str(im.getpixel((x, h - 1 - y))) for y in range(h) for x in range(w)))\n",
                  {path}, &output),
              0)
        << output;
    std::istringstream lines(output);
    std::string mode;
    int w = 0, h = 0;
    lines >> mode >> w >> h;
    // Pillow may open a plain grey palette as "L" instead of "P". In both modes getpixel gives the
    // byte, so the comparison below holds for either.
    EXPECT_TRUE(mode == "P" || mode == "L") << mode;
    ASSERT_EQ(w, 12);
    ASSERT_EQ(h, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            // At the end of the output the extraction fails and leaves v alone; -1 is no pixel
            // value, so missing pixels are noticed.
            int v = -1;
            lines >> v;
            EXPECT_EQ(v, static_cast<int>(volume->image()->getValue(x, y, 0, 0, 0)));
        }

    WindowsBitmapUnserializer reader;
    const std::wstring wpath = wide(path);
    ASSERT_TRUE(reader.canUnserialize(wpath.c_str()));
    std::unique_ptr<ImageObject> read(reader.unserialize(wpath.c_str()));
    auto* back = dynamic_cast<VaroImageObject*>(read.get());
    ASSERT_NE(back, nullptr);
    VARO::Image* image = back->image();
    ASSERT_EQ(image->getWidth(), 12);
    ASSERT_EQ(image->getHeight(), 8);
    EXPECT_EQ(image->getDepth(), 1);
    // 0x1401 is OpenGL's GL_UNSIGNED_BYTE: the pixels must come back as bytes, not widened to
    // another type.
    EXPECT_EQ(image->getGLDataType(), 0x1401u);
    // The volume had voxels of 0.5 x 0.75 mm, but reading gives 1 mm on both axes: a bitmap saved
    // here does not carry the voxel size.
    EXPECT_FLOAT_EQ(image->getSpacing(0), 1.0f);
    EXPECT_FLOAT_EQ(image->getSpacing(1), 1.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(image->getValue(x, y, 0, 0, 0), volume->image()->getValue(x, y, 0, 0, 0));
    // The name comes from the file, not from the volume saved, which was called "bytes".
    EXPECT_EQ(back->name(), "slice");
}

// ---------------------------------------------------------------- samples

TEST(VolumeFormats, SamplesAsTabSeparatedTextInTheCLocale)
{
    SparselySampledImageObject samples(QStringLiteral("s"), nullptr);
    // The samples are set in another order than the file is expected to have, which is by x and
    // then by y: (0.5, -2, 7) comes before (0.5, 0, -1) although its z is larger.
    samples.setSample(Vector3d(1234567, 0, 0), 2);
    samples.setSample(Vector3d(1, 2, 3), 4.5);
    samples.setSample(Vector3d(0.5, 0, -1), 1e-7);
    samples.setSample(Vector3d(0.5, -2, 7), -0.125);

    // A user locale with a decimal comma must not leak into the file.
    std::locale german;
    // std::locale throws when the system does not know the name. The classic locale then takes its
    // place, so the rest of the test can still run.
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::exception&) {
        german = std::locale::classic();
    }
    std::ostringstream out;
    // With these settings left in force, 4.5 could come out as "4,5" and 1234567 with two digits,
    // as 1.2e+06. The expected text has a point and six digits, so the writer must set both locale
    // and precision itself.
    out.imbue(german);
    out.precision(2);
    TextSerializer writer;
    ASSERT_TRUE(writer.serialize(&samples, out));
    EXPECT_EQ(out.str(),
              "x\ty\tz\td\n"
              "0.5\t-2\t7\t-0.125\n"
              "0.5\t0\t-1\t1e-07\n"
              "1\t2\t3\t4.5\n"
              "1.23457e+06\t0\t0\t2\n");
    // The stream is the caller's: what the writer changed for its own output has to be put back
    // afterwards.
    EXPECT_EQ(out.precision(), 2);
    EXPECT_EQ(out.getloc().name(), german.name());
}

// ---------------------------------------------------------------- failures

namespace {

// A stream buffer that refuses every byte after the first n.
class FailingBuffer : public std::streambuf
{
public:
    explicit FailingBuffer(size_t n) : m_room(n) {}
    size_t written = 0;

protected:
    int overflow(int c) override
    {
        // overflow(EOF) carries no character and only asks for a flush; any result other than EOF
        // means success, so no room is used up.
        if (c == EOF)
            return 0;
        if (m_room == 0)
            return EOF;
        --m_room;
        ++written;
        return c;
    }
    // Bulk writes go through overflow byte by byte, so they meet the same limit: with room for 10,
    // a write of 40 returns 10. The cast keeps a byte of 0xff at 255, as a plain char of that
    // value could be taken for EOF.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::streamsize done = 0;
        while (done < n && overflow(static_cast<unsigned char>(s[done])) != EOF)
            ++done;
        return done;
    }

private:
    // The bytes still accepted. overflow tests for 0 before it counts down, because a size_t would
    // wrap round to a huge number.
    size_t m_room;
};

} // namespace

TEST(VolumeFormats, WritersRefuseFailedStreamsAndForeignObjects)
{
    auto volume = makeVolume(8, 4, 3);
    SparselySampledImageObject samples(QStringLiteral("s"), nullptr);
    samples.setSample(Vector3d(1, 2, 3), 4);

    VisSerializer vis;
    WindowsBitmapSerializer bmp;
    TextSerializer text;
    // Each writer is paired with an object it can write and one that belongs to another format.
    struct Case {
        StreamImageObjectSerializer* writer;
        ImageObject* own;
        ImageObject* foreign;
    };
    const Case cases[] = {
        {&vis, volume.get(), &samples}, {&bmp, volume.get(), &samples}, {&text, &samples, volume.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer->description().toStdString());
        std::ostringstream foreign;
        // Besides returning false, a refusal must come before the first byte, so the destination
        // stays empty.
        EXPECT_FALSE(c.writer->serialize(c.foreign, foreign));
        EXPECT_TRUE(foreign.str().empty());
        std::ostringstream none;
        EXPECT_FALSE(c.writer->serialize(nullptr, none));
        EXPECT_TRUE(none.str().empty());

        std::ostringstream failed;
        // The stream has failed before the writer gets it. It would swallow the output silently,
        // so the return value is the only way the caller learns of it.
        failed.setstate(std::ios::failbit);
        EXPECT_FALSE(c.writer->serialize(c.own, failed));
        EXPECT_TRUE(failed.str().empty());

        // A destination that fills up part-way.
        FailingBuffer full(10);
        // Ten bytes run out inside the headers of VIS and the bitmap. In the text they cover the 8
        // bytes of "x\ty\tz\td\n" and end within the first sample, so the writers have to look at
        // the stream after writing, not just before.
        std::ostream out(&full);
        EXPECT_FALSE(c.writer->serialize(c.own, out));
    }

    TempDir dir;
    AnalyzeSerializer analyze;
    MhdSerializer mhd;
    const std::wstring base = wide(dir.file("x"));
    EXPECT_FALSE(analyze.serialize(&samples, base.c_str()));
    EXPECT_FALSE(mhd.serialize(&samples, base.c_str()));
    EXPECT_FALSE(analyze.serialize(volume.get(), nullptr));
    // None of the refused calls may leave a file behind, not even an empty one.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---------------------------------------------------------------- path writers

TEST(VolumeFormats, AnalyzeWriterNamesItsFilesAndNibabelReadsThem)
{
    TempDir dir;
    auto volume = makeByteVolume(6, 5, 4);
    AnalyzeSerializer writer;
    // An upper-case suffix is recognised and replaced by the lower-case pair, a.hdr and a.img.
    // Treated as part of the base name, it would give a.HDR.hdr.
    const std::wstring upper = wide(dir.file("a.HDR"));
    ASSERT_TRUE(writer.serialize(volume.get(), upper.c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.hdr")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.img")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.HDR.hdr")));

    std::string output;
    // nibabel serves as a reader that shares no code with the writer. The script prints x fastest,
    // then y, then z, which is the order in which the loops below take the numbers.
    ASSERT_EQ(testutil::runPython(
                  "import sys, nibabel\nimg = nibabel.load(sys.argv[1])\n"
                  "d = img.get_fdata()\nprint(*img.shape[:3])\n"
                  "print(*['%g' % v for v in img.header.get_zooms()[:3]])\n"
                  "print(' '.join(str(int(d[x, y, z])) for z in range(d.shape[2]) "
                  "for y in range(d.shape[1]) for x in range(d.shape[0])))\n",
                  {dir.file("a.hdr")}, &output),
              0)
        << output;
    std::istringstream in(output);
    int w, h, d;
    float sx, sy, sz;
    in >> w >> h >> d >> sx >> sy >> sz;
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(d, 4);
    EXPECT_FLOAT_EQ(sx, 0.5f);
    EXPECT_FLOAT_EQ(sy, 0.75f);
    EXPECT_FLOAT_EQ(sz, 2.0f);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                int v = -1;
                in >> v;
                EXPECT_EQ(v, static_cast<int>(volume->image()->getValue(x, y, z, 0, 0)));
            }

    // Without a suffix the name is the base.
    const std::wstring plain = wide(dir.file("b"));
    ASSERT_TRUE(writer.serialize(volume.get(), plain.c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.hdr")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.img")));
}

TEST(VolumeFormats, MetaImageWriterNamesItsFilesAndNumpyReadsThem)
{
    TempDir dir;
    // Quarters are exact in a float, and the largest value is 0.25 * (4 + 30 + 200) = 58.5, so the
    // six digits of %g bring each one through the text unchanged.
    auto volume = makeVolume(5, 4, 3, 0.25f);
    MhdSerializer writer;
    const std::wstring upper = wide(dir.file("m.MHD"));
    ASSERT_TRUE(writer.serialize(volume.get(), upper.c_str()));
    ASSERT_TRUE(std::filesystem::exists(dir.file("m.mhd")));
    ASSERT_TRUE(std::filesystem::exists(dir.file("m.raw")));
    const std::string header = testutil::readFile(dir.file("m.mhd"));
    EXPECT_NE(header.find("DimSize = 5 4 3"), std::string::npos) << header;
    EXPECT_NE(header.find("ElementType = MET_FLOAT"), std::string::npos) << header;

    std::string output;
    // The raw file says nothing about its own type, so '<f4', little-endian 32-bit floats, is part
    // of what is tested here.
    ASSERT_EQ(testutil::runPython("import sys, numpy\n"
                                  "a = numpy.fromfile(sys.argv[1], dtype='<f4')\n"
                                  "print(' '.join('%g' % v for v in a))\n",
                                  {dir.file("m.raw")}, &output),
              0);
    std::istringstream in(output);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                float v = -1;
                in >> v;
                EXPECT_FLOAT_EQ(v, volume->image()->getValue(x, y, z, 0, 0));
            }
    // After 5 * 4 * 3 = 60 numbers nothing may follow; a data file that is too long would pass the
    // loop above.
    float extra;
    EXPECT_FALSE(in >> extra);

    const std::wstring plain = wide(dir.file("n"));
    ASSERT_TRUE(writer.serialize(volume.get(), plain.c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("n.mhd")));
}

TEST(VolumeFormats, PathWritersReportRefusalsAndMissingFolders)
{
    TempDir dir;
    // The Analyze writer is expected to refuse unsigned 16-bit voxels, and to do so before it
    // creates either of its two files.
    auto* image = new VARO::ImageBase<unsigned short>();
    image->init(4, 4, 2, 1, 1);
    VaroImageObject ushort(image, QStringLiteral("u"), nullptr);
    AnalyzeSerializer analyze;
    const std::wstring refused = wide(dir.file("u.hdr"));
    EXPECT_FALSE(analyze.serialize(&ushort, refused.c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    auto volume = makeVolume(4, 4, 2);
    MhdSerializer mhd;
    // Several levels of the path do not exist. The writers are to report failure, not to create
    // the folders.
    const std::wstring missing = wide(dir.file("no/such/folder/v"));
    EXPECT_FALSE(analyze.serialize(volume.get(), missing.c_str()));
    EXPECT_FALSE(mhd.serialize(volume.get(), missing.c_str()));
}

TEST(VolumeFormats, PathWritersThatFailLeaveTheEarlierFilesAsTheyWere)
{
    auto earlier = makeVolume(4, 4, 2);
    // The voxels exceed the 64 KiB limit set below while the short header stays under it, so it is
    // the data file that cannot be completed.
    auto larger = makeVolume(64, 64, 16, 0.5f);  // 256 KiB of voxels
    AnalyzeSerializer analyze;
    MhdSerializer mhd;
    AnalyzeUnserializer analyzeReader;
    MhdUnserializer mhdReader;
    struct Case {
        FileSystemImageObjectSerializer* writer;
        FileSystemImageObjectUnserializer* reader;
        // The name is the header's path as given to the writer and reader; data is the second
        // file, which the writer puts beside it.
        const char* name;
        const char* data;
    } cases[] = {{&analyze, &analyzeReader, "v.hdr", "v.img"}, {&mhd, &mhdReader, "v.mhd", "v.raw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring path = wide(dir.file(c.name));
        ASSERT_TRUE(c.writer->serialize(earlier.get(), path.c_str()));
        const std::string header = testutil::readFile(dir.file(c.name));
        const std::string data = testutil::readFile(dir.file(c.data));

        {
            // Writes beyond 64 KiB fail, as on a disk that is full.
            struct rlimit old;
            getrlimit(RLIMIT_FSIZE, &old);
            struct rlimit lowered = old;
            // Only the soft limit is lowered. A process without privileges may raise it again as
            // far as the hard limit, but could not undo a lowered hard limit.
            lowered.rlim_cur = 64 * 1024;
            // A write past the limit raises SIGXFSZ, which by default ends the process. With the
            // signal ignored the write fails with an error instead, which the writer can report.
            auto* handler = std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
            const bool saved = c.writer->serialize(larger.get(), path.c_str());
            // Limit and handler go back before anything is checked, because both hold for the
            // whole process, including whatever the test run itself writes to a file.
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, handler);
            EXPECT_FALSE(saved);
        }
        // Both files are compared, since a new header beside old voxels, or the reverse, would
        // leave the user with a pair that does not fit together.
        EXPECT_EQ(testutil::readFile(dir.file(c.name)), header);
        EXPECT_EQ(testutil::readFile(dir.file(c.data)), data);
        // Two entries and no more: a partly written or temporary file must not be left in the
        // folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()), 2);

        // The same save with the limit lifted has to succeed, which shows that the limit caused
        // the failure and that the earlier pair can be replaced.
        ASSERT_TRUE(c.writer->serialize(larger.get(), path.c_str()));
        std::unique_ptr<ImageObject> back(c.reader->unserialize(path.c_str()));
        auto* volume = dynamic_cast<VaroImageObject*>(back.get());
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->image()->getWidth(), 64);
        // The last voxel is 0.5 * 2193 = 1096.5, which a float holds exactly, so EXPECT_EQ is
        // right. The earlier 4 x 4 x 2 volume has no voxel at this position.
        EXPECT_EQ(volume->image()->getValue(63, 63, 15, 0, 0), 0.5f * (63 + 630 + 1500));
    }
}

TEST(VolumeFormats, MetaImageHeaderSizeBeyondTheDataIsRefusedWithItsReason)
{
    TempDir dir;
    // The data file has 67 bytes. After a header of 64 only 3 are left for 2 x 2 voxels of one
    // byte, one too few.
    testutil::writeFile(dir.file("d.raw"), std::string(64, 'x') + "abc");
    testutil::writeFile(dir.file("h.mhd"), "NDims = 2\nDimSize = 2 2\nHeaderSize = 64\n"
                                           "ElementType = MET_UCHAR\nElementDataFile = d.raw\n");
    MhdUnserializer reader;
    const std::wstring path = wide(dir.file("h.mhd"));
    EXPECT_EQ(reader.unserialize(path.c_str()), nullptr);
    // The message must name the field at fault, so a user can tell a wrong HeaderSize from a
    // missing data file.
    EXPECT_TRUE(reader.lastError().contains(QStringLiteral("HeaderSize"))) << reader.lastError().toStdString();

    // One more byte and the sizes agree exactly. The voxels after the 64 bytes are a, b, c, d, so
    // (1, 1) is the fourth, 'd'. The same reader is used again, so its earlier error must not get
    // in the way.
    testutil::writeFile(dir.file("d.raw"), std::string(64, 'x') + "abcd");
    std::unique_ptr<ImageObject> object(reader.unserialize(path.c_str()));
    auto* volume = dynamic_cast<VaroImageObject*>(object.get());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->image()->getValue(1, 1, 0, 0, 0), float('d'));
}

TEST(VolumeFormats, MetaImageWithANameOutsideLatin1SavesAndLoads)
{
    TempDir dir;
    auto volume = makeVolume(4, 3, 2);
    const std::string path = dir.file("\xe8\x86\x9d.mhd");  // CJK "knee"
    const std::wstring wpath = wide(path);
    MhdSerializer writer;
    ASSERT_TRUE(writer.serialize(volume.get(), wpath.c_str()));
    // u8path takes the bytes as UTF-8, so this looks for the exact name and not for one converted
    // through another encoding.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));

    MhdUnserializer reader;
    ASSERT_TRUE(reader.canUnserialize(wpath.c_str()));
    std::unique_ptr<ImageObject> read(reader.unserialize(wpath.c_str()));
    auto* back = dynamic_cast<VaroImageObject*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name(), QString::fromUtf8("\xe8\x86\x9d"));
    EXPECT_EQ(back->image()->getElementCount(), 24u);
    EXPECT_EQ(back->image()->getValue(3, 2, 1, 0, 0), volume->image()->getValue(3, 2, 1, 0, 0));

    // A file whose name is that of a Latin-1 replacement is not read instead.
    const std::wstring questionMark = wide(dir.file("?.mhd"));
    // This file holds 2 * 2 * 2 = 8 voxels and the other 4 * 3 * 2 = 24, so the element count
    // tells which of them was read. The temporary volume lives until the end of the statement,
    // long enough to be written.
    ASSERT_TRUE(writer.serialize(makeVolume(2, 2, 2).get(), questionMark.c_str()));
    std::unique_ptr<ImageObject> again(reader.unserialize(wpath.c_str()));
    ASSERT_NE(dynamic_cast<VaroImageObject*>(again.get()), nullptr);
    EXPECT_EQ(dynamic_cast<VaroImageObject*>(again.get())->image()->getElementCount(), 24u);
}

// ---------------------------------------------------------------- readers

TEST(VolumeFormats, PathReadersAcceptTheirSuffixOnFilesOfTenBytes)
{
    TempDir dir;
    // Ten bytes are enough and nine are not. The content is only 'x', so canUnserialize goes by
    // suffix and size, and a file it accepts may still fail to load.
    const std::string ten(10, 'x');
    testutil::writeFile(dir.file("a.hdr"), ten);
    testutil::writeFile(dir.file("b.HDR"), ten);
    testutil::writeFile(dir.file("c.hdr"), std::string(9, 'x'));
    testutil::writeFile(dir.file("d.mhd"), ten);
    testutil::writeFile(dir.file("e.bmp"), ten);
    testutil::writeFile(dir.file("f.bmp.old"), ten);
    testutil::writeFile(dir.file("g"), ten);
    // Folders may carry a matching suffix too; they must not be offered as files.
    std::filesystem::create_directory(dir.file("x.mhd"));
    std::filesystem::create_directory(dir.file("y.bmp"));

    AnalyzeUnserializer analyze;
    MhdUnserializer mhd;
    WindowsBitmapUnserializer bmp;
    // The same order as the columns of accepted, which is read with this index.
    FileSystemImageObjectUnserializer* readers[] = {&analyze, &mhd, &bmp};
    struct Case {
        const char* name;
        bool accepted[3];  // analyze, mhd, bmp
    };
    // The readers compare the suffix case by case, so b.HDR is refused although the writer takes
    // a.HDR as a name. Only the last suffix counts: f.bmp.old is no bitmap.
    const Case cases[] = {
        {"a.hdr", {true, false, false}},  {"b.HDR", {false, false, false}},
        {"c.hdr", {false, false, false}}, {"d.mhd", {false, true, false}},
        {"e.bmp", {false, false, true}},  {"f.bmp.old", {false, false, false}},
        {"g", {false, false, false}},     {"x.mhd", {false, false, false}},
        {"y.bmp", {false, false, false}}, {"missing.hdr", {false, false, false}},
    };
    for (const Case& c : cases) {
        const std::wstring path = wide(dir.file(c.name));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(c.name) + " / " + readers[i]->description().toStdString());
            EXPECT_EQ(readers[i]->canUnserialize(path.c_str()), c.accepted[i]);
        }
    }
    EXPECT_FALSE(mhd.canUnserialize(nullptr));
}

TEST(VolumeFormats, MetaImageLoadsNamedUpToTheFirstDot)
{
    TempDir dir;
    auto volume = makeVolume(4, 3, 2);
    MhdSerializer writer;
    // Two dots in the name show where it is cut: both name() and filePath() are to give "knee",
    // without folder or suffix. The object has no parent, so the unique_ptr is its only owner.
    const std::wstring path = wide(dir.file("knee.left.mhd"));
    ASSERT_TRUE(writer.serialize(volume.get(), path.c_str()));
    MhdUnserializer reader;
    std::unique_ptr<ImageObject> read(reader.unserialize(path.c_str()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name(), "knee");
    EXPECT_EQ(read->filePath(), "knee");
    EXPECT_EQ(read->parent(), nullptr);
}

TEST(VolumeFormats, AnalyzeWrittenByNibabelLoads)
{
    TempDir dir;
    std::string output;
    // Built as (z, y, x) and then transposed, so that voxel (x, y, z) holds 3 * (x + 7 * y + 35 *
    // z) - 40. The values run from -40 to 3 * 104 - 40 = 272, which needs a signed type wider than
    // a byte, and the sides 7, 5 and 3 differ so that no two axes can be swapped unnoticed.
    ASSERT_EQ(testutil::runPython(
                  "import sys, numpy, nibabel\n"
                  "d = numpy.arange(7 * 5 * 3, dtype=numpy.int16).reshape((3, 5, 7)).transpose() * 3 - 40\n"
                  "img = nibabel.AnalyzeImage(d, numpy.diag([0.8, 1.2, 2.5, 1]))\n"
                  "img.header.set_zooms((0.8, 1.2, 2.5))\n"
                  "nibabel.save(img, sys.argv[1])\n",
                  {dir.file("nib.hdr")}, &output),
              0)
        << output;
    AnalyzeUnserializer reader;
    const std::wstring path = wide(dir.file("nib.hdr"));
    ASSERT_TRUE(reader.canUnserialize(path.c_str()));
    std::unique_ptr<ImageObject> read(reader.unserialize(path.c_str()));
    auto* volume = dynamic_cast<VaroImageObject*>(read.get());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->name(), "nib");
    VARO::Image* image = volume->image();
    ASSERT_EQ(image->getWidth(), 7);
    ASSERT_EQ(image->getHeight(), 5);
    ASSERT_EQ(image->getDepth(), 3);
    EXPECT_FLOAT_EQ(image->getSpacing(0), 0.8f);
    EXPECT_FLOAT_EQ(image->getSpacing(1), 1.2f);
    EXPECT_FLOAT_EQ(image->getSpacing(2), 2.5f);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(image->getValue(x, y, z, 0, 0), (x + 7 * y + 35 * z) * 3 - 40);
}

TEST(VolumeFormats, BitmapWrittenByPillowLoads)
{
    TempDir dir;
    std::string output;
    // Rows of 9 pixels are padded to 12 bytes in a bitmap, so the reader has to skip 3 bytes after
    // each row; otherwise the rows would drift apart.
    ASSERT_EQ(testutil::runPython(
                  "import sys\nfrom PIL import Image\n"
                  "im = Image.new('L', (9, 6))\n"
                  "im.putdata([(x * 20 + y * 3) % 256 for y in range(6) for x in range(9)])\n"
                  "im.save(sys.argv[1], dpi=(254, 254))\n",
                  {dir.file("pil.bmp")}, &output),
              0)
        << output;
    WindowsBitmapUnserializer reader;
    const std::wstring path = wide(dir.file("pil.bmp"));
    ASSERT_TRUE(reader.canUnserialize(path.c_str()));
    std::unique_ptr<ImageObject> read(reader.unserialize(path.c_str()));
    auto* volume = dynamic_cast<VaroImageObject*>(read.get());
    ASSERT_NE(volume, nullptr);
    VARO::Image* image = volume->image();
    ASSERT_EQ(image->getWidth(), 9);
    ASSERT_EQ(image->getHeight(), 6);
    // 254 dpi is 10000 pixels per metre: 0.1 mm.
    EXPECT_NEAR(image->getSpacing(0), 0.1f, 1e-3f);
    // The file stores whole pixels per metre, so going from dpi to there and on to millimetres
    // need not give exactly 0.1; hence the tolerance.
    EXPECT_NEAR(image->getSpacing(1), 0.1f, 1e-3f);
    // Pillow's top row is the file's last: our row y is its row 5 - y.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(image->getValue(x, y, 0, 0, 0), (x * 20 + (5 - y) * 3) % 256);
}

TEST(VolumeFormats, HostileFilesGiveNull)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A header that is plausible up to its sizes: pixels at 54, an info header of 40, one plane, 8
    // bits. Width and height are little-endian numbers at 18 and 22, so a 1 in their third byte,
    // at 20 and 24, means 65536. Their product is 2^32, which wraps to 0 in 32 bits, while the
    // file has just 100 bytes.
    std::string bitmap(100, '\0');
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    bitmap[10] = 54;
    bitmap[14] = 40;
    bitmap[20] = 1;  // width 65536
    bitmap[24] = 1;  // height 65536
    bitmap[26] = 1;
    bitmap[28] = 8;
    // lying.mhd is a readable header that promises 100 * 100 * 100 = 1000000 bytes, and its data
    // file has 50. The reader must compare the two and not trust the header.
    const Case cases[] = {
        {"garbage.hdr", std::string(400, '\x7f')},
        {"garbage.mhd", "this is no header at all\n\x01\x02"},
        {"garbage.bmp", std::string(64, 'Z')},
        {"huge.bmp", bitmap},
        {"lying.mhd", "NDims = 3\nDimSize = 100 100 100\nElementType = MET_UCHAR\n"
                      "ElementDataFile = lying.raw\n"},
        {"lying.raw", std::string(50, 'r')},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(testutil::writeFile(dir.file(c.name), c.bytes));

    ASSERT_TRUE(testutil::writeFile(dir.file("short.hdr"), "123456789"));
    ASSERT_TRUE(testutil::writeFile(dir.file("garbage.dcm"), std::string(300, 'D')));
    std::filesystem::create_directory(dir.file("x.mhd"));

    AnalyzeUnserializer analyze;
    MhdUnserializer mhd;
    WindowsBitmapUnserializer bmp;
    DcmUnserializer dcm;
    FileSystemImageObjectUnserializer* readers[] = {&analyze, &mhd, &bmp, &dcm};
    // The "vanished" names are never created, standing for files deleted between choosing and
    // opening. lying.raw is left out, as it is only the data of lying.mhd.
    const char* names[] = {"garbage.hdr", "garbage.mhd", "garbage.bmp", "huge.bmp",
                           "lying.mhd",   "short.hdr",   "x.mhd",       "garbage.dcm",
                           "vanished.mhd", "vanished.bmp", "vanished.hdr", "vanished.dcm"};
    for (const char* name : names) {
        const std::wstring path = wide(dir.file(name));
        for (FileSystemImageObjectUnserializer* reader : readers) {
            SCOPED_TRACE(std::string(name) + " / " + reader->description().toStdString());
            // Each reader gets each name, whatever the suffix, and without canUnserialize being
            // asked first: unserialize has to hold its own and return null.
            std::unique_ptr<ImageObject> read(reader->unserialize(path.c_str()));
            EXPECT_EQ(read, nullptr);
        }
    }
}

// ---------------------------------------------------------------- DICOM files

TEST(VolumeFormats, DicomFilesAcceptedBySuffixOrMarker)
{
    TempDir dir;
    // 132 bytes are the shortest file that can carry the mark: a preamble of 128 and the four
    // letters DICM.
    std::string marked(132, '\0');
    std::memcpy(&marked[128], "DICM", 4);
    // The right letters in the wrong place, at the start instead of after the preamble.
    std::string early(132, '\0');
    std::memcpy(&early[0], "DICM", 4);
    // Either way in is enough. Under ".dcm", in lower case only, 132 zero bytes pass without a
    // mark and 100 are too few. Under another name the mark at 128 decides; "cut" lacks its last
    // letter and is refused.
    const struct {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"short.dcm", std::string(100, '\0'), false},
        {"zeros.dcm", std::string(132, '\0'), true},
        {"zeros.DCM", std::string(132, '\0'), false},
        {"marked", marked, true},
        {"marked.img", marked, true},
        {"early", early, false},
        {"cut", marked.substr(0, 131), false},
    };
    DcmUnserializer reader;
    for (const auto& c : cases) {
        ASSERT_TRUE(testutil::writeFile(dir.file(c.name), c.bytes));
        const std::wstring path = wide(dir.file(c.name));
        EXPECT_EQ(reader.canUnserialize(path.c_str()), c.accepted) << c.name;
    }
    std::filesystem::create_directory(dir.file("folder.dcm"));
    const std::wstring folder = wide(dir.file("folder.dcm"));
    EXPECT_FALSE(reader.canUnserialize(folder.c_str()));
    const std::wstring missing = wide(dir.file("missing.dcm"));
    EXPECT_FALSE(reader.canUnserialize(missing.c_str()));
    EXPECT_FALSE(reader.canUnserialize(nullptr));
    EXPECT_EQ(reader.unserialize(nullptr), nullptr);
}

TEST(VolumeFormats, DicomFileWrittenByPydicomLoads)
{
    TempDir dir;
    std::string output;
    ASSERT_EQ(testutil::run("/usr/bin/python3 " + testutil::dataDir() + "/make_mr_series.py '" +
                                dir.file("series") + "' 'Doe^Jane' 1.2.3.1 1 8 6 knee.left",
                            &output),
              0)
        << output;
    // The script's prefix already holds a dot, so this name has two, and the volume is to be
    // called "knee" after the part before the first.
    const std::string file = dir.file("series/knee.left0000.dcm");
    DcmUnserializer reader;
    const std::wstring path = wide(file);
    ASSERT_TRUE(reader.canUnserialize(path.c_str()));
    std::unique_ptr<ImageObject> read(reader.unserialize(path.c_str()));
    // Skipped only if loadDicomFile gives nothing for this file either. If it does load, a null
    // from the unserializer is a real failure and is caught by the ASSERT below.
    if (!read && !loadDicomFile(file.c_str()))
        GTEST_SKIP() << "the DICOM reader reads no file yet";
    auto* volume = dynamic_cast<VaroImageObject*>(read.get());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->name(), "knee");
    EXPECT_EQ(volume->filePath(), "knee");
    EXPECT_EQ(volume->parent(), nullptr);
    VARO::Image* image = volume->image();
    ASSERT_EQ(image->getWidth(), 8);
    ASSERT_EQ(image->getHeight(), 6);
    EXPECT_EQ(image->getDepth(), 1);
    EXPECT_FLOAT_EQ(image->getSpacing(0), 0.5f);
    EXPECT_FLOAT_EQ(image->getSpacing(1), 0.75f);
    // Mirrored along y: our row y is the file's row 5 - y.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(image->getValue(x, y, 0, 0, 0), 10 * (5 - y) + x) << x << "," << y;
}

// ---------------------------------------------------------------- VIS

TEST(VolumeFormats, VisHeaderTestLooksAtFiveWords)
{
    VisUnserializer reader;
    char header[ImageFileHeaderSize];
    const std::string bytes = visBytes(8, 4, 3);
    std::memset(header, 0, sizeof header);
    // The copy stops at the size of the header, or at the end of the stream if that comes first;
    // the zeros set above fill any rest.
    std::memcpy(header, bytes.data(), std::min<size_t>(bytes.size(), sizeof header));
    EXPECT_TRUE(reader.canUnserialize(header));
    EXPECT_FALSE(reader.canUnserialize(nullptr));
    // Each offset is the first byte of one of the words the reader checks. Flipping a bit changes
    // the byte whatever it held, so the test need not know the right values.
    for (int offset : {0, 12, 32, 36, 52}) {
        char changed[ImageFileHeaderSize];
        // A fresh copy for each offset, so just one word is wrong at a time and each must be
        // enough for a refusal.
        std::memcpy(changed, header, sizeof changed);
        changed[offset] = static_cast<char>(changed[offset] ^ 0x02);
        EXPECT_FALSE(reader.canUnserialize(changed)) << "word at " << offset;
    }
    // Other words are not looked at.
    header[4] ^= 0x10;
    header[100] ^= 0x10;
    EXPECT_TRUE(reader.canUnserialize(header));
}

TEST(VolumeFormats, VisDialogSetsTheSpacing)
{
    const std::string bytes = visBytes(8, 4, 3);
    VisUnserializer reader;
    QString text;
    QStringList fields;
    QList<int> lengths;
    // Both flags start with the value that fails, so the checks at the end also notice if no
    // dialog ever appeared.
    bool okEnabledWhenBad = true;
    bool stayedOpenOnBadOk = false;
    // Set up before unserialize is called, because that call blocks in the dialog's own event
    // loop; the timer fires inside it. The variables captured here are checked after the dialog
    // has closed.
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->windowTitle().isEmpty());
        EXPECT_EQ(dialog->parent(), nullptr);
        // The widgets are found by their place in the grid: the text in row 0, then a label, field
        // and unit for each axis in rows 1 to 3, and the buttons in row 4.
        auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
        ASSERT_NE(grid, nullptr);
        text = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->text();
        QLineEdit* edits[3];
        for (int row = 1; row <= 3; ++row) {
            auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
            edits[row - 1] = qobject_cast<QLineEdit*>(grid->itemAtPosition(row, 1)->widget());
            auto* unit = qobject_cast<QLabel*>(grid->itemAtPosition(row, 2)->widget());
            ASSERT_TRUE(label && edits[row - 1] && unit);
            // The letter follows from the row: 'x' + 2 - 1 is 'y' for row 2.
            EXPECT_EQ(label->text(), QString("voxel %1 size:").arg(QChar('x' + row - 1)));
            EXPECT_EQ(unit->text(), "mm");
            fields << edits[row - 1]->text();
            lengths << edits[row - 1]->maxLength();
        }
        auto* box = qobject_cast<QDialogButtonBox*>(grid->itemAtPosition(4, 0)->widget());
        ASSERT_NE(box, nullptr);
        QPushButton* ok = box->button(QDialogButtonBox::Ok);
        edits[0]->setText("0.5");
        // One bad field must be enough to block OK, with valid sizes in the other two.
        edits[1]->setText("-1");
        okEnabledWhenBad = ok->isEnabled();
        // Clicking a disabled button does nothing, so the dialog should stay. Events are processed
        // first, to let a close that is under way take effect before isVisible is read.
        ok->click();
        QApplication::processEvents();
        stayedOpenOnBadOk = dialog->isVisible();
        edits[1]->setText("0.75");
        edits[2]->setText("2");
        // All three sizes are valid now, so this click ends the dialog and lets unserialize
        // return.
        ok->click();
    });
    std::istringstream in(bytes);
    std::unique_ptr<ImageObject> read(reader.unserialize(in));
    EXPECT_EQ(text, "The image being loaded consists of 8x4x3 voxels without information on "
                    "physical dimensions. Enter one voxel's dimensions.");
    EXPECT_EQ(fields, (QStringList{"1.0", "1.0", "1.0"}));
    EXPECT_EQ(lengths, (QList<int>{10, 10, 10}));
    EXPECT_FALSE(okEnabledWhenBad);
    EXPECT_TRUE(stayedOpenOnBadOk);
    auto* volume = dynamic_cast<VaroImageObject*>(read.get());
    ASSERT_NE(volume, nullptr);
    // A stream has no file name to offer, so the volume gets a general name and an empty path.
    EXPECT_EQ(volume->name(), "Unnamed Image");
    EXPECT_TRUE(volume->filePath().isEmpty());
    EXPECT_FLOAT_EQ(volume->image()->getSpacing(0), 0.5f);
    EXPECT_FLOAT_EQ(volume->image()->getSpacing(1), 0.75f);
    EXPECT_FLOAT_EQ(volume->image()->getSpacing(2), 2.0f);
    // The dialog asks for three axes only; the fourth is expected to stay at 1.
    EXPECT_FLOAT_EQ(volume->image()->getSpacing(3), 1.0f);
    EXPECT_EQ(volume->image()->getWidth(), 8);
}

TEST(VolumeFormats, VisDialogRefusesSizesThatAreNotPositiveNumbers)
{
    // Some of these are numbers in a double but not usable in a float: 1e40 is beyond its largest
    // value of about 3.4e38, 1e-40 lies below its normal range and 1e-300 becomes 0. "1,5" shows
    // that a decimal comma is not taken.
    const char* bad[] = {"", "abc", "0", "-2", "1,5", "nan", "inf", "1e40", "1e-40", "1e-300"};
    for (const char* value : bad) {
        // Starts as true, the value that fails, in case the dialog never shows.
        bool enabled = true;
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
            ASSERT_EQ(edits.size(), 3);
            // The other two fields keep their valid 1.0, so this value alone must disable OK.
            edits[2]->setText(QString::fromLatin1(value));
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            enabled = ok->isEnabled();
            ok->click();
            QApplication::processEvents();
            // The click on OK should have had no effect, so the dialog is still open, and
            // unserialize would not return without this Cancel.
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        std::istringstream in(visBytes(4, 4, 2));
        VisUnserializer reader;
        std::unique_ptr<ImageObject> read(reader.unserialize(in));
        EXPECT_EQ(read, nullptr) << value;
        EXPECT_FALSE(enabled) << value;
    }
}

TEST(VolumeFormats, VisDialogCancelGivesNullAndDefaultsGiveOneMillimetre)
{
    VisUnserializer reader;
    whenModal([](QWidget* modal) {
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    std::istringstream cancelled(visBytes(8, 4, 3));
    EXPECT_EQ(reader.unserialize(cancelled), nullptr);

    // A second watcher is needed, since the first stopped for good after acting on its dialog.
    whenModal([](QWidget* modal) {
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    std::istringstream accepted(visBytes(8, 4, 3));
    std::unique_ptr<ImageObject> read(reader.unserialize(accepted));
    auto* volume = dynamic_cast<VaroImageObject*>(read.get());
    ASSERT_NE(volume, nullptr);
    // The three fields are accepted as they stand, at 1.0, and the fourth axis, which the dialog
    // does not show, must be 1 as well.
    for (int axis = 0; axis < 4; ++axis)
        EXPECT_FLOAT_EQ(volume->image()->getSpacing(axis), 1.0f);
}

TEST(VolumeFormats, VisStreamThatLiesShowsNoDialog)
{
    // The stream holds 8 * 4 * 3 = 96 voxels of one byte. Dropping only the last byte makes the
    // header's claim false by one, so the reader must check the exact length before it asks the
    // user anything.
    std::string bytes = visBytes(8, 4, 3);
    VisUnserializer reader;
    // Claims more voxels than follow; then a header cut short.
    const std::string cases[] = {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 300),
                                 std::string(512, '\0')};
    QPointer<QWidget> seen;
    // The timer deletes itself if it ever acts. The QPointer then turns null, so the delete at the
    // end is right in either case.
    QPointer<QTimer> watcher = whenModal([&seen](QWidget* modal) {
        seen = modal;
        // Closes a dialog that should not be there, so its event loop cannot hold up the test run.
        modal->close();
    });
    for (const std::string& c : cases) {
        std::istringstream in(c);
        EXPECT_EQ(reader.unserialize(in), nullptr);
    }
    QApplication::processEvents();
    EXPECT_TRUE(seen.isNull());
    // With no dialog the timer is still polling. Left alone it would act on the dialog of a later
    // test, through a reference to a local variable that no longer exists.
    delete watcher.data();
}
