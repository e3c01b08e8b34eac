// The contour tools of the slice view on a phantom: tracing strokes along the
// edge points of a disc (continuing, snapping, merging, the replacement
// question), guessing between two clicks, erasing, the scoring functions and
// the guess path, and the messages of the three tools.
#include "segmentation/EdgePointExtractor.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "views/QStackedSliceView.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include "recordingobject.h"
#include "sliceviewsupport.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

namespace {

using testutil::MessageBoxAnswerer;
using testutil::RecordingImageObject;
using testutil::sendMouse;

// The literal serves the conversions between degrees and radians in the helpers below. Angles are
// in degrees about the disc's centre wherever a test mentions them.
const double kPi = 3.14159265358979323846;

// A view that counts its frames.
class CountingView : public QStackedSliceView
{
public:
    using QStackedSliceView::QStackedSliceView;
    // Read before and after an action to tell whether the view repainted. Tests compare it with an
    // earlier reading and never with a fixed number, because showing the view already paints
    // frames.
    int frames = 0;

protected:
    void paintGL() override
    {
        // Counted before the base class draws, so a frame is registered however the base
        // implementation finishes.
        ++frames;
        QStackedSliceView::paintGL();
    }
};

double angleOf(const QPointF& p)
{
    double a = std::atan2(p.y() - 32.0, p.x() - 32.0) * 180.0 / kPi;
    return a < -1.0 ? a + 360.0 : a;
}

// How far the point's angle lies from the given one, in degrees (0 to 180).
double degreesFrom(const QPointF& p, double degrees)
{
    // The difference is taken modulo a full turn and then folded onto the shorter way round. A
    // point at 358 against 0 gives 358, which folds to 2; without the fold a stroke ending just
    // below the zero direction would look almost a full turn away.
    const double d = std::fmod(std::fabs(angleOf(p) - degrees), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// Distance from the disc's centre in mm. Points on the disc's edge give about 20, whereas the raw
// cursor of most strokes gives about 21, so the result tells snapped points from unsnapped ones.
double radiusOf(const QPointF& p)
{
    return std::hypot(p.x() - 32.0, p.y() - 32.0);
}

// The disc phantom: a 64 x 64 x 3 volume of 1 mm voxels with a disc of radius
// 20 mm about (32, 32), grey 200 on 40; its edge points (the analyzed layer,
// added first), the volume and a contours object with two fragments, the
// first edited; a 256 x 256 view (4 px per mm) at slice 1 (z = 1.5).
struct Phantom
{
    // Declared before the extractor that is built on it, so it is destroyed after the extractor.
    std::unique_ptr<VaroImageObject> volume;
    std::unique_ptr<ConventionalSliceEdgePointExtractor> edges;
    // Held by value, as the volume and the extractor are held by unique_ptr: the composition gets
    // plain pointers and the phantom keeps ownership. The composition is declared later than the
    // objects it refers to and so is destroyed before them.
    SlicedContoursObject contours;
    SlicedContoursFragment* edited;
    SlicedContoursFragment* other;
    ImageComposition composition{nullptr};
    // Answers the message boxes that the view opens and records each one in boxes. A test that
    // expects a question queues its answer before the action that raises it.
    MessageBoxAnswerer answerer;
    std::unique_ptr<CountingView> view;
    // Coordinates of the edge points of slice 1 as float pairs, the type the extractor delivers.
    // Lookup is by exact equality, so a point that was moved or interpolated even slightly is not
    // found.
    std::set<std::pair<float, float>> slice1;

    // Builds the layers first, then the composition, then the view on top of it. The view must be
    // shown and reset before the scale check, and the working plane must be set before any
    // position is computed, because the positions are taken in the plane z = 1.5.
    Phantom()
    {
        volume.reset(testutil::makeByteVolume(64, 64, 3, 1, 1, 1, [](int x, int y, int) {
            // The test uses voxel centres. In row 31, column 51 has its centre 19.5 to the right
            // and 0.5 up, so 380.5 is within 400 and the voxel is bright; column 52 at 20.5 is
            // outside. The step therefore lies at x = 52, which is 20 mm from the centre.
            const double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
            return dx * dx + dy * dy <= 20.0 * 20.0 ? 200 : 40;
        }));
        edges.reset(new ConventionalSliceEdgePointExtractor(volume.get()));
        edited = contours.newFragment("edited");
        other = contours.newFragment("other");
        // The order matters: the extractor goes in first and becomes the layer that tracing and
        // guessing query for edge points.
        composition.addImageObject(edges.get());
        composition.addImageObject(volume.get());
        composition.addImageObject(&contours);
        // The contour tools write to the edited object. The second fragment stays unedited, so
        // tests can check that it is used for snapping but not changed.
        composition.setEditedObject(edited);
        view.reset(new CountingView(nullptr, &composition));
        // The unique_ptr owns the view. If closing the widget deleted it as well, it would be
        // destroyed twice.
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        view->resize(256, 256);
        EXPECT_TRUE(testutil::showAndExpose(view.get()));
        view->resetView();
        view->setWorkingPlaneZ(1.5);
        view->setInteractBaseModeTrace();
        // 256 pixels over 64 mm give 4. Since mouse positions are whole pixels, coordinates that
        // are multiples of 0.25 mm can be hit exactly, and several tests below rely on that.
        EXPECT_EQ(view->currentView()[0][0], 4.0) << "4 px per mm";
        for (const EdgePoint* e : edges->edgePoints(1))
            slice1.insert({e->x(), e->y()});
        // Guards the fixture itself: with an empty or nearly empty set the nearest-point search
        // and the membership checks would say nothing about tracing.
        EXPECT_GT(slice1.size(), 100u);
    }
    // Destroys the view before any other member, while the composition, the layers and the
    // contours it shows still exist.
    ~Phantom() { view.reset(); }

    // The centred position of (x, y) in the plane.
    QPoint at(double x, double y) const
    {
        return testutil::centredPositionOf(view.get(), x, y, 1.5);
    }
    QPoint polar(double r, double degrees) const
    {
        // The disc's centre is the origin and the result is a widget position, rounded to whole
        // pixels. A radius of 21 puts the cursor about 1 mm outside the edge, so a point found on
        // the edge must have been snapped.
        const double a = degrees * kPi / 180.0;
        return at(32.0 + r * std::cos(a), 32.0 + r * std::sin(a));
    }
    bool isEdgePoint(const QPointF& p) const
    {
        // The cast back to float undoes the widening to double in QPointF without loss, so an
        // untouched edge point compares equal to its entry in the set.
        return slice1.count({float(p.x()), float(p.y())}) != 0;
    }
    // The slice-1 edge point nearest to the circle point at the angle.
    QPointF edgePointAt(double degrees) const
    {
        const double a = degrees * kPi / 180.0;
        const QPointF target(32.0 + 20.0 * std::cos(a), 32.0 + 20.0 * std::sin(a));
        QPointF best;
        // Starts at the largest double so that the first point is accepted. The comparison is
        // strict, so of two equally near points the earlier one in the set's order, smaller x and
        // then smaller y, is kept. The result is (0, 0) if the set is empty.
        double bestDistance = DBL_MAX;
        for (const auto& p : slice1) {
            const double d = std::hypot(p.first - target.x(), p.second - target.y());
            if (d < bestDistance) {
                bestDistance = d;
                best = QPointF(p.first, p.second);
            }
        }
        return best;
    }

    // For a press Qt reports the button both as the cause and as held, which is why it is passed
    // twice. A press while another button is already down needs a different held set, so such
    // tests call sendMouse directly.
    void press(const QPoint& p, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendMouse(view.get(), QEvent::MouseButtonPress, p, button, button, modifiers);
    }
    // A move has no causing button in Qt; what the stroke reacts to is the set of held buttons.
    void move(const QPoint& p, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendMouse(view.get(), QEvent::MouseMove, p, Qt::NoButton, buttons, modifiers);
    }
    // The released button is no longer among the held ones, hence the empty set.
    void release(const QPoint& p, Qt::MouseButton button)
    {
        sendMouse(view.get(), QEvent::MouseButtonRelease, p, button, Qt::NoButton);
    }
    // A stroke at radius r from one angle to another in steps of 3 degrees.
    void arc(double r, double from, double to, Qt::MouseButton button = Qt::LeftButton,
             bool releaseAtEnd = true)
    {
        press(polar(r, from), button);
        // The sign follows the direction, so a stroke can also run towards smaller angles. The end
        // is reached by a move only if the span is a multiple of 3: from 200 to 121 the last move
        // is at 122 and the release follows at 121. The small tolerance keeps a last step that
        // rounding has pushed slightly past the end.
        const double step = to > from ? 3.0 : -3.0;
        for (double a = from + step; step > 0 ? a <= to + 1e-9 : a >= to - 1e-9; a += step)
            move(polar(r, a), button);
        // Without the release the stroke is still open when the helper returns, and the caller has
        // to end it.
        if (releaseAtEnd)
            release(polar(r, to), button);
    }
    // A segment of the edited fragment made of the edge points at the angles.
    SlicedContoursSegment* edgeSegment(double from, double to, double step = 3.0)
    {
        // Points are taken straight from the edge set, without the mouse, so the segment is known
        // exactly. The end angle is included only if the steps hit it: from 0 to 100 in steps of 3
        // the last point lies at 99.
        SlicedContoursSegment* s = edited->newSegment(edgePointAt(from), 1.5f);
        for (double a = from + step; a <= to + 1e-9; a += step)
            s->appendPoint(edgePointAt(a));
        return s;
    }
};

// ---------------------------------------------------------------- scoring

TEST(TraceScoring, ScoresAndBestPoints)
{
    EdgePoint a(3.0f, 4.0f, 7.0f, 0.5f);
    // The cursor is 5 away from the point, as 3 and 4 are the legs of a 3-4-5 triangle. The value
    // fits half the magnitude plus 2 to the power of minus the distance: 0.25 + 1/32 = 0.28125.
    EXPECT_EQ(traceScore(&a, 0, 0, 0), 0.28125f);
    // Zero magnitude and zero distance in the plane leave the whole score to nearness, 2 to the
    // power 0 = 1. The z values 9 and -40 would spoil this if they entered the distance.
    EdgePoint under(1.0f, 2.0f, 9.0f, 0.0f);
    EXPECT_EQ(traceScore(&under, 1, 2, -40), 1.0f) << "z is not used";
    EdgePoint flagged(1.0f, 2.0f, 0.0f, 0.9f);
    testutil::setFlag(&flagged);
    // The flag overrides everything else: the point lies right under the cursor and has a
    // magnitude of 0.9, yet it scores nothing.
    EXPECT_EQ(traceScore(&flagged, 1, 2, 0), 0.0f);

    struct Case
    {
        const char* what;
        std::vector<EdgePoint*> candidates;
        float x, y, z;
        int chosen;  // index, or -1 for a free point at (x, y, z)
    };
    EdgePoint left(-1.0f, 0.0f, 0.0f, 0.3f), right(1.0f, 0.0f, 0.0f, 0.3f);
    // At a distance of 40 the nearness term is about 1e-12 and vanishes in float, so the score is
    // half the magnitude: 0.1 for the first point, which is just enough, and 0.09995 for the
    // second, which is not.
    EdgePoint far(40.0f, 0.0f, 0.0f, 0.2f), farWeak(40.0f, 0.0f, 0.0f, 0.1999f);
    const Case cases[] = {
        {"equal scores keep the earlier", {&left, &right}, 0, 0, 0, 0},
        {"equal scores keep the earlier", {&right, &left}, 0, 0, 0, 0},
        {"the nearer wins", {&left, &right}, 0.5f, 0, 0, 1},
        {"a flagged point is never chosen", {&flagged}, 1, 2, 0, -1},
        {"a flagged point is never chosen", {&flagged, &far}, 1, 2, 0, 1},
        {"a score of exactly 0.1 is used", {&far}, 0, 0, 3, 0},
        {"just below 0.1 a free point", {&farWeak}, 0, 0, 3, -1},
        {"an empty list a free point", {}, 5, 6, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<EdgePoint*> list(c.candidates.begin(), c.candidates.end());
        // Ownership depends on the outcome. A point picked from the list remains the list's,
        // whereas a free point is newly allocated and belongs to the caller, who must delete it.
        EdgePoint* best = bestTracePoint(list, c.x, c.y, c.z);
        ASSERT_NE(best, nullptr);
        if (c.chosen >= 0) {
            EXPECT_EQ(best, list[c.chosen]);
        } else {
            // The free point carries the cursor's own coordinates, including z, and a magnitude of
            // 0. Checking that it is not in the list comes first, since deleting a candidate would
            // destroy a stack object.
            EXPECT_FALSE(list.contains(best));
            EXPECT_EQ(best->x(), c.x);
            EXPECT_EQ(best->y(), c.y);
            EXPECT_EQ(best->z(), c.z);
            EXPECT_EQ(best->magnitude(), 0.0f);
            delete best;
        }
    }
}

TEST(TraceScoring, ReplacementQuestionThresholds)
{
    struct Case
    {
        float replaced, stroke, g;
        bool asks;
    };
    // The cases fit two strict conditions that must both hold: the replaced length exceeds twice
    // the stroke, and it exceeds 16 times g. With 20 against 10 the first fails at equality; with
    // g = 1.25 the second does, since 16 * 1.25 = 20; 16.01 passes where 16 does not.
    for (const Case& c : {Case{20, 5, 1, true}, Case{20, 10, 1, false}, Case{20, 5, 1.25f, false},
                          Case{20, 9.99f, 1, true}, Case{0, 0, 0, false}, Case{16.01f, 0, 1, true},
                          Case{16, 0, 1, false}}) {
        EXPECT_EQ(replacementAsks(c.replaced, c.stroke, c.g), c.asks)
            << c.replaced << " against " << c.stroke << " with g " << c.g;
    }
}

TEST(GuessPath, BendsThePriorSegmentTowardsStartAndEnd)
{
    SlicedContoursFragment fragment;
    // A hook (0,0) (2,0) (2,2) (0,2): edges of 2, total 6 between the ends.
    SlicedContoursSegment* hook = fragment.newSegment(QPointF(0, 0), 5.0f);
    for (QPointF p : {QPointF(2, 0), QPointF(2, 2), QPointF(0, 2)})
        hook->appendPoint(p);
    ASSERT_EQ(hook->pointCount(), 4);
    // A segment with a single point has a position but no course, so it cannot lend a shape to the
    // guess.
    SlicedContoursSegment* dot = fragment.newSegment(QPointF(1, 1), 5.0f);

    // The heights differ on purpose: the points between the two ends must take z from the start,
    // not from the end and not a blend of both.
    const Vector3f start(0, -1, 5), end(-1, 2, 6);
    struct Case
    {
        const char* what;
        Vector3f start, end;
        SlicedContoursSegment* prior;
        std::vector<Vector3f> path;
    };
    // The hook's points lie at t = 0, 1/3, 2/3 and 1 of its length. Each is moved by (1 - t)² of
    // the offset at the start, here (0, -1), plus t² of the offset at the end, here (-1, 0). So
    // (2, 0) becomes (2 - 1/9, -4/9), and (2, 2) at t = 2/3 becomes (2 - 4/9, 2 - 1/9).
    const float a1 = 4.0f / 9, b1 = 1.0f / 9;  // (1 - t)² and t² at t = 1/3
    // The bent hook already begins and ends at the given places, so the first two points of such a
    // path coincide, and the last two differ at most in z. In the last case (2, 0) is the nearest
    // hook point for both ends, no stretch remains between them, and the path is a straight line.
    const Case cases[] = {
        {"no prior segment", start, end, nullptr, {start, end}},
        {"forwards along the hook",
         start,
         end,
         hook,
         {start, Vector3f(0, -1, 5), Vector3f(2 - b1, -a1, 5), Vector3f(2 - a1, 2 - b1, 5),
          Vector3f(-1, 2, 5), end}},
        {"backwards along the hook",
         end,
         start,
         hook,
         {end, Vector3f(-1, 2, 6), Vector3f(2 - a1, 2 - b1, 6), Vector3f(2 - b1, -a1, 6),
          Vector3f(0, -1, 6), start}},
        {"one point: no shape", start, end, dot, {start, end}},
        {"both ends nearest to one point", Vector3f(3, -1, 5), Vector3f(3, 0.5f, 5), hook,
         {Vector3f(3, -1, 5), Vector3f(3, 0.5f, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<Vector3f> path = guessPath(c.start, c.end, c.prior);
        // The sizes must agree before the loop, which indexes both lists with the same counter.
        ASSERT_EQ(size_t(path.size()), c.path.size());
        for (int i = 0; i < path.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(path[i][k], c.path[i][k]) << "point " << i << " axis " << k;
    }
}

TEST(GuessPath, WalkAppendsTheBestEdgePointsAndStaysFinite)
{
    // Edge points along y = 0 every 0.5, gradients along y; the walk from
    // (0, 0.4) to (3, 0.4) appends them in order.
    RecordingImageObject line;
    line.nearOnly = true;
    line.ex = line.ey = 10;
    for (int i = 0; i <= 6; ++i)
        line.points.emplace_back(0.5f * i, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0, 0, 0);
    ImageComposition composition(nullptr);
    composition.addImageObject(&line);
    SlicedContoursFragment fragment;
    // The seed lies on the walk's line, 0.4 off the edge points. It remains point 0 of the
    // segment, which is why the check below begins at index 1.
    SlicedContoursSegment* segment = fragment.newSegment(QPointF(0, 0.4), 0.0f);
    guessAlongPath(segment, {Vector3f(0, 0.4f, 0), Vector3f(3, 0.4f, 0)}, &composition);
    ASSERT_GE(segment->pointCount(), 3);
    double lastX = -1;
    for (int i = 1; i < segment->pointCount(); ++i) {
        const QPointF p = segment->point(i);
        EXPECT_EQ(p.y(), 0.0) << i;
        // Strictly increasing x also rules out duplicates: several steps of 0.1 pass each edge
        // point, and it may still be appended just once.
        EXPECT_GT(p.x(), lastX) << "in walking order";
        lastX = p.x();
    }
    // The walk ends at x = 3, so at least the last but one edge point, at 2.5, must have been
    // reached.
    EXPECT_GE(lastX, 2.5);
    // One query per step of 0.1 up to the end, where the walk lands exactly.
    EXPECT_GE(line.queries.size(), 30u);
    EXPECT_LE(line.queries.size(), 31u);
    for (const auto& q : line.queries)
        EXPECT_EQ(q[3], 5.0f) << "5 granularities";

    // A path with repeated points (an edge of no length) stays finite.
    line.queries.clear();
    SlicedContoursSegment* again = fragment.newSegment(QPointF(0, 0.4), 0.0f);
    // The first and the last edge of this path have length 0. Deriving a direction from them by
    // dividing by the length would give NaN, which would then spread into the appended points.
    guessAlongPath(again,
                   {Vector3f(0, 0.4f, 0), Vector3f(0, 0.4f, 0), Vector3f(1, 0.4f, 0),
                    Vector3f(1, 0.4f, 0)},
                   &composition);
    for (const QPointF& p : again->pointsSnapshot())
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    EXPECT_GE(again->pointCount(), 2);
}

// ---------------------------------------------------------------- strokes

TEST(Tracing, StrokeAlongTheDiscFollowsItsEdgePoints)
{
    Phantom ph;
    // The cursor runs 1 mm outside the disc, so the checks below tell points taken from the edge
    // layer from points taken at the cursor.
    ph.arc(21, 0, 300);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    SlicedContoursSegment* s = ph.edited->segment(0);
    EXPECT_EQ(s->z(), 1.5f);
    const QVector<QPointF> points = s->pointsSnapshot();
    ASSERT_GT(points.size(), 20);
    for (const QPointF& p : points) {
        EXPECT_TRUE(ph.isEdgePoint(p)) << p.x() << ", " << p.y();
        // The tolerance is well below the 1 mm between the cursor's path and the edge. Raw cursor
        // positions at radius 21 would fail here.
        EXPECT_NEAR(radiusOf(p), 20.0, 0.25);
    }
    EXPECT_LE(degreesFrom(points.first(), 0.0), 4.0);
    EXPECT_LE(degreesFrom(points.last(), 300.0), 4.0);
    EXPECT_TRUE(ph.answerer.boxes.empty());
    // Releasing the button ends the stroke, and the view must let go of the segment, which stays
    // in the fragment.
    EXPECT_EQ(ph.view->tracedSegment(), nullptr);
    EXPECT_EQ(ph.other->segmentCount(), 0);
}

TEST(Tracing, PressesAtSegmentEndsContinueTheSegment)
{
    Phantom ph;
    ph.arc(21, 30, 300);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    SlicedContoursSegment* s = ph.edited->segment(0);
    const QPointF first = s->point(0);
    const int count = s->pointCount();

    // At its first point: the stroke goes in front.
    ph.press(ph.at(first.x(), first.y()), Qt::LeftButton);
    // Continuing at an end works on the existing segment itself: no new segment is made, and the
    // continued segment stays null. That one is set when a stroke leaves a segment from its
    // middle.
    EXPECT_EQ(ph.view->tracedSegment(), s);
    EXPECT_EQ(ph.view->traceDirection(), -1);
    EXPECT_EQ(ph.view->continuedSegment(), nullptr);
    for (double a = 27; a >= 0; a -= 3)
        ph.move(ph.polar(21, a), Qt::LeftButton);
    ph.release(ph.polar(21, 0), Qt::LeftButton);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    // The old first point must survive inside the segment, since the new points go before it and
    // replace nothing.
    EXPECT_GT(s->pointCount(), count);
    EXPECT_LE(degreesFrom(s->point(0), 0.0), 4.0);
    EXPECT_TRUE(s->pointsSnapshot().contains(first));

    // At its last point: at the end.
    const QPointF last = s->lastPoint();
    // The same segment is now continued at the other end, so the direction turns to 1, and the
    // points put in front by the first stroke must not move.
    ph.press(ph.at(last.x(), last.y()), Qt::LeftButton);
    EXPECT_EQ(ph.view->tracedSegment(), s);
    EXPECT_EQ(ph.view->traceDirection(), 1);
    for (double a = 303; a <= 345; a += 3)
        ph.move(ph.polar(21, a), Qt::LeftButton);
    ph.release(ph.polar(21, 345), Qt::LeftButton);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    EXPECT_LE(degreesFrom(s->lastPoint(), 345.0), 4.0);
    EXPECT_LE(degreesFrom(s->point(0), 0.0), 4.0);
    for (const QPointF& p : s->pointsSnapshot())
        EXPECT_TRUE(ph.isEdgePoint(p));
    EXPECT_TRUE(ph.answerer.boxes.empty());
}

TEST(Tracing, SnapsToSegmentEndsAndContourPoints)
{
    Phantom ph;
    // A segment of the other fragment, far from the disc's edge.
    SlicedContoursSegment* mark = ph.other->newSegment(QPointF(8, 10), 1.5f);
    mark->appendPoint(QPointF(9, 16));
    mark->appendPoint(QPointF(8, 22));

    // A press within 0.5 of an end starts exactly there; passing within 0.5
    // of an end adds the end itself; elsewhere free points at the cursor.
    ph.press(ph.at(8.25, 10.25), Qt::LeftButton);
    SlicedContoursSegment* s = ph.view->tracedSegment();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->point(0), QPointF(8, 10));
    ph.move(ph.at(10, 14), Qt::LeftButton);
    ph.move(ph.at(10, 19), Qt::LeftButton);
    ph.move(ph.at(8.25, 21.75), Qt::LeftButton);
    ph.move(ph.at(5, 25), Qt::LeftButton);
    ph.release(ph.at(5, 25), Qt::LeftButton);
    const QVector<QPointF> expected{QPointF(8, 10), QPointF(10, 14), QPointF(10, 19),
                                    QPointF(8, 22), QPointF(5, 25)};
    EXPECT_EQ(s->pointsSnapshot(), expected);

    // With Alt: the nearest contour point within 2, start and moves.
    ph.press(ph.at(10.5, 16.5), Qt::LeftButton, Qt::AltModifier);
    s = ph.view->tracedSegment();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->point(0), QPointF(9, 16));
    ph.move(ph.at(12.5, 11), Qt::LeftButton, Qt::AltModifier);
    // A second move to the same place must not add the point again: the expected list holds (12.5,
    // 11) once.
    ph.move(ph.at(12.5, 11), Qt::LeftButton);
    ph.release(ph.at(12.5, 11), Qt::LeftButton);
    EXPECT_EQ(s->pointsSnapshot(), (QVector<QPointF>{QPointF(9, 16), QPointF(12.5, 11)}))
        << "no contour point within 2 of (12.5, 11): a free point";

    // Without Alt the contour point is not taken.
    ph.press(ph.at(10.5, 16.5), Qt::LeftButton);
    EXPECT_EQ(ph.view->tracedSegment()->point(0), QPointF(10.5, 16.5));
    ph.release(ph.at(10.5, 16.5), Qt::LeftButton);
    EXPECT_TRUE(ph.answerer.boxes.empty());
}

TEST(Tracing, ButtonsDecideWhichPointsAreAdded)
{
    Phantom ph;
    // Right button: the raw cursor, edge points ignored.
    std::set<std::pair<double, double>> cursors;
    ph.press(ph.polar(21, 200), Qt::RightButton);
    SlicedContoursSegment* s = ph.view->tracedSegment();
    ASSERT_NE(s, nullptr);
    auto record = [&] {
        const Vector4d c = ph.view->cursorPoint();
        // Rounded to float because the lookup below demands exact equality with the points stored
        // in the segment.
        cursors.insert({float(c[0]), float(c[1])});
    };
    record();
    for (double a = 203; a <= 240; a += 3) {
        // The radius alternates between 21.25 at odd angles and 20.5 at even ones, so the cursor
        // zigzags. A stroke that still snapped to the edge would produce points missing from the
        // recorded set.
        ph.move(ph.polar(20.5 + (int(a) % 2) * 0.75, a), Qt::RightButton);
        record();
    }
    ph.release(ph.polar(21, 240), Qt::RightButton);
    ASSERT_GT(s->pointCount(), 5);
    for (const QPointF& p : s->pointsSnapshot())
        EXPECT_EQ(cursors.count({p.x(), p.y()}), 1u) << p.x() << ", " << p.y();

    // Middle button alone: only snapped targets.
    SlicedContoursSegment* mark = ph.other->newSegment(QPointF(8, 10), 1.5f);
    mark->appendPoint(QPointF(8, 22));
    // Away from any end the first point is the cursor itself. Of the moves that follow, the one to
    // (8.5, 22) is 0.5 from the end (8, 22) and snaps; its neighbours at y = 21 and y = 23 are
    // more than 1 away and add nothing.
    ph.press(ph.at(12, 16), Qt::MiddleButton);
    s = ph.view->tracedSegment();
    ASSERT_NE(s, nullptr);
    for (double y = 17; y <= 24; y += 1)
        ph.move(ph.at(9.5 - (y - 17) * 0.2, y), Qt::MiddleButton);
    ph.release(ph.at(8, 24), Qt::MiddleButton);
    EXPECT_EQ(s->pointsSnapshot(), (QVector<QPointF>{QPointF(12, 16), QPointF(8, 22)}));

    // A click without movement leaves nothing.
    const int segments = ph.edited->segmentCount();
    ph.press(ph.polar(21, 100), Qt::LeftButton);
    EXPECT_NE(ph.view->tracedSegment(), nullptr);
    ph.release(ph.polar(21, 100), Qt::LeftButton);
    // The press does create a segment, as the line before shows, so the release has to remove it
    // again when nothing was added to its one point.
    EXPECT_EQ(ph.edited->segmentCount(), segments);

    // A second button during a stroke starts a new stroke; the first stays
    // as it was, unmerged.
    ph.press(ph.polar(21, 100), Qt::LeftButton);
    SlicedContoursSegment* firstStroke = ph.view->tracedSegment();
    for (double a = 103; a <= 130; a += 3)
        ph.move(ph.polar(21, a), Qt::LeftButton);
    const QVector<QPointF> firstPoints = firstStroke->pointsSnapshot();
    // Sent directly because the left button is still held and must appear in the held set. The
    // position at radius 26 is about 6 mm from the first stroke, so the press is not taken as
    // picking up that stroke's end.
    sendMouse(ph.view.get(), QEvent::MouseButtonPress, ph.polar(26, 130), Qt::RightButton,
              Qt::LeftButton | Qt::RightButton);
    EXPECT_NE(ph.view->tracedSegment(), firstStroke);
    for (double a = 133; a <= 150; a += 3)
        ph.move(ph.polar(25, a), Qt::LeftButton | Qt::RightButton);
    // Releasing the right button ends the second stroke although the left one is still down. Both
    // strokes then remain as separate segments, hence two more than before.
    sendMouse(ph.view.get(), QEvent::MouseButtonRelease, ph.polar(25, 150), Qt::RightButton,
              Qt::LeftButton);
    EXPECT_EQ(ph.edited->segmentCount(), segments + 2);
    EXPECT_EQ(firstStroke->pointsSnapshot(), firstPoints);
    EXPECT_TRUE(ph.answerer.boxes.empty());
}

TEST(Tracing, ReleaseMergesIntoNeighbours)
{
    Phantom ph;
    // A stroke ending on a segment of the fragment merges into it.
    SlicedContoursSegment* s1 = ph.edgeSegment(0, 120);
    // The stroke runs from 200 down to 121, against the direction of s1. After merging, s1 still
    // starts at 0 and now ends at 200, so the stroke's points have been attached in reverse order.
    ph.arc(21, 200, 121);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    EXPECT_EQ(ph.edited->segment(0), s1);
    EXPECT_LE(degreesFrom(s1->point(0), 0.0), 2.0);
    EXPECT_LE(degreesFrom(s1->lastPoint(), 200.0), 4.0);

    // A stroke from the middle of one segment (continued) to another: it
    // joins the first, which then joins the second.
    delete s1;
    SlicedContoursSegment* a = ph.edgeSegment(0, 100);
    SlicedContoursSegment* b = ph.edgeSegment(141, 240);
    // A point of a (merging looks for the stroke's ends near a's points).
    QPointF middle;
    for (const QPointF& p : a->pointsSnapshot())
        if (degreesFrom(p, 88) < degreesFrom(middle, 88))
            middle = p;
    ph.press(ph.at(middle.x(), middle.y()), Qt::LeftButton);
    // A press on an inner point starts a new segment and remembers the one it came from; contrast
    // this with a press at an end, where the traced segment is the existing one.
    EXPECT_EQ(ph.view->continuedSegment(), a);
    EXPECT_NE(ph.view->tracedSegment(), a);
    for (double angle = 93; angle <= 138; angle += 3)
        ph.move(ph.polar(21, angle), Qt::LeftButton);
    ph.move(ph.polar(21, 140), Qt::LeftButton);
    ph.release(ph.polar(21, 140), Qt::LeftButton);
    // The tail of a beyond the press, about 11 degrees or 4 mm, gets replaced. The stroke is
    // several times as long, so the loss is too small to raise the question.
    EXPECT_TRUE(ph.answerer.boxes.empty());
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    // It is b that survives, extended at its front to 0 degrees. Pointers to a and to the stroke's
    // own segment must not be used from here on.
    EXPECT_EQ(ph.edited->segment(0), b);
    EXPECT_LE(degreesFrom(b->point(0), 0.0), 2.0);
    EXPECT_LE(degreesFrom(b->lastPoint(), 240.0), 2.0);
    for (const QPointF& p : b->pointsSnapshot())
        EXPECT_TRUE(ph.isEdgePoint(p));
    EXPECT_EQ(ph.view->continuedSegment(), nullptr);
    EXPECT_EQ(ph.view->tracedSegment(), nullptr);
}

TEST(Tracing, ReplacementQuestionOkAndCancel)
{
    Phantom ph;
    SlicedContoursSegment* s1 = ph.edgeSegment(0, 300);
    const QVector<QPointF> whole = s1->pointsSnapshot();

    // A right stroke out of the middle of s1: merging it would cut off the
    // part of s1 before it.
    auto spur = [&](QMessageBox::StandardButton answer) {
        ph.answerer.answers.push_back(answer);
        const QPointF on = ph.edgePointAt(150);
        ph.press(ph.at(on.x(), on.y()), Qt::RightButton);
        EXPECT_EQ(ph.view->continuedSegment(), s1);
        for (double r = 21; r <= 26; r += 1)
            ph.move(ph.polar(r, 150), Qt::RightButton);
        float replaced = 0;
        // The probe has to happen before the release, while the stroke's segment still exists. It
        // refuses the merge and reports the length without changing either segment. About half of
        // s1, some 52 mm, stands against a spur of roughly 6 mm, so both thresholds for asking are
        // exceeded.
        EXPECT_FALSE(s1->mergeStroke(ph.view->tracedSegment(), &replaced));
        EXPECT_TRUE(replacementAsks(replaced, ph.view->tracedSegment()->length(), 1.0f));
        ph.release(ph.polar(26, 150), Qt::RightButton);
        return replaced;
    };

    const float replaced = spur(QMessageBox::Cancel);
    ASSERT_EQ(ph.answerer.boxes.size(), 1u);
    const MessageBoxAnswerer::Box& box = ph.answerer.boxes[0];
    // The number is shown with up to six significant digits and without trailing zeros, which is
    // also the default of QString::number, as the next check confirms.
    EXPECT_EQ(box.text, QString("%1 mm will be replaced.").arg(double(replaced), 0, 'g', 6));
    EXPECT_EQ(box.text, QString::number(double(replaced)) + " mm will be replaced.");
    EXPECT_EQ(box.title, QCoreApplication::applicationName());
    EXPECT_EQ(box.parent, ph.view.get());
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.defaultButton, QMessageBox::Ok);
    // Cancel: the stroke's own segment goes, s1 is untouched.
    EXPECT_EQ(ph.edited->segmentCount(), 1);
    EXPECT_EQ(s1->pointsSnapshot(), whole);

    spur(QMessageBox::Ok);
    ASSERT_EQ(ph.answerer.boxes.size(), 2u);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    // With Ok the part of s1 before the branch is given up and the spur takes its place, so the
    // segment now begins at radius 26, where the mouse was released.
    EXPECT_NE(s1->pointsSnapshot(), whole) << "merged";
    EXPECT_NEAR(radiusOf(s1->point(0)), 26.0, 0.2) << "the spur's tip is now an end";
}

TEST(Tracing, CancelAfterJoiningRestoresTheJoinedSegment)
{
    Phantom ph;
    SlicedContoursSegment* rim = ph.edgeSegment(0, 300);
    const QVector<QPointF> rimPoints = rim->pointsSnapshot();
    // A short segment inside the disc; a right stroke from its end to the rim.
    SlicedContoursSegment* inner = ph.edited->newSegment(QPointF(22, 40), 1.5f);
    inner->appendPoint(QPointF(19.5, 41));
    const QVector<QPointF> innerPoints = inner->pointsSnapshot();
    // Guarded, since a wrong undo could delete the segment. The pointer then turns null and the
    // test fails cleanly before the raw pointer is used.
    QPointer<SlicedContoursSegment> innerAlive = inner;
    ph.answerer.answers.push_back(QMessageBox::Cancel);
    ph.press(ph.at(19.5, 41), Qt::RightButton);
    // The press hits the last point of the inner segment, so the stroke writes directly into it.
    // Cancel therefore cannot simply drop the traced segment, as it does for a spur; the state
    // before the press has to be put back.
    ASSERT_EQ(ph.view->tracedSegment(), inner);
    for (QPointF p : {QPointF(18, 41.5), QPointF(16.5, 42), QPointF(15.5, 42)})
        ph.move(ph.at(p.x(), p.y()), Qt::RightButton);
    EXPECT_GT(inner->pointCount(), 2);
    // The release is 19.3 mm from the centre and thus within 1 mm of the rim, near 149 degrees.
    // Joining there would cut off about half of the rim, which raises the question.
    ph.release(ph.at(15.5, 42), Qt::RightButton);
    ASSERT_EQ(ph.answerer.boxes.size(), 1u) << "the rim would lose half its length";
    ASSERT_EQ(ph.edited->segmentCount(), 2);
    ASSERT_TRUE(innerAlive) << "the segment the user had is kept";
    EXPECT_EQ(inner->pointsSnapshot(), innerPoints) << "back to its points before the press";
    EXPECT_EQ(rim->pointsSnapshot(), rimPoints);
}

TEST(Tracing, SegmentsDeletedDuringAStrokeEndItQuietly)
{
    Phantom ph;
    ph.press(ph.polar(21, 10), Qt::LeftButton);
    for (double a = 13; a <= 40; a += 3)
        ph.move(ph.polar(21, a), Qt::LeftButton);
    // The view must notice the deletion by itself: its pointer reads null at once, and the moves
    // that follow neither touch the dead segment nor start another one.
    delete ph.view->tracedSegment();  // erased in another view
    EXPECT_EQ(ph.view->tracedSegment(), nullptr);
    for (double a = 43; a <= 60; a += 3)
        ph.move(ph.polar(21, a), Qt::LeftButton);
    ph.release(ph.polar(21, 60), Qt::LeftButton);
    EXPECT_EQ(ph.edited->segmentCount(), 0);

    // The continued segment goes while the stroke is under way.
    SlicedContoursSegment* a = ph.edgeSegment(0, 100);
    const QPointF middle = ph.edgePointAt(90);
    ph.press(ph.at(middle.x(), middle.y()), Qt::LeftButton);
    ASSERT_EQ(ph.view->continuedSegment(), a);
    ph.move(ph.polar(21, 95), Qt::LeftButton);
    // Here the traced segment survives and only its origin disappears. The release then has
    // nothing to join it to, so the stroke remains as an independent segment.
    delete a;
    EXPECT_EQ(ph.view->continuedSegment(), nullptr);
    for (double angle = 98; angle <= 120; angle += 3)
        ph.move(ph.polar(21, angle), Qt::LeftButton);
    ph.release(ph.polar(21, 120), Qt::LeftButton);
    EXPECT_EQ(ph.edited->segmentCount(), 1) << "the stroke stays on its own";
    EXPECT_TRUE(ph.answerer.boxes.empty());
}

// ---------------------------------------------------------------- guess

TEST(Guessing, LaysEdgePointsFromStartToEnd)
{
    Phantom ph;
    ph.view->setInteractBaseModeGuess();
    // Lets the pending repaint happen now. Otherwise it could arrive after the frame count is read
    // below and look like a repaint caused by the press.
    ph.view->advanceAnimation(1.0f);  // the repaint requested on leaving Trace
    QSignalSpy updates(ph.edited, SIGNAL(updated(QObject*)));
    const int frames = ph.view->frames;
    ph.press(ph.polar(20.5, 120), Qt::LeftButton);
    EXPECT_TRUE(ph.view->isGuessStartSet());
    EXPECT_EQ(ph.view->frames, frames) << "no repaint";
    ph.release(ph.polar(20.5, 120), Qt::LeftButton);
    ph.press(ph.polar(20.5, 170), Qt::RightButton);
    // A successful guess uses up the start, so the next one needs a new left click.
    EXPECT_FALSE(ph.view->isGuessStartSet());
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    // The points are laid one after another, but listeners are notified once, after the work is
    // complete.
    EXPECT_EQ(updates.count(), 1) << "one update for the whole guess";
    SlicedContoursSegment* s = ph.edited->segment(0);
    EXPECT_EQ(s->z(), 1.5f);
    const QVector<QPointF> points = s->pointsSnapshot();
    ASSERT_GT(points.size(), 5);
    for (const QPointF& p : points)
        EXPECT_TRUE(ph.isEdgePoint(p)) << p.x() << ", " << p.y();
    EXPECT_LE(degreesFrom(points.first(), 120.0), 3.0);
    EXPECT_LE(degreesFrom(points.last(), 170.0), 3.0);
    // Neighbouring edge points may step back by less than a degree because they follow the voxel
    // grid. The range from 120 to 170 is far from the place where the angle jumps.
    for (int i = 1; i < points.size(); ++i)
        EXPECT_GT(angleOf(points[i]), angleOf(points[i - 1]) - 1.0) << "runs from start to end";
    EXPECT_TRUE(ph.answerer.boxes.empty());
}

TEST(Guessing, ExtendsASegmentNearTheStart)
{
    Phantom ph;
    ph.view->setInteractBaseModeGuess();
    SlicedContoursSegment* s = ph.edgeSegment(60, 100, 5);
    const QVector<QPointF> before = s->pointsSnapshot();
    const QPointF last = s->lastPoint();
    // About 0.3 mm beside the last point: close enough for the guess to continue this segment,
    // although the click does not hit the point exactly.
    ph.press(ph.at(last.x() + 0.2, last.y() - 0.2), Qt::LeftButton);
    ph.press(ph.polar(20.5, 140), Qt::RightButton);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    const QVector<QPointF> after = s->pointsSnapshot();
    ASSERT_GT(after.size(), before.size() + 5);
    // The old points must be unchanged and in the same order at the front, so the guess may append
    // to the segment but not rework it.
    EXPECT_EQ(after.mid(0, before.size()), before) << "appended after its last point";
    EXPECT_LE(degreesFrom(after.last(), 140.0), 3.0);

    // Beside a one-point segment: extended with finite edge points.
    SlicedContoursSegment* dot = ph.edited->newSegment(ph.edgePointAt(200), 1.5f);
    ph.press(ph.at(dot->point(0).x(), dot->point(0).y()), Qt::LeftButton);
    ph.press(ph.polar(20.5, 225), Qt::RightButton);
    ASSERT_GE(dot->pointCount(), 2);
    for (const QPointF& p : dot->pointsSnapshot()) {
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
        EXPECT_TRUE(ph.isEdgePoint(p));
    }
    EXPECT_LE(degreesFrom(dot->lastPoint(), 225.0), 3.0);
    EXPECT_TRUE(ph.answerer.boxes.empty());
}

TEST(Guessing, SnapsStartWithinTwoGranularitiesAndEndWithinTwo)
{
    RecordingImageObject points;
    points.nearOnly = true;
    points.gran = 2.0f;
    points.ex = points.ey = 50;
    points.points.emplace_back(13.0f, 20.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0, 0, 0);
    ImageComposition composition(nullptr);
    SlicedContoursObject contours;
    SlicedContoursFragment* fragment = contours.newFragment("f");
    composition.addImageObject(&points);
    composition.addImageObject(&contours);
    composition.setEditedObject(fragment);
    MessageBoxAnswerer answerer;
    QStackedSliceView view(nullptr, &composition);
    view.setAttribute(Qt::WA_DeleteOnClose, false);
    view.resize(200, 200);
    ASSERT_TRUE(testutil::showAndExpose(&view));
    view.resetView();
    view.setWorkingPlaneZ(0.0);
    view.setInteractBaseModeGuess();
    // The radii expected below are worked out from this value, so the test stops here if the layer
    // reports another one.
    ASSERT_EQ(composition.analyzedGranularity(), 2.0f);

    // The start 3 from the point (within 4) snaps to it.
    sendMouse(&view, QEvent::MouseButtonPress, testutil::centredPositionOf(&view, 10, 20, 0),
              Qt::LeftButton, Qt::LeftButton);
    // Cleared after the left click, yet the first query recorded below concerns the start. The
    // start is thus stored as clicked and snapped when the right click supplies the end.
    points.queries.clear();
    sendMouse(&view, QEvent::MouseButtonPress, testutil::centredPositionOf(&view, 30, 20, 0),
              Qt::RightButton, Qt::RightButton);
    ASSERT_GE(points.queries.size(), 3u);
    // The radii follow from the granularity of 2: twice that is 4 for the start, and the walk
    // searches within 5 times that, 10. The end at (30, 20) is 17 from the point and keeps its
    // place.
    EXPECT_EQ(points.queries[0], (std::vector<float>{10, 20, 0, 4}));
    EXPECT_EQ(points.queries[1], (std::vector<float>{30, 20, 0, 2}));
    EXPECT_EQ(points.queries[2], (std::vector<float>{13, 20, 0, 10})) << "the walk from the snapped start";
    // The walk finds no edge point other than the one it starts from, and a segment of one point
    // is not kept; the user gets a message instead.
    ASSERT_EQ(fragment->segmentCount(), 0) << "nothing but the start point won";
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Unable to guess a segment.");

    // The end 1.5 from the point (within 2) snaps to it; the walk from the
    // start then reaches it.
    sendMouse(&view, QEvent::MouseButtonPress, testutil::centredPositionOf(&view, 4, 20, 0),
              Qt::LeftButton, Qt::LeftButton);
    points.queries.clear();
    sendMouse(&view, QEvent::MouseButtonPress, testutil::centredPositionOf(&view, 11.5, 20, 0),
              Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(points.queries[1], (std::vector<float>{11.5f, 20, 0, 2}));
    ASSERT_EQ(fragment->segmentCount(), 1);
    EXPECT_EQ(fragment->segment(0)->pointsSnapshot(),
              (QVector<QPointF>{QPointF(4, 20), QPointF(13, 20)}));
}

// ---------------------------------------------------------------- erase

TEST(Erasing, ShiftClickDeletesTheEditedFragmentsSegmentsUnderTheCursor)
{
    Phantom ph;
    ph.view->setInteractBaseModeErase();
    SlicedContoursSegment* a = ph.edited->newSegment(QPointF(10, 10), 1.5f);
    a->appendPoint(QPointF(10, 30));
    // Begins 0.25 beside the first segment, so a single click covers the ends of both, and both
    // have to go.
    SlicedContoursSegment* b = ph.edited->newSegment(QPointF(10.25, 10), 1.5f);
    b->appendPoint(QPointF(30, 10));
    SlicedContoursSegment* away = ph.edited->newSegment(QPointF(50, 50), 1.5f);
    away->appendPoint(QPointF(55, 55));
    SlicedContoursSegment* foreign = ph.other->newSegment(QPointF(10, 10), 1.5f);
    foreign->appendPoint(QPointF(5, 5));

    // Over nothing: nothing changes, no repaint.
    int frames = ph.view->frames;
    ph.press(ph.at(40, 20), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(ph.view->frames, frames);
    EXPECT_EQ(ph.edited->segmentCount(), 3);

    // The same position also lies on a segment of the unedited fragment, so this one click checks
    // both that several segments are erased and that the others are spared.
    ph.press(ph.at(10, 10), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_GT(ph.view->frames, frames);
    ASSERT_EQ(ph.edited->segmentCount(), 1);
    EXPECT_EQ(ph.edited->segment(0), away);
    EXPECT_EQ(ph.other->segmentCount(), 1) << "other fragments stay";
    EXPECT_TRUE(ph.answerer.boxes.empty());

    // Without Shift: a warning, nothing erased.
    ph.press(ph.at(50, 50), Qt::LeftButton);
    EXPECT_EQ(ph.edited->segmentCount(), 1);
    ASSERT_EQ(ph.answerer.boxes.size(), 1u);
    EXPECT_EQ(ph.answerer.boxes[0].icon, QMessageBox::Warning);
}

TEST(ContourTools, MessagesAndNoEditedFragment)
{
    Phantom ph;
    // Takes away the target of all three tools while the layers stay, so each refusal below comes
    // from the missing fragment or from the order of the clicks.
    ph.composition.setEditedObject(nullptr);
    SlicedContoursSegment* mine = ph.other->newSegment(QPointF(30, 30), 1.5f);
    mine->appendPoint(QPointF(31, 35));

    struct Expected
    {
        QMessageBox::Icon icon;
        const char* text;
    };
    // In the order in which the actions below raise them; the final loop compares by index, so
    // adding or moving an action means changing this table too.
    const Expected expected[] = {
        {QMessageBox::Warning,
         "Tracing edges requires a Sliced Contours Fragment to be selected for editing."},
        {QMessageBox::Information, "Use the left button of the mouse first to set a start point."},
        {QMessageBox::Warning,
         "Guessing edges requires a Sliced Contours Fragment to be selected for editing."},
        {QMessageBox::Warning,
         "Erasing single contour points not yet implemented. Hold the Shift key and click to "
         "erase a contour segment."},
        {QMessageBox::Warning,
         "Erasing requires a Sliced Contours Fragment to be selected for editing."},
    };

    // Trace: nothing traced.
    ph.press(ph.polar(21, 10), Qt::LeftButton);
    EXPECT_EQ(ph.view->tracedSegment(), nullptr);
    EXPECT_FALSE(ph.view->traceCandidates().isEmpty()) << "the candidates were refreshed";
    // The move and the release after a refused press must stay silent. Another box here would
    // shift the later entries and break the count of five.
    ph.move(ph.polar(21, 20), Qt::LeftButton);
    ph.release(ph.polar(21, 20), Qt::LeftButton);

    // Guess: a right click without a start, then one without a fragment
    // (the start is kept).
    ph.view->setInteractBaseModeGuess();
    // The missing start is reported before the missing fragment: neither is there at this moment,
    // and the message concerns the start.
    ph.press(ph.polar(20.5, 10), Qt::RightButton);
    ph.press(ph.polar(20.5, 10), Qt::LeftButton);
    ph.press(ph.polar(20.5, 40), Qt::RightButton);
    EXPECT_TRUE(ph.view->isGuessStartSet());

    // Erase: without Shift, then with Shift but no fragment.
    ph.view->setInteractBaseModeErase();
    // The Shift key is checked before the fragment, so this click gives the message about single
    // points even though nothing is being edited.
    ph.press(ph.at(30, 30), Qt::LeftButton);
    ph.press(ph.at(30, 30), Qt::LeftButton, Qt::ShiftModifier);

    // Must hold before the loop, which reads five entries by index.
    ASSERT_EQ(ph.answerer.boxes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const MessageBoxAnswerer::Box& box = ph.answerer.boxes[i];
        EXPECT_EQ(box.text, expected[i].text);
        EXPECT_EQ(box.icon, expected[i].icon);
        EXPECT_EQ(box.title, QCoreApplication::applicationName());
        EXPECT_EQ(box.parent, ph.view.get());
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }
    EXPECT_EQ(ph.edited->segmentCount(), 0);
    EXPECT_EQ(ph.other->segmentCount(), 1);
}

} // namespace
