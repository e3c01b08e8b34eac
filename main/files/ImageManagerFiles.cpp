// The image manager's file commands: opening files (by the dialog, by
// path, dropped on the list) and DICOM series, saving with the serializers,
// and the questions and messages these commands show.
#include "files/ImageManager.h"

#include "files/dicom/DicomReader.h"
#include "files/ImageObjectSerializers.h"
#include "files/MetricsFile.h"
#include "files/SaveFailureText.h"
#include "segmentation/SlicSerializers.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include <Common/BlockOutputBuffer.h>
#include <Common/Image.h>
#include <Common/ReplacingFiles.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

// ================================================================ loading

bool ImageManager::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&)
{
    // Without URLs the drop is refused with false. Once there are URLs the result is true even if
    // no file loads, because the failures are then told here and the view has nothing left to do.
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();

    // The range is the number of URLs, so three dropped files run from 0 to 3, and a file that
    // fails moves the bar on just like one that loads.
    QProgressDialog progress(tr("Loading images ..."), tr("Cancel"), 0, urls.size(), nullptr);
    progress.setWindowModality(Qt::WindowModal);
    progress.setWindowTitle(QCoreApplication::applicationName());
    // Qt otherwise holds a progress dialog back for some seconds. With a duration of 0, the first
    // value and a turn of the event loop, it is on screen before the first load blocks this
    // thread.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    QCoreApplication::processEvents();

    // Failures are reported as the open command reports them.
    int loaded = 0;
    QStringList errors;
    for (int i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        std::cout << url.toString().toStdString() << std::endl;
        // Only local files: the empty path of any other URL would be taken
        // in the current directory.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            // Filled by loadImage only when it returns null, so it is read only in the failing
            // branch.
            QString reason;
            if (ImageObject* object = loadImage(url.toLocalFile(), &reason)) {
                ++loaded;
                reportDamage(url.toLocalFile(), object);
            } else {
                errors << tr("%1 (reason: %2)").arg(url.toLocalFile(), reason);
            }
        } else {
            errors << tr("%1 (reason: %2)")
                          .arg(url.toString(), tr("Only files of this computer can be loaded."));
        }
        progress.setValue(i + 1);
        // Loading runs on this thread, so a click on Cancel is noticed only here, between two
        // files. Images loaded up to then stay, and the failures collected so far are still
        // reported below.
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            break;
    }
    // Takes the progress dialog away, also after a cancel, before the error box opens.
    progress.reset();
    if (!errors.isEmpty())
        reportLoadErrors(loaded, errors);
    return true;
}


namespace {

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

// Whether the path names a regular file (symbolic links followed): only such
// files are opened as streams, so a folder, a pipe or a device never is.
bool isRegularFile(const QString& path)
{
    std::error_code ec;
    // The path goes through UTF-8 explicitly, so that it does not depend on the narrow encoding of
    // the platform.
    const std::filesystem::path p = std::filesystem::u8path(path.toUtf8().toStdString());
    // The overload with an error code does not throw: a missing file or a folder that may not be
    // read simply gives false. Opening a pipe as a stream could block until something writes to
    // it, which this test prevents.
    return std::filesystem::is_regular_file(p, ec) && !ec;
}

// A save that succeeded but left something behind (a backup it could not
// remove) says what, and what it means for the next load.
void showSaveNote(const VARO::SaveFailure& saved)
{
    // An empty note means that the save left nothing to tell, and no box appears.
    const QString note = saveNoteText(saved);
    if (!note.isEmpty())
        QMessageBox::warning(nullptr, applicationTitle(), note, QMessageBox::Ok);
}

} // namespace

