/*
 * Keeps the program's image objects as the rows of a Qt item model and serves their names, icons
 * and properties to the views. Objects enter through addImage, which adds columns for new property
 * keys before appendRow adds the row and connects to the object's destroyed signal. They leave
 * through closeRow, which deletes them, or through objectDestroyed when something else is deleting
 * them. In that second case m_dying holds the object's address while the row is removed, and
 * image() returns null for it, so data and setData touch nothing half destroyed.
 */
#include "files/ImageManager.h"

#include "views/IconProviders.h"
#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QPainter>
#include <QSettings>



namespace {

const char* const kSettingsGroup = "ImageManager";
const char* const kCurrentDirectory = "CurrentDirectory";

} // namespace

// ================================================================ lifecycle

ImageManager::ImageManager(QObject* parent) : QAbstractItemModel(parent)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    const QString directory = settings.value(QLatin1String(kCurrentDirectory)).toString();
    settings.endGroup();
    // A stored folder that no longer exists is passed over; the process then keeps the directory
    // it started in.
    if (!directory.isEmpty() && QFileInfo(directory).isDir())
        QDir::setCurrent(directory);

    // startTimer returns 0 when it fails, which is why the destructor tests the id before killing
    // it.
    m_timer = startTimer(10000);
}

ImageManager::~ImageManager()
{
    if (m_timer)
        killTimer(m_timer);
    // Has to come before the loop below, which empties the list whose paths are written.
    writeFileList();
    saveCurrentDirectory();

    // The listed objects go last to first (derived objects before their
    // sources), each closed like removeImage: announced while alive, removed,
    // deleted. An object whose destruction takes another listed object with it
    // (a Qt child) takes that row too.
    while (!m_images.isEmpty())
        closeRow(m_images.size() - 1);
}

void ImageManager::writeFileList()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    // Without this, entries beyond the new size would stay in the settings: after five files and
    // then three, the fourth and fifth would be left over.
    settings.remove(QStringLiteral("Files"));
    settings.beginWriteArray(QStringLiteral("Files"), m_images.size());
    for (int i = 0; i < m_images.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Path"), m_images[i]->filePath());
    }
    settings.endArray();
    settings.endGroup();
}

void ImageManager::saveCurrentDirectory()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    settings.setValue(QLatin1String(kCurrentDirectory), QDir::currentPath());
    settings.endGroup();
}

void ImageManager::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        saveCurrentDirectory();
    else
        QAbstractItemModel::timerEvent(event);
}

// ================================================================ registries

void ImageManager::addSerializer(AbstractImageObjectSerializer* serializer)
{
    if (serializer)
        m_serializers.append(serializer);
}

void ImageManager::registerSerializer(AbstractImageObjectSerializer* serializer)
{
    addSerializer(serializer);
}

void ImageManager::addUnserializer(AbstractImageObjectUnserializer* unserializer)
{
    if (unserializer)
        m_unserializers.append(unserializer);
}

void ImageManager::addIconProvider(AbstractIconProvider* provider)
{
    // The cast also gives null for a null provider, so nothing is appended then either.
    if (AbstractQIconProvider* qprovider = dynamic_cast<AbstractQIconProvider*>(provider))
        m_iconProviders.append(qprovider);
}

const QList<AbstractImageObjectSerializer*>& ImageManager::serializers() const
{
    return m_serializers;
}

const QList<AbstractImageObjectUnserializer*>& ImageManager::unserializers() const
{
    return m_unserializers;
}

// ================================================================ the list

