// The per-slice metrics table written as tab-separated text beside a saved
// contour file, so that every segmentation on disk carries its numbers.
#ifndef TIVORE_METRICSFILE_H
#define TIVORE_METRICSFILE_H

#include <QString>

class ImageObject;
class QAbstractItemModel;

namespace VARO {
struct SaveFailure;
}

// Where the table of a contour file goes: in the file's own name (never in
// its folders) every "Segmentation" becomes "Metrics", then every "slic"
// becomes "txt"; "Segmentation of knee.slic" gives "Metrics of knee.txt" in
// the same folder. When that leaves the name unchanged, ".txt" is appended
// ("knee.dat" gives "knee.dat.txt"), so the contour file is never written
// over.
QString metricsFilePath(const QString& savedPath);

// The table's text: each cell's display text up to its first blank (a value
// without its unit; cells marked unavailable whole), a tab between cells, a
// newline after each row, no headers.
QString metricsTableText(const QAbstractItemModel& model);

// Writes the metrics table of object, with numbers in the "C" locale, to
// metricsFilePath(savedPath), replacing an existing file whole or not at all
// (VARO::fileformat::ReplacingFiles: a failed write leaves the earlier table
// byte for byte). Whether it was written; failure (when given) names the
// file and the reason of a failure.
bool writeMetricsFile(ImageObject* object, const QString& savedPath,
                      VARO::SaveFailure* failure = nullptr);
// The same, to the table's own path.
bool writeMetricsTable(ImageObject* object, const QString& metricsPath,
                       VARO::SaveFailure* failure = nullptr);

// Whether writing a table to path loses nothing: no file is there, or an
// empty one, or one that holds a metrics table as writeMetricsTable writes
// them (rows of equally many tab-separated cells, each a number in the "C"
// locale or the mark of an unavailable value in any of the program's
// languages, whichever is shown). A folder loses nothing
// either (writing over it is refused); a device or a pipe is not replaced.
bool mayReplaceWithMetrics(const QString& path);

// A name beside metricsPath that loses nothing when written: "Metrics of
// knee.txt" gives "Metrics of knee (2).txt", or (3), ..., the first one for
// which mayReplaceWithMetrics holds.
QString freeMetricsFilePath(const QString& metricsPath);

#endif
