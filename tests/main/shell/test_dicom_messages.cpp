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
    } cases[] = {
        {"en", "2 DICOM series will be loaded.", "Not loaded:\n", "Series 1 of 3 (echo time 4.5 ms): "},
        {"de", "2 DICOM-Serien werden geladen.", "Nicht geladen:\n", "Serie 1 von 3 (Echozeit 4,5 ms): "},
        {"fr", "2 séries DICOM seront chargées.", "Non chargées :\n",
         "Série 1 sur 3 (temps d\u2019écho 4,5 ms) : "},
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
        {"en", "None of the DICOM series in %1 can be loaded.", "(truncated or damaged file)"},
        {"de", "Keine der DICOM-Serien in %1 kann geladen werden.",
         "(abgeschnittene oder beschädigte Datei)"},
        {"fr", "Aucune des séries DICOM de %1 ne peut être chargée.", "(fichier tronqué ou endommagé)"},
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
        EXPECT_EQ(manager()->imageCount(), 0);
    }
}
