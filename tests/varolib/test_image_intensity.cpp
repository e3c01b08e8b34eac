// Intensity operations (inversion, window/level), statistics (mean, centre of
// gravity) and the voxel-type factory.
#include "coutcapture.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/ImageBase.h"

using VARO::Image;
using VARO::ImageBase;

namespace {

using testutil::CoutCapture;

template <typename T>
void fill(ImageBase<T>& img, const std::vector<double>& values) {
  ASSERT_EQ(img.getElementCount(), values.size());
  for (size_t i = 0; i < values.size(); ++i) img.getBuffer()[i] = static_cast<T>(values[i]);
}

}  // namespace

TEST(IntensityInvert, MirrorsEachChannelInsideItsOwnWindow) {
  struct Case {
    float low, high, in, out;
  };
  const Case cases[] = {
      {100, 200, 150, 150}, {100, 200, 120, 180}, {100, 200, 10, 34},  // 290 wraps to 34
      {0.5f, 10.25f, 3, 7},                                            // 7.75 truncated
      {100, 200, 200, 100}, {100, 200, 100, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << ": " << c.in);
    ImageBase<unsigned char> img;
    img.init(1, 1, 1, 1, 1);
    img.getBuffer()[0] = static_cast<unsigned char>(c.in);
    img.setIntensityRange(c.low, c.high, 0);
    img.invert();
    EXPECT_EQ(img.getBuffer()[0], static_cast<unsigned char>(c.out));
  }

  // Two channels, two voxels: each channel by its own window; the windows,
  // minimum and maximum stay as they were.
  ImageBase<short> two;
  two.init(2, 1, 1, 1, 2);
  fill(two, {10, 1000, 20, -500});
  two.setIntensityRange(0, 100, 0);
  two.setIntensityRange(-1000, 1000, 1);
  two.setValueRange(-7, 7);
  two.invert();
  EXPECT_EQ(two.getBuffer()[0], 90);
  EXPECT_EQ(two.getBuffer()[1], -1000);
  EXPECT_EQ(two.getBuffer()[2], 80);
  EXPECT_EQ(two.getBuffer()[3], 500);
  EXPECT_EQ(two.getLowerIntensity(1), -1000.0f);
  EXPECT_EQ(two.getMaxValue(), 7.0f);

  // int: a result beyond the int range becomes the most negative int.
  ImageBase<int> big;
  big.init(2, 1, 1, 1, 1);
  fill(big, {-2000000000, 5});
  big.setIntensityRange(0, 2000000000, 0);
  big.invert();
  EXPECT_EQ(big.getBuffer()[0], std::numeric_limits<int>::min());
  EXPECT_EQ(big.getBuffer()[1], 2000000000);  // 1999999995 rounds to this float

  // double: the value is rounded to single precision before the arithmetic.
  ImageBase<double> d;
  d.init(1, 1, 1, 1, 1);
  d.getBuffer()[0] = 0.1;
  d.setIntensityRange(0, 1, 0);
  d.invert();
  EXPECT_EQ(d.getBuffer()[0], static_cast<double>(1.0f - 0.1f));
}

TEST(IntensityInvert, ImagesWithoutChannelsOrVoxelsAreLeftAlone) {
  ImageBase<float> none;
  none.invert();  // no channels: nothing to divide by
  EXPECT_EQ(none.getElementCount(), 0u);
  ImageBase<float> empty;
  empty.init(3, 0, 2, 1, 1);
  empty.invert();
  EXPECT_EQ(empty.getElementCount(), 0u);
}

