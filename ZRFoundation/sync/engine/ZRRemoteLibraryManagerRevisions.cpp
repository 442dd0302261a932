// The engine's revision bookkeeping: which revisions this library has, which
// a set of downloaded databases leaves unaccounted for, and the closing or
// re-parenting of the current revision after a run.
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "ZRFoundation/sync/merge/ZRRevisionControl.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include "mergeloom/Lineloom.h"
#include "mergeloom/SyncSession.h"
#include "platform/core/ZRLocked.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// The text values of a one-column query on a raw connection; nulls are left
// out. A statement that cannot be prepared yields nothing.
QSet<QString> textColumnValues(sqlite3* handle, const char* sql)
{
    QSet<QString> values;
    sqlite3_stmt* statement = nullptr;
    // Finalizing a null statement does nothing, so the failure path needs no check of its own.
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return values;
    }
    // The loop ends on any result other than a row, so an error midway returns the values read so
    // far.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL)
            continue;
        // The text is fetched before its byte count, because fetching may convert the value to
        // UTF-8 and the count must describe the converted form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        values.insert(QString::fromUtf8(text, sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    return values;
}

} // namespace

void ZRRemoteLibraryManager::setLibraryStoreCoordinator(std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator)
{
    zr::setLockedValue(m_mutex, m_libraryStoreCoordinator, std::move(coordinator));
}

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRRemoteLibraryManager::libraryStoreCoordinator() const
{
    // Callers get their own shared pointer, so the coordinator outlives their work even if another
    // thread replaces it meanwhile. They fetch it once, test it for null and keep using that copy.
    return zr::lockedValue(m_mutex, m_libraryStoreCoordinator);
}

// Unites the revisions in the store with those in the library's changelog, leaving out the
// changelog's entry for the current revision, and writes the union back when it has grown. With A
// stored, A, B and C in the changelog and C current, the answer is A and B, and both are handed to
// the store. Without a library the stored set is returned as it is.
QSet<QString> ZRRemoteLibraryManager::localRevisions()
{
    const QSet<QString> stored = m_appliedRevisionStore ? m_appliedRevisionStore->storedRevisions() : QSet<QString>();
    QSet<QString> revisions;
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    if (library) {
        ZRError failure;
        const std::optional<QList<QVariantMap>> rows
            = library->executeQuery(QStringLiteral("SELECT DISTINCT(dbRevision) from changelog"), {}, &failure);
        bool sawNull = false;
        QStringList raw;
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
            const QVariant value = row.value(QStringLiteral("dbRevision"));
            raw.append(value.isNull() ? QStringLiteral("<null>") : value.toString());
            // Nulls go into the log line but not into the result; a value that has no text form is
            // treated as null as well.
            if (value.isNull() || value.toString().isNull())
                sawNull = true;
            else
                revisions.insert(value.toString());
        }
        if (sawNull)
            ZRLogInfo(
                QStringLiteral("Got back null from database in dbRevisions: %1").arg(raw.join(QStringLiteral(", "))));
        // The current revision is left out of what the changelog contributes, and so is not
        // recorded in the store from here. If there is no current revision yet, one is requested
        // from the library instead.
        const QString current = library->currentRevisionID();
        if (!current.isEmpty())
            revisions.remove(current);
        else
            library->refreshRevisionID(true, true);
    }
    revisions.unite(stored);
    // The union contains everything in the stored set, so comparing sizes is enough to tell
    // whether there is something new to write.
    if (revisions.size() > stored.size() && m_appliedRevisionStore)
        m_appliedRevisionStore->addStoredRevisions(revisions);
    return revisions;
}

// Keeps the order and the duplicates of left: b, a, b against a gives b, b. The set is there for
// fast lookup.
QStringList ZRRemoteLibraryManager::isInLeftButNotRight(const QStringList& left, const QStringList& right)
{
    const QSet<QString> rightSet(right.cbegin(), right.cend());
    QStringList kept;
    for (const QString& string : left)
        if (!rightSet.contains(string))
            kept.append(string);
    return kept;
}

bool ZRRemoteLibraryManager::currentRevisionHasInterestingChanges()
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    // Without a library or an open handle the answer is false, which sends
    // createOrReparentRevision down its re-parenting branch.
    if (!library)
        return false;
    const std::shared_ptr<ZRSQLiteDatabase> db = library->db();
    if (!db || !db->databaseHandle())
        return false;
    return ZRAssets::RevisionControl::revisionHasInterestingChanges(
        db->databaseHandle(), library->currentRevisionID().toStdString(), library->localID().toStdString());
}

