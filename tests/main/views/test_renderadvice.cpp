// Render advice: the base advisor answers nothing, askers ask hasAdvice before
// advice, and a volume slice drawn without advice uses channel 0 in the
// caller's colour, with advice the advised channel and colour.
#include "views/GraphicsObjectRenderAdvisor.h"
#include "views/VaroImageObject.h"

#include "drawingsupport.h"
#include "glcanvas.h"

#include <Common/ImageBase.h>

#include <GL/gl.h>

#include <gtest/gtest.h>


#include <map>
#include <utility>
#include <vector>

namespace {

using testutil::RecordingAdvisor;
using testutil::prepareTexturing;

// Ten property numbers are asked for two parts each, directly and through both helpers. The 77 is
// a marker that would reveal a write to the output, and the fallback 5 must come back unchanged.
TEST(RenderAdvice, BaseAdvisorAnswersNothing)
{
    GraphicsObjectRenderAdvisor advisor;
    GraphicsObject object;
    for (int property : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        for (int part : {0, 8}) {
            EXPECT_FALSE(advisor.hasAdvice(&object, property, part));
            EXPECT_EQ(advisor.advice(&object, property, part), 0u);
            unsigned int value = 77;
            EXPECT_FALSE(askRenderAdvice(&advisor, &object, property, part, &value));
            EXPECT_EQ(value, 77u) << "left alone without advice";
            EXPECT_EQ(renderAdviceOr(&advisor, &object, property, part, 5u), 5u);
        }
    }
    // Both helpers accept a missing advisor and treat it as having no advice. The output pointer
    // may then be null too, since nothing is written.
    EXPECT_FALSE(askRenderAdvice(nullptr, &object, RenderAdviceProperty::Color, 0, nullptr));
    EXPECT_EQ(renderAdviceOr(nullptr, &object, RenderAdviceProperty::Component, 0, 3u), 3u);
}

TEST(RenderAdvice, AskingFollowsTheConventionAndSplitsColours)
{
    RecordingAdvisor advisor;
    GraphicsObject object;
    advisor.answers[{RenderAdviceProperty::Color, RenderAdvicePart::Object}] = 0x80FF4020u;
    // Starts at 0, so the colour read afterwards can only come from the advisor.
    unsigned int value = 0;
    EXPECT_TRUE(askRenderAdvice(&advisor, &object, RenderAdviceProperty::Color,
                                RenderAdvicePart::Object, &value));
    EXPECT_EQ(value, 0x80FF4020u);
    // No answer is stored for Dashed, so the fallback 9 is returned.
    EXPECT_EQ(renderAdviceOr(&advisor, &object, RenderAdviceProperty::Dashed, 0, 9u), 9u);
    advisor.expectHasAdviceBeforeAdvice();
    // The colour question takes two calls, hasAdvice and then advice. The Dashed question stops
    // after hasAdvice, which makes three.
    ASSERT_EQ(advisor.calls.size(), 3u);

    // The value is packed as alpha, red, green, blue from the highest byte down, so 0x80FF4020 has
    // alpha 0x80 and red 0xFF.
    const RenderAdviceColor c = RenderAdviceColor::fromValue(value);
    EXPECT_EQ(c.red, 0xFF);
    EXPECT_EQ(c.green, 0x40);
    EXPECT_EQ(c.blue, 0x20);
    EXPECT_EQ(c.alpha, 0x80);
}

// 4 x 4 x 2 voxels of 2 x 2 mm, three channels of bytes shown through the
// window [0, 255], so a slice byte is the voxel value itself.
int voxel(int x, int y, int z, int c)
{
    // Every voxel and channel gets a different value, so a wrong position, slice or channel shows
    // up. The largest is 160 + 48 + 12 + 2 + 1 = 223, which fits a byte, and the smallest is 1,
    // which differs from the empty background.
    return 80 * c + 16 * x + 4 * y + 2 * z + 1;
}

// The caller owns the returned object. The voxels are filled before computeMinMax reads them, and
// the window is set last, for each channel, so that it does not depend on the values found.
VaroImageObject* makeColourVolume()
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(4, 4, 2, 1, 3);
    image->setSpacing(2.0f, 2.0f, 1.0f, 1.0f);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c)
                    image->setValue(float(voxel(x, y, z, c)), x, y, z, 0, c);
    image->computeMinMax();
    for (int c = 0; c < 3; ++c)
        image->setIntensityRange(0.0f, 255.0f, c);
    return new VaroImageObject(image, "colour.mhd", nullptr);
}

