// Helpers of the filter, gradient, arithmetic and edge tests: output capture,
// random volumes of every voxel type, the stored form of expected values,
// and plain voxel-by-voxel reference loops of the filters and gradients
// (written from their descriptions, independent of the library's row code).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/ImageBase.h"

namespace filtertest {

using VARO::Image;
using VARO::ImageBase;

// Captures standard output while it lives.
class CaptureOut {
 public:
  // While this object lives, std::cout writes into out_'s buffer; nested captures must end in
  // reverse order to restore the right one.
  CaptureOut() : old_(std::cout.rdbuf(out_.rdbuf())) {}
  ~CaptureOut() { std::cout.rdbuf(old_); }
  std::string str() const { return out_.str(); }

 private:
  // Declared before old_, because members are initialised in this order and old_'s initialiser
  // already uses out_.
  std::ostringstream out_;
  std::streambuf* old_;
};

typedef ::testing::Types<unsigned char, unsigned short, unsigned int, char, short, int, float,
                         double>
    AllVoxelTypes;

// The order differs from that of AllVoxelTypes, so the two lists cannot be paired by index.
const VARO::GLenum kAllCodes[8] = {VARO::VARO_GL_BYTE,  VARO::VARO_GL_UNSIGNED_BYTE,
                                   VARO::VARO_GL_SHORT, VARO::VARO_GL_UNSIGNED_SHORT,
                                   VARO::VARO_GL_INT,   VARO::VARO_GL_UNSIGNED_INT,
                                   VARO::VARO_GL_FLOAT, VARO::VARO_GL_DOUBLE};

// Random voxels over the whole range of the type (float and double with
// fractions, a few large magnitudes).
template <typename T>
void fillRandom(ImageBase<T>& img, unsigned seed) {
  // A fixed seed makes a failing volume repeatable with the same standard library.
  std::mt19937 rng(seed);
  T* b = img.getBuffer();
  for (size_t i = 0; i < img.getElementCount(); ++i) {
    if constexpr (std::is_floating_point<T>::value) {
      // About one voxel in eight is drawn from the wide range, so that large and small magnitudes
      // meet in one sum and rounding shows.
      const double scale = (rng() % 8 == 0) ? 1e7 : 3000.0;
      b[i] = static_cast<T>(std::uniform_real_distribution<double>(-scale, scale)(rng));
    } else {
      // The standard's integer distribution is not defined for character types, so values are
      // drawn in 64 bits and narrowed. Plain char is given -128..127 by hand, because its own
      // limits depend on the platform.
      typedef typename std::conditional<std::is_signed<T>::value || std::is_same<T, char>::value,
                                        int64_t, uint64_t>::type Wide;
      const Wide lo = std::is_same<T, char>::value ? -128 : Wide(std::numeric_limits<T>::min());
      const Wide hi = std::is_same<T, char>::value ? 127 : Wide(std::numeric_limits<T>::max());
      b[i] = static_cast<T>(std::uniform_int_distribution<Wide>(lo, hi)(rng));
    }
  }
}

// A voxel as the single-precision value the sums see.
template <typename T>
float asFloat(T v) {
  // The byte 0xFF counts as -1 even where plain char is unsigned.
  if constexpr (std::is_same<T, char>::value) return float(static_cast<signed char>(v));
  else return static_cast<float>(v);
}

// One term added to a running sum: single precision, except for double
// voxels with double sums (product and sum in double, rounded back).
template <typename T>
float addTerm(float s, float w, T v, bool doubleSums) {
  if constexpr (std::is_same<T, double>::value) {
    // The sum goes back to float after every term, so only the single step is in double. With s =
    // -1, w = 1 and v = 16777217 this gives 16777216, while the line below rounds v first and
    // gives 16777215.
    if (doubleSums) return static_cast<float>(static_cast<double>(s) + static_cast<double>(w) * v);
  }
  return s + w * asFloat(v);
}

// The stored form of value in an image of voxel type R.
template <typename R>
R stored(float value) {
  // The conversion is the library's own, so a comparison against it tests the sums and not the
  // rounding or clamping of fromFloat.
  return ImageBase<R>::fromFloat(value);
}

template <typename R>
bool sameBits(R a, R b) {
  // Comparing bytes tells 0.0 from -0.0 and lets a NaN match a NaN of the same bits, neither of
  // which == does.
  return std::memcmp(&a, &b, sizeof(R)) == 0;
}

// Compares the elements of img from element `first` on with the stored forms
// of expected; reports the first difference.
template <typename R>
::testing::AssertionResult storedAsTyped(ImageBase<R>& img, const std::vector<float>& expected,
                                         size_t first) {
  // Only a short image fails here; elements before first or after the expected ones are not looked
  // at.
  if (img.getElementCount() < first + expected.size())
    return ::testing::AssertionFailure() << "image has " << img.getElementCount() << " elements";
  for (size_t i = 0; i < expected.size(); ++i) {
    const R want = stored<R>(expected[i]);
    const R got = img.getBuffer()[first + i];
    if (!sameBits(want, got))
      return ::testing::AssertionFailure() << "element " << first + i << ": got " << double(got)
                                           << ", want " << double(want) << " (from "
                                           << expected[i] << ")";
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult storedAs(Image* img, const std::vector<float>& expected,
                                           size_t first = 0) {
  if (!img) return ::testing::AssertionFailure() << "no image";
  // The casts find the voxel type at run time; char, signed and unsigned types are distinct, so at
  // most one of them matches.
  if (auto* p = dynamic_cast<ImageBase<char>*>(img)) return storedAsTyped(*p, expected, first);
  if (auto* p = dynamic_cast<ImageBase<unsigned char>*>(img)) return storedAsTyped(*p, expected, first);
  if (auto* p = dynamic_cast<ImageBase<short>*>(img)) return storedAsTyped(*p, expected, first);
  if (auto* p = dynamic_cast<ImageBase<unsigned short>*>(img)) return storedAsTyped(*p, expected, first);
  if (auto* p = dynamic_cast<ImageBase<int>*>(img)) return storedAsTyped(*p, expected, first);
  if (auto* p = dynamic_cast<ImageBase<unsigned int>*>(img)) return storedAsTyped(*p, expected, first);
  if (auto* p = dynamic_cast<ImageBase<float>*>(img)) return storedAsTyped(*p, expected, first);
  if (auto* p = dynamic_cast<ImageBase<double>*>(img)) return storedAsTyped(*p, expected, first);
  return ::testing::AssertionFailure() << "unknown voxel type";
}

// All elements of an image as floats (getValueAt).
inline std::vector<float> valuesOf(Image* img) {
  std::vector<float> v(img->getElementCount());
  for (size_t i = 0; i < v.size(); ++i) v[i] = img->getValueAt(i);
  return v;
}

inline void fold(float s, float& lo, float& hi) {
  // A NaN fails both comparisons and leaves the range as it was.
  if (s < lo) lo = s;
  if (s > hi) hi = s;
}

// ---------------------------------------------------------------- reference loops

struct Reference {
  std::vector<float> values;  // the values handed to the result, in order
  std::vector<float> lo, hi;  // range per channel set at the end
};

// Slice filter: sums of channel c, then the band replicated.
template <typename T>
Reference referenceFilter(ImageBase<T>& src, const float* f, int n, int c) {
  const int W = src.getWidth(), H = src.getHeight(), D = src.getDepth();
  const int C = src.getNumberOfChannels();
  // n is taken to be odd: 3 gives a reach of 1 to each side, 5 a reach of 2.
  const int h = (n - 1) / 2;
  Reference r;
  // The range starts inverted so that the first sum sets both ends; for an empty volume it stays
  // inverted.
  r.lo = {1e16f};
  r.hi = {-1e16f};
  // Channels are interleaved, x runs fastest and z slowest. With W = 4, H = 3, C = 2 and c = 1,
  // voxel (2, 1, 1) is element ((1 * 3 + 1) * 4 + 2) * 2 + 1 = 37.
  auto at = [&](int x, int y, int z) { return src.getBuffer()[((size_t(z) * H + y) * W + x) * C + c]; };
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float s = 0;
        // Where the kernel would reach outside the slice the sum stays 0.
        if (x >= h && x <= W - 1 - h && y >= h && y <= H - 1 - h)
          for (int dy = -h; dy <= h; ++dy)
            for (int dx = -h; dx <= h; ++dx) {
              // The weights are stored row by row and applied unflipped: f[0] meets the neighbour
              // at (-h, -h).
              const float w = f[(dy + h) * n + (dx + h)];
              // Skipping is not the same as adding zero: 0 times an infinite voxel would turn the
              // sum into NaN.
              if (w == 0) continue;
              s = addTerm(s, w, at(x + dx, y + dy, z), true);
            }
        // The range is taken before the replication below, so it includes the zeros of the border
        // although they are overwritten later. A 3 x 3 slice of fives under a kernel with only a
        // centre weight of 1 ends as all fives, yet its range is 0..5.
        fold(s, r.lo[0], r.hi[0]);
        r.values.push_back(s);
      }
  // Replication by h within each slice.
  const int b = h;
  // A slice narrower than the kernel has no computed voxel to copy from and keeps its zeros.
  if (b > 0 && 2 * b + 1 <= W && 2 * b + 1 <= H) {
    std::vector<float> o = r.values;
    for (int z = 0; z < D; ++z)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          // Clamping picks the nearest computed voxel: with W = 5 and b = 1, x = 0 reads 1 and x =
          // 4 reads 3, while 1 to 3 read themselves.
          const int xi = std::min(std::max(x, b), W - 1 - b), yi = std::min(std::max(y, b), H - 1 - b);
          r.values[(size_t(z) * H + y) * W + x] = o[(size_t(z) * H + yi) * W + xi];
        }
  }
  return r;
}

// 3-D filter: sums of channel c rounded half up (the range from the sums).
template <typename T>
Reference referenceFilter3D(ImageBase<T>& src, const float* f, int n, int c) {
  const int W = src.getWidth(), H = src.getHeight(), D = src.getDepth();
  const int C = src.getNumberOfChannels();
  const int h = (n - 1) / 2;
  Reference r;
  r.lo = {1e16f};
  r.hi = {-1e16f};
  auto at = [&](int x, int y, int z) { return src.getBuffer()[((size_t(z) * H + y) * W + x) * C + c]; };
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float s = 0;
        // The border now includes the first and last h slices, and it stays 0, as nothing is
        // replicated here.
        if (x >= h && x <= W - 1 - h && y >= h && y <= H - 1 - h && z >= h && z <= D - 1 - h)
          for (int dy = -h; dy <= h; ++dy)
            for (int dx = -h; dx <= h; ++dx)
              for (int dz = -h; dz <= h; ++dz) {
                // The weight index runs with dy slowest, then dx, and dz fastest, so for n = 3 the
                // centre is f[13]. The loops are nested in that same order; reordering them would
                // add the terms in another sequence and could change the last bits of a float sum.
                const float w = f[((dy + h) * n + (dx + h)) * n + (dz + h)];
                if (w == 0) continue;
                // Sums stay in single precision even for double voxels, unlike in the slice
                // filter.
                s = addTerm(s, w, at(x + dx, y + dy, z + dz), false);
              }
        fold(s, r.lo[0], r.hi[0]);
        // Halves go up, not away from zero: 2.5 is stored as 3 and -2.5 as -2, while the range
        // keeps the unrounded sums.
        r.values.push_back(static_cast<float>(std::floor(static_cast<double>(s) + 0.5)));
      }
  return r;
}

