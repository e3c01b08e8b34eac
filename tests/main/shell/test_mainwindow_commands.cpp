// The File and Image commands of the main window, run through their actions
// with the real dialogs answered from their own event loops.
#include "mainwindow_test_support.h"

#include "segmentation/EdgePointExtractor.h"
#include "files/ImageObjectSerializers.h"
#include "views/QStackedSliceViewer.h"
#include "views/SliceSelector.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"
#include "segmentation/TriMesh.h"

#include "dialoghelper.h"
#include "testutil.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <filesystem>
#include <memory>
#include <sstream>

using namespace mainwindowtest;
using dialoghelper::DialogAnswerer;
using dialoghelper::DialogRecord;

namespace {

using dialoghelper::q;

// Writes `count` slices of 6 x 5 voxels of one series into folder.
bool makeSeries(const QString& folder, const char* patient, const char* uid, int count,
                const char* prefix = "slice")
{
    // Succeeds as well when the folder exists, so repeated calls can put several series into one
    // folder. They then need different prefixes, or the files of one series would overwrite those
    // of another.
    QDir().mkpath(folder);
    // The folder and the patient are quoted because paths may hold blanks and "^" stands in the
    // names. The uid and the prefix go in bare, so they must be plain words. The result is true
    // only when run() returns 0.
    return testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_mr_series.py' '" +
                         folder.toStdString() + "' '" + patient + "' " + uid + " " +
                         std::to_string(count) + " 6 5 " + prefix) == 0;
}

// What a directory dialog was opened with.
struct DirectoryDialogRecord {
    QString title;
    QString directory;
    // Kept only to be compared with the window's address.
    QWidget* parent = nullptr;
    bool showDirsOnly = false;
    bool seen = false;
};

// Answers a directory dialog by typing the path (empty: cancels), recording
// how the dialog was opened; after runs once the dialog has been answered.
void chooseDirectory(DialogAnswerer& answers, const QString& path, DirectoryDialogRecord* record = nullptr,
                     std::function<void()> after = {})
{
    // This runs later, while the dialog is open. The path and the hook are therefore copied, but
    // record is a plain pointer and must still exist when the dialog is answered.
    answers.then([path, record, after](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // A failed ASSERT returns from this lambda only, so the test itself goes on and the dialog
        // stays unanswered.
        ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
        if (record) {
            record->seen = true;
            record->title = dialog->windowTitle();
            // Read before the path is typed, so it is the folder the command opened the dialog
            // with.
            record->directory = dialog->directory().absolutePath();
            record->parent = dialog->parentWidget();
            record->showDirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        }
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // This is the object name inside Qt's own file dialog; a native dialog has no such
            // child. The cast to QDialog below is needed because QFileDialog makes done()
            // protected; the call is virtual and still reaches QFileDialog's version.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(path);
            // Past the dialog's own check that the answer is a folder.
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        }
        // An empty std::function throws when called, hence the test. The hook runs after done()
        // but before the dialog's exec() has returned, so the command finds the file system
        // already changed when it gets the chosen path.
        if (after)
            after();
    });
}

class Commands : public mainwindowtest::WindowTest
{
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
    testutil::TempDir dir_;
};

// Labels in row order with duplicates kept, so comparing the list checks the count and the order
// of the images too.
QStringList labels(ImageManager* manager)
{
    QStringList list;
    for (int i = 0; i < manager->imageCount(); ++i)
        list << manager->image(i)->label();
    return list;
}

} // namespace

// ---------------------------------------------------------------- File

