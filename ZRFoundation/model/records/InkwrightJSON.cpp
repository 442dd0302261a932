/*
 * Moves record values between their in-memory form and JSON. On the way out,
 * convertToJSONEncodable replaces dates through a caller's transformer, and jsonData then checks
 * the whole tree before writing bytes. On the way in, convertToManagedObjectEncodable uses the key
 * names to turn numbers and texts back into dates and flags. The map and list overloads call each
 * other to reach nested values and change their argument in place. Record date texts in both
 * directions pass through one shared formatter guarded by a lock.
 */
#include "ZRFoundation/model/records/InkwrightJSON.h"

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"

#include <QJsonDocument>
#include <QLocale>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace zr {

namespace {

// Goes by the stored type, so an empty QString or an invalid QDateTime inside a variant still
// counts as a value. The converters below read a null from a transformer as "drop this entry".
bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

// Tests the type only. An invalid QDateTime passes too, and the transformer decides what becomes
// of it.
bool isDate(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QDateTime;
}

bool isText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}

// Booleans are not numbers here: JSON keeps true and false apart from 1 and 0.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Matches the end of the key, case-sensitively: "created_at" and "issue_date" are date keys, a
// plain "date" is not.
bool isDateKey(const QString& key)
{
    return key.endsWith(QLatin1String("_at")) || key.endsWith(QLatin1String("_date"));
}

// The type comes first because toString() would also turn a number into text, and a plain number
// could then be taken for a code.
bool isComposedDateCode(const QVariant& value)
{
    return isText(value) && ZRComposedDate::isValidComposedDate(value.toString());
}

// The moment of a composed-date code; none for a code without a year.
std::optional<QDateTime> composedDateMoment(const QString& code)
{
    const std::optional<ZRComposedDate> composed = ZRComposedDate::composedDateWithStringCode(code);
    if (!composed)
        return std::nullopt;
    return composed->dateInGMT();
}

// A number in the C conventions (the form JSON writers use); none when the text
// is no number.
std::optional<QVariant> numberFromText(const QString& text)
{
    // Integers are tried first so that large ones keep all their digits, which a double would lose
    // above 2^53. "1" gives the integer 1, "1.5" the double 1.5, and "nan" or "inf" gives none.
    bool ok = false;
    const qlonglong integer = QLocale::c().toLongLong(text, &ok);
    if (ok)
        return QVariant(integer);
    const double number = QLocale::c().toDouble(text, &ok);
    if (ok && std::isfinite(number))
        return QVariant(number);
    return std::nullopt;
}

// Holds the single ICU formatter for record dates. Formatting and parsing both work on the
// formatter's calendar, so each call takes the lock. If ICU setup fails, the object still exists,
// but format returns a null string and parse an invalid date.
class RecordDateFormatter {
public:
    static RecordDateFormatter& shared()
    {
        static RecordDateFormatter formatter;
        return formatter;
    }

    QString format(const QDateTime& date)
    {
        const std::lock_guard lock(m_lock);
        if (!m_format)
            return {};
        icu::UnicodeString text;
        // UDate is a double counting milliseconds since 1970, the same unit and origin as Qt's
        // value, so no scaling is needed.
        m_format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
        // Both libraries store UTF-16 in 16-bit units, which is why the pointer can be
        // reinterpreted. QString copies the characters, so the result outlives the local text.
        return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }

    QDateTime parse(const QString& text)
    {
        const std::lock_guard lock(m_lock);
        if (!m_format || text.isEmpty())
            return {};
        const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        icu::ParsePosition position(0);
        const UDate moment = m_format->parse(source, position);
        // A text with anything after the date is not a record date.
        if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
            return {};
        // The result is in UTC whatever zone applied to the text; the moment is kept, the zone is
        // not.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(moment)), Qt::UTC);
    }

private:
    RecordDateFormatter()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale posix("en_US_POSIX");
        auto format = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString(
                reinterpret_cast<const UChar*>(ZRRecordDateFormat.utf16()), int32_t(ZRRecordDateFormat.size())),
            posix, status);
        // Returning here leaves m_format null, which is the state format and parse test for.
        if (U_FAILURE(status))
            return;
        // The POSIX locale may name another calendar on some systems; the
        // format is defined in the Gregorian one.
        auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), posix, status);
        // The default time zone is captured in this calendar once, at first use; a later change of
        // the system zone does not reach the formatter.
        if (U_FAILURE(status))
            return;
        // The format takes ownership of the calendar, hence release(). This must come before
        // setLenient, because leniency is kept in the calendar and a calendar adopted later would
        // bring back the lenient default.
        format->adoptCalendar(calendar.release());
        // A lenient parser would read "2024-13-45..." as some other day.
        format->setLenient(false);
        m_format = std::move(format);
    }

    std::mutex m_lock;
    // Set once, as the constructor's last step, so it is either fully configured or null.
    std::unique_ptr<icu::SimpleDateFormat> m_format;
};

