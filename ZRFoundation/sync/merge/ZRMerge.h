#pragma once

#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include "mergeloom/SyncLink.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ZRSQLiteDatabase;
class ZREntityModel;
class ZRMerge;

namespace trigger {
class SyncSession;
}

// What a merge session tells the one that runs it (the merge context). Every
// call arrives on the session's queue while its merge runs, except
// mergeDidCancel from shouldCancel(), which comes on the cancelling thread.
class ZRMergeDelegate {
public:
    virtual ~ZRMergeDelegate() = default;
    virtual void mergeDidUpdateStatus(ZRMerge& merge, const QString& status) = 0;
    virtual void mergeDidUpdateProgress(ZRMerge& merge, float progress) = 0;
    virtual void mergeDidInitialize(ZRMerge& merge) = 0;
    virtual void mergeWillStart(ZRMerge& merge) = 0;
    virtual void mergeDidCancel(ZRMerge& merge) = 0;
    virtual void mergeDidEnd(ZRMerge& merge, const QStringList& appliedRevisions) = 0;
};

// One merge of a downloaded database file into the library database: the
// common state of a session. merge() belongs to the concrete session.
//
// The process has one cancel flag: making a session clears it, shouldCancel()
// sets it and the engine reads it at its checkpoints.
class ZRMerge {
public:
    ZRMerge(std::shared_ptr<ZRSQLiteDatabase> localDB, QString remoteDBFilename, QString remoteDir,
        std::weak_ptr<ZRMergeDelegate> delegate);
    virtual ~ZRMerge();
    ZRMerge(const ZRMerge&) = delete;
    ZRMerge& operator=(const ZRMerge&) = delete;

    // Raises ZRAbstractMethodException here.
    virtual bool merge(ZRError* error);
    // Sets the cancel flag; answers YES.
    virtual bool shouldCancel();
    // Compacts the library's change log; nothing here.
    virtual void cleanChangeLog() { }

    static bool isCancelRequested();

    std::shared_ptr<ZRMergeDelegate> delegate() const { return m_delegate.lock(); }
    const std::shared_ptr<ZRSQLiteDatabase>& localDB() const { return m_localDB; }
    const QString& remoteDBFilename() const { return m_remoteDBFilename; }
    const QString& remoteDir() const { return m_remoteDir; }
    QString remoteDBPath() const;

    QString status() const;
    float progress() const;
    void setStatus(const QString& status);
    void setProgress(float progress);

    QVariant notificationSender() const;
    void setNotificationSender(const QVariant& sender);

    const ZRDispatchQueue& queue() const { return m_queue; }

private:
    std::shared_ptr<ZRSQLiteDatabase> m_localDB;
    QString m_remoteDBFilename;
    QString m_remoteDir;
    std::weak_ptr<ZRMergeDelegate> m_delegate;
    mutable std::mutex m_stateLock;
    QString m_status;
    float m_progress = 0;
    QVariant m_notificationSender;
    ZRDispatchQueue m_queue;
};

// The session over the change-log merge engine: a private connection to the
// library database, the engine's seven callbacks turned into delegate calls,
// its exceptions into errors.
class ZRCxxSyncSession : public ZRMerge {
public:
    ZRCxxSyncSession(std::shared_ptr<ZRSQLiteDatabase> localDB, QString remoteDBFilename, QString remoteDir,
        std::weak_ptr<ZRMergeDelegate> delegate);
    ~ZRCxxSyncSession() override;

    // Runs the merge on the session's queue and waits for it. NO with code 16
    // of ZRMergeContextErrorDomain when the private connection cannot be
    // opened (the engine is not called), and with ZRMergeErrorDomain 1 when the
    // engine raises (the delegate hears mergeDidCancel). A failure inside the
    // engine's merge reaches the delegate as mergeDidCancel and answers YES;
    // so does a connection that cannot be closed (code 17).
    bool merge(ZRError* error) override;
    // Sets the cancel flag and tells the delegate mergeDidCancel at once.
    bool shouldCancel() override;
    // On the store's own connection.
    void cleanChangeLog() override;

    // The tables the engine may write and the links it follows, from the
    // library's entity model; none given, the engine's own default.
    void setSynchronisedTables(std::optional<std::vector<std::string>> tables);
    void setLinks(std::vector<trigger::SyncLink> links);

private:
    std::unique_ptr<trigger::SyncSession> m_session;
};

// The library's tables as the merge engine needs them, from its entity model:
// every entity that has a table (the metadata tables left out), and each
// relationship as a link with the delete rule its model names ("onDelete":
// "cascade" or "nullify", cascade when the model names none).
std::vector<std::string> ZRMergeSynchronisedTables(const ZREntityModel& model);
std::vector<trigger::SyncLink> ZRMergeLinks(const ZREntityModel& model);
