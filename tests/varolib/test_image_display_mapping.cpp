// The display mapping itself: power-of-two sizes, the formula, and the fast
// kernels against the formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Common/DisplayMapping.h"

using VARO::nextPowerOfTwo;
using VARO::Display::DisplayMapper;
using VARO::Display::mapDisplayValue;
using VARO::Display::paddedElementCount;
using VARO::Display::toFloat;

TEST(NextPowerOfTwo, GivesSmallestPowerNotBelowSize) {
  const struct {
    int n, expected;
  } cases[] = {{0, 0},           {1, 1},          {2, 2},
               {3, 4},           {5, 8},          {6, 8},
               {100, 128},       {128, 128},      {129, 256},
               {513, 1024},      {1 << 30, 1 << 30}, {(1 << 29) + 1, 1 << 30}};
  for (const auto& c : cases) EXPECT_EQ(nextPowerOfTwo(c.n), c.expected) << "n = " << c.n;
}

TEST(NextPowerOfTwo, SizesWithoutAPowerOfTwoInAnIntGiveZero) {
  // Above 2^30 no power of two fits an int; the function must neither loop
  // nor overflow (UBSan watches the arithmetic).
  for (int n : {(1 << 30) + 1, std::numeric_limits<int>::max(), -1, -7,
                std::numeric_limits<int>::min()})
    EXPECT_EQ(nextPowerOfTwo(n), 0) << "n = " << n;
}

TEST(PaddedBuffer, ElementCountDoesNotWrapAt32Bits) {
  // 2048 x 2048 x 600 pads to 2048 x 2048 x 1024 = 2^32 bytes.
  EXPECT_EQ(paddedElementCount(1, 2048, 2048, 600, true), size_t(1) << 32);
  EXPECT_EQ(paddedElementCount(3, 2048, 2048, 600, true), size_t(3) << 32);
  EXPECT_EQ(paddedElementCount(1, 3, 5, 1, true), 32u);
  EXPECT_EQ(paddedElementCount(2, 3, 5, 7, false), 210u);
  EXPECT_THROW(paddedElementCount(1, (1 << 30) + 1, 1, 1, true), std::length_error);
  EXPECT_EQ(paddedElementCount(1, (1 << 30) + 1, 1, 1, false), size_t((1 << 30) + 1));
}

TEST(DisplayMapping, MapsWindowAsSubtractMultiplyDivideInFloat) {
  const struct {
    float v;
    unsigned byte, word;
  } cases[] = {
      {100, 0, 0},       {150, 127, 32767}, {199, 252, 64879}, {200, 255, 65535},
      {250, 255, 65535}, {50, 0, 0},        {100.5f, 1, 327},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapDisplayValue<unsigned char>(c.v, 100, 200), c.byte) << c.v;
    EXPECT_EQ(mapDisplayValue<unsigned short>(c.v, 100, 200), c.word) << c.v;
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(mapDisplayValue<unsigned char>(nan, 100, 200), 0);
  EXPECT_EQ(mapDisplayValue<unsigned short>(nan, 100, 200), 0);
  EXPECT_EQ(mapDisplayValue<unsigned char>(inf, 100, 200), 255);
  EXPECT_EQ(mapDisplayValue<unsigned short>(inf, 100, 200), 65535);
  EXPECT_EQ(mapDisplayValue<unsigned char>(-inf, 100, 200), 0);
  // Zero-width window: above the level is full scale, the rest 0.
  EXPECT_EQ(mapDisplayValue<unsigned char>(10.5f, 10, 10), 255);
  EXPECT_EQ(mapDisplayValue<unsigned char>(10, 10, 10), 0);
  EXPECT_EQ(mapDisplayValue<unsigned char>(9, 10, 10), 0);
  // hi < lo inverts.
  EXPECT_EQ(mapDisplayValue<unsigned char>(200, 200, 100), 0);
  EXPECT_EQ(mapDisplayValue<unsigned char>(100, 200, 100), 255);
  // Far above the window.
  EXPECT_EQ(mapDisplayValue<unsigned char>(1e12f, 0, 1), 255);
  // The order of operations shows where a reordering would round differently:
  // 1/3 of 255 is 85 exactly when multiplied first.
  EXPECT_EQ(mapDisplayValue<unsigned char>(1, 0, 3), 85);
}

