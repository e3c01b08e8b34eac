// Construction, buffer ownership, copying, geometry, windows, value range,
// properties and voxel access of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASECORE_HPP
#define VARO_COMMON_IMAGEBASECORE_HPP

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace VARO {
namespace detail {

// The primary template is declared without a definition, so asking for the GL type of a voxel type
// that has no specialisation below fails at compile time instead of yielding some default
// constant.
template <typename T> struct GLTypeOf;
template <> struct GLTypeOf<char> { static constexpr GLenum value = VARO_GL_BYTE; };
template <> struct GLTypeOf<unsigned char> { static constexpr GLenum value = VARO_GL_UNSIGNED_BYTE; };
template <> struct GLTypeOf<short> { static constexpr GLenum value = VARO_GL_SHORT; };
template <> struct GLTypeOf<unsigned short> { static constexpr GLenum value = VARO_GL_UNSIGNED_SHORT; };
template <> struct GLTypeOf<int> { static constexpr GLenum value = VARO_GL_INT; };
template <> struct GLTypeOf<unsigned int> { static constexpr GLenum value = VARO_GL_UNSIGNED_INT; };
template <> struct GLTypeOf<float> { static constexpr GLenum value = VARO_GL_FLOAT; };
template <> struct GLTypeOf<double> { static constexpr GLenum value = VARO_GL_DOUBLE; };

// Truncation toward zero into a 32-bit signed integer; values that do not fit
// (and NaN) give the most negative value, as the hardware conversion does.
inline int32_t truncToInt32(float v) {
  // The test is negated so that NaN, for which both comparisons are false, also takes the
  // fallback. The upper bound is exclusive because 2^31 is exactly representable as a float while
  // 2^31 - 1 is not. Without this range check the cast of an unrepresentable value would be
  // undefined behaviour.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Truncation toward zero into a 64-bit signed integer, same rule.
inline int64_t truncToInt64(float v) {
  // The limits are plus and minus 2^63, both exact as floats; the upper one is excluded because it
  // no longer fits into int64_t.
  if (!(v >= -9223372036854775808.0f && v < 9223372036854775808.0f)) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// The low eight or sixteen bits of a 32-bit value as a signed number.
template <typename S>
inline S lowBitsSigned(int32_t v) {
  // The shift below needs bits to be smaller than 32, so S may be a one- or two-byte type but not
  // a four-byte one.
  constexpr int bits = 8 * sizeof(S);
  const uint32_t mask = (uint32_t(1) << bits) - 1u;
  const uint32_t u = static_cast<uint32_t>(v) & mask;
  const uint32_t sign = uint32_t(1) << (bits - 1);
  // Sign extension by hand: patterns with the top bit set get 2^bits subtracted. For eight bits, v
  // = 200 gives u = 200, sign = 128 and mask = 255, so the result is 200 - 255 - 1 = -56; v = 100
  // stays 100.
  return static_cast<S>(u >= sign ? static_cast<int32_t>(u) - static_cast<int32_t>(mask) - 1
                                  : static_cast<int32_t>(u));
}

// Float to T for the float interface; T to float is Display::toFloat, the
// conversion the display mapping uses as well.
template <typename T> struct Convert;
// Out-of-range values wrap, they are not clamped: 300.0f becomes 300 & 0xFF = 44 and -1.0f becomes
// 255. NaN turns into INT64_MIN, whose low bits are zero, so it is stored as 0.
template <> struct Convert<unsigned char> {
  static unsigned char from(float v) { return static_cast<unsigned char>(static_cast<uint64_t>(truncToInt64(v)) & 0xFFu); }
};
template <> struct Convert<unsigned short> {
  static unsigned short from(float v) { return static_cast<unsigned short>(static_cast<uint64_t>(truncToInt64(v)) & 0xFFFFu); }
};
// Going through 64 bits keeps the upper half of the unsigned range: 3000000000.0f does not fit
// into int32_t but passes truncToInt64 unchanged and survives the mask.
template <> struct Convert<unsigned int> {
  static unsigned int from(float v) { return static_cast<unsigned int>(static_cast<uint64_t>(truncToInt64(v)) & 0xFFFFFFFFu); }
};
// The low byte is read as a signed number, so 200.0f is stored as -56. Values beyond the 32-bit
// range first become INT32_MIN, whose low byte is zero, and therefore end as 0. The short version
// follows the same two steps with sixteen bits.
template <> struct Convert<char> {
  static char from(float v) { return static_cast<char>(lowBitsSigned<signed char>(truncToInt32(v))); }
};
template <> struct Convert<short> {
  static short from(float v) { return lowBitsSigned<short>(truncToInt32(v)); }
};
// No low bits are taken here, so a float outside the int range, or NaN, is stored as INT32_MIN
// itself.
template <> struct Convert<int> {
  static int from(float v) { return truncToInt32(v); }
};
template <> struct Convert<float> {
  static float from(float v) { return v; }
};
template <> struct Convert<double> {
  static double from(float v) { return static_cast<double>(v); }
};

// Reverses the bytes of every one of count elements of N bytes.
template <size_t N> struct ByteSwapper;
// One-byte elements have no byte order. The empty version lets swapByteOrder call the swapper for
// every voxel size without a special case.
template <> struct ByteSwapper<1> {
  static void run(void*, size_t) {}
};
// Each element goes through a local integer by memcpy, which puts no demand on the alignment or
// the declared type of the data. The swap is in place and undoes itself when run twice. The 4- and
// 8-byte versions work the same way.
template <> struct ByteSwapper<2> {
  static void run(void* data, size_t count) {
    unsigned char* p = static_cast<unsigned char*>(data);
    for (size_t i = 0; i < count; ++i, p += 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      v = __builtin_bswap16(v);
      std::memcpy(p, &v, 2);
    }
  }
};
template <> struct ByteSwapper<4> {
  static void run(void* data, size_t count) {
    unsigned char* p = static_cast<unsigned char*>(data);
    for (size_t i = 0; i < count; ++i, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      v = __builtin_bswap32(v);
      std::memcpy(p, &v, 4);
    }
  }
};
template <> struct ByteSwapper<8> {
  static void run(void* data, size_t count) {
    unsigned char* p = static_cast<unsigned char*>(data);
    for (size_t i = 0; i < count; ++i, p += 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      v = __builtin_bswap64(v);
      std::memcpy(p, &v, 8);
    }
  }
};

}  // namespace detail

// ---------------------------------------------------------------- conversions

template <typename T>
T ImageBase<T>::fromFloat(float value) {
  return detail::Convert<T>::from(value);
}

// Must stay the same conversion as the display mapping, since the value range computed with it
// feeds the windows.
template <typename T>
float ImageBase<T>::toFloat(T value) {
  return Display::toFloat<T>(value);
}

// ---------------------------------------------------------------- construction

template <typename T>
ImageBase<T>::ImageBase()
    : Image(),
      externalBuffer(false),
      buffer(nullptr),
      dim(),
      spacing{0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      windows(nullptr),
      minValue(0.0f),
      maxValue(0.0f),
      verbose(1),
      lineSize(0),
      sliceSize(0),
      frameSize(0),
      elementCount(0),
      cursor(0),
      position{0.0f, 0.0f, 0.0f},
      orientation{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
      name(),
      strides{0, 0, 0, 0, 0},
      region(),
      properties(),
      sliceProperties() {}

// Spacing and orientation start as zeros here, unlike in the default constructor, which sets unit
// spacing and an identity orientation. Callers that need real geometry have to set both
// afterwards.
template <typename T>
ImageBase<T>::ImageBase(const Dim& d)
    : Image(),
      externalBuffer(false),
      buffer(nullptr),
      dim(),
      spacing{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      windows(nullptr),
      minValue(0.0f),
      maxValue(0.0f),
      verbose(1),
      lineSize(0),
      sliceSize(0),
      frameSize(0),
      elementCount(0),
      cursor(0),
      position{0.0f, 0.0f, 0.0f},
      orientation{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      name(),
      strides{0, 0, 0, 0, 0},
      region(),
      properties(),
      sliceProperties() {
  setDimensions(d);
  // Extents that setDimensions refuses leave elementCount at 0, so the image then exists without a
  // buffer. A buffer allocated here starts zeroed.
  if (elementCount > 0) allocateBuffer(elementCount);
}

// What both copy constructors take from the source before any extents are
// set: spacing, position, verbosity and image properties; the name is left
// empty and the orientation zero.
template <typename T>
ImageBase<T>::ImageBase(const ImageBase<T>& other, HeaderOnly)
    : Image(),
      externalBuffer(false),
      buffer(nullptr),
      dim(),
      spacing{other.spacing[0], other.spacing[1], other.spacing[2], other.spacing[3],
              other.spacing[4]},
      windows(nullptr),
      minValue(0.0f),
      maxValue(0.0f),
      verbose(other.verbose),
      lineSize(0),
      sliceSize(0),
      frameSize(0),
      elementCount(0),
      cursor(0),
      position{other.position[0], other.position[1], other.position[2]},
      orientation{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      name(),
      strides{0, 0, 0, 0, 0},
      region(),
      properties(other.properties),
      sliceProperties() {}

// Deep copy: the new image gets a buffer of its own even when the source borrows one. Because
// construction is delegated, the object counts as constructed once the header part is done, so the
// destructor still runs if the allocation below throws.
template <typename T>
ImageBase<T>::ImageBase(const ImageBase<T>& other) : ImageBase(other, HeaderOnly()) {
  // Taken before setDimensions, which resizes this vector just when its length differs from the
  // depth, so the copied maps survive the call.
  sliceProperties = other.sliceProperties;
  setDimensions(other.dim);
  if (elementCount > 0) allocateBuffer(elementCount);
  // A source without a buffer leaves the copy with the zeros written by the allocation.
  if (buffer && other.buffer && other.elementCount == elementCount)
    std::memcpy(buffer, other.buffer, elementCount * sizeof(T));
  // Windows are not copied from the source: setDimensions has zeroed them, and the scan sets every
  // channel to the range of the copied voxels. Window settings made by hand on the source are thus
  // absent from the copy.
  ImageBase<T>::computeMinMax();
  // Has to follow setDimensions, which resets the region from the extents.
  region = other.region;
}

// Copies the half-open slice range [first, last): first = 2 and last = 5 take slices 2, 3 and 4
// and give a depth of 3. An empty, reversed or outside range does not throw; it is reported on
// std::cerr and yields an image without voxels.
template <typename T>
ImageBase<T>::ImageBase(const ImageBase<T>& other, int first, int last)
    : ImageBase(other, HeaderOnly()) {
  Dim d = other.dim;
  const bool valid = first >= 0 && first < last && last <= other.dim.depth;
  if (!valid) {
    std::cerr << "Common >> Slice range " << first << " ... " << last
              << " is outside the volume of depth " << other.dim.depth << "; the copy is empty."
              << std::endl;
    d = Dim();
  } else {
    d.depth = last - first;
  }
  setDimensions(d);
  if (elementCount > 0) allocateBuffer(elementCount);
  if (valid && buffer && other.buffer) {
    // Slices lie one after the other in the buffer, so the range is one contiguous block. With 100
    // elements per slice, first = 2 and last = 5, the copy starts at element 200 and takes 300
    // elements.
    const size_t count = size_t(sliceSize) * size_t(last - first);
    const size_t offset = size_t(first) * size_t(other.sliceSize);
    if (offset + count <= other.elementCount && count <= elementCount)
      std::memcpy(buffer, other.buffer + offset, count * sizeof(T));
  }
  ImageBase<T>::computeMinMax();
  if (valid) {
    // Slice maps are renumbered from zero: with first = 2, the properties of source slice 2 become
    // those of slice 0. This relies on both images holding one map per slice, which setDimensions
    // establishes.
    for (int i = 0; i < last - first; ++i)
      sliceProperties[size_t(i)] = other.sliceProperties[size_t(first + i)];
  }
}

// The window records come from new[] and the voxels from the aligned allocation, so each needs its
// own release function. A borrowed buffer is left to its owner.
template <typename T>
ImageBase<T>::~ImageBase() {
  delete[] windows;
  windows = nullptr;
  if (!externalBuffer && buffer) alignedFree(buffer);
  buffer = nullptr;
}

// Takes extents, region, spacing, position, verbosity, properties and voxels from the source, and
// recomputes windows and value range. The name and the orientation of the target stay as they are.
template <typename T>
ImageBase<T>& ImageBase<T>::operator=(const ImageBase<T>& other) {
  // Without this test, assigning an image with a borrowed buffer to itself would drop the pointer
  // below before its voxels were copied.
  if (this == &other) return *this;
  // Equal extents skip the call, so an owned buffer of the right size is reused and overwritten
  // rather than allocated again.
  if (dim != other.dim) setDimensions(other.dim);
  // A borrowed buffer is never written on behalf of the copy, nor freed later:
  // the image takes a buffer of its own.
  if (externalBuffer) {
    buffer = nullptr;
    externalBuffer = false;
  }
  // Needed when the element count changed, when a borrowed buffer was just dropped, or when the
  // target had no buffer to begin with.
  if (!buffer && elementCount > 0) allocateBuffer(elementCount);
  region = other.region;
  // setDimensions does not touch the cursor, so it is reset here; the next sequential access
  // starts at the first element of the new contents.
  cursor = 0;
  verbose = other.verbose;
  if (buffer && other.buffer && other.elementCount == elementCount)
    std::memcpy(buffer, other.buffer, elementCount * sizeof(T));
  std::copy(other.spacing, other.spacing + 5, spacing);
  std::copy(other.position, other.position + 3, position);
  properties = other.properties;
  sliceProperties = other.sliceProperties;
  // One map per slice of the extents just taken, whatever the source held.
  sliceProperties.resize(size_t(std::max(0, dim.depth)));
  // Also replaces the windows of all channels by the range just scanned, so windows set on either
  // image before the assignment are gone.
  computeMinMax();
  return *this;
}

// Exchanges buffers by pointer, so the cost does not depend on the number of voxels and pointers
// obtained earlier now belong to the other image. Names and orientations stay with their images.
template <typename T>
void ImageBase<T>::swap(ImageBase<T>& other) {
  using std::swap;
  // The ownership flag must travel with the buffer pointer. If it stayed behind, one image would
  // free memory it merely borrowed and the other would not free its own.
  swap(externalBuffer, other.externalBuffer);
  swap(dim, other.dim);
  swap(buffer, other.buffer);
  swap(windows, other.windows);
  for (int k = 0; k < 5; ++k) swap(spacing[k], other.spacing[k]);
  swap(minValue, other.minValue);
  swap(maxValue, other.maxValue);
  swap(verbose, other.verbose);
  swap(lineSize, other.lineSize);
  swap(sliceSize, other.sliceSize);
  swap(frameSize, other.frameSize);
  swap(elementCount, other.elementCount);
  swap(cursor, other.cursor);
  for (int k = 0; k < 3; ++k) swap(position[k], other.position[k]);
  properties.swap(other.properties);
  // The strides and sizes are derived from the extents, so they have to move together with dim;
  // otherwise indexes would be computed for the wrong layout.
  for (int k = 0; k < 5; ++k) swap(strides[k], other.strides[k]);
  swap(region, other.region);
  // The slice properties stay with their images but follow the exchanged
  // depths: one map per slice, the maps of slices beyond the new depth
  // dropped, new slices without properties.
  sliceProperties.resize(size_t(std::max(0, dim.depth)));
  other.sliceProperties.resize(size_t(std::max(0, other.dim.depth)));
}

// The copy is allocated with new and handed over as a raw pointer, so the caller has to delete it.
template <typename T>
Image* ImageBase<T>::clone() {
  return new ImageBase<T>(*this);
}

// Ownership is as for clone. An invalid range still returns an object, one without voxels, so the
// caller should check its extents rather than test for null.
template <typename T>
Image* ImageBase<T>::cloneSlices(int first, int last) {
  return new ImageBase<T>(*this, first, last);
}

// ---------------------------------------------------------------- extents and buffer

template <typename T>
void ImageBase<T>::setDimensions(const Dim& d) {
  // Remembered before the sizes change, because the buffer is released only when the total element
  // count differs.
  const size_t oldCount = elementCount;
  Dim nd = d;
  // Sizes are 32-bit element counts: refuse what does not fit rather than
  // describe a buffer larger than the one allocated. The prefix products are
  // lineSize, sliceSize, frameSize and elementCount.
  bool valid = true;
  // The running product cannot overflow 64 bits: the loop goes on only while it is below 2^32, and
  // an extent is below 2^31. One channel of 2048 x 2048 x 1024 gives exactly 2^32 and is refused;
  // a depth of 1023 gives 4290772992 and is accepted.
  uint64_t partial = 1;
  for (int k = 0; k < 5 && valid; ++k) {
    if (nd[k] < 0) valid = false;
    partial *= uint64_t(nd[k] < 0 ? 0 : nd[k]);
    if (partial >= (uint64_t(1) << 32)) valid = false;
  }
  // A zero extent ends the product early; the partial sizes before it must fit as well.
  if (valid) {
    uint64_t p = 1;
    for (int k = 0; k < 4; ++k) {
      p *= uint64_t(nd[k]);
      if (p >= (uint64_t(1) << 32)) valid = false;
    }
  }
  if (!valid) {
    std::cerr << "Common >> Image dimensions refused (channels " << nd.channels << ", width "
              << nd.width << ", height " << nd.height << ", depth " << nd.depth << ", frames "
              << nd.frames << "): negative extent or 2^32 elements or more." << std::endl;
    // Refused extents are replaced as a whole, not clamped. The caller is not told by an
    // exception; init and initUncleared notice it by comparing dim with the request.
    nd = Dim();
  }
  dim = nd;
  const unsigned int C = unsigned(dim.channels), W = unsigned(dim.width),
                     H = unsigned(dim.height), D = unsigned(dim.depth), F = unsigned(dim.frames);
  // Sizes count elements, not bytes or pixels. With 3 channels, width 10 and height 5, a line has
  // 30 elements and a slice 150. The check above ensures that these 32-bit products do not wrap.
  lineSize = C * W;
  sliceSize = lineSize * H;
  frameSize = sliceSize * D;
  elementCount = size_t(frameSize * F);
  // A change of shape with the same total keeps the buffer and its contents: going from 4 x 6 to 6
  // x 4 leaves all 24 elements in place. For a borrowed buffer only the pointer is dropped; the
  // image stays in external mode.
  if (elementCount != oldCount) releaseBuffer();
  // The records are rebuilt on every call, even for unchanged extents, so windows must be set
  // after the dimensions. Until then window, level and both bounds read 0.
  delete[] windows;
  windows = nullptr;
  if (dim.channels > 0) {
    windows = new WindowRecord[size_t(dim.channels)];
    for (int c = 0; c < dim.channels; ++c) windows[c] = WindowRecord{0.0f, 0.0f, 0.0f, 0.0f};
  }
  // strides[k] is the distance in elements between neighbours along axis k, in the order channel,
  // x, y, z, frame. A slice or frame size above 2^31 - 1 does not fit into int and turns negative;
  // strideIndex casts back to uint32_t and recovers it.
  strides[0] = 1;
  strides[1] = static_cast<int>(C);
  strides[2] = static_cast<int>(lineSize);
  strides[3] = static_cast<int>(sliceSize);
  strides[4] = static_cast<int>(frameSize);
  region = Region(dim);
  // Resizing keeps the maps of the slices that remain: going from depth 5 to 3 drops those of
  // slices 3 and 4, and growing adds empty ones.
  if (uint32_t(sliceProperties.size()) != uint32_t(dim.depth))
    sliceProperties.resize(size_t(dim.depth));
}

// Channels come last in this argument list but first in Dim, so the order changes here.
template <typename T>
int ImageBase<T>::init(int width, int height, int depth, int frames, int channels) {
  return init(Dim(channels, width, height, depth, frames));
}

// Returns 0 on success and -1 when the extents were refused; a failed allocation throws instead. A
// buffer kept because the element count did not change is not cleared, so call clear when zeros
// are required.
template <typename T>
int ImageBase<T>::init(const Dim& d) {
  setDimensions(d);
  // In external mode nothing is allocated; the image waits for a pointer through initFromBuffer.
  if (!externalBuffer && !buffer && elementCount > 0) allocateBuffer(elementCount);
  return dim != d ? -1 : 0;
}

// Like init, but a newly allocated buffer is not zeroed, which saves a pass over the memory when
// the caller writes every voxel anyway. Voxels must be written before they are read, and the value
// range has to be computed after that.
template <typename T>
int ImageBase<T>::initUncleared(int width, int height, int depth, int frames, int channels) {
  const Dim d(channels, width, height, depth, frames);
  setDimensions(d);
  if (!externalBuffer && !buffer && elementCount > 0) allocateUnclearedBuffer(elementCount);
  return dim != d ? -1 : 0;
}

template <typename T>
void ImageBase<T>::allocateBuffer(size_t count) {
  allocateBuffer(count, true);
}

template <typename T>
void ImageBase<T>::allocateUnclearedBuffer(size_t count) {
  allocateBuffer(count, false);
}

// Replaces whatever buffer the image has by one it owns. The count is not compared with
// elementCount, while the accessors rely on elementCount for their bounds, so callers have to pass
// a matching value.
template <typename T>
void ImageBase<T>::allocateBuffer(size_t count, bool cleared) {
  // Must run while externalBuffer still describes the old buffer. Were the flag cleared first,
  // releaseBuffer would free memory that belongs to somebody else.
  if (buffer) releaseBuffer();
  // The new buffer comes from the aligned allocation, so the image owns it
  // (otherwise nobody would ever release it).
  externalBuffer = false;
  if (count == 0) return;
  void* p = nullptr;
  // The limit keeps the byte count from overflowing. A larger request leaves p null and ends in
  // the same error path as a failed allocation.
  if (count <= size_t(PTRDIFF_MAX) / sizeof(T))
    p = cleared ? alignedZeroAlloc(count * sizeof(T)) : alignedAlloc(count * sizeof(T));
  if (!p) {
    std::cout << "Common >> " << "Error while initializing!\n" << std::flush;
    // At this point buffer is already null, so an image whose owner catches the exception behaves
    // as one without voxels.
    throw std::runtime_error("VARO::ImageBase Buffer Allocation error!");
  }
  // Zero bytes are the zero of every voxel type (integers and IEEE floats).
  buffer = static_cast<T*>(p);
}

// Works in two modes. After detachBuffer the image adopts data without copying, and the caller
// must keep that memory alive while the image uses it. Otherwise the voxels are copied into the
// image's own buffer. In both cases data must hold as many elements as the extents describe. The
// value range is not scanned here, so call computeMinMax when it is needed.
template <typename T>
void ImageBase<T>::initFromBuffer(T* data, int width, int height, int depth, int frames,
                                  int channels) {
  init(width, height, depth, frames, channels);
  if (externalBuffer) {
    buffer = data;
  } else if (buffer && data && elementCount > 0) {
    std::memcpy(buffer, data, elementCount * sizeof(T));
  }
}

// Zeroes the voxels, allocating a buffer first if there is none; a borrowed buffer is written
// through as well. Extents, region and properties stay.
template <typename T>
void ImageBase<T>::clear() {
  if (!buffer && elementCount > 0) allocateBuffer(elementCount);
  if (buffer) std::fill(buffer, buffer + elementCount, T(0));
  for (int c = 0; c < dim.channels && windows; ++c) windows[c] = WindowRecord{0.0f, 0.0f, 0.0f, 0.0f};
  computeMinMax();
}

// Frees the voxels if the image owns them and forgets the pointer in either case. Extents and
// elementCount remain, which is why the accessors test buffer as well as the index.
template <typename T>
void ImageBase<T>::releaseBuffer() {
  if (!externalBuffer && buffer) alignedFree(buffer);
  buffer = nullptr;
}

// Switches to external mode, normally followed by initFromBuffer. The release has to come first:
// once the flag is set, releaseBuffer would drop the image's own memory without freeing it.
template <typename T>
void ImageBase<T>::detachBuffer() {
  releaseBuffer();
  externalBuffer = true;
}

// Hands the current buffer over to the image, which will later pass it to alignedFree. The memory
// must therefore come from the matching aligned allocation, and its former owner must no longer
// free it.
template <typename T>
void ImageBase<T>::setBufferOwned() {
  externalBuffer = false;
}

// ---------------------------------------------------------------- geometry

template <typename T> void* ImageBase<T>::getData() { return buffer; }

// Unlike the slice and line pointers, the frame number is checked here, and one outside the image
// gives null.
template <typename T>
void* ImageBase<T>::getFrameData(int frame) {
  if (frame < 0 || frame >= dim.frames || !buffer) return nullptr;
  return buffer + size_t(unsigned(frame) * frameSize);
}

// Neither argument is checked; a null result means that there is no buffer, not that the slice is
// outside. The caller keeps slice and frame within the extents.
template <typename T>
T* ImageBase<T>::getSlicePointer(int slice, int frame) {
  if (!buffer) return nullptr;
  return buffer + size_t(unsigned(slice) * sliceSize + unsigned(frame) * frameSize);
}

// Points to the first channel of the voxel x = 0 in the first frame. As with getSlicePointer, y
// and z are not checked.
template <typename T>
T* ImageBase<T>::getLinePointer(int y, int z) {
  if (!buffer) return nullptr;
  return buffer + size_t(unsigned(y) * lineSize + unsigned(z) * sliceSize);
}

template <typename T> int ImageBase<T>::getSizeX() { return dim.width; }
template <typename T> int ImageBase<T>::getSizeY() { return dim.height; }
template <typename T> int ImageBase<T>::getSizeZ() { return dim.depth; }
template <typename T> void ImageBase<T>::getSizeXY(int& x, int& y) { x = dim.width; y = dim.height; }
template <typename T> void ImageBase<T>::getSizeYZ(int& y, int& z) { y = dim.height; z = dim.depth; }
template <typename T> void ImageBase<T>::getSizeXZ(int& x, int& z) { x = dim.width; z = dim.depth; }
template <typename T> int ImageBase<T>::getWidth() { return dim.width; }
template <typename T> int ImageBase<T>::getHeight() { return dim.height; }
template <typename T> int ImageBase<T>::getDepth() { return dim.depth; }
template <typename T> int ImageBase<T>::getNumberOfFrames() { return dim.frames; }
template <typename T> int ImageBase<T>::getNumberOfChannels() { return dim.channels; }
// Despite its name this is a number of elements, the same as getElementCount. Multiply by
// sizeof(T) to get bytes.
template <typename T> size_t ImageBase<T>::getBufferSize() { return elementCount; }
template <typename T> size_t ImageBase<T>::getElementCount() { return elementCount; }
template <typename T> unsigned int ImageBase<T>::getLineSize() { return lineSize; }
template <typename T> unsigned int ImageBase<T>::getSliceSize() { return sliceSize; }

// Index -1 asks for the channels and 0 to 3 for width, height, depth and frames; anything else
// gives 0. The shift by one maps these onto Dim, where the channels are entry 0.
template <typename T>
int ImageBase<T>::getDimension(int i) {
  return (i >= -1 && i <= 3) ? dim[i + 1] : 0;
}

// Uses the same numbering as getDimension: 0, 1 and 2 are the spacings along x, y and z, 3 is the
// one between frames.
template <typename T>
float ImageBase<T>::getSpacing(int i) {
  return (i >= -1 && i <= 3) ? spacing[i + 1] : 0.0f;
}

// The entry of the channel axis is always set to 0, whatever it held before.
template <typename T>
void ImageBase<T>::setSpacing(float sx, float sy, float sz, float st) {
  spacing[0] = 0.0f;
  spacing[1] = sx;
  spacing[2] = sy;
  spacing[3] = sz;
  spacing[4] = st;
}

// Expects five floats starting with the channel entry, not with x. Passing the image's own array,
// as returned by getSpacingArray, or null does nothing.
template <typename T>
void ImageBase<T>::setSpacing(const float* s) {
  if (s == spacing || !s) return;
  std::copy(s, s + 5, spacing);
}

template <typename T> GLenum ImageBase<T>::getGLDataType() { return detail::GLTypeOf<T>::value; }
template <typename T> bool ImageBase<T>::hasExternalBuffer() { return externalBuffer; }
template <typename T> void ImageBase<T>::setName(const std::string& n) { name = n; }
template <typename T> std::string& ImageBase<T>::getName() { return name; }
// Returns the image's own array of three floats, so writing through the pointer moves the image.
// getOrientation does the same with nine floats.
template <typename T> float* ImageBase<T>::getPosition() { return position; }
template <typename T> float* ImageBase<T>::getOrientation() { return orientation; }
template <typename T> void ImageBase<T>::setVerbose(unsigned int v) { verbose = v; }

template <typename T>
void ImageBase<T>::setPosition(const float* p) {
  if (p) std::copy(p, p + 3, position);
}

template <typename T>
void ImageBase<T>::setOrientation(const float* m) {
  if (m) std::copy(m, m + 9, orientation);
}

template <typename T> T* ImageBase<T>::getBuffer() { return buffer; }
template <typename T> T* ImageBase<T>::getBuffer() const { return buffer; }
// Writing through this reference changes the extents alone. Line, slice and frame sizes, strides,
// windows and the buffer follow only when setDimensions runs, so use that or init to resize.
template <typename T> Dim& ImageBase<T>::getDim() { return dim; }
template <typename T> const Dim& ImageBase<T>::getDim() const { return dim; }
template <typename T> unsigned int ImageBase<T>::getFrameSize() const { return frameSize; }
template <typename T> float* ImageBase<T>::getSpacingArray() { return spacing; }
template <typename T> const float* ImageBase<T>::getSpacingArray() const { return spacing; }
template <typename T> int* ImageBase<T>::getStrides() { return strides; }
template <typename T> const int* ImageBase<T>::getStrides() const { return strides; }
template <typename T> Region& ImageBase<T>::getRegion() { return region; }
template <typename T> const Region& ImageBase<T>::getRegion() const { return region; }

// ---------------------------------------------------------------- windows and value range

template <typename T>
void ImageBase<T>::setWindowLevel(float window, float level, int channel) {
  if (!windows || channel < 0 || channel >= dim.channels) return;
  windows[channel] = WindowRecord{window, level, level - window * 0.5f, window * 0.5f + level};
}

// The inverse of setWindowLevel: low = -160 and high = 240 give window 400 and level 40. The
// bounds are stored as passed, without being put in order.
template <typename T>
void ImageBase<T>::setIntensityRange(float low, float high, int channel) {
  if (!windows || channel < 0 || channel >= dim.channels) return;
  windows[channel] = WindowRecord{high - low, (low + high) * 0.5f, low, high};
}

// A channel that does not exist reads as 0, which cannot be told from a window that was set to 0.
// The three getters below follow the same rule.
template <typename T>
float ImageBase<T>::getWindow(int channel) {
  return (windows && channel >= 0 && channel < dim.channels) ? windows[channel].window : 0.0f;
}

template <typename T>
float ImageBase<T>::getLevel(int channel) {
  return (windows && channel >= 0 && channel < dim.channels) ? windows[channel].level : 0.0f;
}

template <typename T>
float ImageBase<T>::getLowerIntensity(int channel) {
  return (windows && channel >= 0 && channel < dim.channels) ? windows[channel].low : 0.0f;
}

template <typename T>
float ImageBase<T>::getUpperIntensity(int channel) {
  return (windows && channel >= 0 && channel < dim.channels) ? windows[channel].high : 0.0f;
}

// Sets the stored minimum and maximum without touching the windows; setScannedRange is the one
// that changes both. The values are not compared with the voxels.
template <typename T>
void ImageBase<T>::setValueRange(float min, float max) {
  minValue = min;
  maxValue = max;
}

template <typename T> float ImageBase<T>::getMinValue() { return minValue; }
template <typename T> float ImageBase<T>::getMaxValue() { return maxValue; }
template <typename T> void ImageBase<T>::setMinValue(float v) { minValue = v; }
template <typename T> void ImageBase<T>::setMaxValue(float v) { maxValue = v; }

namespace detail {

// The smallest and largest of n >= 1 values, as the plain scan gives them:
// mn starts at p[0] and takes every later value below it (mx likewise), so
// NaN is never taken after the first value and a NaN first value stays.
// Runs of whole blocks keep one minimum and maximum per lane, a loop the
// compiler turns into vector instructions; the lanes start at p[0] too and
// are merged in order, so the values are those of the plain scan. Only the
// sign of a zero can differ (lanes may meet -0 before +0): for floating
// types a zero result is replaced by the first zero of the run, which is
// what the plain scan keeps.
template <typename T>
void minMaxScan(const T* p, size_t n, T& mn, T& mx);

// Unsigned 16-bit values are scanned as signed ones with the top bit flipped,
// a map that keeps their order: the baseline vector instructions compare
// signed 16-bit lanes in one step, unsigned ones only in several.
inline void minMaxScanUnsigned16(const unsigned short* p, size_t n, unsigned short& mn,
                                 unsigned short& mx) {
  // 32 lanes of two bytes make a block of 64 bytes.
  constexpr size_t kLanes = 32;
  // Flipping the top bit maps 0 to -32768, 32768 to 0 and 65535 to 32767, so signed comparison
  // orders the results as unsigned comparison orders the inputs.
  const short first = static_cast<short>(p[0] ^ 0x8000u);
  short lo = first, hi = first;
  size_t i = 1;
  // Shorter runs skip the lanes, since setting them up and merging them would not pay off. For n =
  // 200 six blocks cover elements 1 to 192, and the loop at the end takes the remaining seven.
  if (n - i >= 4 * kLanes) {
    short lmn[kLanes], lmx[kLanes];
    for (size_t k = 0; k < kLanes; ++k) lmn[k] = lmx[k] = first;
    for (; i + kLanes <= n; i += kLanes) {
      const unsigned short* block = p + i;
      for (size_t k = 0; k < kLanes; ++k) {
        const short v = static_cast<short>(block[k] ^ 0x8000u);
        // Written as an unconditional assignment, not as a branch, which is the form compilers
        // turn into vector minimum and maximum instructions.
        lmn[k] = lmn[k] > v ? v : lmn[k];
        lmx[k] = lmx[k] < v ? v : lmx[k];
      }
    }
    for (size_t k = 0; k < kLanes; ++k) {
      if (lo > lmn[k]) lo = lmn[k];
      if (hi < lmx[k]) hi = lmx[k];
    }
  }
  for (; i < n; ++i) {
    const short v = static_cast<short>(p[i] ^ 0x8000u);
    if (lo > v) lo = v;
    if (hi < v) hi = v;
  }
  // The inner cast makes the pattern unsigned before it is widened to int for the XOR; the second
  // flip then undoes the first, so -32768 becomes 0 again.
  mn = static_cast<unsigned short>(static_cast<unsigned short>(lo) ^ 0x8000u);
  mx = static_cast<unsigned short>(static_cast<unsigned short>(hi) ^ 0x8000u);
}

template <typename T>
void minMaxScan(const T* p, size_t n, T& mn, T& mx) {
  // With if constexpr the call is compiled for unsigned short alone; for other types it would not
  // match the parameter types.
  if constexpr (std::is_same<T, unsigned short>::value) {
    minMaxScanUnsigned16(p, n, mn, mx);
    return;
  }
  mn = p[0];
  mx = p[0];
  size_t i = 1;
  // A block holds 64 bytes but no fewer than 16 lanes: 64 lanes for char, 32 for short, 16 for int
  // and float, and also 16 for double, where a block is 128 bytes.
  constexpr size_t kLanes = 64 / sizeof(T) < 16 ? 16 : 64 / sizeof(T);
  if (n - i >= 4 * kLanes) {
    T lmn[kLanes], lmx[kLanes];
    for (size_t k = 0; k < kLanes; ++k) lmn[k] = lmx[k] = p[0];
    for (; i + kLanes <= n; i += kLanes) {
      const T* block = p + i;
      for (size_t k = 0; k < kLanes; ++k) {
        const T v = block[k];
        // A comparison with NaN is false, so a NaN voxel leaves the lane as it is. If the lanes
        // began with NaN because p[0] is one, they keep it. Swapping the operands of the ternary
        // would break this rule.
        lmn[k] = lmn[k] > v ? v : lmn[k];
        lmx[k] = lmx[k] < v ? v : lmx[k];
      }
    }
    for (size_t k = 0; k < kLanes; ++k) {
      if (mn > lmn[k]) mn = lmn[k];
      if (mx < lmx[k]) mx = lmx[k];
    }
  }
  for (; i < n; ++i) {
    const T v = p[i];
    if (mn > v) mn = v;
    if (mx < v) mx = v;
  }
  // The minimum and maximum are values taken from the run, so when one of them is zero the run
  // contains a zero and the search ends. The comparison treats -0 and +0 as equal and therefore
  // finds whichever comes first.
  if constexpr (std::is_floating_point<T>::value) {
    if (mn == T(0) || mx == T(0)) {
      size_t z = 0;
      while (!(p[z] == T(0))) ++z;
      if (mn == T(0)) mn = p[z];
      if (mx == T(0)) mx = p[z];
    }
  }
}

}  // namespace detail

// Scans the whole buffer, with all channels and frames together and without regard to the region.
// It overwrites the windows of every channel, so windows chosen by hand must be set after this
// call. An image without voxels gets the range 0 to 0. Writing voxels does not update the range;
// call this again afterwards.
template <typename T>
void ImageBase<T>::computeMinMax() {
  float lo = 0.0f, hi = 0.0f;
  if (buffer && elementCount > 0) {
    T mn, mx;
    detail::minMaxScan(buffer, elementCount, mn, mx);
    lo = toFloat(mn);
    hi = toFloat(mx);
  }
  setScannedRange(lo, hi);
}

// Gives every channel the same window: lo = -1000 and hi = 3000 result in window 4000 and level
// 1000. It is separate from the scan so that a range found elsewhere can be stored in the same
// way.
template <typename T>
void ImageBase<T>::setScannedRange(float lo, float hi) {
  for (int c = 0; c < dim.channels; ++c) setIntensityRange(lo, hi, c);
  minValue = lo;
  maxValue = hi;
}

// ---------------------------------------------------------------- properties

template <typename T>
std::string ImageBase<T>::getProperty(const std::string& key) {
  // Uses find because operator[] would insert an empty entry for an unknown key. An unknown key
  // and an empty value both come back as an empty string.
  PropertyMap::const_iterator it = properties.find(key);
  return it == properties.end() ? std::string() : it->second;
}

template <typename T>
void ImageBase<T>::setProperty(const std::string& key, const std::string& value) {
  properties[key] = value;
}

template <typename T>
void ImageBase<T>::getPropertyKeys(std::vector<std::string>& keys) {
  keys.clear();
  for (const auto& kv : properties) keys.push_back(kv.first);
}

namespace detail {
// Puts the number given by the accessor into the message as it is. Being noreturn, it lets the
// accessors go on to index the vector directly after their check.
[[noreturn]] inline void throwSliceIndex(int line) {
  throw std::out_of_range(std::string("Exception raised in ") + imageBaseHeaderPath() +
                          " in line " + toString(line));
}
}  // namespace detail

// A slice outside the image throws std::out_of_range, whereas voxel access outside the buffer is
// ignored. The sign is tested before the cast to size_t, and an existing key is overwritten.
template <typename T>
void ImageBase<T>::setSliceProperty(int slice, const std::string& key, const std::string& value) {
  if (slice < 0 || size_t(slice) >= sliceProperties.size()) detail::throwSliceIndex(3567);
  sliceProperties[size_t(slice)].map()[key] = value;
}

// The source is held by shared pointer to const, so one source can serve several slices and lives
// as long as one of them refers to it.
template <typename T>
void ImageBase<T>::setSlicePropertySource(int slice,
                                          std::shared_ptr<const SlicePropertySource> source) {
  if (slice < 0 || size_t(slice) >= sliceProperties.size()) detail::throwSliceIndex(3567);
  sliceProperties[size_t(slice)].setSource(std::move(source));
}

template <typename T>
std::string ImageBase<T>::getSliceProperty(int slice, const std::string& key) {
  if (slice < 0 || size_t(slice) >= sliceProperties.size()) detail::throwSliceIndex(3584);
  const PropertyMap& m = sliceProperties[size_t(slice)].map();
  PropertyMap::const_iterator it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

template <typename T>
void ImageBase<T>::getSlicePropertyKeys(int slice, std::vector<std::string>& keys) {
  // Checked before the list is cleared, so the caller's vector is unchanged when this throws.
  if (slice < 0 || size_t(slice) >= sliceProperties.size()) detail::throwSliceIndex(3599);
  keys.clear();
  for (const auto& kv : sliceProperties[size_t(slice)].map()) keys.push_back(kv.first);
}

// ---------------------------------------------------------------- voxel access
// Element indexes are formed modulo 2^64 (no coordinate can overflow them)
// and then tested against the element count: accesses outside the buffer, or
// to an image without one, are ignored. Reads then give 0, writes store
// nothing, and the cursor stays where it was.

namespace detail {

// Cannot collide with a real element, since setDimensions limits the element count to less than
// 2^32.
constexpr uint64_t kNoElement = ~uint64_t(0);

// Sign extension makes -1 the value 2^64 - 1, so a negative coordinate subtracts from the index in
// modular arithmetic and a negative total becomes a huge number that fails the bounds test.
inline uint64_t wrap(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

inline uint64_t inBuffer(uint64_t index, size_t count, const void* buffer) {
  return (buffer && index < count) ? index : kNoElement;
}

// Expects the index in the order channel, x, y, z, frame, matching strides. The cast to uint32_t
// restores strides that became negative when stored as int.
inline uint64_t strideIndex(const int index[5], const int strides[5]) {
  uint64_t s = 0;
  for (int k = 0; k < 5; ++k) s += wrap(index[k]) * uint64_t(static_cast<uint32_t>(strides[k]));
  return s;
}

}  // namespace detail

// A macro over the members dim, lineSize, sliceSize and frameSize, so it works only inside member
// functions of ImageBase. With 3 channels, width 10 and height 5, the voxel x = 2, y = 1, z = 1 in
// channel 1 is element 1 + 3*2 + 30*1 + 150*1 = 187.
#define VARO_COORD_INDEX(x, y, z, f, c)                                                   \
  (detail::wrap(c) + uint64_t(uint32_t(dim.channels)) * detail::wrap(x) +                \
   uint64_t(lineSize) * detail::wrap(y) + uint64_t(sliceSize) * detail::wrap(z) +        \
   uint64_t(frameSize) * detail::wrap(f))

// Walks the buffer in storage order, channels fastest. To visit every element, call resetCursor
// and repeat until it returns false; value is left unchanged at the end. Since the cursor belongs
// to the image, two interleaved walks over one image disturb each other.
template <typename T>
bool ImageBase<T>::getNextValue(float& value) {
  if (!buffer || cursor >= elementCount) return false;
  value = toFloat(buffer[cursor]);
  ++cursor;
  return true;
}

template <typename T>
bool ImageBase<T>::setNextValue(float value) {
  if (!buffer || cursor >= elementCount) return false;
  buffer[cursor] = fromFloat(value);
  ++cursor;
  return true;
}

// Writes the element last visited, because the cursor stands one past it. This allows a
// getNextValue, change, setCurrentValue loop without moving on. After resetCursor there is no such
// element and nothing is written.
template <typename T>
void ImageBase<T>::setCurrentValue(float value) {
  if (buffer && cursor >= 1 && cursor - 1 < elementCount) buffer[cursor - 1] = fromFloat(value);
}

template <typename T> void ImageBase<T>::resetCursor() { cursor = 0; }

// Leaves the cursor behind the element, so setCurrentValue addresses this element again and
// getNextValue goes on with the following one.
template <typename T>
void ImageBase<T>::setValueAt(float value, size_t index) {
  if (!buffer || index >= elementCount) return;
  buffer[index] = fromFloat(value);
  cursor = index + 1;
}

template <typename T>
float ImageBase<T>::getValueAt(size_t index) {
  if (!buffer || index >= elementCount) return 0.0f;
  cursor = index + 1;
  return toFloat(buffer[index]);
}

template <typename T>
void ImageBase<T>::setValue(float value, int x, int y, int z, int frame, int channel) {
  const uint64_t i = detail::inBuffer(VARO_COORD_INDEX(x, y, z, frame, channel), elementCount, buffer);
  if (i == detail::kNoElement) return;
  buffer[i] = fromFloat(value);
  cursor = size_t(i) + 1;
}

// Shared by the float reads that position the cursor. A read outside the buffer gives 0 and leaves
// the cursor alone, so a sequential walk is not disturbed by it.
template <typename T>
float ImageBase<T>::readMovingCursor(uint64_t index) {
  const uint64_t i = detail::inBuffer(index, elementCount, buffer);
  if (i == detail::kNoElement) return 0.0f;
  cursor = size_t(i) + 1;
  return toFloat(buffer[i]);
}

template <typename T>
float ImageBase<T>::getValue(int x, int y, int z, int frame, int channel) {
  return readMovingCursor(VARO_COORD_INDEX(x, y, z, frame, channel));
}

namespace detail {
// Element index when the voxels are taken to be stored with the axes a
// (fastest), b, c, then frames; channels stay fastest of all.
inline uint64_t permutedIndex(int a, int b, int c, int frame, int channel, uint64_t extentA,
                              uint64_t extentB, uint64_t extentC, uint64_t channels) {
  // Nested form of frame, c, b, a and channel, each step multiplied by the extent of the next
  // faster axis. All terms are 64-bit and wrap, so the result can go through the same bounds test
  // as the other indexes.
  return (((wrap(frame) * extentC + wrap(c)) * extentB + wrap(b)) * extentA + wrap(a)) * channels +
         wrap(channel);
}
}  // namespace detail

// With x fastest, then y and z, this order is the storage order itself, so the result is the same
// as from getValue.
template <typename T>
float ImageBase<T>::getValueXYZ(int x, int y, int z, int frame, int channel) {
  return readMovingCursor(detail::permutedIndex(x, y, z, frame, channel, uint32_t(dim.width),
                                                uint32_t(dim.height), uint32_t(dim.depth),
                                                uint32_t(dim.channels)));
}

// Reads the buffer as if y ran fastest, then z, then x; it does not reorder anything. For width 4,
// height 3, depth 2 and one channel, y = 1, z = 1, x = 2 gives (2*2 + 1)*3 + 1 = element 16, while
// getValue would read element 18 for the same coordinates.
template <typename T>
float ImageBase<T>::getValueYZX(int y, int z, int x, int frame, int channel) {
  return readMovingCursor(detail::permutedIndex(y, z, x, frame, channel, uint32_t(dim.height),
                                                uint32_t(dim.depth), uint32_t(dim.width),
                                                uint32_t(dim.channels)));
}

// Here x runs fastest, then z, then y. In the 4 x 3 x 2 example, x = 2, z = 1, y = 1 gives (1*2 +
// 1)*4 + 2 = element 14.
template <typename T>
float ImageBase<T>::getValueXZY(int x, int z, int y, int frame, int channel) {
  return readMovingCursor(detail::permutedIndex(x, z, y, frame, channel, uint32_t(dim.width),
                                                uint32_t(dim.depth), uint32_t(dim.height),
                                                uint32_t(dim.channels)));
}

template <typename T>
void ImageBase<T>::getVoxelNearest(float* out, float x, float y, float z) {
  if (!out) return;
  // Adding 0.5 before the truncation rounds non-negative coordinates to the nearest voxel: 2.4
  // gives 2 and 2.5 gives 3.
  const int ix = detail::truncToInt32(x + 0.5f), iy = detail::truncToInt32(y + 0.5f),
            iz = detail::truncToInt32(z + 0.5f);
  const uint64_t base = VARO_COORD_INDEX(ix, iy, iz, 0, 0);
  for (int c = 0; c < dim.channels; ++c) {
    const uint64_t i = detail::inBuffer(base + uint64_t(c), elementCount, buffer);
    out[c] = i == detail::kNoElement ? 0.0f : toFloat(buffer[i]);
  }
}

// Single-value form of getVoxelNearest for channel 0 of the first frame; it leaves the cursor
// alone as well.
template <typename T>
float ImageBase<T>::getValueNearest(float x, float y, float z) {
  const int ix = detail::truncToInt32(x + 0.5f), iy = detail::truncToInt32(y + 0.5f),
            iz = detail::truncToInt32(z + 0.5f);
  const uint64_t i = detail::inBuffer(VARO_COORD_INDEX(ix, iy, iz, 0, 0), elementCount, buffer);
  return i == detail::kNoElement ? 0.0f : toFloat(buffer[i]);
}

// Converts the whole buffer in place, a borrowed one included. The value range and windows still
// describe the voxels before the swap, so call computeMinMax afterwards. A second call restores
// the former bytes.
template <typename T>
void ImageBase<T>::swapByteOrder() {
  if (buffer) detail::ByteSwapper<sizeof(T)>::run(buffer, elementCount);
}

// Typed access.

template <typename T>
void ImageBase<T>::setVoxel(int x, int y, T value) {
  const uint64_t i = detail::inBuffer(VARO_COORD_INDEX(x, y, 0, 0, 0), elementCount, buffer);
  if (i != detail::kNoElement) buffer[i] = value;
}

// Stores the value as it is, without the float conversion of setValue, in channel 0 of the first
// frame. The cursor stays where it was.
template <typename T>
void ImageBase<T>::setVoxel(int x, int y, int z, T value) {
  const uint64_t i = detail::inBuffer(VARO_COORD_INDEX(x, y, z, 0, 0), elementCount, buffer);
  if (i != detail::kNoElement) buffer[i] = value;
}

// In contrast to the coordinate versions this one moves the cursor behind the element written. The
// index order is channel, x, y, z, frame.
template <typename T>
void ImageBase<T>::setVoxel(const int index[5], T value) {
  const uint64_t i = detail::inBuffer(detail::strideIndex(index, strides), elementCount, buffer);
  if (i == detail::kNoElement) return;
  buffer[i] = value;
  cursor = size_t(i) + 1;
}

template <typename T>
void ImageBase<T>::setValue(const int index[5], float value) {
  setVoxel(index, fromFloat(value));
}

template <typename T>
T ImageBase<T>::getVoxel(int x, int y) const {
  const uint64_t i = detail::inBuffer(VARO_COORD_INDEX(x, y, 0, 0, 0), elementCount, buffer);
  return i == detail::kNoElement ? T(0) : buffer[i];
}

template <typename T>
T ImageBase<T>::getVoxel(int x, int y, int z, int frame, int channel) const {
  const uint64_t i = detail::inBuffer(VARO_COORD_INDEX(x, y, z, frame, channel), elementCount, buffer);
  return i == detail::kNoElement ? T(0) : buffer[i];
}

// Being const, the typed reads cannot move the cursor; getValue with the same index array does.
template <typename T>
T ImageBase<T>::getVoxel(const int index[5]) const {
  const uint64_t i = detail::inBuffer(detail::strideIndex(index, strides), elementCount, buffer);
  return i == detail::kNoElement ? T(0) : buffer[i];
}

template <typename T>
float ImageBase<T>::getValue(const int index[5]) {
  const uint64_t i = detail::inBuffer(detail::strideIndex(index, strides), elementCount, buffer);
  if (i == detail::kNoElement) return 0.0f;
  cursor = size_t(i) + 1;
  return toFloat(buffer[i]);
}

// Element pointers are formed without a bounds test, for callers that walk
// the buffer themselves; they must be used only inside it.
template <typename T>
T* ImageBase<T>::getVoxelPointer(int x, int y) {
  if (!buffer) return nullptr;
  // The index is converted to a signed offset, so a total that wrapped below zero becomes a
  // negative distance again: x = -1, y = 0 in a one-channel image points one element before the
  // buffer, not far beyond it.
  return buffer + static_cast<ptrdiff_t>(VARO_COORD_INDEX(x, y, 0, 0, 0));
}

template <typename T>
const T* ImageBase<T>::getVoxelPointer(int x, int y) const {
  if (!buffer) return nullptr;
  return buffer + static_cast<ptrdiff_t>(VARO_COORD_INDEX(x, y, 0, 0, 0));
}

template <typename T>
T* ImageBase<T>::getVoxelPointer(int x, int y, int z, int frame, int channel) {
  if (!buffer) return nullptr;
  return buffer + static_cast<ptrdiff_t>(VARO_COORD_INDEX(x, y, z, frame, channel));
}

template <typename T>
const T* ImageBase<T>::getVoxelPointer(int x, int y, int z, int frame, int channel) const {
  if (!buffer) return nullptr;
  return buffer + static_cast<ptrdiff_t>(VARO_COORD_INDEX(x, y, z, frame, channel));
}

// Takes the index in stride order, with the channel first, whereas the coordinate versions take
// the channel last.
template <typename T>
T* ImageBase<T>::getVoxelPointer(const int index[5]) {
  if (!buffer) return nullptr;
  return buffer + static_cast<ptrdiff_t>(detail::strideIndex(index, strides));
}

template <typename T>
const T* ImageBase<T>::getVoxelPointer(const int index[5]) const {
  if (!buffer) return nullptr;
  return buffer + static_cast<ptrdiff_t>(detail::strideIndex(index, strides));
}

#undef VARO_COORD_INDEX

}  // namespace VARO

#endif
