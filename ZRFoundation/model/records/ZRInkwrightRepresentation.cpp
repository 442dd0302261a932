/*
 * Converts model objects to Inkwright records and JSON, and incoming records back to dictionaries
 * for the model. Outgoing data starts as the object's dictionary representation, gets JSON dates
 * and record keys, and is then filtered by level of detail; a publication further gains its
 * container and authors. Incoming data takes the opposite path: nested lists and containers move
 * to temporary keys, which the outgoing path reads again. The publications export builds on the
 * public form, strips more keys and sorts the records before writing.
 */
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationRecordAccess.h"
#include "ZRFoundation/model/records/InkwrightJSON.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

using zr::model::PublicationInterfaces;
using zr::model::publicationInterfaces;

const QString kBundle = QStringLiteral("bundle");
const QString kAuthors = QStringLiteral("authors");
const QString kTempBundleDict = QStringLiteral("tempBundleDict");
// Must stay equal to the first entry of temporaryListKeys, since the same stored list is read
// through both.
const QString kTempAuthorArray = QStringLiteral("tempAuthorArray");
const QString kTempPropertyDict = QStringLiteral("tempPropertyDict");
const QString kTempURLDict = QStringLiteral("tempURLDict");
const QString kTempRepositoryDict = QStringLiteral("tempRepositoryDict");
const QString kSourceID = QStringLiteral("source_id");
const QString kRemoteID = QStringLiteral("remote_id");

// Temporary import lists and the record keys they are written under.
const QList<std::pair<QString, QString>>& temporaryListKeys()
{
    static const QList<std::pair<QString, QString>> keys{
        {QStringLiteral("tempAuthorArray"), QStringLiteral("authors")},
        {QStringLiteral("tempEditorArray"), QStringLiteral("editors")},
        {QStringLiteral("tempPhotographerArray"), QStringLiteral("photographers")},
        {QStringLiteral("tempTranslatorArray"), QStringLiteral("translators")},
        {QStringLiteral("tempKeywordArray"), QStringLiteral("keywords")},
        {QStringLiteral("tempTagArray"), QStringLiteral("tags")},
        {QStringLiteral("tempAnnotationArray"), QStringLiteral("annotations")},
    };
    return keys;
}

bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

bool isMap(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

bool isList(const QVariant& value)
{
    // Lists of texts count too, because toList() turns them into a QVariantList.
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// A value without content: an empty text, array or dictionary.
bool isEmptyContainerOrText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return value.toMap().isEmpty();
    case QMetaType::QVariantHash:
        return value.toHash().isEmpty();
    // Numbers, booleans and null have no empty form, so 0, false and null survive the filter.
    default:
        return false;
    }
}

// The base record: the dictionary representation without the extensible
// properties, dates made JSON values. A publication's representation also
// holds its temporary import lists (kept in its extensible properties), which
// then move to their record keys.
QVariantMap recordWithTransformer(const ZRManagedObject& object, const zr::JSONDateTransformer& transformer)
{
    QVariantMap record = object.dictionaryRepresentation();
    record.remove(QStringLiteral("extensible_properties"));
    const bool publication = static_cast<bool>(publicationInterfaces(object));
    if (publication) {
        QStringList temporaryKeys{kTempBundleDict};
        for (const auto& [temporaryKey, recordKey] : temporaryListKeys())
            temporaryKeys.append(temporaryKey);
        for (const QString& key : std::as_const(temporaryKeys)) {
            // A value already in the dictionary representation takes precedence over the
            // extensible property.
            if (record.contains(key))
                continue;
            const QVariant value = object.extensiblePropertyForKey(key);
            if (!isNullValue(value))
                record.insert(key, value);
        }
    }
    // Runs before the renaming, so the temporary lists are converted along with the record's own
    // values.
    zr::convertToJSONEncodable(record, transformer);
    if (publication)
        record = ZRInkwrightRepresentation::convertDictionaryToInkwrightRepresentation(record);
    return record;
}

