// Thickness colouring: the strip of a face cut along the ramp's stops, read
// back in GL feedback mode under a light that passes the material colour
// through unchanged; faces without values hatched in red; nothing drawn once
// the mesh or the values are gone.
#include "segmentation/ColoringTriMeshRenderer.h"
#include "views/SparselySampledImageObject.h"
#include "segmentation/TriMesh.h"

#include "drawingsupport.h"
#include "glcanvas.h"
#include "glfeedback.h"
#include "meshfixtures.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using testutil::face;

namespace {

struct Rgb
{
    float r, g, b;
};
const Rgb kBlue{0, 0, 1}, kCyan{0, 1, 1}, kGreen{0, 1, 0}, kYellow{1, 1, 0}, kRed{1, 0, 0},
    kBlack{0, 0, 0};

// Does not normalise, so the caller's weights must add up to 1 for the result to be an
// interpolated colour.
Rgb mix(const Rgb& a, double wa, const Rgb& b, double wb)
{
    return Rgb{float(a.r * wa + b.r * wb), float(a.g * wa + b.g * wb), float(a.b * wa + b.b * wb)};
}

// On the canvas used here the feedback positions match the mesh's own x and y, so expected points
// are written directly in mesh coordinates.
struct Expected
{
    double x, y;
    Rgb colour;
};

// A directional light along +z with only a white diffuse part: a face in the
// plane z = 0 shows its material's diffuse colour exactly, on either side.
void passThroughLight()
{
    const GLfloat zero[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, along[4] = {0, 0, 1, 0};
    glMatrixMode(GL_MODELVIEW);
    // OpenGL transforms a light position by the modelview matrix current at the call, so the
    // identity must be loaded before GL_POSITION is set. The fourth component 0 makes the light
    // directional.
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, along);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
    // Both ambient terms, the light's own and the global one, must be black; otherwise they would
    // add to the diffuse colour and the exact comparisons would fail.
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
}

// Neighbouring stops lie at least 0.4 apart on the drawn edges (0.01 of a length of 40), so the
// position tolerance of 0.002 cannot confuse them.
bool close(const testutil::FeedbackVertex& v, const Expected& e)
{
    return std::fabs(v.x - e.x) < 2e-3 && std::fabs(v.y - e.y) < 2e-3 &&
           std::fabs(v.r - e.colour.r) < 1e-4 && std::fabs(v.g - e.colour.g) < 1e-4 &&
           std::fabs(v.b - e.colour.b) < 1e-4;
}

std::string show(const testutil::FeedbackVertex& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ") rgb " + std::to_string(v.r) +
           " " + std::to_string(v.g) + " " + std::to_string(v.b);
}

// Every vertex drawn is one of the expected points with its colour, and every
// expected point is drawn.
void expectStrip(const std::vector<testutil::FeedbackPrimitive>& drawn,
                 const std::vector<Expected>& expected, const char* name)
{
    ASSERT_FALSE(drawn.empty()) << name;
    std::vector<bool> seen(expected.size(), false);
    for (const auto& p : drawn) {
        EXPECT_EQ(p.kind, testutil::FeedbackPrimitive::Polygon) << name;
        for (const auto& v : p.vertices) {
            bool known = false;
            // The search goes on after a match because the list may hold a point twice: at level
            // 0.5 the first case adds (40, 0) in black again. Marking only the first entry would
            // report the second as missing.
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (close(v, expected[i]))
                    known = seen[i] = true;
            EXPECT_TRUE(known) << name << ": unexpected vertex " << show(v);
        }
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(seen[i]) << name << ": missing point " << expected[i].x << ", " << expected[i].y;
}

struct Scene
{
    TriMeshObject owner;
    // Owned by owner, so it lives exactly as long as the scene's owner and must not be deleted
    // separately.
    TriMeshFragment* mesh;
    SparselySampledImageObject values{"values", nullptr};
    Scene() { mesh = owner.createFragment("mesh"); }
};

TEST(ThicknessColouring, StripFollowsTheRampFromLowToHighVertex)
{
    testutil::GlCanvas canvas(64, 64, 10.0);
    ASSERT_TRUE(canvas.makeCurrent());
    passThroughLight();
    // Each black line sits at a quarter of the range with the plain ramp colour 0.01 to either
    // side, which gives a narrow dark band.
    const double stops[] = {0.24, 0.25, 0.26, 0.49, 0.5, 0.51, 0.74, 0.75, 0.76};
    const Rgb stopColour[] = {kCyan, kBlack, kCyan, kGreen, kBlack, kGreen, kYellow, kBlack, kYellow};

    struct Case
    {
        const char* name;
        double values[3];  // at (0, 0), (40, 0), (0, 40)
        // Colours depend on the value divided by the largest sample. A larger sample away from the
        // face therefore lowers its levels: 3 becomes 0.3 when 10 is present.
        double largest;    // a further sample elsewhere, 0 for none
        std::vector<Expected> expected;
    };
    std::vector<Case> cases;
    {
        // 0, 0.5 and 1 of M: levels up to 0.49 on both edges from the low
        // vertex, the middle vertex black, the rest towards the high vertex.
        Case c{"0, 0.5, 1", {0, 5, 10}, 0, {{0, 0, kBlue}, {40, 0, kBlack}, {0, 40, kRed}}};
        // The edge from the low to the high vertex crosses a level at y = 40 * level. The other
        // side bends at the middle vertex: up to 0.5 it runs along the x axis, so 0.24 lies at x =
        // 19.2, and beyond that it climbs to (0, 40), so 0.75 lies at (20, 20).
        for (int i = 0; i < 9; ++i) {
            const double level = stops[i];
            c.expected.push_back({0, 40 * level, stopColour[i]});
            if (level < 0.5)
                c.expected.push_back({80 * level, 0, stopColour[i]});
            else
                c.expected.push_back({80 * (1 - level), 80 * (level - 0.5), stopColour[i]});
        }
        cases.push_back(c);
    }
    // Three equal values: the ramp colour there, 0.3 between cyan at 0.26
    // and green at 0.49.
    const Rgb at03 = mix(kCyan, 0.19 / 0.23, kGreen, 0.04 / 0.23);
    // Each weight is the distance to the opposite stop over the gap of 0.23: 0.49 - 0.30 = 0.19
    // for cyan and 0.30 - 0.26 = 0.04 for green. Without the sample of 10 the level would be 1 and
    // the face red.
    cases.push_back({"three equal", {3, 3, 3}, 10, {{0, 0, at03}, {40, 0, at03}, {0, 40, at03}}});
    {
        // 0.1, 0.1 and 0.9: the two equal vertices low and middle, bands
        // from the colour at 0.1 to the colour at 0.9.
        Case c{"0.1, 0.1, 0.9",
               {1, 1, 9},
               10,
               {{0, 0, mix(kBlue, 0.14 / 0.24, kCyan, 0.1 / 0.24)},
                {40, 0, mix(kBlue, 0.14 / 0.24, kCyan, 0.1 / 0.24)},
                {0, 40, mix(kYellow, 0.1 / 0.24, kRed, 0.14 / 0.24)}}};
        // The values cover 0.1 to 0.9, so a level lies at t = (level - 0.1) / 0.8 along both edges
        // that lead to the high vertex. Level 0.5 gives t = 0.5 and the points (0, 20) and (20,
        // 20).
        for (int i = 0; i < 9; ++i) {
            const double t = (stops[i] - 0.1) / 0.8;
            c.expected.push_back({0, 40 * t, stopColour[i]});
            c.expected.push_back({40 * (1 - t), 40 * t, stopColour[i]});
        }
        cases.push_back(c);
    }
    // The largest value is 0 here, so there is nothing to divide by; the face must still be drawn,
    // at the low end of the ramp.
    cases.push_back({"all zero: blue", {0, 0, 0}, 0, {{0, 0, kBlue}, {40, 0, kBlue}, {0, 40, kBlue}}});

    for (const Case& c : cases) {
        // Reversing the corner order must change neither the points nor the colours, which covers
        // both the sorting of the vertices and the lighting of the back side.
        for (bool clockwise : {false, true}) {
            Scene scene;
            const testutil::Point p[3] = {{0, 0, 0}, {40, 0, 0}, {0, 40, 0}};
            scene.mesh->addFace(clockwise ? face(p[0], p[2], p[1]) : face(p[0], p[1], p[2]));
            for (int k = 0; k < 3; ++k)
                scene.values.setSample(Vector3d(p[k][0], p[k][1], p[k][2]), c.values[k]);
            if (c.largest > 0)
                scene.values.setSample(Vector3d(100, 100, 100), c.largest);
            ColoringTriMeshRenderer renderer(scene.mesh, &scene.values, "colours", nullptr);
            testutil::RecordingAdvisor advisor;
            const auto drawn = testutil::feedback([&] { renderer.draw3D(&advisor); });
            expectStrip(drawn, c.expected, c.name);
            EXPECT_TRUE(advisor.calls.empty());
            // Whatever the renderer switches on it must switch off again, or later drawing in the
            // same context would inherit it.
            for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_NORMALIZE, GL_DEPTH_TEST, GL_POLYGON_STIPPLE})
                EXPECT_FALSE(glIsEnabled(cap)) << cap;
        }
    }
}

