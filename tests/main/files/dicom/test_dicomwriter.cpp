// DICOM series writing: files other readers accept (dcmdump, pydicom), each
// file's position matching its content, a series put in place whole or not
// at all with the failed file and its reason.
#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomWriter.h"
#include "files/SaveFailureText.h"
#include "views/VaroImageObject.h"
#include "folderevents.h"
#include "killedsave.h"
#include "testutil.h"

#include <Common/ImageBase.h>
#include <Common/ReplacingFiles.h>
#include <Common/ReplacingFilesTestHooks.h>

#include "DicomReasonCodes.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testutil::TempDir;

namespace {

// v = 1000z + 10y + x + 7 on a 5x4x3 volume, spacing 0.5, 0.75, 2, position
// (10, 20, 30).
template <typename T>
std::unique_ptr<VARO::ImageBase<T>> makeRamp(int w = 5, int h = 4, int d = 3, int offset = 7)
{
    auto image = std::make_unique<VARO::ImageBase<T>>();
    image->init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->setValue(static_cast<float>(1000 * z + 10 * y + x + offset), x, y, z, 0, 0);
    image->setSpacing(0.5f, 0.75f, 2.0f, 1.0f);
    const float position[3] = {10.0f, 20.0f, 30.0f};
    image->setPosition(position);
    image->setName("knee 100%");
    image->computeMinMax();
    return image;
}

std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What pydicom reads of each file: one line of header values, one of pixels.
const char* const kPydicomDump = R"PY(
import sys, pydicom
for path in sys.argv[1:]:
    ds = pydicom.dcmread(path)
    a = ds.pixel_array
    print(int(ds.InstanceNumber), '|', ' '.join('%g' % v for v in ds.PixelSpacing), '|',
          '%g' % float(ds.SpacingBetweenSlices), '%g' % float(ds.SliceThickness), '|',
          ' '.join('%.6f' % float(v) for v in ds.ImagePositionPatient), '|', str(ds.PatientName), '|',
          ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation, '|',
          ds.data_element('SmallestImagePixelValue').VR, int(ds.SmallestImagePixelValue),
          int(ds.LargestImagePixelValue), '|', int(float(ds.WindowWidth)), int(float(ds.WindowCenter)), '|',
          ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.SOPInstanceUID, '|', ds.file_meta.TransferSyntaxUID)
    print(' '.join(str(int(v)) for v in a.flatten()))
)PY";

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        const auto b = part.find_first_not_of(' ');
        const auto e = part.find_last_not_of(' ');
        parts.push_back(b == std::string::npos ? std::string() : part.substr(b, e - b + 1));
    }
    return parts;
}

} // namespace