// A temporary dictionary (container or author) in record form.
QVariantMap temporaryDictionaryAsRecord(const QVariantMap& dictionary)
{
    QVariantMap record = dictionary;
    zr::convertToJSONEncodable(record, zr::jsonSecondsSince1970);
    return ZRInkwrightRepresentation::convertDictionaryToInkwrightRepresentation(record);
}

std::optional<QDateTime> publicationMoment(const ZRManagedObject& object)
{
    const auto* publication = dynamic_cast<const ZRPublicationProtocol*>(&object);
    if (!publication)
        return std::nullopt;
    const std::optional<ZRComposedDate> date = publication->composedPublicationDate();
    return date ? date->dateInGMT() : std::nullopt;
}

// Computed once per publication before sorting, so that comparisons need not ask the objects
// again.
struct ExportSortKeys {
    std::optional<QDateTime> date;
    QString publicationString;
    QString canonicalTitle;
    QString authorString;
};

ExportSortKeys exportSortKeys(const ZRManagedObject& object)
{
    ExportSortKeys keys;
    keys.date = publicationMoment(object);
    const QVariant title = object.value(QStringLiteral("canonical_title"));
    keys.canonicalTitle = isNullValue(title) ? QString() : title.toString();
    // A cross-cast to the record access interface; an object without it keeps empty strings and is
    // compared by date and title.
    if (const auto* access = dynamic_cast<const ZRPublicationRecordAccess*>(&object)) {
        keys.publicationString = access->full_publication_string();
        keys.authorString = access->full_author_string();
    }
    return keys;
}

} // namespace

QVariantMap ZRInkwrightRepresentation::inkwrightRepresentation(const ZRManagedObject& object)
{
    return recordWithTransformer(object, zr::jsonSecondsSince1970);
}

QVariantMap ZRInkwrightRepresentation::tomelyOnlineInkwrightRepresentation(const ZRManagedObject& object)
{
    return recordWithTransformer(object, zr::jsonRecordDateString);
}

QVariantMap ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(
    const ZRManagedObject& object, ZRInkwrightLevelOfDetail level)
{
    // Publications take the overload that adds the container and authors; other objects need
    // nothing beyond the filter.
    if (publicationInterfaces(object))
        return inkwrightRepresentationFilteredToLevelOfDetail(object, level, true);
    return filterInkwrightRepresentation(inkwrightRepresentation(object), object.objectClass(), level);
}

QVariantMap ZRInkwrightRepresentation::filterInkwrightRepresentation(
    const QVariantMap& representation, const ZRManagedObjectClass& objectClass, ZRInkwrightLevelOfDetail level)
{
    QSet<QString> excluded;
    switch (level) {
    case ZRInkwrightLevelOfDetailFull:
        // Returned before the filter, so empty values stay in the full form.
        return representation;
    case ZRInkwrightLevelOfDetailPublic: {
        const QStringList keys = objectClass.unacceptableDictionaryKeysForPublicRepresentation();
        excluded = QSet<QString>(keys.cbegin(), keys.cend());
        break;
    }
    case ZRInkwrightLevelOfDetailArchive: {
        const QStringList keys = objectClass.unacceptableDictionaryKeysForArchiveRepresentation();
        excluded = QSet<QString>(keys.cbegin(), keys.cend());
        break;
    }
    // The enum has a fixed underlying type and can hold other numbers; such a level throws instead
    // of passing data through unfiltered.
    default:
        throw ZRInvalidStateException(QString());
    }
    QVariantMap filtered = representation;
    // A copy of the keys, so that removing entries does not disturb the loop. With "notes"
    // excluded, {"notes": "x", "title": "", "year": 0} becomes {"year": 0}.
    const QStringList keys = filtered.keys();
    for (const QString& key : keys) {
        if (excluded.contains(key) || isEmptyContainerOrText(filtered.value(key)))
            filtered.remove(key);
    }
    return filtered;
}

QVariantMap ZRInkwrightRepresentation::publicInkwrightRepresentation(const ZRManagedObject& object)
{
    return inkwrightRepresentationFilteredToLevelOfDetail(object, ZRInkwrightLevelOfDetailPublic);
}

