#include <Common/FileTools.h>
#include <Common/BlockOutputBuffer.h>

#include "FileFormatSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <streambuf>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room of the static result buffers: 258 characters and the terminating zero.
constexpr size_t kPathBufferSize = 259;

char baseNameBuffer[kPathBufferSize];
char dirNameBuffer[kPathBufferSize];

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

char* pathBaseName(const char* path)
{
    if (!path || !*path) {
        boundedCopy(baseNameBuffer, ".", sizeof baseNameBuffer);
        return baseNameBuffer;
    }
    const char* first = path;
    const char* p = path + std::strlen(path) - 1;
    while (p > first && isSeparator(*p))
        --p;
    if (p == first && isSeparator(*p)) {
        const char sep[2] = {*p, '\0'};
        boundedCopy(baseNameBuffer, sep, sizeof baseNameBuffer);
        return baseNameBuffer;
    }
    const char* q = p;
    while (q > first && !isSeparator(q[-1]))
        --q;
    const size_t length = static_cast<size_t>(p - q) + 1;
    if (length >= kPathBufferSize) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(baseNameBuffer, q, length);
    baseNameBuffer[length] = '\0';
    return baseNameBuffer;
}

char* pathDirName(const char* path)
{
    std::memset(dirNameBuffer, 0, sizeof dirNameBuffer);
    if (!path || !*path) {
        boundedCopy(dirNameBuffer, ".", sizeof dirNameBuffer);
        return dirNameBuffer;
    }
    const char* first = path;
    const char* p = path + std::strlen(path) - 1;
    while (p > first && isSeparator(*p))
        --p;
    while (p > first && !isSeparator(*p))
        --p;
    if (p == first) {
        const char result[2] = {isSeparator(*p) ? *p : '.', '\0'};
        boundedCopy(dirNameBuffer, result, sizeof dirNameBuffer);
        return dirNameBuffer;
    }
    while (p > first && isSeparator(*p))
        --p;
    const size_t length = static_cast<size_t>(p - first) + 1;
    if (length >= kPathBufferSize) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(dirNameBuffer, first, length);
    dirNameBuffer[length] = '\0';
    return dirNameBuffer;
}

size_t boundedCopy(char* dst, const char* src, size_t size)
{
    if (!dst || !src)
        return 0;
    const size_t n = std::strlen(src);
    if (size == 0)
        return 0;
    const size_t copied = n < size - 1 ? n : size - 1;
    std::memmove(dst, src, copied);
    dst[copied] = '\0';
    return n;
}

size_t boundedAppend(char* dst, const char* src, size_t size)
{
    if (!dst || !src || size == 0)
        return 0;
    // The length of dst never counts past its size, so an unterminated
    // buffer is not read beyond its end.
    const size_t d = strnlen(dst, size);
    const size_t s = std::strlen(src);
    if (d + s < size) {
        std::memcpy(dst + d, src, s);
        dst[d + s] = '\0';
    } else if (d + 1 < size) {
        const size_t part = size - d - 1;
        std::memcpy(dst + d, src, part);
        dst[d + part] = '\0';
    }
    return d + s;
}

// ---------------------------------------------------------------- directories

struct DirStream {
    DIR* handle;            // null when no search is open
    DirEntry entry;
    char* path;             // the directory name, to restart the search
    char name[NAME_MAX + 1];
};

