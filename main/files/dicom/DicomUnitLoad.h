// The load of one DICOM unit (a series, one echo time of it, a list of files
// or a single file) into a volume, as an object with named steps:
//   plan    the volume's sizes and voxel type: from the scan when it tells
//           enough (a guessed volume, made before any file is read), else
//           from the first file's load;
//   read    the files' voxels into the volume, one way of reading after the
//           other until one holds: the program's own read of voxels stored
//           in the files as a load gives them (DicomStoredRead.cpp), then the
//           reader children's decoding (DicomDecodedRead.cpp); a plan the
//           first file refutes is made again from that file;
//   check   every file in, the work neither cancelled nor out of time;
//   finish  properties, intercept, position, orientation and spacing, and
//           the console lines.
// The ways of reading tell the load of each file as it comes in (the first
// one decides or confirms the plan); its properties are merged meanwhile.
#ifndef TIVORE_DICOMUNITLOAD_H
#define TIVORE_DICOMUNITLOAD_H

#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomVolumePlacer.h"

#include "DicomReaderProtocol.h"
#include "DicomReasonCodes.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dicomread {

class ReaderPool;
struct ScanRecord;

// Why a load failed: the file and the reason as code and arguments.
struct Failure {
  std::string path;
  uint16_t code = dicomreason::kNone;
  std::vector<std::string> args;
  bool set() const { return code != dicomreason::kNone; }
};

// The sizes and voxel type of a file: what a reader's reply or the scan
// tells of it (sizes 0: not known), and the bytes of voxels it brings.
struct FileFacts {
  int32_t columns = 0, rows = 0, frames = 0, bits = 0, samples = 1;
  std::string scalar;  // the library's pixel type, e.g. "UINT16"
  float intercept = 0;
  uint64_t bytes = 0;
};

// What the scan read of a file's header: its sizes, pixel type and
// intercept, when it tells them all (else ok false).
FileFacts scannedHeader(const ScanRecord& r, bool* ok);

// How a way of reading ended: every file in, the plan or the way refuted
// (the next way, or the same with a plan made again, reads the unit), or
// failed (the failure set, or the work stopped: see UnitLoad::check).
enum class ReadResult { Done, Refuted, Failed };

class UnitLoad;

// One way of reading a unit's files into its volume.
class FileReading {
 public:
  virtual ~FileReading() = default;
  virtual ReadResult read(UnitLoad& load) = 0;
};
// The reader children decode the files; their voxels are copied out of the
// readers' shared memory.
std::unique_ptr<FileReading> decodedReading();
// The program reads the voxels from the files itself, where the scan found
// every file's stored as the plan has them (null when it did not, or stored
// reads are off).
std::unique_ptr<FileReading> storedReading(const UnitLoad& load);

class UnitLoad {
 public:
  // files: in their final order (file i is slice i before the mirroring);
  // scanned: their scan's records in that order, or empty (a list of files,
  // a single file). sliceDistance and spacingT: spacing z and t of a
  // series; header: where the "Dimensions", "Spacing" and "PixelType" lines
  // go (null: nowhere).
  UnitLoad(ReaderPool& pool, std::vector<std::string> files, Layout layout, float sliceDistance,
           float spacingT, std::ostream* header, std::vector<const ScanRecord*> scanned = {});
  ~UnitLoad();
  UnitLoad(const UnitLoad&) = delete;
  UnitLoad& operator=(const UnitLoad&) = delete;

  // Plans, reads, checks and finishes: the volume (the caller owns it), or
  // null with the failure printed and set as this thread's last.
  VARO::Image* run();

