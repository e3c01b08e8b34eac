// The main window's frame: title, icon, the image list tabs, closing, and
// its geometry kept in the settings from one run to the next.
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Removes the whole "MainWindow" group, so a test starts as on a first run whatever an earlier
// window left there. It has to run before the window is constructed, since the constructor already
// applies the stored geometry.
void forgetMainWindowSettings()
{
    QSettings settings;
    settings.remove(QStringLiteral("MainWindow"));
    settings.sync();
}

// Tells the two nested tab widgets apart by the side their tabs sit on: West for the outer one,
// North for the inner. findChildren searches the whole tree below the window; without a match the
// result is null, which the callers assert on before use.
QTabWidget* tabsAt(QWidget* window, QTabWidget::TabPosition position)
{
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        if (tabs->tabPosition() == position)
            return tabs;
    return nullptr;
}

TEST(MainWindow, ShowsTitleIconAndImageListTabsInSplitter)
{
    forgetMainWindowSettings();
    MainWindow window;
    EXPECT_EQ(window.windowTitle().toStdString(), "Tivore");
    EXPECT_FALSE(window.windowIcon().isNull());

    auto* splitter = qobject_cast<QSplitter*>(window.centralWidget());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);

    QTabWidget* outer = tabsAt(&window, QTabWidget::West);
    QTabWidget* inner = tabsAt(&window, QTabWidget::North);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(splitter->widget(0), outer);
    ASSERT_EQ(outer->count(), 1);
    EXPECT_EQ(outer->tabText(0).toStdString(), "Image List");
    EXPECT_EQ(outer->widget(0), inner);
    ASSERT_EQ(inner->count(), 2);
    EXPECT_EQ(inner->tabText(0).toStdString(), "Icon View");
    EXPECT_EQ(inner->tabText(1).toStdString(), "Properties Table");

    auto* list = qobject_cast<QListView*>(inner->widget(0));
    ASSERT_NE(list, nullptr);
    // ListMode by itself means no wrapping and static movement, so the wrapping and Free movement
    // expected below hold only if they are set besides the mode.
    EXPECT_EQ(list->viewMode(), QListView::ListMode);
    EXPECT_EQ(list->iconSize(), QSize(32, 32));
    EXPECT_EQ(list->gridSize(), QSize(400, 40));
    EXPECT_TRUE(list->isWrapping());
    EXPECT_EQ(list->resizeMode(), QListView::Adjust);
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(list->movement(), QListView::Free);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->editTriggers(),
              QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    EXPECT_EQ(list->dragDropMode(), QAbstractItemView::DragDrop);
    EXPECT_TRUE(list->acceptDrops());
    EXPECT_TRUE(list->showDropIndicator());

    // The properties page: the "Copy" tool bar above the table.
    QWidget* page = inner->widget(1);
    auto* table = page->findChild<QTableView*>();
    auto* toolBar = page->findChild<QToolBar*>();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(toolBar, nullptr);
    auto* pageLayout = qobject_cast<QVBoxLayout*>(page->layout());
    ASSERT_NE(pageLayout, nullptr);
    EXPECT_EQ(pageLayout->indexOf(toolBar), 0);
    EXPECT_EQ(pageLayout->indexOf(table), 1);
    // With stretch 0 for the tool bar and 1 for the table, extra height of the page goes to the
    // table.
    EXPECT_EQ(pageLayout->stretch(0), 0);
    EXPECT_EQ(pageLayout->stretch(1), 1);
    EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    ASSERT_EQ(toolBar->actions().size(), 1);
    QAction* copy = toolBar->actions().first();
    EXPECT_EQ(copy->text().toStdString(), "Copy");
    EXPECT_EQ(copy->toolTip().toStdString(),
              "Copies the selection from the properties table to the clipboard");
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    // The window owns the action and the tool bar merely shows it, so a search among the page's
    // children would not find it.
    EXPECT_EQ(copy->parent(), &window);
}

TEST(MainWindow, ClosingEndsEventLoopWithZeroAndKeepsWindow)
{
    forgetMainWindowSettings();
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The application's own loop, as in the program (it also clears the quit
    // request when it returns, so later loops of this process run normally).
    bool closeAccepted = true;
    // The zero timer fires only once the loop runs; a quit requested before exec() would be lost.
    // closeAccepted starts as true, so the false expected below also proves that this lambda ran.
    QTimer::singleShot(0, &window, [&] { closeAccepted = window.close(); });
    // A loop still running after two seconds fails rather than hangs.
    QTimer::singleShot(2000, &window, [] { QCoreApplication::exit(7); });
    // The window refuses the close event and stays visible, yet the loop ends with 0. A result of
    // 7 would come from the watchdog; its timer is tied to the window, so it dies with it and
    // cannot end a later test's loop.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(closeAccepted);
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindow, FirstRunOpensAtOrigin)
{
    forgetMainWindowSettings();
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.pos(), QPoint(0, 0));
    // At its smallest size: no larger than what its layout asks for.
    EXPECT_LE(window.width(), window.minimumSizeHint().width() + 1);
}

TEST(MainWindow, GeometryAndSplitterWrittenAtExitAreRestored)
{
    forgetMainWindowSettings();
    QByteArray splitterState;
    {
        // The geometry is written when this window is destroyed at the end of the block, so the
        // block must close before the settings are read.
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.move(37, 52);
        window.resize(700, 500);
        auto* splitter = qobject_cast<QSplitter*>(window.centralWidget());
        ASSERT_NE(splitter, nullptr);
        // saveState() records the handle width and the collapsible flag along with the sizes, so
        // finding both changes in the second window shows that the state was restored.
        splitter->setHandleWidth(13);
        splitter->setChildrenCollapsible(false);
        splitterState = splitter->saveState();
        // Lets pending move and resize events through before the window goes.
        QTest::qWait(50);
    }
    {
        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("MainWindow/Position")).toPoint(), QPoint(37, 52));
        EXPECT_EQ(settings.value(QStringLiteral("MainWindow/Size")).toSize(), QSize(700, 500));
        EXPECT_EQ(settings.value(QStringLiteral("MainWindow/SplitterLayout")).toByteArray(),
                  splitterState);
    }

    MainWindow window;
    // Checked before show() and again after it: the constructor must set the geometry, and showing
    // the window must not shift it.
    EXPECT_EQ(window.pos(), QPoint(37, 52));
    EXPECT_EQ(window.size(), QSize(700, 500));
    auto* splitter = qobject_cast<QSplitter*>(window.centralWidget());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->handleWidth(), 13);
    EXPECT_FALSE(splitter->childrenCollapsible());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.pos(), QPoint(37, 52));
    EXPECT_EQ(window.size(), QSize(700, 500));
}

TEST(MainWindow, DamagedSettingsLeaveDefaults)
{
    forgetMainWindowSettings();
    {
        QSettings settings;
        // Neither this text nor the number below converts to the type read under its key, and the
        // bytes are nothing QSplitter::saveState() writes. In that literal the g ends the hex
        // escape, because it is no hex digit.
        settings.setValue(QStringLiteral("MainWindow/Position"), QStringLiteral("not a point"));
        settings.setValue(QStringLiteral("MainWindow/Size"), 42);
        settings.setValue(QStringLiteral("MainWindow/SplitterLayout"), QByteArray("\x01\x02garbage"));
    }
    MainWindow window;
    EXPECT_EQ(window.pos(), QPoint(0, 0));
    auto* splitter = qobject_cast<QSplitter*>(window.centralWidget());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    EXPECT_EQ(splitter->count(), 2); // the image list tabs and the relations graph
}

} // namespace
