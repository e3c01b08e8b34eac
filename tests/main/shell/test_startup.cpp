// Start-up: language choice, the splash screen's drawing and the whole run
// from splash screen to tear-down.
#include "shell/Startup.h"
#include "shell/TivoreSplashScreen.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "testutil.h"

namespace {

TEST(Startup, LanguageChoiceFollowsSwitchesThenLocale)
{
    const char* const landessprache = "Installiere Sprachunterstützung (Landessprache) ...";
    struct Case {
        QStringList arguments;
        QLocale locale;
        const char* catalogue;
        const char* qtCatalogue;
        const char* status;
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const Case cases[] = {
        {{"tivore", "--ENGLISH"}, german, "en", "qt_en",
         "Installiere Sprachunterstützung (englisch) ..."},
        {{"tivore", "--english=1"}, english, "en_US", "qt_en_US", landessprache},
        {{"tivore", "--english=1"}, german, "de_DE", "qt_de_DE", landessprache},
        // Precedence follows the table, not the order of the arguments.
        {{"tivore", "--english", "--deutsch"}, english, "de", "qt_de",
         "Installiere Sprachunterstützung (deutsch) ..."},
        {{"tivore", "--deutsch", "--english"}, english, "de", "qt_de",
         "Installiere Sprachunterstützung (deutsch) ..."},
        {{"tivore", QString::fromUtf8("--français")}, german, "fr", "qt_fr",
         "Installiere Sprachunterstützung (französisch) ..."},
        {{"tivore", "--francais"}, german, "fr", "qt_fr",
         "Installiere Sprachunterstützung (französisch) ..."},
        {{"tivore", QString::fromUtf8("--FRANÇAIS")}, german, "fr", "qt_fr",
         "Installiere Sprachunterstützung (französisch) ..."},
        {{"tivore", "--francais", "--english"}, german, "en", "qt_en",
         "Installiere Sprachunterstützung (englisch) ..."},
        {{"tivore", "-deutsch", "deutsch", "--deutsch "}, english, "en_US", "qt_en_US",
         landessprache},
        {{"tivore"}, german, "de_DE", "qt_de_DE", landessprache},
        {{}, QLocale::c(), "C", "qt_C", landessprache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " / " + c.locale.name().toStdString());
        const LanguageChoice choice = chooseLanguage(c.arguments, c.locale);
        EXPECT_EQ(choice.catalogue.toStdString(), c.catalogue);
        EXPECT_EQ(choice.qtCatalogue.toStdString(), c.qtCatalogue);
        EXPECT_EQ(choice.statusLine.toStdString(), c.status);
    }
}

TEST(Startup, LocaleCatalogueFallsBackToLanguageFileBesideProgram)
{
    // "de_DE" has no file of its own; loading falls back to de.qm.
    const QString dir = QCoreApplication::applicationDirPath();
    for (const char* name : {"de_DE", "de"}) {
        QTranslator own;
        ASSERT_TRUE(own.load(QString::fromLatin1(name), dir)) << name;
        EXPECT_EQ(own.translate("MainWindow", "Image List").toStdString(), "Bildliste") << name;
    }
    QTranslator qt;
    ASSERT_TRUE(qt.load(QStringLiteral("qt_fr_FR"), dir));
}

TEST(Startup, WaitProcessingEventsWaitsAndDeliversEvents)
{
    bool fired = false;
    QObject context;
    QTimer::singleShot(0, &context, [&fired] { fired = true; });
    // The wait is at least as long as asked (a lower bound, which a loaded
    // machine can only lengthen; how much longer it takes is not asserted).
    QElapsedTimer clock;
    clock.start();
    waitProcessingEvents(120);
    EXPECT_GE(clock.elapsed(), 120);
    EXPECT_TRUE(fired);

    // No wait at all delivers nothing: the loop is not entered.
    bool later = false;
    QTimer::singleShot(0, &context, [&later] { later = true; });
    waitProcessingEvents(0);
    EXPECT_FALSE(later);
    QCoreApplication::processEvents();
    EXPECT_TRUE(later);
}

TEST(Startup, SplashWaitsSleepRatherThanSpin)
{
    // The four waits of the start-up, with the splash on screen.
    TivoreSplashScreen splash;
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    // What the first events of a process set up (fonts, input context) is
    // work of those events, not of waiting: it is done before measuring.
    splash.setProgress(0.0f, QStringLiteral("Lade ..."));
    waitProcessingEvents(100);

    // An event that arrives in the middle of a wait is handled within it.
    bool fired = false;
    QObject context;
    QTimer::singleShot(150, &context, [&fired] { fired = true; });

    double busy = 0.0;
    QElapsedTimer clock;
    clock.start();
    for (int wait = 0; wait < 4; ++wait) {
        splash.setProgress(0.1f * wait, QStringLiteral("Lade ..."));
        const double before = testutil::threadCpuSeconds();
        waitProcessingEvents(300);
        busy += testutil::threadCpuSeconds() - before;
        if (wait == 0)
            EXPECT_TRUE(fired);
    }
    EXPECT_GE(clock.elapsed(), 1200);
    // Waiting in a loop that returns at once when nothing is pending costs a
    // whole core for the 1.2 s.
    EXPECT_LE(busy, 0.05) << "processor time during the waits";
    ::testing::Test::RecordProperty("processor_seconds", std::to_string(busy));
}

// Reaches the protected drawing hook.
class SplashProbe : public TivoreSplashScreen {
public:
    using TivoreSplashScreen::drawContents;

    QImage render()
    {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        drawContents(&painter);
        return image;
    }
};

const QRgb barColour = qRgb(0, 129, 158);

// Number of bar-coloured pixels from the bar's left end on the given row.
int barRun(const QImage& image, int y)
{
    int x = 20;
    while (x < image.width() && image.pixel(x, y) == barColour)
        ++x;
    return x - 20;
}

TEST(Startup, SplashBarGrowsWithProgressInsideItsFrame)
{
    struct Case {
        float progress;
        int width;
    };
    const Case cases[] = {{0.0f, 0}, {0.1f, 60}, {0.5f, 301}, {1.0f, 602}};
    SplashProbe splash;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        splash.setProgress(c.progress, QString());
        const QImage image = splash.render();
        for (int y = 312; y < 323; ++y)
            ASSERT_EQ(barRun(image, y), c.width) << "row " << y;
        // Rows just above and below the bar are not filled.
        EXPECT_EQ(barRun(image, 311), 0);
        EXPECT_EQ(barRun(image, 323), 0);
        // The white panel around it is painted, the frame drawn in grey.
        EXPECT_EQ(image.pixel(16, 290), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(625, 329), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(15, 290), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(626, 330), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(300, 310), qRgb(130, 130, 130));
        EXPECT_EQ(image.pixel(18, 318), qRgb(130, 130, 130));
        if (c.width < 602) {
            EXPECT_EQ(image.pixel(20 + c.width, 317), qRgb(255, 255, 255));
        }
    }
}

TEST(Startup, SplashBarStaysInsideFrameForOutOfRangeProgress)
{
    SplashProbe splash;
    for (float progress : {-0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(progress);
        splash.setProgress(progress, QString());
        const int run = barRun(splash.render(), 317);
        EXPECT_TRUE(run == 0 || run == 602) << run;
    }
}

// True when the status line area (left of the panel, above the frame)
// holds anything but white.
bool statusLineInked(const QImage& image)
{
    for (int y = 291; y < 308; ++y)
        for (int x = 17; x < 400; ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

TEST(Startup, SplashNullMessageKeepsStatusLineEmptyOneClearsIt)
{
    SplashProbe splash;
    EXPECT_FALSE(statusLineInked(splash.render()));

    splash.setProgress(0.1f, QStringLiteral("Lade ..."));
    const QImage withText = splash.render();
    EXPECT_TRUE(statusLineInked(withText));

    splash.setProgress(0.2f, QString());
    const QImage kept = splash.render();
    EXPECT_TRUE(statusLineInked(kept));
    EXPECT_EQ(kept.copy(0, 288, 640, 20), withText.copy(0, 288, 640, 20));

    splash.setProgress(0.4f, QStringLiteral(""));
    EXPECT_FALSE(statusLineInked(splash.render()));
}

TEST(Startup, SplashShowsEmbeddedPictureOnTopWithBar)
{
    TivoreSplashScreen splash;
    EXPECT_EQ(splash.pixmap().size(), QSize(640, 480));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::SplashScreen);

    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    splash.setProgress(0.5f, QStringLiteral("x"));
    const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(640, 480));
    EXPECT_EQ(barRun(shown, 317), 301);
}

TEST(Startup, RunShowsTranslatedMainWindowAndReturnsZero)
{
    QSettings().remove(QStringLiteral("MainWindow"));

    bool inspected = false;
    QString title, cancelText, imageListTab;
    bool splashGone = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Wait for the event loop of the run itself, after the splash is gone.
        if (QThread::currentThread()->loopLevel() < 1)
            return;
        MainWindow* window = nullptr;
        splashGone = true;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* mw = qobject_cast<MainWindow*>(w))
                window = mw;
            if (qobject_cast<TivoreSplashScreen*>(w))
                splashGone = false;
        }
        if (!window || !window->isVisible())
            return;
        poll.stop();
        inspected = true;
        title = window->windowTitle();
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        cancelText = box.button(QDialogButtonBox::Cancel)->text();
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
            if (tabs->tabPosition() == QTabWidget::West)
                imageListTab = tabs->tabText(0);
        // Any code: the run still answers 0.
        QCoreApplication::exit(3);
    });
    poll.start();
    // Should the window never show, end the run's event loop rather than hang.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QThread::currentThread()->loopLevel() >= 1)
            QCoreApplication::exit(9);
    });
    safety.start(30000);

    StartupTranslators translators;
    const int result = runTivore({QStringLiteral("tivore"), QStringLiteral("--deutsch")},
                                 &translators);
    poll.stop();
    safety.stop();
    QCoreApplication::removeTranslator(translators.own);
    QCoreApplication::removeTranslator(translators.qt);
    delete translators.own;
    delete translators.qt;

    EXPECT_EQ(result, 0);
    ASSERT_TRUE(inspected);
    EXPECT_TRUE(splashGone);
    EXPECT_EQ(title.toStdString(), "Tivore");
    EXPECT_EQ(cancelText.toStdString(), "Abbrechen");
    EXPECT_EQ(imageListTab.toStdString(), "Bildliste");
    EXPECT_EQ(QCoreApplication::organizationName().toStdString(), "VARO");
    EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "Tivore");

    // The main window was deleted by the run and wrote its settings.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<MainWindow*>(w), nullptr);
    EXPECT_TRUE(QSettings().contains(QStringLiteral("MainWindow/Size")));
    // The translators are gone again: texts are back to their source.
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel)
                  .button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancel");
}

} // namespace
