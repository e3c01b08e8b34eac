// The OpenGL slice view: pixel-exact slices, the camera and its glide, the
// three drawing passes by display scope, a phantom screenshot, the overlays,
// the view's render advice, and the degenerate cases (no layers, no cursor,
// closed layers).
#include "segmentation/EdgePoint.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "views/QStackedSliceView.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include "glfeedback.h"
#include "recordingobject.h"
#include "sliceviewsupport.h"

#include <Common/Vector.h>

#include <QLocale>
#include <QSignalSpy>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using testutil::readFrame;
using testutil::FeedbackVertex;
using testutil::RecordingImageObject;

// A step in z adds 61, so neighbouring slices differ at each pixel: pattern(1, 2, 0) is 33 and
// pattern(1, 2, 1) is 94. The result fits a byte.
int pattern(int x, int y, int z)
{
    return (x * 7 + y * 13 + z * 61) % 256;
}

// The shared fixture, 320 x 240 unless a size is given.
struct ShownView : testutil::ShownView
{
    explicit ShownView(int width = 320, int height = 240) : testutil::ShownView(width, height) {}
};

// Moves the cursor, then reads the text for it. Positions are pixels from the view's centre with y
// upwards: at 4 px per mm about (40, 30), the default (-64, 32) is 16 mm left and 8 mm up, so x =
// 24 and y = 38.
QString text(QStackedSliceView* view, const QPoint& p = QPoint(-64, 32))
{
    view->setCursorPosition(p);
    return view->coordinatesText();
}

TEST(SliceView, PixelExactSlicesAfterReset)
{
    std::unique_ptr<VaroImageObject> volume(testutil::makeByteVolume(80, 60, 4, 1, 1, 1, pattern));
    ShownView shown;
    QStackedSliceView* view = shown.view;
    // Fatal, because the pixel arithmetic below relies on exactly 4 pixels per voxel: 320 / 80 and
    // 240 / 60.
    ASSERT_EQ(view->viewportWidth(), 320);
    ASSERT_EQ(view->viewportHeight(), 240);
    shown.composition.addImageObject(volume.get());
    view->resetView();
    EXPECT_FALSE(view->isAnimating());
    // Reset puts the working plane in the middle of the first slice, which spans 0 to 1 mm.
    EXPECT_EQ(view->slicePosition(), 0.5f);

    for (int slice : {0, 2}) {
        SCOPED_TRACE(slice);
        // Slice 2 spans 2 to 3 mm, so 2.5 is its middle. Slice 0 needs no call after the reset.
        if (slice == 2)
            view->setWorkingPlaneZ(2.5);
        const QImage frame = readFrame(view);
        ASSERT_EQ(frame.size(), QSize(320, 240));
        int wrong = 0;
        // Both loops stop after five wrong pixels, so that a shifted picture doesn't report 76,800
        // failures.
        for (int iy = 0; iy < 240 && wrong < 5; ++iy)
            for (int px = 0; px < 320 && wrong < 5; ++px) {
                // Image rows run down and volume rows up, hence 239 - iy: the bottom row 239 gives
                // voxel row 0, and the top row gives 59.
                const int expected = pattern(px / 4, (239 - iy) / 4, slice);
                const QRgb c = frame.pixel(px, iy);
                if (qRed(c) != expected || qGreen(c) != expected || qBlue(c) != expected) {
                    ADD_FAILURE() << "pixel " << px << ", " << iy << " is " << qRed(c)
                                  << " instead of " << expected;
                    ++wrong;
                }
            }
    }
}

