/*
 * Drives a library manager through opening, closing, resetting, deleting, re-identifying and
 * answering its global id. Most tests use scripted coordinators that write what is asked of them
 * into a shared journal, and compare the journal with an expected list, so the order of calls is
 * checked along with their results. Services and notifications can be hooked to the same journal,
 * which fixes their place among the database calls. The re-identifying tests put a real library
 * store on disk and keep the companions scripted. The singleton checks run in a child process,
 * because the first call for the default manager happens once per process.
 */
#include "ZRFoundation/storage/library/ZRLibraryManager.h"

#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"
#include "tests/storage/library/LibraryManagerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>
#include <vector>

using namespace zr::test::manager;
using zr::test::library::makeLibraryDatabase;
using zr::test::library::writeFile;
using zr::test::storage::CapturedLog;

namespace {

// Goes into the shared database, while the next id goes into the manifest in the fallback tests.
// The two must differ, since the id that comes back is the proof of which source was used.
const QString sharedGlobalID = QStringLiteral("6E1F0C52-7C4B-4F55-9C1E-1B6B2B0C3D11");
const QString manifestGlobalID = QStringLiteral("0A3C2E9B-5D41-4E7A-8B6F-22F7A6D0E4C9");

// The order in which the manager opens and closes its databases. The position doubles as the
// failing index in the loops below, so 2 means the queue event database, and the texts must match
// the names the coordinators use in their journal entries.
const QStringList databaseOrder = {QStringLiteral("library"), QStringLiteral("non-resident"),
    QStringLiteral("queue events"), QStringLiteral("publication styles")};

class ZRLibraryManagerTest : public ManagerTestBase { };

// Records the notifications of the given names as "<name> <object>" entries.
class NotificationJournal {
public:
    // Pairs a notification name with the label that is to appear in the journal. All registrations
    // are made under this object's address, so the destructor can end them with one call.
    NotificationJournal(std::shared_ptr<Journal> journal, const QList<std::pair<QString, QString>>& names)
        : m_journal(std::move(journal))
    {
        for (const auto& [notification, label] : names) {
            // The callback captures its own share of the journal instead of this object, so it
            // needs no member of the class when it runs.
            ZRNotificationCenter::defaultCenter().addObserver(
                this, notification, QVariant(), [journal = m_journal, label](const ZRNotification& posted) {
                    const QString object = posted.object().toString();
                    // A notification without an object text leaves just its label, such as "did
                    // change". One that carries a path leaves "was replaced " followed by that
                    // path, so the expected lists can check the path too.
                    journal->record(object.isEmpty() ? label : label + QLatin1Char(' ') + object);
                });
        }
    }
    // Without this the notification center would keep calling the callbacks after the test, and
    // entries would still go to a journal nobody looks at.
    ~NotificationJournal() { ZRNotificationCenter::defaultCenter().removeObserver(this); }

private:
    std::shared_ptr<Journal> m_journal;
};

// --------------------------------------------------------------- opening and closing

TEST_F(ZRLibraryManagerTest, OpeningStopsAtTheFirstDatabaseThatFailsAndLeavesTheOthersOpen)
{
    // Parallel to databaseOrder: the same failing index picks the database and the message its
    // failure must log.
    const QString messages[] = {
        QStringLiteral("Error when opening library database: "),
        QStringLiteral("Error when opening library non-resident database: "),
        QStringLiteral("Error when opening queue event database: "),
        QStringLiteral("Error when opening publication style database: "),
    };
    // The value -1 stands for a round in which nothing fails, and 0 to 3 name the database that
    // refuses to open. The scripted library is built anew in each round, so its journal starts
    // empty.
    for (int failing = -1; failing < 4; ++failing) {
        SCOPED_TRACE(
            failing < 0 ? QStringLiteral("none fails").toStdString() : databaseOrder.at(failing).toStdString());
        ScriptedLibrary library;
        if (failing == 0)
            library.library->opens = false;
        if (failing == 1)
            library.nonResident->opens = false;
        if (failing == 2)
            library.queueEvents->opens = false;
        if (failing == 3)
            library.publicationStyles->opens = false;
        // Has to exist before openLibrary runs, or the error message would be logged without being
        // captured.
        CapturedLog log;

        EXPECT_EQ(library.manager->openLibrary(), failing < 0);

        QStringList expected;
        // The refused attempt is in the journal as well. With failing at 1 the list is "open
        // library", "open non-resident" and nothing more; with -1 the bound becomes 3 and all four
        // are listed.
        for (int i = 0; i <= (failing < 0 ? 3 : failing); ++i)
            expected.append(QStringLiteral("open ") + databaseOrder.at(i));
        EXPECT_EQ(library.journal->entries(), expected);
        if (failing >= 0) {
            EXPECT_TRUE(log.contains(messages[failing])) << log.lines().join(QLatin1Char('\n')).toStdString();
        }
        // What opened before the failure is not closed again.
        EXPECT_EQ(library.nonResident->isOpen(), failing < 0 || failing > 1);
        EXPECT_EQ(library.queueEvents->isOpen(), failing < 0 || failing > 2);
    }
}

// Once a manager exists, the library stores refuse a folder for the manager's
// reason, so the user sees which right is missing.
TEST_F(ZRLibraryManagerTest, TheLibraryStoresCheckTheirFolderAsTheManagerDoes)
{
    // Held for its existence alone; no method is called on it. The variable keeps it alive while
    // the stores consult the folder check.
    const auto manager = ZRLibraryManager::create();
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__MISSING"));
    ZRError error;
    EXPECT_FALSE(ZRLibraryStoreCoordinator::defaultCoordinator()->openDatabaseWithError(&error));
    // Two layers are checked. The coordinator reports its own code 8, and wrapped inside is the
    // manager's error with code 7, whose text names the directory.
    EXPECT_EQ(error.code(), 8);
    // Asserted rather than expected, because the lines below dereference the underlying error.
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->domain(), ZRLibraryManagerErrorDomain);
    EXPECT_EQ(error.underlyingError()->code(), 7);
    EXPECT_EQ(error.underlyingError()->localizedDescription(),
        QStringLiteral("Directory %1 not writable by user").arg(ZRLibraryLocations::localLibraryDBDirectoryPath()));
    // The default coordinator and the stored root are shared by the whole process, so both are put
    // back, or later tests would go on working with the missing folder.
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    ZRLibraryLocations::setLocalLibraryRootDirectory({});
}

