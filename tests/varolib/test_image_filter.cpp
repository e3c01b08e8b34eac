// Filtering with a window of weights, slice by slice and in 3-D, and border
// replication.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Common/ImageBase.h"
#include "Common/ImageFilterSupport.h"
#include "filter_test_support.h"

using VARO::Image;
using VARO::ImageBase;
using namespace filtertest;

namespace {

// Returns an initialised image owned by the caller. Frames come before channels, as in init, so
// two frames of three channels are asked for as (w, h, d, 2, 3). No voxel is written here; a test
// whose expected values depend on the source fills it first.
template <typename T>
std::unique_ptr<ImageBase<T>> volume(int w, int h, int d, int f = 1, int c = 1) {
  std::unique_ptr<ImageBase<T>> img(new ImageBase<T>());
  img->init(w, h, d, f, c);
  return img;
}

std::vector<float> ones(int n) { return std::vector<float>(size_t(n), 1.0f); }

}  // namespace

// ---------------------------------------------------------------- edge cases

TEST(FilteredImage, EdgeCasesOfBothFilters) {
  // Constant 5 on 5 x 4 x depth, windows of ones.
  for (int depth : {1, 3}) {
    auto src = volume<short>(5, 4, depth);
    for (size_t i = 0; i < src->getElementCount(); ++i) src->getBuffer()[i] = 5;
    // One window entry per voxel: 3 x 3 = 9 weights for the slice filter, 3 x 3 x 3 = 27 for the
    // 3-D one.
    const std::vector<float> w9 = ones(9), w27 = ones(27);
    std::unique_ptr<Image> slice(src->computeFilteredImage(VARO::VARO_GL_SHORT, w9.data(), 3, nullptr, 0));
    ASSERT_TRUE(slice);
    // A full window gives 9 * 5 = 45. Border voxels have no full window, yet they hold 45 too,
    // because the slice filter replicates its inner results outwards.
    EXPECT_EQ(valuesOf(slice.get()), std::vector<float>(size_t(20 * depth), 45.0f));
    // The range is not the minimum and maximum of the stored voxels: 0 is reported although every
    // voxel holds 45.
    EXPECT_EQ(slice->getLowerIntensity(0), 0.0f);
    EXPECT_EQ(slice->getUpperIntensity(0), 45.0f);

    std::unique_ptr<Image> cube(src->compute3DFilteredImage(VARO::VARO_GL_SHORT, w27.data(), 3, nullptr, 0));
    ASSERT_TRUE(cube);
    for (int z = 0; z < depth; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          // The 3-D filter needs one neighbour on both sides along each axis and leaves the
          // remaining voxels at 0, with no replication. On 5 x 4 x 3 that leaves x 1..3, y 1..2
          // and z 1, where the sum is 27 * 5 = 135. A depth of 1 has no such voxel, so the whole
          // result is 0.
          const bool inside = depth == 3 && z == 1 && x >= 1 && x <= 3 && y >= 1 && y <= 2;
          EXPECT_EQ(cube->getValue(x, y, z, 0, 0), inside ? 135.0f : 0.0f) << x << y << z;
        }
    EXPECT_EQ(cube->getLowerIntensity(0), 0.0f);
    EXPECT_EQ(cube->getUpperIntensity(0), depth == 3 ? 135.0f : 0.0f);
  }

  // Window 1 with weight 0.5: truncation in the slice filter, rounding half
  // up in the 3-D filter.
  {
    // The sums are 1.5 and -1.5. Truncation stores 1 and -1; floor(s + 0.5) stores 2 and -1. Only
    // the positive half tells the two conversions apart.
    auto src = volume<short>(2, 1, 1);
    src->getBuffer()[0] = 3;
    src->getBuffer()[1] = -3;
    const float half = 0.5f;
    std::unique_ptr<Image> a(src->computeFilteredImage(VARO::VARO_GL_SHORT, &half, 1, nullptr, 0));
    std::unique_ptr<Image> b(src->compute3DFilteredImage(VARO::VARO_GL_SHORT, &half, 1, nullptr, 0));
    EXPECT_EQ(valuesOf(a.get()), (std::vector<float>{1, -1}));
    EXPECT_EQ(valuesOf(b.get()), (std::vector<float>{2, -1}));
    // The ranges keep the sums as they were before conversion to short, hence -1.5 and 1.5 where
    // the voxels hold integers.
    EXPECT_EQ(a->getLowerIntensity(0), -1.5f);
    EXPECT_EQ(b->getUpperIntensity(0), 1.5f);
  }

  auto src = volume<short>(5, 4, 3);
  const std::vector<float> w27 = ones(27);
  // Unsigned codes: refused by the slice filter, accepted by the 3-D one.
  {
    CaptureOut out;
    EXPECT_EQ(src->computeFilteredImage(VARO::VARO_GL_UNSIGNED_BYTE, w27.data(), 3, nullptr, 0), nullptr);
    EXPECT_EQ(out.str(), "Error: unsigned data type, cannot compute filtered image!\n");
    std::unique_ptr<Image> r(src->compute3DFilteredImage(VARO::VARO_GL_UNSIGNED_BYTE, w27.data(), 3, nullptr, 0));
    // The cast succeeds only if the result really has unsigned char voxels, so it checks the type
    // chosen by the code as well as a non-null return.
    EXPECT_TRUE(dynamic_cast<ImageBase<unsigned char>*>(r.get()));
  }
  // Even window sizes, 0 included: refused, a given result untouched.
  for (int n : {0, 2, -2}) {
    // The marker 9 shows whether a refused 3-D call wrote to the image it was given. The slice
    // filter gets no result image here.
    auto given = volume<float>(5, 4, 3);
    given->getBuffer()[7] = 9;
    CaptureOut out;
    EXPECT_EQ(src->computeFilteredImage(VARO::VARO_GL_FLOAT, w27.data(), n, nullptr, 0), nullptr);
    EXPECT_EQ(src->compute3DFilteredImage(VARO::VARO_GL_FLOAT, w27.data(), n, given.get(), 0), nullptr);
    EXPECT_EQ(out.str(), std::string("Error: Window size must be an odd number!\n"
                             "Error: Window size must be an odd number!\n"));
    EXPECT_EQ(given->getBuffer()[7], 9.0f);
  }
  // A null filter.
  {
    CaptureOut out;
    EXPECT_EQ(src->computeFilteredImage(VARO::VARO_GL_FLOAT, nullptr, 3, nullptr, 0), nullptr);
    EXPECT_EQ(src->compute3DFilteredImage(VARO::VARO_GL_FLOAT, nullptr, 3, nullptr, 0), nullptr);
    EXPECT_EQ(out.str(), "Error: Cannot compute filtered image without filter!\n"
                         "Error: Cannot compute filtered image without filter!\n");
  }
  // A negative odd size: accepted, no weight read, all 0.
  for (size_t i = 0; i < src->getElementCount(); ++i) src->getBuffer()[i] = short(i);
  for (int n : {-1, -3}) {
    std::unique_ptr<Image> a(src->computeFilteredImage(VARO::VARO_GL_INT, w27.data(), n, nullptr, 0));
    std::unique_ptr<Image> b(src->compute3DFilteredImage(VARO::VARO_GL_INT, w27.data(), n, nullptr, 0));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(valuesOf(a.get()), std::vector<float>(60, 0.0f));
    EXPECT_EQ(valuesOf(b.get()), std::vector<float>(60, 0.0f));
    EXPECT_EQ(a->getLowerIntensity(0), 0.0f);
    EXPECT_EQ(a->getUpperIntensity(0), 0.0f);
    EXPECT_EQ(b->getUpperIntensity(0), 0.0f);
  }
}

