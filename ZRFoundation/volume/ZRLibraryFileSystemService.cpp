/*
 * Answers the file system's requests by translating volume paths into nodes of a tree and nodes
 * into real files on disk. A request passes checkedPath, is resolved by withResolvedNode inside
 * accessTree, and then works on the backing file, whose path is remembered to spare the next
 * lookup. Names and folders cannot be changed through the volume, while contents and attributes of
 * the backing files can. When the database closes, the dynamic nodes, the remembered paths and the
 * kernel's entries are dropped in that order. Separate locks guard the tree, the remembered paths,
 * the open descriptors and the simple fields.
 */
#include "ZRFoundation/volume/ZRLibraryFileSystemService.h"

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The host application's family of processes, whose database closes count.
const QString volumeDatabaseFamily = QStringLiteral("com.halvorsek.tomely");
// PATH_MAX counts the terminating zero and NAME_MAX does not, hence the subtraction in the first
// alone: on Linux 4095 bytes for a path and 255 for a name.
constexpr qsizetype volumeLongestPath = PATH_MAX - 1;
constexpr qsizetype volumeLongestName = NAME_MAX;

// Without owned the user and group stay 0, which is root. The size stays 0, and all three times
// are the moment of the call.
struct stat volumeAttributeSet(mode_t mode, bool owned)
{
    struct stat attributes {};
    attributes.st_mode = mode;
    attributes.st_nlink = 1;
    if (owned) {
        attributes.st_uid = geteuid();
        attributes.st_gid = getegid();
    }
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    attributes.st_mtim = now;
    attributes.st_ctim = now;
    attributes.st_atim = now;
    return attributes;
}

timespec volumeTimespec(const QDateTime& date)
{
    const qint64 milliseconds = date.toMSecsSinceEpoch();
    // For example, 1500 milliseconds become 1 second and 500000000 nanoseconds.
    return timespec {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
}

bool volumeAbsolute(const QByteArray& path)
{
    return path.startsWith('/');
}

// 30 for a change the read-only volume refuses, 22 when a path is no volume path.
int volumeRefusal(std::initializer_list<const QByteArray*> paths)
{
    // The first path that does not start with a slash decides: rename from "a" to "/b" gives
    // -EINVAL, from "/a" to "/b" gives -EROFS.
    for (const QByteArray* path : paths) {
        if (!volumeAbsolute(*path))
            return -EINVAL;
    }
    return -EROFS;
}

int volumeErrno()
{
    // A failed call that left errno at 0 becomes -EIO, because returning 0 would report success.
    return -(errno ? errno : EIO);
}

// Security modules' labels and file capabilities ("security.*") are not
// carried: a FUSE volume's items get their labels from the system's policy,
// not from attributes. Answering "not supported" also lets `ls -l`, which
// remembers that answer for the whole volume, stop asking after the first
// item instead of sending a request for every one.
bool volumeCarriesNoSuchAttribute(const QByteArray& name)
{
    return name.startsWith("security.");
}

// The names of the real file's attributes, without those the volume does not
// carry; nullopt with errno set when the file answers none.
std::optional<QByteArray> volumeAttributeNames(const QString& real)
{
    const QByteArray path = QFile::encodeName(real);
    // The list may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A size of 0 asks for the needed length alone. When that is 0 the second call is skipped
        // and the result is an empty list, not nullopt.
        const ssize_t needed = ::listxattr(path.constData(), nullptr, 0);
        if (needed < 0)
            return std::nullopt;
        QByteArray list(qsizetype(needed), '\0');
        const ssize_t length = needed ? ::listxattr(path.constData(), list.data(), size_t(list.size())) : 0;
        // ERANGE means the list outgrew the buffer since it was measured, so it is measured again,
        // four times at most.
        if (length < 0 && errno == ERANGE)
            continue;
        if (length < 0)
            return std::nullopt;
        QByteArray kept;
        // The list holds names that each end in a zero byte, so splitting leaves an empty last
        // piece to skip. "user.a", zero, "security.b", zero becomes "user.a", zero.
        for (const QByteArray& name : list.left(qsizetype(length)).split('\0')) {
            if (!name.isEmpty() && !volumeCarriesNoSuchAttribute(name))
                kept.append(name).append('\0');
        }
        return kept;
    }
    errno = ERANGE;
    return std::nullopt;
}

} // namespace

