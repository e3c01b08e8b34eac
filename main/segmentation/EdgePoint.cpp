/*
 * Derives angles and the signed offset of an edge point from its stored gradient and sub-pixel
 * offset. They are computed anew on each call and do not read the position, so moving a point
 * leaves them unchanged.
 */
#include "segmentation/EdgePoint.h"

#include <cmath>

EdgePoint::EdgePoint(float x, float y, float z, float magnitude, float gradientX,
                     float gradientY, float gradientZ, float xS, float yS, float zS)
    : m_x(x), m_y(y), m_z(z), m_xS(xS), m_yS(yS), m_zS(zS), m_magnitude(magnitude),
      m_gradientX(gradientX), m_gradientY(gradientY), m_gradientZ(gradientZ), m_flag(false)
{
}

EdgePoint::EdgePoint(float x, float y, float z, float magnitude)
    : m_x(x), m_y(y), m_z(z), m_xS(0.0f), m_yS(0.0f), m_zS(0.0f), m_magnitude(magnitude),
      m_gradientX(0.0f), m_gradientY(0.0f), m_gradientZ(0.0f), m_flag(false)
{
}

float EdgePoint::theta() const
{
    // Piecewise, always dividing by the larger component, so that no
    // quotient exceeds 1 in magnitude.
    const double pi = 3.14159265358979323846;
    const double gx = m_gradientX;
    const double gy = m_gradientY;
    double angle = 0.0;
    if (gx < 0 && std::fabs(gx) >= std::fabs(gy))
        angle = std::atan(gy / gx);
    else if (gy < 0 && std::fabs(gy) >= std::fabs(gx))
        angle = pi / 2 - std::atan(gx / gy);
    else if (gx > 0 && std::fabs(gx) >= std::fabs(gy))
        angle = std::atan(gy / gx) + pi;
    else if (gy > 0 && std::fabs(gy) >= std::fabs(gx))
        angle = -pi / 2 - std::atan(gx / gy);
    // Folds the result into [-pi, pi): gradient (1, 0) comes out of its branch as exactly pi and
    // becomes -pi.
    if (angle >= pi)
        angle -= 2 * pi;
    else if (angle < -pi)
        angle += 2 * pi;
    return static_cast<float>(angle);
}

float EdgePoint::t() const
{
    const double xs = m_xS;
    const double ys = m_yS;
    const double length = std::sqrt(xs * xs + ys * ys);
    // Offset (0.3, 0.4) with gradient (1, 0) has the product 0.3 and so gives -0.5. A product of
    // 0, as with a zero gradient, counts as against.
    const bool against = xs * m_gradientX + ys * m_gradientY <= 0;
    return static_cast<float>(against ? length : -length);
}

float EdgePoint::alpha() const
{
    const float halfPi = 1.57079632679489661923f;
    // Tested first, since the quotient would be 0 / 0 without a gradient. Unlike theta(), opposite
    // gradients share one angle: (1, 1) and (-1, -1) both give pi/4.
    if (m_gradientX == 0.0f) {
        if (m_gradientY == 0.0f)
            return 0.0f;
        return m_gradientY > 0.0f ? halfPi : -halfPi;
    }
    return std::atan(m_gradientY / m_gradientX);
}

EdgePointSet::EdgePointSet() = default;

EdgePointSet::~EdgePointSet() = default;
