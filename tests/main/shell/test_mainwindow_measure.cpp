// The Image menu's measuring commands driven through their dialogs: the
// thickness measurer, the mesh aligner, the thickness colouring and the
// rasterizer they make, what they refuse, Cancel, the rasterization grid in a
// German locale, a raster too large to hold, and closing the images such a
// pipeline reads.
#include "segmentation/ColoringTriMeshRenderer.h"
#include "files/ImageManager.h"
#include "shell/MeshCommandDialogs.h"
#include "segmentation/RasterizerObject.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshAligner.h"
#include "segmentation/TriMeshDistanceMeasurer.h"
#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "shell/mainwindow.h"
#include "mainwindow_test_support.h"
#include "meshfixtures.h"
#include "../segmentation/test_raster_reference.h"
#include "workerwait.h"

#include "shell/FileDroppableQListView.h"

#include <Common/ImageBase.h>

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using mainwindowtest::managerOf;
using mainwindowtest::selectRows;
using mainwindowtest::invoke;

namespace {

// A mesh object with one fragment per label; fragment i is a 3 x 3 grid at
// height i (so measurements and alignments have something to work on).
TriMeshObject* mesh(const QString& label, const QStringList& fragments)
{
    // The object is created without a parent and returned as a raw pointer, which the tests hand
    // to the manager. An empty list of fragment names gives a mesh with no fragments, the case the
    // commands must refuse. With {"A", "B"}, A lies at height 0 and B at height 1, so the two are
    // parallel and one unit apart.
    auto* object = new TriMeshObject;
    object->setLabel(label);
    for (int i = 0; i < fragments.size(); ++i) {
        TriMeshFragment* f = object->createFragment(fragments[i]);
        for (const auto& face : testutil::grid(0.0, 0.0, double(i), 1.0, 3, 3))
            f->addFace(face);
    }
    return object;
}

// A null list gives an empty result, because the loop condition tests the pointer first. A missing
// widget therefore reads like an empty list here, and callers that must tell the two apart also
// record the current row.
QStringList itemsOf(QListWidget* list)
{
    QStringList items;
    for (int i = 0; list && i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Finds a widget by type and object name at any depth below the dialog, and returns null if there
// is none. The tests thus depend on the object names the dialogs give their widgets, so renaming
// one there means renaming it here.
template <class T>
T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

// Has the shape of an answerer step, so it can be passed to then() as it is. It needs a button box
// named buttonBox that has an Ok button; neither lookup is checked before use.
void pressOk(QWidget* dialog)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
}

void pressCancel(QWidget* dialog)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
}

// Collects the text of each label at any depth. The tests only ask whether a given text is
// contained, so the order and any additional labels do not matter.
QStringList labelsOf(QWidget* dialog)
{
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// What a fragment-pair dialog showed.
struct PairSeen
{
    QStringList base, other;
    // The start value -2 means that the step never ran, -3 that the list widget was not found, and
    // -1 is Qt's own value for no current row. A failed comparison thus tells which of these
    // happened.
    int baseRow = -2, otherRow = -2;
    QStringList labels;
};

// Builds a step that first records what the dialog offered, then picks rows and accepts. A
// negative row keeps the dialog's own preselection. The step holds only the pointer to seen, so
// that object must outlive the answerer.
DialogAnswerer::Step choosePair(PairSeen* seen, int baseRow, int otherRow)
{
    return [=](QWidget* w) {
        auto* base = child<QListWidget>(w, "baseFragmentList");
        auto* other = child<QListWidget>(w, "otherFragmentList");
        seen->base = itemsOf(base);
        seen->other = itemsOf(other);
        // Both current rows are read before any row is changed, so the tests compare the
        // preselection made by the dialog and not the choice made by the step.
        seen->baseRow = base ? base->currentRow() : -3;
        seen->otherRow = other ? other->currentRow() : -3;
        seen->labels = labelsOf(w);
        if (base && baseRow >= 0)
            base->setCurrentRow(baseRow);
        if (other && otherRow >= 0)
            other->setCurrentRow(otherRow);
        pressOk(w);
    };
}

// ---------------------------------------------------------------- thickness

TEST(MainWindowMeasure, ThicknessBetweenTheChosenFragmentsWithTheChosenDefinition)
{
    struct Case
    {
        const char* name;
        int baseRow, otherRow; // -1: leave the preselection
        bool minimal;
        const char* base;
        const char* remote;
        // The number expected from mode() of the measurer: the cases pair 1 with the perpendicular
        // definition and 2 with the minimal distance.
        int mode;
    };
    const std::vector<Case> cases = {
        {"preselected", -1, -1, false, "A", "B", 1},
        {"minimal distance", -1, -1, true, "A", "B", 2},
        {"swapped", 1, 0, false, "B", "A", 1},
    };
    // Each case gets its own window, so the mesh is at index 0 and the measurer made by the
    // command at index 1.
    for (const Case& c : cases) {
        MainWindow window;
        ImageManager* manager = managerOf(window);
        manager->addImage(mesh("T", {"A", "B"}));
        selectRows(window, {0}, 0);

        PairSeen pair;
        QString perpendicular, minimal;
        bool perpendicularChecked = false;
        QString definitionTitle;
        DialogAnswerer answers;
        // The steps are queued before the command is invoked, one for each expected dialog and in
        // the order in which the dialogs appear. The second step captures by reference, so the
        // variables it fills are declared before the answerer.
        answers.then(choosePair(&pair, c.baseRow, c.otherRow)).then([&](QWidget* w) {
            auto* first = child<QRadioButton>(w, "perpendicularButton");
            auto* second = child<QRadioButton>(w, "minimalDistanceButton");
            // A failing ASSERT returns from the function it stands in, which here is the lambda
            // and not the test. It also needs that function to return void.
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            perpendicular = first->text();
            minimal = second->text();
            // Read before the choice below is made, so it describes the state in which the dialog
            // opened: the perpendicular definition is the default.
            perpendicularChecked = first->isChecked() && !second->isChecked();
            if (c.minimal)
                second->setChecked(true);
            pressOk(w);
        });
        invoke(window, "measureThickness");
        expectAllAnswered(answers);

        ASSERT_EQ(answers.seen().size(), 2) << c.name;
        EXPECT_EQ(answers.seen()[0].title.toStdString(), "Thickness Measurement");
        EXPECT_EQ(pair.base, QStringList({"A (T)", "B (T)"}));
        EXPECT_EQ(pair.other, QStringList({"A (T)", "B (T)"}));
        EXPECT_EQ(pair.baseRow, 0);
        EXPECT_EQ(pair.otherRow, 1);
        EXPECT_TRUE(pair.labels.contains("base fragment"));
        EXPECT_TRUE(pair.labels.contains("remote fragment"));
        EXPECT_EQ(answers.seen()[1].title.toStdString(), "Select Thickness Definition");
        // The text names the base chosen in the first dialog. In the swapped case row 1 is the
        // base, so the button must read "perpendicular to B", which shows that the second dialog
        // follows the first one's choice.
        EXPECT_EQ(perpendicular.toStdString(), std::string("perpendicular to ") + c.base) << c.name;
        EXPECT_EQ(minimal.toStdString(), "minimal distance");
        EXPECT_TRUE(perpendicularChecked);

        ASSERT_EQ(manager->imageCount(), 2) << c.name;
        auto* measurer = dynamic_cast<TriMeshDistanceMeasurer*>(manager->image(1));
        ASSERT_NE(measurer, nullptr) << c.name;
        EXPECT_EQ(measurer->label().toStdString(), "neue Dickenmessung");
        EXPECT_EQ(measurer->parent(), nullptr);
        ASSERT_NE(measurer->base(), nullptr);
        ASSERT_NE(measurer->remote(), nullptr);
        EXPECT_EQ(measurer->base()->label().toStdString(), c.base) << c.name;
        EXPECT_EQ(measurer->remote()->label().toStdString(), c.remote) << c.name;
        EXPECT_EQ(measurer->mode(), c.mode) << c.name;
        // Waits for the measurer to settle before the end of the iteration destroys the window.
        EXPECT_TRUE(testutil::waitSettled(*measurer));
    }
}

TEST(MainWindowMeasure, ThicknessListsEveryMeshOfTheSelectionAndPreselectsASingleFragment)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    manager->addImage(mesh("T", {"A"}));
    // Takes row 1 between the two meshes, so a selection can include an object that has no mesh
    // fragments.
    auto* contours = new SlicedContoursObject(nullptr);
    manager->addImage(contours);
    manager->addImage(mesh("U", {"C", "D"}));

    // A single fragment: both lists preselect it; base and remote are one.
    {
        selectRows(window, {0, 1}, 0); // the contours object is skipped
        PairSeen pair;
        DialogAnswerer answers;
        // The -1 arguments leave both preselections alone. With one fragment there is no second
        // row to preselect, so both lists stand on row 0.
        answers.then(choosePair(&pair, -1, -1)).then(pressOk);
        invoke(window, "measureThickness");
        expectAllAnswered(answers);
        EXPECT_EQ(pair.base, QStringList({"A (T)"}));
        EXPECT_EQ(pair.baseRow, 0);
        EXPECT_EQ(pair.otherRow, 0);
        ASSERT_EQ(manager->imageCount(), 4);
        auto* measurer = dynamic_cast<TriMeshDistanceMeasurer*>(manager->image(3));
        ASSERT_NE(measurer, nullptr);
        // Compares the pointers, not the labels: measuring a fragment against itself is accepted,
        // and both ends are the very same object.
        EXPECT_EQ(measurer->base(), measurer->remote());
        EXPECT_EQ(measurer->base()->label().toStdString(), "A");
    }
    // Two meshes: the first one's fragments, then the second's, in the
    // selection's order.
    {
        // Row 2 is named first, so the fragments of U come before that of T. The list is then C,
        // D, A, and choosing rows 2 and 0 makes A the base and C the remote fragment.
        selectRows(window, {2, 0}, 2);
        PairSeen pair;
        DialogAnswerer answers;
        answers.then(choosePair(&pair, 2, 0)).then(pressOk);
        invoke(window, "measureThickness");
        expectAllAnswered(answers);
        EXPECT_EQ(pair.base, QStringList({"C (U)", "D (U)", "A (T)"}));
        ASSERT_EQ(manager->imageCount(), 5);
        auto* measurer = dynamic_cast<TriMeshDistanceMeasurer*>(manager->image(4));
        ASSERT_NE(measurer, nullptr);
        EXPECT_EQ(measurer->base()->label().toStdString(), "A");
        EXPECT_EQ(measurer->remote()->label().toStdString(), "C");
    }
    // Three meshes, or none: nothing, silently.
    manager->addImage(mesh("V", {"E"}));
    // The two measurers made above hold indices 3 and 4, so V is at 5 and {0, 2, 5} selects three
    // meshes. {1} holds the contours object alone, and the empty list selects nothing, for which
    // -1 is passed as the current row.
    for (const QList<int>& rows : {QList<int>{0, 2, 5}, QList<int>{1}, QList<int>{}}) {
        selectRows(window, rows, rows.isEmpty() ? -1 : rows[0]);
        DialogAnswerer answers;
        invoke(window, "measureThickness");
        // Runs the event loop for a moment while the answerer is still alive and holds no steps,
        // so a dialog that opens late would still be noticed. Without the wait, the check could
        // pass before such a dialog showed.
        QTest::qWait(30);
        expectAllAnswered(answers);
        EXPECT_EQ(manager->imageCount(), 6);
    }
}

TEST(MainWindowMeasure, ThicknessRefusedWithoutFragmentsAndCancelledInEitherDialog)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    manager->addImage(mesh("E", {}));
    manager->addImage(mesh("T", {"A", "B"}));

