/*
 * Implements the shared behaviour of remotes: default answers for the asynchronous operations,
 * blocking wrappers around them, directory listing and the stored sync records. A blocking form
 * starts an asynchronous one, waits on a semaphore until its completion runs, and turns the result
 * into a bool or a list plus an error. Shorter send and load overloads pass on to the form with
 * options, so overriding that one serves the others too. m_mutex guards the revision store pointer
 * and the checkpoint flag, while the sync dates live in the user defaults.
 */
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"

#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "platform/core/ZRLocked.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// A blocking form on the main thread would stall the interface, and a
// transport that needs the main queue to finish would never answer.
bool refuseOnMainThread(const char* operation, ZRError* error)
{
    // A true result means the caller must stop: the error is already set and nothing may be
    // started.
    if (!zr::isMainThread())
        return false;
    ZRLogError(QStringLiteral("The method %1 should NOT be called on the main thread").arg(QLatin1String(operation)));
    zrSetError(error,
        ZRError(ZRFileAccessErrorDomain, ZRFileAccessErrorCalledOnMainThread,
            QStringLiteral("%1 must not be called on the main thread").arg(QLatin1String(operation))));
    return true;
}

// Waits for one metadata completion and hands back its error.
ZRError waitForMetadata(const std::function<void(ZRMetadataCompletion)>& start, std::optional<QVariantMap>* metadata)
{
    struct Result {
        std::optional<QVariantMap> metadata;
        ZRError error;
    };
    // Shared with the completion, so the storage stays valid if the transport keeps the completion
    // object beyond this call.
    auto result = std::make_shared<Result>();
    ZRDispatchSemaphore done(0);
    start([result, done](const std::optional<QVariantMap>& answer, const ZRError& error) {
        // Both fields are written before the signal, since the waiter reads them as soon as it
        // wakes. A completion that runs inside start() signals first, and wait() then returns at
        // once.
        result->metadata = answer;
        result->error = error;
        done.signal();
    });
    done.wait();
    if (metadata)
        *metadata = result->metadata;
    return result->error;
}

} // namespace

ZRFileAccessController::~ZRFileAccessController() = default;

ZRError ZRFileAccessController::notSupportedError(const QString& operation)
{
    return ZRError(ZRFileAccessErrorDomain, ZRFileAccessErrorNotSupported,
        QStringLiteral("%1 is not supported by this remote").arg(operation));
}

// The answer is given on the calling thread before the method returns, and an empty completion is
// skipped. The other unsupported defaults below work the same way.
void ZRFileAccessController::loadMetadataForReadingAtPath(const QString&, ZRMetadataCompletion completion)
{
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Loading metadata")));
}

void ZRFileAccessController::loadMetadataForWritingAtPath(const QString&, ZRMetadataCompletion completion)
{
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Loading metadata")));
}

void ZRFileAccessController::loadFileAtRemotePath(
    const QString& remotePath, const QString& localPath, ZRMetadataCompletion completion, ZRProgressCallback progress)
{
    // The null QString stands for no revision. The call lands in the virtual form with options, so
    // a transport's override is reached from here as well.
    loadFileAtRemotePath(remotePath, QString(), localPath, 0, std::move(completion), std::move(progress));
}

void ZRFileAccessController::loadFileAtRemotePath(const QString& remotePath, const QString& revision,
    const QString& localPath, ZRMetadataCompletion completion, ZRProgressCallback progress)
{
    loadFileAtRemotePath(remotePath, revision, localPath, 0, std::move(completion), std::move(progress));
}

void ZRFileAccessController::loadFileAtRemotePath(const QString&, const QString&, const QString&, ZRFileAccessOptions,
    ZRMetadataCompletion completion, ZRProgressCallback)
{
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Loading a file")));
}

void ZRFileAccessController::sendFileAtPath(
    const QString& localPath, const QString& remotePath, ZRMetadataCompletion completion, ZRProgressCallback progress)
{
    sendFileAtPath(localPath, remotePath, 0, std::move(completion), std::move(progress));
}

void ZRFileAccessController::sendFileAtPath(
    const QString&, const QString&, ZRFileAccessOptions, ZRMetadataCompletion completion, ZRProgressCallback)
{
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Sending a file")));
}

void ZRFileAccessController::deleteFileAtRemotePath(const QString&, ZRDeleteCompletion completion)
{
    if (completion)
        completion(notSupportedError(QStringLiteral("Deleting a file")));
}

void ZRFileAccessController::createRemoteDirectoryAtPath(const QString&, ZRMetadataCompletion completion)
{
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Creating a folder")));
}

void ZRFileAccessController::loadAccountNameOnCompletion(ZRAccountCompletion completion)
{
    if (completion)
        completion(QString(), notSupportedError(QStringLiteral("Loading the account name")));
}

