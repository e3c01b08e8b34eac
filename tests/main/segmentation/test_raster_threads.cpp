// The rasterizer's worker thread: it follows every edit (and only redraws
// what changed), coalesces requests, announces passes from the worker to
// queued receivers, finishes a pass before it is destroyed, survives the
// destruction of its source, and follows the codes without an extra request.
// A volume source may be changed by the interface thread while passes draw
// it, a raster saved or mirrored while a pass commits is never torn, and a
// mirror during a pass ends with the source's raster. The interleavings are
// made with a gate that holds a pass at a chosen point, never by assuming
// that a pass is still drawing. These tests are also run in a
// -DTIVORE_TSAN=ON build (see scripts/tsan.supp).
#include "segmentation/EdgePointExtractor.h"
#include "files/ImageObjectSerializers.h"
#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"
#include "test_raster_reference.h"

#include <Common/ImageBase.h>
#include <Common/VisFile.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using namespace rastertest;

namespace {

// A closed outline around (cx, cy) with some wobble, physical units.
std::vector<QPointF> blob(std::mt19937& rng, double cx, double cy, double r)
{
    std::uniform_real_distribution<double> wobble(0.6, 1.0);
    std::vector<QPointF> pts;
    const int n = 5 + int(rng() % 5);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n + 0.1;
        const double rr = r * wobble(rng);
        pts.emplace_back(cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    return pts;
}

// Waits until the condition holds. No time limit: a condition that never
// holds is ended by the test runner's timeout. Returns true, for the
// assertions around it.
bool waitFor(const std::function<bool()>& condition)
{
    while (!condition())
        QThread::usleep(200);
    return true;
}

using Point = PassGate::Point;

// A volume source whose every pass redraws every slice (a volume cannot be
// fingerprinted), one slice to a batch.
std::unique_ptr<VaroImageObject> slowVolume(int size, int depth)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(size, size, depth, 1, 1);
    for (size_t i = 0; i < image->getElementCount(); ++i)
        image->getBuffer()[i] = static_cast<unsigned char>(i % 251);
    image->setIntensityRange(0, 255, 0);
    return std::make_unique<VaroImageObject>(image, QString(), nullptr);
}

TEST(RasterizerThread, FollowsABurstOfEditsAndRedrawsOnlyChangedSlices)
{
    const Grid g{64, 56, 8, 1.0f, 1.1f, 1.5f};
    std::mt19937 rng(20240611);
    SlicedContoursObject contours;
    ClosedOutline a = addOutline(contours, "a");
    ClosedOutline b = addOutline(contours, "b");
    SlicedContoursFragment* lines = contours.newFragment("lines");
    std::map<const GraphicsObject*, unsigned char> codes{{a.contour, 127}, {b.contour, 1}};

    BitPlaneRasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    raster.setBitCode(a.contour, 127);
    raster.setBitCode(b.contour, 1);
    raster.setEndPointBitCode(255);
    std::vector<SlicedContoursSegment*> outlinesA(size_t(g.sizeZ), nullptr);
    for (int k = 0; k < g.sizeZ; k += 2)
        outlinesA[size_t(k)] = addClosed(a.fragment, blob(rng, 30, 30, 18), g.sliceZ(k));
    ASSERT_TRUE(waitIdle(raster));

    for (int round = 0; round < 120; ++round) {
        const int k = int(rng() % unsigned(g.sizeZ));
        switch (rng() % 6) {
        case 0: {  // reshape an outline, or add one
            std::vector<QPointF> pts = blob(rng, 25 + rng() % 10, 28, 10 + rng() % 12);
            if (outlinesA[size_t(k)]) {
                pts.push_back(pts.front());
                outlinesA[size_t(k)]->replacePoints(QVector<QPointF>(pts.begin(), pts.end()));
            } else {
                outlinesA[size_t(k)] = addClosed(a.fragment, pts, g.sliceZ(k));
            }
            break;
        }
        case 1:  // erase an outline
            delete outlinesA[size_t(k)];
            outlinesA[size_t(k)] = nullptr;
            break;
        case 2: {  // a line drawn point by point
            SlicedContoursSegment* line =
                lines->newSegment(QPointF(3 + rng() % 20, 3 + rng() % 40), g.sliceZ(k));
            for (int i = 1; i < 10; ++i)
                line->appendPoint(QPointF(line->lastPoint().x() + 2.0 + 0.1 * i,
                                          line->lastPoint().y() + ((i % 2) ? 1.7 : -1.1)));
            break;
        }
        case 3: {  // a stroke merged into a line
            if (lines->segmentCount() == 0)
                break;
            SlicedContoursSegment* line = lines->segment(int(rng() % unsigned(lines->segmentCount())));
            if (line->pointCount() < 6)
                break;
            const QPointF from = line->point(1), to = line->point(4);
            SlicedContoursSegment* stroke =
                lines->newSegment(QPointF(from.x() + 0.3, from.y() + 0.2), line->z());
            stroke->appendPoint(QPointF((from.x() + to.x()) / 2, from.y() + 6.5));
            stroke->appendPoint(QPointF(to.x() - 0.2, to.y() + 0.3));
            line->mergeStroke(stroke, nullptr);
            break;
        }
        case 4:  // erase a line
            if (lines->segmentCount() > 0)
                delete lines->segment(int(rng() % unsigned(lines->segmentCount())));
            break;
        case 5: {  // the second outline, with its code switched off and on
            addClosed(b.fragment, blob(rng, 40, 36, 9), g.sliceZ(k));
            raster.setBitCode(b.contour, (round % 4) ? 1 : 0);
            break;
        }
        }
        if (round % 7 == 0)
            QCoreApplication::processEvents();
        if (round % 11 == 0)
            QThread::usleep(500 + rng() % 3000);
    }
    raster.setBitCode(b.contour, 1);
    ASSERT_TRUE(waitIdle(raster));

    const Reference ref = referenceOf(contours, g, codes, 255);
    EXPECT_TRUE(matchesReference(voxelsOf(raster), ref, g));

    // Incremental passes commit what a full pass commits.
    BitPlaneRasterizerObject full(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    full.setBitCode(a.contour, 127);
    full.setBitCode(b.contour, 1);
    full.setEndPointBitCode(255);
    ASSERT_TRUE(waitIdle(full));
    EXPECT_EQ(0, std::memcmp(voxelsOf(raster), voxelsOf(full), g.count()));

    // An edit of one slice redraws that slice alone; a request without a
    // change redraws nothing.
    const long drawn = raster.slicesDrawn();
    SlicedContoursSegment* line = lines->newSegment(QPointF(2.5, 50.5), g.sliceZ(3));
    line->appendPoint(QPointF(9.5, 52.5));
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.slicesDrawn(), drawn + 1);
    EXPECT_EQ(voxelsOf(raster)[g.index(2, 45, 3)], 255);  // y 50.5 / 1.1 -> row 45
    raster.invalidateRasterization();
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.slicesDrawn(), drawn + 1);
}

