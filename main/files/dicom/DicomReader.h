// DICOM input: reading single files and series of a folder into voxel
// volumes, counting and listing the series of a folder.
//
// Qt-free; progress and diagnostics are plain lines on standard output.
// The sources: DicomReaderPool.cpp (the reader children and their
// protocol), DicomSeriesScan.cpp (the folder scan, grouping into series and
// echo split), DicomPositions.cpp (the position check and slice order),
// DicomFolder.cpp (the scans and DicomFolder), DicomReader.cpp (the loads),
// DicomUnitLoad.cpp (one load: plan, read, check, finish) with its ways of
// reading (DicomStoredRead.cpp, DicomDecodedRead.cpp) and its volume
// (DicomVolumePlacer.cpp). The tests' hooks: DicomTestHooks.h.
//
// Every file is parsed by the DICOM library in a separate reader program
// (tivore_dicomreader, beside the running executable), started with
// posix_spawn: requests travel through a unix socket, results through a
// pipe, voxels through a sealed shared-memory file of the reader's, from
// which this program copies them into its volume (no reader can reach any
// other memory of this program). The library aborts the process on some
// damaged (and even some valid) files; here that only ends the reader's
// worker (a fork of the reader, which carries on with a fresh one), and the
// file is treated as damaged. A reader silent for 30 s is killed and its
// file treated alike. So no file, however broken, ends this program: a read
// gives null and a message, a scan goes on after the damaged file. Idle
// readers are kept for the next call (their start-up costs tens of
// milliseconds); several decode the files of a large series in parallel.
// Where a scan found every file of a series stored as a load gives its
// voxels, this program reads them from the files itself, on threads of its
// own, while the file is the one scanned (DicomStoredRead.cpp). No file is
// read on the calling thread: it waits, telling the progress handler, which
// can cancel, as it does for the readers.
//
// Grouping: a series is the files of a folder that parse and carry a
// non-empty Series Instance UID (0020,000E); series are numbered in
// ascending byte order of their trimmed UIDs; the files of a series "as
// grouped" stand in path order. A damaged file whose UID can still be read
// belongs to its series as a damaged file: such a series is refused (with
// the reason) rather than loaded with a gap.
// Series as the plain load takes them: a series whose files repeat an image
// position (the same Image Position (Patient) within 1e-3 mm) is split into
// one series per Echo Time (0018,0081) text, in ascending echo time, when
// each echo time holds every position once; otherwise it is refused (no
// volume, no series index). countDicomSeries, listDicomSeries and the
// series index of the loaders count these; the interactive import's scan
// (scanDicomSeries) keeps whole series.
// A unit (a series, or one echo time of it) loads whole or not at all: its
// files' positions must lie on a line and fit an even grid along the slice
// normal, within the precision their texts are written with
// (DicomFolder::checkFiles, the one check of every load, DicomPositions.h),
// and the files must share one Image Orientation (Patient) (a refused
// series whose files differ in it says so); a gap names the missing
// position, an uneven step the files around it.
// The slice distance is the grid's fitted step; the library's slice spacing
// is used only for one file, where asked for and agreeing with the step, or
// where no file has a position (its slices then stand in Instance Number
// order, and the load says they could not be placed).
// A series volume's orientation holds the files' row and column directions
// and, as its third column, the direction in which its slice index rises
// (the writer places its files along it); its position is that of the first
// file of the load order, which ends up in the last voxel slice.
// Slice order: ascending distance of Image Position (Patient) along the
// normal (row x column direction of the first file's Image Orientation
// (Patient); without one, the line the positions run along), ties by
// Instance Number, then by path; reverse order is that list reversed.
// The slice spacing of a file: |Spacing Between Slices| when it is a usable
// spacing, else |Slice Thickness|, else 1. Every spacing of a volume that is
// not a positive, finite, normal float is read as 1, with one line on
// standard error (a single file keeps the sign of its pixel spacing).
#ifndef TIVORE_DICOMREADER_H
#define TIVORE_DICOMREADER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VARO {
class Image;
}

