/*
 * Exercises library discovery against real folders, databases and file events under a test home.
 * The fixture installs one manager as the shared instance, which the static entry points then use.
 * Tests lay out folders, set the shared folder preference, start a search or an observer refresh,
 * and run the main loop until a recorder or the manager shows the result. Since much of the work
 * finishes later, a test has to create its recorders before the action and allow some extra loop
 * time before it claims that nothing more happened.
 */
#include "ZRFoundation/storage/library/ZRLibraryDiscovery.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/fsevents/ZRFSEvent.h"
#include "platform/fsevents/ZRFSEventObserver.h"
#include "platform/fsevents/ZRMetadataQuery.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/library/LibraryDiscoveryTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zr::test::library;
using zr::test::runMainLoopFor;
using zr::test::runMainLoopUntil;
using zr::test::discovery::NotificationRecorder;
using zr::test::discovery::TestLibraryDiscovery;
using zr::test::storage::CapturedLog;

namespace {


// GoogleTest builds a new fixture object for each test, so the manager and the saved log level
// below are set up afresh, before SetUp runs.
class ZRLibraryDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The provider captures its own shared pointer instead of the fixture's this, so it shares
        // ownership of the manager until TearDown replaces it.
        const std::shared_ptr<TestLibraryDiscovery> current = manager;
        ZRLibraryDiscovery::setSharedInstanceProvider([current] { return current; });
    }
    void TearDown() override
    {
        // Both the provider and the log level are global state. Left in place, they would carry
        // this test's manager and its verbose logging into the next test.
        ZRLibraryDiscovery::setSharedInstanceProvider({});
        zrLogLevel = level;
    }

    // After the first use of the user defaults, which set the level they hold.
    void logEverything() { zrLogLevel = zr::log::verboseLevel; }

    // Runs the search to its end: until it posted that it stopped.
    void search(NotificationRecorder& stopped, int stops = 1)
    {
        manager->startFindingSharedLibraryRootDirectories();
        // The recorder's count keeps growing over its lifetime, so a caller that has already seen
        // one stop passes 2 to wait for the next one.
        ASSERT_TRUE(runMainLoopUntil([&] { return stopped.count() >= stops; }, 30s));
        // Lets late notifications arrive, so that a caller's exact count also catches one posted
        // too many.
        runMainLoopFor(200ms);
    }

    static void setSharedFolder(const QString& path)
    {
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(path);
    }

    // A shared library folder with its database (the file may be empty).
    static void makeSharedLibrary(const QString& folder, const QString& id = globalID)
    {
        // In a shared library the database lies directly in the folder, whereas a local library
        // root has a Library.tomely3 folder in between.
        makeLibraryDatabase(folder + QStringLiteral("/Database.tomelydb"), id);
    }

    // A local library root with the per-machine ids of its database.
    static void makeLocalLibrary(const QString& root, const QString& id, const QStringList& localIDKeys = {})
    {
        const QString database = root + QStringLiteral("/Library.tomely3/Database.tomelydb");
        makeLibraryDatabase(database, id);
        int row = 0;
        // The running number gives the rows different identifiers: two keys become ROW-1 and
        // ROW-2.
        for (const QString& key : localIDKeys)
            runSQL(database,
                QStringLiteral("INSERT INTO Metadata (uuid, key, value) VALUES ('ROW-%1', '%2', 'value');")
                    .arg(++row)
                    .arg(key));
    }

    // Read when the fixture is constructed, before the test body can raise the level, so TearDown
    // restores the earlier one.
    const quint32 level = zrLogLevel;
    std::shared_ptr<TestLibraryDiscovery> manager = TestLibraryDiscovery::make();
};

// --- Library folders

