// Every unit of a folder (a series, or one echo time of it) loads whole or
// is refused with a reason naming the position or the files, the same
// through both DICOM commands of the image manager: the plain load of every
// series and the interactive import. Files the scan could not read are
// named. Loaded volumes equal pydicom's reading voxel for voxel. The
// examinations are written by pydicom (tests/data/make_echo_exam.py,
// make_dicom_series.py).
#include "files/ImageManager.h"

#include "files/DicomReader.h"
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

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <chrono>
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
                                   QString* refusal)
{
    DialogAnswerer answers;
    answers.then(answer(nullptr, chooseRow(0)));
    if (!echo.isEmpty())
        answers.then(answer(nullptr, chooseText(echo)));
    // Either the slice-distance choice (OK as offered) or the refusal box.
    answers.then([refusal](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            *refusal = box->informativeText();
            box->accept();
        } else {
            clickBox(w, QDialogButtonBox::Ok);
        }
    });
    dicomtest::CoutCapture quiet;
    VaroImageObject* object = manager.loadDicomSeriesInteractively(folder);
    dialoghelper::expectAllAnswered(answers);
    return object;
}

class DicomUnits : public ::testing::Test
{
protected:
    void SetUp() override { m_cwd = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(m_cwd); }
    QString m_cwd;
    TempDir m_dir;
};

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
    auto files = [](const std::string& folder, std::vector<int> indices) {
        std::vector<std::string> out;
        for (int i : indices) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%03d.dcm", i);
            out.push_back(folder + name);
        }
        return out;
    };
    const QString gap = QStringLiteral(
        "No file lies at %1 mm along the slice normal (between %2 and %3): the slices would have a gap.");

    // Written up front: the expectations name their files.
    const std::string echoMissing = base + "/echo-missing", single = base + "/single-missing",
                      damaged = base + "/damaged-middle", repeated = base + "/repeated",
                      uneven = base + "/uneven", sound = base + "/sound";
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
         {"Series 1 of 1: " + gap.arg("2", "f001.dcm", "f003.dcm")}, {}, "f002.dcm",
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
        {"a sound series", {{"Doe^Sound", files(sound, {0, 1, 2})}}, {}, {}, QString(), QString(),
         files(sound, {0, 1, 2}), QString()},
    };
    const std::vector<std::string> folders = {echoMissing, echoMissing, single, damaged, repeated, uneven, sound};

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
                if (folders[c] == sound)
                    EXPECT_FLOAT_EQ(it->second->image()->getSpacing(2), 2.0f);
            }
            QStringList refusals;
            for (const DialogRecord& box : plain.boxes)
                refusals << box.informativeText;
            EXPECT_EQ(refusals, t.refusals);
            if (t.unreadable.isEmpty()) {
                EXPECT_TRUE(plain.report.unreadable.isEmpty()) << plain.report.unreadable.toStdString();
            } else {
                EXPECT_EQ(plain.report.unreadable,
                          QStringLiteral("1 file(s) in %1 could not be read: %2").arg(folder, t.unreadable));
            }
        }
        QString refusal;
        VaroImageObject* object = loadInteractively(manager, folder, t.echo, &refusal);
        if (t.interactiveRefusal.isEmpty()) {
            EXPECT_TRUE(equalsPydicom(object, t.interactiveFiles));
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_EQ(object, nullptr);
            EXPECT_TRUE(refusal.contains(t.interactiveRefusal)) << refusal.toStdString();
            if (!t.unreadable.isEmpty())
                EXPECT_TRUE(refusal.contains("could not be read: " + t.unreadable)) << refusal.toStdString();
        }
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
        {"fr", "Série 1 sur 1 : Aucun fichier ne se trouve à 102 mm le long de la normale aux coupes (entre "
               "f001.dcm et f002.dcm) : les coupes auraient une lacune."},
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

// The budget ends a load that reads no file for that long (the silent
// reader of the robustness tests), not one that lasts longer but keeps
// reading: here every progress report takes 500 ms (the probe sleeps), the
// budget is 2 s, and the scan and load of 8 files report at least 6 times.
TEST_F(DicomUnits, TheBudgetEndsAStalledLoadNotALongOne)
{
    const std::string folder = m_dir.file("long");
    dicomtest::makeSeries(folder, axialSeries({0, 1, 2, 3, 4, 5, 6, 7}));
    size_t reports = 0;
    setDicomProgressProbe([&reports](DicomProgressPoint, size_t, size_t, size_t) {
        ++reports;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    setDicomReaderBudgetMs(2000);
    dicomtest::CoutCapture out;
    dicomtest::ImagePtr img(loadDicomSeries(folder.c_str(), false, 0, false, true));
    setDicomReaderBudgetMs(0); // back to the default
    setDicomProgressProbe(nullptr);
    ASSERT_TRUE(img) << out.text();
    EXPECT_EQ(img->getDepth(), 8);
    // Longer than the budget in all.
    EXPECT_GT(reports * 500, 2000u);
}
