// One progress for each DICOM command: its delay counts from the command's
// start, not from each scan or volume; its bar runs over the work of the
// whole command, the scan a small part of it, and never goes back; it
// names the series it loads; it is modal once shown, and its Cancel works
// at the scan and at any volume's load; input given before it shows shows
// it at once instead of starting something else.
#include "files/dicom/DicomCommandProgress.h"
#include "files/dicom/DicomReader.h"
#include "files/dicom/DicomTestHooks.h"
#include "dialoghelper.h"
#include "../files/dicom/dicom_test_support.h"
#include "mainwindow_test_support.h"
#include "testutil.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using mainwindowtest::answerFolderDialog;

namespace {

using dialoghelper::q;

// The command's clock, moved by the test alone.
class TestClock
{
public:
    TestClock()
    {
        DicomCommandProgress::setClock([this] { return now; });
    }
    ~TestClock() { DicomCommandProgress::setClock(nullptr); }
    qint64 now = 0;
};

// One report as the probe saw it, with the dialog as it stood then.
struct Seen {
    DicomProgressPoint point;
    size_t unit, done, total;
    bool visible;
    int value, maximum;
    QString label;
};

class DicomProgress : public mainwindowtest::WindowTest
{
protected:
    void SetUp() override
    {
        mainwindowtest::WindowTest::SetUp();
        // Six echo times of 5 slices: six volumes, each loaded quickly.
        exam_ = dir_.file("exam");
        ASSERT_EQ(dicomtest::makeEchoExam(
                      exam_, "{\"echoes\":[\"10\",\"20\",\"30\",\"40\",\"50\",\"60\"]}").size(),
                  30u);
    }
    void TearDown() override
    {
        setDicomProgressProbe(nullptr);
        mainwindowtest::WindowTest::TearDown();
    }
    QProgressDialog* dialog()
    {
        const QList<QProgressDialog*> all = window().findChildren<QProgressDialog*>();
        return all.isEmpty() ? nullptr : all.first();
    }
    // Runs the plain command, answering the question with OK; onReport is
    // told of every report (before the progress handles it).
    void openPlain(const std::function<void(const Seen&)>& onReport, bool question = true)
    {
        DialogAnswerer answers;
        answerFolderDialog(answers, q(exam_));
        if (question)
            answers.pressStandardButton(QMessageBox::Ok);
        run("Open &Dicom Series ...", answers, onReport);
    }
    // Runs a command whose dialogs answers answers, seeing every report.
    void run(const char* command, DialogAnswerer& answers, const std::function<void(const Seen&)>& onReport)
    {
        setDicomProgressProbe([this, onReport](DicomProgressPoint p, size_t unit, size_t done, size_t total) {
            QProgressDialog* d = dialog();
            const Seen seen{p, unit, done, total, d && d->isVisible(), d ? d->value() : -1,
                            d ? d->maximum() : -1, d ? d->labelText() : QString()};
            seen_.push_back(seen);
            onReport(seen);
        });
        dicomtest::CoutCapture quiet;
        testing::internal::CaptureStderr();
        trigger(command);
        EXPECT_TRUE(answers.waitUntilDone());
        testing::internal::GetCapturedStderr();
        dialoghelper::expectAllAnswered(answers);
        setDicomProgressProbe(nullptr);
    }
    std::string exam_;
    std::vector<Seen> seen_;
    testutil::TempDir dir_;
};

} // namespace

