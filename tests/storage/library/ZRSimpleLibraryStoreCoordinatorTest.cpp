// Opening and closing a library database: the road of a new file and of an
// existing one, the failures, the handle registry and the announcements.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinatorDelegate.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/storage/IntegrityTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <optional>
#include <sqlite3.h>

#include <pwd.h>
#include <unistd.h>

using namespace zr::test::storage;

namespace {

// The key of the Metadata row that holds the library's name. The first test reads it through the
// store; a later one deletes the same row with SQL that spells the key out.
const QString nameKey = QStringLiteral("library_name");

// Reopens the library of `folder` with a new store, as a later run would.
std::shared_ptr<TestLibraryStore> reopened(std::shared_ptr<TestLibraryStore>& store, const QString& folder)
{
    // A failed close is recorded but doesn't stop the helper: gtest's ASSERT macros return from
    // the function without a value, so they can't be used in one that returns a store.
    EXPECT_TRUE(store->closeDatabase());
    // The store comes in by reference so that the caller's own pointer is let go before the same
    // file is opened again. The caller's variable is null afterwards until the result is assigned
    // to it.
    store.reset();
    return openedLibrary(folder);
}

// The state of the library is read inside the notification, not after the opening has returned.
// Tables, triggers or a revision written after the announcement would therefore fail the test,
// although a check at the end would still find them.
TEST(LibraryStoreOpening, ANewFileGetsTablesMigrationsMetadataAndARevisionBeforeItIsAnnounced)
{
    auto store = TestLibraryStore::make(libraryFolder());
    // What observers of the opening find in the library when they are told.
    QStringList seenByObservers;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        nullptr, ZRLibraryDatabaseOpenedNotification, QVariant(), [&](const ZRNotification& notification) {
            auto opened = notification.sharedObject<ZRPersistentStoreCoordinator>();
            // An ASSERT in a lambda leaves the lambda and not the test. If another store were
            // announced, the list would stay empty and the comparison after the opening would fail
            // as well.
            ASSERT_EQ(opened.get(), store.get());
            // Three scalar subqueries make a single row, which rowsOf gives as one string with its
            // columns joined by a bar.
            seenByObservers = rowsOf(*store,
                QStringLiteral("SELECT (SELECT count(*) FROM revisionLog) AS revisions, (SELECT value FROM Metadata "
                               "WHERE key = 'schema_version') AS version, (SELECT count(*) FROM sqlite_master WHERE "
                               "type = 'trigger') > 0 AS triggers"),
                {QStringLiteral("revisions"), QStringLiteral("version"), QStringLiteral("triggers")});
        });

    ZRError error;
    ASSERT_TRUE(store->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    ZRNotificationCenter::defaultCenter().removeObserver(token);

    // Read as one revision, schema version 5, and 1 for the comparison that finds at least one
    // trigger. An empty list would mean that no announcement had arrived by the time the opening
    // returned.
    EXPECT_EQ(seenByObservers, QStringList{QStringLiteral("1|5|1")});
    EXPECT_FALSE(store->isOpening());
    EXPECT_EQ(store->databasePath(), libraryDatabasePath());
    const QStringList tables = store->db()->tables();
    for (const char* table : {"Publication", "Author", "Annotation", "LocalMetadata", "changeLog", "revisionLog"})
        EXPECT_TRUE(tables.contains(QLatin1String(table))) << table;
    // The default metadata names the library, its identity and this device.
    EXPECT_EQ(store->metadataValueForKey(nameKey), ZRSimpleLibraryStoreCoordinator::defaultLibraryName());
    EXPECT_EQ(store->globalID().size(), 36);
    EXPECT_EQ(store->localMetadataValueForKey(ZRLibraryCreatorIDKey), store->localID());
    EXPECT_FALSE(store->metadataValueForKey(QStringLiteral("created_at")).isEmpty());
    // The first revision of this device, without a parent, is current.
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT uuid, localParent, device FROM revisionLog"),
                  {QStringLiteral("uuid"), QStringLiteral("localParent"), QStringLiteral("device")}),
        QStringList{store->currentRevisionID() + QStringLiteral("|NULL|") + store->localID()});
    EXPECT_TRUE(store->isTransactionLoggingEnabled());
}

