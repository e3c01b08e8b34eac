/*
 * Checks path splitting, bounded string functions, directory streams, file listings, file sizes
 * and a few small helpers, mostly by running tables of inputs against exact results. Tests that
 * touch the disk build their own files in a testutil::TempDir, so complete listings can be
 * compared. Where an error code is checked, errno is set to 0 just before the call, so a value
 * left by an earlier call cannot satisfy the check. One test changes the working directory of the
 * whole process and has to restore it.
 */
#include <Common/FileTools.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PathCase {
    const char* path;     // null stands for a null pointer
    const char* expected;
};

TEST(PathNames, BaseNameOfEachKindOfPath)
{
    // Both slash kinds separate, and trailing separators are dropped before the last component is
    // taken, so "a/b/" gives "b". A path made only of separators gives a single one, and a null or
    // empty path gives ".".
    const PathCase cases[] = {
        {nullptr, "."}, {"", "."}, {"/", "/"}, {"///", "/"}, {"\\", "\\"},
        {"a/b/", "b"}, {"a//", "a"}, {"abc", "abc"}, {"C:/", "C:"},
        {"dir\\file.mhd", "file.mhd"}, {"/x/y/z.raw", "z.raw"},
    };
    for (const auto& c : cases) {
        const char* r = pathBaseName(c.path);
        ASSERT_NE(r, nullptr) << (c.path ? c.path : "(null)");
        EXPECT_STREQ(r, c.expected) << (c.path ? c.path : "(null)");
    }
}

TEST(PathNames, DirNameOfEachKindOfPath)
{
    // Trailing separators do not open a new component: "a/b/" gives "a", like "a/b", and "C:/"
    // gives "." because only "C:" is left. Repeated separators before the last component are
    // dropped too, but a leading one survives as the root, so "//a" gives "/".
    const PathCase cases[] = {
        {nullptr, "."}, {"", "."}, {"abc", "."}, {"a/", "."}, {"/abc", "/"},
        {"\\abc", "\\"}, {"/", "/"}, {"//", "/"}, {"a/b", "a"}, {"a//b", "a"},
        {"a/b/", "a"}, {"/a/b", "/a"}, {"//a", "/"}, {"C:/x", "C:"}, {"C:/", "."},
        {"C:/a/b", "C:/a"}, {"x\\y\\z", "x\\y"},
    };
    for (const auto& c : cases) {
        const char* r = pathDirName(c.path);
        ASSERT_NE(r, nullptr) << (c.path ? c.path : "(null)");
        EXPECT_STREQ(r, c.expected) << (c.path ? c.path : "(null)");
    }
}

