#pragma once

#include <string>
#include <vector>

namespace trigger {

// Builds the SQL texts of the merge engine. Names of tables and columns that come
// from another database are always written as quoted identifiers, values always
// as parameters or quoted literals, so a patch cannot change what a statement does.
class SQLStatementBuilder {
public:
    static std::string quoteIdentifier(const std::string& name);
    static std::string quoteLiteral(const std::string& text);
    // "schema"."table", or "table" alone for an empty schema.
    static std::string qualifiedName(const std::string& schema, const std::string& table);
    // "a","b","c"
    static std::string columnList(const std::vector<std::string>& columns);
    // ?,?,? (n of them)
    static std::string placeholders(size_t count);

    // The revision-log insert of a new revision; the parents that are empty are left out.
    static std::string insertRevision(const std::string& localParent, const std::string& remoteParent,
        double modifiedDate, const std::string& uuid, const std::string& device);

    // INSERT INTO target.table (columns) SELECT columns FROM source.table WHERE <condition>
    static std::string copyRows(const std::string& targetSchema, const std::string& sourceSchema,
        const std::string& table, const std::vector<std::string>& columns, const std::string& condition);
    // UPDATE schema.table SET "column" = ? WHERE "keyColumn" = ?
    static std::string updateColumn(
        const std::string& schema, const std::string& table, const std::string& column, const std::string& keyColumn);
    // DELETE FROM schema.table WHERE "keyColumn" IN (SELECT ...)
    static std::string deleteWhereIn(const std::string& schema, const std::string& table, const std::string& keyColumn,
        const std::string& subSelect);
};

} // namespace trigger
