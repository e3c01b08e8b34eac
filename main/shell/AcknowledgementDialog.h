#pragma once
// "How to Acknowledge ...": a ready-made paragraph with references for citing
// the program in a publication, in English, German or French.
#include <QDialog>

class QComboBox;
class QTextBrowser;

class AcknowledgementDialog : public QDialog {
    Q_OBJECT
public:
    explicit AcknowledgementDialog(QWidget* parent = nullptr);

    // The HTML text for a language code ("en", "de", "fr"); empty for others.
    static QString acknowledgementText(const QString& code);

public slots:
    // Shows the text of the language of the language box's item at index.
    void showMessage(int index);

private:
    QTextBrowser* textBrowser_;
    QComboBox* languageBox_;
};
