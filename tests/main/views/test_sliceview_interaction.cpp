// Interaction with the slice view: modes and their keys, cursors, signals and
// help pages; keys, wheel and full screen; the mouse in the Zoom, Move,
// Perspective and Window modes, with the arithmetic as tables.
#include "views/GraphicsPod.h"
#include "shell/Help.h"
#include "views/ImageComposition.h"
#include "views/QStackedSliceView.h"
#include "views/SliceViewInteraction.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include "recordingobject.h"
#include "sliceviewsupport.h"

#include <Common/ImageBase.h>

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>

namespace {

using namespace SliceViewInteraction;
using testutil::readFrame;
using testutil::RecordingImageObject;
using testutil::sendKey;
using testutil::sendMouse;

// Gives a voxel value that a byte can hold, so a voxel can be recognised by its colour: (1, 2, 3)
// gives 7 + 26 + 183 = 216. Neighbours differ by 7 along x and 13 along y, or by 256 less that
// amount at the wrap, so a picture shifted by one voxel fails the comparison.
int pattern(int x, int y, int z)
{
    return (x * 7 + y * 13 + z * 61) % 256;
}

// The shared fixture, 200 x 200 unless a size is given.
struct ShownView : testutil::ShownView
{
    explicit ShownView(int width = 200, int height = 200) : testutil::ShownView(width, height) {}
};

// A layer with slices at 0.5, 1.5, ..., 9.5 and an extent of 50 x 50.
std::unique_ptr<RecordingImageObject> sliceLayer()
{
    // At the ends next and previous give back the z they were asked about, which is how the layer
    // says that there is no further slice: next(9.5) stays 9.5 because 10.5 is past the limit.
    // Halves are exact in float, so the comparisons need no tolerance.
    std::unique_ptr<RecordingImageObject> o(new RecordingImageObject("slices"));
    o->ex = o->ey = 50;
    o->first = 0.5f;
    o->next = [](float z) { return z + 1.0f <= 9.5f ? z + 1.0f : z; };
    o->previous = [](float z) { return z - 1.0f >= 0.5f ? z - 1.0f : z; };
    return o;
}

// Compares element by element with an absolute tolerance. A tolerance of 0.0 asks for equal
// values, and the callers use it where a matrix must not have been touched at all.
void expectMatrix(const Matrix4d& actual, const Matrix4d& expected, double tolerance = 1e-9)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "element " << r << c;
}

// Premultiplied to a view matrix, this moves the picture by x and y pixels, with y pointing up.
Matrix4d translation(double x, double y)
{
    Matrix4d t;
    t.setIdentity();
    t.setTranslation(Vector3d(x, y, 0));
    return t;
}

// Scales z along with x and y, while the last diagonal element stays 1.
Matrix4d scaling(double s)
{
    Matrix4d m;
    m.setIdentity();
    m[0][0] = m[1][1] = m[2][2] = s;
    return m;
}

// Returns a times b, so b acts first and a after it. The order matters wherever a pan and a zoom
// are combined: product(scaling(2), translation(-50, 0)) moves a point at 60 to 20, the other
// order moves it to 70.
Matrix4d product(const Matrix4d& a, const Matrix4d& b)
{
    Matrix4d r = b;
    r.preMultiply(a);
    return r;
}

