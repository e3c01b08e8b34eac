// The per-slice metrics of an image object as a table, and the window that
// shows it.
//
// For a sliced contours object, one row per distinct slice position z (in
// increasing order), then "Total" and "Total (corrected)"; one column per
// contour (its area at z, the volume over the slices, the end-corrected
// volume), then one per fragment (its length at z, the surface over the
// slices, "unavailable"). Each slice position stands for a slab: the distance
// to its neighbour at the ends, half the distance between its neighbours
// elsewhere, 0 for a single position.
//
// For a thickness measurer, four rows: its maximum, mean of maxima, mean and
// standard deviation, the samples at (0, 0, 0) to (0, 0, 3); "unavailable"
// while it has measured nothing. Any other object (or one that has been
// deleted) gives a single cell saying that no metrics can be computed.
//
// Cell values are computed when asked; only the counts and the slice
// positions are kept. The model follows the contours' updated(QObject*) and a
// measurer's plain updated() (queued, so it may come from the worker thread),
// and holds its object through a guarded pointer.
#ifndef TIVORE_SLICEDMETRICSMODEL_H
#define TIVORE_SLICEDMETRICSMODEL_H

#include <QAbstractTableModel>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>

class ImageObject;
class QTableView;

class SlicedMetricsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    SlicedMetricsModel(ImageObject* object, QObject* parent);
    ~SlicedMetricsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // An index for (row, column) without range test.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Numbers are written in this locale from now on; without it, in the
    // default locale at the time of asking (the user's).
    void setNumberLocale(const QLocale& locale);

    // The object described; null once it has been deleted.
    ImageObject* object() const;

    // The slab that slice position z stands for (0 when z is not one of the
    // positions or there is only one); positions in increasing order.
    static float sliceThickness(const QList<float>& positions, float z);
    // The volume over the slices with end corrections, for the areas at the
    // positions (in increasing order).
    static float correctedVolume(const QList<float>& positions, const QList<float>& areas);

public slots:
    // Re-counts rows and columns, announcing inserted or removed ones, and
    // collects the slice positions again; when neither count changed, all
    // cells are announced as changed.
    void update();

private slots:
    // A measurer has published new samples: all cells changed.
    void samplesUpdated();
    void objectDestroyed();

private:
    enum class Kind { Contours, Measurer, Other };
    Kind kind() const;
    int computeRowCount() const;
    int computeColumnCount() const;
    QList<float> collectSlicePositions() const;
    QString number(const char* pattern, double value) const;
    // Rows that stand for slice positions.
    int sliceRows() const;
    QVariant contoursData(int row, int column, int role) const;
    QVariant measurerData(int row, int role) const;

    QPointer<ImageObject> m_object;
    QList<float> m_slicePositions;
    int m_rowCount = 0;
    int m_columnCount = 0;
    bool m_hasLocale = false;
    QLocale m_locale;
};

class SlicedMetricsViewer : public QWidget
{
    Q_OBJECT
public:
    // A top-level window (no parent widget) titled "Metrics of <name>",
    // deleted when closed. It opens large enough for the whole table, and its
    // columns keep fitting their contents as the values change.
    explicit SlicedMetricsViewer(ImageObject* object, QWidget* parent = nullptr);
    ~SlicedMetricsViewer() override;

    SlicedMetricsModel* model() const;
    QTableView* table() const;

    // The selected cells as tab-separated text, rows separated by newlines,
    // over the smallest rectangle that holds the selection (unselected cells
    // inside it empty).
    QString selectionText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Handles every key press (none is passed on); Ctrl+C copies the
    // selection to the clipboard.
    void keyPressEvent(QKeyEvent* event) override;

private:
    SlicedMetricsModel* m_model;
    QTableView* m_table;
};

#endif
