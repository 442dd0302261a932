#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class ZRCitationItem;
class ZRPublicationsControllerInterface;

// One in-text citation group of a manuscript (table "Citation"): the cite tag
// written into the manuscript, its position, and the citation items of the
// publications it cites. The manuscript itself is a publication of the
// library (object_id).
class ZRCitation : public ZRManagedObject {
public:
    ZRCitation();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The publications controller of the citation's store coordinator.
    std::shared_ptr<ZRPublicationsControllerInterface> pc() const;

    // The items of the citation by priority: read once from the store (none
    // for a citation without row) and cached, the empty list included.
    QList<std::shared_ptr<ZRCitationItem>> citationItems();
    // Caches a copy of the list; none is ignored.
    void cacheCitationItems(const std::optional<QList<std::shared_ptr<ZRCitationItem>>>& items);
    qsizetype citationItem_count();

    qint64 type() const;
    void setType(qint64 type);
    QString citekey() const;
    void setCitekey(const QString& citekey);
    // The cite-tag format code of the citekey.
    qint64 citekey_format() const;
    void setCitekey_format(qint64 format);
    QString created_by() const;
    void setCreated_by(const QString& creator);
    bool flagged() const;
    void setFlagged(bool flagged);
    bool is_mine() const;
    void setIs_mine(bool mine);
    qint64 priority() const;
    void setPriority(qint64 priority);
    qint64 privacy_level() const;
    void setPrivacy_level(qint64 level);
    QString object_id() const;
    void setObject_id(const QString& objectID);

protected:
    // A new citation: type, format, flags and priority 0.
    void awakeFromInsert() override;
    void _clearCaches() override;

private:
    std::mutex m_cacheLock;
    std::optional<QList<std::shared_ptr<ZRCitationItem>>> m_cachedCitationItems;
};
