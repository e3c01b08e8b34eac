// The display conversions give the bytes of the plain per-voxel routine they
// replaced (each voxel to float, through the window, written one by one), byte
// for byte, on a table of volumes: every voxel type that takes the table path
// and two that do not, odd sizes, planes small and large, several channels,
// and ordinary, inverted, degenerate and extreme windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/DisplayMapping.h"
#include "Common/ImageBase.h"

using VARO::ImageBase;
using VARO::nextPowerOfTwo;
using VARO::Display::mapDisplayValue;
using VARO::Display::toFloat;

namespace {

// ---- the previous routine, kept as the reference

struct Window {
  float lo, hi;
};

template <typename T>
unsigned char oldByte(const T* voxels, size_t element, const Window& w) {
  return mapDisplayValue<unsigned char>(toFloat(voxels[element]), w.lo, w.hi);
}

struct Geometry {
  size_t C, W, H, D;
  size_t line() const { return C * W; }
  size_t slice() const { return C * W * H; }
};

// getSliceUByte: the slice at the buffer's origin, nothing else written.
template <typename T>
void oldOriginSlice(const T* v, const Geometry& g, unsigned char* out, size_t z, size_t t,
                    size_t c, bool p2, const Window& w) {
  const size_t Up = p2 ? size_t(nextPowerOfTwo(int(g.W))) : g.W;
  for (size_t y = 0; y < g.H; ++y)
    for (size_t x = 0; x < g.W; ++x)
      out[y * Up + x] = oldByte(v, t * g.slice() * g.D + z * g.slice() + y * g.line() + x * g.C + c, w);
}

// The centred planes: U x V pixels at (ox, oy) of a cleared Up x Vp buffer;
// element(u, v) is the element shown at column u, row v of the plane.
template <typename T>
void oldCentred(const T* v, unsigned char* out, size_t U, size_t V, bool p2, const Window& w,
                const std::function<size_t(size_t, size_t)>& element) {
  const size_t Up = p2 ? size_t(nextPowerOfTwo(int(U))) : U;
  const size_t Vp = p2 ? size_t(nextPowerOfTwo(int(V))) : V;
  const size_t ox = (Up - U) / 2, oy = (Vp - V) / 2;
  std::memset(out, 0, Up * Vp);
  for (size_t r = 0; r < V; ++r)
    for (size_t col = 0; col < U; ++col) out[(oy + r) * Up + ox + col] = oldByte(v, element(col, r), w);
}

// ---- the table of volumes

template <typename T>
T valueAt(size_t i) {
  // Spread over the whole range of the type (every 16-bit value shows up in
  // the larger volumes), with some repeats.
  const std::uint32_t k = static_cast<std::uint32_t>(i) * 40503u + 17u;
  if constexpr (std::is_floating_point<T>::value) {
    return static_cast<T>(static_cast<std::int32_t>(k % 200000u) - 100000) * T(0.0375);
  } else if constexpr (sizeof(T) >= 4) {
    return static_cast<T>(k * 2654435761u);
  } else {
    return static_cast<T>(static_cast<typename std::make_unsigned<T>::type>(k));
  }
}

struct Shape {
  int W, H, D, C;
};

// Odd sizes, one plane below and several above the size at which 16-bit
// planes go through a table, and two- and three-channel volumes.
const Shape kShapes[] = {{1, 1, 1, 1},  {3, 5, 2, 1},   {5, 3, 3, 2},  {67, 65, 3, 1},
                         {130, 33, 5, 1}, {33, 130, 4, 3}, {257, 19, 2, 1}};

template <typename T>
std::vector<Window> windowsFor() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Window> w = {{100, 2100}, {2100, 100}, {300, 300}, {-1e30f, 1e30f},
                           {0, 1e-30f}, {-inf, inf}, {-5.5f, 3.25f}};
  if constexpr (std::is_integral<T>::value && sizeof(T) <= 2) {
    const float lo = static_cast<float>(std::numeric_limits<T>::min());
    const float hi = static_cast<float>(std::numeric_limits<T>::max());
    w.push_back({lo, hi});
    w.push_back({hi, lo});
    w.push_back({lo + 1, lo + 2});
    w.push_back({std::numeric_limits<float>::quiet_NaN(), hi});
  }
  return w;
}

