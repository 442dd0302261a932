#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The files that a process was extracting text from when it ended, kept in
// the standard user defaults so that a file which takes the indexer down is
// not tried again at every start.
//
// Before a file's text is read, its path, size and modification time are
// written as the mark of the file being indexed; the mark goes when the
// reading ends. A mark still there when a process starts means the previous
// one ended inside the reading (a crash, but also a logout or the system
// ending it for memory), and moves onto the crash list. A listed file is
// refused only while its size and modification time are those recorded: a
// changed file is tried again. The user's own rebuild of the indexes clears
// the list.
//
// Every method may be called from any thread and from several processes;
// each change is on disk before the method returns.
class ZRSearchKitBlacklister {
public:
    static inline const QString beingIndexedKey = QStringLiteral("ZRSpotlightControllerURLBeingIndexed");
    static inline const QString crashListKey = QStringLiteral("ZRSpotlightControllerURLsPreviouslyFailedIndexing");

    // The marked file's URL; invalid when no file is marked.
    static QUrl URLOfFileLastIndexed();
    // Marks the file (with its size and modification time as they are now);
    // an invalid URL removes the mark.
    static void setURLOfFileLastIndexed(const QUrl& url);
    // Moves a mark left behind onto the crash list, as it was recorded.
    static void markMostRecentlyIndexedFileAsCrashing();
    // Lists the file as it is now, replacing an earlier entry of its path.
    static void markURLAsPreviouslyCrashingSearchKit(const QUrl& url);
    // The listed files, as file URLs.
    static QList<QUrl> URLsOfFilesWhichCrashedSearchKit();
    // Replaces the list with the files as they are now.
    static void setURLsOfFilesWhichCrashedSearchKit(const QList<QUrl>& urls);
    // Whether the file is listed and has not changed since (an entry stored
    // with a path alone matches by its path).
    static bool hasFileAtURLPreviouslyCrashedSearchKit(const QUrl& url);
    // Empties the list.
    static void clearCrashList();
};
