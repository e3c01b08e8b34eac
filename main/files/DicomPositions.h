// The position check of a load unit and the slice order of its files.
#ifndef TIVORE_DICOMPOSITIONS_H
#define TIVORE_DICOMPOSITIONS_H

#include "files/DicomSeriesScan.h"

#include <vector>

namespace dicomread {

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
