// Picking contours near a position for the contour tools: segments (each
// fragment listed before its segments) in half-open windows, end points and
// points in closed windows, all in fragment and segment order.
#include "segmentation/SlicedContours.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct SegmentShape
{
    int fragment;
    float z;
    std::vector<QPointF> points;
};

// An object with three fragments and the given segments, with the points put
// in as they are (prepending from the last keeps collinear points).
struct Contours
{
    SlicedContoursObject object;
    std::vector<SlicedContoursFragment*> fragments;
    std::vector<SlicedContoursSegment*> segments;

    explicit Contours(const std::vector<SegmentShape>& shapes)
    {
        for (int f = 0; f < 3; ++f)
            fragments.push_back(object.newFragment(QString("F%1").arg(f)));
        for (const SegmentShape& shape : shapes) {
            auto* segment = new SlicedContoursSegment();
            segment->setZ(shape.z);
            for (auto it = shape.points.rbegin(); it != shape.points.rend(); ++it)
                segment->prependPoint(*it);
            fragments.at(shape.fragment)->addSegment(segment);
            segments.push_back(segment);
        }
    }

    // "F<n>" for a fragment, "s<n>" for the n-th segment made.
    std::string nameOf(const GraphicsObject* object) const
    {
        for (size_t f = 0; f < fragments.size(); ++f)
            if (object == fragments[f])
                return "F" + std::to_string(f);
        for (size_t s = 0; s < segments.size(); ++s)
            if (object == segments[s])
                return "s" + std::to_string(s);
        return "?";
    }
    std::vector<std::string> names(const QList<GraphicsObject*>* list) const
    {
        std::vector<std::string> result;
        for (const GraphicsObject* object : *list)
            result.push_back(nameOf(object));
        return result;
    }
};

using P = QPointF;
using Names = std::vector<std::string>;

std::vector<std::vector<float>> asTriples(const QList<Vector3f>& points)
{
    std::vector<std::vector<float>> result;
    for (const Vector3f& v : points)
        result.push_back({v[0], v[1], v[2]});
    return result;
}

TEST(ContourPicking, ObjectsNearUseHalfOpenWindowsAndPutEachFragmentBeforeItsSegments)
{
    Contours contours({
        {0, 1.0f, {P(4, 5), P(4, 9)}},    // s0: z at the lower bound, x at the lower bound
        {0, 3.0f, {P(5, 5)}},             // s1: z at the upper bound
        {0, 2.0f, {P(6, 5)}},             // s2: x at the upper bound
        {0, 2.0f, {P(5, 4)}},             // s3: y at the lower bound
        {0, 2.0f, {P(5, 6)}},             // s4: y at the upper bound
        {1, 2.0f, {P(9, 9), P(5.5, 5.5)}},  // s5: its second point is near
        {2, 2.0f, {P(9, 9)}},             // s6: far
        {1, 2.5f, {P(4.5, 5)}},           // s7
    });
    struct Case
    {
        float x, y, z, tolerance;
        Names expected;
    };
    const Case cases[] = {
        {5, 5, 2, 1, {"F0", "s0", "s3", "F1", "s5", "s7"}},
        {5, 5, 2.5f, 0.6f, {"F0", "s1", "F1", "s5", "s7"}},
        {9, 9, 2, 0.5f, {"F1", "s5", "F2", "s6"}},
        {100, 100, 2, 1, {}},
        {5, 5, 2, 0, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QList<GraphicsObject*>> found(
            contours.object.objectsNear(c.x, c.y, c.z, c.tolerance));
        EXPECT_EQ(contours.names(found.get()), c.expected)
            << "around " << c.x << "," << c.y << "," << c.z << " within " << c.tolerance;
    }

    // A fragment asked alone, by coordinates or by point.
    std::unique_ptr<QList<GraphicsObject*>> byCoordinates(
        contours.fragments[0]->objectsNear(5, 5, 2, 1));
    std::unique_ptr<QList<GraphicsObject*>> byPoint(
        contours.fragments[0]->objectsNear(Vector3f(5, 5, 2), 1));
    EXPECT_EQ(contours.names(byCoordinates.get()), (Names{"F0", "s0", "s3"}));
    EXPECT_EQ(contours.names(byPoint.get()), (Names{"F0", "s0", "s3"}));

    // Every call gives a new list of its own, also when nothing is near.
    ImageObject* image = &contours.object;
    std::unique_ptr<QList<GraphicsObject*>> first(image->objectsNear(100, 100, 2, 1));
    std::unique_ptr<QList<GraphicsObject*>> second(image->objectsNear(100, 100, 2, 1));
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->isEmpty());
}

