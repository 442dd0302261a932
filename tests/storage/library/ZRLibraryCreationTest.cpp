#include "ZRFoundation/storage/library/ZRLibraryManager.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"
#include "tests/storage/library/LibraryManagerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zr::test::manager;
using zr::test::library::makeLibraryDatabase;
using zr::test::library::readFile;
using zr::test::library::writeFile;
using zr::test::storage::CapturedLog;

namespace {

const QString otherHost = QStringLiteral("ffeeddccbbaa00998877665544332211ffeeddccbbaa00998877665544332211");
const QString libraryGlobalID = QStringLiteral("6E1F0C52-7C4B-4F55-9C1E-1B6B2B0C3D11");

class ZRLibraryCreationTest : public ManagerTestBase {
protected:
    std::shared_ptr<TestLibraryManager> manager = TestLibraryManager::make();

    void SetUp() override
    {
        ManagerTestBase::SetUp();
        manager->setHostID(host);
    }

    static QString path(const QString& relative) { return zr::test::library::homePath(relative); }
    static QString dataFolder() { return ZRLibraryLocations::localLibraryDataDirectory(); }
    static QString rootNamed(const QString& hostID, const QString& local)
    {
        return QDir(dataFolder()).filePath(hostID + QStringLiteral("__") + local);
    }
    // Sets up the library without forcing a new one; answers the error the
    // completion handler got, which must run exactly once.
    ZRError initializeLibrary()
    {
        int calls = 0;
        ZRError answer;
        manager->initializeNewLibrary(false, [&](const ZRError& error) {
            ++calls;
            answer = error;
        });
        EXPECT_EQ(calls, 1);
        return answer;
    }
};

// Sets the process's file-mode mask while it lives.
class UmaskOverride {
public:
    explicit UmaskOverride(mode_t mask)
        : m_previous(::umask(mask))
    { }
    ~UmaskOverride() { ::umask(m_previous); }
    UmaskOverride(const UmaskOverride&) = delete;
    UmaskOverride& operator=(const UmaskOverride&) = delete;

private:
    mode_t m_previous;
};

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// --------------------------------------------------------------- permissions

TEST_F(ZRLibraryCreationTest, SanitisingGivesAFolderWhoseOwnerLacksARightTheFolderMode)
{
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{0500, 0755}, {0300, 0755}, {0600, 0755}, {0000, 0755}, {0700, 0700}, {0750, 0750}, {0777, 0777}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.before);
        const QString folder = path(QStringLiteral("mode-%1").arg(testCase.before, 0, 8));
        ASSERT_TRUE(QDir().mkpath(folder));
        setMode(folder, testCase.before);
        EXPECT_TRUE(ZRLibraryManager::sanitizePermissionsForDirectory(folder));
        EXPECT_EQ(modeOf(folder), testCase.after);
    }
}

