// Serves a volume through libfuse by turning each kernel request into a call on a replaceable
// delegate object. mountAtPath() starts a thread whose run() checks the folder, mounts, serves
// requests until told to stop, then tears down and tells the delegate and the listener. Requests
// enter through the operation table, and fuseDispatch() finds the delegate and turns exceptions
// into error codes. The object and its thread share a Loop record, guarded by its own lock; where
// both locks are needed, the object's is taken first. unmount() asks the loop to end, detaches the
// mount, cuts the connection and joins the thread.
#define FUSE_USE_VERSION 312
#include "platform/fuse/ZRFuseFileSystem.h"

#include "platform/core/ZRLog.h"
#include "platform/mounts/ZRMountTable.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zr::fuse {

// --- Delegate defaults

int Delegate::getattr(const QByteArray&, struct stat&) { return -ENOSYS; }
// These defaults answer ENOSYS, so a delegate overrides just the operations it supports.
// listFolder() and readsBypassPageCache() have working defaults instead.
int Delegate::readdir(const QByteArray&, QList<QByteArray>&) { return -ENOSYS; }
// Falls back on readdir() for delegates that know names only. The items then carry no attributes,
// so fuseReaddir() hands them on as plain names. On an error, items is left untouched.
int Delegate::listFolder(const QByteArray& path, QList<ListedItem>& items)
{
    QList<QByteArray> names;
    const int result = readdir(path, names);
    if (result < 0)
        return result;
    for (QByteArray& name : names)
        items.append({std::move(name), std::nullopt});
    return result;
}
int Delegate::readlink(const QByteArray&, QByteArray&) { return -ENOSYS; }
int Delegate::mknod(const QByteArray&, mode_t) { return -ENOSYS; }
int Delegate::create(const QByteArray&, mode_t, int, quint64&) { return -ENOSYS; }
int Delegate::mkdir(const QByteArray&, mode_t) { return -ENOSYS; }
int Delegate::unlink(const QByteArray&) { return -ENOSYS; }
int Delegate::rmdir(const QByteArray&) { return -ENOSYS; }
int Delegate::symlink(const QByteArray&, const QByteArray&) { return -ENOSYS; }
int Delegate::rename(const QByteArray&, const QByteArray&, unsigned int) { return -ENOSYS; }
int Delegate::link(const QByteArray&, const QByteArray&) { return -ENOSYS; }
int Delegate::chmod(const QByteArray&, mode_t, Handle) { return -ENOSYS; }
int Delegate::chown(const QByteArray&, uid_t, gid_t, Handle) { return -ENOSYS; }
int Delegate::truncate(const QByteArray&, off_t, Handle) { return -ENOSYS; }
int Delegate::utimens(const QByteArray&, const struct timespec[2], Handle) { return -ENOSYS; }
int Delegate::open(const QByteArray&, int, quint64&) { return -ENOSYS; }
// With false, fuseOpen() leaves direct_io unset, so the kernel may serve reads from its page
// cache.
bool Delegate::readsBypassPageCache(int) const { return false; }
int Delegate::read(const QByteArray&, Handle, char*, size_t, off_t) { return -ENOSYS; }
int Delegate::write(const QByteArray&, Handle, const char*, size_t, off_t) { return -ENOSYS; }
int Delegate::release(const QByteArray&, Handle) { return -ENOSYS; }
int Delegate::setxattr(const QByteArray&, const QByteArray&, const char*, size_t, int) { return -ENOSYS; }
int Delegate::getxattr(const QByteArray&, const QByteArray&, char*, size_t) { return -ENOSYS; }
int Delegate::listxattr(const QByteArray&, char*, size_t) { return -ENOSYS; }
int Delegate::removexattr(const QByteArray&, const QByteArray&) { return -ENOSYS; }

// Has the kernel drop its cached entries for these names in the volume's root folder. run() sets
// m_forget after mounting and clears it once the loop ends, so outside that time the call does
// nothing. The lock is held during the call, which makes run() wait for it before the handle goes.
void Delegate::forgetKernelEntries(const QList<QByteArray>& rootNames)
{
    const std::lock_guard lock(m_forgetLock);
    if (m_forget)
        m_forget(rootNames);
}

