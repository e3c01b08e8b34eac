// Sliced contours: structure, update propagation, slice walk, extents and
// segment editing (drawing, filling, area and picking are in
// SlicedContoursDrawing.cpp). The locking rules are described in
// SlicedContours.h.
#include "segmentation/SlicedContours.h"

#include <QSet>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- structure lock

namespace {
// Read locks this thread holds, per lock: a nested read must not wait for a
// queued writer, which itself waits for this thread's outer read.
struct HeldRead {
    const SlicedContoursStructureLock* lock;
    int count;
};
thread_local std::vector<HeldRead> heldReads;

HeldRead* heldReadOf(const SlicedContoursStructureLock* lock)
{
    for (HeldRead& held : heldReads)
        if (held.lock == lock)
            return &held;
    return nullptr;
}
} // namespace

void SlicedContoursStructureLock::lockForRead()
{
    HeldRead* held = heldReadOf(this);
    std::unique_lock<std::mutex> guard(m_mutex);
    if (held) {
        // Nested: no writer can be active while this thread reads.
        ++held->count;
    } else {
        // Queued writers go first, so that a busy reader cannot starve them.
        m_released.wait(guard, [this] { return !m_writer && m_writersWaiting == 0; });
        heldReads.push_back(HeldRead{this, 1});
    }
    ++m_readers;
}

void SlicedContoursStructureLock::unlockRead()
{
    HeldRead* held = heldReadOf(this);
    if (held && --held->count == 0)
        heldReads.erase(heldReads.begin() + (held - heldReads.data()));
    std::lock_guard<std::mutex> guard(m_mutex);
    if (--m_readers == 0)
        m_released.notify_all();
}

void SlicedContoursStructureLock::lockForWrite()
{
    if (heldReadOf(this)) {
        // Waiting would never end: this thread's own read keeps the lock.
        std::cerr << "SlicedContoursStructureLock: the contours were changed during a walk "
                     "over them in the same thread"
                  << std::endl;
        std::abort();
    }
    std::unique_lock<std::mutex> guard(m_mutex);
    ++m_writersWaiting;
    m_released.wait(guard, [this] { return !m_writer && m_readers == 0; });
    --m_writersWaiting;
    m_writer = true;
}

void SlicedContoursStructureLock::unlockWrite()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_writer = false;
    m_released.notify_all();
}

SlicedContoursReadLocker::SlicedContoursReadLocker(SlicedContoursStructureLockPtr lock)
    : m_lock(std::move(lock))
{
    m_lock->lockForRead();
}

SlicedContoursReadLocker::SlicedContoursReadLocker(const SlicedContoursObject* object)
    : SlicedContoursReadLocker(object->structureLock())
{
}

SlicedContoursReadLocker::SlicedContoursReadLocker(const SlicedContoursFragment* fragment)
    : SlicedContoursReadLocker(fragment->structureLock())
{
}

SlicedContoursReadLocker::SlicedContoursReadLocker(const SlicedContour* contour)
    : SlicedContoursReadLocker(contour->structureLock())
{
}

SlicedContoursReadLocker::~SlicedContoursReadLocker()
{
    m_lock->unlockRead();
}

SlicedContoursWriteLocker::SlicedContoursWriteLocker(SlicedContoursStructureLockPtr lock)
    : m_lock(std::move(lock))
{
    m_lock->lockForWrite();
}

SlicedContoursWriteLocker::~SlicedContoursWriteLocker()
{
    m_lock->unlockWrite();
}

// ---------------------------------------------------------------- SlicedContoursObject

SlicedContoursObject::SlicedContoursObject(QObject* parent)
    : ImageObject(), m_lock(std::make_shared<SlicedContoursStructureLock>())
{
    setParent(parent);
    setLabel(tr("Unnamed Contours"));
}

