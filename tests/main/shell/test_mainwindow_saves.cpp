// Saves from the main window that cannot be completed: a disk that fills up
// while a DICOM series, a VIS file, a contour file or the metrics table
// beside it is written over an earlier one, and a folder the user may not
// write. Each leaves the earlier files byte for byte and no temporary, and
// the window names the file and the reason. Run through the real window
// and dialogs, on a folder that fills up as a small disk would
// (smalldisk.h).
#include "mainwindow_test_support.h"

#include "files/dicom/DicomWriter.h"
#include "files/ImageObjectSerializers.h"
#include "files/MetricsFile.h"
#include "segmentation/SlicSerializers.h"
#include "segmentation/SlicedContours.h"

#include "dialoghelper.h"
#include "smalldisk.h"
#include "testutil.h"

#include <QRegularExpression>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

using namespace mainwindowtest;
using dialoghelper::DialogAnswerer;
using dialoghelper::DialogRecord;

namespace {

using dialoghelper::q;

const char* const kSaveFile = "&Save as Single File ...";
const QString kVisFilter = "Zavivaroru VIS format (*.vis)";
const QString kSlicFilter = "Sliced Contours (*.slic)";

// Contours traced as rectangles on the slices 0 to slices - 1: one row of
// the metrics table per slice.
SlicedContoursObject* rectangles(int slices)
{
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("knee");
    SlicedContoursFragment* bone = contours->newFragment("bone");
    SlicedContoursFragment* surface = contours->newFragment("surface");
    SlicedContour* cartilage = contours->newContour("cartilage");
    cartilage->addFragment(bone);
    cartilage->addFragment(surface);
    for (int z = 0; z < slices; ++z) {
        const double w = 3 + z % 7;
        SlicedContoursSegment* b = bone->newSegment(QPointF(0, 0), float(z));
        b->appendPoint(QPointF(w, 0));
        b->appendPoint(QPointF(w, 2));
        SlicedContoursSegment* s = surface->newSegment(QPointF(w, 2), float(z));
        s->appendPoint(QPointF(0, 2));
        s->appendPoint(QPointF(0, 0));
    }
    contours->setModified(false);
    return contours;
}

std::string slicBytes(SlicedContoursObject* contours)
{
    std::ostringstream out;
    SlicSerializer().serialize(contours, out);
    return out.str();
}

// Saves the row of the window through the save dialog to path, with the
// filter: the earlier file there is to be replaced, and a VIS file may lose
// the voxel values beyond its bytes.
void saveThroughDialog(DialogAnswerer& answers, const std::string& path, const QString& filter)
{
    answers.typeFileName(q(path), filter).pressButton("Yes");
    if (filter == kVisFilter)
        answers.pressButton("Save Anyway");
}

// The last box the window showed: a warning that tells the failure, with
// the file and the reason.
void expectWarningBox(DialogAnswerer& answers, const QString& title, const QRegularExpression& text,
                      const QString& informativeText)
{
    ASSERT_FALSE(answers.seen().isEmpty());
    const DialogRecord& box = answers.seen().last();
    EXPECT_EQ(box.className, "QMessageBox");
    EXPECT_EQ(box.icon, int(QMessageBox::Warning));
    EXPECT_EQ(box.title, title);
    EXPECT_TRUE(text.match(box.text).hasMatch()) << box.text.toStdString();
    EXPECT_EQ(box.informativeText, informativeText);
}

// The earlier files as they were, no temporary, nothing new; the files in
// `replaced` hold the new bytes.
void expectEarlierFilesKept(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after,
                            const std::vector<std::string>& replaced, const std::string& newBytes)
{
    std::vector<std::string> names, namesBefore;
    for (const auto& f : after)
        names.push_back(f.first);
    for (const auto& f : before)
        namesBefore.push_back(f.first);
    EXPECT_EQ(names, namesBefore);
    for (const auto& f : before) {
        if (std::find(replaced.begin(), replaced.end(), f.first) != replaced.end())
            continue;
        EXPECT_TRUE(after.count(f.first) && after.at(f.first) == f.second) << f.first << " changed";
    }
    for (const std::string& name : replaced)
        EXPECT_EQ(after.at(name), newBytes);
}

class Saves : public WindowTest
{
protected:
    // Adds the object to the list and makes it the one selected.
    void select(ImageObject* object)
    {
        manager()->addImage(object);
        const int row = manager()->imageCount() - 1;
        selectRows(window(), {row}, row);
    }

    testutil::TempDir dir_;
};

} // namespace

