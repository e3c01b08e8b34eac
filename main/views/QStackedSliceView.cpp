/*
 * Shows the layers of an ImageComposition around a working plane and moves the camera smoothly.
 * Camera calls change a target matrix, and a 20 ms timer draws the current matrix towards it; pan,
 * rotate and resetView also set the current matrix directly. Most changes just flag a repaint that
 * the next tick serves, while a few paint at once. The working plane is kept in volume
 * coordinates, and the cursor point is where the mouse ray meets it, so it has to be recomputed
 * when the plane or the mouse moves. Painting goes from the far side of the plane through the
 * plane to the near side, then adds overlays, with the view itself advising the pods.
 */
#include "views/QStackedSliceView.h"

#include "segmentation/EdgePoint.h"
#include "views/GraphicsPod.h"
#include "shell/Help.h"
#include "views/ImageComposition.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSplitter>
#include <QTimerEvent>
#include <QWheelEvent>

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

using namespace SliceViewInteraction;

// Q_INIT_RESOURCE does not work inside a namespace, hence a global function outside the unnamed
// one below. It has to run before the first ":/cursors/..." path is loaded.
static void initCursorResources()
{
    Q_INIT_RESOURCE(cursors);
}

namespace {

// The hot spot is the middle of the image: a 32 x 32 pixmap gets (16, 16).
QCursor centredCursor(const QString& path)
{
    const QPixmap pixmap(path);
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

bool isFiniteMatrix(const Matrix4d& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.data()[i]))
            return false;
    return true;
}

// x, y, z and then w divided by w.
Vector4d dividedByW(const Vector4d& v)
{
    const double w = v[3];
    // The last component is 1 for an ordinary w but NaN for w = 0 or an infinite w. With an
    // infinite w the other quotients can be a harmless looking 0, so it is this component that
    // lets isFinitePoint reject the result.
    return Vector4d(v[0] / w, v[1] / w, v[2] / w, w / w);
}

bool isFinitePoint(const Vector4d& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])
           && std::isfinite(v[3]);
}

Matrix4d translation(double x, double y, double z)
{
    Matrix4d t;
    t.setIdentity();
    t.setTranslation(Vector3d(x, y, z));
    return t;
}

} // namespace

// ---------------------------------------------------------------- lifetime

QStackedSliceView::QStackedSliceView(QWidget* parent, ImageComposition* composition)
    : QGLWidget(QGLFormat(QGL::Rgba | QGL::DoubleBuffer | QGL::DepthBuffer | QGL::AlphaChannel),
                parent, nullptr, Qt::WindowFlags()),
      m_traceCandidates(new QList<EdgePoint*>())
{
    initCursorResources();
    m_handCursor = centredCursor(QStringLiteral(":/cursors/hand.png"));
    m_fistCursor = centredCursor(QStringLiteral(":/cursors/fist.png"));
    m_magnifierCursor = centredCursor(QStringLiteral(":/cursors/magnifier.png"));
    m_magnifierPlusCursor = centredCursor(QStringLiteral(":/cursors/magnifier-plus.png"));
    m_magnifierMinusCursor = centredCursor(QStringLiteral(":/cursors/magnifier-minus.png"));
    m_windowCursor = centredCursor(QStringLiteral(":/cursors/window.png"));

    // Without a composition from the caller the view makes and owns one. A composition passed in
    // is not put into m_ownComposition, so the destructor leaves it alone.
    if (!composition) {
        m_ownComposition.reset(new ImageComposition(this));
        composition = m_ownComposition.get();
    }
    m_composition = composition;
    connect(composition, SIGNAL(updated()), this, SLOT(imageCompositionUpdated()));

    setWindowTitle(tr("Stacked Slice View"));
    setMinimumSize(200, 200);
    // Without tracking, Qt reports mouse moves only while a button is held, and the cursor point
    // could not follow a free mouse.
    setMouseTracking(true);
    // Closing the view deletes it, so it must be created with new and not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    // The plane z = 0 with its normal along +z, stored as the coefficients (a, b, c, d) of a*x +
    // b*y + c*z + d = 0.
    m_workingPlane = Maybe<Vector4d>(0.0, 0.0, 1.0, 0.0);
    m_timerId = startTimer(20);
    setInteractBaseMode(InteractMode::Move);
}

