#pragma once

#include "platform/core/ZRError.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRRevisionStore;

// --- The remote-file metadata dictionary. A key is present only when the
// transport fills it.
inline const QString ZRRemoteFileInfoPathKey = QStringLiteral("ZRRemoteFileInfoPathKey");
inline const QString ZRRemoteFileInfoDisplayPathKey = QStringLiteral("ZRRemoteFileDisplayInfoPathKey");
inline const QString ZRRemoteFileInfoIsDeletedKey = QStringLiteral("ZRRemoteFileInfoIsDeletedKey");
inline const QString ZRRemoteFileInfoFileTypeKey = QStringLiteral("ZRRemoteFileInfoFileTypeKey");
inline const QString ZRRemoteFileInfoSizeInBytesKey = QStringLiteral("ZRRemoteFileInfoSizeInBytesKey");
inline const QString ZRRemoteFileInfoServerModificationDateKey =
    QStringLiteral("ZRRemoteFileInfoServerModificationDateKey");
inline const QString ZRRemoteFileInfoClientModificationDateKey =
    QStringLiteral("ZRRemoteFileInfoClientModificationDateKey");
inline const QString ZRRemoteFileInfoServerRevisionIdentifierKey =
    QStringLiteral("ZRRemoteFileInfoServerRevisionIdentifierKey");
inline const QString ZRRemoteFileInfoContentTypeKey = QStringLiteral("ZRRemoteFileInfoContentTypeKey");
inline const QString ZRRemoteFileInfoDirectoryContentKey = QStringLiteral("ZRRemoteFileInfoDirectoryContentKey");
inline const QString ZRRemoteFileInfoServerPreviousRevisionIdentifierKey =
    QStringLiteral("ZRRemoteFileInfoServerPreviousRevisionIdentifierKey");

inline const QString ZRRemoteFileTypeFile = QStringLiteral("File");
inline const QString ZRRemoteFileTypeDirectory = QStringLiteral("Directory");

// For the host application; nothing here posts or observes them.
inline const QString ZRRemoteFileChangedNotification = QStringLiteral("ZRRemoteFileChangedNotification");
inline const QString ZRFileAccessWasGrantedNotification = QStringLiteral("ZRFileAccessWasGrantedNotification");
inline const QString ZRFileAccessWasRevokedNotification = QStringLiteral("ZRFileAccessWasRevokedNotification");
inline const QString ZRFileAccessControllerSyncDoneRemoteNotification =
    QStringLiteral("ZRFileAccessControllerSyncDoneRemoteNotification");

// The domain of the errors the controllers make themselves.
inline const QString ZRFileAccessErrorDomain = QStringLiteral("ZRFileAccessErrorDomain");
// The transport does not offer the operation.
inline constexpr qint64 ZRFileAccessErrorNotSupported = 1;
// A blocking form was called on the main thread.
inline constexpr qint64 ZRFileAccessErrorCalledOnMainThread = 2;

// Option bits of send and load.
using ZRFileAccessOptions = quint32;
// Remove an item already at the destination first.
inline constexpr ZRFileAccessOptions ZRFileAccessOptionReplaceExisting = 1;
// Create the destination's missing parent folders first.
inline constexpr ZRFileAccessOptions ZRFileAccessOptionCreateIntermediateFolders = 2;

// Defaults keys of the last sync date.
inline const QString ZRRemoteLibraryManagerLastSyncDateAcrossAll = QStringLiteral("lastSyncDateAcrossAll");

// Completions may run on any thread. A metadata completion gets the metadata,
// or none with the error.
using ZRMetadataCompletion = std::function<void(const std::optional<QVariantMap>& metadata, const ZRError& error)>;
using ZRProgressCallback = std::function<void(double fraction)>;
using ZRDeleteCompletion = std::function<void(const ZRError& error)>;
using ZRAccountCompletion = std::function<void(const QString& accountName, const ZRError& error)>;
using ZRSpaceCompletion = std::function<void(std::optional<qint64> bytes, const ZRError& error)>;
using ZRQueryCompletion = std::function<void(const QVariantList& metadata)>;

