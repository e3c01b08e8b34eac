// Regions of interest, the image's current region and the iterators that walk
// a volume's buffer.
#include <gtest/gtest.h>

#include <vector>

#include "Common/ImageBase.h"
#include "Common/ImageIterator.h"

using VARO::Dim;
using VARO::ImageBase;
using VARO::ImageIterator;
using VARO::ImagePositionIterator;
using VARO::Region;
using VARO::RegionIterator;

namespace {

Region makeRegion(std::vector<int> lo, std::vector<int> up) {
  Region r;
  for (int k = 0; k < 5; ++k) {
    r.lower[k] = lo[k];
    r.upper[k] = up[k];
    r.size[k] = up[k] - lo[k] + 1;
  }
  return r;
}

// Element indexes visited by walking the image's current region; the loop
// stops at the end iterator by both tests it offers, which must agree.
template <typename T>
std::vector<long> walkRegion(ImageBase<T>& img) {
  std::vector<long> visited;
  RegionIterator<T> it = img.beginRegion();
  const RegionIterator<T> end = img.endRegion();
  while (it != end) {
    EXPECT_LT(it.getCount(), end.getCount());
    visited.push_back(long(it.getOffset()));
    ++it;
    if (visited.size() > img.getElementCount() + 1) break;  // never loop forever
  }
  EXPECT_EQ(it.getCount(), end.getCount());
  return visited;
}

// A volume whose element i holds the value i.
ImageBase<int> indexedVolume(const Dim& d) {
  ImageBase<int> img;
  img.init(d);
  for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = int(i);
  return img;
}

}  // namespace

TEST(Region, WholeImageRegionFromDim) {
  const Region r(Dim(1, 4, 3, 2, 1));
  const int lower[5] = {0, 0, 0, 0, 0};
  const int upper[5] = {0, 3, 2, 1, 0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r.getLower()[k], lower[k]);
    EXPECT_EQ(r.getUpper()[k], upper[k]);
  }
  EXPECT_EQ(r.getSize(), Dim(1, 4, 3, 2, 1));
  EXPECT_EQ(r.getVoxelCount(), 24);

  // Extents of 0 or less are left out of the count.
  EXPECT_EQ(Region().getVoxelCount(), 1);
  EXPECT_EQ(Region(Dim(0, 5, 0, 2, 0)).getVoxelCount(), 10);
}

TEST(Region, ContainsPointsInclusivelyAndRegionsByTheirCorners) {
  const Region r = makeRegion({0, 1, 1, 0, 0}, {2, 3, 4, 5, 0});
  struct Case {
    int point[5];
    bool inside;
  } cases[] = {
      {{0, 1, 1, 0, 0}, true},   // lower corner
      {{2, 3, 4, 5, 0}, true},   // upper corner
      {{1, 2, 2, 2, 0}, true},
      {{3, 3, 4, 5, 0}, false},  // one past upper, each axis in turn
      {{2, 4, 4, 5, 0}, false},
      {{2, 3, 5, 5, 0}, false},
      {{2, 3, 4, 6, 0}, false},
      {{2, 3, 4, 5, 1}, false},
      {{-1, 1, 1, 0, 0}, false},  // negative with lower 0
      {{0, 0, 1, 0, 0}, false},   // one below lower
  };
  for (const Case& c : cases) EXPECT_EQ(r.contains(c.point), c.inside) << c.point[0] << c.point[1] << c.point[2] << c.point[3] << c.point[4];

  EXPECT_TRUE(r.contains(r));
  EXPECT_TRUE(r.contains(makeRegion({1, 2, 2, 1, 0}, {2, 3, 3, 5, 0})));
  EXPECT_FALSE(r.contains(makeRegion({1, 2, 2, 1, 0}, {2, 3, 3, 6, 0})));  // upper corner out
  EXPECT_FALSE(r.contains(makeRegion({0, 0, 1, 0, 0}, {2, 3, 3, 5, 0})));  // lower corner out
}

