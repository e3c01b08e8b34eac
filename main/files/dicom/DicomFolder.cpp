// The public functions that scan a folder or read files' headers, and the
// folder scan behind a command (DicomFolder); its loads are in DicomReader.cpp.
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomReaderTesting.h"

#include "files/dicom/DicomPositions.h"
#include "files/dicom/DicomSeriesScan.h"
#include "files/dicom/DicomWatch.h"

#include "DicomReasonCodes.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>


using namespace dicomread;

// ------------------------------------------------------------ public functions

namespace {

// Entries keep the order of scan.units and scan.refused, so an index into the overview's lists is
// also the index that DicomFolder::unitProblem() and DicomFolder::refusal() take. Sorting or
// filtering here would break that match.
DicomSeriesOverview overviewOf(const FolderScan& scan) {
  DicomSeriesOverview out;
  for (const LoadUnit& u : scan.units) {
    DicomSeriesEntry e;
    e.uid = u.uid;
    e.byEchoTime = u.byEchoTime;
    e.echoTime = u.echoTime;
    if (!u.files.empty()) {  // else damaged files alone: 0 x 0 x 0
      // The first file's size stands for the whole unit; the other files' sizes are not compared
      // here.
      const ScanRecord& f = *u.files.front();
      e.columns = static_cast<int>(integerValue(f.value(kColumns)));
      e.rows = static_cast<int>(integerValue(f.value(kRows)));
    }
    // Readable files only: a unit with 18 readable and 2 damaged files shows 18 here, while
    // unitProblem() gives it a total of 20.
    e.files = u.files.size();
    out.series.push_back(std::move(e));
  }
  for (const Refusal& r : scan.refused) {
    DicomRefusedSeries e;
    e.uid = r.uid;
    // r.first is used without a check, so a refusal has to carry a record even when its texts are
    // empty.
    e.patientName = trimmed(r.first->value(kPatientName));
    e.description = trimmed(r.first->value(kSeriesDescription));
    e.files = r.files;
    e.positions = r.positions;
    out.refused.push_back(std::move(e));
  }
  return out;
}

// Works in two passes: each tag is first resolved to a column of the records' values, then each
// file copies those columns. The values and present flags of a file therefore stand in the order
// of tags, one for each tag asked for.
std::vector<DicomScannedSeries> scannedSeries(const FolderScan& scan,
                                              const std::vector<DicomTagKey>& tags) {
  std::vector<DicomScannedSeries> out;
  std::vector<size_t> columns;
  for (DicomTagKey t : tags) {
    // SIZE_MAX means not found yet, and both searches stop once it is replaced. The standard tags
    // take the first kStdTagCount columns and the scan's extra tags follow, so the second extra
    // tag is column kStdTagCount + 1.
    size_t c = SIZE_MAX;
    for (size_t k = 0; k < kStdTagCount && c == SIZE_MAX; ++k)
      if (kStdTags[k] == t) c = k;
    for (size_t k = 0; k < scan.extra.size() && c == SIZE_MAX; ++k)
      if (scan.extra[k] == t) c = kStdTagCount + k;
    columns.push_back(c);
  }
  for (const Series& s : scan.series) {
    // DicomImport takes files.front() of each series without a check and relies on this skip. The
    // damaged files of a skipped series are not in this result either; DicomFolder::unreadable()
    // lists them.
    if (s.files.empty()) continue;  // no file of it can be read
    DicomScannedSeries ds;
    ds.uid = s.uid;
    for (const ScanRecord* r : s.damaged) ds.damaged.push_back({r->path, r->code, r->args});
    for (const ScanRecord* r : s.files) {
      DicomScannedFile f;
      f.path = r->path;
      for (size_t c : columns) {
        // A tag the scan did not read still has column SIZE_MAX, which fails this test. It gives
        // an empty text and present false, and keeps the later values in their places.
        const bool known = c < r->values.size();
        f.values.push_back(known ? trimmed(r->values[c]) : std::string());
        f.present.push_back(known && r->present[c]);
      }
      ds.files.push_back(std::move(f));
    }
    out.push_back(std::move(ds));
  }
  return out;
}

}  // namespace

// A scan error goes to standard output alone. The overview is built from whatever the scan holds,
// so the caller cannot tell a failed scan from an empty folder by the result.
DicomSeriesOverview describeDicomSeries(const char* directory, bool recursive) {
  Session session;
  FolderScan scan;
  scanFolder(session.pool, directory, recursive, {}, &scan);
  if (scan.listed && !scan.error.empty())
    std::cout << "Could not scan [" << directory << "]: " << scan.error << std::endl;
  return overviewOf(scan);
}

