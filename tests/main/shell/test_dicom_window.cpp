// The window's DICOM commands as the user meets them: one scan of the
// folder per command (each file's header read once), a progress dialog that
// shows only while work is under way (never over the question, however long
// the user takes), Cancel at any point stopping the load without a word and
// keeping what was finished, and the files that could not be read named in
// the box that reports the load.
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomTestHooks.h"
#include "dialoghelper.h"
#include "../files/dicom/dicom_test_support.h"
#include "mainwindow_test_support.h"
#include "testutil.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using dialoghelper::DialogAnswerer;
using dialoghelper::DialogRecord;
using mainwindowtest::answerFolderDialog;

namespace {

using dialoghelper::q;

// The probe for a test's span: cancels through the window's progress
// dialog, as its Cancel button does, the first time `when` holds.
class CancelWhen
{
public:
    CancelWhen(MainWindow& window, std::function<bool(DicomProgressPoint, size_t, size_t, size_t)> when)
    {
        setDicomProgressProbe([this, &window, when](DicomProgressPoint p, size_t unit, size_t done, size_t total) {
            if (done_ || !when(p, unit, done, total))
                return;
            for (QProgressDialog* dialog : window.findChildren<QProgressDialog*>()) {
                dialog->cancel();
                done_ = true;
            }
        });
    }
    ~CancelWhen() { setDicomProgressProbe(nullptr); }
    bool cancelled() const { return done_; }

private:
    bool done_ = false;
};

class DicomWindow : public mainwindowtest::WindowTest
{
protected:
    QStringList labels()
    {
        QStringList out;
        for (int i = 0; i < manager()->imageCount(); ++i)
            out << manager()->image(i)->label();
        return out;
    }
    // An examination of `echoes` echo times (10, 20, ... ms) at 5 positions.
    std::string echoExam(const std::string& name, int echoes)
    {
        std::string list;
        for (int e = 0; e < echoes; ++e)
            list += (e ? ",\"" : "\"") + std::to_string(10 * (e + 1)) + "\"";
        const std::string folder = dir_.file(name);
        EXPECT_EQ(dicomtest::makeEchoExam(folder, "{\"echoes\":[" + list + "]}").size(),
                  static_cast<size_t>(5 * echoes));
        return folder;
    }
    testutil::TempDir dir_;
};

} // namespace

// Each command reads every header of the folder once: the plain one for its
// count, its question and the load of all 8 echo volumes; the interactive
// one for its lists, its checks and its load.
TEST_F(DicomWindow, EachCommandReadsEveryHeaderOnce)
{
    const std::string exam = echoExam("eight", 8);
    {
        DialogAnswerer answers;
        answerFolderDialog(answers, q(exam));
        answers.pressStandardButton(QMessageBox::Ok); // "8 DICOM series will be loaded."
        resetDicomHeaderReads();
        dicomtest::CoutCapture quiet;
        trigger("Open &Dicom Series ...");
        EXPECT_TRUE(answers.waitUntilDone());
        dialoghelper::expectAllAnswered(answers);
        EXPECT_EQ(answers.seen().value(1).text, "8 DICOM series will be loaded.");
        EXPECT_EQ(manager()->imageCount(), 8);
        EXPECT_EQ(dicomHeaderReads(), 40u);
    }
    {
        DialogAnswerer answers;
        answerFolderDialog(answers, q(exam));
        answers.pressStandardButton(QMessageBox::Ok)  // the series
            .pressStandardButton(QMessageBox::Ok)     // the echo time
            .pressStandardButton(QMessageBox::Ok);    // the slice distance
        resetDicomHeaderReads();
        dicomtest::CoutCapture quiet;
        trigger("Open Dicom Series with Input Filter ...");
        EXPECT_TRUE(answers.waitUntilDone());
        dialoghelper::expectAllAnswered(answers);
        EXPECT_EQ(manager()->imageCount(), 9);
        EXPECT_EQ(dicomHeaderReads(), 40u);
    }
}

// The scan's progress dialog does not outlive the scan: the question stays
// alone on the screen however long the user takes, and OK loads.
TEST_F(DicomWindow, TheQuestionAnsweredAfterFiveSecondsLoadsTheSeries)
{
    const std::string exam = echoExam("three", 3);
    DialogAnswerer answers;
    answerFolderDialog(answers, q(exam));
    QStringList shownWhileAsking;
    answers.then([&](QWidget* w) {
        // The user takes 5 s over the question, the window's events running.
        QTest::qWait(5000);
        for (QProgressDialog* dialog : window().findChildren<QProgressDialog*>())
            if (dialog->isVisible())
                shownWhileAsking << dialog->labelText();
        if (QApplication::activeModalWidget() != w)
            shownWhileAsking << QStringLiteral("the question is not the active modal widget");
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Ok)->click();
    });
    dicomtest::CoutCapture quiet;
    trigger("Open &Dicom Series ...");
    EXPECT_TRUE(answers.waitUntilDone());
    dialoghelper::expectAllAnswered(answers);
    EXPECT_EQ(answers.seen().value(1).text, "3 DICOM series will be loaded.");
    EXPECT_TRUE(shownWhileAsking.isEmpty()) << shownWhileAsking.join(", ").toStdString();
    EXPECT_EQ(labels(), QStringList({"Knee^Echo (tE = 10 ms)", "Knee^Echo (tE = 20 ms)", "Knee^Echo (tE = 30 ms)"}));
    for (QProgressDialog* dialog : window().findChildren<QProgressDialog*>())
        EXPECT_FALSE(dialog->isVisible());
}

