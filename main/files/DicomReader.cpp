// The assembly of a volume from the files a scan found (or a caller
// listed): the first file decides sizes and type, the others are decoded by
// the reader children and copied into place; then properties, orientation
// and spacing. Also the public functions that load.
#include "files/DicomReader.h"

#include "files/DicomPositions.h"
#include "files/DicomSeriesScan.h"
#include "files/DicomWatch.h"

#include "DicomReasonCodes.h"
#include "DicomVoxelRows.h"

#include <Common/ImageBase.h>
#include <Common/ImageFilterSupport.h>
#include <Common/VoxelSpacing.h>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

using namespace dicomread;

namespace {

const char* const kAmbiguous = "<ambiguous data>";

std::atomic<bool> g_storedReads{true};
std::atomic<size_t> g_storedFiles{0};

std::string hexKey(uint16_t group, uint16_t element) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%04X, %04X)", group, element);
  return buf;
}

// ------------------------------------------------------------ volume assembly

enum class Mode { Series, FirstFrames, SingleFile };

// Copies the rows of a frame into their mirrored rows of dst and widens
// [*lo, *hi] by their values (set from the first value when *any is false).
template <typename T>
void copyRows(T* dst, const T* src, int width, int height, T* lo, T* hi, bool* any) {
  if (height < 1 || width < 1) return;
  const size_t w = static_cast<size_t>(width);
  T l = *any ? *lo : src[0];
  T u = *any ? *hi : l;
  for (int y = 0; y < height; ++y)
    dicomrows::copyRow(dst + static_cast<size_t>(height - 1 - y) * w,
                       src + static_cast<size_t>(y) * w, w, &l, &u);
  *lo = l;
  *hi = u;
  *any = true;
}

// Makes the pages of a fresh block present on a thread of its own, from its
// start, in one call instead of a fault for each page the copies touch first
// (a fault costs several times what making the page does in bulk, and the
// copies fill the block from its end: the two meet without doing each
// other's work). Joined before the block can be freed.
class PageMaker {
 public:
  PageMaker() = default;
  ~PageMaker() { join(); }
  PageMaker(const PageMaker&) = delete;
  PageMaker& operator=(const PageMaker&) = delete;

