// The View menu's commands: slice-view and metrics windows on the current
// row (and on an activated row), the refusal with nothing loaded, the centres
// of mass copied to the clipboard, and closing the image of an open window.
#include "EnhancedQTreeView.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "files/ImageManager.h"
#include "views/QStackedSliceViewer.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedMetricsModel.h"
#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "shell/mainwindow.h"
#include "mainwindow_test_support.h"

#include "shell/FileDroppableQListView.h"
#include "clipboardlock.h"

#include <Common/ImageBase.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QPointer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using mainwindowtest::managerOf;
using mainwindowtest::listOf;
using mainwindowtest::selectRows;
using mainwindowtest::invoke;

namespace {

// Makes a one-channel 8-bit volume. No voxel is written here, so a test that uses it must not rely
// on the voxel values. The defaults give 4 x 3 x 2 voxels, enough for an object that can be listed
// and shown.
VaroImageObject* byteVolume(const QString& name, int w = 4, int h = 3, int d = 2)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(w, h, d, 1, 1);
    return new VaroImageObject(image, name, nullptr);
}

// A 16-bit volume of W x H x D voxels and C channels; values[c][voxel].
VaroImageObject* shortVolume(const QString& name, int w, int h, int d,
                             const std::vector<std::vector<unsigned short>>& channels)
{
    // Channels are interleaved: channel k of voxel v lands at v * c + k. With c = 2, {{1, 2}, {3,
    // 4}} is stored as 1, 3, 2, 4. A channel may list fewer voxels than the volume holds, and the
    // rest then stay as init left them, but listing more would write past the buffer.
    auto* image = new VARO::ImageBase<unsigned short>();
    const int c = int(channels.size());
    image->init(w, h, d, 1, c);
    unsigned short* p = image->getBuffer();
    for (int k = 0; k < c; ++k)
        for (size_t v = 0; v < channels[k].size(); ++v)
            p[v * size_t(c) + size_t(k)] = channels[k][v];
    return new VaroImageObject(image, name, nullptr);
}

// Returns a snapshot of the top-level widgets of type T in the whole process, hidden ones
// included. An empty list therefore means that no such window exists at all, while being visible
// has to be checked separately.
template <class T>
QList<T*> openWindows()
{
    QList<T*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w))
            windows << t;
    return windows;
}

// Deletes directly instead of calling close(), which would leave a delete-on-close window alive
// until its deferred deletion is processed and so spoil the next count. Qt returns the widget list
// by value, so deleting while looping does not disturb the iteration.
void closeAll()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QStackedSliceViewer*>(w) || qobject_cast<SlicedMetricsViewer*>(w))
            delete w;
}

// The tests count viewer and metrics windows across the process, so a leftover from another test
// would give wrong sizes. Clearing before and after also covers a test that stopped early at a
// failed ASSERT.
class MainWindowView : public ::testing::Test
{
protected:
    void SetUp() override { closeAll(); }
    void TearDown() override { closeAll(); }
};

// Both commands share one refusal. Each pass makes its own DialogAnswerer, so a size of 1 means
// one box per command and not one for the two together.
TEST_F(MainWindowView, WithNoImageNeitherCommandOpensAWindow)
{
    MainWindow window;
    for (const char* slot : {"newView", "newMetricsView"}) {
        DialogAnswerer answers;
        // The answer is queued before the slot runs because the box has to be dealt with by the
        // time invoke returns; the checks follow directly.
        answers.pressStandardButton(QMessageBox::Ok);
        invoke(window, slot);
        expectAllAnswered(answers);
        // ASSERT rather than EXPECT, since the lines below index the first record and would read
        // out of range if no box had come up.
        ASSERT_EQ(answers.seen().size(), 1) << slot;
        EXPECT_EQ(answers.seen()[0].className.toStdString(), "QMessageBox");
        EXPECT_EQ(answers.seen()[0].title.toStdString(), "Tivore") << slot;
        EXPECT_EQ(answers.seen()[0].text.toStdString(), "Cannot open new view. No image loaded.") << slot;
        EXPECT_EQ(answers.seen()[0].icon, int(QMessageBox::Information));
        EXPECT_EQ(answers.seen()[0].buttons, QStringList() << "OK");
        EXPECT_TRUE(openWindows<QStackedSliceViewer>().isEmpty()) << slot;
        EXPECT_TRUE(openWindows<SlicedMetricsViewer>().isEmpty()) << slot;
    }
}

