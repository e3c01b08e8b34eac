#pragma once
// Context help: the process-wide current help topic with the text of its
// page, and the window that shows it.
#include <QDir>
#include <QObject>
#include <QString>
#include <QWidget>

class QTextEdit;

class Help : public QObject {
    Q_OBJECT
public:
    // The one instance, created on first use and kept to the end of the run.
    static Help* instance();
    // Sets the topic on the instance; what every caller uses.
    static void showTopic(const QString& topic);
    // A copy of the current page text (or the message standing in for it).
    static QString currentText();

    // Makes the topic current, reads its page "<topic>.html" from the "help"
    // folder of the application directory and emits textChanged, every time.
    void setTopic(const QString& topic);

signals:
    void textChanged(QString text);

private:
    Help();

    QString topic_;
    QString text_;
    QDir helpDirectory_;
};

// The help window: shows the current help page as it changes.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    ~HelpViewer() override;

public slots:
    void setText(QString text);

private:
    QTextEdit* textEdit_;
};
