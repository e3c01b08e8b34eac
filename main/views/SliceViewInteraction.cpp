/*
 * Turns pointer and wheel movements into zoom steps, slice steps, planes, view matrices and
 * intensity windows. The functions keep no state between calls: results are returned or written
 * through pointers, and the caller applies them. A bool result or ZoomStep::act tells whether
 * there is anything to apply. Drags that continue over several events rely on the caller passing
 * the updated values back in.
 */
#include "views/SliceViewInteraction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace SliceViewInteraction {

// In a 101 x 51 viewport the halves are 50 and 25, so widget point (50, 25) becomes (0, 0) and the
// top left corner (-50, 25).
QPoint centredPosition(const QPoint& widgetPosition, int viewportWidth, int viewportHeight)
{
    return QPoint(widgetPosition.x() - viewportWidth / 2, viewportHeight / 2 - widgetPosition.y());
}

int wheelSliceDirection(int delta)
{
    return delta > 0 ? 1 : (delta < 0 ? -1 : 0);
}

ZoomStep wheelZoom(int delta, const QPoint& p)
{
    ZoomStep step;
    if (delta == 0)
        return step;
    // 3000 units (25 notches) at once is 2^10: more would only approach an
    // overflow of the view matrix.
    const int limited = std::max(-3000, std::min(3000, delta));
    step.act = true;
    step.scale = std::pow(2.0, limited / 300.0);
    // For delta 120 the scale is about 1.32; a point at x = 100 goes to 132 and the pan of -32
    // brings it back.
    step.panX = (1.0 - step.scale) * p.x();
    step.panY = (1.0 - step.scale) * p.y();
    return step;
}

bool isClick(const QPoint& press, const QPoint& p)
{
    // Offsets of 4 px in both directions are a click; 5 px in either one is a drag.
    return std::abs(p.x() - press.x()) < 5 && std::abs(p.y() - press.y()) < 5;
}

ZoomStep zoomRelease(bool leftButton, bool rightButton, const QPoint& press, const QPoint& p,
                     int viewportWidth, int viewportHeight)
{
    ZoomStep step;
    const bool click = isClick(press, p);
    if (leftButton && click) {
        // Scaling comes first here: p = (40, 10) goes to (80, 20), and the pan returns it to (40,
        // 10).
        step.act = true;
        step.scale = 2.0;
        step.panX = -p.x();
        step.panY = -p.y();
    } else if (leftButton) {
        step.act = true;
        step.panFirst = true;
        // Moves the rectangle's midpoint to the origin before scaling; the integer division drops
        // half pixels.
        step.panX = (-press.x() - p.x()) / 2;
        step.panY = (-press.y() - p.y()) / 2;
        const int dx = p.x() - press.x();
        const int dy = p.y() - press.y();
        // The smaller ratio wins so the whole rectangle fits: 40 x 40 px in a 400 x 300 viewport
        // gives min(10, 7.5) = 7.5. A zero side is skipped, and since this is not a click the
        // other side is at least 5 px, so the scale ends up finite.
        float scale = HUGE_VALF;
        if (dx != 0)
            scale = std::min(scale, std::fabs(float(viewportWidth) / float(dx)));
        if (dy != 0)
            scale = std::min(scale, std::fabs(float(viewportHeight) / float(dy)));
        step.scale = scale;
    } else if (rightButton && click) {
        step.act = true;
        // The pan comes first here: p goes to 2p, and halving returns it to p.
        step.panFirst = true;
        step.panX = p.x();
        step.panY = p.y();
        step.scale = 0.5;
    }
    return step;
}

SliceWalk middleDragWalk(int pressY, int y)
{
    SliceWalk walk;
    walk.pressY = pressY;
    int k = y - pressY;
    // The comparison is strict: 12 px gives no step, and 30 px gives two with 6 left over. The
    // caller must pass the returned pressY to the next call, or the same steps are counted again.
    while (k > 12) {
        ++walk.steps;
        walk.pressY += 12;
        k -= 12;
    }
    while (k < -12) {
        --walk.steps;
        walk.pressY -= 12;
        k += 12;
    }
    return walk;
}

Vector4d shiftedPlane(const Vector4d& plane, double dy)
{
    Vector4d shifted = plane;
    const double n = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    // A zero normal leaves the plane unchanged. With normal (0, 0, 2) and dy = 10, d grows by 0.5.
    if (n > 0.0)
        shifted[3] += 0.1 * dy / n;
    return shifted;
}

