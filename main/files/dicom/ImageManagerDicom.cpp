// The image manager's DICOM commands: every series of a folder, and the
// interactive import of one series of a folder, one echo time of it, with
// the user's choice of how the slice distance is found (its steps in
// DicomImport, its questions in DicomImportQuestions). Each reads the
// folder's headers once (DicomFolder) and loads from that scan; every file
// is read through the DICOM reader's child program (DicomReader.h), nothing
// here parses DICOM itself.
#include "files/ImageManager.h"
#include "files/dicom/DicomReasons.h"
#include "files/dicom/DicomCommandProgress.h"
#include "files/dicom/DicomImport.h"
#include "files/dicom/DicomImportQuestions.h"

#include "files/dicom/DicomReader.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// ================================================================ one series

QString ImageManager::dicomLoadingText(const QString& seriesName)
{
    return tr("Loading data\u00a0…") + QLatin1Char('\n') + seriesName;
}

namespace {

// 1. The first file of each series read whole, reported as such.
bool readFirstFilesWith(DicomImport& import, DicomCommandProgress* progress)
{
    if (progress) {
        // Then the files of one series at most.
        progress->expectReads(import.seriesCount() + import.largestSeries());
        progress->startReading(import.seriesCount());
    }
    return import.readFirstFiles() && !(progress && progress->cancelled());
}

void showRefusal(const DicomImport& import, const QString& directory, DicomCommandProgress* progress);

// 2. "Select Series"; 3. and 4. "Select Echo Time" among the echo times
// of its files, not asked when no file has one. False when cancelled, or
// when the series is refused (with a box that says why) before the echo
// time is asked.
bool chooseSeriesAndEchoTime(DicomImport& import, const QString& directory, DicomCommandProgress* progress)
{
    const DicomCommandProgress::Pause asking(progress);
    const int row = askDicomSeries(import.seriesRows());
    if (row < 0)
        return false;
    import.chooseSeries(row);
    if (!import.checkChosen()) {
        showRefusal(import, directory, progress);
        return false;
    }
    const QStringList echoTimes = import.echoTimes();
    if (echoTimes == QStringList{QString()})
        return true;
    const int echo = askDicomEchoTime(DicomImport::echoRows(echoTimes));
    if (echo < 0)
        return false;
    import.chooseEchoTime(echoTimes.value(echo));
    return true;
}

// The box of a series that cannot be built as it lies, or of an import
// that found nothing left to load.
void showRefusal(const DicomImport& import, const QString& directory, DicomCommandProgress* progress)
{
    if (progress)
        progress->finish();
    if (!import.refused()) {
        showDicomImportFailed(directory, import.why());
        return;
    }
    // The series as its row named it, its folder once.
    QString text = ImageManager::dicomSentence(
        ImageManager::tr("%1 in %2: %3", "a series as its row named it, its folder, why it is refused")
            .arg(import.seriesLabel(), directory, import.why()));
    const QString others = import.unreadableBesideRefusal();
    if (!others.isEmpty())
        text += QLatin1Char('\n') + others;
    showDicomSeriesRefused(text);
}

// 5. to 11. The files of the chosen series and echo time, checked; their
// slice distance, asked for among those they offer when there are two or
// more; the volume. Null when cancelled, or refused with a box that says
// why.
std::unique_ptr<VARO::Image> loadChosen(DicomImport& import, const QString& directory,
                                        DicomCommandProgress* progress)
{
    DicomSliceDistances offered;
    if (!import.selectFiles() || !import.sliceDistances(&offered)) {
        showRefusal(import, directory, progress);
        return nullptr;
    }
    float distance = offered.library;
    if (import.fileCount() >= 2) {
        const DicomCommandProgress::Pause asking(progress);
        if (!askDicomSliceDistance(offered, ImageManager::unplacedText(), &distance))
            return nullptr;
    }
    if (progress) {
        progress->expectReads(import.fileCount());
        progress->startReading(import.fileCount(), ImageManager::dicomLoadingText(import.seriesName()));
    }
    std::unique_ptr<VARO::Image> image = import.load(distance);
    // Cancelled by the user: nothing to report.
    if (!image && !import.cancelled() && !(progress && progress->cancelled()))
        showRefusal(import, directory, progress);
    else if (image && progress)
        progress->finish();
    return image;
}

} // namespace

