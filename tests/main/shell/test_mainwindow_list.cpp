// The main window's image list and properties table on the image manager:
// construction and registrations, the enable rules through the list's
// selection and the real menus, focus and help topics, copying, drops, and
// ending a run with windows open and a worker thread busy.
#include "mainwindow_test_support.h"

#include "shell/AcknowledgementDialog.h"
#include "segmentation/EdgePointLister.h"
#include "shell/Help.h"
#include "views/IconProviders.h"
#include "files/ImageObjectSerializers.h"
#include "files/dicom/InteractiveDicomUnserializer.h"
#include "views/QStackedSliceViewer.h"
#include "segmentation/SlicSerializers.h"
#include "views/SliceSelector.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"
#include "segmentation/SlicedMetricsModel.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshDistanceMeasurer.h"

#include "dialoghelper.h"
#include "meshfixtures.h"
#include "testutil.h"
#include "clipboardlock.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <typeinfo>

using namespace mainwindowtest;
using dialoghelper::DialogAnswerer;

namespace {

// Returns the page as text from the help folder beside the test executable. A page that can't be
// opened gives a null string and no failure of its own, so the mistake shows only when the caller
// compares the result.
QString helpPage(const char* topic)
{
    QFile file(QCoreApplication::applicationDirPath() + "/help/" + topic + ".html");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    return stream.readAll();
}

// Turns a list of registered objects into readable names, in list order. Kinds are tried in turn
// and the first match wins, so a failed comparison prints class names instead of pointers.
template <typename T, typename Base>
QStringList classesIn(const QList<Base*>& list,
                      const std::vector<std::pair<const char*, std::function<bool(Base*)>>>& kinds)
{
    QStringList names;
    for (Base* item : list) {
        // An object that matches no kind keeps "?", so an additional registration shows up at its
        // own position instead of being skipped.
        QString name = "?";
        for (const auto& kind : kinds)
            if (kind.second(item)) {
                name = kind.first;
                break;
            }
        names << name;
    }
    return names;
}

// Pairs a name with a test on the exact dynamic type. Unlike dynamic_cast, typeid does not accept
// a class derived from C, so a subclass standing in for its base is reported as "?" or under its
// own kind.
template <typename C, typename B>
std::pair<const char*, std::function<bool(B*)>> kind(const char* name)
{
    return {name, [](B* item) { return typeid(*item) == typeid(C); }};
}

} // namespace

// Checks the window's parts and then both registration lists as whole sequences, so a missing,
// added or swapped entry fails alike.
TEST(MainWindowConstruction, SplitterListTableManagerAndRegistrationOrder)
{
    MainWindow window;
    auto* splitter = qobject_cast<QSplitter*>(window.centralWidget());
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 2);
    auto* tabs = qobject_cast<QTabWidget*>(splitter->widget(0));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
    EXPECT_NE(qobject_cast<ImageRelationsGraph*>(splitter->widget(1)), nullptr);

    ImageManager* manager = managerOf(window);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(static_cast<QObject*>(manager)->parent(), &window);
    EXPECT_EQ(listOf(window)->model(), manager);
    EXPECT_EQ(tableOf(window)->model(), manager);

    using S = AbstractImageObjectSerializer;
    // Order is part of the expectation: with the first two swapped the result would begin "Slic",
    // "Vis" and the comparison would fail, though the same classes are present.
    EXPECT_EQ(classesIn<S>(manager->serializers(),
                           {kind<VisSerializer, S>("Vis"), kind<SlicSerializer, S>("Slic"),
                            kind<TextSlicSerializer, S>("TextSlic"), kind<TextSerializer, S>("Text"),
                            kind<EdgePointLister, S>("EdgePointLister"),
                            kind<AnalyzeSerializer, S>("Analyze"), kind<MhdSerializer, S>("Mhd"),
                            kind<WindowsBitmapSerializer, S>("Bitmap")}),
              QStringList({"Vis", "Slic", "TextSlic", "Text", "EdgePointLister", "Analyze", "Mhd",
                           "Bitmap"}));
    using U = AbstractImageObjectUnserializer;
    // The readers have an order of their own, which is not that of the writers: Vis comes first
    // among the serializers but next to last here.
    EXPECT_EQ(classesIn<U>(manager->unserializers(),
                           {kind<InteractiveDicomUnserializer, U>("InteractiveDicom"),
                            kind<SlicUnserializer, U>("Slic"), kind<DcmUnserializer, U>("Dcm"),
                            kind<MhdUnserializer, U>("Mhd"), kind<AnalyzeUnserializer, U>("Analyze"),
                            kind<VisUnserializer, U>("Vis"),
                            kind<WindowsBitmapUnserializer, U>("Bitmap")}),
              QStringList({"InteractiveDicom", "Slic", "Dcm", "Mhd", "Analyze", "Vis", "Bitmap"}));
}

