// The image manager's interactive DICOM import: the series list ordered by
// UID, its rows told apart, the echo-time list, the slice-distance choice
// and what each candidate gives, numbers in the interface language, the
// loaded volume and its label, cancelling, failures reported in a warning
// box, folders without anything to choose, and damaged files. The
// modal dialogs are the real ones, answered from the event loop; the series
// are written by pydicom (tests/data/make_exam_series.py).
#include "files/ImageManager.h"

#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "test_dicom_interactive_support.h"
#include "testutil.h"

#include <Common/Image.h>
#include <Common/ImageBase.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using testutil::TempDir;
using namespace interactivedicom;

namespace {

// As text these UIDs sort .10, .11, .9, because '1' comes before '9' at the first character that
// differs. A test that uses all three therefore finds kUid10 in row 0, kUid11 in row 1 and kUid9
// in row 2, although 9 is the smallest number. The expected rows and row indices below rest on
// this.
const char* const kUid9 = "1.2.826.0.1.3680043.2.1125.9";
const char* const kUid10 = "1.2.826.0.1.3680043.2.1125.10";
const char* const kUid11 = "1.2.826.0.1.3680043.2.1125.11";

// Keeps the tests apart from each other in what a load can touch outside its manager: the working
// directory of the process, the stored settings and the top-level widgets. A new test that checks
// that nothing is left behind compares with the state SetUp() recorded.
class DicomInteractive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A successful load leaves the process in the folder of the series, as
        // LoadsOnlyTheFilesOfTheChosenEchoTime checks, so the directory must be noted before the
        // test body runs.
        m_cwd = QDir::currentPath();
        // remove() takes the whole group with its subkeys, so nothing stored by an earlier test or
        // run reaches this one.
        QSettings().remove(QStringLiteral("ImageManager"));
        for (QWidget* w : QApplication::topLevelWidgets())
            m_topLevel.insert(w);
    }
    // This runs after the test body, when its local TempDir objects are already destroyed. A test
    // that has to leave a folder before the folder is deleted must set the directory itself, as
    // the slice distance test does at the end of each pass.
    void TearDown() override { QDir::setCurrent(m_cwd); }

    // Top-level widgets made since the test began and still alive.
    QList<QWidget*> newTopLevelWidgets() const
    {
        // The pointers in m_topLevel are compared and not dereferenced, so it does not matter if a
        // widget recorded by SetUp() has been destroyed since.
        QList<QWidget*> fresh;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!m_topLevel.contains(w))
                fresh << w;
        return fresh;
    }

    // Also the expected value in the tests of cancelled and failed loads, which must leave the
    // directory as it was.
    QString m_cwd;
    QSet<QWidget*> m_topLevel;
};

// One file of an examination spec: name, uid, z position, echo time text.
std::string file(const std::string& name, const std::string& uid, double z, const std::string& echo,
                 const std::string& more = std::string())
{
    // The JSON is put together without escaping, so no argument may hold a quote or a backslash
    // that is not already escaped. to_string writes z with six decimals: z = 2 gives
    // "position":[0,0,2.000000].
    std::string f = "{\"name\":\"" + name + "\",\"uid\":\"" + uid + "\",\"position\":[0,0," +
                    std::to_string(z) + "]";
    // An empty echo leaves the key out instead of writing an empty value; the tests use this for
    // files that have no Echo Time at all.
    if (!echo.empty())
        f += ",\"echo\":\"" + echo + "\"";
    // The extra members are raw JSON without a leading comma, for example "patient":"Doe^Jane";
    // several are separated by commas within the one string.
    if (!more.empty())
        f += "," + more;
    return f + "}";
}

// Joins the files' objects into one spec. The defaults are raw JSON members of the outer object,
// and an empty string adds no comma: exam("", {"{}"}) gives {"files":[{}]}. The files need not
// come from file(); the slice distance tests pass their objects as literals.
std::string exam(const std::string& defaults, const std::vector<std::string>& files)
{
    std::string s = "{" + defaults + (defaults.empty() ? "" : ",") + "\"files\":[";
    for (size_t i = 0; i < files.size(); ++i)
        s += (i ? "," : "") + files[i];
    return s + "]}";
}

} // namespace