TEST_F(ZRLibraryCreationTest, SanitisingAMissingFolderFailsWithTheSystemsError)
{
    CapturedLog log;
    ZRError error;
    EXPECT_FALSE(ZRLibraryManager::sanitizePermissionsForDirectory(path(QStringLiteral("missing")), &error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not set permissions for library directory at path:")));
}

TEST_F(ZRLibraryCreationTest, ValidatingNamesWhatTheUserMayNotDo)
{
    const QString usable = path(QStringLiteral("usable"));
    ASSERT_TRUE(QDir().mkpath(usable));
    EXPECT_TRUE(ZRLibraryManager::validatePermissionsForDirectory(usable));

    ZRError error;
    EXPECT_FALSE(ZRLibraryManager::validatePermissionsForDirectory(path(QStringLiteral("missing")), &error));
    EXPECT_EQ(error.domain(), ZRLibraryManagerErrorDomain);
    EXPECT_EQ(error.code(), 7);

    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    const struct {
        mode_t mode;
        qint64 code;
        const char* text;
    } cases[] = {{0500, 7, "Directory %1 not writable by user"}, {0600, 8, "Directory %1 not browsable by user"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        const QString folder = path(QStringLiteral("locked-%1").arg(testCase.mode, 0, 8));
        ASSERT_TRUE(QDir().mkpath(folder));
        setMode(folder, testCase.mode);
        ZRError refused;
        EXPECT_FALSE(ZRLibraryManager::validatePermissionsForDirectory(folder, &refused));
        EXPECT_EQ(refused.code(), testCase.code);
        EXPECT_EQ(refused.localizedDescription(), QString::fromLatin1(testCase.text).arg(folder));
        setMode(folder, 0700);
    }
}

TEST_F(ZRLibraryCreationTest, MakingAFolderMakesItsMissingParentsWithTheFolderMode)
{
    // Without a mask a folder made with the system's default would be 0777.
    UmaskOverride noMask(0);
    const QString parent = path(QStringLiteral("a/b/c"));
    ASSERT_TRUE(ZRLibraryManager::createSubdirectory(QStringLiteral("d"), parent));
    for (const QString& folder :
        {path(QStringLiteral("a")), path(QStringLiteral("a/b")), parent, parent + QStringLiteral("/d")}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(modeOf(folder), 0755u);
    }
}

TEST_F(ZRLibraryCreationTest, AnExistingFolderIsValidatedNotSanitised)
{
    const QString parent = path(QStringLiteral("parent"));
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/child")));
    setMode(parent + QStringLiteral("/child"), 0500);
    ZRError error;
    const bool made = ZRLibraryManager::createSubdirectory(QStringLiteral("child"), parent, &error);
    EXPECT_EQ(modeOf(parent + QStringLiteral("/child")), 0500u);
    if (::geteuid() == 0) {
        EXPECT_TRUE(made);
    } else {
        EXPECT_FALSE(made);
        EXPECT_EQ(error.code(), 7);
    }
    setMode(parent + QStringLiteral("/child"), 0700);
}

TEST_F(ZRLibraryCreationTest, AParentTheOwnerCannotWriteGetsTheFolderModeBeforeTheChild)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    const QString parent = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(parent));
    setMode(parent, 0500);
    CapturedLog log;
    EXPECT_TRUE(ZRLibraryManager::createSubdirectory(QStringLiteral("child"), parent));
    EXPECT_EQ(modeOf(parent), 0755u);
    EXPECT_TRUE(QFileInfo(parent + QStringLiteral("/child")).isDir());
    EXPECT_TRUE(log.contains(QStringLiteral("Attempting to sanitize permissions.")));
}

TEST_F(ZRLibraryCreationTest, MakingAFolderInNoFolderRaises)
{
    EXPECT_THROW(ZRLibraryManager::createSubdirectory(QStringLiteral("child"), QString()), ZRNoDirectoryGivenException);
}

// --------------------------------------------------------------- a valid library

TEST_F(ZRLibraryCreationTest, ALibraryIsValidWhenItsDatabaseExistsAndIsNotEmpty)
{
    const QString sharedWithCheckpoint = path(QStringLiteral("checkpointed"));
    writeFile(sharedWithCheckpoint + QStringLiteral("/Checkpoints/Database.tomelydb-1000"), "SQLite");
    const QString sharedEmpty = path(QStringLiteral("empty database"));
    writeFile(sharedEmpty + QStringLiteral("/Database.tomelydb"), "");
    const QString sharedBare = path(QStringLiteral("bare"));
    ASSERT_TRUE(QDir().mkpath(sharedBare));
    const QString localRoot = path(QStringLiteral("root"));
    writeFile(localRoot + QStringLiteral("/Library.tomely3/Database.tomelydb"), "SQLite");
    const QString localWithoutPackage = path(QStringLiteral("no package"));
    ASSERT_TRUE(QDir().mkpath(localWithoutPackage));

    const struct {
        const char* name;
        QString folder;
        bool shared;
        bool valid;
        qint64 code; // 0: no error of the manager's domain
        QString text;
    } cases[] = {
        {"no folder", QString(), true, false, 0, {}},
        {"shared folder with a checkpoint", sharedWithCheckpoint, true, true, 0, {}},
        {"shared folder with an empty database", sharedEmpty, true, false, 20,
            QStringLiteral("Database file at path '%1/Database.tomelydb' is empty.").arg(sharedEmpty)},
        {"shared folder without a database", sharedBare, true, false, 2,
            QStringLiteral("No database or checkpoints files found in library at path %1").arg(sharedBare)},
        {"local root with its package", localRoot, false, true, 0, {}},
        {"local root without a package", localWithoutPackage, false, false, 0, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ZRError error;
        EXPECT_EQ(manager->libraryWithValidDatabaseExistsInDirectory(testCase.folder, testCase.shared, &error),
            testCase.valid);
        if (testCase.code != 0) {
            EXPECT_EQ(error.domain(), ZRLibraryManagerErrorDomain);
            EXPECT_EQ(error.code(), testCase.code);
            EXPECT_EQ(error.localizedDescription(), testCase.text);
        } else if (testCase.valid) {
            EXPECT_TRUE(error.isNull());
        }
    }
}

// --------------------------------------------------------------- the start-up decision

TEST_F(ZRLibraryCreationTest, StartingUpWithoutCreatingDecidesFromWhatIsOnDisk)
{
    enum Shared { Missing, EmptyDatabase, Valid };
    enum Local { None, ThisMachine, OtherMachine };
    const struct {
        const char* name;
        Shared shared;
        Local local;
        qint64 code; // 0: no error
        bool attached; // a new local root for this machine with a copy of the shared database
    } cases[] = {
        {"shared folder missing, local library valid", Missing, ThisMachine, 9, false},
        {"shared folder missing, no local library", Missing, None, 4, false},
        {"shared database empty", EmptyDatabase, ThisMachine, 20, false},
        {"shared library valid, local root of another machine", Valid, OtherMachine, 0, true},
        {"shared library valid, no local library", Valid, None, 0, true},
        {"shared library valid, local library of this machine", Valid, ThisMachine, 0, false},
    };
    int round = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ++round;
        const QString shared = QDir(zr::userDocumentsFolder()).filePath(QStringLiteral("Shared %1").arg(round));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        if (testCase.shared == EmptyDatabase)
            writeFile(shared + QStringLiteral("/Database.tomelydb"), "");
        if (testCase.shared == Valid)
            makeLibrary(shared + QStringLiteral("/Checkpoints/Database.tomelydb-1000"), libraryGlobalID);

        QString root;
        if (testCase.local != None) {
            const QString local = QStringLiteral("%1%2").arg(localID.left(35)).arg(round);
            root = storeLocalRoot(testCase.local == ThisMachine ? host : otherHost, local);
            writeFile(databaseOfRoot(root), "SQLite");
        } else {
            ZRLibraryLocations::setLocalLibraryRootDirectory({});
        }
        const QString newRoot = rootNamed(host, ZRLibraryMetadataStore::newLocalID());
        QDir(newRoot).removeRecursively();

        const ZRError answer = initializeLibrary();

        if (testCase.code == 0) {
            EXPECT_TRUE(answer.isNull()) << answer.debugDescription().toStdString();
        } else {
            EXPECT_EQ(answer.domain(), ZRLibraryManagerErrorDomain);
            EXPECT_EQ(answer.code(), testCase.code);
        }
        if (testCase.attached) {
            EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), newRoot);
            EXPECT_EQ(globalIDOf(databaseOfRoot(newRoot)), libraryGlobalID);
            EXPECT_EQ(creatorIDOf(databaseOfRoot(newRoot)), ZRLibraryMetadataStore::newLocalID());
        } else {
            EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), root);
            EXPECT_FALSE(QFileInfo::exists(newRoot));
        }
    }
}

