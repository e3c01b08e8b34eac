// Gradient filters, vector-field smoothing, Gaussian kernels, 2x2 eigen-
// analysis and the edge map.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Common/ImageBase.h"
#include "Common/ToolsFilters.h"

using VARO::ImageBase;

namespace {

// Fill for float outputs before a call. It is not a result expected in these tests, so finding it
// afterwards means that the element was not written.
const float kSentinel = -12345.0f;

// Builds a packed field from f(x, y), row by row with x running fastest, the layout that the
// filters index as y * w + x.
std::vector<float> makeField(int w, int h, const std::function<float(int, int)>& f) {
  std::vector<float> v(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = f(x, y);
  return v;
}

}  // namespace

TEST(SobelGradient, InteriorPairsAndZeroBorder) {
  struct Case {
    const char* what;
    int w, h;
    std::function<float(int, int)> field;
    // The differences are row above minus row below and left minus right, weighted 1 2 1 and
    // divided by 9, so a rising field gives negative values. For I = x each row contributes -2,
    // and -2 * 4 / 9 = -8 / 9.
    float dv, dh;  // expected pair at every interior pixel
  } cases[] = {
      {"I = x", 6, 5, [](int x, int) { return float(x); }, 0.0f, -8.0f / 9.0f},
      {"I = y", 5, 6, [](int, int y) { return float(y); }, -8.0f / 9.0f, 0.0f},
      {"I = x + 2y", 4, 4, [](int x, int y) { return float(x + 2 * y); }, -16.0f / 9.0f,
       -8.0f / 9.0f},
      {"constant", 4, 3, [](int, int) { return 7.0f; }, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> field = makeField(c.w, c.h, c.field);
    std::vector<float> pairs(2 * field.size(), kSentinel);
    Tools::sobelGradient(field.data(), pairs.data(), c.w, c.h, false);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // The 3 x 3 window does not fit around these pixels; their pairs must be written as zeros,
        // not skipped.
        const bool border = x == 0 || y == 0 || x == c.w - 1 || y == c.h - 1;
        const float* p = &pairs[2 * (size_t(y) * c.w + x)];
        EXPECT_FLOAT_EQ(p[0], border ? 0.0f : c.dv) << x << "," << y;
        EXPECT_FLOAT_EQ(p[1], border ? 0.0f : c.dh) << x << "," << y;
      }
  }
}

TEST(SobelGradient, NarrowFieldsAreAllBorderAndSpikeOnlyAtTheCentre) {
  // Width or height 2 or less: every pair written as (0, 0).
  const int sizes[][2] = {{2, 5}, {5, 2}, {1, 1}, {2, 2}};
  for (const auto& s : sizes) {
    // The field varies on both axes, so the zeros come from the border rule and not from a flat
    // input.
    const std::vector<float> field = makeField(s[0], s[1], [](int x, int y) { return float(x * x + 3 * y); });
    std::vector<float> pairs(2 * field.size(), kSentinel);
    Tools::sobelGradient(field.data(), pairs.data(), s[0], s[1], false);
    for (float v : pairs) EXPECT_EQ(v, 0.0f) << s[0] << "x" << s[1];
  }
  // 3x3: only the centre gets a pair; (row above - row below) / 9.
  const std::vector<float> field = {1, 2, 3, 4, 5, 6, 10, 20, 30};
  std::vector<float> pairs(18, kSentinel);
  Tools::sobelGradient(field.data(), pairs.data(), 3, 3, false);
  for (int i = 0; i < 9; ++i) {
    if (i == 4) continue;
    EXPECT_EQ(pairs[2 * i], 0.0f);
    EXPECT_EQ(pairs[2 * i + 1], 0.0f);
  }
  // The centre is pixel 4, so its pair sits at elements 8 and 9. Here -9 - 36 - 27 = -72, which
  // gives -8.
  EXPECT_FLOAT_EQ(pairs[8], ((1 - 10) + 2 * (2 - 20) + (3 - 30)) / 9.0f);
  // Left column minus right column: -2 - 4 - 20 = -26, about -2.89 after the division by 9.
  EXPECT_FLOAT_EQ(pairs[9], ((1 - 3) + 2 * (4 - 6) + (10 - 30)) / 9.0f);
}

TEST(SobelGradient, QuadrantModeWritesOnlyItsBlock) {
  const int w = 8, h = 6;  // block of 4 x 3
  const std::vector<float> field = makeField(w, h, [](int x, int) { return float(x); });
  std::vector<float> pairs(2 * field.size(), kSentinel);
  Tools::sobelGradient(field.data(), pairs.data(), w, h, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* p = &pairs[2 * (size_t(y) * w + x)];
      // Outside the block the output keeps its fill, although the buffer has room for the whole
      // field.
      if (x >= 4 || y >= 3) {
        EXPECT_EQ(p[0], kSentinel) << x << "," << y;
        EXPECT_EQ(p[1], kSentinel) << x << "," << y;
      } else {
        // The block has a border of its own: x = 3 and y = 2 give zeros even though the field goes
        // on beyond them. That leaves only two interior pixels.
        const bool interior = (x == 1 || x == 2) && y == 1;
        EXPECT_FLOAT_EQ(p[0], 0.0f);
        EXPECT_FLOAT_EQ(p[1], interior ? -8.0f / 9.0f : 0.0f) << x << "," << y;
      }
    }
}

TEST(CentralDifferences, NeighboursOutsideCountAsZero) {
  {
    ImageBase<short> row;
    row.init(2, 1, 1, 1, 1);
    row.setValue(3.0f, 0, 0, 0, 0, 0);
    row.setValue(5.0f, 1, 0, 0, 0, 0);
    std::vector<float> out(6, kSentinel);
    Tools::centralDifferences(&row, out.data());
    // Three values per voxel, next minus previous along x, y and z, not halved. The first voxel
    // gives 5 - 0 and the second 0 - 3; y and z have no neighbours and give 0.
    EXPECT_EQ(out, (std::vector<float>{5, 0, 0, -3, 0, 0}));
  }
  {
    ImageBase<float> one;
    one.init(1, 1, 1, 1, 1);
    one.setValue(9.0f, 0, 0, 0, 0, 0);
    std::vector<float> out(3, kSentinel);
    Tools::centralDifferences(&one, out.data());
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0}));
  }
  // Every axis, x fastest: V = x + 10y + 100z on 3 x 3 x 3, channel 0 of two,
  // frame 0 of two (channel 1 and frame 1 hold other values).
  ImageBase<float> v;
  v.init(3, 3, 3, 2, 2);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        v.setValue(float(x + 10 * y + 100 * z), x, y, z, 0, 0);
        // The values in channel 1 and in frame 1 lie far from the expected ones, so reading either
        // by mistake would show.
        v.setValue(-999.0f, x, y, z, 0, 1);
        v.setValue(777.0f, x, y, z, 1, 0);
      }
  std::vector<float> out(81, kSentinel);
  Tools::centralDifferences(&v, out.data());
  // The reference volume, with 0 outside it. At x = 2, y = 0, z = 0 the x difference is therefore
  // 0 - 1 = -1 and not the slope.
  auto V = [](int x, int y, int z) {
    return (x < 0 || y < 0 || z < 0 || x > 2 || y > 2 || z > 2) ? 0.0f : float(x + 10 * y + 100 * z);
  };
  size_t i = 0;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x, i += 3) {
        EXPECT_EQ(out[i], V(x + 1, y, z) - V(x - 1, y, z));
        EXPECT_EQ(out[i + 1], V(x, y + 1, z) - V(x, y - 1, z));
        EXPECT_EQ(out[i + 2], V(x, y, z + 1) - V(x, y, z - 1));
      }
  // The index stands for voxel (1, 1, 1): 1 along x, 3 for one row and 9 for one slice, times
  // three components.
  EXPECT_EQ(out[3 * (1 + 3 + 9)], 2.0f);  // interior voxel: twice the slope
}