TEST_F(ZRLibraryDiscoveryTest, ALibraryFolderHasTheExtensionOrARegularManifest)
{
    makeFolder(homePath(QStringLiteral("Empty.tomely3")));
    writeFile(homePath(QStringLiteral("WithManifest/Tomely-Library.json")), "{}");
    makeFolder(homePath(QStringLiteral("ManifestFolder/Tomely-Library.json")));
    makeFolder(homePath(QStringLiteral("Plain")));
    writeFile(homePath(QStringLiteral("Target.json")), "{}");
    makeFolder(homePath(QStringLiteral("LinkedManifest")));
    ASSERT_TRUE(QFile::link(
        homePath(QStringLiteral("Target.json")), homePath(QStringLiteral("LinkedManifest/Tomely-Library.json"))));

    // The extension alone is enough, even for a path that doesn't exist, but its case matters:
    // .TOMELY3 is refused. Without the extension a manifest decides. It may be a link to a regular
    // file, as in LinkedManifest, but not a folder of that name, as in ManifestFolder.
    const struct {
        const char* path;
        bool library;
    } cases[] = {
        {"Empty.tomely3", true},
        {"Empty.tomely3/", true},
        {"Missing.tomely3", true},
        {"WithManifest", true},
        {"LinkedManifest", true},
        {"ManifestFolder", false},
        {"Plain", false},
        {"Missing", false},
        {"Plain.tomely2", false},
        {"Plain.TOMELY3", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        const QString path = homePath(QString::fromLatin1(testCase.path));
        EXPECT_EQ(manager->directoryIsTomelyLibraryAtPath(path), testCase.library);
        EXPECT_EQ(manager->panelShouldAcceptDirectory(path), testCase.library);

        // A marker value shows whether the call wrote to the argument. For a library it must
        // survive; for another folder it must be replaced by that folder's own URL.
        QUrl enter(QStringLiteral("file:///untouched"));
        EXPECT_EQ(manager->panelValidateURL(QUrl::fromLocalFile(path), &enter), testCase.library);
        EXPECT_EQ(enter, testCase.library ? QUrl(QStringLiteral("file:///untouched")) : QUrl::fromLocalFile(path))
            << "a folder that is no library is entered instead";
    }
    EXPECT_FALSE(manager->directoryIsTomelyLibraryAtPath(QString()));
    // Called without the second argument, so a refused folder must be handled when there is
    // nowhere to put the URL to enter.
    EXPECT_FALSE(manager->panelValidateURL(QUrl::fromLocalFile(homePath(QStringLiteral("Plain")))));
}

TEST_F(ZRLibraryDiscoveryTest, AValidLibraryFolderHoldsADatabaseWorthOpening)
{
    makeSharedLibrary(homePath(QStringLiteral("Valid.tomely3")));
    writeFile(homePath(QStringLiteral("Empty.tomely3/Database.tomelydb")), {});
    makeFolder(homePath(QStringLiteral("NoDatabase.tomely3")));
    makeSharedLibrary(homePath(QStringLiteral("NotALibrary")));

    // The asked column tells whether the database check was reached. NotALibrary holds the same
    // kind of database as Valid.tomely3 but has neither extension nor manifest, so it must be
    // turned away before that check and without an error in the log.
    const struct {
        const char* path;
        bool valid;
        bool asked;
        const char* logged;
    } cases[] = {
        {"Valid.tomely3", true, true, nullptr},
        {"Empty.tomely3", false, true, "Error finding valid database at path"},
        {"NoDatabase.tomely3", false, true, "Error finding valid database at path"},
        {"NotALibrary", false, false, nullptr},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        // A new capture for each case, so a message from an earlier folder can't satisfy or spoil
        // this one.
        CapturedLog log;
        const QString path = homePath(QString::fromLatin1(testCase.path));
        EXPECT_EQ(manager->directoryIsTomelyLibraryWithValidCheckpointAtPath(path), testCase.valid);
        EXPECT_EQ(manager->askedAbout().contains(path), testCase.asked);
        if (testCase.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(testCase.logged) + QLatin1Char(' ') + path));
        else
            EXPECT_FALSE(log.contains(QStringLiteral("Error finding valid database")));
    }
}

// --- The manifest

