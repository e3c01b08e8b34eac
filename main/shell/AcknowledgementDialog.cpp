/*
 * Shows a citation remark for the program in a language picked from a combo box. The texts are
 * fixed HTML literals, and each combo box item carries a language code as its data. A choice runs
 * from the item's index to its code in showMessage(), from the code to a literal in
 * acknowledgementText(), and from there into a new document for the browser. Because the code
 * travels with the item, neither the sorting of the list nor the translated names matter to the
 * lookup. The constructor must have made the browser and the box before showMessage() is first
 * called.
 */
#include "shell/AcknowledgementDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// U+00A0 joins initials to surnames and reference numbers to the word before
// them; U+00AD marks break points in long words.
const char* const englishText =
    "<!-- <h2>Acknowledgement</h2> -->"
    "<p>The cartilage segmentations and thickness measurements of this study were made "
    "with <a href=\"https://tivore.example.org/\">Tivore</a>&nbsp;[1], a program for the "
    "seg&shy;men&shy;ta&shy;tion of knee cartilage in magnetic-resonance volumes, which rests on "
    "the VARO imaging library&nbsp;[2] developed at the "
    "<a href=\"https://varo.example.org/\">VARO imaging group</a>.</p>"
    "<table>"
    "<tr><td>[1]</td><td>T.&nbsp;Developers, V.&nbsp;Group: Tivore: semi-automatic segmentation "
    "and thickness measurement of knee cartilage. Technical Report of the VARO imaging group, "
    "2011, pp.&nbsp;1&ndash;12. doi:10.0000/tivore.2011.1 "
    "[<a href=\"https://tivore.example.org/references\">details</a>]</td></tr>"
    "<tr><td>[2]</td><td>V.&nbsp;Group: VARO, a framework for volume imaging software. "
    "Technical Report of the VARO imaging group, 2009, pp.&nbsp;1&ndash;20. "
    "[<a href=\"https://varo.example.org/references\">details</a>]</td></tr>"
    "</table>";

// Titles and report names stay in English, as they are references; only the running text, the page
// abbreviation and the link label are German. Adjacent literals are joined without a gap, so the
// space at the end of a piece is needed unless a word goes on in the next one.
const char* const germanText =
    "<!-- <h2>Danksagung</h2> -->"
    "<p>Die Knorpel&shy;segmentierungen und Dicken&shy;messungen dieser Studie wurden mit "
    "<a href=\"https://tivore.example.org/\">Tivore</a>&nbsp;[1] erstellt, einem Programm zur "
    "Seg&shy;men&shy;tie&shy;rung von Knie&shy;knorpel in Magnet&shy;resonanz&shy;volumen, das auf der "
    "Bild&shy;verarbeitungs&shy;bibliothek VARO&nbsp;[2] aufbaut, entwickelt von der "
    "<a href=\"https://varo.example.org/\">VARO-Bildverarbeitungsgruppe</a>.</p>"
    "<table>"
    "<tr><td>[1]</td><td>T.&nbsp;Developers, V.&nbsp;Group: Tivore: semi-automatic segmentation "
    "and thickness measurement of knee cartilage. Technical Report of the VARO imaging group, "
    "2011, S.&nbsp;1&ndash;12. doi:10.0000/tivore.2011.1 "
    "[<a href=\"https://tivore.example.org/references\">Einzelheiten</a>]</td></tr>"
    "<tr><td>[2]</td><td>V.&nbsp;Group: VARO, a framework for volume imaging software. "
    "Technical Report of the VARO imaging group, 2009, S.&nbsp;1&ndash;20. "
    "[<a href=\"https://varo.example.org/references\">Einzelheiten</a>]</td></tr>"
    "</table>";

