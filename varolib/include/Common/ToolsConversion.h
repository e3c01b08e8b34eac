// Conversions of float and int buffers into 8-bit grey, RGBA and colour-mapped
// buffers for display, extraction of a slice into bytes of a chosen size, and
// the copy of a volume into a volume of any voxel type.
//
// A range (min, max) of (0, 0) means: take it from the data. When the range
// is empty (min == max) max is raised by 1. Grey buffers have the row pitch
// P = nextPowerOfTwo(width); bytes of a row beyond the processed columns are
// not written. RGBA buffers hold four bytes per pixel, alpha always 0.
#ifndef VARO_COMMON_TOOLSCONVERSION_H
#define VARO_COMMON_TOOLSCONVERSION_H

#include <Common/Image.h>

namespace Tools {

// (value - min) * 255 / (max - min), truncated and clamped to 0..255, at byte
// y * P + x. With quadrant set only the top-left width/2 x height/2 block is
// processed (rows keep the full width as stride).
void floatToGray(const float* buffer, unsigned char* gray, int width, int height, float min,
                 float max, bool quadrant);

// A buffer of min(channels, 3) values per pixel (the channel count of image)
// as RGBA: red from channel 0, green from channel 1 (channel 0 for a single
// channel), blue from the last channel read. Each channel is scaled by the
// image's window (useWindows) or by its own range in the buffer.
void channelsToRGBA(const float* buffer, unsigned char* rgba, int width, int height,
                    VARO::Image* image, bool useWindows);

// Each value through a colour map of mapSize entries of three floats (red,
// green, blue in 0..1), interpolated linearly between entries. signedMode 0
// maps min..max onto the whole map; otherwise min..0 onto its first half and
// 0..max onto its second half. A map of fewer than two entries writes nothing.
void colorMapToRGBA(const float* buffer, unsigned char* rgba, int width, int height, float min,
                    float max, const float* map, int mapSize, int signedMode);
void colorMapToRGBA(const int* buffer, unsigned char* rgba, int width, int height, float min,
                    float max, const float* map, int mapSize, int signedMode);

// Magnitude of each pair of a pair buffer, scaled by (m - min) * 255 /
// (max - min) and stored as its low byte (no clamping) at byte y * P + x.
void magnitudeToGray(const float* pairs, unsigned char* gray, int width, int height, float min,
                     float max, bool quadrant);
// The same for the pairs read through an image's cursor (width x height pairs,
// range from the data); a pair the image cannot supply counts as (0, 0).
void magnitudeToGray(VARO::Image* image, unsigned char* gray);

// Slice of a volume (frame 0, channel 0) as width x height bytes, the low byte
// of each value: copied when the sizes agree, sampled bilinearly otherwise.
// A slice outside the volume, or a volume without voxels, gives zeros.
void sliceToBytes(VARO::Image* volume, int width, int height, unsigned char* out, int slice);

// destination := source's extents, voxel values (through float) and spacing;
// the destination's value range and windows are recomputed.
void copyImage(VARO::Image* source, VARO::Image* destination);

}  // namespace Tools

#endif
