// In-plane gradients and Hessians, and three-dimensional gradients.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Common/CannyEdges.h"
#include "Common/ImageBase.h"
#include "filter_test_support.h"

using VARO::Image;
using VARO::ImageBase;
using namespace filtertest;

namespace {

// Returns an image whose frame 0 is filled from value(x, y, z, channel); further frames are not
// written. Here channels come before frames in the parameter list, the reverse of init, so check
// the order when adding arguments.
template <typename T, typename F>
std::unique_ptr<ImageBase<T>> volumeOf(int w, int h, int d, F value, int c = 1, int frames = 1) {
  std::unique_ptr<ImageBase<T>> img(new ImageBase<T>());
  img->init(w, h, d, frames, c);
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k) img->setValue(value(x, y, z, k), x, y, z, 0, k);
  return img;
}

// Rows run along y: the row above counts positive, the row below negative. A rise of 1 per row
// gives 4 * (y - 1) - 4 * (y + 1) = -8. The tests below expect the same results from this kernel
// as from a null kernel pointer.
const float kSobelLike[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};

}  // namespace

// ---------------------------------------------------------------- in-plane gradient

TEST(Gradient, LinearSliceWithAndWithoutBorder) {
  auto src = volumeOf<float>(6, 5, 2, [](int x, int y, int, int) { return float(3 * x + 5 * y); });
  // Unequal spacings show that the sums are not divided by the voxel size: the expected values
  // below come from the kernel alone.
  src->setSpacing(0.5f, 2.0f, 3.0f, 4.0f);
  std::unique_ptr<Image> inner(src->computeGradient(0, nullptr, false, nullptr));
  ASSERT_TRUE(inner);
  // Without the border one voxel is lost on each side in the plane, 6 x 5 to 4 x 3, while the
  // depth stays, because slices are treated separately.
  EXPECT_EQ(inner->getWidth(), 4);
  EXPECT_EQ(inner->getHeight(), 3);
  EXPECT_EQ(inner->getDepth(), 2);
  EXPECT_EQ(inner->getNumberOfChannels(), 2);
  EXPECT_EQ(inner->getSpacing(1), 2.0f);
  // Component 0 is the change along y, 5 * -8 = -40, and component 1 the change along x, 3 * -8 =
  // -24. Both are negative for rising values.
  for (size_t i = 0; i < inner->getElementCount(); ++i)
    EXPECT_EQ(inner->getValueAt(i), i % 2 == 0 ? -40.0f : -24.0f);
  // Both channels carry one common range, so channel 1 reports -40 although it holds only -24.
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(inner->getLowerIntensity(c), -40.0f);
    EXPECT_EQ(inner->getUpperIntensity(c), -24.0f);
  }

  std::unique_ptr<Image> full(src->computeGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr));
  ASSERT_EQ(full->getWidth(), 6);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool border = x == 0 || y == 0 || x == 5 || y == 4;
        EXPECT_EQ(full->getValue(x, y, z, 0, 0), border ? 0.0f : -40.0f);
        EXPECT_EQ(full->getValue(x, y, z, 0, 1), border ? 0.0f : -24.0f);
      }
  EXPECT_EQ(full->getLowerIntensity(1), -40.0f);
  // The zeros of the kept border count towards the range; without them the upper value would be
  // -24.
  EXPECT_EQ(full->getUpperIntensity(1), 0.0f);

  // 2 x 2 without the border: empty, ranges untouched by any value.
  auto tiny = volumeOf<float>(2, 2, 1, [](int x, int, int, int) { return float(x); });
  std::unique_ptr<Image> none(tiny->computeGradient(0, nullptr, false, nullptr));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->getElementCount(), 0u);
  // The range keeps its starting values, with lower above upper, when there was no voxel to take
  // in.
  EXPECT_EQ(none->getLowerIntensity(0), 1e16f);
  EXPECT_EQ(none->getUpperIntensity(1), -1e16f);
  // Below 2 voxels: sizes clamped at 0.
  auto line = volumeOf<float>(1, 4, 1, [](int, int y, int, int) { return float(y); });
  std::unique_ptr<Image> empty(line->computeGradient(0, nullptr, false, nullptr));
  ASSERT_TRUE(empty);
  // The width would be 1 - 2 = -1 and is clamped to 0, while the height is still 4 - 2 = 2. The
  // result is an empty image, not a null pointer.
  EXPECT_EQ(empty->getWidth(), 0);
  EXPECT_EQ(empty->getHeight(), 2);
  EXPECT_EQ(empty->getElementCount(), 0u);
}

