/*
 * Turns the styles manifest into two tables from file name to path, one for the default set and
 * one for the rest, and answers queries from them. The public queries take m_lock and go through
 * listing(), which rebuilds the tables when the manifest path differs from the one last listed.
 * The path override has its own lock, taken while m_lock is held and never the other way round.
 */
#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// A manifest is a few kilobytes; a larger file is not one.
constexpr qint64 maximumManifestSize = qint64(1) << 20;

std::mutex overrideLock;
QString overriddenManifestPath;

// Files of the package's top folder first, then those of its subfolders,
// each by name: dependent styles (the package's "dependent" folder) come after
// the independent ones they name as parents, so loading the list in this
// order finds every parent already stored.
QStringList sortedPaths(const QHash<QString, QString>& files)
{
    // A hash has no fixed order, so the sort alone decides the result. Counting slashes puts
    // "/s/z.csl" (2) before "/s/dependent/a.csl" (3). Names are unique within a set, so two
    // entries never tie.
    QStringList paths = files.values();
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const qsizetype depthA = a.count(u'/');
        const qsizetype depthB = b.count(u'/');
        if (depthA != depthB)
            return depthA < depthB;
        return QStringView(a).mid(a.lastIndexOf(u'/')) < QStringView(b).mid(b.lastIndexOf(u'/'));
    });
    return paths;
}

} // namespace

ZRBuiltinStyles& ZRBuiltinStyles::shared()
{
    static ZRBuiltinStyles styles;
    return styles;
}

void ZRBuiltinStyles::setManifestPath(const QString& path)
{
    const std::lock_guard lock(overrideLock);
    overriddenManifestPath = path;
}

QString ZRBuiltinStyles::manifestPath() const
{
    {
        // The inner block releases the lock before the bundle is consulted.
        const std::lock_guard lock(overrideLock);
        if (!overriddenManifestPath.isEmpty())
            return overriddenManifestPath;
    }
    const auto resources = ZRBundle::resourcesBundle();
    if (!resources || !QFileInfo(resources->resourcePath() + QStringLiteral("/Styles")).isDir()) {
        ZRLogError(QStringLiteral("No styles folder found"));
        return {};
    }
    return resources->resourcePath() + QStringLiteral("/Styles/Manifest.json");
}

bool ZRBuiltinStyles::isStyleFileName(const QString& name)
{
    // Only the part after the last dot counts: "apa.CSL" is accepted, "apa.csl.bak" is not.
    const QString extension = QFileInfo(name).suffix().toLower();
    return extension == QLatin1String("csl") || extension == QLatin1String("xml")
        || extension == QLatin1String("txt");
}

// Call with m_lock held and keep it while using the returned reference, since a later call may
// replace the listing. The mutex is not recursive, so this must not call the public queries that
// lock it.
const ZRBuiltinStyles::Listing& ZRBuiltinStyles::listing()
{
    const QString path = manifestPath();
    // The cache goes by path alone: a failed listing is kept too, and new content at the same path
    // is not noticed. m_listed is needed because an untouched listing has an empty path, which
    // would match a missing manifest.
    if (m_listed && m_listing.manifestPath == path)
        return m_listing;
    m_listing = Listing();
    m_listing.manifestPath = path;
    m_listed = true;

    QFile file(path);
    // The size is checked before anything is read; exactly 1048576 bytes still passes.
    if (path.isEmpty() || file.size() > maximumManifestSize || !file.open(QIODevice::ReadOnly)) {
        ZRLogError(QStringLiteral("Could not load manifest file from styles folder"));
        return m_listing;
    }
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    // Going through a variant accepts the number as well as its text form; a missing value or
    // malformed JSON gives 0. It is set before the package is looked at, so the version is known
    // even without a package folder.
    m_listing.version = manifest.value(QLatin1String("version")).toVariant().toLongLong();

    QString package = manifest.value(QLatin1String("package")).toString();
    // For a manifest at "/r/Styles/Manifest.json", the package "csl" becomes "/r/Styles/csl".
    if (!package.isEmpty() && QFileInfo(package).isRelative())
        package = QFileInfo(path).dir().filePath(package);
    m_listing.hasPackage = !package.isEmpty() && QFileInfo(package).isDir();
    if (!m_listing.hasPackage) {
        ZRLogError(QStringLiteral("No default styles folder found"));
        return m_listing;
    }
    QSet<QString> defaults;
    for (const QJsonValue& name : manifest.value(QLatin1String("default")).toArray())
        defaults.insert(name.toString());

    QStringList paths;
    QDirIterator walk(package, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths.append(walk.next());
    // The first of two files of one name in path order wins, whatever order
    // the file system lists them in.
    std::sort(paths.begin(), paths.end());
    // A name is looked up in both tables, so it lands in one set at most. Path order is not depth
    // order: "/s/dependent/x.csl" sorts before "/s/x.csl", so the subfolder's file is the one
    // kept.
    for (const QString& filePath : paths) {
        const QString name = QFileInfo(filePath).fileName();
        if (!isStyleFileName(name) || m_listing.defaultFiles.contains(name)
            || m_listing.additionalFiles.contains(name))
            continue;
        (defaults.contains(name) ? m_listing.defaultFiles : m_listing.additionalFiles).insert(name, filePath);
    }
    return m_listing;
}

qint64 ZRBuiltinStyles::version()
{
    const std::lock_guard lock(m_lock);
    return listing().version;
}

bool ZRBuiltinStyles::hasPackage()
{
    const std::lock_guard lock(m_lock);
    return listing().hasPackage;
}

QStringList ZRBuiltinStyles::filePaths(Set set)
{
    const std::lock_guard lock(m_lock);
    const Listing& files = listing();
    return sortedPaths(set == Set::Default ? files.defaultFiles : files.additionalFiles);
}

QString ZRBuiltinStyles::pathForFileName(const QString& name, Set set)
{
    const std::lock_guard lock(m_lock);
    const Listing& files = listing();
    return (set == Set::Default ? files.defaultFiles : files.additionalFiles).value(name);
}
