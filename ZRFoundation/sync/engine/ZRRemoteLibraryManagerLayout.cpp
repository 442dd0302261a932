// The names and places every writer and reader of a synced library shares:
// the remote library folder, checkpoint names, the manifest, the sync-location
// file, local paths mapped to remote ones, and the engine's defaults.
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/location/ZRLibraryLocationController.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The path with one more component, joined by a single "/".
QString appending(const QString& path, const QString& component)
{
    // A null path stays null, so "no remote place" passes through the callers, while an empty path
    // counts as the root. "/a//" with "/b" gives "/a/b", "" with "b" gives "/b", and "/" with ""
    // gives "/".
    if (path.isNull())
        return QString();
    QString base = path;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    if (tail.isEmpty())
        return base.isEmpty() ? QStringLiteral("/") : base;
    return base + QLatin1Char('/') + tail;
}

// Meant for comparing paths. Callers cut their results from the original text, so the remote path
// keeps its upper and lower case.
QString standardizedLower(const QString& path)
{
    return QDir::cleanPath(path).toLower();
}

} // namespace

QString ZRRemoteLibraryManager::remotePatchesDirectoryForRemoteLibraryPath(const QString& path)
{
    return appending(path, ZRPatchesDirectoryName);
}

QString ZRRemoteLibraryManager::remoteCheckpointsDirectoryForRemoteLibraryPath(const QString& path)
{
    return appending(path, ZRCheckpointsDirectoryName);
}

QString ZRRemoteLibraryManager::remoteCompressedCheckpointsDirectoryForRemoteLibraryPath(const QString& path)
{
    return appending(path, ZRCompressedCheckpointsDirectoryName);
}

// Null means the shared folder has no place below the Dropbox root, as for "../x" or an absolute
// result. "Apps/Lib" becomes "/Apps/Lib", and "." (the root itself) becomes "/".
QString ZRRemoteLibraryManager::remotePathToSharedLibraryDBDirectory()
{
    const QString folder = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (folder.isEmpty())
        return QString();
    QString relative =
        ZRLibraryLocationController::sharedController()->pathRelativeToDropboxRootWithAbsoluteLocalPath(folder);
    if (relative.isNull() || relative.startsWith(QLatin1Char('/')) || relative.startsWith(QStringLiteral("../")))
        return QString();
    if (relative == QStringLiteral("."))
        relative.clear();
    return QStringLiteral("/") + relative;
}

bool ZRRemoteLibraryManager::sharedLibraryHasRemoteCounterpart()
{
    return !remotePathToSharedLibraryDBDirectory().isNull();
}

QString ZRRemoteLibraryManager::remotePathForRemoteReader(const ZRRemoteFileReader* reader, const QString& localFilePath)
{
    const QString readingPath = reader ? reader->remoteLibraryPathForReading() : QString();
    if (readingPath.isNull())
        return QString();
    const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
    const QString local = standardizedLower(localFilePath);
    const QString folder = standardizedLower(shared);
    // The added "/" keeps a sibling out: "/u/Lib2/a" does not match "/u/Lib". For "/U/lib/P/a" the
    // comparison ignores case, the cut uses the length of "/u/Lib", and "/P/a" is appended to the
    // reading path.
    if (!shared.isEmpty() && (local == folder || local.startsWith(folder + QLatin1Char('/')))) {
        const QString relative = QDir::cleanPath(localFilePath).mid(QDir::cleanPath(shared).size());
        return appending(readingPath, relative);
    }
    // A relative path is taken as already relative to the library. An absolute path outside the
    // shared folder has no counterpart and gives null after the warning.
    if (!localFilePath.startsWith(QLatin1Char('/')))
        return appending(readingPath, localFilePath);
    std::fprintf(stderr, "WARNING! path '%s' has no remote filesystem equivalent.\n", qPrintable(localFilePath));
    return QString();
}

QString ZRRemoteLibraryManager::remotePathForBaseRemotePath(const QString& base, const QString& absolutePath)
{
    if (absolutePath.endsWith(QStringLiteral("-Database.tomelydb")))
        return appending(base, ZRDBFilename);
    // The file-tree item's relative path, without reading the item: every
    // occurrence of the shared folder's path removed from the text.
    QString relative = absolutePath;
    const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (!shared.isEmpty())
        relative.remove(shared);
    // This test comes before the session test, so a path with both folder names is treated as a
    // log path. The folder name is written as the constant spells it, whatever the case in the
    // path, and the rest follows unchanged.
    const qsizetype support = absolutePath.indexOf(ZRSyncLogDirectoryName, 0, Qt::CaseInsensitive);
    if (support >= 0)
        return appending(base, ZRSyncLogDirectoryName) + absolutePath.mid(support + ZRSyncLogDirectoryName.size());
    if (absolutePath.contains(ZRSyncSessionDirectoryName, Qt::CaseInsensitive) && absolutePath.endsWith(ZRDBFilename))
        return appending(base, ZRDBFilename);
    return appending(base, relative);
}

