// The dialogs of the interactive DICOM import (see DicomImportQuestions.h).
#include "files/dicom/DicomImportQuestions.h"

#include "files/dicom/DicomImport.h"
#include "files/dicom/DicomReasons.h"
#include "files/ImageManager.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// A top-level modal dialog with a vertical layout and an OK/Cancel button
// box that accepts and rejects it; the caller adds its widgets above the box.
class ChoiceDialog : public QDialog
{
public:
    explicit ChoiceDialog(const QString& title) : QDialog(nullptr)
    {
        setWindowTitle(title);
        setModal(true);
        m_layout = new QVBoxLayout(this);
        m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                         Qt::Horizontal, this);
        m_layout->addWidget(m_buttons);
        connect(m_buttons, SIGNAL(accepted()), this, SLOT(accept()));
        connect(m_buttons, SIGNAL(rejected()), this, SLOT(reject()));
    }
    // Inserts a widget at position index of the layout.
    void insert(int index, QWidget* widget) { m_layout->insertWidget(index, widget); }
    // Appends a widget just above the button box.
    void add(QWidget* widget) { m_layout->insertWidget(m_layout->count() - 1, widget); }

private:
    QVBoxLayout* m_layout;
    QDialogButtonBox* m_buttons;
};

// A list of rows under a label, with the focus; the row chosen (its current
// row, else the first), or -1 when cancelled.
int askRow(const QString& title, const QString& label, const QStringList& rows)
{
    ChoiceDialog dialog(title);
    dialog.add(new QLabel(label, &dialog));
    auto* list = new QListWidget(&dialog);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->addItems(rows);
    // Wide enough for its longest row, up to the screen's width; the first
    // row shown chosen, as OK takes it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : INT_MAX;
    const int wanted = list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                       list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                       list->fontMetrics().averageCharWidth() * 2;
    list->setMinimumWidth(std::min(wanted, room));
    if (!rows.isEmpty())
        list->setCurrentRow(0);
    dialog.add(list);
    // The keyboard works the list: it has the focus (the button box, made
    // first, would take it), arrows move, Return presses OK; a double-click
    // chooses too.
    list->setFocus(Qt::OtherFocusReason);
    QObject::connect(list, SIGNAL(doubleClicked(QModelIndex)), &dialog, SLOT(accept()));
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    const int row = list->currentRow();
    return row >= 0 ? row : 0;
}

} // namespace

int askDicomSeries(const QStringList& rows)
{
    return askRow(ImageManager::tr("Select Series"), ImageManager::tr("Select the series to be loaded."),
                  rows);
}

int askDicomEchoTime(const QStringList& rows)
{
    return askRow(ImageManager::tr("Select Echo Time"),
                  ImageManager::tr("Select the echo time to be loaded."), rows);
}

bool askDicomSliceDistance(const DicomSliceDistances& offered, const QString& unplacedNote,
                           float* chosen)
{
    ChoiceDialog dialog(ImageManager::tr("Select Slice Distance Algorithm"));
    dialog.insert(0, new QLabel(ImageManager::tr("There are several ways to determine the slice "
                                                 "distance of the Dicom series. Select on which "
                                                 "algorithm's result to rely."),
                                &dialog));
    QLocale locale = dicomMessageLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto offer = [&dialog, &locale](float value, const QString& text) -> QRadioButton* {
        if (value == 0)
            return nullptr;
        auto* button = new QRadioButton(text.arg(locale.toString(value, 'g', 6)), &dialog);
        dialog.insert(1, button);
        button->setChecked(true);
        return button;
    };
    // Without positions the slices stand in Instance Number order: the
    // dialog says so.
    if (offered.unplaced)
        dialog.insert(1, new QLabel(unplacedNote, &dialog));
    offer(offered.byLocation, ImageManager::tr("Slice Location based algorithm; result: %1 mm"));
    QRadioButton* libraryButton =
        offer(offered.library, ImageManager::tr("GDCM internal algorithm; result: %1 mm"));
    QRadioButton* positionButton = offer(
        offered.byPosition, ImageManager::tr("Image Position (Patient) based algorithm; result: %1 mm"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (positionButton && positionButton->isChecked())
        *chosen = offered.byPosition;
    else if (libraryButton && libraryButton->isChecked())
        *chosen = offered.library;
    else
        *chosen = offered.byLocation;
    return true;
}

void showDicomSeriesRefused(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString(), ImageManager::tr("The series could not be loaded."),
                    QMessageBox::Ok);
    box.setInformativeText(text);
    box.exec();
}

void showDicomFilesUnread(const QString& unreadable, const QString& note)
{
    QMessageBox box(QMessageBox::Warning, QString(), unreadable, QMessageBox::Ok);
    if (!note.isEmpty())
        box.setInformativeText(note);
    box.exec();
}

void showDicomImportFailed(const QString& directory, const QString& why)
{
    QMessageBox box(QMessageBox::Warning, QString(), ImageManager::tr("The series could not be loaded."),
                    QMessageBox::Ok);
    box.setInformativeText(why.isEmpty() ? directory
                                         : ImageManager::dicomSentence(ImageManager::tr("%1: %2").arg(directory, why)));
    box.setDetailedText(ImageManager::tr(
        "An unidentified error occured, most likely during a call to the GDCM library."));
    box.exec();
}
