/*
 * Builds four small dialogs, each completely in its constructor, and lets the caller read the
 * answer through plain accessors. The constructors put their widgets into a layout installed on
 * the dialog, which makes the dialog own them; that is why nothing here is deleted by hand. The
 * accessors read the live widgets rather than a stored copy, so they must be called while the
 * dialog still exists, normally after it was accepted. The rasterization dialog alone checks its
 * input: every text change runs through updateOk, which switches the Ok button.
 */
#include "shell/MeshCommandDialogs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Ok accepts, Cancel rejects, in a horizontal row.
QDialogButtonBox* okCancel(QDialog* dialog)
{
    // The box has no parent yet; the caller must add it to the dialog's layout, which takes it
    // over. The dialog passed in serves only as receiver of the two connections.
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    box->setObjectName(QStringLiteral("buttonBox"));
    QObject::connect(box->button(QDialogButtonBox::Ok), SIGNAL(clicked()), dialog, SLOT(accept()));
    QObject::connect(box->button(QDialogButtonBox::Cancel), SIGNAL(clicked()), dialog, SLOT(reject()));
    return box;
}

// Shared by the pair dialog and the colouring dialog. The list is returned without a parent, so
// the caller has to put it into a layout.
QListWidget* makeFragmentList(const QStringList& entries, int currentRow, const QString& name)
{
    auto* list = new QListWidget;
    list->setObjectName(name);
    list->addItems(entries);
    // Guards the empty list: with no entries, 0 < 0 fails, no row is selected and currentRow()
    // stays -1, which the row accessors pass on to the caller.
    if (currentRow < list->count())
        list->setCurrentRow(currentRow);
    return list;
}

// The locale of the spacing fields: the defaults, the validators and the
// reading all use the C locale's decimal point, and no group separators.
QLocale spacingLocale()
{
    // Rejecting group separators keeps a text such as "1,000" from being taken as one thousand.
    // The validator and spacing() must use this same locale, or a text that enabled Ok could be
    // read differently afterwards.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

} // namespace

// ---------------------------------------------------------------- fragment pair

FragmentPairDialog::FragmentPairDialog(const QString& title, const QString& explanation,
                                       const QString& baseHeader, const QString& otherHeader,
                                       const QStringList& entries)
    : QDialog(nullptr, Qt::WindowFlags())
{
    setWindowTitle(title);
    auto* grid = new QGridLayout(this);
    // The explanation and the button box span both columns; the headers and lists between them
    // stand one per column.
    grid->addWidget(new QLabel(explanation), 0, 0, 1, 2);
    grid->addWidget(new QLabel(baseHeader), 1, 0);
    grid->addWidget(new QLabel(otherHeader), 1, 1);
    m_base = makeFragmentList(entries, 0, QStringLiteral("baseFragmentList"));
    // Starts the two lists on different fragments where possible: three entries give rows 0 and 1,
    // a single entry gives 0 and 0. Nothing stops the user from choosing the same row in both, so
    // a caller that needs two different fragments must compare the rows.
    m_other = makeFragmentList(entries, entries.size() >= 2 ? 1 : 0, QStringLiteral("otherFragmentList"));
    grid->addWidget(m_base, 2, 0);
    grid->addWidget(m_other, 2, 1);
    grid->addWidget(okCancel(this), 3, 0, 1, 2);
}

FragmentPairDialog::~FragmentPairDialog() = default;

int FragmentPairDialog::baseRow() const
{
    return m_base->currentRow();
}

int FragmentPairDialog::otherRow() const
{
    return m_other->currentRow();
}

// ---------------------------------------------------------------- thickness definition

ThicknessDefinitionDialog::ThicknessDefinitionDialog(const QString& baseLabel)
    : QDialog(nullptr, Qt::WindowFlags())
{
    setWindowTitle(QCoreApplication::translate("MainWindow", "Select Thickness Definition"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QCoreApplication::translate("MainWindow",
                                    "The thickness of an irregularly shaped object may be defined in several ways. "
                                    "Select the definition to be used in this thickness measurement.")));
    // The label is filled in after translation, so a translated text can place it anywhere in the
    // sentence.
    m_perpendicular = new QRadioButton(QCoreApplication::translate("MainWindow", "perpendicular to %1").arg(baseLabel));
    m_perpendicular->setObjectName(QStringLiteral("perpendicularButton"));
    m_perpendicular->setChecked(true);
    m_minimal = new QRadioButton(QCoreApplication::translate("MainWindow", "minimal distance"));
    m_minimal->setObjectName(QStringLiteral("minimalDistanceButton"));
    // Once both buttons have the dialog as parent, Qt treats them as one exclusive group: checking
    // one unchecks the other. A further pair of radio buttons in this dialog would need its own
    // QButtonGroup.
    layout->addWidget(m_perpendicular);
    layout->addWidget(m_minimal);
    layout->addWidget(okCancel(this));
}

ThicknessDefinitionDialog::~ThicknessDefinitionDialog() = default;

int ThicknessDefinitionDialog::definition() const
{
    // Testing one button is enough, because exactly one of the exclusive pair is checked.
    return m_perpendicular->isChecked() ? 1 : 2;
}

// ---------------------------------------------------------------- colouring

