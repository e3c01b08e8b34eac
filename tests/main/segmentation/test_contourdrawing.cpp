// How contours look: segment polylines with their marks and widths, the draw
// box, the fill of closed contours and its area, and the lofted surface of a
// fragment. Geometry is read back through GL feedback mode where pixels would
// be fragile, and as pixels from the offscreen canvas (one pixel per
// millimetre) where the rasterized result is what matters.
#include "views/GraphicsObjectRenderAdvisor.h"
#include "segmentation/SlicedContours.h"

#include "drawingsupport.h"
#include "glcanvas.h"
#include "glfeedback.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Answers what it is told to and records every question. The end-point
// colour is asked without hasAdvice: an advisor that does not know it answers
// 0, as a real one does.
class RecordingAdvisor : public testutil::RecordingAdvisor
{
public:
    RecordingAdvisor() : testutil::RecordingAdvisor(0) {}
};

// ---------------------------------------------------------------- fixtures

struct SegmentShape
{
    // Index into Contours::fragments. The lookup uses at(), so a shape naming a fragment beyond
    // fragmentCount throws instead of reading past the end.
    int fragment;
    // Slice position. The area and draw tests compare it exactly, so give shapes of one slice the
    // same float, not two results that are merely close.
    float z;
    std::vector<QPointF> points;
};

// An object with `fragments` fragments, one contour over all of them, and the
// given segments.
struct Contours
{
    // The tests draw through this object and through the raw pointers below, so the fixture has to
    // stay alive until the last draw of its case.
    SlicedContoursObject object;
    std::vector<SlicedContoursFragment*> fragments;
    SlicedContour* contour = nullptr;
    std::vector<SlicedContoursSegment*> segments;

    // Fragments are created first, because each shape is placed by fragment index. Segments keep
    // the order of the shapes, which some tests use deliberately, such as an open segment ahead of
    // closed rings.
    Contours(int fragmentCount, const std::vector<SegmentShape>& shapes)
    {
        contour = object.newContour("region");
        for (int f = 0; f < fragmentCount; ++f) {
            fragments.push_back(object.newFragment(QString("fragment %1").arg(f)));
            contour->addFragment(fragments.back());
        }
        for (const SegmentShape& shape : shapes)
            segments.push_back(addSegment(fragments.at(shape.fragment), shape.z, shape.points));
    }

    // The points go in as they are: prepending from the last point keeps
    // collinear points, which appending would prune.
    static SlicedContoursSegment* addSegment(SlicedContoursFragment* fragment, float z,
                                             const std::vector<QPointF>& points)
    {
        auto* segment = new SlicedContoursSegment();
        segment->setZ(z);
        // Walking backwards while prepending restores the given order: for A, B, C it prepends C,
        // then B, then A.
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            segment->prependPoint(*it);
        // Catches a point that was dropped on the way in. A pruned point would shift the expected
        // line, mark and triangle counts of the tests and make their failures hard to read.
        EXPECT_EQ(segment->pointCount(), int(points.size()));
        fragment->addSegment(segment);
        return segment;
    }
};

// ---------------------------------------------------------------- GL helpers

const double canvasDepth = 10.0;

// A canvas of 64 x 64 mm, current.
std::unique_ptr<testutil::GlCanvas> makeCanvas()
{
    // With 64 pixels across 64 mm, window x and y equal world millimetres, so the tests compare
    // feedback vertices directly with the segment points. A different pixel size would break that
    // everywhere.
    auto canvas = std::make_unique<testutil::GlCanvas>(64, 64, canvasDepth);
    canvas->makeCurrent();
    return canvas;
}

// World z from the window depth of the canvas's projection.
float worldZ(float windowZ)
{
    // Inverts the depth mapping: window depth 0 is z = +10, 0.5 is z = 0 and 1 is z = -10. A slice
    // at z = 2 arrives as 0.4, and 10 * (1 - 0.8) gives 2 again.
    return static_cast<float>(canvasDepth * (1.0 - 2.0 * windowZ));
}

using FeedbackVertex = testutil::FeedbackVertex;
using Primitive = testutil::FeedbackPrimitive;

// Runs draw in feedback mode and returns what reached the rasterizer, with z
// in world coordinates.
template <class Draw>
std::vector<Primitive> feedback(Draw draw)
{
    // Only z needs converting here; x and y stay in window coordinates, which already match the
    // world. Callers must have a canvas current.
    std::vector<Primitive> result = testutil::feedback(draw);
    for (Primitive& p : result)
        for (FeedbackVertex& v : p.vertices)
            v.z = worldZ(v.z);
    return result;
}

// Keeps the drawing order within the kind. The glow check relies on this, since it tells glow
// lines from the main line by position alone.
std::vector<Primitive> ofKind(const std::vector<Primitive>& all, Primitive::Kind kind)
{
    std::vector<Primitive> some;
    for (const Primitive& p : all)
        if (p.kind == kind)
            some.push_back(p);
    return some;
}

// Shoelace formula. The modulo joins the last vertex to the first, and the absolute value makes
// the winding irrelevant. No vertices give 0, as the loop body with its modulo is then not
// entered. The float coordinates are widened before multiplying to keep the small marks accurate.
double polygonArea(const std::vector<FeedbackVertex>& v)
{
    double sum = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        const FeedbackVertex& p = v[i];
        const FeedbackVertex& q = v[(i + 1) % v.size()];
        sum += double(p.x) * q.y - double(q.x) * p.y;
    }
    return std::fabs(sum) / 2.0;
}

