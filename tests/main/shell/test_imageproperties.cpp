// The image properties dialog: its rows for volumes, contours and meshes,
// numbers as the interface language writes them whatever the system's
// locale, the "Properties" page and the width of its name column, and
// "Properties ..." showing it modally.
#include "defaultlocale.h"
#include "interfacelanguage.h"
#include "files/ImageManager.h"
#include "shell/ImagePropertiesDialog.h"
#include "segmentation/SlicedContours.h"
#include "segmentation/TriMesh.h"
#include "views/VaroImageObject.h"
#include "dialoghelper.h"
#include "shell/mainwindow.h"

#include "shell/FileDroppableQListView.h"

#include <Common/ImageBase.h>

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using dialoghelper::DialogAnswerer;

using testutil::DefaultLocale;

namespace {

// Label and value texts in display order; comparing two of these checks the order as well as the
// content.
typedef std::vector<std::pair<std::string, std::string>> Rows;

Rows rowsOf(QWidget* dialog)
{
    Rows rows;
    auto* grid = dialog->findChild<QGridLayout*>(QStringLiteral("generalGrid"));
    if (!grid)
        return rows;
    // An empty QGridLayout still reports one row, so rows lacking either cell are skipped. This is
    // what lets a dialog without rows give an empty result.
    for (int r = 0; r < grid->rowCount(); ++r) {
        QLayoutItem* label = grid->itemAtPosition(r, 0);
        QLayoutItem* value = grid->itemAtPosition(r, 1);
        if (!label || !value)
            continue;
        // Both cells must hold a QLabel; the casts are used without a check.
        rows.emplace_back(qobject_cast<QLabel*>(label->widget())->text().toStdString(),
                          qobject_cast<QLabel*>(value->widget())->text().toStdString());
    }
    return rows;
}

// The "Properties" page's table as key/value pairs; null table: none.
Rows propertiesOf(QWidget* dialog, bool* hasTable)
{
    // An empty result can mean a table without rows or no table at all, which is why hasTable is
    // reported separately.
    Rows rows;
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("propertiesTable"));
    *hasTable = table != nullptr;
    if (table)
        for (int r = 0; r < table->rowCount(); ++r)
            rows.emplace_back(table->item(r, 0)->text().toStdString(), table->item(r, 1)->text().toStdString());
    return rows;
}

// A volume whose sizes come out exactly: 512 × 0.3125 = 160 and 40 × 1.5 = 60. The properties are
// set out of alphabetical order, so a test can tell whether the dialog sorts them.
VaroImageObject* knee()
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(512, 512, 40, 1, 1);
    image->setSpacing(0.3125f, 0.3125f, 1.5f, 1.0f);
    image->setProperty("Series", "T1");
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one.
    image->setProperty("Patient", "Gr\xfc\xdf" "e"); // Latin-1
    image->setProperty("Echo", "12");
    return new VaroImageObject(image, QStringLiteral("/data/knee.mhd"), nullptr);
}

// Adds one segment per position in the order given, repeats included, so sorting and merging are
// left to the code under test. An empty list leaves a fragment without segments. The caller takes
// over the returned object.
SlicedContoursObject* contoursAt(const std::vector<float>& positions)
{
    auto* contours = new SlicedContoursObject(nullptr);
    contours->setLabel("femur");
    SlicedContoursFragment* fragment = contours->newFragment("surface");
    for (float z : positions)
        fragment->newSegment(QPointF(1, 2), z);
    return contours;
}

