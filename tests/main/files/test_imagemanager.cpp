// The image manager as an item model and registry: property columns, cell
// data and icons, renaming, flags and headers, the drag format, Qt's model
// protocol (checked by Qt's own model tester), the settings it keeps, and the
// relations graph.
#include "files/ImageManager.h"

#include "views/IconProviders.h"
#include "views/ImageObject.h"
#include "views/VaroImageObject.h"
#include "testutil.h"

#include <Common/ImageBase.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testutil::TempDir;

// Builds a 4 x 4 x 2 volume whose voxel values are left unset, since these tests look at names,
// properties and icons. Keys and values are paired by position. The raw pointer goes to the
// caller; the tests hand it to an ImageManager, which frees it.
VaroImageObject* makeVolume(const QString& file, const QStringList& keys = {},
                            const QStringList& values = {})
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(4, 4, 2, 1, 1);
    // values.value(i) gives an empty string when there are fewer values than keys, where values[i]
    // would be out of range.
    for (int i = 0; i < keys.size(); ++i)
        image->setProperty(keys[i].toStdString(), values.value(i).toStdString());
    return new VaroImageObject(image, file, nullptr);
}

// An object derived from others, for the relations graph.
class DerivedObject : public ImageObject
{
public:
    // Sources can be passed here when they already exist. A cycle needs addSource afterwards,
    // because one of its two objects has to be built before the other.
    DerivedObject(const QString& label, QList<ImageObject*> sources = {})
        : ImageObject(label, nullptr)
    {
        for (ImageObject* s : sources)
            m_sources.append(s);
    }
    void addSource(ImageObject* s) { m_sources.append(s); }
    // Builds the list anew on each call and leaves out sources that have been destroyed, so a
    // caller gets no dangling pointer and may see fewer sources than were given.
    QList<ImageObject*> sources() const override
    {
        QList<ImageObject*> list;
        for (const QPointer<ImageObject>& s : m_sources) {
            if (s)
                list.append(s.data());
        }
        return list;
    }

private:
    // QPointer turns null when its object is destroyed. The manager deletes listed objects on
    // removal, so a plain pointer here could outlive its source.
    QList<QPointer<ImageObject>> m_sources;
};

// Claims the one object with the wanted name and gives it a plain coloured icon. Two of these with
// the same name let a test see which of two willing providers is asked first.
class TestIconProvider : public AbstractQIconProvider
{
public:
    TestIconProvider(const QString& wanted, QColor colour) : m_wanted(wanted)
    {
        QPixmap p(16, 16);
        p.fill(colour);
        m_icon = QIcon(p);
    }
    // The name is compared at the time of the call, so renaming an object changes the answer. An
    // entity that is not an ImageObject fails the cast and is declined.
    bool canProvide(Entity* entity) override
    {
        auto* object = dynamic_cast<ImageObject*>(entity);
        return object && object->name() == m_wanted;
    }
    // The pointer leads into this provider, so it is valid only as long as the provider lives.
    const QIcon* icon(Entity*) override { return &m_icon; }
    // Public so that a test can compare its cacheKey with that of the icon the model returns.
    QIcon m_icon;

private:
    QString m_wanted;
};

// A provider that is not an AbstractQIconProvider and so has no QIcon to offer. Registered ahead
// of the others, it checks that the manager passes over such a provider and goes on searching.
class PlainIconProvider : public AbstractIconProvider
{
};

// Settings of the group written by the manager, cleared before each test;
// the current directory is given back afterwards.
class ImageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before a test builds a manager, because the constructor may change to the
        // directory kept in the settings.
        m_cwd = QDir::currentPath();
        QSettings settings;
        // Each manager writes this group when it is destroyed, so without the removal one test's
        // files and directory would reach the next test's manager.
        settings.remove(QStringLiteral("ImageManager"));
    }
    // Runs after the test body, when the managers local to it are gone and have already written
    // the current directory to the settings.
    void TearDown() override { QDir::setCurrent(m_cwd); }
    QString m_cwd;
};

// QColor built from a QRgb ignores alpha and is opaque, so comparisons with named colours look at
// red, green and blue alone.
QColor pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

} // namespace