TEST(RasterizerThread, RequestsDuringAPassGiveExactlyOneMorePass)
{
    const int depth = 12;
    std::unique_ptr<VaroImageObject> volume = slowVolume(64, depth);
    RasterizerObject raster(volume.get(), 64, 64, depth, 1, 1, 1);
    ASSERT_TRUE(waitIdle(raster));
    const long passes = raster.passCount();
    const long drawn = raster.slicesDrawn();

    {
        // The requests come while the pass is held after its first slice.
        PassGate gate(raster, Point::BatchDrawn);
        raster.invalidateRasterization();
        gate.waitHeld();
        for (int i = 0; i < 5; ++i)
            raster.invalidateRasterization();
        ASSERT_EQ(raster.passCount(), passes + 1);
        ASSERT_LT(raster.slicesDrawn(), drawn + depth);
    }
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.passCount(), passes + 2);
    EXPECT_EQ(raster.slicesDrawn(), drawn + 2 * depth);
}

TEST(RasterizerThread, UpdateComesFromTheWorkerAndReachesViewsQueued)
{
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "o");
    addClosed(o.fragment, {QPointF(2, 2), QPointF(12, 2.5), QPointF(11, 13)}, 0.5f);
    BitPlaneRasterizerObject raster(&contours, 16, 16, 2, 1, 1, 1);
    ASSERT_TRUE(waitIdle(raster));

    std::atomic<QThread*> emitter{nullptr};
    QObject::connect(&raster, &GraphicsObject::updated, &raster,
                     [&] { emitter = QThread::currentThread(); }, Qt::DirectConnection);
    QObject view;  // lives in the user-interface thread
    int viewUpdates = 0;
    QObject::connect(&raster, &GraphicsObject::updated, &view, [&] { ++viewUpdates; });

    raster.setBitCode(o.contour, 127);
    ASSERT_TRUE(waitFor([&] { return emitter.load() != nullptr; }));
    EXPECT_NE(emitter.load(), QThread::currentThread());
    EXPECT_EQ(viewUpdates, 0);  // not before the event loop delivers it
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(viewUpdates, 1);
}