// Looks at registration from the user's side, through the name filters the two dialogs offer. Both
// dialogs are rejected, so nothing is loaded or written.
TEST(MainWindowConstruction, RegistrationOrderShowsInTheOpenAndSaveDialogs)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    manager->addImage(makeVolume("knee"));
    selectRows(window, {0}, 0);

    DialogAnswerer answers;
    // Both answers are queued before the first trigger, the first for the open dialog and the
    // second for the save dialog.
    answers.reject().reject();
    findAction(window, "&Open Single File ...")->trigger();
    findAction(window, "&Save as Single File ...")->trigger();
    ASSERT_TRUE(answers.waitUntilDone());
    ASSERT_EQ(answers.seen().size(), 2);
    // Guards the call to first() below, which must not be made on an empty list.
    ASSERT_FALSE(answers.seen()[0].nameFilters.isEmpty());
    // The combined filter lists its patterns alphabetically, from bmp to vis, and not in the order
    // the readers are registered.
    EXPECT_EQ(answers.seen()[0].nameFilters.first(),
              "all supported files (*.bmp *.dcm *.hdr *.mhd *.slic *.vis)");
    EXPECT_EQ(answers.seen()[1].title, "Save Image as");
    // The preselected save format is the *.vis one, in line with the Vis serializer standing first
    // among the writers.
    EXPECT_TRUE(answers.seen()[1].selectedFilter.endsWith("(*.vis)"))
        << answers.seen()[1].selectedFilter.toStdString();
    EXPECT_TRUE(answers.unexpected().isEmpty());
    EXPECT_EQ(manager->imageCount(), 1);
}

// ---------------------------------------------------------------- enable rules

namespace {

// Every action whose state a menu sets, by the rule that governs it.
const QStringList kVolume = {"Save as Dicom Series ...", "New slice selector", "Extract Edge Points ...",
                             "Mirror ...", "Show center of mass ...",
                             "Start Segmentation of Patella ...",
                             "Start Segmentation of Femur and Tibia ...", "Test Mesh Alignment ..."};
// Needs exactly one selected row. In the cases below that holds for a volume, a selector, a
// contours object and a mesh, and ends as soon as two rows are selected.
const QStringList kOne = {"&Save as Single File ...", "Rasterize ...", "Show in new view ...",
                          "Show metrics ...", "Load Contour of Patella...",
                          "Load Segmentation of Patella ..."};
// Needs at least one selected row, whatever its kind and however many there are.
const QStringList kAny = {"Close Image"};
// Follows the current row and not the selection: it stays on when a row is current but nothing is
// selected.
const QStringList kCurrent = {"Properties ..."};
// On when the single selected row is a contours object; a volume selected with it turns these off.
const QStringList kContours = {"Add fragment ...", "Triangulate"};
// On for one mesh or two, but off when the second selected row is a measurer.
const QStringList kMeshes = {"Align", "Measure Thickness ..."};
// Needs a mesh and a measurer selected together; the order in which they are selected must not
// matter.
const QStringList kMeshMeasurer = {"Color Triangulation"};
// On for a single slice selector, in addition to the kVolume actions, which a selector enables as
// a volume does.
const QStringList kSelector = {"Set selector plane ..."};
// These stay enabled whatever is selected. They are checked in a loop of their own and are not
// part of governed().
const QStringList kAlways = {"&Open Single File ...", "Open &Dicom Series ...",
                             "Open Dicom Series with Input Filter ...", "E&xit", "New sliced contours",
                             "Show Online Help", "How to Acknowledge ...", "About Tivore ...",
                             "About Qt ..."};

// Joins the rule lists into the set that enabledAfterMenus() reads. A new rule list must be added
// here as well, or its actions are never looked at and a case expecting them fails.
QStringList governed()
{
    return kVolume + kOne + kAny + kCurrent + kContours + kMeshes + kMeshMeasurer + kSelector;
}

// Opens the five menus as a user does and reads which governed actions are on.
QStringList enabledAfterMenus(MainWindow& window)
{
    // All five menus are opened before any state is read, because an action keeps its earlier
    // state until its menu has set it anew.
    for (const char* title : {"&File", "Image", "View", "Procedures", "Help"})
        openAndCloseMenu(window, title);
    QStringList on;
    for (const QString& text : governed()) {
        QAction* action = findAction(window, text);
        if (!action) {
            // A renamed or missing action is recorded as a failure and skipped, so the remaining
            // ones are still read and no null pointer is used.
            ADD_FAILURE() << "no action " << text.toStdString();
            continue;
        }
        if (action->isEnabled())
            on << text;
    }
    // Sorting makes the comparison one of content; the expected list goes through sorted() for the
    // same reason.
    on.sort();
    return on;
}

// Takes its list by value, because sort() works in place and the lists in the case table are
// const.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Runs each selection through the real menus and compares the full set of enabled actions, so an
// action that is wrongly on fails just as one that is wrongly off.
TEST(MainWindowMenus, EnableRulesThroughTheListSelectionAndTheRealMenus)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ImageManager* manager = managerOf(window);