TEST_F(ZRLibraryDiscoveryTest, TheManifestIsWrittenFromTheDatabaseOnce)
{
    const QString shared = homePath(QStringLiteral("Dropbox/Library.tomely3"));
    makeSharedLibrary(shared);
    // The library in use has to be set first: with none set, the same call returns false and
    // writes nothing, as the next test shows.
    setSharedFolder(shared);
    const QString manifest = shared + QStringLiteral("/Tomely-Library.json");

    EXPECT_TRUE(ZRLibraryDiscovery::ensureCorrectLibraryStructureAtPath(shared));
    const QByteArray written = readFile(manifest);
    const QJsonObject object = QJsonDocument::fromJson(written).object();
    // Comparing whole objects means that any further key in the manifest fails the test.
    EXPECT_EQ(object, QJsonObject({{QStringLiteral("library_global_id"), globalID}}));
    // The line break and four spaces are how QJsonDocument indents its output; the compact form
    // has neither.
    EXPECT_TRUE(written.contains("\n    \"library_global_id\"")) << "pretty-printed";
    EXPECT_TRUE(manager->directoryIsTomelyLibraryAtPath(shared));

    // An existing manifest is left as it is, whatever it says.
    writeFile(manifest, "{\"library_global_id\": \"kept\"}");
    EXPECT_TRUE(ZRLibraryDiscovery::ensureCorrectLibraryStructureAtPath(shared));
    // The text "kept" differs from the database's id, so a manifest written anew would be noticed.
    // The call above still returns true: an existing manifest counts as success.
    EXPECT_EQ(readFile(manifest), QByteArray("{\"library_global_id\": \"kept\"}"));
}

TEST_F(ZRLibraryDiscoveryTest, NoManifestWithoutASoundLibrary)
{
    // Each case in folders of its own: the library in use and the folder asked about.
    const struct {
        const char* name;
        bool sharedSet;
        // Gets both paths because the fault may lie in either folder: in the first case the shared
        // library is the broken one while the folder asked about is sound.
        std::function<void(const QString& shared, const QString& path)> arrange;
        const char* logged;
    } cases[] = {
        {"the library in use has an empty database", true,
            [](const QString& shared, const QString& path) {
                writeFile(shared + QStringLiteral("/Database.tomelydb"), {});
                makeSharedLibrary(path);
            },
            nullptr},
        {"no library in use", false, [](const QString&, const QString& path) { makeSharedLibrary(path); }, nullptr},
        {"the folder has no database", true,
            [](const QString& shared, const QString& path) {
                makeSharedLibrary(shared);
                makeFolder(path);
            },
            "Failed to find database in library"},
        {"the database has no global id", true,
            [](const QString& shared, const QString& path) {
                makeSharedLibrary(shared);
                makeSharedLibrary(path, QString());
            },
            nullptr},
    };
    int index = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString shared = homePath(QStringLiteral("case%1/Shared/Library.tomely3").arg(index));
        // The index moves on only here, after both paths have used it, so a case gets a matching
        // pair such as case0/Shared and case0/Other.
        const QString path = homePath(QStringLiteral("case%1/Other/Library.tomely3").arg(index++));
        testCase.arrange(shared, path);
        setSharedFolder(testCase.sharedSet ? shared : QString());
        CapturedLog log;
        EXPECT_FALSE(ZRLibraryDiscovery::ensureCorrectLibraryStructureAtPath(path));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/Tomely-Library.json")));
        // A null entry means that no message is asserted, not that the log must stay silent.
        if (testCase.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(testCase.logged)));
        }
    }

    const QString shared = homePath(QStringLiteral("Shared/Library.tomely3"));
    makeSharedLibrary(shared);
    setSharedFolder(shared);
    // The folder is set up just as in the test where writing succeeds, so the missing manager is
    // the one thing left to cause the refusal.
    ZRLibraryDiscovery::setSharedInstanceProvider({});
    EXPECT_FALSE(ZRLibraryDiscovery::ensureCorrectLibraryStructureAtPath(shared)) << "no manager to ask";
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/Tomely-Library.json")));
}

// --- Local library databases