TEST(SmoothVectorField, AveragesInPlaceInRowOrder) {
  // Constant fields, and a single pixel, stay as they are.
  for (int w : {1, 3, 7}) {
    std::vector<float> pairs;
    for (int i = 0; i < w * 4; ++i) {
      pairs.push_back(2.5f);
      pairs.push_back(-1.0f);
    }
    const std::vector<float> before = pairs;
    // For w = 1 the height is 1 too, so only the first pair belongs to the field and only its two
    // floats are compared below.
    Tools::smoothVectorField(pairs.data(), w, w == 1 ? 1 : 4);
    for (size_t i = 0; i < (w == 1 ? 2u : pairs.size()); ++i) EXPECT_FLOAT_EQ(pairs[i], before[i]);
  }
  // 3 x 1: each window is the whole row, and already averaged pairs count.
  std::vector<float> row = {3, 9, 0, 0, 0, 0};
  Tools::smoothVectorField(row.data(), 3, 1);
  // Pairs are replaced as the pass goes along, so later pixels average earlier results. The first
  // components become 3 / 3 = 1, then (1 + 0 + 0) / 3, then (1 + 1/3 + 0) / 3. With a separate
  // output all three would be 1, so the order of the pass is part of the result.
  EXPECT_FLOAT_EQ(row[0], 1.0f);
  EXPECT_FLOAT_EQ(row[2], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(row[4], (1.0f + 1.0f / 3.0f) / 3.0f);
  // The second components follow the same path independently: 9 / 3 = 3, then 3 / 3 = 1, then (3 +
  // 1) / 3.
  EXPECT_FLOAT_EQ(row[1], 3.0f);
  EXPECT_FLOAT_EQ(row[3], 1.0f);
  EXPECT_FLOAT_EQ(row[5], 4.0f / 3.0f);
}

TEST(GaussianKernel, NormalisedSymmetricAndCentred) {
  struct Case {
    int rows, cols;
    // The sizes include even and unequal ones, where the centre falls between elements or differs
    // per axis.
    float sigma;
  } cases[] = {{1, 1, 0.5f}, {3, 3, 1.0f}, {5, 3, 0.8f}, {4, 4, 1.5f}, {2, 2, 3.0f}, {1, 6, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " sigma " << c.sigma);
    // The caller owns the returned array and has to release it with delete[].
    std::unique_ptr<float[]> k(Tools::gaussianKernel(c.rows, c.cols, c.sigma));
    ASSERT_TRUE(k);
    double sum = 0;
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.cols; ++j) {
        const float v = k[i * c.cols + j];
        sum += v;
        // Symmetry through the centre here and top to bottom in the next check together imply left
        // to right.
        EXPECT_FLOAT_EQ(v, k[(c.rows - 1 - i) * c.cols + (c.cols - 1 - j)]);
        EXPECT_FLOAT_EQ(v, k[(c.rows - 1 - i) * c.cols + j]);
        // Shape: exp(-d^2 / (2 sigma^2)) relative to element (0, 0).
        const double dy = i - (c.rows - 1) * 0.5, dx = j - (c.cols - 1) * 0.5;
        // The centre is at (size - 1) / 2, so for a size of 4 it is 1.5, between two elements.
        const double dy0 = -(c.rows - 1) * 0.5, dx0 = -(c.cols - 1) * 0.5;
        const double expected = std::exp(-((dx * dx + dy * dy) - (dx0 * dx0 + dy0 * dy0)) /
                                         (2.0 * c.sigma * c.sigma));
        // Dividing by element (0, 0) cancels the normalising factor, so only the shape is
        // compared. The tolerance is relative because the ratio grows large for a small sigma.
        EXPECT_NEAR(v / k[0], expected, 1e-5 * expected);
      }
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
  std::unique_ptr<float[]> one(Tools::gaussianKernel(1, 1, 2.0f));
  EXPECT_EQ(one[0], 1.0f);
  std::unique_ptr<float[]> four(Tools::gaussianKernel(2, 2, 0.7f));
  // In a 2 x 2 kernel all four elements are equally far from the centre, so each gets a quarter
  // whatever sigma is.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(four[i], 0.25f);
}

TEST(GaussianKernel, SigmaZeroAndEmptySizes) {
  std::unique_ptr<float[]> odd(Tools::gaussianKernel(3, 3, 0.0f));
  // With sigma 0 the whole weight goes to the element at the centre, without dividing by zero.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(odd[i], i == 4 ? 1.0f : 0.0f);
  std::unique_ptr<float[]> even(Tools::gaussianKernel(4, 4, 0.0f));
  for (int i = 0; i < 16; ++i) {
    // With even sizes four elements are equally close to the centre, rows and columns 1 and 2, and
    // share the weight.
    const bool centre = (i / 4 == 1 || i / 4 == 2) && (i % 4 == 1 || i % 4 == 2);
    EXPECT_EQ(even[i], centre ? 0.25f : 0.0f);
  }
  // A size of zero or less gives a null pointer rather than an empty array.
  EXPECT_EQ(Tools::gaussianKernel(0, 3, 1.0f), nullptr);
  EXPECT_EQ(Tools::gaussianKernel(3, -1, 1.0f), nullptr);
}

TEST(EigenSystem2D, EigenvaluesAndUnitVectorsPerPixel) {
  struct Case {
    // Channels 0, 1 and 2 of the tensor image, forming the symmetric matrix with rows (a, b) and
    // (b, c).
    float a, b, c;
    // The larger eigenvalue comes first, then the unit vector that belongs to it. The sign of the
    // vector is fixed by the expected values: for (1, 2, 1) both components are negative, for
    // eigenvalues 3 and -1.
    float l1, l2, ux, uy;
  } cases[] = {
      {2, 0, 1, 2, 1, -1, 0},
      {3, 0, 3, 3, 3, 0, 0},  // a = c, b = 0: no direction
      {1, 2, 1, 3, -1, -std::sqrt(0.5f), -std::sqrt(0.5f)},
      {0, 0, 5, 5, 0, 0, -1},  // diagonal with c > a still has a direction
  };
  // One pixel per case, so a new row in the table widens the images by itself.
  const int n = int(sizeof(cases) / sizeof(cases[0]));
  ImageBase<float> tensor, values, major, minor;
  tensor.init(n, 1, 1, 1, 3);
  values.init(n, 1, 1, 1, 2);
  major.init(n, 1, 1, 1, 2);
  minor.init(n, 1, 1, 1, 2);
  for (int i = 0; i < n; ++i) {
    tensor.setValue(cases[i].a, i, 0, 0, 0, 0);
    tensor.setValue(cases[i].b, i, 0, 0, 0, 1);
    tensor.setValue(cases[i].c, i, 0, 0, 0, 2);
  }
  Tools::eigenSystem2D(&tensor, &values, &major, &minor);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_FLOAT_EQ(values.getValue(i, 0, 0, 0, 0), c.l1);
    EXPECT_FLOAT_EQ(values.getValue(i, 0, 0, 0, 1), c.l2);
    EXPECT_NEAR(major.getValue(i, 0, 0, 0, 0), c.ux, 1e-6);
    EXPECT_NEAR(major.getValue(i, 0, 0, 0, 1), c.uy, 1e-6);
    // The minor vector is the major one turned by 90 degrees.
    EXPECT_NEAR(minor.getValue(i, 0, 0, 0, 0), c.uy, 1e-6);
    EXPECT_NEAR(minor.getValue(i, 0, 0, 0, 1), -c.ux, 1e-6);
  }
  // The range covers both channels: -1 is the smaller eigenvalue of the third case and 5 the
  // larger one of the fourth.
  EXPECT_FLOAT_EQ(values.getMinValue(), -1.0f);  // value ranges recomputed
  EXPECT_FLOAT_EQ(values.getMaxValue(), 5.0f);
  EXPECT_FLOAT_EQ(minor.getMaxValue(), 1.0f);
}