// The revision and the device are copied before the reopening, because the first store is gone by
// then. Equal values alone wouldn't exclude an added row, so the revision log is counted too: a
// second opening that started a revision of its own would give 2.
TEST(LibraryStoreOpening, ReopeningOnTheSameDeviceContinuesTheNewestRevision)
{
    auto store = openedLibrary();
    const QString revision = store->currentRevisionID();
    const QString device = store->localID();
    store = reopened(store, libraryFolder());
    EXPECT_EQ(store->localID(), device);
    EXPECT_EQ(store->currentRevisionID(), revision);
    EXPECT_EQ(committedCount(libraryDatabasePath(), QStringLiteral("revisionLog")), 1);
}

TEST(LibraryStoreOpening, AnOpenStoreAnswersYesAtOnce)
{
    auto store = openedLibrary();
    // The trace and the counter start after the first opening, so what they record belongs to the
    // second call alone. That call has to answer without a single statement on the connection and
    // without another announcement.
    StatementTrace trace(store->db());
    NotificationCounter opened(ZRLibraryDatabaseOpenedNotification);
    EXPECT_TRUE(store->openDatabase());
    EXPECT_TRUE(trace.statements().isEmpty()) << trace.statements().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(opened.count(), 0);
}

TEST(LibraryStoreOpening, ASuspendedStoreOpensItsFileAgainUnderANewHandle)
{
    auto store = openedLibrary();
    // Taken before the suspension, as the value the new connection has to exceed.
    const quint64 generation = store->db()->connectionGeneration();
    store->suspend();
    ASSERT_TRUE(store->isSuspended());

    ASSERT_TRUE(store->openDatabase());
    EXPECT_FALSE(store->isSuspended());
    // The generation is compared and not the handle's address, since a new sqlite3 object may be
    // allocated where the old one was. SQL functions belong to one SQLite connection, so the new
    // handle has none of the old one's until they are registered on it again, and the lookup by
    // handle must find this store under the new one.
    EXPECT_GT(store->db()->connectionGeneration(), generation);
    EXPECT_EQ(ZRSimpleLibraryStoreCoordinator::storeCoordinatorForDatabaseHandle(store->db()->databaseHandle()), store);
    // The functions answer on the new connection, and writes go through.
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT enableTransactionLog() AS on_, device() AS device"),
                  {QStringLiteral("on_"), QStringLiteral("device")}),
        QStringList{QStringLiteral("1|") + store->localID()});
    EXPECT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO Author (uuid) VALUES ('A')")));
}

