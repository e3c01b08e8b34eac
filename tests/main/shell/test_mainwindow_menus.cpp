// The main window's menus: texts, order, shortcuts, enable rules and the help
// topic each menu sets; the About box and the acknowledgement dialog.
#include "shell/AcknowledgementDialog.h"
#include "shell/Help.h"
#include "views/SliceSelector.h"
#include "segmentation/TriMesh.h"
#include "segmentation/TriMeshDistanceMeasurer.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest/QTest>

#include <Common/ImageBase.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Flattens a menu into its action texts in display order, with "-" for each separator, so one list
// comparison checks wording, order and grouping. The mnemonic ampersands stay in the texts.
QStringList entries(const QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Compares the raw action text, so the title must carry its ampersand: "&File" is found, "File" is
// not. Returns null when no entry matches.
QMenu* topMenu(MainWindow& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// Searches the window's children recursively, not its menus, and so also reaches actions that were
// placed in no menu. The first match wins, and null means there is none.
QAction* findAction(MainWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Runs `answer` on the next modal widget once it is up.
void whenModal(std::function<void(QWidget*)> answer)
{
    // A modal dialog blocks its caller inside a nested event loop, so the answer has to come from
    // a timer that this loop runs. Call whenModal before the action that opens the dialog.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before answering, because the answer may run events itself and another tick
            // would then answer twice. deleteLater is used because the timer is still emitting the
            // signal this lambda handles.
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Builds a small unsigned char volume labelled "knee". The object has no parent, so the caller has
// to delete it.
VaroImageObject* volume()
{
    auto* image = new VARO::ImageBase<unsigned char>();
    image->init(4, 4, 2, 1, 1);
    return new VaroImageObject(image, QStringLiteral("knee"), nullptr);
}

} // namespace

TEST(MainWindowMenus, MenusHoldTheirCommandsInOrder)
{
    MainWindow window;
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"&File", "Image", "View", "Procedures", "Help"}));

    EXPECT_EQ(entries(topMenu(window, "&File")),
              QStringList({"&Open Single File ...", "Open &Dicom Series ...",
                           "Open Dicom Series with Input Filter ...", "-", "Close Image", "-",
                           "&Save as Single File ...", "Save as Dicom Series ...", "-", "E&xit"}));
    QMenu* image = topMenu(window, "Image");
    ASSERT_NE(image, nullptr);
    // The submenu "New" appears here only as its own entry, since entries() does not descend. Its
    // contents are checked separately through the first action's menu.
    EXPECT_EQ(entries(image),
              QStringList({"New", "-", "Add fragment ...", "-", "Extract Edge Points ...",
                           "Triangulate", "Align", "Measure Thickness ...", "Color Triangulation",
                           "Rasterize ...", "-", "Mirror ...", "-", "Set selector plane ..."}));
    ASSERT_NE(image->actions().first()->menu(), nullptr);
    EXPECT_EQ(entries(image->actions().first()->menu()),
              QStringList({"New sliced contours", "New slice selector"}));
    EXPECT_EQ(entries(topMenu(window, "View")),
              QStringList({"Show in new view ...", "Show metrics ...", "-", "Show center of mass ...",
                           "-", "Properties ..."}));
    EXPECT_EQ(entries(topMenu(window, "Procedures")),
              QStringList({"Start Segmentation of Patella ...",
                           "Start Segmentation of Femur and Tibia ...", "-",
                           "Test Mesh Alignment ..."}));
    EXPECT_EQ(entries(topMenu(window, "Help")),
              QStringList({"Show Online Help", "How to Acknowledge ...", "About Tivore ...",
                           "About Qt ..."}));

    // Shortcuts, checkable, icons, tips.
    for (QAction* action : window.findChildren<QAction*>()) {
        // The parent check keeps only actions created directly on the window, so actions owned by
        // child widgets do not have to meet the rules below.
        if (action->isSeparator() || action->menu() || action->parent() != &window)
            continue; // separators, submenus and the tool bar's own toggle
        const QString text = action->text();
        if (text == "&Open Single File ...")
            EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+O"));
        else if (text == "&Save as Single File ...")
            EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+S"));
        else if (text == "Copy")
            EXPECT_EQ(action->shortcut(), QKeySequence(QKeySequence::Copy));
        else
            EXPECT_TRUE(action->shortcut().isEmpty()) << text.toStdString();
        // Comparing with the text test checks both directions at once: the help entry must be
        // checkable, and every other action that reaches this line must not be.
        EXPECT_EQ(action->isCheckable(), text == "Show Online Help") << text.toStdString();
        EXPECT_TRUE(action->icon().isNull()) << text.toStdString();
        EXPECT_TRUE(action->statusTip().isEmpty()) << text.toStdString();
    }

    // The commands placed in no menu exist.
    for (const char* text : {"Open Single File (obsolete) ...", "Show edge point histograms",
                             "Load Contour of Patella...", "Load Segmentation of Patella ..."}) {
        QAction* action = findAction(window, text);
        ASSERT_NE(action, nullptr) << text;
        // Qt lists here each widget an action was added to, so an empty list shows that the
        // command sits in no menu and no tool bar, though it exists.
        EXPECT_TRUE(action->associatedWidgets().isEmpty()) << text;
    }
}