SlicedContoursObject::~SlicedContoursObject()
{
    // Empty the lists first, so that the children deleted below find nothing
    // to detach from and nothing is announced while the object goes away.
    QList<SlicedContoursFragment*> fragments;
    QList<SlicedContour*> contours;
    {
        SlicedContoursWriteLocker lock(m_lock);
        m_lock->markClosed();
        fragments.swap(m_fragments);
        contours.swap(m_contours);
    }
    for (SlicedContour* contour : contours)
        if (contour->parent() == this)
            delete contour;
    QSet<SlicedContoursFragment*> deleted;
    for (SlicedContoursFragment* fragment : fragments)
        if (fragment->parent() == this && !deleted.contains(fragment)) {
            deleted.insert(fragment);
            delete fragment;
        }
}

void SlicedContoursObject::adoptFragment(SlicedContoursFragment* fragment)
{
    auto* previous = qobject_cast<SlicedContoursObject*>(fragment->parent());
    if (previous && previous != this) {
        disconnect(fragment, nullptr, previous, nullptr);
        previous->forgetFragment(fragment);
    }
    fragment->setParent(this);
    fragment->m_lock = m_lock;
    {
        SlicedContoursWriteLocker lock(m_lock);
        m_fragments.append(fragment);
    }
    m_modified = true;
    connect(fragment, SIGNAL(updated(QObject*)), this, SLOT(fragmentUpdated(QObject*)));
}

void SlicedContoursObject::adoptContour(SlicedContour* contour)
{
    auto* previous = qobject_cast<SlicedContoursObject*>(contour->parent());
    if (previous && previous != this)
        previous->forgetContour(contour);
    contour->setParent(this);
    contour->m_lock = m_lock;
    m_modified = true;
    SlicedContoursWriteLocker lock(m_lock);
    m_contours.append(contour);
}

SlicedContoursFragment* SlicedContoursObject::newFragment(const QString& label)
{
    auto* fragment = new SlicedContoursFragment(this);
    fragment->setLabel(label);
    adoptFragment(fragment);
    return fragment;
}

void SlicedContoursObject::addFragment(SlicedContoursFragment* fragment)
{
    if (!fragment)
        return;
    adoptFragment(fragment);
}

SlicedContour* SlicedContoursObject::newContour(const QString& label)
{
    auto* contour = new SlicedContour(this);
    contour->setLabel(label);
    adoptContour(contour);
    return contour;
}

void SlicedContoursObject::addContour(SlicedContour* contour)
{
    if (!contour)
        return;
    adoptContour(contour);
}

void SlicedContoursObject::forgetFragment(SlicedContoursFragment* fragment)
{
    m_modified = true;
    SlicedContoursWriteLocker lock(m_lock);
    m_fragments.removeAll(fragment);
    for (SlicedContour* contour : qAsConst(m_contours))
        contour->m_fragments.removeAll(fragment);
}

void SlicedContoursObject::forgetContour(SlicedContour* contour)
{
    m_modified = true;
    SlicedContoursWriteLocker lock(m_lock);
    m_contours.removeAll(contour);
}

int SlicedContoursObject::fragmentCount() const
{
    SlicedContoursReadLocker lock(m_lock);
    return m_fragments.size();
}

SlicedContoursFragment* SlicedContoursObject::fragment(int i) const
{
    SlicedContoursReadLocker lock(m_lock);
    return i >= 0 && i < m_fragments.size() ? m_fragments.at(i) : nullptr;
}

int SlicedContoursObject::contourCount() const
{
    SlicedContoursReadLocker lock(m_lock);
    return m_contours.size();
}

SlicedContour* SlicedContoursObject::contour(int i) const
{
    SlicedContoursReadLocker lock(m_lock);
    return i >= 0 && i < m_contours.size() ? m_contours.at(i) : nullptr;
}

int SlicedContoursObject::kind() const
{
    return GraphicsObjectKind::Container;
}

int SlicedContoursObject::imageKind() const
{
    return ImageObjectKind::SlicedContours;
}

void SlicedContoursObject::setLabel(const QString& label)
{
    if (label != LabeledGraphicsObject::label())
        m_modified = true;
    ImageObject::setLabel(label);
}