TEST(LibraryStoreOpening, ALibraryOfANewerProgramsSchemaVersionIsRefusedAndLeftAsItWas)
{
    // Version 7 is the last that opens and 8 the first refused. The version is kept as text, which
    // makes 12 a case of its own: compared as text, "12" sorts before "7" and would be let in,
    // while as a number it is refused.
    struct Case {
        const char* version;
        bool opens;
    };
    for (const Case& c : {Case{"7", true}, Case{"8", false}, Case{"12", false}, Case{"99", false}}) {
        SCOPED_TRACE(c.version);
        const QString folder = libraryFolder(QStringLiteral("v%1").arg(QLatin1String(c.version)));
        auto store = openedLibrary(folder);
        // The library is first made as a normal one and then given the version through its own
        // metadata. The check happens while opening, so the store has to be closed before the new
        // value can matter.
        store->setMetadataValue(QLatin1String(c.version), QStringLiteral("schema_version"));
        ASSERT_TRUE(store->closeDatabase());
        QFile file(libraryDatabasePath(folder));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // Two failed or empty reads would compare as equal, so the comparison at the end means
        // something only if this one found bytes.
        ASSERT_FALSE(before.isEmpty());

        // Both counters are created after the library was prepared, otherwise the announcement of
        // that first opening would be counted.
        NotificationCounter notices(ZRApplicationShouldBeUpdatedNotification);
        NotificationCounter opened(ZRLibraryDatabaseOpenedNotification);
        ZRError error;
        ASSERT_EQ(store->openDatabaseWithError(&error), c.opens) << error.debugDescription().toStdString();
        EXPECT_EQ(opened.count(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(notices.count(), 0);
            // What follows describes a refusal. For version 7 it is enough that the opening was
            // announced once and no update was asked for.
            continue;
        }
        EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain);
        EXPECT_EQ(error.code(), ZRDatabaseErrorNewerSchema);
        const QString description = error.localizedDescription();
        EXPECT_TRUE(description.startsWith(QLatin1String("This library was made by a newer version of Tomely")))
            << description.toStdString();
        EXPECT_TRUE(description.contains(QStringLiteral("schema version is %1,").arg(QLatin1String(c.version))))
            << description.toStdString();
        EXPECT_TRUE(description.contains(QLatin1String("up to 7."))) << description.toStdString();
        // Either no database object at all or a closed one is accepted here.
        EXPECT_FALSE(store->db() && store->db()->isOpen());
        // Whoever offers to update the program is told, as before.
        ASSERT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.notifications().first().sharedObject<ZRPersistentStoreCoordinator>(), store);
        // The notification carries a text of its own: it begins with "This library has been
        // opened", whereas the error begins with "This library was made by".
        EXPECT_TRUE(notices.notifications()
                        .first()
                        .userInfo()
                        .value(ZRLocalizedDescriptionKey)
                        .toString()
                        .startsWith(QLatin1String("This library has been opened with a more recent version")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing inside EXPECT_TRUE keeps a failure to the short message instead of printing
        // both byte arrays.
        EXPECT_TRUE(file.readAll() == before) << "the library file was written";
    }
}

TEST(LibraryStoreOpening, ALibraryWithoutANameGetsTheDefaultNameWritten)
{
    auto store = openedLibrary();
    // The row is removed with plain SQL, past the store's metadata methods. Closing then drops the
    // cached values, so the next opening has to look at the table.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM Metadata WHERE key = 'library_name'")));
    ASSERT_TRUE(store->closeDatabase());
    ASSERT_TRUE(store->openDatabase());
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_name'"),
                  {QStringLiteral("value")}),
        QStringList{ZRSimpleLibraryStoreCoordinator::defaultLibraryName()});
    // The query before this proves that the name was written as a row; this checks what the
    // accessor answers. An accessor that merely fell back to the default would pass here and fail
    // there.
    EXPECT_EQ(store->name(), ZRSimpleLibraryStoreCoordinator::defaultLibraryName());
}

// Keys that start with the library_id prefix may stand side by side as long as their values
// differ: L-1 with L-2 opens, L-1 twice does not. The comparison happens during opening, so the
// rows are written in one session and judged in the next.
TEST(LibraryStoreOpening, TwoLibraryIdentifierKeysWithOneValueFailTheOpening)
{
    struct Case {
        const char* first;
        const char* second;
        bool opens;
    };
    for (const Case& c : {Case{"L-1", "L-2", true}, Case{"L-1", "L-1", false}}) {
        SCOPED_TRACE(c.second);
        const QString folder = libraryFolder(QStringLiteral("ids-%1").arg(c.opens));
        auto store = openedLibrary(folder);
        store->setMetadataValue(QLatin1String(c.first), QStringLiteral("library_id_com.halvorsek.tomely3_hostA_0"));
        // Another case of the prefix still counts as one of these keys.
        store->setMetadataValue(QLatin1String(c.second), QStringLiteral("LIBRARY_ID_com.halvorsek.tomely3_hostB_0"));
        ASSERT_TRUE(store->closeDatabase());

        NotificationCounter opened(ZRLibraryDatabaseOpenedNotification);
        ZRError error;
        EXPECT_EQ(store->openDatabaseWithError(&error), c.opens);
        EXPECT_EQ(opened.count(), c.opens ? 1 : 0);
        if (!c.opens) {
            EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain);
            EXPECT_EQ(error.code(), 14);
            // The message names the value the two keys share, L-1, and not the keys themselves.
            EXPECT_EQ(error.localizedDescription(),
                QStringLiteral("Trouble when opening the library database file at \n%1.              \n\n"
                               "Unexpected identifier L-1.\n")
                    .arg(libraryDatabasePath(folder)));
            // The caller decides what happens to the connection.
            EXPECT_TRUE(store->isDatabaseOpen());
            // The failed opening still has to end: the connection stays open, but the store no
            // longer counts as opening.
            EXPECT_FALSE(store->isOpening());
        }
    }
}

