// Slice extraction to 8-bit buffers and slice images.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/DisplayMapping.h"
#include "Common/ImageBase.h"

using VARO::ImageBase;
using VARO::nextPowerOfTwo;
using VARO::Display::mapDisplayValue;

namespace {

// A short volume whose voxels all differ, with a different window per channel
// so that a wrong channel or window shows.
void makeVolume(ImageBase<short>& img, int W, int H, int D, int F, int C) {
  // Fills the volume in buffer order, so element i holds i * 3 + 1. The values stay distinct while
  // they fit a short, which holds up to 10923 elements; the largest volume here is 10 x 6 x 3 x 2
  // with 360 elements and a top value of 1078. Larger cases would wrap and could repeat values.
  img.init(W, H, D, F, C);
  short* b = img.getBuffer();
  for (size_t i = 0; i < img.getElementCount(); ++i) b[i] = static_cast<short>(i * 3 + 1);
  // One step of 3 above the largest voxel: 30 elements end at 88 and top is 91, so no voxel lies
  // above its window.
  const float top = static_cast<float>(img.getElementCount() * 3 + 1);
  // Channel 0 gets 0 to top and channel 1 gets -10 to top + 100, so the same voxel value maps
  // differently when the wrong channel's window is used.
  for (int c = 0; c < C; ++c) img.setIntensityRange(-10.0f * c, top + 100.0f * c, c);
}

// Gives the byte a voxel has to show, using the window of its own channel. The formula itself
// comes from mapDisplayValue, so the tests built on this check which voxel and window are used and
// where the byte lands, not the mapping.
unsigned char display(ImageBase<short>& img, int x, int y, int z, int t, int c) {
  return mapDisplayValue<unsigned char>(img.getValue(x, y, z, t, c), img.getLowerIntensity(c),
                                        img.getUpperIntensity(c));
}

// Chooses the extraction method in extract and the matching layout in expectedSlice.
// AxialWithFrame is separate from Axial because the overload with a frame treats the slice number
// differently: it is used as it stands instead of being wrapped modulo the depth.
enum class Plane { Axial, AxialWithFrame, Sagittal, Coronal, Interleaved };

// One row of the extraction table. The rows are written as plain brace lists, so the order of the
// fields here must match the order of the numbers there.
struct SliceCase {
  Plane plane;
  int W, H, D, F, C;
  // The frame is used for AxialWithFrame alone, the other planes read frame 0. The channel has no
  // effect for Interleaved, which writes all channels.
  int slice, frame, channel;
  bool powerOfTwo;
};

// The expected buffer: the slice centred in its padded buffer, zeros around,
// coronal and sagittal rows with z decreasing, sagittal columns with y
// decreasing.
std::vector<unsigned char> expectedSlice(ImageBase<short>& img, const SliceCase& s) {
  // The axial variants show x across and y down. The others put z on the rows, and sagittal puts y
  // on the columns, so U and V depend on the plane.
  const bool axial = s.plane == Plane::Axial || s.plane == Plane::AxialWithFrame ||
                     s.plane == Plane::Interleaved;
  const int U = s.plane == Plane::Sagittal ? s.H : s.W;
  const int V = axial ? s.H : s.D;
  // Each side is padded by itself, so W 5, H 3 gives 8 x 4 and not a square. A side that already
  // is a power of two, such as 4, stays.
  const int Up = s.powerOfTwo ? nextPowerOfTwo(U) : U;
  const int Vp = s.powerOfTwo ? nextPowerOfTwo(V) : V;
  // The division rounds down, so an odd margin leaves the extra line on the far side: 5 in 8 has
  // one column before and two after, 3 in 4 has none before and one after.
  const int ox = (Up - U) / 2, oy = (Vp - V) / 2;
  // Interleaved output stores the channels of a pixel side by side; the other planes hold one
  // channel and one byte per pixel.
  const int bpp = s.plane == Plane::Interleaved ? s.C : 1;
  std::vector<unsigned char> e(static_cast<size_t>(Up) * Vp * bpp, 0);
  // Addresses a byte by padded column and row. The stride is the padded width Up, not U: with Up 8
  // and one byte per pixel, column 1 of row 2 is byte 17.
  auto put = [&](int col, int row, int c, unsigned char v) { e[(row * Up + col) * bpp + c] = v; };
  // The frame wraps: frame 4 of 3 reads frame 1.
  const int t = s.plane == Plane::AxialWithFrame ? s.frame % s.F : 0;
  // Without a frame argument the slice wraps as well, so slice 3 of 2 reads slice 1. Sagittal and
  // coronal cases take z from the loop below and ignore this value.
  const int z = axial ? (s.plane == Plane::AxialWithFrame ? s.slice : s.slice % s.D) : 0;
  for (int v = 0; v < V; ++v)
    for (int u = 0; u < U; ++u) {
      switch (s.plane) {
        case Plane::Axial:
        case Plane::AxialWithFrame:
          put(ox + u, oy + v, 0, display(img, u, v, z, t, s.channel));
          break;
        case Plane::Interleaved:
          for (int c = 0; c < s.C; ++c) put(ox + u, oy + v, c, display(img, u, v, z, 0, c));
          break;
        case Plane::Sagittal:  // u is y, v is z
          // Both axes are mirrored inside the slice area, and the offsets are added afterwards.
          // For H 6, D 3 the buffer is 8 x 4 with ox 1: voxel y 0, z 0 goes to column 6 of row 2,
          // voxel y 5, z 2 to column 1 of row 0, and row 3 stays zero.
          put(ox + s.H - 1 - u, oy + s.D - 1 - v, 0, display(img, s.slice, u, v, 0, s.channel));
          break;
        case Plane::Coronal:  // u is x, v is z
          // Only z is mirrored here, x keeps its direction. For D 5 padded to 8, oy is 1 and z 0
          // lands in row 5.
          put(ox + u, oy + s.D - 1 - v, 0, display(img, u, s.slice, v, 0, s.channel));
          break;
      }
    }
  return e;
}

// Calls the method that belongs to the plane and hands back its return value. With a null buffer
// the result is a new array that the caller has to release with delete[].
unsigned char* extract(ImageBase<short>& img, const SliceCase& s, unsigned char* buffer) {
  switch (s.plane) {
    case Plane::Axial:
      return img.getAxialSliceUByte(buffer, s.slice, s.channel, s.powerOfTwo);
    case Plane::AxialWithFrame:
      return img.getAxialSliceUByte(buffer, s.slice, s.frame, s.channel, s.powerOfTwo);
    case Plane::Sagittal:
      return img.getSagittalSliceUByte(buffer, s.slice, s.channel, s.powerOfTwo);
    case Plane::Coronal:
      return img.getCoronalSliceUByte(buffer, s.slice, s.channel, s.powerOfTwo);
    case Plane::Interleaved:
      return img.getAxialSliceUByteInterleaved(buffer, s.slice, s.powerOfTwo);
  }
  return nullptr;
}

}  // namespace