TEST(DicomWriter, UnsignedShortSeriesReadsBackInDcmdumpAndPydicom)
{
    TempDir dir;
    auto image = makeRamp<unsigned short>();
    EXPECT_FLOAT_EQ(image->getWindow(0), 2034.0f);
    std::vector<unsigned short> before(static_cast<unsigned short*>(image->getData()),
                                       static_cast<unsigned short*>(image->getData()) + 60);
    ASSERT_TRUE(writeDicomSeries(image.get(), dir.path().c_str()));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"slice0000.dcm", "slice0001.dcm", "slice0002.dcm"}));
    EXPECT_TRUE(std::equal(before.begin(), before.end(),
                           static_cast<unsigned short*>(image->getData())));

    for (int s = 0; s < 3; ++s) {
        std::string out;
        const std::string file = dir.file("slice000" + std::to_string(s) + ".dcm");
        EXPECT_EQ(testutil::run("dcmdump '" + file + "' 2>&1 >/dev/null", &out), 0);
        EXPECT_EQ(out, "") << "dcmdump complained about " << file;
    }

    std::string output;
    ASSERT_EQ(testutil::runPython(kPydicomDump,
                                  {dir.file("slice0000.dcm"), dir.file("slice0001.dcm"),
                                   dir.file("slice0002.dcm")},
                                  &output),
              0)
        << output;
    std::istringstream lines(output);
    std::vector<std::string> sopUids, studyUids, seriesUids;
    for (int s = 0; s < 3; ++s) {
        std::string header, pixels;
        ASSERT_TRUE(std::getline(lines, header));
        ASSERT_TRUE(std::getline(lines, pixels));
        const auto f = split(header, '|');
        ASSERT_EQ(f.size(), 10u) << header;
        EXPECT_EQ(f[0], std::to_string(s));
        EXPECT_EQ(f[1], "0.75 0.5");
        EXPECT_EQ(f[2], "2 2");
        std::ostringstream pos;
        pos.setf(std::ios::fixed);
        pos.precision(6);
        pos << 10.0 << ' ' << 20.0 << ' ' << 30.0 - 2.0 * s;
        EXPECT_EQ(f[3], pos.str());
        EXPECT_EQ(f[4], "knee 100%");
        EXPECT_EQ(f[5], "16 16 15 0");
        EXPECT_EQ(f[6], "US 7 2041");
        EXPECT_EQ(f[7], "2034 1024");
        const auto uids = split(f[8], ' ');
        ASSERT_EQ(uids.size(), 3u);
        studyUids.push_back(uids[0]);
        seriesUids.push_back(uids[1]);
        sopUids.push_back(uids[2]);
        EXPECT_EQ(f[9], "1.2.840.10008.1.2.1");
        // pydicom's pixel (r, c) = v(c, 3 - r, 2 - s).
        std::istringstream values(pixels);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                int v = -1;
                values >> v;
                EXPECT_EQ(v, 1000 * (2 - s) + 10 * (3 - r) + c + 7) << "file " << s;
            }
    }
    EXPECT_NE(sopUids[0], sopUids[1]);
    EXPECT_NE(sopUids[1], sopUids[2]);
    EXPECT_NE(sopUids[0], sopUids[2]);
    // One study and one series for the files of a save, UIDs of their own.
    EXPECT_EQ(studyUids, std::vector<std::string>(3, studyUids[0]));
    EXPECT_EQ(seriesUids, std::vector<std::string>(3, seriesUids[0]));
    EXPECT_NE(studyUids[0], seriesUids[0]);
    // Another save of the same volume: another study and series.
    TempDir again;
    ASSERT_TRUE(writeDicomSeries(image.get(), again.path().c_str()));
    ASSERT_EQ(testutil::runPython(kPydicomDump, {again.file("slice0000.dcm")}, &output), 0) << output;
    const auto uids = split(split(output.substr(0, output.find('\n')), '|').at(8), ' ');
    ASSERT_EQ(uids.size(), 3u);
    EXPECT_NE(uids[0], studyUids[0]);
    EXPECT_NE(uids[1], seriesUids[0]);
}