TEST_F(ZRLibraryManagerTest, OpeningWithoutALibraryCoordinatorFailsAtOnce)
{
    ScriptedLibrary library;
    // A missing coordinator counts as a failed library database: the same message is logged, and
    // the empty journal shows that none of the other three databases was tried.
    library.manager->setPersistentLibraryStoreCoordinator(nullptr);
    CapturedLog log;
    EXPECT_FALSE(library.manager->openLibrary());
    EXPECT_TRUE(library.journal->entries().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Error when opening library database: ")));
}

TEST_F(ZRLibraryManagerTest, ClosingStopsAtTheFirstDatabaseThatStaysOpenAndPausesTheCompanionOnlyAfterAll)
{
    // Same numbering as in the opening test: -1 for a round without failure, 0 to 3 for the
    // database that stays open.
    for (int failing = -1; failing < 4; ++failing) {
        SCOPED_TRACE(
            failing < 0 ? QStringLiteral("none fails").toStdString() : databaseOrder.at(failing).toStdString());
        ScriptedLibrary library;
        // Needed so that pausing the companion app shows up in the journal; without it the last
        // expected entry could not appear.
        registerJournalingServices(library.journal);
        if (failing == 0)
            library.library->closes = false;
        if (failing == 1)
            library.nonResident->closes = false;
        if (failing == 2)
            library.queueEvents->closes = false;
        if (failing == 3)
            library.publicationStyles->closes = false;

        EXPECT_EQ(library.manager->closeLibrary(), failing < 0);

        QStringList expected;
        for (int i = 0; i <= (failing < 0 ? 3 : failing); ++i)
            expected.append(QStringLiteral("close ") + databaseOrder.at(i));
        // The pause is tied to complete success. With failing at 2 the journal ends at "close
        // queue events", and even with failing at 3, where all four were tried, no pause follows.
        if (failing < 0)
            expected.append(QStringLiteral("pause companion app"));
        EXPECT_EQ(library.journal->entries(), expected);
    }
}

TEST_F(ZRLibraryManagerTest, ResettingRecreatesEveryDatabaseEvenWhenOneFails)
{
    ScriptedLibrary library;
    // The second database refuses, yet reset answers true and goes on to the third and fourth.
    // That is the difference from openLibrary, which would stop after "open non-resident". The
    // journal holds no closing entries either.
    library.nonResident->opens = false;
    EXPECT_TRUE(library.manager->reset());
    QStringList expected;
    for (const QString& database : databaseOrder)
        expected.append(QStringLiteral("open ") + database);
    EXPECT_EQ(library.journal->entries(), expected);
}

// --------------------------------------------------------------- deleting

TEST_F(ZRLibraryManagerTest, DeletingClosesRemovesAndRecreatesTheLibraryInOrder)
{
    ScriptedLibrary library;
    // The host id becomes the first half of the new root's folder name, which is how the test can
    // work out that name further down.
    library.manager->setHostID(host);
    registerJournalingServices(library.journal);
    const QString shared = storeSharedFolder();
    writeFile(shared + QStringLiteral("/Tomely-Library.json"), "{}");
    const QString oldRoot = storeLocalRoot(host, localID);
    writeFile(oldRoot + QStringLiteral("/Thumbnails/a.png"), "png");
    // The path in the old root. The "will be replaced" notification must carry this one, while
    // "was replaced" must carry the path in the new root.
    const QString oldDatabase = databaseOfRoot(oldRoot);

    // Writes into the journal that the databases and services use too, so one list can show, for
    // example, that the replacement is announced after the last close and before the first open.
    NotificationJournal notifications(library.journal,
        {{ZRTomelyDatabaseWillBeReplacedNotification, QStringLiteral("will be replaced")},
            {ZRTomelyDatabaseWasReplacedNotification, QStringLiteral("was replaced")},
            {ZRTomelyDatabaseDidChangeNotification, QStringLiteral("did change")}});

    ASSERT_TRUE(library.manager->deleteLibrary());
    // The final notification may arrive after deleteLibrary has returned, so the main loop runs
    // until it is there. Comparing the journal earlier could miss the last entry.
    ASSERT_TRUE(
        zr::test::runMainLoopUntil([&] { return library.journal->entries().contains(QStringLiteral("did change")); }));

    // newLocalID keeps answering the same id within a process until it is reset, so calling it
    // here gives the id that the deletion has just used for the new root.
    const QString newRoot = QDir(ZRLibraryLocations::localLibraryDataDirectory())
                                .filePath(host + QStringLiteral("__") + ZRLibraryMetadataStore::newLocalID());
    // The first five entries are a normal closeLibrary. The three companion databases are closed a
    // second time once the services are paused. The replacement is announced before the citation
    // objects are reset and anything is reopened, and the services resume, in the order they were
    // paused, after all four databases are open. The companion app is paused but has no resume
    // entry.
    const QStringList expected = {
        QStringLiteral("close library"),
        QStringLiteral("close non-resident"),
        QStringLiteral("close queue events"),
        QStringLiteral("close publication styles"),
        QStringLiteral("pause companion app"),
        QStringLiteral("pause thumbnails"),
        QStringLiteral("pause publication styles"),
        QStringLiteral("pause fetching"),
        QStringLiteral("pause crossref lookups"),
        QStringLiteral("close non-resident"),
        QStringLiteral("close queue events"),
        QStringLiteral("close publication styles"),
        QStringLiteral("will be replaced ") + oldDatabase,
        QStringLiteral("reset objects of citations"),
        QStringLiteral("open library"),
        QStringLiteral("open non-resident"),
        QStringLiteral("open queue events"),
        QStringLiteral("open publication styles"),
        QStringLiteral("resume thumbnails"),
        QStringLiteral("resume publication styles"),
        QStringLiteral("resume fetching"),
        QStringLiteral("resume crossref lookups"),
        QStringLiteral("was replaced ") + databaseOfRoot(newRoot),
        QStringLiteral("did change"),
    };
    EXPECT_EQ(library.journal->entries(), expected);

    // The old thumbnails are gone and the stored root already names the new folder. The library
    // folder and the shared styles folder exist again, so the new library has its directories.
    EXPECT_FALSE(QFileInfo::exists(oldRoot + QStringLiteral("/Thumbnails/a.png")));
    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), newRoot);
    EXPECT_TRUE(QFileInfo(newRoot + QStringLiteral("/Library.tomely3")).isDir());
    EXPECT_TRUE(QFileInfo(shared + QStringLiteral("/Styles")).isDir());
}

