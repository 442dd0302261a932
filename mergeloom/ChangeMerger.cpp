#include "mergeloom/ChangeMerger.h"

#include "mergeloom/Log.h"
#include "mergeloom/SQLStatementBuilder.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace trigger {

namespace {

// Change types of the change log.
constexpr int insertion = 0;
constexpr int deletion = 1;
constexpr int update = 2;

// Decisions about a row, kept in temp.mergeloom_rows for the set-based statements.
constexpr int bringIn = 0;
constexpr int remove = 1;

// Polling the cancel callback on every row would cost more than the merge itself.
constexpr size_t cancelInterval = 1000;

const char* const changeColumns = "modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision";

struct Change {
    double date = 0;
    std::string device;
    sqlite3pp::value value;
};

// Whether change a beats change b of the same column. Both copies of a library must settle a
// column alike whatever order they see the changes in: the newer change wins, and at the same time
// the change of the larger device id (plain byte order) does.
bool beats(const Change& a, const Change& b)
{
    return a.date > b.date || (a.date == b.date && a.device > b.device);
}

using ColumnKey = std::tuple<std::string, std::string, std::string>; // table, uuid, column

void execute(sqlite3pp::database& db, const std::string& sql)
{
    sqlite3pp::command(db, sql).execute_or_throw();
}

template <typename... Args> int runBound(sqlite3pp::database& db, const std::string& sql, const Args&... args)
{
    sqlite3pp::command statement(db, sql);
    statement.bind_all(args...);
    statement.execute_or_throw();
    return db.changes();
}

} // namespace

ChangeMerger::ChangeMerger(sqlite3pp::database& db, std::string remoteAlias,
    std::optional<std::vector<std::string>> synchronisedTables, std::vector<SyncLink> links, Report report,
    CancelCheck checkCancel)
    : db_(db)
    , remote_(std::move(remoteAlias))
    , report_(std::move(report))
    , checkCancel_(std::move(checkCancel))
    , declaredTables_(std::move(synchronisedTables))
    , links_(std::move(links))
{ }

std::vector<std::string> ChangeMerger::run()
{
    dropWorkTables();
    report_("Reading remote revisions", 0.02f);
    chooseTables();
    collectRevisions();
    checkCancel_();
    loadIncomingChanges();
    checkCancel_();
    report_("Comparing records", 0.1f);
    decideRows();
    checkCancel_();
    report_("Adding new records", 0.2f);
    insertRows();
    checkCancel_();
    report_("Merging changes", 0.35f);
    settleUpdates();
    checkCancel_();
    report_("Removing deleted records", 0.7f);
    finaliseDeletions();
    checkCancel_();
    report_("Updating references", 0.8f);
    propagateForeignKeys();
    checkCancel_();
    report_("Recording revisions", 0.9f);
    recordRevisions();
    std::vector<std::string> applied = appliedRevisions();
    dropWorkTables();
    checkCancel_();
    report_("Merge complete", 1.0f);
    return applied;
}

const TableSchema* ChangeMerger::localTable(const std::string& name) const
{
    const auto found = localTables_.find(TableSchema::nameKey(name));
    return found == localTables_.end() ? nullptr : &found->second;
}

const TableSchema* ChangeMerger::remoteTable(const std::string& name)
{
    auto found = remoteTables_.find(TableSchema::nameKey(name));
    if (found == remoteTables_.end()) {
        TableSchema table = TableSchema::load(db_, remote_, name);
        if (!table.kind().empty() && table.kind() != "table") {
            // A view can compute rows without end (a recursive one never stops), and whatever it
            // computes is not the remote copy's content: such a file is no patch to merge.
            throw std::runtime_error("the remote database's " + table.name() + " is no ordinary table but a '"
                + table.kind() + "'; its rows are not read");
        }
        found = remoteTables_.emplace(TableSchema::nameKey(name), std::move(table)).first;
    }
    return found->second.hasColumn("uuid") ? &found->second : nullptr;
}