QStackedSliceView::~QStackedSliceView()
{
    killTimer(m_timerId);
    // The composition goes before the widget's GL context; its pods hold no
    // GL resources.
    m_ownComposition.reset();
}

ImageComposition* QStackedSliceView::composition() const
{
    return m_composition.data();
}

SlicedContoursSegment* QStackedSliceView::tracedSegment() const
{
    return m_tracedSegment.data();
}

SlicedContoursSegment* QStackedSliceView::continuedSegment() const
{
    return m_continuedSegment.data();
}

// ---------------------------------------------------------------- camera

void QStackedSliceView::pan(float dx, float dy)
{
    const Matrix4d step = translation(dx, dy, 0.0);
    // Multiplying from the left moves in eye units, which are pixels on eye z = 0, whatever the
    // zoom. Both matrices get the same step, so the picture follows at once and a running
    // animation keeps its remaining distance.
    m_currentView.preMultiply(step);
    m_targetView.preMultiply(step);
    requestRepaint();
}

void QStackedSliceView::panTarget(float dx, float dy)
{
    // Only the target moves, so the picture glides there over the next ticks instead of jumping as
    // in pan.
    m_targetView.preMultiply(translation(dx, dy, 0.0));
    m_animating = true;
}

void QStackedSliceView::scaleTarget(float s)
{
    // A step that would make the view matrix non-finite or singular is left
    // out: the view could never come back from it.
    if (!(std::isfinite(s) && s > 0.0f))
        return;
    Matrix4d step;
    step.setIdentity();
    // z is scaled as well, so the zoom is uniform and a rotated view keeps its angles. The fixed
    // point is the eye origin, the middle of the viewport.
    step[0][0] = step[1][1] = step[2][2] = s;
    Matrix4d scaled = m_targetView;
    scaled.preMultiply(step);
    if (!isFiniteMatrix(scaled))
        return;
    m_targetView = scaled;
    m_animating = true;
}

void QStackedSliceView::rotate(float alpha, float beta, float gamma, bool rotateView,
                               bool keepPlane)
{
    const Matrix3d r(alpha, beta, gamma, 0);
    Matrix4d step;
    step.setIdentity();
    step.setRotation(r);
    if (rotateView) {
        m_currentView.preMultiply(step);
        m_targetView.preMultiply(step);
    }
    if (!keepPlane) {
        // Plane coefficients transform with the inverse transpose: if a point p lies on the old
        // plane, step * p lies on the turned one. This happens in volume coordinates and does not
        // depend on rotateView.
        const Vector4d turned = step.inverse().transposed() * Vector4d(m_workingPlane);
        m_workingPlane = Maybe<Vector4d>(turned);
        updateCursorPoint();
    }
    requestRepaint();
}

void QStackedSliceView::fitTarget()
{
    const float ex = m_composition ? m_composition->extentX() : 0.0f;
    const float ey = m_composition ? m_composition->extentY() : 0.0f;
    // Brings the middle of the extent to the eye origin first; the scale below then works around
    // that point and keeps it centred.
    Matrix4d fitted = translation(-ex / 2.0, -ey / 2.0, 0.0);
    m_targetView = fitted;
    // Ratios of an empty extent say nothing; with none left, or before the
    // first resize, one unit per pixel.
    float s = FLT_MAX;
    bool any = false;
    if (ex > 0.0f) {
        // The smaller ratio wins so that both directions fit: an extent of 200 x 100 in a viewport
        // of 800 x 600 gives 4 and 6, so s = 4.
        s = std::min(s, float(m_viewportWidth) / ex);
        any = true;
    }
    if (ey > 0.0f) {
        s = std::min(s, float(m_viewportHeight) / ey);
        any = true;
    }
    if (!any || !(std::isfinite(s) && s > 0.0f))
        s = 1.0f;
    scaleTarget(s);
    m_animating = true;
}

void QStackedSliceView::resetView()
{
    fitTarget();
    // Skips the glide that fitTarget has just started. The current matrix has to be set before the
    // cursor point is computed below, because that uses it.
    m_currentView = m_targetView;
    m_animating = false;
    if (m_composition && m_composition->podCount() > 0) {
        ImageObject* first = m_composition->pod(0)->object();
        if (first && first->hasContent()) {
            const float z = first->firstSlicePosition();
            m_slicePosition = z;
            setWorkingPlaneZ(z);
            // setWorkingPlaneZ has already updated the cursor point; the call at the end serves
            // the case without a first object that has content.
            return;
        }
    }
    updateCursorPoint();
}

