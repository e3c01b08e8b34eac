// Drawing of a volume read back from an offscreen GL canvas: axial slices as
// textures (voxel-exact, the halfway rule, narrow rows), colour and channel
// advice, the voxel-exact oblique section with its red hatching outside the
// window, zero-width windows, and the vector glyph of a three-channel field.
#include "views/VaroImageObject.h"

#include "views/GraphicsObjectRenderAdvisor.h"
#include "drawingsupport.h"
#include "glcanvas.h"

#include <Common/ImageBase.h>
#include <Common/Vector.h>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Answers the properties it is given, nothing else, and records the
// questions: hasAdvice as the property, advice as 100 + the property.
class Advisor : public GraphicsObjectRenderAdvisor
{
public:
    // A property missing from this map counts as "no advice", so an empty Advisor declines every
    // question and still records it.
    std::map<int, unsigned int> answers;  // property -> value, for the object itself
    std::vector<int> asked;

    Advisor() = default;
    Advisor(std::initializer_list<std::pair<const int, unsigned int>> a) : answers(a) {}

    bool hasAdvice(GraphicsObject*, int property, int part) override
    {
        // Recorded before the answer is worked out, so refused questions show up in the list too.
        // The colour test relies on this when it compares the whole sequence.
        asked.push_back(property);
        // Advice exists for the object as a whole only; a question about any other part gets false
        // even when the property is in the map.
        return part == RenderAdvicePart::Object && answers.count(property) != 0;
    }
    unsigned int advice(GraphicsObject*, int property, int) override
    {
        asked.push_back(100 + property);
        auto it = answers.find(property);
        // A caller that asks for advice without a yes from hasAdvice gets this conspicuous value,
        // which no test configures, instead of a harmless zero.
        return it == answers.end() ? 0xDEADBEEFu : it->second;
    }
};

using VoxelFn = std::function<float(int x, int y, int z, int c)>;

// A float volume of the given sizes and spacings, every channel's window set
// to [low, high].
VaroImageObject* makeObject(int w, int h, int d, int channels, float sx, float sy, float sz,
                            const VoxelFn& value, float low = 0.0f, float high = 255.0f)
{
    // The image goes to the VaroImageObject constructor and is not kept here. The caller owns the
    // returned object, and the tests hold it in a unique_ptr.
    auto* image = new VARO::ImageBase<float>();
    image->init(w, h, d, 1, channels);
    image->setSpacing(sx, sy, sz, 1.0f);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    image->setValue(value(x, y, z, c), x, y, z, 0, c);
    // The window is set explicitly rather than taken from the data. With the default [0, 255] a
    // voxel value v reads back as grey v, which lets the tests compare pixels with voxel values
    // directly.
    for (int c = 0; c < channels; ++c)
        image->setIntensityRange(low, high, c);
    return new VaroImageObject(image, "volume.mhd", nullptr);
}

using testutil::prepareTexturing;

// Equal channels mean an untinted voxel or black. A pure blue background fails this, and the
// oblique checks use that to find holes.
bool isGrey(QRgb p)
{
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
}

// Distinct greys in [20, 230] for neighbouring voxels, also across layers.
float pattern(int x, int y, int z)
{
    // pattern(1, 2, 3) is 20 + (37 + 22 + 213) % 211 = 81. A step in x changes the grey by 37 or
    // 174, in y by 11 or 200, in z by 71 or 140, so a tolerance of 1 cannot hide a neighbouring
    // voxel. No value is 0, which keeps voxels apart from a black background.
    return float(20 + (x * 37 + y * 11 + z * 71) % 211);
}