TEST(PathNames, ComponentsOf259CharactersAreTooLong)
{
    // The limit applies to the returned component and not to the whole path: "d/" plus 258
    // characters is accepted although the path has 260. One character more fails with null and
    // ENAMETOOLONG.
    const std::string ok(258, 'n'), tooLong(259, 'n');

    EXPECT_STREQ(pathBaseName(("d/" + ok).c_str()), ok.c_str());
    // Keeps the pointer from a successful call, to show that the failing call after it leaves that
    // text alone.
    const char* previous = pathBaseName("keep");
    errno = 0;
    EXPECT_EQ(pathBaseName(("d/" + tooLong + "/").c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_STREQ(previous, "keep");  // the buffer keeps what it held

    EXPECT_STREQ(pathDirName((ok + "/f").c_str()), ok.c_str());
    errno = 0;
    EXPECT_EQ(pathDirName((tooLong + "/f").c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(BoundedStrings, CopyNeverWritesPastTheSize)
{
    struct Case {
        const char* src;
        size_t size;
        // The full length of the source even when the copy is cut, so a result that is not below a
        // nonzero size means truncation: 10 for "abcdefghij" in 8 bytes, of which 7 characters and
        // the terminator fit. A size of 0 gives 0.
        size_t result;
        const char* left;  // buffer content afterwards
    } cases[] = {
        {"abc", 8, 3, "abc"},
        {"abcdefghij", 8, 10, "abcdefg"},
        {"abcdefg", 8, 7, "abcdefg"},
        {"abc", 0, 0, "########"},
        {"abc", 1, 3, ""},
    };
    for (const auto& c : cases) {
        char buf[9];
        // The eight marks show which bytes were written, and the terminator behind them keeps the
        // buffer a valid string when the size is 0 and nothing is written.
        std::memset(buf, '#', 8);
        buf[8] = '\0';
        EXPECT_EQ(boundedCopy(buf, c.src, c.size), c.result) << c.src << " " << c.size;
        EXPECT_STREQ(buf, c.left) << c.src << " " << c.size;
    }
    char buf[4] = "xy";
    EXPECT_EQ(boundedCopy(nullptr, "abc", 4), 0u);
    EXPECT_EQ(boundedCopy(buf, nullptr, 4), 0u);
    EXPECT_STREQ(buf, "xy");
}

TEST(BoundedStrings, AppendNeverWritesPastTheSize)
{
    struct Case {
        const char* start;
        const char* src;
        // Length of the start plus length of the source, whether or not it fits: "abc" and
        // "defghij" give 10 while 7 characters are kept.
        size_t result;
        const char* left;
    } cases[] = {
        {"abc", "de", 5, "abcde"},
        {"abc", "defghij", 10, "abcdefg"},
        {"abcdefg", "xyz", 10, "abcdefg"},
        {"", "12345678", 8, "1234567"},
    };
    for (const auto& c : cases) {
        // Four bytes beyond the size of 8 passed below act as a guard. The longest start has 7
        // characters, so strcpy itself ends at buf[7] and leaves the mark in buf[8] alone.
        char buf[8 + 4];
        std::memset(buf, '#', sizeof buf);
        std::strcpy(buf, c.start);
        EXPECT_EQ(boundedAppend(buf, c.src, 8), c.result) << c.start << "+" << c.src;
        EXPECT_STREQ(buf, c.left) << c.start << "+" << c.src;
        EXPECT_EQ(buf[8], '#');  // nothing beyond the size was touched
    }
    // A null pointer on either side or a size of 0 returns 0 and leaves the destination unchanged.
    char buf[8] = "ab";
    EXPECT_EQ(boundedAppend(nullptr, "x", 8), 0u);
    EXPECT_EQ(boundedAppend(buf, nullptr, 8), 0u);
    EXPECT_EQ(boundedAppend(buf, "x", 0), 0u);
    EXPECT_STREQ(buf, "ab");
}

// Reads up to the first null, so the stream is left at its end and needs rewindDir() before it can
// be listed again. The multiset ignores the order of the entries but still shows one that is
// delivered twice.
std::multiset<std::string> entriesOf(DirStream* dir)
{
    std::multiset<std::string> names;
    while (DirEntry* e = readDir(dir))
        names.insert(e->name);
    return names;
}

TEST(DirectoryStreams, ListAllEntriesAndRestartOnRewind)
{
    testutil::TempDir tmp;
    testutil::writeFile(tmp.file("a.raw"), "x");
    testutil::writeFile(tmp.file(".hidden"), "x");
    std::filesystem::create_directory(tmp.file("sub"));
    // The raw stream also delivers ".", ".." and hidden names, which Tools::listFiles() leaves
    // out.
    const std::multiset<std::string> expected = {".", "..", "a.raw", ".hidden", "sub"};

    for (const std::string& name : {tmp.path(), tmp.path() + "/"}) {
        DirStream* dir = openDir(name.c_str());
        ASSERT_NE(dir, nullptr) << name;
        EXPECT_EQ(entriesOf(dir), expected) << name;
        // After the end, reading keeps giving null.
        EXPECT_EQ(readDir(dir), nullptr);
        EXPECT_EQ(readDir(dir), nullptr);
        rewindDir(dir);
        EXPECT_EQ(entriesOf(dir), expected) << name;
        EXPECT_EQ(closeDir(dir), 0);
    }
}

TEST(DirectoryStreams, MisuseSetsTheErrnoOfThePosixContract)
{
    testutil::TempDir tmp;
    testutil::writeFile(tmp.file("file"), "x");
    struct Case {
        const char* what;
        const char* name;
        int err;
    } opens[] = {
        {"null name", nullptr, EINVAL},
        {"empty name", "", EINVAL},
        {"missing directory", "/nonexistent/tivore/dir", ENOENT},
        {"a file", nullptr, ENOTDIR},
    };
    // The table stores only a character pointer, so this string has to outlive the loop. Index 3
    // is the "a file" row; adding a row before it means changing the index.
    const std::string file = tmp.file("file");
    opens[3].name = file.c_str();
    for (const auto& c : opens) {
        errno = 0;
        EXPECT_EQ(openDir(c.name), nullptr) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
    }

    errno = 0;
    EXPECT_EQ(readDir(nullptr), nullptr);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(closeDir(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    // rewindDir() is called without a result to look at, so errno is the only sign of the error.
    errno = 0;
    rewindDir(nullptr);
    EXPECT_EQ(errno, EBADF);
}

// Works on its own copy. Directory order is not specified, so results are sorted before comparing,
// and the expected lists have to be written in sorted order.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ListFiles, FlatAndRecursiveListings)
{
    testutil::TempDir tmp;
    const std::string root = tmp.file("data");
    std::filesystem::create_directories(root + "/sub/deeper");
    std::filesystem::create_directories(root + "/empty");
    std::filesystem::create_directories(root + "/.git");
    // The dot file and the file below .git must not show up in either kind of listing, and the
    // empty directory adds no entry.
    for (const char* f : {"/one.mhd", "/one.raw", "/.dotfile", "/sub/two.raw",
                          "/sub/deeper/three.raw", "/.git/config"})
        testutil::writeFile(root + f, "x");

    struct Case {
        const char* what;
        std::string path;
        bool recursive;
        std::vector<std::string> expected;
    } cases[] = {
        {"flat", root, false, {root + "/one.mhd", root + "/one.raw"}},
        {"flat, trailing separator", root + "/", false, {root + "/one.mhd", root + "/one.raw"}},
        {"recursive", root, true,
         {root + "/one.mhd", root + "/one.raw", root + "/sub/deeper/three.raw",
          root + "/sub/two.raw"}},
        {"empty directory", root + "/empty", true, {}},
        {"a file is listed itself", root + "/one.raw", false, {root + "/one.raw"}},
        {"a missing path is listed itself", root + "/missing", true, {root + "/missing"}},
    };
    for (const auto& c : cases) {
        // The entry already in the list shows that listFiles() appends and does not clear what the
        // caller passed in.
        std::vector<std::string> list = {"kept"};
        Tools::listFiles(c.path, list, c.recursive);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), "kept") << c.what;
        list.erase(list.begin());
        EXPECT_EQ(sorted(list), c.expected) << c.what;
    }

    // A subdirectory's files are listed in place: consecutively.
    std::vector<std::string> list;
    Tools::listFiles(root, list, true);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    auto isSub = [&](const std::string& s) { return s.rfind(root + "/sub/", 0) == 0; };
    auto firstSub = std::find_if(list.begin(), list.end(), isSub);
    ASSERT_NE(firstSub, list.end());
    // Two files lie below sub, one of them a level deeper. If an entry from outside came between
    // them, the second position would fail the test.
    EXPECT_TRUE(std::all_of(firstSub, firstSub + 2, isSub));
}

TEST(ListFiles, ThreeCharacterRelativeDirectoryGetsASeparator)
{
    testutil::TempDir tmp;
    std::filesystem::create_directory(tmp.file("abc"));
    testutil::writeFile(tmp.file("abc/f.txt"), "x");
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    std::vector<std::string> list;
    Tools::listFiles("abc", list, false);
    // The working directory belongs to the whole process, so it is restored before the result is
    // compared.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(list, std::vector<std::string>{"abc/f.txt"});
}

TEST(FileSize, LowThirtyTwoBitsOrFailureValue)
{
    testutil::TempDir tmp;
    testutil::writeFile(tmp.file("empty"), "");
    testutil::writeFile(tmp.file("seven"), "1234567");
    // A sparse file of 4 GiB + 5 bytes takes no room on the disk.
    const std::string big = tmp.file("big");
    {
        // The cast comes before the shift because shifting a 32-bit int by 32 is undefined. The
        // size is 4294967296 + 5, whose low 32 bits are 5, the value expected below.
        const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 5), 0);
        close(fd);
    }
    struct Case {
        std::string path;
        uint32_t expected;
    } cases[] = {
        {tmp.file("empty"), 0u},
        {tmp.file("seven"), 7u},
        {big, 5u},
        {tmp.file("missing"), 0xFFFFFFFFu},
        {tmp.path(), 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Tools::getFileSize(c.path.c_str()), c.expected) << c.path;
        const std::string err = testing::internal::GetCapturedStderr();
        // Failure has to print a message and success has to stay silent. A directory counts as a
        // failure here, just like a missing file.
        if (c.expected == 0xFFFFFFFFu)
            EXPECT_FALSE(err.empty()) << c.path;  // the system's own message
        else
            EXPECT_TRUE(err.empty()) << c.path;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tools::getFileSize(tmp.file("missing").c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(std::strerror(ENOENT)) + "\n");
}

TEST(OneLiners, BytesAbsoluteValueAndPointerHolder)
{
    const struct {
        // INT_MIN has no positive counterpart in an int, so it is expected back unchanged.
        int in, out;
    } abs[] = {{0, 0}, {5, 5}, {-5, 5}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
    for (const auto& c : abs)
        EXPECT_EQ(absInt(c.in), c.out) << c.in;

    unsigned char four[4] = {1, 2, 3, 4};
    swapBytes4(four);
    EXPECT_EQ(std::vector<int>(four, four + 4), (std::vector<int>{4, 3, 2, 1}));
    unsigned char two[2] = {1, 2};
    swapBytes2(two);
    EXPECT_EQ(std::vector<int>(two, two + 2), (std::vector<int>{2, 1}));
    // Both numbers are exact in binary, so an exact comparison works.
    EXPECT_EQ(Tools::square(-1.5f), 2.25f);

    // New holders are empty and compare equal; setting one pointer makes them differ. The result
    // of reset() can be queried directly and is empty again.
    PointerHolder a, b;
    EXPECT_FALSE(a.isSet());
    EXPECT_TRUE(a == b);
    int x = 0;
    a.pointer = &x;
    EXPECT_TRUE(a.isSet());
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a.reset().isSet());
}

} // namespace
