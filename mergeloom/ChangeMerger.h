#pragma once

#include "mergeloom/TableSchema.h"

#include <functional>
#include <map>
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
// recorded with their revisions.
class ChangeMerger {
public:
    using Report = std::function<void(const char* status, float progress)>;
    using CancelCheck = std::function<void()>; // throws to stop the merge

    ChangeMerger(sqlite3pp::database& db, std::string remoteAlias, Report report, CancelCheck checkCancel);

    // The revisions applied, oldest first (by revision date, then id). Throws on any failure,
    // leaving the rollback to the caller's transaction.
    std::vector<std::string> run();

private:
    using RowKey = std::pair<std::string, std::string>; // table, uuid

    // The table as the merge may write it: known here and holding a uuid column; nullptr otherwise.
    const TableSchema* localTable(const std::string& name, bool warnWhenUnusable = true);
    const TableSchema* remoteTable(const std::string& name);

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
    std::map<std::string, TableSchema> localTables_;
    std::map<std::string, TableSchema> remoteTables_;
    std::set<std::string> skippedTables_;
    std::set<RowKey> insertedByMerge_;
    std::set<RowKey> doomed_;
};

} // namespace trigger