TEST(Gradient, CodesTruncationAndNaNNeighbours) {
  auto u = volumeOf<unsigned short>(4, 4, 1, [](int x, int, int, int) { return float(x); });
  {
    CaptureOut out;
    // Code 0 takes the source's own type, which is unsigned here, so it fails just like an
    // explicit unsigned code. Gradients of unsigned sources need a signed result code, as in the
    // GL_FLOAT call below.
    EXPECT_EQ(u->computeGradient(0, nullptr, true, nullptr), nullptr);
    EXPECT_EQ(u->computeGradient(VARO::VARO_GL_UNSIGNED_INT, nullptr, true, nullptr), nullptr);
    EXPECT_EQ(out.str(), "Error: unsigned data type, cannot compute gradient!\n"
                         "Error: unsigned data type, cannot compute gradient!\n");
  }
  std::unique_ptr<Image> f(u->computeGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr));
  EXPECT_TRUE(dynamic_cast<ImageBase<float>*>(f.get()));
  {
    CaptureOut out;
    EXPECT_EQ(u->computeGradient(0x1408, nullptr, true, nullptr), nullptr);
    EXPECT_EQ(out.str().rfind("Error: ", 0), 0u);
  }

  // GL_BYTE from float: the truncated sums (-3.6 is stored as -3).
  auto g = volumeOf<float>(3, 3, 1, [](int, int y, int, int) { return float(3 * y); });
  // The middle row is 0 and the top row of the source is 0, so only the bottom row counts: 6 *
  // -0.6 = -3.6.
  const float k[9] = {0.15f, 0.3f, 0.15f, 0, 0, 0, -0.15f, -0.3f, -0.15f};
  std::unique_ptr<Image> b(g->computeGradient(VARO::VARO_GL_BYTE, k, false, nullptr));
  ASSERT_TRUE(dynamic_cast<ImageBase<char>*>(b.get()));
  float expect0 = 0;
  // i / 3 is the row of weight i, so 3 * (i / 3) is the source value beneath it.
  for (int i = 0; i < 9; ++i) expect0 += k[i] * float(3 * (i / 3));
  EXPECT_EQ(b->getValueAt(0), std::trunc(expect0));
  EXPECT_EQ(b->getValueAt(0), -3.0f);

  // NaN at (x, y) leaves both components there finite; at (x - 1, y) it
  // makes component 1 NaN and leaves component 0 finite; no range takes it.
  auto n = volumeOf<float>(5, 5, 1, [](int x, int y, int, int) { return float(x * y); });
  // The centre weight is 0 in both directions, so a voxel does not read itself. Seen from (3, 2)
  // the NaN sits at dx = -1, dy = 0: a zero weight for the y component, a non-zero one for the x
  // component. The results differ in this way because entries with weight 0 are skipped, not
  // multiplied.
  n->setValue(std::numeric_limits<float>::quiet_NaN(), 2, 2, 0, 0, 0);
  std::unique_ptr<Image> r(n->computeGradient(0, nullptr, true, nullptr));
  EXPECT_FALSE(std::isnan(r->getValue(2, 2, 0, 0, 0)));
  EXPECT_FALSE(std::isnan(r->getValue(2, 2, 0, 0, 1)));
  EXPECT_TRUE(std::isnan(r->getValue(3, 2, 0, 0, 1)));
  EXPECT_FALSE(std::isnan(r->getValue(3, 2, 0, 0, 0)));
  EXPECT_FALSE(std::isnan(r->getLowerIntensity(0)));
  EXPECT_FALSE(std::isnan(r->getUpperIntensity(0)));
}