// Separates the selection from the current row: first row 0 is selected while row 1 is current,
// then both rows are selected with no current one. The window follows the current row in both
// cases, so a selection is not used as a fallback.
TEST_F(MainWindowView, NewViewShowsTheCurrentImageOrNothingWithoutOne)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    VaroImageObject* knee = byteVolume("knee");
    VaroImageObject* hip = byteVolume("hip");
    manager->addImage(knee);
    manager->addImage(hip);

    // The current row, selected or not.
    selectRows(window, {0}, 1);
    invoke(window, "newView");
    QList<QStackedSliceViewer*> viewers = openWindows<QStackedSliceViewer>();
    ASSERT_EQ(viewers.size(), 1);
    QStackedSliceViewer* viewer = viewers[0];
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->windowTitle().toStdString(), "Stacked Slice Viewer");
    // The attribute matters for ownership: once the user closes the window, Qt deletes it, and
    // nobody else has to.
    EXPECT_TRUE(viewer->testAttribute(Qt::WA_DeleteOnClose));
    ASSERT_EQ(viewer->composition()->podCount(), 1);
    EXPECT_EQ(viewer->composition()->pod(0)->object(), hip);
    // Removes the first window so that the size of 1 checked below counts the second command's
    // window alone.
    delete viewer;

    // An invalid current index: an empty window.
    selectRows(window, {0, 1}, -1);
    invoke(window, "newView");
    viewers = openWindows<QStackedSliceViewer>();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_TRUE(viewers[0]->isVisible());
    EXPECT_EQ(viewers[0]->composition()->podCount(), 0);
}

// Row 0 is both selected and current, so the index carried by the signal is the one thing that can
// lead to "hip". A handler reading the current row would open "knee" and fail the last check.
TEST_F(MainWindowView, ActivatingARowOpensThatRowsImageWhateverIsSelected)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    manager->addImage(byteVolume("knee"));
    VaroImageObject* hip = byteVolume("hip");
    manager->addImage(hip);
    selectRows(window, {0}, 0);

    // Emits the list's signal by name, as a double click or Enter would, without depending on the
    // platform's activation style. The direct connection runs the call at once, so the window can
    // be looked for on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(listOf(window), "activated", Qt::DirectConnection,
                                          Q_ARG(QModelIndex, manager->index(1, 0))));
    const QList<QStackedSliceViewer*> viewers = openWindows<QStackedSliceViewer>();
    ASSERT_EQ(viewers.size(), 1);
    ASSERT_EQ(viewers[0]->composition()->podCount(), 1);
    EXPECT_EQ(viewers[0]->composition()->pod(0)->object(), hip);
}

TEST_F(MainWindowView, MetricsWindowOfTheCurrentImageOnly)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    manager->addImage(byteVolume("knee"));
    manager->addImage(contours);

    // Images loaded but no current one: nothing, and no box.
    selectRows(window, {1}, -1);
    {
        // No answer is queued, so a box that does appear counts as unexpected. The short wait
        // gives a box opened later from the event loop time to show up before the check.
        DialogAnswerer answers;
        invoke(window, "newMetricsView");
        QTest::qWait(50);
        expectAllAnswered(answers);
    }
    EXPECT_TRUE(openWindows<SlicedMetricsViewer>().isEmpty());

    // The volume is selected and the contours are current. The title "Metrics of femur" therefore
    // proves that the label comes from the current row.
    selectRows(window, {0}, 1);
    invoke(window, "newMetricsView");
    const QList<SlicedMetricsViewer*> metrics = openWindows<SlicedMetricsViewer>();
    ASSERT_EQ(metrics.size(), 1);
    EXPECT_TRUE(metrics[0]->isVisible());
    EXPECT_EQ(metrics[0]->windowTitle().toStdString(), "Metrics of femur");
    EXPECT_TRUE(openWindows<QStackedSliceViewer>().isEmpty());
}

