// The slice selector: plane sizes and cache sizes per axis, where each source
// voxel lands in the plane, clamping of positions outside the volume and the
// label, following the source's changes, and surviving the source.
#include "views/SliceSelector.h"

#include <Common/ImageBase.h>

#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Three different extents, so swapped axes show up as a wrong plane size.
const int W = 256, H = 200, D = 40;

// Distinct-looking values spanning 0 .. 255 in every plane.
int sourceValue(int x, int y, int z)
{
    // The remainder keeps values within a byte, and the unequal factors make a swap of two
    // coordinates visible: (1, 2, 3) gives 46, (2, 1, 3) gives 50.
    return (x * 7 + y * 3 + z * 11) % 256;
}

// A 256 x 200 x 40 source named "knee" with the window [0, 255], so that its
// bytes are its values.
std::unique_ptr<VaroImageObject> makeSource(int w = W, int h = H, int d = D)
{
    auto* image = new VARO::ImageBase<unsigned short>();
    image->init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->setValue(float(sourceValue(x, y, z)), x, y, z, 0, 0);
    // Spacing is unequal and none of it is 1, so the tests can tell that the plane uses its own
    // spacing of 1 rather than the source's.
    image->setSpacing(0.5f, 0.7f, 3.0f, 1.0f);
    image->setIntensityRange(0.0f, 255.0f, 0);
    return std::make_unique<VaroImageObject>(image, QStringLiteral("/data/knee.mhd"), nullptr);
}

// Source coordinates (x, y, z) of plane pixel (column, row) for a plane index.
struct Placement {
    // The source axis held fixed; `index` becomes the coordinate along it, while column and row
    // run over the other two.
    int axis;
    int width, height;
    std::function<void(int column, int row, int index, int* x, int* y, int* z)> source;
};

// Axis 0 mirrors both directions, axis 1 the rows alone, axis 2 neither. Pixel (0, 0) of plane 17
// on axis 0 is voxel (17, 199, 39). The functions use H and D directly, so the table holds only
// for a source of the default size.
const Placement placements[] = {
    {0, H, D,
     [](int c, int r, int i, int* x, int* y, int* z) { *x = i; *y = H - 1 - c; *z = D - 1 - r; }},
    {1, W, D,
     [](int c, int r, int i, int* x, int* y, int* z) { *x = c; *y = i; *z = D - 1 - r; }},
    {2, W, H, [](int c, int r, int i, int* x, int* y, int* z) { *x = c; *y = r; *z = i; }},
};

// Axes above 2 share the axial entry, as the selector treats them. The axis must not be negative,
// since it indexes the array.
const Placement& placementOf(int axis)
{
    return placements[std::min(axis, 2)];
}

// Counts plane pixels that differ from what the mapping of the source plane
// `index` through the window [low, high] gives.
int mismatches(SliceSelector& selector, int index, float low = 0.0f, float high = 255.0f)
{
    // The plane size comes from the table and not from the image, so callers must know that
    // image() is not null and has these extents.
    const Placement& p = placementOf(selector.axis());
    VARO::Image* plane = selector.image();
    int wrong = 0;
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            int x, y, z;
            p.source(c, r, index, &x, &y, &z);
            // Scales the window to 0 .. 255, then clamps and truncates. With the window [0, 127],
            // value 100 gives 200.79 and so 200, while 200 gives 401.6 and is held at 255.
            const float s = (float(sourceValue(x, y, z)) - low) * 255.0f / (high - low);
            const int expected = s <= 0.0f ? 0 : (s >= 255.0f ? 255 : int(s));
            if (int(plane->getValue(c, r, 0, 0, 0)) != expected)
                ++wrong;
        }
    return wrong;
}

} // namespace

TEST(SliceSelector, PlaneAndCacheSizesAndVoxelPlacementPerAxis)
{
    struct Case {
        int axis;
        double position;
        int index;
        int textureWidth, textureHeight;
    };
    // The index is the position with its fraction cut off. Texture sides are the plane's sides
    // raised to a power of two: 200 becomes 256, 40 becomes 64, and 256 stays.
    const Case cases[] = {
        {0, 17.9, 17, 256, 64},  // sagittal: 200 x 40
        {1, 123.0, 123, 256, 64},  // coronal: 256 x 40
        {2, 5.5, 5, 256, 256},  // axial: 256 x 200
        {7, 39.0, 39, 256, 256},  // any other axis is axial
    };
    auto source = makeSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        SliceSelector selector(source.get(), c.axis, c.position);
        const Placement& p = placementOf(c.axis);
        VARO::Image* plane = selector.image();
        // Fatal, because the checks below dereference the plane, as does mismatches().
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(int(plane->getGLDataType()), 0x1401);
        EXPECT_EQ(plane->getWidth(), p.width);
        EXPECT_EQ(plane->getHeight(), p.height);
        EXPECT_EQ(plane->getDepth(), 1);
        EXPECT_EQ(plane->getNumberOfFrames(), 1);
        EXPECT_EQ(plane->getNumberOfChannels(), 1);
        EXPECT_EQ(selector.textureWidth(), c.textureWidth);
        EXPECT_EQ(selector.textureHeight(), c.textureHeight);
        EXPECT_EQ(selector.sliceCount(), 1);
        EXPECT_EQ(mismatches(selector, c.index), 0);

        // Spacing 1: one unit per pixel, lying at z = 0.5.
        EXPECT_EQ(selector.extentX(), float(p.width));
        EXPECT_EQ(selector.extentY(), float(p.height));
        EXPECT_EQ(selector.extentZ(), 1.0f);
        EXPECT_EQ(selector.firstSlicePosition(), 0.5f);
        EXPECT_EQ(selector.kind(), 1);
        EXPECT_EQ(selector.imageKind(), 1);
        EXPECT_EQ(selector.axisCount(), 2);
        EXPECT_EQ(selector.axisName(0), QStringLiteral("x"));
        EXPECT_EQ(selector.axisName(1), QStringLiteral("y"));
        // The constructor's position doesn't produce a label; setPosition() writes it.
        EXPECT_TRUE(selector.label().isEmpty());
        EXPECT_EQ(selector.parent(), nullptr);
    }
}

