// The default icon provider of the image list: which objects get which icon,
// icons made once and kept, nothing for objects that are not volumes.
#include "views/IconProviders.h"

#include "views/SliceSelector.h"
#include "segmentation/SlicedContours.h"
#include "views/SparselySampledImageObject.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>

namespace {

VaroImageObject* makeVolume(int depth)
{
    // Dimensions are 4 x 3 x depth, so depth is the one thing that differs between the volumes of
    // these tests. The caller owns the returned object, which has a null parent, and each test
    // puts it straight into a unique_ptr.
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(4, 3, depth, 1, 1);
    image->computeMinMax();
    return new VaroImageObject(image, QString(), nullptr);
}

// The pixels of an icon at one size.
QImage picture(const QIcon& icon, int size)
{
    // One common pixel format for both operands lets the image comparisons below turn on the
    // pixels and not on how each pixmap happened to be stored.
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(DefaultQIconProvider, VolumesGetTheVolumeIconAndSingleSlicesTheSliceIcon)
{
    std::unique_ptr<VaroImageObject> flat(makeVolume(1));
    std::unique_ptr<VaroImageObject> thin(makeVolume(2));
    std::unique_ptr<VaroImageObject> deep(makeVolume(40));
    // Built on the volume of depth 40 yet expected to get the slice icon, so the choice cannot
    // rest on the depth of the underlying volume. Declared after deep, the selector is destroyed
    // before it.
    std::unique_ptr<SliceSelector> selector(new SliceSelector(deep.get(), 0, 1.0));
    std::unique_ptr<VaroImageObject> empty(new VaroImageObject());

    struct Case {
        const char* name;
        Entity* entity;
        bool volumeIcon;
    };
    const Case cases[] = {
        {"depth 1", flat.get(), false},
        {"depth 2", thin.get(), true},
        {"depth 40", deep.get(), true},
        {"slice selector", selector.get(), false},
        {"volume object without image", empty.get(), false},
    };

    DefaultQIconProvider provider;
    // These two pointers are the references for the table. They must differ, or the comparisons
    // below could not tell a right choice from a wrong one.
    const QIcon* volumeIcon = provider.icon(deep.get());
    const QIcon* sliceIcon = provider.icon(flat.get());
    ASSERT_NE(volumeIcon, nullptr);
    ASSERT_NE(sliceIcon, nullptr);
    EXPECT_NE(volumeIcon, sliceIcon);

    // The second round asks for the same icons again and compares addresses, so a provider that
    // built a fresh icon for each call would not pass.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(provider.canProvide(c.entity));
            // The boundary lies between depth 1, which gives sliceIcon, and depth 2, which already
            // gives volumeIcon.
            EXPECT_EQ(provider.icon(c.entity), c.volumeIcon ? volumeIcon : sliceIcon);
        }
    }
}

TEST(DefaultQIconProvider, IconsCarryTheirPicturesAtBothSizes)
{
    std::unique_ptr<VaroImageObject> flat(makeVolume(1));
    std::unique_ptr<VaroImageObject> deep(makeVolume(3));
    DefaultQIconProvider provider;
    const QIcon* icons[] = {provider.icon(deep.get()), provider.icon(flat.get())};
    for (const QIcon* icon : icons) {
        ASSERT_FALSE(icon->isNull());
        // QIcon can scale a larger pixmap down on request, so asking for 16 x 16 alone would not
        // show that a picture of that size was supplied. The list of sizes does.
        const QList<QSize> sizes = icon->availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(32, 32)));
        EXPECT_TRUE(sizes.contains(QSize(16, 16)));
        for (int size : {16, 32}) {
            const QImage a = picture(*icon, size);
            EXPECT_EQ(a.size(), QSize(size, size));
            // Drawn, not blank.
            EXPECT_NE(a.pixel(size / 2, size / 2), a.pixel(0, 0)) << size;
        }
    }
    // Index 0 is the volume icon and index 1 the slice icon; different addresses alone would not
    // prove that the user sees different pictures.
    EXPECT_NE(picture(*icons[0], 32), picture(*icons[1], 32));
    EXPECT_NE(picture(*icons[0], 16), picture(*icons[1], 16));
}

TEST(DefaultQIconProvider, ObjectsThatAreNotVolumesGetTheNullIcon)
{
    SlicedContoursObject contours;
    SparselySampledImageObject samples("samples", nullptr);
    LabeledGraphicsObject labelled;
    struct Case {
        const char* name;
        Entity* entity;
    };
    const Case cases[] = {
        {"contours", &contours},
        {"samples", &samples},
        {"labelled graphics object", &labelled},
        {"no entity", nullptr},
    };
    DefaultQIconProvider provider;
    // Holds the icon from the previous pass and is null only in the first. Comparing neighbours is
    // enough to show that all cases share one icon object.
    const QIcon* none = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(provider.canProvide(c.entity));
        const QIcon* icon = provider.icon(c.entity);
        // Even an unsupported object or a null entity yields a valid pointer, to a QIcon that is
        // itself null. Callers therefore test isNull() on the icon, not the pointer.
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->isNull());
        if (none) {
            EXPECT_EQ(icon, none);
        }
        none = icon;
    }
}
