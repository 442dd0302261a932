// Dictionary representations of stored objects: the key lists, the
// representation itself, assignment from a dictionary and merging under a
// merge policy.

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/GzippedPropertyLists.h"

#include <QLocale>

namespace {

// Only an invalid variant and one holding nullptr count as null. An empty or null QString inside a
// variant is still a value, so "" passes the checks built on this function.
bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

bool isNumericType(const QString& declaredType)
{
    return declaredType == QLatin1String("INTEGER") || declaredType == QLatin1String("FLOAT")
        || declaredType == QLatin1String("REAL");
}

// A decimal number in the user's conventions (or the C locale's); no value
// when the text is no number.
QVariant numberFromString(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The user's locale goes first, so under a German locale "1.234" becomes 1234 through its
    // group separator and "3,5" becomes 3.5; the C locale is asked when the first reads neither
    // form.
    for (const QLocale& locale : {QLocale(), QLocale::c()}) {
        bool ok = false;
        // Integers are tried before doubles so that large whole numbers stay exact:
        // 9007199254740993 fits a qlonglong but has no exact double.
        const qlonglong integer = locale.toLongLong(trimmed, &ok);
        if (ok)
            return integer;
        const double number = locale.toDouble(trimmed, &ok);
        if (ok)
            return number;
    }
    return {};
}

// Raw bytes in a dictionary column are its stored form, a gzipped property
// list; no value when they hold no dictionary.
QVariant decodedData(const QVariant& value, const QString& key)
{
    if (value.metaType().id() != QMetaType::QByteArray)
        return value;
    bool ok = false;
    const QVariantMap dictionary = zr::dictionaryWithGzippedData(value.toByteArray(), &ok);
    // A failed decode becomes an invalid variant, which the merge drops;
    // setValuesFromDictionaryRepresentation hands it on to setValue.
    if (!ok) {
        ZRLogWarning(QStringLiteral("The data given for %1 holds no dictionary").arg(key));
        return {};
    }
    return dictionary;
}

} // namespace

QStringList ZRManagedObject::acceptableDictionaryKeys() const
{
    const ZRManagedObjectClass& own = objectClass();
    return own.descendsFromPolymorphicEntityClass() ? own.allProperties() : columns();
}

// These win over acceptableDictionaryKeys() in an assignment, so a key on both lists is skipped.
// dictionaryRepresentation() does not subtract them, so a representation can carry entries that an
// assignment then ignores.
QStringList ZRManagedObject::unacceptableDictionaryKeys() const
{
    return {QStringLiteral("ROWID"), QStringLiteral("uuid"), QStringLiteral("created_at"), QStringLiteral("updated_at"),
        QStringLiteral("searchresult")};
}

// The merge skips these unless its caller names them in includeProperties. The list is separate
// from the assignment's: qorva_id and extensible_properties are barred here but not there.
QStringList ZRManagedObject::unmergableKeys() const
{
    return {QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("uuid"),
        QStringLiteral("qorva_id"), QStringLiteral("extensible_properties"), QStringLiteral("ROWID")};
}

const QSet<QString>& ZRManagedObject::propertiesIgnoredForSearchIndexUpdates()
{
    static const QSet<QString> properties{QStringLiteral("marked_deleted"), QStringLiteral("thumbnail"),
        QStringLiteral("icon"), QStringLiteral("image"), QStringLiteral("read_status"),
        QStringLiteral("marked_duplicate"), QStringLiteral("marked_edited"), QStringLiteral("matched"),
        QStringLiteral("newly_added"), QStringLiteral("canonical_title"), QStringLiteral("citekey_base"),
        QStringLiteral("draft"), QStringLiteral("location"), QStringLiteral("printed_date"),
        QStringLiteral("refreshed_at"), QStringLiteral("accepted_date"), QStringLiteral("revision_date"),
        QStringLiteral("submission_date"), QStringLiteral("times_cited"), QStringLiteral("times_read"),
        QStringLiteral("lastread_date"), QStringLiteral("imported_date"), QStringLiteral("update_count"),
        QStringLiteral("chapters"), QStringLiteral("created_at"), QStringLiteral("updated_at"),
        QStringLiteral("extensible_properties")};
    return properties;
}

QVariantMap ZRManagedObject::dictionaryRepresentation() const
{
    return dictionaryOfKeys(acceptableDictionaryKeys(), true);
}

QVariantMap ZRManagedObject::dictionaryRepresentationForKeys(const QStringList& keys) const
{
    return dictionaryOfKeys(keys, false);
}

