#ifndef ENHANCEDQITEMDELEGATE_H
#define ENHANCEDQITEMDELEGATE_H

#include <QItemDelegate>

// Item delegate whose editors commit the moment they change: a check box for
// a truth value, a combo box for a list of texts (chosen by the type of the
// cell's edit value); every other type gets the usual editor.
class EnhancedQItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit EnhancedQItemDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

#endif
