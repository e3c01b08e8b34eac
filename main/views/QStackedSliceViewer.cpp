/*
 * Ties one slice view and a layer tree to a shared composition model and keeps toolbar, tree and
 * status bar in step through signals. An image enters through addImage, called directly or by a
 * drop, and the tree then opens editors on the cells of the new row. Later changes of the
 * composition come back through two slots, which open editors on new child rows and hide rows
 * whose object is gone. Screenshots take their own path: a frame is read from the view, then
 * encoded in a format chosen from the file name.
 */
#include "views/QStackedSliceViewer.h"

#include "EnhancedQTreeView.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "files/ImageManager.h"
#include "views/ImageObject.h"
#include "views/QStackedSliceView.h"
#include "segmentation/SlicedContours.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

// The build order matters: the composition exists before the view and the tree that use it, and
// the view and the actions exist before they are connected to each other.
QStackedSliceViewer::QStackedSliceViewer(ImageManager* imageManager, QWidget* /*parent*/)
    : QWidget(nullptr, Qt::WindowFlags())
{
    setWindowTitle(tr("Stacked Slice Viewer"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/eye.png")));
    setAcceptDrops(true);
    // Closing the window runs the destructor, so it must be created with new, and plain pointers
    // to it are dangling after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setContentsMargins(0, 0, 0, 0);

    m_mainLayout = new QVBoxLayout();
    m_mainLayout->setContentsMargins(0, 4, 0, 0);
    setLayout(m_mainLayout);
    m_imageManager = imageManager;

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setContentsMargins(8, 4, 8, 0);

    m_composition = new ImageComposition(this);
    m_view = new QStackedSliceView(m_splitter, m_composition);

    m_modeToolBar = new QToolBar(this);
    m_screenshotToolBar = new QToolBar(this);
    // An action group is exclusive by default, so checking one mode unchecks the previous one.
    m_modeGroup = new QActionGroup(this);
    m_modeGroup->setEnabled(true);

    // The order of these calls is the order of the buttons and of modeActions().
    m_perspectiveAction =
        addModeAction(tr("Perspective"), tr("allows to adjust the parameters of the projection"));
    m_perspectiveAction->setStatusTip(QStringLiteral("test tip"));
    m_windowAction = addModeAction(tr("Window"), tr("allows to adjust brightness and contrast"));
    m_moveAction =
        addModeAction(tr("Move"), tr("enables moving the displayed image around the screen"));
    m_zoomAction = addModeAction(tr("Zoom"), tr("allows to adjust the magnification of the display"));
    m_traceAction = addModeAction(
        tr("Trace"), tr("enables drawing contours along automatically detected edge points"));
    m_guessAction = addModeAction(tr("Guess"), tr("enables semi-automatic detection of contours"));
    m_eraseAction =
        addModeAction(tr("Erase"), tr("can be used to delete contour points or segments"));
    m_loadAction = addModeAction(tr("Load"), tr("enables loading contours of all slices"));
    // Marks the button only: setChecked() does not emit triggered(), so the view is not told of a
    // mode here.
    m_moveAction->setChecked(true);
    m_modeToolBar->addActions(m_modeGroup->actions());

    m_screenshotAction = m_screenshotToolBar->addAction(tr("Screenshot"));

    // The toolbar follows the view's mode ...
    QStackedSliceView* view = m_view.data();
    // These connections are matched by name at run time. A signal or slot renamed in the view
    // still compiles, but the connection then fails with a mere warning.
    connect(view, SIGNAL(interactBaseModeMoveSet()), m_moveAction, SLOT(trigger()));
    connect(view, SIGNAL(interactBaseModeZoomSet()), m_zoomAction, SLOT(trigger()));
    connect(view, SIGNAL(interactBaseModeTraceSet()), m_traceAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModeWindowEntered()), m_windowAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModePerspectiveEntered()), m_perspectiveAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModeMoveEntered()), m_moveAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModeZoomEntered()), m_zoomAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModeTraceEntered()), m_traceAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModeGuessEntered()), m_guessAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModeEraseEntered()), m_eraseAction, SLOT(trigger()));
    connect(view, SIGNAL(interactModeLoadEntered()), m_loadAction, SLOT(trigger()));
    // ... and the actions set the view's base mode (the view ignores a base
    // mode equal to its current mode, so this does not loop).
    connect(m_perspectiveAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModePerspective()));
    connect(m_windowAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModeWindow()));
    connect(m_moveAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModeMove()));
    connect(m_zoomAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModeZoom()));
    connect(m_traceAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModeTrace()));
    connect(m_guessAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModeGuess()));
    connect(m_eraseAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModeErase()));
    connect(m_loadAction, SIGNAL(triggered()), view, SLOT(setInteractBaseModeLoad()));
    connect(m_screenshotAction, SIGNAL(triggered()), this, SLOT(saveScreenshot()));

    m_toolBarLayout = new QHBoxLayout();
    // The mode toolbar takes all spare width, which keeps the screenshot button at the far end.
    m_toolBarLayout->addWidget(m_modeToolBar, 1);
    m_toolBarLayout->addWidget(m_screenshotToolBar, 0);
    m_mainLayout->addLayout(m_toolBarLayout);

    // Added before the tree, so the view is index 0 of the splitter; the stretch and collapse
    // settings below rely on that.
    m_splitter->addWidget(view);

    m_layerTree = new EnhancedQTreeView(this);
    m_layerTree->setToolTip(tr("Image Composition Tree"));
    m_layerTree->setModel(m_composition);
    m_layerTree->setEditTriggers(QAbstractItemView::SelectedClicked
                                 | QAbstractItemView::DoubleClicked);
    m_layerTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The header has sections only once the model is set, so the sizing must stay after
    // setModel().
    m_layerTree->header()->resizeSection(0, 200);
    m_layerTree->header()->resizeSection(1, 32);
    for (int section = 2; section <= 5; ++section)
        m_layerTree->header()->setSectionResizeMode(section, QHeaderView::ResizeToContents);
    m_splitter->addWidget(m_layerTree);
    // Connected after setModel(), so the tree's own handling of the inserted rows runs first and
    // the slot opens editors on rows the tree already knows.
    connect(m_composition, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
            SLOT(layerRowsInserted(QModelIndex, int, int)));
    connect(m_composition, SIGNAL(dataChanged(QModelIndex, QModelIndex)), this,
            SLOT(layerRowsChanged(QModelIndex, QModelIndex)));

    // Extra height goes to the view, and dragging the splitter handle cannot shrink the view to
    // nothing.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setCollapsible(0, false);
    m_mainLayout->addWidget(m_splitter, 1);

    m_statusBar = new QStatusBar(this);
    m_mainLayout->addWidget(m_statusBar);
    m_coordinateLabel = new QLabel(QString(), this);
    m_statusBar->addPermanentWidget(m_coordinateLabel);

    // Focus given to the window lands on the view, so key presses reach it without a click there
    // first.
    setFocusProxy(view);
    connect(view, SIGNAL(currentCoordinatesChanged()), this, SLOT(updateCoordinates()));
}