TEST(RasterizerThread, CodesRequestPassesAndNoCodeAnnouncesNothing)
{
    const Grid g{24, 24, 2, 1, 1, 1};
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "o");
    // The first point's voxel (3, 3) lies outside the triangle.
    addClosed(o.fragment, {QPointF(3.9, 3.8), QPointF(20.1, 4.4), QPointF(18.2, 19.6)},
              g.sliceZ(1));
    BitPlaneRasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    std::atomic<int> announced{0};
    QObject::connect(&raster, &GraphicsObject::updated, &raster, [&] { ++announced; },
                     Qt::DirectConnection);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_GE(raster.passCount(), 1);
    EXPECT_EQ(announced, 0);
    for (size_t i = 0; i < g.count(); ++i)
        ASSERT_EQ(voxelsOf(raster)[i], 0);

    raster.setBitCode(o.contour, 127);  // no invalidateRasterization needed
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(voxelsOf(raster)[g.index(15, 8, 1)], 127);
    EXPECT_EQ(voxelsOf(raster)[g.index(3, 3, 1)], 0);  // end code still 0

    raster.setEndPointBitCode(255);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(voxelsOf(raster)[g.index(3, 3, 1)], 255);

    const long passes = raster.passCount();
    raster.setBitCode(o.contour, 127);  // unchanged: nothing to do
    raster.setEndPointBitCode(255);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.passCount(), passes);

    // Codes back to zero: the raster follows, and says so.
    raster.setBitCode(o.contour, 0);
    raster.setEndPointBitCode(0);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_GE(announced, 3);  // one pass per code, when the first began in between
    for (size_t i = 0; i < g.count(); ++i)
        ASSERT_EQ(voxelsOf(raster)[i], 0);
}

TEST(RasterizerThread, DestructionDuringAPassReturnsAfterTheCommit)
{
    const int depth = 12;
    std::unique_ptr<VaroImageObject> volume = slowVolume(64, depth);
    auto* raster = new RasterizerObject(volume.get(), 64, 64, depth, 1, 1, 1);
    ASSERT_TRUE(waitIdle(*raster));
    std::atomic<bool> committed{false};
    QObject::connect(raster, &GraphicsObject::updated, raster, [&] { committed = true; },
                     Qt::DirectConnection);
    const long drawn = raster->slicesDrawn();
    // Held after its first slice; let go when the destructor asks the
    // thread to stop.
    PassGate gate(*raster, Point::BatchDrawn);
    raster->invalidateRasterization();
    gate.waitHeld();
    ASSERT_LT(raster->slicesDrawn(), drawn + depth);
    delete raster;
    EXPECT_TRUE(committed);
    EXPECT_EQ(gate.count(Point::Committed), 1);
}