// ------------------------------------------------------------------ readers

// Progress of a scan or load: while it waits for the reader children, or
// for its own threads that list the folder (0 of 0 files) or read files,
// about every 40 ms, the handler gets the files done and the files in all
// of the current step; returning false cancels (a scan then finds no
// series, a load gives null) at once, even while a read does not return. A
// handler belongs to the work it is given to (a DicomFolder, or one call);
// the plain functions report to none.
typedef std::function<bool(size_t done, size_t total)> DicomProgressHandler;

// One series as the plain load takes it, by series index.
struct DicomSeriesEntry {
  std::string uid;           // trimmed Series Instance UID
  bool byEchoTime = false;   // one echo time of a series split by echo time
  std::string echoTime;      // that Echo Time text (trimmed) when byEchoTime
  int columns = 0, rows = 0; // of its first file as grouped
  size_t files = 0;
};
// A series the plain load refuses: its files repeat image positions, and not
// as one set of positions per echo time.
struct DicomRefusedSeries {
  std::string uid;
  std::string patientName, description;  // of its first file as grouped
  size_t files = 0;
  size_t positions = 0;  // distinct image positions among its files
};
struct DicomSeriesOverview {
  std::vector<DicomSeriesEntry> series;
  std::vector<DicomRefusedSeries> refused;
};
// Reads one DICOM file (one slice per frame) into a new volume, or null.
VARO::Image* loadDicomFile(const char* path);

// Why the last read of this thread (a file, a series, a folder scan, an
// assembled volume) failed: "<file>: <reason>" for a file that could not be
// read, else the reason alone; empty when it succeeded or gave no reason.
std::string lastDicomError();
// The same failure as a reason code of DicomReasonCodes.h and its
// arguments, for the window to word in the user's language; file: the file
// it concerns (empty when none). Code 0 when the failure has no code.
struct DicomReason {
  std::string file;
  uint16_t code = 0;
  std::vector<std::string> args;
};
DicomReason lastDicomReason();

// ------------------------------------------- building blocks for the import
// The interactive import uses these; all the DICOM library's work on files
// happens in the reader child.

// A tag as group << 16 | element, e.g. 0x0018'0081 for Echo Time.
typedef uint32_t DicomTagKey;

// One file of a scanned series: its path and the trimmed value texts of the
// tags asked for (an absent tag gives an empty text, present false).
struct DicomScannedFile {
  std::string path;
  std::vector<std::string> values;  // one per asked tag, in the asked order
  std::vector<bool> present;        // whether the file holds that tag
};

// One series of a scan: its trimmed Series Instance UID and its files as
// grouped (path order).
struct DicomScannedSeries {
  std::string uid;
  std::vector<DicomScannedFile> files;
  // Files that carry this UID but could not be read: path (file) and
  // reason. A series with any is not to be loaded (it would have a gap).
  std::vector<DicomReason> damaged;
};

// One top-level element of a file (file meta header included), in ascending
// tag order. name: the public dictionary's name, empty for private and
// unknown elements; value: the text of the value without trailing blanks and
// NULs, empty for binary values and sequences.
struct DicomElementText {
  uint16_t group = 0;
  uint16_t element = 0;
  std::string name;
  std::string value;
};

// The elements of one file as a load keeps them: one list shared by the
// scan that read it and the slice whose properties it gives.
typedef std::shared_ptr<const std::vector<DicomElementText>> SharedElementTexts;

// The elements of one file, or ok false and a message for a damaged file.
struct DicomFileElements {
  bool ok = false;
  std::string error;
  uint16_t code = 0;  // error as a reason code and its arguments
  std::vector<std::string> args;
  std::vector<DicomElementText> elements;
};

