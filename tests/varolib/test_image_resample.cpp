// Reshaping volumes: sub-images, downsampling, quarter turns, resampling in
// every interpolation mode and power-of-two scaling.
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
#include <vector>

#include "Common/ImageBase.h"

using VARO::Dim;
using VARO::Image;
using VARO::ImageBase;
using VARO::Region;

namespace {

// Captures standard output and standard error while it lives.
class Capture {
 public:
  // Each rdbuf call installs the new buffer and returns the old one. out_ and err_ are declared
  // ahead of the saved pointers, so both streams already exist when their buffers are handed over;
  // keep that member order.
  Capture() : oldOut_(std::cout.rdbuf(out_.rdbuf())), oldErr_(std::cerr.rdbuf(err_.rdbuf())) {}
  // Puts the old buffers back before out_ and err_ are destroyed, since std::cout would otherwise
  // keep writing into a dead buffer. Captures that overlap have to end in reverse order of
  // creation, which block scope gives.
  ~Capture() {
    std::cout.rdbuf(oldOut_);
    std::cerr.rdbuf(oldErr_);
  }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  std::ostringstream out_, err_;
  std::streambuf* oldOut_;
  std::streambuf* oldErr_;
};

// A volume whose element i holds value(i).
template <typename T, typename F>
void fillBy(ImageBase<T>& img, F value) {
  // i runs in storage order: channel fastest, then x, y, z and frame. The cast to T does no
  // clamping, so value(i) has to lie within T's range.
  for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = static_cast<T>(value(i));
}

template <typename T>
std::vector<T> elements(ImageBase<T>& img) {
  // Returns a copy, so a snapshot taken before an operation stays valid when the image swaps its
  // buffer.
  return std::vector<T>(img.getBuffer(), img.getBuffer() + img.getElementCount());
}

// Random voxels over most of the type's range (floats with fractions).
template <typename T>
void fillRandom(ImageBase<T>& img, unsigned seed) {
  // The generator is seeded by the caller, so a failing combination can be run again with the same
  // voxels.
  std::mt19937 rng(seed);
  for (size_t i = 0; i < img.getElementCount(); ++i) {
    if constexpr (std::is_floating_point<T>::value) {
      img.getBuffer()[i] = static_cast<T>(std::uniform_real_distribution<double>(-5000, 5000)(rng));
    } else {
      // Halving both limits keeps the draws well inside the type, so the cast cannot overflow:
      // short gets about -16384 to 16383, unsigned char 0 to 127.
      const double lo = double(std::numeric_limits<T>::min()) / 2, hi = double(std::numeric_limits<T>::max()) / 2;
      img.getBuffer()[i] = static_cast<T>(std::uniform_real_distribution<double>(lo, hi)(rng));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- downsample

TEST(Downsample, BlockMeansAreTruncatedTowardZero) {
  ImageBase<unsigned char> row;
  row.init(4, 1, 1, 1, 1);
  // Blocks {1, 2} and {4, 7} have means 1.5 and 5.5, which are stored as 1 and 5; rounding to
  // nearest would give 2 and 6.
  fillBy(row, [](size_t i) { return std::vector<int>{1, 2, 4, 7}[i]; });
  row.setVerbose(0);
  row.downsample(2, 1, 1, 1);
  EXPECT_EQ(elements(row), (std::vector<unsigned char>{1, 5}));

  ImageBase<char> neg;
  neg.init(2, 1, 1, 1, 1);
  // The mean is -1.5. Truncation gives -1 where rounding down would give -2, so this case tells
  // the two apart.
  fillBy(neg, [](size_t i) { return i == 0 ? -1 : -2; });
  neg.setVerbose(0);
  neg.downsample(2, 1, 1, 1);
  EXPECT_EQ(elements(neg), (std::vector<char>{-1}));

  // Means over z and time too; two channels each by their own.
  ImageBase<float> f;
  f.init(1, 1, 2, 2, 2);
  // Even elements are channel 0 and odd ones channel 1. Channel 0 averages 0, 2, 4, 6 to 3 and
  // channel 1 averages 101, 103, 105, 107 to 104; mixing the channels would give neither.
  fillBy(f, [](size_t i) { return (i % 2) ? 100.0 + double(i) : double(i); });
  f.setVerbose(0);
  f.downsample(1, 1, 2, 2);
  EXPECT_EQ(f.getDim(), Dim(2, 1, 1, 1, 1));
  EXPECT_EQ(elements(f), (std::vector<float>{3.0f, 104.0f}));

  // int and unsigned int: a mean rounding past the largest value stores it.
  ImageBase<unsigned int> u;
  u.init(2, 1, 1, 1, 1);
  // 4294967295 has no exact float: the nearest is 4294967296, one past the type's range. In the
  // int case below, 2147483647 likewise becomes 2147483648. Converting such a float straight back
  // to the integer type is undefined, hence the check that the largest value comes out.
  fillBy(u, [](size_t) { return 4294967295.0; });
  u.setVerbose(0);
  u.downsample(2, 1, 1, 1);
  EXPECT_EQ(u.getBuffer()[0], 4294967295u);
  ImageBase<int> s;
  s.init(2, 1, 1, 1, 1);
  fillBy(s, [](size_t) { return 2147483647.0; });
  s.setVerbose(0);
  s.downsample(2, 1, 1, 1);
  EXPECT_EQ(s.getBuffer()[0], 2147483647);
}

TEST(Downsample, CropsWarnsAndScalesSpacing) {
  ImageBase<unsigned short> img;
  img.init(5, 4, 3, 1, 1);
  // With width 5 and factor 2, column 4 fills no whole block and is dropped. Its 60000 is far
  // above the other voxels, so a block that took it in would show up in the means and in the
  // maximum.
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) img.setValue(x == 4 ? 60000.0f : float(x + 10 * y + 100 * z), x, y, z, 0, 0);
  img.setSpacing(0.5f, 0.75f, 3.0f, 2.0f);
  Capture cap;
  img.downsample(2, 2, 1, 1);
  EXPECT_EQ(cap.out(), "Warning: Image will be cropped!\nImage downsampled, new size 2 x 2 x 3\n");
  ASSERT_EQ(img.getDim(), Dim(1, 2, 2, 3, 1));
  EXPECT_EQ(img.getSpacing(0), 1.0f);
  EXPECT_EQ(img.getSpacing(1), 1.5f);
  EXPECT_EQ(img.getSpacing(2), 3.0f);
  EXPECT_EQ(img.getSpacing(3), 2.0f);
  // Block (x, y) holds 2x + 10·2y + {0, 1, 10, 11} + 100z: mean + 5.5, truncated.
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(img.getValue(x, y, z, 0, 0), float(2 * x + 20 * y + 100 * z + 5)) << x << y << z;
  // The smallest mean is 5.5 in the first block and the largest 2 + 20 + 200 + 5.5 = 227.5, stored
  // as 5 and 227.
  EXPECT_EQ(img.getMinValue(), 5.0f);  // computeMinMax ran: column 4 took no part
  EXPECT_EQ(img.getMaxValue(), 227.0f);
  EXPECT_EQ(img.getUpperIntensity(0), 227.0f);
}

TEST(Downsample, RefusesFactorsOutsideTheImageAndSkipsFactorOne) {
  ImageBase<short> img;
  img.init(4, 2, 1, 1, 1);
  fillBy(img, [](size_t i) { return double(i); });
  img.setSpacing(1, 2, 3, 4);
  const std::vector<short> before = elements(img);
  {
    Capture cap;
    img.downsample(1, 1, 1, 1);
    EXPECT_EQ(cap.out(), "");
  }
  // Each row spoils one axis of the 4 x 2 x 1 x 1 image: a zero, a negative, or a factor larger
  // than the extent, such as 5 for width 4. A refused call has to leave size, voxels and spacing
  // alone, so the same image serves for the whole list.
  const int bad[][4] = {{0, 1, 1, 1}, {-2, 1, 1, 1}, {5, 1, 1, 1}, {1, 3, 1, 1}, {1, 1, 2, 1}, {1, 1, 1, 0}};
  for (const auto& f : bad) {
    Capture cap;
    img.downsample(f[0], f[1], f[2], f[3]);
    const std::string out = cap.out();
    // rfind with position 0 can match at the start only, which makes this a "starts with" test.
    // The newline count below then pins the output to a single message.
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(img.getDim(), Dim(1, 4, 2, 1, 1));
    EXPECT_EQ(elements(img), before);
    EXPECT_EQ(img.getSpacing(0), 1.0f);
  }
  ImageBase<short> none;
  none.downsample(2, 2, 2, 2);  // no buffer: left alone
  EXPECT_EQ(none.getElementCount(), 0u);
}

TEST(Downsample, ReplacedExternalBufferBelongsToTheImage) {
  std::vector<float> mine = {1, 3, 5, 7};
  ImageBase<float> img;
  img.detachBuffer();
  // The image works directly on the caller's array here, so the vector has to outlive that use.
  // Writing the means 2 and 6 in place would turn it into {2, 6, 5, 7}, which the last check rules
  // out.
  img.initFromBuffer(mine.data(), 4, 1, 1, 1, 1);
  img.setVerbose(0);
  img.downsample(2, 1, 1, 1);
  EXPECT_FALSE(img.hasExternalBuffer());
  EXPECT_EQ(elements(img), (std::vector<float>{2, 6}));
  EXPECT_EQ(mine, (std::vector<float>{1, 3, 5, 7}));  // the caller's array is untouched
}

// ---------------------------------------------------------------- getSubImage

TEST(SubImage, CopiesTheRegionIntoAFreshImage) {
  ImageBase<int> src;
  src.init(4, 3, 2, 2, 3);
  fillBy(src, [](size_t i) { return double(i) * 3 - 50; });
  src.setSpacing(0.5f, 0.6f, 0.7f, 2.0f);
  const float pos[3] = {1, 2, 3};
  src.setPosition(pos);
  // This matrix swaps x and y. It differs from the identity, so the later checks can tell a
  // carried-over orientation from a default one.
  const float orient[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  src.setOrientation(orient);
  src.setName("knee");
  src.setProperty("a", "b");
  src.computeMinMax();
  // Narrows the source's stored region to x 1..3, with size kept equal to upper - lower + 1.
  // getImageRegion still describes the full volume afterwards, and getSubImage must not disturb
  // the stored region, as the end of the test checks.
  Region current = src.getImageRegion();
  current.lower[1] = 1;
  current.size[1] = 3;
  src.setRegion(current);

  // The caller owns the returned image, so it goes straight into a unique_ptr.
  std::unique_ptr<Image> whole(src.getSubImage(src.getImageRegion()));
  ASSERT_NE(whole, nullptr);
  auto* w = dynamic_cast<ImageBase<int>*>(whole.get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->getDim(), src.getDim());
  EXPECT_EQ(elements(*w), elements(src));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(w->getSpacingArray()[k], src.getSpacingArray()[k]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(w->getPosition()[k], pos[k]);
  // Voxels, spacing and position are carried over, while orientation, name, properties and value
  // ranges start at their defaults. The source had its range computed above, so the zeros below
  // show that it is neither copied nor recomputed.
  EXPECT_EQ(w->getOrientation()[0], 1.0f);
  EXPECT_EQ(w->getOrientation()[1], 0.0f);
  EXPECT_EQ(w->getName(), "");
  EXPECT_EQ(w->getProperty("a"), "");
  EXPECT_EQ(w->getMinValue(), 0.0f);
  EXPECT_EQ(w->getMaxValue(), 0.0f);
  EXPECT_EQ(w->getUpperIntensity(2), 0.0f);

  // Channel 1 of three, x 1..2, y 2, z 0..1, frame 1.
  Region r;
  // Region axes run channel, x, y, z, frame, and both bounds are inclusive. The sizes come to 1,
  // 2, 1, 2, 1, hence the four elements expected below.
  const int lo[5] = {1, 1, 2, 0, 1}, hi[5] = {1, 2, 2, 1, 1};
  for (int k = 0; k < 5; ++k) {
    r.lower[k] = lo[k];
    r.upper[k] = hi[k];
    r.size[k] = hi[k] - lo[k] + 1;
  }
  std::unique_ptr<Image> part(src.getSubImage(r));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->getNumberOfChannels(), 1);
  ASSERT_EQ(part->getElementCount(), 4u);
  // The part counts from zero on each axis, so its voxel (x, 0, z) in frame 0 and channel 0 is the
  // source's (x + 1, 2, z) in frame 1 and channel 1.
  for (int z = 0; z < 2; ++z)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(part->getValue(x, 0, z, 0, 0), src.getValue(x + 1, 2, z, 1, 1)) << x << z;

  // The source's own region is as it was.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(src.getRegion().lower[k], current.lower[k]);
    EXPECT_EQ(src.getRegion().upper[k], current.upper[k]);
    EXPECT_EQ(src.getRegion().size[k], current.size[k]);
  }
}

TEST(SubImage, RefusesRegionsThatDoNotFit) {
  ImageBase<unsigned char> src;
  src.init(4, 3, 2, 1, 1);
  const Region whole = src.getImageRegion();
  struct Case {
    int index, lower, upper, size;
  };
  const Case cases[] = {
      {1, 0, 3, 3},   // size does not match the bounds
      {1, 0, 4, 5},   // beyond the width
      {2, -1, 1, 3},  // negative lower bound
      {3, 1, 0, 0},   // size 0 (upper below lower)
      {0, 0, 1, 2},   // a channel the image lacks
      {4, 0, 0, 0},   // size 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Starting from the full region each time leaves one faulty axis per case, so a refusal can be
    // put down to that axis.
    Region r = whole;
    r.lower[c.index] = c.lower;
    r.upper[c.index] = c.upper;
    r.size[c.index] = c.size;
    Capture cap;
    EXPECT_EQ(src.getSubImage(r), nullptr);
    EXPECT_EQ(cap.out().rfind("Error: ", 0), 0u) << cap.out();
    EXPECT_EQ(src.getRegion().upper[1], 3);
  }
  ImageBase<unsigned char> none;
  Capture cap;
  // Even a region of a single voxel is refused when the image has no buffer to copy from.
  EXPECT_EQ(none.getSubImage(Region(Dim(1, 1, 1, 1, 1))), nullptr);
  EXPECT_EQ(cap.out().rfind("Error: ", 0), 0u);
}

// ---------------------------------------------------------------- rotate90

TEST(Rotate90, TurnsEveryFrameAboutTheGivenAxis) {
  struct Case {
    int axis;
    Dim turned;
    int sx, sy, sz;  // which old spacing each new axis carries (0 x, 1 y, 2 z)
  };
  // A quarter turn keeps the extent along its axis and swaps the other two: 4 x 3 x 2 becomes 4 x
  // 2 x 3 about axis 0. Spacing moves with the extents. Dim lists channels first, then width,
  // height, depth and frames.
  const Case cases[] = {{0, Dim(2, 4, 2, 3, 2), 0, 2, 1},
                        {1, Dim(2, 2, 3, 4, 2), 2, 1, 0},
                        {2, Dim(2, 3, 4, 2, 2), 1, 0, 2}};
  // Three different extents, so that a swap of the wrong pair changes the size.
  const int W = 4, H = 3, D = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    ImageBase<short> img;
    img.init(W, H, D, 2, 2);
    fillBy(img, [](size_t i) { return double(i) - 40; });
    img.setSpacing(0.5f, 0.7f, 2.0f, 9.0f);
    // The voxels really start at -40, so reading -3 back after the turn shows that the value range
    // was kept and not recomputed. The intensity range set on the next line is cleared to 0
    // instead.
    img.setValueRange(-3, 3);
    img.setIntensityRange(10, 20, 0);
    ImageBase<short> before(img);
    Capture cap;
    img.rotate90(c.axis);
    EXPECT_EQ(cap.out(), "Rotated image around axis " + std::to_string(c.axis) + "\n");
    ASSERT_EQ(img.getDim(), c.turned);
    const float old[3] = {0.5f, 0.7f, 2.0f};
    EXPECT_EQ(img.getSpacing(0), old[c.sx]);
    EXPECT_EQ(img.getSpacing(1), old[c.sy]);
    EXPECT_EQ(img.getSpacing(2), old[c.sz]);
    EXPECT_EQ(img.getSpacing(3), 9.0f);
    EXPECT_EQ(img.getMinValue(), -3.0f);
    EXPECT_EQ(img.getLowerIntensity(0), 0.0f);
    EXPECT_EQ(img.getUpperIntensity(0), 0.0f);
    for (int f = 0; f < 2; ++f)
      for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            // New position of the old voxel (x, y, z). About axis 2, for example, (3, 0, z) moves
            // to (0, 0, z) and (0, 0, z) to (0, 3, z). The direction of the turn is fixed by which
            // coordinate is mirrored.
            int nx, ny, nz;
            if (c.axis == 0) { nx = x; ny = z; nz = H - 1 - y; }
            else if (c.axis == 1) { nx = D - 1 - z; ny = y; nz = x; }
            else { nx = y; ny = W - 1 - x; nz = z; }
            for (int ch = 0; ch < 2; ++ch)
              ASSERT_EQ(img.getValue(nx, ny, nz, f, ch),
                        before.getValue(x, y, z, f, ch));
          }
  }
}

TEST(Rotate90, TwoTurnsMirrorAndFourRestore) {
  ImageBase<float> img;
  img.init(5, 3, 2, 1, 1);
  fillBy(img, [](size_t i) { return double(i) * 0.5; });
  img.setVerbose(0);
  const std::vector<float> original = elements(img);
  // The first turn takes (x, y) to (y, 4 - x). The image is then 3 wide, so the second takes that
  // to (4 - x, 2 - y), a half turn within each slice.
  img.rotate90(2);
  img.rotate90(2);
  EXPECT_EQ(img.getDim(), Dim(1, 5, 3, 2, 1));
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(img.getValue(4 - x, 2 - y, z, 0, 0), original[size_t(x + 5 * y + 15 * z)]);
  img.rotate90(2);
  img.rotate90(2);
  EXPECT_EQ(elements(img), original);
  for (int axis = 0; axis < 2; ++axis) {
    for (int k = 0; k < 4; ++k) img.rotate90(axis);
    EXPECT_EQ(elements(img), original);
  }
}

TEST(Rotate90, RefusesOtherAxesAndOwnsTheNewBuffer) {
  std::vector<unsigned char> mine = {1, 2, 3, 4, 5, 6};
  ImageBase<unsigned char> img;
  img.detachBuffer();
  img.initFromBuffer(mine.data(), 3, 2, 1, 1, 1);
  // A refused axis leaves the image on the caller's array with its old size; the valid turn
  // further down is what replaces the buffer.
  for (int axis : {-1, 3}) {
    Capture cap;
    img.rotate90(axis);
    EXPECT_EQ(cap.out().rfind("Error: ", 0), 0u);
    EXPECT_TRUE(img.hasExternalBuffer());
    EXPECT_EQ(img.getDim(), Dim(1, 3, 2, 1, 1));
  }
  img.setVerbose(0);
  img.rotate90(2);
  EXPECT_FALSE(img.hasExternalBuffer());
  // The rows {1, 2, 3} and {4, 5, 6} become an image 2 wide and 3 high, whose first row is the old
  // last column: 3, 6.
  EXPECT_EQ(elements(img), (std::vector<unsigned char>{3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(mine, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
}

// ---------------------------------------------------------------- resample

namespace {

// The sample each mode takes at the source coordinates, through the virtual
// samplers, as the plain one-call-per-element loop would take it.
float referenceSample(Image& img, int mode, float xs, float ys, float zs, float ts, int ch) {
  // The cubic samplers and the nearest one take neither frame nor channel, so these modes give one
  // value per position. Bilinear truncates z to a slice; bilinear and trilinear truncate time to a
  // frame. Mode numbers without a case land on nearest.
  switch (mode) {
    case VARO::TriLinear: return img.getValueTriLinear(xs, ys, zs, int(ts), ch);
    case VARO::TriCubic: return img.getValueTriCubic(xs, ys, zs);
    case VARO::BiLinearCubic: return img.getValueBiLinearCubic(xs, ys, zs);
    case VARO::BiLinear: return img.getValueBiLinear(xs, ys, int(zs), int(ts), ch);
    case VARO::QuadriLinear: return img.getValueQuadriLinear(xs, ys, zs, ts, ch);
    default: return img.getValueNearest(xs, ys, zs);
  }
}

float limited(float c, int n) {
  // Pulls a coordinate at or past the last voxel back by 0.0001: for n = 5, 4 becomes 3.9999. A
  // coordinate of 1 or less is left alone, so axes of one or two voxels keep 0 and 1. The
  // subtraction runs in double and is rounded to float once; the comparison is bit for bit, so
  // keep that order.
  return (c >= float(n - 1) && c > 1.0f) ? float(double(n - 1) - double(0.0001f)) : c;
}

float factor(int oldSize, int newSize) {
  // Maps the first and last new samples onto the first and last old voxels: 7 to 11 gives 6 / 10 =
  // 0.6, and sample 10 lands on 6. With one new sample the coordinate is 0 whatever the factor,
  // and the 1 avoids dividing by zero.
  return newSize > 1 ? float(oldSize - 1) / float(newSize - 1) : 1.0f;
}

// resample against the plain loop over the virtual samplers, element for
// element (bit for bit through the voxel type).
template <typename T>
void expectResampleMatchesSamplers(const char* name) {
  SCOPED_TRACE(name);
  struct Size {
    int C, W, H, D, F;
  };
  const Size sources[] = {{1, 7, 6, 5, 1}, {2, 4, 3, 4, 3}, {1, 2, 1, 2, 2}};
  // The leading 0 is a placeholder for the channel count, which is taken from the source.
  const Size targets[] = {{0, 11, 4, 7, 1}, {0, 3, 9, 2, 2}, {0, 1, 1, 1, 1}, {0, 5, 6, 4, 3}};
  const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
  unsigned seed = 1;
  for (const Size& s : sources)
    for (const Size& t : targets)
      for (int mode : modes) {
        SCOPED_TRACE(testing::Message() << "source " << s.W << "x" << s.H << "x" << s.D << "x"
                                        << s.F << " C" << s.C << " to " << t.W << "x" << t.H
                                        << "x" << t.D << "x" << t.F << " mode " << mode);
        ImageBase<T> src;
        src.init(s.W, s.H, s.D, s.F, s.C);
        fillRandom(src, seed++);
        int m = mode;
        // Mirrors the mode fallbacks, which go by the requested depth and frames, not the
        // source's. The order matters: a quadrilinear request for one slice and one frame becomes
        // trilinear on the second line and stays so; with the lines swapped it would go on to
        // bilinear.
        if (t.D <= 1 && (m == 1 || m == 3)) m = 5;
        if (t.F <= 1 && m == 6) m = 1;
        // Keeps the fallback warnings of the many combinations out of the test log.
        Capture cap;
        std::unique_ptr<Image> out(src.resample(t.W, t.H, t.D, t.F, mode, true));
        ASSERT_NE(out, nullptr);
        auto* typed = dynamic_cast<ImageBase<T>*>(out.get());
        ASSERT_NE(typed, nullptr);
        ASSERT_EQ(typed->getDim(), Dim(s.C, t.W, t.H, t.D, t.F));
        ImageBase<T> expected;
        expected.init(t.W, t.H, t.D, t.F, s.C);
        // setNextValue writes at a running position, so the loops below have to follow storage
        // order, with the channel innermost and the frame outermost.
        expected.resetCursor();
        const float fx = factor(s.W, t.W), fy = factor(s.H, t.H), fz = factor(s.D, t.D),
                    ft = factor(s.F, t.F);
        for (int f = 0; f < t.F; ++f)
          for (int z = 0; z < t.D; ++z)
            for (int y = 0; y < t.H; ++y)
              for (int x = 0; x < t.W; ++x)
                for (int ch = 0; ch < s.C; ++ch)
                  expected.setNextValue(referenceSample(src, m, limited(float(x) * fx, s.W),
                                                        limited(float(y) * fy, s.H),
                                                        limited(float(z) * fz, s.D),
                                                        limited(float(f) * ft, s.F), ch));
        // Comparing bytes is stricter than == for floats, as it tells 0.0 from -0.0.
        ASSERT_EQ(std::memcmp(typed->getBuffer(), expected.getBuffer(),
                              expected.getElementCount() * sizeof(T)),
                  0);
      }
}

}  // namespace

TEST(Resample, EveryModeGivesExactlyTheSamplersValuesForEveryVoxelType) {
  expectResampleMatchesSamplers<char>("char");
  expectResampleMatchesSamplers<unsigned char>("unsigned char");
  expectResampleMatchesSamplers<short>("short");
  expectResampleMatchesSamplers<unsigned short>("unsigned short");
  expectResampleMatchesSamplers<int>("int");
  expectResampleMatchesSamplers<unsigned int>("unsigned int");
  expectResampleMatchesSamplers<float>("float");
  expectResampleMatchesSamplers<double>("double");
}

TEST(Resample, FactorsPutTheLastSampleJustInsideTheLastVoxel) {
  // A float ramp along x: the sample is the source coordinate itself.
  ImageBase<float> ramp;
  ramp.init(5, 1, 1, 1, 1);
  fillBy(ramp, [](size_t i) { return double(i); });
  // The factor is 4 / 8 = 0.5, so samples 0 to 7 read 0 to 3.5, and the last reads 3.9999 instead
  // of 4. The spacing shrinks by the same factor.
  std::unique_ptr<Image> up(ramp.resample(9, 1, 1, 1, VARO::TriLinear, true));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(up->getValue(x, 0, 0, 0, 0), 0.5f * float(x));
  EXPECT_EQ(up->getValue(8, 0, 0, 0, 0), float(4.0 - double(0.0001f)));
  EXPECT_EQ(up->getSpacing(0), 0.5f);

  // Same size in unsigned short: the last voxel comes out one below its value
  // when the voxel before it is smaller.
  ImageBase<unsigned short> same;
  same.init(3, 3, 3, 1, 1);
  fillBy(same, [](size_t i) { return double(i); });
  std::unique_ptr<Image> copy(same.resample(3, 3, 3, 1, VARO::TriLinear, true));
  const auto* c = dynamic_cast<ImageBase<unsigned short>*>(copy.get());
  for (size_t i = 0; i + 1 < 27; ++i)
    if (i % 3 != 2 && (i / 3) % 3 != 2 && i / 9 != 2) {
      EXPECT_EQ(c->getBuffer()[i], i);
    }
  // Each coordinate of the last voxel is pulled back from 2 to 1.9999, so the sample is about
  // 25.9987 and truncates to 25. The loop above skips voxels with index 2 on any axis for that
  // reason.
  EXPECT_EQ(c->getBuffer()[26], 25);

  // Above 2048 voxels, 0.0001 is below float resolution: the last sample is
  // the last voxel, its outside tap read at the border.
  ImageBase<float> wide;
  wide.init(3000, 2, 1, 1, 1);
  // Floats near 2999 are about 0.000244 apart, so 2999 - 0.0001 rounds back to 2999. The second
  // row adds 0.5, which gives the 2999.5 expected below.
  fillBy(wide, [](size_t i) { return double(i % 3000) + (i >= 3000 ? 0.5 : 0.0); });
  Capture quiet;  // depth 1: the trilinear request falls back with its warning
  std::unique_ptr<Image> w(wide.resample(3000, 2, 1, 1, VARO::TriLinear, true));
  EXPECT_EQ(w->getValue(2999, 1, 0, 0, 0), 2999.5f);
  // Four slices are requested from a single one, so no fallback applies and the cubic sampler runs
  // with its z coordinate at 0 throughout.
  std::unique_ptr<Image> cubic(wide.resample(3000, 2, 4, 1, VARO::TriCubic, true));
  EXPECT_EQ(cubic->getValue(2999, 1, 3, 0, 0), 2999.5f);
}

TEST(Resample, ModeFallbacksWarnOnStandardError) {
  const std::string slices =
      "Warning: TriLinear/Tricubic Interpolation requested, but only one dimension of slices "
      "found.\nSwitching to BiLinear Interpolation\n";
  const std::string time =
      "Warning: QuadriLinear Interpolation requested, but only one dimension of time found.\n"
      "Switching to TriLinear Interpolation\n";
  ImageBase<float> src;
  src.init(4, 4, 4, 2, 1);
  fillRandom(src, 7);
  struct Case {
    int depth, frames, mode;
    std::string err;
    int actsAs;
  };
  // The source stays at four slices and two frames; depth and frames here are the requested size,
  // which is what triggers a fallback.
  const Case cases[] = {{1, 2, VARO::TriLinear, slices, VARO::BiLinear},
                        {1, 2, VARO::TriCubic, slices, VARO::BiLinear},
                        {3, 1, VARO::QuadriLinear, time, VARO::TriLinear},
                        {1, 1, VARO::QuadriLinear, time, -100},  // trilinear in one slice
                        {3, 2, VARO::QuadriLinear, "", VARO::QuadriLinear},
                        {1, 2, VARO::BiLinearCubic, "", VARO::BiLinearCubic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " " << c.frames << " " << c.mode);
    std::unique_ptr<Image> a, b;
    {
      Capture cap;
      a.reset(src.resample(3, 5, c.depth, c.frames, c.mode, true));
      EXPECT_EQ(cap.err(), c.err);
      EXPECT_EQ(cap.out(), "");
    }
    ASSERT_NE(a, nullptr);
    // Asking for trilinear at depth 1 would itself fall back to bilinear, so no request exists to
    // compare this case with.
    if (c.actsAs == -100) continue;
    {
      Capture cap;
      b.reset(src.resample(3, 5, c.depth, c.frames, c.actsAs, true));
    }
    EXPECT_EQ(std::memcmp(a->getData(), b->getData(), a->getElementCount() * sizeof(float)), 0);
  }
  // Without a buffer the warnings still come, the result is null.
  ImageBase<float> none;
  Capture cap;
  EXPECT_EQ(none.resample(2, 2, 1, 1, VARO::TriLinear, true), nullptr);
  EXPECT_EQ(cap.err(), slices);
}

TEST(Resample, NewImageAgainstInPlace) {
  ImageBase<short> src;
  src.init(5, 4, 3, 1, 1);
  fillBy(src, [](size_t i) { return double(i) * 7 - 100; });
  src.setSpacing(1.0f, 2.0f, 3.0f, 4.0f);
  const float pos[3] = {5, 6, 7};
  src.setPosition(pos);
  const float orient[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  src.setOrientation(orient);
  src.setName("tibia");
  src.setProperty("k", "v");
  const std::vector<short> before = elements(src);

  Capture cap;
  std::unique_ptr<Image> made(src.resample(9, 7, 2, 1, VARO::TriLinear, true));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(elements(src), before);
  EXPECT_EQ(src.getDim(), Dim(1, 5, 4, 3, 1));
  EXPECT_EQ(src.getSpacing(0), 1.0f);
  // Spacing is scaled by (old - 1) / (new - 1), not by the ratio of sizes: 5 to 9 gives 4 / 8, 4
  // to 7 gives 3 / 6 and 3 to 2 gives 2 / 1, so 1, 2, 3 become 0.5, 1, 6.
  EXPECT_EQ(made->getSpacing(0), 0.5f);
  EXPECT_EQ(made->getSpacing(1), 1.0f);
  EXPECT_EQ(made->getSpacing(2), 6.0f);
  EXPECT_EQ(made->getSpacing(3), 4.0f);
  EXPECT_EQ(made->getPosition()[0], 0.0f);
  EXPECT_EQ(made->getOrientation()[0], 1.0f);
  EXPECT_EQ(made->getName(), "");
  EXPECT_EQ(made->getProperty("k"), "");
  EXPECT_EQ(made->getMinValue(), -100.0f);
  EXPECT_EQ(made->getMaxValue(), 312.0f);  // 313 at the last voxel, sampled just inside it

  // In-place mode returns null on success as well, so the result cannot be used to detect a
  // failure. Position, orientation, name and properties stay with the image, unlike in the new one
  // above.
  EXPECT_EQ(src.resample(9, 7, 2, 1, VARO::TriLinear, false), nullptr);
  EXPECT_EQ(cap.out(), "Image resampled, new size 9 x 7 x 2\n");
  EXPECT_EQ(std::memcmp(src.getData(), made->getData(), made->getElementCount() * sizeof(short)), 0);
  EXPECT_EQ(src.getSpacing(1), 1.0f);
  EXPECT_EQ(src.getPosition()[2], 7.0f);
  EXPECT_EQ(src.getOrientation()[1], 1.0f);
  EXPECT_EQ(src.getName(), "tibia");
  EXPECT_EQ(src.getProperty("k"), "v");
  EXPECT_EQ(src.getMinValue(), made->getMinValue());
  // The region follows the new width of 9, so its inclusive upper x bound is 8.
  EXPECT_EQ(src.getRegion().upper[1], 8);

  // resample2D keeps depth and frames.
  src.setVerbose(0);
  EXPECT_EQ(src.resample2D(3, 3, VARO::Nearest), nullptr);
  EXPECT_EQ(src.getDim(), Dim(1, 3, 3, 2, 1));
}

TEST(Resample, SharedModesFillEveryChannelAndFrameWithOneValue) {
  ImageBase<float> src;
  src.init(5, 5, 5, 2, 2);
  fillRandom(src, 3);
  for (int mode : {int(VARO::TriCubic), int(VARO::BiLinearCubic), int(VARO::Nearest), 2, 7, -1}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<Image> out(src.resample(4, 3, 6, 3, mode, true));
    ASSERT_NE(out, nullptr);
    for (int z = 0; z < 6; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          // The source holds random values that differ between channels and frames, so sampling
          // them separately would break the equality with this first value.
          const float v = out->getValue(x, y, z, 0, 0);
          for (int f = 0; f < 3; ++f)
            for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(out->getValue(x, y, z, f, ch), v);
        }
  }
}

TEST(Resample, RefusesSizesWithoutOrWithTooManyElements) {
  std::vector<unsigned short> mine(24, 9);
  ImageBase<unsigned short> img;
  img.detachBuffer();
  img.initFromBuffer(mine.data(), 4, 3, 2, 1, 1);
  // The first four rows have an extent of zero or less. The last two ask for 2^32 and 2^33
  // elements, products that wrap to 0 in 32-bit arithmetic and could pass for small sizes.
  const int bad[][4] = {{0, 3, 2, 1}, {4, -1, 2, 1}, {4, 3, 0, 1}, {4, 3, 2, 0},
                        {65536, 65536, 1, 1}, {2, 65536, 65536, 1}};
  for (const auto& s : bad)
    for (bool createNew : {true, false}) {
      Capture cap;
      EXPECT_EQ(img.resample(s[0], s[1], s[2], s[3], VARO::TriLinear, createNew), nullptr);
      EXPECT_EQ(cap.out().rfind("Error: ", 0), 0u) << cap.out();
      EXPECT_EQ(img.getDim(), Dim(1, 4, 3, 2, 1));
      // The same pointer shows that a refused call, in either mode, left the image on the caller's
      // array.
      EXPECT_EQ(img.getData(), mine.data());
    }
  // A successful in-place resample owns its new buffer; the old one is let go.
  img.setVerbose(0);
  img.resample(2, 2, 2, 1, VARO::Nearest, false);
  EXPECT_FALSE(img.hasExternalBuffer());
  EXPECT_NE(img.getData(), mine.data());
  EXPECT_EQ(img.getValue(1, 1, 1, 0, 0), 9.0f);
}

TEST(Resample, BorderTapsOfSmallAxesStayInsideTheBuffer) {
  // Axes of one and two voxels in a buffer of exactly their elements: the
  // cubic and linear neighbourhoods reach past them and read the border.
  for (int W : {1, 2, 3})
    for (int D : {1, 2, 3}) {
      // Allocated to the exact element count, so a memory checker can notice a read one voxel past
      // the end, which padding might hide.
      std::unique_ptr<float[]> voxels(new float[size_t(W) * 2 * D]);
      for (int i = 0; i < W * 2 * D; ++i) voxels[size_t(i)] = float(i);
      ImageBase<float> img;
      img.detachBuffer();
      img.initFromBuffer(voxels.get(), W, 2, D, 1, 1);
      for (int mode : {0, 1, 3, 4, 5, 6}) {
        Capture cap;
        std::unique_ptr<Image> out(img.resample(5, 3, 4, 1, mode, true));
        ASSERT_NE(out, nullptr);
        for (size_t i = 0; i < out->getElementCount(); ++i)
          ASSERT_TRUE(std::isfinite(out->getValueAt(i))) << W << " " << D << " " << mode;
      }
    }
}

// ---------------------------------------------------------------- power of two

TEST(ScaleToPowerOfTwo, ResamplesToTheNextPowersOfTwo) {
  ImageBase<unsigned char> img;
  img.init(100, 64, 1, 1, 1);
  fillBy(img, [](size_t i) { return double(i % 256); });
  {
    Capture cap;
    img.scaleToPowerOfTwo(VARO::TriLinear);
    EXPECT_EQ(cap.out(),
              "Image resampled, new size 128 x 64 x 1\n"
              "Scaled to power of two, new width = 128, height = 64, depth = 1\n");
  }
  EXPECT_EQ(img.getDim(), Dim(1, 128, 64, 1, 1));

  ImageBase<unsigned char> already;
  already.init(64, 32, 16, 1, 1);
  fillBy(already, [](size_t i) { return double(i % 256); });
  const std::vector<unsigned char> before = elements(already);
  {
    Capture cap;
    // A resample to the same size would still alter the last voxels through the pulled-back
    // coordinate. Sizes that are already powers of two therefore have to skip resampling, which
    // the silent output and equal voxels show.
    already.scaleToPowerOfTwo(VARO::TriLinear);
    already.scaleToPowerOfTwo2D(VARO::TriLinear);
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "");
  }
  EXPECT_EQ(elements(already), before);

  ImageBase<float> flat;
  flat.init(100, 60, 3, 2, 1);
  {
    Capture cap;
    // The 2D variant scales width and height, 100 to 128 and 60 to 64. The depth of 3 stays
    // although it is no power of two, both frames are kept, and just the resample message is
    // printed.
    flat.scaleToPowerOfTwo2D(VARO::BiLinear);
    EXPECT_EQ(cap.out(), "Image resampled, new size 128 x 64 x 3\n");
  }
  EXPECT_EQ(flat.getDim(), Dim(1, 128, 64, 3, 2));

  ImageBase<float> none;  // no buffer: left alone
  none.scaleToPowerOfTwo(VARO::TriLinear);
  none.scaleToPowerOfTwo2D(VARO::TriLinear);
  EXPECT_EQ(none.getElementCount(), 0u);
}
