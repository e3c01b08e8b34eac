// The position check of a load unit and the slice order of its files.
#include "files/dicom/DicomPositions.h"
#include "files/dicom/DicomReaderTesting.h"

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmTag.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <iostream>
#include <sstream>

namespace dicomread {

// ------------------------------------------------------------ a unit's positions

bool positionOf(const ScanRecord& r, double p[3]) {
  std::vector<double> v = parseNumbers(r.value(kPosition));
  if (v.size() < 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
    return false;
  std::copy(v.begin(), v.begin() + 3, p);
  return true;
}

namespace {

// Two files closer than this along the normal lie at the same position,
// however precisely their positions are written.
constexpr double kSameDistanceMm = 1e-3;

double dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The finest written precision of each position component among the files
// (0 where none tells).
void finestPrecision(const std::vector<const ScanRecord*>& files, double prec[3]) {
  for (int k = 0; k < 3; ++k) prec[k] = std::numeric_limits<double>::infinity();
  for (const ScanRecord* r : files) {
    double p[3];
    if (!positionOf(*r, p)) continue;
    const std::vector<std::string> values = splitValues(r->value(kPosition));
    for (size_t k = 0; k < 3 && k < values.size(); ++k) {
      const double w = writtenPrecision(values[k]);
      if (std::isfinite(w) && w < prec[k]) prec[k] = w;
    }
  }
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(prec[k])) prec[k] = 0;
}

// The two positions farthest apart (of the first's farthest, its farthest).
void extremes(const std::vector<std::array<double, 3>>& points, size_t* a, size_t* b) {
  auto farthest = [&points](size_t from) {
    size_t best = from;
    double most = -1;
    for (size_t i = 0; i < points.size(); ++i) {
      double d2 = 0;
      for (int k = 0; k < 3; ++k) d2 += (points[i][k] - points[from][k]) * (points[i][k] - points[from][k]);
      if (d2 > most) {
        most = d2;
        best = i;
      }
    }
    return best;
  };
  *a = farthest(0);
  *b = farthest(*a);
}

// The unit direction of the line through the positions, pointing where its
// largest component is positive; false when they all coincide.
bool lineDirection(const std::vector<std::array<double, 3>>& points, double u[3]) {
  if (points.size() < 2) return false;
  size_t a = 0, b = 0;
  extremes(points, &a, &b);
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = points[b][k] - points[a][k];
  const double len = std::sqrt(dot(d, d));
  if (!std::isfinite(len) || len == 0) return false;
  int largest = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(d[k]) > std::fabs(d[largest])) largest = k;
  const double sign = d[largest] < 0 ? -1 : 1;
  for (int k = 0; k < 3; ++k) u[k] = sign * d[k] / len;
  return true;
}

std::vector<std::array<double, 3>> positionsOf(const std::vector<const ScanRecord*>& files) {
  std::vector<std::array<double, 3>> out;
  for (const ScanRecord* r : files) {
    std::array<double, 3> p;
    if (positionOf(*r, p.data())) out.push_back(p);
  }
  return out;
}

std::vector<const ScanRecord*> byPath(std::vector<const ScanRecord*> files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const ScanRecord* a, const ScanRecord* b) { return a->path < b->path; });
  return files;
}

}  // namespace

double writtenPrecision(const std::string& text) {
  std::string t = trimmed(text);
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.erase(0, 1);
  const size_t e = t.find_first_of("eE");
  const std::string mantissa = t.substr(0, e);
  long exponent = 0;
  if (e != std::string::npos) {
    std::string x = t.substr(e + 1);
    if (!x.empty() && x[0] == '+') x.erase(0, 1);
    auto r = std::from_chars(x.data(), x.data() + x.size(), exponent);
    if (x.empty() || r.ec != std::errc() || r.ptr != x.data() + x.size())
      return std::nan("");
  }
  long decimals = 0, digits = 0;
  bool point = false;
  for (char c : mantissa) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (point) ++decimals;
    } else {
      return std::nan("");
    }
  }
  if (digits == 0) return std::nan("");
  const long place = std::clamp(exponent - decimals, -400L, 400L);
  return 0.5 * std::pow(10.0, static_cast<double>(place));
}