    selectRows(window, {0}, 0);
    {
        DialogAnswerer answers;
        // The refusal comes in place of the selection dialog, so the message box is the first and
        // only window to answer.
        answers.pressStandardButton(QMessageBox::Ok);
        invoke(window, "measureThickness");
        expectAllAnswered(answers);
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title.toStdString(), "Tivore");
        EXPECT_EQ(answers.seen()[0].text.toStdString(),
                  "No mesh fragments found in selection. Thickness can therefore not be measured.");
        EXPECT_EQ(answers.seen()[0].icon, int(QMessageBox::Warning));
        EXPECT_EQ(answers.seen()[0].buttons, QStringList() << "OK");
    }

    selectRows(window, {1}, 1);
    // The four ways out: the Cancel button and Escape in the first dialog, then the Cancel button
    // and a rejection in the second one after the first was accepted. The last two matter because
    // a fragment pair has already been chosen by then.
    const std::vector<std::function<void(DialogAnswerer&)>> cancels = {
        [](DialogAnswerer& a) { a.then(pressCancel); },
        [](DialogAnswerer& a) { a.pressEscape(); },
        [](DialogAnswerer& a) { a.then(pressOk).then(pressCancel); },
        [](DialogAnswerer& a) { a.then(pressOk).reject(); },
    };
    for (size_t i = 0; i < cancels.size(); ++i) {
        DialogAnswerer answers;
        cancels[i](answers);
        invoke(window, "measureThickness");
        expectAllAnswered(answers);
        // One window serves all four rounds, since a cancelled command must leave the manager with
        // just the two meshes. The index in the message tells which way out failed.
        EXPECT_EQ(manager->imageCount(), 2) << i;
    }
}