void QStackedSliceView::requestRepaint()
{
    // Any number of requests between two ticks leads to a single paint, made by advanceAnimation.
    m_repaintRequested = true;
}

// ---------------------------------------------------------------- cursor

void QStackedSliceView::setCursorPosition(const QPoint& p)
{
    // This is the point that updateProjection maps to clip x = y = w = 0, the centre of
    // projection. With m_perspective = 0 its w is 0, which makes it a direction and all rays
    // parallel.
    m_eyePoint = Vector4d(-m_shearX, -m_shearY, 1.0, m_perspective);
    // The position is used directly as an eye coordinate on z = 0, so p has to be in pixels from
    // the viewport centre with y upwards, not in widget coordinates.
    m_screenPoint = Vector4d(p.x(), p.y(), 0.0, 1.0);
    updateCursorPoint();
}

void QStackedSliceView::updateCursorPoint()
{
    // The matrix of the line through eye and screen point: multiplied by a plane it gives their
    // intersection. With eye (0, 0, 1, 0), screen (30, 40, 0, 1), an identity view and the plane
    // (0, 0, 1, -5) the product is (-30, -40, -5, -1), which is the point (30, 40, 5) after
    // division by w.
    const Matrix4d line = outer(m_eyePoint, m_screenPoint) - outer(m_screenPoint, m_eyePoint);
    const Matrix4d inverse = m_currentView.inverse();
    // The ray is in eye coordinates but the working plane in volume coordinates, so the plane is
    // brought over first, again by the inverse transpose.
    const Vector4d plane = inverse.transposed() * Vector4d(m_workingPlane);
    const Vector4d viewPoint = line * plane;
    // A ray parallel to the plane (w = 0) or a degenerate view has no
    // intersection: the last point stays.
    if (viewPoint[3] != 0.0 && isFiniteMatrix(m_currentView)) {
        const Vector4d eye = dividedByW(viewPoint);
        const Vector4d volume = dividedByW(inverse * eye);
        // Both points are stored or neither, so the eye and the volume version of the cursor
        // cannot drift apart.
        if (isFinitePoint(eye) && isFinitePoint(volume)) {
            m_cursorViewPoint = Maybe<Vector4d>(eye);
            m_cursorPoint = Maybe<Vector4d>(volume);
        }
    }
    emit currentCoordinatesChanged();
}

void QStackedSliceView::setWorkingPlaneZ(double z)
{
    // For z = 5 this is (0, 0, 1, -5), that is z - 5 = 0. The normal points to +z, which makes the
    // smaller z values the negative side in drawPasses. Any tilt from rotate is lost.
    m_workingPlane = Maybe<Vector4d>(0.0, 0.0, 1.0, -z);
    updateCursorPoint();
}

QString QStackedSliceView::coordinatesText() const
{
    // The text stays empty until a ray has met the plane for the first time.
    if (!m_cursorPoint.isValid())
        return QString();
    const double w = m_cursorPoint[3];
    return tr("x = %L1 mm; y = %L2 mm; z = %L3 mm")
        .arg(m_cursorPoint[0] / w, 0, 'f', 3)
        .arg(m_cursorPoint[1] / w, 0, 'f', 3)
        .arg(m_cursorPoint[2] / w, 0, 'f', 3);
}

