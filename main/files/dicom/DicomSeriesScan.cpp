// The folder scan: listing a folder, reading every file's header through the
// reader children, grouping the files into series and load units (a series
// that repeats its positions split by echo time or refused).
#include "files/dicom/DicomSeriesScan.h"

#include "files/dicom/DicomPositions.h"
#include "files/dicom/DicomWaiting.h"
#include "files/dicom/DicomWatch.h"

#include "DicomReasonCodes.h"

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmTag.h>

#include <Common/ReplacingFiles.h>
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
#include <memory>
#include <mutex>
#include <sstream>
#include <atomic>

namespace dicomread {

// ------------------------------------------------------------ texts and numbers

// The backslash-separated numbers of a DS/IS/US text ("C" rules, whatever the
// locale); a value that is not a number reads as NaN.
std::vector<std::string> splitValues(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\\', start);
    out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

std::vector<double> parseNumbers(const std::string& text) {
  std::vector<double> out;
  if (trimmed(text).empty()) return out;
  for (const std::string& value : splitValues(text)) {
    const std::string part = trimmed(value);
    const char* b = part.c_str();
    const char* e = b + part.size();
    if (b != e && *b == '+') ++b;
    double v = std::nan("");
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || b == e) v = std::nan("");
    out.push_back(v);
  }
  return out;
}

double firstNumber(const std::string& text, double fallback) {
  std::vector<double> v = parseNumbers(text);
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
  return r.ec == std::errc() ? v : 0;
}

// A spacing: 1 unless a finite, normal number in single precision.
double usableSpacing(double v) { return VARO::isNormalSpacing(v) ? v : 1.0; }

// A double in single precision; beyond the float range infinite.
float narrowed(double v) {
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
  if (!b.empty() && VARO::isNormalSpacing(b[0])) return std::fabs(b[0]);
  if (!t.empty()) return std::fabs(t[0]);
  if (!b.empty()) return std::fabs(b[0]);
  return 1.0;
}

// ------------------------------------------------------------ folder scans

const DicomTagKey kStdTags[kStdTagCount] = {0x0020000E, 0x00200032, 0x00200037, 0x00200013,
                                            0x00280011, 0x00280010, 0x00280008, 0x00280030,
                                            0x00180088, 0x00180050, 0x00281052, 0x00201041,
                                            0x00180081, 0x00100010, 0x0008103E, 0x00080005};

thread_local std::string t_lastError;
thread_local DicomReason t_lastReason;

void setLastFailure(const std::string& file, uint16_t code, const std::vector<std::string>& args) {
  const std::string why = dicomReasonEnglish(code, args);
  t_lastError = file.empty() ? why : file + ": " + why;
  t_lastReason.file = file;
  t_lastReason.code = code;
  t_lastReason.args = args;
}
std::atomic<size_t> g_headerReads{0};

// Whether a file is what a save left beside the files it wrote (its hidden
// temporaries and backups), which no scan takes. A backup tells that a save
// into the folder was cut off while it replaced its files: the folder may
// hold parts of two series, each whole to look at; its path goes to cutOff.
static bool isSaveLeftover(const std::filesystem::path& file, std::string* cutOff) {
  const std::string name = file.filename().string();
  if (!VARO::fileformat::isSaveLeftover(name)) return false;
  if (VARO::fileformat::isSaveBackup(name) && cutOff->empty()) *cutOff = file.string();
  return true;
}

// The regular files of a folder (and its subfolders when recursive), in
// path order. False with a reason when the folder cannot be listed, or when
// the progress handler cancelled the listing or it went on for the budget
// (a folder on a share that stops answering). The listing is made by the
// owner of the folder's file system (runWatchedInTurn), the thread that
// makes every call on it that may wait, stored reads' included: a scan
// that ends meanwhile gives the listing up and leaves the owner to end it,
// later listings and loads of that file system wait for it (until Cancel
// or the budget ends the wait) or go to the readers, and those of other
// file systems go on.
//
// The file system is found from the folder's path alone (fileSystemTurnOf):
// asking the folder's own (a stat of a share that stopped answering) would
// hold the window. A listing may so call on another file system than the
// one whose owner makes it: a folder reached through a symbolic link, a
// file linked from elsewhere, a subfolder of a recursive listing where
// another file system is mounted. Should that one stop answering, the
// listing holds the owner it took: later listings of that owner's file
// system wait for it, and end by Cancel or the budget, though their file
// system answers. No thread is added for each scan all the same: there is
// one owner per mounted file system (and one for paths under none), so a
// file system that stops answering holds at most one thread per owner
// whose listings reach it, however often it is tried.
bool listFolder(const char* directory, bool recursive, std::vector<std::string>* out,
                DicomReason* reason) {
  struct Listing {
    std::vector<std::string> paths;
    DicomReason reason;
    bool listed = false;
  };
  auto listing = std::make_shared<Listing>();
  const bool given = directory != nullptr;
  const std::string folder = given ? directory : "(null)";
  const std::string turn = fileSystemTurnOf(folder);
  const bool ended = runWatchedInTurn(turn, [listing, given, folder, recursive] {
    holdAtListingLatch(folder);
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!given || !fs::is_directory(fs::path(folder), ec)) {
      listing->reason.code = dicomreason::kNotAFolder;
      listing->reason.args = {folder};
      return;
    }
    std::string cutOff;
    auto take = [&](const fs::directory_entry& e) {
      std::error_code fec;
      if (e.is_regular_file(fec) && !isSaveLeftover(e.path(), &cutOff))
        listing->paths.push_back(e.path().string());
    };
    if (recursive) {
      fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                          ec), end;
      for (; !ec && it != end; it.increment(ec)) take(*it);
    } else {
      fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
      for (; !ec && it != end; it.increment(ec)) take(*it);
    }
    if (ec) {
      listing->reason.code = dicomreason::kCannotList;
      listing->reason.args = {folder, ec.message()};
      return;
    }
    if (!cutOff.empty()) {
      listing->reason.code = dicomreason::kCutOffSave;
      listing->reason.args = {fs::path(cutOff).parent_path().string(), fs::path(cutOff).filename().string()};
      return;
    }
    std::sort(listing->paths.begin(), listing->paths.end());
    listing->listed = true;
  });
  if (!ended) {
    *reason = waitEndedBecause();
    return false;
  }
  *reason = listing->reason;
  *out = std::move(listing->paths);
  return listing->listed;
}