TEST_F(Saves, OnAFullDiskEverySaveFailsKeepsTheEarlierFilesAndTellsTheUser)
{
    const std::string folder = dir_.file("disk");
    std::filesystem::create_directory(folder);
    const std::string vis = folder + "/knee.vis";
    const std::string slic = folder + "/Segmentation of knee.slic";
    const std::string table = folder + "/Metrics of knee.txt";
    const QString full = "There is no space left on the disk.";

    // The earlier contours: one slice, a short table.
    std::unique_ptr<SlicedContoursObject> earlierContours(rectangles(1));
    // The new ones: a table longer than the earlier contours and their table
    // together, so that it cannot fit where the contour file fits.
    SlicedContoursObject* contours = rectangles(200);
    select(contours);
    const std::string newSlic = slicBytes(contours);
    std::string newTable;
    {
        testutil::TempDir scratch;
        ASSERT_TRUE(writeMetricsTable(contours, q(scratch.file("t.txt"))));
        newTable = testutil::readFile(scratch.file("t.txt"));
    }

    struct Case {
        const char* what;
        // Writes the earlier files into the folder; the bytes left free.
        std::function<uint64_t()> prepare;
        // Selects the object and answers the dialogs of its save.
        std::function<void(DialogAnswerer&)> save;
        // The files the save may change (the contour file whose table
        // failed); every other one stays byte for byte.
        std::vector<std::string> replaced;
        // The box that tells the failure, and what it says.
        QString title;
        QRegularExpression text;
        QString informativeText;
    };
    const QString folderText = QRegularExpression::escape(q(folder));
    const Case cases[] = {
        {"a DICOM series over an earlier export",
         [&] {
             std::unique_ptr<VaroImageObject> earlier(makeVolume("earlier", 32, 32, 8));
             EXPECT_TRUE(writeDicomSeries(earlier->image(), folder.c_str()));
             return uint64_t(4096);  // not even two more slices
         },
         [&](DialogAnswerer& answers) {
             select(makeVolume("knee", 32, 32, 24));
             answerFolderDialog(answers, q(folder));
             answers.pressStandardButton(QMessageBox::Ok);
             trigger("Save as Dicom Series ...");
         },
         {}, "Save as Dicom series",
         QRegularExpression("^The image could not be saved to\n\n" + folderText + "\n\n\u201c" +
                            folderText + "/slice00[0-9][0-9].dcm\u201d: " + full + "$"),
         ""},
        {"a VIS file over an earlier one",
         [&] {
             std::unique_ptr<VaroImageObject> earlier(makeVolume("earlier", 16, 16, 4));
             std::ostringstream bytes;
             EXPECT_TRUE(VisSerializer().serialize(earlier.get(), bytes));
             testutil::writeFile(vis, bytes.str());
             return uint64_t(100);
         },
         [&](DialogAnswerer& answers) {
             select(makeVolume("knee", 16, 16, 6));
             saveThroughDialog(answers, vis, kVisFilter);
             answers.pressStandardButton(QMessageBox::Abort);
             trigger(kSaveFile);
         },
         {}, QCoreApplication::applicationName(),
         QRegularExpression("^The image could not be saved to\n\n" +
                            QRegularExpression::escape(q(vis)) + "\n\n\u201c" +
                            QRegularExpression::escape(q(vis)) + "\u201d: " + full + "$"),
         "You can retry saving to this file, give a different file name, or abort saving the "
         "image."},
        {"a contour file over an earlier one",
         [&] {
             testutil::writeFile(slic, slicBytes(earlierContours.get()));
             EXPECT_TRUE(writeMetricsTable(earlierContours.get(), q(table)));
             return uint64_t(newSlic.size() / 2);
         },
         [&](DialogAnswerer& answers) {
             selectRows(window(), {0}, 0);
             saveThroughDialog(answers, slic, kSlicFilter);
             answers.pressStandardButton(QMessageBox::Abort);
             trigger(kSaveFile);
         },
         {}, QCoreApplication::applicationName(),
         QRegularExpression("^The image could not be saved to\n\n" +
                            QRegularExpression::escape(q(slic)) + "\n\n\u201c" +
                            QRegularExpression::escape(q(slic)) + "\u201d: " + full + "$"),
         "You can retry saving to this file, give a different file name, or abort saving the "
         "image."},
        {"the metrics table over an earlier one, once the contour file is saved",
         [&] {
             const std::string oldSlic = slicBytes(earlierContours.get());
             testutil::writeFile(slic, oldSlic);
             EXPECT_TRUE(writeMetricsTable(earlierContours.get(), q(table)));
             const size_t oldTable = testutil::readFile(table).size();
             EXPECT_GT(oldTable, 0u);
             EXPECT_GT(newTable.size(), oldSlic.size() + oldTable);
             // Room for the new contour file; once it replaced the earlier
             // one, one byte less than the new table takes even with the
             // earlier table's bytes given back.
             return uint64_t(newSlic.size() - oldSlic.size() + newTable.size() - oldTable - 1);
         },
         [&](DialogAnswerer& answers) {
             selectRows(window(), {0}, 0);
             saveThroughDialog(answers, slic, kSlicFilter);
             answers.pressStandardButton(QMessageBox::Ok);
             trigger(kSaveFile);
         },
         {"Segmentation of knee.slic"}, QCoreApplication::applicationName(),
         QRegularExpression("^The contours have been saved, but their metrics table could not be "
                            "written to \u201c" +
                            QRegularExpression::escape(q(table)) + "\u201d.$"),
         "\u201c" + q(table) + "\u201d: " + full},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove(entry.path());
        const uint64_t room = c.prepare();
        const auto before = testutil::filesIn(folder);
        ASSERT_FALSE(before.empty());

        DialogAnswerer answers;
        int refused = 0;
        {
            testutil::SmallDisk disk(folder, room);
            c.save(answers);
            refused = disk.refusedWrites();
        }
        dialoghelper::expectAllAnswered(answers);
        EXPECT_GT(refused, 0) << "the disk never filled up";

        expectWarningBox(answers, c.title, c.text, c.informativeText);
        expectEarlierFilesKept(before, testutil::filesIn(folder), c.replaced, newSlic);
    }
}