void SlicedContoursObject::fragmentUpdated(QObject*)
{
    // Every edit of a segment, and every segment added or deleted, passes
    // here.
    m_modified = true;
    emit updated(this);
    emit GraphicsObject::updated();
}

bool SlicedContoursObject::hasContent() const
{
    SlicedContoursReadLocker lock(m_lock);
    for (const SlicedContoursFragment* fragment : m_fragments)
        if (!fragment->m_segments.isEmpty())
            return true;
    return false;
}

float SlicedContoursObject::firstSlicePosition() const
{
    SlicedContoursReadLocker lock(m_lock);
    float first = FLT_MAX;
    bool any = false;
    for (const SlicedContoursFragment* fragment : m_fragments)
        for (const SlicedContoursSegment* segment : fragment->m_segments) {
            const float z = segment->z();
            if (!any || z < first)
                first = z;
            any = true;
        }
    return first;
}

float SlicedContoursObject::nextSlicePosition(float z) const
{
    SlicedContoursReadLocker lock(m_lock);
    float next = z;
    bool found = false;
    for (const SlicedContoursFragment* fragment : m_fragments)
        for (const SlicedContoursSegment* segment : fragment->m_segments) {
            const float s = segment->z();
            if (s > z && (!found || s < next)) {
                next = s;
                found = true;
            }
        }
    return next;
}

float SlicedContoursObject::previousSlicePosition(float z) const
{
    SlicedContoursReadLocker lock(m_lock);
    float previous = z;
    bool found = false;
    for (const SlicedContoursFragment* fragment : m_fragments)
        for (const SlicedContoursSegment* segment : fragment->m_segments) {
            const float s = segment->z();
            if (s < z && (!found || s > previous)) {
                previous = s;
                found = true;
            }
        }
    return previous;
}

namespace {
// Largest coordinate of any point of any segment, from 0 (0 x, 1 y).
float largestCoordinate(const QList<SlicedContoursFragment*>& fragments, int axis)
{
    double largest = 0.0;
    for (const SlicedContoursFragment* fragment : fragments) {
        const int count = fragment->segmentCount();
        for (int s = 0; s < count; ++s) {
            const SlicedContoursSegment* segment = fragment->segment(s);
            const int n = segment->pointCount();
            for (int i = 0; i < n; ++i) {
                const QPointF p = segment->point(i);
                const double v = axis == 0 ? p.x() : p.y();
                if (v > largest)
                    largest = v;
            }
        }
    }
    return static_cast<float>(largest);
}
} // namespace

float SlicedContoursObject::extentX() const
{
    SlicedContoursReadLocker lock(m_lock);
    return largestCoordinate(m_fragments, 0);
}

float SlicedContoursObject::extentY() const
{
    SlicedContoursReadLocker lock(m_lock);
    return largestCoordinate(m_fragments, 1);
}

float SlicedContoursObject::extentZ() const
{
    SlicedContoursReadLocker lock(m_lock);
    float largest = 0.0f;
    for (const SlicedContoursFragment* fragment : m_fragments)
        for (const SlicedContoursSegment* segment : fragment->m_segments)
            if (segment->z() > largest)
                largest = segment->z();
    return largest;
}

// ---------------------------------------------------------------- SlicedContoursFragment

SlicedContoursFragment::SlicedContoursFragment(QObject* parent)
    : LabeledGraphicsObject(tr("some Fragment"), parent),
      m_lock(std::make_shared<SlicedContoursStructureLock>())
{
}

