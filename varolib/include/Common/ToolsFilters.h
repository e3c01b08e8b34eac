// Gradient estimation of float buffers and volumes, smoothing of 2-vector
// fields, Gaussian kernels, eigen-analysis of 2x2 tensors and the edge map of
// a slice. Free functions without state; buffers are row by row, x fastest.
#ifndef VARO_COMMON_TOOLSFILTERS_H
#define VARO_COMMON_TOOLSFILTERS_H

#include <Common/Image.h>

namespace Tools {

// Sobel differences of a width x height field into pairs (vertical,
// horizontal) per pixel, each sum divided by 9: the row above minus the row
// below, the column to the left minus the column to the right. The border of
// the processed block gets (0, 0). With quadrant set only the top-left block
// of width/2 x height/2 pixels is processed (rows keep the full width as
// stride) and the rest of the pair buffer is left untouched.
void sobelGradient(const float* field, float* pairs, int width, int height, bool quadrant);

// Central differences of channel 0, frame 0 of a volume: three floats per
// voxel (x, y, z difference, not halved), voxels x fastest, then y, then z.
// A neighbour outside the volume counts as 0. out holds 3 * W * H * D floats.
void centralDifferences(VARO::Image* volume, float* out);

// Replaces each pair, in row order and in place, by the mean of the pairs of
// the 5 x 5 window around it that lie inside the field.
void smoothVectorField(float* pairs, int width, int height);

// A new rows x cols kernel (release with delete[]) of exp(-d^2 / (2 sigma^2))
// around the centre ((rows - 1) / 2, (cols - 1) / 2), normalised to sum 1.
// Sigma 0 gives the limit: equal weights on the samples nearest the centre.
// Non-positive sizes give null.
float* gaussianKernel(int rows, int cols, float sigma);

// Eigenvalues (larger first) and unit eigenvectors of the symmetric matrices
// [a b; b c] read as three channels (a, b, c) per pixel of the tensor image,
// appended through the cursors of the output images; the minor vector is the
// major one turned by 90 degrees and is written only when major is given.
// A tensor image without exactly three channels leaves everything untouched.
void eigenSystem2D(VARO::Image* tensor, VARO::Image* values, VARO::Image* major,
                   VARO::Image* minor);

// Edge map of slice 0 (frame 0, channel 0): Sobel gradient, non-maximum
// suppression along the gradient direction and a single-pass double
// threshold (low, 3 * low). Each pixel becomes 0 or 255; the one-pixel border
// is always 0. edges holds width x height values.
void cannyEdges(VARO::Image* image, float low, unsigned char* edges);
void cannyEdges(VARO::Image* image, float low, float* edges);

}  // namespace Tools

#endif