// Builds the service, fills its tree and subscribes it to database closes. A configuration that
// does not load is logged and the service is returned all the same.
std::shared_ptr<ZRLibraryFileSystemService> ZRLibraryFileSystemService::serviceWithConfiguration(
    const QByteArray& configuration, std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator,
    const QString& exportsFolder, ZRLibraryFileSystemIcons::Loader iconLoader)
{
    std::shared_ptr<ZRLibraryFileSystemService> service(
        new ZRLibraryFileSystemService(std::move(coordinator), exportsFolder, std::move(iconLoader)));
    service->accessTree([&] {
        QString error;
        if (!service->m_tree->loadConfiguration(configuration, &error))
            ZRLogSystem(QStringLiteral("The library volume has no folders: %1").arg(error));
        service->m_icons->cacheIconsForNodes(service->m_tree->topLevelNodes());
    });
    // The observer holds a weak reference: a strong one would keep the service alive for as long
    // as it is registered, and the destructor that unregisters it would never run.
    const std::weak_ptr<ZRLibraryFileSystemService> weak = service;
    ZRDistributedNotificationCenter::defaultCenter().addObserver(service.get(), ZRLibraryDatabaseClosedNotification,
        volumeDatabaseFamily, [weak](const ZRNotification&) {
            if (const auto alive = weak.lock())
                alive->databaseDidClose();
        });
    return service;
}

ZRLibraryFileSystemService::ZRLibraryFileSystemService(std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator,
    const QString& exportsFolder, ZRLibraryFileSystemIcons::Loader iconLoader)
    : m_coordinator(std::move(coordinator)),
      m_tree(std::make_shared<ZRLibraryFileSystemTree>(exportsFolder)),
      m_icons(std::make_unique<ZRLibraryFileSystemIcons>(std::move(iconLoader)))
{
    // The starting date is the time stamp of the shared folder attributes, cut to milliseconds: 5
    // s and 7900000 ns give 5007.
    const timespec made = defaultDirectoryAttributes().st_mtim;
    m_libraryModificationDate = QDateTime::fromMSecsSinceEpoch(qint64(made.tv_sec) * 1000 + made.tv_nsec / 1000000);
}

ZRLibraryFileSystemService::~ZRLibraryFileSystemService()
{
    // Notifications stop before the descriptors are closed.
    ZRDistributedNotificationCenter::defaultCenter().removeObserver(this);
    closeAllOpenFiles();
}

// Built on the first call and kept for the whole process, so its times stand still. Callers that
// describe a folder inside the volume put libraryModificationDate over the modification time.
const struct stat& ZRLibraryFileSystemService::defaultDirectoryAttributes()
{
    static const struct stat attributes = volumeAttributeSet(S_IFDIR | 0755, true);
    return attributes;
}

// Stands in for an exported file that has no usable path. Its size is 0 and its owner is root,
// since owned is false.
const struct stat& ZRLibraryFileSystemService::defaultFileAttributes()
{
    static const struct stat attributes = volumeAttributeSet(S_IFREG | 0775, false);
    return attributes;
}

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRLibraryFileSystemService::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_fieldsLock);
    return m_coordinator;
}

QString ZRLibraryFileSystemService::mountPath() const
{
    const std::lock_guard lock(m_fieldsLock);
    return m_mountPath;
}

void ZRLibraryFileSystemService::setMountPath(const QString& path)
{
    const std::lock_guard lock(m_fieldsLock);
    m_mountPath = path;
}

ZRLibraryFileSystemService::ChildMap ZRLibraryFileSystemService::rootNodes() const
{
    return m_tree->topLevelNodes();
}

QStringList ZRLibraryFileSystemService::topLevelDirectories() const
{
    QStringList names;
    for (const auto& node : rootNodes())
        names.append(node->name());
    return names;
}

QDateTime ZRLibraryFileSystemService::libraryModificationDate() const
{
    const std::lock_guard lock(m_fieldsLock);
    return m_libraryModificationDate;
}

// Runs the block with exclusive use of the tree. The coordinator's access is entered first and the
// cache lock is taken inside it; code that needs both has to keep this order, or two threads could
// each wait for the other.
void ZRLibraryFileSystemService::accessTree(const std::function<void()>& block)
{
    // A nested access runs at once, so the bracket is never asked for while
    // the lock is held.
    if (zr::volume::insideTreeAccess()) {
        block();
        return;
    }
    const auto locked = [&] {
        const std::lock_guard lock(m_tree->cacheLock());
        // Marks this thread as inside an access, which is what makes a nested accessTree take the
        // short way above and keeps the wait functions from waiting here.
        const zr::volume::TreeAccessScope scope;
        block();
    };
    if (const auto coordinator = persistentLibraryStoreCoordinator())
        coordinator->access(locked);
    else
        locked();
}

