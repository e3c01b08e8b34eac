// The progress of one DICOM command (a scan of a folder and the loads that
// follow it): one modal dialog with one bar over the work of the whole
// command, naming what it reads, shown once the command has lasted a
// moment, with a Cancel that ends whatever scan or load runs.
#ifndef TIVORE_DICOMCOMMANDPROGRESS_H
#define TIVORE_DICOMCOMMANDPROGRESS_H

#include "files/dicom/DicomReader.h"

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
// one of the command.
// The bar weighs the work of each file: the scan reads a file's header (its
// first 16 KiB at most), a load reads the whole file (128 KiB for an MR
// slice of 256 x 256 16-bit values, 512 KiB at 512 x 512) and places its
// voxels; so a file scanned counts once and a file read whole 16 times. The
// bar runs from 0 to kBarRange over the share of the work done in the work
// the command expects, as far as it knows it, and never goes back (when the
// command learns that it has more to do, the bar waits for the work to
// catch up).
class DicomCommandProgress
{
public:
    static constexpr int kShowAfterMs = 1000;
    static constexpr size_t kHeaderWeight = 1;
    static constexpr size_t kFileWeight = 16;
    static constexpr int kBarRange = 1000;

    DicomCommandProgress(QWidget* parent, const QString& title, const QString& label);
    ~DicomCommandProgress();
    DicomCommandProgress(const DicomCommandProgress&) = delete;
    DicomCommandProgress& operator=(const DicomCommandProgress&) = delete;

    // The handler for the command's scans and loads (a DicomFolder's, or a
    // call's); it keeps the window live and tells of a cancel. The command's
    // first step is the scan of its folder: the reports until the first
    // startReading count files whose headers are read.
    DicomProgressHandler handler();
    void setLabelText(const QString& text);
    // The files the command will read whole after the step under way, as
    // far as it knows now (until it is told: every file the scan finds,
    // once).
    void expectReads(size_t files);
    // The reports that follow read `files` files whole (a load, or a parse
    // of every element; one of the reads expected); label, when not empty,
    // is the dialog's label from now on. Reports of more files than that
    // count no further.
    void startReading(size_t files, const QString& label = QString());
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
    // The work done and expected, in weighted files; the bar's value.
    size_t workDone() const;
    size_t workExpected() const;
    int barValue();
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
    // The steps before the current one, in weighted files.
    size_t workBefore_ = 0;
    // The current step: the weight of its files, how many it reads (unknown
    // for the scan: its reports tell), how many are done. A step may run
    // the readers several times; each run reports from 0 again, on from
    // the files of the runs before.
    size_t stepWeight_ = kHeaderWeight;
    bool stepFilesKnown_ = false;
    size_t stepFiles_ = 0;
    size_t stepDone_ = 0;
    size_t runBase_ = 0;
    size_t lastDone_ = 0, lastTotal_ = 0;
    bool started_ = false;
    // Files to be read whole after the current step, once told.
    bool readsKnown_ = false;
    size_t reads_ = 0;
    int shownValue_ = 0;
};

#endif
