// Roots of the class tree of everything the program lists, draws and derives:
// Entity (anything an icon provider may be asked about), GraphicsObject
// (anything a slice view can draw; carries the update signal) and
// LabeledGraphicsObject (a graphics object with a user-visible label).
#ifndef TIVORE_GRAPHICSOBJECT_H
#define TIVORE_GRAPHICSOBJECT_H

#include <QObject>
#include <QString>

// The small integer kind of a graphics object, returned by
// GraphicsObject::kind(). The layer model of a view branches on it.
// Codes 6 and 7 are not used.
namespace GraphicsObjectKind {
enum Code {
    Generic = 0,      // everything not listed below
    ImageVolume = 1,  // VaroImageObject and its subclasses
    Container = 2,    // SlicedContoursObject, TriMeshObject and its subclasses
    Contour = 3,      // SlicedContour
    Fragment = 4,     // SlicedContoursFragment
    Segment = 5,      // SlicedContoursSegment
    Mesh = 8          // TriMeshFragment, TriMesh
};
}

// Common root of everything an icon provider may be asked about. It is also a
// virtual base of the icon-provider interfaces.
class Entity
{
public:
    virtual ~Entity();
};

// Root of everything that can be drawn in a slice view. updated() is emitted
// whenever what the object would draw has changed; every view showing it
// repaints. updated() may be emitted from worker threads.
class GraphicsObject : public QObject, public Entity
{
    Q_OBJECT
public:
    GraphicsObject();
    explicit GraphicsObject(QObject* parent);
    // A new Qt object without parent; Qt objects have no copyable state here.
    GraphicsObject(const GraphicsObject& other);
    ~GraphicsObject() override;

    // The Qt parent as a graphics object; null when the parent is not one.
    virtual GraphicsObject* parentGraphicsObject() const;
    // GraphicsObjectKind code; 0 here.
    virtual int kind() const;
    // "some graphics object" here; a labelled object's label.
    virtual const QString& name() const;

    // The default name, made once at program start (before any catalogue is
    // installed, so it stays untranslated).
    static const QString& defaultName();

signals:
    void updated();
};

// A graphics object with a label.
class LabeledGraphicsObject : public GraphicsObject
{
    Q_OBJECT
public:
    LabeledGraphicsObject();
    LabeledGraphicsObject(const QString& label, QObject* parent);
    // Copies the label into a new Qt object without parent.
    LabeledGraphicsObject(const LabeledGraphicsObject& other);
    ~LabeledGraphicsObject() override;

    const QString& name() const override;

    virtual const QString& label() const;
    virtual QString& label();
    // Assigns the label; emits nothing.
    virtual void setLabel(const QString& label);

private:
    QString m_label;
};

#endif