// The expected order can come from the UID text alone: sorting by description ("a knee cor" before
// "knee sag") or by the UID's last number (9 before 10) would put Roe^Rita first. The series of
// kUid11 holds number 2 in that order, so leaving it out makes the shown numbers jump from 1 to 3.
TEST_F(DicomInteractive, SeriesListedByUidTextWithoutUnparsableOnesAndCancelLeavesNothing)
{
    TempDir dir;
    // Descriptions and names in the opposite order of the UIDs' texts.
    makeExam(dir.path(), exam("\"rows\":8,\"cols\":8", {
        file("s9_0.dcm", kUid9, 0, "10", "\"patient\":\"Roe^Rita\",\"description\":\"a knee cor\""),
        file("s9_1.dcm", kUid9, 2, "10", "\"patient\":\"Roe^Rita\",\"description\":\"a knee cor\""),
        file("s10_0.dcm", kUid10, 0, "10", "\"patient\":\"Doe^Jane\",\"description\":\"knee sag\""),
        file("s10_1.dcm", kUid10, 2, "10", "\"patient\":\"Doe^Jane\",\"description\":\"knee sag\""),
        file("s11_0.dcm", kUid11, 0, "10", "\"patient\":\"Bad^First\""),
        file("s11_1.dcm", kUid11, 2, "10", "\"patient\":\"Bad^First\"")}));
    // The first file of the third series has a stray delimiter after its
    // pixel data: its header is scanned and grouped, yet the file does not
    // parse.
    const std::string whole = testutil::readFile(dir.file("s11_0.dcm"));
    // Makes sure that there is a real file to damage; otherwise the next step could write a file
    // that holds little more than the delimiter, and the series would be missing for another
    // reason than the one tested.
    ASSERT_GT(whole.size(), 100u);
    // The length of 8 has to be given because the literal contains zero bytes: a string made from
    // the pointer alone would end after the first four bytes.
    ASSERT_TRUE(testutil::writeFile(dir.file("s11_0.dcm"),
                                    whole + std::string("\xfe\xff\xdd\xe0\0\0\0\0", 8)));
    ASSERT_TRUE(testutil::writeFile(dir.file("notes.txt"), "not DICOM"));

    ImageManager manager;
    QSignalSpy inserted(&manager, &QAbstractItemModel::rowsInserted);
    Shown series;
    DialogAnswerer answers;
    // As used throughout these tests, the first argument of answer() receives what the dialog
    // shows, the second acts on the dialog before it is closed, and a false third argument cancels
    // it instead of accepting.
    answers.then(answer(&series, nullptr, false));
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
    expectAllAnswered(answers);

    EXPECT_EQ(series.title, "Select Series");
    EXPECT_EQ(series.labels, (QStringList{"Select the series to be loaded."}));
    // Numbered among every series of the folder, the one left out too.
    EXPECT_EQ(series.rows, (QStringList{"Series 1: Doe^Jane; knee sag (2 file(s))",
                                        "Series 3: Roe^Rita; a knee cor (2 file(s))"}));
    // One dialog in all: cancelling the series list must not lead on to the echo-time list.
    EXPECT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(manager.imageCount(), 0);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(QDir::currentPath(), m_cwd);
    // Pending events get their turn first, so that a widget found afterwards counts as left over
    // rather than as still closing.
    QApplication::processEvents();
    EXPECT_TRUE(newTopLevelWidgets().isEmpty());
}

// Series of one patient without a description, of as many files each: the
// rows still tell them apart, by their numbers; a placeholder stands for
// the description, in the interface language.
TEST_F(DicomInteractive, SeriesWithoutADescriptionAreToldApart)
{
    TempDir dir;
    // The series of three files has the UID that sorts second, so the file counts read 2, 3, 2 and
    // show the order. Rows 1 and 3 agree in patient, placeholder and count, which leaves the
    // number as their one difference.
    makeExam(dir.path(), exam("\"patient\":\"Doe^Jane\"", {
        file("a0.dcm", kUid9, 0, "10"), file("a1.dcm", kUid9, 2, "10"),
        file("b0.dcm", kUid10, 0, "10"), file("b1.dcm", kUid10, 2, "10"),
        file("c0.dcm", kUid11, 0, "10"), file("c1.dcm", kUid11, 2, "10"),
        file("c2.dcm", kUid11, 4, "10")}));
    struct Case {
        const char* language;
        QStringList rows;
    } cases[] = {
        {"en", {"Series 1: Doe^Jane; (no description) (2 file(s))",
                "Series 2: Doe^Jane; (no description) (3 file(s))",
                "Series 3: Doe^Jane; (no description) (2 file(s))"}},
        {"de", {"Serie 1: Doe^Jane; (keine Beschreibung) (2 Dateien)",
                "Serie 2: Doe^Jane; (keine Beschreibung) (3 Dateien)",
                "Serie 3: Doe^Jane; (keine Beschreibung) (2 Dateien)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Language language(QString::fromLatin1(c.language));
        ImageManager manager;
        Shown series;
        DialogAnswerer answers;
        answers.then(answer(&series, nullptr, false));
        EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
        expectAllAnswered(answers);
        EXPECT_EQ(series.rows, c.rows);
        // A set drops duplicates, so equal sizes mean that no two rows are the same. This states
        // the property itself and still holds the rows to it if the expected texts above are
        // changed.
        EXPECT_EQ(QSet<QString>(series.rows.begin(), series.rows.end()).size(), series.rows.size());
    }
}

// The series of kUid9 has two echo times at the same two slice positions, that of kUid10 has one.
// Both loads go through the same manager, so the second also shows that a cancelled load leaves it
// usable.
TEST_F(DicomInteractive, EchoTimesOfTheChosenSeries)
{
    TempDir dir;
    makeExam(dir.path(), exam("\"patient\":\"Doe^Jane\"", {
        file("a0.dcm", kUid9, 0, "10"), file("a1.dcm", kUid9, 2, "10"),
        file("a2.dcm", kUid9, 0, "80"), file("a3.dcm", kUid9, 2, "80"),
        file("b0.dcm", kUid10, 0, "12.5"), file("b1.dcm", kUid10, 2, "12.5")}));

    ImageManager manager;
    Shown echo;
    DialogAnswerer answers;
    answers.then(answer(nullptr, chooseRow(1)))  // ".9", the second by UID text
        .then(answer(&echo, nullptr, false));
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
    expectAllAnswered(answers);
    EXPECT_EQ(echo.title, "Select Echo Time");
    EXPECT_EQ(echo.labels, (QStringList{"Select the echo time to be loaded."}));
    // The rows are sorted before they are compared, so the test fixes which echo times are offered
    // but not their order in the list.
    QStringList rows = echo.rows;
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"10", "80"}));

    // One echo time still asks, with one row.
    DialogAnswerer again;
    again.then(answer(nullptr, chooseRow(0))).then(answer(&echo, nullptr, false));
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
    expectAllAnswered(again);
    EXPECT_EQ(echo.rows, (QStringList{"12.5"}));
    EXPECT_EQ(manager.imageCount(), 0);
    EXPECT_EQ(QDir::currentPath(), m_cwd);
}

