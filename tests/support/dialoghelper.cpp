/*
 * Answers modal dialogs from within a test while the code that opened them is blocked in their
 * event loops. A test queues steps, normally before the dialogs open; a timer then looks for the
 * active modal widget, records its contents and runs the next step on it. A dialog that finds no
 * step waiting is recorded as unexpected and dismissed, and a step that does not fit its dialog
 * leaves a problem text. At the end waitUntilDone lets the remaining steps run, and
 * expectAllAnswered turns whatever is left over into test failures. Living answerers share one
 * list, so a newer one takes over until it is destroyed.
 */
#include "dialoghelper.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVariant>

namespace dialoghelper {

namespace {
// The answerers alive, oldest first: only the newest one answers.
QList<DialogAnswerer*>& liveAnswerers()
{
    // Holds plain pointers without owning them; the constructor adds each answerer and the
    // destructor takes it out.
    static QList<DialogAnswerer*> live;
    return live;
}
} // namespace

DialogAnswerer::DialogAnswerer(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    // The steps below look for widgets inside Qt's own dialogs, which a native dialog would not
    // have. The attribute applies to the whole application and stays set after this object is
    // gone.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    m_timer->setInterval(10);
    // The timer also fires inside the event loop of a dialog's exec(), which is how a dialog is
    // reached while its caller is blocked.
    connect(m_timer, &QTimer::timeout, this, [this]() { poll(); });
    m_timer->start();
    liveAnswerers().append(this);
}

DialogAnswerer::~DialogAnswerer()
{
    // Makes the next older answerer the last in the list again, so it resumes answering; a pointer
    // left behind would keep it silent.
    liveAnswerers().removeAll(this);
}

// Gives a button's text as the user reads it: "Save && E&xit" becomes "Save & Exit".
QString DialogAnswerer::plainText(const QString& text)
{
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // "&&" is a literal ampersand; a single one marks the mnemonic.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                plain += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain;
}

DialogRecord DialogAnswerer::describe(QWidget* dialog)
{
    DialogRecord r;
    if (!dialog)
        return r;
    r.className = QString::fromLatin1(dialog->metaObject()->className());
    r.title = dialog->windowTitle();
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        // Hidden buttons of a visible dialog are left out. In a dialog that is not shown no button
        // counts as visible, so there they are all listed.
        if (button->isVisible() || !dialog->isVisible())
            r.buttons << plainText(button->text());
    }
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        r.text = box->text();
        r.informativeText = box->informativeText();
        r.icon = box->icon();
        // The general search above has already collected push buttons, so the list is started
        // afresh from the box's own buttons to avoid double entries.
        r.buttons.clear();
        for (QAbstractButton* button : box->buttons())
            r.buttons << plainText(button->text());
        if (box->defaultButton())
            r.defaultButton = plainText(box->defaultButton()->text());
        if (box->escapeButton())
            r.escapeButton = plainText(box->escapeButton()->text());
    } else if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
        r.directory = files->directory().absolutePath();
        if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            r.fileName = edit->text();
        r.nameFilters = files->nameFilters();
        r.selectedFilter = files->selectedNameFilter();
        r.acceptMode = files->acceptMode();
        r.fileMode = files->fileMode();
    } else if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
        r.text = input->labelText();
    } else if (auto* progress = qobject_cast<QProgressDialog*>(dialog)) {
        if (auto* label = progress->findChild<QLabel*>())
            r.text = label->text();
    }
    return r;
}

void DialogAnswerer::problem(const QString& text)
{
    m_problems << text;
}

void DialogAnswerer::poll()
{
    // Busy means that a step has been taken but has not started yet; another tick in that gap must
    // not take a second one.
    if (m_busy || liveAnswerers().isEmpty() || liveAnswerers().last() != this)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog usually stays open for several ticks of 10 ms. Without this check each tick would
    // spend another step on the same dialog.
    if (!modal || m_answered.contains(QPointer<QWidget>(modal)))
        return;
    // A progress dialog asks nothing: it is not one of the dialogs to answer.
    if (qobject_cast<QProgressDialog*>(modal))
        return;
    // Pointers to destroyed dialogs have turned null and compare equal to an empty one, so this
    // clears them all out.
    m_answered.removeAll(QPointer<QWidget>());
    m_answered << modal;
    modal->installEventFilter(this);
    if (m_steps.isEmpty()) {
        // Dismissing the dialog lets the blocked caller return, so the test goes on and can report
        // it instead of hanging. The guarded pointer covers a dialog that is deleted before the
        // queued call runs.
        m_unexpected << describe(modal);
        QPointer<QWidget> target = modal;
        QTimer::singleShot(0, this, [target]() {
            if (!target)
                return;
            if (auto* dialog = qobject_cast<QDialog*>(target.data()))
                dialog->reject();
            else
                target->close();
        });
        return;
    }
    // Described before the step runs, so the record shows the dialog as it was opened and not as
    // the step left it.
    m_seen << describe(modal);
    Step step = m_steps.takeFirst();
    QPointer<QWidget> target = modal;
    // Acting from a queued call lets a dialog opened by the step run its own
    // event loop while this watcher keeps polling.
    m_busy = true;
    QTimer::singleShot(0, this, [this, step, target]() {
        // Cleared before the step and not after it: a button click may open a second dialog and
        // not return until that one closes, and poll has to be free to answer it with the next
        // step.
        m_busy = false;
        if (target)
            step(target.data());
        else
            problem(QStringLiteral("a dialog closed before it could be answered"));
    });
}