// The default tolerance is far below the smallest mark offset of 0.02, so neighbouring mark
// corners cannot be confused. A coordinate that is not a number compares as false and fails the
// check.
bool near(float a, double b, double tolerance = 1e-4)
{
    return std::fabs(a - b) <= tolerance;
}

// The GL state a segment leaves behind.
void expectSegmentStateRestored(const char* what)
{
    // Expects GL's default width of 1, so this helper fits only tests that leave the line width
    // and the smoothing and stipple switches at their defaults before drawing.
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f) << what;
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH)) << what;
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_SMOOTH)) << what;
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE)) << what;
    GLfloat matrix[16];
    // The matrix must be the identity, whose ones sit at elements 0, 5, 10 and 15, the multiples
    // of 5. A segment that shifted its drawing and did not undo it would show up here and displace
    // what is drawn next.
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << what << ": model-view element " << i;
}

unsigned int argb(int a, int r, int g, int b)
{
    // Each component must lie in 0 to 255, or it spills into its neighbour. The conversion to
    // unsigned comes before the shift because an alpha of 200 moved up 24 bits does not fit a
    // signed int.
    return (unsigned(a) << 24) | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b);
}

// ---------------------------------------------------------------- area

TEST(ContourArea, IsTheShoelaceAreaOfTheSegmentsAtTheSlice)
{
    using P = QPointF;
    struct Case
    {
        const char* name;
        std::vector<SegmentShape> segments;
        float z;
        float area;
    };
    const float z2 = 2.0f;
    // Worked tie case: the first piece ends at (2,0), equally far from (3,1) and (1,1). Joined
    // backwards the outline is (0,0), (2,0), (1,1), (3,1), whose cross products 0, 2, -2 and 0 sum
    // to 0. Joined forwards the area would be 2, so the expected 0 pins down which end wins a tie.
    // In the square, the repeated joint (1,1) adds nothing to the sum.
    const Case cases[] = {
        {"unit square from two fragments",
         {{0, z2, {P(0, 0), P(1, 0), P(1, 1)}}, {1, z2, {P(1, 1), P(0, 1), P(0, 0)}}}, z2, 1.0f},
        {"second half drawn the other way",
         {{0, z2, {P(0, 0), P(1, 0), P(1, 1)}}, {1, z2, {P(0, 0), P(0, 1), P(1, 1)}}}, z2, 1.0f},
        {"clockwise outline counts positive",
         {{0, z2, {P(0, 0), P(0, 1), P(1, 1)}}, {1, z2, {P(1, 1), P(1, 0), P(0, 0)}}}, z2, 1.0f},
        {"concave L shape",
         {{0, z2, {P(0, 0), P(2, 0), P(2, 1), P(1, 1)}},
          {1, z2, {P(1, 1), P(1, 2), P(0, 2), P(0, 0)}}},
         z2, 3.0f},
        {"open pieces are closed by wrap-around",
         {{0, z2, {P(1, 1), P(3, 1)}}, {1, z2, {P(3, 3), P(1, 3)}}}, z2, 4.0f},
        {"ends equally near: taken backwards, the outline crosses itself",
         {{0, z2, {P(0, 0), P(2, 0)}}, {1, z2, {P(3, 1), P(1, 1)}}}, z2, 0.0f},
        {"one closed segment alone is 0",
         {{0, z2, {P(0, 0), P(1, 0), P(1, 1), P(0, 1), P(0, 0)}}}, z2, 0.0f},
        {"segments of another slice do not count",
         {{0, z2, {P(0, 0), P(1, 0), P(1, 1)}}, {1, z2, {P(1, 1), P(0, 1), P(0, 0)}}}, 3.0f,
         0.0f},
        {"slice positions compare exactly",
         {{0, z2, {P(0, 0), P(1, 0), P(1, 1)}},
          {1, std::nextafter(z2, 3.0f), {P(1, 1), P(0, 1), P(0, 0)}}},
         z2, 0.0f},
        {"a third segment elsewhere is left out",
         {{0, z2, {P(0, 0), P(1, 0), P(1, 1)}}, {0, 5.0f, {P(7, 7), P(9, 9)}},
          {1, z2, {P(1, 1), P(0, 1), P(0, 0)}}},
         z2, 1.0f},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps segments of earlier cases out of the sum. Two fragments
        // are made even where the shapes use only one, so a fragment without segments is covered
        // too.
        Contours contours(2, c.segments);
        EXPECT_FLOAT_EQ(contours.contour->area(c.z), c.area) << c.name;
    }
    // Called on a contour that belongs to no object, so the area must come out as 0 without
    // relying on an owner or on fragments.
    EXPECT_EQ(SlicedContour().area(0.0f), 0.0f) << "a contour without fragments";
}

// ---------------------------------------------------------------- fill

