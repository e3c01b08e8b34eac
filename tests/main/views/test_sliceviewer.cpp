// The slice-view window: its layout and mode toolbar following the view, the
// status bar, the layer tree's editors (opened by addImage, committing at
// once), drops of image-list rows, screenshots, closed objects under an open
// window, and the window's lifetime (it frees its view, tree and layers, also
// while the view is full screen). The layer model is watched by Qt's model
// tester in fatal mode throughout.
#include "segmentation/EdgePoint.h"
#include "EnhancedQCheckBox.h"
#include "EnhancedQComboBox.h"
#include "EnhancedQTreeView.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "files/ImageManager.h"
#include "views/QStackedSliceView.h"
#include "views/QStackedSliceViewer.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include "sliceviewsupport.h"
#include "testutil.h"

#include <Common/ImageBase.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds an 8 x 8 x 2 volume with the given number of channels; later tests count one layer row
// per channel. The caller has to free the result or hand it on, as the tests do with a unique_ptr
// or an ImageManager.
VaroImageObject* makeVolume(int channels, const QString& label)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(8, 8, 2, 1, channels);
    unsigned char* v = static_cast<unsigned char*>(image->getBuffer());
    // 37 shares no factor with 256, so the values repeat only after 256 elements: element 7 gets
    // 259 % 256 = 3, and the 128 voxels of a one-channel volume all differ. A picture of it
    // therefore has structure to compare.
    for (int i = 0; i < 8 * 8 * 2 * channels; ++i)
        v[i] = static_cast<unsigned char>((i * 37) % 256);
    image->setSpacing(1.0f, 1.0f, 1.0f, 1.0f);
    // Has to follow the fill loop, since the range is taken from the buffer's contents.
    image->computeMinMax();
    auto* volume = new VaroImageObject(image, "v.mhd", nullptr);
    volume->setLabel(label);
    return volume;
}

// A window deleted at the end of the test unless it went before.
struct Window
{
    // The tester attaches to the window's own composition, so the window must be built first.
    // Fatal mode aborts the run at the first broken model rule, even where a test checks nothing
    // about the model.
    explicit Window(ImageManager* manager = nullptr)
        : window(new QStackedSliceViewer(manager, nullptr)),
          tester(window->composition(), QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }
    // A window that closed itself has already cleared the pointer, and deleting null does nothing.
    // Otherwise the window goes here, before the tester, because the destructor body runs ahead of
    // the members' destruction.
    ~Window() { delete window.data(); }
    QStackedSliceViewer* operator->() const { return window.data(); }

    // Must stay declared before the tester: members are initialised in declaration order, and the
    // tester's initialiser reads this pointer.
    QPointer<QStackedSliceViewer> window;
    QAbstractItemModelTester tester;
};

// Carries out pending deleteLater() calls at once. Needed because a test body runs outside an
// event loop, where processEvents() alone leaves deferred deletions waiting.
void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

TEST(SliceViewer, WindowLayoutAndModeActions)
{
    Window w;
    EXPECT_EQ(w->windowTitle(), "Stacked Slice Viewer");
    EXPECT_EQ(w->sizeHint(), QSize(800, 600));
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->acceptDrops());
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(w->windowIcon().isNull());
    ASSERT_NE(w->view(), nullptr);
    EXPECT_EQ(w->view()->composition(), w->composition());
    EXPECT_EQ(w->layerTree()->model(), w->composition());
    EXPECT_EQ(w->layerTree()->toolTip(), "Image Composition Tree");
    EXPECT_EQ(w->focusProxy(), w->view());

    // Texts and tool tips in toolbar order. The position matters beyond this test: the next one
    // addresses the actions by the same indices, such as 2 for Move and 3 for Zoom.
    const std::pair<const char*, const char*> expected[] = {
        {"Perspective", "allows to adjust the parameters of the projection"},
        {"Window", "allows to adjust brightness and contrast"},
        {"Move", "enables moving the displayed image around the screen"},
        {"Zoom", "allows to adjust the magnification of the display"},
        {"Trace", "enables drawing contours along automatically detected edge points"},
        {"Guess", "enables semi-automatic detection of contours"},
        {"Erase", "can be used to delete contour points or segments"},
        {"Load", "enables loading contours of all slices"},
    };
    // An assertion rather than an expectation, since the loop below indexes eight actions without
    // another check.
    ASSERT_EQ(w->modeActions().size(), 8);
    for (int i = 0; i < 8; ++i) {
        QAction* a = w->modeActions()[i];
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(a->text(), expected[i].first);
        EXPECT_EQ(a->toolTip(), expected[i].second);
        EXPECT_TRUE(a->isCheckable());
        EXPECT_EQ(a->isChecked(), i == 2) << "Move is checked";
        EXPECT_TRUE(a->icon().isNull());
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    EXPECT_EQ(w->modeActions()[0]->statusTip(), "test tip");
    EXPECT_EQ(w->screenshotAction()->text(), "Screenshot");

    ASSERT_TRUE(testutil::showAndExpose(w.window));
    // Checked after showing, because the size hint above is just a wish until the window has
    // really been laid out.
    EXPECT_EQ(w->size(), QSize(800, 600));
}

