// The Procedures menu: segmentation pipelines built in one step around the
// current image, with a slice-view window opened on them.
//
// Every object created here has no Qt parent and goes to the image manager;
// the objects connect themselves to their sources when constructed, so the
// procedures make no connections and keep no reference once they return.
#include "shell/mainwindow.h"

#include "segmentation/ColoringTriMeshRenderer.h"
#include "segmentation/EdgePointExtractor.h"
#include "files/ImageManager.h"
#include "shell/CheckedRasterizer.h"
#include "views/QStackedSliceViewer.h"
#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshAligner.h"
#include "segmentation/TriMeshDistanceMeasurer.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace {

// The image as a volume: its kind says volume image and it is a
// VaroImageObject with a voxel image.
VaroImageObject* asVolume(ImageObject* image)
{
    if (!image || image->imageKind() != ImageObjectKind::VolumeImage)
        return nullptr;
    auto* volume = dynamic_cast<VaroImageObject*>(image);
    return volume && volume->image() ? volume : nullptr;
}

// A translated label in which every "%s" is replaced by text (a plain text
// replacement, not a numbered placeholder).
QString replacePlaceholder(QString label, const QString& text)
{
    return label.replace(QStringLiteral("%s"), text);
}

// A bit-plane rasterizer of source on the volume's grid: its width, height,
// depth and spacing; null, after the warning of "Rasterize ...", when that
// grid cannot be held or drawn (the procedure goes on without a raster).
BitPlaneRasterizerObject* rasterizerOnGrid(QWidget* parent, ImageObject* source,
                                           VaroImageObject* volume)
{
    VARO::Image* grid = volume->image();
    return newCheckedRasterizer(parent, source, grid->getWidth(), grid->getHeight(),
                                grid->getDepth(), grid->getSpacing(0), grid->getSpacing(1),
                                grid->getSpacing(2));
}

// Opens a slice-view window on the current image of the manager; for a
// volume, build(window, volume) first adds the procedure's objects. build
// returns false when the window was closed meanwhile (a dialog it ran).
template <typename Build>
void openProcedureWindow(ImageManager* manager, QWidget* parent, ImageObject* current, Build build)
{
    if (!current)
        return;
    auto* window = new QStackedSliceViewer(manager, parent);
    window->addImage(current);
    if (VaroImageObject* volume = asVolume(current))
        if (!build(window, volume))
            return;
    window->show();
    window->resetView();
}

} // namespace

// The thickness measurers from base to remote and the two renderers of base
// coloured by them, labelled after the volume; each is handed to the manager.
static void addThicknessMeasurement(ImageManager* manager, TriMeshFragment* base,
                                    TriMeshFragment* remote, const QString& volumeLabel)
{
    auto* thickness = new TriMeshDistanceMeasurer(
        base, remote, replacePlaceholder(MainWindow::tr("thickness of %s"), volumeLabel), nullptr);
    manager->addImage(thickness);
    auto* minimumThickness = new TriMeshDistanceMeasurer(
        base, remote, 2, replacePlaceholder(MainWindow::tr("minimum thickness of %s"), volumeLabel),
        nullptr);
    manager->addImage(minimumThickness);

    const QString baseLabel = base ? base->label() : QString();
    manager->addImage(new ColoringTriMeshRenderer(
        base, thickness, MainWindow::tr("coloring of %1 according to thickness").arg(baseLabel), nullptr));
    manager->addImage(new ColoringTriMeshRenderer(
        base, minimumThickness,
        MainWindow::tr("coloring of %1 according to minimum thickness").arg(baseLabel), nullptr));
}