TEST_F(ZRLibraryCreationTest, AMovedSharedFolderIsFoundAgainThroughItsBookmark)
{
    const QString shared = path(QStringLiteral("Cloud/Library.tomely3"));
    const QString moved = path(QStringLiteral("Cloud/Renamed Library"));
    makeLibrary(shared + QStringLiteral("/Checkpoints/Database.tomelydb-1000"), libraryGlobalID);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    const QString root = storeLocalRoot(host, localID);
    writeFile(databaseOfRoot(root), "SQLite");
    defaults()->setBool(false, ZRUserDefaultsSharedLibraryLocationChanged);
    ASSERT_TRUE(QDir().rename(shared, moved));

    const ZRError answer = initializeLibrary();

    EXPECT_TRUE(answer.isNull()) << answer.debugDescription().toStdString();
    EXPECT_EQ(defaults()->stringForKey(ZRUserDefaultsFullSharedLocationKey), moved);
    EXPECT_TRUE(defaults()->boolForKey(ZRUserDefaultsSharedLibraryLocationChanged));
    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), root);
}

// --------------------------------------------------------------- a new library

TEST_F(ZRLibraryCreationTest, CreatingANewLibraryMakesTheFoldersAndKeepsARootThatHoldsALibrary)
{
    const QStringList rootFolders = {QStringLiteral("Support"), QStringLiteral("OCR"), QStringLiteral("Spotlight"),
        QStringLiteral("Downloads"), QStringLiteral("Backup"), QStringLiteral("Thumbnails"), QStringLiteral("Icons"),
        QStringLiteral("Images"), QStringLiteral("Library.tomely3"), QStringLiteral("Automatically Add to Tomely"),
        QStringLiteral("Styles/Default"), QStringLiteral("Styles/Additional"), QStringLiteral("Styles/Locales"),
        QStringLiteral(".stats")};
    const struct {
        const char* name;
        bool localDatabaseWithGlobalID;
    } cases[] = {{"no local library", false}, {"a local library with a global id", true}};
    int round = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString shared = storeSharedFolder(QStringLiteral("New %1").arg(++round));
        QString expectedRoot = rootNamed(host, ZRLibraryMetadataStore::newLocalID());
        QDir(expectedRoot).removeRecursively();
        if (testCase.localDatabaseWithGlobalID) {
            expectedRoot = storeLocalRoot(otherHost, localID);
            makeLibraryDatabase(databaseOfRoot(expectedRoot), libraryGlobalID);
        }

        ZRError answer(QStringLiteral("unset"), -1);
        manager->initializeNewLibrary(true, [&](const ZRError& error) { answer = error; });

        EXPECT_TRUE(answer.isNull()) << answer.debugDescription().toStdString();
        EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), expectedRoot);
        for (const QString& folder : rootFolders)
            EXPECT_TRUE(QFileInfo(expectedRoot + QLatin1Char('/') + folder).isDir()) << folder.toStdString();
        EXPECT_TRUE(
            QFileInfo(ZRLibraryLocations::applicationSupportTomelyRootDirectory() + QStringLiteral("/Sync_Sessions"))
                .isDir());
        EXPECT_TRUE(QFileInfo(shared + QStringLiteral("/Styles")).isDir());
        EXPECT_EQ(ZRLibraryLocations::URLFromLibraryBookmark().toLocalFile(), shared);
        // Each database file is made when it is first opened.
        EXPECT_EQ(QFileInfo::exists(databaseOfRoot(expectedRoot)), testCase.localDatabaseWithGlobalID);
    }
}

