/*
 * Watches folder trees and single paths through inotify or fanotify and gathers the kernel's
 * events into one record per path. A source turns kernel bytes into raw events whose key leads to
 * a watch; that watch gives the path and the roles that decide what is reported. Reports pile up
 * in a pending batch until a deadline set by the first of them, when the stream's own thread hands
 * the batch to the sink. The watches are set up before that thread starts; afterwards one mutex
 * guards watches, batch and deadline, which takePending and description share with it.
 */
#include "platform/fsevents/ZRFSEventStream.h"

#include "platform/core/ZRLog.h"
#include "platform/fsevents/ZRFSEvent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The fanotify event bits are the inotify ones, so one mask serves both.
constexpr std::uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Folders above a watched folder: only whether they move away.
constexpr std::uint32_t ancestorMask = IN_DELETE_SELF | IN_MOVE_SELF;

// Covers each bit of folderMask plus the folder and overflow bits, because actionFlags and process
// test IN_ constants on events from either source. A bit added to folderMask belongs here too.
static_assert(FAN_MODIFY == IN_MODIFY && FAN_ATTRIB == IN_ATTRIB && FAN_CLOSE_WRITE == IN_CLOSE_WRITE
    && FAN_MOVED_FROM == IN_MOVED_FROM && FAN_MOVED_TO == IN_MOVED_TO && FAN_CREATE == IN_CREATE
    && FAN_DELETE == IN_DELETE && FAN_DELETE_SELF == IN_DELETE_SELF && FAN_MOVE_SELF == IN_MOVE_SELF
    && FAN_ONDIR == IN_ISDIR && FAN_Q_OVERFLOW == IN_Q_OVERFLOW);

// One event as the kernel reported it: the watch it came through, what
// happened, and the name of the entry inside the watched folder (empty for
// the folder itself).
struct RawEvent {
    // Must equal, byte for byte, the key addWatch answered for the folder, since process looks the
    // watch up by it.
    QByteArray key;
    std::uint32_t mask = 0;
    QByteArray name;
    // Only fanotify sets this; with inotify it stays false, so ignoreSelf has no effect there.
    bool causedBySelf = false;
    // Events were lost. Such an event belongs to no watch, so process handles it before looking at
    // the key.
    bool overflow = false;
};

// Where the events come from.
class EventSource {
public:
    virtual ~EventSource() = default;
    virtual int descriptor() const = 0;
    // Watches a folder (adding to an existing watch of it); answers the key
    // its events carry, or an empty key with errno set.
    virtual QByteArray addWatch(const QByteArray& folder, std::uint32_t mask, bool followLink) = 0;
    virtual void removeWatch(const QByteArray& key, const QByteArray& folder) = 0;
    // Everything queued so far; does not block.
    virtual void read(std::vector<RawEvent>& events) = 0;
    virtual QString name() const = 0;
};