TEST_F(Commands, OpenDicomSeriesCountsAsksAndLoads)
{
    // Makes one folder for each outcome first, then runs the command once per table row and
    // compares the dialogs shown and the number of images loaded.
    const QString base = q(dir_.path());
    QDir().mkpath(base + "/none");
    ASSERT_TRUE(makeSeries(base + "/one", "Doe^One", "1.2.3.1", 2));
    // The literal is split because the b of "bung" is a hex digit and would be read as part of the
    // escape before it.
    ASSERT_TRUE(makeSeries(base + q("/Knie-\xc3\x9c" "bung"), "Doe^Umlaut", "1.2.3.9", 2));
    // The uid also serves as the file prefix, which keeps the three series apart in their common
    // folder.
    for (const char* uid : {"1.2.3.4", "1.2.3.5", "1.2.3.6"})
        ASSERT_TRUE(makeSeries(base + "/three", "Doe^Three", uid, 2, uid));
    ASSERT_TRUE(testutil::writeFile(dir_.file("plain.txt"), "not a folder"));

    struct Case {
        const char* name;
        QString folder;
        // The box that follows the dialog: none, or its answer.
        enum { NoBox, Ok, Cancel, Escape } answer;
        QString boxText;
        // Images in the list afterwards; since the list is emptied before each case, this is also
        // the number the command added.
        int loaded;
    };
    // Only a count above one is announced for confirmation: a single series loads without a box,
    // and three load only after OK. The last row gets a plain file past the dialog, and the
    // command has to ignore it silently.
    const Case cases[] = {
        {"no series", base + "/none", Case::Ok,
         "No DICOM series could be found at this location in the file system.", 0},
        {"one series", base + "/one", Case::NoBox, QString(), 1},
        {"umlaut folder", base + q("/Knie-\xc3\x9c" "bung"), Case::NoBox, QString(), 1},
        {"three, OK", base + "/three", Case::Ok, "3 DICOM series will be loaded.", 3},
        {"three, Cancel", base + "/three", Case::Cancel, "3 DICOM series will be loaded.", 0},
        {"three, Escape", base + "/three", Case::Escape, "3 DICOM series will be loaded.", 0},
        {"cancelled", QString(), Case::NoBox, QString(), 0},
        {"a file", q(dir_.file("plain.txt")), Case::NoBox, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing row 0 moves the others up, so the loop ends with an empty list.
        while (manager()->imageCount() > 0)
            manager()->removeImage(manager()->index(0, 0));
        // A new answerer for each case, so that seen() starts empty and index 0 is the directory
        // dialog, index 1 the box after it.
        DialogAnswerer answers;
        DirectoryDialogRecord record;
        // Answers are used in the order they are queued, so the directory comes before the button
        // press.
        chooseDirectory(answers, c.folder, &record);
        if (c.answer == Case::Ok)
            answers.pressStandardButton(QMessageBox::Ok);
        else if (c.answer == Case::Cancel)
            answers.pressStandardButton(QMessageBox::Cancel);
        else if (c.answer == Case::Escape)
            answers.pressEscape();
        trigger("Open &Dicom Series ...");
        EXPECT_TRUE(answers.waitUntilDone());

        EXPECT_EQ(record.title, "Select a directory containing the series.");
        EXPECT_EQ(record.directory, cwd());
        EXPECT_EQ(record.parent, &window());
        EXPECT_TRUE(record.showDirsOnly);
        // The streamed text is evaluated only when the expectation fails, so first() is not called
        // on an empty list.
        EXPECT_TRUE(answers.unexpected().isEmpty()) << answers.unexpected().first().text.toStdString();
        if (c.answer != Case::NoBox) {
            ASSERT_EQ(answers.seen().size(), 2);
            const DialogRecord& box = answers.seen()[1];
            EXPECT_EQ(box.className, "QMessageBox");
            EXPECT_EQ(box.title, "Tivore");
            EXPECT_EQ(box.text, c.boxText);
            // Picks the announcement for all rows with a box except "no series". "three, Cancel"
            // loads 0 but is not answered with OK, so it still belongs here; "no series" loads 0
            // after OK and takes the other branch.
            if (c.loaded || c.answer != Case::Ok) {
                EXPECT_EQ(box.icon, QMessageBox::Information);
                EXPECT_EQ(box.buttons, QStringList({"OK", "Cancel"}));
                EXPECT_EQ(box.defaultButton, "OK"); // Escape: the "three, Escape" case
            } else {
                EXPECT_EQ(box.icon, QMessageBox::Warning);
                EXPECT_EQ(box.buttons, QStringList({"OK"}));
            }
        } else {
            EXPECT_EQ(answers.seen().size(), 1);
        }
        EXPECT_EQ(manager()->imageCount(), c.loaded);
        // Opening leaves the folder the next dialog starts in.
        EXPECT_EQ(QDir::currentPath(), cwd());
    }
}

TEST_F(Commands, OpenDicomSeriesSurvivesAVanishingFolderAndSkipsACorruptSeries)
{
    const QString base = q(dir_.path());
    ASSERT_TRUE(makeSeries(base + "/gone", "Doe^Gone", "1.2.3.1", 2));
    ASSERT_TRUE(makeSeries(base + "/emptied", "Doe^Emptied", "1.2.3.2", 2));

    // The folder goes as the dialog closes: nothing loaded, nothing shown.
    {
        DialogAnswerer answers;
        // No record is wanted here, only the hook that deletes the folder once the path has been
        // accepted.
        chooseDirectory(answers, base + "/gone", nullptr,
                        [base] { QDir(base + "/gone").removeRecursively(); });
        trigger("Open &Dicom Series ...");
        EXPECT_TRUE(answers.waitUntilDone());
        EXPECT_TRUE(answers.unexpected().isEmpty());
        EXPECT_EQ(manager()->imageCount(), 0);
    }
    // The series goes, the folder stays: no series there.
    {
        DialogAnswerer answers;
        chooseDirectory(answers, base + "/emptied", nullptr, [base] {
            // entryList() returns a finished list, so removing files while looping over it skips
            // none.
            for (const QString& name : QDir(base + "/emptied").entryList(QDir::Files))
                QFile::remove(base + "/emptied/" + name);
        });
        answers.pressStandardButton(QMessageBox::Ok);
        trigger("Open &Dicom Series ...");
        EXPECT_TRUE(answers.waitUntilDone());
        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_EQ(answers.seen()[1].text,
                  "No DICOM series could be found at this location in the file system.");
        EXPECT_EQ(manager()->imageCount(), 0);
    }
    // Three series, one of them cut short: the other two load.
    {
        const QString mixed = base + "/mixed";
        // The prefixes a, b and c give each series its own file names in the shared folder, and
        // let the loop below damage the second series alone.
        ASSERT_TRUE(makeSeries(mixed, "Doe^A", "1.2.3.4", 2, "a"));
        ASSERT_TRUE(makeSeries(mixed, "Doe^B", "1.2.3.5", 2, "b"));
        ASSERT_TRUE(makeSeries(mixed, "Doe^C", "1.2.3.6", 2, "c"));
        for (const char* name : {"/b0000.dcm", "/b0001.dcm"}) {
            const std::string path = (mixed + name).toStdString();
            std::string bytes = testutil::readFile(path);
            // Guards the subtraction below: size() is unsigned, and a file shorter than 30 bytes
            // would wrap around to a huge length.
            ASSERT_GT(bytes.size(), 40u);
            ASSERT_TRUE(testutil::writeFile(path, bytes.substr(0, bytes.size() - 30)));
        }
        DialogAnswerer answers;
        chooseDirectory(answers, mixed);
        answers.pressStandardButton(QMessageBox::Ok)   // "3 DICOM series will be loaded."
            .pressStandardButton(QMessageBox::Ok);    // the one that failed
        // Failure messages printed while stdout is captured would vanish into the captured text.
        // The result of the wait is therefore kept in a variable and checked only after the
        // capture has ended.
        testing::internal::CaptureStdout();
        trigger("Open &Dicom Series ...");
        const bool done = answers.waitUntilDone();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(done);
        dialoghelper::expectAllAnswered(answers);
        // The failed series leaves no gap and no placeholder, and the ones around it keep their
        // order.
        EXPECT_EQ(labels(manager()), QStringList({"Doe^A", "Doe^C"}));
        // The console counts from 0 and the window from 1: "#1" here and "Series 2 of 3" below
        // both mean Doe^B.
        EXPECT_NE(out.find("Could not load series #1 in " + mixed.toStdString()), std::string::npos)
            << out;
        // The window says which series of which folder, the file and why.
        ASSERT_EQ(answers.seen().size(), 3);
        const DialogRecord& failure = answers.seen()[2];
        EXPECT_EQ(failure.className, "QMessageBox");
        EXPECT_EQ(failure.icon, QMessageBox::Warning);
        EXPECT_EQ(failure.title, QCoreApplication::applicationName());
        EXPECT_EQ(failure.text, "1 DICOM series in " + mixed + " could not be loaded.");
        // The prefix stops at "/b000" because both files of the series were cut, and either may be
        // the one named.
        EXPECT_TRUE(failure.informativeText.startsWith("Series 2 of 3: " + mixed + "/b000"))
            << failure.informativeText.toStdString();
        EXPECT_TRUE(failure.informativeText.contains("truncated"))
            << failure.informativeText.toStdString();
    }
}

// A multi-echo examination (3 echo times at 5 positions, one Series UID) is
// announced as 3 series and opens as one volume per echo time; a series
// repeating positions with one echo time is not "no series": the load says
// why it was refused.
TEST_F(Commands, OpenDicomSeriesOpensOneVolumePerEchoTimeAndExplainsARefusal)
{
    // The options are JSON with double quotes inside, so they are passed in single quotes to get
    // through the shell unchanged.
    auto makeExam = [](const std::string& folder, const std::string& options) {
        return testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_echo_exam.py' '" + folder +
                             "' '" + options + "'") == 0;
    };
    ASSERT_TRUE(makeExam(dir_.file("echoes"), "{}"));
    // Two echoes with the same time "20" at 5 positions make 10 files, and the echo time cannot
    // separate them.
    ASSERT_TRUE(makeExam(dir_.file("repeated"), "{\"echoes\":[\"20\",\"20\"],\"description\":\"t2 map\"}"));
    {
        DialogAnswerer answers;
        chooseDirectory(answers, q(dir_.file("echoes")));
        answers.pressStandardButton(QMessageBox::Ok);
        // The captured output is thrown away; the capture only keeps the loader's messages out of
        // the test log.
        testing::internal::CaptureStdout();
        trigger("Open &Dicom Series ...");
        const bool done = answers.waitUntilDone();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(done);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_EQ(answers.seen()[1].text, "3 DICOM series will be loaded.");
        // All three volumes come from one series, so the echo time in the label is what tells them
        // apart.
        EXPECT_EQ(labels(manager()),
                  QStringList({"Knee^Echo (tE = 10 ms)", "Knee^Echo (tE = 40 ms)", "Knee^Echo (tE = 80 ms)"}));
        for (int i = 0; i < manager()->imageCount(); ++i) {
            auto* volume = dynamic_cast<VaroImageObject*>(manager()->image(i));
            ASSERT_NE(volume, nullptr);
            // Depth 5 rather than 15 shows that the echoes were not stacked into one volume. The
            // voxel read next lies in slice 2, so it must be 12000 in the first volume, 22000 in
            // the second and 32000 in the third.
            EXPECT_EQ(volume->image()->getDepth(), 5);
            // Its own echo time: 10000 * (echo + 1) + 1000 * slice + ...
            EXPECT_EQ(volume->image()->getValue(0, 4, 2, 0, 0), 10000 * (i + 1) + 2000);
        }
    }
    // Empties the list, so that the count of 0 at the end speaks for the refused series alone.
    while (manager()->imageCount() > 0)
        manager()->removeImage(manager()->index(0, 0));
    {
        DialogAnswerer answers;
        chooseDirectory(answers, q(dir_.file("repeated")));
        answers.pressStandardButton(QMessageBox::Ok);
        testing::internal::CaptureStdout();
        trigger("Open &Dicom Series ...");
        const bool done = answers.waitUntilDone();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(done);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_EQ(answers.seen()[1].icon, QMessageBox::Warning);
        // The numbers follow from the options above: 2 echoes times 5 positions are 10 files. With
        // 5 files to an echo, the sixth is the first to return to the position of the first, hence
        // the pair named below.
        EXPECT_EQ(answers.seen()[1].text, "The DICOM series t2 map was not loaded: its 10 files share 5 image "
                                          "positions, and they do not split into one volume per echo time.");
        // Why, naming the files; not a command that cannot load it either.
        EXPECT_EQ(answers.seen()[1].informativeText,
                  "IM0001.dcm and IM0006.dcm lie at the same position, 16.0209 mm along the slice normal.");
        EXPECT_EQ(manager()->imageCount(), 0);
    }
    EXPECT_EQ(QDir::currentPath(), cwd());
}