void ChangeMerger::chooseTables()
{
    const std::vector<std::string> candidates
        = declaredTables_ ? *declaredTables_ : TableSchema::tableNames(db_, "main");
    for (const auto& name : candidates) {
        if (!TableSchema::isBookkeepingTable(name)) {
            TableSchema table = TableSchema::load(db_, "main", name);
            if (table.hasColumn("uuid")) {
                localTables_.emplace(TableSchema::nameKey(table.name()), std::move(table));
                continue;
            }
        }
        if (declaredTables_) {
            TRIGGER_WARN("trigger::SyncSession - not merging table '"
                << name << "': this library has no such table with a uuid column, or keeps it for itself");
        }
    }
    // The same set for the statements; the collation matches names as SQLite does.
    execute(db_, "CREATE TEMP TABLE mergeloom_tables(name TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID");
    sqlite3pp::command add(db_, "INSERT INTO temp.mergeloom_tables(name) VALUES(?)");
    for (const auto& [key, table] : localTables_) {
        add.bind_all(table.name());
        add.execute_or_throw();
    }
}

void ChangeMerger::collectRevisions()
{
    const std::string remoteChanges = SQLStatementBuilder::qualifiedName(remote_, "changeLog");
    execute(db_, "CREATE TEMP TABLE mergeloom_known(id TEXT PRIMARY KEY) WITHOUT ROWID");
    execute(db_,
        "INSERT OR IGNORE INTO temp.mergeloom_known SELECT uuid FROM main.revisionLog WHERE uuid IS NOT NULL "
        "UNION SELECT dbRevision FROM main.changeLog WHERE dbRevision IS NOT NULL");
    // The rows this library already holds of the revisions it shares with the remote. A revision can
    // be known here and still bring new rows: a revision sent while its device kept writing to it, or
    // one whose revision-log row arrived in a copy of the library before its changes did.
    execute(db_,
        "CREATE TEMP TABLE mergeloom_local AS SELECT dbRevision, modTable, modUUID, modType, modColumn, "
        "modValue, modifiedDate FROM main.changeLog WHERE dbRevision IN (SELECT DISTINCT dbRevision FROM "
            + remoteChanges + " WHERE dbRevision IN (SELECT id FROM temp.mergeloom_known))");
    execute(db_, "CREATE INDEX temp.mergeloom_local_row ON mergeloom_local(dbRevision, modUUID, modifiedDate)");
    sqlite3pp::query unstamped(db_, "SELECT COUNT(*) FROM " + remoteChanges + " WHERE dbRevision IS NULL");
    for (const auto& row : unstamped) {
        if (row.get_int64(0) > 0) {
            TRIGGER_WARN(
                "trigger::SyncSession - " << row.get_int64(0) << " remote changes without revision are not applied");
        }
    }
}

