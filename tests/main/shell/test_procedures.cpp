// The Procedures menu and the two hidden load procedures: which objects each
// builds around the current image, in which order and with which labels,
// codes and meshes; the window it opens; what a non-volume, a cancelled
// dialog, an unsuitable file, a one-slice volume and closing objects while
// the workers run lead to.
#include "segmentation/ColoringTriMeshRenderer.h"
#include "segmentation/EdgePointExtractor.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "views/QStackedSliceViewer.h"
#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicSerializers.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshAligner.h"
#include "segmentation/TriMeshDistanceMeasurer.h"
#include "dialoghelper.h"
#include "mainwindow_test_support.h"
#include "../segmentation/test_raster_reference.h"
#include "testutil.h"
#include "workerwait.h"

#include <Common/ImageBase.h>
#include <Common/MetaImage.h>

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using namespace mainwindowtest;

namespace {

// These texts serve to find the menu actions, so they must match them character for character,
// including the space before the dots, which "Load Contour of Patella..." does not have. kPatella
// is also the expected title of the thickness question.
const QString kPatella = QStringLiteral("Start Segmentation of Patella ...");
const QString kFemurTibia = QStringLiteral("Start Segmentation of Femur and Tibia ...");
const QString kAlignment = QStringLiteral("Test Mesh Alignment ...");
const QString kLoadContour = QStringLiteral("Load Contour of Patella...");
const QString kLoadSegmentation = QStringLiteral("Load Segmentation of Patella ...");

// Looks at the top-level widgets of the whole process, not just at those opened by the current
// MainWindow. The fixture therefore has to clear leftovers for the counts to mean anything.
QList<QStackedSliceViewer*> viewerWindows()
{
    QList<QStackedSliceViewer*> viewers;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<QStackedSliceViewer*>(widget))
            viewers << viewer;
    return viewers;
}

// The distinct objects of a window's layers, in layer order.
QList<ImageObject*> layerObjects(QStackedSliceViewer* viewer)
{
    // An image may contribute several pods, one after another or apart. Keeping the first
    // occurrence of each object yields a list that can be compared directly with the expected
    // order.
    QList<ImageObject*> objects;
    ImageComposition* composition = viewer->composition();
    for (int i = 0; i < composition->podCount(); ++i) {
        ImageObject* object = composition->pod(i)->object();
        if (!objects.contains(object))
            objects << object;
    }
    return objects;
}

// Starting at a given row leaves out the objects a test listed itself, so the result is what the
// procedure added, in list order.
std::vector<std::string> labelsFrom(ImageManager* manager, int first)
{
    std::vector<std::string> labels;
    for (int i = first; i < manager->imageCount(); ++i)
        labels.push_back(manager->image(i)->label().toStdString());
    return labels;
}

// Gives null if the object in that row has another type, so a check against null tests the type as
// well as the position. Callers stop there with ASSERT before using the pointer.
template <class T>
T* imageAs(ImageManager* manager, int row)
{
    return dynamic_cast<T*>(manager->image(row));
}

// A volume of bytes labelled "knee" with the given sizes and spacing.
VaroImageObject* makeKnee(int w, int h, int d, float sx = 0.3f, float sy = 0.3f, float sz = 3.0f)
{
    // The label "knee" that turns up in the names of the built objects comes from this path,
    // without its directory and extension.
    VaroImageObject* volume = makeVolume(QStringLiteral("/data/knee.mhd"), w, h, d);
    volume->image()->setSpacing(sx, sy, sz, 1.0f);
    return volume;
}

// Deletes the windows a test opened (they are top-level and outlive it).
void closeViewers()
{
    for (QStackedSliceViewer* viewer : viewerWindows())
        delete viewer;
    // Lets events still queued after the deletions run now, and not in the middle of the next
    // step.
    QApplication::processEvents();
}

// Each test gets a fresh MainWindow with its own object list. The manager pointer is borrowed from
// that window, so a test that replaces the window has to fetch the manager again.
class Procedures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored window settings would carry over from one test to the next, so they are dropped
        // before the window is built and can read them.
        QSettings().remove(QStringLiteral("MainWindow"));
        closeViewers();
        window = std::make_unique<MainWindow>();
        manager = managerOf(*window);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        window.reset(); // deletes the windows it opened, then the pipeline
        closeViewers();
    }

    // Lists the object and makes its row the current one (and the only one
    // selected).
    void addCurrent(ImageObject* object)
    {
        manager->addImage(object);
        // Relies on addImage appending: the new object is taken to be in the last row.
        const int row = manager->imageCount() - 1;
        selectRows(*window, {row}, row);
    }

    // The ASSERT leaves this helper alone. With a missing action the test is marked as failed but
    // its body goes on, so later checks may fail as a consequence.
    void trigger(const QString& text)
    {
        QAction* action = findAction(*window, text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        action->trigger();
    }

    std::unique_ptr<MainWindow> window;
    ImageManager* manager = nullptr;
};

// ---------------------------------------------------------------- patella

struct PatellaCase
{
    const char* name;
    bool yes;                       // answer Yes (else the step below)
    // Read only if yes is false; with both flags false the question is answered with No.
    bool escape;                    // close the question with Escape
};

class PatellaProcedure : public Procedures, public ::testing::WithParamInterface<PatellaCase>
{
};