QString ZRRemoteLibraryManager::username()
{
    const QString stored =
        ZRUserDefaults::standardUserDefaults()->stringForKey(ZRRemoteLibraryManagerDropboxUsernameSetting);
    return stored.isEmpty() ? QStringLiteral("Unknown") : stored;
}

QString ZRRemoteLibraryManager::checkpointNameForDate(const QDateTime& date)
{
    return ZRCheckpointNamePrefix + QString::number(date.toMSecsSinceEpoch());
}

// Truncates towards zero after scaling to milliseconds, so 1.2345 seconds gives 1234, in the same
// unit checkpointNameForDate uses.
QString ZRRemoteLibraryManager::checkpointNameForSeconds(double secondsSince1970)
{
    return ZRCheckpointNamePrefix + QString::number(static_cast<qint64>(std::trunc(secondsSince1970 * 1000.0)));
}

// Reads the digits after the prefix and stops at the first other character, so "12.zip" gives 12
// and a name with no leading digits gives 0.
qint64 ZRRemoteLibraryManager::remoteCheckpointNumber(const QString& name)
{
    QString rest = name;
    rest.remove(ZRCheckpointNamePrefix);
    qint64 number = 0;
    for (const QChar character : rest) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            break;
        const int digit = character.unicode() - '0';
        // Tests before multiplying, so the sum cannot overflow. At 922337203685477580 a next digit
        // of 7 still fits, while 8 returns the maximum, which counts as newer than the upload
        // limit.
        if (number > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::numeric_limits<qint64>::max();
        number = number * 10 + digit;
    }
    return number;
}

qint64 ZRRemoteLibraryManager::localCheckpointNumber(const QString& name)
{
    return ZRLibraryCheckpoints::timestampForDatabaseNamed(name);
}

QByteArray ZRRemoteLibraryManager::manifestData(const QString& globalID)
{
    return QJsonDocument(QJsonObject{{ZRLibraryGlobalIDKey, globalID}}).toJson(QJsonDocument::Compact);
}

// Returns nullopt for data over 65536 bytes, for text that is not a JSON object and for an
// identifier that is missing or not a string. An empty string identifier is passed on as a value.
std::optional<QString> ZRRemoteLibraryManager::globalIDFromManifestData(const QByteArray& data)
{
    if (data.size() > 64 * 1024)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject() || !document.object().value(ZRLibraryGlobalIDKey).isString())
        return std::nullopt;
    return document.object().value(ZRLibraryGlobalIDKey).toString();
}

QByteArray ZRRemoteLibraryManager::syncLocationData(const QString& remoteLibraryPath)
{
    return remoteLibraryPath.toUtf8();
}

// Reads what syncLocationData writes, bare UTF-8 with no wrapper. Line feeds are dropped, so a
// file ending in one still gives a usable path; empty data gives an empty path.
QString ZRRemoteLibraryManager::remoteLibraryPathFromSyncLocationData(const QByteArray& data)
{
    QString text = QString::fromUtf8(data.left(64 * 1024));
    text.remove(QLatin1Char('\n'));
    return text;
}

void ZRRemoteLibraryManager::registerDefaults()
{
    ZRUserDefaults::standardUserDefaults()->registerDefaults({{ZRSynchronizesAutomaticallyKey, true}});
}

QString ZRRemoteLibraryManager::defaultsKeyForAutomaticSyncWithFileAccessControllerWithName(const QString& name)
{
    return QStringLiteral("%1_synchronizesAutomatically").arg(name);
}

void ZRRemoteLibraryManager::migrateOldAutoSyncDefaults()
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    for (const QString& name :
        {QStringLiteral("ZRDropboxFileAccessController"), QStringLiteral("ZRLibraryPeerFileAccessController")}) {
        const QString old = defaultsKeyForAutomaticSyncWithFileAccessControllerWithName(name);
        const QVariant stored = defaults->objectForKey(old);
        // Over the two names this works as an "or": the old value is copied while the new key
        // reads false, so one old true is enough and a later false cannot undo it. The old key is
        // removed either way, so a second run finds nothing to migrate.
        if (stored.isValid() && !defaults->boolForKey(ZRSynchronizesAutomaticallyKey))
            defaults->setBool(defaults->boolForKey(old), ZRSynchronizesAutomaticallyKey);
        defaults->removeObjectForKey(old);
    }
}
