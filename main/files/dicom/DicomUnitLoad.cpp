// The load of one DICOM unit into a volume: its plan, the ways of reading
// tried in turn, the check and the finish (see DicomUnitLoad.h).
#include "files/dicom/DicomUnitLoad.h"

#include "files/dicom/DicomPositions.h"
#include "files/dicom/DicomSeriesScan.h"
#include "files/dicom/DicomWatch.h"

#include <Common/Image.h>
#include <Common/VoxelSpacing.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string_view>
#include <unordered_map>

namespace dicomread {

namespace {

const char* const kAmbiguous = "<ambiguous data>";

std::string hexKey(uint16_t group, uint16_t element) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%04X, %04X)", group, element);
  return buf;
}

std::string valueOr(const std::vector<DicomElementText>& els, uint16_t g, uint16_t e) {
  for (const DicomElementText& x : els)
    if (x.group == g && x.element == e) return x.value;
  return std::string();
}

// A property as merged so far by the "first non-empty value, else
// ambiguous" rule of series properties: its value (one of the merged texts,
// or the ambiguous text), and whether a non-empty value came.
struct MergedValue {
  const std::string* value = nullptr;
  bool nonEmpty = false;
};

void mergeValue(MergedValue& merged, const std::string& value, bool first) {
  static const std::string ambiguous = kAmbiguous;
  if (first) {
    merged.value = &value;
    merged.nonEmpty = !value.empty();
  } else if (!merged.nonEmpty) {  // nothing but empty values so far
    if (!value.empty()) {
      merged.value = &value;
      merged.nonEmpty = true;
    }
  } else if (*merged.value != value && *merged.value != kAmbiguous) {
    merged.value = &ambiguous;
  }
}

// The key of an element the dictionary does not know: its tag after the
// placeholder name (series), or the name alone (first frames).
std::string unknownKey(Layout layout, const DicomElementText& e) {
  return layout == Layout::Series ? "gdcm::Unknown " + hexKey(e.group, e.element)
                                  : std::string("gdcm::Unknown");
}

// The slice properties of one file: every element keyed by its name (an
// unknown one as unknownKey gives), merged by the series' rule within the
// file; built when the slice's properties are first used, from the
// elements as the load kept them.
class FileSliceProperties : public VARO::SlicePropertySource {
 public:
  FileSliceProperties(SharedElementTexts elements, Layout layout)
      : elements_(std::move(elements)), layout_(layout) {}
  void fill(std::map<std::string, std::string>& properties) const override {
    std::map<std::string, MergedValue> merged;
    for (const DicomElementText& e : *elements_) {
      const auto placed = merged.emplace(e.name.empty() ? unknownKey(layout_, e) : e.name,
                                         MergedValue());
      mergeValue(placed.first->second, e.value, placed.second);
    }
    for (const auto& p : merged) properties.emplace_hint(properties.end(), p.first, *p.second.value);
  }

 private:
  const SharedElementTexts elements_;
  const Layout layout_;
};

// The elements of a file that has none.
const SharedElementTexts& noElements() {
  static const SharedElementTexts none = std::make_shared<const std::vector<DicomElementText>>();
  return none;
}

// Sets the failure of this thread's last read and prints it in English.
void printFailure(const Failure& f) {
  setLastFailure(f.path, f.code, f.args);
  std::cout << "Could not read DICOM file [" << f.path
            << "]: " << dicomReasonEnglish(f.code, f.args) << std::endl;
}

// The orientation of a series volume, so that the volume can be written back
// where it came from: its columns are the row direction and the column
// direction of the files' Image Orientation (Patient) (the column direction
// as stored, before the rows are mirrored) and the direction in which the
// slice index rises. Voxel slice k holds file n-1-k, so that is the normal
// when the first file lies further along the normal than the last, else
// against it (the normal itself for one file or equal positions). Without a
// usable orientation the identity stays.
void setSeriesOrientation(VARO::Image* img, const std::string& orientation,
                          const std::string& firstPosition, const std::string& lastPosition) {
  std::vector<double> o = parseNumbers(orientation);
  double normal[3];
  if (!unitNormalOf(o, normal)) return;
  double row[3] = {o[0], o[1], o[2]}, col[3] = {o[3], o[4], o[5]};
  for (double* v : {row, col}) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] /= len;
  }
  std::vector<double> a = parseNumbers(firstPosition);
  std::vector<double> b = parseNumbers(lastPosition);
  double sign = 1;
  if (a.size() >= 3 && b.size() >= 3) {
    double along = 0;
    for (size_t k = 0; k < 3; ++k) along += (a[k] - b[k]) * normal[k];
    if (std::isfinite(along) && along < 0) sign = -1;
  }
  float m[9];
  for (int r = 0; r < 3; ++r) {
    m[3 * r + 0] = static_cast<float>(row[r]);
    m[3 * r + 1] = static_cast<float>(col[r]);
    m[3 * r + 2] = static_cast<float>(sign * normal[r]);
  }
  img->setOrientation(m);
}

}  // namespace