// ---------------------------------------------------------------- alignment

TEST(MainWindowMeasure, AlignFreeFragmentToBaseOrRefuseAnEmptyMesh)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    manager->addImage(mesh("E", {}));
    manager->addImage(mesh("T", {"A", "B"}));
    manager->addImage(new SlicedContoursObject(nullptr));

    // An empty mesh, first or second: the warning names it.
    for (const QList<int>& rows : {QList<int>{0}, QList<int>{1, 0}}) {
        // {0} selects only the empty mesh E. {1, 0} puts the usable mesh T first and E second, and
        // the text must still name E, so the check cannot stop at the first mesh.
        selectRows(window, rows, rows[0]);
        DialogAnswerer answers;
        answers.pressStandardButton(QMessageBox::Ok);
        invoke(window, "alignMesh");
        expectAllAnswered(answers);
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title.toStdString(), "Tivore");
        EXPECT_EQ(answers.seen()[0].text.toStdString(),
                  "E is empty, but would have to contain at least one fragment.");
        EXPECT_EQ(answers.seen()[0].icon, int(QMessageBox::Warning));
        EXPECT_EQ(manager->imageCount(), 3);
    }
    // Anything but meshes in the selection: nothing, silently.
    selectRows(window, {1, 2}, 1);
    {
        // The selection is T together with the contours object. One mesh with two fragments would
        // be enough on its own, as shown further down, so it is the additional object that makes
        // the command do nothing.
        DialogAnswerer answers;
        invoke(window, "alignMesh");
        QTest::qWait(30);
        expectAllAnswered(answers);
        EXPECT_EQ(manager->imageCount(), 3);
    }

    selectRows(window, {1}, 1);
    {
        DialogAnswerer answers;
        answers.then(pressCancel);
        invoke(window, "alignMesh");
        expectAllAnswered(answers);
        EXPECT_EQ(manager->imageCount(), 3);
    }
    PairSeen pair;
    DialogAnswerer answers;
    // Leaves the preselection alone: with one mesh of two fragments the base is row 0 and the free
    // fragment row 1.
    answers.then(choosePair(&pair, -1, -1));
    invoke(window, "alignMesh");
    expectAllAnswered(answers);
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title.toStdString(), "Mesh Fragment Alignment");
    EXPECT_EQ(pair.base, QStringList({"A (T)", "B (T)"}));
    EXPECT_EQ(pair.baseRow, 0);
    EXPECT_EQ(pair.otherRow, 1);
    EXPECT_TRUE(pair.labels.contains("The free fragment will be aligned to the base fragment."));
    EXPECT_TRUE(pair.labels.contains("free fragment"));
    ASSERT_EQ(manager->imageCount(), 4);
    auto* aligner = dynamic_cast<TriMeshAligner*>(manager->image(3));
    ASSERT_NE(aligner, nullptr);
    // The label names the free fragment first and the base second, the reverse of the order of the
    // two lists in the dialog.
    EXPECT_EQ(aligner->label().toStdString(), "B aligned to A");
    EXPECT_EQ(aligner->base()->label().toStdString(), "A");
    EXPECT_EQ(aligner->freeFragment()->label().toStdString(), "B");
    EXPECT_EQ(aligner->parent(), nullptr);
}

