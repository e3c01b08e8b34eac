/*
 * Measures on a worker thread how far the distinct vertices of a base surface lie from a remote
 * one, and stores the distances and their statistics as samples. Signals only raise a dirty flag;
 * the worker polls it, copies the faces of both surfaces, computes on the copies and then swaps
 * the sample buffers. m_control guards the dirty, running and stop flags, m_fragmentMutex the
 * fragment pointers and the count of snapshots in progress; the two are never held together. A
 * fragment being destroyed calls detach, which holds it up until that count is zero.
 */
#include "segmentation/TriMeshDistanceMeasurer.h"

#include "segmentation/TriMesh.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <unordered_set>

using VARO::BRep::TriFace;

// ---------------------------------------------------------------- measuring core

namespace Thickness {

namespace {

// A vertex as its four homogeneous components, compared with == (so that
// -0 equals 0, and a NaN vertex is never seen again).
struct VertexKey
{
    double c[4];
    // Raw components are compared, not points: (1, 2, 3, 1) and (2, 4, 6, 2) are the same place
    // but two keys, so both would be measured.
    bool operator==(const VertexKey& o) const
    {
        return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2] && c[3] == o.c[3];
    }
};

struct VertexHash
{
    std::size_t operator()(const VertexKey& k) const
    {
        std::size_t h = 1469598103934665603ull;
        for (double x : k.c) {
            if (x == 0.0)
                x = 0.0;  // -0 and 0 compare equal: they must hash alike
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            // The multiplication carries bits only upwards, and round values such as 1.0 have
            // zeros in all their low bits. The high bits are therefore folded down first, or such
            // coordinates would leave the low bits of the hash alike.
            h ^= static_cast<std::size_t>(bits ^ (bits >> 29));
            h *= 1099511628211ull;
        }
        return h;
    }
};

} // namespace

Statistics statistics(const std::vector<double>& d)
{
    Statistics s;
    if (d.empty())
        return s;
    // The running top list: ascending, its last entry the running maximum;
    // values between its first and last entries never enter it.
    std::deque<double> top{d[0]};
    // For 5, 3, 4, 8 the list goes [5], [3, 5], stays so for 4, then [3, 5, 8]: maximum 8, mean of
    // maxima 16 / 3, mean 5, standard deviation sqrt(14 / 4), about 1.87. A value equal to either
    // end is not added again.
    for (std::size_t k = 1; k < d.size(); ++k) {
        if (d[k] > top.back())
            top.push_back(d[k]);
        else if (d[k] < top.front())
            top.push_front(d[k]);
        // With ten entries held, a new lowest value goes in at the front and is dropped again at
        // once, while a new maximum pushes out the smallest.
        if (top.size() > 10)
            top.pop_front();
    }
    double topSum = 0.0;
    for (double x : top)
        topSum += x;
    double sum = 0.0;
    for (double x : d)
        sum += x;
    const double n = double(d.size());
    const double mean = sum / n;
    double squares = 0.0;
    for (double x : d)
        squares += (x - mean) * (x - mean);
    s.valid = true;
    s.maximum = top.back();
    s.meanOfMaxima = topSum / double(top.size());
    s.mean = mean;
    s.standardDeviation = std::sqrt(squares / n);
    return s;
}

