// The image volume object: naming, axes, extents, the slice walk, picking,
// the 8-bit slice cache, re-windowing, flipping, mask merging and ownership
// of the wrapped image.
#include "views/VaroImageObject.h"

#include "views/GraphicsObjectRenderAdvisor.h"
#include "glcanvas.h"

#include <Common/DisplayMapping.h>
#include <Common/ImageBase.h>
#include <Common/Vector.h>

#include <GL/gl.h>

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>


#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The separators use non-breaking spaces, as the object's signature does. Both strings below are
// built from nbsp, so nbsp has to stay defined first: initialisation within one source file runs
// from top to bottom.
const QString nbsp(QChar(0x00A0));
const QString times = nbsp + QChar(0x00D7) + nbsp;
const QString arrow = nbsp + QChar(0x2192) + nbsp;

// A volume of unsigned shorts, voxel (x, y, z, f, c) = value(x, y, z, f, c).
template <typename F>
VARO::ImageBase<unsigned short>* makeVolume(int w, int h, int d, int frames, int channels,
                                            float sx, float sy, float sz, F value)
{
    // The raw pointer belongs to the caller, which hands it to a VaroImageObject that deletes it,
    // or keeps it in a unique_ptr.
    auto* image = new VARO::ImageBase<unsigned short>();
    image->init(w, h, d, frames, channels);
    image->setSpacing(sx, sy, sz, 1.0f);
    for (int f = 0; f < frames; ++f)
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c)
                        image->setValue(float(value(x, y, z, f, c)), x, y, z, f, c);
    // setValue only writes voxels, so the value range is worked out here, after the last one. The
    // tests take the window of a fresh volume from it.
    image->computeMinMax();
    return image;
}

VARO::ImageBase<unsigned short>* makeVolume(int w, int h, int d, float sx = 1, float sy = 1,
                                            float sz = 1)
{
    // Below ten voxels in x and y each position has its own value, so a swapped axis or a wrong
    // slice shows in a comparison: voxel (2, 1, 3) holds 312. The deepest volume built this way
    // has 600 slices and reaches 59900, which still fits an unsigned short.
    return makeVolume(w, h, d, 1, 1, sx, sy, sz,
                      [](int x, int y, int z, int, int) { return x + 10 * y + 100 * z; });
}

// The byte the display mapping gives a value through the window [low, high].
int expectedByte(float v, float low, float high)
{
    // Worked through the window [50, 250]: 100 gives 50 * 255 / 200 = 63.75, and the cast at the
    // end cuts that to 63 instead of rounding it.
    const float s = (v - low) * 255.0f / (high - low);
    // Written as a negated comparison so that NaN also gives 0. That arises when low equals high
    // and v lies on them, 0 / 0; a value above such a window gives infinity and falls into the 255
    // branch.
    if (!(s > 0.0f))
        return 0;
    if (s > 255.0f)
        return 255;
    return int(s);
}

// Compares every cached slice with the mapping of channel 0 through the
// current window, inside the slice and with the texture's row stride.
void expectCacheMatchesVoxels(VaroImageObject& object, int channel = 0)
{
    // Borrowed: the object keeps ownership. The window is read back from the image, so the check
    // follows whatever window is in force when it is called.
    VARO::Image* image = object.image();
    const float low = image->getLowerIntensity(channel);
    const float high = image->getUpperIntensity(channel);
    for (int k = 0; k < object.sliceCount(); ++k) {
        const unsigned char* bytes = object.sliceBuffer(k);
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_NE(bytes, nullptr);
        for (int y = 0; y < image->getHeight(); ++y)
            for (int x = 0; x < image->getWidth(); ++x)
                ASSERT_EQ(int(bytes[y * object.textureWidth() + x]),
                          expectedByte(image->getValue(x, y, k, 0, channel), low, high))
                    << "slice " << k << " x " << x << " y " << y;
    }
}

TEST(VaroImageObject, KindsAreImageVolume)
{
    VaroImageObject withImage(makeVolume(2, 2, 2), "a.mhd", nullptr);
    VaroImageObject empty;
    for (VaroImageObject* object : {&withImage, &empty}) {
        EXPECT_EQ(object->kind(), 1);
        EXPECT_EQ(object->imageKind(), 1);
        EXPECT_EQ(object->parentGraphicsObject(), nullptr);
    }
}

TEST(VaroImageObject, LabelComesFromTheFileName)
{
    struct Case
    {
        QString fileName;
        QString label;
    };
    // Only the last suffix is dropped, with any directory. A path ending in a slash leaves no file
    // name and is labelled as a DICOM series, and a null name gets a placeholder.
    const Case cases[] = {
        {QString(), "Unnamed Image"},
        {"/data/knee.left.mhd", "knee.left"},
        {"knee.left.mhd", "knee.left"},
        {"/scans/patient 7/knee.left.hdr", "knee.left"},
        {"/data/series/", "DICOM"},
        {"noextension", "noextension"},
    };
    for (const Case& c : cases) {
        // The parent is created anew in each round and deletes the object when the round ends, so
        // the test must not delete it as well.
        QObject parent;
        auto* object = new VaroImageObject(makeVolume(2, 2, 1), c.fileName, &parent);
        EXPECT_EQ(object->label(), c.label) << c.fileName.toStdString();
        EXPECT_EQ(object->name(), c.label);
        EXPECT_EQ(object->filePath(), c.fileName);
        // Qt treats a null and an empty QString as equal, so the comparison above cannot tell them
        // apart; this one checks that a null name stays null.
        EXPECT_EQ(object->filePath().isNull(), c.fileName.isNull());
        EXPECT_EQ(object->parent(), &parent);
    }
}

