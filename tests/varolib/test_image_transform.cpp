// Rigid resampling of a volume onto a moved grid.
#include "coutcapture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

#include "Common/ImageBase.h"
#include "Common/ToolsTransform.h"

using VARO::Image;
using VARO::ImageBase;

namespace {

using testutil::CoutCapture;

// A 10 x 10 x 10 float volume with distinct values x + 10 y + 100 z + 1.
std::unique_ptr<ImageBase<float>> cube(float sx = 1, float sy = 1, float sz = 1, int n = 10,
                                       int depth = 10) {
  // The added 1 keeps a voxel from being zero, so a zero in a result means that the sample lay
  // outside. The values go up to 1000 and are exact in a float.
  std::unique_ptr<ImageBase<float>> img(new ImageBase<float>());
  img->init(n, n, depth, 1, 1);
  for (int z = 0; z < depth; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) img->setValue(float(x + 10 * y + 100 * z + 1), x, y, z, 0, 0);
  img->setSpacing(sx, sy, sz, 1);
  return img;
}

// Runs transformImage with a new target, capturing its line.
std::unique_ptr<Image> transform(const float* params, Image& src, int mode, std::string* line) {
  // The capture has to live through the call and be read before it goes out of scope. With a null
  // target transformImage creates the image, and the unique_ptr takes it over.
  CoutCapture cap;
  std::unique_ptr<Image> out(VARO::transformImage(params, &src, nullptr, mode));
  if (line) *line = cap.text();
  return out;
}

}  // namespace

TEST(TransformImage, IdentityKeepsVoxelsBelowTheLastIndex) {
  auto src = cube();
  const float params[6] = {0, 0, 0, 0, 0, 0};
  std::string line;
  std::unique_ptr<Image> out = transform(params, *src, 0, &line);
  // The last index of each axis counts as outside, so 9 * 9 * 9 = 729 of 1000 voxels are used.
  EXPECT_EQ(line, "Used 72.9 % of voxels\n");  // no warning lines any more
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->getGLDataType(), VARO::VARO_GL_FLOAT);
  EXPECT_EQ(out->getElementCount(), 1000u);
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        // The same bound applies to nearest neighbour sampling, although that needs no neighbour
        // above the point.
        const bool inside = x < 9 && y < 9 && z < 9;
        ASSERT_EQ(out->getValue(x, y, z, 0, 0), inside ? src->getValue(x, y, z, 0, 0) : 0.0f);
      }
}

TEST(TransformImage, TranslationMovesTheGridInUnitsOfTheSpacing) {
  // The first three parameters shift along x, y and z in units of the spacing, the last three are
  // angles in radians.
  const float shift[6] = {1, 0, 0, 0, 0, 0};
  // Spacing 1: one voxel along x.
  auto src = cube();
  std::unique_ptr<Image> out = transform(shift, *src, 0, nullptr);
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        // Target x reads source x + 1, so column 7 is the last one filled and columns 8 and 9 are
        // zero.
        const bool inside = x + 1 < 9 && y < 9 && z < 9;
        ASSERT_EQ(out->getValue(x, y, z, 0, 0), inside ? src->getValue(x + 1, y, z, 0, 0) : 0.0f);
      }

  // Spacing 2 along x: half a voxel, so trilinear gives means of neighbours.
  auto wide = cube(2, 1, 1);
  // A shift of 1 at spacing 2 is half a voxel, so target x samples x + 0.5 and weighs both
  // neighbours equally.
  std::unique_ptr<Image> half = transform(shift, *wide, 1, nullptr);
  EXPECT_EQ(half->getSpacing(0), 2.0f);
  int inside = 0;
  for (int z = 0; z < 9; ++z)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 8; ++x, ++inside)
        ASSERT_EQ(half->getValue(x, y, z, 0, 0),
                  0.5f * (wide->getValue(x, y, z, 0, 0) + wide->getValue(x + 1, y, z, 0, 0)));
  EXPECT_EQ(inside, 8 * 9 * 9);

  // One slice: nothing is inside.
  auto flat = cube(1, 1, 1, 10, 1);
  std::string line;
  std::unique_ptr<Image> none = transform(shift, *flat, 1, &line);
  EXPECT_EQ(line, "Used 0 % of voxels\n");
  for (size_t i = 0; i < none->getElementCount(); ++i) ASSERT_EQ(none->getValueAt(i), 0.0f);
}

