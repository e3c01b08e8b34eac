/*
 * Presents the metrics of one image object as a table model, and shows that model in a window that
 * can copy its selection as text. The kind of object is worked out afresh at each request and
 * decides both the table's shape and the function that computes a cell. Row count, column count
 * and slice positions are cached together; update() refreshes them when the contours change or the
 * object is deleted, while new measurer samples just cause the cells to be read again. The viewer
 * owns the model and the table, but not the object described.
 */
#include "segmentation/SlicedMetricsModel.h"

#include "segmentation/SlicedContours.h"
#include "segmentation/TriMeshDistanceMeasurer.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// A null object gives null here and in measurerOf(), so callers need no separate test for a
// deleted object.
SlicedContoursObject* contoursOf(ImageObject* object)
{
    return dynamic_cast<SlicedContoursObject*>(object);
}

TriMeshDistanceMeasurer* measurerOf(ImageObject* object)
{
    return dynamic_cast<TriMeshDistanceMeasurer*>(object);
}

// Indexed by row, so the order has to match the row numbers that measurerData() turns into
// Thickness::Statistic values. The strings are only marked here; headerData() translates them.
const char* const measurerHeaders[4] = {
    QT_TRANSLATE_NOOP("SlicedMetricsModel", "MaxThicknes"),
    QT_TRANSLATE_NOOP("SlicedMetricsModel", "AvMaxThickness"),
    QT_TRANSLATE_NOOP("SlicedMetricsModel", "MeanThickness"),
    QT_TRANSLATE_NOOP("SlicedMetricsModel", "StdThickness"),
};

QVariant disabledForeground()
{
    return QBrush(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
}

// Sum in float, each addition done in double and rounded back.
void addTo(float& sum, double term)
{
    sum = float(double(sum) + term);
}

} // namespace

// ================================================================ SlicedMetricsModel

SlicedMetricsModel::SlicedMetricsModel(ImageObject* object, QObject* parent)
    : QAbstractTableModel(parent)
    , m_object(object)
{
    // Counted before the null test, so that a model without an object still has its single message
    // cell.
    m_rowCount = computeRowCount();
    m_columnCount = computeColumnCount();
    m_slicePositions = collectSlicePositions();
    if (!object)
        return;
    connect(object, SIGNAL(destroyed()), this, SLOT(objectDestroyed()));
    if (contoursOf(object))
        connect(object, SIGNAL(updated(QObject*)), this, SLOT(update()));
    else if (measurerOf(object))
        connect(object, SIGNAL(updated()), this, SLOT(samplesUpdated()), Qt::QueuedConnection);
}

SlicedMetricsModel::~SlicedMetricsModel() = default;

ImageObject* SlicedMetricsModel::object() const
{
    return m_object.data();
}

void SlicedMetricsModel::setNumberLocale(const QLocale& locale)
{
    m_locale = locale;
    m_hasLocale = true;
}

// Derived from the guarded pointer at each call: once the object is deleted, both casts give null
// and the model answers as Kind::Other without any stored state to reset.
SlicedMetricsModel::Kind SlicedMetricsModel::kind() const
{
    ImageObject* object = m_object.data();
    if (contoursOf(object))
        return Kind::Contours;
    if (measurerOf(object))
        return Kind::Measurer;
    return Kind::Other;
}

int SlicedMetricsModel::computeRowCount() const
{
    switch (kind()) {
    case Kind::Contours: {
        const SlicedContoursObject* contours = contoursOf(m_object.data());
        // Without content just the two total rows remain.
        if (!contours->hasContent())
            return 2;
        int count = 1;
        float z = contours->firstSlicePosition();
        for (;;) {
            const float next = contours->nextSlicePosition(z);
            // Written as a negated test so that a NaN ends the walk too, as does a position that
            // fails to increase. Positions 0, 2, 5 give a count of 3 and so 5 rows.
            if (!(next > z))
                break;
            z = next;
            ++count;
        }
        return count + 2;
    }
    case Kind::Measurer:
        return 4;
    case Kind::Other:
        break;
    }
    return 1;
}

int SlicedMetricsModel::computeColumnCount() const
{
    if (kind() == Kind::Contours) {
        const SlicedContoursObject* contours = contoursOf(m_object.data());
        return contours->contourCount() + contours->fragmentCount();
    }
    return 1;
}

