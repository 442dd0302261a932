/*
 * Sets up two real library stores and a patch folder for the merge tests, and records the
 * notifications a merge posts. Tests write rows into either store with plain SQL; exporting turns
 * B's current revision into a patch file and moves B on to a new revision, so a patch holds the
 * edits made since the export before it. The stores begin with global ids of their own, so a test
 * that wants one library calls shareGlobalID before it exports. Recorded notifications sit behind
 * a mutex, because merges may run off the main thread.
 */
#pragma once

#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include "mergeloom/DBPatch.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace zr::test::merge {

using zr::test::storage::TestLibraryStore;

// Two libraries of one global id on two "computers": A, the library a merge
// writes into, and B, whose revisions arrive as patch files.
struct MergeLibraries {
    std::shared_ptr<TestLibraryStore> a;
    std::shared_ptr<TestLibraryStore> b;
    // The suffix does not reach this path, so two instances in one home share the folder; the
    // patches in it are told apart by their revision names.
    QString patches;

    // Folders "A<suffix>.tomely3" and "B<suffix>.tomely3".
    explicit MergeLibraries(const QString& suffix = QString())
    {
        a = zr::test::storage::openedLibrary(zr::test::storage::libraryFolder(QStringLiteral("A%1.tomely3").arg(suffix)));
        b = zr::test::storage::openedLibrary(zr::test::storage::libraryFolder(QStringLiteral("B%1.tomely3").arg(suffix)));
        patches = zr::test::homePath(QStringLiteral("Patches"));
        QDir().mkpath(patches);
    }
    ~MergeLibraries()
    {
        if (a)
            a->closeDatabase();
        if (b)
            b->closeDatabase();
    }

    // B takes A's global id (libraries made apart have their own).
    void shareGlobalID()
    {
        const QString globalID = globalIDOf(a->databasePath());
        ASSERT_FALSE(globalID.isEmpty());
        ASSERT_TRUE(ZRLibraryProperties::_libraryDatabasePropertiesAtPath(b->databasePath(), globalID, QString(), true));
    }

    static QString globalIDOf(const QString& path)
    {
        // A file whose properties cannot be read, or that holds no id, ends up as an empty string
        // here, which shareGlobalID checks for before it writes anything into B.
        return ZRLibraryProperties::_libraryDatabasePropertiesAtPath(path, QString(), QString(), false)
            .value_or(QVariantMap())
            .value(ZRLibraryGlobalIDKey)
            .toString();
    }

    // B's current revision as a patch file named by the revision; B then starts a new one.
    QString exportPatchOfB()
    {
        // Read before refreshRevisionID below, since this id both names the file and selects the
        // changes to export.
        const QString revision = b->currentRevisionID();
        const QString path = QDir(patches).filePath(revision);
        EXPECT_TRUE(trigger::DBPatch(b->db()->databaseHandle(), path.toStdString(), {revision.toStdString()}).create());
        // Without this step the next edits on B would join the revision that was just exported.
        b->refreshRevisionID(true, true);
        return path;
    }

    QString addPublicationOnB(const QString& title)
    {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        EXPECT_TRUE(b->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES (?, ?)"), {uuid, title}));
        return uuid;
    }

    static QStringList titles(ZRPersistentStoreCoordinator& store)
    {
        return zr::test::storage::rowsOf(
            store, QStringLiteral("SELECT title FROM Publication ORDER BY title"), {QStringLiteral("title")});
    }
};

// Records the names (and objects) of the merge's notifications in order.
class MergeNotificationLog {
public:
    explicit MergeNotificationLog(const QStringList& names)
    {
        for (const QString& name : names) {
            // Registering under this for every name lets the destructor drop the lot with one
            // call, before the mutex and the list that the handler uses are destroyed.
            ZRNotificationCenter::defaultCenter().addObserver(this, name, QVariant(),
                [this](const ZRNotification& notification) {
                    const std::lock_guard lock(m_mutex);
                    m_notifications.append(notification);
                });
        }
    }
    ~MergeNotificationLog() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    MergeNotificationLog(const MergeNotificationLog&) = delete;
    MergeNotificationLog& operator=(const MergeNotificationLog&) = delete;

    QList<ZRNotification> notifications() const
    {
        // Returns a copy taken under the lock, so a caller can walk the list while further
        // notifications arrive.
        const std::lock_guard lock(m_mutex);
        return m_notifications;
    }
    // The names, runs of one name collapsed.
    QStringList names() const
    {
        QStringList list;
        for (const ZRNotification& notification : notifications()) {
            // For example, the posts A, B, B, A come out as A, B, A.
            if (list.isEmpty() || list.last() != notification.name())
                list.append(notification.name());
        }
        return list;
    }

private:
    mutable std::mutex m_mutex;
    QList<ZRNotification> m_notifications;
};

} // namespace zr::test::merge
