#pragma once
// The test programs run in parallel against one X server, whose clipboard
// they share: a test that sets or reads the clipboard holds this lock (a
// file lock across processes) for its whole length, so another test cannot
// take the clipboard's ownership in between. Having the lock, it brings the
// process's X time up to the server's (a property change on a shown window
// reports it): X ignores a selection request stamped earlier than the last
// change, and a test process that has shown nothing yet knows only the time
// it connected.
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testutil {

class ClipboardLock {
public:
    ClipboardLock() : fd_(::open("/tmp/tivore-tests-clipboard.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
        QWidget probe;
        probe.resize(8, 8);
        probe.show();
        QTest::qWaitForWindowExposed(&probe);
        probe.setWindowTitle(QStringLiteral("clipboard time"));
        QTest::qWait(30);
    }
    ~ClipboardLock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    ClipboardLock(const ClipboardLock&) = delete;
    ClipboardLock& operator=(const ClipboardLock&) = delete;

private:
    int fd_;
};

} // namespace testutil
