// The metrics file beside a contour file: where it goes, what it holds
// (numbers in the "C" locale), and how saving contours through the image
// manager writes it, with the save dialog answered for real.
#include "currentfolder.h"
#include "defaultlocale.h"
#include "files/MetricsFile.h"

#include "files/ImageManager.h"
#include "segmentation/SlicSerializers.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/SlicedMetricsModel.h"
#include "dialoghelper.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using dialoghelper::DialogAnswerer;
using testutil::TempDir;

using testutil::DefaultLocale;

namespace {

using dialoghelper::q;

// w x h rectangles at the given positions, traced as "bone" (bottom, right)
// and "surface" (top, left), one contour over both.
void traceRectangles(SlicedContoursObject& object, double w, double h, std::initializer_list<float> zs)
{
    object.setLabel("knee");
    SlicedContoursFragment* bone = object.newFragment("bone");
    SlicedContoursFragment* surface = object.newFragment("surface");
    SlicedContour* contour = object.newContour("cartilage");
    contour->addFragment(bone);
    contour->addFragment(surface);
    for (float z : zs) {
        SlicedContoursSegment* b = bone->newSegment(QPointF(0, 0), z);
        b->appendPoint(QPointF(w, 0));
        b->appendPoint(QPointF(w, h));
        SlicedContoursSegment* s = surface->newSegment(QPointF(w, h), z);
        s->appendPoint(QPointF(0, h));
        s->appendPoint(QPointF(0, 0));
    }
}

const char* const rectangleTable = "6\t5\t5\n"
                                   "6\t5\t5\n"
                                   "6\t5\t5\n"
                                   "27\t22.5\t22.5\n"
                                   "29.25\tunavailable\tunavailable\n";


} // namespace

TEST(MetricsFile, PathBesideTheContourFile)
{
    const struct {
        const char* saved;
        const char* metrics;
    } cases[] = {
        {"/data/Segmentation of knee.slic", "/data/Metrics of knee.txt"},
        {"relative Segmentation.slic", "relative Metrics.txt"},
        // Only the file name changes, never its folders.
        {"/data/Segmentation 2024/knee.slic", "/data/Segmentation 2024/knee.txt"},
        {"/data/slices/Segmentation.slic.slic", "/data/slices/Metrics.txt.txt"},
        // A name that would stay the same gets ".txt" appended.
        {"/data/knee.dat", "/data/knee.dat.txt"},
        {"/data/knee.txt", "/data/knee.txt.txt"},
        {"knee", "knee.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metricsFilePath(q(c.saved)), q(c.metrics)) << c.saved;
}

TEST(MetricsFile, TheTableInTheCLocaleWhateverTheWindowShows)
{
    TempDir dir;
    SlicedContoursObject object;
    traceRectangles(object, 3, 2, {1, 2, 4});
    ASSERT_TRUE(writeMetricsFile(&object, q(dir.file("Segmentation of knee.slic"))));
    EXPECT_EQ(testutil::readFile(dir.file("Metrics of knee.txt")), rectangleTable);

    // A German user sees a decimal comma and group separators in the window;
    // the file holds plain numbers.
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    SlicedContoursObject large;
    traceRectangles(large, 100, 12.345, {1});
    SlicedMetricsModel window(&large, nullptr);
    EXPECT_EQ(window.data(window.index(0, 0)).toString(), QString::fromUtf8("1.234,5 mm^2"));
    EXPECT_EQ(window.data(window.index(0, 1)).toString(), QString::fromUtf8("112,345 mm"));
    ASSERT_TRUE(writeMetricsFile(&large, q(dir.file("large.slic"))));
    EXPECT_EQ(testutil::readFile(dir.file("large.txt")),
              "1234.5\t112.345\t112.345\n0\t0\t0\n0\tunavailable\tunavailable\n");

    // An existing file is replaced; a folder that is not there is no error.
    ASSERT_TRUE(testutil::writeFile(dir.file("again.txt"), std::string(4000, 'x')));
    ASSERT_TRUE(writeMetricsFile(&object, q(dir.file("again.slic"))));
    EXPECT_EQ(testutil::readFile(dir.file("again.txt")), rectangleTable);
    EXPECT_FALSE(writeMetricsFile(&object, q(dir.file("missing/knee.slic"))));
}

TEST(MetricsFile, SavingContoursWritesTheTableBesideThem)
{
    testutil::KeepCurrentFolder keep;
    TempDir dir;
    QDir::setCurrent(q(dir.path()));
    SlicSerializer slic;
    TextSlicSerializer text;
    ImageManager manager;
    manager.addSerializer(&slic);
    manager.addSerializer(&text);
    SlicedContoursObject object;
    traceRectangles(object, 3, 2, {1, 2, 4});

    {
        // The chunked format: the contours and their table.
        DialogAnswerer answers;
        answers.typeFileName(q(dir.file("Segmentation of knee.slic")), "Sliced Contours (*.slic)");
        EXPECT_TRUE(manager.saveImage(&object));
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        const std::string saved = testutil::readFile(dir.file("Segmentation of knee.slic"));
        EXPECT_TRUE(std::unique_ptr<SlicedContoursObject>(
            SlicUnserializer::readBuffer(saved.data(), saved.size())));
        EXPECT_EQ(testutil::readFile(dir.file("Metrics of knee.txt")), rectangleTable);
    }
    {
        // A name without the two words: the contours stay, the table goes
        // beside them.
        DialogAnswerer answers;
        answers.typeFileName(q(dir.file("knee.dat")), "Sliced Contours (*.slic)");
        EXPECT_TRUE(manager.saveImage(&object));
        EXPECT_EQ(testutil::readFile(dir.file("knee.dat")).substr(0, 8), std::string("S\0L\0I\0C\0", 8));
        EXPECT_EQ(testutil::readFile(dir.file("knee.dat.txt")), rectangleTable);
    }
    {
        // The text format writes no table.
        DialogAnswerer answers;
        answers.typeFileName(q(dir.file("Segmentation of hip.txt")), "Text file (*.txt)");
        EXPECT_TRUE(manager.saveImage(&object));
        EXPECT_TRUE(answers.unexpected().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(q(dir.file("Segmentation of hip.txt"))));
        EXPECT_FALSE(QFileInfo::exists(q(dir.file("Metrics of hip.txt"))));
    }
    {
        // A table that cannot be written leaves the save successful, and is
        // told with its file and the reason.
        std::filesystem::create_directory(dir.file("Metrics of ankle.txt"));
        DialogAnswerer answers;
        answers.typeFileName(q(dir.file("Segmentation of ankle.slic")), "Sliced Contours (*.slic)")
            .pressStandardButton(QMessageBox::Ok);
        EXPECT_TRUE(manager.saveImage(&object));
        dialoghelper::expectAllAnswered(answers);
        ASSERT_EQ(answers.seen().size(), 2);
        const QString table = q(dir.file("Metrics of ankle.txt"));
        EXPECT_EQ(answers.seen()[1].icon, int(QMessageBox::Warning));
        EXPECT_EQ(answers.seen()[1].text, "The contours have been saved, but their metrics table "
                                          "could not be written to \u201c" + table + "\u201d.");
        EXPECT_EQ(answers.seen()[1].informativeText,
                  "\u201c" + table + "\u201d: A folder has that name.");
        EXPECT_FALSE(testutil::readFile(dir.file("Segmentation of ankle.slic")).empty());
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("Metrics of ankle.txt")));
    }
}