// --- Paths

ZRLibraryFileSystemService::Resolution ZRLibraryFileSystemService::checkedPath(const QByteArray& path, QStringList* decoded)
{
    Resolution resolution;
    if (!volumeAbsolute(path) || path.contains('\0')) {
        resolution.error = -EINVAL;
        return resolution;
    }
    if (path.size() > volumeLongestPath) {
        resolution.error = -ENAMETOOLONG;
        return resolution;
    }
    const QList<QByteArray> components = path.split('/');
    QByteArrayList names;
    for (const QByteArray& component : components) {
        // Doubled and trailing slashes leave empty pieces that are skipped: "/A//b/" gives "A" and
        // "b", and "//" is the root.
        if (component.isEmpty())
            continue;
        // The limit counts bytes, not characters, so a name of 200 two-byte letters is 400 bytes
        // and too long.
        if (component.size() > volumeLongestName) {
            resolution.error = -ENAMETOOLONG;
            return resolution;
        }
        names.append(component);
    }
    if (names.isEmpty()) {
        resolution.isRoot = true;
        return resolution;
    }
    // Hidden names and the custom-icon file are asked for all the time: they
    // are answered before the library is touched.
    if (names.last().startsWith('.') || names.last() == "Icon\r") {
        resolution.error = -ENOENT;
        return resolution;
    }
    QStringList texts;
    for (const QByteArray& name : names) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(name);
        // Node names are handed out as UTF-8, so bytes that do not decode cannot name a node and
        // the item simply does not exist.
        if (decoder.hasError()) {
            resolution.error = -ENOENT;
            return resolution;
        }
        texts.append(text);
    }
    if (decoded)
        *decoded = texts;
    return resolution;
}

// The node is returned after the access has ended. Work that reads through the node's parents
// belongs in withResolvedNode, which keeps the access open.
ZRLibraryFileSystemService::Resolution ZRLibraryFileSystemService::nodeWithUncheckedPath(const QByteArray& path)
{
    QStringList texts;
    Resolution resolution = checkedPath(path, &texts);
    if (resolution.error || resolution.isRoot)
        return resolution;
    accessTree([&] { resolution = resolveNames(texts, path, nullptr); });
    return resolution;
}

// Walks the tree from the top level and must run inside accessTree with at least one name. With
// waiting given, it stops at the first folder that is not ready, stores it there and returns
// neither node nor error, so the caller has to look at waiting before using the result.
ZRLibraryFileSystemService::Resolution ZRLibraryFileSystemService::resolveNames(
    const QStringList& texts, const QByteArray& path, NodePointer* waiting)
{
    Resolution resolution;
    // The top-level map is searched by the lower-case name, so the first component matches in any
    // case.
    NodePointer node = rootNodes().value(texts.first().toLower());
    // i is the index of the next name to look up. For "/A/b" node starts as A; i = 1 fetches b,
    // and i = 2 reaches the end and leaves the loop with b. A missing child makes node null, which
    // ends the loop and gives -ENOENT.
    for (qsizetype i = 1; node; ++i) {
        // The last folder counts as well: its listing may be what is asked.
        if (waiting && node->isDirectory() && node->listingMustWait()) {
            *waiting = node;
            return resolution;
        }
        if (i >= texts.size())
            break;
        if (!node->isDirectory()) {
            // A file has no children: asking it for one would be a
            // programming error of the tree, not the caller's.
            resolution.error = -ENOTDIR;
            return resolution;
        }
        NodePointer child = node->childNodeWithName(texts.at(i));
        if (!child) {
            ZRLogSystem(QStringLiteral("WARNING: Couldn't find node \"%1\" at path %2")
                            .arg(texts.at(i), QString::fromUtf8(path)));
        }
        node = std::move(child);
    }
    if (!node) {
        resolution.error = -ENOENT;
        return resolution;
    }
    resolution.node = std::move(node);
    return resolution;
}

// Makes the folders on a path ready ahead of a request. It returns at once inside a tree access,
// because waiting there would hold the lock that others need.
void ZRLibraryFileSystemService::waitForFoldersOnPath(const QByteArray& path)
{
    if (zr::volume::insideTreeAccess())
        return;
    QStringList texts;
    const Resolution checked = checkedPath(path, &texts);
    if (checked.error || checked.isRoot)
        return;
    // A folder that waited does not ask again until its caches are dropped,
    // so the rounds end.
    for (int round = 0; round < maximumWaitRounds; ++round) {
        NodePointer waiting;
        accessTree([&] { resolveNames(texts, path, &waiting); });
        if (!waiting)
            return;
        waiting->waitUntilListable();
    }
}

