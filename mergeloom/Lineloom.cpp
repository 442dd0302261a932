/*
 * Builds an in-memory graph of revisions from the two log tables of a library or patch database,
 * and offers operations to combine graphs, order revision ids by date and test ancestry. Graph
 * building, merging and sorting fit together: the sort takes its dates from a graph built, and
 * possibly merged, beforehand. The ancestry test uses no graph and walks the parent columns in SQL
 * on the handle it is given. No state is kept between calls.
 */
#include "mergeloom/Lineloom.h"

#include "mergeloom/Log.h"
#include "mergeloom/SQLStatementBuilder.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"

#include <boost/format.hpp>

#include <sqlite3.h>

#include <map>

namespace trigger {

RevisionGraph Lineloom::buildRevisionGraph(const std::string& path)
{
    // Read-only: building the graph of a downloaded patch must never create or change a file.
    sqlite3pp::database db(path, SQLITE_OPEN_READONLY);
    // The graph holds its own strings and numbers, so it stays valid after the connection opened
    // here is gone.
    return buildRevisionGraph(db.handle(), "main");
}

RevisionGraph Lineloom::buildRevisionGraph(sqlite3* handle, const std::string& schema)
{
    auto db = sqlite3pp::database::borrow(handle);
    RevisionGraph graph;
    sqlite3pp::query revisions(db,
        "SELECT uuid, localParent, remoteParent, device, modifiedDate FROM "
            + SQLStatementBuilder::qualifiedName(schema, "revisionLog") + " WHERE uuid IS NOT NULL");
    for (const auto& row : revisions) {
        DBRevisionSet revision;
        revision.uuid = row.get(0).value_or("");
        revision.localParent = row.get(1).value_or("");
        revision.remoteParent = row.get(2).value_or("");
        revision.device = row.get(3).value_or("");
        revision.modifiedDate = row.get_double(4);
        graph.emplace(revision.uuid, std::move(revision));
    }
    // Change-log rows whose revision has no revision-log row (its insert may have failed)
    // still make a node, dated by its first change, so that its changes can be ordered.
    sqlite3pp::query changes(db,
        "SELECT dbRevision, COUNT(*), MIN(modifiedDate), MIN(device) FROM "
            + SQLStatementBuilder::qualifiedName(schema, "changeLog")
            + " WHERE dbRevision IS NOT NULL GROUP BY dbRevision");
    for (const auto& row : changes) {
        const std::string id = row.get(0).value_or("");
        // A logged revision keeps its own date and device and only gains the count: one dated 50
        // with 4 change rows stays at 50 with changeCount 4. An unlogged one with changes at 70
        // and 80 becomes a node dated 70 with count 2 and empty parents.
        auto [it, inserted] = graph.try_emplace(id);
        DBRevisionSet& revision = it->second;
        revision.changeCount = static_cast<std::size_t>(row.get_int64(1));
        if (inserted) {
            revision.uuid = id;
            revision.modifiedDate = row.get_double(2);
            revision.device = row.get(3).value_or("");
        }
    }
    return graph;
}

void Lineloom::mergeRightIntoLeft(RevisionGraph& left, const RevisionGraph& right)
{
    for (const auto& [id, revision] : right) {
        // On an id both graphs hold, the left node stays untouched, count included: 3 changes left
        // and 5 right remain 3.
        left.try_emplace(id, revision);
    }
}

// Walks from revision up through both parent columns, looking for candidate, so argument order
// matters. If C has local parent B and B has remote parent A, (C, A) is true and (A, C) is false.
// Errors also answer false, so false alone does not prove the two unrelated.
bool Lineloom::revisionIsPartOfSubgraphWithParent(
    sqlite3* handle, const std::string& revision, const std::string& candidate)
{
    if (revision == candidate) {
        return true;
    }
    if (!handle) {
        TRIGGER_ERROR("trigger::Lineloom::revisionIsPartOfSubgraphWithParent - no database handle");
        return false;
    }
    try {
        auto db = sqlite3pp::database::borrow(handle);
        // UNION (not UNION ALL) drops ids already seen, so a cycle in a damaged log still ends.
        sqlite3pp::query ancestors(db,
            "WITH RECURSIVE ancestor(id) AS ("
            " SELECT localParent FROM revisionLog WHERE uuid = ?1"
            " UNION SELECT remoteParent FROM revisionLog WHERE uuid = ?1"
            " UNION SELECT r.localParent FROM revisionLog r JOIN ancestor a ON r.uuid = a.id"
            " UNION SELECT r.remoteParent FROM revisionLog r JOIN ancestor a ON r.uuid = a.id"
            ") SELECT 1 FROM ancestor WHERE id = ?2 LIMIT 1");
        ancestors.bind_all(revision, candidate);
        return ancestors.begin() != ancestors.end();
    } catch (const std::exception& error) {
        TRIGGER_ERROR("trigger::Lineloom::revisionIsPartOfSubgraphWithParent - " << error.what());
        return false;
    }
}

std::vector<std::string> Lineloom::sortRevisionsChronologically(
    const RevisionGraph& graph, const std::vector<std::string>& revisions)
{
    std::map<double, std::string> byDate;
    for (const auto& id : revisions) {
        const auto found = graph.find(id);
        if (found == graph.end()) {
            TRIGGER_WARN(boost::format("trigger::Lineloom::sortRevisionsChronologically - encountered unknown "
                                       "revision %s - is this on purpose?")
                % id);
            // An id missing from the graph has no date to sort by, so it is left out of the
            // result.
            continue;
        }
        byDate.emplace(found->second.modifiedDate, id);
    }
    std::vector<std::string> sorted;
    sorted.reserve(byDate.size());
    for (const auto& entry : byDate) {
        sorted.push_back(entry.second);
    }
    return sorted;
}

} // namespace trigger
