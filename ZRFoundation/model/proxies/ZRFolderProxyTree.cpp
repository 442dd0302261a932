// The proxy tree that mirrors a folder hierarchy: one collection proxy per
// folder, one publication proxy per document, each matched with the library
// where it can be (documents by content, folders by name below the
// collection matched with their parent folder).

#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/proxies/ZRProxyLibrary.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace {

// A folder tree is outside input: its depth and the number of its entries are
// bounded, so a pathological folder ends the walk instead of exhausting time
// or memory.
constexpr int maximumFolderDepth = 128;
constexpr qsizetype maximumEntries = 1'000'000;

struct PendingFolder {
    QString path;
    QString relativePath;
    int depth = 0;
};

// The device and inode of a folder, to enter every folder once even when a
// mount shows it at two places.
std::optional<QPair<quint64, quint64>> folderIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return QPair<quint64, quint64>(quint64(info.st_dev), quint64(info.st_ino));
}

} // namespace

std::shared_ptr<ZRCollectionProxyTree> ZRCollectionProxyTree::create(const QString& name, const QUrl& directoryURL,
    const QSet<QString>& supportedExtensions, bool recursive, const std::shared_ptr<ZRProxyLibrary>& library)
{
    const QString folder = QDir::cleanPath(directoryURL.toLocalFile());
    const QString folderName = QFileInfo(folder).fileName();
    const auto root = ZRCollectionProxy::create(folderName);
    const auto tree = create(ZRCollectionProxy::List{root}, name);
    const std::shared_ptr<ZRProxyLibrary> lookups = library ? library : ZRProxyLibrary::defaultLibrary();
    tree->setLibrary(lookups);
    if (lookups)
        if (const QStringList matches = lookups->collectionUUIDsWithName(folderName); matches.size() == 1)
            root->setLocalUID(matches.first());

    QHash<QString, std::shared_ptr<ZRCollectionProxy>> folders{{folder, root}};
    QSet<QPair<quint64, quint64>> entered;
    if (const auto identity = folderIdentity(folder))
        entered.insert(*identity);
    QList<PendingFolder> pending{{folder, QString(), 0}};
    qsizetype entries = 0;
    while (!pending.isEmpty()) {
        const PendingFolder current = pending.takeFirst();
        const QFileInfo currentInfo(current.path);
        if (!currentInfo.isReadable() || !currentInfo.isExecutable()) {
            ZRLogWarning(QStringLiteral("Cannot read the folder %1; its contents are left out").arg(current.path));
            continue;
        }
        const std::shared_ptr<ZRCollectionProxy> holder = folders.value(current.path);
        const QFileInfoList listed = QDir(current.path).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QList<PendingFolder> below;
        for (const QFileInfo& info : listed) {
            if (++entries > maximumEntries) {
                ZRLogWarning(QStringLiteral("The folder %1 holds more than %2 entries; the rest are left out")
                                 .arg(folder)
                                 .arg(maximumEntries));
                return tree;
            }
            const QString relative
                = current.relativePath.isEmpty() ? info.fileName() : current.relativePath + u'/' + info.fileName();
            const QString absolute = info.absoluteFilePath();
            ZRLogInfo(QStringLiteral("Path: %1").arg(relative));
            // Links to folders are not followed: a link back up the tree would
            // make the walk endless.
            const bool isFolder = info.isDir() && !info.isSymLink();
            if (info.isDir() && info.isSymLink())
                ZRLogInfo(QStringLiteral("Not following the link to a folder at %1").arg(absolute));
            const bool isPackage = ZRLaunchServices::isPackageAtURL(QUrl::fromLocalFile(absolute));
            bool skipContents = false;
            if (supportedExtensions.contains(info.suffix()) && (isFolder || !info.isDir())) {
                const auto document = ZRPublicationProxy::create(absolute);
                if (lookups) {
                    QString owner = lookups->publicationUUIDWithMD5(document->md5());
                    if (owner.isEmpty())
                        owner = lookups->publicationUUIDWithFingerprint(document->fingerprint());
                    if (!owner.isEmpty())
                        document->setLocalUID(owner);
                }
                if (holder)
                    holder->addPublication(document);
                skipContents = isPackage;
            }
            if (!isFolder || !recursive || !holder)
                continue;
            const auto proxy = ZRCollectionProxy::create(folderName + u'/' + relative);
            if (lookups && !holder->localUID().isEmpty())
                if (const QStringList matches = lookups->childCollectionUUIDsWithName(holder->localUID(), info.fileName());
                    matches.size() == 1)
                    proxy->setLocalUID(matches.first());
            const auto added = holder->addChildCollection(proxy);
            folders.insert(absolute, added);
            if (skipContents)
                continue;
            if (current.depth + 1 > maximumFolderDepth) {
                ZRLogWarning(QStringLiteral("The folder %1 lies deeper than %2 levels; its contents are left out")
                                 .arg(absolute)
                                 .arg(maximumFolderDepth));
                continue;
            }
            const auto identity = folderIdentity(absolute);
            if (identity && entered.contains(*identity)) {
                ZRLogWarning(QStringLiteral("The folder %1 was already read at another place; not read again").arg(absolute));
                continue;
            }
            if (identity)
                entered.insert(*identity);
            below.append({absolute, relative, current.depth + 1});
        }
        // Depth first, parents before their contents, like a directory enumerator.
        pending = below + pending;
    }
    return tree;
}