QVariantMap ZRInkwrightRepresentation::archiveInkwrightRepresentation(const ZRManagedObject& object)
{
    return inkwrightRepresentationFilteredToLevelOfDetail(object, ZRInkwrightLevelOfDetailArchive);
}

QVariantMap ZRInkwrightRepresentation::archiveTomelyOnlineInkwrightRepresentation(const ZRManagedObject& object)
{
    // Goes straight to the filter, so container and authors are not gathered from the
    // publication's related objects here; temporary lists held by the object still appear under
    // their record keys.
    return filterInkwrightRepresentation(
        tomelyOnlineInkwrightRepresentation(object), object.objectClass(), ZRInkwrightLevelOfDetailArchive);
}

std::optional<QString> ZRInkwrightRepresentation::inkwrightJSONRepresentation(
    const ZRManagedObject& object, ZRError* error)
{
    const std::optional<QByteArray> data = zr::jsonData(inkwrightRepresentation(object), false, error);
    if (!data)
        return std::nullopt;
    return QString::fromUtf8(*data);
}

QVariantMap ZRInkwrightRepresentation::anonymisedDictionaryRepresentation(const ZRManagedObject& object)
{
    // Starts from the public form, so the class's own exclusions are already gone before these
    // keys are removed. Removing an absent key does nothing, which lets one list serve every
    // class.
    QVariantMap record = publicInkwrightRepresentation(object);
    for (const char* key : {"uuid", "rowUID", "created_at", "updated_at", "imported_date", "location"})
        record.remove(QLatin1String(key));
    return record;
}

QVariantMap ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(
    const ZRManagedObject& object, ZRInkwrightLevelOfDetail level, bool includeBundles)
{
    const PublicationInterfaces interfaces = publicationInterfaces(object);
    // The object's own keys are filtered before "bundle" and "authors" are added, so those two are
    // not subject to this filter pass.
    QVariantMap record = filterInkwrightRepresentation(inkwrightRepresentation(object), object.objectClass(), level);
    if (!interfaces)
        return record;

    // Containers and the publications they hold are written on their own: a
    // journal's record does not repeat itself inside every article's.
    if (object.controller()
        && (interfaces.publication->isBundle() || !interfaces.access->publicationsForBundle().isEmpty()))
        return record;

    if (includeBundles) {
        // A container object wins; the temporary dictionary is used when there is none.
        const auto container = std::dynamic_pointer_cast<ZRManagedObject>(interfaces.publication->bundlePublication());
        if (container) {
            // Passing false ends the recursion after one step: an article's record holds its
            // journal, but the journal's record does not hold a container of its own.
            record.insert(kBundle, inkwrightRepresentationFilteredToLevelOfDetail(*container, level, false));
        } else if (const std::optional<QVariantMap> temporary
            = handleUnsafeDictionary(object.extensiblePropertyForKey(kTempBundleDict))) {
            record.insert(kBundle, temporaryDictionaryAsRecord(*temporary));
        }
    }

    QVariantList authors;
    for (const std::shared_ptr<ZRAuthor>& author : interfaces.publication->authors()) {
        if (author)
            authors.append(archiveInkwrightRepresentation(*author));
    }
    // The temporary authors stand in when the publication has no author objects; entries that are
    // not dictionaries are skipped.
    if (authors.isEmpty()) {
        const QVariantList temporary = object.extensiblePropertyForKey(kTempAuthorArray).toList();
        for (const QVariant& element : temporary) {
            if (isMap(element))
                authors.append(temporaryDictionaryAsRecord(element.toMap()));
        }
    }
    // Replaces an "authors" list that the base record may already hold from the temporary list.
    // With nothing gathered, the record is left as it is.
    if (!authors.isEmpty())
        record.insert(kAuthors, authors);
    return record;
}

