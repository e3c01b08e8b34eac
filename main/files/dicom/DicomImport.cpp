// The steps of the interactive DICOM import (see DicomImport.h).
#include "files/dicom/DicomImport.h"

#include "files/dicom/DicomReasons.h"
#include "files/ImageManager.h"

#include <Common/Image.h>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace {

// A key has the tag's group in its upper 16 bits and its element in the lower 16: 0x0008103E is
// (0008,103E).
constexpr DicomTagKey kPatientName = 0x00100010;
constexpr DicomTagKey kSeriesDescription = 0x0008103E;
constexpr DicomTagKey kEchoTime = 0x00180081;
// The values series() gives each file, in this order.
enum Value { PatientName, SeriesDescription, EchoTime };

// A text of the scan: decoded from its file's character set into UTF-8.
QString fromLocal(const std::string& text)
{
    // Takes UTF-8, whatever the name suggests. Paths in the local 8-bit encoding, such as local_,
    // must not go through here.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// What a series' row names: the patient and the description of its first
// file (a placeholder for a missing description).
QString seriesWhat(const DicomScannedSeries& s)
{
    // front() is valid because DicomFolder::series() leaves out series without a readable file.
    const QString patient = fromLocal(s.files.front().values[PatientName]);
    QString description = fromLocal(s.files.front().values[SeriesDescription]);
    if (description.isEmpty())
        description = ImageManager::tr("(no description)");
    return patient.isEmpty() ? description
                             : ImageManager::tr("%1; %2", "a series' patient and description").arg(patient, description);
}

// 0 stands for "no such distance" in DicomSliceDistances, so an infinite or NaN value becomes one
// the caller already handles.
float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

// The folder is kept twice: as a QString for messages and as local 8-bit text for the scan and for
// comparing paths. progress is copied into progress_ before it is moved into scan_, which holds
// because progress_ is declared first.
DicomImport::DicomImport(const QString& directory, DicomProgressHandler progress)
    : directory_(directory),
      local_(directory.toLocal8Bit().toStdString()),
      progress_(progress),
      scan_(std::move(progress))
{
}

DicomImport::~DicomImport() = default;

// Returns false so that a step can end with "return fail(...)". It leaves refused_ alone, unlike
// refuse().
bool DicomImport::fail(const QString& why, const QString& detail)
{
    why_ = detail.isEmpty() ? why : why + QLatin1Char('\n') + detail;
    return false;
}

// For a series that was found but cannot be built. It reads series_[chosen_], so it may only be
// called once the scan has found a series.
bool DicomImport::refuse(const QString& why)
{
    refused_ = true;
    why_ = why;
    std::cerr << "Could not load series " << series_[chosen_].uid << " in " << local_ << std::endl;
    return false;
}

bool DicomImport::scanFolder()
{
    // The return value is not used: the tests below tell a cancelled scan from one that found
    // nothing, and a scan with an error can still go on if it gave a series.
    scan_.scan(local_.c_str(), false, {});
    if (scan_.cancelled()) {
        cancelled_ = true;
        return false;
    }
    unreadable_ = scan_.unreadable();
    ofNoKnownSeries_ = ImageManager::dicomFilesOfNoKnownSeries(scan_).size();
    // The order must be that of the enum Value, which indexes each file's values. The scan was
    // given no extra tags, so these are found only among its standard ones.
    series_ = scan_.series({kPatientName, kSeriesDescription, kEchoTime});
    // What the scan met heads the message (a save cut off in the folder,
    // a folder that could not be listed), else that nothing was found.
    if (series_.empty() && scan_.reason().code)
        return fail(ImageManager::dicomNothingFoundText(directory_, scan_.reason()),
                    ImageManager::dicomReasonSentence(scan_.reason()));
    if (series_.empty())
        return fail(ImageManager::tr("No DICOM series could be found in %1.").arg(directory_),
                    ImageManager::dicomReasonSentence(lastDicomReason(), lastDicomError()));
    return true;
}

// Counts readable files only, while seriesRows() adds the damaged ones.
size_t DicomImport::largestSeries() const
{
    size_t largest = 0;
    for (const DicomScannedSeries& s : series_)
        largest = std::max(largest, s.files.size());
    return largest;
}

bool DicomImport::readFirstFiles()
{
    std::vector<std::string> firstFiles;
    for (const DicomScannedSeries& s : series_)
        firstFiles.push_back(s.files.front().path);
    const std::vector<DicomFileElements> parsed = readDicomElements(firstFiles, false, progress_);
    // Tested before the results, as a cancelled read would otherwise look like a series that does
    // not parse.
    if (lastDicomCancelled()) {
        cancelled_ = true;
        return false;
    }
    QString firstError;
    // Holds indexes into series_, not copies. If the second of three series fails, offered_ is {0,
    // 2}.
    offered_.clear();
    for (size_t i = 0; i < series_.size(); ++i) {
        if (i < parsed.size() && parsed[i].ok) {
            offered_.push_back(i);
        } else if (firstError.isEmpty() && i < parsed.size()) {
            // Only the first failure is kept, and it is shown only if no series is left to offer.
            firstError = ImageManager::dicomSentence(
                dicomReasonText({firstFiles[i], parsed[i].code, parsed[i].args}, parsed[i].error));
        }
    }
    if (offered_.empty())
        return fail(ImageManager::tr("None of the DICOM series in %1 could be read.").arg(directory_),
                    firstError);
    return true;
}

// Takes the reason by value because it shortens the file name: with the folder /data/a, the file
// /data/a/x.dcm becomes x.dcm. A file outside the folder keeps its full path.
QString DicomImport::reasonText(DicomReason reason, const std::string& english) const
{
    const std::string prefix = local_ + '/';
    if (reason.file.compare(0, prefix.size(), prefix) == 0)
        reason.file.erase(0, prefix.size());
    return dicomReasonText(reason, english);
}

QString DicomImport::unreadable() const
{
    return ImageManager::unreadableDicomText(directory_, unreadable_);
}

// Leaves out every damaged file of the chosen series, matched by path, not just the one that the
// refusal's text names.
QString DicomImport::unreadableBesideRefusal() const
{
    std::vector<DicomReason> others;
    const std::vector<DicomReason>& named = series_[chosen_].damaged;
    for (const DicomReason& r : unreadable_) {
        const bool refusedFor = std::any_of(named.begin(), named.end(),
                                            [&r](const DicomReason& d) { return d.file == r.file; });
        if (!refusedFor)
            others.push_back(r);
    }
    return ImageManager::unreadableDicomText(QString(), others);
}

QStringList DicomImport::seriesRows() const
{
    const QLocale locale = dicomMessageLocale();
    QStringList rows;
    for (size_t i : offered_) {
        const DicomScannedSeries& s = series_[i];
        const QString what = seriesWhat(s);
        const int files = static_cast<int>(s.files.size() + s.damaged.size());
        // The count goes in twice: as a number that selects the plural form and as text written
        // for the locale. The series number is its place among all series, so with offered_ {0, 2}
        // the rows read 1 and 3.
        rows << ImageManager::tr("Series %1: %2 (%3 file(s))", nullptr, files)
                    .arg(locale.toString(static_cast<qulonglong>(i + 1)), what, dicomCountText(files));
    }
    return rows;
}

void DicomImport::chooseSeries(int row)
{
    // Turns a row into an index of series_: with offered_ {0, 2}, row 1 chooses series 2. A row
    // out of range falls back to the first. With nothing offered at() throws, so readFirstFiles()
    // must have succeeded before.
    chosen_ = offered_.at(row >= 0 && static_cast<size_t>(row) < offered_.size() ? row : 0);
}

QString DicomImport::seriesName() const
{
    const QLocale locale = dicomMessageLocale();
    return ImageManager::tr("Series %1 of %2")
        .arg(locale.toString(static_cast<qulonglong>(chosen_ + 1)),
             locale.toString(static_cast<qulonglong>(series_.size())));
}

QString DicomImport::uid() const
{
    return fromLocal(series_[chosen_].uid);
}

QString DicomImport::seriesLabel() const
{
    return ImageManager::tr("Series %1: %2")
        .arg(dicomMessageLocale().toString(static_cast<qulonglong>(chosen_ + 1)), seriesWhat(series_[chosen_]));
}

bool DicomImport::checkChosen()
{
    const DicomScannedSeries& chosen = series_[chosen_];
    if (chosen.damaged.empty())
        return true;
    // Each damaged file gets a line on standard error, while the refusal names only the first.
    for (const DicomReason& damaged : chosen.damaged)
        std::cerr << "Could not read DICOM file [" << damaged.file
                  << "]: " << dicomReasonEnglish(damaged.code, damaged.args) << std::endl;
    return refuse(reasonText(chosen.damaged.front()));
}

// Compared as text, not as numbers, so "4.6" and "4.60" are two echo times.
QStringList DicomImport::echoTimes() const
{
    QStringList echoTimes;
    for (const DicomScannedFile& f : series_[chosen_].files) {
        const QString echo = fromLocal(f.values[EchoTime]);
        if (!echoTimes.contains(echo))
            echoTimes << echo;
    }
    return echoTimes;
}

// Row i belongs to echoTimes[i]. The row's text is for display only; chooseEchoTime() needs the
// entry of echoTimes().
QStringList DicomImport::echoRows(const QStringList& echoTimes)
{
    QStringList rows;
    for (const QString& echo : echoTimes)
        rows << (echo.isEmpty() ? ImageManager::tr("(no echo time)")
                                : dicomNumberText(echo.toLocal8Bit().toStdString()));
    return rows;
}

void DicomImport::chooseEchoTime(const QString& echoTime)
{
    // Kept as written in the file, because selectFiles() looks for an exact match. The empty text
    // chooses the files without an echo time.
    echoTime_ = echoTime;
}

bool DicomImport::selectFiles()
{
    const DicomScannedSeries& chosen = series_[chosen_];
    // A damaged file of the series would leave a gap in the volume: refused
    // as a series that cannot be built.
    if (!checkChosen())
        return false;
    const std::string echo = echoTime_.toLocal8Bit().toStdString();
    files_.clear();
    for (const DicomScannedFile& f : chosen.files) {
        // Files gone while the user chose are left out.
        std::error_code gone;
        // With the error code given, exists() returns false instead of throwing, so a file whose
        // state cannot be read is left out too.
        if (f.values[EchoTime] == echo && std::filesystem::exists(f.path, gone))
            files_.push_back(f.path);
    }
    if (files_.empty()) {
        // An earlier call may have set it, and having no file left is not a refusal of the series.
        refused_ = false;
        return fail(ImageManager::tr("no file of the chosen series and echo time is left"));
    }
    // The order matters from here on: the check, the first and last file in sliceDistances() and
    // the load all use files_ as sorted here.
    files_ = scan_.sliceOrdered(files_, false);
    // Its positions distinct and evenly spaced, as every load checks; their
    // fitted step is the position-based slice distance.
    const DicomUnitProblem problem = scan_.checkFiles(files_, &step_);
    if (problem.kind != DicomUnitProblem::None) {
        std::cerr << describeDicomUnitProblem(problem) << std::endl;
        return refuse(ImageManager::dicomProblemText(problem));
    }
    // Files without positions can pass the check, so this is kept for sliceDistances() to report.
    unplaced_ = problem.unplaced;
    return true;
}

// Call it only after selectFiles() has returned true, since it takes the first and last of files_
// without a check and uses the step found there.
bool DicomImport::sliceDistances(DicomSliceDistances* out)
{
    *out = DicomSliceDistances();
    const DicomFileGeometry first = scan_.geometry(files_.front());
    if (!first.ok)
        return refuse(dicomReasonText(dicomreason::kNotOfTheScan, {}));
    // The sign is dropped, as a distance is wanted and not a direction.
    out->library = finiteOrZero(std::fabs(static_cast<float>(first.sliceSpacing)));
    out->unplaced = unplaced_;
    if (unplaced_)
        std::cerr << "Series " << series_[chosen_].uid << ": " << describeDicomUnplacedUnit(out->library)
                  << std::endl;
    // A single file has no neighbour to measure to, so byPosition and byLocation stay 0.
    if (files_.size() < 2)
        return true;
    const DicomFileGeometry last = scan_.geometry(files_.back());
    if (!last.ok)
        return refuse(dicomReasonText(dicomreason::kNotOfTheScan, {}));
    // The step of the grid the positions were fitted to, along the slice
    // normal (by z alone, sagittal and coronal slices would be 0 apart).
    out->byPosition = finiteOrZero(std::fabs(static_cast<float>(step_)));
    if (first.hasSliceLocation && last.hasSliceLocation) {
        // n files have n - 1 gaps: 11 files from -50 to 50 give 100 / 10 = 10 mm. The absolute
        // value makes the slice order irrelevant.
        const float steps = static_cast<float>(files_.size() - 1);
        out->byLocation = finiteOrZero(std::fabs(
            (static_cast<float>(last.sliceLocation) - static_cast<float>(first.sliceLocation)) / steps));
    }
    return true;
}

// The caller owns the returned volume. It is built from files_ in their sorted order, so
// selectFiles() has to come first.
std::unique_ptr<VARO::Image> DicomImport::load(float sliceDistance)
{
    std::unique_ptr<VARO::Image> image(assembleDicomVolume(files_, sliceDistance, 1.0f,
                                                           DicomAssembly::Series, &std::cerr, progress_));
    if (image)
        return image;
    // Cancelling is kept apart from a refusal: it sets neither why_ nor refused_, so the caller
    // should ask cancelled() first.
    if (lastDicomCancelled())
        cancelled_ = true;
    else
        refuse(reasonText(lastDicomReason(), lastDicomError()));
    return nullptr;
}
