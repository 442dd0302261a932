#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include <QSet>
#include <QString>

#include <optional>

// A set of revision ids kept in one small file, shared between threads and
// kept across restarts: the revisions already applied from other computers,
// the revisions uploaded to a shared folder, and the like.
//
// A path ending in ".plist" holds an XML property list whose root is an array
// of texts; any other path a compact JSON object {"revisions": [ ... ]}. The
// order of the array means nothing. The file is read on first use and the set
// then lives in memory: later changes made to the file by others are not
// seen. Every read and write runs on the store's own serial queue, so a store
// may be used from any thread; keep one store object per file.
class ZRRevisionStore {
public:
    // Files larger than this are not read: they read as an empty store.
    static constexpr qint64 maximumFileSize = 32 * 1024 * 1024;

    explicit ZRRevisionStore(const QString& filePath);
    ZRRevisionStore(const ZRRevisionStore&) = delete;
    ZRRevisionStore& operator=(const ZRRevisionStore&) = delete;

    const QString& filePath() const { return m_filePath; }
    bool usingPropertyList() const;

    // The stored revisions (read from the file the first time). A missing,
    // damaged or foreign file is an empty store.
    QSet<QString> storedRevisions();

    // Adds the texts (null texts are dropped) and rewrites the whole file
    // atomically, also when nothing new was added. Answers whether the file was
    // written; the revisions stay in memory either way, so this process treats
    // them as stored until it ends.
    bool addStoredRevisions(const QSet<QString>& revisions);

private:
    void loadIfNeeded();
    QSet<QString> readFile() const;
    bool writeFile() const;

    const QString m_filePath;
    const ZRDispatchQueue m_queue;
    // Only on m_queue.
    std::optional<QSet<QString>> m_revisions;
};
