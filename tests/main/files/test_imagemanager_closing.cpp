// Closing images: the manager announces a row while its object is alive and
// listed, removes it, then deletes the object. Derived objects keep what they
// computed and let go of the source; an object whose worker thread reads the
// source's voxels stops that thread on the announcement, so nothing reads
// freed memory (run under AddressSanitizer, and ThreadSanitizer where built).
#include "files/ImageManager.h"

#include "segmentation/EdgePointExtractor.h"
#include "views/ImageObject.h"
#include "views/SliceSelector.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <QPersistentModelIndex>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

VaroImageObject* makeVolume(const QString& name, int w = 16, int h = 12, int d = 6)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->setValue(x > w / 2 && y > h / 3 ? 200.0f : 20.0f + static_cast<float>(z), x,
                                y, z, 0, 0);
    image->computeMinMax();
    return new VaroImageObject(image, name, nullptr);
}

// An object derived from a volume whose worker thread keeps summing the
// volume's voxels; it stops and joins the thread when the manager announces
// the volume's row (or when it is deleted itself).
class VoxelWatcher : public ImageObject
{
public:
    VoxelWatcher(VaroImageObject* source, ImageManager* manager)
        : ImageObject(QStringLiteral("watcher"), nullptr), m_source(source)
    {
        QObject::connect(manager, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                         [this, manager](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 if (m_source && manager->image(row) == m_source.data())
                                     stop();
                             }
                         });
        VARO::Image* image = source->image();
        m_thread = std::thread([this, image]() {
            const size_t count = image->getElementCount();
            while (!m_stop.load()) {
                double sum = 0;
                for (size_t i = 0; i < count; ++i)
                    sum += image->getValueAt(i);
                m_lastSum.store(sum);
                ++m_passes;
            }
        });
    }
    ~VoxelWatcher() override { stop(); }

    QList<ImageObject*> sources() const override
    {
        return m_source ? QList<ImageObject*>{m_source.data()} : QList<ImageObject*>{};
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        m_source = nullptr;
    }
    bool running() const { return m_thread.joinable(); }
    long passes() const { return m_passes.load(); }
    double lastSum() const { return m_lastSum.load(); }

    // No time limit: a watcher that never gets there is ended by the test
    // runner's timeout.
    void waitForPasses(long n) const
    {
        while (m_passes.load() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    QPointer<VaroImageObject> m_source;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_passes{0};
    std::atomic<double> m_lastSum{0};
};

class ImageManagerClosing : public ::testing::Test
{
protected:
    void SetUp() override { QSettings().remove(QStringLiteral("ImageManager")); }
};

} // namespace

TEST_F(ImageManagerClosing, DerivedObjectsKeepTheirResultsWhenTheSourceCloses)
{
    ImageManager manager;
    QPointer<VaroImageObject> volume = makeVolume("knee");
    auto* selector = new SliceSelector(volume, 2, 3.0);
    auto* extractor = new ConventionalSliceEdgePointExtractor(volume);
    manager.addImage(volume);
    manager.addImage(selector);
    manager.addImage(extractor);

    ASSERT_EQ(extractor->sources(), QList<ImageObject*>{volume.data()});
    const int slices = extractor->sliceCount();
    ASSERT_GT(slices, 0);
    int points = 0;
    for (int s = 0; s < slices; ++s)
        points += extractor->edgePoints(s).size();
    EXPECT_GT(points, 0);
    VARO::Image* plane = selector->image();
    ASSERT_NE(plane, nullptr);
    const float planeValue = plane->getValue(10, 10, 0, 0, 0);

    QPersistentModelIndex selectorRow(manager.index(1, 0));
    QPersistentModelIndex extractorRow(manager.index(2, 0));
    bool announcedAlive = false;
    int announcedRow = -1;
    const QMetaObject::Connection watch = QObject::connect(
        &manager, &QAbstractItemModel::rowsAboutToBeRemoved,
        [&](const QModelIndex&, int first, int last) {
            announcedRow = first;
            announcedAlive = first == last && !volume.isNull() &&
                             manager.image(first) == volume.data() &&
                             volume->image() != nullptr;
        });
    manager.removeImage(manager.index(0, 0));
    QObject::disconnect(watch);

    EXPECT_TRUE(announcedAlive);
    EXPECT_EQ(announcedRow, 0);
    EXPECT_TRUE(volume.isNull());
    EXPECT_EQ(manager.imageCount(), 2);
    EXPECT_EQ(selectorRow.row(), 0);
    EXPECT_EQ(extractorRow.row(), 1);
    EXPECT_EQ(manager.image(selectorRow), selector);
    EXPECT_EQ(manager.image(extractorRow), extractor);

    // Both keep their results and list no source.
    EXPECT_EQ(selector->source(), nullptr);
    EXPECT_TRUE(selector->sources().isEmpty());
    EXPECT_EQ(selector->image(), plane);
    EXPECT_EQ(selector->image()->getValue(10, 10, 0, 0, 0), planeValue);
    selector->setPosition(1.0);  // nothing to extract from: the plane stays
    EXPECT_EQ(selector->image()->getValue(10, 10, 0, 0, 0), planeValue);
    EXPECT_TRUE(extractor->sources().isEmpty());
    EXPECT_EQ(extractor->source(), nullptr);
    EXPECT_EQ(extractor->sliceCount(), slices);
    int after = 0;
    for (int s = 0; s < slices; ++s)
        after += extractor->edgePoints(s).size();
    EXPECT_EQ(after, points);
    EXPECT_TRUE(manager.relationsGraphLayout().size() == 2);
}

TEST_F(ImageManagerClosing, WorkerThreadStopsOnTheAnnouncement)
{
    ImageManager manager;
    QPointer<VaroImageObject> volume = makeVolume("knee", 64, 64, 16);
    manager.addImage(volume);
    auto* watcher = new VoxelWatcher(volume, &manager);
    manager.addImage(watcher);
    watcher->waitForPasses(3);
    ASSERT_GE(watcher->passes(), 3);
    EXPECT_GT(watcher->lastSum(), 0.0);

    manager.removeImage(manager.index(0, 0));
    EXPECT_TRUE(volume.isNull());
    EXPECT_FALSE(watcher->running());
    EXPECT_TRUE(watcher->sources().isEmpty());
    EXPECT_EQ(manager.image(0), watcher);
}

TEST_F(ImageManagerClosing, DestroyingTheManagerClosesLastToFirstAlike)
{
    QPointer<VaroImageObject> volume = makeVolume("knee", 64, 64, 16);
    QPointer<VoxelWatcher> watcher;
    QList<QString> order;
    {
        ImageManager manager;
        // Listed before its source: the source goes first and is announced
        // while the watcher still runs.
        watcher = new VoxelWatcher(volume, &manager);
        manager.addImage(watcher);
        manager.addImage(volume);
        QObject::connect(volume.data(), &QObject::destroyed, [&order]() { order << "volume"; });
        QObject::connect(watcher.data(), &QObject::destroyed, [&order]() { order << "watcher"; });
        watcher->waitForPasses(2);
        ASSERT_GE(watcher->passes(), 2);
    }
    EXPECT_TRUE(volume.isNull());
    EXPECT_TRUE(watcher.isNull());
    EXPECT_EQ(order, (QList<QString>{"volume", "watcher"}));
}