QVariantMap ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(const QVariantMap& record)
{
    QVariantMap dictionary = record;

    // Taken out whatever its type, so a "bundle" that is not a dictionary is dropped.
    const QVariant bundle = dictionary.take(kBundle);
    if (std::optional<QVariantMap> container = handleUnsafeDictionary(bundle)) {
        zr::convertToManagedObjectEncodable(*container);
        dictionary.insert(kTempBundleDict, *container);
    }

    for (const auto& [temporaryKey, recordKey] : temporaryListKeys()) {
        if (!dictionary.contains(recordKey))
            continue;
        // The record key is removed before its type is checked: a list moves to its temporary key,
        // while anything else disappears from the result.
        const QVariant value = dictionary.take(recordKey);
        const std::optional<QVariantList> list = handleUnsafeArray(value);
        if (!list)
            continue;
        // Keywords and tags may arrive as plain texts and are brought to dictionary form; the
        // other lists move unchanged.
        const bool keywordList = recordKey == QLatin1String("keywords") || recordKey == QLatin1String("tags");
        dictionary.insert(temporaryKey, keywordList ? handleUnsafeKeywordArray(*list) : *list);
    }

    // Outside identifiers: {"source_id", "remote_id"} entries become entries
    // source -> identifier of the temporary dictionaries.
    const auto entries = [&](const QString& key, bool textsOnly) {
        QVariantMap found;
        const std::optional<QVariantList> list = handleUnsafeArray(dictionary.value(key));
        // No list under the key answers nullopt, which differs from a list without usable entries,
        // answered as an empty map.
        if (!list)
            return std::optional<QVariantMap>();
        for (const QVariant& element : *list) {
            if (!isMap(element))
                continue;
            const QVariantMap entry = element.toMap();
            const QVariant source = entry.value(kSourceID);
            const QVariant remote = entry.value(kRemoteID);
            if (isNullValue(source) || isNullValue(remote))
                continue;
            // With textsOnly, both sides must already be texts; otherwise a number is accepted,
            // and a source of 5 becomes the key "5".
            if (textsOnly
                && (source.metaType().id() != QMetaType::QString || remote.metaType().id() != QMetaType::QString))
                continue;
            const QString sourceText = source.toString();
            // An empty source cannot serve as a key. When a source occurs twice, the later entry
            // replaces the earlier: {"a": 1} followed by {"a": 2} leaves {"a": 2}.
            if (!sourceText.isEmpty())
                found.insert(sourceText, remote);
        }
        return std::optional<QVariantMap>(found);
    };

    if (const std::optional<QVariantMap> identifiers = entries(QStringLiteral("external_ids"), false)) {
        // Merges into the properties already present, where an outside identifier replaces a
        // property of the same name. Without an "external_ids" list, the properties stay
        // untouched.
        QVariantMap properties = dictionary.value(kTempPropertyDict).toMap();
        for (auto it = identifiers->constBegin(); it != identifiers->constEnd(); ++it)
            properties.insert(it.key(), it.value());
        dictionary.insert(kTempPropertyDict, properties);
    }
    // These two keys are set in every case, with an empty map when the record has no such list,
    // and so replace any value that came in under them.
    dictionary.insert(kTempURLDict, entries(QStringLiteral("external_urls"), true).value_or(QVariantMap()));
    dictionary.insert(kTempRepositoryDict, entries(QStringLiteral("repository_ids"), false).value_or(QVariantMap()));

    zr::convertToManagedObjectEncodable(dictionary);
    return dictionary;
}

QVariantMap ZRInkwrightRepresentation::convertDictionaryToInkwrightRepresentation(const QVariantMap& dictionary)
{
    QVariantMap record = dictionary;
    // "bundle" in the result comes from the temporary dictionary alone; without one, a value
    // already under that key is removed.
    if (isMap(record.value(kTempBundleDict)))
        record.insert(kBundle, record.take(kTempBundleDict));
    else
        record.remove(kBundle);
    for (const auto& [temporaryKey, recordKey] : temporaryListKeys()) {
        // The temporary list replaces a value already under the record key; without a temporary
        // list, that value stays.
        if (record.contains(temporaryKey))
            record.insert(recordKey, record.take(temporaryKey));
    }
    return record;
}

