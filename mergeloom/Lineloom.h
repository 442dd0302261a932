#pragma once

#include "mergeloom/DBRevisionSet.h"

#include <boost/unordered_map.hpp>

#include <string>
#include <vector>

struct sqlite3;

namespace trigger {

using RevisionGraph = boost::unordered_map<std::string, DBRevisionSet>;

// The revision graph of library databases: which revisions a database holds, their
// parents, dates and sizes, and their order in time.
class Lineloom {
public:
    // The graph of a database file, opened read-only; throws std::runtime_error when the
    // file is missing or cannot be read as a library database.
    static RevisionGraph buildRevisionGraph(const std::string& path);
    // The graph of an open connection's main database (or of the attached schema given).
    static RevisionGraph buildRevisionGraph(sqlite3* handle, const std::string& schema = "main");

    // Adds to left every revision of right that left lacks; left keeps its own entries.
    static void mergeRightIntoLeft(RevisionGraph& left, const RevisionGraph& right);

    // True when revision and candidate are the same id, or candidate is an ancestor of
    // revision (through local or remote parents) in the database's revision log.
    static bool revisionIsPartOfSubgraphWithParent(
        sqlite3* handle, const std::string& revision, const std::string& candidate);

    // The given ids that the graph holds, oldest first. Unknown ids are left out and logged.
    // Ids are keyed by their date, so of several ids with exactly the same date only the
    // first one given is kept.
    static std::vector<std::string> sortRevisionsChronologically(
        const RevisionGraph& graph, const std::vector<std::string>& revisions);
};

} // namespace trigger
