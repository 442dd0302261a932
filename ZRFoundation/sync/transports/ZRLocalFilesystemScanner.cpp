/*
 * Builds in-memory trees of files and folders, from the disk or from a transport's metadata
 * dictionaries, and compares such trees by name. Items and scanner call each other in turn: a
 * folder item asks the scanner for its children, and the scanner makes an item per entry and lets
 * it read itself. On the disk side one scan context goes by reference through the whole walk, so
 * its limits hold for the tree and not per folder; the metadata side passes only a depth.
 * Comparison results are items too and share children with the compared trees, so marking a
 * subtree copies it first.
 */
#include "ZRFoundation/sync/transports/ZRLocalFilesystemScanner.h"

#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Trailing slashes go first, since the text after the last slash would otherwise be empty:
// "/a/b//" gives "b". A lone "/" is kept by the size check and gives an empty name.
QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.section(QLatin1Char('/'), -1);
}

// Returns the first match in list order. With ignoreCase, "A.txt" and "a.txt" both match "a.TXT",
// and whichever the list holds first wins.
ZRLocalFilesystemItemPtr childNamed(const ZRLocalFilesystemItems& items, const QString& name, bool ignoreCase = false)
{
    const QString wanted = ignoreCase ? name.toLower() : name;
    for (const ZRLocalFilesystemItemPtr& item : items) {
        if ((ignoreCase ? item->filename().toLower() : item->filename()) == wanted)
            return item;
    }
    return nullptr;
}

} // namespace

struct ZRLocalFilesystemScanContext {
    // The level of the folder item being read: 0 for the root of a tree, 1 for its children, and
    // so on.
    int depth = 0;
    // Counts down over the whole tree; the root item itself is not charged.
    qint64 budget = ZRLocalFilesystemItem::maximumItems;
    // The real paths of the folders the walk is inside.
    QStringList ancestors;
};

// --- Items

ZRLocalFilesystemItemPtr ZRLocalFilesystemItem::itemWithAbsolutePath(const QString& path)
{
    auto item = std::make_shared<ZRLocalFilesystemItem>();
    ZRLocalFilesystemScanContext context;
    item->readFromDisk(path, context);
    return item;
}

ZRLocalFilesystemItemPtr ZRLocalFilesystemItem::itemWithFileAccessControllerMetadata(const QVariantMap& metadata)
{
    auto item = std::make_shared<ZRLocalFilesystemItem>();
    item->readFromMetadata(metadata, 0);
    return item;
}

void ZRLocalFilesystemItem::readFromDisk(const QString& path, ZRLocalFilesystemScanContext& context)
{
    m_filename = lastComponent(path);
    m_absolutePath = path;
    const QFileInfo info(path);
    // QFileInfo looks through links, so a link to a folder is a folder here, while a link whose
    // target is gone does not exist and ends up as a file without size or date.
    m_isDirectory = info.exists() && info.isDir();
    if (m_isDirectory) {
        const QString real = info.canonicalFilePath();
        // The item stays a folder, just without children. Real paths are compared because a link
        // has another path than its target: with "/a/b/up" leading to "/a", the ancestors are "/a"
        // and "/a/b", so "up" is not entered. Only enclosing folders count, so two sibling links
        // to one folder are both read in full.
        if (context.depth >= maximumDepth || context.ancestors.contains(real))
            return;
        ++context.depth;
        context.ancestors.append(real);
        m_contents = ZRLocalFilesystemScanner::mapForPath(path, context);
        // Undone after the subtree, so that the next sibling sees only its own ancestors and
        // depth.
        context.ancestors.removeLast();
        --context.depth;
        return;
    }
    if (info.exists()) {
        m_size = info.size();
        m_lastModifiedDate = info.lastModified().toUTC();
    }
}

