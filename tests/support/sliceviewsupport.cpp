#include "sliceviewsupport.h"

#include "QStackedSliceView.h"
#include "VaroImageObject.h"

#include <Common/ImageBase.h>

#include <QTest>

namespace testutil {

bool showAndExpose(QWidget* widget)
{
    QWidget* window = widget->window();
    window->show();
    return QTest::qWaitForWindowExposed(window, 5000);
}

QImage readFrame(QStackedSliceView* view)
{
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
    return QPoint(centred.x() + view->viewportWidth() / 2, view->viewportHeight() / 2 - centred.y());
}

} // namespace testutil