// Reads the top-level elements of every path (one reader child serves the
// list; a damaged file does not stop the others). Pixel data are not decoded.
// upToPixelData: the file is read only up to its Pixel Data (7FE0,0010), so
// what follows the pixel data cannot make it fail.
// progress: as DicomProgressHandler above, for this call.
std::vector<DicomFileElements> readDicomElements(const std::vector<std::string>& paths,
                                                 bool upToPixelData = false,
                                                 const DicomProgressHandler& progress = {});

// What the slice-distance choice of the import needs of a file.
struct DicomFileGeometry {
  bool ok = false;
  std::string error;
  int columns = 0, rows = 0, frames = 1;
  double pixelSpacing[2] = {1, 1};  // row spacing (y), column spacing (x)
  double sliceSpacing = 1;          // the file's slice spacing, see above
  double position[3] = {0, 0, 0};   // Image Position (Patient)
  bool hasPosition = false;
  double sliceLocation = 0;  // first value of Slice Location (0020,1041)
  bool hasSliceLocation = false;
  std::string pixelType;  // the library's pixel type text, e.g. "UINT16"
};

// How assembleDicomVolume turns the files into a volume.
enum class DicomAssembly {
  // every frame of each file (frame f of file i in slice i of frame f);
  // image properties and slice properties, unknown elements keyed
  // "gdcm::Unknown (GGGG, EEEE)"
  Series,
  // the first frame of each file, one frame; slice properties only, every
  // unknown element keyed "gdcm::Unknown"
  FirstFrames
};

// Builds a volume from files in their final order (file i is slice i before
// the mirroring along y and z, so slice n-1-i afterwards, with its slice
// properties): sizes, pixel type, spacing x and y, intercept and position
// from the first file; spacing z = sliceDistance, t = spacingT. Every file
// must match the first in columns, rows, frames, bits and samples. The
// orientation is set as for a series volume (see above). Writes the
// "Data Type", "Origin" and "Loaded Image, resolution" lines on standard
// output, and the "Dimensions", "Spacing" and "PixelType" lines before them
// on headerLines when it is not null. Null and a message naming the file on
// any failure; never a partial volume. progress: as DicomProgressHandler
// above, for this call.
VARO::Image* assembleDicomVolume(const std::vector<std::string>& files, float sliceDistance,
                                 float spacingT, DicomAssembly how, std::ostream* headerLines,
                                 const DicomProgressHandler& progress = {});

// ------------------------------------------------------------ one scan, many loads

// Why a unit (a series, or one echo time of it) is not loaded, for the
// caller to word. Positions are distances along the slice normal in mm.
struct DicomUnitProblem {
  enum Kind {
    None,
    Damaged,           // files of it could not be read: file, detail, count of total
    NoPosition,        // file has no usable Image Position (Patient), others have
    RepeatedPosition,  // file and otherFile lie at position
    MissingPosition,   // no file at position, between file and otherFile
    UnevenStep,        // file and otherFile lie step apart, the others expected
    NotLoaded,         // the assembly failed: detail (the reader's reason)
    NotOnALine,        // file lies offset mm off the line the other positions run along
    Tilted,            // file lies offset mm beside the slice normal through otherFile
                       // (the first along it): the positions do not run along the normal
    OrientationsDiffer // file and otherFile differ in Image Orientation (Patient):
                       // orientation and otherOrientation (empty: none given)
  };
  Kind kind = None;
  std::string file, otherFile;
  double position = 0, step = 0, expected = 0, offset = 0;
  size_t count = 0, total = 0;
  // Damaged, NotLoaded: the reason in English, and as a code of
  // DicomReasonCodes.h with its arguments (0 when it has none).
  std::string detail;
  uint16_t code = 0;
  std::vector<std::string> args;
  std::vector<double> orientation, otherOrientation;
  // With kind None: no file of the unit has a position, so its slices
  // could not be placed; they stand in Instance Number order at the
  // files' slice spacing.
  bool unplaced = false;
};
// The problem in English (standard output, lastDicomError).
std::string describeDicomUnitProblem(const DicomUnitProblem& p);
// The note of a unit loaded without positions (unplaced), in English, for
// standard output.
std::string describeDicomUnplacedUnit(double sliceSpacing);