TEST(VaroImageObject, AxesValueNameAndSignatureFollowTheSizes)
{
    struct Case
    {
        int w, h, d, frames, channels;
        QStringList axes;
    };
    // An axis is named only when its size is above 1, in the order x, y, z, f, c. The fourth
    // volume has height 1 and so goes from x straight to z, and a single voxel has no axes at all.
    const Case cases[] = {
        {256, 256, 1, 1, 1, {"x", "y"}},
        {8, 6, 1, 1, 3, {"x", "y", "c"}},
        {4, 5, 6, 1, 1, {"x", "y", "z"}},
        {4, 1, 3, 2, 2, {"x", "z", "f", "c"}},
        {1, 1, 1, 1, 1, {}},
    };
    for (const Case& c : cases) {
        VaroImageObject object(
            makeVolume(c.w, c.h, c.d, c.frames, c.channels, 1, 1, 1,
                       [](int, int, int, int, int) { return 0; }),
            QString(), nullptr);
        // Stops here on a wrong count, before the loop below asks for names by index.
        ASSERT_EQ(object.axisCount(), c.axes.size()) << c.axes.join(",").toStdString();
        QString expected;
        for (int i = 0; i < c.axes.size(); ++i) {
            EXPECT_EQ(object.axisName(i), c.axes[i]);
            // The separator goes between names only, so three axes give two of them; with no axes
            // the signature is just the arrow and the value name.
            expected += c.axes[i] + (i + 1 < c.axes.size() ? times : QString());
        }
        EXPECT_EQ(object.valueName(), QStringLiteral("range"));
        EXPECT_EQ(object.signature(), expected + arrow + "range");
    }

    VaroImageObject empty;
    // Without an image the count is -1, which keeps it apart from the single voxel above, whose
    // count is 0.
    EXPECT_EQ(empty.axisCount(), -1);
    EXPECT_TRUE(empty.valueName().isEmpty());
    EXPECT_EQ(empty.signature(), arrow);
    EXPECT_TRUE(empty.axisName(0).isEmpty()) << "no axis names, and no overrun";
}

TEST(VaroImageObject, ExtentsAndGranularityFollowSizesAndSpacings)
{
    struct Case
    {
        int w, h, d;
        float sx, sy, sz;
        float granularity;
    };
    // Each axis in turn has the smallest spacing: y with 0.25, then z with 0.1, then x with 0.3,
    // so an axis left out of the minimum makes one case fail.
    const Case cases[] = {
        {256, 256, 1, 0.5f, 0.25f, 0.1f, 0.25f},  // one slice: sz does not count
        {10, 20, 30, 0.5f, 0.25f, 0.1f, 0.1f},
        {10, 20, 30, 0.3f, 0.7f, 1.5f, 0.3f},
    };
    for (const Case& c : cases) {
        VaroImageObject object(makeVolume(c.w, c.h, c.d, c.sx, c.sy, c.sz), "v.mhd", nullptr);
        EXPECT_EQ(object.extentX(), c.w * c.sx);
        EXPECT_EQ(object.extentY(), c.h * c.sy);
        EXPECT_EQ(object.extentZ(), c.d * c.sz);
        EXPECT_EQ(object.granularity(), c.granularity);
    }
}

TEST(VaroImageObject, SliceWalkStepsBetweenSliceCentres)
{
    // Spacing 2, depth 10: centres 1, 3, ..., 19.
    VaroImageObject object(makeVolume(2, 2, 10, 1, 1, 2), "v.mhd", nullptr);
    EXPECT_EQ(object.firstSlicePosition(), 1.0f);
    struct Case
    {
        float z, next, previous;
    };
    // A position on a centre moves a whole slice either way, and one between centres goes to its
    // neighbours: 4 gives 5 and 3. Positions before the first or behind the last centre are
    // clamped in both directions, so -50 gives 1 for next and previous alike, and infinity ends at
    // 19.
    const Case cases[] = {
        {1.0f, 3.0f, 1.0f},      {3.0f, 5.0f, 1.0f},      {19.0f, 19.0f, 17.0f},
        {-50.0f, 1.0f, 1.0f},    {1000.0f, 19.0f, 19.0f}, {3.00001f, 5.0f, 1.0f},
        {2.99999f, 5.0f, 1.0f},  // less than 0.00001 slice below a centre counts as on it
        {4.0f, 5.0f, 3.0f},      {0.0f, 1.0f, 1.0f},
        {-std::numeric_limits<float>::infinity(), 1.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), 19.0f, 19.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(object.nextSlicePosition(c.z), c.next) << "z " << c.z;
        EXPECT_EQ(object.previousSlicePosition(c.z), c.previous) << "z " << c.z;
    }
    // NaN compares unequal to itself, so it cannot go into the table above and needs isnan.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(object.nextSlicePosition(nan)));
    EXPECT_TRUE(std::isnan(object.previousSlicePosition(nan)));

    // With no slices to walk, the position comes back unchanged and the first position is 0.
    VaroImageObject empty;
    EXPECT_EQ(empty.firstSlicePosition(), 0.0f);
    EXPECT_EQ(empty.nextSlicePosition(4.5f), 4.5f);
    EXPECT_EQ(empty.previousSlicePosition(4.5f), 4.5f);
}