// Each case runs twice: into a caller's buffer full of garbage, where the same pointer has to come
// back, and with a null buffer, where the method allocates. Both results must equal expectedSlice
// byte for byte, margins included.
TEST(CentredSliceExtraction, PlacesMirrorsAndClearsAsEachPlaneRequires) {
  const SliceCase cases[] = {
      // W 3, H 5: ox 0, oy 1; W 5, H 3: Up 8, Vp 4, ox 1, oy 0.
      {Plane::Axial, 3, 5, 2, 1, 1, 1, 0, 0, true},
      {Plane::Axial, 5, 3, 2, 1, 1, 0, 0, 0, true},
      {Plane::Axial, 5, 3, 2, 1, 1, 3, 0, 0, true},  // slice taken modulo the depth
      {Plane::Axial, 5, 3, 2, 1, 2, 1, 0, 1, false},
      {Plane::Axial, 4, 4, 1, 1, 1, 0, 0, 0, true},
      {Plane::AxialWithFrame, 3, 5, 3, 3, 2, 2, 2, 1, true},
      {Plane::AxialWithFrame, 3, 5, 3, 3, 2, 1, 4, 0, true},  // frame modulo frames
      // H 3, D 2: a 4 x 2 buffer; H 6, D 3 with W 10: 8 wide, ox 1.
      {Plane::Sagittal, 4, 3, 2, 1, 1, 1, 0, 0, true},
      {Plane::Sagittal, 10, 6, 3, 2, 1, 9, 0, 0, true},
      {Plane::Sagittal, 2, 5, 3, 1, 3, 0, 0, 2, true},
      {Plane::Sagittal, 2, 5, 3, 1, 3, 1, 0, 1, false},
      {Plane::Coronal, 3, 4, 5, 1, 1, 3, 0, 0, true},
      {Plane::Coronal, 6, 2, 3, 2, 2, 1, 0, 1, true},
      {Plane::Coronal, 5, 2, 3, 1, 1, 0, 0, 0, false},
      // Three channels, W 3, H 1: bytes 0..8 of 12, 9..11 zero.
      {Plane::Interleaved, 3, 1, 2, 1, 3, 1, 0, 0, true},
      {Plane::Interleaved, 5, 3, 2, 1, 2, 2, 0, 0, true},
      {Plane::Interleaved, 3, 5, 1, 1, 1, 0, 0, 0, true},
  };
  for (const SliceCase& s : cases) {
    // The table rows have no names, so the trace spells out the case that failed.
    SCOPED_TRACE(testing::Message() << "plane " << static_cast<int>(s.plane) << " " << s.W << "x"
                                    << s.H << "x" << s.D << " F" << s.F << " C" << s.C
                                    << " slice " << s.slice << " channel " << s.channel
                                    << (s.powerOfTwo ? " padded" : ""));
    ImageBase<short> img;
    makeVolume(img, s.W, s.H, s.D, s.F, s.C);
    const std::vector<unsigned char> expected = expectedSlice(img, s);
    std::vector<unsigned char> out(expected.size(), 0xCD);  // garbage that must be cleared
    EXPECT_EQ(extract(img, s, out.data()), out.data());
    EXPECT_EQ(out, expected);
    // The array form of unique_ptr matches the new[] behind the returned pointer and frees it at
    // the end of the iteration.
    std::unique_ptr<unsigned char[]> own(extract(img, s, nullptr));
    ASSERT_NE(own, nullptr);
    // A raw pointer carries no length, so the comparison covers as many bytes as the expected
    // buffer has.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), own.get()));
  }
}

