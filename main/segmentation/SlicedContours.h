// Sliced contours: the segmentation as polylines in the planes of the image
// slices.
//
//   SlicedContoursObject    the container, an image object; owns its fragments
//                           and contours (Qt children), in creation order.
//   SlicedContoursFragment  one surface (for example the cartilage-bone
//                           interface): a list of segments, its Qt children.
//   SlicedContour           a closed region: refers to fragments it does not own.
//   SlicedContoursSegment   one polyline of 2-D points (millimetres) at one
//                           slice position z.
//
// Updates travel upwards by direct signals: a segment edit emits
// updated(segment); the fragment answers with updated(fragment); the object
// answers with updated(object) and then the plain updated(). A contour never
// signals.
//
// LOCKING. The objects live in, and are edited from, the user-interface thread.
// The rasterizer's worker thread draws them at the same time, so two kinds of
// locks keep them consistent:
//
//  1. The structure lock (SlicedContoursStructureLock): one read-write lock per
//     contours object, shared by the object and by every fragment and contour
//     it holds. It guards the object's fragment and contour lists, each
//     contour's fragment list and each fragment's segment list, and with them
//     the lifetime of the segments: a segment leaves its fragment's list under
//     the write lock at the start of its destructor, so a thread that holds
//     the read lock can use every fragment, contour and segment it reaches
//     until it releases the lock. A fragment or contour that is not (yet) in
//     an object has a lock of its own; adopting it (addFragment, addContour,
//     newFragment, newContour) switches it to the object's lock, which must
//     happen before it is shared with another thread.
//  2. Each segment's own mutex (a plain, non-recursive std::mutex, visible to
//     thread checkers), which guards its point list only. Every point
//     accessor and every edit takes it for the duration of the call;
//     pointsSnapshot copies the whole polyline in one locked access.
//
// Rules, for this file and for everything that reads or changes contours:
//  - Order: the structure lock before any segment mutex. No code path holds
//    two segment mutexes at once (a stroke's points are copied before the
//    merged segment's mutex is taken).
//  - No lock is held while a signal is emitted; listeners may read the
//    objects again from the signal.
//  - Readers in other threads take the read lock (SlicedContoursReadLocker)
//    for as long as they use pointers to fragments, contours or segments.
//    Read locks nest: the locking operations of these classes may be called
//    while the read lock is already held.
//  - Never change the structure (add, adopt or delete a fragment, contour or
//    segment, merge a stroke) while holding the read lock in the same thread:
//    the write lock would wait for that thread forever, so the program stops
//    with a message instead.
//  - Index accessors (fragment(i), segment(i), ...) lock for the call only:
//    a pointer they return stays valid in another thread only while that
//    thread holds the read lock. Drawing, filling and picking hold the read
//    lock for their whole walk.
//  - Point edits need no structure lock; the segment mutex serialises them
//    against readers.
//  - A fragment or contour deleted on its own leaves its object's lists (a
//    fragment also every contour of the object); a segment added to another
//    fragment leaves the one that held it.
//  - A segment's slice position is written only while a segment is being
//    built (chunk reader), before it is shared; it is stored atomically so
//    that a reader never sees a torn value.
//  - Deleting the contours object marks its structure lock closed under the
//    write lock, first thing. Another thread that keeps the lock (a copy of
//    structureLock() taken while the object was alive) checks isClosed() under
//    the read lock before it touches the object; a closed lock means the
//    object is gone or going.
#ifndef TIVORE_SLICEDCONTOURS_H
#define TIVORE_SLICEDCONTOURS_H

#include "views/ImageObject.h"

#include <Common/Vector.h>

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class GraphicsObjectRenderAdvisor;
class SlicedContoursObject;
class SlicedContoursFragment;
class SlicedContoursSegment;
class SlicedContour;

// Read-write lock of a contours object's structure. A thread that holds the
// read lock may take it again (nested reads never wait); otherwise readers
// wait for an active or queued writer, so readers that come and go all the
// time cannot starve the editing thread. It is not recursive for writing, and
// a thread holding the read lock must not ask for the write lock (it would
// wait forever; the lock reports it and aborts).
class SlicedContoursStructureLock
{
public:
    SlicedContoursStructureLock() = default;
    SlicedContoursStructureLock(const SlicedContoursStructureLock&) = delete;
    SlicedContoursStructureLock& operator=(const SlicedContoursStructureLock&) = delete;