TEST(ImageProperties, VolumeRowsAndProperties)
{
    // The rows follow the interface language (English), not a German system.
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    std::unique_ptr<VaroImageObject> volume(knee());
    ImagePropertiesDialog dialog(nullptr, volume.get());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Properties of knee");
    const Rows expected = {
        {"Name:", "knee"},
        {"Image type:", "pixmap image"},
        {"Signature:", volume->signature().toStdString()},
        {"Dimensions [mm\u00d7mm\u00d7mm]:", "160\u00d7160\u00d760"},
        {"Dimensions [Pixel\u00d7Pixel\u00d7Pixel]:", "512\u00d7512\u00d740"},
        {"Spacing [mm\u00d7mm\u00d7mm]:", "0.3125\u00d70.3125\u00d71.5"},
        {"Granularity [mm]:", "0.3125"},
    };
    EXPECT_EQ(rowsOf(&dialog), expected);
    // The signature row above is compared with the object's own value, so two empty strings would
    // match there; this rules that out.
    EXPECT_FALSE(volume->signature().isEmpty());

    bool hasTable = false;
    const Rows properties = propertiesOf(&dialog, &hasTable);
    ASSERT_TRUE(hasTable);
    // Sorted by key, although the volume got "Series" first. The Latin-1 bytes of the patient's
    // value must arrive as the proper letters.
    const Rows ascending = {{"Echo", "12"}, {"Patient", "Gr\u00fc\u00dfe"}, {"Series", "T1"}};
    EXPECT_EQ(properties, ascending);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("propertiesTable"));
    EXPECT_EQ(table->horizontalHeaderItem(0)->text().toStdString(), "Property");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text().toStdString(), "Value");
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(table->showGrid());
    EXPECT_FALSE(table->isSortingEnabled());
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    EXPECT_FALSE(table->verticalHeader()->sectionsClickable());
    EXPECT_FALSE(table->verticalHeader()->highlightSections());

    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0).toStdString(), "General");
    EXPECT_EQ(tabs->tabText(1).toStdString(), "Properties");
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);
}

TEST(ImageProperties, ContoursAndMeshRows)
{
    // Each case pairs a system locale with an interface language, and the language must win. The
    // positions come unsorted: 3 and 1.5 are listed as "1.5; 3". In the French case 1234.5 occurs
    // twice but is listed once, after 0.25, and without a thousands separator.
    struct Case
    {
        const char* name;
        std::vector<float> positions;
        QLocale locale;
        const char* language;
        const char* expected;
    };
    // The interface language writes the numbers, whatever the system's
    // locale; French puts a no-break space before ";".
    const std::vector<Case> cases = {
        {"no segments", {}, QLocale(QLocale::English), "en", "- none -"},
        {"english on a German system", {3.0f, 1.5f}, QLocale(QLocale::German, QLocale::Germany), "en",
         "1.5; 3"},
        {"german on an English system", {3.0f, 1.5f}, QLocale(QLocale::English), "de", "1,5; 3"},
        {"french, repeated, not grouped", {1234.5f, 0.25f, 1234.5f}, QLocale(QLocale::English), "fr",
         "0,25\u00a0; 1234,5"},
    };
    for (const Case& c : cases) {
        DefaultLocale locale(c.locale);
        // Both the locale and the language must stay in force while the dialog is built, since it
        // writes its numbers then. They are scoped to one pass of the loop so that no case affects
        // the next.
        testutil::InterfaceLanguage language(QString::fromLatin1(c.language));
        std::unique_ptr<SlicedContoursObject> contours(contoursAt(c.positions));
        ImagePropertiesDialog dialog(nullptr, contours.get());
        const Rows rows = rowsOf(&dialog);
        // Fatal on a mismatch, since the third row is read next.
        ASSERT_EQ(rows.size(), 3u) << c.name;
        EXPECT_EQ(rows[2].second, c.expected) << c.name;
        // Starts as true so that the check below depends on propertiesOf having cleared it.
        bool hasTable = true;
        propertiesOf(&dialog, &hasTable);
        EXPECT_FALSE(hasTable) << c.name;
        // The page itself must exist even without properties; it just has no layout and no child
        // widgets.
        auto* page = dialog.findChild<QWidget*>(QStringLiteral("propertiesPage"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->layout(), nullptr) << c.name;
        EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty()) << c.name;
    }

    // A mesh gets the two general rows alone: it has neither the volume's dimensions nor the
    // contours' list of positions.
    TriMeshObject mesh;
    mesh.setLabel("mesh");
    mesh.createFragment("A");
    ImagePropertiesDialog dialog(nullptr, &mesh);
    const Rows expected = {{"Name:", "mesh"}, {"Image type:", "unknown"}};
    EXPECT_EQ(rowsOf(&dialog), expected);
    bool hasTable = true;
    propertiesOf(&dialog, &hasTable);
    EXPECT_FALSE(hasTable);
}

// Slice positions that are not numbers from the first on; after 1000 steps
// it settles on 5, so that a walk that does not stop at a position that is
// not a number still ends (with a long text) rather than hanging the test.
class NotANumberPositions : public ImageObject
{
public:
    NotANumberPositions() : ImageObject(QStringLiteral("hostile"), nullptr) {}
    bool hasContent() const override { return true; }
    float firstSlicePosition() const override { return std::numeric_limits<float>::quiet_NaN(); }
    float nextSlicePosition(float) const override
    {
        // Calls 1 to 1000 return NaN and call 1001 returns 5. The counter is mutable because the
        // overridden method is const.
        return ++calls > 1000 ? 5.0f : std::numeric_limits<float>::quiet_NaN();
    }
    mutable int calls = 0;
};