SlicedContoursFragment::~SlicedContoursFragment()
{
    // Deleted on its own: leave the object's lists (and its contours) first.
    if (auto* object = qobject_cast<SlicedContoursObject*>(parent()))
        object->forgetFragment(this);
    {
        SlicedContoursWriteLocker lock(m_lock);
        m_segments.clear();
        m_dying.clear();
    }
    // The segments are children; delete them while this is still a fragment
    // so that their destructors find an empty list.
    const auto children = findChildren<SlicedContoursSegment*>(QString(),
                                                               Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

int SlicedContoursFragment::kind() const
{
    return GraphicsObjectKind::Fragment;
}

GraphicsObject* SlicedContoursFragment::parentGraphicsObject() const
{
    return qobject_cast<GraphicsObject*>(parent());
}

void SlicedContoursFragment::setLabel(const QString& label)
{
    auto* object = qobject_cast<SlicedContoursObject*>(parent());
    if (object && label != LabeledGraphicsObject::label())
        object->setModified(true);
    LabeledGraphicsObject::setLabel(label);
}

SlicedContoursSegment* SlicedContoursFragment::newSegment(const QPointF& firstPoint, float z)
{
    auto* segment = new SlicedContoursSegment(firstPoint, z, this);
    {
        SlicedContoursWriteLocker lock(m_lock);
        m_segments.append(segment);
    }
    connect(segment, SIGNAL(destroyed(QObject*)), this, SLOT(segmentDestroyed(QObject*)));
    if (!connect(segment, SIGNAL(updated(QObject*)), this, SLOT(segmentUpdated(QObject*))))
        std::cerr << "SlicedContoursFragment::newSegment: connecting updated signal failed"
                  << std::endl;
    return segment;
}

void SlicedContoursFragment::addSegment(SlicedContoursSegment* segment)
{
    if (!segment)
        return;
    // A segment belongs to one fragment: the one it came from lets it go.
    auto* previous = qobject_cast<SlicedContoursFragment*>(segment->parent());
    if (previous && previous != this) {
        disconnect(segment, nullptr, previous, nullptr);
        if (previous->detachSegment(segment, false))
            emit previous->updated(previous);
    }
    segment->setParent(this);
    {
        SlicedContoursWriteLocker lock(m_lock);
        m_segments.append(segment);
    }
    connect(segment, SIGNAL(destroyed(QObject*)), this, SLOT(segmentDestroyed(QObject*)));
    connect(segment, SIGNAL(updated(QObject*)), this, SLOT(segmentUpdated(QObject*)));
    emit updated(this);
}

bool SlicedContoursFragment::detachSegment(SlicedContoursSegment* segment, bool dying)
{
    SlicedContoursWriteLocker lock(m_lock);
    // Every occurrence goes, so that no dangling pointer stays behind.
    if (m_segments.removeAll(segment) == 0)
        return false;
    if (dying)
        m_dying.append(segment);
    return true;
}

int SlicedContoursFragment::segmentCount() const
{
    SlicedContoursReadLocker lock(m_lock);
    return m_segments.size();
}

SlicedContoursSegment* SlicedContoursFragment::segment(int i) const
{
    SlicedContoursReadLocker lock(m_lock);
    return i >= 0 && i < m_segments.size() ? m_segments.at(i) : nullptr;
}

void SlicedContoursFragment::segmentDestroyed(QObject* segment)
{
    bool held = false;
    {
        SlicedContoursWriteLocker lock(m_lock);
        // Normally the segment's destructor has already taken it out of the
        // list; the removal is announced now that it is gone.
        if (m_dying.removeOne(segment)) {
            held = true;
        } else {
            // Compared as QObject: the segment is no longer a segment here.
            for (int i = 0; i < m_segments.size(); ++i)
                if (static_cast<QObject*>(m_segments.at(i)) == segment) {
                    m_segments.removeAt(i);
                    held = true;
                    break;
                }
        }
    }
    if (held)
        emit updated(this);
}

void SlicedContoursFragment::segmentUpdated(QObject*)
{
    emit updated(this);
}

// ---------------------------------------------------------------- SlicedContour

SlicedContour::SlicedContour(QObject* parent)
    : LabeledGraphicsObject(tr("some Contour"), parent),
      m_lock(std::make_shared<SlicedContoursStructureLock>())
{
}

SlicedContour::~SlicedContour()
{
    if (auto* object = qobject_cast<SlicedContoursObject*>(parent()))
        object->forgetContour(this);
}

int SlicedContour::kind() const
{
    return GraphicsObjectKind::Contour;
}

GraphicsObject* SlicedContour::parentGraphicsObject() const
{
    return qobject_cast<GraphicsObject*>(parent());
}

void SlicedContour::setLabel(const QString& label)
{
    auto* object = qobject_cast<SlicedContoursObject*>(parent());
    if (object && label != LabeledGraphicsObject::label())
        object->setModified(true);
    LabeledGraphicsObject::setLabel(label);
}

void SlicedContour::addFragment(SlicedContoursFragment* fragment)
{
    if (!fragment)
        return;
    if (auto* object = qobject_cast<SlicedContoursObject*>(parent()))
        object->setModified(true);
    SlicedContoursWriteLocker lock(m_lock);
    m_fragments.append(fragment);
}

int SlicedContour::fragmentCount() const
{
    SlicedContoursReadLocker lock(m_lock);
    return m_fragments.size();
}

SlicedContoursFragment* SlicedContour::fragment(int i) const
{
    SlicedContoursReadLocker lock(m_lock);
    return i >= 0 && i < m_fragments.size() ? m_fragments.at(i) : nullptr;
}

// ---------------------------------------------------------------- SlicedContoursSegment

SlicedContoursSegment::SlicedContoursSegment() : GraphicsObject()
{
}

SlicedContoursSegment::SlicedContoursSegment(const QPointF& firstPoint, float z, QObject* parent)
    : GraphicsObject(parent), m_z(z)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_points.append(firstPoint);
}

SlicedContoursSegment::~SlicedContoursSegment()
{
    // Leave the fragment's list under its write lock before anything of this
    // segment is torn down: a reader holding the read lock may be using it.
    if (auto* fragment = qobject_cast<SlicedContoursFragment*>(parent()))
        fragment->detachSegment(this, true);
}

int SlicedContoursSegment::kind() const
{
    return GraphicsObjectKind::Segment;
}

GraphicsObject* SlicedContoursSegment::parentGraphicsObject() const
{
    return qobject_cast<GraphicsObject*>(parent());
}

float SlicedContoursSegment::z() const
{
    return m_z.load(std::memory_order_relaxed);
}

void SlicedContoursSegment::setZ(double z)
{
    m_z.store(static_cast<float>(z), std::memory_order_relaxed);
}

bool SlicedContoursSegment::pointsEqual(const QPointF& a, const QPointF& b)
{
    return std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12;
}

QPointF SlicedContoursSegment::pointOf(const QVector<QPointF>& points, int i)
{
    const int n = points.size();
    if (i >= 0 && i < n)
        return points.at(i);
    if (i < 0 && i >= -n)
        return points.at(n + i);
    return QPointF();
}

QPointF SlicedContoursSegment::pointLocked(int i) const
{
    return pointOf(m_points, i);
}

int SlicedContoursSegment::indexOfLocked(const QPointF& p) const
{
    for (int i = 0; i < m_points.size(); ++i)
        if (pointsEqual(m_points.at(i), p))
            return i;
    return -1;
}

int SlicedContoursSegment::pointCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_points.size();
}

