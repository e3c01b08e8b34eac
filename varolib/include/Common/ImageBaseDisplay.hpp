// Display conversion of volumes, frames and slices, slice images, trilinear
// sampling and flipping of VARO::ImageBase<T>. Included by ImageBase.cpp only,
// which instantiates the eight voxel types.
#ifndef VARO_COMMON_IMAGEBASEDISPLAY_HPP
#define VARO_COMMON_IMAGEBASEDISPLAY_HPP

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>
#include <Common/ImageFilterSupport.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace VARO {
namespace DisplayDetail {

using Display::DisplayMapper;
using Display::LinearForm;

// Maps a plane of rows x cols voxels; every stride counts elements and may be
// negative (mirrored rows or columns).
template <typename T, typename Out>
void mapPlane(const T* src, std::ptrdiff_t srcCol, std::ptrdiff_t srcRow, Out* dst,
              std::ptrdiff_t dstCol, std::ptrdiff_t dstRow, size_t cols, size_t rows,
              const DisplayMapper<Out>& mapper) {
  for (size_t r = 0; r < rows; ++r)
    mapper.map(src + static_cast<std::ptrdiff_t>(r) * srcRow, srcCol,
               dst + static_cast<std::ptrdiff_t>(r) * dstRow, dstCol, cols);
}

// ---- display bytes by table
//
// An 8- or 16-bit voxel can hold only 256 or 65536 values: their display
// bytes under one window are computed once, by the mapper itself, and every
// voxel is then one load from the table (no arithmetic per voxel, and the
// same byte the mapper gives, bit for bit).

template <typename T>
constexpr bool kTabulated = std::is_integral<T>::value && sizeof(T) <= 2;

template <typename T>
struct ByteTable {
  static constexpr size_t kSize = size_t(1) << (8 * sizeof(T));
  unsigned char bytes[kSize];
  LinearForm linear;  // valid where it gives these very bytes

  static size_t index(T v) { return static_cast<typename std::make_unsigned<T>::type>(v); }

  void fill(float lo, float hi) {
    // The values in table order: index i holds the value whose bits are i.
    T values[1024];
    const DisplayMapper<unsigned char> mapper(lo, hi);
    for (size_t base = 0; base < kSize; base += 1024) {
      const size_t n = std::min<size_t>(1024, kSize - base);
      for (size_t i = 0; i < n; ++i)
        values[i] = static_cast<T>(static_cast<typename std::make_unsigned<T>::type>(base + i));
      mapper.map(values, 1, bytes + base, 1, n);
    }
#if VARO_DISPLAY_LINEAR_FORM
    if constexpr (sizeof(T) == 2) linear = Display::findLinearForm<T>(bytes, lo, hi);
#endif
  }
};

// The 16-bit tables of the last few windows, shared between images and
// threads: a view redraws under one window many times, and every slice of a
// volume shares it. Entries are kept by the bits of lo and hi.
template <typename T>
std::shared_ptr<const ByteTable<T>> sharedByteTable(float lo, float hi) {
  struct Entry {
    std::uint32_t lo = 0, hi = 0;
    std::shared_ptr<const ByteTable<T>> table;
  };
  static std::mutex mutex;
  static Entry entries[4];
  static unsigned next = 0;
  std::uint32_t loBits, hiBits;
  std::memcpy(&loBits, &lo, sizeof loBits);
  std::memcpy(&hiBits, &hi, sizeof hiBits);
  std::lock_guard<std::mutex> lock(mutex);
  for (const Entry& e : entries)
    if (e.table && e.lo == loBits && e.hi == hiBits) return e.table;
  auto table = std::make_shared<ByteTable<T>>();
  table->fill(lo, hi);
  Entry& slot = entries[next++ % 4];
  slot.lo = loBits;
  slot.hi = hiBits;
  slot.table = table;
  return table;
}

// Below this many voxels a 16-bit plane is mapped arithmetically unless
// its window's table exists already (building one maps 65536 values).
constexpr size_t kTableWorthwhile = 4096;

// The display bytes of one window for voxel type T: a table of its own for
// 8-bit types, a shared one for 16-bit types.
template <typename T>
class WindowTable {
 public:
  WindowTable(float lo, float hi) {
    if constexpr (sizeof(T) == 1) {
      local_.fill(lo, hi);
      bytes_ = local_.bytes;
    } else {
      shared_ = sharedByteTable<T>(lo, hi);
      bytes_ = shared_->bytes;
    }
  }
  const unsigned char* bytes() const { return bytes_; }
  const LinearForm& linear() const { return shared_ ? shared_->linear : kNone; }