std::optional<QVariantMap> ZRInkwrightRepresentation::handleUnsafeDictionary(const QVariant& value)
{
    // The type is checked first because toMap() answers an empty map for other types, which would
    // look like a present but empty dictionary.
    if (isMap(value))
        return value.toMap();
    return std::nullopt;
}

std::optional<QVariantList> ZRInkwrightRepresentation::handleUnsafeArray(const QVariant& value)
{
    // Told apart from an empty list in the same way: nullopt means that the value was no list at
    // all.
    if (isList(value))
        return value.toList();
    return std::nullopt;
}

QVariantList ZRInkwrightRepresentation::handleUnsafeKeywordArray(const QVariantList& keywords)
{
    QVariantList cleaned;
    cleaned.reserve(keywords.size());
    // Texts are wrapped, dictionaries kept and other values dropped, with the order unchanged:
    // ["a", {"name": "b"}, 3] becomes [{"name": "a"}, {"name": "b"}].
    for (const QVariant& keyword : keywords) {
        if (keyword.metaType().id() == QMetaType::QString)
            cleaned.append(QVariantMap{{QStringLiteral("name"), keyword.toString()}});
        else if (isMap(keyword))
            cleaned.append(keyword);
    }
    return cleaned;
}

std::optional<QString> ZRInkwrightRepresentation::anonymisedInkwrightJSONRepresentationForPublications(
    const QList<std::shared_ptr<ZRManagedObject>>& publications, const QVariantMap& auxiliaryData, ZRError* error)
{
    // Answers nullopt without setting an error, so a caller cannot take a null result alone as a
    // writing failure.
    if (publications.isEmpty())
        return std::nullopt;

    QList<std::pair<ExportSortKeys, std::shared_ptr<ZRManagedObject>>> sorted;
    sorted.reserve(publications.size());
    for (const std::shared_ptr<ZRManagedObject>& publication : publications) {
        // Null pointers are skipped; a list of nothing else still produces a document, with an
        // empty "publications" array.
        if (publication)
            sorted.append({exportSortKeys(*publication), publication});
    }
    // Follows the default locale, so the order of equally dated records can differ between users.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Newest first, then undated ones: dates 2020, none, 2023 come out as 2023, 2020, none. Ties
    // go on to the texts, and full ties keep their input order because the sort is stable.
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const auto& a, const auto& b) {
        const ExportSortKeys& left = a.first;
        const ExportSortKeys& right = b.first;
        if (left.date.has_value() != right.date.has_value())
            return left.date.has_value();
        // Past the check above, both sides have a date or neither has, so testing the left one is
        // enough to read both.
        if (left.date && *left.date != *right.date)
            return *left.date > *right.date;
        // Compared in this order, and the first text that differs decides; a case difference alone
        // does not count.
        for (const auto& member :
            {&ExportSortKeys::publicationString, &ExportSortKeys::canonicalTitle, &ExportSortKeys::authorString}) {
            const int order = collator.compare(left.*member, right.*member);
            if (order != 0)
                return order < 0;
        }
        // Equal elements must not come before each other, or the comparison would break the sort's
        // ordering rule.
        return false;
    });

    QVariantList records;
    records.reserve(sorted.size());
    for (const auto& [keys, publication] : std::as_const(sorted))
        records.append(anonymisedDictionaryRepresentation(*publication));
    QVariantMap document{{QStringLiteral("publications"), records}};
    // The key is left out when there is nothing to carry, rather than written as an empty object.
    if (!auxiliaryData.isEmpty())
        document.insert(QStringLiteral("auxiliary-data"), auxiliaryData);

    // A local error, so the log line has its details even when the caller passed no error pointer.
    ZRError writerError;
    const std::optional<QByteArray> data = zr::jsonData(document, true, &writerError);
    if (!data) {
        ZRLogInfo(QStringLiteral("WARNING: Couldn't create JSON data from Inkwright representation. Error: %1")
                      .arg(writerError.debugDescription()));
        zrSetError(error, writerError);
        return std::nullopt;
    }
    return QString::fromUtf8(*data);
}