TEST_F(ZRLibraryDiscoveryTest, LocalLibrariesAreFoundByGlobalAndLocalID)
{
    // The host name is the part of the root folder's name before the first double underscore:
    // HOSTD__LOCAL__4 gives HOSTD. A name without one, such as Copied Library, is used whole.
    // Depth doesn't matter: HOSTC lies two folders further down and is listed by its own folder's
    // name.
    const QString data = ZRLibraryLocations::localLibraryDataDirectory();
    const QString first = data + QStringLiteral("/HOSTA__LOCAL-1");
    const QString second = data + QStringLiteral("/HOSTB__LOCAL-2");
    const QString unnamed = data + QStringLiteral("/Copied Library");
    const QString nested = data + QStringLiteral("/Old/Archive/HOSTC__LOCAL-3");
    const QString doubled = data + QStringLiteral("/HOSTD__LOCAL__4");
    // Two keys in one database, as two programs or users on a machine would leave, must give two
    // local IDs that lead to the same root.
    makeLocalLibrary(first, globalID,
        {QStringLiteral("library_id_com.halvorsek.tomely_HOSTA_501"),
            QStringLiteral("library_id_com.halvorsek.quotiva_HOSTA_502")});
    makeLocalLibrary(second, globalID, {QStringLiteral("library_id_com.halvorsek.tomely_HOSTB_501")});
    makeLocalLibrary(unnamed, otherGlobalID);
    makeLocalLibrary(nested, otherGlobalID);
    makeLocalLibrary(doubled, otherGlobalID);
    // Has a local ID but no global one, and must be missing from both maps. The next two roots
    // lack a database file: one has none, the other has a folder of that name.
    makeLocalLibrary(data + QStringLiteral("/HOSTE__NO-GLOBAL-ID"), QString(),
        {QStringLiteral("library_id_com.halvorsek.tomely_HOSTE_501")});
    makeFolder(data + QStringLiteral("/HOSTF__NO-DATABASE/Library.tomely3"));
    makeFolder(data + QStringLiteral("/HOSTG__DATABASE-FOLDER/Library.tomely3/Database.tomelydb"));
    // A link to the first root must not list that library a second time under another folder name.
    ASSERT_TRUE(QFile::link(first, data + QStringLiteral("/HOSTA__LINK")));

    const ZRLocalLibraryPathsByGlobalID byGlobalID = manager->availableLocalLibraryDatabasePathsByGlobalID();
    // Full equality is what proves the exclusions: the rejected roots and the link would show up
    // here as extra entries.
    EXPECT_EQ(byGlobalID,
        (ZRLocalLibraryPathsByGlobalID{
            {globalID, {{QStringLiteral("HOSTA"), first}, {QStringLiteral("HOSTB"), second}}},
            {otherGlobalID,
                {{QStringLiteral("Copied Library"), unnamed}, {QStringLiteral("HOSTC"), nested},
                    {QStringLiteral("HOSTD"), doubled}}},
        }));
    // The local ID is the tail of the metadata key: the key ending in HOSTA_501 is listed as
    // exactly that, without the prefix and program name before it.
    EXPECT_EQ(manager->availableLocalLibraryDatabasePathsByLocalID(),
        (ZRLocalLibraryPathsByLocalID{{QStringLiteral("HOSTA_501"), first}, {QStringLiteral("HOSTA_502"), first},
            {QStringLiteral("HOSTB_501"), second}}));
}

TEST_F(ZRLibraryDiscoveryTest, LocalLibraryMapsAreKeptUntilRefreshed)
{
    const QString data = ZRLibraryLocations::localLibraryDataDirectory();
    makeLocalLibrary(data + QStringLiteral("/HOSTA__ONE"), globalID, {QStringLiteral("library_id_b_HOSTA_1")});
    // The first query loads the map and so fixes what later queries see until a refresh.
    EXPECT_EQ(manager->availableLocalLibraryDatabasePathsByLocalID().size(), 1);

    makeLocalLibrary(data + QStringLiteral("/HOSTB__TWO"), otherGlobalID, {QStringLiteral("library_id_b_HOSTB_1")});
    EXPECT_EQ(manager->availableLocalLibraryDatabasePathsByLocalID().size(), 1) << "the cached map";
    // This is the first request for the global map, made after the second library appeared. That
    // it lacks the new library shows that the earlier query for local IDs filled both maps at
    // once.
    EXPECT_FALSE(manager->availableLocalLibraryDatabasePathsByGlobalID().contains(otherGlobalID));

    // The callback runs on another thread while the main thread polls, hence the atomics. It
    // writes completed last, so once the wait ends onMainThread already has its final value, and
    // starting that at true means that only the callback can make the check pass.
    std::atomic<bool> completed = false;
    std::atomic<bool> onMainThread = true;
    manager->refreshAvailableLocalLibraryDatabasePaths([&] {
        onMainThread = zr::isMainThread();
        completed = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return completed.load(); }, 10s));
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(manager->availableLocalLibraryDatabasePathsByLocalID().size(), 2);
    EXPECT_TRUE(manager->availableLocalLibraryDatabasePathsByGlobalID().contains(otherGlobalID));

    QDir(data + QStringLiteral("/HOSTA__ONE")).removeRecursively();
    // Without a callback the refresh must be finished when it returns, since the next line reads
    // the map at once. It must also drop the removed library instead of merging new results into
    // old ones.
    manager->refreshAvailableLocalLibraryDatabasePaths();
    EXPECT_EQ(manager->availableLocalLibraryDatabasePathsByGlobalID().keys(), QStringList{otherGlobalID});
}

