#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/core/ZRExceptions.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <compare>
#include <memory>
#include <mutex>

class ZRCollection;
class ZRPublicationProtocol;

// Raised when the member uuid of an item of a kind other than publication is
// asked for.
class ZRUnexpectedCollectionItemTypeException : public ZRException {
public:
    explicit ZRUnexpectedCollectionItemTypeException(const QString& reason)
        : ZRException("ZRUnexpectedCollectionItemTypeException", reason)
    {
    }
};

// The kinds of member an item links; publications are the only kind.
enum ZRCollectionItemType : qint32 {
    ZRCollectionItemTypePublication = 0,
};

// The link that puts one publication into one collection (table
// "CollectionItem"). Its columns are fields of the object, all written on
// every save. Saving enters it into the collections controller's item caches
// before the row is written; deleting takes it out after the row is gone.
class ZRCollectionItem : public ZRManagedObject {
public:
    ZRCollectionItem();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The keys dictionary forms never carry: the base's, then "collection",
    // "object_id", "configuration" and "extensible_properties".
    static const QStringList& unacceptableCollectionItemDictionaryKeys();

    // The uuid of the collection.
    QString collection() const;
    void setCollection(const QString& collection);
    // The uuid of the member publication.
    QString object_id() const;
    void setObject_id(const QString& objectID);
    // Each setter marks the item dirty when the value changes.
    qint32 type() const { return m_type.load(); }
    void setType(qint32 type);
    qint64 privacy_level() const { return m_privacyLevel.load(); }
    void setPrivacy_level(qint64 level);
    // The position of the member inside the collection.
    qint64 priority() const { return m_priority.load(); }
    void setPriority(qint64 priority);

    // The collection of `collection`; null when it does not exist.
    std::shared_ptr<ZRCollection> itemCollection() const;
    // The publication of `object_id`; null when it does not exist.
    std::shared_ptr<ZRPublicationProtocol> publication() const;
    // The uuid of itemCollection; null without one.
    QString collection_uuid() const;
    // The uuid of the publication; raises ZRUnexpectedCollectionItemTypeException
    // for an item of another kind.
    QString object_uuid() const;

    bool save(ZRError* error = nullptr) override;
    bool deleteObject(ZRError* error = nullptr) override;
    // The item, its collection or its publication is left out of analytics.
    bool ignoredForAnalytics() const override;

    // By priority, then by uuid.
    std::weak_ordering compare(const ZRCollectionItem& other) const;
    // The same publication in the same collection; the row does not count.
    bool isEqual(const ZRManagedObject& other) const override;
    size_t hash() const override;
    // "<ZRCollectionItem collection:… object_id:… uuid:…>"
    QString description() const;

    // "collection_uuid" and "object_uuid".
    QStringList acceptableDictionaryKeys() const override;
    QStringList unacceptableDictionaryKeys() const override;

protected:
    // A new item links a publication at position 0, privacy 0.
    void awakeFromInsert() override;
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;
    bool isDynamicProperty(const QString& key) const override;

private:
    mutable std::mutex m_linkLock;
    QString m_collection;
    QString m_objectID;
    std::atomic<qint32> m_type{0};
    std::atomic<qint64> m_privacyLevel{0};
    std::atomic<qint64> m_priority{0};
};
