// The public functions that load: a series of a folder, a single file, a
// list of files, a unit of a DicomFolder's scan. Each load is a UnitLoad
// (DicomUnitLoad.h); the positions' check and the slice order come first
// (DicomPositions.h).
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomReaderTesting.h"

#include "files/dicom/DicomPositions.h"
#include "files/dicom/DicomSeriesScan.h"
#include "files/dicom/DicomUnitLoad.h"
#include "files/dicom/DicomWatch.h"

#include "DicomReasonCodes.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

using namespace dicomread;

namespace {

// Loads one unit of a scan: refused when it has damaged files or its
// positions fail the check; the slice distance is the positions' fitted
// step (the library's slice spacing only when asked for and agreeing with
// it, for one file, or where no file has a position). Shared by the plain
// loads and DicomFolder.
VARO::Image* loadUnitOf(ReaderPool& pool, const LoadUnit& s, bool byImageNumber, bool sortDirect,
                        bool useGdcmSpacing, DicomUnitProblem* problem) {
  *problem = damagedProblem(s);
  // Damaged files refuse the unit before its positions are looked at, so the problem reported is
  // the damage and not a gap it may have caused.
  if (problem->kind != DicomUnitProblem::None) {
    t_lastError = describeDicomUnitProblem(*problem);
    return nullptr;
  }
  const UnitFit fit = fitUnit(s.files);
  // Ordering by image number ignores sortDirect. The fit above takes the files as grouped, so
  // neither choice of order changes its verdict.
  std::vector<const ScanRecord*> order =
      byImageNumber ? imageNumberOrder(s.files) : sliceOrder(s.files, sortDirect);
  std::cout << " -----Finish sorting" << std::endl;
  *problem = fit.problem;
  if (problem->kind != DicomUnitProblem::None) {
    t_lastError = describeDicomUnitProblem(*problem);
    std::cout << "Series " << s.uid << (s.byEchoTime ? " (echo time " + s.echoTime + ")" : "")
              << " is not loaded: " << t_lastError << std::endl;
    return nullptr;
  }

  const ScanRecord& firstFile = *order.front();
  const size_t n = order.size();
  // The stated spacing comes from the first file of the load order, so reversing the order can
  // take it from the file at the other end of the stack.
  const double stated = sliceSpacingOf(firstFile.value(kSpacingBetween), firstFile.value(kThickness));
  const float libSpacing = narrowed(stated);
  // This value stands for one file and for an unplaced unit; only the branch for several placed
  // files below can replace it.
  float distance = std::fabs(libSpacing);
  if (fit.unplaced) {
    std::cout << "Series " << s.uid << (s.byEchoTime ? " (echo time " + s.echoTime + ")" : "")
              << ": " << describeDicomUnplacedUnit(std::fabs(libSpacing)) << std::endl;
  } else if (n > 1) {
    const float byPosition = static_cast<float>(fit.step);
    // Either test is enough, and both ignore the sign. With a step of 2.5 and a stepPrecision of
    // 0.01, a stated 2.505 passes the first (0.005 off); 2.52 is 0.02 off and agrees only if a
    // grid of that spacing still reproduces the written positions.
    const bool agree =
        std::fabs(std::fabs(static_cast<double>(libSpacing)) - fit.step) <= fit.stepPrecision ||
        spacingExplainsPositions(fit, std::fabs(stated));
    // The fitted step wins unless the caller asked for the stated spacing and it agrees, so a
    // wrong header value cannot stretch the volume.
    if (!useGdcmSpacing || !agree) distance = byPosition;
    if (useGdcmSpacing && !agree)
      std::cout << "The slice spacing " << std::fabs(libSpacing) << " of [" << firstFile.path
                << "] differs from the step " << byPosition
                << " of the image positions: the positions hold" << std::endl;
  }
  std::vector<std::string> files;
  for (const ScanRecord* r : order) files.push_back(r->path);
  // The paths and the scan records go in together and must stay in the same order, entry for
  // entry. By image number, only first frames are taken and the time spacing is 1; otherwise the
  // time spacing is the stated slice spacing.
  UnitLoad load(pool, files, byImageNumber ? Layout::FirstFrames : Layout::Series, distance,
                byImageNumber ? 1.0f : std::fabs(libSpacing), &std::cout, order);
  VARO::Image* img = load.run();
  // A cancelled load leaves the problem at None, so that callers can tell it from a failure.
  // Without a current watch, a null volume counts as a failure.
  if (!img && !(Watch::current() && Watch::current()->cancelled())) {
    problem->kind = DicomUnitProblem::NotLoaded;
    problem->detail = t_lastError;
    problem->file = t_lastReason.file;
    problem->code = t_lastReason.code;
    problem->args = t_lastReason.args;
  }
  return img;
}

// Shared by loadDicomSeries and loadDicomSeriesByImageNumber.
VARO::Image* loadSeries(const char* directory, bool recursive, unsigned int seriesIndex,
                        bool byImageNumber, bool sortDirect, bool useGdcmSpacing) {
  std::cout << "Dir Name :[" << (directory ? directory : "") << "]" << std::endl;
  Session session;
  FolderScan scan;
  scanFolder(session.pool, directory, recursive, {}, &scan);
  std::cout << " -----Finish parsing :[" << (directory ? directory : "") << "]" << std::endl;
  if (!scan.listed || !scan.error.empty()) {
    std::cout << "Could not scan [" << (directory ? directory : "") << "]: " << scan.error
              << std::endl;
    return nullptr;
  }
  if (seriesIndex >= scan.units.size()) {
    // A reason already recorded is kept, as it may explain why the series is absent; the bare
    // index message is used only when there is none.
    if (t_lastError.empty())
      setLastFailure(std::string(), dicomreason::kNoSuchSeries, {std::to_string(seriesIndex)});
    return nullptr;
  }
  session.watch.at(DicomProgressPoint::Unit, seriesIndex);
  DicomUnitProblem problem;
  // The problem itself is dropped here; callers of the plain loads learn the reason through
  // lastDicomError and lastDicomReason.
  return loadUnitOf(session.pool, scan.units[seriesIndex], byImageNumber, sortDirect,
                    useGdcmSpacing, &problem);
}

}  // namespace

