#ifndef ENHANCEDQTREEVIEW_H
#define ENHANCEDQTREEVIEW_H

#include <QTreeView>

class EnhancedQItemDelegate;

// Tree view whose cell editors commit on change (see EnhancedQItemDelegate).
class EnhancedQTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit EnhancedQTreeView(QWidget* parent = nullptr);
    ~EnhancedQTreeView() override;

    EnhancedQItemDelegate* delegate() const { return m_delegate; }

protected slots:
    // QTreeView drops a change notice, with the refresh of open editors,
    // while a relayout is pending (after rows came or went); lay out first.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;

private:
    EnhancedQItemDelegate* m_delegate;
};

#endif
