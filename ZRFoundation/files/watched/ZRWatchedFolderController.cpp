/*
 * Moves whatever appears in the registered folders into a subfolder of each and hands the moved
 * files to the program on the main queue. The bookmarks in the user defaults are the lasting
 * record; `m_watchedFolders` is a list of paths derived from them and is rebuilt before it is
 * changed or acted upon. Folder events and each update of the watched set schedule delayed scans
 * on the import queue, and the scans do the moving. `m_mutex` guards the path list and the
 * observer, while the two program hooks are process-wide under a lock of their own.
 */
#include "ZRFoundation/files/watched/ZRWatchedFolderController.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/FileURLs.h"
#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/fsevents/ZRFSEvent.h"
#include "platform/fsevents/ZRFSEventObserver.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRWatchedFolderController", text);
}

// The hooks belong to the process, not to one controller. Users copy a hook under this lock and
// call it after releasing it, so a hook may itself set a hook without a deadlock.
std::mutex hooksMutex;
ZRWatchedFolderController::FileHandOff fileHandOff;
ZRWatchedFolderController::AlertPresenter alertPresenter;

// Gives paths one spelling so that they can be compared as strings: "/a/b/../c/" becomes "/a/c".
// Symbolic links are not resolved.
QString cleanPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The controller's own subfolders lie inside the watched folder. Without this test a scan would
// try to move the import folder into itself.
bool isTakenForImport(const QString& name)
{
    return name != ZRWatchedFolderController::importingFolderName
        && name != ZRWatchedFolderController::importedFolderName;
}

// The visible items of the folder that are taken for import.
QStringList importableItems(const QString& folder)
{
    QStringList items;
    // Subfolders count as items too. Hidden entries are left out because QDir::Hidden is not
    // given, and QDir::System adds broken links and special files.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (isTakenForImport(entry.fileName()))
            items.append(entry.absoluteFilePath());
    }
    return items;
}

// Gives the folder the owner and mode of the local library root.
bool takeAttributesOfLibraryRoot(const QString& folder, QString* reason)
{
    const QString root = ZRLibraryLocations::localLibraryRootDirectory();
    struct stat rootStatus {};
    // With no library root to copy from, the folder keeps the attributes it was created with, and
    // that counts as success.
    if (root.isEmpty() || ::stat(QFile::encodeName(root).constData(), &rootStatus) != 0)
        return true;
    const QByteArray path = QFile::encodeName(folder);
    // The mask strips the file type from the mode, so a directory's 040755 becomes 0755. The owner
    // is changed only when running as root, since an ordinary process may not give files away.
    // `errno` must be read before any other call can overwrite it.
    if (::chmod(path.constData(), rootStatus.st_mode & 07777) != 0
        || (::geteuid() == 0 && ::chown(path.constData(), rootStatus.st_uid, rootStatus.st_gid) != 0)) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<ZRWatchedFolderController> ZRWatchedFolderController::sharedWatchedFolderController()
{
    // The language guarantees that this is initialised once, even when several threads ask at the
    // same time. The reference held here keeps the controller alive until the program ends.
    static const std::shared_ptr<ZRWatchedFolderController> shared = create();
    return shared;
}

// Controllers must be owned by a shared pointer, as here, because scheduleScan() relies on
// weak_from_this(). Monitoring starts by itself only when there is a library whose watch setting
// is on; otherwise someone must call monitorWatchedFolders().
std::shared_ptr<ZRWatchedFolderController> ZRWatchedFolderController::create()
{
    std::shared_ptr<ZRWatchedFolderController> made(new ZRWatchedFolderController());
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    if (library && library->metadataBoolValueForKey(ZRWatchFoldersKey)) {
        const std::weak_ptr<ZRWatchedFolderController> weak = made;
        // The timer holds only a weak reference, so a controller released within the five seconds
        // is neither kept alive nor started.
        ZRClock::shared()->after(std::chrono::seconds(5), ZRDispatchQueue::main(), [weak] {
            if (const auto controller = weak.lock())
                controller->monitorWatchedFolders();
        });
    }
    return made;
}

ZRWatchedFolderController::ZRWatchedFolderController()
    : m_importQueue(ZRDispatchQueue::create(QStringLiteral("ZRWatchedFolderController.queue")))
{
}

ZRWatchedFolderController::~ZRWatchedFolderController()
{
    // The observer holds this object as its delegate, so it has to be stopped before the object
    // goes away.
    stopMonitoringWatchedFolders();
}

// Set this before the first scan. Files moved while no hook is set stay in the import folder,
// which later scans skip, so they would not be handed over afterwards.
void ZRWatchedFolderController::setFileHandOff(FileHandOff handOff)
{
    const std::lock_guard lock(hooksMutex);
    fileHandOff = std::move(handOff);
}

void ZRWatchedFolderController::setAlertPresenter(AlertPresenter presenter)
{
    const std::lock_guard lock(hooksMutex);
    alertPresenter = std::move(presenter);
}

// Called with `m_mutex` released, so a receiver can ask for watchedFolders() straight away.
void ZRWatchedFolderController::postChange()
{
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDidChangeWatchedFoldersNotification, ZRObjectReference::variant(this));
}

