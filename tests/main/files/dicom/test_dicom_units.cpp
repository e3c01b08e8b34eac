// Every unit of a folder (a series, or one echo time of it) loads whole or
// is refused with a reason naming the position or the files, the same
// through both DICOM commands of the image manager: the plain load of every
// series and the interactive import. Files the scan could not read are
// named. Loaded volumes equal pydicom's reading voxel for voxel. The
// examinations are written by pydicom (tests/data/make_echo_exam.py,
// make_dicom_series.py).
#include "files/ImageManager.h"

#include "files/dicom/DicomReaderTesting.h"
#include "files/dicom/DicomTestHooks.h"
#include "DicomReasonCodes.h"
#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "dicom_test_support.h"
#include "test_dicom_interactive_support.h"
#include "testutil.h"

#include <Common/Image.h>

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using dialoghelper::DialogAnswerer;
using dialoghelper::DialogRecord;
using testutil::TempDir;
using namespace interactivedicom;

namespace {

QString mm(double v)
{
    return QString::number(v, 'g', 6);
}

// The distance along the normal of make_echo_exam.py's sagittal slice k
// (default origin, tilt 8 degrees, 3.5 mm apart).
double echoExamAlong(int k)
{
    const double a = 8 * M_PI / 180;
    const double normal[3] = {-std::cos(a), 0, -std::sin(a)};
    const double origin[3] = {-20.5, -80.25, 30.75};
    double along = 0;
    for (int i = 0; i < 3; ++i)
        along += origin[i] * normal[i];
    return along + 3.5 * k;
}

// An axial series of 4 x 3 voxels at these z positions, files f000.dcm, ...
std::string axialSeries(const std::vector<double>& z, const std::string& more = "\"thickness\":3")
{
    std::string s = "{" + more + ",\"files\":[";
    for (size_t i = 0; i < z.size(); ++i) {
        char pos[64];
        std::snprintf(pos, sizeof pos, "[0,0,%g]", z[i]);
        s += std::string(i ? "," : "") + "{\"position\":" + pos + "}";
    }
    return s + "]}";
}

// What the plain load did: the volumes by label, its report, the refusal
// boxes it showed.
struct PlainLoad {
    std::map<QString, VaroImageObject*> volumes;
    ImageManager::DicomLoadReport report;
    QList<DialogRecord> boxes;
};

PlainLoad loadPlain(ImageManager& manager, const QString& folder, int refusalBoxes)
{
    PlainLoad out;
    DialogAnswerer answers;
    for (int k = 0; k < refusalBoxes; ++k)
        answers.pressStandardButton(QMessageBox::Ok);
    DicomFolder scan;
    dicomtest::CoutCapture quiet;
    EXPECT_TRUE(scan.scan(folder.toLocal8Bit().constData(), false));
    for (ImageObject* o : manager.loadDicomSeries(folder, scan, &out.report))
        out.volumes[o->label()] = dynamic_cast<VaroImageObject*>(o);
    dialoghelper::expectAllAnswered(answers);
    out.boxes = answers.seen();
    return out;
}

// Whether a loaded volume equals pydicom's reading of its files, slice k of
// the volume being the file k-th along the normal.
::testing::AssertionResult equalsPydicom(VaroImageObject* volume, const std::vector<std::string>& files)
{
    if (!volume)
        return ::testing::AssertionFailure() << "not loaded";
    VARO::Image* img = volume->image();
    if (img->getDepth() != static_cast<int>(files.size()))
        return ::testing::AssertionFailure() << "depth " << img->getDepth() << ", " << files.size() << " files";
    const std::vector<dicomtest::PyPixels> py = dicomtest::pydicomPixels(files);
    if (py.size() != files.size())
        return ::testing::AssertionFailure() << "pydicom read " << py.size() << " files";
    for (size_t k = 0; k < py.size(); ++k) {
        ::testing::AssertionResult r = dicomtest::sliceMatches(img, static_cast<int>(k), 0, py[k], 0);
        if (!r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

// The interactive import of the echo time `echo` (empty: no echo-time
// question) of the folder's one series: the volume, or null and the text of
// the refusal box.
VaroImageObject* loadInteractively(ImageManager& manager, const QString& folder, const QString& echo,
                                   QString* refusal, Shown* distanceDialog = nullptr, QString* warning = nullptr)
{
    DialogAnswerer answers;
    answers.then(answer(nullptr, chooseRow(0)));
    if (!echo.isEmpty())
        answers.then(answer(nullptr, chooseText(echo)));
    // Either the slice-distance choice (OK as offered) or the refusal box.
    answers.then([refusal, distanceDialog](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            *refusal = box->informativeText();
            box->accept();
        } else {
            if (distanceDialog)
                record(w, distanceDialog);
            clickBox(w, QDialogButtonBox::Ok);
        }
    });
    // After a load, the warning that names the files that could not be read.
    if (warning)
        answers.then([warning](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            *warning = box->text() + QLatin1Char('\n') + box->informativeText();
            box->accept();
        });
    dicomtest::CoutCapture quiet;
    VaroImageObject* object = manager.loadDicomSeriesInteractively(folder);
    dialoghelper::expectAllAnswered(answers);
    return object;
}

// A stack of `count` files of 4 x 3 voxels (f000.dcm, ...), file k at
// start + k * step along axis (0: x, 2: z) written with `decimals`
// decimals; the files listed in `skip` are left out. `more`: further keys
// of make_dicom_series.py ("\"orientation\":null" for none). A stack along
// z with `side` set is tilted: file k lies side * k along y.
std::string stack(int count, double start, double step, int decimals, int axis,
                  const std::vector<int>& skip = {}, const std::string& more = "", double side = 0)
{
    std::string s = "{" + (more.empty() ? std::string() : more + ",") + "\"files\":[";
    bool firstFile = true;
    for (int k = 0; k < count; ++k) {
        char name[32], value[64];
        std::snprintf(name, sizeof name, "f%03d.dcm", k);
        std::snprintf(value, sizeof value, "%.*f", decimals, start + step * k);
        std::string position[3] = {"0", "0", "0"};
        position[axis] = value;
        if (side != 0) {
            std::snprintf(value, sizeof value, "%.*f", decimals, side * k);
            position[1] = value;
        }
        if (std::find(skip.begin(), skip.end(), k) != skip.end())
            continue;
        s += std::string(firstFile ? "" : ",") + "{\"name\":\"" + name + "\",\"position\":[\"" +
             position[0] + "\",\"" + position[1] + "\",\"" + position[2] + "\"]}";
        firstFile = false;
    }
    return s + "]}";
}

// Whether text is pattern with "#" standing for a number within 0.01 of near.
::testing::AssertionResult matchesWithNumber(const QString& text, const QString& pattern, double near)
{
    const int hash = pattern.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return text == pattern ? ::testing::AssertionSuccess()
                               : ::testing::AssertionFailure() << text.toStdString();
    const QString before = pattern.left(hash), after = pattern.mid(hash + 1);
    if (!text.startsWith(before) || !text.endsWith(after) || text.size() < before.size() + after.size())
        return ::testing::AssertionFailure() << text.toStdString() << " is not " << pattern.toStdString();
    bool ok = false;
    const double v = text.mid(before.size(), text.size() - before.size() - after.size()).toDouble(&ok);
    if (!ok || std::fabs(v - near) > 0.01)
        return ::testing::AssertionFailure() << text.toStdString() << ": not " << near;
    return ::testing::AssertionSuccess();
}

class DicomUnits : public ::testing::Test
{
protected:
    void SetUp() override { m_cwd = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(m_cwd); }
    QString m_cwd;
    TempDir m_dir;
};

// The files f<i>.dcm of a folder, i from indices, as the series writer
// names them.
std::vector<std::string> seriesFiles(const std::string& folder, const std::vector<int>& indices)
{
    std::vector<std::string> out;
    for (int i : indices) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%03d.dcm", i);
        out.push_back(folder + name);
    }
    return out;
}

} // namespace

// The table of examinations, each through both commands.
TEST_F(DicomUnits, EveryUnitIsWholeOrRefusedWithItsReasonInBothCommands)
{
    using dicomtest::EchoFile;
    struct Case {
        const char* what;
        // The plain load: volumes by label (their files), failure lines,
        // refusal boxes, a file named as unreadable.
        std::map<QString, std::vector<std::string>> loaded;
        QStringList failures;
        QStringList refusals;
        QString unreadable;
        // The interactive import: the echo time chosen, its volume's files
        // or its refusal.
        QString echo;
        std::vector<std::string> interactiveFiles;
        QString interactiveRefusal;
    };
    const std::string base = m_dir.path();
    std::map<std::string, std::vector<EchoFile>> exams;
    auto echoFiles = [&](const std::string& folder, int echo) {
        std::vector<std::string> out(5);
        for (const EchoFile& f : exams[folder])
            if (f.echo == echo)
                out[static_cast<size_t>(f.slice)] = f.path;
        out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
        return out;
    };
    const QString gap = QStringLiteral(
        "No file lies at %1 mm along the slice normal (between %2 and %3): the slices would have a gap.");

    // Written up front: the expectations name their files.
    const std::string echoMissing = base + "/echo-missing", single = base + "/single-missing",
                      damaged = base + "/damaged-middle", repeated = base + "/repeated",
                      uneven = base + "/uneven", sound = base + "/sound", shortened = base + "/last-empty";
    exams[echoMissing] = dicomtest::makeEchoExam(echoMissing);
    ASSERT_EQ(exams[echoMissing].size(), 15u);
    // Slice 2 of the second echo time (IM0008.dcm) is missing.
    ASSERT_EQ(std::remove((echoMissing + "/IM0008.dcm").c_str()), 0);
    exams[echoMissing].erase(exams[echoMissing].begin() + 7);
    dicomtest::makeSeries(single, axialSeries({100, 101, 103}));
    dicomtest::makeSeries(damaged, axialSeries({0, 1, 2, 3}));
    // Cut within its meta header: its Series UID cannot be read.
    ASSERT_TRUE(writePrefix(damaged + "/f002.dcm", damaged + "/f002.dcm", 150));
    exams[repeated] = dicomtest::makeEchoExam(repeated, "{\"echoes\":[\"20\",\"20\"],\"description\":\"t2 map\"}");
    dicomtest::makeSeries(uneven, axialSeries({0, 1, 2, 3.5, 4.5}));
    // The library's slice spacing (thickness 3) and the positions' step (2)
    // disagree: the positions hold.
    dicomtest::makeSeries(sound, axialSeries({0, 2, 4}, "\"thickness\":3,\"patient\":\"Doe^Sound\""));
    // Its last file empty, as an interrupted copy leaves it: its series is
    // unknown, the other four load, and it is named.
    dicomtest::makeSeries(shortened, axialSeries({0, 1, 2, 3, 4}, "\"patient\":\"Doe^Short\""));
    ASSERT_TRUE(testutil::writeFile(shortened + "/f004.dcm", std::string()));

    const std::vector<Case> cases = {
        {"an echo time missing one file",
         {{"Knee^Echo (tE = 10 ms)", echoFiles(echoMissing, 0)}, {"Knee^Echo (tE = 80 ms)", echoFiles(echoMissing, 2)}},
         {"Series 2 of 3 (echo time 40 ms): " + gap.arg(mm(echoExamAlong(2)), "IM0007.dcm", "IM0009.dcm")}, {}, QString(),
         "40", {}, gap.arg(mm(echoExamAlong(2)), "IM0007.dcm", "IM0009.dcm")},
        {"the other echo time of that exam", {}, {}, {}, QString(), "80", echoFiles(echoMissing, 2), QString()},
        {"a single series missing a middle file", {},
         {"Series 1 of 1: " + gap.arg("102", "f001.dcm", "f002.dcm")}, {}, QString(),
         QString(), {}, gap.arg("102", "f001.dcm", "f002.dcm")},
        {"a middle file damaged before its UID", {},
         {"Series 1 of 1: " + gap.arg("2", "f001.dcm", "f003.dcm")}, {},
         "f002.dcm: the DICOM reader stopped on it (damaged file).",
         QString(), {}, gap.arg("2", "f001.dcm", "f003.dcm")},
        {"repeated positions in one echo time", {}, {},
         {"IM0001.dcm and IM0006.dcm lie at the same position, " + mm(echoExamAlong(0)) +
          " mm along the slice normal."},
         QString(), "20", {},
         "IM0001.dcm and IM0006.dcm lie at the same position, " + mm(echoExamAlong(0)) + " mm along the slice normal."},
        {"uneven steps", {},
         {"Series 1 of 1: f002.dcm and f003.dcm lie 1.5 mm apart along the slice normal, the other slices 1 mm: "
          "the slices are not evenly spaced."},
         {}, QString(), QString(), {},
         "f002.dcm and f003.dcm lie 1.5 mm apart along the slice normal, the other slices 1 mm: the slices are "
         "not evenly spaced."},
        {"a sound series", {{"Doe^Sound", seriesFiles(sound, {0, 1, 2})}}, {}, {}, QString(), QString(),
         seriesFiles(sound, {0, 1, 2}), QString()},
        {"a series whose last file is empty", {{"Doe^Short", seriesFiles(shortened, {0, 1, 2, 3})}}, {}, {},
         "f004.dcm: is empty.", QString(), seriesFiles(shortened, {0, 1, 2, 3}), QString()},
    };
    const std::vector<std::string> folders = {echoMissing, echoMissing, single, damaged, repeated, uneven, sound,
                                              shortened};

    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& t = cases[c];
        SCOPED_TRACE(t.what);
        const QString folder = q(folders[c]);
        ImageManager manager;
        if (c != 1) { // the echo exam's plain load is the first case's
            const PlainLoad plain = loadPlain(manager, folder, t.refusals.size());
            EXPECT_EQ(plain.report.failures, t.failures);
            EXPECT_FALSE(plain.report.cancelled);
            ASSERT_EQ(plain.volumes.size(), t.loaded.size());
            for (const auto& want : t.loaded) {
                auto it = plain.volumes.find(want.first);
                ASSERT_NE(it, plain.volumes.end()) << want.first.toStdString();
                EXPECT_TRUE(equalsPydicom(it->second, want.second));
                // Slice distance: the positions' step.
                if (folders[c] == sound) {
                    EXPECT_FLOAT_EQ(it->second->image()->getSpacing(2), 2.0f);
                }
            }
            QStringList refusals;
            for (const DialogRecord& box : plain.boxes)
                refusals << box.informativeText;
            EXPECT_EQ(refusals, t.refusals);
            if (t.unreadable.isEmpty()) {
                EXPECT_TRUE(plain.report.unreadable.isEmpty()) << plain.report.unreadable.toStdString();
            } else {
                EXPECT_EQ(plain.report.unreadable,
                          QStringLiteral("1 file(s) in %1 could not be read:\n%2").arg(folder, t.unreadable));
            }
        }
        QString refusal;
        QString warning;
        const bool warned = t.interactiveRefusal.isEmpty() && !t.unreadable.isEmpty();
        VaroImageObject* object =
            loadInteractively(manager, folder, t.echo, &refusal, nullptr, warned ? &warning : nullptr);
        if (t.interactiveRefusal.isEmpty()) {
            EXPECT_TRUE(equalsPydicom(object, t.interactiveFiles));
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
            if (warned) {
                EXPECT_TRUE(warning.contains("could not be read:\n" + t.unreadable)) << warning.toStdString();
            }
        } else {
            EXPECT_EQ(object, nullptr);
            EXPECT_TRUE(refusal.contains(t.interactiveRefusal)) << refusal.toStdString();
            if (!t.unreadable.isEmpty()) {
                EXPECT_TRUE(refusal.contains("could not be read:\n" + t.unreadable)) << refusal.toStdString();
            }
        }
    }
}