TEST(ContourFill, ClosedChainFillsItsInteriorInTheAdvisedColour)
{
    using P = QPointF;
    const float z = 2.0f;
    // The same colour as advised below, packed by argb for the advisor. The pair ties the advice
    // format to the pixel that must come out.
    const unsigned int green = argb(255, 0, 200, 0);
    // What a cleared, untouched pixel reads as. Its alpha is 0, so even a black fill with full
    // alpha would differ from it.
    const QRgb none = qRgba(0, 0, 0, 0);
    const QRgb advised = qRgba(0, 200, 0, 255);
    const QRgb current = qRgba(0, 0, 255, 255);  // the colour set before drawing
    // A U: the notch between its arms is outside.
    const std::vector<P> uLeft = {P(30, 20), P(20, 20), P(20, 50), P(10, 50), P(10, 10), P(30, 10)};
    // Starts at (30,10), where uLeft ends, and ends at (30,20), where uLeft starts. Neither half
    // is closed by itself; only the chain across both fragments makes a ring.
    const std::vector<P> uRight = {P(30, 10), P(50, 10), P(50, 50), P(40, 50), P(40, 20), P(30, 20)};
    std::vector<P> uRightReversed(uRight.rbegin(), uRight.rend());
    const std::vector<P> square = {P(5, 5), P(15, 5), P(15, 15), P(5, 15), P(5, 5)};
    const std::vector<P> otherSquare = {P(40, 40), P(55, 40), P(55, 55), P(40, 55), P(40, 40)};
    // Takes its points by value, so uRight itself stays untouched, and moves only the last one,
    // where the ring closes. Shifts of 1e-13 and 1e-11 at x = 30 both survive in a double, so the
    // two cases bracket the distance at which ends still count as one point.
    auto shifted = [](std::vector<P> points, double dx) {
        points.back().rx() += dx;
        return points;
    };

    struct Case
    {
        const char* name;
        std::vector<SegmentShape> segments;
        bool colourAdvice;
        float boxMin, boxMax;
        std::vector<std::pair<QPoint, QRgb>> expected;  // pixel and colour
    };
    // The pixels lie well inside or outside the shape, so edge rasterization rules cannot change
    // them. The pixel at (30,15) sits at the seam between the halves and shows that they fill as
    // one ring.
    const std::vector<std::pair<QPoint, QRgb>> uFilled = {
        {QPoint(15, 40), advised}, {QPoint(45, 40), advised}, {QPoint(30, 15), advised},
        {QPoint(30, 40), none},    {QPoint(5, 5), none},      {QPoint(55, 30), none}};
    const std::vector<std::pair<QPoint, QRgb>> uEmpty = {
        {QPoint(15, 40), none}, {QPoint(45, 40), none}, {QPoint(30, 15), none}};
    // A single closed segment is filled here, unlike in the area test, where it counts 0. The last
    // two cases use several chains so that a ring with an invalid point, or a piece that never
    // closes, cannot keep the other rings from being filled.
    const Case cases[] = {
        {"concave shape from two fragments", {{0, z, uLeft}, {1, z, uRight}}, true, z, z, uFilled},
        {"second fragment drawn the other way", {{0, z, uLeft}, {1, z, uRightReversed}}, true, z,
         z, uFilled},
        {"inside a box of slices", {{0, z, uLeft}, {1, z, uRight}}, true, 1.5f, 2.5f, uFilled},
        {"meeting point 1e-11 apart", {{0, z, uLeft}, {1, z, shifted(uRight, 1e-11)}}, true, z, z,
         uEmpty},
        {"meeting point 1e-13 apart is the same point",
         {{0, z, uLeft}, {1, z, shifted(uRight, 1e-13)}}, true, z, z, uFilled},
        {"other slice", {{0, z, uLeft}, {1, z, uRight}}, true, 3.0f, 3.0f, uEmpty},
        {"without advice in the current colour", {{0, z, square}}, false, z, z,
         {{QPoint(10, 10), current}, {QPoint(20, 20), none}}},
        {"a point that is not a number leaves its ring unfilled",
         {{0, z, {P(5, 5), P(15, 5), P(std::nan(""), 10), P(15, 15), P(5, 15), P(5, 5)}},
          {1, z, otherSquare}},
         true, z, z, {{QPoint(10, 10), none}, {QPoint(47, 47), advised}}},
        {"an open segment first, then two closed rings",
         {{0, z, {P(30, 30), P(35, 30)}}, {0, z, square}, {1, z, otherSquare}}, true, z, z,
         {{QPoint(10, 10), advised}, {QPoint(47, 47), advised}, {QPoint(25, 25), none}}},
    };

    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    for (const Case& c : cases) {
        ASSERT_TRUE(canvas.makeCurrent());
        // Without this, fill left over from the previous case would satisfy or spoil the
        // expectations, notably those for empty pixels.
        canvas.clear();
        Contours contours(2, c.segments);
        RecordingAdvisor advisor;
        if (c.colourAdvice)
            advisor.answer(RenderAdviceProperty::Color, green);
        // Blue serves two purposes: it is the expected fill when no colour is advised, and it is
        // the value that must be back after drawing. It differs from the advised green so that the
        // two cannot be mistaken for each other.
        glColor4ub(0, 0, 255, 255);
        // The box is unbounded in x and y, so only the z range decides whether the contour is
        // drawn.
        contours.contour->draw(&advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, c.boxMin,
                               c.boxMax);
        for (const auto& [pixel, colour] : c.expected)
            EXPECT_EQ(canvas.pixel(pixel.x(), pixel.y()), colour)
                << c.name << " at " << pixel.x() << "," << pixel.y();
        // Read after drawing with green advised, blue back at 1 shows the restoration, since the
        // advised colour has none.
        GLfloat after[4];
        glGetFloatv(GL_CURRENT_COLOR, after);
        EXPECT_EQ(after[0], 0.0f) << c.name << ": the colour is restored";
        EXPECT_EQ(after[2], 1.0f) << c.name << ": the colour is restored";
        // The fill may ask for nothing but a colour, and only on behalf of the contour itself. A
        // question about a fragment or segment would mean that contour drawing had taken over
        // their work.
        for (const RecordingAdvisor::Call& call : advisor.calls) {
            EXPECT_EQ(call.object, contours.contour) << c.name;
            EXPECT_EQ(call.property, RenderAdviceProperty::Color) << c.name;
        }
    }
}

