/*
 * Stores scalar samples keyed by point and draws them as crosses. Writes go through m_writeBuffer
 * and lookups through m_readBuffer; the single-map class points both at one map, while the
 * double-buffered class keeps them apart and exchanges them in swapBuffers(). Changing samples
 * emits nothing here; only swapBuffers() emits updated().
 */
#include "views/SparselySampledImageObject.h"

#include <GL/gl.h>

// ---------------------------------------------------------------- single map

SparselySampledImageObject::SparselySampledImageObject(const QString& label, QObject* parent)
    : ImageObject(label, parent), m_firstMap(new SampleMap())
{
    m_readBuffer = m_firstMap;
    m_writeBuffer = m_firstMap;
}

SparselySampledImageObject::~SparselySampledImageObject()
{
    // The buffer pointers are mere aliases; m_firstMap is the owning pointer.
    delete m_firstMap;
}

void SparselySampledImageObject::setSample(const Vector3d& point, const double& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeBuffer->insert(point, value);
}

bool SparselySampledImageObject::hasSample(const Vector3d& point) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With two maps, a value just passed to setSample() is not found here until the next swap.
    return m_readBuffer->contains(point);
}

double SparselySampledImageObject::sample(const Vector3d& point, const double& defaultValue) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SampleMap& map = *m_readBuffer;
    // constFind() neither inserts a missing key nor detaches a map shared with a snapshot.
    const SampleMap::const_iterator it = map.constFind(point);
    return it == map.constEnd() ? defaultValue : it.value();
}

int SparselySampledImageObject::removeSample(const Vector3d& point)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeBuffer->remove(point);
}

void SparselySampledImageObject::clearSamples()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeBuffer->clear();
}

SparselySampledImageObject::SampleMap SparselySampledImageObject::readSnapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The returned copy is made before the lock is released.
    return *m_readBuffer;
}

QMapIterator<Vector3d, double> SparselySampledImageObject::sampleIterator() const
{
    // The iterator holds its own copy of the map, so the temporary may go away.
    return QMapIterator<Vector3d, double>(readSnapshot());
}

void SparselySampledImageObject::draw3D(GraphicsObjectRenderAdvisor*)
{
    // Drawing from a snapshot keeps the mutex free during the OpenGL calls, so a writer need not
    // wait for them.
    const SampleMap samples = readSnapshot();
    for (SampleMap::const_iterator it = samples.constBegin(); it != samples.constEnd(); ++it) {
        const Vector3d& p = it.key();
        const double v = it.value();
        const double x = p[0], y = p[1], z = p[2];
        glBegin(GL_LINES);
        // A value of 0.4 gives (0.8, 0.2, 0.05); red saturates from 0.5 upwards.
        glColor3d(2.0 * v, v / 2.0, v / 8.0);
        glVertex3d(x - 0.3, y, z);
        glVertex3d(x + 0.3, y, z);
        glVertex3d(x, y - 0.3, z);
        glVertex3d(x, y + 0.3, z);
        glVertex3d(x, y, z - 0.3);
        glVertex3d(x, y, z + 0.3);
        glEnd();
    }
}

// ---------------------------------------------------------------- two maps

DoubleBufferedSparselySampledImageObject::DoubleBufferedSparselySampledImageObject(
    const QString& label, QObject* parent)
    : SparselySampledImageObject(label, parent), m_secondMap(new SampleMap())
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Readers start on the empty second map, so samples stay unseen until the first swap.
    m_readBuffer = m_secondMap;
    m_writeBuffer = m_firstMap;
}

DoubleBufferedSparselySampledImageObject::~DoubleBufferedSparselySampledImageObject()
{
    {
        // The base still points at the second map until it is gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readBuffer = m_firstMap;
        m_writeBuffer = m_firstMap;
    }
    delete m_secondMap;
}

void DoubleBufferedSparselySampledImageObject::swapBuffers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After a swap the write buffer still holds the previously published samples, so a writer
        // that wants a fresh result must call clearSamples() before filling it.
        if (m_readBuffer != m_secondMap) {
            m_readBuffer = m_secondMap;
            m_writeBuffer = m_firstMap;
        } else {
            m_readBuffer = m_firstMap;
            m_writeBuffer = m_secondMap;
        }
    }
    // Emitted outside the lock, since a directly connected slot that reads samples locks the same
    // mutex.
    emit updated();
}
