/*
 * Test doubles for library discovery: one answers from the disk whether a folder holds a usable
 * library, the other records posted notifications. Both append to their lists under a mutex and
 * hand out copies, so a test can read them while other threads still call in. The discovery double
 * logs each question before it answers, so refused folders are in the log too.
 */
#pragma once

#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryDiscovery.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace zr::test::discovery {

// The library manager as far as finding libraries needs it: a shared library
// folder is valid when its database file is there and not empty. Counts the
// questions it is asked.
class TestLibraryDiscovery : public ZRLibraryDiscovery {
public:
    static std::shared_ptr<TestLibraryDiscovery> make()
    {
        // The constructor is private, so std::make_shared cannot reach it.
        return std::shared_ptr<TestLibraryDiscovery>(new TestLibraryDiscovery);
    }

    bool libraryWithValidDatabaseExistsInDirectory(const QString& directory, bool isShared, ZRError* error) override
    {
        {
            // The lock covers just the append, so askedAbout() does not wait for the file checks
            // below.
            const std::lock_guard lock(m_mutex);
            m_askedAbout.append(directory);
        }
        // An empty directory is refused with error left as it was.
        if (directory.isEmpty())
            return false;
        // A shared directory is the library folder itself, a local root holds it one level down:
        // /a/root is looked up as /a/root/Library.tomely3.
        const QString database = ZRLibraryCheckpoints::databasePathAtLibraryPath(
            isShared ? directory : directory + QStringLiteral("/Library.tomely3"), error);
        if (database.isEmpty())
            return false;
        const QFileInfo file(database);
        if (!file.exists() || file.size() == 0) {
            zrSetError(error,
                ZRError(ZRLibraryManagerErrorDomain,
                    file.exists() ? ZRLibraryManagerErrorEmptyDatabase : ZRLibraryManagerErrorNoDatabase));
            return false;
        }
        return true;
    }

    QStringList askedAbout() const
    {
        const std::lock_guard lock(m_mutex);
        return m_askedAbout;
    }

private:
    TestLibraryDiscovery() = default;
    mutable std::mutex m_mutex;
    QStringList m_askedAbout;
};

// Counts a notification from any thread and keeps the objects it came with.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QString& name)
    {
        // The handler captures this, so the recorder must stay at one address and is not copyable.
        ZRNotificationCenter::defaultCenter().addObserver(this, name, {}, [this](const ZRNotification& note) {
            const std::lock_guard lock(m_mutex);
            // Both lists grow under one lock, so equal indexes in objects() and onMainThread()
            // describe the same notification.
            m_objects.append(note.object());
            m_onMainThread.append(zr::isMainThread());
        });
    }
    ~NotificationRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    int count() const
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<int>(m_objects.size());
    }
    QVariantList objects() const
    {
        const std::lock_guard lock(m_mutex);
        return m_objects;
    }
    QList<bool> onMainThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }

private:
    mutable std::mutex m_mutex;
    QVariantList m_objects;
    QList<bool> m_onMainThread;
};

} // namespace zr::test::discovery