// Escape must act like No, so those two cases share the short list of objects and Yes adds four
// more. Besides labels, the test checks how the objects are wired together by comparing pointers.
TEST_P(PatellaProcedure, BuildsPipelineInOrderAndWindowOnVolumeEdgePointsAndContours)
{
    const PatellaCase& c = GetParam();
    VaroImageObject* knee = makeKnee(24, 20, 4);
    addCurrent(knee);

    DialogAnswerer answers;
    if (c.yes)
        answers.pressStandardButton(QMessageBox::Yes);
    else if (c.escape)
        answers.pressEscape();
    else
        answers.pressStandardButton(QMessageBox::No);
    trigger(kPatella);
    // Nothing pending means that the queued answer was used, and nothing unexpected means that no
    // second dialog came up.
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_TRUE(answers.unexpected().isEmpty());
    EXPECT_TRUE(answers.problems().isEmpty()) << answers.problems().join("; ").toStdString();

    ASSERT_EQ(answers.seen().size(), 1);
    const auto& question = answers.seen()[0];
    EXPECT_EQ(question.title, kPatella);
    EXPECT_EQ(question.text, "Do you want the thickness to be automatically calculated? Note that "
                             "this might impact performance during segmentation.");
    EXPECT_EQ(question.buttons.size(), 2);
    EXPECT_TRUE(question.buttons.contains("Yes"));
    EXPECT_TRUE(question.buttons.contains("No"));
    EXPECT_EQ(question.defaultButton, "No");

    // Rows 1 to 4, the volume being row 0. The order matters because the rows are addressed by
    // number further down.
    std::vector<std::string> expected = {"Segmentation of knee", "edge points in knee",
                                         "Rasterization of Segmentation of knee",
                                         "Triangulation of Segmentation of knee"};
    // Rows 5 to 8: both measurers come first and then their colorings, each of which refers to one
    // of them.
    if (c.yes) {
        expected.insert(expected.end(),
                        {"thickness of knee", "minimum thickness of knee",
                         "coloring of cartilage bone interface (triangulated) according to thickness",
                         "coloring of cartilage bone interface (triangulated) according to minimum "
                         "thickness"});
    }
    EXPECT_EQ(labelsFrom(manager, 1), expected);
    ASSERT_EQ(manager->imageCount(), 1 + int(expected.size()));

    // The contours: one contour chaining bone interface, then surface.
    auto* contours = imageAs<SlicedContoursObject>(manager, 1);
    ASSERT_NE(contours, nullptr);
    EXPECT_EQ(contours->parent(), nullptr);
    ASSERT_EQ(contours->fragmentCount(), 2);
    EXPECT_EQ(contours->fragment(0)->label(), "cartilage bone interface");
    EXPECT_EQ(contours->fragment(1)->label(), "cartilage surface");
    ASSERT_EQ(contours->contourCount(), 1);
    // The contour chains the same fragment objects that the contours object lists, not copies,
    // which is why pointers are compared here.
    SlicedContour* cartilage = contours->contour(0);
    EXPECT_EQ(cartilage->label(), "patellar cartilage");
    ASSERT_EQ(cartilage->fragmentCount(), 2);
    EXPECT_EQ(cartilage->fragment(0), contours->fragment(0));
    EXPECT_EQ(cartilage->fragment(1), contours->fragment(1));

    // The extractor works on the volume itself and has one entry for each of its 4 slices.
    auto* edgePoints = imageAs<ConventionalSliceEdgePointExtractor>(manager, 2);
    ASSERT_NE(edgePoints, nullptr);
    EXPECT_EQ(edgePoints->source(), knee);
    EXPECT_EQ(edgePoints->sliceCount(), 4);

    // The raster: the volume's grid, the contour coded 127, end points 255.
    auto* raster = imageAs<BitPlaneRasterizerObject>(manager, 3);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->source(), contours);
    EXPECT_EQ(raster->image()->getWidth(), 24);
    EXPECT_EQ(raster->image()->getHeight(), 20);
    EXPECT_EQ(raster->image()->getDepth(), 4);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(0), 0.3f);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(1), 0.3f);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(2), 3.0f);
    // 127 sets the lower seven bits of a byte and 255 sets all eight, so masking a voxel with 127
    // gives 127 for both codes. The one-slice test further down reads the raster that way.
    EXPECT_EQ(raster->bitCode(cartilage), 127);
    EXPECT_EQ(raster->endPointBitCode(), 255);

    auto* triangulator = imageAs<SlicedContoursTriangulator>(manager, 4);
    ASSERT_NE(triangulator, nullptr);
    // The meshes are asked for by fragment, and the pointers are kept to show that the measurers
    // below use these meshes and no others.
    TriMeshFragment* boneMesh = triangulator->triangulatedFragment(contours->fragment(0));
    TriMeshFragment* surfaceMesh = triangulator->triangulatedFragment(contours->fragment(1));
    ASSERT_NE(boneMesh, nullptr);
    ASSERT_NE(surfaceMesh, nullptr);

    if (c.yes) {
        auto* thickness = imageAs<TriMeshDistanceMeasurer>(manager, 5);
        auto* minimum = imageAs<TriMeshDistanceMeasurer>(manager, 6);
        ASSERT_NE(thickness, nullptr);
        ASSERT_NE(minimum, nullptr);
        EXPECT_EQ(thickness->mode(), 0);
        EXPECT_EQ(minimum->mode(), 2);
        // Both measurers go from the bone interface to the surface and differ in their mode alone.
        // Swapping base and remote would attach the values to the other mesh.
        for (TriMeshDistanceMeasurer* m : {thickness, minimum}) {
            EXPECT_EQ(m->base(), boneMesh);
            EXPECT_EQ(m->remote(), surfaceMesh);
        }
        auto* coloring = imageAs<ColoringTriMeshRenderer>(manager, 7);
        auto* minimumColoring = imageAs<ColoringTriMeshRenderer>(manager, 8);
        ASSERT_NE(coloring, nullptr);
        ASSERT_NE(minimumColoring, nullptr);
        // The order of the sources counts: the triangulator with the meshes comes first, then the
        // measurer with the values to color by.
        EXPECT_EQ(coloring->sources(), (QList<ImageObject*>{triangulator, thickness}));
        EXPECT_EQ(minimumColoring->sources(), (QList<ImageObject*>{triangulator, minimum}));
    }
    // None of the built objects hangs below another one; they stand side by side in the list and
    // are linked through their sources.
    for (int i = 1; i < manager->imageCount(); ++i)
        EXPECT_EQ(manager->image(i)->parent(), nullptr) << i;

    const QList<QStackedSliceViewer*> viewers = viewerWindows();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_TRUE(viewers[0]->isVisible());
    // The layer order differs from the list order: the edge points lie below the contours here
    // although they are listed after them. The raster and the meshes are listed but get no layer.
    EXPECT_EQ(layerObjects(viewers[0]), (QList<ImageObject*>{knee, edgePoints, contours}));
}

