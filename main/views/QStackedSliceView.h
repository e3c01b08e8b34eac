// The OpenGL view of a slice-view window: the layers of one ImageComposition
// drawn around a working plane under an animated view transform, in three
// passes (behind, in and in front of the plane), with the trace candidates,
// the zoom band and the perspective cube on top. The view is always in one
// interaction mode, which decides what the mouse does.
//
// Coordinates: volume coordinates are the objects' own (millimetres); eye
// coordinates are volume coordinates through currentView, one unit per
// viewport pixel, origin at the viewport centre, y up. Centred pixel
// positions are widget positions in eye units.
#ifndef TIVORE_QSTACKEDSLICEVIEW_H
#define TIVORE_QSTACKEDSLICEVIEW_H

#include "views/GraphicsObjectRenderAdvisor.h"
#include "views/SliceViewInteraction.h"

#include <Common/Maybe.h>
#include <Common/Matrix.h>
#include <Common/Vector.h>

#include <QCursor>
#include <QPointF>
#include <QVector>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QtOpenGL/QGLWidget>

#include <memory>

class EdgePoint;
class ImageComposition;
class ImageObject;
class SlicedContoursSegment;

// The interaction modes (7 is not used; 0 only during construction).
namespace InteractMode {
enum Code {
    None = 0,
    Perspective = 1,
    Move = 2,
    Zoom = 3,
    Draw = 4,
    Window = 5,
    Trace = 6,
    Guess = 8,
    Erase = 9,
    Load = 10
};
}

// ---- tracing and guessing along edge points (QStackedSliceViewTrace.cpp)

// How well an edge point fits a cursor position: 0 for a flagged point, else
// 2^-d + magnitude/2 with d the distance in the x-y plane (z is not used).
float traceScore(EdgePoint* point, float x, float y, float z);

// The candidate with the highest score (ties keep the earlier one), or, when
// that score is below 0.1, a new free point at (x, y, z) with magnitude 0.
// Never null. A result that is not one of the candidates is the caller's to
// delete.
EdgePoint* bestTracePoint(const QList<EdgePoint*>& candidates, float x, float y, float z);

// Whether merging a stroke asks first: the replaced length is more than 0,
// more than twice the stroke's length and more than 16 granularities.
bool replacementAsks(float replacedLength, float strokeLength, float granularity);

// The path a guess walks from start to end: [start, end], or, with a prior
// segment, start, then the part of prior between its points nearest to start
// and to end (in the x-y plane) bent so that it begins at start and ends at
// end (offsets weighted (1 - t)² and t² along its length), all at start's z,
// then end. A prior part without length is left out.
QList<Vector3f> guessPath(const Vector3f& start, const Vector3f& end,
                          SlicedContoursSegment* prior);

// Walks the path in steps of 0.1 and appends to segment, at every step, the
// edge point of the analyzed layer that fits best (if any); returns segment.
SlicedContoursSegment* guessAlongPath(SlicedContoursSegment* segment, QList<Vector3f> path,
                                      ImageComposition* composition);

class QStackedSliceView : public QGLWidget, public GraphicsObjectRenderAdvisor
{
    Q_OBJECT
public:
    // Shows composition, or a composition of its own (deleted with the view)
    // when it is null.
    QStackedSliceView(QWidget* parent, ImageComposition* composition);
    ~QStackedSliceView() override;

    // ---- camera: each step acts on what is shown (M := step · M)
    // Both matrices at once; repaints at the next tick.
    void pan(float dx, float dy);
    // The target only; the view glides there.
    void panTarget(float dx, float dy);
    void scaleTarget(float s);
    // R = Rx(alpha)·Ry(beta)·Rz(gamma) on both matrices when rotateView;
    // the working plane turns by R too unless keepPlane.
    void rotate(float alpha, float beta, float gamma, bool rotateView, bool keepPlane);
    // Centres the layers' x/y extent and fits it to the viewport.
    void fitTarget();
    // fitTarget without glide; the working plane to pod 0's first slice.
    void resetView();
    void requestRepaint();