// Translates mount options to those libfuse accepts here, keeping their order. For example
// {"volname=Disk", "fsid=7", "ro"} becomes {"fsname=Disk", "subtype=tomely", "ro"}: an option it
// does not know would make fuse_new() refuse the whole set.
QStringList linuxMountOptions(const QStringList& options)
{
    QStringList result;
    for (const QString& option : options) {
        if (option == QLatin1String("novncache") || option.startsWith(QLatin1String("volicon="))
            || option.startsWith(QLatin1String("fsid=")) || option == QLatin1String("allow_other")
            || option == QLatin1String("allow_root"))
            continue;
        if (option.startsWith(QLatin1String("volname="))) {
            // 8 is the length of "volname=", so mid(8) is the name alone. The subtype makes the
            // mount table show the type as fuse.tomely.
            result.append(QStringLiteral("fsname=") + option.mid(8));
            result.append(QStringLiteral("subtype=tomely"));
            continue;
        }
        result.append(option);
    }
    return result;
}

// --- The loop of one mount

struct FileSystem::Loop {
    // Set before the loop's thread starts and not changed afterwards. It is not owning: the
    // destructor of FileSystem joins the thread, which keeps the pointer valid for requests.
    FileSystem* owner = nullptr;
    QString path;
    // Guards the handle and the flags below, which run(), unmount(), isMounted() and the forget
    // hook use from different threads.
    std::mutex lock;
    // Null before the mount succeeds and again as soon as the loop has returned. Whoever uses it
    // must hold the lock for the whole use, because run() destroys the handle soon after clearing
    // this.
    struct ::fuse* handle = nullptr;
    // Stays true after the volume has gone; finished tells that it is over, so isMounted() needs
    // both.
    bool mounted = false;
    // Remembers an unmount() that came before there was a handle to stop; run() reads it after
    // mounting and then skips the loop.
    bool stopRequested = false;
    // The mount failed, or its teardown is complete. Only then does mountAtPath() accept another
    // mount.
    bool finished = false;
    // The loop has returned (its workers are gone).
    bool loopEnded = false;
    std::condition_variable loopEndedChanged;
};

