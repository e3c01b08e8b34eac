// Canny-style edge filters on a slice and on a volume.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Common/CannyEdges.h"
#include "Common/ImageBase.h"
#include "filter_test_support.h"

using VARO::Image;
using VARO::ImageBase;
using namespace filtertest;

namespace {

// Builds an image of w by h with the remaining three sizes at 1, calling value(x, y) once per
// pixel, row by row. That order matters when value draws from a random generator, as in the
// threshold test. The caller owns the result.
template <typename T, typename F>
std::unique_ptr<ImageBase<T>> slice(int w, int h, F value) {
  std::unique_ptr<ImageBase<T>> img(new ImageBase<T>());
  img->init(w, h, 1, 1, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->setValue(value(x, y), x, y, 0, 0, 0);
  return img;
}

// Runs the filter and takes ownership of the image it returns. A null result becomes an empty
// vector, which cannot compare equal to a full plane.
std::vector<float> edgeMap(Image* img, float low) {
  std::unique_ptr<Image> r(VARO::computeCannyEdges(img, low));
  return r ? valuesOf(r.get()) : std::vector<float>();
}

// The suppressed plane of a slice, voxel by voxel as the filter describes it.
std::vector<float> suppressedPlane(Image* img) {
  const int w = img->getWidth(), h = img->getHeight();
  std::vector<float> m(size_t(w * h), 0), a(m), b(m), s(m);
  // Read with i % 3 as the column and i / 3 as the row, the weights give top minus bottom (A);
  // with the roles swapped they give left minus right (B). A step from 0 to 100 along x yields B =
  // -400 / 9, about -44.4, and A = 0.
  const float k[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
  // Only interior pixels have a full 3 by 3 neighbourhood. The border keeps magnitude 0, so it
  // never outweighs an interior pixel in the second pass.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      float A = 0, B = 0;
      for (int i = 0; i < 9; ++i) {
        A += k[i] * img->getValue(x + i % 3 - 1, y + i / 3 - 1, 0, 0, 0);
        B += k[i] * img->getValue(x + i / 3 - 1, y + i % 3 - 1, 0, 0, 0);
      }
      A /= 9;
      B /= 9;
      a[y * w + x] = A;
      b[y * w + x] = B;
      m[y * w + x] = std::sqrt(B * B + A * A);
    }
  // This needs a second pass because a pixel is compared with neighbours on both sides, including
  // those the first loop reaches later.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const int p = y * w + x;
      // The mix of float and double fixes how the angle is rounded, which decides the sector close
      // to a limit. Opposite directions lie on the same line, so negative angles are shifted by
      // 180: the -90 of a rising step along x becomes 90 and selects the left and right
      // neighbours.
      float t = float(double(std::atan2(b[p], a[p]) * 180.0f) / 3.14159265358979323846);
      if (t < 0) t = float(double(t) + 180.0);
      int d1, d2;
      if (t < 22.5f || t >= 157.5f) d1 = -w, d2 = w;
      else if (t < 67.5f) d1 = -w - 1, d2 = w + 1;
      else if (t < 112.5f) d1 = -1, d2 = 1;
      else d1 = -w + 1, d2 = w - 1;
      // Only a strictly larger neighbour removes a pixel, so two equal maxima side by side both
      // survive.
      s[p] = (m[p + d1] > m[p] || m[p + d2] > m[p]) ? 0 : m[p];
    }
  return s;
}

}  // namespace

// A sharp step gives the same magnitude, about 44.4, on both sides of the jump. Neither side
// suppresses the other and both exceed the high threshold of 3 * 10, so the expected line is two
// pixels wide: columns 3 and 4 for k = 4, without their border pixels.
TEST(CannyEdges, VerticalAndHorizontalSteps) {
  const int w = 9, h = 7;
  for (int k : {2, 4, 6}) {
    auto vertical = slice<short>(w, h, [&](int x, int) { return x < k ? 0.0f : 100.0f; });
    // The row is capped at h - 3 = 4. For k = 6 the edge rows are then 3 and 4, both in the
    // interior, where an uncapped step would reach border row 6.
    auto horizontal = slice<short>(w, h, [&](int, int y) { return y < std::min(k, h - 3) ? 0.0f : 100.0f; });
    const std::vector<float> v = edgeMap(vertical.get(), 10), hz = edgeMap(horizontal.get(), 10);
    const int kh = std::min(k, h - 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inner = x > 0 && y > 0 && x < w - 1 && y < h - 1;
        EXPECT_EQ(v[size_t(y * w + x)], inner && (x == k - 1 || x == k) ? 255.0f : 0.0f) << k << ":" << x << "," << y;
        EXPECT_EQ(hz[size_t(y * w + x)], inner && (y == kh - 1 || y == kh) ? 255.0f : 0.0f) << k << ":" << x << "," << y;
      }
  }
}