Measurement measureThickness(const MeshSearch::Faces& base, const MeshSearch::Faces& remote, int mode,
                             Search search)
{
    Measurement result;
    std::unique_ptr<MeshSearch> tree;
    if (search == Search::Accelerated)
        tree.reset(new MeshSearch(remote));
    std::unordered_set<VertexKey, VertexHash> visited;
    visited.reserve(base.size() * 3 / 2 + 1);
    std::vector<double> thicknesses;
    for (const TriFace& face : base) {
        const Maybe<Vector4d> normal = face.normal();
        for (int k = 0; k < 3; ++k) {
            const Maybe<Vector4d>& v = *face.vertex(k);
            // A vertex is marked before its partner is looked for, so it gets one attempt. Outside
            // the Minimal mode that attempt uses the normal of the first face listing the vertex,
            // and a miss is not retried with a neighbouring face's normal.
            if (!visited.insert(VertexKey{{v[0], v[1], v[2], v[3]}}).second)
                continue;
            MeshSearch::Answer partner;
            if (mode == Minimal)
                partner = tree ? tree->closestPoint(v) : MeshSearch::closestPointBruteForce(remote, v);
            else
                partner = tree ? tree->nearestLineHit(v, normal)
                               : MeshSearch::nearestLineHitBruteForce(remote, v, normal);
            if (!partner.point.isValid())
                continue;
            const double d = dehomogenisedDistance(partner.point, v);
            if (!std::isfinite(d))
                continue;
            result.samples.push_back(Sample{Vector3d(v[0] / v[3], v[1] / v[3], v[2] / v[3]), d});
            thicknesses.push_back(d);
        }
    }
    result.statistics = statistics(thicknesses);
    return result;
}

} // namespace Thickness

// ---------------------------------------------------------------- the measurer

TriMeshDistanceMeasurer::TriMeshDistanceMeasurer(TriMeshFragment* base, TriMeshFragment* remote,
                                                 const QString& label, QObject* parent)
    : TriMeshDistanceMeasurer(base, remote, 0, label, parent)
{
}