QStackedSliceViewer::~QStackedSliceViewer()
{
    // The tree and the view show the composition, so both go first. The
    // view may be full screen, and then it is no child of the window.
    delete m_layerTree;
    // Both row slots test this pointer, so a signal the composition sends during the rest of the
    // teardown does nothing.
    m_layerTree = nullptr;
    // The QPointer clears itself here, and deleting null is harmless if the view is already gone.
    delete m_view.data();
    delete m_composition;
    m_composition = nullptr;
}

// The action belongs to the group that creates it; the list only records the order.
QAction* QStackedSliceViewer::addModeAction(const QString& text, const QString& toolTip)
{
    QAction* action = m_modeGroup->addAction(text);
    action->setCheckable(true);
    action->setToolTip(toolTip);
    m_modeActions.append(action);
    return action;
}

// Null once the view has been deleted.
QStackedSliceView* QStackedSliceViewer::view() const
{
    return m_view.data();
}

QSize QStackedSliceViewer::sizeHint() const
{
    return QSize(800, 600);
}

// Null is allowed: drags are then no longer accepted. Layers already added stay as they are.
void QStackedSliceViewer::setImageManager(ImageManager* imageManager)
{
    m_imageManager = imageManager;
}

// Relies on a new layer being the last top-level row: with two layers present, the third is row 2.
// A refused object leaves the tree untouched.
bool QStackedSliceViewer::addImage(ImageObject* object)
{
    const bool ok = m_composition->addImageObject(object);
    if (!ok)
        return false;
    // The delegate decides which of these cells gets an editor at all.
    const int r = m_composition->rowCount() - 1;
    for (int column : {ImageComposition::DisplayColumn, ImageComposition::AnalyzeColumn,
                       ImageComposition::EditColumn, ImageComposition::DisplayScopeColumn})
        m_layerTree->openPersistentEditor(m_composition->index(r, column));
    // Child rows that exist by now get their editors here; those that come later are served by
    // layerRowsInserted().
    if (dynamic_cast<SlicedContoursObject*>(object)) {
        const QModelIndex p = m_composition->index(r, 0);
        const int children = m_composition->rowCount(p);
        for (int i = 0; i < children; ++i)
            m_layerTree->openPersistentEditor(
                m_composition->index(i, ImageComposition::EditColumn, p));
        m_layerTree->expand(p);
    }
    return true;
}

