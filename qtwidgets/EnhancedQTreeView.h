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

private:
    EnhancedQItemDelegate* m_delegate;
};

#endif