TEST(Gradient, MultiChannelSourceReadsChannelZero) {
  // Channels 1 and 2 hold 1000, so reading one of them would break the match with the one-channel
  // image.
  auto src = volumeOf<short>(5, 4, 2, [](int x, int y, int z, int c) { return c == 0 ? float(x * x + 2 * y + z) : 1000.0f; }, 3);
  auto plain = volumeOf<short>(5, 4, 2, [](int x, int y, int z, int) { return float(x * x + 2 * y + z); });
  std::unique_ptr<Image> a(src->computeGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr));
  std::unique_ptr<Image> b(plain->computeGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr));
  EXPECT_EQ(valuesOf(a.get()), valuesOf(b.get()));
  // Here the appended source value is compared too, so it must also come from channel 0.
  std::unique_ptr<Image> c(src->compute3DGradient(VARO::VARO_GL_FLOAT, nullptr, true, true, nullptr));
  std::unique_ptr<Image> d(plain->compute3DGradient(VARO::VARO_GL_FLOAT, nullptr, true, true, nullptr));
  EXPECT_EQ(valuesOf(c.get()), valuesOf(d.get()));
}

// ---------------------------------------------------------------- Hessian

TEST(Hessian, QuadraticSlices) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    float (*f)(int, int);
    float h0, h1, h2;
  };
  // Channels are the second derivatives yy, xy and xx, each scaled by two passes of -8. For x^2
  // the first pass gives -16 x, and the second turns that into -16 * -8 = 128. For xy the factor
  // is 8 * 8 = 64.
  const Case cases[] = {
      {"x^2", [](int x, int) { return float(x * x); }, 0, 0, 128},
      {"y^2", [](int, int y) { return float(y * y); }, 128, 0, 0},
      {"xy", [](int x, int y) { return float(x * y); }, 0, 64, 0},
  };
  for (const Case& c : cases) {
    auto src = volumeOf<float>(7, 6, 1, [&](int x, int y, int, int) { return c.f(x, y); });
    for (const float* kernel : {kSobelLike, static_cast<const float*>(nullptr)}) {
      std::unique_ptr<Image> h(src->computeHessian(0, kernel, nullptr));
      ASSERT_TRUE(h);
      ASSERT_EQ(h->getNumberOfChannels(), 3);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
          const bool border = x == 0 || y == 0 || x == 6 || y == 5;
          // Each pass needs a neighbour on both sides, so exact values start two voxels in: x 2..4
          // and y 2..3. The ring between them and the border reads zeros from the border of the
          // first pass; its values are not checked.
          const bool inner = x >= 2 && y >= 2 && x <= 4 && y <= 3;
          if (border) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(h->getValue(x, y, 0, 0, k), 0.0f);
          } else if (inner) {
            EXPECT_EQ(h->getValue(x, y, 0, 0, 0), c.h0) << c.name;
            EXPECT_EQ(h->getValue(x, y, 0, 0, 1), c.h1) << c.name;
            EXPECT_EQ(h->getValue(x, y, 0, 0, 2), c.h2) << c.name;
          }
        }
    }
  }
}

