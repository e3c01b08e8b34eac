// The reader children's way of reading a unit (DicomUnitLoad.h): they decode
// the files into their own shared memory; each reply is checked against what
// the load knows of the file (its scanned header, the plan the request
// carried, the bytes those make, the reader's memory that must hold them)
// before its voxels are copied into the volume.
#include "files/dicom/DicomUnitLoad.h"

#include "files/dicom/DicomCharacterSet.h"
#include "files/dicom/DicomReaderPool.h"

#include "DicomReaderProtocol.h"

#include <string>
#include <utility>
#include <vector>

namespace dicomread {

namespace {

// A reader's reply to a load: the file's facts and elements.
struct LoadReply {
  FileFacts facts;
  std::vector<DicomElementText> elements;
  dicomproto::DerivedGeometry geometry;
};

// Reads a load reply; false with the reason (code and arguments) when the
// reader refused the file or the reply does not read whole.
bool decodeLoadReply(const Outcome& o, LoadReply* out, Failure* why) {
  dicomproto::Reader r(o.data, o.size);
  if (!o.ok) {
    ReaderRefusal refusal;
    if (readRefusal(r, &refusal) && dicomreason::englishTemplate(refusal.code)) {
      why->code = refusal.code;
      why->args = refusal.args;
    } else {
      why->code = dicomreason::kUnreadableReply;
    }
    return false;
  }
  dicomproto::LoadReply reply;
  if (!reply.read(r) || !r.atEnd()) {
    why->code = dicomreason::kUnreadableReply;
    return false;
  }
  FileFacts& f = out->facts;
  f.columns = reply.columns;
  f.rows = reply.rows;
  f.frames = reply.frames;
  f.bits = reply.bits;
  f.samples = reply.samples;
  f.scalar = reply.scalar;
  f.bytes = reply.byteCount;
  out->elements = elementTexts(std::move(reply.elements));
  out->geometry = reply.geometry;
  return true;
}

// Whether a reply's sizes (columns, rows, frames, bits) agree with those
// the scan read of the file's header (0: not known); else the reason (a
// broken reply).
bool fitsHeader(const FileFacts& reply, const FileFacts& header, Failure* why) {
  if ((header.columns > 0 && reply.columns != header.columns) ||
      (header.rows > 0 && reply.rows != header.rows) ||
      (header.frames > 0 && reply.frames != header.frames)) {
    why->code = dicomreason::kReplyDiffersFromHeader;
    why->args = {std::to_string(reply.columns), std::to_string(reply.rows),
                 std::to_string(reply.frames),  std::to_string(header.columns),
                 std::to_string(header.rows),   std::to_string(header.frames)};
    return false;
  }
  if (header.bits > 0 && reply.bits != header.bits) {
    why->code = dicomreason::kReplyBitsDifferFromHeader;
    why->args = {std::to_string(reply.bits), std::to_string(header.bits)};
    return false;
  }
  return true;
}

class DecodedRead : public FileReading {
 public:
  ReadResult read(UnitLoad& load) override {
    load_ = &load;
    if (!load.planned()) {
      if (!runFirst()) return result(false);
      if (load.count() == 1) return result(true);
      return result(run(1));
    }
    return result(runAll());
  }

 private:
  ReadResult result(bool ok) const {
    return refuted_ ? ReadResult::Refuted : ok && !filesInFailed_ ? ReadResult::Done : ReadResult::Failed;
  }
  // What every file must be like: the plan's sizes and type.
  LoadExpectation planned() const {
    LoadExpectation e;
    const FileFacts& p = load_->plan();
    e.columns = p.columns;
    e.rows = p.rows;
    e.frames = load_->layout() == Layout::FirstFrames ? -1 : p.frames;
    e.bits = p.bits;
    e.samples = 1;
    return e;
  }
  bool firstFrameOnly() const { return load_->layout() == Layout::FirstFrames; }

  // File 0 alone: its reply makes the plan (within what the scan read of
  // its header).
  bool runFirst() {
    LoadExpectation asScanned;
    const FileFacts& h = load_->header(0);
    if (h.columns > 0) asScanned.columns = h.columns;
    if (h.rows > 0) asScanned.rows = h.rows;
    if (h.frames > 0) asScanned.frames = h.frames;
    if (h.bits > 0) asScanned.bits = h.bits;
    return load_->pool().run(
        1, 1, 1, 0,
        [&](size_t, const RequestPlace& at) {
          return loadRequest(at, load_->file(0), asScanned, true, firstFrameOnly());
        },
        [&](size_t, const Outcome& o) { return take(0, o); });
  }

