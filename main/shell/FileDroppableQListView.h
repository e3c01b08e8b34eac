#ifndef FILEDROPPABLEQLISTVIEW_H
#define FILEDROPPABLEQLISTVIEW_H

#include <QListView>

// The image list: accepts files dragged in from the desktop (handed to the
// model's dropMimeData) and reports each gain of the keyboard focus.
class FileDroppableQListView : public QListView
{
    Q_OBJECT
public:
    explicit FileDroppableQListView(QWidget* parent = nullptr);

signals:
    void focusIn();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

#endif
