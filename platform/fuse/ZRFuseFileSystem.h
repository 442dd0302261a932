#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct fuse;
struct fuse_operations;

namespace zr::fuse {

// The handle an open gave back; none where the kernel named no open file.
using Handle = std::optional<quint64>;

// Answers the requests of one mounted file system. Paths are the kernel's
// bytes as they came ("/" the root), never decoded: a name that is no UTF-8
// reaches the delegate as it is. Every answer is 0 (or a byte count where the
// call says so) or a negative errno. With a thread-safe file system the calls
// arrive on several threads at once. What a delegate leaves alone answers
// -ENOSYS, which the kernel takes as "not supported".
class Delegate {
public:
    virtual ~Delegate() = default;

    virtual int getattr(const QByteArray& path, struct stat& attributes);
    // The names of the folder's items, without "." and "..".
    virtual int readdir(const QByteArray& path, QList<QByteArray>& names);
    // One item of a folder's listing, with its attributes where the delegate
    // has them at hand.
    struct ListedItem {
        QByteArray name;
        std::optional<struct stat> attributes;
    };
    // The folder's items as a listing hands them to the kernel, which takes
    // the attributes given with the names (for kernelCacheSeconds) instead of
    // asking for each item on its own afterwards. Read once for each pass of a
    // program over the folder. By default readdir's names, without attributes.
    virtual int listFolder(const QByteArray& path, QList<ListedItem>& items);
    virtual int readlink(const QByteArray& path, QByteArray& target);

    virtual int mknod(const QByteArray& path, mode_t mode);
    virtual int create(const QByteArray& path, mode_t mode, int flags, quint64& handle);
    virtual int mkdir(const QByteArray& path, mode_t mode);
    virtual int unlink(const QByteArray& path);
    virtual int rmdir(const QByteArray& path);
    virtual int symlink(const QByteArray& target, const QByteArray& path);
    // flags: RENAME_NOREPLACE, RENAME_EXCHANGE.
    virtual int rename(const QByteArray& from, const QByteArray& to, unsigned int flags);
    virtual int link(const QByteArray& from, const QByteArray& to);

    virtual int chmod(const QByteArray& path, mode_t mode, Handle handle);
    // (uid_t)-1 and (gid_t)-1 leave that one as it is.
    virtual int chown(const QByteArray& path, uid_t owner, gid_t group, Handle handle);
    virtual int truncate(const QByteArray& path, off_t size, Handle handle);
    // times[0] access, times[1] modification; UTIME_NOW and UTIME_OMIT as utimensat takes them.
    virtual int utimens(const QByteArray& path, const struct timespec times[2], Handle handle);

    // Sets `handle` for the reads, writes and release of this open.
    virtual int open(const QByteArray& path, int flags, quint64& handle);
    // Whether the reads of an open with these flags go to the delegate as
    // the program asks for them, past the kernel's page cache (no
    // read-ahead, no second copy of bytes the delegate's own files already
    // keep in the cache; a shared mapping of such an open fails with
    // ENODEV, a private one works). No by default.
    virtual bool readsBypassPageCache(int flags) const;
    // The byte count read or written, or a negative errno.
    virtual int read(const QByteArray& path, Handle handle, char* buffer, size_t size, off_t offset);
    virtual int write(const QByteArray& path, Handle handle, const char* buffer, size_t size, off_t offset);
    virtual int release(const QByteArray& path, Handle handle);

    // With size 0 these answer the size the value or list needs; otherwise
    // the bytes written into `value` or `list`.
    virtual int setxattr(const QByteArray& path, const QByteArray& name, const char* value, size_t size, int flags);
    virtual int getxattr(const QByteArray& path, const QByteArray& name, char* value, size_t size);
    virtual int listxattr(const QByteArray& path, char* list, size_t size);
    virtual int removexattr(const QByteArray& path, const QByteArray& name);

    // The file system is no longer mounted: the kernel sends nothing more.
    virtual void fileSystemDidUnmount() { }

