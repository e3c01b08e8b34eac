/*
 * Lets files be dropped on a list view and leaves their import to the model. While a drag is over
 * the view, the handlers offer a copy or nothing; the drop then hands the data to the model.
 */
#include "shell/FileDroppableQListView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>

namespace {

bool offersFileCopy(const QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    return data && data->hasUrls() && (event->possibleActions() & Qt::CopyAction);
}

} // namespace

FileDroppableQListView::FileDroppableQListView(QWidget* parent)
    : QListView(parent)
{
    setAcceptDrops(true);
}

void FileDroppableQListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    emit focusIn();
}

void FileDroppableQListView::dragEnterEvent(QDragEnterEvent* event)
{
    event->setDropAction(offersFileCopy(event) ? Qt::CopyAction : Qt::IgnoreAction);
    // Accepted even when nothing is offered, so that move events keep coming and the answer can
    // still change.
    event->accept();
}

void FileDroppableQListView::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(offersFileCopy(event) && model() ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
}

// Row and column -1 with an invalid parent mean the list as a whole.
void FileDroppableQListView::dropEvent(QDropEvent* event)
{
    if (QAbstractItemModel* m = model()) {
        if (!m->dropMimeData(event->mimeData(), event->dropAction(), -1, -1, QModelIndex()))
            event->setDropAction(Qt::IgnoreAction);
    }
    event->accept();
}
