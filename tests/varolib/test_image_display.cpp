// Conversion of whole volumes and frames to 8- and 16-bit display buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Common/DisplayMapping.h"
#include "Common/ImageBase.h"

using VARO::ImageBase;
using VARO::Display::mapDisplayValue;

namespace {

// A volume whose element i holds value(i).
template <typename T, typename F>
void fill(ImageBase<T>& img, F value) {
  // The callback gets the flat element index, counted through every channel, voxel and frame, so a
  // test can work out what any position holds.
  T* b = img.getBuffer();
  for (size_t i = 0; i < img.getElementCount(); ++i) b[i] = value(i);
}

struct Shape {
  int W, H, D, F, C;
  bool powerOfTwo;
};

// Expected whole-volume conversion: frame 0, each channel through its own
// window, at the origin corner of the (padded) block, zeros elsewhere.
template <typename Out, typename T>
std::vector<Out> expectedVolume(ImageBase<T>& img, const Shape& s) {
  // Padding rounds each extent up on its own, so 3 x 5 x 3 becomes 4 x 8 x 4. The channel count is
  // never padded.
  const size_t W2 = s.powerOfTwo ? VARO::nextPowerOfTwo(s.W) : s.W;
  const size_t H2 = s.powerOfTwo ? VARO::nextPowerOfTwo(s.H) : s.H;
  const size_t D2 = s.powerOfTwo ? VARO::nextPowerOfTwo(s.D) : s.D;
  // The zero fill supplies the padding, since the loops below write only real voxels. F is left
  // out of the size because only frame 0 is converted.
  std::vector<Out> e(s.C * W2 * H2 * D2, 0);
  // Channels vary fastest, and rows and slices step by the padded extents. In the padded 3 x 5 x 3
  // volume with two channels, voxel (1, 2, 1) of channel 1 lands at ((1 * 8 + 2) * 4 + 1) * 2 + 1
  // = 83.
  for (int z = 0; z < s.D; ++z)
    for (int y = 0; y < s.H; ++y)
      for (int x = 0; x < s.W; ++x)
        for (int c = 0; c < s.C; ++c)
          e[((z * H2 + y) * W2 + x) * s.C + c] = mapDisplayValue<Out>(
              img.getValue(x, y, z, 0, c), img.getLowerIntensity(c), img.getUpperIntensity(c));
  return e;
}

// The primary template has no body. The two specializations let checkVolumeConversion pick the 8-
// or 16-bit method, which differ in name, by output type alone.
template <typename Out>
Out* convert(ImageBase<short>& img, Out* buffer, bool powerOfTwo);
template <>
unsigned char* convert(ImageBase<short>& img, unsigned char* buffer, bool powerOfTwo) {
  return img.getUByteData(buffer, powerOfTwo);
}
template <>
unsigned short* convert(ImageBase<short>& img, unsigned short* buffer, bool powerOfTwo) {
  return img.getUShortData(buffer, powerOfTwo);
}

template <typename Out>
void checkVolumeConversion(const Shape& s) {
  ImageBase<short> img;
  img.init(s.W, s.H, s.D, s.F, s.C);
  // Values run from -300 to 699, past both ends of the windows set next, so clamping is exercised
  // as well as scaling.
  fill(img, [](size_t i) { return static_cast<short>((i * 7919) % 1000 - 300); });
  // Each channel gets a different window (-100 to 400, -50 to 370, 0 to 340), so using another
  // channel's window changes the output.
  for (int c = 0; c < s.C; ++c) img.setIntensityRange(-100.0f + 50 * c, 400.0f - 30 * c, c);
  const std::vector<Out> expected = expectedVolume<Out>(img, s);

  // Into a caller's buffer that holds garbage: every element is written.
  std::vector<Out> out(expected.size(), 0xAB);
  EXPECT_EQ(convert<Out>(img, out.data(), s.powerOfTwo), out.data());
  EXPECT_EQ(out, expected);

  // Into a buffer of its own, handed to the caller.
  std::unique_ptr<Out[]> own(convert<Out>(img, nullptr, s.powerOfTwo));
  // A null result must end the helper here, because the comparison below reads through the
  // pointer.
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), own.get()));
}

}  // namespace

