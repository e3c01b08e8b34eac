// Sliced contours on screen: segment polylines with their marks, the fill and
// area of closed contours, the lofted surface of a fragment in 3-D, and the
// picking queries of the contour tools.
//
// Locking (see SlicedContours.h): every walk over fragments, contours or
// segments holds the structure read lock for its whole length; points are
// read as one locked snapshot per segment, so no segment mutex is held while
// OpenGL or an advisor is called, and never two of them at once. The same code
// runs in the rasterizer's worker thread, so nothing here keeps state between
// calls.
#include "segmentation/SlicedContours.h"

#include "views/GraphicsObjectRenderAdvisor.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace {

// zmin <= z < zmax, or exactly the slice when the box is one slice thick.
bool insideBox(float z, float zmin, float zmax)
{
    if (zmin == zmax)
        return z == zmin;
    // The upper bound is left out so that a slice on the border of two adjoining boxes is drawn
    // once: with boxes 0 to 1 and 1 to 2, a slice at z = 1 belongs to the second alone.
    return zmin <= z && z < zmax;
}

void setColor(unsigned int value)
{
    const RenderAdviceColor c = RenderAdviceColor::fromValue(value);
    glColor4ub(c.red, c.green, c.blue, c.alpha);
}

// Asks the colour for object and sets it when there is advice.
void setAdvisedColor(GraphicsObjectRenderAdvisor* advisor, GraphicsObject* object)
{
    // Without advice the current GL colour stays as it is, so the object is drawn in whatever
    // colour its caller left set.
    unsigned int value = 0;
    if (askRenderAdvice(advisor, object, RenderAdviceProperty::Color,
                        RenderAdvicePart::Object, &value))
        setColor(value);
}

bool adviceSet(GraphicsObjectRenderAdvisor* advisor, GraphicsObject* object, int property)
{
    // No advice reads as 0, so every property asked through here is off by default.
    return renderAdviceOr(advisor, object, property, RenderAdvicePart::Object, 0) != 0;
}

// The point access of a segment, applied to a snapshot of its points.
QPointF pointByDirection(const QVector<QPointF>& points, int i, int direction)
{
    // Backwards, i = 0, 1, 2 becomes index -1, -2, -3; the callers rely on pointOf counting such
    // indices from the last point. A direction of 0 counts as forwards.
    return SlicedContoursSegment::pointOf(points, direction >= 0 ? i : -1 - i);
}

QPointF firstOf(const QVector<QPointF>& points)
{
    return SlicedContoursSegment::pointOf(points, 0);
}

QPointF lastOf(const QVector<QPointF>& points)
{
    // An empty segment yields the point (0, 0), so callers that compare distances need no separate
    // check before calling.
    return points.isEmpty() ? QPointF() : points.last();
}