// Tries the readers in the order of m_unserializers, first those that take a stream, then those
// that take a path, and stops at the first that returns an object. That object has gone through
// addImage already, so a caller must not add it again. On failure the result is null and the
// reason, if asked for, covers both passes.
ImageObject* ImageManager::loadImage(const QString& path, QString* reason)
{
    // Set once a reader claims the file, in either pass. It separates "no reader knows this" from
    // "readers knew it but failed", which give different messages at the end.
    bool accepted = false;
    QStringList failed;
    QStringList causes;  // "<format>: <why>" of the readers that said why
    // Must run right after the reader's failed attempt, while lastError still speaks of this file.
    // A reader without an explanation is listed by its description only and gets no line of its
    // own.
    auto fails = [&](AbstractImageObjectUnserializer* unserializer) {
        failed << unserializer->description();
        const QString why = unserializer->lastError();
        if (!why.isEmpty())
            causes << tr("%1: %2").arg(unserializer->description(), why);
    };

    // Pass 1: the continuous-stream readers, on the file's first bytes.
    if (!path.isEmpty() && isRegularFile(path)) {
        std::ifstream in(std::filesystem::u8path(path.toUtf8().toStdString()),
                         std::ios::in | std::ios::binary);
        if (in.is_open() && !in.bad()) {
            char header[ImageFileHeaderSize];
            // A file shorter than the header leaves the rest of the buffer untouched by the read,
            // so it is zeroed first and the readers never judge by stray memory.
            std::memset(header, 0, sizeof header);
            in.read(header, sizeof header);
            // Reading a file shorter than the header sets the fail bit, and seekg does nothing on
            // a failed stream. The state therefore has to be cleared before seeking, here and
            // before each reader below.
            in.clear();
            in.seekg(0);
            // Changes the directory of the whole process, whether or not a reader then succeeds.
            // The open and save dialogs start in QDir::currentPath(), so they follow the file
            // opened last.
            QDir::setCurrent(QFileInfo(path).absolutePath());
            for (AbstractImageObjectUnserializer* unserializer : m_unserializers) {
                // The list holds both kinds of readers. The cast picks those of this pass, and the
                // others get their turn in pass 2.
                auto* reader = dynamic_cast<ContinuousStreamImageObjectUnserializer*>(unserializer);
                if (!reader || !reader->canUnserialize(header))
                    continue;
                accepted = true;
                // Every reader starts at the first byte, whatever an earlier
                // one left behind.
                in.clear();
                in.seekg(0);
                if (ImageObject* object = reader->unserialize(in)) {
                    addImage(object);
                    return object;
                }
                fails(unserializer);
            }
        }
    }

    // Pass 2: the file-system readers, on the path (also when the file could
    // not be opened, so a folder reaches them).
    const std::wstring wide = pathToWide(path);
    // Also reached when stream readers accepted the file and failed, so a path reader can still
    // rescue the load. Its failures join the same lists.
    for (AbstractImageObjectUnserializer* unserializer : m_unserializers) {
        auto* reader = dynamic_cast<FileSystemImageObjectUnserializer*>(unserializer);
        if (!reader || !reader->canUnserialize(wide.c_str()))
            continue;
        accepted = true;
        if (ImageObject* object = reader->unserialize(wide.c_str())) {
            addImage(object);
            return object;
        }
        fails(unserializer);
    }

    if (reason) {
        // No reader claimed the path, so there are no names to list. Otherwise the number of
        // failed readers selects the plural form of the translated text.
        if (!accepted)
            *reason = tr("There was no appropriate unserializer.");
        else
            *reason = tr("The following unserializer(s) assured their capability to unserialize "
                         "this file, but they failed to do so: %1",
                         nullptr, failed.size())
                          .arg(failed.join(tr(", ")));
        // What each reader found wrong, one line each.
        for (const QString& cause : causes)
            *reason += QLatin1Char('\n') + cause;
    }
    return nullptr;
}

