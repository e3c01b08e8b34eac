#include <Common/ReplacingFiles.h>

#include <Common/BlockOutputBuffer.h>
#include <Common/ReplacingFilesTestHooks.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VARO {

namespace {

thread_local SaveFailure t_lastSaveFailure;

} // namespace

const SaveFailure& lastSaveFailure()
{
    return t_lastSaveFailure;
}

void setLastSaveFailure(const SaveFailure& failure)
{
    t_lastSaveFailure = failure;
}

std::string saveFailureReason(const SaveFailure& failure)
{
    if (!failure.foreignFiles.empty()) {
        std::string names;
        for (const std::string& path : failure.foreignFiles) {
            names += names.empty() ? "" : ", ";
            names += path.substr(path.rfind('/') + 1);
        }
        return "another program's file(s) at the names of the save, not replaced: " + names;
    }
    switch (failure.fileType) {
    case 0: break;
    case S_IFDIR: return "is a folder";
    case S_IFCHR:
    case S_IFBLK: return "is a device";
    case S_IFIFO: return "is a pipe";
    case S_IFSOCK: return "is a socket";
    default: return "is no regular file";
    }
    if (failure.error == 0)
        return "the image could not be written in this format";
    return std::strerror(failure.error);
}

namespace fileformat {

namespace {

ReplacingFault g_fault;

// The failure a test makes at a step, or 0.
int faultAt(ReplacingStep step, const std::string& path)
{
    return g_fault ? g_fault(step, path) : 0;
}

const char kTemporarySuffix[] = ".saving";
const char kBackupSuffix[] = ".replaced";
const size_t kRandomLetters = 6;

bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The folder part of path with its last slash, or "" when it has none.
std::string folderOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The part of a final name that its leftovers carry: within a file name's
// limit with the dots and suffixes around it.
std::string leftoverStem(const std::string& target)
{
    std::string name = target.substr(folderOf(target).size());
    if (name.size() > 200)
        name.resize(200);
    return name;
}

std::string followLinks(const std::string& path)
{
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return at;
        std::vector<char> target(4096);
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size())
            return path;
        const std::string next(target.data(), size_t(n));
        at = next[0] == '/' ? next : folderOf(at) + next;
    }
    return path;
}

// Makes a new entry beside target under a hidden name of its own
// (".NAME.XXXXXX" + suffix): make(name) creates it and returns a value not
// below 0, or -1 with errno set (EEXIST: the name is taken, another is
// tried). The name in *made.
int makeBeside(const std::string& target, const char* suffix, std::string& made,
               const std::function<int(const std::string&)>& make)
{
    static std::atomic<uint64_t> counter{0};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string folder = folderOf(target);
    const std::string name = leftoverStem(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t x = (uint64_t(::getpid()) << 32) ^
                     uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     ((counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull);
        std::string letters = ".";
        for (size_t i = 0; i < kRandomLetters; ++i) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            letters += digits[(x >> 40) % 62];
        }
        made = folder + "." + name + letters + suffix;
        const int result = make(made);
        if (result >= 0 || errno != EEXIST)
            return result;
    }
    errno = EEXIST;
    return -1;
}

// target renamed to a free hidden backup name beside it (its name in
// backup); 0, or -1 with errno.
int renameToBackup(const std::string& target, std::string& backup)
{
    return makeBeside(target, kBackupSuffix, backup, [&](const std::string& name) {
        struct stat taken;
        if (::lstat(name.c_str(), &taken) == 0) {
            errno = EEXIST;
            return -1;
        }
        return ::rename(target.c_str(), name.c_str());
    });
}

// Creates a new file beside target under a name of its own; its descriptor,
// or -1 with errno set.
int createTemporary(const std::string& target, std::string& temporary)
{
    return makeBeside(target, kTemporarySuffix, temporary, [](const std::string& name) {
        return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    });
}

