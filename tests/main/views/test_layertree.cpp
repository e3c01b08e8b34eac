// The layer tree model of a slice view (ImageComposition as an item model):
// cells by role, flags, edits with their signals, the analyzed layer and the
// edited fragment, child rows that follow their contours object, and layers
// whose object was closed. Qt's model tester watches every model in fatal
// mode, so any broken contract ends the run.
#include "segmentation/EdgePoint.h"
#include "views/GraphicsPod.h"
#include "views/ImageComposition.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"

#include <Common/ImageBase.h>

#include <QAbstractItemModelTester>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The caller owns the returned object, which Layers keeps in a unique_ptr. No voxel values are
// written, because the tests that use this volume look only at labels, colours, flags and
// selections. With three channels the one object fills three rows of the model, all labelled
// "volume".
VaroImageObject* makeVolume(int channels)
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(4, 4, 2, 1, channels);
    image->setSpacing(1.0f, 1.0f, 1.0f, 1.0f);
    image->computeMinMax();
    auto* volume = new VaroImageObject(image, "v.mhd", nullptr);
    volume->setLabel("volume");
    return volume;
}

// Rows 0-2: the channels of a three-channel volume; row 3: a contours object
// with contours c0, c1 and fragments f0, f1, f2 as child rows 0-4; row 4: an
// edge-point set.
struct Layers
{
    // The members are constructed before this body runs, so the model tester is already attached
    // and also watches the three layers being added.
    Layers()
    {
        // The contours and fragments are made before their object joins the composition. Made
        // afterwards, they would get rows only at the object's next update, as
        // ChildRowsFollowTheirContoursObject shows.
        contours->setLabel("contours");
        c0 = contours->newContour("c0");
        c1 = contours->newContour("c1");
        f0 = contours->newFragment("f0");
        f1 = contours->newFragment("f1");
        f2 = contours->newFragment("f2");
        edges->setLabel("edges");
        // The order of these three calls fixes the row numbers that the tests write as literals,
        // for top() as well as for pod(). Adding a layer anywhere but at the end shifts them.
        composition.addImageObject(volume.get());
        composition.addImageObject(contours.get());
        composition.addImageObject(edges.get());
    }

    QModelIndex top(int row, int column) const { return composition.index(row, column); }
    // The parent is the cell in column 0 of row 3, since the other columns have no children.
    // Contours come before fragments, so child(2, 6) is the scope cell of f0 and child(4, 0) the
    // label of f2.
    QModelIndex child(int row, int column) const
    {
        return composition.index(row, column, composition.index(3, 0));
    }

