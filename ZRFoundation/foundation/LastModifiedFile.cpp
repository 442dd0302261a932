/*
 * Finds the most recently modified entry below a folder, with its date and the older matches on
 * request. The entry function clears the outputs, lets one Walk collect accepted entries through
 * recursion, sorts them newest first and splits the first from the rest. The accepted list and the
 * caller's error pointer are shared by all levels of the recursion, so a Walk serves a single
 * search.
 */
#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include "ZRFoundation/foundation/PosixErrors.h"
#include "platform/core/ZRLog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace zr {

namespace {

struct Candidate {
    QString path;
    qint64 seconds = 0;
    long nanoseconds = 0;

    // Equal times are decided by path, the smaller one counting as newer, so "a.txt" precedes
    // "b.txt". std::sort does not keep the order of equal elements, so this makes the answer
    // repeatable.
    bool isNewerThan(const Candidate& other) const
    {
        if (seconds != other.seconds)
            return seconds > other.seconds;
        if (nanoseconds != other.nanoseconds)
            return nanoseconds > other.nanoseconds;
        return path < other.path;
    }
};

class Walk {
public:
    Walk(
        const std::function<bool(const QString&)>& matching, bool skipDirectories, bool skipDescendents, ZRError* error)
        : m_matching(matching)
        , m_skipDirectories(skipDirectories)
        , m_skipDescendents(skipDescendents)
        , m_error(error)
    { }

    // False when an entry could not be read, which spoils the whole answer.
    bool walk(const QString& folder)
    {
        DIR* listing = ::opendir(QFile::encodeName(folder).constData());
        if (!listing) {
            // Saved at once, because the calls that build and log the message may change errno.
            const int errorNumber = errno;
            const QString url = QUrl::fromLocalFile(folder).toString();
            ZRLogError(QStringLiteral("ERROR! Could not determine last modified date for file at URL '%1'").arg(url));
            zrSetError(
                m_error, detail::posixError(errorNumber, QStringLiteral("Could not list the folder “%1”").arg(folder)));
            // An unlistable folder does not stop the walk: the error is set, but entries found
            // elsewhere still count, so a URL can be returned together with an error.
            return true;
        }
        QStringList names;
        while (const dirent* entry = ::readdir(listing)) {
            const QString name = QFile::decodeName(entry->d_name);
            // Besides hidden entries this drops "." and "..", without which the recursion would
            // never end.
            if (!name.startsWith(QLatin1Char('.')))
                names.append(name);
        }
        ::closedir(listing);
        names.sort();

        for (const QString& name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            struct stat info { };
            // lstat judges a symbolic link itself, so a link to a folder counts as a file and is
            // not entered; links cannot lead the walk in circles.
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
                zrSetError(
                    m_error, detail::posixError(errno, QStringLiteral("Could not read the date of “%1”").arg(path)));
                return false;
            }
            const bool isFolder = S_ISDIR(info.st_mode);
            // The matcher gets the bare name, not the path. A folder it rejects is still descended
            // into below.
            if ((!isFolder || !m_skipDirectories) && (!m_matching || m_matching(name)))
                m_accepted.push_back({path, qint64(info.st_mtim.tv_sec), info.st_mtim.tv_nsec});
            if (isFolder && !m_skipDescendents && !walk(path))
                return false;
        }
        return true;
    }

    std::vector<Candidate>& accepted() { return m_accepted; }

private:
    // Held by reference, so the function must outlive the Walk.
    const std::function<bool(const QString&)>& m_matching;
    const bool m_skipDirectories;
    const bool m_skipDescendents;
    ZRError* m_error;
    std::vector<Candidate> m_accepted;
};

} // namespace

QUrl lastModifiedFileURLUnderDirectoryAtURL(const QUrl& directoryURL,
    const std::function<bool(const QString& name)>& matching, bool skipDirectories, bool skipDescendents,
    QDateTime* lastModifiedDate, QList<QUrl>* earlierModifiedMatchingFileURLs, ZRError* error)
{
    if (lastModifiedDate)
        *lastModifiedDate = QDateTime();
    if (earlierModifiedMatchingFileURLs)
        earlierModifiedMatchingFileURLs->clear();
    if (!directoryURL.isLocalFile()) {
        zrSetError(
            error, detail::posixError(EINVAL, QStringLiteral("“%1” is not a folder URL").arg(directoryURL.toString())));
        return {};
    }

    Walk walk(matching, skipDirectories, skipDescendents, error);
    QString folder = directoryURL.toLocalFile();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!walk.walk(folder) || walk.accepted().empty())
        return {};

    std::vector<Candidate>& accepted = walk.accepted();
    std::sort(
        accepted.begin(), accepted.end(), [](const Candidate& a, const Candidate& b) { return a.isNewerThan(b); });
    const Candidate& newest = accepted.front();
    // The date is cut to whole milliseconds: 5 s and 250999999 ns give 5250. Files less than a
    // millisecond apart are still sorted correctly but may show the same date.
    if (lastModifiedDate)
        *lastModifiedDate
            = QDateTime::fromMSecsSinceEpoch(newest.seconds * 1000 + newest.nanoseconds / 1000000, Qt::UTC);
    if (earlierModifiedMatchingFileURLs) {
        for (auto it = accepted.begin() + 1; it != accepted.end(); ++it)
            earlierModifiedMatchingFileURLs->append(QUrl::fromLocalFile(it->path));
    }
    return QUrl::fromLocalFile(newest.path);
}

} // namespace zr
