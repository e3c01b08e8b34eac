// The File menu's commands: opening single files and DICOM series, closing
// and saving images, writing a volume as a DICOM series. The loading and
// saving itself is the image manager's; these slots choose the target, ask
// for folders and report.
#include "shell/mainwindow.h"

#include "files/dicom/DicomCommandProgress.h"
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomReasons.h"
#include "shell/FileDroppableQListView.h"
#include "files/ImageManager.h"
#include "files/SaveFailureText.h"
#include "views/ImageObject.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include <Common/ReplacingFiles.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>

void MainWindow::openFile()
{
    (void)imageManager_->loadImages();
}

void MainWindow::openFileObsolete()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open a single file"), QStringLiteral("../../../../../"),
        tr("all supported Files (*.dcm *.mhd *.bmp *.vis *.hdr)\n"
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

void MainWindow::openDicomSeries()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select a directory containing the series."), QDir::currentPath(),
        QFileDialog::ShowDirsOnly);
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return;

    // One progress for the whole command, the scan and every load.
    DicomCommandProgress progress(this, tr("Opening DICOM series …"), tr("Checking directory …"));
    // One scan: it counts, and the load takes its units from it. Series
    // split by echo time count one each; refused ones and units that cannot
    // be built as they lie not at all.
    DicomFolder scan(progress.handler());
    scan.scan(directory.toLocal8Bit().constData(), false);
    if (scan.cancelled() || progress.cancelled())
        return;
    const ImageManager::DicomLoadPlan plan = ImageManager::planDicomLoad(scan);
    const int count = static_cast<int>(plan.units.size());
    // Files a refusal names with why are named once.
    const QString unreadable = ImageManager::unreadableDicomText(directory, scan, plan.named);
    auto lines = [&unreadable](QStringList list) {
        if (!unreadable.isEmpty())
            list << unreadable;
        return list.join(QLatin1Char('\n'));
    };
    const QStringList notLoaded = plan.refused + plan.refusedSeries;
    ImageManager::DicomLoadReport report;
    // Their boxes come here, once the progress is gone.
    report.refusedSeriesNamed = true;
    // Series that repeat their positions alone: each says why in its box.
    const bool onlyRepeating = count <= 0 && plan.refused.isEmpty() && !plan.refusedSeries.isEmpty();
    if (count <= 0 && !onlyRepeating) {
        progress.finish();
        // Nothing to load: why.
        // Nothing to load: what happened, and why. Series refused here
        // have the headline of series refused by their load.
        QStringList why = notLoaded;
        if (why.isEmpty() && scan.reason().code)
            why << ImageManager::dicomReasonSentence(scan.reason());
        const QString text = notLoaded.isEmpty()
            ? ImageManager::dicomNothingFoundText(directory, scan.reason())
            : ImageManager::dicomSeriesNotLoadedText(directory, notLoaded.size());
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                        QMessageBox::Ok, this);
        box.setInformativeText(lines(why));
        box.exec();
        return;
    }
    // Asked when more than one will load; it names what will not (the
    // report of the load names the units again, as not loaded).
    bool named = false;
    if (count > 1) {
        const DicomCommandProgress::Pause asking(&progress);
        QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                        tr("%1 DICOM series will be loaded.", nullptr, count).arg(dicomCountText(count)),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        if (!notLoaded.isEmpty()) {
            box.setInformativeText(tr("Not loaded:") + QLatin1Char('\n') +
                                   notLoaded.join(QLatin1Char('\n')));
            named = true;
        }
        if (box.exec() != QMessageBox::Ok)
            return;
    }
    // Opening a series leaves the folder the next dialogs start in where it
    // was; only saving a series moves it.
    const QString current = QDir::currentPath();
    (void)imageManager_->loadDicomSeries(directory, scan, plan, &report, &progress);
    QDir::setCurrent(current);
    progress.finish();
    // A cancelled load ends as it stands, without a word.
    if (report.cancelled || progress.cancelled())
        return;
    // Each series that repeats its positions says why in a box of its own,
    // unless the question named it.
    for (size_t k = 0; k < static_cast<size_t>(plan.refusedSeries.size()) && !named; ++k) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        ImageManager::refusedSeriesText(scan, k), QMessageBox::Ok, this);
        box.setInformativeText(ImageManager::dicomProblemText(scan.refusal(k)));
        box.exec();
    }
    const QStringList& failures = report.failures;
    if (failures.isEmpty() && report.unreadable.isEmpty() && report.notes.isEmpty())
        return;
    // The box that reports the load: the series not loaded and why, the
    // series whose slices could not be placed, and the files that could not
    // be read.
    QStringList informative = failures + report.notes;
    QString text;
    if (!failures.isEmpty()) {
        text = ImageManager::dicomSeriesNotLoadedText(directory, failures.size());
        if (!report.unreadable.isEmpty())
            informative << report.unreadable;
    } else if (!report.unreadable.isEmpty()) {
        text = report.unreadable;
    } else {
        text = informative.takeFirst();
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
    // The files that could not be read are named once, in the text or
    // below it.
    if (!informative.isEmpty())
        box.setInformativeText(informative.join(QLatin1Char('\n')));
    box.exec();
}