VaroImageObject* ImageManager::loadDicomSeriesInteractively(const QString& directory,
                                                          QString* reason,
                                                          DicomCommandProgress* progress)
{
    DicomImport import(directory, progress ? progress->handler() : DicomProgressHandler());
    // 1. One scan of the folder serves the lists, the checks and the load.
    // Nothing to choose from: why, for the caller to show.
    if (!import.scanFolder() || !readFirstFilesWith(import, progress)) {
        if (reason && !import.cancelled())
            *reason = import.why();
        return nullptr;
    }
    if (!chooseSeriesAndEchoTime(import, directory, progress))
        return nullptr;
    try {
        std::unique_ptr<VARO::Image> image = loadChosen(import, directory, progress);
        if (!image)
            return nullptr;
        // 12. The new object; without an echo time, the patient's name alone.
        const std::string name = image->getProperty("Patient's Name");
        const QString patient = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
        auto* object = new VaroImageObject(image.release(), directory, this);
        const QString echoTime = import.echoTime();
        object->setLabel(echoTime.isEmpty() ? patient : tr("%1 (tE = %2 ms)").arg(patient, echoTime));
        addImage(object);
        QDir::setCurrent(directory);
        // Files of the folder that could not be read: named with why, and
        // that the series may lack them.
        const QString unreadable = import.unreadable();
        if (!unreadable.isEmpty())
            showDicomFilesUnread(unreadable, import.filesOfNoKnownSeries()
                                                 ? dicomSentence(tr("%1: %2").arg(
                                                       import.seriesLabel(),
                                                       mayLackDicomFilesText(import.filesOfNoKnownSeries())))
                                                 : QString());
        return object;
    } catch (const std::exception& error) {
        if (progress)
            progress->finish();
        // The exception's own words are for the console; the box says the
        // load failed.
        std::cerr << "Could not load series " << import.uid().toStdString() << " in "
                  << directory.toLocal8Bit().constData() << ": " << error.what() << std::endl;
        showDicomImportFailed(directory, QString());
        return nullptr;
    } catch (...) {
        if (progress)
            progress->finish();
        showDicomImportFailed(directory, QString());
        return nullptr;
    }
}

// ================================================================ every series

QString ImageManager::unplacedText()
{
    return tr("No file of the series has an Image Position (Patient): its slices could not be "
              "placed, and stand in Instance Number order.");
}

QString ImageManager::dicomSentence(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar last = text.at(text.size() - 1);
    if (last == QLatin1Char('.') || last == QLatin1Char('?') || last == QLatin1Char('!') ||
        last == QLatin1Char(':') || last == QChar(0x2026))
        return text;
    return text + QLatin1Char('.');
}

QString ImageManager::dicomAfterColon(const QString& sentence)
{
    if (dicomMessageLocale().language() != QLocale::French || sentence.size() < 2 ||
        !sentence.at(0).isUpper() || !sentence.at(1).isLower())
        return sentence;
    return sentence.at(0).toLower() + sentence.mid(1);
}

QString ImageManager::dicomReasonSentence(const DicomReason& reason, const std::string& english)
{
    QString text = dicomReasonText(reason, english);
    // "<file>: why" begins with a name, kept as it is written.
    if (reason.file.empty() && !text.isEmpty() && text.at(0).isLower())
        text[0] = text.at(0).toUpper();
    return dicomSentence(text);
}

QString ImageManager::dicomNothingFoundText(const QString& directory, const DicomReason& scanReason)
{
    switch (scanReason.code) {
    case 0:
        return tr("No DICOM series could be found at this location in the file system.");
    case dicomreason::kCutOffSave:
        return tr("The DICOM files in %1 were not loaded: a save into the folder was cut off.")
            .arg(directory);
    default:
        return tr("The DICOM files in %1 could not be scanned.").arg(directory);
    }
}

QString ImageManager::dicomSeriesNotLoadedText(const QString& directory, int count)
{
    return tr("%2 DICOM series in %1 could not be loaded.", nullptr, count)
        .arg(directory, dicomCountText(static_cast<qulonglong>(count)));
}

std::string ImageManager::dicomProblemFile(const DicomUnitProblem& p)
{
    if (p.kind == DicomUnitProblem::Damaged || (p.kind == DicomUnitProblem::NotLoaded && p.code))
        return p.file;
    return std::string();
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
        return QStringLiteral("[%1]").arg(values.join(tr("; ", "between the numbers of an orientation")));
    };
    switch (p.kind) {
    case DicomUnitProblem::None:
        break;
    case DicomUnitProblem::Damaged: {
        return tr("%1: %2 (%4 of the series' %3 files are damaged; its slices would have a gap)", nullptr,
                  static_cast<int>(p.count))
            .arg(QString::fromLocal8Bit(p.file.c_str()), dicomReasonText({std::string(), p.code, p.args}, p.detail),
                 locale.toString(static_cast<qulonglong>(p.total)), dicomCountText(p.count));
    }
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
    case DicomUnitProblem::Tilted:
        return tr("%1 lies %2 mm beside the slice normal through %3: the stack is tilted; its slices' "
                  "positions do not run along the slice normal.")
            .arg(name(p.file), mm(p.offset), name(p.otherFile));
    }
    return QString();
}

