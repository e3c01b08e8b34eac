// The sliced contours model: construction, ownership, how updates travel,
// the slice walk and the extents.
#include "segmentation/SlicedContours.h"

#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <string>
#include <vector>

namespace {

// Records the signals of a segment, its fragment and its object in the order
// they arrive.
struct SignalLog {
    std::vector<std::string> entries;

    // The class named before ::updated selects the signal: the derived class has one that carries
    // the sender, the base class a plain one. Logging both under different texts lets a test check
    // their relative order as well as their number.
    void watch(SlicedContoursObject* object)
    {
        QObject::connect(object, &SlicedContoursObject::updated, [this, object](QObject* sender) {
            entries.push_back(sender == object ? "object(QObject*)" : "object(wrong sender)");
        });
        QObject::connect(object, &GraphicsObject::updated,
                         [this] { entries.push_back("object()"); });
    }
    // Besides the signal that carries the fragment, the plain one is logged too, so that a test
    // notices if a fragment ever emits it.
    void watch(SlicedContoursFragment* fragment)
    {
        QObject::connect(fragment, &SlicedContoursFragment::updated,
                         [this, fragment](QObject* sender) {
                             entries.push_back(sender == fragment ? "fragment(QObject*)"
                                                                  : "fragment(wrong sender)");
                         });
        QObject::connect(fragment, &GraphicsObject::updated,
                         [this] { entries.push_back("fragment()"); });
    }
};

using Log = std::vector<std::string>;
// One update: the fragment once with itself, then the object with itself and
// then its plain signal. (The log's fragment listener is connected before the
// object adopts the fragment, so it is called before the object reacts.)
const Log oneUpdate = {"fragment(QObject*)", "object(QObject*)", "object()"};

TEST(SlicedContours, NewObjectsHaveTheirLabelsKindsAndParents)
{
    SlicedContoursObject object;
    SlicedContoursFragment* fragment = object.newFragment("cartilage surface");
    SlicedContour* contour = object.newContour("patellar cartilage");
    SlicedContoursSegment* segment = fragment->newSegment(QPointF(1, 2), 3.0f);

    EXPECT_EQ(object.label(), "Unnamed Contours");
    EXPECT_EQ(SlicedContoursFragment().label(), "some Fragment");
    EXPECT_EQ(SlicedContour().label(), "some Contour");
    EXPECT_EQ(fragment->label(), "cartilage surface");
    EXPECT_EQ(contour->name(), "patellar cartilage");
    EXPECT_EQ(segment->name(), "some graphics object");

    // The kinds are compared with literal numbers, so renumbering them fails here.
    EXPECT_EQ(object.kind(), 2);
    EXPECT_EQ(object.imageKind(), 2);
    EXPECT_EQ(contour->kind(), 3);
    EXPECT_EQ(fragment->kind(), 4);
    EXPECT_EQ(segment->kind(), 5);

    EXPECT_EQ(object.parentGraphicsObject(), nullptr);
    EXPECT_EQ(fragment->parentGraphicsObject(), &object);
    EXPECT_EQ(contour->parentGraphicsObject(), &object);
    EXPECT_EQ(segment->parentGraphicsObject(), fragment);
    EXPECT_EQ(segment->z(), 3.0f);
    // The point passed to newSegment becomes the segment's first point, so a new segment already
    // counts one.
    EXPECT_EQ(segment->pointCount(), 1);
    EXPECT_EQ(segment->firstPoint(), QPointF(1, 2));
}

TEST(SlicedContours, IndexedAccessGivesNullOutOfRange)
{
    SlicedContoursObject object;
    SlicedContoursFragment* fragment = object.newFragment("a");
    object.newFragment("b");
    SlicedContour* contour = object.newContour("c");
    contour->addFragment(fragment);
    // A null fragment is ignored, which is why the contour's count below is 1 and not 2.
    contour->addFragment(nullptr);
    fragment->newSegment(QPointF(), 1.0f);

    EXPECT_EQ(object.fragmentCount(), 2);
    EXPECT_EQ(object.fragment(0), fragment);
    EXPECT_EQ(object.contourCount(), 1);
    EXPECT_EQ(contour->fragmentCount(), 1);
    EXPECT_EQ(contour->fragment(0), fragment);
    EXPECT_EQ(fragment->segmentCount(), 1);
    // The contour neither owns nor adopts what it refers to.
    EXPECT_EQ(fragment->parent(), &object);

    // Storing the results as const void* lets one table hold pointers to different types. The
    // calls run while the table is built, so the object must be complete by then. With two
    // fragments the valid indexes are 0 and 1, and 2 is the first one past the end.
    const struct {
        const char* name;
        const void* got;
    } nulls[] = {
        {"fragment(-1)", object.fragment(-1)},  {"fragment(count)", object.fragment(2)},
        {"contour(-1)", object.contour(-1)},    {"contour(count)", object.contour(1)},
        {"segment(-1)", fragment->segment(-1)}, {"segment(count)", fragment->segment(1)},
        {"contour fragment(count)", contour->fragment(1)},
    };
    for (const auto& n : nulls)
        EXPECT_EQ(n.got, nullptr) << n.name;
}

TEST(SlicedContours, AnEditTravelsFromFragmentToObjectOnce)
{
    SlicedContoursObject object;
    auto* fragment = new SlicedContoursFragment();
    SignalLog log;
    log.watch(fragment);
    object.addFragment(fragment);
    // The object is watched from here on, after the adoption, so a signal it sent while adopting
    // the fragment would not be in the log. The fragment's own signals would be, since it was
    // watched earlier.
    log.watch(&object);
    EXPECT_EQ(log.entries, Log{});

    // Creating a segment announces nothing.
    SlicedContoursSegment* segment = fragment->newSegment(QPointF(0, 0), 1.0f);
    EXPECT_EQ(log.entries, Log{});

    // One edit; the fragment never emits the plain signal.
    segment->appendPoint(QPointF(1, 0));
    EXPECT_EQ(log.entries, oneUpdate);

    // An edit that changes nothing emits nothing.
    log.entries.clear();
    // The segment holds (0,0) and (1,0). Appending a copy of its last point or prepending a copy
    // of its first leaves it unchanged.
    segment->appendPoint(QPointF(1, 0));
    segment->prependPoint(QPointF(0, 0));
    EXPECT_EQ(log.entries, Log{});

    // Many appends while suspended: one update when resumed.
    segment->suspendUpdates();
    // These are ten edits, k from 2 to 11, starting with (2,2) and (3,0). Without the suspension
    // each edit that changed the points would add its own three entries to the log.
    for (int k = 2; k < 12; ++k)
        segment->appendPoint(QPointF(k, k % 3));
    EXPECT_EQ(log.entries, Log{});
    segment->resumeUpdates();
    EXPECT_EQ(log.entries, oneUpdate);
}

TEST(SlicedContours, AddingAndDeletingSegmentsIsAnnounced)
{
    SlicedContoursObject object;
    SlicedContoursFragment* fragment = object.newFragment("f");
    SignalLog log;
    log.watch(&object);

    // addSegment adopts and announces once.
    auto* added = new SlicedContoursSegment();
    added->setZ(2.5);
    fragment->addSegment(added);
    // Adding null is neither counted nor announced: the log checked below holds a single pair of
    // entries for both calls.
    fragment->addSegment(nullptr);
    EXPECT_EQ(added->parent(), fragment);
    EXPECT_EQ(fragment->segmentCount(), 1);
    EXPECT_EQ(log.entries, (Log{"object(QObject*)", "object()"}));

    // Deleting a segment takes it out of its fragment and is announced.
    SlicedContoursSegment* kept = fragment->newSegment(QPointF(), 1.0f);
    // Clearing the log here separates the announcement of addSegment from the one that the
    // deletion has to cause.
    log.entries.clear();
    // The segment is deleted directly, without telling the fragment first. The fragment must drop
    // its pointer by itself, and the remaining segment moves up to index 0.
    delete added;
    EXPECT_EQ(fragment->segmentCount(), 1);
    EXPECT_EQ(fragment->segment(0), kept);
    EXPECT_EQ(log.entries, (Log{"object(QObject*)", "object()"}));

    // A pointer the fragment does not hold changes nothing.
    log.entries.clear();
    // This segment was never added, so the fragment must look the pointer up before it removes or
    // announces anything.
    SlicedContoursSegment stranger;
    fragment->segmentDestroyed(&stranger);
    EXPECT_EQ(fragment->segmentCount(), 1);
    EXPECT_EQ(log.entries, Log{});
}

TEST(SlicedContours, MovingASegmentToAnotherFragmentTakesItOutOfTheFirst)
{
    SlicedContoursObject object;
    SlicedContoursFragment* first = object.newFragment("first");
    SlicedContoursFragment* second = object.newFragment("second");
    SlicedContoursSegment* segment = first->newSegment(QPointF(), 1.0f);
    // The spy listens to the first fragment, so the single update counted below is the one for
    // losing the segment. It is attached after newSegment and sees nothing of the setup.
    QSignalSpy firstSpy(first, SIGNAL(updated(QObject*)));

    second->addSegment(segment);
    EXPECT_EQ(first->segmentCount(), 0);
    EXPECT_EQ(second->segmentCount(), 1);
    EXPECT_EQ(firstSpy.count(), 1);

    // Its edits now reach only the second fragment, and deleting it leaves
    // nothing dangling behind in either.
    segment->appendPoint(QPointF(1, 1));
    // The count stays at 1, which shows that the move also cut the path from the segment's edits
    // to its former fragment.
    EXPECT_EQ(firstSpy.count(), 1);
    delete segment;
    EXPECT_EQ(second->segmentCount(), 0);
}

TEST(SlicedContours, DeletingAFragmentOnItsOwnLeavesNoDanglingReferences)
{
    SlicedContoursObject object;
    SlicedContoursFragment* doomed = object.newFragment("doomed");
    SlicedContoursFragment* kept = object.newFragment("kept");
    SlicedContour* contour = object.newContour("c");
    contour->addFragment(doomed);
    contour->addFragment(kept);
    // The doomed fragment is added on both sides of the kept one. However the contour treats the
    // repeat, no reference to doomed may survive its deletion, so one entry must be left.
    contour->addFragment(doomed);
    // A QPointer turns null when its object is destroyed, so it can be tested after the delete
    // where a raw pointer could not.
    QPointer<SlicedContoursSegment> segment = doomed->newSegment(QPointF(4, 4), 7.0f);

    delete doomed;
    EXPECT_TRUE(segment.isNull());
    EXPECT_EQ(object.fragmentCount(), 1);
    EXPECT_EQ(object.fragment(0), kept);
    EXPECT_EQ(contour->fragmentCount(), 1);
    EXPECT_EQ(contour->fragment(0), kept);
    // The kept fragment has no segments, so the object's content went with the doomed one, and the
    // extent in z falls from 7 back to 0.
    EXPECT_FALSE(object.hasContent());
    EXPECT_EQ(object.extentZ(), 0.0f);

    delete contour;
    EXPECT_EQ(object.contourCount(), 0);
}

TEST(SlicedContours, AdoptingAFragmentOrContourTakesItOutOfItsFormerObject)
{
    SlicedContoursObject first;
    SlicedContoursFragment* fragment = first.newFragment("moving");
    SlicedContour* contour = first.newContour("moving");
    SlicedContour* staying = first.newContour("staying");
    // This contour stays behind while the fragment it refers to moves away. It has to drop the
    // reference, because a contour may not refer to a fragment of another object.
    staying->addFragment(fragment);
    fragment->newSegment(QPointF(1, 1), 2.0f);
    {
        // The inner scope destroys the second object before the first, so the checks after it run
        // when the moved fragment and contour no longer exist.
        SlicedContoursObject second;
        second.addFragment(fragment);
        second.addContour(contour);
        EXPECT_EQ(first.fragmentCount(), 0);
        EXPECT_EQ(first.contourCount(), 1);
        EXPECT_EQ(staying->fragmentCount(), 0);
        EXPECT_FALSE(first.hasContent());
        EXPECT_TRUE(second.hasContent());
        // Its edits now reach the second object only.
        QSignalSpy firstSpy(&first, SIGNAL(updated(QObject*)));
        QSignalSpy secondSpy(&second, SIGNAL(updated(QObject*)));
        fragment->segment(0)->appendPoint(QPointF(2, 2));
        EXPECT_EQ(firstSpy.count(), 0);
        EXPECT_EQ(secondSpy.count(), 1);
    }
    // The second object took them with it; the first holds nothing dangling.
    EXPECT_EQ(first.fragmentCount(), 0);
    EXPECT_EQ(first.contour(0), staying);
    EXPECT_EQ(first.extentX(), 0.0f);
}

TEST(SlicedContours, DestroyingTheObjectDestroysEverythingBelowIt)
{
    QPointer<SlicedContoursFragment> fragment;
    QPointer<SlicedContour> contour;
    QPointer<SlicedContoursSegment> segment;
    {
        SlicedContoursObject object;
        fragment = object.newFragment("f");
        contour = object.newContour("c");
        contour->addFragment(fragment);
        segment = fragment->newSegment(QPointF(), 1.0f);
        // This fragment starts without a parent. The object becomes its owner through addFragment,
        // so the test must not delete it.
        auto* loose = new SlicedContoursFragment();
        object.addFragment(loose);
        loose->newSegment(QPointF(), 2.0f);
    }
    EXPECT_TRUE(fragment.isNull());
    EXPECT_TRUE(contour.isNull());
    EXPECT_TRUE(segment.isNull());
}

TEST(SlicedContours, SliceWalkVisitsEachDistinctPositionInOrder)
{
    SlicedContoursObject object;
    SlicedContoursFragment* a = object.newFragment("a");
    SlicedContoursFragment* b = object.newFragment("b");
    a->newSegment(QPointF(), 3.0f);
    a->newSegment(QPointF(), 1.5f);
    // Position 1.5 now occurs in both fragments, and the walk has to treat it as one slice. The
    // segments are also added out of order, 3 before 1.5.
    b->newSegment(QPointF(), 1.5f);

    EXPECT_TRUE(object.hasContent());
    EXPECT_EQ(object.firstSlicePosition(), 1.5f);
    // A start need not be a slice position: from 2.0 the next is 3.0 and the previous 1.5. Where
    // no slice lies in the wanted direction the argument comes back unchanged, so 4.0 gives 4.0 as
    // next and 1.0 gives 1.0 as previous.
    const struct {
        float from, next, previous;
    } steps[] = {
        {1.5f, 3.0f, 1.5f}, {3.0f, 3.0f, 1.5f}, {1.0f, 1.5f, 1.0f},
        {2.0f, 3.0f, 1.5f}, {4.0f, 4.0f, 3.0f},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.from);
        EXPECT_EQ(object.nextSlicePosition(s.from), s.next);
        EXPECT_EQ(object.previousSlicePosition(s.from), s.previous);
    }

