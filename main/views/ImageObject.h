// Image objects: everything the image manager lists. ImageObject adds drawing
// in the passes of a slice view, picking, extents, the slice walk and the
// sources an object was derived from; FunctionalImageObject describes an object
// as a function from named axes to a value; RectilinearGridImageObject and
// RegularGridImageObject mark objects sampled on a grid (the latter is the root
// of sampled volumes and can flip them).
//
// Every operation has a base behaviour meaning "nothing of that kind" (an empty
// drawing, an empty pick list, zero extent, a slice walk that stays put), so a
// subclass overrides only what it has. A subclass that overrides one overload
// of drawAtPoint or drawInPlane should bring the other into scope
// (using ImageObject::drawInPlane;) so that callers through the subclass see
// both.
//
// Lifetime: an image object that keeps pointers to other image objects (its
// sources, inputs) must survive their deletion: hold them in QPointer (or
// detach on destroyed()) and never return a deleted object from sources().
#ifndef TIVORE_IMAGEOBJECT_H
#define TIVORE_IMAGEOBJECT_H

#include "views/GraphicsObject.h"

#include <QList>
#include <QString>

class EdgePoint;
class GraphicsObjectRenderAdvisor;
class Vector3f;
class Vector4f;
class Vector4d;

// The kind of an image object, returned by ImageObject::imageKind().
namespace ImageObjectKind {
enum Code {
    None = 0,            // everything not listed below
    VolumeImage = 1,     // VaroImageObject and its subclasses
    SlicedContours = 2,  // SlicedContoursObject
    TriMesh = 3          // TriMeshObject and its subclasses
};
}

class ImageObject : public LabeledGraphicsObject
{
    Q_OBJECT
public:
    ImageObject();
    ImageObject(const QString& label, QObject* parent);
    ~ImageObject() override;

    // The file name a loader passed to the volume object's constructor; empty
    // for every other object.
    QString filePath() const;

    // Image objects are top level: always null, whatever the Qt parent.
    GraphicsObject* parentGraphicsObject() const override;

    // ImageObjectKind code; 0 here.
    virtual int imageKind() const;

    // Draws what lies in the box; the slice view passes +-FLT_MAX for
    // unbounded axes and zmin == zmax for exactly the slice at that z.
    virtual void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin,
                      float ymax, float zmin, float zmax);
    // Dehomogenises the point (each quotient in double, rounded to float) and
    // calls the float overload.
    virtual void drawAtPoint(GraphicsObjectRenderAdvisor* advisor, const Vector4d& point);
    // A glyph at a point; nothing here.
    virtual void drawAtPoint(GraphicsObjectRenderAdvisor* advisor, float x, float y, float z);
    // Converts the coefficients to float and returns the float overload's
    // result.
    virtual bool drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4d& plane);
    // The section with the plane a*x + b*y + c*z + d = 0; returns whether it
    // could be drawn. Here: an axial plane (a == b == 0, c != 0) draws the box
    // unbounded in x and y with zmin = zmax = -d/c and returns true; any other
    // plane draws nothing and returns false.
    virtual bool drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane);
    // The whole object in space; nothing here.
    virtual void draw3D(GraphicsObjectRenderAdvisor* advisor);
    // Called by the slice view for every layer before drawing; nothing here.
    virtual void prepareRendering();
    virtual int subObjectCount() const;

    // Picking queries. The lists are new on every call and owned by the
    // caller (also when empty); the objects in them are not.
    virtual QList<EdgePoint*>* edgePointsNear(float x, float y, float z, float tolerance);
    virtual QList<GraphicsObject*>* objectsNear(float x, float y, float z, float tolerance);
    virtual QList<Vector3f> endPointsNear(const Vector3f& point, float tolerance);

    // Size along x, y and z from the origin, in physical units; 0 here.
    virtual float extentX() const;
    virtual float extentY() const;
    virtual float extentZ() const;
    virtual bool hasContent() const;

    // The slice walk: physical z positions; a walk that cannot move returns
    // its argument.
    virtual float firstSlicePosition() const;
    virtual float nextSlicePosition(float z) const;
    virtual float previousSlicePosition(float z) const;
    // The finest spacing of the object; 1 here.
    virtual float granularity() const;

    // The objects this one is computed from; never a deleted object.
    virtual QList<ImageObject*> sources() const;

protected:
    // Only the volume object's constructor sets the file path.
    void setFilePath(const QString& path);

private:
    QString m_filePath;
};

// An image object seen as a function from named axes to a value.
class FunctionalImageObject : public ImageObject
{
public:
    FunctionalImageObject();
    FunctionalImageObject(const QString& label, QObject* parent);
    ~FunctionalImageObject() override;

    virtual int axisCount() const = 0;
    virtual const QString& axisName(int axis) const = 0;
    // axisName of the same axis.
    virtual const QString& axisLabel(int axis) const;
    // The default unit "a.u.".
    virtual const QString& axisUnit(int axis) const;
    virtual const QString& valueName() const = 0;
    // valueName.
    virtual const QString& valueLabel() const;
    // The default unit "a.u.".
    virtual const QString& valueUnit() const;
    // "x × y × z → range" (no-break spaces around the signs), built on first
    // use and cached until invalidateSignature.
    virtual const QString& signature() const;
    virtual void invalidateSignature();

    // The default unit "a.u.", shared by all objects.
    static const QString& defaultUnit();

private:
    mutable QString m_signature;  // null until first built
};

// Marks objects sampled on a grid; declares nothing.
class RectilinearGridImageObject : public FunctionalImageObject
{
public:
    RectilinearGridImageObject();
    RectilinearGridImageObject(const QString& label, QObject* parent);
    ~RectilinearGridImageObject() override;
};

// Root of sampled volumes.
class RegularGridImageObject : public RectilinearGridImageObject
{
public:
    RegularGridImageObject();
    RegularGridImageObject(const QString& label, QObject* parent);
    ~RegularGridImageObject() override;

    // Mirrors along axis 0 x, 1 y, 2 z, 3 frames, 4 channels.
    virtual void flip(int axis) = 0;
};

#endif