// In-plane gradient of channel 0 (channel stride C).
template <typename T>
Reference referenceGradient(ImageBase<T>& src, const float* k, bool keepSize) {
  const int W = src.getWidth(), H = src.getHeight(), D = src.getDepth();
  const int C = src.getNumberOfChannels();
  // Without keepSize the border voxels are left out and a slice yields (W - 2) x (H - 2) pairs;
  // with it they are present as zeros.
  const int b = keepSize ? 0 : 1;
  Reference r;
  r.lo = {1e16f, 1e16f};
  r.hi = {-1e16f, -1e16f};
  auto I = [&](int x, int y, int z) { return src.getBuffer()[((size_t(z) * H + y) * W + x) * C]; };
  for (int z = 0; z < D; ++z)
    for (int y = b; y <= H - 1 - b; ++y)
      for (int x = b; x <= W - 1 - b; ++x) {
        float g0 = 0, g1 = 0;
        if (!(keepSize && (x == 0 || x == W - 1 || y == 0 || y == H - 1)))
          for (int i = 0; i < 9; ++i) {
            if (k[i] == 0) continue;
            // One kernel serves both directions, as the second sum swaps the roles of its rows and
            // columns. For i = 1 the first reads the neighbour at (x, y - 1), the second the one
            // at (x - 1, y).
            g0 = addTerm(g0, k[i], I(x + i % 3 - 1, y + i / 3 - 1, z), true);
            g1 = addTerm(g1, k[i], I(x + i / 3 - 1, y + i % 3 - 1, z), true);
          }
        fold(g0, r.lo[0], r.hi[0]);
        // Both components widen the same range, which is copied to channel 1 at the end, so the
        // two channels share one scale.
        fold(g1, r.lo[0], r.hi[0]);
        r.values.push_back(g0);
        r.values.push_back(g1);
      }
  r.lo[1] = r.lo[0];
  r.hi[1] = r.hi[0];
  return r;
}