QString ImageManager::unreadableDicomText(const QString& directory, const DicomFolder& scan)
{
    return unreadableDicomText(directory, scan.unreadable());
}

QString ImageManager::unreadableDicomText(const QString& directory, const DicomFolder& scan,
                                          const std::vector<std::string>& named)
{
    std::vector<DicomReason> files;
    for (const DicomReason& r : scan.unreadable())
        if (std::find(named.begin(), named.end(), r.file) == named.end())
            files.push_back(r);
    return unreadableDicomText(directory, files);
}

QString ImageManager::unreadableDicomText(const QString& directory, const std::vector<DicomReason>& files)
{
    if (files.empty())
        return QString();
    constexpr size_t kNamed = 5;
    QStringList lines;
    const int count = static_cast<int>(files.size());
    lines << (directory.isEmpty()
                  ? tr("%1 file(s) of the folder could not be read:", nullptr, count).arg(dicomCountText(files.size()))
                  : tr("%2 file(s) in %1 could not be read:", nullptr, count)
                        .arg(directory, dicomCountText(files.size())));
    for (size_t i = 0; i < files.size() && i < kNamed; ++i) {
        DicomReason named = files[i];
        named.file = QFileInfo(QString::fromLocal8Bit(named.file.c_str())).fileName().toLocal8Bit().toStdString();
        lines << dicomSentence(dicomReasonText(named, dicomReasonEnglish(named.code, named.args)));
    }
    if (files.size() > kNamed)
        lines << QStringLiteral("\u2026");
    return lines.join(QLatin1Char('\n'));
}

std::vector<DicomReason> ImageManager::dicomFilesOfNoKnownSeries(const DicomFolder& scan)
{
    std::vector<DicomReason> out;
    for (const DicomReason& r : scan.unreadableOfUnknownSeries())
        if (r.code != dicomreason::kNotDicom && r.code != dicomreason::kNotRegularFile)
            out.push_back(r);
    return out;
}

QString ImageManager::mayLackDicomFilesText(size_t files)
{
    return tr("%1 file(s) of its folder that could not be read may belong to it.", nullptr,
              static_cast<int>(files))
        .arg(dicomCountText(files));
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
            plan.refused << dicomSentence(
                tr("%1: %2").arg(unitName(plan, found.series[i], i), dicomProblemText(problem)));
            const std::string file = dicomProblemFile(problem);
            if (!file.empty())
                plan.named.push_back(file);
        }
    }
    for (size_t k = 0; k < found.refused.size(); ++k) {
        QString line = refusedSeriesText(scan, k);
        const QString why = dicomProblemText(scan.refusal(k));
        if (!why.isEmpty())
            line += QLatin1Char(' ') + why;
        plan.refusedSeries << dicomSentence(line);
    }
    return plan;
}

QString ImageManager::refusedSeriesText(const DicomFolder& scan, size_t k)
{
    const DicomRefusedSeries& refused = scan.overview().refused[k];
    const std::string& name = refused.description.empty() ? refused.uid : refused.description;
    const QString series = QString::fromUtf8(name.c_str());
    const QString files = dicomCountText(refused.files);
    // A refused series holds two files or more.
    if (scan.refusal(k).kind == DicomUnitProblem::OrientationsDiffer)
        return tr("The DICOM series %1 was not loaded: its %2 files do not share one "
                  "orientation.")
            .arg(series, files);
    return tr("The DICOM series %1 was not loaded: its %2 files share %3 image "
              "positions, and they do not split into one volume per echo time.",
              nullptr, static_cast<int>(refused.positions))
        .arg(series, files, dicomCountText(refused.positions));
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
    // Files a refusal names with why are not named again below it.
    std::vector<std::string> named = plan.named;
    const size_t ofNoKnownSeries = dicomFilesOfNoKnownSeries(scan).size();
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
            report->failures << dicomSentence(tr("%1: %2").arg(name, dicomProblemText(problem)));
            const std::string file = dicomProblemFile(problem);
            if (!file.empty())
                named.push_back(file);
            continue;
        }
        if (problem.unplaced)
            report->notes << dicomSentence(tr("%1: %2").arg(name, dicomAfterColon(unplacedText())));
        if (ofNoKnownSeries)
            report->notes << dicomSentence(tr("%1: %2").arg(name, mayLackDicomFilesText(ofNoKnownSeries)));
        auto* object = new VaroImageObject(image, directory, this);
        const std::string patientName = image->getProperty("Patient's Name");
        const QString patient =
            QString::fromUtf8(patientName.data(), static_cast<int>(patientName.size()));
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
    report->unreadable = unreadableDicomText(directory, scan, named);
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
