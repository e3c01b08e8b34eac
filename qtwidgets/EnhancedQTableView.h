#ifndef ENHANCEDQTABLEVIEW_H
#define ENHANCEDQTABLEVIEW_H

#include <QTableView>

// Table view that copies its first selected range to the clipboard as
// tab-separated text with the header texts.
class EnhancedQTableView : public QTableView
{
    Q_OBJECT
public:
    explicit EnhancedQTableView(QWidget* parent = nullptr);

    // The text copySelectionToClipboard() puts on the clipboard; empty when
    // nothing (valid) is selected.
    QString selectionText() const;

public slots:
    void copySelectionToClipboard();
};

#endif