void ImageManager::addImage(ImageObject* object)
{
    // An object must have one row at most: closing one of two rows would delete the object and
    // leave the other row with a dangling pointer.
    if (!object || rowOf(object) >= 0)
        return;

    // New property keys of a volume become columns, in the image's key order.
    VaroImageObject* volume = dynamic_cast<VaroImageObject*>(object);
    if (volume && volume->image()) {
        std::vector<std::string> keys;
        volume->image()->getPropertyKeys(keys);
        QStringList fresh;
        for (const std::string& key : keys) {
            // The image holds its keys as bytes in the local 8-bit encoding; data() converts the
            // column name back the same way to look the value up.
            const QString name = QString::fromLocal8Bit(key.data(), static_cast<int>(key.size()));
            // The test against fresh keeps a key that the image itself lists twice from becoming
            // two columns.
            if (!m_attributeNames.contains(name) && !fresh.contains(name))
                fresh.append(name);
        }
        if (!fresh.isEmpty()) {
            // Column 0 is the name, so attribute i stands in column i + 1. With three names known
            // and two fresh ones, columns 4 and 5 are inserted.
            const int first = m_attributeNames.size() + 1;
            beginInsertColumns(QModelIndex(), first, first + fresh.size() - 1);
            m_attributeNames.append(fresh);
            endInsertColumns();
        }
    }

    appendRow(object);
}

void ImageManager::appendRow(ImageObject* object)
{
    const int row = m_images.size();
    beginInsertRows(QModelIndex(), row, row);
    m_images.append(object);
    endInsertRows();
    // Covers objects deleted by someone else, such as a Qt parent; closeRow cuts this connection
    // before its own delete.
    connect(object, &QObject::destroyed, this, [this](QObject* gone) { objectDestroyed(gone); });
}

void ImageManager::removeImage(const QModelIndex& index)
{
    // An index of another model, such as a proxy, could carry a row number that means a different
    // object here.
    if (!index.isValid() || index.model() != this)
        return;
    const int row = index.row();
    if (row < 0 || row >= m_images.size())
        return;
    // A handler of the row's announcement may call back into this method; the object is already
    // being destroyed and must not be deleted a second time.
    if (static_cast<QObject*>(m_images[row]) == m_dying)
        return;
    closeRow(row);
}

void ImageManager::closeRow(int row)
{
    // Kept in a local because the list entry is gone by the time the object is deleted.
    ImageObject* object = m_images[row];
    // Announced while the object is alive and listed, so holders can let go.
    beginRemoveRows(QModelIndex(), row, row);
    m_images.removeAt(row);
    // Only this object's connection is cut. A listed Qt child that dies with it still reports to
    // objectDestroyed and so loses its own row.
    disconnect(object, nullptr, this, nullptr);
    endRemoveRows();
    delete object;
}

void ImageManager::objectDestroyed(QObject* gone)
{
    // Only the QObject part is left: compare addresses, touch nothing else.
    int row = -1;
    for (int i = 0; i < m_images.size(); ++i) {
        if (static_cast<QObject*>(m_images[i]) == gone) {
            row = i;
            break;
        }
    }
    if (row < 0)
        return;
    // Set before the announcement, during which the row is still counted: handlers that ask for
    // its object get null instead of a pointer to a half destroyed one.
    m_dying = gone;
    beginRemoveRows(QModelIndex(), row, row);
    m_images.removeAt(row);
    endRemoveRows();
    m_dying = nullptr;
}

int ImageManager::imageCount() const
{
    return m_images.size();
}

ImageObject* ImageManager::image(int row) const
{
    if (row < 0 || row >= m_images.size())
        return nullptr;
    ImageObject* object = m_images[row];
    return static_cast<QObject*>(object) == m_dying ? nullptr : object;
}

ImageObject* ImageManager::image(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return image(index.row());
}

int ImageManager::rowOf(const ImageObject* object) const
{
    for (int i = 0; i < m_images.size(); ++i) {
        if (m_images[i] == object)
            return i;
    }
    return -1;
}

const QStringList& ImageManager::attributeNames() const
{
    return m_attributeNames;
}

// ================================================================ item model

QModelIndex ImageManager::index(int row, int column, const QModelIndex& parent) const
{
    // The list is flat, so nothing lies below a valid parent.
    if (parent.isValid() || row < 0 || row >= m_images.size() || column < 0 ||
        column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ImageManager::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ImageManager::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_images.size();
}

int ImageManager::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_attributeNames.size() + 1;
}