TEST(MetricsFile, AFileThatHoldsSomethingElseIsReplacedOnlyWhenTheUserSaysSo)
{
    testutil::KeepCurrentFolder keep;
    SlicSerializer slic;
    ImageManager manager;
    manager.addSerializer(&slic);
    SlicedContoursObject object;
    traceRectangles(object, 3, 2, {1, 2, 4});
    const std::string notes = "my notes on the knee\nsecond line\n";

    enum Answer { Cancel, Replace, Elsewhere };
    for (Answer answer : {Cancel, Replace, Elsewhere}) {
        SCOPED_TRACE(answer);
        TempDir dir;
        QDir::setCurrent(q(dir.path()));
        ASSERT_TRUE(testutil::writeFile(dir.file("Metrics of knee.txt"), notes));
        // A table written before beside other contours: free to go to.
        ASSERT_TRUE(writeMetricsFile(&object, q(dir.file("Segmentation of knee (2).slic"))));
        std::filesystem::remove(dir.file("Segmentation of knee (2).slic"));
        ASSERT_TRUE(testutil::writeFile(dir.file("Metrics of knee (2).txt"), "1\t2\n"));

        DialogAnswerer answers;
        answers.typeFileName(q(dir.file("Segmentation of knee.slic")), "Sliced Contours (*.slic)");
        if (answer == Cancel)
            answers.pressStandardButton(QMessageBox::Cancel);
        else if (answer == Replace)
            answers.pressButton("Replace");
        else
            answers.pressButton(QString::fromUtf8("Write to \u201cMetrics of knee (2).txt\u201d"));
        const bool saved = manager.saveImage(&object);
        dialoghelper::expectAllAnswered(answers);
        ASSERT_EQ(answers.seen().size(), 2);
        const dialoghelper::DialogRecord& box = answers.seen()[1];
        EXPECT_EQ(box.icon, int(QMessageBox::Warning));
        EXPECT_TRUE(box.text.contains(q(dir.file("Metrics of knee.txt")))) << box.text.toStdString();
        EXPECT_TRUE(box.informativeText.contains(QString::fromUtf8("\u201cMetrics of knee (2).txt\u201d")))
            << box.informativeText.toStdString();
        EXPECT_EQ(box.escapeButton, "Cancel");

        EXPECT_EQ(saved, answer != Cancel);
        EXPECT_EQ(QFileInfo::exists(q(dir.file("Segmentation of knee.slic"))), answer != Cancel);
        EXPECT_EQ(testutil::readFile(dir.file("Metrics of knee.txt")),
                  answer == Replace ? rectangleTable : notes);
        EXPECT_EQ(testutil::readFile(dir.file("Metrics of knee (2).txt")),
                  answer == Elsewhere ? rectangleTable : "1\t2\n");
        if (answer == Cancel)
            EXPECT_EQ(QDir(q(dir.path())).entryList(QDir::Files).size(), 2);
    }

    // A table written before, an empty file or none: replaced without a word.
    for (const char* existing : std::initializer_list<const char*>{"1\t2.5\tunavailable\n-3\t1e-05\t0\n", "", nullptr}) {
        TempDir dir;
        QDir::setCurrent(q(dir.path()));
        if (existing)
            ASSERT_TRUE(testutil::writeFile(dir.file("Metrics of knee.txt"), existing));
        DialogAnswerer answers;
        answers.typeFileName(q(dir.file("Segmentation of knee.slic")), "Sliced Contours (*.slic)");
        EXPECT_TRUE(manager.saveImage(&object));
        dialoghelper::expectAllAnswered(answers);
        EXPECT_EQ(testutil::readFile(dir.file("Metrics of knee.txt")), rectangleTable);
    }
}