namespace {

// A scan's outcome for a file into its record: its values, or why it was
// refused, with its Series Instance UID when the reader read that (a file
// the reader died on too), so that the file still counts in its series.
// Its texts are decoded beside the run (ReaderPool::decodeTexts), and put
// in the record before the run ends.
void takeScanOutcome(ReaderPool& pool, const Outcome& o, const std::vector<DicomTagKey>& keys,
                     ScanRecord* rec) {
  const size_t tags = keys.size();
  if (o.died) {  // a file no reader got through: the scan goes on
    rec->damagedUid = trimmed(o.seriesUid);
    rec->code = o.reason;
    rec->args = o.reasonArgs;
    rec->error = dicomReasonEnglish(rec->code, rec->args);
    return;
  }
  dicomproto::Reader r(o.data, o.size);
  if (!o.ok) {
    ReaderRefusal refusal;
    if (readRefusal(r, &refusal) && r.atEnd()) {
      rec->damagedUid = trimmed(refusal.seriesUid);
      rec->code = refusal.code;
      rec->args = refusal.args;
    } else {
      rec->code = dicomreason::kUnreadableReply;
    }
    // A refusal without a code keeps the reader's own words.
    rec->error = rec->code || refusal.message.empty() ? dicomReasonEnglish(rec->code, rec->args)
                                                      : refusal.message;
    return;
  }
  dicomproto::ScanReply reply;
  if (!reply.read(r) || !r.atEnd() || reply.values.size() != tags) {
    rec->code = dicomreason::kUnreadableReply;
    rec->error = dicomReasonEnglish(rec->code, rec->args);
    return;
  }
  rec->ok = true;
  rec->scalarType = std::move(reply.scalarType);
  for (dicomproto::ScanReply::Value& v : reply.values) {
    rec->present.push_back(v.present);
    rec->values.push_back(std::move(v.text));
  }
  rec->stored = reply.stored;
  // The texts in the file's own character set, as the program writes them.
  if (!reply.elements.empty())
    pool.decodeTexts(elementTexts(std::move(reply.elements)), [rec](std::vector<DicomElementText>* e) {
      if (e) rec->elements = std::make_shared<const std::vector<DicomElementText>>(std::move(*e));
    });
  std::vector<DicomElementText> values(tags);
  for (size_t k = 0; k < tags; ++k) {
    values[k].group = static_cast<uint16_t>(keys[k] >> 16);
    values[k].element = static_cast<uint16_t>(keys[k]);
    values[k].value = std::move(rec->values[k]);
  }
  pool.decodeTexts(std::move(values), [rec](std::vector<DicomElementText>* v) {
    if (!v) {  // the run was stopped: the file is not taken
      rec->ok = false;
      rec->code = dicomreason::kCancelled;
      rec->error = dicomReasonEnglish(rec->code, rec->args);
      return;
    }
    for (size_t k = 0; k < v->size(); ++k) rec->values[k] = std::move((*v)[k].value);
  });
}

// A file whose reader was killed each time it read it, before the reader
// read the file's Series Instance UID: it would join no series, and a
// series could load without it. (A reader the library ended, or one that
// stalled, would do so again: the file is given up at once.)
bool killedBeforeItsSeries(const ScanRecord& r) {
  return !r.ok && r.code == dicomreason::kReaderKilled && r.damagedUid.empty();
}

}  // namespace

