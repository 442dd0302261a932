/*
 * Turns a file's path, device and inode numbers into a small JSON record, and later turns such a
 * record back into a file URL. Both directions read the identity through one lstat helper, so a
 * symbolic link is recorded and matched as the link itself. Resolving tries the stored path, then
 * two directory searches that share one entry budget, then an item of the same kind at the old
 * path. Failures are logged and give an empty result.
 */
#include "ZRFoundation/foundation/FileURLs.h"

#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace zr {

namespace {

constexpr int bookmarkVersion = 1;
constexpr int searchLimit = 10000;

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    bool isFolder = false;
};

// Leaves `identity` untouched on failure, with errno from lstat still set; bookmarkData puts that
// errno in its log message, so no other system call should come in between.
bool identityAt(const QString& path, Identity* identity)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *identity = {quint64(info.st_dev), quint64(info.st_ino), S_ISDIR(info.st_mode)};
    return true;
}

void logResolveFailure(const QString& lastKnownPath, const QString& reason)
{
    ZRLogError(QStringLiteral("Couldn't resolve file bookmark data. Last known path: %1\nError: %2")
                   .arg(lastKnownPath.isEmpty() ? QStringLiteral("(null)") : lastKnownPath, reason));
}

// Looks for the item with `wanted` identity among the entries of `folder` and,
// while `depth` allows, of its subfolders; counts every entry it reads.
QString findItem(const QString& folder, const Identity& wanted, int depth, int* budget)
{
    // A folder that cannot be opened counts as holding nothing, and the search goes on elsewhere.
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return {};
    QStringList subfolders;
    QString found;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The entry after the last allowed one takes the budget to -1, and the negative value also
        // stops the callers' loops and any later search.
        if (--*budget < 0)
            break;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
        Identity identity;
        // Inode numbers are unique only within one device. Skipping here also keeps the search
        // from descending into other mounted file systems.
        if (!identityAt(path, &identity) || identity.device != wanted.device)
            continue;
        if (identity.inode == wanted.inode && identity.isFolder == wanted.isFolder) {
            found = path;
            break;
        }
        // Subfolders wait until this listing is closed, so a match at this level wins over a
        // deeper one and one directory is open at a time.
        if (identity.isFolder)
            subfolders.append(path);
    }
    ::closedir(listing);
    if (!found.isEmpty() || depth == 0)
        return found;
    for (const QString& subfolder : subfolders) {
        if (*budget < 0)
            break;
        found = findItem(subfolder, wanted, depth - 1, budget);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

QByteArray bookmarkData(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile()) {
        ZRLogError(QStringLiteral("Could not make bookmark data for %1: not a file URL").arg(fileURL.toString()));
        return {};
    }
    // cleanPath also drops a trailing slash, which would make lstat follow a link to a folder.
    const QString path = QDir::cleanPath(QFileInfo(fileURL.toLocalFile()).absoluteFilePath());
    Identity identity;
    if (!identityAt(path, &identity)) {
        ZRLogError(QStringLiteral("Could not make bookmark data for %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    // Device and inode numbers can exceed what a JSON number holds exactly.
    const QJsonObject object{
        {QStringLiteral("tomelyBookmark"), bookmarkVersion},
        {QStringLiteral("path"), path},
        {QStringLiteral("device"), QString::number(identity.device)},
        {QStringLiteral("inode"), QString::number(identity.inode)},
        {QStringLiteral("folder"), identity.isFolder},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray bookmarkData(const QString& path)
{
    if (path.isEmpty()) {
        ZRLogError(QStringLiteral("Could not make bookmark data: no path"));
        return {};
    }
    return bookmarkData(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

QUrl resolvedFileURLWithOptions(const QByteArray& data, bool* needsUpdate)
{
    if (needsUpdate)
        *needsUpdate = false;
    // Malformed JSON yields an empty object, whose missing values fail the check below.
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const QString path = object.value(QStringLiteral("path")).toString();
    bool deviceOK = false;
    bool inodeOK = false;
    Identity stored;
    stored.device = object.value(QStringLiteral("device")).toString().toULongLong(&deviceOK);
    stored.inode = object.value(QStringLiteral("inode")).toString().toULongLong(&inodeOK);
    stored.isFolder = object.value(QStringLiteral("folder")).toBool();
    if (object.value(QStringLiteral("tomelyBookmark")).toInt() != bookmarkVersion || !QDir::isAbsolutePath(path)
        || !deviceOK || !inodeOK) {
        logResolveFailure(path, QStringLiteral("the data is not a bookmark"));
        return {};
    }

    Identity current;
    const bool pathExists = identityAt(path, &current);
    if (pathExists && current.device == stored.device && current.inode == stored.inode)
        return QUrl::fromLocalFile(path);

    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString folderAbove = QFileInfo(folder).absolutePath();
    int budget = searchLimit;
    QString found = findItem(folder, stored, 0, &budget);
    // For /a/b/c.pdf this reads /a and then its subfolders, b included again, on what is left of
    // the budget. The root folder is its own parent, hence the comparison.
    if (found.isEmpty() && folderAbove != folder)
        found = findItem(folderAbove, stored, 1, &budget);
    // Tried after the searches, so that the original item, if found nearby, wins over a newcomer
    // under its old name.
    if (found.isEmpty() && pathExists && current.isFolder == stored.isFolder)
        found = path;
    if (found.isEmpty()) {
        logResolveFailure(path, QStringLiteral("the item was moved out of reach or deleted"));
        return {};
    }
    if (needsUpdate)
        *needsUpdate = true;
    return QUrl::fromLocalFile(found);
}

} // namespace zr
