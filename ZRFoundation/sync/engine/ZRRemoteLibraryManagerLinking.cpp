// Linking a library to a remote: browsing the remote's folders, finding or
// adopting the synced library folder, the first sync, account details,
// logging out and unlinking.

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <cerrno>
#include <chrono>

namespace {

// Not found: 404 from a server, ENOENT from the shared folder's file system.
bool linkingNotFound(const ZRError& error)
{
    // The bare 404 is accepted from whatever domain, while ENOENT needs the POSIX domain, because
    // its small number could mean something else in another one.
    return error.code() == 404 || (error.domain() == zr::ZRPOSIXErrorDomain && error.code() == ENOENT);
}

// Callers answer this with a logout. The test on error itself comes first, so a callback that
// reports success is not mistaken for a refusal.
bool linkingRefusedAccount(const ZRError& error)
{
    return error && (error.code() == 401 || error.code() == 403);
}

// The metadata of a remote path as the browsing windows see it.
void linkingLoadMetadata(ZRFileAccessController& controller, const QString& path, ZRMetadataCompletion completion)
{
    if (auto* symmetric = dynamic_cast<ZRSymmetricFileAccessController*>(&controller))
        symmetric->loadMetadataForRemoteFilePath(path, std::move(completion));
    else
        controller.loadMetadataForReadingAtPath(path, std::move(completion));
}

QString linkingControllerLibraryPath(ZRFileAccessController& controller)
{
    // Controllers that are not symmetric give an empty path here.
    // setupSyncWithFileAccessController takes that as nothing to sync with and stops early.
    if (auto* symmetric = dynamic_cast<ZRSymmetricFileAccessController*>(&controller))
        return symmetric->remoteLibraryPath();
    return QString();
}

// Missing metadata and metadata without a content list both give an empty list, so the browsing
// loops need no check of their own.
QVariantList linkingEntries(const std::optional<QVariantMap>& metadata)
{
    return metadata ? metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList() : QVariantList();
}

QString linkingLastComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The path rebuilt from its components: no trailing or doubled separators.
QString linkingNormalisedPath(const QString& path)
{
    // "/a//b/" becomes "/a/b", "a/" becomes "a", and "/" stays "/". The leading separator is added
    // back because splitting drops it.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString joined = components.join(QLatin1Char('/'));
    return path.startsWith(QLatin1Char('/')) ? QLatin1Char('/') + joined : joined;
}

std::shared_ptr<ZRUserDefaults> linkingDefaults()
{
    return ZRUserDefaults::standardUserDefaults();
}

// Returns a path without creating the file. The random identifier keeps two searches or uploads
// that run at once from sharing one file.
QString linkingTemporaryPath()
{
    return QDir(QDir::tempPath()).filePath(
        QStringLiteral("tomely-link-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace

void ZRRemoteLibraryManager::setDelegate(const std::shared_ptr<ZRRemoteLibraryManagerDelegate>& delegate)
{
    std::lock_guard lock(m_mutex);
    // Held weakly, so the manager does not keep its delegate alive. The getter can return null at
    // a later time even though a delegate was set, and callers have to test for that.
    m_delegate = delegate;
}

std::shared_ptr<ZRRemoteLibraryManagerDelegate> ZRRemoteLibraryManager::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

// Replaces the direct sync in the delayed first run. Passing an empty function brings the direct
// sync back, and the lock pairs with the one taken where the runner is read.
void ZRRemoteLibraryManager::setControllerSyncRunner(ControllerSyncRunner runner)
{
    std::lock_guard lock(m_mutex);
    m_controllerSyncRunner = std::move(runner);
}

// --- Browsing

void ZRRemoteLibraryManager::createDirectoryAtPath(
    const QString& path, const std::shared_ptr<ZRFileAccessController>& controller, PathsCompletion completion)
{
    // The callback holds self and the controller, so both outlive the request. shared_from_this
    // needs the manager to be owned by a shared_ptr already, and the cast is there because it
    // returns a base type.
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    controller->createRemoteDirectoryAtPath(
        path, [self, controller, path, completion](const std::optional<QVariantMap>&, const ZRError& error) {
            if (error) {
                // A refused account is logged out before the completion runs, so the caller sees
                // the state after the logout. The same order is kept in the other browsing calls.
                if (linkingRefusedAccount(error))
                    self->logoutForFileAccessController(*controller);
                if (completion)
                    completion(std::nullopt, error);
                return;
            }
            if (completion)
                completion(QStringList{path}, ZRError());
        });
}

void ZRRemoteLibraryManager::directoriesAtPath(
    const QString& path, const std::shared_ptr<ZRFileAccessController>& controller, PathsCompletion completion)
{
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    linkingLoadMetadata(
        *controller, path, [self, controller, completion](const std::optional<QVariantMap>& metadata, const ZRError& error) {
            // Code 400 also leads to a logout here, unlike in filesAndDirectoriesAtPath, which
            // reacts to 401 and 403 alone.
            if (error && (error.code() == 400 || linkingRefusedAccount(error))) {
                self->logoutForFileAccessController(*controller);
                if (completion)
                    completion(std::nullopt, error);
                return;
            }
            QStringList names;
            for (const QVariant& entry : linkingEntries(metadata)) {
                const QVariantMap item = entry.toMap();
                if (item.value(ZRRemoteFileInfoFileTypeKey).toString() != ZRRemoteFileTypeDirectory)
                    continue;
                // Prefers the display path and falls back to the plain path when the entry has
                // none, so a folder is not listed under an empty name for want of a display path.
                const QString display = item.value(ZRRemoteFileInfoDisplayPathKey).toString();
                names.append(linkingLastComponent(
                    display.isEmpty() ? item.value(ZRRemoteFileInfoPathKey).toString() : display));
            }
            // Other errors arrive together with the names gathered, normally an empty list. A
            // caller has to look at the error to tell an empty folder from a failed request.
            if (completion)
                completion(names, error);
        });
}

void ZRRemoteLibraryManager::filesAndDirectoriesAtPath(const QString& path,
    const std::shared_ptr<ZRFileAccessController>& controller, FilesAndFoldersCompletion completion)
{
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    linkingLoadMetadata(
        *controller, path, [self, controller, completion](const std::optional<QVariantMap>& metadata, const ZRError& error) {
            if (linkingRefusedAccount(error)) {
                self->logoutForFileAccessController(*controller);
                if (completion)
                    completion(std::nullopt, std::nullopt, error);
                return;
            }
            // Entries are sorted by type, and one that is neither a folder nor a file is left out
            // of both lists. Errors other than a refused account still come with lists, as in
            // directoriesAtPath.
            QStringList folders;
            QStringList files;
            for (const QVariant& entry : linkingEntries(metadata)) {
                const QVariantMap item = entry.toMap();
                const QString type = item.value(ZRRemoteFileInfoFileTypeKey).toString();
                const QString name = linkingLastComponent(item.value(ZRRemoteFileInfoPathKey).toString());
                if (type == ZRRemoteFileTypeDirectory)
                    folders.append(name);
                else if (type == ZRRemoteFileTypeFile)
                    files.append(name);
            }
            if (completion)
                completion(folders, files, error);
        });
}

// --- Finding the library on the remote

void ZRRemoteLibraryManager::findRemoteTomelyDatabaseWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller, PathCompletion completion)
{
    // With no known library path there is nothing to verify, so the search starts at once.
    // Otherwise the stored path is checked on the remote before it is given as the answer.
    const QString reading = controller->remoteLibraryPathForReading();
    if (reading.isEmpty()) {
        searchRemoteTomelyDatabaseWithFileAccessController(controller, std::move(completion));
        return;
    }
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    controller->loadMetadataForReadingAtPath(
        reading, [self, controller, reading, completion](const std::optional<QVariantMap>& metadata, const ZRError& error) {
            // A remote may still return metadata for a removed folder, marked as deleted. Without
            // this test the old path would be reported as found. Errors other than "not found" do
            // not start a search; with no metadata they end in an empty path.
            const bool deleted = metadata && metadata->value(ZRRemoteFileInfoIsDeletedKey).toBool();
            if (linkingNotFound(error) || deleted) {
                self->searchRemoteTomelyDatabaseWithFileAccessController(controller, completion);
                return;
            }
            // Nothing found is an answer too: the caller must not wait for ever.
            if (completion)
                completion(metadata ? reading : QString());
        });
}

void ZRRemoteLibraryManager::searchRemoteTomelyDatabaseWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller, PathCompletion completion)
{
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    // The search moves to a global queue, so the caller returns at once. It first tries the
    // location file, which names the library folder directly, and turns to a search by markers
    // when that file is absent.
    ZRDispatchQueue::global().async([self, controller, completion] {
        const QString temporary = linkingTemporaryPath();
        controller->loadFileAtRemotePath(
            ZRRemoteLibraryManagerSyncedLibraryLocationFilename, temporary,
            [self, controller, completion, temporary](const std::optional<QVariantMap>&, const ZRError& error) {
                // Shared by the ways out of this callback. The existence test is there because a
                // failed download may not have left a file.
                const auto removeTemporary = [temporary] {
                    if (QFileInfo::exists(temporary))
                        QFile::remove(temporary);
                };
                if (linkingNotFound(error) || error.code() == 409 || controller->remoteLibraryPathForReading().isEmpty()) {
                    removeTemporary();
                    self->searchRemoteByMarkersWithFileAccessController(controller, completion);
                    return;
                }
                // What is left here is a real failure, such as a lost connection or a refused
                // account. It gives an empty path and does not go on to search by markers.
                if (error) {
                    if (linkingRefusedAccount(error))
                        self->logoutForFileAccessController(*controller);
                    removeTemporary();
                    if (completion)
                        completion(QString());
                    return;
                }
                QByteArray data;
                {
                    // The inner block closes the file before removeTemporary deletes it; some
                    // systems refuse to delete a file that is open.
                    QFile file(temporary);
                    // A location is one path; anything larger is not ours.
                    if (file.open(QIODevice::ReadOnly))
                        data = file.read(64 * 1024);
                }
                removeTemporary();
                const QString path = remoteLibraryPathFromSyncLocationData(data);
                // The path was just read from the location file, so false keeps it from being
                // uploaded again. The completion gets the path even if adopting it reports an
                // error; an empty path means nothing was found.
                self->useLibraryAtRemotePath(
                    path, false, controller, [completion, path](const ZRError&) {
                        if (completion)
                            completion(path);
                    });
            },
            [](double) { });
    });
}

void ZRRemoteLibraryManager::searchRemoteByMarkersWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller, PathCompletion completion)
{
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    // Two queries, the second started from the first one's callback, so the candidates are judged
    // once with both results at hand. One looks for manifests, the other for entries matching the
    // default library name.
    controller->metadataForFilesMatchingQuery(ZRLibraryManifestJSONFilename, QString(), 0,
        [self, controller, completion](const QVariantList& manifests) {
            controller->metadataForFilesMatchingQuery(ZRDefaultLibraryFilename, QString(), 0,
                [self, controller, completion, manifests](const QVariantList& folders) {
                    // A set, because both queries can find the same library. A manifest at
                    // "/A/Lib/m" adds its parent "/A/Lib", which merges with a folder found as
                    // "/A/Lib" and leaves one candidate, not a false choice between two.
                    QSet<QString> candidates;
                    for (const QVariant& item : folders) {
                        const QString path = item.toMap().value(ZRRemoteFileInfoPathKey).toString();
                        if (!path.isEmpty())
                            candidates.insert(path);
                    }
                    for (const QVariant& item : manifests) {
                        const QString path = item.toMap().value(ZRRemoteFileInfoPathKey).toString();
                        if (!path.isEmpty())
                            candidates.insert(QFileInfo(path).path());
                    }
                    const std::shared_ptr<ZRRemoteLibraryManagerDelegate> delegate = self->delegate();
                    // Several libraries are not decided here. The delegate gets the paths, and the
                    // completion still runs with an empty string so that the waiting caller is
                    // released.
                    if (candidates.size() >= 2) {
                        if (delegate)
                            delegate->remoteLibraryManagerFoundMultipleLibrariesAtRemotePaths(*self, candidates.values());
                        if (completion)
                            completion(QString());
                    } else if (candidates.size() == 1) {
                        const QString candidate = *candidates.begin();
                        // This overload also uploads the location file, so that the next search
                        // can find the folder without the marker queries.
                        self->useLibraryAtRemotePath(candidate, controller, [completion, candidate](const ZRError& error) {
                            if (completion)
                                completion(error ? QString() : candidate);
                        });
                    } else {
                        if (delegate)
                            delegate->remoteLibraryManagerFoundNoRemoteLibraries(*self);
                        if (completion)
                            completion(QString());
                    }
                });
        });
}

// --- Adopting a library folder

void ZRRemoteLibraryManager::checkRemoteLibraryExistsAtPath(
    const QString& path, const std::shared_ptr<ZRFileAccessController>& controller, ExistsCompletion completion)
{
    // More than a check: a folder that is missing or marked as deleted is created, and the answer
    // is then whether that worked. A caller that must not change the remote cannot use this.
    linkingLoadMetadata(
        *controller, path, [controller, path, completion](const std::optional<QVariantMap>& metadata, const ZRError& error) {
            const bool deleted = metadata && metadata->value(ZRRemoteFileInfoIsDeletedKey).toBool();
            // For errors other than "not found" nothing is created, since the folder may well
            // exist. The answer then depends on whether metadata came back.
            if (!linkingNotFound(error) && !deleted) {
                if (completion)
                    completion(metadata.has_value());
                return;
            }
            controller->createRemoteDirectoryAtPath(
                path, [completion](const std::optional<QVariantMap>& created, const ZRError&) {
                    if (completion)
                        completion(created.has_value());
                });
        });
}

void ZRRemoteLibraryManager::useLibraryAtRemotePath(
    const QString& path, const std::shared_ptr<ZRFileAccessController>& controller, ErrorCompletion completion)
{
    // The short form asks for the location file to be uploaded, as is right for a path that did
    // not come from that file.
    useLibraryAtRemotePath(path, true, controller, std::move(completion));
}

void ZRRemoteLibraryManager::useLibraryAtRemotePath(const QString& path, bool uploadSyncLocationFile,
    const std::shared_ptr<ZRFileAccessController>& controller, ErrorCompletion completion)
{
    // Nothing to do is still an answer: callers wait for it.
    if ((!path.isEmpty() && path == linkingControllerLibraryPath(*controller))
        || !dynamic_cast<ZRSharedLibraryFileAccessController*>(controller.get())) {
        if (completion)
            completion(ZRError());
        return;
    }
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    // An empty path forgets the stored library. The delegate is told later on the main queue, so
    // the completion may run before the delegate hears of it.
    if (path.isEmpty()) {
        linkingDefaults()->removeObjectForKey(ZRRemoteLibraryManagerDropboxRemoteLibraryPathSetting);
        ZRDispatchQueue::main().async([self] {
            if (const std::shared_ptr<ZRRemoteLibraryManagerDelegate> delegate = self->delegate())
                delegate->remoteLibraryManagerFoundNoRemoteLibraries(*self);
        });
        if (completion)
            completion(ZRError());
        return;
    }
    // The cleaned path is the one that is checked, stored and written to the location file, so the
    // three agree even if the caller passed a trailing separator.
    const QString normalised = linkingNormalisedPath(path);
    checkRemoteLibraryExistsAtPath(
        normalised, controller, [self, controller, normalised, uploadSyncLocationFile, completion](bool exists) {
            if (!exists) {
                if (completion)
                    completion(ZRError());
                return;
            }
            // Stored and flushed before set-up starts on either branch below, because set-up asks
            // the controller for its library path and gives up when that is empty.
            linkingDefaults()->setString(normalised, ZRRemoteLibraryManagerDropboxRemoteLibraryPathSetting);
            linkingDefaults()->synchronize();
            if (!uploadSyncLocationFile) {
                self->setupSyncWithFileAccessController(controller);
                if (completion)
                    completion(ZRError());
                return;
            }
            const QString temporary = linkingTemporaryPath();
            {
                // The block closes the file, which flushes it, before the upload reads it by name.
                QFile file(temporary);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(syncLocationData(normalised));
            }
            controller->sendFileAtPath(temporary, ZRRemoteLibraryManagerSyncedLibraryLocationFilename,
                ZRFileAccessOptionReplaceExisting,
                [self, controller, temporary, completion](const std::optional<QVariantMap>&, const ZRError& error) {
                    // Set-up goes ahead even when the location file could not be sent; the choice
                    // is already stored locally, and the upload error goes to the completion. The
                    // temporary file is removed in this callback and not earlier, as the upload
                    // reads from it.
                    self->setupSyncWithFileAccessController(controller);
                    if (completion)
                        completion(error);
                    QFile file(temporary);
                    if (file.exists() && !file.remove())
                        ZRLogError(QStringLiteral("Failed to clean up temporary file %1: %2")
                                       .arg(temporary, file.errorString()));
                },
                [](double) { });
        });
}

// --- Set-up, account, logout and unlink

void ZRRemoteLibraryManager::setupSyncWithFileAccessController(const std::shared_ptr<ZRFileAccessController>& controller)
{
    // The flag is written before the path test, so it is set even when the call stops there.
    // Without a library path no notification is posted and no first sync is planned.
    linkingDefaults()->setBool(true, ZRSettingUpSyncKey);
    linkingDefaults()->synchronize();
    if (linkingControllerLibraryPath(*controller).isEmpty())
        return;
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncSetUp, ZRObjectReference::variant(controller.get()),
        {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject,
            QVariant::fromValue(ZRRemoteLibraryManagerStatus(QStringLiteral("Linked with Library."), 1.0))}});
    if (!synchronizesAutomatically())
        return;
    // The pending timer holds the manager weakly, so it does not keep it alive through the delay;
    // if the manager is gone, the run is skipped. The controller is held strongly until the timer
    // has fired.
    std::weak_ptr<ZRRemoteLibraryManager> weakSelf
        = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    m_clock->after(std::chrono::seconds(qint64(firstSyncDelay)), ZRDispatchQueue::global(), [weakSelf, controller] {
        const std::shared_ptr<ZRRemoteLibraryManager> self = weakSelf.lock();
        if (!self)
            return;
        ControllerSyncRunner runner;
        {
            // The runner is copied under the lock and called outside it, so a long sync does not
            // block setDelegate or setControllerSyncRunner, and the runner may call them itself.
            std::lock_guard lock(self->m_mutex);
            runner = self->m_controllerSyncRunner;
        }
        // A paired computer's controller keeps the run's error for its peer;
        // no such controller exists in this system yet.
        if (runner) {
            runner(controller);
            return;
        }
        // The error stays local and no caller waits for it at this point; the argument just
        // satisfies the sync call.
        ZRError error;
        self->syncWithFileAccessController(controller, &error);
    });
}

