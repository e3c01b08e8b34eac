// Saves of the library's path writers (MetaImage, Analyze) over files that
// are already there: a save that fails leaves them as they were, byte for
// byte and with no temporary beside them, and names the file and the reason;
// a save that succeeds replaces every file of the set, its data before the
// header that names them. Failures are made deterministic with a file-size limit
// (writes beyond it fail as on a full disk) and a folder the process may not
// write into.
#include <Common/Analyze.h>
#include <Common/ImageBase.h>
#include <Common/MetaImage.h>
#include <Common/ReadError.h>
#include <Common/ReplacingFiles.h>
#include <Common/ReplacingFilesTestHooks.h>
#include <Common/SideFormats.h>

#include <gtest/gtest.h>

#include "folderevents.h"
#include "killedsave.h"
#include "testutil.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using VARO::Image;
using VARO::ImageBase;
namespace fs = std::filesystem;

namespace {

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Writes beyond limit bytes of any file fail (EFBIG) instead of ending the
// process, until the object goes. The standard streams, whose captured
// messages may have met the limit too, are given back in a good state.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = limit;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
        std::cout.clear();
        std::cerr.clear();
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// The folder takes no new file from this thread until the object goes: its
// write permission is taken away, and a process that would pass over
// permissions (the superuser) checks files as an unprivileged user.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder) : folder_(folder)
    {
        ::chmod(folder_.c_str(), 0555);
        if (::geteuid() == 0)
            ::setfsuid(65534);
    }
    ~ReadOnlyFolder()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
        ::chmod(folder_.c_str(), 0755);
    }

private:
    std::string folder_;
};

// Every entry below folder: a file by its bytes and permissions, a link by
// its target.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().lexically_relative(folder).string();
        struct stat info;
        ::lstat(e.path().c_str(), &info);
        if (e.is_symlink())
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            entries[name] = std::to_string(info.st_mode & 07777) + ":" + testutil::readFile(e.path());
        else
            entries[name] = "folder";
    }
    return entries;
}

std::string bytesOf(Image* image)
{
    const size_t bytes = image->getElementCount() * (image->getGLDataType() == VARO::VARO_GL_SHORT ? 2 : 1);
    return std::string(static_cast<const char*>(image->getData()), bytes);
}

std::unique_ptr<Image> shortVolume(int w, int h, int d, int seed)
{
    auto image = std::make_unique<ImageBase<short>>();
    image->init(w, h, d, 1, 1);
    for (size_t i = 0; i < image->getElementCount(); ++i)
        image->setValueAt(float(int((i * 7919 + size_t(seed)) % 4001) - 2000), i);
    image->computeMinMax();
    return image;
}

// A path writer and the suffixes of the files it writes, header first.
struct Writer {
    const char* name;
    std::function<int(const std::string& base, Image*)> write;
    std::function<Image*(const std::string& header)> read;
    const char* headerSuffix;
    const char* dataSuffix;
};

const Writer kWriters[] = {
    {"MetaImage", [](const std::string& b, Image* i) { return writeMetaImage(widen(b).c_str(), i); },
     [](const std::string& h) { return readMetaImage(h.c_str()); }, ".mhd", ".raw"},
    {"MetaImage, 8-bit name", [](const std::string& b, Image* i) { return writeMetaImage(b.c_str(), i); },
     [](const std::string& h) { return readMetaImage(h.c_str()); }, ".mhd", ".raw"},
    {"Analyze", [](const std::string& b, Image* i) { return writeAnalyzeImage(widen(b).c_str(), i); },
     [](const std::string& h) { return readAnalyzeImage(h.c_str()); }, ".hdr", ".img"},
    {"Analyze, 8-bit name", [](const std::string& b, Image* i) { return writeAnalyzeImage(b.c_str(), i); },
     [](const std::string& h) { return readAnalyzeImage(h.c_str()); }, ".hdr", ".img"},
};

int quietly(const std::function<int()>& f)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = f();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return result;
}