// Returns how many images were loaded: 0 if the dialog is cancelled, if no reader is installed or
// if every file failed. One file's failure does not stop the others.
int ImageManager::loadImages()
{
    if (m_unserializers.isEmpty()) {
        QMessageBox::critical(nullptr, applicationTitle(),
                              tr("No image can be loaded due to no unserializer being installed."),
                              QMessageBox::Ok);
        return 0;
    }

    // The file dialog takes the patterns inside the parentheses as separated
    // by blanks (a ";" would become part of a pattern): blanks it is, and
    // every pattern once.
    QStringList filters;
    // Collected over all readers, while the inner list serves one filter entry. An extension
    // shared by two readers thus appears in both their entries but once in the combined one.
    QStringList allPatterns;
    for (AbstractImageObjectUnserializer* unserializer : m_unserializers) {
        QStringList patterns;
        for (const QString& extension : unserializer->extensions()) {
            // An empty extension stands for files of any name. A reader giving "abc" and an empty
            // one gets the patterns "*.abc *".
            const QString pattern =
                extension.isEmpty() ? QStringLiteral("*") : QStringLiteral("*.") + extension;
            if (!patterns.contains(pattern))
                patterns << pattern;
            if (!allPatterns.contains(pattern))
                allPatterns << pattern;
        }
        filters << tr("%1 (%2)").arg(unserializer->description(), patterns.join(QLatin1Char(' ')));
    }
    std::sort(allPatterns.begin(), allPatterns.end());
    // Put in front so that the dialog starts with it: no selected filter is passed, and the first
    // entry is then the one in effect.
    filters.prepend(tr("all supported files (%1)").arg(allPatterns.join(QLatin1Char(' '))));
    filters << tr("all files (*)");

    // Blanks separate patterns within a filter, ";;" separates the filters themselves.
    const QStringList files = QFileDialog::getOpenFileNames(
        nullptr, tr("Load images"), QDir::currentPath(), filters.join(QStringLiteral(";;")));
    if (files.isEmpty())
        return 0;

    int loaded = 0;
    QStringList errors;
    for (const QString& file : files) {
        QString reason;
        if (ImageObject* object = loadImage(file, &reason)) {
            ++loaded;
            reportDamage(file, object);
        } else {
            errors << tr("%1 (reason: %2)").arg(file, reason);
        }
    }

    // Unlike a drop, the open command also confirms a full success.
    if (errors.isEmpty())
        QMessageBox::information(nullptr, applicationTitle(),
                                 tr("%n image(s) have been loaded.", nullptr, loaded),
                                 QMessageBox::Ok);
    else
        reportLoadErrors(loaded, errors);
    return loaded;
}

// Expects at least one error, each already holding the file name and its reason. With none loaded
// the text speaks of failures only, otherwise it opens with the number of successes.
void ImageManager::reportLoadErrors(int loaded, const QStringList& errors)
{
    QString text;
    // Two translated pieces, because one tr call takes a single count for its plural form. With 2
    // loaded and 1 failed, the first piece is built for 2 and the second for 1.
    if (loaded > 0)
        text = tr("%n image(s) have been successfully loaded, ", nullptr, loaded) +
               tr("whereas with the following %n image(s), errors occured while attempting "
                  "to load them:",
                  nullptr, errors.size());
    else
        text = tr("Errors occured while attempting to load the following %n image(s):",
                  nullptr, errors.size());
    QMessageBox box(QMessageBox::Warning, applicationTitle(), text, QMessageBox::Ok);
    // U+2029 is the paragraph separator, so each file's entry starts a paragraph, while the line
    // breaks within a reason stay inside it.
    box.setInformativeText(errors.join(QChar(0x2029)));
    box.exec();
}

// ================================================================ saving

int ImageManager::writeStream(StreamImageObjectSerializer* serializer, ImageObject* object,
                              const QString& fileName, VARO::SaveFailure* failure)
{
    // A device or a pipe is written in place; anything else beside the
    // target, replacing it only once whole. -1: nothing could be begun.
    bool begun = false;
    // The target's name is passed in the encoding Qt uses for file names. On failure,
    // writeWholeFile describes the cause through the caller's pointer.
    const bool ok = VARO::fileformat::writeWholeFile(
        QFile::encodeName(fileName).toStdString(),
        [&](std::ostream& out) {
            // Runs only when there is a stream to write to. If the call fails with this still
            // false, the serializer never started.
            begun = true;
            return serializer->serialize(object, out);
        },
        failure);
    // 1 for a complete write, 0 for one that started and failed, -1 for one that never started.
    // save() asks for another file on -1, but offers a retry on 0.
    return ok ? 1 : begun ? 0 : -1;
}

// Called by save() only after the contour file was written completely. The metrics path was
// settled before the write, so nothing is asked at this point.
void ImageManager::contoursSaved(ImageObject* object, const QString& metricsPath)
{
    // The mark is taken away before the table is attempted: the contours themselves are on disk,
    // and a failing table must not make them count as unsaved.
    if (auto* contours = dynamic_cast<SlicedContoursObject*>(object))
        contours->setModified(false);
    // The metrics table of saved contours, beside the contour file. The save
    // stays successful whatever happens here, but a table that could not be
    // written is told.
    VARO::SaveFailure failure;
    if (writeMetricsTable(object, metricsPath, &failure))
        return;
    QMessageBox box(QMessageBox::Warning, applicationTitle(),
                    tr("The contours have been saved, but their metrics table could not be "
                       "written to \u201c%1\u201d.")
                        .arg(QDir::toNativeSeparators(metricsPath)),
                    QMessageBox::Ok, nullptr);
    box.setInformativeText(saveFailureText(failure));
    box.exec();
}