// Four different ways of asking for the same slice have to give the same picture. The volume has
// one voxel per pixel, so each pixel is compared exactly with one voxel of slice 2.
TEST(VolumeDrawing, AxialSliceAtItsCentreReadsBackAsItsVoxels)
{
    testutil::GlCanvas canvas(16, 16);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    prepareTexturing();

    struct Case
    {
        const char* what;
        std::function<void(VaroImageObject&)> draw;
    };
    const Case cases[] = {
        {"draw at the centre", [](VaroImageObject& o) { o.draw(nullptr, 0, 0, 0, 0, 2.5f, 2.5f); }},
        {"slice walk", [](VaroImageObject& o) {
             // Two steps from the first slice reach index 2, so the walk has to arrive at the
             // slice whose centre is 2.5.
             const float z = o.nextSlicePosition(o.nextSlicePosition(o.firstSlicePosition()));
             o.draw(nullptr, 0, 0, 0, 0, z, z); }},
        {"axial plane", [](VaroImageObject& o) { o.drawInPlane(nullptr, Vector4f(0, 0, 1, -2.5f)); }},
        {"axial plane off the centre", [](VaroImageObject& o) {
             // The plane is z = 2.9 with its normal reversed. It lies in layer 2, which spans 2 to
             // 3, so that slice is expected although the plane is 0.4 away from its centre.
             o.drawInPlane(nullptr, Vector4f(0, 0, -1, 2.9f)); }},
    };
    // Slices differ by 64 modulo 256, so a wrong slice cannot pass. In slice 2, voxel (3, 2) holds
    // 48 + 10 + 128 = 186.
    std::unique_ptr<VaroImageObject> volume(makeObject(
        16, 16, 4, 1, 1, 1, 1, [](int x, int y, int z, int) { return float((x * 16 + y * 5 + z * 64) % 256); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas.clear();
        glColor4f(1, 1, 1, 1);
        c.draw(*volume);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb p = canvas.pixel(x, y);
                ASSERT_TRUE(isGrey(p)) << x << "," << y;
                ASSERT_EQ(qRed(p), (x * 16 + y * 5 + 2 * 64) % 256) << "voxel " << x << "," << y;
            }
    }
}

// The two entry points differ at a slice boundary: draw takes a z range and must find no slice
// centre in it, while drawInPlane is equally near two slices and must draw both. At a centre both
// must draw exactly one.
TEST(VolumeDrawing, AxialZBetweenCentresDrawsNothingAndHalfwayPlaneDrawsBothSlices)
{
    testutil::GlCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    prepareTexturing();

    // Slice k holds 2^k; drawn with alpha 0 the slices add up, so the grey
    // tells which slices were drawn. Spacings whose products round.
    const int depth = 8;
    for (float sz : {1.0f, 0.7f, 1.0f / 3.0f, 0.1f, 2.5f, 3.3f}) {
        SCOPED_TRACE("spacing " + std::to_string(sz));
        std::unique_ptr<VaroImageObject> stack(makeObject(
            1, 1, depth, 1, 4, 4, sz, [](int, int, int z, int) { return float(1 << z); }));
        // Every measurement starts from a cleared canvas, since greys add up. The single 4 x 4
        // voxel covers the canvas, so one pixel is enough to read the sum.
        auto drawn = [&](const std::function<void()>& draw) {
            canvas.clear();
            glColor4f(1, 1, 1, 0);
            draw();
            return canvas.grey(1, 1);
        };
        // Starts at 1 because boundary 0 has a slice on one side only. For k = 3 the halfway plane
        // gives 4 + 8 = 12 and the centre gives 8.
        for (int k = 1; k < depth; ++k) {
            // Multiplied in double and rounded to float once, so the value passed is the float
            // nearest to the boundary. For spacings such as 0.1 it may fall slightly to either
            // side of the exact position, and the halfway rule still has to hold.
            const float boundary = float(k * double(sz));
            const float centre = float((k + 0.5) * double(sz));
            EXPECT_EQ(drawn([&] { stack->draw(nullptr, 0, 0, 0, 0, boundary, boundary); }), 0)
                << "z between centres, boundary " << k;
            EXPECT_EQ(drawn([&] { stack->drawInPlane(nullptr, Vector4f(0, 0, 1, -boundary)); }),
                      (1 << (k - 1)) + (1 << k))
                << "plane halfway at boundary " << k;
            EXPECT_EQ(drawn([&] { stack->draw(nullptr, 0, 0, 0, 0, centre, centre); }), 1 << k)
                << "z at centre " << k;
            EXPECT_EQ(drawn([&] { stack->drawInPlane(nullptr, Vector4f(0, 0, 1, -centre)); }),
                      1 << k)
                << "plane at centre " << k;
        }
    }
}

// Checks draw3D on a single slice as well as on a full stack, with spacings that do not add up
// exactly in float.
TEST(VolumeDrawing, StackDrawsEverySliceExactlyOnce)
{
    testutil::GlCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    prepareTexturing();
    // Slice k holds 2^k, added up under alpha 0: a slice drawn twice or not
    // at all changes the sum.
    struct Case
    {
        int depth;
        float sz;
    };
    // Depth 8 is the most that fits: the slices sum to 255, the top of a colour byte.
    const Case cases[] = {{1, 1.0f}, {1, 0.3f}, {8, 1.0f}, {8, 0.1f}, {8, 0.7f}, {8, 3.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", spacing " + std::to_string(c.sz));
        std::unique_ptr<VaroImageObject> stack(makeObject(
            1, 1, c.depth, 1, 4, 4, c.sz, [](int, int, int z, int) { return float(1 << z); }));
        canvas.clear();
        glColor4f(1, 1, 1, 0);
        stack->draw3D(nullptr);
        // For depth 8 the sum is 255, and a missing slice 3 would leave 247. For depth 1 it is 1,
        // and a second draw would make it 2.
        EXPECT_EQ(canvas.grey(2, 2), (1 << c.depth) - 1);
    }
}

TEST(VolumeDrawing, NarrowAndOddWidthsRenderRowByRowAndLeaveUnpackStateAlone)
{
    testutil::GlCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    prepareTexturing();

    struct Case
    {
        int w, h;
    };
    // None of these widths is a multiple of 4, so tightly packed single-byte rows would shear if
    // they were read with row padding.
    const Case cases[] = {{1, 3}, {3, 5}, {5, 2}, {1, 1}, {2, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        std::unique_ptr<VaroImageObject> volume(makeObject(
            c.w, c.h, 2, 1, 1, 1, 1, [](int x, int y, int z, int) { return pattern(x, y, z); }));
        canvas.clear();
        // A caller's unusual unpack state must neither spoil the upload nor
        // be changed by it.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        // With this row length GL steps three pixels from row to row, whatever the slice's real
        // width, unless the upload sets its own value.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
        glColor4f(1, 1, 1, 1);
        volume->draw(nullptr, 0, 0, 0, 0, 1.5f, 1.5f);
        // Both start at values other than the expected ones, so a query that writes nothing cannot
        // pass.
        GLint alignment = 0, rowLength = -1;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        EXPECT_EQ(alignment, 8);
        EXPECT_EQ(rowLength, 3);
        // Back to GL's defaults, so the next case starts from ordinary state before it sets the
        // unusual one again.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Spacing is 1, so voxel (x, y) is pixel (x, y), and z = 1.5 selects slice 1.
                // Pixel (1, 0) expects 20 + (37 + 71) = 128. Pixels beyond the volume must stay
                // black, which also catches a slice drawn too wide.
                const int expected = (x < c.w && y < c.h) ? int(pattern(x, y, 1)) : 0;
                ASSERT_EQ(canvas.grey(x, y), expected) << "pixel " << x << "," << y;
            }
    }
}

// The oblique drawings below look at the plane along its main axis k with
// `scale` pixels per millimetre: screen x is axis u = k + 1, screen y axis
// v = k + 2 (mod 3).
void lookAlong(int k, double scale)
{
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    double m[16] = {0};
    // GL matrices are column-major, so m[axis * 4 + row] sends a volume axis to a screen row. For
    // k = 2, x goes to screen x and y to screen y; for k = 0, y goes to screen x and z to screen
    // y. Axis k keeps its length and becomes depth.
    m[u * 4 + 0] = scale;
    m[v * 4 + 1] = scale;
    m[k * 4 + 2] = 1.0;
    m[15] = 1.0;
    // Replaces the modelview matrix instead of multiplying into it, and leaves modelview as the
    // current mode.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
}

// Runs the same advice through the axial and the oblique path and checks both the pixels and the
// questions the advisor was asked.
TEST(VolumeDrawing, ColourAdviceTintsAndChannelAdviceChoosesTheChannel)
{
    testutil::GlCanvas canvas(16, 16);
    ASSERT_TRUE(canvas.isValid());
    // Three channels; constant along z so that any layer of an oblique
    // section shows the same grey as the axial slice.
    auto value = [](int x, int y, int, int c) { return float(30 + 60 * c + 3 * x + 2 * y); };
    struct Case
    {
        const char* what;
        bool oblique;
        Advisor advisor;
        // The channel expected on screen; without Component advice that is channel 0.
        int channel;
        bool red, green, blue;
    };
    const Case cases[] = {
        {"axial, green", false, {{RenderAdviceProperty::Color, 0xFF00FF00u}}, 0, false, true, false},
        {"axial, channel 1", false, {{RenderAdviceProperty::Component, 1}}, 1, true, true, true},
        {"axial, blue channel 2", false,
         {{RenderAdviceProperty::Color, 0xFF0000FFu}, {RenderAdviceProperty::Component, 2}}, 2,
         false, false, true},
        {"oblique, green", true, {{RenderAdviceProperty::Color, 0xFF00FF00u}}, 0, false, true, false},
        {"oblique, channel 1", true, {{RenderAdviceProperty::Component, 1}}, 1, true, true, true},
        {"oblique, no advice", true, {}, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VaroImageObject> volume(makeObject(16, 16, 4, 3, 1, 1, 1, value));
        ASSERT_TRUE(canvas.makeCurrent());
        prepareTexturing();
        canvas.clear();
        glColor4f(1, 1, 1, 1);
        // A copy, because the cases are const and the draw appends to the advisor's list of
        // questions.
        Advisor advisor = c.advisor;
        // This plane is z = 0.3 + 0.12 x + 0.08 y. Over the 16 x 16 canvas it rises from 0.3 to
        // about 3.5, so it stays inside the four layers and covers every pixel.
        if (c.oblique)
            volume->drawInPlane(&advisor, Vector4f(-0.12f, -0.08f, 1.0f, -0.3f));
        else
            volume->draw(&advisor, 0, 0, 0, 0, 1.5f, 1.5f);
        // Colour first, then channel; advice only after hasAdvice said yes.
        std::vector<int> expectedQuestions{RenderAdviceProperty::Color};
        if (advisor.answers.count(RenderAdviceProperty::Color))
            expectedQuestions.push_back(100 + RenderAdviceProperty::Color);
        expectedQuestions.push_back(RenderAdviceProperty::Component);
        if (advisor.answers.count(RenderAdviceProperty::Component))
            expectedQuestions.push_back(100 + RenderAdviceProperty::Component);
        // Comparing the full list also rules out repeated questions and questions about other
        // properties.
        EXPECT_EQ(advisor.asked, expectedQuestions);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int v = int(value(x, y, 0, c.channel));
                const QRgb p = canvas.pixel(x, y);
                ASSERT_NEAR(qRed(p), c.red ? v : 0, 1) << x << "," << y;
                ASSERT_NEAR(qGreen(p), c.green ? v : 0, 1) << x << "," << y;
                ASSERT_NEAR(qBlue(p), c.blue ? v : 0, 1) << x << "," << y;
            }
    }
}

// One oblique section, read back pixel by pixel: holes show the blue
// background, wrong layers or voxels the wrong grey.
struct SectionCase
{
    const char* what;
    double a, b, c, d;  // the plane a x + b y + c z + d = 0
    int w, h, depth;
    double sx, sy, sz;
    // Index of the axis to look along, 0 to 2. In each case it is the axis with the largest normal
    // component by size, so checkSection can divide by that component.
    int mainAxis;
    double scale;  // pixels per millimetre
};

// Draws the section looking along its main axis, then works out from the plane equation alone
// which voxel each pixel must show. An ASSERT leaves only this function, so later cases in the
// calling loop still run.
void checkSection(const SectionCase& c)
{
    const int N[3] = {c.w, c.h, c.depth};
    const double s[3] = {c.sx, c.sy, c.sz};
    const int k = c.mainAxis, u = (k + 1) % 3, v = (k + 2) % 3;
    // The canvas fits the volume's face exactly. A 12 x 10 face of unit voxels at 4 pixels per
    // millimetre gives 48 x 40 pixels.
    const int width = int(std::lround(N[u] * s[u] * c.scale));
    const int height = int(std::lround(N[v] * s[v] * c.scale));
    testutil::GlCanvas canvas(width, height);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    canvas.clear(0, 0, 1, 1);  // blue: no voxel is blue
    std::unique_ptr<VaroImageObject> volume(makeObject(
        c.w, c.h, c.depth, 1, float(c.sx), float(c.sy), float(c.sz),
        [](int x, int y, int z, int) { return pattern(x, y, z); }));

    lookAlong(k, c.scale);
    // The capture surrounds only the draw, so a "non-planar" message found in it comes from
    // drawing this section.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(volume->drawInPlane(nullptr, Vector4f(float(c.a), float(c.b), float(c.c),
                                                      float(c.d))));
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(diagnostics.find("non-planar"), std::string::npos) << diagnostics;
    const QImage image = canvas.image();

    // The plane's position along k, in voxel units, as a function of the
    // pixel, and how fast it changes per pixel.
    const double a = float(c.a), b = float(c.b), cc = float(c.c), d = float(c.d);
    const double nf[3] = {a, b, cc};
    // Layers crossed per pixel. Dividing a distance in layers by it gives a distance in pixels, so
    // the one-pixel margins below mean the same for flat and steep planes. For the normal (-0.3,
    // -0.1, 1) at scale 4 it is about 0.079.
    const double gradient =
        std::hypot(nf[u], nf[v]) / (std::fabs(nf[k]) * s[k] * c.scale);
    int footprint = 0, checked = 0;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const double pu = (px + 0.5) / c.scale, pv = (py + 0.5) / c.scale;
            // The plane equation solved for axis k at the pixel centre, in layers. In the first
            // case, pixel (10, 10) lies at 2.625, 2.625 and q = 1.2 + 0.7875 + 0.2625 = 2.25. That
            // is about 3.2 pixels from the nearest boundary, so the grey is checked: voxel (2, 2,
            // 2), value 47.
            const double q = (-d - nf[u] * pu - nf[v] * pv) / nf[k] / s[k];
            const double toBoundary = std::fabs(q - std::round(q)) / gradient;
            // Negative once q leaves the range 0 to N[k], so the test below drops pixels outside
            // the volume along with those at its rim.
            const double toOutside = std::min(q, N[k] - q) / gradient;
            if (toOutside <= 1.0)
                continue;  // outside the volume or at its rim
            ++footprint;
            // The loop counts rows from the bottom, as GL does, while QImage counts them from the
            // top.
            const QRgb p = image.pixel(px, height - 1 - py);
            ASSERT_TRUE(isGrey(p)) << "hole at pixel " << px << "," << py << ", layer " << q;
            // Near a layer boundary rasterisation may pick either layer, so only the grey is
            // skipped. The hole check above has already run, and gaps between layers are still
            // caught.
            if (toBoundary <= 1.0)
                continue;
            int index[3];
            index[u] = int(pu / s[u]);
            index[v] = int(pv / s[v]);
            index[k] = int(std::floor(q));
            ++checked;
            ASSERT_NEAR(qRed(p), pattern(index[0], index[1], index[2]), 1)
                << "pixel " << px << "," << py << " voxel " << index[0] << "," << index[1]
                << "," << index[2];
        }
    // Guards against passing without checking anything: the loop skips pixels, so a plane that
    // missed the volume would otherwise succeed.
    EXPECT_GT(footprint, width * height / 4) << "the plane crosses the volume widely";
    EXPECT_GT(checked, footprint / 3);
}

