// The Image menu's measuring commands: aligning meshes, measuring thickness,
// colouring a mesh by thickness, rasterizing. Each asks for its parameters
// in a modal dialog (MeshCommandDialogs.h); a rejected dialog creates
// nothing. The objects made have no Qt parent and go to the image manager;
// they connect themselves to their sources.
#include "shell/mainwindow.h"

#include "segmentation/ColoringTriMeshRenderer.h"
#include "files/ImageManager.h"
#include "shell/CheckedRasterizer.h"
#include "shell/MeshCommandDialogs.h"
#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshAligner.h"
#include "segmentation/TriMeshDistanceMeasurer.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>

namespace {

// The fragments of the mesh objects in turn, each in index order, with the
// texts "<fragment> (<mesh>)" that stand for them.
struct FragmentList
{
    // Runs parallel to fragments: entry i here names entry i there, so a row picked in a dialog
    // indexes both. Append to the two together.
    QStringList texts;
    // An entry turns null when its fragment is destroyed, but keeps its place, so the later rows
    // stay matched to their texts.
    QList<QPointer<TriMeshFragment>> fragments;
};

// Null fragments are skipped, so a row is not a fragment's index in its mesh. Two meshes with 2
// and 3 fragments give rows 0 to 4, and row 3 is fragment 1 of the second mesh.
FragmentList fragmentsOf(const QList<TriMeshObject*>& meshes)
{
    FragmentList list;
    for (TriMeshObject* mesh : meshes)
        for (int i = 0; i < mesh->subObjectCount(); ++i)
            if (TriMeshFragment* fragment = mesh->fragment(i)) {
                // Both labels go in through one arg call, so a "%2" inside a fragment's label is
                // not taken for a placeholder.
                list.texts << MainWindow::tr("%1 (%2)").arg(fragment->label(), mesh->label());
                list.fragments << fragment;
            }
    return list;
}

// Null stands both for a row outside the list, such as -1, and for a fragment destroyed since the
// list was made, so callers need only one test.
TriMeshFragment* fragmentAt(const FragmentList& list, int row)
{
    return row >= 0 && row < list.fragments.size() ? list.fragments[row].data() : nullptr;
}

} // namespace

void MainWindow::measureThickness()
{
    QList<TriMeshObject*> meshes;
    // Other kinds of image in the selection are passed over, not refused: two meshes and a volume
    // still count as two meshes.
    for (ImageObject* image : selectedImages())
        if (auto* mesh = dynamic_cast<TriMeshObject*>(image))
            meshes << mesh;
    if (meshes.size() != 1 && meshes.size() != 2)
        return;

    const FragmentList list = fragmentsOf(meshes);
    if (list.texts.isEmpty()) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             tr("No mesh fragments found in selection. Thickness can therefore not be measured."),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }

    std::unique_ptr<FragmentPairDialog> choice(new FragmentPairDialog(
        tr("Thickness Measurement"),
        tr("The thickness will be measured between two fragments (which may be the same). The "
           "thickness values will be assigned to points on the base fragment."),
        tr("base fragment"), tr("remote fragment"), list.texts));
    if (!choice->exec())
        return;
    // Guarded pointers, because the second dialog also runs an event loop in which either fragment
    // can be destroyed.
    QPointer<TriMeshFragment> base = fragmentAt(list, choice->baseRow());
    QPointer<TriMeshFragment> remote = fragmentAt(list, choice->otherRow());
    choice.reset();
    if (!base || !remote)
        return;

    std::unique_ptr<ThicknessDefinitionDialog> definition(new ThicknessDefinitionDialog(base->label()));
    if (!definition->exec())
        return;
    // Read before the reset below destroys the dialog that holds the answer.
    const int mode = definition->definition();
    definition.reset();
    // Either fragment may have gone with its image while the dialog was open.
    if (!base || !remote)
        return;
    imageManager_->addImage(new TriMeshDistanceMeasurer(base, remote, mode, tr("neue Dickenmessung"), nullptr));
}