// Runs use exactly once, with the refusal, the root or the resolved node, and returns its result.
// For a looked-up path use runs while the tree is locked, so it should not wait for anything that
// needs the tree from another thread.
int ZRLibraryFileSystemService::withResolvedNode(const QByteArray& path, const std::function<int(const Resolution&)>& use)
{
    // What is refused without a lookup never reaches the library.
    QStringList texts;
    const Resolution checked = checkedPath(path, &texts);
    if (checked.error || checked.isRoot)
        return use(checked);
    // Resolving and using the node is one access: a folder dropped meanwhile
    // would leave the node without the parents it reads through. The same
    // walk finds the first folder on the path that would wait for the
    // library; it waits outside the access, and the path is walked again.
    const bool mayWait = !zr::volume::insideTreeAccess();
    for (int round = 0;; ++round) {
        NodePointer waiting;
        int result = -EIO;
        accessTree([&] {
            const Resolution resolution
                = resolveNames(texts, path, mayWait && round < maximumWaitRounds ? &waiting : nullptr);
            if (!waiting)
                result = use(resolution);
        });
        if (!waiting)
            return result;
        waiting->waitUntilListable();
    }
}

// Also hands out the current generation, even when the path is unknown. The caller keeps it during
// its lookup and gives it to rememberRealPath.
std::optional<QString> ZRLibraryFileSystemService::knownRealPath(const QByteArray& path, quint64* generation) const
{
    const std::lock_guard lock(m_realPathsLock);
    *generation = m_realPathsGeneration;
    const auto found = m_realPaths.constFind(path);
    return found == m_realPaths.cend() ? std::nullopt : std::optional<QString>(found.value());
}

void ZRLibraryFileSystemService::rememberRealPath(const QByteArray& path, const QString& realPath, quint64 generation)
{
    const std::lock_guard lock(m_realPathsLock);
    // A database close during the lookup has raised the generation, so the path found may be
    // outdated and is not kept: one looked up at 4 is dropped when the counter stands at 5.
    if (generation != m_realPathsGeneration)
        return;
    // A full table is emptied as a whole, which bounds its size; the dropped paths are looked up
    // again when next asked for.
    if (m_realPaths.size() >= maximumKnownRealPaths)
        m_realPaths.clear();
    m_realPaths.insert(path, realPath);
}

// Finds the real file behind an item that has one of its own. The root, folders and BibTeX exports
// give -EINVAL, which listxattr and getxattr turn into milder answers. A remembered path is
// returned without entering the tree.
int ZRLibraryFileSystemService::pathOfItemWithSettableAttributesForNodeAtPath(const QByteArray& path, QString& realPath)
{
    quint64 generation = 0;
    if (auto known = knownRealPath(path, &generation)) {
        realPath = *known;
        return 0;
    }
    return withResolvedNode(path, [&](const Resolution& resolution) {
        if (resolution.isRoot)
            return -EINVAL;
        if (resolution.error)
            return resolution.error;
        if (resolution.node->isDirectory()
            || std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(resolution.node))
            return -EINVAL;
        const QString backing = pdfFilePathForNode(resolution.node);
        if (backing.isEmpty() || !QFileInfo(backing).isAbsolute())
            return -ENOENT;
        realPath = backing;
        rememberRealPath(path, backing, generation);
        return 0;
    });
}

// Asking for a BibTeX node's path goes through the tree, which makes the export, so this can cost
// far more than the path of a PDF.
QString ZRLibraryFileSystemService::filePathForNode(const NodePointer& node)
{
    if (const auto bibTeX = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(node)) {
        QString path;
        accessTree([&] { path = m_tree->bibTeXFilePathForNode(bibTeX); });
        return path;
    }
    return pdfFilePathForNode(node);
}

// Empty for a node that is not a PDF node. Inside withResolvedNode the accessTree here is a nested
// one and runs directly.
QString ZRLibraryFileSystemService::pdfFilePathForNode(const NodePointer& node)
{
    const auto file = std::dynamic_pointer_cast<ZRLibraryFileSystemNodePDF>(node);
    if (!file)
        return {};
    QString path;
    accessTree([&] { path = file->pdfPath(); });
    return path;
}

// --- Library changes