// Zero times infinity is NaN, so multiplying by a zero weight would spoil the whole sum. A finite
// result shows that both filters skip such entries.
TEST(FilteredImage, InfiniteVoxelUnderZeroWeightIsNotRead) {
  auto src = volume<float>(5, 5, 3);
  for (size_t i = 0; i < src->getElementCount(); ++i) src->getBuffer()[i] = 1.0f;
  src->setValue(std::numeric_limits<float>::infinity(), 2, 1, 1, 0, 0);  // dy = -1 of (2, 2, 1)
  std::vector<float> w9 = ones(9), w27 = ones(27);
  w9[1] = 0;    // (dx 0, dy -1)
  w27[4] = 0;   // (dy -1, dx 0, dz 0)
  std::unique_ptr<Image> a(src->computeFilteredImage(VARO::VARO_GL_FLOAT, w9.data(), 3, nullptr, 0));
  std::unique_ptr<Image> b(src->compute3DFilteredImage(VARO::VARO_GL_FLOAT, w27.data(), 3, nullptr, 0));
  // Eight of nine and 26 of 27 ones remain once the entry over the infinite voxel is 0.
  EXPECT_EQ(a->getValue(2, 2, 1, 0, 0), 8.0f);
  EXPECT_EQ(b->getValue(2, 2, 1, 0, 0), 26.0f);
  // Elsewhere the infinity enters where its weight is not 0.
  EXPECT_TRUE(std::isinf(a->getValue(1, 2, 1, 0, 0)));
}