std::vector<double> orientationOf(const ScanRecord& r) {
  std::vector<double> o = parseNumbers(r.value(kOrientation));
  if (o.size() < 6 ||
      !std::all_of(o.begin(), o.begin() + 6, [](double v) { return std::isfinite(v); }))
    return {};
  o.resize(6);
  return o;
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
  if (!std::isfinite(len) || len == 0) return false;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / len;
  return true;
}

void unitNormal(const std::vector<const ScanRecord*>& files, double normal[3]) {
  normal[0] = 0;
  normal[1] = 0;
  normal[2] = 1;
  if (files.empty()) return;
  if (unitNormalOf(orientationOf(*files.front()), normal)) return;
  lineDirection(positionsOf(files), normal);
}

bool distanceAlong(const ScanRecord& r, const double normal[3], double* along) {
  double p[3];
  if (!positionOf(r, p)) return false;
  *along = dot(p, normal);
  return std::isfinite(*along);
}

DicomUnitProblem orientationProblem(const std::vector<const ScanRecord*>& given) {
  DicomUnitProblem p;
  if (given.empty()) return p;
  std::vector<const ScanRecord*> files = byPath(given);
  const std::vector<double> first = orientationOf(*files.front());
  for (const ScanRecord* r : files) {
    const std::vector<double> o = orientationOf(*r);
    bool differs = o.size() != first.size();
    for (size_t j = 0; j < o.size() && !differs; ++j)
      differs = !(std::fabs(o[j] - first[j]) <= kSameOrientation);
    if (!differs) continue;
    p.kind = DicomUnitProblem::OrientationsDiffer;
    p.file = files.front()->path;
    p.otherFile = r->path;
    p.orientation = first;
    p.otherOrientation = o;
    return p;
  }
  return p;
}

namespace {

// A file of a unit at its position, and its distance along the normal.
struct Placed {
  double along;
  std::array<double, 3> p;
  long long instance;
  const ScanRecord* rec;
};

// A position may lie this far off a line of positions: twice the written
// precision or 1 % of the step, whichever is larger; but never half a
// step, where it would be another place's.
double tolerance(double step, double precision) {
  return std::max(0.01 * step, std::min(2 * precision, 0.45 * step));
}

// The rule of an even grid along the normal. A stack is even when some
// step and origin reproduce every written distance to within what writing
// it can explain: `precision`, half a unit of the last decimal of each
// component projected onto the normal (rounding moves a written value by at
// most that; a value cut off instead of rounded by at most twice that, all
// one way, which the grid's origin takes up by centring). Positions written
// to many decimals were often computed in single precision: at least 1 % of
// the step. Never half a step, where a position would be another place's.
// (A hair more for the doubles' own rounding of values that lie exactly
// half a unit from their place.)
double gridTolerance(double step, double precision) {
  const double t = std::max(0.01 * step, std::min(precision, 0.45 * step));
  return t * (1 + 1e-9);
}

// How far (in radians) the normal of a file's written Image Orientation
// (Patient) may be from the one it stands for: each direction is off by at
// most sqrt(3) times the precision of its cosines, the normal (their cross
// product) by the sum of both. That precision is the finest among the
// written cosines that are not 0 or +-1 (writers drop trailing zeros: "1"
// beside "0.9986" was written as precisely); 0 when all are (the axes,
// exactly).
double normalPrecision(const ScanRecord& r) {
  const std::vector<double> o = orientationOf(r);
  if (o.empty()) return 0;
  const std::vector<std::string> values = splitValues(r.value(kOrientation));
  double finest = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < 6 && k < values.size() && k < o.size(); ++k) {
    const double w = writtenPrecision(values[k]);
    const bool axis = o[k] == 0 || std::fabs(o[k]) == 1;
    if (!axis && std::isfinite(w)) finest = std::min(finest, w);
  }
  return std::isfinite(finest) ? 2 * std::sqrt(3.0) * finest : 0;
}

// The check of fitUnit in its steps, in this order. Each step but the last
// returns false when the check ends there: with the unit's problem set, or
// with nothing left to check.
class StackFit {
 public:
  StackFit(const std::vector<const ScanRecord*>& files, UnitFit* fit)
      : files_(files), fit_(*fit), p_(fit->problem) {}
  // Every file has a position (or none has: unplaced), distances finite,
  // more than one file; the files in order along the normal.
  bool placed();
  // No two files at one position.
  bool distinct();
  // The positions on one line.
  bool onOneLine();
  // That line along the unit's own normal (not tilted).
  bool alongTheNormal();
  // The distances on an even grid without gaps: the fitted step.
  void onAnEvenGrid();