const QIcon& ImageManager::fallbackIcon()
{
    // Kept until the program ends (reachable, so not a leak).
    static QIcon* icon = nullptr;
    // Made on first use rather than at program start, because a QPixmap needs the GUI application
    // to exist.
    if (!icon) {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.fillRect(pixmap.rect(), QBrush(Qt::gray, Qt::SolidPattern));
        // A one-pixel outline reaches one pixel past the given width, so 31 ends on the last pixel
        // of 32; the inner frame runs from pixel 2 to 29.
        painter.drawRect(0, 0, 31, 31);
        painter.drawRect(2, 2, 27, 27);
        painter.end();
        icon = new QIcon();
        icon->addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return *icon;
}

QVariant ImageManager::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    ImageObject* object = image(index.row());
    if (!object)
        return QVariant();

    const int column = index.column();
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return object->name();
        case Qt::DecorationRole:
            // The first provider that accepts the object decides. If it returns no icon, the
            // fallback is used and later providers are not asked.
            for (AbstractQIconProvider* provider : m_iconProviders) {
                if (provider->canProvide(object)) {
                    if (const QIcon* icon = provider->icon(object))
                        return *icon;
                    break;
                }
            }
            return fallbackIcon();
        default:
            return QVariant();
        }
    }
    if (role != Qt::DisplayRole || column < 1 || column > m_attributeNames.size())
        return QVariant();
    VaroImageObject* volume = dynamic_cast<VaroImageObject*>(object);
    if (!volume || !volume->image())
        return QVariant();
    // Undoes the shift made by the name column: column 4 shows attribute 3.
    const QByteArray key = m_attributeNames[column - 1].toLocal8Bit();
    const std::string value = volume->image()->getProperty(std::string(key.constData(), key.size()));
    return QString::fromLocal8Bit(value.data(), static_cast<int>(value.size()));
}

bool ImageManager::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the name in column 0 can be changed; property columns are refused.
    if (!index.isValid() || index.model() != this || index.column() != 0 || role != Qt::EditRole)
        return false;
    ImageObject* object = image(index.row());
    if (!object)
        return false;
    object->setLabel(value.toString());
    // The other views of the list (and the relations graph) show the name too.
    emit dataChanged(index, index);
    return true;
}

QVariant ImageManager::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return tr("File Name");
    if (section >= 1 && section <= m_attributeNames.size())
        return m_attributeNames[section - 1];
    return QVariant();
}

Qt::ItemFlags ImageManager::flags(const QModelIndex& index) const
{
    // The invalid index stands for the list itself, the only place that accepts drops; the flags
    // of a row leave them out.
    if (!index.isValid())
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (image(index))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QString ImageManager::indexMimeType()
{
    return QStringLiteral("application/tivore.imageObjectIndex");
}

QStringList ImageManager::mimeTypes() const
{
    return QStringList{indexMimeType()};
}

QMimeData* ImageManager::mimeData(const QModelIndexList& indexes) const
{
    QMimeData* data = new QMimeData();
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        // One entry per index, not per row: cells (2,0) and (2,1) dragged together write "2"
        // twice.
        if (index.isValid() && index.model() == this)
            stream << QString::asprintf("%d", index.row());
    }
    data->setData(indexMimeType(), bytes);
    return data;
}

QList<int> ImageManager::indexDragRows(const QMimeData* data)
{
    QList<int> rows;
    if (!data || !data->hasFormat(indexMimeType()))
        return rows;
    const QByteArray bytes = data->data(indexMimeType());
    QDataStream stream(bytes);
    // The data holds no count, so reading goes on to the end of the bytes.
    while (!stream.atEnd()) {
        QString text;
        stream >> text;
        // Data that is cut short ends the reading, and the rows read before it are kept.
        if (stream.status() != QDataStream::Ok)
            break;
        bool ok = false;
        const int row = text.toInt(&ok);
        // Text that is not a number keeps its place as -1, a row for which image() returns null.
        rows.append(ok ? row : -1);
    }
    return rows;
}
