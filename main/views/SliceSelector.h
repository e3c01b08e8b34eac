// One axis-aligned plane of a volume object, shown as a volume object of its
// own: the sagittal plane x = const (axis 0), the coronal plane y = const
// (axis 1) or the axial plane z = const (any other axis), as an 8-bit image of
// one slice. Every updated() of the source extracts the plane again.
//
// Plane shapes (the layout of the library's plane conversions): axis 0 gives
// source height x source depth, voxel (y, z) at column height-1-y and row
// depth-1-z; axis 1 gives source width x source depth, voxel (x, z) at column
// x and row depth-1-z; axis 2 gives source width x source height. The plane
// image keeps spacing 1, so it is shown one unit per pixel.
//
// The source is not owned. When it is deleted first, the selector keeps the
// plane it last extracted and stops following.
#ifndef TIVORE_SLICESELECTOR_H
#define TIVORE_SLICESELECTOR_H

#include "views/VaroImageObject.h"

#include <QPointer>

#include <vector>

class SliceSelector : public VaroImageObject
{
    Q_OBJECT
public:
    // Follows the source's updated(); sets no label and no parent.
    SliceSelector(VaroImageObject* source, const int& axis, double position);
    ~SliceSelector() override;

    // The followed volume object; null once it has been deleted.
    VaroImageObject* source() const;
    int axis() const;
    double position() const;

    // Stores the position (an index along the axis, truncated toward zero
    // when used), sets the label "<axis letter> = <position> in <source
    // label>", then extracts the plane again. Positions outside the volume
    // show its first or last plane; the stored position and the label keep
    // the value given.
    void setPosition(const double& position);

public slots:
    // Extracts the plane again (channel 0 through the source's window), resets
    // the plane's window to the range of its bytes, invalidates the slice
    // cache and emits updated().
    void update();

private:
    // Plane width and height for the source's current extents.
    void planeShape(int* width, int* height) const;
    // A new plane image (and slice cache) sized for the source's extents.
    void makeSliceImage();

    QPointer<VaroImageObject> m_source;
    int m_axis;
    double m_position;
    // The plane as extracted, before it is stored into the slice image;
    // kept between updates so that extracting it allocates nothing.
    std::vector<unsigned char> m_extracted;
};

#endif
