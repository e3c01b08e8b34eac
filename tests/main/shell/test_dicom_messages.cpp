// What the File > Open Dicom Series command says about what it does not
// load, in the language of the window: a refused echo time is named with
// its echo time and not counted in the question, a damaged file's reason
// comes from the reader's code, a folder whose every series is refused says
// why, and numbers follow the interface language.
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomReasons.h"
#include "dialoghelper.h"
#include "../files/dicom/dicom_test_support.h"
#include "mainwindow_test_support.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using dialoghelper::DialogAnswerer;
using dialoghelper::DialogRecord;
using mainwindowtest::answerFolderDialog;

namespace {

using dialoghelper::q;

// The program's catalogue of a language for the life of a scope ("en":
// none, the texts as written).
class Language
{
public:
    explicit Language(const char* language)
    {
        if (QLatin1String(language) == QLatin1String("en"))
            return;
        loaded_ = translator_.load(QLatin1String(language), QCoreApplication::applicationDirPath());
        EXPECT_TRUE(loaded_) << language;
        if (loaded_)
            QCoreApplication::installTranslator(&translator_);
    }
    ~Language()
    {
        if (loaded_)
            QCoreApplication::removeTranslator(&translator_);
    }

private:
    QTranslator translator_;
    bool loaded_ = false;
};

// A box's texts in the rules of their language: every line a whole
// sentence (or a heading ending in ":"); in French a no-break space before
// ":", ";", "?" and "!", and no capital after a colon unless a name follows.
void expectTypography(const char* language, const DialogRecord& box)
{
    const QStringList lines = (box.text + QLatin1Char('\n') + box.informativeText).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.isEmpty() || line == QStringLiteral("\u2026"))
            continue;
        const QChar last = line.at(line.size() - 1);
        EXPECT_TRUE(last == QLatin1Char('.') || last == QLatin1Char(':')) << line.toStdString();
        if (QLatin1String(language) != QLatin1String("fr"))
            continue;
        for (int i = 1; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char(':') || c == QLatin1Char(';') || c == QLatin1Char('?') || c == QLatin1Char('!'))
                EXPECT_EQ(line.at(i - 1), QChar(0x00a0)) << line.toStdString();
        }
        // "Série 1 sur 3 : aucun fichier …", never ": Aucun".
        static const QRegularExpression capitalAfterColon(QStringLiteral("\u00a0: [A-Z\u00c0-\u00dd][a-z\u00e0-\u00fd]"));
        EXPECT_FALSE(line.contains(capitalAfterColon)) << line.toStdString();
    }
}

class DicomMessages : public mainwindowtest::WindowTest
{
protected:
    // Runs the plain command on folder, answering its boxes with OK; what
    // they showed.
    QList<DialogRecord> openPlain(const std::string& folder, int boxes)
    {
        DialogAnswerer answers;
        answerFolderDialog(answers, q(folder));
        for (int k = 0; k < boxes; ++k)
            answers.pressStandardButton(QMessageBox::Ok);
        dicomtest::CoutCapture quiet;
        trigger("Open &Dicom Series ...");
        EXPECT_TRUE(answers.waitUntilDone());
        dialoghelper::expectAllAnswered(answers);
        return answers.seen().mid(1);
    }
    void clear()
    {
        while (manager()->imageCount() > 0)
            manager()->removeImage(manager()->index(0, 0));
    }
    testutil::TempDir dir_;
};

} // namespace

// Three echo times, the first of which misses its middle slice: the question
// counts the two that load and names the refused one by its echo time, with
// the decimal separator of the window's language; the report of the load
// names it again.
TEST_F(DicomMessages, TheQuestionCountsWhatLoadsAndNamesTheRefusedEchoTime)
{
    const std::string exam = dir_.file("echoes");
    ASSERT_EQ(dicomtest::makeEchoExam(exam, "{\"echoes\":[\"4.5\",\"9\",\"13.5\"]}").size(), 15u);
    ASSERT_EQ(0, std::remove((exam + "/IM0003.dcm").c_str()));
    struct Case {
        const char* language;
        const char* question;
        const char* notLoaded;
        const char* unit;
        const char* refused;
    } cases[] = {
        {"en", "2 DICOM series will be loaded.", "Not loaded:\n", "Series 1 of 3 (echo time 4.5 ms): ",
         "1 DICOM series in %1 could not be loaded."},
        {"de", "2 DICOM-Serien werden geladen.", "Nicht geladen:\n", "Serie 1 von 3 (Echozeit 4,5 ms): ",
         "1 DICOM-Serie in %1 konnte nicht geladen werden."},
        {"fr", "2 séries DICOM seront chargées.", "Non chargées\u00a0:\n",
         "Série 1 sur 3 (temps d\u2019écho 4,5 ms)\u00a0: ", "1 série DICOM de %1 n'a pas pu être chargée."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        clear();
        Language language(c.language);
        const QList<DialogRecord> boxes = openPlain(exam, 2);
        ASSERT_EQ(boxes.size(), 2);
        const QString unit = QString::fromUtf8(c.unit);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.question));
        EXPECT_TRUE(boxes[0].informativeText.startsWith(QString::fromUtf8(c.notLoaded) + unit))
            << boxes[0].informativeText.toStdString();
        EXPECT_TRUE(boxes[1].informativeText.startsWith(unit)) << boxes[1].informativeText.toStdString();
        // The headline of a series refused by its load is the one of a
        // series refused before it.
        EXPECT_EQ(boxes[1].text, QString::fromUtf8(c.refused).arg(q(exam)));
        for (const DialogRecord& box : boxes)
            expectTypography(c.language, box);
        EXPECT_EQ(manager()->imageCount(), 2);
    }
}