TEST(RasterizerThread, ClosingTheContoursDuringAPassIsSafeAndKeepsTheRaster)
{
    const Grid g{192, 192, 120, 0.5f, 0.5f, 1.0f};
    std::mt19937 rng(7);
    auto* contours = new SlicedContoursObject;
    ClosedOutline o = addOutline(*contours, "o");
    std::vector<SlicedContoursSegment*> outlines;
    for (int k = 0; k < g.sizeZ; ++k)
        outlines.push_back(addClosed(o.fragment, blob(rng, 48, 48, 40), g.sliceZ(k)));
    BitPlaneRasterizerObject raster(contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    raster.setBitCode(o.contour, 127);
    raster.setEndPointBitCode(255);
    ASSERT_TRUE(waitIdle(raster));
    const std::vector<unsigned char> before(voxelsOf(raster), voxelsOf(raster) + g.count());

    // Every slice changes, so the next pass draws them all; the contours go
    // while it runs.
    for (SlicedContoursSegment* s : outlines) {
        std::vector<QPointF> pts = blob(rng, 50, 46, 30);
        pts.push_back(pts.front());
        s->replacePoints(QVector<QPointF>(pts.begin(), pts.end()));
    }
    const long passes = raster.passCount();
    const long drawn = raster.slicesDrawn();
    {
        // Each lane is held after its first batch.
        PassGate gate(raster, Point::BatchDrawn);
        QCoreApplication::processEvents();  // the edits' requests
        gate.waitHeld();
        delete contours;
    }
    ASSERT_TRUE(waitIdle(raster));
    // (The edits' requests may have given one more pass, which drew nothing.)
    EXPECT_GE(raster.passCount(), passes + 1);
    EXPECT_LT(raster.slicesDrawn(), drawn + g.sizeZ);  // stopped between slices
    EXPECT_EQ(raster.source(), nullptr);
    EXPECT_TRUE(raster.sources().isEmpty());
    EXPECT_EQ(0, std::memcmp(voxelsOf(raster), before.data(), g.count()));

    // Later passes draw nothing; the raster keeps its last content.
    raster.invalidateRasterization();
    raster.setEndPointBitCode(7);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_GE(raster.passCount(), passes + 2);
    EXPECT_LT(raster.slicesDrawn(), drawn + g.sizeZ);
    EXPECT_EQ(0, std::memcmp(voxelsOf(raster), before.data(), g.count()));
}

TEST(RasterizerThread, AVolumeSourceChangedByTheInterfaceWhilePassesDrawIt)
{
    const int size = 256, depth = 24;
    std::unique_ptr<VaroImageObject> volume = slowVolume(size, depth);
    BitPlaneRasterizerObject raster(volume.get(), size, size, depth, 1, 1, 1);
    raster.setBitCode(volume.get(), 255);
    ASSERT_TRUE(raster.hasPixelBuffer());

    // What the segmentation loader merges: every third voxel from a flat
    // volume.
    VARO::ImageBase<unsigned char> mask, flat;
    mask.init(size, size, depth, 1, 1);
    flat.init(size, size, depth, 1, 1);
    for (size_t i = 0; i < mask.getElementCount(); ++i) {
        mask.getBuffer()[i] = (i % 3 == 0) ? 255 : 0;
        flat.getBuffer()[i] = 200;
    }

    std::mt19937 rng(49);
    auto* voxels = static_cast<VARO::ImageBase<unsigned char>*>(volume->image());
    for (int round = 0; round < 48; ++round) {
        // Now and then the change meets a pass held after its first slice.
        std::unique_ptr<PassGate> gate;
        if (round % 4 == 0)
            gate = std::make_unique<PassGate>(raster, Point::BatchDrawn);
        raster.invalidateRasterization();
        if (gate)
            gate->waitHeld();
        switch (round % 6) {
        case 0:  // the end of mergeMask, alone
            volume->buildSliceCache();
            break;
        case 1:  // "Mirror ..."
            volume->flip(int(rng() % 3));
            break;
        case 2:  // a window drag in Window mode
            volume->setIntensityRange(float(rng() % 60), float(120 + rng() % 130));
            break;
        case 3: {  // voxels written from outside, then announced
            {
                std::lock_guard<std::mutex> data(volume->dataMutex());
                const size_t start = size_t(rng() % unsigned(depth)) * size_t(size) * size_t(size);
                std::memset(voxels->getBuffer() + start, int(rng() % 256), size_t(size) * size_t(size));
            }
            volume->imageChanged();
            break;
        }
        case 4:  // "Load Segmentation ..."
            volume->mergeMask(&mask, &flat);
            volume->imageChanged();
            break;
        case 5: {  // "Extract Edge Points ..."
            ConventionalSliceEdgePointExtractor edges(volume.get());
            EXPECT_GT(edges.sliceCount(), 0);
            break;
        }
        }
        gate.reset();
        // Otherwise the change meets the pass wherever it happens to be.
        QThread::usleep(rng() % 3000);
    }
    raster.invalidateRasterization();
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_GE(raster.passCount(), 2);

    // The last pass shows the volume as it ended up.
    BitPlaneRasterizerObject fresh(volume.get(), size, size, depth, 1, 1, 1);
    fresh.setBitCode(volume.get(), 255);
    ASSERT_TRUE(waitIdle(fresh));
    EXPECT_EQ(0, std::memcmp(voxelsOf(raster), voxelsOf(fresh), size_t(size) * size * depth));
}

TEST(RasterizerThread, ClosingAVolumeSourceDuringAPassIsSafe)
{
    const int depth = 12;
    std::unique_ptr<VaroImageObject> volume = slowVolume(64, depth);
    RasterizerObject raster(volume.get(), 64, 64, depth, 1, 1, 1);
    ASSERT_TRUE(waitIdle(raster));
    const long drawn = raster.slicesDrawn();
    {
        PassGate gate(raster, Point::BatchDrawn);
        raster.invalidateRasterization();
        gate.waitHeld();
        volume.reset();
    }
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_LT(raster.slicesDrawn(), drawn + depth);  // stopped between slices
    EXPECT_EQ(raster.source(), nullptr);
    raster.invalidateRasterization();
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_LT(raster.slicesDrawn(), drawn + depth);
}

// A stream that calls atPause once, when the bytes written reach pauseAt.
class PausingBuffer : public std::stringbuf
{
public:
    PausingBuffer(std::streamsize pauseAt, std::function<void()> atPause)
        : m_pauseAt(pauseAt), m_atPause(std::move(atPause))
    {
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (m_written < m_pauseAt && m_written + n >= m_pauseAt)
            m_atPause();
        m_written += n;
        return std::stringbuf::xsputn(s, n);
    }

private:
    std::streamsize m_pauseAt;
    std::function<void()> m_atPause;
    std::streamsize m_written = 0;
};

// A raster saved or mirrored while its passes commit is the raster before or
// after a pass, never parts of both. Every pass draws every slice, switching
// the code of the one contour between 127 and 1.
TEST(RasterizerThread, SavingOrMirroringARasterDuringACommitNeverTearsIt)
{
    const Grid g{128, 112, 64, 1.0f, 1.0f, 1.0f};
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "o");
    for (int k = 0; k < g.sizeZ; ++k)  // lopsided, so that a mirror shows
        addClosed(o.fragment, {QPointF(4, 4), QPointF(60, 10), QPointF(20, 100)}, g.sliceZ(k));
    BitPlaneRasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);

    // The four whole rasters: code 127 or 1, mirrored in y or not.
    using Voxels = std::vector<unsigned char>;
    auto snapshot = [&] { return Voxels(voxelsOf(raster), voxelsOf(raster) + g.count()); };
    auto mirroredY = [&](const Voxels& v) {
        Voxels m(v.size());
        for (int z = 0; z < g.sizeZ; ++z)
            for (int y = 0; y < g.sizeY; ++y)
                std::memcpy(&m[g.index(0, g.sizeY - 1 - y, z)], &v[g.index(0, y, z)], size_t(g.sizeX));
        return m;
    };
    raster.setBitCode(o.contour, 127);
    ASSERT_TRUE(waitIdle(raster));
    const Voxels high = snapshot();
    raster.setBitCode(o.contour, 1);
    ASSERT_TRUE(waitIdle(raster));
    const Voxels low = snapshot();
    ASSERT_TRUE(high != low);
    const Voxels wholes[4] = {high, low, mirroredY(high), mirroredY(low)};
    ASSERT_TRUE(wholes[0] != wholes[2]);
    auto whole = [&](const Voxels& v) {
        for (const Voxels& w : wholes)
            if (v == w)
                return true;
        return false;
    };

    // Saved as a bitmap (slice 0 through the window 0 to 255) while a pass
    // runs, the stream pausing half-way for its commit.
    WindowsBitmapSerializer bmp;
    const std::streamsize header = 1078, sliceBytes = g.sizeX * g.sizeY;
    auto bitmapOf = [&](const Voxels& v) {
        std::string pixels(size_t(sliceBytes), '\0');
        for (std::streamsize p = 0; p < sliceBytes; ++p)
            pixels[size_t(p)] = char(WindowsBitmapSerializer::pixelByte(v[size_t(p)], 0, 255));
        return pixels;
    };
    int torn = 0;
    for (int round = 0; round < 4; ++round) {
        // The pass is held before its commit and let go half-way through
        // the save. A save that keeps the data mutex keeps the commit out
        // (asked from another thread); one that does not gets the commit
        // before it goes on.
        PassGate gate(raster, Point::BeforeCommit);
        raster.setBitCode(o.contour, (round % 2) ? 1 : 127);
        gate.waitHeld();
        PausingBuffer buffer(header + sliceBytes / 2, [&] {
            bool free = false;
            std::thread([&] {
                if (raster.dataMutex().try_lock()) {
                    free = true;
                    raster.dataMutex().unlock();
                }
            }).join();
            gate.open();
            if (free)
                gate.waitCount(Point::Committed, 1);
        });
        std::ostream out(&buffer);
        ASSERT_TRUE(bmp.serialize(&raster, out));
        const std::string pixels = buffer.str().substr(size_t(header));
        torn += (pixels == bitmapOf(high) || pixels == bitmapOf(low)) ? 0 : 1;
        ASSERT_TRUE(waitIdle(raster));
    }
    EXPECT_EQ(torn, 0) << "bitmaps with rows of two passes";

    // Mirrored while a pass that draws every slice is held in the middle
    // of its drawing or before its commit: whole each time, and once the
    // passes are done the contours' raster again.
    torn = 0;
    for (int round = 0; round < 4; ++round) {
        const bool highCode = round % 2 == 0;
        PassGate gate(raster, round < 2 ? Point::BatchDrawn : Point::BeforeCommit);
        raster.setBitCode(o.contour, highCode ? 127 : 1);
        gate.waitHeld();
        raster.flip(1);
        {
            std::lock_guard<std::mutex> data(raster.dataMutex());
            torn += whole(snapshot()) ? 0 : 1;
        }
        gate.open();
        ASSERT_TRUE(waitIdle(raster));
        EXPECT_TRUE(snapshot() == (highCode ? high : low)) << "round " << round;
    }
    EXPECT_EQ(torn, 0) << "mirrors that were torn";

    // After a mirror the next pass draws every slice again: the raster is
    // the contours' once more.
    raster.flip(1);
    raster.setBitCode(o.contour, 127);
    raster.invalidateRasterization();
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_TRUE(snapshot() == high);
}

