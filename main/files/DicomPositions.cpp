// The position check of a load unit and the slice order of its files.
#include "files/DicomPositions.h"

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmTag.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <sstream>

namespace dicomread {

// ------------------------------------------------------------ a unit's positions

void unitNormal(const std::vector<const ScanRecord*>& files, double normal[3]) {
  normal[0] = 0;
  normal[1] = 0;
  normal[2] = 1;
  // unitNormalOf writes normal only when it succeeds, so a first file without a usable orientation
  // leaves the z axis set above.
  if (!files.empty()) unitNormalOf(orientationOf(*files.front()), normal);
}

// The dot product of position and normal is in millimetres only if normal has unit length. *along
// may hold a non-finite value after a false return, so use it only on true.
bool distanceAlong(const ScanRecord& r, const double normal[3], double* along) {
  std::vector<double> p = parseNumbers(r.value(kPosition));
  if (p.size() < 3 || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
    return false;
  *along = p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
  // Finite components can still overflow in the products or their sum.
  return std::isfinite(*along);
}

// Two files closer than this along the normal lie at the same position.
constexpr double kSameDistanceMm = 1e-3;

// Projects every file onto the normal, sorts by that distance and judges the gaps between
// neighbours. The first fault met is returned, and *step then stays 0.
DicomUnitProblem checkPositions(const std::vector<const ScanRecord*>& files, double* step) {
  DicomUnitProblem p;
  *step = 0;
  if (files.size() < 2) return p;  // one slice needs no place
  double normal[3];
  unitNormal(files, normal);
  struct At {
    double along;
    const ScanRecord* rec;
  };
  std::vector<At> at;
  for (const ScanRecord* r : files) {
    double along = 0;
    if (!distanceAlong(*r, normal, &along)) {
      p.kind = DicomUnitProblem::NoPosition;
      p.file = r->path;
      return p;
    }
    at.push_back({along, r});
  }
  // Breaking ties by path makes the reported pair the same whatever order the files came in.
  std::stable_sort(at.begin(), at.end(), [](const At& a, const At& b) {
    if (a.along != b.along) return a.along < b.along;
    return a.rec->path < b.rec->path;
  });
  std::vector<double> steps;
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    const double d = at[i + 1].along - at[i].along;
    // The list is sorted, so d is never negative. Returning here also keeps every collected step
    // above zero, which the division by expected below relies on.
    if (d <= kSameDistanceMm) {
      p.kind = DicomUnitProblem::RepeatedPosition;
      p.file = at[i].rec->path;
      p.otherFile = at[i + 1].rec->path;
      p.position = at[i].along;
      return p;
    }
    steps.push_back(d);
  }
  std::vector<double> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  // The lower median is a step that really occurs, and with an even count it favours the smaller
  // one. Files at 0, 5 and 15 mm give steps 5 and 10; index (2 - 1) / 2 = 0 picks 5, so the 10 is
  // seen as a gap. An average of 7.5 would fit neither.
  const double expected = sorted[(sorted.size() - 1) / 2];
  const double tolerance = dicomStepTolerance(expected);
  for (size_t i = 0; i < steps.size(); ++i) {
    const double d = steps[i];
    if (std::fabs(d - expected) <= tolerance) continue;
    // A gap of about a whole number of steps means absent slices; anything else is uneven spacing.
    // With 5 expected, a step of 10 gives whole = 2, one missing file, and its place is 5 mm past
    // the lower neighbour. A step of 7 rounds to 1 and is reported as uneven.
    const double whole = std::round(d / expected);
    p.file = at[i].rec->path;
    p.otherFile = at[i + 1].rec->path;
    p.step = d;
    p.expected = expected;
    // The tolerance grows with the number of steps spanned, as each may be off by its own share.
    if (whole >= 2 && std::fabs(d - whole * expected) <= whole * tolerance) {
      p.kind = DicomUnitProblem::MissingPosition;
      p.position = at[i].along + expected;
      p.count = static_cast<size_t>(whole) - 1;
    } else {
      p.kind = DicomUnitProblem::UnevenStep;
      p.position = at[i].along;
    }
    return p;
  }
  *step = (at.back().along - at.front().along) / static_cast<double>(at.size() - 1);
  return p;
}

// ------------------------------------------------------------ ordering

std::vector<double> orientationOf(const ScanRecord& r) {
  std::vector<double> o = parseNumbers(r.value(kOrientation));
  return o;
}

// Only sorts and never refuses: files lacking a position or orientation still get a place, so
// checkPositions has to judge the unit separately.
std::vector<const ScanRecord*> sliceOrder(std::vector<const ScanRecord*> files, bool direct) {
  if (files.empty()) return files;
  double normal[3] = {0, 0, 1};
  std::vector<double> o = orientationOf(*files[0]);
  if (o.size() >= 6 && std::all_of(o.begin(), o.begin() + 6, [](double v) {
        return std::isfinite(v);
      })) {
    // This cross product is not scaled to unit length. Its length multiplies every distance alike,
    // so the order holds, but the distances are not millimetres.
    double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                   o[0] * o[4] - o[1] * o[3]};
    // Parallel or zero directions give a zero vector, which would put all files at distance 0; the
    // z axis is kept instead.
    if (n[0] != 0 || n[1] != 0 || n[2] != 0) std::copy(n, n + 3, normal);
  }
  struct Key {
    double distance;
    long long instance;
    const ScanRecord* rec;
  };
  std::vector<Key> keys;
  for (const ScanRecord* r : files) {
    std::vector<double> p = parseNumbers(r->value(kPosition));
    // A file without a usable position sorts as if at distance 0. If no file has one, Instance
    // Number and then path decide the whole order.
    double d = 0;
    if (p.size() >= 3 && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
      d = p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
    keys.push_back({d, integerValue(r->value(kInstance)), r});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.instance != b.instance) return a.instance < b.instance;
    return a.rec->path < b.rec->path;
  });
  std::vector<const ScanRecord*> out;
  for (const Key& k : keys) out.push_back(k.rec);
  // Reverses the ties too. The assembly puts file i into slice depth-1-i, so this reversed order
  // makes the distance along the normal rise with the slice index.
  if (!direct) std::reverse(out.begin(), out.end());
  return out;
}