TEST_F(ZRLibraryCreationTest, MakingTheSharedFoldersWithoutASharedLocationSaysTheLibraryIsMissing)
{
    ZRError error;
    EXPECT_FALSE(manager->createSharedDirectoriesWithError(&error));
    EXPECT_EQ(error.code(), 4);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Library is missing"));
}

TEST_F(ZRLibraryCreationTest, ANewSharedLibraryGetsAManifestALocalRootAndADatabaseWithItsGlobalID)
{
    const QString shared = storeSharedFolder();
    const QString root = rootNamed(host, ZRLibraryMetadataStore::newLocalID());
    QDir(root).removeRecursively();

    ZRError error;
    const QString identifier = manager->globalIDForNewLocalLibraryWithSharedLibraryDirectory(shared, &error);

    ASSERT_EQ(identifier.size(), 36) << error.debugDescription().toStdString();
    EXPECT_TRUE(error.isNull());
    const QJsonDocument manifest = QJsonDocument::fromJson(readFile(shared + QStringLiteral("/Tomely-Library.json")));
    EXPECT_EQ(manifest.object(), (QJsonObject{{QStringLiteral("library_global_id"), identifier}}));
    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), root);
    EXPECT_EQ(globalIDOf(databaseOfRoot(root)), identifier);
    EXPECT_EQ(creatorIDOf(databaseOfRoot(root)), ZRLibraryMetadataStore::newLocalID());
    EXPECT_TRUE(QFileInfo(shared + QStringLiteral("/Styles")).isDir());
}

