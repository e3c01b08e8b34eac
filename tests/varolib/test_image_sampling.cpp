// Trilinear sampling and in-place flipping of the voxel volume.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Common/ImageBase.h"

using VARO::ImageBase;

namespace {

// A volume over a caller's array of exactly the voxels it needs, so that
// AddressSanitizer sees any read past the last element (the image's own
// allocation is rounded up to 16 bytes).
template <typename T>
struct ExactVolume {
  std::unique_ptr<T[]> voxels;
  ImageBase<T> img;
  ExactVolume(int W, int H, int D, int F, int C) : voxels(new T[size_t(W) * H * D * F * C]) {
    img.detachBuffer();
    img.initFromBuffer(voxels.get(), W, H, D, F, C);
  }
};

}  // namespace

TEST(TrilinearSampling, ExactAtVoxelCentresForEveryChannel) {
  ExactVolume<unsigned short> v(3, 5, 7, 2, 3);  // 630 bytes: not a multiple of 16
  for (size_t i = 0; i < v.img.getElementCount(); ++i)
    v.voxels[i] = static_cast<unsigned short>(i * 97 % 65536);
  float out[3];
  for (int z = 0; z < 7; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3; ++x) {
        v.img.getVoxelTriLinear(out, float(x), float(y), float(z));
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out[c], v.img.getValue(x, y, z, 0, c)) << x << "," << y << "," << z;
      }
}

TEST(TrilinearSampling, LinearBetweenVoxelsAndFrameZeroOnly) {
  // Values linear in x, y and z; later frames hold other values that must not
  // leak into the result.
  ExactVolume<float> v(4, 3, 3, 5, 2);
  for (int t = 0; t < 5; ++t)
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
          for (int c = 0; c < 2; ++c)
            v.img.setValue(t == 0 ? 8.0f * x + 2.0f * y - 4.0f * z + 100.0f * c : 1e6f, x, y, z,
                           t, c);
  const struct {
    float x, y, z;
  } points[] = {{0.5f, 0, 0}, {1.25f, 1.5f, 0.75f}, {2.9f, 0.1f, 1.6f}, {0.0f, 1.75f, 1.0f},
                {1, 1, 1}};
  for (const auto& p : points) {
    float out[2];
    v.img.getVoxelTriLinear(out, p.x, p.y, p.z);
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(out[c], 8.0f * p.x + 2.0f * p.y - 4.0f * p.z + 100.0f * c, 1e-3f)
          << p.x << "," << p.y << "," << p.z << " channel " << c;
  }
  // Halfway in x: the mean of the two neighbours.
  ExactVolume<unsigned char> b(2, 2, 2, 1, 1);
  for (int i = 0; i < 8; ++i) b.voxels[i] = static_cast<unsigned char>(i * 30 + 1);
  float mean;
  b.img.getVoxelTriLinear(&mean, 0.5f, 1, 0);
  EXPECT_EQ(mean, (b.img.getValue(0, 1, 0, 0, 0) + b.img.getValue(1, 1, 0, 0, 0)) / 2);
}

TEST(TrilinearSampling, LastLayerAndStrayPointsReadInsideTheVolume) {
  // 3 x 5 x 7 bytes = 105: a neighbour one voxel past any face is outside
  // the array.
  ExactVolume<unsigned char> v(3, 5, 7, 1, 1);
  for (int i = 0; i < 105; ++i) v.voxels[i] = static_cast<unsigned char>(i + 1);
  auto at = [&](int x, int y, int z) { return v.img.getValue(x, y, z, 0, 0); };
  const struct {
    float x, y, z;
    float expected;
  } cases[] = {
      // Points the image objects admit in the last layer: the next voxel is
      // clamped, so the last layer's value comes back.
      {2.0f, 4.0f, 6.0f, at(2, 4, 6)},
      {2.5f, 4.0f, 6.0f, at(2, 4, 6)},
      {2.99f, 4.99f, 6.99f, at(2, 4, 6)},
      {2.5f, 1.0f, 3.0f, at(2, 1, 3)},
      {0.0f, 4.5f, 2.0f, at(0, 4, 2)},
      {1.0f, 2.0f, 6.5f, at(1, 2, 6)},
      {1.5f, 4.5f, 0.0f, (at(1, 4, 0) + at(2, 4, 0)) / 2},
      // Outside the contract: kept inside the volume.
      {-3.0f, 0.0f, 0.0f, at(0, 0, 0)},
      {100.0f, 100.0f, 100.0f, at(2, 4, 6)},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, at(0, 0, 0)},
      {std::numeric_limits<float>::infinity(), 0.0f, 0.0f, at(2, 0, 0)},
  };
  for (const auto& c : cases) {
    float out = -1;
    v.img.getVoxelTriLinear(&out, c.x, c.y, c.z);
    EXPECT_FLOAT_EQ(out, c.expected) << c.x << "," << c.y << "," << c.z;
  }
}

