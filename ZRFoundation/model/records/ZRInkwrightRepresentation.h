#pragma once

#include "ZRFoundation/model/records/ZRInkwrightLevelOfDetail.h"
#include "platform/core/ZRError.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRManagedObject;
class ZRManagedObjectClass;

// Inkwright, the system's own JSON form of a library record: the archive
// package, the metadata uploaded with files, the full-text index's metadata,
// the online service and the anonymised export all write it, and the archive
// importer reads it back into the import dictionary of a temporary publication.
//
// A record is a JSON object of the record's columns (its dictionary
// representation without the extensible properties), dates as seconds since
// 1970 (or, for the online service, as texts in the record date format),
// composed dates as their string codes. A publication's record also nests its
// container ("bundle") and its authors, and carries its temporary import lists
// under their record keys:
//
//   tempBundleDict -> bundle          tempKeywordArray    -> keywords
//   tempAuthorArray -> authors        tempTagArray        -> tags
//   tempEditorArray -> editors        tempAnnotationArray -> annotations
//   tempPhotographerArray -> photographers
//   tempTranslatorArray   -> translators
//
// A stored object counts as a publication when it also answers
// ZRPublicationProtocol and ZRPublicationRecordAccess; its temporary lists are
// taken from its extensible properties.
//
// All operations work on values the caller owns and may run on any thread.
class ZRInkwrightRepresentation {
public:
    ZRInkwrightRepresentation() = delete;

    // --- Records of stored objects

    // The record with dates as seconds since 1970.
    static QVariantMap inkwrightRepresentation(const ZRManagedObject& object);
    // The record with dates in the record date format.
    static QVariantMap tomelyOnlineInkwrightRepresentation(const ZRManagedObject& object);
    // The record at a level of detail; a publication's with its container and
    // authors.
    static QVariantMap inkwrightRepresentationFilteredToLevelOfDetail(
        const ZRManagedObject& object, ZRInkwrightLevelOfDetail level);
    // Level 2 answers the record unchanged; levels 0 and 1 leave out the
    // class's archive exclusions and every empty text, array or dictionary.
    // Any other level throws ZRInvalidStateException.
    static QVariantMap filterInkwrightRepresentation(
        const QVariantMap& representation, const ZRManagedObjectClass& objectClass, ZRInkwrightLevelOfDetail level);
    // Levels 0 and 1.
    static QVariantMap publicInkwrightRepresentation(const ZRManagedObject& object);
    static QVariantMap archiveInkwrightRepresentation(const ZRManagedObject& object);
    // The online-service record at level 1 (without container or authors).
    static QVariantMap archiveTomelyOnlineInkwrightRepresentation(const ZRManagedObject& object);
    // The compact JSON text of inkwrightRepresentation; none (with `error`
    // filled) when the record holds a value JSON cannot carry.
    static std::optional<QString> inkwrightJSONRepresentation(const ZRManagedObject& object, ZRError* error = nullptr);
    // The public record without the top-level "uuid", "rowUID", "created_at",
    // "updated_at", "imported_date" and "location" (nested records keep theirs).
    static QVariantMap anonymisedDictionaryRepresentation(const ZRManagedObject& object);

    // --- Publications

    // The publication's record at the level. A container, and a publication
    // that other publications belong to, answer their record alone when they
    // have a controller. Otherwise, with `includeBundles`, "bundle" is the
    // container's record at the same level (without its own container), or
    // the temporary container dictionary in record form; "authors" is the
    // authors' archive records, or the temporary author dictionaries in record
    // form, set only when there are any.
    static QVariantMap inkwrightRepresentationFilteredToLevelOfDetail(
        const ZRManagedObject& publication, ZRInkwrightLevelOfDetail level, bool includeBundles);

    // --- Conversion between records and import dictionaries

    // A record read into the import dictionary of the importers: the record
    // keys of the table above back to the temporary keys, the identifier lists
    // into "tempPropertyDict", "tempURLDict" and "tempRepositoryDict", dates and
    // "is_" values read. Values of the wrong shape are dropped.
    static QVariantMap convertInkwrightToDictionaryRepresentation(const QVariantMap& record);
    // The temporary keys of a dictionary moved to their record keys; a stored
    // container reference under "bundle" is removed.
    static QVariantMap convertDictionaryToInkwrightRepresentation(const QVariantMap& dictionary);
    // A copy of a dictionary (or array); none for any other value.
    static std::optional<QVariantMap> handleUnsafeDictionary(const QVariant& value);
    static std::optional<QVariantList> handleUnsafeArray(const QVariant& value);
    // Keyword elements: a text becomes {"name": text}, a dictionary stays,
    // anything else is dropped.
    static QVariantList handleUnsafeKeywordArray(const QVariantList& keywords);

    // --- Anonymised export

    // {"publications": [anonymised records], "auxiliary-data": auxiliaryData}
    // as indented JSON, the auxiliary data only when it has content. The
    // publications are sorted newest publication date first (undated last),
    // then by publication string, canonical title and full author string,
    // ignoring case, in the user's locale. No publications answer none without
    // an error; a record JSON cannot carry answers none with `error` filled and
    // a logged warning.
    static std::optional<QString> anonymisedInkwrightJSONRepresentationForPublications(
        const QList<std::shared_ptr<ZRManagedObject>>& publications, const QVariantMap& auxiliaryData,
        ZRError* error = nullptr);
};