// ---------------------------------------------------------------- columns and cells

TEST_F(ImageManagerTest, PropertyKeysBecomeColumnsInOrderFirstSeen)
{
    ImageManager manager;
    QSignalSpy columns(&manager, &QAbstractItemModel::columnsInserted);
    QSignalSpy rows(&manager, &QAbstractItemModel::rowsInserted);
    // The first volume brings Alpha and Zeta, which are listed in sorted order although Zeta was
    // set first. The second adds Beta and zeta behind them; Alpha is known already, and zeta
    // differs from Zeta by case.
    manager.addImage(makeVolume("a.mhd", {"Zeta", "Alpha"}, {"z1", "a1"}));
    manager.addImage(makeVolume("b.mhd", {"Beta", "Alpha", "zeta"}, {"b2", "a2", "lower"}));
    DerivedObject* other = new DerivedObject("contours");
    manager.addImage(other);

    ASSERT_EQ(manager.columnCount(), 5);
    const QStringList headers = {"File Name", "Alpha", "Zeta", "Beta", "zeta"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(manager.headerData(c, Qt::Horizontal).toString(), headers[c]);
    // Four property columns arrive in two signals, one for each volume with new keys. The contours
    // object has no properties and inserts a row without a column.
    EXPECT_EQ(columns.size(), 2);
    EXPECT_EQ(rows.size(), 3);

    const char* cells[3][5] = {{"a", "a1", "z1", "", ""},
                               {"b", "a2", "", "b2", "lower"},
                               {"contours", "", "", "", ""}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(manager.data(manager.index(r, c)).toString(), QString(cells[r][c]))
                << r << "," << c;
    // toString() makes an invalid QVariant look like an empty text, so the table above cannot tell
    // them apart. A property the object lacks must give an invalid value.
    EXPECT_FALSE(manager.data(manager.index(2, 1)).isValid());

    // After the first removal the second volume moves up to row 0, so the same call removes it
    // too. What remains has no properties, yet the columns stay: they are not taken back with the
    // volumes that brought them.
    manager.removeImage(manager.index(0, 0));
    manager.removeImage(manager.index(0, 0));
    EXPECT_EQ(manager.imageCount(), 1);
    EXPECT_EQ(manager.columnCount(), 5);
    EXPECT_EQ(manager.headerData(4, Qt::Horizontal).toString(), "zeta");
}

TEST_F(ImageManagerTest, NameAlignmentAndIcons)
{
    ImageManager manager;
    manager.addImage(makeVolume("knee.mhd"));
    manager.addImage(new DerivedObject("red one"));
    manager.addImage(new DerivedObject("nobody's"));

    const QModelIndex first = manager.index(0, 0);
    for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole})
        EXPECT_EQ(manager.data(first, role).toString(), "knee");
    for (int c = 0; c < manager.columnCount(); ++c)
        EXPECT_EQ(manager.data(manager.index(0, c), Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_FALSE(manager.data(first, Qt::UserRole).isValid());
    EXPECT_FALSE(manager.data(QModelIndex()).isValid());

    // Registration order decides. The plain provider is skipped, red and blue both claim "red one"
    // and red wins by coming first, and the volume provider answers for "knee".
    PlainIconProvider plain;
    TestIconProvider red("red one", Qt::red);
    TestIconProvider blue("red one", Qt::blue);
    DefaultQIconProvider volumes;
    manager.addIconProvider(&plain);
    manager.addIconProvider(&red);
    manager.addIconProvider(&blue);
    manager.addIconProvider(&volumes);

    const QIcon volumeIcon = manager.data(first, Qt::DecorationRole).value<QIcon>();
    // Copies of a QIcon share its cacheKey, so equal keys show that the provider's own icon came
    // through the QVariant, not just one that looks the same.
    EXPECT_EQ(volumeIcon.cacheKey(), volumes.icon(manager.image(0))->cacheKey());
    const QIcon redIcon = manager.data(manager.index(1, 0), Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(redIcon.cacheKey(), red.m_icon.cacheKey());

    // No provider claims "nobody's". The fallback must be one shared icon, with the same key at
    // each request, not a new one drawn for every cell.
    const QIcon fallback = manager.data(manager.index(2, 0), Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(fallback.cacheKey(), ImageManager::fallbackIcon().cacheKey());
    EXPECT_EQ(fallback.cacheKey(),
              manager.data(manager.index(2, 0), Qt::DecorationRole).value<QIcon>().cacheKey());
    ASSERT_EQ(fallback.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage picture = fallback.pixmap(32, 32).toImage();
    // The samples step inwards along the diagonal: 0 is black, 1 gray, 2 black, and 15 gray again.
    // From the far corner the same steps are 31, 30 and 29, so both outlines must be closed at the
    // right distance on either side.
    EXPECT_EQ(pixel(picture, 0, 0), QColor(Qt::black));
    EXPECT_EQ(pixel(picture, 31, 31), QColor(Qt::black));
    EXPECT_EQ(pixel(picture, 31, 15), QColor(Qt::black));
    EXPECT_EQ(pixel(picture, 1, 1), QColor(Qt::gray));
    EXPECT_EQ(pixel(picture, 2, 2), QColor(Qt::black));
    EXPECT_EQ(pixel(picture, 29, 29), QColor(Qt::black));
    EXPECT_EQ(pixel(picture, 30, 30), QColor(Qt::gray));
    EXPECT_EQ(pixel(picture, 15, 15), QColor(Qt::gray));
}

TEST_F(ImageManagerTest, RenamingFlagsAndHeaders)
{
    ImageManager manager;
    manager.addImage(makeVolume("a.mhd", {"Key"}, {"v"}));
    const QModelIndex name = manager.index(0, 0);
    // A rename needs the name column and EditRole together. The three refusals after it break one
    // condition each, and the name is read again to show that they changed nothing.
    EXPECT_TRUE(manager.setData(name, QString("renamed"), Qt::EditRole));
    EXPECT_EQ(manager.image(0)->name(), "renamed");
    EXPECT_FALSE(manager.setData(name, QString("x"), Qt::DisplayRole));
    EXPECT_FALSE(manager.setData(manager.index(0, 1), QString("x"), Qt::EditRole));
    EXPECT_FALSE(manager.setData(QModelIndex(), QString("x"), Qt::EditRole));
    EXPECT_EQ(manager.image(0)->name(), "renamed");

    // The invalid index stands for the list as a whole and takes drops, while the rows do not:
    // something is dropped into the list, not onto an object.
    EXPECT_EQ(manager.flags(QModelIndex()), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    // The flags do not differ between the name and a property column, so it is setData that keeps
    // property cells unchanged.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(manager.flags(manager.index(0, c)), Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                                                          Qt::ItemIsDragEnabled |
                                                          Qt::ItemIsEditable);

    // With one key there are two columns, so 2 is the first section past the end. Sections out of
    // range, vertical headers and other roles give an invalid value.
    EXPECT_EQ(manager.headerData(1, Qt::Horizontal).toString(), "Key");
    EXPECT_FALSE(manager.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(manager.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_FALSE(manager.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(manager.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

// ---------------------------------------------------------------- drag out

TEST_F(ImageManagerTest, DraggedRowsAreQStringsOfTheirNumbers)
{
    ImageManager manager;
    for (int i = 0; i < 3; ++i)
        manager.addImage(new DerivedObject(QString("o%1").arg(i)));
    EXPECT_EQ(manager.mimeTypes(), QStringList{"application/tivore.imageObjectIndex"});

    // The invalid index is skipped, while the repeated row and the order of the list are kept: 2,
    // invalid, 2, 0 is written as 2, 2, 0.
    std::unique_ptr<QMimeData> data(manager.mimeData(
        {manager.index(2, 0), QModelIndex(), manager.index(2, 0), manager.index(0, 0)}));
    QByteArray expected;
    {
        QDataStream stream(&expected, QIODevice::WriteOnly);
        stream << QString("2") << QString("2") << QString("0");
    }
    // 4-byte big-endian byte count, then UTF-16BE.
    EXPECT_EQ(expected.left(6), QByteArray("\0\0\0\x02\0\x32", 6));
    EXPECT_EQ(data->data("application/tivore.imageObjectIndex"), expected);
    EXPECT_EQ(data->formats(), QStringList{"application/tivore.imageObjectIndex"});
    EXPECT_EQ(ImageManager::indexDragRows(data.get()), (QList<int>{2, 2, 0}));

    // With no valid row the manager still returns a data object, but its payload is empty and
    // reads back as no rows.
    std::unique_ptr<QMimeData> none(manager.mimeData({QModelIndex()}));
    EXPECT_TRUE(none->data("application/tivore.imageObjectIndex").isEmpty());
    EXPECT_TRUE(ImageManager::indexDragRows(none.get()).isEmpty());

    QMimeData text;
    text.setText("hello");
    // Both foreign text and the list's own rows are refused, so dropping rows back on the list
    // neither copies nor moves objects.
    EXPECT_FALSE(manager.dropMimeData(&text, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(manager.dropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_EQ(manager.imageCount(), 3);
}

// ---------------------------------------------------------------- model protocol

TEST_F(ImageManagerTest, QtModelTesterFindsOnlyTheRootThatTakesDrops)
{
    QStringList failures;
    // Qt's message handler is a plain function pointer, so the lambda cannot capture and reaches
    // the local list through this static. It points to a living list only during this test, which
    // is why the previous handler is put back before the end.
    static QStringList* sink;
    sink = &failures;
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (message.contains("FAIL"))
                sink->append(message);
        });
    {
        // The inner block ends the tester and then the manager while the handler is still
        // installed, so messages from their destruction are collected too.
        ImageManager manager;
        QAbstractItemModelTester tester(&manager,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        manager.addImage(makeVolume("a.mhd", {"A", "B"}, {"1", "2"}));
        manager.addImage(new DerivedObject("d"));
        manager.addImage(makeVolume("c.mhd", {"C"}, {"3"}));
        manager.setData(manager.index(1, 0), QString("e"));
        manager.removeImage(manager.index(1, 0));
        // The rows are now a and c. Deleting a directly makes the manager drop its row by itself,
        // the next call removes c, and the last addition starts from an empty list.
        delete manager.image(0);
        manager.removeImage(manager.index(0, 0));
        manager.addImage(new DerivedObject("f"));
    }
    qInstallMessageHandler(previous);
    // The tester is at work: it does report the root.
    EXPECT_FALSE(failures.isEmpty());
    // For the invalid index Qt's tester accepts no flags or ItemIsDropEnabled alone. The manager
    // returns ItemIsEnabled as well, and the failed condition quoted in the message contains the
    // flag's name. A message without it points to a real break of the protocol.
    for (const QString& failure : failures)
        EXPECT_TRUE(failure.contains("ItemIsDropEnabled")) << failure.toStdString();
}

TEST_F(ImageManagerTest, RowsComeAndGoWithQtSignalsAndObjectsDie)
{
    ImageManager manager;
    // The QPointers watch the objects without owning them; they turn null when the manager deletes
    // what they point to.
    QPointer<ImageObject> a = new DerivedObject("a");
    QPointer<ImageObject> b = new DerivedObject("b");
    QPointer<ImageObject> c = new DerivedObject("c");
    manager.addImage(a);
    manager.addImage(b);
    manager.addImage(c);
    manager.addImage(b);        // already listed
    manager.addImage(nullptr);  // nothing
    ASSERT_EQ(manager.imageCount(), 3);

    // A persistent index is moved by the model's row signals. It starts at row 2 and must follow c
    // to row 1 and then row 0 as the rows before it go.
    QPersistentModelIndex later(manager.index(2, 0));
    QSignalSpy about(&manager, &QAbstractItemModel::rowsAboutToBeRemoved);
    bool aliveWhenAnnounced = false;
    // Views may still read the row while its removal is announced, so the signal must come before
    // the object leaves the list and is deleted.
    const QMetaObject::Connection watch = QObject::connect(
        &manager, &QAbstractItemModel::rowsAboutToBeRemoved,
        [&](const QModelIndex&, int first, int) {
            aliveWhenAnnounced = !b.isNull() && manager.image(first) == b.data();
        });
    manager.removeImage(manager.index(1, 0));
    QObject::disconnect(watch);
    EXPECT_TRUE(aliveWhenAnnounced);
    EXPECT_TRUE(b.isNull());
    ASSERT_EQ(about.size(), 1);
    // The signal's arguments are the parent, the first row and the last row; index 1 is the first.
    EXPECT_EQ(about[0][1].toInt(), 1);
    EXPECT_EQ(later.row(), 1);
    EXPECT_EQ(manager.image(later), c.data());

    // Out of range or invalid: nothing.
    manager.removeImage(QModelIndex());
    manager.removeImage(manager.index(5, 0));
    EXPECT_EQ(manager.imageCount(), 2);
    EXPECT_EQ(manager.image(-1), nullptr);
    EXPECT_EQ(manager.image(2), nullptr);
    EXPECT_EQ(manager.image(QModelIndex()), nullptr);
    EXPECT_FALSE(manager.index(0, 1).isValid());  // one column only
    EXPECT_EQ(manager.rowCount(manager.index(0, 0)), 0);

    // Destroyed by someone else: the row leaves the list.
    delete a.data();
    // The row is gone as soon as delete returns, with no event loop run in between.
    EXPECT_EQ(manager.imageCount(), 1);
    EXPECT_EQ(manager.image(0), c.data());
    EXPECT_EQ(later.row(), 0);
}

// ---------------------------------------------------------------- settings

TEST_F(ImageManagerTest, CurrentDirectoryIsRestoredWhenItStillExists)
{
    TempDir dir;
    // currentPath() may report a path with symbolic links resolved, and a temporary folder can lie
    // behind one, so the expectation uses the canonical path.
    const QString there = QDir(QString::fromStdString(dir.path())).canonicalPath();
    const QString start = QDir::currentPath();
    struct Case {
        QString stored;
        bool moves;
    };
    testutil::writeFile(dir.file("plain"), "x");
    const Case cases[] = {{there, true},
                          {there + "/vanished", false},
                          {there + "/plain", false},
                          {QString(), false}};
    for (const Case& c : cases) {
        // The manager of the previous round may have moved the process and, when destroyed, stored
        // its own directory. Each round therefore goes back to the start and writes its value
        // before building the next manager.
        QDir::setCurrent(start);
        {
            QSettings settings;
            settings.setValue("ImageManager/CurrentDirectory", c.stored);
        }
        ImageManager manager;
        EXPECT_EQ(QDir::currentPath(), c.moves ? there : start) << c.stored.toStdString();
    }
}

TEST_F(ImageManagerTest, DestructionWritesFilesAndDirectoryAndFreesObjects)
{
    {
        QSettings settings;
        // Five old entries against two objects: writing the shorter list must also clear what lay
        // beyond it.
        settings.beginGroup("ImageManager");
        settings.beginWriteArray("Files");
        for (int i = 0; i < 5; ++i) {
            settings.setArrayIndex(i);
            settings.setValue("Path", QString("stale%1").arg(i));
        }
        settings.endArray();
    }
    TempDir dir;
    QPointer<ImageObject> volume = makeVolume("/data/knee.left.mhd");
    QPointer<ImageObject> derived = new DerivedObject("d", {volume.data()});
    QList<QString> order;
    {
        ImageManager manager;
        manager.addImage(volume);
        manager.addImage(derived);
        // The recording list is declared outside the block, so it still exists when the manager's
        // destruction fires these handlers.
        QObject::connect(volume.data(), &QObject::destroyed, [&order]() { order << "volume"; });
        QObject::connect(derived.data(), &QObject::destroyed, [&order]() { order << "derived"; });
        // Changed after the manager was built, so the stored value must be the directory at
        // destruction, not at construction.
        QDir::setCurrent(QString::fromStdString(dir.path()));
    }
    EXPECT_TRUE(volume.isNull());
    EXPECT_TRUE(derived.isNull());
    // The derived object goes before the volume it was made from, although the volume was added
    // first.
    EXPECT_EQ(order, (QList<QString>{"derived", "volume"}));

    QSettings settings;
    settings.beginGroup("ImageManager");
    const int size = settings.beginReadArray("Files");
    ASSERT_EQ(size, 2);
    settings.setArrayIndex(0);
    EXPECT_EQ(settings.value("Path").toString(), "/data/knee.left.mhd");
    settings.setArrayIndex(1);
    // An object without a file keeps its place in the array with an empty path, so entries and
    // rows stay in step.
    EXPECT_EQ(settings.value("Path").toString(), "");
    settings.endArray();
    // QSettings numbers array entries from 1 in its keys, so this is the old third entry,
    // "stale2". The stored size of 2 would hide it from an array read, hence the look at the key
    // itself.
    EXPECT_FALSE(settings.contains("Files/3/Path"));
    EXPECT_EQ(settings.value("CurrentDirectory").toString(), QDir::currentPath());
}

// ---------------------------------------------------------------- relations graph

namespace {

// Whether a white 40 x 40 square outlined in black is centred on p.
bool squareAt(const QImage& image, QPoint p)
{
    const QColor white(Qt::white), black(Qt::black);
    // For p = (40, 40) the outline must be black at 20 and 60 in the middle of each side, and the
    // inside white at the centre and at its corners (21, 21) and (59, 59).
    return pixel(image, p.x(), p.y()) == white && pixel(image, p.x() - 19, p.y() - 19) == white &&
           pixel(image, p.x() + 19, p.y() + 19) == white &&
           pixel(image, p.x() - 20, p.y()) == black && pixel(image, p.x() + 20, p.y()) == black &&
           pixel(image, p.x(), p.y() - 20) == black && pixel(image, p.x(), p.y() + 20) == black;
}

} // namespace

TEST_F(ImageManagerTest, RelationsGraphPlacesDerivedObjectsRightOfTheirSources)
{
    ImageManager manager;
    ImageObject* v1 = makeVolume("v1.mhd");
    ImageObject* v2 = makeVolume("v2.mhd");
    ImageObject* v3 = makeVolume("v3.mhd");
    ImageObject* c = new DerivedObject("C");
    DerivedObject* e = new DerivedObject("E", {v2});
    DerivedObject* f = new DerivedObject("F", {v2});
    DerivedObject* g = new DerivedObject("G", {v1, v3});
    // Never added, so the manager neither places nor frees it and the unique_ptr does. It stays
    // alive during the test, so O still reports it as a source.
    std::unique_ptr<ImageObject> gone(new DerivedObject("gone"));
    DerivedObject* o = new DerivedObject("O", {gone.get()});
    DerivedObject* k = new DerivedObject("K", {v3});
    DerivedObject* h = new DerivedObject("H", {k});
    // H is added before its source K and must still land to the right of it: the layout cannot
    // rely on sources being listed first.
    for (ImageObject* object : QList<ImageObject*>{v1, v2, v3, c, e, f, g, o, h, k})
        manager.addImage(object);

    QMap<QString, QPoint> where;
    for (const auto& entry : manager.relationsGraphLayout())
        where.insert(entry.first->name(), entry.second);
    // Neighbouring places are 80 pixels apart. E stands level with v2 at 120; F, G and K follow
    // down the second column at 200, 280 and 360; H is level with K, one column further. O has no
    // listed source and starts in the first column below all the others.
    const QMap<QString, QPoint> expected = {
        {"v1", {40, 40}},   {"v2", {40, 120}},   {"v3", {40, 200}},  {"C", {40, 280}},
        {"E", {120, 120}},  {"F", {120, 200}},   {"G", {120, 280}},  {"O", {40, 440}},
        {"K", {120, 360}},  {"H", {200, 360}}};
    EXPECT_EQ(where, expected);

    QImage picture(320, 520, QImage::Format_RGB32);
    // A mid gray differs from the white and black of the drawing, so an unpainted pixel can be
    // told from a painted one.
    picture.fill(QColor(128, 128, 128));
    manager.paintRelationsGraph(&picture);
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_TRUE(squareAt(picture, it.value())) << it.key().toStdString();
    // Lines run between the squares (E from v2, K from v3 diagonally), and
    // not into the squares they end at.
    EXPECT_EQ(pixel(picture, 80, 120), QColor(Qt::black));
    // Halfway between K at x = 120 and H at x = 200, in the gap from 140 to 180 that neither
    // square covers.
    EXPECT_EQ(pixel(picture, 160, 360), QColor(Qt::black));
    EXPECT_EQ(pixel(picture, 80, 280), QColor(Qt::black));  // K: (40,200) -> (120,360)
    // E's square begins at x = 100, so this point lies inside it on the path of the line from v2
    // and must have stayed white.
    EXPECT_EQ(pixel(picture, 110, 120), QColor(Qt::white));
    // Nothing for the unlisted source.
    EXPECT_EQ(pixel(picture, 80, 440), QColor(128, 128, 128));

    // The widget paints the same.
    ImageRelationsGraph graph(&manager);
    graph.resize(320, 520);
    QImage shown(320, 520, QImage::Format_RGB32);
    // A widget is filled with its background colour before it paints, so the comparison image
    // needs the same ground. Size and pixel format have to agree as well for the images to compare
    // equal.
    shown.fill(graph.palette().color(graph.backgroundRole()));
    manager.paintRelationsGraph(&shown);
    EXPECT_EQ(graph.grab().toImage().convertToFormat(QImage::Format_RGB32), shown);
}

TEST_F(ImageManagerTest, RelationsGraphOfNothingAndOfACycle)
{
    ImageManager manager;
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // QImage shares its data until one copy is written to, so this keeps the green picture even if
    // painting changes the other.
    const QImage before = picture;
    manager.paintRelationsGraph(&picture);
    EXPECT_EQ(picture, before);

    DerivedObject* a = new DerivedObject("a");
    DerivedObject* b = new DerivedObject("b", {a});
    // Now a and b are each other's source and neither can serve as a starting point. The layout
    // must still end and place both once: a in the first column below root, b to its right.
    a->addSource(b);
    DerivedObject* root = new DerivedObject("root");
    manager.addImage(a);
    manager.addImage(b);
    manager.addImage(root);
    QMap<QString, QPoint> where;
    for (const auto& entry : manager.relationsGraphLayout())
        where.insert(entry.first->name(), entry.second);
    const QMap<QString, QPoint> expected = {{"root", {40, 40}}, {"a", {40, 200}}, {"b", {120, 200}}};
    EXPECT_EQ(where, expected);
}

namespace {

// Counts paint events and then lets the base class draw, so a test can tell that a repaint took
// place without looking at pixels.
class CountingGraph : public ImageRelationsGraph
{
public:
    using ImageRelationsGraph::ImageRelationsGraph;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        ImageRelationsGraph::paintEvent(event);
    }
};

} // namespace

TEST_F(ImageManagerTest, RelationsGraphRepaintsWhenTheListChanges)
{
    ImageManager manager;
    CountingGraph graph(&manager);
    graph.resize(200, 200);
    graph.show();
    // A widget that is not yet exposed gets no paint events, so counting starts once the window is
    // up. The short wait after it lets the first paints finish before the count is taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    QTest::qWait(20);
    int before = graph.paints;
    manager.addImage(new DerivedObject("x"));
    // A repaint may be queued rather than done inside addImage, so the event loop has to run
    // before the count is read. Several requests can merge into one paint, hence a greater count
    // is asked for and no exact number.
    QTest::qWait(20);
    EXPECT_GT(graph.paints, before);
    before = graph.paints;
    manager.setData(manager.index(0, 0), QString("y"));
    QTest::qWait(20);
    EXPECT_GT(graph.paints, before);
    before = graph.paints;
    manager.removeImage(manager.index(0, 0));
    QTest::qWait(20);
    EXPECT_GT(graph.paints, before);
    // With no change to the list the count must stand still, which also shows that the increases
    // above came from the changes and not from constant repainting.
    before = graph.paints;
    QTest::qWait(20);
    EXPECT_EQ(graph.paints, before);
}
