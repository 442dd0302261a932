#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace ZRAssets {

// Revision queries on an open library connection. Never throw: failures are
// logged in the merge engine's manner and answered as false, a partial list or
// a negative count. Ids are always bound, never pasted into the statement: the
// revision log and change log hold rows merged from other computers.
class RevisionControl {
public:
    // Of the revisions, those with a change by the device other than an
    // update of an uninteresting column, in the order the query answers.
    static std::vector<std::string> revisionsWithInterestingChanges(
        sqlite3* db, const std::vector<std::string>& revisions, const std::string& device);
    static bool revisionsHaveInterestingChanges(
        sqlite3* db, const std::vector<std::string>& revisions, const std::string& device);
    static bool revisionHasInterestingChanges(sqlite3* db, const std::string& revision, const std::string& device);
    // YES when the statement ran (also when no row has that uuid).
    static bool updateRemoteParentForRevision(sqlite3* db, const std::string& revision, const std::string& remoteParent);
    // -1 without a connection, -2 on a standard exception, -3 on any other.
    static int numRevisionsNotMadeByDevice(sqlite3* db, const std::string& device);

    // The ten uninteresting columns, as the query's fixed list.
    static const std::vector<std::string>& uninterestingColumns();
};

} // namespace ZRAssets