    void lockForRead();
    void unlockRead();
    void lockForWrite();
    void unlockWrite();

    // Set (under the write lock) when the contours object that owns the lock
    // starts being destroyed. A thread that holds the read lock and finds it
    // clear may use the object until it releases the lock; once it is set the
    // object must not be touched again (the lock itself stays valid for as
    // long as a holder of the shared pointer keeps it).
    void markClosed() { m_closed = true; }
    bool isClosed() const { return m_closed; }

private:
    std::atomic<bool> m_closed{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    int m_readers = 0;
    int m_writersWaiting = 0;
    bool m_writer = false;
};

using SlicedContoursStructureLockPtr = std::shared_ptr<SlicedContoursStructureLock>;

// Holds the read lock of a contours object (or of a loose fragment or contour)
// for its lifetime.
class SlicedContoursReadLocker
{
public:
    explicit SlicedContoursReadLocker(const SlicedContoursObject* object);
    explicit SlicedContoursReadLocker(const SlicedContoursFragment* fragment);
    explicit SlicedContoursReadLocker(const SlicedContour* contour);
    explicit SlicedContoursReadLocker(SlicedContoursStructureLockPtr lock);
    ~SlicedContoursReadLocker();
    SlicedContoursReadLocker(const SlicedContoursReadLocker&) = delete;
    SlicedContoursReadLocker& operator=(const SlicedContoursReadLocker&) = delete;

private:
    SlicedContoursStructureLockPtr m_lock;
};

// Holds the write lock for its lifetime.
class SlicedContoursWriteLocker
{
public:
    explicit SlicedContoursWriteLocker(SlicedContoursStructureLockPtr lock);
    ~SlicedContoursWriteLocker();
    SlicedContoursWriteLocker(const SlicedContoursWriteLocker&) = delete;
    SlicedContoursWriteLocker& operator=(const SlicedContoursWriteLocker&) = delete;

private:
    SlicedContoursStructureLockPtr m_lock;
};

// What the contour-file reader dropped from a damaged file: whole fragments
// and contours (by their labels, empty when the label was not read), and the
// parts dropped from those it kept.
struct SlicedContoursReadDamage {
    bool cut = false;            // the file ends before the chunks it holds
    quint64 strayBytes = 0;      // bytes inside chunks that held no chunk
    QStringList fragments;       // fragments dropped whole
    QStringList contours;        // contours dropped whole
    int segments = 0;            // segments dropped from kept fragments
    int points = 0;              // points dropped from kept segments
    int references = 0;          // fragment references dropped from kept contours
    int labels = 0;              // labels that could not be read

    bool any() const
    {
        return cut || strayBytes > 0 || !fragments.isEmpty() || !contours.isEmpty()
               || segments > 0 || points > 0 || references > 0 || labels > 0;
    }
};

// The container of fragments and contours.
class SlicedContoursObject : public ImageObject
{
    Q_OBJECT
public:
    explicit SlicedContoursObject(QObject* parent = nullptr);
    ~SlicedContoursObject() override;

    // A new fragment with this object as Qt parent, appended and connected.
    // Emits nothing.
    SlicedContoursFragment* newFragment(const QString& label);
    // Adopts fragment (ignored when null): Qt parent, append, connect; it
    // leaves the object that held it before. Emits nothing.
    void addFragment(SlicedContoursFragment* fragment);
    // A new contour with this object as Qt parent, appended. Emits nothing.
    SlicedContour* newContour(const QString& label);
    // Adopts contour (ignored when null); it leaves the object that held it
    // before. Emits nothing.
    void addContour(SlicedContour* contour);

    // Null when i is out of range.
    SlicedContoursFragment* fragment(int i) const;
    int contourCount() const;
    SlicedContour* contour(int i) const;

    int kind() const override;
    int imageKind() const override;

    // Drawing and picking (SlicedContoursDrawing.cpp): contour fills first,
    // then the fragments' lines over them; picking concatenates the
    // fragments' answers in fragment order.
    void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin,
              float ymax, float zmin, float zmax) override;
    void draw3D(GraphicsObjectRenderAdvisor* advisor) override;
    QList<GraphicsObject*>* objectsNear(float x, float y, float z, float tolerance) override;
    QList<Vector3f> endPointsNear(const Vector3f& point, float tolerance) override;

