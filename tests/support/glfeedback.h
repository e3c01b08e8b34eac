#pragma once
// What a drawing sends to the rasterizer, read back in GL feedback mode
// (window coordinates; on a GlCanvas one pixel per millimetre, so x and y are
// world coordinates and z maps back through worldZ).
#include <GL/gl.h>

#include <functional>
#include <vector>

namespace testutil {

struct FeedbackVertex
{
    float x, y, z;     // z as window depth in [0, 1]
    float r, g, b, a;  // the colour after lighting
};

struct FeedbackPrimitive
{
    enum Kind { Point, Line, Polygon } kind;
    std::vector<FeedbackVertex> vertices;
};

// Runs draw in GL_3D_COLOR feedback mode with a buffer of the given number of
// floats; an overflow or an unknown token is a test failure.
std::vector<FeedbackPrimitive> feedback(const std::function<void()>& draw,
                                        int bufferFloats = 1 << 18);

// World z of a window depth on a canvas made with this depth.
inline double feedbackWorldZ(float windowZ, double canvasDepth)
{
    return canvasDepth * (1.0 - 2.0 * windowZ);
}

} // namespace testutil