// In each case the library's candidate is the slice thickness of 3 mm from the spec, while the
// positions and locations of the axial cases give other distances. The spacing of the loaded
// volume therefore tells which candidate was used: 2.5 for the image positions, 3 for the library,
// 2 for the slice locations that are set smaller.
TEST_F(DicomInteractive, SliceDistanceCandidatesAndTheChosenOne)
{
    const QString ipp = QStringLiteral("Image Position (Patient) based algorithm; result: %1 mm");
    const QString lib = QStringLiteral("GDCM internal algorithm; result: %1 mm");
    const QString loc = QStringLiteral("Slice Location based algorithm; result: %1 mm");
    // Sagittal slices tilted by 8 degrees, 4 mm apart along their normal
    // (cos 8, 0, sin 8): by z alone they would be 0.556717 mm apart.
    const double c8 = std::cos(8 * M_PI / 180), s8 = std::sin(8 * M_PI / 180);
    // Moves slice k by 4 * k mm along the normal. For k = 1 the position is (3.961072, 0,
    // 0.556692), whose length is 4 to within the six decimals that to_string keeps, so the button
    // can be expected to read exactly "4".
    auto tilted = [&](int k) {
        return "{\"name\":\"t" + std::to_string(k) + ".dcm\",\"position\":[" + std::to_string(4 * k * c8) +
               ",0," + std::to_string(4 * k * s8) + "]}";
    };
    // An empty list of buttons means that no slice distance dialog may open; distance is the slice
    // spacing that the loaded volume must have in the end.
    struct Case {
        const char* what;
        std::string spec;
        int choose;  // radio button from the top, -1: as offered
        QStringList buttons;
        float distance;
    };
    const std::string axial = "\"thickness\":3,\"echo\":\"10\"";
    // A candidate that cannot be worked out has no button: one file without a location removes the
    // third. Equal results are not merged, so "sagittal" offers 3 mm twice. Its rows (0,1,0) and
    // columns (0,0,-1) have the normal (-1,0,0), and the 3 mm steps lie along x, where z does not
    // change. A single file has no distance to measure, so nothing is asked and the thickness
    // becomes the spacing.
    const std::vector<Case> cases = {
        {"axial, all three", exam(axial, {
             "{\"position\":[0,0,0],\"location\":\"0\"}", "{\"position\":[0,0,2.5],\"location\":\"2.5\"}",
             "{\"position\":[0,0,5],\"location\":\"5\"}", "{\"position\":[0,0,7.5],\"location\":\"7.5\"}"}),
         -1, {ipp.arg("2.5"), lib.arg("3"), loc.arg("2.5")}, 2.5f},
        {"axial, library chosen", exam(axial, {
             "{\"position\":[0,0,0],\"location\":\"0\"}", "{\"position\":[0,0,2.5],\"location\":\"2.5\"}",
             "{\"position\":[0,0,5],\"location\":\"5\"}", "{\"position\":[0,0,7.5],\"location\":\"7.5\"}"}),
         1, {ipp.arg("2.5"), lib.arg("3"), loc.arg("2.5")}, 3.0f},
        {"axial, slice location chosen though smaller", exam(axial, {
             "{\"position\":[0,0,0],\"location\":\"0\"}", "{\"position\":[0,0,2.5],\"location\":\"2\"}",
             "{\"position\":[0,0,5],\"location\":\"4\"}", "{\"position\":[0,0,7.5],\"location\":\"6\"}"}),
         2, {ipp.arg("2.5"), lib.arg("3"), loc.arg("2")}, 2.0f},
        {"slice location missing in the last file", exam(axial, {
             "{\"position\":[0,0,0],\"location\":\"0\"}", "{\"position\":[0,0,2.5],\"location\":\"2.5\"}",
             "{\"position\":[0,0,5],\"location\":\"5\"}", "{\"position\":[0,0,7.5]}"}),
         -1, {ipp.arg("2.5"), lib.arg("3")}, 2.5f},
        {"sagittal", exam(axial + ",\"orientation\":[0,1,0,0,0,-1]", {
             "{\"position\":[0,0,0]}", "{\"position\":[3,0,0]}", "{\"position\":[6,0,0]}",
             "{\"position\":[9,0,0]}"}),
         -1, {ipp.arg("3"), lib.arg("3")}, 3.0f},
        {"sagittal, tilted", exam(axial + ",\"orientation\":[0,1,0," + std::to_string(-s8) + ",0," +
                                      std::to_string(c8) + "]",
                                  {tilted(0), tilted(1), tilted(2), tilted(3)}),
         -1, {ipp.arg("4"), lib.arg("3")}, 4.0f},
        {"one file", exam(axial, {"{\"position\":[0,0,0],\"location\":\"0\"}"}), -1, {}, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_FALSE(makeExam(dir.path(), c.spec).empty());
        ImageManager manager;
        Shown shown;
        DialogAnswerer answers;
        // The series and echo-time dialogs are accepted as they open; each spec here has one
        // series and one echo time.
        answers.then(answer(nullptr, nullptr)).then(answer(nullptr, nullptr));
        // The third answer is queued just where the dialog is due. Queued for the single file as
        // well, it would be left over there and fail the check that all answers were used. A
        // choice of -1 passes no action and accepts the button that is already checked.
        if (!c.buttons.isEmpty())
            answers.then(answer(&shown, c.choose >= 0 ? chooseRadio(c.choose) : nullptr));
        // The loader's report on stderr is checked below. GoogleTest allows one capture at a time,
        // so nothing between this call and GetCapturedStderr() may leave the loop body, or the
        // next capture would abort the program.
        testing::internal::CaptureStderr();
        VaroImageObject* object = manager.loadDicomSeriesInteractively(q(dir.path()));
        const std::string err = testing::internal::GetCapturedStderr();
        expectAllAnswered(answers);
        ASSERT_NE(object, nullptr) << err;
        EXPECT_EQ(answers.seen().size(), c.buttons.isEmpty() ? 2 : 3);
        if (!c.buttons.isEmpty()) {
            EXPECT_EQ(shown.title, "Select Slice Distance Algorithm");
            EXPECT_EQ(shown.labels,
                      (QStringList{"There are several ways to determine the slice distance of the "
                                   "Dicom series. Select on which algorithm's result to rely."}));
            EXPECT_EQ(shown.radios, c.buttons);
            // The topmost button, that of the image positions, must be the checked one when the
            // dialog opens. This holds for the passes that choose another button too, because the
            // state is recorded before the choice is made.
            QList<bool> firstChecked;
            for (int i = 0; i < c.buttons.size(); ++i)
                firstChecked << (i == 0);
            EXPECT_EQ(shown.checked, firstChecked);
        }
        EXPECT_FLOAT_EQ(object->image()->getSpacing(2), c.distance);
        EXPECT_FLOAT_EQ(object->image()->getSpacing(3), 1.0f);
        // QString::number() writes up to six significant digits with a point in every language, so
        // 2.5f is looked for as "Spacing 0.25 x 0.5 x 2.5 x 1". The spec sets no pixel spacing;
        // 0.25 and 0.5 are what the generated files have without one.
        EXPECT_NE(err.find("Spacing 0.25 x 0.5 x " + QString::number(c.distance).toStdString() + " x 1\n"),
                  std::string::npos)
            << err;
        QDir::setCurrent(m_cwd);  // before the folder goes
    }
}

// The echo list and the slice distances are written as the interface
// language writes numbers: a decimal comma in German and French.
TEST_F(DicomInteractive, NumbersFollowTheInterfaceLanguage)
{
    TempDir dir;
    const std::string axial = "\"thickness\":0.3125,\"echo\":\"25.248\"";
    // The three candidates differ, so each button can be told by its number: the positions are
    // 0.34985 mm apart (0.6997 / 2), the thickness is 0.3125 mm and the locations are 0.4 mm
    // apart. The five decimals of the first also show that the dialog does not round to fewer.
    makeExam(dir.path(), exam(axial, {
        "{\"position\":[0,0,0],\"location\":\"0\"}",
        "{\"position\":[0,0,0.34985],\"location\":\"0.4\"}",
        "{\"position\":[0,0,0.6997],\"location\":\"0.8\"}"}));
    struct Case {
        const char* language;
        const char* echo;
        QStringList distances;  // from the top: image position, library, slice location
    } cases[] = {
        {"en", "25.248", {"0.34985", "0.3125", "0.4"}},
        {"de", "25,248", {"0,34985", "0,3125", "0,4"}},
        {"fr", "25,248", {"0,34985", "0,3125", "0,4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Language language(QString::fromLatin1(c.language));
        ImageManager manager;
        Shown echo, distance;
        DialogAnswerer answers;
        answers.then(answer(nullptr, nullptr))
            .then(answer(&echo, nullptr))
            .then(answer(&distance, nullptr, false));
        testing::internal::CaptureStderr();
        EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
        // The text is not needed, but the capture has to be ended before the next pass starts
        // another one.
        testing::internal::GetCapturedStderr();
        expectAllAnswered(answers);
        // One row is expected. If there were more, the separator would appear in the joined text
        // and the comparison would fail.
        EXPECT_EQ(echo.rows.join('|').toStdString(), c.echo);
        ASSERT_EQ(distance.radios.size(), c.distances.size());
        // The wording before the number is translated, so just the end of each button is compared.
        // The space in front of the number is part of the match: without it "10.4 mm" would pass
        // for "0.4 mm".
        for (int k = 0; k < c.distances.size(); ++k)
            EXPECT_TRUE(distance.radios[k].endsWith(" " + c.distances[k] + " mm"))
                << distance.radios[k].toStdString();
    }
}

// Cancels at the last of the three dialogs, when series and echo time are already chosen. Even
// then the model, the working directory and the set of open widgets must be as they were before
// the call.
TEST_F(DicomInteractive, CancellingTheSliceDistanceDialogLoadsNothing)
{
    TempDir dir;
    makeExam(dir.path(), exam("\"thickness\":3", {file("a.dcm", kUid9, 0, "10"), file("b.dcm", kUid9, 2, "10")}));
    ImageManager manager;
    DialogAnswerer answers;
    answers.then(answer(nullptr, nullptr)).then(answer(nullptr, nullptr)).then(answer(nullptr, nullptr, false));
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
    expectAllAnswered(answers);
    EXPECT_EQ(manager.imageCount(), 0);
    EXPECT_EQ(QDir::currentPath(), m_cwd);
    QApplication::processEvents();
    EXPECT_TRUE(newTopLevelWidgets().isEmpty());
}

TEST_F(DicomInteractive, LoadsOnlyTheFilesOfTheChosenEchoTime)
{
    TempDir dir;
    const std::string folder = dir.file("exam");
    const std::string jane = "\"patient\":\"Doe^Jane\",\"description\":\"knee sag\"";
    // Files of echo time 80 lie at z = 4, -2 and 1 in name order, which is 3 mm apart once sorted,
    // while the first two names are 6 mm apart. other.dcm has the same echo time but belongs to
    // another series, so a filter that looked at the echo time alone would load four slices
    // instead of three.
    makeExam(folder, exam("\"thickness\":3", {
        file("e10_0.dcm", kUid9, 0, "10", jane), file("e10_1.dcm", kUid9, 3, "10", jane),
        file("e10_2.dcm", kUid9, 6, "10", jane),
        // Named against their slice order: the reverse order puts z = 4 first.
        file("e80_0.dcm", kUid9, 4, "80", jane), file("e80_1.dcm", kUid9, -2, "80", jane),
        file("e80_2.dcm", kUid9, 1, "80", jane),
        file("other.dcm", kUid10, 0, "80", "\"patient\":\"Roe^Rita\"")}));

    ImageManager manager;
    // An image without DICOM attributes is listed first, so the loaded series has to take row 1
    // and brings attributes for which the model has no columns yet.
    auto* listed = new VARO::ImageBase<unsigned char>();
    listed->init(2, 2, 1, 1, 1);
    manager.addImage(new VaroImageObject(listed, QStringLiteral("listed"), nullptr));
    const int columns = manager.columnCount();
    // Created after the first image was added, so that it counts the columns that the load inserts
    // and no earlier ones.
    QSignalSpy newColumns(&manager, &QAbstractItemModel::columnsInserted);
    DialogAnswerer answers;
    answers.then(answer(nullptr, chooseContaining("knee sag")))
        .then(answer(nullptr, chooseText("80")))
        .then(answer(nullptr, nullptr));
    testing::internal::CaptureStderr();
    VaroImageObject* object = manager.loadDicomSeriesInteractively(q(folder));
    const std::string err = testing::internal::GetCapturedStderr();
    expectAllAnswered(answers);
    ASSERT_NE(object, nullptr) << err;

    EXPECT_EQ(object->name(), "Doe^Jane (tE = 80 ms)");
    // As a QObject child of the manager the object is deleted with it, so the test must not delete
    // it.
    EXPECT_EQ(object->parent(), &manager);
    EXPECT_EQ(manager.rowOf(object), 1);
    EXPECT_GT(manager.columnCount(), columns);
    EXPECT_GE(newColumns.size(), 1);
    EXPECT_TRUE(manager.attributeNames().contains("Echo Time"));
    EXPECT_EQ(object->filePath(), q(folder));
    VARO::Image* image = object->image();
    EXPECT_EQ(image->getDepth(), 3);
    EXPECT_EQ(image->getProperty("Echo Time"), "80");
    EXPECT_FLOAT_EQ(image->getSpacing(2), 3.0f);
    EXPECT_FLOAT_EQ(image->getSpacing(3), 1.0f);
    EXPECT_FLOAT_EQ(image->getPosition()[2], 4.0f);  // the first file of the reverse order
    // The current directory is reported with symbolic links resolved, and the temporary folder may
    // be reached through one, so the canonical path is compared.
    EXPECT_EQ(QDir::currentPath(), QDir(q(folder)).canonicalPath());
    // Width, height, slices and time steps. The spec gives no rows or columns, so 3 x 4 is the
    // generated files' own default size.
    EXPECT_NE(err.find("Dimensions 3 x 4 x 3 x 1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("PixelType UINT16\n"), std::string::npos) << err;
}

// The two files without an echo time carry different patient names, so no single name fits the
// volume and the placeholder takes the place of the whole label. The third file has the name of
// the first but is not part of the chosen row, and the depth of 2 shows that it stays out.
TEST_F(DicomInteractive, AmbiguousNamesAndFilesWithoutEchoTime)
{
    TempDir dir;
    // Two files without Echo Time, one with: the files without one are a
    // row of their own, and choosing it keeps exactly those files; the label
    // then names no echo time.
    makeExam(dir.path(), exam("\"thickness\":3", {
        file("a.dcm", kUid9, 0, "", "\"patient\":\"Doe^Jane\""),
        file("b.dcm", kUid9, 3, "", "\"patient\":\"Doe^John\""),
        file("c.dcm", kUid9, 6, "10", "\"patient\":\"Doe^Jane\"")}));
    ImageManager manager;
    Shown echo;
    DialogAnswerer answers;
    answers.then(answer(nullptr, nullptr))
        .then(answer(&echo, chooseText("(no echo time)")))
        .then(answer(nullptr, nullptr));
    VaroImageObject* object = manager.loadDicomSeriesInteractively(q(dir.path()));
    expectAllAnswered(answers);
    ASSERT_NE(object, nullptr);
    QStringList rows = echo.rows;
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"(no echo time)", "10"}));
    EXPECT_EQ(object->image()->getDepth(), 2);
    EXPECT_EQ(object->name(), "<ambiguous data>");

    // A series this program wrote from a volume without a name: no echo
    // time, patient's name or description. Listed by its number; no echo
    // time is asked for, and the label names none.
    TempDir plain;
    {
        // The block ends the life of the written object before the folder is read, so everything
        // the second load knows comes from the files. The slices differ in one voxel, with the
        // values 0, 100 and 200.
        auto* image = new VARO::ImageBase<unsigned short>();
        image->init(6, 5, 3, 1, 1);
        for (int z = 0; z < 3; ++z)
            image->setValue(100.0f * z, 1, 1, z, 0, 0);
        image->computeMinMax();
        VaroImageObject unnamed(image, QString(), nullptr);
        ASSERT_TRUE(unnamed.saveDicomSeries(q(plain.path())));
    }
    Shown series;
    DialogAnswerer again;
    // Just two answers: when no file of the series has an echo time there is nothing to tell
    // apart, and the slice distance is asked for next. In the first folder the question came up
    // because some files had an echo time and others did not.
    again.then(answer(&series, nullptr)).then(answer(nullptr, nullptr));
    object = manager.loadDicomSeriesInteractively(q(plain.path()));
    expectAllAnswered(again);
    ASSERT_NE(object, nullptr);
    // Without a patient's name the row leaves out the name and its semicolon; a missing
    // description still gets its placeholder.
    EXPECT_EQ(series.rows, (QStringList{"Series 1: (no description) (3 file(s))"}));
    ASSERT_EQ(again.seen().size(), 2);
    EXPECT_EQ(again.seen()[1].title, "Select Slice Distance Algorithm");
    EXPECT_EQ(object->image()->getDepth(), 3);
    EXPECT_FALSE(object->name().contains("tE")) << object->name().toStdString();
}

// The folder has been scanned by the time its files are deleted, so the lists are filled from
// headers whose files no longer exist. The loss can show only when the files of the chosen echo
// time are gathered again.
TEST_F(DicomInteractive, FilesGoneWhileTheEchoDialogIsOpenGiveAWarning)
{
    TempDir dir;
    const std::vector<std::string> paths =
        makeExam(dir.path(), exam("", {file("a.dcm", kUid9, 0, "10"), file("b.dcm", kUid9, 2, "10")}));
    ASSERT_EQ(paths.size(), 2u);
    ImageManager manager;
    QString detailed;
    DialogAnswerer answers;
    // The order matters: the files are removed while the echo-time dialog is open, and the dialog
    // is accepted after that. The third step must then meet a message box and not the slice
    // distance dialog.
    answers.then(answer(nullptr, nullptr))
        .then(answer(nullptr, [&](QWidget*) {
            for (const std::string& p : paths)
                std::filesystem::remove(p);
        }))
        .then([&](QWidget* w) {
            // The detailed text is read before the click on OK, which ends the box.
            if (auto* box = qobject_cast<QMessageBox*>(w))
                detailed = box->detailedText();
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(QMessageBox::Ok)->click();
        });
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
    ASSERT_EQ(answers.seen().size(), 3);
    const auto& box = answers.seen()[2];
    EXPECT_EQ(box.className, "QMessageBox");
    EXPECT_EQ(box.text, "The series could not be loaded.");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(detailed, "An unidentified error occured, most likely during a call to the GDCM library.");
    EXPECT_EQ(box.informativeText,
              q(dir.path()) + ": no file of the chosen series and echo time is left.");
    EXPECT_EQ(manager.imageCount(), 0);
    EXPECT_EQ(QDir::currentPath(), m_cwd);
}

// None of the four folders yields a readable series, so the call must return without a dialog and
// without changing the working directory. The last one, "missing", is deliberately not created.
TEST_F(DicomInteractive, FoldersWithNothingToChooseReturnAtOnce)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("empty"));
    std::filesystem::create_directory(dir.file("other"));
    ASSERT_TRUE(testutil::writeFile(dir.file("other/a.dcm"), "just text, named like DICOM"));
    // A DICOM file has the letters DICM after a preamble of 128 bytes. Here they stand at offset
    // 200, so a search for the letters anywhere in the file would wrongly accept it.
    ASSERT_TRUE(testutil::writeFile(dir.file("other/b.dcm"), std::string(200, 'x') + "DICM"));
    QImage png(4, 4, QImage::Format_RGB32);
    png.fill(Qt::gray);
    ASSERT_TRUE(png.save(QString::fromStdString(dir.file("other/c.png"))));
    // Prefixes of a real file, every one shorter than its header.
    std::filesystem::create_directory(dir.file("source"));
    // The whole file stays in a folder of its own, because next to its prefixes it would be a
    // series to choose.
    const std::vector<std::string> real = makeExam(dir.file("source"), exam("", {file("a.dcm", kUid9, 0, "10")}));
    ASSERT_EQ(real.size(), 1u);
    std::filesystem::create_directory(dir.file("damaged"));
    // The lengths cover an empty file, half a preamble, the preamble alone (128), the preamble
    // with the four letters after it (132), and two cuts in the header that follows.
    for (size_t n : {0, 64, 128, 132, 140, 200})
        ASSERT_TRUE(writePrefix(real[0], dir.file("damaged/p" + std::to_string(n) + ".dcm"), n));

    ImageManager manager;
    for (const char* folder : {"empty", "other", "damaged", "missing"}) {
        SCOPED_TRACE(folder);
        // No step is queued, so a dialog that opened would turn up in seen() or unexpected().
        // Events are processed once after the call to catch one that opens late.
        DialogAnswerer answers;
        EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.file(folder))), nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(answers.seen().isEmpty());
        EXPECT_TRUE(answers.unexpected().isEmpty());
        EXPECT_EQ(QDir::currentPath(), m_cwd);
    }
    EXPECT_EQ(manager.imageCount(), 0);
}

