/*
 * Mounts and unmounts the library volume and turns the file system's answers into state, log lines
 * and alerts. mount checks the driver, has loadFileSystem build the service and the file system,
 * prepares the folder and asks for the mount; the outcome arrives later as a queued call to
 * didMount, didUnmount or didFailToMount. One mutex guards all the fields. It is held for short
 * reads and writes, not while a signal is emitted or the file system is asked to mount or unmount,
 * because that code may call back into the accessors.
 */
#include "ZRFoundation/volume/ZRLibraryFileSystemManager.h"

#include "ZRFoundation/controls/bases/ZRErrorRecoveryOptions.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemService.h"
#include "ZRFoundation/volume/ZROSXFUSEInstallController.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"
#include "platform/core/ZRLog.h"
#include "platform/fuse/ZRFuseFileSystem.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A mount left by a process that died answers ENOTCONN: it is cleared before
// the folder is used again.
void clearStaleMount(const QString& path)
{
    struct stat attributes {};
    // Success and every error other than ENOTCONN leave the path alone. A folder that does not
    // exist yet gives ENOENT and is made later by mount.
    if (::stat(QFile::encodeName(path).constData(), &attributes) == 0 || errno != ENOTCONN)
        return;
    ZRLogInfo(QStringLiteral("Clearing the stale library volume at %1").arg(path));
    // A failure here is logged and no more, so mount still goes on to ask for the volume.
    if (!zr::fuse::lazyUnmount(path))
        ZRLogWarning(QStringLiteral("The stale library volume at %1 could not be cleared").arg(path));
}

} // namespace

ZRLibraryFileSystemManager::ZRLibraryFileSystemManager() = default;

ZRLibraryFileSystemManager::~ZRLibraryFileSystemManager()
{
    unmount();
}

ZRLibraryFileSystemManager& ZRLibraryFileSystemManager::defaultManager()
{
    // The object is held by a plain pointer and never deleted, so its destructor, and the unmount
    // in it, does not run at process exit. The static initialiser runs once even with several
    // threads, and the coordinator is in place before any caller sees the manager.
    static ZRLibraryFileSystemManager* manager = [] {
        auto* made = new ZRLibraryFileSystemManager;
        made->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
        return made;
    }();
    return *manager;
}

bool ZRLibraryFileSystemManager::isFileSystemDriverInstalled()
{
    // Opening the device tests permission as well as presence: a user who may not open /dev/fuse
    // for reading and writing gets the same false as one without the driver.
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0)
        return false;
    ::close(device);
    return !QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty();
}

void ZRLibraryFileSystemManager::installFileSystemDriver()
{
    ZROSXFUSEInstallController::installOSXFUSE();
}

QStringList ZRLibraryFileSystemManager::mountOptions()
{
    return zr::fuse::linuxMountOptions(
        {QStringLiteral("auto_cache"), QStringLiteral("novncache"), QStringLiteral("volname=") + volumeName});
}

QString ZRLibraryFileSystemManager::driverInformationAddress()
{
    return zr::web::configuredValueOr(driverInformationAddressKey, QStringLiteral("https://packages.debian.org/stable/fuse3"));
}

QString ZRLibraryFileSystemManager::mountPoint() const
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation may answer an empty string; the path is then built from the home folder,
    // such as /home/user/Documents/Tomely Virtual Library.
    if (documents.isEmpty())
        documents = QDir::home().filePath(QStringLiteral("Documents"));
    return QDir(documents).filePath(mountFolderName);
}

// The caller gets its own shared reference, so the service stays alive while it is used even if
// unmount drops the manager's reference meanwhile. It is null while nothing is loaded.
std::shared_ptr<ZRLibraryFileSystemService> ZRLibraryFileSystemManager::libraryFileSystem() const
{
    const std::lock_guard lock(m_lock);
    return m_service;
}

std::shared_ptr<zr::fuse::FileSystem> ZRLibraryFileSystemManager::fileSystem() const
{
    const std::lock_guard lock(m_lock);
    return m_fileSystem;
}

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRLibraryFileSystemManager::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_lock);
    return m_coordinator;
}

// A new coordinator reaches the next service that loadFileSystem builds; a service already loaded
// keeps the one it was built with. The same holds for the exports folder.
void ZRLibraryFileSystemManager::setPersistentLibraryStoreCoordinator(
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator)
{
    const std::lock_guard lock(m_lock);
    m_coordinator = std::move(coordinator);
}

void ZRLibraryFileSystemManager::setExportsFolder(const QString& folder)
{
    const std::lock_guard lock(m_lock);
    m_exportsFolder = folder;
}

bool ZRLibraryFileSystemManager::isMounted() const
{
    const std::lock_guard lock(m_lock);
    return m_mounted;
}

void ZRLibraryFileSystemManager::setMounted(bool mounted)
{
    {
        const std::lock_guard lock(m_lock);
        // Setting the same state again emits nothing, so mountedChanged marks real changes.
        if (m_mounted == mounted)
            return;
        m_mounted = mounted;
    }
    // The lock is released by now. A directly connected slot may call isMounted, which would
    // deadlock on this non-recursive mutex if it were still held.
    emit mountedChanged(mounted);
}