// ---------------------------------------------------------------- segment drawing

TEST(SegmentDrawing, IsDrawnOnlyForSlicesInsideTheDrawBox)
{
    struct Case
    {
        float zmin, zmax;
        bool drawn;
    };
    // For a segment at z = 2 the range is half-open: the box from 2 to 3 includes it, the box from
    // 1 to 2 does not, so adjoining boxes never draw a slice twice. Equal limits would make such a
    // range empty, yet they stand for exactly one slice, which is why 2 to 2 draws.
    const Case cases[] = {
        {2.0f, 2.0f, true}, {2.0f, 3.0f, true},  {1.0f, 2.0f, false},
        {1.0f, 3.0f, true}, {2.5f, 2.5f, false}, {-FLT_MAX, FLT_MAX, true},
    };
    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    ASSERT_TRUE(canvas.makeCurrent());
    Contours contours(1, {{0, 2.0f, {QPointF(10, 10), QPointF(20, 10)}}});
    GraphicsObjectRenderAdvisor advisor;
    for (const Case& c : cases) {
        // Feedback reports lines whatever their width or smoothing, so an empty result means that
        // nothing was sent, not that it was too faint to see.
        const auto drawn = feedback([&] {
            contours.object.draw(&advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, c.zmin, c.zmax);
        });
        EXPECT_EQ(!drawn.empty(), c.drawn) << "box [" << c.zmin << ", " << c.zmax << ")";
        for (const Primitive& p : drawn)
            for (const FeedbackVertex& v : p.vertices)
                EXPECT_NEAR(v.z, 2.0f, 1e-5) << "drawn at its slice";
    }
}

// The vertices of the octagon around p and of the diamonds at the ends.
std::vector<QPointF> octagonAround(const QPointF& p)
{
    // A square of side 0.1 centred on the point, with its corners cut off by 0.03 along each side,
    // as 0.05 - 0.02 = 0.03.
    const double d[8][2] = {{-0.02, 0.05}, {-0.05, 0.02}, {-0.05, -0.02}, {-0.02, -0.05},
                            {0.02, -0.05}, {0.05, -0.02}, {0.05, 0.02},   {0.02, 0.05}};
    std::vector<QPointF> v;
    for (const auto& o : d)
        v.push_back(QPointF(p.x() + o[0], p.y() + o[1]));
    return v;
}

std::vector<QPointF> diamondAround(const QPointF& p, double r)
{
    // A square standing on its corner, with area 2 * r * r: 0.08 for a radius of 0.2 and 0.18 for
    // 0.3.
    return {QPointF(p.x(), p.y() + r), QPointF(p.x() + r, p.y()), QPointF(p.x(), p.y() - r),
            QPointF(p.x() - r, p.y())};
}