void ChangeMerger::loadIncomingChanges()
{
    const std::string remoteChanges = SQLStatementBuilder::qualifiedName(remote_, "changeLog");
    const std::string remoteRevisions = SQLStatementBuilder::qualifiedName(remote_, "revisionLog");
    // The new rows go straight to the end of this library's change log, in the remote capture
    // order with their own device and revision, and the later steps read them there (the rows after
    // lastLocalChange_): a work table holding them would be written once more only to be copied
    // into the log at the end. Nothing else writes the log during the merge, whose transaction
    // also takes them back should it fail.
    {
        sqlite3pp::query last(db_, "SELECT coalesce(max(rowid), 0) FROM main.changeLog");
        for (const auto& row : last) {
            lastLocalChange_ = row.get_int64(0);
        }
    }
    // Every row of a revision unknown here is new; of a known revision, the rows not held here.
    execute(db_,
        std::string("INSERT INTO main.changeLog(") + changeColumns + ") SELECT "
            + "r.modifiedDate, r.modTable, r.modUUID, r.modType, r.modColumn, r.modValue, r.device, r.dbRevision FROM "
            + remoteChanges
            + " AS r WHERE r.dbRevision IS NOT NULL AND (r.dbRevision NOT IN (SELECT id FROM "
              "temp.mergeloom_known) OR NOT EXISTS (SELECT 1 FROM temp.mergeloom_local AS l WHERE "
              "l.dbRevision = r.dbRevision AND l.modUUID = r.modUUID AND l.modifiedDate = r.modifiedDate "
              "AND l.modTable = r.modTable AND l.modType = r.modType AND l.modColumn IS r.modColumn "
              "AND l.modValue IS r.modValue)) ORDER BY r.rowid");
    // The new rows with tbl, the synchronised table each changes as this schema spells it (NULL for
    // any other name).
    execute(db_,
        "CREATE TEMP VIEW mergeloom_incoming AS SELECT c.rowid AS rid, c.modifiedDate, c.modTable, c.modUUID, "
        "c.modType, c.modColumn, c.modValue, c.device, c.dbRevision, t.name AS tbl FROM main.changeLog AS c "
        "LEFT JOIN temp.mergeloom_tables AS t ON t.name = c.modTable WHERE c.rowid > "
            + std::to_string(lastLocalChange_));
    {
        // Rows naming another table (one this library lacks, or one it keeps for itself) are
        // recorded with their revision but never applied.
        sqlite3pp::query skipped(db_,
            "SELECT modTable, COUNT(*) FROM main.changeLog WHERE rowid > " + std::to_string(lastLocalChange_)
                + " AND modTable COLLATE NOCASE NOT IN (SELECT name FROM temp.mergeloom_tables) GROUP BY modTable "
                  "ORDER BY modTable");
        for (const auto& row : skipped) {
            TRIGGER_WARN("trigger::SyncSession - skipping " << row.get_int64(1) << " changes of table '"
                                                            << row.get(0).value_or("")
                                                            << "', which is not synchronised");
        }
    }

    // Applied revisions: those with new rows, and those whose revision-log row is new here. A
    // revision with new rows is dated by its earliest new row until its log row (the first one, should
    // the remote log name it twice) gives its date. Folded in one pass over the incoming rows: a
    // grouping would sort all of them, and a look-up per row of them into it would repeat that work.
    execute(db_, "CREATE TEMP TABLE mergeloom_revisions(id TEXT PRIMARY KEY, modifiedDate REAL, fromLog INTEGER) WITHOUT ROWID");
    execute(db_,
        "INSERT INTO temp.mergeloom_revisions(id, modifiedDate, fromLog) SELECT dbRevision, modifiedDate, 0 FROM "
        "main.changeLog WHERE rowid > "
            + std::to_string(lastLocalChange_)
            + " AND dbRevision IS NOT NULL ORDER BY rowid ON CONFLICT(id) DO UPDATE SET "
        "modifiedDate = excluded.modifiedDate WHERE excluded.modifiedDate < modifiedDate OR "
        "(modifiedDate IS NULL AND excluded.modifiedDate IS NOT NULL)");
    execute(db_,
        "INSERT INTO temp.mergeloom_revisions(id, modifiedDate, fromLog) SELECT uuid, modifiedDate, 1 FROM "
            + remoteRevisions
            + " WHERE uuid IS NOT NULL AND (uuid IN (SELECT id FROM temp.mergeloom_revisions) OR "
              "uuid NOT IN (SELECT uuid FROM main.revisionLog WHERE uuid IS NOT NULL)) "
              "ON CONFLICT(id) DO UPDATE SET modifiedDate = excluded.modifiedDate, fromLog = 1 WHERE fromLog = 0");
}