 private:
  struct Grid {
    double estimate = 0, step = 0, origin = 0, worst = 0;
    size_t worstAt = 0;
    std::vector<double> index, whole;
  };
  Grid gridOf(double estimate) const;
  bool fits(const Grid& g) const;
  double medianStep(size_t apart) const;
  void nameUnevenStep(const Grid& grid, double median);
  // The file farthest from the line through `origin` along the unit vector
  // `dir`, its distance in *distance.
  size_t farthestFromLine(const std::array<double, 3>& origin, const double dir[3],
                          double* distance) const;

  const std::vector<const ScanRecord*>& files_;
  UnitFit& fit_;
  DicomUnitProblem& p_;
  std::vector<Placed> at_;
  size_t n_ = 0;
  std::vector<double> steps_;  // between neighbours along the normal
  // The written precision of each component, along the normal, in space.
  double prec_[3] = {0, 0, 0};
  double precAlong_ = 0, precSpace_ = 0;
};

bool StackFit::placed() {
  const ScanRecord* unplacedFile = nullptr;
  for (const ScanRecord* r : files_) {
    Placed a;
    if (!positionOf(*r, a.p.data())) {
      if (!unplacedFile) unplacedFile = r;
      continue;
    }
    a.along = dot(a.p.data(), fit_.normal);
    a.instance = integerValue(r->value(kInstance));
    a.rec = r;
    at_.push_back(a);
  }
  if (at_.empty()) {
    // No file has a position: nothing to check, nothing to place by.
    fit_.unplaced = p_.unplaced = files_.size() > 1;
    return false;
  }
  if (unplacedFile) {
    p_.kind = DicomUnitProblem::NoPosition;
    p_.file = unplacedFile->path;
    return false;
  }
  if (at_.size() < 2) return false;  // one slice needs no place
  for (const Placed& a : at_)
    if (!std::isfinite(a.along)) {
      p_.kind = DicomUnitProblem::NoPosition;
      p_.file = a.rec->path;
      return false;
    }
  std::stable_sort(at_.begin(), at_.end(), [](const Placed& a, const Placed& b) {
    if (a.along != b.along) return a.along < b.along;
    if (a.instance != b.instance) return a.instance < b.instance;
    return a.rec->path < b.rec->path;
  });
  n_ = at_.size();
  finestPrecision(files_, prec_);
  for (int k = 0; k < 3; ++k) {
    precAlong_ += std::fabs(fit_.normal[k]) * prec_[k];
    precSpace_ += prec_[k];
  }
  return true;
}

// Repeated positions: no further apart than the written values can tell.
bool StackFit::distinct() {
  for (size_t i = 0; i + 1 < n_; ++i) {
    const double d = at_[i + 1].along - at_[i].along;
    if (d <= std::max(kSameDistanceMm, precAlong_)) {
      p_.kind = DicomUnitProblem::RepeatedPosition;
      p_.file = at_[i].rec->path;
      p_.otherFile = at_[i + 1].rec->path;
      p_.position = at_[i].along;
      return false;
    }
    steps_.push_back(d);
  }
  return true;
}

size_t StackFit::farthestFromLine(const std::array<double, 3>& origin, const double dir[3],
                                  double* distance) const {
  double worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < n_; ++i) {
    double v[3];
    for (int k = 0; k < 3; ++k) v[k] = at_[i].p[k] - origin[k];
    const double t = dot(v, dir);
    double off2 = 0;
    for (int k = 0; k < 3; ++k) off2 += (v[k] - t * dir[k]) * (v[k] - t * dir[k]);
    const double off = std::sqrt(off2);
    if (!(off <= worst)) {
      worst = off;
      worstAt = i;
    }
  }
  *distance = worst;
  return worstAt;
}

// On one line: no position further off the line through the two farthest
// apart than the tolerance allows.
bool StackFit::onOneLine() {
  if (n_ < 3) return true;
  std::vector<std::array<double, 3>> points;
  for (const Placed& a : at_) points.push_back(a.p);
  size_t ia = 0, ib = 0;
  extremes(points, &ia, &ib);
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = points[ib][k] - points[ia][k];
  const double len = std::sqrt(dot(d, d));
  const double lineTol = tolerance(len / static_cast<double>(n_ - 1), precSpace_);
  for (int k = 0; k < 3; ++k) d[k] /= len;
  double worst = 0;
  const size_t worstAt = farthestFromLine(points[ia], d, &worst);
  if (worst <= lineTol) return true;
  p_.kind = DicomUnitProblem::NotOnALine;
  p_.file = at_[worstAt].rec->path;
  p_.offset = worst;
  return false;
}

