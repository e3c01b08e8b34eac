// Canny-style edge filters: gradient magnitude, suppression of the values
// that are not maxima along the gradient, and hysteresis with a high
// threshold of three times the low one.
#ifndef VARO_COMMON_CANNYEDGES_H
#define VARO_COMMON_CANNYEDGES_H

#include <Common/Image.h>

namespace VARO {

// The edges of the first slice of image (channel 0, frame 0) as a new float
// image of the slice's width and height, spacing (x and y spacing of image,
// 1, 1): 255 on an edge pixel, 0 elsewhere (always 0 on the slice's border).
// image is not changed; null gives null. The caller owns the result.
Image* computeCannyEdges(Image* image, float lowThreshold);

// Sets channel 0 of frame 0 of every edge voxel of image to 4095 (converted
// to the voxel type as setValue converts); no other voxel and no voxel on a
// face of the volume is written. Writes three progress lines on standard
// output (the gradient adds its own while image is verbose). Returns 0, or
// -1 for a null image or a refused gradient, when nothing is written.
int compute3DCannyEdges(Image* image, float lowThreshold);

}  // namespace VARO

#endif
