// Cell editors that commit the moment they change, and the check-mark painting
// of truth values.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include "EnhancedQCheckBox.h"
#include "EnhancedQComboBox.h"
#include "EnhancedQItemDelegate.h"
#include "EnhancedQTreeView.h"

namespace {

// One row: a truth value, a list of texts (display text "b"), a number, and a
// truth value whose cell is not editable. setData records what it is given.
class CellModel : public QStandardItemModel
{
public:
    // Places one item in each of the four columns and then gives three of them a value. These
    // writes go straight to the items and not through setData below, so writes is still empty when
    // a test starts.
    CellModel() : QStandardItemModel(1, 4)
    {
        // The items have to exist first, because item(0, c) returns null for a cell that was never
        // set.
        for (int c = 0; c < 4; ++c)
            setItem(0, c, new QStandardItem);
        item(0, 0)->setData(true, Qt::EditRole);
        item(0, 2)->setData(2.5, Qt::EditRole);
        item(0, 3)->setData(false, Qt::EditRole);
        // setFlags replaces the whole set, so leaving out Qt::ItemIsEditable is what locks this
        // cell. It can still be selected.
        item(0, 3)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }

    // QStandardItem keeps one value for edit and display; the list cell needs two.
    QVariant data(const QModelIndex& idx, int role) const override
    {
        // For column 1 these two roles never reach the stored item: painting gets one text, while
        // an editor gets the three choices. Other roles and columns fall through to the base
        // class.
        if (idx.column() == 1 && role == Qt::DisplayRole)
            return displayText;
        if (idx.column() == 1 && role == Qt::EditRole)
            return QStringList{"a", "b", "c"};
        return QStandardItemModel::data(idx, role);
    }

    bool setData(const QModelIndex& idx, const QVariant& value, int role) override
    {
        // Recorded before anything is decided, so a write shows up here even if the base class
        // turns it down.
        writes.append(qMakePair(idx.column(), value));
        if (idx.column() == 1) {
            // The choice replaces only the display text. After writing "c" the cell displays "c",
            // and its edit value is still the list a, b, c.
            displayText = value.toString();
            // The base class is bypassed for this column, so the signal has to be sent by hand or
            // an attached view would not learn of the new text.
            emit dataChanged(idx, idx);
            return true;
        }
        return QStandardItemModel::setData(idx, value, role);
    }

    QString displayText = "b";
    QList<QPair<int, QVariant>> writes;
};

} // namespace

TEST(ItemEditors, EditorKindFollowsTheCellsValueAndFlags)
{
    CellModel model;
    EnhancedQItemDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;

    QWidget* check = delegate.createEditor(&parent, option, model.index(0, 0));
    QWidget* combo = delegate.createEditor(&parent, option, model.index(0, 1));
    QWidget* number = delegate.createEditor(&parent, option, model.index(0, 2));
    // Column 3 holds a truth value just as column 0 does, so the null expected here has to come
    // from the missing editable flag and not from the type.
    QWidget* locked = delegate.createEditor(&parent, option, model.index(0, 3));

    EXPECT_NE(qobject_cast<EnhancedQCheckBox*>(check), nullptr);
    EXPECT_NE(qobject_cast<EnhancedQComboBox*>(combo), nullptr);
    // This has to stop the test on null: qobject_cast of a null pointer is null too, so the two
    // checks after it would pass with no editor at all.
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(qobject_cast<EnhancedQCheckBox*>(number), nullptr);
    EXPECT_EQ(qobject_cast<EnhancedQComboBox*>(number), nullptr);
    EXPECT_EQ(locked, nullptr);
}

TEST(ItemEditors, ComboBoxListIsFilledOnceAndUnknownTextKeepsTheCurrentItem)
{
    CellModel model;
    EnhancedQItemDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;
    auto* combo = qobject_cast<EnhancedQComboBox*>(
        delegate.createEditor(&parent, option, model.index(0, 1)));
    ASSERT_NE(combo, nullptr);

    delegate.setEditorData(combo, model.index(0, 1));
    // The repeated call stands for a refresh of an editor that is already open. If each call
    // appended the list, the count would be 6 and not 3.
    delegate.setEditorData(combo, model.index(0, 1));
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "b");

    // Assigned directly and not through setData, so the model sends no signal and the explicit
    // call below is the only thing that updates the editor. The text matches none of a, b, c, and
    // the current item has to stay at "b" and not be cleared.
    model.displayText = "not listed";
    delegate.setEditorData(combo, model.index(0, 1));
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "b");
}