double distance(const QPointF& a, const QPointF& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

// One segment as read for a fill, an area or a loft.
struct Piece
{
    // A copy taken by pieceOf, so it can be used without touching the segment again. Chains and
    // outlines hold plain pointers to pieces, so a vector of pieces must neither grow nor go away
    // while such pointers are in use.
    QVector<QPointF> points;
    float z;
};

Piece pieceOf(const SlicedContoursSegment* segment)
{
    return Piece{segment->pointsSnapshot(), segment->z()};
}

// The segments of a contour's fragments, fragments and segments in list order,
// whose slice position passes test. A fragment outside the contour's object
// has a lock of its own, held while its segments are read.
template <typename Test>
std::vector<Piece> piecesOf(const QList<SlicedContoursFragment*>& fragments, Test test)
{
    std::vector<Piece> pieces;
    for (const SlicedContoursFragment* fragment : fragments) {
        // The locker lives for one turn of the loop, so a fragment is released before the next one
        // is locked. The collected pieces are copies and stay usable after that.
        SlicedContoursReadLocker lock(fragment);
        const int count = fragment->segmentCount();
        for (int s = 0; s < count; ++s) {
            const SlicedContoursSegment* segment = fragment->segment(s);
            if (segment && test(segment->z()))
                pieces.push_back(pieceOf(segment));
        }
    }
    return pieces;
}

// ---------------------------------------------------------------- outlines

struct OutlineVertex
{
    // Doubles are what gluTessVertex takes as input, while the floats are what tessVertex gets
    // back and sends to GL. The area is computed from the floats too.
    GLdouble coords[3];
    GLfloat vertex[3];
};

// The points of a sequence of segments as one outline: each segment is taken
// in the direction that starts nearer to where the previous one ended
// (Manhattan distance; ties take it backwards).
std::deque<OutlineVertex> outlineOf(const std::vector<const Piece*>& pieces)
{
    std::deque<OutlineVertex> outline;
    if (pieces.empty())
        return outline;
    // Starting at the first piece's own first point makes its distance to that end 0, so it is
    // walked forwards unless its two ends coincide, which is a tie.
    QPointF cursor = firstOf(pieces.front()->points);
    for (const Piece* piece : pieces) {
        const QPointF first = firstOf(piece->points);
        const QPointF last = lastOf(piece->points);
        const double toLast = std::fabs(cursor.x() - last.x()) + std::fabs(cursor.y() - last.y());
        const double toFirst =
            std::fabs(cursor.x() - first.x()) + std::fabs(cursor.y() - first.y());
        // Example: the cursor is at (4, 0) and the piece runs from (4, 3) to (4, 0). Then toLast
        // is 0 and toFirst is 3, so it is walked backwards, adding (4, 0) and then (4, 3), and the
        // cursor moves to (4, 3). The joint (4, 0) is in the outline twice, which adds nothing to
        // the area.
        const bool forwards = toLast > toFirst;
        const int n = piece->points.size();
        for (int k = 0; k < n; ++k) {
            const QPointF& p = piece->points.at(forwards ? k : n - 1 - k);
            OutlineVertex v;
            v.vertex[0] = static_cast<GLfloat>(p.x());
            v.vertex[1] = static_cast<GLfloat>(p.y());
            v.vertex[2] = piece->z;
            for (int c = 0; c < 3; ++c)
                v.coords[c] = v.vertex[c];
            outline.push_back(v);
        }
        cursor = forwards ? last : first;
    }
    return outline;
}

// A closed chain starting with the first segment of selection, as positions
// in selection; empty when the chain does not close.
std::vector<int> closedChain(const std::vector<const Piece*>& selection)
{
    std::vector<int> chain;
    if (selection.empty())
        return chain;
    // Positions not yet used. Each turn of the search below either removes one or gives up, so it
    // must end.
    std::vector<int> rest;
    for (int k = 1; k < static_cast<int>(selection.size()); ++k)
        rest.push_back(k);
    chain.push_back(0);
    const QPointF start = firstOf(selection.front()->points);
    QPointF end = lastOf(selection.front()->points);
    // A first segment whose own ends meet closes at once, and the chain is just position 0.
    while (!SlicedContoursSegment::pointsEqual(start, end)) {
        bool found = false;
        // The first match in list order is taken and not undone later. With A (0,0)-(1,0), B
        // (0,0)-(1,1) and C (1,1)-(1,0), the end (1,0) matches C's last point and becomes (1,1),
        // then B's last point brings it back to (0,0), so the chain is 0, 2, 1.
        for (auto it = rest.begin(); it != rest.end(); ++it) {
            const QVector<QPointF>& points = selection[*it]->points;
            if (SlicedContoursSegment::pointsEqual(firstOf(points), end)) {
                end = lastOf(points);
                found = true;
            } else if (SlicedContoursSegment::pointsEqual(lastOf(points), end)) {
                // A segment met at its last point is walked backwards, so its first point becomes
                // the open end. The direction is not recorded, as outlineOf works it out again
                // from the distances.
                end = firstOf(points);
                found = true;
            }
            if (found) {
                chain.push_back(*it);
                // Erasing invalidates the iterator, so the loop must be left right after it.
                rest.erase(it);
                break;
            }
        }
        if (!found)
            return std::vector<int>();
    }
    return chain;
}

// Tessellator callbacks. The polygon data is the outline's store, which also
// keeps the vertices made by the combine callback until the polygon ends.
void tessBegin(GLenum type)
{
    // The type is passed on as it comes: no edge flag callback is registered, so GLU is free to
    // send fans and strips as well as single triangles.
    glBegin(type);
}

void tessEnd()
{
    glEnd();
}

void tessVertex(void* vertex)
{
    // The pointer is either the one given to gluTessVertex or the one set by tessCombine, so both
    // must point at three floats.
    glVertex3fv(static_cast<const GLfloat*>(vertex));
}

void tessCombine(GLdouble coords[3], void* /*neighbours*/[4], GLfloat /*weights*/[4],
                 void** out, void* polygon)
{
    // GLU calls this where edges cross or vertices coincide and a new vertex is needed. The store
    // arrives as the polygon argument only because the callback is registered under the _DATA name
    // and gluTessBeginPolygon was given the outline. The weights go unused, since a vertex carries
    // nothing but its position.
    auto* store = static_cast<std::deque<OutlineVertex>*>(polygon);
    OutlineVertex v;
    for (int c = 0; c < 3; ++c) {
        v.coords[c] = coords[c];
        v.vertex[c] = static_cast<GLfloat>(coords[c]);
    }
    store->push_back(v);  // a deque never moves what it holds
    *out = store->back().vertex;
}

using TessCallback = void (*)();

// Fills the outline with the GLU tessellator (default winding rule).
void fillOutline(std::deque<OutlineVertex>& outline)
{
    if (outline.empty())
        return;
    // The tessellator has no use for coordinates that are not numbers.
    for (const OutlineVertex& v : outline)
        for (double c : v.coords)
            if (!std::isfinite(c))
                return;
    // GLU returns null when it runs out of memory, and then the outline is left unfilled.
    GLUtesselator* tess = gluNewTess();
    if (!tess)
        return;
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<TessCallback>(&tessBegin));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<TessCallback>(&tessEnd));
    gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<TessCallback>(&tessVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(&tessCombine));
    // Taken before the polygon begins, because tessCombine appends to this same deque and its
    // vertices must not be fed in as input.
    const size_t count = outline.size();
    gluTessBeginPolygon(tess, &outline);
    gluTessBeginContour(tess);
    // GLU keeps both pointers until gluTessEndPolygon, so the vertices may not move before then.
    // Appending to a deque leaves its elements in place; a vector could move them.
    for (size_t k = 0; k < count; ++k)
        gluTessVertex(tess, outline[k].coords, outline[k].vertex);
    gluTessEndContour(tess);
    // By now the triangles have been sent to GL through the callbacks, so the outline has to
    // outlive this call but not the tessellator. Under the default odd winding rule, an area the
    // outline goes round twice stays empty.
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
}

