#include "ZRFoundation/sync/location/ZRLibraryLocationController.h"

#include "ZRFoundation/foundation/Paths.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/mounts/ZRMountTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString settingsFileName = QStringLiteral(".Tomely3.syncsettings");
const QString placeholderKnowledgeBase =
    QStringLiteral("https://support.invalid/kb/tutorials/how-to-access-your-library-in-finder-using-the-virtual-file-system");

QString tr(const char* text)
{
    return QCoreApplication::translate("ZRLibraryLocation", text);
}

QString homeFolder()
{
    return QDir::homePath();
}

QString expandTilde(const QString& path)
{
    if (path == QStringLiteral("~"))
        return homeFolder();
    if (path.startsWith(QStringLiteral("~/")))
        return homeFolder() + path.mid(1);
    return path;
}

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > ZRLibraryLocationController::maximumClientFileSize)
        return std::nullopt;
    return file.read(ZRLibraryLocationController::maximumClientFileSize);
}

// The value of `sync_dir` in the onedrive client's configuration: lines of
// `key = "value"`, "#" starting a comment.
QString oneDriveSyncDirectory(const QByteArray& config)
{
    for (const QByteArray& raw : config.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QStringLiteral("sync_dir"))
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

} // namespace

std::shared_ptr<ZRLibraryLocationController> ZRLibraryLocationController::sharedController()
{
    static const std::shared_ptr<ZRLibraryLocationController> shared = std::make_shared<ZRLibraryLocationController>();
    return shared;
}

QString ZRLibraryLocationController::localRootDirectoryForCloudDrive(qint64 service) const
{
    switch (service) {
    case ZRCloudDriveDropbox:
    case ZRCloudDriveDropboxForBusiness: {
        const std::optional<QMap<qint64, QString>> roots = localDropboxRootDirectories();
        return roots ? roots->value(service) : QString();
    }
    case ZRCloudDriveOneDrive:
        return localOneDriveRootDirectory();
    case ZRCloudDriveGoogleDrive:
        return localGoogleDriveRootDirectory();
    case ZRCloudDriveBox:
        return localBoxRootDirectory();
    default:
        // iCloud Drive and SugarSync have no client on Linux; none and the
        // network volume have no root.
        return QString();
    }
}

bool ZRLibraryLocationController::fileAtURLIsKnownToBeOnCloudDrive(const QUrl& url, qint64 service) const
{
    if (service == ZRCloudDriveNetworkVolume)
        return URLMountedOnNetworkVolume(url);
    if (service == ZRCloudDriveSugarSync)
        return fileIsKnownToBeOnSugarSyncAtURL(url);
    return fileAtURLContainedUnderDirectory(url, localRootDirectoryForCloudDrive(service));
}

bool ZRLibraryLocationController::URLMountedOnNetworkVolume(const QUrl& url) const
{
    QString failure;
    const std::optional<bool> local = ZRMountTable::volumeIsLocal(url.toLocalFile(), &failure);
    if (!local) {
        ZRLogError(QStringLiteral("Failed to test for network mount %1").arg(failure));
        return false;
    }
    return !*local;
}

bool ZRLibraryLocationController::fileIsKnownToBeOnSugarSyncAtURL(const QUrl&) const
{
    return false;
}

bool ZRLibraryLocationController::fileAtURLContainedUnderDirectory(const QUrl& url, const QString& directory) const
{
    if (directory.isEmpty() || !url.isLocalFile())
        return false;
    const QString relative = zr::pathRelativeToDirectory(url.toLocalFile(), directory);
    return !relative.startsWith(QLatin1Char('/')) && !relative.startsWith(QStringLiteral("../"))
        && relative != QStringLiteral("..");
}

