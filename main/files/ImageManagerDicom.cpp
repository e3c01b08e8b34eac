// The image manager's interactive DICOM import: one series of a folder, one
// echo time of it, and the user's choice of how the slice distance is found.
// Every file is read through the DICOM reader's child program
// (DicomReader.h); nothing here parses DICOM itself.
#include "files/ImageManager.h"

#include "files/DicomReader.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr DicomTagKey kPatientName = 0x00100010;
constexpr DicomTagKey kSeriesDescription = 0x0008103E;
constexpr DicomTagKey kEchoTime = 0x00180081;
constexpr DicomTagKey kImageOrientation = 0x00200037;

QString fromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size()));
}

std::string elementValue(const DicomFileElements& file, DicomTagKey tag)
{
    for (const DicomElementText& e : file.elements) {
        if (e.group == (tag >> 16) && e.element == (tag & 0xffffu))
            return e.value;
    }
    return std::string();
}

// A top-level modal dialog with a vertical layout and an OK/Cancel button
// box that accepts and rejects it; the caller adds its widgets above the box.
class ChoiceDialog : public QDialog
{
public:
    explicit ChoiceDialog(const QString& title) : QDialog(nullptr)
    {
        setWindowTitle(title);
        setModal(true);
        m_layout = new QVBoxLayout(this);
        m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                         Qt::Horizontal, this);
        m_layout->addWidget(m_buttons);
        connect(m_buttons, SIGNAL(accepted()), this, SLOT(accept()));
        connect(m_buttons, SIGNAL(rejected()), this, SLOT(reject()));
    }
    // Inserts a widget at position index of the layout.
    void insert(int index, QWidget* widget) { m_layout->insertWidget(index, widget); }
    // Appends a widget just above the button box.
    void add(QWidget* widget) { m_layout->insertWidget(m_layout->count() - 1, widget); }

private:
    QVBoxLayout* m_layout;
    QDialogButtonBox* m_buttons;
};

// The row chosen in a list: its current row, else the first.
int chosenRow(const QListWidget* list)
{
    const int row = list->currentRow();
    return row >= 0 ? row : 0;
}

// The slice normal of an Image Orientation (Patient) text (row x column
// direction), or the z axis when the text does not give one.
void sliceNormal(const std::string& orientation, double normal[3])
{
    normal[0] = 0;
    normal[1] = 0;
    normal[2] = 1;
    // Numbers in the "C" locale, whatever the user's.
    std::vector<double> o;
    const QStringList fields = QString::fromLatin1(orientation.c_str()).split(QLatin1Char('\\'));
    for (const QString& field : fields) {
        bool ok = false;
        const double v = field.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return;
        o.push_back(v);
    }
    if (o.size() < 6)
        return;
    const double c[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                         o[0] * o[4] - o[1] * o[3]};
    const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (!std::isfinite(length) || length == 0)
        return;
    for (int k = 0; k < 3; ++k)
        normal[k] = c[k] / length;
}

float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

namespace {

// The warning of an import that failed after the echo time was chosen; why,
// when known, goes below the folder.
void failed(const QString& directory, const QString& why)
{
    QMessageBox box(QMessageBox::Warning, QString(),
                    ImageManager::tr("The series could not be loaded."), QMessageBox::Ok);
    box.setInformativeText(why.isEmpty() ? directory
                                         : ImageManager::tr("%1: %2").arg(directory, why));
    box.setDetailedText(ImageManager::tr(
        "An unidentified error occured, most likely during a call to the GDCM library."));
    box.exec();
}

} // namespace

