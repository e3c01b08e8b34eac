// One progress dialog for a whole DICOM command (see DicomCommandProgress.h).
#include "files/DicomCommandProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// A function set here replaces the built-in timer for all dialogs, since the static is shared; an
// empty function means the timer is used.
std::function<qint64()>& testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    // The timer starts on first use, so values count from that call and only differences between
    // them mean anything.
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

int clamped(size_t v)
{
    // Limits before casting, because QProgressDialog takes int and a larger count would not fit.
    return static_cast<int>(std::min<size_t>(v, INT_MAX));
}

} // namespace

// Until the dialog shows, input the user gives the program's windows is
// not carried out (it would start another command in the middle of this
// one): it shows the dialog at once, so that it is never lost unseen.
class DicomCommandProgress::InputGuard : public QObject
{
public:
    explicit InputGuard(DicomCommandProgress* progress) : progress_(progress)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputGuard() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only events from the window system are held back; those the program sends itself pass.
        if (!event->spontaneous())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::ContextMenu:
        case QEvent::Close:
            break;
        default:
            return false;
        }
        QProgressDialog* dialog = progress_->dialog_;
        // A question of the command is up: it holds off the rest itself.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != dialog)
            return false;
        if (dialog && dialog->isVisible()) {
            // Its own input goes on; the rest the modality holds off.
            if (watched == dialog->windowHandle())
                return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == dialog || dialog->isAncestorOf(widget)))
                return false;
            // Returning true swallows the event. Input for the dialog itself was let through
            // above, so Cancel keeps working.
            return true;
        }
        // During a pause or after finish() the dialog stays hidden, yet the input is still
        // swallowed.
        if (!progress_->finished_ && progress_->pauses_ == 0)
            progress_->showDialog();
        return true;
    }

private:
    DicomCommandProgress* progress_;
};

DicomCommandProgress::DicomCommandProgress(QWidget* parent, const QString& title,
                                           const QString& label)
    : dialog_(new QProgressDialog(parent))
{
    start_ = now();
    dialog_->setWindowTitle(title);
    dialog_->setLabelText(label);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    // Shown by the reports alone, on the command's clock.
    dialog_->setMinimumDuration(INT_MAX);
    dialog_->setRange(0, 1);
    // Stops the timer by which a new QProgressDialog would show itself.
    dialog_->reset();
    dialog_->hide();
    guard_.reset(new InputGuard(this));
}

DicomCommandProgress::~DicomCommandProgress()
{
    // The guard goes first, as its filter looks at the dialog.
    guard_.reset();
    delete dialog_.data();
}

void DicomCommandProgress::setClock(std::function<qint64()> clock)
{
    testClock() = std::move(clock);
}

qint64 DicomCommandProgress::now() const
{
    const std::function<qint64()>& clock = testClock();
    return clock ? clock() : monotonicMs();
}

// The returned function captures this object, so it must not be called after the object is gone.
DicomProgressHandler DicomCommandProgress::handler()
{
    return [this](size_t done, size_t total) { return step(done, total); };
}

void DicomCommandProgress::setLabelText(const QString& text)
{
    if (dialog_)
        dialog_->setLabelText(text);
}

void DicomCommandProgress::expectMore(size_t files)
{
    // The running step counts in full if unfinished: with base 0, 4 of 10 done and 5 more files,
    // 15 are expected.
    expected_ = base_ + (lastDone_ < lastTotal_ ? lastTotal_ : lastDone_) + files;
}

void DicomCommandProgress::finish()
{
    finished_ = true;
    guard_.reset();
    if (dialog_)
        dialog_->hide();
}

void DicomCommandProgress::showDialog()
{
    if (!dialog_ || dialog_->isVisible())
        return;
    // Stays set, so after a pause the next step shows the dialog again without a new wait.
    shown_ = true;
    const size_t done = base_ + lastDone_;
    dialog_->setMaximum(std::max(1, clamped(std::max(expected_, done))));
    dialog_->setValue(clamped(done));
    dialog_->show();
}

bool DicomCommandProgress::step(size_t done, size_t total)
{
    // Cancelling is final: once noted, each later step returns false.
    if (!dialog_ || cancelled_ || dialog_->wasCanceled()) {
        cancelled_ = true;
        if (dialog_)
            dialog_->hide();
        return false;
    }
    // A new step (another run of the readers, the next unit) starts where
    // the last one ended.
    if (started_ && (total != lastTotal_ || done < lastDone_))
        base_ += lastDone_;
    // Without a forecast, a second run of the same size is assumed: a first step of 10 files
    // expects 20, so that run ends at half.
    if (!started_ && expected_ == 0)
        expected_ = 2 * total;
    started_ = true;
    lastDone_ = done;
    lastTotal_ = total;
    const size_t files = base_ + done;
    // The total grows when more files arrive than expected, so the value never passes the maximum.
    if (files > expected_)
        expected_ = files;
    // Paused time is taken off, so waiting on a question does not count towards the delay.
    if (!finished_ && pauses_ == 0 && !dialog_->isVisible() &&
        (shown_ || now() - start_ - pausedMs_ >= kShowAfterMs))
        showDialog();
    if (dialog_->isVisible()) {
        dialog_->setMaximum(std::max(1, clamped(expected_)));
        dialog_->setValue(clamped(files));
    }
    // Lets the dialog repaint and take a click on Cancel during the work. The handlers may also
    // delete the dialog, so it is tested again afterwards.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!dialog_ || dialog_->wasCanceled()) {
        cancelled_ = true;
        if (dialog_)
            dialog_->hide();
        return false;
    }
    return true;
}

void DicomCommandProgress::pause()
{
    // Pauses may nest; only the outermost one notes the time, drops the guard and hides the
    // dialog.
    if (pauses_++ == 0) {
        pausedAt_ = now();
        guard_.reset();
        if (dialog_)
            dialog_->hide();
    }
}

void DicomCommandProgress::resume()
{
    // Each call must match an earlier pause(), and only the last one restarts the clock and the
    // guard.
    if (--pauses_ == 0) {
        pausedMs_ += now() - pausedAt_;
        if (!finished_)
            guard_.reset(new InputGuard(this));
    }
}

// Ties a pause to a scope, so it ends on an early return too. A null progress is allowed and does
// nothing.
DicomCommandProgress::Pause::Pause(DicomCommandProgress* progress) : progress_(progress)
{
    if (progress_)
        progress_->pause();
}

DicomCommandProgress::Pause::~Pause()
{
    if (progress_)
        progress_->resume();
}