    // Stepping on from the first position visits 1.5 and 3.0, then stays.
    std::vector<float> visited{object.firstSlicePosition()};
    // A step that returns its own argument marks the end. From 1.5 the walk adds 3.0, and from 3.0
    // it gets 3.0 again and stops. The exact comparison works because the positions are returned
    // unchanged, not computed.
    for (float z = visited.back(); object.nextSlicePosition(z) != z; z = object.nextSlicePosition(z))
        visited.push_back(object.nextSlicePosition(z));
    EXPECT_EQ(visited, (std::vector<float>{1.5f, 3.0f}));
}

TEST(SlicedContours, EmptyObjectHasNoContentLargestFirstPositionAndZeroExtents)
{
    SlicedContoursObject empty;
    SlicedContoursObject fragmentsOnly;
    fragmentsOnly.newFragment("a");
    fragmentsOnly.newContour("c");
    // Fragments and contours without segments do not count as content, so both objects must give
    // the same answers.
    for (SlicedContoursObject* object : {&empty, &fragmentsOnly}) {
        EXPECT_FALSE(object->hasContent());
        // With no position to compare, the search for the smallest one ends at FLT_MAX. Callers
        // have to ask hasContent before they use the result as a slice.
        EXPECT_EQ(object->firstSlicePosition(), FLT_MAX);
        EXPECT_EQ(object->nextSlicePosition(2.5f), 2.5f);
        EXPECT_EQ(object->previousSlicePosition(2.5f), 2.5f);
        EXPECT_EQ(object->extentX(), 0.0f);
        EXPECT_EQ(object->extentY(), 0.0f);
        EXPECT_EQ(object->extentZ(), 0.0f);
    }
}