TEST(DicomWriter, VoxelTypesWrittenAndRefused)
{
    {   // signed 16-bit with negatives: SS values, pixel representation 1
        TempDir dir;
        auto image = makeRamp<short>(5, 4, 2, -1500);
        ASSERT_TRUE(writeDicomSeries(image.get(), dir.path().c_str()));
        std::string output;
        ASSERT_EQ(testutil::runPython(kPydicomDump, {dir.file("slice0000.dcm")}, &output), 0)
            << output;
        std::istringstream lines(output);
        std::string header, pixels;
        std::getline(lines, header);
        std::getline(lines, pixels);
        const auto f = split(header, '|');
        ASSERT_EQ(f.size(), 10u) << header;
        EXPECT_EQ(f[5], "16 16 15 1");
        EXPECT_EQ(f[6], "SS -1500 -466");
        std::istringstream values(pixels);
        int v = 0;
        values >> v;
        EXPECT_EQ(v, 1000 * 1 + 10 * 3 + 0 - 1500);
    }
    {   // unsigned 8-bit 5x3: 15 bytes a slice
        TempDir dir;
        auto image = std::make_unique<VARO::ImageBase<unsigned char>>();
        image->init(5, 3, 2, 1, 1);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) image->setValue(100 * z + 10 * y + x, x, y, z, 0, 0);
        image->computeMinMax();
        ASSERT_TRUE(writeDicomSeries(image.get(), dir.path().c_str()));
        std::string output;
        ASSERT_EQ(testutil::runPython(kPydicomDump, {dir.file("slice0001.dcm")}, &output), 0)
            << output;
        std::istringstream lines(output);
        std::string header, pixels;
        std::getline(lines, header);
        std::getline(lines, pixels);
        EXPECT_EQ(split(header, '|')[5], "8 8 7 0");
        std::istringstream values(pixels);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) {
                int v = -1;
                values >> v;
                EXPECT_EQ(v, 100 * 0 + 10 * (2 - r) + c);
            }
        std::string dump;
        EXPECT_EQ(testutil::run("dcmdump '" + dir.file("slice0001.dcm") + "' 2>&1 >/dev/null",
                                &dump),
                  0);
        EXPECT_EQ(dump, "");
    }

    struct Refused {
        const char* name;
        std::unique_ptr<VARO::Image> image;
        bool floatMessage;
    };
    std::vector<Refused> refused;
    refused.push_back({"float", std::make_unique<VARO::ImageBase<float>>(), true});
    refused.push_back({"char", std::make_unique<VARO::ImageBase<char>>(), false});
    refused.push_back({"int", std::make_unique<VARO::ImageBase<int>>(), false});
    refused.push_back({"unsigned int", std::make_unique<VARO::ImageBase<unsigned int>>(), false});
    refused.push_back({"double", std::make_unique<VARO::ImageBase<double>>(), false});
    for (auto& r : refused) {
        TempDir dir;
        r.image->init(3, 3, 2, 1, 1);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writeDicomSeries(r.image.get(), dir.path().c_str())) << r.name;
        const std::string out = testing::internal::GetCapturedStdout();
        if (r.floatMessage)
            EXPECT_NE(out.find("Error: Data Type FLOAT not applicable for DICOM export!"),
                      std::string::npos);
        else
            EXPECT_FALSE(out.empty()) << r.name;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << r.name;
    }

    {   // two channels, and a volume without voxels
        TempDir dir;
        VARO::ImageBase<unsigned char> twoChannels;
        twoChannels.init(3, 3, 1, 1, 2);
        EXPECT_FALSE(writeDicomSeries(&twoChannels, dir.path().c_str()));
        VARO::ImageBase<unsigned short> empty;
        EXPECT_FALSE(writeDicomSeries(&empty, dir.path().c_str()));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(DicomWriter, EachFilesPositionMatchesItsContent)
{
    TempDir dir;
    auto image = makeRamp<unsigned short>();
    // A clone's orientation is all zeros: written as the identity.
    const float zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    image->setOrientation(zeros);
    ASSERT_TRUE(writeDicomSeries(image.get(), dir.path().c_str()));
    std::string output;
    ASSERT_EQ(testutil::runPython(
                  "import sys, glob, pydicom, numpy\n"
                  "fs = [pydicom.dcmread(p) for p in sorted(glob.glob(sys.argv[1] + '/*.dcm'))]\n"
                  "for f in fs: print(' '.join('%g' % float(v) for v in f.ImageOrientationPatient))\n"
                  "def along(f):\n"
                  "    o = [float(v) for v in f.ImageOrientationPatient]\n"
                  "    n = numpy.cross(o[:3], o[3:])\n"
                  "    return float(numpy.dot(n, [float(v) for v in f.ImagePositionPatient]))\n"
                  "for f in sorted(fs, key=along): print(int(f.pixel_array[-1, 0]))\n",
                  {dir.path()}, &output),
              0)
        << output;
    std::istringstream lines(output);
    std::string line;
    for (int s = 0; s < 3; ++s) {
        std::getline(lines, line);
        EXPECT_EQ(line, "1 0 0 0 1 0");
    }
    // Sorted along the normal, the files hold slices 0, 1, 2: the last row of
    // the file is row 0 of the slice.
    for (int z = 0; z < 3; ++z) {
        std::getline(lines, line);
        EXPECT_EQ(line, std::to_string(1000 * z + 7));
    }
}

TEST(DicomWriter, AFailedSeriesWritesNothingAndNamesTheFileAndTheReason)
{
    auto image = makeRamp<unsigned short>();
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> prepare;
        const char* folder;  // in the temporary folder
        const char* failedFile;
        int error;
        std::string reason;  // as the message words it
        const char* text;    // as the window words it
    } cases[] = {
        {"a missing folder is not created", [](const TempDir&) {}, "no/such", "slice0000.dcm",
         ENOENT, std::strerror(ENOENT), "The folder does not exist."},
        {"a folder path through a file",
         [](const TempDir& dir) { testutil::writeFile(dir.file("plain"), "x"); }, "plain",
         "slice0000.dcm", ENOTDIR, std::strerror(ENOTDIR), "A part of the path is not a folder."},
        {"a directory in one file's place",
         [](const TempDir& dir) { std::filesystem::create_directory(dir.file("out/slice0001.dcm")); },
         "out", "slice0001.dcm", EISDIR, "is a folder", "A folder has that name."},
        {"a file that is a link to a device",
         [](const TempDir& dir) { symlink("/dev/full", dir.file("out/slice0002.dcm").c_str()); },
         "out", "slice0002.dcm", EEXIST, "is a device", "A device has that name."},
        {"a pipe in one file's place",
         [](const TempDir& dir) { mkfifo(dir.file("out/slice0001.dcm").c_str(), 0600); },
         "out", "slice0001.dcm", EEXIST, "is a pipe", "A pipe has that name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir.file("out"));
        c.prepare(dir);
        const std::vector<std::string> before = listing(dir.path());
        const std::vector<std::string> inOut = listing(dir.file("out"));
        const std::string folder = dir.file(c.folder);
        VARO::SaveFailure failure;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writeDicomSeries(image.get(), folder.c_str(), &failure));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(failure.path, folder + "/" + c.failedFile);
        EXPECT_EQ(failure.error, c.error);
        // One message, naming the file; no slice written, no temporary left.
        EXPECT_EQ(out, "Error: Could not write DICOM file! " + folder + "/" + c.failedFile + ": " +
                           c.reason + "\n");
        EXPECT_EQ(saveFailureText(failure), QStringLiteral("\u201c%1\u201d: %2")
                                                .arg(QString::fromStdString(failure.path), c.text));
        EXPECT_EQ(listing(dir.path()), before);
        EXPECT_EQ(listing(dir.file("out")), inOut);
    }
}