void MainWindow::alignMesh()
{
    const QList<ImageObject*> selected = selectedImages();
    if (selected.size() != 1 && selected.size() != 2)
        return;
    QList<TriMeshObject*> meshes;
    // Stricter than measureThickness: a single selected object that is not a mesh ends the
    // command.
    for (ImageObject* image : selected) {
        auto* mesh = dynamic_cast<TriMeshObject*>(image);
        if (!mesh)
            return;
        meshes << mesh;
    }
    // The count is tested first, so fragment 0 is not asked of an empty mesh. Once past this loop,
    // the list below has at least one row per mesh.
    for (TriMeshObject* mesh : meshes)
        if (mesh->subObjectCount() < 1 || !mesh->fragment(0)) {
            QMessageBox::warning(this, QCoreApplication::applicationName(),
                                 tr("%1 is empty, but would have to contain at least one fragment.")
                                     .arg(mesh->label()),
                                 QMessageBox::Ok, QMessageBox::NoButton);
            return;
        }

    const FragmentList list = fragmentsOf(meshes);
    std::unique_ptr<FragmentPairDialog> choice(
        new FragmentPairDialog(tr("Mesh Fragment Alignment"), tr("The free fragment will be aligned to the base fragment."),
                               tr("base fragment"), tr("free fragment"), list.texts));
    if (!choice->exec())
        return;
    // Plain pointers are enough here: no event loop runs between this lookup and the aligner's
    // construction, and a fragment lost during the dialog already comes back as null.
    TriMeshFragment* base = fragmentAt(list, choice->baseRow());
    TriMeshFragment* free = fragmentAt(list, choice->otherRow());
    choice.reset();
    if (!base || !free)
        return;
    imageManager_->addImage(new TriMeshAligner(base, free, nullptr));
}

void MainWindow::colorTriangulation()
{
    const QList<ImageObject*> selected = selectedImages();
    if (selected.size() != 2)
        return;
    // The mesh and the measurer may be selected in either order. The second attempt overwrites
    // both pointers, so two meshes or two measurers leave one of them null and the command ends.
    TriMeshObject* mesh = dynamic_cast<TriMeshObject*>(selected[0]);
    TriMeshDistanceMeasurer* measurer = dynamic_cast<TriMeshDistanceMeasurer*>(selected[1]);
    if (!mesh || !measurer) {
        measurer = dynamic_cast<TriMeshDistanceMeasurer*>(selected[0]);
        mesh = dynamic_cast<TriMeshObject*>(selected[1]);
    }
    if (!mesh || !measurer)
        return;

    // Filled in step, so the dialog's row indexes both lists even where a null fragment was
    // skipped.
    QStringList labels;
    QList<QPointer<TriMeshFragment>> fragments;
    for (int i = 0; i < mesh->subObjectCount(); ++i)
        if (TriMeshFragment* fragment = mesh->fragment(i)) {
            labels << fragment->label();
            fragments << fragment;
        }
    // Copied now because mesh is a plain pointer and is not touched again after the dialog, during
    // which it may be destroyed.
    const QString meshLabel = mesh->label();
    QPointer<TriMeshDistanceMeasurer> values = measurer;

    std::unique_ptr<ColorFragmentDialog> dialog(new ColorFragmentDialog(meshLabel, labels));
    if (!dialog->exec())
        return;
    const int row = dialog->fragmentRow();
    dialog.reset();
    // Without a current entry (a mesh object without fragments) nothing is
    // made; nor when an object went away while the dialog was open.
    if (row < 0 || row >= fragments.size() || !fragments[row] || !values)
        return;
    imageManager_->addImage(new ColoringTriMeshRenderer(
        fragments[row], values, tr("Coloring of %1 according to %2").arg(meshLabel, values->label()), nullptr));
}

void MainWindow::rasterizeImage()
{
    QPointer<ImageObject> image = currentImage();
    if (!image)
        return;

    std::unique_ptr<RasterizeDialog> dialog(new RasterizeDialog(image->label()));
    if (!dialog->exec())
        return;
    // Copied out while the dialog still exists; the rasterizer is built only after it is gone.
    const float spacingX = dialog->spacing(0), spacingY = dialog->spacing(1), spacingZ = dialog->spacing(2);
    const int sizeX = dialog->size(0), sizeY = dialog->size(1), sizeZ = dialog->size(2);
    dialog.reset();
    if (!image)
        return;

    BitPlaneRasterizerObject* rasterizer =
        newCheckedRasterizer(this, image, sizeX, sizeY, sizeZ, spacingX, spacingY, spacingZ);
    if (!rasterizer)
        return;

    // All contours share the code 127 and end points get 255; any other kind of image is coded as
    // a whole with 255.
    if (auto* contours = dynamic_cast<SlicedContoursObject*>(image.data())) {
        for (int i = 0; i < contours->contourCount(); ++i)
            rasterizer->setBitCode(contours->contour(i), 127);
        rasterizer->setEndPointBitCode(255);
    } else {
        rasterizer->setBitCode(image, 255);
    }
    // Comes after the codes in both branches, so the raster is invalidated with the full set in
    // place.
    rasterizer->invalidateRasterization();
    imageManager_->addImage(rasterizer);
}
