// Editing a contour segment: growing it at either end with pruning, point
// access and lengths, and merging a stroke into it.
#include "segmentation/SlicedContours.h"

#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace {

using Points = std::vector<QPointF>;

// Every index passed here lies between 0 and pointCount() - 1, so the fallback of point() for bad
// indices never mixes into the copy. An empty segment gives an empty vector.
Points pointsOf(const SlicedContoursSegment& segment)
{
    Points out;
    for (int i = 0; i < segment.pointCount(); ++i)
        out.push_back(segment.point(i));
    return out;
}

// Exact comparison: the editing never computes new coordinates.
::testing::AssertionResult samePoints(const Points& actual, const Points& expected)
{
    auto text = [](const Points& points) {
        std::string s;
        for (const QPointF& p : points)
            s += "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
        return s;
    };
    // The sizes must match before the loop, which indexes both vectors by the same i. The
    // coordinates are compared as doubles because QPointF's own operator== is tolerant: with it, a
    // segment that kept (1, 0) and one that wrongly took (1 + 1e-13, 1e-13) would look equal.
    if (actual.size() == expected.size()) {
        bool same = true;
        for (size_t i = 0; i < actual.size(); ++i)
            same = same && actual[i].x() == expected[i].x() && actual[i].y() == expected[i].y();
        if (same)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << text(actual) << ", expected "
                                         << text(expected);
}

// One table row for both the append and the prepend test. The expected polyline is listed from
// front to back, so for prependPoint it runs opposite to the order of the calls.
struct GrowCase {
    const char* name;
    Points added;      // in this order, each through one call
    Points expected;   // the polyline afterwards
    // A call that prunes still counts once, and a call that changes nothing counts zero. Adding
    // (0,0), (1,0), (1,0) therefore gives 2 signals for 3 calls.
    int emitted;       // updated(QObject*) signals in all
};

TEST(SegmentEditing, AppendPointPrunesStepsBackLoopsAndCollinearPoints)
{
    // In the loop case the polyline is (0,0), (1,0), (1,1), (0,1), (0.5,0.5) when (1,0) comes
    // again: it matches index 1, so the three points behind it go and two remain. Only a match
    // with the first point is kept as a closing point. In the last case (1 + 1e-11, 0) is on the
    // line and replaces (1,0), so the point count stays 2 and the third signal is what tells it
    // from an ignored point.
    const GrowCase cases[] = {
        {"points on a line replace the last", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {3, 0}}, 4},
        {"vertical line", {{0, 0}, {0, 1}, {0, 3}}, {{0, 0}, {0, 3}}, 3},
        {"collinear point behind the last replaces it too",
         {{0, 0}, {2, 2}, {1, 1}}, {{0, 0}, {1, 1}}, 3},
        {"a corner is kept", {{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}, 3},
        {"a step straight up from a horizontal edge is a corner",
         {{0, 0}, {1, 0}, {1, 5}}, {{0, 0}, {1, 0}, {1, 5}}, 3},
        {"stepping back drops the last point",
         {{0, 0}, {1, 0}, {1, 1}, {1, 0}}, {{0, 0}, {1, 0}}, 4},
        {"coming back to an earlier point cuts the loop off",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {1, 0}}, {{0, 0}, {1, 0}}, 6},
        {"coming back to the first point closes the polyline",
         {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 4},
        {"a closed polyline ignores its end point again",
         {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 4},
        {"a repeated point changes nothing", {{0, 0}, {1, 0}, {1, 0}}, {{0, 0}, {1, 0}}, 2},
        {"a point within 1e-12 of the last is the same point",
         {{0, 0}, {1, 0}, {1 + 1e-13, 1e-13}}, {{0, 0}, {1, 0}}, 2},
        {"a point 1e-11 away is a new point",
         {{0, 0}, {1, 0}, {1 + 1e-11, 0}}, {{0, 0}, {1 + 1e-11, 0}}, 3},
    };
    for (const GrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        SlicedContoursSegment segment;
        // The spy must exist before the first appendPoint to count it. The signal is looked up by
        // its text at run time; a signature that doesn't match would leave the count at 0 instead
        // of failing to compile.
        QSignalSpy spy(&segment, SIGNAL(updated(QObject*)));
        for (const QPointF& p : c.added)
            segment.appendPoint(p);
        EXPECT_TRUE(samePoints(pointsOf(segment), c.expected));
        EXPECT_EQ(spy.count(), c.emitted);
        for (const QList<QVariant>& arguments : spy)
            EXPECT_EQ(arguments.at(0).value<QObject*>(), &segment);
    }
}

TEST(SegmentEditing, PrependPointPrunesAtTheFrontWithoutCollinearityTest)
{
    // Unlike appendPoint, a point on the line through the first two is kept, so three collinear
    // calls leave three points. In the loop case the polyline is (0,1), (1,1), (1,0), (0,0) when
    // (1,0) comes again, and the two points ahead of the match are dropped.
    const GrowCase cases[] = {
        {"collinear points are still inserted",
         {{0, 0}, {1, 0}, {2, 0}}, {{2, 0}, {1, 0}, {0, 0}}, 3},
        {"stepping back drops the first point",
         {{0, 0}, {1, 0}, {1, 1}, {1, 0}}, {{1, 0}, {0, 0}}, 4},
        {"coming back to an earlier point cuts the loop off",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}}, {{1, 0}, {0, 0}}, 5},
        {"coming back to the last point closes the polyline",
         {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 1}, {1, 0}, {0, 0}}, 4},
        {"a repeated first point changes nothing", {{0, 0}, {1, 0}, {1, 0}}, {{1, 0}, {0, 0}}, 2},
        {"a point within 1e-12 of the first is the same point",
         {{0, 0}, {1, 0}, {1 - 1e-13, -1e-13}}, {{1, 0}, {0, 0}}, 2},
    };
    for (const GrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        SlicedContoursSegment segment;
        QSignalSpy spy(&segment, SIGNAL(updated(QObject*)));
        for (const QPointF& p : c.added)
            segment.prependPoint(p);
        EXPECT_TRUE(samePoints(pointsOf(segment), c.expected));
        EXPECT_EQ(spy.count(), c.emitted);
    }
}