TEST_F(Commands, OpenDicomSeriesWithInputFilterHandsTheFolderToTheInteractiveImport)
{
    // Three rounds follow: the folder reaches the import's own dialog, the directory dialog is
    // cancelled, and a folder without DICOM files is reported.
    ASSERT_TRUE(makeSeries(q(dir_.file("series")), "Doe^Jane", "1.2.3.1", 2));
    {
        DialogAnswerer answers;
        DirectoryDialogRecord record;
        chooseDirectory(answers, q(dir_.file("series")), &record);
        answers.reject(); // the import's own series dialog
        trigger("Open Dicom Series with Input Filter ...");
        EXPECT_TRUE(answers.waitUntilDone());
        EXPECT_EQ(record.title, "Select a directory containing the series.");
        EXPECT_EQ(record.directory, cwd());
        EXPECT_TRUE(record.showDirsOnly);
        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_EQ(answers.seen()[1].title, "Select Series");
    }
    {
        // The empty path cancels the directory dialog, and no second dialog may follow.
        DialogAnswerer answers;
        chooseDirectory(answers, QString());
        trigger("Open Dicom Series with Input Filter ...");
        EXPECT_TRUE(answers.waitUntilDone());
        // Gives a dialog that opens late the time to appear, so that the next check can notice it.
        QTest::qWait(50);
        EXPECT_TRUE(answers.unexpected().isEmpty());
    }
    // A folder without DICOM files says so, naming the folder.
    {
        const QString nothing = q(dir_.file("nothing"));
        QDir().mkpath(nothing);
        // The folder is not empty, so the message must come from looking into the file and not
        // from a missing one.
        ASSERT_TRUE(testutil::writeFile(dir_.file("nothing/notes.txt"), "not DICOM"));
        DialogAnswerer answers;
        chooseDirectory(answers, nothing);
        answers.pressStandardButton(QMessageBox::Ok);
        trigger("Open Dicom Series with Input Filter ...");
        EXPECT_TRUE(answers.waitUntilDone());
        dialoghelper::expectAllAnswered(answers);
        ASSERT_EQ(answers.seen().size(), 2);
        const DialogRecord& box = answers.seen()[1];
        EXPECT_EQ(box.className, "QMessageBox");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.title, QCoreApplication::applicationName());
        EXPECT_EQ(box.text, "No DICOM series could be found in " + nothing + ".");
    }
    EXPECT_EQ(manager()->imageCount(), 0);
}

