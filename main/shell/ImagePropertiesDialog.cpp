/*
 * Shows the facts about an image object as label and value rows on one tab and the image's stored
 * properties as a table on another. Both constructors call setUp() for the empty pages; fill()
 * needs those pages and so comes second. What fill() adds depends on the object's actual class,
 * found by dynamic casts, and the table is made only if there is a VARO image. Once the table
 * exists, each show or resize of the dialog fits its name column again.
 */
#include "shell/ImagePropertiesDialog.h"

#include "views/ImageObject.h"
#include "segmentation/SlicedContours.h"
#include "views/VaroImageObject.h"
#include "files/dicom/DicomReasons.h"

#include <Common/Image.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QShowEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCodec>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Numbers as the interface language writes them (its decimal separator,
// no group separators), whatever the system's locale.
QLocale numberLocale()
{
    QLocale locale = dicomMessageLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Numbers of the rows: general format, six significant digits.
QString number(double value)
{
    // For example, 123.45678 becomes 123.457, with a comma instead of the point where the language
    // writes one.
    return numberLocale().toString(value, 'g', 6);
}

// The share of the dialog's width the name column may take at most.
constexpr double kNameShare = 0.45;

// A property's value: UTF-8 as the readers write texts (a DICOM file's in
// its own character set already decoded); bytes that are not UTF-8 as
// Latin-1.
QString propertyText(const std::string& value)
{
    // One invalid sequence is enough to read the whole value as Latin-1, which has a character for
    // each byte. The byte E9 followed by a plain letter, for instance, is not valid UTF-8 and
    // comes out as "é".
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(value.data(), int(value.size()), &state);
    return state.invalidChars == 0 ? text : QString::fromLatin1(value.data(), int(value.size()));
}

} // namespace

ImagePropertiesDialog::ImagePropertiesDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setUp();
    setWindowTitle(tr("Image Properties"));
}

// A null object is allowed: the title then ends without a name and both pages stay empty.
ImagePropertiesDialog::ImagePropertiesDialog(QWidget* parent, ImageObject* object)
    : QDialog(parent, Qt::WindowFlags())
{
    setUp();
    setWindowTitle(tr("Properties of %1").arg(object ? object->label() : QString()));
    if (object)
        fill(object);
}

ImagePropertiesDialog::~ImagePropertiesDialog() = default;