VaroImageObject* ImageManager::loadDicomSeriesInteractively(const QString& directory,
                                                          QString* reason)
{
    const std::string local = directory.toLocal8Bit().toStdString();
    // Nothing to choose from: why, for the caller to show.
    auto nothing = [reason](const QString& why, const std::string& detail) -> VaroImageObject* {
        if (reason) {
            *reason = why;
            if (!detail.empty())
                *reason += QLatin1Char('\n') + fromLocal(detail);
        }
        return nullptr;
    };

    // 1. The series, each named by its first file as grouped.
    const std::vector<DicomScannedSeries> series = scanDicomSeries(local.c_str(), false, {});
    if (series.empty())
        return nothing(tr("No DICOM series could be found in %1.").arg(directory), lastDicomError());
    std::vector<std::string> firstFiles;
    for (const DicomScannedSeries& s : series)
        firstFiles.push_back(s.files.front().path);
    const std::vector<DicomFileElements> parsed = readDicomElements(firstFiles);
    QMap<QString, QString> entries;  // UID -> "patient; description", by UID text
    std::string firstError;
    for (size_t i = 0; i < series.size() && i < parsed.size(); ++i) {
        if (!parsed[i].ok) {
            if (firstError.empty())
                firstError = firstFiles[i] + ": " + parsed[i].error;
            continue;
        }
        const QString patient = fromLocal(elementValue(parsed[i], kPatientName));
        const QString description = fromLocal(elementValue(parsed[i], kSeriesDescription));
        // A series that names neither (one written by this program) is
        // named by its UID.
        entries.insert(fromLocal(series[i].uid),
                       patient.isEmpty() && description.isEmpty()
                           ? fromLocal(series[i].uid)
                           : QStringLiteral("%1; %2").arg(patient, description));
    }
    if (entries.isEmpty())
        return nothing(tr("None of the DICOM series in %1 could be read.").arg(directory), firstError);

    // 2. "Select Series".
    QString uid;
    {
        ChoiceDialog dialog(tr("Select Series"));
        dialog.add(new QLabel(tr("Select the series to be loaded."), &dialog));
        auto* list = new QListWidget(&dialog);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->addItems(entries.values());
        dialog.add(list);
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
        uid = entries.keys().value(chosenRow(list));
    }
    const std::string chosenUid = uid.toLocal8Bit().toStdString();

    // 3. The echo times of that series (a file without Echo Time counts
    // under the empty text).
    QStringList echoTimes;
    {
        bool found = false;
        for (const DicomScannedSeries& s : scanDicomSeries(local.c_str(), false, {kEchoTime})) {
            if (s.uid != chosenUid)
                continue;
            for (const DicomScannedFile& f : s.files) {
                found = true;
                const QString echo = fromLocal(f.values[0]);
                if (!echoTimes.contains(echo))
                    echoTimes << echo;
            }
        }
        if (!found)
            return nothing(tr("The files of the chosen series are no longer in %1.").arg(directory),
                           std::string());
    }

    // 4. "Select Echo Time"; not asked when no file has one.
    QString echoTime;
    if (echoTimes != QStringList{QString()}) {
        ChoiceDialog dialog(tr("Select Echo Time"));
        dialog.add(new QLabel(tr("Select the echo time to be loaded."), &dialog));
        auto* list = new QListWidget(&dialog);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        for (const QString& echo : echoTimes)
            list->addItem(echo.isEmpty() ? tr("(no echo time)") : echo);
        dialog.add(list);
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
        echoTime = echoTimes.value(chosenRow(list));
    }

    try {
        // 5. The files of that series and echo time, in the plain load's
        // (reverse) slice order, so that both commands give the same volume
        // of the same files, and a volume saved as a series reads back as it
        // was.
        const std::string chosenEcho = echoTime.toLocal8Bit().toStdString();
        std::vector<std::string> files;
        std::map<std::string, std::string> orientations;
        for (const DicomScannedSeries& s :
             scanDicomSeries(local.c_str(), false, {kEchoTime, kImageOrientation})) {
            if (s.uid != chosenUid)
                continue;
            // A damaged file of the series would leave a gap in the volume:
            // refused as a series that cannot be built.
            if (!s.damaged.empty()) {
                for (const auto& damaged : s.damaged)
                    std::cerr << "Could not read DICOM file [" << damaged.first
                              << "]: " << damaged.second << std::endl;
                std::cerr << "Could not load series " << chosenUid << " in " << local << std::endl;
                QMessageBox box(QMessageBox::Warning, QString(), tr("The series could not be loaded."),
                                QMessageBox::Ok);
                box.setInformativeText(
                    tr("Series %1 in %2: %3")
                        .arg(uid, directory,
                             fromLocal(s.damaged.front().first + ": " + s.damaged.front().second)));
                box.exec();
                return nullptr;
            }
            for (const DicomScannedFile& f : s.files) {
                if (f.values[0] != chosenEcho)
                    continue;
                files.push_back(f.path);
                orientations[f.path] = f.values[1];
            }
        }
        if (files.empty())
            throw std::runtime_error("no file of the chosen series and echo time is left");
        files = sortDicomFilesBySlice(files, false);
        const size_t n = files.size();

        // 6. and 7. The first and the last file; the candidates.
        const DicomFileGeometry first = readDicomFileGeometry(files.front().c_str());
        if (!first.ok)
            throw std::runtime_error(first.error);
        const float library = finiteOrZero(std::fabs(static_cast<float>(first.sliceSpacing)));
        float sliceDistance = library;
        if (n >= 2) {
            const DicomFileGeometry last = readDicomFileGeometry(files.back().c_str());
            if (!last.ok)
                throw std::runtime_error(last.error);
            const float steps = static_cast<float>(n - 1);
            // Along the slice normal of the first file: by z alone, sagittal
            // and coronal slices would be 0 apart.
            float byPosition = 0;
            if (first.hasPosition && last.hasPosition) {
                double normal[3];
                sliceNormal(orientations[files.front()], normal);
                double along = 0;
                for (int k = 0; k < 3; ++k)
                    along += (last.position[k] - first.position[k]) * normal[k];
                byPosition = finiteOrZero(std::fabs(static_cast<float>(along) / steps));
            }
            float byLocation = 0;
            if (first.hasSliceLocation && last.hasSliceLocation) {
                byLocation = finiteOrZero(std::fabs(
                    (static_cast<float>(last.sliceLocation) - static_cast<float>(first.sliceLocation)) /
                    steps));
            }

            // 8. "Select Slice Distance Algorithm": each button goes directly
            // below the label and is checked when made, so the last one made
            // present (image position, library, slice location) is on top
            // and checked.
            ChoiceDialog dialog(tr("Select Slice Distance Algorithm"));
            dialog.insert(0, new QLabel(tr("There are several ways to determine the slice distance "
                                           "of the Dicom series. Select on which algorithm's "
                                           "result to rely."),
                                        &dialog));
            auto offer = [&dialog](float value, const QString& text) -> QRadioButton* {
                if (value == 0)
                    return nullptr;
                auto* button = new QRadioButton(text.arg(QString::number(value, 'g', 6)), &dialog);
                dialog.insert(1, button);
                button->setChecked(true);
                return button;
            };
            offer(byLocation, tr("Slice Location based algorithm; result: %1 mm"));
            QRadioButton* libraryButton = offer(library, tr("GDCM internal algorithm; result: %1 mm"));
            QRadioButton* positionButton =
                offer(byPosition, tr("Image Position (Patient) based algorithm; result: %1 mm"));
            if (dialog.exec() != QDialog::Accepted)
                return nullptr;
            if (positionButton && positionButton->isChecked())
                sliceDistance = byPosition;
            else if (libraryButton && libraryButton->isChecked())
                sliceDistance = library;
            else
                sliceDistance = byLocation;
        }

        // 9. to 11. The volume, with spacing t = 1; the "Dimensions",
        // "Spacing" and "PixelType" lines go to standard error.
        std::unique_ptr<VARO::Image> image(
            assembleDicomVolume(files, sliceDistance, 1.0f, DicomAssembly::Series, &std::cerr));
        if (!image) {
            std::cerr << "Could not load series " << chosenUid << " in " << local << std::endl;
            QMessageBox box(QMessageBox::Warning, QString(), tr("The series could not be loaded."),
                            QMessageBox::Ok);
            box.setInformativeText(tr("Series %1 in %2: %3")
                                       .arg(uid, directory, fromLocal(lastDicomError())));
            box.exec();
            return nullptr;
        }

        // 12. The new object; without an echo time, the patient's name alone.
        const QString patient = fromLocal(image->getProperty("Patient's Name"));
        auto* object = new VaroImageObject(image.release(), directory, this);
        object->setLabel(echoTime.isEmpty() ? patient
                                            : tr("%1 (tE = %2 ms)").arg(patient, echoTime));
        addImage(object);
        QDir::setCurrent(directory);
        return object;
    } catch (const std::exception& error) {
        failed(directory, QString::fromLocal8Bit(error.what()));
        return nullptr;
    } catch (...) {
        failed(directory, QString());
        return nullptr;
    }
}