TEST(LibraryStoreOpening, AFolderThatCannotHoldTheFileFailsWithItsCode)
{
    // No path and a missing folder: the permission check refuses (8). A path in
    // a missing folder: SQLite cannot make the file (4).
    auto withoutPath = TestLibraryStore::make(libraryFolder());
    // The folder goes after the store was made and before it is opened, so it is the opening that
    // meets the missing folder.
    QDir(libraryFolder()).removeRecursively();
    ZRError error;
    EXPECT_FALSE(withoutPath->openDatabaseWithError(&error));
    EXPECT_EQ(error.code(), 8);
    EXPECT_FALSE(withoutPath->isOpening());

    const QString missing = QDir(zr::test::testHomePath()).filePath(QStringLiteral("missing/Database.tomelydb"));
    auto withPath = ZRSimpleLibraryStoreCoordinator::create(nullptr, missing, QString());
    // The same error object is passed again. It still holds code 8 from the first store, so the
    // second failure has to replace it with 4.
    EXPECT_FALSE(withPath->openDatabaseWithError(&error));
    EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain);
    EXPECT_EQ(error.code(), 4);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("Trouble when opening the library database file at %1. Make sure the path is valid.")
            .arg(missing));
    EXPECT_FALSE(withPath->isDatabaseOpen());
}

TEST(LibraryStoreOpening, ClosingForgetsTheHandleAndTheCachesAndAllowsReopening)
{
    auto store = openedLibrary();
    // After the close this pointer serves only as a key for the lookup. The connection behind it
    // is gone, so it must not be handed to SQLite.
    sqlite3* const handle = store->db()->databaseHandle();
    const QString device = store->localID();
    ASSERT_EQ(ZRSimpleLibraryStoreCoordinator::localIDForDatabaseHandle(handle), device);
    // Besides checking the version, this read gives the store a chance to cache the value 5, which
    // the last part of the test needs in order to tell a stale answer from a fresh one.
    ASSERT_EQ(store->metadataValueForKey(QStringLiteral("schema_version")), QStringLiteral("5"));

    EXPECT_TRUE(store->closeDatabase());
    EXPECT_FALSE(store->isClosing());
    EXPECT_TRUE(ZRSimpleLibraryStoreCoordinator::localIDForDatabaseHandle(handle).isNull());
    EXPECT_TRUE(store->cachedLocalID().isEmpty());
    EXPECT_TRUE(store->databasePath().isEmpty());

    // Written behind the store's back while it was closed: a stale cache would hide it.
    {
        auto other = openDatabase(libraryDatabasePath());
        // The value must differ from 5 to be noticed, yet stay in the range that opens: 8 would be
        // refused as the schema of a newer program.
        ASSERT_TRUE(other->executeSQL(QStringLiteral("UPDATE Metadata SET value = '7' WHERE key = 'schema_version'")));
        other->close();
    }
    ASSERT_TRUE(store->openDatabase());
    EXPECT_EQ(store->databasePath(), libraryDatabasePath());
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("schema_version")), QStringLiteral("7"));
    EXPECT_EQ(store->localID(), device);
}

