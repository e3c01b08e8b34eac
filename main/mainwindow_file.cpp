// The File menu's commands: opening single files and DICOM series, closing
// and saving images, writing a volume as a DICOM series. The loading and
// saving itself is the image manager's; these slots choose the target, ask
// for folders and report.
#include "mainwindow.h"

#include "DicomReader.h"
#include "FileDroppableQListView.h"
#include "ImageManager.h"
#include "ImageObject.h"
#include "SlicedContours.h"
#include "VaroImageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QProgressDialog>

void MainWindow::openFile()
{
    (void)imageManager_->loadImages();
}

void MainWindow::openFileObsolete()
{
    // Each line of the filter text is one entry of the dialog's file type list, and the relative
    // start folder is resolved against the working directory.
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open a single file"), QStringLiteral("../../../../../"),
        tr("all supported Files (*.dcm; *.mhd; *.bmp; *.vis; *.hdr)\n"
           "DICOM Images (*.dcm)\n"
           "Meta Images (*.mhd)\n"
           "Windows Bitmaps (*.bmp)\n"
           "Zavivaroru VIS Files (*.vis)\n"
           "Analyze Image (*.hdr)"),
        nullptr, QFileDialog::Options());
    // A cancelled dialog answers with an empty path: nothing to load.
    if (path.isEmpty())
        return;
    (void)imageManager_->loadImage(path);
}

// Counts the series in the chosen folder before loading, so the user hears of an empty folder or
// confirms a load of several. The progress dialog has three steps: 1 while checking, 2 while
// loading, 3 when finished.
void MainWindow::openDicomSeries()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select a directory containing the series."), QDir::currentPath(),
        QFileDialog::ShowDirsOnly);

    QProgressDialog progress(tr("Checking directory …"), QString(), 0, 3, this);
    progress.setWindowTitle(tr("Opening DICOM series …"));
    progress.setValue(1);

    if (!directory.isEmpty() && QFileInfo(directory).isDir()) {
        // Kept in a variable because constData() points into it and the bytes must live until the
        // count returns.
        const QByteArray local = directory.toLocal8Bit();
        // Zero or a negative count ends in the warning, and exactly one series loads without a
        // question. For more, the user is asked: a count of 3 is put into the text as "3", while
        // the count passed to tr() selects the plural form of the translation. Cancelling that
        // question leaves load false.
        const int count = countDicomSeries(local.constData(), false);
        bool load = false;
        if (count <= 0) {
            QMessageBox::warning(this, QCoreApplication::applicationName(),
                                 tr("No DICOM series could be found at this location in the file system."),
                                 QMessageBox::Ok);
        } else if (count == 1) {
            load = true;
        } else {
            load = QMessageBox::information(this, QCoreApplication::applicationName(),
                                            tr("%1 DICOM series will be loaded.", nullptr, count).arg(count),
                                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
                   == QMessageBox::Ok;
        }
        if (load) {
            progress.setLabelText(tr("Loading data\u00a0…"));
            progress.setValue(2);
            // Opening a series leaves the folder the next dialogs start in
            // where it was; only saving a series moves it.
            const QString current = QDir::currentPath();
            (void)imageManager_->loadDicomSeries(directory);
            QDir::setCurrent(current);
        }
    }
    // Reached on every path, including a cancelled folder choice. Arriving at the maximum resets
    // the progress dialog, which by default also hides it.
    progress.setValue(3);
}

// Unlike openDicomSeries(), this does not count the series first; a cancelled dialog gives an
// empty path and ends here.
void MainWindow::openDicomSeries2()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select a directory containing the series."), QDir::currentPath(),
        QFileDialog::ShowDirsOnly);
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return;
    (void)imageManager_->loadDicomSeriesInteractively(directory);
}

void MainWindow::closeImage()
{
    // The question about unsaved contours runs an event loop in which rows can move or vanish. A
    // persistent index follows its row, or turns invalid when the row is removed.
    const QPersistentModelIndex index = currentIndex();
    // The question is put first and the index tested after it, so the test sees what happened
    // while the message box was open.
    if (!mayCloseContours({imageAt(index)}) || !index.isValid())
        return;
    imageManager_->removeImage(index);
}

// Asks about each modified contours object in turn and returns true when closing may go on.
// Objects of other kinds, null entries and unmodified contours raise no question, so a list of
// only those returns true at once. The first Cancel or failed save returns false and skips the
// remaining questions; saves already made stay made.
bool MainWindow::mayCloseContours(const QList<ImageObject*>& objects)
{
    // The questions run event loops: an object may be closed meanwhile.
    QList<QPointer<SlicedContoursObject>> changed;
    // The raw pointers are used only in this loop, before the first message box. After that only
    // the QPointers are followed, which become null when their object is deleted.
    for (ImageObject* object : objects)
        if (auto* contours = dynamic_cast<SlicedContoursObject*>(object))
            if (contours->isModified())
                changed << contours;
    for (const QPointer<SlicedContoursObject>& contours : changed) {
        // An earlier question may have outlasted this object, or it may have been saved meanwhile;
        // either way nothing is left to ask.
        if (!contours || !contours->isModified())
            continue;
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        tr("The contours \u201c%1\u201d have changed since they were last saved.")
                            .arg(contours->label()),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setInformativeText(tr("Do you want to save them before they are closed?"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        const int answer = box.exec();
        if (answer == QMessageBox::Discard)
            continue;
        // Escape counts as Cancel through the escape button set above, so it also stops the
        // closing.
        if (answer != QMessageBox::Save)
            return false;
        // Tested again because the object may have been deleted while the box was open; then there
        // is nothing to save and the loop goes on.
        if (contours && !imageManager_->saveImage(contours.data()))
            return false;
    }
    return true;
}

void MainWindow::saveFile()
{
    (void)imageManager_->saveImage(currentIndex());
}

void MainWindow::saveDicomSeries()
{
    // Works on exactly one selected volume image. The selection, the kind and the class are
    // checked before the folder dialog opens, so the user is not asked for a folder that could not
    // be used.
    const QModelIndexList selected = selectedIndexes();
    if (selected.size() != 1)
        return;
    ImageObject* object = imageAt(selected.first());
    if (!object || object->imageKind() != ImageObjectKind::VolumeImage)
        return;
    auto* volume = dynamic_cast<VaroImageObject*>(object);
    if (!volume)
        return;

    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select a directory to save the series."), QDir::currentPath(),
        QFileDialog::ShowDirsOnly);
    if (directory.isEmpty())
        return;

    // On success the working directory moves to the saved series, and the series dialogs, which
    // start in QDir::currentPath(), open there next time. After a failure it stays where it was.
    if (volume->saveDicomSeries(directory))
        QDir::setCurrent(directory);
    else
        QMessageBox::warning(this, tr("Save as Dicom series"),
                             tr("The image could not be saved to:\n\n%1").arg(directory),
                             QMessageBox::Ok);
}