TEST(EigenSystem2D, LeavesOutputsAloneWithoutThreeChannelsOrMajorImage) {
  ImageBase<float> tensor, values, major, minor;
  // Two channels cannot hold a, b and c, so the call must return without touching the outputs.
  tensor.init(2, 1, 1, 1, 2);
  for (ImageBase<float>* img : {&values, &major, &minor}) {
    img->init(2, 1, 1, 1, 2);
    img->setValue(4.0f, 0, 0, 0, 0, 0);
    // A range that does not match the stored values on purpose: recomputing it would replace 7 and
    // 8, which reveals even a call that writes no pixel.
    img->setValueRange(7.0f, 8.0f);
  }
  tensor.setValue(1.0f, 0, 0, 0, 0, 0);
  Tools::eigenSystem2D(&tensor, &values, &major, &minor);
  for (ImageBase<float>* img : {&values, &major, &minor}) {
    EXPECT_EQ(img->getValue(0, 0, 0, 0, 0), 4.0f);
    EXPECT_EQ(img->getMinValue(), 7.0f);  // no computeMinMax
    EXPECT_EQ(img->getMaxValue(), 8.0f);
  }
  // Without a major-vector image the minor one is not written.
  ImageBase<float> t3;
  t3.init(2, 1, 1, 1, 3);
  t3.setValue(2.0f, 0, 0, 0, 0, 0);
  Tools::eigenSystem2D(&t3, &values, nullptr, &minor);
  // The eigenvalues are still written without a major image: a = 2 with b and c at 0 has the
  // larger eigenvalue 2.
  EXPECT_EQ(values.getValue(0, 0, 0, 0, 0), 2.0f);
  EXPECT_EQ(minor.getValue(0, 0, 0, 0, 0), 4.0f);
  // The minor image keeps its set range too, so it is neither written nor rescanned.
  EXPECT_EQ(minor.getMaxValue(), 8.0f);
}

