/*
 * Sets up the main window around one ImageManager, which serves as model for both the icon list
 * and the properties table and is also handed to the relations graph. Menu commands act on the
 * icon list's selection: when a menu is about to show, its configure method turns that selection
 * into a set of rules and enables the actions by them. Construction and tear-down follow a strict
 * order, because the views, viewer windows and file formats all refer to the manager or its
 * images. Closing the window merely asks the event loop to end; the window is deleted afterwards
 * by the code that created it.
 */
#include "shell/mainwindow.h"

#include "shell/AcknowledgementDialog.h"
#include "segmentation/EdgePointLister.h"
#include "EnhancedQTableView.h"
#include "shell/FileDroppableQListView.h"
#include "shell/Help.h"
#include "views/IconProviders.h"
#include "files/ImageManager.h"
#include "views/ImageObject.h"
#include "files/ImageObjectSerializers.h"
#include "files/dicom/InteractiveDicomUnserializer.h"
#include "views/QStackedSliceViewer.h"
#include "segmentation/SlicSerializers.h"
#include "views/SliceSelector.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedMetricsModel.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshDistanceMeasurer.h"
#include "views/VaroImageObject.h"

#include <QAction>
#include <QHeaderView>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

// Works from its arguments alone, so the rules can be checked without a window. With one object
// selected the class tests look at current; with two they look at the entries of selected. A null
// object passes no class test, because dynamic_cast of null gives null.
MainWindowEnableRules evaluateEnableRules(int selectedCount, bool currentValid,
                                          const ImageObject* current,
                                          const QList<ImageObject*>& selected)
{
    MainWindowEnableRules rules;
    rules.oneSelected = selectedCount == 1;
    rules.anySelected = selectedCount >= 1;
    rules.currentValid = currentValid;
    rules.oneVolume = rules.oneSelected && dynamic_cast<const VaroImageObject*>(current);
    rules.oneContoursObject = rules.oneSelected && dynamic_cast<const SlicedContoursObject*>(current);
    rules.oneSliceSelector = rules.oneSelected && dynamic_cast<const SliceSelector*>(current);
    // Dynamic class tests: subclasses count.
    const auto mesh = [](const ImageObject* o) { return dynamic_cast<const TriMeshObject*>(o) != nullptr; };
    const auto measurer = [](const ImageObject* o) {
        return dynamic_cast<const TriMeshDistanceMeasurer*>(o) != nullptr;
    };
    // With three or more objects selected neither branch runs, and the rule keeps its initial
    // value from the struct.
    if (selectedCount == 1)
        rules.oneOrTwoMeshes = mesh(current);
    else if (selectedCount == 2 && selected.size() == 2)
        rules.oneOrTwoMeshes = mesh(selected[0]) && mesh(selected[1]);
    // The order of selection does not matter: mesh then measurer and measurer then mesh both
    // satisfy the rule. The same pair leaves oneOrTwoMeshes false, since one of the two is no
    // mesh.
    if (selectedCount == 2 && selected.size() == 2)
        rules.meshAndMeasurer = (mesh(selected[0]) && measurer(selected[1]))
                                || (measurer(selected[0]) && mesh(selected[1]));
    return rules;
}