// Cancel at the scan, between two volumes or inside one: the load stops
// there, the volumes finished before stay, nothing half-built is added, and
// no box follows.
TEST_F(DicomWindow, CancelStopsTheLoadKeepingWhatWasFinishedWithoutAWord)
{
    const std::string exam = echoExam("cancel", 3);
    struct Case {
        const char* what;
        const char* command;
        std::function<bool(DicomProgressPoint, size_t, size_t, size_t)> when;
        bool question;  // the count is asked about before the load
        int interactiveSteps;
        QStringList loaded;
    };
    const Case cases[] = {
        {"plain, at the scan", "Open &Dicom Series ...",
         [](DicomProgressPoint p, size_t, size_t, size_t) { return p == DicomProgressPoint::Scan; }, false, 0, {}},
        {"plain, between units", "Open &Dicom Series ...",
         [](DicomProgressPoint p, size_t unit, size_t, size_t) {
             return p == DicomProgressPoint::UnitStart && unit == 1;
         },
         true, 0, {"Knee^Echo (tE = 10 ms)"}},
        {"plain, inside a unit", "Open &Dicom Series ...",
         // The second run of the unit: its first file is already in place.
         [](DicomProgressPoint p, size_t unit, size_t, size_t total) {
             return p == DicomProgressPoint::Unit && unit == 1 && total > 1;
         },
         true, 0, {"Knee^Echo (tE = 10 ms)"}},
        {"interactive, at the scan", "Open Dicom Series with Input Filter ...",
         [](DicomProgressPoint p, size_t, size_t, size_t) { return p == DicomProgressPoint::Scan; }, false, 0, {}},
        {"interactive, inside the load", "Open Dicom Series with Input Filter ...",
         [](DicomProgressPoint p, size_t, size_t, size_t total) {
             return p == DicomProgressPoint::Unit && total > 1;
         },
         false, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (manager()->imageCount() > 0)
            manager()->removeImage(manager()->index(0, 0));
        DialogAnswerer answers;
        answerFolderDialog(answers, q(exam));
        if (c.question)
            answers.pressStandardButton(QMessageBox::Ok);
        for (int k = 0; k < c.interactiveSteps; ++k)
            answers.pressStandardButton(QMessageBox::Ok);
        CancelWhen cancel(window(), c.when);
        dicomtest::CoutCapture quiet;
        trigger(c.command);
        EXPECT_TRUE(answers.waitUntilDone());
        EXPECT_TRUE(cancel.cancelled());
        // Nothing shown beyond the questions: no warning, no "cancelled".
        dialoghelper::expectAllAnswered(answers);
        EXPECT_EQ(labels(), c.loaded);
        EXPECT_EQ(quiet.text().find("Could not load"), std::string::npos) << quiet.text();
        for (QProgressDialog* dialog : window().findChildren<QProgressDialog*>())
            EXPECT_FALSE(dialog->isVisible());
    }
}

// A file of the folder that could not be read is named in the box that
// says why nothing can be loaded, beside the series refused because of it.
TEST_F(DicomWindow, TheReportNamesTheFilesThatCouldNotBeRead)
{
    const std::string folder = dir_.file("damaged");
    dicomtest::makeSeries(folder, "{\"files\":[{\"position\":[0,0,0]},{\"position\":[0,0,1]},"
                                  "{\"position\":[0,0,2]},{\"position\":[0,0,3]}]}");
    const std::string bytes = testutil::readFile(folder + "/f002.dcm");
    ASSERT_TRUE(testutil::writeFile(folder + "/f002.dcm", bytes.substr(0, 150)));
    DialogAnswerer answers;
    answerFolderDialog(answers, q(folder));
    answers.pressStandardButton(QMessageBox::Ok);
    dicomtest::CoutCapture quiet;
    trigger("Open &Dicom Series ...");
    EXPECT_TRUE(answers.waitUntilDone());
    dialoghelper::expectAllAnswered(answers);
    ASSERT_EQ(answers.seen().size(), 2);
    const DialogRecord& box = answers.seen()[1];
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, "1 DICOM series in " + q(folder) + " could not be loaded.");
    EXPECT_EQ(box.informativeText,
              "Series 1 of 1: No file lies at 2 mm along the slice normal (between f001.dcm and f003.dcm): the "
              "slices would have a gap.\n1 file(s) in " + q(folder) +
                  " could not be read:\nf002.dcm: the DICOM reader stopped on it (damaged file).");
    EXPECT_EQ(manager()->imageCount(), 0);
}

