#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <sqlite3.h>

#include <array>
#include <cstring>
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

// The honest raw baseline of the load benchmarks: each row read with one
// sqlite3_column_* call per column into a plain field of its declared type,
// as a hand-written loader fills a struct, with no map or hash per row.
// PlainLayout says, once per statement, which field each column goes to;
// PlainRow holds the fields of each type in fixed arrays, so one struct
// serves every table a benchmark reads.
struct PlainLayout {
    enum Kind : unsigned char { Text, Integer, Real, Blob };
    struct Column {
        Kind kind;
        int field;
    };
    std::vector<Column> columns;
    int texts = 0;
    int integers = 0;
    int reals = 0;
    int blobs = 0;

    // The field of the named result column among those of its kind; -1 when
    // the statement has no such column.
    int field(sqlite3_stmt* statement, const char* name) const
    {
        for (int i = 0; i < int(columns.size()); ++i) {
            if (std::strcmp(sqlite3_column_name(statement, i), name) == 0)
                return columns[i].field;
        }
        return -1;
    }
};

// Columns declared INTEGER or BOOLEAN go to integers, REAL, FLOAT, DOUBLE or
// TIMESTAMP to doubles, BLOB to bytes, the rest (TEXT, undeclared) to texts.
inline PlainLayout plainLayout(sqlite3_stmt* statement)
{
    PlainLayout layout;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char* declared = sqlite3_column_decltype(statement, i);
        const QByteArray type = QByteArray(declared ? declared : "").toUpper();
        PlainLayout::Kind kind = PlainLayout::Text;
        if (type.contains("INT") || type.contains("BOOL"))
            kind = PlainLayout::Integer;
        else if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB") || type.contains("TIME"))
            kind = PlainLayout::Real;
        else if (type.contains("BLOB"))
            kind = PlainLayout::Blob;
        int& next = kind == PlainLayout::Text ? layout.texts
            : kind == PlainLayout::Integer    ? layout.integers
            : kind == PlainLayout::Real       ? layout.reals
                                              : layout.blobs;
        layout.columns.push_back({kind, next++});
    }
    return layout;
}

template <int Texts, int Integers, int Reals, int Blobs> struct PlainRow {
    std::array<QString, Texts> text;
    std::array<qint64, Integers> integer{};
    std::array<double, Reals> real{};
    std::array<QByteArray, Blobs> blob;

    // Whether every column of the layout has a field here.
    static bool holds(const PlainLayout& layout)
    {
        return layout.texts <= Texts && layout.integers <= Integers && layout.reals <= Reals && layout.blobs <= Blobs;
    }

    // The current row of the statement into the fields; NULL reads as an
    // empty text or byte array and as 0.
    void read(sqlite3_stmt* statement, const PlainLayout& layout)
    {
        for (int i = 0; i < int(layout.columns.size()); ++i) {
            const PlainLayout::Column column = layout.columns[i];
            switch (column.kind) {
            case PlainLayout::Text:
                text[column.field] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                    sqlite3_column_bytes(statement, i));
                break;
            case PlainLayout::Integer:
                integer[column.field] = sqlite3_column_int64(statement, i);
                break;
            case PlainLayout::Real:
                real[column.field] = sqlite3_column_double(statement, i);
                break;
            case PlainLayout::Blob:
                blob[column.field] = QByteArray(
                    static_cast<const char*>(sqlite3_column_blob(statement, i)), sqlite3_column_bytes(statement, i));
                break;
            }
        }
    }
};

// Room for every column of a publication, and of the smaller tables (links,
// items, files).
using PlainPublicationRow = PlainRow<48, 24, 8, 2>;
using PlainSmallRow = PlainRow<12, 12, 6, 2>;

// Every row the prepared statement answers as plain rows; the statement is
// reset after.
template <class Row>
std::vector<Row> readPlainRows(sqlite3_stmt* statement, const PlainLayout& layout, std::size_t expected)
{
    std::vector<Row> rows;
    rows.reserve(expected);
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.emplace_back().read(statement, layout);
    sqlite3_reset(statement);
    return rows;
}

} // namespace bench