TEST_F(Commands, OpenSingleFileReportsAnUnreadableFileAndTheObsoleteOpenIgnoresCancel)
{
    // The header breaks off in the middle: three dimensions are declared but only one size is
    // given, and no data file is named.
    ASSERT_TRUE(testutil::writeFile(dir_.file("cut.mhd"), "ObjectType = Image\nNDims = 3\nDimSize = 4"));
    DialogAnswerer answers;
    // The second answer closes the error box that follows the file dialog.
    answers.chooseFiles({q(dir_.file("cut.mhd"))}).pressStandardButton(QMessageBox::Ok);
    trigger("&Open Single File ...");
    EXPECT_TRUE(answers.waitUntilDone());
    ASSERT_EQ(answers.seen().size(), 2);
    EXPECT_EQ(answers.seen()[0].title, "Load images");
    // The path of the file is expected in the box's informative text, not in its main text.
    EXPECT_TRUE(answers.seen()[1].informativeText.contains(q(dir_.file("cut.mhd"))))
        << answers.seen()[1].informativeText.toStdString();
    EXPECT_EQ(manager()->imageCount(), 0);

    // The command no menu shows: its dialog, and nothing when cancelled.
    DialogAnswerer obsolete;
    // Only one answer is queued, so another dialog after the cancel would count as unexpected.
    obsolete.reject();
    trigger("Open Single File (obsolete) ...");
    EXPECT_TRUE(obsolete.waitUntilDone());
    QTest::qWait(50);
    ASSERT_EQ(obsolete.seen().size(), 1);
    EXPECT_EQ(obsolete.seen()[0].title, "Open a single file");
    EXPECT_EQ(obsolete.seen()[0].nameFilters,
              QStringList({"all supported Files (*.dcm *.mhd *.bmp *.vis *.hdr)",
                           "DICOM Images (*.dcm)", "Meta Images (*.mhd)", "Windows Bitmaps (*.bmp)",
                           "Zavivaroru VIS Files (*.vis)", "Analyze Image (*.hdr)"}));
    EXPECT_TRUE(obsolete.unexpected().isEmpty());
    EXPECT_EQ(manager()->imageCount(), 0);
}

TEST_F(Commands, TheAllSupportedFilesFilterShowsAFileOfEveryRegisteredFormat)
{
    // Each filter of the open dialog as the dialog itself splits it into the
    // patterns it lists files by.
    QList<QStringList> patterns;
    // The patterns are collected while the dialog is open, then compared with the extensions of
    // the registered formats after it has closed.
    DialogAnswerer answers;
    answers.then([&patterns](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // Qt's own file dialog lists files through this model; the null test covers both a
        // different kind of dialog and a native one without the model.
        auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
        ASSERT_NE(model, nullptr);
        for (const QString& filter : dialog->nameFilters()) {
            // Selecting a filter makes the dialog hand its patterns to the model, so reading the
            // model gives the split Qt really uses.
            dialog->selectNameFilter(filter);
            patterns << model->nameFilters();
        }
        dialog->reject();
    });
    trigger("&Open Single File ...");
    EXPECT_TRUE(answers.waitUntilDone());
    dialoghelper::expectAllAnswered(answers);
    ASSERT_EQ(answers.seen().size(), 1);
    const QStringList filters = answers.seen()[0].nameFilters;
    const QList<AbstractImageObjectUnserializer*> formats = manager()->unserializers();
    // One entry for each format, one before them for all supported files and one after them that
    // shows any file. The filter of formats[i] is therefore at index i + 1, which the loop below
    // relies on.
    ASSERT_EQ(filters.size(), formats.size() + 2);
    ASSERT_EQ(patterns.size(), filters.size());
    EXPECT_TRUE(filters[0].startsWith("all supported files (")) << filters[0].toStdString();

    // True if at least one pattern matches the whole name. wildcardToRegularExpression() anchors
    // its result, so "*.hdr" does not match a name that goes on after "hdr".
    auto shows = [](const QStringList& list, const QString& name) {
        for (const QString& pattern : list) {
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                    .match(name)
                    .hasMatch())
                return true;
        }
        return false;
    };
    QStringList all = patterns[0];
    // Keeps the first of equal entries and the order of the rest, so the list changes only if a
    // pattern was there twice.
    all.removeDuplicates();
    EXPECT_EQ(all, patterns[0]) << "a pattern appears twice";
    for (int i = 0; i < formats.size(); ++i) {
        for (const QString& extension : formats[i]->extensions()) {
            const QString name = "knee." + extension;
            EXPECT_TRUE(shows(patterns[0], name)) << name.toStdString();
            EXPECT_TRUE(shows(patterns[i + 1], name))
                << name.toStdString() << " in " << filters[i + 1].toStdString();
        }
    }
    // The counterpart to the loop: a name of no registered format must be hidden by the first
    // filter and shown by the last.
    EXPECT_FALSE(shows(patterns[0], "knee.txt"));
    EXPECT_TRUE(shows(patterns.last(), "knee.txt"));
}

TEST_F(Commands, CloseImageClosesTheCurrentRowOnly)
{
    for (const char* name : {"a", "b", "c"})
        manager()->addImage(makeVolume(name));
    // All three rows are selected but row 1 is current, so only "b" may go. A command working on
    // the selection would empty the list.
    selectRows(window(), {0, 1, 2}, 1);
    trigger("Close Image");
    EXPECT_EQ(labels(manager()), QStringList({"a", "c"}));

    // With -1 no row is current, and the selection alone must not close anything.
    selectRows(window(), {0, 1}, -1);
    trigger("Close Image");
    EXPECT_EQ(labels(manager()), QStringList({"a", "c"}));
}