void ZRLibraryFileSystemService::databaseDidClose()
{
    {
        const std::lock_guard lock(m_tree->cacheLock());
        invalidateDynamicNodesInNodes(rootNodes());
    }
    {
        const std::lock_guard lock(m_realPathsLock);
        m_realPaths.clear();
        // Forgetting which folders were listed lets the next listing carry fresh attributes at
        // once.
        m_listedWithAttributes.clear();
        ++m_realPathsGeneration;
    }
    {
        const std::lock_guard lock(m_fieldsLock);
        m_libraryModificationDate = QDateTime::currentDateTime();
    }
    // Outside every lock of ours: the kernel may wait for requests in
    // flight, which need them.
    QList<QByteArray> names;
    for (const QString& name : topLevelDirectories())
        names.append(name.toUtf8());
    forgetKernelEntries(names);
}

void ZRLibraryFileSystemService::invalidateDynamicNodesInNodes(const ChildMap& nodes)
{
    // databaseDidClose already holds this lock and the function calls itself, so the cache lock
    // has to stay recursive.
    const std::lock_guard lock(m_tree->cacheLock());
    for (const auto& node : nodes) {
        // A dynamic node loses its children, so there is nothing below it to visit. Other folders
        // are kept and searched for dynamic nodes further down.
        if (std::dynamic_pointer_cast<ZRLibraryFileSystemNodeDynamic>(node))
            node->invalidateChildNodes();
        else if (node->isDirectory())
            invalidateDynamicNodesInNodes(node->subdirectoryNodes());
    }
}

// --- Open files

qsizetype ZRLibraryFileSystemService::openFileCount() const
{
    const std::lock_guard lock(m_openLock);
    return m_openDescriptors.size();
}

// The set is swapped out under the lock, so each descriptor is closed by one caller. A later read
// with such a handle gets -EINVAL, and a later release answers 0 without closing again.
void ZRLibraryFileSystemService::closeAllOpenFiles()
{
    QSet<int> descriptors;
    {
        const std::lock_guard lock(m_openLock);
        descriptors.swap(m_openDescriptors);
    }
    for (const int descriptor : std::as_const(descriptors))
        ::close(descriptor);
}

void ZRLibraryFileSystemService::fileSystemDidUnmount()
{
    closeAllOpenFiles();
}

std::optional<int> ZRLibraryFileSystemService::openDescriptor(zr::fuse::Handle handle) const
{
    // The range is checked before narrowing to int, since a large handle could otherwise turn into
    // the number of another open file. Numbers that open did not record are refused below.
    if (!handle || *handle > quint64(INT_MAX))
        return std::nullopt;
    const std::lock_guard lock(m_openLock);
    if (!m_openDescriptors.contains(int(*handle)))
        return std::nullopt;
    return int(*handle);
}

// --- The requests of the file system

int ZRLibraryFileSystemService::attributesOfNode(const NodePointer& node, struct stat& attributes)
{
    if (node->isDirectory()) {
        attributes = defaultDirectoryAttributes();
        // Every folder shows the date of the last database close as its modification time, so
        // programs that compare dates notice a change.
        attributes.st_mtim = volumeTimespec(libraryModificationDate());
        return 0;
    }
    QString backing;
    if (std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(node)) {
        // The kernel reads no further than the size it was told: the
        // file is exported now so that its size is the real one.
        backing = filePathForNode(node);
        // The item stays visible with the default attributes when no export path is available,
        // while a PDF without a path gives -ENOENT.
        if (backing.isEmpty() || !QFileInfo(backing).isAbsolute()) {
            attributes = defaultFileAttributes();
            attributes.st_mtim = volumeTimespec(libraryModificationDate());
            return 0;
        }
    } else {
        backing = pdfFilePathForNode(node);
        if (backing.isEmpty() || !backing.startsWith(QLatin1Char('/')))
            return -ENOENT;
    }
    if (::stat(QFile::encodeName(backing).constData(), &attributes) != 0)
        return volumeErrno();
    return 0;
}

int ZRLibraryFileSystemService::getattr(const QByteArray& path, struct stat& attributes)
{
    quint64 generation = 0;
    // A remembered path is checked with stat alone. If the file has gone since, the error of stat
    // is returned.
    if (const auto known = knownRealPath(path, &generation))
        return ::stat(QFile::encodeName(*known).constData(), &attributes) == 0 ? 0 : volumeErrno();
    return withResolvedNode(path, [&](const Resolution& resolution) {
        if (resolution.isRoot) {
            attributes = defaultDirectoryAttributes();
            return 0;
        }
        if (resolution.error)
            return resolution.error;
        const int result = attributesOfNode(resolution.node, attributes);
        // Folders and exports are not remembered: a remembered path skips the tree, and an export
        // has to be made anew through it.
        if (result == 0 && !resolution.node->isDirectory()
            && !std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(resolution.node))
            rememberRealPath(path, pdfFilePathForNode(resolution.node), generation);
        return result;
    });
}