// The scan and every volume take 300 ms of the command's clock each, less
// than the delay: the dialog shows once the command as a whole has lasted
// the delay (at the third volume), stays for every later volume, is modal,
// and its bar only rises, over the scan and all six volumes.
TEST_F(DicomProgress, TheDelayCountsFromTheCommandsStartAndTheBarNeverGoesBack)
{
    TestClock clock;
    openPlain([&](const Seen& s) {
        const bool stepStarts = (s.point == DicomProgressPoint::Scan && seen_.size() == 1) ||
                                s.point == DicomProgressPoint::UnitStart;
        if (stepStarts)
            clock.now += 300;
        if (dialog() && dialog()->isVisible()) {
            EXPECT_EQ(dialog()->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(QApplication::activeModalWidget(), dialog());
        }
    });
    EXPECT_EQ(manager()->imageCount(), 6);
    // Reports are seen before the progress takes them: the one that starts
    // the third volume (900 ms after the scan's 300) shows the dialog.
    bool anyShown = false;
    int lastValue = -1;
    double lastFraction = 0;
    for (const Seen& s : seen_) {
        SCOPED_TRACE(testing::Message() << int(s.point) << " unit " << s.unit << " " << s.done << "/" << s.total);
        if (s.point == DicomProgressPoint::UnitStart) {
            EXPECT_EQ(s.visible, s.unit >= 3);
        }
        if (!s.visible)
            continue;
        anyShown = true;
        EXPECT_GE(s.value, lastValue);
        const double fraction = double(s.value) / s.maximum;
        EXPECT_GE(fraction, lastFraction);
        EXPECT_LE(s.value, s.maximum);
        lastValue = s.value;
        lastFraction = fraction;
    }
    EXPECT_TRUE(anyShown);
    EXPECT_LE(lastValue, DicomCommandProgress::kBarRange);
    // Gone with the command.
    EXPECT_EQ(dialog(), nullptr);
}

// Six echo times of one series and, before them by UID, a series refused
// as a whole (its files repeat positions): the dialog names the series it
// loads, counting the refused one among the folder's seven, and its bar
// gives the scan of 36 headers a small part of the work, each of the six
// volumes more than that. The import with the input filter names the
// series it loads among the folder's two.
TEST_F(DicomProgress, TheBarWeighsTheScanBelowTheLoadsAndTheLabelNamesEachSeries)
{
    const std::string refused = dir_.file("refused");
    ASSERT_EQ(dicomtest::makeEchoExam(refused, "{\"echoes\":[\"20\",\"20\"],\"positions\":3,"
                                               "\"uid\":\"1.2.826.0.1.3680043.2.1125.3\"}")
                  .size(),
              6u);
    for (const auto& entry : std::filesystem::directory_iterator(refused))
        std::filesystem::rename(entry.path(), exam_ + "/R" + entry.path().filename().string());
    TestClock clock;
    const auto shown = [&](const Seen&) { clock.now = DicomCommandProgress::kShowAfterMs; };
    openPlain(shown);
    EXPECT_EQ(manager()->imageCount(), 6);
    const char* const echoes[] = {"10", "20", "30", "40", "50", "60"};
    // A report is seen before the progress takes it: the first report of a
    // volume's load shows the bar as it stood when the volume began.
    std::vector<double> atStart;
    for (const Seen& s : seen_) {
        if (s.point == DicomProgressPoint::Scan)
            continue;
        SCOPED_TRACE(s.unit);
        ASSERT_LT(s.unit, 6u);
        EXPECT_EQ(s.label.toStdString(), QString("Loading data\u00a0…\nSeries %1 of 7 (echo time %2 ms)")
                                             .arg(s.unit + 2)
                                             .arg(echoes[s.unit])
                                             .toStdString());
        if (s.point == DicomProgressPoint::Unit && atStart.size() == s.unit) {
            ASSERT_TRUE(s.visible);
            atStart.push_back(double(s.value) / s.maximum);
        }
    }
    ASSERT_EQ(atStart.size(), 6u);
    const double scan = atStart[0];
    EXPECT_LT(scan, 0.1);
    for (size_t i = 1; i < atStart.size(); ++i)
        EXPECT_GT(atStart[i] - atStart[i - 1], scan) << "volume " << i - 1;

    seen_.clear();
    DialogAnswerer answers;
    answerFolderDialog(answers, q(exam_));
    answers.then([](QWidget* w) {  // the series: the exam's, the second by UID
                auto* list = w->findChild<QListWidget*>();
                ASSERT_NE(list, nullptr);
                list->setCurrentRow(1);
                w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            })
        .pressStandardButton(QMessageBox::Ok)   // the echo time
        .pressStandardButton(QMessageBox::Ok);  // the slice distance
    run("Open Dicom Series with Input Filter ...", answers, shown);
    EXPECT_EQ(manager()->imageCount(), 7);
    bool loadSeen = false;
    for (const Seen& s : seen_)
        if (s.point == DicomProgressPoint::Unit && s.done > 0) {
            loadSeen = true;
            EXPECT_EQ(s.label.toStdString(), "Loading data\u00a0…\nSeries 2 of 2");
        }
    EXPECT_TRUE(loadSeen);
}

// Cancel at the scan, at the first volume, at a middle one and at the last:
// the dialog is up by then (the command has lasted its delay), the volumes
// loaded before stay, nothing more is loaded, and no box follows.
TEST_F(DicomProgress, CancelWorksAtTheScanAndAtAnyVolume)
{
    struct Case {
        const char* what;
        DicomProgressPoint point;
        size_t unit;
        bool question;
        int loaded;
    } cases[] = {
        {"at the scan", DicomProgressPoint::Scan, 0, false, 0},
        {"at the first volume", DicomProgressPoint::Unit, 0, true, 0},
        {"at a middle volume", DicomProgressPoint::UnitStart, 3, true, 3},
        {"at the last volume", DicomProgressPoint::Unit, 5, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (manager()->imageCount() > 0)
            manager()->removeImage(manager()->index(0, 0));
        seen_.clear();
        TestClock clock;
        bool cancelled = false;
        bool visibleAtCancel = false;
        openPlain([&](const Seen& s) {
            // The delay has passed by the scan's first report.
            clock.now = DicomCommandProgress::kShowAfterMs;
            if (cancelled || s.point != c.point || s.unit != c.unit || !s.visible)
                return;
            visibleAtCancel = true;
            cancelled = true;
            dialog()->cancel();
        }, c.question);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(visibleAtCancel);
        EXPECT_EQ(manager()->imageCount(), c.loaded);
        EXPECT_EQ(dialog(), nullptr);
    }
}

// A key the user presses before the dialog shows starts nothing else: it
// shows the dialog at once, though the delay has not passed, so the user
// sees why; its Cancel then ends the load.
TEST_F(DicomProgress, InputBeforeTheDialogShowsShowsIt)
{
    TestClock clock;  // stands still: the delay never passes on its own
    bool pressed = false, cancelled = false;
    bool visibleBeforeKey = true;
    openPlain([&](const Seen& s) {
        if (s.point != DicomProgressPoint::Unit || s.unit != 1)
            return;
        if (!pressed) {
            pressed = true;
            visibleBeforeKey = s.visible;
            // The accelerator of the File menu.
            QTest::keyClick(&window(), Qt::Key_F, Qt::AltModifier);
            return;
        }
        if (s.visible && !cancelled) {
            cancelled = true;
            dialog()->cancel();
        }
    });
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(visibleBeforeKey);
    EXPECT_TRUE(cancelled);
    EXPECT_LT(manager()->imageCount(), 6);
    for (QMenu* menu : window().findChildren<QMenu*>())
        EXPECT_FALSE(menu->isVisible()) << menu->title().toStdString();
}

// The dialog keeps its width, and Cancel its place, while its label changes
// from a short text to one longer than the dialog.
TEST_F(DicomProgress, TheDialogKeepsItsWidthWhileItsLabelChanges)
{
    DicomCommandProgress progress(&window(), QStringLiteral("Opening"), QStringLiteral("Checking …"));
    QProgressDialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    QPushButton* cancel = shown->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    const int width = shown->width();
    const QPoint at = cancel->mapTo(shown, QPoint(0, 0));
    for (const QString& label :
         {QStringLiteral("Loading data …\nSeries 1 of 2 (echo time 10 ms)"),
          QStringLiteral("Loading data …\n") + QString(120, QLatin1Char('W')), QStringLiteral("…")}) {
        SCOPED_TRACE(label.toStdString());
        progress.setLabelText(label);
        QApplication::processEvents();
        EXPECT_EQ(shown->width(), width);
        EXPECT_EQ(cancel->mapTo(shown, QPoint(0, 0)).x(), at.x());
    }
    progress.finish();
}
