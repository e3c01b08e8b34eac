// The interactive import of one series of a folder (the image manager's
// loadDicomSeriesInteractively), step by step and without a widget: the
// scan, the series to choose from, the echo times of the chosen one, its
// files and their check, the slice distances it offers, and the load. The
// questions between the steps are the caller's (DicomImportQuestions.h);
// the texts are those of the image manager's translation context.
#ifndef TIVORE_DICOMIMPORT_H
#define TIVORE_DICOMIMPORT_H

#include "files/dicom/DicomReader.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace VARO {
class Image;
}

// The slice distances a series offers, in mm (0: none of that kind).
struct DicomSliceDistances {
    float byPosition = 0;  // the step of the grid its positions fit, along the slice normal
    float library = 0;     // the first file's slice spacing
    float byLocation = 0;  // from the Slice Location of its first and last file
    // No file has a position: its slices stand in Instance Number order.
    bool unplaced = false;
};

class DicomImport
{
public:
    // progress: the handler of the scan, the reads and the load.
    DicomImport(const QString& directory, DicomProgressHandler progress);
    ~DicomImport();
    DicomImport(const DicomImport&) = delete;
    DicomImport& operator=(const DicomImport&) = delete;

    // Whether the user cancelled the last step.
    bool cancelled() const { return cancelled_; }
    // Why the last step failed, in the user's language (a first line, then
    // the detail when there is one).
    const QString& why() const { return why_; }

    // 1. Scans the folder (every file's header once). False when cancelled
    // or no series was found.
    bool scanFolder();
    // How many series the scan found, and the files in the largest.
    size_t seriesCount() const { return series_.size(); }
    size_t largestSeries() const;
    // Reads the first file of each series whole: a series whose first file
    // does not parse is not offered (its load would fail on it). False when
    // cancelled or no series is left.
    bool readFirstFiles();

    // 2. One row for each series offered, in the order of their UIDs: its
    // number among every series of the folder, the patient's name and its
    // description (or a placeholder when it has none) and its files, so
    // that no two rows read alike.
    QStringList seriesRows() const;
    void chooseSeries(int row);
    // The chosen series, "Series k of n" (n: every series of the folder),
    // and its UID.
    QString seriesName() const;
    QString uid() const;
    // The chosen series as its row named it: "Series k: patient;
    // description".
    QString seriesLabel() const;
    // False when the chosen series holds files that could not be read: it
    // would have a gap, and is refused (why()) before anything else is
    // asked.
    bool checkChosen();

    // 3. The echo times of the chosen series' files as written (the empty
    // text for files without one), in the order first met; and as the rows
    // of a list, numbers as the interface language writes them.
    QStringList echoTimes() const;
    static QStringList echoRows(const QStringList& echoTimes);
    void chooseEchoTime(const QString& echoTime);
    const QString& echoTime() const { return echoTime_; }

    // 5. The files of that series and echo time left in the folder, in the
    // plain load's (reverse) slice order, so that both commands give the
    // same volume of the same files and a volume saved as a series reads
    // back as it was; with their positions checked as every load checks
    // them. False when the series cannot be built as it lies (refused()
    // true, why() says why) or no file is left (refused() false).
    bool selectFiles();
    bool refused() const { return refused_; }
    size_t fileCount() const { return files_.size(); }

    // 6. and 7. The slice distances the files offer; false when the first
    // or last file is not one of the scan (refused, why()).
    bool sliceDistances(DicomSliceDistances* out);

    // 9. to 11. The volume, with spacing t = 1; the "Dimensions", "Spacing"
    // and "PixelType" lines go to standard error. Null when cancelled, or
    // refused with why().
    std::unique_ptr<VARO::Image> load(float sliceDistance);

    // The files of the folder that could not be read, each with why
    // ("%n file(s) in ... could not be read:", a line for each), empty when
    // none.
    QString unreadable() const;
    // The same beside the refusal of the chosen series, without the folder
    // and without the files the refusal names.
    QString unreadableBesideRefusal() const;
    // How many of them may belong to the chosen series (their series is
    // not known).
    size_t filesOfNoKnownSeries() const { return ofNoKnownSeries_; }

private:
    bool fail(const QString& why, const QString& detail = QString());
    bool refuse(const QString& why);
    // A file's reason, the file named within the folder.
    QString reasonText(DicomReason reason, const std::string& english = std::string()) const;

    QString directory_;
    std::string local_;
    DicomProgressHandler progress_;
    DicomFolder scan_;
    std::vector<DicomScannedSeries> series_;
    std::vector<size_t> offered_;  // the series offered, by index
    size_t chosen_ = 0;
    QString echoTime_;
    std::vector<std::string> files_;
    double step_ = 0;  // the fitted step of the files' positions
    bool unplaced_ = false;
    std::vector<DicomReason> unreadable_;
    size_t ofNoKnownSeries_ = 0;
    QString why_;
    bool cancelled_ = false;
    bool refused_ = false;
};

#endif