 private:
  static constexpr LinearForm kNone{};
  typename std::conditional<sizeof(T) == 1, ByteTable<T>, char>::type local_;
  std::shared_ptr<const ByteTable<T>> shared_;
  const unsigned char* bytes_ = nullptr;
};

// n voxels src[0], src[srcStride], ... through the table to dst[0],
// dst[dstStride], ...; runs stored forwards or backwards get their bytes
// eight at a time.
//
// Along contiguous runs the voxels of a run kRowsAhead runs on, ahead
// elements further, are asked into the cache on the way: the rows of a
// coronal plane lie in different slices, where the processor's own
// prefetching starts anew for every row, and one row is converted faster than
// memory answers. (Gathers along y or z touch one voxel per cache line;
// asking for lines ahead of them, in the row or the next, was measured to
// cost more than it saves, and so was sharing a plane's rows among threads:
// they wait on the same memory.)
constexpr size_t kRowsAhead = 3;

template <typename T, bool kContiguous>
void lookupRun(const unsigned char* table, const T* src, std::ptrdiff_t srcStride,
               unsigned char* dst, std::ptrdiff_t dstStride, size_t n, std::ptrdiff_t ahead) {
  using U = typename std::make_unsigned<T>::type;
  const std::ptrdiff_t step = kContiguous ? 1 : srcStride;
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (dstStride == 1 || dstStride == -1) {
    const bool forward = dstStride == 1;
    for (; i + 8 <= n; i += 8) {
      const T* s = src + static_cast<std::ptrdiff_t>(i) * step;
      if (kContiguous && ahead != 0) __builtin_prefetch(s + ahead);
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k)
        word |= std::uint64_t(table[static_cast<U>(s[k * step])]) << (8 * (forward ? k : 7 - k));
      std::memcpy(forward ? dst + i : dst - static_cast<std::ptrdiff_t>(i) - 7, &word, 8);
    }
  }
#endif
  for (; i < n; ++i)
    dst[static_cast<std::ptrdiff_t>(i) * dstStride] =
        table[static_cast<U>(src[static_cast<std::ptrdiff_t>(i) * step])];
}

// A plane of rows x cols voxels to display bytes through [lo, hi], as mapPlane
// with a DisplayMapper gives them: through a table for 8- and 16-bit voxels,
// and for 16-bit runs under most windows by the checked linear form.
template <typename T>
void mapPlaneToBytes(const T* src, std::ptrdiff_t srcCol, std::ptrdiff_t srcRow,
                     unsigned char* dst, std::ptrdiff_t dstCol, std::ptrdiff_t dstRow,
                     size_t cols, size_t rows, float lo, float hi) {
  if constexpr (kTabulated<T>) {
    if (sizeof(T) == 1 || cols * rows >= kTableWorthwhile) {
      const WindowTable<T> table(lo, hi);
      for (size_t r = 0; r < rows; ++r) {
        const T* s = src + static_cast<std::ptrdiff_t>(r) * srcRow;
        unsigned char* d = dst + static_cast<std::ptrdiff_t>(r) * dstRow;
        const std::ptrdiff_t ahead =
            static_cast<std::ptrdiff_t>(std::min<size_t>(kRowsAhead, rows - 1 - r)) * srcRow;
#if VARO_DISPLAY_LINEAR_FORM
        if constexpr (sizeof(T) == 2) {
          if (srcCol == 1 && dstCol == 1 && table.linear().valid) {
            const size_t done = Display::linearRun(s, d, cols, table.linear(), ahead);
            lookupRun<T, true>(table.bytes(), s + done, 1, d + done, 1, cols - done, 0);
            continue;
          }
        }
#endif
        if (srcCol == 1)
          lookupRun<T, true>(table.bytes(), s, 1, d, dstCol, cols, ahead);
        else
          lookupRun<T, false>(table.bytes(), s, srcCol, d, dstCol, cols, ahead);
      }
      return;
    }
  }
  mapPlane(src, srcCol, srcRow, dst, dstCol, dstRow, cols, rows, DisplayMapper<unsigned char>(lo, hi));
}

// Clears everything of a padded buffer of paddedRows rows of rowBytes bytes
// except the block of rows [top, top + rows) and bytes [left, left + bytes)
// that the slice itself fills.
inline void clearAround(unsigned char* out, size_t rowBytes, size_t paddedRows, size_t top,
                        size_t rows, size_t left, size_t bytes) {
  std::memset(out, 0, top * rowBytes);
  for (size_t r = top; r < top + rows; ++r) {
    unsigned char* row = out + r * rowBytes;
    std::memset(row, 0, left);
    std::memset(row + left + bytes, 0, rowBytes - left - bytes);
  }
  std::memset(out + (top + rows) * rowBytes, 0, (paddedRows - top - rows) * rowBytes);
}

