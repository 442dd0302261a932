/*
 * Applies a list of downloaded database files to the library, one after another, and collects the
 * revisions of those that went in. Each file passes through the single shared instance, whose
 * atomic flag admits one merge at a time. The merge context does the work, while cancellations and
 * failures come back as notifications; their observers store the error on the main queue, and the
 * merging thread reads it once the context returns. A file's revisions are read only after that
 * check, and the first error ends the list.
 */
#include "ZRFoundation/sync/merge/ZRDatabaseMerging.h"

#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"
#include "platform/core/ZRLocked.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

namespace {

// The text is looked up under the context "ZRDatabaseMerging"; where no translation is installed,
// the text itself comes back.
QString databaseMergingTr(const char* text)
{
    return QCoreApplication::translate("ZRDatabaseMerging", text);
}

// Answers false when no application object exists, so the assertion in mergeWithDatabases passes
// in such a process.
bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Observers run on the main queue; the posting thread waits for them, so the
// error is set before the merge call returns.
void onMainQueue(const std::function<void()>& block)
{
    // On the main thread the block runs directly, since waiting there for the main queue would
    // wait for itself. Without an application there is no main queue to rely on, so the calling
    // thread runs it.
    if (onMainThread() || !QCoreApplication::instance())
        block();
    else
        ZRDispatchQueue::main().sync(block);
}

// The length test admits only the 36-character form, 32 hex digits and 4 hyphens, so a name in
// braces (38) or with an extension is refused. The UUID of all zeros counts as null and is refused
// too.
bool isUUIDText(const QString& text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

// The revisions a patch or checkpoint file holds, read over a connection of its own.
QSet<QString> revisionsInFile(const QString& path)
{
    QSet<QString> revisions;
    try {
        sqlite3pp::database file(path.toStdString(), SQLITE_OPEN_READONLY);
        sqlite3pp::query query(file, "SELECT DISTINCT(dbRevision) FROM changelog");
        for (const auto& row : query) {
            // A NULL dbRevision gives an empty optional and is passed over.
            if (const auto revision = row.get(0))
                revisions.insert(QString::fromStdString(*revision));
        }
    } catch (const std::exception& exception) {
        ZRLogError(
            QStringLiteral("Could not read the revisions of %1: %2").arg(path, QString::fromUtf8(exception.what())));
    }
    // The file's own name counts as a revision when it is a bare UUID. This comes after the catch,
    // so such a file still answers its name when its change log could not be read.
    const QString name = QFileInfo(path).fileName();
    if (isUUIDText(name))
        revisions.insert(name);
    return revisions;
}

void reportStatus(const QString& status, int percentage, const QVariant& sender)
{
    if (const auto engine = ZRRemoteLibraryManager::sharedInstance())
        engine->updateSyncStatus(status, percentage, sender);
}

} // namespace

// The static is initialised once even when several threads arrive together. The constructor is
// private, which std::make_shared could not reach, hence the plain new.
std::shared_ptr<ZRDatabaseMerging> ZRDatabaseMerging::sharedInstance()
{
    static const std::shared_ptr<ZRDatabaseMerging> instance(new ZRDatabaseMerging());
    return instance;
}

ZRDatabaseMerging::ZRDatabaseMerging()
{
    auto& center = ZRNotificationCenter::defaultCenter();
    // The observers capture a raw this, so they must be removed before the object goes; the
    // destructor does that for both.
    m_cancelToken = center.addObserver(this, ZRMergeDidCancelNotification, QVariant(), [this](const ZRNotification&) {
        onMainQueue([this] {
            setMergeError(ZRError(ZRMergeContextErrorDomain, ZRMergeContextErrorMergeCancelled, databaseMergingTr("Merge cancelled")));
        });
    });
    m_failedToken
        = center.addObserver(this, ZRMergeFailedNotification, QVariant(), [this](const ZRNotification& notification) {
              // The poster has to put a ZRError into the notification's object: value() gives a
              // default, null error for any other type, and mergeWithDatabase takes a null error
              // as success.
              const ZRError error = notification.object().value<ZRError>();
              onMainQueue([this, error] { setMergeError(error); });
          });
}

ZRDatabaseMerging::~ZRDatabaseMerging()
{
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

// The observers write the error on the main thread while the merging thread resets and reads it,
// so both accessors go through m_errorLock.
void ZRDatabaseMerging::setMergeError(const ZRError& error)
{
    zr::setLockedValue(m_errorLock, m_mergeError, error);
}

ZRError ZRDatabaseMerging::mergeError() const
{
    return zr::lockedValue(m_errorLock, m_mergeError);
}

std::optional<QSet<QString>> ZRDatabaseMerging::mergeWithDatabases(
    const QStringList& paths, const QVariant& notificationSender, const Completion& completion)
{
    Q_ASSERT_X(!onMainThread(), "ZRDatabaseMerging", "merging waits on the main queue: never call it there");
    if (paths.isEmpty()) {
        if (completion)
            completion(nullptr, ZRError());
        return std::nullopt;
    }
    // Only the first path is tested for a checkpoint; one further down the list would be counted
    // and reported as a changeset.
    const bool startsWithCheckpoint = paths.first().contains(ZRDBFilename, Qt::CaseInsensitive);
    const qsizetype changesets = paths.size() - (startsWithCheckpoint ? 1 : 0);
    QSet<QString> collected;
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    for (qsizetype index = 0; index < paths.size(); ++index) {
        if (index == 0 && startsWithCheckpoint) {
            reportStatus(databaseMergingTr("Applying checkpoint"), 65, notificationSender);
        } else {
            // With a checkpoint and three patches, changesets is 3 and index 1 reports "1 of 3".
            // With three patches alone, index 0 reports "1 of 3".
            const qsizetype number = startsWithCheckpoint ? index : index + 1;
            reportStatus(databaseMergingTr("Applying changeset %1 of %2").arg(number).arg(changesets), 75, notificationSender);
        }
        bool failed = false;
        // The callback passes on errors only, so a file that succeeds does not call the caller's
        // completion. It sets failed even when the caller gave no completion.
        collected.unite(mergeWithDatabaseShared(
            paths.at(index), notificationSender, [&](const std::shared_ptr<ZRMerge>& session, const ZRError& error) {
                if (error.isNull())
                    return;
                failed = true;
                if (completion)
                    completion(session, error);
            }));
        // Files before the failing one are merged already, so their revisions are still answered.
        // Leaving here also skips the final completion, which keeps it to one call.
        if (failed)
            return collected;
        // restart() returns the milliseconds since the last start and begins again, so each file
        // is timed alone: 2500 is logged as 2.5 seconds.
        ZRLogInfo(QStringLiteral("Time to apply changes in file %1 was %2 seconds")
                      .arg(paths.at(index))
                      .arg(double(step.restart()) / 1000.0));
    }
    if (completion)
        completion(nullptr, ZRError());
    ZRLogInfo(QStringLiteral("Total time to apply changes was  %1 seconds").arg(double(total.elapsed()) / 1000.0));
    return collected;
}

QSet<QString> ZRDatabaseMerging::mergeWithDatabaseShared(
    const QString& path, const QVariant& notificationSender, const Completion& completion)
{
    return sharedInstance()->mergeWithDatabase(path, notificationSender, completion);
}

QSet<QString> ZRDatabaseMerging::mergeWithDatabase(
    const QString& path, const QVariant& notificationSender, const Completion& completion)
{
    const auto context = ZRMergeContext::defaultMergeContext();
    // exchange() tests and sets in one step, so of two callers only one goes on. The refused one
    // leaves before the error is reset and does not clear the flag, as both belong to the merge
    // under way.
    if (m_isMerging.exchange(true)) {
        if (completion) {
            completion(
                nullptr, ZRError(ZRMergeContextErrorDomain, ZRMergeContextErrorAlreadyMerging, databaseMergingTr("Already merging")));
        }
        return {};
    }
    // An error left by an earlier file must go before the merge starts, or the check after it
    // would count this file as failed.
    setMergeError(ZRError());
    performSetupTasksWithRemoteDatabase(path);

    ZRError error;
    const bool merged = context->mergeLocalDatabaseAtPath(
        ZRLibraryManager::defaultManager()->localLibraryDBPath(), path, notificationSender, &error);
    if (!merged) {
        // The context's own last error is preferred, then the one the call filled in, and "Already
        // merging" stands in when both are null.
        ZRError failure = context->lastError();
        if (failure.isNull()) {
            // The context refused the file without an error: another merge holds it.
            failure = error.isNull()
                ? ZRError(ZRMergeContextErrorDomain, ZRMergeContextErrorAlreadyMerging, databaseMergingTr("Already merging"))
                : error;
        }
        ZRLogError(QStringLiteral("Merge failed due to an error: %1").arg(context->lastError().debugDescription()));
        ZRLogError(QStringLiteral("Error: %1").arg(error.debugDescription()));
        setMergeError(failure);
        ZRNotificationCenter::defaultCenter().post(
            ZRRemoteLibraryManagerSyncFailedCritical, failure.localizedDescription());
        ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerMergeCompleted, QVariant::fromValue(failure));
    }

    // The context's answer alone does not decide: a merge that was cancelled or stopped inside the
    // engine can answer true, and only the error stored by the observers shows it.
    const ZRError failure = mergeError();
    if (!failure.isNull()) {
        // Nothing of the file is answered: its revisions are not recorded as applied, so the file
        // is fetched and tried again in the next run.
        if (completion)
            completion(context->merge(), failure);
        // The flag falls after the completion has run, so a completion that starts another merge
        // here is refused with "Already merging".
        m_isMerging = false;
        return {};
    }
    // Only a merge that committed answers the file's revisions.
    const QSet<QString> revisions = revisionsInFile(path);
    ZRNotificationCenter::defaultCenter().post(
        ZRTomelyDatabaseDidChangeNotification, QVariantMap{{ZRManagedObjectNotificationSourceKey, 1}});
    // The error is read afresh because a cancellation can still arrive after the check above. It
    // then reaches the log and the completion, but the revisions are answered all the same, since
    // the file has been merged.
    if (!mergeError().isNull())
        ZRLogError(QStringLiteral("Database Merge Error: %1").arg(mergeError().debugDescription()));
    if (completion)
        completion(context->merge(), mergeError());
    setMergeError(ZRError());
    m_isMerging = false;
    return revisions;
}

void ZRDatabaseMerging::performSetupTasksWithRemoteDatabase(const QString& path)
{
    const auto properties = ZRLibraryProperties::_libraryDatabasePropertiesAtPath(path, QString(), QString(), false);
    const QString globalID = properties ? properties->value(ZRLibraryGlobalIDKey).toString() : QString();
    // A file without properties or a global id leaves the local library's id as it is, and the
    // merge goes ahead regardless.
    if (globalID.isEmpty())
        return;
    // The file the merge context merges into: the library coordinator's database, which is the
    // local root's "Library.tomely3/Database.tomelydb" once a library is open.
    const QString local = ZRLibraryManager::defaultManager()->localLibraryDBPath();
    ZRLibraryProperties::libraryDatabasePropertiesAtPath(local, globalID, QString(), true);
}
