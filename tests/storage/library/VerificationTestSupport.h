#pragma once

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/library/ZRLibraryVerificationService.h"
#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"
#include "platform/dispatch/ZRMainThread.h"
#include "tests/storage/IntegrityTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// A real library in the test's home, the verification's handlers and hook
// recorded in the order they ran, and stand-ins for the sqlite3 tool.
namespace zr::test::verification {

using zr::test::integrity::fileDigest;
using zr::test::integrity::homePath;
using zr::test::integrity::writeFile;
using zr::test::integrity::writeScript;
// Runs the statements on the file (created when missing), with capture off.
using zr::test::library::runSQL;

// The first column of the query's first row as a number, -1 when the file
// or the query cannot be read.
inline int countOf(const QString& path, const QString& query)
{
    sqlite3* handle = nullptr;
    int count = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = query.toUtf8();
        if (sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return count;
}

inline int rowCount(const QString& path, const QString& table)
{
    return countOf(path, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
}

// Tells a file put in place by a rename from the file that was there.
inline ino_t inodeOf(const QString& path)
{
    struct stat attributes { };
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return 0;
    return attributes.st_ino;
}

// An executable shell script in the test's home standing in for the sqlite3
// tool; the dump is called with (file, ".dump"), the load with (file).
inline QString writeTool(const QString& name, const QByteArray& body)
{
    return writeScript(name, body);
}

// What the verification told its caller and its hook, in order: "status:
// <text>", "progress: <fraction>", "hook".
class Recorder {
public:
    Recorder()
    {
        ZRLibraryVerificationService::setVerificationDidFailHandler([this] {
            const std::lock_guard lock(m_mutex);
            m_hookRanOnMainThread = zr::isMainThread();
            m_events.append(QStringLiteral("hook"));
        });
    }
    ~Recorder() { ZRLibraryVerificationService::setVerificationDidFailHandler({}); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    ZRLibraryVerificationService::ProgressHandler progressHandler()
    {
        return [this](float fraction) { record(QStringLiteral("progress: %1").arg(fraction)); };
    }
    ZRLibraryVerificationService::StatusHandler statusHandler()
    {
        return [this](const QString& status) { record(QStringLiteral("status: ") + status); };
    }

    void verify()
    {
        ZRLibraryVerificationService::verifyWithProgressUpdatedHandler(progressHandler(), statusHandler());
    }

    QStringList events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    int hookCalls() const { return int(events().count(QStringLiteral("hook"))); }
    QString lastStatus() const
    {
        const QStringList all = events();
        for (auto event = all.crbegin(); event != all.crend(); ++event) {
            if (event->startsWith(QLatin1String("status: ")))
                return event->mid(8);
        }
        return {};
    }
    bool hookRanOnMainThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_hookRanOnMainThread;
    }

private:
    void record(const QString& event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.append(event);
    }

    mutable std::mutex m_mutex;
    QStringList m_events;
    bool m_hookRanOnMainThread = false;
};

// Nothing can be created in or removed from the folder while this lives.
using ImmutableFolder = zr::test::integrity::UnwritableFolder;

// A library made and closed by the default library store in a local root of
// the test's home, with extra metadata rows, and the default manager pointing
// at that store as the host sets it up. Temporary files go to the home's
// "tmp" so that leftovers show.
class VerificationTest : public zr::test::integrity::TemporaryFolderInHomeTest {
protected:
    static constexpr int extraMetadataRows = 40;

    void SetUp() override
    {
        redirectTemporaryFolder();

        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
        ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
        const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(library);
        ZRError error;
        ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        ASSERT_TRUE(library->closeDatabase());
        QString rows = QStringLiteral("BEGIN;");
        for (int i = 0; i < extraMetadataRows; ++i) {
            rows += QStringLiteral("INSERT INTO Metadata (uuid, key, value) VALUES ('M-%1', 'verification_key_%1', "
                                   "'value %1');")
                        .arg(i);
        }
        runSQL(databasePath(), rows + QStringLiteral("COMMIT;"));
    }

    void TearDown() override
    {
        for (const auto& coordinator : ZRLibraryStoreCoordinator::staticCoordinators()) {
            if (coordinator->isDatabaseOpen())
                coordinator->closeDatabase();
        }
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryStoreCoordinator::setDirectoryPermissionValidator({});
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        ZRRoundTripDump::setDefaultToolPath({});
        ZRLibraryVerificationService::setRoundTripDumpTimeout(
            ZRLibraryVerificationService::defaultRoundTripDumpTimeout);
        restoreTemporaryFolder();
    }

    static QString databasePath() { return ZRLibraryLocations::localLibraryDBPath(QString()); }
};

} // namespace zr::test::verification
