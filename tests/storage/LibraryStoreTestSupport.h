#pragma once

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/storage/StorageTestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace zr::test::storage {

// A library store whose database lives in a given folder and whose SQL
// scripts can come from a folder of the test's own (a name missing there is a
// missing script; names mapped to a path are read from that path).
class TestLibraryStore : public ZRSimpleLibraryStoreCoordinator {
public:
    TestLibraryStore(const QString& directory, bool insertTriggers, bool transactionLoggingEnabled)
        : ZRSimpleLibraryStoreCoordinator(QStringLiteral("TestLibraryStore"), nullptr, QString(), QString(),
            insertTriggers, transactionLoggingEnabled)
        , m_directory(directory)
    {
        setJournalMode(ZRSQLiteJournalModeWAL);
    }

    static std::shared_ptr<TestLibraryStore> make(
        const QString& directory, bool insertTriggers = true, bool transactionLoggingEnabled = true)
    {
        QDir().mkpath(directory);
        auto store = std::make_shared<TestLibraryStore>(directory, insertTriggers, transactionLoggingEnabled);
        store->registerForNotifications();
        return store;
    }

    QString databaseDirectory() const override { return m_directory; }

    void setScriptsFolder(const QString& folder) { m_scriptsFolder = folder; }
    void setScriptPath(const QString& name, const QString& path) { m_scriptPaths.insert(name, path); }
    void setModelPath(const QString& path) { m_modelPath = path; }

    QString pathForDataScript(const QString& name) const override
    {
        if (m_scriptPaths.contains(name))
            return m_scriptPaths.value(name);
        if (m_scriptsFolder.isEmpty())
            return ZRSimpleLibraryStoreCoordinator::pathForDataScript(name);
        const QString path = QDir(m_scriptsFolder).filePath(name + QStringLiteral(".sql"));
        return QFile::exists(path) ? path : QString();
    }

    QString modelURL() const override
    {
        return m_modelPath.isEmpty() ? ZRSimpleLibraryStoreCoordinator::modelURL() : m_modelPath;
    }

private:
    QString m_directory;
    QString m_scriptsFolder;
    QHash<QString, QString> m_scriptPaths;
    QString m_modelPath;
};

// The folder of a test library inside the test's home.
inline QString libraryFolder(const QString& name = QStringLiteral("Library.tomely3"))
{
    return QDir(zr::test::testHomePath()).filePath(name);
}

inline QString libraryDatabasePath(const QString& folder = libraryFolder())
{
    return QDir(folder).filePath(ZRDBFilename);
}

// A store opened on a new library in the folder.
inline std::shared_ptr<TestLibraryStore> openedLibrary(const QString& folder = libraryFolder())
{
    auto store = TestLibraryStore::make(folder);
    ZRError error;
    EXPECT_TRUE(store->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    return store;
}

// Rows of a query through the store, as "a|b|c" lines (NULL as "NULL").
inline QStringList rowsOf(ZRPersistentStoreCoordinator& store, const QString& sql, const QStringList& columns)
{
    QStringList lines;
    const std::optional<QList<QVariantMap>> rows = store.executeQuery(sql);
    if (!rows)
        return {QStringLiteral("<query failed>")};
    for (const QVariantMap& row : *rows) {
        QStringList values;
        for (const QString& column : columns)
            values.append(row.contains(column) ? row.value(column).toString() : QStringLiteral("NULL"));
        lines.append(values.join(QLatin1Char('|')));
    }
    return lines;
}

// Counts the notifications of one name posted on the default centre while it lives.
class NotificationCounter {
public:
    explicit NotificationCounter(const QString& name)
    {
        m_token = ZRNotificationCenter::defaultCenter().addObserver(
            this, name, QVariant(), [this](const ZRNotification& notification) {
                const std::lock_guard lock(m_mutex);
                m_notifications.append(notification);
            });
    }
    ~NotificationCounter() { ZRNotificationCenter::defaultCenter().removeObserver(m_token); }
    NotificationCounter(const NotificationCounter&) = delete;
    NotificationCounter& operator=(const NotificationCounter&) = delete;

    int count() const
    {
        const std::lock_guard lock(m_mutex);
        return int(m_notifications.size());
    }
    QList<ZRNotification> notifications() const
    {
        const std::lock_guard lock(m_mutex);
        return m_notifications;
    }

private:
    mutable std::mutex m_mutex;
    ZRNotificationCenter::Token m_token = ZRNotificationCenter::Token::None;
    QList<ZRNotification> m_notifications;
};

} // namespace zr::test::storage