// A unit with an orientation of its own stands along its normal in the
// volume: its positions must run along that normal, no file further beside
// the normal through the first file than the tolerance allows (a stack
// tilted against its normal, as a gantry tilt writes it, would stand
// upright in the volume). The precision of an offset: that of the written
// positions across the normal, and the normal's own over the stack's
// length. (No cap at half a step: beside the normal a file is not taken
// for another.) Beside the normal, the tolerance is the larger of 1 % of
// the step and twice that precision. A unit without orientation runs along
// its line.
bool StackFit::alongTheNormal() {
  double own[3];
  if (!unitNormalOf(orientationOf(*files_.front()), own)) return true;
  const double* normal = fit_.normal;
  const double length = at_[n_ - 1].along - at_[0].along;
  double precAcross = normalPrecision(*files_.front()) * length;
  for (int k = 0; k < 3; ++k)
    precAcross += prec_[k] * std::sqrt(std::max(0.0, 1 - normal[k] * normal[k]));
  const double tol = std::max(0.01 * length / static_cast<double>(n_ - 1), 2 * precAcross);
  double worst = 0;
  const size_t worstAt = farthestFromLine(at_[0].p, normal, &worst);
  if (worst <= tol) return true;
  p_.kind = DicomUnitProblem::Tilted;
  p_.file = at_[worstAt].rec->path;
  p_.otherFile = at_[0].rec->path;
  p_.offset = worst;
  return false;
}

// The line t = origin + step * k through points (k, t), k strictly
// increasing, with the smallest largest distance of a t from it (a minimax
// fit). For a slope s the t - s k of the points span a band; its width is
// least at the slope of an edge of the points' upper or lower hull (where
// the vertex giving one of its edges changes): those slopes, each tried.
struct MinimaxLine {
  double step = 0, origin = 0, worst = 0;
  size_t worstAt = 0;
};
// Up to this many slopes each is tried.
constexpr size_t kSlopesTried = 2048;
MinimaxLine minimaxLine(const std::vector<double>& k, const std::vector<double>& t) {
  const size_t n = k.size();
  MinimaxLine m;
  if (n == 0) return m;
  // Positive where a, b, c turn left, 0 where they lie on a line.
  auto turn = [&](size_t a, size_t b, size_t c) {
    return (k[b] - k[a]) * (t[c] - t[a]) - (t[b] - t[a]) * (k[c] - k[a]);
  };
  std::vector<size_t> lower, upper;
  for (size_t i = 0; i < n; ++i) {
    while (lower.size() >= 2 && turn(lower[lower.size() - 2], lower.back(), i) <= 0) lower.pop_back();
    lower.push_back(i);
    while (upper.size() >= 2 && turn(upper[upper.size() - 2], upper.back(), i) >= 0) upper.pop_back();
    upper.push_back(i);
  }
  std::vector<double> slopes;
  for (const std::vector<size_t>* hull : {&lower, &upper})
    for (size_t j = 0; j + 1 < hull->size(); ++j) {
      const size_t a = (*hull)[j], b = (*hull)[j + 1];
      slopes.push_back((t[b] - t[a]) / (k[b] - k[a]));
    }
  if (slopes.empty()) slopes.push_back(0);
  std::sort(slopes.begin(), slopes.end());
  slopes.erase(std::unique(slopes.begin(), slopes.end()), slopes.end());
  // The band's edges at a slope: the highest t - s k is at a vertex of the
  // upper hull, the lowest at one of the lower.
  auto band = [&](double s, double* low, double* high) {
    *low = std::numeric_limits<double>::infinity();
    *high = -*low;
    for (size_t i : lower) *low = std::min(*low, t[i] - s * k[i]);
    for (size_t i : upper) *high = std::max(*high, t[i] - s * k[i]);
    return *high - *low;
  };
  size_t lo = 0;
  double low = 0, high = 0;
  if (slopes.size() <= kSlopesTried) {
    double narrowest = std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < slopes.size(); ++j) {
      const double width = band(slopes[j], &low, &high);
      if (width < narrowest) {
        narrowest = width;
        lo = j;
      }
    }
  } else {
    // Hulls this large come of positions on a curve, not of a grid's
    // rounding: the width being convex in the slope, a bisection finds
    // the narrowest band (up to the doubles' rounding).
    size_t hi = slopes.size() - 1;
    double a = 0, b = 0;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (band(slopes[mid], &a, &b) <= band(slopes[mid + 1], &a, &b))
        hi = mid;
      else
        lo = mid + 1;
    }
  }
  band(slopes[lo], &low, &high);
  m.step = slopes[lo];
  m.origin = 0.5 * (low + high);
  for (size_t i = 0; i < n; ++i) {
    const double r = std::fabs(t[i] - (m.origin + m.step * k[i]));
    if (!(r <= m.worst)) {
      m.worst = r;
      m.worstAt = i;
    }
  }
  return m;
}

