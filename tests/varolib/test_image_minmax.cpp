// The value range of long volumes (scanned block by block) is, bit for bit,
// what the plain element-by-element scan gives: the same extremes, NaN kept
// only when it comes first, and the sign of a zero extreme that of the first
// zero met.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Common/DisplayMapping.h"
#include "Common/ImageBase.h"

using VARO::ImageBase;

namespace {

template <typename T>
void plainScan(const std::vector<T>& v, float& lo, float& hi) {
  T mn = v[0], mx = v[0];
  for (size_t i = 1; i < v.size(); ++i) {
    if (mn > v[i]) mn = v[i];
    if (mx < v[i]) mx = v[i];
  }
  lo = VARO::Display::toFloat(mn);
  hi = VARO::Display::toFloat(mx);
}

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename T>
void expectPlainScan(const std::vector<T>& values, const std::string& what) {
  ImageBase<T> img;
  img.init(static_cast<int>(values.size()), 1, 1, 1, 1);
  std::memcpy(img.getBuffer(), values.data(), values.size() * sizeof(T));
  img.computeMinMax();
  float lo, hi;
  plainScan(values, lo, hi);
  EXPECT_TRUE(sameBits(img.getMinValue(), lo)) << what << ": min " << img.getMinValue() << " " << lo;
  EXPECT_TRUE(sameBits(img.getMaxValue(), hi)) << what << ": max " << img.getMaxValue() << " " << hi;
  EXPECT_TRUE(sameBits(img.getLowerIntensity(0), lo)) << what;
  EXPECT_TRUE(sameBits(img.getUpperIntensity(0), hi)) << what;
}

// Lengths around the block sizes and a long one; the extremes placed at the
// start, in the middle of a block, in the tail and at the very end.
template <typename T>
void expectPlainScanOverLengthsAndPlaces() {
  const size_t lengths[] = {1, 2, 63, 64, 65, 255, 256, 257, 1023, 4099, 100003};
  for (size_t n : lengths) {
    for (size_t place : {size_t(0), n / 2, n - 1, n > 70 ? n - 5 : size_t(0)}) {
      std::vector<T> v(n);
      std::uint32_t s = static_cast<std::uint32_t>(n * 31 + place);
      for (size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        v[i] = static_cast<T>(static_cast<int>((s >> 16) % 200) - 100);
      }
      v[place] = std::numeric_limits<T>::lowest();
      v[n - 1 - place] = std::numeric_limits<T>::max();
      expectPlainScan(v, "length " + std::to_string(n) + " place " + std::to_string(place));
    }
  }
}

}  // namespace

TEST(ValueRange, LongVolumesGiveThePlainScanForEveryVoxelType) {
  expectPlainScanOverLengthsAndPlaces<char>();
  expectPlainScanOverLengthsAndPlaces<unsigned char>();
  expectPlainScanOverLengthsAndPlaces<short>();
  expectPlainScanOverLengthsAndPlaces<unsigned short>();
  expectPlainScanOverLengthsAndPlaces<int>();
  expectPlainScanOverLengthsAndPlaces<unsigned int>();
  expectPlainScanOverLengthsAndPlaces<float>();
  expectPlainScanOverLengthsAndPlaces<double>();
}

TEST(ValueRange, NaNAndSignedZerosInLongFloatVolumesAsThePlainScan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const size_t n = 5000;
  auto base = [&](float value) { return std::vector<float>(n, value); };
  {  // NaN first: the range is NaN.
    std::vector<float> v = base(3.0f);
    v[0] = nan;
    v[777] = -8.0f;
    expectPlainScan(v, "NaN first");
  }
  {  // NaN everywhere but first: ignored.
    std::vector<float> v = base(nan);
    v[0] = 1.0f;
    v[1234] = -4.0f;
    v[4321] = 9.0f;
    expectPlainScan(v, "NaN after");
  }
  // Zero extremes of both signs in different positions of a block: the plain
  // scan keeps the zero it meets first.
  for (size_t first : {size_t(1), size_t(7), size_t(600), size_t(4998)}) {
    for (size_t second : {size_t(2), size_t(40), size_t(4999)}) {
      if (second <= first) continue;
      for (float firstZero : {0.0f, -0.0f}) {
        std::vector<float> v = base(5.0f);
        v[first] = firstZero;
        v[second] = -firstZero;
        expectPlainScan(v, "zeros at " + std::to_string(first) + ", " + std::to_string(second));
        std::vector<float> w = base(-5.0f);
        w[first] = firstZero;
        w[second] = -firstZero;
        expectPlainScan(w, "zeros as maximum at " + std::to_string(first));
      }
    }
  }
  {  // A double volume whose minimum is a zero of each sign.
    std::vector<double> d(3000, 2.0);
    d[100] = -0.0;
    d[2000] = 0.0;
    expectPlainScan(d, "double zeros");
  }
}
