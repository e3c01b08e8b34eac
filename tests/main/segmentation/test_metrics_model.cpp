// The per-slice metrics table: layout and values for contours, the slab and
// end-correction rules, how edits are announced, a measurer's statistics,
// other and deleted objects, and the viewer's copy.
#include "defaultlocale.h"
#include "segmentation/SlicedMetricsModel.h"

#include "segmentation/SlicedContours.h"
#include "segmentation/TriMeshDistanceMeasurer.h"
#include "clipboardlock.h"
#include "workerwait.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using testutil::DefaultLocale;

namespace {

// A w x h rectangle traced as two fragments, "bone" along the bottom and
// right side and "surface" back along the top and left, at each z; one
// contour "cartilage" refers to both. A height of 0 leaves "surface" out,
// so the contour has area 0 there.
struct Rectangles {
    // The object creates the fragments and the contour, and the three pointers below are only
    // shortcuts to them that this struct does not delete.
    SlicedContoursObject object;
    SlicedContoursFragment* bone;
    SlicedContoursFragment* surface;
    SlicedContour* contour;

    Rectangles()
    {
        object.setLabel("knee");
        bone = object.newFragment("bone");
        surface = object.newFragment("surface");
        contour = object.newContour("cartilage");
        // The order matters: bone followed by surface runs once around the rectangle, (0,0),
        // (w,0), (w,h), (0,h) and back to (0,0), which gives the area w times h.
        contour->addFragment(bone);
        contour->addFragment(surface);
    }
    void add(float z, double w, double h)
    {
        SlicedContoursSegment* b = bone->newSegment(QPointF(0, 0), z);
        b->appendPoint(QPointF(w, 0));
        // Only the bottom line remains, so the slice position still exists in the table, with a
        // bone length of w and an area of 0.
        if (h == 0)
            return;
        b->appendPoint(QPointF(w, h));
        // surface starts at the corner where bone ended, so the two pieces join without a gap.
        SlicedContoursSegment* s = surface->newSegment(QPointF(w, h), z);
        s->appendPoint(QPointF(0, h));
        s->appendPoint(QPointF(0, 0));
    }
};

// An invalid QVariant becomes an empty string here, so tests of missing cells ask for isValid
// instead.
QString cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

QString vertical(const QAbstractItemModel& model, int row, int role = Qt::DisplayRole)
{
    return model.headerData(row, Qt::Vertical, role).toString();
}

} // namespace

