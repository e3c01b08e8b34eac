// Keyboard, wheel and mouse of the slice view: mode keys, view steps, slice
// stepping, full screen, and the view drags of the Move, Zoom, Perspective
// and Window modes. The arithmetic is in SliceViewInteraction.
#include "views/QStackedSliceView.h"

#include "views/ImageComposition.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QSplitter>
#include <QWheelEvent>

#include <GL/gl.h>

#include <cmath>
#include <iostream>

using namespace SliceViewInteraction;

namespace {

// The mode of a mode key; 0 for any other key.
int modeOfKey(int key)
{
    // No key leads to Draw here. The result 0 can stand for "no mode key" because the one mode
    // with that value, None, has no key either.
    switch (key) {
    case Qt::Key_Space: return InteractMode::Move;
    case Qt::Key_Z: return InteractMode::Zoom;
    case Qt::Key_W: return InteractMode::Window;
    case Qt::Key_T: return InteractMode::Trace;
    case Qt::Key_P: return InteractMode::Perspective;
    case Qt::Key_G: return InteractMode::Guess;
    case Qt::Key_E: return InteractMode::Erase;
    case Qt::Key_L: return InteractMode::Load;
    default: return 0;
    }
}

} // namespace

// ---------------------------------------------------------------- keys

bool QStackedSliceView::event(QEvent* e)
{
    // Tab is caught before the base class sees it, since QWidget turns a Tab press into a focus
    // change and keyPressEvent would not get it. Shift+Tab arrives as Key_Backtab and still takes
    // the normal way.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab) {
            // The release is swallowed without a call to keyReleaseEvent: Tab is no mode key, so
            // there is no mode to end.
            if (e->type() == QEvent::KeyPress)
                keyPressEvent(key);
            // Accepted too, or the application hands it on to the parents,
            // whose focus handling would move the focus away from the view.
            key->accept();
            return true;
        }
    }
    return QGLWidget::event(e);
}

// Moves one slice on from m_slicePosition, as the composition's slice positions go, and puts the
// working plane there. Only the sign of direction counts: 5 moves as far as 1, and 0 does nothing.
// It does not repaint; the callers do that once after their last step.
void QStackedSliceView::stepSlice(int direction)
{
    if (!m_composition || direction == 0)
        return;
    m_slicePosition = direction > 0 ? m_composition->nextSlicePosition(m_slicePosition)
                                    : m_composition->previousSlicePosition(m_slicePosition);
    setWorkingPlaneZ(m_slicePosition);
}

// The view steps come first and repeat while the key is held; mode keys, N and the full-screen
// keys come after the auto-repeat test and act once per press. A key that is not used is ignored,
// so that Qt offers it to the parent widget.
void QStackedSliceView::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Both zoom keys change the target only, so the view glides. The factors are not inverse to
    // each other: one step in and one out give 1.1 × 0.9 = 0.99 of the old scale.
    if (ctrl && key == Qt::Key_Plus) {
        scaleTarget(1.1f);
        e->accept();
        return;
    }
    if (ctrl && key == Qt::Key_Minus) {
        scaleTarget(0.9f);
        e->accept();
        return;
    }
    switch (key) {
    // The arrows move the viewer, so the picture goes the opposite way: y points up in eye units,
    // and Up shifts the picture 10 pixels down. pan changes both matrices, so there is no glide.
    case Qt::Key_Up: pan(0, -10); e->accept(); return;
    case Qt::Key_Down: pan(0, 10); e->accept(); return;
    case Qt::Key_Left: pan(10, 0); e->accept(); return;
    case Qt::Key_Right: pan(-10, 0); e->accept(); return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        stepSlice(key == Qt::Key_PageDown ? 1 : -1);
        updateGL();
        e->accept();
        return;
    default:
        break;
    }
    // Repeats of a held key stop here. Without this a held F11 would switch full screen on and
    // off, and a held mode key would enter its mode again with each repeat.
    if (e->isAutoRepeat()) {
        e->ignore();
        return;
    }
    // Without Shift the mode lasts while the key is down, because keyReleaseEvent goes back to the
    // base mode. With Shift it is the base mode itself that changes.
    if (const int mode = modeOfKey(key)) {
        if (e->modifiers() & Qt::ShiftModifier)
            setInteractBaseMode(mode);
        else
            setInteractMode(mode);
        e->accept();
        return;
    }
    if (key == Qt::Key_N) {
        if (m_composition)
            m_composition->selectNextEditableFragment();
        e->accept();
        return;
    }
    if (key != Qt::Key_F11 && key != Qt::Key_Escape) {
        e->ignore();
        return;
    }
    // Escape only leaves full screen. In normal state it is passed on, so that an enclosing
    // dialog, for example, can still use it; F11 works both ways.
    if (!m_fullScreen && key == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    toggleFullScreen();
    e->accept();
}