namespace {

// Set by a DirectCalls scope. Being per thread, it does not affect requests that libfuse's workers
// serve at the same time.
thread_local Delegate* directDelegate = nullptr;

// How many libfuse handles exist. libfuse makes the thread key of its request
// context with its first handle and deletes it with its last: asked for the
// context while there is none, it reads a key that is not (or no longer) its
// own, and so another library's thread data.
std::atomic<int> fuseHandlesAlive {0};

// The delegate of the call running on this thread: a DirectCalls scope's, else
// the one of the file system whose loop runs it. Held for the whole call.
std::shared_ptr<Delegate> fuseCallDelegate(Delegate*& direct)
{
    // A direct delegate is handed back as a plain pointer with no shared ownership, so it must
    // outlive its scope. It is looked at first, so such calls work without any mount and do not
    // touch libfuse's context.
    direct = directDelegate;
    if (direct)
        return nullptr;
    if (fuseHandlesAlive.load() == 0)
        return nullptr;
    struct fuse_context* context = fuse_get_context();
    if (!context || !context->private_data)
        return nullptr;
    auto* loop = static_cast<FileSystem::Loop*>(context->private_data);
    return loop->owner ? loop->owner->delegate() : nullptr;
}

// Runs one request on the current delegate. The shared pointer keeps that delegate alive until the
// call returns, even if setDelegate() replaces it meanwhile. Without a delegate the answer is
// ENOSYS. Exceptions are logged and become EIO, as they must not unwind into libfuse's C code.
template <typename Call>
int fuseDispatch(const char* operation, Call&& call)
{
    Delegate* direct = nullptr;
    const std::shared_ptr<Delegate> held = fuseCallDelegate(direct);
    Delegate* delegate = direct ? direct : held.get();
    if (!delegate)
        return -ENOSYS;
    try {
        return call(*delegate);
    } catch (abi::__forced_unwind&) {
        // A thread being cancelled unwinds through here: let it.
        throw;
    } catch (const std::exception& exception) {
        ZRLogError(QStringLiteral("The volume's %1 request failed: %2")
                       .arg(QLatin1String(operation), QString::fromLocal8Bit(exception.what())));
    } catch (...) {
        ZRLogError(QStringLiteral("The volume's %1 request failed").arg(QLatin1String(operation)));
    }
    return -EIO;
}

// An empty result means that the request names a path without an open file, as chmod on a path
// does. A handle of 0 is still passed on as a handle.
Handle fuseHandle(const struct fuse_file_info* info)
{
    return info ? Handle(info->fh) : std::nullopt;
}

// Copies the text, with null becoming an empty array. It also serves for link targets and
// attribute names, which are plain C strings as well.
QByteArray fusePath(const char* path)
{
    return path ? QByteArray(path) : QByteArray();
}

// libfuse calls this once, before the first request. What it returns becomes the private data of
// every later request context, so it has to hand back the loop that fuseCallDelegate() casts it
// to.
void* fuseInit(struct fuse_conn_info* connection, struct fuse_config* config)
{
    // Inode numbers of our own mean nothing: the kernel's are kept.
    config->use_ino = 0;
    config->nullpath_ok = 0;
    void* loop = fuse_get_context()->private_data;
    if (const auto* owner = loop ? static_cast<FileSystem::Loop*>(loop)->owner : nullptr) {
        if (const std::shared_ptr<Delegate> delegate = owner->delegate()) {
            // A negative number leaves libfuse's own timeouts in place; 0 makes the kernel ask
            // again each time.
            const double seconds = delegate->kernelCacheSeconds();
            if (seconds >= 0) {
                config->entry_timeout = seconds;
                config->attr_timeout = seconds;
            }
            // A feature may be wanted only if the kernel offers it, hence the test of capable here
            // and below.
            if (connection && delegate->kernelKeepsAccessLists() && (connection->capable & FUSE_CAP_POSIX_ACL))
                connection->want |= FUSE_CAP_POSIX_ACL;
        }
    }
    // Every listing request asks for the items' attributes too, not only the
    // first of a folder: the items of a long folder are then all known to the
    // kernel when the listing ends.
    if (connection && (connection->capable & FUSE_CAP_READDIRPLUS)) {
        connection->want |= FUSE_CAP_READDIRPLUS;
        connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    }
    return loop;
}

int fuseGetattr(const char* path, struct stat* attributes, struct fuse_file_info*)
{
    return fuseDispatch("getattr", [&](Delegate& d) {
        // Fields that the delegate does not fill in then read as zero rather than as leftover
        // bytes.
        std::memset(attributes, 0, sizeof(*attributes));
        return d.getattr(fusePath(path), *attributes);
    });
}

// The listing of one open folder, read when a pass over it starts (offset 0)
// and handed out from the offset the kernel asks for.
struct FolderListing {
    QList<Delegate::ListedItem> items;
};

// Does not ask the delegate, so opening a folder succeeds and an error shows up in the first
// readdir. For folders fh holds a FolderListing pointer that fuseReleasedir() deletes; for files
// it holds the delegate's own number.
int fuseOpendir(const char*, struct fuse_file_info* info)
{
    info->fh = quint64(reinterpret_cast<quintptr>(new FolderListing));
    return 0;
}

int fuseReleasedir(const char*, struct fuse_file_info* info)
{
    delete reinterpret_cast<FolderListing*>(quintptr(info->fh));
    info->fh = 0;
    return 0;
}

// Entries carry their own offsets (1 for ".", 2 for "..", 3 + i for item i):
// libfuse then hands the kernel each buffer as it fills, and with the
// attributes of a readdirplus request makes each item known to the kernel
// with its attributes, so that no lookup of it follows.
int fuseReaddir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info* info,
    enum fuse_readdir_flags flags)
{
    return fuseDispatch("readdir", [&](Delegate& d) {
        // Without an opened folder, as a direct call may have it, a temporary listing is used. It
        // is read again for each request, whatever the offset.
        auto* listing = info ? reinterpret_cast<FolderListing*>(quintptr(info->fh)) : nullptr;
        std::unique_ptr<FolderListing> unopened;
        if (!listing) {
            unopened = std::make_unique<FolderListing>();
            listing = unopened.get();
        }
        // Later requests of a pass use the kept listing, so the offsets go on meaning the same
        // items even if the folder changes in between. Starting over at 0 reads it afresh. A
        // failed read leaves the old listing in place.
        if (offset == 0 || unopened) {
            QList<Delegate::ListedItem> items;
            const int result = d.listFolder(fusePath(path), items);
            if (result < 0)
                return result;
            listing->items = std::move(items);
        }
        // A nonzero answer from filler means that the buffer is full, which is a normal end of the
        // request and so returns 0.
        if (offset < 1 && filler(buffer, ".", nullptr, 1, fuse_fill_dir_flags(0)) != 0)
            return 0;
        if (offset < 2 && filler(buffer, "..", nullptr, 2, fuse_fill_dir_flags(0)) != 0)
            return 0;
        const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
        // The offset is that of the last entry the kernel took, so the walk goes on with the item
        // after it. Item 0 has offset 3; asked for offset 3, the loop starts at 3 - 2 = 1. Offsets
        // 0 to 2 all start at item 0.
        for (qsizetype i = std::max<qsizetype>(offset - 2, 0); i < listing->items.size(); ++i) {
            // An item that is left out still uses up its index, so the offsets of those after it
            // do not shift.
            const Delegate::ListedItem& item = listing->items.at(i);
            // A name the kernel cannot take is left out rather than cut.
            if (item.name.isEmpty() || item.name.contains('/') || item.name.contains('\0') || item.name.size() > 255)
                continue;
            // Attributes are passed on only when this request asks for them and the delegate
            // supplied them; otherwise filler gets the name alone.
            const struct stat* attributes = plus && item.attributes ? &*item.attributes : nullptr;
            // A full buffer ends this request; the next one starts here.
            if (filler(buffer, item.name.constData(), attributes, off_t(i + 3),
                    attributes ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0))
                != 0)
                return 0;
        }
        return 0;
    });
}