bool DialogAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // Shown again later, it is a new dialog to answer.
        m_answered.removeAll(QPointer<QWidget>(static_cast<QWidget*>(watched)));
        // poll installs the filter again when the dialog is next shown. The event itself is passed
        // on as usual.
        watched->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

// Steps run in the order they were queued, one for each dialog. Returning the object lets calls be
// chained.
DialogAnswerer& DialogAnswerer::then(Step step)
{
    m_steps << std::move(step);
    return *this;
}

DialogAnswerer& DialogAnswerer::typeFileName(const QString& path, const QString& filter)
{
    return then([this, path, filter](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            problem(QStringLiteral("typeFileName: not a file dialog but %1").arg(w->metaObject()->className()));
            return;
        }
        // The filter comes before the name, because choosing a filter in a save dialog can change
        // the suffix of a name that is already in the field.
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            problem(QStringLiteral("typeFileName: the dialog has no file-name field"));
            // Closes the dialog although the step failed, so that the code waiting on it can
            // continue.
            dialog->reject();
            return;
        }
        edit->setText(path);
        // QFileDialog::accept is protected; it is a slot all the same.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
}

DialogAnswerer& DialogAnswerer::chooseFiles(const QStringList& paths)
{
    return then([this, paths](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // A dialog of the wrong class gives a null field too, so the one check below covers both
        // cases.
        QLineEdit* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || paths.isEmpty()) {
            problem(QStringLiteral("chooseFiles: not a file dialog or no files"));
            if (dialog)
                dialog->reject();
            return;
        }
        // Only bare names go into the field, so the folder has to be set first and all paths must
        // lie in the folder of the first. For /t/a.png and /t/b.png the field gets "a.png"
        // "b.png", quoted so that names with spaces stay whole.
        dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
        QStringList quoted;
        for (const QString& path : paths)
            quoted << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
        edit->setText(quoted.join(QLatin1Char(' ')));
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
}

DialogAnswerer& DialogAnswerer::setInputValue(const QVariant& value)
{
    return then([this, value](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        if (!dialog) {
            problem(QStringLiteral("setInputValue: not an input dialog"));
            return;
        }
        // Follows the mode the dialog was opened in, because each setter also switches the dialog
        // to its own mode. The value is converted to fit: the text "7" becomes the number 7 in an
        // integer dialog.
        switch (dialog->inputMode()) {
        case QInputDialog::IntInput:
            dialog->setIntValue(value.toInt());
            break;
        case QInputDialog::DoubleInput:
            dialog->setDoubleValue(value.toDouble());
            break;
        case QInputDialog::TextInput:
            dialog->setTextValue(value.toString());
            break;
        }
        dialog->accept();
    });
}

DialogAnswerer& DialogAnswerer::pressButton(const QString& text)
{
    return then([this, text](QWidget* w) {
        for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
            // Mnemonic marks are removed before comparing, so "Save" finds a button labelled
            // "&Save". The rest has to match exactly, including case.
            if (plainText(button->text()) == text) {
                button->click();
                // Leaves at once, since the click may have closed the dialog and the list of
                // buttons may no longer hold.
                return;
            }
        }
        problem(QStringLiteral("pressButton: no button \"%1\" in %2").arg(text, w->windowTitle()));
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
}

DialogAnswerer& DialogAnswerer::pressStandardButton(QMessageBox::StandardButton which)
{
    return then([this, which](QWidget* w) {
        QAbstractButton* button = nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(w))
            button = box->button(which);
        if (!button) {
            for (QDialogButtonBox* buttons : w->findChildren<QDialogButtonBox*>()) {
                // Covers dialogs that are not message boxes. The cast works because both enums
                // give the same value to the same standard button.
                if ((button = buttons->button(QDialogButtonBox::StandardButton(int(which)))))
                    break;
            }
        }
        if (!button) {
            problem(QStringLiteral("pressStandardButton: no such button in %1").arg(w->windowTitle()));
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            return;
        }
        button->click();
    });
}

DialogAnswerer& DialogAnswerer::pressEscape()
{
    return then([](QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the dialog itself and not to the child that has the focus, so no input field can
        // take the key first.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    });
}

DialogAnswerer& DialogAnswerer::reject()
{
    return then([](QWidget* w) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    });
}

// Runs the event loop until the queue is empty and no step is waiting to start. There is no time
// limit, so call it only when a dialog is sure to come for each queued step.
bool DialogAnswerer::waitUntilDone()
{
    while (!m_steps.isEmpty() || m_busy)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_steps.isEmpty() && !m_busy;
}

void expectAllAnswered(const DialogAnswerer& answers)
{
    // These checks do not stop the test, so unused steps, unexpected dialogs and problems are all
    // reported in one run.
    EXPECT_EQ(answers.pending(), 0);
    for (const auto& r : answers.unexpected())
        ADD_FAILURE() << "unexpected dialog " << r.className.toStdString() << " \""
                      << r.title.toStdString() << "\" " << r.text.toStdString();
    for (const QString& p : answers.problems())
        ADD_FAILURE() << p.toStdString();
}

} // namespace dialoghelper
