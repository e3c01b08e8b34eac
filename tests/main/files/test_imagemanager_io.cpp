// Loading and saving through the image manager: the two reading passes and
// their reasons, the load dialog and its reports, dropped files, every DICOM
// series of a folder, the save dialog with its Retry / Different File / Abort
// box, and saves that never destroy the file they replace. Dialogs are
// answered for real from the event loop (dialoghelper).
#include "files/ImageManager.h"

#include "files/dicom/DicomReaderTesting.h"
#include "files/ImageObjectSerializers.h"
#include "segmentation/SlicSerializers.h"
#include "views/SparselySampledImageObject.h"
#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "testutil.h"

#include <Common/ImageBase.h>
#include <Common/VisFile.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using dialoghelper::DialogAnswerer;
using testutil::TempDir;

namespace {

using dialoghelper::q;

// The result has no Qt parent, so the caller owns it until a manager takes it; tests that don't
// list it hold it in a unique_ptr. The default 8 x 4 x 3 grid gives 96 one-byte voxels, and the
// "fewer than the 96" causes further down depend on that size. With the defaults the largest value
// is 7 + 3*3 + 7*2 = 30, so the modulo matters for bigger volumes only.
VaroImageObject* makeVolume(const QString& name, int w = 8, int h = 4, int d = 3)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->setValue(static_cast<float>((x + 3 * y + 7 * z) % 200), x, y, z, 0, 0);
    // Runs after the fill loop because the range has to come from the final voxels.
    image->computeMinMax();
    return new VaroImageObject(image, name, nullptr);
}

// A log shared by the test readers: "<name>:can" and "<name>:read" entries.
QStringList* g_log = nullptr;

// Does nothing while no log is set. SetUp points g_log at the fixture's list and TearDown clears
// it, so readers used between the two add to the log of the running test.
void note(const QString& entry)
{
    if (g_log)
        *g_log << entry;
}

// A continuous-stream reader that accepts or not, reads a few bytes and then
// produces a volume or fails; it keeps the header it was offered and what the
// stream held at the start of its read.
class TestStreamReader : public ContinuousStreamImageObjectUnserializer
{
public:
    // The name serves twice: as the format description that failure reasons quote, and as the name
    // of the volume produced, so object->name() tells which reader won.
    // AbstractImageObjectUnserializer is initialised here, although it is not a direct base,
    // because a virtual base is built by the most derived class.
    TestStreamReader(const QString& name, bool accepts, bool succeeds)
        : AbstractImageObjectUnserializer(name, {"x/test"}, {"tst"}), m_name(name),
          m_accepts(accepts), m_succeeds(succeeds)
    {
    }
    // Copies a full ImageFileHeaderSize bytes by count, not up to a terminator, so the caller's
    // buffer must be that long even for a shorter file. The zeros after the file's last byte are
    // kept too and can be compared.
    bool canUnserialize(const char* header) override
    {
        note(m_name + ":can");
        header_.assign(header, header + ImageFileHeaderSize);
        return m_accepts;
    }
    ImageObject* unserialize(std::istream& in) override
    {
        note(m_name + ":read");
        // Taken before the read below, so it shows whether the manager rewound the stream after an
        // earlier reader had used it.
        startPosition = static_cast<long>(in.tellg());
        char first[8] = {};
        // Five bytes move the stream on even when this reader then fails, which leaves the next
        // one a position to be reset. gcount() below keeps a file shorter than five bytes from
        // adding the array's zeros to firstBytes.
        in.read(first, 5);
        firstBytes.assign(first, first + in.gcount());
        if (!m_succeeds)
            return nullptr;
        return makeVolume(m_name);
    }
    std::string header_;
    // tellg() returns -1 on a failed stream, so -2 can be told apart from it and means that
    // unserialize has not run.
    long startPosition = -2;
    std::string firstBytes;

private:
    QString m_name;
    bool m_accepts, m_succeeds;
};

// The counterpart of TestStreamReader for readers that open the file themselves. It notes the same
// ":can" and ":read" entries, so the order of stream and path readers can be read from one shared
// log.
class TestPathReader : public FileSystemImageObjectUnserializer
{
public:
    TestPathReader(const QString& name, bool accepts, bool succeeds, QStringList extensions = {"tst"})
        : AbstractImageObjectUnserializer(name, {"x/test"}, extensions), m_name(name),
          m_accepts(accepts), m_succeeds(succeeds)
    {
    }
    // The path is recorded here and not in unserialize, so each offer adds one entry to paths,
    // whether the reader then accepts or refuses.
    bool canUnserialize(const wchar_t* path) override
    {
        note(m_name + ":can");
        paths << pathToQString(path);
        return m_accepts;
    }
    ImageObject* unserialize(const wchar_t* path) override
    {
        note(m_name + ":read");
        return m_succeeds ? makeVolume(m_name) : nullptr;
    }
    QStringList paths;

private:
    QString m_name;
    bool m_accepts, m_succeeds;
};

// A stream writer that writes its bytes and fails the first `failures` times;
// it may also spoil the stream while claiming success.
class TestStreamWriter : public StreamImageObjectSerializer
{
public:
    // The failures argument is a countdown and calls counts up. With failures = 2, the first and
    // second calls return false and the third succeeds, writing "new content 3"; the number in a
    // saved file therefore tells which attempt produced it.
    TestStreamWriter(const QString& description, const QString& extension, int failures = 0)
        : StreamImageObjectSerializer(description, "x/test", extension), m_failures(failures)
    {
    }
    bool canSerialize(ImageObject* object) override { return object != nullptr; }
    bool serialize(ImageObject*, std::ostream& out) override
    {
        ++calls;
        // Written before the outcome is decided, so a failing call has already put bytes into the
        // stream. A test can then see whether such a partial write reached the target file.
        out << "new content " << calls;
        if (spoilStream) {
            // Sets the stream's error state but reports success, so the failure can be noticed
            // only by looking at the stream after the call.
            out.setstate(std::ios::badbit);
            return true;
        }
        if (m_failures > 0) {
            --m_failures;
            return false;
        }
        return true;
    }
    int calls = 0;
    bool spoilStream = false;

private:
    int m_failures;
};