TEST_F(ZRLibraryManagerTest, DeletingRemovesOnlyWhatTheLibraryMadeInTheSharedFolder)
{
    // What a library leaves in the shared folder: manifest, database with its write-ahead log,
    // checkpoints, patches and styles. All of it must be gone by the time the replacement is
    // announced.
    const QStringList libraryItems = {QStringLiteral("Tomely-Library.json"), QStringLiteral("Database.tomelydb"),
        QStringLiteral("Database.tomelydb-wal"), QStringLiteral("Checkpoints/Database.tomelydb-1000"),
        QStringLiteral("CompressedCheckpoints/Database.tomelydb-2000"),
        QStringLiteral("Patches/0A3C2E9B-5D41-4E7A-8B6F-22F7A6D0E4C9"), QStringLiteral("Styles/mine.csl")};
    const struct {
        const char* name;
        // Files the library did not make. They must survive the deletion, and an empty list means
        // that nothing is left to keep the folder for.
        QStringList userFiles;
    } cases[] = {
        {"a folder that also holds attached files",
            {QStringLiteral("Smith 2001.pdf"), QStringLiteral("Papers/Jones.pdf"), QStringLiteral(".hidden-note")}},
        {"a folder that holds nothing but the library", {}},
    };
    int round = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScriptedLibrary library;
        library.manager->setHostID(host);
        // Each round works in a folder of its own, "Shared 1" and then "Shared 2", so files kept
        // in the first cannot show up in the second.
        const QString shared = storeSharedFolder(QStringLiteral("Shared %1").arg(++round));
        for (const QString& item : libraryItems + testCase.userFiles)
            writeFile(shared + QLatin1Char('/') + item, "content");
        storeLocalRoot(host, localID);

        // What the folder holds between the removal and the new library.
        QStringList leftAtReplacement;
        bool folderLeft = false;
        // This notification is the one moment at which the old files are gone and the new ones not
        // yet made. After deleteLibrary returns, the new library has already written to the same
        // folder. The callback refers to locals of this round, so it has to be unregistered before
        // they go out of scope.
        ZRNotificationCenter::defaultCenter().addObserver(
            this, ZRTomelyDatabaseWillBeReplacedNotification, QVariant(), [&](const ZRNotification&) {
                folderLeft = QFileInfo::exists(shared);
                // Walks the library's items first and the user's files second. The survivors are
                // thus collected in the order of userFiles and can be compared without sorting.
                for (const QString& item : libraryItems + testCase.userFiles) {
                    if (QFileInfo::exists(shared + QLatin1Char('/') + item))
                        leftAtReplacement.append(item);
                }
            });
        NotificationJournal notifications(
            library.journal, {{ZRTomelyDatabaseDidChangeNotification, QStringLiteral("did change")}});

        ASSERT_TRUE(library.manager->deleteLibrary());
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] { return library.journal->entries().contains(QStringLiteral("did change")); }));

        // In the first case exactly the three user files remain, the hidden one and the one in a
        // subfolder included, and the folder stays. In the second nothing remains and the folder
        // itself is removed.
        EXPECT_EQ(leftAtReplacement, testCase.userFiles);
        EXPECT_EQ(folderLeft, !testCase.userFiles.isEmpty());
        for (const QString& item : testCase.userFiles)
            EXPECT_EQ(zr::test::library::readFile(shared + QLatin1Char('/') + item), QByteArray("content"));
        // The new library starts with styles of its own.
        EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/Styles/mine.csl")));
        EXPECT_TRUE(QFileInfo(shared + QStringLiteral("/Styles")).isDir());
    }
}

