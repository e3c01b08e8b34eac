/*
 * Shows slice views at a fixed size, feeds them synthetic input and reads back what they draw.
 * Tests give positions as pixels centred on the viewport with y upwards; centredPositionOf derives
 * them from volume points and sendMouse turns them into widget pixels. Input goes through
 * QApplication::sendEvent, so its handlers have run when the helper returns. MessageBoxAnswerer
 * works from a timer instead, because a modal box holds up the code that opened it while its event
 * loop still fires timers.
 */
#include "sliceviewsupport.h"

#include "segmentation/EdgePoint.h"
#include "views/QStackedSliceView.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace testutil {

ShownView::ShownView(int width, int height)
{
    view = new QStackedSliceView(nullptr, &composition);
    // The destructor deletes the view, so closing it must not delete it first.
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->resize(width, height);
    EXPECT_TRUE(showAndExpose(view));
    view->makeCurrent();
    EXPECT_TRUE(view->context()->isValid()) << "no GL context";
}

ShownView::~ShownView()
{
    // The composition is a member and is destroyed after this body, so it outlives the view that
    // points to it.
    delete view;
}

bool showAndExpose(QWidget* widget)
{
    QWidget* window = widget->window();
    window->show();
    return QTest::qWaitForWindowExposed(window, 5000);
}

QImage readFrame(QStackedSliceView* view)
{
    // A swap would leave the back buffer undefined before it is read. Swapping is on afterwards,
    // whatever it was before.
    view->setAutoBufferSwap(false);
    view->updateGL();
    const QImage frame = view->grabFrameBuffer(true);
    view->setAutoBufferSwap(true);
    return frame;
}

void settle(QStackedSliceView* view)
{
    for (int i = 0; i < 2000 && view->isAnimating(); ++i)
        view->advanceAnimation(1.0f);
}

VaroImageObject* makeByteVolume(int width, int height, int depth, float sx, float sy, float sz,
                                const std::function<int(int, int, int)>& f)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(width, height, depth, 1, 1);
    image->setSpacing(sx, sy, sz, 1.0f);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image->setValue(float(f(x, y, z)), x, y, z, 0, 0);
    image->computeMinMax();
    image->setIntensityRange(0.0f, 255.0f, 0);
    return new VaroImageObject(image, "volume.mhd", nullptr);
}

QPoint widgetPosition(QStackedSliceView* view, const QPoint& centred)
{
    // In a 200 x 100 viewport the centred position (10, 20) becomes (110, 30).
    return QPoint(centred.x() + view->viewportWidth() / 2, view->viewportHeight() / 2 - centred.y());
}

QPoint centredPositionOf(QStackedSliceView* view, double x, double y, double z)
{
    Vector4d eye = view->currentView() * Vector4d(x, y, z, 1.0);
    return QPoint(int(std::lround(eye[0] / eye[3])), int(std::lround(eye[1] / eye[3])));
}

void sendMouse(QStackedSliceView* view, QEvent::Type type, const QPoint& centred,
               Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    const QPoint local = widgetPosition(view, centred);
    QMouseEvent event(type, QPointF(local), QPointF(view->mapToGlobal(local)), button, buttons,
                      modifiers);
    QApplication::sendEvent(view, &event);
}

void sendKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
             bool autoRepeat)
{
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
}

void setFlag(EdgePoint* point)
{
    // The flag is the one bool after ten floats; the point is a plain
    // trivially copyable value.
    static_assert(std::is_trivially_copyable<EdgePoint>::value, "EdgePoint is a plain value");
    // This only proves that something follows the ten floats; the ASSERT_TRUE below checks at run
    // time that it is the flag.
    static_assert(sizeof(EdgePoint) > 10 * sizeof(float), "EdgePoint holds its flag last");
    const bool on = true;
    std::memcpy(reinterpret_cast<char*>(point) + 10 * sizeof(float), &on, sizeof on);
    ASSERT_TRUE(point->flag()) << "the flag is not where the helper expects it";
}

MessageBoxAnswerer::MessageBoxAnswerer()
{
    connect(&m_timer, SIGNAL(timeout()), this, SLOT(poll()));
    m_timer.start(10);
}

void MessageBoxAnswerer::poll()
{
    // Any other modal widget, or none, casts to null and is left alone.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Box b;
    b.title = box->windowTitle();
    b.text = box->text();
    b.icon = box->icon();
    b.parent = box->parentWidget();
    b.buttons = box->standardButtons();
    b.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                           : QMessageBox::NoButton;
    // Recorded before the answer is pressed, since that closes the box.
    boxes.push_back(b);
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // This box is already counted, so the first takes answers[0]; with two answers queued, the
    // third box gets Ok.
    if (boxes.size() <= answers.size())
        answer = answers[boxes.size() - 1];
    if (QAbstractButton* button = box->button(answer))
        button->click();
    else
        box->reject();
}

} // namespace testutil
