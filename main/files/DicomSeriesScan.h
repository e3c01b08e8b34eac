// The scan of a folder of DICOM files: every file's header read through the
// reader children (DicomReaderPool.h), the files grouped into series by
// Series Instance UID, a series that repeats its positions split by echo
// time or refused, and the slice order of a series. The volume assembly
// (DicomReader.cpp) loads what a scan found.
#ifndef TIVORE_DICOMSERIESSCAN_H
#define TIVORE_DICOMSERIESSCAN_H

#include "files/DicomReaderPool.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dicomread {

// ------------------------------------------------------------ texts and numbers

std::string trimmed(const std::string& s);
// The backslash-separated numbers of a DS/IS/US text ("C" rules, whatever the
// locale); a value that is not a number reads as NaN.
std::vector<double> parseNumbers(const std::string& text);
double firstNumber(const std::string& text, double fallback);
// An integer value (IS or US as text); 0 when there is none.
long long integerValue(const std::string& text);
// A spacing: 1 unless a finite, normal number in single precision.
double usableSpacing(double v);
// A double in single precision; beyond the float range infinite.
float narrowed(double v);
// The slice spacing a file states: |Spacing Between Slices| when it is a
// usable spacing, else |Slice Thickness| when given, else |Spacing Between
// Slices| when given, else 1. A value stated but not usable is returned as
// it is, for the volume's spacing check to replace and report.
double sliceSpacingOf(const std::string& between, const std::string& thickness);

// Why the last read of this thread failed (lastDicomError).
extern thread_local std::string t_lastError;

// ------------------------------------------------------------ watching a run

// Made before the pool of a scan or load (the pool takes the progress
// handler when it is made) and kept while the pool runs: the pool's reports
// go through it to the caller's handler and the test probe. It ends a run
// that read no file for the budget (dicomReaderBudgetMs), however long the
// run has lasted (as the pool itself does between its reports), and
// remembers a cancel, even one the pool's last report of a run could not
// pass on.
class Watch {
 public:
  Watch();
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The innermost watch of this thread, or null.
  static Watch* current();
  // What the following reports are about.
  void at(DicomProgressPoint point, size_t unit = 0) {
    point_ = point;
    unit_ = unit;
  }
  // A report of its own (the start of a unit); false when cancelled.
  bool report(size_t done, size_t total);
  bool cancelled() const { return cancelled_; }
  bool stalled() const { return stalled_; }
  // Why a run of the pool stopped: the budget, a cancel, or the pool's error.
  std::string why(const ReaderPool& pool) const;

 private:
  bool step(size_t done, size_t total);

  Watch* outer_;
  DicomProgressHandler previous_;
  int budgetMs_;
  DicomProgressPoint point_ = DicomProgressPoint::Scan;
  size_t unit_ = 0;
  size_t lastDone_ = SIZE_MAX, lastTotal_ = SIZE_MAX;
  std::chrono::steady_clock::time_point lastChange_;
  bool cancelled_ = false;
  bool stalled_ = false;
};

// A watch and the pool it watches, made in that order.
struct Session {
  Watch watch;
  ReaderPool pool;
};

// ------------------------------------------------------------ folder scans

// The tags every scan reads, by index.
enum StdTag {
  kUid,
  kPosition,
  kOrientation,
  kInstance,
  kColumns,
  kRows,
  kFrames,
  kPixelSpacing,
  kSpacingBetween,
  kThickness,
  kIntercept,
  kSliceLocation,
  kEchoTime,
  kPatientName,
  kSeriesDescription,
  kStdTagCount
};
extern const DicomTagKey kStdTags[kStdTagCount];

struct ScanRecord {
  std::string path;
  bool ok = false;
  std::string error;        // why a file that is not ok was refused
  std::string damagedUid;   // its Series Instance UID, when that could be read
  std::string scalarType;
  std::vector<std::string> values;  // kStdTags, then the extra tags
  std::vector<bool> present;
  const std::string& value(int i) const { return values[static_cast<size_t>(i)]; }
};

struct Series {
  std::string uid;
  std::vector<const ScanRecord*> files;  // as grouped: path order
  // Files of the series that could not be read (their UID read by the
  // reader's own checks): the series would have a gap where they belong.
  std::vector<const ScanRecord*> damaged;
};

// What the plain series load takes as one volume: a whole series, or the
// files of one echo time of a series whose echo times share their positions.
struct LoadUnit {
  std::string uid;
  bool byEchoTime = false;
  std::string echoTime;  // trimmed, when byEchoTime
  std::vector<const ScanRecord*> files;  // as grouped: path order
  // Damaged files of the series: such a unit is refused when loaded.
  std::vector<const ScanRecord*> damaged;
};

// A series whose files repeat image positions without differing in Echo
// Time: no volume of it is loaded.
struct Refusal {
  std::string uid;
  const ScanRecord* first = nullptr;
  size_t files = 0;
  size_t positions = 0;
};

struct FolderScan {
  std::vector<ScanRecord> records;
  std::vector<Series> series;
  std::vector<LoadUnit> units;
  std::vector<Refusal> refused;
  std::vector<DicomTagKey> extra;  // the tags read beside kStdTags
  bool listed = false;
  bool cancelled = false;  // the progress handler cancelled the scan
  std::string error;
};

// The header fields (kStdTags, then `extra`) of each file, read by the pool;
// a file that cannot be read is kept with ok false and its reason. error
// tells why the run did not end (no reader, out of time, cancelled).
std::vector<ScanRecord> scanFiles(ReaderPool& pool, const std::vector<std::string>& paths,
                                  const std::vector<DicomTagKey>& extra, std::string* error);
// Lists, reads and groups the files of a folder into out.
void scanFolder(ReaderPool& pool, const char* directory, bool recursive,
                const std::vector<DicomTagKey>& extra, FolderScan* out);
// A series with damaged files is not loaded: its slices would not be
// evenly spaced, nor its slice distance right. The problem (kind None when
// it has none).
DicomUnitProblem damagedProblem(const LoadUnit& s);

// The one check of a unit's positions, used by every load: along the slice
// normal of its first file, every file has a position, no two share one,
// and neighbours lie one step apart (within dicomStepTolerance of the
// lower median step). A gap of whole steps names the first missing
// position. *step: the mean step (0 for one file). files in any order.
DicomUnitProblem checkPositions(const std::vector<const ScanRecord*>& files, double* step);
// The distance of a file along a unit normal; false without a position.
bool distanceAlong(const ScanRecord& r, const double normal[3], double* along);
// The unit normal of a unit's first file (the z axis when it gives none).
void unitNormal(const std::vector<const ScanRecord*>& files, double normal[3]);

// ------------------------------------------------------------ ordering

std::vector<double> orientationOf(const ScanRecord& r);
// The unit normal (row x column direction) of a file's Image Orientation
// (Patient); false when it gives none.
bool unitNormalOf(const std::vector<double>& o, double normal[3]);
// Ascending distance along the normal, ties by Instance Number, then path;
// reversed unless direct.
std::vector<const ScanRecord*> sliceOrder(std::vector<const ScanRecord*> files, bool direct);
// Descending Image Number, as imageNumberGreater orders data sets.
std::vector<const ScanRecord*> imageNumberOrder(const std::vector<const ScanRecord*>& files);

}  // namespace dicomread

#endif