TEST(DicomWriter, EverySliceIsWholeBeforeAnyIsPutInPlace)
{
    TempDir dir;
    auto image = makeRamp<unsigned short>(5, 4, 6);
    const auto events = testutil::folderEvents(dir.path(), [&] {
        ASSERT_TRUE(writeDicomSeries(image.get(), dir.path().c_str()));
    });
    std::vector<std::string> written, movedIn;
    for (const testutil::FolderEvent& e : events) {
        if (e.kind == testutil::FolderEvent::Written) {
            EXPECT_TRUE(movedIn.empty()) << e.name << " was written after a rename";
            written.push_back(e.name);
        } else {
            movedIn.push_back(e.name);
        }
    }
    // Written under hidden names of their own, then renamed to the slice
    // names.
    EXPECT_EQ(written.size(), 6u);
    for (const std::string& name : written) {
        std::string finalName;
        EXPECT_TRUE(VARO::fileformat::isSaveLeftover(name, &finalName)) << name;
        EXPECT_EQ(name.substr(0, finalName.size() + 2), "." + finalName + ".") << name;
    }
    std::sort(movedIn.begin(), movedIn.end());
    EXPECT_EQ(movedIn, listing(dir.path()));
    EXPECT_EQ(movedIn.size(), 6u);
}

TEST(DicomWriter, VolumeObjectSavesIntoAFolderNamedOutsideAscii)
{
    TempDir dir;
    const std::string folder = dir.file("Knie-\xc3\x9c" "bung");
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    auto ramp = makeRamp<unsigned short>();
    VaroImageObject volume(ramp.release(), QStringLiteral("knee"), nullptr);
    EXPECT_TRUE(volume.saveDicomSeries(QString::fromUtf8(folder.c_str())));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(folder + "/slice0002.dcm")));
    EXPECT_FALSE(volume.saveDicomSeries(QString::fromUtf8(dir.file("missing").c_str())));
}

TEST(DicomWriter, SeriesReadsBackAsTheSameVolume)
{
    TempDir dir;
    auto image = makeRamp<unsigned short>();
    ASSERT_TRUE(writeDicomSeries(image.get(), dir.path().c_str()));
    testing::internal::CaptureStdout();
    std::unique_ptr<VARO::Image> back(loadDicomSeries(dir.path().c_str(), false, 0, false, true));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getGLDataType(), image->getGLDataType());
    ASSERT_EQ(back->getWidth(), 5);
    ASSERT_EQ(back->getHeight(), 4);
    ASSERT_EQ(back->getDepth(), 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(back->getValue(x, y, z, 0, 0), image->getValue(x, y, z, 0, 0))
                    << x << ", " << y << ", " << z;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_FLOAT_EQ(back->getSpacing(axis), image->getSpacing(axis)) << axis;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_FLOAT_EQ(back->getPosition()[axis], image->getPosition()[axis]) << axis;
}