// Opens a viewer and a metrics window for each of two images, removes both images, and then drives
// the four orphaned windows through painting, resizing, view reset, model reads and closing. A
// stale pointer to a removed image would show up as a crash in one of these steps.
TEST_F(MainWindowView, ClosingTheImageOfOpenWindowsLeavesThemWorking)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    SlicedContoursFragment* fragment = contours->newFragment("surface");
    // Gives the contours a drawn segment, so the windows opened on them have something to let go
    // of when the object is removed.
    fragment->newSegment(QPointF(1, 1), 0.5f)->appendPoint(QPointF(2, 3));
    manager->addImage(byteVolume("knee"));
    manager->addImage(contours);

    selectRows(window, {0}, 0);
    invoke(window, "newView");
    invoke(window, "newMetricsView");
    selectRows(window, {1}, 1);
    invoke(window, "newView");
    invoke(window, "newMetricsView");
    ASSERT_EQ(openWindows<QStackedSliceViewer>().size(), 2);
    ASSERT_EQ(openWindows<SlicedMetricsViewer>().size(), 2);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QStackedSliceViewer*>(w) || qobject_cast<SlicedMetricsViewer*>(w)) {
            // The windows must really be on screen before the images go. An unexposed window might
            // not have painted yet, and the later repaints would then exercise less.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        }
    }

    // Removes from the bottom up, so that the row numbers used here stay valid: taking out row 1
    // leaves row 0 in place.
    manager->removeImage(manager->index(1, 0));
    manager->removeImage(manager->index(0, 0));
    ASSERT_EQ(manager->imageCount(), 0);
    // The windows repaint and take events with their images gone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QStackedSliceViewer*>(w) || qobject_cast<SlicedMetricsViewer*>(w)) {
            // A changed size makes Qt send a resize event and lay the window out again, and
            // repaint() paints immediately instead of waiting for the event loop.
            w->resize(w->size() + QSize(7, 5));
            w->repaint();
        }
    QTest::qWait(100);
    for (QStackedSliceViewer* viewer : openWindows<QStackedSliceViewer>())
        viewer->resetView();
    // Reads the first column of whatever rows the metrics model still reports. With no rows left
    // the loop does nothing, which is fine too.
    for (SlicedMetricsViewer* metrics : openWindows<SlicedMetricsViewer>())
        for (int r = 0; r < metrics->model()->rowCount(); ++r)
            metrics->model()->data(metrics->model()->index(r, 0));
    // Closed by the user: they delete themselves.
    QList<QPointer<QWidget>> windows;
    // The windows are collected as QPointers because closing deletes them. Plain pointers would
    // dangle, whereas a QPointer turns null and makes the deletion checkable.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QStackedSliceViewer*>(w) || qobject_cast<SlicedMetricsViewer*>(w))
            windows << w;
    for (const QPointer<QWidget>& w : windows)
        w->close();
    // close() only schedules the deletion of a delete-on-close window. The test does not return to
    // an outer event loop, so the deferred deletions are delivered by hand before the pointers are
    // checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& w : windows)
        EXPECT_TRUE(w.isNull());
}

namespace {

// The names of the layer rows a viewer's tree shows.
QStringList shownLayers(QStackedSliceViewer* viewer)
{
    // Goes by the tree's hidden flag and not by the model alone, because a row can stay in the
    // composition while the tree hides it. Only top-level rows are looked at.
    QStringList names;
    ImageComposition* layers = viewer->composition();
    for (int row = 0; row < layers->rowCount(); ++row)
        if (!viewer->layerTree()->isRowHidden(row, QModelIndex()))
            names << layers->data(layers->index(row, ImageComposition::ImageColumn)).toString();
    return names;
}

} // namespace

// Two viewers show both images, each starting from a different one. The contours are closed first
// and the volume second, and after each step both viewers are compared with what should be left.
TEST_F(MainWindowView, ClosingAnImageRemovesItsRowsFromEveryViewer)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ImageManager* manager = managerOf(window);
    // Two channels: two layers.
    manager->addImage(shortVolume("knee", 2, 1, 1, {{1, 2}, {3, 4}}));
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    contours->newFragment("surface");
    manager->addImage(contours);

    // Each viewer shows both images, opened on one and given the other.
    selectRows(window, {0}, 0);
    invoke(window, "newView");
    selectRows(window, {1}, 1);
    invoke(window, "newView");
    const QList<QStackedSliceViewer*> viewers = openWindows<QStackedSliceViewer>();
    ASSERT_EQ(viewers.size(), 2);
    for (QStackedSliceViewer* viewer : viewers) {
        // Adds the image the viewer lacks: the volume in row 0 if it was opened on the contours,
        // otherwise the contours in row 1. Either way there are three rows, two for the channels
        // of "knee" and one for "femur".
        viewer->addImage(manager->image(viewer->composition()->pod(0)->object() == contours ? 0 : 1));
        ASSERT_EQ(shownLayers(viewer).size(), 3);
    }

    // Changed contours closed with Close Image, the changes discarded.
    contours->setModified(false);
    // The flag was cleared just before, so the modified state checked next can come from this edit
    // alone. That state is what makes Close Image ask, and thus what the queued Discard answers.
    contours->fragment(0)->newSegment(QPointF(1, 1), 0.5f)->appendPoint(QPointF(2, 3));
    ASSERT_TRUE(contours->isModified());
    DialogAnswerer discard;
    discard.pressStandardButton(QMessageBox::Discard);
    selectRows(window, {1}, 1);
    mainwindowtest::findAction(window, "Close Image")->trigger();
    dialoghelper::expectAllAnswered(discard);
    ASSERT_EQ(manager->imageCount(), 1);
    for (QStackedSliceViewer* viewer : viewers)
        EXPECT_EQ(shownLayers(viewer), QStringList({"knee", "knee"}));

    // The volume closed too: nothing is shown.
    selectRows(window, {0}, 0);
    // No answer is queued here: an unchanged volume is expected to close without a question.
    mainwindowtest::findAction(window, "Close Image")->trigger();
    ASSERT_EQ(manager->imageCount(), 0);
    for (QStackedSliceViewer* viewer : viewers) {
        EXPECT_TRUE(shownLayers(viewer).isEmpty());
        viewer->resetView();  // expands every row: the hidden ones stay hidden
        EXPECT_TRUE(shownLayers(viewer).isEmpty());
    }
}

