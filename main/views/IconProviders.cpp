/*
 * Chooses and caches one icon for volumes deeper than one slice and one for the other regular
 * grids. Both are built on first use and belong to the provider, so a returned pointer is valid
 * only as long as the provider lives.
 */
#include "views/IconProviders.h"

#include "views/VaroImageObject.h"

#include <Common/Image.h>

#include <QPixmap>

AbstractIconProvider::~AbstractIconProvider() = default;

AbstractQIconProvider::~AbstractQIconProvider() = default;

DefaultQIconProvider::DefaultQIconProvider() : m_volumeIcon(nullptr), m_singleSliceIcon(nullptr)
{
}

DefaultQIconProvider::~DefaultQIconProvider()
{
    delete m_volumeIcon;
    delete m_singleSliceIcon;
}

bool DefaultQIconProvider::canProvide(Entity* entity)
{
    return dynamic_cast<RegularGridImageObject*>(entity) != nullptr;
}

QIcon* DefaultQIconProvider::makeIcon(const QString& large, const QString& small)
{
    QIcon* icon = new QIcon();
    // Both sizes are added under the same mode and state, so QIcon chooses between them by the
    // size requested.
    icon->addPixmap(QPixmap(large, nullptr, Qt::AutoColor), QIcon::Normal, QIcon::Off);
    icon->addPixmap(QPixmap(small, nullptr, Qt::AutoColor), QIcon::Normal, QIcon::Off);
    return icon;
}

const QIcon* DefaultQIconProvider::icon(Entity* entity)
{
    if (!dynamic_cast<RegularGridImageObject*>(entity))
        return &m_emptyIcon;
    VaroImageObject* volume = dynamic_cast<VaroImageObject*>(entity);
    // A volume without an image, or only one slice deep, falls through to the single-slice icon.
    if (volume && volume->image() && volume->image()->getDepth() > 1) {
        if (!m_volumeIcon)
            m_volumeIcon = makeIcon(QStringLiteral(":/icons/pixmap.volume.1channel.32.png"),
                                    QStringLiteral(":/icons/pixmap.volume.1channel.16.png"));
        return m_volumeIcon;
    }
    if (!m_singleSliceIcon)
        m_singleSliceIcon = makeIcon(QStringLiteral(":/icons/pixmap.1slice.1channel.32.png"),
                                     QStringLiteral(":/icons/pixmap.1slice.1channel.16.png"));
    return m_singleSliceIcon;
}
