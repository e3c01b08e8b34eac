// The measurer's worker thread: requests during a pass coalesce into one
// more pass, destruction waits for the pass in progress, fragments deleted
// while they are measured are let go safely, and readers in the calling
// thread run beside the passes. Run under ThreadSanitizer as well.
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshDistanceMeasurer.h"

#include "meshfixtures.h"
#include "workerwait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using VARO::BRep::TriFace;

namespace {

// A gate the worker waits at, inside a pass (in the update signal that the
// swap emits), until the test opens it.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> entered{0};
    std::atomic<int> left{0};

    void pass()
    {
        ++entered;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
        ++left;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    void waitForEntry(int n)
    {
        while (entered.load() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

void fill(TriMeshFragment* fragment, const testutil::Faces& faces)
{
    for (const TriFace& f : faces)
        fragment->addFace(f);
}

struct Planes
{
    TriMeshObject owner;
    TriMeshFragment* base;
    TriMeshFragment* remote;
    Planes()
    {
        base = owner.createFragment("bone");
        remote = owner.createFragment("surface");
        fill(base, testutil::grid(5, 5, 10, 1.0, 10, 10));
        fill(remote, testutil::grid(0.3, 0.2, 12.5, 0.7, 30, 30));
    }
};

TEST(ThicknessMeasurerThread, RequestsDuringAPassGiveExactlyOneMorePass)
{
    Planes planes;
    TriMeshDistanceMeasurer measurer(planes.base, planes.remote, 1, "m", nullptr);
    ASSERT_TRUE(testutil::waitSettled(measurer));
    Gate gate;
    QObject::connect(&measurer, &GraphicsObject::updated, &measurer, [&] { gate.pass(); },
                     Qt::DirectConnection);
    measurer.remeasure();
    gate.waitForEntry(1);
    for (int i = 0; i < 50; ++i) {
        measurer.remeasure();
        measurer.remeasure(planes.base);
    }
    planes.base->announceRebuilt();  // the fragments' own signal asks too
    gate.release();
    // Idle: nothing requested and no pass running, so no pass can follow.
    ASSERT_TRUE(testutil::waitSettled(measurer));
    EXPECT_EQ(gate.left.load(), 2);
    EXPECT_TRUE(measurer.hasSample(Thickness::statisticKey(Thickness::Maximum)));
}

TEST(ThicknessMeasurerThread, DestructionWaitsForThePassInProgress)
{
    Planes planes;
    auto measurer = std::make_unique<TriMeshDistanceMeasurer>(planes.base, planes.remote, 2, "m", nullptr);
    ASSERT_TRUE(testutil::waitSettled(*measurer));
    Gate gate;
    QObject::connect(measurer.get(), &GraphicsObject::updated, measurer.get(), [&] { gate.pass(); },
                     Qt::DirectConnection);
    measurer->remeasure();
    gate.waitForEntry(1);
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        opened = true;
        gate.release();
    });
    measurer.reset();
    // The pass had finished and swapped before the destructor returned.
    EXPECT_TRUE(opened.load());
    EXPECT_EQ(gate.left.load(), 1);
    opener.join();
}

TEST(ThicknessMeasurerThread, FragmentsDeletedWhileMeasuredAreLetGo)
{
    const testutil::Faces base = testutil::icosphere(3, 10, {0, 0, 0});
    const testutil::Faces remote = testutil::icosphere(3, 12, {0.1, 0, 0});
    for (int round = 0; round < 12; ++round) {
        auto owner = std::make_unique<TriMeshObject>();
        TriMeshFragment* b = owner->createFragment("b");
        TriMeshFragment* r = owner->createFragment("r");
        fill(b, base);
        fill(r, remote);
        TriMeshDistanceMeasurer measurer(b, round % 3 == 2 ? b : r, round % 2 ? 2 : 0, "m", nullptr);
        if (round % 4 == 3)
            ASSERT_TRUE(testutil::waitSettled(measurer));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(round * 700));
        if (round % 2)
            owner.reset();  // both at once
        else
            delete b;  // the base alone
        EXPECT_EQ(measurer.base(), nullptr);
        ASSERT_TRUE(testutil::waitSettled(measurer));
        int samples = 0;
        for (auto it = measurer.sampleIterator(); it.hasNext(); it.next())
            ++samples;
        EXPECT_EQ(samples, 0) << round;
        EXPECT_TRUE(measurer.sources().size() <= 1);
    }
}

TEST(ThicknessMeasurerThread, ReadersRunBesidePasses)
{
    Planes planes;
    TriMeshDistanceMeasurer measurer(planes.base, planes.remote, 1, "m", nullptr);
    ASSERT_TRUE(testutil::waitSettled(measurer));
    std::atomic<bool> done{false};
    std::thread requester([&] {
        while (!done.load()) {
            measurer.remeasure();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // Reads until the worker has run a number of passes beside them (and
    // at least a number of reads were made), however fast either goes.
    std::atomic<long> passes{0};
    QObject::connect(&measurer, &GraphicsObject::updated, &measurer, [&] { ++passes; },
                     Qt::DirectConnection);
    int bad = 0, reads = 0;
    const Vector3d corner(5, 5, 10);
    while (passes.load() < 20 || reads < 50) {
        ++reads;
        bad += !measurer.hasSample(corner);
        bad += !(std::fabs(measurer.sample(corner, -1) - 2.5) < 1e-9);
        bad += !(std::fabs(measurer.sample(Thickness::statisticKey(Thickness::Mean), -1) - 2.5) < 1e-9);
        int count = 0;
        for (auto it = measurer.sampleIterator(); it.hasNext();) {
            it.next();
            ++count;
            bad += !(std::fabs(it.value() - (it.key()[2] == 3 && it.key()[0] == 0 ? 0.0 : 2.5)) < 1e-9);
        }
        bad += count != 11 * 11 + 4;
    }
    done = true;
    requester.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(reads, 10);
}

} // namespace