TEST(VolumeDisplayConversion, PlacesFrameZeroAtOriginOfPaddedBlock) {
  const Shape shapes[] = {
      {3, 5, 1, 1, 1, true},   // 4 x 8 x 1: column 3 and rows 5..7 are zero
      {3, 5, 1, 1, 1, false},  // own layout
      {3, 5, 3, 3, 2, true},   // two channels, three frames, depth padded to 4
      {4, 2, 2, 2, 1, true},   // already powers of two: own layout, frame 0 only
      {5, 3, 6, 1, 3, false},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << "x" << s.D << " F" << s.F << " C"
                                    << s.C << (s.powerOfTwo ? " padded" : ""));
    checkVolumeConversion<unsigned char>(s);
    checkVolumeConversion<unsigned short>(s);
  }
}

TEST(VolumeDisplayConversion, ThreeByFiveSliceFillsThirtyTwoBytes) {
  ImageBase<unsigned char> img;
  img.init(3, 5, 1, 1, 1);
  // The voxels hold 10 to 24 and the window 0 to 255 maps them to themselves, so a zero in the
  // output can only be padding.
  fill(img, [](size_t i) { return static_cast<unsigned char>(10 + i); });
  img.setIntensityRange(0, 255, 0);
  std::unique_ptr<unsigned char[]> out(img.getUByteData(nullptr, true));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(out[y * 4 + x], (x < 3 && y < 5) ? 10 + y * 3 + x : 0) << x << "," << y;
}

TEST(FrameDisplayConversion, ConvertsOneFrameThroughValueRange) {
  // Two channels with different windows; frames convert through the single
  // value range instead.
  ImageBase<short> img;
  img.init(3, 2, 2, 3, 2);
  // Each element holds its own index, 0 to 71, so a converted value reveals the frame and channel
  // it was read from.
  fill(img, [](size_t i) { return static_cast<short>(i); });
  // These windows are decoys: through channel 0's window the value 10 would give 255, not the 36
  // expected below.
  img.setIntensityRange(0, 10, 0);
  img.setIntensityRange(50, 60, 1);
  img.setValueRange(5, 40);
  const size_t frameSize = 3 * 2 * 2 * 2;
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<unsigned char> bytes(frameSize, 0xAB);
    std::vector<unsigned short> words(frameSize, 0xABCD);
    EXPECT_EQ(img.getUByteFrame(bytes.data(), frame), bytes.data());
    EXPECT_EQ(img.getUShortFrame(words.data(), frame), words.data());
    for (size_t i = 0; i < frameSize; ++i) {
      // Frames lie one after another, so frame 1 starts at value 24. Frame 2 holds 48 to 71, all
      // above the range, and is full scale throughout.
      const float v = static_cast<float>(frame * frameSize + i);
      ASSERT_EQ(bytes[i], mapDisplayValue<unsigned char>(v, 5, 40)) << frame << " " << i;
      ASSERT_EQ(words[i], mapDisplayValue<unsigned short>(v, 5, 40)) << frame << " " << i;
    }
  }
  std::unique_ptr<unsigned char[]> own(img.getUByteFrame(nullptr, 0));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own[0], 0);
  // 36.43 is truncated to 36. These literals check the result independently of mapDisplayValue,
  // which the loop above relies on.
  EXPECT_EQ(own[10], 36);  // (10 - 5) * 255 / 35
  EXPECT_EQ(own[frameSize - 1], 131);  // (23 - 5) * 255 / 35
}

