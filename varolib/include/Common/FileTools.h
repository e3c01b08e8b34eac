// File, path and directory helpers of the imaging library, and a few
// one-line utilities. The directory streams follow the POSIX contract
// (opendir/readdir) and report misuse through errno.
#ifndef VARO_COMMON_FILETOOLS_H
#define VARO_COMMON_FILETOOLS_H

#include <Common/ImageBase.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- paths

// The last component of path ("/" and "\\" both separate components), in a
// static buffer that the next call overwrites. Null and "" give ".". A
// component of 259 characters or more gives null with errno ENAMETOOLONG.
char* pathBaseName(const char* path);

// The directory part of path, in a static buffer that the next call
// overwrites. Null, "" and a name without a directory give ".". A directory
// part of 259 characters or more gives null with errno ENAMETOOLONG.
char* pathDirName(const char* path);

// Copies at most size - 1 bytes of src into dst and terminates it. Returns
// the length of src (a result of size or more means the copy was cut short);
// 0 with a null argument or size 0, touching nothing.
size_t boundedCopy(char* dst, const char* src, size_t size);

// Appends src to the string in dst without letting dst (size bytes) overflow;
// returns the length of dst before the call plus the length of src, or 0 when
// an argument is null or zero.
size_t boundedAppend(char* dst, const char* src, size_t size);

// ---------------------------------------------------------------- directories

struct DirEntry {
    // The entry's name; null until the first readDir of the stream. Valid
    // until the next readDir, rewindDir or closeDir of the same stream.
    char* name;
};

struct DirStream;

// Opens the directory for reading its entries (".", ".." and the others, in
// the order the file system gives them). Null with errno EINVAL for a null
// or empty name, ENOMEM when memory runs out, or the error of the system.
DirStream* openDir(const char* name);
// The next entry, or null at the end; null with EBADF for a null stream or
// one without an open search.
DirEntry* readDir(DirStream* stream);
// Closes the search and frees the stream; 0 on success, -1 with EBADF for a
// null stream, one without an open search or a failed close.
int closeDir(DirStream* stream);
// Starts the listing again from its first entry; EBADF for a null stream or
// one without an open search.
void rewindDir(DirStream* stream);

// ---------------------------------------------------------------- one-liners

// Holds one pointer, null after construction or reset.
struct PointerHolder {
    void* pointer;
    PointerHolder() : pointer(nullptr) {}
    PointerHolder& reset() { pointer = nullptr; return *this; }
    bool operator==(const PointerHolder& other) const { return pointer == other.pointer; }
    bool isSet() const { return pointer != nullptr; }
};

// Absolute value in two's complement: the most negative int maps to itself.
inline int absInt(int value)
{
    const uint32_t u = static_cast<uint32_t>(value);
    const uint32_t magnitude = value < 0 ? 0u - u : u;
    return static_cast<int>(magnitude);
}

// The library's aligned release, under its old global name.
using VARO::alignedFree;

// Reverses the four bytes at p in place.
inline void swapBytes4(void* p)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    unsigned char t = b[0]; b[0] = b[3]; b[3] = t;
    t = b[1]; b[1] = b[2]; b[2] = t;
}

// Exchanges the two bytes at p in place.
inline void swapBytes2(void* p)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    unsigned char t = b[0]; b[0] = b[1]; b[1] = t;
}

// ---------------------------------------------------------------- Tools

namespace Tools {

// Appends the files below path to list: with recursive set, those of every
// subdirectory in place (depth first); otherwise only the files directly in
// path. Names that begin with a dot are left out. A path that cannot be
// opened as a directory is appended itself.
void listFiles(std::string path, std::vector<std::string>& list, bool recursive);

// The low 32 bits of the size of the file in bytes, or 0xFFFFFFFF (after the
// system's message on standard error) when it cannot be opened for reading.
uint32_t getFileSize(const char* fileName);

inline float square(float x) { return x * x; }

} // namespace Tools

#endif