// Ends the mode that its key has started. A key whose mode is no longer the current one changes
// nothing: with Z held and then T pressed, letting go of Z leaves Trace on, and letting go of T
// returns to the base mode.
void QStackedSliceView::keyReleaseEvent(QKeyEvent* e)
{
    // Auto-repeat can deliver releases while the key is still down; acting on them would end the
    // mode too early.
    if (e->isAutoRepeat()) {
        e->ignore();
        return;
    }
    const int mode = modeOfKey(e->key());
    if (mode != 0 && mode == m_interactMode)
        restoreInteractBaseMode();
}

// Takes the view out of its parent and shows it as a window of its own, or puts it back. The place
// it came from is kept in m_fullScreenParent and m_fullScreenIndex between the two calls, and
// m_fullScreen tells which way to go.
void QStackedSliceView::toggleFullScreen()
{
    if (!m_fullScreen) {
        QWidget* parent = parentWidget();
        m_fullScreenParent = parent;
        // Stays -1 when the parent has neither splitter nor layout. For -1 both insertWidget calls
        // further down would add the view at the end.
        m_fullScreenIndex = -1;
        if (parent) {
            // The index has to be read now, since setParent(nullptr) takes the view out of the
            // splitter or layout.
            if (auto* splitter = qobject_cast<QSplitter*>(parent))
                m_fullScreenIndex = splitter->indexOf(this);
            if (parent->layout())
                m_fullScreenIndex = parent->layout()->indexOf(this);
            // The view must not outlive the window that holds its
            // composition: closing that window closes the view too.
            connect(parent->window(), SIGNAL(destroyed()), this,
                    SLOT(fullScreenWindowDestroyed()), Qt::UniqueConnection);
        }
        // Read before the view leaves its parent; afterwards window() would be the view itself.
        const QIcon icon = window()->windowIcon();
        // Changing the parent hides a widget, which is why it has to be shown again below.
        setParent(nullptr);
        setWindowIcon(icon);
        m_fullScreen = true;
        showFullScreen();
        // The view needs the keyboard focus here, or neither F11 nor Escape would reach it to lead
        // back.
        setFocus();
        return;
    }
    m_fullScreen = false;
    // The guarded pointer reads null once the old parent is deleted. qobject_cast passes null
    // through, so each of the branches below is then skipped.
    QWidget* parent = m_fullScreenParent.data();
    if (parent)
        disconnect(parent->window(), SIGNAL(destroyed()), this, SLOT(fullScreenWindowDestroyed()));
    // The full-screen state is cleared while the view is still a window, before it becomes a child
    // again.
    showNormal();
    // insertWidget of a splitter or box layout also makes the view a child again, at the
    // remembered index. Other parents have no such call and get the plain setParent below.
    if (auto* splitter = qobject_cast<QSplitter*>(parent)) {
        splitter->insertWidget(m_fullScreenIndex, this);
    } else if (parent && qobject_cast<QBoxLayout*>(parent->layout())) {
        static_cast<QBoxLayout*>(parent->layout())->insertWidget(m_fullScreenIndex, this);
    } else if (parent) {
        setParent(parent);
        show();
    }
    // Without its old parent the view stays a normal top-level window.
    window()->setFocusProxy(this);
    setFocus();
}

// Runs when the window that the view came from is destroyed during full screen. The candidates are
// bare pointers into a layer of the composition, so they are dropped together with it before the
// view closes.
void QStackedSliceView::fullScreenWindowDestroyed()
{
    m_composition = nullptr;
    m_traceCandidates->clear();
    close();
}

// ---------------------------------------------------------------- wheel