TEST_F(DicomInteractive, DamagedFilesAreSkippedOrRefused)
{
    TempDir dir;
    const std::string folder = dir.file("exam");
    const std::vector<std::string> good = makeExam(folder, exam("\"rows\":8,\"cols\":8,\"thickness\":2", {
        file("g0.dcm", kUid9, 0, "10", "\"description\":\"good\""),
        file("g1.dcm", kUid9, 2, "10", "\"description\":\"good\""),
        file("g2.dcm", kUid9, 4, "10", "\"description\":\"good\"")}));
    ASSERT_EQ(good.size(), 3u);
    std::filesystem::create_directory(dir.file("source"));
    // The source is written outside the exam folder, so that the folder gets its prefixes but not
    // the whole file.
    const std::vector<std::string> other = makeExam(dir.file("source"), exam("\"rows\":8,\"cols\":8", {
        file("x.dcm", kUid10, 0, "10", "\"description\":\"damaged\"")}));
    ASSERT_EQ(other.size(), 1u);
    const size_t size = testutil::readFile(other[0]).size();
    // Cuts at 0, 37, 74 and so on up to the file's size fall into the preamble, the header and the
    // pixel data alike. The longer prefixes still tell their series, whose UID ends in .10 and so
    // sorts first; this is why the good series is number 2 below.
    for (size_t n = 0; n < size; n += 37)
        ASSERT_TRUE(writePrefix(other[0], folder + "/p" + std::to_string(n) + ".dcm", n));

    ImageManager manager;
    DialogAnswerer answers;
    // The fourth answer is for the warning about unreadable files, which comes after the series
    // has been loaded and does not stop it.
    answers.then(answer(nullptr, chooseContaining("good")))
        .then(answer(nullptr, nullptr))
        .then(answer(nullptr, nullptr))
        .pressStandardButton(QMessageBox::Ok);
    testing::internal::CaptureStderr();
    VaroImageObject* object = manager.loadDicomSeriesInteractively(q(folder));
    std::string err = testing::internal::GetCapturedStderr();
    expectAllAnswered(answers);
    ASSERT_NE(object, nullptr) << err;
    EXPECT_EQ(object->image()->getDepth(), 3);
    // The files that could not be read are named with why once the series
    // is loaded; those whose series is not known may belong to it.
    ASSERT_EQ(answers.seen().size(), 4);
    const auto& unread = answers.seen()[3];
    EXPECT_EQ(unread.icon, QMessageBox::Warning);
    // The number of files is left out of the comparison, since it depends on the size of the
    // generated file. The empty prefix p0.dcm must be the first one named.
    EXPECT_TRUE(unread.text.contains(q(" file(s) in " + folder + " could not be read:\np0.dcm: is empty.\n")))
        << unread.text.toStdString();
    EXPECT_TRUE(unread.informativeText.startsWith("Series 2: Test^Knee; good: "))
        << unread.informativeText.toStdString();
    EXPECT_TRUE(unread.informativeText.endsWith(" file(s) of its folder that could not be read may belong to it."))
        << unread.informativeText.toStdString();

    // A member of the chosen series whose pixel data are cut short: the
    // series would have a gap; it is refused before anything else is asked,
    // naming the damaged file, and nothing is added.
    const std::string whole = testutil::readFile(good[2]);
    // The 8 x 8 voxels of 16 bits take 128 bytes, so cutting 40 from the end leaves the header
    // whole and shortens the pixel data. The file is therefore still counted as a member of its
    // series.
    ASSERT_TRUE(testutil::writeFile(good[2], whole.substr(0, whole.size() - 40)));
    DialogAnswerer again;
    // Two answers, the series list and the warning: the damaged member is found before the echo
    // time or the slice distance is asked for.
    again.then(answer(nullptr, chooseContaining("good"))).pressStandardButton(QMessageBox::Ok);
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(folder)), nullptr);
    err = testing::internal::GetCapturedStderr();
    expectAllAnswered(again);
    EXPECT_NE(err.find(std::string("Could not load series ") + kUid9 + " in " + folder), std::string::npos)
        << err;
    EXPECT_NE(err.find("Could not read DICOM file [" + good[2] + "]: "), std::string::npos) << err;
    // The user is told which series of which folder (as its row named it,
    // the folder once), the file and why.
    ASSERT_EQ(again.seen().size(), 2);
    const auto& box = again.seen()[1];
    EXPECT_EQ(box.className, "QMessageBox");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, "The series could not be loaded.");
    EXPECT_TRUE(box.informativeText.startsWith(q("Series 2: Test^Knee; good in " + folder + ": g2.dcm: ")))
        << box.informativeText.toStdString();
    // The folder is named in front of the reason, so the reason must give the file's bare name; a
    // full path there would repeat the folder.
    EXPECT_EQ(box.informativeText.count(q(folder)), 1) << box.informativeText.toStdString();
    EXPECT_TRUE(box.informativeText.section(QLatin1Char('\n'), 0, 0).endsWith(QLatin1Char('.')))
        << box.informativeText.toStdString();
    // The one image is that of the first load; the refused one added nothing.
    EXPECT_EQ(manager.imageCount(), 1);

    // In French: a no-break space before every ":" and ";", the row's
    // patient and description too.
    Language french(QStringLiteral("fr"));
    // The shortened file is still in place, so the same refusal is produced again, this time in
    // French.
    DialogAnswerer inFrench;
    inFrench.then(answer(nullptr, chooseContaining("good"))).pressStandardButton(QMessageBox::Ok);
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(folder)), nullptr);
    testing::internal::GetCapturedStderr();
    expectAllAnswered(inFrench);
    ASSERT_EQ(inFrench.seen().size(), 2);
    const QString french_text = inFrench.seen()[1].informativeText;
    EXPECT_TRUE(french_text.startsWith(q("S\u00e9rie 2\u00a0: Test^Knee\u00a0; good dans " + folder +
                                         "\u00a0: g2.dcm\u00a0: ")))
        << french_text.toStdString();
    // The check above covers the start of the message. This one runs over the whole text, so that
    // a plain space before a colon or semicolon in the reason is found as well.
    EXPECT_FALSE(french_text.contains(QStringLiteral(" :")) || french_text.contains(QStringLiteral(" ;")))
        << french_text.toStdString();
    EXPECT_TRUE(french_text.section(QLatin1Char('\n'), 0, 0).endsWith(QLatin1Char('.')))
        << french_text.toStdString();
}