TEST(SegmentDrawing, MarksAndGlowFollowTheAdvice)
{
    // The middle point separates the kinds of mark: it carries an octagon but no diamond, which
    // belong to the ends. The bend and the unequal edges make swapped points or edges visible.
    const std::vector<QPointF> points = {QPointF(10, 10), QPointF(20, 10), QPointF(20, 30)};
    // An alpha other than 255 and three different colour components, so that a channel lost or
    // exchanged on the way to the mark fails the comparison.
    const unsigned int endColour = argb(200, 255, 128, 0);
    const unsigned int fragmentColour = argb(255, 0, 0, 255);
    // The square's 0.01 less four corner triangles of 0.00045 each, which is 0.0082.
    const double octagonArea = 0.1 * 0.1 - 4 * 0.5 * 0.03 * 0.03;

    struct Case
    {
        const char* name;
        std::map<int, unsigned int> advice;  // part 0, besides the end colour
        bool endColourAdvice;
        // Each strip repeats the whole polyline. With three points it gives two lines, so a
        // highlighted segment yields 5 * 2 = 10 lines, of which the first 8 are glow.
        int strips;  // main strip plus four glow strips when highlighted
        bool octagons;
        std::vector<double> diamondRadii;
        bool endMarks;
        unsigned int endMarkColour;
    };
    // Dashing removes octagons and diamonds but leaves the end marks to their own advice.
    // Highlighting adds the larger diamonds to the usual ones instead of replacing them. An answer
    // of 0 must act like no highlight, so the value counts and not just the presence of advice.
    const Case cases[] = {
        {"no advice", {}, false, 1, true, {0.2}, false, 0},
        {"highlighted", {{RenderAdviceProperty::Highlighted, 1}}, false, 5, true, {0.3, 0.2},
         false, 0},
        {"highlight answered 0", {{RenderAdviceProperty::Highlighted, 0}}, false, 1, true, {0.2},
         false, 0},
        {"dashed", {{RenderAdviceProperty::Dashed, 1}}, false, 1, false, {}, false, 0},
        {"dashed with marked end points",
         {{RenderAdviceProperty::Dashed, 1}, {RenderAdviceProperty::MarkEndPoints, 1}}, true, 1,
         false, {}, true, endColour},
        {"marked end points without their colour are transparent black",
         {{RenderAdviceProperty::MarkEndPoints, 1}}, false, 1, true, {0.2}, true, 0},
        {"fragment colour, highlighted and marked",
         {{RenderAdviceProperty::Color, fragmentColour},
          {RenderAdviceProperty::Highlighted, 1},
          {RenderAdviceProperty::MarkEndPoints, 1}},
         true, 5, true, {0.3, 0.2}, true, endColour},
    };

    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    ASSERT_TRUE(canvas.makeCurrent());
    for (const Case& c : cases) {
        Contours contours(1, {{0, 2.0f, points}});
        RecordingAdvisor advisor;
        for (const auto& [property, value] : c.advice)
            advisor.answer(property, value);
        // Registered for the end-point part only, apart from the fragment's own colour. In the
        // last case both are present, and using the wrong one would turn the marks blue.
        if (c.endColourAdvice)
            advisor.answer(RenderAdviceProperty::Color, endColour, RenderAdvicePart::EndPoints);
        // Green is neither the fragment's blue nor the glow's white, so each line shows which
        // colour source it used.
        glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        // Draws the fragment directly, without going through the object, so that only its own
        // questions and primitives are recorded.
        const auto drawn = feedback([&] {
            contours.fragments[0]->draw(&advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, 2.0f,
                                        2.0f);
        });
        expectSegmentStateRestored(c.name);

        // Lines: the glow strips in white with alpha 0.1 first, then the
        // polyline in the fragment's colour.
        const auto lines = ofKind(drawn, Primitive::Line);
        // Must stop the test on failure: the loop below derives edges from this count, and its
        // unsigned subtraction needs at least one full strip.
        ASSERT_EQ(lines.size(), size_t(c.strips) * (points.size() - 1)) << c.name;
        const bool coloured = c.advice.count(RenderAdviceProperty::Color) != 0;
        for (size_t l = 0; l < lines.size(); ++l) {
            const size_t edge = l % (points.size() - 1);
            // Everything but the final strip is glow: of 10 lines those below 8. Drawn plainly, 2
            // - 2 = 0 and no line is glow.
            const bool glow = l < lines.size() - (points.size() - 1);
            const FeedbackVertex& from = lines[l].vertices[0];
            const FeedbackVertex& to = lines[l].vertices[1];
            EXPECT_TRUE(near(from.x, points[edge].x()) && near(from.y, points[edge].y()) &&
                        near(to.x, points[edge + 1].x()) && near(to.y, points[edge + 1].y()))
                << c.name << ": line " << l;
            if (glow) {
                EXPECT_TRUE(near(from.r, 1) && near(from.g, 1) && near(from.b, 1) &&
                            near(from.a, 0.1, 0.01))
                    << c.name << ": glow line " << l;
            } else if (coloured) {
                EXPECT_TRUE(near(from.r, 0) && near(from.g, 0) && near(from.b, 1))
                    << c.name << ": line in the fragment colour";
            } else {
                EXPECT_TRUE(near(from.r, 0) && near(from.g, 1) && near(from.b, 0))
                    << c.name << ": line in the current colour";
            }
        }

        // Polygons: octagons around every point and diamonds at both ends.
        const auto polygons = ofKind(drawn, Primitive::Polygon);
        // Corners and total area are compared instead of whole polygons, because GL may report one
        // polygon in feedback as several triangles. Splitting adds no new corners and keeps the
        // sum.
        std::vector<QPointF> expectedCorners;
        double expectedArea = 0.0;
        if (c.octagons)
            for (const QPointF& p : points) {
                const auto v = octagonAround(p);
                expectedCorners.insert(expectedCorners.end(), v.begin(), v.end());
                expectedArea += octagonArea;
            }
        for (double r : c.diamondRadii)
            for (const QPointF& p : {points.front(), points.back()}) {
                const auto v = diamondAround(p, r);
                expectedCorners.insert(expectedCorners.end(), v.begin(), v.end());
                expectedArea += 2 * r * r;
            }
        double area = 0.0;
        for (const Primitive& polygon : polygons) {
            // Summing catches what the corner checks cannot, such as a mark drawn twice. With no
            // advice the expected sum is 3 * 0.0082 + 2 * 0.08 = 0.1846; the tolerance of 0.001 is
            // well below one octagon.
            area += polygonArea(polygon.vertices);
            for (const FeedbackVertex& v : polygon.vertices) {
                const bool known = std::any_of(
                    expectedCorners.begin(), expectedCorners.end(),
                    [&](const QPointF& q) { return near(v.x, q.x()) && near(v.y, q.y()); });
                EXPECT_TRUE(known) << c.name << ": stray polygon corner " << v.x << "," << v.y;
            }
        }
        EXPECT_NEAR(area, expectedArea, 1e-3) << c.name;
        // The reverse direction of the check above: no corner was stray, and now no expected
        // corner may be absent.
        for (const QPointF& q : expectedCorners) {
            bool drawnCorner = false;
            for (const Primitive& polygon : polygons)
                for (const FeedbackVertex& v : polygon.vertices)
                    drawnCorner = drawnCorner || (near(v.x, q.x()) && near(v.y, q.y()));
            EXPECT_TRUE(drawnCorner) << c.name << ": missing corner " << q.x() << "," << q.y();
        }

        // End marks: the first and the last point as points, in the end colour.
        const auto marks = ofKind(drawn, Primitive::Point);
        // Must hold before the loop indexes the two marks. Points are expected only as end marks,
        // so a stray one fails here as well.
        ASSERT_EQ(marks.size(), c.endMarks ? 2u : 0u) << c.name;
        if (c.endMarks) {
            // Without advice for the end points the expected value is 0, so all four components,
            // alpha included, must come out as zero.
            const RenderAdviceColor colour = RenderAdviceColor::fromValue(c.endMarkColour);
            for (int m = 0; m < 2; ++m) {
                const QPointF& p = m == 0 ? points.front() : points.back();
                const FeedbackVertex& v = marks[m].vertices[0];
                EXPECT_TRUE(near(v.x, p.x()) && near(v.y, p.y())) << c.name << ": mark " << m;
                EXPECT_TRUE(near(v.r, colour.red / 255.0, 1e-3) &&
                            near(v.g, colour.green / 255.0, 1e-3) &&
                            near(v.b, colour.blue / 255.0, 1e-3) &&
                            near(v.a, colour.alpha / 255.0, 1e-3))
                    << c.name << ": mark colour";
            }
        }

        // The end colour is asked with advice alone; everything else is asked
        // with hasAdvice first.
        for (size_t i = 0; i < advisor.calls.size(); ++i) {
            const RecordingAdvisor::Call& call = advisor.calls[i];
            // Entries with this flag are the hasAdvice questions themselves; the rule applies to
            // the requests for a value that follow them.
            if (call.has)
                continue;
            if (call.property == RenderAdviceProperty::Color &&
                call.part == RenderAdvicePart::EndPoints) {
                // The end colour may be requested only when end marks are drawn; otherwise the
                // question is itself an error.
                EXPECT_TRUE(c.endMarks) << c.name;
                continue;
            }
            // A value request cannot be the very first call, and the check of the preceding entry
            // needs one to exist.
            ASSERT_GT(i, 0u) << c.name;
            EXPECT_TRUE(advisor.calls[i - 1].has && advisor.calls[i - 1].property == call.property)
                << c.name << ": advice " << call.property << " without hasAdvice";
        }
    }
}