TEST(DicomWriter, LargeSeriesReadsBackWholeWithItsRange)
{
    // Large enough (17 MB) to be copied into place by several threads on a
    // machine with four cores or more; the extremes lie in different bands
    // of their slices. Read twice: the second load reuses the reader
    // children and their shared memory.
    TempDir dir;
    VARO::ImageBase<short> image;
    image.init(512, 512, 34, 1, 1);
    short* p = image.getBuffer();
    const size_t count = image.getElementCount();
    for (size_t i = 0; i < count; ++i)
        p[i] = static_cast<short>(static_cast<int>((i * 2654435761u) >> 21) % 2001 - 1000);
    p[(5 * 512 + 511) * 512 + 17] = -30000;  // slice 5, last row
    p[(20 * 512 + 0) * 512 + 300] = 31000;   // slice 20, first row
    image.computeMinMax();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(writeDicomSeries(&image, dir.path().c_str()));
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<VARO::Image> back(
            loadDicomSeries(dir.path().c_str(), false, 0, false, true));
        ASSERT_TRUE(back) << pass;
        ASSERT_EQ(back->getGLDataType(), image.getGLDataType());
        ASSERT_EQ(back->getElementCount(), count);
        EXPECT_EQ(std::memcmp(back->getData(), p, count * sizeof(short)), 0) << pass;
        EXPECT_EQ(back->getMinValue(), -30000.0f);
        EXPECT_EQ(back->getMaxValue(), 31000.0f);
    }
    testing::internal::GetCapturedStdout();
}

TEST(DicomWriter, RealCtSeriesWrittenAgainKeepsPixelsAndPositions)
{
    const std::string ct =
        "/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests/98892001/CT5N";
    ASSERT_TRUE(std::filesystem::is_directory(ct)) << "python3-pydicom's test files are missing";
    testing::internal::CaptureStdout();
    std::unique_ptr<VARO::Image> volume(loadDicomSeries(ct.c_str(), false, 0, false, true));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->getDepth(), 5);
    TempDir dir;
    ASSERT_TRUE(writeDicomSeries(volume.get(), dir.path().c_str()));

    // File s holds the pixels of the s-th highest original file minus 1024
    // (the reader applies the rescale) and that file's position.
    std::string output;
    ASSERT_EQ(testutil::runPython(
                  "import sys, glob, pydicom, numpy\n"
                  "orig = [pydicom.dcmread(p) for p in glob.glob(sys.argv[1] + '/*')]\n"
                  "orig.sort(key=lambda d: -float(d.ImagePositionPatient[2]))\n"
                  "bad = 0\n"
                  "for s, o in enumerate(orig):\n"
                  "    w = pydicom.dcmread(sys.argv[2] + '/slice%04i.dcm' % s)\n"
                  "    a = o.pixel_array.astype(numpy.int64) - 1024\n"
                  "    b = w.pixel_array.astype(numpy.int64)\n"
                  "    if a.shape != b.shape or (a != b).any(): bad += 1; print('pixels', s)\n"
                  "    d = max(abs(float(x) - float(y)) for x, y in zip(o.ImagePositionPatient, w.ImagePositionPatient))\n"
                  "    if d > 1e-4: bad += 1; print('position', s, d)\n"
                  "print('bad', bad)\n",
                  {ct, dir.path()}, &output),
              0)
        << output;
    EXPECT_NE(output.find("bad 0"), std::string::npos) << output;
}

namespace {

// Every entry of a folder, hidden ones included: its name and bytes.
std::map<std::string, std::string> folderBytes(const std::string& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        entries[e.path().filename().string()] = testutil::readFile(e.path().string());
    return entries;
}

std::unique_ptr<VARO::Image> loadBack(const std::string& dir)
{
    testing::internal::CaptureStdout();
    std::unique_ptr<VARO::Image> back(loadDicomSeries(dir.c_str(), false, 0, false, true));
    testing::internal::GetCapturedStdout();
    return back;
}

std::string voxelsOf(VARO::Image* image)
{
    return std::string(static_cast<const char*>(image->getData()),
                       image->getElementCount() * sizeof(unsigned short));
}

std::vector<std::string> sliceNames(int count)
{
    std::vector<std::string> names;
    for (int s = 0; s < count; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "slice%04d.dcm", s);
        names.push_back(name);
    }
    return names;
}