TEST(LibraryStoreOpening, TheLibraryApplicationRecordsItsBuildAndOpeningButTheCompanionDoesNot)
{
    struct Case {
        QString identifier;
        bool records;
    };
    for (const Case& c : {Case{ZRQuotivaBundleIdentifier, false}, Case{ZRTomelyBundleIdentifier, true}}) {
        SCOPED_TRACE(c.identifier.toStdString());
        // The identifier is process-wide, so it is set just before the opening that depends on it
        // and returned to the library application's right after, before any expectation is
        // checked.
        ZRBundle::setMainBundleIdentifier(c.identifier);
        const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
        // The defaults are shared with other openings in the process. Without the removal, a build
        // or time recorded earlier would look like one recorded by this case.
        defaults->removeObjectForKey(QStringLiteral("last_build"));
        defaults->removeObjectForKey(QStringLiteral("last_opened"));
        // Milliseconds are turned into seconds, less one second of slack for rounding. A time
        // recorded by this opening is not below the result, whereas the companion's case expects
        // the value read to be lower.
        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 1;
        auto store = openedLibrary(libraryFolder(c.identifier));
        ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
        EXPECT_EQ(!defaults->stringForKey(QStringLiteral("last_build")).isEmpty(), c.records);
        EXPECT_EQ(defaults->doubleForKey(QStringLiteral("last_opened")) >= before, c.records);
    }
}

TEST(LibraryStoreOpening, AnOlderBuildDoesNotLowerTheRecordedBuild)
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    // The value comes first and the key second. 999.0.0 stands for a build above the running one,
    // so the opening has to leave it untouched.
    defaults->setString(QStringLiteral("999.0.0"), QStringLiteral("last_build"));
    auto store = openedLibrary();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("last_build")), QStringLiteral("999.0.0"));
}

TEST(LibraryStoreOpening, ACommitTellsTheDelegateAndAnnouncesTheChange)
{
    // Counts the commits and keeps the address of the coordinator that reported last. The address
    // is only compared with the store's, never followed.
    class Delegate : public ZRPersistentStoreCoordinatorDelegate {
    public:
        void didCommitTransaction(ZRPersistentStoreCoordinator& coordinator) override
        {
            committed = &coordinator;
            ++commits;
        }
        ZRPersistentStoreCoordinator* committed = nullptr;
        std::atomic<int> commits{0};
    };
    auto delegate = std::make_shared<Delegate>();
    const QString path = libraryDatabasePath();
    QDir().mkpath(libraryFolder());
    auto store = ZRSimpleLibraryStoreCoordinator::create(delegate, path, QString());
    ASSERT_TRUE(store->openDatabase());

    NotificationCounter changed(ZRLibraryDatabaseChangedNotification);
    // The opening may have committed transactions of its own, so the count so far is the base and
    // the test looks for exactly one more.
    const int before = delegate->commits;
    // The block's result decides the outcome: true commits the insert, while the block further
    // down returns false and has its transaction rolled back.
    EXPECT_TRUE(store->transaction(
        [&] { return store->executeSQL(QStringLiteral("INSERT INTO Author (uuid) VALUES ('A')")); }));
    EXPECT_EQ(delegate->commits, before + 1);
    EXPECT_EQ(delegate->committed, store.get());
    EXPECT_EQ(changed.count(), 1);
    // A rolled-back transaction announces nothing.
    store->transaction([] { return false; });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(delegate->commits, before + 1);
}

// --- Files that are not a library the store may write into

// The library file of a folder, spoiled in one way; `reason` is a part of
// SQLite's (or the store's) account that the error must carry.
struct HostileFileCase {
    // Used as the suffix of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores, as gtest demands.
    const char* name;
    // Called when the folder exists and nothing is protected yet, so it is free to write. The path
    // has to be the one libraryDatabasePath gives, because makeEmptyLibrary passes on only the
    // folder.
    void (*spoil)(const QString& path);
    // Applied after spoil has run. The two read-only kinds go with an intact library, where the
    // protection alone causes the refusal.
    enum Protection { Unprotected, FileReadOnly, FolderReadOnly } protection;
    qint64 code;
    const char* reason;
};