TEST(MainWindowMenus, ConstructionPrintsNoQtWarning)
{
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture. A static
    // list can be used without capturing, but it outlives the test and must be cleared in case the
    // test is repeated.
    static QStringList warnings;
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            // Collects everything above debug and info, so critical messages fail the test as well
            // as warnings.
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings << message;
        });
    {
        // The inner scope destroys the window while the handler is still installed, so messages
        // printed during destruction are collected too.
        MainWindow window;
    }
    // Put back before the check, so that later tests get the usual handler whatever the result.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST(MainWindowMenus, EnableRulesFollowCountCurrentAndClasses)
{
    VaroImageObject* knee = volume();
    SliceSelector selector(knee, 2, 0.0);
    SlicedContoursObject contours(nullptr);
    SlicedContoursObject other(nullptr);
    TriMeshObject mesh, otherMesh;
    TriMeshFragment* a = mesh.createFragment("a");
    TriMeshFragment* b = otherMesh.createFragment("b");
    TriMeshDistanceMeasurer measurer(a, b, QStringLiteral("thickness"), nullptr);

    // The selection count is a field of its own beside the list because evaluateEnableRules takes
    // both as separate arguments.
    struct Case {
        const char* name;
        int count;
        bool currentValid;
        ImageObject* current;
        QList<ImageObject*> selected;
        MainWindowEnableRules expected;
    };
    // Fixes the column order of the table below and assigns the flags by name, so it does not
    // depend on the field order of the struct. For example, rules(0, 0, 1, 0, 0, 0, 1, 1) sets
    // oneOrTwoMeshes, anySelected and currentValid.
    auto rules = [](bool volume, bool contoursObject, bool meshes, bool meshMeasurer, bool selectorOne,
                    bool one, bool any, bool valid) {
        MainWindowEnableRules r;
        r.oneVolume = volume;
        r.oneContoursObject = contoursObject;
        r.oneOrTwoMeshes = meshes;
        r.meshAndMeasurer = meshMeasurer;
        r.oneSliceSelector = selectorOne;
        r.oneSelected = one;
        r.anySelected = any;
        r.currentValid = valid;
        return r;
    };
    // Cases worth noting: a slice selector also counts as a volume, and a mesh with a measurer is
    // accepted in either order but does not count as one or two meshes. With two contours selected
    // and a volume current, the volume flag stays off, so it follows the selection and not the
    // current object alone.
    const Case cases[] = {
        {"nothing", 0, false, nullptr, {}, rules(0, 0, 0, 0, 0, 0, 0, 0)},
        {"one volume", 1, true, knee, {knee}, rules(1, 0, 0, 0, 0, 1, 1, 1)},
        {"one selector", 1, true, &selector, {&selector}, rules(1, 0, 0, 0, 1, 1, 1, 1)},
        {"one contours", 1, true, &contours, {&contours}, rules(0, 1, 0, 0, 0, 1, 1, 1)},
        {"one mesh", 1, true, &mesh, {&mesh}, rules(0, 0, 1, 0, 0, 1, 1, 1)},
        {"two meshes", 2, true, &mesh, {&mesh, &otherMesh}, rules(0, 0, 1, 0, 0, 0, 1, 1)},
        {"mesh and measurer", 2, true, &mesh, {&mesh, &measurer}, rules(0, 0, 0, 1, 0, 0, 1, 1)},
        {"measurer and mesh", 2, true, &mesh, {&measurer, &mesh}, rules(0, 0, 0, 1, 0, 0, 1, 1)},
        {"two selected, third current", 2, true, knee, {&contours, &other}, rules(0, 0, 0, 0, 0, 0, 1, 1)},
        {"current not selected", 0, true, knee, {}, rules(0, 0, 0, 0, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        // The flags are compared one by one, so a failure names both the rule and the case.
        const MainWindowEnableRules r = evaluateEnableRules(c.count, c.currentValid, c.current, c.selected);
        EXPECT_EQ(r.oneVolume, c.expected.oneVolume) << c.name;
        EXPECT_EQ(r.oneContoursObject, c.expected.oneContoursObject) << c.name;
        EXPECT_EQ(r.oneOrTwoMeshes, c.expected.oneOrTwoMeshes) << c.name;
        EXPECT_EQ(r.meshAndMeasurer, c.expected.meshAndMeasurer) << c.name;
        EXPECT_EQ(r.oneSliceSelector, c.expected.oneSliceSelector) << c.name;
        EXPECT_EQ(r.oneSelected, c.expected.oneSelected) << c.name;
        EXPECT_EQ(r.anySelected, c.expected.anySelected) << c.name;
        EXPECT_EQ(r.currentValid, c.expected.currentValid) << c.name;
    }
    delete knee;
}

namespace {

// Reads a help page from the "help" folder beside the test executable. An unreadable page gives an
// empty string, which callers comparing against a page must rule out, or two empty texts would
// match.
QString page(const char* topic)
{
    QFile file(QCoreApplication::applicationDirPath() + "/help/" + topic + ".html");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    return stream.readAll();
}

} // namespace

TEST(MainWindowMenus, OpeningAMenuSetsItsHelpTopicAndTheOpenViewerFollows)
{
    MainWindow window;
    window.show();
    // The menus opened below need a window that is really on screen, so nothing goes on until it
    // is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAction* showHelp = findAction(window, "Show Online Help");
    ASSERT_NE(showHelp, nullptr);
    showHelp->trigger(); // opens the viewer
    ASSERT_TRUE(showHelp->isChecked());
    // The action hands out no pointer to the viewer it opens, so the viewer is picked out of the
    // application's top-level widgets by its type.
    HelpViewer* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<HelpViewer*>(w))
            viewer = v;
    ASSERT_NE(viewer, nullptr);
    auto* shown = viewer->findChild<QTextEdit*>();
    ASSERT_NE(shown, nullptr);

    struct Case { const char* menu; const char* topic; };
    const Case cases[] = {{"&File", "menu_file"}, {"Image", "menu_image"}, {"View", "menu_view"},
                          {"Procedures", "menu_procedures"}, {"Help", "menu_help"}};
    for (const Case& c : cases) {
        QMenu* menu = topMenu(window, c.menu);
        ASSERT_NE(menu, nullptr);
        // Each round starts from a topic that belongs to none of these menus, so a match below
        // comes from opening the menu and not from an earlier state.
        Help::showTopic(QStringLiteral("main_window_image_list"));
        // Activating the entry in the menu bar pops its menu up without a simulated click. The
        // wait after it runs the event loop until the menu is visible.
        window.menuBar()->setActiveAction(menu->menuAction());
        QTRY_VERIFY(menu->isVisible());
        const QString expected = page(c.topic);
        ASSERT_FALSE(expected.isEmpty()) << c.topic;
        EXPECT_EQ(Help::currentText(), expected) << c.menu;
        // The viewer's widget gives back rendered text without markup. Passing the page through a
        // document of its own strips both sides the same way, while currentText() is compared as
        // raw HTML.
        QTextDocument document;
        document.setHtml(expected);
        EXPECT_EQ(shown->toPlainText(), document.toPlainText()) << c.menu;
        menu->close();
        QApplication::processEvents();
    }

    // The submenu "New" leaves the topic.
    QMenu* image = topMenu(window, "Image");
    window.menuBar()->setActiveAction(image->menuAction());
    QTRY_VERIFY(image->isVisible());
    // Set only after the Image menu is open, because opening that menu sets its own topic. If the
    // submenu changed the topic, the check below would see it.
    Help::showTopic(QStringLiteral("main_window_image_list"));
    QMenu* newMenu = image->actions().first()->menu();
    image->setActiveAction(newMenu->menuAction());
    newMenu->popup(image->mapToGlobal(QPoint(image->width(), 0)));
    QTRY_VERIFY(newMenu->isVisible());
    EXPECT_EQ(Help::currentText(), page("main_window_image_list"));
    newMenu->close();
    image->close();

    // Closing the viewer window unchecks the action; triggering it again opens
    // a new one, and once more closes it.
    viewer->close();
    QApplication::processEvents();
    // processEvents() can leave deferred deletions pending, so they are delivered explicitly.
    // Otherwise a closed viewer could still be among the top-level widgets and be counted below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(showHelp->isChecked());
    showHelp->trigger();
    EXPECT_TRUE(showHelp->isChecked());
    int viewers = 0;
    // The comparison adds 1 for each viewer and 0 for any other widget. A count of 1 shows that
    // the closed viewer is gone and one new viewer took its place.
    for (QWidget* w : QApplication::topLevelWidgets())
        viewers += qobject_cast<HelpViewer*>(w) != nullptr;
    EXPECT_EQ(viewers, 1);
    showHelp->trigger();
    EXPECT_FALSE(showHelp->isChecked());
    // Closing through the action needs the same flush before the count can drop to 0.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    viewers = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        viewers += qobject_cast<HelpViewer*>(w) != nullptr;
    EXPECT_EQ(viewers, 0);
}

TEST(MainWindowMenus, MenusOpenFromTheKeyboardAndConfigureTheirActions)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QMenu* file = topMenu(window, "&File");
    QAction* save = findAction(window, "&Save as Single File ...");
    QAction* close = findAction(window, "Close Image");
    // Both actions are enabled by force first, so finding them disabled later shows that opening
    // the menu applied the rules.
    save->setEnabled(true);
    close->setEnabled(true);
    // Alt+F is the mnemonic given by the ampersand in "&File", so this also fails if the title
    // loses it.
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    // Nothing is selected: both need a selection.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(close->isEnabled());
    // Opening a file needs no selection, so this one must stay enabled when the other two are
    // switched off.
    EXPECT_TRUE(findAction(window, "&Open Single File ...")->isEnabled());
    file->close();
}