void ZRFileAccessController::loadAvailableSpaceOnCompletion(ZRSpaceCompletion completion)
{
    // An empty optional keeps an unknown amount apart from a real count of 0 bytes.
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Loading the available space")));
}

void ZRFileAccessController::loadRemainingSpaceOnCompletion(ZRSpaceCompletion completion)
{
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Loading the remaining space")));
}

void ZRFileAccessController::metadataForFilesMatchingQuery(
    const QString&, const QString&, qint64, ZRQueryCompletion completion)
{
    // This completion type has no error, so an unsupported search looks the same to the caller as
    // one without matches.
    if (completion)
        completion(QVariantList());
}

void ZRFileAccessController::metadataForFilesMatchingQuery(
    const QString& query, qint64 options, ZRQueryCompletion completion)
{
    metadataForFilesMatchingQuery(query, QStringLiteral("/"), options, std::move(completion));
}

bool ZRFileAccessController::createRemoteDirectoryAtPath(const QString& remotePath, ZRError* error)
{
    if (refuseOnMainThread("createRemoteDirectoryAtPath", error))
        return false;
    // The type of the lambda's parameter picks the asynchronous overload of the same name; passing
    // a ZRError pointer would call this method again. Capturing by reference is enough because the
    // lambda runs before waitForMetadata() returns. On success the caller's error is left
    // untouched.
    const ZRError failure = waitForMetadata(
        [&](ZRMetadataCompletion done) { createRemoteDirectoryAtPath(remotePath, std::move(done)); }, nullptr);
    if (failure) {
        zrSetError(error, failure);
        return false;
    }
    return true;
}

bool ZRFileAccessController::sendFileAtPath(const QString& localPath, const QString& remotePath, ZRError* error)
{
    if (refuseOnMainThread("sendFileAtPath", error))
        return false;
    const ZRError failure = waitForMetadata(
        [&](ZRMetadataCompletion done) {
            // localPath is copied because the transport may hold the progress callback after this
            // method returns. A fraction of 0.256 is printed as 0.26.
            sendFileAtPath(localPath, remotePath, std::move(done), [localPath](double fraction) {
                std::fprintf(stderr, "Sending file '%s' progress: %.2f\n", qPrintable(localPath), fraction);
            });
        },
        nullptr);
    if (failure) {
        zrSetError(error, failure);
        return false;
    }
    return true;
}

bool ZRFileAccessController::loadFileAtRemotePath(const QString& remotePath, const QString& localPath, ZRError* error)
{
    if (refuseOnMainThread("loadFileAtRemotePath", error))
        return false;
    const ZRError failure = waitForMetadata(
        [&](ZRMetadataCompletion done) { loadFileAtRemotePath(remotePath, localPath, std::move(done), nullptr); },
        nullptr);
    if (failure) {
        zrSetError(error, failure);
        return false;
    }
    return true;
}

// An empty list and no list mean different things: metadata without a content entry gives an empty
// list, while a failed load gives none together with its error.
std::optional<QStringList> ZRFileAccessController::directoryListingAtRemotePath(const QString& path, ZRError* error)
{
    if (refuseOnMainThread("directoryListingAtRemotePath", error))
        return std::nullopt;
    std::optional<QVariantMap> metadata;
    const ZRError failure = waitForMetadata(
        [&](ZRMetadataCompletion done) { loadMetadataForWritingAtPath(path, std::move(done)); }, &metadata);
    if (failure) {
        zrSetError(error, failure);
        return std::nullopt;
    }
    QStringList names;
    if (!metadata)
        return names;
    const QVariantList contents = metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList();
    names.reserve(contents.size());
    for (const QVariant& entry : contents) {
        const QVariantMap item = entry.toMap();
        const QString type = item.value(ZRRemoteFileInfoFileTypeKey).toString();
        // An entry without a type reads as an empty string and is dropped too.
        if (type != ZRRemoteFileTypeFile && type != ZRRemoteFileTypeDirectory)
            continue;
        QString itemPath = item.value(ZRRemoteFileInfoPathKey).toString();
        // A trailing slash would make the last section empty: "/Library/Notes/" is cut to
        // "/Library/Notes" and yields "Notes". The size check stops at a lone "/", which yields an
        // empty name.
        while (itemPath.size() > 1 && itemPath.endsWith(QLatin1Char('/')))
            itemPath.chop(1);
        names.append(itemPath.section(QLatin1Char('/'), -1));
    }
    return names;
}

std::optional<QStringList> ZRFileAccessController::directoryListingAtRemotePathForDownload(
    const QString& path, ZRError* error)
{
    // Being virtual, this lets a transport list differently per direction; fileExistsForDownload()
    // goes through it.
    return directoryListingAtRemotePath(path, error);
}

std::optional<QStringList> ZRFileAccessController::directoryListingAtRemotePathForUpload(
    const QString& path, ZRError* error)
{
    return directoryListingAtRemotePath(path, error);
}