// A table written in any session, whatever language it showed, is known as a
// table in every other.
TEST(MetricsFile, TheMarkOfAnUnavailableValueInEveryLanguage)
{
    TempDir dir;
    const auto isTable = [&](const QString& text) {
        EXPECT_TRUE(testutil::writeFile(dir.file("t.txt"), text.toLocal8Bit().toStdString()));
        return mayReplaceWithMetrics(q(dir.file("t.txt")));
    };
    const char* const shownLanguages[] = {nullptr, "de", "en", "fr"};  // null: none installed
    for (const char* shown : shownLanguages) {
        SCOPED_TRACE(shown ? shown : "no catalogue");
        // Removed from the application when destroyed.
        QTranslator catalogue;
        if (shown) {
            ASSERT_TRUE(catalogue.load(QLatin1String(shown), QCoreApplication::applicationDirPath()));
            QCoreApplication::installTranslator(&catalogue);
        }
        for (const char* mark : {"unavailable", "nicht verfügbar", "non disponible"})
            EXPECT_TRUE(isTable(QStringLiteral("29.25\t%1\t%1\n").arg(QString::fromUtf8(mark))))
                << mark;
        // Only a whole mark: a word of one is text like any other.
        for (const char* text : {"verfügbar", "disponible", "Unavailable"})
            EXPECT_FALSE(isTable(QStringLiteral("29.25\t%1\n").arg(QString::fromUtf8(text))))
                << text;
    }
}

TEST(MetricsFile, WhatATableLooksLike)
{
    TempDir dir;
    const struct {
        const char* bytes;
        bool table;
    } cases[] = {
        {"", true},
        {"6\t5\t5\n29.25\tunavailable\tunavailable\n", true},
        {"0\n", true},
        {"6\t5\t5\n29.25\tunavailable\n", false},  // rows of different widths
        {"6\t5\t5", false},                         // no line end
        {"6 mm\t5\t5\n", false},                    // a unit
        {"x\ty\tz\td\n1\t2\t3\t4\n", false},        // a header
        {"notes\n", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testutil::writeFile(dir.file("t.txt"), c.bytes));
        EXPECT_EQ(mayReplaceWithMetrics(q(dir.file("t.txt"))), c.table) << c.bytes;
    }
    EXPECT_TRUE(mayReplaceWithMetrics(q(dir.file("none.txt"))));
    EXPECT_EQ(freeMetricsFilePath(q(dir.file("t.txt"))), q(dir.file("t (2).txt")));
    ASSERT_TRUE(testutil::writeFile(dir.file("t (2).txt"), "notes\n"));
    EXPECT_EQ(freeMetricsFilePath(q(dir.file("t.txt"))), q(dir.file("t (3).txt")));
}