// --- Registering

QStringList ZRWatchedFolderController::watchedFolders() const
{
    const std::lock_guard lock(m_mutex);
    return m_watchedFolders;
}

QVariantList ZRWatchedFolderController::registeredFolderBookmarks() const
{
    return ZRUserDefaults::standardUserDefaults()->arrayForKey(ZRWatchedFolderBookmarksKey);
}

void ZRWatchedFolderController::setRegisteredFolderBookmarks(const QVariantList& bookmarks)
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    // An unchanged list is not written again, so a reload that finds nothing to correct leaves the
    // defaults untouched.
    if (defaults->arrayForKey(ZRWatchedFolderBookmarksKey) != bookmarks)
        defaults->setObject(bookmarks, ZRWatchedFolderBookmarksKey);
}

// The list lies in the library's metadata under a key for each host: the prefix followed by the 32
// hex digits of the host ID's MD5. Hosts that use the same library thus keep separate lists. A
// change to this formula would make existing lists impossible to find.
QString ZRWatchedFolderController::legacyRegisteredFoldersKey()
{
    const QByteArray digest
        = QCryptographicHash::hash(ZRHostIdentity::hostID().toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("%1%2").arg(QStringLiteral("watched_folders_"), QString::fromLatin1(digest));
}

QStringList ZRWatchedFolderController::legacyRegisteredFolders() const
{
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    QStringList paths;
    if (library) {
        for (const QVariant& path : library->metadataArrayValueForKey(legacyRegisteredFoldersKey()).value_or(QVariantList()))
            paths.append(path.toString());
    }
    return paths;
}

void ZRWatchedFolderController::setLegacyRegisteredFolders(const QStringList& paths)
{
    if (const auto library = ZRLibraryStoreCoordinator::defaultCoordinator()) {
        QVariantList list;
        for (const QString& path : paths)
            list.append(path);
        library->setMetadataArrayValue(list, legacyRegisteredFoldersKey());
    }
}

void ZRWatchedFolderController::convertLegacyFolderPaths()
{
    QStringList legacy = legacyRegisteredFolders();
    // Stored bookmarks take precedence, so old paths are looked at only while there are none. The
    // test is made once, before the loop, because the first folder added already stores a
    // bookmark.
    if (!registeredFolderBookmarks().isEmpty() || legacy.isEmpty())
        return;
    ZRLogInfo(QStringLiteral("Converting legacy watched folder paths into bookmarks"));
    QStringList failed;
    for (const QString& path : std::as_const(legacy)) {
        if (!addWatchedFolder(path))
            failed.append(path);
    }
    for (const QString& path : std::as_const(failed))
        legacy.removeAll(path);
    setLegacyRegisteredFolders(legacy);
}

// Keeps stored bookmarks and `m_watchedFolders` in step: `kept` and `folders` grow together, so
// the same index means the same folder in both, and removeWatchedFolder() depends on that.
// Bookmarks for /a, /b and /a again leave two entries, a shortened stored list and one
// notification.
void ZRWatchedFolderController::reloadWatchedFoldersFromBookmarkData()
{
    const QVariantList stored = registeredFolderBookmarks();
    QVariantList kept;
    QStringList folders;
    bool rewritten = false;
    for (const QVariant& entry : stored) {
        bool needsUpdate = false;
        const QUrl resolved = zr::resolvedFileURLWithOptions(entry.toByteArray(), &needsUpdate);
        const QString path = resolved.isEmpty() ? QString() : cleanPath(resolved.toLocalFile());
        // An entry that no longer resolves, or that leads to a folder already listed, is dropped
        // from the stored list as well.
        if (path.isEmpty() || folders.contains(path)) {
            rewritten = true;
            continue;
        }
        QByteArray bookmark = entry.toByteArray();
        // A bookmark can still resolve while its data is out of date. It is then made anew from
        // the resolved location, and the entry is dropped if that fails.
        if (needsUpdate) {
            const QByteArray renewed = zr::bookmarkData(resolved);
            if (renewed.isEmpty()) {
                rewritten = true;
                continue;
            }
            rewritten = rewritten || renewed != bookmark;
            bookmark = renewed;
        }
        folders.append(path);
        kept.append(bookmark);
    }
    if (rewritten)
        setRegisteredFolderBookmarks(kept);
    bool changed = rewritten;
    {
        const std::lock_guard lock(m_mutex);
        // Comparing and replacing under one lock keeps another thread from changing the list in
        // between. The notification waits until the lock is released.
        changed = changed || folders != m_watchedFolders;
        m_watchedFolders = folders;
    }
    if (changed)
        postChange();
}

// Answers true when the folder is registered, including when it already was, and false when the
// user declines or no bookmark can be made. Registering alone does not start the watching; that
// takes updateMonitoredFolders().
bool ZRWatchedFolderController::addWatchedFolder(const QString& given)
{
    const QString path = cleanPath(given);
    ZRLogInfo(QStringLiteral("Registering watched folder at path: %1").arg(path));
    reloadWatchedFoldersFromBookmarkData();
    if (watchedFolders().contains(path)) {
        postChange();
        return true;
    }
    // A folder that already holds items is registered only with consent, because the first scan
    // would move them all. An empty folder is added without a question.
    if (!importableItems(path).isEmpty()) {
        AlertPresenter presenter;
        {
            const std::lock_guard lock(hooksMutex);
            presenter = alertPresenter;
        }
        const QString message = localized("Import items from new \"%1\" folder?").arg(addToTomelyName);
        const QString informative
            = localized("We have located a new \"%1\" folder that already contains files. Do you wish to import these "
                        "files into Tomely automatically and remove the files from the folder once imported?\n\nThe "
                        "folder is located at %2")
                  .arg(addToTomelyName, QFileInfo(path).absolutePath());
        // With no presenter set nobody can consent, so a folder with items is refused.
        if (!presenter || !presenter(message, informative, localized("Import"), localized("Cancel")))
            return false;
    }
    const QByteArray bookmark = zr::bookmarkData(path);
    if (bookmark.isEmpty())
        return false;
    QVariantList bookmarks = registeredFolderBookmarks();
    bookmarks.append(bookmark);
    setRegisteredFolderBookmarks(bookmarks);
    // Folder icons are a desktop's own affair here: nothing to set.
    reloadWatchedFoldersFromBookmarkData();
    // The reload has already posted if the list changed, so receivers may hear of one new folder
    // twice and must cope with that.
    postChange();
    return true;
}

void ZRWatchedFolderController::removeWatchedFolder(const QString& given)
{
    // The index found in the path list is used on the bookmark list. The reload first removes dead
    // and duplicate bookmarks, without which the index could point at another folder's entry.
    reloadWatchedFoldersFromBookmarkData();
    const qsizetype index = watchedFolders().indexOf(cleanPath(given));
    if (index < 0)
        return;
    QVariantList bookmarks = registeredFolderBookmarks();
    // The two lists are read one after the other, so the stored one may have become shorter in the
    // meantime.
    if (index < bookmarks.size())
        bookmarks.removeAt(index);
    setRegisteredFolderBookmarks(bookmarks);
    reloadWatchedFoldersFromBookmarkData();
    postChange();
}

// --- Watching

void ZRWatchedFolderController::monitorWatchedFolders()
{
    ZRLogInfo(QStringLiteral("Start monitoring watched folders"));
    // Conversion comes first, so that folders taken over from the old list are among those the
    // update starts to watch.
    convertLegacyFolderPaths();
    updateMonitoredFolders();
}

// Requests are not merged: three events give three scans. The later ones find the items already
// moved and simply have nothing to do.
void ZRWatchedFolderController::scheduleScan(const QString& folder, std::chrono::seconds delay)
{
    const std::weak_ptr<ZRWatchedFolderController> weak = weak_from_this();
    ZRClock::shared()->after(delay, m_importQueue, [weak, folder] {
        if (const auto controller = weak.lock())
            controller->scanWatchedFolderForImports(folder);
    });
}

void ZRWatchedFolderController::updateMonitoredFolders()
{
    ZRLogInfo(QStringLiteral("Updating watched folders"));
    reloadWatchedFoldersFromBookmarkData();
    QStringList existing;
    // watchedFolders() returns a copy, so removing a folder inside the loop does not disturb the
    // iteration.
    for (const QString& folder : watchedFolders()) {
        if (QFileInfo(folder).isDir()) {
            existing.append(folder);
            // This scan picks up items that arrived while the folder was not being watched, for
            // which no event will come.
            scheduleScan(folder, std::chrono::seconds(2));
        } else {
            // A folder that does not exist at this moment loses its registration, not just its
            // watching, and has to be added again if it comes back.
            removeWatchedFolder(folder);
        }
    }
    // Taken only after the loop, because watchedFolders() and removeWatchedFolder() lock `m_mutex`
    // themselves.
    const std::lock_guard lock(m_mutex);
    if (!m_observer) {
        m_observer = std::make_unique<ZRFSEventObserver>();
        m_observer->setDelegate(this);
    }
    // The previous set of paths is given up before the new one starts. When no folder is left, the
    // observer stays in place without paths and isMonitoring() answers false.
    m_observer->stopObservingPaths();
    const ZRDispatchQueue current = ZRDispatchQueue::current();
    // Events arrive on the queue this method was called from, or on the main queue when it was
    // called outside any queue.
    if (!existing.isEmpty())
        m_observer->startObservingPaths(existing, false, current ? current : ZRDispatchQueue::main());
}

void ZRWatchedFolderController::stopMonitoringWatchedFolders()
{
    std::unique_ptr<ZRFSEventObserver> observer;
    {
        const std::lock_guard lock(m_mutex);
        // Taking the observer out under the lock makes a second call find nothing to do. The
        // cleanup runs with the lock released, so an event being handled can still read the folder
        // list.
        observer = std::move(m_observer);
    }
    if (!observer)
        return;
    ZRLogInfo(QStringLiteral("Stop monitoring watched folders"));
    observer->cleanup();
}

bool ZRWatchedFolderController::isMonitoring() const
{
    const std::lock_guard lock(m_mutex);
    return m_observer && !m_observer->observedPaths().isEmpty() && !m_observer->streamDescription().isEmpty();
}

void ZRWatchedFolderController::eventObserver(ZRFSEventObserver&, const ZRFSEvent& event)
{
    ZRLogInfo(QStringLiteral("Event Observer did observe event: %1").arg(event.eventPath()));
    const QString path = QDir::cleanPath(event.eventPath());
    // A root event concerns the watched folder itself, such as its being moved or renamed, so
    // paths may no longer hold and the whole set is rebuilt. It returns either way, since a scan
    // of the old path would be of no use.
    if (event.eventFlags() & ZRFSEventFlagRootChanged) {
        if (QFileInfo(path).fileName() == addToTomelyName) {
            ZRLogInfo(QStringLiteral("Watched folder Root changed"));
            updateMonitoredFolders();
        }
        return;
    }
    // Only an event for the watched folder itself counts. Changes inside its subfolders, the
    // import folder among them, do not start a scan.
    if (watchedFolders().contains(path)) {
        ZRLogInfo(QStringLiteral("Watched folder Changed"));
        scheduleScan(path, std::chrono::seconds(5));
    }
}

void ZRWatchedFolderController::scanWatchedFolderForImports(const QString& folder)
{
    QList<QUrl> taken;
    const QString imported = QDir(folder).filePath(importedFolderName);
    for (const QString& item : importableItems(folder)) {
        // Checked for each item, so the import folder is created only when there is something to
        // put in it, and an empty watched folder stays empty.
        if (!QFileInfo(imported).isDir()) {
            QString reason;
            if (!QDir().mkpath(imported))
                reason = localized("The folder could not be created.");
            else
                takeAttributesOfLibraryRoot(imported, &reason);
            if (!reason.isEmpty()) {
                ZRLogError(QStringLiteral("Could not create import folder inside Add to Tomely folder at path %1 (%2)")
                        .arg(folder, reason));
                // Without a usable import folder the item stays where it is, and a later scan
                // tries again.
                return;
            }
        }
        // An earlier import may have left a file of the same name, and QDir::rename() does not
        // overwrite, so a free name is chosen first.
        const QString target = QDir(imported).filePath(zr::uniqueFilename(QFileInfo(item).fileName(), imported));
        // An item that cannot be moved is logged and left in place; the others are still moved and
        // handed over.
        if (QDir().rename(item, target))
            taken.append(QUrl::fromLocalFile(target));
        else
            ZRLogError(QStringLiteral("Could not move file at path %1 to import folder (%2)")
                    .arg(item, localized("The item could not be moved.")));
    }
    // The list is captured by value because the scan has returned by the time the block runs. The
    // hook is called even when nothing was moved, so it must accept an empty list.
    ZRDispatchQueue::main().async([taken] {
        FileHandOff handOff;
        {
            const std::lock_guard lock(hooksMutex);
            handOff = fileHandOff;
        }
        if (handOff)
            handOff(taken);
    });
}