// Fails the steps of the replacing writer's commits that fail() picks
// (counting renames and put-backs from 0 each), until the object goes.
class CommitFaults {
public:
    using Pick = std::function<int(VARO::fileformat::ReplacingStep, int index, const std::string& path)>;
    explicit CommitFaults(Pick pick)
    {
        VARO::fileformat::setReplacingFault(
            [this, pick](VARO::fileformat::ReplacingStep step, const std::string& path) {
                return pick(step, counts_[int(step)]++, path);
            });
    }
    ~CommitFaults() { VARO::fileformat::setReplacingFault(nullptr); }

private:
    int counts_[8] = {};
};

} // namespace

// A shorter series saved over an earlier export of the program: the folder
// then holds exactly the new slices, read back as they were saved; files
// the program did not write (one named like a slice among them) stay.
TEST(DicomWriter, AShorterSeriesReplacesAnEarlierExportWholeAndLeavesOtherFilesAlone)
{
    TempDir dir;
    auto earlier = makeRamp<unsigned short>(5, 4, 5, 7);
    auto later = makeRamp<unsigned short>(5, 4, 3, 500);
    ASSERT_TRUE(writeDicomSeries(earlier.get(), dir.path().c_str()));
    // Another program's files: a DICOM file under a slice's name, and notes.
    std::string foreign(128, '\0');
    foreign += "DICM";
    foreign += std::string("\x02\x00\x10\x00UI\x14\x00", 8) + "1.2.840.10008.1.2.1\0";
    testutil::writeFile(dir.file("slice0003.dcm"), foreign);
    testutil::writeFile(dir.file("notes.txt"), "not a slice");

    ASSERT_TRUE(writeDicomSeries(later.get(), dir.path().c_str()));
    std::vector<std::string> expected = sliceNames(3);
    expected.insert(expected.begin(), "notes.txt");
    expected.push_back("slice0003.dcm");
    EXPECT_EQ(listing(dir.path()), expected);
    EXPECT_EQ(testutil::readFile(dir.file("slice0003.dcm")), foreign);
    EXPECT_EQ(testutil::readFile(dir.file("notes.txt")), "not a slice");

    std::unique_ptr<VARO::Image> back = loadBack(dir.path());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->getDepth(), 3);
    EXPECT_EQ(voxelsOf(back.get()), voxelsOf(later.get()));
}