TEST(VolumeDrawing, ObliqueSectionShowsTheVoxelEachPixelLiesIn)
{
    // The steep planes change by up to 1.7 layers across one voxel column, so a single cell has to
    // show several layers. The last case is the first plane multiplied by five, so it must give
    // the same section whatever the normal's length.
    const SectionCase cases[] = {
        {"across z, rising in x and y", -0.3, -0.1, 1, -1.2, 12, 10, 8, 1, 1, 1, 2, 4},
        {"across z, falling in x and y", 0.25, 0.4, 1, -6.5, 12, 10, 8, 1, 1, 1, 2, 4},
        {"across z, mixed slopes", 0.35, -0.3, 1, -3.7, 12, 10, 8, 1, 1, 1, 2, 4},
        {"across x", 1, -0.35, 0.2, -5, 10, 12, 12, 1, 1, 1, 0, 4},
        {"across x, negative normal", -1, -0.3, 0.45, 4.2, 10, 12, 12, 1, 1, 1, 0, 4},
        {"across y", 0.3, 1, -0.45, -4.1, 12, 10, 12, 1, 1, 1, 1, 4},
        {"across y, falling", -0.2, -1, -0.3, 8.3, 12, 10, 12, 1, 1, 1, 1, 4},
        {"anisotropic, across z", -0.8, -0.3, 1, -4.5, 16, 16, 6, 0.5, 0.5, 3, 2, 6},
        {"anisotropic, across x", 1, -0.05, -0.1, -3.05, 16, 16, 6, 0.5, 0.5, 3, 0, 6},
        {"two layers in one cell", -0.9, -0.8, 1, -0.3, 8, 8, 16, 1, 1, 1, 2, 8},
        {"two layers in one cell, falling", 0.85, 0.9, 1, -15.2, 8, 8, 16, 1, 1, 1, 2, 8},
        {"rising from two layers below the first", -0.9, -0.8, 1, 1.05, 8, 8, 16, 1, 1, 1, 2, 16},
        {"falling from two layers above the last", 0.9, 0.8, 1, -13.05, 8, 8, 12, 1, 1, 1, 2, 16},
        {"normal not of unit length", -1.5, -0.5, 5, -6, 12, 10, 8, 1, 1, 1, 2, 4},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        checkSection(c);
    }
}

