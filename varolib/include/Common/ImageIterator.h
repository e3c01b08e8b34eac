// Iterators over the voxel buffer of an ImageBase<T>:
//  - ImageIterator<T> walks the whole buffer in storage order;
//  - ImagePositionIterator<T> carries a five-dimensional position beside it;
//  - RegionIterator<T> walks the image's current region in storage order
//    (channel fastest, then x, y, z, frame), with one precomputed jump per
//    axis when that axis wraps.
// The element position is held as an offset from the start of the buffer, so
// that an end iterator whose position lies past the buffer never forms an
// out-of-range pointer; it is only compared, never dereferenced.
// An iterator stays valid while its image and the image's buffer live.
#ifndef VARO_COMMON_IMAGEITERATOR_H
#define VARO_COMMON_IMAGEITERATOR_H

#include <Common/ImageBase.h>

#include <cstddef>
#include <cstdint>

namespace VARO {

template <typename T>
class ImageIterator {
 public:
  ImageIterator() : image(nullptr), begin(nullptr), end(nullptr), offset(0), endOffset(0) {}
  // current = one past the last element when atEnd is not 0, else the first.
  ImageIterator(const ImageBase<T>& img, int atEnd)
      : image(const_cast<ImageBase<T>*>(&img)), begin(img.getBuffer()), end(nullptr), offset(0),
        endOffset(0) {
    // A buffer-less image has nothing to walk, whatever its extents say.
    if (begin) endOffset = static_cast<std::ptrdiff_t>(image->getElementCount());
    end = begin ? begin + endOffset : nullptr;
    offset = atEnd != 0 ? endOffset : 0;
  }

  ImageIterator& operator++() {
    ++offset;
    return *this;
  }
  ImageIterator operator++(int) {
    ImageIterator old(*this);
    ++offset;
    return old;
  }
  // Only for an iterator standing on an element of the buffer.
  T& operator*() const { return begin[offset]; }
  T* operator->() const { return begin + offset; }

  // current = buffer + sum of index[k] * stride[k] (index order {channel, x,
  // y, z, frame}); not tested against the image.
  void setPosition(const int index[5]) {
    const int* s = image ? image->getStrides() : nullptr;
    std::int64_t o = 0;
    if (s)
      for (int k = 0; k < 5; ++k) o += std::int64_t(index[k]) * std::int64_t(s[k]);
    offset = static_cast<std::ptrdiff_t>(o);
  }

  // Equal only when both the image and the element position are equal.
  bool operator!=(const ImageIterator& o) const { return image != o.image || offset != o.offset; }
  bool operator==(const ImageIterator& o) const { return !(*this != o); }

  ImageBase<T>* getImage() const { return image; }
  // The element index the iterator stands on.
  std::ptrdiff_t getOffset() const { return offset; }
  // Pointer to the current element; meaningful only while it stands on one.
  T* current() const { return begin + offset; }
  T* getBegin() const { return begin; }
  T* getEnd() const { return end; }

 protected:
  ImageBase<T>* image;
  T* begin;
  T* end;
  std::ptrdiff_t offset;     // element position relative to begin
  std::ptrdiff_t endOffset;  // element count of the buffer (0 without buffer)
};

template <typename T>
class ImagePositionIterator : public ImageIterator<T> {
 public:
  ImagePositionIterator() : ImageIterator<T>(), dim(), position{0, 0, 0, 0, 0} {}
  // As end (atEnd exactly 1) it reports the last voxel's position while its
  // element position is one past the last element.
  ImagePositionIterator(const ImageBase<T>& img, int atEnd)
      : ImageIterator<T>(img, atEnd), dim(img.getDim()), position{0, 0, 0, 0, 0} {
    if (atEnd == 1)
      for (int k = 0; k < 5; ++k) position[k] = dim[k] - 1;
  }

  const Dim& getDim() const { return dim; }
  const int* getPosition() const { return position; }

 protected:
  Dim dim;
  int position[5];
};

template <typename T>
class RegionIterator : public ImageIterator<T> {
 public:
  RegionIterator()
      : ImageIterator<T>(), region(), position{0, 0, 0, 0, 0}, count(0), skip{0, 0, 0, 0, 0},
        stride{0, 0, 0, 0, 0}, jump{0, 0, 0, 0, 0}, empty(true) {}

  // Walks a copy of the image's current region taken now. A flag of exactly 1
  // builds the end iterator. A region that does not lie inside the image
  // (0 <= lower <= upper < extent and size = upper - lower + 1 on every
  // axis), or an image without buffer, is walked as an empty region: begin
  // and end are then the same position with count 0.
  RegionIterator(const ImageBase<T>& img, int atEnd)
      : ImageIterator<T>(img, 0), region(img.getRegion()), position{0, 0, 0, 0, 0}, count(0),
        skip{0, 0, 0, 0, 0}, stride{0, 0, 0, 0, 0}, jump{0, 0, 0, 0, 0}, empty(true) {
    const Dim& d = img.getDim();
    const int* s = img.getStrides();
    for (int k = 0; k < 5; ++k) {
      stride[k] = s[k];
      skip[k] = region.lower[k] + d[k] - 1 - region.upper[k];
    }
    if (!this->begin || !insideImage(d)) {
      this->offset = 0;
      return;
    }
    empty = false;
    for (int k = 0; k < 5; ++k) jump[k] = std::int64_t(skip[k]) * std::int64_t(stride[k]);
    std::int64_t o = 0;
    if (atEnd == 1) {
      for (int k = 0; k < 5; ++k) {
        position[k] = region.size[k] - 1;
        o += std::int64_t(region.upper[k]) * std::int64_t(stride[k]);
      }
      this->offset = static_cast<std::ptrdiff_t>(o);
      count = region.getVoxelCount() - 1;
      ++*this;
    } else {
      for (int k = 0; k < 5; ++k) o += std::int64_t(region.lower[k]) * std::int64_t(stride[k]);
      this->offset = static_cast<std::ptrdiff_t>(o);
    }
  }

  // One step in storage order; on a wrap of an axis the position jumps over
  // the part of the image outside the region along it.
  RegionIterator& operator++() {
    if (empty) return *this;
    ++this->offset;
    ++count;
    for (int k = 0; k < 5; ++k) {
      if (++position[k] < region.size[k]) break;
      position[k] = 0;
      this->offset += static_cast<std::ptrdiff_t>(jump[k]);
    }
    return *this;
  }

  const Region& getRegion() const { return region; }
  // Position of the current voxel relative to the region's lower corner.
  const int* getPosition() const { return position; }
  // Steps taken from the first voxel: N at the end, N the voxel count.
  long long getCount() const { return count; }
  const int* getSkip() const { return skip; }

 private:
  bool insideImage(const Dim& d) const {
    for (int k = 0; k < 5; ++k) {
      const int lo = region.lower[k], up = region.upper[k];
      if (lo < 0 || lo > up || up >= d[k]) return false;
      if (region.size[k] != up - lo + 1) return false;
    }
    return true;
  }

  Region region;
  int position[5];
  long long count;
  int skip[5];
  int stride[5];
  std::int64_t jump[5];  // skip[k] * stride[k]
  bool empty;
};

}  // namespace VARO

#endif
