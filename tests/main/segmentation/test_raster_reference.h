// Shared by the rasterizer tests: an independent reference raster of sliced
// contours (even-odd point-in-polygon at the voxel centres, ORed codes, the
// end-point code in the voxel holding each segment end), a comparison that
// leaves out voxels whose centre lies within 1/20 voxel of an edge, waiting
// for a rasterizer's thread to settle, and a gate that pauses its passes at a
// chosen point.
#pragma once

#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"

#include <Common/ImageBase.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace rastertest {

struct Grid
{
    int sizeX, sizeY, sizeZ;
    float sx, sy, sz;
    size_t index(int x, int y, int z) const
    {
        return size_t(x) + size_t(sizeX) * (size_t(y) + size_t(sizeY) * size_t(z));
    }
    size_t count() const { return size_t(sizeX) * size_t(sizeY) * size_t(sizeZ); }
    // The centre of slice k, where a segment of that slice lies.
    float sliceZ(int k) const { return float((k + 0.5) * double(sz)); }
};

// A reference raster with a "don't care" flag per voxel.
struct Reference
{
    std::vector<unsigned char> value;
    std::vector<unsigned char> dontCare;
};

// Even-odd test of a closed polygon (last point equal to the first, or not)
// at point (px, py), in voxel units; *nearEdge is set when the point lies
// within tolerance of an edge.
inline bool insidePolygon(const std::vector<QPointF>& poly, double px, double py,
                          double tolerance, bool* nearEdge)
{
    bool inside = false;
    const size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i].x(), yi = poly[i].y(), xj = poly[j].x(), yj = poly[j].y();
        if ((yi > py) != (yj > py)) {
            const double xc = xj + (py - yj) * (xi - xj) / (yi - yj);
            if (px < xc)
                inside = !inside;
        }
        // Distance from the point to edge j-i.
        const double dx = xi - xj, dy = yi - yj;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((px - xj) * dx + (py - yj) * dy) / len2 : 0.0;
        t = std::max(0.0, std::min(1.0, t));
        const double ex = xj + t * dx - px, ey = yj + t * dy - py;
        if (ex * ex + ey * ey < tolerance * tolerance)
            *nearEdge = true;
    }
    return inside;
}

// The reference of a contours object as the tests build it: every contour
// whose fragments hold, at a slice, closed single segments (first point equal
// to the last) fills each of them in its code; every segment of every
// fragment marks its first and last point in the end-point code. codes maps
// contours to their code (absent: 0).
inline Reference referenceOf(SlicedContoursObject& object, const Grid& g,
                             const std::map<const GraphicsObject*, unsigned char>& codes,
                             unsigned char endCode)
{
    Reference r;
    r.value.assign(g.count(), 0);
    r.dontCare.assign(g.count(), 0);
    auto sliceOf = [&](float z) {
        for (int k = 0; k < g.sizeZ; ++k) {
            const float lo = float(k) * g.sz, hi = float(k + 1) * g.sz;
            if (lo <= z && z < hi)
                return k;
        }
        return -1;
    };
    for (int c = 0; c < object.contourCount(); ++c) {
        SlicedContour* contour = object.contour(c);
        auto found = codes.find(contour);
        const unsigned char code = found == codes.end() ? 0 : found->second;
        for (int f = 0; f < contour->fragmentCount(); ++f) {
            SlicedContoursFragment* fragment = contour->fragment(f);
            for (int s = 0; s < fragment->segmentCount(); ++s) {
                SlicedContoursSegment* segment = fragment->segment(s);
                const QVector<QPointF> pts = segment->pointsSnapshot();
                const int k = sliceOf(segment->z());
                if (k < 0 || pts.size() < 4 || !SlicedContoursSegment::pointsEqual(pts.first(), pts.last()))
                    continue;
                std::vector<QPointF> poly;
                for (int i = 0; i + 1 < pts.size(); ++i)
                    poly.push_back(QPointF(pts[i].x() / g.sx, pts[i].y() / g.sy));
                for (int y = 0; y < g.sizeY; ++y)
                    for (int x = 0; x < g.sizeX; ++x) {
                        bool near = false;
                        const bool in = insidePolygon(poly, x + 0.5, y + 0.5, 0.05, &near);
                        const size_t i = g.index(x, y, k);
                        if (near)
                            r.dontCare[i] = 1;
                        if (in)
                            r.value[i] |= code;
                    }
            }
        }
    }
    if (endCode) {
        for (int f = 0; f < object.fragmentCount(); ++f) {
            SlicedContoursFragment* fragment = object.fragment(f);
            for (int s = 0; s < fragment->segmentCount(); ++s) {
                SlicedContoursSegment* segment = fragment->segment(s);
                const QVector<QPointF> pts = segment->pointsSnapshot();
                const int k = sliceOf(segment->z());
                if (k < 0 || pts.isEmpty())
                    continue;
                for (const QPointF& p : {pts.first(), pts.last()}) {
                    const int x = int(std::floor(p.x() / g.sx)), y = int(std::floor(p.y() / g.sy));
                    if (x < 0 || y < 0 || x >= g.sizeX || y >= g.sizeY)
                        continue;  // the tests keep their points inside
                    r.value[g.index(x, y, k)] |= endCode;
                    // A point on a voxel border may land in either voxel.
                    for (double dx : {-0.05, 0.05})
                        for (double dy : {-0.05, 0.05}) {
                            const int nx = int(std::floor(p.x() / g.sx + dx));
                            const int ny = int(std::floor(p.y() / g.sy + dy));
                            if ((nx != x || ny != y) && nx >= 0 && ny >= 0 && nx < g.sizeX &&
                                ny < g.sizeY) {
                                r.dontCare[g.index(x, y, k)] = 1;
                                r.dontCare[g.index(nx, ny, k)] = 1;
                            }
                        }
                }
            }
        }
    }
    return r;
}