// Checks fixed positions by hand, without expectedSlice, so an error shared by that helper and the
// library would still show here.
TEST(CentredSliceExtraction, WorkedExamplesLandWhereExpected) {
  // Sagittal, H 3, D 2: voxel (slice, 0, 0) in column 2 of row 1, voxel
  // (slice, 2, 1) in column 0 of row 0, column 3 zero.
  ImageBase<unsigned char> img;
  img.init(2, 3, 2, 1, 1);
  // The window 0 to 255 maps a byte onto itself, which lets the checks below compare with the
  // stored numbers directly.
  img.setIntensityRange(0, 255, 0);
  img.getBuffer()[1] = 11;                   // (1, 0, 0)
  // One z slice holds 2 x 3 = 6 voxels, so the index is z * 6 + y * 2 + x = 11.
  img.getBuffer()[1 * 6 + 2 * 2 + 1] = 22;   // (1, 2, 1)
  // Large enough for the sagittal slice, where H 3 is padded to 4 and D 2 stays: 4 x 2 bytes. It
  // is left uninitialised, so the zeros expected in column 3 must be written by the call.
  unsigned char out[8];
  img.getSagittalSliceUByte(out, 1, 0, true);
  EXPECT_EQ(out[1 * 4 + 2], 11);
  EXPECT_EQ(out[0 * 4 + 0], 22);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[7], 0);

  // Coronal: z = 0 in the last row of the slice, x increasing.
  img.getBuffer()[0] = 33;  // (0, 0, 0)
  // Uses the first four bytes of out. Voxel (0, 0, 0) lands at index 2 and voxel (1, 0, 0), still
  // 11 from above, at index 3.
  img.getCoronalSliceUByte(out, 0, 0, true);  // W 2, D 2: 2 x 2
  EXPECT_EQ(out[1 * 2 + 0], 33);
  EXPECT_EQ(out[1 * 2 + 1], 11);
}