void QStackedSliceView::wheelEvent(QWheelEvent* e)
{
    // Only the vertical part of the wheel is used; a purely sideways turn is ignored and goes to
    // the parent.
    const int delta = e->angleDelta().y();
    if (delta == 0) {
        e->ignore();
        return;
    }
    const QPoint p = centredPosition(e->position().toPoint(), m_viewportWidth, m_viewportHeight);
    if (e->modifiers() & Qt::ControlModifier) {
        // The zoom goes into the target and is shown by the animation, so this branch needs no
        // repaint.
        applyZoom(wheelZoom(delta, p));
    } else {
        // The plane moves first and the cursor position is set afterwards, so that the cursor
        // point is not left over from the old slice.
        stepSlice(wheelSliceDirection(delta));
        setCursorPosition(p);
        updateGL();
    }
    e->accept();
}

// Carries out a zoom step worked out by wheelZoom or zoomRelease. The order of pan and scale
// matters because each acts on what is already shown: a pan of 10 followed by a scale of 2 shifts
// the picture by 20 pixels, the other order by 10.
void QStackedSliceView::applyZoom(const ZoomStep& step)
{
    if (!step.act)
        return;
    if (step.panFirst) {
        panTarget(float(step.panX), float(step.panY));
        scaleTarget(float(step.scale));
    } else {
        scaleTarget(float(step.scale));
        panTarget(float(step.panX), float(step.panY));
    }
}

// ---------------------------------------------------------------- mouse

void QStackedSliceView::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = centredPosition(e->pos(), m_viewportWidth, m_viewportHeight);
    // The press position serves the whole drag, for the click test and the zoom release. The last
    // position follows each move and gives the single steps; both start equal, so the first step
    // counts from the press.
    m_mousePressPosition = p;
    m_mouseLastPosition = p;
    // Must come before the branches: tracePress, guessPress and erasePress do not use p but the
    // cursor point that belongs to it.
    setCursorPosition(p);
    switch (m_interactMode) {
    case InteractMode::Move:
        if (e->button() == Qt::LeftButton)
            setCursor(m_fistCursor);
        break;
    case InteractMode::Zoom:
        zoomPress(e, p);
        break;
    case InteractMode::Trace:
        tracePress(e, p);
        break;
    case InteractMode::Guess:
        guessPress(e, p);
        break;
    case InteractMode::Erase:
        erasePress(e, p);
        break;
    default:
        break;
    }
}

void QStackedSliceView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = centredPosition(e->pos(), m_viewportWidth, m_viewportHeight);
    setCursorPosition(p);
    switch (m_interactMode) {
    case InteractMode::Perspective: {
        const QPoint d = p - m_mouseLastPosition;
        // The step is applied to the shear and perspective members through the pointers; the
        // result says whether the projection has to be rebuilt.
        if (perspectiveDrag(e->buttons() & Qt::LeftButton, e->buttons() & Qt::RightButton,
                            d.x(), d.y(), &m_shearX, &m_shearY, &m_perspective)) {
            updateProjection();
            updateGL();
        }
        break;
    }
    case InteractMode::Move:
        moveMove(e, p);
        break;
    case InteractMode::Zoom:
        zoomMove(e, p);
        break;
    case InteractMode::Window:
        windowMove(e, p);
        break;
    case InteractMode::Trace:
        traceMove(e, p);
        break;
    default:
        break;
    }
    // Set only after the branches, which take their step as the difference from the previous
    // position. Set earlier, each step would be 0.
    m_mouseLastPosition = p;
}

void QStackedSliceView::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = centredPosition(e->pos(), m_viewportWidth, m_viewportHeight);
    setCursorPosition(p);
    switch (m_interactMode) {
    case InteractMode::Move:
        if (e->button() == Qt::LeftButton)
            setCursor(m_handCursor);
        break;
    case InteractMode::Zoom:
        // The released button is found in button(), as buttons() no longer contains it at this
        // point.
        applyZoom(SliceViewInteraction::zoomRelease(e->button() == Qt::LeftButton,
                                                    e->button() == Qt::RightButton,
                                                    m_mousePressPosition, p, m_viewportWidth,
                                                    m_viewportHeight));
        setCursor(m_magnifierCursor);
        break;
    case InteractMode::Trace:
        traceRelease(e, p);
        break;
    default:
        break;
    }
}

