// One progress dialog for a whole DICOM command (see DicomCommandProgress.h).
#include "files/dicom/DicomCommandProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// The dialog's width, in average characters (wider when its first label
// needs it).
constexpr int kWidthInCharacters = 50;

std::function<qint64()>& testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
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
            return true;
        }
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
    // Its width stays while the label changes (Cancel stays where it is):
    // a label longer than the width wraps.
    auto* text = new QLabel(dialog_);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    dialog_->setLabel(text);
    dialog_->setLabelText(label);
    dialog_->setFixedWidth(
        std::max(dialog_->sizeHint().width(), dialog_->fontMetrics().averageCharWidth() * kWidthInCharacters));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    // Shown by the reports alone, on the command's clock.
    dialog_->setMinimumDuration(INT_MAX);
    dialog_->setRange(0, kBarRange);
    dialog_->reset();
    dialog_->hide();
    guard_.reset(new InputGuard(this));
}

DicomCommandProgress::~DicomCommandProgress()
{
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

DicomProgressHandler DicomCommandProgress::handler()
{
    return [this](size_t done, size_t total) { return step(done, total); };
}

void DicomCommandProgress::setLabelText(const QString& text)
{
    if (dialog_)
        dialog_->setLabelText(text);
}

void DicomCommandProgress::expectReads(size_t files)
{
    readsKnown_ = true;
    reads_ = files;
}

void DicomCommandProgress::startReading(size_t files, const QString& label)
{
    // The step before ends with what it did: a load that stopped short does
    // no more.
    workBefore_ = workDone();
    if (!readsKnown_) {
        // Told nothing more: the scan's files are to be read.
        readsKnown_ = true;
        reads_ = stepFilesKnown_ ? 0 : std::max(stepDone_, runBase_ + lastTotal_);
    }
    reads_ -= std::min(reads_, files);
    stepWeight_ = kFileWeight;
    stepFilesKnown_ = true;
    stepFiles_ = files;
    stepDone_ = runBase_ = lastDone_ = lastTotal_ = 0;
    started_ = false;
    if (!label.isEmpty())
        setLabelText(label);
    if (dialog_ && dialog_->isVisible())
        dialog_->setValue(barValue());
}

void DicomCommandProgress::finish()
{
    finished_ = true;
    guard_.reset();
    if (dialog_)
        dialog_->hide();
}

size_t DicomCommandProgress::workDone() const
{
    return workBefore_ + stepWeight_ * stepDone_;
}

size_t DicomCommandProgress::workExpected() const
{
    const size_t stepFiles =
        stepFilesKnown_ ? stepFiles_ : std::max(stepDone_, runBase_ + lastTotal_);
    // Until told, every file the scan finds is to be read once.
    const size_t reads = readsKnown_ ? reads_ : stepFilesKnown_ ? 0 : stepFiles;
    return workBefore_ + stepWeight_ * stepFiles + kFileWeight * reads;
}

int DicomCommandProgress::barValue()
{
    const size_t expected = std::max(workExpected(), workDone());
    if (expected > 0) {
        const double share = static_cast<double>(workDone()) / static_cast<double>(expected);
        shownValue_ = std::max(shownValue_, static_cast<int>(share * kBarRange));
    }
    return std::min(shownValue_, kBarRange);
}

void DicomCommandProgress::showDialog()
{
    if (!dialog_ || dialog_->isVisible())
        return;
    shown_ = true;
    dialog_->setValue(barValue());
    dialog_->show();
}

bool DicomCommandProgress::step(size_t done, size_t total)
{
    if (!dialog_ || cancelled_ || dialog_->wasCanceled()) {
        cancelled_ = true;
        if (dialog_)
            dialog_->hide();
        return false;
    }
    // Another run of the readers within the step starts where the last one
    // ended.
    if (started_ && (total != lastTotal_ || done < lastDone_))
        runBase_ += lastDone_;
    started_ = true;
    lastDone_ = done;
    lastTotal_ = total;
    stepDone_ = runBase_ + done;
    if (stepFilesKnown_)
        stepDone_ = std::min(stepDone_, stepFiles_);
    if (!finished_ && pauses_ == 0 && !dialog_->isVisible() &&
        (shown_ || now() - start_ - pausedMs_ >= kShowAfterMs))
        showDialog();
    if (dialog_->isVisible())
        dialog_->setValue(barValue());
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
    if (pauses_++ == 0) {
        pausedAt_ = now();
        guard_.reset();
        if (dialog_)
            dialog_->hide();
    }
}

void DicomCommandProgress::resume()
{
    if (--pauses_ == 0) {
        pausedMs_ += now() - pausedAt_;
        if (!finished_)
            guard_.reset(new InputGuard(this));
    }
}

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