TEST(SaveReplacing, AFailedSaveLeavesTheEarlierFilesAsTheyWere)
{
    auto earlier = shortVolume(6, 5, 4, 1);
    auto larger = shortVolume(64, 64, 40, 2);  // 320 KiB of voxels
    // Little voxel data, but a header beyond the limit (MetaImage headers
    // carry the properties).
    auto longHeader = shortVolume(4, 4, 2, 3);
    longHeader->setProperty("Note", std::string(100000, 'x'));

    struct Failure {
        const char* what;
        Image* volume;
        rlim_t limit;        // file-size limit; 0: a read-only folder instead
        bool metaImageOnly;
        bool failsOnData;    // the failure names the data file, else the header
        int error;
    } failures[] = {
        {"the data file fills the disk", larger.get(), 64 * 1024, false, true, EFBIG},
        {"no byte can be written", larger.get(), 1, false, false, EFBIG},
        {"the header fills the disk after whole data", longHeader.get(), 64 * 1024, true, false, EFBIG},
        {"a read-only folder", larger.get(), 0, false, false, EACCES},
    };
    for (const Writer& writer : kWriters) {
        for (const Failure& f : failures) {
            if (f.metaImageOnly && std::string(writer.headerSuffix) != ".mhd")
                continue;
            SCOPED_TRACE(std::string(writer.name) + ": " + f.what);
            testutil::TempDir tmp;
            const std::string folder = tmp.file("saves");
            fs::create_directory(folder);
            const std::string base = folder + "/a";
            ASSERT_EQ(quietly([&] { return writer.write(base, earlier.get()); }), 0);
            ::chmod((base + writer.dataSuffix).c_str(), 0640);
            const auto before = snapshot(folder);
            ASSERT_EQ(before.size(), 2u);

            int result = 0;
            if (f.limit > 0) {
                FileSizeLimit limit(f.limit);
                ASSERT_TRUE(limit.ok());
                result = quietly([&] { return writer.write(base, f.volume); });
            } else {
                ::chmod(tmp.path().c_str(), 0755);  // only the folder itself refuses
                ReadOnlyFolder readOnly(folder);
                result = quietly([&] { return writer.write(base, f.volume); });
            }
            EXPECT_NE(result, 0);
            EXPECT_EQ(snapshot(folder), before);
            // The failure names the file and the reason.
            EXPECT_EQ(VARO::lastSaveFailure().path,
                      base + (f.failsOnData ? writer.dataSuffix : writer.headerSuffix));
            EXPECT_EQ(VARO::lastSaveFailure().error, f.error);

            // The earlier pair still loads as it was saved.
            std::unique_ptr<Image> back(writer.read(base + writer.headerSuffix));
            EXPECT_TRUE(back);
            if (back) {
                EXPECT_EQ(bytesOf(back.get()), bytesOf(earlier.get()));
            }
        }
    }
}

TEST(SaveReplacing, ASuccessfulSaveReplacesEveryFileAndKeepsPermissions)
{
    auto earlier = shortVolume(6, 5, 4, 1);
    auto later = shortVolume(32, 16, 8, 2);
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        testutil::TempDir tmp;
        const std::string base = tmp.file("a");
        const std::string header = base + writer.headerSuffix;
        const std::string data = base + writer.dataSuffix;
        ASSERT_EQ(quietly([&] { return writer.write(base, earlier.get()); }), 0);
        ::chmod(header.c_str(), 0604);
        ::chmod(data.c_str(), 0640);

        ASSERT_EQ(quietly([&] { return writer.write(base, later.get()); }), 0);
        // The same bytes as a save into an empty folder.
        testutil::TempDir fresh;
        ASSERT_EQ(quietly([&] { return writer.write(fresh.file("a"), later.get()); }), 0);
        EXPECT_EQ(testutil::readFile(header), testutil::readFile(fresh.file("a") + writer.headerSuffix));
        EXPECT_EQ(testutil::readFile(data), testutil::readFile(fresh.file("a") + writer.dataSuffix));
        const auto after = snapshot(tmp.path());
        EXPECT_EQ(after.size(), 2u);
        EXPECT_EQ(after.at(std::string("a") + writer.headerSuffix).substr(0, 4), std::to_string(0604) + ":");
        EXPECT_EQ(after.at(std::string("a") + writer.dataSuffix).substr(0, 4), std::to_string(0640) + ":");

        std::unique_ptr<Image> back(writer.read(header));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->getWidth(), 32);
        EXPECT_EQ(bytesOf(back.get()), bytesOf(later.get()));
    }
}

