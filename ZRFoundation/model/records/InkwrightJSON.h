#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Conversions of nested dictionaries and arrays between the stored form of a
// record (dates as QDateTime, composed dates as their string code) and its JSON
// form (dates as numbers or texts), and the record date format of the online
// service. All conversions change the container they are given, in place.
namespace zr {

// The record date format: "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in the Gregorian
// calendar, locale en_US_POSIX, in the default time zone, e.g.
// "2024-03-01T15:05:09.250+0100".
inline const QString ZRRecordDateFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.SSSZ");

// A date in the record date format; null for an invalid date. One formatter is
// shared by all threads (its uses are serialised).
QString recordDateString(const QDateTime& date);
// The moment a text in the record date format names (in UTC); invalid when the
// whole text does not read as that format.
QDateTime dateFromRecordDateString(const QString& text);

// Answers the JSON value of a date; an invalid QVariant drops the date.
using JSONDateTransformer = std::function<QVariant(const QDateTime&)>;

// The date's seconds since 1 January 1970 UTC with fraction (a double); no
// value for an invalid date.
QVariant jsonSecondsSince1970(const QDateTime& date);
// The date in the record date format; no value for an invalid date.
QVariant jsonRecordDateString(const QDateTime& date);

// Stored form to JSON form, recursively: every date becomes the transformer's
// value (an entry without one is removed). With `convertComposedDates`, a
// composed-date string code under a key ending "_at" or "_date" (and, in
// arrays, every string element that is one) becomes its date at GMT, through
// the transformer; a code that names no moment stays.
void convertToJSONEncodable(
    QVariantMap& dictionary, const JSONDateTransformer& transformer, bool convertComposedDates = false);
void convertToJSONEncodable(
    QVariantList& array, const JSONDateTransformer& transformer, bool convertComposedDates = false);

// JSON form to stored form. In a dictionary, recursively:
// - null stays;
// - under a key ending "_at" or "_date", a number is read as seconds since
//   1970 and a text that is not a composed-date code in the record date
//   format; whatever is then neither a date nor a composed-date code is
//   removed;
// - under a key beginning "is_", a text is read as a number, and removed when
//   it is none.
// In an array only the dictionaries among the elements are converted.
void convertToManagedObjectEncodable(QVariantMap& dictionary);
void convertToManagedObjectEncodable(QVariantList& array);

// The JSON text (UTF-8) of a dictionary or array in the JSON form: compact, or
// indented with `prettyPrinted`. Values that JSON cannot carry (dates, raw
// bytes, numbers that are not finite, other types) make it fail: none, with
// `error` naming the first such value by its key path.
std::optional<QByteArray> jsonData(const QVariant& object, bool prettyPrinted, ZRError* error = nullptr);

} // namespace zr