TEST(TransformImage, QuarterTurnAboutZIsARotation) {
  auto src = cube();
  const float turn[6] = {0, 0, 0, 0, 0, 1.5707964f};
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::string line;
    std::unique_ptr<Image> out = transform(turn, *src, mode, &line);
    EXPECT_EQ(line.rfind("Used ", 0), 0u);
    EXPECT_GT(std::stod(line.substr(5)), 50.0);  // the turned grid still covers the volume
    for (int z = 1; z <= 8; ++z)
      for (int y = 2; y <= 8; ++y)
        for (int x = 1; x <= 8; ++x) {
          // The grid turns about n / 2 = 5, not about the middle voxel at 4.5: (x - 5, y - 5)
          // becomes (5 - y, x - 5), so target (x, y) reads source (10 - y, x). Starting at y 2
          // keeps the source column at 8 or below, inside the volume.
          const float expected = src->getValue(10 - y, x, z, 0, 0);
          // Nearest neighbour returns a stored value and must match exactly. Trilinear mixes in a
          // little of the neighbours, because the float angle is not exactly a quarter turn.
          if (mode == 0)
            ASSERT_EQ(out->getValue(x, y, z, 0, 0), expected) << x << " " << y << " " << z;
          else
            ASSERT_NEAR(out->getValue(x, y, z, 0, 0), expected, 1e-3f) << x << " " << y << " " << z;
        }
  }

  // Anisotropic voxels turn in millimetres, without shear: 20 x 10 voxels of
  // 0.5 x 1 mm; target (x, y) samples source (20 - 2y, x / 2).
  ImageBase<float> aniso;
  aniso.init(20, 10, 3, 1, 1);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) aniso.setValue(float(x + 100 * y + 1000 * z), x, y, z, 0, 0);
  aniso.setSpacing(0.5f, 1.0f, 1.0f, 1.0f);
  std::unique_ptr<Image> turned = transform(turn, aniso, 0, nullptr);
  int checked = 0;
  // Odd x would fall halfway between two source rows, so x goes in steps of 2. At y 9 the source
  // column is 20 - 18 = 2.
  for (int y = 2; y <= 9; ++y)
    for (int x = 2; x <= 17; x += 2, ++checked)
      ASSERT_EQ(turned->getValue(x, y, 1, 0, 0), aniso.getValue(20 - 2 * y, x / 2, 1, 0, 0))
          << x << " " << y;
  EXPECT_GT(checked, 0);
}

TEST(TransformImage, NotANumberAndEmptySourcesGiveZeros) {
  auto src = cube();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One case spoils the translation, the other an angle. Comparisons with NaN are false, so a
  // bounds test written as "at least 0 and below the end" lets no such sample in.
  const float bad[][6] = {{nan, 0, 0, 0, 0, 0}, {0, 0, 0, 0, nan, 0}};
  for (const auto& params : bad)
    for (int mode : {0, 1}) {
      std::string line;
      std::unique_ptr<Image> out = transform(params, *src, mode, &line);
      EXPECT_EQ(line, "Used 0 % of voxels\n");
      for (size_t i = 0; i < out->getElementCount(); ++i) ASSERT_EQ(out->getValueAt(i), 0.0f);
    }
  ImageBase<short> empty;
  const float zero[6] = {0, 0, 0, 0, 0, 0};
  std::string line;
  std::unique_ptr<Image> out = transform(zero, empty, 1, &line);
  // Without elements the share would be 0 / 0, and the line still has to say 0.
  EXPECT_EQ(line, "Used 0 % of voxels\n");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->getElementCount(), 0u);
}