// The order matters: the manager must exist before the views take it as model and before the
// formats are registered with it, and the splitter must hold both its children before readSettings
// restores its layout.
MainWindow::MainWindow()
{
    createMenus();

    imageManager_ = new ImageManager(this);

    // Image list.
    imageList_ = new FileDroppableQListView;
    connect(imageList_, SIGNAL(focusIn()), this, SLOT(imageListFocusIn()));
    // The manager is the model here and of the properties table, so both show the same images. The
    // commands, however, read the selection of this list, not that of the table.
    imageList_->setModel(imageManager_);
    imageList_->setViewMode(QListView::ListMode);
    imageList_->setIconSize(QSize(32, 32));
    imageList_->setWrapping(true);
    imageList_->setResizeMode(QListView::Adjust);
    imageList_->setTextElideMode(Qt::ElideMiddle);
    imageList_->setGridSize(QSize(400, 40));
    imageList_->setMovement(QListView::Free);
    // Selecting several objects is needed by the commands that work on a pair, such as aligning
    // two meshes or colouring a mesh by a measurer.
    imageList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Double-click is left out of the edit triggers, so it does not start renaming and stays free
    // for activating an item, which opens a view.
    imageList_->setEditTriggers(QAbstractItemView::SelectedClicked
                                | QAbstractItemView::EditKeyPressed);
    imageList_->setDragDropMode(QAbstractItemView::DragDrop);
    imageList_->setAcceptDrops(true);
    imageList_->setDropIndicatorShown(true);

    // Properties table under its "Copy" tool bar.
    propertiesTable_ = new EnhancedQTableView(nullptr);
    propertiesTable_->setModel(imageManager_);
    // A header too narrow for its key shows its start, cut at the end.
    propertiesTable_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    auto* copyAction = new QAction(tr("Copy"), this);
    copyAction->setToolTip(tr("Copies the selection from the properties table to the clipboard"));
    copyAction->setShortcut(QKeySequence::Copy);
    // The table does the copying itself; the window contributes just the action and its shortcut.
    connect(copyAction, SIGNAL(triggered()), propertiesTable_, SLOT(copySelectionToClipboard()));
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

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->addWidget(imageListTabs_);
    relationsGraph_ = new ImageRelationsGraph(imageManager_, nullptr);
    splitter_->addWidget(relationsGraph_);

    // This uses the newView overload that takes the activated index; the View menu's command uses
    // the one without arguments.
    connect(imageList_, SIGNAL(activated(QModelIndex)), this, SLOT(newView(QModelIndex)));

    // The main window takes ownership of the splitter and, through it, of the tabs and the graph.
    setCentralWidget(splitter_);
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(QIcon(tr(":/icons/tivore.png")));

    registerFormats();

    // Comes last, when the widgets whose geometry it restores are all in place.
    readSettings();
}

MainWindow::~MainWindow()
{
    // Saved first, while the window and the splitter still have the layout the user left.
    writeSettings();
    // The windows that show images go before the images: they hold layers
    // and models of them.
    closeImageWindows();
    if (helpViewer_) {
        // Without this, deleting the viewer would emit destroyed() and call helpClosed in the
        // middle of the tear-down.
        disconnect(helpViewer_, nullptr, this, nullptr);
        delete helpViewer_; // writes its geometry
        helpViewer_ = nullptr;
    }
    // The manager deletes its images derived objects first, so measuring and
    // rasterizing threads end before the meshes and volumes they read; the
    // registries it consults go after it.
    imageList_->setModel(nullptr);
    // Both views let go of the model before it is deleted, so neither is left asking a manager
    // that is being torn down.
    propertiesTable_->setModel(nullptr);
    // Deleted by hand although the window is its parent: Qt deletes children in the QObject
    // destructor, which runs after this class's members, and with them the serializers and icon
    // providers, are gone.
    delete imageManager_;
    // From here on imageAt() answers null for any index instead of using a deleted manager.
    imageManager_ = nullptr;
}

// Finds the viewers among the application's top-level widgets, so the window need not keep a list
// of those it opened. A new kind of window that shows images must be added to the test here, or it
// would outlive the images it shows.
void MainWindow::closeImageWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Deleting one window may take another of the list with it; QPointer turns such an entry into
    // null, where a plain pointer would be deleted twice.
    QList<QPointer<QWidget>> doomed;
    for (QWidget* window : windows)
        if (qobject_cast<QStackedSliceViewer*>(window) || qobject_cast<SlicedMetricsViewer*>(window))
            doomed << window;
    for (const QPointer<QWidget>& window : doomed)
        delete window.data(); // a null QPointer deletes nothing
}

