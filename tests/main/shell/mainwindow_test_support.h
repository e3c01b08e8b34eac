#pragma once
// Reaching into a MainWindow the way a user does: its image list, properties
// table and image manager, its menus and actions, and the list's selection.
#include "EnhancedQTableView.h"
#include "shell/FileDroppableQListView.h"
#include "files/ImageManager.h"
#include "views/VaroImageObject.h"
#include "shell/mainwindow.h"
#include "dialoghelper.h"

#include <Common/ImageBase.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "testutil.h"

#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace mainwindowtest {

// Answers the next dialog, a folder dialog, with path.
inline void answerFolderDialog(dialoghelper::DialogAnswerer& answers, const QString& path)
{
    answers.then([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(path);
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
}

inline ImageManager* managerOf(MainWindow& window)
{
    return window.findChild<ImageManager*>(QString(), Qt::FindDirectChildrenOnly);
}

inline FileDroppableQListView* listOf(MainWindow& window)
{
    return window.findChild<FileDroppableQListView*>();
}

inline EnhancedQTableView* tableOf(MainWindow& window)
{
    return window.findChild<EnhancedQTableView*>();
}

inline QMenu* topMenu(MainWindow& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

inline QAction* findAction(MainWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Opens a menu of the menu bar as a click would (so its aboutToShow runs),
// then closes it again.
inline void openAndCloseMenu(MainWindow& window, const QString& title)
{
    QMenu* menu = topMenu(window, title);
    ASSERT_NE(menu, nullptr) << title.toStdString();
    window.menuBar()->setActiveAction(menu->menuAction());
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    window.menuBar()->setActiveAction(nullptr);
    QApplication::processEvents();
}

// A w x h x d volume of bytes (voxel value x + 10 y + 100 z) labelled with
// the base name of fileName.
inline VaroImageObject* makeVolume(const QString& fileName, int w = 4, int h = 3, int d = 2,
                                   int frames = 1, int channels = 1)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(w, h, d, frames, channels);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    image->setValue(float((x + 10 * y + 100 * z) % 256), x, y, z, 0, c);
    image->setValueRange(0, 255);
    return new VaroImageObject(image, fileName, nullptr);
}

// Selects exactly these rows of the image list (in this order) and makes
// currentRow current without changing the selection (-1: no current index).
inline void selectRows(MainWindow& window, const QList<int>& rows, int currentRow)
{
    FileDroppableQListView* list = listOf(window);
    ImageManager* manager = managerOf(window);
    QItemSelectionModel* selection = list->selectionModel();
    selection->clear();
    for (int row : rows)
        selection->select(manager->index(row, 0), QItemSelectionModel::Select);
    selection->setCurrentIndex(currentRow < 0 ? QModelIndex() : manager->index(currentRow, 0),
                               QItemSelectionModel::NoUpdate);
}

// Calls a slot of the window directly, as its action would.
inline void invoke(MainWindow& window, const char* slot)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, slot, Qt::DirectConnection)) << slot;
}

// A shown window on an empty list, with a temporary folder as current
// directory.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window_.reset(new MainWindow);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QDir::setCurrent(cwd());
    }
    void TearDown() override
    {
        window_.reset();
        QDir::setCurrent(QDir::tempPath());
    }
    MainWindow& window() { return *window_; }
    ImageManager* manager() { return managerOf(*window_); }
    void trigger(const char* text)
    {
        QAction* action = findAction(*window_, text);
        ASSERT_NE(action, nullptr) << text;
        action->trigger();
    }
    QString cwd() const { return QString::fromStdString(cwd_.path()); }

    testutil::TempDir cwd_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace mainwindowtest
