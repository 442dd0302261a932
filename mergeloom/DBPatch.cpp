#include "mergeloom/DBPatch.h"

#include "mergeloom/AttachedDatabase.h"
#include "mergeloom/Log.h"
#include "mergeloom/SQLStatementBuilder.h"
#include "mergeloom/TableSchema.h"
#include "mergeloom/Transaction.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <set>

namespace trigger {

namespace {

const std::string patchAlias = "seamloom_patch";
const std::string revisionTable = "seamloom_revisions";

struct SchemaItem {
    std::string type;
    std::string name;
    std::string sql;
};

// The CREATE statements of the library, tables first. Virtual tables and the shadow
// tables SQLite keeps for them are left out: they are indexes, not library content.
std::vector<SchemaItem> librarySchema(sqlite3pp::database& db)
{
    std::vector<SchemaItem> items;
    std::vector<std::string> virtualTables;
    sqlite3pp::query schema(db,
        "SELECT type, name, sql FROM main.sqlite_master WHERE sql IS NOT NULL "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY CASE type WHEN 'table' THEN 0 "
        "WHEN 'index' THEN 1 WHEN 'view' THEN 2 ELSE 3 END, rowid");
    for (const auto& row : schema) {
        SchemaItem item{row.get(0).value_or(""), row.get(1).value_or(""), row.get(2).value_or("")};
        if (item.sql.rfind("CREATE VIRTUAL TABLE", 0) == 0) {
            virtualTables.push_back(item.name + "_");
            continue;
        }
        items.push_back(std::move(item));
    }
    std::erase_if(items, [&](const SchemaItem& item) {
        for (const auto& prefix : virtualTables) {
            if (item.name.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    });
    return items;
}

// Removes a database file with the journal and log files SQLite keeps beside it. A write that
// fails on a full disk can leave the rollback journal behind (hot, for a file about to go).
void removeDatabaseFiles(const std::string& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(path + suffix, ignored);
    }
}

} // namespace

DBPatch::DBPatch(sqlite3* library, std::string path, std::vector<std::string> revisions)
    : library_(library)
    , path_(std::move(path))
    , revisions_(std::move(revisions))
{ }

bool DBPatch::create()
{
    if (!library_ || path_.empty()) {
        TRIGGER_ERROR("trigger::DBPatch::create - " << (library_ ? "no patch path" : "no library database handle"));
        return false;
    }
    const std::string partial = path_ + ".partial";
    removeDatabaseFiles(partial);
    try {
        write(partial);
        std::filesystem::rename(partial, path_);
        TRIGGER_DEBUG("trigger::DBPatch::create - wrote " << path_ << " with " << revisions_.size() << " revisions");
        return true;
    } catch (const std::exception& error) {
        TRIGGER_ERROR("trigger::DBPatch::create - failed to write patch " << path_ << ": " << error.what());
    }
    removeDatabaseFiles(partial);
    return false;
}

void DBPatch::write(const std::string& partialPath)
{
    // What the caller's own open transaction holds is not committed yet: a
    // patch of it could carry rows that are then rolled back.
    if (sqlite3_get_autocommit(library_) == 0) {
        throw std::runtime_error("the library's connection is inside a transaction");
    }
    // The rows are read over a connection of the patch's own: the caller's
    // connection may be shared with threads whose statements are under way,
    // and those make SQLite refuse to drop or detach anything on it. A library
    // without a file (in memory) has only the caller's connection.
    const char* file = sqlite3_db_filename(library_, "main");
    std::optional<sqlite3pp::database> own;
    if (file && *file) {
        own.emplace(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI);
        sqlite3_busy_timeout(own->handle(), 10000);
    }
    auto library = sqlite3pp::database::borrow(own ? own->handle() : library_);
    const std::vector<SchemaItem> schema = librarySchema(library);
    // Triggers are created only after the rows are in: inserting into a patch table that already
    // had its capture triggers would log the copy itself as new changes.
    const auto createSchema = [&](bool tablesAndIndexes) {
        sqlite3pp::database patch(partialPath);
        Transaction transaction(patch);
        for (const auto& item : schema) {
            if ((item.type == "table" || item.type == "index") == tablesAndIndexes) {
                patch.execute_or_throw(item.sql);
            }
        }
        if (tablesAndIndexes) {
            patch.execute_or_throw("CREATE TABLE " + revisionTable + "(id TEXT PRIMARY KEY)");
        }
        transaction.commit();
    };
    createSchema(true);

    AttachedDatabase attached(library, partialPath, patchAlias);
    {
        // One read transaction, so the rows copied are one consistent state of the library.
        Transaction transaction(library, Transaction::Mode::Deferred);
        const auto patchTable
            = [](const std::string& table) { return SQLStatementBuilder::qualifiedName(patchAlias, table); };
        sqlite3pp::command addRevision(
            library, "INSERT OR IGNORE INTO " + patchTable(revisionTable) + "(id) VALUES(?)");
        for (const auto& revision : revisions_) {
            addRevision.bind_all(revision);
            addRevision.execute_or_throw();
        }
        const std::string chosen = "SELECT id FROM " + patchTable(revisionTable);

        const TableSchema changeLog = TableSchema::load(library, "main", "changeLog");
        const TableSchema revisionLog = TableSchema::load(library, "main", "revisionLog");
        if (!changeLog.exists() || !revisionLog.exists()) {
            throw std::runtime_error("the library has no changeLog or revisionLog table");
        }
        // Copied in capture order, so the patch's row keys keep the order of the changes.
        sqlite3pp::command(library,
            SQLStatementBuilder::copyRows(
                patchAlias, "main", "changeLog", changeLog.columns(), "dbRevision IN (" + chosen + ") ORDER BY rowid"))
            .execute_or_throw();
        sqlite3pp::command(library,
            SQLStatementBuilder::copyRows(
                patchAlias, "main", "revisionLog", revisionLog.columns(), "uuid IN (" + chosen + ")"))
            .execute_or_throw();

        // The tables the chosen changes touch, found in one pass over them: each
        // other table would cost a pass of its own that finds nothing.
        std::set<std::string> touched;
        for (const auto& row :
            sqlite3pp::query(library, "SELECT DISTINCT modTable FROM " + patchTable("changeLog") + " WHERE modTable IS NOT NULL")) {
            touched.insert(row.get(0).value_or(""));
        }
        for (const auto& table : TableSchema::tableNames(library, "main")) {
            if (TableSchema::isBookkeepingTable(table) || !touched.contains(table)) {
                continue;
            }
            const TableSchema data = TableSchema::load(library, "main", table);
            if (!data.hasColumn("uuid")) {
                continue;
            }
            sqlite3pp::command copy(library,
                SQLStatementBuilder::copyRows(patchAlias, "main", table, data.columns(),
                    "uuid IN (SELECT modUUID FROM " + patchTable("changeLog") + " WHERE modTable = ?)"));
            copy.bind_all(table);
            copy.execute_or_throw();
        }

        const TableSchema metadata = TableSchema::load(library, "main", "Metadata");
        if (metadata.exists()) {
            sqlite3pp::command(
                library, SQLStatementBuilder::copyRows(patchAlias, "main", "Metadata", metadata.columns(), "1"))
                .execute_or_throw();
        }
        const TableSchema localMetadata = TableSchema::load(library, "main", "LocalMetadata");
        if (localMetadata.hasColumn("key")) {
            // Only the schema version: the other local rows (creator id, opening times) belong to this file alone.
            sqlite3pp::command(library,
                SQLStatementBuilder::copyRows(
                    patchAlias, "main", "LocalMetadata", localMetadata.columns(), "key = 'schema_version'"))
                .execute_or_throw();
        }
        library.execute_or_throw("DROP TABLE " + patchTable(revisionTable));
        transaction.commit();
    }
    if (!attached.detach()) {
        throw std::runtime_error("could not detach the patch database");
    }
    createSchema(false);
}

} // namespace trigger