// Hessian of a source of two or more channels (channels 0 and 1).
template <typename T>
Reference referenceHessian2(ImageBase<T>& src, const float* k) {
  const int W = src.getWidth(), H = src.getHeight(), D = src.getDepth();
  const int C = src.getNumberOfChannels();
  Reference r;
  r.lo = {1e16f, 1e16f, 1e16f};
  r.hi = {-1e16f, -1e16f, -1e16f};
  auto G = [&](int x, int y, int z, int c) { return src.getBuffer()[((size_t(z) * H + y) * W + x) * C + c]; };
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float h0 = 0, h1 = 0, h2 = 0;
        if (!(x == 0 || x == W - 1 || y == 0 || y == H - 1))
          for (int i = 0; i < 9; ++i) {
            if (k[i] == 0) continue;
            // h0 and h1 apply the kernel and its transpose to channel 0; h2 applies the transpose
            // to channel 1. The kernel as it stands is not applied to channel 1, so the middle
            // value comes from channel 0 alone.
            h0 = addTerm(h0, k[i], G(x + i % 3 - 1, y + i / 3 - 1, z, 0), true);
            h1 = addTerm(h1, k[i], G(x + i / 3 - 1, y + i % 3 - 1, z, 0), true);
            h2 = addTerm(h2, k[i], G(x + i / 3 - 1, y + i % 3 - 1, z, 1), true);
          }
        const float h[3] = {h0, h1, h2};
        for (int c = 0; c < 3; ++c) {
          // Here each of the three channels keeps a range of its own.
          fold(h[c], r.lo[c], r.hi[c]);
          r.values.push_back(h[c]);
        }
      }
  return r;
}