// Lists plain names. The volume adds no "." or ".." here.
int ZRLibraryFileSystemService::readdir(const QByteArray& path, QList<QByteArray>& names)
{
    return withResolvedNode(path, [&](const Resolution& resolution) {
        if (resolution.isRoot) {
            for (const QString& name : topLevelDirectories())
                names.append(name.toUtf8());
            return 0;
        }
        if (resolution.error)
            return resolution.error;
        if (!resolution.node->isDirectory())
            return -ENOTDIR;
        for (const auto& child : resolution.node->childNodes())
            names.append(child->name().toUtf8());
        return 0;
    });
}

// Tells whether a listing of this folder should carry attributes, and notes the time when it says
// yes. With a timeout of 10 seconds, calls at 0, 4 and 12 seconds answer true, false and true; a
// refusal does not move the noted time.
bool ZRLibraryFileSystemService::listsAttributesNow(const QByteArray& folder)
{
    const auto now = std::chrono::steady_clock::now();
    const auto keeps = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kernelCacheTimeout));
    const std::lock_guard lock(m_realPathsLock);
    const auto found = m_listedWithAttributes.constFind(folder);
    if (found != m_listedWithAttributes.cend() && now - found.value() < keeps)
        return false;
    if (m_listedWithAttributes.size() >= maximumKnownRealPaths)
        m_listedWithAttributes.clear();
    m_listedWithAttributes.insert(folder, now);
    return true;
}

int ZRLibraryFileSystemService::listFolder(const QByteArray& path, QList<ListedItem>& items)
{
    if (!listsAttributesNow(path))
        return Delegate::listFolder(path, items);
    quint64 generation = 0;
    // Called for the generation alone. It is read before the walk, so paths found in a library
    // that closes meanwhile are not remembered.
    knownRealPath(path, &generation);
    // The keys must equal the paths that later requests use: "/A" becomes "/A/" and gives
    // "/A/x.pdf", while the root stays "/" and gets no second slash.
    const QByteArray prefix = path.endsWith('/') ? path : path + '/';
    struct stat folder = defaultDirectoryAttributes();
    folder.st_mtim = volumeTimespec(libraryModificationDate());
    return withResolvedNode(path, [&](const Resolution& resolution) {
        if (resolution.isRoot) {
            for (const QString& name : topLevelDirectories())
                items.append({name.toUtf8(), folder});
            return 0;
        }
        if (resolution.error)
            return resolution.error;
        if (!resolution.node->isDirectory())
            return -ENOTDIR;
        for (const auto& child : resolution.node->childNodes()) {
            ListedItem item {child->name().toUtf8(), std::nullopt};
            if (child->isDirectory()) {
                item.attributes = folder;
            } else if (!std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(child)) {
                struct stat attributes {};
                // An item whose file cannot be examined is still listed, without attributes, so
                // one missing file does not spoil the whole listing.
                if (attributesOfNode(child, attributes) == 0) {
                    item.attributes = attributes;
                    rememberRealPath(prefix + item.name, pdfFilePathForNode(child), generation);
                }
            }
            items.append(std::move(item));
        }
        return 0;
    });
}

int ZRLibraryFileSystemService::readlink(const QByteArray& path, QByteArray& target)
{
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error;
    // The target is the absolute path of the backing file, which lies where the library keeps it
    // and not inside the volume.
    target = QFile::encodeName(real);
    return 0;
}

int ZRLibraryFileSystemService::mknod(const QByteArray& path, mode_t)
{
    return volumeRefusal({&path});
}

int ZRLibraryFileSystemService::create(const QByteArray& path, mode_t, int, quint64&)
{
    return volumeRefusal({&path});
}

int ZRLibraryFileSystemService::mkdir(const QByteArray& path, mode_t)
{
    return volumeRefusal({&path});
}

int ZRLibraryFileSystemService::unlink(const QByteArray& path)
{
    return volumeRefusal({&path});
}

int ZRLibraryFileSystemService::rmdir(const QByteArray& path)
{
    return volumeRefusal({&path});
}

int ZRLibraryFileSystemService::symlink(const QByteArray&, const QByteArray& path)
{
    // The target is the link's content, which may well be relative; only the
    // link itself is a volume path.
    return volumeRefusal({&path});
}