TEST(VolumeDrawing, OutOfWindowVoxelsAreHatchedRedOverTheirClampedColour)
{
    // 32 x 32 pixels all covered by an oblique section through uniform
    // voxels; the hatch is 1 pixel in 8 on diagonals x + y = 7 (mod 8).
    struct Case
    {
        const char* what;
        // The voxel value, followed by the window's lower and upper bound.
        float value, low, high;
        bool adviseGreen;
        QRgb colour;  // of the unhatched pixels
        bool hatched;
    };
    const Case cases[] = {
        {"above the window", 300, 0, 255, true, qRgb(0, 255, 0), true},
        {"above the window, white", 1000, 0, 255, false, qRgb(255, 255, 255), true},
        {"below the window", -5, 0, 255, true, qRgb(0, 0, 0), true},
        {"inside the window", 51, 0, 255, true, qRgb(0, 51, 0), false},
        {"zero-width window, at it", 50, 50, 50, false, qRgb(0, 0, 0), false},
        {"zero-width window, above it", 60, 50, 50, true, qRgb(0, 255, 0), true},
        {"zero-width window, below it", 40, 50, 50, true, qRgb(0, 0, 0), true},
    };
    testutil::GlCanvas canvas(32, 32);
    ASSERT_TRUE(canvas.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VaroImageObject> volume(makeObject(
            16, 16, 4, 1, 2, 2, 2, [&c](int, int, int, int) { return c.value; }, c.low, c.high));
        ASSERT_TRUE(canvas.makeCurrent());
        canvas.clear(0, 0, 1, 1);
        Advisor advisor;
        if (c.adviseGreen)
            advisor.answers[RenderAdviceProperty::Color] = 0xFF00FF00u;
        // The plane is z = 3 + 0.05 x - 0.03 y. Over the canvas it stays between about 2 and 4.6,
        // inside the 8 millimetre depth, so no background pixel is left.
        volume->drawInPlane(&advisor, Vector4f(-0.05f, 0.03f, 1.0f, -3.0f));
        // Stippling left on would punch the same pattern into whatever the caller draws next.
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_STIPPLE));
        int red = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // qRgb yields full alpha, so alpha is forced to match and only the colour is
                // compared.
                const QRgb p = canvas.pixel(x, y) | 0xFF000000u;
                // Pixel (3, 4) lies on a hatch line, pixel (0, 0) does not.
                const bool onHatch = (x + y) % 8 == 7;
                const QRgb expected = (c.hatched && onHatch) ? qRgb(255, 0, 0) : c.colour;
                ASSERT_EQ(p, expected) << "pixel " << x << "," << y;
                red += p == qRgb(255, 0, 0);
            }
        // One pixel in eight of 1024 gives 128 red pixels.
        EXPECT_EQ(red, c.hatched ? 32 * 32 / 8 : 0);
    }
}