void ChangeMerger::decideRows()
{
    // One row per (table, uuid) the new changes touch: its newest insertion and deletion known on
    // either side, then what the merge does with it (action: bringIn, remove, or NULL when it is here
    // and stays). Set-based, since an insert patch touches every one of its rows; the later steps
    // ask this table, never the incoming rows, which rows are touched.
    execute(db_,
        "CREATE TEMP TABLE mergeloom_rows(tbl TEXT, uuid TEXT, inserted REAL, deleted REAL, action INTEGER, "
        "PRIMARY KEY(tbl, uuid)) WITHOUT ROWID");
    // Folded in capture order straight into the key's b-tree: grouping first would sort every
    // incoming row only to insert the groups into that same b-tree.
    execute(db_,
        "INSERT INTO temp.mergeloom_rows(tbl, uuid, inserted, deleted, action) SELECT tbl, modUUID, "
        "CASE WHEN modType = 0 THEN modifiedDate END, CASE WHEN modType = 1 THEN modifiedDate END, 0 "
        "FROM temp.mergeloom_incoming WHERE tbl IS NOT NULL AND modUUID IS NOT NULL ORDER BY rid "
        "ON CONFLICT(tbl, uuid) DO UPDATE SET "
        "inserted = CASE WHEN excluded.inserted > inserted OR inserted IS NULL THEN excluded.inserted ELSE inserted END, "
        "deleted = CASE WHEN excluded.deleted > deleted OR deleted IS NULL THEN excluded.deleted ELSE deleted END "
        "WHERE excluded.inserted > inserted OR excluded.deleted > deleted OR (inserted IS NULL AND excluded.inserted "
        "IS NOT NULL) OR (deleted IS NULL AND excluded.deleted IS NOT NULL)");
    // Insertions and deletions are never compacted away, so the local log knows every one made or merged here.
    execute(db_,
        "UPDATE temp.mergeloom_rows AS e SET "
        "inserted = CASE WHEN l.inserted IS NOT NULL AND (e.inserted IS NULL OR l.inserted > e.inserted) "
        "THEN l.inserted ELSE e.inserted END, "
        "deleted = CASE WHEN l.deleted IS NOT NULL AND (e.deleted IS NULL OR l.deleted > e.deleted) "
        "THEN l.deleted ELSE e.deleted END "
        "FROM (SELECT t.name AS tbl, c.modUUID AS uuid, MAX(CASE WHEN c.modType = 0 THEN c.modifiedDate END) AS "
        "inserted, MAX(CASE WHEN c.modType = 1 THEN c.modifiedDate END) AS deleted FROM main.changeLog AS c "
        "JOIN temp.mergeloom_tables AS t ON t.name = c.modTable WHERE c.rowid <= "
            + std::to_string(lastLocalChange_) + " AND c.modType IN (0, 1) AND c.modUUID IN "
        "(SELECT uuid FROM temp.mergeloom_rows) GROUP BY t.name, c.modUUID) AS l "
        "WHERE e.tbl = l.tbl AND e.uuid = l.uuid");
    std::vector<std::string>& tables = touchedTables_;
    {
        sqlite3pp::query touched(db_, "SELECT DISTINCT tbl FROM temp.mergeloom_rows");
        for (const auto& row : touched) {
            tables.push_back(row.get(0).value_or(""));
        }
    }
    // The newest insertion or deletion decides whether the row exists; at the same time the
    // deletion wins. Updates never decide it: an update cannot bring back a deleted row. A row that
    // should exist and is missing (inserted, or only updated while no deletion is known here) comes
    // from the remote copy. Every row starts as one to bring in; one pass per table rewrites only
    // the rows removed or already here, so an insert patch of new rows writes nothing more.
    const std::string isDeleted = "(deleted IS NOT NULL AND (inserted IS NULL OR deleted >= inserted))";
    for (const auto& table : tables) {
        const std::string here = "uuid IN (SELECT uuid FROM " + SQLStatementBuilder::qualifiedName("main", table)
            + " WHERE uuid IS NOT NULL)";
        runBound(db_,
            "UPDATE temp.mergeloom_rows SET action = CASE WHEN " + isDeleted + " THEN 1 ELSE NULL END WHERE tbl = ? AND ("
                + isDeleted + " OR " + here + ")",
            table);
    }
    // Rows removed that are not here need no removal; settling their columns or removing them again
    // changes nothing, so every row to remove counts.
    sqlite3pp::query doomed(db_, "SELECT tbl, uuid FROM temp.mergeloom_rows WHERE action = 1");
    for (const auto& row : doomed) {
        doomed_.insert({row.get(0).value_or(""), row.get(1).value_or("")});
    }
}