// Each position's index from an estimate of the step, then the grid that
// reproduces the distances best in the worst case (minimax).
StackFit::Grid StackFit::gridOf(double estimate) const {
  Grid g;
  g.estimate = estimate;
  g.index.assign(n_, 0);
  g.whole.assign(n_ - 1, 1);
  for (size_t i = 0; i + 1 < n_; ++i) {
    g.whole[i] = std::max(1.0, std::round(steps_[i] / estimate));
    g.index[i + 1] = g.index[i] + g.whole[i];
  }
  std::vector<double> t(n_);
  for (size_t i = 0; i < n_; ++i) t[i] = at_[i].along - at_[0].along;
  const MinimaxLine line = minimaxLine(g.index, t);
  g.step = line.step;
  g.origin = at_[0].along + line.origin;
  g.worst = line.worst;
  g.worstAt = line.worstAt;
  return g;
}

// (A grid that would miss a million slices between two files fits no
// volume, whatever its residuals.)
bool StackFit::fits(const Grid& g) const {
  return g.step > 0 && g.worst <= gridTolerance(g.step, precAlong_) &&
         std::all_of(g.whole.begin(), g.whole.end(), [](double w) { return w <= 1e6; });
}

// The (lower) median of the steps between files `apart` apart, per step.
double StackFit::medianStep(size_t apart) const {
  std::vector<double> d;
  for (size_t i = 0; i + apart < n_; ++i)
    d.push_back((at_[i + apart].along - at_[i].along) / static_cast<double>(apart));
  std::sort(d.begin(), d.end());
  return d[(d.size() - 1) / 2];
}

// Named by the neighbours whose step disagrees most with the others' (the
// median step, per place of the grid between them).
void StackFit::nameUnevenStep(const Grid& grid, double median) {
  size_t i = 0;
  double most = -1;
  for (size_t j = 0; j + 1 < n_; ++j) {
    const double off = std::fabs(steps_[j] / grid.whole[j] - median);
    if (off > most) {
      most = off;
      i = j;
    }
  }
  p_.kind = DicomUnitProblem::UnevenStep;
  p_.expected = median;
  p_.file = at_[i].rec->path;
  p_.otherFile = at_[i + 1].rec->path;
  p_.step = steps_[i];
  p_.position = at_[i].along;
}