    // Rows: 0 volume, 1 selector, 2 contours, 3 mesh, 4 mesh, 5 measurer.
    VaroImageObject* knee = makeVolume("knee");
    // Row numbers follow the order of the addImage calls, and the cases below refer to them, so an
    // object inserted here shifts the rows of those after it.
    manager->addImage(knee);
    manager->addImage(new SliceSelector(knee, 0, 1.0));
    manager->addImage(new SlicedContoursObject(nullptr));
    auto* bone = new TriMeshObject;
    auto* surface = new TriMeshObject;
    const testutil::Faces grid = testutil::grid(0, 0, 0, 1, 2, 2);
    // Each mesh needs a fragment with faces before the measurer is made, since the measurer is
    // given fragment(0) of both.
    for (TriMeshObject* mesh : {bone, surface}) {
        TriMeshFragment* fragment = mesh->createFragment("f");
        for (int i = 0; i < grid.size(); ++i)
            fragment->addFace(grid[i]);
    }
    manager->addImage(bone);
    manager->addImage(surface);
    manager->addImage(new TriMeshDistanceMeasurer(bone->fragment(0), surface->fragment(0),
                                                  QStringLiteral("thickness"), nullptr));
    ASSERT_EQ(manager->imageCount(), 6);

    // One selection state: the selected rows, the current row (-1 for none) and the governed
    // actions expected to be on.
    struct Case {
        const char* name;
        QList<int> rows;
        int current;
        QStringList enabled;
    };
    // Selection and current row are varied separately. With rows 0 and 2 selected and row 1
    // current, kOne is off because two rows are selected, and kSelector is off although the
    // current row is a selector. Only kAny and kCurrent remain.
    const Case cases[] = {
        {"nothing", {}, -1, {}},
        {"one volume", {0}, 0, kVolume + kOne + kAny + kCurrent},
        {"one slice selector", {1}, 1, kVolume + kOne + kAny + kCurrent + kSelector},
        {"one contours object", {2}, 2, kContours + kOne + kAny + kCurrent},
        {"one mesh", {3}, 3, kMeshes + kOne + kAny + kCurrent},
        {"two meshes", {3, 4}, 4, kMeshes + kAny + kCurrent},
        {"mesh and measurer", {3, 5}, 5, kMeshMeasurer + kAny + kCurrent},
        {"measurer and mesh", {5, 4}, 4, kMeshMeasurer + kAny + kCurrent},
        {"two selected, a third current", {0, 2}, 1, kAny + kCurrent},
        {"current not selected", {}, 0, kCurrent},
    };
    for (const Case& c : cases) {
        // The cases share one window, so each must replace the selection of the one before it; the
        // menus are then opened afresh.
        selectRows(window, c.rows, c.current);
        EXPECT_EQ(enabledAfterMenus(window), sorted(c.enabled)) << c.name;
        for (const QString& text : kAlways)
            EXPECT_TRUE(findAction(window, text)->isEnabled()) << c.name << " " << text.toStdString();
    }