    // Extents: the largest x, y (of any point) and z (of any segment), from 0.
    float extentX() const override;
    float extentY() const override;
    float extentZ() const override;
    // True when some fragment holds a segment.
    bool hasContent() const override;
    // Slice walk over the segments of all fragments. The first position is
    // FLT_MAX without segments; next and previous return their argument when
    // they cannot move. Positions compare exactly.
    float firstSlicePosition() const override;
    float nextSlicePosition(float z) const override;
    float previousSlicePosition(float z) const override;

    virtual int fragmentCount() const;
    virtual QList<Vector3f> pointsNear(const Vector3f& point, float tolerance);

    // Whether the contours changed since they were built, loaded or last
    // saved: any edit of points or segments, a fragment or contour added or
    // deleted, a contour's references, a label of the object, a fragment or a
    // contour. Whoever builds, loads or saves them clears it.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    // Marks the contours changed when the label does.
    void setLabel(const QString& label) override;

    // What the reader had to drop from a damaged file when these contours
    // were read (nothing for a sound file or contours made here).
    const SlicedContoursReadDamage& readDamage() const { return m_readDamage; }
    void setReadDamage(const SlicedContoursReadDamage& damage) { m_readDamage = damage; }

    // The lock shared by this object, its fragments and its contours.
    SlicedContoursStructureLockPtr structureLock() const { return m_lock; }

signals:
    void updated(QObject* slicedContoursObject);

public slots:
    void fragmentUpdated(QObject* fragment);

private:
    friend class SlicedContoursFragment;
    friend class SlicedContour;
    void adoptFragment(SlicedContoursFragment* fragment);
    void adoptContour(SlicedContour* contour);
    // Called by a fragment or contour that is being deleted on its own.
    void forgetFragment(SlicedContoursFragment* fragment);
    void forgetContour(SlicedContour* contour);

    SlicedContoursStructureLockPtr m_lock;
    QList<SlicedContoursFragment*> m_fragments;
    QList<SlicedContour*> m_contours;
    bool m_modified = false;
    SlicedContoursReadDamage m_readDamage;
};

// One surface: a set of segments, any number of them at one slice position.
class SlicedContoursFragment : public LabeledGraphicsObject
{
    Q_OBJECT
public:
    explicit SlicedContoursFragment(QObject* parent = nullptr);
    ~SlicedContoursFragment() override;

    int kind() const override;
    GraphicsObject* parentGraphicsObject() const override;
    // Marks the contours object that holds the fragment changed.
    void setLabel(const QString& label) override;

    // A new segment holding firstPoint at slice position z, a Qt child of this
    // fragment, appended and connected. Emits nothing: the caller's first edit
    // (or resumeUpdates) announces it.
    SlicedContoursSegment* newSegment(const QPointF& firstPoint, float z);
    // Adopts segment (ignored when null), taking it out of the fragment that
    // held it before, and emits updated(this).
    void addSegment(SlicedContoursSegment* segment);
    int segmentCount() const;
    // Null when i is out of range.
    SlicedContoursSegment* segment(int i) const;

    // The segments in the fragment's advised colour.
    virtual void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin,
                      float ymax, float zmin, float zmax);
    // A lit surface lofted between the segments of consecutive slice positions.
    virtual void draw3D(GraphicsObjectRenderAdvisor* advisor);

    // The segments near (x, y, z) in half-open windows [v - tolerance,
    // v + tolerance), preceded by the fragment itself when there are any.
    QList<GraphicsObject*>* objectsNear(float x, float y, float z, float tolerance);
    QList<GraphicsObject*>* objectsNear(const Vector3f& point, float tolerance);
    // First and last points of the segments, and every point of the segments,
    // within the tolerance in each axis (closed windows).
    QList<Vector3f> endPointsNear(const Vector3f& point, float tolerance);
    QList<Vector3f> pointsNear(const Vector3f& point, float tolerance);

    SlicedContoursStructureLockPtr structureLock() const { return m_lock; }

signals:
    void updated(QObject* fragment);

public slots:
    void segmentDestroyed(QObject* segment);
    void segmentUpdated(QObject* segment);

private:
    friend class SlicedContoursObject;
    friend class SlicedContoursSegment;
    // Takes segment out of the list under the write lock; true when it was
    // there. The matching segmentDestroyed then announces the removal.
    bool detachSegment(SlicedContoursSegment* segment, bool dying);

    SlicedContoursStructureLockPtr m_lock;
    QList<SlicedContoursSegment*> m_segments;
    // Segments taken out of the list by their destructor whose destroyed
    // signal has not arrived yet.
    QList<QObject*> m_dying;
};

