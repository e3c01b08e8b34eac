// Construction, buffer ownership, copying, geometry, windows, value range,
// properties and voxel access of the voxel volume.
#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using VARO::Dim;
using VARO::Image;
using VARO::ImageBase;

namespace {

// Exercises the voxel volume from construction to destruction: sizes and strides, who owns the
// buffer, copying and swapping, display windows, value range, properties and the various ways to
// reach a voxel. Elements are stored channel first, then x, y, z and frame, and most expected
// offsets follow from those strides. Random access through the float interface also moves a
// sequential cursor, which later reads and writes continue from, so the order of calls matters in
// the cursor tests. Typed tests repeat the basic behaviour for the eight voxel types, while the
// others pick the type that shows an edge case.
template <typename T>
struct TypeCode;
// The general template has no definition, so a voxel type without an entry here fails to compile
// instead of being compared with a wrong code.
template <> struct TypeCode<char> { static constexpr unsigned value = 0x1400; };
template <> struct TypeCode<unsigned char> { static constexpr unsigned value = 0x1401; };
template <> struct TypeCode<short> { static constexpr unsigned value = 0x1402; };
template <> struct TypeCode<unsigned short> { static constexpr unsigned value = 0x1403; };
template <> struct TypeCode<int> { static constexpr unsigned value = 0x1404; };
template <> struct TypeCode<unsigned int> { static constexpr unsigned value = 0x1405; };
template <> struct TypeCode<float> { static constexpr unsigned value = 0x1406; };
template <> struct TypeCode<double> { static constexpr unsigned value = 0x140A; };

template <typename T>
class ImageCoreTyped : public ::testing::Test {};

// The typed tests below are instantiated once for each of these types. char is listed as a type of
// its own, since C++ keeps it distinct from signed char and unsigned char.
typedef ::testing::Types<char, unsigned char, short, unsigned short, int, unsigned int, float,
                         double>
    VoxelTypes;
TYPED_TEST_SUITE(ImageCoreTyped, VoxelTypes);

// Fills every element with a small distinct value (index modulo 100).
template <typename T>
void fillPattern(ImageBase<T>& img, int offset = 0) {
  // Staying below 100 keeps each value representable in the narrowest type, char, so that a
  // pattern reads back the same for all voxel types. The values repeat after 100 elements.
  for (size_t i = 0; i < img.getElementCount(); ++i)
    img.getBuffer()[i] = static_cast<T>((i + size_t(offset)) % 100);
}

// Reads window, level and both limits of each channel through the base class. A volume without
// channels passes, as there is nothing to compare.
bool allWindowsZero(Image& img) {
  for (int c = 0; c < img.getNumberOfChannels(); ++c)
    if (img.getWindow(c) != 0 || img.getLevel(c) != 0 || img.getLowerIntensity(c) != 0 ||
        img.getUpperIntensity(c) != 0)
      return false;
  return true;
}

}  // namespace

