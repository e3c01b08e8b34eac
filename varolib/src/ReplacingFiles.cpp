#include <Common/ReplacingFiles.h>

#include <Common/BlockOutputBuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <set>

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

namespace fileformat {

namespace {

// The folder part of path with its last slash, or "" when it has none.
std::string folderOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The file a chain of symbolic links at path leads to (also when that file
// does not exist yet); path itself when it is no link, or when the chain
// does not end.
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

// Creates a new file beside target under a name of its own; its descriptor,
// or -1 with errno set.
int createTemporary(const std::string& target, std::string& temporary)
{
    static std::atomic<uint64_t> counter{0};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string folder = folderOf(target);
    std::string name = target.substr(folder.size());
    if (name.size() > 200)
        name.resize(200);  // room for the suffix within a file name's limit
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t x = (uint64_t(::getpid()) << 32) ^
                     uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     ((counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull);
        std::string suffix = ".";
        for (int i = 0; i < 6; ++i) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            suffix += digits[(x >> 40) % 62];
        }
        temporary = folder + name + suffix;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether a failed sync of a file or folder is no failure: file systems that
// cannot sync hold what was written all the same.
bool syncUnsupported(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EROFS;
}

} // namespace

struct ReplacingFiles::Entry {
    Entry(std::string finalName, std::string targetName, std::string temporaryName, int descriptor)
        : finalPath(std::move(finalName)), target(std::move(targetName)),
          temporary(std::move(temporaryName)), fd(descriptor),
          buffer(std::make_unique<DescriptorOutputBuffer>(descriptor)), stream(buffer.get())
    {
    }

    std::string finalPath;  // as the caller named it
    std::string target;     // links followed: the file that is replaced
    std::string temporary;  // beside target; empty once renamed
    int fd;                 // -1 once closed
    std::unique_ptr<DescriptorOutputBuffer> buffer;  // null once finished
    std::ostream stream;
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

std::ostream* ReplacingFiles::add(const std::string& finalPath)
{
    const std::string target = followLinks(finalPath);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        fail(finalPath, S_ISDIR(existing.st_mode) ? EISDIR : EEXIST);
        return nullptr;
    }
    // A file that may not be written is not replaced either. Checked with
    // the identity the process opens files with.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(finalPath, errno);
        return nullptr;
    }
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

bool ReplacingFiles::commit()
{
    // Every file whole, on the disk and closed before any is put in place.
    for (const std::unique_ptr<Entry>& e : entries_)
        finishEntry(*e);
    if (failure_.failed())
        return false;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& e = **it;
        if (::rename(e.temporary.c_str(), e.target.c_str()) != 0)
            return fail(e.finalPath, errno);
        e.temporary.clear();
    }
    // The renames themselves on the disk. A folder that cannot be opened for
    // reading (write and search permission only) cannot be synced either;
    // that is no failure of the save.
    std::set<std::string> folders;
    for (const std::unique_ptr<Entry>& e : entries_)
        folders.insert(folderOf(e->target));
    for (const std::string& folder : folders) {
        const std::string name = folder.empty() ? std::string(".") : folder;
        const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool synced = ::fsync(fd) == 0 || syncUnsupported(errno);
        const int error = errno;
        ::close(fd);
        if (!synced)
            return fail(name, error);
    }
    return true;
}

} // namespace fileformat
} // namespace VARO