    // ---- cursor and working plane
    void setCursorPosition(const QPoint& centredPosition);
    void updateCursorPoint();
    void setWorkingPlaneZ(double z);
    // "x = … mm; y = … mm; z = … mm"; empty before there is a cursor point.
    QString coordinatesText() const;
    void updateProjection();

    // The nearest of points (ties keep the first); the origin for none.
    static Vector3f nearestPoint(const QList<Vector3f>& points, const Vector3f& p);

    // ---- animation: the work of one timer tick after steps × 20 ms.
    void advanceAnimation(float steps);
    // Steps of a tick that follows a pause of elapsedMs (1 for the first
    // tick and after a stall of more than a minute).
    static float animationSteps(qint64 elapsedMs, bool firstTick);

    // ---- interaction modes
    void setInteractMode(int mode);
    void setInteractBaseMode(int mode);
    void restoreInteractBaseMode();

    // ---- read access
    ImageComposition* composition() const;
    const TransformMatrix& currentView() const { return m_currentView; }
    const TransformMatrix& targetView() const { return m_targetView; }
    const TransformMatrix& projection() const { return m_projection; }
    const Maybe<Vector4d>& workingPlane() const { return m_workingPlane; }
    const Maybe<Vector4d>& cursorPoint() const { return m_cursorPoint; }
    const Maybe<Vector4d>& cursorViewPoint() const { return m_cursorViewPoint; }
    float slicePosition() const { return m_slicePosition; }
    bool isAnimating() const { return m_animating; }
    bool isRepaintRequested() const { return m_repaintRequested; }
    int interactMode() const { return m_interactMode; }
    int interactBaseMode() const { return m_interactBaseMode; }
    int viewportWidth() const { return m_viewportWidth; }
    int viewportHeight() const { return m_viewportHeight; }
    float shearX() const { return m_shearX; }
    float shearY() const { return m_shearY; }
    float perspective() const { return m_perspective; }
    bool isZoomRectVisible() const { return m_zoomRectVisible; }
    float zoomRectOpacity() const { return m_zoomRectOpacity; }
    const Vector4d& zoomRectCorner(int i) const { return m_zoomRectCorners[i & 3]; }
    bool isPerspectiveGizmoShown() const { return m_perspectiveGizmoShown; }
    float perspectiveGizmoAngle() const { return m_perspectiveGizmoAngle; }
    float perspectiveGizmoOpacity() const { return m_perspectiveGizmoOpacity; }
    const QList<EdgePoint*>& traceCandidates() const { return *m_traceCandidates; }
    SlicedContoursSegment* tracedSegment() const;
    SlicedContoursSegment* continuedSegment() const;
    int traceDirection() const { return m_traceDirection; }
    bool isGuessStartSet() const { return m_guessStartSet; }
    const Vector3f& guessStart() const { return m_guessStart; }
    QWidget* fullScreenParent() const { return m_fullScreenParent.data(); }
    int fullScreenIndex() const { return m_fullScreenIndex; }

    // Frames are drawn without swapping when false (read-back in tests).
    using QGLWidget::setAutoBufferSwap;

    // ---- render advice: 4 highlighted (the traced segment), 5 not dashed,
    // 9 line widths doubled; everything else from the composition.
    bool hasAdvice(GraphicsObject* object, int property, int part) override;
    unsigned int advice(GraphicsObject* object, int property, int part) override;

signals:
    void interactModePerspectiveEntered();
    void interactModeMoveEntered();
    void interactModeZoomEntered();
    void interactModeTraceEntered();
    void interactModeDrawEntered();
    void interactModeWindowEntered();
    void interactModeGuessEntered();
    void interactModeEraseEntered();
    void interactModeLoadEntered();
    void interactBaseModePerspectiveSet();
    void interactBaseModeMoveSet();
    void interactBaseModeZoomSet();
    void interactBaseModeTraceSet();
    void interactBaseModeDrawSet();
    void interactBaseModeWindowSet();
    void interactBaseModeGuessSet();
    void interactBaseModeEraseSet();
    void interactBaseModeLoadSet();
    void currentCoordinatesChanged();

public slots:
    void imageCompositionUpdated();
    void setInteractBaseModePerspective();
    void setInteractBaseModeMove();
    void setInteractBaseModeZoom();
    void setInteractBaseModeTrace();
    void setInteractBaseModeDraw();
    void setInteractBaseModeWindow();
    void setInteractBaseModeGuess();
    void setInteractBaseModeErase();
    void setInteractBaseModeLoad();

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private slots:
    void candidateSourceDestroyed();
    void fullScreenWindowDestroyed();

private:
    void leaveInteractMode(int mode);
    void setTraceCandidates(QList<EdgePoint*>* candidates, ImageObject* source);
    // The GL state every frame relies on; set again for a new context.
    void setUpGlState();
    void drawPasses();
    void drawOverlays();
    void drawPerspectiveCube();
    void applyZoom(const SliceViewInteraction::ZoomStep& step);
    void stepSlice(int direction);
    void toggleFullScreen();