// A series whose middle file is cut short after its UID: the only series
// of the folder is refused, and the box says so with the reader's reason
// in the window's language, never "No DICOM series could be found".
TEST_F(DicomMessages, AFolderWhoseEverySeriesIsRefusedSaysWhy)
{
    ASSERT_EQ(0, testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_hostile_dicom.py' '" +
                               dir_.path() + "' > /dev/null"));
    const std::string gap = dir_.file("gap");
    struct Case {
        const char* language;
        const char* text;
        const char* reason;  // of the damaged file
    } cases[] = {
        {"en", "1 DICOM series in %1 could not be loaded.", "(truncated or damaged file)"},
        {"de", "1 DICOM-Serie in %1 konnte nicht geladen werden.",
         "(abgeschnittene oder beschädigte Datei)"},
        {"fr", "1 série DICOM de %1 n'a pas pu être chargée.", "(fichier tronqué ou endommagé)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Language language(c.language);
        const QList<DialogRecord> boxes = openPlain(gap, 1);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.text).arg(q(gap)));
        EXPECT_TRUE(boxes[0].informativeText.contains(q(gap + "/slice2.dcm")))
            << boxes[0].informativeText.toStdString();
        EXPECT_TRUE(boxes[0].informativeText.contains(QString::fromUtf8(c.reason)))
            << boxes[0].informativeText.toStdString();
        // The damaged file is named once, with its reason, as a sentence.
        EXPECT_EQ(boxes[0].informativeText.count(QStringLiteral("slice2.dcm")), 1)
            << boxes[0].informativeText.toStdString();
        EXPECT_TRUE(boxes[0].informativeText.endsWith(QLatin1Char('.'))) << boxes[0].informativeText.toStdString();
        expectTypography(c.language, boxes[0]);
        EXPECT_EQ(manager()->imageCount(), 0);
    }
}

// A folder left by a save that was cut off (a backup of a file it
// replaced lies beside the slices): the headline says so, not that no
// series was found, and the reason below it is a whole sentence, in the
// window's language.
TEST_F(DicomMessages, AFolderLeftByACutOffSaveSaysSo)
{
    const std::string folder = dir_.file("cut-off");
    ASSERT_EQ(dicomtest::makeEchoExam(folder, "{\"echoes\":[\"9\"]}").size(), 5u);
    ASSERT_TRUE(testutil::writeFile(folder + "/.IM0001.dcm.a1b2c3.replaced", std::string(200, 'x')));
    struct Case {
        const char* language;
        const char* text;
        const char* reason;  // how the reason begins
    } cases[] = {
        {"en", "The DICOM files in %1 were not loaded: a save into the folder was cut off.", "A save into "},
        {"de", "Die DICOM-Dateien in %1 wurden nicht geladen: Ein Speichern in den Ordner wurde abgebrochen.",
         "Ein Speichern nach "},
        {"fr", "Les fichiers DICOM de %1 n\u2019ont pas été chargés\u00a0: un enregistrement dans le dossier a "
               "été interrompu.", "Un enregistrement dans "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Language language(c.language);
        const QList<DialogRecord> boxes = openPlain(folder, 1);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.text).arg(q(folder)));
        EXPECT_TRUE(boxes[0].informativeText.startsWith(QString::fromUtf8(c.reason)))
            << boxes[0].informativeText.toStdString();
        EXPECT_TRUE(boxes[0].informativeText.contains(QStringLiteral(".IM0001.dcm.a1b2c3.replaced")))
            << boxes[0].informativeText.toStdString();
        expectTypography(c.language, boxes[0]);
        EXPECT_EQ(manager()->imageCount(), 0);
    }
}
