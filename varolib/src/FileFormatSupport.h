// Small helpers shared by the file readers and writers of the library (MetaImage, Analyze,
// VIS, bitmap, projection and headered raw files). Private to varolib/src.
#ifndef VARO_SRC_FILEFORMATSUPPORT_H
#define VARO_SRC_FILEFORMATSUPPORT_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <string>
#include <sys/stat.h>

namespace VARO {
namespace fileformat {

// Size in bytes of a regular file, or -1 when there is none at path.
inline long long regularFileSize(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

// Bytes between the stream's position and its end, or -1 when the stream
// cannot tell (not seekable). The position is restored.
inline long long remainingBytes(std::istream& in)
{
    if (!in.good())
        return -1;
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.clear();
    in.seekg(here);
    if (end == std::streampos(-1) || !in.good())
        return -1;
    return static_cast<long long>(end - here);
}

// Product of extents as a 64-bit count, or 0 when an extent is not positive
// or the product reaches 2^32 (more elements than a volume can hold).
inline uint64_t elementCount(std::initializer_list<long long> extents)
{
    uint64_t count = 1;
    for (long long e : extents) {
        if (e <= 0)
            return 0;
        count *= static_cast<uint64_t>(e);
        if (count >= (uint64_t(1) << 32))
            return 0;
    }
    return count;
}

// Little-endian fields of a byte block.
inline uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}
inline int32_t les32(const unsigned char* p)
{
    const uint32_t u = le32(p);
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline int16_t les16(const unsigned char* p)
{
    const uint16_t u = le16(p);
    int16_t v;
    std::memcpy(&v, &u, 2);
    return v;
}
inline double led64(const unsigned char* p)
{
    const uint64_t u = uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}
inline float lef32(const unsigned char* p)
{
    const uint32_t u = le32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

inline bool isScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// UTF-8 of a wide (UTF-32) string; false when it holds a value that is no
// Unicode character (such a name cannot be a file's). Those values become
// U+FFFD in the output, so that it can still go into a message.
inline bool wideToUtf8(const std::wstring& in, std::string& out)
{
    bool ok = true;
    out.clear();
    for (wchar_t wc : in) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (!isScalarValue(c)) {
            ok = false;
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return ok;
}

// UTF-16 code units of a wide (UTF-32) string; false for a value that is no
// Unicode character.
inline bool wideToUtf16(const std::wstring& in, std::u16string& out)
{
    out.clear();
    for (wchar_t wc : in) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (!isScalarValue(c))
            return false;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            const uint32_t v = c - 0x10000;
            out += static_cast<char16_t>(0xD800 | (v >> 10));
            out += static_cast<char16_t>(0xDC00 | (v & 0x3FF));
        }
    }
    return true;
}

// Bytes of one element of the voxel type with this OpenGL type code.
inline size_t glTypeSize(unsigned int type)
{
    switch (type) {
    case 0x1402: // short
    case 0x1403: // unsigned short
        return 2;
    case 0x1404: // int
    case 0x1405: // unsigned int
    case 0x1406: // float
        return 4;
    case 0x140A: // double
        return 8;
    default:
        return 1;
    }
}

} // namespace fileformat
} // namespace VARO

#endif
