// Cartilage thickness: the distance from each vertex of one mesh fragment
// (the base) to another (the remote one), measured in a worker thread of the
// measurer's own whenever either fragment changes, kept as samples at the
// base vertices with four summary statistics at fixed keys.
//
// measureThickness() is the measuring core: plain data in, plain data out,
// no Qt and no locks, so that it can be run and checked on its own. The
// measurer class wraps it in the worker thread and the double-buffered
// sample object.
//
// THREADS. The worker polls its control mutex every 20 ms: stop first, then
// dirty; a pass runs with the mutex released, and requests during a pass
// coalesce into one further pass. The fragments are read only through
// snapshots taken under their read locks. A fragment about to be destroyed
// is detached first (its aboutToBeDestroyed signal, connected directly): the
// detaching thread waits until no snapshot of it is being taken, and one more
// pass follows without it. The sample object's mutex guards the swap against
// readers. No code path holds two of these locks at once.
#ifndef TIVORE_TRIMESHDISTANCEMEASURER_H
#define TIVORE_TRIMESHDISTANCEMEASURER_H

#include "segmentation/MeshSearch.h"
#include "views/SparselySampledImageObject.h"

#include <Common/TriFace.h>
#include <Common/Vector.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TriMeshFragment;

namespace Thickness {

// Mode 2 measures the minimal distance to the remote surface; every other
// mode measures along the normal line of the base face.
enum { Minimal = 2 };

// The keys of the statistics in the sample map.
enum Statistic { Maximum = 0, MeanOfMaxima = 1, Mean = 2, StandardDeviation = 3 };
inline Vector3d statisticKey(Statistic s)
{
    return Vector3d(0.0, 0.0, double(s));
}

struct Sample
{
    Vector3d position;  // the base vertex, dehomogenised
    double thickness;
};

struct Statistics
{
    bool valid = false;  // false when nothing was measured
    double maximum = 0, meanOfMaxima = 0, mean = 0, standardDeviation = 0;
};

struct Measurement
{
    std::vector<Sample> samples;  // in measuring order
    Statistics statistics;
};

enum class Search { Accelerated, BruteForce };

// One pass over the base faces in order: every distinct vertex (the four
// homogeneous components compared with ==) is measured once, along the normal
// of the first face holding it or (Minimal) to the closest remote point;
// vertices without a partner get no sample.
Measurement measureThickness(const MeshSearch::Faces& base, const MeshSearch::Faces& remote, int mode,
                             Search search = Search::Accelerated);

// The statistics of thicknesses in measuring order: the maximum and the mean
// of the running top list (the last ten new maxima or minima), the mean and
// the population standard deviation.
Statistics statistics(const std::vector<double>& thicknesses);

} // namespace Thickness

class TriMeshDistanceMeasurer : public DoubleBufferedSparselySampledImageObject
{
    Q_OBJECT
public:
    // Mode 0; see below.
    TriMeshDistanceMeasurer(TriMeshFragment* base, TriMeshFragment* remote, const QString& label,
                            QObject* parent);
    // A null label becomes "some distance measurer for triangle meshes". Each
    // fragment's plain updated() requests a new pass; the first pass starts
    // at once.
    TriMeshDistanceMeasurer(TriMeshFragment* base, TriMeshFragment* remote, int mode,
                            const QString& label, QObject* parent);
    // Stops the worker and waits for the pass in progress, if any.
    ~TriMeshDistanceMeasurer() override;

    int mode() const { return m_mode; }
    // The fragments while they exist.
    TriMeshFragment* base() const;
    TriMeshFragment* remote() const;

    // The image objects owning the base and then the remote fragment.
    QList<ImageObject*> sources() const override;

    // Waits until no pass runs and none is requested, or the time is over;
    // true when idle.
    bool waitUntilIdle(int timeoutMilliseconds);

public slots:
    // Request a pass; nothing else (the argument is not used).
    void remeasure();
    void remeasure(QObject* object);

protected:
    // One measurement pass; called by the worker thread only.
    virtual void measure();

private slots:
    void detach(QObject* fragment);

private:
    void run();
    // The fragment under a snapshot use count, or null.
    TriMeshFragment* acquire(TriMeshFragment* const& slot);
    void release();

    const int m_mode;

    // Guards the two pointers and the use count; never held with another lock.
    mutable std::mutex m_fragmentMutex;
    std::condition_variable m_fragmentIdle;
    TriMeshFragment* m_base;
    TriMeshFragment* m_remote;
    int m_inUse = 0;

    // The control mutex and the flags it guards.
    std::mutex m_control;
    bool m_dirty = true;
    bool m_stop = false;
    bool m_running = false;

    std::thread m_thread;
};

#endif