// What the sync code reads from a remote.
class ZRRemoteFileReader {
public:
    virtual ~ZRRemoteFileReader() = default;
    virtual void loadMetadataForReadingAtPath(const QString& path, ZRMetadataCompletion completion) = 0;
    virtual void loadFileAtRemotePath(const QString& remotePath, const QString& localPath,
        ZRMetadataCompletion completion, ZRProgressCallback progress) = 0;
    virtual void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRMetadataCompletion completion, ZRProgressCallback progress) = 0;
    virtual void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress) = 0;
    virtual std::optional<QStringList> directoryListingAtRemotePathForDownload(const QString& path, ZRError* error) = 0;
    virtual bool fileExistsForDownload(const QString& name, const QString& remoteFolder, ZRError* error) = 0;
    virtual QString remoteLibraryPathForReading() const = 0;
};

// What the sync code writes to a remote.
class ZRRemoteFileWriter {
public:
    virtual ~ZRRemoteFileWriter() = default;
    virtual void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRMetadataCompletion completion,
        ZRProgressCallback progress) = 0;
    virtual void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress) = 0;
    virtual void deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion) = 0;
    virtual void createRemoteDirectoryAtPath(const QString& remotePath, ZRMetadataCompletion completion) = 0;
    virtual bool sendFileAtPath(const QString& localPath, const QString& remotePath, ZRError* error) = 0;
    virtual bool createRemoteDirectoryAtPath(const QString& remotePath, ZRError* error) = 0;
    virtual std::optional<QStringList> directoryListingAtRemotePathForUpload(const QString& path, ZRError* error) = 0;
    virtual void loadMetadataForWritingAtPath(const QString& path, ZRMetadataCompletion completion) = 0;
    virtual QString remoteLibraryPathForWriting() const = 0;
};