int planeSnapAxis(const Vector4d& plane)
{
    const double a = plane[0], b = plane[1], c = plane[2];
    // With three nonzero coefficients the largest magnitude decides: (3, 1, 2) gives 0. A plane
    // already on an axis moves to the next one: (0, 0, 5) gives 0, (5, 0, 0) gives 1 and (0, 5, 0)
    // gives 2. Exactly one zero coefficient gives 2.
    if ((std::fabs(a) > std::fabs(b) && std::fabs(a) > std::fabs(c) && b != 0.0 && c != 0.0)
        || (a == 0.0 && b == 0.0))
        return 0;
    if ((std::fabs(b) > std::fabs(c) && a != 0.0 && c != 0.0) || (b == 0.0 && c == 0.0))
        return 1;
    return 2;
}

Maybe<Vector4d> snappedPlane(const Vector4d& plane, const Vector4d& point)
{
    const int axis = planeSnapAxis(plane);
    Vector4d normal(0.0, 0.0, 0.0, 1.0);
    // A zero coefficient counts as negative: (0, 0, 5) snaps to axis 0 with normal (-1, 0, 0).
    normal[axis] = plane[axis] > 0.0 ? 1.0 : -1.0;
    Vector4d p = point;
    p.dehomogenize();
    return Maybe<Vector4d>(p, normal);
}

Matrix4d snappedView(const Matrix4d& target)
{
    const double ux = target[0][0], uy = target[1][0], uz = target[2][0];
    const double s = std::sqrt(ux * ux + uy * uy + uz * uz);
    Matrix3d block(s, 0, 0, 0, s, 0, 0, 0, s);
    // The comparisons are signed and ux is never compared with uy: column (1, 3, 0) keeps the
    // diagonal block. Ties fall through to the later choices.
    if (!(ux > uz)) {
        if (uy > uz)
            block = Matrix3d(0, 0, s, 0, s, 0, -s, 0, 0);
        else
            block = Matrix3d(0, s, 0, -s, 0, 0, 0, 0, s);
    }
    Matrix4d snapped(block, target.translation());
    return snapped;
}

bool perspectiveDrag(bool leftButton, bool rightButton, int dx, int dy, float* shearX,
                     float* shearY, float* perspective)
{
    if (leftButton) {
        *shearX = std::max(-1.0f, std::min(1.0f, *shearX + dx / 1000.0f));
        *shearY = std::max(-1.0f, std::min(1.0f, *shearY + dy / 1000.0f));
        // The left button wins when both are held. The values are updated in place, so dx and dy
        // must be the movement since the last call: 100 px shears by 0.1.
        return true;
    }
    if (rightButton) {
        *perspective = std::max(0.0f, std::min(0.001f, *perspective - dy / 100000.0f));
        return true;
    }
    return false;
}

bool windowDrag(bool leftButton, bool rightButton, int dx, int dy, float lower, float upper,
                float* newLower, float* newUpper)
{
    const float width = upper - lower;
    if (!std::isfinite(width) || (!leftButton && !rightButton))
        return false;
    float low, high;
    if (leftButton) {
        // Horizontal movement shifts both bounds, vertical movement changes the width. For window
        // 0 to 1024, dx = 10 and dy = 20 give -20 to 1024.
        low = lower - (dx + dy / 2.0f) / 1024.0f * width;
        high = upper - (dx - dy / 2.0f) / 1024.0f * width;
    } else {
        // The new width is width * (2 - 2^(dy/1024)): dy = -1024 gives 1.5 times the width, dy =
        // 1024 gives zero.
        const float e = (std::pow(2.0f, dy / 1024.0f) - 1.0f) / 2.0f;
        low = lower - (dx / 1024.0f - e) * width;
        high = upper - (dx / 1024.0f + e) * width;
    }
    // Finite inputs can still overflow, so both bounds are tested before either output is written.
    if (!std::isfinite(low) || !std::isfinite(high))
        return false;
    *newLower = low;
    *newUpper = high;
    return true;
}

bool centreOfMass(const unsigned short* voxels, int width, int height, int depth, float low,
                  double* x, double* y, double* z)
{
    // Memory order (x fastest): the sums are the same as in any other order
    // up to rounding, and a 512 x 512 x 160 volume stays quick under a drag.
    double sw = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
    const unsigned short* v = voxels;
    for (int k = 0; k < depth; ++k)
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i, ++v) {
                // Subtracting as double avoids unsigned wraparound. Values 20 and 40 at i = 0 and
                // 1 with low = 10 weigh 10 and 30, giving x = 0.75.
                const double w = std::max(0.0, double(*v) - double(low));
                sw += w;
                sx += w * i;
                sy += w * j;
                sz += w * k;
            }
    // Also covers an empty volume; the outputs stay untouched and no division by zero occurs.
    if (!(sw > 0.0))
        return false;
    *x = sx / sw;
    *y = sy / sw;
    *z = sz / sw;
    return true;
}

} // namespace SliceViewInteraction