// Whether a failed sync of a file or folder is no failure: file systems that
// cannot sync hold what was written all the same.
bool syncUnsupported(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EROFS;
}

// Whether a failed link says that the file system has no second links (the
// backup is then made by renaming).
bool noLinks(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS || error == EXDEV;
}

} // namespace

std::string followSymbolicLinks(const std::string& path)
{
    return followLinks(path);
}

bool listFolderForSave(const std::string& folder, std::vector<std::string>& names,
                       SaveFailure* failure)
{
    names.clear();
    const std::string name = folder.empty() ? std::string(".") : folder;
    int error = faultAt(ReplacingStep::ListFolder, name);
    if (error == 0) {
        if (DIR* dir = ::opendir(name.c_str())) {
            for (;;) {
                errno = 0;
                const dirent* d = ::readdir(dir);
                if (!d) {
                    error = errno;
                    break;
                }
                if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
                    names.push_back(d->d_name);
            }
            ::closedir(dir);
        } else {
            error = errno;
        }
    }
    if (error == 0)
        return true;
    names.clear();
    if (failure)
        *failure = SaveFailure{folder, error};
    return false;
}

long readHeadForSave(const std::string& path, char* head, size_t size, SaveFailure* failure)
{
    int error = faultAt(ReplacingStep::ReadHead, path);
    long count = -2;
    if (error == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            // Nothing there, or a symbolic link: no regular file.
            if (errno != ENOENT && errno != ELOOP)
                error = errno;
        } else {
            struct stat info;
            if (::fstat(fd, &info) != 0) {
                error = errno;
            } else if (S_ISREG(info.st_mode)) {
                count = 0;
                while (size_t(count) < size) {
                    const ssize_t n = ::pread(fd, head + count, size - size_t(count), count);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0) {
                        error = errno;
                        break;
                    }
                    if (n == 0)
                        break;
                    count += long(n);
                }
            }
            ::close(fd);
        }
    }
    if (error == 0)
        return count;
    if (failure)
        *failure = SaveFailure{path, error};
    return -1;
}