// The folder scan behind a command: every file's header is read once; the
// units, the refused series, the unreadable files and the loads come from
// that one scan.
namespace dicomread {
struct FolderScan;
}
class DicomFolder {
 public:
  // progress: the handler of this folder's scans and loads.
  explicit DicomFolder(DicomProgressHandler progress = DicomProgressHandler());
  ~DicomFolder();
  DicomFolder(const DicomFolder&) = delete;
  DicomFolder& operator=(const DicomFolder&) = delete;

  // Scans directory (subfolders when recursive), reading `extra` tags beside
  // the ones every scan reads. False when the folder could not be listed,
  // the scan was cancelled or did not end (error()).
  bool scan(const char* directory, bool recursive, const std::vector<DicomTagKey>& extra = {});
  bool cancelled() const { return cancelled_; }
  const std::string& error() const { return error_; }
  // The same as a code and its arguments (code 0 when the scan ended).
  const DicomReason& reason() const { return reason_; }
  // The handler of the following scans and loads.
  void setProgressHandler(DicomProgressHandler progress) { progress_ = std::move(progress); }
  const DicomProgressHandler& progressHandler() const { return progress_; }

  // Units and refused series, as describeDicomSeries gives them.
  const DicomSeriesOverview& overview() const { return overview_; }
  // Files the pre-check or the library refused: path (file) and reason, in
  // path order.
  std::vector<DicomReason> unreadable() const;
  // Those of them whose Series Instance UID could not be read (an empty
  // file, a damaged head, a reader killed on it each time): each may be a
  // slice of any series loaded from the folder, which then lacks it.
  // (A file whose UID was read is a damaged file of that series, which is
  // not loaded.)
  std::vector<DicomReason> unreadableOfUnknownSeries() const;
  // The whole series (no echo split), as scanDicomSeries gives them; tags
  // must be among those every scan reads or the scan's extra tags.
  std::vector<DicomScannedSeries> series(const std::vector<DicomTagKey>& tags) const;
  // Files of this scan in slice order (direct: ascending along the normal).
  std::vector<std::string> sliceOrdered(const std::vector<std::string>& files, bool direct) const;
  // What the slice-distance choice needs of a file of this scan.
  DicomFileGeometry geometry(const std::string& file) const;
  // The position check of a unit (files of this scan): None when its
  // positions are distinct and evenly spaced; *step is their step then.
  DicomUnitProblem checkFiles(const std::vector<std::string>& files, double* step) const;
  // The problem of refused series k (its files share positions).
  DicomUnitProblem refusal(size_t k) const;
  // Why unit `index` would be refused before any of its files is loaded
  // (damaged files, positions): kind None when nothing stands in its way.
  DicomUnitProblem unitProblem(size_t index) const;

  // Loads unit `index`: null with *problem set when it is refused or its
  // assembly fails, null with *cancelled set when the user cancelled.
  VARO::Image* loadUnit(size_t index, bool sortDirect, DicomUnitProblem* problem,
                        bool* cancelled);

 private:
  std::unique_ptr<dicomread::FolderScan> scan_;
  DicomProgressHandler progress_;
  DicomSeriesOverview overview_;
  std::string error_;
  DicomReason reason_;
  bool cancelled_ = false;
};

// Whether the last scan or load of this thread ended because the progress
// handler cancelled it.
bool lastDicomCancelled();

// ------------------------------------------------------- reader child setup

// The reader program's path: the override when set, else
// "tivore_dicomreader" in the folder of the running executable.
std::string dicomReaderProgram();
// Milliseconds of silence after which a reader child is killed (30000).
int dicomReaderTimeoutMs();
// Milliseconds a scan or load (a call of the functions above) may go
// without a file read (120000): a folder of files that each stall a reader,
// or a folder listing or file read that does not return, ends there, as
// not read, while a long load that keeps reading goes on.
int dicomReaderBudgetMs();

#endif