// A description of 60 characters: the Select Series dialog shows its whole
// row, and it and the echo-time list open with their first row chosen.
TEST_F(DicomInteractive, TheListsShowTheirWholeRowsWithTheFirstChosen)
{
    TempDir dir;
    // W is among the widest letters of a proportional font, so 60 of them need far more room than
    // a usual description. The long row is the second, after "short", so a list sized by its first
    // row would be too narrow.
    const std::string description(60, 'W');
    const std::string more = "\"description\":\"" + description + "\"";
    makeExam(dir.path(), exam("", {file("a0.dcm", kUid9, 0, "10", more), file("a1.dcm", kUid9, 2, "20", more),
                                   file("b0.dcm", kUid10, 0, "10", "\"description\":\"short\"")}));
    // The initial values are ones that fail the checks on scrolling and selection, so a step that
    // did not run or found no list cannot pass unnoticed.
    struct Seen {
        QString longest;
        int longestWidth = 0;  // the pixels its text needs
        int room = 0;          // the pixels the list shows of a row
        bool scrolls = true;
        int current = -1;
        bool selected = false;
    };
    // Makes a step that measures the open dialog. The pointer is captured, so the Seen object must
    // outlive the answerer. ASSERT_NE leaves the step and not the test, which is why the lambda
    // has to return nothing.
    auto look = [](Seen* seen) {
        return [seen](QWidget* w) {
            auto* list = w->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            for (int r = 0; r < list->count(); ++r) {
                const QString text = list->item(r)->text();
                const int width = list->fontMetrics().horizontalAdvance(text);
                if (width > seen->longestWidth) {
                    seen->longestWidth = width;
                    seen->longest = text;
                }
            }
            // The viewport is the part of the list without frame and scroll bars, which makes its
            // width the room that the text really has.
            seen->room = list->viewport()->width();
            seen->scrolls = list->horizontalScrollBar()->isVisible();
            seen->current = list->currentRow();
            // In Qt the current row and the selected row are separate states, so both are
            // recorded: a row can have the keyboard focus without being highlighted as chosen.
            seen->selected = list->currentItem() && list->currentItem()->isSelected();
        };
    };
    Seen series, echo;
    ImageManager manager;
    DialogAnswerer answers;
    answers.then(answer(nullptr, look(&series))).then(answer(nullptr, look(&echo), false));
    EXPECT_EQ(manager.loadDicomSeriesInteractively(q(dir.path())), nullptr);
    expectAllAnswered(answers);

    EXPECT_TRUE(series.longest.contains(q(description))) << series.longest.toStdString();
    EXPECT_GE(series.room, series.longestWidth) << series.longest.toStdString();
    EXPECT_FALSE(series.scrolls);
    EXPECT_EQ(series.current, 0);
    EXPECT_TRUE(series.selected);
    EXPECT_EQ(echo.current, 0);
    EXPECT_TRUE(echo.selected);
}

