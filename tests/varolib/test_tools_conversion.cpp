// Buffer conversions for display, slice extraction into bytes and image copy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Common/ImageBase.h"
#include "Common/ToolsConversion.h"

using VARO::ImageBase;

namespace {

// Fill for the output buffers before a call: a byte that still holds it afterwards counts as not
// written. This works because 171 does not occur among the values expected in the tables below.
const unsigned char kUntouched = 0xAB;

// RGBA bytes of pixel i.
std::vector<int> rgbaAt(const std::vector<unsigned char>& rgba, size_t i) {
  // Widened to int so that a mismatch is printed as numbers rather than characters.
  return {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
}

}  // namespace

TEST(FloatToGray, ScalesByTheRangeAtPowerOfTwoPitch) {
  struct Case {
    const char* what;
    std::vector<float> values;  // 3 x 2
    // 0 and 0 ask for the range of the data itself; another equal pair such as 3 and 3 is used as
    // 3 to 4.
    float min, max;
    // Scaled values are truncated, not rounded: in the range 10 to 20, 15 gives 127.5 and is
    // stored as 127, 19.99 gives 254.7 and is stored as 254. NaN is written as 0 and leaves the
    // range of the other values alone.
    std::vector<int> expected;
  } cases[] = {
      {"range from the data", {0, 1, 2, 3, 4, 5}, 0, 0, {0, 51, 102, 153, 204, 255}},
      {"constant: the range becomes value to value + 1", {7, 7, 7, 7, 7, 7}, 0, 0, {0, 0, 0, 0, 0, 0}},
      {"caller range, clamped", {25, 5, 15, 10, 20, 19.99f}, 10, 20, {255, 0, 127, 0, 255, 254}},
      {"caller's equal pair widened by 1", {3, 3.5f, 4, 2, 3, 3}, 3, 3, {0, 127, 255, 0, 0, 0}},
      {"non-finite values", {std::numeric_limits<float>::quiet_NaN(), 1, 0, 1, 0, 1}, 0, 0,
       {0, 255, 0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows start at a multiple of the width rounded up to a power of two, so a width of 3 takes 4
    // bytes per row and leaves one padding byte.
    std::vector<unsigned char> gray(8, kUntouched);  // pitch 4, two rows
    Tools::floatToGray(c.values.data(), gray.data(), 3, 2, c.min, c.max, false);
    for (int y = 0; y < 2; ++y) {
      // The expected values are packed 3 to a row, while the output rows are 4 bytes apart.
      for (int x = 0; x < 3; ++x) EXPECT_EQ(gray[y * 4 + x], c.expected[y * 3 + x]) << x << "," << y;
      // The padding byte at the end of the row must not be written.
      EXPECT_EQ(gray[y * 4 + 3], kUntouched);
    }
  }
}

TEST(FloatToGray, QuadrantModeScansAndWritesOnlyItsBlock) {
  const int w = 8, h = 6;  // block 4 x 3, pitch 8
  // Were these values included in the range, the maximum would be 1000 and even the block's
  // largest value, 11, would come out as 2 instead of 255.
  std::vector<float> values(w * h, 1000.0f);  // outside the block: ignored for the range
  // The block is the top left quarter of the field, and its rows are still a full width w apart.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) values[y * w + x] = float(y * 4 + x);  // 0 .. 11
  std::vector<unsigned char> gray(8 * 6, kUntouched);
  Tools::floatToGray(values.data(), gray.data(), w, h, 0, 0, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Inside the block the scale is 255 / 11, truncated: x = 1, y = 1 holds 5, which gives 115.9
      // and so 115.
      if (x < 4 && y < 3)
        EXPECT_EQ(gray[y * 8 + x], int((y * 4 + x) * 255.0 / 11.0)) << x << "," << y;
      else
        EXPECT_EQ(gray[y * 8 + x], kUntouched) << x << "," << y;
    }
}

TEST(ChannelsToRGBA, ChannelsBecomeColoursScaledByRangeOrWindow) {
  struct Case {
    const char* what;
    int channels;
    bool useWindows;
    // Channels are interleaved per pixel, and without windows each is scaled by its own range. In
    // the first case channel 0 spans 0 to 255 and channel 1 spans 10 to 20, while channel 2 is
    // constant and gives 0.
    std::vector<float> buffer;  // 2 pixels, min(channels, 3) values each
    // Four bytes per pixel; the fourth is written as 0, not 255.
    std::vector<int> expected;  // 8 bytes
  } cases[] = {
      {"three channels", 3, false, {0, 10, 5, 255, 20, 5}, {0, 0, 0, 0, 255, 255, 0, 0}},
      {"one channel is gray", 1, false, {1, 3}, {0, 0, 0, 0, 255, 255, 255, 0}},
      {"two channels: the second in green and blue", 2, false, {0, 4, 2, 0},
       {0, 255, 255, 0, 255, 0, 0, 0}},
      {"four channels read as three", 4, false, {0, 0, 0, 1, 2, 3}, {0, 0, 0, 0, 255, 255, 255, 0}},
      {"windows: [0, 100] for every channel", 3, true, {50, -5, 100, 150, 0, 99.9f},
       {127, 0, 255, 0, 255, 0, 254, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBase<float> img;
    img.init(2, 1, 1, 1, c.channels);
    // Set in every case, also where useWindows is false, to show that the windows are then
    // ignored: with this window the gray value 3 would give 7 instead of 255.
    for (int k = 0; k < c.channels; ++k) img.setIntensityRange(0.0f, 100.0f, k);
    std::vector<unsigned char> rgba(8, kUntouched);
    Tools::channelsToRGBA(c.buffer.data(), rgba.data(), 2, 1, &img, c.useWindows);
    // Comparing the whole buffer covers the fourth byte of each pixel as well.
    EXPECT_EQ(std::vector<int>(rgba.begin(), rgba.end()), c.expected);
  }
}

TEST(ChannelsToRGBA, EqualWindowLimitsGiveAStepAtTheLimit) {
  ImageBase<float> img;
  img.init(3, 1, 1, 1, 1);
  // A window of zero width has no slope to scale by, so the limit itself must fall on one side: 10
  // belongs to the dark side and only values above it become 255.
  img.setIntensityRange(10.0f, 10.0f, 0);
  const float buffer[3] = {9.0f, 10.0f, 11.0f};
  std::vector<unsigned char> rgba(12, kUntouched);
  Tools::channelsToRGBA(buffer, rgba.data(), 3, 1, &img, true);
  EXPECT_EQ(rgbaAt(rgba, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(rgbaAt(rgba, 1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(rgbaAt(rgba, 2), (std::vector<int>{255, 255, 255, 0}));
  // An image without channels is not read at all.
  ImageBase<float> none;
  // The image was never initialised, so it has no channels and the output must keep its fill.
  std::vector<unsigned char> untouched(12, kUntouched);
  Tools::channelsToRGBA(buffer, untouched.data(), 3, 1, &none, false);
  for (unsigned char b : untouched) EXPECT_EQ(b, kUntouched);
}

TEST(ColorMapToRGBA, InterpolatesTheMapInUnsignedAndSignedModes) {
  // Maps are consecutive RGB triples with components from 0 to 1, and mapSize counts the triples,
  // not the floats: these six floats are 2 entries.
  const float grayMap[] = {0, 0, 0, 1, 1, 1};
  const float rgbMap[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // red, green, blue
  struct Case {
    const char* what;
    const float* map;
    int mapSize;
    // When not 0, the two halves of the map are scaled separately. With -2 to 4, the value -1 is
    // halfway from red to green and 2 is halfway from green to blue, although their distances from
    // 0 differ.
    int signedMode;
    // 0 and 0 take the range from the data, as in floatToGray. In signed mode a single limit of 0
    // is still a limit given by the caller.
    float min, max;
    std::vector<int> values;
    // The largest value stops slightly short of the last entry, so a full component comes out as
    // 254 there. The first entry is reached exactly and gives 255.
    std::vector<std::vector<int>> expected;  // RGB per value
  } cases[] = {
      {"gray levels, the largest value just below the last entry", grayMap, 2, 0, 0, 0,
       {0, 1, 2, 4},
       {{0, 0, 0}, {63, 63, 63}, {127, 127, 127}, {254, 254, 254}}},
      {"caller range, values outside clamped", grayMap, 2, 0, 10, 20, {5, 15, 30},
       {{0, 0, 0}, {127, 127, 127}, {254, 254, 254}}},
      {"signed: min to the start, 0 to the middle, max to the end", rgbMap, 3, 1, -2, 4,
       {-2, -1, 0, 2, 4},
       {{255, 0, 0}, {127, 127, 0}, {0, 255, 0}, {0, 127, 127}, {0, 0, 254}}},
      {"signed with the range from the data", rgbMap, 3, 1, 0, 0, {-2, 0, 4},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 254}}},
      // A range from the data with no positive part has a maximum of 0: zero
      // stays in the middle instead of dividing 0 by 0.
      {"signed, maximum 0", rgbMap, 3, 1, 0, 0, {-4, -2, 0},
       {{255, 0, 0}, {127, 127, 0}, {0, 255, 0}}},
      // A caller's minimum of 0: negative values lie below it, at the start.
      {"signed, minimum 0", rgbMap, 3, 1, 0, 8, {-3, 0, 8},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 254}}},
      {"signed, caller maximum 0", rgbMap, 3, 1, -4, 0, {-4, 0, 5},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 254}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = int(c.values.size());
    // The values are whole numbers, so the float copy is exact and the float and int inputs must
    // give identical bytes.
    std::vector<float> fvalues(c.values.begin(), c.values.end());
    std::vector<unsigned char> fromFloat(4 * n, kUntouched), fromInt(4 * n, kUntouched);
    Tools::colorMapToRGBA(fvalues.data(), fromFloat.data(), n, 1, c.min, c.max, c.map, c.mapSize,
                          c.signedMode);
    Tools::colorMapToRGBA(c.values.data(), fromInt.data(), n, 1, c.min, c.max, c.map, c.mapSize,
                          c.signedMode);
    for (int i = 0; i < n; ++i) {
      std::vector<int> want = c.expected[i];
      // The table lists only RGB; the fourth byte has to be written as 0 rather than keep its
      // fill.
      want.push_back(0);  // alpha
      EXPECT_EQ(rgbaAt(fromFloat, i), want) << "value " << c.values[i];
      EXPECT_EQ(rgbaAt(fromInt, i), want) << "value " << c.values[i];
    }
  }
}

TEST(ColorMapToRGBA, StaysInsideTheMap) {
  // A map of one entry has nothing to interpolate between: nothing written.
  const float one[] = {1, 1, 1};
  const float values[] = {0, 1, 2};
  std::vector<unsigned char> rgba(12, kUntouched);
  // The range comes from the data here, so it is the map size alone that stops the call from
  // writing.
  Tools::colorMapToRGBA(values, rgba.data(), 3, 1, 0, 0, one, 1, 0);
  for (unsigned char b : rgba) EXPECT_EQ(b, kUntouched);
  // NaN and infinite values land on the first or last pair of entries. The
  // map is an exact-size heap array so that a read past it is caught.
  std::vector<float> map = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
  const float inf = std::numeric_limits<float>::infinity();
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f};
  std::vector<unsigned char> out(16, kUntouched);
  // In signed mode with the range -1 to 1, NaN and minus infinity end at the first entry, black.
  // Infinity and 1e30 end just below the last one, white, hence 254.
  Tools::colorMapToRGBA(odd, out.data(), 4, 1, -1, 1, map.data(), 3, 1);
  EXPECT_EQ(rgbaAt(out, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(rgbaAt(out, 1), (std::vector<int>{254, 254, 254, 0}));
  EXPECT_EQ(rgbaAt(out, 2), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(rgbaAt(out, 3), (std::vector<int>{254, 254, 254, 0}));
  // A map so large that N - 0.001 rounds to N in single precision.
  const int bigSize = (1 << 16) + 1;
  std::vector<float> big(3 * size_t(bigSize), 0.0f);
  // Only the blue component of the last entry is set, so blue in the output measures how much
  // weight that entry received.
  big[big.size() - 1] = 1.0f;
  const float top[] = {0.0f, 100.0f};
  std::vector<unsigned char> bigOut(8, kUntouched);
  Tools::colorMapToRGBA(top, bigOut.data(), 2, 1, 0, 0, big.data(), bigSize, 0);
  // Byte 6 is the blue of the second pixel. It reaches 255, not the 254 of small maps, because the
  // position rounds to the last entry itself. The lookup must then still use the last pair of
  // entries, with full weight on the second, and not go one entry further.
  EXPECT_EQ(bigOut[6], 255);
}

TEST(MagnitudeToGray, ScalesMagnitudesWithoutClamping) {
  // Pairs with magnitudes 0, 5, 10, 2.5 (3-4-5 triangles).
  const std::vector<float> pairs = {0, 0, 3, 4, 6, 8, 1.5f, 2};
  struct Case {
    // As in floatToGray, 0 and 0 take the range from the data and another equal pair is widened by
    // 1. Values outside a caller's range wrap to their low byte here instead of being clamped.
    float min, max;
    // Truncated before the low byte is taken: with the range 0 to 10, the magnitude 2.5 gives
    // 63.75 and is stored as 63.
    std::vector<int> expected;
  } cases[] = {
      {0, 0, {0, 127, 255, 63}},
      {0, 4, {0, 62 /* 318 wraps */, 125 /* 637 wraps */, 159}},
      // (5, 5) widens to (5, 6): -1275, 0, 1275 and -637 keep their low bytes.
      {5, 5, {5, 0, 251, 131}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    std::vector<unsigned char> gray(4, kUntouched);
    Tools::magnitudeToGray(pairs.data(), gray.data(), 4, 1, c.min, c.max, false);
    EXPECT_EQ(std::vector<int>(gray.begin(), gray.end()), c.expected);
  }
  // Equal magnitudes give 0.
  const std::vector<float> same = {3, 4, -4, 3, 0, 5};
  // One byte more than the three pairs need: a width of 3 is padded to 4, and the last byte must
  // stay unwritten.
  std::vector<unsigned char> gray(4, kUntouched);
  Tools::magnitudeToGray(same.data(), gray.data(), 3, 1, 0, 0, false);
  EXPECT_EQ(std::vector<int>(gray.begin(), gray.end()), (std::vector<int>{0, 0, 0, kUntouched}));
}

TEST(MagnitudeToGray, QuadrantAndImageFormsAgreeWithTheBufferForm) {
  const int w = 6, h = 4;  // pitch 8; quadrant block 3 x 2
  std::vector<float> pairs(2 * w * h);
  for (int i = 0; i < w * h; ++i) {
    // The pairs vary over the field so that its largest magnitude, the root of 17, lies outside
    // the quadrant block, whose own largest is the root of 10.
    pairs[2 * i] = float(i % 5);
    pairs[2 * i + 1] = float(i % 3) - 1.0f;
  }
  std::vector<unsigned char> quad(8 * h, kUntouched), full(8 * h, kUntouched);
  Tools::magnitudeToGray(pairs.data(), quad.data(), w, h, 0, 0, true);
  Tools::magnitudeToGray(pairs.data(), full.data(), w, h, 0, 0, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inBlock = x < 3 && y < 2;
      if (!inBlock) {
        EXPECT_EQ(quad[y * 8 + x], kUntouched) << x << "," << y;
      }
      // Columns 6 and 7 are padding, since a width of 6 is rounded up to 8.
      if (x >= w) {
        EXPECT_EQ(full[y * 8 + x], kUntouched);
      }
    }
  // The block's range is its own: its largest magnitude maps to 255.
  int largest = 0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) largest = std::max(largest, int(quad[y * 8 + x]));
  // With the range of the whole field, 0 to 4.12, the block's largest magnitude of 3.16 would give
  // only 195.
  EXPECT_EQ(largest, 255);

  // Image form: a two-channel image holding the same pairs.
  ImageBase<float> img;
  img.init(w, h, 1, 1, 2);
  // Filled by linear index in the order of the pairs, so the image's buffer reads as the same list
  // of pairs.
  for (size_t i = 0; i < pairs.size(); ++i) img.setValueAt(pairs[i], i);
  std::vector<unsigned char> fromImage(8 * h, kUntouched);
  // This form takes no range or mode; it has to match the buffer form with the range from the data
  // and no quadrant.
  Tools::magnitudeToGray(&img, fromImage.data());
  EXPECT_EQ(fromImage, full);
  // A one-channel image supplies only half the pairs; the rest count as (0, 0).
  ImageBase<float> half;
  half.init(2, 1, 1, 1, 1);
  half.setValueAt(3.0f, 0);
  half.setValueAt(4.0f, 1);
  std::vector<unsigned char> halfGray(2, kUntouched);
  Tools::magnitudeToGray(&half, halfGray.data());
  // The two values 3 and 4 are read together as the first pair, with magnitude 5, which is the
  // maximum and gives 255. The second pair counts as (0, 0) and gives 0.
  EXPECT_EQ(std::vector<int>(halfGray.begin(), halfGray.end()), (std::vector<int>{255, 0}));
}

TEST(SliceToBytes, CopiesAtTheVolumesOwnSizeAsLowBytes) {
  ImageBase<float> vol;
  vol.init(3, 2, 2, 1, 2);
  // Fractions are cut toward zero, then the low byte is kept: 300 gives 44, -1 gives 255, 256
  // gives 0 and -0.5 gives 0.
  const float slice1[6] = {300, -1, 255.9f, 256, 12.7f, -0.5f};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      vol.setValue(99.0f, x, y, 0, 0, 0);  // slice 0: not read
      vol.setValue(slice1[y * 3 + x], x, y, 1, 0, 0);
      vol.setValue(77.0f, x, y, 1, 0, 1);  // channel 1: not read
    }
  // The bytes are packed without row padding, unlike the gray output: a width of 3 takes 3 bytes.
  std::vector<unsigned char> out(6, kUntouched);
  Tools::sliceToBytes(&vol, 3, 2, out.data(), 1);
  EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{44, 255, 255, 0, 12, 0}));
}

TEST(SliceToBytes, ResamplesAtScaledPositionsBilinearly) {
  // V = x + 10 y + 5 is linear, so bilinear sampling returns it exactly at
  // the sample position; the bytes are its truncation.
  ImageBase<float> vol;
  vol.init(10, 10, 1, 1, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) vol.setValue(float(x + 10 * y + 5), x, y, 0, 0, 0);
  struct Case {
    // The samples run from 0 to 9 * 0.999 = 8.991 on each axis, not to 9. The last byte of the 2 x
    // 2 case is therefore 103, from 103.901, where the corner pixel itself holds 104.
    int width, height;
    std::vector<int> expected;
  } cases[] = {
      // xs, ys in {0, 8.991}: 5, 13.991, 94.91, 103.901
      {2, 2, {5, 13, 94, 103}},
      // xs in {0, 4.4955, 8.991}, ys 0
      {3, 1, {5, 9, 13}},
      // a single column samples x = 0; ys in {0, 2.997, 5.994, 8.991}
      {1, 4, {5, 34, 64, 94}},
      {1, 1, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::vector<unsigned char> out(size_t(c.width) * c.height, kUntouched);
    Tools::sliceToBytes(&vol, c.width, c.height, out.data(), 0);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.expected);
  }
  // No windowing when resampling either: 300 gives 44.
  ImageBase<short> big;
  big.init(4, 4, 1, 1, 1);
  // Asking for 2 x 2 from 4 x 4 forces resampling. The first sample lies exactly on this pixel, so
  // its neighbours have no weight and only the first byte is checked.
  big.setValue(300.0f, 0, 0, 0, 0, 0);
  std::vector<unsigned char> out(4, kUntouched);
  Tools::sliceToBytes(&big, 2, 2, out.data(), 0);
  EXPECT_EQ(out[0], 44);
}

TEST(SliceToBytes, SliceOutsideTheVolumeGivesZeros) {
  ImageBase<unsigned char> vol;
  vol.init(3, 3, 2, 1, 1);
  // A value other than 0, so that reading a wrong slice would show in the output.
  for (size_t i = 0; i < vol.getElementCount(); ++i) vol.setValueAt(9.0f, i);
  ImageBase<unsigned char> empty;
  struct Case {
    ImageBase<unsigned char>* volume;
    // The volume has slices 0 and 1, so 2 is just past the end. The zeros have to be written; the
    // output may not keep its fill.
    int slice;
  } cases[] = {{&vol, 2}, {&vol, -1}, {&empty, 0}};
  for (const Case& c : cases) {
    std::vector<unsigned char> out(4, kUntouched);
    Tools::sliceToBytes(c.volume, 2, 2, out.data(), c.slice);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{0, 0, 0, 0}));
  }
}

TEST(CopyImage, ConvertsEveryValueAndTakesExtentsAndSpacing) {
  ImageBase<float> src;
  src.init(3, 2, 1, 2, 1);
  const float values[12] = {255.9f, 256, 300.7f, -1, -0.5f, 7, 0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 12; ++i) src.setValueAt(values[i], size_t(i));
  src.setSpacing(0.5f, 0.25f, 2.0f, 3.0f);
  src.setName("source");
  ImageBase<unsigned char> dst;
  // These 125 elements must give way to the 12 of the source.
  dst.init(5, 5, 5, 1, 1);  // other extents beforehand
  Tools::copyImage(&src, &dst);
  EXPECT_EQ(dst.getDim(), src.getDim());
  // The same conversion as in sliceToBytes: 300.7 becomes 44 and -1 becomes 255.
  const int expected[12] = {255, 0, 44, 255, 0, 7, 0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst.getBuffer()[i], expected[i]) << i;
  for (int axis = 0; axis < 4; ++axis) EXPECT_EQ(dst.getSpacing(axis), src.getSpacing(axis));
  // The maximum and the upper intensity describe the converted bytes, not the source, whose
  // maximum is 300.7.
  EXPECT_EQ(dst.getMaxValue(), 255.0f);
  EXPECT_EQ(dst.getUpperIntensity(0), 255.0f);
  // The name is not carried over, unlike extents and spacing.
  EXPECT_TRUE(dst.getName().empty());
}
