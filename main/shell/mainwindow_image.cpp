// The Image menu's commands that make pipeline objects from the current image
// and mirror volumes. Each takes the current image through a dynamic cast to
// the class it needs and does nothing, silently, when the cast fails. New
// objects have no Qt parent; the image manager keeps them.
#include "shell/mainwindow.h"

#include "segmentation/EdgePointExtractor.h"
#include "files/ImageManager.h"
#include "views/SliceSelector.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <climits>
#include <memory>

void MainWindow::newSlicedContours()
{
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel(tr("new sliced contours"));
    contours->setModified(false);  // nothing in it yet
    imageManager_->addImage(contours);
}

void MainWindow::newSliceSelector()
{
    auto* volume = dynamic_cast<VaroImageObject*>(currentImage());
    if (!volume)
        return;
    auto* selector = new SliceSelector(volume, 0, 0.0);
    selector->setLabel(tr("selected slice from %1").arg(volume->label()));
    imageManager_->addImage(selector);
}

void MainWindow::addFragment()
{
    QPointer<SlicedContoursObject> contours = dynamic_cast<SlicedContoursObject*>(currentImage());
    if (!contours)
        return;
    // The answer counts whether the dialog was accepted or not.
    const QString label = QInputDialog::getText(this, QCoreApplication::applicationName(),
                                                tr("Enter a name for the new fragment:"),
                                                QLineEdit::Normal, QString());
    if (contours) // closed while the dialog was open: nothing to add to
        contours->newFragment(label);
}

void MainWindow::extractEdgePoints()
{
    auto* volume = dynamic_cast<VaroImageObject*>(currentImage());
    if (!volume)
        return;
    imageManager_->addImage(new ConventionalSliceEdgePointExtractor(volume));
}

void MainWindow::triangulateSlicedContours()
{
    auto* contours = dynamic_cast<SlicedContoursObject*>(currentImage());
    if (!contours)
        return;
    imageManager_->addImage(new SlicedContoursTriangulator(contours, nullptr));
}

void MainWindow::mirrorImage()
{
    QPointer<VaroImageObject> volume = dynamic_cast<VaroImageObject*>(currentImage());
    if (!volume || !volume->image())
        return;
    VARO::Image* image = volume->image();

    std::unique_ptr<QDialog> dialog(new QDialog(nullptr));
    dialog->setWindowTitle(tr("Mirror %1").arg(volume->label()));
    auto* layout = new QVBoxLayout(dialog.get());
    auto* explanation = new QLabel(
        tr("Select the axis to be mirrored. %1 will be mirrored against the (hyper-)plane orthgonal "
           "to this axis located at the image's center with respect to this axis.")
            .arg(volume->label()));
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    // x, y, z, t, c: width, height, depth, frames, channels.
    const QString texts[5] = {tr("x"), tr("y"), tr("z"), tr("t"), tr("c")};
    const int dimensions[5] = {0, 1, 2, 3, -1};
    QList<QRadioButton*> buttons;
    bool checked = false;
    for (int axis = 0; axis < 5; ++axis) {
        auto* button = new QRadioButton(texts[axis]);
        const bool enabled = image->getDimension(dimensions[axis]) > 1;
        button->setEnabled(enabled);
        if (enabled && !checked) {
            button->setChecked(true);
            checked = true;
        }
        layout->addWidget(button);
        buttons << button;
    }

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    connect(box->button(QDialogButtonBox::Ok), SIGNAL(clicked()), dialog.get(), SLOT(accept()));
    connect(box->button(QDialogButtonBox::Cancel), SIGNAL(clicked()), dialog.get(), SLOT(reject()));
    layout->addWidget(box);

    if (dialog->exec() == QDialog::Accepted && volume) {
        for (int axis = 0; axis < 5; ++axis) {
            if (buttons[axis]->isChecked()) {
                volume->flip(axis);
                break;
            }
        }
    }
}

void MainWindow::setSelectorPlane()
{
    QPointer<SliceSelector> selector = dynamic_cast<SliceSelector*>(currentImage());
    if (!selector)
        return;
    // Cancelling answers with the initial value, which moves the plane to 0.
    const int plane = QInputDialog::getInt(this, tr("Slice Selector"), tr("Set selected plane"), 0,
                                           -2147483647, 2147483647, 1);
    if (selector)
        selector->setPosition(double(plane));
}
