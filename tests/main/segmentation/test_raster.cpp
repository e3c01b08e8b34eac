// Rasterizers: the committed volume against an independent point-in-polygon
// reference (bit codes, end points, spacings, orientation), the framebuffer
// and slice-cache layout, a volume as source, the white base rasterizer and
// what happens when no framebuffer can be made.
#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"
#include "test_raster_reference.h"

#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace rastertest;

namespace {

// One contour as a test case describes it. The test adds the same points once for each entry in
// slices, and addClosed repeats the first point to close them. Since the points are physical, a
// case with a spacing other than 1 has to scale them itself.
struct Outline
{
    unsigned char code;          // 0: the contour gets no code at all
    std::vector<int> slices;     // where it stands
    std::vector<QPointF> points; // physical coordinates, not closed
};

// One parameterized case. The name becomes the suffix of the test's name, so it must be unique and
// made of letters and digits. An endCode of 0 turns off the end-point part of both the reference
// and the checks.
struct CodeCase
{
    const char* name;
    Grid grid;
    unsigned char endCode;
    std::vector<Outline> outlines;
};

// A concave outline (an arrow head with a notch), in voxel units.
std::vector<QPointF> concave(double sx, double sy, double ox, double oy, double scale)
{
    const double pts[][2] = {{2, 2}, {20, 5.3}, {9.2, 9.7}, {21.4, 17.1}, {3.3, 19.6}, {8.1, 10.4}};
    std::vector<QPointF> out;
    // Scale and offset act in voxels and the spacing comes last. With scale 1.4, offsets 4.6 and
    // 7.3 and spacings 0.7 and 1.3, the tip (21.4, 17.1) goes to voxel position (34.56, 31.24) and
    // then to (24.192, 40.612), which referenceOf divides back.
    for (const auto& p : pts)
        out.emplace_back((ox + p[0] * scale) * sx, (oy + p[1] * scale) * sy);
    return out;
}

std::vector<QPointF> quad(double x0, double y0, double x1, double y1)
{
    // The small offsets slant three of the four edges, so a plain box fill would not pass for the
    // polygon. The first corner stays exactly at (x0, y0); after closing it is both end points of
    // the segment, and so the place of the end-point code.
    return {QPointF(x0, y0), QPointF(x1, y0 + 0.37), QPointF(x1 - 0.21, y1), QPointF(x0 + 0.13, y1)};
}

// One outline per slice, each of another size and code, over 23 slices:
// slices are drawn four to a pixel (one per colour channel) by several
// threads, so a slice landing in another's place shows.
std::vector<Outline> slicePerOutline()
{
    std::vector<Outline> outlines;
    // Five codes against four channels: slices k and k + 4 share a channel but never a code.
    // Slices k and k + 5 share a code but differ in size.
    const unsigned char codes[] = {127, 1, 2, 64, 3};
    for (int k = 0; k < 23; ++k) {
        // The outlines grow wider and flatter, from 6.3 by 30.2 at k = 0 to 39.3 by 10.4 at k =
        // 22. The last one starts at x = 8.2 and ends at 47.5, just inside the 48 voxels of its
        // grid; a larger step or more slices would leave it.
        const double w = 6.3 + 1.5 * k, h = 30.2 - 0.9 * k;
        outlines.push_back({codes[k % 5], {k}, quad(1.6 + 0.3 * k, 2.4, 1.6 + 0.3 * k + w, 2.4 + h)});
    }
    return outlines;
}

// The static vector is built once, on the first call, so the index range, the name generator and
// the test body see the same cases, and references into it stay valid.
const std::vector<CodeCase>& codeCases()
{
    static const std::vector<CodeCase> cases = {
        {"ConcaveOutlineWithEndPoints", {64, 48, 6, 1.0f, 1.0f, 1.0f}, 255,
         {{127, {1, 2, 4}, concave(1, 1, 3.4, 2.2, 2.0)}}},
        {"TwoOverlappingCodesAndAnUncodedOne", {50, 40, 3, 1.0f, 1.0f, 2.0f}, 0,
         {{1, {1}, quad(4.3, 5.2, 30.6, 27.9)},
          {2, {1}, quad(17.7, 12.1, 44.2, 35.3)},
          {0, {1, 2}, quad(2.6, 2.4, 47.1, 37.3)}}},
        {"SpacingsAndNonSquareSize", {40, 70, 4, 0.7f, 1.3f, 2.5f}, 255,
         {{127, {0, 3}, concave(0.7, 1.3, 4.6, 7.3, 1.4)},
          // Low in y only: a mirrored raster would put it at the top.
          {127, {2}, quad(3.1 * 0.7, 2.2 * 1.3, 30.4 * 0.7, 9.6 * 1.3)}}},
        {"DeepVolumeWithAnotherOutlineInEverySlice", {48, 36, 23, 1.0f, 1.0f, 1.0f}, 255,
         slicePerOutline()},
    };
    return cases;
}

class RasterCodes : public ::testing::TestWithParam<size_t>
{
};

TEST_P(RasterCodes, EverySliceEqualsThePointInPolygonReference)
{
    const CodeCase& c = codeCases()[GetParam()];
    const Grid& g = c.grid;
    SlicedContoursObject contours;
    std::map<const GraphicsObject*, unsigned char> codes;
    // The rasterizer is made before any outline exists, so all it should draw has to reach it as
    // later changes of the contours and codes.
    BitPlaneRasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    ASSERT_TRUE(raster.hasPixelBuffer());
    for (size_t i = 0; i < c.outlines.size(); ++i) {
        const Outline& o = c.outlines[i];
        ClosedOutline added = addOutline(contours, QString("outline %1").arg(i));
        for (int k : o.slices)
            addClosed(added.fragment, o.points, g.sliceZ(k));
        // An uncoded contour is left out of the map too, and referenceOf takes a missing entry as
        // 0. It must neither add bits nor clear those of the contours it covers.
        if (o.code) {
            raster.setBitCode(added.contour, o.code);
            codes[added.contour] = o.code;
        }
    }
    raster.setEndPointBitCode(c.endCode);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_FALSE(raster.isFlipped());
    EXPECT_GE(raster.laneCount(), 2);

    // The reference is computed from the contours object itself, not from the case's outlines, so
    // it must come after the last outline has been added.
    const Reference ref = referenceOf(contours, g, codes, c.endCode);
    size_t compared = 0;
    EXPECT_TRUE(matchesReference(voxelsOf(raster), ref, g, &compared)) << c.name;
    // Guards against a comparison that passes because nearly everything was skipped as "don't
    // care". For the 64 by 48 by 6 grid, more than 16588 of the 18432 voxels must have been
    // compared.
    EXPECT_GT(compared, g.count() * 9 / 10);

    // The reference itself is not trivial: codes inside, zero in the slices
    // without contours, the ORed code where two overlap.
    std::vector<int> seen(256, 0);
    // Counts exact values, not single bits: a voxel holding 3 counts for neither code 1 nor code
    // 2, so each code must also show somewhere on its own.
    for (size_t i = 0; i < g.count(); ++i)
        if (!ref.dontCare[i])
            ++seen[ref.value[i]];
    EXPECT_GT(seen[0], 0);
    for (const Outline& o : c.outlines) {
        if (o.code) {
            EXPECT_GT(seen[o.code], 0) << int(o.code);
        }
    }
    // The case is picked by its name, so this string and the one in codeCases() have to change
    // together.
    if (std::string(c.name) == "TwoOverlappingCodesAndAnUncodedOne") {
        // 1 | 2 is 3. The quads overlap over about 12.9 by 15.8 voxels, some 200, so 20 is a loose
        // lower bound.
        EXPECT_GT(seen[3], 20);
    }
    // 127 | 255 is 255 and no outline uses 255 as its code, so this count can come from end points
    // alone.
    if (c.endCode) {
        EXPECT_GT(seen[c.endCode], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RasterCodes, ::testing::Range(size_t(0), codeCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(codeCases()[info.param].name);
                         });

TEST(Rasterizer, RowYIsPhysicalYAndSlicesWithoutContoursStayZero)
{
    const Grid g{32, 24, 3, 1.0f, 1.0f, 1.0f};
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "low");
    addClosed(o.fragment, quad(2.2, 1.2, 12.6, 5.7), g.sliceZ(1));
    BitPlaneRasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    raster.setBitCode(o.contour, 127);
    ASSERT_TRUE(waitIdle(raster));
    const unsigned char* v = voxelsOf(raster);
    EXPECT_EQ(v[g.index(6, 3, 1)], 127);   // low y: inside
    // With 24 rows, the mirror image of row 3 is row 23 - 3 = 20.
    EXPECT_EQ(v[g.index(6, 20, 1)], 0);    // mirrored position: outside
    for (int z : {0, 2})
        for (int y = 0; y < g.sizeY; ++y)
            for (int x = 0; x < g.sizeX; ++x)
                ASSERT_EQ(v[g.index(x, y, z)], 0) << x << "," << y << "," << z;
}

TEST(Rasterizer, LargeVolumeUsesPowerOfTwoBufferAndSliceStride)
{
    const Grid g{384, 384, 2, 0.5f, 0.5f, 1.0f};
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "big");
    // At a spacing of 0.5 the outline covers about x 20.6 to 361.4 and y 40.4 to 301.8 in voxels.
    // That puts (350, 290) inside and (370, 310) outside, though both lie within the 384 voxels
    // drawn.
    addClosed(o.fragment, quad(10.3, 20.2, 180.7, 150.9), g.sliceZ(1));
    BitPlaneRasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    raster.setBitCode(o.contour, 127);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.pixelBufferWidth(), 512);
    EXPECT_EQ(raster.pixelBufferHeight(), 512);
    EXPECT_EQ(raster.textureWidth(), 512);
    EXPECT_EQ(raster.textureHeight(), 512);

