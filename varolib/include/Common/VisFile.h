// VIS files: a 512-byte header of native 32-bit words and text fields,
// followed by one byte per voxel, slice after slice, the rows of every slice
// stored bottom row first.
#ifndef VARO_COMMON_VISFILE_H
#define VARO_COMMON_VISFILE_H

#include <Common/Image.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>

struct VisHeader {
    int32_t magic;        // 123456789
    int32_t voxelCount;   // width x height x depth (x frames when reading)
    int32_t format2;      // 3
    int32_t format3;      // 1
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t frames;
    int32_t format8;      // 1
    int32_t format9;      // 0
    int32_t format10;     // 0
    int32_t format11;     // 0
    int32_t format12;     // 0
    int32_t format13;     // 1
    char name[40];
    char reserved1[40];
    char description[200];
    char reserved2[176];
};

static_assert(sizeof(VisHeader) == 512, "VIS header is 512 bytes");
static_assert(offsetof(VisHeader, voxelCount) == 4, "voxel count");
static_assert(offsetof(VisHeader, format3) == 12, "format word at 12");
static_assert(offsetof(VisHeader, width) == 16, "width");
static_assert(offsetof(VisHeader, frames) == 28, "frames");
static_assert(offsetof(VisHeader, format8) == 32, "format word at 32");
static_assert(offsetof(VisHeader, format9) == 36, "format word at 36");
static_assert(offsetof(VisHeader, format13) == 52, "format word at 52");
static_assert(offsetof(VisHeader, name) == 56, "name");
static_assert(offsetof(VisHeader, reserved1) == 96, "reserved");
static_assert(offsetof(VisHeader, description) == 136, "description");
static_assert(offsetof(VisHeader, reserved2) == 336, "reserved");

constexpr int32_t VIS_MAGIC = 123456789;

// Writes one channel (clamped to the image's channels) of one frame (clamped
// to the image's frames; the header always declares one frame) as bytes
// through that channel's window. name must not be null; description may be.
// True when the whole file was written.
bool writeVisStream(std::ostream& out, VARO::Image* image, const char* name,
                    const char* description, int channel, int frame = 0);

// A new one-channel unsigned char volume with window 0 ... 255, or null.
VARO::Image* readVisStream(std::istream& in);

// writeVisStream into a file that replaces the one at path whole or not at
// all (VARO::fileformat::ReplacingFiles; a device or a pipe is refused); a
// failure is named in VARO::lastSaveFailure.
bool writeVisFile(const char* path, VARO::Image* image, const char* name,
                  const char* description, int channel);
VARO::Image* readVisFile(const char* path);

#endif