TEST_F(Commands, ClosingAVolumeLeavesWhatDerivesFromItWorking)
{
    // The raw pointer is not used again once the volume's row is closed; the later checks go
    // through the selector, the edges and the view.
    VaroImageObject* knee = makeVolume("knee", 16, 16, 3);
    manager()->addImage(knee);
    selectRows(window(), {0}, 0);
    trigger("New slice selector");
    trigger("Extract Edge Points ...");
    ASSERT_EQ(manager()->imageCount(), 3);
    // A QPointer becomes null when its object is deleted, so a derived object that went with its
    // source would be noticed instead of being used after deletion.
    QPointer<SliceSelector> selector = dynamic_cast<SliceSelector*>(manager()->image(1));
    QPointer<ImageObject> edges = manager()->image(2);
    ASSERT_NE(selector, nullptr);
    QPointer<QStackedSliceViewer> view = new QStackedSliceViewer(manager(), nullptr);
    // The view holds the volume and both objects derived from it, so closing the volume has to
    // reach the view as well.
    view->addImage(knee);
    view->addImage(selector);
    view->addImage(edges);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));

    selectRows(window(), {0}, 0);
    trigger("Close Image");
    ASSERT_EQ(manager()->imageCount(), 2);
    // The selector outlives its source and must have let go of it.
    EXPECT_EQ(selector->source(), nullptr);
    selector->update();
    // The rows have moved up: the selector was row 1 and is row 0 now that the volume is gone.
    selectRows(window(), {0}, 0);
    trigger("New slice selector"); // on the orphaned selector
    EXPECT_EQ(manager()->imageCount(), 3);
    view->update();
    // Lets repaints run with the source gone, which is when a stale reference in the view would be
    // used.
    QTest::qWait(100);
    // Makes sure the view still exists before it is deleted by hand; it was made without a parent.
    ASSERT_FALSE(view.isNull());
    delete view.data();
}

TEST_F(Commands, SaveAsSingleFileOffersTheCurrentImagesFormats)
{
    manager()->addImage(makeVolume("knee"));
    {
        DialogAnswerer answers;
        answers.reject();
        // The command works on the current row, so the row is made current before the trigger.
        selectRows(window(), {0}, 0);
        trigger("&Save as Single File ...");
        EXPECT_TRUE(answers.waitUntilDone());
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title, "Save Image as");
        ASSERT_FALSE(answers.seen()[0].nameFilters.isEmpty());
        EXPECT_TRUE(answers.seen()[0].nameFilters.first().endsWith("(*.vis)"));
        // The first format offered is the one preselected, and for a volume that is VIS.
        EXPECT_EQ(answers.seen()[0].selectedFilter, answers.seen()[0].nameFilters.first());
    }
    {
        DialogAnswerer answers;
        answers.pressStandardButton(QMessageBox::Ok);
        // The row stays selected but none is current. The message therefore shows that the formats
        // are looked up for the current image, not for the selection.
        selectRows(window(), {0}, -1);
        trigger("&Save as Single File ...");
        EXPECT_TRUE(answers.waitUntilDone());
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].text, "The image cannot be saved for there is no serializer "
                                          "installed to handle this type of image.");
    }
}

// Saves one volume under different names and filters, then checks by the content of the file which
// format was written. A known extension outweighs the chosen filter, and an unknown one leaves the
// choice to the filter.
TEST_F(Commands, ATypedExtensionOfAFormatDecidesTheFormat)
{
    VaroImageObject* knee = makeVolume("knee");
    knee->image()->setIntensityRange(0, 255, 0);  // VIS keeps all of it: no question
    manager()->addImage(knee);
    // The expected VIS bytes come straight from the serializer, so the saved file can be compared
    // byte by byte.
    std::ostringstream visBytes;
    ASSERT_TRUE(VisSerializer().serialize(knee, visBytes));
    const QString vis = "Zavivaroru VIS format (*.vis)";
    const QString mhd = "MetaImage file (*.mhd)";

    struct Case {
        const char* name;
        QString typed, filter;  // no filter: the one preselected (VIS)
        QString retyped;        // after a refusal; empty: none expected
        std::string file;       // the file that must hold the format
        std::string format;     // "vis", "mhd" or "hdr"
    };
    // In the third row ".slic" names a format that cannot hold a volume, so a warning follows and
    // the dialog comes back. "copy.hdr" typed there is written as Analyze, although VIS was the
    // filter chosen first.
    const Case cases[] = {
        {"a MetaImage name with VIS selected", "copy.mhd", {}, {}, "copy.mhd", "mhd"},
        {"a VIS name in capitals with MetaImage selected", "copy.VIS", mhd, {}, "copy.VIS", "vis"},
        {"the name of a format that cannot hold a volume", "copy.slic", vis, "copy.hdr", "copy.hdr",
         "hdr"},
        {"a name that names no format: the filter decides", "copy.backup", vis, {}, "copy.backup",
         "vis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a "copy" file left by one case cannot pass for the result
        // of the next.
        testutil::TempDir folder;
        QDir::setCurrent(q(folder.path()));
        DialogAnswerer answers;
        answers.typeFileName(q(folder.file(c.typed.toStdString())), c.filter);
        // The refusal adds two steps to the queue: closing the warning and typing the second name.
        if (!c.retyped.isEmpty())
            answers.pressStandardButton(QMessageBox::Ok)
                .typeFileName(q(folder.file(c.retyped.toStdString())));
        selectRows(window(), {0}, 0);
        trigger("&Save as Single File ...");
        dialoghelper::expectAllAnswered(answers);
        if (!c.retyped.isEmpty()) {
            // The file dialog, the warning, and the file dialog again.
            ASSERT_EQ(answers.seen().size(), 3);
            EXPECT_EQ(answers.seen()[1].icon, int(QMessageBox::Warning));
            // The warning puts the extension in curly quotes; they are written as escapes to keep
            // the source in plain ASCII.
            EXPECT_TRUE(answers.seen()[1].text.contains(QString::fromUtf8("\u201c.slic\u201d")))
                << answers.seen()[1].text.toStdString();
            // The refused name must not leave a file behind, not even an empty one.
            EXPECT_FALSE(QFileInfo::exists(q(folder.file(c.typed.toStdString()))));
        }

        const std::string bytes = testutil::readFile(folder.file(c.file));
        if (c.format == "vis") {
            EXPECT_EQ(bytes, visBytes.str());
        } else if (c.format == "mhd") {
            // rfind() with position 0 can match only at the start, so this asks whether the text
            // begins with "NDims = 3" without searching the rest.
            EXPECT_EQ(bytes.rfind("NDims = 3", 0), 0u) << bytes.substr(0, 40);
            // The header holds only text; the voxels go into a second file of the same base name,
            // and the image could not be read back without it.
            EXPECT_TRUE(QFileInfo::exists(q(folder.file("copy.raw"))));
        } else {
            // An Analyze header has a fixed size of 348 bytes; the voxels lie beside it in the
            // .img file.
            EXPECT_EQ(bytes.size(), 348u) << "an Analyze header";
            EXPECT_TRUE(QFileInfo::exists(q(folder.file("copy.img"))));
        }
        // Read back by its name, without a question (a VIS file under another
        // name would ask for the voxel size).
        if (c.format != "vis") {
            // Nothing is queued here, so a question asked while loading would make the check below
            // fail.
            DialogAnswerer none;
            ImageObject* back = manager()->loadImage(q(folder.file(c.file)));
            dialoghelper::expectAllAnswered(none);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->label(), "copy");
            // loadImage() only returns the image; it was not added to the list, so the test
            // deletes it.
            delete back;
        }
    }
}