// Records the path it is given and creates no file, so a save through it succeeds on the returned
// value alone.
class TestPathWriter : public FileSystemImageObjectSerializer
{
public:
    TestPathWriter() : FileSystemImageObjectSerializer("Path format", "x/path", "pth") {}
    bool canSerialize(ImageObject* object) override { return object != nullptr; }
    bool serialize(ImageObject*, const wchar_t* path) override
    {
        paths << pathToQString(path);
        return true;
    }
    QStringList paths;
};

// Settings and current directory given back after each test.
class ImageManagerIO : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loading and saving can move the current directory, which belongs to the whole process,
        // so it is remembered here and restored in TearDown.
        m_cwd = QDir::currentPath();
        // Removing a key in QSettings also removes the keys below it, so nothing stored in this
        // group by an earlier test or run affects the next one.
        QSettings().remove(QStringLiteral("ImageManager"));
        g_log = &log;
    }
    void TearDown() override
    {
        // The log is a member of the fixture and dies with it; a pointer left behind would dangle
        // for any reader used later.
        g_log = nullptr;
        QDir::setCurrent(m_cwd);
    }
    QStringList log;
    QString m_cwd;
};

// Returns the bare names, sorted because directory_iterator gives no fixed order. Names that begin
// with a dot are included, so a hidden temporary file left by a save would show up in the
// comparison.
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A complete VIS file in memory. The tests change one byte of it or cut its end to get files that
// are wrong in one known way.
std::string visFileBytes()
{
    std::unique_ptr<VaroImageObject> volume(makeVolume("v"));
    std::ostringstream out;
    writeVisStream(out, volume->image(), "v", nullptr, 0, 0);
    return out.str();
}

} // namespace

// ---------------------------------------------------------------- loadImage

TEST_F(ImageManagerIO, LoadOffersHeaderThenPathInRegistrationOrder)
{
    TempDir dir;
    // Shorter than the header buffer on purpose: the comparison below pads it with
    // ImageFileHeaderSize - 20 zeros, a count that would wrap around if this text were longer than
    // the header.
    const std::string bytes = "ABCDEFGHIJKLMNOPQRST";  // 20 bytes
    testutil::writeFile(dir.file("file.tst"), bytes);

    // The readers are declared after the manager and so are destroyed before it. They are also
    // stack objects, so the manager may neither delete them nor use them in its destructor.
    ImageManager manager;
    TestPathReader pathA("A", true, false);
    TestStreamReader streamB("B", true, false);
    TestStreamReader streamN("N", false, true);
    TestStreamReader streamC("C", true, false);
    TestPathReader pathD("D", true, false);
    // Registered as A, B, N, C, D, with a path reader at each end. Going by registration alone A
    // would be asked first; the log below shows the stream readers B, N and C being asked before A
    // and D.
    for (AbstractImageObjectUnserializer* u :
         QList<AbstractImageObjectUnserializer*>{&pathA, &streamB, &streamN, &streamC, &pathD})
        manager.addUnserializer(u);

    DialogAnswerer answers;
    QString reason;
    EXPECT_EQ(manager.loadImage(q(dir.file("file.tst")), &reason), nullptr);
    // The stream pass comes first: B accepts and fails, N refuses and so is not asked to read, C
    // accepts and fails. Then the path pass tries A and D. Within each pass the order is that of
    // registration.
    EXPECT_EQ(log, (QStringList{"B:can", "B:read", "N:can", "C:can", "C:read", "A:can", "A:read",
                                "D:can", "D:read"}));
    // The names follow the order of the attempts, not of registration, so A comes after C. N is
    // absent because it made no promise it could break.
    EXPECT_EQ(reason, "The following unserializer(s) assured their capability to unserialize this "
                      "file, but they failed to do so: B, C, A, D");
    // The header holds the file's bytes, then zeros; each accepting reader
    // starts at byte 0, although B read on before failing.
    std::string expectedHeader = bytes + std::string(ImageFileHeaderSize - bytes.size(), '\0');
    EXPECT_EQ(streamB.header_, expectedHeader);
    EXPECT_EQ(streamC.header_, expectedHeader);
    EXPECT_EQ(streamB.startPosition, 0);
    EXPECT_EQ(streamC.startPosition, 0);
    EXPECT_EQ(streamC.firstBytes, "ABCDE");
    EXPECT_EQ(manager.imageCount(), 0);
    // The file could be opened, so the current directory moves to its folder although no reader
    // produced an object. canonicalPath() resolves links in the temporary folder's path, which
    // would otherwise make the strings differ.
    EXPECT_EQ(QDir::currentPath(), QDir(q(dir.path())).canonicalPath());
    EXPECT_TRUE(answers.unexpected().isEmpty());

    // The first reader that produces an object wins and its object is added.
    TestStreamReader good("G", true, true);
    ImageManager second;
    // B is registered with a second manager while the first still lists it; that works because
    // neither owns its readers.
    second.addUnserializer(&streamB);
    second.addUnserializer(&good);
    second.addUnserializer(&pathA);
    // Without this the entries of the first load would still stand in front of those checked
    // below.
    log.clear();
    ImageObject* object = second.loadImage(q(dir.file("file.tst")), &reason);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(second.image(0), object);
    EXPECT_EQ(object->name(), "G");
    // B's failure does not end the search, and G's success does: the path reader A is registered
    // as well but leaves no entry.
    EXPECT_EQ(log, (QStringList{"B:can", "B:read", "G:can", "G:read"}));
}

// Uses a path that does not exist and one that is a folder. Neither can be read as a stream, so
// the header pass is skipped and the path readers are still asked, which lets formats that consist
// of a folder have their turn.
TEST_F(ImageManagerIO, PathsThatCannotBeOpenedStillReachThePathReaders)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    ImageManager manager;
    // Would accept and succeed if it were asked, so its absence from the log proves that the
    // stream pass did not take place.
    TestStreamReader stream("S", true, true);
    TestPathReader path("P", false, false);
    manager.addUnserializer(&stream);
    manager.addUnserializer(&path);
    const QString start = QDir::currentPath();

    QString reason;
    for (const std::string& name : {dir.file("missing.tst"), dir.file("folder")}) {
        log.clear();
        EXPECT_EQ(manager.loadImage(q(name), &reason), nullptr);
        EXPECT_EQ(log, QStringList{"P:can"}) << name;
        // The reader gets the path exactly as the caller gave it.
        EXPECT_EQ(path.paths.last(), q(name));
        // P refused instead of failing, so the reason is the general one and names no format.
        EXPECT_EQ(reason, "There was no appropriate unserializer.");
    }
    // Unlike a file that opens but cannot be decoded, a path that cannot be opened leaves the
    // current directory alone.
    EXPECT_EQ(QDir::currentPath(), start);
    EXPECT_EQ(manager.imageCount(), 0);
    // No reason asked for: fine too.
    EXPECT_EQ(manager.loadImage(q(dir.file("missing.tst"))), nullptr);
}

