// The scan of a folder of DICOM files: every file's header read through the
// reader children (DicomReaderPool.h), with where its voxels lie when the
// program may read them itself (dicomproto::StoredVoxels), the files grouped into series by
// Series Instance UID, a series that repeats its positions split by echo
// time or refused. The position check and slice order are in
// DicomPositions.h; the loads (DicomReader.cpp, DicomUnitLoad.cpp) load what a scan
// found.
#ifndef TIVORE_DICOMSERIESSCAN_H
#define TIVORE_DICOMSERIESSCAN_H

#include "files/dicom/DicomReaderPool.h"

#include "DicomReaderProtocol.h"
#include "DicomText.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dicomread {

using dicomtext::trimmed;

// ------------------------------------------------------------ texts and numbers

// The values of a multi-valued text, split at its backslashes, as written.
std::vector<std::string> splitValues(const std::string& text);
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
// The same as a code and its arguments (lastDicomReason).
extern thread_local DicomReason t_lastReason;
// Sets both: "<file>: <reason>" (the reason alone without a file) and the
// code.
void setLastFailure(const std::string& file, uint16_t code, const std::vector<std::string>& args);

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
  kCharacterSet,  // Specific Character Set: how the texts among them are decoded
  kStdTagCount
};
extern const DicomTagKey kStdTags[kStdTagCount];

struct ScanRecord {
  std::string path;
  bool ok = false;
  std::string error;        // why a file that is not ok was refused
  uint16_t code = 0;        // the same as a reason code and its arguments
  std::vector<std::string> args;
  std::string damagedUid;   // its Series Instance UID, when that could be read
  std::string scalarType;
  std::vector<std::string> values;  // kStdTags, then the extra tags
  std::vector<bool> present;
  dicomproto::StoredVoxels stored;  // where the voxels lie, when it may read them
  SharedElementTexts elements;  // every element, when stored.at is set (else null)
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
  DicomUnitProblem problem;  // why, as the position check of its files words it
};

struct FolderScan {
  std::vector<ScanRecord> records;
  std::vector<Series> series;
  std::vector<LoadUnit> units;
  std::vector<Refusal> refused;
  std::vector<DicomTagKey> extra;  // the tags read beside kStdTags
  bool listed = false;
  bool cancelled = false;  // cancelled while the folder was listed or its files read
  std::string error;
  DicomReason reason;  // error as a code and its arguments
};

// The header fields (kStdTags, then `extra`) of each file, read by the pool;
// a file that cannot be read is kept with ok false and its reason. error
// and reason tell why the run did not end (no reader, out of time,
// cancelled).
std::vector<ScanRecord> scanFiles(ReaderPool& pool, const std::vector<std::string>& paths,
                                  const std::vector<DicomTagKey>& extra, std::string* error,
                                  DicomReason* reason = nullptr);
// Lists, reads and groups the files of a folder into out.
void scanFolder(ReaderPool& pool, const char* directory, bool recursive,
                const std::vector<DicomTagKey>& extra, FolderScan* out);
// A series with damaged files is not loaded: its slices would not be
// evenly spaced, nor its slice distance right. The problem (kind None when
// it has none).
DicomUnitProblem damagedProblem(const LoadUnit& s);

}  // namespace dicomread

#endif
