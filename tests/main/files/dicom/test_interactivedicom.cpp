// The folder reader and its dialog: the dialog's widgets, the listing of a
// folder's "*.dcm" entries, the tags that differ between the files (gathered
// once per batch of added files, damaged files skipped), and the reader that
// shows the dialog for a folder and never produces an image, also when a
// folder is dropped on the image list.
#include "files/dicom/InteractiveDicomUnserializer.h"

#include "files/ImageManager.h"
#include "dialoghelper.h"
#include "test_dicom_interactive_support.h"
#include "testutil.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using dialoghelper::DialogAnswerer;
using testutil::TempDir;
using namespace interactivedicom;

namespace {

// Callers compare the returned list as a whole, so a missing, extra or reordered header column
// fails the test.
QStringList headerLabels(const QTreeWidget* tree)
{
    QStringList labels;
    for (int c = 0; c < tree->columnCount(); ++c)
        labels << tree->headerItem()->text(c);
    return labels;
}

// The caller chooses how many columns to read. A cell without text comes back as an empty string,
// so an expected row spells out its blank cells as "".
QStringList rowTexts(const QTreeWidgetItem* item, int columns)
{
    QStringList texts;
    for (int c = 0; c < columns; ++c)
        texts << item->text(c);
    return texts;
}

// The tag tree's row of the property name, or null.
QTreeWidgetItem* tagRow(QTreeWidget* tree, const QString& name)
{
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        if (tree->topLevelItem(r)->text(0) == name)
            return tree->topLevelItem(r);
    return nullptr;
}

// What a layout holds from top to bottom: button texts, "<20>" for a fixed
// 20-pixel space, "<stretch>" for a stretch.
QStringList column(QLayout* layout)
{
    QStringList items;
    for (int i = 0; i < layout->count(); ++i) {
        // A spacer has no widget, so the cast of its null widget() yields null and the spacer
        // branch gets its turn. An item that is neither a button nor a spacer, such as a nested
        // layout or another widget, adds nothing to the list.
        QLayoutItem* item = layout->itemAt(i);
        if (auto* button = qobject_cast<QPushButton*>(item->widget()))
            items << button->text();
        else if (QSpacerItem* spacer = item->spacerItem())
            items << (spacer->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag
                          ? QStringLiteral("<stretch>")
                          : QStringLiteral("<%1>").arg(spacer->sizeHint().height()));
    }
    return items;
}

// Isolates the tests from each other: each one starts without stored settings under the
// "ImageManager" key, and the working directory found at its start is put back at its end.
class InteractiveDicom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The working directory belongs to the whole process, so a change made during one test
        // would otherwise carry over to the next.
        m_cwd = QDir::currentPath();
        QSettings().remove(QStringLiteral("ImageManager"));
    }
    void TearDown() override { QDir::setCurrent(m_cwd); }
    QString m_cwd;
};

// Two files that differ in Series Description (and their instance UIDs),
// share Patient's Name, and of which only one has an Echo Time.
std::vector<std::string> twoFiles(const std::string& folder)
{
    // One name is in lower case and one in upper case on purpose: the listing test relies on this
    // to check that both match "*.dcm" and that case does not decide their order.
    return makeExam(folder, "{\"patient\":\"Doe^Jane\",\"files\":["
                            "{\"name\":\"a.dcm\",\"description\":\"knee sag\",\"echo\":\"10\"},"
                            "{\"name\":\"B.DCM\",\"description\":\"knee cor\"}]}");
}

} // namespace