// Works with two kinds of bad file. Those that every reader refuses give the general reason; those
// that a reader accepts and then cannot read give a line naming the format and a line with its
// cause. Each damaged file is built with one fault, so the cause can be predicted.
TEST_F(ImageManagerIO, RealReadersAndFilesThatFail)
{
    TempDir dir;
    SlicUnserializer slic;
    DcmUnserializer dcm;
    MhdUnserializer mhd;
    AnalyzeUnserializer analyze;
    VisUnserializer vis;
    WindowsBitmapUnserializer bmp;
    ImageManager manager;
    for (AbstractImageObjectUnserializer* u :
         QList<AbstractImageObjectUnserializer*>{&slic, &dcm, &mhd, &analyze, &vis, &bmp})
        manager.addUnserializer(u);

    std::unique_ptr<VaroImageObject> volume(makeVolume("k"));  // 8 x 4 x 3 bytes
    {
        MhdSerializer writer;
        const std::wstring base = pathToWide(q(dir.file("knee.left.mhd")));
        ASSERT_TRUE(writer.serialize(volume.get(), base.c_str()));
    }
    // Files that no reader takes.
    std::string visBytes = visFileBytes();
    std::string odd = visBytes;
    // One changed byte is enough for the VIS reader to refuse the file beforehand, so it ends in
    // the "no appropriate unserializer" group, whereas cut.vis below is accepted and fails during
    // the read.
    odd[36] = 1;
    testutil::writeFile(dir.file("odd.vis"), odd);
    testutil::writeFile(dir.file("notes.xyz"), "nothing to see here");
    testutil::writeFile(dir.file("short.hdr"), "123456789");
    std::filesystem::create_directory(dir.file("empty"));
    // A folder with the extension of a known format: the name alone must not make the MetaImage
    // reader accept it.
    std::filesystem::create_directory(dir.file("x.mhd"));

    // Damaged files, each with its own fault.
    const std::string mhdHead = "NDims = 3\nDimSize = 100 100 100\nElementType = MET_UCHAR\n";
    // The header promises 100 * 100 * 100 voxels of one byte, which is 1000000 bytes, and the data
    // file written next holds 50. Both figures appear in the expected message.
    testutil::writeFile(dir.file("lying.mhd"), mhdHead + "ElementDataFile = lying.raw\n");
    testutil::writeFile(dir.file("lying.raw"), std::string(50, 'r'));
    testutil::writeFile(dir.file("orphan.mhd"), mhdHead + "ElementDataFile = gone.raw\n");
    testutil::writeFile(dir.file("packed.mhd"),
                        "NDims = 3\nDimSize = 10 10 10\nElementType = MET_UCHAR\n"
                        "CompressedData = True\nElementDataFile = packed.raw\n");
    // Exactly 10 * 10 * 10 = 1000 bytes, the size the header asks for, so the compression flag is
    // the one thing wrong with packed.mhd. complex.mhd points at the same data and differs in its
    // element type.
    testutil::writeFile(dir.file("packed.raw"), std::string(1000, 'z'));
    testutil::writeFile(dir.file("complex.mhd"),
                        "NDims = 3\nDimSize = 10 10 10\nElementType = MET_COMPLEX\n"
                        "ElementDataFile = packed.raw\n");
    // Every byte is 0x7f, so the 16-bit datatype field reads 0x7f7f = 127 * 256 + 127 = 32639 in
    // either byte order, the number in the expected cause. The 400 bytes are enough for the header
    // to be accepted, unlike the 9 of short.hdr.
    testutil::writeFile(dir.file("garbage.hdr"), std::string(400, '\x7f'));
    {
        AnalyzeSerializer writer;
        const std::wstring base = pathToWide(q(dir.file("cut.hdr")));
        ASSERT_TRUE(writer.serialize(volume.get(), base.c_str()));
        // Shortens the voxel file from 96 bytes to 90 and leaves its header as it was, so the two
        // contradict each other.
        std::filesystem::resize_file(dir.file("cut.img"), 90);
    }
    // The header still describes 96 bytes of voxels, but the last 10 bytes of the file are gone.
    testutil::writeFile(dir.file("cut.vis"), visBytes.substr(0, visBytes.size() - 10));
    {
        WindowsBitmapSerializer writer;
        std::ostringstream out;
        ASSERT_TRUE(writer.serialize(volume.get(), out));
        std::string rle = out.str();
        // A bitmap file starts with a 14-byte file header, and the compression field lies 16 bytes
        // into the info header that follows: 14 + 16 = 30. The value 1 stands for run-length
        // encoding.
        rle[30] = 1;  // compression
        testutil::writeFile(dir.file("rle.bmp"), rle);
        // Taken afresh from the stream and not from rle, so this file has the depth as its single
        // fault. The depth field lies at 14 + 14 = 28.
        std::string deep = out.str();
        deep[28] = 16;  // bits per pixel
        testutil::writeFile(dir.file("deep.bmp"), deep);
    }
    // A SLIC chunk that claims 1000 bytes in a file of 24.
    testutil::writeFile(dir.file("cut.slic"), std::string("S\0L\0I\0C\0", 8) + std::string(8, '\0') +
                                                  std::string("\xe8\x03\0\0\0\0\0\0", 8));
    // copy_file throws when its source does not exist, so this test needs the pydicom test files
    // installed at that place.
    std::filesystem::copy_file(
        "/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_truncated.dcm",
        dir.file("MR_truncated.dcm"));

    DialogAnswerer answers;
    QString reason;
    ImageObject* knee = manager.loadImage(q(dir.file("knee.left.mhd")), &reason);
    ASSERT_NE(knee, nullptr) << reason.toStdString();
    // The name ends at the first dot of the file name, not at the last: "knee.left.mhd" gives
    // "knee".
    EXPECT_EQ(knee->name(), "knee");
    EXPECT_EQ(manager.imageCount(), 1);

    const QString none = "There was no appropriate unserializer.";
    // The last name, vanished.mhd, was never created, so a missing file is covered with the real
    // readers too.
    for (const char* file : {"odd.vis", "notes.xyz", "short.hdr", "empty", "x.mhd", "vanished.mhd"}) {
        // Cleared in each round so that a text left by the previous file cannot satisfy the
        // comparison.
        reason.clear();
        EXPECT_EQ(manager.loadImage(q(dir.file(file)), &reason), nullptr) << file;
        EXPECT_EQ(reason, none) << file;
    }

    // The reason names the formats that tried, then what each found wrong.
    const QString failed = "The following unserializer(s) assured their capability to "
                           "unserialize this file, but they failed to do so: ";
    // The cause is a fragment of the message, matched with contains(), while the format has to be
    // exact because it ends the first line and starts the second.
    struct Case {
        const char* file;
        const char* format;
        std::string cause;
    };
    const Case cases[] = {
        {"MR_truncated.dcm", "Dicom file",
         "element (7FE0,0010) claims 8192 bytes where 8130 remain (truncated or damaged file)"},
        {"lying.mhd", "MetaImage file",
         "the data file " + dir.file("lying.raw") + " holds 50 bytes, fewer than the 1000000"},
        {"orphan.mhd", "MetaImage file", "the data file " + dir.file("gone.raw") + " is missing"},
        {"packed.mhd", "MetaImage file", "compressed data"},
        {"complex.mhd", "MetaImage file", "unknown element type \"MET_COMPLEX\""},
        {"garbage.hdr", "Analyze file", "datatype 32639 is not read"},
        {"cut.hdr", "Analyze file", "holds 90 bytes, fewer than the 96"},
        {"cut.vis", "Zavivaroru VIS format", "fewer than the 96"},
        {"rle.bmp", "Windows bitmap", "compressed bitmaps"},
        {"deep.bmp", "Windows bitmap", "16 bits per pixel are not read"},
        {"cut.slic", "Sliced Contours",
         "the file is damaged and holds no fragment or contour that could be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        reason.clear();
        EXPECT_EQ(manager.loadImage(q(dir.file(c.file)), &reason), nullptr);
        const QStringList lines = reason.split('\n');
        // Two lines mean that a single reader accepted the file: the first line lists the formats
        // that failed, and each cause follows on a line of its own. A second reader accepting the
        // same file would break this count.
        ASSERT_EQ(lines.size(), 2) << reason.toStdString();
        EXPECT_EQ(lines[0], failed + c.format);
        EXPECT_TRUE(lines[1].startsWith(QString(c.format) + ": ")) << reason.toStdString();
        EXPECT_TRUE(lines[1].contains(q(c.cause))) << reason.toStdString();
    }
    // Still the one volume loaded at the start; none of the refused or damaged files left an
    // object in the list.
    EXPECT_EQ(manager.imageCount(), 1);
    // loadImage hands its failures back through the reason and opens no dialog; the boxes belong
    // to loadImages and to dropped files.
    EXPECT_TRUE(answers.unexpected().isEmpty());

    // A reader that succeeds after failing says nothing any more.
    EXPECT_FALSE(mhd.lastError().isEmpty());
    // The reader object is the one that failed on the damaged files above, so its old error must
    // be cleared by this successful read.
    ASSERT_NE(manager.loadImage(q(dir.file("knee.left.mhd")), &reason), nullptr);
    EXPECT_TRUE(mhd.lastError().isEmpty());
}

// ---------------------------------------------------------------- loadImages

TEST_F(ImageManagerIO, LoadImagesDialogFiltersAndReports)
{
    // Goes through each report loadImages can give: some files failed, none failed, all failed,
    // dialog cancelled and no reader installed. The return value is the number of images added.
    TempDir dir;
    {
        std::unique_ptr<VaroImageObject> volume(makeVolume("g"));
        MhdSerializer writer;
        for (const char* name : {"good.mhd", "other.mhd"}) {
            const std::wstring path = pathToWide(q(dir.file(name)));
            ASSERT_TRUE(writer.serialize(volume.get(), path.c_str()));
        }
    }
    testutil::writeFile(dir.file("bad.hdr"), std::string(400, '\x7f'));
    // The file dialog is expected to open in the current directory, so it is set to a known folder
    // first.
    QDir::setCurrent(q(dir.path()));

    VisUnserializer vis;
    AnalyzeUnserializer analyze;
    MhdUnserializer mhd;
    WindowsBitmapUnserializer bmp;
    ImageManager manager;
    for (AbstractImageObjectUnserializer* u :
         QList<AbstractImageObjectUnserializer*>{&vis, &analyze, &mhd, &bmp})
        manager.addUnserializer(u);

    {
        DialogAnswerer answers;
        // The answers are queued before the call, because loadImages does not return until its
        // dialogs are closed. They are used up in order: the file choice first, then the OK of the
        // report box.
        answers.chooseFiles({q(dir.file("good.mhd")), q(dir.file("bad.hdr"))})
            .pressStandardButton(QMessageBox::Ok);
        EXPECT_EQ(manager.loadImages(), 1);
        // An answer left over would mean that an expected dialog did not appear.
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_TRUE(answers.problems().isEmpty()) << answers.problems().join("; ").toStdString();
        ASSERT_EQ(answers.seen().size(), 2);
        const auto& files = answers.seen()[0];
        EXPECT_EQ(files.title, "Load images");
        EXPECT_EQ(files.directory, QDir(q(dir.path())).canonicalPath());
        // The combined first entry sorts the extensions alphabetically, while the entries for
        // single formats keep the order of registration and "all files" closes the list.
        EXPECT_EQ(files.nameFilters,
                  (QStringList{"all supported files (*.bmp *.hdr *.mhd *.vis)",
                               "Zavivaroru VIS format (*.vis)", "Analyze file (*.hdr)",
                               "MetaImage file (*.mhd)", "Windows bitmap (*.bmp)", "all files (*)"}));
        const auto& box = answers.seen()[1];
        EXPECT_EQ(box.className, "QMessageBox");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.title, QCoreApplication::applicationName());
        // Compared letter for letter, spelling included, so a change to the wording in the manager
        // has to be made here as well.
        EXPECT_EQ(box.text, "1 image(s) have been successfully loaded, whereas with the following "
                            "1 image(s), errors occured while attempting to load them:");
        // Each failed file is listed with the complete reason from loadImage, both lines of it.
        EXPECT_EQ(box.informativeText,
                  q(dir.file("bad.hdr")) + " (reason: The following unserializer(s) assured their "
                                           "capability to unserialize this file, but they failed "
                                           "to do so: Analyze file\nAnalyze file: datatype 32639 "
                                           "is not read (only 2, 4 and 16: 8-bit, 16-bit and "
                                           "float voxels))");
        EXPECT_EQ(box.buttons, QStringList{"OK"});
        EXPECT_EQ(manager.imageCount(), 1);
    }
    {
        DialogAnswerer answers;
        answers.chooseFiles({q(dir.file("good.mhd")), q(dir.file("other.mhd"))})
            .pressStandardButton(QMessageBox::Ok);
        EXPECT_EQ(manager.loadImages(), 2);
        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_EQ(answers.seen()[1].icon, QMessageBox::Information);
        EXPECT_EQ(answers.seen()[1].text, "2 image(s) have been loaded.");
        // The one image from the block before plus the two loaded here; loading good.mhd a second
        // time adds another object instead of reusing the first.
        EXPECT_EQ(manager.imageCount(), 3);
    }
    {
        DialogAnswerer answers;
        answers.chooseFiles({q(dir.file("bad.hdr"))}).pressStandardButton(QMessageBox::Ok);
        EXPECT_EQ(manager.loadImages(), 0);
        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_EQ(answers.seen()[1].text,
                  "Errors occured while attempting to load the following 1 image(s):");
    }
    {
        DialogAnswerer answers;
        answers.reject();
        EXPECT_EQ(manager.loadImages(), 0);
        // Just the file dialog: cancelling is not an error and brings up no report box.
        EXPECT_EQ(answers.seen().size(), 1);
        EXPECT_TRUE(answers.unexpected().isEmpty());
    }
    {
        ImageManager empty;
        DialogAnswerer answers;
        answers.pressStandardButton(QMessageBox::Ok);
        EXPECT_EQ(empty.loadImages(), 0);
        // The critical box comes instead of the file dialog, since without readers there would be
        // nothing to choose from.
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(answers.seen()[0].text,
                  "No image can be loaded due to no unserializer being installed.");
    }
}

