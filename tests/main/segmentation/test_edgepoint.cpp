// Edge points and the slice edge-point extractors: sub-pixel positions and
// gradients found on small synthetic slices, the candidate threshold, queries
// by position, extents, and recovery from failed allocations.
#include "segmentation/EdgePointExtractor.h"
#include "views/VaroImageObject.h"
#include "volumefixtures.h"

#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <new>
#include <string>
#include <vector>

namespace {

// Kept as float so that it is the same rounded value a float angle of -pi has. That float lies
// slightly below the double -pi, so the lower bound check on theta below would fail against a
// double constant.
const float kPi = 3.14159265358979323846f;

// Columns 0-3 at 0, column 4 at 128, columns 5-9 at 255 (10 x 8).
int stepValue(int c, int, int)
{
    // The 128 makes the step slightly lopsided: the difference between left and right neighbour is
    // 128 at column 3, 255 at column 4 and 127 at column 5. Column 4 is the peak, and the surplus
    // of 1 on the left gives a small but known sub-pixel shift.
    return c < 4 ? 0 : c == 4 ? 128 : 255;
}

// Parameters of the StepEdge tests: a name for the test's suffix and the voxel size along each
// axis.
struct SpacingCase {
    const char* name;
    float sx, sy, sz;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SpacingCase; without it a failing case would be shown as raw bytes.
void PrintTo(const SpacingCase& c, std::ostream* os)
{
    *os << c.sx << " x " << c.sy << " x " << c.sz;
}

class StepEdge : public ::testing::TestWithParam<SpacingCase> {};

// Runs the same step at several spacings. Positions and extents must scale with the spacing, while
// sub-pixel offsets, gradient and magnitude must not.
TEST_P(StepEdge, YieldsOnePointPerInteriorRowAtTheSubPixelPeak)
{
    const SpacingCase sp = GetParam();
    auto volume = makeVolume(10, 8, 1, stepValue, sp.sx, sp.sy, sp.sz);
    ConventionalSliceEdgePointExtractor extractor(volume.get());

    // The extractor has its points as soon as it is constructed; no separate call to start the
    // extraction is needed.
    ASSERT_EQ(extractor.sliceCount(), 1);
    const QList<EdgePoint*>& points = extractor.edgePoints(0);
    // Rows 0 and 7 have no neighbour on one side, which leaves 6 of the 8 rows. The ASSERT also
    // protects the indexing by row below.
    ASSERT_EQ(points.size(), 6);
    // Parabola through 128, 255, 127: (128 - 127) / (2 * (128 - 2 * 255 + 127)) = 1 / -510 =
    // -0.00196 pixels. Added to the centre at 4.5 this gives the 4.498039 expected for x.
    const float offset = -0.5f / 255.0f;  // -0.00196: the fit's peak left of column 4's centre
    for (int i = 0; i < points.size(); ++i) {
        const EdgePoint* p = points[i];
        const int row = i + 1;
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_NEAR(p->x(), 4.498039f * sp.sx, 1e-5f * sp.sx);
        EXPECT_FLOAT_EQ(p->y(), (row + 0.5f) * sp.sy);
        EXPECT_FLOAT_EQ(p->z(), 0.5f * sp.sz);
        // The offsets are in pixels, so unlike x, y and z they are compared without the spacing.
        EXPECT_NEAR(p->xS(), offset, 1e-6f);
        EXPECT_EQ(p->yS(), 0.0f);
        EXPECT_EQ(p->zS(), 0.0f);
        // Magnitude and gradient are fractions of the grey range: the difference of 255 at column
        // 4 becomes 1. The gradient is negative although the grey values rise with x, so it points
        // from bright to dark.
        EXPECT_FLOAT_EQ(p->magnitude(), 1.0f);
        EXPECT_FLOAT_EQ(p->gradientX(), -1.0f);
        EXPECT_EQ(p->gradientY(), 0.0f);
        EXPECT_EQ(p->gradientZ(), 0.0f);
        EXPECT_EQ(p->theta(), 0.0f);
        EXPECT_NEAR(p->t(), offset, 1e-6f);
        EXPECT_FALSE(p->flag());
    }
    // The extents are the largest point coordinates, not the size of the volume: y ends at row 6's
    // centre, 6.5, although the slice has 8 rows.
    EXPECT_NEAR(extractor.extentX(), 4.498039f * sp.sx, 1e-5f * sp.sx);
    EXPECT_FLOAT_EQ(extractor.extentY(), 6.5f * sp.sy);
    EXPECT_FLOAT_EQ(extractor.extentZ(), 0.5f * sp.sz);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Spacings, StepEdge,
                         ::testing::Values(SpacingCase{"unit", 1.0f, 1.0f, 1.0f},
                                           SpacingCase{"anisotropic", 0.5f, 2.0f, 3.0f}),
                         [](const ::testing::TestParamInfo<SpacingCase>& info) {
                             return std::string(info.param.name);
                         });

// Checks what the extractor takes over from its source and what remains once the source is gone.
TEST(EdgePointExtractor, IsLabelledAfterItsSourceAndListsIt)
{
    auto volume = makeVolume(10, 8, 2, stepValue, 0.25f, 0.5f, 3.0f);
    ConventionalSliceEdgePointExtractor extractor(volume.get());

    EXPECT_EQ(extractor.label(), QString("edge points in Unnamed Image"));
    EXPECT_EQ(extractor.kind(), 0);
    EXPECT_EQ(extractor.imageKind(), 0);
    ASSERT_EQ(extractor.sources().size(), 1);
    EXPECT_EQ(extractor.sources().first(), volume.get());
    EXPECT_FLOAT_EQ(extractor.granularity(), volume->granularity());
    // Slice 1 gets the same points as slice 0, at its own centre.
    ASSERT_EQ(extractor.sliceCount(), 2);
    ASSERT_EQ(extractor.edgePoints(1).size(), 6);
    // Slice 1 at a spacing of 3 has its centre at (1 + 0.5) * 3 = 4.5.
    EXPECT_FLOAT_EQ(extractor.edgePoints(1).first()->z(), 4.5f);

    // The points outlive nothing they point to: closing the volume leaves an
    // extractor without sources whose points are still there.
    volume.reset();
    EXPECT_TRUE(extractor.sources().isEmpty());
    // Without a source the granularity falls back to 1.
    EXPECT_FLOAT_EQ(extractor.granularity(), 1.0f);
    std::unique_ptr<QList<EdgePoint*>> near(extractor.edgePointsNear(1.125f, 2.0f, 4.5f, 0.25f));
    // Rows 3 and 4 lie at y = 3.5 * 0.5 = 1.75 and 4.5 * 0.5 = 2.25, both exactly 0.25 from the
    // asked 2.0, so the closed bounds matter here. The z of 4.5 must still lead to slice 1 with
    // the volume gone.
    EXPECT_EQ(near->size(), 2);  // rows 3 and 4 of slice 1, found without the source
}

TEST(EdgePointExtractor, TakesAnyImageObjectAndExtractsOnlyFromVolumes)
{
    // The main window hands over the selected object as an image object.
    auto volume = makeVolume(10, 8, 2, stepValue);
    // A plain image object has a label but no voxels: the extractor is still named after it, yet
    // has no slices and does not list it as a source.
    ImageObject notAVolume(QString("notes"), nullptr);
    struct Case {
        const char* name;
        ImageObject* source;
        const char* label;
        int slices;
    };
    const Case cases[] = {
        {"volume", volume.get(), "edge points in Unnamed Image", 2},
        {"other image object", &notAVolume, "edge points in notes", 0},
        {"none", nullptr, "edge points in ", 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ConventionalSliceEdgePointExtractor extractor(tc.source);
        EXPECT_EQ(extractor.label(), QString(tc.label));
        ASSERT_EQ(extractor.sliceCount(), tc.slices);
        EXPECT_EQ(extractor.sources().size(), tc.slices ? 1 : 0);
        std::unique_ptr<QList<EdgePoint*>> near(extractor.edgePointsNear(4.5f, 2.5f, 0.5f, 1.0f));
        // The window of 1 around y = 2.5 takes in rows 1 to 3 at 1.5, 2.5 and 3.5. Without slices
        // the answer is an empty list, not null.
        EXPECT_EQ(near->size(), tc.slices ? 3 : 0);
    }
}

// The constant slice has no gradient, and a slice less than three pixels wide or high has no
// interior pixel. The slices still count, each with an empty list, and the extents stay 0.
TEST(EdgePointExtractor, FlatOrTooSmallSlicesYieldNoPoints)
{
    struct Case {
        const char* name;
        int width, height;
        std::function<int(int, int, int)> value;
    };
    const Case cases[] = {
        {"constant grey", 10, 8, [](int, int, int) { return 100; }},
        {"two columns", 2, 8, [](int c, int, int) { return c ? 255 : 0; }},
        {"two rows", 10, 2, stepValue},
        {"one pixel", 1, 1, [](int, int, int) { return 255; }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto volume = makeVolume(tc.width, tc.height, 3, tc.value);
        ConventionalSliceEdgePointExtractor extractor(volume.get());
        ASSERT_EQ(extractor.sliceCount(), 3);
        for (int s = 0; s < 3; ++s)
            EXPECT_TRUE(extractor.edgePoints(s).isEmpty());
        EXPECT_EQ(extractor.extentX(), 0.0f);
        EXPECT_EQ(extractor.extentY(), 0.0f);
        EXPECT_EQ(extractor.extentZ(), 0.0f);
    }
}

TEST(EdgePointExtractor, CandidateNeedsMagnitudeAboveFive)
{
    // Columns 0-3 at 0, column 4 at `middle`, columns 5-9 at `high`: column 4
    // has magnitude `high`, its neighbours less; the peak is exactly centred.
    struct Case {
        int middle, high;
        int pointsPerRow;
    };
    // The threshold is exclusive: a magnitude of exactly 5 gives nothing, 6 gives one point per
    // row. With 3 and 6 the differences are 3, 6, 3, so the fit adds no offset and x stays at 4.5.
    const Case cases[] = {{2, 5, 0}, {3, 6, 1}};
    for (const Case& tc : cases) {
        SCOPED_TRACE("magnitude " + std::to_string(tc.high));
        auto volume = makeVolume(10, 8, 1, [&tc](int c, int, int) {
            return c < 4 ? 0 : c == 4 ? tc.middle : tc.high;
        });
        ConventionalSliceEdgePointExtractor extractor(volume.get());
        const QList<EdgePoint*>& points = extractor.edgePoints(0);
        ASSERT_EQ(points.size(), 6 * tc.pointsPerRow);
        for (const EdgePoint* p : points) {
            EXPECT_FLOAT_EQ(p->x(), 4.5f);
            EXPECT_FLOAT_EQ(p->magnitude(), tc.high / 255.0f);
        }
    }
}

TEST(EdgePointExtractor, FullContrastDiagonalStepStaysAStrongEdge)
{
    // Dark where c + r < 16, bright beyond: the true edge is x + y = 16.5. The
    // gradient is (-191, -191) on both sides, a magnitude of 270, beyond what
    // a byte holds.
    const int n = 18, k = 16;
    auto volume = makeVolume(n, n, 1, [](int c, int r, int) { return c + r >= k ? 255 : 0; });
    ConventionalSliceEdgePointExtractor extractor(volume.get());

    int inner = 0;
    for (const EdgePoint* p : extractor.edgePoints(0)) {
        // Away from the slice border (where the edge meets it) the points
        // hug the edge line with the full gradient.
        const int c = static_cast<int>(p->x()), r = static_cast<int>(p->y());
        if (c < 2 || r < 2 || c > n - 3 || r > n - 3)
            continue;
        SCOPED_TRACE("at " + std::to_string(c) + ", " + std::to_string(r));
        // The square root of 2 times 191 / 255 is about 1.06: a diagonal edge may exceed 1, so
        // magnitudes must not be clamped to the grey range.
        EXPECT_NEAR(p->magnitude(), std::sqrt(2.0f) * 191.0f / 255.0f, 1e-3f);
        EXPECT_FLOAT_EQ(p->gradientX(), -191.0f / 255.0f);
        EXPECT_FLOAT_EQ(p->gradientY(), -191.0f / 255.0f);
        // Pixel centres with c + r = 15 lie on x + y = 16, those with c + r = 16 on 17. Both must
        // move by about half a unit towards 16.5, some 0.25 per axis, so the truncation above
        // still yields the pixel the point came from.
        EXPECT_NEAR(p->x() + p->y(), k + 0.5f, 0.1f);
        ++inner;
    }
    // Both pixels next to the edge in every inner row and column give a point.
    EXPECT_EQ(inner, 2 * (n - 5) - 1);
}

// Theta is the full direction of the vector opposite to the gradient, in the half-open range from
// -pi to pi. Alpha is the arc tangent of gy / gx, so opposite gradients such as (1, 1) and (-1,
// -1) share the value pi/4, while vertical ones keep the sign of gy.
TEST(EdgePoint, ThetaAndAlphaFollowTheGradient)
{
    struct Case {
        float gx, gy;
        float theta, alpha;
    };
    const Case cases[] = {
        {-1.0f, 0.0f, 0.0f, 0.0f},           // vector (1, 0)
        {1.0f, 0.0f, -kPi, 0.0f},            // along -x: -pi, never +pi
        {0.0f, -1.0f, kPi / 2, -kPi / 2},    // vector (0, 1)
        {0.0f, 1.0f, -kPi / 2, kPi / 2},     // vector (0, -1)
        {-1.0f, -1.0f, kPi / 4, kPi / 4},    // vector (1, 1)
        {1.0f, 1.0f, -3 * kPi / 4, kPi / 4}, // vector (-1, -1)
        {-1.0f, 2.0f, -std::atan2(2.0f, 1.0f), -std::atan(2.0f)},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE("gradient " + std::to_string(tc.gx) + ", " + std::to_string(tc.gy));
        const EdgePoint p(1, 2, 3, 1, tc.gx, tc.gy, 0, 0, 0, 0);
        EXPECT_NEAR(p.theta(), tc.theta, 1e-6f);
        EXPECT_GE(p.theta(), -kPi);
        EXPECT_LT(p.theta(), kPi);
        EXPECT_NEAR(p.alpha(), tc.alpha, 1e-6f);
    }
}

// The size of t is the length of (xS, yS); its sign is negative when that offset points along the
// gradient. For (0.3, 0.4) and gradient (1, 1) the dot product is 0.7, so t is -0.5; a dot product
// of 0 counts as positive.
TEST(EdgePoint, TIsSignedAgainstTheGradient)
{
    struct Case {
        float xS, yS, gx, gy;
        float t;
    };
    const Case cases[] = {
        {0.5f, 0.0f, -1.0f, 0.0f, 0.5f},   // against the gradient
        {-0.5f, 0.0f, -1.0f, 0.0f, -0.5f}, // along it
        {0.3f, 0.4f, 1.0f, 1.0f, -0.5f},
        {0.3f, -0.3f, 1.0f, 1.0f, std::sqrt(0.18f)},  // across: counts as against
        {0.0f, 0.0f, -1.0f, 0.0f, 0.0f},
    };
    for (const Case& tc : cases) {
        const EdgePoint p(0, 0, 0, 1, tc.gx, tc.gy, 0, tc.xS, tc.yS, 0);
        EXPECT_NEAR(p.t(), tc.t, 1e-6f) << tc.xS << ", " << tc.yS;
    }
}

TEST(EdgePoint, ConstructorsFillTheFieldsInTheirOwnOrder)
{
    // Ten different values, so two swapped arguments or fields would show up as a wrong number at
    // their index.
    const EdgePoint full(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    const float got[] = {full.x(), full.y(), full.z(), full.magnitude(), full.gradientX(),
                         full.gradientY(), full.gradientZ(), full.xS(), full.yS(), full.zS()};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(got[i], i + 1.0f);
    EXPECT_FALSE(full.flag());

    // The short constructor takes position and magnitude; gradient and offsets start at 0, which
    // makes t 0 as well.
    const EdgePoint free(1, 2, 3, 0.5f);
    EXPECT_EQ(free.x(), 1.0f);
    EXPECT_EQ(free.y(), 2.0f);
    EXPECT_EQ(free.z(), 3.0f);
    EXPECT_EQ(free.magnitude(), 0.5f);
    EXPECT_EQ(free.gradientX(), 0.0f);
    EXPECT_EQ(free.gradientY(), 0.0f);
    EXPECT_EQ(free.xS(), 0.0f);
    EXPECT_EQ(free.t(), 0.0f);
    EXPECT_FALSE(free.flag());
}

// The z coordinate first selects one slice, then the tolerance applies to x, y and the distance to
// that slice's centre. A large tolerance therefore does not bring in neighbouring slices.
TEST(EdgePointExtractor, NearQueriesUseClosedIntervalsWithinTheSliceAtZ)
{
    // Spacing z 2, depth 3: slice centres at 1, 3 and 5. The step gives a
    // point at x = 4.498 in rows 1-6 (y = 1.5 ... 6.5) of every slice.
    auto volume = makeVolume(10, 8, 3, stepValue, 1.0f, 1.0f, 2.0f);
    ConventionalSliceEdgePointExtractor extractor(volume.get());

    struct Case {
        const char* name;
        float x, y, z, tolerance;
        std::vector<float> ys;  // rows found, all in the slice at z
        float sliceZ;
    };
    // Slice picking by z / 2: 3.5 gives 1.75, slice 1 with its centre 0.5 away. -0.5 gives -0.25,
    // which truncates to slice 0, but -2 gives -1 and 6 gives 3, both outside. Converting 1e30 or
    // NaN to an integer is undefined in C++, so such a z has to be sorted out before any
    // conversion.
    const Case cases[] = {
        {"bounds included", 4.5f, 3.5f, 3.0f, 1.0f, {2.5f, 3.5f, 4.5f}, 3.0f},
        {"z at the tolerance", 4.5f, 3.5f, 3.5f, 0.5f, {3.5f}, 3.0f},
        {"z beyond the tolerance", 4.5f, 3.5f, 3.625f, 0.5f, {}, 0.0f},
        {"x beyond the tolerance", 5.5f, 3.5f, 3.0f, 0.5f, {}, 0.0f},
        {"only the slice at z", 4.5f, 3.5f, 3.0f, 100.0f,
         {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}, 3.0f},
        {"z just below 0 is slice 0", 4.5f, 1.5f, -0.5f, 2.0f, {1.5f, 2.5f, 3.5f}, 1.0f},
        {"z below the volume", 4.5f, 3.5f, -2.0f, 100.0f, {}, 0.0f},
        {"z above the volume", 4.5f, 3.5f, 6.0f, 100.0f, {}, 0.0f},
        {"z far outside", 4.5f, 3.5f, 1e30f, 1e30f, {}, 0.0f},
        {"z not a number", 4.5f, 3.5f, std::nanf(""), 100.0f, {}, 0.0f},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::unique_ptr<QList<EdgePoint*>> found(
            extractor.edgePointsNear(tc.x, tc.y, tc.z, tc.tolerance));
        // Even without a hit the query returns a list, which the caller has to delete; the points
        // in it still belong to the extractor.
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), static_cast<int>(tc.ys.size()));
        for (int i = 0; i < found->size(); ++i) {
            EXPECT_FLOAT_EQ(found->at(i)->y(), tc.ys[static_cast<size_t>(i)]);
            EXPECT_FLOAT_EQ(found->at(i)->z(), tc.sliceZ);
        }
    }

    // Every answer is a new list holding the extractor's own points.
    std::unique_ptr<QList<EdgePoint*>> a(extractor.edgePointsNear(4.5f, 3.5f, 3.0f, 0.1f));
    std::unique_ptr<QList<EdgePoint*>> b(extractor.edgePointsNear(4.5f, 3.5f, 3.0f, 0.1f));
    std::unique_ptr<QList<EdgePoint*>> none1(extractor.edgePointsNear(0, 0, -9, 0));
    std::unique_ptr<QList<EdgePoint*>> none2(extractor.edgePointsNear(0, 0, -9, 0));
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(none1.get(), none2.get());
    ASSERT_EQ(a->size(), 1);
    // The lists differ but the pointers in them are the same, so a change to a point found this
    // way changes the extractor's own data.
    EXPECT_EQ(a->first(), b->first());
    EXPECT_TRUE(extractor.edgePoints(1).contains(a->first()));

    // Slice indices outside the volume name no points.
    const EdgePointExtractor& constant = extractor;
    // One below the first slice, one past the last of three, and far beyond; both the const and
    // the non-const overload have to check the range.
    for (int slice : {-1, 3, 1000}) {
        EXPECT_TRUE(extractor.edgePoints(slice).isEmpty()) << slice;
        EXPECT_TRUE(constant.edgePoints(slice).isEmpty()) << slice;
    }
}

// Fails allocations on request, as a machine out of memory would.
class StarvedExtractor : public BasicSliceEdgePointExtractor
{
public:
    // Extraction is started here and not left to a base constructor, where virtual calls would not
    // yet reach the overrides below and the failure settings would not be initialised.
    StarvedExtractor(VaroImageObject* source, int failingSlice, int failingPoint)
        : BasicSliceEdgePointExtractor(source), m_failingSlice(failingSlice),
          m_failingPoint(failingPoint)
    {
        extract();
    }
    void extractSlice(int slice) override
    {
        // Throws before the base class handles the slice, so that slice ends up without points; -1
        // matches no slice and turns this failure off.
        if (slice == m_failingSlice)
            throw std::bad_alloc();
        BasicSliceEdgePointExtractor::extractSlice(slice);
    }

protected:
    void storePoint(int slice, const EdgePoint& point) override
    {
        // The count runs on across slices and starts at 0. With 6 points per slice, number 8 is
        // the third point of slice 1; -1 matches no point.
        if (m_stored++ == m_failingPoint)
            throw std::bad_alloc();
        BasicSliceEdgePointExtractor::storePoint(slice, point);
    }

private:
    int m_failingSlice, m_failingPoint;
    int m_stored = 0;
};

TEST(EdgePointExtractor, FailedAllocationsAreReportedAndExtractionGoesOn)
{
    auto volume = makeVolume(10, 8, 3, stepValue);
    const std::string message = "Bad Alloc: std::bad_alloc\n";
    struct Case {
        const char* name;
        int failingSlice, failingPoint;
        std::vector<int> pointsPerSlice;
    };
    // A failing slice loses all its points, a failing point just itself: the later points of slice
    // 1 are still stored, leaving 5.
    const Case cases[] = {
        {"a whole slice", 1, -1, {6, 0, 6}},
        {"one point", -1, 8, {6, 5, 6}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ::testing::internal::CaptureStdout();
        // The output capture has to begin before this line, since the extraction and its message
        // happen during construction. Comparing the whole output also proves that the failure is
        // reported exactly once.
        StarvedExtractor extractor(volume.get(), tc.failingSlice, tc.failingPoint);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), message);
        ASSERT_EQ(extractor.sliceCount(), 3);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(extractor.edgePoints(s).size(), tc.pointsPerSlice[static_cast<size_t>(s)]);
        // The centre of slice 2, which shows that extraction reached the last slice after the
        // failure in slice 1.
        EXPECT_FLOAT_EQ(extractor.extentZ(), 2.5f);
    }
}

}  // namespace