TEST(SaveReplacing, TheDataAreWholeAndInPlaceBeforeTheHeaderThatNamesThem)
{
    auto earlier = shortVolume(6, 5, 4, 1);
    auto later = shortVolume(8, 8, 3, 2);
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        testutil::TempDir tmp;
        const std::string base = tmp.file("a");
        ASSERT_EQ(quietly([&] { return writer.write(base, earlier.get()); }), 0);
        const auto events = testutil::folderEvents(tmp.path(), [&] {
            EXPECT_EQ(quietly([&] { return writer.write(base, later.get()); }), 0);
            EXPECT_FALSE(VARO::lastSaveFailure().failed());
        });
        // Both files written whole under names of their own, then the data
        // renamed into place, then the header.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].kind, testutil::FolderEvent::Written);
        EXPECT_EQ(events[1].kind, testutil::FolderEvent::Written);
        EXPECT_EQ(events[2], (testutil::FolderEvent{testutil::FolderEvent::MovedIn,
                                                    std::string("a") + writer.dataSuffix}));
        EXPECT_EQ(events[3], (testutil::FolderEvent{testutil::FolderEvent::MovedIn,
                                                    std::string("a") + writer.headerSuffix}));
    }
}

TEST(SaveReplacing, SymbolicLinksAtTheTargetAreFollowedAndStay)
{
    auto earlier = shortVolume(6, 5, 4, 1);
    auto later = shortVolume(8, 8, 3, 2);
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        testutil::TempDir tmp;
        fs::create_directory(tmp.file("store"));
        ASSERT_EQ(quietly([&] { return writer.write(tmp.file("store/a"), earlier.get()); }), 0);
        // Relative links, and the data file's through a second link.
        fs::create_symlink(std::string("store/a") + writer.headerSuffix,
                           tmp.file("a") + writer.headerSuffix);
        fs::create_symlink(std::string("b") + writer.dataSuffix, tmp.file("a") + writer.dataSuffix);
        fs::create_symlink(std::string("store/a") + writer.dataSuffix, tmp.file("b") + writer.dataSuffix);

        ASSERT_EQ(quietly([&] { return writer.write(tmp.file("a"), later.get()); }), 0);
        const auto after = snapshot(tmp.path());
        EXPECT_EQ(after.size(), 6u);  // three links, a folder, the two files it held
        EXPECT_EQ(after.at(std::string("a") + writer.headerSuffix),
                  std::string("link to store/a") + writer.headerSuffix);
        EXPECT_EQ(after.at(std::string("b") + writer.dataSuffix),
                  std::string("link to store/a") + writer.dataSuffix);
        std::unique_ptr<Image> viaStore(writer.read(tmp.file("store/a") + writer.headerSuffix));
        ASSERT_TRUE(viaStore);
        EXPECT_EQ(bytesOf(viaStore.get()), bytesOf(later.get()));
    }
}

} // namespace

namespace {

// Fails the steps of the replacing writer's commits that pick() chooses
// (renames, syncs and put-backs each counted from 0), until the object goes.
class CommitFaults {
public:
    using Pick = std::function<int(VARO::fileformat::ReplacingStep, int index)>;
    explicit CommitFaults(Pick pick)
    {
        VARO::fileformat::setReplacingFault(
            [this, pick](VARO::fileformat::ReplacingStep step, const std::string&) {
                return pick(step, counts_[int(step)]++);
            });
    }
    ~CommitFaults() { VARO::fileformat::setReplacingFault(nullptr); }

private:
    int counts_[8] = {};
};

TEST(SaveReplacing, AFailedRenameOrFolderSyncPutsTheEarlierPairBack)
{
    using VARO::fileformat::ReplacingStep;
    auto earlier = shortVolume(6, 5, 4, 1);
    auto later = shortVolume(8, 8, 3, 2);
    struct Failure {
        const char* what;
        ReplacingStep step;
        int index;
        const char* failedSuffix;  // of the file the failure names; null: the folder
    } failures[] = {
        {"the data file's rename fails", ReplacingStep::Rename, 0, nullptr},
        {"the header's rename fails after the data's", ReplacingStep::Rename, 1, nullptr},
        {"the folder's sync fails", ReplacingStep::SyncFolder, 0, nullptr},
    };
    for (const Writer& writer : kWriters) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(writer.name) + ": " + f.what);
            testutil::TempDir tmp;
            const std::string base = tmp.file("a");
            ASSERT_EQ(quietly([&] { return writer.write(base, earlier.get()); }), 0);
            const auto before = snapshot(tmp.path());
            int result = 0;
            {
                CommitFaults faults([&](ReplacingStep step, int index) {
                    return step == f.step && index == f.index ? EIO : 0;
                });
                result = quietly([&] { return writer.write(base, later.get()); });
            }
            EXPECT_NE(result, 0);
            EXPECT_EQ(snapshot(tmp.path()), before);
            const VARO::SaveFailure& failure = VARO::lastSaveFailure();
            EXPECT_EQ(failure.error, EIO);
            EXPECT_TRUE(failure.putBack);
            const std::string named = f.step == ReplacingStep::SyncFolder ? tmp.path() + "/"
                                      : f.index == 0 ? base + writer.dataSuffix
                                                     : base + writer.headerSuffix;
            EXPECT_EQ(failure.path, named);
            std::unique_ptr<Image> back(writer.read(base + writer.headerSuffix));
            ASSERT_TRUE(back);
            EXPECT_EQ(bytesOf(back.get()), bytesOf(earlier.get()));
        }
    }
}

