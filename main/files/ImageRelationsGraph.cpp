// The image relations graph: the manager's objects placed by what they were
// derived from, and the widget that paints it.
#include "files/ImageManager.h"

#include "views/ImageObject.h"


#include <QPainter>



// ================================================================ relations graph

QList<QPair<ImageObject*, QPoint>> ImageManager::relationsGraphLayout() const
{
    // placed keeps the order of placement for the caller, position answers where an object stands;
    // place() fills both, so they always agree.
    QList<QPair<ImageObject*, QPoint>> placed;
    QHash<ImageObject*, QPoint> position;
    auto occupied = [&position](const QPoint& p) {
        for (auto it = position.constBegin(); it != position.constEnd(); ++it) {
            if (it.value() == p)
                return true;
        }
        return false;
    };
    auto place = [&](ImageObject* object, const QPoint& p) {
        position.insert(object, p);
        placed.append(qMakePair(object, p));
    };

    QList<ImageObject*> queue;
    int roots = 0;
    for (ImageObject* object : m_images) {
        // m_dying is compared by address as a QObject and gets no place; as a source of others it
        // counts as unlisted below, so nothing waits for it.
        if (static_cast<QObject*>(object) == m_dying)
            continue;
        if (object->sources().isEmpty()) {
            place(object, QPoint(40, 40 + 80 * roots));
            ++roots;
        } else {
            queue.append(object);
        }
    }
    int runningRow = 40 + 80 * roots;

    // Objects sent back to the end of the queue since something was last
    // placed: a whole round without progress means sources that can never be
    // placed (a cycle), and the first waiting object is then placed like one
    // whose sources are all unlisted.
    int waited = 0;
    while (!queue.isEmpty()) {
        ImageObject* object = queue.takeFirst();
        const QList<ImageObject*> sources = object->sources();
        int largestX = 0;
        long long sumY = 0;
        int placedCount = 0;
        int unlisted = 0;
        bool mustWait = false;
        for (ImageObject* source : sources) {
            const auto it = position.constFind(source);
            if (it != position.constEnd()) {
                largestX = qMax(largestX, it.value().x());
                sumY += it.value().y();
                ++placedCount;
            } else if (rowOf(source) >= 0 && static_cast<QObject*>(source) != m_dying) {
                mustWait = true;
                break;
            } else {
                ++unlisted;
            }
        }
        // The count includes the object just taken. With two objects derived from each other, the
        // first waits (waited 1), the second waits (waited 2), and the first, back again with 2 >=
        // 2, is placed; the second then goes beside it.
        const bool stuck = waited >= queue.size() + 1;
        if ((mustWait || sources.size() - unlisted > placedCount) && !stuck) {
            queue.append(object);
            ++waited;
            continue;
        }
        waited = 0;
        if (placedCount == 0 || stuck) {
            // No check for a taken point is needed: x 40 holds only roots and the rows counted
            // here, and derived objects start at x 120. After three roots (y 40, 120, 200)
            // runningRow is 280, so the first such object lands at 360.
            runningRow += 80;
            place(object, QPoint(40, runningRow));
            continue;
        }
        // One column right of the rightmost source, at the mean height: sources at (40, 40) and
        // (40, 120) give (120, 80). placedCount cannot be 0 here, as that case has left above.
        QPoint p(largestX + 80, static_cast<int>(sumY / placedCount));
        while (occupied(p))
            p.ry() += 80;
        place(object, p);
        // Keeps later rows of the first column below everything placed so far.
        runningRow = qMax(runningRow, p.y());
    }
    return placed;
}

void ImageManager::paintRelationsGraph(QPaintDevice* device)
{
    if (!device)
        return;
    const QList<QPair<ImageObject*, QPoint>> layout = relationsGraphLayout();
    if (layout.isEmpty())
        return;
    QHash<ImageObject*, QPoint> position;
    for (const auto& entry : layout)
        position.insert(entry.first, entry.second);

    QPainter painter(device);
    QFont font = painter.font();
    font.setFamily(QFont().defaultFamily());
    font.setPointSize(7);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    painter.setFont(font);

    // Lines come first so that the filled boxes of the last loop cover their ends; a source
    // without a place gets no line.
    for (const auto& entry : layout) {
        const QPoint& p = entry.second;
        for (ImageObject* source : entry.first->sources()) {
            const auto it = position.constFind(source);
            if (it != position.constEnd())
                painter.drawLine(it.value(), p);
        }
        // The name fits between the boxes: for y 40 the box spans 20 to 60, the text 62 to 98, and
        // a box 80 lower starts at 100.
        painter.drawText(QRect(p.x() - 20, p.y() + 22, 80, 36),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, entry.first->name());
    }
    painter.setBrush(QBrush(Qt::white));
    for (const auto& entry : layout)
        painter.drawRect(QRect(entry.second.x() - 20, entry.second.y() - 20, 40, 40));
}

ImageRelationsGraph::ImageRelationsGraph(ImageManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager)
{
    if (!manager)
        return;
    // update() only schedules a paint, so a burst of model signals can end in a single one; with
    // this as context the connections end with the widget.
    auto repaint = [this]() { update(); };
    connect(manager, &QAbstractItemModel::rowsInserted, this, repaint);
    connect(manager, &QAbstractItemModel::rowsRemoved, this, repaint);
    connect(manager, &QAbstractItemModel::layoutChanged, this, repaint);
    connect(manager, &QAbstractItemModel::modelReset, this, repaint);
    connect(manager, &QAbstractItemModel::dataChanged, this, repaint);
}

ImageRelationsGraph::~ImageRelationsGraph() = default;

void ImageRelationsGraph::paintEvent(QPaintEvent*)
{
    // The layout is computed anew at each paint, so no positions have to be kept in step with the
    // model.
    if (m_manager)
        m_manager->paintRelationsGraph(this);
}