TEST(RenderAdvice, VolumeSliceAsksColourThenChannelAndDefaultsWithoutAdvice)
{
    testutil::GlCanvas canvas(16, 16);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    // OpenGL calls need a current context, so this has to follow makeCurrent.
    prepareTexturing();

    struct Case
    {
        const char* what;
        bool adviseColour;
        unsigned int colour;
        bool adviseChannel;
        unsigned int channel;
        // Expected pixel from the slice byte b: which of red, green, blue
        // carry b (the others are 0).
        bool red, green, blue;
        int shownChannel;
    };
    // The caller's colour is pure red: without colour advice the slice
    // modulates it, with advice the advised colour replaces it.
    const Case cases[] = {
        {"no advice", false, 0, false, 0, true, false, false, 0},
        {"colour", true, 0xFF00FF00u, false, 0, false, true, false, 0},
        {"channel", false, 0, true, 1, true, false, false, 1},
        {"colour and channel", true, 0xFF0000FFu, true, 2, false, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new volume, because drawing changes which slices are marked valid and
        // the last check reads that mark.
        std::unique_ptr<VaroImageObject> volume(makeColourVolume());
        RecordingAdvisor advisor;
        if (c.adviseColour)
            advisor.answers[{RenderAdviceProperty::Color, RenderAdvicePart::Object}] = c.colour;
        if (c.adviseChannel)
            advisor.answers[{RenderAdviceProperty::Component, RenderAdvicePart::Object}] =
                c.channel;

        canvas.clear();
        glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        // The second slice is drawn, so the expected values below use z = 1.
        const float z1 = volume->nextSlicePosition(volume->firstSlicePosition());
        volume->draw(&advisor, 0, 0, 0, 0, z1, z1);

        advisor.expectHasAdviceBeforeAdvice();
        const std::vector<int> asked = advisor.askedProperties();
        // Colour is asked before the channel, and no other property is asked, whether or not
        // advice exists.
        EXPECT_EQ(asked, (std::vector<int>{RenderAdviceProperty::Color,
                                           RenderAdviceProperty::Component}));
        for (const RecordingAdvisor::Call& call : advisor.calls) {
            EXPECT_EQ(call.object, volume.get());
            EXPECT_EQ(call.part, RenderAdvicePart::Object);
        }

        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // For voxel (1, 2) in slice 1 the byte is 16 + 8 + 2 + 1 = 27 in channel 0 and 80
                // more, 107, in channel 1.
                const int b = voxel(x, y, 1, c.shownChannel);
                // A voxel of 2 x 2 mm covers two pixels each way, so voxel (1, 2) is read at pixel
                // (3, 5). The volume ends after 8 pixels, which puts (9, 9) outside it.
                const QRgb p = canvas.pixel(2 * x + 1, 2 * y + 1);
                ASSERT_EQ(qRed(p), c.red ? b : 0) << "voxel " << x << "," << y;
                ASSERT_EQ(qGreen(p), c.green ? b : 0) << "voxel " << x << "," << y;
                ASSERT_EQ(qBlue(p), c.blue ? b : 0) << "voxel " << x << "," << y;
            }
        EXPECT_EQ(qRed(canvas.pixel(9, 9)), 0) << "nothing beyond the volume";
        // A slice fetched for another channel stays marked invalid.
        EXPECT_EQ(volume->isSliceValid(1), c.shownChannel == 0);
    }
}

TEST(RenderAdvice, VolumeWithoutAdvisorDrawsChannelZero)
{
    testutil::GlCanvas canvas(16, 16);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    prepareTexturing();
    std::unique_ptr<VaroImageObject> volume(makeColourVolume());
    // White leaves the slice byte unchanged in all three colour components, so the pixel can be
    // read as one grey value.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const float z0 = volume->firstSlicePosition();
    volume->draw(nullptr, 0, 0, 0, 0, z0, z0);
    // Pixel (3, 5) lies in voxel (1, 2) of the first slice, whose channel 0 value is 16 + 8 + 0 +
    // 1 = 25.
    EXPECT_EQ(canvas.grey(3, 5), voxel(1, 2, 0, 0));
}

} // namespace