TEST_F(ZRLibraryManagerTest, DeletingStopsWhenTheLibraryDoesNotClose)
{
    ScriptedLibrary library;
    registerJournalingServices(library.journal);
    // The first database refuses to close, so the deletion must give up before it has touched a
    // file or paused a service.
    library.library->closes = false;
    const QString shared = storeSharedFolder();
    writeFile(shared + QStringLiteral("/Tomely-Library.json"), "{}");
    const QString root = storeLocalRoot(host, localID);

    EXPECT_FALSE(library.manager->deleteLibrary());
    // Leaves time for anything posted to the main loop, so that a late step of the deletion would
    // show in the journal too.
    zr::test::runMainLoopFor(std::chrono::milliseconds(100));

    // A single entry proves that neither the companion databases nor the services were reached.
    // The files and the stored root checked below are as they were.
    EXPECT_EQ(library.journal->entries(), QStringList{QStringLiteral("close library")});
    EXPECT_TRUE(QFileInfo::exists(shared + QStringLiteral("/Tomely-Library.json")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Library.tomely3")));
    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), root);
}

// --------------------------------------------------------------- re-identifying

// A library store on the local root's database with scripted companions.
struct RealLibrary {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = ZRSimpleLibraryStoreCoordinator::create();
    std::shared_ptr<TestLibraryManager> manager = TestLibraryManager::make();