TEST(SliceViewer, ToolbarFollowsTheViewsMode)
{
    Window w;
    QStackedSliceView* view = w->view();
    const QList<QAction*>& actions = w->modeActions();
    // Runs parallel to the actions: modes[i] is the mode that triggering action i must set, for
    // example index 4 for Trace.
    const int modes[] = {InteractMode::Perspective, InteractMode::Window, InteractMode::Move,
                         InteractMode::Zoom,        InteractMode::Trace,  InteractMode::Guess,
                         InteractMode::Erase,       InteractMode::Load};
    // Gives the index of the first checked action, or -1 when none is checked, so a toolbar that
    // lost its check mark fails the comparisons instead of matching some mode.
    auto checkedAction = [&] {
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->isChecked())
                return i;
        return -1;
    };

    // Each action sets the view's base mode.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(actions[i]->text().toStdString());
        actions[i]->trigger();
        EXPECT_EQ(view->interactBaseMode(), modes[i]);
        EXPECT_EQ(view->interactMode(), modes[i]);
        EXPECT_EQ(checkedAction(), i);
    }
    // The loop above ends with Load as the base mode. Going back to Move gives the key checks
    // below a base whose index, 2, differs from that of each key tried.
    actions[2]->trigger();  // Move

    // A held mode key checks its action; the release checks the base mode's.
    const std::pair<int, int> keys[] = {{Qt::Key_Z, 3}, {Qt::Key_W, 1}, {Qt::Key_P, 0},
                                        {Qt::Key_T, 4}, {Qt::Key_G, 5}, {Qt::Key_E, 6},
                                        {Qt::Key_L, 7}};
    // Traced for Z: the press checks action 3 while the base mode stays Move, and the release
    // brings back action 2. Each round ends in the state in which the next one starts.
    for (const auto& k : keys) {
        SCOPED_TRACE(k.second);
        testutil::sendKey(view, QEvent::KeyPress, k.first);
        EXPECT_EQ(checkedAction(), k.second);
        EXPECT_EQ(view->interactBaseMode(), InteractMode::Move) << "the base mode stays";
        testutil::sendKey(view, QEvent::KeyRelease, k.first);
        EXPECT_EQ(checkedAction(), 2);
        EXPECT_EQ(view->interactMode(), InteractMode::Move);
    }
    // Shift with a key sets the base mode, and the toolbar follows.
    testutil::sendKey(view, QEvent::KeyPress, Qt::Key_Z, Qt::ShiftModifier);
    // The release is sent too, since that is where an unshifted key falls back to the base mode.
    // Zoom staying checked after it shows that the base itself has changed.
    testutil::sendKey(view, QEvent::KeyRelease, Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(checkedAction(), 3);
    EXPECT_EQ(view->interactBaseMode(), InteractMode::Zoom);
}