class InotifySource final : public EventSource {
public:
    static std::unique_ptr<InotifySource> make()
    {
        // Non-blocking, because read() drains the queue until the kernel has nothing more, and
        // takePending may call it when nothing is queued at all.
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            ZRLogError(QStringLiteral("Cannot watch files: inotify_init1 failed: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return nullptr;
        }
        return std::unique_ptr<InotifySource>(new InotifySource(fd));
    }
    // Closing the descriptor drops all its watches in the kernel, so they need no removal one by
    // one.
    ~InotifySource() override { ::close(m_fd); }
    int descriptor() const override { return m_fd; }
    QByteArray addWatch(const QByteArray& folder, std::uint32_t mask, bool followLink) override
    {
        // The kernel answers the same descriptor for a folder watched twice. IN_MASK_ADD then
        // widens the mask instead of replacing it: if /a is a watched tree and also lies above a
        // watched /a/b, adding ancestorMask must not cost /a its folderMask. IN_EXCL_UNLINK
        // silences files that were deleted but are still held open.
        const std::uint32_t flags
            = mask | IN_MASK_ADD | IN_ONLYDIR | IN_EXCL_UNLINK | (followLink ? 0 : IN_DONT_FOLLOW);
        const int wd = ::inotify_add_watch(m_fd, folder.constData(), flags);
        // The watch descriptor as decimal text, so descriptor 7 becomes "7"; removeWatch turns it
        // back into a number.
        return wd < 0 ? QByteArray() : QByteArray::number(wd);
    }
    void removeWatch(const QByteArray& key, const QByteArray&) override { ::inotify_rm_watch(m_fd, key.toInt()); }
    void read(std::vector<RawEvent>& events) override
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue ends here with EAGAIN, which is the normal way out of the loop.
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                RawEvent raw;
                raw.key = QByteArray::number(event->wd);
                raw.mask = event->mask;
                raw.overflow = event->mask & IN_Q_OVERFLOW;
                // The length counts the zero bytes that pad the name, so the name is taken as a C
                // string and ends at the first zero.
                if (event->len > 0)
                    raw.name = QByteArray(event->name);
                events.push_back(std::move(raw));
                // Events vary in size: the next one starts after the header and the padded name.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    QString name() const override { return QStringLiteral("inotify"); }

private:
    explicit InotifySource(int fd)
        : m_fd(fd)
    { }
    int m_fd;
};

// fanotify tells which process made a change, which inotify cannot; it needs
// file handles from the file system (and a kernel from 5.13 on for users
// without privileges), so it is used only when changes of this process are to
// be left out.
class FanotifySource final : public EventSource {
public:
    static std::unique_ptr<FanotifySource> make()
    {
        // FAN_REPORT_DFID_NAME makes events carry the folder's handle and the entry's name instead
        // of an open file. Where the kernel refuses this, the null answer lets start() turn to
        // inotify.
        const int fd = ::fanotify_init(
            FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
        if (fd < 0)
            return nullptr;
        return std::unique_ptr<FanotifySource>(new FanotifySource(fd));
    }
    ~FanotifySource() override { ::close(m_fd); }
    int descriptor() const override { return m_fd; }
    QByteArray addWatch(const QByteArray& folder, std::uint32_t mask, bool followLink) override
    {
        const unsigned int flags = FAN_MARK_ADD | FAN_MARK_ONLYDIR | (followLink ? 0 : FAN_MARK_DONT_FOLLOW);
        // FAN_EVENT_ON_CHILD brings in changes to the files inside the folder, FAN_ONDIR those
        // that concern subfolders; without the latter, new folders would never reach watchTree.
        if (::fanotify_mark(m_fd, flags, mask | FAN_EVENT_ON_CHILD | FAN_ONDIR, AT_FDCWD, folder.constData()) != 0)
            return {};
        // fanotify_mark answers no identifier, so the key is computed from the folder itself in
        // the form the events will carry.
        return handleKey(folder, followLink);
    }
    void removeWatch(const QByteArray&, const QByteArray& folder) override
    {
        ::fanotify_mark(m_fd, FAN_MARK_REMOVE | FAN_MARK_DONT_FOLLOW,
            folderMask | ancestorMask | FAN_EVENT_ON_CHILD | FAN_ONDIR, AT_FDCWD, folder.constData());
    }
    void read(std::vector<RawEvent>& events) override
    {
        alignas(fanotify_event_metadata) char buffer[64 * 1024];
        // The kernel packs events at 4-byte steps; each is read from an
        // aligned copy so that its 8-byte fields are read where they may be.
        alignas(fanotify_event_metadata) char aligned[sizeof buffer];
        const pid_t self = ::getpid();
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t offset = 0; length - offset >= static_cast<ssize_t>(sizeof(fanotify_event_metadata));) {
                fanotify_event_metadata header;
                std::memcpy(&header, buffer + offset, sizeof header);
                // A length shorter than the header or longer than what was read would send the
                // copy or the next step out of bounds, so the rest of the buffer is given up.
                if (header.event_len < sizeof header || header.event_len > static_cast<std::size_t>(length - offset))
                    break;
                std::memcpy(aligned, buffer + offset, header.event_len);
                offset += header.event_len;
                const auto* event = reinterpret_cast<const fanotify_event_metadata*>(aligned);
                if (event->vers != FANOTIFY_METADATA_VERSION)
                    continue;
                // Events that name folders by handle normally carry no descriptor; one that does
                // come along belongs to the reader and would leak if left open.
                if (event->fd >= 0)
                    ::close(event->fd);
                RawEvent raw;
                raw.mask = static_cast<std::uint32_t>(event->mask);
                raw.overflow = event->mask & FAN_Q_OVERFLOW;
                // The event carries the process id, not the thread id, so changes from any thread
                // of this process match.
                raw.causedBySelf = event->pid == self;
                parseInformation(event, raw);
                events.push_back(std::move(raw));
            }
        }
    }
    QString name() const override { return QStringLiteral("fanotify"); }