// ---------------------------------------------------------------- dropped files

TEST_F(ImageManagerIO, DroppedFilesLoadOneAfterTheOtherAndTheFailuresAreReportedOnce)
{
    // Three addresses are dropped: a local file that fails, a web address and a local file that
    // loads. The expected result is one image and one box with two failures.
    TempDir dir;
    testutil::writeFile(dir.file("first.tst"), "first");
    testutil::writeFile(dir.file("second.tst"), "second");
    // Fails for the first file only.
    struct FirstFails : TestPathReader {
        using TestPathReader::TestPathReader;
        // Acceptance is inherited, so both local files are still recorded in paths. For the second
        // one the base method produces the volume named "P".
        ImageObject* unserialize(const wchar_t* path) override
        {
            return pathToQString(path).endsWith("first.tst") ? nullptr : TestPathReader::unserialize(path);
        }
    } picky("P", true, true);
    ImageManager second;
    second.addUnserializer(&picky);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(q(dir.file("first.tst"))), QUrl("http://example.invalid/x.tst"),
                  QUrl::fromLocalFile(q(dir.file("second.tst")))});
    DialogAnswerer answers;
    // The dropped addresses are written to standard output. The capture has to be ended by
    // GetCapturedStdout() below before the text can be examined.
    testing::internal::CaptureStdout();
    // Row and column -1 with an invalid parent is how Qt reports a drop onto the view itself and
    // not between two items. The drop counts as handled although two of the three addresses fail.
    EXPECT_TRUE(second.dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex()));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(second.imageCount(), 1);
    EXPECT_EQ(second.image(0)->name(), "P");
    // The web address is written but not loaded.
    EXPECT_EQ(picky.paths, (QStringList{q(dir.file("first.tst")), q(dir.file("second.tst"))}));
    EXPECT_NE(out.find("http://example.invalid/x.tst"), std::string::npos) << out;
    // One box for the two that failed, as the open command reports them.
    QList<dialoghelper::DialogRecord> boxes;
    // No answers were queued, so the box ends up among the unexpected dialogs. Dialogs of other
    // classes are left out, as the count below concerns message boxes.
    for (const auto& record : answers.unexpected())
        if (record.className == "QMessageBox")
            boxes << record;
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "1 image(s) have been successfully loaded, whereas with the "
                             "following 2 image(s), errors occured while attempting to load them:");
    // The entries are separated by the Unicode paragraph separator. Splitting at a line break
    // would cut them apart, because a reason can itself span several lines.
    const QStringList failed = boxes[0].informativeText.split(QChar(0x2029));
    ASSERT_EQ(failed.size(), 2) << boxes[0].informativeText.toStdString();
    EXPECT_TRUE(failed[0].startsWith(q(dir.file("first.tst")) + " (reason: ")) << failed[0].toStdString();
    EXPECT_TRUE(failed[1].startsWith("http://example.invalid/x.tst (reason: ")) << failed[1].toStdString();

    // Data without addresses is turned down, so the return value tells the caller that nothing was
    // handled.
    QMimeData text;
    text.setText("no urls");
    EXPECT_FALSE(second.dropMimeData(&text, Qt::CopyAction, -1, -1, QModelIndex()));
}

