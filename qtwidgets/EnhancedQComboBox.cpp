/*
 * Each index change arrives as the inherited int signal and leaves again carrying the widget.
 */
#include "EnhancedQComboBox.h"

EnhancedQComboBox::EnhancedQComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, SIGNAL(currentIndexChanged(int)), this, SLOT(emitCurrentIndexChanged()));
}

void EnhancedQComboBox::emitCurrentIndexChanged()
{
    emit currentIndexChanged(static_cast<QWidget*>(this));
}