TEST(FrameDisplayConversion, MissingFrameGivesNullAndClearsCallersBuffer) {
  ImageBase<float> img;
  img.init(2, 2, 1, 3, 1);
  // Every voxel is at least 1, the top of the value range, so converting any real frame would give
  // 255 and zeros can only come from clearing.
  fill(img, [](size_t i) { return 1.0f + i; });
  img.setValueRange(0, 1);
  // Valid frames are 0 to 2; 3 is the first index past the end.
  for (int frame : {3, 4, -1}) {
    std::vector<unsigned char> bytes(4, 0xAB);
    std::vector<unsigned short> words(4, 0xABCD);
    EXPECT_EQ(img.getUByteFrame(bytes.data(), frame), nullptr) << frame;
    EXPECT_EQ(img.getUShortFrame(words.data(), frame), nullptr) << frame;
    EXPECT_EQ(bytes, std::vector<unsigned char>(4, 0)) << frame;
    EXPECT_EQ(words, std::vector<unsigned short>(4, 0)) << frame;
    EXPECT_EQ(img.getUByteFrame(nullptr, frame), nullptr) << frame;  // nothing leaks (LSan)
  }
}

namespace {

// One voxel of type T with value v under window [lo, hi], whole-volume and
// frame conversion, 8 and 16 bits.
template <typename T>
void expectSingleVoxel(T v, float lo, float hi, unsigned byte, unsigned word) {
  ImageBase<T> img;
  img.init(1, 1, 1, 1, 1);
  img.getBuffer()[0] = v;
  // Volume conversion reads the channel's intensity range and frame conversion the value range, so
  // both are set to the same window and must give the same results.
  img.setIntensityRange(lo, hi, 0);
  img.setValueRange(lo, hi);
  unsigned char b = 0xAB;
  unsigned short w = 0xABCD;
  img.getUByteData(&b, false);
  img.getUShortData(&w, false);
  EXPECT_EQ(b, byte);
  EXPECT_EQ(w, word);
  // Refilling keeps the results of the volume calls from passing for those of the frame calls.
  b = 0xAB;
  w = 0xABCD;
  img.getUByteFrame(&b, 0);
  img.getUShortFrame(&w, 0);
  EXPECT_EQ(b, byte);
  EXPECT_EQ(w, word);
}

}  // namespace

TEST(VolumeDisplayConversion, ConvertsEveryVoxelTypeToFloatFirst) {
  const float inf = std::numeric_limits<float>::infinity();
  // The value lies 28 above the lower bound of a window 255 wide, giving 28 and 28 * 65535 / 255 =
  // 7196. This case needs char to be signed.
  expectSingleVoxel<char>(static_cast<char>(-100), -128, 127, 28, 7196);
  expectSingleVoxel<unsigned char>(150, 100, 200, 127, 32767);
  expectSingleVoxel<short>(-150, -200, -100, 127, 32767);
  expectSingleVoxel<unsigned short>(199, 100, 200, 252, 64879);
  expectSingleVoxel<int>(-2000000000, -2147483648.0f, 0, 17, 4500);
  // 3000000000 does not fit a signed int; read as one it would be negative and give 0 instead of
  // 191.
  expectSingleVoxel<unsigned int>(3000000000u, 0, 4e9f, 191, 49151);
  expectSingleVoxel<float>(std::numeric_limits<float>::quiet_NaN(), 0, 1, 0, 0);
  expectSingleVoxel<float>(inf, 0, 1, 255, 65535);
  expectSingleVoxel<float>(-inf, 0, 1, 0, 0);
  // Scaled by 255 this is far beyond the range of an int, so the result has to be limited before
  // it becomes an integer.
  expectSingleVoxel<float>(1e12f, 0, 1, 255, 65535);
  expectSingleVoxel<double>(1e300, 0, 1, 255, 65535);
  expectSingleVoxel<double>(-1e300, 0, 1, 0, 0);
  expectSingleVoxel<double>(0.5, 0, 1, 127, 32767);
  // Zero-width window: above the level full scale, the rest 0.
  expectSingleVoxel<short>(11, 10, 10, 255, 65535);
  expectSingleVoxel<short>(10, 10, 10, 0, 0);
}

TEST(VolumeDisplayConversion, EmptyVolumeGivesEmptyResultWithoutReading) {
  // Without init there is no frame 0, so the frame call returns null, while the whole-volume call
  // still returns an array the caller must free.
  ImageBase<short> img;
  std::unique_ptr<unsigned char[]> bytes(img.getUByteData(nullptr, true));
  EXPECT_NE(bytes, nullptr);
  EXPECT_EQ(img.getUByteFrame(nullptr, 0), nullptr);
}
