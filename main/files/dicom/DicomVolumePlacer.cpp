// The volume a DICOM load fills: its files' frames copied or read into their
// mirrored slices, with their range.
#include "files/dicom/DicomVolumePlacer.h"

#include "DicomVoxelRows.h"

#include <Common/ImageBase.h>
#include <Common/ImageFilterSupport.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>
#include <type_traits>
#include <vector>

namespace dicomread {

namespace {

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

// The bytes of a file one read call takes at most: a slice of 512 x 512
// 16-bit voxels in one call, few enough that they are still in the
// processor's cache when their range is taken. At most kRowsPerCall rows
// (the kernel takes at most 1024 places in one vectored read).
constexpr size_t kBytesPerCall = size_t(1) << 19;
constexpr size_t kRowsPerCall = 1024;

// Swaps the two bytes of each of n 16-bit values.
template <typename T>
void swapWords(T* values, size_t n) {
  if constexpr (sizeof(T) == 2) {
    for (size_t k = 0; k < n; ++k)
      values[k] = static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(values[k])));
  }
}

// Clears the bits of n values above their lowest `stored` bits (1 to the
// type's width less one), which then read as a number of that many bits:
// unsigned as they are, signed with the highest of them as the sign, the
// bits above taking its value.
template <typename T>
void cleanAboveStored(T* values, size_t n, unsigned stored) {
  if constexpr (std::is_integral<T>::value) {
    typedef typename std::make_unsigned<T>::type U;
    const U mask = static_cast<U>((U(1) << stored) - 1);
    const U sign = static_cast<U>(U(1) << (stored - 1));
    for (size_t k = 0; k < n; ++k) {
      U v = static_cast<U>(static_cast<U>(values[k]) & mask);
      if (std::is_signed<T>::value && (v & sign)) v = static_cast<U>(v | static_cast<U>(~mask));
      values[k] = static_cast<T>(v);
    }
  }
}

template <typename T>
class TypedPlacer : public Placer {
 public:
  TypedPlacer() : img_(new VARO::ImageBase<T>()) {}
  ~TypedPlacer() override { joinPages(); }

  VARO::Image* image() override { return img_.get(); }
  std::unique_ptr<VARO::Image> release() override {
    joinPages();
    finishMinMax();
    return std::unique_ptr<VARO::Image>(img_.release());
  }
  bool allocate(int width, int height, int depth, int frames, bool pagesAhead) override {
    std::unique_ptr<VARO::Image> made(VARO::detail::createUnclearedImage(
        img_->getGLDataType(), width, height, depth, frames, 1));
    auto* typed = dynamic_cast<VARO::ImageBase<T>*>(made.get());
    if (!typed || !typed->getBuffer()) return false;
    joinPages();
    img_.reset(typed);
    made.release();
    if (pagesAhead) makePagesAhead(img_->getBuffer(), img_->getElementCount() * sizeof(T));
    return true;
  }
  void place(const char* src, int fileIndex, int framesInFile, Layout layout) override {
    const int w = img_->getWidth(), h = img_->getHeight();
    const size_t slice = static_cast<size_t>(w) * static_cast<size_t>(h);
    const T* s = reinterpret_cast<const T*>(src);
    const int frames = layout == Layout::FirstFrames ? 1 : framesInFile;
    for (int f = 0; f < frames; ++f)
      copyRows(sliceOf(fileIndex, f, layout), s + static_cast<size_t>(f) * slice, w, h, &mn_,
               &mx_, &any_);
  }
  bool readStored(const StoredRows& read, uint64_t at, int fileIndex, int framesInFile, Layout layout, int bits,
                  unsigned bitsStored, bool isSigned, bool bigEndian, double* lo,
                  double* hi) override;
  void widen(double lo, double hi) override {
    const T l = static_cast<T>(lo), u = static_cast<T>(hi);
    if (!any_ || l < mn_) mn_ = l;
    if (!any_ || mx_ < u) mx_ = u;
    any_ = true;
  }

 private:
  void finishMinMax() {
    const float lo = any_ ? static_cast<float>(mn_) : 0.0f;
    const float hi = any_ ? static_cast<float>(mx_) : 0.0f;
    for (int c = 0; c < img_->getNumberOfChannels(); ++c) img_->setIntensityRange(lo, hi, c);
    img_->setMinValue(lo);
    img_->setMaxValue(hi);
  }
  // Where frame f of file fileIndex goes: slice depth-1-fileIndex of frame f
  // (series, first frames), or slice depth-1-f (a single file).
  T* sliceOf(int fileIndex, int f, Layout layout) {
    const size_t d = static_cast<size_t>(img_->getDepth());
    const size_t slice =
        static_cast<size_t>(img_->getWidth()) * static_cast<size_t>(img_->getHeight());
    const bool single = layout == Layout::SingleFile;
    const size_t z = d - 1 - static_cast<size_t>(single ? f : fileIndex);
    const size_t frameOut = single ? 0 : static_cast<size_t>(f);
    return img_->getBuffer() + (frameOut * d + z) * slice;
  }