// The three member lists own the objects and the manager gets plain pointers, so an entry must not
// be removed from its list while the manager lives.
void MainWindow::registerFormats()
{
    // The order decides which writer the save dialog offers first and which
    // reader is tried first.
    serializers_.emplace_back(new VisSerializer);
    serializers_.emplace_back(new SlicSerializer);
    serializers_.emplace_back(new TextSlicSerializer);
    serializers_.emplace_back(new TextSerializer);
    serializers_.emplace_back(new EdgePointLister);
    serializers_.emplace_back(new AnalyzeSerializer);
    serializers_.emplace_back(new MhdSerializer);
    serializers_.emplace_back(new WindowsBitmapSerializer);
    // Registers in list order, so the sequence above is also the sequence the manager sees.
    for (const auto& serializer : serializers_)
        imageManager_->registerSerializer(serializer.get());

    // The interactive DICOM reader is registered ahead of the plain DcmUnserializer and thus has
    // its turn before it.
    unserializers_.emplace_back(new InteractiveDicomUnserializer);
    unserializers_.emplace_back(new SlicUnserializer);
    unserializers_.emplace_back(new DcmUnserializer);
    unserializers_.emplace_back(new MhdUnserializer);
    unserializers_.emplace_back(new AnalyzeUnserializer);
    unserializers_.emplace_back(new VisUnserializer);
    unserializers_.emplace_back(new WindowsBitmapUnserializer);
    for (const auto& unserializer : unserializers_)
        imageManager_->addUnserializer(unserializer.get());

    iconProviders_.emplace_back(new DefaultQIconProvider);
    for (const auto& provider : iconProviders_)
        imageManager_->addIconProvider(provider.get());
}

// The slot must come from the SLOT() macro. Such connections are resolved by name at run time, so
// a misspelt slot compiles and shows itself only as a warning and a command that does nothing. The
// action belongs to the window, not the menu, so a null menu is allowed and gives an action that
// appears nowhere.
QAction* MainWindow::addCommand(QMenu* menu, const QString& text, const char* slot)
{
    auto* action = new QAction(text, this);
    connect(action, SIGNAL(triggered()), this, slot);
    if (menu)
        menu->addAction(action);
    return action;
}