void MainWindow::openDicomSeries2()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select a directory containing the series."), QDir::currentPath(),
        QFileDialog::ShowDirsOnly);
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return;
    // One progress for its scan and its load, hidden while the import asks.
    DicomCommandProgress progress(this, tr("Opening DICOM series …"), tr("Reading DICOM files …"));
    QString reason;
    const bool loaded = imageManager_->loadDicomSeriesInteractively(directory, &reason, &progress);
    progress.finish();
    if (!loaded && !reason.isEmpty() && !progress.cancelled())
        QMessageBox::warning(this, QCoreApplication::applicationName(), reason, QMessageBox::Ok);
}

void MainWindow::closeImage()
{
    const QPersistentModelIndex index = currentIndex();
    if (!mayCloseContours({imageAt(index)}) || !index.isValid())
        return;
    imageManager_->removeImage(index);
}

bool MainWindow::mayCloseContours(const QList<ImageObject*>& objects)
{
    // The questions run event loops: an object may be closed meanwhile.
    QList<QPointer<SlicedContoursObject>> changed;
    for (ImageObject* object : objects)
        if (auto* contours = dynamic_cast<SlicedContoursObject*>(object))
            if (contours->isModified())
                changed << contours;
    for (const QPointer<SlicedContoursObject>& contours : changed) {
        // Asked again for as long as they are still changed: only contours
        // that were kept may go.
        while (contours && contours->isModified()) {
            QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                            tr("The contours \u201c%1\u201d have changed since they were last saved.")
                                .arg(contours->label()),
                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
            box.setInformativeText(tr("Do you want to save them before they are closed?"));
            box.setDefaultButton(QMessageBox::Save);
            box.setEscapeButton(QMessageBox::Cancel);
            const int answer = box.exec();
            if (answer == QMessageBox::Discard)
                break;
            if (answer != QMessageBox::Save)
                return false;
            // Only the format that keeps them is offered.
            if (contours && !imageManager_->saveContoursBeforeClosing(contours.data()))
                return false;
        }
    }
    return true;
}

void MainWindow::saveFile()
{
    (void)imageManager_->saveImage(currentIndex());
}

void MainWindow::saveDicomSeries()
{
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

    // Written whole or not at all: a failure names the file and the reason.
    VARO::SaveFailure failure;
    if (volume->saveDicomSeries(directory, &failure)) {
        QDir::setCurrent(directory);
        const QString note = saveNoteText(failure);
        if (!note.isEmpty())
            QMessageBox::warning(this, tr("Save as Dicom series"), note, QMessageBox::Ok);
        return;
    }
    // The words of every failed save.
    QString text = ImageManager::tr("The image could not be saved to") + QStringLiteral("\n\n") + directory;
    if (failure.failed())
        text += QStringLiteral("\n\n") + saveFailureText(failure);
    QMessageBox::warning(this, tr("Save as Dicom series"), text, QMessageBox::Ok);
}