// Sends a wheel event at a position counted from the centre of the view. One notch of an ordinary
// wheel is an angle delta of 120. The event is sent and not posted, so its effect can be checked
// as soon as this returns.
void wheel(QStackedSliceView* view, const QPoint& centred, QPoint angleDelta,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPoint local = testutil::widgetPosition(view, centred);
    QWheelEvent event(QPointF(local), QPointF(view->mapToGlobal(local)), QPoint(), angleDelta,
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

// The cursor shows the image of the resource, hot spot at its centre.
bool showsCursorImage(QWidget* widget, const char* path)
{
    // Both images are brought to one format before they are compared, because QImage's equality
    // also looks at the format and the pixmap may hold another one than the file.
    const QCursor cursor = widget->cursor();
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return cursor.shape() == Qt::BitmapCursor
           && cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                  == expected
           && cursor.hotSpot() == QPoint(expected.width() / 2, expected.height() / 2);
}

// Reads a page from the help folder beside the test executable. A missing page records a failure
// and yields an empty string; EXPECT is used since ASSERT can't be used in a function that returns
// a value.
QString helpPage(const QString& topic)
{
    QFile file(QCoreApplication::applicationDirPath() + "/help/" + topic + ".html");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << topic.toStdString();
    return QString::fromUtf8(file.readAll());
}

// ---------------------------------------------------------------- modes

struct ModeRow
{
    // Compared with what interactMode and interactBaseMode return. The codes in the table are not
    // consecutive, so they can't serve as indexes into it.
    int code;
    const char* name;  // the signal and slot stem
    // 0 for a mode without a key, which makes the test skip the pass by key.
    int key;
    const char* topic;  // null: none
    const char* cursorImage;  // null: a standard shape
    // Qt::BitmapCursor where cursorImage is set, since a cursor made from a picture reports that
    // shape.
    Qt::CursorShape shape;
};

// The table gives the mode under test and also the list of modes whose signals must stay silent,
// so a new row is checked against all the others too.
const ModeRow modeRows[] = {
    {1, "Perspective", Qt::Key_P, "stacked_slice_view_perspective", nullptr, Qt::ArrowCursor},
    {2, "Move", Qt::Key_Space, "stacked_slice_view_move", ":/cursors/hand.png", Qt::BitmapCursor},
    {3, "Zoom", Qt::Key_Z, "stacked_slice_view_zoom", ":/cursors/magnifier.png", Qt::BitmapCursor},
    {4, "Draw", 0, nullptr, nullptr, Qt::CrossCursor},
    {5, "Window", Qt::Key_W, "stacked_slice_view_window", ":/cursors/window.png", Qt::BitmapCursor},
    {6, "Trace", Qt::Key_T, "stacked_slice_view_trace", nullptr, Qt::ArrowCursor},
    {8, "Guess", Qt::Key_G, "stacked_slice_view_guess", nullptr, Qt::ArrowCursor},
    {9, "Erase", Qt::Key_E, "stacked_slice_view_erase", nullptr, Qt::UpArrowCursor},
    {10, "Load", Qt::Key_L, "stacked_slice_view_load", nullptr, Qt::ArrowCursor},
};

// Enters each mode once by its slot and, where it has a key, once by Shift and the key. Both ways
// must change the current and the base mode, emit the two signals of that mode and of no other in
// the table, and set cursor and help page.
TEST(SliceViewModes, SlotsAndShiftKeysSetTheBaseMode)
{
    ShownView shown;
    QStackedSliceView* view = shown.view;
    for (const ModeRow& row : modeRows) {
        for (bool byKey : {false, true}) {
            if (byKey && row.key == 0)
                continue;  // Draw has no key
            SCOPED_TRACE(std::string(row.name) + (byKey ? " by Shift+key" : " by slot"));
            // Starts from a mode other than the one under test, so that the step below is a real
            // change: Load, or Move when Load itself is tested. The spies are made after this line
            // and so don't count the signals of this preparation.
            view->setInteractBaseMode(row.code == InteractMode::Load ? InteractMode::Move
                                                                     : InteractMode::Load);
            std::vector<std::unique_ptr<QSignalSpy>> entered, baseSet;
            for (const ModeRow& other : modeRows) {
                // The leading 2 is what Qt's SIGNAL macro puts before a signature. Writing it by
                // hand allows the signal's name to be put together from the table at run time.
                entered.emplace_back(new QSignalSpy(
                    view, QByteArray("2interactMode") + other.name + "Entered()"));
                baseSet.emplace_back(new QSignalSpy(
                    view, QByteArray("2interactBaseMode") + other.name + "Set()"));
            }
            QSignalSpy help(Help::instance(), SIGNAL(textChanged(QString)));
            // The slot is found by its name, and invokeMethod returns false when there is none, so
            // a wrong stem in the table ends the test here.
            if (byKey)
                sendKey(view, QEvent::KeyPress, row.key, Qt::ShiftModifier);
            else
                ASSERT_TRUE(QMetaObject::invokeMethod(
                    view, (QByteArray("setInteractBaseMode") + row.name).constData()));
            EXPECT_EQ(view->interactBaseMode(), row.code);
            EXPECT_EQ(view->interactMode(), row.code);
            for (size_t i = 0; i < entered.size(); ++i) {
                // The spies were appended in the order of the table, so index i stands for the
                // same mode in all three containers.
                const bool self = modeRows[i].code == row.code;
                EXPECT_EQ(entered[i]->count(), self ? 1 : 0) << modeRows[i].name;
                EXPECT_EQ(baseSet[i]->count(), self ? 1 : 0) << modeRows[i].name;
            }
            EXPECT_EQ(view->cursor().shape(), row.shape);
            if (row.cursorImage)
                EXPECT_TRUE(showsCursorImage(view, row.cursorImage));
            if (row.topic) {
                // Asserted, because the text compared next says nothing about this switch unless
                // it was set exactly once during it.
                ASSERT_EQ(help.count(), 1);
                EXPECT_EQ(Help::currentText(), helpPage(row.topic));
            } else {
                EXPECT_EQ(help.count(), 0) << "the Draw mode has no help page";
            }
            // Releasing the key of the base mode changes nothing.
            if (byKey) {
                // The mode is now the base mode itself, so there is no other mode for the release
                // to fall back to.
                sendKey(view, QEvent::KeyRelease, row.key, Qt::ShiftModifier);
                EXPECT_EQ(view->interactMode(), row.code);
            }
        }
    }
}

// A plain key press changes the current mode and leaves the base mode alone; the release brings
// the base mode back. The cases here are those where that pairing could break: auto-repeat, Shift
// let go before the key, a base mode set during the hold, and a release without a matching press.
TEST(SliceViewModes, HeldKeysSwitchOnlyWhileHeld)
{
    ShownView shown;
    QStackedSliceView* view = shown.view;
    view->setInteractBaseModeZoom();

    // Space in Zoom: Move while held; auto-repeat toggles nothing.
    QSignalSpy baseSet(view, SIGNAL(interactBaseModeMoveSet()));
    sendKey(view, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(view->interactMode(), InteractMode::Move);
    EXPECT_EQ(view->interactBaseMode(), InteractMode::Zoom);
    // While a key is held, Qt may deliver pairs of release and press marked as auto-repeat. If
    // those releases counted, the view would flicker between Move and Zoom until the key is really
    // let go.
    for (int i = 0; i < 3; ++i) {
        sendKey(view, QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, true);
        sendKey(view, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, true);
        EXPECT_EQ(view->interactMode(), InteractMode::Move);
    }
    sendKey(view, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(view->interactMode(), InteractMode::Zoom);
    // The signal belongs to changes of the base mode, and that was Zoom throughout.
    EXPECT_EQ(baseSet.count(), 0);

    // Shift+T, then releasing T: Trace stays.
    sendKey(view, QEvent::KeyPress, Qt::Key_T, Qt::ShiftModifier);
    // Shift is let go first here, so the release arrives without the modifier. Trace was set as
    // the base mode and must survive it.
    sendKey(view, QEvent::KeyRelease, Qt::Key_T);
    EXPECT_EQ(view->interactMode(), InteractMode::Trace);
    EXPECT_EQ(view->interactBaseMode(), InteractMode::Trace);

    // While Z is held over Move, Shift+Z and the Zoom slot change nothing.
    view->setInteractBaseModeMove();
    sendKey(view, QEvent::KeyPress, Qt::Key_Z);
    EXPECT_EQ(view->interactMode(), InteractMode::Zoom);
    // Made after Z went down, so a count above 0 could come only from the two attempts that
    // follow.
    QSignalSpy zoomSet(view, SIGNAL(interactBaseModeZoomSet()));
    sendKey(view, QEvent::KeyPress, Qt::Key_Z, Qt::ShiftModifier);
    view->setInteractBaseModeZoom();
    EXPECT_EQ(zoomSet.count(), 0);
    // Had the base mode become Zoom during the hold, the release of Z below would not lead back to
    // Move.
    EXPECT_EQ(view->interactBaseMode(), InteractMode::Move);
    sendKey(view, QEvent::KeyRelease, Qt::Key_Z);
    EXPECT_EQ(view->interactMode(), InteractMode::Move);

    // Releasing a key whose mode is not current changes nothing.
    sendKey(view, QEvent::KeyRelease, Qt::Key_W);
    EXPECT_EQ(view->interactMode(), InteractMode::Move);
}

// Follows what goes along with a mode: the candidates and the stroke of Trace, which end as soon
// as the mode is left, and the cube of Perspective, which fades out over several animation steps.
TEST(SliceViewModes, TraceCandidatesAndPerspectiveCube)
{
    ShownView shown;
    QStackedSliceView* view = shown.view;
    RecordingImageObject points;
    points.ex = points.ey = 50;
    points.nearOnly = true;
    // Around (25, 25, 0): within 2.5 in every coordinate, bounds included.
    points.points.emplace_back(26.0f, 25.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0, 0);
    // Lies exactly 2.5 away in both x and y and still counts. The next point is 2.6 away in x and
    // the last one 3 away in z, so a single coordinate out of range is enough to drop a point.
    points.points.emplace_back(27.5f, 22.5f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0, 0);
    points.points.emplace_back(27.6f, 25.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0, 0);
    points.points.emplace_back(25.0f, 25.0f, 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0, 0);
    SlicedContoursObject contours;
    SlicedContoursFragment* fragment = contours.newFragment("f");
    shown.composition.addImageObject(&points);
    shown.composition.addImageObject(&contours);
    shown.composition.setEditedObject(fragment);
    view->resetView();
    // With an extent of 50 x 50 fitted into the view, the plane at z = 0 and the cursor at the
    // centre put the cursor point at (25, 25, 0), from which the distances above are counted.
    view->setWorkingPlaneZ(0.0);
    view->setCursorPosition(QPoint(0, 0));
    readFrame(view);

    view->setInteractMode(InteractMode::Trace);
    // The candidates are pointers to the layer's own points. Points added after this could move
    // the storage and leave the pointers dangling.
    ASSERT_EQ(view->traceCandidates().size(), 2);
    EXPECT_EQ(view->traceCandidates()[0], &points.points[0]);
    EXPECT_EQ(view->traceCandidates()[1], &points.points[1]);
    EXPECT_TRUE(view->isRepaintRequested()) << "repainted at the next tick";

    // A stroke under way is highlighted; leaving Trace ends both at once.
    sendMouse(view, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    // Kept in a variable because tracedSegment is null once Trace is left, while the advice for
    // this same segment still has to be asked for, to see it drop from 1 to 0.
    SlicedContoursSegment* traced = view->tracedSegment();
    ASSERT_NE(traced, nullptr);
    EXPECT_EQ(view->advice(traced, RenderAdviceProperty::Highlighted, 0), 1u);
    view->setInteractMode(InteractMode::Move);
    EXPECT_TRUE(view->traceCandidates().isEmpty());
    EXPECT_EQ(view->tracedSegment(), nullptr);
    EXPECT_EQ(view->advice(traced, RenderAdviceProperty::Highlighted, 0), 0u);

    view->setInteractMode(InteractMode::Perspective);
    EXPECT_TRUE(view->isPerspectiveGizmoShown());
    EXPECT_EQ(view->perspectiveGizmoOpacity(), 1.0f);
    view->setInteractMode(InteractMode::Zoom);
    EXPECT_FALSE(view->isPerspectiveGizmoShown());
    // The cube counts as hidden at once, but its opacity falls by 0.05 per step: 1 - 4 * 0.05 =
    // 0.8.
    view->advanceAnimation(4.0f);
    EXPECT_FLOAT_EQ(view->perspectiveGizmoOpacity(), 0.8f);
}

// ---------------------------------------------------------------- keys and wheel

TEST(SliceViewKeys, ZoomPanSlicesFragmentsTabAndEscape)
{
    // Built by hand instead of with the fixture, as the view needs a parent window here: the last
    // part checks which keys travel on to it.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    ImageComposition composition(nullptr);
    auto* view = new QStackedSliceView(&window, &composition);
    layout->addWidget(view);
    window.resize(240, 240);
    ASSERT_TRUE(testutil::showAndExpose(&window));
    std::unique_ptr<RecordingImageObject> layer = sliceLayer();
    SlicedContoursObject contours;
    SlicedContoursFragment* f1 = contours.newFragment("one");
    SlicedContoursFragment* f2 = contours.newFragment("two");
    f1->newSegment(QPointF(1, 1), 0.5f)->appendPoint(QPointF(2, 2));
    composition.addImageObject(layer.get());
    composition.addImageObject(&contours);
    view->resetView();
    // Lets the glide started by the reset run out, so that the matrix taken next is a fixed
    // starting point.
    testutil::settle(view);

    // Ctrl+'+' three times: the target scales by 1.1³, the view glides.
    const Matrix4d start = view->targetView();
    // No animation step runs between the presses, so each one must build on the target and not on
    // the view currently shown, or the factors would not multiply up.
    for (int i = 0; i < 3; ++i)
        sendKey(view, QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier);
    // The expected factor starts from the float 1.1f, which differs from the double 1.1 by about
    // 2e-8. With the double, the comparison would miss its tolerance of 1e-9.
    const double f = double(1.1f);
    expectMatrix(view->targetView(), product(scaling(f * f * f), start), 1e-9);
    EXPECT_TRUE(view->isAnimating());
    testutil::settle(view);
    sendKey(view, QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier);
    // Zooming out multiplies by 0.9 and so doesn't undo a step in: 1.1 * 0.9 = 0.99.
    expectMatrix(view->targetView(), product(scaling(double(0.9f) * f * f * f), start), 1e-9);
    testutil::settle(view);

    // Arrows pan 10 px at once, also on auto-repeat.
    struct Arrow
    {
        int key;
        double dx, dy;
    };
    // The picture moves against the arrow, as if the viewer went the way of the arrow: Up shifts
    // it by -10 in y, which is down, and Left shifts it to the right.
    for (const Arrow& a : {Arrow{Qt::Key_Up, 0, -10}, Arrow{Qt::Key_Down, 0, 10},
                           Arrow{Qt::Key_Left, 10, 0}, Arrow{Qt::Key_Right, -10, 0}}) {
        for (bool repeat : {false, true}) {
            const Matrix4d before = view->currentView();
            sendKey(view, QEvent::KeyPress, a.key, Qt::NoModifier, repeat);
            EXPECT_FALSE(view->isAnimating());
            expectMatrix(view->currentView(), product(translation(a.dx, a.dy), before));
            // The target has to move along with the shown view, otherwise the next animation step
            // would pull the picture back.
            expectMatrix(view->targetView(), view->currentView());
        }
    }

    // Page Down/Up and wheel notches walk the slices and stay at the ends.
    EXPECT_EQ(view->slicePosition(), 0.5f);  // the layer's first slice position
    sendKey(view, QEvent::KeyPress, Qt::Key_PageDown);
    EXPECT_EQ(view->slicePosition(), 1.5f);
    // The plane is held as the coefficients of a*x + b*y + c*z + d = 0, so a plane at z = 1.5 with
    // normal (0, 0, 1) has d = -1.5.
    EXPECT_EQ(view->workingPlane()[3], -1.5);
    // Moves the plane alone and leaves slicePosition at 1.5, so the two disagree on purpose. Page
    // Up then gives 0.5, where a step from the plane would have given 8.5.
    view->setWorkingPlaneZ(9.5);
    sendKey(view, QEvent::KeyPress, Qt::Key_PageUp);
    EXPECT_EQ(view->slicePosition(), 0.5f) << "steps from slicePosition, not the plane";
    sendKey(view, QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier, true);
    EXPECT_EQ(view->slicePosition(), 0.5f) << "stays at the first slice";
    // Nine notches lead from 0.5 to 9.5. The three that are left over must find no further slice.
    for (int i = 0; i < 12; ++i)
        wheel(view, QPoint(5, 5), QPoint(0, 120));
    EXPECT_EQ(view->slicePosition(), 9.5f) << "stays at the last slice";
    EXPECT_EQ(view->workingPlane()[3], -9.5);
    wheel(view, QPoint(5, 5), QPoint(0, -120));
    EXPECT_EQ(view->slicePosition(), 8.5f);
    EXPECT_FLOAT_EQ(float(view->cursorPoint()[2]), 8.5f) << "the cursor follows the plane";
    // A wheel without vertical delta changes nothing.
    const Matrix4d still = view->targetView();
    wheel(view, QPoint(5, 5), QPoint(120, 0));
    wheel(view, QPoint(5, 5), QPoint(120, 0), Qt::ControlModifier);
    EXPECT_EQ(view->slicePosition(), 8.5f);
    expectMatrix(view->targetView(), still, 0.0);

    // N edits the next fragment.
    composition.setEditedObject(f1);
    // The second fragment has no segments yet and is stepped to all the same.
    sendKey(view, QEvent::KeyPress, Qt::Key_N);
    EXPECT_EQ(composition.editedObject(), f2);

    // Tab is swallowed; Escape in a normal view reaches the parent.
    struct KeyCatcher : QObject
    {
        // Counts the key presses that reach the window. Returning false from the filter lets every
        // event go on, so watching changes nothing.
        int escapes = 0, tabs = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(e)->key();
                escapes += key == Qt::Key_Escape;
                tabs += key == Qt::Key_Tab;
            }
            return false;
        }
    } catcher;
    window.installEventFilter(&catcher);
    // Sent directly for the sake of the return value, which tells that the view handled the key;
    // the count of 0 then shows that the key was not passed on as well.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_TRUE(QApplication::sendEvent(view, &tab));
    EXPECT_EQ(catcher.tabs, 0);
    sendKey(view, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(catcher.escapes, 1);
    // Escape also leads back from full screen, so this makes sure that a view in its normal place
    // is not moved elsewhere by it.
    EXPECT_EQ(view->parentWidget(), &window);
}

// Each turn of the wheel scales by 2 to the power delta / 300 and pans so that the point under the
// cursor stays put. The second half drives the same path to extremes.
TEST(SliceViewKeys, CtrlWheelKeepsThePointUnderTheCursor)
{
    std::unique_ptr<VaroImageObject> volume(testutil::makeByteVolume(80, 60, 4, 1, 1, 1, pattern));
    ShownView shown(320, 240);
    QStackedSliceView* view = shown.view;
    shown.composition.addImageObject(volume.get());
    view->resetView();
    // Well off the centre in both directions, since a zoom about the centre would pass unnoticed
    // at (0, 0).
    const QPoint p(-90, 47);
    view->setCursorPosition(p);
    // The text is rounded for display, so comparing it allows for the small errors of the
    // matrices.
    const QString before = view->coordinatesText();
    for (int delta : {120, -120, 240}) {
        SCOPED_TRACE(delta);
        const double scale = view->targetView()[0][0];
        wheel(view, p, QPoint(0, delta), Qt::ControlModifier);
        EXPECT_TRUE(view->isAnimating());
        testutil::settle(view);
        // A delta of 120 gives a factor of 2^0.4, about 1.32, and 240 gives 2^0.8, about 1.74.
        // Element [0][0] is the magnification as long as the view isn't turned.
        EXPECT_NEAR(view->currentView()[0][0] / scale, std::pow(2.0, delta / 300.0), 1e-6);
        // Set again so that the coordinates are worked out anew from the zoomed view.
        view->setCursorPosition(p);
        EXPECT_EQ(view->coordinatesText(), before);
    }
    // An enormous delta, again and again: the view stays finite and invertible.
    for (int i = 0; i < 200; ++i)
        wheel(view, p, QPoint(0, i % 2 ? -1000000 : 1000000), Qt::ControlModifier);
    // One wheel event scales by 1024 at the most, which is 2^10. Even so, 150 of them in one
    // direction would reach 2^1500, and a double ends near 2^1024, so the magnification as a whole
    // has to be bounded too.
    for (int i = 0; i < 150; ++i)
        wheel(view, p, QPoint(0, 1000000), Qt::ControlModifier);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(std::isfinite(view->targetView().data()[i]));
    EXPECT_GT(view->targetView()[0][0], 0.0);
    // The steps of the glide must stay finite as well as its target, because it is the current
    // view that gets drawn.
    for (int i = 0; i < 50; ++i)
        view->advanceAnimation(1.0f);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(std::isfinite(view->currentView().data()[i]));
}

// Takes the view to full screen and back, first in a splitter and then in a box layout, and also
// takes away the place it would return to. Pixels are compared after each change of window, since
// a frame of the right size alone would not show that the picture is placed correctly.
TEST(SliceViewKeys, FullScreenAndBackIntoTheSplitter)
{
    std::unique_ptr<VaroImageObject> volume(testutil::makeByteVolume(80, 60, 4, 1, 1, 1, pattern));
    ImageComposition composition(nullptr);
    auto* window = new QWidget;
    auto* layout = new QHBoxLayout(window);
    auto* splitter = new QSplitter(window);
    layout->addWidget(splitter);
    splitter->addWidget(new QLabel("left"));
    // Held by a QPointer, which turns null when the view is deleted, so the checks below can tell
    // whether it still exists.
    QPointer<QStackedSliceView> view = new QStackedSliceView(nullptr, &composition);
    splitter->addWidget(view);
    splitter->addWidget(new QLabel("right"));
    window->resize(600, 300);
    ASSERT_TRUE(testutil::showAndExpose(window));
    composition.addImageObject(volume.get());
    view->resetView();

    // Pixels near the centre show the voxels under their centres.
    auto centreIsRight = [&] {
        const QImage frame = readFrame(view);
        // An ASSERT inside this lambda leaves the lambda and not the test. The steps after a
        // failed comparison still run.
        ASSERT_EQ(frame.width(), view->viewportWidth());
        const Matrix4d inverse = view->currentView().inverse();
        int checked = 0;
        for (int py = frame.height() / 2 - 8; py < frame.height() / 2 + 8; ++py)
            for (int px = frame.width() / 2 - 8; px < frame.width() / 2 + 8; ++px) {
                // Takes the middle of the pixel, counted from the centre of the frame with y up.
                // In a frame 200 wide and high, pixel (100, 100) becomes (0.5, -0.5); the inverse
                // view then leads to the place in the volume.
                const Vector4d v = inverse * Vector4d(px + 0.5 - frame.width() / 2.0,
                                                      frame.height() / 2.0 - py - 0.5, 0, 1);
                const double fx = v[0] - std::floor(v[0]), fy = v[1] - std::floor(v[1]);
                // Near an edge a tiny rounding error decides which of two voxels is hit. Keeping
                // the middle 0.6 of a voxel each way leaves about a third of the pixels.
                if (fx < 0.2 || fx > 0.8 || fy < 0.2 || fy > 0.8)
                    continue;  // too near a voxel edge to say
                ++checked;
                const int expected = pattern(int(std::floor(v[0])), int(std::floor(v[1])), 0);
                ASSERT_EQ(qRed(frame.pixel(px, py)), expected) << px << ", " << py;
            }
        // Without a least count the test would also pass if every pixel had been skipped.
        EXPECT_GT(checked, 20);
    };
    centreIsRight();

    sendKey(view, QEvent::KeyPress, Qt::Key_F11);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isWindow());
    EXPECT_TRUE(view->isFullScreen());
    // The view remembers the widget it came from and its place there. Index 1 is between the two
    // labels, where it has to reappear.
    EXPECT_EQ(view->fullScreenParent(), splitter);
    EXPECT_EQ(view->fullScreenIndex(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, 5000));
    centreIsRight();

    sendKey(view, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(view->isWindow());
    EXPECT_EQ(view->parentWidget(), splitter);
    EXPECT_EQ(splitter->indexOf(view), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
    // Gives the event loop time to carry out the layout and the repaints that follow the change of
    // parent.
    QTest::qWait(50);
    EXPECT_TRUE(view->isVisible());
    centreIsRight();

    // Full screen again, and the splitter goes: the view stays a window of
    // its own; then the window goes: the view is closed with it.
    sendKey(view, QEvent::KeyPress, Qt::Key_F11);
    ASSERT_TRUE(view->isWindow());
    // As a window of its own the view is no longer a child of the splitter, so it outlives it. The
    // next F11 finds no place to go back to and merely ends the full screen state.
    delete splitter;
    sendKey(view, QEvent::KeyPress, Qt::Key_F11);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isWindow());
    EXPECT_FALSE(view->isFullScreen());
    EXPECT_TRUE(view->isVisible());
    // With the attribute cleared, closing the window can't delete the view too, so the delete that
    // follows is the only one.
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    delete view.data();

    auto* window2 = new QWidget;
    auto* layout2 = new QVBoxLayout(window2);
    QPointer<QStackedSliceView> view2 = new QStackedSliceView(window2, &composition);
    layout2->addWidget(new QLabel("top"));
    layout2->addWidget(view2);
    ASSERT_TRUE(testutil::showAndExpose(window2));
    sendKey(view2, QEvent::KeyPress, Qt::Key_F11);
    EXPECT_EQ(view2->fullScreenIndex(), 1) << "index in the parent's layout";
    sendKey(view2, QEvent::KeyPress, Qt::Key_F11);
    EXPECT_EQ(layout2->indexOf(view2), 1);
    sendKey(view2, QEvent::KeyPress, Qt::Key_F11);
    // The view is full screen at this moment and not a child of window2, so Qt's ownership by
    // parent would not remove it. It has to notice for itself that the window it belongs to is
    // gone.
    delete window2;
    // Carries out pending deleteLater calls at once. They would otherwise wait for the event loop,
    // and the QPointer below would not be null yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view2.isNull()) << "closed with the window that showed it";
    delete window;
}

// ---------------------------------------------------------------- mouse

TEST(SliceViewMouse, ZoomClicksAndRubberBand)
{
    ShownView shown(400, 400);
    QStackedSliceView* view = shown.view;
    std::unique_ptr<RecordingImageObject> layer = sliceLayer();
    shown.composition.addImageObject(layer.get());
    view->resetView();
    view->setInteractBaseModeZoom();

    // Sends a whole gesture. The held buttons go along with press and move and are empty at the
    // release; different points for press and release make a band instead of a click.
    auto click = [&](const QPoint& press, const QPoint& release, Qt::MouseButton button) {
        sendMouse(view, QEvent::MouseButtonPress, press, button, button);
        sendMouse(view, QEvent::MouseMove, release, Qt::NoButton, button);
        sendMouse(view, QEvent::MouseButtonRelease, release, button, Qt::NoButton);
    };

    // Left click at the centre: twice the magnification, no pan.
    Matrix4d before = view->targetView();
    click(QPoint(0, 0), QPoint(0, 0), Qt::LeftButton);
    expectMatrix(view->targetView(), product(scaling(2), before));
    testutil::settle(view);

    // At (100, 0): the volume point there stays there.
    view->setCursorPosition(QPoint(100, 0));
    // Remembers the volume point under the cursor before the zoom. Afterwards it is projected back
    // into the view and must land on the same pixel.
    Vector4d point = view->cursorPoint();
    click(QPoint(100, 0), QPoint(100, 0), Qt::LeftButton);
    testutil::settle(view);
    EXPECT_EQ(testutil::centredPositionOf(view, point[0], point[1], point[2]), QPoint(100, 0));

    // A drag under 5 px is a click at release; the band stays hidden.
    before = view->targetView();
    // The mouse moves 4 px in each direction, too little for a band. The zoom is about the release
    // point: scaling by 2 moves (14, 6) to (28, 12), and a pan by (-14, -6) brings it back.
    sendMouse(view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPoint(14, 6), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(view->isZoomRectVisible());
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(14, 6), Qt::LeftButton, Qt::NoButton);
    expectMatrix(view->targetView(), product(translation(-14, -6), product(scaling(2), before)));
    EXPECT_TRUE(showsCursorImage(view, ":/cursors/magnifier.png"));
    testutil::settle(view);

    // A band of 200 x 100 around (50, 30) in a 400 x 400 view: centred and
    // scaled by 2; shown while dragged, faded after.
    before = view->targetView();
    // The corners are kept as points in the volume, so they can be compared with pixels only
    // through the view in which they were dragged.
    const Matrix4d shownView = view->currentView();
    sendMouse(view, QEvent::MouseButtonPress, QPoint(-50, -20), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPoint(150, 80), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->isZoomRectVisible());
    EXPECT_EQ(view->zoomRectOpacity(), 0.5f);
    // In order round the rectangle, starting at the press point.
    const QPoint corners[4] = {QPoint(-50, -20), QPoint(-50, 80), QPoint(150, 80), QPoint(150, -20)};
    for (int i = 0; i < 4; ++i) {
        const Vector4d c = view->zoomRectCorner(i);
        const Vector4d eye = shownView * c;
        EXPECT_NEAR(eye[0] / eye[3], corners[i].x(), 1e-9) << i;
        EXPECT_NEAR(eye[1] / eye[3], corners[i].y(), 1e-9) << i;
    }
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(150, 80), Qt::LeftButton, Qt::NoButton);
    // The factor is the smaller of 400 / 200 and 400 / 100, so the whole band stays visible. The
    // pan comes first, so it is counted in pixels of the old magnification.
    expectMatrix(view->targetView(), product(scaling(2), product(translation(-50, -30), before)));
    view->advanceAnimation(1.0f);
    EXPECT_TRUE(view->isZoomRectVisible()) << "shown while the view glides";
    EXPECT_EQ(view->zoomRectOpacity(), 0.5f);
    testutil::settle(view);
    EXPECT_FALSE(view->isZoomRectVisible());
    // Settling has already used up part of the fade, so the next check measures from here and not
    // from 0.5.
    const float faded = view->zoomRectOpacity();
    EXPECT_LT(faded, 0.5f);
    view->advanceAnimation(2.0f);
    EXPECT_FLOAT_EQ(view->zoomRectOpacity(), faded - 0.1f) << "fades by 0.05 per step";

    // A right click halves the magnification about the point.
    before = view->targetView();
    // Here the point itself is added before scaling: (-30 - 30) / 2 = -30 and (40 + 40) / 2 = 40,
    // so what lay under the cursor stays there.
    click(QPoint(-30, 40), QPoint(-30, 40), Qt::RightButton);
    expectMatrix(view->targetView(), product(scaling(0.5), product(translation(-30, 40), before)));
    // A right band and the middle button change nothing.
    testutil::settle(view);
    before = view->targetView();
    click(QPoint(0, 0), QPoint(80, 80), Qt::RightButton);
    click(QPoint(0, 0), QPoint(0, 0), Qt::MiddleButton);
    expectMatrix(view->targetView(), before, 0.0);
}

// Each button has its own drag: left pans, middle walks through the slices or shifts an oblique
// plane, right turns the view or, with Shift, the plane.
TEST(SliceViewMouse, MoveDragsPanWalkSlicesAndTurn)
{
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    std::unique_ptr<RecordingImageObject> layer = sliceLayer();
    shown.composition.addImageObject(layer.get());
    view->resetView();
    view->setWorkingPlaneZ(0.5);

    // Presses and moves but doesn't release, so that the state during the drag can be checked.
    // Each use has to be followed by a call of release with the same button.
    auto drag = [&](Qt::MouseButton button, std::initializer_list<QPoint> path,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        auto it = path.begin();
        sendMouse(view, QEvent::MouseButtonPress, *it, button, button, modifiers);
        for (++it; it != path.end(); ++it)
            sendMouse(view, QEvent::MouseMove, *it, Qt::NoButton, button, modifiers);
    };
    auto release = [&](Qt::MouseButton button, const QPoint& p) {
        sendMouse(view, QEvent::MouseButtonRelease, p, button, Qt::NoButton);
    };

    // Left: pans by each step at once, with the fist while held.
    Matrix4d before = view->currentView();
    drag(Qt::LeftButton, {QPoint(0, 0), QPoint(10, 5), QPoint(30, -2)});
    EXPECT_TRUE(showsCursorImage(view, ":/cursors/fist.png"));
    expectMatrix(view->currentView(), product(translation(30, -2), before));
    release(Qt::LeftButton, QPoint(30, -2));
    EXPECT_TRUE(showsCursorImage(view, ":/cursors/hand.png"));

    // Middle on an axial plane: 30 px up steps two slices, 6 px pending.
    drag(Qt::MiddleButton, {QPoint(0, 0), QPoint(0, 30)});
    EXPECT_EQ(view->slicePosition(), 2.5f);  // 0.5 (reset) + 2
    // The two steps used up 24 px, so the drag now counts from 24 and a further slice needs more
    // than 12 px beyond that: 36 is not enough, 37 is.
    sendMouse(view, QEvent::MouseMove, QPoint(0, 36), Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(view->slicePosition(), 2.5f) << "36 - 24 is not more than 12";
    sendMouse(view, QEvent::MouseMove, QPoint(0, 37), Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(view->slicePosition(), 3.5f);
    EXPECT_EQ(view->workingPlane()[3], -3.5);
    release(Qt::MiddleButton, QPoint(0, 37));
    drag(Qt::MiddleButton, {QPoint(0, 0), QPoint(0, 12)});
    EXPECT_EQ(view->slicePosition(), 3.5f) << "12 px step none";
    // Counted from the press at 0, since the 12 px before caused no step: 20 px down make one step
    // back and leave 8 px pending.
    sendMouse(view, QEvent::MouseMove, QPoint(0, -20), Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(view->slicePosition(), 2.5f) << "down walks back";
    release(Qt::MiddleButton, QPoint(0, -20));

    // Middle on an oblique plane: d moves 0.1 per pixel of unit normal.
    view->rotate(0.3f, 0, 0, false, false);
    const Vector4d oblique = view->workingPlane();
    testing::internal::CaptureStdout();
    drag(Qt::MiddleButton, {QPoint(0, 0), QPoint(0, 4), QPoint(0, 10)});
    const std::string out = testing::internal::GetCapturedStdout();
    const double n = std::sqrt(oblique[0] * oblique[0] + oblique[1] * oblique[1]
                               + oblique[2] * oblique[2]);
    // The offset is divided by the length of the normal, so the speed doesn't depend on how the
    // coefficients are scaled. The moves of 4 and 6 px add up to 10.
    EXPECT_NEAR(view->workingPlane()[3], oblique[3] + 0.1 * 10 / n, 1e-12);
    EXPECT_EQ(view->slicePosition(), 2.5f);
    // Finding the text at position 0 means that the output starts with it. The second search, with
    // a line break in front, needs another line, which the second move has to print.
    EXPECT_EQ(out.rfind("Working plane:        ", 0), 0u) << out;
    EXPECT_NE(out.find("\nWorking plane:        "), std::string::npos) << "one line per move";
    release(Qt::MiddleButton, QPoint(0, 10));

    // Right: the view turns, the plane stays fixed in the volume; with
    // Shift only the plane turns.
    view->setWorkingPlaneZ(0.5);
    before = view->currentView();
    const Vector4d plane = view->workingPlane();
    drag(Qt::RightButton, {QPoint(0, 0), QPoint(20, 10)});
    Matrix4d turn;
    turn.setIdentity();
    // An angle is the distance in pixels divided by 100: 10 px up turn by -0.1 about x, and 20 px
    // to the right by 0.2 about y. The division is done in float to match the values checked.
    turn.setRotation(Matrix3d(-10 / 100.0f, 20 / 100.0f, 0.0f, 0));
    expectMatrix(view->currentView(), product(turn, before));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->workingPlane()[i], plane[i]);
    release(Qt::RightButton, QPoint(20, 10));
    before = view->currentView();
    drag(Qt::RightButton, {QPoint(0, 0), QPoint(0, 10)}, Qt::ShiftModifier);
    expectMatrix(view->currentView(), before, 0.0);
    // The normal was (0, 0, 1). Turned by -0.1 about x it has a y of about 0.0998 and a z of about
    // 0.995. The tolerance allows for an angle that is kept as a float.
    EXPECT_NEAR(view->workingPlane()[1], -std::sin(double(-0.1f)), 1e-7);
    EXPECT_NEAR(view->workingPlane()[2], std::cos(double(-0.1f)), 1e-7);
    release(Qt::RightButton, QPoint(0, 10));
}

TEST(SliceViewMouse, DoubleClicksFitSnapAndReset)
{
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    std::unique_ptr<RecordingImageObject> layer = sliceLayer();
    shown.composition.addImageObject(layer.get());
    view->resetView();
    const Matrix4d fitted = view->targetView();
    auto doubleClick = [&](const QPoint& p, Qt::MouseButton button,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        sendMouse(view, QEvent::MouseButtonDblClick, p, button, button, modifiers);
    };

    // Left: fit again.
    view->pan(17, -3);
    // Pan and zoom give the fit something to undo; without them the comparison would prove
    // nothing.
    view->scaleTarget(3);
    doubleClick(QPoint(5, 5), Qt::LeftButton);
    expectMatrix(view->targetView(), fitted);

    // Shift+right: the plane snaps through the cursor point, x -> y -> z.
    view->setWorkingPlaneZ(1.5);
    const QPoint p(20, -40);
    view->setCursorPosition(p);
    // Taken before the snap, as the new plane has to go through this point: with the normal (-1,
    // 0, 0), -x + d = 0 gives d = c[0].
    const Vector4d c = view->cursorPoint();
    testing::internal::CaptureStdout();
    doubleClick(p, Qt::RightButton, Qt::ShiftModifier);
    const std::string out = testing::internal::GetCapturedStdout();
    // The new normal is signed as the old plane's coefficient on its axis:
    // 0 there, so negative.
    std::ostringstream expected;
    // Written with the default stream format, so c[0] is rounded to six digits just as in the
    // captured line.
    expected << "Working plane before: 0, 0, 1, -1.5\nWorking plane after:  -1, 0, 0, " << c[0]
             << "\n";
    EXPECT_EQ(out, expected.str());
    EXPECT_EQ(view->workingPlane()[0], -1.0);
    EXPECT_EQ(view->workingPlane()[3], c[0]);
    doubleClick(p, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(view->workingPlane()[1], -1.0);
    EXPECT_NEAR(view->workingPlane()[3], c[1], 1e-9);
    doubleClick(p, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(view->workingPlane()[2], -1.0);
    EXPECT_NEAR(view->workingPlane()[3], c[2], 1e-9);

    // Right without Shift: the view snaps to an axis orientation and glides.
    view->rotate(0.2f, 0.1f, 0.05f, true, true);
    const Matrix4d turned = view->targetView();
    doubleClick(p, Qt::RightButton);
    EXPECT_TRUE(view->isAnimating());
    expectMatrix(view->targetView(), snappedView(turned), 0.0);

    // Perspective: drags stop at their limits; double-clicks reset.
    view->setInteractBaseModePerspective();
    sendMouse(view, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPoint(50, 30), Qt::NoButton, Qt::LeftButton);
    // 0.001 per pixel, so 50 px to the right and 30 up give 0.05 and 0.03. The next move would
    // lead to about 3 and is held at the limits of 1 and -1.
    EXPECT_FLOAT_EQ(view->shearX(), 0.05f);
    EXPECT_FLOAT_EQ(view->shearY(), 0.03f);
    // The shear enters the projection as twice its value over the view's width of 200, here 2 *
    // 0.05 / 200 = 0.0005.
    EXPECT_FLOAT_EQ(float(view->projection()[0][2]), 2 * view->shearX() / 200);
    sendMouse(view, QEvent::MouseMove, QPoint(3000, -3000), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view->shearX(), 1.0f);
    EXPECT_EQ(view->shearY(), -1.0f);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(3000, -3000), Qt::LeftButton, Qt::NoButton);
    sendMouse(view, QEvent::MouseButtonPress, QPoint(0, 0), Qt::RightButton, Qt::RightButton);
    // Dragging down increases the perspective by 0.00001 per pixel: 50 px give 0.0005. Going on to
    // -500 runs into the upper limit of 0.001.
    sendMouse(view, QEvent::MouseMove, QPoint(0, -50), Qt::NoButton, Qt::RightButton);
    EXPECT_FLOAT_EQ(view->perspective(), 0.0005f);
    sendMouse(view, QEvent::MouseMove, QPoint(0, -500), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(view->perspective(), 0.001f);
    sendMouse(view, QEvent::MouseMove, QPoint(0, 500), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(view->perspective(), 0.0f);
    // Each move counts from the one before and not from the press. From 500 to 400 is 100 px down
    // and gives 0.001 again, although the mouse is still far above the press point.
    sendMouse(view, QEvent::MouseMove, QPoint(0, 400), Qt::NoButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(0, 400), Qt::RightButton, Qt::NoButton);
    EXPECT_FLOAT_EQ(view->perspective(), 0.001f);
    doubleClick(p, Qt::LeftButton);
    EXPECT_EQ(view->shearX(), 0.0f);
    EXPECT_EQ(view->shearY(), 0.0f);
    // The left double-click resets the shear and leaves the perspective to the right one.
    EXPECT_EQ(view->perspective(), 0.001f);
    doubleClick(p, Qt::RightButton);
    EXPECT_EQ(view->perspective(), 0.0f);
    EXPECT_EQ(view->projection()[3][2], 0.0);
}

// Qt sends a double-click event in place of the second press. A mode that ignored it would lose
// the second of two quick clicks, so Guess, Trace and Erase have to start their action on it.
TEST(SliceViewMouse, EditingModesTakeADoubleClickAsAPress)
{
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    SlicedContoursObject contours;
    SlicedContoursFragment* fragment = contours.newFragment("f");
    fragment->newSegment(QPointF(10, 10), 0.0f)->appendPoint(QPointF(40, 40));
    shown.composition.addImageObject(&contours);
    shown.composition.setEditedObject(fragment);
    view->resetView();
    view->setWorkingPlaneZ(0.0);

    view->setInteractBaseModeGuess();
    sendMouse(view, QEvent::MouseButtonDblClick, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view->isGuessStartSet());

    view->setInteractBaseModeTrace();
    sendMouse(view, QEvent::MouseButtonDblClick, QPoint(-60, 60), Qt::LeftButton, Qt::LeftButton);
    EXPECT_NE(view->tracedSegment(), nullptr);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(-60, 60), Qt::LeftButton, Qt::NoButton);
    // The one segment left is that of the setup. The stroke started by the press had no length and
    // was dropped at the release.
    EXPECT_EQ(fragment->segmentCount(), 1) << "a click leaves nothing";

    view->setInteractBaseModeErase();
    // The pixel of the segment's first point, so the click surely hits it. With Shift the whole
    // segment goes, and the count falls from 1 to 0.
    const QPoint onSegment = testutil::centredPositionOf(view, 10, 10, 0);
    sendMouse(view, QEvent::MouseButtonDblClick, onSegment, Qt::LeftButton, Qt::LeftButton,
              Qt::ShiftModifier);
    EXPECT_EQ(fragment->segmentCount(), 0);
}

// ---------------------------------------------------------------- window

VaroImageObject* makeShortVolume(int w, int h, int d, const std::function<int(int, int, int)>& f)
{
    auto* image = new VARO::ImageBase<unsigned short>();
    image->init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->setValue(float(f(x, y, z)), x, y, z, 0, 0);
    // Has to come after all values are set, since the double-click for the full range relies on
    // the smallest and largest voxel.
    image->computeMinMax();
    return new VaroImageObject(image, "short.mhd", nullptr);
}

TEST(SliceViewWindow, DragArithmetic)
{
    struct Case
    {
        bool left, right;
        int dx, dy;
        // The window before the drag; low and high below are the window expected after it and are
        // ignored where changes is false.
        float lower, upper;
        bool changes;
        float low, high;
    };
    // The right button changes the width by a power of two, half of it at each end. For 64 px,
    // 2^(1/16) is about 1.0443, so e is about 0.0221 and each end of a window of 1024 moves by
    // about 22.7.
    const float e = (std::pow(2.0f, 64 / 1024.0f) - 1.0f) / 2.0f;
    // At a width of 1024 a pixel sideways is worth one unit. Bounds that are not finite are
    // refused, and so is the last row, whose bounds are finite but whose width overflows a float.
    const Case cases[] = {
        {true, false, 10, 0, 100, 1124, true, 90, 1114},
        {true, false, 0, 64, 100, 1124, true, 100 - 32, 1124 + 32},
        {true, false, 0, -64, 100, 1124, true, 100 + 32, 1124 - 32},
        {false, true, 10, 0, 100, 1124, true, 90, 1114},
        {false, true, 0, 64, 100, 1124, true, 100 + e * 1024, 1124 - e * 1024},
        {true, true, 10, 0, 100, 1124, true, 90, 1114},  // left wins
        {false, false, 10, 10, 100, 1124, false, 0, 0},   // middle only
        {true, false, 37, -51, 500, 500, true, 500, 500}, // zero width never moves
        {false, true, 37, -51, 500, 500, true, 500, 500},
        {true, false, 1, 1, -INFINITY, 10, false, 0, 0},
        {true, false, 1, 1, 0, NAN, false, 0, 0},
        {true, false, 1, 1, -FLT_MAX, FLT_MAX, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << c.right << " " << c.dx << "," << c.dy
                                        << " [" << c.lower << ", " << c.upper << "]");
        // Recognisable values that must still be there when the drag is refused, as the function
        // then has to leave its outputs alone.
        float low = -1, high = -1;
        EXPECT_EQ(windowDrag(c.left, c.right, c.dx, c.dy, c.lower, c.upper, &low, &high),
                  c.changes);
        if (c.changes) {
            EXPECT_FLOAT_EQ(low, c.low);
            EXPECT_FLOAT_EQ(high, c.high);
        } else {
            EXPECT_EQ(low, -1.0f);
        }
    }

    // Centre of mass, weights max(0, v - low), in voxel index units.
    const unsigned short voxels[2 * 2 * 2] = {0, 10, 0, 0, 0, 0, 0, 30};
    // With x running fastest, the 10 lies at (1, 0, 0) and the 30 at (1, 1, 1). From low = 0, y
    // and z are 30 / 40 = 0.75. From low = 20 the 10 weighs nothing and the centre is (1, 1, 1).
    // From 40 no weight is left, so there is no centre and the result is false.
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(centreOfMass(voxels, 2, 2, 2, 0.0f, &x, &y, &z));
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 0.75);
    EXPECT_DOUBLE_EQ(z, 0.75);
    ASSERT_TRUE(centreOfMass(voxels, 2, 2, 2, 20.0f, &x, &y, &z));
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 1.0);
    EXPECT_DOUBLE_EQ(z, 1.0);
    EXPECT_FALSE(centreOfMass(voxels, 2, 2, 2, 40.0f, &x, &y, &z));
}

TEST(SliceViewWindow, DragsAndDoubleClicksOnTheAnalyzedVolume)
{
    ShownView shown(200, 200);
    QStackedSliceView* view = shown.view;
    // One bright voxel at (1, 1, 1) in a volume of zeros, so the centre of mass and the range of 0
    // to 3000 are known exactly.
    std::unique_ptr<VaroImageObject> volume(
        makeShortVolume(2, 2, 2, [](int x, int y, int z) { return x && y && z ? 3000 : 0; }));
    shown.composition.addImageObject(volume.get());
    view->resetView();
    view->setInteractBaseModeWindow();
    volume->setIntensityRange(100, 1124);

    sendMouse(view, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(volume->lowerIntensity(), 90.0f);
    EXPECT_EQ(volume->upperIntensity(), 1114.0f);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(10, 0), Qt::LeftButton, Qt::NoButton);

    // The left drag left the window at 90 to 1114. The move by -10 leads back to 100 to 1124, and
    // that is what gets printed, followed by the centre of mass, in which only the bright voxel
    // counts.
    testing::internal::CaptureStdout();
    sendMouse(view, QEvent::MouseButtonPress, QPoint(0, 0), Qt::RightButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseMove, QPoint(-10, 0), Qt::NoButton, Qt::RightButton);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "WindowMin, WindowMax: 100, 1124\nCenter of Mass: 1, 1, 1\n");
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(-10, 0), Qt::RightButton, Qt::NoButton);

    // Double-clicks: the full range, then the 0/1 mask window.
    sendMouse(view, QEvent::MouseButtonDblClick, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(volume->lowerIntensity(), 0.0f);
    EXPECT_EQ(volume->upperIntensity(), 3000.0f);
    sendMouse(view, QEvent::MouseButtonDblClick, QPoint(0, 0), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(volume->lowerIntensity(), 0.0f);
    EXPECT_EQ(volume->upperIntensity(), 1.0f);

    // A zero-width window never changes under drags.
    volume->setIntensityRange(700, 700);
    sendMouse(view, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPoint(33, -71), Qt::NoButton, Qt::LeftButton);
    // Both buttons are held now, so this move also covers the left button's precedence on a window
    // of zero width.
    sendMouse(view, QEvent::MouseMove, QPoint(-5, 40), Qt::NoButton,
              Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(volume->lowerIntensity(), 700.0f);
    EXPECT_EQ(volume->upperIntensity(), 700.0f);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(-5, 40), Qt::LeftButton, Qt::NoButton);

    // A layer that is not a volume: nothing changes.
    ShownView other(200, 200);
    RecordingImageObject fake;
    fake.ex = fake.ey = 10;
    other.composition.addImageObject(&fake);
    // The volume is there as well, but second. Drags and double-clicks must not pass over the
    // first layer and change this one.
    other.composition.addImageObject(volume.get());
    other.view->resetView();
    other.view->setInteractBaseModeWindow();
    sendMouse(other.view, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    sendMouse(other.view, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
    sendMouse(other.view, QEvent::MouseButtonDblClick, QPoint(0, 0), Qt::LeftButton,
              Qt::LeftButton);
    EXPECT_EQ(volume->lowerIntensity(), 700.0f);
    EXPECT_EQ(volume->upperIntensity(), 700.0f);
}

// ---------------------------------------------------------------- arithmetic tables

TEST(SliceViewArithmetic, PositionsWheelAndZoomSteps)
{
    // The origin moves to the centre and y turns upwards. With odd sizes the half is a whole
    // number: in 201 x 101, (3, 4) becomes 3 - 100 = -97 and 50 - 4 = 46.
    EXPECT_EQ(centredPosition(QPoint(0, 0), 200, 100), QPoint(-100, 50));
    EXPECT_EQ(centredPosition(QPoint(100, 50), 200, 100), QPoint(0, 0));
    EXPECT_EQ(centredPosition(QPoint(3, 4), 201, 101), QPoint(-97, 46));

    EXPECT_EQ(wheelSliceDirection(120), 1);
    EXPECT_EQ(wheelSliceDirection(-1), -1);
    EXPECT_EQ(wheelSliceDirection(0), 0);

    struct Zoom
    {
        ZoomStep step;
        bool act, panFirst;
        double scale, panX, panY;
    };
    // A zoom about p by a factor f pans by (1 - f) * p afterwards, which keeps p in place: for f =
    // 0.5 and p = 4 that is 2. The band from (-3, 1) to (0, 41) is 3 x 40, so the factor is 400 /
    // 40 = 10; its centre is (-1.5, 21), and the half pixel is cut towards zero, which gives a pan
    // of (1, -21).
    const Zoom zooms[] = {
        {wheelZoom(120, QPoint(10, -20)), true, false, std::pow(2.0, 0.4),
         (1 - std::pow(2.0, 0.4)) * 10, (1 - std::pow(2.0, 0.4)) * -20},
        {wheelZoom(-300, QPoint(4, 0)), true, false, 0.5, 2, 0},
        {wheelZoom(1 << 30, QPoint(0, 0)), true, false, 1024, 0, 0},
        {wheelZoom(0, QPoint(1, 1)), false, false, 1, 0, 0},
        {zoomRelease(true, false, QPoint(100, 0), QPoint(100, 0), 400, 400), true, false, 2, -100,
         0},
        {zoomRelease(true, false, QPoint(0, 0), QPoint(4, -4), 400, 400), true, false, 2, -4, 4},
        {zoomRelease(true, false, QPoint(-100, -50), QPoint(100, 50), 400, 400), true, true, 2, 0,
         0},
        {zoomRelease(true, false, QPoint(-3, 1), QPoint(0, 41), 400, 400), true, true, 10, 1, -21},
        {zoomRelease(false, true, QPoint(7, 8), QPoint(7, 8), 400, 400), true, true, 0.5, 7, 8},
        {zoomRelease(false, true, QPoint(7, 8), QPoint(70, 8), 400, 400), false, false, 1, 0, 0},
        {zoomRelease(false, false, QPoint(7, 8), QPoint(7, 8), 400, 400), false, false, 1, 0, 0},
    };
    for (size_t i = 0; i < sizeof zooms / sizeof zooms[0]; ++i) {
        SCOPED_TRACE(i);
        const Zoom& z = zooms[i];
        EXPECT_EQ(z.step.act, z.act);
        // A step that is not to be carried out has no meaningful pan or scale.
        if (!z.act)
            continue;
        EXPECT_EQ(z.step.panFirst, z.panFirst);
        EXPECT_DOUBLE_EQ(z.step.scale, z.scale);
        EXPECT_DOUBLE_EQ(z.step.panX, z.panX);
        EXPECT_DOUBLE_EQ(z.step.panY, z.panY);
    }

    struct Walk
    {
        int pressY, y, steps, newPressY;
    };
    // The press position moves along by 12 px per step, so the rest is kept for the next move.
    // From 5 to -20 is -25 px: two steps back, and the new start is 5 - 24 = -19.
    for (const Walk& w : {Walk{0, 30, 2, 24}, Walk{0, 12, 0, 0}, Walk{0, 13, 1, 12},
                          Walk{5, -20, -2, -19}, Walk{0, -12, 0, 0}}) {
        const SliceWalk s = middleDragWalk(w.pressY, w.y);
        EXPECT_EQ(s.steps, w.steps) << w.pressY << " -> " << w.y;
        EXPECT_EQ(s.pressY, w.newPressY) << w.pressY << " -> " << w.y;
    }
    EXPECT_DOUBLE_EQ(shiftedPlane(Vector4d(0, 0.6, 0.8, 2), 5)[3], 2.5);
    // The normal (0, 3, 4) has length 5, so -10 px change d by -0.1 * 10 / 5 = -0.2.
    EXPECT_DOUBLE_EQ(shiftedPlane(Vector4d(0, 3, 4, 2), -10)[3], 1.8);
}

TEST(SliceViewArithmetic, PlaneAndViewSnaps)
{
    struct Snap
    {
        Vector4d plane;
        int axis;
        double sign;
    };
    // In these rows a plane square to an axis moves on to the next one, x to y to z to x,
    // whichever way its normal points. With three non-zero coefficients the largest decides, and
    // with one of them zero the result is z. The sign is that of the old coefficient on the new
    // axis, with zero taken as negative.
    const Snap snaps[] = {
        {Vector4d(0, 0, 1, -3), 0, -1},       {Vector4d(1, 0, 0, -3), 1, -1},
        {Vector4d(0, 1, 0, -3), 2, -1},      {Vector4d(0.8, 0.5, 0.3, 1), 0, 1},
        {Vector4d(0.3, 0.8, 0.5, 1), 1, 1},  {Vector4d(0.5, 0.5, 0.7, 1), 2, 1},
        {Vector4d(0.8, 0.5, 0, 1), 2, -1},   {Vector4d(0, 0.8, 0.5, 1), 2, 1},
        {Vector4d(0.8, 0, 0.5, 1), 2, 1},    {Vector4d(-0.8, -0.5, -0.3, 1), 0, -1},
        {Vector4d(0, 0, -1, 1), 0, -1},
    };
    // Three different coordinates, so a plane put through the wrong one would not give zero below.
    const Vector4d point(2, 3, 5, 1);
    for (const Snap& s : snaps) {
        SCOPED_TRACE(testing::Message() << s.plane);
        EXPECT_EQ(planeSnapAxis(s.plane), s.axis);
        const Maybe<Vector4d> snapped = snappedPlane(s.plane, point);
        ASSERT_TRUE(snapped.isValid());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(snapped[i], i == s.axis ? s.sign : 0.0);
        EXPECT_DOUBLE_EQ(snapped[0] * 2 + snapped[1] * 3 + snapped[2] * 5 + snapped[3], 0.0)
            << "through the point";
    }

    // The view snap keeps the magnification and the translation.
    // Chosen by the first column u of the block: u.x > u.z, else u.y > u.z,
    // else the third.
    struct ViewSnap
    {
        Vector3d u;
        Matrix3d block;  // for s = 1
    };
    // The last row has u.x equal to u.z. Both comparisons are strict, so the tie falls through to
    // the third block.
    const ViewSnap views[] = {
        {Vector3d(0.9, 0.1, 0.4), Matrix3d(1, 0, 0, 0, 1, 0, 0, 0, 1)},
        {Vector3d(-0.5, 0.8, 0.3), Matrix3d(0, 0, 1, 0, 1, 0, -1, 0, 0)},
        {Vector3d(0.2, 0.3, 0.9), Matrix3d(0, 1, 0, -1, 0, 0, 0, 0, 1)},
        {Vector3d(0.4, -0.5, 0.4), Matrix3d(0, 1, 0, -1, 0, 0, 0, 0, 1)},
    };
    for (const ViewSnap& v : views) {
        SCOPED_TRACE(testing::Message() << v.u);
        // Brings the first column to length 2.5, the magnification expected in the result. The
        // other two columns have other lengths, so the magnification must come from this one.
        const Vector3d u = v.u * (2.5 / v.u.length());
        const Matrix4d scaled(u[0], 0.3, -0.7, 30, u[1], 1.1, 0.2, -12, u[2], 0.4, 0.9, 4, 0, 0,
                              0, 1);
        const Matrix4d snapped = snappedView(scaled);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(snapped[r][c], 2.5 * v.block[r][c], 1e-12) << r << c;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(snapped[r][3], scaled[r][3]);
        EXPECT_EQ(snapped[3][3], 1.0);
    }

    // Both values start 0.001 short of their limits, so 5 px, worth 0.005, would overshoot. They
    // must end exactly on 1 and -1.
    float sx = 0.999f, sy = -0.999f, q = 0.0f;
    EXPECT_TRUE(perspectiveDrag(true, true, 5, -5, &sx, &sy, &q));
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, -1.0f);
    EXPECT_EQ(q, 0.0f) << "the left button wins";
    EXPECT_TRUE(perspectiveDrag(false, true, 0, -10, &sx, &sy, &q));
    EXPECT_FLOAT_EQ(q, 0.0001f);
    // Without a button the drag is refused, and the value reached before must still be there.
    EXPECT_FALSE(perspectiveDrag(false, false, 100, 100, &sx, &sy, &q));
    EXPECT_FLOAT_EQ(q, 0.0001f);
}

} // namespace