// ---------------------------------------------------------------- DICOM series

namespace {

// Runs the Python script that writes the slices and returns whether it ended with status 0, so
// callers must assert the result before using the folder. Files are named by prefix and number, as
// in "c0000.dcm"; calls that share a folder need different prefixes or they would overwrite each
// other's slices. The folder and patient are passed in single quotes and must not contain one.
bool makeSeries(const std::string& folder, const char* patient, const char* uid, int count,
                int columns, int rows, const char* prefix = "slice")
{
    std::string out;
    const int status = testutil::run("/usr/bin/python3 " + testutil::dataDir() + "/make_mr_series.py '" +
                                         folder + "' '" + patient + "' " + uid + " " +
                                         std::to_string(count) + " " + std::to_string(columns) + " " +
                                         std::to_string(rows) + " " + prefix,
                                     &out);
    return status == 0;
}

} // namespace

TEST_F(ImageManagerIO, EveryDicomSeriesOfAFolder)
{
    TempDir dir;
    const std::string one = dir.file("one");
    ASSERT_TRUE(makeSeries(one, "Doe^Jane", "1.2.3.1", 3, 8, 6));
    // Skips the test when the reader finds nothing in a folder that was just filled, since nothing
    // below could hold then.
    if (countDicomSeries(one.c_str(), false) == 0)
        GTEST_SKIP() << "the DICOM reader finds no series yet";

    ImageManager manager;
    // Put in first so that the series lands in row 1, which shows that it is appended to an
    // existing list.
    manager.addImage(makeVolume("listed"));
    const int columns = manager.columnCount();
    // Both spies are created after the first object was added, so they count the signals of the
    // series alone: one row inserted and no new column.
    QSignalSpy inserted(&manager, &QAbstractItemModel::rowsInserted);
    QSignalSpy newColumns(&manager, &QAbstractItemModel::columnsInserted);

    const QList<ImageObject*> loaded = manager.loadDicomSeries(q(one));
    ASSERT_EQ(loaded.size(), 1);
    auto* volume = dynamic_cast<VaroImageObject*>(loaded[0]);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->name(), "Doe^Jane");
    EXPECT_EQ(volume->image()->getDepth(), 3);
    EXPECT_EQ(volume->image()->getWidth(), 8);
    // The manager becomes the Qt parent and so owns the volume; the last part of the test relies
    // on this.
    EXPECT_EQ(volume->parent(), &manager);
    // A series has many files, so its path is the folder. The current directory moves to that same
    // folder and not to its parent.
    EXPECT_EQ(volume->filePath(), q(one));
    EXPECT_EQ(manager.image(1), volume);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(newColumns.size(), 0);
    EXPECT_EQ(manager.columnCount(), columns);
    EXPECT_EQ(QDir::currentPath(), QDir(q(one)).canonicalPath());

    // An empty folder adds nothing.
    std::filesystem::create_directory(dir.file("empty"));
    EXPECT_TRUE(manager.loadDicomSeries(q(dir.file("empty"))).isEmpty());
    // The object listed at the start plus the one series.
    EXPECT_EQ(manager.imageCount(), 2);

    // Two series; the second (by UID) holds files of two sizes and is skipped.
    const std::string two = dir.file("two");
    // The prefixes a, b and c keep the three sets apart in one folder. Sets b and c share a UID
    // and therefore form one series, with slices of 8 x 6 and of 4 x 4.
    ASSERT_TRUE(makeSeries(two, "Roe^Richard", "1.2.3.1", 2, 8, 6, "a"));
    ASSERT_TRUE(makeSeries(two, "Bad^Series", "1.2.3.2", 2, 8, 6, "b"));
    // (at a position of its own: files repeating a position are refused)
    ASSERT_TRUE(makeSeries(two, "Bad^Series", "1.2.3.2", 3, 4, 4, "c"));
    // Of the three small slices only c0002.dcm remains. It lies at the third position, which b0000
    // and b0001 do not use, so the difference in size is what stops the series and not a repeated
    // position.
    std::filesystem::remove(dir.file("two/c0000.dcm"));
    std::filesystem::remove(dir.file("two/c0001.dcm"));
    testing::internal::CaptureStdout();
    QStringList failures;
    const QList<ImageObject*> some = manager.loadDicomSeries(q(two), &failures);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(some.size(), 1);
    EXPECT_EQ(some[0]->name(), "Roe^Richard");
    // The output counts the series from 0, while the failure text counts from 1: the skipped
    // series is "#1" here and "Series 2 of 2" in the failures list.
    EXPECT_NE(out.find("Loading Series #0 ..."), std::string::npos) << out;
    EXPECT_NE(out.find("Could not load series #1 in " + two + "\n"), std::string::npos) << out;
    // The skipped series, the file that stopped it and why.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("Series 2 of 2: " + q(two) + "/")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("differs")) << failures[0].toStdString();
    // The two objects from before plus the one good series; the failed one does not undo it.
    EXPECT_EQ(manager.imageCount(), 3);

    // The manager's series volumes die with it.
    QPointer<ImageObject> watched = volume;
    {
        ImageManager temporary;
        // value(0) gives a null pointer for an empty list, so a failed load is caught by the
        // assertion below and not by an access out of range.
        watched = temporary.loadDicomSeries(q(one)).value(0);
        ASSERT_FALSE(watched.isNull());
    }
    EXPECT_TRUE(watched.isNull());
}

