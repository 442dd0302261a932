/*
 * Turns online-service records, import-form dictionaries and PDF descriptions into publications or
 * matches them with existing ones. Online records have each value converted by its key, while
 * nested lists go into the publication's temporary fields. Import-form dictionaries are first
 * looked up in the library, then made into a new publication, compared with possible duplicates
 * and finally stored. recordImportOrigin writes the mapping that this lookup reads, so a later
 * import of the same record finds the earlier result. The coordinator is held weakly, and once it
 * is gone the import-form methods give null.
 */
#include "ZRFoundation/import/dictionaries/ZRRecordDictionaryParsing.h"

#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/StringCode.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/xml/ZRXMLElement.h"

#include <QSet>
#include <QStringList>

namespace {

const QString kQorvaID = QStringLiteral("qorva_id");
const QString kSource = QStringLiteral("source");
const QString kValue = QStringLiteral("value");
const QString kName = QStringLiteral("name");
const QString kNameString = QStringLiteral("name_string");
const QString kType = QStringLiteral("type");
const QString kSubtype = QStringLiteral("subtype");

constexpr qint64 onlineRecordQuality = 75;

// Dropped becomes an invalid QVariant, which the dictionary conversions skip; Unchanged passes the
// value on as it came.
enum class Conversion { Integer, Boolean, Float, Unchanged, Dropped };

// Decides the treatment by key alone, for the record and for its nested people and bundle alike.
// The dropped set mixes values that are not taken over at all with structured keys, such as
// "authors" or "external_ids", that parseQorvaDictionary handles separately. A key in none of the
// sets goes through unchanged.
Conversion conversionForKey(const QString& key)
{
    static const QSet<QString> integers{QStringLiteral("type"), QStringLiteral("subtype"), QStringLiteral("open_access")};
    static const QSet<QString> booleans{QStringLiteral("flagged"), QStringLiteral("institutional")};
    static const QSet<QString> dropped{QStringLiteral("confidence_score"), QStringLiteral("uuid"),
        QStringLiteral("thumbnail"), QStringLiteral("fingerprint"), QStringLiteral("md5"), QStringLiteral("mime_type"),
        QStringLiteral("imported_date"), QStringLiteral("created_at"), QStringLiteral("updated_at"),
        QStringLiteral("readers"), QStringLiteral("is_me"), QStringLiteral("fresh"), QStringLiteral("label"),
        QStringLiteral("privacy_level"), QStringLiteral("times_cited"), QStringLiteral("times_read"),
        QStringLiteral("rating"), QStringLiteral("lastread_date"), QStringLiteral("printed_date"),
        QStringLiteral("rotation"), QStringLiteral("is_book"), QStringLiteral("fullname"),
        QStringLiteral("canonical_fullname"), QStringLiteral("bundle"), QStringLiteral("parent_id"),
        QStringLiteral("authors"), QStringLiteral("editors"), QStringLiteral("photographers"),
        QStringLiteral("translators"), QStringLiteral("keywords"), QStringLiteral("external_urls"),
        QStringLiteral("external_ids"), QStringLiteral("repository_ids")};
    if (integers.contains(key))
        return Conversion::Integer;
    if (booleans.contains(key))
        return Conversion::Boolean;
    if (key == QLatin1String("factor"))
        return Conversion::Float;
    if (dropped.contains(key))
        return Conversion::Dropped;
    return Conversion::Unchanged;
}

bool isText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}