// ---------------------------------------------------------------- segment marks

void lineStrip(const QVector<QPointF>& points)
{
    // The vertices have z = 0; the slice position comes from the translation set by the segment's
    // draw.
    glBegin(GL_LINE_STRIP);
    for (const QPointF& p : points)
        glVertex2d(p.x(), p.y());
    glEnd();
}

void octagon(const QPointF& p)
{
    // The offsets are in slice coordinates, not pixels, so the mark is 0.1 wide and high and grows
    // with the zoom.
    const double x = p.x();
    const double y = p.y();
    glBegin(GL_POLYGON);
    glVertex2f(static_cast<float>(x - 0.02), static_cast<float>(y + 0.05));
    glVertex2f(static_cast<float>(x - 0.05), static_cast<float>(y + 0.02));
    glVertex2f(static_cast<float>(x - 0.05), static_cast<float>(y - 0.02));
    glVertex2f(static_cast<float>(x - 0.02), static_cast<float>(y - 0.05));
    glVertex2f(static_cast<float>(x + 0.02), static_cast<float>(y - 0.05));
    glVertex2f(static_cast<float>(x + 0.05), static_cast<float>(y - 0.02));
    glVertex2f(static_cast<float>(x + 0.05), static_cast<float>(y + 0.02));
    glVertex2f(static_cast<float>(x + 0.02), static_cast<float>(y + 0.05));
    glEnd();
}

void diamond(const QPointF& p, double r)
{
    // Emits four vertices and no glBegin, so the caller must have GL_QUADS open. That lets several
    // diamonds share one block.
    glVertex2d(p.x(), p.y() + r);
    glVertex2d(p.x() + r, p.y());
    glVertex2d(p.x(), p.y() - r);
    glVertex2d(p.x() - r, p.y());
}

// ---------------------------------------------------------------- loft

// A segment of a level with the direction it is walked in.
struct ChainEntry
{
    const Piece* piece;
    // 1 walks from first to last point, -1 from last to first.
    int orientation;
};

struct Link
{
    // -1 means no neighbour. The distance starts at FLT_MAX so that the first finite candidate
    // wins.
    int to = -1;
    // Relative to the segment that owns the link: 1 when the neighbour runs the same way as its
    // owner, -1 when it has to be reversed.
    int direction = 0;
    float distance = FLT_MAX;
};

float linkDistance(const QPointF& a, const QPointF& b)
{
    return static_cast<float>(distance(a, b));
}

