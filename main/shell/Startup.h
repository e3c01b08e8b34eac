#pragma once
// Program start-up: the language choice, the waits that keep the splash
// screen alive, and the whole run from splash screen to tear-down.
#include <QLocale>
#include <QString>
#include <QStringList>

class QTranslator;

// The user-interface language chosen from the command line or the locale.
struct LanguageChoice {
    QString catalogue;   // the program's own catalogue ("de", "en", "fr" or the locale's name)
    QString qtCatalogue; // Qt's catalogue: "qt_" followed by the same
    QString statusLine;  // splash status line naming the language
};

// The first of "--deutsch", "--english", "--francais"/"--français" (in that
// order of precedence) that equals a whole argument, ignoring case; else the
// locale's name.
LanguageChoice chooseLanguage(const QStringList& arguments,
                              const QLocale& systemLocale = QLocale::system());

// Returns after the given time, processing events meanwhile; sleeps while
// no event is pending.
void waitProcessingEvents(int milliseconds);

// The two translators installed by runTivore (they stay installed).
struct StartupTranslators {
    QTranslator* own = nullptr;
    QTranslator* qt = nullptr;
};

// Everything the program does once its QApplication exists: names, splash
// screen, translations, main window, event loop and tear-down. Always 0.
int runTivore(const QStringList& arguments, StartupTranslators* installed = nullptr);
