// Sparse sample objects: the sample map, the double buffer and its swap, a
// reader in another thread during writes and swaps, and the crosses drawn
// for the samples.
#include "views/SparselySampledImageObject.h"

#include "glcanvas.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Exact comparison without a tolerance: the points compared here are whole numbers that are stored
// and read back without arithmetic.
bool same(const Vector3d& a, const Vector3d& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Copies the samples out in iteration order, which for a QMap is ascending key order. With the
// double-buffered class this is the published map, so writes since the last swap don't appear.
std::vector<std::pair<Vector3d, double>> readAll(const SparselySampledImageObject& samples)
{
    std::vector<std::pair<Vector3d, double>> out;
    // QMapIterator holds its own implicitly shared copy of the map, so the walk below is
    // unaffected by later changes to the object.
    QMapIterator<Vector3d, double> it = samples.sampleIterator();
    while (it.hasNext()) {
        it.next();
        out.emplace_back(it.key(), it.value());
    }
    return out;
}

// Makes what was written visible to readers.
void publish(SparselySampledImageObject* samples)
{
    // The cast gives null for the single-map class, which turns this into a no-op there. That lets
    // one test body run against both classes.
    if (auto* doubled = dynamic_cast<DoubleBufferedSparselySampledImageObject*>(samples))
        doubled->swapBuffers();
}

} // namespace

TEST(SparseSamples, LastValueAtAPointWinsAndRemovalCountsOnce)
{
    // Both classes go through the same base pointer and the same checks; publish() is the one step
    // that differs in effect.
    for (bool doubleBuffered : {false, true}) {
        SCOPED_TRACE(doubleBuffered ? "double-buffered" : "single map");
        std::unique_ptr<SparselySampledImageObject> samples(
            doubleBuffered ? new DoubleBufferedSparselySampledImageObject("t", nullptr)
                           : new SparselySampledImageObject("t", nullptr));
        const Vector3d p(1.5, -2.0, 3.25);
        samples->setSample(p, 1.0);
        samples->setSample(p, 2.0);
        publish(samples.get());
        EXPECT_TRUE(samples->hasSample(p));
        // The fallback -7.0 differs from both written values, so a 2.0 here can come only from the
        // second write.
        EXPECT_EQ(samples->sample(p, -7.0), 2.0);
        EXPECT_EQ(readAll(*samples).size(), 1u);
        // This point differs from p in its third coordinate alone, so the lookup has to compare z
        // as well as x and y.
        EXPECT_FALSE(samples->hasSample(Vector3d(1.5, -2.0, 3.0)));
        EXPECT_EQ(samples->sample(Vector3d(1.5, -2.0, 3.0), -7.0), -7.0);

        // Removal works on the write buffer.
        const Vector3d q(0.0, 0.0, 0.0);
        samples->setSample(q, 3.0);
        // No publish() comes between the write and the removal. In the double-buffered case q is
        // therefore added to and taken from the map that readers don't see; the second call finds
        // nothing and returns 0.
        EXPECT_EQ(samples->removeSample(q), 1);
        EXPECT_EQ(samples->removeSample(q), 0);
    }
}

TEST(SparseSamples, SingleMapShowsWritesAtOnceInKeyOrderWithoutSignal)
{
    SparselySampledImageObject samples("t", nullptr);
    QSignalSpy spy(&samples, SIGNAL(updated()));
    // The points are inserted out of key order and each value is its insertion index, so the
    // values read back reveal the sorting. For example, (0, 5, 1) is third and carries 2.0.
    const std::vector<Vector3d> inserted = {Vector3d(1, 0, 0), Vector3d(0, 5, 5), Vector3d(0, 5, 1),
                                            Vector3d(0, -1, 9)};
    for (size_t i = 0; i < inserted.size(); ++i)
        samples.setSample(inserted[i], double(i));
    EXPECT_TRUE(samples.hasSample(Vector3d(0, 5, 1)));
    EXPECT_EQ(samples.sample(Vector3d(0, 5, 1), -1.0), 2.0);

    const auto all = readAll(samples);
    // Keys sort by x, then y, then z: the three points with x = 0 precede (1, 0, 0), y = -1
    // precedes y = 5, and z = 1 precedes z = 5.
    const std::vector<Vector3d> order = {Vector3d(0, -1, 9), Vector3d(0, 5, 1), Vector3d(0, 5, 5),
                                         Vector3d(1, 0, 0)};
    const std::vector<double> values = {3, 2, 1, 0};
    // A fatal check, because the loop indexes `all` by the length of `order`.
    ASSERT_EQ(all.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(same(all[i].first, order[i])) << i;
        EXPECT_EQ(all[i].second, values[i]) << i;
    }

    samples.clearSamples();
    EXPECT_TRUE(readAll(samples).empty());
    // Four writes and a clear have happened by now, and none of them may emit updated().
    EXPECT_EQ(spy.count(), 0);
}