// A save of a series over an earlier one killed part-way, in a child
// process: killed once every temporary exists, the folder loads the earlier
// series whole; killed during the renames, it is refused with the reason.
// The next save leaves exactly its own slices, nothing hidden beside them.
TEST(DicomWriter, ASaveKilledPartWayLeavesTheEarlierSeriesOrARefusalAndTheNextSaveNoLeftover)
{
    auto earlier = makeRamp<unsigned short>(5, 4, 6, 7);
    auto later = makeRamp<unsigned short>(5, 4, 6, 500);
    auto next = makeRamp<unsigned short>(5, 4, 4, 900);
    struct Case {
        const char* what;
        int renamesBeforeKill;
        bool loadsEarlier;
    } cases[] = {
        {"killed once every temporary exists", 0, true},
        {"killed after two renames", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(writeDicomSeries(earlier.get(), dir.path().c_str()));

        ASSERT_TRUE(testutil::killedAtReplacingStep(VARO::fileformat::ReplacingStep::Rename,
                                                    c.renamesBeforeKill, [&] {
                                                        writeDicomSeries(later.get(),
                                                                         dir.path().c_str());
                                                    }));
        // The cut-off save left hidden files beside the slices.
        EXPECT_GT(folderBytes(dir.path()).size(), 6u);

        if (c.loadsEarlier) {
            // The scan takes none of the hidden temporaries: one series, the
            // earlier one.
            DicomFolder scan;
            ASSERT_TRUE(scan.scan(dir.path().c_str(), false));
            EXPECT_EQ(scan.series({}).size(), 1u);
            EXPECT_EQ(scan.overview().series.size(), 1u);
            EXPECT_TRUE(scan.overview().refused.empty());
            std::unique_ptr<VARO::Image> back = loadBack(dir.path());
            ASSERT_TRUE(back);
            ASSERT_EQ(back->getDepth(), 6);
            EXPECT_EQ(voxelsOf(back.get()), voxelsOf(earlier.get()));
        } else {
            EXPECT_FALSE(loadBack(dir.path()));
            DicomFolder scan;
            EXPECT_FALSE(scan.scan(dir.path().c_str(), false));
            EXPECT_EQ(scan.reason().code, dicomreason::kCutOffSave);
        }

        ASSERT_TRUE(writeDicomSeries(next.get(), dir.path().c_str()));
        EXPECT_EQ(listing(dir.path()), sliceNames(4));
        std::unique_ptr<VARO::Image> back = loadBack(dir.path());
        ASSERT_TRUE(back);
        EXPECT_EQ(voxelsOf(back.get()), voxelsOf(next.get()));
    }
}

// A failure at each rename of a save of 4 slices over an export of 6 (4
// files put in place, 2 taken away) and at the folder's sync: every file is
// put back, the folder is the earlier export byte for byte, and the message
// says that nothing has changed. Where putting a file back fails too, the
// message names the files that are new and those that are not.
TEST(DicomWriter, AFailedRenameOrFolderSyncPutsTheEarlierExportBack)
{
    using VARO::fileformat::ReplacingStep;
    auto earlier = makeRamp<unsigned short>(5, 4, 6, 7);
    auto later = makeRamp<unsigned short>(5, 4, 4, 500);
    struct Case {
        std::string what;
        ReplacingStep step;
        int index;
    };
    std::vector<Case> cases;
    for (int k = 0; k < 6; ++k)
        cases.push_back({"rename " + std::to_string(k + 1) + " of 6 fails", ReplacingStep::Rename, k});
    cases.push_back({"the folder's sync fails", ReplacingStep::SyncFolder, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(writeDicomSeries(earlier.get(), dir.path().c_str()));
        const auto before = folderBytes(dir.path());
        VARO::SaveFailure failure;
        {
            CommitFaults faults([&](ReplacingStep step, int index, const std::string&) {
                return step == c.step && index == c.index ? EIO : 0;
            });
            testing::internal::CaptureStdout();
            EXPECT_FALSE(writeDicomSeries(later.get(), dir.path().c_str(), &failure));
            testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(failure.error, EIO);
        EXPECT_TRUE(failure.putBack);
        EXPECT_EQ(folderBytes(dir.path()), before);
        EXPECT_TRUE(saveFailureText(failure).endsWith(
            QStringLiteral("\nEvery file saved so far was put back: nothing has changed.")))
            << saveFailureText(failure).toStdString();
        std::unique_ptr<VARO::Image> back = loadBack(dir.path());
        ASSERT_TRUE(back);
        EXPECT_EQ(voxelsOf(back.get()), voxelsOf(earlier.get()));
    }

    // The fourth rename fails (slice 3, 2 and 1 are in place), and so does
    // putting slice 2 back.
    TempDir dir;
    ASSERT_TRUE(writeDicomSeries(earlier.get(), dir.path().c_str()));
    VARO::SaveFailure failure;
    {
        CommitFaults faults([&](ReplacingStep step, int index, const std::string& path) {
            if (step == ReplacingStep::Rename)
                return index == 3 ? EIO : 0;
            return step == ReplacingStep::PutBack && path == dir.file("slice0002.dcm") ? EIO : 0;
        });
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writeDicomSeries(later.get(), dir.path().c_str(), &failure));
        testing::internal::GetCapturedStdout();
    }
    EXPECT_FALSE(failure.putBack);
    EXPECT_EQ(failure.path, dir.file("slice0000.dcm"));
    EXPECT_TRUE(saveFailureText(failure).endsWith(QStringLiteral(
        "\nNot every file saved so far could be put back. New: slice0002.dcm. "
        "Still the earlier ones: slice0000.dcm, slice0001.dcm, slice0003.dcm.")))
        << saveFailureText(failure).toStdString();
    // The folder holds parts of two saves: refused, not read as one series.
    DicomFolder scan;
    EXPECT_FALSE(scan.scan(dir.path().c_str(), false));
    EXPECT_EQ(scan.reason().code, dicomreason::kCutOffSave);
}

// A failure at each step of a save of 4 slices over an export of 6 that the
// save depends on besides its renames: the folder's listing, the check of
// each slice file's head, the removal of each backup once the new files are
// in place. A failure before the renames is a failure, the earlier export
// byte for byte; one after them is a success whose note names the backup
// left and says what it means: the slice files are exactly the new series,
// the folder is refused as cut off until the next save, which clears it.
TEST(DicomWriter, EveryStepASeriesSaveDependsOnIsToldWhenItFails)
{
    using VARO::fileformat::ReplacingStep;
    auto earlier = makeRamp<unsigned short>(5, 4, 6, 7);
    auto later = makeRamp<unsigned short>(5, 4, 4, 500);
    struct Case {
        std::string what;
        ReplacingStep step;
        int index;
    };
    std::vector<Case> cases = {{"the folder's listing fails", ReplacingStep::ListFolder, 0}};
    for (int k = 0; k < 6; ++k)
        cases.push_back({"the head check of slice file " + std::to_string(k) + " fails",
                         ReplacingStep::ReadHead, k});
    for (int k = 0; k < 6; ++k)
        cases.push_back({"the removal of backup " + std::to_string(k + 1) + " of 6 fails",
                         ReplacingStep::RemoveBackup, k});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(writeDicomSeries(earlier.get(), dir.path().c_str()));
        const auto before = folderBytes(dir.path());
        VARO::SaveFailure failure;
        bool saved = false;
        {
            CommitFaults faults([&](ReplacingStep step, int index, const std::string&) {
                return step == c.step && index == c.index ? EIO : 0;
            });
            testing::internal::CaptureStdout();
            saved = writeDicomSeries(later.get(), dir.path().c_str(), &failure);
            testing::internal::GetCapturedStdout();
        }
        if (c.step != ReplacingStep::RemoveBackup) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(failure.error, EIO);
            EXPECT_EQ(folderBytes(dir.path()), before);
            std::unique_ptr<VARO::Image> back = loadBack(dir.path());
            ASSERT_TRUE(back);
            EXPECT_EQ(voxelsOf(back.get()), voxelsOf(earlier.get()));
            continue;
        }
        ASSERT_TRUE(saved);
        EXPECT_FALSE(failure.failed());
        ASSERT_EQ(failure.backupsLeft.size(), 1u);
        const std::string left = failure.backupsLeft.front();
        EXPECT_TRUE(VARO::fileformat::isSaveBackup(left.substr(left.rfind('/') + 1))) << left;
        const QString note = saveNoteText(failure);
        EXPECT_TRUE(note.contains(QString::fromStdString(left.substr(left.rfind('/') + 1)))) << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("cut off"))) << note.toStdString();
        // The visible files are the new series; the backup beside them.
        std::vector<std::string> expected = sliceNames(4);
        expected.insert(expected.begin(), left.substr(left.rfind('/') + 1));
        EXPECT_EQ(listing(dir.path()), expected);
        DicomFolder scan;
        EXPECT_FALSE(scan.scan(dir.path().c_str(), false));
        EXPECT_EQ(scan.reason().code, dicomreason::kCutOffSave);

        ASSERT_TRUE(writeDicomSeries(later.get(), dir.path().c_str(), &failure));
        EXPECT_TRUE(failure.backupsLeft.empty());
        EXPECT_EQ(listing(dir.path()), sliceNames(4));
        DicomFolder rescan;
        ASSERT_TRUE(rescan.scan(dir.path().c_str(), false));
        EXPECT_EQ(rescan.series({}).size(), 1u);
        std::unique_ptr<VARO::Image> back = loadBack(dir.path());
        ASSERT_TRUE(back);
        EXPECT_EQ(voxelsOf(back.get()), voxelsOf(later.get()));
    }
}