TYPED_TEST(ImageCoreTyped, DefaultImageIsEmptyWithUnitSpacingAndIdentityOrientation) {
  ImageBase<TypeParam> img;
  EXPECT_EQ(img.getGLDataType(), TypeCode<TypeParam>::value);
  // Axis −1 addresses the channels and 0 to 3 stand for x, y, z and frame. This numbering is one
  // lower than the positions in strides and regions, where the channel is number 0.
  for (int axis = -1; axis <= 3; ++axis) EXPECT_EQ(img.getDimension(axis), 0);
  EXPECT_EQ(img.getElementCount(), 0u);
  EXPECT_EQ(img.getLineSize(), 0u);
  EXPECT_EQ(img.getSliceSize(), 0u);
  EXPECT_EQ(img.getData(), nullptr);
  EXPECT_FALSE(img.hasExternalBuffer());
  // A volume built without extents starts with spacing 1 on the four real axes but 0 on the
  // channel axis.
  EXPECT_EQ(img.getSpacing(-1), 0.0f);
  for (int axis = 0; axis <= 3; ++axis) EXPECT_EQ(img.getSpacing(axis), 1.0f);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(img.getOrientation()[i], identity[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(img.getPosition()[i], 0.0f);
  EXPECT_TRUE(img.getName().empty());
}

TYPED_TEST(ImageCoreTyped, InitSetsSizesStridesAndAZeroedAlignedBuffer) {
  ImageBase<TypeParam> img;
  // The arguments are width, height, depth, frames and channels; a return value of 0 means
  // success. A line therefore has 4·2 = 8 elements, a slice 8·3 = 24 and a frame 24·2 = 48.
  EXPECT_EQ(img.init(4, 3, 2, 1, 2), 0);
  EXPECT_EQ(img.getLineSize(), 8u);
  EXPECT_EQ(img.getSliceSize(), 24u);
  EXPECT_EQ(img.getFrameSize(), 48u);
  EXPECT_EQ(img.getElementCount(), 48u);
  EXPECT_EQ(img.getBufferSize(), 48u);
  // One step along channel, x, y, z and frame, in that order. Each entry is the previous one times
  // the extent of the axis before it.
  const int strides[5] = {1, 2, 8, 24, 48};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(img.getStrides()[k], strides[k]) << k;
  const VARO::Region& r = img.getRegion();
  const int extents[5] = {2, 4, 3, 2, 1};
  // A fresh region covers the whole volume. Its upper bounds are inclusive, hence extent − 1.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r.lower[k], 0);
    EXPECT_EQ(r.upper[k], extents[k] - 1);
    EXPECT_EQ(r.size[k], extents[k]);
  }
  ASSERT_NE(img.getBuffer(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(img.getBuffer()) % 16, 0u);
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(img.getBuffer()[i], TypeParam(0));
  EXPECT_FALSE(img.hasExternalBuffer());
  EXPECT_TRUE(allWindowsZero(img));
  EXPECT_EQ(img.getNumberOfChannels(), 2);
  EXPECT_EQ(img.getDimension(3), 1);
  // Channel 1 of voxel (3, 2, 1) is element 47.
  img.getBuffer()[47] = TypeParam(9);
  // The offset is 1 + 3·2 + 2·8 + 1·24 = 47, the last element.
  EXPECT_EQ(img.getVoxel(3, 2, 1, 0, 1), TypeParam(9));

  // Same element count: voxels stay (also in another shape), windows reset.
  TypeParam* before = img.getBuffer();
  // Gives channel 1 a window other than zero, so that the reset by the next init can be seen.
  img.setWindowLevel(10, 5, 1);
  EXPECT_EQ(img.init(4, 3, 2, 1, 2), 0);
  EXPECT_EQ(img.getBuffer(), before);
  EXPECT_EQ(img.getBuffer()[47], TypeParam(9));
  EXPECT_TRUE(allWindowsZero(img));
  img.init(3, 4, 2, 1, 2);
  EXPECT_EQ(img.getBuffer()[47], TypeParam(9));

  // Another element count: a fresh zeroed buffer.
  img.init(5, 3, 2, 1, 2);
  EXPECT_EQ(img.getElementCount(), 60u);
  ASSERT_NE(img.getBuffer(), nullptr);
  for (size_t i = 0; i < 60; ++i) EXPECT_EQ(img.getBuffer()[i], TypeParam(0));
}

TYPED_TEST(ImageCoreTyped, CloneSlicesCopiesTheRangeWithItsSliceProperties) {
  ImageBase<TypeParam> src;
  src.init(3, 2, 8, 1, 1);
  fillPattern(src);
  for (int z = 0; z < 8; ++z) src.setSliceProperty(z, "z", std::to_string(z));
  src.setProperty("k", "v");
  // The range is half open: 2 to 5 takes slices 2, 3 and 4, which are numbered from 0 again in the
  // copy, for voxels and slice properties alike.
  std::unique_ptr<Image> part(src.cloneSlices(2, 5));
  auto* copy = dynamic_cast<ImageBase<TypeParam>*>(part.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getDepth(), 3);
  EXPECT_EQ(copy->getWidth(), 3);
  EXPECT_EQ(copy->getHeight(), 2);
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(copy->getVoxel(x, y, z, 0, 0), src.getVoxel(x, y, z + 2, 0, 0));
    EXPECT_EQ(copy->getSliceProperty(z, "z"), std::to_string(z + 2));
  }
  EXPECT_EQ(copy->getProperty("k"), "v");
  // The range describes the copied part only. With 6 elements per slice, slice 2 starts at value
  // 12 and slice 4 ends at 29.
  EXPECT_EQ(copy->getMinValue(), 12.0f);
  EXPECT_EQ(copy->getMaxValue(), 29.0f);
  EXPECT_EQ(copy->getRegion().size.depth, 3);
}

TYPED_TEST(ImageCoreTyped, SwapByteOrderTwiceRestoresTheBuffer) {
  ImageBase<TypeParam> img;
  img.init(5, 2, 1, 1, 1);
  // Make the bytes of each element differ, so that a swap is visible.
  for (size_t i = 0; i < img.getElementCount(); ++i) {
    // The bytes are written directly, because assigned numbers could have equal bytes and hide a
    // missing swap. The largest value is 9·16 + 7 = 151, which fits into a byte.
    unsigned char* b = reinterpret_cast<unsigned char*>(img.getBuffer() + i);
    for (size_t k = 0; k < sizeof(TypeParam); ++k) b[k] = static_cast<unsigned char>(i * 16 + k);
  }
  const std::vector<unsigned char> original(
      reinterpret_cast<unsigned char*>(img.getBuffer()),
      reinterpret_cast<unsigned char*>(img.getBuffer() + img.getElementCount()));
  img.swapByteOrder();
  const unsigned char* b = reinterpret_cast<unsigned char*>(img.getBuffer());
  const size_t n = sizeof(TypeParam);
  // Byte k must have come from byte n − 1 − k of the same element. For one-byte types the two
  // coincide, so the buffer has to stay as it is.
  for (size_t i = 0; i < img.getElementCount(); ++i)
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(b[i * n + k], original[i * n + (n - 1 - k)]);
  img.swapByteOrder();
  EXPECT_EQ(std::memcmp(img.getBuffer(), original.data(), original.size()), 0);
}

TEST(ImageCore, BigEndianDoubleReadsBackAfterSwap) {
  const double value = -1234.5678;
  unsigned char bytes[8];
  std::memcpy(bytes, &value, 8);
  unsigned char reversed[8];
  for (int k = 0; k < 8; ++k) reversed[k] = bytes[7 - k];
  ImageBase<double> img;
  img.init(1, 1, 1, 1, 1);
  // The reversed bytes are copied in rather than assigned as a double, since before the swap they
  // do not represent the intended number.
  std::memcpy(img.getBuffer(), reversed, 8);
  img.swapByteOrder();
  EXPECT_EQ(img.getBuffer()[0], value);
}

TEST(ImageCore, FloatToVoxelConversionsTruncateAndWrap) {
  struct Case {
    unsigned code;
    float in;
    double expected;
  };
  // Fractions are cut towards zero, then narrow types keep the low bits: 300.7 gives 300 − 256 =
  // 44 and 70000 gives 70000 − 65536 = 4464. For int, values beyond either end and NaN all give
  // −2147483648. For unsigned int, 5.0e9 gives 5000000000 − 4294967296 = 705032704.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0x1401, 255.9f, 255},        {0x1401, 256.0f, 0},          {0x1401, 300.7f, 44},
      {0x1401, -1.0f, 255},         {0x1401, -0.5f, 0},           {0x1401, nan, 0},
      {0x1401, 1e30f, 0},           {0x1400, 127.9f, 127},        {0x1400, 128.0f, -128},
      {0x1400, -129.0f, 127},       {0x1400, nan, 0},             {0x1402, 32768.0f, -32768},
      {0x1402, 65537.5f, 1},        {0x1403, -1.0f, 65535},       {0x1403, 70000.0f, 4464},
      {0x1404, 3.0e9f, -2147483648.0}, {0x1404, -3.0e9f, -2147483648.0}, {0x1404, nan, -2147483648.0},
      {0x1404, -7.9f, -7},          {0x1405, -1.0f, 4294967295.0}, {0x1405, 3.0e9f, 3000000000.0},
      {0x1405, 5.0e9f, 705032704.0}, {0x1405, nan, 0},            {0x1406, 1.25f, 1.25},
      {0x140A, 0.1f, double(0.1f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " " << c.in);
    double got = 0;
    switch (c.code) {
      case 0x1400: got = ImageBase<char>::fromFloat(c.in); break;
      case 0x1401: got = ImageBase<unsigned char>::fromFloat(c.in); break;
      case 0x1402: got = ImageBase<short>::fromFloat(c.in); break;
      case 0x1403: got = ImageBase<unsigned short>::fromFloat(c.in); break;
      case 0x1404: got = ImageBase<int>::fromFloat(c.in); break;
      case 0x1405: got = ImageBase<unsigned int>::fromFloat(c.in); break;
      case 0x1406: got = ImageBase<float>::fromFloat(c.in); break;
      case 0x140A: got = ImageBase<double>::fromFloat(c.in); break;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ImageCore, WritesThroughTheFloatInterfaceConvertAndReadsGiveTheNearestFloat) {
  ImageBase<unsigned int> u;
  u.init(2, 1, 1, 1, 1);
  u.setValueAt(0, 0);
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It lies halfway between two
  // floats and is rounded to 16777216 on reading, while the buffer keeps the exact value.
  u.getBuffer()[0] = 16777217u;
  EXPECT_EQ(u.getValueAt(0), 16777216.0f);
  // −1 is stored as 4294967295, which has no exact float either and reads back as 2^32.
  u.setValue(-1.0f, 1, 0, 0, 0, 0);
  EXPECT_EQ(u.getBuffer()[1], 4294967295u);
  EXPECT_EQ(u.getValue(1, 0, 0, 0, 0), 4294967296.0f);

  ImageBase<int> i;
  i.init(1, 1, 1, 1, 1);
  i.setValueAt(3.0e9f, 0);
  EXPECT_EQ(i.getBuffer()[0], std::numeric_limits<int>::min());
  i.getBuffer()[0] = 16777217;
  EXPECT_EQ(i.getValueAt(0), 16777216.0f);

  ImageBase<char> c;
  c.init(1, 1, 1, 1, 1);
  c.setValueAt(128.0f, 0);
  EXPECT_EQ(c.getValueAt(0), -128.0f);

  ImageBase<double> d;
  d.init(3, 1, 1, 1, 1);
  d.getBuffer()[0] = 0.1;
  // The double buffer keeps 1e300, but the float interface cannot represent it and returns
  // infinity with the proper sign.
  d.getBuffer()[1] = 1e300;
  d.getBuffer()[2] = -1e300;
  EXPECT_EQ(d.getValueAt(0), 0.1f);
  EXPECT_EQ(d.getValueAt(1), std::numeric_limits<float>::infinity());
  EXPECT_EQ(d.getValueAt(2), -std::numeric_limits<float>::infinity());
}

TEST(ImageCore, ComputeMinMaxPoolsChannelsAndFramesIntoEveryWindow) {
  ImageBase<short> img;
  img.init(2, 1, 1, 2, 3);  // 3 channels, 2 voxels, 2 frames
  // Channels lie next to each other, so each group of three is one voxel. The minimum −7 belongs
  // to channel 2 of frame 0 and the maximum 300 to channel 1 of frame 1; both go into the window
  // of each channel.
  const short values[12] = {5, 100, -7, 6, 90, -3, 4, 300, -1, 2, 80, -2};
  std::memcpy(img.getBuffer(), values, sizeof(values));
  img.setWindowLevel(1, 1, 0);
  img.computeMinMax();
  EXPECT_EQ(img.getMinValue(), -7.0f);
  EXPECT_EQ(img.getMaxValue(), 300.0f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(img.getLowerIntensity(c), -7.0f);
    EXPECT_EQ(img.getUpperIntensity(c), 300.0f);
    // The window is 300 − (−7) = 307 and the level the midpoint, (300 − 7) / 2 = 146.5. The window
    // set on channel 0 beforehand is overwritten.
    EXPECT_EQ(img.getWindow(c), 307.0f);
    EXPECT_EQ(img.getLevel(c), 146.5f);
  }
}

TEST(ImageCore, ComputeMinMaxEdgeCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {  // NaN first: stays NaN.
    ImageBase<float> f;
    f.init(3, 1, 1, 1, 1);
    // The search starts from the first element, and comparisons with NaN are false, so no later
    // value can replace it. A NaN further on loses the same comparisons and is passed over, as the
    // next block shows.
    f.getBuffer()[0] = nan;
    f.getBuffer()[1] = 2;
    f.getBuffer()[2] = -2;
    f.computeMinMax();
    EXPECT_TRUE(std::isnan(f.getMinValue()));
    EXPECT_TRUE(std::isnan(f.getMaxValue()));
  }
  {  // NaN elsewhere: ignored, in float and in double.
    ImageBase<float> f;
    f.init(3, 1, 1, 1, 1);
    f.getBuffer()[0] = 1;
    f.getBuffer()[1] = nan;
    f.getBuffer()[2] = -2;
    f.computeMinMax();
    EXPECT_EQ(f.getMinValue(), -2.0f);
    EXPECT_EQ(f.getMaxValue(), 1.0f);
    ImageBase<double> d;
    d.init(3, 1, 1, 1, 1);
    d.getBuffer()[0] = 1;
    d.getBuffer()[1] = double(nan);
    d.getBuffer()[2] = 4;
    d.computeMinMax();
    EXPECT_EQ(d.getMinValue(), 1.0f);
    EXPECT_EQ(d.getMaxValue(), 4.0f);
  }
  {  // Double compares in double precision before rounding.
    ImageBase<double> d;
    d.init(2, 1, 1, 1, 1);
    d.getBuffer()[0] = 1.0;
    // The two values differ as doubles but both round to 1.0f, so the range collapses and the
    // window becomes 0.
    d.getBuffer()[1] = 1.0 + 1e-12;
    d.computeMinMax();
    EXPECT_EQ(d.getMaxValue(), 1.0f);
    EXPECT_EQ(d.getWindow(0), 0.0f);
  }
  {  // Largest unsigned int becomes 2^32.
    ImageBase<unsigned int> u;
    u.init(2, 1, 1, 1, 1);
    // Element 0 is not written because init already zeroed it, which provides the minimum. The
    // maximum is rounded to the nearest float.
    u.getBuffer()[1] = 4294967295u;
    u.computeMinMax();
    EXPECT_EQ(u.getMaxValue(), 4294967296.0f);
    EXPECT_EQ(u.getMinValue(), 0.0f);
  }
  {  // One element: window 0, level the value.
    ImageBase<char> c;
    c.init(1, 1, 1, 1, 1);
    c.getBuffer()[0] = -5;
    c.computeMinMax();
    EXPECT_EQ(c.getMinValue(), -5.0f);
    EXPECT_EQ(c.getMaxValue(), -5.0f);
    EXPECT_EQ(c.getWindow(0), 0.0f);
    EXPECT_EQ(c.getLevel(0), -5.0f);
  }
  {  // No elements: reads nothing, range 0.
    ImageBase<int> e;
    // Sets a range other than zero first, to show that computeMinMax resets it when there is
    // nothing to read.
    e.setValueRange(3, 4);
    e.computeMinMax();
    EXPECT_EQ(e.getMinValue(), 0.0f);
    EXPECT_EQ(e.getMaxValue(), 0.0f);
    ImageBase<int> noFrames;
    // Zero frames leave a volume with a channel but no elements, so a window exists and has to
    // become 0 without the buffer being read.
    noFrames.init(2, 2, 2, 0, 1);
    noFrames.computeMinMax();
    EXPECT_EQ(noFrames.getWindow(0), 0.0f);
  }
}

TEST(ImageCore, WindowSettersKeepTheFourFieldsConsistent) {
  ImageBase<short> img;
  img.init(1, 1, 1, 1, 2);
  img.setValueRange(-1, 1);
  // The limits lie half a window either side of the level: 40 − 200 = −160 and 40 + 200 = 240. The
  // call on channel 1 below goes the other way, from the limits to window 400 and level 40.
  img.setWindowLevel(400, 40, 0);
  EXPECT_EQ(img.getWindow(0), 400.0f);
  EXPECT_EQ(img.getLevel(0), 40.0f);
  EXPECT_EQ(img.getLowerIntensity(0), -160.0f);
  EXPECT_EQ(img.getUpperIntensity(0), 240.0f);
  img.setIntensityRange(-160, 240, 1);
  EXPECT_EQ(img.getWindow(1), 400.0f);
  EXPECT_EQ(img.getLevel(1), 40.0f);
  img.setIntensityRange(10, 10, 1);
  EXPECT_EQ(img.getWindow(1), 0.0f);
  EXPECT_EQ(img.getLevel(1), 10.0f);
  // With the limits reversed the window is 1 − 5 = −4. The value range set at the start is
  // independent of the windows and stays at −1 to 1.
  img.setIntensityRange(5, 1, 0);  // stored unchanged, no clamping
  EXPECT_EQ(img.getWindow(0), -4.0f);
  EXPECT_EQ(img.getMinValue(), -1.0f);
  EXPECT_EQ(img.getMaxValue(), 1.0f);
}

TEST(ImageCore, GeometryAccessorsAndPointers) {
  ImageBase<short> img;
  img.init(4, 3, 2, 2, 1);
  img.setSpacing(0.5f, 0.5f, 3.0f, 1.0f);
  // The call with four arguments leaves the channel spacing at 0. The array form below takes five
  // values with the channel first, so axis −1 then reads 2.
  const float sp[5] = {0, 0.5f, 0.5f, 3.0f, 1.0f};
  for (int axis = -1; axis <= 3; ++axis) EXPECT_EQ(img.getSpacing(axis), sp[axis + 1]);
  const float all[5] = {2, 3, 4, 5, 6};
  img.setSpacing(all);
  EXPECT_EQ(img.getSpacing(-1), 2.0f);
  int a = 0, b = 0;
  img.getSizeXY(a, b);
  // Packs both extents into one number, 4 and 3 into 43, so that a swapped pair fails as well.
  EXPECT_EQ(a * 10 + b, 43);
  img.getSizeYZ(a, b);
  EXPECT_EQ(a * 10 + b, 32);
  img.getSizeXZ(a, b);
  EXPECT_EQ(a * 10 + b, 42);
  // A frame holds 4·3·2 = 24 elements, so frame 1 starts at element 24. Frame numbers outside 0
  // and 1 give a null pointer instead of an address beyond the buffer.
  EXPECT_EQ(img.getFrameData(0), img.getData());
  EXPECT_EQ(static_cast<short*>(img.getFrameData(1)), img.getBuffer() + 24);
  EXPECT_EQ(img.getFrameData(2), nullptr);
  EXPECT_EQ(img.getFrameData(-1), nullptr);
  // Slice 1 of frame 1 begins after 12 + 24 = 36 elements, which is 72 bytes for short.
  EXPECT_EQ(reinterpret_cast<char*>(img.getSlicePointer(1, 1)) -
                reinterpret_cast<char*>(img.getBuffer()),
            72);
  EXPECT_EQ(img.getLinePointer(2, 1), img.getBuffer() + 8 + 12);
  ImageBase<short> noFrames;
  noFrames.init(2, 2, 2, 0, 1);
  EXPECT_EQ(noFrames.getFrameData(0), nullptr);

  const float pos[3] = {1, 2, 3};
  const float orient[9] = {0, 1, 0, 1, 0, 0, 0, 0, -1};
  img.setPosition(pos);
  img.setOrientation(orient);
  EXPECT_EQ(std::memcmp(img.getPosition(), pos, sizeof(pos)), 0);
  EXPECT_EQ(std::memcmp(img.getOrientation(), orient, sizeof(orient)), 0);
}

TEST(ImageCore, PropertiesAreOrderedAndMissingKeysReadEmpty) {
  ImageBase<unsigned char> img;
  img.init(1, 1, 5, 1, 1);
  EXPECT_EQ(img.getProperty("none"), "");
  img.setProperty("b", "2");
  img.setProperty("a", "1");
  img.setProperty("b", "3");
  // The old entry shows that the key list is replaced and not appended to.
  std::vector<std::string> keys = {"stale"};
  img.getPropertyKeys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(img.getProperty("b"), "3");

  img.setSliceProperty(4, "Z", "z");
  img.setSliceProperty(4, "A", "a");
  img.setSliceProperty(1, "one", "1");
  img.getSlicePropertyKeys(4, keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "Z"}));
  EXPECT_EQ(img.getSliceProperty(4, "missing"), "");

  // Changing the depth keeps the maps of the remaining slices.
  img.init(1, 1, 3, 1, 1);
  EXPECT_EQ(img.getSliceProperty(1, "one"), "1");
  // Shrinking to 3 slices discarded the properties of slice 4. Growing again creates an empty map
  // for it and does not bring the old one back.
  img.init(1, 1, 6, 1, 1);
  EXPECT_EQ(img.getSliceProperty(1, "one"), "1");
  img.getSlicePropertyKeys(4, keys);
  EXPECT_TRUE(keys.empty());
}

// A slice's properties given whole by a source: built once, at their first
// use, shared by the copies of the image, changed as any others.
TEST(ImageCore, SlicePropertiesFromASourceAreBuiltAtFirstUseAndShared) {
  // Counts how often it is asked to fill a map. The counter is mutable because fill() is const,
  // and one source serves two slices, so their counts add up.
  struct Source : VARO::SlicePropertySource {
    mutable int fills = 0;
    void fill(std::map<std::string, std::string>& p) const override {
      ++fills;
      p["a"] = "1";
      p["b"] = "2";
    }
  };
  auto source = std::make_shared<Source>();
  ImageBase<short> img;
  img.init(1, 1, 3, 1, 1);
  // This entry must disappear, since a source supplies the whole map of the slice and is not
  // merged into it.
  img.setSliceProperty(1, "old", "gone");
  img.setSlicePropertySource(1, source);
  img.setSlicePropertySource(2, source);
  EXPECT_EQ(source->fills, 0);
  // Both copies are taken before any map has been built, so they carry the source along and have
  // to build their own maps when first read.
  ImageBase<short> copy(img);
  std::unique_ptr<Image> part(img.cloneSlices(1, 3));

  std::vector<std::string> keys;
  img.getSlicePropertyKeys(1, keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(source->fills, 1);
  EXPECT_EQ(img.getSliceProperty(1, "b"), "2");
  EXPECT_EQ(source->fills, 1);
  // Writing also needs the map, so the source fills it first and "c" is then added to "a" and "b".
  img.setSliceProperty(2, "c", "3");
  EXPECT_EQ(source->fills, 2);
  img.getSlicePropertyKeys(2, keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
  img.setSliceProperty(1, "a", "changed");
  EXPECT_EQ(copy.getSliceProperty(1, "a"), "1");
  EXPECT_EQ(part->getSliceProperty(0, "a"), "1");
  EXPECT_EQ(part->getSliceProperty(1, "c"), "");
  EXPECT_EQ(copy.getSliceProperty(0, "a"), "");
  // The five fills are slices 1 and 2 of img, slice 1 of copy, and slices 0 and 1 of part. Slice 0
  // of copy has no source and adds nothing. Changes made in img after copying are not visible in
  // the others.
  EXPECT_EQ(source->fills, 5);
  EXPECT_THROW(img.setSlicePropertySource(3, source), std::out_of_range);
}

TEST(ImageCore, SlicePropertyIndexOutOfRangeThrowsWithTheLineOfTheCheck) {
  ImageBase<short> img;
  img.init(2, 2, 5, 1, 1);
  // The message names the header and the line of the check, so the text depends on where each
  // check sits. Setting, reading and listing keys each have an expected number of their own.
  const std::string prefix = std::string("Exception raised in ") + VARO::imageBaseHeaderPath() +
                             " in line ";
  struct Case {
    int op;  // 0 set, 1 get, 2 keys
    int slice;
    const char* line;
  };
  const Case cases[] = {{0, 5, "3567"}, {0, -1, "3567"}, {1, -1, "3584"},
                        {1, 5, "3584"}, {2, 5, "3599"},  {2, -1, "3599"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.slice);
    // The key list must survive a refused call, which means that the index is checked before the
    // list is cleared.
    std::vector<std::string> keys = {"untouched"};
    try {
      if (c.op == 0) img.setSliceProperty(c.slice, "k", "v");
      if (c.op == 1) img.getSliceProperty(c.slice, "k");
      if (c.op == 2) img.getSlicePropertyKeys(c.slice, keys);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), prefix + c.line);
    }
    EXPECT_EQ(keys, std::vector<std::string>{"untouched"});
  }
  // Slice 4 is the last of five and still valid, which pins the limit to exactly the depth.
  EXPECT_NO_THROW(img.setSliceProperty(4, "k", "v"));
  EXPECT_NE(std::string(VARO::imageBaseHeaderPath()).find("Common/ImageBase"), std::string::npos);

  // An image without slices rejects every slice.
  ImageBase<short> flat;
  EXPECT_THROW(flat.setSliceProperty(0, "k", "v"), std::exception);
}

TEST(ImageCore, FailedAllocationReportsAndThrows) {
  ImageBase<char> img;
  testing::internal::CaptureStdout();
  std::string what;
  try {
    // Asks for 2^63 bytes, more than any object may occupy, so the allocation fails at once and
    // does not depend on the memory of the machine.
    img.allocateBuffer(size_t(1) << 63);
  } catch (const std::exception& e) {
    what = e.what();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(what, "VARO::ImageBase Buffer Allocation error!");
  EXPECT_EQ(out, "Common >> Error while initializing!\n");
  EXPECT_EQ(img.getBuffer(), nullptr);
}

// Pages made in one call: those wholly within the range, none beside it;
// and a block of small pages comes from the allocation with its pages made.
TEST(ImageCore, PagesAreMadeAheadWithinTheirBlock) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // mincore writes one byte per page, whose lowest bit tells whether the page is in memory. The
  // address must be the start of a page, otherwise the call fails.
  auto present = [&](const char* at, size_t pages) {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(0, mincore(const_cast<char*>(at), pages * page, in.data()));
    std::vector<bool> out;
    for (unsigned char v : in) out.push_back((v & 1) != 0);
    return out;
  };
  const size_t pages = 16;
  // Anonymous memory gets its pages only when they are first touched, so none is present yet and
  // each page made ahead can be recognised.
  char* m = static_cast<char*>(
      mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(m, MAP_FAILED);
#ifdef MADV_POPULATE_WRITE
  // Tries the advice on the last page, because a kernel may lack it even if the header defines it.
  // That page is then present in any case, so the check below stops at page 14.
  const bool canMake = madvise(m + 15 * page, page, MADV_POPULATE_WRITE) == 0;
#else
  const bool canMake = false;
#endif
  if (!canMake) {
    // Unmaps before skipping, because GTEST_SKIP returns from the test.
    munmap(m, pages * page);
    GTEST_SKIP() << "this system does not make pages ahead";
  }
  // From inside page 1 to inside page 10: pages 2..9 are whole.
  VARO::makePagesPresent(m + page + 100, 9 * page);
  // The range starts 100 bytes into page 1 and ends 100 bytes into page 10. These two pages are
  // only partly covered and must stay absent.
  const std::vector<bool> seen = present(m, pages);
  for (size_t k = 0; k < 15; ++k)
    EXPECT_EQ(k >= 2 && k <= 9, bool(seen[k])) << "page " << k;
  munmap(m, pages * page);

  const size_t bytes = size_t(1) << 20;
  char* block = static_cast<char*>(VARO::alignedAlloc(bytes));
  ASSERT_NE(block, nullptr);
  // The block need not begin at a page boundary, so the first full page is found by rounding up.
  // Only full pages inside the block are counted, since those at its edges may be shared with
  // other memory.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
  const size_t whole = (reinterpret_cast<uintptr_t>(block) + bytes - first) / page;
  const std::vector<bool> made = present(reinterpret_cast<char*>(first), whole);
  EXPECT_EQ(size_t(std::count(made.begin(), made.end(), true)), whole);
  VARO::alignedFree(block);
}

TEST(ImageCore, CloneKeepsVoxelsRegionAndSlicePropertiesButNotNameOrOrientation) {
  ImageBase<short> src;
  src.init(4, 3, 2, 1, 2);
  fillPattern(src, 3);
  src.setName("knee");
  const float orient[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  src.setOrientation(orient);
  const float pos[3] = {1, 2, 3};
  src.setPosition(pos);
  src.setSpacing(0.5f, 0.25f, 2.0f, 1.0f);
  src.setSliceProperty(1, "k", "v");
  src.setProperty("p", "q");
  // Dim lists channels, width, height, depth and frames. The region is then moved to x = 1 to 2,
  // so that a copy resetting it to the full volume would be noticed.
  VARO::Region roi(Dim(1, 2, 2, 1, 1));
  roi.lower[1] = 1;
  roi.upper[1] = 2;
  src.getRegion() = roi;
  src.setWindowLevel(1, 2, 0);

  std::unique_ptr<Image> c(src.clone());
  auto* copy = dynamic_cast<ImageBase<short>*>(c.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->getName().empty());
  // The orientation of a clone is all zeros and not the identity that a default volume has; a
  // caller that needs it must set it again.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(copy->getOrientation()[i], 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(copy->getPosition()[i], pos[i]);
  EXPECT_EQ(copy->getSpacing(1), 0.25f);
  EXPECT_EQ(copy->getRegion().lower[1], 1);
  EXPECT_EQ(copy->getRegion().upper[1], 2);
  EXPECT_EQ(copy->getSliceProperty(1, "k"), "v");
  EXPECT_EQ(copy->getProperty("p"), "q");
  ASSERT_NE(copy->getBuffer(), src.getBuffer());
  EXPECT_EQ(std::memcmp(copy->getBuffer(), src.getBuffer(), 48 * sizeof(short)), 0);
  for (int ch = 0; ch < 2; ++ch) {
    // The pattern with offset 3 runs over 48 elements from 3 to 50. The clone takes its windows
    // from that range, not from the window set on the source.
    EXPECT_EQ(copy->getLowerIntensity(ch), 3.0f);
    EXPECT_EQ(copy->getUpperIntensity(ch), 50.0f);
  }
  EXPECT_FALSE(copy->hasExternalBuffer());
}

TEST(ImageCore, AssignmentCopiesVoxelsAndResetsWindowsToTheRange) {
  ImageBase<int> src;
  src.init(3, 2, 1, 1, 1);
  fillPattern(src, 10);
  src.setProperty("a", "b");
  src.setSpacing(2, 3, 4, 5);
  const float orient[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

  struct Case {
    const char* what;
    Dim targetDim;
  };
  const Case cases[] = {{"other extents", Dim(1, 5, 5, 1, 1)},
                        {"same extents", Dim(1, 3, 2, 1, 1)},
                        {"same extents, no buffer", Dim(1, 3, 2, 1, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBase<int> dst;
    dst.init(c.targetDim);
    // The extents match but there is no memory, so assignment cannot rely on equal sizes alone to
    // decide whether it has to allocate.
    if (std::string(c.what).find("no buffer") != std::string::npos) dst.releaseBuffer();
    dst.setName("target");
    dst.setOrientation(orient);
    dst.setWindowLevel(1000, 1000, 0);
    float v = 0;
    // Moves the cursor to 1, so that reading element 0 after the assignment proves that it was
    // reset.
    dst.getValueAt(0);
    dst = src;
    // Name and orientation remain those of the target, while voxels, spacing and properties come
    // from the source. The windows become the range of the copied values, 10 to 15.
    EXPECT_EQ(dst.getName(), "target");
    EXPECT_EQ(dst.getOrientation()[4], 1.0f);
    ASSERT_NE(dst.getBuffer(), nullptr);
    EXPECT_EQ(std::memcmp(dst.getBuffer(), src.getBuffer(), 6 * sizeof(int)), 0);
    EXPECT_EQ(dst.getLowerIntensity(0), 10.0f);
    EXPECT_EQ(dst.getUpperIntensity(0), 15.0f);
    EXPECT_EQ(dst.getProperty("a"), "b");
    EXPECT_EQ(dst.getSpacing(3), 5.0f);
    ASSERT_TRUE(dst.getNextValue(v));  // cursor back at 0
    EXPECT_EQ(v, 10.0f);
  }

  // Assigning into a borrowing image neither writes the caller's array nor frees it.
  int borrowed[6] = {7, 7, 7, 7, 7, 7};
  {
    ImageBase<int> dst;
    // Detaching first makes initFromBuffer adopt the array instead of copying it. The following
    // assignment must then move to memory of its own.
    dst.detachBuffer();
    dst.initFromBuffer(borrowed, 3, 2, 1, 1, 1);
    dst = src;
    EXPECT_NE(dst.getBuffer(), borrowed);
    EXPECT_FALSE(dst.hasExternalBuffer());
    EXPECT_EQ(dst.getBuffer()[5], 15);
  }
  for (int x : borrowed) EXPECT_EQ(x, 7);
}

TEST(ImageCore, SwapExchangesVoxelsAndExtentsButNotNamesOrSliceProperties) {
  ImageBase<float> a, b;
  a.init(2, 1, 1, 1, 1);
  b.init(3, 2, 2, 1, 1);
  a.getBuffer()[1] = 5;
  b.getBuffer()[0] = 7;
  a.setName("a");
  b.setName("b");
  a.setProperty("from", "a");
  a.setSpacing(9, 9, 9, 9);
  b.setSliceProperty(0, "s", "b");
  const float orient[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  a.setOrientation(orient);
  float* bufA = a.getBuffer();
  // The buffers change places by pointer, with no voxel copied. Extents, strides, region, spacing
  // and properties go with them, while name, orientation and slice properties stay with the
  // object.
  a.swap(b);
  EXPECT_EQ(b.getBuffer(), bufA);
  EXPECT_EQ(b.getElementCount(), 2u);
  EXPECT_EQ(a.getElementCount(), 12u);
  EXPECT_EQ(a.getStrides()[4], 12);
  EXPECT_EQ(a.getRegion().size.height, 2);
  EXPECT_EQ(a.getBuffer()[0], 7.0f);
  EXPECT_EQ(b.getBuffer()[1], 5.0f);
  EXPECT_EQ(b.getProperty("from"), "a");
  EXPECT_EQ(b.getSpacing(0), 9.0f);
  EXPECT_EQ(a.getName(), "a");
  EXPECT_EQ(a.getOrientation()[0], 2.0f);
  EXPECT_EQ(b.getSliceProperty(0, "s"), "b");
}

// The slice properties stay with their images but always one map per slice
// of the image's depth, so that cloning a slice range never reads past them.
TEST(ImageCore, SwapAndAssignmentKeepOneSlicePropertyMapPerSlice) {
  // Asking for the keys of a slice throws if the slice has no map, so this helper tests both the
  // content and the number of maps.
  auto keys = [](Image& image, int slice) {
    std::vector<std::string> k;
    image.getSlicePropertyKeys(slice, k);
    return k;
  };
  ImageBase<short> a, b;
  a.init(2, 2, 2, 1, 1);
  b.init(2, 2, 8, 1, 1);
  a.setSliceProperty(0, "kept", "a0");
  a.setSliceProperty(1, "kept", "a1");
  b.setSliceProperty(7, "dropped", "b7");
  // A slice has 2·2 = 4 elements, so this is the first voxel of slice 3. It becomes slice 1 in the
  // range cloned from slice 2 on.
  b.getBuffer()[3 * 4] = 33;
  a.swap(b);
  ASSERT_EQ(a.getDepth(), 8);
  ASSERT_EQ(b.getDepth(), 2);
  // a: its own maps for slices 0 and 1, empty maps for the six new ones.
  EXPECT_EQ(a.getSliceProperty(1, "kept"), "a1");
  EXPECT_TRUE(keys(a, 7).empty());
  // b: depth 2, the map of its slice 7 gone with the slice.
  EXPECT_TRUE(keys(b, 1).empty());
  // The maps were cut to the new depth of 2, so the old last slice is out of range now.
  EXPECT_THROW(keys(b, 7), std::exception);

  std::unique_ptr<Image> part(a.cloneSlices(2, 5));
  ASSERT_EQ(part->getDepth(), 3);
  EXPECT_EQ(part->getValue(0, 0, 1, 0, 0), 33.0f);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(keys(*part, k).empty());

  // Assigned from the deeper image, and back from the shallower one.
  ImageBase<short> c;
  c.init(1, 1, 1, 1, 1);
  c = a;
  ASSERT_EQ(c.getDepth(), 8);
  // Assignment copies the slice properties, unlike swap, and sizes them to the new depth.
  // Assigning the shallower b afterwards has to shorten them again.
  EXPECT_EQ(c.getSliceProperty(1, "kept"), "a1");
  std::unique_ptr<Image> copied(c.cloneSlices(5, 8));
  EXPECT_EQ(copied->getDepth(), 3);
  c = b;
  ASSERT_EQ(c.getDepth(), 2);
  EXPECT_THROW(keys(c, 2), std::exception);
}

TEST(ImageCore, BufferOwnershipAdoptOrCopy) {
  // Adopted: the image uses the caller's array and never frees it (ASan checks).
  float data[12] = {};
  for (int i = 0; i < 12; ++i) data[i] = float(i);
  {
    // Created on the heap so that it can be deleted through a base class pointer, which depends on
    // a virtual destructor and must leave the borrowed array alone.
    ImageBase<float>* img = new ImageBase<float>;
    img->detachBuffer();
    EXPECT_TRUE(img->hasExternalBuffer());
    img->initFromBuffer(data, 3, 2, 2, 1, 1);
    EXPECT_EQ(img->getData(), data);
    // Writes through to the caller's array, where the value is still found after the image is
    // gone.
    img->setValueAt(42, 11);
    img->init(2, 3, 2, 1, 1);  // same count: still borrowing
    EXPECT_EQ(img->getData(), data);
    delete static_cast<Image*>(img);
  }
  EXPECT_EQ(data[11], 42.0f);
  EXPECT_EQ(data[0], 0.0f);

  // Copied: later changes of the array do not reach the image.
  ImageBase<float> copy;
  // Without a preceding detachBuffer() the values are copied into memory owned by the image.
  copy.initFromBuffer(data, 3, 2, 2, 1, 1);
  EXPECT_NE(copy.getData(), data);
  data[3] = -1;
  EXPECT_EQ(copy.getBuffer()[3], 3.0f);

  // A detached image that is cleared gets a buffer it owns (freed once, by ASan).
  ImageBase<short> detached;
  detached.init(2, 2, 1, 1, 1);
  detached.detachBuffer();
  // Detaching leaves the extents but no buffer. clear() then allocates one for those extents, and
  // the image owns it.
  EXPECT_EQ(detached.getData(), nullptr);
  detached.clear();
  ASSERT_NE(detached.getData(), nullptr);
  EXPECT_FALSE(detached.hasExternalBuffer());
}

TEST(ImageCore, ClearZeroesVoxelsAndWindows) {
  ImageBase<unsigned short> img;
  img.init(2, 2, 1, 1, 2);
  fillPattern(img, 1);
  img.computeMinMax();
  img.setWindowLevel(50, 60, 1);
  img.clear();
  for (size_t i = 0; i < img.getElementCount(); ++i) EXPECT_EQ(img.getBuffer()[i], 0);
  EXPECT_TRUE(allWindowsZero(img));
  EXPECT_EQ(img.getMaxValue(), 0.0f);

  // Nothing to allocate: well defined, no throw.
  ImageBase<unsigned short> empty;
  EXPECT_NO_THROW(empty.clear());
  // Zero elements is a valid request that yields no buffer, in contrast to the failing allocation
  // above, which throws.
  EXPECT_NO_THROW(empty.allocateBuffer(0));
  EXPECT_EQ(empty.getData(), nullptr);
}

TEST(ImageCore, ExtentsBeyondTheDataModelAreRefused) {
  struct Case {
    Dim d;
  };
  const Case cases[] = {
      {Dim(1, -4, 3, 2, 1)},         {Dim(1, 4, 3, 2, -1)},    {Dim(-2, -2, 1, 1, 1)},
      {Dim(1, 65536, 65536, 1, 1)},  {Dim(4, 1 << 30, 1, 1, 1)}, {Dim(1, 65536, 65536, 2, 0)},
      {Dim(3, 2000, 2000, 2000, 1)},
  };
  // The cases hold negative extents, including a pair whose product is positive, and sizes from
  // 65536·65536 = 2^32 elements upwards. One has zero frames: its total is 0, yet a single slice
  // is already too large.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d.channels << " " << c.d.width << " " << c.d.height
                                    << " " << c.d.depth << " " << c.d.frames);
    ImageBase<unsigned char> img;
    // Gives the volume a buffer first, so that the refused init visibly empties it instead of
    // leaving the old extents in place.
    img.init(2, 2, 2, 1, 1);
    testing::internal::CaptureStderr();
    const int rc = img.init(c.d);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("Common >> "), std::string::npos);
    EXPECT_EQ(img.getElementCount(), 0u);
    EXPECT_EQ(img.getData(), nullptr);
    EXPECT_EQ(img.getFrameSize(), 0u);
    img.setValueAt(1, 0);  // nothing to write to: ignored
    float v = 0;
    EXPECT_FALSE(img.getNextValue(v));
    testing::internal::CaptureStderr();
    ImageBase<unsigned char> built(c.d);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Common >> "), std::string::npos);
    EXPECT_EQ(built.getElementCount(), 0u);
  }
  // The largest accepted size is just below 2^32 elements.
  ImageBase<unsigned char> limit;
  // 65535·65537 = 2^32 − 1. setDimensions sets the extents without allocating, so the limit can be
  // tested without 4 GB of memory.
  limit.setDimensions(Dim(1, 65535, 65537, 1, 1));
  EXPECT_EQ(limit.getElementCount(), 4294967295u);
  EXPECT_EQ(limit.getData(), nullptr);
}

TEST(ImageCore, ImagesWithoutChannelsOrSlicesAreSafe) {
  ImageBase<float> img;
  img.init(3, 3, 0, 1, 0);
  // Without channels there are no windows to read or write: getters return 0 and setters do
  // nothing, whatever index is given.
  EXPECT_EQ(img.getWindow(0), 0.0f);
  img.setIntensityRange(0, 1, 0);
  img.setWindowLevel(1, 1, -1);
  EXPECT_EQ(img.getUpperIntensity(0), 0.0f);
  EXPECT_EQ(img.getLevel(5), 0.0f);
  EXPECT_EQ(img.getDimension(7), 0);
  EXPECT_EQ(img.getSpacing(-2), 0.0f);
  EXPECT_NO_THROW(img.clear());
  float out[1] = {5};
  img.getVoxelNearest(out, 0, 0, 0);
  EXPECT_EQ(img.getValueNearest(0, 0, 0), 0.0f);
  EXPECT_EQ(img.getSlicePointer(0, 0), nullptr);
  testing::internal::CaptureStderr();
  std::unique_ptr<Image> part(img.cloneSlices(0, 1));  // outside: empty copy
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Common >> "), std::string::npos);
  EXPECT_EQ(part->getElementCount(), 0u);
}

TEST(ImageCore, SequentialCursor) {
  ImageBase<short> img;
  img.init(3, 1, 1, 1, 2);  // 6 elements
  img.resetCursor();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(img.setNextValue(float(i * 10)));
  // Past the last element the call returns false and stores nothing.
  EXPECT_FALSE(img.setNextValue(99));
  img.resetCursor();
  float v = -1;
  std::vector<float> read;
  while (img.getNextValue(v)) read.push_back(v);
  EXPECT_EQ(read, (std::vector<float>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(v, 50.0f);  // untouched by the failing call

  // Each random access leaves the cursor at index + 1.
  img.getValueAt(5);
  EXPECT_FALSE(img.getNextValue(v));
  img.setValueAt(7, 2);
  // Writes the element last accessed, one before the cursor. setValueAt(7, 2) left the cursor at
  // 3, so the 8 replaces the 7 in element 2.
  img.setCurrentValue(8);
  EXPECT_EQ(img.getBuffer()[2], 8);
  img.getValue(0, 0, 0, 0, 1);  // channel 1 of voxel 0: next is channel 0 of voxel 1
  ASSERT_TRUE(img.getNextValue(v));
  EXPECT_EQ(v, 8.0f);  // element 2, rewritten above
  const int index[5] = {1, 2, 0, 0, 0};  // element 5
  img.getValue(index);
  EXPECT_FALSE(img.getNextValue(v));
  // Voxel x = 1 begins at element 2 because there are two channels; the next value is therefore
  // element 3, which holds 30.
  img.getValueXYZ(1, 0, 0, 0, 0);
  ASSERT_TRUE(img.getNextValue(v));
  EXPECT_EQ(v, 30.0f);
  // Nearest-voxel reads and typed reads leave the cursor alone.
  img.resetCursor();
  img.getValueNearest(2, 0, 0);
  img.getVoxel(2, 0, 0, 0, 1);
  ASSERT_TRUE(img.getNextValue(v));
  EXPECT_EQ(v, 0.0f);
  // Re-dimensioning leaves the cursor where it was, beyond the new end.
  img.getValueAt(5);
  img.init(2, 1, 1, 1, 1);
  // The cursor is still at 6 while only two elements remain, so sequential access fails until
  // resetCursor() is called.
  EXPECT_FALSE(img.setNextValue(1));
  img.resetCursor();
  EXPECT_TRUE(img.setNextValue(1));
  // Out-of-range accesses are ignored.
  img.setValueAt(1, 100);
  // The largest index would become 0 if 1 were added to it, so it has to be rejected before the
  // cursor is set.
  EXPECT_EQ(img.getValueAt(size_t(-1)), 0.0f);
  EXPECT_EQ(img.getValue(0, 0, 5, 0, 0), 0.0f);
  img.setValue(1, -1, 0, 0, 0, 0);
  img.resetCursor();
  // Straight after a reset no element has been accessed yet, so there is none to overwrite and
  // element 0 keeps its 1.
  img.setCurrentValue(3);  // no current element
  EXPECT_EQ(img.getBuffer()[0], 1);

  ImageBase<double> empty;
  EXPECT_FALSE(empty.getNextValue(v));
  EXPECT_FALSE(empty.setNextValue(1));
}

TEST(ImageCore, CoordinateOrdersAddressTheSpecifiedElements) {
  ImageBase<int> img;
  img.init(4, 3, 2, 1, 1);
  // Each element holds its own index, so a value that was read tells directly which element was
  // addressed.
  for (size_t i = 0; i < 24; ++i) img.getBuffer()[i] = int(i);
  struct Case {
    int order;  // 0 getValue, 1 XYZ, 2 YZX, 3 XZY
    int a, b, c;
    int element;
  };
  // The buffer is addressed as if its axes were stored in the named order, the first running
  // fastest. YZX gives a + 3b + 6c, so (1, 0, 2) is 1 + 12 = 13. XZY gives a + 4b + 8c, so (2, 1,
  // 1) is 2 + 4 + 8 = 14.
  const Case cases[] = {{0, 3, 2, 1, 23}, {1, 3, 2, 1, 23}, {2, 1, 0, 2, 13},
                        {3, 2, 1, 1, 14}, {2, 2, 1, 3, 23}, {3, 3, 1, 2, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.order << ": " << c.a << c.b << c.c);
    float v = -1;
    if (c.order == 0) v = img.getValue(c.a, c.b, c.c, 0, 0);
    if (c.order == 1) v = img.getValueXYZ(c.a, c.b, c.c, 0, 0);
    if (c.order == 2) v = img.getValueYZX(c.a, c.b, c.c, 0, 0);
    if (c.order == 3) v = img.getValueXZY(c.a, c.b, c.c, 0, 0);
    EXPECT_EQ(v, float(c.element));
    float next = -1;
    // Element 23 is the last one and has no successor to read.
    if (c.element + 1 < 24) {
      ASSERT_TRUE(img.getNextValue(next));
      EXPECT_EQ(next, float(c.element + 1));
    }
  }
}

TEST(ImageCore, NearestVoxelRoundsHalfUpFromZero) {
  ImageBase<unsigned char> img;
  img.init(5, 2, 1, 1, 2);
  for (int x = 0; x < 5; ++x) {
    img.setValue(float(x), x, 0, 0, 0, 0);
    img.setValue(float(100 + x), x, 0, 0, 0, 1);
  }
  img.setValue(50, 0, 1, 0, 0, 0);
  struct Case {
    float x, y;
    float expected;
  };
  // Halves go upwards, so 2.5 selects voxel 3 while 2.49 selects 2. In y, 0.6 selects row 1, whose
  // first voxel holds 50.
  const Case cases[] = {{2.5f, 0, 3},  {2.49f, 0, 2}, {-0.7f, 0, 0},
                        {-1.4f, 0, 0}, {0.2f, 0.6f, 50}, {-1.5f, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(img.getValueNearest(c.x, c.y, 0), c.expected);
  }
  float out[2] = {-1, -1};
  // Writes one value per channel, so the output array needs as many entries as there are channels.
  // 3.6 selects voxel 4, with 4 and 104.
  img.getVoxelNearest(out, 3.6f, 0, 0);
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_EQ(out[1], 104.0f);
}

TEST(ImageCore, TypedVoxelAccessWritesOnlyTheAddressedElement) {
  ImageBase<unsigned char> img;
  img.init(3, 2, 2, 2, 2);
  img.setVoxel(1, 1, 1, 200);
  // Counting the non-zero elements shows that the write did not spill into neighbouring channels
  // or into the second frame.
  size_t nonZero = 0;
  for (size_t i = 0; i < img.getElementCount(); ++i) nonZero += img.getBuffer()[i] != 0;
  EXPECT_EQ(nonZero, 1u);
  EXPECT_EQ(img.getVoxel(1, 1, 1, 0, 0), 200);
  // With two channels the strides are 2 for x, 6 for y and 12 for z; the short form writes channel
  // 0 of frame 0.
  EXPECT_EQ(img.getBuffer()[2 * 1 + 6 * 1 + 12 * 1], 200);
  img.setVoxel(2, 1, 17);
  EXPECT_EQ(img.getVoxel(2, 1), 17);
  // Index arrays start with the channel, followed by x, y, z and frame. This one gives 1 + 4 + 6 +
  // 12 + 24 = 47, the last of 48 elements, so the cursor ends up past the end.
  const int index[5] = {1, 2, 1, 1, 1};
  img.setVoxel(index, 33);
  EXPECT_EQ(img.getVoxel(2, 1, 1, 1, 1), 33);
  EXPECT_EQ(*img.getVoxelPointer(index), 33);
  EXPECT_EQ(img.getVoxelPointer(2, 1, 1, 1, 1), img.getVoxelPointer(index));
  EXPECT_EQ(img.getVoxelPointer(2, 1), img.getBuffer() + 10);
  const ImageBase<unsigned char>& ro = img;
  EXPECT_EQ(ro.getVoxelPointer(index), img.getVoxelPointer(index));
  // The float write converts like fromFloat, cutting 300.7 to 300 and wrapping it to 44.
  img.setValue(index, 300.7f);
  EXPECT_EQ(img.getVoxel(index), 44);
  float v = 0;
  EXPECT_FALSE(img.getNextValue(v));  // index was the last element
}

TEST(ImageCore, BiLinearSampleWeighsTheFourNeighbours) {
  ImageBase<float> img;
  img.init(3, 2, 2, 1, 1);
  // Slice 1: value = 10 x + 100 y + 1000.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img.setValue(10.0f * x + 100.0f * y + 1000.0f, x, y, 1, 0, 0);
  // The weighted mean reproduces a linear function exactly: 10·0.5 + 100·0.25 + 1000 = 1030. At
  // whole coordinates all the weight falls on one voxel.
  EXPECT_FLOAT_EQ(img.getValueBiLinear(0.5f, 0.25f, 1, 0, 0), 1030.0f);
  EXPECT_FLOAT_EQ(img.getValueBiLinear(1.0f, 0.0f, 1, 0, 0), 1010.0f);
  EXPECT_FLOAT_EQ(img.getValueBiLinear(0.0f, 0.0f, 0, 0, 0), 0.0f);
}

TEST(ImageCore, ConstructorFromDimAllocatesWithZeroSpacingAndOrientation) {
  ImageBase<short> img(Dim(2, 4, 3, 2, 1));
  EXPECT_EQ(img.getElementCount(), 48u);
  ASSERT_NE(img.getBuffer(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(img.getBuffer()) % 16, 0u);
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(img.getBuffer()[i], 0);
  // Unlike the default constructor, this one leaves spacing and orientation at zero, so code using
  // it has to set the geometry itself.
  for (int axis = -1; axis <= 3; ++axis) EXPECT_EQ(img.getSpacing(axis), 0.0f);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(img.getOrientation()[i], 0.0f);
  EXPECT_TRUE(allWindowsZero(img));
  EXPECT_NO_THROW(img.setSliceProperty(1, "k", "v"));
  EXPECT_THROW(img.setSliceProperty(2, "k", "v"), std::exception);

  // The extra parentheses are needed: without them the line would declare a function instead of an
  // object.
  ImageBase<short> empty((Dim()));
  EXPECT_EQ(empty.getData(), nullptr);
  EXPECT_FALSE(empty.hasExternalBuffer());
}

TEST(ImageCore, CopiesOfABorrowingImageOwnTheirVoxels) {
  short data[4] = {1, 2, 3, 4};
  ImageBase<short> borrowing;
  borrowing.detachBuffer();
  borrowing.initFromBuffer(data, 4, 1, 1, 1, 1);
  std::unique_ptr<Image> c(borrowing.clone());
  // Ownership is not copied along. The clone has memory of its own and stays valid after the
  // borrowed array is gone.
  EXPECT_FALSE(c->hasExternalBuffer());
  EXPECT_NE(c->getData(), static_cast<void*>(data));
  EXPECT_EQ(c->getValueAt(3), 4.0f);
  ImageBase<short> assigned;
  assigned = borrowing;
  // The buffer must not be released or reallocated before it is read, since source and target are
  // the same here.
  assigned = assigned;  // self-assignment changes nothing
  EXPECT_NE(assigned.getBuffer(), data);
  EXPECT_EQ(assigned.getBuffer()[2], 3);
  EXPECT_EQ(assigned.getMaxValue(), 4.0f);
}

TEST(ImageCore, AccessesOutsideTheBufferAreIgnored) {
  ImageBase<short> img;
  img.init(4, 3, 2, 2, 2);
  for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = 1;
  // The extreme coordinates would overflow int when multiplied by a stride, so they also test that
  // offsets are formed in a wider type or checked first.
  const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  struct Case {
    int x, y, z, f, c;
    bool spatial;  // x, y and z alone lie outside (frame 0, channel 0 accesses)
  };
  // The volume has 96 elements. Frame 2 starts at 2·48 = 96 and channel 96 at offset 96, both
  // exactly one past the end, while x = −1 lies before the beginning.
  const Case cases[] = {{96, 0, 0, 0, 0, true},
                        {-1, 0, 0, 0, 0, false},
                        {0, 0, 0, 2, 0, false},
                        {0, 0, 0, 0, 96, false},
                        {big, big, big, big, big, true},
                        {small, small, small, small, small, true},
                        {big, small, big, small, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " " << c.f << " " << c.c);
    // Puts the cursor at 4, so the read at the end of the loop body shows whether a rejected
    // access moved it.
    img.getValueAt(3);  // cursor at 4
    img.setValue(9, c.x, c.y, c.z, c.f, c.c);
    EXPECT_EQ(img.getValue(c.x, c.y, c.z, c.f, c.c), 0.0f);
    EXPECT_EQ(img.getValueXYZ(c.x, c.y, c.z, c.f, c.c), 0.0f);
    EXPECT_EQ(img.getValueYZX(c.x, c.y, c.z, c.f, c.c), 0.0f);
    EXPECT_EQ(img.getValueXZY(c.x, c.y, c.z, c.f, c.c), 0.0f);
    EXPECT_EQ(img.getVoxel(c.x, c.y, c.z, c.f, c.c), 0);
    const int index[5] = {c.c, c.x, c.y, c.z, c.f};
    img.setVoxel(index, short(9));
    EXPECT_EQ(img.getValue(index), 0.0f);
    // The sampler reads the nearest border voxel instead; a missing channel gives 0.
    EXPECT_EQ(img.getValueBiLinear(float(c.x), float(c.y), c.z, c.f, c.c),
              c.c >= 0 && c.c < 2 ? 1.0f : 0.0f);
    if (c.spatial) {
      img.setVoxel(c.x, c.y, c.z, short(9));
      img.setVoxel(c.x, c.y, short(9));
      EXPECT_EQ(img.getValueNearest(float(c.x), float(c.y), float(c.z)), 0.0f);
    }
    float v = 0;
    ASSERT_TRUE(img.getNextValue(v));  // the cursor did not move
    EXPECT_EQ(v, 1.0f);
  }
  // The value 9 was offered for writing in several ways; each element must still hold 1.
  for (size_t i = 0; i < img.getElementCount(); ++i) ASSERT_EQ(img.getBuffer()[i], 1) << i;
  // NaN and values far outside the range of int cannot be converted to int in a defined way, so
  // they must be handled before the conversion.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(img.getValueNearest(nan, 1e30f, -1e30f), 0.0f);
}
