#pragma once
// The program's single main window: the image list and the properties table
// as two tabs in a splitter beside the relations graph, the five menus with
// their commands, and the window geometry kept in the settings.
//
// The commands are private slots, one source per menu area:
//   mainwindow.cpp             construction, menus, enable rules, help, About
//   mainwindow_file.cpp        File menu
//   mainwindow_image.cpp       Image menu: new objects, fragments, mirroring
//   mainwindow_measure.cpp     Image menu: align, measure, colour, rasterize
//   mainwindow_view.cpp        View menu and the image list's activation
//   mainwindow_procedures.cpp  Procedures menu
// Every command reads the image list's selection (currentIndex(),
// currentImage(), selectedIndexes(), selectedImages()), never the properties
// table's. Objects a command creates have no Qt parent and go to the image
// manager, which keeps them.
//
// Ownership and the end of a run: the image manager is a Qt child of the
// window; the readers, writers and the icon provider registered with it are
// owned by the window and outlive it. The destructor writes the settings,
// deletes the slice-view and metrics windows still open and the help viewer,
// and then the image manager (whose objects go derived-first, so worker
// threads stop before what they read is freed).
#include <QList>
#include <QMainWindow>
#include <QModelIndex>

#include <memory>
#include <vector>

class AbstractIconProvider;
class AbstractImageObjectSerializer;
class AbstractImageObjectUnserializer;
class EnhancedQTableView;
class FileDroppableQListView;
class HelpViewer;
class ImageManager;
class ImageObject;
class ImageRelationsGraph;
class QAction;
class QCloseEvent;
class QMenu;
class QSplitter;
class QTabWidget;

// Which commands the menus enable for a selection in the image list: the
// number of selected rows, the image of the current index (null when it is
// invalid; currentValid tells whether it is) and the selected images in the
// selection's order.
struct MainWindowEnableRules {
    bool oneVolume = false;
    bool oneContoursObject = false;
    bool oneOrTwoMeshes = false;
    bool meshAndMeasurer = false;
    bool oneSliceSelector = false;
    bool oneSelected = false;
    bool anySelected = false;
    bool currentValid = false;
};

MainWindowEnableRules evaluateEnableRules(int selectedCount, bool currentValid,
                                          const ImageObject* current,
                                          const QList<ImageObject*>& selected);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

protected:
    // Closing the window ends the event loop like E&xit (asking first about
    // changed contours); the window itself stays until the program deletes
    // it.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // File
    void openFile();
    void openFileObsolete();
    void openDicomSeries();
    void openDicomSeries2();
    void closeImage();
    void saveFile();
    void saveDicomSeries();
    void exit();
    // Image
    void newSlicedContours();
    void newSliceSelector();
    void addFragment();
    void extractEdgePoints();
    void triangulateSlicedContours();
    void alignMesh();
    void measureThickness();
    void colorTriangulation();
    void rasterizeImage();
    void mirrorImage();
    void setSelectorPlane();
    // View
    void newView();
    void newView(const QModelIndex& index);
    void newMetricsView();
    void newMetricsView(const QModelIndex& index);
    void showCenterOfMass();
    void showImageProperties();
    void showEdgePointHistograms();
    // Procedures
    void startSegmentation();
    void startSegmentationFemurTibia();
    void testMeshAlignment();
    void loadContour();
    void loadSegmentation();
    // Help
    void showHelp();
    void helpClosed(QObject* object);
    void showAcknowledgement();
    void about();
    // Enable rules and help topics
    void configureFileMenu();
    void configureImageMenu();
    void configureViewMenu();
    void configureProceduresMenu();
    void configureHelpMenu();
    void imageListFocusIn();

private:
    void createMenus();
    QAction* addCommand(QMenu* menu, const QString& text, const char* slot);
    // Registers every file format and the icon provider with the manager.
    void registerFormats();
    MainWindowEnableRules currentRules() const;
    void readSettings();
    void writeSettings();
    // Deletes the slice-view and metrics windows that are still open.
    void closeImageWindows();
    // Before contours are closed: asks about each of the objects that is a
    // contours object changed since it was last saved, by name, whether to
    // save it (the save dialog, offering only the contour format), discard
    // the changes or cancel; asks again while they are still changed. True
    // when all of them may go (saved or discarded); false on Cancel or a
    // save that did not happen.
    bool mayCloseContours(const QList<ImageObject*>& objects);

    // The image list's selection, as the commands read it.
    QModelIndex currentIndex() const;
    // The image of the current index; null when it is invalid.
    ImageObject* currentImage() const;
    QModelIndexList selectedIndexes() const;
    // The images of the selected indexes, in the selection's order.
    QList<ImageObject*> selectedImages() const;
    ImageObject* imageAt(const QModelIndex& index) const;

    QMenu* fileMenu_ = nullptr;
    QMenu* imageMenu_ = nullptr;
    QMenu* newMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* proceduresMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;

    QAction* openFileAction_ = nullptr;
    QAction* openDicomSeriesAction_ = nullptr;
    QAction* openDicomSeries2Action_ = nullptr;
    QAction* closeImageAction_ = nullptr;
    QAction* saveFileAction_ = nullptr;
    QAction* saveDicomSeriesAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QAction* newSlicedContoursAction_ = nullptr;
    QAction* newSliceSelectorAction_ = nullptr;
    QAction* addFragmentAction_ = nullptr;
    QAction* extractEdgePointsAction_ = nullptr;
    QAction* triangulateAction_ = nullptr;
    QAction* alignMeshAction_ = nullptr;
    QAction* measureThicknessAction_ = nullptr;
    QAction* colorTriangulationAction_ = nullptr;
    QAction* rasterizeAction_ = nullptr;
    QAction* mirrorAction_ = nullptr;
    QAction* setSelectorPlaneAction_ = nullptr;
    QAction* newViewAction_ = nullptr;
    QAction* newMetricsViewAction_ = nullptr;
    QAction* centerOfMassAction_ = nullptr;
    QAction* propertiesAction_ = nullptr;
    QAction* startSegmentationAction_ = nullptr;
    QAction* startSegmentationFemurTibiaAction_ = nullptr;
    QAction* testMeshAlignmentAction_ = nullptr;
    QAction* showHelpAction_ = nullptr;
    QAction* acknowledgementAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* aboutQtAction_ = nullptr;
    QAction* openFileObsoleteAction_ = nullptr;
    QAction* edgePointHistogramsAction_ = nullptr;
    QAction* loadContourAction_ = nullptr;
    QAction* loadSegmentationAction_ = nullptr;

    QSplitter* splitter_ = nullptr;
    QTabWidget* imageListTabs_ = nullptr;
    FileDroppableQListView* imageList_ = nullptr;
    EnhancedQTableView* propertiesTable_ = nullptr;
    ImageManager* imageManager_ = nullptr;
    ImageRelationsGraph* relationsGraph_ = nullptr;
    HelpViewer* helpViewer_ = nullptr;

    std::vector<std::unique_ptr<AbstractImageObjectSerializer>> serializers_;
    std::vector<std::unique_ptr<AbstractImageObjectUnserializer>> unserializers_;
    std::vector<std::unique_ptr<AbstractIconProvider>> iconProviders_;
};