    const unsigned char* v = voxelsOf(raster);
    // Far corner of the drawn area (x, y up to 383) inside, beyond it outside.
    EXPECT_EQ(v[g.index(350, 290, 1)], 127);
    EXPECT_EQ(v[g.index(370, 310, 1)], 0);
    // The slice cache holds the committed slice with rows 512 bytes apart.
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(raster.copySlice(1, bytes));
    ASSERT_EQ(bytes.size(), size_t(512) * 512);
    const unsigned char* slice = bytes.data();
    // The two layouts need different indices: voxel (5, 7) of slice 1 is byte 7 * 512 + 5 = 3589
    // of the cached slice, but byte 384 * (384 + 7) + 5 = 150149 of the volume.
    for (int y = 0; y < g.sizeY; y += 7)
        for (int x = 0; x < g.sizeX; x += 5)
            ASSERT_EQ(slice[y * 512 + x], v[g.index(x, y, 1)]) << x << "," << y;
}

TEST(Rasterizer, NamesKindsAndSources)
{
    SlicedContoursObject contours;
    contours.setLabel("Knee");
    BitPlaneRasterizerObject raster(&contours, 8, 8, 2, 1, 1, 1);
    EXPECT_EQ(raster.name(), QString("Rasterization of Knee"));
    EXPECT_TRUE(raster.filePath().isEmpty());
    EXPECT_EQ(raster.valueName(), QString("bit code"));
    EXPECT_EQ(raster.kind(), 1);
    EXPECT_EQ(raster.imageKind(), 1);
    ASSERT_EQ(raster.sources().size(), 1);
    EXPECT_EQ(raster.sources().front(), &contours);
    EXPECT_EQ(raster.image()->getSpacing(0), 1.0f);
    EXPECT_EQ(raster.image()->getDepth(), 2);
    EXPECT_EQ(raster.upperIntensity(), 255.0f);
    RasterizerObject white(&contours, 8, 8, 2, 1, 1, 1);
    EXPECT_EQ(white.valueName(), QString("raster value"));
    // Lets both rasterizers settle before the locals go. They are declared after the contours, so
    // they are destroyed before the object they draw.
    ASSERT_TRUE(waitIdle(raster));
    ASSERT_TRUE(waitIdle(white));
}