void QStackedSliceViewer::layerRowsInserted(const QModelIndex& parent, int first, int last)
{
    // Top-level rows are left to addImage(), which opens editors in more columns than this slot
    // does.
    if (!parent.isValid() || !m_layerTree)
        return;
    // The range includes both ends: first 3 and last 4 means rows 3 and 4.
    for (int i = first; i <= last; ++i)
        m_layerTree->openPersistentEditor(
            m_composition->index(i, ImageComposition::EditColumn, parent));
}

void QStackedSliceViewer::layerRowsChanged(const QModelIndex& topLeft,
                                           const QModelIndex& bottomRight)
{
    // Below a parent, row numbers count children and would pick the wrong pod, so only top-level
    // changes are handled.
    if (!m_layerTree || topLeft.parent().isValid())
        return;
    // The composition keeps the row of a closed object (its rows keep their
    // meaning); the tree shows it no more.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        GraphicsPod* pod = m_composition->pod(row);
        // Hiding keeps the numbering: when the middle one of three layers closes, row 1 disappears
        // and the last layer is still row 2. Nothing here shows a hidden row again.
        if (pod && !pod->object())
            m_layerTree->setRowHidden(row, QModelIndex(), true);
    }
}

void QStackedSliceViewer::resetView()
{
    m_layerTree->expandAll();
    if (m_view)
        m_view->resetView();
}

void QStackedSliceViewer::updateCoordinates()
{
    // The signal carries no values, so the text is fetched from the view each time.
    if (m_view)
        m_coordinateLabel->setText(m_view->coordinatesText());
}

// ---------------------------------------------------------------- drops

void QStackedSliceViewer::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the enter event was accepted, so other data is turned away
    // here.
    if (m_imageManager && event->mimeData()
        && event->mimeData()->hasFormat(ImageManager::indexMimeType()))
        event->acceptProposedAction();
}

void QStackedSliceViewer::dropEvent(QDropEvent* event)
{
    // Tested again because the manager may have been deleted or replaced since the drag entered.
    if (!m_imageManager || !event->mimeData()
        || !event->mimeData()->hasFormat(ImageManager::indexMimeType())) {
        event->ignore();
        return;
    }
    // Texts that are no row numbers come back as -1; a damaged stream ends
    // at its first failed read. Rows the list does not have are skipped.
    for (int row : ImageManager::indexDragRows(event->mimeData())) {
        // The manager is held by a guarded pointer that can become null while an image is being
        // added, hence the test in each pass. Rows 2, -1, 5 try images 2 and 5.
        if (row < 0 || !m_imageManager)
            continue;
        if (ImageObject* object = m_imageManager->image(row))
            addImage(object);
    }
    event->acceptProposedAction();
}

// ---------------------------------------------------------------- screenshots

QImage QStackedSliceViewer::grabScreenshot()
{
    // The null image makes writeScreenshot() report failure, so callers need no test of their own.
    if (!m_view)
        return QImage();
    // Render into the back buffer and read it before it is swapped.
    m_view->setAutoBufferSwap(false);
    // Draws at once instead of queuing a repaint, so the frame read next is current.
    m_view->updateGL();
    const QImage frame = m_view->grabFrameBuffer(false);
    // Without this, later repaints would stay in the back buffer and the display would freeze.
    m_view->setAutoBufferSwap(true);
    // Makes up for the swap held back above.
    if (m_view->isVisible())
        m_view->swapBuffers();
    return frame;
}

namespace {

bool writeScreenshot(const QImage& frame, const QString& fileName)
{
    // The format is passed explicitly, so a name without a known suffix can be saved too: "a.JPG"
    // gives JPEG, while "a" and "a.jpeg" give PNG.
    const char* format = fileName.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ? "JPG"
                                                                                       : "PNG";
    return !frame.isNull() && frame.save(fileName, format);
}

} // namespace

bool QStackedSliceViewer::saveScreenshotAs(const QString& fileName)
{
    if (writeScreenshot(grabScreenshot(), fileName))
        return true;
    QMessageBox::warning(this, QCoreApplication::applicationName(),
                         tr("The screenshot could not be saved."));
    return false;
}

void QStackedSliceViewer::saveScreenshot()
{
    // Grabbed before the dialog opens, so the picture shows the view as it was when the command
    // was given.
    const QImage frame = grabScreenshot();
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Save Screenshot as"), QCoreApplication::applicationDirPath(),
        tr("JPEG Image (*.jpg)\nPortable Network Graphics (*.png)"));
    // An empty name means the dialog was cancelled; the frame is dropped without a warning.
    if (fileName.isEmpty())
        return;
    if (!writeScreenshot(frame, fileName))
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             tr("The screenshot could not be saved."));
}