TEST(Hessian, TwoChannelSourceAndFirstPassTypes) {
  // Two channels: channel 0 for h0 and h1, channel 1 for h2; a third
  // channel is ignored.
  auto two = volumeOf<double>(6, 5, 2, [](int x, int y, int z, int c) { return c == 0 ? x * 0.3 + y * y : c == 1 ? x * y + z : 1e9; }, 3);
  std::unique_ptr<Image> h(two->computeHessian(VARO::VARO_GL_FLOAT, kSobelLike, nullptr));
  const Reference ref = referenceHessian2(*two, kSobelLike);
  EXPECT_TRUE(storedAs(h.get(), ref.values));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(h->getLowerIntensity(c), ref.lo[c]);
    EXPECT_EQ(h->getUpperIntensity(c), ref.hi[c]);
  }

  // One-channel short source: the first pass is stored as short (fractional
  // weights truncate it); a float source keeps it unchanged.
  const float k[9] = {0.3f, 0.6f, 0.3f, 0, 0, 0, -0.3f, -0.6f, -0.3f};
  // At (1, 1) the first y component is about -4.8, kept by the float image but stored as -4 by the
  // short one. The second pass starts from that stored value, so the Hessians of the two sources
  // can differ even when the result is float.
  auto s = volumeOf<short>(6, 6, 1, [](int x, int y, int, int) { return float(x * y + y); });
  auto f = volumeOf<float>(6, 6, 1, [](int x, int y, int, int) { return float(x * y + y); });
  for (Image* img : {static_cast<Image*>(s.get()), static_cast<Image*>(f.get())}) {
    // The two steps are done by hand: a gradient in the source's own type with the border kept,
    // then the Hessian of that two-channel image. The direct call must give the same values.
    std::unique_ptr<Image> first(img->computeGradient(0, k, true, nullptr));
    std::unique_ptr<Image> expected(first->computeHessian(VARO::VARO_GL_FLOAT, k, nullptr));
    std::unique_ptr<Image> got(img->computeHessian(VARO::VARO_GL_FLOAT, k, nullptr));
    EXPECT_EQ(valuesOf(got.get()), valuesOf(expected.get()));
  }
  std::unique_ptr<Image> fs(s->computeGradient(0, k, true, nullptr));
  std::unique_ptr<Image> ff(f->computeGradient(0, k, true, nullptr));
  // Without this difference, the comparison above would pass even if the first pass used float for
  // both sources.
  EXPECT_NE(valuesOf(fs.get()), valuesOf(ff.get()));  // the truncation shows

  // An unsigned short source into GL_FLOAT: the first pass takes GL_FLOAT.
  auto u = volumeOf<unsigned short>(6, 6, 1, [](int x, int y, int, int) { return float(x * x); });
  auto uf = volumeOf<float>(6, 6, 1, [](int x, int y, int, int) { return float(x * x); });
  // Capturing starts before the successful calls, so the exact text compared at the end also shows
  // that they printed nothing.
  CaptureOut out;
  std::unique_ptr<Image> hu(u->computeHessian(VARO::VARO_GL_FLOAT, nullptr, nullptr));
  std::unique_ptr<Image> hf(uf->computeHessian(VARO::VARO_GL_FLOAT, nullptr, nullptr));
  ASSERT_TRUE(hu);
  EXPECT_EQ(valuesOf(hu.get()), valuesOf(hf.get()));
  // Code 0 means unsigned short here and is refused. One message about the hessian appears, and
  // none about a gradient from the first pass.
  EXPECT_EQ(u->computeHessian(0, nullptr, nullptr), nullptr);
  EXPECT_EQ(out.str(), "Error: unsigned data type, cannot compute hessian!\n");
}

// ---------------------------------------------------------------- 3-D gradient

TEST(Gradient3D, LinearVolumesAlongEachAxis) {
  // Each pass lets the volume rise by 1 along one axis, so exactly one component may differ from
  // 0.
  for (int axis = 0; axis < 3; ++axis) {
    auto src = volumeOf<float>(5, 6, 7, [&](int x, int y, int z, int) { return float(axis == 0 ? x : axis == 1 ? y : z); });
    src->setVerbose(0);
    // The overload with five arguments returns the components; the one with four returns their
    // magnitude in a single channel.
    std::unique_ptr<Image> comps(src->compute3DGradient(0, nullptr, false, false, nullptr));
    std::unique_ptr<Image> mag(src->compute3DGradient(0, nullptr, false, nullptr));
    ASSERT_TRUE(comps && mag);
    EXPECT_EQ(comps->getWidth(), 3);
    EXPECT_EQ(comps->getHeight(), 4);
    EXPECT_EQ(comps->getDepth(), 5);
    EXPECT_EQ(comps->getNumberOfChannels(), 3);
    for (size_t i = 0; i < comps->getElementCount(); ++i)
      EXPECT_EQ(comps->getValueAt(i), int(i % 3) == axis ? -20.0f : 0.0f);
    for (size_t i = 0; i < mag->getElementCount(); ++i) EXPECT_EQ(mag->getValueAt(i), 20.0f);
    // The magnitude image carries the range of the components, -20..0, although its voxels hold
    // 20. Code that scales by this range must allow for that.
    for (Image* r : {comps.get(), mag.get()}) {
      EXPECT_EQ(r->getLowerIntensity(0), -20.0f);
      EXPECT_EQ(r->getUpperIntensity(0), 0.0f);
    }
    // keepSize: the faces hold 0 in every component.
    std::unique_ptr<Image> full(src->compute3DGradient(0, nullptr, true, false, nullptr));
    ASSERT_EQ(full->getWidth(), 5);
    for (int z = 0; z < 7; ++z)
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x) {
          const bool face = x == 0 || y == 0 || z == 0 || x == 4 || y == 5 || z == 6;
          for (int c = 0; c < 3; ++c)
            EXPECT_EQ(full->getValue(x, y, z, 0, c), face || c != axis ? 0.0f : -20.0f);
        }
  }
}