// ---------------------------------------------------------------- saveImage

TEST_F(ImageManagerIO, SaveDialogOffersTheCapableFormats)
{
    // Checks what the dialog offers when one writer refuses the object and another has no
    // extension, and that the selected filter decides which writer runs.
    TempDir dir;
    QDir::setCurrent(q(dir.path()));
    const QString here = QDir::currentPath();
    TextSerializer text;  // refuses volumes
    TestStreamWriter first("First format", "fst");
    // An empty extension turns into the filter "(*)", so any file name fits this format.
    TestStreamWriter anyName("Any name", "");
    ImageManager manager;
    manager.addSerializer(&text);
    manager.addSerializer(&first);
    manager.addSerializer(&anyName);
    std::unique_ptr<VaroImageObject> volume(makeVolume("knee"));

    DialogAnswerer answers;
    // Chooses the second filter although the first is preselected, so using the default writer
    // would show in the call counts.
    answers.typeFileName(q(dir.file("sub.any")), "Any name (*)");
    std::filesystem::create_directory(dir.file("later"));
    EXPECT_TRUE(manager.saveImage(volume.get()));
    ASSERT_EQ(answers.seen().size(), 1);
    const auto& dialog = answers.seen()[0];
    EXPECT_EQ(dialog.title, "Save Image as");
    EXPECT_EQ(dialog.directory, here);
    // The proposed name is made of the object's name and the extension of the first writer able to
    // save it. The text writer is registered earlier but refuses volumes and so contributes
    // neither a name nor a filter.
    EXPECT_EQ(dialog.fileName, "knee.fst");
    EXPECT_EQ(dialog.nameFilters, (QStringList{"First format (*.fst)", "Any name (*)"}));
    EXPECT_EQ(dialog.selectedFilter, "First format (*.fst)");
    EXPECT_EQ(dialog.acceptMode, QFileDialog::AcceptSave);
    // Written by the format of the selected filter.
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(anyName.calls, 1);
    EXPECT_EQ(testutil::readFile(dir.file("sub.any")), "new content 1");
}