TEST(SlicedContours, ExtentsAreTheLargestCoordinatesFromZero)
{
    // An extent is the largest coordinate, with 0 as the lower limit, and not the width of the
    // data. In the mixed case x runs from -10 to 2 and gives 2, not 12.
    const struct {
        const char* name;
        std::vector<QPointF> points;
        float z;
        float x, y, zExtent;
    } cases[] = {
        {"positive", {{1, 2}, {7.5, 0.5}, {3, 9.25}}, 4.5f, 7.5f, 9.25f, 4.5f},
        {"all negative stays at 0", {{-1, -2}, {-7, -3}}, -2.0f, 0.0f, 0.0f, 0.0f},
        {"mixed", {{-10, 3}, {2, -30}}, 0.25f, 2.0f, 3.0f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlicedContoursObject object;
        SlicedContoursFragment* fragment = object.newFragment("f");
        SlicedContoursSegment* segment = fragment->newSegment(c.points[0], c.z);
        // The loop starts at 1 because newSegment has already stored point 0.
        for (size_t k = 1; k < c.points.size(); ++k)
            segment->appendPoint(c.points[k]);
        EXPECT_EQ(object.extentX(), c.x);
        EXPECT_EQ(object.extentY(), c.y);
        EXPECT_EQ(object.extentZ(), c.zExtent);
    }
}

TEST(SlicedContours, SegmentWithoutPointsHasADefinedSlicePosition)
{
    // A segment built empty (as a file reader does before its points arrive,
    // or for a stored segment that has none) sits at 0 until told otherwise.
    SlicedContoursSegment bare;
    EXPECT_EQ(bare.z(), 0.0f);
    EXPECT_EQ(bare.pointCount(), 0);
    EXPECT_EQ(bare.length(), 0.0f);

    SlicedContoursObject object;
    SlicedContoursFragment* fragment = object.newFragment("f");
    fragment->addSegment(new SlicedContoursSegment());
    auto* placed = new SlicedContoursSegment();
    placed->setZ(6.75);
    fragment->addSegment(placed);
    // Content is judged by segments and not by points: both segments here are empty, and the
    // object still has content.
    EXPECT_TRUE(object.hasContent());
    // The first segment was never given a position, so its default of 0 is the first slice and
    // comes before 6.75.
    EXPECT_EQ(object.firstSlicePosition(), 0.0f);
    EXPECT_EQ(object.nextSlicePosition(0.0f), 6.75f);
    // With no points the extent in x stays 0, while the extent in z comes from the position that
    // setZ gave.
    EXPECT_EQ(object.extentX(), 0.0f);
    EXPECT_EQ(object.extentZ(), 6.75f);
}

} // namespace