int ZRLibraryFileSystemService::rename(const QByteArray& from, const QByteArray& to, unsigned int)
{
    // Exchanging two items (RENAME_EXCHANGE) is a change like any rename.
    return volumeRefusal({&from, &to});
}

int ZRLibraryFileSystemService::link(const QByteArray& from, const QByteArray& to)
{
    return volumeRefusal({&from, &to});
}

// Changes the real file in the library. The mask keeps the permission bits and drops the file
// type, so 0100644 becomes 0644.
int ZRLibraryFileSystemService::chmod(const QByteArray& path, mode_t mode, zr::fuse::Handle)
{
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error;
    return ::chmod(QFile::encodeName(real).constData(), mode & 07777) == 0 ? 0 : volumeErrno();
}

// Owner and group go to the system unchanged, so -1 still means that the value is to be left as it
// is.
int ZRLibraryFileSystemService::chown(const QByteArray& path, uid_t owner, gid_t group, zr::fuse::Handle)
{
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error;
    return ::chown(QFile::encodeName(real).constData(), owner, group) == 0 ? 0 : volumeErrno();
}

int ZRLibraryFileSystemService::truncate(const QByteArray& path, off_t size, zr::fuse::Handle handle)
{
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error;
    // A file that is open through the volume is cut through its descriptor, which works by the
    // rights it was opened with; without a known handle the path is used. The path is resolved
    // first either way, so folders and exports are refused even with a handle.
    if (const auto descriptor = openDescriptor(handle))
        return ::ftruncate(*descriptor, size) == 0 ? 0 : volumeErrno();
    return ::truncate(QFile::encodeName(real).constData(), size) == 0 ? 0 : volumeErrno();
}

int ZRLibraryFileSystemService::utimens(const QByteArray& path, const struct timespec times[2], zr::fuse::Handle)
{
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error;
    // The two times are passed on as they are, so the special values UTIME_NOW and UTIME_OMIT keep
    // their meaning.
    return ::utimensat(AT_FDCWD, QFile::encodeName(real).constData(), times, 0) == 0 ? 0 : volumeErrno();
}

int ZRLibraryFileSystemService::open(const QByteArray& path, int flags, quint64& handle)
{
    QString backing;
    const int error = withResolvedNode(path, [&](const Resolution& resolution) {
        if (resolution.isRoot)
            return -EISDIR;
        if (resolution.error)
            return resolution.error;
        // For an export this makes the file while the tree is locked; the file itself is opened
        // after the access has ended.
        backing = filePathForNode(resolution.node);
        return 0;
    });
    if (error)
        return error;
    if (backing.isEmpty() || !QFileInfo(backing).isAbsolute())
        return -ENOENT;
    // The file exists: the volume makes none, whatever the caller asked.
    const int descriptor = ::open(QFile::encodeName(backing).constData(), (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
    // Nothing has been recorded at this point, so a failure leaves no handle behind.
    if (descriptor < 0)
        return volumeErrno();
    {
        const std::lock_guard lock(m_openLock);
        m_openDescriptors.insert(descriptor);
    }
    // The handle is the descriptor number itself, and openDescriptor accepts it as long as it is
    // in the set.
    handle = quint64(descriptor);
    return 0;
}

bool ZRLibraryFileSystemService::readsBypassPageCache(int flags) const
{
    // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out and compared.
    // Files opened for writing answer false.
    return (flags & O_ACCMODE) == O_RDONLY;
}

int ZRLibraryFileSystemService::read(
    const QByteArray& path, zr::fuse::Handle handle, char* buffer, size_t size, off_t offset)
{
    const auto descriptor = openDescriptor(handle);
    if (!descriptor || !volumeAbsolute(path))
        return -EINVAL;
    // The offset comes with each call and the descriptor's own position is not used, so parallel
    // reads do not disturb each other. The size is capped because the count is returned as an int;
    // 0 means the end of the file.
    const ssize_t count = ::pread(*descriptor, buffer, std::min(size, size_t(INT_MAX)), offset);
    return count < 0 ? volumeErrno() : int(count);
}

int ZRLibraryFileSystemService::write(
    const QByteArray& path, zr::fuse::Handle handle, const char* buffer, size_t size, off_t offset)
{
    const auto descriptor = openDescriptor(handle);
    if (!descriptor || !volumeAbsolute(path))
        return -EINVAL;
    // May write fewer bytes than asked, and the count returned is the number really written.
    const ssize_t count = ::pwrite(*descriptor, buffer, std::min(size, size_t(INT_MAX)), offset);
    return count < 0 ? volumeErrno() : int(count);
}

int ZRLibraryFileSystemService::release(const QByteArray& path, zr::fuse::Handle handle)
{
    // An unknown handle answers 0: closeAllOpenFiles may have closed it already.
    const auto descriptor = openDescriptor(handle);
    if (!descriptor || !volumeAbsolute(path))
        return 0;
    {
        // The number leaves the set before it is closed. In the other order a parallel open could
        // receive the same number, and this removal would then take away its record.
        const std::lock_guard lock(m_openLock);
        m_openDescriptors.remove(*descriptor);
    }
    ::close(*descriptor);
    return 0;
}

// A size of 0 asks for the length alone and copies nothing; a buffer that is too small gives
// -ERANGE. The length counts the filtered names, so both calls agree as long as the file's
// attributes stay the same.
int ZRLibraryFileSystemService::listxattr(const QByteArray& path, char* list, size_t size)
{
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real)) {
        // A folder or an exported file has no attributes of its own; the
        // programs that list every item's attributes (ls -l, cp -a) take an
        // invalid-argument answer for a broken file system.
        return error == -EINVAL ? 0 : error;
    }
    const std::optional<QByteArray> kept = volumeAttributeNames(real);
    if (!kept)
        return volumeErrno();
    const qsizetype length = kept->size();
    if (size > 0) {
        if (size < size_t(length))
            return -ERANGE;
        std::memcpy(list, kept->constData(), size_t(length));
        QStringList names;
        for (const QByteArray& name : kept->split('\0')) {
            if (!name.isEmpty())
                names.append(QString::fromUtf8(name));
        }
        ZRLogInfo(QStringLiteral("Fetched names of extended attributes for path \"%1\": %2")
                      .arg(QString::fromUtf8(path), names.join(QStringLiteral(", "))));
    }
    return int(length);
}