// A text reads by its leading digits (optionally signed); anything else that
// is no number reads as 0.
qint64 integerReading(const QVariant& value)
{
    if (isText(value)) {
        // For " -12abc" the trimmed text starts with a minus, so sign is -1, the digits of "12abc"
        // give 12 and the result is -12.
        QString text = value.toString().trimmed();
        qint64 sign = 1;
        if (text.startsWith(u'-') || text.startsWith(u'+')) {
            sign = text.startsWith(u'-') ? -1 : 1;
            text.remove(0, 1);
        }
        return sign * zr::import::leadingNumber(text).value_or(0);
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : 0;
}

// A text is true when it begins (after white space, signs and zeros) with
// "Y", "T" or a digit 1 to 9, in either case.
bool booleanReading(const QVariant& value)
{
    if (!isText(value))
        return value.toBool();
    // The first character that is not a sign or zero decides: "007" is true by its 7, "0.5" is
    // false by its point, and "000" runs through the loop and ends as false.
    for (const QChar c : value.toString().trimmed()) {
        if (c == u'+' || c == u'-' || c == u'0')
            continue;
        return c.toUpper() == u'Y' || c.toUpper() == u'T' || (c >= u'1' && c <= u'9');
    }
    return false;
}

float floatReading(const QVariant& value)
{
    // Unlike integerReading, the whole text must be a number: "1.5x" gives 0, not 1.5.
    bool ok = false;
    const float number = value.toFloat(&ok);
    return ok ? number : 0.0F;
}

// The converted non-null values of a dictionary; "name_string" gives the
// name parts it encodes instead.
QVariantMap convertedDictionary(const QVariantMap& dictionary, bool decodeNameString)
{
    // The same key rules apply as for the record itself, so a nested "uuid" or "created_at" is
    // left out. QVariantMap runs in key order, which settles clashes with decoded name parts: a
    // part replaces a plain key that sorts before "name_string", and a plain key that sorts after
    // it replaces the part.
    QVariantMap converted;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (decodeNameString && it.key() == kNameString) {
            const QVariantMap name = zr::parsedNameFromStringCode(it.value().toString());
            for (auto part = name.cbegin(); part != name.cend(); ++part)
                converted.insert(part.key(), part.value());
            continue;
        }
        const QVariant value = ZRRecordDictionaryParsing::parseQorvaNode(it.key(), it.value());
        if (value.isValid())
            converted.insert(it.key(), value);
    }
    return converted;
}

// Source to value of the entries that have both.
QVariantMap sourceValueEntries(const QVariant& list, const QString& skippedSource = {})
{
    // Each source keeps one value, the last in the list: entries a=1, b=2, a=3 give a=3 and b=2.
    // An entry without source or value is left out.
    QVariantMap entries;
    for (const QVariant& element : list.toList()) {
        const QVariantMap entry = element.toMap();
        const QString source = entry.value(kSource).toString();
        const QVariant value = entry.value(kValue);
        if (source.isEmpty() || !value.isValid() || value.isNull() || source == skippedSource)
            continue;
        entries.insert(source, value);
    }
    return entries;
}

} // namespace

ZRRecordDictionaryParsing::ZRRecordDictionaryParsing(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
    : m_coordinator(coordinator)
{
}

std::shared_ptr<ZRPublicationsController> ZRRecordDictionaryParsing::publicationsController() const
{
    // The lock holds the coordinator alive for the duration of the lookup.
    const auto coordinator = m_coordinator.lock();
    if (!coordinator)
        return nullptr;
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        coordinator->controllerOfClass(ZRPublicationsController::controllerClassName));
}

// --- Online-service records

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::parseQorvaRecord(
    const ZRXMLElement& record, const Publication& publication)
{
    return parseQorvaDictionary(record.dictionaryRepresentation(), publication);
}