// Orders the segments of one level into a chain: each segment's nearest
// neighbours at its two ends, then the chain grown from the first segment
// along those links.
std::vector<ChainEntry> levelChain(const std::vector<const Piece*>& level)
{
    const int n = static_cast<int>(level.size());
    std::vector<ChainEntry> chain;
    if (n == 0)
        return chain;
    std::vector<Link> previous(n), next(n);
    for (int s = 0; s < n; ++s) {
        const QPointF sFirst = firstOf(level[s]->points);
        const QPointF sLast = lastOf(level[s]->points);
        Link& before = previous[s];
        Link& after = next[s];
        for (int t = 0; t < n; ++t) {
            if (t == s)
                continue;
            const QPointF tFirst = firstOf(level[t]->points);
            const QPointF tLast = lastOf(level[t]->points);
            float d = linkDistance(tLast, sFirst);
            // A neighbour for the first point must be nearer than the best found so far at either
            // end, whereas one for the last point, below, only has to beat its own end. The
            // outcome can therefore depend on the order of the segments.
            if (d < before.distance && d < after.distance)
                before = Link{t, 1, d};
            d = linkDistance(tFirst, sFirst);
            // Two first points meet, so the neighbour has to be walked backwards to arrive here.
            if (d < before.distance && d < after.distance)
                before = Link{t, -1, d};
            d = linkDistance(tFirst, sLast);
            if (d < after.distance)
                after = Link{t, 1, d};
            d = linkDistance(tLast, sLast);
            if (d < after.distance)
                after = Link{t, -1, d};
        }
        // One neighbour may not sit at both ends, so only the nearer link is kept, and a tie keeps
        // the one at the last point. Example: s from (0, 0) to (10, 0) and t from (10, 1) to (0,
        // 3) give 3 at the start and 1 at the end, so the start link is dropped. With a single
        // segment both links are unset already and nothing changes.
        if (before.to == after.to) {
            if (after.distance <= before.distance)
                before = Link();
            else
                after = Link();
        }
    }

    // The first segment is walked forwards, and the orientations of all others follow from it. The
    // two vectors run in parallel and must be inserted into at the same position.
    std::vector<int> chainIndex{0};
    std::vector<int> orientation{1};
    std::vector<bool> inChain(n, false);
    inChain[0] = true;
    // Each pass adds at most one segment, so n - 1 passes are enough. A segment that no chain
    // member links to does not get in, and the result can be shorter than the level.
    for (int pass = 0; pass < n - 1; ++pass) {
        for (size_t pos = 0; pos < chainIndex.size(); ++pos) {
            const int c = chainIndex[pos];
            const int o = orientation[pos];
            const Link* link = nullptr;
            bool atStart = false;  // the link joins c's first point
            // A free neighbour at the first point is preferred; the one at the last point gets its
            // turn on a later pass.
            if (previous[c].to >= 0 && !inChain[previous[c].to]) {
                link = &previous[c];
                atStart = true;
            } else if (next[c].to >= 0 && !inChain[next[c].to]) {
                link = &next[c];
            }
            if (!link)
                continue;
            // A member walked backwards meets its first point last: what
            // joins there follows it in the chain.
            const bool before = atStart == (o >= 0);
            // Example: c is walked backwards (o = -1) and the link is at its first point. Then
            // atStart is true and o >= 0 is false, so the new segment goes in after c, at pos + 1.
            const size_t at = before ? pos : pos + 1;
            chainIndex.insert(chainIndex.begin() + at, link->to);
            // The link's direction assumes that its owner runs forwards, so it is turned round
            // with the owner: direction -1 seen from a member walked at -1 gives 1.
            orientation.insert(orientation.begin() + at, link->direction * o);
            inChain[link->to] = true;
            // The insertion shifts the positions behind it, so the scan starts again from the
            // front of the chain.
            break;
        }
    }
    for (size_t k = 0; k < chainIndex.size(); ++k)
        chain.push_back(ChainEntry{level[chainIndex[k]], orientation[k]});
    return chain;
}

QPointF chainStart(const ChainEntry& e)
{
    return pointByDirection(e.piece->points, 0, e.orientation);
}

QPointF chainEnd(const ChainEntry& e)
{
    // The end of a walk is the start of the opposite walk, hence index 0 with the sign flipped.
    return pointByDirection(e.piece->points, 0, -e.orientation);
}

void triangle(const QPointF& p, float zp, const QPointF& q, float zq, const QPointF& r, float zr,
              const Vector3f& normal)
{
    glBegin(GL_TRIANGLES);
    // One normal for the whole triangle gives flat shading. It is not of unit length, so the
    // caller needs GL_NORMALIZE enabled for correct lighting.
    glNormal3fv(normal.data());
    glVertex3d(p.x(), p.y(), zp);
    glVertex3d(q.x(), q.y(), zq);
    glVertex3d(r.x(), r.y(), zr);
    glEnd();
}

