// Shared by the rasterizer tests: an independent reference raster of sliced
// contours (even-odd point-in-polygon at the voxel centres, ORed codes, the
// end-point code in the voxel holding each segment end), a comparison that
// leaves out voxels whose centre lies within 1/20 voxel of an edge, and
// waiting for a rasterizer's thread to settle.
#pragma once

#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"

#include <Common/ImageBase.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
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
// do (twice in a row, events delivered in between).
inline bool waitIdle(RasterizerObject& r, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    int quiet = 0;
    while (timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        if (r.isIdle()) {
            if (++quiet >= 2)
                return true;
        } else {
            quiet = 0;
        }
        QThread::msleep(5);
    }
    return false;
}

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