// Qt delivers the second press of a double click here and not to mousePressEvent. When the mode
// makes nothing of it, it is passed on as an ordinary press, so quick clicks in Trace, Guess or
// Erase mode are not lost.
void QStackedSliceView::mouseDoubleClickEvent(QMouseEvent* e)
{
    bool handled = false;
    switch (m_interactMode) {
    case InteractMode::Perspective: {
        const QPoint p = centredPosition(e->pos(), m_viewportWidth, m_viewportHeight);
        setCursorPosition(p);
        handled = perspectiveDoubleClick(e);
        break;
    }
    case InteractMode::Move: {
        const QPoint p = centredPosition(e->pos(), m_viewportWidth, m_viewportHeight);
        setCursorPosition(p);
        handled = moveDoubleClick(e);
        break;
    }
    case InteractMode::Window: {
        const QPoint p = centredPosition(e->pos(), m_viewportWidth, m_viewportHeight);
        setCursorPosition(p);
        handled = windowDoubleClick(e);
        break;
    }
    default:
        break;
    }
    if (!handled)
        mousePressEvent(e);
}

void QStackedSliceView::zoomPress(QMouseEvent* e, const QPoint& p)
{
    if (e->buttons() & Qt::LeftButton) {
        // The first corner is kept in volume coordinates, so it stays on the same spot of the
        // picture while the view is still gliding.
        m_zoomRectCorners[0] = m_currentView.inverse() * Vector4d(p.x(), p.y(), 0.0, 1.0);
        m_zoomRectVisible = false;
        setCursor(m_magnifierPlusCursor);
    } else if (e->buttons() & Qt::RightButton) {
        setCursor(m_magnifierMinusCursor);
    }
}

void QStackedSliceView::zoomMove(QMouseEvent* e, const QPoint& p)
{
    if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton)))
        return;
    // A drag that comes back to within click distance hides the band again, even if it was shown
    // before.
    if (isClick(m_mousePressPosition, p)) {
        m_zoomRectVisible = false;
    } else if (e->buttons() & Qt::LeftButton) {
        const Matrix4d inverse = m_currentView.inverse();
        // The pressed corner is brought to the present eye coordinates, because the band has to be
        // upright on the screen and not in the volume. The division by a[3] takes out the
        // homogeneous weight.
        const Vector4d a = m_currentView * m_zoomRectCorners[0];
        // The corners go round the rectangle. With the press at (10, 20) and the cursor at (50,
        // 60) in an unchanged view, corners 1 to 3 lie at (10, 60), (50, 60) and (50, 20).
        m_zoomRectCorners[1] = inverse * Vector4d(a[0] / a[3], p.y(), 0.0, 1.0);
        m_zoomRectCorners[2] = inverse * Vector4d(p.x(), p.y(), 0.0, 1.0);
        m_zoomRectCorners[3] = inverse * Vector4d(p.x(), a[1] / a[3], 0.0, 1.0);
        m_zoomRectVisible = true;
        m_zoomRectOpacity = 0.5f;
    }
    updateGL();
}

// Left pans, middle shifts the working plane, right rotates; with several buttons down the first
// in this order wins.
void QStackedSliceView::moveMove(QMouseEvent* e, const QPoint& p)
{
    const QPoint step = p - m_mouseLastPosition;
    if (e->buttons() & Qt::LeftButton) {
        pan(step.x(), step.y());
    } else if (e->buttons() & Qt::MiddleButton) {
        // With no x or y part in its normal the plane is parallel to the slices and moves from
        // slice to slice. A tilted plane has no slices to follow and is shifted by the mouse step.
        if (m_workingPlane[0] == 0.0 && m_workingPlane[1] == 0.0) {
            const SliceWalk walk = middleDragWalk(m_mousePressPosition.y(), p.y());
            // The count is signed and at most one of the two loops runs: 3 goes forward three
            // times, -2 goes back twice.
            for (int i = 0; i < walk.steps; ++i)
                stepSlice(1);
            for (int i = 0; i > walk.steps; --i)
                stepSlice(-1);
            // The press height moves along with the walk, so that the way already turned into
            // slices is not counted again at the next move.
            m_mousePressPosition.setY(walk.pressY);
        } else {
            m_workingPlane = Maybe<Vector4d>(shiftedPlane(m_workingPlane, step.y()));
            std::cout << "Working plane:        " << m_workingPlane[0] << ", "
                      << m_workingPlane[1] << ", " << m_workingPlane[2] << ", "
                      << m_workingPlane[3] << std::endl;
        }
        setCursorPosition(p);
        updateGL();
    } else if (e->buttons() & Qt::RightButton) {
        // One flag serves both arguments. Without Shift the view turns and the plane is kept; with
        // Shift the view stands still and the plane turns.
        const bool turnView = !(e->modifiers() & Qt::ShiftModifier);
        // 100 pixels give an angle of 1: a step of 50 to the right makes beta 0.5, a step of 50 up
        // makes alpha -0.5.
        rotate(-step.y() / 100.0f, step.x() / 100.0f, 0.0f, turnView, turnView);
    }
}