void ZRLocalFilesystemItem::readFromMetadata(const QVariantMap& metadata, int depth)
{
    m_absolutePath = metadata.value(ZRRemoteFileInfoPathKey).toString();
    m_filename = lastComponent(m_absolutePath);
    // Any other type, or none at all, makes the item a file.
    m_isDirectory = metadata.value(ZRRemoteFileInfoFileTypeKey).toString() == ZRRemoteFileTypeDirectory;
    if (m_isDirectory) {
        // Same cut-off as on the disk: a folder at depth 63 still gets children, one at depth 64
        // does not. There is no item budget here.
        if (depth < maximumDepth)
            m_contents = ZRLocalFilesystemScanner::mapForMetadata(metadata, depth + 1);
        return;
    }
    const QVariant size = metadata.value(ZRRemoteFileInfoSizeInBytesKey);
    if (size.isValid())
        m_size = size.toLongLong();
}

bool ZRLocalFilesystemItem::isEqual(const ZRLocalFilesystemItem& other) const
{
    // Without a size an item does not even equal itself. Modification dates play no part.
    return m_size && other.m_size && *m_size == *other.m_size && m_absolutePath == other.m_absolutePath;
}

QString ZRLocalFilesystemItem::description() const
{
    if (!m_isDirectory)
        return m_absolutePath;
    QStringList children;
    for (const ZRLocalFilesystemItemPtr& child : m_contents)
        children.append(child->description());
    // Both texts go into one arg() call, which fills the markers in a single pass, so a "%2"
    // inside a path is left alone.
    return QStringLiteral("%1 : (%2)").arg(m_absolutePath, children.join(QStringLiteral(", ")));
}

ZRLocalFilesystemItemPtr ZRLocalFilesystemItem::itemAtRelativePath(const QString& relativePath) const
{
    // Doubled, leading and trailing slashes make no difference, and "" or "/" finds nothing. "."
    // and ".." are looked up as plain names.
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return nullptr;
    const ZRLocalFilesystemItemPtr child = childNamed(m_contents, components.first());
    if (!child)
        return nullptr;
    if (components.size() == 1)
        return child;
    if (!child->isDirectory())
        return nullptr;
    // Each step drops one name: "docs/old/a.txt" asks the child "docs" for "old/a.txt", which asks
    // "old" for "a.txt".
    return child->itemAtRelativePath(components.mid(1).join(QLatin1Char('/')));
}

QString ZRLocalFilesystemItem::pathRelativeToPath(const QString& path) const
{
    QString relative = m_absolutePath;
    if (!path.isEmpty())
        relative.remove(path);
    return relative;
}

ZRComparisonResults ZRLocalFilesystemItem::compareContents(
    const ZRLocalFilesystemItem& other, bool includeDirectories) const
{
    // Names of this side, kept for the second pass, which picks out the children found only on the
    // other side. With a, b here and b, c there, the results are a = -1, b = 0, c = 1.
    QSet<QString> mine;
    for (const ZRLocalFilesystemItemPtr& child : m_contents)
        mine.insert(child->filename());
    ZRComparisonResults results;
    for (const ZRLocalFilesystemItemPtr& child : m_contents) {
        auto result = std::make_shared<ZRLocalFilesystemItemComparisonResult>(*child);
        const ZRLocalFilesystemItemPtr counterpart = childNamed(other.contents(), child->filename());
        if (counterpart) {
            // Only the name decides: files of different size, or a file facing a folder, still get
            // 0.
            result->setComparisonResult(0);
            if (includeDirectories && child->isDirectory()) {
                ZRLocalFilesystemItems compared;
                // When the counterpart is a file it has no contents, so the whole subtree of this
                // folder comes back as -1.
                for (const ZRComparisonResultPtr& inner : child->compareContents(*counterpart, true))
                    compared.append(inner);
                result->setContents(compared);
            }
        } else {
            result->setComparisonResult(-1);
        }
        results.append(result);
    }
    for (const ZRLocalFilesystemItemPtr& child : other.contents()) {
        if (mine.contains(child->filename()))
            continue;
        auto result = std::make_shared<ZRLocalFilesystemItemComparisonResult>(*child);
        result->setComparisonResult(1);
        results.append(result);
    }
    return results;
}

// The value of a source that is itself a comparison result is not taken over; the copy starts at
// 0.
ZRLocalFilesystemItemComparisonResult::ZRLocalFilesystemItemComparisonResult(const ZRLocalFilesystemItem& item)
{
    m_filename = item.filename();
    m_absolutePath = item.absolutePath();
    m_isDirectory = item.isDirectory();
    m_contents = item.contents();
    m_size = item.size();
    m_lastModifiedDate = item.lastModifiedDate();
}