std::string describe(const Shape& s, const Window& w) {
  return std::to_string(s.W) + "x" + std::to_string(s.H) + "x" + std::to_string(s.D) + "x" +
         std::to_string(s.C) + " window " + std::to_string(w.lo) + " .. " + std::to_string(w.hi);
}

template <typename T>
void expectEveryConversionMatchesOldRoutine() {
  for (const Shape& s : kShapes) {
    ImageBase<T> img;
    img.init(s.W, s.H, s.D, 2, s.C);  // two frames: the frame overloads read frame 1
    T* v = img.getBuffer();
    for (size_t i = 0; i < img.getElementCount(); ++i) v[i] = valueAt<T>(i);
    const Geometry g{size_t(s.C), size_t(s.W), size_t(s.H), size_t(s.D)};
    for (const Window& w : windowsFor<T>()) {
      SCOPED_TRACE(describe(s, w));
      for (int c = 0; c < s.C; ++c) img.setIntensityRange(w.lo + c, w.hi - c, c);
      auto win = [&](int c) { return Window{img.getLowerIntensity(c), img.getUpperIntensity(c)}; };
      const int c = s.C - 1;  // the last channel: a wrong stride shows
      for (bool p2 : {true, false}) {
        const size_t Wp = p2 ? size_t(nextPowerOfTwo(s.W)) : size_t(s.W);
        const size_t Hp = p2 ? size_t(nextPowerOfTwo(s.H)) : size_t(s.H);
        const size_t Dp = p2 ? size_t(nextPowerOfTwo(s.D)) : size_t(s.D);
        for (int z = 0; z < s.D; ++z) {
          // At the origin, over a buffer whose other bytes must stay.
          std::vector<unsigned char> expected(Wp * Hp, 0xA5), got(Wp * Hp, 0xA5);
          oldOriginSlice(v, g, expected.data(), size_t(z), 0, size_t(c), p2, win(c));
          img.getSliceUByte(got.data(), z, c, p2);
          ASSERT_EQ(got, expected) << "getSliceUByte slice " << z;
          std::fill(expected.begin(), expected.end(), 0xA5);
          std::fill(got.begin(), got.end(), 0xA5);
          oldOriginSlice(v, g, expected.data(), size_t(z), 1, size_t(c), p2, win(c));
          img.getSliceUByte(got.data(), z, 1, c, p2);
          ASSERT_EQ(got, expected) << "getSliceUByte frame 1 slice " << z;

          // Centred axial planes of frames 0 and 1.
          for (size_t t : {size_t(0), size_t(1)}) {
            std::fill(got.begin(), got.end(), 0xA5);
            oldCentred(v, expected.data(), g.W, g.H, p2, win(c), [&](size_t x, size_t y) {
              return t * g.slice() * g.D + size_t(z) * g.slice() + y * g.line() + x * g.C + size_t(c);
            });
            if (t == 0)
              img.getAxialSliceUByte(got.data(), z, c, p2);
            else
              img.getAxialSliceUByte(got.data(), z, 1, c, p2);
            ASSERT_EQ(got, expected) << "getAxialSliceUByte frame " << t << " slice " << z;
          }

          // All channels interleaved.
          std::vector<unsigned char> inter(Wp * Hp * g.C, 0xA5), interExpected(Wp * Hp * g.C, 0);
          const size_t ox = (Wp - g.W) / 2, oy = (Hp - g.H) / 2;
          for (size_t y = 0; y < g.H; ++y)
            for (size_t x = 0; x < g.W; ++x)
              for (size_t ch = 0; ch < g.C; ++ch)
                interExpected[((oy + y) * Wp + ox + x) * g.C + ch] =
                    oldByte(v, size_t(z) * g.slice() + y * g.line() + x * g.C + ch, win(int(ch)));
          img.getAxialSliceUByteInterleaved(inter.data(), z, p2);
          ASSERT_EQ(inter, interExpected) << "interleaved slice " << z;
        }
        // Every sagittal and coronal plane: rows of decreasing z, sagittal
        // columns of decreasing y.
        for (int x = 0; x < s.W; ++x) {
          const size_t Up = p2 ? size_t(nextPowerOfTwo(s.H)) : g.H;
          std::vector<unsigned char> expected(Up * Dp), got(Up * Dp, 0xA5);
          oldCentred(v, expected.data(), g.H, g.D, p2, win(c), [&](size_t u, size_t r) {
            return (g.D - 1 - r) * g.slice() + (g.H - 1 - u) * g.line() + size_t(x) * g.C + size_t(c);
          });
          img.getSagittalSliceUByte(got.data(), x, c, p2);
          ASSERT_EQ(got, expected) << "sagittal plane " << x;
        }
        for (int y = 0; y < s.H; ++y) {
          std::vector<unsigned char> expected(Wp * Dp), got(Wp * Dp, 0xA5);
          oldCentred(v, expected.data(), g.W, g.D, p2, win(c), [&](size_t u, size_t r) {
            return (g.D - 1 - r) * g.slice() + size_t(y) * g.line() + u * g.C + size_t(c);
          });
          img.getCoronalSliceUByte(got.data(), y, c, p2);
          ASSERT_EQ(got, expected) << "coronal plane " << y;
        }
        // The whole first frame, every channel through its own window.
        std::vector<unsigned char> expected(g.C * Wp * Hp * Dp, 0), got(g.C * Wp * Hp * Dp, 0xA5);
        for (size_t z = 0; z < g.D; ++z)
          for (size_t y = 0; y < g.H; ++y)
            for (size_t x = 0; x < g.W; ++x)
              for (size_t ch = 0; ch < g.C; ++ch)
                expected[((z * Hp + y) * Wp + x) * g.C + ch] =
                    oldByte(v, z * g.slice() + y * g.line() + x * g.C + ch, win(int(ch)));
        img.getUByteData(got.data(), p2);
        ASSERT_EQ(got, expected) << "getUByteData";
      }
    }
  }
}

}  // namespace