// The unit normal (row x column direction) of a file's Image Orientation
// (Patient); false when it gives none.
bool unitNormalOf(const std::vector<double>& o, double normal[3]) {
  if (o.size() < 6 ||
      !std::all_of(o.begin(), o.begin() + 6, [](double v) { return std::isfinite(v); }))
    return false;
  double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                 o[0] * o[4] - o[1] * o[3]};
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Parallel directions give length 0 and huge values may overflow it. Returning before the loop
  // leaves the caller's normal untouched, which unitNormal needs for its default.
  if (!std::isfinite(len) || len == 0) return false;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / len;
  return true;
}

// Wraps a scanned number in a data set, so that it is compared by the same imageNumberOf rules as
// a data set read from a file.
gdcm::DataSet imageNumberDataSet(const std::string& text) {
  gdcm::DataSet ds;
  gdcm::DataElement de(gdcm::Tag(0x0020, 0x0013));
  de.SetVR(gdcm::VR::IS);
  std::string t = text;
  // DICOM values have even length, so "7" is stored as "7 ".
  if (t.size() % 2) t += ' ';
  de.SetByteValue(t.data(), static_cast<uint32_t>(t.size()));
  ds.Insert(de);
  return ds;
}

std::vector<const ScanRecord*> imageNumberOrder(const std::vector<const ScanRecord*>& files) {
  std::vector<std::pair<gdcm::DataSet, const ScanRecord*>> items;
  for (const ScanRecord* r : files) {
    gdcm::DataSet ds;
    // Without the element the data set stays empty, and imageNumberOf counts it as 0.
    if (r->present[kInstance]) ds = imageNumberDataSet(r->value(kInstance));
    items.push_back({ds, r});
  }
  // Equal numbers keep their incoming order. Files numbered 1, 2, 3 come out as 3, 2, 1; the
  // assembly places them from the last slice down, so number 1 lands in slice 0.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return imageNumberGreater(a.first, b.first);
  });
  std::vector<const ScanRecord*> out;
  for (const auto& it : items) out.push_back(it.second);
  return out;
}

// A missing, empty or out-of-range number counts as 0, so such files tie with those really
// numbered 0.
long long imageNumberOf(const gdcm::DataSet& ds) {
  const gdcm::Tag tag(0x0020, 0x0013);
  if (!ds.FindDataElement(tag)) return 0;
  const gdcm::ByteValue* bv = ds.GetDataElement(tag).GetByteValue();
  if (!bv || !bv->GetPointer()) return 0;
  // The bytes need not end in a null, so the length bounds the copy.
  long long v = integerValue(std::string(bv->GetPointer(), bv->GetLength()));
  // The range is tested on the wide type, before any narrowing: 3000000000 gives 0 instead of
  // wrapping to a negative number.
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return v;
}

}  // namespace dicomread

using namespace dicomread;

// One percent of the step plus a fixed 0.001, which keeps some slack for very small steps: a step
// of 5 allows 0.051. The sign of step does not matter.
double dicomStepTolerance(double step) { return 0.01 * std::fabs(step) + 1e-3; }

// Gives an empty string for None. Each kind reads only the fields set for it, so a new kind needs
// its own case here.
std::string describeDicomUnitProblem(const DicomUnitProblem& p) {
  std::ostringstream out;
  switch (p.kind) {
    case DicomUnitProblem::None:
      break;
    case DicomUnitProblem::Damaged:
      out << p.file << ": " << p.detail << " (" << p.count << " of the series' " << p.total
          << " files are damaged; its slices would have a gap)";
      break;
    case DicomUnitProblem::NoPosition:
      out << p.file << " has no usable Image Position (Patient): its slice cannot be placed";
      break;
    case DicomUnitProblem::RepeatedPosition:
      out << p.file << " and " << p.otherFile << " lie at the same position, " << p.position
          << " mm along the slice normal";
      break;
    case DicomUnitProblem::MissingPosition:
      // Names only the first missing position, even when p.count tells of several in the gap.
      out << "no file lies at " << p.position << " mm along the slice normal (between "
          << p.file << " and " << p.otherFile << "): the slices would have a gap";
      break;
    case DicomUnitProblem::UnevenStep:
      out << p.file << " and " << p.otherFile << " lie " << p.step
          << " mm apart along the slice normal, the other slices " << p.expected
          << " mm: the slices are not evenly spaced";
      break;
    case DicomUnitProblem::NotLoaded:
      out << p.detail;
      break;
  }
  return out.str();
}

bool imageNumberLess(const gdcm::DataSet& a, const gdcm::DataSet& b) {
  long long na = imageNumberOf(a);
  long long nb = imageNumberOf(b);
  return na < nb;
}

// Compares strictly instead of negating imageNumberLess: equal numbers must give false both ways,
// or the sort in imageNumberOrder would lack a valid ordering.
bool imageNumberGreater(const gdcm::DataSet& a, const gdcm::DataSet& b) {
  long long na = imageNumberOf(a);
  long long nb = imageNumberOf(b);
  return na > nb;
}