// --- The search for shared library folders

TEST_F(ZRLibraryDiscoveryTest, TheSearchListsSharedLibrariesNewestFirst)
{
    const QString documents = homePath(QStringLiteral("Documents"));
    const QString plain = documents + QStringLiteral("/A/Library.tomely3");
    const QString byManifest = documents + QStringLiteral("/B/Our Library");
    const QString compressed = documents + QStringLiteral("/C/Library.tomely3");
    const QString emptyDatabase = documents + QStringLiteral("/E/Library.tomely3");
    const QString nested = documents + QStringLiteral("/F/deep/er/Library.tomely3");
    const QString noDatabase = documents + QStringLiteral("/D/Library.tomely3");
    const QString current = homePath(QStringLiteral("Current/Library.tomely3"));
    makeSharedLibrary(plain);
    writeFile(byManifest + QStringLiteral("/Tomely-Library.json"), "{}");
    // A checkpoint, plain or compressed, can stand in for the database file. An empty Checkpoints
    // folder can't, so the folder under D must not be listed.
    writeFile(byManifest + QStringLiteral("/Checkpoints/Database.tomelydb-1000"), "checkpoint");
    writeFile(compressed + QStringLiteral("/CompressedCheckpoints/Database.tomelydb-5"), "archive");
    // The search lists a library whose database file is empty, although the check for a valid
    // database refuses such a folder.
    writeFile(emptyDatabase + QStringLiteral("/Database.tomelydb"), {});
    makeSharedLibrary(nested);
    makeFolder(noDatabase + QStringLiteral("/Checkpoints"));
    // Holds nothing at all and is expected in the list solely because the preference names it.
    makeFolder(current);
    // Local library roots are not shared folders, wherever the data folder is.
    const QString dataHome = homePath(QStringLiteral("Data"));
    // Moves the data folder to a place below the test home, so that the local library created next
    // could be met by the search. It has a real database, yet must not appear in the result.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    makeSharedLibrary(dataHome + QStringLiteral("/Tomely3/Library_Data/HOST__LOCAL/Library.tomely3"));
    setSharedFolder(current);

    // Newest first, these sort as 4000, 3000, 2500, 2000, 1000, 500: nested, byManifest, current,
    // compressed, plain, emptyDatabase. The folder without a database has no entry because it must
    // not be listed.
    const struct {
        QString folder;
        qint64 modified;
    } dates[] = {
        {plain, 1000}, {byManifest, 3000}, {compressed, 2000}, {emptyDatabase, 500}, {nested, 4000}, {current, 2500}};
    // Done after the folders have been filled, because creating an entry in a folder sets its
    // modification time anew.
    for (const auto& date : dates)
        setModificationDate(date.folder, date.modified);

    // Both recorders exist before the query below, which itself starts the search, so no
    // notification can come too early for them.
    NotificationRecorder updated(ZRLibraryManagerDidUpdateSharedDirectoriesNotification);
    NotificationRecorder stopped(ZRLibraryManagerDidQuerySharedDirectoriesNotification);
    EXPECT_TRUE(manager->availableSharedLibraryRootDirectories().isEmpty()) << "the first call starts a search";
    ASSERT_TRUE(runMainLoopUntil([&] { return stopped.count() >= 1; }, 30s));
    runMainLoopFor(200ms);

    EXPECT_EQ(manager->availableSharedLibraryRootDirectories(),
        (QStringList{nested, byManifest, current, compressed, plain, emptyDatabase}));
    EXPECT_EQ(stopped.count(), 1);
    // How many updates arrive depends on how the results come in, so only the stop has an exact
    // count.
    EXPECT_GE(updated.count(), 1);
    // The posted object must refer to this very manager, which is why addresses are compared and
    // not contents.
    for (const QVariant& object : stopped.objects() + updated.objects())
        EXPECT_EQ(ZRObjectReference::fromVariant(object).identity(), static_cast<const void*>(manager.get()));
    for (const bool main : stopped.onMainThread() + updated.onMainThread())
        EXPECT_TRUE(main);
    // A finished search must let go of its query, so the manager counts as idle and a later search
    // can begin.
    EXPECT_EQ(manager->sharedLibraryRootDirectoryQuery(), nullptr);
    EXPECT_FALSE(manager->isFindingSharedLibraryRoots());

    // The list stays after the search; a new search starts it over.
    EXPECT_EQ(manager->availableSharedLibraryRootDirectories().size(), 6);
    // With Documents gone, five of the six entries have no folder left. The second search must
    // drop them and keep just the current folder; it waits for stop 2 because the recorder already
    // holds 1.
    QDir(documents).removeRecursively();
    search(stopped, 2);
    EXPECT_EQ(manager->availableSharedLibraryRootDirectories(), QStringList{current});
}