QPointF SlicedContoursSegment::point(int i) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return pointLocked(i);
}

QPointF SlicedContoursSegment::firstPoint() const
{
    return point(0);
}

QPointF SlicedContoursSegment::lastPoint() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_points.isEmpty() ? QPointF() : m_points.last();
}

QPointF SlicedContoursSegment::pointByDirection(int i, int direction) const
{
    // -1 - i cannot overflow for any int i.
    return direction >= 0 ? point(i) : point(-1 - i);
}

QVector<QPointF> SlicedContoursSegment::pointsSnapshot() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return QVector<QPointF>(m_points.constBegin(), m_points.constEnd());
}

namespace {
double edgeLength(const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Sum of the edges first .. last (edge j joins points j and j + 1), held in a
// float as the lengths of a polyline are.
float sumOfEdges(const QVector<QPointF>& points, int first, int last)
{
    float sum = 0.0f;
    for (int j = first; j <= last; ++j)
        sum = static_cast<float>(static_cast<double>(sum) + edgeLength(points[j], points[j + 1]));
    return sum;
}

// IEEE division spelled out, so that a zero divisor gives the infinity or NaN
// that the collinearity test relies on without dividing by zero.
double ieeeDivide(double a, double b)
{
    if (b != 0.0)
        return a / b;
    if (a == 0.0 || std::isnan(a))
        return std::numeric_limits<double>::quiet_NaN();
    return std::signbit(a) != std::signbit(b) ? -std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::infinity();
}
} // namespace

float SlicedContoursSegment::lengthLocked() const
{
    return sumOfEdges(m_points, 0, m_points.size() - 2);
}

float SlicedContoursSegment::lengthToLocked(int i) const
{
    return sumOfEdges(m_points, 0, std::min(i - 1, m_points.size() - 2));
}

float SlicedContoursSegment::lengthFromLocked(int i) const
{
    return sumOfEdges(m_points, std::max(i, 0), m_points.size() - 2);
}

float SlicedContoursSegment::length() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return lengthLocked();
}