  // ---------------------------------------------- for the ways of reading
  ReaderPool& pool() { return pool_; }
  size_t count() const { return files_.size(); }
  const std::string& file(size_t i) const { return files_[i]; }
  Layout layout() const { return layout_; }
  // The scan's record of file i (null: not scanned).
  const ScanRecord* record(size_t i) const { return scanned_.empty() ? nullptr : scanned_[i]; }
  // What the scan read of file i's header (sizes 0 when it does not tell).
  const FileFacts& header(size_t i) const { return headers_[i]; }
  // The plan: set from the scan before any file is read, or by file 0.
  bool planned() const { return planned_; }
  bool plannedFromScan() const { return planned_ && fromScan_; }
  const FileFacts& plan() const { return plan_; }
  // The bytes of a frame, and those file i sends (its frames, the first
  // alone for first frames).
  uint64_t frameBytes() const;
  uint64_t fileBytes(int32_t frames) const;
  // The volume, made for the plan from the scan when it is not made yet;
  // null when there is no memory for it (the plan is then refuted).
  std::shared_ptr<Placer> plannedVolume(bool pagesAhead);
  const std::shared_ptr<Placer>& volume() const { return volume_; }
  // File 0 is in when its facts decided or confirmed the plan.
  bool firstIn() const { return firstIn_; }
  // File 0's facts: they confirm the plan made from the scan (else
  // Refuted), or make it and the volume (voxelsThere: whether its voxels
  // are where they are to be copied from, asked once its sizes and bytes
  // are found sound). Failed with the failure set.
  ReadResult takeFirst(const FileFacts& f, const std::function<bool()>& voxelsThere);
  // Whether file i's facts are the plan's (frames aside for first frames),
  // its bytes those they make; else the failure.
  bool fitsPlan(size_t i, const FileFacts& f);
  // The elements of file i: its own (a reader's reply fills them), or those
  // its scan read.
  void setOwnElements(size_t i, std::vector<DicomElementText>&& elements);
  void useScannedElements(size_t i);
  // The geometry the library derived for file i where it holds no
  // top-level element of it (a reader's reply tells it).
  void setDerivedGeometry(size_t i, const dicomproto::DerivedGeometry& g);
  // File i's geometry (a DerivedGeometry field) as the library gives it:
  // what its scan read (derived values included), else its element, else
  // what its load derived.
  std::string geometryText(size_t i, int field) const;
  // File i's voxels are in the volume: its properties are merged (in file
  // order, as far as the files before it are in). False with the failure.
  bool fileIn(size_t i);
  // Sets the failure (file i, code and arguments); false, for returning.
  bool fail(size_t i, uint16_t code, std::vector<std::string> args = {});
  const Failure& failure() const { return failure_; }
  void setFailure(const Failure& f) { failure_ = f; }
  void clearFailure() { failure_ = Failure(); }

 private:
  struct LoadedFile;

  void makePlan();
  ReadResult read();
  void restart(bool keepPlan);
  bool check(bool read);
  VARO::Image* finish();
  bool addIntercept(std::unique_ptr<VARO::Image>& img);
  void firstGeometry(int32_t frames);
  bool planConfirmedBy(const FileFacts& f) const;
  void printHeaderLines(const FileFacts& f) const;
  bool mergeReady();

  ReaderPool& pool_;
  const std::vector<std::string> files_;
  const Layout layout_;
  const float sliceDistance_, spacingT_;
  std::ostream* const header_;
  const std::vector<const ScanRecord*> scanned_;
  std::vector<FileFacts> headers_;

  FileFacts plan_;
  bool planned_ = false, fromScan_ = false;
  std::shared_ptr<Placer> volume_;
  std::vector<LoadedFile> loaded_;
  bool firstIn_ = false;
  // From file 0: the volume's depth and frames, intercept, spacing and
  // position.
  int depth_ = 0, framesOut_ = 0;
  float intercept_ = 0;
  float spacing_[4] = {1, 1, 1, 1};
  float position_[3] = {0, 0, 0};
  // Properties merged so far: files 0 .. merged_-1 (their slices given
  // their elements), and the series' own.
  size_t merged_ = 0;
  struct SeriesProperties;
  std::unique_ptr<SeriesProperties> seriesProperties_;
  Failure failure_;
};

}  // namespace dicomread

#endif
