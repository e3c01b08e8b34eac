// One progress for each DICOM command: its delay counts from the command's
// start, not from each scan or volume; its bar runs over every file the
// command reads and never goes back; it is modal once shown, and its Cancel
// works at the scan and at any volume's load; input given before it shows
// shows it at once instead of starting something else.
#include "files/DicomCommandProgress.h"
#include "files/DicomReader.h"
#include "files/DicomTestHooks.h"
#include "dialoghelper.h"
#include "../files/dicom_test_support.h"
#include "mainwindow_test_support.h"
#include "testutil.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QtTest/QTest>

#include <gtest/gtest.h>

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
        setDicomProgressProbe([this, onReport](DicomProgressPoint p, size_t unit, size_t done, size_t total) {
            QProgressDialog* d = dialog();
            const Seen seen{p, unit, done, total, d && d->isVisible(), d ? d->value() : -1,
                            d ? d->maximum() : -1};
            seen_.push_back(seen);
            onReport(seen);
        });
        DialogAnswerer answers;
        answerFolderDialog(answers, q(exam_));
        if (question)
            answers.pressStandardButton(QMessageBox::Ok);
        dicomtest::CoutCapture quiet;
        trigger("Open &Dicom Series ...");
        EXPECT_TRUE(answers.waitUntilDone());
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
    // The bar's end: the 30 files scanned and the 30 loaded.
    EXPECT_LE(lastValue, 60);
    // Gone with the command.
    EXPECT_EQ(dialog(), nullptr);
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