// Each of the five menus has its aboutToShow signal connected to a configure method. Enabling
// therefore happens just before the user sees the entries, and a change of selection needs no
// handling of its own. A new action that depends on the selection needs a line in the matching
// configure method.
void MainWindow::createMenus()
{
    fileMenu_ = menuBar()->addMenu(tr("&File"));
    openFileAction_ = addCommand(fileMenu_, tr("&Open Single File ..."), SLOT(openFile()));
    // The key sequence passes through tr, so a translation can choose another key.
    openFileAction_->setShortcut(QKeySequence(tr("Ctrl+O")));
    openDicomSeriesAction_ = addCommand(fileMenu_, tr("Open &Dicom Series ..."), SLOT(openDicomSeries()));
    openDicomSeries2Action_ = addCommand(fileMenu_, tr("Open Dicom Series with Input Filter ..."),
                                         SLOT(openDicomSeries2()));
    fileMenu_->addSeparator();
    closeImageAction_ = addCommand(fileMenu_, tr("Close Image"), SLOT(closeImage()));
    fileMenu_->addSeparator();
    saveFileAction_ = addCommand(fileMenu_, tr("&Save as Single File ..."), SLOT(saveFile()));
    saveFileAction_->setShortcut(QKeySequence(tr("Ctrl+S")));
    saveDicomSeriesAction_ = addCommand(fileMenu_, tr("Save as Dicom Series ..."), SLOT(saveDicomSeries()));
    fileMenu_->addSeparator();
    exitAction_ = addCommand(fileMenu_, tr("E&xit"), SLOT(exit()));
    connect(fileMenu_, SIGNAL(aboutToShow()), this, SLOT(configureFileMenu()));

    imageMenu_ = menuBar()->addMenu(tr("Image"));
    newMenu_ = imageMenu_->addMenu(tr("New"));
    newSlicedContoursAction_ = addCommand(newMenu_, tr("New sliced contours"), SLOT(newSlicedContours()));
    newSliceSelectorAction_ = addCommand(newMenu_, tr("New slice selector"), SLOT(newSliceSelector()));
    imageMenu_->addSeparator();
    addFragmentAction_ = addCommand(imageMenu_, tr("Add fragment ..."), SLOT(addFragment()));
    imageMenu_->addSeparator();
    extractEdgePointsAction_ = addCommand(imageMenu_, tr("Extract Edge Points ..."), SLOT(extractEdgePoints()));
    triangulateAction_ = addCommand(imageMenu_, tr("Triangulate"), SLOT(triangulateSlicedContours()));
    alignMeshAction_ = addCommand(imageMenu_, tr("Align"), SLOT(alignMesh()));
    measureThicknessAction_ = addCommand(imageMenu_, tr("Measure Thickness ..."), SLOT(measureThickness()));
    colorTriangulationAction_ = addCommand(imageMenu_, tr("Color Triangulation"), SLOT(colorTriangulation()));
    rasterizeAction_ = addCommand(imageMenu_, tr("Rasterize ..."), SLOT(rasterizeImage()));
    imageMenu_->addSeparator();
    mirrorAction_ = addCommand(imageMenu_, tr("Mirror ..."), SLOT(mirrorImage()));
    imageMenu_->addSeparator();
    setSelectorPlaneAction_ = addCommand(imageMenu_, tr("Set selector plane ..."), SLOT(setSelectorPlane()));
    // These two start disabled; configureImageMenu gives them their real state when the menu is
    // opened.
    measureThicknessAction_->setEnabled(false);
    colorTriangulationAction_->setEnabled(false);
    connect(imageMenu_, SIGNAL(aboutToShow()), this, SLOT(configureImageMenu()));

    viewMenu_ = menuBar()->addMenu(tr("View"));
    newViewAction_ = addCommand(viewMenu_, tr("Show in new view ..."), SLOT(newView()));
    newMetricsViewAction_ = addCommand(viewMenu_, tr("Show metrics ..."), SLOT(newMetricsView()));
    viewMenu_->addSeparator();
    centerOfMassAction_ = addCommand(viewMenu_, tr("Show center of mass ..."), SLOT(showCenterOfMass()));
    viewMenu_->addSeparator();
    propertiesAction_ = addCommand(viewMenu_, tr("Properties ..."), SLOT(showImageProperties()));
    connect(viewMenu_, SIGNAL(aboutToShow()), this, SLOT(configureViewMenu()));

    proceduresMenu_ = menuBar()->addMenu(tr("Procedures"));
    startSegmentationAction_ = addCommand(proceduresMenu_, tr("Start Segmentation of Patella ..."),
                                          SLOT(startSegmentation()));
    startSegmentationFemurTibiaAction_ = addCommand(proceduresMenu_,
                                                    tr("Start Segmentation of Femur and Tibia ..."),
                                                    SLOT(startSegmentationFemurTibia()));
    proceduresMenu_->addSeparator();
    testMeshAlignmentAction_ = addCommand(proceduresMenu_, tr("Test Mesh Alignment ..."),
                                          SLOT(testMeshAlignment()));
    connect(proceduresMenu_, SIGNAL(aboutToShow()), this, SLOT(configureProceduresMenu()));

    helpMenu_ = menuBar()->addMenu(tr("Help"));
    showHelpAction_ = addCommand(helpMenu_, tr("Show Online Help"), SLOT(showHelp()));
    // Qt flips the check mark of a checkable action before it emits triggered(), so showHelp finds
    // the mark already changed and just has to open or close the viewer.
    showHelpAction_->setCheckable(true);
    acknowledgementAction_ = addCommand(helpMenu_, tr("How to Acknowledge ..."), SLOT(showAcknowledgement()));
    aboutAction_ = addCommand(helpMenu_, tr("About Tivore ..."), SLOT(about()));
    aboutQtAction_ = new QAction(tr("About Qt ..."), this);
    // Goes straight to the application object's own slot, which is why addCommand, which connects
    // to this window, is not used.
    connect(aboutQtAction_, SIGNAL(triggered()), qApp, SLOT(aboutQt()));
    helpMenu_->addAction(aboutQtAction_);
    connect(helpMenu_, SIGNAL(aboutToShow()), this, SLOT(configureHelpMenu()));

    // Commands the user cannot reach: in no menu, without shortcuts.
    openFileObsoleteAction_ = addCommand(nullptr, tr("Open Single File (obsolete) ..."), SLOT(openFileObsolete()));
    edgePointHistogramsAction_ = addCommand(nullptr, tr("Show edge point histograms"),
                                            SLOT(showEdgePointHistograms()));
    loadContourAction_ = addCommand(nullptr, tr("Load Contour of Patella..."), SLOT(loadContour()));
    loadSegmentationAction_ = addCommand(nullptr, tr("Load Segmentation of Patella ..."),
                                         SLOT(loadSegmentation()));
}

ImageObject* MainWindow::imageAt(const QModelIndex& index) const
{
    // The null test covers the tear-down, after the destructor has deleted the manager and cleared
    // the pointer.
    return imageManager_ ? imageManager_->image(index) : nullptr;
}

