// Help topics: the page text of the current topic, the messages that stand
// in for it, and the help window that follows it.
#include "shell/Help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Both messages are spelled out here so that a change of wording in the help code fails the tests.
// They are compared with std::string values, so by content and not by address.
const char* const noPage = "There is no help page for this topic.";
const char* const unreadable = "The help page for this topic cannot be displayed.";

QString helpDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

// A page (or other entry) of a test topic in the program's help folder,
// removed again at the end of the test.
class TestPage {
public:
    // The path is built from topic_, so topic_ must stay declared before path_. Topic "page"
    // becomes zz_test_page and its file help/zz_test_page.html. Clearing the path first drops what
    // an aborted run may have left; nothing is created until the test does so.
    explicit TestPage(const char* topic)
        : topic_(QStringLiteral("zz_test_") + QString::fromLatin1(topic)),
          path_(helpDir() + QLatin1Char('/') + topic_ + QStringLiteral(".html"))
    {
        QDir().mkpath(helpDir());
        remove();
    }
    ~TestPage() { remove(); }
    const QString& topic() const { return topic_; }
    const QString& path() const { return path_; }
    // Truncating lets a test replace a page with a shorter one. A short write counts as failure,
    // and the file is closed on return, so a reader sees all the bytes.
    bool write(const QByteArray& bytes) const
    {
        QFile f(path_);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
private:
    // The entry may be a directory, a pipe or a plain file. The first call deals with a directory,
    // the second with the other two, and whichever does not apply has no effect.
    void remove() const
    {
        QDir(path_).removeRecursively();
        QFile::remove(path_);
    }
    QString topic_;
    QString path_;
};

TEST(Help, PageTextOrMessageForEachKindOfEntry)
{
    TestPage missing("missing");
    TestPage directory("directory");
    // A directory bearing the name of a page file: the entry exists but has no text to read.
    ASSERT_TRUE(QDir().mkpath(directory.path()));
    TestPage pipe("pipe");
    ASSERT_EQ(mkfifo(pipe.path().toLocal8Bit().constData(), 0644), 0);
    TestPage page("page");
    ASSERT_TRUE(page.write("<html><body><p>Trace along the edge.</p></body></html>\n"));
    TestPage empty("empty");
    ASSERT_TRUE(empty.write(""));

    // An existing empty page must give empty text, distinct from the message for a missing one.
    struct Case {
        const TestPage* page;
        std::string text;
    };
    const Case cases[] = {
        {&missing, noPage},
        {&directory, unreadable},
        {&pipe, unreadable}, // a pipe would block the reader for good
        {&page, "<html><body><p>Trace along the edge.</p></body></html>\n"},
        {&empty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page->topic().toStdString());
        Help::showTopic(c.page->topic());
        EXPECT_EQ(Help::currentText().toStdString(), c.text);
    }
}

TEST(Help, EverySetTopicRereadsAndSignals)
{
    TestPage page("edited");
    ASSERT_TRUE(page.write("first"));
    Help* help = Help::instance();
    ASSERT_EQ(help, Help::instance());
    QSignalSpy spy(help, SIGNAL(textChanged(QString)));

    // The topic stays the same through all four calls while the file changes beneath it: "first",
    // then "second" twice, then no file. A text kept from an earlier call, or a signal sent just
    // on change, would break the expected list.
    help->setTopic(page.topic());
    ASSERT_TRUE(page.write("second"));
    help->setTopic(page.topic());
    Help::showTopic(page.topic());
    ASSERT_TRUE(QFile::remove(page.path()));
    Help::showTopic(page.topic());

    const char* const expected[] = {"first", "second", "second", noPage};
    // Fatal on a mismatch, because the loop below indexes the four recorded signals.
    ASSERT_EQ(spy.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(spy.at(i).at(0).toString().toStdString(), expected[i]) << i;
    EXPECT_EQ(Help::currentText().toStdString(), noPage);
}

TEST(Help, EveryTopicHasAShippedPage)
{
    const char* const topics[] = {
        "menu_file", "menu_image", "menu_view", "menu_procedures", "menu_help",
        "main_window_image_list", "stacked_slice_view_perspective", "stacked_slice_view_move",
        "stacked_slice_view_zoom", "stacked_slice_view_window", "stacked_slice_view_trace",
        "stacked_slice_view_guess", "stacked_slice_view_erase", "stacked_slice_view_load",
    };
    for (const char* topic : topics) {
        SCOPED_TRACE(topic);
        Help::showTopic(QString::fromLatin1(topic));
        // The text is read once per topic; a heading is required as well, since an empty page
        // would pass both message checks.
        const QString text = Help::currentText();
        EXPECT_NE(text.toStdString(), noPage);
        EXPECT_NE(text.toStdString(), unreadable);
        EXPECT_TRUE(text.contains(QStringLiteral("<h1>"))) << text.left(80).toStdString();
    }
}

// Removing the group key drops the position and size stored below it, so the next viewer has no
// saved geometry to restore.
void forgetHelpWindowSettings()
{
    QSettings settings;
    settings.remove(QStringLiteral("HelpWindow"));
    settings.sync();
}

TEST(HelpViewer, FirstViewerIsStripAlongRightEdgeShowingCurrentPage)
{
    forgetHelpWindowSettings();
    TestPage page("viewer");
    ASSERT_TRUE(page.write("<p>Guess a segment.</p>"));
    Help::showTopic(page.topic());

    // Created with new because closing deletes it; a stack object or a second owner would be
    // deleted twice.
    auto* viewer = new HelpViewer(nullptr);
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_TRUE(viewer->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(viewer->windowTitle().toStdString(), "Help - Tivore");

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left plus width minus 1, hence the added 1. On a screen area 1920 wide
    // from 0, right() is 1919 and the strip starts at 1680.
    EXPECT_EQ(viewer->pos(), QPoint(available.right() + 1 - 240, available.top()));
    EXPECT_EQ(viewer->size(), QSize(240, available.height()));

    auto* edit = viewer->findChild<QTextEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->toPlainText().toStdString(), "Guess a segment.");

    // It follows the topic while open.
    Help::showTopic(QStringLiteral("zz_test_no_such_topic"));
    EXPECT_EQ(edit->toPlainText().toStdString(), noPage);

    // Closing deletes it.
    QPointer<HelpViewer> guard(viewer);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    viewer->close();
    // Deletion on close is posted as an event. Without a running event loop it has to be delivered
    // by hand before the guard can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST(HelpViewer, GeometryWrittenAtDestructionIsRestored)
{
    forgetHelpWindowSettings();
    {
        HelpViewer viewer(nullptr);
        // The viewer lives on the stack, so closing it must not delete it.
        viewer.setAttribute(Qt::WA_DeleteOnClose, false);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.move(100, 120);
        viewer.resize(300, 400);
        // Gives the window system time to report the new position and size before the viewer is
        // destroyed at the end of this block, which is when they are written.
        QTest::qWait(50);
    }
    {
        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("HelpWindow/Position")).toPoint(), QPoint(100, 120));
        EXPECT_EQ(settings.value(QStringLiteral("HelpWindow/Size")).toSize(), QSize(300, 400));
    }
    // The geometry must be in place from construction on: this viewer is not shown before it is
    // checked.
    HelpViewer viewer(nullptr);
    viewer.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(viewer.pos(), QPoint(100, 120));
    EXPECT_EQ(viewer.size(), QSize(300, 400));
}

} // namespace