TEST(ImageProperties, SignificantPositionsEndAtAPositionThatIsNotANumber)
{
    // A hostile contour file can carry such a position; listing it must end.
    DefaultLocale english{QLocale(QLocale::English)};
    NotANumberPositions hostile;
    ASSERT_EQ(ImagePropertiesDialog::significantZPositions(&hostile).toStdString(), "nan");
    // One call means that the walk stopped at the first NaN; a walk that kept going would have
    // counted past 1000 until the value settled on 5.
    EXPECT_EQ(hostile.calls, 1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so where it stands among the segments matters. In front it
    // ends the list at once as "nan"; between 1.5 and 3 it is passed over and both numbers are
    // listed. Infinity compares like an ordinary number and is listed last.
    std::unique_ptr<SlicedContoursObject> first(contoursAt({nan, 1.5f, 3.0f}));
    EXPECT_EQ(ImagePropertiesDialog::significantZPositions(first.get()).toStdString(), "nan");
    std::unique_ptr<SlicedContoursObject> later(contoursAt({1.5f, nan, 3.0f}));
    EXPECT_EQ(ImagePropertiesDialog::significantZPositions(later.get()).toStdString(), "1.5; 3");
    std::unique_ptr<SlicedContoursObject> infinite(contoursAt({1.5f, INFINITY}));
    EXPECT_EQ(ImagePropertiesDialog::significantZPositions(infinite.get()).toStdString(), "1.5; inf");
}

// The volume's rows in German and French on an English system: decimal
// commas, as the rest of the window writes numbers.
TEST(ImageProperties, VolumeNumbersFollowTheInterfaceLanguage)
{
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    std::unique_ptr<VaroImageObject> volume(knee());
    // 0.3 has no exact float value, so the expected texts also check the rounding: 512 × 0.3 must
    // read 153,6 and 40 × 0.5 must read 20 without decimals.
    volume->image()->setSpacing(0.3f, 0.3f, 0.5f, 1.0f);
    for (const char* language : {"de", "fr"}) {
        SCOPED_TRACE(language);
        testutil::InterfaceLanguage catalogue(QString::fromLatin1(language));
        // A new dialog for each language, over the same volume: the rows are expected in the
        // language in force when the dialog is built.
        ImagePropertiesDialog dialog(nullptr, volume.get());
        const Rows rows = rowsOf(&dialog);
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[3].second, "153,6\u00d7153,6\u00d720");
        EXPECT_EQ(rows[4].second, "512\u00d7512\u00d740");
        EXPECT_EQ(rows[5].second, "0,3\u00d70,3\u00d70,5");
    }
}

// Keys alike in their start: the name column shows each whole, up to a
// share of the dialog; every cell's whole text is its tooltip.
TEST(ImageProperties, TheNameColumnShowsItsNamesUpToAShareOfTheDialog)
{
    std::unique_ptr<VaroImageObject> volume(knee());
    // The first two keys agree up to "Media Storage SOP " and differ after it, so a column cut off
    // too early would make them look the same.
    const char* const keys[] = {"Media Storage SOP Class UID", "Media Storage SOP Instance UID",
                                "Series Instance UID", "Series Description"};
    for (const char* key : keys)
        volume->image()->setProperty(key, "1.2.840.10008.5.1.4.1.1.4");
    ImagePropertiesDialog dialog(nullptr, volume.get());
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("propertiesTable"));
    ASSERT_NE(table, nullptr);
    // The table sits on the second page, which has to be the current one for its columns to be
    // laid out and measured.
    dialog.findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(1);
    int widest = 0;
    // Measured with the table's own font, so the bound holds whatever font the platform supplies.
    // It is a lower bound for the column, as cell margins come on top.
    for (const char* key : keys)
        widest = std::max(widest, table->fontMetrics().horizontalAdvance(QString::fromLatin1(key)));

    struct Case {
        int width;
        bool whole;  // the names fit their share
    };
    // The name column may take at most half of the dialog: 600 of 1200, 512 of 1024, 150 of 300.
    // The longest key fits the first two but not the last, where the column has to stay narrower
    // than the text.
    for (const Case& c : {Case{1200, true}, Case{1024, true}, Case{300, false}}) {
        SCOPED_TRACE(c.width);
        dialog.resize(c.width, 500);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const int column = table->columnWidth(0);
        // Compared with the width the dialog really has, which its layout or the window system may
        // make different from the one requested.
        EXPECT_LE(column, dialog.width() / 2);
        if (c.whole)
            EXPECT_GE(column, widest);
        else
            EXPECT_LT(column, widest);
        // The values have the rest.
        EXPECT_GT(table->columnWidth(1), 0);
        // Hidden so that the next width is tested through a fresh show and layout of the same
        // dialog.
        dialog.hide();
    }
    for (int r = 0; r < table->rowCount(); ++r)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(table->item(r, k)->toolTip(), table->item(r, k)->text());
}