void ChangeMerger::insertRows()
{
    std::vector<std::string> tables;
    {
        // Asked per table touched, the search stops at its first row to bring in.
        sqlite3pp::query wanted(db_, "SELECT EXISTS (SELECT 1 FROM temp.mergeloom_rows WHERE tbl = ? AND action = 0)");
        for (const auto& table : touchedTables_) {
            wanted.bind_all(table);
            for (const auto& row : wanted) {
                if (row.get_int64(0) != 0) {
                    tables.push_back(table);
                }
            }
            wanted.reset();
        }
    }
    for (const auto& table : tables) {
        checkCancel_();
        const TableSchema* local = localTable(table);
        const TableSchema* remote = remoteTable(table);
        if (!local || !remote) {
            TRIGGER_WARN("trigger::SyncSession - the remote database holds no rows of table '" << table << "'");
            continue;
        }
        // Columns both copies know; the row-id alias stays this database's own.
        std::vector<std::string> columns;
        for (const auto& column : local->portableColumns()) {
            if (remote->hasColumn(column)) {
                columns.push_back(column);
            }
        }
        const std::string mainTable = SQLStatementBuilder::qualifiedName("main", table);
        // Joined with the decisions rather than filtered by a list of them, which would copy every
        // uuid to bring in into one more b-tree first. The remote copy's uuid stands on the left, so
        // its collation compares as before.
        std::string selected;
        for (const auto& column : columns) {
            selected += (selected.empty() ? "t." : ", t.") + SQLStatementBuilder::quoteIdentifier(column);
        }
        const int copied = runBound(db_,
            "INSERT INTO " + mainTable + " (" + SQLStatementBuilder::columnList(columns) + ") SELECT " + selected
                + " FROM " + SQLStatementBuilder::qualifiedName(remote_, table)
                + " AS t JOIN temp.mergeloom_rows AS r ON t.uuid = r.uuid WHERE r.tbl = ? AND r.action = 0 AND "
                  "t.uuid NOT IN (SELECT uuid FROM "
                + mainTable + " WHERE uuid IS NOT NULL)",
            table);
        if (copied > 0) {
            tablesWithInsertions_.insert(table);
        }
    }
}

bool ChangeMerger::insertedByMerge(const std::string& table, const std::string& uuid)
{
    if (!tablesWithInsertions_.count(table)) {
        return false;
    }
    const auto [known, added] = insertedByMerge_.try_emplace({table, uuid}, false);
    if (!added) {
        return known->second;
    }
    // A row to bring in (action 0) was missing before the copy: present now, the copy inserted it.
    auto& probe = insertionProbes_[table];
    if (!probe) {
        probe = std::make_unique<sqlite3pp::query>(db_,
            "SELECT 1 FROM temp.mergeloom_rows WHERE tbl = ?1 AND uuid = ?2 AND action = 0 AND EXISTS (SELECT 1 FROM "
                + SQLStatementBuilder::qualifiedName("main", table) + " WHERE uuid = ?2)");
    }
    probe->bind_all(table, uuid);
    known->second = probe->begin() != probe->end();
    probe->reset();
    return known->second;
}