// Builds the dialog without showing it and finds its parts by type or object name. The object
// names "filesTree" and "tagTree" are therefore relied on here and in the tests below, as are the
// exact captions.
TEST_F(InteractiveDicom, DialogWidgets)
{
    InteractiveDicomUnserializerDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Load Dicom series");
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    auto* tabs = dialog.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Files");
    EXPECT_EQ(tabs->tabText(1), "Filters and Axes");

    auto* files = dialog.findChild<QTreeWidget*>("filesTree");
    auto* tags = dialog.findChild<QTreeWidget*>("tagTree");
    ASSERT_NE(files, nullptr);
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(headerLabels(files), (QStringList{"File name", "Patient", "Series"}));
    EXPECT_EQ(headerLabels(tags), (QStringList{"Property", "Tag", "*)", "**)"}));

    // "Files": the tree, then the column of buttons beside it.
    QLayout* filesLayout = tabs->widget(0)->layout();
    ASSERT_EQ(filesLayout->count(), 2);
    EXPECT_EQ(filesLayout->itemAt(0)->widget(), files);
    ASSERT_NE(filesLayout->itemAt(1)->layout(), nullptr);
    EXPECT_EQ(column(filesLayout->itemAt(1)->layout()),
              (QStringList{"Add directory ...", "Add files ...", "<20>", "Move up", "Move down", "<20>",
                           "Select", "Unselect", "<stretch>"}));

    // "Filters and Axes": a grid.
    auto* grid = qobject_cast<QGridLayout*>(tabs->widget(1)->layout());
    ASSERT_NE(grid, nullptr);
    // Returns row, column, row span and column span. For example {0, 0, 3, 1} for the tag tree
    // means that it starts in the top left cell and covers rows 0 to 2 of one column.
    auto place = [grid](QWidget* w) {
        int row, col, rows, cols;
        grid->getItemPosition(grid->indexOf(w), &row, &col, &rows, &cols);
        return QList<int>{row, col, rows, cols};
    };
    EXPECT_EQ(place(tags), (QList<int>{0, 0, 3, 1}));
    // Positions are keyed by caption and compared as one map, so an unexpected extra label or
    // group box fails as surely as a missing one. Two widgets with the same caption would share
    // one entry.
    QMap<QString, QList<int>> placed;
    for (QLabel* label : tabs->widget(1)->findChildren<QLabel*>())
        placed[label->text()] = place(label);
    for (QGroupBox* box : tabs->widget(1)->findChildren<QGroupBox*>()) {
        placed[box->title()] = place(box);
        // A layout would count as a child object too, so this requires the group boxes to be bare
        // frames.
        EXPECT_TRUE(box->children().isEmpty()) << box->title().toStdString();
    }
    // In column 1 the label, "Axis" and "Filter" follow each other. "Filter" spans rows 2 and 3,
    // so it ends level with the key text that sits in row 3 under the tag tree.
    EXPECT_EQ(placed, (QMap<QString, QList<int>>{
                          {"Key: *) number of unique values **) ~ after filtering", {3, 0, 1, 1}},
                          {"[meta property name]", {0, 1, 1, 1}},
                          {"Axis", {1, 1, 1, 1}},
                          {"Filter", {2, 1, 2, 1}}}));

    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 2);
    // The accepting button has a custom caption and is looked up by its text, while Cancel is a
    // standard button and can be asked for directly.
    QAbstractButton* accept = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "not yet implemented")
            accept = b;
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(box->buttonRole(accept), QDialogButtonBox::AcceptRole);
    ASSERT_NE(box->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(box->buttonRole(box->button(QDialogButtonBox::Cancel)), QDialogButtonBox::RejectRole);
}