TEST(ImageRegion, CurrentRegionSetResetCopiedAndTested) {
  ImageBase<short> img;
  img.init(4, 3, 2, 1, 1);
  const Region sub = makeRegion({0, 1, 1, 0, 0}, {0, 2, 2, 1, 0});
  img.setRegion(sub);
  const int inside[5] = {0, 2, 2, 1, 0}, outside[5] = {0, 3, 0, 0, 0};
  EXPECT_TRUE(img.isInRegion(inside));
  EXPECT_FALSE(img.isInRegion(outside));  // inside the image, outside the region
  EXPECT_TRUE(img.isInRegion(makeRegion({0, 1, 1, 0, 0}, {0, 1, 2, 0, 0})));
  EXPECT_FALSE(img.isInRegion(img.getImageRegion()));

  // The image region ignores the current one; copies carry it along.
  EXPECT_EQ(img.getImageRegion().getVoxelCount(), 24);
  ImageBase<short> copy(img);
  EXPECT_EQ(copy.getRegion().getVoxelCount(), sub.getVoxelCount());
  EXPECT_FALSE(copy.isInRegion(outside));

  img.resetRegion();
  EXPECT_TRUE(img.isInRegion(outside));
  EXPECT_EQ(img.getRegion().getVoxelCount(), 24);
}

TEST(RegionIterator, VisitsTheRegionsElementsInStorageOrder) {
  struct Case {
    const char* what;
    Dim dim;
    std::vector<int> lower, upper;
    std::vector<long> expected;
    long expectedCount;
  } cases[] = {
      {"two voxels of one row", Dim(1, 4, 3, 1, 1), {0, 1, 1, 0, 0}, {0, 2, 1, 0, 0}, {5, 6}, 2},
      {"channel 1 of three", Dim(3, 3, 2, 1, 1), {1, 0, 0, 0, 0}, {1, 2, 1, 0, 0},
       {1, 4, 7, 10, 13, 16}, 6},
      {"a box spanning slices and frames", Dim(2, 3, 3, 2, 2), {1, 1, 1, 1, 0}, {1, 2, 2, 1, 1},
       // channel 1, x 1..2, y 1..2, z 1, frames 0..1; strides {1, 2, 6, 18, 36}
       {27, 29, 33, 35, 63, 65, 69, 71}, 8},
      {"a single voxel at the last element", Dim(1, 4, 3, 2, 1), {0, 3, 2, 1, 0}, {0, 3, 2, 1, 0},
       {23}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBase<int> img = indexedVolume(c.dim);
    img.setRegion(makeRegion(c.lower, c.upper));
    EXPECT_EQ(walkRegion(img), c.expected);
    EXPECT_EQ(img.endRegion().getCount(), c.expectedCount);
    // The voxels read through the iterator are those elements.
    RegionIterator<int> it = img.beginRegion();
    for (long e : c.expected) {
      EXPECT_EQ(*it, e);
      ++it;
    }
  }
}

TEST(RegionIterator, WholeImageWalksLikeTheBufferIterator) {
  ImageBase<unsigned char> img;
  img.init(3, 2, 2, 2, 2);
  std::vector<long> buffer;
  for (ImageIterator<unsigned char> it = img.begin(), end = img.end(); it != end; ++it)
    buffer.push_back(long(it.getOffset()));
  ASSERT_EQ(buffer.size(), img.getElementCount());
  EXPECT_EQ(walkRegion(img), buffer);
  const RegionIterator<unsigned char> end = img.endRegion();
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(end.getSkip()[k], 0);
    EXPECT_EQ(end.getPosition()[k], 0);
  }
  // Writing through the iterator reaches every element.
  for (RegionIterator<unsigned char> it = img.beginRegion(); it != end; ++it) *it = 7;
  for (size_t i = 0; i < img.getElementCount(); ++i) EXPECT_EQ(img.getBuffer()[i], 7);
}

