// The position check of a load unit and the slice order of its files.
#ifndef TIVORE_DICOMPOSITIONS_H
#define TIVORE_DICOMPOSITIONS_H

#include "files/dicom/DicomSeriesScan.h"

#include <array>
#include <vector>

namespace dicomread {

// How a unit's files stand in space, and whether they make one volume.
//
// Every file must share the first file's Image Orientation (Patient)
// (within kSameOrientation in each direction cosine, or give none like it).
// The slice normal is that orientation's (row x column direction); a unit
// without orientation takes the line its positions run along, pointing
// where its largest component is positive. The positions must lie on one
// line, that line must run along the normal (a unit with an orientation
// whose positions leave its normal is tilted), and the positions must fit
// an even grid along the normal: some step and origin must reproduce every
// distance along the normal to within what writing the positions can
// explain (a minimax fit of distance against grid index). That is half a
// unit of the last decimal written for each component, the finest among
// the unit's files (writers drop trailing zeros: "2" beside "2.35" was
// written as precisely), projected onto the normal as the sum of
// |normal_k| * precision_k; at least 1 % of the step, for positions
// written to many decimals from values computed in single precision; less
// than half a step. A unit that fits no such grid is uneven, named by the
// two neighbouring files whose step disagrees most with the others'. Off
// the line the positions run along, a file may be twice that precision (in
// space) or 1 % of the step away. Across the normal (the tilt), a file's
// offset from the normal through the first file is as precise as the
// positions across it (sum of sqrt(1 - normal_k^2) * precision_k) and the
// normal itself over the stack's length (from the precision of the written
// orientation).
//
// A unit where no file has a position is not placed: its files stand in
// Instance Number order (unplaced), at the files' slice spacing.
struct UnitFit {
  DicomUnitProblem problem;  // kind None when the unit makes a volume
  double normal[3] = {0, 0, 1};
  double step = 0;  // the fitted step (0 for one file or an unplaced unit)
  // How far a stated slice spacing may differ from step and still agree:
  // the uncertainty of the fitted step.
  double stepPrecision = 0;
  bool unplaced = false;
  // Where the fit placed the files (a fit with a step), in their order
  // along the normal: their positions, their distances along the normal
  // from the first, their places on the grid; and how far a written
  // position may lie from the true one, in each component (half a unit of
  // the last decimal written) and along the normal.
  std::vector<std::array<double, 3>> positions;
  std::vector<double> along, index;
  double componentPrecision[3] = {0, 0, 0};
  double positionPrecision = 0;
};
UnitFit fitUnit(const std::vector<const ScanRecord*>& files);

// Whether a stated slice spacing reproduces every written position of a
// fitted unit within half a unit of its last decimal: some grid of that
// step, along the normal or along the line of the positions themselves,
// passes within the positions' written precision of each of them.
bool spacingExplainsPositions(const UnitFit& fit, double spacing);

// The check alone: fitUnit's problem (with its unplaced flag) and step.
DicomUnitProblem checkPositions(const std::vector<const ScanRecord*>& files, double* step);

// Two orientations agree when no direction cosine differs by more.
constexpr double kSameOrientation = 1e-4;
// The first file (in the given order) whose orientation differs from the
// first file's: OrientationsDiffer naming both, else kind None.
DicomUnitProblem orientationProblem(const std::vector<const ScanRecord*>& files);

// A file's Image Position (Patient); false when it has no usable one.
bool positionOf(const ScanRecord& r, double p[3]);
// The distance of a file along a unit normal; false without a position.
bool distanceAlong(const ScanRecord& r, const double normal[3], double* along);
// The slice normal of a unit: see UnitFit (the z axis when neither its
// orientation nor its positions give one).
void unitNormal(const std::vector<const ScanRecord*>& files, double normal[3]);

// A file's Image Orientation (Patient): its six numbers, empty when it
// gives no usable one.
std::vector<double> orientationOf(const ScanRecord& r);
// The unit normal (row x column direction) of an Image Orientation
// (Patient); false when it gives none. The one slice normal of the program.
bool unitNormalOf(const std::vector<double>& o, double normal[3]);
// Ascending distance along the unit normal, ties by Instance Number, then
// path; reversed unless direct.
std::vector<const ScanRecord*> sliceOrder(std::vector<const ScanRecord*> files, bool direct);
// Descending Image Number, as imageNumberGreater orders data sets.
std::vector<const ScanRecord*> imageNumberOrder(const std::vector<const ScanRecord*>& files);

// Half a unit of the last decimal written in a DS text ("0.62": 0.005,
// "1.5e+01": 0.5, "2": 0.5); NaN when it is no number.
double writtenPrecision(const std::string& text);

}  // namespace dicomread

#endif