TEST_F(InteractiveDicom, ListsTheDcmEntriesByNameIgnoringCase)
{
    TempDir dir;
    ASSERT_EQ(twoFiles(dir.path()).size(), 2u);
    ASSERT_TRUE(testutil::writeFile(dir.file("c.txt"), "text"));
    // Listed although its content is not DICOM: entries are chosen by name alone, which is why
    // c.txt is the only one of the four files left out.
    ASSERT_TRUE(testutil::writeFile(dir.file("A0.dcm"), "not DICOM"));

    InteractiveDicomUnserializerDialog dialog;
    dialog.addDirectory(q(dir.path()));
    auto* files = dialog.findChild<QTreeWidget*>("filesTree");
    ASSERT_EQ(files->topLevelItemCount(), 3);
    // With case ignored, "a.dcm" comes before "A0.dcm" because '.' sorts before '0', and "B.DCM"
    // follows. An order that respected case would give A0.dcm, B.DCM, a.dcm instead.
    EXPECT_EQ(dialog.files(), (QStringList{q(dir.file("a.dcm")), q(dir.file("A0.dcm")), q(dir.file("B.DCM"))}));
    const QStringList names{"a.dcm", "A0.dcm", "B.DCM"};
    for (int r = 0; r < 3; ++r) {
        QTreeWidgetItem* row = files->topLevelItem(r);
        // The patient and series cells hold fixed placeholder texts, not the "Doe^Jane" stored in
        // the two real files.
        EXPECT_EQ(rowTexts(row, 3), (QStringList{names[r], "[patient]", "[series]"}));
        // The flags are compared for equality, so a row can be ticked but not selected, dragged or
        // edited.
        EXPECT_EQ(row->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        EXPECT_EQ(row->checkState(0), Qt::Checked);
    }
    EXPECT_EQ(dialog.gatherCount(), 0);  // nothing read before the second tab is shown
}

TEST_F(InteractiveDicom, TagsThatDifferAreGatheredOncePerBatch)
{
    TempDir dir;
    ASSERT_EQ(twoFiles(dir.file("one")).size(), 2u);
    InteractiveDicomUnserializerDialog dialog;
    dialog.addDirectory(q(dir.file("one")));
    auto* tabs = dialog.findChild<QTabWidget*>();
    auto* tags = dialog.findChild<QTreeWidget*>("tagTree");

    // Switching to the second tab triggers the gathering, and it is finished by the time this call
    // returns: the count and the rows are checked without running the event loop.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(dialog.gatherCount(), 1);
    QTreeWidgetItem* description = tagRow(tags, "Series Description");
    ASSERT_NE(description, nullptr);
    // The third cell counts the different values, here "knee sag" and "knee cor". The fourth,
    // meant for the count after filtering, stays blank.
    EXPECT_EQ(rowTexts(description, 4), (QStringList{"Series Description", "0008, 103e", "2", ""}));
    ASSERT_NE(tagRow(tags, "Media Storage SOP Instance UID"), nullptr);  // the meta header too
    EXPECT_EQ(tagRow(tags, "Patient's Name"), nullptr);  // the same in both
    EXPECT_EQ(tagRow(tags, "Echo Time"), nullptr);       // in one file only
    // A row needs at least two different values. A file that lacks a tag does not count as a value
    // of its own, so Echo Time with its single "10" stays out.
    for (int r = 0; r < tags->topLevelItemCount(); ++r)
        EXPECT_GT(tags->topLevelItem(r)->text(2).toInt(), 1);

    // Back and forth: gathered once.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(dialog.gatherCount(), 1);

    // More files: gathered again when the tab is next shown.
    makeExam(dir.file("two"), "{\"patient\":\"Doe^Jane\",\"files\":[{\"name\":\"c.dcm\",\"description\":\"knee ax\"}]}");
    tabs->setCurrentIndex(0);
    dialog.addDirectory(q(dir.file("two")));
    // Adding a folder while the first tab is in front reads nothing yet; the count moves only with
    // the next switch.
    EXPECT_EQ(dialog.gatherCount(), 1);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(dialog.gatherCount(), 2);
    // The row is looked up again instead of reusing the earlier pointer, as the second gathering
    // may have replaced the tree's items.
    description = tagRow(tags, "Series Description");
    ASSERT_NE(description, nullptr);
    // The values cover both folders together: "knee sag", "knee cor" and "knee ax". The patient is
    // the same in all three files, so that tag still has no row.
    EXPECT_EQ(description->text(2), "3");
    EXPECT_EQ(tagRow(tags, "Patient's Name"), nullptr);
}

TEST_F(InteractiveDicom, EmptyNonDicomAndDamagedFoldersGiveNoTagsOrSkipTheFiles)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("empty"));
    std::filesystem::create_directory(dir.file("text"));
    ASSERT_TRUE(testutil::writeFile(dir.file("text/a.dcm"), "not DICOM at all"));
    // This file has the 128-byte preamble and the "DICM" mark of a real DICOM file, but only 0xff
    // bytes after them. It therefore gets past a check of the mark and has to fail in the parsing
    // that follows.
    ASSERT_TRUE(testutil::writeFile(dir.file("text/b.dcm"), std::string(128, '\0') + "DICM" + std::string(40, '\xff')));
    // "missing" is never created, so a folder that does not exist must behave like an empty one.
    for (const char* folder : {"empty", "text", "missing"}) {
        SCOPED_TRACE(folder);
        InteractiveDicomUnserializerDialog dialog;
        dialog.addDirectory(q(dir.file(folder)));
        dialog.findChild<QTabWidget*>()->setCurrentIndex(1);
        EXPECT_EQ(dialog.findChild<QTreeWidget*>("tagTree")->topLevelItemCount(), 0);
    }

    // Prefixes of a real file beside two whole ones: the prefixes that do
    // not parse are skipped, the others add their values.
    const std::vector<std::string> whole = twoFiles(dir.file("damaged"));
    ASSERT_EQ(whole.size(), 2u);
    const size_t size = testutil::readFile(whole[0]).size();
    // Cuts at 0, 29, 58 and so on, giving p0.dcm (empty), p29.dcm, p58.dcm and further ones. As n
    // stays below the size, no copy is complete.
    for (size_t n = 0; n < size; n += 29)
        ASSERT_TRUE(writePrefix(whole[0], dir.file("damaged/p" + std::to_string(n) + ".dcm"), n));
    // A file with a stray delimiter after its pixel data: read up to them,
    // it adds its values.
    std::filesystem::create_directory(dir.file("source"));
    // Made in a separate folder so that only the copy with the added bytes lands in "damaged".
    const std::vector<std::string> third = makeExam(
        dir.file("source"), "{\"files\":[{\"name\":\"z.dcm\",\"description\":\"knee ax\"}]}");
    ASSERT_EQ(third.size(), 1u);
    // The explicit length 8 matters: without it the string would end at the first zero byte, and
    // only four of the eight bytes would be appended.
    ASSERT_TRUE(testutil::writeFile(dir.file("damaged/z.dcm"),
                                    testutil::readFile(third[0]) + std::string("\xfe\xff\xdd\xe0\0\0\0\0", 8)));
    InteractiveDicomUnserializerDialog dialog;
    dialog.addDirectory(q(dir.file("damaged")));
    dialog.findChild<QTabWidget*>()->setCurrentIndex(1);
    QTreeWidgetItem* description = tagRow(dialog.findChild<QTreeWidget*>("tagTree"), "Series Description");
    ASSERT_NE(description, nullptr);
    // Only a lower bound, since a prefix that still parses adds its values too and could bring in
    // a further one. The three expected texts are checked by name below.
    EXPECT_GE(description->text(2).toInt(), 3);
    // The key joins group and element in one number: 0x0008103E is the tag that the tree shows as
    // "0008, 103e".
    const QSet<QString> values = dialog.tags().value(0x0008103E).values;
    EXPECT_TRUE(values.contains("knee sag") && values.contains("knee cor") && values.contains("knee ax"));
}