// Draws the band of triangles between two chained levels.
void zipLevels(std::vector<ChainEntry> chainA, float zA, std::vector<ChainEntry> chainB, float zB)
{
    // Both chains must have at least one entry, which draw3D checks before calling.
    const QPointF p0 = chainStart(chainA.front());
    const QPointF p1 = chainEnd(chainA.back());
    const QPointF q0 = chainStart(chainB.front());
    const QPointF q1 = chainEnd(chainB.back());
    // Compares pairing the chains start to start with pairing start to end. Example: A runs from
    // (0, 0) to (10, 0) and B from (10, 1) to (0, 1). Crosswise the sum is 1 + 1, straight it is
    // about 20.1, so B is walked backwards. A tie keeps B's own direction.
    const bool backwards =
        distance(p0, q1) + distance(q0, p1) < distance(p0, q0) + distance(p1, q1);
    const int bDir = backwards ? -1 : 1;

    std::deque<ChainEntry> restA(chainA.begin(), chainA.end());
    std::deque<ChainEntry> restB(chainB.begin(), chainB.end());
    auto takeA = [&] {
        const ChainEntry e = restA.front();
        restA.pop_front();
        return e;
    };
    auto takeB = [&] {
        ChainEntry e;
        // Reversing a chain takes two things together: its entries come off the back here, and
        // each entry's direction is multiplied by bDir below.
        if (backwards) {
            e = restB.back();
            restB.pop_back();
        } else {
            e = restB.front();
            restB.pop_front();
        }
        return e;
    };
    // The next segment with points after the current one, or null.
    auto upcomingA = [&]() -> const ChainEntry* {
        // The pointer refers to an entry still in the deque, so it must be used before the next
        // takeA removes that entry. Empty segments are passed over here just as the main loop
        // skips them.
        for (const ChainEntry& e : restA)
            if (!e.piece->points.isEmpty())
                return &e;
        return nullptr;
    };
    auto upcomingB = [&]() -> const ChainEntry* {
        if (backwards) {
            for (auto it = restB.rbegin(); it != restB.rend(); ++it)
                if (!it->piece->points.isEmpty())
                    return &*it;
        } else {
            for (const ChainEntry& e : restB)
                if (!e.piece->points.isEmpty())
                    return &e;
        }
        return nullptr;
    };

    ChainEntry curA = takeA();
    ChainEntry curB = takeB();
    int i = 0;
    int j = 0;
    const float dz = zA - zB;
    for (;;) {
        // Skips segments without points. The return below is reached only when the chain has no
        // points at all, since after its last point A is no longer advanced.
        while (i >= curA.piece->points.size()) {
            if (restA.empty())
                return;
            curA = takeA();
            i = 0;
        }
        if (j >= curB.piece->points.size()) {
            if (restB.empty())
                return;
            curB = takeB();
            j = 0;
            // Goes round again so that the segment just taken is itself checked for being empty.
            continue;
        }
        // The points a and b are the current edge across the band. Each turn moves one of them on
        // by one point, so the loop ends once both chains are used up.
        const QPointF a = pointByDirection(curA.piece->points, i, curA.orientation);
        bool hasA2 = true;
        const bool a2OnSegment = i + 1 < curA.piece->points.size();
        QPointF a2;
        if (a2OnSegment) {
            a2 = pointByDirection(curA.piece->points, i + 1, curA.orientation);
        } else if (const ChainEntry* e = upcomingA()) {
            a2 = pointByDirection(e->piece->points, 0, e->orientation);
        } else {
            hasA2 = false;
        }
        const int dirB = curB.orientation * bDir;
        const QPointF b = pointByDirection(curB.piece->points, j, dirB);
        bool hasB2 = true;
        const bool b2OnSegment = j + 1 < curB.piece->points.size();
        QPointF b2;
        if (b2OnSegment) {
            b2 = pointByDirection(curB.piece->points, j + 1, dirB);
        } else if (const ChainEntry* e = upcomingB()) {
            b2 = pointByDirection(e->piece->points, 0, e->orientation * bDir);
        } else {
            hasB2 = false;
        }

        bool advanceA;
        // Takes the shorter of the two diagonals; the height difference is the same for both, so x
        // and y are enough. Example: a (0,0), a2 (1,0), b (0,1), b2 (3,1) give about 1.41 against
        // 3.16, so A moves on with the triangle a, b, a2. A tie moves B.
        if (hasA2 && hasB2)
            advanceA = distance(a2, b) < distance(a, b2);
        else if (hasA2 || hasB2)
            advanceA = hasA2;
        else
            return;

        const Vector3f across(static_cast<float>(a.x() - b.x()), static_cast<float>(a.y() - b.y()),
                              dz);
        if (advanceA) {
            // Moving on to the next segment only changes the current point. No triangle is drawn
            // for that step, so a gap between two segments is not bridged.
            if (a2OnSegment) {
                const Vector3f along(static_cast<float>(a2.x() - a.x()),
                                     static_cast<float>(a2.y() - a.y()), 0.0f);
                // The vertex order agrees with the normal: going a, b, a2 turns the same way as
                // along x across. Two-sided lighting picks the face by vertex order, so swapping
                // two vertices here would light the wrong side.
                triangle(a, zA, b, zB, a2, zA, cross(along, across));
            }
            ++i;
        } else {
            if (b2OnSegment) {
                const Vector3f along(static_cast<float>(b2.x() - b.x()),
                                     static_cast<float>(b2.y() - b.y()), 0.0f);
                // The order b, b2, a is chosen for the same reason, so triangles from both
                // branches face alike where the two contours run the same way.
                triangle(b, zB, b2, zB, a, zA, cross(along, across));
            }
            ++j;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- segment

void SlicedContoursSegment::draw(GraphicsObjectRenderAdvisor* advisor, float, float, float, float,
                                 float zmin, float zmax)
{
    // Only the z range decides whether the segment is drawn; the x and y limits are ignored.
    const float zs = z();
    if (!insideBox(zs, zmin, zmax))
        return;
    // One locked read; the drawing below works on the copy.
    const QVector<QPointF> points = pointsSnapshot();

    const bool dashed = adviceSet(advisor, this, RenderAdviceProperty::Dashed);
    unsigned int value = 0;
    // The advice is a whole number, read as signed, and scales every line width below; without
    // advice the factor is 1.
    const float factor =
        askRenderAdvice(advisor, this, RenderAdviceProperty::LineWidthFactor,
                        RenderAdvicePart::Object, &value)
            ? static_cast<float>(static_cast<int>(value))
            : 1.0f;
    // Unlike the other switches, smoothing is on unless the advice explicitly gives 0.
    const bool smooth = !askRenderAdvice(advisor, this, RenderAdviceProperty::Antialiasing,
                                         RenderAdvicePart::Object, &value) ||
                        value != 0;
    const bool highlighted = adviceSet(advisor, this, RenderAdviceProperty::Highlighted);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // All vertices below are two-dimensional, so this translation is what puts them on their
    // slice.
    glTranslatef(0.0f, 0.0f, zs);

    if (smooth) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POLYGON_SMOOTH);
    } else {
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POLYGON_SMOOTH);
    }
    if (dashed) {
        glLineStipple(1, 0xE0E0);
        glEnable(GL_LINE_STIPPLE);
    }

    if (highlighted) {
        // A white glow, widest first.
        glPushAttrib(GL_CURRENT_BIT);
        glColor4f(1.0f, 1.0f, 1.0f, 0.1f);
        // Each pass is almost transparent, so with blending enabled the overlapping widths add up
        // and the glow gets stronger towards the line.
        for (float width : {3.0f, 2.5f, 2.0f, 1.5f}) {
            glLineWidth(factor * width);
            lineStrip(points);
        }
        glPopAttrib();
    }

    glLineWidth(factor);
    lineStrip(points);

    if (!dashed)
        for (const QPointF& p : points)
            octagon(p);

    // Guards first() and last(), which may not be called on an empty vector. A segment of one
    // point gets both end marks in the same place.
    if (!points.isEmpty()) {
        const QPointF first = points.first();
        const QPointF last = points.last();
        if (!dashed) {
            glBegin(GL_QUADS);
            if (highlighted) {
                diamond(first, 0.3);
                diamond(last, 0.3);
            }
            diamond(first, 0.2);
            diamond(last, 0.2);
            glEnd();
        }
        // Asked separately from the dashed check, so dashed segments can have marked end points
        // too.
        if (adviceSet(advisor, this, RenderAdviceProperty::MarkEndPoints)) {
            glPushAttrib(GL_CURRENT_BIT);
            // Asked without hasAdvice: whoever marks end points gives their colour.
            setColor(advisor ? advisor->advice(this, RenderAdviceProperty::Color,
                                               RenderAdvicePart::EndPoints)
                             : 0u);
            glBegin(GL_POINTS);
            glVertex2d(first.x(), first.y());
            glVertex2d(last.x(), last.y());
            glEnd();
            glPopAttrib();
        }
    }

    // These states are set to fixed values rather than restored, so a caller that had smoothing,
    // stippling or another line width on must set it again.
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(1.0f);
    glPopMatrix();
}

