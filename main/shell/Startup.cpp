#include "shell/Startup.h"

#include "shell/TivoreSplashScreen.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTranslator>

LanguageChoice chooseLanguage(const QStringList& arguments, const QLocale& systemLocale)
{
    struct Row {
        const char* switches[2];
        const char* catalogue;
        const char* status;
    };
    static const Row rows[] = {
        {{"--deutsch", nullptr}, "de",
         QT_TRANSLATE_NOOP("QApplication", "Installiere Sprachunterstützung (deutsch) ...")},
        {{"--english", nullptr}, "en",
         QT_TRANSLATE_NOOP("QApplication", "Installiere Sprachunterstützung (englisch) ...")},
        {{"--francais", "--français"}, "fr",
         QT_TRANSLATE_NOOP("QApplication", "Installiere Sprachunterstützung (französisch) ...")},
    };

    for (const Row& row : rows) {
        for (const char* sw : row.switches) {
            if (!sw)
                continue;
            const QString wanted = QString::fromUtf8(sw);
            for (const QString& arg : arguments) {
                if (arg.compare(wanted, Qt::CaseInsensitive) == 0) {
                    const QString name = QString::fromLatin1(row.catalogue);
                    return {name, QStringLiteral("qt_") + name,
                            QApplication::translate("QApplication", row.status)};
                }
            }
        }
    }
    const QString name = systemLocale.name();
    return {name, QStringLiteral("qt_") + name,
            QApplication::translate("QApplication",
                                    "Installiere Sprachunterstützung (Landessprache) ...")};
}

void waitProcessingEvents(int milliseconds)
{
    // A monotonic clock: a time-of-day deadline would be cut short at
    // midnight and could wait for hours when the clock is set back.
    QElapsedTimer clock;
    clock.start();
    // Sleeps in the event dispatcher until an event arrives; the timer wakes
    // it at the deadline. Processing with a time limit alone returns at once
    // when nothing is pending, and the loop would spin a core.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    for (qint64 left = milliseconds - clock.elapsed(); left > 0;
         left = milliseconds - clock.elapsed()) {
        deadline.start(static_cast<int>(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Installed for the rest of the run and never deleted.
static QTranslator* ownTranslator = nullptr;
static QTranslator* qtTranslator = nullptr;

int runTivore(const QStringList& arguments, StartupTranslators* installed)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VARO"));
    QCoreApplication::setApplicationName(QStringLiteral("Tivore"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("varo-imaging.org"));

    auto* splash = new TivoreSplashScreen;
    splash->show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    splash->setProgress(0.0f, QApplication::translate("QApplication", "Lade ..."));
    waitProcessingEvents(300);
    splash->setProgress(0.1f, QApplication::translate("QApplication", "Lade Sprachunterstützung ..."));
    waitProcessingEvents(300);

    ownTranslator = new QTranslator;
    qtTranslator = new QTranslator;
    const LanguageChoice language = chooseLanguage(arguments);
    const QString directory = QCoreApplication::applicationDirPath();
    // A missing catalogue only leaves the texts untranslated.
    (void)ownTranslator->load(language.catalogue, directory);
    (void)qtTranslator->load(language.qtCatalogue, directory);
    if (installed) {
        installed->own = ownTranslator;
        installed->qt = qtTranslator;
    }

    splash->setProgress(0.2f, language.statusLine);
    // Installed last, searched first: our own texts win over Qt's.
    QCoreApplication::installTranslator(qtTranslator);
    QCoreApplication::installTranslator(ownTranslator);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    waitProcessingEvents(300);

    splash->setProgress(0.4f, QApplication::translate("QApplication",
                                  "Preparing user interface, and loading images ..."));
    auto* mainWindow = new MainWindow;
    mainWindow->show();
    waitProcessingEvents(300);

    splash->setProgress(1.0f, QApplication::translate("QApplication", "... finished."));
    splash->finish(mainWindow);
    delete splash;

    (void)QApplication::exec();

    delete mainWindow;
    return 0;
}