TEST(SliceView, CameraStepsAndCoordinates)
{
    std::unique_ptr<VaroImageObject> volume(testutil::makeByteVolume(80, 60, 4, 1, 1, 1, pattern));
    ShownView shown;
    QStackedSliceView* view = shown.view;
    shown.composition.addImageObject(volume.get());
    view->resetView();
    EXPECT_EQ(text(view), "x = 24.000 mm; y = 38.000 mm; z = 0.500 mm");
    // The default locale belongs to the whole process, so it is set back right after this check;
    // the texts expected below use a decimal point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(text(view), "x = 24,000 mm; y = 38,000 mm; z = 0,500 mm");
    QLocale::setDefault(QLocale::c());

    // pan moves at once: the picture shifts by the same pixels.
    const QImage before = readFrame(view);
    // The picture moves 40 px right and 20 px down, so the point under the fixed cursor moves the
    // other way by 10 and 5 mm: from (24, 38) to (14, 43).
    view->pan(40, -20);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_TRUE(view->isRepaintRequested());
    EXPECT_EQ(text(view), "x = 14.000 mm; y = 43.000 mm; z = 0.500 mm");
    const QImage after = readFrame(view);
    // The bounds keep the shifted pixel inside the frame: at most column 255 + 40 and row 196 +
    // 20.
    for (int iy = 0; iy < 200; iy += 7)
        for (int px = 0; px < 260; px += 5)
            ASSERT_EQ(after.pixel(px + 40, iy + 20), before.pixel(px, iy)) << px << ", " << iy;

    // scaleTarget glides: nothing moves before the ticks, and it ends exactly.
    const TransformMatrix shownView = view->currentView();
    view->scaleTarget(2);
    EXPECT_TRUE(view->isAnimating());
    // The target has changed but the shown matrix must be untouched, bit for bit, until the first
    // animation step.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(view->currentView().data()[i], shownView.data()[i]);
    EXPECT_EQ(text(view), "x = 14.000 mm; y = 43.000 mm; z = 0.500 mm");
    testutil::settle(view);
    EXPECT_FALSE(view->isAnimating());
    // Exact equality, since the glide has to snap to its target at the end and not just come near
    // it.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(view->currentView().data()[i], view->targetView().data()[i]);
    // Zooming keeps the view's centre, now (30, 35), and halves the cursor's distance from it: 16
    // mm left becomes 8 and 8 mm up becomes 4.
    EXPECT_EQ(text(view), "x = 22.000 mm; y = 39.000 mm; z = 0.500 mm");

    // At the doubled scale of 8 px per mm, 8 pixels are 1 mm, so the point goes from (22, 39) to
    // (21, 40).
    view->panTarget(8, -8);
    testutil::settle(view);
    EXPECT_EQ(text(view), "x = 21.000 mm; y = 40.000 mm; z = 0.500 mm");
    view->fitTarget();
    testutil::settle(view);
    EXPECT_EQ(text(view), "x = 24.000 mm; y = 38.000 mm; z = 0.500 mm");

    const Vector4d plane = view->workingPlane();
    // A quarter turn about the view's centre (40, 30) carries the cursor's offset (-16, 8) to (8,
    // 16), hence (48, 46). With both flags true the camera turns and the working plane keeps its
    // four coefficients.
    view->rotate(0, 0, float(M_PI / 2), true, true);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(text(view), "x = 48.000 mm; y = 46.000 mm; z = 0.500 mm");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->workingPlane()[i], plane[i]);

    view->resetView();
    view->setWorkingPlaneZ(2.5);
    // With both flags false the camera stays, so x and y don't change, and the plane tilts about
    // the x axis through the origin. At y = 38 its height is 2.5 / cos 0.1 + 38 * tan 0.1 = 2.513
    // + 3.813, which rounds to 6.325.
    view->rotate(0.1f, 0, 0, false, false);
    EXPECT_EQ(text(view), "x = 24.000 mm; y = 38.000 mm; z = 6.325 mm");
}

TEST(SliceView, GlideRemovesAnEighthPerStepAndFades)
{
    // A step stands for 20 ms, so 120 ms are six. A pause of 61 s counts as a single step, while
    // 59 s still gives 59000 / 20 = 2950.
    EXPECT_EQ(QStackedSliceView::animationSteps(0, true), 1.0f);
    EXPECT_EQ(QStackedSliceView::animationSteps(120, false), 6.0f);
    EXPECT_EQ(QStackedSliceView::animationSteps(20, false), 1.0f);
    EXPECT_EQ(QStackedSliceView::animationSteps(61000, false), 1.0f);
    EXPECT_EQ(QStackedSliceView::animationSteps(59000, false), 2950.0f);

    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    view->resetView();  // empty: the identity
    view->scaleTarget(3);
    const double start = view->targetView()[0][0] - view->currentView()[0][0];
    // The scale element goes from 1 to 3. The gap of 2 is the basis of the powers of 7/8 below.
    ASSERT_EQ(start, 2.0);
    view->advanceAnimation(1.0f);
    // An eighth of the gap is removed, which leaves 1.75.
    EXPECT_DOUBLE_EQ(view->targetView()[0][0] - view->currentView()[0][0], start * 7 / 8);
    view->advanceAnimation(6.0f);  // a 120 ms pause: six iterations
    EXPECT_NEAR(view->targetView()[0][0] - view->currentView()[0][0],
                start * std::pow(7.0 / 8.0, 7), 1e-12);
    view->advanceAnimation(0.5f);  // a partial step is one iteration
    EXPECT_NEAR(view->targetView()[0][0] - view->currentView()[0][0],
                start * std::pow(7.0 / 8.0, 8), 1e-12);
    // Snap once within 0.001.
    int iterations = 8;
    // `before` is the gap ahead of a step. As long as the glide goes on it must have been above
    // 0.001; on the last step, what would have been left must be small enough for a snap that
    // can't be seen.
    while (view->isAnimating()) {
        const double before = view->targetView()[0][0] - view->currentView()[0][0];
        view->advanceAnimation(1.0f);
        ++iterations;
        if (view->isAnimating())
            EXPECT_GT(before, 0.001);
        else
            EXPECT_LE(before * 7 / 8, 0.001 * 8);
    }
    EXPECT_EQ(view->currentView()[0][0], 3.0);
    // 2 * (7/8)^n drops to 0.001 after 57 steps, so 70 leaves some room and still catches a glide
    // that doesn't end.
    EXPECT_LT(iterations, 70);

    // The cube fades by 0.05 per step once Perspective is left.
    view->setInteractMode(InteractMode::Perspective);
    EXPECT_EQ(view->perspectiveGizmoOpacity(), 1.0f);
    view->advanceAnimation(3.0f);
    EXPECT_EQ(view->perspectiveGizmoOpacity(), 1.0f) << "no fade while shown";
    view->setInteractMode(InteractMode::Move);
    view->advanceAnimation(2.0f);
    EXPECT_FLOAT_EQ(view->perspectiveGizmoOpacity(), 0.9f);
}