// Runs a full scan for the number alone, so counting and then listing reads the folder twice.
// Refused series are not counted.
int countDicomSeries(const char* directory, bool recursive) {
  return static_cast<int>(describeDicomSeries(directory, recursive).series.size());
}

// One text for each unit, columns x rows x files, such as "512 x 512 x 120". When there is no
// unit, the list holds one empty text, so its size is at least 1 and does not tell whether a
// series was found.
std::vector<std::string> listDicomSeries(const char* directory, bool recursive) {
  std::vector<std::string> out;
  for (const DicomSeriesEntry& e : describeDicomSeries(directory, recursive).series)
    out.push_back(std::to_string(e.columns) + " x " + std::to_string(e.rows) + " x " +
                  std::to_string(e.files));
  if (out.empty()) out.push_back(std::string());
  return out;
}

std::vector<DicomScannedSeries> scanDicomSeries(const char* directory, bool recursive,
                                                const std::vector<DicomTagKey>& tags) {
  Session session;
  FolderScan scan;
  // The tags go to the scan as its extra tags, so that scannedSeries() finds a column for those
  // that are not standard.
  scanFolder(session.pool, directory, recursive, tags, &scan);
  return scannedSeries(scan, tags);
}

// Readable files come first in slice order and the unreadable ones follow in the order of the
// records. With a and c readable and b not, b ends up last wherever it stood in the input.
std::vector<std::string> sortDicomFilesBySlice(const std::vector<std::string>& files,
                                               bool direct) {
  Session session;
  std::vector<ScanRecord> records = scanFiles(session.pool, files, {}, nullptr);
  // Holds pointers into records, which must stay unchanged until the paths have been copied out
  // below.
  std::vector<const ScanRecord*> good;
  std::vector<std::string> bad;
  for (const ScanRecord& r : records) {
    if (r.ok)
      good.push_back(&r);
    else
      bad.push_back(r.path);
  }
  std::vector<std::string> out;
  for (const ScanRecord* r : sliceOrder(good, direct)) out.push_back(r->path);
  out.insert(out.end(), bad.begin(), bad.end());
  return out;
}

// Result i belongs to paths[i], since each outcome is stored by its index. A file that fails keeps
// its reason in its own entry and leaves the others as they are.
std::vector<DicomFileElements> readDicomElements(const std::vector<std::string>& paths,
                                                bool upToPixelData,
                                                const DicomProgressHandler& progress) {
  // Sized once, before the run: the handlers below keep references to its entries, and growing the
  // vector would leave them dangling.
  std::vector<DicomFileElements> out(paths.size());
  if (paths.empty()) return out;
  Session session(progress);
  ReaderPool& pool = session.pool;
  // Sets the code, its arguments and the English text together, so that the three agree. It leaves
  // ok alone, which is false at each place it is called.
  auto refuse = [](DicomFileElements& f, uint16_t code, std::vector<std::string> args) {
    f.code = code;
    f.args = std::move(args);
    f.error = dicomReasonEnglish(f.code, f.args);
  };
  auto request = [&](size_t i, const RequestPlace& at) {
    return elementsRequest(at, paths[i], upToPixelData);
  };
  bool ran = pool.run(paths.size(), 1, kQueueDepth, 0, request, [&](size_t i, const Outcome& o) {
    DicomFileElements& f = out[i];
    // Tested before the reply is parsed: the reason of a died request comes with the outcome and
    // not from its data.
    if (o.died) {
      refuse(f, o.reason, o.reasonArgs);
      return true;
    }
    dicomproto::Reader r(o.data, o.size);
    if (!o.ok) {
      // A refusal ends in one of three ways: the reply cannot be parsed, it has words but no code,
      // or it has a code from which the text is made.
      ReaderRefusal refusal;
      if (!readRefusal(r, &refusal))
        refuse(f, dicomreason::kUnreadableReply, {});
      else if (refusal.code == 0 && !refusal.message.empty())
        f.error = refusal.message;  // a refusal without a code: the reader's words
      else
        refuse(f, refusal.code, refusal.args);
      return true;
    }
    std::vector<DicomElementText> elements;
    // Bytes left over after the elements count as a broken reply, so a list that only parses in
    // part is not handed out.
    f.ok = readElements(r, &elements) && r.atEnd();
    if (!f.ok) {
      refuse(f, dicomreason::kUnreadableReply, {});
      return true;
    }
    // The texts decoded beside the run; not taken when it was stopped first.
    pool.decodeTexts(std::move(elements), [&f](std::vector<DicomElementText>* e) {
      // A null pointer means the texts were not decoded. The ok set above is then taken back while
      // error stays empty, and that pair is what the loop after the run looks for.
      if (e)
        f.elements = std::move(*e);
      else
        f.ok = false;
    });
    return true;
  });
  if (!ran) {
    const DicomReason why = session.watch.reason(pool);
    // Fills in only the entries that have neither a result nor a reason of their own. Files
    // finished before the run ended keep their elements, and refused files keep their specific
    // reason.
    for (DicomFileElements& f : out)
      if (!f.ok && f.error.empty()) {
        if (why.code)
          refuse(f, why.code, why.args);
        else
          f.error = pool.error();
      }
  }
  return out;
}

