/*
 * Merges one downloaded database file into the library by running the change-log engine over a
 * private SQLite connection. The caller waits while the work runs on the session's queue; the
 * engine's callbacks get the session back from a context pointer, store status and progress under
 * a lock and pass the event to the delegate. Cancelling sets a process-wide flag that the engine
 * asks for through one of those callbacks. The two functions at the end translate the entity model
 * into the table names and links that a session hands to the engine.
 */
#include "ZRFoundation/sync/merge/ZRMerge.h"

#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include "mergeloom/SyncSession.h"
#include "platform/core/ZRLocked.h"

#include <sqlite3.h>

#include <atomic>

namespace {

// One flag for the whole process: a canceller on any thread writes it, the
// engine's thread reads it.
std::atomic<bool> shouldCancelSync{false};

} // namespace

// The cancel flag is shared by all sessions, so make a new one only when no other is merging: its
// constructor would withdraw a cancellation that the running merge has not seen yet. The delegate
// is held weakly, so a session does not keep the object that runs it alive.
ZRMerge::ZRMerge(std::shared_ptr<ZRSQLiteDatabase> localDB, QString remoteDBFilename, QString remoteDir,
    std::weak_ptr<ZRMergeDelegate> delegate)
    : m_localDB(std::move(localDB))
    , m_remoteDBFilename(std::move(remoteDBFilename))
    , m_remoteDir(std::move(remoteDir))
    , m_delegate(std::move(delegate))
    , m_queue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.syncsession")))
{
    // A cancellation never carries over to the next file.
    shouldCancelSync = false;
}