TEST(SlicedMetricsModel, TheRectangleTracedAsTwoFragments)
{
    // The cell texts contain formatted numbers, so the default locale is fixed before the model is
    // read.
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Rectangles r;
    for (float z : {1.0f, 2.0f, 4.0f})
        r.add(z, 3, 2);
    SlicedMetricsModel model(&r.object, nullptr);

    // There is one row per slice position plus two total rows. The columns hold the contours first
    // and then the fragments.
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 3);
    const QStringList headers = {"at z = 1 mm", "at z = 2 mm", "at z = 4 mm", "Total",
                                 "Total (corrected)"};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(vertical(model, row), headers[row]);
    EXPECT_EQ(vertical(model, 1, Qt::ToolTipRole), "area/length of section at z = 2 mm");
    EXPECT_FALSE(model.headerData(3, Qt::Vertical, Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "cartilage");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "bone");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "surface");

    // Area 3 x 2 = 6, and each fragment covers one long and one short side, 3 + 2 = 5.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(model, row, 0), "6 mm^2");
        EXPECT_EQ(cell(model, row, 1), "5 mm");
        EXPECT_EQ(cell(model, row, 2), "5 mm");
    }
    // The slabs are 1, 1.5 and 2 thick, 4.5 together: 6 x 4.5 = 27 for the contour and 5 x 4.5 =
    // 22.5 for each fragment. Multiplying by a thickness turns an area into a volume and a length
    // into an area, hence the units.
    EXPECT_EQ(cell(model, 3, 0), "27 mm^3");
    EXPECT_EQ(cell(model, 3, 1), "22.5 mm^2");
    EXPECT_EQ(cell(model, 3, 2), "22.5 mm^2");
    // The correction adds an eighth of each end slab: the slabs hold 6 and 12, so 0.75 + 1.5 =
    // 2.25 on top of 27. Fragments have no area to correct and show no value.
    EXPECT_EQ(cell(model, 4, 0), "29.25 mm^3");
    EXPECT_EQ(cell(model, 4, 1), "unavailable");
    EXPECT_EQ(cell(model, 4, 2), "unavailable");

    const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column) {
            const QVariant foreground = model.data(model.index(row, column), Qt::ForegroundRole);
            const bool unavailable = row == 4 && column > 0;
            // Ordinary cells return no foreground at all, which leaves their colour to the view.
            // Only cells without a value are given the disabled colour.
            EXPECT_EQ(foreground.isValid(), unavailable) << row << "," << column;
            if (unavailable)
                EXPECT_EQ(foreground.value<QBrush>().color(), disabled);
            EXPECT_EQ(model.flags(model.index(row, column)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        }
}

TEST(SlicedMetricsModel, SlabsAndEndCorrections)
{
    using M = SlicedMetricsModel;
    // Positions 1, 2, 4: 1, 1.5, 2; a position not in the list or a single
    // position: 0.
    const QList<float> positions = {1, 2, 4};
    // An end slice takes the whole gap to its only neighbour, an inner one half the distance
    // between its two neighbours: (4 - 1) / 2 = 1.5.
    EXPECT_EQ(M::sliceThickness(positions, 1), 1.0f);
    EXPECT_EQ(M::sliceThickness(positions, 2), 1.5f);
    EXPECT_EQ(M::sliceThickness(positions, 4), 2.0f);
    EXPECT_EQ(M::sliceThickness(positions, 3), 0.0f);
    EXPECT_EQ(M::sliceThickness({5}, 5), 0.0f);
    // An end area and its neighbour's both 0: no end term.
    EXPECT_FLOAT_EQ(M::correctedVolume({1, 2, 3}, {0, 0, 8}), 9.0f);
    // A single position has thickness 0, so its area of 8 contributes nothing.
    EXPECT_FLOAT_EQ(M::correctedVolume({1}, {8}), 0.0f);
    // An end area beside a neighbour of 0: 9/8 of its own; the end of 0
    // beside it: 17/24 of the neighbour's.
    EXPECT_FLOAT_EQ(M::correctedVolume({1, 2}, {8, 0}), 9.0f + 8.0f * 17.0f / 24.0f);

    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* name;
        double width;
        QList<QPair<float, double>> slices;  // z and rectangle height
        QString total;
        QString corrected;
    };
    // Areas are width times height. For 10 and 20 the correction adds an eighth of each, 30 + 1.25
    // + 2.5 = 33.75. For 0, 8, 8 the empty end counts 17/24 of its neighbour, 5.6667, the middle 8
    // and the far end 9, together 22.6667.
    const Case cases[] = {
        {"one position: totals 0 whatever the area", 5, {{3, 2}}, "0 mm^3", "0 mm^3"},
        {"areas 10 and 20", 5, {{1, 2}, {2, 4}}, "30 mm^3", "33.75 mm^3"},
        {"areas 0, 8, 8", 4, {{1, 0}, {2, 2}, {3, 2}}, "16 mm^3", "22.6667 mm^3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rectangles r;
        for (const auto& slice : c.slices)
            r.add(slice.first, c.width, slice.second);
        SlicedMetricsModel model(&r.object, nullptr);
        ASSERT_EQ(model.rowCount(), c.slices.size() + 2);
        // The number of positions varies between the cases, so the total rows are addressed from
        // the end of the table.
        EXPECT_EQ(cell(model, model.rowCount() - 2, 0), c.total);
        EXPECT_EQ(cell(model, model.rowCount() - 1, 0), c.corrected);
    }

    // Without segments: the two total rows, zeros with their units.
    SlicedContoursObject empty;
    empty.newContour("c");
    empty.newFragment("f");
    SlicedMetricsModel model(&empty, nullptr);
    // Contours and fragments give columns even when nothing has been drawn in them, while rows for
    // positions need segments.
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(vertical(model, 0), "Total");
    EXPECT_EQ(vertical(model, 1), "Total (corrected)");
    EXPECT_EQ(cell(model, 0, 0), "0 mm^3");
    EXPECT_EQ(cell(model, 0, 1), "0 mm^2");
    EXPECT_EQ(cell(model, 1, 0), "0 mm^3");
    EXPECT_EQ(cell(model, 1, 1), "unavailable");
}

TEST(SlicedMetricsModel, EditsAreAnnounced)
{
    Rectangles r;
    r.add(1, 3, 2);
    r.add(2, 3, 2);
    SlicedMetricsModel model(&r.object, nullptr);
    ASSERT_EQ(model.rowCount(), 4);
    // The spies are attached after the model is built, so they count only what the edits below
    // cause.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A new slice position: one row inserted at the old row count.
    SlicedContoursSegment* added = r.bone->newSegment(QPointF(0, 0), 7.0f);
    // Starting the segment and adding its second point together give one insertion and no
    // dataChanged, so the table does not announce the two calls separately.
    added->appendPoint(QPointF(1, 1));
    ASSERT_EQ(inserted.count(), 1);
    // The signal names the last row, although the new position appears as row 2 and pushes the
    // totals down. A view therefore has to read the cells above the inserted row again too.
    EXPECT_EQ(inserted[0][1].toInt(), 4);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(vertical(model, 2), "at z = 7 mm");
    EXPECT_EQ(vertical(model, 3), "Total");

    // Counts kept: every cell changed.
    added->appendPoint(QPointF(2, 5));
    // An edit that keeps rows and columns is announced as one range over the whole table, because
    // a single length also alters the totals.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(0, 0));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model.index(4, 2));

    // The position gone again: its row removed.
    delete added;
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 4);
    EXPECT_EQ(removed[0][2].toInt(), 4);
    EXPECT_EQ(model.rowCount(), 4);
    // Still the one change from before: the removal is not followed by a dataChanged of its own.
    EXPECT_EQ(changed.count(), 1);
}

