/*
 * Binds the six NameVariant columns to member fields and derives the matching key whenever a name
 * is written. The setter and a write by key both end in setName, which folds the text and stores
 * name and key, and compare then orders variants by that folded key. Field access goes through the
 * locked accessors of the base class.
 */
#include "ZRFoundation/model/records/ZRNameVariant.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"

namespace {

const QString kNameVariantName = QStringLiteral("name");
const QString kNameVariantCanonicalName = QStringLiteral("canonical_name");

// Has to stay below the two key constants: initialisation within one source file runs from top to
// bottom.
[[maybe_unused]] const bool nameVariantRegistered = zr::model::registerEntityClass<ZRNameVariant>();

} // namespace

ZRNameVariant::ZRNameVariant() = default;

const ZRManagedObjectClass& ZRNameVariant::staticClass()
{
    static const ZRManagedObjectClass nameVariantClass(zr::model::entityClassDescription<ZRNameVariant>(
        QStringLiteral("NameVariant"), ZRModelTypeNameVariant, QStringLiteral("ZRNameVariantsController"),
        {QStringLiteral("type"), kNameVariantName, kNameVariantCanonicalName, QStringLiteral("preferred"), QStringLiteral("priority"),
            QStringLiteral("object_id")},
        ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return nameVariantClass;
}

const ZRManagedObjectClass& ZRNameVariant::objectClass() const
{
    return staticClass();
}

QString ZRNameVariant::entityForNameVariantType(qint64 type)
{
    switch (type) {
    case ZRNameVariantTypeAuthor:
        return QStringLiteral("ZRAuthor");
    case ZRNameVariantTypeCollection:
        return QStringLiteral("ZRCollection");
    case ZRNameVariantTypeKeyword:
        return QStringLiteral("ZRKeyword");
    default:
        return QStringLiteral("ZRPublication");
    }
}

QString ZRNameVariant::tableForNameVariantType(qint64 type)
{
    // Skipping two characters derives the table from the class name, so a new case above needs a
    // two-letter prefix as well.
    return entityForNameVariantType(type).mid(2);
}

QList<ZRFieldRecord::Field> ZRNameVariant::fields()
{
    return {
        {QStringLiteral("type"), &m_type},
        {kNameVariantName, &m_name},
        {kNameVariantCanonicalName, &m_canonicalName},
        {QStringLiteral("preferred"), &m_preferred},
        {QStringLiteral("priority"), &m_priority},
        {QStringLiteral("object_id"), &m_objectID},
    };
}

void ZRNameVariant::awakeFromInsert()
{
    ZRFieldRecord::awakeFromInsert();
    setLockedField(m_type, qint64(ZRNameVariantTypeAuthor));
    setLockedField(m_preferred, false);
    setLockedField(m_priority, 0);
}

// QString treats null and empty as equal, so nullness is compared too; otherwise a change from an
// empty to a null name would be skipped.
void ZRNameVariant::setName(const QString& name)
{
    // The key is derived outside the lock: folding a long name takes a while.
    if (name == this->name() && name.isNull() == this->name().isNull())
        return;
    const QString key = zr::canonicalStringValue(name);
    setLockedField(m_name, name);
    setLockedField(m_canonicalName, key);
}

bool ZRNameVariant::setFieldValueForKey(const QVariant& value, const QString& key)
{
    // Writing the name field directly would leave the key of the previous name in place.
    if (key != kNameVariantName)
        return ZRFieldRecord::setFieldValueForKey(value, key);
    setName(value.isValid() && !value.isNull() ? value.toString() : QString());
    return true;
}

std::strong_ordering ZRNameVariant::compare(const ZRNameVariant& other) const
{
    const int order = value(kNameVariantCanonicalName).toString().compare(other.value(kNameVariantCanonicalName).toString());
    // The sign of the result is what counts: -3 becomes less, 0 equal.
    return order <=> 0;
}