// Adding many points in one go gives exactly what one appendPoint per point
// gives: repeats, steps back, loops cut off at their first point, collinear
// runs, points equal within 1e-12 but not identical, points equal to the
// first point, and coordinates so large that neighbouring doubles lie more
// than 1e-12 apart.
TEST(SlicedContours, AppendingInOneGoPrunesAsAppendingOneByOne)
{
    // The fixed seed makes each run draw the same points again, so a failing run can be repeated
    // with the same standard library.
    std::mt19937 random(50);
    const struct {
        const char* name;
        // A coordinate is offset + scale * cell + jitter. With a jitter of 9e-13 two points of the
        // same cell can lie up to 1.8e-12 apart, so pairs fall on both sides of the 1e-12 limit.
        // Near 1e7 neighbouring doubles are about 1.9e-9 apart, and at 2^22 their spacing doubles
        // from about 4.7e-10 to 9.3e-10.
        double scale, offset, jitter;
    } kinds[] = {
        {"small grid", 1.0, 0.0, 0.0},
        {"within 1e-12", 1.0, 0.0, 9e-13},
        {"beyond 1e-12", 1.0, 0.0, 3e-12},
        {"large coordinates", 1.0, 1e7, 0.0},
        {"around 2^22", 1e-9, 4194304.0 - 2e-9, 0.0},
        {"steps of 1e-12", 1e-12, 0.0, 0.0},
    };
    for (const auto& kind : kinds) {
        for (int run = 0; run < 40; ++run) {
            SCOPED_TRACE(std::string(kind.name) + ", run " + std::to_string(run));
            // The side runs from 2 to 6, so 300 points share at most 36 cells. That makes repeats,
            // steps back and returns to the first point frequent.
            const int side = 2 + run % 5;
            std::uniform_int_distribution<int> cell(0, side - 1);
            std::uniform_real_distribution<double> jitter(-kind.jitter, kind.jitter);
            QVector<QPointF> points;
            for (int k = 0; k < 300; ++k)
                points.append(QPointF(kind.offset + kind.scale * cell(random) + jitter(random),
                                      kind.offset + kind.scale * cell(random) + jitter(random)));
            // Starting with 0, 1 or 2 points checks that the bulk call also prunes against what
            // the segment already holds, and not just within the new points.
            const int already = run % 3;  // points the segment holds before
            SlicedContoursSegment oneByOne, inOneGo;
            for (int k = 0; k < points.size(); ++k)
                oneByOne.appendPoint(points[k]);
            for (int k = 0; k < already; ++k)
                inOneGo.appendPoint(points[k]);
            // Here mid(already) passes everything from that index on, so both segments receive the
            // same 300 points in the same order.
            inOneGo.appendPoints(points.mid(already));
            // The assertion ends the test at the first difference, and the trace above names the
            // kind and the run.
            ASSERT_EQ(oneByOne.pointsSnapshot(), inOneGo.pointsSnapshot());
        }
    }
}

TEST(SlicedContours, AppendingInOneGoAnnouncesOnceWhenAnythingChanged)
{
    SlicedContoursSegment segment(QPointF(1, 1), 0.0f, nullptr);
    QSignalSpy spy(&segment, SIGNAL(updated(QObject*)));
    // Both points equal the one the segment already holds, so nothing is stored and no signal may
    // follow.
    segment.appendPoints({QPointF(1, 1), QPointF(1, 1)});
    EXPECT_EQ(spy.count(), 0);
    // No three successive points lie on one line, so none is pruned and the count becomes 1 + 3 =
    // 4. The three additions still share one signal.
    segment.appendPoints({QPointF(2, 3), QPointF(4, 1), QPointF(5, 7)});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(segment.pointCount(), 4);
}