// Lit rows of one pixel column, bottom to top, as 'c' (line colour), 'w'
// (white glow) or '.' (background).
std::string column(testutil::GlCanvas& canvas, int x, int fromRow, int toRow)
{
    std::string rows;
    // Both limits are included, so rows 15 to 25 give 11 characters, with row 20 in the middle.
    // Colours must match exactly; a blended pixel becomes a question mark and fails the
    // comparison. Alpha is not looked at.
    for (int row = fromRow; row <= toRow; ++row) {
        const QRgb p = canvas.pixel(x, row);
        if (qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255)
            rows += 'w';
        else if (qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0)
            rows += 'c';
        else if (qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0)
            rows += '.';
        else
            rows += '?';
    }
    return rows;
}

TEST(SegmentDrawing, LineWidthFactorWidensTheLineAndItsGlow)
{
    // A horizontal line through the centres of row 20; its points lie on
    // whole x, so the tiny point marks cover no pixel centre.
    const std::vector<QPointF> points = {QPointF(10, 20.5), QPointF(30, 20.5), QPointF(50, 20.5)};
    struct Case
    {
        int factor;  // 0: no advice
        bool highlighted;
        const char* rows15to25;
    };
    // The glow spans three times the width of the line: with factor 1 it covers rows 19 to 21
    // around row 20, and with factor 3 rows 16 to 24 around rows 19 to 21. The line stays on top,
    // so the glow has to be drawn first. Factor 1 must look the same as no factor.
    const Case cases[] = {
        {0, false, ".....c....."},
        {1, false, ".....c....."},
        {3, false, "....ccc...."},
        {1, true, "....wcw...."},
        {3, true, ".wwwcccwww."},
    };
    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    for (const Case& c : cases) {
        ASSERT_TRUE(canvas.makeCurrent());
        canvas.clear();
        Contours contours(1, {{0, 2.0f, points}});
        RecordingAdvisor advisor;
        // Smoothed edges would give partly covered pixels, which the exact colour comparison
        // cannot classify.
        advisor.answer(RenderAdviceProperty::Antialiasing, 0);
        advisor.answer(RenderAdviceProperty::Color, argb(255, 255, 0, 0));
        if (c.factor)
            advisor.answer(RenderAdviceProperty::LineWidthFactor, unsigned(c.factor));
        if (c.highlighted)
            advisor.answer(RenderAdviceProperty::Highlighted, 1);
        contours.object.draw(&advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, 2.0f, 2.0f);
        // Both columns lie halfway along an edge, one for each of the two edges, away from the
        // marks on the points.
        for (int x : {20, 40})
            EXPECT_EQ(column(canvas, x, 15, 25), c.rows15to25)
                << "factor " << c.factor << (c.highlighted ? " highlighted" : "") << " x " << x;
        expectSegmentStateRestored("after the width test");
    }
}