void QStackedSliceView::updateProjection()
{
    // Before the first resize the size may be 0; 1 avoids a division by zero.
    const double w = m_viewportWidth > 0 ? m_viewportWidth : 1;
    const double h = m_viewportHeight > 0 ? m_viewportHeight : 1;
    const double a = m_shearX, b = m_shearY, q = m_perspective;
    // Depth follows eye y, so nothing near the working plane is ever clipped
    // by depth, whatever its eye z (zoom, slice position).
    const double F = 5000.0;
    // Without perspective n equals F, so e1 becomes -2 / 10000 and e2 becomes 0: eye y from -5000
    // to 5000 then fills the depth range from 1 to -1. With perspective n shrinks, for example to
    // about 667 for q = 0.001.
    const double n = q > 0.0 ? std::min((2.0 / q) / 3.0, F) : F;
    const double e1 = (q * n - 3 * q * F - 2 + q * q * n * F - q * q * F)
                      / (F + n + q * n * F + q * F * F);
    const double e2 = (8 * q * F * n - 3 * q * F * F - 2 * F + 8 * q * q * F * F * n
                       - q * q * F * F * F - q * n * n + 2 * n - 3 * q * q * F * n * n
                       - 2 * q * q * q * F * F * n * n + 2 * q * q * q * F * F * F * n)
                      / (2 * F + 2 * n + 2 * q * F * n + 3 * q * F * F + q * q * F * F * F
                         - q * n * n - q * q * F * n * n);
    // One eye unit on z = 0 is one pixel, with the origin in the middle: in a viewport 800 wide x
    // = 400 gives 2 * 400 / 800 = 1, the right edge. The shear adds a * z to x and b * z to y, and
    // the divisor is 1 - q * z, so with q = 0.001 a point at z = 500 appears twice as large.
    m_projection = Matrix4d(2 / w, 0, 2 * a / w, 0, 0, 2 / h, 2 * b / h, 0, 0, e1, 0, e2, 0, 0,
                            -q, 1);
    // Without a current context only m_projection is computed. Otherwise the matrix mode must
    // return to GL_MODELVIEW, which the drawing code expects.
    if (QOpenGLContext::currentContext() && context() && context()->isValid()) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(m_projection.glData());
        glMatrixMode(GL_MODELVIEW);
    }
}

// An empty list gives the origin, which looks like a real point, so callers have to test for
// emptiness themselves. Of equally near points the first wins.
Vector3f QStackedSliceView::nearestPoint(const QList<Vector3f>& points, const Vector3f& p)
{
    Vector3f best(0.0f, 0.0f, 0.0f);
    float bestDistance = FLT_MAX;
    for (const Vector3f& q : points) {
        const float d = (q - p).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = q;
        }
    }
    return best;
}

// ---------------------------------------------------------------- animation

float QStackedSliceView::animationSteps(qint64 elapsedMs, bool firstTick)
{
    if (firstTick)
        return 1.0f;
    // One step stands for 20 ms, so a late tick catches up: 50 ms give 2.5 steps. A gap of more
    // than 3000 steps, one minute, counts as a single step, which keeps the loop in
    // advanceAnimation short after a long pause.
    const float steps = float(elapsedMs) / 20.0f;
    return steps > 3000.0f ? 1.0f : steps;
}

void QStackedSliceView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_timerId) {
        QGLWidget::timerEvent(e);
        return;
    }
    const bool first = !m_animationClock.isValid();
    float steps;
    if (first) {
        m_animationClock.start();
        steps = animationSteps(0, true);
    } else {
        steps = animationSteps(m_animationClock.restart(), false);
    }
    advanceAnimation(steps);
}

void QStackedSliceView::advanceAnimation(float steps)
{
    bool due = false;
    if (m_animating) {
        // A fractional count is rounded up here: 2.5 steps run the body three times, while the
        // fades below use 2.5 itself.
        for (int i = 0; float(i) < steps; ++i) {
            const Matrix4d d = m_targetView - m_currentView;
            bool close = true;
            for (int k = 0; k < 16 && close; ++k)
                close = std::fabs(d.data()[k]) <= 0.001;
            if (close) {
                // Approaching by eighths would never quite arrive, so the last 0.001 is jumped.
                // Arrival also hides the zoom rectangle, whose fade starts below in the same call.
                m_currentView = m_targetView;
                m_animating = false;
                m_zoomRectVisible = false;
                // With i = 0 nothing but the jump of at most 0.001 per entry has happened, which
                // is not worth a repaint.
                if (i > 0)
                    due = true;
                break;
            }
            Matrix4d next = m_currentView;
            // Each step covers an eighth of the remaining distance, fast at first and slower
            // towards the end: a difference of 100 is within 0.001 after 87 steps, about 1.7 s.
            next += d / 8.0;
            m_currentView = next;
            due = true;
        }
    }
    if (m_zoomRectVisible && m_zoomRectOpacity < 0.5f) {
        m_zoomRectOpacity = 0.5f;
        due = true;
    } else if (!m_zoomRectVisible && m_zoomRectOpacity > 0.0f) {
        // From 0.5 the fade takes about ten steps, 0.2 s. The value may end below 0, so drawing
        // tests for > 0.
        m_zoomRectOpacity -= 0.05f * steps;
        due = true;
    }
    if (m_perspectiveGizmoShown || m_perspectiveGizmoOpacity > 0.0f) {
        // One degree per tick, whatever the number of steps. While the cube is shown or fading,
        // every tick repaints.
        m_perspectiveGizmoAngle += 1.0f;
        if (!m_perspectiveGizmoShown)
            m_perspectiveGizmoOpacity -= 0.05f * steps;
        due = true;
    }
    if (m_repaintRequested) {
        m_repaintRequested = false;
        due = true;
    }
    if (due)
        updateGL();
}