namespace {

// Sets ok without looking at the record's own flag, so callers pass only records that were read.
// readDicomFileGeometry() tests r.ok first, and recordsOf() drops the others.
DicomFileGeometry geometryOf(const ScanRecord& r) {
  DicomFileGeometry g;
  g.ok = true;
  g.columns = static_cast<int>(integerValue(r.value(kColumns)));
  g.rows = static_cast<int>(integerValue(r.value(kRows)));
  // A file without the frames tag counts as one frame.
  g.frames = r.present[kFrames] ? static_cast<int>(integerValue(r.value(kFrames))) : 1;
  std::vector<double> ps = parseNumbers(r.value(kPixelSpacing));
  // A missing spacing value is taken as 1 before usableSpacing() sees it: a text with the single
  // number 0.5 passes on 0.5 and 1.
  g.pixelSpacing[0] = usableSpacing(ps.size() > 0 ? ps[0] : 1);
  g.pixelSpacing[1] = usableSpacing(ps.size() > 1 ? ps[1] : 1);
  g.sliceSpacing = narrowed(sliceSpacingOf(r.value(kSpacingBetween), r.value(kThickness)));
  g.hasPosition = positionOf(r, g.position);
  std::vector<double> loc = parseNumbers(r.value(kSliceLocation));
  // An infinite or NaN location is treated like a missing one, and hasSliceLocation is not set.
  if (!loc.empty() && std::isfinite(loc[0])) {
    g.hasSliceLocation = true;
    g.sliceLocation = loc[0];
  }
  g.pixelType = r.scalarType;
  return g;
}

}  // namespace

DicomFileGeometry readDicomFileGeometry(const char* path) {
  DicomFileGeometry g;
  if (!path) {
    g.error = "no file";
    return g;
  }
  Session session;
  std::string error;
  std::vector<ScanRecord> recs = scanFiles(session.pool, {std::string(path)}, {}, &error);
  const ScanRecord& r = recs[0];
  if (!r.ok) {
    g.error = error.empty() ? "not a readable DICOM file" : error;
    return g;
  }
  return geometryOf(r);
}

DicomFolder::DicomFolder(DicomProgressHandler progress) : progress_(std::move(progress)) {}
DicomFolder::~DicomFolder() = default;

bool DicomFolder::scan(const char* directory, bool recursive,
                       const std::vector<DicomTagKey>& extra) {
  // Replaces the former scan, so record pointers taken from it must not outlive this call.
  scan_.reset(new FolderScan);
  overview_ = DicomSeriesOverview();
  {
    // The session ends with this block, before the results are looked at. The scan outlives it
    // because the folder object owns it.
    Session session(progress_);
    scanFolder(session.pool, directory, recursive, extra, scan_.get());
  }
  cancelled_ = scan_->cancelled;
  error_ = scan_->error;
  reason_ = scan_->reason;
  if (scan_->listed && !error_.empty() && !cancelled_)
    std::cout << "Could not scan [" << (directory ? directory : "") << "]: " << error_
              << std::endl;
  // Built after a failed scan as well, so the overview matches scan_ whatever this returns.
  overview_ = overviewOf(*scan_);
  return scan_->listed && error_.empty();
}

// Also empty before the first scan and after one that ended with an error, so an empty list alone
// does not mean that every file could be read.
std::vector<DicomReason> DicomFolder::unreadable() const {
  std::vector<DicomReason> out;
  if (!scan_ || !scan_->error.empty()) return out;
  for (const ScanRecord& r : scan_->records)
    if (!r.ok) out.push_back({r.path, r.code, r.args});
  return out;
}