float SlicedContoursSegment::lengthTo(int i) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return lengthToLocked(i);
}

float SlicedContoursSegment::lengthFrom(int i) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return lengthFromLocked(i);
}

void SlicedContoursSegment::announce()
{
    if (m_emit)
        emit updated(this);
}

namespace {
// One growth of a polyline at its end, with the pruning of appendPoint:
// firstIndexOf(p) finds the first point equal to p (or -1); dropped(i) and
// added(i) hear of every point removed from or added at the end. False when
// p equals the last point and nothing changes.
template <typename FirstIndexOf, typename Dropped, typename Added>
bool appendPruned(QVector<QPointF>& points, const QPointF& p, FirstIndexOf firstIndexOf,
                  Dropped dropped, Added added)
{
    auto removeLast = [&]() {
        dropped(points.size() - 1);
        points.removeLast();
    };
    auto append = [&]() {
        points.append(p);
        added(points.size() - 1);
    };
    const int n = points.size();
    if (n == 0) {
        append();
    } else if (SlicedContoursSegment::pointsEqual(p, points[n - 1])) {
        return false;
    } else if (n > 1 && SlicedContoursSegment::pointsEqual(p, points[n - 2])) {
        // A step back onto the previous point.
        removeLast();
    } else if (!SlicedContoursSegment::pointsEqual(p, points[0]) && firstIndexOf(p) >= 0) {
        // Back to an earlier point: the loop after it is cut off.
        const int keep = firstIndexOf(p) + 1;
        while (points.size() > keep)
            removeLast();
    } else if (n > 1) {
        const QPointF& before = points[n - 2];
        const QPointF& last = points[n - 1];
        const double dx1 = before.x() - last.x();
        const double dx2 = last.x() - p.x();
        const double dy1 = before.y() - last.y();
        const double dy2 = last.y() - p.y();
        const double a = ieeeDivide(dx1, dx2);
        const double b = ieeeDivide(dy1, dy2);
        const bool collinear = a == b || (dx1 == 0.0 && dx2 == 0.0) ||
                               (dy1 == 0.0 && dy2 == 0.0);
        if (collinear)
            removeLast();
        append();
    } else {
        append();
    }
    return true;
}

// The points of a polyline by cells, for finding the first point equal to a
// given one without a walk through the whole list. A coordinate below 2^22 in
// magnitude falls into a cell of 2^-39 (wider than the 1e-12 of point
// equality, and exact to compute), so equal points lie in the same or in
// neighbouring cells; a larger one, whose neighbouring doubles lie farther
// apart than 1e-12, is keyed by its exact value. NaN and infinite coordinates
// equal nothing and are left out. Points are added and dropped at the end
// only: a cell holds its latest point, and each point the one before it in
// the same cell.
class PointCells
{
public:
    explicit PointCells(const QVector<QPointF>& points) : m_points(points)
    {
        m_cells.reserve(size_t(points.size()) * 2);
        m_before.reserve(size_t(points.size()) * 2);
        for (int i = 0; i < points.size(); ++i)
            added(i);
    }

