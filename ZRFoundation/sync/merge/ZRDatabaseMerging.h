#pragma once

#include "platform/core/ZRError.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRMerge;

// Applies the database files a sync run downloaded, in order (an optional
// checkpoint copy of the library first, then patches oldest first), through
// the shared merge context, and answers the revisions of the files whose
// merge committed: the sync engine records those as applied. A file that was
// cancelled, failed or refused answers nothing, so that it is fetched and
// tried again in the next run. The first failure ends the list.
//
// Called on the sync engine's queue; it waits on the main queue for the
// merge notifications, so it must never be called on the main thread.
class ZRDatabaseMerging {
public:
    // (the merge context's session at that moment, or null; the error, or null)
    using Completion = std::function<void(const std::shared_ptr<ZRMerge>& session, const ZRError& error)>;

    static std::shared_ptr<ZRDatabaseMerging> sharedInstance();
    ~ZRDatabaseMerging();

    // Nothing (and the completion with no error) for an empty list;
    // otherwise the revisions applied. The completion is called once: with
    // the first failing file's error, else with no error at the end.
    static std::optional<QSet<QString>> mergeWithDatabases(
        const QStringList& paths, const QVariant& notificationSender, const Completion& completion);
    static QSet<QString> mergeWithDatabaseShared(
        const QString& path, const QVariant& notificationSender, const Completion& completion);
    QSet<QString> mergeWithDatabase(const QString& path, const QVariant& notificationSender, const Completion& completion);

    // Gives the local library database the file's global id, so that the
    // merge context sees one library on both sides.
    static void performSetupTasksWithRemoteDatabase(const QString& path);

    bool isMerging() const { return m_isMerging.load(); }

private:
    ZRDatabaseMerging();
    void setMergeError(const ZRError& error);
    ZRError mergeError() const;

    std::atomic<bool> m_isMerging{false};
    mutable std::mutex m_errorLock;
    ZRError m_mergeError;
    ZRNotificationCenter::Token m_cancelToken{};
    ZRNotificationCenter::Token m_failedToken{};
};
