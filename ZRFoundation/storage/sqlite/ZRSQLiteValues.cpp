/*
 * Converts between SQLite's column values and Qt values and builds small pieces of SQL text. The
 * functions keep no state between calls, so each result depends on the arguments and, for a
 * column, on the statement's current row. boundTextList and inBoundTextList belong together: the
 * second writes a test with one "?", and the JSON text from the first is what gets bound to it.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace zr::storage {

QString descriptionOfValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QStringLiteral("(null)");
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QJsonValue json = QJsonValue::fromVariant(value);
        // A JSON document holds an array or an object at its top, so lists take the first branch
        // and maps and hashes the second.
        const QJsonDocument document = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
        return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    }
    case QMetaType::QByteArray:
        // The bytes 0x01 0xff become "<01ff>", and an empty array becomes "<>".
        return QStringLiteral("<%1>").arg(QString::fromLatin1(value.toByteArray().toHex()));
    default:
        break;
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QString::fromLatin1(value.metaType().name());
}

QVariant columnValue(sqlite3_stmt* statement, int index)
{
    // The type is asked before any value is fetched, because SQLite leaves the reported type
    // undefined once a fetch has converted the column.
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: {
        // The text is fetched before its length, so that the length counts the bytes of the UTF-8
        // form. Passing the length keeps text with embedded zero characters whole.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, index)));
    }
    case SQLITE_BLOB: {
        // SQLite returns a null pointer for a blob of length zero. The result is then an empty
        // QByteArray inside a valid QVariant, still distinct from NULL.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, index)));
    }
    default:
        return {};
    }
}

QDateTime dateFromTimeInterval(double seconds)
{
    // Rounding rather than truncating keeps the nearest millisecond: 1.2346 seconds is 1234.6 ms
    // and becomes 1235, not 1234.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QString boundTextList(const QStringList& texts)
{
    // Written by hand: going through QJsonArray built a document value by
    // value and cost more than the statements that read the list. JSON asks
    // only quotes, backslashes and control characters to be escaped.
    qsizetype length = 2;
    // Each text counts two quotes and a comma. For "a" and "b" that gives 2 + 4 + 4 = 10, one more
    // than ["a","b"] needs. Escapes are not counted, so a text with many of them may make the
    // string grow again.
    for (const QString& text : texts)
        length += text.size() + 3;
    QString json;
    json.reserve(length);
    json.append(QLatin1Char('['));
    bool first = true;
    for (const QString& text : texts) {
        if (!first)
            json.append(QLatin1Char(','));
        first = false;
        json.append(QLatin1Char('"'));
        // A text with nothing to escape is appended in one piece; the loop further down is for the
        // others.
        const bool plain = std::none_of(text.cbegin(), text.cend(),
            [](QChar c) { return c.unicode() < 0x20 || c == u'"' || c == u'\\'; });
        if (plain) {
            json.append(text);
            json.append(QLatin1Char('"'));
            continue;
        }
        for (const QChar c : text) {
            const char16_t unit = c.unicode();
            if (unit == u'"' || unit == u'\\') {
                json.append(QLatin1Char('\\'));
                json.append(c);
            } else if (unit < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[unit >> 4], hex[unit & 0xf]};
                json.append(QLatin1String(escaped, sizeof escaped));
            } else {
                json.append(c);
            }
        }
        json.append(QLatin1Char('"'));
    }
    json.append(QLatin1Char(']'));
    return json;
}

QString inBoundTextList(const QString& column)
{
    // The column goes into the SQL as it stands, while the list stays a parameter. The empty list
    // "[]" yields no rows, so the test then matches nothing.
    return QStringLiteral("%1 IN (SELECT value FROM json_each(?))").arg(column);
}

QString tableOfQuery(const QString& query)
{
    const qsizetype from = query.indexOf(QLatin1String(" FROM "), 0, Qt::CaseSensitive);
    if (from < 0)
        return {};
    // The 6 skips " FROM " itself: "SELECT * FROM Tag WHERE a = ?" leaves "Tag WHERE a = ?", which
    // is then cut to "Tag".
    QString table = query.mid(from + 6);
    const qsizetype blank = table.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        table.truncate(blank);
    } else {
        const qsizetype semicolon = table.indexOf(QLatin1Char(';'));
        if (semicolon >= 0)
            table.truncate(semicolon);
    }
    return table;
}

} // namespace zr::storage