// Saved to link.mhd, a link to real/out.mhd: the pair at real/ is replaced
// whole (the data file named after the target, as its header says) and
// nothing is written beside the link.
TEST(SaveReplacing, APairSavedThroughALinkToItsHeaderIsWholeAtTheTarget)
{
    auto earlier = shortVolume(6, 5, 4, 1);
    auto later = shortVolume(8, 8, 3, 2);
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        testutil::TempDir tmp;
        fs::create_directory(tmp.file("real"));
        const std::string header = tmp.file("real/out") + writer.headerSuffix;
        ASSERT_EQ(quietly([&] { return writer.write(tmp.file("real/out"), earlier.get()); }), 0);
        fs::create_symlink(std::string("real/out") + writer.headerSuffix,
                           tmp.file("link") + writer.headerSuffix);

        ASSERT_EQ(quietly([&] { return writer.write(tmp.file("link"), later.get()); }), 0);
        const auto after = snapshot(tmp.path());
        EXPECT_EQ(after.size(), 4u);  // the link, the folder and its pair
        EXPECT_EQ(after.count(std::string("link") + writer.dataSuffix), 0u);
        EXPECT_EQ(after.count(std::string("real/out") + writer.dataSuffix), 1u);
        for (const std::string& opened : {header, tmp.file("link") + writer.headerSuffix}) {
            std::unique_ptr<Image> back(writer.read(opened));
            ASSERT_TRUE(back) << opened;
            EXPECT_EQ(bytesOf(back.get()), bytesOf(later.get())) << opened;
        }
    }
}