    // The properties table's selection is not what the rules read.
    selectRows(window, {}, -1);
    // Row 0 is a volume, so if the rules read this view, the kVolume, kOne, kAny and kCurrent
    // actions would come on. The expected list is empty.
    EnhancedQTableView* table = tableOf(window);
    table->selectionModel()->select(manager->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection made just before, so the
    // table has both a selected and a current row.
    table->selectionModel()->setCurrentIndex(manager->index(0, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(enabledAfterMenus(window), QStringList());
}

// Reaches the two dialogs by shortcut and the File menu by its mnemonic, with no action triggered
// directly.
TEST(MainWindowMenus, ShortcutsOpenAndSaveAndTheMenuBarFromTheKeyboard)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    managerOf(window)->addImage(makeVolume("knee"));
    // Saving needs exactly one selected row, so without this Ctrl+S would find its action
    // disabled.
    selectRows(window, {0}, 0);

    DialogAnswerer answers;
    FileDroppableQListView* list = listOf(window);
    list->setFocus();
    // The key events are sent to the list, so the test stops here if the list could not take the
    // focus.
    ASSERT_TRUE(list->hasFocus());
    // The answer is queued before the keys are sent, so it is already waiting when the dialog
    // opens.
    answers.reject();
    QTest::keySequence(list, QKeySequence("Ctrl+O"));
    ASSERT_TRUE(answers.waitUntilDone());
    // Active inside the application, whatever the dialog left behind.
    QApplication::setActiveWindow(&window);
    // The first dialog took the focus away; it is set again so that Ctrl+S starts from the same
    // state as Ctrl+O did.
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    answers.reject();
    QTest::keySequence(list, QKeySequence("Ctrl+S"));
    ASSERT_TRUE(answers.waitUntilDone());
    ASSERT_EQ(answers.seen().size(), 2);
    EXPECT_EQ(answers.seen()[0].title, "Load images");
    EXPECT_EQ(answers.seen()[1].title, "Save Image as");

    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    // Alt+F is the mnemonic of "&File". Opening the menu this way must apply the enable rules too:
    // one selected volume turns on both actions checked below.
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QMenu* file = topMenu(window, "&File");
    QTRY_VERIFY(file->isVisible());
    EXPECT_TRUE(findAction(window, "Save as Dicom Series ...")->isEnabled());
    EXPECT_TRUE(findAction(window, "Close Image")->isEnabled());
    QTest::keyClick(file, Qt::Key_Escape);
    // Waits until the menu is really closed, so that it is not still open when the window is
    // destroyed at the end of the test.
    QTRY_VERIFY(!file->isVisible());
    QApplication::processEvents();
}

// ---------------------------------------------------------------- focus and help

TEST(MainWindowImageList, EachFocusGainEmitsOnceAndShowsTheListsPage)
{
    MainWindow window;
    // A second widget that can hold the focus, so the list can lose it and gain it again.
    auto* edit = new QLineEdit(&window);
    edit->move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    FileDroppableQListView* list = listOf(window);
    QSignalSpy spy(list, SIGNAL(focusIn()));

    // The signal count must equal the round, 1 and then 2. A doubled emission would already give 2
    // in the first round, and one that comes only on the first gain would leave 1 in the second.
    for (int round = 1; round <= 2; ++round) {
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        // Puts another page up first, so the list's page can only be there afterwards because the
        // focus change brought it.
        Help::showTopic(QStringLiteral("menu_file"));
        list->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(list->hasFocus());
        EXPECT_EQ(spy.count(), round);
        EXPECT_EQ(Help::currentText(), helpPage("main_window_image_list"));
    }
}

// ---------------------------------------------------------------- copying

TEST(MainWindowImageList, CopyButtonAndShortcutCopyTheTablesSelection)
{
    // The clipboard is shared with other processes. The lock is the first local, so it is held
    // until everything declared after it is gone.
    testutil::ClipboardLock clipboard;
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    ImageManager* manager = managerOf(window);
    manager->addImage(makeVolume("knee"));
    EnhancedQTableView* table = tableOf(window);
    // Climbs from the table to its page, from there to the stack inside QTabWidget, and then to
    // the tab widget itself. A further layout widget around the table would break this chain,
    // which the cast and the assertion would show.
    auto* tabs = qobject_cast<QTabWidget*>(table->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(tabs, nullptr);
    // A widget on a hidden tab page can't take the focus, and the shortcut part below needs the
    // table focused.
    tabs->setCurrentIndex(1);
    QApplication::processEvents();

    QToolButton* button = nullptr;
    // The button has to be found by its text among the tool buttons on the table's page; if
    // several carried it, the last would be taken.
    for (QToolButton* b : table->parentWidget()->findChildren<QToolButton*>())
        if (b->text() == "Copy")
            button = b;
    ASSERT_NE(button, nullptr);

    // Nothing selected: the clipboard keeps what it had.
    QApplication::clipboard()->setText("kept");
    button->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");

    // Selects a single cell and not the row, so the copy holds one column: a header line and a
    // value line joined by \r\n. The leading tab on each line leaves the first column empty.
    table->selectionModel()->select(manager->index(0, 0), QItemSelectionModel::Select);
    button->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "\tFile Name\r\n\tknee");

    // Overwrites the button's result, since otherwise the next check would pass even if the
    // shortcut did nothing.
    QApplication::clipboard()->setText("kept");
    table->setFocus();
    ASSERT_TRUE(table->hasFocus());
    QTest::keySequence(&window, QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(QApplication::clipboard()->text(), "\tFile Name\r\n\tknee");
}

// ---------------------------------------------------------------- drops

namespace {

// Drag events reach an item view through its viewport; the application
// hands a drop to the widget that accepted the drag's entry.
void deliver(QWidget* list, QEvent* event)
{
    // The cast is unchecked, so the widget passed in must really be a QAbstractScrollArea, as item
    // views are.
    QApplication::sendEvent(static_cast<QAbstractScrollArea*>(list)->viewport(), event);
}

// Acceptance and action are kept apart because they can disagree: an event may be accepted and
// still carry IgnoreAction, which means that nothing was taken.
struct DropResult {
    bool enterAccepted;
    Qt::DropAction enterAction;
    bool dropAccepted;
    Qt::DropAction dropAction;
};

// Plays a drag entering and then dropping at the same point. Qt constructs both events as ignored,
// so a true accepted flag comes from the handler. The events only point to the data, which stays
// the caller's.
DropResult dragAndDrop(QWidget* list, QMimeData* data, Qt::DropActions allowed)
{
    QDragEnterEvent enter(QPoint(5, 5), allowed, data, Qt::LeftButton, Qt::NoModifier);
    deliver(list, &enter);
    QDropEvent drop(QPointF(5, 5), allowed, data, Qt::LeftButton, Qt::NoModifier);
    // Carries the answer to the entry over to the drop. Without it the drop would start from the
    // default action for the allowed set, and a refused drag would look like a copy.
    drop.setDropAction(enter.dropAction());
    deliver(list, &drop);
    return {enter.isAccepted(), enter.dropAction(), drop.isAccepted(), drop.dropAction()};
}

} // namespace

// Goes through drags that must load nothing and one that must load three files, with the image
// count showing the effect of each drop.
TEST(MainWindowImageList, DropsLoadLocalFilesOnlyAndRowsComeBackAsNothing)
{
    testutil::TempDir dir;
    QStringList files;
    {
        MhdSerializer writer;
        for (const char* name : {"a", "b", "c"}) {
            // These volumes serve only to write the files and never reach a manager, so the test
            // frees them itself.
            std::unique_ptr<VaroImageObject> volume(makeVolume(name));
            const QString path = QString::fromStdString(dir.file(std::string(name) + ".mhd"));
            ASSERT_TRUE(writer.serialize(volume.get(), pathToWide(path).c_str()));
            files << path;
        }
    }
    ASSERT_TRUE(testutil::writeFile(dir.file("junk.xyz"), "nothing any reader takes"));

    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ImageManager* manager = managerOf(window);
    FileDroppableQListView* list = listOf(window);

    {
        QMimeData text;
        text.setText("a snippet");
        // Plain text is accepted as an event but gets IgnoreAction on entry and drop, and no image
        // appears.
        const DropResult r = dragAndDrop(list, &text, Qt::CopyAction);
        EXPECT_TRUE(r.enterAccepted);
        EXPECT_EQ(r.enterAction, Qt::IgnoreAction);
        EXPECT_TRUE(r.dropAccepted);
        EXPECT_EQ(r.dropAction, Qt::IgnoreAction);
        EXPECT_EQ(manager->imageCount(), 0);
    }
    {
        QMimeData noCopy;
        noCopy.setUrls({QUrl::fromLocalFile(files[0])});
        // The file itself could be loaded, but the source allows only a move. The list takes
        // copies, so the action becomes IgnoreAction.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &noCopy, Qt::LeftButton, Qt::NoModifier);
        deliver(list, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
    }
    {
        QMimeData three;
        three.setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1]),
                       QUrl::fromLocalFile(files[2])});
        // With copy and move both on offer the list settles on copy. The files are loaded in the
        // order of their URLs, a at index 0 and c at index 2.
        const DropResult r = dragAndDrop(list, &three, Qt::CopyAction | Qt::MoveAction);
        EXPECT_EQ(r.enterAction, Qt::CopyAction);
        EXPECT_TRUE(r.dropAccepted);
        // An assertion rather than an expectation, because the lines below index the images.
        ASSERT_EQ(manager->imageCount(), 3);
        EXPECT_EQ(manager->image(0)->name(), "a");
        EXPECT_EQ(manager->image(2)->name(), "c");
    }
    {
        // Rows dragged out of the list and dropped back on it.
        std::unique_ptr<QMimeData> rows(manager->mimeData({manager->index(0, 0), manager->index(1, 0)}));
        // mimeData() hands a new object to its caller, hence the unique_ptr. It must not be null,
        // or the drop below would not test the refusal of rows.
        ASSERT_NE(rows, nullptr);
        const DropResult r = dragAndDrop(list, rows.get(), Qt::CopyAction | Qt::MoveAction);
        EXPECT_EQ(r.enterAction, Qt::IgnoreAction);
        EXPECT_EQ(r.dropAction, Qt::IgnoreAction);
        // Still three images: dropping rows neither duplicates nor removes them.
        EXPECT_EQ(manager->imageCount(), 3);
    }
    EXPECT_EQ(manager->imageCount(), 3);
}

