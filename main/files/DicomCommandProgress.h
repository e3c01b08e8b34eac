// The progress of one DICOM command (a scan of a folder and the loads that
// follow it): one modal dialog with one bar over every file the command
// reads, shown once the command has lasted a moment, with a Cancel that
// ends whatever scan or load runs.
#ifndef TIVORE_DICOMCOMMANDPROGRESS_H
#define TIVORE_DICOMCOMMANDPROGRESS_H

#include "files/DicomReader.h"

#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// Made at the command's start: the delay before the dialog shows counts
// from then, whatever steps the command takes (questions asked meanwhile
// do not count). Until the dialog shows the window stays live, but input
// the user gives it is not taken as a command: it shows the dialog at
// once instead. Once shown, the dialog is application modal, so no other
// command can start; Cancel ends the running scan or load and every later
// one of the command. The bar never goes back: the reports of every step
// are counted on from the files done before.
class DicomCommandProgress
{
public:
    static constexpr int kShowAfterMs = 1000;

    DicomCommandProgress(QWidget* parent, const QString& title, const QString& label);
    ~DicomCommandProgress();
    DicomCommandProgress(const DicomCommandProgress&) = delete;
    DicomCommandProgress& operator=(const DicomCommandProgress&) = delete;

    // The handler for the command's scans and loads (a DicomFolder's, or a
    // call's); it keeps the window live and tells of a cancel.
    DicomProgressHandler handler();
    void setLabelText(const QString& text);
    // The files the command reads from now on, as far as it knows now
    // (until it is told, as many as its first step reads: each file scanned,
    // then loaded).
    void expectMore(size_t files);
    bool cancelled() const { return cancelled_; }
    // Hidden for good: the command's work is over (its report follows).
    void finish();
    QProgressDialog* dialog() const { return dialog_; }

    // While a question is asked: the dialog hidden, the delay's clock
    // stopped, input free.
    class Pause
    {
    public:
        explicit Pause(DicomCommandProgress* progress);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        DicomCommandProgress* progress_;
    };

    // Test hook: the clock in milliseconds the delay is measured on (null:
    // the monotonic clock).
    static void setClock(std::function<qint64()> clock);

private:
    class InputGuard;
    bool step(size_t done, size_t total);
    qint64 now() const;
    void showDialog();
    void pause();
    void resume();

    QPointer<QProgressDialog> dialog_;
    std::unique_ptr<InputGuard> guard_;
    qint64 start_ = 0;
    qint64 pausedMs_ = 0;
    qint64 pausedAt_ = 0;
    int pauses_ = 0;
    bool shown_ = false;     // shown once: shown again after a question
    bool finished_ = false;
    bool cancelled_ = false;
    size_t base_ = 0;        // files of the steps before the current one
    size_t lastDone_ = 0, lastTotal_ = 0;
    bool started_ = false;
    size_t expected_ = 0;
};

#endif