QList<float> SlicedMetricsModel::collectSlicePositions() const
{
    QList<float> positions;
    const SlicedContoursObject* contours = contoursOf(m_object.data());
    if (!contours)
        return positions;
    // There is no test for content here, so an empty contours object still yields one entry.
    // sliceRows() keeps it out of the table, because the row count is then 2.
    float z = contours->firstSlicePosition();
    for (;;) {
        positions.append(z);
        const float next = contours->nextSlicePosition(z);
        if (!(next > z))
            break;
        z = next;
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

int SlicedMetricsModel::sliceRows() const
{
    // Bounded by both cached values, so a row below this number can index m_slicePositions even if
    // the two differ in size. The single row of an object without metrics would give -1, which is
    // raised to 0.
    return std::max(0, std::min(m_rowCount - 2, int(m_slicePositions.size())));
}

float SlicedMetricsModel::sliceThickness(const QList<float>& positions, float z)
{
    // Looks for an exact float match, so z has to be a value taken from the same slices. For
    // positions 0, 2, 5 the slabs are 2, 2.5 and 3.
    const int i = int(positions.indexOf(z));
    const int n = int(positions.size());
    if (i < 0 || n < 2)
        return 0.0f;
    if (i == 0)
        return positions[1] - positions[0];
    if (i == n - 1)
        return positions[n - 1] - positions[n - 2];
    return (positions[i + 1] - positions[i - 1]) / 2.0f;
}

float SlicedMetricsModel::correctedVolume(const QList<float>& positions, const QList<float>& areas)
{
    // Surplus entries in the longer list are ignored. Fewer than two usable slices have no
    // neighbour to correct against and give 0.
    const int last = int(std::min(positions.size(), areas.size())) - 1;
    if (last < 1)
        return 0.0f;
    // The end slab next to its neighbour: 9/8 of its own area, or, when it
    // closes to nothing, 17/24 of the neighbour's; nothing when both are 0.
    auto endTerm = [&](int end, int neighbour) -> float {
        const float a = areas[end];
        const float b = areas[neighbour];
        const float t = sliceThickness(positions, positions[end]);
        // Has to come before the division: 0 / 0 is NaN, which would fail the test on r below and
        // spread into the volume.
        if (a == 0.0f && b == 0.0f)
            return 0.0f;
        // A positive end area next to an empty neighbour gives infinity, which rightly takes the
        // 9/8 branch. An empty end gives r = 0, and the factor becomes 2/3 + 1/24 = 17/24.
        const float r = a / b;
        if (r > 0.0f)
            return a * t * 9.0f / 8.0f;
        const float factor = ((1.0f / std::sqrt(1.0f - r)) * 2.0f / 3.0f) + (1.0f - r) / 24.0f;
        return b * t * factor;
    };
    // Areas 8, 8, 8 at positions 0, 1, 2 give 9 + 9 for the ends and 8 for the middle, 26 in all.
    // Areas 0, 24, 0 give about 17 + 17 + 24 = 58. With two slices the loop adds nothing, and each
    // end is the other's neighbour.
    float volume = 0.0f;
    addTo(volume, endTerm(0, 1));
    addTo(volume, endTerm(last, last - 1));
    for (int i = 1; i < last; ++i)
        addTo(volume, double(areas[i] * sliceThickness(positions, positions[i])));
    return volume;
}

int SlicedMetricsModel::rowCount(const QModelIndex&) const
{
    return m_rowCount;
}

int SlicedMetricsModel::columnCount(const QModelIndex&) const
{
    return m_columnCount;
}

QModelIndex SlicedMetricsModel::index(int row, int column, const QModelIndex&) const
{
    // As no range is tested here, data() and flags() do their own checks against the cached
    // counts.
    return createIndex(row, column);
}

Qt::ItemFlags SlicedMetricsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= m_columnCount)
        return Qt::NoItemFlags;
    // The message cell is neither enabled nor selectable, so it cannot be copied from the viewer
    // through a selection.
    if (kind() == Kind::Other)
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QString SlicedMetricsModel::number(const char* pattern, double value) const
{
    const QLocale locale = m_hasLocale ? m_locale : QLocale();
    // The value is already text when arg() gets it, so the L in the patterns has no further effect
    // and the locale set above decides the separators. Six significant digits turn 1234.5678 into
    // 1234.57 before any grouping, and large values switch to an exponent.
    return tr(pattern).arg(locale.toString(value, 'g', 6));
}

QVariant SlicedMetricsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= m_rowCount
        || index.column() >= m_columnCount)
        return QVariant();
    switch (kind()) {
    case Kind::Contours:
        return contoursData(index.row(), index.column(), role);
    case Kind::Measurer:
        return measurerData(index.row(), role);
    case Kind::Other:
        break;
    }
    if (role == Qt::DisplayRole && index.row() == 0 && index.column() == 0)
        return tr("Sliced metrics cannot be computed for this image.");
    return QVariant();
}