  std::unique_ptr<VARO::ImageBase<T>> img_;
  T mn_ = T(), mx_ = T();
  bool any_ = false;
};

// The file's rows are read straight into their mirrored rows, a few at a
// time; between two reads, the rows just read (one block of the slice) get
// their byte order and give their range while they are in the processor's
// cache. The volume is so written once, by the reads, and the thread that
// reads is in a call on the file system only while the bytes are copied.
template <typename T>
bool TypedPlacer<T>::readStored(const StoredRows& read, uint64_t at, int fileIndex, int framesInFile,
                                Layout layout, int bits, unsigned bitsStored, bool isSigned,
                                bool bigEndian, double* lo, double* hi) {
  if (sizeof(T) * 8 != static_cast<size_t>(bits) || !std::is_integral<T>::value ||
      (bigEndian && sizeof(T) != 2))
    return false;
  const int w = img_->getWidth(), h = img_->getHeight();
  if (w < 1 || h < 1) return false;
  const size_t width = static_cast<size_t>(w), height = static_cast<size_t>(h);
  const size_t rowBytes = width * sizeof(T);
  const size_t rowsPerCall = std::min(kRowsPerCall, std::max<size_t>(1, kBytesPerCall / rowBytes));
  thread_local std::vector<char*> rows;
  rows.resize(std::min(rowsPerCall, height));
  const int frames = layout == Layout::FirstFrames ? 1 : framesInFile;
  uint64_t offset = at;
  T l = T(), u = T();
  bool any = false;
  for (int f = 0; f < frames; ++f) {
    T* dst = sliceOf(fileIndex, f, layout);
    for (size_t y = 0; y < height;) {
      const size_t n = std::min(rowsPerCall, height - y);
      // Row y + k of the file is row h-1-y-k of its slice: the n rows fill
      // the block from row h-y-n up.
      for (size_t k = 0; k < n; ++k)
        rows[k] = reinterpret_cast<char*>(dst + (height - 1 - y - k) * width);
      if (!read(rows.data(), n, rowBytes, offset)) return false;
      offset += n * rowBytes;
      y += n;
      T* block = dst + (height - y) * width;
      if (bigEndian) swapWords(block, n * width);
      if (!any) l = u = block[0];
      any = true;
      dicomrows::widenBy(block, n * width, &l, &u);
    }
  }
  if (bitsStored < static_cast<unsigned>(bits)) {
    // The values must lie within Bits Stored as the file's pixel
    // representation reads them, which the range tells only where the
    // volume reads them with the same sign. Those that do not are cleaned
    // as the DICOM library cleans them.
    if (std::is_signed<T>::value != isSigned || bitsStored < 1) return false;
    if (!dicomrows::withinBitsStored(static_cast<long long>(l), static_cast<long long>(u),
                                     bitsStored, isSigned)) {
      const size_t slice = width * static_cast<size_t>(h);
      l = u = T();
      any = false;
      for (int f = 0; f < frames; ++f) {
        T* p = sliceOf(fileIndex, f, layout);
        cleanAboveStored(p, slice, bitsStored);
        if (!any) l = u = p[0];
        any = true;
        dicomrows::widenBy(p, slice, &l, &u);
      }
    }
  }
  *lo = static_cast<double>(l);
  *hi = static_cast<double>(u);
  return true;
}

template <typename T>
std::unique_ptr<Placer> makePlacer() {
  return std::unique_ptr<Placer>(new TypedPlacer<T>());
}

}  // namespace