TEST(VaroImageObject, SliceWalkVisitsEveryCentreBitForBit)
{
    // Deep, finely spaced volumes too: z / s drifts by more than the 0.00001
    // slice margin there, and the walk must neither stall nor skip.
    const int depth = 600;
    // 1.5 is exact in binary while the other spacings are not. Near slice 600, rounding z to a
    // float can shift it by up to 600 / 2^24, about 0.00004 slices, four times the margin.
    for (float s : {0.3f, 0.7f, 1.0f / 3.0f, 1.5f}) {
        VaroImageObject object(makeVolume(1, 1, depth, 1, 1, s), "v.mhd", nullptr);
        // Worked out in double and rounded to float once. The walk has to return exactly these
        // floats, because the comparisons below allow no tolerance.
        auto centre = [s](int k) { return static_cast<float>((k + 0.5) * double(s)); };

        float z = object.firstSlicePosition();
        ASSERT_EQ(z, centre(0));
        for (int k = 1; k < depth; ++k) {
            // Each step starts from the result of the one before, so an error in one position
            // would carry into the next.
            z = object.nextSlicePosition(z);
            ASSERT_EQ(z, centre(k)) << "spacing " << s << " forward to slice " << k;
            ASSERT_EQ(object.sliceIndexAt(z), k) << "spacing " << s;
        }
        EXPECT_EQ(object.nextSlicePosition(z), z) << "the walk stops at the last slice";

        // Starts at depth - 2 because the forward walk has left z on the last centre.
        for (int k = depth - 2; k >= 0; --k) {
            z = object.previousSlicePosition(z);
            ASSERT_EQ(z, centre(k)) << "spacing " << s << " back to slice " << k;
        }
        EXPECT_EQ(object.previousSlicePosition(z), z) << "the walk stops at the first slice";
    }
}