TEST(Rasterizer, AdviceOfTheBaseAndOfTheBitPlanes)
{
    SlicedContoursObject contours;
    SlicedContour* contour = contours.newContour("c");
    SlicedContoursFragment* fragment = contours.newFragment("f");
    RasterizerObject white(&contours, 4, 4, 1, 1, 1, 1);
    BitPlaneRasterizerObject bits(&contours, 4, 4, 1, 1, 1, 1);
    bits.setBitCode(contour, 0x7F);
    // All bits of 0x41 are also in 0x7F, so ORing the two would leave 0x7F; reading back 0x41
    // proves the replacement.
    bits.setBitCode(contour, 0x41);  // replaces
    bits.setEndPointBitCode(0xF0);
    for (int property : {0, 1, 2, 4, 5, 8, 9}) {
        EXPECT_FALSE(white.hasAdvice(contour, property, 0)) << property;
        EXPECT_EQ(white.advice(contour, property, 0), 0u);
    }
    // A returned 0 is ambiguous: property 7 is advised with the value 0, while the properties
    // above return 0 without any advice. Only hasAdvice tells them apart.
    EXPECT_TRUE(white.hasAdvice(contour, 7, 0));
    EXPECT_EQ(white.advice(contour, 7, 0), 0u);

    EXPECT_EQ(bits.bitCode(contour), 0x41);
    EXPECT_EQ(bits.bitCode(fragment), 0);
    EXPECT_TRUE(bits.hasAdvice(contour, 2, 0));
    EXPECT_TRUE(bits.hasAdvice(fragment, 2, 8));
    EXPECT_TRUE(bits.hasAdvice(fragment, 8, 0));
    EXPECT_TRUE(bits.hasAdvice(fragment, 7, 0));
    EXPECT_FALSE(bits.hasAdvice(fragment, 5, 0));
    // The code is repeated in all four bytes, whereas the end-point code below comes back as a
    // single 0xF0.
    EXPECT_EQ(bits.advice(contour, 2, 0), 0x41414141u);
    EXPECT_EQ(bits.advice(fragment, 2, 0), 0u);
    EXPECT_EQ(bits.advice(contour, 2, 8), 0xF0u);
    EXPECT_EQ(bits.advice(contour, 8, 0), 1u);
    EXPECT_EQ(bits.advice(contour, 7, 0), 0u);
    ASSERT_TRUE(waitIdle(white));
    ASSERT_TRUE(waitIdle(bits));
}