namespace {

// Keys as a person types them: to the widget that has the dialog's focus.
// The dialog must be gone afterwards; if it is not, it is rejected so that
// the test goes on.
dialoghelper::DialogAnswerer::Step typeKeys(const QList<Qt::Key>& keys, QStringList* rows = nullptr)
{
    // The rows are copied before the first key is sent, because the keys are expected to close the
    // dialog.
    return [keys, rows](QWidget* w) {
        if (rows) {
            rows->clear();
            if (auto* list = w->findChild<QListWidget*>())
                for (int r = 0; r < list->count(); ++r)
                    *rows << list->item(r)->text();
        }
        // The focus widget is looked up again for each key, since a key may move the focus. If no
        // child has it, the key goes to the dialog itself.
        for (Qt::Key key : keys)
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, key);
        if (w->isVisible()) {
            ADD_FAILURE() << "the keys left " << w->windowTitle().toStdString() << " open";
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
        }
    };
}

// A double-click on a row of the dialog's list.
dialoghelper::DialogAnswerer::Step doubleClickRow(int row, QStringList* rows)
{
    return [row, rows](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        rows->clear();
        for (int r = 0; r < list->count(); ++r)
            *rows << list->item(r)->text();
        // visualItemRect() is given in the viewport's coordinates, so both clicks are sent to the
        // viewport and not to the list. The row must exist and be scrolled into view, or the point
        // would miss it.
        const QPoint at = list->visualItemRect(list->item(row)).center();
        // As with a real mouse, a single click comes first and selects the row; the dialog has to
        // stay open until the double-click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (w->isVisible()) {
            ADD_FAILURE() << "the double-click left " << w->windowTitle().toStdString() << " open";
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
        }
    };
}

} // namespace