inline const float* default3DKernel() {
  // The weights add up to 0, so a constant volume gives no gradient. The first nine, positive,
  // fall on the lower side of an axis: for a volume whose values equal x, the first component is
  // 10(x - 1) - 10(x + 1) = -20.
  static const float k[27] = {1,  1,  1,  1,  2,  1,  1,  1,  1,  0,  0,  0,  0,  0,
                              0,  0,  0,  0,  -1, -1, -1, -1, -2, -1, -1, -1, -1};
  return k;
}

// 3-D gradient of channel 0: appendValue -1 the magnitude, 0 three
// components, 1 with the source value; clampLo > clampHi means no clamping.
// Also returns the number of clamped components.
template <typename T>
Reference referenceGradient3D(ImageBase<T>& src, const float* k, bool keepSize, int appendValue,
                              float clampLo, float clampHi, size_t* exceeded) {
  const int W = src.getWidth(), H = src.getHeight(), D = src.getDepth();
  const int C = src.getNumberOfChannels();
  const int b = keepSize ? 0 : 1;
  Reference r;
  r.lo = {1e16f};
  r.hi = {-1e16f};
  size_t count = 0;
  // Equal limits still clamp, forcing every component to that one value.
  const bool clamps = clampLo <= clampHi;
  auto f = [&](int x, int y, int z) { return src.getBuffer()[((size_t(z) * H + y) * W + x) * C]; };
  for (int z = b; z <= D - 1 - b; ++z)
    for (int y = b; y <= H - 1 - b; ++y)
      for (int x = b; x <= W - 1 - b; ++x) {
        float g[3] = {0, 0, 0};
        // Only matters with keepSize, since otherwise the loops already leave these voxels out;
        // their zeros pass through the clamping below like computed components.
        const bool border = x == 0 || x == W - 1 || y == 0 || y == H - 1 || z == 0 || z == D - 1;
        if (!(keepSize && border))
          for (int i = 0; i < 27; ++i) {
            if (k[i] == 0) continue;
            // Splits the index into three offsets, P slowest. For i = 5 they are -1, 0 and 1, so
            // the three sums read (x - 1, y, z + 1), (x + 1, y - 1, z) and (x + 1, y, z - 1): P
            // always lies along the axis being differentiated.
            const int P = i / 9 - 1, Q = (i / 3) % 3 - 1, R = i % 3 - 1;
            g[0] = addTerm(g[0], k[i], f(x + P, y + Q, z + R), true);
            g[1] = addTerm(g[1], k[i], f(x + R, y + P, z + Q), true);
            g[2] = addTerm(g[2], k[i], f(x + R, y + Q, z + P), true);
          }
        if (clamps) {
          // A component raised to the lower limit cannot exceed the upper one, so it is counted at
          // most once.
          for (float& v : g)
            if (v < clampLo) v = clampLo, ++count;
          for (float& v : g)
            if (v > clampHi) v = clampHi, ++count;
        }
        if (appendValue < 0) {
          // Built from the components after clamping, then clamped itself without being counted.
          // The squares are added in the order 1, 0, 2, which can decide the last bit of the
          // result.
          float m = std::sqrt(std::pow(g[1], 2.0f) + std::pow(g[0], 2.0f) + std::pow(g[2], 2.0f));
          if (clamps) m = std::min(std::max(m, clampLo), clampHi);
          r.values.push_back(m);
        } else {
          for (float v : g) r.values.push_back(v);
          if (appendValue > 0) {
            // The source value is clamped too, but enters neither the count nor the range.
            float v = asFloat(f(x, y, z));
            if (clamps) v = std::min(std::max(v, clampLo), clampHi);
            r.values.push_back(v);
          }
        }
        // The range is that of the clamped components even when only the magnitude is stored:
        // components 3, 4 and 0 store 5 but give the range 0..4.
        for (float v : g) fold(v, r.lo[0], r.hi[0]);
      }
  if (exceeded) *exceeded = count;
  return r;
}

}  // namespace filtertest