std::vector<std::string> saveBackupsOf(const std::string& path)
{
    const std::string target = followLinks(path);
    const std::string folder = folderOf(target);
    const std::string stem = leftoverStem(target);
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* d = ::readdir(dir)) {
            std::string finalName;
            if (isSaveLeftover(d->d_name, &finalName) && finalName == stem &&
                endsWith(d->d_name, kBackupSuffix))
                found.push_back(d->d_name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string cutOffSaveReason(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        const std::vector<std::string> backups = saveBackupsOf(path);
        if (backups.empty())
            continue;
        const std::string target = followLinks(path);
        return "a save of " + target.substr(folderOf(target).size()) +
               " was cut off (its backup " + backups.front() +
               " stands beside it): the files may be parts of two saves; save them again";
    }
    return std::string();
}

void setReplacingFault(ReplacingFault fault)
{
    g_fault = std::move(fault);
}

bool isSaveLeftover(const std::string& fileName, std::string* finalName)
{
    const char* suffix = endsWith(fileName, kTemporarySuffix) ? kTemporarySuffix
                         : endsWith(fileName, kBackupSuffix)  ? kBackupSuffix
                                                              : nullptr;
    if (!suffix || fileName.empty() || fileName[0] != '.' ||
        fileName.find('/') != std::string::npos)
        return false;
    const size_t end = fileName.size() - std::strlen(suffix);  // past the letters
    if (end < 1 + 1 + 1 + kRandomLetters)
        return false;
    const size_t dot = end - kRandomLetters - 1;
    if (fileName[dot] != '.')
        return false;
    for (size_t i = dot + 1; i < end; ++i)
        if (!std::isalnum(static_cast<unsigned char>(fileName[i])))
            return false;
    if (finalName)
        *finalName = fileName.substr(1, dot - 1);
    return true;
}

bool isSaveBackup(const std::string& fileName)
{
    return isSaveLeftover(fileName) && endsWith(fileName, kBackupSuffix);
}

struct ReplacingFiles::Entry {
    // A file to write.
    Entry(std::string finalName, std::string targetName, std::string temporaryName, int descriptor)
        : finalPath(std::move(finalName)), target(std::move(targetName)),
          temporary(std::move(temporaryName)), fd(descriptor),
          buffer(std::make_unique<DescriptorOutputBuffer>(descriptor)), stream(buffer.get())
    {
    }
    // A file to remove.
    explicit Entry(const std::string& finalName)
        : finalPath(finalName), target(finalName), fd(-1), stream(nullptr), removal(true)
    {
    }

    std::string finalPath;  // as the caller named it
    std::string target;     // links followed: the file that is replaced
    std::string temporary;  // beside target; empty once renamed
    int fd;                 // -1 once closed
    std::unique_ptr<DescriptorOutputBuffer> buffer;  // null once finished
    std::ostream stream;
    bool removal = false;
    std::string backup;      // the earlier file, while it is kept
    bool linked = false;     // the backup is a second link: target still holds it
    bool inPlace = false;    // the new file stands at target (a removal: taken away)
};

ReplacingFiles::ReplacingFiles() = default;

ReplacingFiles::~ReplacingFiles()
{
    for (const std::unique_ptr<Entry>& e : entries_) {
        if (e->fd >= 0)
            ::close(e->fd);
        if (!e->temporary.empty())
            ::unlink(e->temporary.c_str());
    }
}

bool ReplacingFiles::fail(const std::string& path, int error)
{
    if (!failure_.failed()) {
        failure_.path = path;
        failure_.error = error;
    }
    return false;
}

void ReplacingFiles::takeLeftovers(const std::string& target)
{
    const std::string folder = folderOf(target);
    auto listed = std::find_if(listed_.begin(), listed_.end(),
                               [&](const auto& f) { return f.first == folder; });
    if (listed == listed_.end()) {
        std::vector<std::pair<std::string, std::string>> found;
        if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
            while (const dirent* d = ::readdir(dir)) {
                std::string finalName;
                if (isSaveLeftover(d->d_name, &finalName))
                    found.emplace_back(finalName, d->d_name);
            }
            ::closedir(dir);
        }
        listed_.emplace_back(folder, std::move(found));
        listed = listed_.end() - 1;
    }
    const std::string stem = leftoverStem(target);
    auto& found = listed->second;
    for (auto it = found.begin(); it != found.end();) {
        if (it->first != stem) {
            ++it;
            continue;
        }
        const std::string path = folder + it->second;
        if (endsWith(it->second, kTemporarySuffix))
            ::unlink(path.c_str());
        else
            oldBackups_.push_back(path);
        it = found.erase(it);
    }
}

std::ostream* ReplacingFiles::add(const std::string& finalPath)
{
    const std::string target = followLinks(finalPath);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        fail(finalPath, S_ISDIR(existing.st_mode) ? EISDIR : EEXIST);
        failure_.fileType = existing.st_mode & S_IFMT;
        return nullptr;
    }
    // A file that may not be written is not replaced either. Checked with
    // the identity the process opens files with.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(finalPath, errno);
        return nullptr;
    }
    takeLeftovers(target);
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) {
        fail(finalPath, errno);
        return nullptr;
    }
    if (exists) {
        // The replacement keeps the permissions (and, where the system
        // allows, the owner) of the file it replaces.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            (void)!::fchown(fd, existing.st_uid, existing.st_gid);
        ::fchmod(fd, existing.st_mode & 07777);
    }
    try {
        entries_.push_back(std::make_unique<Entry>(finalPath, target, temporary, fd));
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    return &entries_.back()->stream;
}

void ReplacingFiles::remove(const std::string& finalPath)
{
    takeLeftovers(finalPath);
    entries_.push_back(std::make_unique<Entry>(finalPath));
}