INSTANTIATE_TEST_SUITE_P(Answers, PatellaProcedure,
                         ::testing::Values(PatellaCase{"Yes", true, false},
                                           PatellaCase{"No", false, false},
                                           PatellaCase{"ClosedWithEscape", false, true}),
                         [](const ::testing::TestParamInfo<PatellaCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the case names are written without spaces.
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- femur and tibia

// An outline closed by its contour: the bone-interface polyline from the
// first point to the middle one, the surface polyline from there back.
void addChainedOutline(SlicedContour* contour, const std::vector<QPointF>& points, float z)
{
    // For the four points p0 to p3, half is 2: the bone polyline is p0, p1, p2 and the surface
    // polyline is p2, p3, p0. The shared p2 and the repeated p0 close the outline; without them
    // there would be a gap at each junction.
    const size_t half = points.size() / 2;
    QVector<QPointF> bone(points.begin(), points.begin() + half + 1);
    QVector<QPointF> surface(points.begin() + half, points.end());
    surface << points.front();
    SlicedContoursSegment* b = contour->fragment(0)->newSegment(bone.front(), z);
    // Sets the whole polyline at once, the point given to newSegment included, so that point does
    // not occur twice.
    b->replacePoints(bone);
    SlicedContoursSegment* s = contour->fragment(1)->newSegment(surface.front(), z);
    s->replacePoints(surface);
}

// Compared with the patella procedure, this one asks nothing, adds no edge points and makes two
// contours out of four fragments. Its raster covers just the femoral contour, which is checked
// twice: through the codes and through the voxels of a drawn outline.
TEST_F(Procedures, FemurTibiaBuildsTwoContoursAndRastersOnlyTheFemoralOne)
{
    VaroImageObject* knee = makeKnee(40, 30, 3, 1.0f, 1.0f, 2.0f);
    addCurrent(knee);

    DialogAnswerer answers; // no question is asked
    trigger(kFemurTibia);
    EXPECT_TRUE(answers.unexpected().isEmpty());
    EXPECT_TRUE(answers.seen().isEmpty());

    EXPECT_EQ(labelsFrom(manager, 1),
              (std::vector<std::string>{"Segmentation of knee", "Rasterization of Segmentation of knee",
                                        "Triangulation of Segmentation of knee"}));
    auto* contours = imageAs<SlicedContoursObject>(manager, 1);
    auto* raster = imageAs<BitPlaneRasterizerObject>(manager, 2);
    ASSERT_NE(contours, nullptr);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(imageAs<SlicedContoursTriangulator>(manager, 3), nullptr);

    const char* fragmentLabels[] = {"femoral cartilage bone interface", "femoral cartilage surface",
                                    "tibial cartilage bone interface", "tibial cartilage surface"};
    ASSERT_EQ(contours->fragmentCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(contours->fragment(i)->label().toStdString(), fragmentLabels[i]);
    ASSERT_EQ(contours->contourCount(), 2);
    SlicedContour* femoral = contours->contour(0);
    SlicedContour* tibial = contours->contour(1);
    EXPECT_EQ(femoral->label(), "femoral cartilage");
    EXPECT_EQ(tibial->label(), "tibial cartilage");
    ASSERT_EQ(femoral->fragmentCount(), 2);
    ASSERT_EQ(tibial->fragmentCount(), 2);
    EXPECT_EQ(femoral->fragment(0), contours->fragment(0));
    EXPECT_EQ(femoral->fragment(1), contours->fragment(1));
    // The fragments are shared out in pairs: 0 and 1 belong to the femoral contour, 2 and 3 to the
    // tibial one.
    EXPECT_EQ(tibial->fragment(0), contours->fragment(2));
    EXPECT_EQ(tibial->fragment(1), contours->fragment(3));
    EXPECT_EQ(raster->bitCode(femoral), 127);
    // A code of 0 leaves no trace in the raster, so the tibial outline drawn below must not change
    // a voxel.
    EXPECT_EQ(raster->bitCode(tibial), 0);
    EXPECT_EQ(raster->endPointBitCode(), 255);

    const QList<QStackedSliceViewer*> viewers = viewerWindows();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(layerObjects(viewers[0]), (QList<ImageObject*>{knee, contours}));

    // Closed outlines of both contours on slice 1: only the femoral area is
    // in the raster.
    const float z = 3.0f; // centre of slice 1 at 2 mm spacing
    // The two outlines do not overlap: x runs from 4 to 16 for the femur and from 22 to 36 for the
    // tibia. With a spacing of 1 mm these numbers can be read as voxel positions too.
    addChainedOutline(femoral, {{4, 4}, {16, 4}, {16, 16}, {4, 16}}, z);
    addChainedOutline(tibial, {{22, 4}, {36, 4}, {36, 24}, {22, 24}}, z);
    ASSERT_TRUE(rastertest::waitIdle(*raster));
    ASSERT_TRUE(rastertest::waitIdle(*raster));
    const unsigned char* voxels = rastertest::voxelsOf(*raster);
    // Voxels are stored by x, then y, then slice, for the 40 x 30 x 3 grid of this test. The point
    // (10, 10) on slice 1 is element 10 + 40 * (10 + 30) = 1610.
    const auto at = [&](int x, int y, int slice) { return voxels[x + 40 * (y + 30 * slice)]; };
    EXPECT_EQ(at(10, 10, 1), 127);
    EXPECT_EQ(at(29, 14, 1), 0);
    // The neighbouring slices stay empty, so an outline fills just the slice its z lies in.
    EXPECT_EQ(at(10, 10, 0), 0);
    EXPECT_EQ(at(10, 10, 2), 0);
    // Counts set voxels in the inside of the tibial outline, two voxels away from its edge at x =
    // 22 and y = 4, so that rounding at the border plays no part. This covers 11 x 17 = 187 voxels
    // and not just the one sampled above.
    int tibialArea = 0;
    for (int y = 6; y < 23; ++y)
        for (int x = 24; x < 35; ++x)
            tibialArea += at(x, y, 1) != 0;
    EXPECT_EQ(tibialArea, 0);
}

// A grid beyond the driver's framebuffer limits gets the warning of
// "Rasterize ..." in every procedure that makes a rasterizer, and the
// procedure goes on without a raster (it used to add a raster that stayed
// empty, without a word).
TEST_F(Procedures, AGridBeyondTheFramebufferLimitsIsReportedAndLeftOutOfEveryProcedure)
{
    // A driver whose framebuffers are at most 32 pixels a side: the knee is
    // 40 voxels wide.
    struct Limit
    {
        // The limit is a static setting of RasterizerObject and would reach into later tests.
        // Resetting it in the destructor also works when a failed ASSERT leaves the test early.
        Limit() { RasterizerObject::setPixelBufferSideLimit(32); }
        ~Limit() { RasterizerObject::setPixelBufferSideLimit(0); }
    } limit;
    // The sizes are those of the knee made below. The expected text is compared as UTF-8, which is
    // what toStdString returns for the multiplication signs.
    const std::string warning = "Segmentation of knee cannot be rasterized to a grid of "
                                "40\u00d730\u00d73 voxels: no off-screen OpenGL framebuffer of "
                                "that size could be made.";
    const struct
    {
        const QString& command;
        // The same lists as in the tests above, less the "Rasterization of ..." entry.
        std::vector<std::string> labels;  // what the procedure adds
    } cases[] = {
        {kPatella,
         {"Segmentation of knee", "edge points in knee", "Triangulation of Segmentation of knee"}},
        {kFemurTibia, {"Segmentation of knee", "Triangulation of Segmentation of knee"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // The old window goes first, then any viewers left, and only then is the new one built.
        // The manager belonged to the old window and must be fetched again before addCurrent uses
        // it.
        window.reset();
        closeViewers();
        window = std::make_unique<MainWindow>();
        manager = managerOf(*window);
        addCurrent(makeKnee(40, 30, 3, 1.0f, 1.0f, 2.0f));

        DialogAnswerer answers;
        // Ok is for the warning. The patella procedure also asks its thickness question, for which
        // No is queued after it; the first record being the warning shows that it comes up before
        // the question.
        answers.pressStandardButton(QMessageBox::Ok);
        if (c.command == kPatella)
            answers.pressStandardButton(QMessageBox::No);
        trigger(c.command);
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        // At least one, not exactly one, because the patella case records the question as well.
        ASSERT_GE(answers.seen().size(), 1);
        const dialoghelper::DialogRecord& shown = answers.seen()[0];
        EXPECT_EQ(shown.className.toStdString(), "QMessageBox");
        EXPECT_EQ(shown.title.toStdString(), "Tivore");
        EXPECT_EQ(shown.icon, int(QMessageBox::Warning));
        EXPECT_EQ(shown.text.toStdString(), warning);
        EXPECT_EQ(labelsFrom(manager, 1), c.labels);
        // The viewer opens in spite of the missing raster.
        EXPECT_EQ(viewerWindows().size(), 1);
    }
}

// ---------------------------------------------------------------- alignment test

TEST_F(Procedures, MeshAlignmentTestMeasuresFromBaseToAlignedFreeFragment)
{
    VaroImageObject* knee = makeKnee(16, 12, 3);
    addCurrent(knee);
    DialogAnswerer answers;
    trigger(kAlignment);
    EXPECT_TRUE(answers.seen().isEmpty());
    EXPECT_TRUE(answers.unexpected().isEmpty());

    // The volume and the five objects of the chain, which are looked up by row below.
    ASSERT_EQ(manager->imageCount(), 6);
    auto* contours = imageAs<SlicedContoursObject>(manager, 1);
    auto* triangulator = imageAs<SlicedContoursTriangulator>(manager, 2);
    auto* aligner = imageAs<TriMeshAligner>(manager, 3);
    auto* distance = imageAs<TriMeshDistanceMeasurer>(manager, 4);
    auto* coloring = imageAs<ColoringTriMeshRenderer>(manager, 5);
    ASSERT_TRUE(contours && triangulator && aligner && distance && coloring);

    EXPECT_EQ(contours->label(), "Fragments in knee");
    ASSERT_EQ(contours->fragmentCount(), 2);
    EXPECT_EQ(contours->fragment(0)->label(), "base");
    EXPECT_EQ(contours->fragment(1)->label(), "free");
    // The two fragments stay separate: this procedure makes no contour to chain them.
    EXPECT_EQ(contours->contourCount(), 0);

    TriMeshFragment* baseMesh = triangulator->triangulatedFragment(contours->fragment(0));
    TriMeshFragment* freeMesh = triangulator->triangulatedFragment(contours->fragment(1));
    ASSERT_NE(baseMesh, nullptr);
    ASSERT_NE(freeMesh, nullptr);
    EXPECT_EQ(aligner->base(), baseMesh);
    EXPECT_EQ(aligner->freeFragment(), freeMesh);
    // The aligned result. It must exist already when the procedure returns, because the measurer
    // is connected to it from the start.
    ASSERT_NE(aligner->fragment(0), nullptr);

    EXPECT_EQ(distance->label(), "distance of aligned from base fragment");
    EXPECT_EQ(distance->mode(), 2);
    EXPECT_EQ(distance->base(), baseMesh);
    // Using freeMesh here would measure the distance before the alignment.
    EXPECT_EQ(distance->remote(), aligner->fragment(0));
    EXPECT_EQ(coloring->label(), "coloring of base fragment according to distance of aligned fragment");
    EXPECT_EQ(coloring->sources(), (QList<ImageObject*>{triangulator, distance}));

    const QList<QStackedSliceViewer*> viewers = viewerWindows();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(layerObjects(viewers[0]), (QList<ImageObject*>{knee, contours}));
}

// ---------------------------------------------------------------- not a volume

TEST_F(Procedures, NonVolumeGetsAWindowOnItAloneAndNoCurrentImageNothing)
{
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel(QStringLiteral("drawn"));
    addCurrent(contours);
    for (const QString& command : {kPatella, kFemurTibia, kAlignment}) {
        SCOPED_TRACE(command.toStdString());
        DialogAnswerer answers;
        trigger(command);
        EXPECT_TRUE(answers.seen().isEmpty());
        EXPECT_TRUE(answers.unexpected().isEmpty());
        EXPECT_EQ(manager->imageCount(), 1);
        const QList<QStackedSliceViewer*> viewers = viewerWindows();
        ASSERT_EQ(viewers.size(), 1);
        EXPECT_TRUE(viewers[0]->isVisible());
        EXPECT_EQ(layerObjects(viewers[0]), (QList<ImageObject*>{contours}));
        // Clears the window so that the next command starts from none and its count of 1 is its
        // own.
        closeViewers();
    }
    // The load procedures need a volume: no dialog, nothing.
    for (const QString& command : {kLoadContour, kLoadSegmentation}) {
        // With no answer queued, a file dialog opened by the command would be recorded as
        // unexpected.
        DialogAnswerer answers;
        trigger(command);
        EXPECT_TRUE(answers.unexpected().isEmpty()) << command.toStdString();
    }

    // Without a current image, nothing at all.
    selectRows(*window, {}, -1);
    // Now all five commands are run, and the build procedures must not even open a window, unlike
    // with a current non-volume.
    for (const QString& command : {kPatella, kFemurTibia, kAlignment, kLoadContour, kLoadSegmentation}) {
        DialogAnswerer answers;
        trigger(command);
        EXPECT_TRUE(answers.unexpected().isEmpty()) << command.toStdString();
        EXPECT_TRUE(viewerWindows().isEmpty()) << command.toStdString();
    }
    // A single check at the end suffices, as an object added by one of the commands would still be
    // listed.
    EXPECT_EQ(manager->imageCount(), 1);
}

// ---------------------------------------------------------------- loadSegmentation

// Writes a w x h x d byte volume as base + ".mhd": 255 where the voxel is in
// the left half of the slice, x + y elsewhere.
void writeMask(const std::string& base, int w, int h, int d)
{
    // The right half holds x + y, which has to stay below 255 for the two halves to be told apart.
    // For the 8 x 6 mask the largest such value is 7 + 5 = 12.
    VARO::ImageBase<unsigned char> mask;
    mask.init(w, h, d, 1, 1);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                mask.setValue(x < w / 2 ? 255.0f : float(x + y), x, y, z, 0, 0);
    mask.setValueRange(0, 255);
    // The path is passed without its extension; the tests then open the file with ".mhd" added.
    // Like in the other helpers, a failed ASSERT returns from here and not from the calling test.
    ASSERT_EQ(writeMetaImage(base.c_str(), &mask), 0);
}

// Runs the procedure four times on one window, so the counts build up: 1 object at first, 3 after
// the matching mask, 5 after the narrow one, and still 5 after the cancelled dialog and the broken
// file.
TEST_F(Procedures, LoadSegmentationMergesCurrentVolumeIntoReloadWhereMaskIs255)
{
    testutil::TempDir dir;
    writeMask(dir.file("mask"), 8, 6, 2);
    writeMask(dir.file("narrow"), 6, 6, 2);
    VaroImageObject* knee = makeKnee(8, 6, 2);
    addCurrent(knee);

    {
        DialogAnswerer answers;
        answers.typeFileName(QString::fromStdString(dir.file("mask.mhd")));
        trigger(kLoadSegmentation);
        // The queued file name was used, so the file dialog really came up.
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title, "Load the segmentation");
        EXPECT_EQ(answers.seen()[0].nameFilters,
                  (QStringList{"all supported Files (*.mhd *.bmp *.vis *.hdr)", "Meta Images (*.mhd)",
                               "Windows Bitmaps (*.bmp)", "Zavivaroru VIS Files (*.vis)",
                               "Analyze Image (*.hdr)"}));
        EXPECT_TRUE(viewerWindows().isEmpty());

        // The current volume, the mask as loaded and the reloaded copy that takes up the merge.
        ASSERT_EQ(manager->imageCount(), 3);
        auto* mask = imageAs<VaroImageObject>(manager, 1);
        auto* reload = imageAs<VaroImageObject>(manager, 2);
        ASSERT_TRUE(mask && reload);
        EXPECT_EQ(mask->label(), "mask");
        EXPECT_EQ(reload->label(), "Reload of mask");
        int merged = 0;
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    const float m = mask->image()->getValue(x, y, z, 0, 0);
                    // The rule of the merge: where the mask holds 255 the voxel of the current
                    // volume is taken, elsewhere the mask's own value stays. At (2, 1) that is the
                    // knee's voxel, at (5, 1) it is 6.
                    const float expected = m == 255.0f ? knee->image()->getValue(x, y, z, 0, 0) : m;
                    EXPECT_EQ(reload->image()->getValue(x, y, z, 0, 0), expected) << x << "," << y << "," << z;
                    merged += m == 255.0f;
                    // The mask itself is untouched.
                    EXPECT_EQ(m, x < 4 ? 255.0f : float(x + y));
                }
        // The left half, 4 x 6 x 2 voxels. The count proves that the first branch of the rule was
        // exercised, which the comparison alone would not.
        EXPECT_EQ(merged, 48);
        // The value range follows the merged voxels (knee values up to 153).
        EXPECT_FLOAT_EQ(reload->image()->getMaxValue(), 153.0f);
    }
    // Makes the knee current again, so that the next load starts from the volume whatever row was
    // left current.
    selectRows(*window, {0}, 0);
    {
        // A mask of another width: listed twice, relabelled, not merged.
        DialogAnswerer answers;
        answers.typeFileName(QString::fromStdString(dir.file("narrow.mhd")));
        trigger(kLoadSegmentation);
        // The mask is 6 voxels wide and the knee 8, so there is no voxel-by-voxel match. Both
        // objects are listed all the same.
        ASSERT_EQ(manager->imageCount(), 5);
        auto* mask = imageAs<VaroImageObject>(manager, 3);
        auto* reload = imageAs<VaroImageObject>(manager, 4);
        ASSERT_TRUE(mask && reload);
        EXPECT_EQ(reload->label(), "Reload of narrow");
        // Slice 1 stands for the whole volume here. Its left three columns hold 255 and would have
        // changed had a merge taken place.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(reload->image()->getValue(x, y, 1, 0, 0), mask->image()->getValue(x, y, 1, 0, 0));
    }
    {
        DialogAnswerer answers;
        answers.reject();
        trigger(kLoadSegmentation);
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        EXPECT_EQ(manager->imageCount(), 5);
    }
    {
        // A file that loads as nothing: nothing added, no box.
        ASSERT_TRUE(testutil::writeFile(dir.file("broken.mhd"), "NDims = 3\nDimSize = -4 2\n"));
        DialogAnswerer answers;
        answers.typeFileName(QString::fromStdString(dir.file("broken.mhd")));
        trigger(kLoadSegmentation);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        EXPECT_EQ(manager->imageCount(), 5);
    }
}

// ---------------------------------------------------------------- loadContour

// Writes a contours file with the given number of fragments, each holding one
// open segment on slice 0 and 1, and a contour chaining the first two.
void writeContours(const std::string& path, int fragments)
{
    // The object lives on the stack and exists for writing the file alone; the test gets its
    // contours by loading the file.
    SlicedContoursObject contours;
    contours.setLabel(QStringLiteral("saved"));
    SlicedContour* contour = contours.newContour(QStringLiteral("patellar cartilage"));
    for (int i = 0; i < fragments; ++i) {
        SlicedContoursFragment* fragment = contours.newFragment(QStringLiteral("fragment %1").arg(i));
        // A third fragment stays outside the contour but is written too, which makes the file
        // unsuitable without making it invalid.
        if (i < 2)
            contour->addFragment(fragment);
        // The centres of slices 0 and 1 at a spacing of 3 mm: 0.5 * 3 = 1.5 and 1.5 * 3 = 4.5.
        // This fits the two-slice volume used by the test.
        for (float z : {1.5f, 4.5f}) {
            SlicedContoursSegment* segment = fragment->newSegment(QPointF(2, 2 + 3 * i), z);
            // Each fragment lies 3 mm further along y, so the first starts at y = 2 and the second
            // at y = 5, and their meshes do not coincide.
            segment->replacePoints({QPointF(2, 2 + 3 * i), QPointF(8, 2 + 3 * i), QPointF(12, 4 + 3 * i)});
        }
    }
    SlicSerializer writer;
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(writer.serialize(&contours, out));
    // Closing flushes the stream, so the check after it also notices a write that failed at the
    // very end.
    out.close();
    ASSERT_TRUE(out.good());
}

struct LoadContourCase
{
    const char* name;
    int fragments;        // of the chosen file; 0: cancel the dialog
    // Puts a two-fragment object in the last row before the command runs. A procedure that just
    // looks at the last object would take it for the loaded one.
    bool olderTwoFragmentObjectLast;
    bool builds;
};

class LoadContourProcedure : public Procedures, public ::testing::WithParamInterface<LoadContourCase>
{
};

// Building depends on two conditions: the dialog really added an object, and that object has two
// fragments. Each of the two negative cases breaks one of them.
TEST_P(LoadContourProcedure, BuildsOnlyOnANewlyLoadedTwoFragmentObject)
{
    const LoadContourCase& c = GetParam();
    testutil::TempDir dir;
    const std::string file = dir.file("contours.slic");
    if (c.fragments > 0)
        writeContours(file, c.fragments);
    VaroImageObject* knee = makeKnee(20, 16, 2, 1.0f, 1.0f, 3.0f);
    addCurrent(knee);
    if (c.olderTwoFragmentObjectLast) {
        auto* older = new SlicedContoursObject(nullptr);
        older->newFragment(QStringLiteral("a"));
        older->newFragment(QStringLiteral("b"));
        manager->addImage(older);
    }
    // Also the row where a loaded object will appear, since objects are appended.
    const int before = manager->imageCount();

    DialogAnswerer answers;
    if (c.fragments > 0)
        answers.chooseFiles({QString::fromStdString(file)}).pressStandardButton(QMessageBox::Ok);
    else
        answers.reject();
    trigger(kLoadContour);
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_TRUE(answers.unexpected().isEmpty());
    EXPECT_TRUE(answers.problems().isEmpty()) << answers.problems().join("; ").toStdString();

    // An unsuitable file is still loaded and stays listed; only the procedure built on it is left
    // out. After a cancelled dialog nothing is added.
    const int loaded = c.fragments > 0 ? 1 : 0;
    if (!c.builds) {
        EXPECT_EQ(manager->imageCount(), before + loaded);
        EXPECT_TRUE(viewerWindows().isEmpty());
        return;
    }
    // The loaded contours and the six objects built from them: raster, triangulator, two measurers
    // and two colorings.
    ASSERT_EQ(manager->imageCount(), before + 1 + 6);
    auto* contours = imageAs<SlicedContoursObject>(manager, before);
    ASSERT_NE(contours, nullptr);
    EXPECT_EQ(labelsFrom(manager, before + 1),
              (std::vector<std::string>{"Rasterization of saved", "Triangulation of saved", "thickness of knee",
                                        "minimum thickness of knee",
                                        "coloring of fragment 0 (triangulated) according to thickness",
                                        "coloring of fragment 0 (triangulated) according to minimum thickness"}));
    auto* raster = imageAs<BitPlaneRasterizerObject>(manager, before + 1);
    auto* triangulator = imageAs<SlicedContoursTriangulator>(manager, before + 2);
    auto* thickness = imageAs<TriMeshDistanceMeasurer>(manager, before + 3);
    auto* minimum = imageAs<TriMeshDistanceMeasurer>(manager, before + 4);
    ASSERT_TRUE(raster && triangulator && thickness && minimum);
    EXPECT_EQ(raster->image()->getWidth(), 20);
    EXPECT_EQ(raster->image()->getHeight(), 16);
    EXPECT_EQ(raster->image()->getDepth(), 2);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(2), 3.0f);
    ASSERT_EQ(contours->contourCount(), 1);
    // The codes differ from those of the patella procedure, which uses 127 and 255. Here 1 and 128
    // share no bit.
    EXPECT_EQ(raster->bitCode(contours->contour(0)), 1);
    EXPECT_EQ(raster->endPointBitCode(), 128);
    EXPECT_EQ(thickness->mode(), 0);
    EXPECT_EQ(minimum->mode(), 2);
    // The first fragment of the file is the base and the second the remote, whatever their labels
    // say, so their order in the file decides the direction of the thickness.
    EXPECT_EQ(thickness->base(), triangulator->triangulatedFragment(contours->fragment(0)));
    EXPECT_EQ(thickness->remote(), triangulator->triangulatedFragment(contours->fragment(1)));
    EXPECT_EQ(minimum->base(), thickness->base());
    EXPECT_EQ(minimum->remote(), thickness->remote());

    const QList<QStackedSliceViewer*> viewers = viewerWindows();
    ASSERT_EQ(viewers.size(), 1);
    // Unlike the window of the patella procedure, this one has no edge points.
    EXPECT_EQ(layerObjects(viewers[0]), (QList<ImageObject*>{knee, contours}));
}

// One case that builds, one in which the loaded object has the wrong number of fragments, and one
// in which a suitable object is listed but was not loaded by this command.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadContourProcedure,
    ::testing::Values(LoadContourCase{"TwoFragments", 2, false, true},
                      LoadContourCase{"ThreeFragments", 3, false, false},
                      LoadContourCase{"CancelledWithOlderTwoFragmentObjectLast", 0, true, false}),
    [](const ::testing::TestParamInfo<LoadContourCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- bad input

int sampleCount(TriMeshDistanceMeasurer* measurer)
{
    // Walks the iterator to its end and counts the steps. The measurer should have settled before,
    // as the samples are its results.
    int n = 0;
    for (auto it = measurer->sampleIterator(); it.hasNext(); it.next())
        ++n;
    return n;
}

// Half an annulus around (cx, cy): the inner arc in the bone interface, the
// way out, the outer arc back and the way in in the surface.
void addHalfAnnulus(SlicedContoursObject* contours, float z, double cx, double cy, double r0, double r1)
{
    QVector<QPointF> inner, outer;
    // 24 steps over half a circle give 25 points per arc, from (cx + r, cy) through (cx, cy + r)
    // to (cx - r, cy).
    const int n = 24;
    for (int i = 0; i <= n; ++i) {
        const double a = M_PI * i / n;
        inner << QPointF(cx + r0 * std::cos(a), cy + r0 * std::sin(a));
    }
    // The outer arc runs backwards, so it begins on the side where the inner one ended and the
    // outline goes round without crossing itself.
    for (int i = n; i >= 0; --i) {
        const double a = M_PI * i / n;
        outer << QPointF(cx + r1 * std::cos(a), cy + r1 * std::sin(a));
    }
    // The two added points are the ends of the inner arc. They give the surface polyline its
    // straight pieces out and back, 27 points in all, and make both polylines meet at their ends.
    outer.prepend(inner.back());
    outer << inner.front();
    SlicedContoursSegment* b = contours->fragment(0)->newSegment(inner.front(), z);
    b->replacePoints(inner);
    SlicedContoursSegment* s = contours->fragment(1)->newSegment(outer.front(), z);
    s->replacePoints(outer);
}

// With Yes the full pipeline is built, measurers included, on a volume with a single slice. The
// raster has to fill as usual while the measurers finish without a sample.
TEST_F(Procedures, OneSliceVolumeBuildsAndThicknessHasNoSamples)
{
    addCurrent(makeKnee(32, 32, 1, 0.5f, 0.5f, 2.0f));
    DialogAnswerer answers;
    answers.pressStandardButton(QMessageBox::Yes);
    trigger(kPatella);
    // The volume, the four basic objects and the four for the thickness.
    ASSERT_EQ(manager->imageCount(), 9);
    auto* contours = imageAs<SlicedContoursObject>(manager, 1);
    auto* raster = imageAs<BitPlaneRasterizerObject>(manager, 3);
    auto* thickness = imageAs<TriMeshDistanceMeasurer>(manager, 5);
    auto* minimum = imageAs<TriMeshDistanceMeasurer>(manager, 6);
    ASSERT_TRUE(contours && raster && thickness && minimum);
    EXPECT_EQ(raster->image()->getDepth(), 1);

    // A traced slice: one slice gives no mesh between slices.
    addHalfAnnulus(contours, 1.0f, 8, 8, 3, 5);
    // Lets queued notices of the edit be delivered before the waits, which might otherwise find
    // the workers idle too early.
    QCoreApplication::processEvents();
    ASSERT_TRUE(rastertest::waitIdle(*raster));
    ASSERT_TRUE(testutil::waitSettled(*thickness));
    ASSERT_TRUE(testutil::waitSettled(*minimum));
    QCoreApplication::processEvents();
    EXPECT_EQ(sampleCount(thickness), 0);
    EXPECT_EQ(sampleCount(minimum), 0);
    // The raster holds the traced slice.
    const unsigned char* voxels = rastertest::voxelsOf(*raster);
    // Voxel (16, 24) at 0.5 mm lies 4 mm from the centre, halfway between the radii 3 and 5. The
    // mask drops the highest bit, so the check looks at the contour's bits alone.
    EXPECT_EQ(voxels[16 + 32 * 24] & 127, 127); // (8, 12) mm: inside the half annulus
}

struct ClosingCase
{
    const char* name;
    // Chooses which of the two inputs goes first, the volume or the contours; the other one
    // follows if it is still listed.
    bool volumeFirst;
};

class ClosingDuringWork : public Procedures, public ::testing::WithParamInterface<ClosingCase>
{
};

// Freed memory is not checked by an expectation: a wrong access shows as a crash or in a memory
// checker's report. What the test has to ensure is that objects go while work is pending and that
// the event loop runs afterwards.
TEST_P(ClosingDuringWork, ClosingVolumeAndContoursWhileWorkersRunTouchesNoFreedMemory)
{
    addCurrent(makeKnee(64, 64, 6, 0.5f, 0.5f, 2.0f));
    DialogAnswerer answers;
    answers.pressStandardButton(QMessageBox::Yes);
    trigger(kPatella);
    ASSERT_EQ(manager->imageCount(), 9);
    // QPointers, because removing one object may take others with it. They turn null in that case,
    // and the code below asks them before each use.
    QPointer<SlicedContoursObject> contours = imageAs<SlicedContoursObject>(manager, 1);
    QPointer<BitPlaneRasterizerObject> raster = imageAs<BitPlaneRasterizerObject>(manager, 3);
    QPointer<TriMeshDistanceMeasurer> thickness = imageAs<TriMeshDistanceMeasurer>(manager, 5);
    ASSERT_TRUE(contours && raster && thickness);

    // Edits that keep the rasterizer and the measurers busy.
    for (int slice = 0; slice < 6; ++slice)
        addHalfAnnulus(contours, 2.0f * slice + 1.0f, 16, 16, 6, 8);
    QCoreApplication::processEvents();

    ImageObject* volume = manager->image(0);
    // Looks the row up at the time of closing, since an earlier removal shifts the rows behind it.
    // The ASSERT leaves the lambda alone, so the test would go on after a failure.
    const auto closeObject = [&](ImageObject* object) {
        const int row = manager->rowOf(object);
        ASSERT_GE(row, 0);
        manager->removeImage(manager->index(row, 0));
        // Delivers what the removal has queued before the next object goes.
        QCoreApplication::processEvents();
    };
    if (GetParam().volumeFirst) {
        closeObject(volume);
        if (contours)
            closeObject(contours);
    } else {
        closeObject(contours);
        // The volume is held by a plain pointer that does not turn null, so the list is asked
        // whether it is still there.
        if (manager->rowOf(volume) >= 0)
            closeObject(volume);
    }
    // Whatever remains keeps working (or stops) without touching freed memory.
    if (raster) {
        EXPECT_TRUE(rastertest::waitIdle(*raster));
    }
    if (thickness) {
        EXPECT_TRUE(testutil::waitSettled(*thickness));
    }
    // About 100 ms of event handling in small steps, for results that workers post late and that
    // may be meant for objects already gone.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    // Destroys the window, and with it what is left of the pipeline, within the test body.
    // TearDown then finds an empty pointer, and its own reset does nothing.
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(Order, ClosingDuringWork,
                         ::testing::Values(ClosingCase{"VolumeFirst", true}, ClosingCase{"ContoursFirst", false}),
                         [](const ::testing::TestParamInfo<ClosingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
