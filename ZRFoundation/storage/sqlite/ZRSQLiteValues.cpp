#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <sqlite3.h>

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
        const QJsonDocument document = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
        return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    }
    case QMetaType::QByteArray:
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
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, index)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, index)));
    }
    default:
        return {};
    }
}

QDateTime dateFromTimeInterval(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QString boundTextList(const QStringList& texts)
{
    // Texts of printable ASCII without quote or backslash (uuids, mostly)
    // are their own JSON strings: the list is written as it stands, without
    // a JSON document of thousands of values in between.
    qsizetype size = 2;
    for (const QString& text : texts) {
        for (const QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('"') || c == QLatin1Char('\\'))
                return QString::fromUtf8(
                    QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
        }
        size += text.size() + 3;
    }
    QString list;
    list.reserve(size);
    list += QLatin1Char('[');
    for (const QString& text : texts) {
        if (list.size() > 1)
            list += QLatin1Char(',');
        list += QLatin1Char('"');
        list += text;
        list += QLatin1Char('"');
    }
    list += QLatin1Char(']');
    return list;
}

QString inBoundTextList(const QString& column)
{
    return QStringLiteral("%1 IN (SELECT value FROM json_each(?))").arg(column);
}

QString tableOfQuery(const QString& query)
{
    const qsizetype from = query.indexOf(QLatin1String(" FROM "), 0, Qt::CaseSensitive);
    if (from < 0)
        return {};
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