TEST_F(ZRLibraryDiscoveryTest, TheCurrentSharedFolderIsListedWhateverTheSearchFinds)
{
    // Lies below a folder whose name starts with a dot and has no database, so the preference is
    // its only claim to a place in the list.
    const QString current = homePath(QStringLiteral("Elsewhere/.hidden/Library.tomely3"));
    makeFolder(current);
    setSharedFolder(current);
    NotificationRecorder stopped(ZRLibraryManagerDidQuerySharedDirectoriesNotification);
    search(stopped);
    EXPECT_EQ(manager->availableSharedLibraryRootDirectories(), QStringList{current});
}

TEST_F(ZRLibraryDiscoveryTest, TheSearchStopsAtThe52ndCandidate)
{
    // 53 candidates in the order the search finds them; the first has no
    // database, which still counts as examined.
    QStringList folders;
    for (int index = 0; index < 53; ++index) {
        // Padded to two digits, so that the names sort by number: L02 comes before L10. The
        // comparison below relies on this too.
        const QString folder
            = homePath(QStringLiteral("Libraries/L%1/Library.tomely3").arg(index, 2, 10, QLatin1Char('0')));
        if (index == 0)
            makeFolder(folder);
        else
            writeFile(folder + QStringLiteral("/Database.tomelydb"), "db");
        folders.append(folder);
    }

    CapturedLog log;
    NotificationRecorder stopped(ZRLibraryManagerDidQuerySharedDirectoriesNotification);
    // Waits for both notifications that a cut search posts; the extra time after it would reveal a
    // third.
    search(stopped, 2);
    runMainLoopFor(300ms);

    EXPECT_EQ(stopped.count(), 2) << "once for the cut, once for the stop itself";
    // The folders are made in quick succession and the list is ordered by date, so it is sorted by
    // name before it is compared.
    QStringList listed = manager->availableSharedLibraryRootDirectories();
    listed.sort();
    // Candidates L00 to L50 are examined, 51 in all, and L00 has no database, which leaves the 50
    // folders L01 to L50. L51 is the 52nd candidate: it ends the search and isn't listed, and L52
    // isn't reached.
    EXPECT_EQ(listed, folders.mid(1, 50));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Too many files match the metadata query for library locations. Will stop searching.")));
    EXPECT_EQ(manager->sharedLibraryRootDirectoryQuery(), nullptr);
}

TEST_F(ZRLibraryDiscoveryTest, OnlyTheCurrentSearchIsHeard)
{
    // A query that the manager didn't start. Its notifications are handed straight to the three
    // handlers, which must compare the sender with their own query and ignore it.
    const std::shared_ptr<ZRMetadataQuery> stranger = ZRMetadataQuery::create();
    NotificationRecorder updated(ZRLibraryManagerDidUpdateSharedDirectoriesNotification);
    NotificationRecorder stopped(ZRLibraryManagerDidQuerySharedDirectoriesNotification);
    const QVariant object = ZRObjectReference::variant(stranger);
    manager->libraryFindQueryUpdated(ZRNotification(ZRMetadataQueryDidUpdateNotification, object));
    manager->libraryFindQueryProgressUpdated(ZRNotification(ZRMetadataQueryGatheringProgressNotification, object));
    manager->libraryFindQueryFinished(ZRNotification(ZRMetadataQueryDidFinishGatheringNotification, object));
    // The checks for zero mean something only after the loop has had time to deliver a
    // notification that was posted by mistake.
    runMainLoopFor(100ms);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(stopped.count(), 0);

    // No search is running at this point, so anyone waiting for the end of a search hears of it
    // even when there was nothing to stop.
    manager->stopFindingSharedLibraryRootDirectories();
    EXPECT_TRUE(runMainLoopUntil([&] { return stopped.count() == 1; })) << "a stop always says so";
}

