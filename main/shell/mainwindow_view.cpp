// The View menu's commands and the image list's activation: new slice-view
// and metrics windows, the centre of mass, the image properties dialog.
#include "shell/mainwindow.h"

#include "files/ImageManager.h"
#include "shell/ImagePropertiesDialog.h"
#include "views/QStackedSliceViewer.h"
#include "segmentation/SlicedMetricsModel.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The information box of both "Show in new view ..." and "Show metrics ..."
// when nothing is loaded; true when the command may go on.
bool anyImageLoaded(QWidget* parent, const ImageManager* manager)
{
    if (manager && manager->imageCount() >= 1)
        return true;
    QMessageBox::information(parent, QStringLiteral("Tivore"),
                             QStringLiteral("Cannot open new view. No image loaded."), QMessageBox::Ok,
                             QMessageBox::NoButton);
    return false;
}

} // namespace

void MainWindow::newView()
{
    if (!anyImageLoaded(this, imageManager_))
        return;
    newView(currentIndex());
}

void MainWindow::newView(const QModelIndex& index)
{
    // A top-level window that deletes itself when closed; the second argument
    // is not used by the viewer.
    auto* viewer = new QStackedSliceViewer(imageManager_, this);
    viewer->addImage(imageAt(index)); // no image: the window opens empty
    viewer->show();
    viewer->resetView();
}

void MainWindow::newMetricsView()
{
    if (!anyImageLoaded(this, imageManager_))
        return;
    newMetricsView(currentIndex());
}

void MainWindow::newMetricsView(const QModelIndex& index)
{
    ImageObject* image = imageAt(index);
    if (!image)
        return;
    auto* viewer = new SlicedMetricsViewer(image, nullptr);
    viewer->show();
}

void MainWindow::showCenterOfMass()
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    auto* volume = dynamic_cast<VaroImageObject*>(imageAt(index));
    if (!volume)
        return;
    auto* image = dynamic_cast<VARO::ImageBase<unsigned short>*>(volume->image());
    if (!image)
        return;
    const unsigned short* p = image->getBuffer();
    const int W = image->getDimension(0), H = image->getDimension(1), D = image->getDimension(2);
    // Channel 0 of frame 0: an element index is the voxel index times the
    // channel count.
    const size_t C = size_t(std::max(1, image->getDimension(-1)));

    std::vector<std::pair<double, double>> centres;
    centres.reserve(size_t(std::max(0, D)));
    for (int z = 0; z < D && p; ++z) {
        double s = 0.0, sx = 0.0, sy = 0.0;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                const size_t voxel = size_t(x) + size_t(W) * (size_t(y) + size_t(H) * size_t(z));
                const double w = std::max(double(p[voxel * C]) - 100.0, 0.0);
                s += w;
                sx += w * x;
                sy += w * y;
            }
        // A slice without weight gives 0/0, listed like any other.
        centres.emplace_back(sx / s, sy / s);
    }

    QString text = tr("#in-plane centers of mass\n") + tr("#slice\tx\ty\n");
    for (size_t z = 0; z < centres.size(); ++z)
        text += tr("%1\t%2\t%3\n")
                    .arg(QString::number(qulonglong(z)), QString::number(centres[z].first, 'g', 6),
                         QString::number(centres[z].second, 'g', 6));
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);

    QMessageBox::information(
        this, tr("Center of Mass of %1").arg(volume->label()),
        tr("In-plane Centers of Mass of %1 (voxel values minus 100) copied to clipboard.").arg(volume->label()),
        QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::showImageProperties()
{
    const QModelIndex index = currentIndex();
    ImageObject* image = imageAt(index);
    if (!index.isValid() || !image)
        return;
    // The dialog's rows are built before it runs; nothing reads the object
    // afterwards.
    std::unique_ptr<ImagePropertiesDialog> dialog(new ImagePropertiesDialog(this, image));
    dialog->exec();
}

void MainWindow::showEdgePointHistograms() {}