    std::unique_ptr<VaroImageObject> volume{makeVolume(3)};
    std::unique_ptr<SlicedContoursObject> contours{new SlicedContoursObject()};
    std::unique_ptr<EdgePointSet> edges{new EdgePointSet()};
    // Layers never deletes these itself. A test may delete one to see its row leave, and must not
    // use that pointer afterwards.
    SlicedContour *c0, *c1;
    SlicedContoursFragment *f0, *f1, *f2;
    // Declared after the three objects, so it is destroyed before them, and the tester below goes
    // first of all. A normal teardown therefore never shows the model an object closing; tests
    // that want this reset the unique_ptr themselves.
    ImageComposition composition{nullptr};
    QAbstractItemModelTester tester{&composition,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The choices a scope cell offers under EditRole, compared in this order. "(hide)" is not among
// them, yet setData accepts it and the cell then reads "(hidden)".
const QStringList scopeList = {"Point", "Point and adjacent", "Slice", "Slice and adjacent",
                               "Volume", "Volume behind", "Volume before"};

// The first and last index of every dataChanged signal a spy caught.
using Range = std::pair<QModelIndex, QModelIndex>;
// The third signal argument, the roles, is ignored. The indexes are plain QModelIndex values, so
// compare them before rows are inserted or removed.
std::vector<Range> ranges(const QSignalSpy& spy)
{
    std::vector<Range> out;
    for (const QList<QVariant>& args : spy)
        out.emplace_back(args.at(0).value<QModelIndex>(), args.at(1).value<QModelIndex>());
    return out;
}

// Most of the test only reads. The colour change near the end comes after the table, because the
// table still expects channel 1 at opacity 100.
TEST(LayerTree, CellsShowTheLayers)
{
    Layers l;
    ImageComposition& m = l.composition;
    ASSERT_EQ(m.rowCount(), 5);
    ASSERT_EQ(m.rowCount(l.top(3, 0)), 5);
    EXPECT_EQ(m.rowCount(l.top(3, 1)), 0) << "only column 0 has children";
    EXPECT_FALSE(m.hasChildren(l.top(3, 1)));
    EXPECT_TRUE(m.hasChildren(l.top(3, 0)));
    EXPECT_FALSE(m.hasChildren(l.top(0, 0)));
    EXPECT_EQ(m.rowCount(l.child(2, 0)), 0);
    EXPECT_EQ(m.parent(l.child(4, 3)), l.top(3, 0));
    // Child row 1 is the second contour and child row 2 the first fragment. The column does not
    // matter to objectAt, and any channel row leads to the whole volume.
    EXPECT_EQ(m.objectAt(l.child(1, 0)), l.c1);
    EXPECT_EQ(m.objectAt(l.child(2, 6)), l.f0);
    EXPECT_EQ(m.objectAt(l.top(1, 2)), l.volume.get());

    // One cell read under one role. The stored indexes stay valid through the loop because reading
    // moves no rows.
    struct Case
    {
        const char* what;
        QModelIndex index;
        int role;
        QVariant expected;
    };
    // Roles differ within a column. A scope cell shows its current choice as DisplayRole but hands
    // the whole list to an editor, and a display cell has a value only under EditRole. An empty
    // QVariant means the cell has nothing to say for that role.
    const Case cases[] = {
        {"channel 0 label", l.top(0, 0), Qt::DisplayRole, "volume"},
        {"channel 2 label to edit", l.top(2, 0), Qt::EditRole, "volume"},
        {"label as what's this", l.top(3, 0), Qt::WhatsThisRole, "contours"},
        {"contour label", l.child(1, 0), Qt::DisplayRole, "c1"},
        {"fragment label", l.child(4, 0), Qt::DisplayRole, "f2"},
        {"red", l.top(0, 2), Qt::DisplayRole, "#ff0000"},
        {"green", l.top(1, 2), Qt::EditRole, "#00ff00"},
        {"blue", l.top(2, 2), Qt::DisplayRole, "#0000ff"},
        {"opacity", l.top(1, 3), Qt::DisplayRole, 100},
        {"fragment 0 colour", l.child(2, 2), Qt::DisplayRole, "#bf9391"},
        {"contour 1 colour", l.child(1, 2), Qt::DisplayRole, "#2a62b6"},
        {"fragment opacity", l.child(3, 3), Qt::EditRole, 100},
        {"contours row has no colour", l.top(3, 2), Qt::DisplayRole, QVariant()},
        {"edge points not analyzed", l.top(4, 4), Qt::DisplayRole, false},
        {"volume cannot be analyzed", l.top(0, 4), Qt::WhatsThisRole,
         "Only edge point sets can be analyzed."},
        {"volume has no analyze value", l.top(0, 4), Qt::EditRole, QVariant()},
        {"fragment not edited", l.child(2, 5), Qt::EditRole, false},
        {"fragment check state", l.child(2, 5), Qt::CheckStateRole, int(Qt::Unchecked)},
        {"contour has no edit value", l.child(0, 5), Qt::EditRole, QVariant()},
        {"displayed", l.top(3, 1), Qt::EditRole, true},
        {"display flag is no display text", l.top(3, 1), Qt::DisplayRole, QVariant()},
        {"scope", l.top(4, 6), Qt::DisplayRole, "Slice"},
        {"scope choices", l.top(0, 6), Qt::EditRole, scopeList},
        {"child has no scope", l.child(0, 6), Qt::DisplayRole, QVariant()},
        {"input filter", l.top(0, 999), Qt::DisplayRole, "[none]"},
        {"no input filter on contours", l.top(3, 999), Qt::DisplayRole, QVariant()},
        {"display mode column has no cells", l.top(0, 7), Qt::DisplayRole, QVariant()},
        {"invalid index", QModelIndex(), Qt::DisplayRole, QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.data(c.index, c.role), c.expected);
    }

    // Decorations: icons in column 0, opaque swatches in column 2.
    EXPECT_FALSE(m.data(l.top(0, 0), Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_FALSE(m.data(l.child(2, 0), Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_FALSE(m.data(l.child(0, 0), Qt::DecorationRole).isValid()) << "contours have no icon";
    EXPECT_FALSE(m.data(l.top(4, 0), Qt::DecorationRole).isValid());
    // Set through the pod and not through the model, so the following reads prove that the cells
    // take their colour from the pod each time. Alpha 50 of 255 is about 0.196, which the opacity
    // cell cuts to 19, while the swatch must still be fully opaque.
    l.composition.pod(1)->setColor(QColor(0, 255, 0, 50));
    const QImage swatch = m.data(l.top(1, 2), Qt::DecorationRole).value<QPixmap>().toImage();
    ASSERT_EQ(swatch.size(), QSize(16, 16));
    EXPECT_EQ(QColor(swatch.pixel(8, 8)), QColor(0, 255, 0, 255));
    EXPECT_EQ(m.data(l.top(1, 3), Qt::DisplayRole), int(QColor(0, 255, 0, 50).alphaF() * 100));

    // Headers.
    const std::pair<int, const char*> headers[] = {
        {0, "Image"},   {1, "Display"}, {2, "Color"},         {3, "Opacity [%]"},
        {4, "Analyze"}, {5, "Edit"},    {6, "Display Scope"}, {7, "Display Mode"},
        {999, "Input Filter"}};
    for (const auto& h : headers)
        EXPECT_EQ(m.headerData(h.first, Qt::Horizontal, Qt::DisplayRole), QString(h.second));
    // Section 8 lies in the gap between the last ordinary column, 7, and the input filter at 999,
    // so it must have no header.
    EXPECT_FALSE(m.headerData(8, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(m.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

// Cells that are ticked or picked from a list are editable but not selectable, read-only cells are
// selectable but not editable, and label, colour and opacity cells can be both. The flags do not
// mirror what setData accepts: the input filter cell is not flagged editable, yet
// EditsStoreTheirValueAndSignal sets it.
TEST(LayerTree, FlagsFollowTheTable)
{
    Layers l;
    const Qt::ItemFlags E = Qt::ItemIsEnabled, S = Qt::ItemIsSelectable, Ed = Qt::ItemIsEditable;
    struct Case
    {
        const char* what;
        QModelIndex index;
        Qt::ItemFlags flags;
    };
    const Case cases[] = {
        {"invalid index", QModelIndex(), Qt::NoItemFlags},
        {"volume label", l.top(0, 0), E | S | Ed},
        {"contours label", l.top(3, 0), E | S},
        {"fragment label", l.child(3, 0), E | S | Ed},
        {"input filter", l.top(0, 999), E | S},
        {"volume colour", l.top(0, 2), E | S | Ed},
        {"contour opacity", l.child(0, 3), E | S | Ed},
        {"contours colour", l.top(3, 2), E | S},
        {"volume analyze", l.top(1, 4), E | Ed},
        {"edge points analyze", l.top(4, 4), E | Ed},
        {"contours analyze", l.top(3, 4), E | S},
        {"contour edit", l.child(1, 5), E | Ed},
        {"fragment edit", l.child(4, 5), E | Ed},
        {"volume edit", l.top(0, 5), E | S},
        {"display", l.top(3, 1), E | Ed},
        {"scope", l.top(4, 6), E | Ed},
        {"child display", l.child(0, 1), E | S},
        {"child scope", l.child(2, 6), E | S},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(l.composition.flags(c.index), c.flags);
    }
}

// All cases run on one model, in order, and many rely on the one before. "colour no name" expects
// "#ffffff" because "white" was stored just above, and "scope unknown" expects the scope set in
// the line before it. Insert or reorder cases with that in mind.
TEST(LayerTree, EditsStoreTheirValueAndSignal)
{
    Layers l;
    ImageComposition& m = l.composition;
    // dataChanged reports a cell to refresh and updated() a change that may alter the picture.
    // They are counted apart because some edits send only the second.
    QSignalSpy changed(&m, SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)));
    QSignalSpy updated(&m, SIGNAL(updated()));
    GraphicsPod* contoursPod = m.pod(3);
    m.data(l.child(4, 2), Qt::DisplayRole);  // the palette reaches fragment 2

    struct Case
    {
        const char* what;
        QModelIndex index;
        QVariant value;
        bool result;
        QVariant reads;  // the cell's DisplayRole afterwards (index column)
        int changedSignals, updatedSignals;
    };
    const double nan = std::nan("");
    // Numbers are limited to 0 to 100 and shown without their fraction, so 37.9 reads 37, 150
    // reads 100 and -5 reads 0. Text and NaN are refused and leave the old value with no signal.
    // "#ff80" fails because four hex digits form no colour name Qt knows. An unknown scope is
    // refused, but an unknown input filter is accepted and switches the filter off. Editing the
    // contours label returns true and sends updated(), though the label stays.
    const Case cases[] = {
        {"opacity 37.9", l.top(1, 3), 37.9, true, 37, 1, 1},
        {"opacity 150", l.top(1, 3), 150, true, 100, 1, 1},
        {"opacity -5", l.top(1, 3), -5, true, 0, 1, 1},
        {"opacity text", l.top(1, 3), "abc", false, 0, 0, 0},
        {"opacity NaN", l.top(1, 3), nan, false, 0, 0, 0},
        {"volume colour", l.top(0, 2), "#123456", true, "#123456", 1, 1},
        {"volume colour by name", l.top(0, 2), "white", true, "#ffffff", 1, 1},
        {"colour no name", l.top(0, 2), "no colour", false, "#ffffff", 0, 0},
        {"fragment opacity 40", l.child(3, 3), 40, true, 40, 1, 1},
        {"fragment colour", l.child(3, 2), "#ff8000", true, "#ff8000", 1, 1},
        {"fragment colour no name", l.child(3, 2), "#ff80", false, "#ff8000", 0, 0},
        {"fragment opacity 150", l.child(4, 3), 150, true, 100, 1, 1},
        {"fragment opacity -5", l.child(4, 3), -5, true, 0, 1, 1},
        {"fragment opacity text", l.child(4, 3), "abc", false, 0, 0, 0},
        {"scope volume behind", l.top(3, 6), "Volume behind", true, "Volume behind", 1, 1},
        {"scope unknown", l.top(3, 6), "Sideways", false, "Volume behind", 0, 0},
        {"scope hide", l.top(4, 6), "(hide)", true, "(hidden)", 1, 1},
        {"display off", l.top(2, 1), false, true, QVariant(), 1, 1},
        {"label", l.child(0, 0), "outer", true, "outer", 1, 1},
        {"contours label stays", l.top(3, 0), "other", true, "contours", 0, 1},
        {"input filter", l.top(0, 999), "Sobel", true, "Sobel", 0, 1},
        {"input filter off", l.top(0, 999), "x", true, "[none]", 0, 1},
        {"contour display", l.child(0, 1), true, false, QVariant(), 0, 0},
        {"invalid index", QModelIndex(), 1, false, QVariant(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the counts belong to a single setData call.
        changed.clear();
        updated.clear();
        EXPECT_EQ(m.setData(c.index, c.value), c.result);
        EXPECT_EQ(m.data(c.index, Qt::DisplayRole), c.reads);
        EXPECT_EQ(changed.count(), c.changedSignals);
        EXPECT_EQ(updated.count(), c.updatedSignals);
        // A stored edit refreshes exactly its own cell, so both corners of the range must be the
        // edited index. For cases without a dataChanged signal this loop does nothing.
        for (const Range& r : ranges(changed)) {
            EXPECT_EQ(r.first, c.index);
            EXPECT_EQ(r.second, c.index);
        }
    }

    // What the edits stored.
    EXPECT_EQ(m.pod(1)->color().alpha(), 0);
    // The cell would show 37, so the pod is asked for the stored fraction. QColor keeps alpha in
    // 16 bits, which makes 0.379 exact to well under the tolerance. Green at 255 shows that an
    // opacity edit leaves the colour alone.
    m.setData(l.top(1, 3), 37.9);
    EXPECT_NEAR(m.pod(1)->color().alphaF(), 0.379, 1e-4);
    EXPECT_EQ(m.pod(1)->color().green(), 255);
    // The pod's colours are indexed by child row, so 3 is f1. Its opacity of 40 is alpha 0.4 * 255
    // = 102, and the colour edit that came later must not reset it.
    EXPECT_EQ(contoursPod->colors()[3], QColor(255, 128, 0, 102)) << "colour kept the opacity";
    EXPECT_EQ(contoursPod->colors()[4].alpha(), 0);
    EXPECT_EQ(m.pod(0)->color(), QColor(255, 255, 255, 255));
    EXPECT_EQ(contoursPod->displayScope(), DisplayScope::VolumeBehind);
    EXPECT_EQ(m.pod(4)->displayScope(), DisplayScope::Hidden);
    EXPECT_FALSE(m.pod(2)->isDisplayed());
    EXPECT_EQ(m.data(l.top(2, 1), Qt::EditRole), false);
    EXPECT_EQ(l.c0->label(), "outer");
    EXPECT_EQ(l.contours->label(), "contours");
    // Filter 0 is what the cell shows as "[none]", left by the unknown name "x"; "Sobel" is filter
    // 1. Channel 1 still reads "[none]" although it belongs to the same volume, so each row has
    // its own filter.
    EXPECT_EQ(m.pod(0)->inputFilter(), 0);
    EXPECT_TRUE(m.setData(l.top(0, 999), "Sobel"));
    EXPECT_EQ(m.pod(0)->inputFilter(), 1);
    EXPECT_EQ(m.data(l.top(1, 999), Qt::DisplayRole), "[none]") << "per layer";
}

TEST(LayerTree, AnalyzeAndEditChooseTheToolsTargets)
{
    Layers l;
    ImageComposition& m = l.composition;
    QSignalSpy changed(&m, SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)));
    QSignalSpy updated(&m, SIGNAL(updated()));

    // Analyze: ticking and unticking both choose the row.
    for (bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        // Moves the choice away from row 4 before each pass. Without it the second pass would
        // succeed even if unticking did nothing.
        m.setAnalyzedRow(0);
        changed.clear();
        ASSERT_TRUE(m.setData(l.top(4, 4), tick));
        EXPECT_EQ(m.analyzedRow(), 4);
        EXPECT_EQ(m.analyzedObject(), l.edges.get());
        EXPECT_EQ(m.data(l.top(4, 4), Qt::DisplayRole), true);
        ASSERT_EQ(changed.count(), 1);
        // A single signal spans column 4 from row 0 to row 4, because the row that loses the
        // choice has to be redrawn along with the one that gains it.
        EXPECT_EQ(ranges(changed)[0], Range(l.top(0, 4), l.top(4, 4)));
    }
    // A channel row analyzes the volume's first row.
    ASSERT_TRUE(m.setData(l.top(2, 4), "anything"));
    EXPECT_EQ(m.analyzedRow(), 0);
    EXPECT_EQ(m.data(l.top(4, 4), Qt::DisplayRole), false);
    // A fragment is no layer.
    changed.clear();
    EXPECT_FALSE(m.setData(l.child(2, 4), true));
    EXPECT_EQ(m.analyzedRow(), 0);
    EXPECT_EQ(changed.count(), 0);

    // Edit: sets and clears the edited fragment, refreshing its siblings.
    changed.clear();
    // Only one fragment is edited at a time, so ticking f1 may untick another. The one signal
    // therefore covers column 5 of all five child rows, contours included. Unlike Analyze, the
    // value counts here: false clears the edited object.
    ASSERT_TRUE(m.setData(l.child(3, 5), true));
    EXPECT_EQ(m.editedObject(), l.f1);
    EXPECT_EQ(m.data(l.child(3, 5), Qt::CheckStateRole), int(Qt::Checked));
    EXPECT_EQ(m.data(l.child(2, 5), Qt::DisplayRole), false);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(ranges(changed)[0], Range(l.child(0, 5), l.child(4, 5)));
    ASSERT_TRUE(m.setData(l.child(3, 5), false));
    EXPECT_EQ(m.editedObject(), nullptr);
    EXPECT_EQ(updated.count(), 0) << "the selections change no picture";

    // The next editable fragment refreshes column 5 of the child rows.
    changed.clear();
    // Nothing is edited at this point, so the search starts afresh and takes f0 in child row 2,
    // passing over the two contours above it.
    ASSERT_TRUE(m.selectNextEditableFragment());
    EXPECT_EQ(m.editedObject(), l.f0);
    EXPECT_EQ(m.data(l.child(2, 5), Qt::EditRole), true);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(ranges(changed)[0], Range(l.child(0, 5), l.child(4, 5)));
}

// An item in a Qt model has exactly one parent. If both rows listed the contours and fragments, a
// child could not tell which row it belongs to, so the second row must report no children and
// refuse child indexes.
TEST(LayerTree, ContoursShownTwiceHaveChildrenOnlyUnderTheFirstRow)
{
    Layers l;
    ImageComposition& m = l.composition;
    ASSERT_TRUE(m.addImageObject(l.contours.get()));
    ASSERT_EQ(m.rowCount(), 6);
    EXPECT_EQ(m.rowCount(l.top(5, 0)), 0);
    EXPECT_FALSE(m.index(0, 0, l.top(5, 0)).isValid());
    EXPECT_EQ(m.data(l.top(5, 0), Qt::DisplayRole), "contours");
    // Advice and colours still come from the first row's layer.
    EXPECT_EQ(m.advice(l.f0, 2, 0), m.pod(3)->color(2).rgba());
}

// The rows are traced through three changes: c0 c1 f0 f1 f2, then c0 c1 c2 f0 f1 f2 f3 after the
// update, then the same without f1, and at last without c2.
TEST(LayerTree, ChildRowsFollowTheirContoursObject)
{
    Layers l;
    ImageComposition& m = l.composition;
    QSignalSpy inserted(&m, SIGNAL(rowsInserted(QModelIndex, int, int)));
    QSignalSpy removed(&m, SIGNAL(rowsRemoved(QModelIndex, int, int)));

    // New fragments and contours appear with the object's next update.
    SlicedContoursFragment* f3 = l.contours->newFragment("f3");
    SlicedContour* c2 = l.contours->newContour("c2");
    EXPECT_EQ(m.rowCount(l.top(3, 0)), 5);
    f3->newSegment(QPointF(1, 1), 0.5f)->appendPoint(QPointF(2, 1));  // an update
    ASSERT_EQ(m.rowCount(l.top(3, 0)), 7);
    // c2 goes in at row 2 and f3 at row 6. These places are not adjacent, so each row needs its
    // own insertion signal.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(m.objectAt(l.child(2, 0)), c2);
    EXPECT_EQ(m.objectAt(l.child(6, 0)), f3);
    // The pod's colours must grow with the child rows, so that the new row 6 finds a colour of its
    // own.
    EXPECT_EQ(m.data(l.child(6, 2), Qt::DisplayRole), m.pod(3)->color(6).name());

    // A deleted fragment leaves at once; an edited one is no longer edited.
    m.setData(l.child(4, 5), true);
    ASSERT_EQ(m.editedObject(), l.f1);
    delete l.f1;
    EXPECT_EQ(m.editedObject(), nullptr);
    ASSERT_EQ(m.rowCount(l.top(3, 0)), 6);
    EXPECT_EQ(removed.count(), 1);
    // Argument 1 of rowsRemoved is the first removed row. Row 4 was f1, and f2 moves up into its
    // place.
    EXPECT_EQ(removed.last().at(1).toInt(), 4);
    EXPECT_EQ(m.data(l.child(4, 0), Qt::DisplayRole), "f2");
    delete c2;
    EXPECT_EQ(m.rowCount(l.top(3, 0)), 5);
}

TEST(LayerTree, ClosedLayersKeepEmptyRows)
{
    Layers l;
    ImageComposition& m = l.composition;
    // f0 is made the edited fragment here, so that closing the contours object below has a
    // selection to clear.
    m.setData(l.child(2, 5), true);
    QSignalSpy changed(&m, SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)));
    QSignalSpy updated(&m, SIGNAL(updated()));
    QSignalSpy removed(&m, SIGNAL(rowsRemoved(QModelIndex, int, int)));

    // Destroying the object is what tells the model that the layer was closed. The rows must
    // survive, or the contours and edge points below would change their numbers.
    l.volume.reset();
    ASSERT_EQ(m.rowCount(), 5) << "rows stay";
    EXPECT_GE(updated.count(), 1);
    // Each of the three rows is refreshed.
    std::vector<int> refreshed;
    // Other dataChanged signals may arrive as well, so only those that span columns 0 to 6 of a
    // single row are kept. The list must then hold each channel row once, in order.
    for (const Range& r : ranges(changed))
        if (r.first.column() == 0 && r.second.column() == 6 && r.first.row() == r.second.row())
            refreshed.push_back(r.first.row());
    EXPECT_EQ(refreshed, (std::vector<int>{0, 1, 2}));
    // A closed row gives no data, takes no edits and is merely enabled. The values offered would
    // suit an open layer, such as "50" for the opacity or true for the display flag, so a refusal
    // comes from the closed layer and not from a bad value.
    for (int column : {0, 1, 2, 3, 4, 6, 999}) {
        SCOPED_TRACE(column);
        const QModelIndex cell = l.top(1, column);
        for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::DecorationRole, Qt::WhatsThisRole})
            EXPECT_FALSE(m.data(cell, role).isValid());
        EXPECT_EQ(m.flags(cell), Qt::ItemIsEnabled);
        EXPECT_FALSE(m.setData(cell, column == 1 ? QVariant(true) : QVariant("50")));
    }
    // The analyzed row stays 0 although its object is gone, but the row can no longer be chosen by
    // a tick.
    EXPECT_EQ(m.analyzedRow(), 0);
    EXPECT_FALSE(m.setData(l.top(0, 4), true));

    // The contours object: its children leave, its row stays.
    l.contours.reset();
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.rowCount(l.top(3, 0)), 0);
    EXPECT_GE(removed.count(), 1);
    EXPECT_EQ(m.editedObject(), nullptr);
    EXPECT_FALSE(m.data(l.top(3, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(m.selectNextEditableFragment());
    EXPECT_EQ(m.data(l.top(4, 0), Qt::DisplayRole), "edges");
}

} // namespace