TEST(DisplayConversionReference, EightAndSixteenBitVolumesGiveTheBytesOfThePlainRoutine) {
  expectEveryConversionMatchesOldRoutine<unsigned short>();
  expectEveryConversionMatchesOldRoutine<short>();
  expectEveryConversionMatchesOldRoutine<unsigned char>();
  expectEveryConversionMatchesOldRoutine<char>();
}

TEST(DisplayConversionReference, OtherVoxelTypesGiveTheBytesOfThePlainRoutine) {
  expectEveryConversionMatchesOldRoutine<int>();
  expectEveryConversionMatchesOldRoutine<float>();
}

// A volume large enough to be converted by several threads at once, padded
// and unpadded, one and two channels.
TEST(DisplayConversionReference, LargeVolumesGiveTheBytesOfThePlainRoutine) {
  for (int C : {1, 2}) {
    ImageBase<unsigned short> img;
    img.init(250, 130, 140 / C, 1, C);
    for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = valueAt<unsigned short>(i);
    for (int c = 0; c < C; ++c) img.setIntensityRange(100.0f + c, 4000.0f - c, c);
    const Geometry g{size_t(C), 250, 130, size_t(140 / C)};
    for (bool p2 : {false, true}) {
      const size_t Wp = p2 ? 256 : g.W, Hp = p2 ? 256 : g.H;
      const size_t Dp = p2 ? size_t(nextPowerOfTwo(int(g.D))) : g.D;
      std::vector<unsigned char> expected(g.C * Wp * Hp * Dp, 0), got(expected.size(), 0xA5);
      for (size_t z = 0; z < g.D; ++z)
        for (size_t y = 0; y < g.H; ++y)
          for (size_t x = 0; x < g.W; ++x)
            for (size_t ch = 0; ch < g.C; ++ch)
              expected[((z * Hp + y) * Wp + x) * g.C + ch] =
                  oldByte(img.getBuffer(), z * g.slice() + y * g.line() + x * g.C + ch,
                          Window{img.getLowerIntensity(int(ch)), img.getUpperIntensity(int(ch))});
      img.getUByteData(got.data(), p2);
      ASSERT_EQ(got, expected) << C << " channels, padded " << p2;
      std::unique_ptr<unsigned char[]> own(img.getUByteData(nullptr, p2));
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), own.get()));
    }
  }
}