    // The library coordinator is a real one that reads and writes files, while the other three
    // just record calls. Tests can thus check what the database file holds without needing real
    // companion databases.
    RealLibrary()
    {
        manager->setHostID(host);
        manager->setPersistentLibraryStoreCoordinator(library);
        manager->nonResident = std::make_shared<ScriptedCoordinator>(QStringLiteral("non-resident"), journal);
        manager->queueEvents = std::make_shared<ScriptedCoordinator>(QStringLiteral("queue events"), journal);
        manager->publicationStyles
            = std::make_shared<ScriptedCoordinator>(QStringLiteral("publication styles"), journal);
    }
    // Closes the file even when a failed assertion leaves the test early.
    ~RealLibrary() { library->closeDatabase(); }
};

// Keeps the pause and resume entries in their order and drops the rest. From "close queue events",
// "pause thumbnails", "open library" it returns "pause thumbnails" alone.
QStringList serviceEntries(const QStringList& entries)
{
    QStringList services;
    for (const QString& entry : entries) {
        if (entry.startsWith(QLatin1String("pause ")) || entry.startsWith(QLatin1String("resume ")))
            services.append(entry);
    }
    return services;
}

TEST_F(ZRLibraryManagerTest, ResettingTheLocalIDRenamesTheRootAndStampsTheDatabase)
{
    const QString root = storeLocalRoot(host, localID);
    RealLibrary real;
    registerJournalingServices(real.journal);
    ASSERT_TRUE(real.manager->openLibrary());
    // Fixes the starting point: the open store answers the id of the root, so a different id later
    // on is due to the reset.
    ASSERT_EQ(real.library->localID(), localID);

    EXPECT_TRUE(real.manager->resetLocalID());

    const QString newRoot = ZRLibraryLocations::storedLocalLibraryRootDirectory();
    // Takes all that follows the first separator, so a folder called HOST__ABC gives ABC.
    const QString newID = QFileInfo(newRoot).fileName().section(QStringLiteral("__"), 1);
    // The root is renamed in place: its parent folder and the host half of its name stay, and just
    // the id half changes.
    EXPECT_EQ(QFileInfo(newRoot).path(), QFileInfo(root).path());
    EXPECT_EQ(QFileInfo(newRoot).fileName(), host + QStringLiteral("__") + newID);
    EXPECT_NE(newID, localID);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo(newRoot + QStringLiteral("/Sync_Support")).isDir());
    // Reopened under the new root, recording its changes under the new id.
    ASSERT_TRUE(real.library->db() && real.library->db()->isOpen());
    EXPECT_EQ(real.library->databasePath(), databaseOfRoot(newRoot));
    EXPECT_EQ(real.library->localID(), newID);
    // Reads the id from the database file. The line before could be satisfied by a value the store
    // merely holds in memory.
    EXPECT_EQ(creatorIDOf(databaseOfRoot(newRoot)), newID);
    // Fewer services are involved than in a deletion: fetching and the crossref lookups are not
    // paused. The companion app is again paused without a resume entry.
    EXPECT_EQ(serviceEntries(real.journal->entries()),
        (QStringList{QStringLiteral("pause companion app"), QStringLiteral("pause thumbnails"),
            QStringLiteral("pause publication styles"), QStringLiteral("resume thumbnails"),
            QStringLiteral("resume publication styles")}));
}