TEST(FilteredImage, ChannelAndFrames) {
  // Three channels, channel 2 filtered; two frames.
  auto src = volume<int>(4, 4, 3, 2, 3);
  // Channels are interleaved, so i % 3 is the channel. The 1000 in channels 0 and 1 would make a
  // sum that strays into them far too large.
  for (size_t i = 0; i < src->getElementCount(); ++i) src->getBuffer()[i] = (i % 3 == 2) ? 2 : 1000;
  src->setSpacing(0.5f, 0.25f, 2.0f, 3.0f);
  const float pos[3] = {1, 2, 3};
  src->setPosition(pos);
  const std::vector<float> w9 = ones(9), w27 = ones(27);
  for (bool threeD : {false, true}) {
    // With no result image passed in, the filter allocates one and the caller must delete it; the
    // unique_ptr does that.
    std::unique_ptr<Image> r(threeD ? src->compute3DFilteredImage(VARO::VARO_GL_FLOAT, w27.data(), 3, nullptr, 2)
                                    : src->computeFilteredImage(VARO::VARO_GL_FLOAT, w9.data(), 3, nullptr, 2));
    ASSERT_TRUE(r);
    // The result has one channel, whichever source channel was filtered, but keeps the source's
    // frame count, spacing and position.
    EXPECT_EQ(r->getNumberOfChannels(), 1);
    EXPECT_EQ(r->getNumberOfFrames(), 2);
    EXPECT_EQ(r->getSpacing(2), 2.0f);
    EXPECT_EQ(r->getSpacing(3), 3.0f);
    EXPECT_EQ(r->getPosition()[2], 3.0f);
    // The sum is 27 * 2 = 54 in 3-D and 9 * 2 = 18 in the slice.
    EXPECT_EQ(r->getValue(1, 1, 1, 0, 0), threeD ? 54.0f : 18.0f);
    // Frame 1 exists in the result but stays 0, although the source holds 2 there as well: just
    // frame 0 is filtered.
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(r->getValue(x, y, z, 1, 0), 0.0f);
  }
}

