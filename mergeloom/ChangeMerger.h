#pragma once

#include "mergeloom/SyncLink.h"
#include "mergeloom/TableSchema.h"
#include "mergeloom/sqlite3pp/query.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sqlite3pp {
class database;
}

namespace trigger {

// Merges the changes of an attached remote library database into the main database of a
// connection, inside the caller's transaction. The rules are those of mergeloom/README.md:
// remote insertions are replayed, updates settled column by column, deletions finalised,
// references to deleted rows propagated, and the remote change-log and revision-log rows
// recorded with their revisions. Links the schema does not declare come as SyncLink data and are
// followed like declared foreign keys.
//
// Only the synchronised tables are written: the ones given (or, without a list, every ordinary
// table of the main database with a uuid column), each an ordinary table here with a uuid column,
// never the logs or the metadata tables (TableSchema::isBookkeepingTable). Names are compared as
// SQLite compares them. Change rows of any other table are recorded but not applied, with a warning.
class ChangeMerger {
public:
    using Report = std::function<void(const char* status, float progress)>;
    using CancelCheck = std::function<void()>; // throws to stop the merge

    ChangeMerger(sqlite3pp::database& db, std::string remoteAlias,
        std::optional<std::vector<std::string>> synchronisedTables, std::vector<SyncLink> links, Report report,
        CancelCheck checkCancel);

    // The revisions applied, oldest first (by revision date, then id). Throws on any failure,
    // leaving the rollback to the caller's transaction.
    std::vector<std::string> run();

private:
    using RowKey = std::pair<std::string, std::string>; // table, uuid

    // The synchronised table of that name; nullptr for any other name.
    const TableSchema* localTable(const std::string& name) const;
    // The remote table of a synchronised table; nullptr when the remote database has no such table
    // with a uuid column. Throws when the remote name is a view or a virtual table: rows are only
    // read from ordinary tables, never computed by SQL that came with the remote file.
    const TableSchema* remoteTable(const std::string& name);

    void chooseTables();
    void collectRevisions();
    void loadIncomingChanges();
    void decideRows();
    void insertRows();
    void settleUpdates();
    void finaliseDeletions();
    void propagateForeignKeys();
    void recordRevisions();
    std::vector<std::string> appliedRevisions();
    void dropWorkTables();

    sqlite3pp::database& db_;
    std::string remote_;
    Report report_;
    CancelCheck checkCancel_;
    std::optional<std::vector<std::string>> declaredTables_;
    std::vector<SyncLink> links_;
    // The synchronised tables by their names in upper case; row keys hold the names as the schema spells them.
    std::map<std::string, TableSchema> localTables_;
    std::map<std::string, TableSchema> remoteTables_;
    // Whether this merge's copy brought the row in: asked of the work tables only for rows an update
    // touches, in tables the copy wrote to, and remembered; an insert patch then never asks.
    bool insertedByMerge(const std::string& table, const std::string& uuid);
    std::set<std::string> tablesWithInsertions_;
    std::map<std::string, std::unique_ptr<sqlite3pp::query>> insertionProbes_;
    std::map<RowKey, bool> insertedByMerge_;
    std::set<RowKey> doomed_;
    // The last row of the change log before this merge; the rows after it are the merge's new ones.
    long long lastLocalChange_ = 0;
    // The tables of the rows the new changes touch, in name order.
    std::vector<std::string> touchedTables_;
};

} // namespace trigger