void ImagePropertiesDialog::setUp()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(m_tabs, 1);

    // The rows gather at the top left of the general page.
    m_generalPage = new QWidget;
    m_generalPage->setObjectName(QStringLiteral("generalPage"));
    m_grid = new QGridLayout;
    m_grid->setObjectName(QStringLiteral("generalGrid"));
    auto* across = new QHBoxLayout;
    across->addLayout(m_grid);
    across->addStretch(1);
    auto* down = new QVBoxLayout(m_generalPage);
    down->addLayout(across);
    down->addStretch(1);
    m_tabs->addTab(m_generalPage, tr("General"));

    // This page gets no layout yet; fill() adds one together with the table.
    m_propertiesPage = new QWidget;
    m_propertiesPage->setObjectName(QStringLiteral("propertiesPage"));
    m_tabs->addTab(m_propertiesPage, tr("Properties"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(ok, SIGNAL(clicked()), this, SLOT(accept()));
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

// The first pair goes to row 0. rowCount() is then still 1, which puts the second pair in row 1,
// and the third follows in row 2.
void ImagePropertiesDialog::addRow(const QString& label, const QString& value)
{
    // rowCount() of an empty grid is 1; count the rows actually used.
    const int row = m_grid->count() == 0 ? 0 : m_grid->rowCount();
    m_grid->addWidget(new QLabel(label), row, 0);
    m_grid->addWidget(new QLabel(value), row, 1);
}

// Starts at the first slice position and asks the object for the next one until there is no
// greater one. Positions 0, 1.5 and 3 give "0; 1.5; 3"; a null object or one without content gives
// "- none -".
QString ImagePropertiesDialog::significantZPositions(const ImageObject* object)
{
    if (!object || !object->hasContent())
        return tr("- none -");
    QString text;
    const QLocale locale = numberLocale();
    float z = object->firstSlicePosition();
    for (;;) {
        if (!text.isEmpty())
            text += tr("; ", "between two positions");
        text += locale.toString(double(z), 'g', 6);
        const float next = object->nextSlicePosition(z);
        // Positions grow strictly; anything else (the same position, or one
        // that is not a number) ends the walk.
        if (!(next > z))
            break;
        z = next;
    }
    return text;
}

void ImagePropertiesDialog::fill(ImageObject* object)
{
    addRow(tr("Name:"), object->label());
    QString type;
    // Only kinds 1 and 2 have a name here. The rows further down go by the object's class and not
    // by this number.
    switch (object->imageKind()) {
    case 1:
        type = tr("pixmap image");
        break;
    case 2:
        type = tr("Sliced contours");
        break;
    default:
        type = tr("unknown");
        break;
    }
    addRow(tr("Image type:"), type);

    if (auto* functional = dynamic_cast<FunctionalImageObject*>(object))
        addRow(tr("Signature:"), functional->signature());

    // The image is null both for an object of another class and for a volume without an image. A
    // non-null image thus implies a non-null volume, which the granularity row relies on.
    auto* volume = dynamic_cast<VaroImageObject*>(object);
    VARO::Image* image = volume ? volume->image() : nullptr;
    if (image) {
        const int w = image->getDimension(0), h = image->getDimension(1), d = image->getDimension(2);
        const float sx = image->getSpacing(0), sy = image->getSpacing(1), sz = image->getSpacing(2);
        // The extent is the number of voxels times the spacing: 256 voxels at 0.3125 mm give 80
        // mm.
        addRow(tr("Dimensions [mm\u00d7mm\u00d7mm]:"),
               tr("%1\u00d7%2\u00d7%3")
                   .arg(number(float(w) * sx), number(float(h) * sy), number(float(d) * sz)));
        addRow(tr("Dimensions [Pixel\u00d7Pixel\u00d7Pixel]:"),
               tr("%1\u00d7%2\u00d7%3").arg(numberLocale().toString(w), numberLocale().toString(h),
                                            numberLocale().toString(d)));
        // Six digits also hide the rounding of the float spacings: 0.3 is held as about
        // 0.300000012 and still shows as 0.3.
        addRow(tr("Spacing [mm\u00d7mm\u00d7mm]:"),
               tr("%1\u00d7%2\u00d7%3").arg(number(sx), number(sy), number(sz)));
        addRow(tr("Granularity [mm]:"), tr("%1").arg(number(volume->granularity())));
    }

    if (dynamic_cast<SlicedContoursObject*>(object))
        addRow(tr("Significant z Positions [mm]:"), significantZPositions(object));

    // Without an image there are no properties to list, so the second tab stays blank.
    if (!image)
        return;
    auto* layout = new QVBoxLayout(m_propertiesPage);
    auto* table = new QTableWidget(0, 2);
    table->setObjectName(QStringLiteral("propertiesTable"));
    table->setHorizontalHeaderLabels(QStringList() << tr("Property") << tr("Value"));
    // Sorting has to be off while the rows are filled: otherwise setting the name could move the
    // row, and the value would land beside another name.
    table->setSortingEnabled(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setSectionsClickable(false);
    table->verticalHeader()->setHighlightSections(false);
    // The value column takes whatever width fitNameColumn() leaves over.
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    std::vector<std::string> keys;
    image->getPropertyKeys(keys);
    // Rows keep the order in which the image returns its keys. Keys are read as Latin-1, while
    // values go through propertyText().
    for (const std::string& key : keys) {
        const std::string value = image->getProperty(key);
        const int row = table->rowCount();
        table->insertRow(row);
        // Each cell's whole text in its tooltip, for a cell too narrow.
        auto* name = new QTableWidgetItem(QString::fromLatin1(key.c_str(), int(key.size())));
        name->setToolTip(name->text());
        auto* text = new QTableWidgetItem(propertyText(value));
        text->setToolTip(text->text());
        // The table takes ownership of both items.
        table->setItem(row, 0, name);
        table->setItem(row, 1, text);
    }
    layout->addWidget(table);
    // Set while the constructor is still running, so the first show event already finds the table.
    m_table = table;
}

// The column is first sized to its contents and only then capped. Measuring anew on each call lets
// a column that was cut in a narrow dialog grow back when the dialog is widened.
void ImagePropertiesDialog::fitNameColumn()
{
    if (!m_table)
        return;
    // As wide as its names (and its header), up to a share of the dialog.
    m_table->resizeColumnToContents(0);
    const int wanted = m_table->columnWidth(0);
    // A dialog 600 pixels wide leaves room for 270: names that want 320 are cut to 270, names that
    // want 180 keep 180. The lower bound of 1 keeps the column from shrinking to nothing in a tiny
    // dialog.
    const int room = static_cast<int>(width() * kNameShare);
    m_table->setColumnWidth(0, std::max(1, std::min(wanted, room)));
}

void ImagePropertiesDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitNameColumn();
}

// The cap is a share of the dialog's width, so it changes with each resize.
void ImagePropertiesDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitNameColumn();
}