int ZRLibraryFileSystemService::getxattr(const QByteArray& path, const QByteArray& name, char* value, size_t size)
{
    if (name.isEmpty())
        return 0;
    // Refused before the path is looked at, so these frequent questions do not reach the tree.
    if (volumeCarriesNoSuchAttribute(name))
        return -EOPNOTSUPP;
    QString real;
    // A folder or an export has no attributes to read, so the answer is that this one does not
    // exist rather than that the argument was invalid.
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error == -EINVAL ? -ENODATA : error;
    const ssize_t length = ::getxattr(QFile::encodeName(real).constData(), name.constData(), value, size);
    if (length < 0)
        return volumeErrno();
    // With a size of 0 the caller learns the length and no value was returned, so nothing is
    // logged.
    if (size > 0) {
        ZRLogInfo(QStringLiteral("Returning value of extended attribute \"%1\" for path: %2")
                      .arg(QString::fromUtf8(name), QString::fromUtf8(path)));
    }
    return int(length);
}

// Writes to the real file, so the attribute outlives the volume. Unlike the reading calls, this
// one passes on -EINVAL for folders and exports, because nothing could be stored there.
int ZRLibraryFileSystemService::setxattr(
    const QByteArray& path, const QByteArray& name, const char* value, size_t size, int flags)
{
    if (name.isEmpty())
        return -EINVAL;
    if (volumeCarriesNoSuchAttribute(name))
        return -EOPNOTSUPP;
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error;
    // Only the create and replace flags are passed on. With neither, an existing value is replaced
    // and a missing one is made.
    if (::setxattr(QFile::encodeName(real).constData(), name.constData(), value, size,
            flags & (XATTR_CREATE | XATTR_REPLACE))
        != 0)
        return volumeErrno();
    ZRLogInfo(QStringLiteral("Updated value of extended attribute \"%1\" for path: %2")
                  .arg(QString::fromUtf8(name), QString::fromUtf8(path)));
    return 0;
}

int ZRLibraryFileSystemService::removexattr(const QByteArray& path, const QByteArray& name)
{
    if (name.isEmpty())
        return -EINVAL;
    if (volumeCarriesNoSuchAttribute(name))
        return -EOPNOTSUPP;
    QString real;
    if (const int error = pathOfItemWithSettableAttributesForNodeAtPath(path, real))
        return error;
    // Removing an attribute the file does not have fails, and that error is returned to the
    // caller.
    if (::removexattr(QFile::encodeName(real).constData(), name.constData()) != 0)
        return volumeErrno();
    ZRLogInfo(QStringLiteral("Removed extended attribute \"%1\" for path: %2")
                  .arg(QString::fromUtf8(name), QString::fromUtf8(path)));
    return 0;
}