TEST(Gradient3D, AppendedValueClampingAndMessages) {
  // The slopes 5000, 1 and -1 give components of -100000, -20 and 20: one far beyond short, two
  // that fit even a signed byte.
  auto src = volumeOf<int>(4, 4, 4, [](int x, int y, int z, int) { return float(5000 * x + y - z); });
  // This range does not match the voxel values, so finding it on the appended channel shows that
  // it was copied and not computed.
  src->setIntensityRange(-7, 99, 0);
  // appendValue: channel 3 holds the source value, its range the source's window.
  {
    CaptureOut out;
    std::unique_ptr<Image> r(src->compute3DGradient(VARO::VARO_GL_FLOAT, nullptr, true, true, nullptr));
    ASSERT_EQ(r->getNumberOfChannels(), 4);
    // The loop covers the faces as well: the gradient is 0 there, but the source value is still
    // appended.
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(r->getValue(x, y, z, 0, 3), float(5000 * x + y - z));
    EXPECT_EQ(r->getLowerIntensity(3), -7.0f);
    EXPECT_EQ(r->getUpperIntensity(3), 99.0f);
    EXPECT_EQ(out.str(), "Computing 3D gradient...\nDone. Range = [-100000..20]\n");
  }
  // GL_SHORT: gx = -100000 clamped and counted (8 interior voxels), the
  // magnitude stored as 32767, appended values beyond the range clamped.
  {
    CaptureOut out;
    std::unique_ptr<Image> r(src->compute3DGradient(VARO::VARO_GL_SHORT, nullptr, true, true, nullptr));
    // Clamping comes before the range is formed, so the lower value printed below is -32768 and
    // not -100000.
    EXPECT_EQ(r->getValue(1, 1, 1, 0, 0), -32768.0f);
    EXPECT_EQ(r->getValue(3, 1, 1, 0, 3), 15000.0f);
    EXPECT_EQ(out.str(), "Computing 3D gradient...\nDone. Range = [-32768..20]\n"
                         "Warning: 8 values exceeded.\n");
    std::unique_ptr<Image> m(src->compute3DGradient(VARO::VARO_GL_SHORT, nullptr, true, nullptr));
    EXPECT_EQ(m->getValue(1, 1, 1, 0, 0), 32767.0f);
    std::unique_ptr<Image> b(src->compute3DGradient(VARO::VARO_GL_BYTE, nullptr, true, true, nullptr));
    // The source value at (3, 1, 1) is 15000 + 1 - 1 = 15000. It fits short unchanged but is
    // clamped to 127 for GL_BYTE.
    EXPECT_EQ(b->getValue(3, 1, 1, 0, 3), 127.0f);
    EXPECT_EQ(b->getValue(1, 1, 1, 0, 1), -20.0f);
  }
  // Quiet while not verbose; the warning stays.
  src->setVerbose(0);
  {
    CaptureOut out;
    std::unique_ptr<Image> r(src->compute3DGradient(VARO::VARO_GL_INT, nullptr, true, nullptr));
    EXPECT_EQ(out.str(), "");
    // Both gx and the magnitude exceed the short range in each of the 2 * 2 * 2 interior voxels,
    // yet the count is 8 and not 16. Leaving the border out does not change it, since face voxels
    // hold 0.
    std::unique_ptr<Image> s(src->compute3DGradient(VARO::VARO_GL_SHORT, nullptr, false, nullptr));
    EXPECT_EQ(out.str(), "Warning: 8 values exceeded.\n");
  }
  // Refusals.
  {
    CaptureOut out;
    auto u = volumeOf<unsigned char>(3, 3, 3, [](int, int, int, int) { return 1.0f; });
    EXPECT_EQ(u->compute3DGradient(0, nullptr, true, nullptr), nullptr);
    EXPECT_EQ(src->compute3DGradient(VARO::VARO_GL_UNSIGNED_SHORT, nullptr, true, false, nullptr), nullptr);
    EXPECT_EQ(out.str(), "Error: unsigned data type, cannot compute gradient!\n"
                         "Error: unsigned data type, cannot compute gradient!\n");
    // A second capture begins empty, so the prefix check sees the text of this call and not the
    // messages above.
    CaptureOut out2;
    EXPECT_EQ(src->compute3DGradient(0x1408, nullptr, true, nullptr), nullptr);
    EXPECT_EQ(out2.str().rfind("Error: ", 0), 0u);
  }
}