TEST(SliceView, PassesByDisplayScope)
{
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    // Nine layers: scopes 0..7 and a hidden "Slice and adjacent" layer.
    std::vector<std::unique_ptr<RecordingImageObject>> objects;
    // Layers are added in index order and pod(i) is looked up by the same index, so object, pod
    // and expectation share one number.
    for (int i = 0; i < 9; ++i) {
        objects.emplace_back(new RecordingImageObject(QString("layer %1").arg(i)));
        objects.back()->ex = objects.back()->ey = 50;
        shown.composition.addImageObject(objects.back().get());
        shown.composition.pod(i)->setDisplayScope(i < 8 ? i : 4);
    }
    shown.composition.pod(8)->setDisplayed(false);
    view->resetView();
    view->setWorkingPlaneZ(3.0);
    view->setCursorPosition(QPoint(10, -20));
    // Cursor and plane are copied before drawing and used for both orientations, because turning
    // the camera over must change neither of them.
    const Vector4d cursor = view->cursorPoint();
    const Vector4d plane = view->workingPlane();

    struct Expected
    {
        int scope;
        std::vector<int> passes;  // in drawing order when the positive side faces the viewer
        const char* op;
    };
    // Pass 0 is drawn without clipping in the plane, passes -1 and 1 on its two sides. Scope 4
    // uses all three; scope 5 draws both sides in 3D. The hidden layer draws nothing although its
    // scope is also 4.
    const Expected expected[9] = {
        {0, {}, ""},          {1, {0}, "drawAtPoint"},        {2, {}, ""},
        {3, {0}, "drawInPlane"}, {4, {-1, 0, 1}, "drawInPlane"}, {5, {-1, 1}, "draw3D"},
        {6, {-1}, "draw3D"},   {7, {1}, "draw3D"},            {8, {}, ""},
    };
    // Tells the pass from the clip plane: none is pass 0, the working plane itself is 1, its
    // negative is -1. The ratio of the z coefficients gives the sign, which works because the
    // plane lies at a constant z and that coefficient isn't zero.
    auto passOf = [&](const RecordingImageObject::Drawn& d) {
        if (!d.clipped)
            return 0;
        const double sign = d.clipPlane[2] / plane[2];
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(d.clipPlane[c], sign * plane[c], 1e-9) << "clip plane in volume units";
        return sign > 0 ? 1 : -1;
    };

    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "turned over" : "positive side facing");
        // A half turn of the camera alone: the plane's coefficients stay, but its other side now
        // faces the viewer.
        if (flipped)
            view->rotate(float(M_PI), 0, 0, true, true);
        // Cleared for each orientation, so that the counts below belong to one frame.
        for (auto& o : objects) {
            o->drawn.clear();
            o->prepared = 0;
        }
        // Draw order over all layers: record it through the draw hook.
        std::vector<std::pair<int, int>> order;  // (layer, pass)
        // The hook runs inside each drawing call, after the call was recorded, so drawn.back() is
        // the current one. It takes `i` by value because the loop variable is gone by the time the
        // frame is drawn.
        for (int i = 0; i < 9; ++i)
            objects[i]->during = [&, i](GraphicsObjectRenderAdvisor* a) {
                EXPECT_EQ(a, shown.composition.pod(i));
                // The pod is the advisor handed to the object; while drawing, it must know the
                // view as the advisor behind it.
                EXPECT_EQ(shown.composition.pod(i)->currentAdvisor(), view);
                order.emplace_back(i, passOf(objects[i]->drawn.back()));
            };
        readFrame(view);
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            // Preparation is due once per frame for all nine layers, including the hidden one and
            // those whose scope draws nothing.
            EXPECT_EQ(objects[i]->prepared, 1);
            std::vector<int> passes;
            for (const auto& d : objects[i]->drawn) {
                EXPECT_STREQ(d.op, expected[i].op);
                passes.push_back(passOf(d));
            }
            // The far side is drawn first, so turning the view over reverses a layer's passes:
            // {-1, 1} becomes {1, -1}.
            std::vector<int> want = expected[i].passes;
            if (flipped)
                std::reverse(want.begin(), want.end());
            EXPECT_EQ(passes, want);
            if (i == 1) {
                ASSERT_EQ(objects[i]->drawn.size(), 1u);
                const auto& args = objects[i]->drawn[0].args;
                EXPECT_EQ(args, (std::vector<float>{float(cursor[0]), float(cursor[1]),
                                                     float(cursor[2])}));
            }
            if (i == 3 || i == 4) {
                // The first four arguments of drawInPlane are the plane's coefficients, narrowed
                // to float.
                const auto& args = objects[i]->drawn[0].args;
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(args[c], float(plane[c]));
            }
        }
        // Passes run as blocks: all of the first pass, then 0, then the last.
        for (size_t k = 1; k < order.size(); ++k) {
            const int a = order[k - 1].second, b = order[k].second;
            if (flipped)
                EXPECT_GE(a, b);
            else
                EXPECT_LE(a, b);
        }
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.front().second, flipped ? 1 : -1);
        // The hooks refer to `order`, which ends with this turn of the loop, so they have to be
        // removed before the next frame.
        for (auto& o : objects)
            o->during = nullptr;
    }

    // The view's own advice.
    SlicedContoursObject contours;
    SlicedContoursFragment* fragment = contours.newFragment("f");
    shown.composition.addImageObject(&contours);
    struct Case
    {
        int property;
        bool has;
        unsigned int value;
    };
    // Property 7 has no advice and reads as 0, while 4 and 5 do have advice whose value is 0.
    // hasAdvice() is needed to tell the two cases apart.
    for (const Case& c : {Case{4, true, 0}, Case{5, true, 0}, Case{9, true, 2}, Case{7, false, 0},
                          Case{2, true, QColor(149, 49, 219).rgba()}}) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(view->hasAdvice(fragment, c.property, 0), c.has);
        EXPECT_EQ(view->advice(fragment, c.property, 0), c.value);
    }
}

