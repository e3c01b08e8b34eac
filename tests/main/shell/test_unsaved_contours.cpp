// Never losing traced contours: a contours object knows when it changed, and
// File > Exit, closing the main window and File > Close Image ask about each
// changed one (Save, Discard, Cancel); a damaged contour file opened from the
// window says what was dropped. Run through the real window and dialogs.
#include "mainwindow_test_support.h"

#include "segmentation/SlicSerializers.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedContoursTriangulator.h"
#include "segmentation/SlicedMetricsModel.h"

#include "dialoghelper.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <functional>
#include <memory>
#include <sstream>

using namespace mainwindowtest;
using dialoghelper::DialogAnswerer;
using dialoghelper::expectAllAnswered;

namespace {

using dialoghelper::q;

// Contours with two fragments and a contour, as a segmentation procedure
// builds them (unchanged), labelled label.
SlicedContoursObject* makeContours(const QString& label)
{
    // Made without a parent: the caller either holds the result in a smart pointer or hands it to
    // the manager.
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel(label);
    SlicedContour* cartilage = contours->newContour("cartilage");
    cartilage->addFragment(contours->newFragment("bone"));
    cartilage->addFragment(contours->newFragment("surface"));
    // Adding fragments and contours and setting labels all count as edits, so the flag is cleared
    // once the object is built.
    contours->setModified(false);
    return contours;
}

// A traced stroke: the edit that makes contours changed.
void trace(SlicedContoursObject* contours, float z = 2.0f)
{
    // The stroke goes into the first fragment, so the object needs at least one. The starting
    // point counts, which makes three points in the plane z.
    SlicedContoursSegment* segment = contours->fragment(0)->newSegment(QPointF(1, 1), z);
    segment->appendPoint(QPointF(4, 2));
    segment->appendPoint(QPointF(6, 5));
}

std::string contentsOf(const SlicedContoursObject& contours)
{
    // A text form for comparing contours before and after a file. A traced knee reads
    // "Segmentation of knee [bone] 1.000000,1.000000 4.000000,2.000000 6.000000,5.000000
    // [surface]". The z of a segment and the contours' references to fragments are not part of it.
    std::string d = contours.label().toStdString();
    for (int f = 0; f < contours.fragmentCount(); ++f) {
        const SlicedContoursFragment* fragment = contours.fragment(f);
        d += " [" + fragment->label().toStdString() + "]";
        for (int s = 0; s < fragment->segmentCount(); ++s)
            for (const QPointF& p : fragment->segment(s)->pointsSnapshot())
                d += " " + std::to_string(p.x()) + "," + std::to_string(p.y());
    }
    return d;
}

// Adds to the window fixture a way to run an action that may end the program, and to tell
// afterwards whether it did.
class UnsavedContours : public mainwindowtest::WindowTest
{
protected:
    // Runs the way of ending the program inside the application's own loop,
    // as the program does; 0 when the loop was asked to end, 7 when it was
    // still running afterwards.
    int endProgram(const std::function<void()>& way)
    {
        // Both timers are local, so a timeout still pending when the loop ends goes with them and
        // cannot end the loop of a later call.
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        QTimer start;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, [&] {
            way();
            // Started after the action has returned, so time spent in its dialogs does not count.
            // An action that asked the loop to end makes exec() return 0 before the 300 ms are
            // over.
            stillRunning.start(300);
        });
        // A request to quit made before exec() runs would be lost, so the action waits for the
        // loop's first turn.
        start.start(0);
        return QCoreApplication::exec();
    }
};

} // namespace