TEST(IntensityWindowLevel, ClampsToChannelZeroAndShifts) {
  struct Case {
    bool invert;
    unsigned char out[3];
  };
  const Case cases[] = {{false, {0, 50, 100}}, {true, {100, 50, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invert);
    ImageBase<unsigned char> img;
    img.init(3, 1, 1, 1, 1);
    fill(img, {50, 150, 250});
    img.setIntensityRange(100, 200, 0);
    img.setVerbose(0);
    CoutCapture out;
    img.applyWindowLevel(c.invert);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(img.getBuffer()[i], c.out[i]) << i;
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(img.getLowerIntensity(0), 100.0f);
  }

  // The second channel is clamped and shifted by channel 0's window, not its own.
  ImageBase<short> two;
  two.init(2, 1, 1, 1, 2);
  fill(two, {150, 150, 50, 300});
  two.setIntensityRange(100, 200, 0);
  two.setIntensityRange(-1000, 1000, 1);
  {
    CoutCapture out;
    two.applyWindowLevel(false);
    EXPECT_EQ(out.text(), "Window/Level setting applied\n");
  }
  const short expected[] = {50, 50, 0, 100};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(two.getBuffer()[i], expected[i]) << i;
}

TEST(IntensityWindowLevel, IntegerDifferencesWrapAndFractionalBoundsTruncate) {
  // int: the window's ends far apart; the inverted difference T(high) - v
  // wraps modulo 2^32 instead of overflowing.
  ImageBase<int> i32;
  i32.init(2, 1, 1, 1, 1);
  fill(i32, {-2000000000, 2000000000});
  i32.setIntensityRange(-2000000000.0f, 2000000000.0f, 0);
  i32.setVerbose(0);
  i32.applyWindowLevel(false);
  EXPECT_EQ(i32.getBuffer()[0], 0);
  EXPECT_EQ(i32.getBuffer()[1], static_cast<int>(uint32_t(4000000000u)));  // wrapped

  // Fractional bounds: clamped values become the truncated bounds first.
  ImageBase<unsigned short> us;
  us.init(3, 1, 1, 1, 1);
  fill(us, {0, 7, 60000});
  us.setIntensityRange(2.75f, 9.5f, 0);
  us.setVerbose(0);
  us.applyWindowLevel(false);
  EXPECT_EQ(us.getBuffer()[0], 0);
  EXPECT_EQ(us.getBuffer()[1], 5);
  EXPECT_EQ(us.getBuffer()[2], 7);

  // float and double keep fractions.
  ImageBase<double> d;
  d.init(2, 1, 1, 1, 1);
  fill(d, {0.3, 0.9});
  d.setIntensityRange(0.25f, 0.75f, 0);
  d.setVerbose(0);
  d.applyWindowLevel(true);
  EXPECT_DOUBLE_EQ(d.getBuffer()[0], 0.75 - 0.3);
  EXPECT_DOUBLE_EQ(d.getBuffer()[1], 0.0);
}

TEST(IntensityWindowLevel, EmptyImageChangesNothingButStillReports) {
  ImageBase<char> empty;
  empty.init(0, 4, 4, 1, 1);
  CoutCapture out;
  empty.applyWindowLevel(false);
  EXPECT_EQ(out.text(), "Window/Level setting applied\n");
}

TEST(IntensityStatistics, MeanPoolsEveryElement) {
  ImageBase<unsigned char> one;
  one.init(4, 1, 1, 1, 1);
  fill(one, {1, 2, 3, 4});
  EXPECT_EQ(one.getMean(), 2.5f);

  ImageBase<char> two;
  two.init(2, 1, 1, 1, 2);  // two channels, two voxels
  fill(two, {-1, 2, -3, 10});
  EXPECT_EQ(two.getMean(), 2.0f);

  ImageBase<double> d;
  d.init(3, 1, 1, 1, 1);
  fill(d, {0.5, 1.0, 3.0});
  EXPECT_FLOAT_EQ(d.getMean(), 1.5f);

  ImageBase<float> empty;
  empty.init(0, 1, 1, 1, 1);
  EXPECT_TRUE(std::isnan(empty.getMean()));
  ImageBase<float> none;
  EXPECT_TRUE(std::isnan(none.getMean()));
}

TEST(IntensityStatistics, MeanOfManyVoxelsDoesNotStopGrowing) {
  // 2^25 ones: a single-precision running sum would stall at 2^24 and give
  // 0.5.
  ImageBase<unsigned char> ones;
  ones.init(1 << 13, 1 << 12, 1, 1, 1);
  std::fill(ones.getBuffer(), ones.getBuffer() + ones.getElementCount(), 1);
  EXPECT_EQ(ones.getMean(), 1.0f);

  // 3 * 2^23 float ones (a float sum would give 2/3).
  ImageBase<float> f;
  f.init(1 << 13, 3 << 10, 1, 1, 1);
  std::fill(f.getBuffer(), f.getBuffer() + f.getElementCount(), 1.0f);
  EXPECT_EQ(f.getMean(), 1.0f);
}

TEST(IntensityStatistics, CenterOfGravityWeighsChannelZeroAboveLowerBound) {
  float c[3];
  ImageBase<short> one;
  one.init(1, 1, 1, 1, 1);
  one.getBuffer()[0] = 7;
  one.setIntensityRange(0, 10, 0);
  one.getCenterOfGravity(c);
  EXPECT_EQ(c[0], 0.0f);
  EXPECT_EQ(c[1], 0.0f);
  EXPECT_EQ(c[2], 0.0f);

  ImageBase<unsigned char> grid;
  grid.init(3, 2, 1, 1, 1);
  fill(grid, {1, 0, 3, 0, 0, 4});
  grid.setIntensityRange(0, 4, 0);
  grid.getCenterOfGravity(c);
  EXPECT_FLOAT_EQ(c[0], 1.75f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);

  // Lower bound subtracted: values 1, 3 with low 2 weigh -1 and +1; the total
  // is 0, so x (sum 1) is infinite, y and z (sums 0) are NaN.
  ImageBase<float> cancel;
  cancel.init(2, 1, 1, 1, 1);
  fill(cancel, {1, 3});
  cancel.setIntensityRange(2, 3, 0);
  cancel.getCenterOfGravity(c);
  EXPECT_TRUE(std::isinf(c[0]) && c[0] > 0);
  EXPECT_TRUE(std::isnan(c[1]));
  EXPECT_TRUE(std::isnan(c[2]));

  // Two channels: only channel 0 weighs; later frames are not read.
  ImageBase<int> two;
  two.init(2, 1, 2, 2, 2);
  for (int z = 0; z < 2; ++z)
    for (int x = 0; x < 2; ++x) {
      two.setValue(x == 1 && z == 1 ? 8.0f : 0.0f, x, 0, z, 0, 0);
      two.setValue(1000.0f, x, 0, z, 0, 1);
      two.setValue(x == 0 ? 1000.0f : 0.0f, x, 0, z, 1, 0);
    }
  two.setIntensityRange(0, 8, 0);
  two.getCenterOfGravity(c);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 0.0f);
  EXPECT_EQ(c[2], 1.0f);
}