void ReplacingFiles::clearLeftovers(const std::string& finalPath)
{
    takeLeftovers(followLinks(finalPath));
}

bool ReplacingFiles::finishEntry(Entry& e)
{
    if (e.fd < 0)
        return true;
    e.stream.flush();
    const bool streamGood = e.stream.good();
    bool whole = e.buffer->drain() && !e.buffer->failed();
    int error = whole ? 0 : e.buffer->error();
    if (::fsync(e.fd) != 0 && !syncUnsupported(errno) && whole) {
        whole = false;
        error = errno;
    }
    if (::close(e.fd) != 0 && whole) {
        whole = false;
        error = errno;
    }
    e.fd = -1;
    // The stream takes no more bytes, and its block goes.
    e.stream.rdbuf(nullptr);
    e.buffer.reset();
    // A stream that a writer spoilt without a failed write: no system error.
    if (!streamGood && whole)
        whole = false;
    return whole || fail(e.finalPath, error);
}

bool ReplacingFiles::finish(std::ostream* stream)
{
    for (const std::unique_ptr<Entry>& e : entries_)
        if (&e->stream == stream)
            return finishEntry(*e);
    return false;
}

// The renames themselves on the disk. A folder that cannot be opened for
// reading (write and search permission only) cannot be synced either; that
// is no failure of the save.
std::set<std::string> ReplacingFiles::folders() const
{
    std::set<std::string> out;
    for (const std::unique_ptr<Entry>& e : entries_)
        out.insert(folderOf(e->target));
    return out;
}

bool ReplacingFiles::syncFolders()
{
    for (const std::string& folder : folders()) {
        const std::string name = folder.empty() ? std::string(".") : folder;
        int error = faultAt(ReplacingStep::SyncFolder, name);
        if (error == 0) {
            const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::fsync(fd) != 0 && !syncUnsupported(errno))
                error = errno;
            ::close(fd);
        }
        if (error != 0)
            return fail(name, error);
    }
    return true;
}

// Puts every file of the save back as it was before the commit; true when
// all of it went back.
bool ReplacingFiles::putBack()
{
    bool all = true;
    for (const std::unique_ptr<Entry>& p : entries_) {
        Entry& e = *p;
        if (!e.inPlace && e.linked) {
            // The earlier file never left its name: only the second link goes.
            ::unlink(e.backup.c_str());
            e.backup.clear();
            continue;
        }
        if (!e.inPlace && e.backup.empty())
            continue;
        int error = faultAt(ReplacingStep::PutBack, e.finalPath);
        if (error == 0) {
            const bool back = e.backup.empty() ? ::unlink(e.target.c_str()) == 0
                                               : ::rename(e.backup.c_str(), e.target.c_str()) == 0;
            if (!back)
                error = errno;
        }
        if (error != 0) {
            all = false;
            continue;
        }
        e.backup.clear();
        e.inPlace = false;
    }
    for (const std::string& folder : folders()) {
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
    }
    failure_.putBack = all;
    if (!all) {
        for (const std::unique_ptr<Entry>& e : entries_) {
            if (e->removal)
                continue;
            (e->inPlace ? failure_.newFiles : failure_.earlierFiles).push_back(e->finalPath);
        }
    }
    return all;
}

// Whether what stands at a final name may be replaced or taken away: a
// regular file, or nothing. Otherwise the failure names it and what it is.
bool ReplacingFiles::replaceable(const Entry& e)
{
    struct stat info;
    if (::lstat(e.target.c_str(), &info) != 0)
        return errno == ENOENT || fail(e.finalPath, errno);
    if (S_ISREG(info.st_mode))
        return true;
    fail(e.finalPath, S_ISDIR(info.st_mode) ? EISDIR : EEXIST);
    failure_.fileType = info.st_mode & S_IFMT;
    return false;
}