// A mirror while a pass redraws only some slices: the pass, begun before the
// mirror, commits nothing, and the pass the mirror asks for draws every slice,
// so the raster ends as the contours' raster (not half mirrored). A mirror
// while no pass runs is followed by such a pass too.
TEST(RasterizerThread, AMirrorDuringAPassThatRedrawsSomeSlicesEndsWithTheContoursRaster)
{
    const Grid g{64, 56, 8, 1.0f, 1.0f, 1.0f};
    SlicedContoursObject contours;
    ClosedOutline o = addOutline(contours, "o");
    std::vector<SlicedContoursSegment*> outlines;
    for (int k = 0; k < g.sizeZ; ++k)  // lopsided, so that a mirror shows
        outlines.push_back(
            addClosed(o.fragment, {QPointF(4, 4), QPointF(60, 10), QPointF(20, 50)}, g.sliceZ(k)));
    BitPlaneRasterizerObject raster(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
    raster.setBitCode(o.contour, 127);
    ASSERT_TRUE(waitIdle(raster));
    auto matchesAFreshRaster = [&] {
        BitPlaneRasterizerObject fresh(&contours, g.sizeX, g.sizeY, g.sizeZ, g.sx, g.sy, g.sz);
        fresh.setBitCode(o.contour, 127);
        waitIdle(fresh);
        return std::memcmp(voxelsOf(raster), voxelsOf(fresh), g.count()) == 0;
    };

    int round = 0;
    for (Point at : {Point::BatchDrawn, Point::BeforeCommit}) {
        SCOPED_TRACE(at == Point::BatchDrawn ? "held after drawing" : "held before the commit");
        // An edit of slice 3 alone: the next pass redraws that slice.
        PassGate gate(raster, at);
        const double w = 30 + 10 * round++;
        QVector<QPointF> outline{QPointF(6, 8), QPointF(w, 12), QPointF(12, 40), QPointF(6, 8)};
        outlines[3]->replacePoints(outline);
        const long drawn = raster.slicesDrawn();
        QCoreApplication::processEvents();  // the edit's request
        gate.waitHeld();
        EXPECT_EQ(raster.slicesDrawn(), drawn + 1);
        raster.flip(1);
        gate.open();
        ASSERT_TRUE(waitIdle(raster));
        EXPECT_TRUE(matchesAFreshRaster());
    }

    const long drawn = raster.slicesDrawn();
    raster.flip(0);
    ASSERT_TRUE(waitIdle(raster));
    EXPECT_EQ(raster.slicesDrawn(), drawn + g.sizeZ);
    EXPECT_TRUE(matchesAFreshRaster());
}

} // namespace