TEST_F(InteractiveDicom, ReaderOfFoldersShowsTheDialogAndNeverReads)
{
    InteractiveDicomUnserializer reader;
    EXPECT_EQ(reader.description(), "Dicom Series");
    EXPECT_EQ(reader.mimeTypes(), (QStringList{"application/x-dicom-series"}));
    EXPECT_EQ(reader.extensions(), (QStringList{"dcm"}));
    EXPECT_NE(dynamic_cast<PurelyInteractiveImageObjectUnserializer*>(&reader), nullptr);
    EXPECT_NE(dynamic_cast<FileSystemImageObjectUnserializer*>(&reader), nullptr);

    TempDir dir;
    ASSERT_EQ(twoFiles(dir.file("exam")).size(), 2u);
    // The wide strings are kept in named variables because the reader is handed pointers into
    // them.
    const std::wstring folder = pathToWide(q(dir.file("exam")));
    const std::wstring file = pathToWide(q(dir.file("exam/a.dcm")));
    const std::wstring missing = pathToWide(q(dir.file("missing")));
    EXPECT_TRUE(reader.canUnserialize(folder.c_str()));
    // Only an existing folder is accepted. A file is refused even with the extension "dcm" that
    // the reader itself reports, and so are a missing path, an empty one and null.
    EXPECT_FALSE(reader.canUnserialize(file.c_str()));
    EXPECT_FALSE(reader.canUnserialize(missing.c_str()));
    EXPECT_FALSE(reader.canUnserialize(L""));
    EXPECT_FALSE(reader.canUnserialize(nullptr));

    {
        // No answer is queued here, so any dialog that came up would show in seen() or
        // unexpected(). Running the events first gives a delayed one the chance to appear.
        DialogAnswerer answers;
        EXPECT_EQ(reader.unserialize(), nullptr);
        EXPECT_EQ(reader.unserialize(file.c_str()), nullptr);
        EXPECT_EQ(reader.unserialize(missing.c_str()), nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(answers.seen().isEmpty());
        EXPECT_TRUE(answers.unexpected().isEmpty());
    }

    // Accepted or cancelled: no image either way.
    for (const char* text : {"not yet implemented", "Cancel"}) {
        const QString button = QString::fromLatin1(text);
        SCOPED_TRACE(button.toStdString());
        // Starts at -1 so that a callback that never ran, or found no tree, cannot be mistaken for
        // an empty listing.
        int rows = -1;
        bool isDialog = false;
        DialogAnswerer answers;
        // Runs while unserialize() is waiting in the dialog, so the captured locals are still
        // alive. The facts are recorded before the click, because the click ends the dialog.
        answers.then([&](QWidget* w) {
            isDialog = qobject_cast<InteractiveDicomUnserializerDialog*>(w) != nullptr;
            if (auto* files = w->findChild<QTreeWidget*>("filesTree"))
                rows = files->topLevelItemCount();
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                if (b->text() == button)
                    b->click();
        });
        EXPECT_EQ(reader.unserialize(folder.c_str()), nullptr);
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title, "Load Dicom series");
        EXPECT_TRUE(isDialog);
        // Both files were already listed when the dialog came up, so the reader adds the folder
        // before showing it.
        EXPECT_EQ(rows, 2);
    }
    QApplication::processEvents();
    // topLevelWidgets() includes hidden widgets, so a dialog that was closed but not destroyed
    // would be found as well.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<InteractiveDicomUnserializerDialog*>(w), nullptr);
}