// A type without a name gets a placeholder, so the error message has no gap.
QString typeName(const QVariant& value)
{
    return QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "unknown");
}

// Declared early because this function and the template below call each other.
bool isJSONEncodable(const QVariant& value, const QString& path, QString* failedPath, QString* failedType);

// Whether JSON can carry every value of a map or hash; each value's path is the
// dictionary's path and its key.
template <class Dictionary>
bool entriesAreJSONEncodable(
    const Dictionary& dictionary, const QString& path, QString* failedPath, QString* failedType)
{
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        // Paths grow on the way down: for {"a": {"b": [1, NaN]}} the failure is reported at
        // "a.b[1]". A top-level key gets no leading dot.
        const QString child = path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key();
        if (!isJSONEncodable(it.value(), child, failedPath, failedType))
            return false;
    }
    return true;
}

// Whether JSON can carry the value; `path` names the first value it cannot.
bool isJSONEncodable(const QVariant& value, const QString& path, QString* failedPath, QString* failedType)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no form for NaN or infinity, so these leave the switch and are reported like an
        // unsupported type.
        if (std::isfinite(value.toDouble()))
            return true;
        break;
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!isJSONEncodable(list.at(i), QStringLiteral("%1[%2]").arg(path).arg(i), failedPath, failedType))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap:
        return entriesAreJSONEncodable(value.toMap(), path, failedPath, failedType);
    case QMetaType::QVariantHash:
        return entriesAreJSONEncodable(value.toHash(), path, failedPath, failedType);
    // A QDateTime ends up here, so dates have to go through convertToJSONEncodable before jsonData
    // will accept them. The recursion stops at the first failure, so the two outputs describe that
    // value and not its parents.
    default:
        break;
    }
    *failedPath = path;
    *failedType = typeName(value);
    return false;
}

} // namespace

QString recordDateString(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return RecordDateFormatter::shared().format(date);
}

QDateTime dateFromRecordDateString(const QString& text)
{
    return RecordDateFormatter::shared().parse(text);
}

// Keeps the milliseconds as a fraction: 1500 ms gives 1.5. An invalid date gives an invalid
// variant, which the converters take as a request to drop the entry.
QVariant jsonSecondsSince1970(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return QVariant(double(date.toMSecsSinceEpoch()) / 1000.0);
}

