/*
 * Keeps two records in the standard user defaults: a mark for the file whose text is being read,
 * and a list of files not to be read again while unchanged. setURLOfFileLastIndexed() sets and
 * removes the mark around a reading. markMostRecentlyIndexedFileAsCrashing() moves a leftover mark
 * onto the list, so it must run before another file is marked, which would overwrite it. Both
 * records use the same entry form, and hasFileAtURLPreviouslyCrashedSearchKit() compares a listed
 * entry with the file on disk.
 */
#include "ZRFoundation/fulltext/ZRSearchKitBlacklister.h"

#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

namespace {

// These names are part of the stored data: entries written earlier are found by them, so changing
// one would make those entries unreadable.
const QString crashEntryPathKey = QStringLiteral("path");
const QString crashEntrySizeKey = QStringLiteral("size");
const QString crashEntryModifiedKey = QStringLiteral("modified");

// Changes of the list read, change and write it: one at a time in a process.
std::mutex crashListMutex;

// The file's path, size and modification time (milliseconds since the epoch)
// as they are now; a missing file has neither size nor time.
QVariantMap crashEntryOfFile(const QString& path)
{
    QVariantMap entry{{crashEntryPathKey, path}};
    const QFileInfo info(path);
    // An entry made while the file is missing holds the path alone, and
    // hasFileAtURLPreviouslyCrashedSearchKit() then matches it by path whatever the file's later
    // size or time.
    if (info.exists()) {
        entry.insert(crashEntrySizeKey, qint64(info.size()));
        entry.insert(crashEntryModifiedKey, info.lastModified().toMSecsSinceEpoch());
    }
    return entry;
}

// A stored entry as a map: a bare path (the older form) has the path alone.
QVariantMap crashEntryOfValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return {{crashEntryPathKey, value.toString()}};
    const QVariantMap map = value.toMap();
    // A value without a usable path becomes an empty map, which callers see as an empty path or an
    // invalid URL and leave out.
    if (map.value(crashEntryPathKey).toString().isEmpty())
        return {};
    return map;
}

QString crashEntryPath(const QVariant& value)
{
    return crashEntryOfValue(value).value(crashEntryPathKey).toString();
}

QUrl crashEntryURL(const QVariant& value)
{
    const QString path = crashEntryPath(value);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString crashURLsText(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& url : urls)
        texts.append(url.toString());
    return QStringLiteral("(%1)").arg(texts.join(QStringLiteral(", ")));
}

// The caller must hold crashListMutex, so that nothing changes the list between its reading and
// this write. Locking here as well would deadlock, since std::mutex is not recursive.
void storeCrashEntries(const QVariantList& entries)
{
    QList<QUrl> urls;
    for (const QVariant& entry : entries)
        urls.append(crashEntryURL(entry));
    ZRUserDefaults::standardUserDefaults()->setArray(entries, ZRSearchKitBlacklister::crashListKey);
    ZRLogInfo(QStringLiteral("Updated files which have crashed SearchKit: %1").arg(crashURLsText(urls)));
}

void addCrashEntry(const QVariantMap& entry)
{
    const QString path = entry.value(crashEntryPathKey).toString();
    const std::lock_guard lock(crashListMutex);
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->synchronize();
    QVariantList entries;
    for (const QVariant& stored : defaults->arrayForKey(ZRSearchKitBlacklister::crashListKey)) {
        // Keeps one entry per path, the newest last: adding A to the list A, B gives B, A.
        if (crashEntryPath(stored) != path)
            entries.append(stored);
    }
    entries.append(entry);
    ZRLogError(QStringLiteral("Marking file as previously crashing SearchKit. Will not attempt to index again: %1")
                   .arg(QUrl::fromLocalFile(path).toString()));
    storeCrashEntries(entries);
}

} // namespace

QUrl ZRSearchKitBlacklister::URLOfFileLastIndexed()
{
    const QVariant stored = ZRUserDefaults::standardUserDefaults()->objectForKey(beingIndexedKey);
    if (!stored.isValid())
        return {};
    // The mark is the file's entry; a URL text alone is read too.
    if (stored.typeId() == QMetaType::QString)
        return QUrl(stored.toString());
    return crashEntryURL(stored);
}

