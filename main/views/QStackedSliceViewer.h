// The window around one slice view: the OpenGL view above the tree of its
// layers, a toolbar of the eight interaction modes that follows the view's
// mode, a screenshot button and the cursor coordinates in the status bar.
// Image-list rows dropped on the window become new layers; the layers of an
// image that is closed leave the layer tree.
//
// Ownership: the window owns its composition (the layers) and deletes it
// after the view and the layer tree are gone; the view goes with the window
// also while it is shown full screen (and so not the window's child). The
// window deletes itself when closed. The image manager is not owned.
#ifndef TIVORE_QSTACKEDSLICEVIEWER_H
#define TIVORE_QSTACKEDSLICEVIEWER_H

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class EnhancedQTreeView;
class ImageComposition;
class ImageManager;
class ImageObject;
class QAction;
class QActionGroup;
class QHBoxLayout;
class QLabel;
class QModelIndex;
class QSplitter;
class QStackedSliceView;
class QStatusBar;
class QToolBar;
class QVBoxLayout;

class QStackedSliceViewer : public QWidget
{
    Q_OBJECT
public:
    // The parent is not used: the window is always a top-level window.
    QStackedSliceViewer(ImageManager* imageManager, QWidget* parent = nullptr);
    ~QStackedSliceViewer() override;

    // Adds the object's layers and opens the layer tree's editors for them;
    // false for a null object.
    bool addImage(ImageObject* object);
    // Replaces the manager that dropped row numbers are looked up in.
    void setImageManager(ImageManager* imageManager);

    // Grabs the view's current frame (without alpha) and writes it under
    // exactly fileName: JPEG when the name ends in ".jpg" (any case), PNG
    // otherwise. A failure is reported in a warning box; returns success.
    bool saveScreenshotAs(const QString& fileName);
    // The frame saveScreenshotAs writes.
    QImage grabScreenshot();

    QSize sizeHint() const override;

    QStackedSliceView* view() const;
    EnhancedQTreeView* layerTree() const { return m_layerTree; }
    ImageComposition* composition() const { return m_composition; }
    // The mode actions in toolbar order, and the screenshot action.
    const QList<QAction*>& modeActions() const { return m_modeActions; }
    QAction* screenshotAction() const { return m_screenshotAction; }
    QLabel* coordinateLabel() const { return m_coordinateLabel; }
    QStatusBar* statusBar() const { return m_statusBar; }

public slots:
    // Expands every row of the layer tree, then fits the view to the layers.
    void resetView();
    // Asks for a file name and saves the view's picture there.
    void saveScreenshot();
    void updateCoordinates();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // Child rows that appear later (a contours object's new fragments) get
    // their "Edit" editors too.
    void layerRowsInserted(const QModelIndex& parent, int first, int last);
    // The row of a layer whose object was closed leaves the tree.
    void layerRowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

private:
    QAction* addModeAction(const QString& text, const QString& toolTip);

    ImageComposition* m_composition = nullptr;
    QPointer<QStackedSliceView> m_view;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_coordinateLabel = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_toolBarLayout = nullptr;
    QSplitter* m_splitter = nullptr;
    EnhancedQTreeView* m_layerTree = nullptr;
    QToolBar* m_modeToolBar = nullptr;
    QToolBar* m_screenshotToolBar = nullptr;
    QActionGroup* m_modeGroup = nullptr;
    QList<QAction*> m_modeActions;
    QAction* m_perspectiveAction = nullptr;
    QAction* m_windowAction = nullptr;
    QAction* m_moveAction = nullptr;
    QAction* m_zoomAction = nullptr;
    QAction* m_traceAction = nullptr;
    QAction* m_guessAction = nullptr;
    QAction* m_eraseAction = nullptr;
    QAction* m_loadAction = nullptr;
    QAction* m_screenshotAction = nullptr;
    QPointer<ImageManager> m_imageManager;
};

#endif