TEST_F(ZRLibraryManagerTest, ResettingTheLocalIDWhoseMoveFailsReopensUnderTheOldRoot)
{
    // The id is in the parent folder's name too, so the new root's parent does
    // not exist and the move fails.
    const QString parent
        = QDir(ZRLibraryLocations::localLibraryDataDirectory()).filePath(localID + QStringLiteral("-holder"));
    const QString root = parent + QStringLiteral("/") + host + QStringLiteral("__") + localID;
    QDir().mkpath(root + QStringLiteral("/Library.tomely3"));
    ZRLibraryLocations::setLocalLibraryRootDirectory(root);
    RealLibrary real;
    ASSERT_TRUE(real.manager->openLibrary());
    ASSERT_EQ(real.library->localID(), localID);
    CapturedLog log;

    // A failed move must not leave the user without a library. The answer is false, but the
    // database is open again at its old path, and the stored root, the store's id and the id in
    // the file are all still the old ones.
    EXPECT_FALSE(real.manager->resetLocalID());

    EXPECT_TRUE(log.contains(QStringLiteral("ERROR! Failed to move library: ")))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), root);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Sync_Support")).isDir());
    ASSERT_TRUE(real.library->db() && real.library->db()->isOpen());
    EXPECT_EQ(real.library->databasePath(), databaseOfRoot(root));
    EXPECT_EQ(real.library->localID(), localID);
    EXPECT_EQ(creatorIDOf(databaseOfRoot(root)), localID);
}

// --------------------------------------------------------------- identity