TEST(TrilinearSampling, ImageWithoutChannelsWritesNothing) {
  ImageBase<short> img;
  float out = 42;
  img.getVoxelTriLinear(&out, 0, 0, 0);
  EXPECT_EQ(out, 42);
}

// ---------------------------------------------------------------- flipping

namespace {

struct FlipShape {
  int W, H, D, F, C;
};

// The out-of-place mirror: element (c, x, y, z, t) of the result is the
// source element at the mirrored coordinates.
template <typename T>
std::vector<T> mirrored(const std::vector<T>& src, const FlipShape& s, const bool flag[5]) {
  std::vector<T> out(src.size());
  const int n[5] = {s.C, s.W, s.H, s.D, s.F};
  for (int t = 0; t < s.F; ++t)
    for (int z = 0; z < s.D; ++z)
      for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x)
          for (int c = 0; c < s.C; ++c) {
            const int i[5] = {c, x, y, z, t};
            int m[5];
            for (int k = 0; k < 5; ++k) m[k] = flag[k] ? n[k] - 1 - i[k] : i[k];
            auto index = [&](const int* p) {
              return (((size_t(p[4]) * s.D + p[3]) * s.H + p[2]) * s.W + p[1]) * s.C + p[0];
            };
            out[index(i)] = src[index(m)];
          }
  return out;
}

template <typename T>
void checkAllFlagCombinations(const FlipShape& s) {
  ExactVolume<T> v(s.W, s.H, s.D, s.F, s.C);
  const size_t n = v.img.getElementCount();
  std::vector<T> original(n);
  for (size_t i = 0; i < n; ++i) original[i] = static_cast<T>(i + 1);
  for (int mask = 1; mask < 32; ++mask) {
    // Flag order of flip(): x, y, z, t, channel; storage order: c, x, y, z, t.
    const bool fx = mask & 1, fy = mask & 2, fz = mask & 4, ft = mask & 8, fc = mask & 16;
    const bool flag[5] = {fc, fx, fy, fz, ft};
    std::copy(original.begin(), original.end(), v.voxels.get());
    v.img.flip(fx, fy, fz, ft, fc);
    const std::vector<T> expected = mirrored(original, s, flag);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), v.voxels.get()))
        << "flags x" << fx << " y" << fy << " z" << fz << " t" << ft << " c" << fc;
    v.img.flip(fx, fy, fz, ft, fc);
    ASSERT_TRUE(std::equal(original.begin(), original.end(), v.voxels.get()))
        << "twice, flags x" << fx << " y" << fy << " z" << fz << " t" << ft << " c" << fc;
  }
}

}  // namespace

TEST(Flip, EveryFlagCombinationEqualsOutOfPlaceMirror) {
  const FlipShape shapes[] = {
      {3, 5, 7, 2, 2},    // three odd extents: one pass per flagged axis
      {4, 6, 3, 2, 2},    // one odd extent: a single pass over half the volume
      {4, 1, 2, 1, 3},    // three channels, a single row
      {1, 255, 1, 1, 1},  // single slice with an odd number of rows
      {2, 2, 2, 2, 1},
  };
  for (const FlipShape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << "x" << s.D << " F" << s.F << " C"
                                    << s.C);
    checkAllFlagCombinations<short>(s);
    checkAllFlagCombinations<double>(s);
  }
}

TEST(Flip, MovesOnlyVoxels) {
  ImageBase<short> img;
  img.init(2, 3, 3, 1, 1);
  img.getBuffer()[0] = 5;
  img.setIntensityRange(1, 9, 0);
  img.setSliceProperty(0, "key", "first");
  img.setSpacing(0.5f, 0.25f, 3, 1);
  img.flip(false, true, true, false, false);
  EXPECT_EQ(img.getValue(0, 2, 2, 0, 0), 5);
  EXPECT_EQ(img.getSliceProperty(0, "key"), "first");  // stays with slice number 0
  EXPECT_EQ(img.getSliceProperty(2, "key"), "");
  EXPECT_EQ(img.getLowerIntensity(0), 1);
  EXPECT_EQ(img.getSpacing(2), 3);
  EXPECT_EQ(img.getWidth(), 2);

  // No flag: untouched. An empty image: nothing to do.
  img.flip(false, false, false, false, false);
  EXPECT_EQ(img.getValue(0, 2, 2, 0, 0), 5);
  ImageBase<short> empty;
  empty.flip(true, true, true, true, true);
}