// A caller's buffer, or a new zero-filled one from new[], which the caller
// owns and releases with delete[] (as every buffer these conversions allocate).
template <typename Out>
Out* bufferOrNew(Out* buffer, size_t count) {
  return buffer ? buffer : new Out[count]();
}

inline void fail(const char* operation, const char* what) {
  throw std::out_of_range(std::string(operation) + ", " + what);
}

}  // namespace DisplayDetail

// ---------------------------------------------------------------- volumes and frames
//
// The whole first frame through each channel's window, at the origin corner
// of a block padded (on request) to powers of two; the rest is 0.

namespace DisplayDetail {

// Calls work(z0, z1) for consecutive ranges of the d slices, on up to one
// thread per usable processor for large volumes (this thread among them), and returns
// when all have returned. Each slice holds elementsPerSlice elements.
template <typename Work>
void forEachSlab(size_t d, size_t elementsPerSlice, Work work) {
  const size_t perThread = size_t(1) << 21;  // elements that pay for a thread
  const size_t cores = usableProcessors();
  const size_t threads = std::min({cores, d, std::max<size_t>(1, d * elementsPerSlice / perThread)});
  // A helper's exception (a table that cannot be allocated) is passed on
  // here once every helper has been joined.
  detail::forRanges(0, d, static_cast<unsigned>(threads), work);
}

// A plane through one window: bytes by table where the voxel type allows,
// 16-bit display values by the mapper.
template <typename T, typename Out>
void mapPlaneWindowed(const T* src, std::ptrdiff_t srcCol, std::ptrdiff_t srcRow, Out* dst,
                      std::ptrdiff_t dstCol, std::ptrdiff_t dstRow, size_t cols, size_t rows,
                      float lo, float hi) {
  if constexpr (std::is_same<Out, unsigned char>::value)
    mapPlaneToBytes(src, srcCol, srcRow, dst, dstCol, dstRow, cols, rows, lo, hi);
  else
    mapPlane(src, srcCol, srcRow, dst, dstCol, dstRow, cols, rows, DisplayMapper<Out>(lo, hi));
}

template <typename T, typename Out>
Out* convertVolume(const T* voxels, const Dim& dim, const WindowRecord* windows, Out* buffer,
                   bool powerOfTwo, const char* operation) {
  const int C = dim.channels, W = dim.width, H = dim.height, D = dim.depth, F = dim.frames;
  const size_t W2 = Display::paddedExtent(W, powerOfTwo);
  const size_t H2 = Display::paddedExtent(H, powerOfTwo);
  const size_t D2 = Display::paddedExtent(D, powerOfTwo);
  const size_t total = Display::paddedElementCount(C, W, H, D, powerOfTwo);
  const bool empty = C <= 0 || W <= 0 || H <= 0 || D <= 0 || F <= 0;
  if (!empty && !voxels) fail(operation, "volume has no voxel buffer!");

  const size_t c = static_cast<size_t>(C), w = static_cast<size_t>(W),
               h = static_cast<size_t>(H), d = static_cast<size_t>(D);
  const bool sameLayout = W2 == w && H2 == h && D2 == d;
  const bool fresh = buffer == nullptr;
  // A new buffer is zero-filled unless every element is about to be written.
  Out* out = buffer ? buffer : (sameLayout && !empty ? new Out[total] : new Out[total]());
  if (empty) {
    if (!fresh) std::fill(out, out + total, Out(0));
    return out;
  }
  const size_t lineSize = c * w, sliceSize = lineSize * h;

  const size_t outLine = c * W2, outSlice = outLine * H2;
  forEachSlab(d, sliceSize, [&](size_t z0, size_t z1) {
    for (int ch = 0; ch < C; ++ch) {
      if (sameLayout) {
        // Same layout as the voxel buffer: one run per channel.
        mapPlaneWindowed(voxels + z0 * sliceSize + ch, C, 0, out + z0 * sliceSize + ch, C, 0,
                         w * h * (z1 - z0), 1, windows[ch].low, windows[ch].high);
        continue;
      }
      for (size_t z = z0; z < z1; ++z)
        mapPlaneWindowed(voxels + z * sliceSize + ch, C, static_cast<std::ptrdiff_t>(lineSize),
                         out + z * outSlice + ch, C, static_cast<std::ptrdiff_t>(outLine), w, h,
                         windows[ch].low, windows[ch].high);
    }
  });
  if (sameLayout) return out;
  if (!fresh) {
    for (size_t z = 0; z < d; ++z) {
      Out* slice = out + z * outSlice;
      for (size_t y = 0; y < h; ++y)
        std::fill(slice + y * outLine + lineSize, slice + (y + 1) * outLine, Out(0));
      std::fill(slice + h * outLine, slice + outSlice, Out(0));
    }
    std::fill(out + d * outSlice, out + total, Out(0));
  }
  return out;
}

template <typename T, typename Out>
Out* convertFrame(const T* voxels, const Dim& dim, float lo, float hi, Out* buffer, int frame,
                  const char* operation) {
  const size_t count = Display::paddedElementCount(dim.channels, dim.width, dim.height,
                                                   dim.depth, false);
  if (frame < 0 || frame >= dim.frames) {
    // No such frame: a caller's buffer is left cleared, nothing is allocated.
    if (buffer) std::fill(buffer, buffer + count, Out(0));
    return nullptr;
  }
  if (count > 0 && !voxels) fail(operation, "volume has no voxel buffer!");
  Out* out = buffer ? buffer : new Out[count];
  DisplayMapper<Out>(lo, hi).map(voxels + static_cast<size_t>(frame) * count, 1, out, 1, count);
  return out;
}

}  // namespace DisplayDetail