    // The key of a folder as events name it: its file system id and handle.
    static QByteArray handleKey(const QByteArray& folder, bool followLink)
    {
        std::vector<char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
        auto* handle = reinterpret_cast<file_handle*>(storage.data());
        // Holds the room available going in and the handle's real size coming out; key() relies on
        // the latter.
        handle->handle_bytes = MAX_HANDLE_SZ;
        int mountID = 0;
        // This call leaves a link unfollowed unless told otherwise, the reverse of fanotify_mark,
        // hence the opposite sense of the flag.
        if (::name_to_handle_at(AT_FDCWD, folder.constData(), handle, &mountID, followLink ? AT_SYMLINK_FOLLOW : 0)
            != 0)
            return {};
        struct statfs fileSystem { };
        if (::statfs(folder.constData(), &fileSystem) != 0)
            return {};
        return key(&fileSystem.f_fsid, handle);
    }

private:
    explicit FanotifySource(int fd)
        : m_fd(fd)
    { }

    // Joins file system id, handle type and handle bytes. The id is needed because two file
    // systems may use equal handles. With an 8-byte id, a 4-byte type and an 8-byte handle the key
    // is 20 bytes long.
    static QByteArray key(const void* fileSystemID, const file_handle* handle)
    {
        QByteArray result(static_cast<const char*>(fileSystemID), sizeof(fsid_t));
        result.append(reinterpret_cast<const char*>(&handle->handle_type), sizeof handle->handle_type);
        result.append(reinterpret_cast<const char*>(handle->f_handle), static_cast<qsizetype>(handle->handle_bytes));
        return result;
    }

    // Walks the information records that follow the event's metadata and takes key and name from
    // the first one that identifies a folder. Without such a record the key stays empty and
    // process finds no watch for the event.
    static void parseInformation(const fanotify_event_metadata* event, RawEvent& raw)
    {
        const char* start = reinterpret_cast<const char*>(event) + event->metadata_len;
        const char* end = reinterpret_cast<const char*>(event) + event->event_len;
        while (start + static_cast<qsizetype>(sizeof(fanotify_event_info_header)) <= end) {
            const auto* header = reinterpret_cast<const fanotify_event_info_header*>(start);
            // A record of length zero would keep the walk on the same spot forever.
            if (header->len == 0)
                return;
            if (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME || header->info_type == FAN_EVENT_INFO_TYPE_DFID) {
                const auto* information = reinterpret_cast<const fanotify_event_info_fid*>(start);
                const auto* handle = reinterpret_cast<const file_handle*>(information->handle);
                raw.key = key(&information->fsid, handle);
                if (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
                    // The name follows directly after the handle's bytes; the search for its end
                    // stops at the end of the event.
                    const char* name = reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
                    raw.name = QByteArray(name, static_cast<qsizetype>(::strnlen(name, end - name)));
                    // The folder itself.
                    if (raw.name == ".")
                        raw.name.clear();
                }
                return;
            }
            start += header->len;
        }
    }

    int m_fd;
};

// Several bits can arrive in one mask and each adds its flag: IN_CREATE with IN_ATTRIB gives
// created and metadata changed together. The self bits add nothing here, as process handles them
// on its own.
std::uint32_t actionFlags(std::uint32_t mask)
{
    std::uint32_t flags = 0;
    if (mask & IN_CREATE)
        flags |= ZRFSEventFlagItemCreated;
    if (mask & IN_DELETE)
        flags |= ZRFSEventFlagItemRemoved;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO))
        flags |= ZRFSEventFlagItemRenamed;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE))
        flags |= ZRFSEventFlagItemModified;
    if (mask & IN_ATTRIB)
        flags |= ZRFSEventFlagItemInodeMetaMod;
    return flags;
}

// What the item is now; what the event said when it is gone.
std::uint32_t kindFlags(const QByteArray& path, bool reportedAsFolder)
{
    struct stat status { };
    // lstat, so that a link is reported as a link and not as what it points to. Anything else that
    // is not a folder, such as a socket, counts as a file.
    if (::lstat(path.constData(), &status) != 0)
        return reportedAsFolder ? ZRFSEventFlagItemIsDir : ZRFSEventFlagItemIsFile;
    if (S_ISLNK(status.st_mode))
        return ZRFSEventFlagItemIsSymlink;
    return S_ISDIR(status.st_mode) ? ZRFSEventFlagItemIsDir : ZRFSEventFlagItemIsFile;
}