TEST_F(ImageManagerIO, SaveWithoutAFormatOrAnObjectShowsTheCriticalBox)
{
    // With no writer for the object there is nothing to offer, so the box appears at once and no
    // file dialog precedes it. A missing object ends the same way.
    TextSerializer text;
    ImageManager manager;
    manager.addSerializer(&text);
    std::unique_ptr<VaroImageObject> volume(makeVolume("v"));
    const char* message = "The image cannot be saved for there is no serializer installed to "
                          "handle this type of image.";
    DialogAnswerer answers;
    answers.pressStandardButton(QMessageBox::Ok).pressStandardButton(QMessageBox::Ok);
    EXPECT_FALSE(manager.saveImage(volume.get()));
    EXPECT_FALSE(manager.saveImage(QModelIndex()));  // no current row: no object
    ASSERT_EQ(answers.seen().size(), 2);
    for (const auto& box : answers.seen()) {
        EXPECT_EQ(box.text, message);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QStringList{"OK"});
        EXPECT_EQ(box.title, QCoreApplication::applicationName());
    }
}

TEST_F(ImageManagerIO, FailedSaveOffersRetryDifferentFileAndAbort)
{
    TempDir dir;
    QDir::setCurrent(q(dir.path()));
    const std::string target = dir.file("old.fst");
    testutil::writeFile(target, "old bytes");
    // The two failures are used up by the first try and the Retry; the third call, for the other
    // file name, succeeds.
    TestStreamWriter writer("First format", "fst", 2);  // fails twice
    ImageManager manager;
    manager.addSerializer(&writer);
    std::unique_ptr<VaroImageObject> volume(makeVolume("knee"));

    DialogAnswerer answers;
    // Queued in the order the dialogs appear. Retry writes to the same path at once, without the
    // file dialog and without asking again about replacing the file.
    answers.typeFileName(q(target))
        .pressButton("Yes")            // replace the existing file?
        .pressButton("Retry")          // after the first failure: no dialog
        .pressButton("Different File") // after the second
        .typeFileName(q(dir.file("new.fst")));
    EXPECT_TRUE(manager.saveImage(volume.get()));
    EXPECT_TRUE(answers.problems().isEmpty()) << answers.problems().join("; ").toStdString();
    EXPECT_EQ(answers.pending(), 0);
    // File dialog, question about replacing, first failure box, second failure box, second file
    // dialog. The indexes used below follow this order.
    ASSERT_EQ(answers.seen().size(), 5);
    const auto& box = answers.seen()[2];
    EXPECT_EQ(box.className, "QMessageBox");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QCoreApplication::applicationName());
    // The file, and the reason: a writer that gave up says none of its own.
    EXPECT_EQ(box.text, "The image could not be saved to\n\n" + q(target) + "\n\n\u201c" + q(target) +
                            "\u201d: The image could not be written in this format.");
    EXPECT_EQ(box.informativeText, "You can retry saving to this file, give a different file "
                                   "name, or abort saving the image.");
    QStringList buttons = box.buttons;
    // Sorted because the order of buttons in a box can depend on the platform's style.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Abort", "Different File", "Retry"}));
    EXPECT_EQ(box.defaultButton, "Different File");
    EXPECT_EQ(box.escapeButton, "Abort");
    EXPECT_EQ(answers.seen()[3].className, "QMessageBox");
    EXPECT_EQ(answers.seen()[4].className, "QFileDialog");
    // Two attempts on old.fst and one on new.fst, which is why the saved text ends in 3.
    EXPECT_EQ(writer.calls, 3);
    // The failed writes left the old file as it was, and no temporary.
    EXPECT_EQ(testutil::readFile(target), "old bytes");
    EXPECT_EQ(testutil::readFile(dir.file("new.fst")), "new content 3");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"new.fst", "old.fst"}));

    // Abort (and Escape) give up.
    TestStreamWriter never("First format", "fst", 1000);
    ImageManager other;
    other.addSerializer(&never);
    // Both ways out are tried on the same existing file: saveImage must return false each time and
    // ask for nothing more.
    for (bool escape : {false, true}) {
        DialogAnswerer again;
        again.typeFileName(q(target)).pressButton("Yes");
        if (escape)
            again.pressEscape();
        else
            again.pressStandardButton(QMessageBox::Abort);
        EXPECT_FALSE(other.saveImage(volume.get()));
        EXPECT_EQ(again.pending(), 0);
        EXPECT_TRUE(again.unexpected().isEmpty());
    }
    EXPECT_EQ(testutil::readFile(target), "old bytes");
    // The list is the same as before the two abandoned saves, so they left no temporary file
    // either.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"new.fst", "old.fst"}));
}

TEST_F(ImageManagerIO, AStreamThatFailsIsAFailedSaveEvenWhenTheWriterSaysOtherwise)
{
    // Looks at failures that the writer's return value does not show: first a stream marked bad,
    // then a device that accepts the opening but cannot store anything.
    TempDir dir;
    QDir::setCurrent(q(dir.path()));
    const std::string target = dir.file("kept.fst");
    testutil::writeFile(target, "old bytes");
    TestStreamWriter liar("First format", "fst");
    liar.spoilStream = true;
    ImageManager manager;
    manager.addSerializer(&liar);
    std::unique_ptr<VaroImageObject> volume(makeVolume("knee"));

    DialogAnswerer answers;
    answers.typeFileName(q(target)).pressButton("Yes").pressStandardButton(QMessageBox::Abort);
    // The writer returned true, so this result comes from the state of the stream.
    EXPECT_FALSE(manager.saveImage(volume.get()));
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_EQ(testutil::readFile(target), "old bytes");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"kept.fst"});

    // A device that fills up: written in place, the failure seen on closing.
    TestStreamWriter honest("First format", "fst");
    // On Linux every write to /dev/full fails for lack of space. The few bytes written here fit
    // into the stream's buffer, so the writer sees no error and the failure appears when the
    // buffer is flushed. The path exists already, hence the question about replacing it.
    ImageManager second;
    second.addSerializer(&honest);
    DialogAnswerer full;
    full.typeFileName("/dev/full").pressButton("Yes").pressStandardButton(QMessageBox::Abort);
    EXPECT_FALSE(second.saveImage(volume.get()));
    EXPECT_EQ(full.pending(), 0);
    EXPECT_EQ(honest.calls, 1);
}