// Accented letters and quotation marks are written as entities, which keeps this literal plain
// ASCII. The no-break spaces before the colons and inside the guillemets keep a line from breaking
// there.
const char* const frenchText =
    "<!-- <h2>Remerciements</h2> -->"
    "<p>Les segmentations du cartilage et les mesures d&rsquo;&eacute;paisseur de cette &eacute;tude "
    "ont &eacute;t&eacute; r&eacute;alis&eacute;es avec "
    "<a href=\"https://tivore.example.org/\">Tivore</a>&nbsp;[1], un logiciel de "
    "seg&shy;men&shy;ta&shy;tion du cartilage du genou dans des volumes d&rsquo;IRM, fond&eacute; sur "
    "la biblioth&egrave;que d&rsquo;imagerie VARO&nbsp;[2] d&eacute;velopp&eacute;e par le "
    "<a href=\"https://varo.example.org/\">groupe d&rsquo;imagerie VARO</a>.</p>"
    "<table>"
    "<tr><td>[1]</td><td>T.&nbsp;DEVELOPERS, V.&nbsp;GROUP&nbsp;: &laquo;&nbsp;Tivore: semi-automatic "
    "segmentation and thickness measurement of knee cartilage&nbsp;&raquo;. Technical Report of "
    "the VARO imaging group, 2011, p.&nbsp;1&ndash;12. doi:10.0000/tivore.2011.1 "
    "[<a href=\"https://tivore.example.org/references\">d&eacute;tails</a>]</td></tr>"
    "<tr><td>[2]</td><td>V.&nbsp;GROUP&nbsp;: &laquo;&nbsp;VARO, a framework for volume imaging "
    "software&nbsp;&raquo;. Technical Report of the VARO imaging group, 2009, p.&nbsp;1&ndash;20. "
    "[<a href=\"https://varo.example.org/references\">d&eacute;tails</a>]</td></tr>"
    "</table>";

} // namespace

// The comparison is exact and case-sensitive: "de" finds the German text, while "DE" or "de_DE"
// falls through to the empty result.
QString AcknowledgementDialog::acknowledgementText(const QString& code)
{
    if (code == QLatin1String("en"))
        return QString::fromUtf8(englishText);
    if (code == QLatin1String("de"))
        return QString::fromUtf8(germanText);
    if (code == QLatin1String("fr"))
        return QString::fromUtf8(frenchText);
    // showMessage() tests for this empty string and puts a notice in its place.
    return QString();
}

AcknowledgementDialog::AcknowledgementDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("Acknowledging Usage of Tivore"));

    // The widgets are made without a parent; adding them to the dialog's layout below makes the
    // dialog their owner.
    textBrowser_ = new QTextBrowser;
    textBrowser_->setReadOnly(true);
    // Without this a click on a link would make the browser try to load the target itself, in
    // place of the remark.
    textBrowser_->setOpenExternalLinks(true);

    languageBox_ = new QComboBox;
    // The code goes into Qt::UserRole, the default role for item data and the one showMessage()
    // reads. "ACK_LANG" only tells translators the context and is not displayed.
    languageBox_->addItem(tr("English", "ACK_LANG"), QStringLiteral("en"));
    languageBox_->addItem(tr("German", "ACK_LANG"), QStringLiteral("de"));
    languageBox_->addItem(tr("French", "ACK_LANG"), QStringLiteral("fr"));
    // Index 0 is English only until the sort in the next statement. Under a German interface, for
    // example, "Deutsch" would come before "Englisch" and index 0 would then mean German.
    showMessage(0);
    languageBox_->model()->sort(0, Qt::AscendingOrder);
    // Connected last, so that filling and sorting the box do not call showMessage(); from here on
    // each change of the current item does.
    connect(languageBox_, SIGNAL(currentIndexChanged(int)), this, SLOT(showMessage(int)));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal);
    connect(buttons->button(QDialogButtonBox::Ok), SIGNAL(clicked()), this, SLOT(accept()));

    auto* layout = new QVBoxLayout(this);
    // This label, the language box and the next label read as one sentence from top to bottom, so
    // a translation has to be split at the same place.
    layout->addWidget(new QLabel(tr("Acknowledge having used Tivore for your study in a")));
    layout->addWidget(languageBox_);
    layout->addWidget(new QLabel(tr("publication by including a remark analogous to the following.")));
    layout->addWidget(textBrowser_);
    layout->addWidget(buttons);
}

// An index without an item, such as -1 for no selection, yields an empty code and so ends in the
// "language unavailable" notice.
void AcknowledgementDialog::showMessage(int index)
{
    const QString code = languageBox_->itemData(index, Qt::UserRole).toString();
    // The browser is the parent of each new document, so a document lives no longer than the
    // browser does.
    auto* document = new QTextDocument(textBrowser_);
    const QString text = acknowledgementText(code);
    if (text.isEmpty())
        document->setHtml(QStringLiteral("<p><i>") + tr("language unavailable") + QStringLiteral("</i></p>"));
    else
        document->setHtml(text);
    textBrowser_->setDocument(document);
}