TEST(SliceViewer, StatusBarShowsTheCursorCoordinates)
{
    // Declared before the window so that it is destroyed after it; the layers refer to the object
    // while the window lives.
    std::unique_ptr<VaroImageObject> volume(makeVolume(1, "v"));
    Window w;
    ASSERT_TRUE(w->addImage(volume.get()));
    ASSERT_TRUE(testutil::showAndExpose(w.window));
    w->resetView();
    testutil::settle(w->view());
    testutil::sendMouse(w->view(), QEvent::MouseMove, QPoint(3, -2), Qt::NoButton, Qt::NoButton);
    const QString text = w->view()->coordinatesText();
    // Without this check the comparison below would also pass if the view and the label were both
    // empty.
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(w->coordinateLabel()->text(), text);
    EXPECT_TRUE(w->statusBar()->isAncestorOf(w->coordinateLabel()));
}

TEST(SliceViewer, AddImageOpensTheEditorsOfTheLastRow)
{
    // Three channels give three layer rows, which puts the contours at row 3 and the edge points
    // at row 4.
    std::unique_ptr<VaroImageObject> volume(makeVolume(3, "v"));
    SlicedContoursObject contours;
    // The two contours and three fragments become children 0 to 4 of the contours row, contours
    // first. Fragment f1 is thus child 3 and f2 child 4, the rows used for the Edit boxes further
    // down.
    contours.newContour("c0");
    contours.newContour("c1");
    SlicedContoursFragment* f0 = contours.newFragment("f0");
    SlicedContoursFragment* f1 = contours.newFragment("f1");
    SlicedContoursFragment* f2 = contours.newFragment("f2");
    EdgePointSet edges;

    Window w;
    // A null object is refused and adds no row; otherwise all the row numbers below would shift by
    // one.
    EXPECT_FALSE(w->addImage(nullptr));
    ASSERT_TRUE(w->addImage(volume.get()));
    ASSERT_TRUE(w->addImage(&contours));
    ASSERT_TRUE(w->addImage(&edges));
    ASSERT_TRUE(testutil::showAndExpose(w.window));
    ImageComposition* m = w->composition();
    EnhancedQTreeView* tree = w->layerTree();
    // Returns the widget that the tree keeps open on a cell, or null when the cell has no open
    // editor.
    auto editor = [&](int row, int column, const QModelIndex& parent = QModelIndex()) {
        return tree->indexWidget(m->index(row, column, parent));
    };
    enum Kind { None, Check, Combo, Base };
    // Sorts an editor by its class. Base stands for a widget that is neither of the two enhanced
    // kinds.
    auto kindOf = [&](QWidget* e) {
        if (!e)
            return None;
        if (qobject_cast<EnhancedQCheckBox*>(e))
            return Check;
        if (qobject_cast<EnhancedQComboBox*>(e))
            return Combo;
        return Base;
    };
    // Rows 0-2: the channels (editors only on the last), 3: contours, 4: edges.
    const Kind expected[5][7] = {
        {None, None, None, None, None, None, None},
        {None, None, None, None, None, None, None},
        {None, Check, None, None, Base, None, Combo},  // a volume's Analyze cell: no value
        {None, Check, None, None, None, None, Combo},
        {None, Check, None, None, Check, None, Combo},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(kindOf(editor(r, c)), expected[r][c]) << "row " << r << " column " << c;
    const QModelIndex contoursRow = m->index(3, 0);
    EXPECT_TRUE(tree->isExpanded(contoursRow));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Children 0 and 1 are contours, whose Edit cell gets a plain editor; the fragments from
        // child 2 on get a check box.
        EXPECT_EQ(kindOf(editor(i, 5, contoursRow)), i < 2 ? Base : Check);
        EXPECT_EQ(kindOf(editor(i, 1, contoursRow)), None);
    }

    // The editors commit the moment they change.
    auto* display = qobject_cast<EnhancedQCheckBox*>(editor(3, 1));
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->isChecked());
    display->click();  // as a mouse click does: nextCheckState()
    EXPECT_FALSE(m->pod(3)->isDisplayed());
    auto* scope = qobject_cast<EnhancedQComboBox*>(editor(4, 6));
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->count(), 7);
    EXPECT_EQ(scope->currentText(), "Slice");
    // Changing the index in code is enough to commit: neither a focus change nor a closed editor
    // is needed before the model reports the new scope.
    scope->setCurrentIndex(scope->findText("Volume"));
    EXPECT_EQ(m->pod(4)->displayScope(), DisplayScope::Volume);
    EXPECT_EQ(m->data(m->index(4, 6), Qt::DisplayRole), "Volume");

    auto* analyze = qobject_cast<EnhancedQCheckBox*>(editor(4, 4));
    ASSERT_NE(analyze, nullptr);
    EXPECT_FALSE(analyze->isChecked());
    analyze->click();
    EXPECT_EQ(m->analyzedRow(), 4);
    EXPECT_TRUE(analyze->isChecked());

    // Edit boxes: a click edits the fragment; refreshed boxes write nothing
    // back, so moving on to the next fragment keeps that choice.
    auto* edit1 = qobject_cast<EnhancedQCheckBox*>(editor(3, 5, contoursRow));
    // Both pointers are kept across the edits below, so the later checks show that the open boxes
    // are refreshed in place.
    auto* edit2 = qobject_cast<EnhancedQCheckBox*>(editor(4, 5, contoursRow));
    ASSERT_TRUE(edit1 && edit2);
    edit1->click();
    EXPECT_EQ(m->editedObject(), f1);
    // N moves editing from f1 to f2. The model change then refreshes both boxes, and a box that
    // wrote its new state back at that moment could undo the move.
    testutil::sendKey(w->view(), QEvent::KeyPress, Qt::Key_N);
    EXPECT_EQ(m->editedObject(), f2);
    EXPECT_FALSE(edit1->isChecked());
    EXPECT_TRUE(edit2->isChecked());
    // The refresh must also leave the other editors' values alone, so the row analyzed and the
    // scope chosen earlier are checked again.
    EXPECT_EQ(m->analyzedRow(), 4);
    EXPECT_EQ(m->pod(4)->displayScope(), DisplayScope::Volume);
    // Clicking the box of the fragment being edited switches editing off and leaves no edited
    // object.
    edit2->click();
    EXPECT_EQ(m->editedObject(), nullptr);
    (void)f0;

    // Fragments that come later get their Edit box.
    SlicedContoursFragment* f3 = contours.newFragment("f3");
    f3->newSegment(QPointF(1, 1), 0.5f)->appendPoint(QPointF(2, 2));
    // Child 5 is the new fragment: two contours and three fragments come before it. Its box has to
    // appear without another addImage call.
    EXPECT_EQ(kindOf(editor(5, 5, contoursRow)), Check);
}