TEST(SliceView, PhantomScreenshot)
{
    // A disc of grey 200 on 40, 64 x 64 x 3 voxels of 1 mm, in a 256 x 256
    // view (4 px per mm), and a traced rectangle around it at slice 1.
    std::unique_ptr<VaroImageObject> volume(testutil::makeByteVolume(
        64, 64, 3, 1, 1, 1, [](int x, int y, int) {
            // Distances are measured from voxel centres to the middle of the volume at (32, 32).
            const double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
            return dx * dx + dy * dy <= 20.0 * 20.0 ? 200 : 40;
        }));
    SlicedContoursObject contours;
    SlicedContoursFragment* fragment = contours.newFragment("outline");
    SlicedContoursSegment* segment = fragment->newSegment(QPointF(8, 8), 1.5f);
    // The last point is (8, 9), 1 mm short of the start, so the left edge has a small gap. The
    // checks below look at the bottom and right edges.
    for (QPointF p : {QPointF(56, 8), QPointF(56, 56), QPointF(8, 56), QPointF(8, 9)})
        segment->appendPoint(p);
    ShownView shown(256, 256);
    QStackedSliceView* view = shown.view;
    shown.composition.addImageObject(volume.get());
    shown.composition.addImageObject(&contours);
    view->resetView();
    view->setWorkingPlaneZ(1.5);
    const QImage frame = readFrame(view);
    // Leaves a picture in the working directory for looking at; no check reads it.
    frame.save("sliceview_phantom.png");

    const QRgb line = qRgb(149, 49, 219);
    // Greys away from the line, exact.
    EXPECT_EQ(frame.pixel(128, 128), qRgb(200, 200, 200));
    // This pixel is at about (2.5, 2.5) mm, outside the rectangle. The next one is at (10, 32) mm,
    // inside the rectangle but 22 mm from the centre and so outside the disc of radius 20.
    EXPECT_EQ(frame.pixel(10, 245), qRgb(40, 40, 40));
    EXPECT_EQ(frame.pixel(40, 128), qRgb(40, 40, 40));
    // The bottom edge y = 8 mm is GL row 32: image rows 223 and 224 carry it.
    for (int px : {80, 128, 170}) {
        SCOPED_TRACE(px);
        // The edge falls on the border between two pixel rows, so a line two pixels wide fills one
        // on either side and the rows next to them keep the volume's grey. The disc begins at y =
        // 12 mm, so that grey is 40.
        EXPECT_EQ(frame.pixel(px, 222) & 0xFFFFFF, qRgb(40, 40, 40) & 0xFFFFFF);
        EXPECT_EQ(frame.pixel(px, 223) & 0xFFFFFF, line & 0xFFFFFF);
        EXPECT_EQ(frame.pixel(px, 224) & 0xFFFFFF, line & 0xFFFFFF);
        EXPECT_EQ(frame.pixel(px, 225) & 0xFFFFFF, qRgb(40, 40, 40) & 0xFFFFFF);
    }
    // The right edge x = 56 mm: columns 223 and 224.
    for (int iy : {80, 128}) {
        // 56 mm times 4 is 224, the border between columns 223 and 224. The disc ends at x = 52
        // mm, so the background is 40 here too.
        EXPECT_EQ(frame.pixel(222, iy) & 0xFFFFFF, qRgb(40, 40, 40) & 0xFFFFFF);
        EXPECT_EQ(frame.pixel(223, iy) & 0xFFFFFF, line & 0xFFFFFF);
        EXPECT_EQ(frame.pixel(224, iy) & 0xFFFFFF, line & 0xFFFFFF);
        EXPECT_EQ(frame.pixel(225, iy) & 0xFFFFFF, qRgb(40, 40, 40) & 0xFFFFFF);
    }

    // Only at its own slice.
    view->setWorkingPlaneZ(0.5);
    const QImage other = readFrame(view);
    for (int iy = 0; iy < 256; ++iy)
        for (int px = 0; px < 256; ++px) {
            const QRgb c = other.pixel(px, iy);
            // The volume is grey, but the line's colour has red 149 and blue 219, so a single
            // traced pixel would break the equality.
            ASSERT_EQ(qRed(c), qBlue(c)) << px << ", " << iy;
        }
}