int fuseReadlink(const char* path, char* buffer, size_t size)
{
    return fuseDispatch("readlink", [&](Delegate& d) {
        QByteArray target;
        const int result = d.readlink(fusePath(path), target);
        if (result < 0)
            return result;
        if (size == 0)
            return -EINVAL;
        // A target that is too long is cut to leave room for the closing zero: with size 5,
        // "abcdef" becomes "abcd". The size of 0 was refused above, as size - 1 would wrap around.
        const size_t length = std::min(size - 1, size_t(target.size()));
        std::memcpy(buffer, target.constData(), length);
        buffer[length] = '\0';
        // libfuse expects 0 for success here, not the length that the system call readlink()
        // returns.
        return 0;
    });
}

// The device number is dropped, so a delegate learns only the mode and with it the kind of item.
int fuseMknod(const char* path, mode_t mode, dev_t)
{
    return fuseDispatch("mknod", [&](Delegate& d) { return d.mknod(fusePath(path), mode); });
}

int fuseCreate(const char* path, mode_t mode, struct fuse_file_info* info)
{
    return fuseDispatch("create", [&](Delegate& d) {
        quint64 handle = 0;
        const int result = d.create(fusePath(path), mode, info->flags, handle);
        // The handle is stored only on success; later reads, writes and the release pass it back
        // to the delegate.
        if (result == 0)
            info->fh = handle;
        return result;
    });
}

int fuseMkdir(const char* path, mode_t mode)
{
    return fuseDispatch("mkdir", [&](Delegate& d) { return d.mkdir(fusePath(path), mode); });
}

int fuseUnlink(const char* path)
{
    return fuseDispatch("unlink", [&](Delegate& d) { return d.unlink(fusePath(path)); });
}

int fuseRmdir(const char* path)
{
    return fuseDispatch("rmdir", [&](Delegate& d) { return d.rmdir(fusePath(path)); });
}

// The first argument is the text the link holds, not a path in the volume, and is passed on
// unchanged.
int fuseSymlink(const char* target, const char* path)
{
    return fuseDispatch("symlink", [&](Delegate& d) { return d.symlink(fusePath(target), fusePath(path)); });
}

int fuseRename(const char* from, const char* to, unsigned int flags)
{
    return fuseDispatch("rename", [&](Delegate& d) { return d.rename(fusePath(from), fusePath(to), flags); });
}

int fuseLink(const char* from, const char* to)
{
    return fuseDispatch("link", [&](Delegate& d) { return d.link(fusePath(from), fusePath(to)); });
}

int fuseChmod(const char* path, mode_t mode, struct fuse_file_info* info)
{
    return fuseDispatch("chmod", [&](Delegate& d) { return d.chmod(fusePath(path), mode, fuseHandle(info)); });
}

int fuseChown(const char* path, uid_t owner, gid_t group, struct fuse_file_info* info)
{
    return fuseDispatch(
        "chown", [&](Delegate& d) { return d.chown(fusePath(path), owner, group, fuseHandle(info)); });
}

int fuseTruncate(const char* path, off_t size, struct fuse_file_info* info)
{
    return fuseDispatch("truncate", [&](Delegate& d) { return d.truncate(fusePath(path), size, fuseHandle(info)); });
}

int fuseUtimens(const char* path, const struct timespec times[2], struct fuse_file_info* info)
{
    return fuseDispatch("utimens", [&](Delegate& d) { return d.utimens(fusePath(path), times, fuseHandle(info)); });
}

