/*
 * Keeps one mesh fragment per contour fragment and rebuilds them all when the source signals a
 * change. retriangulate() copies the polylines under the source's read lock; once that is
 * released, stitch() walks them from the lowest z upwards and join() writes the triangles between
 * neighbouring levels. When a contour fragment dies, its entry moves from m_meshes to m_orphans,
 * and clearOrphans() later empties that mesh if the source still exists.
 */
#include "segmentation/SlicedContoursTriangulator.h"

#include "segmentation/SlicedContours.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <iostream>

using VARO::BRep::TriFace;

namespace {

double planarDistance(const QPointF& a, const QPointF& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Joins lower polyline a (at za) to upper polyline b (at zb) by a band of
// a.size() + b.size() - 2 faces. Polylines traced in opposite directions are
// joined end to start, so that the band does not fold over itself.
void join(const QVector<QPointF>& a, float za, QVector<QPointF> b, float zb, TriMeshFragment* mesh)
{
    const int n = a.size();
    const int m = b.size();
    // One point on each side spans no triangle, but a single point facing three gives a fan of 2
    // faces.
    if (n == 0 || m == 0 || (n == 1 && m == 1))
        return;
    // Compares the two ways to pair the ends. With a running from x = 0 to 10 and b from 10 to 0
    // at equal y, straight is 20 and crossed is 0, so the local copy of b is reversed.
    const double straight = planarDistance(a[0], b[0]) + planarDistance(a[n - 1], b[m - 1]);
    const double crossed = planarDistance(a[0], b[m - 1]) + planarDistance(a[n - 1], b[0]);
    if (crossed < straight)
        std::reverse(b.begin(), b.end());

    auto vertexA = [&](int i) { return Maybe<Vector4d>(a[i].x(), a[i].y(), double(za), 1.0); };
    auto vertexB = [&](int j) { return Maybe<Vector4d>(b[j].x(), b[j].y(), double(zb), 1.0); };
    int i = 0;
    int j = 0;
    for (;;) {
        const bool nextA = i < n - 1;
        const bool nextB = j < m - 1;
        // The shorter of the two possible next cross edges wins, and a tie advances b. Both span
        // the same height, so leaving z out does not change the choice.
        bool advanceB;
        if (nextA && nextB)
            advanceB = planarDistance(a[i], b[j + 1]) <= planarDistance(a[i + 1], b[j]);
        else if (nextA)
            advanceB = false;
        else if (nextB)
            advanceB = true;
        else
            break;
        if (advanceB) {
            // The corner orders in the two branches make neighbouring faces run along their shared
            // edge in opposite directions, which gives the whole band one orientation.
            mesh->addFace(TriFace(vertexB(j), vertexB(j + 1), vertexA(i)));
            ++j;
        } else {
            mesh->addFace(TriFace(vertexA(i), vertexB(j), vertexA(i + 1)));
            ++i;
        }
    }
}

} // namespace

SlicedContoursTriangulator::SlicedContoursTriangulator(SlicedContoursObject* source,
                                                       QObject* parent)
    : TriMeshObject(), m_source(source)
{
    setParent(parent);
    setLabel(tr("Triangulation of %1").arg(source ? source->name() : QString()));
    if (!source ||
        !connect(source, SIGNAL(updated(QObject*)), this, SLOT(retriangulate(QObject*))))
        std::cerr << "Cound not establish connection indicating triangulation invalidation."
                  << std::endl;
    retriangulate();
}

SlicedContoursTriangulator::~SlicedContoursTriangulator()
{
    for (const auto& entry : m_meshes)
        disconnect(entry.first, nullptr, this, nullptr);
}

TriMeshFragment* SlicedContoursTriangulator::triangulatedFragment(
    SlicedContoursFragment* fragment) const
{
    if (!fragment)
        return nullptr;
    const auto it = m_meshes.find(static_cast<QObject*>(fragment));
    return it == m_meshes.end() ? nullptr : it->second.data();
}

QList<ImageObject*> SlicedContoursTriangulator::sources() const
{
    QList<ImageObject*> list;
    if (m_source)
        list.append(m_source.data());
    return list;
}

void SlicedContoursTriangulator::retriangulate(QObject*)
{
    retriangulate();
}

// Runs from the QObject destructor, when the fragment's derived parts are gone, so the pointer
// serves just as a map key. The entry must go, since a later fragment could get the same address
// and would be handed this mesh.
void SlicedContoursTriangulator::contourFragmentDestroyed(QObject* fragment)
{
    const auto it = m_meshes.find(fragment);
    if (it == m_meshes.end())
        return;
    m_orphans.append(it->second);
    m_meshes.erase(it);
    // Decided once the deletion is over: a fragment deleted on its own takes
    // its surface along, while the fragments of a deleted source leave the
    // meshes as they were last built.
    QMetaObject::invokeMethod(this, "clearOrphans", Qt::QueuedConnection);
}

void SlicedContoursTriangulator::clearOrphans()
{
    QList<QPointer<TriMeshFragment>> orphans;
    // Taking the whole list lets one call serve several deletions: after two of them, the first
    // queued call clears both meshes and the second finds nothing to announce.
    orphans.swap(m_orphans);
    if (!m_source)
        return;
    bool any = false;
    for (const QPointer<TriMeshFragment>& mesh : orphans) {
        if (!mesh)
            continue;
        // The mesh fragment stays (measurers and renderers may hold it) but
        // no longer shows a surface that is gone.
        mesh->clear();
        mesh->announceRebuilt();
        any = true;
    }
    if (any)
        emit GraphicsObject::updated();
}

void SlicedContoursTriangulator::stitch(const std::vector<Polyline>& polylines,
                                        TriMeshFragment* mesh)
{
    if (polylines.size() < 2)
        return;
    // Segments without a finite slice position take no part.
    float level = FLT_MAX;
    bool any = false;
    for (const Polyline& p : polylines)
        if (std::isfinite(p.z) && p.z <= level) {
            level = p.z;
            any = true;
        }
    if (!any)
        return;
    for (;;) {
        // The first polyline in the list stands for its level. With z values 0, 0, 1, 3, the first
        // at 0 is joined to the one at 1, and that one to 3. The level rises on each pass, so the
        // loop ends.
        const Polyline* lower = nullptr;
        const Polyline* upper = nullptr;
        for (const Polyline& p : polylines) {
            if (!std::isfinite(p.z))
                continue;
            if (!lower && p.z == level)
                lower = &p;
            if (p.z > level && (!upper || p.z < upper->z))
                upper = &p;
        }
        if (!upper)
            break;
        join(lower->points, lower->z, upper->points, upper->z, mesh);
        level = upper->z;
    }
}

void SlicedContoursTriangulator::retriangulate()
{
    if (!m_source)
        return;

    struct Work
    {
        // Guarded, because a listener reacting to one mesh's announcement may delete another that
        // is still waiting.
        QPointer<TriMeshFragment> mesh;
        std::vector<Polyline> polylines;
    };
    std::vector<Work> work;
    {
        // The walk over the contours holds their read lock; nothing is
        // emitted until it is released.
        SlicedContoursReadLocker lock(m_source.data());
        const int count = m_source->fragmentCount();
        work.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            SlicedContoursFragment* f = m_source->fragment(i);
            if (!f)
                continue;
            QObject* key = f;
            auto it = m_meshes.find(key);
            // Also true when the mesh fragment was deleted elsewhere. The contour fragment is then
            // already connected, and the unique connection keeps the slot from being attached
            // twice.
            if (it == m_meshes.end() || !it->second) {
                TriMeshFragment* mesh = createFragment(tr("%1 (triangulated)").arg(f->name()));
                connect(f, SIGNAL(destroyed(QObject*)), this,
                        SLOT(contourFragmentDestroyed(QObject*)), Qt::UniqueConnection);
                it = m_meshes.insert_or_assign(key, QPointer<TriMeshFragment>(mesh)).first;
            }
            Work w;
            w.mesh = it->second;
            const int segments = f->segmentCount();
            for (int s = 0; s < segments; ++s) {
                const SlicedContoursSegment* segment = f->segment(s);
                if (segment)
                    w.polylines.push_back(Polyline{segment->z(), segment->pointsSnapshot()});
            }
            work.push_back(std::move(w));
        }
    }
    for (Work& w : work) {
        if (!w.mesh)
            continue;
        // stitch() appends faces, so the old ones have to go first.
        w.mesh->clear();
        stitch(w.polylines, w.mesh.data());
        w.mesh->announceRebuilt();
    }
    emit GraphicsObject::updated();
}
