/*
 * Ties one image object to its display settings and runs its drawing. The draw methods go through
 * beginDraw(), which sets the GL colour and records the caller's advisor; the object is then drawn
 * with the pod as its advisor, so its questions arrive at hasAdvice() and advice(). Afterwards the
 * former advisor is put back. The object's updates are relayed as the pod's own, while changed
 * settings are reported through configurationChanged().
 */
#include "views/GraphicsPod.h"

#include "segmentation/EdgePoint.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>
#include <Common/Vector.h>

#include <GL/gl.h>

#include <iostream>

GraphicsPod::GraphicsPod(ImageObject* object, QObject* /*owner*/)
    : m_object(object)
{
    // Other objects start with an empty list, so color() fills entry 0 from the generated palette
    // when it is first asked for.
    if (object && object->imageKind() == ImageObjectKind::VolumeImage)
        m_colors.append(QColor(255, 255, 255, 255));
    connectObject();
}

GraphicsPod::GraphicsPod(ImageObject* object, int component, QObject* /*owner*/)
    : m_object(object), m_component(component)
{
    if (auto* volume = dynamic_cast<VaroImageObject*>(object)) {
        // A single channel sets all three primaries: component 0 gives (255, 255, 255). With three
        // channels, component 1 gives (0, 255, 0).
        const bool single = volume->image() && volume->image()->getNumberOfChannels() == 1;
        m_colors.append(QColor(component == 0 ? 255 : 0, (component == 1 || single) ? 255 : 0,
                               (component == 2 || single) ? 255 : 0, 255));
    }
    connectObject();
}

GraphicsPod::~GraphicsPod() = default;

void GraphicsPod::connectObject()
{
    if (!m_object || !connect(m_object.data(), SIGNAL(updated()), this, SIGNAL(updated()))) {
        std::cerr << "Connect failed." << std::endl;
        return;
    }
    // A closed object leaves the layer empty; the views repaint.
    connect(m_object.data(), SIGNAL(destroyed()), this, SLOT(objectDestroyed()));
}

void GraphicsPod::objectDestroyed()
{
    // A QPointer is cleared before destroyed() is emitted, so receivers of this signal already
    // find object() null.
    emit updated();
}

ImageObject* GraphicsPod::object() const
{
    return m_object.data();
}

void GraphicsPod::setDisplayed(bool displayed)
{
    m_displayed = displayed;
    emit configurationChanged();
}

void GraphicsPod::setDisplayScope(int scope)
{
    m_displayScope = scope;
    emit configurationChanged();
}

void GraphicsPod::setInputFilter(int filter)
{
    m_inputFilter = filter;
    emit configurationChanged();
}

int GraphicsPod::inputFilter() const
{
    return m_inputFilter;
}

QColor GraphicsPod::color(int index)
{
    if (index < 0)
        return QColor();
    while (m_colors.size() < index + 1) {
        // An entry depends on its place alone, so the colours are repeatable: m = 1 gives (149,
        // 49, 219), m = 2 gives (42, 98, 182). color(1) on an empty list appends both.
        const int m = m_colors.size() + 1;
        m_colors.append(QColor((149 * m) % 256, (49 * m) % 256, (219 * m) % 256, 255));
    }
    return m_colors.at(index);
}

void GraphicsPod::setColor(const QColor& color)
{
    if (m_colors.isEmpty())
        m_colors.append(color);
    else
        m_colors[0] = color;
    emit configurationChanged();
}

QString GraphicsPod::name() const
{
    return m_object ? m_object->name() : QString();
}

QList<EdgePoint*>* GraphicsPod::edgePointsNear(float x, float y, float z, float tolerance)
{
    // The caller owns the returned list, so a closed object still yields a new empty one instead
    // of null.
    if (!m_object)
        return new QList<EdgePoint*>();
    return m_object->edgePointsNear(x, y, z, tolerance);
}

QList<GraphicsObject*>* GraphicsPod::objectsNear(float x, float y, float z, float tolerance)
{
    if (!m_object)
        return new QList<GraphicsObject*>();
    return m_object->objectsNear(x, y, z, tolerance);
}

bool GraphicsPod::hasContent() const
{
    return m_object && m_object->hasContent();
}

float GraphicsPod::nextSlicePosition(float z) const
{
    return m_object ? m_object->nextSlicePosition(z) : z;
}

float GraphicsPod::previousSlicePosition(float z) const
{
    return m_object ? m_object->previousSlicePosition(z) : z;
}

// ---------------------------------------------------------------- drawing

bool GraphicsPod::beginDraw(GraphicsObjectRenderAdvisor* advisor,
                            GraphicsObjectRenderAdvisor** saved)
{
    // On false nothing was stored or changed, and the caller must return without restoring the
    // advisor.
    if (!m_displayed || !m_object)
        return false;
    const QColor c = color(0);
    glColor4ub(static_cast<GLubyte>(c.red()), static_cast<GLubyte>(c.green()),
               static_cast<GLubyte>(c.blue()), static_cast<GLubyte>(c.alpha()));
    *saved = m_currentAdvisor;
    // The former advisor goes back to the caller through saved, so a nested draw of the same pod
    // can return the outer draw's advisor to it.
    m_currentAdvisor = advisor;
    return true;
}

void GraphicsPod::draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin,
                       float ymax, float zmin, float zmax)
{
    GraphicsObjectRenderAdvisor* saved = nullptr;
    if (!beginDraw(advisor, &saved))
        return;
    m_object->draw(this, xmin, xmax, ymin, ymax, zmin, zmax);
    m_currentAdvisor = saved;
}

void GraphicsPod::drawAtPoint(GraphicsObjectRenderAdvisor* advisor, float x, float y, float z)
{
    GraphicsObjectRenderAdvisor* saved = nullptr;
    if (!beginDraw(advisor, &saved))
        return;
    m_object->drawAtPoint(this, x, y, z);
    m_currentAdvisor = saved;
}

void GraphicsPod::drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane)
{
    GraphicsObjectRenderAdvisor* saved = nullptr;
    if (!beginDraw(advisor, &saved))
        return;
    m_object->drawInPlane(this, plane);
    m_currentAdvisor = saved;
}

void GraphicsPod::draw3D(GraphicsObjectRenderAdvisor* advisor)
{
    GraphicsObjectRenderAdvisor* saved = nullptr;
    if (!beginDraw(advisor, &saved))
        return;
    m_object->draw3D(this);
    m_currentAdvisor = saved;
}

// ---------------------------------------------------------------- advice

bool GraphicsPod::hasAdvice(GraphicsObject* object, int property, int part)
{
    if (property == RenderAdviceProperty::Component && m_component >= 0)
        return true;
    // Limited to the pod's own object: colours of its parts, such as fragments, are left to the
    // advisor behind.
    if (property == RenderAdviceProperty::Color && object && object == m_object.data())
        return true;
    if (!m_currentAdvisor)
        return false;
    return m_currentAdvisor->hasAdvice(object, property, part);
}

unsigned int GraphicsPod::advice(GraphicsObject* object, int property, int part)
{
    if (property == RenderAdviceProperty::Component && m_component >= 0)
        return static_cast<unsigned int>(m_component);
    // rgba() packs the colour as 0xAARRGGBB, the form of a colour advice: opaque red is
    // 0xFFFF0000.
    if (property == RenderAdviceProperty::Color && object && object == m_object.data())
        return color(0).rgba();
    if (!m_currentAdvisor)
        return 0;
    return m_currentAdvisor->advice(object, property, part);
}
