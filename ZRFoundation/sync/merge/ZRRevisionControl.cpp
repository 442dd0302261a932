/*
 * Answers questions about the revision and change logs of a library through SQL on a connection
 * that the caller keeps open. The two yes-or-no checks for interesting changes rest on one query
 * function, which runs a single prepared statement once per distinct revision. The other functions
 * set the remote parent of a revision and count the revisions of other devices. Each call borrows
 * the connection for its own length, and exceptions from the SQLite layer are caught and logged
 * here.
 */
#include "ZRFoundation/sync/merge/ZRRevisionControl.h"

#include "mergeloom/Log.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace ZRAssets {

namespace {

// "?,?,?" for n values.
std::string placeholders(std::size_t count)
{
    // The first value gets no comma, so 3 gives "?,?,?" and 0 gives an empty string.
    std::string list;
    for (std::size_t index = 0; index < count; ++index)
        list += index ? ",?" : "?";
    return list;
}

// A connection the caller owns, seen through the engine's SQLite layer.
sqlite3pp::database borrowed(sqlite3* db)
{
    return sqlite3pp::database::borrow(db);
}

} // namespace

// The length of this list sets the number of placeholders in the query and its entries are bound
// in a loop, so a column added here needs no change there.
const std::vector<std::string>& RevisionControl::uninterestingColumns()
{
    static const std::vector<std::string> columns{"updated_at", "view_settings", "imported_date",
        "extensible_properties", "read_status", "update_count", "times_cited", "times_read", "refreshed_at",
        "lastread_read"};
    return columns;
}

// Ids come back in the order they were passed in, each at most once. An exception ends the loop,
// and the ids found until then are still returned.
std::vector<std::string> RevisionControl::revisionsWithInterestingChanges(
    sqlite3* db, const std::vector<std::string>& revisions, const std::string& device)
{
    std::vector<std::string> found;
    if (!db || revisions.empty())
        return found;
    // One interesting change settles a revision: each is asked for its first
    // one through the change log's revision index, rather than every change of
    // every revision being read (a revision of a large import holds thousands).
    // A change is uninteresting only when it is surely an update of one of the
    // columns: an unknown type or column counts as interesting.
    const std::string sql = "SELECT 1 FROM changeLog WHERE dbRevision = ? AND device = ? AND "
                            "coalesce(modType = 2 AND modColumn IN ("
        + placeholders(uninterestingColumns().size()) + "), 0) = 0 LIMIT 1";
    // Ids already queried, so that a duplicate in the input is neither asked nor reported twice.
    std::vector<std::string> asked;
    try {
        auto connection = borrowed(db);
        sqlite3pp::query query(connection, sql);
        for (const auto& revision : revisions) {
            if (std::find(asked.cbegin(), asked.cend(), revision) != asked.cend())
                continue;
            asked.push_back(revision);
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this must come before the binds.
            query.reset();
            // SQLite parameters count from 1: the revision is 1, the device 2 and the ten columns
            // 3 to 12, in the order of the question marks in the statement.
            int index = 1;
            query.bind(index++, revision);
            query.bind(index++, device);
            for (const auto& column : uninterestingColumns())
                query.bind(index++, column);
            // The statement yields at most one row, and its presence is the whole answer; the
            // value is not read.
            if (query.begin() != query.end())
                found.push_back(revision);
        }
    } catch (const std::exception& exception) {
        TRIGGER_ERROR("trigger::Lineloom::revisionsWithInterestingChanges - caught exception when executing query "
            << sql << " with error " << exception.what());
    } catch (...) {
        TRIGGER_ERROR("trigger::Lineloom::revisionsWithInterestingChanges - caught exception when executing query "
            << sql << " with unknown error");
    }
    return found;
}

bool RevisionControl::revisionsHaveInterestingChanges(
    sqlite3* db, const std::vector<std::string>& revisions, const std::string& device)
{
    return !revisionsWithInterestingChanges(db, revisions, device).empty();
}

bool RevisionControl::revisionHasInterestingChanges(sqlite3* db, const std::string& revision, const std::string& device)
{
    return revisionsHaveInterestingChanges(db, {revision}, device);
}

// False covers a null connection, an SQLite error code and an exception; the last two are logged.
bool RevisionControl::updateRemoteParentForRevision(
    sqlite3* db, const std::string& revision, const std::string& remoteParent)
{
    if (!db)
        return false;
    const std::string sql = "UPDATE revisionLog SET remoteParent = ? WHERE uuid = ?";
    try {
        auto connection = borrowed(db);
        sqlite3pp::command command(connection, sql);
        command.bind_all(remoteParent, revision);
        // A result other than 0 is an SQLite error code, so the text is fetched from the
        // connection before another call on it can replace it.
        if (command.execute() != 0) {
            TRIGGER_ERROR("ZRAssets::RevisionControl::updateRemoteParentForRevision failed to update database with "
                          "command="
                << sql << " and database error=" << sqlite3_errmsg(db));
            return false;
        }
        return true;
    } catch (const std::exception& exception) {
        TRIGGER_ERROR(
            "ZRAssets::RevisionControl::updateRemoteParentForRevision failed with exception = " << exception.what());
    } catch (...) {
        TRIGGER_ERROR("ZRAssets::RevisionControl::updateRemoteParentForRevision failed with unknown exception.");
    }
    return false;
}

// A revision whose device is NULL is not counted, since NOT device = ? is then NULL, and
// COUNT(uuid) also skips rows without a uuid.
int RevisionControl::numRevisionsNotMadeByDevice(sqlite3* db, const std::string& device)
{
    if (!db) {
        TRIGGER_ERROR("ZRAssets::RevisionControl::numRevisionsNotMadeByDevice was passed a null handle to a database.");
        // Failures are negative so that a caller can tell them from a true count of 0.
        return -1;
    }
    try {
        auto connection = borrowed(db);
        sqlite3pp::query query(connection, "SELECT COUNT(uuid) FROM revisionLog WHERE NOT device = ?");
        query.bind_all(device);
        // COUNT gives one row, so the loop returns on its first pass.
        for (const auto& row : query)
            return int(row.get_int64(0));
        return 0;
    } catch (const std::exception& exception) {
        TRIGGER_ERROR(
            "ZRAssets::RevisionControl::numRevisionsNotMadeByDevice failed with exception = " << exception.what());
        return -2;
    } catch (...) {
        TRIGGER_ERROR("ZRAssets::RevisionControl::numRevisionsNotMadeByDevice failed with unknown exception.");
        return -3;
    }
}

} // namespace ZRAssets