namespace {

struct PositionCase {
    const char* what;
    std::string folder;
    // Loaded: the files from the first slice of the volume on, the slice
    // distance (within 1e-3) and the note of the plain load; refused: the
    // line of the plain load's report or its refusal box (headline and
    // reason), and the import's reason; "#" stands for a number within 0.01
    // of near.
    std::vector<std::string> files;
    double spacing;
    QString note;
    QString failure;
    QString refusedHeadline;
    QString reason;
    double near;
    QString echo;
};

// The plain load of a case's folder: its volume or its refusal.
void expectPlainLoad(const PositionCase& t, const PlainLoad& plain)
{
    EXPECT_FALSE(plain.report.cancelled);
    EXPECT_TRUE(plain.report.unreadable.isEmpty()) << plain.report.unreadable.toStdString();
    EXPECT_EQ(plain.report.notes, t.note.isEmpty() ? QStringList() : QStringList{t.note});
    VaroImageObject* volume = plain.volumes.empty() ? nullptr : plain.volumes.begin()->second;
    if (!t.files.empty()) {
        EXPECT_TRUE(plain.report.failures.isEmpty()) << plain.report.failures.join("\n").toStdString();
        ASSERT_EQ(plain.volumes.size(), 1u);
        EXPECT_TRUE(equalsPydicom(volume, t.files));
        EXPECT_NEAR(volume->image()->getSpacing(2), t.spacing, 1e-3);
        return;
    }
    EXPECT_TRUE(plain.volumes.empty());
    if (t.failure.isEmpty()) {
        EXPECT_TRUE(plain.report.failures.isEmpty());
    } else {
        ASSERT_EQ(plain.report.failures.size(), 1);
        EXPECT_TRUE(matchesWithNumber(plain.report.failures[0], t.failure, t.near));
    }
    if (!t.refusedHeadline.isEmpty()) {
        ASSERT_EQ(plain.boxes.size(), 1);
        EXPECT_EQ(plain.boxes[0].text, t.refusedHeadline);
        EXPECT_EQ(plain.boxes[0].informativeText, t.reason);
        // No series to count, but the reason is told.
        dicomtest::CoutCapture quiet;
        EXPECT_EQ(countDicomSeries(t.folder.c_str(), false), 0);
        EXPECT_NE(lastDicomError().find("differ in Image Orientation (Patient)"), std::string::npos)
            << lastDicomError();
    }
}

// The import of the same folder: the plain load's volume and step, or its
// reason.
void expectImport(const PositionCase& t, VaroImageObject* object, VaroImageObject* volume,
                  const QString& refusal, const Shown& distance)
{
    if (t.files.empty()) {
        EXPECT_EQ(object, nullptr);
        const int at = refusal.lastIndexOf(QStringLiteral(": "), refusal.indexOf(t.reason.left(8)));
        EXPECT_TRUE(matchesWithNumber(refusal.mid(at + 2), t.reason, t.near)) << refusal.toStdString();
        return;
    }
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    EXPECT_TRUE(equalsPydicom(object, t.files));
    // Both commands take the one fitted step: offered on top and checked;
    // without positions the dialog says the slices could not be placed, and
    // offers the files' spacing alone.
    if (object && volume) {
        EXPECT_FLOAT_EQ(object->image()->getSpacing(2), volume->image()->getSpacing(2));
    }
    ASSERT_FALSE(distance.radios.isEmpty());
    EXPECT_TRUE(distance.checked.front());
    if (t.note.isEmpty()) {
        EXPECT_EQ(distance.radios.front(),
                  QStringLiteral("Image Position (Patient) based algorithm; result: %1 mm")
                      .arg(QString::number(volume ? volume->image()->getSpacing(2) : 0.0f, 'g', 6)));
        EXPECT_FALSE(distance.labels.contains(ImageManager::unplacedText()));
    } else {
        EXPECT_EQ(distance.radios, QStringList{"GDCM internal algorithm; result: 3 mm"});
        EXPECT_TRUE(distance.labels.contains(ImageManager::unplacedText())) << distance.labels.join("|").toStdString();
    }
}

} // namespace

