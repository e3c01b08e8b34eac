// The image list: file drops go to the model, rows and text do not, and each
// focus gain is reported once.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "shell/FileDroppableQListView.h"

namespace {

// Keeps the arguments of the latest drop and answers as the test chooses. The starting values are
// the opposite of what a drop on the whole list leaves: row and column start at 0 where -1 is
// expected, and the parent starts as valid. A drop that does not reach the model therefore cannot
// pass by chance.
class RecordingModel : public QStandardItemModel
{
public:
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override
    {
        ++drops;
        lastAction = action;
        lastRow = row;
        lastColumn = column;
        lastParentValid = parent.isValid();
        // Data without files is refused even while accept is true.
        return accept && data->hasUrls();
    }
    int drops = 0;
    bool accept = true;
    Qt::DropAction lastAction = Qt::IgnoreAction;
    int lastRow = 0, lastColumn = 0;
    bool lastParentValid = true;
};

// The caller owns the result. An event keeps just the pointer to it, so the data must outlive each
// event built on it.
QMimeData* filesData()
{
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile("/tmp/a.mhd"), QUrl::fromLocalFile("/tmp/b.mhd")});
    return data;
}

// Synthetic drag events sent through the application are redirected to the
// drag manager's current target, which a test has none of: call the handlers.
class List : public FileDroppableQListView
{
public:
    using FileDroppableQListView::dragEnterEvent;
    using FileDroppableQListView::dragMoveEvent;
    using FileDroppableQListView::dropEvent;
};

} // namespace

TEST(ImageListDrops, DragEnterOffersCopyOnlyForFilesThatMayBeCopied)
{
    struct Case { bool urls; Qt::DropActions allowed; Qt::DropAction expected; };
    const Case cases[] = {
        {true, Qt::CopyAction, Qt::CopyAction},
        {true, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {true, Qt::MoveAction, Qt::IgnoreAction},
        {false, Qt::CopyAction, Qt::IgnoreAction},
    };
    List list;
    for (const Case& c : cases) {
        std::unique_ptr<QMimeData> data(c.urls ? filesData() : new QMimeData);
        if (!c.urls)
            data->setText("just text");
        QDragEnterEvent enter(QPoint(5, 5), c.allowed, data.get(), Qt::LeftButton, Qt::NoModifier);
        list.dragEnterEvent(&enter);
        // Acceptance is expected in each case, so a refusal shows in the drop action alone: with
        // files and only a move allowed, the event is accepted but carries IgnoreAction.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), c.expected);
    }
}

TEST(ImageListDrops, DragMoveAlsoNeedsAModel)
{
    List list;
    std::unique_ptr<QMimeData> data(filesData());
    QDragMoveEvent withoutModel(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    list.dragMoveEvent(&withoutModel);
    EXPECT_EQ(withoutModel.dropAction(), Qt::IgnoreAction);

    // The second event repeats the data and the allowed action of the first, so the model alone
    // accounts for the different answer.
    RecordingModel model;
    list.setModel(&model);
    QDragMoveEvent withModel(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    list.dragMoveEvent(&withModel);
    EXPECT_EQ(withModel.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(withModel.isAccepted());
}

TEST(ImageListDrops, DropGoesToTheModelAsAWholeAndARefusalIgnoresIt)
{
    List list;
    RecordingModel model;
    list.setModel(&model);
    std::unique_ptr<QMimeData> data(filesData());

    QDropEvent accepted(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    list.dropEvent(&accepted);
    EXPECT_EQ(model.drops, 1);
    // Row and column -1 with an invalid parent are how Qt names a drop on the model as a whole
    // rather than beside or onto an item.
    EXPECT_EQ(model.lastRow, -1);
    EXPECT_EQ(model.lastColumn, -1);
    EXPECT_FALSE(model.lastParentValid);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_EQ(accepted.dropAction(), Qt::CopyAction);

    model.accept = false;
    // A new event is needed because the first one already carries the accepted state and the copy
    // action from the earlier drop.
    QDropEvent refused(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    list.dropEvent(&refused);
    EXPECT_TRUE(refused.isAccepted());
    EXPECT_EQ(refused.dropAction(), Qt::IgnoreAction);
}

TEST(ImageListDrops, DropOnAListWithoutModelIsAcceptedAndDoesNothing)
{
    List list;
    std::unique_ptr<QMimeData> data(filesData());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    list.dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
}

TEST(ImageListFocus, EachFocusGainIsReportedOnce)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    // Adding both widgets to the layout makes them children of the window, which deletes them when
    // it goes out of scope.
    auto* list = new FileDroppableQListView;
    layout->addWidget(edit);
    layout->addWidget(list);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Active inside the application: the X server's focus belongs to
    // whichever test of the run took it last.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(edit->hasFocus());

    // The spy starts once the edit has the focus, so focus changes while the window was being
    // shown are not counted.
    QSignalSpy spy(list, SIGNAL(focusIn()));
    QTest::keyClick(edit, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);

    // The focus has to leave the list before the click, or the click would be no new gain. The
    // count runs on: one from the Tab key plus one from the click makes 2.
    edit->setFocus();
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
}
