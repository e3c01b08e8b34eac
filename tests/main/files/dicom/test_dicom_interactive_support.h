#pragma once
// Helpers of the tests of the interactive DICOM import and the folder
// dialog: examinations written by tests/data/make_exam_series.py, the
// program's catalogue of a language, damaged copies of files, and what a
// modal choice dialog shows, read off its layout from top to bottom.
#include "dialoghelper.h"
#include "interfacelanguage.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace interactivedicom {

using dialoghelper::q;

// Writes the files of spec (see the script) into folder; their paths.
inline std::vector<std::string> makeExam(const std::string& folder, const std::string& spec)
{
    std::string out;
    const int rc = testutil::run("/usr/bin/python3 '" + testutil::dataDir() + "/make_exam_series.py' '" +
                                     folder + "' '" + spec + "'",
                                 &out);
    EXPECT_EQ(rc, 0) << spec;
    std::vector<std::string> paths;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            paths.push_back(line);
    return paths;
}

// The program's catalogue of a language ("de", "fr") for the life of a
// scope; "en": none, the texts as written.
using Language = testutil::InterfaceLanguage;

// Writes the first bytes of source to target (a damaged copy).
inline bool writePrefix(const std::string& source, const std::string& target, size_t bytes)
{
    const std::string all = testutil::readFile(source);
    return !all.empty() && testutil::writeFile(target, all.substr(0, std::min(bytes, all.size())));
}

// What a choice dialog showed, from top to bottom.
struct Shown {
    QString title;
    QStringList labels;    // label texts
    QStringList rows;      // the rows of its list
    QStringList radios;    // radio button texts
    QList<bool> checked;   // whether each radio button was checked
    int count = 0;         // how many dialogs were recorded into this
};

inline void record(QWidget* w, Shown* shown)
{
    ++shown->count;
    shown->title = w->windowTitle();
    shown->labels.clear();
    shown->rows.clear();
    shown->radios.clear();
    shown->checked.clear();
    QLayout* layout = w->layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        QWidget* item = layout->itemAt(i)->widget();
        if (auto* label = qobject_cast<QLabel*>(item))
            shown->labels << label->text();
        else if (auto* radio = qobject_cast<QRadioButton*>(item)) {
            shown->radios << radio->text();
            shown->checked << radio->isChecked();
        } else if (auto* list = qobject_cast<QListWidget*>(item)) {
            for (int r = 0; r < list->count(); ++r)
                shown->rows << list->item(r)->text();
        }
    }
}

inline void clickBox(QWidget* w, QDialogButtonBox::StandardButton which)
{
    for (QDialogButtonBox* box : w->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(which)) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no such button in " << w->windowTitle().toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
}

// Records the dialog, lets act change it, then presses OK (or Cancel).
inline dialoghelper::DialogAnswerer::Step answer(Shown* shown, std::function<void(QWidget*)> act,
                                                 bool ok = true)
{
    return [shown, act, ok](QWidget* w) {
        if (shown)
            record(w, shown);
        if (act)
            act(w);
        clickBox(w, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    };
}

// Makes row the current row of the dialog's list.
inline std::function<void(QWidget*)> chooseRow(int row)
{
    return [row](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        list->setCurrentRow(row);
    };
}

// Makes the row with this text the current row.
inline std::function<void(QWidget*)> chooseText(const QString& text)
{
    return [text](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found.front());
    };
}

// Makes the row containing this text the current row.
inline std::function<void(QWidget*)> chooseContaining(const QString& text)
{
    return [text](QWidget* w) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchContains);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found.front());
    };
}

// Checks the radio button at position index from the top.
inline std::function<void(QWidget*)> chooseRadio(int index)
{
    return [index](QWidget* w) {
        QLayout* layout = w->layout();
        int seen = 0;
        for (int i = 0; layout && i < layout->count(); ++i) {
            if (auto* radio = qobject_cast<QRadioButton*>(layout->itemAt(i)->widget())) {
                if (seen++ == index) {
                    radio->click();
                    return;
                }
            }
        }
        ADD_FAILURE() << "no radio button " << index;
    };
}

} // namespace interactivedicom
