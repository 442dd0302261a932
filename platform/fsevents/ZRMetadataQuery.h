#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Posted on the default notification centre, on the main thread, with the
// query (ZRObjectReference of std::shared_ptr<ZRMetadataQuery>) as object.
// Progress: new results were found while gathering. Finish: the walk is over
// (not posted after stopQuery()). Update: a change after gathering; a walk
// gathers once, so this query never posts it (the name is for observers that
// are written for live queries too).
inline const QString ZRMetadataQueryGatheringProgressNotification
    = QStringLiteral("ZRMetadataQueryGatheringProgressNotification");
inline const QString ZRMetadataQueryDidFinishGatheringNotification
    = QStringLiteral("ZRMetadataQueryDidFinishGatheringNotification");
inline const QString ZRMetadataQueryDidUpdateNotification = QStringLiteral("ZRMetadataQueryDidUpdateNotification");

// Finds files and folders by name below a set of folders, on a thread of its
// own, reporting as it goes. It stands in for a desktop search index, which
// this platform does not have, by walking the folders:
// - breadth first, entries in name order, so the nearest items come first and
//   two walks of the same tree report the same order;
// - at most `maximumDepth` folders below a scope folder;
// - hidden entries (names beginning with ".") are neither matched nor entered,
//   nor are unreadable folders; symbolic links are never followed and a folder
//   reached twice (through a bind mount) is walked once, so there are no loops;
// - a matching folder is reported but not entered, and neither are the other
//   folders beside a matching file: both are items of their own (a library and
//   its attached files), not places that hold more of them.
class ZRMetadataQuery : public std::enable_shared_from_this<ZRMetadataQuery> {
public:
    static constexpr int maximumDepth = 10;

    static std::shared_ptr<ZRMetadataQuery> create();
    ~ZRMetadataQuery();
    ZRMetadataQuery(const ZRMetadataQuery&) = delete;
    ZRMetadataQuery& operator=(const ZRMetadataQuery&) = delete;

    // Items whose name equals one of these (case matters). Set before starting.
    QStringList fileNames() const;
    void setFileNames(const QStringList& names);
    // The folders to walk; when none are set, defaultSearchScopes().
    QStringList searchScopes() const;
    void setSearchScopes(const QStringList& folders);
    // The user's home folder and the folders where removable and other
    // mounted disks of the user appear (/media/<user>, /run/media/<user>),
    // those that exist.
    static QStringList defaultSearchScopes();

    // Starts the walk. NO when the query was started before or has no names.
    bool startQuery();
    // Ends the walk and waits for its thread; no notification is posted from
    // then on. Results found so far stay.
    void stopQuery();
    bool isStarted() const;
    bool isGathering() const;
    bool isStopped() const;

    // Paths of the items found so far, in the order found.
    QStringList results() const;
    int resultCount() const;

    struct State;

private:
    ZRMetadataQuery();
    std::shared_ptr<State> d;
};