ColorFragmentDialog::ColorFragmentDialog(const QString& meshLabel, const QStringList& fragmentLabels)
    : QDialog(nullptr, Qt::WindowFlags())
{
    setWindowTitle(QCoreApplication::translate("MainWindow", "Color %1").arg(meshLabel));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QCoreApplication::translate("MainWindow", "Select the fragment of %1 you want to be colored.").arg(meshLabel)));
    // Row numbers follow the order of fragmentLabels, so the caller can use fragmentRow() as an
    // index into the list it passed, after ruling out -1.
    m_list = makeFragmentList(fragmentLabels, 0, QStringLiteral("fragmentList"));
    layout->addWidget(m_list);
    layout->addWidget(okCancel(this));
}

ColorFragmentDialog::~ColorFragmentDialog() = default;

int ColorFragmentDialog::fragmentRow() const
{
    return m_list->currentRow();
}

// ---------------------------------------------------------------- rasterization

RasterizeDialog::RasterizeDialog(const QString& imageLabel) : QDialog(nullptr, Qt::WindowFlags())
{
    setWindowTitle(QCoreApplication::translate("MainWindow", "Set up rasterization of %1").arg(imageLabel));
    auto* grid = new QGridLayout(this);
    auto* explanation = new QLabel(QObject::tr("%1 will be rasterized to a rectilinear grid image. Enter the "
                                               "grid spacing and grid size (in voxels) below.")
                                       .arg(imageLabel));
    // The explanation contains the image's label, which can be long; wrapping keeps it from
    // stretching the dialog.
    explanation->setWordWrap(true);
    grid->addWidget(explanation, 0, 0, 1, 2);

    // QT_TRANSLATE_NOOP only marks the texts for the translation tools; the lookup happens in the
    // loops below with QObject::tr, so the context here must stay "QObject".
    const char* spacingLabels[3] = {QT_TRANSLATE_NOOP("QObject", "voxel x size [mm]:"),
                                    QT_TRANSLATE_NOOP("QObject", "voxel y size [mm]:"),
                                    QT_TRANSLATE_NOOP("QObject", "voxel z size [mm]:")};
    const char* sizeLabels[3] = {QT_TRANSLATE_NOOP("QObject", "rastered image x size [voxels]:"),
                                 QT_TRANSLATE_NOOP("QObject", "rastered image y size [voxels]:"),
                                 QT_TRANSLATE_NOOP("QObject", "rastered image z size [voxels]:")};
    // Written with a decimal point to match spacingLocale(); a decimal comma would make the fields
    // unacceptable from the start.
    const char* spacingDefaults[3] = {"0.3125", "0.3125", "1.5"};
    const char* sizeDefaults[3] = {"512", "512", "56"};
    const char* axes[3] = {"X", "Y", "Z"};

    // The validators belong to the dialog.
    auto* spacingValidator = new QDoubleValidator(0.001, 3.4028234663852886e+38, 4, this);
    // A validator otherwise follows the default locale, and under a German one it would expect
    // "0,3125" and turn down the default text.
    spacingValidator->setLocale(spacingLocale());
    auto* sizeValidator = new QIntValidator(1, 2048, this);
    sizeValidator->setLocale(QLocale::c());

    // Spacings take grid rows 1 to 3 and sizes rows 4 to 6, below the explanation in row 0 and
    // above the buttons in row 7. The three fields of a kind share one validator, which keeps no
    // state per field.
    for (int i = 0; i < 3; ++i) {
        m_spacing[i] = new QLineEdit(QString::fromLatin1(spacingDefaults[i]));
        m_spacing[i]->setObjectName(QStringLiteral("spacing%1Edit").arg(QLatin1String(axes[i])));
        m_spacing[i]->setMaxLength(10);
        m_spacing[i]->setValidator(spacingValidator);
        grid->addWidget(new QLabel(QObject::tr(spacingLabels[i])), 1 + i, 0);
        grid->addWidget(m_spacing[i], 1 + i, 1);
    }
    for (int i = 0; i < 3; ++i) {
        m_size[i] = new QLineEdit(QString::fromLatin1(sizeDefaults[i]));
        m_size[i]->setObjectName(QStringLiteral("size%1Edit").arg(QLatin1String(axes[i])));
        m_size[i]->setMaxLength(10);
        m_size[i]->setValidator(sizeValidator);
        grid->addWidget(new QLabel(QObject::tr(sizeLabels[i])), 4 + i, 0);
        grid->addWidget(m_size[i], 4 + i, 1);
    }
    // Has to be set before updateOk() runs, since that reaches the Ok button through m_buttons.
    m_buttons = okCancel(this);
    grid->addWidget(m_buttons, 7, 0, 1, 2);

    for (int i = 0; i < 3; ++i) {
        connect(m_spacing[i], SIGNAL(textChanged(QString)), this, SLOT(updateOk()));
        connect(m_size[i], SIGNAL(textChanged(QString)), this, SLOT(updateOk()));
    }
    // The default texts were set before the signals were connected, so the button's first state is
    // worked out here.
    updateOk();
}

RasterizeDialog::~RasterizeDialog() = default;

bool RasterizeDialog::inputAcceptable() const
{
    // An unfinished entry, such as an empty field, counts as unacceptable, as does a size of 4096,
    // above the limit of 2048.
    for (int i = 0; i < 3; ++i)
        if (!m_spacing[i]->hasAcceptableInput() || !m_size[i]->hasAcceptableInput())
            return false;
    return true;
}

void RasterizeDialog::updateOk()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(inputAcceptable());
}

float RasterizeDialog::spacing(int axis) const
{
    // The axis indexes the array directly and must be 0, 1 or 2. A text that is no number gives 0,
    // which an enabled Ok rules out.
    return spacingLocale().toFloat(m_spacing[axis]->text());
}

int RasterizeDialog::size(int axis) const
{
    return QLocale::c().toInt(m_size[axis]->text());
}
