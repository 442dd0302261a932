/*
 * Reads a table's kind, columns and foreign keys from SQLite's catalogue and answers name lookups
 * from that copy. load runs three queries in turn, and the last two use the spelling that the
 * first one found. Schema and table names travel as bound parameters, so they need no quoting.
 * Nothing refreshes a loaded TableSchema, so load must run again after the schema changes.
 */
#include "mergeloom/TableSchema.h"

#include "mergeloom/sqlite3pp/query.h"

#include <algorithm>
#include <cctype>

namespace trigger {

namespace {

// Upper case of the ASCII letters only, as SQLite folds names (std::toupper would follow the locale).
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

} // namespace

std::string TableSchema::nameKey(const std::string& name)
{
    return upper(name);
}

bool TableSchema::isBookkeepingTable(const std::string& name)
{
    // The names below are in upper case, so the argument has to be folded first: "ChangeLog"
    // becomes "CHANGELOG" and matches.
    const std::string key = nameKey(name);
    return key == "CHANGELOG" || key == "REVISIONLOG" || key == "METADATA" || key == "LOCALMETADATA";
}

TableSchema TableSchema::load(sqlite3pp::database& db, const std::string& schema, const std::string& table)
{
    TableSchema result;
    // The name asked for stays when the catalogue has no row for it; kind_ is then empty and load
    // returns before reading columns.
    result.name_ = table;
    {
        // The same table name can exist in main and in an attached database, so the rows are
        // narrowed to one schema.
        sqlite3pp::query entry(db, "SELECT name, type FROM pragma_table_list(?) WHERE schema = ?");
        entry.bind_all(table, schema);
        for (const auto& row : entry) {
            result.name_ = row.get(0).value_or(table);
            result.kind_ = row.get(1).value_or("");
        }
    }
    // exists() looks at columns_, so a view or virtual table that leaves here answers false there
    // while kind() still tells what it is.
    if (result.kind_ != "table") {
        return result;
    }
    sqlite3pp::query columns(db, "SELECT name, type, pk FROM pragma_table_info(?, ?) ORDER BY cid");
    columns.bind_all(result.name_, schema);
    int keyColumns = 0;
    std::string keyName;
    std::string keyType;
    for (const auto& row : columns) {
        const std::string name = row.get(0).value_or("");
        result.columns_.push_back(name);
        // pk is the column's position in the primary key counted from 1, and 0 outside it. PRIMARY
        // KEY(a, b) gives 1 and 2, so keyColumns ends at 2 and no integer key is recorded.
        if (row.get_int64(2) > 0) {
            ++keyColumns;
            keyName = name;
            keyType = upper(row.get(1).value_or(""));
        }
    }
    // Only a single-column key declared exactly INTEGER aliases the row id.
    if (keyColumns == 1 && keyType == "INTEGER") {
        result.integerKey_ = keyName;
    }
    // A key over several columns comes as one row per column, so FOREIGN KEY(a, b) becomes two
    // ForeignKey entries, next to each other because of the order.
    sqlite3pp::query keys(db,
        "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?, ?) "
        "ORDER BY id, seq");
    keys.bind_all(result.name_, schema);
    for (const auto& row : keys) {
        ForeignKey key;
        key.column = row.get(0).value_or("");
        key.parentTable = row.get(1).value_or("");
        key.parentColumn = row.get(2).value_or("uuid");
        if (key.parentColumn.empty()) {
            key.parentColumn = "uuid";
        }
        key.onDelete = upper(row.get(3).value_or("NO ACTION"));
        result.foreignKeys_.push_back(std::move(key));
    }
    return result;
}

std::vector<std::string> TableSchema::tableNames(sqlite3pp::database& db, const std::string& schema)
{
    std::vector<std::string> names;
    // An underscore is a wildcard in LIKE; escaped, it stands for itself, so "sqlite_sequence" is
    // left out but a table named "sqliteX" is kept.
    sqlite3pp::query tables(db,
        "SELECT name FROM pragma_table_list WHERE schema = ? AND type = 'table' "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    tables.bind_all(schema);
    for (const auto& row : tables) {
        names.push_back(row.get(0).value_or(""));
    }
    return names;
}

std::string TableSchema::columnNamed(const std::string& column) const
{
    const std::string wanted = upper(column);
    for (const auto& name : columns_) {
        if (upper(name) == wanted) {
            return name;
        }
    }
    return {};
}

std::vector<std::string> TableSchema::portableColumns() const
{
    std::vector<std::string> result;
    for (const auto& column : columns_) {
        // An exact comparison is enough, since integerKey_ was copied from the same catalogue row
        // as its entry in columns_.
        if (column != integerKey_) {
            result.push_back(column);
        }
    }
    return result;
}

} // namespace trigger
