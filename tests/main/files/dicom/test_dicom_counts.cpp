// The counted messages of the DICOM commands in English, German and French:
// the singular for one, the plural for five, and the numbers written as the
// interface language writes them whatever the system's locale.
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomReasons.h"
#include "files/ImageManager.h"

#include "dialoghelper.h"
#include "test_dicom_interactive_support.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using testutil::TempDir;
using namespace interactivedicom;

namespace {

// The program's catalogue of a language, English's too, for the life of a
// scope.
class Catalogue
{
public:
    // Failing to load is a non-fatal failure: the scope goes on without this catalogue installed,
    // and loaded_ stays false so the destructor has nothing to take out.
    explicit Catalogue(const char* language)
    {
        // Looks beside the test binary for a file named after the language, "de" for instance;
        // QTranslator also tries the name with .qm added.
        loaded_ = translator_.load(QLatin1String(language), QCoreApplication::applicationDirPath());
        EXPECT_TRUE(loaded_) << language;
        if (loaded_)
            QCoreApplication::installTranslator(&translator_);
    }
    // Uninstalls at the end of the scope, so the next case's catalogue doesn't stack on this one:
    // Qt asks every installed translator in turn, the latest first.
    ~Catalogue()
    {
        if (loaded_)
            QCoreApplication::removeTranslator(&translator_);
    }

private:
    // Held by value because installTranslator keeps only a pointer: the object has to live as long
    // as it is installed.
    QTranslator translator_;
    bool loaded_ = false;
};

// n unreadable files.
std::vector<DicomReason> unreadable(int n)
{
    // The same entry n times over, as the tests compare just the line with the count. n must not
    // be negative, since the cast would make it a huge size.
    return std::vector<DicomReason>(static_cast<size_t>(n), DicomReason{"/d/f.dcm", dicomreason::kEmpty, {}});
}

// The first line of a text.
QString firstLine(const QString& text)
{
    // A text without a line break comes back whole, an empty one empty.
    return text.section(QLatin1Char('\n'), 0, 0);
}

} // namespace