TEST_F(ZRLibraryCreationTest, ANewSharedLibraryIsRefusedWhereADatabaseIs)
{
    const QString shared = storeSharedFolder();
    writeFile(shared + QStringLiteral("/Database.tomelydb"), "SQLite");
    CapturedLog log;
    ZRError error;

    EXPECT_TRUE(manager->globalIDForNewLocalLibraryWithSharedLibraryDirectory(shared, &error).isEmpty());

    const QString text
        = QStringLiteral("Library at %1 database already has a database at %1/Database.tomelydb").arg(shared);
    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(error.localizedDescription(), text);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: ") + text));
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/Tomely-Library.json")));
    EXPECT_TRUE(ZRLibraryLocations::storedLocalLibraryRootDirectory().isEmpty());
}

// --------------------------------------------------------------- attaching this machine

TEST_F(ZRLibraryCreationTest, AttachingWithoutASharedDatabaseMakesOnlyTheFolders)
{
    storeSharedFolder();
    const QString root = rootNamed(host, ZRLibraryMetadataStore::newLocalID());
    QDir(root).removeRecursively();
    const uint32_t level = zrLogLevel.exchange(zr::log::verboseLevel);
    CapturedLog log;

    EXPECT_TRUE(manager->setupLocalLibraryRootForSharedRootWithGlobalID(libraryGlobalID));

    zrLogLevel = level;
    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), root);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Library.tomely3")).isDir());
    EXPECT_FALSE(QFileInfo::exists(databaseOfRoot(root)));
    EXPECT_TRUE(log.contains(QStringLiteral("==> will not replace local with shared.")));
}

TEST_F(ZRLibraryCreationTest, AttachingTakesBackTheRootThisMachineHasForTheLibrary)
{
    const QString shared = storeSharedFolder();
    makeLibrary(shared + QStringLiteral("/Checkpoints/Database.tomelydb-1000"), libraryGlobalID);
    const QString mine = rootNamed(host, localID);
    makeLibrary(databaseOfRoot(mine), libraryGlobalID);
    const QString othersCopy = rootNamed(otherHost, localID);
    makeLibrary(databaseOfRoot(othersCopy), libraryGlobalID);
    const QString newRoot = rootNamed(host, ZRLibraryMetadataStore::newLocalID());
    QDir(newRoot).removeRecursively();

    EXPECT_TRUE(manager->setupLocalLibraryRootForSharedRootWithGlobalID(libraryGlobalID));

    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), mine);
    EXPECT_FALSE(QFileInfo::exists(newRoot));
}

TEST_F(ZRLibraryCreationTest, AttachingNeverMovesIntoAFolderAnotherLibraryHolds)
{
    const QString shared = storeSharedFolder();
    makeLibrary(shared + QStringLiteral("/Checkpoints/Database.tomelydb-1000"), libraryGlobalID);
    const QString taken = rootNamed(host, ZRLibraryMetadataStore::newLocalID());
    writeFile(databaseOfRoot(taken), "another library");

    EXPECT_TRUE(manager->setupLocalLibraryRootForSharedRootWithGlobalID(libraryGlobalID));

    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), taken + QStringLiteral("-1"));
    EXPECT_EQ(readFile(databaseOfRoot(taken)), QByteArray("another library"));
    EXPECT_EQ(globalIDOf(databaseOfRoot(taken + QStringLiteral("-1"))), libraryGlobalID);
}

TEST_F(ZRLibraryCreationTest, TheLocalDatabaseIsNotReplacedWhileTheLibraryHasOne)
{
    const QString root = storeLocalRoot(host, localID);
    writeFile(databaseOfRoot(root), "the library in use");
    const QString source = path(QStringLiteral("Checkpoint.tomelydb"));
    makeLibrary(source, libraryGlobalID);
    manager->setPersistentLibraryStoreCoordinator(ZRSimpleLibraryStoreCoordinator::create());

    ZRError error;
    EXPECT_FALSE(manager->createLocalLibraryDatabaseWithFileAtPath(source, localID, &error));

    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("Could not create a library, as one already exists at %1").arg(databaseOfRoot(root)));
    EXPECT_EQ(readFile(databaseOfRoot(root)), QByteArray("the library in use"));
}

TEST_F(ZRLibraryCreationTest, UpdatingWithAnEmptyLocalIDOpensNothing)
{
    const QString database = path(QStringLiteral("never/Database.tomelydb"));
    ZRError error;
    EXPECT_FALSE(manager->updateLocalLibraryDatabaseWithFileAtPath(database, QString(), &error));
    EXPECT_EQ(error.code(), 18);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("nil or empty string provided as localID"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(database).path()));
}

} // namespace