// The current item is the one with the keyboard focus in the list. It is separate from the
// selection: an item can be current without being selected. An invalid index means there is none.
QModelIndex MainWindow::currentIndex() const
{
    const QItemSelectionModel* selection = imageList_->selectionModel();
    return selection ? selection->currentIndex() : QModelIndex();
}

ImageObject* MainWindow::currentImage() const
{
    return imageAt(currentIndex());
}

QModelIndexList MainWindow::selectedIndexes() const
{
    const QItemSelectionModel* selection = imageList_->selectionModel();
    return selection ? selection->selection().indexes() : QModelIndexList();
}

// Keeps one entry per selected index, in the same order, and does not drop nulls, so its length
// agrees with the count that currentRules passes along. Callers must expect null entries where the
// manager has no image for an index.
QList<ImageObject*> MainWindow::selectedImages() const
{
    QList<ImageObject*> images;
    for (const QModelIndex& index : selectedIndexes())
        images << imageAt(index);
    return images;
}

// Gathers the list's present state and leaves the decisions to evaluateEnableRules. Nothing is
// cached, so each call reflects the selection at that moment.
MainWindowEnableRules MainWindow::currentRules() const
{
    const QModelIndexList indexes = selectedIndexes();
    const QModelIndex current = currentIndex();
    return evaluateEnableRules(indexes.size(), current.isValid(), imageAt(current), selectedImages());
}

void MainWindow::configureFileMenu()
{
    // The commands that open files are not touched, since they need no selection. Saving takes
    // exactly one object and a DICOM series additionally a volume, while closing works on any
    // number from one up.
    const MainWindowEnableRules rules = currentRules();
    saveDicomSeriesAction_->setEnabled(rules.oneVolume);
    saveFileAction_->setEnabled(rules.oneSelected);
    closeImageAction_->setEnabled(rules.anySelected);
    // Like the other configure methods, this also moves the help to the topic of the menu being
    // opened.
    Help::showTopic(QStringLiteral("menu_file"));
}

void MainWindow::configureImageMenu()
{
    const MainWindowEnableRules rules = currentRules();
    newSliceSelectorAction_->setEnabled(rules.oneVolume);
    addFragmentAction_->setEnabled(rules.oneContoursObject);
    extractEdgePointsAction_->setEnabled(rules.oneVolume);
    triangulateAction_->setEnabled(rules.oneContoursObject);
    // Aligning and measuring accept one mesh or two, so selecting a third object disables them.
    alignMeshAction_->setEnabled(rules.oneOrTwoMeshes);
    measureThicknessAction_->setEnabled(rules.oneOrTwoMeshes);
    colorTriangulationAction_->setEnabled(rules.meshAndMeasurer);
    // Asks for one object of whatever class, unlike the volume commands around it.
    rasterizeAction_->setEnabled(rules.oneSelected);
    mirrorAction_->setEnabled(rules.oneVolume);
    setSelectorPlaneAction_->setEnabled(rules.oneSliceSelector);
    Help::showTopic(QStringLiteral("menu_image"));
}

void MainWindow::configureViewMenu()
{
    const MainWindowEnableRules rules = currentRules();
    newViewAction_->setEnabled(rules.oneSelected);
    newMetricsViewAction_->setEnabled(rules.oneSelected);
    centerOfMassAction_->setEnabled(rules.oneVolume);
    // Depends on the current item, not on the selection: with two objects selected the view
    // commands above are disabled, yet the properties of the current one can still be shown.
    propertiesAction_->setEnabled(rules.currentValid);
    Help::showTopic(QStringLiteral("menu_view"));
}

void MainWindow::configureProceduresMenu()
{
    const MainWindowEnableRules rules = currentRules();
    startSegmentationAction_->setEnabled(rules.oneVolume);
    startSegmentationFemurTibiaAction_->setEnabled(rules.oneVolume);
    testMeshAlignmentAction_->setEnabled(rules.oneVolume);
    // These two actions are in no menu, but their state is kept up to date together with the
    // procedures.
    loadContourAction_->setEnabled(rules.oneSelected);
    loadSegmentationAction_->setEnabled(rules.oneSelected);
    Help::showTopic(QStringLiteral("menu_procedures"));
}

void MainWindow::configureHelpMenu()
{
    Help::showTopic(QStringLiteral("menu_help"));
}

