// Locating a raw voxel block that follows a text header in the same file,
// and reading a large block from a file in parts on several threads.
#ifndef VARO_COMMON_RAWDATA_H
#define VARO_COMMON_RAWDATA_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>

namespace VARO {
namespace rawdata {

// Reads in from its current position, line by line, up to the first line
// "ElementDataFile = LOCAL" (blanks and a carriage return anywhere in its
// key and value aside, as the MetaImage reader takes that line), and returns
// the stream offset just after that line's line feed (the end of the stream
// when that line has none). A value elsewhere that holds "LOCAL" moves
// nothing. Returns -1 when no such line is there or the stream cannot tell
// its position. Memory use does not grow with the length of a line, so a
// file without line feeds costs nothing but the scan. The stream is left at
// its end or failed; the caller clears it and seeks.
inline std::streamoff findLocalDataStart(std::istream& in)
{
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1)) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return -1;
    }
    static const char key[] = "ElementDataFile";
    static const char value[] = "LOCAL";
    const int keyLength = sizeof key - 1;
    const int valueLength = sizeof value - 1;
    // Of the line so far: the characters of key (then of value, once past
    // the "=") it matched, or -1 once it can no longer be that line.
    int matched = 0;
    bool inValue = false;
    std::streamoff offset = start;
    char chunk[16384];
    for (;;) {
        in.read(chunk, sizeof chunk);
        const std::streamsize n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                if (inValue && matched == valueLength)
                    return offset + i + 1;
                matched = 0;
                inValue = false;
                continue;
            }
            if (matched < 0 || c == ' ' || c == '\r')
                continue;
            if (!inValue) {
                if (c == '=' && matched == keyLength) {
                    inValue = true;
                    matched = 0;
                } else if (matched < keyLength && c == key[matched]) {
                    ++matched;
                } else {
                    matched = -1;
                }
            } else if (matched < valueLength && c == value[matched]) {
                ++matched;
            } else {
                matched = -1;
            }
        }
        offset += n;
        if (n < static_cast<std::streamsize>(sizeof chunk))
            break;
    }
    return inValue && matched == valueLength ? offset : -1;
}

// Called once for every part of a block that has arrived in memory, on the
// thread that read it (so for several parts at once): the part's first byte,
// its length, and the number of that thread (below the workers passed to
// readFileBlock), which never runs two calls at a time.
using PartArrived = std::function<void(unsigned char* part, size_t bytes, unsigned worker)>;

// The bytes of one part of readFileBlock: a multiple of every voxel size, so
// that a part holds whole voxels when the block starts with one.
constexpr size_t kFilePartBytes = size_t(4) << 20;

// The threads readFileBlock uses for a block of this many bytes: one per
// usable processor (at most eight), fewer when the parts would not keep them
// busy; 1 for small blocks.
unsigned fileReadWorkers(uint64_t bytes);

// Reads bytes bytes of the open file fd from offset on into data, in parts of
// kFilePartBytes (the last one shorter) spread over workers threads, this
// thread among them; arrived is called for every part once it is complete.
// Returns false when the file ends before the block does or cannot be read
// (the parts then hold whatever arrived). A thread that cannot be started
// leaves its share to the others. arrived must not throw.
bool readFileBlock(int fd, uint64_t offset, void* data, uint64_t bytes, unsigned workers,
                   const PartArrived& arrived);

} // namespace rawdata
} // namespace VARO

#endif