// The row numbers as the image list drags them.
QMimeData* rowDrag(const QStringList& texts, int cutBytes = 0)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QString& t : texts)
        stream << t;
    bytes.chop(cutBytes);
    auto* data = new QMimeData();
    data->setData(ImageManager::indexMimeType(), bytes);
    return data;
}

// Sends a drag entering the window and a drop; whether each was accepted.
std::pair<bool, bool> dragAndDrop(QWidget* target, const QMimeData* data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

TEST(SliceViewer, DroppedImageListRowsBecomeLayers)
{
    ImageManager manager;
    QList<ImageObject*> images;
    for (int i = 0; i < 3; ++i) {
        // The images are handed to the manager and not deleted here; the list keeps plain pointers
        // for finding out which image a layer shows.
        images << makeVolume(1, QString("image %1").arg(i));
        manager.addImage(images.last());
    }
    // A real drag of the manager, rows 2 and 0 in that order. It ties the handler to what the list
    // truly writes, beside the hand-made streams of rowDrag.
    std::unique_ptr<QMimeData> dragged(manager.mimeData(
        {manager.index(2, 0), manager.index(0, 0)}));

    struct Case
    {
        const char* what;
        std::function<QMimeData*()> data;
        // Acceptance depends on the format, not on the rows: a drag that names just row 3 of a
        // three-row list is accepted and adds nothing.
        bool accepted;
        QList<int> added;  // rows of the manager, in layer order
    };
    const Case cases[] = {
        {"two rows of the list's own drag, in drag order",
         [&] {
             auto* d = new QMimeData();
             d->setData(ImageManager::indexMimeType(), dragged->data(ImageManager::indexMimeType()));
             return d;
         },
         true, {2, 0}},
        {"a row beyond the list", [] { return rowDrag({"3"}); }, true, {}},
        {"texts that are no rows are skipped", [] { return rowDrag({"x", "-1", "", "1"}); }, true,
         {1}},
        {"a cut stream ends at the first failed read", [] { return rowDrag({"1", "20"}, 2); },
         true, {1}},
        {"other formats", [] {
             auto* d = new QMimeData();
             d->setText("1");
             return d;
         },
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w(&manager);
        std::unique_ptr<QMimeData> data(c.data());
        const auto accepted = dragAndDrop(w.window, data.get());
        EXPECT_EQ(accepted.first, c.accepted);
        EXPECT_EQ(accepted.second, c.accepted);
        QList<int> added;
        // Maps the layers back to rows of the manager. This works one to one because each image
        // has a single channel and so makes a single layer.
        for (int i = 0; i < w->composition()->podCount(); ++i)
            added << images.indexOf(w->composition()->pod(i)->object());
        EXPECT_EQ(added, c.added);
        // Each dropped layer gets its editors, as with addImage.
        if (!c.added.isEmpty())
            EXPECT_NE(w->layerTree()->indexWidget(
                          w->composition()->index(c.added.size() - 1, 1)),
                      nullptr);
    }

    // A window without an image manager takes no drops.
    Window alone;
    std::unique_ptr<QMimeData> data(rowDrag({"0"}));
    // The same data is dropped again below, once a manager is set, so the manager is the one thing
    // that differs between refusal and acceptance.
    EXPECT_EQ(dragAndDrop(alone.window, data.get()), std::make_pair(false, false));
    EXPECT_EQ(alone->composition()->podCount(), 0);
    alone->setImageManager(&manager);
    EXPECT_EQ(dragAndDrop(alone.window, data.get()), std::make_pair(true, true));
    EXPECT_EQ(alone->composition()->podCount(), 1);
}

// Brings both pictures to one pixel format, so that a comparison depends on the colours and not on
// how each image was stored.
QImage rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST(SliceViewer, ScreenshotsAreWrittenAsTheViewsFrame)
{
    std::unique_ptr<VaroImageObject> volume(makeVolume(1, "v"));
    Window w;
    w->addImage(volume.get());
    w->resize(400, 400);
    ASSERT_TRUE(testutil::showAndExpose(w.window));
    w->resetView();
    testutil::settle(w->view());
    // Taken before the saves, once the view has settled, as the reference for all the files.
    const QImage frame = rgb(testutil::readFrame(w->view()));
    ASSERT_FALSE(frame.isNull());
    testutil::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());

    struct Case
    {
        const char* name;
        QByteArray magic;
    };
    // The expected format by file name: .jpg in either case gives JPEG, while .jpeg, .png and a
    // name without a suffix give PNG. The leading bytes are checked because the suffix does not
    // tell the content.
    const Case cases[] = {
        {"shot.JPG", QByteArray("\xff\xd8\xff", 3)},
        {"shot.jpg", QByteArray("\xff\xd8\xff", 3)},
        {"shot.jpeg", QByteArray("\x89PNG", 4)},
        {"shot", QByteArray("\x89PNG", 4)},
        {"shot.png", QByteArray("\x89PNG", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(w->saveScreenshotAs(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(c.magic.size()) == c.magic);
        file.close();
        // The format is named for the reader, since shot.jpeg holds PNG data and shot has no
        // suffix to go by.
        const QImage read = rgb(QImage(path, c.magic.startsWith('\xff') ? "JPG" : "PNG"));
        ASSERT_EQ(read.size(), frame.size());
        if (c.magic.startsWith('\x89')) {
            EXPECT_TRUE(read == frame);
        } else {
            // JPEG is lossy: close on average.
            double diff = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    diff += std::abs(qGray(read.pixel(x, y)) - qGray(frame.pixel(x, y)));
            // The mean grey difference per pixel must stay below 8 of 255 levels; for a frame of
            // 100 x 100 pixels that is a sum below 80000.
            EXPECT_LT(diff / (frame.width() * frame.height()), 8.0);
        }
    }

    // A file that cannot be written is reported, never passed over.
    testutil::MessageBoxAnswerer answerer;
    EXPECT_FALSE(w->saveScreenshotAs(folder + "/no such folder/shot.png"));
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].title, QCoreApplication::applicationName());
    EXPECT_EQ(answerer.boxes[0].text, "The screenshot could not be saved.");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
}

TEST(SliceViewer, ClosedObjectsLeaveEmptyRowsInAnOpenWindow)
{
    std::unique_ptr<VaroImageObject> volume(makeVolume(1, "v"));
    // A plain pointer, because the object is deleted halfway through while the window still shows
    // it.
    auto* contours = new SlicedContoursObject();
    SlicedContoursFragment* f = contours->newFragment("f");
    f->newSegment(QPointF(1, 1), 0.5f)->appendPoint(QPointF(3, 3));
    Window w;
    w->addImage(volume.get());
    w->addImage(contours);
    ASSERT_TRUE(testutil::showAndExpose(w.window));
    w->resetView();
    ImageComposition* m = w->composition();
    // Starts editing f by setting the Edit cell of child 0 under row 1, the contours. The deletion
    // then hits an object that is both shown and being edited.
    m->setData(m->index(0, 5, m->index(1, 0)), true);
    ASSERT_EQ(m->editedObject(), f);
    // Draws one frame with the contours alive, so that the view has already used them when they
    // go.
    testutil::readFrame(w->view());

    delete contours;
    QCoreApplication::processEvents();
    // The row itself stays, so the numbers of other rows do not move; its children vanish and
    // editing ends.
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->rowCount(m->index(1, 0)), 0);
    EXPECT_EQ(m->editedObject(), nullptr);
    auto* display = qobject_cast<EnhancedQCheckBox*>(
        w->layerTree()->indexWidget(m->index(1, 1)));
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->isChecked()) << "the editor reads nothing";
    display->click();  // as a mouse click does: nextCheckState()
    // The layer keeps its own display flag, still true from before. The click flips the box, but
    // the model rejects the value and the flag stays as it was.
    EXPECT_TRUE(m->pod(1)->isDisplayed()) << "the closed row refuses edits";
    testutil::readFrame(w->view());
    // Painting the tree makes it read the cells of the emptied row, which must work without the
    // object.
    w->layerTree()->grab();

    volume.reset();
    QCoreApplication::processEvents();
    // With both objects gone the view must still deliver a frame, now from two rows that have
    // nothing behind them.
    const QImage frame = testutil::readFrame(w->view());
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(m->analyzedObject(), nullptr);
}

