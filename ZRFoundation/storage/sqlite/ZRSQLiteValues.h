#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3_stmt;

// Conversions between SQLite column values and property values, shared by the
// statements and result sets of the storage layer.
namespace zr::storage {

// The text a value binds as when it has no SQLite type of its own: numbers as
// their decimal text, URLs as their address, lists and maps as compact JSON.
QString descriptionOfValue(const QVariant& value);

// The value of one column of the current row: INTEGER as qint64, FLOAT as
// double, TEXT as QString, BLOB as QByteArray (a copy), NULL as an invalid QVariant.
QVariant columnValue(sqlite3_stmt* statement, int index);

// Seconds since 1970 as a UTC date, to the millisecond.
QDateTime dateFromTimeInterval(double seconds);

// The table a query reads, which names the class of the objects its rows
// become: the word after the first upper-case " FROM ", up to a blank, else
// up to ";", else to the end; empty without " FROM ".
QString tableOfQuery(const QString& query);

// A list of texts bound as one parameter, as compact JSON that a statement
// reads back with json_each: one statement for any number of values, within
// SQLite's bound on parameters.
QString boundTextList(const QStringList& texts);
// The test "<column> IN (SELECT value FROM json_each(?))" for such a list.
QString inBoundTextList(const QString& column);

} // namespace zr::storage