bool ZRFileAccessController::fileExistsForDownload(const QString& name, const QString& remoteFolder, ZRError* error)
{
    // A separate error object tells a failed listing from a missing name without relying on what
    // the caller's error held before. Both cases return false, so the caller has to look at the
    // error to tell them apart.
    ZRError listingError;
    const std::optional<QStringList> listing = directoryListingAtRemotePathForDownload(remoteFolder, &listingError);
    if (listingError) {
        zrSetError(error, listingError);
        return false;
    }
    return fileExists(name, listing, error);
}

bool ZRFileAccessController::fileExists(const QString& name, const std::optional<QStringList>& listing, ZRError* error)
{
    if (!listing) {
        zrSetError(error, ZRError());
        return false;
    }
    // Both sides are lowered, so "Main.DB" finds "main.db". A plain miss returns false and leaves
    // the error as it was.
    const QString wanted = name.toLower();
    for (const QString& entry : *listing) {
        if (entry.toLower() == wanted)
            return true;
    }
    return false;
}

void ZRFileAccessController::setShouldAutomaticallyDownloadExternalFiles(bool download)
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setBool(download, QStringLiteral("synchronizesAssociatedFiles"));
    defaults->synchronize();
}

bool ZRFileAccessController::notifyAboutEvent(const QVariant&, ZRError*)
{
    return true;
}

std::optional<QSet<QString>> ZRFileAccessController::uploadedPatchesWithError(ZRError*)
{
    // The local pointer keeps the store alive if setRevisionStore() swaps it during the call. No
    // value means there is no record to consult, unlike an empty set, which means the record holds
    // nothing.
    const std::shared_ptr<ZRRevisionStore> store = revisionStore();
    if (!store)
        return std::nullopt;
    return store->storedRevisions();
}

bool ZRFileAccessController::updateUploadedPatchesWithNewPatches(const QStringList& revisions, ZRError*)
{
    const std::shared_ptr<ZRRevisionStore> store = revisionStore();
    if (!store)
        return true;
    // The conversion to a set drops duplicates from the list; the result is the store's own.
    return store->addStoredRevisions(QSet<QString>(revisions.begin(), revisions.end()));
}

std::shared_ptr<ZRRevisionStore> ZRFileAccessController::revisionStore() const
{
    // The lock covers the pointer alone; calls on the store itself run outside it.
    return zr::lockedValue(m_mutex, m_revisionStore);
}

void ZRFileAccessController::setRevisionStore(std::shared_ptr<ZRRevisionStore> store)
{
    zr::setLockedValue(m_mutex, m_revisionStore, std::move(store));
}

QString ZRFileAccessController::lastSyncDateKeyForIdentifier(const QString& identifier)
{
    // A null identifier gives "lastSyncDate-(null)", while an empty but non-null one gives
    // "lastSyncDate-". The base identifier() is null, so controllers that do not override it share
    // the first key.
    return QStringLiteral("lastSyncDate-%1").arg(identifier.isNull() ? QStringLiteral("(null)") : identifier);
}

QDateTime ZRFileAccessController::lastSyncDate() const
{
    return ZRUserDefaults::standardUserDefaults()->dateForKey(lastSyncDateKeyForIdentifier(identifier()));
}

void ZRFileAccessController::setLastSyncDate(const QDateTime& date)
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setDate(date, lastSyncDateKeyForIdentifier(identifier()));
    // This key carries no identifier, so controllers for different remotes write the same entry
    // and the last call wins, whatever its date.
    defaults->setDate(date, ZRRemoteLibraryManagerLastSyncDateAcrossAll);
}

bool ZRFileAccessController::nextSyncDownloadsCheckpoint() const
{
    // Reading does not reset the flag; it starts false, changes through the setter and is held in
    // memory only.
    return zr::lockedValue(m_mutex, m_nextSyncDownloadsCheckpoint);
}

void ZRFileAccessController::setNextSyncDownloadsCheckpoint(bool downloads)
{
    zr::setLockedValue(m_mutex, m_nextSyncDownloadsCheckpoint, downloads);
}

void ZRSymmetricFileAccessController::loadMetadataForReadingAtPath(const QString& path, ZRMetadataCompletion completion)
{
    // Directory listings land in the same virtual load, since they use the writing form, so
    // overriding loadMetadataForRemoteFilePath() serves them as well.
    loadMetadataForRemoteFilePath(path, std::move(completion));
}

void ZRSymmetricFileAccessController::loadMetadataForWritingAtPath(const QString& path, ZRMetadataCompletion completion)
{
    loadMetadataForRemoteFilePath(path, std::move(completion));
}

void ZRSymmetricFileAccessController::loadMetadataForRemoteFilePath(const QString&, ZRMetadataCompletion completion)
{
    if (completion)
        completion(std::nullopt, notSupportedError(QStringLiteral("Loading metadata")));
}