// A library as the store leaves it after a session, small.
void makeEmptyLibrary(const QString& path)
{
    auto store = openedLibrary(QFileInfo(path).path());
    ASSERT_TRUE(store->closeDatabase());
}

// SQLite's header stands at the very start of the file and survives the cut. The file is still
// recognised as a database, but pages it refers to are missing, hence "malformed" and not "not a
// database".
void truncateToHalf(const QString& path)
{
    makeEmptyLibrary(path);
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() / 2));
}

void fillWithRandomBytes(const QString& path)
{
    QByteArray bytes(16384, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so the case can't change from one run to
    // the next. The upper bound is exclusive, which makes the values 0 to 255.
    QRandomGenerator generator(1234);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    zr::test::integrity::writeFile(path, bytes);
}

void corruptSchemaRow(const QString& path)
{
    makeEmptyLibrary(path);
    zr::test::integrity::runSQL(path,
        QStringLiteral("PRAGMA writable_schema = ON;"
                       "UPDATE sqlite_master SET sql = 'CREATE TABLE Metadata (((' WHERE name = 'Metadata';"));
}

void makeEmpty(const QString& path)
{
    // SQLite takes a file of no bytes for a new, empty database and reports nothing, so this
    // refusal has to come from the store itself.
    zr::test::integrity::writeFile(path, QByteArray());
}

class HostileLibraryFile : public ::testing::TestWithParam<HostileFileCase> { };

// The order matters: spoil the file, take its digest, protect it, try to open it, lift the
// protection, then compare digests. The digest is of the spoiled file, so the test shows that the
// refused opening neither repaired nor replaced it.
TEST_P(HostileLibraryFile, IsRefusedWithSQLitesAccountAndLeftAsItWas)
{
    const HostileFileCase& hostile = GetParam();
    const QString folder = libraryFolder();
    const QString path = libraryDatabasePath(folder);
    QDir().mkpath(folder);
    hostile.spoil(path);
    const QByteArray before = zr::test::integrity::fileDigest(path);
    std::optional<zr::test::integrity::ReadOnlyFile> readOnlyFile;
    std::optional<zr::test::integrity::UnwritableFolder> readOnlyFolder;
    if (hostile.protection == HostileFileCase::FileReadOnly) {
        readOnlyFile.emplace(path);
        // Permission bits don't bind every user; root, for one, writes regardless. The case would
        // then open normally, so it is skipped instead of failing.
        if (!readOnlyFile->effective())
            GTEST_SKIP() << "the file cannot be made read-only here";
    } else if (hostile.protection == HostileFileCase::FolderReadOnly) {
        readOnlyFolder.emplace(folder);
        if (!readOnlyFolder->effective())
            GTEST_SKIP() << "the folder cannot be made read-only here";
    }

    // With its path given, as the library manager opens a library: nothing
    // checks the folder before the file is opened.
    auto store = ZRSimpleLibraryStoreCoordinator::create(nullptr, path, QString());
    // Set before the opening. In WAL mode SQLite keeps companion files next to the database, so a
    // folder that can't be written matters even when the library file itself could be.
    store->setJournalMode(ZRSQLiteJournalModeWAL);
    NotificationCounter opened(ZRLibraryDatabaseOpenedNotification);
    ZRError error;
    EXPECT_FALSE(store->openDatabaseWithError(&error));

    EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain) << error.debugDescription().toStdString();
    EXPECT_EQ(error.code(), hostile.code) << error.debugDescription().toStdString();
    EXPECT_TRUE(error.localizedDescription().contains(path)) << error.debugDescription().toStdString();
    // The path is looked for in the description and the cause in the failure reason, ignoring
    // case. The two texts are checked apart, so moving one into the other breaks the test.
    EXPECT_TRUE(error.localizedFailureReason().contains(QLatin1String(hostile.reason), Qt::CaseInsensitive))
        << error.debugDescription().toStdString();
    EXPECT_FALSE(store->isDatabaseOpen());
    EXPECT_FALSE(store->isOpening());
    EXPECT_EQ(opened.count(), 0);
    readOnlyFile.reset();
    readOnlyFolder.reset();
    // Not made into a new library, nor given a new identity.
    EXPECT_EQ(zr::test::integrity::fileDigest(path), before);
}

