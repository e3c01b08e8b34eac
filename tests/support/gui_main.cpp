// Entry of the test executables that need Qt: one QApplication for the whole
// run, private runtime and settings folders so the user's settings are never
// touched. GL tests need an X server (the suite runs under xvfb-run).
#include <QApplication>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include "glcanvas.h"
#include "testutil.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

static void initResources()
{
    Q_INIT_RESOURCE(tivore);
}

namespace {

// The tests of a parallel run share one X server, and with it one keyboard
// focus: any test's window may take it at any moment. So the server's focus
// changes never reach this application: a test that needs an active window
// or a focused widget makes it so inside Qt (QApplication::setActiveWindow,
// QWidget::setFocus), and nothing another process does can undo that.
class XFocusIsolation : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        return type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT;
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Listing the tests needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            return RUN_ALL_TESTS();
    }
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // Static: a test that ends its process with exit() (a death test's
    // child) removes them too.
    static testutil::TempDir runtimeDir;
    static testutil::TempDir configDir;
    chmod(runtimeDir.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", configDir.path().c_str(), 1);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    XFocusIsolation focusIsolation;
    app.installNativeEventFilter(&focusIsolation);
    QCoreApplication::setOrganizationName("VARO");
    QCoreApplication::setApplicationName("Tivore");
    initResources();
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler thirdPartyOnly;
#endif
        testutil::warmUpGl();
    }
    testutil::keepGlDriverLoaded();
    return RUN_ALL_TESTS();
}