// Drops files that fail in different ways and checks the single warning that sums them up, both
// when nothing loads and when a part does.
TEST(MainWindowImageList, DroppedFilesThatFailAreReportedAsTheOpenCommandReportsThem)
{
    testutil::TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.mhd"));
    {
        std::unique_ptr<VaroImageObject> volume(makeVolume("good"));
        ASSERT_TRUE(MhdSerializer().serialize(volume.get(), pathToWide(good).c_str()));
    }
    const QString junk = QString::fromStdString(dir.file("junk.xyz"));
    ASSERT_TRUE(testutil::writeFile(dir.file("junk.xyz"), "nothing any reader takes"));
    // Only the path is made and no file is written. The expected reason is the same as for
    // junk.xyz: no reader claims it.
    const QString missing = QString::fromStdString(dir.file("missing.mhd"));
    // A MetaImage header whose data file is not there: its reader takes it
    // and fails.
    const QString headerOnly = QString::fromStdString(dir.file("header only.mhd"));
    ASSERT_TRUE(testutil::writeFile(dir.file("header only.mhd"),
                                    "NDims = 3\nDimSize = 4 3 2\n"
                                    "ElementType = MET_UCHAR\nElementDataFile = gone.raw\n"));
    const QString noReader = "There was no appropriate unserializer.";

    // One drop: its URLs, the number of images it must add, and the parts of the report.
    struct Case {
        const char* name;
        QList<QUrl> urls;
        int loaded;
        QString text;
        QStringList errors;  // what each failed file's line begins with, in order
    };
    // In the first case a web address, a junk file and a missing file give 3 errors and no image.
    // In the second, one file loads and one fails, so the text changes to name both counts. For
    // the web address only the beginning of the line is fixed, not the reason.
    const Case cases[] = {
        {"nothing loads",
         {QUrl("http://example.invalid/knee.mhd"), QUrl::fromLocalFile(junk),
          QUrl::fromLocalFile(missing)},
         0,
         "Errors occured while attempting to load the following 3 image(s):",
         {"http://example.invalid/knee.mhd (reason: ", junk + " (reason: " + noReader,
          missing + " (reason: " + noReader}},
        {"one of two loads",
         {QUrl::fromLocalFile(headerOnly), QUrl::fromLocalFile(good)},
         1,
         "1 image(s) have been successfully loaded, whereas with the following 1 image(s), "
         "errors occured while attempting to load them:",
         {headerOnly + " (reason: The following unserializer(s) assured their capability to "
                       "unserialize this file, but they failed to do so: MetaImage file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a window of its own, so the image count starts at 0 and equals the number
        // loaded by this drop.
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ImageManager* manager = managerOf(window);

        // The drop's progress dialog may be seen first; the report follows.
        DialogAnswerer answers;
        QList<dialoghelper::DialogRecord> boxes;
        // Held in a named std::function because the lambda has to queue itself again. It captures
        // by reference, so the answerer and the list of boxes must live until the waiting is over.
        std::function<void(QWidget*)> okTheReport = [&](QWidget* dialog) {
            // A progress dialog is left alone, and the same handler is queued for the next dialog,
            // so the report is met whether or not progress was shown before it.
            if (qobject_cast<QProgressDialog*>(dialog)) {
                answers.then(okTheReport);
                return;
            }
            // The box is described before Ok is clicked, while it is still open.
            boxes << DialogAnswerer::describe(dialog);
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                box->button(QMessageBox::Ok)->click();
            else
                ADD_FAILURE() << "not a message box";
        };
        // Queued ahead of the drop, because the report may come up while the drop is still being
        // handled.
        answers.then(okTheReport);
        QMimeData data;
        data.setUrls(c.urls);
        const DropResult r = dragAndDrop(listOf(window), &data, Qt::CopyAction);
        EXPECT_TRUE(r.dropAccepted);
        dialoghelper::expectAllAnswered(answers);
        EXPECT_EQ(manager->imageCount(), c.loaded);

        // All failures of a drop share one box; a box per file would give three in the first case.
        ASSERT_EQ(boxes.size(), 1);
        const dialoghelper::DialogRecord& box = boxes[0];
        EXPECT_EQ(box.title, "Tivore");
        EXPECT_EQ(box.icon, int(QMessageBox::Warning));
        EXPECT_EQ(box.text, c.text);
        // U+2029 is Unicode's paragraph separator; splitting at it gives one line per failed file,
        // 3 in the first case and 1 in the second.
        const QStringList lines = box.informativeText.split(QChar(0x2029));
        // The loop below indexes the expected errors by line number, so the counts must agree
        // before it runs.
        ASSERT_EQ(lines.size(), c.errors.size()) << box.informativeText.toStdString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.errors[i])) << lines[i].toStdString();
    }
}

