// Locating a raw voxel block that follows a text header in the same file.
#ifndef VARO_COMMON_RAWDATA_H
#define VARO_COMMON_RAWDATA_H

#include <istream>

namespace VARO {
namespace rawdata {

// Reads in from its current position, line by line, up to the first line that
// contains "LOCAL", and returns the stream offset just after that line's line
// feed (the end of the stream when that line has none). Returns -1 when no
// line contains "LOCAL" or the stream cannot tell its position. Memory use
// does not grow with the length of a line, so a file without line feeds costs
// nothing but the scan. The stream is left at its end or failed; the caller
// clears it and seeks.
inline std::streamoff findLocalDataStart(std::istream& in)
{
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1)) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return -1;
    }
    static const char key[] = "LOCAL";
    int matched = 0;
    bool found = false;
    std::streamoff offset = start;
    char chunk[16384];
    for (;;) {
        in.read(chunk, sizeof chunk);
        const std::streamsize n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                if (found)
                    return offset + i + 1;
                matched = 0;
                continue;
            }
            if (found)
                continue;
            if (c == key[matched])
                ++matched;
            else
                matched = c == key[0] ? 1 : 0;
            if (matched == 5)
                found = true;
        }
        offset += n;
        if (n < static_cast<std::streamsize>(sizeof chunk))
            break;
    }
    return found ? offset : -1;
}

} // namespace rawdata
} // namespace VARO

#endif