void ZRRemoteLibraryManager::fetchAccountDetailsWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller)
{
    auto self = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    // The name and the space are asked for independently, so a failure of one does not stop the
    // other. Both callbacks may find the account refused, and then each one logs out.
    controller->loadAccountNameOnCompletion([self, controller](const QString& name, const ZRError& error) {
        if (linkingRefusedAccount(error)) {
            self->logoutForFileAccessController(*controller);
            return;
        }
        ZRLogInfo(QStringLiteral("Dropbox Account Name: %1").arg(name));
        if (error || name.isEmpty())
            return;
        // A stored name is kept, so a later fetch neither overwrites it nor posts the logged-in
        // notification again. To take a new name the setting has to be cleared first.
        if (!linkingDefaults()->stringForKey(ZRRemoteLibraryManagerDropboxUsernameSetting).isEmpty())
            return;
        linkingDefaults()->setString(name, ZRRemoteLibraryManagerDropboxUsernameSetting);
        linkingDefaults()->synchronize();
        ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerLoggedIn, name);
    });
    // The remaining space is requested once the available space is known, because the log line
    // needs both. An error in either drops the line, and a value that is missing without an error
    // is shown as zero.
    controller->loadAvailableSpaceOnCompletion([self, controller](std::optional<qint64> available, const ZRError& error) {
        if (linkingRefusedAccount(error)) {
            self->logoutForFileAccessController(*controller);
            return;
        }
        if (error)
            return;
        controller->loadRemainingSpaceOnCompletion([available](std::optional<qint64> remaining, const ZRError& failure) {
            if (failure)
                return;
            const QLocale locale;
            ZRLogInfo(QStringLiteral("Dropbox Account Usage: %1")
                          .arg(QStringLiteral("%1/%2").arg(locale.formattedDataSize(remaining.value_or(0)),
                              locale.formattedDataSize(available.value_or(0)))));
        });
    });
}

void ZRRemoteLibraryManager::unlinkWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller, ErrorCompletion completion)
{
    // Refuses with code 3 before touching anything, so a sync in progress keeps its account and
    // its queue. The caller can try again once the state is idle.
    if (syncState() != SyncStateIdle) {
        if (completion)
            completion(ZRError(ZRRemoteLibraryManagerErrorDomain, 3, QStringLiteral("Cannot unlink whilst syncing.")));
        return;
    }
    // The account goes first, then the collected changes, then the queued operations. The
    // notification comes last, so observers find the manager already unlinked.
    logoutForFileAccessController(*controller);
    {
        // The lock covers just the clearing. Observers of the notification below can call methods
        // such as delegate(), which take the same mutex.
        std::lock_guard lock(m_mutex);
        m_changedFiles.clear();
    }
    operationQueue()->cancelAllOperations();
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerUnlinked, ZRObjectReference::variant(this));
    if (completion)
        completion(ZRError());
}