    void added(int i)
    {
        m_before.resize(size_t(i) + 1, -1);
        Key k;
        if (!keyOf(m_points[i], k))
            return;
        auto cell = m_cells.emplace(k, -1).first;
        m_before[size_t(i)] = cell->second;
        cell->second = i;
    }

    void dropped(int i)
    {
        Key k;
        if (!keyOf(m_points[i], k))
            return;
        auto cell = m_cells.find(k);
        if (m_before[size_t(i)] < 0)
            m_cells.erase(cell);
        else
            cell->second = m_before[size_t(i)];
    }

    int firstIndexOf(const QPointF& p) const
    {
        Key k;
        if (!keyOf(p, k))
            return -1;
        const int reachX = k.exactX ? 0 : 1;
        const int reachY = k.exactY ? 0 : 1;
        int first = -1;
        for (int dx = -reachX; dx <= reachX; ++dx) {
            for (int dy = -reachY; dy <= reachY; ++dy) {
                Key near = k;
                near.x += dx;
                near.y += dy;
                auto cell = m_cells.find(near);
                if (cell == m_cells.end())
                    continue;
                for (int i = cell->second; i >= 0; i = m_before[size_t(i)])
                    if (SlicedContoursSegment::pointsEqual(m_points[i], p) && (first < 0 || i < first))
                        first = i;
            }
        }
        return first;
    }

private:
    struct Key {
        int64_t x = 0, y = 0;
        bool exactX = false, exactY = false;
        bool operator==(const Key& o) const
        {
            return x == o.x && y == o.y && exactX == o.exactX && exactY == o.exactY;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
            h ^= uint64_t(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            return size_t(h ^ (uint64_t(k.exactX) << 1) ^ uint64_t(k.exactY));
        }
    };

    static bool coordinateKey(double v, int64_t& key, bool& exact)
    {
        if (!std::isfinite(v))
            return false;
        exact = !(std::fabs(v) < 4194304.0);  // 2^22
        if (exact) {
            std::memcpy(&key, &v, sizeof key);
        } else {
            key = static_cast<int64_t>(std::floor(std::ldexp(v, 39)));
        }
        return true;
    }

    static bool keyOf(const QPointF& p, Key& k)
    {
        return coordinateKey(p.x(), k.x, k.exactX) && coordinateKey(p.y(), k.y, k.exactY);
    }

    const QVector<QPointF>& m_points;
    std::unordered_map<Key, int, KeyHash> m_cells;  // the latest point of each cell
    std::vector<int> m_before;  // per point, the one before it in its cell, or -1
};
} // namespace

void SlicedContoursSegment::appendPoint(const QPointF& p)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!appendPruned(
                m_points, p, [this](const QPointF& q) { return indexOfLocked(q); },
                [](int) {}, [](int) {}))
            return;
    }
    announce();
}

void SlicedContoursSegment::appendPoints(const QVector<QPointF>& points)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        PointCells cells(m_points);
        for (const QPointF& p : points)
            changed |= appendPruned(
                m_points, p, [&cells](const QPointF& q) { return cells.firstIndexOf(q); },
                [&cells](int i) { cells.dropped(i); }, [&cells](int i) { cells.added(i); });
    }
    if (changed)
        announce();
}

void SlicedContoursSegment::prependPoint(const QPointF& p)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const int n = m_points.size();
        if (n == 0) {
            m_points.append(p);
        } else if (pointsEqual(p, m_points[0])) {
            return;
        } else if (n > 1 && pointsEqual(p, m_points[1])) {
            m_points.removeFirst();
        } else if (!pointsEqual(p, m_points[n - 1]) && indexOfLocked(p) >= 0) {
            m_points.remove(0, indexOfLocked(p));
        } else {
            m_points.prepend(p);
        }
    }
    announce();
}