  void start(void* block, size_t bytes) {
    join();
    if (bytes < kWorthAThread) return;
    try {
      thread_ = std::thread([block, bytes] { VARO::makePagesPresent(block, bytes); });
    } catch (const std::exception&) {
      // No thread: the copies make the pages.
    }
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Smaller blocks get their pages made as they are allocated.
  static constexpr size_t kWorthAThread = size_t(4) << 20;
  std::thread thread_;
};

// The rows one read call takes at most.
constexpr size_t kRowsPerCall = IOV_MAX;
// Files read as stored: the threads that read them beside the one that
// takes them in (which reads too while files are left), from how many files
// on. Two readers fill a volume about as fast as the library decodes
// it; more cost more processor time than they save.
constexpr size_t kStoredReadHelpers = 1;
constexpr size_t kFilesForAHelper = 4;

// Fills the rows from fd, from *offset on, which it advances; false when
// the file ends first or cannot be read.
bool readWhole(int fd, std::vector<struct iovec>& rows, uint64_t* offset) {
  struct iovec* iov = rows.data();
  int count = static_cast<int>(rows.size());
  while (count > 0) {
    const ssize_t got = ::preadv(fd, iov, count, static_cast<off_t>(*offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    *offset += static_cast<uint64_t>(got);
    size_t left = static_cast<size_t>(got);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

// Copies file `file`'s decoded frames (at src) into their mirrored places:
// frame f of file i into slice depth-1-i of frame f (series), frame 0 only
// (first frames), or frame f into slice depth-1-f (a single file).
class Placer {
 public:
  virtual ~Placer() { pages_.join(); }
  virtual VARO::Image* image() = 0;
  // Makes the volume in place of the empty one, its voxels not cleared (every
  // one of them is written by place or readStored). False or an exception
  // when there is no memory for it. pagesAhead: a large volume gets its
  // pages made on a thread of its own while it is filled (see PageMaker);
  // reads straight from the files make them for less as they go.
  virtual bool allocate(int width, int height, int depth, int frames, bool pagesAhead) = 0;
  virtual void place(const char* src, int fileIndex, int framesInFile, Mode mode) = 0;
  // Waits for the pages of the volume (see PageMaker): before the volume is
  // handed on or freed.
  void finishPages() { pages_.join(); }
  virtual void finishMinMax() = 0;
  // Reads file fileIndex's frames (framesInFile of them, the first alone
  // for first frames) from fd, where they lie as stored from byte at, into
  // their mirrored places, as place puts them; their range in [*lo, *hi].
  // False when the file gives fewer bytes, its voxels are not of this
  // volume's width, or a value lies beyond bitsStored (a reader's decoding
  // would clean such values): the volume's range is then as it was.
  virtual bool readStored(int fd, uint64_t at, int fileIndex, int framesInFile, Mode mode,
                          int bits, unsigned bitsStored, bool isSigned, double* lo,
                          double* hi) = 0;
  // Widens the range by that of voxels read as stored.
  virtual void widen(double lo, double hi) = 0;
  // The bytes of the volume's voxels.
  virtual size_t volumeBytes() = 0;

 protected:
  PageMaker pages_;
};

template <typename T>
class TypedPlacer : public Placer {
 public:
  explicit TypedPlacer(VARO::ImageBase<T>* img) : img_(img) {}
  VARO::Image* image() override { return img_; }
  bool allocate(int width, int height, int depth, int frames, bool pagesAhead) override {
    std::unique_ptr<VARO::Image> made(VARO::detail::createUnclearedImage(
        img_->getGLDataType(), width, height, depth, frames, 1));
    auto* typed = dynamic_cast<VARO::ImageBase<T>*>(made.get());
    if (!typed || !typed->getBuffer()) return false;
    delete img_;
    img_ = typed;
    made.release();
    if (pagesAhead) pages_.start(img_->getBuffer(), img_->getElementCount() * sizeof(T));
    return true;
  }
  void place(const char* src, int fileIndex, int framesInFile, Mode mode) override {
    const int w = img_->getWidth(), h = img_->getHeight();
    const size_t slice = static_cast<size_t>(w) * static_cast<size_t>(h);
    const T* s = reinterpret_cast<const T*>(src);
    const int frames = mode == Mode::FirstFrames ? 1 : framesInFile;
    for (int f = 0; f < frames; ++f)
      copyRows(sliceOf(fileIndex, f, mode), s + static_cast<size_t>(f) * slice, w, h, &mn_, &mx_,
               &any_);
  }
  bool readStored(int fd, uint64_t at, int fileIndex, int framesInFile, Mode mode, int bits,
                  unsigned bitsStored, bool isSigned, double* lo, double* hi) override {
    if (sizeof(T) * 8 != static_cast<size_t>(bits) || !std::is_integral<T>::value) return false;
    const int w = img_->getWidth(), h = img_->getHeight();
    const size_t slice = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t rowBytes = static_cast<size_t>(w) * sizeof(T);
    const int frames = mode == Mode::FirstFrames ? 1 : framesInFile;
    std::vector<T*> slices;
    std::vector<struct iovec> rows;
    rows.reserve(std::min<size_t>(static_cast<size_t>(h) * static_cast<size_t>(frames), kRowsPerCall));
    uint64_t offset = at;
    for (int f = 0; f < frames; ++f) {
      T* dst = sliceOf(fileIndex, f, mode);
      slices.push_back(dst);
      // Row y of the file is row h-1-y of its slice.
      for (int y = 0; y < h; ++y) {
        rows.push_back({dst + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w), rowBytes});
        if (rows.size() == kRowsPerCall) {
          if (!readWhole(fd, rows, &offset)) return false;
          rows.clear();
        }
      }
    }
    if (!rows.empty() && !readWhole(fd, rows, &offset)) return false;
    T l = slices.front()[0], u = l;
    for (T* p : slices) dicomrows::widenBy(p, slice, &l, &u);
    if (bitsStored < static_cast<unsigned>(bits)) {
      // The values must lie within Bits Stored as the file's pixel
      // representation reads them, which the range tells only where the
      // volume reads them with the same sign.
      if (std::is_signed<T>::value != isSigned ||
          !dicomrows::withinBitsStored(static_cast<long long>(l), static_cast<long long>(u),
                                       bitsStored, isSigned))
        return false;
    }
    *lo = static_cast<double>(l);
    *hi = static_cast<double>(u);
    return true;
  }
  size_t volumeBytes() override { return img_->getElementCount() * sizeof(T); }
  void widen(double lo, double hi) override {
    const T l = static_cast<T>(lo), u = static_cast<T>(hi);
    if (!any_ || l < mn_) mn_ = l;
    if (!any_ || mx_ < u) mx_ = u;
    any_ = true;
  }
  void finishMinMax() override {
    float lo = any_ ? static_cast<float>(mn_) : 0.0f;
    float hi = any_ ? static_cast<float>(mx_) : 0.0f;
    for (int c = 0; c < img_->getNumberOfChannels(); ++c) img_->setIntensityRange(lo, hi, c);
    img_->setMinValue(lo);
    img_->setMaxValue(hi);
  }

 private:
  // Where frame f of file fileIndex goes: slice depth-1-fileIndex of frame f
  // (series, first frames), or slice depth-1-f (a single file).
  T* sliceOf(int fileIndex, int f, Mode mode) {
    const size_t d = static_cast<size_t>(img_->getDepth());
    const size_t slice =
        static_cast<size_t>(img_->getWidth()) * static_cast<size_t>(img_->getHeight());
    const bool single = mode == Mode::SingleFile;
    const size_t z = d - 1 - static_cast<size_t>(single ? f : fileIndex);
    const size_t frameOut = single ? 0 : static_cast<size_t>(f);
    return img_->getBuffer() + (frameOut * d + z) * slice;
  }

  VARO::ImageBase<T>* img_;
  T mn_ = T(), mx_ = T();
  bool any_ = false;
};

template <typename T>
std::unique_ptr<Placer> makePlacer() {
  return std::unique_ptr<Placer>(new TypedPlacer<T>(new VARO::ImageBase<T>()));
}

// The voxel type for a pixel type and intercept; null for other pixel types.
std::unique_ptr<Placer> placerFor(const std::string& scalar, float intercept) {
  const bool negative = intercept < 0;
  if (scalar == "INT8") return makePlacer<char>();
  if (scalar == "UINT8") return negative ? makePlacer<char>() : makePlacer<unsigned char>();
  if (scalar == "INT16") return makePlacer<short>();
  if (scalar == "UINT16") return negative ? makePlacer<short>() : makePlacer<unsigned short>();
  if (scalar == "INT32") return makePlacer<int>();
  if (scalar == "UINT32") return negative ? makePlacer<int>() : makePlacer<unsigned int>();
  if (scalar == "FLOAT64") return makePlacer<double>();
  return nullptr;
}

const std::string* elementValue(const std::vector<DicomElementText>& els, uint16_t g,
                                uint16_t e) {
  for (const DicomElementText& x : els)
    if (x.group == g && x.element == e) return &x.value;
  return nullptr;
}

std::string valueOr(const std::vector<DicomElementText>& els, uint16_t g, uint16_t e) {
  const std::string* v = elementValue(els, g, e);
  return v ? *v : std::string();
}

// Properties as merged so far: each key's value, and whether a non-empty
// value came.
typedef std::map<std::string, std::pair<std::string, bool>> MergedProperties;

// The "first non-empty value, else ambiguous" rule of series properties.
void mergeProperty(MergedProperties& merged, const std::string& key, const std::string& value) {
  auto it = merged.find(key);
  if (it == merged.end()) {
    merged.emplace(key, std::make_pair(value, !value.empty()));
  } else if (!it->second.second) {  // nothing but empty values so far
    if (!value.empty()) it->second = std::make_pair(value, true);
  } else if (it->second.first != value && it->second.first != kAmbiguous) {
    it->second.first = kAmbiguous;
  }
}

struct LoadedFile {
  bool ok = false;
  std::vector<DicomElementText> own;  // from a reader's reply
  const std::vector<DicomElementText>* scanned = nullptr;  // those its scan read
  // Its elements: those its scan read, else its own.
  const std::vector<DicomElementText>& elements() const { return scanned ? *scanned : own; }
};

// Why a load failed: the file and the reason as code and arguments.
struct Failure {
  std::string path;
  uint16_t code = dicomreason::kNone;
  std::vector<std::string> args;
  bool set() const { return code != dicomreason::kNone; }
};

// Sets the failure of this thread's last read and prints it in English.
void printFailure(const Failure& f) {
  setLastFailure(f.path, f.code, f.args);
  std::cout << "Could not read DICOM file [" << f.path
            << "]: " << dicomReasonEnglish(f.code, f.args) << std::endl;
}

// Reads a load reply; false with the reason (code and arguments) when it
// failed.
bool readLoadReply(const Outcome& o, int32_t info[5], std::string* scalar, uint64_t* bytes,
                   std::vector<DicomElementText>* elements, Failure* why) {
  dicomproto::Reader r(o.data, o.size);
  if (!o.ok) {
    ReaderRefusal refusal;
    if (readRefusal(r, &refusal) && dicomreason::englishTemplate(refusal.code)) {
      why->code = refusal.code;
      why->args = refusal.args;
    } else {
      why->code = dicomreason::kUnreadableReply;
      why->args.clear();
    }
    return false;
  }
  dicomproto::LoadReply reply;
  if (!reply.read(r) || !r.atEnd()) {
    why->code = dicomreason::kUnreadableReply;
    return false;
  }
  const int32_t got[5] = {reply.columns, reply.rows, reply.frames, reply.bits, reply.samples};
  std::copy(got, got + 5, info);
  *scalar = reply.scalar;
  *bytes = reply.byteCount;
  *elements = elementTexts(std::move(reply.elements));
  return true;
}

// The orientation of a series volume, so that the volume can be written back
// where it came from: its columns are the row direction and the column
// direction of the files' Image Orientation (Patient) (the column direction
// as stored, before the rows are mirrored) and the direction in which the
// slice index rises. Voxel slice k holds file n-1-k, so that is the normal
// when the first file lies further along the normal than the last, else
// against it (the normal itself for one file or equal positions). Without a
// usable orientation the identity stays.
void setSeriesOrientation(VARO::Image* img, const std::vector<DicomElementText>& first,
                          const std::vector<DicomElementText>& last) {
  std::vector<double> o = parseNumbers(valueOr(first, 0x0020, 0x0037));
  double normal[3];
  if (!unitNormalOf(o, normal)) return;
  double row[3] = {o[0], o[1], o[2]}, col[3] = {o[3], o[4], o[5]};
  for (double* v : {row, col}) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] /= len;
  }
  std::vector<double> a = parseNumbers(valueOr(first, 0x0020, 0x0032));
  std::vector<double> b = parseNumbers(valueOr(last, 0x0020, 0x0032));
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

// What a scan tells of the first file of a unit: the volume it will make
// (its sizes and voxel type), taken ahead so that every file of the unit
// can be sent to the reader children at once; the first file's load must
// agree, else the unit is assembled again the plain way.
// Its sizes are also what the header holds: a reader's reply on that file
// must agree with them (0: not known).
struct VolumeGuess {
  int32_t columns = 0, rows = 0, frames = 0, bits = 0;
  std::string scalar;
  float intercept = 0;
};

// Whether a reply's sizes (columns, rows, frames, bits) agree with the
// header's; else the reason (a broken reply).
bool replyFitsHeader(const int32_t info[5], const VolumeGuess& header, Failure* why) {
  if ((header.columns > 0 && info[0] != header.columns) ||
      (header.rows > 0 && info[1] != header.rows) ||
      (header.frames > 0 && info[2] != header.frames)) {
    why->code = dicomreason::kReplyDiffersFromHeader;
    why->args = {std::to_string(info[0]), std::to_string(info[1]), std::to_string(info[2]),
                 std::to_string(header.columns), std::to_string(header.rows),
                 std::to_string(header.frames)};
    return false;
  }
  if (header.bits > 0 && info[3] != header.bits) {
    why->code = dicomreason::kReplyBitsDifferFromHeader;
    why->args = {std::to_string(info[3]), std::to_string(header.bits)};
    return false;
  }
  return true;
}

// One assembly; with a guess, every file is sent at once into the guessed
// volume, and *refuted is set (null returned, nothing reported) when the
// first file's voxel type disagrees with it. fileHeader: what the scan read
// of the first file (null: not scanned); a reply on it with other sizes is
// refused before anything is allocated. stored (with a guess): the files'
// scans, every one of which found the voxels stored as the guess has them:
// they are read here from the files, no reader asked; *refuted is set too
// when a file is not as its scan found it or holds values a reader's
// decoding would change.
VARO::Image* assembleOnce(ReaderPool& pool, const std::vector<std::string>& files,
                          float sliceDistance, float spacingT, Mode mode, std::ostream* header,
                          const VolumeGuess* guess, const VolumeGuess* fileHeader,
                          const std::vector<const ScanRecord*>* stored, bool* refuted) {
  *refuted = false;
  if (files.empty()) return nullptr;
  const size_t n = files.size();
  std::unique_ptr<Placer> placer;
  std::vector<LoadedFile> loaded(n);
  Failure failure;  // why the load failed, and the failing file
  auto fail = [&](size_t i, uint16_t code, std::vector<std::string> args = {}) {
    failure.path = files[i];
    failure.code = code;
    failure.args = std::move(args);
    return false;
  };
  int32_t first[5] = {0, 0, 0, 0, 0};  // columns, rows, frames, bits, samples
  size_t frameBytes = 0;
  float intercept = 0;
  float position[3] = {0, 0, 0};
  float spacing[4] = {1, 1, 1, 1};

  // The readers' voxels are copied here from their own shared memory. With
  // a guess, every file is sent at once.
  const bool guessed = mode != Mode::SingleFile && n > 1 && guess;
  if (!guessed || (stored && stored->size() != n)) stored = nullptr;
  // The properties of a series' files go into the volume in file order, each
  // file as soon as it and the files before it are in (while the others
  // are still read); the slice of file i is depth-1-i. False, with the
  // failure, when a property cannot be set.
  size_t merged = 0;
  // The series' own properties as merged so far, set on the volume once
  // every file is in.
  MergedProperties seriesProperties;
  auto mergeReady = [&]() -> bool {
    if (mode == Mode::SingleFile) return true;  // its properties are set at the end
    VARO::Image* img = placer->image();
    try {
      std::string unknown;
      for (; merged < n && loaded[merged].ok; ++merged) {
        const int slice = static_cast<int>(n - 1 - merged);
        MergedProperties sliceProperties;
        for (const DicomElementText& e : loaded[merged].elements()) {
          if (e.name.empty())
            unknown = mode == Mode::Series ? "gdcm::Unknown " + hexKey(e.group, e.element)
                                           : std::string("gdcm::Unknown");
          const std::string& key = e.name.empty() ? unknown : e.name;
          if (mode == Mode::Series) mergeProperty(seriesProperties, key, e.value);
          mergeProperty(sliceProperties, key, e.value);
        }
        for (const auto& p : sliceProperties) img->setSliceProperty(slice, p.first, p.second.first);
      }
      if (merged == n)
        for (const auto& p : seriesProperties) img->setProperty(p.first, p.second.first);
    } catch (const std::exception& ex) {
      return fail(0, dicomreason::kPropertiesNotSet, {ex.what()});
    }
    return true;
  };
  // The guessed volume, as file 0 would make it (or the plain way, which
  // tells why not). Made before any file is sent where the readers place
  // the files, else when the first reply comes (while the readers go on).
  bool volumeMade = false;
  auto makeGuessedVolume = [&]() -> bool {
    if (volumeMade) return true;
    const int framesOut = mode == Mode::Series ? guess->frames : 1;
    const uint64_t elements = static_cast<uint64_t>(guess->columns) *
                              static_cast<uint64_t>(guess->rows) * static_cast<uint64_t>(n) *
                              static_cast<uint64_t>(framesOut);
    bool made = n <= static_cast<size_t>(INT_MAX) && elements < (uint64_t(1) << 32);
    try {
      made = made && placer->allocate(guess->columns, guess->rows, static_cast<int>(n), framesOut,
                                      !stored);
    } catch (const std::exception&) {
      made = false;
    }
    volumeMade = made;
    return made;
  };
  if (guessed) {
    placer = placerFor(guess->scalar, guess->intercept);
    if (!placer) {
      if (placer) {
        placer->finishPages();
        delete placer->image();
      }
      *refuted = true;
      return nullptr;
    }
    first[0] = guess->columns;
    first[1] = guess->rows;
    first[2] = guess->frames;
    first[3] = guess->bits;
    first[4] = 1;
    frameBytes = static_cast<size_t>(first[0]) * static_cast<size_t>(first[1]) *
                 static_cast<size_t>(first[3] / 8);
  }
  // A file's voxels in: where a reader put them (o: its reply), or in the
  // volume already, read here as stored (placed, o null, their range
  // [lo, hi]); its elements in loaded[i].
  auto take = [&](size_t i, const int32_t* info, const std::string& scalar, uint64_t bytes,
                  bool placed, double lo, double hi, const Outcome* o) -> bool {
    Failure why;
    if (guessed && !makeGuessedVolume()) {
      *refuted = true;
      return false;
    }
    if (i == 0) {
      // The first file's sizes decide the volume: a reply that differs from
      // what the scan read of its header is broken, and refused before
      // anything is allocated for it.
      if (fileHeader && !replyFitsHeader(info, *fileHeader, &why))
        return fail(0, why.code, why.args);
      std::copy(info, info + 5, first);
      const std::vector<DicomElementText>& els = loaded[0].elements();
      intercept = static_cast<float>(firstNumber(valueOr(els, 0x0028, 0x1052), 0));
      std::vector<double> ps = parseNumbers(valueOr(els, 0x0028, 0x0030));
      double rowSpacing = ps.size() > 0 ? ps[0] : 1;
      double colSpacing = ps.size() > 1 ? ps[1] : 1;
      std::vector<double> pos = parseNumbers(valueOr(els, 0x0020, 0x0032));
      for (int k = 0; k < 3; ++k)
        position[k] =
            pos.size() > static_cast<size_t>(k) && std::isfinite(pos[static_cast<size_t>(k)])
                ? static_cast<float>(pos[static_cast<size_t>(k)])
                : 0.0f;
      int depth, framesOut;
      // A spacing that is not a finite, normal number in single precision
      // is read as 1 (a single file keeps the sign of its pixel spacing).
      if (mode == Mode::SingleFile) {
        const double read[4] = {
            colSpacing, rowSpacing,
            sliceSpacingOf(valueOr(els, 0x0018, 0x0088), valueOr(els, 0x0018, 0x0050)), 1};
        VARO::checkedSpacings(read, spacing, 4, files[0], true);
        depth = first[2];
        framesOut = 1;
      } else {
        const double read[4] = {std::fabs(colSpacing), std::fabs(rowSpacing), sliceDistance,
                                spacingT};
        VARO::checkedSpacings(read, spacing, 4, files[0]);
        depth = static_cast<int>(n);
        framesOut = mode == Mode::Series ? first[2] : 1;
      }
      if (guessed) {
        // The guessed volume must be the one file 0 makes.
        std::unique_ptr<Placer> actual = placerFor(scalar, intercept);
        VARO::Image* made = placer->image();
        if (!actual || actual->image()->getGLDataType() != made->getGLDataType() ||
            made->getWidth() != first[0] || made->getHeight() != first[1] ||
            made->getDepth() != depth || made->getNumberOfFrames() != framesOut ||
            first[3] != guess->bits || first[4] != 1 ||
            (mode == Mode::Series && first[2] != guess->frames)) {
          if (actual) delete actual->image();
          *refuted = true;
          return false;
        }
        delete actual->image();
      }
      if (header) {
        *header << "Dimensions " << first[0] << " x " << first[1] << " x " << depth << " x "
                << framesOut << "\n"
                << "Spacing " << spacing[0] << " x " << spacing[1] << " x " << spacing[2]
                << " x " << spacing[3] << "\n"
                << "PixelType " << scalar << std::endl;
      }
      if (!guessed) placer = placerFor(scalar, intercept);
      if (!placer) return fail(0, dicomreason::kPixelTypeNotRead, {scalar});
      const uint64_t elements = static_cast<uint64_t>(first[0]) * static_cast<uint64_t>(first[1]) *
                                static_cast<uint64_t>(depth) * static_cast<uint64_t>(framesOut);
      if (n > static_cast<size_t>(INT_MAX) || elements >= (uint64_t(1) << 32))
        return fail(0, dicomreason::kVolumeTooLarge);
      // Its voxels (in the shared memory) are all there before the volume
      // is made for them.
      const uint64_t fileBytes = static_cast<uint64_t>(first[0]) * static_cast<uint64_t>(first[1]) *
                                 static_cast<uint64_t>(first[3] / 8) *
                                 static_cast<uint64_t>(mode == Mode::FirstFrames ? 1 : first[2]);
      if (first[0] < 1 || first[1] < 1 || first[2] < 1 || first[3] < 8 || first[3] % 8 != 0 ||
          bytes != fileBytes)
        return fail(0, dicomreason::kUnreadableReply);
      if (!guessed && (!o || !sharedVoxels(*o, bytes)))
        return fail(0, dicomreason::kPixelDataNotTaken);
      try {
        if (!guessed && !placer->allocate(first[0], first[1], depth, framesOut, true))
          throw std::bad_alloc();
      } catch (const std::exception&) {
        return fail(0, dicomreason::kNoMemoryForVolume);
      }
      std::cout << "Data Type " << placer->image()->getGLDataType() << std::endl;
      frameBytes = static_cast<size_t>(first[0]) * static_cast<size_t>(first[1]) *
                   static_cast<size_t>(first[3] / 8);
    }
    // Exactly the bytes of its frames (of its first frame), else refused.
    const int framesInFile = info[2];
    const int framesSent = mode == Mode::FirstFrames ? 1 : framesInFile;
    if (info[0] != first[0] || info[1] != first[1] || info[3] != first[3] || info[4] != 1 ||
        (mode != Mode::FirstFrames && info[2] != first[2]) || framesInFile < 1 ||
        bytes != static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(framesSent))
      return fail(i, dicomreason::kDiffersFromFirst);
    if (placed) {
      placer->widen(lo, hi);
      ++g_storedFiles;
      loaded[i].ok = true;
      return mergeReady();
    }
    const char* src = o ? sharedVoxels(*o, bytes) : nullptr;
    if (!src) return fail(i, dicomreason::kPixelDataNotTaken);
    placer->place(src, static_cast<int>(i), framesSent, mode);
    loaded[i].ok = true;
    return mergeReady();
  };
  auto handle = [&](size_t i, const Outcome& o) -> bool {
    if (o.died) return fail(i, o.reason, o.reasonArgs);
    int32_t info[5];
    std::string scalar;
    Failure why;
    uint64_t bytes = 0;
    if (!readLoadReply(o, info, &scalar, &bytes, &loaded[i].own, &why))
      return fail(i, why.code, why.args);
    return take(i, info, scalar, bytes, false, 0, 0, &o);
  };

  auto deleteImage = [&]() {
    if (placer) {
      placer->finishPages();
      delete placer->image();
    }
    placer.reset();
  };

  const bool firstFrameOnly = mode == Mode::FirstFrames;
  // What every file must be like: the first's (or the scan's) sizes and type.
  auto firstFileExpectation = [&]() {
    LoadExpectation e;
    e.columns = first[0];
    e.rows = first[1];
    e.frames = firstFrameOnly ? -1 : first[2];
    e.bits = first[3];
    e.samples = 1;
    return e;
  };
  // Reads file i where its scan found its voxels, straight into the
  // volume, while it is still the file the scan read; their range in
  // [*lo, *hi].
  auto readStoredFile = [&](size_t i, double* lo, double* hi) -> bool {
    const ScanRecord& rec = *(*stored)[i];
    const dicomproto::StoredVoxels& v = rec.stored;
    const int fd = ::open(rec.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<uint64_t>(st.st_dev) == v.device &&
                      static_cast<uint64_t>(st.st_ino) == v.inode &&
                      static_cast<uint64_t>(st.st_size) == v.size &&
                      static_cast<int64_t>(st.st_mtim.tv_sec) == v.mtimeSeconds &&
                      static_cast<int64_t>(st.st_mtim.tv_nsec) == v.mtimeNanoseconds;
    const bool read = same && placer->readStored(fd, v.at, static_cast<int>(i), v.frames, mode,
                                                 v.bits, v.bitsStored, v.isSigned, lo, hi);
    ::close(fd);
    return read;
  };
  bool ok;
  if (stored) {
    // Every file read here into the guessed volume: a helper thread and this
    // one read the files, each into its own slices, in the order of their
    // index; this thread takes them in, in that order, as they come (their
    // properties merged meanwhile), the progress told as the readers' runs
    // tell it.
    struct StoredRead {
      int state = 0;  // 0: not yet, 1: read, 2: failed
      double lo = 0, hi = 0;
    };
    std::vector<StoredRead> reads(n);
    std::mutex readsMutex;
    std::condition_variable readsChanged;
    std::atomic<size_t> nextRead{0};
    std::atomic<bool> stopReads{false};
    auto readNext = [&]() -> bool {
      if (stopReads.load()) return false;
      const size_t i = nextRead.fetch_add(1);
      if (i >= n) return false;
      double lo = 0, hi = 0;
      const bool read = readStoredFile(i, &lo, &hi);
      {
        std::lock_guard<std::mutex> lock(readsMutex);
        reads[i].state = read ? 1 : 2;
        reads[i].lo = lo;
        reads[i].hi = hi;
      }
      readsChanged.notify_all();
      return true;
    };
    struct Helpers {
      std::vector<std::thread> threads;
      std::atomic<bool>* stop;
      // Stops them once they are done with the file they read, and waits.
      void join() {
        stop->store(true);
        for (std::thread& t : threads) t.join();
        threads.clear();
      }
      ~Helpers() { join(); }
    } helpers{{}, &stopReads};
    Watch* watch = Watch::current();
    ok = makeGuessedVolume();
    if (!ok) *refuted = true;
    try {
      for (size_t k = 0; ok && n >= kFilesForAHelper && k < kStoredReadHelpers; ++k)
        helpers.threads.emplace_back([&]() {
          while (readNext()) {
          }
        });
    } catch (const std::exception&) {
      // No helper: this thread reads every file.
    }
    for (size_t i = 0; ok && i < n; ++i) {
      StoredRead got;
      // Told before each file, and every 40 ms while it is awaited.
      for (;;) {
        if (watch && !watch->report(i, n)) {
          ok = false;
          break;
        }
        {
          std::lock_guard<std::mutex> lock(readsMutex);
          got = reads[i];
        }
        // Files not yet taken by a helper are read here meanwhile; once
        // none is left, this thread waits for file i.
        if (got.state == 0 && !readNext()) {
          std::unique_lock<std::mutex> lock(readsMutex);
          readsChanged.wait_for(lock, std::chrono::milliseconds(40),
                                [&]() { return reads[i].state != 0; });
          got = reads[i];
        }
        if (got.state != 0) break;
      }
      if (!ok) break;
      if (got.state == 2) {
        *refuted = true;
        ok = false;
        break;
      }
      const dicomproto::StoredVoxels& v = (*stored)[i]->stored;
      loaded[i].scanned = &(*stored)[i]->elements;
      const int32_t info[5] = {v.columns, v.rows, v.frames, v.bits, 1};
      const uint64_t bytes =
          static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(firstFrameOnly ? 1 : v.frames);
      ok = take(i, info, v.scalar, bytes, true, got.lo, got.hi, nullptr);
    }
    helpers.join();
    if (ok && watch) ok = watch->report(n, n);
    if (*refuted) {
      deleteImage();
      return nullptr;
    }
  } else if (guessed) {
    // Every file at once into the guessed volume. A file that fails before
    // file 0 confirmed the guess is held until it did (its refusal may
    // come from the guess).
    const LoadExpectation e = firstFileExpectation();
    bool confirmed = false;
    Failure held;
    ok = pool.run(
        n, parallelism(n), kQueueDepth, frameBytes * static_cast<uint64_t>(firstFrameOnly ? 1 : first[2]),
        [&](size_t i, const RequestPlace& at) {
          return loadRequest(at, files[i], e, true, firstFrameOnly);
        },
        [&](size_t i, const Outcome& o) {
          if (i == 0) {
            if (!handle(0, o)) return false;
            confirmed = true;
            if (!held.set()) return true;
            failure = held;
            return false;
          }
          if (confirmed) return handle(i, o);
          if (handle(i, o)) return true;
          if (!held.set()) held = failure;
          failure = Failure();
          return true;
        });
    if (*refuted) {
      if (placer) {
        placer->finishPages();
        delete placer->image();
      }
      return nullptr;
    }
  } else {
    // The first file alone: it decides sizes and type (within what the
    // scan read of its header); the rest may share several children.
    LoadExpectation asScanned;
    if (fileHeader) {
      if (fileHeader->columns > 0) asScanned.columns = fileHeader->columns;
      if (fileHeader->rows > 0) asScanned.rows = fileHeader->rows;
      if (fileHeader->frames > 0) asScanned.frames = fileHeader->frames;
      if (fileHeader->bits > 0) asScanned.bits = fileHeader->bits;
    }
    ok = pool.run(
        1, 1, 1, 0,
        [&](size_t, const RequestPlace& at) {
          return loadRequest(at, files[0], asScanned, true, firstFrameOnly);
        },
        handle);
  }
  if (ok && n > 1 && !guessed) {
    const LoadExpectation e = firstFileExpectation();
    const uint64_t slotBytes =
        static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(firstFrameOnly ? 1 : first[2]);
    // Files 1.. are jobs 0..: shift the index.
    ok = pool.run(
        n - 1, parallelism(n - 1), kQueueDepth, slotBytes,
        [&](size_t k, const RequestPlace& at) {
          return loadRequest(at, files[k + 1], e, true, firstFrameOnly);
        },
        [&](size_t k, const Outcome& o) { return handle(k + 1, o); });
  }
  // A cancel the last report of a run could not pass on ends the load too.
  Watch* watch = Watch::current();
  if (ok && watch && (watch->cancelled() || watch->stalled())) ok = false;
  if (ok && mode != Mode::SingleFile && merged != n) ok = false;  // every file is in
  if (!ok || !placer) {
    if (!failure.set()) {
      // The run itself stopped: out of time, cancelled, or no reader.
      if (watch && watch->stalled())
        fail(0, dicomreason::kGaveUp, {std::to_string(std::max(1, dicomReaderBudgetMs()) / 1000)});
      else if (watch && watch->cancelled())
        fail(0, dicomreason::kCancelled);
      else if (pool.reason().code != dicomreason::kNone)
        fail(0, pool.reason().code, pool.reason().args);
      else
        fail(0, dicomreason::kNotRead);
    }
    if (watch && watch->cancelled())
      setLastFailure(std::string(), dicomreason::kCancelled, {});
    else
      printFailure(failure);
    deleteImage();
    return nullptr;
  }
  placer->finishPages();
  VARO::Image* img = placer->image();
  placer->finishMinMax();

  // The properties of a single file (a series' are in, file by file).
  try {
    if (mode == Mode::SingleFile) {
      img->setProperty("filename", files[0]);
      for (const DicomElementText& e : loaded[0].elements())
        img->setProperty(e.name.empty() ? hexKey(e.group, e.element) : e.name, e.value);
    }
  } catch (const std::exception& ex) {
    fail(0, dicomreason::kPropertiesNotSet, {ex.what()});
    printFailure(failure);
    deleteImage();
    return nullptr;
  }

  if (intercept != 0) {
    const size_t count = img->getElementCount();
    for (size_t k = 0; k < count; ++k) img->setValueAt(img->getValueAt(k) + intercept, k);
    img->computeMinMax();
  }
  img->setPosition(position);
  if (mode != Mode::SingleFile)
    setSeriesOrientation(img, loaded.front().elements(), loaded.back().elements());
  std::cout << "Origin " << position[0] << ", " << position[1] << ", " << position[2]
            << std::endl;
  img->setSpacing(spacing[0], spacing[1], spacing[2], spacing[3]);
  std::cout << "Loaded Image, resolution " << img->getWidth() << " x " << img->getHeight()
            << " x " << img->getDepth() << ", min " << img->getMinValue()
            << ", max = " << img->getMaxValue() << std::endl;
  placer.reset();
  return img;
}

// Assembles the files: with stored, read here as their scans found them;
// failing that (or without), with a guess, every file sent to the readers
// at once; failing that, the first file alone, then the rest.
VARO::Image* assemble(ReaderPool& pool, const std::vector<std::string>& files,
                      float sliceDistance, float spacingT, Mode mode, std::ostream* header,
                      const VolumeGuess* guess = nullptr,
                      const std::vector<const ScanRecord*>* stored = nullptr) {
  bool refuted = false;
  if (guess && stored) {
    VARO::Image* img = assembleOnce(pool, files, sliceDistance, spacingT, mode, header, guess,
                                    guess, stored, &refuted);
    if (!refuted) return img;
  }
  if (guess) {
    VARO::Image* img = assembleOnce(pool, files, sliceDistance, spacingT, mode, header, guess,
                                    guess, nullptr, &refuted);
    if (!refuted) return img;
  }
  return assembleOnce(pool, files, sliceDistance, spacingT, mode, header, nullptr, guess,
                      nullptr, &refuted);
}

// Whether the scans of a unit's files (in its order) let them be read here
// as stored, into the volume the guess makes: every one found its voxels
// stored, with the guess's sizes (frames aside for first frames) and the
// same pixel type.
bool storedAsGuessed(const std::vector<const ScanRecord*>& order, const VolumeGuess& guess,
                     Mode mode) {
  if (!g_storedReads.load() || order.empty()) return false;
  const std::string& scalar = order.front()->stored.scalar;
  for (const ScanRecord* r : order) {
    const dicomproto::StoredVoxels& v = r->stored;
    if (v.at == 0 || v.columns != guess.columns || v.rows != guess.rows ||
        v.bits != guess.bits || v.frames < 1 || v.scalar != scalar ||
        (mode == Mode::Series && v.frames != guess.frames))
      return false;
  }
  return true;
}

// The volume a scanned file will make, when its scan tells enough.
bool guessVolume(const ScanRecord& r, VolumeGuess* out) {
  const std::string& scalar = r.scalarType;
  size_t digits = scalar.find_first_of("0123456789");
  if (digits == std::string::npos) return false;
  out->bits = static_cast<int32_t>(integerValue(scalar.substr(digits)));
  out->columns = static_cast<int32_t>(integerValue(r.value(kColumns)));
  out->rows = static_cast<int32_t>(integerValue(r.value(kRows)));
  out->frames = r.present[kFrames] ? static_cast<int32_t>(integerValue(r.value(kFrames))) : 1;
  out->scalar = scalar;
  out->intercept = static_cast<float>(firstNumber(r.value(kIntercept), 0));
  return out->columns > 0 && out->rows > 0 && out->frames > 0 &&
         (out->bits == 8 || out->bits == 16 || out->bits == 32 || out->bits == 64);
}

// Loads one unit of a scan: refused when it has damaged files or its
// positions fail the check; the slice distance is the positions' fitted
// step (the library's slice spacing only when asked for and agreeing with
// it, for one file, or where no file has a position). Shared by the plain
// loads and DicomFolder.
VARO::Image* loadUnitOf(ReaderPool& pool, const LoadUnit& s, bool byImageNumber, bool sortDirect,
                        bool useGdcmSpacing, DicomUnitProblem* problem) {
  *problem = damagedProblem(s);
  if (problem->kind != DicomUnitProblem::None) {
    t_lastError = describeDicomUnitProblem(*problem);
    return nullptr;
  }
  const UnitFit fit = fitUnit(s.files);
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
  const float libSpacing =
      narrowed(sliceSpacingOf(firstFile.value(kSpacingBetween), firstFile.value(kThickness)));
  float distance = std::fabs(libSpacing);
  if (fit.unplaced) {
    std::cout << "Series " << s.uid << (s.byEchoTime ? " (echo time " + s.echoTime + ")" : "")
              << ": " << describeDicomUnplacedUnit(std::fabs(libSpacing)) << std::endl;
  } else if (n > 1) {
    const float byPosition = static_cast<float>(fit.step);
    const bool agree =
        std::fabs(std::fabs(static_cast<double>(libSpacing)) - fit.step) <= fit.stepPrecision;
    if (!useGdcmSpacing || !agree) distance = byPosition;
    if (useGdcmSpacing && !agree)
      std::cout << "The slice spacing " << std::fabs(libSpacing) << " of [" << firstFile.path
                << "] differs from the step " << byPosition
                << " of the image positions: the positions hold" << std::endl;
  }
  std::vector<std::string> files;
  for (const ScanRecord* r : order) files.push_back(r->path);
  VolumeGuess guess;
  const bool guessed = guessVolume(firstFile, &guess);
  const Mode mode = byImageNumber ? Mode::FirstFrames : Mode::Series;
  const bool stored = guessed && storedAsGuessed(order, guess, mode);
  VARO::Image* img = assemble(pool, files, distance, byImageNumber ? 1.0f : std::fabs(libSpacing),
                              mode, &std::cout, guessed ? &guess : nullptr,
                              stored ? &order : nullptr);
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
    if (t_lastError.empty())
      setLastFailure(std::string(), dicomreason::kNoSuchSeries, {std::to_string(seriesIndex)});
    return nullptr;
  }
  session.watch.at(DicomProgressPoint::Unit, seriesIndex);
  DicomUnitProblem problem;
  return loadUnitOf(session.pool, scan.units[seriesIndex], byImageNumber, sortDirect,
                    useGdcmSpacing, &problem);
}

}  // namespace

// ------------------------------------------------------------ public functions

std::string lastDicomError() { return t_lastError; }
DicomReason lastDicomReason() { return t_lastReason; }

void setDicomStoredReads(bool on) { g_storedReads.store(on); }
size_t dicomFilesReadAsStored() { return g_storedFiles.load(); }

VARO::Image* loadDicomSeries(const char* directory, bool recursive, unsigned int seriesIndex,
                             bool sortDirect, bool useGdcmSpacing) {
  return loadSeries(directory, recursive, seriesIndex, false, sortDirect, useGdcmSpacing);
}

VARO::Image* loadDicomSeriesByImageNumber(const char* directory, bool recursive,
                                          unsigned int seriesIndex, bool useGdcmSpacing) {
  return loadSeries(directory, recursive, seriesIndex, true, false, useGdcmSpacing);
}

VARO::Image* loadDicomFile(const char* path) {
  std::cout << "File Name :[" << (path ? path : "") << "]" << std::endl;
  t_lastError.clear();
  t_lastReason = DicomReason();
  if (!path) return nullptr;
  Session session;
  return assemble(session.pool, {std::string(path)}, 0, 1, Mode::SingleFile, &std::cout);
}

VARO::Image* assembleDicomVolume(const std::vector<std::string>& files, float sliceDistance,
                                 float spacingT, DicomAssembly how, std::ostream* headerLines,
                                 const DicomProgressHandler& progress) {
  t_lastError.clear();
  t_lastReason = DicomReason();
  Session session(progress);
  session.watch.at(DicomProgressPoint::Unit);
  return assemble(session.pool, files, sliceDistance, spacingT,
                  how == DicomAssembly::Series ? Mode::Series : Mode::FirstFrames, headerLines);
}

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
  VARO::Image* img = loadUnitOf(session.pool, unit, false, sortDirect, true, problem);
  if (!img && session.watch.cancelled()) {
    *cancelled = true;
    *problem = DicomUnitProblem();
  }
  return img;
}