FileFacts scannedHeader(const ScanRecord& r, bool* ok) {
  FileFacts out;
  const std::string& scalar = r.scalarType;
  const size_t digits = scalar.find_first_of("0123456789");
  *ok = false;
  if (digits == std::string::npos) return FileFacts();
  out.bits = static_cast<int32_t>(integerValue(scalar.substr(digits)));
  out.columns = static_cast<int32_t>(integerValue(r.value(kColumns)));
  out.rows = static_cast<int32_t>(integerValue(r.value(kRows)));
  out.frames = r.present[kFrames] ? static_cast<int32_t>(integerValue(r.value(kFrames))) : 1;
  out.scalar = scalar;
  out.intercept = static_cast<float>(firstNumber(r.value(kIntercept), 0));
  *ok = out.columns > 0 && out.rows > 0 && out.frames > 0 &&
        (out.bits == 8 || out.bits == 16 || out.bits == 32 || out.bits == 64);
  return *ok ? out : FileFacts();
}

// A file's elements as the load took them: its own, from a reader's reply,
// or those its scan read.
struct UnitLoad::LoadedFile {
  bool ok = false;
  SharedElementTexts kept;
  dicomproto::DerivedGeometry derived;
  const std::vector<DicomElementText>& elements() const { return kept ? *kept : *noElements(); }
};

// The series' properties merged so far, one per key: a known element's
// name (as the files' elements hold it), an unknown element's tag. The
// files of a series mostly list the same tags in the same order, so the
// key of the element at each place of the last file is kept: an element
// with the same tag at that place finds its property without a look-up.
struct UnitLoad::SeriesProperties {
  struct Property {
    std::string_view name;  // empty: an unknown element's, by its tag
    uint32_t tag = 0;
    MergedValue merged;
  };
  std::vector<Property> properties;
  std::unordered_map<std::string_view, size_t> byName;
  std::unordered_map<uint32_t, size_t> unknown;
  std::vector<std::pair<uint32_t, size_t>> atPlace;  // tag and property

  void merge(const DicomElementText& e, size_t place) {
    const uint32_t tag = uint32_t(e.group) << 16 | e.element;
    if (place < atPlace.size() && atPlace[place].first == tag) {
      Property& p = properties[atPlace[place].second];
      if (p.name == e.name) {
        mergeValue(p.merged, e.value, false);
        return;
      }
    }
    const size_t next = properties.size();
    bool fresh;
    size_t at;
    if (e.name.empty()) {
      const auto found = unknown.emplace(tag, next);
      fresh = found.second;
      at = found.first->second;
    } else {
      const auto found = byName.emplace(std::string_view(e.name), next);
      fresh = found.second;
      at = found.first->second;
    }
    if (fresh) properties.push_back(Property{std::string_view(e.name), tag, MergedValue()});
    mergeValue(properties[at].merged, e.value, fresh);
    if (place >= atPlace.size()) atPlace.resize(place + 1, {0, 0});
    atPlace[place] = {tag, at};
  }
};

UnitLoad::UnitLoad(ReaderPool& pool, std::vector<std::string> files, Layout layout,
                   float sliceDistance, float spacingT, std::ostream* header,
                   std::vector<const ScanRecord*> scanned)
    : pool_(pool),
      files_(std::move(files)),
      layout_(layout),
      sliceDistance_(sliceDistance),
      spacingT_(spacingT),
      header_(header),
      scanned_(scanned.size() == files_.size() ? std::move(scanned)
                                               : std::vector<const ScanRecord*>()),
      headers_(files_.size()),
      loaded_(files_.size()) {
  for (size_t i = 0; i < scanned_.size(); ++i) {
    bool ok = false;
    headers_[i] = scannedHeader(*scanned_[i], &ok);
  }
}

