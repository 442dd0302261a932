#pragma once

#include "platform/core/ZRError.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class ZRLibraryFileSystemService;
class ZRSimpleLibraryStoreCoordinator;
namespace zr::fuse {
class FileSystem;
}

// The one object of the process that mounts the library as a volume: it
// checks for the driver, builds the service over the node configuration and
// the file system, mounts it on "Tomely Virtual Library" in the user's
// documents folder, shows the mounted volume in the file manager and tells the
// user when mounting fails.
//
// States: unloaded (no service, no file system), loaded, mounted. mount goes
// from unloaded to loaded and asks for the mount; the file system's answer
// (didMount or didFailToMount, always run on the main thread) moves on;
// unmount goes back to unloaded from any state.
class ZRLibraryFileSystemManager : public QObject {
    Q_OBJECT
public:
    static inline const QString mountFolderName = QStringLiteral("Tomely Virtual Library");
    static inline const QString volumeName = QStringLiteral("Tomely Library");
    // The configured address of the page about the driver (zr::web).
    static inline const QString driverInformationAddressKey = QStringLiteral("fuse_information_address");

    ZRLibraryFileSystemManager();
    ~ZRLibraryFileSystemManager() override;

    // Made once; its coordinator is the default library coordinator.
    static ZRLibraryFileSystemManager& defaultManager();
    // /dev/fuse opens for reading and writing and fusermount3 is on the PATH.
    static bool isFileSystemDriverInstalled();
    // The modal driver installer.
    static void installFileSystemDriver();
    // The mount options, in the order the volume has always used.
    static QStringList mountOptions();
    // The page about the driver (configured, else Debian's page of fuse3).
    static QString driverInformationAddress();

    // "Tomely Virtual Library" in the XDG documents folder, every time anew.
    QString mountPoint() const;
    void loadFileSystem();
    void mount();
    void unmount();
    bool isMounted() const;

    std::shared_ptr<ZRLibraryFileSystemService> libraryFileSystem() const;
    std::shared_ptr<zr::fuse::FileSystem> fileSystem() const;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator);
    // Where the tree's BibTeX exports go (the user's cache folder when empty).
    void setExportsFolder(const QString& folder);

    // The file system's answers, on the main thread.
    void didMount(const QString& mountPath);
    void didUnmount();
    void didFailToMount(const ZRError& error);

signals:
    // After the state changed (tests and the companion follow it).
    void mountedChanged(bool mounted);
    void mountFailed(const ZRError& error);

private:
    void setMounted(bool mounted);
    void revealMountPath(const QString& path);

    mutable std::mutex m_lock;
    bool m_mounted = false;
    std::shared_ptr<ZRLibraryFileSystemService> m_service;
    std::shared_ptr<zr::fuse::FileSystem> m_fileSystem;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_coordinator;
    QString m_exportsFolder;
};
