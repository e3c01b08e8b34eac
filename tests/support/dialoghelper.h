#pragma once
// Answering modal dialogs in tests, for real, from the event loop of the
// dialog itself.
//
// A DialogAnswerer watches for modal widgets (QApplication::activeModalWidget)
// every few milliseconds. Each modal widget that appears is recorded (class,
// title, texts, buttons, file-dialog settings) and answered with the next
// queued step; a dialog that shows up when no step is left is recorded as
// unexpected and rejected, so a test never hangs on it. Steps run from a
// queued call, not from inside the watcher, so a step may itself open a
// further dialog (for example an overwrite question) that the next step then
// answers.
//
// While several answerers are alive, only the one made last answers (a test
// that makes a second answerer for a second call keeps the first in scope).
//
// Needs Qt::AA_DontUseNativeDialogs (set by the constructor) so that file
// dialogs are Qt widgets.
//
// Typical use:
//     DialogAnswerer answers;
//     answers.typeFileName("/tmp/out.vis")      // a save dialog
//            .pressButton("Retry")              // the box after a failure
//            .pressStandardButton(QMessageBox::Abort);
//     manager.saveImage(object);
//     EXPECT_EQ(answers.pending(), 0);          // every step was used
//     EXPECT_EQ(answers.seen()[0].title, "Save Image as");
//     EXPECT_TRUE(answers.unexpected().isEmpty());
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <string>

class QTimer;
class QWidget;

namespace dialoghelper {

// A test's text as a QString.
inline QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// What a dialog showed when it appeared (before the step acted on it).
struct DialogRecord {
    QString className;        // e.g. "QMessageBox", "QFileDialog"
    QString title;            // window title
    QString text;             // QMessageBox text, QInputDialog label, QProgressDialog label
    QString informativeText;  // QMessageBox informative text
    QStringList buttons;      // texts of its push buttons, mnemonics removed
    QString defaultButton;    // text of the default button (QMessageBox), mnemonics removed
    QString escapeButton;     // text of the escape button (QMessageBox), mnemonics removed
    int icon = 0;             // QMessageBox::Icon
    // QFileDialog only:
    QString directory;        // the folder it shows
    QString fileName;         // the text of its file-name field
    QStringList nameFilters;  // its filters, in order
    QString selectedFilter;   // the filter selected when it appeared
    int acceptMode = 0;       // QFileDialog::AcceptMode
    int fileMode = 0;         // QFileDialog::FileMode
};

class DialogAnswerer : public QObject
{
public:
    using Step = std::function<void(QWidget*)>;

    explicit DialogAnswerer(QObject* parent = nullptr);
    ~DialogAnswerer() override;

    // A step of one's own: called with the dialog.
    DialogAnswerer& then(Step step);

    // File dialogs: types the path into the file-name field (a relative name
    // is taken in the dialog's folder; an absolute one is used as it is, also
    // in a folder that does not exist) and accepts. With filter, selects that
    // name filter first.
    DialogAnswerer& typeFileName(const QString& path, const QString& filter = QString());
    // An open-files dialog: chooses these files (all in one folder) and accepts.
    DialogAnswerer& chooseFiles(const QStringList& paths);

    // Input dialogs: sets the value (text, int or double, as the dialog's
    // mode) and accepts.
    DialogAnswerer& setInputValue(const QVariant& value);

    // Clicks the push button whose text, with mnemonics removed, is text.
    DialogAnswerer& pressButton(const QString& text);
    // Clicks a standard button of a message box or a button box.
    DialogAnswerer& pressStandardButton(QMessageBox::StandardButton button);
    // Sends the Escape key to the dialog.
    DialogAnswerer& pressEscape();
    // Rejects (closes) the dialog.
    DialogAnswerer& reject();

    // Every dialog answered by a step, in order of appearance.
    const QList<DialogRecord>& seen() const { return m_seen; }
    // Dialogs that appeared when no step was left (they were rejected).
    const QList<DialogRecord>& unexpected() const { return m_unexpected; }
    // Steps not used yet.
    int pending() const { return m_steps.size(); }
    // Failures met while answering (a step found no such button, ...).
    const QStringList& problems() const { return m_problems; }

    // Processes events until every step has been used, without a time limit
    // (a dialog that never comes is ended by the test runner's timeout);
    // returns whether every step was used.
    bool waitUntilDone();

    // Records what the dialog shows.
    static DialogRecord describe(QWidget* dialog);
    // Button text without mnemonic ampersands.
    static QString plainText(const QString& text);

private:
    void poll();
    void problem(const QString& text);

    QTimer* m_timer;
    QList<Step> m_steps;
    QList<DialogRecord> m_seen;
    QList<DialogRecord> m_unexpected;
    QStringList m_problems;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Dialogs answered and still shown: not answered again until they hide.
    // (A file dialog whose overwrite question was answered is the active
    // modal widget again for a moment before it closes.)
    QList<QPointer<QWidget>> m_answered;
    bool m_busy = false;
};

// Test failures for every step not used, every unexpected dialog and every
// problem met while answering.
void expectAllAnswered(const DialogAnswerer& answers);

} // namespace dialoghelper

