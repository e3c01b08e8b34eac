// Current region and iterators of ImageBase<T>. Included only by
// varolib/src/ImageBase.cpp.
#ifndef VARO_COMMON_IMAGEBASEREGION_HPP
#define VARO_COMMON_IMAGEBASEREGION_HPP

#include <Common/ImageBase.h>
#include <Common/ImageIterator.h>

namespace VARO {

// Stores the bounds as given, without comparing them with dim, so a caller that needs a region
// inside the image must ensure that itself.
template <typename T> void ImageBase<T>::setRegion(const Region& r) { region = r; }
template <typename T> void ImageBase<T>::resetRegion() { region = Region(dim); }
// Built from dim on each call and independent of the current region, so setRegion does not change
// the result.
template <typename T> Region ImageBase<T>::getImageRegion() const { return Region(dim); }

// Tests against the current region, not the image extents: after setRegion has narrowed it, a
// voxel of the image can lie outside.
template <typename T>
bool ImageBase<T>::isInRegion(const int point[5]) const {
  return region.contains(point);
}

// The current region is the container and r the candidate; swapping them would ask a different
// question.
template <typename T>
bool ImageBase<T>::isInRegion(const Region& r) const {
  return region.contains(r);
}

// The second constructor argument selects the end of the traversal: 0 for the start, 1 for the
// past-the-end position; the other iterator pairs follow the same convention.
template <typename T> ImageIterator<T> ImageBase<T>::begin() { return ImageIterator<T>(*this, 0); }
template <typename T> ImageIterator<T> ImageBase<T>::end() { return ImageIterator<T>(*this, 1); }
// The const overloads return the same iterator type as the non-const ones, so constness of the
// image does not show in the type.
template <typename T> ImageIterator<T> ImageBase<T>::begin() const { return ImageIterator<T>(*this, 0); }
template <typename T> ImageIterator<T> ImageBase<T>::end() const { return ImageIterator<T>(*this, 1); }

template <typename T>
ImagePositionIterator<T> ImageBase<T>::beginPosition() { return ImagePositionIterator<T>(*this, 0); }
template <typename T>
ImagePositionIterator<T> ImageBase<T>::endPosition() { return ImagePositionIterator<T>(*this, 1); }
template <typename T>
ImagePositionIterator<T> ImageBase<T>::beginPosition() const { return ImagePositionIterator<T>(*this, 0); }
template <typename T>
ImagePositionIterator<T> ImageBase<T>::endPosition() const { return ImagePositionIterator<T>(*this, 1); }

// No Region is passed here, just the image and the start or end selector.
template <typename T> RegionIterator<T> ImageBase<T>::beginRegion() { return RegionIterator<T>(*this, 0); }
template <typename T> RegionIterator<T> ImageBase<T>::endRegion() { return RegionIterator<T>(*this, 1); }
template <typename T>
RegionIterator<T> ImageBase<T>::beginRegion() const { return RegionIterator<T>(*this, 0); }
template <typename T>
RegionIterator<T> ImageBase<T>::endRegion() const { return RegionIterator<T>(*this, 1); }

}  // namespace VARO

#endif