TEST(TransformImage, GivenTargetsFillThroughTheirCursor) {
  auto src = cube();
  const float params[6] = {0.5f, -0.25f, 0, 0.1f, 0, 0};
  std::unique_ptr<Image> reference = transform(params, *src, 1, nullptr);

  // Fewer elements: the first ones only, the cursor at the end.
  ImageBase<float> small;
  small.init(7, 7, 7, 1, 1);
  {
    CoutCapture cap;
    EXPECT_EQ(VARO::transformImage(params, src.get(), &small, 1), &small);
  }
  // The target is filled in linear order, so its 343 elements equal the first 343 of the reference
  // and not a 7 x 7 x 7 corner of it.
  EXPECT_EQ(std::memcmp(small.getBuffer(), reference->getData(), 343 * sizeof(float)), 0);
  // A refused write shows that the cursor stands behind the last element.
  EXPECT_FALSE(small.setNextValue(1));

  // More elements: the rest keep their values; the cursor follows the last
  // value written. An integer target truncates as setNextValue does.
  ImageBase<short> big;
  big.init(1005, 1, 1, 1, 1);
  std::fill(big.getBuffer(), big.getBuffer() + 1005, short(-7));
  {
    CoutCapture cap;
    VARO::transformImage(params, src.get(), &big, 1);
  }
  // The expected value goes through the target type's own fromFloat, so the conversion is compared
  // along with the sampling.
  for (size_t i = 0; i < 1000; ++i)
    ASSERT_EQ(big.getBuffer()[i], ImageBase<short>::fromFloat(reference->getValueAt(i))) << i;
  EXPECT_EQ(big.getBuffer()[1000], -7);
  EXPECT_TRUE(big.setNextValue(3));
  EXPECT_EQ(big.getBuffer()[1000], 3);
  EXPECT_EQ(big.getBuffer()[1001], -7);

  // The source as its own target: the values go through the interface.
  {
    CoutCapture cap;
    // For this case the returned pointer and the printed line are checked, not the voxels.
    EXPECT_EQ(VARO::transformImage(params, src.get(), src.get(), 0), src.get());
    EXPECT_EQ(cap.text().rfind("Used ", 0), 0u);
  }
}

namespace {

// The plain loop: the grid of the rigid transform walked voxel by voxel with
// the virtual samplers and written through setNextValue.
void plainTransform(const float* params, Image& src, Image& target, int mode) {
  // Works out the sampling grid in voxel coordinates of the source: o is where target voxel (0, 0,
  // 0) lies, e[j] the step for one target voxel along axis j. Serves as the reference for
  // transformImage, so the order of the float operations matters.
  const int n[3] = {src.getWidth(), src.getHeight(), src.getDepth()};
  float s[3], o[3], e[3][3];
  for (int i = 0; i < 3; ++i) {
    s[i] = src.getSpacing(i);
    // The first corner in millimetres from the centre of the volume: 13 voxels of 0.4 mm start at
    // -2.6.
    o[i] = s[i] * (float(n[i]) * -0.5f);
  }
  // The corner is a point and goes through with 1; the steps below are differences between points
  // and go through with 2, as a translation has no part in them.
  Tools::transformPoint(o, params, 1);
  // Back from millimetres to voxels and from the centre to the first corner. Without any motion
  // 6.5 + (-2.6 / 0.4) comes out at about 0.
  for (int i = 0; i < 3; ++i) o[i] = float(n[i]) * 0.5f + o[i] / s[i];
  for (int j = 0; j < 3; ++j) {
    float v[3] = {0, 0, 0};
    v[j] = s[j];
    Tools::transformPoint(v, params, 2);
    // Dividing by the spacing of axis i, not j, keeps a rotation rigid when the voxels are not
    // cubes.
    for (int i = 0; i < 3; ++i) e[j][i] = v[i] / s[i];
  }
  target.resetCursor();
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) {
        float p[3];
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
          // The results are compared bit by bit, so the brackets must stay: another order of
          // additions can round differently.
          p[i] = float(x) * e[0][i] + (float(y) * e[1][i] + (float(z) * e[2][i] + o[i]));
          // Staying below n - 1 leaves a neighbour above the point for trilinear sampling. A NaN
          // coordinate fails both tests.
          inside = inside && p[i] >= 0 && p[i] < float(n[i] - 1);
        }
        float v = 0;
        // Mode 0 is nearest neighbour and every other mode, such as the 2 used below, is
        // trilinear.
        if (inside)
          v = mode == 0 ? src.getValueNearest(p[0], p[1], p[2])
                        : src.getValueTriLinear(p[0], p[1], p[2], 0, 0);
        // Outside voxels are written too, as zeros; skipping them would leave the cursor behind
        // and shift the rest.
        target.setNextValue(v);
      }
}