// ---------------------------------------------------------------- colouring

TEST(MainWindowMeasure, ColorTriangulationInEitherOrder)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    TriMeshObject* t = mesh("T", {"A", "B"});
    manager->addImage(t);
    // Built directly instead of through the thickness command, with mode 1 and the label which
    // that command gives. The label returns below in the name of the coloured result.
    auto* measurer = new TriMeshDistanceMeasurer(t->fragment(0), t->fragment(1), 1,
                                                 QStringLiteral("neue Dickenmessung"), nullptr);
    manager->addImage(measurer);
    manager->addImage(mesh("E", {}));

    // {1, 0} names the measurer first and {0, 1} the mesh first. Title, list and result must be
    // the same for both, so the command has to find out which object is which.
    for (const QList<int>& rows : {QList<int>{1, 0}, QList<int>{0, 1}}) {
        // A new object is appended, so the count before the command is the index of the renderer
        // it makes: 3 in the first round and 4 in the second, as the first renderer stays.
        const int before = manager->imageCount();
        selectRows(window, rows, rows[0]);
        QStringList items, labels;
        int current = -2;
        DialogAnswerer answers;
        answers.then([&](QWidget* w) {
            auto* list = child<QListWidget>(w, "fragmentList");
            items = itemsOf(list);
            current = list ? list->currentRow() : -3;
            labels = labelsOf(w);
            pressOk(w);
        });
        invoke(window, "colorTriangulation");
        expectAllAnswered(answers);
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title.toStdString(), "Color T");
        EXPECT_EQ(items, QStringList({"A", "B"}));
        EXPECT_EQ(current, 0);
        EXPECT_TRUE(labels.contains("Select the fragment of T you want to be colored."));
        ASSERT_EQ(manager->imageCount(), before + 1);
        auto* renderer = dynamic_cast<ColoringTriMeshRenderer*>(manager->image(before));
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->label().toStdString(), "Coloring of T according to neue Dickenmessung");
        // The sources are the mesh and then the measurer in both rounds, whatever the order of the
        // selection.
        EXPECT_EQ(renderer->sources(), QList<ImageObject*>({t, measurer}));
        EXPECT_EQ(renderer->parent(), nullptr);
    }

    // Taken once, after both renderers were made. None of the cases below may add an object, so
    // all of them are held against this number.
    const int before = manager->imageCount();
    // A mesh without fragments: an empty list, and nothing made.
    selectRows(window, {2, 1}, 2);
    {
        // Starts out non-empty, so that finding it empty afterwards proves that the step ran and
        // read the list.
        QStringList items{"not read"};
        DialogAnswerer answers;
        answers.then([&](QWidget* w) {
            items = itemsOf(child<QListWidget>(w, "fragmentList"));
            pressOk(w);
        });
        invoke(window, "colorTriangulation");
        expectAllAnswered(answers);
        EXPECT_TRUE(items.isEmpty());
        EXPECT_EQ(manager->imageCount(), before);
    }
    // Cancel; two meshes; one object: nothing.
    selectRows(window, {0, 1}, 0);
    {
        DialogAnswerer answers;
        answers.then(pressCancel);
        invoke(window, "colorTriangulation");
        expectAllAnswered(answers);
    }
    // In turn two meshes without a measurer, a mesh alone and a measurer alone. Unlike the
    // cancelled case above, these must not even open a dialog, so the answerer has no steps.
    for (const QList<int>& rows : {QList<int>{0, 2}, QList<int>{0}, QList<int>{1}}) {
        selectRows(window, rows, rows[0]);
        DialogAnswerer answers;
        invoke(window, "colorTriangulation");
        QTest::qWait(30);
        expectAllAnswered(answers);
    }
    // Covers the cancelled dialog as well as the three selections, since the count was not checked
    // after each of them.
    EXPECT_EQ(manager->imageCount(), before);
}

// ---------------------------------------------------------------- rasterization