QVariant ZRRecordDictionaryParsing::parseQorvaNode(const QString& key, const QVariant& value)
{
    switch (conversionForKey(key)) {
    case Conversion::Integer:
        return integerReading(value);
    case Conversion::Boolean:
        return booleanReading(value);
    case Conversion::Float:
        return floatReading(value);
    case Conversion::Dropped:
        return {};
    case Conversion::Unchanged:
        break;
    }
    return value;
}

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::parseQorvaNode(
    const QString& key, const QVariant& value, const Publication& publication)
{
    if (publication)
        publication->setValue(parseQorvaNode(key, value), key);
    return publication;
}

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::parseQorvaDictionary(
    const std::optional<QVariantMap>& dictionary, const Publication& given)
{
    // No dictionary gives null, but an empty one still gives a publication with just its quality
    // set. A given publication is filled in place and returned; otherwise a new temporary one is
    // made.
    if (!dictionary)
        return nullptr;
    const Publication publication = given ? given : ZRPublicationsController::newTemporaryPublication();
    for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
        // This identifier is not set as a plain value; it goes into the property dictionary
        // further down.
        if (it.key() == kQorvaID)
            continue;
        // Dropped keys come back invalid and are skipped, so what a given publication already
        // holds under them isn't overwritten here.
        const QVariant value = parseQorvaNode(it.key(), it.value());
        if (value.isValid())
            publication->setValue(value, it.key());
    }
    // Follows the loop so that this value is set last, even if the dictionary has a quality of its
    // own.
    publication->setQuality(onlineRecordQuality);

    // Here and below, presence of the key is what counts: an absent key leaves the temporary field
    // alone, while a present but empty list replaces it with an empty one. Name strings are not
    // decoded for the bundle.
    if (dictionary->contains(QStringLiteral("bundle")))
        publication->setTempBundleDict(convertedDictionary(dictionary->value(QStringLiteral("bundle")).toMap(), false));

    // Pairs each role's key with its setter. A further role needs a line here and its key in the
    // dropped set of conversionForKey, or the raw list would also be set as a plain value.
    const std::pair<QString, void (ZRPublication::*)(const QVariantList&)> roles[] = {
        {QStringLiteral("authors"), &ZRPublication::setTempAuthorArray},
        {QStringLiteral("editors"), &ZRPublication::setTempEditorArray},
        {QStringLiteral("photographers"), &ZRPublication::setTempPhotographerArray},
        {QStringLiteral("translators"), &ZRPublication::setTempTranslatorArray},
    };
    for (const auto& [key, setter] : roles) {
        if (!dictionary->contains(key))
            continue;
        QVariantList people;
        for (const QVariant& person : dictionary->value(key).toList())
            people.append(convertedDictionary(person.toMap(), true));
        (publication.get()->*setter)(people);
    }

    if (dictionary->contains(QStringLiteral("keywords"))) {
        QVariantList keywords;
        for (const QVariant& keyword : dictionary->value(QStringLiteral("keywords")).toList()) {
            // Keywords without a name are left out; the others are passed on as they are, without
            // conversion.
            if (!keyword.toMap().value(kName).toString().isEmpty())
                keywords.append(keyword);
        }
        publication->setTempKeywordArray(keywords);
    }
    if (dictionary->contains(QStringLiteral("repository_ids")))
        publication->setTempRepositoryDict(sourceValueEntries(dictionary->value(QStringLiteral("repository_ids"))));
    if (dictionary->contains(QStringLiteral("external_urls")))
        publication->setTempURLDict(sourceValueEntries(dictionary->value(QStringLiteral("external_urls"))));

    // Collects values that have no plain property here, taken raw from the dictionary. Three of
    // them come from the top level, the rest from "external_ids", one property per source.
    QVariantMap properties;
    for (const QString& key : {QStringLiteral("rotation"), QStringLiteral("is_book"), kQorvaID}) {
        if (dictionary->contains(key))
            properties.insert(key, dictionary->value(key));
    }
    // The service's own source is skipped because the record's "qorva_id" is already in the
    // properties. External identifiers are inserted last and would replace an equal key.
    const QVariantMap externalIDs
        = sourceValueEntries(dictionary->value(QStringLiteral("external_ids")), ZRExternalIDSourceQorva);
    for (auto it = externalIDs.cbegin(); it != externalIDs.cend(); ++it)
        properties.insert(it.key(), it.value());
    if (!properties.isEmpty())
        publication->setTempPropertyDict(properties);
    return publication;
}