void MainWindow::startSegmentation()
{
    openProcedureWindow(imageManager_, this, currentImage(),
                        [&](QStackedSliceViewer* window, VaroImageObject* volume) {
        const QString volumeLabel = volume->label();

        auto* contours = new SlicedContoursObject(nullptr);
        contours->setLabel(replacePlaceholder(tr("Segmentation of %s"), volumeLabel));
        SlicedContour* cartilage = contours->newContour(tr("patellar cartilage"));
        SlicedContoursFragment* boneInterface = contours->newFragment(tr("cartilage bone interface"));
        SlicedContoursFragment* surface = contours->newFragment(tr("cartilage surface"));
        cartilage->addFragment(boneInterface);
        cartilage->addFragment(surface);
        contours->setModified(false);  // nothing traced yet
        imageManager_->addImage(contours);

        // Extracts every slice before it returns.
        auto* edgePoints = new ConventionalSliceEdgePointExtractor(volume);
        imageManager_->addImage(edgePoints);
        window->addImage(edgePoints);

        // The dialogs run an event loop: the objects made so far may be closed
        // meanwhile, and then nothing is built on them.
        QPointer<SlicedContoursObject> guardedContours = contours;
        QPointer<SlicedContoursFragment> guardedBone = boneInterface;
        QPointer<SlicedContoursFragment> guardedSurface = surface;
        QPointer<QStackedSliceViewer> guardedWindow = window;

        // Its first pass is pending from construction; the codes take part in
        // it or request the next. A grid that cannot be rasterized is
        // reported, and the procedure goes on without a raster.
        if (BitPlaneRasterizerObject* rasterizer = rasterizerOnGrid(this, contours, volume)) {
            rasterizer->setBitCode(cartilage, 127);
            rasterizer->setEndPointBitCode(255);
            imageManager_->addImage(rasterizer);
        } else if (!guardedWindow || !guardedContours) {
            return bool(guardedWindow);
        }

        auto* triangulator = new SlicedContoursTriangulator(contours, nullptr);
        imageManager_->addImage(triangulator);
        QPointer<SlicedContoursTriangulator> guardedTriangulator = triangulator;
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Start Segmentation of Patella ..."),
            tr("Do you want the thickness to be automatically calculated? Note that this might "
               "impact performance during segmentation."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes && guardedTriangulator && guardedBone && guardedSurface) {
            TriMeshFragment* boneMesh = triangulator->triangulatedFragment(boneInterface);
            TriMeshFragment* surfaceMesh = triangulator->triangulatedFragment(surface);
            if (boneMesh && surfaceMesh)
                addThicknessMeasurement(imageManager_, boneMesh, surfaceMesh, volumeLabel);
        }
        if (!guardedWindow)
            return false;
        if (guardedContours)
            window->addImage(contours);
        return true;
    });
}

void MainWindow::startSegmentationFemurTibia()
{
    openProcedureWindow(imageManager_, this, currentImage(),
                        [&](QStackedSliceViewer* window, VaroImageObject* volume) {
        auto* contours = new SlicedContoursObject(nullptr);
        contours->setLabel(replacePlaceholder(tr("Segmentation of %s"), volume->label()));
        SlicedContour* femoral = contours->newContour(tr("femoral cartilage"));
        SlicedContour* tibial = contours->newContour(tr("tibial cartilage"));
        SlicedContoursFragment* femoralBone = contours->newFragment(tr("femoral cartilage bone interface"));
        SlicedContoursFragment* femoralSurface = contours->newFragment(tr("femoral cartilage surface"));
        SlicedContoursFragment* tibialBone = contours->newFragment(tr("tibial cartilage bone interface"));
        SlicedContoursFragment* tibialSurface = contours->newFragment(tr("tibial cartilage surface"));
        femoral->addFragment(femoralBone);
        femoral->addFragment(femoralSurface);
        tibial->addFragment(tibialBone);
        tibial->addFragment(tibialSurface);
        contours->setModified(false);  // nothing traced yet
        imageManager_->addImage(contours);

        // Only the femoral contour is coded: the tibial area stays out of the
        // raster. A grid that cannot be rasterized is reported (the warning
        // runs an event loop, in which the contours or the window may be
        // closed), and the procedure goes on without a raster.
        QPointer<SlicedContoursObject> guardedContours = contours;
        QPointer<QStackedSliceViewer> guardedWindow = window;
        if (BitPlaneRasterizerObject* rasterizer = rasterizerOnGrid(this, contours, volume)) {
            rasterizer->setBitCode(femoral, 127);
            rasterizer->setEndPointBitCode(255);
            imageManager_->addImage(rasterizer);
        } else if (!guardedWindow || !guardedContours) {
            return bool(guardedWindow);
        }

        imageManager_->addImage(new SlicedContoursTriangulator(contours, nullptr));
        window->addImage(contours);
        return true;
    });
}