TriMeshDistanceMeasurer::TriMeshDistanceMeasurer(TriMeshFragment* base, TriMeshFragment* remote,
                                                 int mode, const QString& label, QObject* parent)
    : DoubleBufferedSparselySampledImageObject(
          label.isNull() ? tr("some distance measurer for triangle meshes") : label, parent),
      m_mode(mode), m_base(base), m_remote(remote)
{
    for (TriMeshFragment* f : {base, remote}) {
        if (!f)
            continue;
        connect(f, SIGNAL(updated()), this, SLOT(remeasure()));
        // Direct, so that detach runs inside the fragment's destructor and can hold it up; a
        // queued call would come too late. Unique matters when base and remote are the same
        // fragment.
        connect(f, SIGNAL(aboutToBeDestroyed(QObject*)), this, SLOT(detach(QObject*)),
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    }
    m_thread = std::thread(&TriMeshDistanceMeasurer::run, this);
}

TriMeshDistanceMeasurer::~TriMeshDistanceMeasurer()
{
    {
        std::lock_guard<std::mutex> lock(m_control);
        m_stop = true;
    }
    // The worker looks at m_stop only between passes, so this waits for a measurement under way to
    // finish. It has to come before the members and the base class go, since the worker still uses
    // both.
    if (m_thread.joinable())
        m_thread.join();
    TriMeshFragment* fragments[2];
    {
        std::lock_guard<std::mutex> lock(m_fragmentMutex);
        fragments[0] = m_base;
        fragments[1] = m_remote;
    }
    for (TriMeshFragment* f : fragments)
        if (f)
            disconnect(f, nullptr, this, nullptr);
}

TriMeshFragment* TriMeshDistanceMeasurer::base() const
{
    std::lock_guard<std::mutex> lock(m_fragmentMutex);
    return m_base;
}

TriMeshFragment* TriMeshDistanceMeasurer::remote() const
{
    std::lock_guard<std::mutex> lock(m_fragmentMutex);
    return m_remote;
}

QList<ImageObject*> TriMeshDistanceMeasurer::sources() const
{
    QList<ImageObject*> list;
    ImageObject* b = owningImage(base());
    ImageObject* r = owningImage(remote());
    if (b)
        list.append(b);
    if (r && r != b)
        list.append(r);
    return list;
}

void TriMeshDistanceMeasurer::remeasure()
{
    std::lock_guard<std::mutex> lock(m_control);
    m_dirty = true;
}

void TriMeshDistanceMeasurer::remeasure(QObject*)
{
    remeasure();
}

bool TriMeshDistanceMeasurer::waitUntilIdle(int timeoutMilliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_control);
            // A request not yet taken shows in m_dirty, a pass under way in m_running; run trades
            // one for the other under this lock, so no false idle moment appears between them. The
            // test precedes the deadline check, so a timeout of 0 still gets one look.
            if (!m_dirty && !m_running)
                return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TriMeshDistanceMeasurer::detach(QObject* fragment)
{
    bool mine = false;
    {
        std::unique_lock<std::mutex> lock(m_fragmentMutex);
        // Testing fragment as well keeps a null argument from matching a pointer that is already
        // null.
        if (static_cast<QObject*>(m_base) == fragment && fragment) {
            m_base = nullptr;
            mine = true;
        }
        if (static_cast<QObject*>(m_remote) == fragment && fragment) {
            m_remote = nullptr;
            mine = true;
        }
        // A snapshot in progress ends before the fragment goes.
        m_fragmentIdle.wait(lock, [this] { return m_inUse == 0; });
    }
    if (mine)
        remeasure();
}

void TriMeshDistanceMeasurer::run()
{
    for (;;) {
        bool work;
        {
            std::lock_guard<std::mutex> lock(m_control);
            if (m_stop)
                return;
            work = m_dirty;
            if (work) {
                // Cleared before the pass, not after: an update that arrives during the
                // measurement sets it again and earns another pass.
                m_dirty = false;
                m_running = true;
            }
        }
        if (!work) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        try {
            measure();
        } catch (const std::exception& e) {
            std::cerr << "Distance measurement failed: " << e.what() << std::endl;
        }
        std::lock_guard<std::mutex> lock(m_control);
        m_running = false;
    }
}

void TriMeshDistanceMeasurer::measure()
{
    std::cout << "Measuring distance ..." << std::endl;
    clearSamples();

    MeshSearch::Faces baseFaces, remoteFaces;
    TriMeshFragment* b;
    TriMeshFragment* r;
    {
        std::lock_guard<std::mutex> lock(m_fragmentMutex);
        b = m_base;
        r = m_remote;
        // Counted under the same lock that reads the pointers: detach either nulls its pointer
        // first and nothing is copied, or it sees the count and waits.
        if (b && r)
            ++m_inUse;
    }
    if (b && r) {
        {
            // Each snapshot under that fragment's read lock only; the count
            // keeps a detaching thread from letting the fragment go meanwhile.
            struct InUse
            {
                TriMeshDistanceMeasurer* self;
                // Being a destructor, it lowers the count even when a snapshot throws. The mutex
                // is released before the notification so that the woken thread can take it.
                ~InUse()
                {
                    {
                        std::lock_guard<std::mutex> lock(self->m_fragmentMutex);
                        --self->m_inUse;
                    }
                    self->m_fragmentIdle.notify_all();
                }
            } inUse{this};
            baseFaces = b->faceSnapshot();
            remoteFaces = r->faceSnapshot();
        }

        // Works on the copies after the count has dropped, so deleting a fragment does not wait
        // for this long step.
        const Thickness::Measurement m = Thickness::measureThickness(baseFaces, remoteFaces, m_mode);
        for (const Thickness::Sample& s : m.samples)
            setSample(s.position, s.thickness);
        if (m.statistics.valid) {
            setSample(Thickness::statisticKey(Thickness::Maximum), m.statistics.maximum);
            setSample(Thickness::statisticKey(Thickness::MeanOfMaxima), m.statistics.meanOfMaxima);
            setSample(Thickness::statisticKey(Thickness::Mean), m.statistics.mean);
            setSample(Thickness::statisticKey(Thickness::StandardDeviation),
                      m.statistics.standardDeviation);
        }
    }

    std::cout << "... finished measuring distance ... now swapping sample buffers." << std::endl;
    swapBuffers();
}