bool ReplacingFiles::commit()
{
    // Every file whole, on the disk and closed before any is put in place.
    for (const std::unique_ptr<Entry>& e : entries_)
        finishEntry(*e);
    if (failure_.failed())
        return false;
    // Only regular files are kept under backup names: a folder or anything
    // else put at a final name since fails the save before anything moves.
    for (const std::unique_ptr<Entry>& e : entries_)
        if (!replaceable(*e))
            return false;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& e = **it;
        int error = faultAt(ReplacingStep::Rename, e.finalPath);
        if (error == 0 && !replaceable(e)) {
            // Changed during the renames: what was put in place goes back.
            putBack();
            return false;
        }
        if (error == 0 && e.removal) {
            // Taken away to its backup name; one that is gone already is no
            // failure.
            const int made = renameToBackup(e.target, e.backup);
            if (made != 0) {
                e.backup.clear();
                if (errno != ENOENT)
                    error = errno;
            } else {
                e.inPlace = true;
            }
        } else if (error == 0) {
            // The earlier file kept under a backup name: a second link, so
            // that its name never stands empty, or where the file system has
            // none, by renaming.
            struct stat info;
            if (::lstat(e.target.c_str(), &info) == 0) {
                int made = makeBeside(e.target, kBackupSuffix, e.backup, [&](const std::string& name) {
                    return ::link(e.target.c_str(), name.c_str());
                });
                e.linked = made == 0;
                if (made != 0 && noLinks(errno)) {
                    made = renameToBackup(e.target, e.backup);
                }
                if (made != 0) {
                    e.backup.clear();
                    error = errno;
                }
            } else if (errno != ENOENT) {
                error = errno;
            }
            if (error == 0) {
                if (::rename(e.temporary.c_str(), e.target.c_str()) == 0) {
                    e.temporary.clear();
                    e.inPlace = true;
                } else {
                    error = errno;
                }
            }
        }
        if (error != 0) {
            fail(e.finalPath, error);
            putBack();
            return false;
        }
    }
    if (!syncFolders()) {
        putBack();
        return false;
    }
    // The save is on the disk: the earlier files go, and what an earlier
    // save that was cut off left of them.
    // One that cannot be removed leaves the save a success, but the readers
    // refuse its files until the next save: the caller is told.
    auto removeBackup = [this](const std::string& backup, const std::string& named) {
        int error = faultAt(ReplacingStep::RemoveBackup, named);
        if (error == 0 && ::unlink(backup.c_str()) != 0 && errno != ENOENT)
            error = errno;
        if (error != 0)
            failure_.backupsLeft.push_back(backup);
    };
    for (const std::unique_ptr<Entry>& e : entries_)
        if (!e->backup.empty())
            removeBackup(e->backup, e->finalPath);
    for (const std::string& backup : oldBackups_)
        removeBackup(backup, backup);
    return true;
}

bool writeWholeFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
                    SaveFailure* failure)
{
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        // A device or a pipe is written in place; a pipe without a reader is
        // refused instead of blocking.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (failure)
                *failure = SaveFailure{path, errno};
            return false;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        DescriptorOutputBuffer buffer(fd);
        std::ostream out(&buffer);
        bool written = false;
        try {
            written = write(out);
        } catch (...) {
            ::close(fd);
            throw;
        }
        out.flush();
        bool ok = written && out.good() && buffer.drain() && !buffer.failed();
        int error = buffer.failed() ? buffer.error() : 0;
        if (::close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok && failure)
            *failure = SaveFailure{path, error};
        return ok;
    }
    ReplacingFiles files;
    std::ostream* out = files.add(path);
    if (!out) {
        if (failure)
            *failure = files.failure();
        return false;
    }
    if (!write(*out)) {
        // A failed write says why; a writer that gave up by itself does not.
        if (failure)
            *failure = files.finish(out) ? SaveFailure{path, 0} : files.failure();
        return false;
    }
    if (files.commit())
        return true;
    if (failure)
        *failure = files.failure();
    return false;
}

} // namespace fileformat
} // namespace VARO