TEST(SparseSamples, DoubleBufferShowsValuesOnlyAfterSwapWhichSignals)
{
    DoubleBufferedSparselySampledImageObject samples("t", nullptr);
    QSignalSpy spy(&samples, SIGNAL(updated()));
    const Vector3d p(1, 2, 3), q(4, 5, 6);
    EXPECT_TRUE(readAll(samples).empty());

    samples.setSample(p, 4.0);
    // hasSample, sample and the iterator must agree that p isn't there yet, since they all read
    // the published map.
    EXPECT_FALSE(samples.hasSample(p));
    EXPECT_EQ(samples.sample(p, -1.0), -1.0);
    EXPECT_TRUE(readAll(samples).empty());
    EXPECT_EQ(spy.count(), 0);

    samples.swapBuffers();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(samples.sample(p, -1.0), 4.0);

    // The next pass clears and fills the other map; readers keep the last
    // result until the next swap.
    samples.clearSamples();
    samples.setSample(q, 8.0);
    EXPECT_TRUE(samples.hasSample(p));
    // q sits in the write map while p is still published, so a reader can't see a mix of the two
    // passes.
    EXPECT_FALSE(samples.hasSample(q));

    samples.swapBuffers();
    EXPECT_EQ(spy.count(), 2);
    auto all = readAll(samples);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(same(all[0].first, q));
    EXPECT_EQ(all[0].second, 8.0);

    // A swap clears nothing: the map of the first pass comes back as it was.
    samples.swapBuffers();
    EXPECT_EQ(spy.count(), 3);
    // Because p is back, a writer has to call clearSamples() before filling a new pass; otherwise
    // points from two passes earlier would be published again.
    all = readAll(samples);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(same(all[0].first, p));
}

TEST(SparseSamples, IteratorKeepsItsSnapshotWhileTheWriterSwapsAndClears)
{
    DoubleBufferedSparselySampledImageObject samples("t", nullptr);
    // The first pass has y = 0 and value 1.0, the later refill y = 1 and value 2.0, so one stray
    // sample in the iteration shows in either check below.
    for (int i = 0; i < 100; ++i)
        samples.setSample(Vector3d(i, 0, 0), 1.0);
    samples.swapBuffers();

    // The iterator shares the published map's data. Clearing that map later has to detach from the
    // shared data instead of emptying what the iterator walks.
    QMapIterator<Vector3d, double> it = samples.sampleIterator();
    ASSERT_TRUE(it.hasNext());
    it.next();

    // The map being iterated becomes the write buffer and is cleared and
    // refilled.
    samples.swapBuffers();
    samples.clearSamples();
    for (int i = 0; i < 10; ++i)
        samples.setSample(Vector3d(i, 1, 0), 2.0);

    // Starts at 1 because one sample was already consumed before the swap.
    int seen = 1;
    while (it.hasNext()) {
        it.next();
        EXPECT_EQ(it.value(), 1.0);
        EXPECT_EQ(it.key()[1], 0.0);
        ++seen;
    }
    EXPECT_EQ(seen, 100);
}