void ZRLocalFilesystemItemComparisonResult::setComparisonResult(qint64 result)
{
    m_comparisonResult = result;
    // 0 stops here, because a folder found on both sides says nothing about its children.
    if (result == 0)
        return;
    ZRLocalFilesystemItems marked;
    for (const ZRLocalFilesystemItemPtr& child : m_contents) {
        // The children are still shared with the tree they came from, so each is copied and the
        // copy marked; the recursion treats deeper levels alike.
        auto copy = std::make_shared<ZRLocalFilesystemItemComparisonResult>(*child);
        copy->setComparisonResult(result);
        marked.append(copy);
    }
    m_contents = marked;
}

QString ZRLocalFilesystemItemComparisonResult::description() const
{
    if (!m_isDirectory)
        return QStringLiteral("%1 - %2").arg(m_filename).arg(m_comparisonResult);
    QStringList children;
    // The call is virtual: marked children print their value, while plain items print their path.
    for (const ZRLocalFilesystemItemPtr& child : m_contents)
        children.append(child->description());
    return QStringLiteral("%1 - %2\n\t(%3)").arg(m_filename).arg(m_comparisonResult).arg(children.join(
        QStringLiteral(", ")));
}

// --- The scanner

QStringList ZRLocalFilesystemScanner::ignoredFilenames()
{
    return {QStringLiteral(".DS_Store"), QStringLiteral(".Tomely3.syncsettings")};
}

ZRLocalFilesystemItems ZRLocalFilesystemScanner::mapForPath(const QString& path)
{
    ZRLocalFilesystemScanContext context;
    // Starts in the state readFromDisk would have after entering this folder, so depth limits
    // agree and a link back to the starting folder is recognised.
    context.depth = 1;
    context.ancestors.append(QFileInfo(path).canonicalFilePath());
    return mapForPath(path, context);
}

ZRLocalFilesystemItems ZRLocalFilesystemScanner::mapForPath(const QString& path, ZRLocalFilesystemScanContext& context)
{
    ZRLocalFilesystemItems items;
    // QDir takes an empty path for the current directory, which would be listed instead.
    if (path.isEmpty())
        return items;
    const QDir folder(path);
    if (!folder.exists())
        return items;
    const QStringList ignored = ignoredFilenames();
    // System brings in links without a target and special files. Without NoDotAndDotDot the walk
    // would climb into the parent folder.
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        if (ignored.contains(name))
            continue;
        // The items found so far are kept. The folders further up share the counter and stop as
        // well.
        if (context.budget <= 0)
            break;
        // Charged before the item reads its own subtree, so the levels below already see the lower
        // count. Ignored names cost nothing.
        --context.budget;
        auto item = std::make_shared<ZRLocalFilesystemItem>();
        item->readFromDisk(folder.filePath(name), context);
        items.append(item);
    }
    return items;
}

ZRLocalFilesystemItems ZRLocalFilesystemScanner::recursiveMapForPath(const QString& path)
{
    ZRLocalFilesystemItems result;
    // The whole tree is read here; the loop only flattens it, with pending as a stack in place of
    // recursion. A folder enters the result before its children and keeps its contents.
    ZRLocalFilesystemItems pending = mapForPath(path);
    while (!pending.isEmpty()) {
        const ZRLocalFilesystemItemPtr item = pending.takeLast();
        result.append(item);
        if (item->isDirectory())
            pending.append(item->contents());
    }
    return result;
}

void ZRLocalFilesystemScanner::mapForPath(
    const QString& path, std::function<void(const ZRLocalFilesystemItems&)> completion)
{
    // The block owns its copies of path and completion, so the caller's may go away. All disk
    // access ends before the main queue gets the finished list.
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([path, completion = std::move(completion)] {
        const ZRLocalFilesystemItems items = mapForPath(path);
        ZRDispatchQueue::main().async([items, completion] {
            if (completion)
                completion(items);
        });
    });
}

ZRLocalFilesystemItems ZRLocalFilesystemScanner::mapForFileAccessControllerMetadata(const QVariantMap& metadata)
{
    // Depth 1, because the dictionary itself stands for the folder at depth 0.
    return mapForMetadata(metadata, 1);
}