std::optional<QMap<qint64, QString>> ZRLibraryLocationController::localDropboxRootDirectories() const
{
    const QString legacy = QDir::cleanPath(homeFolder() + QStringLiteral("/Dropbox"));
    const bool legacyExists = QFileInfo(legacy).isDir();
    const QString info = homeFolder() + QStringLiteral("/.dropbox/info.json");
    if (!QFileInfo::exists(info)) {
        if (!legacyExists)
            return std::nullopt;
        return QMap<qint64, QString>{{ZRCloudDriveDropbox, legacy}};
    }
    const std::optional<QByteArray> bytes = readSmallFile(info);
    const QJsonDocument document = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
    QMap<qint64, QString> roots;
    if (!document.isObject()) {
        if (legacyExists)
            roots.insert(ZRCloudDriveDropbox, legacy);
        return roots;
    }
    const QJsonObject object = document.object();
    const auto take = [&](const char* key, qint64 service) {
        const QJsonValue account = object.value(QLatin1String(key));
        if (account.isObject() && account.toObject().value(QStringLiteral("path")).isString())
            roots.insert(service, account.toObject().value(QStringLiteral("path")).toString());
    };
    take("personal", ZRCloudDriveDropbox);
    take("business", ZRCloudDriveDropboxForBusiness);
    return roots;
}

QString ZRLibraryLocationController::localOneDriveRootDirectory() const
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = homeFolder() + QStringLiteral("/.config");
    if (const std::optional<QByteArray> config = readSmallFile(configHome + QStringLiteral("/onedrive/config"))) {
        const QString configured = oneDriveSyncDirectory(*config);
        if (!configured.isEmpty())
            return QDir::cleanPath(expandTilde(configured));
    }
    const QString fallback = homeFolder() + QStringLiteral("/OneDrive");
    return QFileInfo(fallback).isDir() ? fallback : QString();
}

bool ZRLibraryLocationController::directoryExistsAtPath(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.exists()) {
        ZRLogError(QStringLiteral("Failed to get attributes for folder %1, error %2").arg(path, tr("No such file")));
        return false;
    }
    return info.isDir();
}

QString ZRLibraryLocationController::localizedNameForCloudDrive(qint64 service)
{
    switch (service) {
    case ZRCloudDriveNone:
        return tr("local storage");
    case ZRCloudDriveDropbox:
        return QStringLiteral("Dropbox");
    case ZRCloudDriveDropboxForBusiness:
        return QStringLiteral("Dropbox for Business");
    case ZRCloudDriveOneDrive:
        return QStringLiteral("OneDrive");
    case ZRCloudDriveICloudDrive:
        return QStringLiteral("iCloud Drive");
    case ZRCloudDriveGoogleDrive:
        return QStringLiteral("Google Drive");
    case ZRCloudDriveBox:
        return QStringLiteral("Box");
    case ZRCloudDriveSugarSync:
        return QStringLiteral("SugarSync");
    case ZRCloudDriveNetworkVolume:
        return QStringLiteral("network storage");
    default:
        return QString();
    }
}

QString ZRLibraryLocationController::pathRelativeToRoot(const QString& root, const QString& absolutePath) const
{
    if (absolutePath.isEmpty() || root.isEmpty())
        return QString();
    QString relative = zr::pathRelativeToDirectory(absolutePath, root);
    if (relative.startsWith(QStringLiteral("../")) || relative == QStringLiteral(".."))
        return QString();
    if (relative.endsWith(QStringLiteral("/.")))
        relative.chop(2);
    if (relative == QStringLiteral("."))
        return QStringLiteral("");
    return relative.isNull() ? QStringLiteral("") : relative;
}

QString ZRLibraryLocationController::pathRelativeToDropboxRootWithAbsoluteLocalPath(const QString& absolutePath) const
{
    return pathRelativeToRoot(localRootDirectoryForCloudDrive(ZRCloudDriveDropbox), absolutePath);
}