template <typename T>
unsigned char* ImageBase<T>::getUByteData(unsigned char* out, bool powerOfTwo) {
  return DisplayDetail::convertVolume(buffer, dim, windows, out, powerOfTwo, "getUByteData");
}

template <typename T>
unsigned short* ImageBase<T>::getUShortData(unsigned short* out, bool powerOfTwo) {
  return DisplayDetail::convertVolume(buffer, dim, windows, out, powerOfTwo, "getUShortData");
}

template <typename T>
unsigned short* ImageBase<T>::getUShortFrame(unsigned short* out, int frame) {
  return DisplayDetail::convertFrame(buffer, dim, minValue, maxValue, out, frame,
                                     "getUShortFrame");
}

template <typename T>
unsigned char* ImageBase<T>::getUByteFrame(unsigned char* out, int frame) {
  return DisplayDetail::convertFrame(buffer, dim, minValue, maxValue, out, frame,
                                     "getUByteFrame");
}

// ---------------------------------------------------------------- 8-bit slices

namespace DisplayDetail {

// What every slice extraction needs before it reads: voxels to read and a
// channel that exists.
inline void requireVoxels(const void* voxels, size_t elementCount, const char* operation) {
  if (elementCount == 0) fail(operation, "volume holds no voxels!");
  if (!voxels) fail(operation, "volume has no voxel buffer!");
}

inline void requireChannel(int channel, int channels, const char* operation) {
  if (channel < 0 || channel >= channels)
    fail(operation, "channel exceeds number of channels in volume!");
}

}  // namespace DisplayDetail

template <typename T>
unsigned char* ImageBase<T>::getSliceUByte(unsigned char* out, int slice, int channel,
                                           bool powerOfTwo) {
  DisplayDetail::requireVoxels(buffer, elementCount, "getSliceUByte");
  // Frame 0, the slice taken modulo the depth, placed at the buffer's origin.
  return getSliceUByte(out, slice, 0, channel, powerOfTwo);
}

template <typename T>
unsigned char* ImageBase<T>::getSliceUByte(unsigned char* out, int slice, int frame, int channel,
                                           bool powerOfTwo) {
  DisplayDetail::requireVoxels(buffer, elementCount, "getSliceUByte");
  DisplayDetail::requireChannel(channel, dim.channels, "getSliceUByte");
  const size_t Up = Display::paddedExtent(dim.width, powerOfTwo);
  const size_t Vp = Display::paddedExtent(dim.height, powerOfTwo);
  const size_t z = static_cast<size_t>(Display::wrapIndex(slice, dim.depth));
  const size_t t = static_cast<size_t>(Display::wrapIndex(frame, dim.frames));
  // Only the slice is written; a buffer allocated here starts out zeroed.
  out = DisplayDetail::bufferOrNew(out, Up * Vp);
  DisplayDetail::mapPlaneToBytes(buffer + t * frameSize + z * sliceSize + channel, dim.channels,
                                 static_cast<std::ptrdiff_t>(lineSize), out, 1,
                                 static_cast<std::ptrdiff_t>(Up), static_cast<size_t>(dim.width),
                                 static_cast<size_t>(dim.height), windows[channel].low,
                                 windows[channel].high);
  return out;
}