// Alternating windows on one volume, and the same window on a volume of the
// other 16-bit type: each conversion uses the table of its own window and type.
TEST(DisplayConversionReference, TablesFollowEveryChangeOfWindowAndType) {
  ImageBase<unsigned short> u;
  ImageBase<short> s;
  u.init(96, 80, 1, 1, 1);
  s.init(96, 80, 1, 1, 1);
  for (size_t i = 0; i < u.getElementCount(); ++i) {
    u.getBuffer()[i] = valueAt<unsigned short>(i);
    s.getBuffer()[i] = valueAt<short>(i);
  }
  const Geometry g{1, 96, 80, 1};
  const Window windows[] = {{0, 1000}, {-1000, 40000}, {0, 1000}, {500, 500}, {-1000, 40000}};
  std::vector<unsigned char> expected(128 * 128), got(128 * 128);
  for (int round = 0; round < 3; ++round)
    for (const Window& w : windows) {
      u.setIntensityRange(w.lo, w.hi, 0);
      s.setIntensityRange(w.lo, w.hi, 0);
      oldOriginSlice(u.getBuffer(), g, expected.data(), 0, 0, 0, true, w);
      u.getSliceUByte(got.data(), 0, 0, true);
      ASSERT_EQ(got, expected) << "unsigned, window " << w.lo << " .. " << w.hi;
      oldOriginSlice(s.getBuffer(), g, expected.data(), 0, 0, 0, true, w);
      s.getSliceUByte(got.data(), 0, 0, true);
      ASSERT_EQ(got, expected) << "signed, window " << w.lo << " .. " << w.hi;
    }
}

// Every 16-bit value in the rows of axial and coronal planes of odd width,
// under windows the program sets and random whole and fractional ones: each
// byte is the plain routine's, whichever way the rows are mapped.
TEST(DisplayConversionReference, EverySixteenBitValueUnderManyWindowsGivesThePlainRoutinesBytes) {
  const int W = 263, H = 250, D = 3;  // every value in each slice, rows of odd length
  ImageBase<unsigned short> u;
  ImageBase<short> s;
  u.init(W, H, D, 1, 1);
  s.init(W, H, D, 1, 1);
  for (size_t i = 0; i < u.getElementCount(); ++i) {
    u.getBuffer()[i] = static_cast<unsigned short>(i * 7 + i / 65536);
    s.getBuffer()[i] = static_cast<short>(u.getBuffer()[i]);
  }
  std::vector<Window> windows = {{100, 2100}, {0, 65535}, {0, 4095}, {-1024, 3071}, {-32768, 32767}};
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int k = 0; k < 12; ++k) {
    const float lo = static_cast<float>(next() % 70000) - 35000.0f + (k % 2 ? (next() % 1000) / 1000.0f : 0.0f);
    windows.push_back({lo, lo + 1.0f + static_cast<float>(next() % 20000) + (k % 2 ? 0.375f : 0.0f)});
  }
  const Geometry g{1, size_t(W), size_t(H), size_t(D)};
  auto check = [&](auto& img) {
    const auto* v = img.getBuffer();
    for (const Window& w : windows) {
      SCOPED_TRACE(std::to_string(w.lo) + " .. " + std::to_string(w.hi));
      img.setIntensityRange(w.lo, w.hi, 0);
      std::vector<unsigned char> expected(512 * 256), got(512 * 256, 0xA5);
      oldCentred(v, expected.data(), g.W, g.H, true, w, [&](size_t x, size_t y) {
        return size_t(1) * g.slice() + y * g.line() + x;
      });
      img.getAxialSliceUByte(got.data(), 1, 0, true);
      ASSERT_EQ(got, expected) << "axial";
      std::vector<unsigned char> cExpected(512 * 4), cGot(512 * 4, 0xA5);
      oldCentred(v, cExpected.data(), g.W, g.D, true, w, [&](size_t x, size_t r) {
        return (g.D - 1 - r) * g.slice() + 17 * g.line() + x;
      });
      img.getCoronalSliceUByte(cGot.data(), 17, 0, true);
      ASSERT_EQ(cGot, cExpected) << "coronal";
      std::vector<unsigned char> all(g.slice() * g.D, 0xA5);
      img.getUByteData(all.data(), false);
      for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], oldByte(v, i, w)) << "volume element " << i;
    }
  };
  check(u);
  check(s);
}