UnitLoad::~UnitLoad() = default;

VARO::Image* UnitLoad::run() {
  if (files_.empty()) return nullptr;
  makePlan();
  if (!check(read() == ReadResult::Done)) return nullptr;
  return finish();
}

// ------------------------------------------------------------ plan

// From the scan where it read file 0's sizes and type, for a series of
// several files: then every file can be sent to the readers at once, or
// read here as stored. A single file, a list of files and a scan that does
// not tell enough are planned by their first file's load.
void UnitLoad::makePlan() {
  if (layout_ == Layout::SingleFile || files_.size() < 2 || scanned_.empty()) return;
  const FileFacts& first = headers_[0];
  if (first.columns == 0 || !placerFor(first.scalar, first.intercept)) return;
  plan_ = first;
  planned_ = fromScan_ = true;
}

uint64_t UnitLoad::frameBytes() const {
  return static_cast<uint64_t>(plan_.columns) * static_cast<uint64_t>(plan_.rows) *
         static_cast<uint64_t>(plan_.bits / 8);
}

uint64_t UnitLoad::fileBytes(int32_t frames) const {
  return frameBytes() * static_cast<uint64_t>(layout_ == Layout::FirstFrames ? 1 : frames);
}

std::shared_ptr<Placer> UnitLoad::plannedVolume(bool pagesAhead) {
  if (volume_ || !plannedFromScan()) return volume_;
  const size_t n = files_.size();
  const int framesOut = layout_ == Layout::Series ? plan_.frames : 1;
  const uint64_t elements = static_cast<uint64_t>(plan_.columns) *
                            static_cast<uint64_t>(plan_.rows) * static_cast<uint64_t>(n) *
                            static_cast<uint64_t>(framesOut);
  if (n > static_cast<size_t>(INT_MAX) || elements >= (uint64_t(1) << 32)) return nullptr;
  std::shared_ptr<Placer> made = placerFor(plan_.scalar, plan_.intercept);
  try {
    if (!made || !made->allocate(plan_.columns, plan_.rows, static_cast<int>(n), framesOut,
                                 pagesAhead))
      return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  volume_ = made;
  return volume_;
}

// ------------------------------------------------------------ read

// The program's own read where the scan allows it; else, or where a file
// is not as the scan found it, the readers. A plan the first file refutes
// (or whose volume cannot be made) is made again from the first file.
ReadResult UnitLoad::read() {
  if (plannedFromScan()) {
    if (std::unique_ptr<FileReading> stored = storedReading(*this)) {
      const ReadResult r = stored->read(*this);
      if (r != ReadResult::Refuted) return r;
      // A fresh volume: a read held by the file system may still write
      // into the last one.
      restart(true);
    }
  }
  ReadResult r = decodedReading()->read(*this);
  if (r == ReadResult::Refuted && plannedFromScan()) {
    restart(false);
    r = decodedReading()->read(*this);
  }
  return r == ReadResult::Refuted ? ReadResult::Failed : r;
}

void UnitLoad::restart(bool keepPlan) {
  volume_.reset();
  loaded_.assign(files_.size(), LoadedFile());
  firstIn_ = false;
  depth_ = framesOut_ = 0;
  intercept_ = 0;
  merged_ = 0;
  seriesProperties_.reset();
  failure_ = Failure();
  if (!keepPlan) {
    plan_ = FileFacts();
    planned_ = fromScan_ = false;
  }
}

// What file 0 tells beside its voxels: the intercept, the spacing, the
// position and the volume's depth and frames.
void UnitLoad::firstGeometry(int32_t frames) {
  typedef dicomproto::DerivedGeometry G;
  const std::vector<DicomElementText>& els = loaded_[0].elements();
  intercept_ = static_cast<float>(firstNumber(valueOr(els, 0x0028, 0x1052), 0));
  std::vector<double> ps = parseNumbers(geometryText(0, G::kPixelSpacing));
  const double rowSpacing = ps.size() > 0 ? ps[0] : 1;
  const double colSpacing = ps.size() > 1 ? ps[1] : 1;
  std::vector<double> pos = parseNumbers(geometryText(0, G::kPosition));
  for (size_t k = 0; k < 3; ++k)
    position_[k] = pos.size() > k && std::isfinite(pos[k]) ? static_cast<float>(pos[k]) : 0.0f;
  // A spacing that is not a finite, normal number in single precision is
  // read as 1 (a single file keeps the sign of its pixel spacing).
  if (layout_ == Layout::SingleFile) {
    const double given[4] = {
        colSpacing, rowSpacing,
        sliceSpacingOf(geometryText(0, G::kSpacingBetween), geometryText(0, G::kThickness)), 1};
    VARO::checkedSpacings(given, spacing_, 4, files_[0], true);
    depth_ = frames;
    framesOut_ = 1;
  } else {
    const double given[4] = {std::fabs(colSpacing), std::fabs(rowSpacing), sliceDistance_,
                             spacingT_};
    VARO::checkedSpacings(given, spacing_, 4, files_[0]);
    depth_ = static_cast<int>(files_.size());
    framesOut_ = layout_ == Layout::Series ? frames : 1;
  }
}

// Whether the volume planned from the scan is the one file 0 makes.
bool UnitLoad::planConfirmedBy(const FileFacts& f) const {
  std::unique_ptr<Placer> actual = placerFor(f.scalar, intercept_);
  if (!actual || !volume_) return false;
  VARO::Image* made = volume_->image();
  return actual->image()->getGLDataType() == made->getGLDataType() &&
         made->getWidth() == f.columns && made->getHeight() == f.rows &&
         made->getDepth() == depth_ && made->getNumberOfFrames() == framesOut_ &&
         f.bits == plan_.bits && f.samples == 1 &&
         (layout_ != Layout::Series || f.frames == plan_.frames);
}

void UnitLoad::printHeaderLines(const FileFacts& f) const {
  if (!header_) return;
  *header_ << "Dimensions " << f.columns << " x " << f.rows << " x " << depth_ << " x "
           << framesOut_ << "\n"
           << "Spacing " << spacing_[0] << " x " << spacing_[1] << " x " << spacing_[2] << " x "
           << spacing_[3] << "\n"
           << "PixelType " << f.scalar << std::endl;
}

ReadResult UnitLoad::takeFirst(const FileFacts& f, const std::function<bool()>& voxelsThere) {
  firstGeometry(f.frames);
  if (planned_ && !planConfirmedBy(f)) return ReadResult::Refuted;
  printHeaderLines(f);
  if (!planned_) volume_ = placerFor(f.scalar, intercept_);
  if (!volume_) {
    fail(0, dicomreason::kPixelTypeNotRead, {f.scalar});
    return ReadResult::Failed;
  }
  const uint64_t elements = static_cast<uint64_t>(f.columns) * static_cast<uint64_t>(f.rows) *
                            static_cast<uint64_t>(depth_) * static_cast<uint64_t>(framesOut_);
  if (files_.size() > static_cast<size_t>(INT_MAX) || elements >= (uint64_t(1) << 32)) {
    fail(0, dicomreason::kVolumeTooLarge);
    return ReadResult::Failed;
  }
  // Its voxels (where the plan was not made ahead) are all there before
  // the volume is made for them.
  const uint64_t bytes = static_cast<uint64_t>(f.columns) * static_cast<uint64_t>(f.rows) *
                         static_cast<uint64_t>(f.bits / 8) *
                         static_cast<uint64_t>(layout_ == Layout::FirstFrames ? 1 : f.frames);
  if (f.columns < 1 || f.rows < 1 || f.frames < 1 || f.bits < 8 || f.bits % 8 != 0 ||
      f.bytes != bytes) {
    fail(0, dicomreason::kUnreadableReply);
    return ReadResult::Failed;
  }
  if (!planned_) {
    if (!voxelsThere()) {
      fail(0, dicomreason::kPixelDataNotTaken);
      return ReadResult::Failed;
    }
    try {
      if (!volume_->allocate(f.columns, f.rows, depth_, framesOut_, true)) throw std::bad_alloc();
    } catch (const std::exception&) {
      fail(0, dicomreason::kNoMemoryForVolume);
      return ReadResult::Failed;
    }
    plan_ = f;
    planned_ = true;
  }
  std::cout << "Data Type " << volume_->image()->getGLDataType() << std::endl;
  firstIn_ = true;
  return ReadResult::Done;
}

bool UnitLoad::fitsPlan(size_t i, const FileFacts& f) {
  if (f.samples != 1) return fail(i, dicomreason::kSamplesNotRead, {std::to_string(f.samples)});
  if (f.columns != plan_.columns || f.rows != plan_.rows || f.bits != plan_.bits ||
      f.samples != 1 || (layout_ != Layout::FirstFrames && f.frames != plan_.frames) ||
      f.frames < 1 || f.bytes != fileBytes(f.frames))
    return fail(i, dicomreason::kDiffersFromFirst);
  return true;
}

void UnitLoad::setOwnElements(size_t i, std::vector<DicomElementText>&& elements) {
  loaded_[i].kept = std::make_shared<const std::vector<DicomElementText>>(std::move(elements));
}

void UnitLoad::useScannedElements(size_t i) { loaded_[i].kept = scanned_[i]->elements; }

void UnitLoad::setDerivedGeometry(size_t i, const dicomproto::DerivedGeometry& g) {
  loaded_[i].derived = g;
}

std::string UnitLoad::geometryText(size_t i, int field) const {
  static const int kScanned[dicomproto::DerivedGeometry::kFields] = {
      kPosition, kOrientation, kPixelSpacing, kSpacingBetween, kThickness};
  static const uint16_t kTags[dicomproto::DerivedGeometry::kFields][2] = {
      {0x0020, 0x0032}, {0x0020, 0x0037}, {0x0028, 0x0030}, {0x0018, 0x0088}, {0x0018, 0x0050}};
  if (const ScanRecord* r = record(i)) return r->value(kScanned[field]);
  const std::string& derived = loaded_[i].derived.texts[field];
  if (!derived.empty()) return derived;
  return valueOr(loaded_[i].elements(), kTags[field][0], kTags[field][1]);
}

bool UnitLoad::fileIn(size_t i) {
  loaded_[i].ok = true;
  return mergeReady();
}

// The properties of a series' files go into the volume in file order, each
// file as soon as it and the files before it are in (while the others are
// still read): the slice of file i (depth-1-i) is given the file's elements,
// and they are merged into the series' own, which are set once every file
// is in. False, with the failure, when a property cannot be set. A single
// file's are set when it is finished.
bool UnitLoad::mergeReady() {
  if (layout_ == Layout::SingleFile) return true;
  const size_t n = files_.size();
  VARO::Image* img = volume_->image();
  try {
    if (!seriesProperties_) seriesProperties_.reset(new SeriesProperties());
    SeriesProperties& series = *seriesProperties_;
    for (; merged_ < n && loaded_[merged_].ok; ++merged_) {
      const LoadedFile& file = loaded_[merged_];
      const int slice = static_cast<int>(n - 1 - merged_);
      img->setSlicePropertySource(
          slice, std::make_shared<FileSliceProperties>(file.kept ? file.kept : noElements(), layout_));
      if (layout_ != Layout::Series) continue;
      const std::vector<DicomElementText>& elements = file.elements();
      for (size_t k = 0; k < elements.size(); ++k) series.merge(elements[k], k);
    }
    if (merged_ == n && layout_ == Layout::Series) {
      for (const SeriesProperties::Property& p : series.properties) {
        const DicomElementText tag{static_cast<uint16_t>(p.tag >> 16),
                                   static_cast<uint16_t>(p.tag & 0xffff), {}, {}};
        img->setProperty(p.name.empty() ? unknownKey(layout_, tag) : std::string(p.name),
                         *p.merged.value);
      }
    }
  } catch (const std::exception& ex) {
    return fail(0, dicomreason::kPropertiesNotSet, {ex.what()});
  }
  return true;
}

bool UnitLoad::fail(size_t i, uint16_t code, std::vector<std::string> args) {
  failure_.path = files_[i];
  failure_.code = code;
  failure_.args = std::move(args);
  return false;
}

// ------------------------------------------------------------ check

// Whether every file is in and the work was neither cancelled nor out of
// time (a cancel the last report of a run could not pass on ends the load
// too); else the failure is printed and set (a run that stopped on its own
// tells why: out of time, cancelled, or no reader), and the volume freed.
bool UnitLoad::check(bool read) {
  Watch* watch = Watch::current();
  bool ok = read && volume_;
  if (ok && watch && (watch->cancelled() || watch->stalled())) ok = false;
  if (ok && layout_ != Layout::SingleFile && merged_ != files_.size()) ok = false;
  if (ok) return true;
  if (!failure_.set()) {
    if (watch && watch->stalled())
      fail(0, dicomreason::kGaveUp, {std::to_string(std::max(1, dicomReaderBudgetMs()) / 1000)});
    else if (watch && watch->cancelled())
      fail(0, dicomreason::kCancelled);
    else if (pool_.reason().code != dicomreason::kNone)
      fail(0, pool_.reason().code, pool_.reason().args);
    else
      fail(0, dicomreason::kNotRead);
  }
  if (watch && watch->cancelled())
    setLastFailure(std::string(), dicomreason::kCancelled, {});
  else
    printFailure(failure_);
  volume_.reset();
  return false;
}

// ------------------------------------------------------------ finish

// Adds the intercept to every voxel, in a wider signed volume in img's
// place when the stored values plus the intercept do not all fit its type
// (its slices given their files' properties again). False with the failure
// when no voxel type holds them, or there is no memory for the wider one.
bool UnitLoad::addIntercept(std::unique_ptr<VARO::Image>& img) {
  std::unique_ptr<VARO::Image> wide;
  InterceptFit fit = InterceptFit::Fits;
  try {
    fit = fitIntercept(*img, plan_.scalar, intercept_, &wide);
  } catch (const std::exception&) {
    return fail(0, dicomreason::kNoMemoryForVolume);
  }
  if (fit == InterceptFit::Beyond) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(intercept_));
    return fail(0, dicomreason::kValuesBeyondType, {text});
  }
  if (fit == InterceptFit::Fits) {
    const size_t count = img->getElementCount();
    for (size_t k = 0; k < count; ++k) img->setValueAt(img->getValueAt(k) + intercept_, k);
    img->computeMinMax();
    return true;
  }
  img = std::move(wide);
  std::cout << "Data Type " << img->getGLDataType() << std::endl;
  if (layout_ == Layout::SingleFile) return true;
  try {
    const size_t n = files_.size();
    for (size_t i = 0; i < n; ++i)
      img->setSlicePropertySource(static_cast<int>(n - 1 - i),
                                  std::make_shared<FileSliceProperties>(
                                      loaded_[i].kept ? loaded_[i].kept : noElements(), layout_));
  } catch (const std::exception& ex) {
    return fail(0, dicomreason::kPropertiesNotSet, {ex.what()});
  }
  return true;
}