// Positions as scanners and converters write them: fitted to an even grid
// within the precision of their texts, the volume's slice distance the
// fitted step; a gap, an uneven step, a stack off its line, a stack tilted
// against its normal and files in several orientations refused with the
// reason; files without positions in
// Instance Number order. The same through both commands.
TEST_F(DicomUnits, PositionsFitAnEvenGridInBothCommands)
{
    const std::string base = m_dir.path();
    std::vector<int> all20(20);
    for (int k = 0; k < 20; ++k)
        all20[static_cast<size_t>(k)] = k;
    const QString gap = QStringLiteral(
        "No file lies at # mm along the slice normal (between f006.dcm and f008.dcm): the slices would have a gap.");
    const std::string mr700 = dicomtest::pydicomFiles() + "/dicomdirtests/98892003/MR700";

    std::vector<PositionCase> cases;
    // 0.625 mm written with two decimals, at a table position near zero
    // and far from it; 0.35 mm with one decimal.
    const std::string two = base + "/two-decimals", twoFar = base + "/two-decimals-far",
                      one = base + "/one-decimal", twoGap = base + "/two-decimals-gap";
    dicomtest::makeSeries(two, stack(20, 0, 0.625, 2, 2));
    dicomtest::makeSeries(twoFar, stack(20, -812.4, 0.625, 2, 2));
    dicomtest::makeSeries(one, stack(20, -812.4, 0.35, 1, 2));
    dicomtest::makeSeries(twoGap, stack(20, -812.4, 0.625, 2, 2, {7}));
    cases.push_back({"0.625 mm, two decimals", two, seriesFiles(two, all20), 0.625});
    cases.push_back({"0.625 mm, two decimals, from -812.4", twoFar, seriesFiles(twoFar, all20), 0.625});
    cases.push_back({"0.35 mm, one decimal, from -812.4", one, seriesFiles(one, all20), 0.35});
    cases.push_back({"the same without its eighth file", twoGap, {}, 0, QString(), "Series 1 of 1: " + gap,
                     QString(), gap, -812.4 + 7 * 0.625});
    // Written with one decimal, 0, 1, 2, 3.2, 4.2, 5.2, 6.2: no even grid
    // rounds to these.
    const std::string jump = base + "/one-decimal-jump";
    std::string jumpJson = "{\"files\":[";
    for (const char* z : {"0", "1", "2", "3.2", "4.2", "5.2", "6.2"})
        jumpJson += std::string(jumpJson.back() == '[' ? "" : ",") + "{\"position\":[\"0\",\"0\",\"" + z + "\"]}";
    dicomtest::makeSeries(jump, jumpJson + "]}");
    const QString jumpReason = QStringLiteral(
        "f002.dcm and f003.dcm lie 1.2 mm apart along the slice normal, the other slices 1 mm: the slices are not "
        "evenly spaced.");
    cases.push_back({"a step of 1.2 mm among steps of 1 mm, one decimal", jump, {}, 0, QString(),
                     "Series 1 of 1: " + jumpReason, QString(), jumpReason, 0});
    // Without orientation, stepping along x.
    const std::string alongX = base + "/along-x", sheared = base + "/sheared";
    dicomtest::makeSeries(alongX, stack(5, 10, 1, 1, 0, {}, "\"orientation\":null"));
    cases.push_back({"no orientation, along x", alongX, seriesFiles(alongX, {0, 1, 2, 3, 4}), 1});
    // Off its line: the fourth file one step along, but 2 mm aside.
    dicomtest::makeSeries(sheared, "{\"orientation\":null,\"files\":[{\"position\":[\"0\",\"0\",\"0.0\"]},"
                                   "{\"position\":[\"0\",\"0\",\"1.0\"]},{\"position\":[\"0\",\"0\",\"2.0\"]},"
                                   "{\"position\":[\"0\",\"2.0\",\"3.0\"]},{\"position\":[\"0\",\"0\",\"4.0\"]},"
                                   "{\"position\":[\"0\",\"0\",\"5.0\"]}]}");
    const QString offLine = QStringLiteral(
        "f003.dcm lies # mm off the line the other slices' positions run along: the slices are not stacked "
        "along one line.");
    cases.push_back({"a stack off its line", sheared, {}, 0, QString(), "Series 1 of 1: " + offLine, QString(),
                     offLine, 2});
    // Tilted: each slice 1 mm along the axial normal and 0.5 mm along y
    // (26.6 degrees); the last file 9.5 mm beside the normal through the
    // first.
    const std::string tilted = base + "/tilted";
    dicomtest::makeSeries(tilted, stack(20, 0, 1, 2, 2, {}, "", 0.5));
    const QString tilt = QStringLiteral(
        "f019.dcm lies # mm beside the slice normal through f000.dcm: the stack is tilted; its slices' positions "
        "do not run along the slice normal.");
    cases.push_back({"a tilted stack", tilted, {}, 0, QString(), "Series 1 of 1: " + tilt, QString(), tilt, 9.5});
    // One position, several orientations: a refused series, not "no series".
    const std::string turned = base + "/turned";
    dicomtest::makeSeries(
        turned, "{\"position\":[1.5,2.5,3.5],\"files\":[{\"orientation\":[1,0,0,0,1,0]},"
                "{\"orientation\":[0,1,0,0,0,-1]},{\"orientation\":[1,0,0,0,0,-1]},"
                "{\"orientation\":[0.8,0.6,0,0,0,-1]},{\"orientation\":[0.6,0.8,0,0,0,-1]}]}");
    cases.push_back({"one position in five orientations", turned, {}, 0, QString(), QString(),
                     "The DICOM series 1.2.826.0.1.3680043.2.1125.7 was not loaded: its 5 files do not share one "
                     "orientation.",
                     "f000.dcm and f001.dcm differ in Image Orientation (Patient) ([1; 0; 0; 0; 1; 0] and "
                     "[0; 1; 0; 0; 0; -1]): the files of one volume must share one orientation.",
                     0});
    // pydicom's rotating projections: one centre, seven orientations, seven
    // positions; a series that fails its load with that reason.
    const QString mr700Reason = QStringLiteral(
        "4467 and 4528 differ in Image Orientation (Patient) ([0.653996; 0.756504; 0.00377102; -0.00133901; "
        "0.00614239; -1] and [0.959171; 0.282838; 0.000452936; -0.00133901; 0.00614239; -1]): the files of "
        "one volume must share one orientation.");
    cases.push_back({"pydicom's MR700", mr700, {}, 0, QString(), "Series 1 of 1: " + mr700Reason, QString(),
                     mr700Reason, 0, "6.000000e+00"});
    // No positions: Instance Number order, the files' slice spacing.
    const std::string unplaced = base + "/unplaced";
    dicomtest::makeSeries(unplaced, "{\"position\":null,\"thickness\":3,\"files\":[{\"instance\":3},"
                                    "{\"instance\":1},{\"instance\":2}]}");
    cases.push_back({"no positions", unplaced, seriesFiles(unplaced, {1, 2, 0}), 3,
                     "Series 1 of 1: No file of the series has an Image Position (Patient): its slices could "
                     "not be placed, and stand in Instance Number order."});

    for (const PositionCase& t : cases) {
        SCOPED_TRACE(t.what);
        const QString folder = q(t.folder);
        ImageManager manager;
        const PlainLoad plain = loadPlain(manager, folder, t.refusedHeadline.isEmpty() ? 0 : 1);
        expectPlainLoad(t, plain);
        VaroImageObject* volume = plain.volumes.empty() ? nullptr : plain.volumes.begin()->second;
        QString refusal;
        Shown distance;
        VaroImageObject* object = loadInteractively(manager, folder, t.echo, &refusal, &distance);
        expectImport(t, object, volume, refusal, distance);
    }
}