// --- Watching the shared library

TEST_F(ZRLibraryDiscoveryTest, TheObserversWatchTheSharedFolderAndItsDatabase)
{
    const QString shared = homePath(QStringLiteral("Cloud/Library.tomely3"));
    const QString database = shared + QStringLiteral("/Database.tomelydb");
    makeSharedLibrary(shared);
    setSharedFolder(shared);
    // Cleared beforehand, so the bookmark found after the refresh can only have been written by
    // it.
    ZRLibraryLocations::setLibraryBookmarkWithURL({});

    ZRLibraryDiscovery::refreshLibraryObserver();
    // The refresh only queues the work. Nothing has run the main loop since, so the observer can't
    // exist yet.
    EXPECT_EQ(manager->libraryObserver(), nullptr) << "made on the main queue";
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->sharedDBObserver() != nullptr; }));

    // Keeping these pointers holds the first pair alive past the next refresh. The test can then
    // ask them whether they stopped, and a new observer can't turn up at an old one's address and
    // look unchanged.
    const std::shared_ptr<ZRFSEventObserver> folderObserver = manager->libraryObserver();
    const std::shared_ptr<ZRFSEventObserver> databaseObserver = manager->sharedDBObserver();
    ASSERT_NE(folderObserver, nullptr);
    EXPECT_TRUE(folderObserver->isObservingPaths());
    EXPECT_EQ(folderObserver->observedPaths(), QStringList{shared});
    EXPECT_EQ(folderObserver->delegate(), manager.get());
    EXPECT_TRUE(databaseObserver->isObservingPaths());
    EXPECT_EQ(databaseObserver->observedPaths(), QStringList{database});
    EXPECT_TRUE(databaseObserver->ignoreSelf());
    EXPECT_EQ(databaseObserver->delegate(), manager.get());
    EXPECT_EQ(ZRLibraryLocations::URLFromLibraryBookmark(), QUrl::fromLocalFile(shared)) << "the bookmark is renewed";

    // Another program changes the database, then another file.
    NotificationRecorder updated(ZRLibraryManagerDatabaseFileUpdatedNotification);
    // Written by a child process because the database observer ignores changes made by this one.
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo more >> '%1'").arg(database)}),
        0);
    databaseObserver->flushEventStreamSync();
    ASSERT_TRUE(runMainLoopUntil([&] { return updated.count() == 1; }, 10s));
    // This notification carries the database path as its object, unlike those of the search, which
    // refer to the manager. It also arrives off the main thread, so a receiver that needs the main
    // thread has to switch itself.
    EXPECT_EQ(updated.objects().front(), QVariant(database));
    EXPECT_FALSE(updated.onMainThread().front());

    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo x > '%1/notes.txt'").arg(shared)}),
        0);
    databaseObserver->flushEventStreamSync();
    // Both streams are flushed so that events still waiting for the notes file get their chance to
    // post before the count is checked.
    folderObserver->flushEventStreamSync();
    runMainLoopFor(200ms);
    EXPECT_EQ(updated.count(), 1);

    // Each refresh replaces both.
    ZRLibraryDiscovery::refreshLibraryObserver();
    // The old observers stay in place until the queued work runs, so the wait is for a different
    // pointer and not for a non-null one.
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->libraryObserver() != folderObserver; }));
    EXPECT_FALSE(folderObserver->isObservingPaths());
    EXPECT_FALSE(databaseObserver->isObservingPaths());
    EXPECT_NE(manager->sharedDBObserver(), databaseObserver);
}