// ------------------------------------------------------------ public functions

std::string lastDicomError() { return t_lastError; }
DicomReason lastDicomReason() { return t_lastReason; }


VARO::Image* loadDicomSeries(const char* directory, bool recursive, unsigned int seriesIndex,
                             bool sortDirect, bool useGdcmSpacing) {
  return loadSeries(directory, recursive, seriesIndex, false, sortDirect, useGdcmSpacing);
}

VARO::Image* loadDicomSeriesByImageNumber(const char* directory, bool recursive,
                                          unsigned int seriesIndex, bool useGdcmSpacing) {
  // The false for sortDirect has no effect, because the image number order never reads it.
  return loadSeries(directory, recursive, seriesIndex, true, false, useGdcmSpacing);
}

VARO::Image* loadDicomFile(const char* path) {
  std::cout << "File Name :[" << (path ? path : "") << "]" << std::endl;
  // Cleared before the null check, so a null path returns null with an empty reason instead of the
  // previous call's failure.
  t_lastError.clear();
  t_lastReason = DicomReason();
  if (!path) return nullptr;
  Session session;
  return UnitLoad(session.pool, {std::string(path)}, Layout::SingleFile, 0, 1, &std::cout).run();
}

VARO::Image* assembleDicomVolume(const std::vector<std::string>& files, float sliceDistance,
                                 float spacingT, DicomAssembly how, std::ostream* headerLines,
                                 const DicomProgressHandler& progress) {
  t_lastError.clear();
  t_lastReason = DicomReason();
  Session session(progress);
  session.watch.at(DicomProgressPoint::Unit);
  // The caller's file order and slice distance are used as given; no position check or sorting
  // happens on this path.
  return UnitLoad(session.pool, files, how == DicomAssembly::Series ? Layout::Series
                                                                   : Layout::FirstFrames,
                  sliceDistance, spacingT, headerLines)
      .run();
}

// Ends in one of three ways: a volume, null with a problem, or null with *cancelled set and the
// problem at None. A returned volume can still come with the problem's unplaced flag set.
VARO::Image* DicomFolder::loadUnit(size_t index, bool sortDirect, DicomUnitProblem* problem,
                                   bool* cancelled) {
  *problem = DicomUnitProblem();
  *cancelled = false;
  t_lastError.clear();
  t_lastReason = DicomReason();
  if (!scan_ || index >= scan_->units.size()) {
    *problem = unitProblem(index);
    return nullptr;
  }
  const LoadUnit& unit = scan_->units[index];
  Session session(progress_);
  session.watch.at(DicomProgressPoint::UnitStart, index);
  // Reporting 0 files done lets the handler cancel before any work on the unit. A false result
  // without a cancellation becomes NotLoaded, with the watch's own reason.
  if (!session.watch.report(0, unit.files.size())) {
    *cancelled = session.watch.cancelled();
    if (!*cancelled) {
      problem->kind = DicomUnitProblem::NotLoaded;
      problem->detail = session.watch.why(session.pool);
      const DicomReason why = session.watch.reason(session.pool);
      problem->code = why.code;
      problem->args = why.args;
    }
    return nullptr;
  }
  session.watch.at(DicomProgressPoint::Unit, index);
  // Asks for the stated spacing, which loadUnitOf still overrides with the fitted step where the
  // two disagree.
  VARO::Image* img = loadUnitOf(session.pool, unit, false, sortDirect, true, problem);
  // Cancellation counts only when no volume came back, so one finished just before the cancel is
  // still returned. The problem is reset because a refusal found meanwhile would otherwise be
  // reported along with the cancel.
  if (!img && session.watch.cancelled()) {
    *cancelled = true;
    *problem = DicomUnitProblem();
  }
  return img;
}
