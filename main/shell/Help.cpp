/*
 * Loads the HTML page of a help topic into one shared object, from which help windows take their
 * text. setTopic() turns each outcome, a page or a message, into a text that it stores and then
 * emits. A window fetches the stored text when it is made and follows the signal afterwards.
 */
#include "shell/Help.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

// The folder is derived from the application's path, so instance() must not be called before the
// application object exists.
Help::Help()
    : QObject(nullptr),
      helpDirectory_(QCoreApplication::applicationDirPath() + QStringLiteral("/help"))
{
}

Help* Help::instance()
{
    static Help* const help = new Help;
    return help;
}

void Help::showTopic(const QString& topic)
{
    instance()->setTopic(topic);
}

QString Help::currentText()
{
    return instance()->text_;
}

void Help::setTopic(const QString& topic)
{
    topic_ = topic;
    const QString path = helpDirectory_.absolutePath() + QLatin1Char('/') + topic
                         + QStringLiteral(".html");

    const QFileInfo info(path);
    if (!info.exists()) {
        text_ = tr("There is no help page for this topic.");
    } else {
        QFile file(path);
        // Only a regular file is read: opening a pipe would block for good.
        if (!info.isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            text_ = tr("The help page for this topic cannot be displayed.");
        } else {
            QTextStream in(&file);
            text_ = in.readAll();
            file.close();
        }
    }
    emit textChanged(QString(text_));
}

HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent)
{
    // Closing deletes the window, which runs the destructor and saves the geometry; the window
    // must therefore be created with new.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    textEdit_ = new QTextEdit;
    textEdit_->setReadOnly(true);
    layout->addWidget(textEdit_);

    connect(Help::instance(), SIGNAL(textChanged(QString)), this, SLOT(setText(QString)));

    setWindowTitle(tr("Help - %1").arg(QCoreApplication::applicationName()));
    // The signal reports later changes only, so the text already current is fetched here.
    setText(Help::currentText());

    QRect available;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();

    // On a screen area 1920 pixels wide starting at 0, the default left edge is 0 + 1920 - 240 =
    // 1680.
    QSettings settings;
    settings.beginGroup(QStringLiteral("HelpWindow"));
    // First run: a strip 240 pixels wide along the right edge of the screen.
    move(settings.value(QStringLiteral("Position"),
                        QPoint(available.x() + available.width() - 240, available.top()))
             .toPoint());
    resize(settings.value(QStringLiteral("Size"), QSize(240, available.height())).toSize());
    settings.endGroup();
}

// size() and pos() are the counterparts of the resize() and move() calls in the constructor, so
// the next window opens where this one was.
HelpViewer::~HelpViewer()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("HelpWindow"));
    settings.setValue(QStringLiteral("Size"), size());
    settings.setValue(QStringLiteral("Position"), pos());
    settings.endGroup();
}

void HelpViewer::setText(QString text)
{
    textEdit_->setHtml(text);
}
