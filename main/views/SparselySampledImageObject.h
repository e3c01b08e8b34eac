// Image objects holding scalar values at arbitrary points in space (measured
// thickness at mesh vertices, for example), drawn as small crosses.
//
// SparselySampledImageObject keeps one map: what is written is seen at once.
// DoubleBufferedSparselySampledImageObject keeps two: a writer (possibly in a
// worker thread) clears and fills the write buffer while readers see the
// previous result in the read buffer; swapBuffers() publishes the new result
// and emits updated().
//
// Thread safety: every access to the maps goes through one mutex of the
// object, held only for the single operation. sampleIterator() and draw3D()
// work on a shallow (implicitly shared) copy of the read buffer taken under
// that mutex, so a reader keeps a consistent snapshot even when a swap and
// the writer's next clear happen while it iterates: the writer's changes
// detach the map from the snapshot instead of changing it.
#ifndef TIVORE_SPARSELYSAMPLEDIMAGEOBJECT_H
#define TIVORE_SPARSELYSAMPLEDIMAGEOBJECT_H

#include "views/ImageObject.h"

#include <Common/Vector.h>

#include <QMap>
#include <QMapIterator>

#include <mutex>

class SparselySampledImageObject : public ImageObject
{
    Q_OBJECT
public:
    SparselySampledImageObject(const QString& label, QObject* parent);
    ~SparselySampledImageObject() override;

    // Inserts the value into the write buffer, replacing any value at that
    // point.
    void setSample(const Vector3d& point, const double& value);
    // Whether the read buffer has a value at the point.
    bool hasSample(const Vector3d& point) const;
    // The value at the point in the read buffer, or defaultValue.
    double sample(const Vector3d& point, const double& defaultValue) const;
    // Removes the value at the point from the write buffer; the number
    // removed (0 or 1).
    int removeSample(const Vector3d& point);
    // Removes every value of the write buffer.
    void clearSamples();
    // Iterates (hasNext/next) over a snapshot of the read buffer in ascending
    // key order (x, then y, then z).
    QMapIterator<Vector3d, double> sampleIterator() const;

    // A cross of half length 0.3 through every sample of the read buffer,
    // coloured (2v, v/2, v/8) for the value v (clamped by OpenGL). The advisor
    // is not asked.
    void draw3D(GraphicsObjectRenderAdvisor* advisor) override;

protected:
    typedef QMap<Vector3d, double> SampleMap;

    // Guards the buffer pointers and the maps they point to.
    mutable std::mutex m_mutex;
    SampleMap* m_firstMap;
    SampleMap* m_readBuffer;
    SampleMap* m_writeBuffer;

private:
    // A shallow copy of the read buffer, taken under the mutex.
    SampleMap readSnapshot() const;
};

class DoubleBufferedSparselySampledImageObject : public SparselySampledImageObject
{
    Q_OBJECT
public:
    DoubleBufferedSparselySampledImageObject(const QString& label, QObject* parent);
    ~DoubleBufferedSparselySampledImageObject() override;

    // Exchanges the roles of the two maps (nothing is cleared), then emits
    // updated(), from the calling thread.
    void swapBuffers();

private:
    SampleMap* m_secondMap;
};

#endif
