#pragma once
// Helpers for tests of the slice view and its window: showing a view at an
// exact size and reading frames back without swapping buffers, and small
// volumes.
#include "views/ImageComposition.h"

#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class EdgePoint;
class QGLWidget;
class QStackedSliceView;
class VaroImageObject;

namespace testutil {

// A top-level slice view of the given size over its own composition, shown
// and exposed with its GL context current; deleted with the fixture.
struct ShownView
{
    ImageComposition composition{nullptr};
    QStackedSliceView* view;

    ShownView(int width, int height);
    ~ShownView();
    ShownView(const ShownView&) = delete;
    ShownView& operator=(const ShownView&) = delete;
};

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

// The centred pixel position at which the view shows the volume point
// (x, y, z) through its current view matrix.
QPoint centredPositionOf(QStackedSliceView* view, double x, double y, double z);

// Sends a mouse event at a centred position: type is MouseButtonPress,
// MouseMove, MouseButtonRelease or MouseButtonDblClick; button is the one
// that caused it (NoButton for moves), buttons those held during it.
void sendMouse(QStackedSliceView* view, QEvent::Type type, const QPoint& centred,
               Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Sends a key press (or release) with the given modifiers and repeat flag.
void sendKey(QWidget* widget, QEvent::Type type, int key,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);

// Sets an edge point's flag, which no extractor in the program sets; the
// point keeps its other values.
void setFlag(EdgePoint* point);

// Answers every message box that becomes the active modal widget while it
// lives: records it, then presses the next of the queued answers (Ok when
// none is queued).
class MessageBoxAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title, text;
        QMessageBox::Icon icon;
        QWidget* parent;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    MessageBoxAnswerer();
    std::vector<QMessageBox::StandardButton> answers;
    std::vector<Box> boxes;

private slots:
    void poll();

private:
    QTimer m_timer;
};

} // namespace testutil
