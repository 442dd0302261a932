/*
 * Searches folders on a background thread for entries with given names and tells the main thread
 * of each batch of finds and of the end. Names and scopes are set first; startQuery copies them
 * and launches the walk, which can happen once per object. The walk and the query share one state
 * block, guarded by a mutex, while an atomic flag cancels the walk between folders. The walk holds
 * the query only weakly, so dropping the last outside reference ends the search.
 */
#include "platform/fsevents/ZRMetadataQuery.h"

#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Owned jointly by the query and its walk, so it outlives the query when the destructor has to
// detach the thread. The mutex guards everything but the cancel flag and the thread.
struct ZRMetadataQuery::State {
    mutable std::mutex mutex;
    QStringList fileNames;
    QStringList searchScopes;
    QStringList results;
    bool started = false;
    // Set only when the walk reached its end; after a cancel it stays false.
    bool finished = false;
    bool stopped = false;
    std::atomic<bool> cancelled = false;
    std::thread walker;
};

namespace {

struct FolderEntry {
    QByteArray name;
    bool isFolder = false;
    bool isLink = false;
};

// The entries of a folder in name order, hidden ones left out; empty when it
// cannot be read.
std::vector<FolderEntry> listFolder(const QByteArray& folder)
{
    std::vector<FolderEntry> entries;
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return entries;
    while (const dirent* entry = ::readdir(directory)) {
        // This drops "." and ".." as well, which would otherwise lead the walk in circles.
        if (entry->d_name[0] == '.')
            continue;
        FolderEntry item;
        item.name = QByteArray(entry->d_name);
        unsigned char type = entry->d_type;
        // Not every file system gives the type in its listing. Asking without following links
        // keeps a link recognisable as one.
        if (type == DT_UNKNOWN) {
            struct stat status { };
            if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
        }
        item.isFolder = type == DT_DIR;
        item.isLink = type == DT_LNK;
        entries.push_back(std::move(item));
    }
    ::closedir(directory);
    // By bytes, so "B" comes before "a"; it makes the order of finds independent of the order on
    // disk.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

// Goes breadth first: folders are taken from the front and their subfolders added at the back, so
// finds near the scopes come first.
void walk(const std::weak_ptr<ZRMetadataQuery>& query, const std::shared_ptr<ZRMetadataQuery::State>& state,
    const QSet<QByteArray>& names, const QStringList& scopes)
{
    const auto post = [&query](const QString& name) {
        // The query is held only for the moment of posting; once it is gone nothing is posted.
        if (const std::shared_ptr<ZRMetadataQuery> strong = query.lock())
            ZRNotificationCenter::defaultCenter().postOnMainThread(name, ZRObjectReference::variant(strong));
    };

    std::deque<std::pair<QByteArray, int>> pending;
    for (const QString& scope : scopes)
        pending.emplace_back(QFile::encodeName(QDir::cleanPath(scope)), 0);
    // By device and inode: a folder mounted twice is walked once.
    std::set<std::pair<dev_t, ino_t>> visited;

    while (!pending.empty()) {
        if (state->cancelled)
            return;
        // Moved out before the pop, which destroys the element.
        const auto [folder, depth] = std::move(pending.front());
        pending.pop_front();

        struct stat status { };
        // Follows links, so a scope may itself be a link, while links met during the walk are
        // never queued.
        if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        if (!visited.insert({status.st_dev, status.st_ino}).second)
            continue;

        const std::vector<FolderEntry> entries = listFolder(folder);
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        QStringList found;
        bool holdsMatchingFile = false;
        for (const FolderEntry& entry : entries) {
            if (entry.isLink || !names.contains(entry.name))
                continue;
            found.append(QFile::decodeName(prefix + entry.name));
            if (!entry.isFolder)
                holdsMatchingFile = true;
        }
        // A folder that holds a matching file is not searched deeper: with "a.txt" found in /s/x,
        // /s/x/y is never visited. A matching folder does not stop the search beside it, but is
        // not entered itself. Scopes have depth 0, and folders at the maximum depth are still
        // listed.
        if (!holdsMatchingFile && depth < ZRMetadataQuery::maximumDepth) {
            for (const FolderEntry& entry : entries) {
                if (entry.isFolder && !entry.isLink && !names.contains(entry.name))
                    pending.emplace_back(prefix + entry.name, depth + 1);
            }
        }
        if (!found.isEmpty()) {
            {
                // Released before posting, and the finds are stored first, so a receiver that asks
                // for the results gets them.
                const std::lock_guard lock(state->mutex);
                state->results.append(found);
            }
            post(ZRMetadataQueryGatheringProgressNotification);
        }
    }

    {
        const std::lock_guard lock(state->mutex);
        // stopQuery sets the flag under the same mutex, so a walk stopped before this point
        // neither counts as finished nor announces its end.
        if (state->cancelled)
            return;
        state->finished = true;
    }
    post(ZRMetadataQueryDidFinishGatheringNotification);
}

} // namespace

ZRMetadataQuery::ZRMetadataQuery()
    : d(std::make_shared<State>())
{ }

std::shared_ptr<ZRMetadataQuery> ZRMetadataQuery::create()
{
    // startQuery calls weak_from_this, which works only for an object owned by a shared pointer.
    return std::shared_ptr<ZRMetadataQuery>(new ZRMetadataQuery());
}

ZRMetadataQuery::~ZRMetadataQuery()
{
    // A thread object still joinable at its destruction would end the process, hence the join or
    // detach below.
    d->cancelled = true;
    if (!d->walker.joinable())
        return;
    // The walk itself may hold the last reference for a moment while it posts.
    if (d->walker.get_id() == std::this_thread::get_id())
        d->walker.detach();
    else
        d->walker.join();
}

QStringList ZRMetadataQuery::fileNames() const
{
    const std::lock_guard lock(d->mutex);
    return d->fileNames;
}

void ZRMetadataQuery::setFileNames(const QStringList& names)
{
    // The walk uses its own copy, so a change after startQuery does not reach it.
    const std::lock_guard lock(d->mutex);
    d->fileNames = names;
}

QStringList ZRMetadataQuery::searchScopes() const
{
    const std::lock_guard lock(d->mutex);
    return d->searchScopes;
}

void ZRMetadataQuery::setSearchScopes(const QStringList& folders)
{
    const std::lock_guard lock(d->mutex);
    d->searchScopes = folders;
}

QStringList ZRMetadataQuery::defaultSearchScopes()
{
    QStringList scopes{QDir::homePath()};
    if (const passwd* user = ::getpwuid(::getuid())) {
        const QString name = QFile::decodeName(user->pw_name);
        // Removable drives are commonly mounted below one of these, in a folder named after the
        // user; only those that exist are added.
        for (const QString& mounts : {QStringLiteral("/media/"), QStringLiteral("/run/media/")}) {
            if (QFileInfo(mounts + name).isDir())
                scopes.append(mounts + name);
        }
    }
    return scopes;
}

bool ZRMetadataQuery::startQuery()
{
    QSet<QByteArray> names;
    QStringList scopes;
    {
        const std::lock_guard lock(d->mutex);
        // False without names or on a second call; the flag is never reset, so a stopped query
        // cannot be started again.
        if (d->started || d->fileNames.isEmpty())
            return false;
        d->started = true;
        for (const QString& name : std::as_const(d->fileNames))
            names.insert(QFile::encodeName(name));
        // An empty list of scopes means the default ones, not an empty search.
        scopes = d->searchScopes.isEmpty() ? defaultSearchScopes() : d->searchScopes;
    }
    d->walker = std::thread(walk, weak_from_this(), d, names, scopes);
    return true;
}

void ZRMetadataQuery::stopQuery()
{
    {
        const std::lock_guard lock(d->mutex);
        if (!d->started || d->stopped)
            return;
        d->stopped = true;
        d->cancelled = true;
    }
    // Joined after the mutex is released, because the walk needs it to store finds and to finish;
    // waiting with it held would block both for good. A thread cannot join itself, hence the
    // second test. Finds made so far remain available.
    if (d->walker.joinable() && d->walker.get_id() != std::this_thread::get_id())
        d->walker.join();
}

bool ZRMetadataQuery::isStarted() const
{
    const std::lock_guard lock(d->mutex);
    return d->started;
}

bool ZRMetadataQuery::isGathering() const
{
    const std::lock_guard lock(d->mutex);
    return d->started && !d->finished && !d->stopped;
}

bool ZRMetadataQuery::isStopped() const
{
    const std::lock_guard lock(d->mutex);
    return d->stopped;
}

QStringList ZRMetadataQuery::results() const
{
    const std::lock_guard lock(d->mutex);
    // A copy, so the caller's list stays unchanged while the walk adds more; during gathering it
    // holds what was found up to now.
    return d->results;
}

int ZRMetadataQuery::resultCount() const
{
    const std::lock_guard lock(d->mutex);
    return static_cast<int>(d->results.size());
}