// ---------------------------------------------------------------- end of a run

TEST(MainWindowEnd, EndingWithViewsMetricsHelpOpenAndAMeasurerBusy)
{
    {
        // Removes the whole group left by earlier runs, so the keys found at the end must have
        // been written during this one.
        QSettings settings;
        settings.remove(QStringLiteral("HelpWindow"));
    }
    // Made on the heap so that the test can end the window at a chosen moment and look at what is
    // left.
    auto* window = new MainWindow;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ImageManager* manager = managerOf(*window);

    VaroImageObject* knee = makeVolume("knee", 32, 32, 4);
    manager->addImage(knee);
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("contours");
    contours->newFragment("femur");
    manager->addImage(contours);
    // Meshes big enough to keep the measurer busy while the run ends.
    auto* bone = new TriMeshObject;
    auto* surface = new TriMeshObject;
    {
        const testutil::Faces inner = testutil::icosphere(4, 10, {0, 0, 0});
        const testutil::Faces outer = testutil::icosphere(4, 12, {0.3, 0, 0});
        TriMeshFragment* b = bone->createFragment("bone");
        TriMeshFragment* s = surface->createFragment("surface");
        for (int i = 0; i < inner.size(); ++i)
            b->addFace(inner[i]);
        for (int i = 0; i < outer.size(); ++i)
            s->addFace(outer[i]);
    }
    manager->addImage(bone);
    manager->addImage(surface);
    // Built from fragments of meshes the manager already holds, and then added to it as an image
    // too, so meshes and measurer are all in the manager when the window goes.
    auto* measurer = new TriMeshDistanceMeasurer(bone->fragment(0), surface->fragment(0), 2,
                                                 QStringLiteral("thickness"), nullptr);
    manager->addImage(measurer);

    // QPointer turns null when its object is destroyed, which is how the test learns the viewer's
    // fate without touching freed memory. The viewer has no parent, so ordinary parent ownership
    // by the window would not remove it.
    QPointer<QStackedSliceViewer> view = new QStackedSliceViewer(manager, nullptr);
    view->addImage(knee);
    view->addImage(contours);
    view->addImage(measurer);
    view->show();
    // Parentless as well, and shown on the contours object, so it too must be gone once the window
    // has ended.
    QPointer<SlicedMetricsViewer> metrics = new SlicedMetricsViewer(contours, nullptr);
    metrics->show();
    QAction* showHelp = findAction(*window, "Show Online Help");
    showHelp->trigger();
    // The checked state confirms that the help window is open; otherwise the checks on its
    // settings and its removal would mean little.
    ASSERT_TRUE(showHelp->isChecked());
    // Runs the event loop for a moment, so the windows are shown and queued work gets a chance to
    // start before the end.
    QTest::qWait(50);

    // Remeasure so that a pass is running when the window goes.
    bone->fragment(0)->announceRebuilt();
    // Everything is still open at this point. After this line the test uses none of its raw
    // pointers again and looks only at the QPointers, the settings and the top-level widgets.
    delete window;

    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(metrics.isNull());
    QSettings settings;
    EXPECT_TRUE(settings.contains(QStringLiteral("HelpWindow/Size")));
    EXPECT_TRUE(settings.contains(QStringLiteral("HelpWindow/Position")));
    int viewers = 0;
    // Each comparison adds 0 or 1, so the sum is the number of help windows still alive, hidden
    // ones included.
    for (QWidget* w : QApplication::topLevelWidgets())
        viewers += qobject_cast<HelpViewer*>(w) != nullptr;
    EXPECT_EQ(viewers, 0);
}