TEST(Rasterizer, WhiteRasterIsFullInsideAndEmptyFarOutside)
{
    const Grid g{48, 48, 3, 1.0f, 1.0f, 1.0f};
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "square");
    addClosed(o.fragment, quad(8.4, 8.2, 38.3, 39.1), g.sliceZ(1));
    RasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    ASSERT_TRUE(waitIdle(raster));
    const unsigned char* v = voxelsOf(raster);
    // The probes stay at least five voxels away from the outline, so the values right at its edge
    // are left open.
    EXPECT_EQ(v[g.index(22, 24, 1)], 255);
    EXPECT_EQ(v[g.index(14, 30, 1)], 255);
    EXPECT_EQ(v[g.index(2, 2, 1)], 0);
    EXPECT_EQ(v[g.index(45, 44, 1)], 0);
    EXPECT_EQ(v[g.index(22, 24, 0)], 0);
    EXPECT_EQ(v[g.index(22, 24, 2)], 0);
}

TEST(Rasterizer, VolumeSourceIsReportedAndRasterizedOnlyOnRequest)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(20, 12, 3, 1, 1);
    // 37 is odd, so the values run through all 256 before one repeats. A slice has 240 voxels and
    // thus no value twice, and slice 1 starts at 176 instead of 0, so shifted, mirrored or swapped
    // slices would show.
    for (size_t i = 0; i < image->getElementCount(); ++i)
        image->getBuffer()[i] = static_cast<unsigned char>((i * 37) % 256);
    image->setIntensityRange(0, 255, 0);
    VaroImageObject volume(image, QString(), nullptr);

    ::testing::internal::CaptureStderr();
    RasterizerObject raster(&volume, 20, 12, 3, 1, 1, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The text is matched letter for letter and has to stay identical to what the constructor
    // prints.
    EXPECT_NE(err.find("Cound not establish connection indicating rasterization invalidation."),
              std::string::npos)
        << err;
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.passCount(), 1);
    // Drawn as a texture in white, each slice comes back as it is.
    EXPECT_EQ(0, std::memcmp(voxelsOf(raster), image->getBuffer(), image->getElementCount()));

    // A change of the volume does not reach the rasterizer by itself ...
    std::fill(image->getBuffer(), image->getBuffer() + image->getElementCount(), 200);
    volume.setIntensityRange(0, 255);  // invalidates the slices, emits updated()
    // Gives an unwanted pass time to start; waitIdle would then let it finish and passCount would
    // read 2.
    QThread::msleep(60);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.passCount(), 1);
    // Voxel 5 held 5 * 37 = 185 in the first pass, so 200 could only come from the new contents.
    EXPECT_NE(voxelsOf(raster)[5], 200);
    // ... a request does.
    raster.invalidateRasterization();
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.passCount(), 2);
    for (size_t i = 0; i < image->getElementCount(); ++i)
        ASSERT_EQ(voxelsOf(raster)[i], 200) << i;
}

TEST(Rasterizer, WithoutFramebufferTheVolumeStaysZeroWithOneMessage)
{
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "x");
    // The outline stands in slice 0 and gets a code below, so there is something to draw and the
    // zeros are not due to an empty source.
    addClosed(o.fragment, quad(0.5, 0.5, 3.5, 3.5), 0.5f);
    struct Size
    {
        int x, y, z;
    };
    // Empty volumes, and a row longer than any framebuffer.
    for (Size s : {Size{0, 16, 2}, Size{16, 16, 0}, Size{-3, 16, 2}, Size{1 << 20, 2, 1}}) {
        ::testing::internal::CaptureStderr();
        std::unique_ptr<BitPlaneRasterizerObject> raster(
            new BitPlaneRasterizerObject(&contours, s.x, s.y, s.z, 1, 1, 1));
        // Both setters run after the constructor, so changes follow the failed set-up and must not
        // repeat the message.
        raster->setBitCode(o.contour, 127);
        raster->setEndPointBitCode(255);
        ASSERT_TRUE(waitIdle(*raster));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(raster->hasPixelBuffer());
        size_t messages = 0;
        for (size_t at = err.find("Rasterizer: no pixel buffer"); at != std::string::npos;
             at = err.find("Rasterizer: no pixel buffer", at + 1))
            ++messages;
        EXPECT_EQ(messages, 1u) << err;
        // A pass has to be counted even with nothing to draw into.
        EXPECT_GE(raster->passCount(), 1);
        VARO::Image* image = raster->image();
        for (size_t i = 0; i < image->getElementCount(); ++i)
            ASSERT_EQ(voxelsOf(*raster)[i], 0) << i;
    }
}

} // namespace