// ---------------------------------------------------------------- fragment

void SlicedContoursFragment::draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax,
                                  float ymin, float ymax, float zmin, float zmax)
{
    SlicedContoursReadLocker lock(m_lock);
    // The segments do not ask for a line colour of their own; they are drawn in the one set here,
    // which also stays current after the return.
    setAdvisedColor(advisor, this);
    for (SlicedContoursSegment* segment : qAsConst(m_segments))
        segment->draw(advisor, xmin, xmax, ymin, ymax, zmin, zmax);
}

void SlicedContoursFragment::draw3D(GraphicsObjectRenderAdvisor* advisor)
{
    SlicedContoursReadLocker lock(m_lock);
    // A surface needs two slices, which fewer than two segments cannot provide.
    if (m_segments.size() < 2)
        return;
    setAdvisedColor(advisor, this);

    // All points are copied up front, and the levels below point into this vector, so it must not
    // change once the loop has started.
    std::vector<Piece> pieces;
    pieces.reserve(m_segments.size());
    for (const SlicedContoursSegment* segment : qAsConst(m_segments))
        pieces.push_back(pieceOf(segment));

    float zLow = pieces.front().z;
    for (const Piece& piece : pieces)
        if (piece.z < zLow)
            zLow = piece.z;

    // Climbs from slice to slice and joins each to the next one that has segments, however far
    // apart they are. With segments at z = 0, 2, 2 and 5 it draws the bands 0 to 2 and 2 to 5;
    // with all of them on one slice it draws nothing.
    for (;;) {
        bool found = false;
        float zB = 0.0f;
        for (const Piece& piece : pieces)
            if (piece.z > zLow && (!found || piece.z < zB)) {
                zB = piece.z;
                found = true;
            }
        if (!found)
            return;
        std::vector<const Piece*> levelA, levelB;
        for (const Piece& piece : pieces) {
            // Exact comparison works here because zLow and zB are themselves copied from pieces.
            if (piece.z == zLow)
                levelA.push_back(&piece);
            else if (piece.z == zB)
                levelB.push_back(&piece);
        }
        const std::vector<ChainEntry> chainA = levelChain(levelA);
        const std::vector<ChainEntry> chainB = levelChain(levelB);
        if (!chainA.empty() && !chainB.empty()) {
            GLfloat color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            // With lighting on, the material counts and not the current colour, so the advised
            // colour is read back and used as the material.
            glGetFloatv(GL_CURRENT_COLOR, color);
            const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, color);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10.0f);
            // The band is open and can be seen from inside as well, so both faces have to be lit.
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT0);
            glEnable(GL_NORMALIZE);
            glEnable(GL_DEPTH_TEST);
            zipLevels(chainA, zLow, chainB, zB);
            // The switches are turned off whatever they were before, while the material and the
            // two-sided light model stay set.
            glDisable(GL_LIGHTING);
            glDisable(GL_LIGHT0);
            glDisable(GL_NORMALIZE);
            glDisable(GL_DEPTH_TEST);
        }
        // The upper slice becomes the lower one of the next band.
        zLow = zB;
    }
}