TEST(SegmentEditing, PointAccessCountsNegativeIndicesFromTheEnd)
{
    SlicedContoursSegment segment;
    for (const QPointF& p : Points{{0, 0}, {3, 0}, {3, 4}})
        segment.appendPoint(p);
    // With three points the valid indices run from -3 to 2, where -1 is the last point. Anything
    // outside, such as 3 or -4, gives the first point and doesn't wrap around. INT_MIN is included
    // because it has no positive counterpart in int, so a lookup that negated the index would
    // overflow.
    struct {
        int index;
        QPointF expected;
    } const cases[] = {
        {0, {0, 0}}, {2, {3, 4}}, {-1, {3, 4}}, {-3, {0, 0}},
        {3, {0, 0}}, {-4, {0, 0}}, {1000, {0, 0}}, {INT_MIN, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(segment.point(c.index), c.expected);
    }
    EXPECT_EQ(segment.firstPoint(), QPointF(0, 0));
    EXPECT_EQ(segment.lastPoint(), QPointF(3, 4));
    EXPECT_EQ(segment.pointByDirection(0, 1), QPointF(0, 0));
    // With direction -1 the first argument counts steps back from the end: 0 is (3,4) and 1 is
    // (3,0). Three steps run past the front of a three-point polyline and give the first point,
    // like a bad index in point().
    EXPECT_EQ(segment.pointByDirection(0, -1), QPointF(3, 4));
    EXPECT_EQ(segment.pointByDirection(1, -1), QPointF(3, 0));
    EXPECT_EQ(segment.pointByDirection(3, -1), QPointF(0, 0));

    // Without points there is no first point to fall back on, so every access must give a default
    // QPointF.
    SlicedContoursSegment empty;
    EXPECT_EQ(empty.pointCount(), 0);
    EXPECT_EQ(empty.firstPoint(), QPointF());
    EXPECT_EQ(empty.lastPoint(), QPointF());
    EXPECT_EQ(empty.point(-1), QPointF());
}

TEST(SegmentEditing, LengthsSumTheEdgesBetweenTheGivenPoints)
{
    // Edges 3, 4 and 5.
    SlicedContoursSegment segment;
    for (const QPointF& p : Points{{0, 0}, {3, 0}, {3, 4}, {6, 8}})
        segment.appendPoint(p);
    EXPECT_FLOAT_EQ(segment.length(), 12.0f);
    // An index below 0 acts like the first point and one past the end like the last, so the two
    // lengths add up to 12 in each row. For index 2 they are 3 + 4 = 7 before it and 5 after it.
    struct {
        int index;
        float to, from;
    } const cases[] = {
        {-1, 0, 12}, {0, 0, 12}, {1, 3, 9}, {2, 7, 5}, {3, 12, 0}, {4, 12, 0}, {100, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Exact comparison works here because the edges are whole numbers, which float sums
        // without rounding.
        EXPECT_EQ(segment.lengthTo(c.index), c.to);
        EXPECT_EQ(segment.lengthFrom(c.index), c.from);
    }

    // One point has no edge and no point has none either; the index must not be used to read a
    // point that isn't there.
    SlicedContoursSegment single(QPointF(5, 5), 1.0f, nullptr);
    EXPECT_EQ(single.length(), 0.0f);
    SlicedContoursSegment empty;
    EXPECT_EQ(empty.length(), 0.0f);
    EXPECT_EQ(empty.lengthTo(3), 0.0f);
    EXPECT_EQ(empty.lengthFrom(0), 0.0f);
}

TEST(SegmentEditing, SuspendedUpdatesAreAnnouncedOnceOnResume)
{
    SlicedContoursSegment segment;
    QSignalSpy spy(&segment, SIGNAL(updated(QObject*)));
    segment.suspendUpdates();
    // The y value alternates between 0 and 1, so no three neighbours are collinear and appendPoint
    // keeps all 20 points.
    for (int k = 0; k < 20; ++k)
        segment.appendPoint(QPointF(k, k % 2));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(segment.pointCount(), 20);
    segment.resumeUpdates();
    EXPECT_EQ(spy.count(), 1);
    // A change after resuming is announced at once, which shows that the suspension has really
    // ended and not just been flushed.
    segment.prependPoint(QPointF(-1, 5));
    EXPECT_EQ(spy.count(), 2);
}

// A ten-point zigzag whose edges (5, 10, 13, 10, 13, 15, 5, 17, 20) come from
// Pythagorean triples, so every partial length is exact in float; points are
// at least 5 apart, so "near" (within 1.0) is never ambiguous.
// Cumulative lengths: 0 5 15 28 38 51 66 71 88 108.
Points tenPoints()
{
    return {{0, 0}, {3, 4}, {9, -4}, {14, 8}, {22, 2}, {34, 7}, {43, -5}, {47, -2}, {62, -10}, {74, 6}};
}

Points join(std::initializer_list<Points> parts)
{
    Points out;
    for (const Points& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Both ends are inclusive, so range(0, 1) gives two points. The local copy is needed because both
// iterators must come from the same vector, and each call of tenPoints() makes a new one.
Points range(int first, int last)
{
    const Points all = tenPoints();
    return Points(all.begin() + first, all.begin() + last + 1);
}

struct MergeCase {
    const char* name;
    Points stroke;
    Points expected;  // after the merge
    bool merged;
    // This is the length of the target's edges that the merge would take away, and 0 when the
    // stroke only extends an end. Replacing points 2 to 5 removes the edges from point 1 to point
    // 6: 66 - 5 = 61.
    float replaced;   // what a dry run adds
};

// The target and the stroke are segments of one fragment, as while tracing.
struct MergeFixture {
    SlicedContoursFragment fragment;
    SlicedContoursSegment* target;
    // Merging deletes the stroke, so a plain pointer would dangle; QPointer turns null when the
    // object is destroyed, and the tests read that as the sign of a merge.
    QPointer<SlicedContoursSegment> stroke;

    // strokePoints must hold at least one point, since newSegment starts the segment with it. The
    // others go through appendPoint, so a stroke with collinear or repeated points would arrive
    // pruned and not match its table row.
    explicit MergeFixture(const Points& strokePoints)
    {
        const Points polyline = tenPoints();
        target = fragment.newSegment(polyline[0], 2.0f);
        for (size_t k = 1; k < polyline.size(); ++k)
            target->appendPoint(polyline[k]);
        stroke = fragment.newSegment(strokePoints[0], 2.0f);
        for (size_t k = 1; k < strokePoints.size(); ++k)
            stroke->appendPoint(strokePoints[k]);
    }
};

const MergeCase mergeCases[] = {
    {"both ends near, in order: points 2 to 5 replaced",
     {{9, -3.5}, {20, 20}, {34, 7.5}},
     join({range(0, 1), {{9, -3.5}, {20, 20}, {34, 7.5}}, range(6, 9)}), true, 61},
    {"both ends near, in reverse: inserted reversed",
     {{34, 7.5}, {20, 20}, {9, -3.5}},
     join({range(0, 1), {{9, -3.5}, {20, 20}, {34, 7.5}}, range(6, 9)}), true, 61},
    {"first end at the first point, leaving outwards",
     {{0, 0.5}, {-5, -5}, {-10, 0}},
     join({{{-10, 0}, {-5, -5}, {0, 0.5}}, range(0, 9)}), true, 0},
    {"first end at the last point, leaving outwards",
     {{74, 6.5}, {80, 10}, {90, 0}},
     join({range(0, 9), {{74, 6.5}, {80, 10}, {90, 0}}}), true, 0},
    {"first end near, running towards the end",
     {{22, 2.5}, {40, 20}, {50, 30}},
     join({range(0, 4), {{22, 2.5}, {40, 20}, {50, 30}}}), true, 70},
    {"first end near, running towards the start",
     {{43, -4.5}, {20, -20}, {0, -30}},
     join({{{0, -30}, {20, -20}, {43, -4.5}}, range(7, 9)}), true, 66},
    {"last end at the first point, leaving outwards",
     {{-10, 0}, {-5, -5}, {0, 0.5}},
     join({{{-10, 0}, {-5, -5}, {0, 0.5}}, range(0, 9)}), true, 0},
    {"last end at the last point, leaving outwards",
     {{90, 0}, {80, 10}, {74, 6.5}},
     join({range(0, 9), {{74, 6.5}, {80, 10}, {90, 0}}}), true, 0},
    {"last end near, running towards the end",
     {{50, 30}, {40, 20}, {22, 2.5}},
     join({range(0, 4), {{22, 2.5}, {40, 20}, {50, 30}}}), true, 70},
    {"last end near, running towards the start",
     {{0, -30}, {20, -20}, {43, -4.5}},
     join({{{0, -30}, {20, -20}, {43, -4.5}}, range(7, 9)}), true, 66},
    {"neither end near", {{200, 200}, {201, 205}}, tenPoints(), false, 0},
    {"an end exactly 1.0 away is not near", {{10, -4}, {20, 20}, {35, 7}}, tenPoints(), false, 0},
};

TEST(SegmentEditing, MergeStrokeReplacesTheSpanBetweenItsNearEnds)
{
    for (const MergeCase& c : mergeCases) {
        SCOPED_TRACE(c.name);
        MergeFixture f(c.stroke);
        // The spies are attached after the fixture has built both segments, so the signals of that
        // building aren't counted.
        QSignalSpy targetSpy(f.target, SIGNAL(updated(QObject*)));
        QSignalSpy fragmentSpy(&f.fragment, SIGNAL(updated(QObject*)));
        // A null second argument asks for the real merge; a pointer to a float makes it a dry run.
        EXPECT_EQ(f.target->mergeStroke(f.stroke, nullptr), c.merged);
        EXPECT_TRUE(samePoints(pointsOf(*f.target), c.expected));
        // A merged stroke is deleted and leaves its fragment.
        EXPECT_EQ(f.stroke.isNull(), c.merged);
        EXPECT_EQ(f.fragment.segmentCount(), c.merged ? 1 : 2);
        EXPECT_EQ(targetSpy.count(), c.merged ? 1 : 0);
        // One for the stroke leaving, one for the target's change.
        EXPECT_EQ(fragmentSpy.count(), c.merged ? 2 : 0);
    }
}

TEST(SegmentEditing, MergeStrokeDryRunAddsTheReplacedLengthAndChangesNothing)
{
    for (const MergeCase& c : mergeCases) {
        SCOPED_TRACE(c.name);
        MergeFixture f(c.stroke);
        QSignalSpy targetSpy(f.target, SIGNAL(updated(QObject*)));
        // Starting at 1 and not at 0 tells adding from assigning: the first row must give 1 + 61 =
        // 62.
        float replaced = 1.0f;
        // A dry run returns false even for a stroke that would merge, so the result can't be used
        // to ask whether a merge is possible.
        EXPECT_FALSE(f.target->mergeStroke(f.stroke, &replaced));
        EXPECT_EQ(replaced, 1.0f + c.replaced);
        EXPECT_TRUE(samePoints(pointsOf(*f.target), tenPoints()));
        ASSERT_FALSE(f.stroke.isNull());
        EXPECT_TRUE(samePoints(pointsOf(*f.stroke), c.stroke));
        EXPECT_EQ(f.fragment.segmentCount(), 2);
        EXPECT_EQ(targetSpy.count(), 0);
    }
}

TEST(SegmentEditing, MergeStrokeRefusesItselfShortStrokesAndNull)
{
    MergeFixture f({{9, -3.5}, {34, 7.5}});
    QSignalSpy targetSpy(f.target, SIGNAL(updated(QObject*)));
    float replaced = 0.0f;
    // The segment as its own stroke: refused at once, no self-deadlock.
    EXPECT_FALSE(f.target->mergeStroke(f.target, nullptr));
    EXPECT_FALSE(f.target->mergeStroke(f.target, &replaced));
    EXPECT_FALSE(f.target->mergeStroke(nullptr, nullptr));
    // The point lies 0.5 from point 2 of the target, near enough to merge, so the refusal can only
    // come from the stroke having a single point.
    SlicedContoursSegment* single = f.fragment.newSegment(QPointF(9, -3.5), 2.0f);
    EXPECT_FALSE(f.target->mergeStroke(single, &replaced));
    EXPECT_FALSE(f.target->mergeStroke(single, nullptr));
    EXPECT_EQ(replaced, 0.0f);
    EXPECT_TRUE(samePoints(pointsOf(*f.target), tenPoints()));
    // The three are the target, the fixture's own stroke, which is never merged here, and the
    // single point; a refused stroke stays in its fragment.
    EXPECT_EQ(f.fragment.segmentCount(), 3);
    EXPECT_EQ(targetSpy.count(), 0);
}

} // namespace