// Gives "/a" for "/a/b" and "/" for "/a". The parent of "/" is "/" again, so a loop going upwards
// must stop there itself. Expects a cleaned path without a trailing slash.
QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Keeps entries of the top folder at "/etc" rather than "//etc", which would not match the same
// path written elsewhere.
QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Shared by all streams of the process, so the warning about ignoreSelf appears once however many
// are started; atomic because streams may start on different threads.
std::atomic<bool> warnedAboutSelf = false;

} // namespace

struct ZRFSEventStream::Private {
    // One kernel watch with every role its folder plays. A folder can be part of a tree, hold
    // watched items and lie above a watched folder at once, since the kernel gives all of these
    // the same key.
    struct Watch {
        // Events are reported below this path. A tree walk sets it; the other roles fill it in
        // only when it is still empty.
        QByteArray path;
        // Watched as part of a tree; `isRoot` for a watched folder itself.
        bool tree = false;
        bool isRoot = false;
        // Names of watched items (files, or paths that do not exist yet) in it.
        QSet<QByteArray> items;
        // Watched folders below it (indices into roots) whose move it reports.
        std::vector<int> ancestorOf;
    };
    struct Root {
        QByteArray path;
    };

    Options options;
    // Called without the mutex held, so it may call back into takePending or description.
    Sink sink;
    std::unique_ptr<EventSource> source;
    // An eventfd that the stream's destructor writes to, to wake the thread from a poll without a
    // timeout.
    int wakeFd = -1;

    mutable std::mutex mutex;
    QHash<QByteArray, Watch> watches;
    // Only appended to while setting up, as the indices in ancestorOf point into it. A path that
    // could not be watched keeps its place.
    std::vector<Root> roots;
    Batch pending;
    // Position of each path in pending. It holds because pending only grows at the end or is
    // emptied as a whole in take().
    QHash<QString, std::size_t> pendingIndex;
    // Set exactly while pending holds something: the first report sets it, take() clears it.
    std::optional<Clock::time_point> deadline;
    bool emitting = true;
    bool warnedAboutWatchLimit = false;

    // Atomic because the loop reads it without the mutex.
    std::atomic<bool> stopping = false;
    std::thread thread;