void ChangeMerger::settleUpdates()
{
    std::map<ColumnKey, Change> incoming;
    {
        // Ordered so that, per column, the winning change comes last: the newest, at the same date
        // the larger device's, of one device the one captured later.
        sqlite3pp::query changes(db_,
            "SELECT tbl, modUUID, modColumn, modifiedDate, modValue, device "
            "FROM temp.mergeloom_incoming WHERE tbl IS NOT NULL AND modType = 2 AND modColumn IS NOT NULL "
            "AND modUUID IS NOT NULL ORDER BY tbl, modUUID, modColumn, modifiedDate, device, rid");
        size_t count = 0;
        for (const auto& row : changes) {
            if (++count % cancelInterval == 0) {
                checkCancel_();
            }
            incoming[{row.get(0).value_or(""), row.get(1).value_or(""), row.get(2).value_or("")}]
                = Change{row.get_double(3), row.get(5).value_or(""), row.get_value(4)};
        }
    }
    std::map<ColumnKey, Change> local;
    {
        // The winning change recorded here per column, by the rule of beats().
        sqlite3pp::query changes(db_,
            "SELECT t.name, c.modUUID, c.modColumn, c.modifiedDate, c.modValue, c.device "
            "FROM main.changeLog AS c JOIN temp.mergeloom_tables AS t ON t.name = c.modTable "
            "WHERE c.rowid <= "
                + std::to_string(lastLocalChange_)
                + " AND c.modType = 2 AND c.modColumn IS NOT NULL AND c.modUUID IN "
                  "(SELECT uuid FROM temp.mergeloom_rows)");
        for (const auto& row : changes) {
            Change change{row.get_double(3), row.get(5).value_or(""), row.get_value(4)};
            auto [slot, added]
                = local.try_emplace({row.get(0).value_or(""), row.get(1).value_or(""), row.get(2).value_or("")});
            if (added || !beats(slot->second, change)) {
                slot->second = std::move(change);
            }
        }
    }

    std::map<std::pair<std::string, std::string>, std::unique_ptr<sqlite3pp::command>> statements;
    const auto apply = [&](const ColumnKey& key, const sqlite3pp::value& value) {
        const auto& [table, uuid, column] = key;
        const TableSchema* schema = localTable(table);
        if (!schema) {
            return;
        }
        const std::string name = schema->columnNamed(column);
        if (name.empty() || name == schema->integerKey() || name == schema->columnNamed("uuid")) {
            // A column this library lacks, or one that identifies the row: never written by a merge.
            TRIGGER_DEBUG("trigger::SyncSession - not applying change of column '" << column << "' of " << table);
            return;
        }
        auto& statement = statements[{table, name}];
        if (!statement) {
            statement = std::make_unique<sqlite3pp::command>(
                db_, SQLStatementBuilder::updateColumn("main", table, name, "uuid"));
        }
        statement->bind(1, value);
        statement->bind(2, uuid);
        statement->execute_or_throw();
    };
    const auto rowIsLive = [&](const std::string& table, const std::string& uuid) {
        return !doomed_.count({table, uuid});
    };

    size_t count = 0;
    for (const auto& [key, change] : incoming) {
        if (++count % cancelInterval == 0) {
            checkCancel_();
        }
        const auto& [table, uuid, column] = key;
        if (!rowIsLive(table, uuid)) {
            continue;
        }
        const auto known = local.find(key);
        if (insertedByMerge(table, uuid)) {
            // A row brought in just now: the winning change of the column known anywhere is its value.
            const bool localWins = known != local.end() && !beats(change, known->second);
            apply(key, localWins ? known->second.value : change.value);
        } else if (known == local.end() || beats(change, known->second)) {
            apply(key, change.value);
        }
    }
    // Columns of rows brought in now whose newest change came in an earlier merge (the row itself
    // was missing then) and not in this one.
    for (const auto& [key, change] : local) {
        const auto& [table, uuid, column] = key;
        if (!incoming.count(key) && rowIsLive(table, uuid) && insertedByMerge(table, uuid)) {
            apply(key, change.value);
        }
    }
}

void ChangeMerger::finaliseDeletions()
{
    std::set<std::string> tables;
    for (const auto& key : doomed_) {
        tables.insert(key.first);
    }
    for (const auto& table : tables) {
        checkCancel_();
        runBound(db_,
            SQLStatementBuilder::deleteWhereIn(
                "main", table, "uuid", "SELECT uuid FROM temp.mergeloom_rows WHERE tbl = ? AND action = 1"),
            table);
    }
}