// The lists answer the keyboard: Down, Down, Return chooses the third row
// of Select Series and of Select Echo Time; a double-click chooses too.
TEST_F(DicomInteractive, TheListsTakeTheKeyboardAndADoubleClick)
{
    TempDir dir;
    auto described = [](const std::string& d) { return "\"description\":\"" + d + "\""; };
    std::vector<std::string> files;
    const char* const uids[] = {kUid10, kUid11, kUid9};  // by UID text: .10, .11, .9
    const char* const names[] = {"first", "second", "third"};
    const char* const echoes[] = {"10", "20", "30", "40"};
    // Makes 3 x 4 x 2 = 24 files, two slices 2 mm apart for each series and echo time, named for
    // example "third21.dcm". uids and names run in parallel in the order of the list, so index s
    // is also the row of the series.
    for (int s = 0; s < 3; ++s)
        for (int e = 0; e < 4; ++e)
            for (int z = 0; z < 2; ++z)
                files.push_back(file(std::string(names[s]) + std::to_string(e) + std::to_string(z) + ".dcm",
                                     uids[s], 2 * z, echoes[e], described(names[s])));
    makeExam(dir.path(), exam("\"patient\":\"Doe^Jane\"", files));

    struct Case {
        bool keys;  // Down, Down, Return; else a double-click on the third row
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.keys ? "keys" : "double-click");
        ImageManager manager;
        QStringList seriesRows, echoRows;
        DialogAnswerer answers;
        // The list opens with row 0 current, so the two Down keys lead to row 1 and then row 2,
        // the same row that the double-click aims at.
        const QList<Qt::Key> downDownReturn{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return};
        answers.then(c.keys ? typeKeys(downDownReturn, &seriesRows) : doubleClickRow(2, &seriesRows))
            .then(c.keys ? typeKeys(downDownReturn, &echoRows) : doubleClickRow(2, &echoRows))
            .then(answer(nullptr, nullptr));  // the slice distance
        VaroImageObject* object = manager.loadDicomSeriesInteractively(q(dir.path()));
        expectAllAnswered(answers);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(seriesRows.size(), 3);
        EXPECT_TRUE(seriesRows[2].contains("third")) << seriesRows[2].toStdString();
        EXPECT_EQ(object->image()->getProperty("Series Description"), "third");
        ASSERT_EQ(echoRows.size(), 4);
        // The label is compared with the text that the third row really showed, so the test does
        // not depend on the order in which echo times are listed.
        EXPECT_EQ(object->label(), QStringLiteral("Doe^Jane (tE = %1 ms)").arg(echoRows[2]));
    }
}
