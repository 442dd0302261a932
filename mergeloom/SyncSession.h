#pragma once

#include "mergeloom/SyncLink.h"
#include "mergeloom/SyncSessionExceptions.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace trigger {

// Callbacks of a merge; each receives the context pointer given to sync.
using SyncSessionStatusCallback = std::function<void(void* context, const char* status)>;
using SyncSessionProgressCallback = std::function<void(void* context, float progress)>;
using SyncSessionDidInitCallback = std::function<void(void* context)>;
using SyncSessionWillStartCallback = std::function<void(void* context)>;
using SyncSessionShouldCancelCallback = std::function<bool(void* context)>;
// reason: SyncSessionCancelledException when should-cancel stopped the merge, otherwise a
// SyncSessionMergeFailedException saying what failed.
using SyncSessionDidCancelCallback = std::function<void(void* context, const SyncSessionException& reason)>;
using SyncSessionDoneCallback = std::function<void(const std::vector<std::string>& revisions, void* context)>;

// One merge of a remote library database into a local one. A session serves one sync
// call at a time; the class functions serve revision bookkeeping without a session.
class SyncSession {
public:
    SyncSession();
    SyncSession(const SyncSession&) = delete;
    SyncSession& operator=(const SyncSession&) = delete;
    virtual ~SyncSession();

    // Now, in seconds since 1970-01-01 UTC, truncated to whole milliseconds.
    static double generateTimeStamp();
    // A new random revision id: lower-case 36-character 8-4-4-4-12 text.
    static std::string newDBRevisionSet();
    // The revision-log INSERT of a new revision; empty parents are left out of the statement.
    static std::string generateNewRevisionQuery(const std::string& localParent, const std::string& remoteParent,
        double modifiedDate, const std::string& uuid, const std::string& device);

    // The tables a merge may write: the synchronised entity tables of the library, as its entity
    // model declares them. Names are matched as SQLite matches them (without the case of ASCII
    // letters); a name that is no ordinary table with a uuid column here, and the logs and
    // metadata tables whatever the list says, are left out with a warning. Without a list (the
    // default) every ordinary table with a uuid column is synchronised except changeLog,
    // revisionLog, Metadata and LocalMetadata. Change rows of any other table are recorded with
    // their revision but never applied.
    void setSynchronisedTables(std::optional<std::vector<std::string>> tables)
    {
        synchronisedTables_ = std::move(tables);
    }
    const std::optional<std::vector<std::string>>& synchronisedTables() const { return synchronisedTables_; }

    // Links the schema does not declare: a library whose tables refer to rows by uuid columns
    // without REFERENCES names them here (from its entity model), so that a merge treats them as
    // it treats declared foreign keys. They add to the declared ones; a link naming a table or
    // column this database lacks is left out with a warning.
    void setLinks(std::vector<SyncLink> links) { links_ = std::move(links); }
    const std::vector<SyncLink>& links() const { return links_; }

    // Merges the file remoteDir/remoteDBFilename into the main database of db.
    //
    // db must be a connection of the merge's own: the session registers on it the SQL functions
    // the change-capture triggers call (cfuuid, enableTransactionLog answering 0, device and
    // dbRevision answering NULL), so that merged rows are not captured again as local changes,
    // and while the merge runs it holds the connection's progress handler.
    //
    // Throws SyncSessionAlreadySyncingException while a sync of this session runs, and
    // DatabaseAttachmentFailedException when the remote file cannot be attached or is no
    // library database (its changeLog and revisionLog must be ordinary tables); did-init follows
    // a successful attachment. The merge itself calls will-start, reports status and progress,
    // and runs in one transaction: on success it commits and calls done with the applied
    // revisions oldest first; on failure or cancellation it rolls back and calls did-cancel with
    // the reason. Should-cancel is asked between the merge's steps and also while a statement
    // runs, so a cancellation stops a long statement too. Failures inside the merge are logged
    // and reach the caller only through did-cancel. Rows are read only from ordinary tables of
    // the remote file: a synchronised table that is a view or a virtual table there fails the merge.
    void sync(sqlite3* db, const std::string& remoteDBFilename, const std::string& remoteDir,
        const SyncSessionStatusCallback& status, const SyncSessionProgressCallback& progress,
        const SyncSessionDidInitCallback& didInit, const SyncSessionWillStartCallback& willStart,
        const SyncSessionShouldCancelCallback& shouldCancel, const SyncSessionDidCancelCallback& didCancel,
        const SyncSessionDoneCallback& done, void* context);

    bool isSyncing() const { return syncing_; }

    // Keeps only the newest update row per (modTable, modUUID, modColumn) of the change log (of rows
    // of one date, the one of the larger device id: the row the merge lets win), deleting
    // the older ones in transactions of at most 50,000 rows. Answers the number deleted.
    std::size_t cleanChangeLog(sqlite3* db);

    // The id of the newest revision (greatest modifiedDate) made by a device other than the
    // given one; empty when there is none or the query fails. inRemote reads the revision log
    // of the remote database attached by a running merge instead of the main one.
    static std::string latestRevisionNotMadeByDevice(sqlite3* db, const std::string& device, bool inRemote = false);

    // Rows deleted by one transaction of cleanChangeLog.
    static constexpr std::size_t cleanBatchSize = 50000;
    // Alias of the remote database while a merge runs.
    static constexpr const char* remoteAlias = "remote";

    // SQLite virtual-machine instructions between two calls of should-cancel inside a statement.
    static constexpr int cancelPollInstructions = 10000;

private:
    bool syncing_ = false;
    std::optional<std::vector<std::string>> synchronisedTables_;
    std::vector<SyncLink> links_;
};

} // namespace trigger