int fuseOpen(const char* path, struct fuse_file_info* info)
{
    return fuseDispatch("open", [&](Delegate& d) {
        quint64 handle = 0;
        const int result = d.open(fusePath(path), info->flags, handle);
        if (result == 0) {
            info->fh = handle;
            // Decided for each open from its flags. With direct_io set, reads of this open file
            // reach the delegate rather than the page cache.
            if (d.readsBypassPageCache(info->flags))
                info->direct_io = 1;
        }
        return result;
    });
}

// The delegate's result goes back as it is: the number of bytes read, or a negative error code.
int fuseRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* info)
{
    return fuseDispatch(
        "read", [&](Delegate& d) { return d.read(fusePath(path), fuseHandle(info), buffer, size, offset); });
}

int fuseWrite(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* info)
{
    return fuseDispatch(
        "write", [&](Delegate& d) { return d.write(fusePath(path), fuseHandle(info), buffer, size, offset); });
}

int fuseRelease(const char* path, struct fuse_file_info* info)
{
    return fuseDispatch("release", [&](Delegate& d) { return d.release(fusePath(path), fuseHandle(info)); });
}

// The value is passed with its size and not as a string, as it may contain zero bytes.
int fuseSetxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    return fuseDispatch(
        "setxattr", [&](Delegate& d) { return d.setxattr(fusePath(path), fusePath(name), value, size, flags); });
}

// A size of 0 is the usual way to ask how long the value is. It is passed through, so the delegate
// has to answer it with the length; the same holds for fuseListxattr().
int fuseGetxattr(const char* path, const char* name, char* value, size_t size)
{
    return fuseDispatch("getxattr", [&](Delegate& d) { return d.getxattr(fusePath(path), fusePath(name), value, size); });
}

int fuseListxattr(const char* path, char* list, size_t size)
{
    return fuseDispatch("listxattr", [&](Delegate& d) { return d.listxattr(fusePath(path), list, size); });
}

int fuseRemovexattr(const char* path, const char* name)
{
    return fuseDispatch("removexattr", [&](Delegate& d) { return d.removexattr(fusePath(path), fusePath(name)); });
}

// The empty braces make every operation that is not set here null, which tells libfuse that the
// volume does not implement it.
struct fuse_operations makeOperationTable()
{
    struct fuse_operations table {};
    table.init = fuseInit;
    table.getattr = fuseGetattr;
    table.opendir = fuseOpendir;
    table.readdir = fuseReaddir;
    table.releasedir = fuseReleasedir;
    table.readlink = fuseReadlink;
    table.mknod = fuseMknod;
    table.create = fuseCreate;
    table.mkdir = fuseMkdir;
    table.unlink = fuseUnlink;
    table.rmdir = fuseRmdir;
    table.symlink = fuseSymlink;
    table.rename = fuseRename;
    table.link = fuseLink;
    table.chmod = fuseChmod;
    table.chown = fuseChown;
    table.truncate = fuseTruncate;
    table.utimens = fuseUtimens;
    table.open = fuseOpen;
    table.read = fuseRead;
    table.write = fuseWrite;
    table.release = fuseRelease;
    table.setxattr = fuseSetxattr;
    table.getxattr = fuseGetxattr;
    table.listxattr = fuseListxattr;
    table.removexattr = fuseRemovexattr;
    return table;
}

// True only if the tool was found, ended by itself within 10 seconds and returned 0. One that
// hangs is killed and given another second to go. The caller is blocked meanwhile.
bool runFusermount(const QStringList& arguments)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Wakes the loop's readers whatever still holds the mount: the kernel ends
// the connection of the device's minor number.
void abortFuseConnection(const QString& device)
{
    // The device reads "major:minor", so "0:52" leads to connections/52/abort. An empty text, from
    // a mount that was not found, has no colon and does nothing.
    const qsizetype colon = device.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    QFile abort(QStringLiteral("/sys/fs/fuse/connections/%1/abort").arg(device.mid(colon + 1)));
    if (abort.open(QIODevice::WriteOnly))
        abort.write("1");
}

// Gives the device of the FUSE mount at exactly this path, or an empty text if there is none or
// the table cannot be read. When several are stacked on one path, the last entry wins.
QString fuseMountDevice(const QString& path)
{
    const auto entries = ZRMountTable::current();
    QString device;
    if (!entries)
        return device;
    for (const auto& entry : *entries) {
        if (entry.mountPoint == path && entry.fileSystemType.startsWith(QLatin1String("fuse")))
            device = entry.device;
    }
    return device;
}

