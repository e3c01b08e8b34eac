// Icon providers of the image list: the image manager asks the first
// registered provider that can provide for an object for its icon.
// DefaultQIconProvider gives volume objects a volume icon (depth above 1) or a
// single-slice icon, and nothing to other objects.
#ifndef TIVORE_ICONPROVIDERS_H
#define TIVORE_ICONPROVIDERS_H

#include "views/GraphicsObject.h"

#include <QIcon>

// The type under which the image manager registers providers.
class AbstractIconProvider : public virtual Entity
{
public:
    ~AbstractIconProvider() override;
};

class AbstractQIconProvider : public virtual AbstractIconProvider
{
public:
    ~AbstractQIconProvider() override;

    // Whether the provider has an icon for the entity.
    virtual bool canProvide(Entity* entity) = 0;
    // The icon for the entity, owned by the provider; never null.
    virtual const QIcon* icon(Entity* entity) = 0;
};

class DefaultQIconProvider : public AbstractQIconProvider
{
public:
    DefaultQIconProvider();
    ~DefaultQIconProvider() override;
    DefaultQIconProvider(const DefaultQIconProvider&) = delete;
    DefaultQIconProvider& operator=(const DefaultQIconProvider&) = delete;

    // True for regular-grid image objects (volumes and their subclasses).
    bool canProvide(Entity* entity) override;
    // A volume object deeper than one slice: the volume icon; any other
    // regular-grid object: the single-slice icon; anything else: the null
    // icon. Each icon is made on its first request and kept.
    const QIcon* icon(Entity* entity) override;

private:
    static QIcon* makeIcon(const QString& large, const QString& small);

    QIcon m_emptyIcon;
    QIcon* m_volumeIcon;
    QIcon* m_singleSliceIcon;
};

#endif