// Unlike the centred methods, getSliceUByte puts the slice at column 0, row 0 and does not clear a
// caller's buffer. Slice and frame wrap in both directions: slice -1 of 3 reads 2, frame -3 of 2
// reads 1.
TEST(OriginSliceExtraction, WritesSliceAtOriginAndLeavesTheRest) {
  const struct {
    int slice, frame;  // frame -1: the overload without a frame
    int expectedZ, expectedT;
  } cases[] = {
      {0, -1, 0, 0}, {2, -1, 2, 0}, {3, -1, 0, 0},  // slice = D reads slice 0
      {5, -1, 2, 0},                                 // D + 2 reads slice 2
      {-1, -1, 2, 0},                                // negative wraps, never reads outside
      {1, 1, 1, 1},  {1, 2, 1, 0},                   // frame = F reads frame 0
      {4, -3, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "slice " << c.slice << " frame " << c.frame);
    ImageBase<short> img;
    makeVolume(img, 3, 5, 3, 2, 2);
    // The 3 x 5 slice is padded to 4 x 8. The fill value shows later which bytes the call left
    // alone.
    std::vector<unsigned char> out(4 * 8, 0xCD);
    // The two overloads differ in the number of arguments: with four, the third is the channel;
    // with five, it is the frame and the channel follows.
    unsigned char* r = c.frame == -1 ? img.getSliceUByte(out.data(), c.slice, 1, true)
                                     : img.getSliceUByte(out.data(), c.slice, c.frame, 1, true);
    EXPECT_EQ(r, out.data());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 4; ++x) {
        // Rows are 4 bytes apart although the slice is 3 wide. Column 3 and rows 5 to 7 must still
        // hold the fill value.
        const unsigned char want =
            (x < 3 && y < 5) ? display(img, x, y, c.expectedZ, c.expectedT, 1) : 0xCD;
        ASSERT_EQ(out[y * 4 + x], want) << x << "," << y;
      }
  }
  // A buffer of its own is zero outside the slice.
  ImageBase<short> img;
    makeVolume(img, 3, 5, 1, 1, 1);
  // With no buffer given the method allocates 32 bytes. Index 3 is the padding of the first row,
  // 31 the last byte, and 4 + 1 is voxel (1, 1).
  std::unique_ptr<unsigned char[]> own(img.getSliceUByte(nullptr, 0, 0, true));
  EXPECT_EQ(own[3], 0);
  EXPECT_EQ(own[31], 0);
  EXPECT_EQ(own[4 + 1], display(img, 1, 1, 0, 0, 0));
}