// Makes the pages of a fresh block present on a thread of its own, from its
// start, in one call instead of a fault for each page the copies touch first
// (a fault costs several times what making the page does in bulk, and the
// copies fill the block from its end: the two meet without doing each
// other's work). Joined before the block can be freed.
class Placer::PageMaker {
 public:
  ~PageMaker() { join(); }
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

Placer::Placer() : pages_(new PageMaker) {}
Placer::~Placer() = default;

void Placer::makePagesAhead(void* block, size_t bytes) { pages_->start(block, bytes); }
void Placer::joinPages() { pages_->join(); }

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

namespace {

// The range of the stored values of a volume of type T: its voxels as
// stored, an unsigned pixel type's read as unsigned where T is signed.
template <typename T>
void storedRange(VARO::ImageBase<T>& img, bool storedUnsigned, double* lo, double* hi) {
  const T* v = img.getBuffer();
  const size_t n = img.getElementCount();
  if (!v || n == 0) {
    *lo = *hi = 0;
    return;
  }
  if constexpr (std::is_integral<T>::value) {
    typedef typename std::conditional<std::is_signed<T>::value, long long, unsigned long long>::type Wide;
    if (std::is_signed<T>::value && storedUnsigned) {
      typedef typename std::make_unsigned<T>::type U;
      U l = static_cast<U>(v[0]), u = l;
      for (size_t k = 1; k < n; ++k) {
        const U x = static_cast<U>(v[k]);
        l = x < l ? x : l;
        u = u < x ? x : u;
      }
      *lo = static_cast<double>(l);
      *hi = static_cast<double>(u);
      return;
    }
    if (sizeof(T) < 4) {
      // The volume's range, exact in single precision.
      *lo = img.getMinValue();
      *hi = img.getMaxValue();
      return;
    }
    T l = v[0], u = v[0];
    dicomrows::widenBy(v, n, &l, &u);
    *lo = static_cast<double>(static_cast<Wide>(l));
    *hi = static_cast<double>(static_cast<Wide>(u));
  } else {
    *lo = img.getMinValue();
    *hi = img.getMaxValue();
  }
}

template <typename W>
bool holds(double lo, double hi) {
  return lo >= static_cast<double>(std::numeric_limits<W>::lowest()) &&
         hi <= static_cast<double>(std::numeric_limits<W>::max());
}

// A volume of type W holding every value of src (stored as storedUnsigned
// says) plus the intercept, added in single precision as the volume's own
// value access adds it.
template <typename W, typename T>
std::unique_ptr<VARO::Image> widened(VARO::ImageBase<T>& src, bool storedUnsigned, float intercept) {
  std::unique_ptr<VARO::Image> made(VARO::detail::createUnclearedImage(
      VARO::ImageBase<W>().getGLDataType(), src.getWidth(), src.getHeight(), src.getDepth(),
      src.getNumberOfFrames(), src.getNumberOfChannels()));
  auto* out = dynamic_cast<VARO::ImageBase<W>*>(made.get());
  if (!out || !out->getBuffer()) return nullptr;
  const T* v = src.getBuffer();
  const size_t n = src.getElementCount();
  typedef typename std::conditional<std::is_integral<T>::value, std::make_unsigned<T>,
                                    std::common_type<T>>::type::type U;
  for (size_t k = 0; k < n; ++k) {
    const float stored = storedUnsigned ? static_cast<float>(static_cast<U>(v[k]))
                                        : static_cast<float>(v[k]);
    out->setValueAt(stored + intercept, k);
  }
  std::vector<std::string> keys;
  src.getPropertyKeys(keys);
  for (const std::string& key : keys) out->setProperty(key, src.getProperty(key));
  out->computeMinMax();
  return made;
}

template <typename T>
InterceptFit fitTyped(VARO::ImageBase<T>& img, bool storedUnsigned, float intercept,
                      std::unique_ptr<VARO::Image>* wide) {
  if constexpr (!std::is_integral<T>::value) {
    return InterceptFit::Fits;
  } else {
    double lo = 0, hi = 0;
    // Values within the signed range read the same either way: the
    // volume's own range tells whether any lies beyond it.
    const bool reread = std::is_signed<T>::value && storedUnsigned && img.getMinValue() < 0;
    storedRange(img, reread, &lo, &hi);
    const double l = static_cast<double>(static_cast<float>(lo) + intercept);
    const double h = static_cast<double>(static_cast<float>(hi) + intercept);
    if (holds<T>(l, h)) {
      if (!reread) return InterceptFit::Fits;
      *wide = widened<T>(img, true, intercept);
    } else if (sizeof(T) < sizeof(short) && holds<short>(l, h)) {
      *wide = widened<short>(img, reread, intercept);
    } else if (sizeof(T) < sizeof(int) && holds<int>(l, h)) {
      *wide = widened<int>(img, reread, intercept);
    } else {
      return InterceptFit::Beyond;
    }
    if (!*wide) throw std::bad_alloc();
    return InterceptFit::Widened;
  }
}

}  // namespace

InterceptFit fitIntercept(VARO::Image& img, const std::string& scalar, float intercept,
                          std::unique_ptr<VARO::Image>* wide) {
  const bool storedUnsigned = !scalar.empty() && scalar[0] == 'U';
  if (auto* t = dynamic_cast<VARO::ImageBase<char>*>(&img)) return fitTyped(*t, storedUnsigned, intercept, wide);
  if (auto* t = dynamic_cast<VARO::ImageBase<unsigned char>*>(&img)) return fitTyped(*t, false, intercept, wide);
  if (auto* t = dynamic_cast<VARO::ImageBase<short>*>(&img)) return fitTyped(*t, storedUnsigned, intercept, wide);
  if (auto* t = dynamic_cast<VARO::ImageBase<unsigned short>*>(&img)) return fitTyped(*t, false, intercept, wide);
  if (auto* t = dynamic_cast<VARO::ImageBase<int>*>(&img)) return fitTyped(*t, storedUnsigned, intercept, wide);
  if (auto* t = dynamic_cast<VARO::ImageBase<unsigned int>*>(&img)) return fitTyped(*t, false, intercept, wide);
  return InterceptFit::Fits;
}

}  // namespace dicomread
