#pragma once

#include "ZRFoundation/model/records/ZRFieldRecord.h"

#include <QString>

#include <compare>

// The owner kinds of a name variant, by the owners' model type numbers.
enum ZRNameVariantType : qint64 {
    ZRNameVariantTypePublication = 0,
    ZRNameVariantTypeAuthor = 1,
    ZRNameVariantTypeCollection = 2,
    ZRNameVariantTypeKeyword = 3,
};

// An alternative form of the name of an author, keyword, collection or
// publication (table "NameVariant"), with its matching key: owners are found
// by name through `canonical_name`.
class ZRNameVariant : public ZRFieldRecord {
public:
    ZRNameVariant();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The owner's entity class name and table: "ZRAuthor" / "Author" for 1,
    // "ZRCollection" / "Collection" for 2, "ZRKeyword" / "Keyword" for 3, and
    // "ZRPublication" / "Publication" for every other number.
    static QString entityForNameVariantType(qint64 type);
    static QString tableForNameVariantType(qint64 type);

    qint64 type() const { return lockedField(m_type); }
    void setType(qint64 type) { setLockedField(m_type, type); }
    QString name() const { return lockedField(m_name); }
    // Stores the name as written and its matching key (canonicalStringValue)
    // in `canonical_name`; a null name gives a null key. The name already held
    // changes nothing.
    void setName(const QString& name);
    QString canonical_name() const { return lockedField(m_canonicalName); }
    void setCanonical_name(const QString& name) { setLockedField(m_canonicalName, name); }
    bool preferred() const { return lockedField(m_preferred); }
    void setPreferred(bool preferred) { setLockedField(m_preferred, preferred); }
    qint64 priority() const { return lockedField(m_priority); }
    void setPriority(qint64 priority) { setLockedField(m_priority, priority); }
    // The uuid of the owner.
    QString object_id() const { return lockedField(m_objectID); }
    void setObject_id(const QString& objectID) { setLockedField(m_objectID, objectID); }

    // The two matching keys (read by key) as texts: case-sensitive, without
    // locale.
    std::strong_ordering compare(const ZRNameVariant& other) const;

protected:
    // Type 1 (an author's variant), not preferred, priority 0.
    void awakeFromInsert() override;
    QList<Field> fields() override;
    // A write of "name" by key derives the matching key as setName does.
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;

private:
    qint64 m_type = ZRNameVariantTypeAuthor;
    QString m_name;
    QString m_canonicalName;
    bool m_preferred = false;
    qint64 m_priority = 0;
    QString m_objectID;
};