// The grid from estimates of the step: the median of the steps between
// neighbours, and of those between files 2, 4, 8 and 16 apart. The
// neighbours' grid holds when it fits every position with at most one gap
// (a step twice the others is a gap, however coarsely written); else the
// fitting grid with the fewest gaps (where the neighbours' steps give
// several, rounding made them).
void StackFit::onAnEvenGrid() {
  auto gaps = [](const Grid& g) {
    double missing = 0;
    for (double w : g.whole) missing += w - 1;
    return missing;
  };
  const double median = medianStep(1);
  std::vector<Grid> grids = {gridOf(median)};
  for (size_t apart = 2; apart <= 16 && apart < n_; apart *= 2) grids.push_back(gridOf(medianStep(apart)));
  Grid grid = grids.front();
  if (!(fits(grid) && gaps(grid) <= 1)) {
    bool found = false;
    for (const Grid& g : grids)
      if (fits(g) && (!found || gaps(g) < gaps(grid))) {
        grid = g;
        found = true;
      }
  }
  if (!fits(grid)) {
    nameUnevenStep(grid, median);
    return;
  }
  for (size_t i = 0; i + 1 < n_; ++i) {
    if (grid.whole[i] < 2) continue;
    p_.kind = DicomUnitProblem::MissingPosition;
    p_.file = at_[i].rec->path;
    p_.otherFile = at_[i + 1].rec->path;
    p_.position = grid.origin + grid.step * (grid.index[i] + 1);
    p_.step = steps_[i];
    p_.expected = grid.step;
    p_.count = static_cast<size_t>(grid.whole[i]) - 1;
    return;
  }
  fit_.step = grid.step;
  // The step's own uncertainty: the true grid and the fitted one each lie
  // within the written precision of the first and the last position, so
  // their ends may differ by twice that; and a single-precision spacing's
  // rounding.
  fit_.stepPrecision = 4 * precAlong_ / grid.index[n_ - 1] + 1e-6 * grid.step;
  fit_.index = grid.index;
  fit_.along.resize(n_);
  fit_.positions.resize(n_);
  for (size_t i = 0; i < n_; ++i) {
    fit_.along[i] = at_[i].along - at_[0].along;
    fit_.positions[i] = at_[i].p;
  }
  for (int k = 0; k < 3; ++k) fit_.componentPrecision[k] = prec_[k];
  fit_.positionPrecision = precAlong_;
}

}  // namespace

namespace {

// Room for the doubles' rounding in a comparison of values up to `extent`.
double roundingRoom(double extent) { return 1e-9 * std::max(1.0, extent); }

// Whether values t[i] lie within `precision` of o + step * index[i] for
// some origin o: their residuals fit in a band twice the precision wide.
bool onAGrid(const std::vector<double>& t, const std::vector<double>& index, double step,
             double precision) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, extent = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const double r = t[i] - step * index[i];
    lo = std::min(lo, r);
    hi = std::max(hi, r);
    extent = std::max(extent, std::fabs(t[i]));
  }
  return hi - lo <= 2 * precision + roundingRoom(extent);
}

// The steps d for which values t[i] lie within `precision` of o + d *
// index[i] for some o: an interval (every two values bound it), false when
// empty.
bool gridSteps(const std::vector<double>& t, const std::vector<double>& index, double precision,
               double* lo, double* hi) {
  *lo = -std::numeric_limits<double>::infinity();
  *hi = -*lo;
  for (size_t i = 0; i < t.size(); ++i)
    for (size_t j = i + 1; j < t.size(); ++j) {
      const double apart = index[j] - index[i];
      if (apart <= 0) continue;
      const double d = t[j] - t[i];
      const double room = 2 * precision + roundingRoom(std::fabs(t[i]) + std::fabs(t[j]));
      *lo = std::max(*lo, (d - room) / apart);
      *hi = std::min(*hi, (d + room) / apart);
    }
  return *lo <= *hi;
}

// The files whose every two bound the steps of each component: beyond them
// only the fit along the normal is tried.
constexpr size_t kMostFilesForLine = 4096;

}  // namespace

bool spacingExplainsPositions(const UnitFit& fit, double spacing) {
  const size_t n = fit.along.size();
  if (n < 2 || fit.index.size() != n || !std::isfinite(spacing) || spacing <= 0) return false;
  if (onAGrid(fit.along, fit.index, spacing, fit.positionPrecision)) return true;
  if (fit.positions.size() != n || n > kMostFilesForLine) return false;
  // Along the positions' own line: a step vector d whose every component
  // puts that component of every position on a grid within its written
  // precision, and whose length is the spacing. The components' steps
  // form a box; its lengths run from its point nearest to 0 to its corner
  // farthest from it.
  double nearest = 0, farthest = 0;
  std::vector<double> t(n);
  for (int k = 0; k < 3; ++k) {
    for (size_t i = 0; i < n; ++i) t[i] = fit.positions[i][k];
    double lo = 0, hi = 0;
    if (!gridSteps(t, fit.index, fit.componentPrecision[k], &lo, &hi)) return false;
    const double near = lo > 0 ? lo : hi < 0 ? -hi : 0;
    const double far = std::max(std::fabs(lo), std::fabs(hi));
    nearest += near * near;
    farthest += far * far;
  }
  return std::sqrt(nearest) <= spacing && spacing <= std::sqrt(farthest);
}

