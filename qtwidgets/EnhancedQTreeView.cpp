#include "EnhancedQTreeView.h"

#include "EnhancedQItemDelegate.h"

EnhancedQTreeView::EnhancedQTreeView(QWidget* parent)
    : QTreeView(parent)
    , m_delegate(new EnhancedQItemDelegate(nullptr))
{
    setItemDelegate(m_delegate);
}

EnhancedQTreeView::~EnhancedQTreeView()
{
    // Editors still open refer to the delegate: let the view drop them first.
    setItemDelegate(nullptr);
    delete m_delegate;
}

void EnhancedQTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QVector<int>& roles)
{
    executeDelayedItemsLayout();
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}