QList<GraphicsObject*>* SlicedContoursFragment::objectsNear(float x, float y, float z,
                                                            float tolerance)
{
    // The caller owns the returned list and must delete it, but not the objects in it. The read
    // lock ends on return, so it no longer protects those objects while the caller uses them.
    auto* found = new QList<GraphicsObject*>();
    const float zlo = z - tolerance;
    const float zhi = z + tolerance;
    const double xlo = x - tolerance;
    const double xhi = x + tolerance;
    const double ylo = y - tolerance;
    const double yhi = y + tolerance;
    SlicedContoursReadLocker lock(m_lock);
    for (SlicedContoursSegment* segment : qAsConst(m_segments)) {
        const float zs = segment->z();
        // The range includes its lower end but not its upper one, as for x and y below, so a
        // tolerance of 0 finds nothing.
        if (!(zlo <= zs && zs < zhi))
            continue;
        const QVector<QPointF> points = segment->pointsSnapshot();
        for (const QPointF& p : points)
            if (xlo <= p.x() && p.x() < xhi && ylo <= p.y() && p.y() < yhi) {
                found->append(segment);
                // One point inside is enough, and leaving the loop keeps the segment from being
                // listed twice.
                break;
            }
    }
    // The fragment goes in front of its segments, and only when at least one of them was hit.
    if (!found->isEmpty())
        found->prepend(this);
    return found;
}

QList<GraphicsObject*>* SlicedContoursFragment::objectsNear(const Vector3f& point, float tolerance)
{
    return objectsNear(point[0], point[1], point[2], tolerance);
}

QList<Vector3f> SlicedContoursFragment::endPointsNear(const Vector3f& point, float tolerance)
{
    QList<Vector3f> found;
    SlicedContoursReadLocker lock(m_lock);
    for (const SlicedContoursSegment* segment : qAsConst(m_segments)) {
        const QVector<QPointF> points = segment->pointsSnapshot();
        const float zs = segment->z();
        auto consider = [&](const QPointF& p) {
            const Vector3f position(static_cast<float>(p.x()), static_cast<float>(p.y()), zs);
            if (position.equals(point, tolerance))
                found.append(position);
        };
        if (!points.isEmpty())
            consider(points.first());
        // A segment of a single point is considered once. A closed one reports its meeting point
        // twice.
        if (points.size() >= 2)
            consider(points.last());
    }
    return found;
}

QList<Vector3f> SlicedContoursFragment::pointsNear(const Vector3f& point, float tolerance)
{
    QList<Vector3f> found;
    SlicedContoursReadLocker lock(m_lock);
    for (const SlicedContoursSegment* segment : qAsConst(m_segments)) {
        const float zs = segment->z();
        // Both ends of the range count here, unlike in objectsNear, so a tolerance of 0 still
        // finds exact matches. The negated form also rejects a z that is not a number.
        if (!(std::fabs(point[2] - zs) <= tolerance))
            continue;
        // A point shared by two segments is reported once for each of them.
        for (const QPointF& p : segment->pointsSnapshot())
            if (std::fabs(p.x() - point[0]) <= tolerance &&
                std::fabs(p.y() - point[1]) <= tolerance)
                found.append(Vector3f(static_cast<float>(p.x()), static_cast<float>(p.y()), zs));
    }
    return found;
}

// ---------------------------------------------------------------- contour

