// Sampling between voxels: linear, quadrilinear, tricubic and bilinear-cubic
// interpolation, their precision and the border rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Common/ImageBase.h"

using VARO::ImageBase;

namespace {

// A volume over a caller's array of exactly the voxels it needs, so that
// AddressSanitizer sees any read past the last element.
template <typename T>
struct ExactVolume {
  // Owns the array that img works on directly: the tests write through voxels and read back
  // through img. Declared before img, so it is built first and destroyed last, and img never
  // outlives its memory. Swapping the two members would break that.
  std::unique_ptr<T[]> voxels;
  ImageBase<T> img;
  // Casting W first makes the whole product a size_t, and the trailing () zeroes the elements, so
  // a test needs to write only the voxels it cares about.
  ExactVolume(int W, int H, int D, int F, int C) : voxels(new T[size_t(W) * H * D * F * C]()) {
    img.detachBuffer();
    img.initFromBuffer(voxels.get(), W, H, D, F, C);
  }
};

// Values of a one-channel volume that depend on one axis (0 x, 1 y, 2 z) alone.
template <typename T>
void fillAlong(ImageBase<T>& img, int axis, const float* values) {
  // Only frame 0 and channel 0 are written, and values must have at least as many entries as the
  // chosen axis has voxels.
  for (int z = 0; z < img.getDepth(); ++z)
    for (int y = 0; y < img.getHeight(); ++y)
      for (int x = 0; x < img.getWidth(); ++x)
        img.setValue(values[axis == 0 ? x : axis == 1 ? y : z], x, y, z, 0, 0);
}

// Every sampler returns the voxel's own value at integer coordinates, the
// first and last voxels of each axis included.
template <typename T>
void expectOwnValueAtVoxels(const char* name) {
  SCOPED_TRACE(name);
  ExactVolume<T> v(5, 4, 3, 2, 1);
  // Decided at run time of the template because plain char is signed on some platforms and
  // unsigned on others.
  const bool isSigned = T(-1) < T(0);
  for (size_t i = 0; i < v.img.getElementCount(); ++i) {
    // 37 and 101 share no factor, so elements fewer than 101 apart get different values and a
    // sampler that picks a neighbour is caught. k runs from 0 to 100, or from -50 to 50 once
    // shifted, which fits all eight types. Element 1, for example, gets 37, or -13 when signed.
    const int k = int(i * 37 % 101);
    v.voxels[i] = static_cast<T>(isSigned ? k - 50 : k);
  }
  // A fraction exposes rounding to whole numbers. 0.375 is exact in binary, so the equality checks
  // below still hold. The cast is needed because this branch is compiled for the integer types
  // too.
  if (std::is_floating_point<T>::value) v.voxels[7] = static_cast<T>(0.375);
  float out[1];
  for (int f = 0; f < 2; ++f)
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          const float e = v.img.getValue(x, y, z, f, 0);
          const float fx = float(x), fy = float(y), fz = float(z);
          // A failed ASSERT leaves only this helper, so the remaining voxel types are still tested
          // by the caller.
          ASSERT_EQ(v.img.getValueBiLinear(fx, fy, z, f, 0), e) << x << " " << y << " " << z;
          ASSERT_EQ(v.img.getValueTriLinear(fx, fy, fz, f, 0), e);
          ASSERT_EQ(v.img.getValueTriLinearStrided(fx, fy, fz, f, 0), e);
          ASSERT_EQ(v.img.getValueQuadriLinear(fx, fy, fz, float(f), 0), e);
          // The cubic samplers take no frame argument, so they can be compared with frame 0 only.
          if (f > 0) continue;
          ASSERT_EQ(v.img.getValueTriCubic(fx, fy, fz), e);
          ASSERT_EQ(v.img.getValueBiLinearCubic(fx, fy, fz), e);
          v.img.getVoxelTriCubic(out, fx, fy, fz);
          ASSERT_EQ(out[0], e);
          v.img.getVoxelBiLinearCubic(out, fx, fy, fz);
          ASSERT_EQ(out[0], e);
        }
}

}  // namespace

TEST(Interpolation, EverySamplerGivesTheVoxelAtIntegerCoordinates) {
  expectOwnValueAtVoxels<char>("char");
  expectOwnValueAtVoxels<unsigned char>("unsigned char");
  expectOwnValueAtVoxels<short>("short");
  expectOwnValueAtVoxels<unsigned short>("unsigned short");
  expectOwnValueAtVoxels<int>("int");
  expectOwnValueAtVoxels<unsigned int>("unsigned int");
  expectOwnValueAtVoxels<float>("float");
  expectOwnValueAtVoxels<double>("double");
}