// The last argument turns each case's name into the end of its test name, so a failure reads as,
// say, TruncatedFile and not as an index.
INSTANTIATE_TEST_SUITE_P(Files, HostileLibraryFile,
    ::testing::Values(HostileFileCase{"TruncatedFile", truncateToHalf, HostileFileCase::Unprotected,
                          ZRDatabaseErrorUnreadable, "malformed"},
        HostileFileCase{"RandomBytes", fillWithRandomBytes, HostileFileCase::Unprotected, ZRDatabaseErrorUnreadable,
            "file is not a database"},
        HostileFileCase{"CorruptSchemaRow", corruptSchemaRow, HostileFileCase::Unprotected, ZRDatabaseErrorUnreadable,
            "malformed database schema"},
        HostileFileCase{
            "ReadOnlyFile", makeEmptyLibrary, HostileFileCase::FileReadOnly, ZRDatabaseErrorReadOnly, "readonly"},
        HostileFileCase{
            "UnwritableFolder", makeEmptyLibrary, HostileFileCase::FolderReadOnly, ZRDatabaseErrorReadOnly, "not writable"},
        HostileFileCase{
            "ZeroLengthFile", makeEmpty, HostileFileCase::Unprotected, ZRDatabaseErrorEmptyFile, "no tables"}),
    [](const ::testing::TestParamInfo<HostileFileCase>& info) { return std::string(info.param.name); });

TEST(LibraryStoreOpening, AnEmptyFileBecomesANewLibraryOnlyWhenTheHandlerSaysSo)
{
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        const QString folder = libraryFolder(QStringLiteral("empty-%1").arg(allowed));
        const QString path = libraryDatabasePath(folder);
        makeEmpty(path);
        QStringList asked;
        // The handler is static and so shared by every store in the process. It refers to locals
        // of this loop, which is why it is cleared straight after the opening; the expectation in
        // between doesn't return early, so the clearing is reached.
        ZRSimpleLibraryStoreCoordinator::setEmptyLibraryFileHandler([&](const QString& file) {
            asked.append(file);
            return allowed;
        });
        auto store = TestLibraryStore::make(folder);
        ZRError error;
        EXPECT_EQ(store->openDatabaseWithError(&error), allowed) << error.debugDescription().toStdString();
        ZRSimpleLibraryStoreCoordinator::setEmptyLibraryFileHandler({});

        // The handler is asked exactly once, with the full path of the file.
        EXPECT_EQ(asked, QStringList{path});
        if (allowed) {
            EXPECT_TRUE(store->db()->tables().contains(QStringLiteral("Publication")));
            EXPECT_EQ(store->globalID().size(), 36);
        } else {
            EXPECT_EQ(error.code(), ZRDatabaseErrorEmptyFile);
            // A refusal must leave the file at zero bytes, without so much as a database header
            // written into it.
            EXPECT_EQ(QFileInfo(path).size(), 0);
        }
    }
}

TEST(LibraryStoreOpening, TheDefaultNameIsTheUsersLibrary)
{
    // getpwuid returns a pointer to storage that a later call may overwrite, so the entry is used
    // at once and not kept. For a user called ann the expected name is "ann's Library".
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(ZRSimpleLibraryStoreCoordinator::defaultLibraryName(),
        QStringLiteral("%1's Library").arg(QString::fromLocal8Bit(user->pw_name)));
}

} // namespace
