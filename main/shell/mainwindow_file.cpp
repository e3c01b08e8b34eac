// The File menu's commands: opening single files and DICOM series, closing
// and saving images, writing a volume as a DICOM series. The loading and
// saving itself is the image manager's; these slots choose the target, ask
// for folders and report.
#include "shell/mainwindow.h"

#include "files/DicomReader.h"
#include "shell/FileDroppableQListView.h"
#include "files/ImageManager.h"
#include "views/ImageObject.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QProgressDialog>

#include <climits>

namespace {

// While DICOM files are scanned or loaded the reader reports its progress
// here, about every 40 ms: the window stays live (input to it waits until
// the dialog shows), the dialog shows once a scan or a unit's load has
// lasted a moment and hides the moment it ends, so that it never stands
// over a question or outlives its work (its own timer, which would show it
// after Qt's minimum duration whatever the work, is kept from running).
// Its Cancel ends that scan or load and every later one in this scope.
class DicomReadProgress
{
public:
    explicit DicomReadProgress(QProgressDialog* dialog) : dialog_(dialog)
    {
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(INT_MAX); // shown by the reports alone
        dialog_->reset();
        dialog_->hide();
        previous_ = setDicomProgressHandler([this](size_t done, size_t total) { return step(done, total); });
    }
    ~DicomReadProgress()
    {
        setDicomProgressHandler(previous_);
        dialog_->hide();
    }
    DicomReadProgress(const DicomReadProgress&) = delete;
    DicomReadProgress& operator=(const DicomReadProgress&) = delete;

    bool cancelled() const { return cancelled_; }

private:
    bool step(size_t done, size_t total)
    {
        if (!cancelled_ && dialog_->wasCanceled())
            cancelled_ = true;
        if (cancelled_) {
            dialog_->hide();
            return false;
        }
        if (!running_) {
            running_ = true;
            clock_.start();
        }
        if (done >= total) { // the end of this scan or load
            running_ = false;
            dialog_->hide();
            return true;
        }
        if (!dialog_->isVisible() && clock_.elapsed() >= kShowAfterMs)
            dialog_->show();
        if (dialog_->isVisible()) {
            dialog_->setMaximum(static_cast<int>(std::min<size_t>(total, INT_MAX)));
            dialog_->setValue(static_cast<int>(std::min<size_t>(done, INT_MAX)));
        }
        QCoreApplication::processEvents(dialog_->isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents);
        cancelled_ = dialog_->wasCanceled();
        if (cancelled_)
            dialog_->hide();
        return !cancelled_;
    }

    static constexpr qint64 kShowAfterMs = 1500;
    QProgressDialog* dialog_;
    bool running_ = false;
    bool cancelled_ = false;
    QElapsedTimer clock_;
    DicomProgressHandler previous_;
};

} // namespace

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

    // The scan and the load report their progress to the dialog, which can
    // cancel them; it shows only while one of them lasts.
    QProgressDialog progress(tr("Checking directory …"), tr("Cancel"), 0, 1, this);
    progress.setWindowTitle(tr("Opening DICOM series …"));
    DicomReadProgress reading(&progress);
    // One scan: it counts, and the load takes its units from it. Series
    // split by echo time count one each; refused ones not at all.
    DicomFolder scan;
    scan.scan(directory.toLocal8Bit().constData(), false);
    if (scan.cancelled() || reading.cancelled())
        return;
    const DicomSeriesOverview& found = scan.overview();
    const int count = static_cast<int>(found.series.size());
    bool load = false;
    if (count <= 0 && found.refused.empty()) {
        QString text = tr("No DICOM series could be found at this location in the file system.");
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                        QMessageBox::Ok, this);
        box.setInformativeText(ImageManager::unreadableDicomText(directory, scan));
        box.exec();
    } else if (count <= 1) {
        // With no series to load but a refused one, the load tells why.
        load = true;
    } else {
        load = QMessageBox::information(this, QCoreApplication::applicationName(),
                                        tr("%1 DICOM series will be loaded.", nullptr, count).arg(count),
                                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
               == QMessageBox::Ok;
    }
    if (!load)
        return;
    progress.setLabelText(tr("Loading data\u00a0…"));
    // Opening a series leaves the folder the next dialogs start in where it
    // was; only saving a series moves it.
    const QString current = QDir::currentPath();
    ImageManager::DicomLoadReport report;
    (void)imageManager_->loadDicomSeries(directory, scan, &report);
    QDir::setCurrent(current);
    // A cancelled load ends as it stands, without a word.
    if (report.cancelled ||
        (report.failures.isEmpty() && report.unreadable.isEmpty() && report.notes.isEmpty()))
        return;
    // The box that reports the load: the series not loaded and why, the
    // series whose slices could not be placed, and the files that could not
    // be read.
    QStringList lines = report.failures + report.notes;
    if (!report.unreadable.isEmpty())
        lines << report.unreadable;
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    report.failures.isEmpty()
                        ? lines.takeFirst()
                        : tr("%n DICOM series in %1 could not be loaded.", nullptr, report.failures.size())
                              .arg(directory),
                    QMessageBox::Ok, this);
    if (!lines.isEmpty())
        box.setInformativeText(lines.join(QLatin1Char('\n')));
    box.exec();
}

void MainWindow::openDicomSeries2()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select a directory containing the series."), QDir::currentPath(),
        QFileDialog::ShowDirsOnly);
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return;
    // Its scan and its load report their progress to a dialog that shows
    // while one of them lasts, with Cancel; hidden while the import asks.
    QProgressDialog progress(tr("Reading DICOM files …"), tr("Cancel"), 0, 1, this);
    progress.setWindowTitle(tr("Opening DICOM series …"));
    DicomReadProgress reading(&progress);
    QString reason;
    if (!imageManager_->loadDicomSeriesInteractively(directory, &reason) && !reason.isEmpty() &&
        !reading.cancelled())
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

    if (volume->saveDicomSeries(directory))
        QDir::setCurrent(directory);
    else
        QMessageBox::warning(this, tr("Save as Dicom series"),
                             tr("The image could not be saved to:\n\n%1").arg(directory),
                             QMessageBox::Ok);
}