    // Mode branches of the mouse handlers.
    void zoomPress(QMouseEvent* e, const QPoint& p);
    void zoomMove(QMouseEvent* e, const QPoint& p);
    void moveMove(QMouseEvent* e, const QPoint& p);
    bool moveDoubleClick(QMouseEvent* e);
    bool perspectiveDoubleClick(QMouseEvent* e);
    void windowMove(QMouseEvent* e, const QPoint& p);
    bool windowDoubleClick(QMouseEvent* e);
    void tracePress(QMouseEvent* e, const QPoint& p);
    void traceMove(QMouseEvent* e, const QPoint& p);
    void traceRelease(QMouseEvent* e, const QPoint& p);
    void guessPress(QMouseEvent* e, const QPoint& p);
    void erasePress(QMouseEvent* e, const QPoint& p);
    // The trace candidates refreshed around c.
    void refreshTraceCandidates(const Vector3f& c);
    Vector3f cursorPoint3f() const;

    // Guarded: a composition handed in may go before the view (its window
    // closed while the view was full screen).
    QPointer<ImageComposition> m_composition;
    std::unique_ptr<ImageComposition> m_ownComposition;
    TransformMatrix m_currentView;
    TransformMatrix m_targetView;
    TransformMatrix m_projection;
    bool m_animating = false;
    bool m_repaintRequested = false;
    int m_timerId = 0;
    QElapsedTimer m_animationClock;
    int m_viewportWidth = 0;
    int m_viewportHeight = 0;
    float m_shearX = 0.0f;
    float m_shearY = 0.0f;
    float m_perspective = 0.0f;
    Vector4d m_eyePoint;
    Vector4d m_screenPoint;
    Maybe<Vector4d> m_cursorViewPoint;
    Maybe<Vector4d> m_cursorPoint;
    Maybe<Vector4d> m_workingPlane;
    float m_slicePosition = 0.0f;
    int m_interactMode = InteractMode::None;
    int m_interactBaseMode = InteractMode::None;
    Vector4d m_zoomRectCorners[4];
    bool m_zoomRectVisible = false;
    float m_zoomRectOpacity = 0.0f;
    bool m_perspectiveGizmoShown = false;
    float m_perspectiveGizmoAngle = 0.0f;
    float m_perspectiveGizmoOpacity = 0.0f;
    std::unique_ptr<QList<EdgePoint*>> m_traceCandidates;
    // The layer object the candidates point into.
    QPointer<ImageObject> m_candidateSource;
    QPointer<SlicedContoursSegment> m_tracedSegment;
    QPointer<SlicedContoursSegment> m_continuedSegment;
    int m_traceDirection = 1;
    // The traced segment is an existing one joined at the press; its points
    // before the press, put back when the merge is cancelled.
    bool m_strokeJoined = false;
    QVector<QPointF> m_pointsBeforeStroke;
    Vector3f m_guessStart;
    bool m_guessStartSet = false;
    QPoint m_mousePressPosition;
    QPoint m_mouseLastPosition;
    QCursor m_handCursor, m_fistCursor, m_magnifierCursor, m_magnifierPlusCursor,
        m_magnifierMinusCursor, m_windowCursor;
    QPointer<QWidget> m_fullScreenParent;
    int m_fullScreenIndex = -1;
    bool m_fullScreen = false;
    // The context the GL state was last set up for.
    const void* m_initializedContext = nullptr;
};

#endif
