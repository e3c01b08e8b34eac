// The arithmetic of the slice view's interaction, as free functions the view's
// event handlers call and apply: positions, wheel, zoom, slice walk by drag,
// plane shift and snap, view snap, perspective and window drags, and the
// centre of mass written while windowing an unsigned 16-bit volume.
// Positions are centred pixels (x right, y up, origin at the viewport centre).
#ifndef TIVORE_SLICEVIEWINTERACTION_H
#define TIVORE_SLICEVIEWINTERACTION_H

#include <Common/Maybe.h>
#include <Common/Matrix.h>
#include <Common/Vector.h>

#include <QPoint>

namespace SliceViewInteraction {

// (x - width/2, height/2 - y), halves truncated toward zero.
QPoint centredPosition(const QPoint& widgetPosition, int viewportWidth, int viewportHeight);

// The direction a wheel delta steps slices: +1 forward, -1 back, 0 for no
// vertical delta.
int wheelSliceDirection(int delta);

// A zoom about a point: scale s first, then pan by (panX, panY) (or the pan
// first when panFirst), each applied to the target view.
struct ZoomStep
{
    bool act = false;
    bool panFirst = false;
    double scale = 1.0;
    double panX = 0.0, panY = 0.0;
};

// Ctrl+wheel: s = 2^(delta/300), the delta limited so s stays within
// [2^-10, 2^10]; pan (1 - s)·p keeps the point under the cursor.
ZoomStep wheelZoom(int delta, const QPoint& p);

// Zoom-mode release on the press line from press to p: a left click doubles
// about p, a left rectangle centres and fills the view, a right click halves
// about p; anything else does nothing.
ZoomStep zoomRelease(bool leftButton, bool rightButton, const QPoint& press, const QPoint& p,
                     int viewportWidth, int viewportHeight);

// Whether a drag from press to p is still a click (under 5 px both ways).
bool isClick(const QPoint& press, const QPoint& p);

// The middle-drag slice walk: every 12 px of vertical drag since the press
// is one slice (positive upwards); the press position moves by the steps
// taken so the remainder carries over.
struct SliceWalk
{
    int steps = 0;
    int pressY = 0;
};
SliceWalk middleDragWalk(int pressY, int y);

// The oblique plane shifted by 0.1·dy / |(a, b, c)| in d.
Vector4d shiftedPlane(const Vector4d& plane, double dy);

// The axis (0 x, 1 y, 2 z) an oblique or axis-aligned plane snaps to, and
// the snapped plane through the point with that axis as its normal, signed
// as the old plane's coefficient.
int planeSnapAxis(const Vector4d& plane);
Maybe<Vector4d> snappedPlane(const Vector4d& plane, const Vector4d& point);

// The view snap: s = the length of the first column of the 3x3 block; the
// block becomes s times one of three axis orientations chosen from that
// column; the translation is kept.
Matrix4d snappedView(const Matrix4d& target);

// Perspective drags on the step line: the left button shears (clamped to
// [-1, 1]), the right button changes the perspective (clamped to
// [0, 0.001]). False when neither button is held.
bool perspectiveDrag(bool leftButton, bool rightButton, int dx, int dy, float* shearX,
                     float* shearY, float* perspective);

// Window drags on the step line; false (and nothing written) when no
// left or right button is held or the window has no finite width.
bool windowDrag(bool leftButton, bool rightButton, int dx, int dy, float lower, float upper,
                float* newLower, float* newUpper);

// Intensity-weighted centre of mass in voxel index units, weights
// max(0, v - low); false when every weight is 0.
bool centreOfMass(const unsigned short* voxels, int width, int height, int depth, float low,
                  double* x, double* y, double* z);

} // namespace SliceViewInteraction

#endif