void SlicedContour::draw(GraphicsObjectRenderAdvisor* advisor, float, float, float, float,
                         float zmin, float zmax)
{
    SlicedContoursReadLocker lock(m_lock);
    const std::vector<Piece> pieces =
        piecesOf(m_fragments, [zmin, zmax](float z) { return insideBox(z, zmin, zmax); });
    // Pointers into pieces, which stays unchanged until the end; only this list shrinks.
    std::vector<const Piece*> selection;
    for (const Piece& piece : pieces)
        selection.push_back(&piece);

    while (!selection.empty()) {
        std::vector<int> chain = closedChain(selection);
        if (chain.empty()) {
            // No closed chain starts here, so just this piece is dropped and the search goes on
            // from the next. Every turn removes at least one piece, so the loop ends.
            selection.erase(selection.begin());
            continue;
        }
        std::vector<const Piece*> members;
        for (int k : chain)
            members.push_back(selection[k]);
        // Saved for each chain so that the contour's colour does not leak into whatever is drawn
        // next.
        glPushAttrib(GL_CURRENT_BIT);
        setAdvisedColor(advisor, this);
        std::deque<OutlineVertex> outline = outlineOf(members);
        fillOutline(outline);
        glPopAttrib();
        // Removing from the highest position down keeps the lower ones valid: the chain 0, 2, 1 is
        // sorted and then erased as 2, 1, 0.
        std::sort(chain.begin(), chain.end());
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            selection.erase(selection.begin() + *it);
    }
}

float SlicedContour::area(float z)
{
    SlicedContoursReadLocker lock(m_lock);
    // The slice is matched exactly, so z must be the very value the segments hold.
    const std::vector<Piece> pieces =
        piecesOf(m_fragments, [z](float segmentZ) { return segmentZ == z; });
    if (pieces.size() < 2)
        return 0.0f;
    std::vector<const Piece*> sequence;
    for (const Piece& piece : pieces)
        sequence.push_back(&piece);
    // No chain is searched for here as it is in draw: the pieces are joined in list order, so the
    // result relies on fragments and segments being listed in the order they follow round the
    // contour.
    const std::deque<OutlineVertex> outline = outlineOf(sequence);
    const size_t n = outline.size();
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const GLfloat* p = outline[i].vertex;
        // The modulo joins the last vertex to the first and so closes the outline. With no
        // vertices the loop does not run, and the area is 0.
        const GLfloat* q = outline[(i + 1) % n].vertex;
        const float forward = p[0] * q[1];
        const float backward = q[0] * p[1];
        const float c = forward - backward;
        // Half the cross product of each edge is added up. For the square (0,0), (2,0), (2,2),
        // (0,2) the products are 0, 4, 4, 0 and the sum is 4. The addition is done in double, but
        // the sum is rounded to float at each step.
        sum = static_cast<float>(static_cast<double>(sum) + 0.5 * static_cast<double>(c));
    }
    // The sign only tells which way round the outline runs, and that depends on how outlineOf
    // walked the pieces.
    return std::fabs(sum);
}

// ---------------------------------------------------------------- contours object

void SlicedContoursObject::draw(GraphicsObjectRenderAdvisor* advisor, float xmin, float xmax,
                                float ymin, float ymax, float zmin, float zmax)
{
    // Fills first, lines over them.
    SlicedContoursReadLocker lock(m_lock);
    // The calls below open read lockers of their own while this one is still held.
    for (SlicedContour* contour : qAsConst(m_contours))
        contour->draw(advisor, xmin, xmax, ymin, ymax, zmin, zmax);
    for (SlicedContoursFragment* fragment : qAsConst(m_fragments))
        fragment->draw(advisor, xmin, xmax, ymin, ymax, zmin, zmax);
}

void SlicedContoursObject::draw3D(GraphicsObjectRenderAdvisor* advisor)
{
    SlicedContoursReadLocker lock(m_lock);
    for (SlicedContoursFragment* fragment : qAsConst(m_fragments))
        fragment->draw3D(advisor);
}

QList<GraphicsObject*>* SlicedContoursObject::objectsNear(float x, float y, float z,
                                                          float tolerance)
{
    auto* found = new QList<GraphicsObject*>();
    SlicedContoursReadLocker lock(m_lock);
    for (SlicedContoursFragment* fragment : qAsConst(m_fragments)) {
        // Each fragment hands over a new list, which is freed here once its entries are copied.
        // The result therefore holds each hit fragment followed by its segments, in fragment
        // order.
        std::unique_ptr<QList<GraphicsObject*>> near(fragment->objectsNear(x, y, z, tolerance));
        found->append(*near);
    }
    return found;
}

QList<Vector3f> SlicedContoursObject::endPointsNear(const Vector3f& point, float tolerance)
{
    QList<Vector3f> found;
    SlicedContoursReadLocker lock(m_lock);
    // Hits are simply joined, so an end point shared by two fragments is in the list twice.
    for (SlicedContoursFragment* fragment : qAsConst(m_fragments))
        found.append(fragment->endPointsNear(point, tolerance));
    return found;
}

QList<Vector3f> SlicedContoursObject::pointsNear(const Vector3f& point, float tolerance)
{
    QList<Vector3f> found;
    SlicedContoursReadLocker lock(m_lock);
    for (SlicedContoursFragment* fragment : qAsConst(m_fragments))
        found.append(fragment->pointsNear(point, tolerance));
    return found;
}