ZRLocalFilesystemItems ZRLocalFilesystemScanner::mapForMetadata(const QVariantMap& metadata, int depth)
{
    ZRLocalFilesystemItems items;
    // A missing content key gives an empty list, the same as an empty folder. The ignored
    // filenames are not filtered here, so a ".DS_Store" in the metadata shows up in a comparison
    // with the disk as 1.
    for (const QVariant& entry : metadata.value(ZRRemoteFileInfoDirectoryContentKey).toList()) {
        auto item = std::make_shared<ZRLocalFilesystemItem>();
        item->readFromMetadata(entry.toMap(), depth);
        items.append(item);
    }
    return items;
}

ZRLocalFilesystemItemPtr ZRLocalFilesystemScanner::itemAtPath(
    const QString& path, const QString& basePath, bool ignoreCase)
{
    QString rest = path;
    if (!basePath.isEmpty())
        rest.remove(basePath);
    // Each call reads the whole tree below basePath anew.
    ZRLocalFilesystemItems level = mapForPath(basePath);
    ZRLocalFilesystemItemPtr found;
    for (const QString& component : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const ZRLocalFilesystemItemPtr match = childNamed(level, component, ignoreCase);
        // An unmatched name is passed over and the level stays: with "a" in the base folder and
        // "b.txt" inside it, "a/x/b.txt" still finds "b.txt".
        if (!match)
            continue;
        found = match;
        if (match->isDirectory())
            level = match->contents();
    }
    return found;
}

ZRComparisonResults ZRLocalFilesystemScanner::itemsInPathMissingFromPath(
    const QString& path, const QString& otherPath, bool includeDirectories)
{
    // The list holds all three values, not just the missing items;
    // itemsInArrayMatchingComparisonResult with -1 narrows it to what the second path lacks.
    return ZRLocalFilesystemItem::itemWithAbsolutePath(path)->compareContents(
        *ZRLocalFilesystemItem::itemWithAbsolutePath(otherPath), includeDirectories);
}

ZRComparisonResults ZRLocalFilesystemScanner::itemsInPathMissingFromMetadataDictionary(
    const QString& path, const QVariantMap& metadata)
{
    // compareContents needs an item, so the metadata's children are hung under a folder made by
    // hand. Its empty name and path do not matter, as only its contents are read.
    ZRLocalFilesystemItem remote;
    remote.m_isDirectory = true;
    remote.m_contents = mapForFileAccessControllerMetadata(metadata);
    return ZRLocalFilesystemItem::itemWithAbsolutePath(path)->compareContents(remote, true);
}

ZRComparisonResults ZRLocalFilesystemScanner::itemsInArrayMatchingComparisonResult(
    const ZRComparisonResults& items, qint64 result)
{
    ZRComparisonResults matches;
    for (const ZRComparisonResultPtr& item : items) {
        if (item->isDirectory()) {
            // Children of a folder present on both sides that were not
            // compared carry no result of their own: they are passed over.
            ZRComparisonResults children;
            for (const ZRLocalFilesystemItemPtr& child : item->contents()) {
                if (auto compared = std::dynamic_pointer_cast<ZRLocalFilesystemItemComparisonResult>(child))
                    children.append(compared);
            }
            // A folder with 0 can still contribute children with -1. For a folder "d" that is
            // missing with "x" and "y" inside, -1 yields x, y, d.
            matches.append(itemsInArrayMatchingComparisonResult(children, result));
        }
        if (item->comparisonResult() == result)
            matches.append(item);
    }
    return matches;
}

ZRLocalFilesystemItems ZRLocalFilesystemScanner::itemsInArrayChangedAfterDate(
    const ZRLocalFilesystemItems& items, const QDateTime& date)
{
    ZRLocalFilesystemItems changed;
    for (const ZRLocalFilesystemItemPtr& item : items) {
        // A folder is judged by the files inside it, since no date is read for folders. Files
        // without a date, such as those from metadata, are left out.
        if (item->isDirectory())
            changed.append(itemsInArrayChangedAfterDate(item->contents(), date));
        else if (item->lastModifiedDate().isValid() && item->lastModifiedDate() > date)
            changed.append(item);
    }
    return changed;
}
