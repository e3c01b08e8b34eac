// Both DICOM series commands of the image manager on a multi-echo
// examination (tests/data/make_echo_exam.py): the plain load gives one volume
// per echo time, the same volumes the interactive import gives, and refuses a
// series whose files repeat positions for another reason with a message
// naming the command that lets the user choose. A volume saved as a series
// and opened again through either command comes back with the same voxels in
// the same slice order, spacing and origin. The interactive import's dialogs
// are the real ones, answered from the event loop.
#include "files/ImageManager.h"

#include "files/dicom/DicomReader.h"
#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "dicom_test_support.h"
#include "test_dicom_interactive_support.h"
#include "testutil.h"

#include <Common/Image.h>
#include <Common/ImageBase.h>

#include <QDir>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using testutil::TempDir;
using namespace interactivedicom;

namespace {

class DicomEchoes : public ::testing::Test
{
protected:
    void SetUp() override { m_cwd = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(m_cwd); }
    QString m_cwd;
};

// The interactive import of the folder's first series, choosing the echo
// time with this text (the only one when empty) and the slice distance the
// dialog offers first.
// A folder whose files carry no echo time (a series this program wrote) asks
// for none.
VaroImageObject* importInteractively(ImageManager& manager, const std::string& folder,
                                     const QString& echo = QString(), bool asksEcho = true)
{
    DialogAnswerer answers;
    answers.then(answer(nullptr, chooseRow(0)));
    if (asksEcho)
        answers.then(answer(nullptr, echo.isEmpty() ? chooseRow(0) : chooseText(echo)));
    answers.then(answer(nullptr, nullptr));
    testing::internal::CaptureStderr();
    VaroImageObject* object = manager.loadDicomSeriesInteractively(q(folder));
    testing::internal::GetCapturedStderr();
    expectAllAnswered(answers);
    return object;
}

// The plain load of a folder, which must ask nothing.
QList<ImageObject*> loadPlainly(ImageManager& manager, const std::string& folder)
{
    DialogAnswerer answers;
    testing::internal::CaptureStdout();
    const QList<ImageObject*> loaded = manager.loadDicomSeries(q(folder));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answers.unexpected().isEmpty());
    return loaded;
}

// Whether two volumes hold the same voxels in the same order, with the same
// spacing (1e-4 mm), origin (1e-3 mm) and orientation.
::testing::AssertionResult sameVolume(VARO::Image* a, VARO::Image* b)
{
    if (!a || !b)
        return ::testing::AssertionFailure() << "no volume";
    if (a->getGLDataType() != b->getGLDataType() || a->getWidth() != b->getWidth() ||
        a->getHeight() != b->getHeight() || a->getDepth() != b->getDepth() ||
        a->getNumberOfFrames() != b->getNumberOfFrames() ||
        a->getNumberOfChannels() != b->getNumberOfChannels())
        return ::testing::AssertionFailure()
               << "type or size differs: " << a->getWidth() << "x" << a->getHeight() << "x"
               << a->getDepth() << " and " << b->getWidth() << "x" << b->getHeight() << "x"
               << b->getDepth();
    const size_t count = a->getElementCount();
    for (size_t i = 0; i < count; ++i)
        if (a->getValueAt(i) != b->getValueAt(i)) {
            const size_t slice = size_t(a->getWidth()) * size_t(a->getHeight());
            return ::testing::AssertionFailure() << "voxel " << i << " (slice " << i / slice
                                                 << ") is " << a->getValueAt(i) << " and "
                                                 << b->getValueAt(i);
        }
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(a->getSpacing(axis) - b->getSpacing(axis)) <= 1e-4))
            return ::testing::AssertionFailure() << "spacing " << axis << " is " << a->getSpacing(axis)
                                                 << " and " << b->getSpacing(axis);
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(a->getPosition()[axis] - b->getPosition()[axis]) <= 1e-3))
            return ::testing::AssertionFailure() << "origin " << axis << " is " << a->getPosition()[axis]
                                                 << " and " << b->getPosition()[axis];
    for (int k = 0; k < 9; ++k)
        if (!(std::fabs(a->getOrientation()[k] - b->getOrientation()[k]) <= 1e-5))
            return ::testing::AssertionFailure() << "orientation " << k << " is "
                                                 << a->getOrientation()[k] << " and "
                                                 << b->getOrientation()[k];
    return ::testing::AssertionSuccess();
}