TEST(Interpolation, LinearSamplersWeighTheirTaps) {
  ExactVolume<unsigned char> cube(2, 2, 2, 1, 1);
  // The voxel value is x + 2y + 4z, so each axis has its own slope: the centre gives the mean of 0
  // to 7, which is 3.5, and z = 0.75 alone gives 4 * 0.75 = 3.
  for (int i = 0; i < 8; ++i) cube.voxels[size_t(i)] = static_cast<unsigned char>(i);
  EXPECT_EQ(cube.img.getValueTriLinear(0.5f, 0.5f, 0.5f, 0, 0), 3.5f);
  EXPECT_EQ(cube.img.getValueTriLinearStrided(0.5f, 0.5f, 0.5f, 0, 0), 3.5f);
  EXPECT_EQ(cube.img.getValueTriLinear(0.25f, 0.0f, 0.0f, 0, 0), 0.25f);
  EXPECT_EQ(cube.img.getValueTriLinear(0.0f, 0.0f, 0.75f, 0, 0), 3.0f);
  // Bilinear in slice 1: 4 5 / 6 7.
  EXPECT_EQ(cube.img.getValueBiLinear(0.5f, 0.25f, 1, 0, 0), 5.0f);

  // Quadrilinear: frame 1 holds ten times frame 0.
  ExactVolume<float> frames(3, 3, 3, 3, 1);
  for (int f = 0; f < 3; ++f)
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
          frames.img.setValue(float((x + 2 * y + 4 * z) * (f == 0 ? 1 : 10 * f)), x, y, z, f, 0);
  // Frame 0 gives 0.5 + 2 * 1.25 + 4 * 0.75 = 6 here and frame 1 gives 60, so halfway between them
  // the sample is 33. Frame 2 is twenty times frame 0, which would show up if it leaked into the
  // sample at frame 1.0.
  const float p[3] = {0.5f, 1.25f, 0.75f};
  const float t0 = frames.img.getValueTriLinear(p[0], p[1], p[2], 0, 0);
  const float t1 = frames.img.getValueTriLinear(p[0], p[1], p[2], 1, 0);
  EXPECT_FLOAT_EQ(frames.img.getValueQuadriLinear(p[0], p[1], p[2], 0.5f, 0), 0.5f * (t0 + t1));
  EXPECT_EQ(frames.img.getValueQuadriLinear(p[0], p[1], p[2], 1.0f, 0), t1);
  EXPECT_EQ(frames.img.getValueQuadriLinear(p[0], p[1], p[2], 0.0f, 0), t0);
}

TEST(Interpolation, CubicWeightsAndSamplesAlongOneAxis) {
  ExactVolume<float> v(4, 4, 4, 1, 1);
  struct Case {
    float t;
    float w[4];
  };
  // Each row sums to 1. The outer weights are -t(1-t)^2 and -t^2(1-t): for t = 0.25 that is
  // -0.140625 and -0.046875. All are exact binary fractions, which is why they can be compared
  // without a tolerance.
  const Case weights[] = {{0.5f, {-0.125f, 0.625f, 0.625f, -0.125f}},
                          {0.25f, {-0.140625f, 0.890625f, 0.296875f, -0.046875f}},
                          {0.0f, {0.0f, 1.0f, 0.0f, 0.0f}}};
  // One voxel column at a time set to 1 reads that tap's weight.
  for (const Case& c : weights)
    for (int tap = 0; tap < 4; ++tap) {
      float values[4] = {0, 0, 0, 0};
      values[tap] = 1;
      fillAlong(v.img, 0, values);
      EXPECT_EQ(v.img.getValueTriCubic(1.0f + c.t, 1.0f, 2.0f), c.w[tap]) << c.t << " " << tap;
    }

  struct Sample {
    float values[4];
    float expected;
  };
  // The step 0, 1, 1, 1 overshoots to 0.625 + 0.625 - 0.125 = 1.125. The ramp gives 1.5 only
  // because the sample is at the midpoint; with these weights position 1.25 would yield 1.34375,
  // not 1.25.
  const Sample samples[] = {{{0, 1, 2, 3}, 1.5f}, {{0, 0, 1, 1}, 0.5f}, {{0, 1, 1, 1}, 1.125f}};
  for (const Sample& s : samples) {
    fillAlong(v.img, 0, s.values);
    EXPECT_EQ(v.img.getValueTriCubic(1.5f, 1.5f, 1.5f), s.expected);
    float out[1];
    v.img.getVoxelTriCubic(out, 1.5f, 1.5f, 1.5f);
    EXPECT_EQ(out[0], s.expected);
  }

  // Bilinear-cubic: cubic across slices, linear within them.
  const float step[4] = {0, 1, 1, 1};
  fillAlong(v.img, 2, step);
  EXPECT_EQ(v.img.getValueBiLinearCubic(0.5f, 0.5f, 1.5f), 1.125f);
  // With the step along x instead, 0.5 blends 0 and 1 linearly, and 1.5 lies between two ones and
  // gives exactly 1. A cubic in x would overshoot to 1.125 there.
  fillAlong(v.img, 0, step);
  EXPECT_EQ(v.img.getValueBiLinearCubic(0.5f, 0.5f, 1.5f), 0.5f);
  EXPECT_EQ(v.img.getValueBiLinearCubic(1.5f, 0.5f, 1.5f), 1.0f);
}