namespace DisplayDetail {

// A centred slice: U x V pixels in a Up x Vp buffer at (ox, oy), the rest 0.
// Source columns and rows step by srcCol and srcRow from src; the slice's
// first source row lands on the last buffer row when rowsUp is set, its first
// source column on the last buffer column when colsLeft is set.
template <typename T>
unsigned char* centredSlice(unsigned char* out, const T* src, std::ptrdiff_t srcCol,
                            std::ptrdiff_t srcRow, size_t U, size_t V, bool powerOfTwo,
                            bool rowsUp, bool colsLeft, const WindowRecord& window) {
  const size_t Up = Display::paddedExtent(static_cast<int>(U), powerOfTwo);
  const size_t Vp = Display::paddedExtent(static_cast<int>(V), powerOfTwo);
  const size_t ox = (Up - U) / 2, oy = (Vp - V) / 2;
  out = bufferOrNew(out, Up * Vp);
  clearAround(out, Up, Vp, oy, V, ox, U);
  unsigned char* first = out + (oy + (rowsUp ? V - 1 : 0)) * Up + ox + (colsLeft ? U - 1 : 0);
  mapPlaneToBytes(src, srcCol, srcRow, first, colsLeft ? -1 : 1,
                  (rowsUp ? -1 : 1) * static_cast<std::ptrdiff_t>(Up), U, V, window.low,
                  window.high);
  return out;
}

}  // namespace DisplayDetail

template <typename T>
unsigned char* ImageBase<T>::getAxialSliceUByte(unsigned char* out, int slice, int channel,
                                                bool powerOfTwo) {
  DisplayDetail::requireVoxels(buffer, elementCount, "getAxialSliceUByte");
  DisplayDetail::requireChannel(channel, dim.channels, "getAxialSliceUByte");
  const size_t z = static_cast<size_t>(Display::wrapIndex(slice, dim.depth));
  return DisplayDetail::centredSlice(out, buffer + z * sliceSize + channel, dim.channels,
                                     static_cast<std::ptrdiff_t>(lineSize),
                                     static_cast<size_t>(dim.width),
                                     static_cast<size_t>(dim.height), powerOfTwo, false, false,
                                     windows[channel]);
}

template <typename T>
unsigned char* ImageBase<T>::getAxialSliceUByte(unsigned char* out, int slice, int frame,
                                                int channel, bool powerOfTwo) {
  DisplayDetail::requireVoxels(buffer, elementCount, "getAxialSliceUByte");
  // The slice is taken as it is here (not modulo the depth), so it must exist.
  if (slice < 0 || slice >= dim.depth)
    DisplayDetail::fail("getAxialSliceUByte", "slice exceeds number of axial slices in volume!");
  DisplayDetail::requireChannel(channel, dim.channels, "getAxialSliceUByte");
  const size_t t = static_cast<size_t>(Display::wrapIndex(frame, dim.frames));
  return DisplayDetail::centredSlice(
      out, buffer + t * frameSize + static_cast<size_t>(slice) * sliceSize + channel,
      dim.channels, static_cast<std::ptrdiff_t>(lineSize), static_cast<size_t>(dim.width),
      static_cast<size_t>(dim.height), powerOfTwo, false, false, windows[channel]);
}

template <typename T>
unsigned char* ImageBase<T>::getSagittalSliceUByte(unsigned char* out, int slice, int channel,
                                                   bool powerOfTwo) {
  if (slice < 0 || slice > dim.width - 1)
    throw std::out_of_range(
        "getSagittalSliceUByte, slice exceeds number of sagittal slices in volume!");
  DisplayDetail::requireVoxels(buffer, elementCount, "getSagittalSliceUByte");
  DisplayDetail::requireChannel(channel, dim.channels, "getSagittalSliceUByte");
  // Columns run along y and rows along z, both decreasing.
  return DisplayDetail::centredSlice(
      out, buffer + static_cast<size_t>(slice) * dim.channels + channel,
      static_cast<std::ptrdiff_t>(lineSize), static_cast<std::ptrdiff_t>(sliceSize),
      static_cast<size_t>(dim.height), static_cast<size_t>(dim.depth), powerOfTwo, true, true,
      windows[channel]);
}

template <typename T>
unsigned char* ImageBase<T>::getCoronalSliceUByte(unsigned char* out, int slice, int channel,
                                                  bool powerOfTwo) {
  if (slice < 0 || slice > dim.height - 1)
    throw std::out_of_range(
        "getCoronalSliceUByte, slice exceeds number of coronal slices in volume!");
  DisplayDetail::requireVoxels(buffer, elementCount, "getCoronalSliceUByte");
  DisplayDetail::requireChannel(channel, dim.channels, "getCoronalSliceUByte");
  // Columns run along x, rows along decreasing z.
  return DisplayDetail::centredSlice(
      out, buffer + static_cast<size_t>(slice) * lineSize + channel, dim.channels,
      static_cast<std::ptrdiff_t>(sliceSize), static_cast<size_t>(dim.width),
      static_cast<size_t>(dim.depth), powerOfTwo, true, false, windows[channel]);
}