  // Files from..n-1 at once, as the plan has them.
  bool run(size_t from) {
    const size_t jobs = load_->count() - from;
    const LoadExpectation e = planned();
    return load_->pool().run(
        jobs, parallelism(jobs), kQueueDepth, load_->fileBytes(load_->plan().frames),
        [&](size_t k, const RequestPlace& at) {
          return loadRequest(at, load_->file(from + k), e, true, firstFrameOnly());
        },
        [&](size_t k, const Outcome& o) { return take(from + k, o); });
  }

  // Every file at once into the volume planned from the scan. A file that
  // fails before file 0 confirmed the plan is held until it did (its
  // refusal may come from the plan).
  bool runAll() {
    const size_t n = load_->count();
    const LoadExpectation e = planned();
    bool confirmed = false;
    Failure held;
    return load_->pool().run(
        n, parallelism(n), kQueueDepth, load_->fileBytes(load_->plan().frames),
        [&](size_t i, const RequestPlace& at) {
          return loadRequest(at, load_->file(i), e, true, firstFrameOnly());
        },
        [&](size_t i, const Outcome& o) {
          if (i == 0) {
            if (!take(0, o)) return false;
            confirmed = true;
            if (!held.set()) return true;
            load_->setFailure(held);
            return false;
          }
          if (confirmed) return take(i, o);
          if (take(i, o)) return true;
          if (refuted_) return false;
          if (!held.set()) held = load_->failure();
          load_->clearFailure();
          return true;
        });
  }

  // Reply i: checked, its voxels copied into the volume, its elements kept.
  bool take(size_t i, const Outcome& o) {
    if (o.died) return load_->fail(i, o.reason, o.reasonArgs);
    LoadReply reply;
    Failure why;
    if (!decodeLoadReply(o, &reply, &why)) return load_->fail(i, why.code, why.args);
    // Texts to decode are decoded beside the run: the file is in once they
    // are, and its elements as they came are kept meanwhile (the checks
    // below read their numbers).
    const bool decodeLater = dicomTextsNeedDecoding(reply.elements);
    load_->setOwnElements(i, decodeLater ? std::vector<DicomElementText>(reply.elements)
                                         : std::move(reply.elements));
    load_->setDerivedGeometry(i, reply.geometry);
    if (load_->plannedFromScan() && !load_->plannedVolume(true)) {
      refuted_ = true;
      return false;
    }
    const char* voxels = nullptr;
    if (!checkReply(i, reply.facts, o, &voxels)) return false;
    const int framesSent = firstFrameOnly() ? 1 : reply.facts.frames;
    load_->volume()->place(voxels, static_cast<int>(i), framesSent, load_->layout());
    if (!decodeLater) return load_->fileIn(i);
    load_->pool().decodeTexts(std::move(reply.elements), [this, i](std::vector<DicomElementText>* e) {
      if (!e) return;  // the run was stopped
      load_->setOwnElements(i, std::move(*e));
      if (!load_->fileIn(i)) filesInFailed_ = true;
    });
    return true;
  }

  // The one check of a reply before its voxels are read: its sizes those
  // the scan read of the file's header, then (file 0 first, confirming or
  // making the plan) those of the plan, the bytes they make, and the
  // reader's shared memory holding them (*voxels). False with the failure,
  // or with refuted_ set where file 0 refutes the plan.
  bool checkReply(size_t i, const FileFacts& f, const Outcome& o, const char** voxels) {
    Failure why;
    if (!fitsHeader(f, load_->header(i), &why)) return load_->fail(i, why.code, why.args);
    // The bytes are only asked of the reader's memory once the sizes they
    // come from are found sound.
    auto view = [&]() { return sharedVoxels(o, f.bytes); };
    if (i == 0 && !load_->firstIn()) {
      const ReadResult r = load_->takeFirst(f, [&]() { return view() != nullptr; });
      if (r == ReadResult::Refuted) refuted_ = true;
      if (r != ReadResult::Done) return false;
    }
    if (!load_->fitsPlan(i, f)) return false;
    const char* shared = view();
    if (!shared) return load_->fail(i, dicomreason::kPixelDataNotTaken);
    *voxels = shared;
    return true;
  }

  UnitLoad* load_ = nullptr;
  bool filesInFailed_ = false;  // a file taken once its texts were decoded
  bool refuted_ = false;
};

}  // namespace

std::unique_ptr<FileReading> decodedReading() {
  return std::unique_ptr<FileReading>(new DecodedRead);
}

}  // namespace dicomread
