#pragma once
// Helpers for tests of the slice view and its window: showing a view at an
// exact size and reading frames back without swapping buffers, and small
// volumes.
#include <QImage>
#include <QPoint>

#include <functional>

class QGLWidget;
class QStackedSliceView;
class VaroImageObject;

namespace testutil {

// Shows the widget's window and waits until it is exposed; false when it
// never is (a test must fail then).
bool showAndExpose(QWidget* widget);

// Draws one frame of the view into its back buffer without swapping and
// reads it back (image row y is GL row height - 1 - y).
QImage readFrame(QStackedSliceView* view);

// Steps the view's animation until it rests (at most 2000 ticks).
void settle(QStackedSliceView* view);

// A one-channel 8-bit volume with values from f(x, y, z), spacing (sx, sy,
// sz) and the window 0..255; owned by the caller.
VaroImageObject* makeByteVolume(int width, int height, int depth, float sx, float sy, float sz,
                                const std::function<int(int, int, int)>& f);

// The widget position of a centred pixel position of the view.
QPoint widgetPosition(QStackedSliceView* view, const QPoint& centred);

} // namespace testutil
