#pragma once

#include "ZRFoundation/citations/ZRCSLCitationItemSource.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class ZROrderedAuthor;
class ZRPublicationProtocol;

// One cited publication inside a citation (table "CitationItem"), with its
// locator, affixes and suppression flags.
//
// For the CSL processor it is a citable item: it answers the CSL variables,
// names and types of the cited publication (ZRCSLItemMapping) plus its own
// locator, label, affixes and flags. A document asks the same item for the
// same variables many times, so each answer is computed once per item and
// kept, the missing ones included.
class ZRCitationItem : public ZRManagedObject, public ZRCSLCitationItemSource {
public:
    ZRCitationItem();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The cited publication; null when object_id names none.
    std::shared_ptr<ZRPublicationProtocol> publication() const;
    // The priority of the owning citation; 0 without one.
    qint64 citationPriority() const;

    // Kept in the extensible properties as "1" or "0".
    bool suppressAuthor() const;
    void setSuppressAuthor(bool suppress);
    bool suppressYear() const;
    void setSuppressYear(bool suppress);

    // The same publication, locator, prefix and suffix; two absent texts are
    // equal, an absent text never equals a present (even empty) one.
    bool isEqualToCitationItem(const ZRCitationItem& other) const;

    qint64 type() const;
    void setType(qint64 type);
    // The kind of locator, 0 page to 15 verse (ZRCSLItemMapping::locatorLabelForType).
    qint64 locator_type() const;
    void setLocator_type(qint64 type);
    QString locator() const;
    void setLocator(const QString& locator);
    bool show_authors() const;
    void setShow_authors(bool show);
    qint64 priority() const;
    void setPriority(qint64 priority);
    QString notes() const;
    void setNotes(const QString& notes);
    QString prefix() const;
    void setPrefix(const QString& prefix);
    QString suffix() const;
    void setSuffix(const QString& suffix);
    // The uuid of the owning citation.
    QString citation() const;
    void setCitation(const QString& citation);
    // The uuid of the cited publication.
    QString object_id() const;
    void setObject_id(const QString& objectID);

    // --- The citable item

    // The cited publication's uuid; the item's own without one.
    QVariant referenceIdentifier() const override;
    QVariant valueForCSLVariableKey(const QString& key) const override;
    QVariant valueForCSLVariableKey(const QString& key, const QString& form) const override;
    QVariant shortValueForCSLVariableKey(const QString& key) const;
    // The names as ordered-author links; none when there are none.
    std::optional<ZRCSLNameSourceList> namesForCSLVariableKey(const QString& key) const override;
    QString sortStringForCSLVariableKey(const QString& key) const override;
    QStringList supportedCSLTypes() const;
    bool conformsToCSLPublicationType(const QString& type) const override;

    // The computations behind the cached answers.
    QVariant primitiveValueForCSLVariableKey(const QString& key) const;
    QVariant primitiveShortValueForCSLVariableKey(const QString& key) const;
    QList<std::shared_ptr<ZROrderedAuthor>> primitiveNamesForCSLVariableKey(const QString& key) const;

    // --- The same as CSL-JSON

    // The cited publication as a CSL-JSON item (ZRCSLItemMapping); empty
    // without a publication.
    QVariantMap cslItem() const;
    // The cite's own fields: "id", "locator", "label", "prefix", "suffix",
    // "suppress-author" and "suppress-year", each when it has a value.
    QVariantMap cslCite() const;

protected:
    // A new item: a page locator, authors shown, position 0.
    void awakeFromInsert() override;

private:
    QVariant cachedValue(QHash<QString, QVariant>& cache, const QString& key,
        QVariant (ZRCitationItem::*compute)(const QString&) const) const;

    mutable std::mutex m_cslCacheLock;
    // A key holding an invalid value: the variable has none.
    mutable QHash<QString, QVariant> m_cachedCSLValues;
    mutable QHash<QString, QVariant> m_cachedCSLValuesShort;
    mutable QHash<QString, QList<std::shared_ptr<ZROrderedAuthor>>> m_cachedCSLNames;
};