TEST(VolumeDrawing, ObliqueSectionLeavesTheCallersClientArraysAsTheyWere)
{
    testutil::GlCanvas canvas(32, 32);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    std::unique_ptr<VaroImageObject> volume(
        makeObject(16, 16, 4, 1, 2, 2, 2, [](int x, int y, int z, int) { return pattern(x, y, z); }));

    // The caller has its own vertex array enabled and a texture-coordinate
    // array set up but disabled.
    const GLfloat callerVertices[6] = {0, 0, 1, 0, 0, 1};
    const GLfloat callerTexCoords[6] = {0, 0, 1, 0, 0, 1};
    // GL keeps only the address, so both arrays have to live until the pointers have been queried.
    // They are separate arrays so that exchanged pointers would show.
    glVertexPointer(2, GL_FLOAT, 0, callerVertices);
    glTexCoordPointer(2, GL_FLOAT, 0, callerTexCoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);

    volume->drawInPlane(nullptr, Vector4f(-0.05f, 0.03f, 1.0f, -3.0f));

    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    GLvoid* pointer = nullptr;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, static_cast<const GLvoid*>(callerVertices));
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, static_cast<const GLvoid*>(callerTexCoords));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The enabled array points at locals that end with this test, so it must not stay enabled for
    // a later draw.
    glDisableClientState(GL_VERTEX_ARRAY);
}