TEST(ContoursModifiedFlag, EveryEditCountsAndNothingElseDoes)
{
    // The act runs on an object whose flag has just been cleared, and changes is the flag expected
    // afterwards.
    struct Case {
        const char* name;
        std::function<void(SlicedContoursObject&)> act;
        bool changes;
    };
    const Case cases[] = {
        {"a stroke traced", [](SlicedContoursObject& c) { trace(&c); }, true},
        {"a point appended",
         [](SlicedContoursObject& c) { c.fragment(1)->segment(0)->appendPoint(QPointF(9, 9)); },
         true},
        {"a stroke merged",
         [](SlicedContoursObject& c) {
             SlicedContoursSegment* stroke = c.fragment(1)->newSegment(QPointF(0.1, 0.1), 1.0f);
             stroke->appendPoint(QPointF(0.5, 3));
             c.fragment(1)->segment(0)->mergeStroke(stroke, nullptr);
         },
         true},
        {"a segment erased", [](SlicedContoursObject& c) { delete c.fragment(1)->segment(0); },
         true},
        {"the object renamed", [](SlicedContoursObject& c) { c.setLabel("other"); }, true},
        {"a fragment renamed", [](SlicedContoursObject& c) { c.fragment(0)->setLabel("x"); }, true},
        {"a contour renamed", [](SlicedContoursObject& c) { c.contour(0)->setLabel("x"); }, true},
        {"a fragment added", [](SlicedContoursObject& c) { c.newFragment("third"); }, true},
        {"a fragment deleted", [](SlicedContoursObject& c) { delete c.fragment(0); }, true},
        {"a contour added", [](SlicedContoursObject& c) { c.newContour("more"); }, true},
        {"a contour's reference added",
         [](SlicedContoursObject& c) { c.contour(0)->addFragment(c.fragment(0)); }, true},
        {"the same label again", [](SlicedContoursObject& c) { c.setLabel(c.label()); }, false},
        {"read, measured, triangulated and saved",
         [](SlicedContoursObject& c) {
             // Everything that merely looks at the object runs in one case, under one check: a
             // single step that set the flag would fail it.
             c.hasContent();
             c.extentX();
             c.contour(0)->area(1.0f);
             // The model and the triangulator are both attached to the object and destroyed again
             // when the case ends, so attaching and detaching are covered too.
             SlicedMetricsModel metrics(&c, nullptr);
             metrics.data(metrics.index(0, 0));
             SlicedContoursTriangulator triangulator(&c, nullptr);
             std::ostringstream out;
             SlicSerializer().serialize(&c, out);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases delete and rename parts, so each starts from an object of its own.
        std::unique_ptr<SlicedContoursObject> contours(makeContours("knee"));
        // The second fragment gets a segment of three points for the cases that append to, merge
        // into or erase one. The first fragment stays empty.
        SlicedContoursSegment* segment = contours->fragment(1)->newSegment(QPointF(0, 0), 1.0f);
        segment->appendPoint(QPointF(0, 4));
        segment->appendPoint(QPointF(3, 4));
        // The preparation above was itself an edit; clearing the flag again leaves act as the only
        // possible cause.
        contours->setModified(false);
        c.act(*contours);
        EXPECT_EQ(contours->isModified(), c.changes);
    }

    // Read from a file: unchanged.
    std::unique_ptr<SlicedContoursObject> traced(makeContours("knee"));
    // The object is changed when it is written, so the check shows that neither the writer's flag
    // nor the edits that rebuild the object carry over to the one read.
    trace(traced.get());
    std::ostringstream out;
    ASSERT_TRUE(SlicSerializer().serialize(traced.get(), out));
    const std::string bytes = out.str();
    // The result belongs to the caller and is checked for null before use.
    std::unique_ptr<SlicedContoursObject> back(SlicUnserializer::readBuffer(bytes.data(), bytes.size()));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isModified());
}

TEST_F(UnsavedContours, EachWayOfClosingAsksAboutChangedContoursByName)
{
    // A failure prints these as numbers, counted from zero: "way 2, answer 1" is Close Image
    // answered with Discard.
    enum Way { Exit, CloseWindow, CloseImage };
    enum Answer { Cancel, Discard, Save };
    for (Way way : {Exit, CloseWindow, CloseImage}) {
        for (Answer answer : {Cancel, Discard, Save}) {
            SCOPED_TRACE("way " + std::to_string(way) + ", answer " + std::to_string(answer));
            // A fresh window and folder for each case.
            TearDown();
            // The framework has already set up once before the body and tears down once after it,
            // so each round tears down first to keep the calls paired.
            SetUp();
            testutil::TempDir folder;
            // Anything written to a relative path then lands in the folder of this case.
            QDir::setCurrent(q(folder.path()));
            // The volume takes row 0 and the knee contours row 1, which is the row selected for
            // Close Image below.
            manager()->addImage(makeVolume("knee"));
            SlicedContoursObject* knee = makeContours("Segmentation of knee");
            SlicedContoursObject* hip = makeContours("Segmentation of hip");
            // Never traced, so its name must not come up in a question.
            SlicedContoursObject* untouched = makeContours("Segmentation of ankle");
            for (SlicedContoursObject* c : {knee, hip, untouched})
                manager()->addImage(c);
            // Derived objects of changed contours are not asked about.
            manager()->addImage(new SlicedContoursTriangulator(knee, nullptr));
            trace(knee);
            trace(hip, 3.0f);
            const std::string kneeTraced = contentsOf(*knee);
            // Turns null when the object is deleted, so the checks can find out whether knee may
            // still be used.
            QPointer<SlicedContoursObject> guardKnee = knee;
            const int rows = manager()->imageCount();

            // Exit and the window's close button ask about both changed
            // objects, Close Image about the current one.
            const QStringList asked = way == CloseImage
                                          ? QStringList{"Segmentation of knee"}
                                          : QStringList{"Segmentation of knee", "Segmentation of hip"};
            const std::string saved = folder.file("Segmentation of knee.slic");
            const std::string savedHip = folder.file("Segmentation of hip.slic");
            // The dialogs block the action that opens them, so all answers are queued before it is
            // triggered.
            DialogAnswerer answers;
            if (answer == Cancel) {
                // One answer is enough for two changed objects: the first Cancel ends the whole
                // round of questions.
                answers.pressStandardButton(QMessageBox::Cancel);
            } else {
                // Answers are used in the order queued. Saving two objects takes four of them:
                // Save, a file name, Save, a file name.
                for (const QString& label : asked) {
                    answers.pressStandardButton(answer == Save ? QMessageBox::Save
                                                               : QMessageBox::Discard);
                    if (answer == Save)
                        answers.typeFileName(q(folder.file(label.toStdString() + ".slic")),
                                             "Sliced Contours (*.slic)");
                }
            }
            // Close Image does not run through endProgram and leaves this at -1, which also
            // satisfies the check after Cancel that the program did not end.
            int ended = -1;
            if (way == Exit)
                ended = endProgram([&] { trigger("E&xit"); });
            else if (way == CloseWindow)
                ended = endProgram([&] { window().close(); });
            else {
                selectRows(window(), {1}, 1);
                trigger("Close Image");
            }
            expectAllAnswered(answers);

            // The questions: by name, with Save, Discard and Cancel.
            const int questions = answer == Cancel ? 1 : asked.size();
            QStringList names;
            // After Save the record holds the file dialogs as well, so anything but a message box
            // is passed over before the questions are counted.
            for (const dialoghelper::DialogRecord& seen : answers.seen()) {
                if (seen.className != "QMessageBox")
                    continue;
                EXPECT_EQ(seen.title, "Tivore");
                EXPECT_EQ(seen.buttons.size(), 3);
                for (const char* button : {"Save", "Discard", "Cancel"})
                    EXPECT_TRUE(seen.buttons.contains(button)) << button;
                // Return leads to saving and Escape to staying, so neither key alone loses
                // contours.
                EXPECT_EQ(seen.defaultButton, "Save");
                EXPECT_EQ(seen.escapeButton, "Cancel");
                names << seen.text;
            }
            ASSERT_EQ(names.size(), questions);
            // Checks the order too: the first question has to name the knee and the second the
            // hip. The names stand in curly quotes, hence fromUtf8.
            for (int i = 0; i < questions; ++i)
                EXPECT_TRUE(names[i].contains(QString::fromUtf8("\u201c%1\u201d").arg(asked[i])))
                    << names[i].toStdString();

            if (answer == Cancel) {
                // Everything stays open and changed.
                EXPECT_NE(ended, 0);
                EXPECT_EQ(manager()->imageCount(), rows);
                // Knee is dereferenced right after this, so the test must stop here if it was
                // deleted.
                ASSERT_TRUE(guardKnee);
                EXPECT_TRUE(knee->isModified());
                EXPECT_EQ(contentsOf(*knee), kneeTraced);
                EXPECT_FALSE(QFileInfo::exists(q(saved)));
                // The checks that follow are for objects that were closed, which does not apply
                // after Cancel.
                continue;
            }
            if (way == CloseImage) {
                EXPECT_TRUE(guardKnee.isNull());
                // One row goes, not two: the triangulator made from the knee has a row of its own,
                // and that row stays.
                EXPECT_EQ(manager()->imageCount(), rows - 1);
            } else {
                EXPECT_EQ(ended, 0);
            }
            // Saved where the usual dialog said, and the same contours read back.
            EXPECT_EQ(QFileInfo::exists(q(saved)), answer == Save);
            // The hip is written when both objects were asked about, not when Close Image dealt
            // with the knee alone.
            EXPECT_EQ(QFileInfo::exists(q(savedHip)), answer == Save && way != CloseImage);
            if (answer == Save) {
                const std::string bytes = testutil::readFile(saved);
                std::unique_ptr<SlicedContoursObject> back(
                    SlicUnserializer::readBuffer(bytes.data(), bytes.size()));
                ASSERT_TRUE(back);
                EXPECT_EQ(contentsOf(*back), kneeTraced);
                // Saving also writes a table of metrics beside the contours. "Segmentation of" in
                // the file name becomes "Metrics of"; a plain knee.slic, as in the next test, gets
                // knee.txt.
                EXPECT_TRUE(QFileInfo::exists(q(folder.file("Metrics of knee.txt"))));
            }
        }
    }
}

TEST_F(UnsavedContours, TheQuestionsSaveOffersOnlyTheFormatThatKeepsTheContours)
{
    enum Way { Exit, CloseImage };
    for (Way way : {Exit, CloseImage}) {
        SCOPED_TRACE(way == Exit ? "Exit" : "Close Image");
        TearDown();
        SetUp();
        testutil::TempDir folder;
        QDir::setCurrent(q(folder.path()));
        SlicedContoursObject* knee = makeContours("Segmentation of knee");
        manager()->addImage(knee);
        trace(knee);
        const std::string traced = contentsOf(*knee);
        QPointer<SlicedContoursObject> guard = knee;

        // Save; a text table's name is refused (that format does not keep
        // them), then the contour format's.
        DialogAnswerer answers;
        // Four dialogs in a row: the question, the file dialog, the refusal, and the file dialog
        // again. The checks below address them by these positions, 0 to 3.
        answers.pressStandardButton(QMessageBox::Save)
            .typeFileName(q(folder.file("table.txt")))
            .pressStandardButton(QMessageBox::Ok)
            .typeFileName(q(folder.file("knee.slic")));
        if (way == Exit) {
            EXPECT_EQ(endProgram([&] { trigger("E&xit"); }), 0);
        } else {
            selectRows(window(), {0}, 0);
            trigger("Close Image");
        }
        expectAllAnswered(answers);
        // Must hold before the entries are read by index.
        ASSERT_EQ(answers.seen().size(), 4);
        for (int dialog : {1, 3}) {
            EXPECT_EQ(answers.seen()[dialog].title, "Save Image as");
            EXPECT_EQ(answers.seen()[dialog].nameFilters, QStringList{"Sliced Contours (*.slic)"});
        }
        EXPECT_EQ(answers.seen()[2].icon, int(QMessageBox::Warning));
        EXPECT_TRUE(answers.seen()[2].text.contains(QString::fromUtf8("\u201c.txt\u201d")))
            << answers.seen()[2].text.toStdString();

        // The refused name must not leave a file behind, not even an empty one.
        EXPECT_FALSE(QFileInfo::exists(q(folder.file("table.txt"))));
        EXPECT_TRUE(QFileInfo::exists(q(folder.file("knee.txt")))) << "the metrics table";
        const std::string bytes = testutil::readFile(folder.file("knee.slic"));
        std::unique_ptr<SlicedContoursObject> back(
            SlicUnserializer::readBuffer(bytes.data(), bytes.size()));
        ASSERT_TRUE(back);
        EXPECT_EQ(contentsOf(*back), traced);
        // Closing the image deletes the object, so the guard is all that may be looked at. After
        // Exit the window and its objects still exist in the test, and the flag itself can be
        // read.
        if (way == CloseImage)
            EXPECT_TRUE(guard.isNull());
        else
            EXPECT_FALSE(knee->isModified());
    }
}

TEST_F(UnsavedContours, NothingIsAskedWhenNothingChangedOrAfterASave)
{
    manager()->addImage(makeVolume("knee", 8, 8, 3));
    selectRows(window(), {0}, 0);
    // A procedure's new segmentation, nothing traced yet.
    DialogAnswerer noThickness;
    // Queued for the question that the procedure asks when it starts.
    noThickness.pressStandardButton(QMessageBox::No);
    trigger("Start Segmentation of Patella ...");
    expectAllAnswered(noThickness);
    // Leaves the main window as the one visible top-level window, so nothing the procedure opened
    // takes part in the exits below.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &window() && w->isWindow() && w->isVisible())
            w->close();
    SlicedContoursObject* contours = nullptr;
    // The procedure does not hand its contours to the test, so they are looked up by type among
    // the manager's rows.
    for (int row = 0; row < manager()->imageCount(); ++row)
        if (auto* c = dynamic_cast<SlicedContoursObject*>(manager()->image(row)))
            contours = c;
    ASSERT_NE(contours, nullptr);
    EXPECT_FALSE(contours->isModified());
    {
        // With no answers queued, the check further down amounts to no dialog having appeared.
        DialogAnswerer none;
        // Ending the loop leaves the window and the manager alive, so the test can go on with
        // them.
        EXPECT_EQ(endProgram([&] { trigger("E&xit"); }), 0);
        expectAllAnswered(none);
    }

    // Traced and then saved through File > Save: nothing to ask any more.
    trace(contours);
    // The Save command works on the selection, so the contours' current row is looked up and
    // selected first.
    selectRows(window(), {manager()->rowOf(contours)}, manager()->rowOf(contours));
    {
        DialogAnswerer save;
        save.typeFileName(q(cwd_.file("Segmentation of knee.slic")), "Sliced Contours (*.slic)");
        trigger("&Save as Single File ...");
        expectAllAnswered(save);
    }
    EXPECT_FALSE(contours->isModified());
    {
        DialogAnswerer none;
        EXPECT_EQ(endProgram([&] { window().close(); }), 0);
        // Commands still work on the closed window. This one removes the contours, again without a
        // question, and rowOf then gives -1.
        trigger("Close Image");
        expectAllAnswered(none);
    }
    EXPECT_EQ(manager()->rowOf(contours), -1);

    // Saved as a text table, contours still count as changed: that file
    // cannot be read back.
    SlicedContoursObject* other = makeContours("Segmentation of hip");
    manager()->addImage(other);
    trace(other);
    {
        DialogAnswerer text;
        text.typeFileName(q(cwd_.file("hip.txt")), "Text file (*.txt)");
        // Saving as text succeeds and returns true; it is the flag alone that tells this from a
        // save which keeps the contours.
        EXPECT_TRUE(manager()->saveImage(other));
        expectAllAnswered(text);
    }
    EXPECT_TRUE(other->isModified());
}

TEST_F(UnsavedContours, ADamagedContourFileOpenedFromTheWindowSaysWhatWasDropped)
{
    SlicedContoursObject original;
    original.setLabel("knee");
    SlicedContoursFragment* bone = original.newFragment("bone");
    SlicedContoursFragment* surface = original.newFragment("surface");
    // Surface is listed twice on purpose: bone gets one segment and surface gets two, which are
    // the last in the file.
    for (SlicedContoursFragment* f : {bone, surface, surface}) {
        SlicedContoursSegment* s = f->newSegment(QPointF(0, 0), 1.0f);
        s->appendPoint(QPointF(2, 1));
        s->appendPoint(QPointF(4, 0));
    }
    std::ostringstream out;
    ASSERT_TRUE(SlicSerializer().serialize(&original, out));
    // Cut inside the first of the two segments of the second fragment (each
    // of 232 bytes), as a partial copy leaves it.
    const std::string bytes = out.str();
    const std::string path = cwd_.file("cut.slic");
    // Removes 262 bytes: the whole last segment of 232 and 30 of the one before it, which keeps
    // 202. The bone fragment lies ahead of the cut and stays complete. The sum depends on three
    // points per segment.
    ASSERT_TRUE(testutil::writeFile(path, bytes.substr(0, bytes.size() - 232 - 30)));

    DialogAnswerer answers;
    // Three dialogs are answered: the file chooser, the warning about the damage, and the report
    // of how many images were loaded.
    answers.chooseFiles({q(path)}).pressStandardButton(QMessageBox::Ok).pressStandardButton(
        QMessageBox::Ok);
    // Capturing spans just the command, so the text checked at the end is what opening the file
    // wrote.
    testing::internal::CaptureStderr();
    trigger("&Open Single File ...");
    const std::string err = testing::internal::GetCapturedStderr();
    expectAllAnswered(answers);
    ASSERT_EQ(answers.seen().size(), 3);
    const dialoghelper::DialogRecord& warning = answers.seen()[1];
    EXPECT_EQ(warning.icon, int(QMessageBox::Warning));
    EXPECT_TRUE(warning.text.contains(q(path))) << warning.text.toStdString();
    EXPECT_TRUE(warning.text.contains("damaged")) << warning.text.toStdString();
    EXPECT_TRUE(warning.informativeText.contains("cut short")) << warning.informativeText.toStdString();
    EXPECT_TRUE(warning.informativeText.contains(QString::fromUtf8("the fragment \u201csurface\u201d")))
        << warning.informativeText.toStdString();
    EXPECT_EQ(answers.seen()[2].text, "1 image(s) have been loaded.");
    EXPECT_NE(err.find("Sliced contours file damaged: dropped fragment \"surface\""),
              std::string::npos)
        << err;

    // What was intact is listed, unchanged: nothing to ask at the end.
    ASSERT_EQ(manager()->imageCount(), 1);
    auto* loaded = dynamic_cast<SlicedContoursObject*>(manager()->image(0));
    ASSERT_NE(loaded, nullptr);
    // A damaged fragment is dropped as a whole. Surface does not come back as an empty or partly
    // filled fragment.
    ASSERT_EQ(loaded->fragmentCount(), 1);
    EXPECT_EQ(loaded->fragment(0)->label(), "bone");
    EXPECT_EQ(loaded->fragment(0)->segment(0)->pointCount(), 3);
    // Dropping a fragment while reading is not an edit, so the user is not asked to save a file
    // that was merely opened.
    EXPECT_FALSE(loaded->isModified());
}
