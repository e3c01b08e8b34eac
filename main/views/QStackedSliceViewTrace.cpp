// The contour tools of the slice view: tracing along the edge points of the
// analyzed layer (Trace mode), guessing a segment between two clicks (Guess
// mode) and erasing segments (Erase mode), all writing into the fragment
// chosen for editing in the view's composition.
#include "views/QStackedSliceView.h"

#include "segmentation/EdgePoint.h"
#include "views/ImageComposition.h"
#include "segmentation/SlicedContours.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>

#include <cfloat>
#include <cmath>
#include <memory>

namespace {

// The edited object when it is a fragment of sliced contours.
SlicedContoursFragment* editedFragment(ImageComposition* composition)
{
    // Null also when nothing is edited or the edited object is of another kind, so callers need
    // only one test. A result that is not null also proves that the composition exists.
    return composition ? qobject_cast<SlicedContoursFragment*>(composition->editedObject())
                       : nullptr;
}

// The first segment in a list of picked objects; null when there is none.
SlicedContoursSegment* firstSegment(const QList<GraphicsObject*>& objects,
                                    const SlicedContoursSegment* except1 = nullptr,
                                    const SlicedContoursSegment* except2 = nullptr)
{
    // The order of the list decides, not the distance. The two exceptions let traceRelease pass
    // over the stroke itself and the segment it continues.
    for (GraphicsObject* o : objects) {
        auto* segment = qobject_cast<SlicedContoursSegment*>(o);
        if (segment && segment != except1 && segment != except2)
            return segment;
    }
    return nullptr;
}

// The position of the best trace point for (x, y, z); a free point made for
// it is released at once.
Vector3f bestTracePosition(const QList<EdgePoint*>& candidates, const Vector3f& c)
{
    EdgePoint* best = bestTracePoint(candidates, c[0], c[1], c[2]);
    // Copied out before the point may be deleted below.
    const Vector3f position(best->x(), best->y(), best->z());
    // Membership in the list tells who owns the point: a candidate belongs to its layer and must
    // be left alone, a free point was made for this call.
    if (!candidates.contains(best))
        delete best;
    return position;
}

float planarDistance(const QPointF& a, const Vector3f& b)
{
    const float dx = float(a.x()) - b[0];
    const float dy = float(a.y()) - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

float edgeLength(const QPointF& a, const QPointF& b)
{
    const float dx = float(b.x() - a.x());
    const float dy = float(b.y() - a.y());
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// ---------------------------------------------------------------- scoring

float traceScore(EdgePoint* point, float x, float y, float)
{
    // A score of 0 keeps flagged points out, because bestTracePoint accepts only scores above 0.
    if (point->flag())
        return 0.0f;
    const float dx = point->x() - x;
    const float dy = point->y() - y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Nearness counts from 1 at the cursor and halves with each unit of distance. A point 1 away
    // with magnitude 0.4 gets 0.5 + 0.2 = 0.7 and loses to one 2 away with magnitude 1.4, which
    // gets 0.25 + 0.7 = 0.95.
    return std::exp2(-d) + point->magnitude() / 2.0f;
}

EdgePoint* bestTracePoint(const QList<EdgePoint*>& candidates, float x, float y, float z)
{
    EdgePoint* best = nullptr;
    float bestScore = 0.0f;
    for (EdgePoint* candidate : candidates) {
        const float s = traceScore(candidate, x, y, z);
        if (s > bestScore) {
            best = candidate;
            bestScore = s;
        }
    }
    // Keeps a far and weak point from pulling the stroke away. With magnitude 0, a point 3 away
    // scores 0.125 and is still taken; one 4 away scores 0.0625, and the free point at the cursor
    // takes its place.
    if (!best || double(bestScore) < 0.1)
        return new EdgePoint(x, y, z, 0.0f);
    return best;
}

bool replacementAsks(float replacedLength, float strokeLength, float granularity)
{
    // With granularity 0.5 and a stroke of length 3, replacing 10 asks, being more than 6 and more
    // than 8; replacing 7 does not, as it stays below 8.
    return replacedLength > 0.0f && replacedLength > 2.0f * strokeLength
           && replacedLength > 16.0f * granularity;
}

// ---------------------------------------------------------------- guessing

QList<Vector3f> guessPath(const Vector3f& start, const Vector3f& end,
                          SlicedContoursSegment* prior)
{
    QList<Vector3f> path;
    path.append(start);
    // A missing prior is treated like one without points: the path is then just start and end.
    const QVector<QPointF> p = prior ? prior->pointsSnapshot() : QVector<QPointF>();
    if (!p.isEmpty()) {
        // i becomes the prior point nearest to start and j the one nearest to end, found in one
        // pass; of equally near points the first stays.
        int i = 0, j = 0;
        float bestStart = FLT_MAX, bestEnd = FLT_MAX;
        for (int k = 0; k < p.size(); ++k) {
            const float ds = planarDistance(p[k], start);
            if (ds < bestStart) {
                bestStart = ds;
                i = k;
            }
            const float de = planarDistance(p[k], end);
            if (de < bestEnd) {
                bestEnd = de;
                j = k;
            }
        }
        // How far start and end lie from their nearest prior points. The bend below spreads these
        // two offsets over the part between.
        const float sox = start[0] - float(p[i].x()), soy = start[1] - float(p[i].y());
        const float eox = end[0] - float(p[j].x()), eoy = end[1] - float(p[j].y());
        // The prior may have been drawn the other way round. With i = 5 and j = 2 it is walked 5,
        // 4, 3, 2, so the path still leads from start to end.
        const int step = i <= j ? 1 : -1;
        float total = 0.0f;
        for (int k = i; k != j; k += step)
            total += edgeLength(p[k], p[k + step]);
        // Nearest points that coincide, or a part without length, give no
        // shape to follow (t would be 0/0): the path stays [start, end].
        if (total > 0.0f && std::isfinite(total)) {
            float s = 0.0f;
            // The test for the end stands inside the loop because point j belongs to the path too,
            // and because k may run up or down.
            for (int k = i;; k += step) {
                if (k != i)
                    s += edgeLength(p[k - step], p[k]);
                // The share of the part's length reached at point k, 0 at i and 1 at j, so closely
                // spaced points do not distort the bend.
                const float t = s / total;
                // The squares pull the middle back to the prior: halfway both weights are 0.25.
                // With a start offset of 2 and no end offset, the first point moves by 2, the
                // halfway one by 0.5 and the last not at all.
                const float a = (1.0f - t) * (1.0f - t);
                const float b = t * t;
                path.append(Vector3f(float(p[k].x()) + a * sox + b * eox,
                                     float(p[k].y()) + a * soy + b * eoy, start[2]));
                if (k == j)
                    break;
            }
        }
    }
    path.append(end);
    return path;
}

// Two positions advance here: w walks the path at a fixed step, X is the edge point accepted last.
// The candidates are sought around X and scored by how well they follow on from it and keep up
// with w, so the contour clings to edges while the path leads it along.
SlicedContoursSegment* guessAlongPath(SlicedContoursSegment* segment, QList<Vector3f> path,
                                      ImageComposition* composition)
{
    if (!segment || path.isEmpty() || !composition)
        return segment;
    const int count = path.size();
    Vector3f w = path[0];
    Vector3f X = path[0];
    int i = 0;
    const float gg = composition->analyzedGranularity();
    while (i < count - 1) {
        const Vector3f previous = w;
        const Vector3f d = path[i + 1] - w;
        const float dl = d.length();
        // A longer rest is shortened by 0.1, a shorter one ends exactly on the next path point, so
        // corners are not cut. An edge of 0.25 takes three steps: 0.1, 0.1 and 0.05.
        if (dl > 0.1f) {
            w += (0.1f / dl) * d;
        } else {
            ++i;
            w = path[i];
        }
        // r is the share of the present edge already walked and sharpens the penalty for lagging
        // behind below. It keeps the value 1 at the last path point and on an edge without length,
        // where the division would be 0/0.
        float r = 1.0f;
        if (i < count - 1) {
            const float edge = (path[i + 1] - path[i]).length();
            // An edge of no length is walked at once.
            if (edge > 0.0f)
                r = (w - path[i]).length() / edge;
        }
        // The search goes around X and not w, so that the next point joins on to the contour. The
        // smart pointer frees the list, not the edge points in it.
        std::unique_ptr<QList<EdgePoint*>> candidates(
            composition->edgePointsNear(X[0], X[1], X[2], 5.0f * gg));

        const bool hasDirection = segment->pointCount() > 1;
        Vector3f dir(0.0f, 0.0f, 0.0f);
        // The heading of the contour, from an earlier point of the segment to X. It needs two
        // points; until then the term for keeping direction is left out for each candidate alike.
        if (hasDirection) {
            const QPointF q = segment->point(-2);
            dir = X - Vector3f(float(q.x()), float(q.y()), X[2]);
        }
        const float dirLength = dir.length();
        Vector3f m = w - previous;
        m /= m.length();  // a zero walking direction gives NaN scores, which never win
        // The yardstick for the candidates: the distance that would remain to w if the contour
        // stayed at X.
        const float xw = (X - w).length();

        EdgePoint* winner = nullptr;
        // Starts at the lowest value and not at 0, since the penalties can make the score of each
        // candidate negative and the best of them is still wanted.
        float bestScore = -FLT_MAX;
        for (EdgePoint* e : *candidates) {
            const Vector3f P(e->x(), e->y(), e->z());
            const Vector3f v = P - X;
            const float vl = v.length();
            float score = 2.0f * e->magnitude();
            // A candidate at X itself has no direction, and the cosines would divide by 0. It gets
            // a fixed 1.5, or 2.5 with a heading, against up to 4 + 0.5 + 1 = 5.5 for a point one
            // granularity straight ahead; the magnitude is added in both cases.
            if (vl == 0.0f) {
                score += 1.0f + 0.5f + (hasDirection ? 1.0f : 0.0f);
            } else {
                // Prefers points one granularity from X: the term is 4 there, 2 at twice that
                // distance and 0.25 at three times.
                const float q = vl / gg - 1.0f;
                score += 4.0f * std::exp2(-(q * q));
                // The cosine to the walking direction, worth from -0.5 for going back to 0.5 for
                // going along.
                score += 0.5f * (dot(v, m) / vl);
                if (hasDirection) {
                    // Rewards going straight on. The square makes straight back count as much as
                    // straight ahead and sideways count 0, so telling forward from back is left to
                    // the other terms.
                    const float a = dot(v, dir) / (vl * dirLength);
                    score += a * a;
                }
            }
            const float pw = (P - w).length();
            // Coming closer to w than X earns nothing extra, but falling back costs the distance
            // lost and a penalty that grows from 0.5 at the start of an edge to 4.5 at its end.
            // With xw = 0.3, pw = 0.5 and r = 0.5 the score drops by 0.2 + 1.5 = 1.7.
            score += std::min(xw - pw, 0.0f);
            if (pw > xw)
                score -= 4.0f * r * r + 0.5f;
            if (score > bestScore) {
                bestScore = score;
                winner = e;
            }
        }
        // Without a winner X stays where it is while w goes on, and the next step searches around
        // the same X again.
        if (winner) {
            segment->appendPoint(QPointF(winner->x(), winner->y()));
            // z is kept, so the contour remains in the plane where the path began.
            X = Vector3f(winner->x(), winner->y(), X[2]);
        }
    }
    return segment;
}

// ---------------------------------------------------------------- the view's branches

Vector3f QStackedSliceView::cursorPoint3f() const
{
    const Vector4d c = m_cursorPoint;
    return Vector3f(float(c[0]), float(c[1]), float(c[2]));
}

void QStackedSliceView::refreshTraceCandidates(const Vector3f& c)
{
    if (!m_composition) {
        // An empty list and not null, because tracePress, traceMove and traceCandidates()
        // dereference the list without a test.
        setTraceCandidates(new QList<EdgePoint*>(), nullptr);
        return;
    }
    // The analyzed layer goes along as the source, since the candidates are bare pointers into it
    // and must not be used once it is gone.
    setTraceCandidates(m_composition->edgePointsNear(c[0], c[1], c[2], 2.5f),
                       m_composition->analyzedObject());
}

// Starts a stroke: at an end of a segment nearby it draws on that segment, anywhere else it begins
// a new one. The candidates are refreshed before the fragment is looked for, so they are current
// even when the press ends with the warning.
void QStackedSliceView::tracePress(QMouseEvent* e, const QPoint&)
{
    const Vector3f c = cursorPoint3f();
    refreshTraceCandidates(c);
    SlicedContoursFragment* fragment = editedFragment(m_composition.data());
    if (!fragment) {
        QMessageBox::warning(
            this, QCoreApplication::applicationName(),
            tr("Tracing edges requires a Sliced Contours Fragment to be selected for editing."),
            QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    // A press during a stroke starts a new one; the earlier stroke stays as
    // it is.
    m_continuedSegment = nullptr;
    m_tracedSegment = nullptr;
    m_strokeJoined = false;
    m_pointsBeforeStroke.clear();

    const float g = m_composition->granularity();
    // End points and points come from the whole composition, so a stroke can start on a contour of
    // another object. The segment to continue is sought in the edited fragment alone.
    const QList<Vector3f> ends = m_composition->endPointsNear(c, 0.5f * g);
    const QList<Vector3f> points = m_composition->pointsNear(c, 2.0f * g);
    {
        std::unique_ptr<QList<GraphicsObject*>> near(
            fragment->objectsNear(c[0], c[1], c[2], 1.5f * g));
        m_continuedSegment = firstSegment(*near);
    }
    const Vector3f best = bestTracePosition(*m_traceCandidates, c);

    if (SlicedContoursSegment* continued = m_continuedSegment.data()) {
        const QPointF first = continued->point(0);
        const QPointF last = continued->lastPoint();
        const float z = continued->z();
        auto near = [z](const QPointF& q, const Vector3f& to, float tolerance) {
            return std::fabs(float(q.x()) - to[0]) < tolerance
                   && std::fabs(float(q.y()) - to[1]) < tolerance
                   && std::fabs(z - to[2]) < tolerance;
        };
        // The cursor itself counts before the best edge point, and the first point before the
        // last, so on a small closed contour the stroke is put in front. -1 means that new points
        // are prepended, 1 that they are appended.
        int direction = 0;
        if (near(first, c, g))
            direction = -1;
        else if (near(last, c, g))
            direction = 1;
        else if (near(first, best, 0.5f))
            direction = -1;
        else if (near(last, best, 0.5f))
            direction = 1;
        // A joined segment is drawn on directly and has nothing left to merge, so
        // m_continuedSegment is cleared. A segment that is near but not met at an end stays there,
        // and traceRelease merges the stroke into it.
        if (direction != 0) {
            m_tracedSegment = continued;
            m_traceDirection = direction;
            m_strokeJoined = true;
            m_pointsBeforeStroke = continued->pointsSnapshot();
            m_continuedSegment = nullptr;
        }
    }
    // The starting point in order of preference: a near end point, with Alt any near contour
    // point, with the right button the cursor itself, else the best edge point.
    if (!m_tracedSegment) {
        QPointF first(best[0], best[1]);
        if (!ends.isEmpty()) {
            const Vector3f s = nearestPoint(ends, c);
            first = QPointF(s[0], s[1]);
        } else if (!points.isEmpty() && (e->modifiers() & Qt::AltModifier)) {
            const Vector3f s = nearestPoint(points, c);
            first = QPointF(s[0], s[1]);
        } else if (e->button() == Qt::RightButton) {
            first = QPointF(c[0], c[1]);
        }
        m_tracedSegment = fragment->newSegment(first, c[2]);
        m_traceDirection = 1;
    }
    updateGL();
}

void QStackedSliceView::traceMove(QMouseEvent* e, const QPoint&)
{
    const Vector3f c = cursorPoint3f();
    refreshTraceCandidates(c);
    // Between strokes a move only refreshes the candidates shown.
    SlicedContoursSegment* segment = m_tracedSegment.data();
    if (segment && m_composition) {
        const float g = m_composition->granularity();
        const QList<Vector3f> ends = m_composition->endPointsNear(c, 0.5f * g);
        Vector3f target = c;
        bool snapped = false;
        if (!ends.isEmpty()) {
            target = nearestPoint(ends, c);
            snapped = true;
        } else if (e->modifiers() & Qt::AltModifier) {
            const QList<Vector3f> points = m_composition->pointsNear(c, 2.0f * g);
            if (!points.isEmpty()) {
                target = nearestPoint(points, c);
                snapped = true;
            }
        }
        bool add = false;
        // A snapped target is added as it is and takes precedence over the edge search of the left
        // button. The right button draws freely at the cursor when nothing has snapped.
        if ((e->buttons() & Qt::RightButton) || snapped) {
            add = true;
        } else if (e->buttons() & Qt::LeftButton) {
            target = bestTracePosition(*m_traceCandidates, c);
            add = true;
        }
        if (add) {
            const QPointF point(target[0], target[1]);
            if (m_traceDirection < 1)
                segment->prependPoint(point);
            else
                segment->appendPoint(point);
        }
    }
    updateGL();
}

// Ends the stroke. It is merged with the segment found at the press and with one found at the
// release, after a question if much of them would be replaced; a cancelled stroke leaves the
// contours as before the press.
void QStackedSliceView::traceRelease(QMouseEvent*, const QPoint&)
{
    const Vector3f c = cursorPoint3f();
    QPointer<SlicedContoursSegment> traced = m_tracedSegment;
    // Fewer than two points make no line, so the segment is removed and nothing is merged.
    if (traced && traced->pointCount() < 2) {
        delete traced.data();
    } else if (traced) {
        const float g = m_composition ? m_composition->granularity() : 1.0f;
        QPointer<SlicedContoursSegment> continued = m_continuedSegment;
        QPointer<SlicedContoursSegment> other;
        if (SlicedContoursFragment* fragment = editedFragment(m_composition.data())) {
            std::unique_ptr<QList<GraphicsObject*>> near(
                fragment->objectsNear(c[0], c[1], c[2], 1.5f * g));
            // The segment where the stroke ends. Leaving out the stroke and the continued segment
            // makes it a different one, so a single stroke can connect two contours.
            other = firstSegment(*near, traced.data(), continued.data());
        }
        float replaced = 0.0f;
        // These two calls pass a place for the replaced length, on which the question depends. The
        // calls that pass null come only after the question is settled.
        if (continued)
            continued->mergeStroke(traced, &replaced);
        if (other)
            other->mergeStroke(traced, &replaced);

        bool accepted = true;
        if (replacementAsks(replaced, traced->length(), g)) {
            const int answer = QMessageBox::question(
                this, QCoreApplication::applicationName(),
                tr("%1 mm will be replaced.").arg(double(replaced), 0, 'g', 6),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
            accepted = answer == QMessageBox::Ok;
        }
        // The question runs an event loop: a segment may be gone afterwards.
        if (!accepted) {
            // A joined segment existed before and gets its old points back, while a new one is
            // simply deleted. The comparison with m_tracedSegment leaves the segment alone if
            // another stroke has taken over during the question.
            if (traced && m_strokeJoined && traced == m_tracedSegment)
                traced->replacePoints(m_pointsBeforeStroke);  // as before the press
            else if (traced && traced == m_tracedSegment)
                delete traced.data();
        } else if (traced) {
            // Once the stroke has gone into the continued segment, it is that segment which has to
            // be joined with the one at the release. If there was none or the merge failed, the
            // stroke itself goes there.
            if (continued && continued->mergeStroke(traced, nullptr)) {
                if (other && continued)
                    other->mergeStroke(continued, nullptr);
            } else if (other && traced) {
                other->mergeStroke(traced, nullptr);
            }
        }
    }
    // Ends the stroke for traceMove as well, which from now on only refreshes the candidates.
    m_continuedSegment = nullptr;
    m_tracedSegment = nullptr;
    m_strokeJoined = false;
    m_pointsBeforeStroke.clear();
    updateGL();
}

// A left click sets the start and a right click guesses from there to the clicked point. Other
// buttons do nothing.
void QStackedSliceView::guessPress(QMouseEvent* e, const QPoint&)
{
    const Vector3f c = cursorPoint3f();
    if (e->button() == Qt::LeftButton) {
        m_guessStart = c;
        m_guessStartSet = true;
        return;
    }
    if (e->button() != Qt::RightButton)
        return;
    if (!m_guessStartSet) {
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 tr("Use the left button of the mouse first to set a start point."),
                                 QMessageBox::Ok);
        return;
    }
    SlicedContoursFragment* fragment = editedFragment(m_composition.data());
    if (!fragment) {
        QMessageBox::warning(
            this, QCoreApplication::applicationName(),
            tr("Guessing edges requires a Sliced Contours Fragment to be selected for editing."),
            QMessageBox::Ok);
        return;
    }
    Vector3f start = m_guessStart;
    Vector3f end = c;
    m_continuedSegment = nullptr;
    const float ga = m_composition->analyzedGranularity();

    SlicedContoursSegment* prior = nullptr;
    {
        // A segment within 10 granularities of both start and end becomes the prior whose shape
        // the path follows. One within half a granularity of the start is extended instead of
        // beginning a new segment.
        std::unique_ptr<QList<GraphicsObject*>> a(fragment->objectsNear(start, 10.0f * ga));
        std::unique_ptr<QList<GraphicsObject*>> b(fragment->objectsNear(end, 10.0f * ga));
        std::unique_ptr<QList<GraphicsObject*>> near(fragment->objectsNear(start, 0.5f * ga));
        for (GraphicsObject* o : *a) {
            auto* segment = qobject_cast<SlicedContoursSegment*>(o);
            if (segment && b->contains(o)) {
                prior = segment;
                break;
            }
        }
        m_continuedSegment = firstSegment(*near);
    }
    {
        std::unique_ptr<QList<EdgePoint*>> candidates(
            m_composition->edgePointsNear(start[0], start[1], start[2], 2.0f * ga));
        // The ends move to edge points only now, after the segments were looked up by the clicked
        // positions.
        start = bestTracePosition(*candidates, start);
    }
    {
        std::unique_ptr<QList<EdgePoint*>> candidates(
            m_composition->edgePointsNear(end[0], end[1], end[2], 2.0f));
        end = bestTracePosition(*candidates, end);
    }
    const QList<Vector3f> path = guessPath(start, end, prior);

    SlicedContoursSegment* segment = m_continuedSegment.data();
    m_continuedSegment = nullptr;
    if (!segment)
        segment = fragment->newSegment(QPointF(start[0], start[1]), start[2]);
    // The walk can append a point for each 0.1 of the path, around 100 on a length of 10, so
    // updates are held back until the segment is complete.
    segment->suspendUpdates();
    segment = guessAlongPath(segment, path, m_composition.data());
    // The start is used up whether or not the guess succeeds; the next guess needs a new left
    // click.
    m_guessStartSet = false;
    if (segment->pointCount() < 2) {
        delete segment;
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 tr("Unable to guess a segment."), QMessageBox::Ok);
    } else {
        segment->resumeUpdates();
    }
}

// Deletes each segment of the edited fragment that lies within half a granularity of the cursor,
// not just the nearest.
void QStackedSliceView::erasePress(QMouseEvent* e, const QPoint&)
{
    if (!(e->modifiers() & Qt::ShiftModifier)) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             tr("Erasing single contour points not yet implemented. Hold the "
                                "Shift key and click to erase a contour segment."),
                             QMessageBox::Ok);
        return;
    }
    SlicedContoursFragment* fragment = editedFragment(m_composition.data());
    if (!fragment) {
        QMessageBox::warning(
            this, QCoreApplication::applicationName(),
            tr("Erasing requires a Sliced Contours Fragment to be selected for editing."),
            QMessageBox::Ok);
        return;
    }
    const Vector3f c = cursorPoint3f();
    const float g = m_composition->granularity();
    // The segments are gathered in guarded pointers before the first one is deleted. If deleting
    // one takes another with it, its entry reads null and is passed over.
    QList<QPointer<SlicedContoursSegment>> doomed;
    {
        std::unique_ptr<QList<GraphicsObject*>> near(
            fragment->objectsNear(c[0], c[1], c[2], 0.5f * g));
        for (GraphicsObject* o : *near)
            if (auto* segment = qobject_cast<SlicedContoursSegment*>(o))
                doomed.append(segment);
    }
    bool erased = false;
    for (const QPointer<SlicedContoursSegment>& segment : doomed) {
        if (segment) {
            delete segment.data();
            erased = true;
        }
    }
    // A click that hits nothing does not repaint.
    if (erased)
        updateGL();
}