TEST(VolumeDrawing, ZeroWidthWindowGivesDefinedSliceBytes)
{
    // A constant volume: its computed window has no width. Values at the
    // window draw black, above it full, never anything undefined.
    testutil::GlCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.isValid());
    ASSERT_TRUE(canvas.makeCurrent());
    prepareTexturing();
    // The left two columns hold the window's own value and the right two lie above it. A plain
    // division by the window's width would divide by zero here.
    std::unique_ptr<VaroImageObject> volume(makeObject(
        4, 4, 1, 1, 1, 1, 1, [](int x, int, int, int) { return x < 2 ? 50.0f : 60.0f; }, 50, 50));
    glColor4f(1, 1, 1, 1);
    volume->draw(nullptr, 0, 0, 0, 0, 0.5f, 0.5f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(canvas.grey(x, y), x < 2 ? 0 : 255) << x << "," << y;
}

TEST(VolumeDrawing, DegeneratePlanesMissingChannelsAndReleasedVoxelsDrawNothing)
{
    struct Case
    {
        const char* what;
        Vector4f plane;
        // -1 is taken as the marker for no advice, which is why the negative channel case uses -3.
        int channelAdvice;  // -1: none
        bool release;       // voxels released behind the object's back
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each row must leave the canvas black for its own reason. With the tiny positive offset the
    // plane passes just beyond the corner at the origin, because no point of the volume has a
    // negative coordinate.
    const Case cases[] = {
        {"no normal", Vector4f(0, 0, 0, 1), -1, false},
        {"not a number", Vector4f(NAN, 0.2f, 1, -2), -1, false},
        {"infinite offset", Vector4f(0.2f, 0.1f, 1, -inf), -1, false},
        {"infinite axial offset", Vector4f(0, 0, 1, inf), -1, false},
        {"far outside", Vector4f(0.3f, 0.1f, 1, -1e6f), -1, false},
        {"huge coefficients, just outside x = 0", Vector4f(1, 0.5f, 0.2f, 1e-45f), -1, false},
        {"channel the volume lacks", Vector4f(0.2f, 0.1f, 1, -2), 5, false},
        {"negative channel", Vector4f(0.2f, 0.1f, 1, -2), -3, false},
        {"released voxels, oblique", Vector4f(0.2f, 0.1f, 1, -2), -1, true},
        {"released voxels, axial", Vector4f(0, 0, 1, -1.5f), -1, true},
    };
    testutil::GlCanvas canvas(16, 16);
    ASSERT_TRUE(canvas.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VaroImageObject> volume(makeObject(
            8, 8, 4, 1, 2, 2, 1, [](int, int, int, int) { return 200.0f; }));
        if (c.release) {
            // Released through the image before the first draw, so both calls below meet an object
            // whose image has given up its buffer.
            volume->image()->releaseBuffer();
            volume->invalidateSlices();
        }
        Advisor advisor{{RenderAdviceProperty::DisplayMode, 1}};
        // The advice type is unsigned, so -3 travels as a very large number and must still be
        // refused as a channel.
        if (c.channelAdvice != -1)
            advisor.answers[RenderAdviceProperty::Component] = unsigned(c.channelAdvice);
        ASSERT_TRUE(canvas.makeCurrent());
        prepareTexturing();
        canvas.clear();
        glColor4f(1, 1, 1, 1);
        // The call is expected to return true even though nothing is drawn.
        EXPECT_TRUE(volume->drawInPlane(&advisor, c.plane));
        // DisplayMode 1 is advised, the mode that draws a glyph in a three-channel field. This
        // volume has one channel, so the call has to stay dark as well.
        volume->drawAtPoint(&advisor, 3, 3, 1);
        const QImage image = canvas.image();
        int lit = 0;
        // The mask drops alpha, so an opaque black pixel does not count as lit.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_EQ(lit, 0);
    }
}

// Whether any pixel within one pixel of (x, y) is lit.
bool litNear(testutil::GlCanvas& canvas, double x, double y)
{
    // Scans the 3 x 3 block around the pixel holding the point, which allows for thin lines that
    // rasterise one pixel off.
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (qRed(canvas.pixel(cx + dx, cy + dy)) > 0)
                return true;
    return false;
}

// Checks direction and length from two sides, since one view cannot show the component along the
// line of sight.
TEST(VolumeDrawing, VectorGlyphPointsAlongTheFieldComponents)
{
    struct Case
    {
        float ex, ey, ez;
    };
    const Case cases[] = {{12, 8, -8}, {-8, 12, 10}, {10, -10, 12}, {-12, -9, -8}};
    testutil::GlCanvas canvas(64, 64);
    ASSERT_TRUE(canvas.isValid());
    const float px = 30.5f, py = 30.5f, pz = 31.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ex) + ", " + std::to_string(c.ey) + ", " +
                     std::to_string(c.ez));
        // Every voxel carries the same vector, so the expected glyph does not depend on which
        // voxel the point falls in.
        std::unique_ptr<VaroImageObject> field(makeObject(
            32, 32, 32, 3, 2, 2, 2, [&c](int, int, int, int ch) {
                return ch == 0 ? c.ex : ch == 1 ? c.ey : c.ez;
            }));
        Advisor advisor{{RenderAdviceProperty::DisplayMode, 1}};
        // Seen along z (x right, y up), then along y (x right, z up).
        for (int view = 0; view < 2; ++view) {
            ASSERT_TRUE(canvas.makeCurrent());
            canvas.clear();
            if (view == 1) {
                // Column-major: the second column sends y to depth and the third sends z to screen
                // y, so the same glyph is seen along y.
                const double m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
                glLoadMatrixd(m);
            }
            glColor4f(1, 1, 1, 1);
            field->drawAtPoint(&advisor, px, py, pz);
            const double x0 = px, y0 = view == 0 ? py : pz;
            const double dx = c.ex, dy = view == 0 ? c.ey : c.ez;
            // One field unit is one pixel. For (12, 8, -8) in the first view the points are (39.5,
            // 36.5) and (36.5, 34.5). Being lit at half and at three quarters shows a line towards
            // the tip, not just a mark at the base.
            EXPECT_TRUE(litNear(canvas, x0 + 0.75 * dx, y0 + 0.75 * dy)) << "view " << view;
            EXPECT_TRUE(litNear(canvas, x0 + 0.5 * dx, y0 + 0.5 * dy)) << "view " << view;
            // Nothing may lie behind the start or in either mirrored direction. The smallest
            // component is 8, so mirrored points are at least 12 pixels apart and cannot share a
            // search block, and a flipped sign fails.
            EXPECT_FALSE(litNear(canvas, x0 - 0.75 * dx, y0 - 0.75 * dy)) << "view " << view;
            EXPECT_FALSE(litNear(canvas, x0 + 0.75 * dx, y0 - 0.75 * dy)) << "view " << view;
            EXPECT_FALSE(litNear(canvas, x0 - 0.75 * dx, y0 + 0.75 * dy)) << "view " << view;
        }
    }
}