TEST(ThicknessColouring, FacesWithoutValuesAreHatchedInRed)
{
    testutil::GlCanvas canvas(64, 64, 10.0);
    ASSERT_TRUE(canvas.makeCurrent());
    passThroughLight();
    Scene scene;
    scene.mesh->addFace(face({0, 0, 0}, {60, 0, 0}, {0, 60, 0}));
    scene.values.setSample(Vector3d(0, 0, 0), 1.0);
    // One corner without a value is enough to hatch the whole face.
    scene.values.setSample(Vector3d(60, 0, 0), 2.0);  // (0, 60) has none
    ColoringTriMeshRenderer renderer(scene.mesh, &scene.values, "colours", nullptr);
    const auto drawn = testutil::feedback([&] { renderer.draw3D(nullptr); });
    // Feedback mode returns polygons before they are rasterised, so the stipple pattern does not
    // show and the face appears as a plain red triangle.
    expectStrip(drawn, {{0, 0, kRed}, {60, 0, kRed}, {0, 60, kRed}}, "no value");

    // Drawn: a thin diagonal hatching, one pixel in eight.
    canvas.clear();
    renderer.draw3D(nullptr);
    int wrong = 0, red = 0;
    // The square from 2 to 27 keeps clear of the face's edges: its far corner has x + y = 54,
    // below the slanted edge at 60.
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 28; ++x) {
            const QRgb c = canvas.pixel(x, y);
            const bool lit = qRed(c) > 200 && qGreen(c) < 50 && qBlue(c) < 50;
            const bool dark = qRed(c) < 50 && qGreen(c) < 50 && qBlue(c) < 50;
            red += lit;
            // A pixel belongs to the hatching when x % 8 and y % 8 add up to 7, for example (3,
            // 4). Pixels that are neither clearly red nor dark count as wrong too.
            wrong += !(lit || dark) || lit != (7 - x % 8 == y % 8);
        }
    EXPECT_EQ(wrong, 0);
    // One in eight of 676 pixels is about 84; the bound of 58 leaves a margin and only rules out
    // an empty picture.
    EXPECT_GT(red, 26 * 26 / 8 - 26);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_STIPPLE));
}

