#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QVariantMap>

#include <optional>

// The user information of a distributed notification as bytes on the bus.
//
// Only property-list values cross processes: strings, booleans, integers, reals,
// dates, data, arrays and dictionaries with string keys, nested to at most
// `maximumDepth` levels. Each value comes back with the type it went in with:
// QString, bool, int, uint, qlonglong, qulonglong, double, float, QDateTime (in
// UTC, to the millisecond), QByteArray, QVariantList and QVariantMap. Other
// integer types travel as qlonglong or qulonglong, a QStringList as a list of
// strings and a QVariantHash as a dictionary.
//
// Encoding, big-endian: one format byte (1), then the dictionary as a value.
// A value is a tag byte and its body: string (QDataStream QString), bool
// (quint8), int32, uint32, int64, uint64, double, float, date (int64
// milliseconds since 1970 UTC), data (QDataStream QByteArray), array (uint32
// count, values), dictionary (uint32 count, then key string and value pairs).
//
// Anything may arrive on the session bus, so decoding checks every length and
// tag and refuses the whole payload rather than guess.
class ZRNotificationPayload {
public:
    static constexpr int maximumDepth = 64;

    // An empty dictionary encodes to an empty array, which decodes to an empty
    // dictionary again. Fails (nullopt and `error`) on a value of another kind,
    // naming where it sits, such as "userInfo.Documents[2]".
    static std::optional<QByteArray> encode(const QVariantMap& userInfo, ZRError* error = nullptr);

    static std::optional<QVariantMap> decode(const QByteArray& bytes, ZRError* error = nullptr);
};
