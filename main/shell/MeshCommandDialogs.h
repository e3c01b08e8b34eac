// The small modal dialogs of the Image menu's measuring commands: the choice
// of two mesh fragments (thickness measurement, alignment), the thickness
// definition, the fragment to colour and the grid of a rasterization.
//
// Each is a parentless QDialog with an Ok/Cancel button box (object name
// "buttonBox") whose Ok accepts and whose Cancel rejects; the widgets tests
// and callers read carry object names of their own, listed with each class.
// Texts are translated in the main window's context (the rasterization
// dialog's field labels in the generic QObject context), as the commands
// showed them when they built the dialogs themselves.
#ifndef TIVORE_MESHCOMMANDDIALOGS_H
#define TIVORE_MESHCOMMANDDIALOGS_H

#include <QDialog>
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

// Two lists of the same fragment entries side by side under an explanation:
// "baseFragmentList" on the left (current row 0) and "otherFragmentList" on
// the right (current row 1 when there are two entries or more, else 0).
class FragmentPairDialog : public QDialog
{
    Q_OBJECT
public:
    FragmentPairDialog(const QString& title, const QString& explanation, const QString& baseHeader,
                       const QString& otherHeader, const QStringList& entries);
    ~FragmentPairDialog() override;

    // The current rows of the two lists (-1 when a list has none).
    int baseRow() const;
    int otherRow() const;
    QListWidget* baseList() const { return m_base; }
    QListWidget* otherList() const { return m_other; }

private:
    QListWidget* m_base;
    QListWidget* m_other;
};

// The thickness definition: "perpendicularButton" (checked first) and
// "minimalDistanceButton".
class ThicknessDefinitionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ThicknessDefinitionDialog(const QString& baseLabel);
    ~ThicknessDefinitionDialog() override;

    // 1 (perpendicular to the base) while the first button is checked, else
    // 2 (minimal distance).
    int definition() const;

private:
    QRadioButton* m_perpendicular;
    QRadioButton* m_minimal;
};

// The fragment of a mesh object to colour: "fragmentList" of the fragment
// labels, current row 0.
class ColorFragmentDialog : public QDialog
{
    Q_OBJECT
public:
    ColorFragmentDialog(const QString& meshLabel, const QStringList& fragmentLabels);
    ~ColorFragmentDialog() override;

    // The current row, -1 when the list is empty.
    int fragmentRow() const;
    QListWidget* fragmentList() const { return m_list; }

private:
    QListWidget* m_list;
};

// The grid of a rasterization: the voxel spacings "spacingXEdit",
// "spacingYEdit", "spacingZEdit" (default 0.3125, 0.3125, 1.5) and the sizes
// "sizeXEdit", "sizeYEdit", "sizeZEdit" (default 512, 512, 56), at most 10
// characters each. Spacings from 0.001 to the largest float with up to four
// decimals, written and read in the C locale whatever the user's locale;
// sizes from 1 to 2048. Ok is enabled only while all six fields hold
// acceptable input, so an accepted dialog never gives an empty field, a size
// of 0 or a spacing of 0.
class RasterizeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RasterizeDialog(const QString& imageLabel);
    ~RasterizeDialog() override;

    // Axis 0 x, 1 y, 2 z.
    float spacing(int axis) const;
    int size(int axis) const;
    QLineEdit* spacingEdit(int axis) const { return m_spacing[axis]; }
    QLineEdit* sizeEdit(int axis) const { return m_size[axis]; }
    // Whether every field holds acceptable input (what enables Ok).
    bool inputAcceptable() const;

private slots:
    void updateOk();

private:
    QLineEdit* m_spacing[3];
    QLineEdit* m_size[3];
    QDialogButtonBox* m_buttons;
};

#endif