TEST(ThicknessColouring, RampMaterialAtAndBeyondTheStops)
{
    testutil::GlCanvas canvas(8, 8, 10.0);
    ASSERT_TRUE(canvas.makeCurrent());
    Scene scene;
    ColoringTriMeshRenderer renderer(scene.mesh, &scene.values, "colours", nullptr);
    struct Case
    {
        int i;
        double v;
        Rgb colour;
    };
    // Segment i runs from stop i - 1 to stop i, counting 0 as stop 0, so i = 5 with 0.495 is
    // halfway from green at 0.49 to black at 0.5. Indices outside 1 to 10 give the end colour
    // whatever v is; 0.7 and 0.2 are chosen to clash with blue and red.
    const Case cases[] = {{0, 0.7, kBlue},  {-3, 0.7, kBlue}, {11, 0.2, kRed}, {20, 0.2, kRed},
                          {5, 0.495, Rgb{0, 0.5f, 0}}, {1, 0.0, kBlue}, {10, 1.0, kRed}};
    for (const Case& c : cases) {
        renderer.setRampMaterial(c.i, c.v);
        // Reading diffuse from the front and ambient from the back checks with two queries that
        // the colour reaches both sides and both properties.
        GLfloat front[4], back[4];
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, front);
        glGetMaterialfv(GL_BACK, GL_AMBIENT, back);
        EXPECT_NEAR(front[0], c.colour.r, 1e-6) << c.i;
        EXPECT_NEAR(front[1], c.colour.g, 1e-6) << c.i;
        EXPECT_NEAR(front[2], c.colour.b, 1e-6) << c.i;
        EXPECT_FLOAT_EQ(back[1], front[1]);
        EXPECT_FLOAT_EQ(back[3], 1.0f);
    }
}

TEST(ThicknessColouring, DrawsNothingOnceMeshOrValuesAreGone)
{
    testutil::GlCanvas canvas(64, 64, 10.0);
    ASSERT_TRUE(canvas.makeCurrent());
    // Mesh and values are held by pointers so that each can be destroyed while the renderer is
    // still alive.
    auto scene = std::make_unique<Scene>();
    scene->mesh->addFace(face({0, 0, 0}, {10, 0, 0}, {0, 10, 0}));
    auto values = std::make_unique<SparselySampledImageObject>("v", nullptr);
    ColoringTriMeshRenderer renderer(scene->mesh, values.get(), "colours", nullptr);
    EXPECT_EQ(renderer.sources(), (QList<ImageObject*>{&scene->owner, values.get()}));
    // The values object exists but is empty, so the face is still drawn as a single hatched
    // polygon. Only when the object itself is destroyed, as below, does drawing stop.
    EXPECT_EQ(testutil::feedback([&] { renderer.draw3D(nullptr); }).size(), 1u);

    values.reset();
    EXPECT_TRUE(testutil::feedback([&] { renderer.draw3D(nullptr); }).empty());
    EXPECT_EQ(renderer.sources(), (QList<ImageObject*>{&scene->owner}));
    scene.reset();
    EXPECT_TRUE(renderer.sources().isEmpty());
    EXPECT_TRUE(testutil::feedback([&] { renderer.draw3D(nullptr); }).empty());
    EXPECT_EQ(renderer.kind(), 0);
    EXPECT_EQ(renderer.imageKind(), 0);
}

} // namespace