// pydicom's Image Orientation and Position (Patient) of the files of a
// folder (of one echo time when echo is not empty), ordered, to 1e-3 mm.
std::string filePlaces(const std::string& folder, const std::string& echo)
{
    std::string out;
    EXPECT_EQ(testutil::runPython(
                  "import sys, glob, pydicom\n"
                  "rows = []\n"
                  "for p in glob.glob(sys.argv[1] + '/*.dcm'):\n"
                  "    d = pydicom.dcmread(p)\n"
                  "    if len(sys.argv) > 2 and str(d.EchoTime) != sys.argv[2]: continue\n"
                  "    rows.append(' '.join('%.3f' % (float(v) + 0) for v in\n"
                  "                         list(d.ImageOrientationPatient) + list(d.ImagePositionPatient)))\n"
                  "print('\\n'.join(sorted(r.replace('-0.000', '0.000') for r in rows)))\n",
                  echo.empty() ? std::vector<std::string>{folder} : std::vector<std::string>{folder, echo},
                  &out),
              0)
        << out;
    return out;
}

} // namespace

TEST_F(DicomEchoes, PlainLoadGivesOneVolumePerEchoTimeAsTheInteractiveImportDoes)
{
    TempDir dir;
    ASSERT_EQ(dicomtest::makeEchoExam(dir.path(), "{\"numbering\":\"descending\"}").size(), 15u);
    ImageManager manager;
    const QList<ImageObject*> plain = loadPlainly(manager, dir.path());
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(manager.imageCount(), 3);
    const QString echoes[3] = {"10", "40", "80"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(echoes[i].toStdString());
        auto* volume = dynamic_cast<VaroImageObject*>(plain[i]);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->label(), "Knee^Echo (tE = " + echoes[i] + " ms)");
        EXPECT_EQ(volume->image()->getDepth(), 5);
        // Slice 0 is the first slice along the normal, of this echo time.
        EXPECT_EQ(volume->image()->getValue(0, 4, 0, 0, 0), dicomtest::echoExamValue(i, 0, 0, 0));
        VaroImageObject* chosen = importInteractively(manager, dir.path(), echoes[i]);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->label(), volume->label());
        EXPECT_TRUE(sameVolume(volume->image(), chosen->image()));
    }
}

TEST_F(DicomEchoes, RepeatedPositionsWithOneEchoTimeAreRefusedWithAMessage)
{
    TempDir dir;
    ASSERT_FALSE(dicomtest::makeEchoExam(
                     dir.path(), "{\"echoes\":[\"20\",\"20\"],\"positions\":3,\"description\":\"t2 map\"}")
                     .empty());
    ImageManager manager;
    DialogAnswerer answers;
    answers.pressStandardButton(QMessageBox::Ok);
    testing::internal::CaptureStdout();
    const QList<ImageObject*> loaded = manager.loadDicomSeries(q(dir.path()));
    testing::internal::GetCapturedStdout();
    expectAllAnswered(answers);
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_EQ(manager.imageCount(), 0);
    ASSERT_EQ(answers.seen().size(), 1);
    const dialoghelper::DialogRecord& box = answers.seen()[0];
    EXPECT_EQ(box.className, "QMessageBox");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, "The DICOM series t2 map was not loaded: its 6 files share 3 image positions, "
                        "and they do not split into one volume per echo time.");
    // Why, naming the files; not a command that cannot load it either.
    EXPECT_TRUE(box.informativeText.startsWith("IM0001.dcm and IM0004.dcm lie at the same position, "))
        << box.informativeText.toStdString();
}