TEST(ImageProperties, EmptyDialogAndAddRow)
{
    // Built without an image object: it has a general title and no rows, and addRow then fills the
    // grid from the top in the order of the calls.
    ImagePropertiesDialog dialog(nullptr, Qt::WindowFlags());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Image Properties");
    EXPECT_TRUE(rowsOf(&dialog).empty());
    dialog.addRow("a:", "1");
    dialog.addRow("b:", "2");
    const Rows expected = {{"a:", "1"}, {"b:", "2"}};
    EXPECT_EQ(rowsOf(&dialog), expected);
}

// ---------------------------------------------------------------- through the menu

TEST(ImageProperties, PropertiesCommandShowsTheCurrentImageModally)
{
    MainWindow window;
    // Looked up among the window's direct children, so a manager nested deeper would not be found.
    auto* manager = window.findChild<ImageManager*>(QString(), Qt::FindDirectChildrenOnly);
    auto* list = window.findChild<FileDroppableQListView*>();
    // The order of adding gives the rows used below: the volume is row 0 and the contours are row
    // 1.
    manager->addImage(knee());
    manager->addImage(contoursAt({}));
    QItemSelectionModel* selection = list->selectionModel();

    // The current row counts, selected or not.
    selection->clear();
    // Selects row 1 and then makes row 0 current; NoUpdate leaves the selection as it is. The two
    // now disagree, so a dialog for "knee" proves that the current row was used.
    selection->select(manager->index(1, 0), QItemSelectionModel::Select);
    selection->setCurrentIndex(manager->index(0, 0), QItemSelectionModel::NoUpdate);

    // Declared outside the block because the callback fills them by reference while the dialog is
    // open, and they are read after it has closed.
    Rows rows;
    bool modal = false;
    QString defaultButton;
    {
        // Must be set up before the command runs: the dialog is modal, so the command does not
        // return until something inside its event loop closes the dialog.
        DialogAnswerer answers;
        answers
            .then([&](QWidget* w) {
                rows = rowsOf(w);
                modal = w->isModal() && w->parentWidget() == &window;
                // Everything of interest is copied out here, because the dialog no longer exists
                // once the command has returned.
                for (QPushButton* b : w->findChildren<QPushButton*>())
                    if (b->isDefault())
                        defaultButton = b->text();
                // Ends the modal loop and so lets the command below return; it has to come last in
                // the callback.
                w->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            });
        // The command is called by its name through the meta-object. The direct connection runs it
        // to its end here, so the answers can be checked straight afterwards.
        ASSERT_TRUE(QMetaObject::invokeMethod(&window, "showImageProperties", Qt::DirectConnection));
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_TRUE(answers.unexpected().isEmpty());
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen()[0].className.toStdString(), "ImagePropertiesDialog");
        EXPECT_EQ(answers.seen()[0].title.toStdString(), "Properties of knee");
        EXPECT_TRUE(modal);
        EXPECT_EQ(defaultButton.toStdString(), "OK");
        // Fatal on a mismatch, as rows would still be empty if the callback had not run and the
        // next line reads the first row.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0].second, "knee");
    }
    // The dialog is gone afterwards.
    EXPECT_TRUE(window.findChildren<ImagePropertiesDialog*>().isEmpty());

    // No current index: nothing.
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // A fresh answerer with no answers prepared, so any dialog that opened would be recorded as
    // seen or unexpected.
    DialogAnswerer none;
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "showImageProperties", Qt::DirectConnection));
    // Leaves time for a dialog opened with a delay to appear before its absence is checked.
    QTest::qWait(50);
    EXPECT_TRUE(none.unexpected().isEmpty());
    EXPECT_TRUE(none.seen().isEmpty());
}

} // namespace