TEST(SlicedMetricsModel, AMeasurersStatistics)
{
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Without fragments every pass publishes an empty sample map.
    TriMeshDistanceMeasurer measurer(nullptr, nullptr, QString(), nullptr);
    // The worker must be idle before this thread writes samples further down, or a pass could
    // publish its own map over them. Handling events then clears announcements left from the first
    // pass, before the model and the spy exist.
    ASSERT_TRUE(testutil::waitSettled(measurer));
    QCoreApplication::processEvents();
    SlicedMetricsModel model(&measurer, nullptr);
    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(model.columnCount(), 1);
    const QStringList headers = {"MaxThicknes", "AvMaxThickness", "MeanThickness", "StdThickness"};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(vertical(model, row), headers[row]);
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());

    // Nothing measured yet.
    for (int row = 0; row < 4; ++row) {
        // The sample map is empty, so there is no value to show, and the cells carry the same
        // disabled look as an unavailable total.
        EXPECT_EQ(cell(model, row, 0), "unavailable");
        EXPECT_TRUE(model.data(model.index(row, 0), Qt::ForegroundRole).isValid());
    }

    // Statistics published with a swap (the worker is idle): the table hears
    // of it through the event loop.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const double values[4] = {2.5, 2.25, 1.125, 0.5};
    // Row i of the table shows the sample stored at (0, 0, i), so these positions serve as slots
    // for the four statistics.
    for (int i = 0; i < 4; ++i)
        measurer.setSample(Vector3d(0, 0, i), values[i]);
    // An ordinary sample elsewhere must not turn up in the table, which still ends at row 3 below.
    measurer.setSample(Vector3d(1, 2, 3), 9.0);
    measurer.swapBuffers();
    // The swap alone must not reach the model. Its announcement is delivered once this thread
    // handles events, which also suits swaps made by the worker thread.
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model.index(3, 0));
    const QStringList expected = {"2.5 mm", "2.25 mm", "1.125 mm", "0.5 mm"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(cell(model, row, 0), expected[row]);
        EXPECT_FALSE(model.data(model.index(row, 0), Qt::ForegroundRole).isValid());
        EXPECT_EQ(model.flags(model.index(row, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    // A pass of the worker thread announces its new results too.
    measurer.remeasure();
    // waitSettled covers the worker's pass but not the delivery of its signal to this thread, so
    // the loop below is still needed.
    ASSERT_TRUE(testutil::waitSettled(measurer));
    // The announcement is queued to this thread by now: a few rounds of
    // events deliver it.
    for (int round = 0; round < 10 && changed.count() < 2; ++round)
        QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 2);
    // The pass had no fragments to measure and published an empty map, which replaced the values
    // set by hand.
    EXPECT_EQ(cell(model, 0, 0), "unavailable");

    // Other sample objects are no measurers.
    DoubleBufferedSparselySampledImageObject samples("samples", nullptr);
    EXPECT_EQ(SlicedMetricsModel(&samples, nullptr).rowCount(), 1);
}

TEST(SlicedMetricsModel, OtherObjectsDeletedObjectsAndCellsOutside)
{
    ImageObject other("volume", nullptr);
    SlicedMetricsModel model(&other, nullptr);
    // An object without metrics gives a single cell holding a message. It has no flags, so the
    // text cannot be selected.
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_EQ(model.columnCount(), 1);
    EXPECT_EQ(cell(model, 0, 0), "Sliced metrics cannot be computed for this image.");
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::NoItemFlags);
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());

    // Closing the image while its table is shown.
    auto* contours = new SlicedContoursObject();
    contours->newContour("c");
    contours->newFragment("f")->newSegment(QPointF(0, 0), 1.0f)->appendPoint(QPointF(1, 0));
    // The viewer is a plain pointer because it deletes itself on closing. The guard turns null
    // when that happens and is how the test sees it.
    auto* viewer = new SlicedMetricsViewer(contours);
    QPointer<SlicedMetricsViewer> guard(viewer);
    viewer->show();
    // The window has to be really on screen, so that the table has been painted from the object
    // before the object is deleted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    SlicedMetricsModel* shown = viewer->model();
    ASSERT_EQ(shown->rowCount(), 3);
    QSignalSpy removed(shown, &QAbstractItemModel::rowsRemoved);
    delete contours;
    EXPECT_EQ(shown->object(), nullptr);
    // Going from three rows to one is announced as a single removal, which keeps the view's idea
    // of the row count in step with the model.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(shown->rowCount(), 1);
    EXPECT_EQ(shown->columnCount(), 1);
    // repaint draws at once, so a read of the deleted object would happen here and not in some
    // later event.
    viewer->repaint();
    EXPECT_EQ(cell(*shown, 0, 0), "Sliced metrics cannot be computed for this image.");
    viewer->close();
    // Closing only schedules the deletion with deleteLater. Sending the DeferredDelete events
    // explicitly carries it out before the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());

    // Cells outside the table.
    Rectangles r;
    r.add(1, 3, 2);
    SlicedMetricsModel table(&r.object, nullptr);
    // The table has three rows (one position and two totals) and three columns, so 3 is the first
    // row or column outside. index returns an invalid index for each of these, and data and flags
    // must cope with it.
    const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {100, 100}};
    for (const auto& [row, column] : outside) {
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
        EXPECT_FALSE(table.data(table.index(row, column)).isValid());
        EXPECT_FALSE(table.data(table.index(row, column), Qt::ForegroundRole).isValid());
        EXPECT_EQ(table.flags(table.index(row, column)), Qt::NoItemFlags);
    }
    // Headers are asked by plain section number and not through an index, so they need a bounds
    // check of their own.
    EXPECT_FALSE(table.headerData(3, Qt::Horizontal).isValid());
    EXPECT_FALSE(table.headerData(3, Qt::Vertical).isValid());
    // A contour added without announcement is not read beyond the counts.
    r.object.newContour("late");
    // The object now has two contours, but the model keeps the counts it last announced, since a
    // view must not see columns it was never told about.
    EXPECT_EQ(table.columnCount(), 3);
    EXPECT_TRUE(table.data(table.index(0, 2)).isValid());
}