// Called when the icon list gains the focus, so the help returns to the list's topic after a menu
// had set another.
void MainWindow::imageListFocusIn()
{
    Help::showTopic(QStringLiteral("main_window_image_list"));
}

// Works as a switch: an open viewer is closed, otherwise a new one is created. The viewer has no
// parent, so it is a window of its own and the destructor has to delete it.
void MainWindow::showHelp()
{
    if (helpViewer_) {
        HelpViewer* viewer = helpViewer_;
        // Cleared before the deletion, so when destroyed() reaches helpClosed the comparison fails
        // and the slot leaves the state alone. The action has already lost its check mark through
        // the click.
        helpViewer_ = nullptr;
        delete viewer;
        return;
    }
    helpViewer_ = new HelpViewer(nullptr);
    connect(helpViewer_, SIGNAL(destroyed(QObject*)), this, SLOT(helpClosed(QObject*)));
    helpViewer_->show();
}

// Handles a viewer that goes away by other means than the menu command: the pointer is cleared and
// the check mark removed, so the next click opens a new one. The comparison ignores a viewer that
// is no longer the current one.
void MainWindow::helpClosed(QObject* object)
{
    // The object is compared by address and not used otherwise; when destroyed() arrives, its
    // derived parts are already gone.
    if (object == helpViewer_) {
        helpViewer_ = nullptr;
        showHelpAction_->setChecked(false);
    }
}

void MainWindow::showAcknowledgement()
{
    AcknowledgementDialog dialog(this);
    dialog.exec();
}

void MainWindow::about()
{
    // Put together from separately translated pieces, with the line breaks and brackets kept out
    // of the translations. QT_VERSION_STR is the Qt version the program was compiled with, not
    // necessarily the one it runs on.
    const QString text = tr("Tivore") + QLatin1Char('\n')
                         + QLatin1Char('[') + tr("Tissue Volume Reconstruction for cartilage of the knee")
                         + QStringLiteral("]\n\n")
                         + tr("Written by the Tivore developers on the VARO imaging library.")
                         + QStringLiteral("\n\n")
                         + tr("compiled using Qt version") + QLatin1Char(' ') + QStringLiteral(QT_VERSION_STR)
                         + QLatin1Char(' ') + tr("as of") + QLatin1Char(' ')
                         + QStringLiteral("2011-06-23");
    // Created without standard buttons, so the "OK" added next carries this window's own
    // translation.
    QMessageBox box(QMessageBox::Information, tr("About Tivore"), text, QMessageBox::NoButton, nullptr);
    QPushButton* ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.exec();
}

void MainWindow::readSettings()
{
    // A QSettings without arguments finds its storage by the organization and application names,
    // which must be set before the window is created; runTivore does so at its start.
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    // With nothing stored, toPoint() gives (0, 0), and the empty byte array below leaves the
    // splitter as it was built.
    move(settings.value(QStringLiteral("Position")).toPoint());
    resize(settings.value(QStringLiteral("Size")).toSize());
    splitter_->restoreState(settings.value(QStringLiteral("SplitterLayout")).toByteArray());
    settings.endGroup();
}

// Group and key names must match those in readSettings. It is called from the destructor, so the
// layout is saved once, at the end of the run.
void MainWindow::writeSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("Size"), size());
    settings.setValue(QStringLiteral("Position"), pos());
    settings.setValue(QStringLiteral("SplitterLayout"), splitter_->saveState());
    settings.endGroup();
}

// The event is always ignored, so Qt never closes the window by itself. If exit() goes ahead, the
// event loop ends and the window is deleted after it; if exit() is refused, the window simply
// stays open.
void MainWindow::closeEvent(QCloseEvent* event)
{
    exit();
    event->ignore();
}

// Shared by the menu command and the window's close button, so both ask the same question before
// the program ends.
void MainWindow::exit()
{
    QList<ImageObject*> all;
    // Every image is passed on, not just the selected ones, because ending the program closes them
    // all.
    for (int row = 0; row < imageManager_->imageCount(); ++row)
        all << imageManager_->image(row);
    // A refusal returns before anything has been changed, so the user can go on working.
    if (!mayCloseContours(all))
        return;
    // Only tells the event loop to stop; control returns to runTivore, which deletes the window,
    // and the destructor then saves the settings and frees the images.
    QCoreApplication::exit(0);
}