TEST_F(Commands, SaveAsDicomSeriesWritesTheSelectedVolume)
{
    manager()->addImage(makeVolume("knee", 4, 4, 2));
    manager()->addImage(new SlicedContoursObject(nullptr));
    const QString out = q(dir_.file("out"));
    const QString sel = q(dir_.file("sel"));
    QDir().mkpath(out);
    QDir().mkpath(sel);

    // One answerer serves both saves: the second directory is queued only after the first has been
    // used up.
    DialogAnswerer answers;
    DirectoryDialogRecord first, second;
    chooseDirectory(answers, out, &first);
    selectRows(window(), {0}, 0);
    trigger("Save as Dicom Series ...");
    EXPECT_TRUE(answers.waitUntilDone());
    EXPECT_EQ(first.title, "Select a directory to save the series.");
    EXPECT_EQ(first.directory, cwd());
    EXPECT_EQ(first.parent, &window());
    EXPECT_TRUE(first.showDirsOnly);
    // One file for each of the two slices, numbered from 0. entryList() sorts by name, so the
    // order is fixed.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"slice0000.dcm", "slice0001.dcm"}));
    // Unlike opening, a successful save makes the chosen folder the current one, which is where
    // the second dialog starts.
    EXPECT_EQ(QDir::currentPath(), out);

    // A slice selector is a volume: written like one; the dialog starts in
    // the folder of the last save.
    trigger("New slice selector");
    // The rows are now the volume at 0, the contours at 1 and the new selector at 2, the row saved
    // next.
    ASSERT_EQ(manager()->imageCount(), 3);
    chooseDirectory(answers, sel, &second);
    selectRows(window(), {2}, 2);
    trigger("Save as Dicom Series ...");
    EXPECT_TRUE(answers.waitUntilDone());
    EXPECT_EQ(second.directory, out);
    // A selector is a single slice, so one file is written.
    EXPECT_EQ(QDir(sel).entryList(QDir::Files), QStringList({"slice0000.dcm"}));
    EXPECT_TRUE(answers.unexpected().isEmpty());
}

TEST_F(Commands, SaveAsDicomSeriesWritesNothingWithoutOneVolumeOrAFolder)
{
    manager()->addImage(makeVolume("knee", 4, 4, 2));
    manager()->addImage(new SlicedContoursObject(nullptr));
    const QString out = q(dir_.file("out"));
    QDir().mkpath(out);

    struct Case {
        const char* name;
        QList<int> rows;
        int current;
        // Whether the directory dialog is expected at all; in the first three cases the command
        // has to stop before it.
        bool dialog;
    };
    // The selection must be exactly one row, and that row a volume. In the third case the current
    // row is a volume, which does not help because the selected one holds contours.
    const Case cases[] = {
        {"two selected", {0, 1}, 0, false},
        {"contours selected", {1}, 1, false},
        {"selection is the contours, current the volume", {1}, 0, false},
        {"cancelled", {0}, 0, true},
    };
    for (const Case& c : cases) {
        DialogAnswerer answers;
        // Queued only where a dialog should come, as waitUntilDone() would otherwise wait for an
        // answer nobody asks for.
        if (c.dialog)
            chooseDirectory(answers, QString());
        selectRows(window(), c.rows, c.current);
        trigger("Save as Dicom Series ...");
        EXPECT_TRUE(answers.waitUntilDone()) << c.name;
        // Leaves time for a dialog that should not come, so that it is caught in this case and not
        // in the next.
        QTest::qWait(30);
        EXPECT_EQ(answers.seen().size(), c.dialog ? 1 : 0) << c.name;
        EXPECT_TRUE(answers.unexpected().isEmpty()) << c.name;
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty()) << c.name;
        // A save that did not happen must not move the current folder.
        EXPECT_EQ(QDir::currentPath(), cwd()) << c.name;
    }
}

TEST_F(Commands, AFailedSeriesWriteIsReportedAndKeepsTheDirectory)
{
    manager()->addImage(makeVolume("knee", 4, 4, 2));
    const QString out = q(dir_.file("blocked"));
    QDir().mkpath(out + "/slice0000.dcm"); // a folder where the first file goes

    DialogAnswerer answers;
    // The second answer, queued next, closes the warning about the failed write.
    chooseDirectory(answers, out);
    answers.pressStandardButton(QMessageBox::Ok);
    selectRows(window(), {0}, 0);
    trigger("Save as Dicom Series ...");
    EXPECT_TRUE(answers.waitUntilDone());
    ASSERT_EQ(answers.seen().size(), 2);
    EXPECT_EQ(answers.seen()[1].title, "Save as Dicom series");
    // The text names the chosen folder first, then the file that could not be written and the
    // reason.
    EXPECT_EQ(answers.seen()[1].text, "The image could not be saved to\n\n" + out + "\n\n\u201c" + out +
                                          "/slice0000.dcm\u201d: A folder has that name.");
    EXPECT_EQ(answers.seen()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.seen()[1].buttons, QStringList({"OK"}));
    // The current folder changes only after a successful write, so the next dialog still starts
    // where this one did.
    EXPECT_EQ(QDir::currentPath(), cwd());
}

// ---------------------------------------------------------------- Image