TEST(CannyEdges, ThresholdZeroMarksTheInteriorNeverTheBorder) {
  ImageBase<unsigned char> img;
  // Two slices, while the outputs hold 7 x 5 = 35 elements: the edge map covers one slice.
  img.init(7, 5, 2, 1, 1);
  for (size_t i = 0; i < img.getElementCount(); ++i) img.setValueAt(float((i * 37) % 251), i);
  // Filled with 7, neither 0 nor 255, so each element has to be written, the border included.
  std::vector<unsigned char> bytes(35, 7);
  std::vector<float> floats(35, 7.0f);
  // The byte and float outputs must carry the same map, with 255 for an edge in both.
  Tools::cannyEdges(&img, 0.0f, bytes.data());
  Tools::cannyEdges(&img, 0.0f, floats.data());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool border = x == 0 || y == 0 || x == 6 || y == 4;
      EXPECT_EQ(bytes[y * 7 + x], border ? 0 : 255) << x << "," << y;
      EXPECT_EQ(floats[y * 7 + x], border ? 0.0f : 255.0f) << x << "," << y;
    }
  // A constant image has no edge for a positive threshold; images too small
  // for an interior give all zeros.
  ImageBase<float> flat;
  flat.init(6, 6, 1, 1, 1);
  for (size_t i = 0; i < flat.getElementCount(); ++i) flat.setValueAt(42.0f, i);
  std::vector<unsigned char> flatEdges(36, 7);
  Tools::cannyEdges(&flat, 0.5f, flatEdges.data());
  for (unsigned char b : flatEdges) EXPECT_EQ(b, 0);
  ImageBase<float> thin;
  // A width of 2 leaves no pixel with neighbours on both sides, so even the threshold 0 marks
  // nothing.
  thin.init(2, 6, 1, 1, 1);
  std::vector<unsigned char> small(12, 9);
  Tools::cannyEdges(&thin, 0.0f, small.data());
  for (unsigned char b : small) EXPECT_EQ(b, 0);
}