// Returns false for a button without a meaning here, which makes mouseDoubleClickEvent treat the
// event as a press.
bool QStackedSliceView::moveDoubleClick(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        fitTarget();
        return true;
    }
    if (e->button() != Qt::RightButton)
        return false;
    if (e->modifiers() & Qt::ShiftModifier) {
        const Vector4d before = m_workingPlane;
        std::cout << "Working plane before: " << before[0] << ", " << before[1] << ", "
                  << before[2] << ", " << before[3] << std::endl;
        const Maybe<Vector4d> snapped = snappedPlane(before, m_cursorPoint);
        // Snapping may yield no plane; the present one then stays.
        if (snapped.isValid())
            m_workingPlane = snapped;
        std::cout << "Working plane after:  " << m_workingPlane[0] << ", " << m_workingPlane[1]
                  << ", " << m_workingPlane[2] << ", " << m_workingPlane[3] << std::endl;
        updateCursorPoint();
        updateGL();
    } else {
        // Only the target is snapped. The animation has to be started by hand here, and its ticks
        // then turn the view.
        m_targetView = snappedView(m_targetView);
        m_animating = true;
    }
    return true;
}

bool QStackedSliceView::perspectiveDoubleClick(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_shearX = 0.0f;
        m_shearY = 0.0f;
    } else if (e->button() == Qt::RightButton) {
        m_perspective = 0.0f;
    } else {
        return false;
    }
    updateProjection();
    updateGL();
    return true;
}

void QStackedSliceView::windowMove(QMouseEvent* e, const QPoint& p)
{
    // dynamic_cast gives null for null, so the one test below covers a view without composition,
    // no analyzed layer and a layer of another kind.
    auto* volume =
        dynamic_cast<VaroImageObject*>(m_composition ? m_composition->analyzedObject() : nullptr);
    if (!volume || !volume->image())
        return;
    const bool left = e->buttons() & Qt::LeftButton;
    const bool right = e->buttons() & Qt::RightButton;
    const QPoint d = p - m_mouseLastPosition;
    float low = 0.0f, high = 0.0f;
    if (!windowDrag(left, right, d.x(), d.y(), volume->lowerIntensity(),
                    volume->upperIntensity(), &low, &high))
        return;
    volume->setIntensityRange(low, high);
    if (!left) {
        std::cout << "WindowMin, WindowMax: " << low << ", " << high << std::endl;
        VARO::Image* image = volume->image();
        double x = 0, y = 0, z = 0;
        // The tests stand before centreOfMass because the data is read as one unsigned short per
        // voxel; any other type or channel count must not reach the cast.
        if (image->getGLDataType() == GL_UNSIGNED_SHORT && image->getNumberOfChannels() == 1
            && centreOfMass(static_cast<const unsigned short*>(image->getData()),
                            image->getWidth(), image->getHeight(), image->getDepth(), low, &x,
                            &y, &z))
            std::cout << "Center of Mass: " << x << ", " << y << ", " << z << std::endl;
    }
    updateGL();
}

bool QStackedSliceView::windowDoubleClick(QMouseEvent* e)
{
    auto* volume =
        dynamic_cast<VaroImageObject*>(m_composition ? m_composition->analyzedObject() : nullptr);
    // Other buttons are turned away first, so they still count as a press. Left and right count as
    // handled even when there is no volume to act on.
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return false;
    if (!volume || !volume->image())
        return true;
    if (e->button() == Qt::LeftButton)
        volume->imageChanged();
    else
        volume->setIntensityRange(0.0f, 1.0f);
    updateGL();
    return true;
}