// A volume saved as a DICOM series and opened again through either command
// is the volume it was.
TEST_F(DicomEchoes, SavedSeriesReadsBackAsItWasThroughEitherCommand)
{
    enum class Source { Plain, Interactive, Program };
    struct Case {
        const char* what;
        std::string exam;  // options of the examination
        Source source;
        int echo;          // the echo time's index among the volumes
    };
    const std::vector<Case> cases = {
        {"axial, plain", "{\"plane\":\"axial\",\"echoes\":[\"15\"]}", Source::Plain, 0},
        {"axial, numbers falling, interactive",
         "{\"plane\":\"axial\",\"echoes\":[\"15\"],\"numbering\":\"descending\",\"distance\":2.2}",
         Source::Interactive, 0},
        {"sagittal, numbers falling, plain", "{\"echoes\":[\"15\"],\"numbering\":\"descending\"}",
         Source::Plain, 0},
        {"sagittal, interactive", "{\"echoes\":[\"15\"],\"tilt\":-11,\"distance\":4}", Source::Interactive, 0},
        {"one echo of three, plain", "{}", Source::Plain, 1},
        {"one echo of three, interactive", "{\"numbering\":\"descending\"}", Source::Interactive, 2},
        {"made in the program", "", Source::Program, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string exam = dir.file("exam");
        const std::string saved = dir.file("saved");
        QDir().mkpath(q(saved));
        ImageManager manager;
        VaroImageObject* source = nullptr;
        if (c.source == Source::Program) {
            auto* ramp = new VARO::ImageBase<unsigned short>();
            ramp->init(7, 4, 6, 1, 1);
            for (size_t i = 0; i < ramp->getElementCount(); ++i)
                ramp->setValueAt(static_cast<float>((i * 37) % 4000), i);
            ramp->setSpacing(0.3f, 0.45f, 1.7f, 1.0f);
            const float origin[3] = {-12.5f, 40.25f, 7.125f};
            ramp->setPosition(origin);
            ramp->computeMinMax();
            source = new VaroImageObject(ramp, QStringLiteral("made"), &manager);
            manager.addImage(source);
        } else {
            ASSERT_FALSE(dicomtest::makeEchoExam(exam, c.exam).empty());
            if (c.source == Source::Plain) {
                const QList<ImageObject*> loaded = loadPlainly(manager, exam);
                ASSERT_GT(loaded.size(), c.echo);
                source = dynamic_cast<VaroImageObject*>(loaded[c.echo]);
            } else {
                const QString echoes[3] = {"10", "40", "80"};
                source = importInteractively(manager, exam,
                                             c.exam.find("echoes") == std::string::npos ? echoes[c.echo]
                                                                                        : QString());
            }
        }
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->saveDicomSeries(q(saved)));
        // A volume read from DICOM goes back where its files came from.
        if (c.source != Source::Program) {
            const std::string echo = source->image()->getProperty("Echo Time");
            const std::string places = filePlaces(exam, echo);
            EXPECT_EQ(std::count(places.begin(), places.end(), '\n'), 5) << places;
            EXPECT_EQ(filePlaces(saved, std::string()), places);
        }

        ImageManager again;
        const QList<ImageObject*> plain = loadPlainly(again, saved);
        ASSERT_EQ(plain.size(), 1);
        EXPECT_TRUE(sameVolume(source->image(), dynamic_cast<VaroImageObject*>(plain[0])->image()))
            << "through the plain load";
        VaroImageObject* chosen = importInteractively(again, saved, QString(), false);
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(sameVolume(source->image(), chosen->image())) << "through the interactive import";
        QDir::setCurrent(m_cwd);  // before the folders go
    }
}