TEST(SegmentDrawing, DashedLineLeavesGaps)
{
    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    for (bool dashed : {false, true}) {
        ASSERT_TRUE(canvas.makeCurrent());
        canvas.clear();
        Contours contours(1, {{0, 2.0f, {QPointF(10, 20.5), QPointF(50, 20.5)}}});
        RecordingAdvisor advisor;
        advisor.answer(RenderAdviceProperty::Antialiasing, 0);
        advisor.answer(RenderAdviceProperty::Color, argb(255, 255, 0, 0));
        // The plain run gives the advice with value 0 instead of withholding it, so the answer
        // itself must be honoured.
        advisor.answer(RenderAdviceProperty::Dashed, dashed ? 1 : 0);
        contours.object.draw(&advisor, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, 2.0f, 2.0f);
        int lit = 0;
        // Counts 40 pixels, five full repeats of the 8-pixel pattern, so the result is 5 * 3 = 15
        // wherever in the pattern the line starts. A length that is no multiple of 8 would make it
        // depend on that start.
        for (int x = 10; x < 50; ++x)
            lit += qRed(canvas.pixel(x, 20)) == 255;
        if (dashed) {
            // The pattern 0xE0E0 lights 3 of every 8 pixels.
            EXPECT_EQ(lit, 15);
        } else {
            EXPECT_EQ(lit, 40);
        }
    }
}

// ---------------------------------------------------------------- loft

struct Triangle
{
    // First index the vertex in drawing order, second index x, y, z. The loft test compares this
    // order too.
    float v[3][3];
};

std::vector<Triangle> triangles(const std::vector<Primitive>& drawn)
{
    std::vector<Triangle> result;
    for (const Primitive& p : drawn) {
        EXPECT_EQ(p.kind, Primitive::Polygon);
        EXPECT_EQ(p.vertices.size(), 3u);
        // Keeps the copy below from reading missing vertices. The skipped primitive also leaves
        // the result short, so the callers' count checks see it.
        if (p.vertices.size() != 3)
            continue;
        Triangle t;
        for (int i = 0; i < 3; ++i) {
            t.v[i][0] = p.vertices[i].x;
            t.v[i][1] = p.vertices[i].y;
            t.v[i][2] = p.vertices[i].z;
        }
        result.push_back(t);
    }
    return result;
}

TEST(FragmentLoft, DrawsTheStripBetweenConsecutiveSlices)
{
    using P = QPointF;
    // The lower polyline at z = 1 and the upper one at z = 2, in the canvas
    // away from its edges.
    const std::vector<P> lower = {P(10, 10), P(20, 10), P(30, 10)};
    const std::vector<P> upper = {P(10, 20), P(30, 20)};
    const std::vector<P> upperReversed = {P(30, 20), P(10, 20)};
    using T = std::vector<std::vector<float>>;
    // Triangles (a, b, a2) when the lower line advances, (b, b2, a) when
    // the upper one does; the nearer diagonal decides.
    const std::vector<T> strip = {
        {{10, 10, 1}, {10, 20, 2}, {20, 10, 1}},
        {{10, 20, 2}, {30, 20, 2}, {20, 10, 1}},
        {{20, 10, 1}, {30, 20, 2}, {30, 10, 1}},
    };
    struct Case
    {
        const char* name;
        std::vector<SegmentShape> segments;
        std::vector<T> expected;
    };
    std::vector<T> twoBands = strip;
    // In the second band both diagonals are equally long, and these triangles fix that the upper
    // line then advances first. Seen along z the band is edge-on and covers no pixels, so only
    // feedback can check it.
    twoBands.push_back({{10, 20, 3}, {30, 20, 3}, {10, 20, 2}});
    twoBands.push_back({{10, 20, 2}, {30, 20, 3}, {30, 20, 2}});
    const Case cases[] = {
        {"one segment draws nothing", {{0, 1.0f, lower}}, {}},
        {"two segments at one slice draw nothing", {{0, 1.0f, lower}, {0, 1.0f, upper}}, {}},
        {"one segment on each of two slices", {{0, 1.0f, lower}, {0, 2.0f, upper}}, strip},
        {"upper slice listed first", {{0, 2.0f, upper}, {0, 1.0f, lower}}, strip},
        {"upper line drawn the other way", {{0, 1.0f, lower}, {0, 2.0f, upperReversed}}, strip},
        {"three slices draw two bands",
         {{0, 1.0f, lower}, {0, 2.0f, upper}, {0, 3.0f, upper}}, twoBands},
    };

    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    ASSERT_TRUE(canvas.makeCurrent());
    for (const Case& c : cases) {
        Contours contours(1, c.segments);
        RecordingAdvisor advisor;
        advisor.answer(RenderAdviceProperty::Color, argb(255, 255, 0, 0));
        // Green before drawing shows whether the fragment's red was applied, including where no
        // triangle comes out.
        glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        const auto drawn = triangles(feedback([&] { contours.object.draw3D(&advisor); }));
        // Stops before the expected triangles are indexed. For the cases that draw nothing both
        // lists are empty and only the state checks remain.
        ASSERT_EQ(drawn.size(), c.expected.size()) << c.name;
        for (size_t t = 0; t < drawn.size(); ++t)
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(drawn[t].v[i][k], c.expected[t][i][k], 1e-4)
                        << c.name << ": triangle " << t << " vertex " << i;
        // Lofting needs lighting, but the flat contours drawn in the same context would change
        // their look if any of these stayed on.
        for (GLenum capability : {GL_LIGHTING, GL_LIGHT0, GL_NORMALIZE, GL_DEPTH_TEST})
            EXPECT_FALSE(glIsEnabled(capability)) << c.name;
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        // The number of segments decides, not the number of slices: two segments on one slice draw
        // nothing, yet the colour has been set. Unlike the contour fill, the loft does not put the
        // previous colour back.
        const bool asked = c.segments.size() >= 2;
        EXPECT_EQ(colour[0], asked ? 1.0f : 0.0f) << c.name << ": the fragment colour stays";
        EXPECT_EQ(colour[1], asked ? 0.0f : 1.0f) << c.name << ": the fragment colour stays";
    }
}