TEST(VaroImageObject, SliceIndexAtTruncatesTowardZero)
{
    VaroImageObject object(makeVolume(2, 2, 10, 1, 1, 2), "v.mhd", nullptr);
    struct Case
    {
        float z;
        int index;
    };
    // With spacing 2, -1.999 / 2 = -0.9995 is cut to slice 0, while -2 gives -1, which also means
    // no slice. At the far end 19.9 gives 9, and 20 gives 10, one past the last slice, so -1. NaN
    // and the huge values do not fit an int, and converting them would be undefined, so they too
    // must end as -1.
    const Case cases[] = {
        {-0.5f, 0}, {-1.999f, 0}, {-2.0f, -1}, {-2.5f, -1}, {0.0f, 0},   {1.0f, 0},
        {1.999f, 0}, {2.0f, 1},   {19.9f, 9},  {20.0f, -1}, {1e30f, -1}, {-1e30f, -1},
        {std::numeric_limits<float>::quiet_NaN(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(object.sliceIndexAt(c.z), c.index) << "z " << c.z;
}

TEST(VaroImageObject, ObjectsNearHitsInsideTheExtentsWithTolerance)
{
    // Extents 8 x 6 x 3 mm.
    VaroImageObject object(makeVolume(4, 3, 3, 2.0f, 2.0f, 1.0f), "v.mhd", nullptr);
    const float t = 0.5f;
    struct Case
    {
        float x, y, z;
        bool hit;
    };
    // The box grows by t on both sides but is half open: -0.5 still hits, while 8.5, 6.5 and 3.5
    // at the far ends miss. -0.6 and 8.4 lie just outside and just inside in x.
    const Case cases[] = {
        {4.0f, 3.0f, 1.5f, true},   {-t, 0.0f, 0.0f, true},     {-0.6f, 0.0f, 0.0f, false},
        {8.0f + t, 1.0f, 1.0f, false}, {8.4f, 1.0f, 1.0f, true}, {1.0f, -t, 1.0f, true},
        {1.0f, 6.0f + t, 1.0f, false}, {1.0f, 1.0f, -t, true},   {1.0f, 1.0f, 3.0f + t, false},
    };
    for (const Case& c : cases) {
        // The caller owns the returned list, hence the unique_ptr. A miss gives an empty list, not
        // a null pointer.
        std::unique_ptr<QList<GraphicsObject*>> list(object.objectsNear(c.x, c.y, c.z, t));
        ASSERT_TRUE(list);
        if (c.hit) {
            ASSERT_EQ(list->size(), 1) << c.x << " " << c.y << " " << c.z;
            EXPECT_EQ(list->at(0), &object);
        } else {
            EXPECT_TRUE(list->isEmpty()) << c.x << " " << c.y << " " << c.z;
        }
    }
}

TEST(VaroImageObjectSliceCache, TexturesArePaddedToPowersOfTwoWithMappedBytes)
{
    struct Case
    {
        int w, h, d;
        int tw, th;
    };
    // Each side is rounded up by itself: 17 x 9 becomes 32 x 16, and sizes that are already powers
    // of two, 1 included, stay as they are.
    const Case cases[] = {{5, 3, 2, 8, 4}, {8, 4, 1, 8, 4}, {1, 1, 3, 1, 1}, {17, 9, 2, 32, 16}};
    for (const Case& c : cases) {
        VaroImageObject object(makeVolume(c.w, c.h, c.d), "v.mhd", nullptr);
        EXPECT_EQ(object.textureWidth(), c.tw);
        EXPECT_EQ(object.textureHeight(), c.th);
        ASSERT_EQ(object.sliceCount(), c.d);
        // Nothing has been fetched by hand yet, so this shows that the constructor fills the whole
        // cache.
        for (int k = 0; k < c.d; ++k)
            EXPECT_TRUE(object.isSliceValid(k));
        expectCacheMatchesVoxels(object);
        EXPECT_EQ(object.sliceBuffer(-1), nullptr);
        EXPECT_EQ(object.sliceBuffer(c.d), nullptr);
        EXPECT_FALSE(object.isSliceValid(c.d));
    }
}

// The cache as the previous per-slice buffers held it: each slice a zeroed
// textureWidth x textureHeight buffer with the slice's bytes at its origin,
// mapped voxel by voxel. Compared byte for byte, padding included, after the
// build (filled in parallel for the larger volumes) and after a re-windowed
// fetch, on volumes of several voxel types, odd sizes and windows.
template <typename T>
void expectCacheIsThePlainPerSliceBuffers(int w, int h, int d, float low, float high)
{
    auto* image = new VARO::ImageBase<T>();
    image->init(w, h, d, 1, 1);
    // A fixed seed gives the same voxels on every run. The generator relies on unsigned overflow
    // wrapping around, and its low bits repeat after short periods, so the 13 lowest are shifted
    // out before the value is narrowed to T.
    unsigned int s = 77;
    for (size_t i = 0; i < image->getElementCount(); ++i) {
        s = s * 1103515245u + 12345u;
        image->getBuffer()[i] = static_cast<T>(s >> 13);
    }
    image->computeMinMax();
    if (low == low)  // NaN: keep the value range as the window
        image->setIntensityRange(low, high, 0);
    // The object now owns the image; the pointer stays usable below because the object lives until
    // the end of the function.
    VaroImageObject object(image, "v.mhd", nullptr);
    const int tw = VARO::nextPowerOfTwo(w), th = VARO::nextPowerOfTwo(h);
    ASSERT_EQ(object.textureWidth(), tw);
    ASSERT_EQ(object.textureHeight(), th);
    ASSERT_EQ(object.sliceCount(), d);

    auto expectPlain = [&](const char* when) {
        // Read on every call, so the same check serves the first window and the one set later.
        const float lo = image->getLowerIntensity(0), hi = image->getUpperIntensity(0);
        for (int k = 0; k < d; ++k) {
            // Starts as zeros over the full texture, so the comparison also demands that the
            // padding right of and below the slice is zero.
            std::vector<unsigned char> expected(size_t(tw) * size_t(th), 0);
            const T* slice = image->getBuffer() + size_t(k) * size_t(w) * size_t(h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    expected[size_t(y) * tw + x] = VARO::Display::mapDisplayValue<unsigned char>(
                        VARO::Display::toFloat(slice[size_t(y) * w + x]), lo, hi);
            ASSERT_TRUE(object.isSliceValid(k)) << when << ", slice " << k;
            std::vector<unsigned char> cached(object.sliceBuffer(k),
                                              object.sliceBuffer(k) + expected.size());
            ASSERT_EQ(cached, expected) << when << ", slice " << k;
            // copySlice has to size the empty vector itself and deliver the same bytes as the
            // cached buffer, padding included.
            std::vector<unsigned char> copied;
            ASSERT_TRUE(object.copySlice(k, copied));
            ASSERT_EQ(copied, expected) << when << ", slice " << k;
        }
    };
    expectPlain("built");
    // The arguments are lower, then upper, so most callers get a reversed window here: 100 to 2100
    // becomes 1053 to 100. The range 500 to 500 becomes 253 to 500, and NaN limits stay NaN.
    object.setIntensityRange(high * 0.5f + 3.0f, low);
    // Fetched from the last slice to the first, so that no slice can depend on the one before it
    // having been filled already.
    for (int k = d - 1; k >= 0; --k)
        object.updateSlice(k);
    expectPlain("re-windowed");
    object.buildSliceCache();
    expectPlain("rebuilt");
}

TEST(VaroImageObjectSliceCache, CacheIsThePlainPerSliceBuffersByteForByte)
{
    // The sizes sit around powers of two: 257, 129, 65 and 33 lie just above one and need much
    // padding, 255 just below, and 64 x 64 needs none. The range 500 to 500 is a window of zero
    // width.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectCacheIsThePlainPerSliceBuffers<unsigned short>(67, 35, 5, 100.0f, 2100.0f);
    expectCacheIsThePlainPerSliceBuffers<unsigned short>(300, 260, 40, 1000.0f, 60000.0f);
    expectCacheIsThePlainPerSliceBuffers<short>(129, 65, 3, -3000.0f, 3000.0f);
    expectCacheIsThePlainPerSliceBuffers<short>(64, 64, 2, 500.0f, 500.0f);
    expectCacheIsThePlainPerSliceBuffers<unsigned char>(257, 255, 70, 20.0f, 200.0f);
    expectCacheIsThePlainPerSliceBuffers<char>(3, 5, 7, nan, nan);
    expectCacheIsThePlainPerSliceBuffers<float>(33, 17, 3, -1e30f, 1e30f);
    expectCacheIsThePlainPerSliceBuffers<int>(1, 1, 2, nan, nan);
}

TEST(VaroImageObjectSliceCache, SetIntensityRangeInvalidatesEverySliceAndEmitsOnce)
{
    VaroImageObject object(makeVolume(5, 3, 4), "v.mhd", nullptr);
    // Attached after construction, so only signals from the calls below are counted.
    QSignalSpy spy(&object, SIGNAL(updated()));
    object.setIntensityRange(50.0f, 250.0f);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(object.lowerIntensity(), 50.0f);
    EXPECT_EQ(object.upperIntensity(), 250.0f);
    // A new window only marks the slices as stale; the bytes are mapped again when updateSlice is
    // called for a slice.
    for (int k = 0; k < object.sliceCount(); ++k)
        EXPECT_FALSE(object.isSliceValid(k)) << k;

    for (int k = 0; k < object.sliceCount(); ++k) {
        object.updateSlice(k);
        EXPECT_TRUE(object.isSliceValid(k));
    }
    // Values below 50 give 0, above 250 give 255, between them the mapping.
    expectCacheMatchesVoxels(object);
    EXPECT_EQ(object.sliceBuffer(3)[0], 255);  // value 300
    EXPECT_EQ(object.sliceBuffer(0)[0], 0);    // value 0
}

TEST(VaroImageObjectSliceCache, ImageChangedResetsTheWindowAndInvalidates)
{
    VaroImageObject object(makeVolume(3, 3, 2), "v.mhd", nullptr);
    // A window away from the value range, followed by fetching all slices, gives imageChanged
    // something to undo: without it the resets checked below could not be seen.
    object.setIntensityRange(10.0f, 20.0f);
    for (int k = 0; k < object.sliceCount(); ++k)
        object.updateSlice(k);
    // Writing straight into the image tells the object nothing, so imageChanged has to follow. The
    // old maximum was 2 + 20 + 100 = 122, and 1000 becomes the new upper limit.
    object.image()->setValue(1000.0f, 1, 1, 1, 0, 0);

    QSignalSpy spy(&object, SIGNAL(updated()));
    object.imageChanged();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(object.lowerIntensity(), 0.0f);
    EXPECT_EQ(object.upperIntensity(), 1000.0f);
    for (int k = 0; k < object.sliceCount(); ++k)
        EXPECT_FALSE(object.isSliceValid(k));
}

TEST(VaroImageObjectSliceCache, OtherChannelsAreFetchedButNotMarkedValid)
{
    VaroImageObject object(
        makeVolume(4, 2, 2, 1, 3, 1, 1, 1,
                   [](int x, int y, int z, int, int c) { return 1000 * c + x + 4 * y + 8 * z; }),
        "rgb.mhd", nullptr);
    // The valid flag means that the buffer holds channel 0 through the current window. Fetching
    // channel 2 overwrites those bytes, so the slice, valid since construction, must lose its
    // flag; otherwise a later use would take them for channel 0.
    object.updateSlice(1, 2);
    EXPECT_FALSE(object.isSliceValid(1));
    VARO::Image* image = object.image();
    const float low = image->getLowerIntensity(2), high = image->getUpperIntensity(2);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(int(object.sliceBuffer(1)[x]), expectedByte(image->getValue(x, 0, 1, 0, 2), low, high));

    // A channel the volume does not have clears the slice instead of reading
    // outside the voxels.
    for (int channel : {3, -1, 1000}) {
        object.updateSlice(0, channel);
        EXPECT_FALSE(object.isSliceValid(0));
        EXPECT_EQ(object.sliceBuffer(0)[0], 0);
    }
    object.updateSlice(0);
    EXPECT_TRUE(object.isSliceValid(0));
    object.updateSlice(7);  // outside the cache: ignored
    object.updateSlice(-1, 0);
}

TEST(VaroImageObject, FlipMirrorsOneAxisInvalidatesAndEmits)
{
    struct Case
    {
        int axis;
        int x, y, z;  // where voxel (0, 0, 0) ends up
    };
    // Mirroring sends index i to size - 1 - i, so in a 4 x 3 x 2 volume the corner moves to x = 3,
    // y = 2 or z = 1.
    const Case cases[] = {{0, 3, 0, 0}, {1, 0, 2, 0}, {2, 0, 0, 1}};
    for (const Case& c : cases) {
        VaroImageObject object(makeVolume(4, 3, 2), "v.mhd", nullptr);
        // Both ends are read before the flip, since it changes the voxels in place. They differ in
        // each case, 0 against 3, 20 or 100, so a flip that did nothing would fail.
        const float corner = object.image()->getValue(0, 0, 0, 0, 0);
        const float other = object.image()->getValue(c.x, c.y, c.z, 0, 0);
        QSignalSpy spy(&object, SIGNAL(updated()));
        object.flip(c.axis);
        EXPECT_EQ(spy.count(), 1) << "axis " << c.axis;
        EXPECT_EQ(object.image()->getValue(c.x, c.y, c.z, 0, 0), corner);
        EXPECT_EQ(object.image()->getValue(0, 0, 0, 0, 0), other);
        for (int k = 0; k < object.sliceCount(); ++k)
            EXPECT_FALSE(object.isSliceValid(k));
    }

    VaroImageObject object(makeVolume(4, 3, 2), "v.mhd", nullptr);
    QSignalSpy spy(&object, SIGNAL(updated()));
    for (int axis : {-1, 5, 99})
        object.flip(axis);
    EXPECT_EQ(spy.count(), 0) << "no such axis: nothing happens";
    // An unknown axis must not cost a rebuild either, so the cache stays valid.
    EXPECT_TRUE(object.isSliceValid(0));

    VaroImageObject empty;
    QSignalSpy emptySpy(&empty, SIGNAL(updated()));
    empty.flip(0);
    empty.setIntensityRange(0, 1);
    empty.imageChanged();
    EXPECT_EQ(emptySpy.count(), 0) << "an object without image emits nothing";
}

TEST(VaroImageObject, MergeMaskCopiesSourceWhereMaskIs255)
{
    // A checkerboard of 255 and 7. The 7 shows that a mask voxel counts only when it is exactly
    // 255, not whenever it is non-zero.
    auto mask = std::unique_ptr<VARO::Image>(makeVolume(
        3, 2, 2, 1, 1, 1, 1, 1, [](int x, int y, int z, int, int) { return (x + y + z) % 2 ? 255 : 7; }));
    auto source = std::unique_ptr<VARO::Image>(
        makeVolume(3, 2, 2, 1, 1, 1, 1, 1, [](int x, int y, int z, int, int) { return 500 + x; }));
    VaroImageObject object(makeVolume(3, 2, 2), "v.mhd", nullptr);
    // Leaves a narrow window and stale slices, so that the reset window and the rebuilt cache
    // checked at the end must come from mergeMask.
    object.setIntensityRange(0, 1);
    QSignalSpy spy(&object, SIGNAL(updated()));

    // Mask and source are only lent; the unique_ptrs above still delete them.
    object.mergeMask(mask.get(), source.get());
    EXPECT_EQ(spy.count(), 0) << "callers follow with imageChanged";
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const float expected = (x + y + z) % 2 ? 500.0f + x : float(x + 10 * y + 100 * z);
                EXPECT_EQ(object.image()->getValue(x, y, z, 0, 0), expected);
            }
    // New value range, window reset to it, cache rebuilt from the new voxels.
    EXPECT_EQ(object.lowerIntensity(), 0.0f);
    // The largest merged voxel has x = 2 and an odd sum, such as (2, 1, 0) with 502. The voxels
    // kept from the image reach 112 at most.
    EXPECT_EQ(object.upperIntensity(), 502.0f);
    for (int k = 0; k < object.sliceCount(); ++k)
        EXPECT_TRUE(object.isSliceValid(k));
    expectCacheMatchesVoxels(object);
}

TEST(VaroImageObject, MergeMaskWalksTheMaskSlicesOfDeeperImages)
{
    // A one-slice mask over a three-slice source merges into the first slice
    // of a two-slice image and leaves the slice below the mask alone.
    auto mask = std::unique_ptr<VARO::Image>(makeVolume(
        3, 2, 1, 1, 1, 1, 1, 1, [](int x, int, int, int, int) { return x == 1 ? 7 : 255; }));
    auto source = std::unique_ptr<VARO::Image>(makeVolume(
        3, 2, 3, 1, 1, 1, 1, 1, [](int x, int y, int z, int, int) { return 500 + x + 10 * y + 100 * z; }));
    VaroImageObject object(makeVolume(3, 2, 2), "v.mhd", nullptr);

    object.mergeMask(mask.get(), source.get());
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const float own = float(x + 10 * y + 100 * z);
                // Had the mask been applied to the second slice too, its voxels would hold values
                // from 600 up and the upper limit would be 612, not 512.
                const float expected = (z == 0 && x != 1) ? 500.0f + x + 10 * y : own;
                EXPECT_EQ(object.image()->getValue(x, y, z, 0, 0), expected)
                    << x << " " << y << " " << z;
            }
    EXPECT_EQ(object.upperIntensity(), 512.0f);
    expectCacheMatchesVoxels(object);
}

TEST(VaroImageObject, MergeMaskDoesNothingUnlessSourceAndImageCoverTheMask)
{
    // (mask, source, this image) sizes; a width or height that differs, or a
    // source or image shallower than the mask, leaves the image untouched.
    struct Size
    {
        int w, h, d;
    };
    struct Case
    {
        Size mask, source, target;
    };
    // Each row breaks one condition: source width, source height, source depth, image depth
    // against a three-slice mask, image width, image depth again, image height.
    const Case cases[] = {
        {{4, 3, 2}, {3, 3, 2}, {4, 3, 2}}, {{4, 3, 2}, {4, 2, 2}, {4, 3, 2}},
        {{4, 3, 3}, {4, 3, 2}, {4, 3, 3}}, {{4, 3, 3}, {4, 3, 3}, {4, 3, 2}},
        {{4, 3, 2}, {4, 3, 2}, {2, 3, 2}}, {{4, 3, 2}, {4, 3, 2}, {4, 3, 1}},
        {{4, 3, 2}, {4, 3, 2}, {4, 5, 2}},
    };
    auto all255 = [](int, int, int, int, int) { return 255; };
    for (const Case& c : cases) {
        std::unique_ptr<VARO::Image> mask(
            makeVolume(c.mask.w, c.mask.h, c.mask.d, 1, 1, 1, 1, 1, all255));
        std::unique_ptr<VARO::Image> source(
            makeVolume(c.source.w, c.source.h, c.source.d, 1, 1, 1, 1, 1, all255));
        VaroImageObject object(makeVolume(c.target.w, c.target.h, c.target.d), "v.mhd", nullptr);
        // The window [0, 1] and the stale slices act as markers: a merge would reset the first and
        // rebuild the second, as the tests above show.
        object.setIntensityRange(0, 1);
        object.mergeMask(mask.get(), source.get());
        // This voxel holds 1 and would be 255 after a merge. The narrowest image is 2 wide, so x =
        // 1 exists in each case.
        EXPECT_EQ(object.image()->getValue(1, 0, 0, 0, 0), 1.0f);
        EXPECT_EQ(object.upperIntensity(), 1.0f) << "no recomputation either";
        EXPECT_FALSE(object.isSliceValid(0));
    }
    VaroImageObject object(makeVolume(2, 2, 2), "v.mhd", nullptr);
    // These calls pass as long as they return without a crash, including those where the image
    // serves as its own mask or source.
    object.mergeMask(nullptr, object.image());
    object.mergeMask(object.image(), nullptr);
    VaroImageObject empty;
    empty.mergeMask(object.image(), object.image());
    // A mask of the right size whose voxels were released is not read.
    std::unique_ptr<VARO::Image> released(makeVolume(2, 2, 2));
    released->releaseBuffer();
    // Releasing the voxels keeps the sizes, so comparing sizes alone would let this image through;
    // its buffer has to be checked as well.
    ASSERT_EQ(released->getDepth(), 2);
    object.mergeMask(released.get(), object.image());
    object.mergeMask(object.image(), released.get());
}

TEST(VaroImageObjectDrawing, DrawsExactlyTheSlicesWhoseCentresLieInTheBox)
{
    testutil::GlCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.isValid());
    // The OpenGL calls below act on the current context, so this has to come before them.
    ASSERT_TRUE(canvas.makeCurrent());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Filters belong to the bound texture, here number 0. The OpenGL default for shrinking needs
    // mipmaps, without which a texture counts as incomplete, and nearest filtering also keeps
    // neighbouring texels from mixing, so grey values stay exact.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // Slice k holds 2^k everywhere; drawn with alpha 0 the slices add up, so
    // the grey value tells which slices were drawn. Spacing 1.5: centres
    // 0.75, 2.25, 3.75, 5.25.
    auto makeStack = [] {
        auto* image = new VARO::ImageBase<unsigned char>();
        image->init(3, 2, 4, 1, 1);
        image->setSpacing(2.0f, 2.0f, 1.5f, 1.0f);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    image->setValue(float(1 << z), x, y, z, 0, 0);
        // The window 0 to 255 maps each byte to itself. The slices therefore add 1, 2, 4 and 8,
        // and each choice of slices has its own sum.
        image->setIntensityRange(0.0f, 255.0f, 0);
        return new VaroImageObject(image, "stack.mhd", nullptr);
    };
    using Draw = std::function<void(VaroImageObject&, GraphicsObjectRenderAdvisor*)>;
    struct Case
    {
        const char* what;
        Draw draw;
        int slices;  // sum of 2^k over the drawn slices
    };
    const float big = FLT_MAX;
    // The z limits are inclusive, so a box of zero depth on a centre draws that slice, while 1.5,
    // between 0.75 and 2.25, draws none. The x and y limits neither clip nor suppress a slice.
    const Case cases[] = {
        {"at a centre", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             o.draw(a, 0, 0, 0, 0, 2.25f, 2.25f); }, 2},
        {"between centres", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             o.draw(a, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, 1.5f, 1.5f); }, 0},
        {"x and y limits outside the volume", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             o.draw(a, 100, 200, 100, 200, 0.75f, 0.75f); }, 1},
        {"unbounded", [big](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             o.draw(a, -big, big, -big, big, -big, big); }, 15},
        {"walked to the last slice", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             // Three steps lead from 0.75 to 5.25. The box has no depth, so the walk must return
             // the very float that drawing compares with.
             float z = o.firstSlicePosition();
             for (int i = 0; i < 3; ++i)
                 z = o.nextSlicePosition(z);
             o.draw(a, 0, 0, 0, 0, z, z); }, 8},
        {"whole stack", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) { o.draw3D(a); }, 15},
        {"nearly axial plane", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             // The plane is a * x + b * y + c * z + d = 0. Here z is about 3.75, the centre of
             // slice 2, and the tilt changes it by only 0.003 over the 6 mm width.
             EXPECT_TRUE(o.drawInPlane(a, Vector4f(0.0005f, 0.0f, 1.0f, -3.75f))); }, 4},
        {"plane halfway between two centres", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             // The plane lies at z = 3, equally far from 2.25 and 3.75, so both slices are drawn:
             // 2 + 4 = 6.
             EXPECT_TRUE(o.drawInPlane(a, Vector4d(0.0, 0.0, 1.0, -3.0))); }, 6},
        {"plane with a longer normal", [](VaroImageObject& o, GraphicsObjectRenderAdvisor* a) {
             // -2z + 10.5 = 0 gives z = 5.25, slice 3. The offset has to be divided by the
             // normal's z part, sign included.
             EXPECT_TRUE(o.drawInPlane(a, Vector4f(0.0f, 0.0f, -2.0f, 10.5f))); }, 8},
    };
    GraphicsObjectRenderAdvisor noAdvice;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stack for each case, so no cache state carries over from the one before.
        std::unique_ptr<VaroImageObject> stack(makeStack());
        canvas.clear();
        glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
        c.draw(*stack, &noAdvice);
        EXPECT_EQ(canvas.grey(1, 1), c.slices);
        EXPECT_EQ(canvas.grey(5, 3), c.slices);
        EXPECT_EQ(canvas.grey(6, 1), 0) << "the volume is 6 mm wide";
        EXPECT_EQ(canvas.grey(1, 4), 0) << "and 4 mm high";
    }

    // A new window invalidates the cache; the next draw fetches the slice
    // again with the new mapping (2^k * 255 / 127.5 = 2^(k+1)).
    std::unique_ptr<VaroImageObject> stack(makeStack());
    stack->setIntensityRange(0.0f, 127.5f);
    canvas.clear();
    glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
    stack->draw(&noAdvice, 0, 0, 0, 0, 3.75f, 3.75f);
    EXPECT_EQ(canvas.grey(1, 1), 8);
    // draw fetched the slice itself; updateSlice was not called after the window changed.
    EXPECT_TRUE(stack->isSliceValid(2));
    EXPECT_FALSE(stack->isSliceValid(1)) << "slices not drawn stay invalid";
}