TEST(DicomCounts, OneAndFiveInEveryLanguage)
{
    // Removing a group's name drops every key under it, so choices stored by earlier runs can't
    // change what the dialogs show.
    QSettings().remove(QStringLiteral("ImageManager"));
    // A series of one file and one of five.
    TempDir dir;
    // The first entry has no comma before it and each later one brings its own, which keeps the
    // joined list valid JSON.
    std::string files = "{\"uid\":\"1.2.826.0.1.3680043.2.1125.61\",\"description\":\"one\"}";
    // The five share one uid, which makes them one series, and differ in position, z running from
    // 0 to 4.
    for (int k = 0; k < 5; ++k)
        files += ",{\"uid\":\"1.2.826.0.1.3680043.2.1125.62\",\"description\":\"five\",\"position\":[0,0," +
                 std::to_string(k) + "]}";
    makeExam(dir.path(), "{\"files\":[" + files + "]}");

    struct Case {
        const char* language;
        int n;
        // Both series are listed in every case; n picks the one to look for. The number after
        // "Series" is its place in the list, the one in brackets its count.
        const char* row;          // of the Select Series list
        const char* unreadable;   // the first line naming the files that could not be read
        const char* ofTheFolder;  // the same beside a refusal
        const char* mayLack;
        // The verb has to follow n, not the 7: "1 of the series' 7 files is damaged", but "5 of
        // the series' 7 files are damaged".
        const char* damaged;      // n of 7 files of a series damaged
        const char* willLoad;     // the question of "Open Dicom Series"
        const char* notLoaded;    // its report
    } cases[] = {
        {"en", 1, "Series 1: Test^Knee; one (1 file)", "1 file in /d could not be read:",
         "1 file of the folder could not be read:", "1 file of its folder that could not be read may belong to it.",
         "f.dcm: is empty (1 of the series' 7 files is damaged; its slices would have a gap)",
         "1 DICOM series will be loaded.", "1 DICOM series in /d could not be loaded."},
        {"en", 5, "Series 2: Test^Knee; five (5 files)", "5 files in /d could not be read:",
         "5 files of the folder could not be read:", "5 files of its folder that could not be read may belong to it.",
         "f.dcm: is empty (5 of the series' 7 files are damaged; its slices would have a gap)",
         "5 DICOM series will be loaded.", "5 DICOM series in /d could not be loaded."},
        {"de", 1, "Serie 1: Test^Knee; one (1 Datei)", "1 Datei in /d konnte nicht gelesen werden:",
         "1 Datei des Ordners konnte nicht gelesen werden:",
         "1 Datei ihres Ordners, die nicht gelesen werden konnte, kann zu ihr gehören.",
         "f.dcm: ist leer (1 der 7 Dateien der Serie ist beschädigt; ihre Schichten hätten eine Lücke)",
         "1 DICOM-Serie wird geladen.", "1 DICOM-Serie in /d konnte nicht geladen werden."},
        {"de", 5, "Serie 2: Test^Knee; five (5 Dateien)", "5 Dateien in /d konnten nicht gelesen werden:",
         "5 Dateien des Ordners konnten nicht gelesen werden:",
         "5 Dateien ihres Ordners, die nicht gelesen werden konnten, können zu ihr gehören.",
         "f.dcm: ist leer (5 der 7 Dateien der Serie sind beschädigt; ihre Schichten hätten eine Lücke)",
         "5 DICOM-Serien werden geladen.", "5 DICOM-Serien in /d konnten nicht geladen werden."},
        {"fr", 1, "Série 1\u00a0: Test^Knee\u00a0; one (1 fichier)", "1 fichier de /d n'a pas pu être lu\u00a0:",
         "1 fichier du dossier n'a pas pu être lu\u00a0:",
         "1 fichier de son dossier qui n'a pas pu être lu peut lui appartenir.",
         "f.dcm\u00a0: est vide (1 des 7 fichiers de la série est endommagé\u00a0; ses coupes auraient une lacune)",
         "1 série DICOM sera chargée.", "1 série DICOM de /d n'a pas pu être chargée."},
        {"fr", 5, "Série 2\u00a0: Test^Knee\u00a0; five (5 fichiers)", "5 fichiers de /d n'ont pas pu être lus\u00a0:",
         "5 fichiers du dossier n'ont pas pu être lus\u00a0:",
         "5 fichiers de son dossier qui n'ont pas pu être lus peuvent lui appartenir.",
         "f.dcm\u00a0: est vide (5 des 7 fichiers de la série sont endommagés\u00a0; ses coupes auraient une lacune)",
         "5 séries DICOM seront chargées.", "5 séries DICOM de /d n'ont pas pu être chargées."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.n));
        // Installed before the manager and its dialogs exist, so their texts are translated from
        // the start, and removed after they are gone, as locals are destroyed in reverse order.
        const Catalogue catalogue(c.language);

        ImageManager manager;
        // Declared before the answerer, whose answer keeps its address and fills it while the
        // dialog is up.
        Shown series;
        DialogAnswerer answers;
        answers.then(answer(&series, nullptr, false));
        EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
        expectAllAnswered(answers);
        EXPECT_TRUE(series.rows.contains(QString::fromUtf8(c.row))) << series.rows.join('|').toStdString();

        EXPECT_EQ(firstLine(ImageManager::unreadableDicomText(QStringLiteral("/d"), unreadable(c.n))),
                  QString::fromUtf8(c.unreadable));
        // An empty folder name selects the wording used beside a refusal, "of the folder" in place
        // of "in /d".
        EXPECT_EQ(firstLine(ImageManager::unreadableDicomText(QString(), unreadable(c.n))),
                  QString::fromUtf8(c.ofTheFolder));
        EXPECT_EQ(ImageManager::mayLackDicomFilesText(static_cast<size_t>(c.n)), QString::fromUtf8(c.mayLack));
        DicomUnitProblem damaged;
        damaged.kind = DicomUnitProblem::Damaged;
        damaged.file = "f.dcm";
        damaged.code = dicomreason::kEmpty;
        damaged.count = static_cast<size_t>(c.n);
        damaged.total = 7;
        EXPECT_EQ(ImageManager::dicomProblemText(damaged), QString::fromUtf8(c.damaged));
        // The lookup goes by context and exact source text, so both must match the program's. c.n
        // only chooses the plural form; the digits come from dicomCountText through %1.
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "%1 DICOM series will be loaded.", nullptr, c.n)
                      .arg(dicomCountText(c.n)),
                  QString::fromUtf8(c.willLoad));
        // The two-argument arg() fills both places in one pass: the folder goes to %1 and the
        // count to %2, though %2 stands first in the sentence.
        EXPECT_EQ(QCoreApplication::translate("ImageManager", "%2 DICOM series in %1 could not be loaded.", nullptr, c.n)
                      .arg(QStringLiteral("/d"), dicomCountText(c.n)),
                  QString::fromUtf8(c.notLoaded));
    }
}

// With the system's locale English, a German or French window writes its
// counts as German or French do; the system's locale is left as it was.
TEST(DicomCounts, CountsFollowTheInterfaceNotTheSystem)
{
    const QLocale system = QLocale();
    // Every QLocale() built from here on is US English and writes 1234 as "1,234".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* language;
        QLocale::Language written;
        // Only what follows the number; the number itself is formatted at run time, since the
        // separator comes from Qt's locale data.
        const char* rest;
    } cases[] = {
        {"de", QLocale::German, " Dateien in /d konnten nicht gelesen werden:"},
        {"fr", QLocale::French, " fichiers de /d n'ont pas pu être lus\u00a0:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const Catalogue catalogue(c.language);
        // Four digits are needed: below 1000 there is no grouping, and the languages would write
        // the count alike.
        const QString thousands = QLocale(c.written).toString(1234);
        // If both locales wrote 1234 the same way, the next check could not tell which one was
        // used.
        ASSERT_NE(thousands, QLocale().toString(1234));
        EXPECT_EQ(firstLine(ImageManager::unreadableDicomText(QStringLiteral("/d"), unreadable(1234))),
                  thousands + QString::fromUtf8(c.rest));
        EXPECT_EQ(QLocale(), QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale is shared by the whole process, so later tests would otherwise run with
    // US English.
    QLocale::setDefault(system);
}