std::vector<ScanRecord> scanFiles(ReaderPool& pool, const std::vector<std::string>& paths,
                                  const std::vector<DicomTagKey>& extra, std::string* error,
                                  DicomReason* reason) {
  std::vector<DicomTagKey> tags(kStdTags, kStdTags + kStdTagCount);
  tags.insert(tags.end(), extra.begin(), extra.end());
  std::vector<ScanRecord> records(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) records[i].path = paths[i];
  auto request = [&](size_t i, const RequestPlace& at) {
    ++g_headerReads;
    return scanRequest(at, paths[i], tags);
  };
  Watch* watch = Watch::current();
  if (watch) watch->at(DicomProgressPoint::Scan);
  bool ran = pool.run(paths.size(), parallelism(paths.size()), kScanQueueDepth, 0, request,
                      [&](size_t i, const Outcome& o) {
                        takeScanOutcome(pool, o, tags, &records[i]);
                        return true;
                      });
  // Files lost that way are read once more, in a run of their own, before
  // they are given up.
  std::vector<size_t> again;
  for (size_t i = 0; ran && i < records.size(); ++i)
    if (killedBeforeItsSeries(records[i])) again.push_back(i);
  if (!again.empty() && !(watch && watch->cancelled()))
    ran = pool.run(again.size(), parallelism(again.size()), kScanQueueDepth, 0,
                   [&](size_t j, const RequestPlace& at) { return request(again[j], at); },
                   [&](size_t j, const Outcome& o) {
                     ScanRecord& rec = records[again[j]];
                     rec = ScanRecord();
                     rec.path = paths[again[j]];
                     takeScanOutcome(pool, o, tags, &rec);
                     return true;
                   });
  if (watch && watch->cancelled()) ran = false;
  if (!ran) {
    const DicomReason why = watch ? watch->reason(pool) : pool.reason();
    if (error) *error = why.code ? dicomReasonEnglish(why.code, why.args) : pool.error();
    if (reason) *reason = why;
  }
  return records;
}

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
  p.kind = DicomUnitProblem::Damaged;
  p.file = s.damaged.front()->path;
  p.detail = s.damaged.front()->error;
  p.code = s.damaged.front()->code;
  p.args = s.damaged.front()->args;
  p.count = s.damaged.size();
  p.total = s.damaged.size() + s.files.size();
  return p;
}

void splitForLoading(FolderScan* scan);

void scanFolder(ReaderPool& pool, const char* directory, bool recursive,
                const std::vector<DicomTagKey>& extra, FolderScan* out) {
  std::vector<std::string> paths;
  t_lastError.clear();
  t_lastReason = DicomReason();
  out->extra = extra;
  out->listed = listFolder(directory, recursive, &paths, &out->reason);
  if (!out->listed) {
    setLastFailure(std::string(), out->reason.code, out->reason.args);
    out->error = t_lastError;
    out->cancelled = out->reason.code == dicomreason::kCancelled;
    return;
  }
  out->records = scanFiles(pool, paths, extra, &out->error, &out->reason);
  out->cancelled = (Watch::current() && Watch::current()->cancelled()) ||
                   out->reason.code == dicomreason::kCancelled;
  // A scan that did not end (no reader, out of time, cancelled) finds no
  // series: part of a series would be taken for the whole.
  if (out->error.empty()) {
    out->series = groupSeries(out->records);
    splitForLoading(out);
  } else if (out->reason.code) {
    setLastFailure(std::string(), out->reason.code, out->reason.args);
  } else {
    t_lastError = out->error;
  }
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
  unitNormalOf(orientationOf(*files[0]), normal);
  struct Point {
    double along;
    double p[3];
  };
  std::vector<Point> points;
  for (const ScanRecord* r : files) {
    double p[3];
    if (positionOf(*r, p))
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
// every echo time holds each position once; otherwise it is refused, with
// the reason the position check gives (its files may repeat a position
// only because they differ in orientation). Echo times stand in ascending
// numeric order (texts that are no number last). When the scan finds only
// refused series, the first one's reason is the last error.
void splitForLoading(FolderScan* scan) {
  auto refuse = [scan](const Series& s, size_t positions, const DicomUnitProblem& why) {
    Refusal refusal;
    refusal.uid = s.uid;
    refusal.first = s.files.front();
    refusal.files = s.files.size();
    refusal.positions = positions;
    refusal.problem = why;
    scan->refused.push_back(refusal);
  };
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
    for (const ScanRecord* r : s.files) byEcho[trimmed(r->value(kEchoTime))].push_back(r);
    bool split = byEcho.size() > 1;
    for (const auto& kv : byEcho) {
      bool again = false;
      distinctPositions(kv.second, &again);
      if (again) split = false;
    }
    if (!split) {
      refuse(s, positions, fitUnit(s.files).problem);
      continue;
    }
    std::vector<std::pair<std::string, std::vector<const ScanRecord*>>> echoes(byEcho.begin(),
                                                                               byEcho.end());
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
  if (scan->units.empty() && !scan->refused.empty()) {
    const Refusal& r = scan->refused.front();
    t_lastError = "Series " + r.uid + " is not loaded: " + describeDicomUnitProblem(r.problem);
    t_lastReason = DicomReason();
  }
}

}  // namespace dicomread

size_t dicomHeaderReads() { return dicomread::g_headerReads.load(); }
void resetDicomHeaderReads() { dicomread::g_headerReads.store(0); }
