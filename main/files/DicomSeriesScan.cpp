// The folder scan, the grouping into series and load units and the slice
// order (see DicomSeriesScan.h), and the public functions that only scan.
#include "files/DicomSeriesScan.h"

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmTag.h>

#include <Common/VoxelSpacing.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <atomic>

namespace dicomread {

// ------------------------------------------------------------ texts and numbers

std::string trimmed(const std::string& s) {
  // DICOM pads odd-length values to even length, text with a space and UIDs with a NUL, so both
  // characters go, at either end. A value of padding alone gives the empty string, which callers
  // take as "not there".
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

// The backslash-separated numbers of a DS/IS/US text ("C" rules, whatever the
// locale); a value that is not a number reads as NaN.
std::vector<double> parseNumbers(const std::string& text) {
  std::vector<double> out;
  // A blank value gives an empty list, not a single NaN, so callers can tell "not stated" from
  // "stated but unreadable". sliceSpacingOf and geometryOf rely on that difference.
  if (trimmed(text).empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\\', start);
    // An empty component keeps its place as NaN, so later ones do not shift: 1\\2 gives 1, NaN, 2.
    // Dropping it would move y into x in a position.
    std::string part = trimmed(text.substr(start, end == std::string::npos ? end : end - start));
    const char* b = part.c_str();
    const char* e = b + part.size();
    // std::from_chars takes no leading plus sign, which DS and IS values may carry, so it is
    // stepped over here.
    if (b != e && *b == '+') ++b;
    double v = std::nan("");
    auto r = std::from_chars(b, e, v);
    // The whole component must be a number: "12mm" stops before the m, so r.ptr differs from e and
    // the value becomes NaN rather than 12.
    if (r.ec != std::errc() || r.ptr != e || b == e) v = std::nan("");
    out.push_back(v);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

double firstNumber(const std::string& text, double fallback) {
  std::vector<double> v = parseNumbers(text);
  // Only the first component counts, and it must be finite. A first component that is no number
  // gives the fallback even if a later one could be read.
  return v.empty() || !std::isfinite(v[0]) ? fallback : v[0];
}

// An integer value (IS or US as text); 0 when there is none.
long long integerValue(const std::string& text) {
  std::string t = trimmed(text);
  const char* b = t.c_str();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;
  long long v = 0;
  auto r = std::from_chars(b, e, v);
  // Only the error code is checked, unlike in parseNumbers, so trailing text is ignored: "12 of
  // 40" gives 12 and "3.5" gives 3. A number beyond the range of long long gives 0, the same as no
  // number.
  return r.ec == std::errc() ? v : 0;
}

// A spacing: 1 unless a finite, normal number in single precision.
double usableSpacing(double v) { return VARO::isNormalSpacing(v) ? v : 1.0; }

// A double in single precision; beyond the float range infinite.
float narrowed(double v) {
  // Converting a double outside the float range is undefined in C++, so these cases are decided
  // before the cast. 1e300 becomes infinity and -1e300 minus infinity.
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// The slice spacing a file states: |Spacing Between Slices| when it is a
// usable spacing, else |Slice Thickness| when given, else |Spacing Between
// Slices| when given, else 1. A value stated but not usable is returned as
// it is, for the volume's spacing check to replace and report.
double sliceSpacingOf(const std::string& between, const std::string& thickness) {
  std::vector<double> b = parseNumbers(between);
  std::vector<double> t = parseNumbers(thickness);
  // Worked cases: between "2.5" and thickness "5" give 2.5, while between "0" and thickness "5"
  // give 5, because zero is not a normal number. The sign is dropped, so a stated -3 gives 3.
  if (!b.empty() && VARO::isNormalSpacing(b[0])) return std::fabs(b[0]);
  if (!t.empty()) return std::fabs(t[0]);
  if (!b.empty()) return std::fabs(b[0]);
  return 1.0;
}

// ------------------------------------------------------------ folder scans

const DicomTagKey kStdTags[kStdTagCount] = {0x0020000E, 0x00200032, 0x00200037, 0x00200013,
                                            0x00280011, 0x00280010, 0x00280008, 0x00280030,
                                            0x00180088, 0x00180050, 0x00281052, 0x00201041,
                                            0x00180081, 0x00100010, 0x0008103E};

// The last scan error of this thread. scanFolder clears it at its start and sets it when the
// folder cannot be listed or the scan does not end.
thread_local std::string t_lastError;

// ------------------------------------------------------------ watching a run

namespace {
// The innermost Watch of this thread. Each Watch remembers the one it replaced, so nested runs
// form a chain that unwinds as they are destroyed.
thread_local Watch* t_watch = nullptr;
// Kept outside Watch because lastDicomCancelled() is asked after the run, when its Watch is gone.
// The next outermost Watch on the same thread clears it.
thread_local bool t_cancelled = false;
// Counts header requests as they are built, over all threads, so a file requested twice counts
// twice.
std::atomic<size_t> g_headerReads{0};
std::mutex g_probeMutex;
DicomProgressProbe g_probe;  // under g_probeMutex
}  // namespace

// A nested Watch takes over the outer one's time budget and leaves the cancelled flag alone, so
// that a cancel seen earlier in the same outer run is not forgotten. Only an outermost Watch reads
// the budget afresh and clears the flag.
Watch::Watch() : outer_(t_watch), lastChange_(std::chrono::steady_clock::now()) {
  if (outer_) {
    budgetMs_ = outer_->budgetMs_;
  } else {
    budgetMs_ = dicomReaderBudgetMs();
    t_cancelled = false;
  }
  t_watch = this;
  // The handler that was installed before is kept and called from step(), so the caller's own
  // progress display and cancel still work. The new handler captures this, so the object must stay
  // at its address until the destructor puts the old handler back.
  previous_ = setDicomProgressHandler([this](size_t done, size_t total) { return step(done, total); });
}

Watch::~Watch() {
  // Restores what the constructor replaced. Watches must therefore end in the reverse order of
  // their creation, on the thread that made them, which scoped local objects give by themselves.
  setDicomProgressHandler(previous_);
  t_watch = outer_;
}

Watch* Watch::current() { return t_watch; }

bool Watch::step(size_t done, size_t total) {
  // Both ends are final: after a cancel or a stall every further call returns false, and neither
  // the probe nor the previous handler is called again.
  if (cancelled_ || stalled_) return false;
  const auto now = std::chrono::steady_clock::now();
  // Any change of either number counts as progress and restarts the clock. The budget thus limits
  // the time without progress, not the whole run: a scan of an hour is fine while files keep
  // arriving, but the same numbers reported for the full budget end it.
  if (done != lastDone_ || total != lastTotal_) {
    lastDone_ = done;
    lastTotal_ = total;
    lastChange_ = now;
  } else if (now - lastChange_ >= std::chrono::milliseconds(budgetMs_)) {
    stalled_ = true;
    return false;
  }
  DicomProgressProbe probe;
  {
    // The probe is copied under the lock and called after it is released. A probe that itself
    // calls setDicomProgressProbe would otherwise lock the same mutex twice, and a slow one would
    // hold up other threads.
    std::lock_guard<std::mutex> lock(g_probeMutex);
    probe = g_probe;
  }
  if (probe) probe(point_, unit_, done, total);
  // The previous handler is asked last, so a run that has just stalled is not also marked as
  // cancelled. With no handler installed the run goes on.
  if (previous_ && !previous_(done, total)) {
    cancelled_ = true;
    t_cancelled = true;
    return false;
  }
  return true;
}

bool Watch::report(size_t done, size_t total) {
  lastDone_ = SIZE_MAX;  // a report of its own starts the clock afresh
  return step(done, total);
}

std::string Watch::why(const ReaderPool& pool) const {
  // A stall is named before a cancel, and both before the pool's own error, since the pool may
  // have stopped only because step() returned false.
  if (stalled_)
    return "gave up after " + std::to_string(budgetMs_ / 1000) +
           " s without a file read (the time a folder's scan or load may go without one)";
  if (cancelled_) return "cancelled";
  return pool.error();
}

// The regular files of a folder (and its subfolders when recursive), in
// path order. False with a message when the folder cannot be listed.
bool listFolder(const char* directory, bool recursive, std::vector<std::string>* out,
                std::string* error) {
  namespace fs = std::filesystem;
  // The overloads taking an error code are used throughout, so a missing folder or a failing disk
  // ends in a message instead of an exception.
  std::error_code ec;
  if (!directory || !fs::is_directory(fs::path(directory), ec)) {
    *error = std::string("not a folder: ") + (directory ? directory : "(null)");
    return false;
  }
  auto take = [&](const fs::directory_entry& e) {
    // Each entry has its own error code. One that cannot be examined, such as a broken link, is
    // left out, and the listing goes on; only a failure of the iteration itself reaches ec.
    std::error_code fec;
    if (e.is_regular_file(fec)) out->push_back(e.path().string());
  };
  if (recursive) {
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied,
                                        ec), end;
    // A failed increment sets ec and ends the loop. The paths taken until then stay in out, so a
    // caller must heed the return value and not the list.
    for (; !ec && it != end; it.increment(ec)) take(*it);
  } else {
    fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) take(*it);
  }
  if (ec) {
    *error = std::string("cannot list ") + directory + ": " + ec.message();
    return false;
  }
  // Directory iteration has no defined order. Sorting makes the order of files within a series,
  // and so the choice of its first file, the same on each run.
  std::sort(out->begin(), out->end());
  return true;
}

// Gives one record per path, at the same index, whatever becomes of the file. The error is written
// only when the run as a whole does not end; a single bad file is told by its record's ok and
// error. Callers must therefore pass an error string that is empty to begin with if they test it
// afterwards.
std::vector<ScanRecord> scanFiles(ReaderPool& pool, const std::vector<std::string>& paths,
                                  const std::vector<DicomTagKey>& extra, std::string* error) {
  // The standard tags come first and the extra ones after them, so extra tag k is found in column
  // kStdTagCount + k. scannedSeries computes its columns by this layout.
  std::vector<DicomTagKey> tags(kStdTags, kStdTags + kStdTagCount);
  tags.insert(tags.end(), extra.begin(), extra.end());
  std::vector<ScanRecord> records(paths.size());
  // The paths are filled in before the run, so that a file never reached still has a record with
  // its name.
  for (size_t i = 0; i < paths.size(); ++i) records[i].path = paths[i];
  auto request = [&](size_t i, uint64_t) {
    ++g_headerReads;
    return scanRequest(paths[i], tags);
  };
  Watch* watch = Watch::current();
  if (watch) watch->at(DicomProgressPoint::Scan);
  bool ran = pool.run(paths.size(), parallelism(paths.size()), kQueueDepth, 0, request,
                      [&](size_t i, const Outcome& o) {
    ScanRecord& rec = records[i];
    if (o.died) {  // a damaged file: the scan goes on
      rec.error = "the DICOM reader stopped on it (damaged file)";
      return true;
    }
    dicomproto::Reader r(o.data, o.size);
    // A reply starts with a status byte. After 0 come the reason and the series UID as far as it
    // could be read; after any other value come a text not used here, the scalar type, a count,
    // and for each tag a presence byte and its text. The reads below must keep that order.
    if (r.u8() == 0) {
      rec.error = r.text();
      rec.damagedUid = trimmed(r.text());
      // A UID cut off by a short reply could name a different series, so it is dropped, and the
      // damaged file is then counted to no series.
      if (r.failed()) rec.damagedUid.clear();
      return true;
    }
    r.text();
    rec.scalarType = r.text();
    uint32_t n = r.u32();
    // Values are found by column alone, so a reply with another number of values than tags asked
    // for cannot be matched to them. The record stays not ok.
    if (n != tags.size()) return true;
    for (uint32_t k = 0; k < n; ++k) {
      rec.present.push_back(r.u8() != 0);
      rec.values.push_back(r.text());
    }
    rec.ok = !r.failed();
    // A reply that ended early has filled only some columns. Both lists are emptied together, so
    // no one reads half a record and the two keep equal length.
    if (!rec.ok) {
      rec.values.clear();
      rec.present.clear();
    }
    return true;
  });
  // A cancel that comes with the last file can leave the pool finished normally. It still counts
  // as not ended, so that cancelled runs have one outcome.
  if (watch && watch->cancelled()) ran = false;
  if (!ran && error) *error = watch ? watch->why(pool) : pool.error();
  return records;
}

// The series hold pointers into records, so that vector must outlive them and must not grow or
// shrink. The map puts the series in text order of their UIDs, and files keep the order of the
// records. Readable files without a series UID belong to no series.
std::vector<Series> groupSeries(const std::vector<ScanRecord>& records) {
  std::map<std::string, Series> byUid;
  for (const ScanRecord& r : records) {
    if (!r.ok) continue;
    std::string uid = trimmed(r.value(kUid));
    if (uid.empty()) continue;
    Series& s = byUid[uid];
    s.uid = uid;
    s.files.push_back(&r);
  }
  // A series of damaged files alone is still a series: loading it tells why
  // it cannot be read.
  for (const ScanRecord& r : records) {
    if (r.ok || r.damagedUid.empty()) continue;
    // Uses the same map as the readable files, so a damaged file joins the series of its healthy
    // neighbours, and one damaged slice is enough to have the whole series refused.
    Series& s = byUid[r.damagedUid];
    s.uid = r.damagedUid;
    s.damaged.push_back(&r);
  }
  std::vector<Series> out;
  for (auto& kv : byUid) out.push_back(std::move(kv.second));
  return out;
}

// A series with damaged files is not loaded: its slices would not be
// evenly spaced, nor its slice distance right.
DicomUnitProblem damagedProblem(const LoadUnit& s) {
  DicomUnitProblem p;
  if (s.damaged.empty()) return p;
  for (const ScanRecord* r : s.damaged)
    std::cout << "Could not read DICOM file [" << r->path << "]: " << r->error << std::endl;
  std::cout << "Series " << s.uid << " is not loaded: " << s.damaged.size() << " of its "
            << s.damaged.size() + s.files.size()
            << " files are damaged, its slices would have a gap" << std::endl;
  // The log above names each damaged file, but the result carries only the first, with the counts.
  // With 2 damaged and 38 readable files, count is 2 and total 40.
  p.kind = DicomUnitProblem::Damaged;
  p.file = s.damaged.front()->path;
  p.detail = s.damaged.front()->error;
  p.count = s.damaged.size();
  p.total = s.damaged.size() + s.files.size();
  return p;
}

// ------------------------------------------------------------ a unit's positions

void unitNormal(const std::vector<const ScanRecord*>& files, double normal[3]) {
  // The z axis is set first because unitNormalOf leaves normal untouched when the orientation is
  // missing or unusable. The first file's orientation stands for the whole unit.
  normal[0] = 0;
  normal[1] = 0;
  normal[2] = 1;
  if (!files.empty()) unitNormalOf(orientationOf(*files.front()), normal);
}

bool distanceAlong(const ScanRecord& r, const double normal[3], double* along) {
  // The distance is the dot product of position and normal: 10\20\30 with normal (0, 0, 1) gives
  // 30. It is in millimetres only if the normal has length 1. Non-finite values are turned away
  // because a NaN would break the sorting in checkPositions.
  std::vector<double> p = parseNumbers(r.value(kPosition));
  if (p.size() < 3 || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
    return false;
  *along = p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
  return std::isfinite(*along);
}

// Two files closer than this along the normal lie at the same position.
constexpr double kSameDistanceMm = 1e-3;

// Decides whether the files form an evenly spaced stack. It projects each position on the normal,
// sorts, and compares neighbouring distances with their median. The first problem along the normal
// is returned, and step stays 0 then and for fewer than two files; otherwise it is the mean
// distance.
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
  // Equal distances are ordered by path, so the pair named in a report does not depend on the
  // order in which the files were given.
  std::stable_sort(at.begin(), at.end(), [](const At& a, const At& b) {
    if (a.along != b.along) return a.along < b.along;
    return a.rec->path < b.rec->path;
  });
  std::vector<double> steps;
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    const double d = at[i + 1].along - at[i].along;
    // Tested before the median is taken, so each step kept is above 0.001 mm and the division by
    // expected below cannot be by zero. Files at 5.0 and 5.0005 mm count as repeated.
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
  // The lower median: with an even number of steps it takes the smaller of the middle two. One
  // large gap thus does not shift it, and of two steps 2 and 4 it takes 2, so the 4 is seen as a
  // gap rather than the 2 as too short.
  const double expected = sorted[(sorted.size() - 1) / 2];
  // One percent of the step plus 0.001 mm, which allows for rounded positions: a 5 mm step may be
  // off by 0.051 mm.
  const double tolerance = dicomStepTolerance(expected);
  for (size_t i = 0; i < steps.size(); ++i) {
    const double d = steps[i];
    if (std::fabs(d - expected) <= tolerance) continue;
    const double whole = std::round(d / expected);
    p.file = at[i].rec->path;
    p.otherFile = at[i + 1].rec->path;
    p.step = d;
    p.expected = expected;
    // Positions 0, 2, 4, 6, 10 give the steps 2, 2, 2, 4 and expected 2. For the last, whole is 2
    // and the remainder 0, so one file is missing at 8 mm. A step of 3 would also round to 2, but
    // is 1 mm away from 4 where 0.042 is allowed, so it is uneven. The allowance grows with whole
    // because each step in the gap may be off.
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

void splitForLoading(FolderScan* scan);

void scanFolder(ReaderPool& pool, const char* directory, bool recursive,
                const std::vector<DicomTagKey>& extra, FolderScan* out) {
  std::vector<std::string> paths;
  // Cleared before anything can fail, so an error of an earlier scan on this thread is not taken
  // for one of this scan.
  t_lastError.clear();
  out->extra = extra;
  out->listed = listFolder(directory, recursive, &paths, &out->error);
  if (!out->listed) {
    t_lastError = out->error;
    return;
  }
  out->records = scanFiles(pool, paths, extra, &out->error);
  // Kept apart from the error text, so that DicomFolder::scan can tell a cancel from a failure
  // without comparing wording.
  out->cancelled = Watch::current() && Watch::current()->cancelled();
  // A scan that did not end (no reader, out of time, cancelled) finds no
  // series: part of a series would be taken for the whole.
  if (out->error.empty()) {
    // The records must already be in their final place in out, since the series, units and
    // refusals all point into them. Splitting comes after grouping because it works on
    // out->series.
    out->series = groupSeries(out->records);
    splitForLoading(out);
  } else {
    t_lastError = out->error;
  }
}

// ------------------------------------------------------------ ordering

std::vector<double> orientationOf(const ScanRecord& r) {
  std::vector<double> o = parseNumbers(r.value(kOrientation));
  return o;
}

// Orders by distance along the normal, then by Instance Number, then by path. With direct false
// the whole result is turned round, ties included. It refuses nothing: repeated or missing
// positions are the business of checkPositions.
std::vector<const ScanRecord*> sliceOrder(std::vector<const ScanRecord*> files, bool direct) {
  if (files.empty()) return files;
  double normal[3] = {0, 0, 1};
  std::vector<double> o = orientationOf(*files[0]);
  if (o.size() >= 6 && std::all_of(o.begin(), o.begin() + 6, [](double v) {
        return std::isfinite(v);
      })) {
    // The cross product of row and column direction. 1\0\0\0\1\0 gives (0, 0, 1), and the coronal
    // 1\0\0\0\0\-1 gives (0, 1, 0). It is not scaled to length 1, as only the order of the
    // distances matters here.
    double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                   o[0] * o[4] - o[1] * o[3]};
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
    // A file without a usable position counts as distance 0. When none of the files has one, all
    // distances are equal and the Instance Number decides the order.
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
  // Length 0 means that row and column are parallel or zero, so there is no normal to give. As
  // with the other failures, the caller's normal keeps its value.
  if (!std::isfinite(len) || len == 0) return false;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / len;
  return true;
}

// Two files whose Image Positions (Patient) are closer than this lie at the
// same position.
constexpr double kSamePositionMm = 1e-3;

// The number of distinct Image Positions (Patient) of the files that have
// one, and whether some file repeats the position of another. (A localizer's
// files, in three planes, may share a distance along one normal, but not a
// position.)
size_t distinctPositions(const std::vector<const ScanRecord*>& files, bool* repeats) {
  *repeats = false;
  if (files.empty()) return 0;
  double normal[3] = {0, 0, 1};
  // The normal serves only to sort the points so that few pairs need comparing; the result rests
  // on the full three-dimensional distance. The z axis does when there is no orientation.
  unitNormalOf(orientationOf(*files[0]), normal);
  struct Point {
    double along;
    double p[3];
  };
  std::vector<Point> points;
  for (const ScanRecord* r : files) {
    std::vector<double> p = parseNumbers(r->value(kPosition));
    if (p.size() >= 3 && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
      points.push_back(
          {p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2], {p[0], p[1], p[2]}});
  }
  std::sort(points.begin(), points.end(),
            [](const Point& a, const Point& b) { return a.along < b.along; });
  size_t distinct = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    bool same = false;
    // Only points this close along the normal can be this close at all.
    for (size_t j = i; j-- > 0 && points[i].along - points[j].along <= kSamePositionMm && !same;) {
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double d = points[i].p[k] - points[j].p[k];
        d2 += d * d;
      }
      // Squares are compared on both sides, which spares a square root for each pair.
      same = d2 <= kSamePositionMm * kSamePositionMm;
    }
    if (same)
      *repeats = true;
    else
      ++distinct;
  }
  return distinct;
}

// A series whose files repeat positions becomes one unit per echo time when
// every echo time holds each position once; otherwise it is refused. Echo
// times stand in ascending numeric order (texts that are no number last).
void splitForLoading(FolderScan* scan) {
  // Each series ends as one unit, as several units by echo time, or as one refusal. The refusals
  // keep the order that overviewOf copies, and DicomFolder::refusal(k) depends on that.
  for (const Series& s : scan->series) {
    // A series with damaged files is counted whole and refused, with the
    // reason, when it is loaded.
    if (!s.damaged.empty() || s.files.empty()) {
      LoadUnit u;
      u.uid = s.uid;
      u.files = s.files;
      u.damaged = s.damaged;
      scan->units.push_back(std::move(u));
      continue;
    }
    bool repeats = false;
    const size_t positions = distinctPositions(s.files, &repeats);
    if (!repeats) {
      LoadUnit u;
      u.uid = s.uid;
      u.files = s.files;
      scan->units.push_back(std::move(u));
      continue;
    }
    std::map<std::string, std::vector<const ScanRecord*>> byEcho;
    // The key is the trimmed text, not the number, so "4.6" and "4.60" form two groups.
    for (const ScanRecord* r : s.files) byEcho[trimmed(r->value(kEchoTime))].push_back(r);
    // A single echo time cannot explain the repeats, so such a series is refused. With several,
    // one group that still repeats a position is enough to refuse the whole series: no part of it
    // is offered.
    bool split = byEcho.size() > 1;
    for (const auto& kv : byEcho) {
      bool again = false;
      distinctPositions(kv.second, &again);
      if (again) split = false;
    }
    if (!split) {
      Refusal refusal;
      refusal.uid = s.uid;
      refusal.first = s.files.front();
      refusal.files = s.files.size();
      refusal.positions = positions;
      scan->refused.push_back(refusal);
      continue;
    }
    std::vector<std::pair<std::string, std::vector<const ScanRecord*>>> echoes(byEcho.begin(),
                                                                               byEcho.end());
    // The map ordered the groups as text, where "10" stands before "2.3"; this puts 2.3 first. Two
    // texts that are no number compare as equal, which keeps the comparison a valid ordering and
    // leaves them in text order.
    std::stable_sort(echoes.begin(), echoes.end(), [](const auto& a, const auto& b) {
      const double x = firstNumber(a.first, std::nan("")), y = firstNumber(b.first, std::nan(""));
      if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
      return x < y;
    });
    for (auto& e : echoes) {
      LoadUnit u;
      u.uid = s.uid;
      u.byEchoTime = true;
      u.echoTime = e.first;
      u.files = std::move(e.second);
      scan->units.push_back(std::move(u));
    }
  }
}

gdcm::DataSet imageNumberDataSet(const std::string& text) {
  gdcm::DataSet ds;
  gdcm::DataElement de(gdcm::Tag(0x0020, 0x0013));
  de.SetVR(gdcm::VR::IS);
  std::string t = text;
  // DICOM values have an even length, so "7" is stored as "7 ". integerValue trims the space again
  // when the number is read back.
  if (t.size() % 2) t += ' ';
  de.SetByteValue(t.data(), static_cast<uint32_t>(t.size()));
  ds.Insert(de);
  return ds;
}

// Puts the highest Instance Number first, and files with equal numbers stay in the order given.
// Each number is wrapped in a small data set, so that the comparison is the one that
// imageNumberGreater makes for whole files. The records must be ok, as present is indexed without
// a check.
std::vector<const ScanRecord*> imageNumberOrder(const std::vector<const ScanRecord*>& files) {
  std::vector<std::pair<gdcm::DataSet, const ScanRecord*>> items;
  for (const ScanRecord* r : files) {
    gdcm::DataSet ds;
    if (r->present[kInstance]) ds = imageNumberDataSet(r->value(kInstance));
    items.push_back({ds, r});
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return imageNumberGreater(a.first, b.first);
  });
  std::vector<const ScanRecord*> out;
  for (const auto& it : items) out.push_back(it.second);
  return out;
}

long long imageNumberOf(const gdcm::DataSet& ds) {
  const gdcm::Tag tag(0x0020, 0x0013);
  if (!ds.FindDataElement(tag)) return 0;
  // GetByteValue gives null for an empty element or one that holds a sequence; such an element
  // counts as number 0, like a missing one.
  const gdcm::ByteValue* bv = ds.GetDataElement(tag).GetByteValue();
  if (!bv || !bv->GetPointer()) return 0;
  long long v = integerValue(std::string(bv->GetPointer(), bv->GetLength()));
  // A number that does not fit 32 bits counts as 0 rather than being cut: 3000000000 gives 0.
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return v;
}

}  // namespace dicomread

using namespace dicomread;

// ------------------------------------------------------------ public functions

namespace {

DicomSeriesOverview overviewOf(const FolderScan& scan) {
  DicomSeriesOverview out;
  for (const LoadUnit& u : scan.units) {
    DicomSeriesEntry e;
    e.uid = u.uid;
    e.byEchoTime = u.byEchoTime;
    e.echoTime = u.echoTime;
    if (!u.files.empty()) {  // else damaged files alone: 0 x 0 x 0
      // Columns and rows come from the unit's first readable file and stand for all of its slices.
      // Whether the others agree is not looked at here.
      const ScanRecord& f = *u.files.front();
      e.columns = static_cast<int>(integerValue(f.value(kColumns)));
      e.rows = static_cast<int>(integerValue(f.value(kRows)));
    }
    e.files = u.files.size();
    out.series.push_back(std::move(e));
  }
  for (const Refusal& r : scan.refused) {
    DicomRefusedSeries e;
    e.uid = r.uid;
    e.patientName = trimmed(r.first->value(kPatientName));
    e.description = trimmed(r.first->value(kSeriesDescription));
    e.files = r.files;
    e.positions = r.positions;
    out.refused.push_back(std::move(e));
  }
  return out;
}

// Turns the wanted tags into columns once, then copies those columns for each file. Values and
// presence flags stand in the order of tags, one for each tag, for each file.
std::vector<DicomScannedSeries> scannedSeries(const FolderScan& scan,
                                              const std::vector<DicomTagKey>& tags) {
  std::vector<DicomScannedSeries> out;
  std::vector<size_t> columns;
  for (DicomTagKey t : tags) {
    // SIZE_MAX marks a tag that the scan did not ask for. It is larger than any column, so the tag
    // comes out as empty and not present. Standard tags are looked up first and need not be among
    // the extra ones.
    size_t c = SIZE_MAX;
    for (size_t k = 0; k < kStdTagCount && c == SIZE_MAX; ++k)
      if (kStdTags[k] == t) c = k;
    for (size_t k = 0; k < scan.extra.size() && c == SIZE_MAX; ++k)
      if (scan.extra[k] == t) c = kStdTagCount + k;
    columns.push_back(c);
  }
  for (const Series& s : scan.series) {
    if (s.files.empty()) continue;  // no file of it can be read
    DicomScannedSeries ds;
    ds.uid = s.uid;
    for (const ScanRecord* r : s.damaged) ds.damaged.push_back({r->path, r->error});
    for (const ScanRecord* r : s.files) {
      DicomScannedFile f;
      f.path = r->path;
      for (size_t c : columns) {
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

// A folder that cannot be listed and a scan that does not end both give an empty overview. Only
// the second is logged here; the text of either is left in t_lastError.
DicomSeriesOverview describeDicomSeries(const char* directory, bool recursive) {
  Session session;
  FolderScan scan;
  scanFolder(session.pool, directory, recursive, {}, &scan);
  if (scan.listed && !scan.error.empty())
    std::cout << "Could not scan [" << directory << "]: " << scan.error << std::endl;
  return overviewOf(scan);
}

// Counts what can be offered for loading: a series split into three echo times counts as three,
// and refused series are left out.
int countDicomSeries(const char* directory, bool recursive) {
  return static_cast<int>(describeDicomSeries(directory, recursive).series.size());
}

std::vector<std::string> listDicomSeries(const char* directory, bool recursive) {
  std::vector<std::string> out;
  for (const DicomSeriesEntry& e : describeDicomSeries(directory, recursive).series)
    out.push_back(std::to_string(e.columns) + " x " + std::to_string(e.rows) + " x " +
                  std::to_string(e.files));
  // The list is never empty: a folder without series gives one empty text, so a caller must not
  // take its size for the number of series.
  if (out.empty()) out.push_back(std::string());
  return out;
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

std::vector<DicomScannedSeries> scanDicomSeries(const char* directory, bool recursive,
                                                const std::vector<DicomTagKey>& tags) {
  Session session;
  FolderScan scan;
  // The tags are passed as the extra ones of the scan, so each of them has a column when
  // scannedSeries looks it up.
  scanFolder(session.pool, directory, recursive, tags, &scan);
  return scannedSeries(scan, tags);
}

std::vector<std::string> sortDicomFilesBySlice(const std::vector<std::string>& files,
                                               bool direct) {
  Session session;
  std::vector<ScanRecord> records = scanFiles(session.pool, files, {}, nullptr);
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
  // Files that could not be read follow the sorted ones in the order given, whether direct or not.
  // The result thus holds as many paths as the input, even when the run was cancelled.
  out.insert(out.end(), bad.begin(), bad.end());
  return out;
}

std::vector<DicomFileElements> readDicomElements(const std::vector<std::string>& paths,
                                                bool upToPixelData) {
  std::vector<DicomFileElements> out(paths.size());
  if (paths.empty()) return out;
  Session session;
  ReaderPool& pool = session.pool;
  // Element lists are asked for with one reader, where scanFiles passes a count from
  // parallelism(). The replies are matched to the files by index.
  auto request = [&](size_t i, uint64_t) { return elementsRequest(paths[i], upToPixelData); };
  bool ran = pool.run(paths.size(), 1, kQueueDepth, 0, request, [&](size_t i, const Outcome& o) {
    DicomFileElements& f = out[i];
    if (o.died) {
      f.error = "the DICOM reader stopped on it (damaged file)";
      return true;
    }
    dicomproto::Reader r(o.data, o.size);
    bool ok = r.u8() != 0;
    // The message is part of the reply in both cases, so it must be read before the elements even
    // when it is not used.
    std::string msg = r.text();
    if (!ok) {
      f.error = r.failed() ? "unreadable reply of the DICOM reader" : msg;
      return true;
    }
    f.ok = readElements(r, &f.elements);
    if (!f.ok) {
      f.elements.clear();
      f.error = "unreadable reply of the DICOM reader";
    }
    return true;
  });
  if (!ran) {
    // Files not reached when the run ended have neither a result nor a reason. They get the reason
    // of the run, while files that already have an error of their own keep it.
    for (DicomFileElements& f : out)
      if (!f.ok && f.error.empty()) f.error = session.watch.why(pool);
  }
  return out;
}

namespace {

// Needs a record that is ok, since present is indexed directly. Values that cannot be used get a
// default here, except the slice spacing, which is passed on as stated.
DicomFileGeometry geometryOf(const ScanRecord& r) {
  DicomFileGeometry g;
  g.ok = true;
  g.columns = static_cast<int>(integerValue(r.value(kColumns)));
  g.rows = static_cast<int>(integerValue(r.value(kRows)));
  // A file that does not state a number of frames holds one image. If the element is there but
  // cannot be read as a number, the result is 0.
  g.frames = r.present[kFrames] ? static_cast<int>(integerValue(r.value(kFrames))) : 1;
  std::vector<double> ps = parseNumbers(r.value(kPixelSpacing));
  // The two directions are judged separately: a lone "0.7" gives 0.7 and 1, and a zero in one of
  // them becomes 1 without touching the other.
  g.pixelSpacing[0] = usableSpacing(ps.size() > 0 ? ps[0] : 1);
  g.pixelSpacing[1] = usableSpacing(ps.size() > 1 ? ps[1] : 1);
  g.sliceSpacing = narrowed(sliceSpacingOf(r.value(kSpacingBetween), r.value(kThickness)));
  std::vector<double> pos = parseNumbers(r.value(kPosition));
  if (pos.size() >= 3 && std::isfinite(pos[0]) && std::isfinite(pos[1]) &&
      std::isfinite(pos[2])) {
    g.hasPosition = true;
    std::copy(pos.begin(), pos.begin() + 3, g.position);
  }
  std::vector<double> loc = parseNumbers(r.value(kSliceLocation));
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
  // scanFiles gives one record for each path even when it fails, so the first one is there to be
  // read.
  const ScanRecord& r = recs[0];
  if (!r.ok) {
    g.error = error.empty() ? "not a readable DICOM file" : error;
    return g;
  }
  return geometryOf(r);
}

// ------------------------------------------------------------ one scan, many loads

double dicomStepTolerance(double step) { return 0.01 * std::fabs(step) + 1e-3; }

// Uses just the fields that checkPositions, damagedProblem or checkFiles fill for each kind. For
// the stack 0, 2, 4, 6, 10 it says that no file lies at 8 mm, between the files at 6 and 10. Kind
// None gives an empty text.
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
  }
  return out.str();
}

// Holds for the calling thread alone, so it must be asked on the thread that ran the scan or load,
// before that thread starts another.
bool lastDicomCancelled() { return t_cancelled; }
size_t dicomHeaderReads() { return g_headerReads.load(); }
void resetDicomHeaderReads() { g_headerReads.store(0); }
void setDicomProgressProbe(DicomProgressProbe probe) {
  // Shared by all threads, and pairs with the copy made in Watch::step. A run may still call the
  // old probe once after this returns, so what that probe uses must not be destroyed at once. An
  // empty probe turns it off.
  std::lock_guard<std::mutex> lock(g_probeMutex);
  g_probe = std::move(probe);
}

DicomFolder::DicomFolder() = default;
DicomFolder::~DicomFolder() = default;

bool DicomFolder::scan(const char* directory, bool recursive,
                       const std::vector<DicomTagKey>& extra) {
  // Each scan starts from a fresh FolderScan. The old records go with the old one, and results
  // copied out earlier stay valid because they hold strings and not pointers.
  scan_.reset(new FolderScan);
  overview_ = DicomSeriesOverview();
  {
    // The session covers the reading alone. What is asked later, such as order, geometry or
    // spacing, is answered from the stored records without opening a file again.
    Session session;
    scanFolder(session.pool, directory, recursive, extra, scan_.get());
  }
  cancelled_ = scan_->cancelled;
  error_ = scan_->error;
  if (scan_->listed && !error_.empty() && !cancelled_)
    std::cout << "Could not scan [" << (directory ? directory : "") << "]: " << error_
              << std::endl;
  overview_ = overviewOf(*scan_);
  // A cancelled scan also returns false, because scanFiles then sets an error. A folder that holds
  // no DICOM file is no failure: it gives true with an empty overview.
  return scan_->listed && error_.empty();
}

std::vector<std::pair<std::string, std::string>> DicomFolder::unreadable() const {
  std::vector<std::pair<std::string, std::string>> out;
  // After a scan that did not end, files never reached are not ok either. Listing them would blame
  // good files, so nothing is listed.
  if (!scan_ || !scan_->error.empty()) return out;
  for (const ScanRecord& r : scan_->records)
    if (!r.ok) out.push_back({r.path, r.error});
  return out;
}

std::vector<DicomScannedSeries> DicomFolder::series(const std::vector<DicomTagKey>& tags) const {
  return scan_ ? scannedSeries(*scan_, tags) : std::vector<DicomScannedSeries>();
}

namespace {

// Finds records by exact path, as the scan spelled it. The result follows the order of files;
// unknown and unreadable ones are left out, so it can be shorter than the input, and a path given
// twice appears twice.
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

DicomUnitProblem DicomFolder::checkFiles(const std::vector<std::string>& files,
                                         double* step) const {
  std::vector<const ScanRecord*> r = recordsOf(scan_.get(), files);
  // A shorter result means that a file was not found or not readable. Checking the rest would
  // report a gap where that file belongs, so the whole check stops here with its own message.
  if (r.size() != files.size()) {
    DicomUnitProblem p;
    p.kind = DicomUnitProblem::NotLoaded;
    p.detail = "a file is not a readable DICOM file of the scan";
    *step = 0;
    return p;
  }
  return checkPositions(r, step);
}

// The reason is worked out anew from the stored records. k counts in the order of the overview's
// refused list, and an index beyond it, or no scan, gives kind None.
DicomUnitProblem DicomFolder::refusal(size_t k) const {
  DicomUnitProblem p;
  if (!scan_ || k >= scan_->refused.size()) return p;
  const Refusal& refused = scan_->refused[k];
  for (const Series& s : scan_->series) {
    if (s.uid != refused.uid) continue;
    double step = 0;
    // checkPositions names the first problem it meets: as a rule the pair of files at the same
    // position, but a file without a usable position comes before that. The step is of no use
    // here.
    p = checkPositions(s.files, &step);
  }
  return p;
}