// The part of unreadable() whose series is not known: a damaged file with a UID is left out here.
std::vector<DicomReason> DicomFolder::unreadableOfUnknownSeries() const {
  std::vector<DicomReason> out;
  if (!scan_ || !scan_->error.empty()) return out;
  for (const ScanRecord& r : scan_->records)
    if (!r.ok && r.damagedUid.empty()) out.push_back({r.path, r.code, r.args});
  return out;
}

std::vector<DicomScannedSeries> DicomFolder::series(const std::vector<DicomTagKey>& tags) const {
  return scan_ ? scannedSeries(*scan_, tags) : std::vector<DicomScannedSeries>();
}

namespace {

// The result follows the order of files, not that of the scan. A path must match the scan's text
// exactly; one that is unknown or unreadable is dropped without notice, and one given twice comes
// back twice. The pointers are good until the next scan.
std::vector<const ScanRecord*> recordsOf(const FolderScan* scan,
                                         const std::vector<std::string>& files) {
  std::vector<const ScanRecord*> out;
  if (!scan) return out;
  std::map<std::string, const ScanRecord*> byPath;
  for (const ScanRecord& r : scan->records)
    if (r.ok) byPath[r.path] = &r;
  for (const std::string& f : files) {
    auto it = byPath.find(f);
    if (it != byPath.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace

// Uses the headers already scanned and reads no file again. Paths the scan does not know drop out,
// so the result can be shorter than files.
std::vector<std::string> DicomFolder::sliceOrdered(const std::vector<std::string>& files,
                                                   bool direct) const {
  std::vector<std::string> out;
  for (const ScanRecord* r : sliceOrder(recordsOf(scan_.get(), files), direct))
    out.push_back(r->path);
  return out;
}

DicomFileGeometry DicomFolder::geometry(const std::string& file) const {
  std::vector<const ScanRecord*> r = recordsOf(scan_.get(), {file});
  if (r.empty()) {
    DicomFileGeometry g;
    g.error = "not a readable DICOM file of the scan";
    return g;
  }
  return geometryOf(*r.front());
}

// The files are checked in the order given, so sort them first, as DicomImport::selectFiles() does
// with sliceOrdered().
DicomUnitProblem DicomFolder::checkFiles(const std::vector<std::string>& files,
                                         double* step) const {
  std::vector<const ScanRecord*> r = recordsOf(scan_.get(), files);
  // recordsOf() drops what it does not find, so a difference in size means that at least one file
  // is unknown to the scan or unreadable.
  if (r.size() != files.size()) {
    DicomUnitProblem p;
    p.kind = DicomUnitProblem::NotLoaded;
    p.code = dicomreason::kNotOfTheScan;
    p.detail = dicomReasonEnglish(p.code, {});
    *step = 0;
    return p;
  }
  return checkPositions(r, step);
}

// An index out of range gives a default problem, not an error.
DicomUnitProblem DicomFolder::refusal(size_t k) const {
  if (!scan_ || k >= scan_->refused.size()) return DicomUnitProblem();
  return scan_->refused[k].problem;
}

// Looks for the cheapest reason first: a bad index, then damaged files, then the positions.
// Damaged files hide a position problem, as the positions are not checked then.
DicomUnitProblem DicomFolder::unitProblem(size_t index) const {
  DicomUnitProblem p;
  if (!scan_ || index >= scan_->units.size()) {
    p.kind = DicomUnitProblem::NotLoaded;
    p.code = dicomreason::kNoSuchSeries;
    p.args = {std::to_string(index)};
    p.detail = dicomReasonEnglish(p.code, p.args);
    return p;
  }
  const LoadUnit& unit = scan_->units[index];
  if (!unit.damaged.empty()) {
    // As the load words it, without its lines on standard output.
    p.kind = DicomUnitProblem::Damaged;
    // Names the first damaged file only; count and total tell how many there are, such as 2 of 20.
    p.file = unit.damaged.front()->path;
    p.detail = unit.damaged.front()->error;
    p.code = unit.damaged.front()->code;
    p.args = unit.damaged.front()->args;
    p.count = unit.damaged.size();
    p.total = unit.damaged.size() + unit.files.size();
    return p;
  }
  // checkPositions() needs a place for the step, which is not used here.
  double step = 0;
  return checkPositions(sliceOrder(unit.files, false), &step);
}