TEST(SliceView, OverlaysTraceCandidatesAndCube)
{
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    RecordingImageObject points;
    points.ex = points.ey = 50;
    // Two candidates with gradients along +x and -x (their colours are
    // checked in OverlayColoursAndZoomBandStipples).
    points.points.emplace_back(10.0f, 25.0f, 0.0f, 1.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    points.points.emplace_back(40.0f, 25.0f, 0.0f, 1.0f, -4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    shown.composition.addImageObject(&points);
    view->resetView();  // 4 px per mm, (25, 25) at the centre
    EXPECT_TRUE(readFrame(view).pixel(20, 100) == qRgba(0, 0, 0, 0)
                || qRed(readFrame(view).pixel(20, 100)) == 0);
    view->setInteractMode(InteractMode::Trace);
    // Switching to Trace collects the points of the layers at once; no frame has to be drawn
    // first.
    ASSERT_EQ(view->traceCandidates().size(), 2);
    EXPECT_TRUE(view->isRepaintRequested());
    QImage frame = readFrame(view);
    // The kite of the first point points along +x: from x = 10 to 10 + 2·4
    // mm, pixels 40 .. 72 in column, row 100 (y = 25 mm).
    const QRgb kite = frame.pixel(60, 99);
    EXPECT_GT(qRed(kite), 40);
    // Equal red and green with hardly any blue: an unflagged point is yellow.
    EXPECT_EQ(qRed(kite), qGreen(kite));
    EXPECT_LT(qBlue(kite), 5);
    // Nothing drawn against the gradient.
    EXPECT_EQ(qRed(frame.pixel(30, 99)), 0);
    // The second kite points along -x.
    EXPECT_GT(qRed(frame.pixel(140, 99)), 40);
    EXPECT_EQ(qRed(frame.pixel(170, 99)), 0);

    view->setInteractMode(InteractMode::Move);
    EXPECT_TRUE(view->traceCandidates().isEmpty());
    frame = readFrame(view);
    EXPECT_EQ(qRed(frame.pixel(60, 99)), 0);

    // The cube: red outlines only while Perspective is current or fading.
    auto redPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) > 50 && qGreen(image.pixel(x, y)) == 0)
                    ++n;
        return n;
    };
    EXPECT_EQ(redPixels(readFrame(view)), 0);
    view->setInteractMode(InteractMode::Perspective);
    EXPECT_GT(redPixels(readFrame(view)), 100);
    view->setInteractMode(InteractMode::Move);
    // Twenty steps of 0.05 take the opacity from 1 to 0.
    view->advanceAnimation(20.0f);
    EXPECT_EQ(redPixels(readFrame(view)), 0);
}