TEST(SliceSelector, SliceCacheHoldsThePlaneThroughItsOwnWindow)
{
    auto source = makeSource();
    // Axis 0 gives a plane 200 pixels wide in a cache 256 wide, so the row stride differs from the
    // plane width.
    SliceSelector selector(source.get(), 0, 100.0);
    VARO::Image* plane = selector.image();
    // The plane has a window of its own, spanning the bytes it holds. It is separate from the
    // source's window, which has already been applied when those bytes were made.
    const float low = plane->getLowerIntensity(0), high = plane->getUpperIntensity(0);
    EXPECT_EQ(low, plane->getMinValue());
    EXPECT_EQ(high, plane->getMaxValue());
    // The plane exists from construction on, but its cache is filled only when updateSlice() asks
    // for it.
    EXPECT_FALSE(selector.isSliceValid(0));

    selector.updateSlice(0);
    EXPECT_TRUE(selector.isSliceValid(0));
    const unsigned char* cache = selector.sliceBuffer(0);
    ASSERT_NE(cache, nullptr);
    int wrong = 0;
    for (int r = 0; r < plane->getHeight(); ++r)
        for (int c = 0; c < plane->getWidth(); ++c) {
            const float s = (plane->getValue(c, r, 0, 0, 0) - low) * 255.0f / (high - low);
            const int expected = s <= 0.0f ? 0 : (s >= 255.0f ? 255 : int(s));
            // Rows are textureWidth() apart, so row 1 starts at byte 256 and not at 200.
            if (cache[r * selector.textureWidth() + c] != expected)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(SliceSelector, PositionsOutsideTheVolumeShowTheEdgePlaneAndKeepTheirLabel)
{
    struct Case {
        int axis;
        double position;
        int index;
        const char* label;
    };
    // Positions are clamped to the volume and truncated for the plane, while the label prints the
    // original with six significant digits: 3.14159265 shows plane 3 but reads 3.14159, and -1e9
    // shows plane 0.
    const Case cases[] = {
        {0, -3.0, 0, "x = -3 in knee"},
        {0, 10000.0, 255, "x = 10000 in knee"},
        {0, 255.999, 255, "x = 255.999 in knee"},
        {0, -0.9, 0, "x = -0.9 in knee"},
        {1, 500.0, 199, "y = 500 in knee"},
        {1, 3.14159265, 3, "y = 3.14159 in knee"},
        {1, 10.7, 10, "y = 10.7 in knee"},
        {2, -1e9, 0, "z = -1e+09 in knee"},
        {2, 39.99, 39, "z = 39.99 in knee"},
    };
    auto source = makeSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SliceSelector selector(source.get(), c.axis, 0.0);
        QSignalSpy spy(&selector, SIGNAL(updated()));
        selector.setPosition(c.position);
        // One signal is due even where the plane stays the same, as for -3.0, which shows plane 0
        // like the starting position.
        EXPECT_EQ(spy.count(), 1);
        // The stored position is the requested one, not the clamped one.
        EXPECT_EQ(selector.position(), c.position);
        EXPECT_EQ(selector.label(), QString::fromUtf8(c.label));
        EXPECT_EQ(mismatches(selector, c.index), 0);
    }
}

TEST(SliceSelector, FollowsChangesOfTheSource)
{
    auto source = makeSource();
    SliceSelector selector(source.get(), 0, 30.0);
    // The cache is made valid first, so that finding it invalid later proves that the source's
    // change reached it.
    selector.updateSlice(0);
    ASSERT_TRUE(selector.isSliceValid(0));
    QSignalSpy spy(&selector, SIGNAL(updated()));

    // A narrower window: the bytes saturate above 127 and the plane's own
    // window follows the new range of its bytes.
    source->setIntensityRange(0.0f, 127.0f);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(mismatches(selector, 30, 0.0f, 127.0f), 0);
    // This pointer is used to the end of the test, so the selector has to refill the same plane
    // object while the source's extents stay the same.
    VARO::Image* plane = selector.image();
    EXPECT_EQ(plane->getLowerIntensity(0), 0.0f);
    EXPECT_EQ(plane->getUpperIntensity(0), 255.0f);
    EXPECT_FALSE(selector.isSliceValid(0));

    // A window that leaves only the top values: the plane is stretched to
    // the bytes it holds.
    source->setIntensityRange(250.0f, 400.0f);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(mismatches(selector, 30, 250.0f, 400.0f), 0);
    EXPECT_EQ(plane->getLowerIntensity(0), plane->getMinValue());
    EXPECT_EQ(plane->getUpperIntensity(0), plane->getMaxValue());
    EXPECT_EQ(plane->getMinValue(), 0.0f);
    // The largest source value, 255, lies 5 above the window's lower end: 5 * 255 / 150 = 8.5, cut
    // to 8. Values up to 250 become 0.
    EXPECT_EQ(plane->getMaxValue(), float(int((255.0f - 250.0f) * 255.0f / 150.0f)));

    // Mirroring the source along x moves plane 30 to where plane 225 was.
    source->setIntensityRange(0.0f, 255.0f);
    source->flip(0);
    // Restoring the window and flipping count one signal each, on top of the two before.
    EXPECT_EQ(spy.count(), 4);
    const Placement& p = placementOf(0);
    int wrong = 0;
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            int x, y, z;
            p.source(c, r, W - 1 - 30, &x, &y, &z);
            // The window is [0, 255] again, so the bytes can be compared with the source values
            // without scaling.
            if (int(plane->getValue(c, r, 0, 0, 0)) != sourceValue(x, y, z))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(SliceSelector, SourceResizedToOtherExtentsGetsANewPlane)
{
    // Starts with extents other than W, H and D, for which the placement table doesn't hold;
    // mismatches() can be used only after the resize.
    auto source = makeSource(8, 6, 4);
    SliceSelector selector(source.get(), 0, 2.0);
    ASSERT_EQ(selector.image()->getWidth(), 6);
    ASSERT_EQ(selector.image()->getHeight(), 4);

    VARO::Image* image = source->image();
    // From here the image is changed directly, not through the source object, and holds new
    // extents and values before the selector is told.
    image->releaseBuffer();
    image->init(W, H, D, 1, 1);
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                image->setValue(float(sourceValue(x, y, z)), x, y, z, 0, 0);
    // Announces the change, so it has to come after the refill: the selector builds its new plane
    // from what the image holds at this point.
    source->setIntensityRange(0.0f, 255.0f);

    // image() is asked again instead of keeping a pointer from before the resize, because the old
    // plane is replaced.
    ASSERT_NE(selector.image(), nullptr);
    EXPECT_EQ(selector.image()->getWidth(), H);
    EXPECT_EQ(selector.image()->getHeight(), D);
    EXPECT_EQ(selector.textureWidth(), 256);
    EXPECT_EQ(selector.textureHeight(), 64);
    EXPECT_EQ(selector.sliceCount(), 1);
    // The position 2.0 survives the resize and now selects plane 2 of the larger volume.
    EXPECT_EQ(mismatches(selector, 2), 0);
}

TEST(SliceSelector, OutlivesItsSourceAndKeepsTheLastPlane)
{
    auto source = makeSource();
    SliceSelector selector(source.get(), 0, 12.0);
    // Destroys the source while the selector still refers to it; the selector must drop the
    // reference by itself.
    source.reset();
    EXPECT_EQ(selector.source(), nullptr);
    EXPECT_TRUE(selector.sources().isEmpty());

    QSignalSpy spy(&selector, SIGNAL(updated()));
    selector.setPosition(40.0);
    selector.update();
    EXPECT_EQ(spy.count(), 0);
    // The label follows the new position, with nothing where the source's name was, although the
    // plane can no longer follow.
    EXPECT_EQ(selector.label(), QStringLiteral("x = 40 in "));
    // mismatches() computes its values from sourceValue(), so it needs no living source. Index 12
    // rather than 40 shows that the plane wasn't touched.
    EXPECT_EQ(mismatches(selector, 12), 0);
}

TEST(SliceSelector, WithoutSourceReportsTheConnectionAndHasNoImage)
{
    // Capturing has to begin before the constructor, which writes the message. The text is
    // compared whole, including the newline.
    testing::internal::CaptureStderr();
    SliceSelector selector(nullptr, 1, 3.0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Cound not establish connection indicating rasterization invalidation.\n");
    EXPECT_EQ(selector.image(), nullptr);
    EXPECT_EQ(selector.sliceCount(), 0);
    EXPECT_EQ(selector.axisCount(), -1);

    QSignalSpy spy(&selector, SIGNAL(updated()));
    selector.setPosition(4.0);
    // Without a source there is nothing to redraw, so no signal is sent, yet the label is still
    // rewritten.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(selector.label(), QStringLiteral("y = 4 in "));
}