// The reason of a refused unit in the window's language.
TEST_F(DicomUnits, ARefusedUnitsReasonIsTranslated)
{
    const std::string folder = m_dir.file("gap");
    dicomtest::makeSeries(folder, axialSeries({100, 101, 103}));
    const struct {
        const char* language;
        QString failure;
    } cases[] = {
        {"de", "Serie 1 von 1: Bei 102 mm entlang der Schichtnormalen liegt keine Datei (zwischen f001.dcm und "
               "f002.dcm): Die Schichten hätten eine Lücke."},
        {"fr", "Série 1 sur 1\u00a0: aucun fichier ne se trouve à 102 mm le long de la normale aux coupes (entre "
               "f001.dcm et f002.dcm)\u00a0: les coupes auraient une lacune."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QLatin1String(c.language), QCoreApplication::applicationDirPath()));
        QCoreApplication::installTranslator(&translator);
        ImageManager manager;
        const PlainLoad plain = loadPlain(manager, q(folder), 0);
        QCoreApplication::removeTranslator(&translator);
        EXPECT_EQ(plain.report.failures, QStringList{c.failure});
    }
}

// Every reason a unit is refused for, as the window words it in German and
// French: numbers with decimal commas.
TEST_F(DicomUnits, EveryRefusalIsWordedInGermanAndFrench)
{
    auto problem = [](DicomUnitProblem::Kind kind) {
        DicomUnitProblem p;
        p.kind = kind;
        p.file = "/data/f003.dcm";
        p.otherFile = "/data/f004.dcm";
        return p;
    };
    DicomUnitProblem missing = problem(DicomUnitProblem::MissingPosition);
    missing.position = -808.025;
    DicomUnitProblem repeated = problem(DicomUnitProblem::RepeatedPosition);
    repeated.position = 26.5209;
    DicomUnitProblem uneven = problem(DicomUnitProblem::UnevenStep);
    uneven.step = 1.5;
    uneven.expected = 0.625;
    DicomUnitProblem offLine = problem(DicomUnitProblem::NotOnALine);
    offLine.offset = 2.25;
    DicomUnitProblem tilted = problem(DicomUnitProblem::Tilted);
    tilted.offset = 9.5;
    DicomUnitProblem turned = problem(DicomUnitProblem::OrientationsDiffer);
    turned.orientation = {1, 0, 0, 0, 1, 0};
    turned.otherOrientation = {0.8, 0.6, 0, 0, 0, -1};
    DicomUnitProblem turnedNone = turned;
    turnedNone.otherOrientation.clear();
    const DicomUnitProblem noPosition = problem(DicomUnitProblem::NoPosition);
    const struct {
        const char* language;
        std::vector<QString> texts;
    } cases[] = {
        {"de",
         {"Bei -808,025 mm entlang der Schichtnormalen liegt keine Datei (zwischen f003.dcm und f004.dcm): Die "
          "Schichten hätten eine Lücke.",
          "f003.dcm und f004.dcm liegen an derselben Position, 26,5209 mm entlang der Schichtnormalen.",
          "f003.dcm und f004.dcm liegen entlang der Schichtnormalen 1,5 mm auseinander, die übrigen Schichten "
          "0,625 mm: Die Schichten sind nicht gleichmäßig verteilt.",
          "f003.dcm liegt 2,25 mm neben der Linie, entlang der die Positionen der übrigen Schichten verlaufen: Die "
          "Schichten sind nicht entlang einer Linie gestapelt.",
          "f003.dcm liegt 9,5 mm neben der Schichtnormalen durch f004.dcm: Der Stapel ist gekippt; die Positionen "
          "seiner Schichten verlaufen nicht entlang der Schichtnormalen.",
          "f003.dcm und f004.dcm unterscheiden sich in der Image Orientation (Patient) ([1; 0; 0; 0; 1; 0] und "
          "[0,8; 0,6; 0; 0; 0; -1]): Die Dateien eines Volumens müssen eine gemeinsame Orientierung haben.",
          "f003.dcm und f004.dcm unterscheiden sich in der Image Orientation (Patient) ([1; 0; 0; 0; 1; 0] und "
          "keine): Die Dateien eines Volumens müssen eine gemeinsame Orientierung haben.",
          "f003.dcm hat keine verwendbare Image Position (Patient): Seine Schicht lässt sich nicht einordnen.",
          "Keine Datei der Serie hat eine Image Position (Patient): Ihre Schichten ließen sich nicht einordnen "
          "und stehen in der Reihenfolge der Instance Number."}},
        {"fr",
         {"aucun fichier ne se trouve à -808,025 mm le long de la normale aux coupes (entre f003.dcm et "
          "f004.dcm)\u00a0: les coupes auraient une lacune.",
          "f003.dcm et f004.dcm se trouvent à la même position, à 26,5209 mm le long de la normale aux coupes.",
          "f003.dcm et f004.dcm sont à 1,5 mm l'un de l'autre le long de la normale aux coupes, les autres coupes "
          "à 0,625 mm\u00a0: les coupes ne sont pas régulièrement espacées.",
          "f003.dcm se trouve à 2,25 mm de la ligne le long de laquelle s'alignent les positions des autres "
          "coupes\u00a0: les coupes ne sont pas empilées le long d'une ligne.",
          "f003.dcm se trouve à 9,5 mm de la normale aux coupes passant par f004.dcm\u00a0: la pile est inclinée\u00a0; les "
          "positions de ses coupes ne suivent pas la normale aux coupes.",
          "f003.dcm et f004.dcm diffèrent par leur Image Orientation (Patient) ([1\u00a0; 0\u00a0; 0\u00a0; 0\u00a0; 1\u00a0; 0] et "
          "[0,8\u00a0; 0,6\u00a0; 0\u00a0; 0\u00a0; 0\u00a0; -1])\u00a0: les fichiers d'un volume doivent partager une même orientation.",
          "f003.dcm et f004.dcm diffèrent par leur Image Orientation (Patient) ([1\u00a0; 0\u00a0; 0\u00a0; 0\u00a0; 1\u00a0; 0] et "
          "aucune)\u00a0: les fichiers d'un volume doivent partager une même orientation.",
          "f003.dcm n'a pas d'Image Position (Patient) utilisable\u00a0: sa coupe ne peut pas être placée.",
          "Aucun fichier de la série n'a d'Image Position (Patient)\u00a0: ses coupes n'ont pas pu être placées et "
          "sont rangées dans l'ordre de l'Instance Number."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QLatin1String(c.language), QCoreApplication::applicationDirPath()));
        QCoreApplication::installTranslator(&translator);
        const std::vector<QString> texts = {
            ImageManager::dicomProblemText(missing),  ImageManager::dicomProblemText(repeated),
            ImageManager::dicomProblemText(uneven),   ImageManager::dicomProblemText(offLine),
            ImageManager::dicomProblemText(tilted),
            ImageManager::dicomProblemText(turned),   ImageManager::dicomProblemText(turnedNone),
            ImageManager::dicomProblemText(noPosition), ImageManager::unplacedText()};
        QCoreApplication::removeTranslator(&translator);
        ASSERT_EQ(texts.size(), c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i], c.texts[i]) << i;
    }
}

