// Sub-pixel edge points of axial slices, and the common base of the image
// objects that carry them.
#ifndef TIVORE_EDGEPOINT_H
#define TIVORE_EDGEPOINT_H

#include "views/ImageObject.h"

// One sub-pixel edge point of a slice with its gradient. Positions are in
// physical units (voxel index plus offset, times the spacing of that axis);
// the offsets are in pixels from the centre of the pixel the point was found
// at; magnitude and gradient are divided by 255, so a full-contrast step
// across one pixel has magnitude 1.
class EdgePoint
{
public:
    // Note the parameter order: position, magnitude, gradient, offsets.
    EdgePoint(float x, float y, float z, float magnitude, float gradientX, float gradientY,
              float gradientZ, float xS, float yS, float zS);
    // A free trace point (made by tracing where no edge point was near): the
    // offsets and the gradient are 0.
    EdgePoint(float x, float y, float z, float magnitude);

    float x() const { return m_x; }
    float y() const { return m_y; }
    float z() const { return m_z; }
    float xS() const { return m_xS; }
    float yS() const { return m_yS; }
    float zS() const { return m_zS; }
    float magnitude() const { return m_magnitude; }
    float gradientX() const { return m_gradientX; }
    float gradientY() const { return m_gradientY; }
    float gradientZ() const { return m_gradientZ; }
    bool flag() const { return m_flag; }

    // Direction of (-gradientX, -gradientY) from +x towards +y, in [-pi, pi)
    // (a vector along -x gives -pi); 0 without gradient.
    float theta() const;
    // Signed length of the sub-pixel offset: positive when the offset points
    // against the gradient (or is 0), negative when it points along it.
    float t() const;
    // atan(gradientY / gradientX); 0 without gradient, +-pi/2 when only
    // gradientX is 0.
    float alpha() const;

private:
    // The distribution correction moves the positions of finished points.
    friend class DistributionCorrectingSliceEdgePointExtractor;

    float m_x, m_y, m_z;
    float m_xS, m_yS, m_zS;
    float m_magnitude;
    float m_gradientX, m_gradientY, m_gradientZ;
    bool m_flag;
};

// Common base by which the export and the layer model recognise objects that
// carry edge points. Created without Qt parent.
class EdgePointSet : public ImageObject
{
    Q_OBJECT
public:
    EdgePointSet();
    ~EdgePointSet() override;
};

#endif