template <typename T>
void expectSameAsPlainLoop(const char* name) {
  SCOPED_TRACE(name);
  for (int channels : {1, 2}) {
  SCOPED_TRACE(channels);
  // A fixed seed gives the same volume in each run, so a failure can be repeated.
  std::mt19937 rng(11);
  ImageBase<T> src;
  src.init(13, 11, 9, 2, channels);  // channel 0 of frame 0 is sampled
  for (size_t i = 0; i < src.getElementCount(); ++i) {
    // Integers are drawn over the full range of T. The draw uses int64_t because the standard
    // distribution does not accept character types, and it holds the limits of unsigned int too.
    if constexpr (std::is_floating_point<T>::value)
      src.getBuffer()[i] = T(std::uniform_real_distribution<double>(-1e4, 1e4)(rng));
    else
      src.getBuffer()[i] = T(std::uniform_int_distribution<int64_t>(
          std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng));
  }
  src.setSpacing(0.4f, 0.6f, 1.5f, 1);
  // No motion, a pure shift, a turn of five degrees about z, a mix of everything and a large turn
  // that moves much of the grid outside.
  const float params[][6] = {{0, 0, 0, 0, 0, 0},          {1.2f, -0.7f, 0.3f, 0, 0, 0},
                             {0, 0, 0, 0, 0, 0.0872665f}, {0.5f, 0.4f, -1, 0.2f, -0.3f, 0.4f},
                             {0, 0, 0, 3.0f, 0, -1.5f}};
  for (const auto& p : params)
    for (int mode : {0, 1, 2}) {
      ImageBase<float> fast, plain;
      fast.init(13, 11, 9, 1, 1);
      plain.init(13, 11, 9, 1, 1);
      {
        CoutCapture cap;
        VARO::transformImage(p, &src, &fast, mode);
      }
      plainTransform(p, src, plain, mode);
      // memcmp compares bits, which is stricter than comparing floats: it also tells 0 from -0.
      ASSERT_EQ(std::memcmp(fast.getBuffer(), plain.getBuffer(), plain.getElementCount() * sizeof(float)), 0)
          << "mode " << mode << " angles " << p[3] << " " << p[4] << " " << p[5];
    }
  }
}

}  // namespace

TEST(TransformImage, TypedPathGivesExactlyTheSamplersValuesForEveryVoxelType) {
  expectSameAsPlainLoop<char>("char");
  expectSameAsPlainLoop<unsigned char>("unsigned char");
  expectSameAsPlainLoop<short>("short");
  expectSameAsPlainLoop<unsigned short>("unsigned short");
  expectSameAsPlainLoop<int>("int");
  expectSameAsPlainLoop<unsigned int>("unsigned int");
  expectSameAsPlainLoop<float>("float");
  expectSameAsPlainLoop<double>("double");
}