TEST(SparseSamples, ReaderThreadSeesOnlyCompletePassesWhileWriterSwaps)
{
    DoubleBufferedSparselySampledImageObject samples("t", nullptr);
    std::atomic<int> swapSignals(0);
    // A lambda connected without a context object runs in the emitting thread, here the writer, so
    // the counter is atomic and is complete once the writer has been joined.
    QObject::connect(&samples, &GraphicsObject::updated, [&swapSignals]() { ++swapSignals; });

    const int passes = 300;
    const int perPass = 50;
    std::atomic<bool> done(false);
    std::atomic<int> inconsistent(0);
    std::atomic<int> fullReads(0);

    std::thread reader([&]() {
        while (!done.load()) {
            // One iterator serves the whole pass, so the count and the values below belong to a
            // single snapshot even if the writer swaps meanwhile.
            QMapIterator<Vector3d, double> it = samples.sampleIterator();
            int count = 0;
            double generation = -1.0;
            while (it.hasNext()) {
                it.next();
                // The writer stores the pass number both as y and as value, so the first sample
                // fixes what the remaining ones must carry.
                if (count == 0)
                    generation = it.value();
                else if (it.value() != generation || it.key()[1] != generation)
                    ++inconsistent;
                ++count;
            }
            // An empty read is legitimate before the first swap; other than that a snapshot must
            // hold exactly 50 samples.
            if (count != 0 && count != perPass)
                ++inconsistent;
            if (count == perPass) {
                ++fullReads;
                // Lookups of a published pass's points.
                const Vector3d first(0, generation, 0);
                // The two lookups are separate calls and a swap may fall between them. The
                // fallback is therefore `generation`, which isn't negative, so a point that
                // vanished in between doesn't count as an error.
                if (samples.hasSample(first) && samples.sample(first, generation) < 0)
                    ++inconsistent;
            }
        }
    });
    std::thread writer([&]() {
        for (int g = 0; g < passes; ++g) {
            // From the third pass on, the write map still holds the samples of two passes earlier:
            // pass 2 refills the map used by pass 0.
            samples.clearSamples();
            for (int i = 0; i < perPass; ++i)
                samples.setSample(Vector3d(i, g, 0), double(g));
            samples.swapBuffers();
        }
    });
    writer.join();
    // Let the reader see the final pass at least once.
    while (fullReads.load() == 0)
        std::this_thread::yield();
    // Set only after a full read has been counted, so that zero inconsistencies can't result from
    // a reader that saw nothing.
    done = true;
    reader.join();

    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(swapSignals.load(), passes);
    const auto all = readAll(samples);
    ASSERT_EQ(all.size(), size_t(perPass));
    // The last pass has g = 299, and the size check above makes front() valid.
    EXPECT_EQ(all.front().second, double(passes - 1));
}

TEST(SparseSamples, Draw3DColoursCrossesByValue)
{
    // Expected bytes are the clamped colour times 255, rounded. For 0.25 the colour is (0.5,
    // 0.125, 0.03125), giving 128, 32, 8; for 4.0 it is (8, 2, 0.5), clamped to 255, 255, 128.
    struct Case {
        double value;
        int red, green, blue;
    };
    // Colour (2v, v/2, v/8), each clamped to [0, 1].
    const Case cases[] = {
        {0.25, 128, 32, 8},
        {1.0, 255, 128, 32},
        {4.0, 255, 255, 128},
        {10.0, 255, 255, 255},
    };
    testutil::GlCanvas canvas(64, 24);
    ASSERT_TRUE(canvas.isValid()) << "no GL context";
    ASSERT_TRUE(canvas.makeCurrent());
    canvas.clear();
    // Ten pixels per unit, so that the arms (0.3 each way) span three pixels.
    const double scale = 10.0;
    glScaled(scale, scale, scale);

    SparselySampledImageObject samples("t", nullptr);
    const int row = 12;
    // Columns 8, 23, 38 and 53. At 15 pixels apart, the probes 5 pixels out stay clear of the
    // neighbours' arms and inside the 64-pixel canvas.
    auto columnOf = [](int i) { return 8 + 15 * i; };
    // The added 0.5 puts each cross on a pixel centre: column 8 gives x = 0.85, which the scale
    // turns into 8.5.
    for (int i = 0; i < 4; ++i)
        samples.setSample(Vector3d((columnOf(i) + 0.5) / scale, (row + 0.5) / scale, 0.0),
                          cases[i].value);
    samples.draw3D(nullptr);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.value);
        const int column = columnOf(i);
        // The centre and two pixels out along both arms in the view plane.
        const QRgb onCross[] = {canvas.pixel(column, row), canvas.pixel(column - 2, row),
                                canvas.pixel(column + 2, row), canvas.pixel(column, row - 2),
                                canvas.pixel(column, row + 2)};
        for (QRgb p : onCross) {
            // One step of tolerance, because a component of 0.5 is 127.5 and may round either way.
            EXPECT_NEAR(qRed(p), c.red, 1);
            EXPECT_NEAR(qGreen(p), c.green, 1);
            EXPECT_NEAR(qBlue(p), c.blue, 1);
        }
        // Arms end 3 pixels out; nothing between the arms.
        const QRgb offCross[] = {canvas.pixel(column - 5, row), canvas.pixel(column + 5, row),
                                 canvas.pixel(column, row - 5), canvas.pixel(column, row + 5),
                                 canvas.pixel(column + 2, row + 2)};
        // The mask drops alpha, so just the colour has to be black. The diagonal probe tells a
        // cross from a filled square.
        for (QRgb p : offCross)
            EXPECT_EQ(p & 0xFFFFFFu, 0u);
    }
}
