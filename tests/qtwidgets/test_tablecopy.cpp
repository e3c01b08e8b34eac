// Copying the properties table's selection as tab-separated text.
#include <QApplication>
#include <QClipboard>
#include <QIdentityProxyModel>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include "EnhancedQTableView.h"
#include "clipboardlock.h"

namespace {

struct Table {
    QStandardItemModel model{3, 3};
    EnhancedQTableView view;
    Table()
    {
        model.setHorizontalHeaderLabels({"A", "B", "C"});
        model.setVerticalHeaderLabels({"1", "2", "3"});
        // Each text names its place, the letter for the column and the digit for the row: row 2,
        // column 1 holds "b2".
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                model.setData(model.index(r, c), QString("%1%2").arg(QChar('a' + c)).arg(r));
        view.setModel(&model);
    }
    void select(int top, int left, int bottom, int right)
    {
        // Select adds to what is already selected, so two calls on separate cells leave two
        // blocks.
        view.selectionModel()->select(QItemSelection(model.index(top, left), model.index(bottom, right)),
                                      QItemSelectionModel::Select);
    }
};

} // namespace

TEST(TableCopy, BlockGivesHeaderLineWithCrLfAndRowsSeparatedByCr)
{
    // Declared first, so it is destroyed last and the lock is held until the table is gone.
    testutil::ClipboardLock clipboard;
    Table t;
    // Rows 0 to 2 of columns 1 and 2. The leading tab in the expected text stands above the row
    // headers, and nothing follows the last row.
    t.select(0, 1, 2, 2);
    t.view.copySelectionToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "\tB\tC\r\n1\tb0\tc0\r2\tb1\tc1\r3\tb2\tc2");
}

TEST(TableCopy, OnlyTheFirstOfTwoBlocksIsCopied)
{
    testutil::ClipboardLock clipboard;
    Table t;
    t.select(0, 0, 0, 0);
    t.select(2, 2, 2, 2);
    EXPECT_EQ(t.view.selectionText(), "\tA\r\n1\ta0");
}

TEST(TableCopy, NothingSelectedKeepsTheClipboard)
{
    testutil::ClipboardLock clipboard;
    Table t;
    // A known text is put there first, so that an emptied clipboard can be told from an untouched
    // one.
    QApplication::clipboard()->setText("kept");
    t.view.copySelectionToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

TEST(TableCopy, NulCharactersBecomeSpacesAndMissingHeadersStayEmpty)
{
    testutil::ClipboardLock clipboard;
    QStandardItemModel model(1, 1);
    model.setHorizontalHeaderLabels({"File Name"});
    // Joined from pieces because a plain string literal would end at the NUL. The string has five
    // characters, and the middle one has to come out as a space.
    model.setData(model.index(0, 0), QString("kn") + QChar(0) + QString("ee"));
    // A model without vertical header texts, like the image manager.
    class NoRowHeaders : public QIdentityProxyModel {
    public:
        QVariant headerData(int s, Qt::Orientation o, int role) const override
        {
            // The source model would number its rows by default. An invalid value leaves the row
            // header empty, so the expected data line starts with a tab.
            return o == Qt::Vertical ? QVariant() : QIdentityProxyModel::headerData(s, o, role);
        }
    } proxy;
    proxy.setSourceModel(&model);
    EnhancedQTableView view;
    view.setModel(&proxy);
    view.selectionModel()->select(proxy.index(0, 0), QItemSelectionModel::Select);
    EXPECT_EQ(view.selectionText(), "\tFile Name\r\n\tkn ee");
}