TEST_F(ZRLibraryManagerTest, TheGlobalIDFallsBackFromTheManifestToTheSharedDatabase)
{
    // The sources are tried in order: manifest, then shared database, then a new id if there is a
    // database to hold it. A manifest that is an array, or whose id is no UUID, counts as
    // unusable, so the text "../../../elsewhere" is passed over and the database's id is answered.
    const struct {
        const char* name;
        QByteArray manifest; // empty: no manifest
        QString databaseGlobalID; // null: no database; empty: a database without one
        QString expected; // "new": a new UUID stamped into the database
        // A text the log must contain. Left empty it means that the log is not checked, not that
        // nothing was logged.
        QString logged;
    } cases[] = {
        {"manifest object", "{\"library_global_id\": \"" + manifestGlobalID.toUtf8() + "\"}", sharedGlobalID,
            manifestGlobalID, {}},
        {"manifest array", "[\"library_global_id\", \"" + manifestGlobalID.toUtf8() + "\"]", sharedGlobalID,
            sharedGlobalID, QStringLiteral("Can't parse manifest")},
        {"manifest id that is no UUID", "{\"library_global_id\": \"../../../elsewhere\"}", sharedGlobalID,
            sharedGlobalID, QStringLiteral("Can't parse manifest")},
        {"no manifest, database with an id", {}, sharedGlobalID, sharedGlobalID, QStringLiteral("Can't read manifest")},
        {"no manifest, database without an id", {}, QStringLiteral(""), QStringLiteral("new"), {}},
        {"no manifest, no database", {}, QString(), {}, QStringLiteral("WARNING! Failed to identify library at path")},
    };
    int round = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString shared = storeSharedFolder(QStringLiteral("Library %1").arg(++round));
        if (!testCase.manifest.isEmpty())
            writeFile(shared + QStringLiteral("/Tomely-Library.json"), testCase.manifest);
        const QString database = shared + QStringLiteral("/Database.tomelydb");
        // Tests for null, not for empty, because an empty id still asks for a database, just one
        // without an id in it.
        if (!testCase.databaseGlobalID.isNull())
            makeLibraryDatabase(database, testCase.databaseGlobalID);
        // The manager remembers its first answer, so every case needs a new one.
        const std::shared_ptr<ZRLibraryManager> manager = TestLibraryManager::make();
        CapturedLog log;

        const QString answer = manager->globalID();

        if (testCase.expected == QLatin1String("new")) {
            // The text form of a UUID has 32 hex digits and 4 hyphens, 36 characters in all. The
            // next line shows that the new id was also written to the database, so it can be found
            // again.
            EXPECT_EQ(answer.size(), 36);
            EXPECT_EQ(globalIDOf(database), answer);
        } else {
            EXPECT_EQ(answer, testCase.expected);
        }
        // Asking for the id must not change one that is already stored. In the first case the
        // manifest's id is answered while the database keeps its own, different one.
        if (!testCase.databaseGlobalID.isEmpty()) {
            EXPECT_EQ(globalIDOf(database), testCase.databaseGlobalID);
        }
        if (!testCase.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(testCase.logged)) << log.lines().join('\n').toStdString();
        }
        // Cached: a later change of the folder goes unnoticed.
        QFile::remove(shared + QStringLiteral("/Tomely-Library.json"));
        // With manifest and database both gone, the second answer can come from nowhere but the
        // manager.
        QFile::remove(database);
        EXPECT_EQ(manager->globalID(), answer);
    }
}

TEST_F(ZRLibraryManagerTest, AnOpenLibraryAnswersItsOwnIdentityAndTakesNewOnes)
{
    const QString shared = storeSharedFolder();
    writeFile(shared + QStringLiteral("/Tomely-Library.json"),
        "{\"library_global_id\": \"" + manifestGlobalID.toUtf8() + "\"}");
    storeLocalRoot(host, localID);
    RealLibrary real;
    ASSERT_TRUE(real.manager->openLibrary());
    // The manifest carries a different id, so this answer shows that an open library is asked
    // before the files in the shared folder. The assertion below rules out that two empty texts
    // are compared.
    const QString own = real.library->globalID();
    ASSERT_FALSE(own.isEmpty());

    EXPECT_EQ(real.manager->globalID(), own);
    real.manager->setName(QStringLiteral("Papers on Tides"));
    EXPECT_EQ(real.manager->name(), QStringLiteral("Papers on Tides"));
    EXPECT_EQ(real.library->metadataValueForKey(ZRLibraryNameKey), QStringLiteral("Papers on Tides"));
    // The new id goes to the database; the manager keeps what it answered.
    real.manager->setGlobalID(sharedGlobalID);
    // The new id is read from the store, since the manager has already answered once and repeats
    // that answer, as the next line shows.
    EXPECT_EQ(real.library->metadataValueForKey(ZRLibraryGlobalIDKey), sharedGlobalID);
    EXPECT_EQ(real.manager->globalID(), own);
}