// Null entries are skipped, so an assignment cannot clear a column by passing null. QVariantMap is
// sorted, so setValue runs in ascending order of key.
void ZRManagedObject::setValuesFromDictionaryRepresentation(const QVariantMap& dictionary)
{
    const QStringList acceptable = acceptableDictionaryKeys();
    const QStringList unacceptable = unacceptableDictionaryKeys();
    const QMap<QString, QString> types = valueTypes();
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        const QString& key = it.key();
        if (unacceptable.contains(key) || !acceptable.contains(key) || isNullValue(it.value()))
            continue;
        QVariant value = decodedData(it.value(), key);
        if (isNumericType(types.value(key)) && value.metaType().id() == QMetaType::QString)
            value = numberFromString(value.toString());
        setValue(value, key);
    }
}

// True means that setValue was called, not that the stored value differs from before. Under
// ZRMergePolicyFillEmpty an existing "" counts as a value and blocks the incoming one.
bool ZRManagedObject::mergeValue(const QVariant& value, const QString& key, ZRMergePolicy policy)
{
    switch (policy) {
    case ZRMergePolicyFillEmpty:
        if (!isNullValue(this->value(key)))
            return false;
        break;
    case ZRMergePolicyReplaceExisting:
        if (isNullValue(this->value(key)))
            return false;
        break;
    case ZRMergePolicyOverwrite:
    // Treated here as a plain overwrite: the reset belongs to mergeValuesFromManagedObject, so a
    // merge from a bare dictionary under this policy resets nothing.
    case ZRMergePolicyResetAndOverwrite:
        break;
    default:
        return false;
    }
    // QVariant containers are values: the receiver never shares one with the
    // source, so later changes of either stay its own.
    setValue(value, key);
    return true;
}

bool ZRManagedObject::mergeValuesFromDictionaryRepresentation(const QVariantMap& dictionary, ZRMergePolicy policy,
    const QStringList* includeProperties, QStringList* changedProperties)
{
    if (dictionary.isEmpty())
        return false;
    const QStringList tableColumns = columns();
    const QMap<QString, QString> types = valueTypes();
    const QStringList unmergable = unmergableKeys();
    bool merged = false;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        const QString& key = it.key();
        // includeProperties is no filter: it just lifts the bar on the unmergable keys it names.
        // With ["uuid"], uuid is merged along with the ordinary columns, and a named key that is
        // no column is still skipped.
        const bool included = includeProperties && includeProperties->contains(key);
        if ((unmergable.contains(key) && !included) || !tableColumns.contains(key))
            continue;
        QVariant value = it.value();
        // Text is parsed before the policy is consulted, so "n/a" for an INTEGER column leaves the
        // stored number alone even under ZRMergePolicyOverwrite.
        if (isNumericType(types.value(key)) && value.metaType().id() == QMetaType::QString) {
            value = numberFromString(value.toString());
            if (isNullValue(value))
                continue;
        }
        if (isNullValue(value))
            continue;
        value = decodedData(value, key);
        // The second null check catches bytes that failed to decode; without it an overwrite would
        // replace an existing value with an invalid one.
        if (isNullValue(value))
            continue;
        if (!mergeValue(value, key, policy))
            continue;
        merged = true;
        if (changedProperties && !changedProperties->contains(key))
            changedProperties->append(key);
    }
    return merged;
}

bool ZRManagedObject::mergeValuesFromDictionaryRepresentation(
    const QVariantMap& dictionary, ZRMergePolicy policy, QStringList* changedProperties)
{
    return mergeValuesFromDictionaryRepresentation(dictionary, policy, nullptr, changedProperties);
}

bool ZRManagedObject::mergeValuesFromManagedObject(
    const ZRManagedObject& other, ZRMergePolicy policy, QStringList* changedProperties)
{
    // The reset happens before other is read, so other must not be the receiver itself. The result
    // covers the merge alone: a receiver that was reset but took no value still returns false.
    if (policy == ZRMergePolicyResetAndOverwrite)
        reset();
    return mergeValuesFromDictionaryRepresentation(other.dictionaryRepresentation(), policy, changedProperties);
}

void ZRManagedObject::takeValuesOfTemporaryObject(const ZRManagedObject& temporary, bool relationsFollow)
{
    static_cast<void>(relationsFollow);
    // Null columns of the temporary object leave the receiver's values in place, and the keys in
    // unmergableKeys(), such as uuid, stay the receiver's own.
    mergeValuesFromManagedObject(temporary, ZRMergePolicyOverwrite, nullptr);
}

void ZRManagedObject::setTemporaryPropertiesUsingDictionaryRepresentation(const QVariantMap&)
{ }