// Runs at the end of successful and failed runs alike, from endSyncSuccessfully. A current
// revision with interesting changes is handed to refreshRevisionID; otherwise it is kept and its
// remote parent is pointed at the latest revision made by another device. Failures are logged, not
// returned.
void ZRRemoteLibraryManager::createOrReparentRevision()
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    if (!library)
        return;
    if (currentRevisionHasInterestingChanges()) {
        library->refreshRevisionID(true, true);
        return;
    }
    ZRSimpleLibraryStoreCoordinator::setCurrentRevisionIsDirty(false);
    const std::shared_ptr<ZRSQLiteDatabase> db = library->db();
    sqlite3* const handle = db ? db->databaseHandle() : nullptr;
    const std::string device = library->localID().toStdString();
    const QString current = library->currentRevisionID();
    const int count = ZRAssets::RevisionControl::numRevisionsNotMadeByDevice(handle, device);
    // The count doubles as an error channel: a negative value is an error code, zero means no
    // other device has contributed a revision yet.
    if (count < 0) {
        ZRLogError(QStringLiteral("ZRAssets::RevisionControl::revisionCountNotMadeByDevice with database at path %1 "
                                  "failed with error code %2")
                       .arg(library->databasePath())
                       .arg(count));
        return;
    }
    if (count == 0) {
        ZRLogInfo(QStringLiteral("Database at path %1 has no remote parent when current revision is %2")
                      .arg(library->databasePath(), current));
        return;
    }
    const std::string latest = trigger::SyncSession::latestRevisionNotMadeByDevice(handle, device);
    if (latest.empty())
        return;
    // If the current revision already belongs to the subgraph under that parent, there is nothing
    // to update.
    if (trigger::Lineloom::revisionIsPartOfSubgraphWithParent(handle, current.toStdString(), latest))
        return;
    if (!ZRAssets::RevisionControl::updateRemoteParentForRevision(handle, current.toStdString(), latest))
        ZRLogInfo(QStringLiteral("Failed to update remoteParent of revision %1 to %2")
                      .arg(current, QString::fromStdString(latest)));
}

// Finds revisions that the files' revision logs mention but whose changes are neither known
// locally nor present in the files' changelogs. With A known locally, a file that logs A, B and C
// but carries changes for B alone leaves C. If a second file carries C, the result is empty. The
// run uses this to detect missing patches.
QSet<QString> ZRRemoteLibraryManager::unknownRevisionsInDatabases(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    QSet<QString> referenced;
    QSet<QString> known = localRevisions();
    for (const QString& path : paths) {
        // Downloaded databases are only read here.
        sqlite3* handle = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite may hand out a connection even when opening fails, so it is closed here too;
            // closing null does nothing. The unreadable file is skipped and contributes neither
            // references nor known revisions.
            sqlite3_close(handle);
            continue;
        }
        referenced.unite(textColumnValues(handle, "SELECT uuid from revisionlog"));
        known.unite(textColumnValues(handle, "SELECT DISTINCT(dbRevision) from changelog"));
        sqlite3_close(handle);
    }
    // Subtracted after the last file has been read, so one file can supply what another refers to,
    // whatever their order.
    return referenced.subtract(known);
}

void ZRRemoteLibraryManager::didMergeDatabase(const ZRNotification& notification)
{
    // The recorded name joins the stored revisions, so localRevisions includes it from then on. A
    // notification without the key gives an empty name and is ignored.
    const QString name = notification.userInfo().value(ZRMergeDoneDatabaseKey).toString();
    if (!name.isEmpty() && m_appliedRevisionStore)
        m_appliedRevisionStore->addStoredRevisions({name});
}

namespace {

// A library database file opened through a coordinator of its own, without a
// delegate; closed when the holder goes.
class ZROpenedLibraryFile {
public:
    // Counts as open when the coordinator exists, its open call succeeds and no error was left
    // behind. Callers must check isOpen() before using store().
    ZROpenedLibraryFile(const QString& path, ZRError* error)
        : m_store(ZRSimpleLibraryStoreCoordinator::create(nullptr, path))
    {
        ZRError failure;
        m_open = m_store && m_store->openDatabaseWithError(&failure) && failure.isNull();
        if (!m_open) {
            // A refusal that brought no error of its own gets a general one, so a failed open has
            // something to report.
            if (failure.isNull())
                failure = ZRError::errorWithSender(QStringLiteral("ZRRemoteLibraryManager"), -500,
                    QStringLiteral("Failed to open database %1").arg(path));
            zrSetError(error, failure);
        }
    }
    ~ZROpenedLibraryFile() { close(); }
    // Copies are forbidden because each holder closes its store when it goes, and two holders
    // would close the same one.
    ZROpenedLibraryFile(const ZROpenedLibraryFile&) = delete;
    ZROpenedLibraryFile& operator=(const ZROpenedLibraryFile&) = delete;