TEST(FilteredImage, WeightLayout) {
  // One non-zero weight reads one neighbour: the source holds x + 10 y + 100 z.
  auto src = volume<float>(5, 5, 5);
  for (int z = 0; z < 5; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) src->setValue(float(x + 10 * y + 100 * z), x, y, z, 0, 0);
  // This is the source value at (2, 2, 2), the voxel examined in each case; a neighbour differs
  // from it by 1, 10 or 100 according to its axis.
  const float centre = 2 + 20 + 200;
  struct Case {
    bool threeD;
    int entry;
    float offset;
  };
  // The slice window is indexed 3 * (dy + 1) + (dx + 1). The 3-D window has another order, 9 * (dy
  // + 1) + 3 * (dx + 1) + (dz + 1), with z running fastest. Entry 14 = 9 + 3 + 2 is therefore dz =
  // 1 and reads 222 + 100 = 322. Callers that build weights depend on both orders.
  const Case cases[] = {{false, 5, 1},   {false, 7, 10},  {false, 4, 0},   {false, 3, -1},
                        {false, 1, -10}, {true, 14, 100}, {true, 16, 1},   {true, 22, 10},
                        {true, 12, -100}, {true, 10, -1}, {true, 4, -10},  {true, 13, 0}};
  for (const Case& c : cases) {
    std::vector<float> w(c.threeD ? 27 : 9, 0.0f);
    w[size_t(c.entry)] = 1;
    std::unique_ptr<Image> r(c.threeD ? src->compute3DFilteredImage(VARO::VARO_GL_FLOAT, w.data(), 3, nullptr, 0)
                                      : src->computeFilteredImage(VARO::VARO_GL_FLOAT, w.data(), 3, nullptr, 0));
    EXPECT_EQ(r->getValue(2, 2, 2, 0, 0), centre + c.offset) << c.threeD << " entry " << c.entry;
  }
}

TEST(ReplicateBorder, BandsTakeTheNearestInnerVoxel) {
  for (int b : {2, 1}) {
    ImageBase<short> img;
    img.init(6, 6, 2, 1, 1);
    // Each voxel holds its own buffer index, so a copied value tells which voxel it came from.
    for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = short(i);
    img.replicateBorder(b);
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
          // Clamping to b..5 - b gives the nearest inner voxel. For b = 2 that range is 2..3, so x
          // = 0 maps to 2 and x = 5 to 3. z is not clamped: each slice is filled from itself.
          // Voxel (0, 5, 1) thus takes 36 + 3 * 6 + 2 = 56.
          const int xi = std::min(std::max(x, b), 5 - b), yi = std::min(std::max(y, b), 5 - b);
          EXPECT_EQ(img.getVoxel(x, y, z, 0, 0), short(z * 36 + yi * 6 + xi)) << b << ":" << x << y << z;
        }
  }
  // Nothing to copy from: widths 0, negative, or without an inner voxel.
  for (int b : {0, -1, 3, 7}) {
    // With b = 3 the inner range would be 3..2, which is empty. For such widths the call must
    // leave the buffer as it is.
    ImageBase<short> img;
    img.init(6, 6, 1, 1, 1);
    for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = short(i);
    img.replicateBorder(b);
    for (size_t i = 0; i < img.getElementCount(); ++i) EXPECT_EQ(img.getBuffer()[i], short(i));
  }
}

// ---------------------------------------------------------------- refusals and mends

TEST(FilteredImage, RefusedCallsLeaveNothingBehind) {
  auto src = volume<short>(5, 4, 3, 1, 2);
  const std::vector<float> w27 = ones(27);
  struct Case {
    const char* what;
    bool threeD;
    VARO::GLenum code;
    int channel;
    bool smallResult;
  };
  // Code 0 is refused by both filters, whereas the gradient methods accept it as the source's own
  // type. Valid channels of this source are 0 and 1. The small result has 5 * 4 * 2 = 40 elements
  // for 60 values.
  const Case cases[] = {
      {"unknown code", false, 0x1408, 0, false}, {"unknown code", true, 0x1408, 0, false},
      {"code 0", false, 0, 0, false},            {"code 0", true, 0, 0, false},
      {"channel 2 of 2", false, VARO::VARO_GL_FLOAT, 2, false},
      {"channel -1", true, VARO::VARO_GL_FLOAT, -1, false},
      {"small result", true, VARO::VARO_GL_FLOAT, 0, true},
  };
  for (const Case& c : cases) {
    auto given = volume<float>(5, 4, 2);
    given->getBuffer()[3] = 7;
    CaptureOut out;
    Image* r = c.threeD ? src->compute3DFilteredImage(c.code, w27.data(), 3, c.smallResult ? given.get() : nullptr, c.channel)
                        : src->computeFilteredImage(c.code, w27.data(), 3, nullptr, c.channel);
    EXPECT_EQ(r, nullptr) << c.what;
    // rfind with position 0 can match at the start only, so this checks the prefix and leaves the
    // wording of each message free.
    EXPECT_EQ(out.str().rfind("Error: ", 0), 0u) << c.what << ": " << out.str();
    EXPECT_EQ(given->getBuffer()[3], 7.0f);
  }
  // A window larger than the slice: all 0, nothing replicated, no read
  // outside the buffer.
  std::unique_ptr<Image> r(src->computeFilteredImage(VARO::VARO_GL_FLOAT, ones(49).data(), 7, nullptr, 0));
  ASSERT_TRUE(r);
  EXPECT_EQ(valuesOf(r.get()), std::vector<float>(60, 0.0f));
}