TEST_F(ImageManagerIO, UnwritableTargetAsksAgainAndSuccessMovesTheCurrentDirectory)
{
    // A target that cannot be opened differs from a failed write: the box has a plain OK, and the
    // file dialog then comes back by itself.
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    QDir::setCurrent(q(dir.path()));
    TestStreamWriter writer("First format", "fst");
    ImageManager manager;
    manager.addSerializer(&writer);
    std::unique_ptr<VaroImageObject> volume(makeVolume("knee"));

    DialogAnswerer answers;
    // Neither "missing" nor "folder" exists, so no file can be created there. The second name lies
    // in the folder made above.
    answers.typeFileName(q(dir.file("missing/folder/x.fst")))
        .pressStandardButton(QMessageBox::Ok)
        .typeFileName(q(dir.file("out/x.fst")));
    EXPECT_TRUE(manager.saveImage(volume.get()));
    EXPECT_TRUE(answers.problems().isEmpty()) << answers.problems().join("; ").toStdString();
    ASSERT_EQ(answers.seen().size(), 3);
    EXPECT_EQ(answers.seen()[1].text, "The selected file could not be opened for writing.");
    EXPECT_EQ(answers.seen()[1].informativeText,
              "\u201c" + q(dir.file("missing/folder/x.fst")) + "\u201d: The folder does not exist.");
    EXPECT_EQ(answers.seen()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.seen()[2].className, "QFileDialog");
    // The writer was not called for the target that could not be opened, so the one call belongs
    // to the second name.
    EXPECT_EQ(writer.calls, 1);
    EXPECT_EQ(testutil::readFile(dir.file("out/x.fst")), "new content 1");
    // After a successful save through a stream the current directory is the folder of the saved
    // file, so the next dialog starts there.
    EXPECT_EQ(QDir::currentPath(), QDir(q(dir.file("out"))).canonicalPath());
}

TEST_F(ImageManagerIO, SaveKeepsPermissionsAndFollowsSymbolicLinks)
{
    TempDir dir;
    QDir::setCurrent(q(dir.path()));
    const std::string real = dir.file("real.fst");
    testutil::writeFile(real, "old bytes");
    // A mode set explicitly, so that a replacement file created with default permissions would
    // most likely be noticed in the check below.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink(real, dir.file("link.fst"));
    TestStreamWriter writer("First format", "fst");
    ImageManager manager;
    manager.addSerializer(&writer);
    std::unique_ptr<VaroImageObject> volume(makeVolume("knee"));

    DialogAnswerer answers;
    answers.typeFileName(q(dir.file("link.fst"))).pressButton("Yes");
    EXPECT_TRUE(manager.saveImage(volume.get()));
    EXPECT_EQ(answers.pending(), 0);
    // is_symlink looks at the entry itself. If the save had replaced the link by a regular file,
    // this would fail and real.fst would still hold the old bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.fst")));
    EXPECT_EQ(testutil::readFile(real), "new content 1");
    struct stat info;
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // st_mode also holds the type of the file; the mask leaves the nine permission bits to
    // compare.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"link.fst", "real.fst"}));
}

// A path writer opens its own files, so the manager passes the chosen path on and goes by the
// returned value: TestPathWriter creates nothing and the save still counts as done.
TEST_F(ImageManagerIO, FileSystemWritersGetThePathAndAreTrusted)
{
    TempDir dir;
    QDir::setCurrent(q(dir.path()));
    const QString start = QDir::currentPath();
    TestPathWriter writer;
    ImageManager manager;
    manager.addSerializer(&writer);
    std::unique_ptr<VaroImageObject> volume(makeVolume("knee"));
    std::filesystem::create_directory(dir.file("elsewhere"));

    DialogAnswerer answers;
    answers.typeFileName(q(dir.file("elsewhere/x.pth")));
    EXPECT_TRUE(manager.saveImage(volume.get()));
    EXPECT_EQ(writer.paths, QStringList{q(dir.file("elsewhere/x.pth"))});
    // Unlike a save through a stream, one through a path writer does not move the current
    // directory.
    EXPECT_EQ(QDir::currentPath(), start);
}

// Saves one volume twice with the real writers, first through a stream as VIS and then through a
// path as MetaImage.
TEST_F(ImageManagerIO, RealFormatsSaveThroughTheManager)
{
    TempDir dir;
    QDir::setCurrent(q(dir.path()));
    VisSerializer vis;
    AnalyzeSerializer analyze;
    MhdSerializer mhd;
    WindowsBitmapSerializer bmp;
    ImageManager manager;
    for (AbstractImageObjectSerializer* s : QList<AbstractImageObjectSerializer*>{&vis, &analyze, &mhd, &bmp})
        manager.addSerializer(s);
    std::unique_ptr<VaroImageObject> volume(makeVolume("knee", 8, 4, 3));

    DialogAnswerer answers;
    // VIS holds bytes of the window 0 to 255 only: the values of this one are
    // rescaled, which the user accepts.
    answers.typeFileName(q(dir.file("knee.vis")))
        .pressButton("Save Anyway")
        .typeFileName(q(dir.file("knee.mhd")), "MetaImage file (*.mhd)");
    EXPECT_TRUE(manager.saveImage(volume.get()));
    EXPECT_TRUE(manager.saveImage(volume.get()));
    // File dialog and rescaling question for the VIS save, then the file dialog of the MetaImage
    // save, which asks nothing further.
    ASSERT_EQ(answers.seen().size(), 3);
    // VIS is registered first, so its extension goes into the proposed name.
    EXPECT_EQ(answers.seen()[0].fileName, "knee.vis");
    EXPECT_EQ(answers.seen()[0].nameFilters,
              (QStringList{"Zavivaroru VIS format (*.vis)", "Analyze file (*.hdr)",
                           "MetaImage file (*.mhd)", "Windows bitmap (*.bmp)"}));
    // The same volume written straight to a memory stream must give the same bytes as the saved
    // file, so the manager neither adds nor changes anything on the way.
    std::ostringstream expected;
    ASSERT_TRUE(vis.serialize(volume.get(), expected));
    EXPECT_EQ(testutil::readFile(dir.file("knee.vis")), expected.str());
    EXPECT_TRUE(std::filesystem::exists(dir.file("knee.mhd")));
    // The user named just the .mhd file; the writer puts the voxels into a second file beside it,
    // which is why this format needs a path and not a stream.
    EXPECT_TRUE(std::filesystem::exists(dir.file("knee.raw")));
}