// ---------------------------------------------------------------- acknowledgement

namespace {

// A catalogue with the German names of the three languages.
class GermanLanguageNames : public QTranslator
{
public:
    // Answers for one context and disambiguation only. The null string returned for all other
    // texts tells Qt there is no translation here, so it goes on to other translators or the
    // source text.
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int) const override
    {
        // qstrcmp accepts null pointers, which matters because the disambiguation can be null for
        // texts that have none.
        if (qstrcmp(context, "AcknowledgementDialog") != 0 || qstrcmp(disambiguation, "ACK_LANG") != 0)
            return QString();
        if (qstrcmp(source, "English") == 0)
            return QStringLiteral("Englisch");
        if (qstrcmp(source, "German") == 0)
            return QStringLiteral("Deutsch");
        // The two escapes are the UTF-8 bytes of ö. The s after them is not a hexadecimal digit,
        // so the second escape ends where it should.
        if (qstrcmp(source, "French") == 0)
            return QString::fromUtf8("Franz\xc3\xb6sisch");
        return QString();
    }
    // No catalogue file is loaded, so the base class would report this translator as empty, and
    // installTranslator() returns false for an empty one without announcing a language change.
    bool isEmpty() const override { return false; }
};

} // namespace

// Checks that the box is sorted by the translated names while the codes stay with their entries.
// In English the order would be en, fr, de; Deutsch, Englisch, Französisch give de, en, fr.
TEST(AcknowledgementDialog, GermanNamesSortTheBoxAndEnglishStaysShown)
{
    GermanLanguageNames german;
    // The translator is installed only while the dialog is constructed, so the names must be
    // looked up there, and other tests are not affected.
    QCoreApplication::installTranslator(&german);
    AcknowledgementDialog dialog(nullptr);
    QCoreApplication::removeTranslator(&german);

    auto* box = dialog.findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    QStringList names, codes;
    for (int i = 0; i < box->count(); ++i) {
        names << box->itemText(i);
        codes << box->itemData(i, Qt::UserRole).toString();
    }
    EXPECT_EQ(names, QStringList({"Deutsch", "Englisch", QString::fromUtf8("Franz\xc3\xb6sisch")}));
    EXPECT_EQ(codes, QStringList({"de", "en", "fr"}));
    // English now stands at index 1, so this also shows that the choice is made by language and
    // not by taking the first entry.
    EXPECT_EQ(box->currentText(), "Englisch");
    auto* browser = dialog.findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // The expected HTML goes through a document of its own and both sides are compared as plain
    // text, since a text browser does not give back the markup it was given.
    QTextDocument english;
    english.setHtml(AcknowledgementDialog::acknowledgementText("en"));
    EXPECT_EQ(browser->toPlainText(), english.toPlainText());
}

// Lets the dialog run and close with Ok, and checks that the main window is its parent.
TEST(MainWindowMenus, AcknowledgementRunsModallyOverTheWindow)
{
    MainWindow window;
    DialogAnswerer answers;
    QWidget* parent = nullptr;
    // Runs while the dialog is open, so the parent is read before the click on Ok ends it.
    // ASSERT_NE is usable here because the lambda returns nothing; it leaves the lambda and not
    // the test.
    answers.then([&](QWidget* dialog) {
        parent = dialog->parentWidget();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    findAction(window, "How to Acknowledge ...")->trigger();
    // Checked straight after the trigger, without waiting: the parent is set by now only if
    // trigger() did not return until the dialog had been answered.
    EXPECT_EQ(parent, &window);
    ASSERT_GE(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, "Acknowledging Usage of Tivore");
}