TEST(SlicedMetricsViewer, WindowAndCopyOfTheSelection)
{
    // The clipboard is shared with the rest of the desktop, so the lock is held until the end of
    // the test.
    testutil::ClipboardLock clipboard;
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Rectangles r;
    r.add(1, 3, 2);
    r.add(2, 3, 2);
    auto* viewer = new SlicedMetricsViewer(&r.object);
    QPointer<SlicedMetricsViewer> guard(viewer);
    EXPECT_EQ(viewer->windowTitle(), "Metrics of knee");
    // Without a parent the viewer is a window of its own and no other widget deletes it, which is
    // why it has to delete itself on closing. The model is its child and goes with it.
    EXPECT_EQ(viewer->parentWidget(), nullptr);
    EXPECT_TRUE(viewer->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(viewer->model()->parent(), viewer);
    EXPECT_EQ(viewer->table()->model(), viewer->model());
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));

    QItemSelectionModel* selection = viewer->table()->selectionModel();
    SlicedMetricsModel* model = viewer->model();
    // The selection has a gap on purpose: a block of four cells in the top left corner and one
    // cell in the last row and column.
    selection->select(QItemSelection(model->index(0, 0), model->index(1, 1)),
                      QItemSelectionModel::ClearAndSelect);
    selection->select(model->index(3, 2), QItemSelectionModel::Select);
    // Clearing first makes sure that text left from an earlier copy cannot pass for the result.
    QApplication::clipboard()->clear();
    viewer->table()->setFocus();
    QTest::keyClick(viewer->table(), Qt::Key_C, Qt::ControlModifier);
    // The copy covers the rectangle around the whole selection, four rows by three columns. Cells
    // not selected stay empty but keep their tabs, so the columns line up when pasted, and no line
    // break follows the last row.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "6 mm^2\t5 mm\t\n"
              "6 mm^2\t5 mm\t\n"
              "\t\t\n"
              "\t\tunavailable");
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