// The tests need both the exact message and an untouched buffer, so arguments have to be checked
// before the first byte is written. The volume is 4 x 3 x 2 with two frames and two channels, so
// 4, 3, 2 and 2 are the first refused numbers.
TEST(SliceExtraction, RefusesPlanesAndChannelsOutsideTheVolumeBeforeWriting) {
  ImageBase<short> img;
    makeVolume(img, 4, 3, 2, 2, 2);
  const struct {
    // The lambdas hold img by reference, so the volume has to stay alive and unchanged while the
    // table is used.
    std::function<void(unsigned char*)> call;
    std::string message;
  } cases[] = {
      {[&](unsigned char* b) { img.getSagittalSliceUByte(b, 4, 0, true); },
       "getSagittalSliceUByte, slice exceeds number of sagittal slices in volume!"},
      {[&](unsigned char* b) { img.getSagittalSliceUByte(b, -1, 0, true); },
       "getSagittalSliceUByte, slice exceeds number of sagittal slices in volume!"},
      {[&](unsigned char* b) { img.getCoronalSliceUByte(b, 3, 0, true); },
       "getCoronalSliceUByte, slice exceeds number of coronal slices in volume!"},
      {[&](unsigned char* b) { img.getCoronalSliceUByte(b, -2, 0, true); },
       "getCoronalSliceUByte, slice exceeds number of coronal slices in volume!"},
      {[&](unsigned char* b) { img.getAxialSliceUByte(b, 2, 0, 0, true); },
       "getAxialSliceUByte, slice exceeds number of axial slices in volume!"},
      {[&](unsigned char* b) { img.getAxialSliceUByte(b, -1, 0, 0, true); },
       "getAxialSliceUByte, slice exceeds number of axial slices in volume!"},
      {[&](unsigned char* b) { img.getSliceUByte(b, 0, 2, true); },
       "getSliceUByte, channel exceeds number of channels in volume!"},
      {[&](unsigned char* b) { img.getAxialSliceUByte(b, 0, -1, true); },
       "getAxialSliceUByte, channel exceeds number of channels in volume!"},
      {[&](unsigned char* b) { img.getSagittalSliceUByte(b, 0, 2, true); },
       "getSagittalSliceUByte, channel exceeds number of channels in volume!"},
  };
  for (const auto& c : cases) {
    // 64 bytes are more than the largest padded slice of this volume, 4 x 4, so a call that does
    // not throw stays inside the buffer.
    std::vector<unsigned char> out(64, 0xCD);
    try {
      c.call(out.data());
      // Reached when the call returns normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "no exception, expected: " << c.message;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xCD)) << c.message;
  }
  // The last planes are accepted.
  std::vector<unsigned char> out(64);
  EXPECT_NO_THROW(img.getSagittalSliceUByte(out.data(), 3, 0, true));
  EXPECT_NO_THROW(img.getCoronalSliceUByte(out.data(), 2, 0, true));

  // A volume without voxels has no slice to give.
  ImageBase<short> empty;
  // Both methods wrap the slice number of a filled volume, yet here even slice 0 is refused. The
  // exception type is checked, not its text.
  EXPECT_THROW(empty.getSliceUByte(out.data(), 0, 0, true), std::out_of_range);
  EXPECT_THROW(empty.getAxialSliceUByteInterleaved(out.data(), 0, true), std::out_of_range);
}

// ---------------------------------------------------------------- slice images

TEST(SliceImages, CopyPlanesOfTheGivenFrameInVoxelOrder) {
  // Slice images hold the voxel values themselves: no window, no mirroring, no padding, and all
  // channels interleaved. The table has volumes with several channels and frames, so a fixed
  // channel or frame would be noticed.
  const struct {
    Plane plane;
    int W, H, D, F, C, slice, frame;
  } cases[] = {
      {Plane::Sagittal, 4, 3, 2, 1, 1, 1, 0}, {Plane::Sagittal, 4, 3, 2, 2, 3, 3, 1},
      {Plane::Coronal, 4, 3, 2, 3, 1, 2, 2},  {Plane::Coronal, 2, 5, 3, 1, 2, 0, 0},
      {Plane::Axial, 4, 3, 2, 3, 2, 1, 2},    {Plane::Axial, 3, 2, 1, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << static_cast<int>(c.plane) << " C" << c.C
                                    << " slice " << c.slice << " frame " << c.frame);
    ImageBase<short> img;
    makeVolume(img, c.W, c.H, c.D, c.F, c.C);
    ImageBase<short> out;
    int U = 0, V = 0;
    // Gives the source voxel for column u and row v of the plane. It refers to img and c of this
    // iteration and must not outlive them.
    std::function<float(int, int, int)> source;
    switch (c.plane) {
      case Plane::Sagittal:
        img.getSagittalSliceImage(out, c.slice, c.frame);
        U = c.H, V = c.D;
        source = [&](int u, int v, int ch) { return img.getValue(c.slice, u, v, c.frame, ch); };
        break;
      case Plane::Coronal:
        img.getCoronalSliceImage(out, c.slice, c.frame);
        U = c.W, V = c.D;
        source = [&](int u, int v, int ch) { return img.getValue(u, c.slice, v, c.frame, ch); };
        break;
      default:
        img.getAxialSliceImage(out, c.slice, c.frame);
        U = c.W, V = c.H;
        source = [&](int u, int v, int ch) { return img.getValue(u, v, c.slice, c.frame, ch); };
        break;
    }
    // The sizes are asserted, not just expected, because the loops below index the output buffer
    // with them.
    ASSERT_EQ(out.getNumberOfChannels(), c.C);
    ASSERT_EQ(out.getWidth(), U);
    ASSERT_EQ(out.getHeight(), V);
    EXPECT_EQ(out.getDepth(), 1);
    EXPECT_EQ(out.getNumberOfFrames(), 1);
    // The channel runs fastest, then u, then v. With U 3 and three channels, u 2, v 1, channel 1
    // is element (1 * 3 + 2) * 3 + 1 = 16.
    for (int v = 0; v < V; ++v)
      for (int u = 0; u < U; ++u)
        for (int ch = 0; ch < c.C; ++ch)
          ASSERT_EQ(out.getBuffer()[(v * U + u) * c.C + ch], source(u, v, ch))
              << u << "," << v << " channel " << ch;
  }
}

TEST(SliceImages, KeepMatchingOutputAndReinitialiseOtherwise) {
  ImageBase<float> img;
  img.init(4, 3, 2, 1, 1);
  // Starts at 1 and rises, so no source value can be mistaken for the -1 that marks unwritten
  // output.
  for (size_t i = 0; i < img.getElementCount(); ++i) img.getBuffer()[i] = 1.0f + i;

  // Same channels, width and height but depth 2: kept, only H x D voxels written.
  ImageBase<float> out;
  out.init(3, 2, 2, 1, 1);
  for (size_t i = 0; i < out.getElementCount(); ++i) out.getBuffer()[i] = -1.0f;
  // An unchanged address after the call shows that the output was not allocated anew.
  float* before = out.getBuffer();
  img.getSagittalSliceImage(out, 1, 0);
  EXPECT_EQ(out.getBuffer(), before);
  EXPECT_EQ(out.getDepth(), 2);
  // The sagittal plane has H 3 x D 2 = 6 voxels, which fill the first slice of out; its second
  // slice keeps the marker.
  for (size_t i = 0; i < 6; ++i) EXPECT_NE(out.getBuffer()[i], -1.0f) << i;
  for (size_t i = 6; i < 12; ++i) EXPECT_EQ(out.getBuffer()[i], -1.0f) << i;
  EXPECT_EQ(out.getBuffer()[0], img.getValue(1, 0, 0, 0, 0));
  // Element 5 is column 2 of row 1, so y 2 and z 1. The source index is 1 + 2 * 4 + 1 * 12 = 21,
  // which holds 22.
  EXPECT_EQ(out.getBuffer()[5], img.getValue(1, 2, 1, 0, 0));

  // Differing width: re-initialised to the plane.
  ImageBase<float> other;
  // The height already equals the depth of img, so the width of 5 against 4 is the one thing that
  // forces the new layout.
  other.init(5, 2, 1, 1, 1);
  img.getCoronalSliceImage(other, 0, 0);
  EXPECT_EQ(other.getWidth(), 4);
  EXPECT_EQ(other.getHeight(), 2);
}

TEST(SliceImages, RefuseSlicesAndFramesOutsideTheVolume) {
  ImageBase<short> img;
    makeVolume(img, 4, 3, 2, 2, 1);
  const struct {
    std::function<void(ImageBase<short>&)> call;
    std::string message;
  } cases[] = {
      {[&](ImageBase<short>& o) { img.getSagittalSliceImage(o, 4, 0); },
       "getSagittalSliceImage, sagittalSliceNumber exceeds number of sagittal slices in volume!"},
      {[&](ImageBase<short>& o) { img.getSagittalSliceImage(o, -1, 0); },
       "getSagittalSliceImage, sagittalSliceNumber exceeds number of sagittal slices in volume!"},
      {[&](ImageBase<short>& o) { img.getSagittalSliceImage(o, 4, 2); },  // slice tested first
       "getSagittalSliceImage, sagittalSliceNumber exceeds number of sagittal slices in volume!"},
      {[&](ImageBase<short>& o) { img.getSagittalSliceImage(o, 0, 2); },
       "getSagittalSliceImage, frameNr exceeds number of frames in volume!"},
      {[&](ImageBase<short>& o) { img.getCoronalSliceImage(o, 3, 0); },
       "getCoronalSliceImage, coronalSliceImage exceeds number of coronal slices in volume!"},
      {[&](ImageBase<short>& o) { img.getCoronalSliceImage(o, 0, 2); },
       "getCoronalSliceImage, frameNr exceeds number of frames in volume!"},
      {[&](ImageBase<short>& o) { img.getCoronalSliceImage(o, 0, -1); },
       "getCoronalSliceImage, frameNr exceeds number of frames in volume!"},
      {[&](ImageBase<short>& o) { img.getAxialSliceImage(o, 2, 0); },
       "getAxialSliceImage, axialSliceNumber exceeds number of axial slices in volume!"},
      {[&](ImageBase<short>& o) { img.getAxialSliceImage(o, 0, 2); },
       "getAxialSliceImage, frameNr exceeds number of frames in volume!"},
  };
  for (const auto& c : cases) {
    ImageBase<short> out;
    // No plane of the 4 x 3 x 2 volume is 7 wide, so an output prepared before the check would
    // show in its width.
    out.init(7, 1, 1, 1, 1);
    try {
      c.call(out);
      ADD_FAILURE() << "no exception, expected: " << c.message;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(out.getWidth(), 7) << c.message;  // nothing changed before the test
  }
}

// Works on one output image across two calls. The first fills it from slice 0, the second depends
// on those bytes still being there.
TEST(SliceImages, ByteSliceImageIsPaddedAndKeepsEarlierNonZeroValues) {
  ImageBase<unsigned char> img;
  img.init(3, 5, 2, 1, 1);
  // Slice 0 holds 10 to 24 without a zero, slice 1 alternates between 200 and 0.
  for (int i = 0; i < 15; ++i) {
    img.getBuffer()[i] = static_cast<unsigned char>(10 + i);       // slice 0
    img.getBuffer()[15 + i] = static_cast<unsigned char>(i % 2 ? 0 : 200);  // slice 1
  }
  img.setIntensityRange(0, 255, 0);

  ImageBase<unsigned char> out;
  img.getSliceUByteImage(out, 2, true);  // slice = D converts slice 0
  ASSERT_EQ(out.getWidth(), 4);
  ASSERT_EQ(out.getHeight(), 8);
  ASSERT_EQ(out.getNumberOfChannels(), 1);
  // Row and column count in the padded 4 x 8 image, the value in the 3 wide slice: column 2 of row
  // 1 shows 10 + 3 + 2 = 15.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x)
      ASSERT_EQ(out.getBuffer()[y * 4 + x], (x < 3 && y < 5) ? 10 + y * 3 + x : 0) << x << "," << y;

  // Slice 1 maps odd pixels to 0, which are not written: slice 0's values stay.
  img.getSliceUByteImage(out, 1, true);
  // Pixel i sits at row i / 3, column i % 3 with a stride of 4. Pixel 5 is at index 6 and keeps
  // 15, pixel 4 at index 5 becomes 200.
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(out.getBuffer()[(i / 3) * 4 + i % 3], i % 2 ? 10 + i : 200) << i;

  // Unpadded, the slice keeps its own layout.
  ImageBase<unsigned char> plain;
  img.getSliceUByteImage(plain, 0, false);
  ASSERT_EQ(plain.getWidth(), 3);
  // With no padding between the rows, pixel 14 is the last of 15 and holds 10 + 14.
  EXPECT_EQ(plain.getBuffer()[14], 24);
}
