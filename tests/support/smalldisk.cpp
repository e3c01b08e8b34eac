#include "smalldisk.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Disk {
    std::string folder;  // without symbolic links, as /proc names open files
    uint64_t capacity = 0;
    int refused = 0;
};

// The living disk (null: none) and the lock of its accounting. A write
// counts its room and writes under the lock, so that two threads never
// share the last free bytes.
std::mutex g_lock;
Disk* g_disk = nullptr;
// Whether a disk lives: writes of the other tests never take the lock.
std::atomic<bool> g_active{false};
// Set while this thread counts or writes for the disk, so that anything
// written meanwhile (a sanitizer's report) goes straight through.
thread_local bool t_inside = false;

using WriteCall = ssize_t (*)(int, const void*, size_t);
using WritevCall = ssize_t (*)(int, const struct iovec*, int);

ssize_t nextWrite(int fd, const void* data, size_t bytes)
{
    static const WriteCall next = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
    if (!next)
        return ::syscall(SYS_write, fd, data, bytes);
    return next(fd, data, bytes);
}

ssize_t nextWritev(int fd, const struct iovec* parts, int count)
{
    static const WritevCall next = reinterpret_cast<WritevCall>(dlsym(RTLD_NEXT, "writev"));
    if (!next)
        return ::syscall(SYS_writev, fd, parts, count);
    return next(fd, parts, count);
}

std::string canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The bytes held by the regular files directly in folder: those it lists,
// and those this process holds open that have no name any more (removed
// while open, or made without one with O_TMPFILE), which
// keep their room until they are closed.
uint64_t used(const std::string& folder)
{
    uint64_t total = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info;
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode))
                total += uint64_t(info.st_size);
        }
        ::closedir(dir);
    }
    const std::string deleted = " (deleted)";
    std::vector<ino_t> counted;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            char path[PATH_MAX];
            const ssize_t length =
                ::readlinkat(::dirfd(fds), entry->d_name, path, sizeof path - 1);
            if (length <= 0)
                continue;
            const std::string name(path, size_t(length));
            if (name.size() <= folder.size() + deleted.size() ||
                name.compare(0, folder.size() + 1, folder + "/") != 0 ||
                name.compare(name.size() - deleted.size(), deleted.size(), deleted) != 0 ||
                name.find('/', folder.size() + 1) != std::string::npos)
                continue;
            struct stat info;
            if (::fstatat(::dirfd(fds), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode) ||
                std::find(counted.begin(), counted.end(), info.st_ino) != counted.end())
                continue;
            counted.push_back(info.st_ino);
            total += uint64_t(info.st_size);
        }
        ::closedir(fds);
    }
    return total;
}

// Whether fd is a regular file directly in the disk's folder.
bool onDisk(const Disk& disk, int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    const std::string name(path, size_t(length));
    return name.size() > disk.folder.size() + 1 &&
           name.compare(0, disk.folder.size() + 1, disk.folder + "/") == 0 &&
           name.find('/', disk.folder.size() + 1) == std::string::npos;
}

// How many of bytes written to fd (a file of the disk) at its position fit.
size_t room(const Disk& disk, int fd, size_t bytes)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return bytes;
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t at = (flags != -1 && (flags & O_APPEND)) ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (at < 0)
        return bytes;
    const uint64_t taken = used(disk.folder);
    const uint64_t free = disk.capacity > taken ? disk.capacity - taken : 0;
    // Up to the file's end the bytes are there already; beyond it they need
    // free room.
    const uint64_t fits = uint64_t(std::max<off_t>(info.st_size - at, 0)) + free;
    return size_t(std::min<uint64_t>(bytes, fits));
}

// Runs write with the bytes of a write of bytes to fd that fit: all of them
// for a file that is not on the disk (without holding the lock, since such
// a write may wait, on a pipe for one), else what fits, under the lock;
// none fit: ENOSPC. bytes is not 0.
template <typename Write>
ssize_t limited(int fd, size_t bytes, Write write)
{
    if (t_inside || !g_active.load(std::memory_order_acquire))
        return write(bytes);
    t_inside = true;
    std::unique_lock<std::mutex> lock(g_lock);
    if (!g_disk || !onDisk(*g_disk, fd)) {
        lock.unlock();
        t_inside = false;
        return write(bytes);
    }
    const size_t fits = room(*g_disk, fd, bytes);
    ssize_t result = -1;
    if (fits < bytes)
        ++g_disk->refused;
    if (fits == 0)
        errno = ENOSPC;
    else
        result = write(fits);
    t_inside = false;
    return result;
}

} // namespace

namespace testutil {

SmallDisk::SmallDisk(const std::string& folder, uint64_t freeBytes)
{
    auto* disk = new Disk;
    disk->folder = canonical(folder);
    disk->capacity = used(disk->folder) + freeBytes;
    std::lock_guard<std::mutex> lock(g_lock);
    g_disk = disk;
    g_active.store(true, std::memory_order_release);
}

SmallDisk::~SmallDisk()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_active.store(false, std::memory_order_release);
    delete g_disk;
    g_disk = nullptr;
}

int SmallDisk::refusedWrites() const
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_disk ? g_disk->refused : 0;
}

} // namespace testutil

extern "C" ssize_t write(int fd, const void* data, size_t bytes)
{
    if (bytes == 0)
        return nextWrite(fd, data, bytes);
    return limited(fd, bytes, [&](size_t n) { return nextWrite(fd, data, n); });
}

extern "C" ssize_t writev(int fd, const struct iovec* parts, int count)
{
    size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += parts[i].iov_len;
    if (count <= 0 || bytes == 0)
        return nextWritev(fd, parts, count);
    return limited(fd, bytes, [&](size_t n) {
        if (n == bytes)
            return nextWritev(fd, parts, count);
        // The parts that fit, the last one cut.
        std::vector<struct iovec> cut;
        for (int i = 0; i < count && n > 0; ++i) {
            struct iovec part = parts[i];
            part.iov_len = std::min(part.iov_len, n);
            n -= part.iov_len;
            cut.push_back(part);
        }
        return nextWritev(fd, cut.data(), int(cut.size()));
    });
}
