// The image manager's DICOM commands: every series of a folder, and the
// interactive import of one series of a folder, one echo time of it, with
// the user's choice of how the slice distance is found. Each reads the
// folder's headers once (DicomFolder) and loads from that scan; every file
// is read through the DICOM reader's child program (DicomReader.h), nothing
// here parses DICOM itself.
#include "files/ImageManager.h"
#include "files/DicomReasons.h"
#include "files/DicomCommandProgress.h"

#include "files/DicomReader.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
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

QString fromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size()));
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

QString ImageManager::dicomLoadingText(const QString& seriesName)
{
    return tr("Loading data\u00a0…") + QLatin1Char('\n') + seriesName;
}

VaroImageObject* ImageManager::loadDicomSeriesInteractively(const QString& directory,
                                                          QString* reason,
                                                          DicomCommandProgress* progress)
{
    const std::string local = directory.toLocal8Bit().toStdString();
    // Nothing to choose from: why, for the caller to show.
    auto nothing = [reason](const QString& why, const QString& detail) -> VaroImageObject* {
        if (reason) {
            *reason = why;
            if (!detail.isEmpty())
                *reason += QLatin1Char('\n') + detail;
        }
        return nullptr;
    };
    const DicomProgressHandler handler = progress ? progress->handler() : DicomProgressHandler();

    // 1. One scan of the folder serves the lists, the checks and the load;
    // the series are each named by their first file as grouped.
    DicomFolder scan(handler);
    scan.scan(local.c_str(), false, {});
    if (scan.cancelled())
        return nullptr;
    const QString unreadable = unreadableDicomText(directory, scan);
    const std::vector<DicomScannedSeries> series =
        scan.series({kPatientName, kSeriesDescription, kEchoTime});
    if (series.empty())
        return nothing(tr("No DICOM series could be found in %1.").arg(directory),
                       scan.reason().code ? dicomReasonText(scan.reason())
                                          : dicomReasonText(lastDicomReason(), lastDicomError()));
    // A series whose first file does not parse as a whole is left out (its
    // load would fail on it).
    std::vector<std::string> firstFiles;
    for (const DicomScannedSeries& s : series)
        firstFiles.push_back(s.files.front().path);
    if (progress) {
        // Then the files of one series at most.
        size_t largest = 0;
        for (const DicomScannedSeries& s : series)
            largest = std::max(largest, s.files.size());
        progress->expectReads(firstFiles.size() + largest);
        progress->startReading(firstFiles.size());
    }
    const std::vector<DicomFileElements> parsed = readDicomElements(firstFiles, false, handler);
    if (progress && progress->cancelled())
        return nullptr;
    QMap<QString, QString> entries;  // UID -> "patient; description", by UID text
    QString firstError;
    for (size_t i = 0; i < series.size(); ++i) {
        const DicomScannedSeries& s = series[i];
        if (i >= parsed.size() || !parsed[i].ok) {
            if (firstError.isEmpty() && i < parsed.size())
                firstError = dicomReasonText({firstFiles[i], parsed[i].code, parsed[i].args},
                                             parsed[i].error);
            continue;
        }
        const QString patient = fromLocal(s.files.front().values[0]);
        const QString description = fromLocal(s.files.front().values[1]);
        // A series that names neither (one written by this program) is
        // named by its UID.
        entries.insert(fromLocal(s.uid), patient.isEmpty() && description.isEmpty()
                                             ? fromLocal(s.uid)
                                             : QStringLiteral("%1; %2").arg(patient, description));
    }
    if (entries.isEmpty())
        return nothing(tr("None of the DICOM series in %1 could be read.").arg(directory), firstError);

    // 2. "Select Series".
    QString uid;
    {
        const DicomCommandProgress::Pause asking(progress);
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
    const DicomScannedSeries* chosen = nullptr;
    for (const DicomScannedSeries& s : series)
        if (s.uid == chosenUid)
            chosen = &s;
    if (!chosen)
        return nothing(tr("The files of the chosen series are no longer in %1.").arg(directory),
                       QString());

    // 3. The echo times of that series (a file without Echo Time counts
    // under the empty text).
    QStringList echoTimes;
    for (const DicomScannedFile& f : chosen->files) {
        const QString echo = fromLocal(f.values[2]);
        if (!echoTimes.contains(echo))
            echoTimes << echo;
    }

    // 4. "Select Echo Time"; not asked when no file has one.
    QString echoTime;
    if (echoTimes != QStringList{QString()}) {
        const DicomCommandProgress::Pause asking(progress);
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

    // A volume that cannot be built as it lies: the box says why.
    auto refuse = [&](const QString& why) -> VaroImageObject* {
        std::cerr << "Could not load series " << chosenUid << " in " << local << std::endl;
        if (progress)
            progress->finish();
        QMessageBox box(QMessageBox::Warning, QString(), tr("The series could not be loaded."),
                        QMessageBox::Ok);
        QString text = tr("Series %1 in %2: %3").arg(uid, directory, why);
        if (!unreadable.isEmpty())
            text += QLatin1Char('\n') + unreadable;
        box.setInformativeText(text);
        box.exec();
        return nullptr;
    };

    try {
        // 5. The files of that series and echo time, in the plain load's
        // (reverse) slice order, so that both commands give the same volume
        // of the same files, and a volume saved as a series reads back as it
        // was.
        const std::string chosenEcho = echoTime.toLocal8Bit().toStdString();
        std::vector<std::string> files;
        // A damaged file of the series would leave a gap in the volume:
        // refused as a series that cannot be built.
        if (!chosen->damaged.empty()) {
            for (const DicomReason& damaged : chosen->damaged)
                std::cerr << "Could not read DICOM file [" << damaged.file
                          << "]: " << dicomReasonEnglish(damaged.code, damaged.args) << std::endl;
            return refuse(dicomReasonText(chosen->damaged.front()));
        }
        for (const DicomScannedFile& f : chosen->files) {
            // Files gone while the user chose are left out.
            std::error_code gone;
            if (f.values[2] != chosenEcho || !std::filesystem::exists(f.path, gone))
                continue;
            files.push_back(f.path);
        }
        if (files.empty())
        {
            if (progress)
                progress->finish();
            failed(directory, tr("no file of the chosen series and echo time is left"));
            return nullptr;
        }
        files = scan.sliceOrdered(files, false);
        const size_t n = files.size();
        // Its positions distinct and evenly spaced, as every load checks;
        // their fitted step is the position-based slice distance.
        double step = 0;
        const DicomUnitProblem problem = scan.checkFiles(files, &step);
        if (problem.kind != DicomUnitProblem::None) {
            std::cerr << describeDicomUnitProblem(problem) << std::endl;
            return refuse(dicomProblemText(problem));
        }

        // 6. and 7. The first and the last file; the candidates.
        const DicomFileGeometry first = scan.geometry(files.front());
        if (!first.ok)
            return refuse(dicomReasonText(dicomreason::kNotOfTheScan, {}));
        const float library = finiteOrZero(std::fabs(static_cast<float>(first.sliceSpacing)));
        float sliceDistance = library;
        if (problem.unplaced)
            std::cerr << "Series " << chosenUid << ": " << describeDicomUnplacedUnit(library)
                      << std::endl;
        if (n >= 2) {
            const DicomFileGeometry last = scan.geometry(files.back());
            if (!last.ok)
                return refuse(dicomReasonText(dicomreason::kNotOfTheScan, {}));
            const float steps = static_cast<float>(n - 1);
            // The step of the grid the positions were fitted to, along the
            // slice normal (by z alone, sagittal and coronal slices would be
            // 0 apart).
            const float byPosition = finiteOrZero(std::fabs(static_cast<float>(step)));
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
            const DicomCommandProgress::Pause asking(progress);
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
            // Without positions the slices stand in Instance Number order:
            // the dialog says so.
            if (problem.unplaced)
                dialog.insert(1, new QLabel(unplacedText(), &dialog));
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
        if (progress) {
            size_t number = 0;
            while (number < series.size() && &series[number] != chosen)
                ++number;
            progress->expectReads(files.size());
            progress->startReading(files.size(),
                                   dicomLoadingText(tr("Series %1 of %2").arg(number + 1).arg(series.size())));
        }
        std::unique_ptr<VARO::Image> image(assembleDicomVolume(
            files, sliceDistance, 1.0f, DicomAssembly::Series, &std::cerr, handler));
        if (!image) {
            // Cancelled by the user: nothing to report.
            if (lastDicomCancelled() || (progress && progress->cancelled()))
                return nullptr;
            return refuse(dicomReasonText(lastDicomReason(), lastDicomError()));
        }
        if (progress)
            progress->finish();

        // 12. The new object; without an echo time, the patient's name alone.
        const QString patient = fromLocal(image->getProperty("Patient's Name"));
        auto* object = new VaroImageObject(image.release(), directory, this);
        object->setLabel(echoTime.isEmpty() ? patient
                                            : tr("%1 (tE = %2 ms)").arg(patient, echoTime));
        addImage(object);
        QDir::setCurrent(directory);
        return object;
    } catch (const std::exception& error) {
        if (progress)
            progress->finish();
        failed(directory, QString::fromLocal8Bit(error.what()));
        return nullptr;
    } catch (...) {
        if (progress)
            progress->finish();
        failed(directory, QString());
        return nullptr;
    }
}

// ================================================================ every series

QString ImageManager::unplacedText()
{
    return tr("No file of the series has an Image Position (Patient): its slices could not be "
              "placed, and stand in Instance Number order.");
}

QString ImageManager::dicomProblemText(const DicomUnitProblem& p)
{
    auto name = [](const std::string& path) {
        return QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName();
    };
    QLocale locale = dicomMessageLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto mm = [&locale](double v) { return locale.toString(v, 'g', 6); };
    auto orientation = [&mm](const std::vector<double>& o) {
        if (o.empty())
            return tr("none");
        QStringList values;
        for (double v : o)
            values << mm(v);
        return QStringLiteral("[%1]").arg(values.join(QStringLiteral("; ")));
    };
    switch (p.kind) {
    case DicomUnitProblem::None:
        break;
    case DicomUnitProblem::Damaged:
        return tr("%1: %2 (%3 of the series' %4 files are damaged; its slices would have a gap)")
            .arg(QString::fromLocal8Bit(p.file.c_str()), dicomReasonText({std::string(), p.code, p.args}, p.detail))
            .arg(p.count)
            .arg(p.total);
    case DicomUnitProblem::NoPosition:
        return tr("%1 has no usable Image Position (Patient): its slice cannot be placed.")
            .arg(name(p.file));
    case DicomUnitProblem::RepeatedPosition:
        return tr("%1 and %2 lie at the same position, %3 mm along the slice normal.")
            .arg(name(p.file), name(p.otherFile), mm(p.position));
    case DicomUnitProblem::MissingPosition:
        return tr("No file lies at %1 mm along the slice normal (between %2 and %3): the slices "
                  "would have a gap.")
            .arg(mm(p.position), name(p.file), name(p.otherFile));
    case DicomUnitProblem::UnevenStep:
        return tr("%1 and %2 lie %3 mm apart along the slice normal, the other slices %4 mm: the "
                  "slices are not evenly spaced.")
            .arg(name(p.file), name(p.otherFile), mm(p.step), mm(p.expected));
    case DicomUnitProblem::NotLoaded:
        return p.detail.empty() && !p.code ? tr("it could not be read")
                                           : dicomReasonText({p.file, p.code, p.args}, p.detail);
    case DicomUnitProblem::NotOnALine:
        return tr("%1 lies %2 mm off the line the other slices' positions run along: the slices "
                  "are not stacked along one line.")
            .arg(name(p.file), mm(p.offset));
    case DicomUnitProblem::OrientationsDiffer:
        return tr("%1 and %2 differ in Image Orientation (Patient) (%3 and %4): the files of one "
                  "volume must share one orientation.")
            .arg(name(p.file), name(p.otherFile), orientation(p.orientation),
                 orientation(p.otherOrientation));
    }
    return QString();
}

QString ImageManager::unreadableDicomText(const QString& directory, const DicomFolder& scan)
{
    const std::vector<DicomReason> files = scan.unreadable();
    if (files.empty())
        return QString();
    constexpr size_t kNamed = 3;
    QStringList names;
    for (size_t i = 0; i < files.size() && i < kNamed; ++i)
        names << QFileInfo(QString::fromLocal8Bit(files[i].file.c_str())).fileName();
    QString list = names.join(QStringLiteral(", "));
    if (files.size() > kNamed)
        list += QStringLiteral(", \u2026");
    return tr("%n file(s) in %1 could not be read: %2", nullptr, static_cast<int>(files.size()))
        .arg(directory, list);
}

QList<ImageObject*> ImageManager::loadDicomSeries(const QString& directory, QStringList* failures)
{
    DicomFolder scan;
    scan.scan(directory.toLocal8Bit().constData(), false);
    DicomLoadReport report;
    QList<ImageObject*> result = loadDicomSeries(directory, scan, &report);
    if (failures)
        *failures = report.failures;
    return result;
}

namespace {

// Each unit's number among every series of the folder, from 1: the units
// and the series refused as a whole, in the order of their UIDs (a series
// split by echo time counts once for each echo time, in the units' order).
std::vector<size_t> seriesNumbers(const DicomSeriesOverview& found)
{
    constexpr size_t kRefused = SIZE_MAX;
    struct Series {
        const std::string* uid;
        size_t unit;  // kRefused: a series refused as a whole
    };
    std::vector<Series> all;
    for (size_t i = 0; i < found.series.size(); ++i)
        all.push_back({&found.series[i].uid, i});
    for (const DicomRefusedSeries& refused : found.refused)
        all.push_back({&refused.uid, kRefused});
    std::stable_sort(all.begin(), all.end(),
                     [](const Series& a, const Series& b) { return *a.uid < *b.uid; });
    std::vector<size_t> numbers(found.series.size());
    for (size_t k = 0; k < all.size(); ++k)
        if (all[k].unit != kRefused)
            numbers[all[k].unit] = k + 1;
    return numbers;
}

// "Series k of n" of unit i, and its echo time when it is one echo time of
// a series.
QString unitName(const ImageManager::DicomLoadPlan& plan, const DicomSeriesEntry& entry, size_t i)
{
    const QLocale locale = dicomMessageLocale();
    const QString number = locale.toString(static_cast<qulonglong>(plan.numbers.at(i)));
    const QString count = locale.toString(static_cast<qulonglong>(plan.seriesCount));
    if (!entry.byEchoTime)
        return ImageManager::tr("Series %1 of %2").arg(number, count);
    return ImageManager::tr("Series %1 of %2 (echo time %3 ms)")
        .arg(number, count, dicomNumberText(entry.echoTime));
}

} // namespace

ImageManager::DicomLoadPlan ImageManager::planDicomLoad(const DicomFolder& scan)
{
    DicomLoadPlan plan;
    const DicomSeriesOverview& found = scan.overview();
    plan.numbers = seriesNumbers(found);
    plan.seriesCount = found.series.size() + found.refused.size();
    for (size_t i = 0; i < found.series.size(); ++i) {
        const DicomUnitProblem problem = scan.unitProblem(i);
        if (problem.kind == DicomUnitProblem::None) {
            plan.units.push_back(i);
            plan.files += found.series[i].files;
        } else {
            plan.refused << tr("%1: %2").arg(unitName(plan, found.series[i], i),
                                             dicomProblemText(problem));
        }
    }
    for (size_t k = 0; k < found.refused.size(); ++k) {
        QString line = refusedSeriesText(scan, k);
        const QString why = dicomProblemText(scan.refusal(k));
        if (!why.isEmpty())
            line += QLatin1Char(' ') + why;
        plan.refusedSeries << line;
    }
    return plan;
}

QString ImageManager::refusedSeriesText(const DicomFolder& scan, size_t k)
{
    const DicomRefusedSeries& refused = scan.overview().refused[k];
    const std::string& name = refused.description.empty() ? refused.uid : refused.description;
    const QString series = QString::fromLocal8Bit(name.c_str());
    if (scan.refusal(k).kind == DicomUnitProblem::OrientationsDiffer)
        return tr("The DICOM series %1 was not loaded: its %2 files do not share one "
                  "orientation.")
            .arg(series)
            .arg(refused.files);
    return tr("The DICOM series %1 was not loaded: its %2 files share %3 image "
              "positions, and they do not split into one volume per echo time.")
        .arg(series)
        .arg(refused.files)
        .arg(refused.positions);
}

QList<ImageObject*> ImageManager::loadDicomSeries(const QString& directory, DicomFolder& scan,
                                                  DicomLoadReport* report)
{
    return loadDicomSeries(directory, scan, planDicomLoad(scan), report, nullptr);
}

QList<ImageObject*> ImageManager::loadDicomSeries(const QString& directory, DicomFolder& scan,
                                                  const DicomLoadPlan& plan, DicomLoadReport* report,
                                                  DicomCommandProgress* progress)
{
    QList<ImageObject*> result;
    const QByteArray local = directory.toLocal8Bit();
    report->unreadable = unreadableDicomText(directory, scan);
    if (progress)
        progress->expectReads(plan.files);
    // Series split by echo time count one each; refused ones not at all. A
    // unit that cannot be built as it lies is refused by its load before any
    // of its files is read.
    const DicomSeriesOverview& found = scan.overview();
    for (size_t i = 0; i < found.series.size(); ++i) {
        const DicomSeriesEntry& entry = found.series[i];
        const QString name = unitName(plan, entry, i);
        if (progress) {
            const bool reads = std::binary_search(plan.units.begin(), plan.units.end(), i);
            progress->startReading(reads ? entry.files : 0, dicomLoadingText(name));
        }
        std::cout << "Loading Series #" << i << " ..." << std::endl;
        DicomUnitProblem problem;
        bool cancelled = false;
        VARO::Image* image = scan.loadUnit(i, false, &problem, &cancelled);
        if (cancelled) {
            // What was loaded stays; nothing more is loaded or reported.
            std::cout << "Cancelled loading series #" << i << " in " << local.constData() << std::endl;
            report->cancelled = true;
            break;
        }
        if (!image) {
            std::cout << "Could not load series #" << i << " in " << local.constData() << std::endl;
            report->failures << tr("%1: %2").arg(name, dicomProblemText(problem));
            continue;
        }
        if (problem.unplaced)
            report->notes << tr("%1: %2").arg(name, unplacedText());
        auto* object = new VaroImageObject(image, directory, this);
        const std::string patientName = image->getProperty("Patient's Name");
        const QString patient =
            QString::fromLocal8Bit(patientName.data(), static_cast<int>(patientName.size()));
        // One echo time of a series: labelled as the interactive import
        // labels it.
        if (entry.byEchoTime)
            object->setLabel(tr("%1 (tE = %2 ms)")
                                 .arg(patient, QString::fromLocal8Bit(entry.echoTime.c_str())));
        else
            object->setLabel(patient);
        // A row like any other, but its property keys do not become columns.
        appendRow(object);
        result << object;
    }
    // The series that repeat their positions, each in a box of its own,
    // unless the caller has named them already.
    for (size_t k = 0; k < found.refused.size() && !report->cancelled && !report->refusedSeriesNamed;
         ++k) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        refusedSeriesText(scan, k), QMessageBox::Ok);
        box.setInformativeText(dicomProblemText(scan.refusal(k)));
        box.exec();
    }
    QDir::setCurrent(directory);
    return result;
}