    // How long the kernel may keep the names and attributes it was told, in
    // seconds (libfuse's own default is one). A delegate that lets it keep
    // them longer says when they changed through forgetKernelEntries.
    virtual double kernelCacheSeconds() const { return 1.0; }
    // Whether the kernel keeps each item's access lists (the two
    // "system.posix_acl_*" attributes, read through getxattr) with its
    // attributes and checks permissions itself from the modes and lists it
    // was told, as the default_permissions option does. Listing programs ask
    // every item for its access list: kept, that question no longer reaches
    // the delegate until the item's attributes are asked for again. Where
    // the kernel cannot, nothing changes. No by default.
    virtual bool kernelKeepsAccessLists() const { return false; }
    // Has the kernel forget the entries of the root of these names and
    // everything it keeps below them, so that the next request for any of
    // them reaches the delegate. Nothing while no file system of this
    // delegate is mounted. Never to be called while answering a request.
    void forgetKernelEntries(const QList<QByteArray>& rootNames);

private:
    friend class FileSystem;
    std::mutex m_forgetLock;
    std::function<void(const QList<QByteArray>&)> m_forget;
};

// The mount options of the volume as Linux takes them: "volname=NAME" becomes
// "fsname=NAME" and "subtype=tomely"; "volicon=", "novncache" and "fsid=" have
// no Linux form and are dropped; anything else ("auto_cache") is kept.
// "allow_other" and "allow_root" are dropped too: only the user who mounted
// the volume reaches it.
QStringList linuxMountOptions(const QStringList& options);

// The FUSE file system type the volume shows in the mount table.
inline const QString volumeFileSystemType = QStringLiteral("fuse.tomely");

// The operation table every mounted file system is served by. Each entry
// passes the call to the delegate of the file system whose loop runs it, or,
// on a thread inside a DirectCalls scope, to that scope's delegate; an
// exception a delegate throws answers -EIO and never reaches the kernel.
const struct ::fuse_operations& operationTable();

// Serves calls of the operation table made on this thread, outside any loop,
// from the delegate given (so the table can be driven without mounting).
class DirectCalls {
public:
    explicit DirectCalls(Delegate& delegate);
    ~DirectCalls();
    DirectCalls(const DirectCalls&) = delete;
    DirectCalls& operator=(const DirectCalls&) = delete;

private:
    Delegate* m_previous;
};

// One file system mounted with libfuse3 at a path: mounting happens on a
// thread of its own, which then runs the multi-threaded loop until unmount.
// The listener's calls come from that thread.
class FileSystem {
public:
    struct Listener {
        std::function<void(const QString& mountPath)> didMount;
        std::function<void()> didUnmount;
        std::function<void(const ZRError& error)> didFailToMount;
    };
    static inline const QString errorDomain = QStringLiteral("ZRFuseFileSystem");

    // `threadSafe`: the delegate takes calls on several threads at once;
    // otherwise the loop runs them one by one.
    FileSystem(std::shared_ptr<Delegate> delegate, bool threadSafe, Listener listener = {});
    // Unmounts and waits for the loop's end.
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Starts mounting the folder at `path` with the options (as
    // linuxMountOptions makes them) and returns at once; the listener hears
    // the outcome. False, with nothing started, while a mount is underway
    // or up.
    bool mountAtPath(const QString& path, const QStringList& options);
    // Ends the loop and unmounts: the mount goes even while a program still
    // uses it (lazily, with the connection cut), and the call returns once the
    // loop's thread has ended. Nothing when nothing is mounted.
    void unmount();
    bool isMounted() const;
    QString mountPath() const;

    std::shared_ptr<Delegate> delegate() const;
    // No delegate: every request answers -ENOSYS... until a new one is set.
    void setDelegate(std::shared_ptr<Delegate> delegate);

    // One mount's loop (the operation table finds the file system through it).
    struct Loop;

private:
    void run(std::shared_ptr<Loop> loop, QStringList options);

    mutable std::mutex m_lock;
    std::shared_ptr<Delegate> m_delegate;
    const bool m_threadSafe;
    const Listener m_listener;
    std::shared_ptr<Loop> m_loop;
    std::thread m_thread;
};

// The mount points of `type` below `root` in this process's mount table, each
// unmounted lazily with "fusermount3 -u -z" (10 seconds at most each); the
// number cleared. For clearing what a crashed process left behind.
int unmountStaleMounts(const QString& root, const QString& type = volumeFileSystemType);
// Lazily unmounts one mount point with "fusermount3 -u -z" (10 seconds at most).
bool lazyUnmount(const QString& mountPoint);

} // namespace zr::fuse