DirStream* openDir(const char* name)
{
    if (!name || !*name) {
        errno = EINVAL;
        return nullptr;
    }
    DirStream* stream = new (std::nothrow) DirStream;
    const size_t length = std::strlen(name);
    char* path = new (std::nothrow) char[length + 1];
    if (!stream || !path) {
        delete stream;
        delete[] path;
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(path, name, length + 1);
    DIR* handle = opendir(path);
    if (!handle) {
        const int error = errno;
        delete[] path;
        delete stream;
        errno = error;
        return nullptr;
    }
    stream->handle = handle;
    stream->entry.name = nullptr;
    stream->path = path;
    stream->name[0] = '\0';
    return stream;
}

DirEntry* readDir(DirStream* stream)
{
    if (!stream || !stream->handle) {
        errno = EBADF;
        return nullptr;
    }
    const int saved = errno;
    errno = 0;
    struct dirent* found = readdir(stream->handle);
    if (!found) {
        if (errno == 0)
            errno = saved;
        return nullptr;
    }
    errno = saved;
    boundedCopy(stream->name, found->d_name, sizeof stream->name);
    stream->entry.name = stream->name;
    return &stream->entry;
}

int closeDir(DirStream* stream)
{
    if (!stream) {
        errno = EBADF;
        return -1;
    }
    int result = -1;
    if (stream->handle)
        result = closedir(stream->handle);
    delete[] stream->path;
    delete stream;
    if (result == -1)
        errno = EBADF;
    return result;
}

void rewindDir(DirStream* stream)
{
    if (!stream || !stream->handle) {
        errno = EBADF;
        return;
    }
    rewinddir(stream->handle);
    stream->entry.name = nullptr;
}

// ---------------------------------------------------------------- Tools

namespace Tools {

void listFiles(std::string path, std::vector<std::string>& list, bool recursive)
{
    DirStream* dir = openDir(path.c_str());
    if (!dir) {
        list.push_back(path);
        return;
    }
    // A separator joins the directory and its entries unless the path
    // already ends in one.
    std::string prefix = path;
    if (!isSeparator(prefix.back()))
        prefix += '/';
    while (DirEntry* entry = readDir(dir)) {
        if (entry->name[0] == '.')
            continue;
        const std::string full = prefix + entry->name;
        if (recursive) {
            listFiles(full, list, true);
        } else if (DirStream* probe = openDir(full.c_str())) {
            closeDir(probe);
        } else {
            list.push_back(full);
        }
    }
    closeDir(dir);
}

uint32_t getFileSize(const char* fileName)
{
    int error = EINVAL;
    if (fileName) {
        const int fd = open(fileName, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info;
            const bool known = fstat(fd, &info) == 0;
            error = known ? EISDIR : errno;
            close(fd);
            // A folder has no size of its own: like a file that cannot be
            // opened for reading, it gives the failure value.
            if (known && !S_ISDIR(info.st_mode))
                return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
        } else {
            error = errno;
        }
    }
    std::cerr << std::strerror(error) << std::endl;
    return 0xFFFFFFFFu;
}

} // namespace Tools

// ---------------------------------------------------------------- replacing files

namespace VARO {
namespace fileformat {

namespace {

// An output buffer over a file descriptor that remembers whether any write
// failed (a full disk, a file-size limit).
class DescriptorBuffer : public BlockOutputBuffer {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}

protected:
    bool put(const char* data, size_t bytes) override
    {
        while (bytes > 0) {
            const ssize_t n = ::write(fd_, data, std::min<size_t>(bytes, size_t(1) << 30));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            bytes -= size_t(n);
        }
        return true;
    }

private:
    int fd_;
};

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

} // namespace

struct ReplacingFiles::Entry {
    Entry(std::string finalName, std::string targetName, std::string temporaryName, int descriptor)
        : finalPath(std::move(finalName)), target(std::move(targetName)),
          temporary(std::move(temporaryName)), fd(descriptor), buffer(descriptor), stream(&buffer)
    {
    }

    std::string finalPath;  // as the caller named it
    std::string target;     // links followed: the file that is replaced
    std::string temporary;  // beside target; empty once renamed
    int fd;                 // -1 once closed
    DescriptorBuffer buffer;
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

std::ostream* ReplacingFiles::add(const std::string& finalPath)
{
    const std::string target = followLinks(finalPath);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        failed_ = finalPath;
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
        return nullptr;
    }
    // A file that may not be written is not replaced either.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        failed_ = finalPath;
        return nullptr;
    }
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) {
        failed_ = finalPath;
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

bool ReplacingFiles::commit()
{
    // Every file whole, on the disk and closed before any is put in place.
    for (const std::unique_ptr<Entry>& e : entries_) {
        e->stream.flush();
        bool whole = e->stream.good() && e->buffer.drain() && !e->buffer.failed();
        // A file system that cannot sync (EINVAL) holds the file all the
        // same; any other failure of the sync is a failure of the file.
        whole = (::fsync(e->fd) == 0 || errno == EINVAL || errno == ENOTSUP) && whole;
        whole = ::close(e->fd) == 0 && whole;
        e->fd = -1;
        if (!whole) {
            failed_ = e->finalPath;
            return false;
        }
    }
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& e = **it;
        if (::rename(e.temporary.c_str(), e.target.c_str()) != 0) {
            failed_ = e.finalPath;
            return false;
        }
        e.temporary.clear();
    }
    return true;
}

} // namespace fileformat
} // namespace VARO