TEST_F(Commands, ImageCommandsMakeTheirObjects)
{
    // On an empty list.
    trigger("New sliced contours");
    // The command needs no image to work on, and running it twice shows that equal labels are
    // allowed.
    trigger("New sliced contours");
    ASSERT_EQ(labels(manager()), QStringList({"new sliced contours", "new sliced contours"}));
    auto* contours = dynamic_cast<SlicedContoursObject*>(manager()->image(0));
    ASSERT_NE(contours, nullptr);
    EXPECT_EQ(contours->contourCount(), 0);
    EXPECT_EQ(contours->fragmentCount(), 0);
    // Drops the second contours object, so the contours are row 0 and the volume added next is row
    // 1, as the table below expects.
    manager()->removeImage(manager()->index(1, 0));

    VaroImageObject* knee = makeVolume("knee", 16, 16, 3);
    manager()->addImage(knee); // row 1

    struct Case {
        const char* name;
        const char* action;
        int currentRow;
        // Queues the answer for the command's dialog; left empty for commands that ask nothing.
        std::function<void(DialogAnswerer&)> answer;
        QString newLabel; // of a new last row; empty when none is added
    };
    // The order matters, since each new object becomes a row that later lines rely on: selector 2,
    // selector of the selector 3, edge points 4, triangulation 5. Both fragments are added before
    // the triangulation, which has to contain them.
    const Case cases[] = {
        {"slice selector", "New slice selector", 1, {}, "selected slice from knee"},
        {"selector of a selector", "New slice selector", 2, {}, "selected slice from selected slice from knee"},
        {"edge points", "Extract Edge Points ...", 1, {}, "edge points in knee"},
        {"fragment", "Add fragment ...", 0, [](DialogAnswerer& a) { a.setInputValue("femur"); }, QString()},
        {"fragment, cancelled", "Add fragment ...", 0, [](DialogAnswerer& a) { a.reject(); }, QString()},
        {"triangulation", "Triangulate", 0, {}, "Triangulation of new sliced contours"},
    };
    for (const Case& c : cases) {
        DialogAnswerer answers;
        if (c.answer)
            c.answer(answers);
        // Also the row of the object to come, since new images are appended: with 2 images before,
        // the new one is image(2).
        const int before = manager()->imageCount();
        selectRows(window(), {c.currentRow}, c.currentRow);
        trigger(c.action);
        EXPECT_TRUE(answers.waitUntilDone()) << c.name;
        EXPECT_TRUE(answers.unexpected().isEmpty()) << c.name;
        if (c.newLabel.isEmpty()) {
            // Fragments go into the existing contours object, so the list must not grow.
            EXPECT_EQ(manager()->imageCount(), before) << c.name;
        } else {
            ASSERT_EQ(manager()->imageCount(), before + 1) << c.name;
            EXPECT_EQ(manager()->image(before)->label(), c.newLabel) << c.name;
        }
    }
    auto* selector = dynamic_cast<SliceSelector*>(manager()->image(2));
    ASSERT_NE(selector, nullptr);
    // A new selector starts on axis 0, the x axis in the labels of the selector plane test.
    EXPECT_EQ(selector->axis(), 0);
    EXPECT_EQ(selector->source(), knee);
    EXPECT_NE(dynamic_cast<ConventionalSliceEdgePointExtractor*>(manager()->image(4)), nullptr);

    // The fragments: "femur", then an empty label; in no contour.
    ASSERT_EQ(contours->fragmentCount(), 2);
    // The first name is the one typed; the second prompt was cancelled and still added a fragment,
    // with an empty label.
    EXPECT_EQ(contours->fragment(0)->label(), "femur");
    EXPECT_EQ(contours->fragment(1)->label(), "");
    EXPECT_EQ(contours->contourCount(), 0);
    auto* triangulation = dynamic_cast<SlicedContoursTriangulator*>(manager()->image(5));
    ASSERT_NE(triangulation, nullptr);
    ASSERT_NE(triangulation->triangulatedFragment(contours->fragment(0)), nullptr);
    EXPECT_EQ(triangulation->triangulatedFragment(contours->fragment(0))->label(), "femur (triangulated)");
    // The unnamed fragment has its own mesh too, even though neither fragment is in a contour.
    EXPECT_NE(triangulation->triangulatedFragment(contours->fragment(1)), nullptr);
}

TEST_F(Commands, AddFragmentAsksWithTheApplicationsName)
{
    trigger("New sliced contours");
    DialogAnswerer answers;
    QWidget* parent = nullptr;
    // Starts with a text on purpose: the empty string expected at the end then proves that the
    // field was read and was empty.
    QString text = "not empty";
    // Capturing by reference works because the lambda runs before waitUntilDone() returns, while
    // the locals still exist.
    answers.then([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        parent = dialog->parentWidget();
        text = dialog->textValue();
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Normal);
        // The dialog is only inspected here; what a cancel does to the fragments is checked in the
        // test above.
        dialog->reject();
    });
    selectRows(window(), {0}, 0);
    trigger("Add fragment ...");
    EXPECT_TRUE(answers.waitUntilDone());
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0].title, "Tivore");
    EXPECT_EQ(answers.seen()[0].text, "Enter a name for the new fragment:");
    EXPECT_EQ(parent, &window());
    EXPECT_EQ(text, "");
}

TEST_F(Commands, SetSelectorPlaneMovesAndRelabelsTheSelector)
{
    manager()->addImage(makeVolume("knee", 16, 16, 3));
    selectRows(window(), {0}, 0);
    trigger("New slice selector");
    auto* selector = dynamic_cast<SliceSelector*>(manager()->image(1));
    ASSERT_NE(selector, nullptr);

    struct Case {
        bool accept;
        int value;
        const char* label;
        double position;
    };
    // The second case begins with the selector at 12. Its dialog starts at 0 again, 7 is typed and
    // dropped by the cancel, and the initial 0 is applied: the label goes from "x = 12 in knee" to
    // "x = 0 in knee".
    const Case cases[] = {
        {true, 12, "x = 12 in knee", 12},
        {false, 7, "x = 0 in knee", 0}, // Cancel answers with the initial value
    };
    for (const Case& c : cases) {
        DialogAnswerer answers;
        QWidget* parent = nullptr;
        // None of the four starts with the value expected later, so a lambda that did not run
        // cannot pass unnoticed.
        int minimum = 0, maximum = 0, initial = -1, step = 0;
        answers.then([&](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            parent = dialog->parentWidget();
            minimum = dialog->intMinimum();
            maximum = dialog->intMaximum();
            initial = dialog->intValue();
            step = dialog->intStep();
            // Set before a cancel too, so the second case shows that the typed 7 is ignored.
            dialog->setIntValue(c.value);
            if (c.accept)
                dialog->accept();
            else
                dialog->reject();
        });
        selectRows(window(), {1}, 1);
        trigger("Set selector plane ...");
        EXPECT_TRUE(answers.waitUntilDone());
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title, "Slice Selector");
        EXPECT_EQ(answers.seen()[0].text, "Set selected plane");
        EXPECT_EQ(parent, &window());
        // The bounds are those QInputDialog::getInt() uses by default; the dialog does not limit
        // the value to the size of the volume.
        EXPECT_EQ(minimum, -2147483647);
        EXPECT_EQ(maximum, 2147483647);
        // Holds in the second round as well, although the selector is at 12 by then.
        EXPECT_EQ(initial, 0);
        EXPECT_EQ(step, 1);
        EXPECT_EQ(selector->label(), c.label);
        EXPECT_EQ(selector->position(), c.position);
    }
}