TEST(MainWindowMenus, AboutBoxNamesProgramQtVersionAndDate)
{
    MainWindow window;
    QString title, text;
    // A non-null marker that is never dereferenced. The final null check can pass only if the
    // handler ran and found a box without a parent; the -1 for the buttons works the same way.
    QWidget* parent = reinterpret_cast<QWidget*>(1);
    int buttons = -1;
    QString defaultText;
    // Registered before the trigger, which returns only once the box is closed. The handler
    // therefore runs while the captured locals are alive, and it copies the values out because the
    // box may be gone afterwards.
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Inside the lambda a failed assertion leaves only the lambda, so the checks after the
        // trigger still run, on the initial values.
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        parent = box->parentWidget();
        buttons = box->buttons().size();
        if (box->defaultButton())
            defaultText = box->defaultButton()->text();
        box->defaultButton()->click();
    });
    findAction(window, "About Tivore ...")->trigger();
    EXPECT_EQ(title, "About Tivore");
    EXPECT_TRUE(text.startsWith("Tivore")) << text.toStdString();
    // QT_VERSION_STR is the Qt version this test was compiled with, so the program's text has to
    // name the same one.
    EXPECT_TRUE(text.contains(QStringLiteral("compiled using Qt version ") + QT_VERSION_STR
                              + " as of 2011-06-23")) << text.toStdString();
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(defaultText, "OK");
}