// Counts its destructions, to see who deletes a wrapped image and how often.
class CountedImage : public VARO::ImageBase<unsigned char>
{
public:
    explicit CountedImage(int* deletions) : deletions(deletions) { init(2, 2, 2, 1, 1); }
    // The base destructor is virtual, so a delete through a base pointer is counted too. The
    // counter is borrowed and must outlive the image.
    ~CountedImage() override { ++*deletions; }
    int* deletions;
};

// A subclass that makes its own images, as the slice selector does.
class OwnImageObject : public VaroImageObject
{
public:
    void replace(VARO::Image* image)
    {
        // setImage takes ownership and deletes the image held before, unless it is the same one.
        // Axis names and cache derive from the image, so both are rebuilt after it.
        setImage(image);
        buildAxisNames();
        buildSliceCache();
    }
};

TEST(VaroImageObject, OwnsAndDeletesTheWrappedImageOnce)
{
    int deletions = 0;
    auto* object = new VaroImageObject(new CountedImage(&deletions), "a.mhd", nullptr);
    EXPECT_EQ(deletions, 0);
    delete object;
    EXPECT_EQ(deletions, 1);

    // Deleted with its Qt parent as well.
    deletions = 0;
    {
        QObject parent;
        new VaroImageObject(new CountedImage(&deletions), "a.mhd", &parent);
    }
    EXPECT_EQ(deletions, 1);

    // Declared outside the block, so the counters still exist when the object deletes its last
    // image at the closing brace.
    int first = 0, second = 0;
    {
        OwnImageObject own;
        own.replace(new CountedImage(&first));
        EXPECT_EQ(own.axisCount(), 3);
        EXPECT_EQ(own.sliceCount(), 2);
        own.replace(new CountedImage(&second));
        EXPECT_EQ(first, 1) << "a replaced image is deleted at once";
        EXPECT_EQ(second, 0);
        own.replace(own.image());
        EXPECT_EQ(second, 0) << "handing over the same image again keeps it";
    }
    // Still 1 after the owner is gone: the replaced image was not deleted a second time.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(VaroImageObject, NullImageAndEmptyVolumesAreHarmless)
{
    // The label comes from the file name alone, so it is set even without an image; sizes and
    // extents are 0.
    VaroImageObject nullImage(nullptr, "x.mhd", nullptr);
    EXPECT_EQ(nullImage.label(), QStringLiteral("x"));
    EXPECT_EQ(nullImage.sliceCount(), 0);
    EXPECT_EQ(nullImage.textureWidth(), 0);
    EXPECT_EQ(nullImage.extentX(), 0.0f);
    EXPECT_EQ(nullImage.sliceIndexAt(0.5f), -1);
    std::unique_ptr<QList<GraphicsObject*>> near(nullImage.objectsNear(0, 0, 0, 1));
    EXPECT_TRUE(near->isEmpty());

    // Never initialised, so there is an image but no slices. The walk returns its argument, and
    // building or invalidating the cache has nothing to do.
    auto* blank = new VARO::ImageBase<unsigned char>();
    VaroImageObject emptyVolume(blank, "e.mhd", nullptr);
    EXPECT_EQ(emptyVolume.sliceCount(), 0);
    EXPECT_EQ(emptyVolume.nextSlicePosition(2.0f), 2.0f);
    EXPECT_EQ(emptyVolume.previousSlicePosition(2.0f), 2.0f);
    emptyVolume.buildSliceCache();
    emptyVolume.invalidateSlices();

    // Voxels released behind the object's back are not read; the slice is
    // cleared and stays invalid.
    VaroImageObject released(makeVolume(3, 3, 2), "r.mhd", nullptr);
    released.image()->releaseBuffer();
    released.updateSlice(1);
    EXPECT_FALSE(released.isSliceValid(1));
    // The texture is 4 wide, so byte 4 is voxel (0, 1) of the slice. Its value 110 in the range 0
    // to 122 had been mapped to 229, so the 0 shows that the old bytes were cleared.
    EXPECT_EQ(released.sliceBuffer(1)[4], 0);
}

} // namespace
