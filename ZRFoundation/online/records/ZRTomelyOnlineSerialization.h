#pragma once

#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "platform/core/ZRError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRPublication;
class ZRPublicationsController;

// The extensible properties of a publication that carry its online identity.
// (ZRTomelyOnlinePublicUUIDKey, "public_uuid", is the collections' own.)
inline const QString ZRTomelyOnlineVersionKey = QStringLiteral("online_version");
// Hosted supplements are written under one source and numbered when read.
inline const QString ZRTomelyOnlineHostedSupplementSource = QStringLiteral("com.halvorsek.hosted.supplement");

// Converts between a library publication and the JSON record the online
// service keeps for it, and computes the JSON patches that carry local edits
// of a record to the service. No state; everything runs on the caller's
// thread.
//
// Records come from a server and are hostile: nesting is bounded by
// maximumRecordDepth (sanitizing drops what lies deeper, reading refuses such
// a record, patching replaces a deeper object whole), and numbers compare by
// value without going through doubles, so integers beyond 2^53 are never
// rounded.
class ZRTomelyOnlineSerialization {
public:
    ZRTomelyOnlineSerialization() = delete;

    // Levels of objects and arrays below the record itself.
    static constexpr int maximumRecordDepth = 64;

    // --- The record form

    // The record of the publication, sanitized. A search result of a saved
    // search is written through a stored copy that is removed again on every
    // path. The copy goes into the given library (the default library's
    // publications controller unless one is given).
    static QJsonObject serializePublication(const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZRPublicationsController>& library = nullptr);
    // A new temporary publication carrying the record's values; null (with
    // `error` filled) for a record nested deeper than maximumRecordDepth.
    static std::shared_ptr<ZRPublication> deserialize(
        const QJsonObject& record, const QString& subsection, ZRError* error = nullptr);
    static std::shared_ptr<ZRPublication> deepTemporaryCopyOfPublication(
        const std::shared_ptr<ZRPublication>& publication, const QString& subsection);
    // Writes the record's values into the stored publication and saves it;
    // `changedProperties` gets what the merge changed. NO when the record is
    // refused or the save fails.
    static bool mergeValuesFromSerializedDictionary(const QJsonObject& record,
        const std::shared_ptr<ZRPublication>& publication, const QString& subsection,
        QStringList* changedProperties = nullptr, ZRError* error = nullptr);
    // The imported date from "created_at" of the converted record, the
    // publication's own dates or now (see the .cpp for the thresholds).
    static void ensureCorrectDatesForPublication(
        const std::shared_ptr<ZRPublication>& publication, const QVariantMap& inkwrightDict);
    // The service's version of a record: a whole number from 0 to 2^53, else none.
    static std::optional<qint64> recordVersion(const QJsonValue& value);

    // --- Sanitizing

    // Without keys holding ".", without "uuid", "subsection" and
    // "searchresult", without nulls, and without array entries whose
    // "source_id" is "subsection", at every depth.
    static QJsonObject sanitizeDictionary(const QJsonObject& dictionary);
    static QJsonArray sanitizeArray(const QJsonArray& array);
    // Whether no object or array lies more than `limit` levels below the value.
    static bool depthIsWithin(const QJsonValue& value, int limit);

    // --- Patches

    // Deep equality of JSON values: numbers by value (1 equals 1.0, an
    // integer beyond 2^53 differs from the double next to it), booleans apart
    // from numbers.
    static bool jsonValuesEqual(const QJsonValue& a, const QJsonValue& b);
    // {"op": "test", "path": "_version", "value": version} and then the
    // entries of the prefix form.
    static QJsonArray createPatchBetween(const QJsonObject& oldRecord, const QJsonObject& newRecord, qint64 version);
    // "add" and "replace" entries (nested objects recursed into, arrays
    // replaced whole, "_version" skipped) before the "remove" entries of each
    // level (a "_version" only the old record has is removed). Paths are the
    // keys joined with full stops after the prefix.
    static QJsonArray createPatchBetween(
        const QJsonObject& oldDictionary, const QJsonObject& newDictionary, const QString& prefix);
    // Replaces the first version test with one of the new version.
    static void rewritePatch(QJsonArray& patch, qint64 version);
};