TEST(CannyEdges, ConstantSlicesBorderAndResult) {
  auto c = slice<unsigned char>(6, 5, [](int, int) { return 77.0f; });
  c->setSpacing(0.5f, 0.75f, 3.0f, 4.0f);
  // With low = 0 the high threshold is 0 as well, and a magnitude of 0 reaches it, so even a flat
  // slice has its whole interior marked. With low = 1, further down, no pixel qualifies.
  std::unique_ptr<Image> zero(VARO::computeCannyEdges(c.get(), 0));
  ASSERT_TRUE(dynamic_cast<ImageBase<float>*>(zero.get()));
  EXPECT_EQ(zero->getWidth(), 6);
  EXPECT_EQ(zero->getHeight(), 5);
  EXPECT_EQ(zero->getDepth(), 1);
  // The spacing along x and y carries over to the result, while the other two come out as 1
  // although the input has 3 and 4.
  EXPECT_EQ(zero->getSpacing(0), 0.5f);
  EXPECT_EQ(zero->getSpacing(1), 0.75f);
  EXPECT_EQ(zero->getSpacing(2), 1.0f);
  EXPECT_EQ(zero->getSpacing(3), 1.0f);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(zero->getValue(x, y, 0, 0, 0), (x > 0 && y > 0 && x < 5 && y < 4) ? 255.0f : 0.0f);
  EXPECT_EQ(edgeMap(c.get(), 1), std::vector<float>(30, 0.0f));
  // The border is 0 whatever the input; the input is not changed.
  auto r = slice<float>(7, 6, [](int x, int y) { return float((x * 37 + y * 91) % 13); });
  const std::vector<float> before = valuesOf(r.get());
  // Magnitudes are never negative, so a low of -1, with a high of -3, turns the whole interior
  // into edges.
  const std::vector<float> e = edgeMap(r.get(), -1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(e[size_t(y * 7 + x)], (x > 0 && y > 0 && x < 6 && y < 5) ? 255.0f : 0.0f);
  EXPECT_EQ(valuesOf(r.get()), before);
  // Null, and slices below 3 pixels.
  EXPECT_EQ(VARO::computeCannyEdges(nullptr, 1), nullptr);
  // At least one side is below 3 in each of these sizes, so there is no interior. The result is
  // still a plane of the input's size, filled with 0, and not null.
  for (int w : {1, 2, 5})
    for (int h : {1, 2}) {
      auto s = slice<short>(w, h, [](int x, int y) { return float(x * 100 + y); });
      EXPECT_EQ(edgeMap(s.get(), 0), std::vector<float>(size_t(w * h), 0.0f));
    }
}

// Pins down which comparisons include equality: a value equal to high is an edge and a value equal
// to low is examined, but a neighbour has to exceed high strictly to lift a weak pixel.
TEST(CannyEdges, ThresholdsAreTakenAtTheirExactValues) {
  // Random slices; thresholds set to suppressed values that occur, so that
  // pixels sit exactly on the low or the high threshold.
  std::mt19937 rng(3);
  bool sawLowExamined = false, sawHighEdge = false, sawWeakNextToHigh = false;
  for (int round = 0; round < 60; ++round) {
    // Only the levels 0, 30, 60 and 90 occur, which makes equal suppressed values within one slice
    // likely.
    auto s = slice<short>(7, 7, [&](int, int) { return float(rng() % 4 * 30); });
    const std::vector<float> sup = suppressedPlane(s.get());
    std::vector<float> lows;
    for (float v : sup)
      if (v > 0) {
        // Taking v itself as low puts its pixel exactly on the low threshold; the search below
        // puts it on the high one. As 3.0f * l is rounded, v / 3 need not triple back to v, so the
        // floats from one step below it to two steps above are tried.
        lows.push_back(v);
        // The float whose triple is v, if there is one.
        for (float l = std::nextafter(v / 3, 0.0f), end = std::nextafter(std::nextafter(v / 3, 1e9f), 1e9f);
             l <= end; l = std::nextafter(l, 1e9f))
          if (3.0f * l == v) lows.push_back(l);
      }
    for (float low : lows) {
      const float high = 3.0f * low;
      const std::vector<float> e = edgeMap(s.get(), low);
      for (int y = 1; y < 6; ++y)
        for (int x = 1; x < 6; ++x) {
          const int p = y * 7 + x;
          // The strongest of the eight neighbours, without the pixel itself. It is taken from
          // suppressed values and not from edge results, so a weak pixel that was lifted does not
          // lift the next weak one.
          float strongest = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (dx || dy) strongest = std::max(strongest, sup[size_t(p + dy * 7 + dx)]);
          const float v = sup[size_t(p)];
          bool edge = false;
          if (v >= high) edge = true;
          else if (v >= low) edge = strongest > high;
          EXPECT_EQ(e[size_t(p)], edge ? 255.0f : 0.0f) << "low " << low << " at " << x << "," << y;
          sawLowExamined = sawLowExamined || (v == low && v < high && strongest > high);
          sawHighEdge = sawHighEdge || v == high;
          sawWeakNextToHigh = sawWeakNextToHigh || (v >= low && v < high && strongest == high);
        }
    }
  }
  // The random slices must really produce the three boundary cases; without these checks the test
  // could pass with no value ever on a threshold.
  EXPECT_TRUE(sawLowExamined);
  EXPECT_TRUE(sawHighEdge);
  EXPECT_TRUE(sawWeakNextToHigh);
}

// ---------------------------------------------------------------- 3-D

TEST(CannyEdges3D, RampMarksOneSheet) {
  // The differences from x - 1 to x + 1 are 1000, 2000 and 1000 at x = 3, 4 and 5. The maximum is
  // unique, so one sheet remains, unlike the double line of a sharp step.
  const float ramp[8] = {0, 0, 0, 0, 1000, 2000, 2000, 2000};
  ImageBase<unsigned short> img;
  img.init(8, 8, 8, 1, 1);
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) img.setValue(ramp[x], x, y, z, 0, 0);
  CaptureOut out;
  // The volume filter works in place: edge voxels become 4095 and the others keep their value,
  // which is why the ramp itself is expected elsewhere.
  EXPECT_EQ(VARO::compute3DCannyEdges(&img, 10), 0);
  EXPECT_EQ(out.str(), "Computing 3D gradient...\nDone. Range = [-20000..0]\n"
                       "computing Gradient Magnitude...\ncomputing Suppression...\n"
                       "computing Hysteresis...\n");
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool edge = x == 4 && y >= 1 && y <= 6 && z >= 1 && z <= 6;
        EXPECT_EQ(img.getVoxel(x, y, z, 0, 0), edge ? 4095 : ramp[x]) << x << y << z;
      }
}