struct RasterSeen
{
    // Both arrays are indexed by axis: x, y, z.
    QString spacing[3], size[3];
    // Entries 0 to 2 belong to the spacing fields and 3 to 5 to the size fields, each group in the
    // order x, y, z.
    int maxLength[6] = {0, 0, 0, 0, 0, 0};
    bool okEnabled = false;
    QStringList labels;
};

// Object names of the dialog's line edits, indexed by axis.
const char* const kSpacingEdits[3] = {"spacingXEdit", "spacingYEdit", "spacingZEdit"};
const char* const kSizeEdits[3] = {"sizeXEdit", "sizeYEdit", "sizeZEdit"};

// Records the dialog, types the given texts (empty: leave) and presses Ok.
DialogAnswerer::Step fillRaster(RasterSeen* seen, const std::vector<QString>& spacings = {},
                                const std::vector<QString>& sizes = {})
{
    // The lists of texts are copied into the step, because callers pass temporaries that are gone
    // before the dialog opens. Only the pointer to seen is shared, so the object it points to must
    // outlive the answerer.
    return [=](QWidget* w) {
        for (int i = 0; i < 3; ++i) {
            auto* spacing = child<QLineEdit>(w, kSpacingEdits[i]);
            auto* size = child<QLineEdit>(w, kSizeEdits[i]);
            // Closes the dialog if a field cannot be found. What was recorded then keeps its
            // defaults, among them okEnabled as false, so the tests that look at it fail.
            if (!spacing || !size)
                return pressCancel(w);
            seen->spacing[i] = spacing->text();
            seen->size[i] = size->text();
            seen->maxLength[i] = spacing->maxLength();
            seen->maxLength[3 + i] = size->maxLength();
            // The size test comes first and guards the index, so a short or empty list is allowed:
            // the axes without a text keep what the dialog proposed.
            if (size_t(i) < spacings.size() && !spacings[i].isEmpty())
                spacing->setText(spacings[i]);
            if (size_t(i) < sizes.size() && !sizes[i].isEmpty())
                size->setText(sizes[i]);
        }
        seen->labels = labelsOf(w);
        QPushButton* ok = child<QDialogButtonBox>(w, "buttonBox")->button(QDialogButtonBox::Ok);
        // Read after the texts were set, so it tells whether the dialog accepts the grid that was
        // typed and not the one it opened with.
        seen->okEnabled = ok->isEnabled();
        // A disabled Ok would leave the dialog open: the test fails instead.
        if (ok->isEnabled())
            pressOk(w);
        else
            pressCancel(w);
    };
}

BitPlaneRasterizerObject* lastRasterizer(ImageManager* manager)
{
    // Relies on the manager appending new images. The result is null if the last image is of
    // another type, so the tests check it before use. The manager must hold at least one image.
    return dynamic_cast<BitPlaneRasterizerObject*>(manager->image(manager->imageCount() - 1));
}

TEST(MainWindowMeasure, RasterizeContoursUnchangedGivesTheDefaultGridAndCodes)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    // Contour 0 holds a closed square at z = 0.75, the centre of slice 0 at
    // a z spacing of 1.5; the other two contours stay empty.
    rastertest::ClosedOutline square = rastertest::addOutline(*contours, "square");
    rastertest::addClosed(square.fragment,
                          {QPointF(10 * 0.3125, 10 * 0.3125), QPointF(30 * 0.3125, 10 * 0.3125),
                           QPointF(30 * 0.3125, 30 * 0.3125), QPointF(10 * 0.3125, 30 * 0.3125)},
                          0.75f);
    contours->newContour("second");
    contours->newContour("third");
    manager->addImage(contours);
    selectRows(window, {0}, 0);

    RasterSeen seen;
    DialogAnswerer answers;
    answers.then(fillRaster(&seen));
    invoke(window, "rasterizeImage");
    expectAllAnswered(answers);
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title.toStdString(), "Set up rasterization of femur");
    // The grid the dialog proposes, written with a decimal point and without trailing zeros. It
    // spans 512 * 0.3125 = 160 mm in x and y and 56 * 1.5 = 84 mm in z.
    const char* spacings[3] = {"0.3125", "0.3125", "1.5"};
    const char* sizes[3] = {"512", "512", "56"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen.spacing[i].toStdString(), spacings[i]);
        EXPECT_EQ(seen.size[i].toStdString(), sizes[i]);
    }
    for (int m : seen.maxLength)
        EXPECT_EQ(m, 10);
    EXPECT_TRUE(seen.okEnabled);
    for (const char* label : {"voxel x size [mm]:", "voxel y size [mm]:", "voxel z size [mm]:",
                              "rastered image x size [voxels]:", "rastered image y size [voxels]:",
                              "rastered image z size [voxels]:",
                              "femur will be rasterized to a rectilinear grid image. Enter the grid spacing "
                              "and grid size (in voxels) below."})
        EXPECT_TRUE(seen.labels.contains(label)) << label;

    ASSERT_EQ(manager->imageCount(), 2);
    BitPlaneRasterizerObject* raster = lastRasterizer(manager);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->parent(), nullptr);
    EXPECT_EQ(raster->label().toStdString(), "Rasterization of femur");
    VARO::Image* image = raster->image();
    EXPECT_EQ(image->getDimension(0), 512);
    EXPECT_EQ(image->getDimension(1), 512);
    EXPECT_EQ(image->getDimension(2), 56);
    EXPECT_FLOAT_EQ(image->getSpacing(0), 0.3125f);
    EXPECT_FLOAT_EQ(image->getSpacing(1), 0.3125f);
    EXPECT_FLOAT_EQ(image->getSpacing(2), 1.5f);
    // All three contours get the same code, the two empty ones included. The contours object
    // itself has code 0, since the codes belong to its contours.
    for (int i = 0; i < contours->contourCount(); ++i)
        EXPECT_EQ(int(raster->bitCode(contours->contour(i))), 127) << i;
    EXPECT_EQ(int(raster->bitCode(contours)), 0);
    EXPECT_EQ(int(raster->endPointBitCode()), 255);

    // The voxels may be read only once the rasterizer is idle, as it may still be filling them
    // until then.
    ASSERT_TRUE(rastertest::waitIdle(*raster));
    const unsigned char* v = rastertest::voxelsOf(*raster);
    const rastertest::Grid g{512, 512, 56, 0.3125f, 0.3125f, 1.5f};
    // The square runs from 10 to 30 voxel widths in x and y. (20, 20) and (15, 25) lie inside it,
    // (5, 20) is outside in x and (20, 40) outside in y. Slice 1 has its centre at 1.5 * 1.5 =
    // 2.25, where no outline was drawn.
    EXPECT_EQ(v[g.index(20, 20, 0)], 127);
    EXPECT_EQ(v[g.index(15, 25, 0)], 127);
    EXPECT_EQ(v[g.index(5, 20, 0)], 0);
    EXPECT_EQ(v[g.index(20, 40, 0)], 0);
    EXPECT_EQ(v[g.index(20, 20, 1)], 0);
}

