#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The services that may keep a library folder in step between computers.
enum ZRCloudDrive : qint64 {
    ZRCloudDriveNone = 0,
    ZRCloudDriveDropbox = 1,
    ZRCloudDriveDropboxForBusiness = 2,
    ZRCloudDriveOneDrive = 3,
    ZRCloudDriveICloudDrive = 4,
    ZRCloudDriveGoogleDrive = 5,
    ZRCloudDriveBox = 6,
    ZRCloudDriveSugarSync = 7,
    ZRCloudDriveNetworkVolume = 8,
};

// The help page about libraries in synchronised folders; the address is a
// setting, since the page lives on the host's own support site.
inline const QString ZRLibraryLocationKnowledgeBaseURLKey = QStringLiteral("ZRLibraryLocationKnowledgeBaseURL");

// What the system knows of where cloud-drive clients keep their folders on
// this computer, which service holds a library folder, and the hidden
// settings file at a service folder's root that tells other computers where
// the library lies inside it.
//
// On Linux: Dropbox keeps "~/Dropbox" or the folders its "~/.dropbox/info.json"
// names; OneDrive is the "sync_dir" of the onedrive client's configuration
// ("$XDG_CONFIG_HOME/onedrive/config"), else "~/OneDrive" when it exists.
// iCloud Drive, Google Drive, Box and SugarSync have no client here and
// answer no folder. A network volume is a mount of a network file system.
class ZRLibraryLocationController {
public:
    // Information files larger than this are not read.
    static constexpr qint64 maximumClientFileSize = 1024 * 1024;

    static std::shared_ptr<ZRLibraryLocationController> sharedController();

    QString localRootDirectoryForCloudDrive(qint64 service) const;
    bool fileAtURLIsKnownToBeOnCloudDrive(const QUrl& url, qint64 service) const;
    // Logs "Failed to test for network mount %@" and answers NO when the mount
    // table cannot be read.
    bool URLMountedOnNetworkVolume(const QUrl& url) const;
    // There is no SugarSync client on Linux: always NO.
    bool fileIsKnownToBeOnSugarSyncAtURL(const QUrl& url) const;
    bool fileAtURLContainedUnderDirectory(const QUrl& url, const QString& directory) const;

    // Service 1 (personal) and 2 (business) to folder; none without either.
    std::optional<QMap<qint64, QString>> localDropboxRootDirectories() const;
    QString localOneDriveRootDirectory() const;
    QString localGoogleDriveRootDirectory() const { return QString(); }
    QString localBoxRootDirectory() const { return QString(); }
    bool directoryExistsAtPath(const QString& path) const;

    static QString localizedNameForCloudDrive(qint64 service);

    QString pathRelativeToRoot(const QString& root, const QString& absolutePath) const;
    QString pathRelativeToDropboxRootWithAbsoluteLocalPath(const QString& absolutePath) const;

    // With sync on and the library in a service folder: writes "/" and the
    // library's path inside the folder to the settings file at its root.
    void ensureSyncSettingsFileUpdated() const;
    // The settings file's text without line feeds, carriage returns and
    // commas; null without a root, a file, or when it cannot be read.
    QString primaryRemoteLibraryLocationForCloudDrive(qint64 service) const;
    QString primaryLocalLibraryLocation() const;
    QString defaultLocalLibraryDirectory() const;
    QUrl knowledgeBaseURL() const;
};

// The verdict on one library location.
class ZRLibraryLocationAssessment {
public:
    explicit ZRLibraryLocationAssessment(const QUrl& url);

    const QUrl& URL() const { return m_url; }
    qint64 service() const { return m_service; }
    bool definitelyRequiresSyncing() const { return m_service != ZRCloudDriveNone; }
    QString message() const;
    QString informativeText() const;
    QString localizedServiceName() const;
    QUrl knowledgeBaseURL() const;
    QString remoteLibraryPath() const;
    // Whether the library folder may carry the "tomely3" extension there: not
    // on Box nor iCloud Drive.
    bool tomely3ExtensionPermitted() const;

private:
    QUrl m_url;
    qint64 m_service = ZRCloudDriveNone;
};