// Both load commands call this after each successful load. It stays silent for objects other than
// contours and for contours read without damage. The box is modal, so a drop of several files
// waits here before the next one.
void ImageManager::reportDamage(const QString& path, ImageObject* object)
{
    auto* contours = dynamic_cast<SlicedContoursObject*>(object);
    if (!contours || !contours->readDamage().any())
        return;
    const SlicedContoursReadDamage& damage = contours->readDamage();
    // One entry for each loss. Fragments and contours that are gone entirely are named one by one,
    // while losses inside the parts that were kept are only counted.
    QStringList dropped;
    for (const QString& label : damage.fragments)
        dropped << (label.isEmpty() ? tr("a fragment whose name could not be read")
                                    : tr("the fragment \u201c%1\u201d").arg(label));
    for (const QString& label : damage.contours)
        dropped << (label.isEmpty() ? tr("a contour whose name could not be read")
                                    : tr("the contour \u201c%1\u201d").arg(label));
    if (damage.segments > 0)
        dropped << tr("%n segment(s) of the fragments that were kept", nullptr, damage.segments);
    if (damage.points > 0)
        dropped << tr("%n point(s) of the segments that were kept", nullptr, damage.points);
    if (damage.references > 0)
        dropped << tr("%n fragment reference(s) of the contours that were kept", nullptr,
                      damage.references);
    if (damage.labels > 0)
        dropped << tr("%n name(s) that could not be read", nullptr, damage.labels);
    // The count is 64 bits wide but tr takes an int. It is capped at INT_MAX, so 5000000000 stray
    // bytes are shown as 2147483647 instead of wrapping to some other number.
    if (damage.strayBytes > 0)
        dropped << tr("%n byte(s) that held no part of the contours", nullptr,
                      int(std::min<quint64>(damage.strayBytes, INT_MAX)));

    QStringList details;
    if (damage.cut)
        details << tr("The file ends before its last part does: it may have been cut short.");
    // The separator stands only between entries, so the first bullet is added by hand after the
    // heading.
    if (!dropped.isEmpty())
        details << tr("Dropped:") + QStringLiteral("\n\u2022 ")
                       + dropped.join(QStringLiteral("\n\u2022 "));
    QMessageBox box(QMessageBox::Warning, applicationTitle(),
                    tr("The contour file \u201c%1\u201d is damaged. Everything intact in it has "
                       "been loaded.")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Ok);
    box.setInformativeText(details.join(QStringLiteral("\n\n")));
    box.exec();
}