// The signal that wakes a loop's thread out of its wait; its handler does
// nothing, and without SA_RESTART the wait ends with EINTR.
int fuseWakeSignal()
{
    // The handler is installed once for the process, on first use. That must come before the
    // signal is sent, since the default action of a real-time signal ends the process.
    static const int signal = [] {
        const int chosen = SIGRTMIN + 7;
        struct sigaction action {};
        action.sa_handler = [](int) { };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return signal;
}

} // namespace

// One table serves libfuse and callers inside a DirectCalls scope. It is built on first use and
// stays until the program ends.
const struct ::fuse_operations& operationTable()
{
    static const struct fuse_operations table = makeOperationTable();
    return table;
}

// Keeps the delegate that was set before, so that scopes can be nested. They have to end on the
// thread that opened them, in reverse order.
DirectCalls::DirectCalls(Delegate& delegate) : m_previous(directDelegate)
{
    directDelegate = &delegate;
}

DirectCalls::~DirectCalls()
{
    directDelegate = m_previous;
}

// --- FileSystem

FileSystem::FileSystem(std::shared_ptr<Delegate> delegate, bool threadSafe, Listener listener)
    : m_delegate(std::move(delegate)), m_threadSafe(threadSafe), m_listener(std::move(listener))
{
}

// run() works with this object, so its thread must be gone before the members are. The thread is
// joined without holding m_lock, because run() takes that lock through delegate() while it winds
// down.
FileSystem::~FileSystem()
{
    unmount();
    std::thread thread;
    {
        const std::lock_guard lock(m_lock);
        thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
}

// Returns a shared copy, so a request under way keeps its delegate when another is set. The next
// request picks up the new one.
std::shared_ptr<Delegate> FileSystem::delegate() const
{
    const std::lock_guard lock(m_lock);
    return m_delegate;
}

void FileSystem::setDelegate(std::shared_ptr<Delegate> delegate)
{
    const std::lock_guard lock(m_lock);
    m_delegate = std::move(delegate);
}

bool FileSystem::isMounted() const
{
    const std::lock_guard lock(m_lock);
    if (!m_loop)
        return false;
    const std::lock_guard loopLock(m_loop->lock);
    return m_loop->mounted && !m_loop->finished;
}

// The path stays available after the volume is unmounted, or when mounting it failed, until
// another mount replaces it.
QString FileSystem::mountPath() const
{
    const std::lock_guard lock(m_lock);
    return m_loop ? m_loop->path : QString();
}

// True means that the attempt has begun, not that the volume is there; the listener hears how it
// went. False means that an earlier loop has not finished yet.
bool FileSystem::mountAtPath(const QString& path, const QStringList& options)
{
    std::thread previous;
    std::shared_ptr<Loop> loop;
    {
        const std::lock_guard lock(m_lock);
        if (m_loop) {
            const std::lock_guard loopLock(m_loop->lock);
            if (!m_loop->finished)
                return false;
        }
        // The new loop is recorded under the same lock as the check, so a second caller finds it
        // unfinished and is turned away.
        previous = std::move(m_thread);
        loop = std::make_shared<Loop>();
        loop->owner = this;
        loop->path = QFileInfo(path).absoluteFilePath();
        m_loop = loop;
    }
    // A loop that ended on its own (unmounted from outside) has finished.
    if (previous.joinable())
        previous.join();
    // The loop and the options are captured by value, so they remain valid after this method
    // returns.
    std::thread thread([this, loop, options] { run(loop, options); });
    const std::lock_guard lock(m_lock);
    m_thread = std::move(thread);
    return true;
}

// The whole life of one mount, on its own thread. Its shared pointer keeps the Loop alive as long
// as libfuse holds the plain pointer to it.
void FileSystem::run(std::shared_ptr<Loop> loop, QStringList options)
{
    const auto fail = [&](int code, const QString& description) {
        {
            const std::lock_guard lock(loop->lock);
            // Set before the listener is told, so that isMounted() and mountAtPath() already see
            // this attempt as over.
            loop->finished = true;
        }
        ZRLogWarning(description);
        if (m_listener.didFailToMount)
            m_listener.didFailToMount(ZRError(errorDomain, code, description));
    };
    const QByteArray path = QFile::encodeName(loop->path);
    struct stat folder {};
    if (::stat(path.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        const int code = errno ? errno : ENOTDIR;
        fail(code, QStringLiteral("The volume cannot be mounted at %1: %2")
                       .arg(loop->path, QString::fromLocal8Bit(std::strerror(code))));
        return;
    }
    // Opened only to learn early whether the driver can be used, and to report the system's reason
    // if not. libfuse opens its own descriptor.
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        const int code = errno;
        fail(code, QStringLiteral("The file-system driver cannot be opened: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(code))));
        return;
    }
    ::close(device);

    // Laid out like a command line, the program's name first. One option "ro" gives tomely, -o,
    // ro.
    QList<QByteArray> storage {QByteArrayLiteral("tomely")};
    for (const QString& option : options) {
        storage.append(QByteArrayLiteral("-o"));
        // A comma inside a value would start another option.
        storage.append(option.toUtf8().replace(',', "\\,"));
    }
    // These pointers lead into storage, which must stay unchanged until fuse_new() has read them.
    // The closing null is not counted: three arguments make four entries, and 4 - 1 = 3 is passed.
    std::vector<char*> arguments;
    for (QByteArray& argument : storage)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    struct fuse_args args = FUSE_ARGS_INIT(int(arguments.size() - 1), arguments.data());
    struct ::fuse* handle = fuse_new(&args, &operationTable(), sizeof(struct fuse_operations), loop.get());
    fuse_opt_free_args(&args);
    if (handle)
        ++fuseHandlesAlive;
    // Counted out before the handle goes, with it perhaps libfuse's key.
    const auto destroyHandle = [](struct ::fuse* made) {
        if (!made)
            return;
        --fuseHandlesAlive;
        fuse_destroy(made);
    };
    if (!handle) {
        fail(EINVAL, QStringLiteral("The volume's mount options were refused: %1").arg(options.join(QLatin1Char(' '))));
        return;
    }
    // Cleared so that an old error is not reported if the mount fails without setting one; EPERM
    // is used then.
    errno = 0;
    if (fuse_mount(handle, path.constData()) != 0) {
        const int code = errno ? errno : EPERM;
        destroyHandle(handle);
        fail(code, QStringLiteral("The volume could not be mounted at %1: %2")
                       .arg(loop->path, QString::fromLocal8Bit(std::strerror(code))));
        return;
    }
    bool stop = false;
    {
        const std::lock_guard lock(loop->lock);
        loop->handle = handle;
        loop->mounted = true;
        // If unmount() came before the handle was published, it had nothing to stop. The loop is
        // then skipped and the mount is taken down at once; didMount is not called, though
        // didUnmount is.
        stop = loop->stopRequested;
    }
    // The delegate may have the kernel forget what it keeps while the loop
    // runs; the loop's lock keeps the handle from going meanwhile.
    const std::shared_ptr<Delegate> served = delegate();
    if (served) {
        // A weak pointer, so the hook kept in the delegate does not prolong the life of the loop.
        const std::weak_ptr<Loop> weakLoop = loop;
        const std::lock_guard lock(served->m_forgetLock);
        served->m_forget = [weakLoop](const QList<QByteArray>& names) {
            const std::shared_ptr<Loop> alive = weakLoop.lock();
            if (!alive)
                return;
            // Here the loop's lock is taken while m_forgetLock is held. Code that holds the loop's
            // lock must therefore not ask for m_forgetLock, or the two could wait for each other.
            const std::lock_guard guard(alive->lock);
            if (!alive->handle || !alive->mounted || alive->loopEnded)
                return;
            struct fuse_session* session = fuse_get_session(alive->handle);
            for (const QByteArray& name : names) {
                if (!name.isEmpty())
                    fuse_lowlevel_notify_inval_entry(session, FUSE_ROOT_ID, name.constData(), size_t(name.size()));
            }
        };
    }
    if (!stop) {
        if (m_listener.didMount)
            m_listener.didMount(loop->path);
        fuseWakeSignal();
        // A thread-safe delegate gets calls from up to 16 workers at once. Otherwise this thread
        // serves one request after the other.
        if (m_threadSafe) {
            struct fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_clone_fd(config, 0);
            fuse_loop_cfg_set_max_threads(config, 16);
            fuse_loop_mt(handle, config);
            fuse_loop_cfg_destroy(config);
        } else {
            fuse_loop(handle);
        }
    }
    if (served) {
        // Waits for a forget call that is still running, then removes the hook before the handle
        // is destroyed.
        const std::lock_guard lock(served->m_forgetLock);
        served->m_forget = nullptr;
    }
    {
        const std::lock_guard lock(loop->lock);
        // Cleared under the lock, so unmount() either uses the handle while it is still valid or
        // finds none. The notification ends the wait in unmount() early.
        loop->handle = nullptr;
        loop->loopEnded = true;
        loop->loopEndedChanged.notify_all();
    }
    fuse_unmount(handle);
    destroyHandle(handle);
    {
        const std::lock_guard lock(loop->lock);
        // Set only after the handle is destroyed, so another mount cannot begin while this one is
        // being taken down.
        loop->finished = true;
    }
    // Asked for anew, as the delegate may have been replaced while the volume was mounted. No lock
    // is held during these two calls.
    if (const std::shared_ptr<Delegate> current = delegate())
        current->fileSystemDidUnmount();
    if (m_listener.didUnmount)
        m_listener.didUnmount();
}

// Ends the mount and waits for its thread. The thread is moved out under the lock, so only one
// caller joins it; a repeated call finds neither a handle nor a thread and returns.
void FileSystem::unmount()
{
    std::shared_ptr<Loop> loop;
    std::thread thread;
    {
        const std::lock_guard lock(m_lock);
        loop = m_loop;
        thread = std::move(m_thread);
    }
    if (!loop) {
        if (thread.joinable())
            thread.join();
        return;
    }
    {
        const std::lock_guard lock(loop->lock);
        loop->stopRequested = true;
        if (loop->handle && !loop->finished) {
            // This only marks the session as ended. Workers waiting for a request do not notice
            // until something wakes them, which the steps below do.
            fuse_exit(loop->handle);
            // Looked up before detaching, because afterwards the mount is no longer in the table
            // and its device number could not be found.
            const QString device = fuseMountDevice(loop->path);
            // Root detaches the mount directly; other users need fusermount3, which has the right
            // to do so. A failure is only logged, and the connection is cut all the same.
            const QByteArray path = QFile::encodeName(loop->path);
            // Detached at once; the connection is cut so that the loop ends
            // even while some program still has a file of the volume open.
            if (geteuid() == 0 ? ::umount2(path.constData(), MNT_DETACH) != 0 : !lazyUnmount(loop->path))
                ZRLogWarning(QStringLiteral("The volume at %1 could not be unmounted").arg(loop->path));
            abortFuseConnection(device);
        }
    }
    if (thread.joinable()) {
        // A program that still holds a file keeps the detached volume's
        // connection, and so the loop's workers, waiting in their reads. The
        // loop's own thread waits for them in an interruptible wait: woken
        // there, it sees the loop ended and cancels the readers. Asked again
        // every 50 ms for at most 10 seconds in case a wake-up came before
        // the wait.
        std::unique_lock lock(loop->lock);
        // If the mount failed or was not reached, there is no loop to wake and the join follows
        // directly. wait_for() releases the lock while it waits, which lets run() set loopEnded.
        // The thread is not joined yet, so its native handle is still valid for the signal.
        for (int round = 0; round < 200 && !loop->loopEnded && loop->mounted; ++round) {
            pthread_kill(thread.native_handle(), fuseWakeSignal());
            loop->loopEndedChanged.wait_for(lock, std::chrono::milliseconds(50));
        }
        lock.unlock();
        thread.join();
    }
}

// With -z the mount leaves the folder tree at once even when it is in use, and the kernel lets go
// of the rest when the last user is done.
bool lazyUnmount(const QString& mountPoint)
{
    return runFusermount({QStringLiteral("-u"), QStringLiteral("-z"), mountPoint});
}

// Detaches mounts of exactly this type at root or below it, and returns how many were detached. An
// empty root or an unreadable table gives 0.
int unmountStaleMounts(const QString& root, const QString& type)
{
    const auto entries = ZRMountTable::current();
    if (!entries || root.isEmpty())
        return 0;
    // The closing slash keeps out neighbours whose names merely begin alike: for root /a/b, /a/b/c
    // matches but /a/bc does not. The root itself has no closing slash and is compared separately.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    int cleared = 0;
    for (const auto& entry : *entries) {
        if (entry.fileSystemType != type)
            continue;
        if (entry.mountPoint != root && !entry.mountPoint.startsWith(prefix))
            continue;
        if (lazyUnmount(entry.mountPoint))
            ++cleared;
    }
    return cleared;
}

} // namespace zr::fuse
