/*
 * The type of a cell's edit value picks the editor and, later, the form in which the value is
 * written back. An editor's change signal is wired straight to commitData, on which the view calls
 * setModelData to store the value. When the model reports a change, the view calls setEditorData
 * to refresh an open editor, and signals are blocked there so that the refresh starts no new
 * commit. Other types go through QItemDelegate.
 */
#include "EnhancedQItemDelegate.h"

#include "EnhancedQCheckBox.h"
#include "EnhancedQComboBox.h"

#include <QApplication>
#include <QPainter>
#include <QSignalBlocker>

namespace {

bool isTruthValue(const QVariant& v)
{
    return v.userType() == QMetaType::Bool;
}

bool isTextList(const QVariant& v)
{
    return v.userType() == QMetaType::QStringList;
}

} // namespace

EnhancedQItemDelegate::EnhancedQItemDelegate(QObject* parent)
    : QItemDelegate(parent)
{
}

QWidget* EnhancedQItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    const QAbstractItemModel* model = index.model();
    // With a null editor the view opens none, so a read-only cell stays as painted.
    if (!model || !(model->flags(index) & Qt::ItemIsEditable))
        return nullptr;

    const QVariant value = model->data(index, Qt::EditRole);
    if (isTruthValue(value)) {
        EnhancedQCheckBox* box = new EnhancedQCheckBox(parent);
        connect(box, SIGNAL(stateChanged(QWidget*)), this, SIGNAL(commitData(QWidget*)));
        // The filter gives QItemDelegate the editor's Tab, Escape and focus events; the cast is
        // needed because this method is const and a filter object is not.
        box->installEventFilter(const_cast<EnhancedQItemDelegate*>(this));
        return box;
    }
    if (isTextList(value)) {
        EnhancedQComboBox* combo = new EnhancedQComboBox(parent);
        connect(combo, SIGNAL(currentIndexChanged(QWidget*)), this, SIGNAL(commitData(QWidget*)));
        combo->installEventFilter(const_cast<EnhancedQItemDelegate*>(this));
        return combo;
    }
    return QItemDelegate::createEditor(parent, option, index);
}

void EnhancedQItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The editors commit every change they signal; a value read from the
    // model is no change of the user's, so it must not be written back (a
    // refresh of an "Edit" box would otherwise clear the edited fragment).
    if (EnhancedQComboBox* combo = qobject_cast<EnhancedQComboBox*>(editor)) {
        const QSignalBlocker blocker(combo);
        const QStringList list = index.data(Qt::EditRole).toStringList();
        // A refresh fills the same combo again, so texts it already holds are skipped. The edit
        // value holds the choices and the display text names the current one: for a new combo, A
        // and B with display text B give two entries and index 1.
        for (const QString& text : list) {
            if (combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                combo->addItem(text);
        }
        const int position = list.indexOf(index.data(Qt::DisplayRole).toString());
        if (position >= 0 && position < combo->count())
            combo->setCurrentIndex(position);
        return;
    }
    if (EnhancedQCheckBox* box = qobject_cast<EnhancedQCheckBox*>(editor)) {
        const QSignalBlocker blocker(box);
        box->setChecked(index.data(Qt::EditRole).toBool());
        return;
    }
    QItemDelegate::setEditorData(editor, index);
}

void EnhancedQItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                         const QModelIndex& index) const
{
    if (!model)
        return;
    // The model's present value decides, not the editor's class: a check box over a cell that no
    // longer holds a truth value writes nothing.
    const QVariant value = model->data(index, Qt::EditRole);
    if (isTruthValue(value)) {
        if (EnhancedQCheckBox* box = qobject_cast<EnhancedQCheckBox*>(editor))
            model->setData(index, box->isChecked(), Qt::EditRole);
        return;
    }
    // Only the chosen text is written, not a list, so the model has to take a plain string for
    // such a cell as the choice made.
    if (isTextList(value)) {
        if (EnhancedQComboBox* combo = qobject_cast<EnhancedQComboBox*>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    // Editors of our own kinds never write a value of another type.
    if (qobject_cast<EnhancedQCheckBox*>(editor) || qobject_cast<EnhancedQComboBox*>(editor))
        return;
    QItemDelegate::setModelData(editor, model, index);
}

void EnhancedQItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // Painting goes by the display value while the editors go by the edit value, so a model must
    // return a bool for both roles to get mark and check box.
    const QVariant value = index.data(Qt::DisplayRole);
    if (!isTruthValue(value)) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    // eraseRect fills with the painter's background brush, so this is what colours a selected
    // cell; save and restore keep the brush from reaching the cells painted next.
    if (option.state & QStyle::State_Selected)
        painter->setBackground(option.palette.highlight());
    painter->eraseRect(option.rect);
    // The mark at the size of a check box's indicator, where a check box
    // editor shows it: styles fill the whole rectangle they are given, which
    // would hide the highlight of a selected cell.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget),
                     style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget));
    // The mark is cut to the cell and centred vertically: a 16 by 16 indicator becomes 16 by 12 in
    // a row 12 high, and starts 2 pixels down in one 20 high. In a right-to-left layout it sits at
    // the right edge.
    const QRect mark = QStyle::alignedRect(option.direction, Qt::AlignLeft | Qt::AlignVCenter,
                                           size.boundedTo(option.rect.size()), option.rect);
    drawCheck(painter, option, mark, value.toBool() ? Qt::Checked : Qt::Unchecked);
    painter->restore();
}

void EnhancedQItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    if (editor)
        editor->setGeometry(option.rect);
}