TEST(MainWindowMeasure, RasterizeAVolumeCodesTheVolumeItself)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(8, 8, 2, 1, 1);
    auto* volume = new VaroImageObject(image, QStringLiteral("knee"), nullptr);
    manager->addImage(volume);
    selectRows(window, {0}, 0);

    RasterSeen seen;
    {
        DialogAnswerer answers;
        // Spacing 1 and size 8 x 8 x 2 give the raster the same dimensions as the volume and keep
        // the work small.
        answers.then(fillRaster(&seen, {"1", "1", "1"}, {"8", "8", "2"}));
        invoke(window, "rasterizeImage");
        expectAllAnswered(answers);
    }
    ASSERT_EQ(manager->imageCount(), 2);
    BitPlaneRasterizerObject* raster = lastRasterizer(manager);
    ASSERT_NE(raster, nullptr);
    // The codes are the other way round than for contours: the selected object itself carries 255,
    // and the end point code is 0.
    EXPECT_EQ(int(raster->bitCode(volume)), 255);
    EXPECT_EQ(int(raster->endPointBitCode()), 0);
    EXPECT_EQ(raster->image()->getDimension(0), 8);
    EXPECT_EQ(raster->image()->getDimension(2), 2);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(0), 1.0f);
    EXPECT_TRUE(rastertest::waitIdle(*raster));

    // No current image: nothing, and no dialog.
    selectRows(window, {0}, -1);
    // Row 0 is still selected here and only the current row is -1, so the command goes by the
    // current image and not by the selection.
    DialogAnswerer none;
    invoke(window, "rasterizeImage");
    QTest::qWait(30);
    expectAllAnswered(none);
    EXPECT_EQ(manager->imageCount(), 2);
}