// Compares a raster with a reference; reports the first few differences.
inline ::testing::AssertionResult matchesReference(const unsigned char* raster,
                                                   const Reference& r, const Grid& g,
                                                   size_t* compared = nullptr)
{
    std::ostringstream out;
    int bad = 0;
    size_t checked = 0;
    for (int z = 0; z < g.sizeZ; ++z)
        for (int y = 0; y < g.sizeY; ++y)
            for (int x = 0; x < g.sizeX; ++x) {
                const size_t i = g.index(x, y, z);
                if (r.dontCare[i])
                    continue;
                ++checked;
                if (raster[i] != r.value[i]) {
                    if (bad < 8)
                        out << " (" << x << "," << y << "," << z << "): " << int(raster[i])
                            << " expected " << int(r.value[i]) << ";";
                    ++bad;
                }
            }
    if (compared)
        *compared = checked;
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " voxels differ:" << out.str();
}

inline const unsigned char* voxelsOf(RasterizerObject& r)
{
    return static_cast<VARO::ImageBase<unsigned char>*>(r.image())->getBuffer();
}

// Delivers the queued requests and waits until the thread has nothing left to
// do (twice in a row, events delivered in between). There is no time limit: a
// thread that never settles is ended by the test runner's timeout. Returns
// true, for the assertions around it.
inline bool waitIdle(RasterizerObject& r)
{
    int quiet = 0;
    while (quiet < 2) {
        QCoreApplication::processEvents();
        quiet = r.isIdle() ? quiet + 1 : 0;
        if (quiet < 2)
            QThread::msleep(1);
    }
    return true;
}

// Pauses a rasterizer's threads at one point of its passes until opened: the
// interleaving a test needs, made without timing. Every thread that reaches
// the point is held there while the gate is closed; every point reached is
// counted. The gate opens itself when the rasterizer is asked to stop, so
// that its destruction never waits for the gate. Only one gate per
// rasterizer at a time (the newest replaces the hook).
class PassGate
{
public:
    using Point = RasterizerObject::PassPoint;

    PassGate(RasterizerObject& r, Point at, bool closed = true)
        : m_raster(r), m_state(std::make_shared<State>())
    {
        m_state->at = at;
        m_state->open = !closed;
        // The hook holds the state: a pass that still has it after the gate
        // is gone finds it open.
        std::shared_ptr<State> state = m_state;
        r.setPassHook([state](Point p) { state->reached(p); });
    }
    // Removes the hook, unless the rasterizer has been asked to stop (it may
    // be gone by now).
    ~PassGate()
    {
        open();
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            stopping = m_state->seen[int(Point::Stopping)] > 0;
        }
        if (!stopping)
            m_raster.setPassHook({});
    }
    PassGate(const PassGate&) = delete;
    PassGate& operator=(const PassGate&) = delete;

    // Waits until a thread is held at the point.
    void waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->held > 0; });
    }
    // Lets every thread through, now and from now on.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    // Times the point p has been reached; waiting until it has been n times.
    long count(Point p) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->seen[int(p)];
    }
    void waitCount(Point p, long n)
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->seen[int(p)] >= n; });
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        Point at = Point::BeforeCommit;
        bool open = false;
        int held = 0;
        long seen[4] = {0, 0, 0, 0};

        void reached(Point p)
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++seen[int(p)];
            if (p == Point::Stopping)
                open = true;
            if (p == at && !open) {
                ++held;
                changed.notify_all();
                changed.wait(lock, [&] { return open; });
                --held;
            }
            changed.notify_all();
        }
    };

    RasterizerObject& m_raster;
    std::shared_ptr<State> m_state;
};

// A closed single segment in a fragment of its own, filled by a contour.
struct ClosedOutline
{
    SlicedContoursFragment* fragment;
    SlicedContour* contour;
};

inline ClosedOutline addOutline(SlicedContoursObject& object, const QString& name)
{
    ClosedOutline o;
    o.fragment = object.newFragment(name);
    o.contour = object.newContour(name);
    o.contour->addFragment(o.fragment);
    return o;
}

// Adds the closed polyline (the first point repeated at the end) at z.
inline SlicedContoursSegment* addClosed(SlicedContoursFragment* fragment,
                                        std::vector<QPointF> points, float z)
{
    points.push_back(points.front());
    SlicedContoursSegment* segment = fragment->newSegment(points.front(), z);
    segment->replacePoints(QVector<QPointF>(points.begin(), points.end()));
    return segment;
}

} // namespace rastertest