VARO::Image* UnitLoad::finish() {
  std::unique_ptr<VARO::Image> img = volume_->release();
  volume_.reset();
  try {
    if (layout_ == Layout::SingleFile) {
      img->setProperty("filename", files_[0]);
      for (const DicomElementText& e : loaded_[0].elements())
        img->setProperty(e.name.empty() ? hexKey(e.group, e.element) : e.name, e.value);
    }
  } catch (const std::exception& ex) {
    fail(0, dicomreason::kPropertiesNotSet, {ex.what()});
    printFailure(failure_);
    return nullptr;
  }
  if (intercept_ != 0 && !addIntercept(img)) {
    printFailure(failure_);
    return nullptr;
  }
  img->setPosition(position_);
  if (layout_ != Layout::SingleFile)
    setSeriesOrientation(img.get(), geometryText(0, dicomproto::DerivedGeometry::kOrientation),
                         geometryText(0, dicomproto::DerivedGeometry::kPosition),
                         geometryText(files_.size() - 1, dicomproto::DerivedGeometry::kPosition));
  std::cout << "Origin " << position_[0] << ", " << position_[1] << ", " << position_[2]
            << std::endl;
  img->setSpacing(spacing_[0], spacing_[1], spacing_[2], spacing_[3]);
  std::cout << "Loaded Image, resolution " << img->getWidth() << " x " << img->getHeight()
            << " x " << img->getDepth() << ", min " << img->getMinValue()
            << ", max = " << img->getMaxValue() << std::endl;
  return img.release();
}

}  // namespace dicomread