// A closed region made of fragments that it refers to (and does not own).
class SlicedContour : public LabeledGraphicsObject
{
    Q_OBJECT
public:
    explicit SlicedContour(QObject* parent = nullptr);
    ~SlicedContour() override;

    int kind() const override;
    GraphicsObject* parentGraphicsObject() const override;
    // Marks the contours object that holds the contour changed.
    void setLabel(const QString& label) override;

    // Appends a reference (ignored when null): no parent change, no
    // connection, no signal (the object holding the contour counts it as a
    // change). A fragment may stand twice.
    void addFragment(SlicedContoursFragment* fragment);
    int fragmentCount() const;
    SlicedContoursFragment* fragment(int i) const;

    // Area enclosed at slice position z (mm²): the shoelace formula over the
    // outline of the segments at exactly z; 0 with fewer than two of them.
    float area(float z);

    // Fills every closed chain of the segments inside the box in the
    // contour's advised colour.
    virtual void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin,
                      float ymax, float zmin, float zmax);

    SlicedContoursStructureLockPtr structureLock() const { return m_lock; }

private:
    friend class SlicedContoursObject;

    SlicedContoursStructureLockPtr m_lock;
    QList<SlicedContoursFragment*> m_fragments;
};

// One polyline at one slice position. Its point list is guarded by its own
// mutex; see the locking rules above.
class SlicedContoursSegment : public GraphicsObject
{
    Q_OBJECT
public:
    // No parent, no points, slice position 0 until setZ.
    SlicedContoursSegment();
    SlicedContoursSegment(const QPointF& firstPoint, float z, QObject* parent);
    ~SlicedContoursSegment() override;

    int kind() const override;
    GraphicsObject* parentGraphicsObject() const override;

    float z() const;
    void setZ(double z);

    // Point access, each under the mutex.
    int pointCount() const;
    // i-th point; negative i counts from the end (-1 is the last); (0, 0) when
    // out of range.
    QPointF point(int i) const;
    QPointF firstPoint() const;
    QPointF lastPoint() const;
    // point(i) for direction >= 0, else the i-th point from the end.
    QPointF pointByDirection(int i, int direction) const;
    // A copy of the whole polyline, taken in one locked access.
    QVector<QPointF> pointsSnapshot() const;

    // Polyline lengths (edges in double, running sum in float).
    float length() const;
    // From point 0 to point i.
    float lengthTo(int i) const;
    // From point i to the last point.
    float lengthFrom(int i) const;

    // Grow the polyline at its end or start, pruning steps back, loops and
    // (at the end) collinear points.
    void appendPoint(const QPointF& p);
    void prependPoint(const QPointF& p);
    // appendPoint for each point in turn, with the same result, in time
    // linear in their number; announces once when anything changed.
    void appendPoints(const QVector<QPointF>& points);
    // Puts back a polyline taken earlier with pointsSnapshot (undoing an
    // edit), unpruned, and announces the change.
    void replacePoints(const QVector<QPointF>& points);
    // Merges stroke into this polyline and deletes it; with replacedLength only
    // adds what a merge would replace and changes nothing. False for a dry
    // run, for a stroke of fewer than two points, for the segment itself and
    // when neither end of the stroke is near.
    bool mergeStroke(SlicedContoursSegment* stroke, float* replacedLength);

    // Stop and restart announcing edits; resumeUpdates emits once at once.
    void suspendUpdates();
    void resumeUpdates();

    // The polyline with its point and end marks, when z is inside the box
    // (zmin <= z < zmax, or z == zmin for a box one slice thick).
    virtual void draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax, float ymin,
                      float ymax, float zmin, float zmax);

    // Two points are equal when x and y each differ by at most 1e-12.
    static bool pointsEqual(const QPointF& a, const QPointF& b);
    // The access rule of point(i) applied to any point list.
    static QPointF pointOf(const QVector<QPointF>& points, int i);

signals:
    void updated(QObject* segment);

private:
    // Unlocked helpers; the caller holds m_mutex.
    int indexOfLocked(const QPointF& p) const;
    float lengthToLocked(int i) const;
    float lengthFromLocked(int i) const;
    float lengthLocked() const;
    QPointF pointLocked(int i) const;
    void announce();

    mutable std::mutex m_mutex;
    QVector<QPointF> m_points;
    std::atomic<float> m_z{0.0f};
    bool m_emit = true;
};

#endif