// The writers of single files replace them whole: a save that fails leaves
// the earlier file byte for byte and nothing beside it; a save into a
// device writes it in place.
TEST(SaveReplacing, SingleFileWritersLeaveTheEarlierFileOrReplaceItWhole)
{
    ImageBase<unsigned short> image;
    image.init(64, 32, 4, 1, 1);
    for (size_t i = 0; i < image.getElementCount(); ++i)
        image.setValueAt(float(i % 60000), i);
    image.computeMinMax();
    PrsHeader prs;
    std::memset(&prs, 0, sizeof prs);
    prs.headerType = PRS_HEADER_TYPE;
    prs.headerSize = sizeof prs;
    prs.numberOfProjections = 4;
    prs.width = 64;
    prs.height = 32;
    prs.bytesPerPixel = 2;
    prs.encodedBitsPerPixel = 16;
    std::vector<PrsProjection> records(4);
    std::memset(records.data(), 0x5A, records.size() * sizeof(PrsProjection));
    ImageBase<unsigned char> zeros;
    zeros.init(50, 40, 1, 1, 1);
    testutil::TempDir templates;
    std::string lines;
    for (int i = 0; i < 130; ++i)
        lines += "template line " + std::to_string(i) + "\n";
    ASSERT_TRUE(testutil::writeFile(templates.file("template.img.hdr"), lines));

    struct SingleWriter {
        const char* name;
        const char* fileName;
        std::function<bool(const std::string& path)> write;  // true on success
    } writers[] = {
        {"raw voxels", "v.raw", [&](const std::string& p) { return !image.saveImageData(p.c_str()); }},
        {"PRS", "p.prs", [&](const std::string& p) { return writePrsFile(p.c_str(), &image, &prs, records.data()); }},
        {"voxel indices", "i.txt",
         [&](const std::string& p) {
             zeros.writeVoxelIndices(p.c_str(), 0);  // tells nothing: the file does
             return p == "/dev/null" || testutil::readFile(p).size() > 512;
         }},
        {"microPET header", "m.img.hdr",
         [&](const std::string& p) {
             const std::string base = p.substr(0, p.size() - 8);
             return writeMicroPetHeader(base.c_str(), (templates.path() + "/").c_str(), &image) == 0;
         }},
    };
    for (const SingleWriter& w : writers) {
        SCOPED_TRACE(w.name);
        testutil::TempDir tmp;
        const std::string path = tmp.file(w.fileName);
        ASSERT_TRUE(testutil::writeFile(path, "the earlier file"));
        const auto before = snapshot(tmp.path());
        bool written = true;
        {
            FileSizeLimit limit(512);
            ASSERT_TRUE(limit.ok());
            written = quietly([&] { return int(w.write(path)); }) != 0;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(snapshot(tmp.path()), before);

        EXPECT_TRUE(quietly([&] { return int(w.write(path)); }) != 0);
        const auto after = snapshot(tmp.path());
        EXPECT_EQ(after.size(), 1u);
        EXPECT_GT(testutil::readFile(path).size(), 512u);
        EXPECT_TRUE(quietly([&] { return int(w.write("/dev/null")); }) != 0);
    }
}

// What a header of a pair opens as: the voxels' bytes and the spacing, or
// the reason it was refused.
std::string openedAs(const Writer& writer, const std::string& header)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<Image> image(writer.read(header));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (!image)
        return "refused: " + VARO::lastReadError();
    return std::to_string(image->getSpacing(0)) + "|" + bytesOf(image.get());
}

std::string pairOf(Image* image)
{
    return std::to_string(image->getSpacing(0)) + "|" + bytesOf(image);
}

// A pair saved over an earlier one of the same size (other voxels, another
// spacing) and killed, in a child process, before each step of its commit:
// the data's rename, the header's, the folder's sync, the removal of each
// backup. Opened then, it is the earlier pair, the new pair, or refused
// naming the cut-off save: never the earlier header with the new voxels.
// The next save clears what the cut-off one left.
TEST(SaveReplacing, APairKilledAtEachStepOfItsCommitOpensAsOneSaveOrIsRefused)
{
    using VARO::fileformat::ReplacingStep;
    auto earlier = shortVolume(6, 5, 4, 1);
    earlier->setSpacing(1.0f, 1.0f, 1.0f, 1.0f);
    auto later = shortVolume(6, 5, 4, 2);
    later->setSpacing(2.5f, 2.5f, 2.5f, 1.0f);
    ASSERT_NE(bytesOf(earlier.get()), bytesOf(later.get()));
    struct KillPoint {
        const char* what;
        ReplacingStep step;
        int index;
        const char* opensAs;  // "earlier", "later" or "refused"
    } points[] = {
        {"before the data's rename", ReplacingStep::Rename, 0, "earlier"},
        {"between the data's rename and the header's", ReplacingStep::Rename, 1, "refused"},
        {"before the folder's sync", ReplacingStep::SyncFolder, 0, "refused"},
        {"before the first backup is removed", ReplacingStep::RemoveBackup, 0, "refused"},
        {"before the second backup is removed", ReplacingStep::RemoveBackup, 1, "refused"},
    };
    for (const Writer& writer : kWriters) {
        for (const KillPoint& point : points) {
            SCOPED_TRACE(std::string(writer.name) + ", killed " + point.what);
            testutil::TempDir tmp;
            const std::string base = tmp.file("a");
            const std::string header = base + writer.headerSuffix;
            ASSERT_EQ(quietly([&] { return writer.write(base, earlier.get()); }), 0);

            ASSERT_TRUE(testutil::killedAtReplacingStep(point.step, point.index, [&] {
                quietly([&] { return writer.write(base, later.get()); });
            }));

            const std::string opened = openedAs(writer, header);
            if (std::string(point.opensAs) == "earlier") {
                EXPECT_EQ(opened, pairOf(earlier.get()));
            } else {
                EXPECT_EQ(opened.rfind("refused: a save of a", 0), 0u) << opened;
                EXPECT_NE(opened.find("was cut off"), std::string::npos) << opened;
            }

            ASSERT_EQ(quietly([&] { return writer.write(base, later.get()); }), 0);
            EXPECT_EQ(snapshot(tmp.path()).size(), 2u);
            EXPECT_EQ(openedAs(writer, header), pairOf(later.get()));
        }
    }
}

