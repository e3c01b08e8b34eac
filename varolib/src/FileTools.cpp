/*
 * Splits paths into directory and base name, copies and appends strings within a fixed size, walks
 * directories, and reports file lists and sizes. The path functions return static buffers, so a
 * result lasts only until the next call of the same function. A directory search starts with
 * openDir, goes on with readDir until it gives null, and must end with closeDir, which frees the
 * stream. The file listing is built on that sequence and calls itself for nested folders.
 */
#include <Common/FileTools.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room of the static result buffers: 258 characters and the terminating zero.
constexpr size_t kPathBufferSize = 259;

// Separate buffers let a caller hold the base name and the directory name of a path at once. They
// are shared by all threads.
char baseNameBuffer[kPathBufferSize];
char dirNameBuffer[kPathBufferSize];

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

// Trailing separators are dropped before the last part is cut out: "a/b//" gives "b". A null or
// empty path gives ".".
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
    // Reached when the path consists of separators only; "///" gives "/".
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

// Strips trailing separators, then the last part, then the separators before it: "/usr/lib/" gives
// "/usr". Null is returned, with ENAMETOOLONG, when the result would not fit the buffer.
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
    // Nothing is left before the last part: "/lib" gives "/", and "lib" gives ".".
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

// Returns the full length of src, so a result of size or more tells that the copy was cut:
// "abcdef" into 4 bytes leaves "abc" and returns 6. The ranges may overlap, as memmove is used.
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

// Returns the length the joined string would need, without its zero. With size 8, "abcd" plus
// "efghij" leaves "abcdefg" and returns 10. A buffer without a terminator within size is left
// unchanged. Unlike in boundedCopy, src must not overlap the written part.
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
    // Holds a copy of the entry's name, which the next readDir on this stream overwrites.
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
    // Both allocations are tested together; deleting the one that is null does nothing.
    if (!stream || !path) {
        delete stream;
        delete[] path;
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(path, name, length + 1);
    DIR* handle = opendir(path);
    if (!handle) {
        // Kept aside because the deletes may change errno.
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
    // readdir returns null both at the end and on an error, and only errno tells them apart. At
    // the end the caller's earlier value is put back; on an error the new one stays.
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

// Frees the stream even when closedir fails, so it must not be used again after either result.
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

// A path that cannot be opened as a directory is listed itself; this is how the recursion adds
// plain files.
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
    // The path is not empty here, since openDir refuses empty names, so back() is valid.
    if (!isSeparator(prefix.back()))
        prefix += '/';
    while (DirEntry* entry = readDir(dir)) {
        // Leaves out hidden entries along with "." and "..", which would lead the recursion back
        // into the same folders.
        if (entry->name[0] == '.')
            continue;
        const std::string full = prefix + entry->name;
        if (recursive) {
            listFiles(full, list, true);
        } else if (DirStream* probe = openDir(full.c_str())) {
            // Opening succeeded, so the entry is a folder; without recursion it is left out.
            closeDir(probe);
        } else {
            list.push_back(full);
        }
    }
    closeDir(dir);
}

// Gives the low 32 bits of the size. On failure it prints the reason to cerr and returns
// 0xFFFFFFFF.
uint32_t getFileSize(const char* fileName)
{
    int error = EINVAL;
    if (fileName) {
        const int fd = open(fileName, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info;
            const bool known = fstat(fd, &info) == 0;
            // Taken before close, which may change errno. EISDIR is reported only when the size is
            // known but belongs to a folder.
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