TEST_F(ZRLibraryDiscoveryTest, MovingTheSharedFolderIsOnlyLogged)
{
    const QString shared = homePath(QStringLiteral("Cloud/Library.tomely3"));
    makeSharedLibrary(shared);
    setSharedFolder(shared);
    ZRLibraryDiscovery::refreshLibraryObserver();
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->libraryObserver() != nullptr; }));

    logEverything();
    CapturedLog log;
    NotificationRecorder updated(ZRLibraryManagerDatabaseFileUpdatedNotification);
    // Renames the parent, not the library folder itself: the watched path ceases to exist although
    // nothing inside the library was touched.
    ASSERT_TRUE(QDir().rename(homePath(QStringLiteral("Cloud")), homePath(QStringLiteral("Cloud-moved"))));
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // Flushed on every poll, because the event for the rename may not have reached the
            // stream when the first flush is made.
            manager->libraryObserver()->flushEventStreamSync();
            return log.contains(QStringLiteral("Library root was moved"));
        },
        10s));
    runMainLoopFor(100ms);
    EXPECT_EQ(updated.count(), 0);
}

TEST_F(ZRLibraryDiscoveryTest, WithoutASharedFolderThereIsLittleToWatch)
{
    setSharedFolder(homePath(QStringLiteral("Gone/Library.tomely3")));
    CapturedLog log;
    ZRLibraryDiscovery::refreshLibraryObserver();
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->libraryObserver() != nullptr; }));
    // A preference that names a missing folder still yields an observer object, but an idle one,
    // and none for the database.
    EXPECT_FALSE(manager->libraryObserver()->isObservingPaths());
    EXPECT_EQ(manager->sharedDBObserver(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Error when updating library observer. Library doesn't exist at path ")
        + homePath(QStringLiteral("Gone/Library.tomely3"))));

    setSharedFolder(QString());
    ZRLibraryDiscovery::refreshLibraryObserver();
    // The first half left an observer in place, so seeing it turn null proves that this refresh
    // ran and cleared it.
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->libraryObserver() == nullptr; }));
    EXPECT_EQ(manager->sharedDBObserver(), nullptr);
}

TEST_F(ZRLibraryDiscoveryTest, OnlyAFileEventOfTheSharedDatabasePostsAnUpdate)
{
    const QString shared = homePath(QStringLiteral("Cloud/Library.tomely3"));
    // No database file is made: the events are built by hand and passed straight to the manager,
    // so just their path and flags can decide the outcome.
    makeFolder(shared);
    setSharedFolder(shared);
    const QString database = shared + QStringLiteral("/Database.tomelydb");
    // An update needs both the database's path and the file flag. A doubled slash must still count
    // as the same path, while the exact path without the flag posts nothing. A changed root is
    // reported in the log alone.
    const struct {
        const char* name;
        QString path;
        std::uint32_t flags;
        bool posts;
        bool rootMoved;
    } cases[] = {
        {"database file", database, ZRFSEventFlagItemIsFile | ZRFSEventFlagItemModified, true, false},
        {"database path with a redundant slash", shared + QStringLiteral("//Database.tomelydb"),
            ZRFSEventFlagItemIsFile, true, false},
        {"another file", shared + QStringLiteral("/notes.txt"), ZRFSEventFlagItemIsFile, false, false},
        {"folder-level event at the database", database, ZRFSEventFlagNone, false, false},
        {"root changed", shared, ZRFSEventFlagRootChanged, false, true},
    };
    // Belongs to this test and not to the manager; it serves as the sender whose description must
    // appear in the logged line.
    ZRFSEventObserver observer;
    logEverything();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CapturedLog log;
        // Created anew for each case, so the count starts at zero and the exact comparison holds
        // for this one event.
        NotificationRecorder updated(ZRLibraryManagerDatabaseFileUpdatedNotification);
        const ZRFSEvent event(7, QDateTime::currentDateTimeUtc(), testCase.path, testCase.flags);
        manager->eventObserver(observer, event);
        // An expected update ends the wait as soon as it comes. Absence can't be polled for, so
        // the other cases run the loop for a fixed time.
        if (testCase.posts)
            EXPECT_TRUE(runMainLoopUntil([&] { return updated.count() == 1; }));
        else
            runMainLoopFor(100ms);
        EXPECT_EQ(updated.count(), testCase.posts ? 1 : 0);
        // Checked for events that post nothing as well: the manager logs an event whether or not
        // it acts on it.
        EXPECT_TRUE(log.contains(observer.description() + QStringLiteral(" event: ") + event.description()));
        EXPECT_EQ(log.contains(QStringLiteral("Library root was moved")), testCase.rootMoved);
    }
}

} // namespace