QVariant jsonRecordDateString(const QDateTime& date)
{
    const QString text = recordDateString(date);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void convertToJSONEncodable(QVariantMap& dictionary, const JSONDateTransformer& transformer, bool convertComposedDates)
{
    // The keys are copied first because the loop removes entries, which would upset an iteration
    // over the map itself.
    const QStringList keys = dictionary.keys();
    for (const QString& key : keys) {
        // A reference into the map; it dangles once the key is removed, so no branch touches it
        // after remove().
        QVariant& value = dictionary[key];
        if (isDate(value)) {
            const QVariant converted = transformer(value.toDateTime());
            if (isNullValue(converted))
                dictionary.remove(key);
            else
                value = converted;
        } else if (convertComposedDates && isDateKey(key) && isComposedDateCode(value)) {
            // Only texts under date keys get this far, so a title that happens to look like a code
            // stays a title. A code that yields no moment is left as text.
            const std::optional<QDateTime> moment = composedDateMoment(value.toString());
            if (!moment)
                continue;
            const QVariant converted = transformer(*moment);
            if (isNullValue(converted))
                dictionary.remove(key);
            else
                value = converted;
        } else if (value.metaType().id() == QMetaType::QVariantMap) {
            QVariantMap nested = value.toMap();
            convertToJSONEncodable(nested, transformer, convertComposedDates);
            value = nested;
        } else if (value.metaType().id() == QMetaType::QVariantList
            || (convertComposedDates && value.metaType().id() == QMetaType::QStringList)) {
            // A string list is entered only when codes are to be converted, since it can hold no
            // QDateTime. toList() turns it into variants so that the list overload can handle it.
            QVariantList nested = value.toList();
            convertToJSONEncodable(nested, transformer, convertComposedDates);
            value = nested;
        }
    }
}

// Builds a new list, because elements whose transformer gives null are left out and later ones
// move up. Elements have no key, so with convertComposedDates set, each text that is a valid code
// is a candidate.
void convertToJSONEncodable(QVariantList& array, const JSONDateTransformer& transformer, bool convertComposedDates)
{
    QVariantList converted;
    converted.reserve(array.size());
    for (const QVariant& element : std::as_const(array)) {
        if (isDate(element)) {
            const QVariant value = transformer(element.toDateTime());
            if (!isNullValue(value))
                converted.append(value);
        } else if (convertComposedDates && isComposedDateCode(element)) {
            const std::optional<QDateTime> moment = composedDateMoment(element.toString());
            if (!moment) {
                converted.append(element);
                continue;
            }
            const QVariant value = transformer(*moment);
            if (!isNullValue(value))
                converted.append(value);
        } else if (element.metaType().id() == QMetaType::QVariantMap) {
            QVariantMap nested = element.toMap();
            convertToJSONEncodable(nested, transformer, convertComposedDates);
            converted.append(nested);
        } else if (element.metaType().id() == QMetaType::QVariantList
            || (convertComposedDates && element.metaType().id() == QMetaType::QStringList)) {
            QVariantList nested = element.toList();
            convertToJSONEncodable(nested, transformer, convertComposedDates);
            // The explicit QVariant keeps the nested list as one element; appending the list
            // directly would choose the overload that joins its elements to the outer list.
            converted.append(QVariant(nested));
        } else {
            converted.append(element);
        }
    }
    array = std::move(converted);
}

void convertToManagedObjectEncodable(QVariantMap& dictionary)
{
    const QStringList keys = dictionary.keys();
    for (const QString& key : keys) {
        QVariant& value = dictionary[key];
        // Nulls stay in place even under date keys, where the check further down would otherwise
        // remove them.
        if (isNullValue(value))
            continue;
        if (value.metaType().id() == QMetaType::QVariantMap) {
            QVariantMap nested = value.toMap();
            convertToManagedObjectEncodable(nested);
            value = nested;
        } else if (value.metaType().id() == QMetaType::QVariantList) {
            QVariantList nested = value.toList();
            convertToManagedObjectEncodable(nested);
            value = nested;
        } else if (isDateKey(key)) {
            if (isNumber(value)) {
                value = zr::storage::dateFromTimeInterval(value.toDouble());
            } else if (isText(value) && !isComposedDateCode(value)) {
                // Composed-date codes were ruled out just before and remain text; only other texts
                // are tried as record dates.
                const QDateTime date = dateFromRecordDateString(value.toString());
                if (date.isValid())
                    value = date;
            }
            // Whatever is still neither a date nor a code is dropped. "abc" under "created_at"
            // fails to parse, stays text and is removed here, as is a boolean.
            if (!isDate(value) && !isComposedDateCode(value))
                dictionary.remove(key);
        } else if (key.startsWith(QLatin1String("is_")) && isText(value)) {
            // Flags that arrive as text become numbers: "1" gives 1, while "true" is no number and
            // the key is removed. Real booleans and numbers never enter this branch.
            const std::optional<QVariant> number = numberFromText(value.toString());
            if (number)
                value = *number;
            else
                dictionary.remove(key);
        }
    }
}

// Converts only the maps in the list. Other elements, nested lists included, pass through
// unchanged, as they have no key to mark them as a date or flag.
void convertToManagedObjectEncodable(QVariantList& array)
{
    QVariantList converted;
    converted.reserve(array.size());
    for (const QVariant& element : std::as_const(array)) {
        if (element.metaType().id() == QMetaType::QVariantMap) {
            QVariantMap nested = element.toMap();
            convertToManagedObjectEncodable(nested);
            converted.append(nested);
        } else {
            converted.append(element);
        }
    }
    array = std::move(converted);
}

std::optional<QByteArray> jsonData(const QVariant& object, bool prettyPrinted, ZRError* error)
{
    const int type = object.metaType().id();
    // These are the four types QJsonDocument::fromVariant accepts at the top; for others it
    // returns a null document without an error.
    const bool container = type == QMetaType::QVariantMap || type == QMetaType::QVariantHash
        || type == QMetaType::QVariantList || type == QMetaType::QStringList;
    if (!container) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("JSONWriter"), 1,
                QStringLiteral("A JSON text holds a dictionary or an array, not a value of type %1")
                    .arg(typeName(object))));
        return std::nullopt;
    }
    QString failedPath;
    QString failedType;
    // Checked beforehand because fromVariant does not report values it cannot represent. Error
    // code 2 names the place of the bad value, code 1 a wrong outermost type.
    if (!isJSONEncodable(object, QString(), &failedPath, &failedType)) {
        zrSetError(error,
            ZRError::errorWithSender(QStringLiteral("JSONWriter"), 2,
                QStringLiteral("The value of type %1 at \"%2\" cannot be written as JSON")
                    .arg(failedType, failedPath)));
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromVariant(object);
    return document.toJson(prettyPrinted ? QJsonDocument::Indented : QJsonDocument::Compact);
}

} // namespace zr