TEST(FilteredImage, GivenResultsAreFilledInPlace) {
  auto src = volume<short>(4, 3, 3);
  for (size_t i = 0; i < src->getElementCount(); ++i) src->getBuffer()[i] = short(i);
  const std::vector<float> w9 = ones(9), w27 = ones(27);
  // Slice filter: values from the first element on, border of the result.
  auto flat = volume<double>(4, 3, 4);
  // Spacing 7 marks the given image; the slice filter must not replace it with the source's.
  flat->setSpacing(7, 7, 7, 7);
  for (size_t i = 0; i < flat->getElementCount(); ++i) flat->getBuffer()[i] = -1;
  // The given image decides the voxel type: it holds doubles and is accepted although the code
  // says GL_BYTE. The same pointer comes back, so it must not be put into a second owner.
  EXPECT_EQ(src->computeFilteredImage(VARO::VARO_GL_BYTE, w9.data(), 3, flat.get(), 0), flat.get());
  const Reference ref = referenceFilter(*src, w9.data(), 3, 0);
  EXPECT_TRUE(storedAs(flat.get(), ref.values));
  // The source has 4 * 3 * 3 = 36 voxels, so element 36 is the first one past the written values.
  EXPECT_EQ(flat->getBuffer()[36], -1.0);
  EXPECT_EQ(flat->getSpacing(0), 7.0f);
  // 3-D filter into a larger result: its own layout, channel 0.
  auto big = volume<int>(6, 5, 4, 1, 2);
  for (size_t i = 0; i < big->getElementCount(); ++i) big->getBuffer()[i] = -1;
  EXPECT_EQ(src->compute3DFilteredImage(VARO::VARO_GL_FLOAT, w27.data(), 3, big.get(), 0), big.get());
  const Reference ref3 = referenceFilter3D(*src, w27.data(), 3, 0);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool in = x < 4 && y < 3 && z < 3;
        // Values are placed by coordinates, not by running index. Voxel (1, 1, 1) is value (1 * 3
        // + 1) * 4 + 1 = 17 of the reference, but lies at element ((1 * 5 + 1) * 6 + 1) * 2 = 74
        // of the larger image.
        EXPECT_EQ(big->getVoxel(x, y, z, 0, 0), in ? int(ref3.values[(z * 3 + y) * 4 + x]) : -1);
        EXPECT_EQ(big->getVoxel(x, y, z, 0, 1), -1);
      }
  EXPECT_EQ(big->getUpperIntensity(0), ref3.hi[0]);
}

// ---------------------------------------------------------------- exactness

template <typename T>
class FilterExactness : public ::testing::Test {};
TYPED_TEST_SUITE(FilterExactness, AllVoxelTypes);

