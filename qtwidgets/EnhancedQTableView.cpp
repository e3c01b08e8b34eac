/*
 * Turns the display texts of a rectangle of cells into one string, which the slot hands to the
 * clipboard. Without a model, a selection or a valid range the string is empty, and the clipboard
 * keeps what it had.
 */
#include "EnhancedQTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>

EnhancedQTableView::EnhancedQTableView(QWidget* parent)
    : QTableView(parent)
{
}

QString EnhancedQTableView::selectionText() const
{
    const QItemSelectionModel* selection = selectionModel();
    const QAbstractItemModel* m = model();
    if (!selection || !m)
        return QString();
    const QItemSelection ranges = selection->selection();
    if (ranges.isEmpty())
        return QString();
    const QItemSelectionRange range = ranges.first();
    if (!range.isValid())
        return QString();

    // The leading tab leaves the corner above the row headers blank: columns A and B over rows 1
    // and 2 give \tA\tB\r\n1\ta\tb\r2\tc\td, with no break after the last row.
    QString text;
    for (int c = range.left(); c <= range.right(); ++c) {
        text += QLatin1Char('\t');
        text += m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    text += QLatin1String("\r\n");
    for (int r = range.top(); r <= range.bottom(); ++r) {
        text += m->headerData(r, Qt::Vertical, Qt::DisplayRole).toString();
        text += QLatin1Char('\t');
        for (int c = range.left(); c <= range.right(); ++c) {
            text += m->index(r, c, range.parent()).data(Qt::DisplayRole).toString();
            if (c < range.right())
                text += QLatin1Char('\t');
        }
        if (r < range.bottom())
            text += QLatin1Char('\r');
    }
    text.replace(QChar(0), QLatin1Char(' '));
    return text;
}

void EnhancedQTableView::copySelectionToClipboard()
{
    const QString text = selectionText();
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}