TEST(SliceViewer, ClosingTheWindowFreesViewTreeAndLayers)
{
    std::unique_ptr<VaroImageObject> volume(makeVolume(2, "v"));
    SlicedContoursObject contours;
    contours.newFragment("f");
    // The second round adds the same objects to a new window, so it also shows that the first
    // window's end left them usable.
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen);
        auto* window = new QStackedSliceViewer(nullptr, nullptr);
        window->addImage(volume.get());
        window->addImage(&contours);
        ASSERT_TRUE(testutil::showAndExpose(window));
        // These pointers turn null when their object is destroyed, so they have to be taken while
        // the window is still alive.
        QPointer<QStackedSliceViewer> guard(window);
        QPointer<QStackedSliceView> view(window->view());
        QPointer<ImageComposition> composition(window->composition());
        QPointer<QWidget> tree(window->layerTree());
        QPointer<GraphicsPod> pod(window->composition()->pod(0));
        if (fullScreen) {
            testutil::sendKey(view, QEvent::KeyPress, Qt::Key_F11);
            // In full screen the view has no parent, so the deletion of child widgets does not
            // reach it and the window has to free it by itself.
            ASSERT_EQ(view->parentWidget(), nullptr) << "the view left the window";
        }
        window->close();
        // Closing merely schedules the deletion, so without this call the checks below would still
        // find the window.
        deleteLaterNow();
        EXPECT_TRUE(guard.isNull());
        EXPECT_TRUE(view.isNull());
        EXPECT_TRUE(tree.isNull());
        EXPECT_TRUE(composition.isNull());
        EXPECT_TRUE(pod.isNull());
        if (!guard.isNull())
            delete guard.data();
    }
    // The objects outlive the window and no longer talk to it.
    emit volume->updated();
    // No expectation follows: the check is that the signals run through without reaching a freed
    // layer or view.
    emit static_cast<GraphicsObject&>(contours).updated();
}

} // namespace