// ---------------------------------------------------------------- advice

bool QStackedSliceView::hasAdvice(GraphicsObject* object, int property, int part)
{
    // The properties listed here must match those answered in advice; all others are passed on to
    // the composition.
    switch (property) {
    case RenderAdviceProperty::Highlighted:
    case RenderAdviceProperty::Dashed:
    case RenderAdviceProperty::LineWidthFactor:
        return true;
    default:
        return m_composition && m_composition->hasAdvice(object, property, part);
    }
}

unsigned int QStackedSliceView::advice(GraphicsObject* object, int property, int part)
{
    switch (property) {
    case RenderAdviceProperty::Highlighted:
        // The test of object matters: with no traced segment data() is null, and a null object
        // would otherwise count as highlighted.
        return object && object == m_tracedSegment.data() ? 1u : 0u;
    case RenderAdviceProperty::Dashed:
        return 0u;
    case RenderAdviceProperty::LineWidthFactor:
        return 2u;
    default:
        return m_composition ? m_composition->advice(object, property, part) : 0u;
    }
}

// ---------------------------------------------------------------- painting

void QStackedSliceView::setUpGlState()
{
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Belongs together with GL_GEQUAL: where depth testing is on, the greater depth wins and equal
    // depth passes. With the usual clear value of 1 almost nothing would be drawn.
    glClearDepth(0.0);
    glDepthFunc(GL_GEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Remembered so that paintGL can tell when it runs in another context and must set the state
    // again.
    m_initializedContext = QOpenGLContext::currentContext();
}

void QStackedSliceView::initializeGL()
{
    setUpGlState();
}

void QStackedSliceView::resizeGL(int w, int h)
{
    if (h == 0)
        h = 1;
    glViewport(0, 0, w, h);
    m_viewportWidth = w;
    m_viewportHeight = h;
    updateProjection();
}

void QStackedSliceView::paintGL()
{
    // A context made anew (the view moved into or out of a window of its
    // own) starts without our state.
    if (QOpenGLContext::currentContext() != m_initializedContext) {
        setUpGlState();
        glViewport(0, 0, m_viewportWidth, std::max(1, m_viewportHeight));
        updateProjection();
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPushMatrix();
    const GLfloat lightPosition[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    const GLfloat ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    const GLfloat diffuse[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    // Set while the modelview matrix is still the identity, because GL transforms a light position
    // by the current matrix. The light therefore stays fixed to the viewer when the volume turns.
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);

    glLoadMatrixd(m_currentView.glData());
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    drawPasses();
    drawOverlays();

    // Back to the identity, so the perspective cube is placed in eye coordinates and ignores pan
    // and zoom.
    glPopMatrix();
    drawPerspectiveCube();
}

void QStackedSliceView::drawPasses()
{
    if (!m_composition)
        return;
    const int pods = m_composition->podCount();
    for (int i = 0; i < pods; ++i)
        if (ImageObject* object = m_composition->pod(i)->object())
            object->prepareRendering();

    const Vector4d plane(m_workingPlane);
    const Vector4d eyePlane = plane * m_currentView.inverse();
    const int forward[3] = {-1, 0, 1};
    const int backward[3] = {1, 0, -1};
    // The viewer is on the +z side of eye space. If the plane's normal points towards it, the
    // negative side is the far one and is drawn first; otherwise the order is reversed. Blending
    // needs this order from back to front.
    const int* passes = eyePlane[2] > 0.0 ? forward : backward;
    const Vector4f planeF(plane);
    const Vector4d cursor = m_cursorPoint;

    for (int k = 0; k < 3; ++k) {
        const int pass = passes[k];
        for (int i = 0; i < pods; ++i) {
            GraphicsPod* pod = m_composition->pod(i);
            if (!pod->object())
                continue;
            if (pass != 0) {
                // GL keeps points where the clip equation is >= 0. For the plane (0, 0, 1, -5)
                // pass 1 keeps z >= 5 and the negated plane in pass -1 keeps z <= 5. glClipPlane
                // applies the current modelview matrix, so volume coordinates are right here.
                const Vector4d clip = pass < 0 ? -plane : plane;
                glClipPlane(GL_CLIP_PLANE0, clip.data());
                glEnable(GL_CLIP_PLANE0);
            }
            const int scope = pod->displayScope();
            if (pass == 0 && scope == DisplayScope::Point) {
                // updateCursorPoint stores the point with w = 1, so x, y and z need no division.
                pod->drawAtPoint(this, float(cursor[0]), float(cursor[1]), float(cursor[2]));
            } else if ((scope == DisplayScope::Volume && pass != 0)
                       || (scope == DisplayScope::VolumeBehind && pass < 0)
                       || (scope == DisplayScope::VolumeBefore && pass > 0)) {
                pod->draw3D(this);
            } else if ((scope == DisplayScope::Slice && pass == 0)
                       || scope == DisplayScope::SliceAndAdjacent) {
                pod->drawInPlane(this, planeF);
            }
            // Switched off after each pod, so that the middle pass and the overlays are not
            // clipped.
            glDisable(GL_CLIP_PLANE0);
        }
    }
}

void QStackedSliceView::drawOverlays()
{
    glDisable(GL_TEXTURE_2D);
    // The list holds bare pointers to edge points, which must not be followed once their source is
    // gone. A list set with a null source is emptied here too, before it is drawn.
    if (m_candidateSource.isNull())
        m_traceCandidates->clear();
    if (!m_traceCandidates->isEmpty()) {
        const double s = m_composition ? m_composition->granularity() : 1.0;
        glBegin(GL_QUADS);
        for (const EdgePoint* e : *m_traceCandidates) {
            const double x = e->x(), y = e->y(), z = e->z();
            const double u = e->gradientX() * s, v = e->gradientY() * s, w = e->gradientZ() * s;
            if (e->flag())
                glColor4f(1.0f, 0.0f, 1.0f, 0.25f);
            else
                glColor4f(1.0f, 1.0f, 0.0f, 0.25f);
            // A kite pointing along the gradient: for the point (10, 10), gradient (1, 0, 0) and s
            // = 1 its corners are (12, 10), (10, 10.5), (9.5, 10) and (10, 9.5).
            glVertex3d(x + 2 * u, y + 2 * v, z + w);
            glVertex3d(x - v / 2, y + u / 2, z + w);
            glVertex3d(x - u / 2, y - v / 2, z + w);
            glVertex3d(x + v / 2, y - u / 2, z + w);
        }
        glEnd();
        glBegin(GL_LINES);
        for (const EdgePoint* e : *m_traceCandidates) {
            const double x = e->x(), y = e->y(), z = e->z();
            const double u = e->gradientX() * s, v = e->gradientY() * s, w = e->gradientZ() * s;
            const float green = e->flag() ? 0.0f : 1.0f;
            const float blue = e->flag() ? 1.0f : 0.0f;
            glColor4f(1.0f, green, blue, 0.667f);
            glVertex3d(x, y, z);
            glColor4f(1.0f, green, blue, 0.0f);
            glVertex3d(x + 2 * u, y + 2 * v, z + w);
        }
        glEnd();
    }

    if (m_zoomRectOpacity > 0.0f) {
        glEnable(GL_POLYGON_SMOOTH);
        glEnable(GL_LINE_STIPPLE);
        const GLushort patterns[5] = {0, 0xF9FF, 0xF0FF, 0xC03F, 0x000F};
        // Four outlines from wide to narrow, each stronger than the last, give a soft edge: at
        // opacity 0.5 the alphas are 0.125, 0.167, 0.25 and 0.5. patterns[0] is not read.
        for (int k = 4; k >= 1; --k) {
            glLineWidth(float(k));
            glColor4f(0.0f, 0.5f, 1.0f, m_zoomRectOpacity / k);
            glLineStipple(1, patterns[k]);
            glBegin(GL_LINE_LOOP);
            // The corners are drawn under the view matrix, so they are volume coordinates and the
            // rectangle moves with the volume during the zoom.
            for (const Vector4d& c : m_zoomRectCorners)
                glVertex4dv(c.data());
            glEnd();
        }
        glDisable(GL_POLYGON_SMOOTH);
        glLineWidth(1.0f);
        glDisable(GL_LINE_STIPPLE);
    }
}

void QStackedSliceView::drawPerspectiveCube()
{
    if (!m_perspectiveGizmoShown && !(m_perspectiveGizmoOpacity > 0.0f))
        return;
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glRotatef(m_perspectiveGizmoAngle, 0.0f, 1.0f, 0.0f);
    // The cube reaches 100 units to each side. The negative factors also matter for culling: the
    // faces in the table are wound inwards, and mirroring all three axes turns them outwards.
    glScalef(-100.0f, -100.0f, -100.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_CULL_FACE);

    static const float faces[6][4][3] = {
        {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}},
        {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}},
        {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
    };
    struct ArrowQuad
    {
        float xy[4][2];
        // edges[i] tells whether the line from corner i to the next one is drawn. The inner
        // borders between the three quads are false, so only the outline of the arrow appears. The
        // second quad repeats its first corner and is really a triangle.
        bool edges[4];
    };
    static const ArrowQuad arrow[3] = {
        {{{0.8f, 0}, {0.2f, -0.4f}, {0.2f, -0.2f}, {-0.8f, -0.2f}}, {true, true, true, false}},
        {{{0.8f, 0}, {-0.8f, -0.2f}, {-0.8f, 0.2f}, {0.8f, 0}}, {false, true, false, false}},
        {{{0.8f, 0}, {-0.8f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.4f}}, {false, true, true, true}},
    };
    auto figure = [&] {
        glBegin(GL_QUADS);
        for (const auto& face : faces)
            for (const auto& v : face)
                glVertex3fv(v);
        for (const ArrowQuad& q : arrow)
            for (int i = 0; i < 4; ++i) {
                glEdgeFlag(q.edges[i] ? GL_TRUE : GL_FALSE);
                glVertex3f(q.xy[i][0], q.xy[i][1], 1.0f);
            }
        glEdgeFlag(GL_TRUE);
        glEnd();
    };
    // The far faces come first, thin and at a third of the opacity; the near ones follow thicker
    // and at full opacity, so the wire cube can be read in depth.
    glCullFace(GL_FRONT);
    glColor4f(1.0f, 0.0f, 0.0f, m_perspectiveGizmoOpacity / 3.0f);
    figure();
    glCullFace(GL_BACK);
    glLineWidth(2.0f);
    glColor4f(1.0f, 0.0f, 0.0f, m_perspectiveGizmoOpacity);
    figure();
    glLineWidth(1.0f);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LINE_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopMatrix();
}

// ---------------------------------------------------------------- modes

void QStackedSliceView::setTraceCandidates(QList<EdgePoint*>* candidates, ImageObject* source)
{
    // Takes ownership of the list, but not of the edge points in it. The list must not be null,
    // since other methods use it unchecked.
    m_traceCandidates.reset(candidates);
    // The connection to this source exists already; connecting again would call the slot twice.
    if (source == m_candidateSource.data())
        return;
    if (m_candidateSource)
        disconnect(m_candidateSource.data(), SIGNAL(destroyed()), this,
                   SLOT(candidateSourceDestroyed()));
    m_candidateSource = source;
    if (source)
        connect(source, SIGNAL(destroyed()), this, SLOT(candidateSourceDestroyed()));
}

void QStackedSliceView::candidateSourceDestroyed()
{
    m_traceCandidates->clear();
    m_candidateSource = nullptr;
    requestRepaint();
}

void QStackedSliceView::setInteractMode(int mode)
{
    if (mode == m_interactMode)
        return;
    // The old mode is cleaned up first, and the new one stored before any signal goes out, so a
    // slot that asks for the same mode again returns at once.
    leaveInteractMode(m_interactMode);
    m_interactMode = mode;
    switch (mode) {
    case InteractMode::Perspective:
        setCursor(Qt::ArrowCursor);
        m_perspectiveGizmoShown = true;
        m_perspectiveGizmoOpacity = 1.0f;
        emit interactModePerspectiveEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_perspective"));
        break;
    case InteractMode::Move:
        setCursor(m_handCursor);
        emit interactModeMoveEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_move"));
        break;
    case InteractMode::Zoom:
        setCursor(m_magnifierCursor);
        emit interactModeZoomEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_zoom"));
        break;
    case InteractMode::Draw:
        setCursor(Qt::CrossCursor);
        emit interactModeDrawEntered();
        break;
    case InteractMode::Window:
        setCursor(m_windowCursor);
        emit interactModeWindowEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_window"));
        break;
    case InteractMode::Trace: {
        refreshTraceCandidates(cursorPoint3f());
        setCursor(Qt::ArrowCursor);
        emit interactModeTraceEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_trace"));
        requestRepaint();
        break;
    }
    case InteractMode::Guess:
        setCursor(Qt::ArrowCursor);
        emit interactModeGuessEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_guess"));
        break;
    case InteractMode::Erase:
        setCursor(Qt::UpArrowCursor);
        emit interactModeEraseEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_erase"));
        break;
    case InteractMode::Load:
        setCursor(Qt::ArrowCursor);
        emit interactModeLoadEntered();
        Help::showTopic(QStringLiteral("stacked_slice_view_load"));
        break;
    default:
        break;
    }
}

void QStackedSliceView::leaveInteractMode(int mode)
{
    if (mode == InteractMode::Perspective) {
        // The opacity is left as it is, so that advanceAnimation can fade the cube out over about
        // twenty steps, 0.4 s.
        m_perspectiveGizmoShown = false;
    } else if (mode == InteractMode::Trace) {
        m_traceCandidates->clear();
        m_tracedSegment = nullptr;
        m_strokeJoined = false;
        m_pointsBeforeStroke.clear();
        updateGL();
    }
}

void QStackedSliceView::setInteractBaseMode(int mode)
{
    // If mode is already active but not the base mode, the base stays as it was and no signal is
    // sent.
    if (mode == m_interactBaseMode || mode == m_interactMode)
        return;
    m_interactBaseMode = mode;
    switch (mode) {
    case InteractMode::Perspective: emit interactBaseModePerspectiveSet(); break;
    case InteractMode::Move: emit interactBaseModeMoveSet(); break;
    case InteractMode::Zoom: emit interactBaseModeZoomSet(); break;
    case InteractMode::Trace: emit interactBaseModeTraceSet(); break;
    case InteractMode::Draw: emit interactBaseModeDrawSet(); break;
    case InteractMode::Window: emit interactBaseModeWindowSet(); break;
    case InteractMode::Guess: emit interactBaseModeGuessSet(); break;
    case InteractMode::Erase: emit interactBaseModeEraseSet(); break;
    case InteractMode::Load: emit interactBaseModeLoadSet(); break;
    default: break;
    }
    setInteractMode(mode);
}

void QStackedSliceView::restoreInteractBaseMode()
{
    // Ends a mode that was entered by setInteractMode alone, which leaves the base mode untouched.
    setInteractMode(m_interactBaseMode);
}

void QStackedSliceView::imageCompositionUpdated()
{
    // Paints immediately instead of waiting for the next tick as requestRepaint does.
    updateGL();
}

// These take no argument and share the early return of setInteractBaseMode: choosing the base mode
// again emits nothing.
void QStackedSliceView::setInteractBaseModePerspective() { setInteractBaseMode(InteractMode::Perspective); }
void QStackedSliceView::setInteractBaseModeMove() { setInteractBaseMode(InteractMode::Move); }
void QStackedSliceView::setInteractBaseModeZoom() { setInteractBaseMode(InteractMode::Zoom); }
void QStackedSliceView::setInteractBaseModeTrace() { setInteractBaseMode(InteractMode::Trace); }
void QStackedSliceView::setInteractBaseModeDraw() { setInteractBaseMode(InteractMode::Draw); }
void QStackedSliceView::setInteractBaseModeWindow() { setInteractBaseMode(InteractMode::Window); }
void QStackedSliceView::setInteractBaseModeGuess() { setInteractBaseMode(InteractMode::Guess); }
void QStackedSliceView::setInteractBaseModeErase() { setInteractBaseMode(InteractMode::Erase); }
void QStackedSliceView::setInteractBaseModeLoad() { setInteractBaseMode(InteractMode::Load); }