void ZRSearchKitBlacklister::setURLOfFileLastIndexed(const QUrl& url)
{
    ZRLogInfo(QStringLiteral("Marking file currently being indexed: %1")
                  .arg(url.isValid() ? url.toString() : QStringLiteral("(null)")));
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    if (!url.isValid() || !url.isLocalFile()) {
        defaults->removeObjectForKey(beingIndexedKey);
        return;
    }
    // The defaults write the file before the setter returns: the mark is on
    // disk before the file is opened.
    defaults->setDictionary(crashEntryOfFile(url.toLocalFile()), beingIndexedKey);
}

void ZRSearchKitBlacklister::markMostRecentlyIndexedFileAsCrashing()
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->synchronize();
    const QVariant stored = defaults->objectForKey(beingIndexedKey);
    if (!stored.isValid())
        return;
    QVariantMap entry;
    if (stored.typeId() == QMetaType::QString) {
        const QUrl url(stored.toString());
        if (url.isLocalFile())
            entry = {{crashEntryPathKey, url.toLocalFile()}};
    } else {
        // The entry is taken as recorded, not read afresh from the file, so a file changed since
        // the mark was set no longer matches and is tried again.
        entry = crashEntryOfValue(stored);
    }
    if (!entry.isEmpty())
        addCrashEntry(entry);
    // Removed only after the list is stored. If the process ends in between, the next start moves
    // the same mark again, and addCrashEntry() replaces the entry instead of doubling it.
    setURLOfFileLastIndexed(QUrl());
}

void ZRSearchKitBlacklister::markURLAsPreviouslyCrashingSearchKit(const QUrl& url)
{
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return;
    addCrashEntry(crashEntryOfFile(url.toLocalFile()));
}

QList<QUrl> ZRSearchKitBlacklister::URLsOfFilesWhichCrashedSearchKit()
{
    QList<QUrl> urls;
    for (const QVariant& stored : ZRUserDefaults::standardUserDefaults()->arrayForKey(crashListKey)) {
        const QUrl url = crashEntryURL(stored);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

void ZRSearchKitBlacklister::setURLsOfFilesWhichCrashedSearchKit(const QList<QUrl>& urls)
{
    QVariantList entries;
    QStringList paths;
    for (const QUrl& url : urls) {
        // Of several URLs with the same path the first is kept; URLs that are not local files are
        // skipped.
        if (!url.isLocalFile() || paths.contains(url.toLocalFile()))
            continue;
        paths.append(url.toLocalFile());
        entries.append(crashEntryOfFile(url.toLocalFile()));
    }
    const std::lock_guard lock(crashListMutex);
    storeCrashEntries(entries);
}

bool ZRSearchKitBlacklister::hasFileAtURLPreviouslyCrashedSearchKit(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->synchronize();
    for (const QVariant& stored : defaults->arrayForKey(crashListKey)) {
        const QVariantMap entry = crashEntryOfValue(stored);
        if (entry.value(crashEntryPathKey).toString() != path)
            continue;
        // With neither size nor time there is nothing to compare, so the path alone decides.
        if (!entry.contains(crashEntrySizeKey) && !entry.contains(crashEntryModifiedKey))
            return true;
        // Both values must match: an entry of 1000 bytes no longer holds once the file has 1200.
        // For a file now missing both lookups give an invalid value, which differs from a recorded
        // one.
        const QVariantMap now = crashEntryOfFile(path);
        return now.value(crashEntrySizeKey) == entry.value(crashEntrySizeKey)
            && now.value(crashEntryModifiedKey) == entry.value(crashEntryModifiedKey);
    }
    return false;
}

void ZRSearchKitBlacklister::clearCrashList()
{
    // Taken so that a running addCrashEntry() cannot write back the list it read before the
    // clearing. The mark of the file being indexed is left alone.
    const std::lock_guard lock(crashListMutex);
    ZRUserDefaults::standardUserDefaults()->removeObjectForKey(crashListKey);
    ZRLogInfo(QStringLiteral("Updated files which have crashed SearchKit: ()"));
}