TEST(VolumeDrawing, NoGlyphWithoutAThreeChannelFieldModeOneOrAPointInside)
{
    struct Case
    {
        const char* what;
        int channels;
        bool advise;
        unsigned int mode;
        float x, y, z;
    };
    // Each row departs in one respect from a setup that draws: three channels, mode 1, point
    // inside. The volume is 64 millimetres deep, so z = 64 shows that its upper end no longer
    // counts as inside.
    const Case cases[] = {
        {"one channel", 1, true, 1, 20.5f, 20.5f, 20.0f},
        {"two channels", 2, true, 1, 20.5f, 20.5f, 20.0f},
        {"four channels", 4, true, 1, 20.5f, 20.5f, 20.0f},
        {"no advice", 3, false, 0, 20.5f, 20.5f, 20.0f},
        {"mode 2", 3, true, 2, 20.5f, 20.5f, 20.0f},
        {"left of the volume", 3, true, 1, -0.5f, 20.5f, 20.0f},
        {"beyond the top", 3, true, 1, 20.5f, 20.5f, 64.0f},
        {"not a number", 3, true, 1, 20.5f, NAN, 20.0f},
    };
    testutil::GlCanvas canvas(64, 64);
    ASSERT_TRUE(canvas.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All components are 10, so a dark canvas cannot be explained by a zero-length vector.
        std::unique_ptr<VaroImageObject> field(
            makeObject(32, 32, 32, c.channels, 2, 2, 2, [](int, int, int, int) { return 10.0f; }));
        Advisor advisor;
        // Without advice the property stays out of the map, so hasAdvice says no; that is a
        // different case from advising mode 0.
        if (c.advise)
            advisor.answers[RenderAdviceProperty::DisplayMode] = c.mode;
        ASSERT_TRUE(canvas.makeCurrent());
        canvas.clear();
        glColor4f(1, 1, 1, 1);
        field->drawAtPoint(&advisor, c.x, c.y, c.z);
        const QImage image = canvas.image();
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                lit += qRed(image.pixel(x, y)) > 0;
        EXPECT_EQ(lit, 0);
    }
}

} // namespace