QVariant SlicedMetricsModel::contoursData(int row, int column, int role) const
{
    SlicedContoursObject* contours = contoursOf(m_object.data());
    // Held until the cell is finished, so that all the areas or lengths in one sum come from the
    // same state of the contours.
    SlicedContoursReadLocker lock(contours);
    // Rows 0 to slices - 1 are slice positions, followed by the total and the corrected total.
    // With 3 slices these are rows 3 and 4.
    const int slices = sliceRows();
    const bool totalRow = row == slices;
    const bool correctedRow = row == slices + 1;
    if (row > slices + 1)
        return QVariant();

    const int contourCount = contours->contourCount();
    if (column < contourCount) {
        if (role != Qt::DisplayRole)
            return QVariant();
        SlicedContour* contour = contours->contour(column);
        if (!contour)
            return QVariant();
        if (!totalRow && !correctedRow)
            return number(QT_TR_NOOP("%L1 mm^2"), contour->area(m_slicePositions[row]));
        // Both totals need the area at every position, in the same order as m_slicePositions,
        // because the two lists are paired by index.
        QList<float> areas;
        for (const float z : m_slicePositions)
            areas.append(contour->area(z));
        if (correctedRow)
            return number(QT_TR_NOOP("%L1 mm^3"), correctedVolume(m_slicePositions, areas));
        float volume = 0.0f;
        // The plain total weights each area by its slab: areas 8, 8, 8 at 0, 1, 2 give 24, where
        // the corrected row gives 26.
        for (int i = 0; i < m_slicePositions.size(); ++i)
            volume += areas[i] * sliceThickness(m_slicePositions, m_slicePositions[i]);
        return number(QT_TR_NOOP("%L1 mm^3"), volume);
    }

    SlicedContoursFragment* fragment = contours->fragment(column - contourCount);
    if (!fragment)
        return QVariant();
    // Tested before the general role check, because this row also answers the foreground role to
    // look disabled.
    if (correctedRow) {
        if (role == Qt::DisplayRole)
            return tr("unavailable");
        if (role == Qt::ForegroundRole)
            return disabledForeground();
        return QVariant();
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    // All segments lying at the row's z add up. The total row multiplies each length by its slab,
    // which turns mm into mm^2. With positions 0 and 2, lengths 4 and 2 at z = 0 and 6 at z = 2,
    // the first row shows 6 and the total is 6 * 2 + 6 * 2 = 24.
    float sum = 0.0f;
    for (int s = 0; s < fragment->segmentCount(); ++s) {
        const SlicedContoursSegment* segment = fragment->segment(s);
        if (totalRow)
            sum += sliceThickness(m_slicePositions, segment->z()) * segment->length();
        else if (segment->z() == m_slicePositions[row])
            sum += segment->length();
    }
    return number(totalRow ? QT_TR_NOOP("%L1 mm^2") : QT_TR_NOOP("%L1 mm"), sum);
}

QVariant SlicedMetricsModel::measurerData(int row, int role) const
{
    const SparselySampledImageObject* samples = measurerOf(m_object.data());
    if (row < 0 || row >= 4 || (role != Qt::DisplayRole && role != Qt::ForegroundRole))
        return QVariant();
    const Vector3d key = Thickness::statisticKey(Thickness::Statistic(row));
    // A statistic counts as measured once its sample exists. Until then both roles get an answer;
    // afterwards the foreground is left to the view's default.
    if (!samples->hasSample(key)) {
        if (role == Qt::ForegroundRole)
            return disabledForeground();
        return tr("unavailable");
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    return number(QT_TR_NOOP("%L1 mm"), samples->sample(key, 0.0));
}

QVariant SlicedMetricsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section < 0)
        return QVariant();
    switch (kind()) {
    case Kind::Contours: {
        SlicedContoursObject* contours = contoursOf(m_object.data());
        if (orientation == Qt::Horizontal) {
            if (role != Qt::DisplayRole || section >= m_columnCount)
                return QVariant();
            const int contourCount = contours->contourCount();
            if (section < contourCount) {
                if (SlicedContour* contour = contours->contour(section))
                    return contour->name();
                return QVariant();
            }
            // Fragment columns start after the contour columns, so the contour count is
            // subtracted, just as in contoursData().
            if (SlicedContoursFragment* fragment = contours->fragment(section - contourCount))
                return fragment->name();
            return QVariant();
        }
        // The vertical sections use the same row layout as contoursData(); the two have to change
        // together.
        const int slices = sliceRows();
        if (section < slices) {
            if (role == Qt::DisplayRole)
                return number(QT_TR_NOOP("at z = %L1 mm"), m_slicePositions[section]);
            if (role == Qt::ToolTipRole)
                return number(QT_TR_NOOP("area/length of section at z = %L1 mm"),
                              m_slicePositions[section]);
            return QVariant();
        }
        if (role != Qt::DisplayRole)
            return QVariant();
        if (section == slices)
            return tr("Total");
        if (section == slices + 1)
            return tr("Total (corrected)");
        return QVariant();
    }
    case Kind::Measurer:
        if (orientation == Qt::Vertical && role == Qt::DisplayRole && section < 4)
            return tr(measurerHeaders[section]);
        return QVariant();
    case Kind::Other:
        break;
    }
    return QVariant();
}