TEST(AcknowledgementDialog, LanguagesSortedEnglishShownAndSwitching)
{
    AcknowledgementDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Acknowledging Usage of Tivore");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    auto* box = dialog.findChild<QComboBox*>();
    auto* browser = dialog.findChild<QTextBrowser*>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isReadOnly());
    EXPECT_TRUE(browser->openExternalLinks());
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->itemText(i);
    // The order follows the displayed names. Sorting by the codes de, en, fr would put German
    // first.
    EXPECT_EQ(names, QStringList({"English", "French", "German"}));
    EXPECT_EQ(box->currentText(), "English");
    QTextDocument english;
    english.setHtml(AcknowledgementDialog::acknowledgementText("en"));
    EXPECT_EQ(browser->toPlainText(), english.toPlainText());

    // Changing the index makes the combo box emit its change signal, which is what leads the
    // dialog to replace the text.
    box->setCurrentIndex(box->findText("German"));
    QTextDocument german;
    german.setHtml(AcknowledgementDialog::acknowledgementText("de"));
    EXPECT_EQ(browser->toPlainText(), german.toPlainText());

    // Adds an entry whose language code has no text, to reach the dialog's fallback message, which
    // no entry of the original three would show.
    box->addItem("Klingon", QStringLiteral("xx"));
    box->setCurrentIndex(box->count() - 1);
    EXPECT_EQ(browser->toPlainText(), "language unavailable");
    // Italics are lost in plain text, so the style is looked up in the HTML the browser generates.
    EXPECT_TRUE(browser->toHtml().contains("font-style:italic"));
}

TEST(AcknowledgementDialog, EachTextHasHeadingCommentTwoReferencesAndTable)
{
    for (const char* code : {"en", "de", "fr"}) {
        const QString text = AcknowledgementDialog::acknowledgementText(code);
        // The heading must come first and inside an HTML comment, so it is part of the source text
        // but is not displayed.
        EXPECT_TRUE(text.startsWith("<!-- <h2>")) << code;
        EXPECT_TRUE(text.contains("&nbsp;[1]")) << code;
        EXPECT_TRUE(text.contains("&nbsp;[2]")) << code;
        // An exact count, so a missing table row and an extra one both fail.
        EXPECT_EQ(text.count("<tr>"), 2) << code;
        EXPECT_TRUE(text.contains("&shy;")) << code;
        EXPECT_TRUE(text.contains("Tivore")) << code;
        EXPECT_TRUE(text.contains("VARO")) << code;
    }
    EXPECT_TRUE(AcknowledgementDialog::acknowledgementText("fr").contains("&laquo;"));
    // An unknown code gives an empty text and no substitute language. The dialog's "language
    // unavailable" message covers that case.
    EXPECT_TRUE(AcknowledgementDialog::acknowledgementText("xx").isEmpty());
}