// The last file of a series lost before its series is known (0 bytes, as an
// interrupted copy leaves it; its reader killed each time the scan read it,
// twice and twice again when the scan tried it once more):
// the series loads one short, and both commands name the file with why and
// say that the series may lack it.
TEST_F(DicomWindow, ALastFileLostBeforeItsSeriesIsKnownIsNamedByBothCommands)
{
    struct Case {
        const char* what;
        const char* fault;  // how the test reader fails on the last file, "" for none
        const char* reason;
    } cases[] = {
        {"0 bytes", "", "is empty"},
        {"its reader killed each time", "worker", "the DICOM reader was ended by signal 9 each time it read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir_.file(std::string("lost-") + (*c.fault ? c.fault : "empty"));
        dicomtest::makeSeries(folder, "{\"patient\":\"Doe^Jane\",\"files\":[{},{},{},{},{}]}");
        const std::string last = folder + "/f004.dcm";
        if (!*c.fault)
            ASSERT_TRUE(testutil::writeFile(last, std::string()));
        const QString named = QStringLiteral("\nf004.dcm: ") + QString::fromUtf8(c.reason);
        const QString mayLack = QStringLiteral("1 file(s) of its folder that could not be read may belong to it.");

        for (const char* command : {"Open &Dicom Series ...", "Open Dicom Series with Input Filter ..."}) {
            SCOPED_TRACE(command);
            const bool plain = QLatin1String(command).startsWith(QLatin1String("Open &"));
            testutil::TempDir counter;
            std::unique_ptr<dicomtest::TestReader> reader;
            if (*c.fault)
                reader.reset(new dicomtest::TestReader(std::string(c.fault) + ":4:" + counter.file("count") + ":" + last));
            DialogAnswerer answers;
            answerFolderDialog(answers, q(folder));
            if (!plain)
                answers.pressStandardButton(QMessageBox::Ok)  // Select Series: its only row
                    .pressStandardButton(QMessageBox::Ok);    // the slice distance as offered
            answers.pressStandardButton(QMessageBox::Ok);     // the report
            dicomtest::CoutCapture quiet;
            testing::internal::CaptureStderr();
            // The command runs to its end within trigger: a box it did not
            // show is a step left.
            trigger(command);
            testing::internal::GetCapturedStderr();
            dialoghelper::expectAllAnswered(answers);
            if (*c.fault) {
                EXPECT_EQ(testutil::readFile(counter.file("count")).size(), 4u);
            }
            reader.reset();

            ASSERT_EQ(manager()->imageCount(), 1);
            EXPECT_EQ(dynamic_cast<VaroImageObject*>(manager()->image(0))->image()->getDepth(), 4);
            ASSERT_FALSE(answers.seen().isEmpty());
            const DialogRecord& report = answers.seen().back();
            EXPECT_EQ(report.icon, QMessageBox::Warning);
            const QString all = report.text + QLatin1Char('\n') + report.informativeText;
            EXPECT_TRUE(all.contains(QStringLiteral("1 file(s) in ") + q(folder) + QStringLiteral(" could not be read:") + named))
                << all.toStdString();
            EXPECT_TRUE(all.contains(mayLack)) << all.toStdString();
            manager()->removeImage(manager()->index(0, 0));
        }
    }
}

// Files of another series that could not be read (their series known, all
// of it damaged) are named once in the report of "Open Dicom Series", and
// the series that loads is not said to lack them.
TEST_F(DicomWindow, DamagedFilesOfAnotherSeriesAreNamedOnceAndLackedByNone)
{
    const std::string folder = dir_.file("other-damaged");
    dicomtest::makeSeries(folder, "{\"files\":[{},{},{},{\"name\":\"b0.dcm\",\"uid\":\"1.2.826.0.1.3680043.2.1125.8\"},"
                                  "{\"name\":\"b1.dcm\",\"uid\":\"1.2.826.0.1.3680043.2.1125.8\"}]}");
    for (const char* name : {"/b0.dcm", "/b1.dcm"}) {
        const std::string bytes = testutil::readFile(folder + name);
        ASSERT_TRUE(testutil::writeFile(folder + name, bytes.substr(0, bytes.size() - 10)));
    }
    DialogAnswerer answers;
    answerFolderDialog(answers, q(folder));
    answers.pressStandardButton(QMessageBox::Ok);  // the report
    dicomtest::CoutCapture quiet;
    trigger("Open &Dicom Series ...");
    dialoghelper::expectAllAnswered(answers);
    ASSERT_EQ(manager()->imageCount(), 1);
    ASSERT_EQ(answers.seen().size(), 2);
    const DialogRecord& report = answers.seen()[1];
    const QString all = report.text + QLatin1Char('\n') + report.informativeText;
    EXPECT_EQ(all.count(QStringLiteral("could not be read:")), 1) << all.toStdString();
    // Each damaged file once: in its series' refusal or in the list of
    // files that could not be read, never in both.
    EXPECT_EQ(all.count(QStringLiteral("b0.dcm: ")), 1) << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("b1.dcm: ")), 1) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("may belong"))) << all.toStdString();
}