// Another program's file at a name the save would write (slice0003.dcm of
// a series of 5 over an export of 6): the save is refused naming it before
// anything is written, and every file of the folder is as it was.
TEST(DicomWriter, AnotherProgramsFileAtASliceNameIsNeverReplaced)
{
    TempDir dir;
    auto earlier = makeRamp<unsigned short>(5, 4, 6, 7);
    auto later = makeRamp<unsigned short>(5, 4, 5, 500);
    ASSERT_TRUE(writeDicomSeries(earlier.get(), dir.path().c_str()));
    std::string foreign(128, '\0');
    foreign += "DICM";
    foreign += std::string("\x02\x00\x10\x00UI\x14\x00", 8) + "1.2.840.10008.1.2.1\0";
    ASSERT_TRUE(testutil::writeFile(dir.file("slice0003.dcm"), foreign));
    const auto before = folderBytes(dir.path());

    VARO::SaveFailure failure;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writeDicomSeries(later.get(), dir.path().c_str(), &failure));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("slice0003.dcm"), std::string::npos) << printed;
    EXPECT_EQ(failure.foreignFiles, std::vector<std::string>{dir.file("slice0003.dcm")});
    EXPECT_TRUE(saveFailureText(failure).contains(QStringLiteral("slice0003.dcm")))
        << saveFailureText(failure).toStdString();
    EXPECT_EQ(folderBytes(dir.path()), before);
}