TEST_F(Saves, AFolderTheUserMayNotWriteRefusesTheSaveWithItsReason)
{
    // A folder of the superuser's (or, for a developer who is not, one
    // without write permission) holding a file everybody may write; the
    // save runs as an unprivileged user, so the check holds under root too.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(cwd_.path().c_str(), 0755), 0);  // where the dialog starts
    const std::string folder = dir_.file("shared");
    std::filesystem::create_directory(folder);

    std::unique_ptr<VaroImageObject> earlierVolume(makeVolume("earlier", 8, 8, 2));
    std::ostringstream earlierVis;
    ASSERT_TRUE(VisSerializer().serialize(earlierVolume.get(), earlierVis));
    std::unique_ptr<SlicedContoursObject> earlierContours(rectangles(1));

    struct Case {
        const char* what;
        std::string path;
        std::string earlier;
        std::function<ImageObject*()> object;
        QString filter;
    } cases[] = {
        {"a VIS file", folder + "/knee.vis", earlierVis.str(),
         [] { return makeVolume("knee", 8, 8, 3); }, kVisFilter},
        {"a contour file", folder + "/knee.slic", slicBytes(earlierContours.get()),
         [] { return rectangles(3); }, kSlicFilter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testutil::writeFile(c.path, c.earlier));
        ASSERT_EQ(::chmod(c.path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(folder.c_str(), root ? 0755 : 0555), 0);
        const auto before = testutil::filesIn(folder);
        select(c.object());

        DialogAnswerer answers;
        saveThroughDialog(answers, c.path, c.filter);
        answers.pressStandardButton(QMessageBox::Ok).reject();
        {
            // This thread opens files as nobody (and so without the
            // superuser's permissions) until the save is done.
            struct AsNobody {
                bool on;
                explicit AsNobody(bool root) : on(root) { if (on) ::setfsuid(65534); }
                ~AsNobody() { if (on) ::setfsuid(0); }
            } nobody(root);
            trigger(kSaveFile);
        }
        ::chmod(folder.c_str(), 0755);
        dialoghelper::expectAllAnswered(answers);

        const int boxAt = c.filter == kVisFilter ? 3 : 2;
        ASSERT_EQ(answers.seen().size(), boxAt + 2);
        const DialogRecord& box = answers.seen()[boxAt];
        EXPECT_EQ(box.icon, int(QMessageBox::Warning));
        EXPECT_EQ(box.text, "The selected file could not be opened for writing.");
        EXPECT_EQ(box.informativeText,
                  "\u201c" + q(c.path) + "\u201d: You have no permission to write there.");
        EXPECT_EQ(answers.seen()[boxAt + 1].className, "QFileDialog");  // asked again, then cancelled
        EXPECT_EQ(testutil::filesIn(folder), before);
    }
}
