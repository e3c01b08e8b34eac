/*
 * QCheckBox finishes its own step before the signal goes out, so receivers read the new state.
 */
#include "EnhancedQCheckBox.h"

EnhancedQCheckBox::EnhancedQCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
}

void EnhancedQCheckBox::checkStateSet()
{
    QCheckBox::checkStateSet();
    emit stateChanged(this);
}

void EnhancedQCheckBox::nextCheckState()
{
    QCheckBox::nextCheckState();
    emit stateChanged(this);
}
