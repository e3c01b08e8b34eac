/*
 * Supplies the behaviour drawable objects fall back on: a generic kind, a shared default name and
 * a parent looked up in the Qt object tree. name() hands out a reference, so its target must
 * outlive the call: the default name is a function-local static, and a label lives inside its
 * object.
 */
#include "views/GraphicsObject.h"

#include <QCoreApplication>

Entity::~Entity() = default;

const QString& GraphicsObject::defaultName()
{
    static const QString name =
        QCoreApplication::translate("GraphicsObject", "some graphics object");
    return name;
}

namespace {
// Makes the default name at program start, before any translator exists.
const QString& defaultNameAtStart = GraphicsObject::defaultName();
}

GraphicsObject::GraphicsObject() : QObject(nullptr) {}

GraphicsObject::GraphicsObject(QObject* parent) : QObject(parent) {}

GraphicsObject::GraphicsObject(const GraphicsObject&) : QObject(nullptr), Entity() {}

GraphicsObject::~GraphicsObject() = default;

GraphicsObject* GraphicsObject::parentGraphicsObject() const
{
    // An object without a Qt parent also gives null, since dynamic_cast passes a null pointer
    // through.
    return dynamic_cast<GraphicsObject*>(parent());
}

int GraphicsObject::kind() const
{
    return GraphicsObjectKind::Generic;
}

const QString& GraphicsObject::name() const
{
    return defaultName();
}

LabeledGraphicsObject::LabeledGraphicsObject() = default;

LabeledGraphicsObject::LabeledGraphicsObject(const QString& label, QObject* parent)
    : GraphicsObject(parent), m_label(label)
{
}

LabeledGraphicsObject::LabeledGraphicsObject(const LabeledGraphicsObject& other)
    : GraphicsObject(other), m_label(other.label())
{
}

LabeledGraphicsObject::~LabeledGraphicsObject() = default;

const QString& LabeledGraphicsObject::name() const
{
    return label();
}

const QString& LabeledGraphicsObject::label() const
{
    return m_label;
}

QString& LabeledGraphicsObject::label()
{
    // Callers can edit the label in place through this reference, without going through
    // setLabel().
    return m_label;
}

void LabeledGraphicsObject::setLabel(const QString& label)
{
    m_label = label;
}