TEST(IntensityStatistics, CenterOfGravityWithoutVoxelsIsNaN) {
  float c[3] = {1, 2, 3};
  ImageBase<float> empty;
  empty.init(0, 3, 3, 1, 1);
  empty.getCenterOfGravity(c);
  for (float v : c) EXPECT_TRUE(std::isnan(v));
  empty.getCenterOfGravity(nullptr);  // ignored
}

TEST(VoxelTypeFactory, MakesEmptyImagesOfTheEightCodes) {
  const VARO::GLenum codes[] = {0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140A};
  for (VARO::GLenum code : codes) {
    SCOPED_TRACE(code);
    std::unique_ptr<Image> img(VARO::createImage(code));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->getGLDataType(), code);
    EXPECT_EQ(img->getElementCount(), 0u);
    EXPECT_EQ(img->getData(), nullptr);
    EXPECT_FALSE(img->hasExternalBuffer());

    EXPECT_EQ(img->init(4, 3, 2, 1, 1), 0);
    EXPECT_EQ(img->getElementCount(), 24u);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(img->getValueAt(i), 0.0f);
    for (int axis = 0; axis < 4; ++axis) EXPECT_EQ(img->getSpacing(axis), 1.0f);
  }
  for (VARO::GLenum code : {0u, 0x1407u, 0x1408u, 0x1409u, 0x13FFu, 0x140Bu})
    EXPECT_EQ(VARO::createImage(code), nullptr) << code;
}