// --- Import-form dictionaries

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::publicationFromTemporaryDictionary(
    const QVariantMap& dictionary, const QString& uuid, const QString& globalID, Publication* matching,
    bool handleDuplicates, bool temporaryIfNew, bool preservesUUIDs, Outcome* outcome)
{
    // A null result has several causes: type or subtype missing, no controller, an existing match,
    // or a publication that couldn't be made or added. The outcome is None in all of these; a
    // caller recognises the existing match by what is put into matching.
    if (outcome)
        *outcome = Outcome::None;
    if (!dictionary.contains(kType) || !dictionary.contains(kSubtype))
        return nullptr;
    const std::shared_ptr<ZRPublicationsController> controller = publicationsController();
    if (!controller)
        return nullptr;

    // The record's own uuid is tried first. If that fails, the import mapping is: when record "u1"
    // of library "A" was stored earlier as "u9", the mapping for "u1" and "A" leads back to "u9".
    // The second step needs both identifiers.
    Publication found;
    if (!uuid.isEmpty())
        found = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(uuid));
    if (!found && !uuid.isEmpty() && !globalID.isEmpty()) {
        for (const auto& object : controller->objectsWithRemoteID(uuid, ZRSyncEventSubtypeImportMapping, globalID)) {
            if ((found = std::dynamic_pointer_cast<ZRPublication>(object)))
                break;
        }
    }
    // Written in either case, so it becomes null when nothing was found and no stale value
    // remains.
    if (matching)
        *matching = found;
    if (found)
        return nullptr;

    // An origin is recorded only when the source library is known and the publication is meant to
    // last, as the mapping would otherwise point to something the library doesn't keep.
    const bool recordsOrigin = !globalID.isEmpty() && !temporaryIfNew;
    Publication publication = controller->newPublicationOfType(integerReading(dictionary.value(kType)),
        integerReading(dictionary.value(kSubtype)), temporaryIfNew, preservesUUIDs ? uuid : QString());
    if (!publication)
        return nullptr;
    // The values are merged before the duplicate search below, which has nothing to compare in an
    // empty publication. The list names the properties to take over.
    QStringList included;
    for (const QString& key : ZRPublication::archivedMergeableProperties())
        included.append(key);
    QStringList changed;
    publication->mergeValuesFromDictionaryRepresentation(dictionary, ZRMergePolicyResetAndOverwrite, &included, &changed);
    publication->setTemporaryPropertiesUsingDictionaryRepresentation(dictionary);

    if (handleDuplicates) {
        const QList<Publication> duplicates = controller->duplicatesForPublication(publication);
        for (const Publication& duplicate : duplicates) {
            // The search may return the new publication itself, as the same object or as another
            // one with the same uuid. The first other entry wins.
            if (!duplicate || duplicate == publication || duplicate->uuid() == publication->uuid())
                continue;
            // A lasting publication was already created above, so it has to be removed or the
            // library would hold both copies. A temporary one needs no such step.
            if (!publication->temporary())
                controller->deleteObject(publication);
            // The origin is tied to the publication that stays, so the next import of this record
            // is found by the mapping at the start.
            if (recordsOrigin)
                recordImportOrigin(duplicate->uuid(), uuid, globalID);
            if (outcome)
                *outcome = Outcome::Duplicate;
            return duplicate;
        }
    }

    if (recordsOrigin) {
        // The persistent copy made above is the one stored: it keeps its row
        // and gains its relations (it has none yet), so one record gives one
        // row.
        const Publication added = controller->addPublicationToLibrary(publication, preservesUUIDs, true);
        if (!added)
            return nullptr;
        // The uuid for the mapping is read from the publication that was answered, not from the
        // one passed in.
        publication = added;
        recordImportOrigin(publication->uuid(), uuid, globalID);
        if (outcome)
            *outcome = Outcome::Added;
    } else {
        // Without an origin to record, a lasting publication is just saved and a temporary one is
        // left unsaved. The publication's own flag decides here, not temporaryIfNew.
        if (!publication->temporary())
            publication->save();
        if (outcome)
            *outcome = publication->temporary() ? Outcome::Temporary : Outcome::Added;
    }
    return publication;
}

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::publicationFromTemporaryDictionary(
    const QVariantMap& dictionary, const QString& uuid, const QString& globalID, Publication* matching,
    bool temporaryIfNew)
{
    // The short form searches for duplicates and doesn't keep the given uuid for a new
    // publication, so that uuid serves only for the lookup and the mapping.
    return publicationFromTemporaryDictionary(dictionary, uuid, globalID, matching, true, temporaryIfNew, false);
}

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::publicationFromInkwrightDictionary(
    const QVariantMap& record, const QString& uuid, const QString& globalID, Publication* matching,
    bool handleDuplicates, bool temporaryIfNew, bool preservesUUIDs, Outcome* outcome)
{
    // Only the form of the input differs: after conversion the same rules hold, including that
    // type and subtype must be present in the converted dictionary.
    return publicationFromTemporaryDictionary(ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(record),
        uuid, globalID, matching, handleDuplicates, temporaryIfNew, preservesUUIDs, outcome);
}

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::publicationFromInkwrightDictionary(
    const QVariantMap& record, const QString& uuid, const QString& globalID, Publication* matching,
    bool temporaryIfNew)
{
    return publicationFromInkwrightDictionary(record, uuid, globalID, matching, true, temporaryIfNew, false);
}