template <typename T>
unsigned char* ImageBase<T>::getAxialSliceUByteInterleaved(unsigned char* out, int slice,
                                                           bool powerOfTwo) {
  DisplayDetail::requireVoxels(buffer, elementCount, "getAxialSliceUByteInterleaved");
  const size_t C = static_cast<size_t>(dim.channels);
  const size_t W = static_cast<size_t>(dim.width), H = static_cast<size_t>(dim.height);
  const size_t Up = Display::paddedExtent(dim.width, powerOfTwo);
  const size_t Vp = Display::paddedExtent(dim.height, powerOfTwo);
  const size_t ox = (Up - W) / 2, oy = (Vp - H) / 2;
  const size_t rowBytes = Up * C;
  const size_t z = static_cast<size_t>(Display::wrapIndex(slice, dim.depth));
  out = DisplayDetail::bufferOrNew(out, rowBytes * Vp);
  DisplayDetail::clearAround(out, rowBytes, Vp, oy, H, ox * C, W * C);
  for (size_t c = 0; c < C; ++c)
    DisplayDetail::mapPlaneToBytes(buffer + z * sliceSize + c, dim.channels,
                                   static_cast<std::ptrdiff_t>(lineSize),
                                   out + oy * rowBytes + ox * C + c, dim.channels,
                                   static_cast<std::ptrdiff_t>(rowBytes), W, H, windows[c].low,
                                   windows[c].high);
  return out;
}

// ---------------------------------------------------------------- slice images

namespace DisplayDetail {

// Gives out the channels, width and height of a plane unless it has them
// already (with room for at least one slice); then it must have voxels.
template <typename T>
T* prepareSliceImage(ImageBase<T>& out, int C, int W, int H, const char* operation) {
  const size_t needed = static_cast<size_t>(C) * static_cast<size_t>(W) * static_cast<size_t>(H);
  if (out.getDimension(-1) != C || out.getDimension(0) != W || out.getDimension(1) != H ||
      out.getElementCount() < needed)
    out.init(W, H, 1, 1, C);
  if (needed > 0 && !out.getBuffer()) fail(operation, "output image has no voxel buffer!");
  return out.getBuffer();
}

}  // namespace DisplayDetail

template <typename T>
void ImageBase<T>::getSagittalSliceImage(ImageBase<T>& out, int slice, int frame) const {
  if (slice < 0 || slice > dim.width - 1)
    throw std::out_of_range(
        "getSagittalSliceImage, sagittalSliceNumber exceeds number of sagittal slices in volume!");
  if (frame < 0 || frame > dim.frames - 1)
    throw std::out_of_range("getSagittalSliceImage, frameNr exceeds number of frames in volume!");
  if (&out == this) DisplayDetail::fail("getSagittalSliceImage", "output is the volume itself!");
  DisplayDetail::requireVoxels(buffer, elementCount, "getSagittalSliceImage");
  const size_t C = static_cast<size_t>(dim.channels), H = static_cast<size_t>(dim.height),
               D = static_cast<size_t>(dim.depth);
  T* dst = DisplayDetail::prepareSliceImage(out, dim.channels, dim.height, dim.depth,
                                            "getSagittalSliceImage");
  const T* src = buffer + static_cast<size_t>(frame) * frameSize + static_cast<size_t>(slice) * C;
  for (size_t z = 0; z < D; ++z)
    for (size_t y = 0; y < H; ++y)
      std::copy_n(src + z * sliceSize + y * lineSize, C, dst + (z * H + y) * C);
}

template <typename T>
void ImageBase<T>::getCoronalSliceImage(ImageBase<T>& out, int slice, int frame) const {
  if (slice < 0 || slice > dim.height - 1)
    throw std::out_of_range(
        "getCoronalSliceImage, coronalSliceImage exceeds number of coronal slices in volume!");
  if (frame < 0 || frame > dim.frames - 1)
    throw std::out_of_range("getCoronalSliceImage, frameNr exceeds number of frames in volume!");
  if (&out == this) DisplayDetail::fail("getCoronalSliceImage", "output is the volume itself!");
  DisplayDetail::requireVoxels(buffer, elementCount, "getCoronalSliceImage");
  T* dst = DisplayDetail::prepareSliceImage(out, dim.channels, dim.width, dim.depth,
                                            "getCoronalSliceImage");
  const T* src =
      buffer + static_cast<size_t>(frame) * frameSize + static_cast<size_t>(slice) * lineSize;
  for (size_t z = 0; z < static_cast<size_t>(dim.depth); ++z)
    std::copy_n(src + z * sliceSize, lineSize, dst + z * lineSize);
}

