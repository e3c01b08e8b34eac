// Contours are edited in the user-interface thread while a worker thread (the
// rasterizer) draws them: a reader holding the structure lock must always see
// consistent lists and live segments, whatever the editing thread adds,
// merges, moves or deletes meanwhile.
#include "segmentation/SlicedContours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// What one pass of the reader saw; the checks are made in the test thread.
struct ReaderStats {
    std::atomic<long> passes{0};
    std::atomic<long> segmentsSeen{0};
    std::atomic<long> badPoints{0};  // points or positions no edit ever produced
};

// Every point the editor writes has 0 <= x < 1000 and 0 <= y < 1000, and
// every slice position is a whole number from 0 to 9.
bool plausible(const QPointF& p)
{
    return p.x() >= 0 && p.x() < 1000 && p.y() >= 0 && p.y() < 1000;
}

void readPass(SlicedContoursObject& object, ReaderStats& stats)
{
    {
        SlicedContoursReadLocker lock(&object);
        for (int f = 0; f < object.fragmentCount(); ++f) {
            SlicedContoursFragment* fragment = object.fragment(f);
            for (int s = 0; s < fragment->segmentCount(); ++s) {
                SlicedContoursSegment* segment = fragment->segment(s);
                ++stats.segmentsSeen;
                const float z = segment->z();
                if (z < 0 || z > 9 || z != std::floor(z))
                    ++stats.badPoints;
                for (const QPointF& p : segment->pointsSnapshot())
                    if (!plausible(p))
                        ++stats.badPoints;
                const int n = segment->pointCount();
                for (int k = 0; k < n; ++k)
                    segment->point(k);  // may shrink meanwhile: then (0, 0)
                segment->length();
                segment->lastPoint();
            }
        }
        for (int c = 0; c < object.contourCount(); ++c) {
            SlicedContour* contour = object.contour(c);
            for (int f = 0; f < contour->fragmentCount(); ++f)
                contour->fragment(f)->segmentCount();
        }
        // Operations that lock for themselves nest inside the held read lock.
        object.draw(nullptr, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, 2.0f, 2.0f);
        object.extentX();
    }
    // And without an outer lock.
    float z = object.firstSlicePosition();
    for (int guard = 0; guard < 20 && object.nextSlicePosition(z) != z; ++guard)
        z = object.nextSlicePosition(z);
    object.previousSlicePosition(z);
    object.hasContent();
    object.extentY();
    object.extentZ();
    ++stats.passes;
}

TEST(SlicedContoursConcurrency, ReaderThreadSeesConsistentStructureWhileSegmentsChange)
{
    SlicedContoursObject object;
    SlicedContoursFragment* traced = object.newFragment("traced");
    SlicedContoursFragment* other = object.newFragment("other");
    SlicedContour* contour = object.newContour("region");
    contour->addFragment(traced);
    contour->addFragment(other);
    long objectUpdates = 0;
    QObject::connect(&object, &SlicedContoursObject::updated, [&](QObject*) { ++objectUpdates; });

    std::atomic<bool> stop{false};
    ReaderStats stats;
    std::thread reader([&] {
        while (!stop.load())
            readPass(object, stats);
    });

    std::vector<SlicedContoursSegment*> live;
    for (int round = 0; round < 400; ++round) {
        const float z = static_cast<float>(round % 10);
        const double x0 = (round % 50) * 10.0;
        // Trace a new polyline.
        SlicedContoursSegment* segment = traced->newSegment(QPointF(x0, 10), z);
        for (int k = 1; k < 12; ++k)
            segment->appendPoint(QPointF(x0 + k, 10 + (k % 2) * 3));
        // Merge a stroke drawn over its middle (deletes the stroke).
        SlicedContoursSegment* stroke = traced->newSegment(QPointF(x0 + 3, 13.5), z);
        stroke->appendPoint(QPointF(x0 + 5, 20));
        stroke->appendPoint(QPointF(x0 + 7, 13.5));
        segment->mergeStroke(stroke, nullptr);
        live.push_back(segment);
        // A loose segment adopted by the other fragment.
        auto* adopted = new SlicedContoursSegment();
        adopted->setZ(z);
        adopted->appendPoint(QPointF(x0, 500));
        adopted->appendPoint(QPointF(x0 + 2, 502));
        other->addSegment(adopted);
        live.push_back(adopted);
        // Move one across, delete an old one, now and then add a fragment.
        if (round % 3 == 0 && live.size() > 4) {
            SlicedContoursSegment* moved = live[live.size() - 3];
            (moved->parent() == traced ? other : traced)->addSegment(moved);
        }
        if (live.size() > 20) {
            delete live.front();
            live.erase(live.begin());
        }
        if (round % 50 == 0)
            contour->addFragment(object.newFragment("extra"));
    }
    // Let the reader make a few more passes over the final state.
    const long before = stats.passes;
    RecordProperty("readerPassesWhileEditing", static_cast<int>(before));
    while (stats.passes < before + 3 && stats.passes < 1000000)
        std::this_thread::yield();
    stop.store(true);
    reader.join();

    EXPECT_GT(stats.passes, 0);
    EXPECT_GT(stats.segmentsSeen, 0);
    EXPECT_EQ(stats.badPoints, 0);
    EXPECT_GT(objectUpdates, 0);
    EXPECT_EQ(traced->segmentCount() + other->segmentCount(), static_cast<int>(live.size()));
}

} // namespace

namespace {

TEST(SlicedContoursConcurrencyDeathTest, ChangingTheStructureDuringOwnWalkStopsWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SlicedContoursObject object;
            SlicedContoursFragment* fragment = object.newFragment("f");
            SlicedContoursSegment* segment = fragment->newSegment(QPointF(), 1.0f);
            SlicedContoursReadLocker lock(&object);
            delete segment;
        },
        "changed during a walk");
}

} // namespace