TEST_F(ZRLibraryManagerTest, TheDefaultManagerForgetsItsGlobalIDWhenTheSharedFolderChanges)
{
    const std::shared_ptr<ZRLibraryManager> manager = TestLibraryManager::make();
    // Called for its effect alone. The first call replaces whatever manager was made default
    // before, so it has to be over before makeDefault, or the assertion below would meet another
    // manager.
    ZRLibraryManager::defaultManager();
    manager->makeDefault();
    ASSERT_EQ(ZRLibraryManager::defaultManager(), manager);
    const QString first = storeSharedFolder(QStringLiteral("First"));
    writeFile(first + QStringLiteral("/Tomely-Library.json"),
        "{\"library_global_id\": \"" + manifestGlobalID.toUtf8() + "\"}");
    // Written by hand, so that the second folder is complete before the preference points to it.
    // The switch then happens at one known point, between the two questions.
    const QString second = QDir(zr::userDocumentsFolder()).filePath(QStringLiteral("Second"));
    writeFile(second + QStringLiteral("/Tomely-Library.json"),
        "{\"library_global_id\": \"" + sharedGlobalID.toUtf8() + "\"}");

    EXPECT_EQ(manager->globalID(), manifestGlobalID);
    // Changing the preference is what makes the default manager drop its remembered id; changes to
    // the files in the folder alone do not.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(second);
    EXPECT_EQ(manager->globalID(), sharedGlobalID);
}

// Not a test of its own: the process-wide manager in a process of its own, so
// that the first call of defaultManager is really the first.
TEST(ZRLibraryManagerSingleton, DISABLED_ChildChecksTheFirstCalls)
{
    // The name keeps this test out of normal runs. The variable also covers a run that includes
    // disabled tests, where earlier tests may already have made the first call.
    if (qEnvironmentVariable("TOMELY_MANAGER_SINGLETON_CHILD").isEmpty())
        GTEST_SKIP() << "runs only as the singleton test's child process";
    const std::shared_ptr<ZRLibraryManager> early = TestLibraryManager::make();
    early->makeDefault();

    std::vector<std::future<ZRLibraryManager*>> calls;
    // The async policy gives each call a thread of its own, so the eight first calls can really
    // overlap. A deferred policy would run them one after another.
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [] { return ZRLibraryManager::defaultManager().get(); }));
    std::set<ZRLibraryManager*> answers;
    for (auto& call : calls)
        answers.insert(call.get());
    // One address among eight answers means that one manager was made, however the threads
    // interleaved. It differs from the early one, which is still alive, so its address cannot have
    // been used again.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(*answers.begin(), early.get());

    const std::shared_ptr<ZRLibraryManager> later = TestLibraryManager::make();
    // Once the first call is over, makeDefault takes effect and stays.
    later->makeDefault();
    EXPECT_EQ(ZRLibraryManager::defaultManager(), later);
}

TEST(ZRLibraryManagerSingleton, TheFirstDefaultManagerReplacesOneStoredEarlierAndIsMadeOnce)
{
    QProcess child;
    // Starts from the parent's environment and adds one variable, so the child keeps the settings
    // it needs to run, such as search paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOMELY_MANAGER_SINGLETON_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Runs this same test program again, limited to the one disabled test.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ZRLibraryManagerSingleton.DISABLED_ChildChecksTheFirstCalls"),
            QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough, because a skipped test or a filter that matches nothing
    // also ends with 0. This text appears only if the test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