TEST(ItemEditors, EditorsCommitTheMomentTheyChange)
{
    CellModel model;
    EnhancedQTreeView view;
    // The view does not own the model. The model is declared first and so outlives the view.
    view.setModel(&model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    view.openPersistentEditor(model.index(0, 0));
    view.openPersistentEditor(model.index(0, 1));
    view.openPersistentEditor(model.index(0, 3)); // not editable: no editor
    EXPECT_EQ(view.indexWidget(model.index(0, 3)), nullptr);

    auto* box = qobject_cast<EnhancedQCheckBox*>(view.indexWidget(model.index(0, 0)));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    // Drops whatever was written while the editors were opened and filled, so the checks below see
    // only what the click causes.
    model.writes.clear();
    box->click(); // as a mouse click does: nextCheckState()
    // Only the last write is compared, so a commit that writes the same value more than once still
    // passes. The ASSERT keeps last() from being called on an empty list.
    ASSERT_FALSE(model.writes.isEmpty());
    EXPECT_EQ(model.writes.last().first, 0);
    EXPECT_EQ(model.writes.last().second, QVariant(false));
    // Column 0 is stored by the base class, so this shows that the write was accepted and not just
    // recorded.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole), QVariant(false));

    auto* combo = qobject_cast<EnhancedQComboBox*>(view.indexWidget(model.index(0, 1)));
    ASSERT_NE(combo, nullptr);
    model.writes.clear();
    // The editor stands at "b", index 1, so index 2 is a real change. Setting the index it already
    // has would send no signal and commit nothing.
    combo->setCurrentIndex(2);
    ASSERT_FALSE(model.writes.isEmpty());
    EXPECT_EQ(model.writes.last(), qMakePair(1, QVariant(QString("c"))));
    EXPECT_EQ(model.displayText, "c");
}

TEST(ItemEditors, EditorOfTheWrongClassWritesNothing)
{
    CellModel model;
    EnhancedQItemDelegate delegate;
    EnhancedQComboBox combo;
    // Both editors get a state worth writing, a current text and a checked box, so an empty record
    // cannot be explained by an editor with nothing to give.
    combo.addItem("x");
    EnhancedQCheckBox box;
    box.setChecked(true);

    delegate.setModelData(&combo, &model, model.index(0, 0)); // truth value, combo editor
    delegate.setModelData(&box, &model, model.index(0, 1));   // list, check box editor
    delegate.setModelData(&box, &model, model.index(0, 2));   // number, check box editor
    // Since the model records even rejected writes, an empty list means that setData was not
    // called for any of the three mismatched pairs.
    EXPECT_TRUE(model.writes.isEmpty());
}

TEST(ItemEditors, SignalsCarryTheEditorAndTheStateAfterTheChange)
{
    EnhancedQCheckBox box;
    // The signal has overloads, and the written-out signature picks the one that carries the
    // widget. The connection below does the same with QOverload.
    QSignalSpy boxSpy(&box, SIGNAL(stateChanged(QWidget*)));
    bool checkedWhenSignalled = false;
    // Reads the box from inside the signal: had the signal been sent before the state changed, the
    // flag would stay false.
    QObject::connect(&box, QOverload<QWidget*>::of(&EnhancedQCheckBox::stateChanged),
                     [&](QWidget*) { checkedWhenSignalled = box.isChecked(); });
    box.setChecked(true);
    ASSERT_EQ(boxSpy.count(), 1);
    EXPECT_EQ(boxSpy.at(0).at(0).value<QWidget*>(), &box);
    EXPECT_TRUE(checkedWhenSignalled);

    EnhancedQComboBox combo;
    QSignalSpy comboSpy(&combo, SIGNAL(currentIndexChanged(QWidget*)));
    // Trace of the index: "first" moves it from -1 to 0, "second" leaves it at 0, and
    // setCurrentIndex(1) moves it to 1. That makes two signals, and the one at position 1 belongs
    // to the last call.
    combo.addItem("first"); // appending to an empty box changes the index too
    combo.addItem("second");
    combo.setCurrentIndex(1);
    ASSERT_EQ(comboSpy.count(), 2);
    EXPECT_EQ(comboSpy.at(1).at(0).value<QWidget*>(), &combo);
}

TEST(ItemEditors, TruthValuesArePaintedAsCheckMarksOnTheHighlightWhenSelected)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), true, Qt::DisplayRole);
    EnhancedQItemDelegate delegate;

    QStyleOptionViewItem option;
    // The cell covers the image exactly, so each of the 800 pixels is the delegate's to paint.
    option.rect = QRect(0, 0, 40, 20);
    option.palette.setBrush(QPalette::Highlight, QColor(0, 0, 255));
    option.palette.setBrush(QPalette::Base, QColor(255, 255, 255));

    QImage plain(40, 20, QImage::Format_RGB32);
    // Green is in none of the colours set here, so a green pixel that is left over marks a spot
    // the delegate did not paint.
    plain.fill(Qt::green);
    {
        // The inner block ends the painter before the image is read or compared.
        QPainter painter(&plain);
        painter.setBackground(Qt::white);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    QImage selected(40, 20, QImage::Format_RGB32);
    selected.fill(Qt::green);
    // The same option is used again with one more flag, so selection is the only difference
    // between the two images.
    option.state |= QStyle::State_Selected;
    {
        QPainter painter(&selected);
        painter.setBackground(Qt::white);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // The whole cell is erased (no green left); the highlight shows only when
    // selected; a check mark was drawn (not everything is background).
    auto count = [](const QImage& image, QColor colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += QColor(image.pixel(x, y)) == colour;
        return n;
    };
    EXPECT_EQ(count(plain, Qt::green), 0);
    EXPECT_EQ(count(selected, Qt::green), 0);
    EXPECT_NE(plain, selected);
    // Fewer than 800 white pixels means that at least one pixel is something other than the
    // background.
    EXPECT_LT(count(plain, Qt::white), 40 * 20);

    // Unchecked is painted differently from checked.
    model.setData(model.index(0, 0), false, Qt::DisplayRole);
    QImage unchecked(40, 20, QImage::Format_RGB32);
    unchecked.fill(Qt::green);
    // Clears the flag set for the second image, so that this one differs from the first only in
    // the truth value.
    option.state &= ~QStyle::State_Selected;
    {
        QPainter painter(&unchecked);
        painter.setBackground(Qt::white);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    EXPECT_NE(plain, unchecked);
}

TEST(ItemEditors, TreeShowsTruthValuesAsCheckMarksAndSelectionOnTheHighlight)
{
    // Rows: true (selected), true, false; no editor is open.
    QStandardItemModel model(3, 1);
    model.setData(model.index(0, 0), true, Qt::DisplayRole);
    model.setData(model.index(1, 0), true, Qt::DisplayRole);
    model.setData(model.index(2, 0), false, Qt::DisplayRole);
    EnhancedQTreeView view;
    view.setModel(&model);
    QPalette palette = view.palette();
    const QColor highlight(0, 0, 255);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::Base, Qt::white);
    view.setPalette(palette);
    view.resize(200, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Selects through the selection model, which leaves the current index alone.
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);

    // The viewport is grabbed and not the view, because visualRect answers in viewport
    // coordinates; a header or frame in the picture would shift the cells.
    const QImage image = view.viewport()->grab().toImage();
    auto cell = [&](int row) { return image.copy(view.visualRect(model.index(row, 0))); };
    auto count = [](const QImage& cellImage, const QColor& colour) {
        int n = 0;
        for (int y = 0; y < cellImage.height(); ++y)
            for (int x = 0; x < cellImage.width(); ++x)
                n += QColor(cellImage.pixel(x, y)) == colour;
        return n;
    };
    const QImage selected = cell(0), checked = cell(1), unchecked = cell(2);
    ASSERT_FALSE(checked.isNull());
    const int area = checked.width() * checked.height();
    // Half the area is enough, since the check mark itself covers some of the highlight.
    EXPECT_GT(count(selected, highlight), area / 2) << "a selected cell lies on the highlight";
    // Row 1 holds the same value as row 0 but is not selected, so highlight pixels here would have
    // to come from something other than selection.
    EXPECT_EQ(count(checked, highlight), 0);
    EXPECT_LT(count(checked, Qt::white), area) << "a check mark is drawn";
    EXPECT_NE(checked, unchecked) << "true and false look different";
}