// ---------------------------------------------------------------- centre of mass

struct CentreCase
{
    const char* name;
    int w, h, d;
    std::vector<std::vector<unsigned short>> channels;
    // One line per slice: the slice number, x and y, separated by tabs.
    const char* lines; // after the two header lines
};

// The weights are voxel values minus 100, with values below 100 counting as zero. In "empty slice"
// the sum of slice 0 is 350, so x = (50 * 1 + 200 * 2) / 350 = 1.28571 and y = 100 / 350 =
// 0.285714. Had the voxel of value 0 weighed -100, x would be 1 and y 0. A slice without weight
// divides zero by zero and prints nan.
TEST_F(MainWindowView, CentresOfMassGoToTheClipboard)
{
    // Held until the test ends, because the clipboard is shared with the rest of the desktop
    // session and is written and read back several times below.
    testutil::ClipboardLock clipboard;
    const std::vector<CentreCase> cases = {
        // Only the second voxel weighs (200).
        {"two voxels", 2, 1, 1, {{100, 300}}, "0\t1\t0\n"},
        // Slice 0: weights 0, 50, 200 / 100, 0, 0; slice 1 has no weight.
        {"empty slice", 3, 2, 2, {{100, 150, 300, 200, 100, 0, 100, 100, 100, 100, 100, 100}},
         "0\t1.28571\t0.285714\n1\tnan\tnan\n"},
        // Channel 0 alone counts: (100, 100, 300) puts x at 2, whereas the
        // interleaved elements read as voxels would give 1.
        {"two channels", 3, 1, 1, {{100, 100, 300}, {300, 100, 100}}, "0\t2\t0\n"},
    };
    for (const CentreCase& c : cases) {
        MainWindow window;
        ImageManager* manager = managerOf(window);
        manager->addImage(shortVolume("knee", c.w, c.h, c.d, c.channels));
        selectRows(window, {0}, 0);
        // A marker text, so that a command that copies nothing cannot pass on the result of the
        // previous case.
        QApplication::clipboard()->setText("untouched");

        DialogAnswerer answers;
        answers.pressStandardButton(QMessageBox::Ok);
        invoke(window, "showCenterOfMass");
        expectAllAnswered(answers);

        EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
                  std::string("#in-plane centers of mass\n#slice\tx\ty\n") + c.lines)
            << c.name;
        ASSERT_EQ(answers.seen().size(), 1) << c.name;
        EXPECT_EQ(answers.seen()[0].title.toStdString(), "Center of Mass of knee");
        EXPECT_EQ(answers.seen()[0].text.toStdString(),
                  "In-plane Centers of Mass of knee (voxel values minus 100) copied to clipboard.");
        EXPECT_EQ(answers.seen()[0].icon, int(QMessageBox::Information));
        EXPECT_EQ(answers.seen()[0].buttons, QStringList() << "OK");
    }
}

// Row 2, the one volume the command accepts, stays selected while the current row is something
// else. The unchanged marker text shows that the selection is not consulted.
TEST_F(MainWindowView, CentresOfMassOnlyForA16BitVolume)
{
    testutil::ClipboardLock clipboard;
    MainWindow window;
    ImageManager* manager = managerOf(window);
    manager->addImage(byteVolume("bytes"));
    auto* contours = new SlicedContoursObject(nullptr);
    manager->addImage(contours);
    manager->addImage(shortVolume("knee", 2, 1, 1, {{100, 300}}));

    // An 8-bit volume, a contours object, no current row: nothing at all.
    for (int row : {0, 1, -1}) {
        selectRows(window, {2}, row);
        QApplication::clipboard()->setText("untouched");
        DialogAnswerer answers;
        invoke(window, "showCenterOfMass");
        QTest::qWait(50);
        expectAllAnswered(answers);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "untouched") << row;
    }
}

// The slot can be invoked but has no visible effect: no box, no viewer and no additional object in
// the list.
TEST_F(MainWindowView, EdgePointHistogramsDoNothing)
{
    MainWindow window;
    managerOf(window)->addImage(byteVolume("knee"));
    selectRows(window, {0}, 0);
    DialogAnswerer answers;
    invoke(window, "showEdgePointHistograms");
    QTest::qWait(50);
    expectAllAnswered(answers);
    EXPECT_TRUE(openWindows<QStackedSliceViewer>().isEmpty());
    EXPECT_EQ(managerOf(window)->imageCount(), 1);
}

} // namespace