TEST_F(InteractiveDicom, AFolderDroppedOnTheImageListReachesTheDialogAndFails)
{
    TempDir dir;
    ASSERT_EQ(twoFiles(dir.file("exam")).size(), 2u);
    const QString folder = q(dir.file("exam"));
    // The readers are local objects whose addresses go to the manager. They are declared before it
    // so that they are destroyed after it.
    InteractiveDicomUnserializer reader;
    DcmUnserializer files;
    ImageManager manager;
    manager.addUnserializer(&reader);
    manager.addUnserializer(&files);

    {
        // The block ends this answerer before the drop, where the watcher below takes over and
        // must not touch the progress box.
        DialogAnswerer answers;
        answers.pressButton("Cancel");
        QString reason;
        EXPECT_EQ(manager.loadImage(folder, &reason), nullptr);
        EXPECT_EQ(answers.pending(), 0);
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].title, "Load Dicom series");
        // The failure names the folder reader, and the file reader registered beside it must not
        // appear in the reason.
        EXPECT_TRUE(reason.contains("Dicom Series")) << reason.toStdString();
        EXPECT_FALSE(reason.contains("Dicom file")) << reason.toStdString();
    }

    // A drop: the manager's progress box is left alone, the folder dialog
    // is accepted, and the failure is reported in a box.
    int dialogs = 0;
    QStringList reports;
    QTimer watcher;
    // dropMimeData() below returns only after its dialogs are closed, so they are answered from a
    // timer that keeps firing in their event loops.
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->isVisible() && !box->property("answered").toBool()) {
                // Marks the box as handled. Otherwise a later tick, arriving before the queued
                // click has run, would record the same report twice.
                box->setProperty("answered", true);
                reports << box->informativeText();
                // The click is queued so that it happens after this handler returns, and it is
                // dropped if the box is destroyed first.
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
            }
            return;
        }
        auto* dialog = qobject_cast<InteractiveDicomUnserializerDialog*>(modal);
        // An accepted dialog has a nonzero result, so one that is already closing is not counted
        // again.
        if (dialog && dialog->isVisible() && dialog->result() == 0 && !dialog->property("answered").toBool()) {
            dialog->setProperty("answered", true);
            ++dialogs;
            QTimer::singleShot(0, dialog, &QDialog::accept);
        }
    });
    watcher.start();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder)});
    // Keeps what is printed during the drop out of the test output. Each capture must be ended by
    // the matching Get call, since googletest allows only one at a time.
    testing::internal::CaptureStdout();
    // Row and column -1 with an invalid index stand for a drop on the list as a whole, not on one
    // of its entries. The drop counts as handled even though no image results.
    EXPECT_TRUE(manager.dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex()));
    testing::internal::GetCapturedStdout();
    watcher.stop();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(manager.imageCount(), 0);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(folder + " (reason: ")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains("Dicom Series")) << reports[0].toStdString();
}