    bool isOpen() const { return m_open; }
    ZRSimpleLibraryStoreCoordinator& store() const { return *m_store; }
    // Closes once. The flag is cleared first, so after an explicit close the destructor finds
    // nothing to do, and a repeated call answers true. The result of the real close reaches just
    // the caller that triggered it.
    bool close()
    {
        if (!m_open)
            return true;
        m_open = false;
        return m_store->closeDatabase();
    }

private:
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_store;
    bool m_open = false;
};

QStringList firstColumnTexts(const std::optional<QList<QVariantMap>>& rows)
{
    QStringList values;
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
        if (row.isEmpty())
            continue;
        // Rows are maps ordered by column name, so the first entry is the wanted column only for
        // queries that select a single one. A failed query arrives as no rows and gives an empty
        // list.
        const QVariant value = row.cbegin().value();
        if (!value.isNull())
            values.append(value.toString());
    }
    return values;
}

} // namespace

// An empty path gives an empty list, while nullopt means that the file could not be opened and
// error says why. With the filter on, revisions that begin with the file's own current revision ID
// are left out.
std::optional<QStringList> ZRRemoteLibraryManager::revisionsPresentInDatabase(
    const QString& path, bool filterWithLatestRevision, ZRError* error)
{
    if (path.isEmpty())
        return QStringList();
    ZRLogInfo(QStringLiteral("Opening database for reading revisions at path %1").arg(path));
    ZROpenedLibraryFile database(path, error);
    if (!database.isOpen())
        return std::nullopt;
    QStringList revisions
        = firstColumnTexts(database.store().executeQuery(QStringLiteral("SELECT DISTINCT dbRevision FROM changeLog")));
    if (filterWithLatestRevision) {
        // Compared without regard to case or diacritics.
        const auto folded = [](const QString& text) {
            // Decomposing splits an accented letter into base letter and mark, so dropping the
            // marks turns "É" into "E", which folds to "e".
            QString decomposed = text.normalized(QString::NormalizationForm_D);
            decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
            return decomposed.toCaseFolded();
        };
        const QString current = folded(database.store().currentRevisionID());
        // The emptiness check matters because every string starts with the empty string, so an
        // empty ID would clear the whole list. The match is by prefix: a current ID "ab" also
        // drops "AB-1".
        if (!current.isEmpty())
            revisions.removeIf([&](const QString& revision) { return folded(revision).startsWith(current); });
    }
    database.close();
    return revisions;
}

// Reads from a checkpoint the revisions recorded under this library's device ID and reports them
// to the controller as uploaded patches. An empty path or a checkpoint without such revisions
// counts as success and leaves the controller's record alone.
bool ZRRemoteLibraryManager::markDuplicatesInCheckpointAsUploaded(
    const QString& checkpointPath, ZRFileAccessController& controller, QStringList* collected, ZRError* error)
{
    if (checkpointPath.isEmpty())
        return true;
    ZRLogInfo(QStringLiteral("Opening database for reading revisions at checkpoint path %1").arg(checkpointPath));
    ZROpenedLibraryFile checkpoint(checkpointPath, error);
    if (!checkpoint.isOpen())
        return false;
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    const QString device = library ? library->localID() : QString();
    const QStringList mine = firstColumnTexts(checkpoint.store().executeQuery(
        QStringLiteral("SELECT DISTINCT dbRevision FROM changeLog WHERE device = ?"), {device}));
    bool recorded = true;
    if (!mine.isEmpty()) {
        // Filled before the controller is asked, so the caller receives the revisions even when
        // recording them fails.
        if (collected)
            collected->append(mine);
        ZRError failure;
        recorded = controller.updateUploadedPatchesWithNewPatches(mine, &failure);
        if (!recorded)
            zrSetError(error, failure);
    }
    checkpoint.close();
    return recorded;
}

bool ZRRemoteLibraryManager::filterOutSearchResults(const QStringList& paths, ZRError* error)
{
    // Stops at the first failure; databases handled before it stay filtered.
    for (const QString& path : paths)
        if (!filterOutSearchResultsOnDatabasePath(path, error))
            return false;
    return true;
}

// Deletes the publications flagged as search results in the database file itself, so the file at
// path is changed in place.
bool ZRRemoteLibraryManager::filterOutSearchResultsOnDatabasePath(const QString& path, ZRError* error)
{
    ZRLogInfo(QStringLiteral("Opening patch database at path for filtering out search results %1").arg(path));
    ZROpenedLibraryFile database(path, error);
    if (!database.isOpen())
        return false;
    ZRError failure;
    if (!database.store().executeSQL(QStringLiteral("DELETE FROM Publication WHERE searchresult = 1"), {}, &failure)) {
        zrSetError(error, failure);
        return false;
    }
    // The file was written to, so a failed close is reported as a failure here, while the methods
    // that just read ignore the result.
    if (!database.close()) {
        zrSetError(error,
            ZRError::errorWithSender(className(), -500, QStringLiteral("Failed to close database %1").arg(path)));
        return false;
    }
    return true;
}