void ZRRecordDictionaryParsing::recordImportOrigin(
    const QString& libraryUUID, const QString& remoteUUID, const QString& sourceLibraryID)
{
    // Does nothing, without notice, when the controller or its sync controller is missing. A later
    // import then has only the uuid and the duplicate search to recognise the record.
    const auto controller = publicationsController();
    const auto sync = controller ? std::dynamic_pointer_cast<ZRSyncController>(controller->syncController()) : nullptr;
    if (sync)
        sync->newSyncEventOfType(0, ZRSyncEventSubtypeImportMapping, libraryUUID, remoteUUID, sourceLibraryID);
}

// --- Files

ZRRecordDictionaryParsing::Publication ZRRecordDictionaryParsing::firstPublicationMatchingPDFDictionary(
    const QVariantMap& description, ZRPublicationsController& controller)
{
    const QString uuid = description.value(QStringLiteral("uuid")).toString();
    const QString md5 = description.value(QStringLiteral("md5")).toString();
    const QString fingerprint = description.value(QStringLiteral("fingerprint")).toString();
    // All three values are required, although the uuid takes no part in the comparison below.
    if (uuid.isEmpty() || md5.isEmpty() || fingerprint.isEmpty())
        return nullptr;
    // Checks the controller's candidates against their actual file, so one without a PDF, or whose
    // file carries another value, is passed over. The first that fits is taken.
    const auto firstWithFile = [](const QList<Publication>& candidates, const auto& matches) -> Publication {
        for (const Publication& candidate : candidates) {
            const auto file = candidate ? std::dynamic_pointer_cast<ZRPDF>(candidate->pdf()) : nullptr;
            if (file && matches(*file))
                return candidate;
        }
        return nullptr;
    };
    const QList<Publication> byDigest = controller.publicationsWithMD5(md5);
    // Digest hits settle the answer alone: if there are candidates but none passes the check, the
    // result is null and the fingerprint is not tried. The fingerprint is used only when the
    // digest finds no publication.
    if (!byDigest.isEmpty())
        return firstWithFile(byDigest, [&md5](const ZRPDF& file) { return file.md5() == md5; });
    return firstWithFile(controller.publicationsWithFingerPrint(fingerprint),
        [&fingerprint](const ZRPDF& file) { return file.fingerprint() == fingerprint; });
}