TEST(Gradient3D, EmptyAndGivenResults) {
  auto cube = volumeOf<float>(2, 2, 2, [](int x, int, int, int) { return float(x); });
  {
    // No voxel has a full neighbourhood in a 2 x 2 x 2 cube. The call still succeeds and prints
    // its starting range, lower above upper.
    CaptureOut out;
    std::unique_ptr<Image> r(cube->compute3DGradient(0, nullptr, false, false, nullptr));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getElementCount(), 0u);
    EXPECT_EQ(r->getLowerIntensity(2), 1e16f);
    EXPECT_EQ(out.str(), "Computing 3D gradient...\nDone. Range = [1e+16..-1e+16]\n");
  }
  // A given result keeps its size, spacing and spare elements.
  auto src = volumeOf<short>(4, 4, 4, [](int x, int y, int z, int) { return float(x * y * z); });
  src->setVerbose(0);
  ImageBase<double> given;
  given.init(5, 4, 4, 1, 3);
  given.setSpacing(2, 3, 4, 5);
  for (size_t i = 0; i < given.getElementCount(); ++i) given.getBuffer()[i] = -9;
  // The result needs 4 * 4 * 4 * 3 = 192 values and the given image has 240 elements. The values
  // are packed from element 0 on, not placed by coordinates as the 3-D window filter does, so the
  // voxel positions of a wider image do not match the source.
  EXPECT_EQ(src->compute3DGradient(VARO::VARO_GL_FLOAT, nullptr, true, false, &given), &given);
  EXPECT_EQ(given.getWidth(), 5);
  EXPECT_EQ(given.getSpacing(0), 2.0f);
  // The lower bound 1 above the upper bound 0 stands for no clamping.
  const Reference ref = referenceGradient3D(*src, default3DKernel(), true, 0, 1, 0, nullptr);
  EXPECT_TRUE(storedAs(&given, ref.values));
  // The 48 elements after the packed values must still hold the -9 written before the call.
  for (size_t i = ref.values.size(); i < given.getElementCount(); ++i) EXPECT_EQ(given.getBuffer()[i], -9.0);
}

// ---------------------------------------------------------------- exactness

template <typename T>
class GradientExactness : public ::testing::Test {};
TYPED_TEST_SUITE(GradientExactness, AllVoxelTypes);