TEST(DisplayMapping, ConvertsEachVoxelTypeToFloatAsSpecified) {
  EXPECT_EQ(toFloat<char>(static_cast<char>(-128)), -128.0f);
  EXPECT_EQ(toFloat<short>(-32768), -32768.0f);
  EXPECT_EQ(toFloat<unsigned int>(3000000000u), 3000000000.0f);
  EXPECT_EQ(toFloat<int>(16777217), 16777216.0f);
  EXPECT_EQ(toFloat<double>(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(toFloat<double>(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(toFloat<double>(3.4028235e38), FLT_MAX);
  EXPECT_TRUE(std::isnan(toFloat<double>(std::nan(""))));
  // An unsigned int of 3e9 in a window 0 .. 4e9 is 191: it counts as unsigned.
  EXPECT_EQ(mapDisplayValue<unsigned char>(toFloat(3000000000u), 0, 4e9f), 191);
}

namespace {

struct Window {
  float lo, hi;
};

// Windows that exercise ordinary, inverted, degenerate, tiny and huge ranges.
const Window kWindows[] = {{100, 200},    {0, 65535},     {-32768, 32767}, {200, 100},
                           {10, 10},      {-1e-3f, 1e-3f}, {0, 1e30f},    {-5, 3},
                           {0.1f, 0.7f},  {-1e38f, 1e38f}};

// The fast kernel must give exactly what mapDisplayValue gives, for every
// source layout it takes (contiguous, strided source, reversed destination).
template <typename Out, typename T>
void expectKernelMatchesFormula(const std::vector<T>& values) {
  const size_t n = values.size();
  for (const Window& w : kWindows) {
    DisplayMapper<Out> mapper(w.lo, w.hi);
    std::vector<Out> expected(n);
    for (size_t i = 0; i < n; ++i) expected[i] = mapDisplayValue<Out>(toFloat(values[i]), w.lo, w.hi);

    std::vector<Out> out(n, 0xAB);
    mapper.map(values.data(), 1, out.data(), 1, n);
    ASSERT_EQ(out, expected) << "contiguous, window " << w.lo << " .. " << w.hi;

    // Source strided by three (as a channel of a three-channel volume).
    std::vector<T> strided(3 * n);
    for (size_t i = 0; i < n; ++i) strided[3 * i + 1] = values[i];
    std::vector<Out> out3(n, 0xAB);
    mapper.map(strided.data() + 1, 3, out3.data(), 1, n);
    ASSERT_EQ(out3, expected) << "strided, window " << w.lo << " .. " << w.hi;

    // Destination reversed (as along a sagittal row).
    std::vector<Out> rev(n, 0xAB);
    mapper.map(values.data(), 1, rev.data() + (n - 1), -1, n);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(rev[n - 1 - i], expected[i]) << "reversed, element " << i;
  }
}

}  // namespace

TEST(DisplayMapping, FastKernelMatchesFormulaForEvery16BitValue) {
  std::vector<short> s(65536);
  std::vector<unsigned short> us(65536);
  for (int i = 0; i < 65536; ++i) {
    s[i] = static_cast<short>(i - 32768);
    us[i] = static_cast<unsigned short>(i);
  }
  expectKernelMatchesFormula<unsigned char>(s);
  expectKernelMatchesFormula<unsigned short>(s);
  expectKernelMatchesFormula<unsigned char>(us);
  expectKernelMatchesFormula<unsigned short>(us);
}

TEST(DisplayMapping, FastKernelMatchesFormulaForEvery8BitValueAndOddLengths) {
  std::vector<char> c(256 + 7);
  std::vector<unsigned char> uc(256 + 7);
  for (size_t i = 0; i < c.size(); ++i) {
    c[i] = static_cast<char>(i);
    uc[i] = static_cast<unsigned char>(i * 37);
  }
  expectKernelMatchesFormula<unsigned char>(c);
  expectKernelMatchesFormula<unsigned short>(c);
  expectKernelMatchesFormula<unsigned char>(uc);
  expectKernelMatchesFormula<unsigned short>(uc);
}

TEST(DisplayMapping, FastKernelMatchesFormulaOverFloatAndWideSweeps) {
  // Every 16411th bit pattern of a float covers all exponents, both signs,
  // subnormals, infinities and NaNs; specials are added explicitly.
  std::vector<float> f;
  for (std::uint64_t bits = 0; bits < (std::uint64_t(1) << 32); bits += 16411) {
    float v;
    const std::uint32_t b = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &b, sizeof v);
    f.push_back(v);
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 100.0f, 150.0f,
                  199.0f, 200.0f, 1e-45f, FLT_MAX, -FLT_MAX})
    f.push_back(v);
  for (int i = -1000; i <= 1000; ++i) f.push_back(100.0f + i * 0.137f);
  expectKernelMatchesFormula<unsigned char>(f);
  expectKernelMatchesFormula<unsigned short>(f);

  std::vector<double> d;
  std::vector<int> si;
  std::vector<unsigned int> ui;
  for (size_t k = 0; k < f.size(); k += 7) {
    d.push_back(static_cast<double>(f[k]) * (k % 3 == 0 ? 1e10 : 1.0));
    std::uint32_t b;
    std::memcpy(&b, &f[k], sizeof b);
    si.push_back(static_cast<int>(b));
    ui.push_back(b);
  }
  d.push_back(1e300);
  d.push_back(-1e300);
  expectKernelMatchesFormula<unsigned char>(d);
  expectKernelMatchesFormula<unsigned short>(d);
  expectKernelMatchesFormula<unsigned char>(si);
  expectKernelMatchesFormula<unsigned short>(si);
  expectKernelMatchesFormula<unsigned char>(ui);
  expectKernelMatchesFormula<unsigned short>(ui);
}

#if VARO_DISPLAY_LINEAR_FORM
namespace {

// The display bytes of every 16-bit value in table order (index = the bits).
template <typename T>
std::vector<unsigned char> byteTable(float lo, float hi) {
  std::vector<unsigned char> t(65536);
  for (int i = 0; i < 65536; ++i)
    t[i] = mapDisplayValue<unsigned char>(toFloat(static_cast<T>(static_cast<std::uint16_t>(i))),
                                          lo, hi);
  return t;
}

// A form found for a window gives its table's byte for every value, through
// both kernels, at every length (the kernels leave the tail to the caller).
template <typename T>
void expectFormGivesTable(float lo, float hi, bool mustExist) {
  using VARO::Display::findLinearForm;
  SCOPED_TRACE(std::to_string(lo) + " .. " + std::to_string(hi));
  const std::vector<unsigned char> table = byteTable<T>(lo, hi);
  const VARO::Display::LinearForm form = findLinearForm<T>(table.data(), lo, hi);
  if (mustExist) EXPECT_TRUE(form.valid);
  if (!form.valid) return;
  std::vector<T> values(65536 + 9);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<T>(static_cast<std::uint16_t>(i));
  for (bool wide : {false, true}) {
    if (wide && !VARO::Display::hasAvx2()) continue;
    for (size_t n : {size_t(65536 + 9), size_t(47), size_t(15)}) {
      std::vector<unsigned char> out(n, 0xA5);
      const size_t done =
          wide ? VARO::Display::linearRunAvx2(values.data(), out.data(), n, form.lo, form.scale, 0)
               : VARO::Display::linearRunSse2(values.data(), out.data(), n, form.lo, form.scale, 0);
      EXPECT_EQ(done, n / 16 * 16) << "wide " << wide;
      for (size_t i = 0; i < done; ++i)
        ASSERT_EQ(out[i], table[i & 0xFFFF]) << "value bits " << (i & 0xFFFF) << " wide " << wide;
      for (size_t i = done; i < n; ++i) ASSERT_EQ(out[i], 0xA5) << "past the kernel's part";
    }
  }
}

}  // namespace

// Windows as the program sets them (whole numbers, the value range, a few
// bits of a scanner's range) have a form; odd ones, random ones and extreme
// ones either have one that gives every table byte or none.
TEST(DisplayLinearForm, GivesTheTableByteForEvery16BitValueOrIsRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float lo, hi;
    bool common;
  } windows[] = {{100, 2100, true},      {0, 65535, true},    {0, 4095, true},  {0, 255, true},
                 {-1024, 3071, true},    {-32768, 32767, true}, {500, 501, false}, {12.5f, 99.25f, false},
                 {-5.5f, 3.25f, false},  {0, 1e-30f, false},  {-1e30f, 1e30f, false},
                 {2100, 100, false},     {300, 300, false},   {-inf, inf, false},
                 {std::numeric_limits<float>::quiet_NaN(), 100, false}};
  for (const auto& w : windows) {
    expectFormGivesTable<unsigned short>(w.lo, w.hi, w.common && w.lo >= 0);
    expectFormGivesTable<short>(w.lo, w.hi, w.common && w.hi <= 32767);
  }
  // Random windows, whole and fractional, from a fixed seed.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int k = 0; k < 40; ++k) {
    const float lo = static_cast<float>(next() % 70000) - 5000.0f + (k % 2 ? (next() % 1000) / 1000.0f : 0.0f);
    const float hi = lo + 1.0f + static_cast<float>(next() % 30000) + (k % 2 ? (next() % 997) / 997.0f : 0.0f);
    expectFormGivesTable<unsigned short>(lo, hi, false);
    expectFormGivesTable<short>(lo, hi, false);
  }
}
#endif
