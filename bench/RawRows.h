#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <sqlite3.h>

#include <vector>

namespace bench {

// The names of a prepared statement's result columns.
inline QStringList rawColumnNames(sqlite3_stmt* statement)
{
    QStringList names;
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
    return names;
}

// Every row the prepared statement answers, as a map of its columns that are
// not NULL, with nothing but sqlite3_* calls; the statement is reset after.
inline std::vector<QVariantMap> readRawRows(sqlite3_stmt* statement, const QStringList& names, std::size_t expected)
{
    std::vector<QVariantMap> rows;
    rows.reserve(expected);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantMap row;
        for (int i = 0; i < names.size(); ++i) {
            if (sqlite3_column_type(statement, i) != SQLITE_NULL)
                row.insert(names.at(i), zr::storage::columnValue(statement, i));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    return rows;
}

// The raw baseline of the load benchmarks: each Publication row into the values
// a stored object holds (a map of the columns that are not NULL, dates for the
// "_at"/"_date" columns), with nothing but sqlite3_* calls.
inline std::vector<QVariantMap> loadRawPublicationRows(sqlite3* db, std::size_t expected)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Publication;", -1, &statement, nullptr);
    const QStringList names = rawColumnNames(statement);
    const int columns = int(names.size());
    std::vector<QVariantMap> loaded;
    loaded.reserve(expected);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantMap row;
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(statement, i) == SQLITE_NULL)
                continue;
            const QString& name = names.at(i);
            if (sqlite3_column_type(statement, i) == SQLITE_FLOAT
                && (name.endsWith(QLatin1String("_at")) || name.endsWith(QLatin1String("_date"))))
                row.insert(name, zr::storage::dateFromTimeInterval(sqlite3_column_double(statement, i)));
            else
                row.insert(name, zr::storage::columnValue(statement, i));
        }
        loaded.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return loaded;
}

} // namespace bench