namespace {

// Every column of the table as wide as its cells and its header need, and the
// vertical header as wide as its labels.
void expectWholeColumns(QTableView* table)
{
    QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < table->model()->columnCount(); ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        // QTableView redeclares sizeHintForColumn as protected, while it is public in
        // QAbstractItemView, hence the cast.
        EXPECT_GE(table->columnWidth(c), static_cast<QAbstractItemView*>(table)->sizeHintForColumn(c));
        EXPECT_GE(table->columnWidth(c), header->sectionSizeHint(c));
    }
    EXPECT_GE(table->verticalHeader()->width(), table->verticalHeader()->sizeHint().width());
}

} // namespace

TEST(SlicedMetricsViewer, OpensShowingWholeColumnsThatFollowTheirContents)
{
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Rectangles r;
    r.object.setLabel("knee");
    // The labels are longer than the numbers below them, so here the header and not the cells
    // decides the column widths.
    r.bone->setLabel("femoral cartilage bone interface");
    r.contour->setLabel("femoral cartilage of the left knee");
    for (float z : {1.25f, 2.5f, 3.75f, 5.0f})
        r.add(z, 3.5, 2.25);
    auto* viewer = new SlicedMetricsViewer(&r.object);
    QPointer<SlicedMetricsViewer> guard(viewer);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    QCoreApplication::processEvents();
    QTableView* table = viewer->table();

    // Every column whole and the whole table in view, without scroll bars.
    expectWholeColumns(table);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
    // The length is the sum of all section sizes, so it fits the viewport only if no column or row
    // is cut off.
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
    EXPECT_LE(table->verticalHeader()->length(), table->viewport()->height());

    // Longer numbers in the same rows: the columns grow with them.
    const int before = table->columnWidth(2);
    // The segment is added at a position that already exists, so the row count stays at 6 and the
    // columns have to grow on a change of data alone.
    SlicedContoursSegment* wide = r.surface->newSegment(QPointF(0, 0), 2.5f);
    wide->appendPoint(QPointF(1234567.5, 0));
    EXPECT_EQ(table->model()->rowCount(), 6);
    // No events are handled since the edit, so the columns must have been resized while the change
    // was being announced.
    EXPECT_GT(table->columnWidth(2), before);
    expectWholeColumns(table);

    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}
