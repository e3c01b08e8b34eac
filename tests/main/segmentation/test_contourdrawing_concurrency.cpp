// The rasterizer draws contours in its worker thread while the user-interface
// thread edits them: filling, lofting, measuring and picking in another thread
// must only ever see whole segments, whatever is added, grown or deleted
// meanwhile. (Without a current GL context the GL calls do nothing; what is
// checked here is the walk over the data.)
#include "segmentation/SlicedContours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <thread>

namespace {

TEST(ContourDrawingConcurrency, DrawingAndPickingInAnotherThreadSurviveEdits)
{
    SlicedContoursObject object;
    SlicedContoursFragment* inner = object.newFragment("inner");
    SlicedContoursFragment* outer = object.newFragment("outer");
    SlicedContour* contour = object.newContour("region");
    contour->addFragment(inner);
    contour->addFragment(outer);

    std::atomic<bool> stop{false};
    std::atomic<long> passes{0};
    std::atomic<long> badAreas{0};
    std::thread reader([&] {
        while (!stop) {
            for (float z = 0.0f; z < 4.0f; z += 1.0f) {
                object.draw(nullptr, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, z, z);
                const float area = contour->area(z);
                // Every outline the editor makes lies in [0, 100] x [0, 100].
                if (!(area >= 0.0f && area <= 100.0f * 100.0f))
                    ++badAreas;
            }
            object.draw3D(nullptr);
            std::unique_ptr<QList<GraphicsObject*>> near(object.objectsNear(5, 5, 1, 50));
            object.endPointsNear(Vector3f(5, 5, 1), 50);
            object.pointsNear(Vector3f(5, 5, 1), 50);
            ++passes;
        }
    });

    for (int round = 0; round < 300; ++round) {
        const float z = float(round % 4);
        // Two halves of a square that meet at both ends, grown point by point.
        SlicedContoursSegment* a = inner->newSegment(QPointF(0, 0), z);
        SlicedContoursSegment* b = outer->newSegment(QPointF(10, 10), z);
        a->appendPoint(QPointF(10, 0));
        b->appendPoint(QPointF(0, 10));
        a->appendPoint(QPointF(10, 10));
        b->appendPoint(QPointF(0, 0));
        if (round % 3 == 0) {
            delete a;
        } else if (round % 3 == 1) {
            b->prependPoint(QPointF(5, 12));
            delete b;
        }
        if (inner->segmentCount() > 6)
            delete inner->segment(0);
        if (outer->segmentCount() > 6)
            delete outer->segment(0);
    }
    // Let the reader make a few passes over the final state as well.
    const long seen = passes;
    while (passes < seen + 3)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(badAreas, 0);
    EXPECT_GT(passes, 3);
}

} // namespace