TEST(Interpolation, TwoChannelImages) {
  ExactVolume<short> v(4, 4, 4, 1, 2);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // Channel 0 varies with x alone and channel 1 with z alone, so mixing up channels or axes
        // changes the result.
        v.img.setValue(float(x), x, y, z, 0, 0);
        v.img.setValue(float(100 * z), x, y, z, 0, 1);
      }
  EXPECT_EQ(v.img.getValueTriLinear(1.5f, 1.0f, 2.25f, 0, 0), 1.5f);
  EXPECT_EQ(v.img.getValueTriLinear(1.5f, 1.0f, 2.25f, 0, 1), 225.0f);
  EXPECT_EQ(v.img.getValueQuadriLinear(1.5f, 1.0f, 2.25f, 0.0f, 1), 225.0f);
  EXPECT_EQ(v.img.getValueBiLinear(1.5f, 1.0f, 3, 0, 1), 300.0f);
  // The getVoxel calls write one float per channel, so the array must have room for both.
  float out[2];
  v.img.getVoxelTriCubic(out, 1.5f, 1.5f, 1.5f);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], 150.0f);
  // x is 1.25 rather than a midpoint because only linear weighting returns 1.25 from this ramp.
  v.img.getVoxelBiLinearCubic(out, 1.25f, 1.5f, 1.5f);
  EXPECT_EQ(out[0], 1.25f);
  EXPECT_EQ(out[1], 150.0f);
  EXPECT_EQ(v.img.getValueTriCubic(1.5f, 1.5f, 1.5f), 1.5f);       // channel 0
  EXPECT_EQ(v.img.getValueBiLinearCubic(1.25f, 1.5f, 1.5f), 1.25f);  // channel 0
  EXPECT_EQ(v.img.getValueTriLinear(1.0f, 1.0f, 1.0f, 0, 2), 0.0f);  // no such channel
}

TEST(Interpolation, DoubleTapsStayDoubleInLinearSamplers) {
  ExactVolume<double> v(2, 2, 2, 2, 1);
  // Both values are odd and above 2^24, where a float holds only even integers. In double,
  // 16777217 + 0.25 * 4 = 16777218, which a float can hold, so only the taps' precision decides
  // the outcome.
  for (int i = 0; i < 16; ++i) v.voxels[size_t(i)] = (i % 2) ? 16777221.0 : 16777217.0;
  // Single-precision taps would give 16777216.
  EXPECT_EQ(v.img.getValueTriLinear(0.25f, 0.5f, 0.5f, 0, 0), 16777218.0f);
  EXPECT_EQ(v.img.getValueTriLinearStrided(0.25f, 0.5f, 0.5f, 1, 0), 16777218.0f);
  EXPECT_EQ(v.img.getValueBiLinear(0.25f, 0.0f, 1, 0, 0), 16777218.0f);
  EXPECT_EQ(v.img.getValueQuadriLinear(0.25f, 0.5f, 0.5f, 0.5f, 0), 16777218.0f);
  // The cubic samplers round each tap first: 16777216 and 16777220.
  EXPECT_EQ(v.img.getValueBiLinearCubic(0.25f, 0.0f, 0.0f), 16777216.0f);
}

