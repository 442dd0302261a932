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

const std::vector<std::string>& RevisionControl::uninterestingColumns()
{
    static const std::vector<std::string> columns{"updated_at", "view_settings", "imported_date",
        "extensible_properties", "read_status", "update_count", "times_cited", "times_read", "refreshed_at",
        "lastread_read"};
    return columns;
}

std::vector<std::string> RevisionControl::revisionsWithInterestingChanges(
    sqlite3* db, const std::vector<std::string>& revisions, const std::string& device)
{
    std::vector<std::string> found;
    if (!db || revisions.empty())
        return found;
    // SQLite's limit of bound variables bounds one statement: long lists go in slices.
    const int variableLimit = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    const std::size_t fixed = 1 + uninterestingColumns().size();
    const std::size_t slice = std::max<std::size_t>(1, (std::size_t(std::max(variableLimit, 0)) - fixed) / 2);
    for (std::size_t start = 0; start < revisions.size(); start += slice) {
        const std::vector<std::string> part(
            revisions.begin() + std::ptrdiff_t(start), revisions.begin() + std::ptrdiff_t(std::min(revisions.size(), start + slice)));
        const std::string list = placeholders(part.size());
        const std::string sql = "SELECT DISTINCT dbRevision FROM changeLog WHERE device = ? AND dbRevision IN (" + list
            + ") AND ROWID NOT IN (SELECT ROWID FROM changeLog WHERE dbRevision IN (" + list
            + ") AND modType = 2 AND modColumn IN (" + placeholders(uninterestingColumns().size()) + "))";
        try {
            auto connection = borrowed(db);
            sqlite3pp::query query(connection, sql);
            int index = 1;
            query.bind(index++, device);
            for (const auto& revision : part)
                query.bind(index++, revision);
            for (const auto& revision : part)
                query.bind(index++, revision);
            for (const auto& column : uninterestingColumns())
                query.bind(index++, column);
            for (const auto& row : query) {
                const std::string revision = row.get(0).value_or("");
                if (!revision.empty())
                    found.push_back(revision);
            }
        } catch (const std::exception& exception) {
            TRIGGER_ERROR("trigger::Lineloom::revisionsWithInterestingChanges - caught exception when executing query "
                << sql << " with error " << exception.what());
            return found;
        } catch (...) {
            TRIGGER_ERROR("trigger::Lineloom::revisionsWithInterestingChanges - caught exception when executing query "
                << sql << " with unknown error");
            return found;
        }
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

int RevisionControl::numRevisionsNotMadeByDevice(sqlite3* db, const std::string& device)
{
    if (!db) {
        TRIGGER_ERROR("ZRAssets::RevisionControl::numRevisionsNotMadeByDevice was passed a null handle to a database.");
        return -1;
    }
    try {
        auto connection = borrowed(db);
        sqlite3pp::query query(connection, "SELECT COUNT(uuid) FROM revisionLog WHERE NOT device = ?");
        query.bind_all(device);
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