// Does nothing when both objects exist. Otherwise it copies the fields under the lock, builds the
// service without the lock, and takes the lock again to store the results.
void ZRLibraryFileSystemManager::loadFileSystem()
{
    std::shared_ptr<ZRLibraryFileSystemService> service;
    QString exports;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator;
    {
        const std::lock_guard lock(m_lock);
        if (m_service && m_fileSystem)
            return;
        service = m_service;
        exports = m_exportsFolder;
        coordinator = m_coordinator;
    }
    if (!service) {
        QFile file(ZRLibraryFileSystemTree::defaultConfigurationPath());
        // At most 1 MiB is read. If the file cannot be opened the configuration stays empty and
        // the service is still built from it.
        QByteArray configuration;
        if (file.open(QIODevice::ReadOnly))
            configuration = file.read(1024 * 1024);
        else
            ZRLogSystem(QStringLiteral("The node configuration LibraryFileSystem.json cannot be read"));
        service = ZRLibraryFileSystemService::serviceWithConfiguration(configuration, coordinator, exports);
    }
    // The file system's answers come on its own thread; the manager acts on
    // them on the main thread.
    QPointer<ZRLibraryFileSystemManager> self(this);
    zr::fuse::FileSystem::Listener listener;
    listener.didMount = [self](const QString& path) {
        // The pointer is tested inside the posted call, on the main thread, so an answer delivered
        // after the manager is gone is dropped.
        QMetaObject::invokeMethod(
            qApp, [self, path] { if (self) self->didMount(path); }, Qt::QueuedConnection);
    };
    listener.didUnmount = [self] {
        QMetaObject::invokeMethod(
            qApp, [self] { if (self) self->didUnmount(); }, Qt::QueuedConnection);
    };
    listener.didFailToMount = [self](const ZRError& error) {
        QMetaObject::invokeMethod(
            qApp, [self, error] { if (self) self->didFailToMount(error); }, Qt::QueuedConnection);
    };
    const std::lock_guard lock(m_lock);
    m_service = service;
    if (!m_fileSystem)
        m_fileSystem = std::make_shared<zr::fuse::FileSystem>(service, true, listener);
}

// Returns before the mount is known to have worked: isMounted stays false until didMount has been
// delivered. A second call on a mounted volume just shows its folder again.
void ZRLibraryFileSystemManager::mount()
{
    if (!isFileSystemDriverInstalled()) {
        ZRLogInfo(QStringLiteral("FUSE filesystem drivers not installed"));
        QApplication::beep();
        return;
    }
    if (isMounted()) {
        if (const auto service = libraryFileSystem())
            revealMountPath(service->mountPath());
        ZRLogInfo(QStringLiteral("Tomely library already mounted"));
        return;
    }
    loadFileSystem();
    const QString point = mountPoint();
    // The stale mount goes first, since a folder under a dead mount cannot be used by mkpath.
    clearStaleMount(point);
    if (!QDir().mkpath(point))
        ZRLogWarning(QStringLiteral("The folder %1 cannot be made").arg(point));
    if (const auto fileSystem = this->fileSystem())
        fileSystem->mountAtPath(point, mountOptions());
}

// Both objects are moved out under the lock and shut down without it. From then on the accessors
// answer null, so a didMount still in the queue finds no service and is ignored.
void ZRLibraryFileSystemManager::unmount()
{
    std::shared_ptr<zr::fuse::FileSystem> fileSystem;
    std::shared_ptr<ZRLibraryFileSystemService> service;
    {
        const std::lock_guard lock(m_lock);
        fileSystem = std::move(m_fileSystem);
        service = std::move(m_service);
    }
    if (fileSystem) {
        // The volume is unmounted before the service is detached and its files are closed, so
        // requests served during the unmount still find their descriptors.
        fileSystem->unmount();
        fileSystem->setDelegate(nullptr);
    }
    if (service)
        service->closeAllOpenFiles();
    // The state changes here rather than on the queued didUnmount, which then finds it already
    // false and emits no second signal.
    setMounted(false);
}

void ZRLibraryFileSystemManager::didMount(const QString& mountPath)
{
    const auto service = libraryFileSystem();
    if (!service)
        return;
    setMounted(true);
    service->setMountPath(mountPath);
    revealMountPath(mountPath);
}

void ZRLibraryFileSystemManager::didUnmount()
{
    setMounted(false);
    if (const auto service = libraryFileSystem())
        service->setMountPath(QString());
    ZRLogInfo(QStringLiteral("Tomely library was unmounted"));
}

void ZRLibraryFileSystemManager::didFailToMount(const ZRError& error)
{
    // The service and the file system stay loaded after a failure, so the next mount reuses them
    // and loadFileSystem returns at once.
    setMounted(false);
    ZRLogSystem(QStringLiteral("WARNING: Failed to open Tomely library in the Finder.\nError: %1")
                    .arg(error.debugDescription()));
    emit mountFailed(error);
    zr::alerts::showAlert(zr::ui::localized("Failed to open Tomely library in the Finder"),
        QStringLiteral("Contact Support"), QStringLiteral("About FUSE on Debian"), zr::ui::localized("OK"),
        error.localizedDescription(), nullptr, [](int code) {
            // The handler captures nothing and calls static functions, so it does not depend on
            // the manager. Any other button just closes the alert.
            if (code == zr::alerts::ZRAlertDefaultReturn)
                ZRErrorRecoveryOptions::openURL(ZRErrorRecoveryOptions::supportMailURL());
            else if (code == zr::alerts::ZRAlertAlternateReturn)
                ZRErrorRecoveryOptions::openURL(QUrl(driverInformationAddress()));
        });
}

void ZRLibraryFileSystemManager::revealMountPath(const QString& path)
{
    if (!path.isEmpty())
        zr::views::revealInFileManager(path);
}
