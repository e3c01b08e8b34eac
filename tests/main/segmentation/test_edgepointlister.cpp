// The edge-point table: header lines, one line per point in slice order, the
// derived values t and theta, numbers in the "C" locale, refused objects and
// a failed stream.
#include "segmentation/EdgePointLister.h"

#include "segmentation/EdgePointExtractor.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"
#include "volumefixtures.h"

#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An extractor whose slices hold the given points (slice s gets the points
// whose z lies in [s, s + 1)).
class FixedPointsExtractor : public BasicSliceEdgePointExtractor
{
public:
    FixedPointsExtractor(VaroImageObject* source, std::vector<EdgePoint> points)
        : BasicSliceEdgePointExtractor(source)
        , m_points(std::move(points))
    {
        extract();
    }
    void extractSlice(int slice) override
    {
        clearSlice(slice);
        for (const EdgePoint& p : m_points)
            if (int(p.z()) == slice)
                storePoint(slice, p);
        finishSlice(slice);
    }

private:
    std::vector<EdgePoint> m_points;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

// A decimal comma and dot grouping, as a user's locale may have.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(EdgePointLister, ListsTheStepEdgeInTheCLocale)
{
    auto volume = makeVolume(10, 8, 1, [](int c, int, int) { return c < 4 ? 0 : c == 4 ? 128 : 255; });
    volume->setLabel("step");
    ConventionalSliceEdgePointExtractor extractor(volume.get());
    extractor.setLabel("edge points in step");

    EdgePointLister lister;
    EXPECT_EQ(lister.description(), "Text file");
    EXPECT_EQ(lister.mimeType(), "text/tab-separated-values");
    EXPECT_EQ(lister.extension(), "txt");
    EXPECT_TRUE(lister.canSerialize(&extractor));

    std::ostringstream out;
    out.imbue(std::locale(out.getloc(), new CommaPunct));
    ASSERT_TRUE(lister.serialize(&extractor, out));
    const std::vector<std::string> got = lines(out.str());
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "#edge points in step");
    EXPECT_EQ(got[1], "x\ty\tz\txS\tyS\tzS\ttheta\tt");
    for (int row = 1; row <= 6; ++row) {
        SCOPED_TRACE(row);
        std::vector<std::string> cells;
        std::istringstream line(got[size_t(row) + 1]);
        for (std::string c; std::getline(line, c, '\t');)
            cells.push_back(c);
        ASSERT_EQ(cells.size(), 8u);
        EXPECT_EQ(cells[0], "4.49804");
        EXPECT_EQ(cells[1], std::to_string(row) + ".5");
        EXPECT_EQ(cells[2], "0.5");
        EXPECT_NEAR(std::stod(cells[3]), -0.00196078, 1e-7);
        EXPECT_EQ(cells[4], "0");
        EXPECT_EQ(cells[5], "0");
        EXPECT_EQ(std::stod(cells[6]), 0.0);  // the gradient points along -x
        EXPECT_EQ(cells[7], cells[3]);        // t is the offset, signed
    }
    // The caller's stream keeps its own locale.
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(out.getloc()).decimal_point(), ',');
    EXPECT_EQ(out.str().back(), '\n');
}

TEST(EdgePointLister, DerivedValuesSlicesInOrderAndNoPoints)
{
    auto volume = makeVolume(3, 3, 2, [](int, int, int) { return 0; });
    // Full constructor: x, y, z, magnitude, gradient x/y/z, offsets x/y/z.
    FixedPointsExtractor extractor(volume.get(), {
        EdgePoint(1, 2, 1.5f, 1, 1, 0, 0, 0, 0, 0),         // slice 1: theta -pi
        EdgePoint(1, 2, 0.5f, 1, -1, 0, 0, 0.5f, 0, 0),     // slice 0: t 0.5
        EdgePoint(3, 4, 0.5f, 1, -1, 0, 0, -0.5f, 0, 0),    // slice 0: t -0.5
    });
    extractor.setLabel("fixed");
    std::ostringstream out;
    ASSERT_TRUE(EdgePointLister().serialize(&extractor, out));
    const std::vector<std::string> expected = {
        "#fixed",
        "x\ty\tz\txS\tyS\tzS\ttheta\tt",
        // theta of a gradient along -x is atan(-0): written as -0.
        "1\t2\t0.5\t0.5\t0\t0\t-0\t0.5",
        "3\t4\t0.5\t-0.5\t0\t0\t-0\t-0.5",
        "1\t2\t1.5\t0\t0\t0\t-3.14159\t0",
    };
    EXPECT_EQ(lines(out.str()), expected);

    FixedPointsExtractor empty(volume.get(), {});
    empty.setLabel("none");
    std::ostringstream none;
    ASSERT_TRUE(EdgePointLister().serialize(&empty, none));
    EXPECT_EQ(none.str(), "#none\nx\ty\tz\txS\tyS\tzS\ttheta\tt\n");
}

TEST(EdgePointLister, RefusesOtherObjectsAndReportsAFailedStream)
{
    EdgePointLister lister;
    auto volume = makeVolume(3, 3, 1, [](int, int, int) { return 0; });
    SlicedContoursObject contours;
    for (ImageObject* object : {static_cast<ImageObject*>(volume.get()),
                                static_cast<ImageObject*>(&contours), static_cast<ImageObject*>(nullptr)}) {
        EXPECT_FALSE(lister.canSerialize(object));
        std::ostringstream out;
        EXPECT_FALSE(lister.serialize(object, out));
        EXPECT_TRUE(out.str().empty());
    }
    // An edge-point set that is no slice extractor is offered but not written.
    EdgePointSet set;
    EXPECT_TRUE(lister.canSerialize(&set));
    std::ostringstream out;
    EXPECT_FALSE(lister.serialize(&set, out));
    EXPECT_TRUE(out.str().empty());

    ConventionalSliceEdgePointExtractor extractor(volume.get());
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    EXPECT_FALSE(lister.serialize(&extractor, full));
}