TEST_F(Commands, MirrorOffersTheAxesOfTheVolumeAndFlipsOne)
{
    struct Case {
        const char* name;
        int w, h, d, channels;
        QList<bool> enabled; // x, y, z, t, c
        int checked;         // -1: none
    };
    // An axis can be chosen only if the volume is larger than 1 along it: 256 x 256 x 1 leaves x
    // and y, three channels add c, and a single voxel leaves none. The first axis that can be
    // chosen is checked.
    const Case cases[] = {
        {"one slice", 256, 256, 1, 1, {true, true, false, false, false}, 0},
        {"three channels", 4, 3, 1, 3, {true, true, false, false, true}, 0},
        {"one voxel", 1, 1, 1, 1, {false, false, false, false, false}, -1},
    };
    for (const Case& c : cases) {
        while (manager()->imageCount() > 0)
            manager()->removeImage(manager()->index(0, 0));
        VaroImageObject* volume = makeVolume("knee", c.w, c.h, c.d, 1, c.channels);
        manager()->addImage(volume);
        // Made after the volume was added, so it counts only what the command causes.
        QSignalSpy updated(volume, SIGNAL(updated()));
        QList<bool> enabled;
        // -2 means that the dialog was not seen, which differs from -1, a dialog with nothing
        // checked.
        int checked = -2;
        QString title, texts;
        DialogAnswerer answers;
        answers.then([&](QWidget* w) {
            title = w->windowTitle();
            // findChildren() returns siblings in the order they were created, so an index stands
            // for an axis in the order x, y, z, t, c; the joined texts confirm it below.
            const QList<QRadioButton*> buttons = w->findChildren<QRadioButton*>();
            checked = -1;
            for (int i = 0; i < buttons.size(); ++i) {
                enabled << buttons[i]->isEnabled();
                texts += buttons[i]->text();
                if (buttons[i]->isChecked())
                    checked = i;
            }
            // Clicks the real button, so the dialog's own reaction to Ok is tested even when no
            // axis is checked.
            w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        selectRows(window(), {0}, 0);
        trigger("Mirror ...");
        EXPECT_TRUE(answers.waitUntilDone()) << c.name;
        EXPECT_EQ(title, "Mirror knee") << c.name;
        EXPECT_EQ(texts, "xyztc") << c.name;
        EXPECT_EQ(enabled, c.enabled) << c.name;
        EXPECT_EQ(checked, c.checked) << c.name;
        EXPECT_EQ(answers.seen().size(), 1) << c.name;
        // Ok mirrors along the checked axis; with none checked nothing happens.
        EXPECT_EQ(updated.count(), c.checked >= 0 ? 1 : 0) << c.name;
    }
}

TEST_F(Commands, MirrorAlongYMovesEveryVoxelAndAnnouncesOnce)
{
    VaroImageObject* volume = makeVolume("knee", 4, 3, 2);
    manager()->addImage(volume);
    // Fetched once and read again after the mirroring, so the command has to change the voxels in
    // place and not swap the image for another.
    VARO::Image* image = volume->image();
    QSignalSpy updated(volume, SIGNAL(updated()));

    // Cancel changes nothing.
    {
        DialogAnswerer answers;
        answers.pressStandardButton(QMessageBox::Cancel);
        selectRows(window(), {0}, 0);
        trigger("Mirror ...");
        EXPECT_TRUE(answers.waitUntilDone());
        EXPECT_EQ(updated.count(), 0);
        // makeVolume() fills each voxel with x + 10 * y + 100 * z, so (1, 0, 1) still holds 1 + 0
        // + 100 = 101.
        EXPECT_EQ(image->getValue(1, 0, 1, 0, 0), 101.f);
    }
    DialogAnswerer answers;
    answers.then([](QWidget* w) {
        const QList<QRadioButton*> buttons = w->findChildren<QRadioButton*>();
        // Index 1 is y in the order x, y, z, t, c; checking it replaces the preselected x.
        buttons[1]->setChecked(true);
        w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // The row selected for the cancelled round is still current, so it is not selected again.
    trigger("Mirror ...");
    EXPECT_TRUE(answers.waitUntilDone());
    EXPECT_EQ(updated.count(), 1);
    // With a height of 3, row y takes the values of row 2 - y: the voxel at (1, 0, 1) changes from
    // 101 to 121, while the middle row y = 1 stays as it was.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(image->getValue(x, y, z, 0, 0), float(x + 10 * (2 - y) + 100 * z))
                    << x << " " << y << " " << z;
}

TEST_F(Commands, CommandsOnTheWrongKindOfImageDoNothing)
{
    manager()->addImage(makeVolume("knee"));         // row 0
    manager()->addImage(new SlicedContoursObject(nullptr)); // row 1
    struct Case {
        const char* action;
        int row;
    };
    // Each command meets a kind of image it cannot work on, and row -1 stands for no image at all.
    // The plane command appears on both rows because neither is a slice selector.
    const Case cases[] = {
        {"New slice selector", 1},  {"Extract Edge Points ...", 1}, {"Mirror ...", 1},
        {"Set selector plane ...", 0}, {"Set selector plane ...", 1},
        {"Add fragment ...", 0},    {"Triangulate", 0},
        {"New slice selector", -1}, {"Add fragment ...", -1},
    };
    for (const Case& c : cases) {
        DialogAnswerer answers;
        // For -1 the selection is empty and no row is current; otherwise the one row is both
        // selected and current.
        selectRows(window(), c.row < 0 ? QList<int>() : QList<int>{c.row}, c.row);
        trigger(c.action);
        // No answer is queued, so a dialog opened by mistake needs this moment to show up as
        // unexpected.
        QTest::qWait(30);
        EXPECT_TRUE(answers.unexpected().isEmpty()) << c.action << " on row " << c.row;
        EXPECT_EQ(manager()->imageCount(), 2) << c.action << " on row " << c.row;
    }
    // The image count cannot reveal a fragment added by mistake, so the contours object is checked
    // by itself.
    EXPECT_EQ(dynamic_cast<SlicedContoursObject*>(manager()->image(1))->fragmentCount(), 0);
}