TEST(CannyEdges, WeakPixelsSurviveOnlyNextToStrongOnes) {
  // Columns of f(x), the same in every row: the interior magnitude is
  // |f(x - 1) - f(x + 1)| * 4 / 9, i.e. 0 4 8 4 0 0 0 4 4 0 from x = 1.
  // Non-maximum suppression compares rows above and below, which are equal.
  const float f[12] = {0, 0, 0, 9, 18, 18, 18, 18, 18, 27, 27, 27};
  ImageBase<float> img;
  img.init(12, 5, 1, 1, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) img.setValue(f[x], x, y, 0, 0, 0);
  // low 2.5, high 7.5: 8 is strong, 4 weak.
  const unsigned char expected[12] = {0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0};
  std::vector<unsigned char> edges(60, 7);
  // Columns 2 and 4 are weak but touch the strong column 3, so they stay. Columns 8 and 9 are just
  // as high but touch only each other, so they are dropped.
  Tools::cannyEdges(&img, 2.5f, edges.data());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(edges[y * 12 + x], (y == 0 || y == 4) ? 0 : expected[x]) << x << "," << y;
  // With a higher threshold nothing is strong, so nothing survives.
  Tools::cannyEdges(&img, 3.0f, edges.data());
  // The high threshold is three times the low one, here 9, so the peak of 8 is only weak and has
  // no strong pixel to attach to.
  for (unsigned char e : edges) EXPECT_EQ(e, 0);
}