void ChangeMerger::propagateForeignKeys()
{
    struct Edge {
        std::string child;
        std::string parent;
        TableSchema::ForeignKey key;
    };
    std::vector<Edge> edges;
    std::set<std::pair<std::string, std::string>> linkedColumns; // table and column keys
    for (const auto& [childKey, child] : localTables_) {
        for (const auto& key : child.foreignKeys()) {
            const TableSchema* parent = localTable(key.parentTable);
            if (parent && parent->columnNamed(key.parentColumn) == parent->columnNamed("uuid")) {
                edges.push_back({child.name(), parent->name(), key});
                linkedColumns.insert({childKey, TableSchema::nameKey(key.column)});
            }
        }
    }
    for (const auto& link : links_) {
        const TableSchema* child = localTable(link.table);
        const TableSchema* parent = localTable(link.parentTable);
        const std::string column = child ? child->columnNamed(link.column) : std::string();
        if (!parent || column.empty()) {
            TRIGGER_WARN("trigger::SyncSession - not following the link " << link.table << "." << link.column
                                                                           << " to " << link.parentTable
                                                                           << ": no such synchronised table or column");
            continue;
        }
        // A declared foreign key of the same column keeps its own rule.
        if (!linkedColumns.insert({TableSchema::nameKey(child->name()), TableSchema::nameKey(column)}).second) {
            continue;
        }
        TableSchema::ForeignKey key{column, parent->name(), "uuid",
            link.onDelete == SyncLink::OnDelete::SetNull ? "SET NULL" : "CASCADE"};
        edges.push_back({child->name(), parent->name(), std::move(key)});
    }
    // Each pass removes the rows that refer to rows removed before; a deleted link row can
    // itself be referred to, so passes repeat until one removes nothing.
    for (size_t pass = 0; pass <= edges.size(); ++pass) {
        bool changed = false;
        for (const auto& edge : edges) {
            checkCancel_();
            const std::string column = SQLStatementBuilder::quoteIdentifier(edge.key.column);
            const std::string condition = "(" + column
                + " IN (SELECT uuid FROM temp.mergeloom_rows WHERE tbl = ?1 AND action = 1)) OR (uuid IN (SELECT "
                  "uuid FROM temp.mergeloom_rows WHERE tbl = ?2) AND "
                + column + " IS NOT NULL AND " + column + " NOT IN (SELECT uuid FROM "
                + SQLStatementBuilder::qualifiedName("main", edge.parent) + " WHERE uuid IS NOT NULL) AND " + column
                + " IN (SELECT modUUID FROM main.changeLog WHERE modTable = ?1 COLLATE NOCASE AND modType = 1))";
            const std::string childTable = SQLStatementBuilder::qualifiedName("main", edge.child);
            if (edge.key.onDelete == "SET NULL") {
                runBound(db_, "UPDATE " + childTable + " SET " + column + " = NULL WHERE " + condition, edge.parent,
                    edge.child);
                continue;
            }
            const int marked = runBound(db_,
                "INSERT OR REPLACE INTO temp.mergeloom_rows(tbl, uuid, action) SELECT ?2, uuid, 1 "
                "FROM "
                    + childTable + " WHERE uuid IS NOT NULL AND (" + condition + ")",
                edge.parent, edge.child);
            if (marked > 0) {
                runBound(db_,
                    SQLStatementBuilder::deleteWhereIn("main", edge.child, "uuid",
                        "SELECT uuid FROM temp.mergeloom_rows WHERE tbl = ? AND action = 1"),
                    edge.child);
                TRIGGER_DEBUG("trigger::SyncSession - removed " << marked << " rows of " << edge.child
                                                                << " that referred to removed rows of " << edge.parent);
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
}

void ChangeMerger::recordRevisions()
{
    // The change rows are in the log already (loadIncomingChanges).
    const TableSchema local = TableSchema::load(db_, "main", "revisionLog");
    const TableSchema remote = TableSchema::load(db_, remote_, "revisionLog");
    std::vector<std::string> columns;
    for (const auto& column : local.portableColumns()) {
        if (remote.hasColumn(column)) {
            columns.push_back(column);
        }
    }
    execute(db_,
        SQLStatementBuilder::copyRows("main", remote_, "revisionLog", columns,
            "uuid IN (SELECT id FROM temp.mergeloom_revisions WHERE fromLog = 1) AND uuid NOT IN (SELECT uuid FROM "
            "main.revisionLog WHERE uuid IS NOT NULL)"));
}

std::vector<std::string> ChangeMerger::appliedRevisions()
{
    std::vector<std::string> applied;
    sqlite3pp::query revisions(db_, "SELECT id FROM temp.mergeloom_revisions ORDER BY modifiedDate, id");
    for (const auto& row : revisions) {
        applied.push_back(row.get(0).value_or(""));
    }
    return applied;
}

void ChangeMerger::dropWorkTables()
{
    execute(db_, "DROP VIEW IF EXISTS temp.mergeloom_incoming");
    for (const char* table : {"mergeloom_known", "mergeloom_local", "mergeloom_revisions", "mergeloom_rows",
             "mergeloom_tables"}) {
        execute(db_, std::string("DROP TABLE IF EXISTS temp.") + table);
    }
}

} // namespace trigger
