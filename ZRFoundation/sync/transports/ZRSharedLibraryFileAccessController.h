#pragma once

#include "ZRFoundation/sync/transports/ZRFileAccessController.h"

#include <memory>
#include <mutex>
#include <optional>

// The transport of a library kept in a folder on the local disk, usually
// inside a folder a cloud-drive client keeps in step between computers. Every
// remote path names a place below one root folder, the jail root; the library
// is the root itself ("/"). Every operation is a plain file-system operation
// on a background queue and calls its completion there, once.
//
// The jail holds: a remote path is normalised ("." and ".." resolved) and
// refused (EACCES) when it would leave the root; symbolic links met on the way
// are followed as the file system would (relative to their folder), at most 8
// in a row (ELOOP beyond), and refused when they lead outside the root.
//
// A copy is written under a hidden name (".<name>.tomely-partial-XXXXXX") in
// the destination's folder and renamed into place once complete, so no reader
// ever sees half a file under its final name; listings leave such names out.
class ZRSharedLibraryFileAccessController : public ZRSymmetricFileAccessController {
public:
    // How many symbolic links one path may pass through.
    static constexpr int maximumLinkHops = 8;
    // A folder with more entries than this is not listed (EOVERFLOW): the
    // shared folder is written by other computers too.
    static constexpr qsizetype maximumListingEntries = 1000000;

    // The process-wide instance over the shared library folder, with the
    // identifier "Dropbox" and a revision store on "uploadedpatches.plist" in
    // the local library root. Made on first use; null for the whole process
    // when there was no shared library folder then.
    static std::shared_ptr<ZRSharedLibraryFileAccessController> sharedController();

    // Null for an empty path.
    static std::shared_ptr<ZRSharedLibraryFileAccessController> create(
        const QString& sharedLibraryPath, const QString& identifier = QString());

    QString remoteLibraryPath() const override { return QStringLiteral("/"); }
    // The root as given, standardised ("." and ".." resolved, no trailing "/").
    const QString& jailRoot() const { return m_jailRoot; }
    // The stored identifier; without one "shared-library-" and the root, which
    // is then kept.
    QString identifier() const override;
    void setIdentifier(const QString& identifier);

    // The root with the remote path appended as text (a leading "/" absorbed);
    // nothing is resolved. The operations go through resolvedPathForRemotePath.
    QString getJailedPath(const QString& remotePath) const;
    // The local path of a remote path under the jail rule above. With
    // `followFinalLink` a link in the last place is followed too; without, the
    // path names the link itself. None with the error when the path leaves the
    // root, a link leads out or the links go on too long.
    std::optional<QString> resolvedPathForRemotePath(
        const QString& remotePath, bool followFinalLink, ZRError* error) const;

    // The metadata of one item itself (a link is not followed): type ("File"
    // for anything but a folder), size, the full local path asked for, both
    // modification dates and "not deleted". None with the system's error.
    static std::optional<QVariantMap> metadataForItemAtPath(const QString& fullPath, ZRError* error);

    // The copy that send and load share, between two full local paths: into a
    // destination folder under the source's own name; option 2 creates the
    // missing parent folders, option 1 replaces an item already there;
    // without option 1 an existing item fails with EEXIST. The progress
    // callback is never called.
    void sendFileAtFullPath(const QString& sourcePath, const QString& destinationPath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress);
    // The same copy on the calling thread; answers the path it wrote.
    static std::optional<QString> copyItemAtPath(
        const QString& sourcePath, QString destinationPath, ZRFileAccessOptions options, ZRError* error);

    void loadMetadataForRemoteFilePath(const QString& path, ZRMetadataCompletion completion) override;
    using ZRFileAccessController::sendFileAtPath;
    void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    void deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion) override;
    using ZRFileAccessController::createRemoteDirectoryAtPath;
    void createRemoteDirectoryAtPath(const QString& remotePath, ZRMetadataCompletion completion) override;
    using ZRFileAccessController::loadFileAtRemotePath;
    // Always copies with options 0: revision and options are ignored.
    void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    bool shouldAutomaticallyDownloadExternalFiles() const override { return false; }
    bool shouldAutomaticallyUploadExternalFiles() const override { return false; }

    // Whether a name is one the copy writes while it works.
    static bool isPartialCopyName(const QString& name);

    // For tests: forgets the shared instance so the next call makes it again.
    static void resetSharedControllerForTesting();

private:
    explicit ZRSharedLibraryFileAccessController(const QString& jailRoot);
    // The metadata load on the calling thread.
    std::optional<QVariantMap> metadataForRemotePath(const QString& remotePath, ZRError* error) const;

    const QString m_jailRoot;
    mutable std::mutex m_mutex;
    mutable QString m_identifier;
};
