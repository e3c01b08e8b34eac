// One layer of a slice view: an image object, or one channel of a volume,
// with its display settings (shown or not, where it is drawn, its colours, a
// display mode and an input filter). While it draws its object the pod is the
// object's render advisor: it answers the channel to show and its own
// object's colour and passes every other question on to the advisor it was
// handed (pod -> view -> composition).
//
// A pod does not own its object; it holds it in a guarded pointer. When the
// object is closed the pod keeps its place but draws nothing and has no name,
// content, edge points or picks; it relays one updated() so views repaint.
#ifndef TIVORE_GRAPHICSPOD_H
#define TIVORE_GRAPHICSPOD_H

#include "views/GraphicsObjectRenderAdvisor.h"
#include "views/ImageObject.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class EdgePoint;
class Vector4f;

// Where a layer is drawn by the slice view.
namespace DisplayScope {
enum Code {
    Hidden = 0,            // nowhere
    Point = 1,             // at the cursor point, in the pass of the working plane
    PointAndAdjacent = 2,  // nowhere
    Slice = 3,             // in the working plane (the default)
    SliceAndAdjacent = 4,  // in the working plane, in each of the three passes
    Volume = 5,            // in 3-D, behind and in front of the working plane
    VolumeBehind = 6,      // in 3-D, behind the working plane
    VolumeBefore = 7       // in 3-D, in front of the working plane
};
}

class GraphicsPod : public QObject, public GraphicsObjectRenderAdvisor
{
    Q_OBJECT
public:
    // A layer for the whole object; a volume image starts with colour 0
    // white, any other object with an empty colour list. The owner is not
    // made the Qt parent (the composition deletes its pods itself).
    GraphicsPod(ImageObject* object, QObject* owner);
    // A layer for one channel of a volume, coloured by the channel: white for
    // a one-channel volume, red, green, blue for channels 0, 1, 2, black from
    // channel 3 on.
    GraphicsPod(ImageObject* object, int component, QObject* owner);
    ~GraphicsPod() override;

    // The shown object; null once it was closed.
    ImageObject* object() const;
    // -1 for the whole object, else the channel shown.
    int component() const { return m_component; }

    bool isDisplayed() const { return m_displayed; }
    void setDisplayed(bool displayed);
    int displayScope() const { return m_displayScope; }
    // Stores any int.
    void setDisplayScope(int scope);
    int displayMode() const { return m_displayMode; }
    virtual void setInputFilter(int filter);
    virtual int inputFilter() const;

    // The colour list itself, for editing in place (emits nothing).
    QList<QColor>& colors() { return m_colors; }
    // The colour at index, generating palette entries up to it; an invalid
    // colour for a negative index (the list is left alone).
    QColor color(int index);
    QColor color() { return color(0); }
    // Replaces colour 0 (appends it to an empty list).
    void setColor(const QColor& color);

    // The object's name; empty once it was closed.
    virtual QString name() const;

    // Forwarders to the object (new lists owned by the caller).
    virtual QList<EdgePoint*>* edgePointsNear(float x, float y, float z, float tolerance);
    QList<GraphicsObject*>* objectsNear(float x, float y, float z, float tolerance);
    bool hasContent() const;
    float nextSlicePosition(float z) const;
    float previousSlicePosition(float z) const;

    // Draw the object with the pod as its advisor and the pod's colour
    // current; questions the pod does not answer go to advisor (may be null).
    void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin, float ymax,
              float zmin, float zmax);
    void drawAtPoint(GraphicsObjectRenderAdvisor* advisor, float x, float y, float z);
    void drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane);
    void draw3D(GraphicsObjectRenderAdvisor* advisor);

    bool hasAdvice(GraphicsObject* object, int property, int part) override;
    unsigned int advice(GraphicsObject* object, int property, int part) override;

    // The advisor of the draw under way; null outside a draw.
    GraphicsObjectRenderAdvisor* currentAdvisor() const { return m_currentAdvisor; }

signals:
    void updated();
    void configurationChanged();

private slots:
    void objectDestroyed();

private:
    void connectObject();
    // Sets the pod's colour current and the advisor; false when nothing is
    // to be drawn.
    bool beginDraw(GraphicsObjectRenderAdvisor* advisor, GraphicsObjectRenderAdvisor** saved);

    int m_inputFilter = 0;
    bool m_displayed = true;
    int m_displayMode = 1;
    int m_displayScope = DisplayScope::Slice;
    QPointer<ImageObject> m_object;
    int m_component = -1;
    QList<QColor> m_colors;
    GraphicsObjectRenderAdvisor* m_currentAdvisor = nullptr;
};

#endif