TEST(SliceView, OverlayColoursAndZoomBandStipples)
{
    // Makes the protected paintGL callable, so that the drawing can run inside GL's feedback mode
    // and be checked as vertices instead of pixels.
    struct Exposed : QStackedSliceView
    {
        using QStackedSliceView::QStackedSliceView;
        using QStackedSliceView::paintGL;
    };
    // Declared before the view, so it is still alive when the view is destroyed.
    ImageComposition composition(nullptr);
    Exposed view(nullptr, &composition);
    // The view lives on the stack and must not be deleted by Qt when it closes.
    view.setAttribute(Qt::WA_DeleteOnClose, false);
    view.resize(200, 200);
    ASSERT_TRUE(testutil::showAndExpose(&view));
    RecordingImageObject points;
    points.ex = points.ey = 50;
    // Gradients along +x and along -y; the second point flagged.
    points.points.emplace_back(10.0f, 25.0f, 0.0f, 1.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    points.points.emplace_back(40.0f, 20.0f, 0.0f, 1.0f, 0.0f, -3.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    testutil::setFlag(&points.points[1]);
    composition.addImageObject(&points);
    view.resetView();  // 4 px per mm, (25, 25) at the centre
    // The points lie at z = 0, so the plane is moved there from where the reset left it.
    view.setWorkingPlaneZ(0.0);
    view.setInteractMode(InteractMode::Trace);
    ASSERT_EQ(view.traceCandidates().size(), 2);

    // paintGL is called directly and not through a repaint, so the context has to be made current
    // by hand.
    view.makeCurrent();
    const auto primitives = testutil::feedback([&] { view.paintGL(); });
    // Window coordinates of a volume point: 4 px per mm about (100, 100).
    auto windowOf = [](double x, double y) { return QPointF(100 + 4 * (x - 25), 100 + 4 * (y - 25)); };
    // For the first point (u, v) is (4, 0): tip x = 10 + 8 = 18, back x = 10 - 2 = 8. For the
    // second it is (0, -3): tip y = 20 - 6 = 14, back y = 20 + 1.5 = 21.5. The flagged point is
    // magenta, the other yellow.
    struct Kite
    {
        QPointF tip, base;
        float green, blue;
    };
    // Tips at (x + 2u, y + 2v), back corners at (x - u/2, y - v/2).
    const Kite kites[2] = {{windowOf(18, 25), windowOf(8, 25), 1, 0},
                           {windowOf(40, 14), windowOf(40, 21.5), 0, 1}};
    int polygons = 0, lines = 0;
    for (const auto& p : primitives) {
        if (p.kind == testutil::FeedbackPrimitive::Polygon) {
            ++polygons;
            const FeedbackVertex& v = p.vertices[0];
            // The first kite spans window x 32 to 72 and the second is centred at 160, so 120
            // separates them.
            const int k = v.x < 120 ? 0 : 1;
            for (const auto& w : p.vertices) {
                EXPECT_FLOAT_EQ(w.r, 1.0f);
                EXPECT_FLOAT_EQ(w.g, kites[k].green);
                EXPECT_FLOAT_EQ(w.b, kites[k].blue);
                EXPECT_FLOAT_EQ(w.a, 0.25f);
            }
            // GL may hand a kite back in several polygons. Each piece must touch the tip or the
            // back corner, and the count below is a lower bound for the same reason.
            bool tip = false, base = false;
            for (const auto& w : p.vertices) {
                tip |= std::hypot(w.x - kites[k].tip.x(), w.y - kites[k].tip.y()) < 0.01;
                base |= std::hypot(w.x - kites[k].base.x(), w.y - kites[k].base.y()) < 0.01;
            }
            EXPECT_TRUE(tip || base) << "a part of kite " << k;
        } else if (p.kind == testutil::FeedbackPrimitive::Line) {
            ++lines;
            const auto& a = p.vertices[0];
            const auto& b = p.vertices[1];
            // A line starts at the point with alpha 0.667 and ends at the tip with alpha 0; there
            // is one for each kite.
            const int k = a.x < 120 ? 0 : 1;
            EXPECT_FLOAT_EQ(a.g, kites[k].green);
            EXPECT_FLOAT_EQ(a.b, kites[k].blue);
            EXPECT_NEAR(a.a, 0.667f, 1e-6);
            EXPECT_EQ(b.a, 0.0f) << "fades out towards the tip";
            EXPECT_NEAR(b.x, kites[k].tip.x(), 0.01);
            EXPECT_NEAR(b.y, kites[k].tip.y(), 0.01);
        }
    }
    EXPECT_GE(polygons, 2);
    EXPECT_EQ(lines, 2);

    // The zoom band: four line loops of widths 4, 3, 2, 1 with their
    // stipples. Along its left edge the number of lit columns is the widest
    // line whose stipple bit is set at that pixel.
    view.setInteractBaseModeZoom();
    // Mouse positions count from the centre of the 200-pixel view, so the band's left edge is at
    // column 40 and runs from GL row 40 to 160.
    testutil::sendMouse(&view, QEvent::MouseButtonPress, QPoint(-60, -60), Qt::LeftButton,
                        Qt::LeftButton);
    testutil::sendMouse(&view, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(view.zoomRectOpacity(), 0.5f);
    const QImage frame = readFrame(&view);
    const unsigned short patterns[4] = {0x000F, 0xC03F, 0xF0FF, 0xF9FF};  // widths 4 .. 1
    // For each stipple bit, the widest line that is lit there. Bit 0 is set in the first pattern
    // and gives 4, bit 4 first appears in the second and gives 3, and bits 9 and 10 are in none
    // and give 0.
    int expectedWidth[16];
    for (int n = 0; n < 16; ++n) {
        expectedWidth[n] = 0;
        for (int k = 4; k >= 1 && !expectedWidth[n]; --k)
            if (patterns[4 - k] & (1 << n))
                expectedWidth[n] = k;
    }
    std::vector<int> lit;  // GL rows 50 .. 149 of the edge at x = 40
    // Rows 50 to 149 keep 10 pixels away from the corners, where the horizontal edges would add
    // lit columns.
    for (int glRow = 50; glRow < 150; ++glRow) {
        int count = 0;
        // Seventeen columns around the edge at 40, wider than the widest line. 199 - glRow turns
        // the GL row into an image row.
        for (int x = 32; x <= 48; ++x)
            count += qBlue(frame.pixel(x, 199 - glRow)) > 8;
        lit.push_back(count);
    }
    // The stipple runs on along the loop, so its offset at this edge isn't known beforehand. The
    // 16 possible shifts are tried, and one of them must fit all 100 rows.
    int phase = -1;
    for (int f = 0; f < 16 && phase < 0; ++f) {
        bool all = true;
        // Adding 64, a multiple of 16, doesn't change the remainder and keeps the dividend
        // positive.
        for (size_t i = 0; i < lit.size() && all; ++i)
            all = lit[i] == expectedWidth[(50 + i - f + 64) % 16];
        if (all)
            phase = f;
    }
    std::string seen;
    for (int c : lit)
        seen += char('0' + c);
    EXPECT_GE(phase, 0) << "lit columns per row: " << seen;
}

TEST(SliceView, ViewportAndNearestPoint)
{
    // Makes the protected resizeGL callable, to pass it a height that a shown window wouldn't
    // have.
    struct Exposed : QStackedSliceView
    {
        using QStackedSliceView::QStackedSliceView;
        using QStackedSliceView::resizeGL;
    };
    ImageComposition composition(nullptr);
    Exposed view(nullptr, &composition);
    view.setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(testutil::showAndExpose(&view));
    view.makeCurrent();
    view.resizeGL(150, 0);
    // A height of 0 is raised to 1, both in the view's own record and in the viewport given to GL.
    EXPECT_EQ(view.viewportHeight(), 1);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[3], 1);
    EXPECT_EQ(viewport[2], 150);

    const QList<Vector3f> points{Vector3f(3, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -1, 0),
                                 Vector3f(0, 0, 2)};
    auto same = [](const Vector3f& a, const Vector3f& b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    // points[1] and points[2] are both at distance 1 from the origin; the earlier one wins.
    EXPECT_TRUE(same(QStackedSliceView::nearestPoint(points, Vector3f(0, 0, 0)), points[1]));
    EXPECT_TRUE(same(QStackedSliceView::nearestPoint(points, Vector3f(2.9f, 0, 0)), points[0]));
    // An empty list gives the zero vector, which can't be told from a real point at the origin, so
    // a caller has to check for emptiness itself.
    EXPECT_TRUE(same(QStackedSliceView::nearestPoint({}, Vector3f(5, 5, 5)), Vector3f(0, 0, 0)));
}

TEST(SliceView, DegenerateViewsStayFinite)
{
    // Before the first resize, with no layers, and with empty layers.
    ImageComposition composition(nullptr);
    // Not shown in this test, so resetView() and the cursor calls have to work before the first
    // resize.
    QStackedSliceView hidden(nullptr, &composition);
    hidden.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(hidden.coordinatesText().isEmpty()) << "no cursor point yet";
    hidden.setCursorPosition(QPoint(3, 4));
    // The view matrix is still all zeros and can't be inverted, so there is no volume point for
    // the cursor and the text stays empty.
    EXPECT_FALSE(hidden.cursorPoint().isValid()) << "zero view matrix";
    EXPECT_TRUE(hidden.coordinatesText().isEmpty());
    hidden.resetView();
    Matrix4d identity;
    identity.setIdentity();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(hidden.currentView().data()[i], identity.data()[i]);
    hidden.setCursorPosition(QPoint(3, 4));
    // With the identity a pixel is 1 mm from the centre, so the cursor's (3, 4) is also the volume
    // point.
    EXPECT_EQ(hidden.coordinatesText(), "x = 3.000 mm; y = 4.000 mm; z = 0.000 mm");

    // An empty contours object: the plane stays where it was.
    SlicedContoursObject empty;
    composition.addImageObject(&empty);
    hidden.setWorkingPlaneZ(2.0);
    hidden.resetView();
    // The plane's fourth coefficient is the negative of its height, so -2 means z = 2: the reset
    // must not move a plane when the layers have no extent.
    EXPECT_EQ(hidden.workingPlane()[3], -2.0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(hidden.currentView().data()[i], identity.data()[i]);

    // A plane seen edge-on (up to the float rounding of the rotation): the
    // point stays finite.
    hidden.rotate(float(M_PI / 2), 0, 0, true, true);
    hidden.setCursorPosition(QPoint(7, 7));
    EXPECT_FALSE(hidden.coordinatesText().contains("nan"));
    EXPECT_FALSE(hidden.coordinatesText().contains("inf"));
}

TEST(SliceView, DeepSlicesZoomedInAreNotClippedByDepth)
{
    std::unique_ptr<VaroImageObject> volume(
        testutil::makeByteVolume(4, 4, 2, 1, 1, 200, [](int x, int, int z) { return 100 + z * 50 + x; }));
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    shown.composition.addImageObject(volume.get());
    view->resetView();
    // Slices are 200 mm thick, so slice 1 spans 200 to 400 mm and 300 is its middle.
    view->setWorkingPlaneZ(300.0);  // slice 1
    // The fit gives 50 px per mm, so 40 times that shows a tenth of a millimetre across the view.
    // The large factor also stretches depth unless the view handles it apart.
    view->scaleTarget(40);
    view->panTarget(30, -50);
    testutil::settle(view);
    const QImage frame = readFrame(view);
    // Slice 1 (values 150 + x) fills the view.
    for (QPoint p : {QPoint(100, 100), QPoint(5, 5), QPoint(195, 195)}) {
        // Slice 1 holds 150 to 153 and slice 0 holds 100 to 103, so the range also proves which
        // slice is shown; an empty background would be below it.
        EXPECT_GE(qRed(frame.pixel(p)), 150);
        EXPECT_LE(qRed(frame.pixel(p)), 153);
    }
}

TEST(SliceView, ClosedLayersAndCandidateSources)
{
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    // Allocated singly and deleted by hand further down, while the composition still lists them as
    // layers.
    auto* points = new RecordingImageObject();
    points->ex = points->ey = 50;
    points->points.emplace_back(10.0f, 25.0f, 0.0f, 1.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    VaroImageObject* volume = testutil::makeByteVolume(8, 8, 2, 1, 1, 1, pattern);
    shown.composition.addImageObject(points);
    shown.composition.addImageObject(volume);
    view->resetView();
    view->setInteractMode(InteractMode::Trace);
    ASSERT_EQ(view->traceCandidates().size(), 1);
    delete points;  // the candidates pointed into it
    // The list must be emptied by the deletion itself, with no mode change or repaint in between.
    EXPECT_TRUE(view->traceCandidates().isEmpty());
    // A frame is drawn after each deletion, because drawing goes through the layers and would
    // touch a dead one.
    readFrame(view);
    delete volume;
    readFrame(view);
    view->resetView();
    // Candidates are collected on entering Trace, so the mode is left first. With no layers
    // remaining, the new list is empty.
    view->setInteractMode(InteractMode::Move);
    view->setInteractMode(InteractMode::Trace);
    EXPECT_TRUE(view->traceCandidates().isEmpty());
}

TEST(SliceView, OwnsTheCompositionItMakes)
{
    // Without a composition passed in, the view makes one and has to delete it. The tests above
    // pass one from the stack, which the view must leave alone.
    auto* view = new QStackedSliceView(nullptr, nullptr);
    ASSERT_NE(view->composition(), nullptr);
    // Watches the composition rather than the view, so the count at the end shows that deleting
    // the view destroyed it exactly once.
    QSignalSpy gone(view->composition(), SIGNAL(destroyed()));
    EXPECT_EQ(view->interactMode(), InteractMode::Move);
    EXPECT_EQ(view->interactBaseMode(), InteractMode::Move);
    EXPECT_EQ(view->windowTitle(), "Stacked Slice View");
    EXPECT_EQ(view->minimumSize(), QSize(200, 200));
    EXPECT_TRUE(view->hasMouseTracking());
    delete view;
    EXPECT_EQ(gone.count(), 1);
}

} // namespace