// Only regular files are kept under backup names: a folder put at a final
// name after its file was written (before the commit, or while the files
// before it are renamed) fails the save naming it, and stays where it is;
// the files of the save are not moved, or are put back.
TEST(SaveReplacing, AFolderPutAtAFinalNameBeforeTheCommitFailsTheSave)
{
    using VARO::fileformat::ReplacingStep;
    struct Case {
        const char* what;
        bool duringRenames;
    } cases[] = {
        {"before the commit", false},
        {"while the other file is renamed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir tmp;
        const std::string first = tmp.file("first.txt"), second = tmp.file("second.txt");
        ASSERT_TRUE(testutil::writeFile(first, "earlier first"));
        ASSERT_TRUE(testutil::writeFile(second, "earlier second"));
        VARO::SaveFailure failure;
        bool committed = true;
        {
            VARO::fileformat::ReplacingFiles files;
            std::ostream* a = files.add(first);
            std::ostream* b = files.add(second);
            ASSERT_TRUE(a && b);
            *a << "new first";
            *b << "new second";
            auto folderAtFirst = [&] {
                ASSERT_EQ(::unlink(first.c_str()), 0);
                ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
                ASSERT_TRUE(testutil::writeFile(first + "/inside", "kept"));
            };
            int renames = 0;
            if (c.duringRenames) {
                // second is renamed first (the reverse order of add).
                VARO::fileformat::setReplacingFault([&](ReplacingStep step, const std::string&) {
                    if (step == ReplacingStep::Rename && renames++ == 1)
                        folderAtFirst();
                    return 0;
                });
            } else {
                folderAtFirst();
            }
            committed = files.commit();
            VARO::fileformat::setReplacingFault(nullptr);
            failure = files.failure();
        }  // the temporaries go with the files
        EXPECT_FALSE(committed);
        EXPECT_EQ(failure.path, first);
        EXPECT_EQ(failure.fileType, unsigned(S_IFDIR));
        EXPECT_EQ(VARO::saveFailureReason(failure), "is a folder");
        const auto after = snapshot(tmp.path());
        EXPECT_EQ(after.size(), 3u);
        EXPECT_EQ(after.at("first.txt"), "folder");
        EXPECT_EQ(testutil::readFile(first + "/inside"), "kept");
        EXPECT_EQ(testutil::readFile(second), "earlier second");
    }
}

TEST(SaveReplacing, TheNamesOfTemporariesAndBackupsAreToldApart)
{
    struct Case {
        const char* name;
        bool leftover;
        bool backup;
        const char* finalName;
    } cases[] = {
        {".slice0001.dcm.aB3xY9.saving", true, false, "slice0001.dcm"},
        {".out.mhd.000000.replaced", true, true, "out.mhd"},
        {"..hidden.Zzzzzz.saving", true, false, ".hidden"},
        {"slice0001.dcm.aB3xY9.saving", false, false, ""},   // not hidden
        {".slice0001.dcm.aB3xY.saving", false, false, ""},   // five letters
        {".slice0001.dcm.aB3-Y9.saving", false, false, ""},  // not a letter
        {".slice0001.dcm.aB3xY9", false, false, ""},
        {"slice0001.dcm.rLkQrx", false, false, ""},
        {"..aB3xY9.saving", false, false, ""},  // no final name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string finalName;
        EXPECT_EQ(VARO::fileformat::isSaveLeftover(c.name, &finalName), c.leftover);
        EXPECT_EQ(VARO::fileformat::isSaveBackup(c.name), c.backup);
        if (c.leftover)
            EXPECT_EQ(finalName, c.finalName);
    }
}

} // namespace