// The common base of every place that holds a synced copy of the library: the
// asynchronous primitives each transport overrides, their blocking forms (for
// the sync engine's own queue), the sync-policy flags, the record of revisions
// already uploaded and the last sync date. An operation a transport does not
// offer answers at once with ZRFileAccessErrorNotSupported (a search with an
// empty list), so nothing waits for a completion that never comes.
//
// Blocking forms wait without a time limit and must not run on the main
// thread (they log, fail with ZRFileAccessErrorCalledOnMainThread and start
// nothing there) nor on a thread the transport completes on.
class ZRFileAccessController : public ZRRemoteFileReader,
                               public ZRRemoteFileWriter,
                               public std::enable_shared_from_this<ZRFileAccessController> {
public:
    ~ZRFileAccessController() override;

    // --- Primitives (transports override)

    void loadMetadataForReadingAtPath(const QString& path, ZRMetadataCompletion completion) override;
    void loadMetadataForWritingAtPath(const QString& path, ZRMetadataCompletion completion) override;
    // Forwards with revision none and options 0.
    void loadFileAtRemotePath(const QString& remotePath, const QString& localPath, ZRMetadataCompletion completion,
        ZRProgressCallback progress) override;
    // Forwards with options 0.
    void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    // Forwards with options 0.
    void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRMetadataCompletion completion,
        ZRProgressCallback progress) override;
    void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    void deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion) override;
    void createRemoteDirectoryAtPath(const QString& remotePath, ZRMetadataCompletion completion) override;

    virtual void loadAccountNameOnCompletion(ZRAccountCompletion completion);
    virtual void loadAvailableSpaceOnCompletion(ZRSpaceCompletion completion);
    virtual void loadRemainingSpaceOnCompletion(ZRSpaceCompletion completion);
    virtual void metadataForFilesMatchingQuery(
        const QString& query, const QString& remoteFolder, qint64 options, ZRQueryCompletion completion);
    // Searches below "/".
    void metadataForFilesMatchingQuery(const QString& query, qint64 options, ZRQueryCompletion completion);

    // --- Blocking forms

    bool createRemoteDirectoryAtPath(const QString& remotePath, ZRError* error) override;
    bool sendFileAtPath(const QString& localPath, const QString& remotePath, ZRError* error) override;
    bool loadFileAtRemotePath(const QString& remotePath, const QString& localPath, ZRError* error);

    // The last path components of the files and folders in the folder, in the
    // transport's order (entries of any other type are dropped); none with the
    // error when the folder cannot be listed. Both directions list through the
    // metadata for writing.
    std::optional<QStringList> directoryListingAtRemotePath(const QString& path, ZRError* error);
    std::optional<QStringList> directoryListingAtRemotePathForDownload(const QString& path, ZRError* error) override;
    std::optional<QStringList> directoryListingAtRemotePathForUpload(const QString& path, ZRError* error) override;
    // Whether the folder lists the name, letter case ignored; NO with the
    // listing's error when it cannot be listed.
    bool fileExistsForDownload(const QString& name, const QString& remoteFolder, ZRError* error) override;
    // Whether the listing holds the name, letter case ignored; no listing
    // answers NO and clears the error.
    static bool fileExists(const QString& name, const std::optional<QStringList>& listing, ZRError* error);

    // --- Policy

    virtual bool shouldAutomaticallyDownloadExternalFiles() const { return true; }
    virtual bool shouldAutomaticallyUploadExternalFiles() const { return true; }
    // Stores the choice in the "synchronizesAssociatedFiles" default (the
    // getter here does not read it).
    virtual void setShouldAutomaticallyDownloadExternalFiles(bool download);
    virtual bool shouldUploadPatchesFromOtherDevices() const { return false; }
    virtual bool canSync() const { return true; }
    virtual bool notifyAboutEvent(const QVariant& event, ZRError* error);
    virtual void updateAuthorizationStatus() { }
    virtual bool externalFilesSyncManually() const { return false; }

    // Names the remote; keys the last sync date. None here.
    virtual QString identifier() const { return QString(); }
    QString remoteLibraryPathForReading() const override { return QString(); }
    QString remoteLibraryPathForWriting() const override { return QString(); }

    // --- Uploaded revisions and the last sync date

    // The revisions already uploaded to this remote; none without a store.
    virtual std::optional<QSet<QString>> uploadedPatchesWithError(ZRError* error);
    // Adds them to the store; YES at once without a store.
    bool updateUploadedPatchesWithNewPatches(const QStringList& revisions, ZRError* error);
    std::shared_ptr<ZRRevisionStore> revisionStore() const;
    void setRevisionStore(std::shared_ptr<ZRRevisionStore> store);

    // Under "lastSyncDate-<identifier>"; setting it also writes
    // "lastSyncDateAcrossAll", the date of the latest sync with any remote.
    QDateTime lastSyncDate() const;
    void setLastSyncDate(const QDateTime& date);
    static QString lastSyncDateKeyForIdentifier(const QString& identifier);

    bool nextSyncDownloadsCheckpoint() const;
    void setNextSyncDownloadsCheckpoint(bool downloads);

protected:
    ZRFileAccessController() = default;
    static ZRError notSupportedError(const QString& operation);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<ZRRevisionStore> m_revisionStore;
    bool m_nextSyncDownloadsCheckpoint = false;
};

// The base of transports whose library has one path for reading and writing:
// both metadata loads go to loadMetadataForRemoteFilePath.
class ZRSymmetricFileAccessController : public ZRFileAccessController {
public:
    virtual QString remoteLibraryPath() const { return QString(); }
    QString remoteLibraryPathForReading() const override { return remoteLibraryPath(); }
    QString remoteLibraryPathForWriting() const override { return remoteLibraryPath(); }
    void loadMetadataForReadingAtPath(const QString& path, ZRMetadataCompletion completion) override;
    void loadMetadataForWritingAtPath(const QString& path, ZRMetadataCompletion completion) override;
    // Answers "not supported" here.
    virtual void loadMetadataForRemoteFilePath(const QString& path, ZRMetadataCompletion completion);

protected:
    ZRSymmetricFileAccessController() = default;
};