void MainWindow::testMeshAlignment()
{
    openProcedureWindow(imageManager_, this, currentImage(),
                        [&](QStackedSliceViewer* window, VaroImageObject* volume) {
        auto* contours = new SlicedContoursObject(nullptr);
        contours->setLabel(tr("Fragments in %1").arg(volume->label()));
        SlicedContoursFragment* base = contours->newFragment(tr("base"));
        SlicedContoursFragment* free = contours->newFragment(tr("free"));
        contours->setModified(false);  // nothing traced yet
        imageManager_->addImage(contours);

        auto* triangulator = new SlicedContoursTriangulator(contours, nullptr);
        imageManager_->addImage(triangulator);
        TriMeshFragment* baseMesh = triangulator->triangulatedFragment(base);
        TriMeshFragment* freeMesh = triangulator->triangulatedFragment(free);

        // Aligns once before it returns: its first fragment is the aligned
        // copy of the free mesh.
        auto* aligner = new TriMeshAligner(baseMesh, freeMesh, nullptr);
        imageManager_->addImage(aligner);

        auto* distance = new TriMeshDistanceMeasurer(baseMesh, aligner->fragment(0), 2,
                                                     tr("distance of aligned from base fragment"), nullptr);
        imageManager_->addImage(distance);
        imageManager_->addImage(new ColoringTriMeshRenderer(
            baseMesh, distance, tr("coloring of base fragment according to distance of aligned fragment"),
            nullptr));

        window->addImage(contours);
        return true;
    });
}

void MainWindow::loadContour()
{
    QPointer<VaroImageObject> volume = asVolume(currentImage());
    if (!volume)
        return;

    // Only an object this load added counts: after a cancelled dialog the
    // last row is an older object, which gets no second pipeline.
    const int countBefore = imageManager_->imageCount();
    imageManager_->loadImages();
    const int count = imageManager_->imageCount();
    if (count <= countBefore || !volume || !volume->image())
        return;
    ImageObject* loaded = imageManager_->image(count - 1);
    auto* contours = dynamic_cast<SlicedContoursObject*>(loaded);
    if (!loaded || loaded->imageKind() != ImageObjectKind::SlicedContours || !contours
        || contours->fragmentCount() != 2)
        return;

    auto* window = new QStackedSliceViewer(imageManager_, this);
    window->addImage(volume);

    // A grid that cannot be rasterized is reported (the warning runs an
    // event loop, in which the images or the window may be closed), and the
    // pipeline is built without a raster.
    QPointer<SlicedContoursObject> guardedContours = contours;
    QPointer<QStackedSliceViewer> guardedWindow = window;
    if (BitPlaneRasterizerObject* rasterizer = rasterizerOnGrid(this, contours, volume)) {
        if (contours->contourCount() > 0)
            rasterizer->setBitCode(contours->contour(0), 1);
        rasterizer->setEndPointBitCode(128);
        imageManager_->addImage(rasterizer);
    } else if (!guardedWindow || !guardedContours || !volume) {
        if (guardedWindow)
            guardedWindow->show();
        return;
    }

    auto* triangulator = new SlicedContoursTriangulator(contours, nullptr);
    imageManager_->addImage(triangulator);
    TriMeshFragment* baseMesh = triangulator->triangulatedFragment(contours->fragment(0));
    TriMeshFragment* remoteMesh = triangulator->triangulatedFragment(contours->fragment(1));
    if (baseMesh && remoteMesh)
        addThicknessMeasurement(imageManager_, baseMesh, remoteMesh, volume->label());

    window->addImage(contours);
    window->show();
    window->resetView();
}

void MainWindow::loadSegmentation()
{
    QPointer<VaroImageObject> volume = asVolume(currentImage());
    if (!volume)
        return;

    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Load the segmentation"), QStringLiteral("../../../../../"),
        tr("all supported Files (*.mhd *.bmp *.vis *.hdr)\n"
           "Meta Images (*.mhd)\n"
           "Windows Bitmaps (*.bmp)\n"
           "Zavivaroru VIS Files (*.vis)\n"
           "Analyze Image (*.hdr)"),
        nullptr, QFileDialog::Options());
    if (fileName.isEmpty())
        return;

    ImageObject* mask = imageManager_->loadImage(fileName);
    if (!mask)
        return;
    QPointer<ImageObject> guardedMask = mask;
    ImageObject* reload = imageManager_->loadImage(fileName);
    if (!reload || !guardedMask)
        return;
    reload->setLabel(tr("Reload of %1").arg(mask->label()));

    auto* maskVolume = dynamic_cast<VaroImageObject*>(mask);
    auto* reloadVolume = dynamic_cast<VaroImageObject*>(reload);
    if (maskVolume && reloadVolume && maskVolume->image() && reloadVolume->image() && volume
        && volume->image()) {
        reloadVolume->mergeMask(maskVolume->image(), volume->image());
        reloadVolume->imageChanged();
    }
}