// True means go on with the save, either because nothing is lost or because the user accepts the
// losses. Only volumes with an image, saved by one of the two formats tested here, can lead to a
// question.
bool ImageManager::confirmLosses(AbstractImageObjectSerializer* serializer, ImageObject* object)
{
    auto* volume = dynamic_cast<VaroImageObject*>(object);
    const bool vis = dynamic_cast<VisSerializer*>(serializer) != nullptr;
    const bool bitmap = dynamic_cast<WindowsBitmapSerializer*>(serializer) != nullptr;
    if (!volume || !volume->image() || (!vis && !bitmap))
        return true;
    VARO::Image* image = volume->image();

    // Both formats hold one channel of one frame as bytes, rescaled through
    // the window of channel 0: only bytes in the window 0 to 255 come back.
    QStringList losses;
    const float low = image->getLowerIntensity(0);
    const float high = image->getUpperIntensity(0);
    // Bytes with the window 0 to 255 pass without a remark. Bytes with the window 50 to 200 are
    // listed, since they are rescaled, and so is every other voxel type, whatever its window.
    if (image->getGLDataType() != VARO::VARO_GL_UNSIGNED_BYTE || low != 0.0f || high != 255.0f)
        losses << tr("The voxel values are stored as 8-bit grey levels of the intensity window "
                     "(%1 to %2): the values themselves, and any difference beyond the window, "
                     "are lost.")
                      .arg(double(low))
                      .arg(double(high));
    if (image->getNumberOfChannels() > 1)
        losses << tr("Only the first of the %n channels is stored.", nullptr,
                     image->getNumberOfChannels());
    if (image->getNumberOfFrames() > 1)
        losses << tr("Only the first of the %n frames is stored.", nullptr,
                     image->getNumberOfFrames());
    // Asked of the bitmap alone, as it is the one that drops slices.
    if (bitmap && image->getDepth() > 1)
        losses << tr("Only the first of the %n slices is stored.", nullptr, image->getDepth());
    const float sx = image->getSpacing(0), sy = image->getSpacing(1), sz = image->getSpacing(2);
    // All three sizes count here, but only two for the bitmap below, which holds a single slice. A
    // spacing of 1, 1 and 2 is thus a loss for the first format and none for the bitmap.
    if (vis && (sx != 1.0f || sy != 1.0f || sz != 1.0f))
        losses << tr("The voxel size (%1 \u00d7 %2 \u00d7 %3 mm) is not stored; it has to be "
                     "entered again when the file is opened.")
                      .arg(double(sx))
                      .arg(double(sy))
                      .arg(double(sz));
    if (bitmap && (sx != 1.0f || sy != 1.0f))
        losses << tr("The voxel size (%1 \u00d7 %2 mm) is not stored; the file gives 1 \u00d7 1 "
                     "mm.")
                      .arg(double(sx))
                      .arg(double(sy));
    if (losses.isEmpty())
        return true;

    QMessageBox box(QMessageBox::Warning, applicationTitle(),
                    tr("The format \u201c%1\u201d cannot hold all of this image.")
                        .arg(serializer->description()),
                    QMessageBox::NoButton, nullptr);
    box.setInformativeText(losses.join(QStringLiteral("\n\n")));
    QPushButton* anyway = box.addButton(tr("Save Anyway"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel answers both the Enter key and closing the box, so losing data takes a deliberate
    // click.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == anyway;
}

// Returns where the metrics table will go, or an empty string if the user cancels, on which save()
// gives up the whole save. Nothing is written here. The question comes up only if
// mayReplaceWithMetrics refuses the usual name.
QString ImageManager::chooseMetricsPath(const QString& fileName)
{
    const QString metricsPath = metricsFilePath(fileName);
    if (mayReplaceWithMetrics(metricsPath))
        return metricsPath;
    const QString other = freeMetricsFilePath(metricsPath);
    QMessageBox box(QMessageBox::Warning, applicationTitle(),
                    tr("The metrics table of these contours is written beside them, to "
                       "\u201c%1\u201d. A file of that name is there already, and it holds "
                       "something else.")
                        .arg(QDir::toNativeSeparators(metricsPath)),
                    QMessageBox::NoButton, nullptr);
    box.setInformativeText(tr("Replace that file, or write the table to \u201c%1\u201d "
                              "instead?")
                               .arg(QFileInfo(other).fileName()));
    QPushButton* replace = box.addButton(tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton* elsewhere = box.addButton(tr("Write to \u201c%1\u201d").arg(QFileInfo(other).fileName()),
                                           QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Enter picks the choice that leaves the existing file alone.
    box.setDefaultButton(elsewhere);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace)
        return metricsPath;
    if (box.clickedButton() == elsewhere)
        return other;
    return QString();
}

bool ImageManager::saveImage(const QModelIndex& index)
{
    return saveImage(image(index));
}

// A null object is allowed: save() then finds no serializer for it, says so and returns false.
bool ImageManager::saveImage(ImageObject* object)
{
    return save(object, false);
}

// Offers the contour format alone, even if other serializers could take the object. The result is
// true only after the file has been written, so false means that the contours are still unsaved,
// be it by cancel or by failure.
bool ImageManager::saveContoursBeforeClosing(SlicedContoursObject* contours)
{
    return save(contours, true);
}

// Looks at the extensions of the readers as well as the writers, since a name can promise a format
// that can be opened here but not saved. The extension is given without its dot, and case does not
// matter. Empty entries are passed over, as they name no format.
bool ImageManager::isFormatExtension(const QString& extension) const
{
    for (AbstractImageObjectSerializer* serializer : m_serializers)
        if (!serializer->extension().isEmpty()
            && serializer->extension().compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    for (AbstractImageObjectUnserializer* unserializer : m_unserializers)
        for (const QString& known : unserializer->extensions())
            if (!known.isEmpty() && known.compare(extension, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// Returns the index into capable of the format to write, or -1 if the user has to choose again.
// The argument which must be a valid index, that of the format selected in the dialog. The file
// name itself is not changed.
int ImageManager::formatOfTypedName(const QString& fileName,
                                    const QList<AbstractImageObjectSerializer*>& capable,
                                    int which) const
{
    // Only the part after the last dot counts: "a.b.xyz" gives "xyz". The selected format is
    // compared first, so it wins if another one shares its extension.
    const QString typed = QFileInfo(fileName).suffix();
    if (typed.isEmpty() || typed.compare(capable[which]->extension(), Qt::CaseInsensitive) == 0)
        return which;
    for (int i = 0; i < capable.size(); ++i)
        if (typed.compare(capable[i]->extension(), Qt::CaseInsensitive) == 0)
            return i;
    // An ending that belongs to no known format is taken as part of the name. If "v2" is no
    // format's extension, "scan.v2" is written in the selected format under just that name.
    if (!isFormatExtension(typed))
        return which;
    QMessageBox box(QMessageBox::Warning, applicationTitle(),
                    tr("The name \u201c%1\u201d ends in \u201c.%2\u201d, the extension of a "
                       "format in which this image cannot be saved here.")
                        .arg(QFileInfo(fileName).fileName(), typed),
                    QMessageBox::Ok, nullptr);
    box.setInformativeText(tr("Choose one of the offered formats, or a name without that "
                              "extension."));
    box.exec();
    return -1;
}

// Carries every save from the choice of format to the written file. It loops until a write
// succeeds, the user gives up or the object is gone, and returns true only for a success. An image
// that no serializer takes ends it at once with a message.
bool ImageManager::save(ImageObject* object, bool contourFormatOnly)
{
    QList<AbstractImageObjectSerializer*> capable;
    QStringList filters;
    if (object) {
        for (AbstractImageObjectSerializer* serializer : m_serializers) {
            if (!serializer->canSerialize(object))
                continue;
            if (contourFormatOnly && !dynamic_cast<SlicSerializer*>(serializer))
                continue;
            // Each serializer taken here adds exactly one filter text below, so an index means the
            // same format in both lists. The rest of this method relies on that.
            capable << serializer;
            if (serializer->extension().isEmpty())
                filters << serializer->description() + QStringLiteral(" (*)");
            else
                filters << tr("%1 (*.%2)").arg(serializer->description(), serializer->extension());
        }
    }
    if (capable.isEmpty()) {
        QMessageBox::critical(nullptr, applicationTitle(),
                              tr("The image cannot be saved for there is no serializer installed "
                                 "to handle this type of image."),
                              QMessageBox::Ok);
        return false;
    }

    QString fileName = QDir::currentPath() + QLatin1Char('/') +
                       capable.first()->suggestedBaseName(object) + QLatin1Char('.') +
                       capable.first()->extension();
    QString selectedFilter = filters.first();
    bool askForFile = true;
    // The dialogs run their own event loops, in which the object can be deleted. The guard turns
    // null when that happens, and it is tested after the dialogs that come before the write.
    QPointer<ImageObject> guard(object);
    // Lives outside the loop, so that a retry uses the answer given before the first attempt.
    QString metricsPath;

    for (;;) {
        if (askForFile) {
            const QString chosen =
                QFileDialog::getSaveFileName(nullptr, tr("Save Image as"), fileName,
                                             filters.join(QStringLiteral(";;")), &selectedFilter);
            if (chosen.isEmpty())
                return false;
            // Also the name the dialog proposes if it has to open again.
            fileName = chosen;
        }
        // Remembers for this round whether the file was just chosen. On a retry it is false, which
        // skips the check of the name and the questions about losses and metrics, all answered
        // already.
        const bool chosenNow = askForFile;
        askForFile = false;
        if (!guard)
            return false;  // closed while the dialog was open

        // The capable format of the selected filter; a dialog that names none
        // takes the first.
        int which = filters.indexOf(selectedFilter);
        if (which < 0)
            which = 0;
        // A typed extension that names a format decides: the file never
        // holds one format under another's extension.
        if (chosenNow) {
            // Runs before the questions below, because the typed extension can change the format
            // they are about.
            const int named = formatOfTypedName(fileName, capable, which);
            if (named < 0) {
                askForFile = true;
                continue;
            }
            // The filter follows the typed extension. A retry finds its format again by looking up
            // this text, and without the change it would write the format selected before.
            if (named != which)
                selectedFilter = filters[named];
            which = named;
        }
        AbstractImageObjectSerializer* serializer = capable[which];

        // Asked once for each file chosen, before anything is written: what
        // the format loses, and where the metrics table of contours goes.
        if (chosenNow) {
            if (!confirmLosses(serializer, object))
                return false;
            // The same test decides after the write whether contoursSaved runs, so both must stay
            // alike: this one provides the path that the other passes on.
            if (selectedFilter.contains(QLatin1String("slic"))) {
                metricsPath = chooseMetricsPath(fileName);
                if (metricsPath.isEmpty())
                    return false;
            }
            // The questions above ran event loops too, and the serializer is about to read the
            // object.
            if (!guard)
                return false;
        }

        // Every failure names the file and the reason.
        VARO::SaveFailure failure;
        if (auto* stream = dynamic_cast<StreamImageObjectSerializer*>(serializer)) {
            const int result = writeStream(stream, object, fileName, &failure);
            // Nothing could be begun, so trying the same name again is not offered: the cause is
            // shown and the file dialog returns, starting from that name.
            if (result < 0) {
                QMessageBox box(QMessageBox::Warning, applicationTitle(),
                                tr("The selected file could not be opened for writing."),
                                QMessageBox::Ok, nullptr);
                box.setInformativeText(saveFailureText(failure));
                box.exec();
                QDir::setCurrent(QFileInfo(fileName).absolutePath());
                askForFile = true;
                continue;
            }
            if (result > 0) {
                if (selectedFilter.contains(QLatin1String("slic")))
                    contoursSaved(object, metricsPath);
                // The next open or save dialog starts in the folder just used.
                QDir::setCurrent(QFileInfo(fileName).absolutePath());
                return true;
            }
        } else if (auto* files = dynamic_cast<FileSystemImageObjectSerializer*>(serializer)) {
            // Such a serializer names and writes its own files; its result
            // and its failure are all there is to check.
            const std::wstring wide = pathToWide(fileName);
            if (files->serialize(object, wide.c_str())) {
                // A success may still carry a note, for instance about a backup that could not be
                // removed. It is shown, but the save counts as done.
                showSaveNote(files->lastFailure());
                return true;
            }
            failure = files->lastFailure();
        }
        // Reached if the write failed without giving a cause. The file name is filled in, so that
        // the text below still has a file to speak of.
        if (!failure.failed())
            failure = VARO::SaveFailure{QFile::encodeName(fileName).toStdString(), 0};

        // The write failed: retry, choose another file, or give up.
        QMessageBox box(QMessageBox::Warning, applicationTitle(),
                        tr("The image could not be saved to") + QStringLiteral("\n\n") + fileName +
                            QStringLiteral("\n\n") + saveFailureText(failure),
                        QMessageBox::NoButton, nullptr);
        box.setInformativeText(tr("You can retry saving to this file, give a different file name, "
                                  "or abort saving the image."));
        QPushButton* retry = box.addButton(tr("Retry"), QMessageBox::AcceptRole);
        QPushButton* different = box.addButton(tr("Different File"), QMessageBox::ActionRole);
        QPushButton* abort = box.addButton(QMessageBox::Abort);
        box.setDefaultButton(different);
        box.setEscapeButton(abort);
        box.exec();
        // askForFile is still false here, so the next round goes straight to the write, with the
        // same file, format and metrics path.
        if (box.clickedButton() == retry)
            continue;
        if (box.clickedButton() == different) {
            // The next round counts as a new choice, so name, losses and metrics path are all
            // checked again for the new file.
            askForFile = true;
            continue;
        }
        // Abort, or closing the box, which the escape button makes the same.
        return false;
    }
}