void ZRLibraryLocationController::ensureSyncSettingsFileUpdated() const
{
    const std::shared_ptr<ZRRemoteLibraryManager> engine = ZRRemoteLibraryManager::sharedInstance();
    if (!engine || !engine->syncEnabled())
        return;
    const QString folder = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (folder.isEmpty())
        return;
    const ZRLibraryLocationAssessment assessment(QUrl::fromLocalFile(folder));
    if (!assessment.definitelyRequiresSyncing())
        return;
    const QString root = localRootDirectoryForCloudDrive(assessment.service());
    if (!fileAtURLContainedUnderDirectory(QUrl::fromLocalFile(folder), root))
        return;
    const QString relative = assessment.remoteLibraryPath();
    const QString text = relative.isEmpty() ? QStringLiteral("/") : QStringLiteral("/") + relative;
    QSaveFile file(QDir(root).filePath(settingsFileName));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

QString ZRLibraryLocationController::primaryRemoteLibraryLocationForCloudDrive(qint64 service) const
{
    const QString root = localRootDirectoryForCloudDrive(service);
    if (root.isEmpty())
        return QString();
    const QString path = QDir(root).filePath(settingsFileName);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return QString();
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes)
        return QString();
    QString text = QString::fromUtf8(*bytes);
    static const QRegularExpression stripped(QStringLiteral("[\\n\\r,]"));
    text.remove(stripped);
    return text;
}

QString ZRLibraryLocationController::primaryLocalLibraryLocation() const
{
    for (qint64 service = ZRCloudDriveDropbox; service <= ZRCloudDriveNetworkVolume; ++service) {
        const QString path = primaryRemoteLibraryLocationForCloudDrive(service);
        const QString root = localRootDirectoryForCloudDrive(service);
        if (!path.isNull() && !root.isEmpty())
            return root + path;
    }
    return QString();
}

QString ZRLibraryLocationController::defaultLocalLibraryDirectory() const
{
    const QString root = localRootDirectoryForCloudDrive(ZRCloudDriveDropbox);
    return root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral("Library.tomely3"));
}

QUrl ZRLibraryLocationController::knowledgeBaseURL() const
{
    const QString configured =
        ZRUserDefaults::standardUserDefaults()->stringForKey(ZRLibraryLocationKnowledgeBaseURLKey);
    return QUrl(configured.isEmpty() ? placeholderKnowledgeBase : configured);
}

// --- Assessment

ZRLibraryLocationAssessment::ZRLibraryLocationAssessment(const QUrl& url)
    : m_url(url)
{
    const std::shared_ptr<ZRLibraryLocationController> controller = ZRLibraryLocationController::sharedController();
    for (qint64 service = ZRCloudDriveDropbox; service <= ZRCloudDriveNetworkVolume; ++service) {
        if (controller->fileAtURLIsKnownToBeOnCloudDrive(url, service)) {
            m_service = service;
            break;
        }
    }
}

QString ZRLibraryLocationAssessment::message() const
{
    return definitelyRequiresSyncing() ? tr("Your library is stored on a network service.") : QString();
}

QString ZRLibraryLocationAssessment::informativeText() const
{
    if (!definitelyRequiresSyncing())
        return QString();
    return tr("You placed your library in %1, which is a synchronized folder. Tomely will manage this library to "
              "support accessing it with multiple devices. This means some limitations apply to the way files are "
              "organised.")
        .arg(localizedServiceName());
}

QString ZRLibraryLocationAssessment::localizedServiceName() const
{
    return ZRLibraryLocationController::localizedNameForCloudDrive(m_service);
}

QUrl ZRLibraryLocationAssessment::knowledgeBaseURL() const
{
    return ZRLibraryLocationController::sharedController()->knowledgeBaseURL();
}

QString ZRLibraryLocationAssessment::remoteLibraryPath() const
{
    const std::shared_ptr<ZRLibraryLocationController> controller = ZRLibraryLocationController::sharedController();
    return controller->pathRelativeToRoot(controller->localRootDirectoryForCloudDrive(m_service), m_url.toLocalFile());
}

bool ZRLibraryLocationAssessment::tomely3ExtensionPermitted() const
{
    return m_service != ZRCloudDriveBox && m_service != ZRCloudDriveICloudDrive;
}
