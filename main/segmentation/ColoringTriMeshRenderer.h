// Thickness colouring: a mesh fragment drawn in 3-D with each point coloured
// by the values sampled at its vertices (normally a thickness measurer's),
// along a fixed ramp blue, cyan, green, yellow, red with thin black iso-lines
// at a quarter, half and three quarters of the largest value; faces without
// values are hatched in red. Nothing is computed in advance: every draw reads
// the current samples.
#ifndef TIVORE_COLORINGTRIMESHRENDERER_H
#define TIVORE_COLORINGTRIMESHRENDERER_H

#include "views/ImageObject.h"

#include <QPointer>

class SparselySampledImageObject;
class TriMeshFragment;

// Image objects that only render other objects.
class ImageRenderer : public ImageObject
{
    Q_OBJECT
public:
    ImageRenderer(const QString& label, QObject* parent);
    ~ImageRenderer() override;
};

class ColoringTriMeshRenderer : public ImageRenderer
{
    Q_OBJECT
public:
    enum { RampSize = 11 };

    // Neither mesh nor values is owned; once either is gone the renderer
    // draws nothing.
    ColoringTriMeshRenderer(TriMeshFragment* mesh, SparselySampledImageObject* values,
                            const QString& label, QObject* parent);
    ~ColoringTriMeshRenderer() override;

    // The image object owning the mesh, then the values.
    QList<ImageObject*> sources() const override;

    // Draws a snapshot of the mesh, lit, coloured by the values normalised by
    // the largest one (M); with M = 0 every value counts as 0 (blue). Leaves
    // lighting, light 0, normalisation, the depth test and stippling off; the
    // front-face orientation is left as the last face set it.
    void draw3D(GraphicsObjectRenderAdvisor* advisor) override;

    // Ambient-and-diffuse material of front and back: the ramp colour between
    // stops i - 1 and i at v; the first colour for i <= 0, the last for
    // i >= RampSize.
    void setRampMaterial(int i, double v);

    double rampPosition(int i) const { return m_position[i]; }
    const float* rampColour(int i) const { return m_colour[i]; }

private:
    QPointer<TriMeshFragment> m_mesh;
    QPointer<SparselySampledImageObject> m_values;
    int m_count;
    double m_position[RampSize];
    float m_colour[RampSize][4];
};

#endif