ZRMerge::~ZRMerge()
{
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

bool ZRMerge::merge(ZRError*)
{
    throw ZRAbstractMethodException(QString());
}

// This is only a request: a running merge goes on until the engine next asks isCancelRequested().
bool ZRMerge::shouldCancel()
{
    shouldCancelSync = true;
    return true;
}

bool ZRMerge::isCancelRequested()
{
    return shouldCancelSync.load();
}

// Directory "a/b" and file "c" give "a/b/c". An empty directory gives "c" alone, because a leading
// slash would make it a path from the root.
QString ZRMerge::remoteDBPath() const
{
    return m_remoteDir.isEmpty() ? m_remoteDBFilename : m_remoteDir + QLatin1Char('/') + m_remoteDBFilename;
}

// Status, progress and notification sender share m_stateLock, since the merge writes the first two
// on its queue while other threads may read them. Each accessor locks for itself, so a status and
// a progress read in turn may belong to different moments.
QString ZRMerge::status() const
{
    return zr::lockedValue(m_stateLock, m_status);
}

float ZRMerge::progress() const
{
    return zr::lockedValue(m_stateLock, m_progress);
}

void ZRMerge::setStatus(const QString& status)
{
    zr::setLockedValue(m_stateLock, m_status, status);
}

void ZRMerge::setProgress(float progress)
{
    zr::setLockedValue(m_stateLock, m_progress, progress);
}

QVariant ZRMerge::notificationSender() const
{
    return zr::lockedValue(m_stateLock, m_notificationSender);
}

void ZRMerge::setNotificationSender(const QVariant& sender)
{
    zr::setLockedValue(m_stateLock, m_notificationSender, sender);
}

// --- ZRCxxSyncSession

ZRCxxSyncSession::ZRCxxSyncSession(std::shared_ptr<ZRSQLiteDatabase> localDB, QString remoteDBFilename,
    QString remoteDir, std::weak_ptr<ZRMergeDelegate> delegate)
    : ZRMerge(std::move(localDB), std::move(remoteDBFilename), std::move(remoteDir), std::move(delegate))
    , m_session(std::make_unique<trigger::SyncSession>())
{ }

// Defined here because the header only declares trigger::SyncSession, and the unique_ptr needs the
// complete type to delete it.
ZRCxxSyncSession::~ZRCxxSyncSession() = default;

void ZRCxxSyncSession::setSynchronisedTables(std::optional<std::vector<std::string>> tables)
{
    m_session->setSynchronisedTables(std::move(tables));
}

void ZRCxxSyncSession::setLinks(std::vector<trigger::SyncLink> links)
{
    m_session->setLinks(std::move(links));
}

// Runs on the caller's thread without waiting for the queue. The flag is set before the delegate
// hears of it. When the engine then stops, its own callback can report mergeDidCancel again, so a
// delegate has to bear more than one call.
bool ZRCxxSyncSession::shouldCancel()
{
    ZRMerge::shouldCancel();
    if (const auto delegate = this->delegate())
        delegate->mergeDidCancel(*this);
    return true;
}

void ZRCxxSyncSession::cleanChangeLog()
{
    // The store's own connection: the store is suspended meanwhile, so nothing else writes on it.
    sqlite3* handle = localDB() ? localDB()->databaseHandle() : nullptr;
    if (!handle) {
        ZRLogError(QStringLiteral("Cannot compact the change log: the library database is not open"));
        return;
    }
    try {
        // An exception ends in the log: the method returns nothing, so the caller does not learn
        // that compacting failed.
        m_session->cleanChangeLog(handle);
    } catch (const std::exception& exception) {
        ZRLogError(QStringLiteral("Compacting the change log failed: %1").arg(QString::fromUtf8(exception.what())));
    }
}

bool ZRCxxSyncSession::merge(ZRError* error)
{
    bool success = true;
    // The call waits for the block, which is why the block may capture the local success and the
    // caller's error pointer by reference.
    queue().sync([&] {
        // Exceptions are caught inside the block, so they become errors on the queue's thread
        // instead of leaving the block.
        try {
            const QByteArray remoteDirectory = remoteDir().toUtf8();
            const QString path = localDB() ? localDB()->databasePath() : QString();
            sqlite3* connection = nullptr;
            // An empty path is refused before SQLite sees it, because sqlite3_open would take it
            // as a request for a new temporary database and the merge would go into that.
            if (path.isEmpty() || sqlite3_open(path.toUtf8().constData(), &connection) != SQLITE_OK) {
                // SQLite usually hands out a handle even when opening fails, and it has to be
                // closed as well.
                if (connection)
                    sqlite3_close(connection);
                zrSetError(error,
                    ZRError(ZRMergeContextErrorDomain, ZRMergeContextErrorCannotOpenHandle,
                        QStringLiteral("Failed to open a database handle for syncing: %1").arg(0)));
                // The return below leaves only the block; merge() answers through this variable.
                success = false;
                return;
            }
            // The engine's work tables (every incoming change of a checkpoint) live in the temporary
            // database, kept in memory with its journals: no temporary files for the merge. (Once
            // also the mend of merges of a few thousand rows failing with "database or disk is
            // full", whose cause was the size of in-memory statement journals; see ZRSQLiteDatabase.)
            if (sqlite3_exec(connection, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK)
                ZRLogWarning(QStringLiteral("The merge's work tables stay in temporary files: %1")
                                 .arg(QString::fromUtf8(sqlite3_errmsg(connection))));
            // The connection is closed however sync ends.
            struct Closer {
                // A reference to the pointer, not a copy: setting connection to null after a clean
                // close disarms the closer, which would otherwise close the handle twice.
                sqlite3*& handle;
                ~Closer()
                {
                    // If sync throws, this runs during unwinding, so the private connection is
                    // given up before the catch blocks call shouldCancel().
                    if (handle)
                        sqlite3_close_v2(handle);
                }
            } closer{connection};
            m_session->sync(
                connection, remoteDBFilename().toStdString(), remoteDirectory.toStdString(),
                [](void* context, const char* status) {
                    // The callbacks capture nothing and find the session through the context,
                    // which is the this passed last to sync(). The cast must name the same class
                    // as that pointer, as nothing checks it through void*.
                    auto* merge = static_cast<ZRCxxSyncSession*>(context);
                    const QString text = QString::fromUtf8(status);
                    // The status is stored before the delegate is told, so a delegate that reads
                    // status() sees the new text. Progress keeps the same order.
                    merge->setStatus(text);
                    // The weak pointer is locked anew for each event, so once the delegate is gone
                    // the merge goes on and its events are dropped.
                    if (const auto delegate = merge->delegate())
                        delegate->mergeDidUpdateStatus(*merge, text);
                },
                [](void* context, float progress) {
                    auto* merge = static_cast<ZRCxxSyncSession*>(context);
                    merge->setProgress(progress);
                    if (const auto delegate = merge->delegate())
                        delegate->mergeDidUpdateProgress(*merge, merge->progress());
                },
                [](void* context) {
                    auto* merge = static_cast<ZRCxxSyncSession*>(context);
                    if (const auto delegate = merge->delegate())
                        delegate->mergeDidInitialize(*merge);
                },
                [](void* context) {
                    auto* merge = static_cast<ZRCxxSyncSession*>(context);
                    if (const auto delegate = merge->delegate())
                        delegate->mergeWillStart(*merge);
                },
                [](void*) { return ZRMerge::isCancelRequested(); },
                [](void* context, const trigger::SyncSessionException& reason) {
                    // Both a cancellation and a failure inside the engine end here. The reason
                    // goes to the log alone and success stays true, so the caller learns of it
                    // through the delegate.
                    auto* merge = static_cast<ZRCxxSyncSession*>(context);
                    ZRLogInfo(QStringLiteral("Merge of %1 stopped: %2")
                                  .arg(merge->remoteDBFilename(), QString::fromUtf8(reason.what())));
                    if (const auto delegate = merge->delegate())
                        delegate->mergeDidCancel(*merge);
                },
                [](const std::vector<std::string>& revisions, void* context) {
                    auto* merge = static_cast<ZRCxxSyncSession*>(context);
                    QStringList applied;
                    applied.reserve(qsizetype(revisions.size()));
                    for (const auto& revision : revisions)
                        applied.append(QString::fromStdString(revision));
                    if (const auto delegate = merge->delegate())
                        delegate->mergeDidEnd(*merge, applied);
                },
                this);
            // sqlite3_close refuses with SQLITE_BUSY while a statement is open and leaves the
            // handle valid, so it can still be passed to the closer.
            const int closed = sqlite3_close(connection);
            // A connection that cannot close (a statement still open) is left to the closer, whose
            // sqlite3_close_v2 frees it once its last statement is finalised, rather than leaked.
            if (closed == SQLITE_OK)
                connection = nullptr;
            // The engine has finished by now, so the error is set without turning the answer to
            // false.
            if (closed != SQLITE_OK) {
                zrSetError(error,
                    ZRError(ZRMergeContextErrorDomain, ZRMergeContextErrorCannotCloseHandle,
                        QStringLiteral("Failed to close the sync database handle: %1").arg(1)));
            }
        } catch (const std::exception& exception) {
            zrSetError(error,
                ZRError(ZRMergeErrorDomain, ZRMergeErrorException,
                    QStringLiteral("Exception occurred during merging library: %1")
                        .arg(QString::fromUtf8(exception.what()))));
            // An exception that escapes sync() has not passed through the cancel callback, so the
            // delegate is told here. This also sets the shared flag, which stays set until the
            // next session is made.
            shouldCancel();
            success = false;
        } catch (...) {
            // Something thrown that is not a std::exception carries no text to add, but is
            // otherwise handled alike.
            zrSetError(error,
                ZRError(ZRMergeErrorDomain, ZRMergeErrorException,
                    QStringLiteral("Exception occurred during merging library")));
            shouldCancel();
            success = false;
        }
    });
    return success;
}

// --- The entity model's tables and links

std::vector<std::string> ZRMergeSynchronisedTables(const ZREntityModel& model)
{
    std::vector<std::string> tables;
    for (const ZREntityDescription& entity : model.entities()) {
        // An abstract entity is left out, and so is a concrete one that has no uuid property, even
        // if it is not a metadata entity.
        if (entity.isAbstract() || !entity.propertyNamed(QStringLiteral("uuid")))
            continue;
        if (entity.name() == QStringLiteral("Metadata") || entity.name() == QStringLiteral("LocalMetadata"))
            continue;
        // The entity's name is used as the table's name unchanged, so the two must agree.
        tables.push_back(entity.name().toStdString());
    }
    return tables;
}

std::vector<trigger::SyncLink> ZRMergeLinks(const ZREntityModel& model)
{
    std::vector<trigger::SyncLink> links;
    for (const ZREntityDescription& entity : model.entities()) {
        if (entity.isAbstract())
            continue;
        for (const ZRPropertyDescription& property : entity.properties()) {
            // Plain attributes are passed over. The uuid and metadata tests of
            // ZRMergeSynchronisedTables are not repeated here, so a link may start from an entity
            // that is not in its list.
            if (!property.isRelationship())
                continue;
            // The order is owning entity, property, destination, delete rule; the first three are
            // all strings, so a swap would still compile. Nullify becomes SetNull and any other
            // rule becomes Cascade, which a rule newly added to the model would also get.
            links.push_back({entity.name().toStdString(), property.name().toStdString(),
                property.destinationEntityName().toStdString(),
                property.deleteRule() == ZRPropertyDescription::DeleteRule::Nullify
                    ? trigger::SyncLink::OnDelete::SetNull
                    : trigger::SyncLink::OnDelete::Cascade});
        }
    }
    return links;
}