UnitFit fitUnit(const std::vector<const ScanRecord*>& given) {
  UnitFit f;
  if (given.empty()) return f;
  // The problem named does not depend on the order the files come in.
  const std::vector<const ScanRecord*> files = byPath(given);
  f.problem = orientationProblem(files);
  if (f.problem.kind != DicomUnitProblem::None) return f;
  unitNormal(files, f.normal);
  StackFit fit(files, &f);
  if (fit.placed() && fit.distinct() && fit.onOneLine() && fit.alongTheNormal()) fit.onAnEvenGrid();
  return f;
}

DicomUnitProblem checkPositions(const std::vector<const ScanRecord*>& files, double* step) {
  UnitFit f = fitUnit(files);
  *step = f.step;
  return f.problem;
}

// ------------------------------------------------------------ ordering

std::vector<const ScanRecord*> sliceOrder(std::vector<const ScanRecord*> files, bool direct) {
  if (files.empty()) return files;
  double normal[3];
  unitNormal(files, normal);
  struct Key {
    double distance;
    long long instance;
    const ScanRecord* rec;
  };
  std::vector<Key> keys;
  for (const ScanRecord* r : files) {
    double d = 0;
    if (!distanceAlong(*r, normal, &d)) d = 0;
    keys.push_back({d, integerValue(r->value(kInstance)), r});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.instance != b.instance) return a.instance < b.instance;
    return a.rec->path < b.rec->path;
  });
  std::vector<const ScanRecord*> out;
  for (const Key& k : keys) out.push_back(k.rec);
  if (!direct) std::reverse(out.begin(), out.end());
  return out;
}

namespace {

// An Image Number (0020,0013) as its text gives it: a signed integer within
// 32 bits, else 0 (as for a file without one).
long long imageNumberOfText(const std::string& text) {
  const long long v = integerValue(text);
  return v > INT32_MAX || v < INT32_MIN ? 0 : v;
}

}  // namespace

std::vector<const ScanRecord*> imageNumberOrder(const std::vector<const ScanRecord*>& files) {
  std::vector<std::pair<long long, const ScanRecord*>> items;
  for (const ScanRecord* r : files)
    items.push_back({r->present[kInstance] ? imageNumberOfText(r->value(kInstance)) : 0, r});
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const ScanRecord*> out;
  for (const auto& it : items) out.push_back(it.second);
  return out;
}

long long imageNumberOf(const gdcm::DataSet& ds) {
  const gdcm::Tag tag(0x0020, 0x0013);
  if (!ds.FindDataElement(tag)) return 0;
  const gdcm::ByteValue* bv = ds.GetDataElement(tag).GetByteValue();
  if (!bv || !bv->GetPointer()) return 0;
  return imageNumberOfText(std::string(bv->GetPointer(), bv->GetLength()));
}

}  // namespace dicomread

using namespace dicomread;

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
    case DicomUnitProblem::NotOnALine:
      out << p.file << " lies " << p.offset
          << " mm off the line the other slices' positions run along: the slices are not "
             "stacked along one line";
      break;
    case DicomUnitProblem::Tilted:
      out << p.file << " lies " << p.offset << " mm beside the slice normal through " << p.otherFile
          << ": the stack is tilted; its slices' positions do not run along the slice normal";
      break;
    case DicomUnitProblem::OrientationsDiffer: {
      auto text = [](const std::vector<double>& o) {
        if (o.empty()) return std::string("none");
        std::ostringstream t;
        t << "[";
        for (size_t j = 0; j < o.size(); ++j) t << (j ? "; " : "") << o[j];
        t << "]";
        return t.str();
      };
      out << p.file << " and " << p.otherFile << " differ in Image Orientation (Patient) ("
          << text(p.orientation) << " and " << text(p.otherOrientation)
          << "): the files of one volume must share one orientation";
      break;
    }
  }
  return out.str();
}

std::string describeDicomUnplacedUnit(double sliceSpacing) {
  std::ostringstream out;
  out << "no file has an Image Position (Patient): the slices could not be placed; they stand "
         "in Instance Number order, "
      << sliceSpacing << " mm apart (the files' slice spacing)";
  return out.str();
}

bool imageNumberLess(const gdcm::DataSet& a, const gdcm::DataSet& b) {
  long long na = imageNumberOf(a);
  long long nb = imageNumberOf(b);
  return na < nb;
}

bool imageNumberGreater(const gdcm::DataSet& a, const gdcm::DataSet& b) {
  long long na = imageNumberOf(a);
  long long nb = imageNumberOf(b);
  return na > nb;
}
