#pragma once

#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIcons.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNode.h"
#include "platform/fuse/ZRFuseFileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class ZRLibraryFileSystemTree;
class ZRSimpleLibraryStoreCoordinator;

// Answers every request of the library volume from its node tree: folders
// are the tree's folders, files are the attached files (read and written in
// place on their real paths) and the exported BibTeX files; every request
// that would create, move, remove or link an item is refused as on a
// read-only file system.
//
// Threads: the kernel's requests arrive on several threads at once while the
// database-closed notification drops computed folders on the main thread.
// Walks, listings and cache filling run inside the coordinator's access
// bracket and, inside it, under the tree's lock, which invalidation and icon
// caching take too. The bracket is always taken first, never while the lock
// is held.
class ZRLibraryFileSystemService : public zr::fuse::Delegate,
                                   public std::enable_shared_from_this<ZRLibraryFileSystemService> {
public:
    using NodePointer = ZRLibraryFileSystemNode::NodePointer;
    using ChildMap = ZRLibraryFileSystemNode::ChildMap;

    // The tree of the node configuration (a JSON list of node dictionaries);
    // an unusable configuration is logged and leaves the volume without
    // folders. The tree's exports go to `exportsFolder` (the user's cache
    // folder when empty); the icons come from `iconLoader` (the program's
    // resources without one).
    static std::shared_ptr<ZRLibraryFileSystemService> serviceWithConfiguration(const QByteArray& configuration,
        std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator, const QString& exportsFolder = {},
        ZRLibraryFileSystemIcons::Loader iconLoader = {});
    ~ZRLibraryFileSystemService() override;
    ZRLibraryFileSystemService(const ZRLibraryFileSystemService&) = delete;
    ZRLibraryFileSystemService& operator=(const ZRLibraryFileSystemService&) = delete;

    // The folder set (0755, the process's user and group, one link) and the
    // file set (0775, one link), each made once; both dates are the moment it
    // was made.
    static const struct stat& defaultDirectoryAttributes();
    static const struct stat& defaultFileAttributes();

    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const;
    std::shared_ptr<ZRLibraryFileSystemTree> tree() const { return m_tree; }
    QString mountPath() const;
    void setMountPath(const QString& path);
    ChildMap rootNodes() const;
    QStringList topLevelDirectories() const;
    // The modification date every folder reports: the folder set's until the
    // library database first closes, then the moment of the latest close.
    QDateTime libraryModificationDate() const;
    ZRLibraryFileSystemIcons& nodeIcons() { return *m_icons; }

    // --- Paths

    // The node of a volume path, or a negative errno: 22 for a path that is
    // not absolute or holds a NUL, 36 for one longer than 4,095 bytes or with
    // a name longer than 255, 2 without a lookup for a last name beginning
    // with "." or being "Icon\r" and for text that is no UTF-8, 20 for a path
    // that goes on below a file, 2 when no node has that name. The root has
    // no node: it answers nullptr with 0.
    struct Resolution {
        NodePointer node;
        int error = 0;
        bool isRoot = false;
    };
    Resolution nodeWithUncheckedPath(const QByteArray& path);
    // The checks of nodeWithUncheckedPath that need no lookup; `names` gets
    // the decoded names of a path that passes them.
    static Resolution checkedPath(const QByteArray& path, QStringList* names = nullptr);
    // Resolves the path and runs `use` on the answer, both inside one access
    // (what checkedPath refuses is answered without one); `use`'s result.
    int withResolvedNode(const QByteArray& path, const std::function<int(const Resolution&)>& use);
    // Lets the folders on the path that would wait for the library (a smart
    // collection still finding its publications) wait before the access.
    void waitForFoldersOnPath(const QByteArray& path);
    // How often one request lets folders on its path wait before it is
    // answered with what they hold.
    static constexpr int maximumWaitRounds = 8;
    // The real file behind a file node: 22 for the root, a folder or a BibTeX
    // file, 2 for a file node without an absolute path.
    int pathOfItemWithSettableAttributesForNodeAtPath(const QByteArray& path, QString& realPath);
    // The exported BibTeX file (written first when needed) of a BibTeX node,
    // the attached file of a file node, else empty.
    QString filePathForNode(const NodePointer& node);
    QString pdfFilePathForNode(const NodePointer& node);

    // --- Library changes

    // Drops every computed folder, moves libraryModificationDate to now and
    // has the kernel forget every name and attribute of the volume.
    void databaseDidClose();
    void invalidateDynamicNodesInNodes(const ChildMap& nodes);

    // --- Open files

    qsizetype openFileCount() const;
    // Closes every descriptor an open left without its release.
    void closeAllOpenFiles();

    // --- The requests of the file system

    int getattr(const QByteArray& path, struct stat& attributes) override;
    int readdir(const QByteArray& path, QList<QByteArray>& names) override;
    // The names with the attributes getattr would answer, except for BibTeX
    // files (whose size needs an export); each PDF's real file is remembered
    // as getattr remembers it.
    int listFolder(const QByteArray& path, QList<ListedItem>& items) override;
    // Whether the folder's items get their attributes in this listing: not
    // when it was listed with them within the kernel's cache time (since the
    // library's database last closed).
    bool listsAttributesNow(const QByteArray& folder);
    int readlink(const QByteArray& path, QByteArray& target) override;
    int mknod(const QByteArray& path, mode_t mode) override;
    int create(const QByteArray& path, mode_t mode, int flags, quint64& handle) override;
    int mkdir(const QByteArray& path, mode_t mode) override;
    int unlink(const QByteArray& path) override;
    int rmdir(const QByteArray& path) override;
    int symlink(const QByteArray& target, const QByteArray& path) override;
    int rename(const QByteArray& from, const QByteArray& to, unsigned int flags) override;
    int link(const QByteArray& from, const QByteArray& to) override;
    int chmod(const QByteArray& path, mode_t mode, zr::fuse::Handle handle) override;
    int chown(const QByteArray& path, uid_t owner, gid_t group, zr::fuse::Handle handle) override;
    int truncate(const QByteArray& path, off_t size, zr::fuse::Handle handle) override;
    int utimens(const QByteArray& path, const struct timespec times[2], zr::fuse::Handle handle) override;
    int open(const QByteArray& path, int flags, quint64& handle) override;
    // Opens for reading only are read past the kernel's page cache of the
    // volume: the attached file's own cache already holds the bytes, and a
    // second cache in front of it would only copy them once more. Opens
    // that may write keep the page cache, so shared mappings work there.
    bool readsBypassPageCache(int flags) const override;
    int read(const QByteArray& path, zr::fuse::Handle handle, char* buffer, size_t size, off_t offset) override;
    int write(const QByteArray& path, zr::fuse::Handle handle, const char* buffer, size_t size, off_t offset) override;
    int release(const QByteArray& path, zr::fuse::Handle handle) override;
    // Extended attributes are the real file's. Folders and exported files
    // have none: listing them answers no names and reading one ENODATA, as
    // Linux programs expect; setting or removing one answers 22.
    int setxattr(const QByteArray& path, const QByteArray& name, const char* value, size_t size, int flags) override;
    int getxattr(const QByteArray& path, const QByteArray& name, char* value, size_t size) override;
    int listxattr(const QByteArray& path, char* list, size_t size) override;
    int removexattr(const QByteArray& path, const QByteArray& name) override;
    void fileSystemDidUnmount() override;
    // Names and attributes change only when the library database closes, and
    // then the kernel is told to forget them all: it may keep them for
    // kernelCacheTimeout seconds, so that listing a folder again costs no
    // lookup of each item. (An attached file changed outside the volume
    // shows its new size within that time.)
    double kernelCacheSeconds() const override { return kernelCacheTimeout; }
    // The kernel answers `ls -l`'s question for each item's access list
    // itself, from what it keeps with the attributes (so for as long).
    bool kernelKeepsAccessLists() const override { return true; }
    static constexpr double kernelCacheTimeout = 10.0;

private:
    ZRLibraryFileSystemService(std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator,
        const QString& exportsFolder, ZRLibraryFileSystemIcons::Loader iconLoader);
    // The block inside the coordinator's access bracket (at once without a
    // coordinator), then under the tree's lock.
    void accessTree(const std::function<void()>& block);
    // The node of a path's decoded names, inside the access. With `waiting`,
    // the walk stops at the first folder on the path (the last one included)
    // whose listing would wait for the library and sets it.
    Resolution resolveNames(const QStringList& texts, const QByteArray& path, NodePointer* waiting);
    // A node's attributes as getattr answers them, inside the access.
    int attributesOfNode(const NodePointer& node, struct stat& attributes);
    // The descriptor of an open of ours; none for any other number.
    std::optional<int> openDescriptor(zr::fuse::Handle handle) const;

    mutable std::mutex m_fieldsLock;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_coordinator;
    const std::shared_ptr<ZRLibraryFileSystemTree> m_tree;
    std::unique_ptr<ZRLibraryFileSystemIcons> m_icons;
    QString m_mountPath;
    QDateTime m_libraryModificationDate;
    mutable std::mutex m_openLock;
    QSet<int> m_openDescriptors;
    // The attached file of each volume path of a file asked for since the
    // database last closed: a program that lists a folder asks for every
    // item's attributes and extended attributes, each a request of its own.
    // A path resolved before a close is not kept after it (the generation).
    std::optional<QString> knownRealPath(const QByteArray& path, quint64* generation) const;
    void rememberRealPath(const QByteArray& path, const QString& realPath, quint64 generation);
    static constexpr qsizetype maximumKnownRealPaths = 1 << 17;
    mutable std::mutex m_realPathsLock;
    QHash<QByteArray, QString> m_realPaths;
    quint64 m_realPathsGeneration = 0;
    // When each folder was last listed with its items' attributes, under
    // m_realPathsLock and dropped with the real paths. Within the kernel's
    // cache time a folder is listed with names only: attributes given again
    // for items the kernel knows make it forget their access lists, which
    // the next `ls -l` would then ask for item by item.
    QHash<QByteArray, std::chrono::steady_clock::time_point> m_listedWithAttributes;
};
