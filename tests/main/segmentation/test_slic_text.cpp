// The tab-separated contour table: its layout, the order of the slice blocks,
// shared columns, numbers in the "C" locale, and failed streams.
#include "segmentation/SlicSerializers.h"

#include "segmentation/SlicedContours.h"

#include <gtest/gtest.h>

#include <fstream>
#include <locale>
#include <sstream>
#include <string>

namespace {

// A failed serialize is recorded as a non-fatal failure, and the text written so far is still
// returned for comparison.
std::string table(SlicedContoursObject& object)
{
    std::ostringstream out;
    EXPECT_TRUE(TextSlicSerializer().serialize(&object, out));
    return out.str();
}

// Under this facet 1.5 would print as 1,5 and 123456 as 123.456; the "\3" grouping means groups of
// three digits.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(ContourTable, TheKneeExample)
{
    SlicedContoursObject object;
    object.setLabel("knee");
    object.newFragment("bone")->newSegment(QPointF(0, 0), 1.5f)->appendPoint(QPointF(1, 0));
    object.newFragment("surface")->newSegment(QPointF(0, 2), 1.5f);

    TextSlicSerializer serializer;
    EXPECT_EQ(serializer.description(), "Text file");
    EXPECT_EQ(serializer.mimeType(), "text/tab-separated-values");
    EXPECT_EQ(serializer.extension(), "txt");
    EXPECT_TRUE(serializer.canSerialize(&object));

    std::ostringstream out;
    // The locale takes ownership of the facet through its reference count, so nothing here deletes
    // it. The expected text still has 1.5, so the serializer may not format numbers with the
    // locale it finds on the stream.
    out.imbue(std::locale(out.getloc(), new CommaPunct));
    ASSERT_TRUE(serializer.serialize(&object, out));
    // Each fragment takes an x and a y column with its label above the x. Row n holds the n-th
    // point of each fragment, so in the second row surface, with one point, leaves two empty
    // cells.
    EXPECT_EQ(out.str(), "knee\n"
                         "z\tbone\t\tsurface\n"
                         "1.5\t0\t0\t0\t2\n"
                         "1.5\t1\t0\t\t\n");
}

TEST(ContourTable, BlocksInFirstMetOrderAndSharedColumns)
{
    struct Case {
        const char* name;
        void (*build)(SlicedContoursObject&);
        const char* expected;
    };
    const Case cases[] = {
        {"positions in the order first met, not sorted",
         [](SlicedContoursObject& o) {
             o.setLabel("o");
             SlicedContoursFragment* a = o.newFragment("a");
             a->newSegment(QPointF(1, 1), 3.0f);
             a->newSegment(QPointF(2, 2), 1.0f);
             // Fragment b has no segment at 1, yet keeps its header and two empty cells in that
             // block.
             o.newFragment("b")->newSegment(QPointF(0.25, 1e-7), 3.0f);
         },
         "o\n"
         "z\ta\t\tb\n"
         "3\t1\t1\t0.25\t1e-07\n"
         "z\ta\t\tb\n"
         "1\t2\t2\t\t\n"},
        {"two segments of one fragment share its column pair",
         [](SlicedContoursObject& o) {
             o.setLabel("o");
             // The tab in the label reaches the header unescaped, which is why the expected header
             // has three cells.
             SlicedContoursFragment* a = o.newFragment("a\tb");
             a->newSegment(QPointF(1, 2), 0.5f)->appendPoint(QPointF(3, 4));
             // Numbers carry six significant digits, so 123456.7 comes out as 123457.
             a->newSegment(QPointF(123456.7, -0.001), 0.5f);
         },
         "o\n"
         "z\ta\tb\n"
         "0.5\t1\t2\n"
         "0.5\t3\t4\n"
         "0.5\t123457\t-0.001\n"},
        {"an object without segments writes its label only",
         [](SlicedContoursObject& o) {
             o.setLabel("empty");
             o.newFragment("a");
             o.newContour("c");
         },
         "empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlicedContoursObject object;
        c.build(object);
        EXPECT_EQ(table(object), c.expected);
    }
}

TEST(ContourTable, RefusesOtherObjectsAndReportsAFailedStream)
{
    TextSlicSerializer serializer;
    EXPECT_FALSE(serializer.canSerialize(nullptr));
    std::ostringstream out;
    EXPECT_FALSE(serializer.serialize(nullptr, out));
    EXPECT_TRUE(out.str().empty());

    SlicedContoursObject object;
    object.newFragment("a")->newSegment(QPointF(1, 2), 0.5f);
    // On Linux this device opens normally but refuses written data. So short a text can sit in the
    // stream's buffer, so serialize has to flush before it judges the result.
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    EXPECT_FALSE(serializer.serialize(&object, full));
}