    ~Private()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Merges by path: a file created and then written within one batch yields a single record with
    // both flags, at the position of its first report. Flags of 0 are valid and say only that
    // something in the folder changed. The mutex must be held.
    void report(const QByteArray& path, std::uint32_t flags)
    {
        if (!emitting)
            return;
        const QString name = QFile::decodeName(path);
        const auto found = pendingIndex.constFind(name);
        if (found != pendingIndex.cend()) {
            pending[found.value()].flags |= flags;
        } else {
            pendingIndex.insert(name, pending.size());
            pending.push_back({name, flags});
        }
        // Later reports do not push the deadline back. With a latency of 3 s, changes at 0 s and 2
        // s both go out at about 3 s, so a steady stream of changes cannot hold a batch back
        // forever.
        if (!deadline)
            deadline = Clock::now()
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.latency));
    }

    Batch take()
    {
        Batch batch = std::move(pending);
        // A moved-from vector is valid but its contents are unspecified, so it is emptied
        // explicitly.
        pending.clear();
        pendingIndex.clear();
        deadline.reset();
        return batch;
    }

    QByteArray watchFolder(const QByteArray& folder, std::uint32_t mask, bool followLink)
    {
        const QByteArray key = source->addWatch(folder, mask, followLink);
        // errno means something only after a failure, so the empty key is tested first. ENOSPC is
        // how the kernel reports the limit; a large tree would run into it for folder after
        // folder, hence one warning per stream.
        if (key.isEmpty() && errno == ENOSPC && !warnedAboutWatchLimit) {
            warnedAboutWatchLimit = true;
            ZRLogWarning(QStringLiteral("Too many folders to watch (the system's limit of watches is reached); "
                                        "changes below %1 may go unnoticed")
                             .arg(QFile::decodeName(folder)));
        }
        return key;
    }

    // Watches the folder and every folder below it; links are not followed,
    // and a folder reached twice (a bind mount) is watched once. `found`
    // receives every entry below `top` with whether it is a folder.
    bool watchTree(const QByteArray& top, bool isRoot, std::vector<std::pair<QByteArray, bool>>* found)
    {
        // Only the top decides the answer; a subfolder that cannot be watched or listed is passed
        // over.
        bool watchedTop = false;
        std::vector<QByteArray> stack{top};
        std::set<std::pair<dev_t, ino_t>> seen;
        while (!stack.empty()) {
            const QByteArray folder = stack.back();
            stack.pop_back();
            // Only a root given by the caller may itself be a link.
            const bool follow = isRoot && folder == top;
            struct stat status { };
            if ((follow ? ::stat(folder.constData(), &status) : ::lstat(folder.constData(), &status)) != 0
                || !S_ISDIR(status.st_mode) || !seen.insert({status.st_dev, status.st_ino}).second)
                continue;
            // Watched before it is listed. The other way round, an entry made between the two
            // steps would be neither listed nor reported; this way it may at worst turn up twice,
            // which report() merges.
            const QByteArray key = watchFolder(folder, folderMask, follow);
            if (key.isEmpty())
                continue;
            Watch& watch = watches[key];
            watch.path = folder;
            watch.tree = true;
            // Stays set once set, so a root that is reached again as a subfolder of another root
            // remains a root.
            watch.isRoot = watch.isRoot || follow;
            watchedTop = watchedTop || folder == top;

            DIR* directory = ::opendir(folder.constData());
            if (!directory)
                continue;
            while (const dirent* entry = ::readdir(directory)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                const QByteArray child = join(folder, QByteArray(entry->d_name));
                bool isFolder = entry->d_type == DT_DIR;
                // Some file systems leave the type out of the listing, so it has to be asked for.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat childStatus { };
                    isFolder = ::lstat(child.constData(), &childStatus) == 0 && S_ISDIR(childStatus.st_mode);
                }
                if (found)
                    found->emplace_back(child, isFolder);
                if (isFolder)
                    stack.push_back(child);
            }
            ::closedir(directory);
        }
        return watchedTop;
    }

    // A folder that moved away or was removed: its watches no longer stand
    // for their paths.
    void forgetTree(const QByteArray& top)
    {
        // The slash keeps "/a/bc" in place when "/a/b" is forgotten.
        const QByteArray prefix = top + '/';
        for (auto it = watches.begin(); it != watches.end();) {
            Watch& watch = it.value();
            if (watch.tree && !watch.isRoot && (watch.path == top || watch.path.startsWith(prefix))) {
                // A watch that also holds items or reports for a root below it loses only its tree
                // role; removing it would silence those other roles.
                if (watch.items.isEmpty() && watch.ancestorOf.empty()) {
                    source->removeWatch(it.key(), watch.path);
                    it = watches.erase(it);
                    continue;
                }
                watch.tree = false;
            }
            ++it;
        }
    }

    // Turns each given path into watches and answers whether at least one succeeded; a failing
    // path is logged and the others go on. Runs before the thread exists and so takes no lock.
    bool setUp()
    {
        bool watchedAny = false;
        for (const QString& given : std::as_const(options.paths)) {
            // Absolute and cleaned, because parentOf, join and the prefix test in forgetTree all
            // compare plain text.
            QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(given).absoluteFilePath()));
            const int rootIndex = static_cast<int>(roots.size());
            roots.push_back({path});
            struct stat status { };
            if (::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
                if (!watchTree(path, true, nullptr)) {
                    ZRLogError(QStringLiteral("Cannot watch folder %1: %2")
                                   .arg(given, QString::fromLocal8Bit(std::strerror(errno))));
                    continue;
                }
                watchedAny = true;
                if (!options.fileEvents) {
                    // At folder level a move of any folder above counts as a change of the root.
                    // For /home/u/docs this watches /home/u, /home and / for moving away; the test
                    // at the end lets / itself be included.
                    for (QByteArray above = parentOf(path);; above = parentOf(above)) {
                        const QByteArray key = watchFolder(above, ancestorMask, true);
                        if (!key.isEmpty()) {
                            Watch& watch = watches[key];
                            if (watch.path.isEmpty())
                                watch.path = above;
                            watch.ancestorOf.push_back(rootIndex);
                        }
                        if (above == "/")
                            break;
                    }
                }
                continue;
            }
            // A file, or something that is not there yet: watched through its
            // folder.
            const QByteArray folder = parentOf(path);
            const QByteArray key = watchFolder(folder, folderMask, true);
            if (key.isEmpty()) {
                ZRLogError(
                    QStringLiteral("Cannot watch %1: %2").arg(given, QString::fromLocal8Bit(std::strerror(errno))));
                continue;
            }
            Watch& watch = watches[key];
            if (watch.path.isEmpty())
                watch.path = folder;
            // For /a/b.txt the folder /a is watched and "b.txt" remembered, so events of its
            // neighbours can be told apart by name.
            watch.items.insert(path.mid(path.lastIndexOf('/') + 1));
            watchedAny = true;
        }
        return watchedAny;
    }

    // Turns one raw event into reports and keeps the watches in step with the folders. Must be
    // called with the mutex held, in the order the events arrived.
    void process(const RawEvent& raw)
    {
        if (raw.overflow) {
            // Nobody knows what was lost, so every root is reported for a full rescan.
            for (const Root& root : roots)
                report(root.path, ZRFSEventFlagMustScanSubDirs | ZRFSEventFlagKernelDropped);
            return;
        }
        const auto found = watches.find(raw.key);
        // Events may still be queued for a watch that was given up meanwhile; they are dropped.
        if (found == watches.end())
            return;
        // The kernel has already removed this watch, for example because its folder was deleted,
        // so only our record of it goes.
        if (raw.mask & IN_IGNORED) {
            watches.erase(found);
            return;
        }
        // A copy, because forgetTree and watchTree below change the table and would invalidate a
        // reference into it.
        const Watch watch = found.value();
        // Watches follow this process's own changes too; only the report is
        // left out.
        emitting = !(raw.causedBySelf && options.ignoreSelf);

        if (raw.mask & IN_UNMOUNT) {
            report(watch.path, ZRFSEventFlagUnmount);
            return;
        }
        const bool isFolder = raw.mask & IN_ISDIR;
        if (raw.name.isEmpty()) {
            if (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The path reported is that of the watched root, not of the folder above it that
                // moved.
                for (const int root : watch.ancestorOf)
                    report(roots[static_cast<std::size_t>(root)].path, ZRFSEventFlagRootChanged);
                // A subfolder that goes away is not reported here, as the watch on its parent
                // reports it by name.
                if (watch.tree && watch.isRoot) {
                    if (options.fileEvents)
                        report(watch.path,
                            ((raw.mask & IN_DELETE_SELF) ? ZRFSEventFlagItemRemoved : ZRFSEventFlagItemRenamed)
                                | ZRFSEventFlagItemIsDir);
                    else
                        report(watch.path, ZRFSEventFlagRootChanged);
                }
            } else if (watch.tree) {
                report(watch.path, options.fileEvents ? actionFlags(raw.mask) | ZRFSEventFlagItemIsDir : 0);
            }
            return;
        }

        const QByteArray item = join(watch.path, raw.name);
        if (watch.tree) {
            std::vector<std::pair<QByteArray, bool>> created;
            // Forgetting comes before watching: on a rename inside the tree the old paths go
            // first, then the walk records the folder under its new name.
            if (isFolder && (raw.mask & IN_MOVED_FROM))
                forgetTree(item);
            if (isFolder && (raw.mask & (IN_CREATE | IN_MOVED_TO)))
                watchTree(item, false, &created);
            if (options.fileEvents) {
                report(item, actionFlags(raw.mask) | kindFlags(item, isFolder));
                // Whatever was made inside before the new folder was watched.
                for (const auto& [path, entryIsFolder] : created)
                    report(path, ZRFSEventFlagItemCreated | kindFlags(path, entryIsFolder));
            } else {
                // At folder level the containing folder is named, not the item. If /a/n appears
                // already holding a file x and a folder d, the reports are /a, /a/n and /a/n/d; x
                // is covered by /a/n.
                report(watch.path, 0);
                if (!created.empty())
                    report(item, 0);
                for (const auto& [path, entryIsFolder] : created) {
                    if (entryIsFolder)
                        report(path, 0);
                }
            }
        }
        // Items get their own flags at either level. When the folder is also part of a tree at
        // file level, this merges into the record just made.
        if (watch.items.contains(raw.name))
            report(item, actionFlags(raw.mask) | kindFlags(item, isFolder));
    }

    void readAndProcess()
    {
        std::vector<RawEvent> events;
        source->read(events);
        for (const RawEvent& event : events)
            process(event);
        // The last event may have been one of this process and left reporting switched off.
        emitting = true;
    }

    // The thread's loop: sleeps until events, a wake-up or the deadline, processes under the
    // mutex, then hands a due batch over outside it.
    void run()
    {
        while (!stopping) {
            int timeout = -1;
            {
                const std::lock_guard lock(mutex);
                if (deadline) {
                    const auto left
                        = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                    // Without a deadline the wait is unlimited. A deadline already past gives 0,
                    // so poll returns at once; the upper bound keeps the value within an int, and
                    // a longer wait simply goes round the loop again.
                    timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
                }
            }
            pollfd descriptors[2] = {{source->descriptor(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(descriptors, 2, timeout);
            // An interrupted poll leaves both revents at their initial 0, so the pass merely
            // checks the deadline.
            if (ready < 0 && errno != EINTR) {
                ZRLogError(
                    QStringLiteral("Watching files failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                return;
            }
            if (descriptors[1].revents & POLLIN) {
                eventfd_t value = 0;
                ::eventfd_read(wakeFd, &value);
            }
            if (stopping)
                return;
            Batch batch;
            {
                const std::lock_guard lock(mutex);
                // takePending may have emptied the queue since poll returned; the non-blocking
                // read then yields nothing.
                if (descriptors[0].revents & POLLIN)
                    readAndProcess();
                if (deadline && Clock::now() >= *deadline)
                    batch = take();
            }
            if (!batch.empty())
                sink(std::move(batch));
        }
    }
};

ZRFSEventStream::ZRFSEventStream(std::unique_ptr<Private> d)
    : d(std::move(d))
{ }

// The thread is started last, once source, watches and wake descriptor stand, because the loop
// uses them all. Any failure before that answers null and releases what was set up.
std::unique_ptr<ZRFSEventStream> ZRFSEventStream::start(const Options& options, Sink sink)
{
    auto d = std::make_unique<Private>();
    d->options = options;
    d->sink = std::move(sink);
    if (options.ignoreSelf) {
        d->source = FanotifySource::make();
        // File handles are not available on every file system; without them
        // the watch falls back to inotify.
        if (d->source && !d->setUp()) {
            // The keys belong to the source that made them, and setUp numbers the roots from the
            // current size, so both start empty for the second attempt.
            d->watches.clear();
            d->roots.clear();
            d->source.reset();
        }
        if (!d->source && !warnedAboutSelf.exchange(true))
            ZRLogWarning(QStringLiteral("This system cannot tell which process changed a file; "
                                        "changes made by this process are reported too"));
    }
    if (!d->source) {
        d->source = InotifySource::make();
        if (!d->source || !d->setUp())
            return nullptr;
    }
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d->wakeFd < 0)
        return nullptr;
    // Points to the heap object, whose address stays the same when its owner moves into the
    // stream.
    Private* raw = d.get();
    d->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<ZRFSEventStream>(new ZRFSEventStream(std::move(d)));
}

ZRFSEventStream::~ZRFSEventStream()
{
    // Set before the wake-up, so that the woken loop sees it. The join must finish before the
    // private state goes, since the thread uses it. The stream must not be destroyed from inside
    // its sink, which runs on the thread joined here. Whatever is still pending is dropped.
    d->stopping = true;
    ::eventfd_write(d->wakeFd, 1);
    if (d->thread.joinable())
        d->thread.join();
}

ZRFSEventStream::Batch ZRFSEventStream::takePending()
{
    const std::lock_guard lock(d->mutex);
    // Runs on the caller's thread; the mutex keeps the stream's thread from reading or processing
    // meanwhile. Taking the batch also clears the deadline, so the same records are not handed to
    // the sink later.
    d->readAndProcess();
    return d->take();
}

QString ZRFSEventStream::description() const
{
    const std::lock_guard lock(d->mutex);
    return QStringLiteral("%1 watch of (%2) at %3 level, %4 folders watched, latency %5 s")
        .arg(d->source->name(), d->options.paths.join(QStringLiteral(", ")),
            d->options.fileEvents ? QStringLiteral("file") : QStringLiteral("folder"))
        .arg(d->watches.size())
        .arg(d->options.latency);
}