TEST(FragmentLoft, NormalsOfBothKindsOfTriangleFaceTheSameWay)
{
    // A flat strip rising from z = 1 to z = 2, lit by the default light along
    // +z. Its first pixel below lies in a triangle made by advancing the
    // lower line, the second in one made by advancing the upper line; a
    // normal turned the wrong way would leave one of them in ambient light.
    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    ASSERT_TRUE(canvas.makeCurrent());
    canvas.clear();
    // The strip climbs 1 mm over 30 mm, so its normals point almost straight along z and the light
    // reaches both kinds of triangle nearly head-on.
    Contours contours(1, {{0, 1.0f, {QPointF(10, 10), QPointF(30, 10), QPointF(50, 10)}},
                          {0, 2.0f, {QPointF(10, 40), QPointF(30, 40), QPointF(50, 40)}}});
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    // A null advisor is allowed here and leaves the current grey as the surface colour.
    contours.object.draw3D(nullptr);
    // The diagonal from (10,10) to (30,40) passes x = 13 at this height, left of the pixel, which
    // puts it in the lower kind of triangle. The other pixel lies left of the diagonal from
    // (30,10) to (50,40), hence in the upper kind.
    const QRgb lowerKind = canvas.pixel(18, 14);
    const QRgb upperKind = canvas.pixel(40, 36);
    // Ambient light alone gives 0.2 * 0.5 * 255 = 25.5, with 0.2 being GL's default ambient level.
    // The margin of 10 absorbs rounding and demands real diffuse light.
    EXPECT_GT(qRed(lowerKind), 0.2 * 0.5 * 255 + 10) << "lit beyond the ambient light";
    EXPECT_EQ(lowerKind, upperKind);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
}

TEST(FragmentLoft, LevelDrawnInMixedDirectionsIsWalkedInOrder)
{
    using P = QPointF;
    // The lower level is one line from x = 0 to 40 drawn as three segments:
    // the first forwards, the second and third backwards, each joining its
    // neighbour closely. The loft must follow the line from one end to the
    // other, never jumping back.
    const std::vector<SegmentShape> segments = {
        {0, 1.0f, {P(10, 10), P(20, 10)}},
        {0, 1.0f, {P(35, 10), P(25, 10)}},
        {0, 1.0f, {P(50, 10), P(36, 10)}},
        {0, 2.0f, {P(10, 30), P(50, 30)}},
    };
    auto canvasOwner = makeCanvas();
    testutil::GlCanvas& canvas = *canvasOwner;
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    ASSERT_TRUE(canvas.makeCurrent());
    Contours contours(1, segments);
    const auto drawn = triangles(feedback([&] { contours.object.draw3D(nullptr); }));
    // Three steps along the lower segments and one along the upper line.
    ASSERT_EQ(drawn.size(), 4u);
    // Below every x in use, so the first triangle passes whatever its position.
    float previousLowerX = -1.0f;
    for (const Triangle& t : drawn) {
        // The starting values are replaced by the triangle's one or two vertices on the lower
        // slice. A triangle that touched only the upper slice would keep FLT_MAX here and make the
        // next one fail.
        float lowerMin = FLT_MAX;
        float lowerMax = -FLT_MAX;
        for (const auto& v : t.v)
            if (near(v[2], 1.0)) {
                lowerMin = std::min(lowerMin, v[0]);
                lowerMax = std::max(lowerMax, v[0]);
            }
        EXPECT_GE(lowerMin, previousLowerX) << "the loft went back along the lower line";
        previousLowerX = lowerMin;
        // The longest lower segment runs from 36 to 50, which is 14, so a triangle along one
        // segment stays within this limit. A triangle with a single lower vertex has a span of 0.
        EXPECT_LE(lowerMax - lowerMin, 15.0f) << "a triangle spans a gap between segments";
    }
}

} // namespace
