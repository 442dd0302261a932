#pragma once

#include <string>
#include <vector>

namespace sqlite3pp {
class database;
}

namespace trigger {

// The columns and declared foreign keys of one table in one schema of a connection
// ("main", or the alias of an attached database), read from SQLite's own catalogue.
// Names are found as SQLite finds them, without regard to the case of ASCII letters.
class TableSchema {
public:
    struct ForeignKey {
        std::string column; // column of this table holding the reference
        std::string parentTable; // referenced table
        std::string parentColumn; // referenced column ("uuid" when the declaration names none)
        std::string onDelete; // declared action: "CASCADE", "SET NULL", "NO ACTION"...
    };

    // Throws sqlite3pp::database_error when the catalogue cannot be read.
    static TableSchema load(sqlite3pp::database& db, const std::string& schema, const std::string& table);
    // Names of the ordinary tables of a schema, without SQLite's internal ones.
    static std::vector<std::string> tableNames(sqlite3pp::database& db, const std::string& schema);
    // The name with its letters a-z in upper case. SQLite compares names of tables and columns
    // without the case of those letters and every other character exactly, so two names mean the
    // same to it when their keys are equal.
    static std::string nameKey(const std::string& name);
    // The tables a library keeps for itself: the change log and revision log, and the metadata
    // (Metadata travels whole in a patch, LocalMetadata belongs to one file). No change row of a
    // merge ever writes them.
    static bool isBookkeepingTable(const std::string& name);

    // The name as the schema spells it (as asked when nothing has it).
    const std::string& name() const { return name_; }
    // What the schema holds under the name: "table" for an ordinary table, "view", "virtual",
    // "shadow" (a virtual table's storage), or empty for nothing. Only an ordinary table has its
    // columns and keys read: a view's rows are computed by SQL the schema's author wrote.
    const std::string& kind() const { return kind_; }
    // An ordinary table of this name exists.
    bool exists() const { return !columns_.empty(); }
    const std::vector<std::string>& columns() const { return columns_; }
    // The INTEGER PRIMARY KEY column (an alias of the row id), empty when there is none.
    const std::string& integerKey() const { return integerKey_; }
    const std::vector<ForeignKey>& foreignKeys() const { return foreignKeys_; }
    bool hasColumn(const std::string& column) const { return !columnNamed(column).empty(); }
    // The column's name as the table spells it (SQLite compares names without case), empty when absent.
    std::string columnNamed(const std::string& column) const;
    // Columns that carry a row's content from one database to another: all but the row-id alias.
    std::vector<std::string> portableColumns() const;

private:
    std::string name_;
    std::string kind_;
    std::vector<std::string> columns_;
    std::string integerKey_;
    std::vector<ForeignKey> foreignKeys_;
};

} // namespace trigger