TEST(ContourPicking, EndPointsNearAreFirstAndLastPointsWithinTheToleranceInEveryAxis)
{
    Contours contours({
        {0, 2.0f, {P(4, 5), P(5, 5), P(6, 5)}},  // both ends at the bounds, middle not an end
        {0, 3.0f, {P(5, 5)}},                    // one point: listed once; z at the bound
        {0, 3.5f, {P(5, 5), P(5, 5.5)}},         // z too far
        {1, 2.0f, {P(5, 6.5), P(5, 4)}},         // only the last end is near
        {2, 1.0f, {P(5.5, 5), P(4.5, 5)}},       // both ends
    });
    struct Case
    {
        Vector3f point;
        float tolerance;
        std::vector<std::vector<float>> expected;
    };
    const Case cases[] = {
        {Vector3f(5, 5, 2), 1,
         {{4, 5, 2}, {6, 5, 2}, {5, 5, 3}, {5, 4, 2}, {5.5f, 5, 1}, {4.5f, 5, 1}}},
        {Vector3f(5, 5, 3.25f), 0.5f, {{5, 5, 3}, {5, 5, 3.5f}, {5, 5.5f, 3.5f}}},
        {Vector3f(5, 5, 2), 0.25f, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asTriples(contours.object.endPointsNear(c.point, c.tolerance)), c.expected)
            << "around " << c.point[0] << "," << c.point[1] << "," << c.point[2];
        // The object's answer is its fragments' answers one after the other.
        QList<Vector3f> concatenated;
        for (SlicedContoursFragment* fragment : contours.fragments)
            concatenated.append(fragment->endPointsNear(c.point, c.tolerance));
        EXPECT_EQ(asTriples(concatenated), c.expected);
    }
}

TEST(ContourPicking, PointsNearAreEveryPointWithinTheToleranceOnNearSlices)
{
    Contours contours({
        {0, 2.0f, {P(4, 5), P(5, 5), P(6, 5), P(7, 5)}},  // three in the window
        {0, 3.0f, {P(5, 6), P(5, 7)}},                    // z and y at the bounds
        {1, 3.5f, {P(5, 5)}},                             // z too far
        {2, 1.0f, {P(4, 4), P(6, 6), P(3, 3)}},
    });
    struct Case
    {
        Vector3f point;
        float tolerance;
        std::vector<std::vector<float>> expected;
    };
    const Case cases[] = {
        {Vector3f(5, 5, 2), 1,
         {{4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {5, 6, 3}, {4, 4, 1}, {6, 6, 1}}},
        {Vector3f(5, 5, 3.5f), 0, {{5, 5, 3.5f}}},
        {Vector3f(50, 5, 2), 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asTriples(contours.object.pointsNear(c.point, c.tolerance)), c.expected)
            << "around " << c.point[0] << "," << c.point[1] << "," << c.point[2];
        QList<Vector3f> concatenated;
        for (SlicedContoursFragment* fragment : contours.fragments)
            concatenated.append(fragment->pointsNear(c.point, c.tolerance));
        EXPECT_EQ(asTriples(concatenated), c.expected);
    }
}

} // namespace