template <typename T>
void ImageBase<T>::getAxialSliceImage(ImageBase<T>& out, int slice, int frame) const {
  if (slice < 0 || slice > dim.depth - 1)
    throw std::out_of_range(
        "getAxialSliceImage, axialSliceNumber exceeds number of axial slices in volume!");
  if (frame < 0 || frame > dim.frames - 1)
    throw std::out_of_range("getAxialSliceImage, frameNr exceeds number of frames in volume!");
  if (&out == this) DisplayDetail::fail("getAxialSliceImage", "output is the volume itself!");
  DisplayDetail::requireVoxels(buffer, elementCount, "getAxialSliceImage");
  T* dst = DisplayDetail::prepareSliceImage(out, dim.channels, dim.width, dim.height,
                                            "getAxialSliceImage");
  std::copy_n(buffer + static_cast<size_t>(frame) * frameSize +
                  static_cast<size_t>(slice) * sliceSize,
              sliceSize, dst);
}

template <typename T>
void ImageBase<T>::getSliceUByteImage(ImageBase<unsigned char>& out, int slice,
                                      bool powerOfTwo) const {
  if (static_cast<const void*>(&out) == static_cast<const void*>(this))
    DisplayDetail::fail("getSliceUByteImage", "output is the volume itself!");
  DisplayDetail::requireVoxels(buffer, elementCount, "getSliceUByteImage");
  const int C = dim.channels;
  const size_t W2 = Display::paddedExtent(dim.width, powerOfTwo);
  const size_t H2 = Display::paddedExtent(dim.height, powerOfTwo);
  out.init(Dim(C, static_cast<int>(W2), static_cast<int>(H2), 1, 1));
  unsigned char* dst = out.getBuffer();
  if (!dst) DisplayDetail::fail("getSliceUByteImage", "output image has no voxel buffer!");
  // Every element of the slice goes through channel 0's window; display
  // values of 0 are not written, so the output keeps what it held there.
  const size_t z = static_cast<size_t>(Display::wrapIndex(slice, dim.depth));
  const Display::DisplayMapper<unsigned char> mapper(windows[0].low, windows[0].high);
  std::vector<unsigned char> row(lineSize);
  const size_t outLine = W2 * static_cast<size_t>(C);
  for (size_t y = 0; y < static_cast<size_t>(dim.height); ++y) {
    mapper.map(buffer + z * sliceSize + y * lineSize, 1, row.data(), 1, lineSize);
    unsigned char* line = dst + y * outLine;
    for (size_t i = 0; i < lineSize; ++i)
      if (row[i] != 0) line[i] = row[i];
  }
}

// ---------------------------------------------------------------- sampling

template <typename T>
void ImageBase<T>::getVoxelTriLinear(float* out, float x, float y, float z) {
  const int C = dim.channels;
  if (C < 1) return;
  const int W = dim.width, H = dim.height, D = dim.depth;
  if (W < 1 || H < 1 || D < 1 || dim.frames < 1 || !buffer) {
    std::fill(out, out + C, 0.0f);
    return;
  }
  // Integer part and weight of the next voxel along one axis. The point is
  // kept inside [0, n - 1] (NaN goes to 0) and the next voxel is clamped to
  // the last one, so points in the last layer, which the image objects admit,
  // read nothing beyond the volume and give that layer's value.
  struct Axis {
    long long i0, i1;
    float f, g;
  };
  auto axis = [](float v, int n) {
    Axis a;
    const float last = static_cast<float>(n - 1);
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > last) v = last;
    a.i0 = static_cast<long long>(v);
    a.i1 = std::min<long long>(a.i0 + 1, n - 1);
    a.f = v - static_cast<float>(a.i0);
    a.g = 1.0f - a.f;
    return a;
  };
  const Axis ax = axis(x, W), ay = axis(y, H), az = axis(z, D);
  const long long w = W, h = H, c = C;
  auto at = [&](long long xi, long long yi, long long zi, int ch) {
    return Display::toFloat(buffer[((zi * h + yi) * w + xi) * c + ch]);
  };
  for (int ch = 0; ch < C; ++ch) {
    float sum = at(ax.i1, ay.i0, az.i0, ch) * ax.f * ay.g * az.g;
    sum += at(ax.i0, ay.i0, az.i0, ch) * ax.g * ay.g * az.g;
    sum += at(ax.i0, ay.i1, az.i0, ch) * ax.g * ay.f * az.g;
    sum += at(ax.i0, ay.i0, az.i1, ch) * ax.g * ay.g * az.f;
    sum += at(ax.i1, ay.i0, az.i1, ch) * ax.f * ay.g * az.f;
    sum += at(ax.i0, ay.i1, az.i1, ch) * ax.g * ay.f * az.f;
    sum += at(ax.i1, ay.i1, az.i0, ch) * ax.f * ay.f * az.g;
    sum += at(ax.i1, ay.i1, az.i1, ch) * ax.f * ay.f * az.f;
    out[ch] = sum;
  }
}