TEST(MainWindowMeasure, RasterizeDialogAcceptsOnlyUsableGridsInAnyLocale)
{
    // The spacing fields are written, checked and read in the C locale.
    const QLocale saved;
    // German writes a decimal comma, so a field that followed the default locale would show 0,3125
    // and misread 0.3125. The setting holds for the whole process, hence the saved copy.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        RasterizeDialog dialog(QStringLiteral("femur"));
        EXPECT_TRUE(dialog.inputAcceptable());
        EXPECT_FLOAT_EQ(dialog.spacing(0), 0.3125f);
        EXPECT_FLOAT_EQ(dialog.spacing(2), 1.5f);
        EXPECT_EQ(dialog.size(2), 56);
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);

        struct Entry
        {
            bool spacing;
            int axis;
            const char* text;
            bool acceptable;
            // Compared only for acceptable entries; the zeros in the others are fillers.
            double value;
        };
        // Each limit is tried from both sides. For the spacing 0.0005 is refused and 0.001
        // accepted; for the size 0 and 2049 are refused, 1 and 2048 accepted. "0,3125" must fail
        // even under the German locale, while the exponent form "1e3" is read as 1000.
        const std::vector<Entry> entries = {
            {true, 0, "", false, 0},        {true, 1, "0", false, 0},
            {true, 0, "0,3125", false, 0},  {true, 2, "0.0005", false, 0},
            {true, 0, "0.001", true, 0.001}, {true, 1, "2.75", true, 2.75},
            {true, 2, "1e3", true, 1000},   {false, 0, "", false, 0},
            {false, 1, "0", false, 0},      {false, 2, "2049", false, 0},
            {false, 0, "1", true, 1},       {false, 2, "2048", true, 2048},
        };
        for (const Entry& e : entries) {
            QLineEdit* edit = e.spacing ? dialog.spacingEdit(e.axis) : dialog.sizeEdit(e.axis);
            // The old text is put back after each entry, so only one field at a time differs from
            // the acceptable defaults and a refusal can be put down to that field.
            const QString before = edit->text();
            edit->setText(QString::fromLatin1(e.text));
            EXPECT_EQ(dialog.inputAcceptable(), e.acceptable) << e.text;
            EXPECT_EQ(ok->isEnabled(), e.acceptable) << e.text;
            if (e.acceptable) {
                if (e.spacing)
                    EXPECT_FLOAT_EQ(dialog.spacing(e.axis), float(e.value)) << e.text;
                else
                    EXPECT_EQ(dialog.size(e.axis), int(e.value)) << e.text;
            }
            edit->setText(before);
            // The Ok button has to come back as soon as the text is valid again, not only go away
            // when it is wrong.
            EXPECT_TRUE(ok->isEnabled());
        }
    }

    // Through the command, unchanged under the German locale.
    MainWindow window;
    ImageManager* manager = managerOf(window);
    manager->addImage(new SlicedContoursObject(nullptr));
    selectRows(window, {0}, 0);
    RasterSeen seen;
    DialogAnswerer answers;
    // The spacing fields are left as the dialog wrote them, so their texts make the full round
    // trip through the command. Only the sizes are reduced, to keep the raster small.
    answers.then(fillRaster(&seen, {}, {"16", "16", "4"}));
    invoke(window, "rasterizeImage");
    expectAllAnswered(answers);
    // Put back as soon as the command has run and before the ASSERT lines, since a failing one
    // returns from the test and would leave the German locale to the tests that follow.
    QLocale::setDefault(saved);
    EXPECT_EQ(seen.spacing[0].toStdString(), "0.3125");
    ASSERT_EQ(manager->imageCount(), 2);
    BitPlaneRasterizerObject* raster = lastRasterizer(manager);
    ASSERT_NE(raster, nullptr);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(0), 0.3125f);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(1), 0.3125f);
    EXPECT_FLOAT_EQ(raster->image()->getSpacing(2), 1.5f);
    EXPECT_TRUE(rastertest::waitIdle(*raster));
}

TEST(MainWindowMeasure, RasterTooLargeToHoldIsRefusedAndTheWindowGoesOn)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    manager->addImage(contours);
    selectRows(window, {0}, 0);

    // One answerer at a time: a second one would reject the dialogs meant
    // for the other.
    RasterSeen seen;
    {
        DialogAnswerer answers;
        // Each size is the largest the dialog accepts, so Ok stays enabled, but together they ask
        // for 2048 * 2048 * 2048 = 8589934592 voxels. The refusal can therefore only come after
        // the dialog, as a second window.
        answers.then(fillRaster(&seen, {}, {"2048", "2048", "2048"})).pressStandardButton(QMessageBox::Ok);
        invoke(window, "rasterizeImage");
        expectAllAnswered(answers);
        EXPECT_TRUE(seen.okEnabled);
        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_EQ(answers.seen()[1].className.toStdString(), "QMessageBox");
        EXPECT_EQ(answers.seen()[1].title.toStdString(), "Tivore");
        EXPECT_EQ(answers.seen()[1].icon, int(QMessageBox::Warning));
        EXPECT_TRUE(answers.seen()[1].text.contains("femur")) << answers.seen()[1].text.toStdString();
        // Only the contours object is left: the refused raster must not stay behind in the
        // manager.
        EXPECT_EQ(manager->imageCount(), 1);
    }

    // Cancel makes nothing either; a usable grid still works afterwards.
    {
        DialogAnswerer cancel;
        cancel.then(pressCancel);
        invoke(window, "rasterizeImage");
        expectAllAnswered(cancel);
        EXPECT_EQ(manager->imageCount(), 1);
    }
    DialogAnswerer again;
    // The same contours object with a small grid, which shows that the refusal left the command
    // usable.
    again.then(fillRaster(&seen, {}, {"16", "16", "2"}));
    invoke(window, "rasterizeImage");
    expectAllAnswered(again);
    ASSERT_EQ(manager->imageCount(), 2);
    ASSERT_NE(lastRasterizer(manager), nullptr);
    EXPECT_TRUE(rastertest::waitIdle(*lastRasterizer(manager)));
}