TEST(Interpolation, TapsOutsideReadTheNearestBorderVoxel) {
  // 4 x 3 x 2 with value x + 10 y + 100 z, in a buffer of exactly 24 elements.
  ExactVolume<unsigned short> v(4, 3, 2, 2, 1);
  // Both frames hold the same values, so the out-of-range frame arguments below leave the expected
  // sums unchanged.
  for (int f = 0; f < 2; ++f)
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) v.img.setValue(float(x + 10 * y + 100 * z), x, y, z, f, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x;
    float expectedX;  // contribution of x to the sample
  };
  // At 3.5 both taps are voxel 3, hence 3. At -0.5 the taps are still 0 and 1, weighted 1.5 and
  // -0.5, hence -0.5. 1e12 and -1e30 do not fit an int, and converting such a float directly is
  // undefined behaviour, so the range has to be limited before the conversion.
  const Case cases[] = {{3.0f, 3.0f},     {3.5f, 3.0f},   {1e6f, 3.0f},   {-1e6f, 0.0f},
                        {inf, 3.0f},      {-inf, 0.0f},   {-0.5f, -0.5f},  // extrapolates from 0 and 1
                        {1e12f, 3.0f},    {-1e30f, 0.0f}, {2.5f, 2.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Along x, with y and z past their last voxels, and frames beyond the last.
    EXPECT_FLOAT_EQ(v.img.getValueTriLinear(c.x, 7.0f, 1.5f, 0, 0), c.expectedX + 120.0f);
    EXPECT_FLOAT_EQ(v.img.getValueTriLinearStrided(c.x, 1e6f, 1e6f, 5, 0), c.expectedX + 120.0f);
    // y = -3 reads row 0, slice 9 reads slice 1 and frame -2 reads frame 0, which leaves 100
    // besides the x part.
    EXPECT_FLOAT_EQ(v.img.getValueBiLinear(c.x, -3.0f, 9, -2, 0), c.expectedX + 100.0f);
    EXPECT_FLOAT_EQ(v.img.getValueQuadriLinear(c.x, 2.0f, -1e6f, 1e6f, 0), c.expectedX + 20.0f);
    EXPECT_FLOAT_EQ(v.img.getValueBiLinearCubic(c.x, 2.0f, 1e6f), c.expectedX + 120.0f);
  }
  // Cubic taps left of voxel 0 and right of the last one.
  EXPECT_FLOAT_EQ(v.img.getValueTriCubic(0.5f, 0.0f, 0.0f), 0.375f);  // taps 0, 0, 1, 2
  // -0.125 * 1 + 0.625 * 2 + 0.625 * 3 - 0.125 * 3 = 2.625: the repeated border voxel pulls the
  // sample off the straight ramp's 2.5.
  EXPECT_FLOAT_EQ(v.img.getValueTriCubic(2.5f, 0.0f, 0.0f), 2.625f);  // taps 1, 2, 3, 3
  EXPECT_FLOAT_EQ(v.img.getValueTriCubic(1e6f, -1e6f, 1e6f), 103.0f);
  float out[1];
  // Only finiteness is required for this position left of the volume; the exact value is not
  // pinned down.
  v.img.getVoxelTriCubic(out, -0.5f, 2.5f, 1.0f);
  EXPECT_TRUE(std::isfinite(out[0]));
  v.img.getVoxelBiLinearCubic(out, 3.0f, 2.0f, 0.5f);
  EXPECT_FLOAT_EQ(out[0], 23.0f + 50.0f);  // slices 0, 0, 1, 1 weighted -1/8, 5/8, 5/8, -1/8

  // NaN gives NaN, reading only voxels inside.
  EXPECT_TRUE(std::isnan(v.img.getValueTriLinear(nan, 1.0f, 1.0f, 0, 0)));
  // The NaN moves through x, y, frame and z in turn, so each kind of coordinate is covered.
  // Converting NaN to an integer is undefined, so no tap index may come from a bare cast.
  EXPECT_TRUE(std::isnan(v.img.getValueBiLinear(1.0f, nan, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(v.img.getValueQuadriLinear(1.0f, 1.0f, 0.0f, nan, 0)));
  EXPECT_TRUE(std::isnan(v.img.getValueTriCubic(1.0f, 1.0f, nan)));
  EXPECT_TRUE(std::isnan(v.img.getValueBiLinearCubic(nan, nan, nan)));
}

TEST(Interpolation, ImagesWithoutVoxelsSampleZero) {
  ImageBase<float> none;
  EXPECT_EQ(none.getValueTriLinear(0, 0, 0, 0, 0), 0.0f);
  EXPECT_EQ(none.getValueBiLinear(0, 0, 0, 0, 0), 0.0f);
  EXPECT_EQ(none.getValueTriCubic(0, 0, 0), 0.0f);
  ImageBase<float> flat;
  // A height of 0 leaves no voxels but still two channels, so both outputs must be set to zero.
  // They start at 5 so that a call which writes nothing fails the test.
  flat.init(3, 0, 3, 1, 2);
  float out[2] = {5, 5};
  flat.getVoxelTriCubic(out, 1, 1, 1);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  flat.getVoxelBiLinearCubic(nullptr, 1, 1, 1);  // ignored
  EXPECT_EQ(flat.getValueQuadriLinear(0, 0, 0, 0, 0), 0.0f);
  EXPECT_EQ(flat.getValueBiLinearCubic(0, 0, 0), 0.0f);
}
