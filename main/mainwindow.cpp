/*
 * Builds the main window's widgets and carries its geometry from one run to the next. The
 * constructor nests the image list and the properties table in tabs inside a splitter, then
 * restores the saved position, size and splitter layout; the destructor writes them back. Closing
 * the window only asks the event loop to end, so the settings are saved later, when the window
 * object is destroyed.
 */
#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QListView>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

MainWindow::MainWindow()
{
    // Image list.
    imageList_ = new QListView;
    imageList_->setViewMode(QListView::ListMode);
    imageList_->setIconSize(QSize(32, 32));
    imageList_->setWrapping(true);
    imageList_->setResizeMode(QListView::Adjust);
    imageList_->setTextElideMode(Qt::ElideMiddle);
    imageList_->setGridSize(QSize(400, 40));
    imageList_->setMovement(QListView::Free);
    imageList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    imageList_->setEditTriggers(QAbstractItemView::SelectedClicked
                                | QAbstractItemView::EditKeyPressed);
    imageList_->setDragDropMode(QAbstractItemView::DragDrop);
    imageList_->setAcceptDrops(true);
    imageList_->setDropIndicatorShown(true);

    // Properties table under its "Copy" tool bar.
    propertiesTable_ = new QTableView;
    auto* copyAction = new QAction(tr("Copy"), this);
    copyAction->setToolTip(tr("Copies the selection from the properties table to the clipboard"));
    copyAction->setShortcut(QKeySequence::Copy);
    // The action is wired to the table's clipboard copy once the table has one.
    auto* toolBar = new QToolBar;
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addAction(copyAction);
    auto* tableContainer = new QWidget;
    auto* tableLayout = new QVBoxLayout(tableContainer);
    tableLayout->addWidget(toolBar, 0);
    tableLayout->addWidget(propertiesTable_, 1);

    // Tabs: "Image List" on the left holds "Icon View" and "Properties Table".
    imageListTabs_ = new QTabWidget(this);
    imageListTabs_->setTabPosition(QTabWidget::West);
    auto* viewTabs = new QTabWidget(this);
    viewTabs->setTabPosition(QTabWidget::North);
    viewTabs->addTab(imageList_, tr("Icon View"));
    viewTabs->addTab(tableContainer, tr("Properties Table"));
    imageListTabs_->addTab(viewTabs, tr("Image List"));

    // Created without a parent; setCentralWidget() below makes the window its owner.
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->addWidget(imageListTabs_);

    setCentralWidget(splitter_);
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(QIcon(tr(":/icons/tivore.png")));

    // Must come last: restoring the layout needs splitter_ with its child widget already inserted.
    readSettings();
}

MainWindow::~MainWindow()
{
    // The child widgets are deleted later, by the base class destructors, so splitter_ can still
    // be asked for its state here.
    writeSettings();
}

void MainWindow::readSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    // A missing key yields an empty QVariant, so without saved settings the position is (0, 0). In
    // the same case restoreState() below gets an empty array and leaves the splitter as built.
    move(settings.value(QStringLiteral("Position")).toPoint());
    resize(settings.value(QStringLiteral("Size")).toSize());
    splitter_->restoreState(settings.value(QStringLiteral("SplitterLayout")).toByteArray());
    settings.endGroup();
}

void MainWindow::writeSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("Size"), size());
    settings.setValue(QStringLiteral("Position"), pos());
    settings.setValue(QStringLiteral("SplitterLayout"), splitter_->saveState());
    settings.endGroup();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    exit();
    // An accepted close event would hide the window. exit() returns at once, since it only tells
    // the event loop to finish, so this line is reached.
    event->ignore();
}

void MainWindow::exit()
{
    QCoreApplication::exit(0);
}
