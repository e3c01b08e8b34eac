// The modal dialog of "Properties ...": a "General" page of rows (label and
// value) about one image object and a "Properties" page with the key/value
// properties of a volume's image.
//
// The rows: name and image type for every object; the signature for
// functional objects (volumes, slice selectors, rasterizers); dimensions in
// millimetres and voxels, spacing and granularity for volumes; the
// significant z positions of sliced contours. Numbers as the interface
// language writes them, without group separators.
//
// The property table's name column is as wide as its names, up to a share
// of the dialog's width; every cell's whole text is its tooltip.
//
// Object names, for tests and style sheets: "tabs", "generalPage",
// "propertiesPage", "generalGrid" (the grid layout of the rows),
// "propertiesTable" (volumes only) and "okButton".
#ifndef TIVORE_IMAGEPROPERTIESDIALOG_H
#define TIVORE_IMAGEPROPERTIESDIALOG_H

#include <QDialog>
#include <QString>

class ImageObject;
class QGridLayout;
class QTabWidget;
class QTableWidget;
class QWidget;

class ImagePropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    // Titled "Image Properties"; both pages empty.
    ImagePropertiesDialog(QWidget* parent, Qt::WindowFlags flags);
    // Titled "Properties of <label>", with the rows and the property table of
    // the object (a null object gives empty pages).
    ImagePropertiesDialog(QWidget* parent, ImageObject* object);
    ~ImagePropertiesDialog() override;

    // Appends a row below the existing ones: the label in column 0, the value
    // in column 1.
    void addRow(const QString& label, const QString& value);

    // The significant z positions of an object: its slice positions from the
    // first on, "; "-separated in the interface language, or "- none -" without
    // content. The walk stops as soon as the next position is not greater
    // than the current one (so a position that is not a number ends it).
    static QString significantZPositions(const ImageObject* object);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUp();
    void fill(ImageObject* object);
    // The name column of the property table as wide as its names, up to a
    // share of the dialog.
    void fitNameColumn();

    QTabWidget* m_tabs = nullptr;
    QWidget* m_generalPage = nullptr;
    QWidget* m_propertiesPage = nullptr;
    QGridLayout* m_grid = nullptr;
    QTableWidget* m_table = nullptr;
};

#endif