// ---------------------------------------------------------------- flipping

namespace DisplayDetail {

// Mirrors the flagged axes (storage order: channel, x, y, z, frame) by
// exchanging elements in place. Every element whose coordinate on the halved
// axis lies in the lower half of that axis (which must be flagged, and even
// unless it is the only flagged axis) is exchanged with its mirror image.
// Below the lowest flagged axis elements are contiguous and unmirrored, so
// they move as whole blocks.
template <typename T>
void flipPass(T* data, const size_t n[5], const size_t stride[5], const bool flag[5],
              int halved) {
  int lowest = 0;
  while (!flag[lowest]) ++lowest;
  const size_t block = stride[lowest];
  const size_t nl = n[lowest];
  const size_t runEnd = halved == lowest ? nl / 2 : nl;

  // Odometer over the axes above the lowest flagged one.
  size_t coord[5] = {0, 0, 0, 0, 0};
  size_t limit[5];
  for (int k = 0; k < 5; ++k) limit[k] = (k == halved && k != lowest) ? n[k] / 2 : n[k];
  for (int k = lowest + 1; k < 5; ++k)
    if (limit[k] == 0) return;
  for (;;) {
    size_t src = 0, mirror = 0;
    for (int k = lowest + 1; k < 5; ++k) {
      src += coord[k] * stride[k];
      mirror += (flag[k] ? n[k] - 1 - coord[k] : coord[k]) * stride[k];
    }
    for (size_t a = 0; a < runEnd; ++a) {
      T* p = data + src + a * block;
      T* q = data + mirror + (nl - 1 - a) * block;
      if (p != q) std::swap_ranges(p, p + block, q);
    }
    int k = lowest + 1;
    for (; k < 5; ++k) {
      if (++coord[k] < limit[k]) break;
      coord[k] = 0;
    }
    if (k == 5) return;
  }
}

}  // namespace DisplayDetail

template <typename T>
void ImageBase<T>::flip(bool x, bool y, bool z, bool t, bool channel) {
  if (!buffer || elementCount == 0) return;
  // Axes in storage order: channel, x, y, z, frame.
  const bool flag[5] = {channel, x, y, z, t};
  const size_t n[5] = {static_cast<size_t>(dim.channels), static_cast<size_t>(dim.width),
                       static_cast<size_t>(dim.height), static_cast<size_t>(dim.depth),
                       static_cast<size_t>(dim.frames)};
  const size_t stride[5] = {1, n[0], n[0] * n[1], n[0] * n[1] * n[2], n[0] * n[1] * n[2] * n[3]};
  int flagged = 0;
  for (bool f : flag) flagged += f ? 1 : 0;
  if (flagged == 0) return;

  auto singleAxis = [&](int axis) {
    const bool one[5] = {axis == 0, axis == 1, axis == 2, axis == 3, axis == 4};
    DisplayDetail::flipPass(buffer, n, stride, one, axis);
  };
  if (flagged == 1) {
    for (int k = 0; k < 5; ++k)
      if (flag[k]) singleAxis(k);
    return;
  }
  // One pass over half the volume when at most one extent is odd and above 1
  // and a flagged axis has an even extent (the first such of t, z, y, x,
  // channel is halved); otherwise one pass per flagged axis.
  int oddExtents = 0;
  for (size_t e : n) oddExtents += (e > 1 && e % 2 == 1) ? 1 : 0;
  int halved = -1;
  for (int k = 4; k >= 0 && halved < 0; --k)
    if (flag[k] && n[k] % 2 == 0) halved = k;
  if (oddExtents <= 1 && halved >= 0) {
    DisplayDetail::flipPass(buffer, n, stride, flag, halved);
    return;
  }
  for (int k = 1; k <= 4; ++k)
    if (flag[k]) singleAxis(k);
  if (flag[0]) singleAxis(0);
}

}  // namespace VARO

#endif