// Every voxel type and signed result code, the default kernel and random
// kernels with zeros: the plain loops' values and ranges.
TYPED_TEST(GradientExactness, MatchesThePlainLoops) {
  typedef TypeParam T;
  // Unsigned integer types have odd OpenGL codes, so the lowest bit tells them apart.
  const bool unsignedSource = (VARO::ImageBase<T>().getGLDataType() & 1u) != 0;
  std::mt19937 rng(17);
  for (int channels : {1, 2}) {
    ImageBase<T> src;
    src.init(19, 13, 7, 1, channels);
    // With progress text off, the output checked below can hold nothing but the warning.
    src.setVerbose(0);
    fillRandom(src, 23 + unsigned(channels));
    std::vector<float> k9(9), k27(27);
    // About a quarter of the weights are set to 0, so the skipping of zero entries is exercised
    // with random kernels too.
    for (float& x : k9) x = rng() % 4 == 0 ? 0.0f : std::uniform_real_distribution<float>(-3, 3)(rng);
    for (float& x : k27) x = rng() % 4 == 0 ? 0.0f : std::uniform_real_distribution<float>(-3, 3)(rng);
    for (VARO::GLenum code : kAllCodes) {
      if (code & 1u) continue;
      // An empty pair, 1 above 0, means no clamping. The two narrow signed codes below replace it
      // with the limits of their type.
      float lower = 1, upper = 0;
      if (code == VARO::VARO_GL_BYTE) lower = -128, upper = 127;
      if (code == VARO::VARO_GL_SHORT) lower = -32768, upper = 32767;
      for (const float* k : {static_cast<const float*>(nullptr), static_cast<const float*>(k9.data())}) {
        for (bool keep : {false, true}) {
          std::unique_ptr<Image> g(src.computeGradient(code, k, keep, nullptr));
          const Reference ref = referenceGradient(src, k ? k : kSobelLike, keep);
          EXPECT_TRUE(storedAs(g.get(), ref.values)) << "gradient code " << code << " keep " << keep;
          // The gradient has one range for both channels, so channel 1 is compared with entry 0 of
          // the reference.
          EXPECT_EQ(g->getLowerIntensity(1), ref.lo[0]);
          EXPECT_EQ(g->getUpperIntensity(1), ref.hi[0]);
        }
        // The reference covers the second pass alone, which is what a two-channel source gets. The
        // chained passes of a one-channel source are compared in the Hessian tests above.
        if (channels == 2) {
          std::unique_ptr<Image> h(src.computeHessian(code, k, nullptr));
          const Reference ref = referenceHessian2(src, k ? k : kSobelLike);
          EXPECT_TRUE(storedAs(h.get(), ref.values)) << "hessian code " << code;
          for (int c = 0; c < 3; ++c) EXPECT_EQ(h->getUpperIntensity(c), ref.hi[c]);
        }
      }
      for (const float* k : {static_cast<const float*>(nullptr), static_cast<const float*>(k27.data())}) {
        for (bool keep : {false, true})
          for (int append : {-1, 0, 1}) {
            // The reference counts the clamped values afresh for each combination, and the count
            // must match the number in the warning.
            size_t exceeded = 0;
            const Reference ref = referenceGradient3D(src, k ? k : default3DKernel(), keep, append, lower, upper, &exceeded);
            CaptureOut out;
            std::unique_ptr<Image> g(append < 0 ? src.compute3DGradient(code, k, keep, nullptr)
                                                : src.compute3DGradient(code, k, keep, append > 0, nullptr));
            EXPECT_TRUE(storedAs(g.get(), ref.values)) << "3-D code " << code << " keep " << keep << " append " << append;
            EXPECT_EQ(g->getLowerIntensity(0), ref.lo[0]);
            EXPECT_EQ(g->getUpperIntensity(0), ref.hi[0]);
            // The warning appears even though the source is not verbose, and a count of 0 must
            // print nothing.
            EXPECT_EQ(out.str(), exceeded ? "Warning: " + std::to_string(exceeded) + " values exceeded.\n" : "");
          }
      }
    }
    (void)unsignedSource;
  }
}

TEST(Gradient, SourceWithElementsButNoBufferIsRefused) {
  ImageBase<short> img;
  // The buffer is detached before init, which leaves an image that reports a size but has no
  // memory. The two assertions below confirm that state, since the refusals would prove nothing
  // without it.
  img.detachBuffer();
  img.init(4, 4, 4, 1, 1);
  ASSERT_GT(img.getElementCount(), 0u);
  ASSERT_EQ(img.getBuffer(), nullptr);
  // Just the first weight is 1 and the other 26 are 0; the weights themselves are valid, so the
  // refusal must come from the missing buffer.
  const float w[27] = {1};
  CaptureOut out;
  EXPECT_EQ(img.computeFilteredImage(VARO::VARO_GL_FLOAT, w, 3, nullptr, 0), nullptr);
  EXPECT_EQ(img.compute3DFilteredImage(VARO::VARO_GL_FLOAT, w, 3, nullptr, 0), nullptr);
  EXPECT_EQ(img.computeGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr), nullptr);
  EXPECT_EQ(img.computeHessian(VARO::VARO_GL_FLOAT, nullptr, nullptr), nullptr);
  EXPECT_EQ(img.compute3DGradient(VARO::VARO_GL_FLOAT, nullptr, true, nullptr), nullptr);
  // The edge search reports failure with -1, where the image methods return a null pointer.
  EXPECT_EQ(VARO::compute3DCannyEdges(&img, 1), -1);
  const std::string text = out.str();
  size_t lines = 0;
  // The search resumes one character past each match and stops at npos. Six calls were refused, so
  // six messages are expected, one from each.
  for (size_t p = 0; (p = text.find("Error: ", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 6u);
}