// Every voxel type, every result code, fractional and integer weights with
// zeros among them: the values and ranges of the plain loop.
TYPED_TEST(FilterExactness, MatchesThePlainLoop) {
  typedef TypeParam T;
  ImageBase<T> src;
  // A row of 23 voxels is no multiple of a power-of-two vector length, so a loop taking several
  // voxels at a time is left with a remainder. The second channel is the one filtered.
  src.init(23, 17, 9, 1, 2);
  fillRandom(src, 11);
  std::mt19937 rng(5);
  for (int n : {1, 3, 5}) {
    for (bool integral : {false, true}) {
      // One vector serves both filters; the slice filter uses its first n * n entries.
      std::vector<float> w(size_t(n * n * n));
      for (float& x : w) {
        const int r = int(rng() % 7);
        // About one weight in seven is set to 0. The others are whole numbers from -4 to 4, or
        // fractions between -2 and 2.
        x = r == 0 ? 0.0f : (integral ? float(int(rng() % 9) - 4) : std::uniform_real_distribution<float>(-2, 2)(rng));
      }
      const Reference ref2 = referenceFilter(src, w.data(), n, 1);
      const Reference ref3 = referenceFilter3D(src, w.data(), n, 1);
      for (VARO::GLenum code : kAllCodes) {
        // The unsigned integer codes of OpenGL are the odd ones, and the slice filter refuses
        // them.
        if (!(code & 1u)) {
          std::unique_ptr<Image> a(src.computeFilteredImage(code, w.data(), n, nullptr, 1));
          ASSERT_TRUE(a);
          EXPECT_TRUE(storedAs(a.get(), ref2.values)) << "slice, n " << n << " code " << code;
          // The expected range does not depend on the result code, since it is taken before the
          // sums are converted to the voxel type.
          EXPECT_EQ(a->getLowerIntensity(0), ref2.lo[0]);
          EXPECT_EQ(a->getUpperIntensity(0), ref2.hi[0]);
        }
        std::unique_ptr<Image> b(src.compute3DFilteredImage(code, w.data(), n, nullptr, 1));
        ASSERT_TRUE(b);
        EXPECT_TRUE(storedAs(b.get(), ref3.values)) << "3-D, n " << n << " code " << code;
        EXPECT_EQ(b->getLowerIntensity(0), ref3.lo[0]);
        EXPECT_EQ(b->getUpperIntensity(0), ref3.hi[0]);
      }
    }
  }
}

TEST(FilteredImage, RoundingHalfUpOfTheRowKernelMatchesDoubleFloor) {
  // The vector rounding against floor(s + 0.5) in double precision: halves,
  // values next to halves, the range where floats are integers, infinities.
  std::vector<float> v = {2.5f, -2.5f, -1.5f, 0.5f, -0.5f, 0.49999997f, -0.49999997f,
                          -0.50000006f, 8388607.5f, -8388607.5f, 8388609.0f, 16777217.0f,
                          1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e-30f, -1e-30f, 0.0f};
  std::mt19937 rng(1);
  // Each draw adds itself, a half and the floats just above and below that half, where a rounding
  // error would show. A draw of 2.3 gives 2.5 and its two neighbours.
  for (int i = 0; i < 4000; ++i) {
    const float x = std::uniform_real_distribution<float>(-40, 40)(rng);
    v.push_back(x);
    v.push_back(std::floor(x) + 0.5f);
    v.push_back(std::nextafter(std::floor(x) + 0.5f, 1e9f));
    v.push_back(std::nextafter(std::floor(x) + 0.5f, -1e9f));
  }
  // The rounding works in place, so the inputs are kept in v for the comparison.
  std::vector<float> r = v;
  VARO::detail::roundHalfUp(r.data(), r.size());
  // The sum has to be formed in double. In float, 0.49999997 + 0.5 rounds up to 1 and the floor
  // would be 1; in double it stays below 1 and gives 0. In the same way 8388609 + 0.5 would become
  // 8388610 in float.
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_EQ(r[i], static_cast<float>(std::floor(static_cast<double>(v[i]) + 0.5))) << v[i];
  std::vector<float> nan(8, std::numeric_limits<float>::quiet_NaN());
  VARO::detail::roundHalfUp(nan.data(), nan.size());
  for (float x : nan) EXPECT_TRUE(std::isnan(x));
}