TEST(CannyEdges3D, ConstantFacesAndSmallVolumes) {
  // Constant: unchanged. Random with a threshold of 0: every interior voxel
  // is an edge and no face voxel is written.
  for (bool constant : {true, false}) {
    ImageBase<short> img;
    img.init(6, 5, 4, 1, 1);
    img.setVerbose(0);
    std::mt19937 rng(9);
    // The random values stay below 1000, so a 4095 found afterwards can only have been written by
    // the filter.
    for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = constant ? 300 : short(rng() % 1000);
    const std::vector<short> before(img.getBuffer(), img.getBuffer() + img.getElementCount());
    CaptureOut out;
    EXPECT_EQ(VARO::compute3DCannyEdges(&img, constant ? 1.0f : 0.0f), 0);
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
          const bool face = x == 0 || y == 0 || z == 0 || x == 5 || y == 4 || z == 3;
          const short was = before[size_t((z * 5 + y) * 6 + x)];
          EXPECT_EQ(img.getVoxel(x, y, z, 0, 0), face || constant ? was : short(4095));
        }
  }
  // Below 3 voxels along an axis: nothing written, 0 returned.
  for (int w : {1, 2}) {
    ImageBase<float> img;
    img.init(w, 6, 6, 1, 1);
    img.setVerbose(0);
    for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = float(i * i);
    const std::vector<float> before = valuesOf(&img);
    CaptureOut out;
    EXPECT_EQ(VARO::compute3DCannyEdges(&img, 0), 0);
    EXPECT_EQ(valuesOf(&img), before);
  }
  // Null, or a refused gradient (elements without a buffer): -1.
  EXPECT_EQ(VARO::compute3DCannyEdges(nullptr, 1), -1);
}