void SlicedMetricsModel::update()
{
    // All new values are gathered before anything is announced, so the differences are taken
    // between two complete states.
    const int rows = computeRowCount();
    const int columns = computeColumnCount();
    const int oldRows = m_rowCount;
    const int oldColumns = m_columnCount;
    // The positions go with the counts: cells asked for while rows are being
    // announced must find both in step.
    const QList<float> positions = collectSlicePositions();
    // Changes are announced at the end of the table wherever the slice lies: going from positions
    // 0, 2 to 0, 1, 2 raises the count from 4 to 5 and announces row 4. Qt expects the count to
    // change between the begin and end calls.
    if (rows > oldRows) {
        beginInsertRows(QModelIndex(), oldRows, rows - 1);
        m_rowCount = rows;
        m_slicePositions = positions;
        endInsertRows();
    } else if (rows < oldRows) {
        beginRemoveRows(QModelIndex(), rows, oldRows - 1);
        m_rowCount = rows;
        m_slicePositions = positions;
        endRemoveRows();
    }
    if (columns > oldColumns) {
        beginInsertColumns(QModelIndex(), oldColumns, columns - 1);
        m_columnCount = columns;
        endInsertColumns();
    } else if (columns < oldColumns) {
        beginRemoveColumns(QModelIndex(), columns, oldColumns - 1);
        m_columnCount = columns;
        endRemoveColumns();
    }
    // Needed when the row count stayed the same but the slices moved, since neither branch above
    // has then stored the new positions.
    m_slicePositions = positions;
    if (rows == oldRows && columns == oldColumns && rows > 0 && columns > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
}

void SlicedMetricsModel::samplesUpdated()
{
    // A measurer's table keeps its shape of four rows and one column, so new samples change values
    // alone and no recount is needed.
    if (m_rowCount > 0 && m_columnCount > 0)
        emit dataChanged(index(0, 0), index(m_rowCount - 1, m_columnCount - 1));
}

void SlicedMetricsModel::objectDestroyed()
{
    // Qt clears guarded pointers before it emits destroyed(), so the recount already sees no
    // object and shrinks the table to the single message cell.
    update();
}

// ================================================================ SlicedMetricsViewer

SlicedMetricsViewer::SlicedMetricsViewer(ImageObject* object, QWidget*)
    : QWidget(nullptr)
    , m_model(new SlicedMetricsModel(object, this))
    , m_table(new QTableView(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Read once, so a later change of the object's name does not reach the title.
    setWindowTitle(tr("Metrics of %1").arg(object ? object->name() : QString()));
    m_table->setModel(m_model);
    // Columns as wide as their numbers and names, refitted whenever the
    // values or the columns change; the window opens as large as the whole
    // table (up to the share of the screen Qt gives a new window).
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Key presses go to the table while it has the focus, so the window has to intercept them
    // there.
    m_table->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
}

SlicedMetricsViewer::~SlicedMetricsViewer() = default;

SlicedMetricsModel* SlicedMetricsViewer::model() const
{
    return m_model;
}

QTableView* SlicedMetricsViewer::table() const
{
    return m_table;
}

QString SlicedMetricsViewer::selectionText() const
{
    const QItemSelectionModel* selection = m_table->selectionModel();
    if (!selection)
        return QString();
    const QModelIndexList indexes = selection->selectedIndexes();
    if (indexes.isEmpty())
        return QString();
    // Start values that any real index replaces, so that the first selected cell sets all four
    // bounds.
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QModelIndex& index : indexes) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QStringList rows;
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        for (int c = left; c <= right; ++c) {
            const QModelIndex index = m_model->index(r, c);
            // Unselected cells still take their place, which keeps the columns aligned when
            // pasted. Selecting just A at the top left and D at the bottom right of a 2 by 2 block
            // gives A and a tab, a newline, then a tab and D.
            cells.append(selection->isSelected(index) ? m_model->data(index).toString() : QString());
        }
        rows.append(cells.join(QLatin1Char('\t')));
    }
    return rows.join(QLatin1Char('\n'));
}

bool SlicedMetricsViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The table would copy only its current cell: the viewer copies the
    // whole selection instead.
    if (watched == m_table && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        // Stops the table from handling the key as well, which would replace the copied text with
        // its current cell.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SlicedMetricsViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectionText();
        // With nothing selected the clipboard keeps what it held.
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    }
    event->accept();
}