TEST(MainWindowMeasure, RasterWithoutAFramebufferIsRefusedWithAWarning)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    manager->addImage(contours);
    selectRows(window, {0}, 0);

    // A driver whose framebuffers are at most 32 pixels a side: a grid 40
    // voxels wide gets none.
    struct Limit
    {
        // The limit is a static setting that outlasts this test, so the destructor resets it to 0
        // even when a failing ASSERT returns early.
        Limit() { RasterizerObject::setPixelBufferSideLimit(32); }
        ~Limit() { RasterizerObject::setPixelBufferSideLimit(0); }
    } limit;
    RasterSeen seen;
    {
        DialogAnswerer answers;
        // Only x exceeds the limit: 40 is more than 32, while 16 and 2 are within it. One side too
        // long is enough for the refusal.
        answers.then(fillRaster(&seen, {}, {"40", "16", "2"})).pressStandardButton(QMessageBox::Ok);
        invoke(window, "rasterizeImage");
        expectAllAnswered(answers);
        ASSERT_EQ(answers.seen().size(), 2);
        const dialoghelper::DialogRecord& warning = answers.seen()[1];
        EXPECT_EQ(warning.className.toStdString(), "QMessageBox");
        EXPECT_EQ(warning.title.toStdString(), "Tivore");
        EXPECT_EQ(warning.icon, int(QMessageBox::Warning));
        EXPECT_EQ(warning.text.toStdString(),
                  "femur cannot be rasterized to a grid of 40\u00d716\u00d72 voxels: no off-screen "
                  "OpenGL framebuffer of that size could be made.");
        EXPECT_EQ(manager->imageCount(), 1);
    }

    // Within the limit the command makes its rasterizer.
    DialogAnswerer again;
    // 32 is exactly the limit and must still be accepted, so the limit is inclusive.
    again.then(fillRaster(&seen, {}, {"32", "16", "2"}));
    invoke(window, "rasterizeImage");
    expectAllAnswered(again);
    ASSERT_EQ(manager->imageCount(), 2);
    ASSERT_NE(lastRasterizer(manager), nullptr);
    EXPECT_TRUE(lastRasterizer(manager)->hasPixelBuffer());
    EXPECT_TRUE(rastertest::waitIdle(*lastRasterizer(manager)));
}

// ---------------------------------------------------------------- closing

TEST(MainWindowMeasure, ClosingTheImagesAPipelineReadsLeavesItWorking)
{
    MainWindow window;
    ImageManager* manager = managerOf(window);
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    rastertest::ClosedOutline square = rastertest::addOutline(*contours, "square");
    // Height 0.5 is the centre of slice 0 at the z spacing of 1 entered below, so the square falls
    // on a slice of the raster.
    rastertest::addClosed(square.fragment, {QPointF(2, 2), QPointF(9, 2), QPointF(9, 9), QPointF(2, 9)}, 0.5f);
    manager->addImage(contours);           // 0
    manager->addImage(mesh("T", {"A", "B"})); // 1

    // Measurer (2), aligner (3), colouring of T by the measurer (4), and a
    // rasterizer of the contours (5).
    selectRows(window, {1}, 1);
    {
        DialogAnswerer answers;
        // Accepts both dialogs unchanged, so the measurer takes A as base, B as remote fragment
        // and the perpendicular definition.
        answers.then(pressOk).then(pressOk);
        invoke(window, "measureThickness");
        expectAllAnswered(answers);
    }
    {
        DialogAnswerer answers;
        answers.then(pressOk);
        invoke(window, "alignMesh");
        expectAllAnswered(answers);
    }
    // Row 2 is the measurer just made. The steps build on each other's indices, so their order
    // must not change.
    selectRows(window, {1, 2}, 1);
    {
        DialogAnswerer answers;
        answers.then(pressOk);
        invoke(window, "colorTriangulation");
        expectAllAnswered(answers);
    }
    selectRows(window, {0}, 0);
    RasterSeen seen;
    {
        DialogAnswerer answers;
        answers.then(fillRaster(&seen, {"1", "1", "1"}, {"16", "16", "3"}));
        invoke(window, "rasterizeImage");
        expectAllAnswered(answers);
    }
    ASSERT_EQ(manager->imageCount(), 6);
    // A QPointer becomes null when its object is destroyed. The derived objects may or may not
    // survive the closing of their sources, and the code at the end has to tell which it was
    // without touching a dead object.
    QPointer<TriMeshDistanceMeasurer> measurer = dynamic_cast<TriMeshDistanceMeasurer*>(manager->image(2));
    QPointer<BitPlaneRasterizerObject> raster = dynamic_cast<BitPlaneRasterizerObject*>(manager->image(5));
    ASSERT_TRUE(measurer);
    ASSERT_TRUE(raster);

    // Close the mesh and the contours while their derived objects live on.
    square.fragment->newSegment(QPointF(1, 1), 1.5f)->appendPoint(QPointF(5, 5));
    // The higher row is removed first. Removing row 0 first would move the mesh from row 1 to row
    // 0, and the second call would then close the wrong object.
    manager->removeImage(manager->index(1, 0));
    manager->removeImage(manager->index(0, 0));
    // Lets the event loop deliver queued signals and deferred deletions, so that the checks below
    // see the state after the closing is complete.
    QTest::qWait(50);
    // The results are dropped on purpose: the point is that each object still in the manager can
    // be asked for its sources and content after two of the images were closed.
    for (int i = 0; i < manager->imageCount(); ++i) {
        ImageObject* object = manager->image(i);
        object->sources();
        object->hasContent();
    }
    // Asks for new work and waits for it, because a derived object that merely still exists could
    // yet fail when it next reads its closed source. One that went away with its source is
    // skipped.
    if (measurer) {
        measurer->remeasure();
        EXPECT_TRUE(testutil::waitSettled(*measurer));
    }
    if (raster) {
        raster->invalidateRasterization();
        EXPECT_TRUE(rastertest::waitIdle(*raster));
    }
}

} // namespace