// The budget ends a load that reads no file for that long, not one that
// lasts longer but keeps reading. Long: every progress report takes 500 ms
// (the probe sleeps), the budget is 2 s, and the scan and the load of 8
// files (read here as stored, where the budget applies as in the readers'
// runs) report at least 6 times. Stalled: the read of file 5 is held (as a
// share that stops answering would hold it); the budget ends the load with
// its reason while the read is still held. Were there no budget, the load
// would wait for the read, which the probe lets go after 500 reports so
// that the test fails rather than hangs.
TEST_F(DicomUnits, TheBudgetEndsAStalledLoadNotALongOne)
{
    const std::string folder = m_dir.file("long");
    dicomtest::makeSeries(folder, axialSeries({0, 1, 2, 3, 4, 5, 6, 7}));
    size_t reports = 0;
    const size_t storedBefore = dicomFilesReadAsStored();
    setDicomProgressProbe([&reports](DicomProgressPoint, size_t, size_t, size_t) {
        ++reports;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    setDicomReaderBudgetMs(2000);
    {
        dicomtest::CoutCapture out;
        dicomtest::ImagePtr img(loadDicomSeries(folder.c_str(), false, 0, false, true));
        setDicomProgressProbe(nullptr);
        ASSERT_TRUE(img) << out.text();
        EXPECT_EQ(img->getDepth(), 8);
    }
    EXPECT_EQ(dicomFilesReadAsStored() - storedBefore, 8u);
    // Longer than the budget in all.
    EXPECT_GT(reports * 500, 2000u);

    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, released = false;
        void release()
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
    };
    auto held = std::make_shared<Held>();
    setDicomStoredReadLatch([held](const std::string&, size_t index) {
        if (index != 5)
            return;
        std::unique_lock<std::mutex> lock(held->mutex);
        held->holding = true;
        held->changed.wait(lock, [&] { return held->released; });
        held->holding = false;
    });
    size_t reportsWhileHeld = 0;
    setDicomProgressProbe([held, &reportsWhileHeld](DicomProgressPoint, size_t, size_t, size_t) {
        bool holding;
        {
            std::lock_guard<std::mutex> lock(held->mutex);
            holding = held->holding;
        }
        if (holding && ++reportsWhileHeld == 500)
            held->release();
    });
    std::string text;
    dicomtest::ImagePtr img;
    {
        dicomtest::CoutCapture out;
        img.reset(loadDicomSeries(folder.c_str(), false, 0, false, true));
        text = out.text();
    }
    bool stillHeld;
    {
        std::lock_guard<std::mutex> lock(held->mutex);
        stillHeld = held->holding;
    }
    const DicomReason why = lastDicomReason();
    held->release();
    setDicomProgressProbe(nullptr);
    setDicomStoredReadLatch(nullptr);
    setDicomReaderBudgetMs(0); // back to the default
    waitForDicomReadingThreads();
    EXPECT_FALSE(img);
    EXPECT_TRUE(stillHeld) << "the load waited for the held read";
    EXPECT_EQ(why.code, dicomreason::kGaveUp);
    EXPECT_NE(text.find("gave up after 2 s"), std::string::npos) << text;
}