TEST(RegionIterator, KeepsTheRegionItWasMadeWith) {
  ImageBase<int> img = indexedVolume(Dim(1, 4, 3, 1, 1));
  img.setRegion(makeRegion({0, 1, 1, 0, 0}, {0, 2, 1, 0, 0}));
  RegionIterator<int> it = img.beginRegion();
  const RegionIterator<int> end = img.endRegion();
  img.resetRegion();  // narrowing or resetting afterwards does not matter
  std::vector<long> visited;
  for (; it != end; ++it) visited.push_back(*it);
  EXPECT_EQ(visited, (std::vector<long>{5, 6}));
  EXPECT_EQ(it.getRegion().getVoxelCount(), 2);
}

TEST(RegionIterator, RegionOutsideTheImageIsWalkedAsEmpty) {
  ImageBase<int> img = indexedVolume(Dim(1, 4, 3, 1, 1));
  Region inconsistent = makeRegion({0, 0, 0, 0, 0}, {0, 1, 1, 0, 0});
  inconsistent.size[1] = 50;  // size disagrees with the bounds
  const Region cases[] = {
      makeRegion({0, 2, 0, 0, 0}, {0, 4, 0, 0, 0}),   // past the width
      makeRegion({0, -1, 0, 0, 0}, {0, 1, 0, 0, 0}),  // negative lower
      makeRegion({0, 2, 0, 0, 0}, {0, 1, 0, 0, 0}),   // upper below lower
      makeRegion({0, 0, 0, 0, 0}, {0, 3, 2, 0, 1}),   // a frame the image lacks
      inconsistent,
      Region(),  // all-zero extents
  };
  for (const Region& r : cases) {
    img.setRegion(r);
    EXPECT_TRUE(walkRegion(img).empty());
  }
  // An image without extents or buffer has nothing to walk either.
  ImageBase<float> none;
  EXPECT_FALSE(none.begin() != none.end());
  EXPECT_TRUE(walkRegion(none).empty());
}

TEST(ImageIterator, ComparesImageAndPositionOnly) {
  ImageBase<short> a, b;
  a.init(2, 2, 1, 1, 1);
  b.init(2, 2, 1, 1, 1);
  EXPECT_TRUE(a.begin() != b.begin());  // same position, different images
  EXPECT_FALSE(a.begin() != a.begin());
  const ImageBase<short>& ca = a;
  EXPECT_FALSE(ca.end() != a.end());  // read-only forms give the same iterators

  ImageIterator<short> it = a.begin();
  int steps = 0;
  for (; it != a.end(); ++it) ++steps;
  EXPECT_EQ(steps, 4);
}

TEST(ImageIterator, SetPositionUsesTheStrides) {
  ImageBase<int> img = indexedVolume(Dim(2, 4, 3, 2, 2));  // strides {1, 2, 8, 24, 48}
  ImageIterator<int> it = img.begin();
  const int index[5] = {1, 3, 2, 1, 0};
  it.setPosition(index);
  EXPECT_EQ(*it, 1 + 6 + 16 + 24);
  ++it;
  EXPECT_EQ(*it, 48);
  const int last[5] = {1, 3, 2, 1, 1};
  it.setPosition(last);
  EXPECT_EQ(*it, 95);
  ++it;
  EXPECT_FALSE(it != img.end());
}

TEST(ImagePositionIterator, EndReportsTheLastVoxelOnePastTheBuffer) {
  ImageBase<float> img;
  img.init(4, 3, 2, 1, 2);
  const ImagePositionIterator<float> b = img.beginPosition(), e = img.endPosition();
  const int last[5] = {1, 3, 2, 1, 0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(b.getPosition()[k], 0);
    EXPECT_EQ(e.getPosition()[k], last[k]);
  }
  EXPECT_EQ(e.getOffset(), long(img.getElementCount()));
  EXPECT_FALSE(e != img.end());
  EXPECT_EQ(e.getDim(), img.getDim());
}