void SlicedContoursSegment::replacePoints(const QVector<QPointF>& points)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_points = points;
    }
    announce();
}

bool SlicedContoursSegment::mergeStroke(SlicedContoursSegment* stroke, float* replacedLength)
{
    // The segment itself cannot be its own stroke, and only one segment mutex
    // is held at a time: the stroke's points are copied first.
    if (!stroke || stroke == this)
        return false;
    const QVector<QPointF> s = stroke->pointsSnapshot();
    const int m = s.size();
    if (m < 2)
        return false;

    const bool dryRun = replacedLength != nullptr;
    bool merged = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        QVector<QPointF>& p = m_points;
        const int n = p.size();

        auto distance = [](const QPointF& a, const QPointF& b) {
            return static_cast<float>(edgeLength(a, b));
        };
        // Index of the point nearest to q, lowest index on ties; with limit,
        // only points strictly nearer than it count (-1 when none).
        auto nearest = [&](const QPointF& q, bool limited) {
            int index = -1;
            float best = std::numeric_limits<float>::infinity();
            for (int k = 0; k < n; ++k) {
                const float d = distance(p[k], q);
                if (d < best && (!limited || d < 1.0f)) {
                    best = d;
                    index = k;
                }
            }
            return index;
        };
        // Stroke points in order or from the last to the first.
        auto strokePoints = [&](bool reversed) {
            QVector<QPointF> out;
            out.reserve(m);
            for (int k = 0; k < m; ++k)
                out.append(s[reversed ? m - 1 - k : k]);
            return out;
        };
        // Prepending points one by one puts them in front in reverse order.
        auto prependOneByOne = [&](const QVector<QPointF>& points) {
            QVector<QPointF> front;
            front.reserve(points.size() + p.size());
            for (int k = points.size() - 1; k >= 0; --k)
                front.append(points[k]);
            front += p;
            p.swap(front);
        };

        const int i1 = nearest(s[0], true);
        const int i2 = nearest(s[m - 1], true);

        if (i1 >= 0 && i2 >= 0) {
            const int lo = std::min(i1, i2);
            const int hi = std::max(i1, i2);
            if (dryRun) {
                *replacedLength += lengthLocked() - lengthToLocked(lo - 1) -
                                   lengthFromLocked(hi + 1);
            } else {
                p.remove(lo, hi - lo + 1);
                const QVector<QPointF> inserted = strokePoints(i1 >= i2);
                for (int k = 0; k < inserted.size(); ++k)
                    p.insert(lo + k, inserted[k]);
                merged = true;
            }
        } else if (i1 >= 0 || i2 >= 0) {
            // One end near: that end joins the polyline, the rest of the stroke
            // leaves it. The far end's side is told by the stroke point next to
            // the near end.
            const bool first = i1 >= 0;
            const int i = first ? i1 : i2;
            const int j = nearest(first ? s[1] : s[m - 2], false);
            // The stroke taken from its near end outwards.
            const QVector<QPointF> outwards = strokePoints(!first);
            if (j == i && i == 0) {
                if (!dryRun)
                    prependOneByOne(outwards);
            } else if (j == i && i == n - 1) {
                if (!dryRun)
                    p += outwards;
            } else if (i < j) {
                if (dryRun) {
                    *replacedLength += lengthFromLocked(i);
                } else {
                    p.resize(i + 1);
                    p += outwards;
                }
            } else {
                if (dryRun) {
                    *replacedLength += lengthToLocked(i);
                } else {
                    p.remove(0, i + 1);
                    prependOneByOne(outwards);
                }
            }
            merged = !dryRun;
        }
    }
    if (merged) {
        delete stroke;
        announce();
    }
    return merged;
}

void SlicedContoursSegment::suspendUpdates()
{
    m_emit = false;
}

void SlicedContoursSegment::resumeUpdates()
{
    m_emit = true;
    emit updated(this);
}
