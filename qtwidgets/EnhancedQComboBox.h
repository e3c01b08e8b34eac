#ifndef ENHANCEDQCOMBOBOX_H
#define ENHANCEDQCOMBOBOX_H

#include <QComboBox>

// A combo box that reports every change of its current index, by the user or
// by the program, together with itself (the form of commitData(QWidget*)).
class EnhancedQComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit EnhancedQComboBox(QWidget* parent = nullptr);

signals:
    void currentIndexChanged(QWidget* widget);

public slots:
    void emitCurrentIndexChanged();
};

#endif
