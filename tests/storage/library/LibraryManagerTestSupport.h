#pragma once

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sys/stat.h>

// Library managers whose databases can be stood in for, a journal of what
// they did in which order, and the folders of a library in the test's home.
namespace zr::test::manager {

// The host and local library identifiers the manager tests run as.
inline const QString host = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");
inline const QString localID = QStringLiteral("1D3F5A7C-0B2E-4C6A-8E0F-123456789ABC");

// What coordinators and services did, in order, across threads.
class Journal {
public:
    void record(const QString& entry)
    {
        const std::lock_guard lock(m_mutex);
        m_entries.append(entry);
    }
    QStringList entries() const
    {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// A database that opens and closes as told, recording "open <name>" and
// "close <name>".
class ScriptedCoordinator : public ZRPersistentStoreCoordinator {
public:
    ScriptedCoordinator(QString name, std::shared_ptr<Journal> journal)
        : m_name(std::move(name))
        , m_journal(std::move(journal))
    { }

    bool openDatabaseWithError(ZRError* error) override
    {
        m_journal->record(QStringLiteral("open ") + m_name);
        if (!opens) {
            zrSetError(error, ZRError(QStringLiteral("Scripted"), 1, m_name + QStringLiteral(" refused to open")));
            return false;
        }
        m_open = true;
        return true;
    }
    bool closeDatabase() override
    {
        m_journal->record(QStringLiteral("close ") + m_name);
        if (!closes)
            return false;
        m_open = false;
        return true;
    }
    bool isOpen() const { return m_open; }

    bool opens = true;
    bool closes = true;

private:
    QString m_name;
    std::shared_ptr<Journal> m_journal;
    bool m_open = false;
};

// A library store that opens and closes as told without touching a file.
class ScriptedLibraryStore : public ZRSimpleLibraryStoreCoordinator {
public:
    explicit ScriptedLibraryStore(std::shared_ptr<Journal> journal)
        : ZRSimpleLibraryStoreCoordinator(
            QStringLiteral("ScriptedLibraryStore"), nullptr, QString(), QString(), true, true)
        , m_journal(std::move(journal))
    { }

    bool openDatabaseWithError(ZRError* error) override
    {
        m_journal->record(QStringLiteral("open library"));
        if (!opens) {
            zrSetError(error, ZRError(QStringLiteral("Scripted"), 1, QStringLiteral("library refused to open")));
            return false;
        }
        return true;
    }
    bool closeDatabase() override
    {
        m_journal->record(QStringLiteral("close library"));
        return closes;
    }

    bool opens = true;
    bool closes = true;

private:
    std::shared_ptr<Journal> m_journal;
};

// A manager whose non-resident, queue-event and publication-style databases
// are the test's when it sets them (the shared coordinators otherwise).
class TestLibraryManager : public ZRLibraryManager {
public:
    static std::shared_ptr<TestLibraryManager> make() { return std::make_shared<TestLibraryManager>(); }

    std::shared_ptr<ZRPersistentStoreCoordinator> nonResident;
    std::shared_ptr<ZRPersistentStoreCoordinator> queueEvents;
    std::shared_ptr<ZRPersistentStoreCoordinator> publicationStyles;

protected:
    std::shared_ptr<ZRPersistentStoreCoordinator> nonResidentStoreCoordinator() const override
    {
        return nonResident ? nonResident : ZRLibraryManager::nonResidentStoreCoordinator();
    }
    std::shared_ptr<ZRPersistentStoreCoordinator> queueEventStoreCoordinator() const override
    {
        return queueEvents ? queueEvents : ZRLibraryManager::queueEventStoreCoordinator();
    }
    std::shared_ptr<ZRPersistentStoreCoordinator> publicationStyleStoreCoordinator() const override
    {
        return publicationStyles ? publicationStyles : ZRLibraryManager::publicationStyleStoreCoordinator();
    }
};

// A manager with the three scripted databases and a scripted library store,
// all writing to one journal.
struct ScriptedLibrary {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<ScriptedLibraryStore> library = std::make_shared<ScriptedLibraryStore>(journal);
    std::shared_ptr<ScriptedCoordinator> nonResident
        = std::make_shared<ScriptedCoordinator>(QStringLiteral("non-resident"), journal);
    std::shared_ptr<ScriptedCoordinator> queueEvents
        = std::make_shared<ScriptedCoordinator>(QStringLiteral("queue events"), journal);
    std::shared_ptr<ScriptedCoordinator> publicationStyles
        = std::make_shared<ScriptedCoordinator>(QStringLiteral("publication styles"), journal);
    std::shared_ptr<TestLibraryManager> manager = TestLibraryManager::make();

    ScriptedLibrary()
    {
        manager->setPersistentLibraryStoreCoordinator(library);
        manager->nonResident = nonResident;
        manager->queueEvents = queueEvents;
        manager->publicationStyles = publicationStyles;
    }
};

// Every service records "<verb> <service>" for each hook it is given.
inline void registerJournalingServices(const std::shared_ptr<Journal>& journal)
{
    const struct {
        ZRLibraryManager::Service service;
        const char* name;
    } services[] = {
        {ZRLibraryManager::Service::Thumbnails, "thumbnails"},
        {ZRLibraryManager::Service::PublicationStyles, "publication styles"},
        {ZRLibraryManager::Service::Fetching, "fetching"},
        {ZRLibraryManager::Service::CompanionApp, "companion app"},
        {ZRLibraryManager::Service::Citations, "citations"},
        {ZRLibraryManager::Service::CrossRefLookups, "crossref lookups"},
    };
    for (const auto& entry : services) {
        const QString name = QString::fromLatin1(entry.name);
        ZRLibraryManager::registerService(entry.service,
            {[journal, name] {
                 journal->record(QStringLiteral("pause ") + name);
                 return true;
             },
                [journal, name] { journal->record(QStringLiteral("resume ") + name); },
                [journal, name] { journal->record(QStringLiteral("reset objects of ") + name); }});
    }
}

inline void unregisterServices()
{
    for (const ZRLibraryManager::Service service : {ZRLibraryManager::Service::Thumbnails,
             ZRLibraryManager::Service::PublicationStyles, ZRLibraryManager::Service::Fetching,
             ZRLibraryManager::Service::CompanionApp, ZRLibraryManager::Service::Citations,
             ZRLibraryManager::Service::CrossRefLookups})
        ZRLibraryManager::unregisterService(service);
}

inline std::shared_ptr<ZRUserDefaults> defaults()
{
    return ZRUserDefaults::standardUserDefaults();
}

// A shared library folder in the test's Documents, stored as the shared location.
inline QString storeSharedFolder(const QString& name = QStringLiteral("Library.tomely3"))
{
    const QString folder = QDir(zr::userDocumentsFolder()).filePath(name);
    QDir().mkpath(folder);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(folder);
    return folder;
}

// A local root "<host>__<local>" below the local data folder, stored as the
// local root.
inline QString storeLocalRoot(const QString& host, const QString& localID)
{
    const QString root
        = QDir(ZRLibraryLocations::localLibraryDataDirectory()).filePath(host + QStringLiteral("__") + localID);
    QDir().mkpath(root + QStringLiteral("/Library.tomely3"));
    ZRLibraryLocations::setLocalLibraryRootDirectory(root);
    return root;
}

inline QString databaseOfRoot(const QString& root)
{
    return root + QStringLiteral("/Library.tomely3/Database.tomelydb");
}

inline mode_t modeOf(const QString& path)
{
    struct stat attributes { };
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return 0;
    return attributes.st_mode & 07777;
}

// The creator id stored in a database file.
inline QString creatorIDOf(const QString& databasePath)
{
    return zr::test::library::queryText(databasePath,
        QStringLiteral("SELECT value FROM LocalMetadata WHERE key = 'db_creator_id' ORDER BY ROWID DESC LIMIT 1"))
        .value_or(QString());
}

inline QString globalIDOf(const QString& databasePath)
{
    return zr::test::library::queryText(databasePath,
        QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_global_id' ORDER BY ROWID DESC LIMIT 1"))
        .value_or(QString());
}

// A library database made the way the library store makes one, with that
// global id.
inline void makeLibrary(const QString& path, const QString& globalID)
{
    QDir().mkpath(QFileInfo(path).path());
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store
        = ZRSimpleLibraryStoreCoordinator::create(nullptr, path);
    ZRError error;
    ASSERT_TRUE(store->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    store->setGlobalID(globalID);
    ASSERT_TRUE(store->closeDatabase());
}

// Leaves no process-wide state of the manager behind for the next test: the
// local databases' path providers, the location-change handler, the provider
// of the process-wide manager, the services and the library coordinator of
// the property reader.
class ManagerTestBase : public ::testing::Test {
protected:
    void SetUp() override { ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier); }
    void TearDown() override
    {
        unregisterServices();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
        ZRPersistentPublicationStyleStoreCoordinator::setDatabasePathProvider({});
        ZRLibraryLocations::setSharedLibraryLocationChangeHandler({});
        ZRLibraryDiscovery::setSharedInstanceProvider({});
        ZRLibraryStoreCoordinator::setDirectoryPermissionValidator({});
        ZRLibraryProperties::setLibraryStoreCoordinator(nullptr);
    }
};

} // namespace zr::test::manager