TEST(CannyEdges3D, MatchesThePlainSteps) {
  // Random volume against the steps written out with the volume's own
  // virtual operations (gradient, trilinear samples, setValue). The deep
  // volume is suppressed in several slabs of slices, whatever the number of
  // threads.
  struct Size { int w, h, d; };
  for (const Size size : {Size{11, 9, 8}, Size{9, 7, 41}})
  for (float low : {5.0f, 40.0f, 120.0f}) {
    const int w = size.w, h = size.h, d = size.d;
    ImageBase<short> img;
    img.init(w, h, d, 1, 1);
    img.setVerbose(0);
    std::mt19937 rng(7);
    for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = short(rng() % 200 - 50);
    // Starts out as the input, because voxels that are not edges have to keep their value.
    ImageBase<short> expected(img);
    std::unique_ptr<Image> g(img.compute3DGradient(VARO::VARO_GL_SHORT, nullptr, true, false, nullptr));
    ImageBase<float> mag;
    mag.init(w, h, d, 1, 1);
    for (int i = 0; i < w * h * d; ++i) {
      // The gradient stores its three components side by side, so those of voxel i start at 3 * i.
      const float gx = g->getValueAt(size_t(3 * i)), gy = g->getValueAt(size_t(3 * i + 1)), gz = g->getValueAt(size_t(3 * i + 2));
      // Float addition is not associative: another order of the terms could change the last bit,
      // and with it the outcome of a comparison further down.
      mag.getBuffer()[i] = std::sqrt((gy * gy + gx * gx) + gz * gz);
    }
    std::vector<float> sup(size_t(w * h * d), 0.0f);
    for (int z = 1; z < d - 1; ++z)
      for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
          const int i = (z * h + y) * w + x;
          const float m = mag.getBuffer()[i];
          // A zero gradient has no direction and would lead to a division by 0. The entry in sup
          // is already 0.
          if (m == 0) continue;
          // Dividing by slightly more than the length gives an offset about 0.999 long, so both
          // sample points of an interior voxel stay inside the volume: from x = 1 the lowest
          // possible position is about 0.001.
          const float s = m * 1.001f;
          const float ox = g->getValueAt(size_t(3 * i)) / s, oy = g->getValueAt(size_t(3 * i + 1)) / s,
                      oz = g->getValueAt(size_t(3 * i + 2)) / s;
          const float f = mag.getValueTriLinear(float(x) + ox, float(y) + oy, float(z) + oz, 0, 0);
          const float b = mag.getValueTriLinear(float(x) - ox, float(y) - oy, float(z) - oz, 0, 0);
          sup[size_t(i)] = (f > m || b > m) ? 0.0f : m;
        }
    const float high = 3 * low;
    for (int z = 1; z < d - 1; ++z)
      for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
          const float v = sup[size_t((z * h + y) * w + x)];
          if (v < low) continue;
          bool edge = v >= high;
          // The loop includes the voxel itself, which changes nothing, since a value above high
          // has already set edge. As on slices, a neighbour equal to high does not count.
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx)
                edge = edge || sup[size_t(((z + dz) * h + y + dy) * w + x + dx)] > high;
          if (edge) expected.setValue(4095, x, y, z, 0, 0);
        }
    CaptureOut out;
    EXPECT_EQ(VARO::compute3DCannyEdges(&img, low), 0);
    EXPECT_EQ(std::vector<short>(img.getBuffer(), img.getBuffer() + img.getElementCount()),
              std::vector<short>(expected.getBuffer(), expected.getBuffer() + expected.getElementCount()))
        << "low " << low;
  }
}
