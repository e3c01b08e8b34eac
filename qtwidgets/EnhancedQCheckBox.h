#ifndef ENHANCEDQCHECKBOX_H
#define ENHANCEDQCHECKBOX_H

#include <QCheckBox>

// A check box that reports every change of its state together with itself,
// in the form of QAbstractItemDelegate::commitData(QWidget*), so an item
// delegate can write the new value to its model the moment it changes.
class EnhancedQCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit EnhancedQCheckBox(QWidget* parent = nullptr);

signals:
    void stateChanged(QWidget* widget);

protected:
    void checkStateSet() override;
    void nextCheckState() override;
};

#endif
