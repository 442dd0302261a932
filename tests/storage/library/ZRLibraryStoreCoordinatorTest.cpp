/*
 * Checks the library's two shared stores, the default and the non-resident one, from their
 * creation through opening in the local library folder to the lookups and timed writes that run on
 * them. The base fixture resets both process-wide coordinators around a test, and useLocalRoot
 * supplies the folder they need before they can open. A parameterised fixture varies that folder
 * and its permission check. The timer tests build on the same base but create their own
 * coordinators under a manual clock, which they step forward to make passes fall due.
 */
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRPublicationDisplaySettings.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zr::test::storage;
using namespace zr::test::controllers;

namespace {

// A store does not come with a Memo table, so the lookup test creates it by hand in both stores.
// Another test depends on the table being absent from a newly opened library.
const QString memoTableSQL
    = QStringLiteral("CREATE TABLE Memo (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, "
                     "created_at REAL, updated_at REAL, extensible_properties BLOB, title TEXT)");

class LibraryStoreCoordinators : public ::testing::Test {
protected:
    // The static function is inherited, so it runs once for this suite and again for each suite
    // built on a derived fixture. The registration therefore has to bear being repeated in one
    // process.
    static void SetUpTestSuite() { registerMemoClasses(); }

    void SetUp() override
    {
        // Earlier tests of the process may have made and opened them elsewhere.
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
    }

    void TearDown() override
    {
        // Open databases are closed while the shared coordinators can still be reached; after the
        // resets below this loop would get new ones. Coordinators that a test creates itself are
        // not covered here.
        for (const auto& coordinator : ZRLibraryStoreCoordinator::staticCoordinators()) {
            if (coordinator->isDatabaseOpen())
                coordinator->closeDatabase();
        }
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        // The validator is static, and the permission test installs one that refers to its local
        // variables, so it must not outlive that test.
        ZRLibraryStoreCoordinator::setDirectoryPermissionValidator({});
        // Without a root the local library folder is undefined again, which is the state the test
        // of the waiting non-resident store starts from.
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
    }

    // Sets the local root and answers its library folder, made unless asked not to.
    static QString useLocalRoot(const QString& name = QStringLiteral("HOST__LOCAL"), bool make = true)
    {
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/") + name);
        const QString folder = ZRLibraryLocations::localLibraryDBDirectoryPath();
        if (make) {
            // An EXPECT is used because the function returns a value, and GoogleTest's ASSERT
            // macros compile only in functions returning void.
            EXPECT_TRUE(QDir().mkpath(folder));
        }
        return folder;
    }
};

TEST_F(LibraryStoreCoordinators, TheSharedCoordinatorsAreMadeOnceAndReplacedOnlyByAReset)
{
    // One call makes both coordinators if need be and gives them in a fixed order, the library
    // first. Other tests here index into their results on the strength of that order.
    const auto both = ZRLibraryStoreCoordinator::staticCoordinators();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both.at(0), ZRLibraryStoreCoordinator::defaultCoordinator());
    EXPECT_EQ(both.at(1), ZRLibraryStoreCoordinator::nonResidentCoordinator());
    EXPECT_NE(both.at(0), both.at(1));
    EXPECT_FALSE(both.at(0)->nonresident());
    EXPECT_TRUE(both.at(1)->nonresident());
    for (const auto& coordinator : both) {
        EXPECT_EQ(coordinator->journalMode(), ZRSQLiteJournalModeWAL);
        EXPECT_FALSE(coordinator->isDatabaseOpen()) << "made, not opened";
        EXPECT_EQ(coordinator->deferredSaveQueue().label(), QStringLiteral("ZRLibraryStoreCoordinator.deferred.save"));
        EXPECT_TRUE(coordinator->deferredSavePending()) << "the timer runs from creation";
    }

    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    // The list still holds the old coordinators, so their memory cannot be reused and a different
    // pointer really means a new object. Resetting one of the two must leave the other as it is.
    EXPECT_NE(ZRLibraryStoreCoordinator::defaultCoordinator(), both.at(0));
    EXPECT_EQ(ZRLibraryStoreCoordinator::nonResidentCoordinator(), both.at(1));
    ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
    EXPECT_NE(ZRLibraryStoreCoordinator::nonResidentCoordinator(), both.at(1));
}

TEST_F(LibraryStoreCoordinators, TheNonResidentStorePrefixesItsIdentifiersAndLogsNoChanges)
{
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const auto nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
    const QString nonResidentUUID = nonResident->generateUUID();
    EXPECT_TRUE(nonResidentUUID.startsWith(QLatin1String("nr--"))) << nonResidentUUID.toStdString();
    // The prefix nr-- adds 4 characters to the 36 of a plain UUID, which makes 40. The prefix is
    // how an identifier tells which store it belongs to.
    EXPECT_EQ(nonResidentUUID.size(), 40);
    const QString libraryUUID = library->generateUUID();
    EXPECT_EQ(libraryUUID.size(), 36);
    EXPECT_TRUE(nonResident->UUIDIsForThisDatabase(nonResidentUUID));
    EXPECT_FALSE(nonResident->UUIDIsForThisDatabase(libraryUUID));

    // Switching logging on has no effect on the non-resident store, and the setter reports
    // nothing. The library starts with logging on and does follow the setter.
    nonResident->setTransactionLoggingEnabled(true);
    EXPECT_FALSE(nonResident->isTransactionLoggingEnabled());
    EXPECT_TRUE(library->isTransactionLoggingEnabled());
    library->setTransactionLoggingEnabled(false);
    EXPECT_FALSE(library->isTransactionLoggingEnabled());
}

TEST_F(LibraryStoreCoordinators, TheNonResidentStoreWaitsForTheLocalLibraryFolder)
{
    ZRError error;
    // No local root has been set, so there is no folder to put the file in. The open fails before
    // a path is settled, and the path stays empty afterwards.
    EXPECT_FALSE(ZRLibraryStoreCoordinator::nonResidentCoordinator()->openDatabaseWithError(&error));
    EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain);
    EXPECT_EQ(error.code(), 16);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("Trying to open non-resident database before local library path is defined."));
    EXPECT_TRUE(ZRLibraryStoreCoordinator::nonResidentCoordinator()->databasePath().isEmpty());
}

TEST_F(LibraryStoreCoordinators, BothOpenTheirFilesInTheLocalLibraryFolderAndFindThemAgainAfterAClose)
{
    const QString first = useLocalRoot();
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const auto nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
    ZRError error;
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    ASSERT_TRUE(nonResident->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    EXPECT_EQ(library->databasePath(), QDir(first).filePath(ZRDBFilename));
    EXPECT_EQ(nonResident->databasePath(), QDir(first).filePath(QStringLiteral("NonResident.tomelydb")));
    EXPECT_TRUE(QFile::exists(QDir(first).filePath(QStringLiteral("NonResident.tomelydb"))));

    library->closeDatabase();
    // The root changes between the close and the next open, and the same coordinator object has to
    // follow it. If it kept its first path, it would reopen the file in the old folder.
    const QString second = useLocalRoot(QStringLiteral("HOST__OTHER"));
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    EXPECT_EQ(library->databasePath(), QDir(second).filePath(ZRDBFilename)) << "the path is found again";
}

// Once the shared library is open it is the store of stored objects that have
// none: they read its settings and its columns. Another open library store, or
// an object of another store, is not taken for it.
TEST_F(LibraryStoreCoordinators, TheOpenSharedLibraryIsTheStoreOfObjectsWithoutOne)
{
    useLocalRoot();
    // The provider is process-wide. Clearing it from a destructor also works when an ASSERT leaves
    // the test early.
    const zr::test::AtDestruction uninstall{[] { ZRManagedObject::setDefaultStoreCoordinatorProvider({}); }};
    ZRManagedObject::setDefaultStoreCoordinatorProvider({});
    const QString elsewhere = zr::test::testHomePath() + QStringLiteral("/Other.tomelydb");
    // This store gets its path directly and is no shared coordinator, so opening it must leave the
    // provider alone. For the same reason TearDown does not reach it, and the test closes it at
    // the end.
    const auto other = ZRLibraryStoreCoordinator::create(nullptr, elsewhere);
    ASSERT_TRUE(other->openDatabase());
    EXPECT_EQ(ZRManagedObject::defaultStoreCoordinator(), nullptr) << "only the shared library installs itself";

    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    ZRError error;
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    EXPECT_EQ(ZRManagedObject::defaultStoreCoordinator(), library);
    library->setMetadataValue(QStringLiteral("2"), QStringLiteral("author_format"));
    library->setMetadataValue(QStringLiteral("4"), QStringLiteral("author_number"));
    // The settings are asked for without naming a store, so they can only come from the library
    // through the installed provider. The metadata is text, "2" and "4", and is read back as
    // numbers.
    const ZRPublicationDisplaySettings settings = ZRPublicationDisplaySettings::current();
    EXPECT_EQ(settings.authorFormat, 2);
    EXPECT_EQ(settings.authorNumber, 4);
    // A row read without a database belongs to the library; a temporary
    // object of a table the library does not hold keeps the entity models'
    // columns.
    const auto memo = ZRManagedObject::objectWithRowUID(
        *ZRManagedObject::classForEntity(QStringLiteral("Memo")), nullptr, 1, nullptr, false);
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->persistentLibraryStoreCoordinator(), nullptr) << "the library has no Memo table";
    other->closeDatabase();
}

// The trash of each shared store, the library's first, then the
// non-resident store's.
TEST_F(LibraryStoreCoordinators, TheSharedStoresAnswerTheirTrashesInOrder)
{
    useLocalRoot();
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const auto nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
    ZRError error;
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    ASSERT_TRUE(nonResident->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    const auto trashes = ZRCollectionsController::staticTrashCollections();
    ASSERT_EQ(trashes.size(), 2);
    const QList<std::shared_ptr<ZRLibraryStoreCoordinator>> owners = {library, nonResident};
    // Each trash is matched with the store at the same index. The pointers are compared, so it has
    // to be the very object that the store's own controller hands out, not just another collection
    // of the trash type.
    for (qsizetype index = 0; index < owners.size(); ++index) {
        const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            owners.at(index)->controllerOfClass(ZRCollectionsController::controllerClassName));
        // The cast gives null if the controller is of another class, and both pointers are
        // dereferenced just below, so the test stops here if either is null.
        ASSERT_TRUE(collections && trashes.at(index)) << index;
        EXPECT_EQ(trashes.at(index), collections->trashCollection()) << index;
        EXPECT_EQ(trashes.at(index)->type(), ZRCollectionTypeTrash) << index;
        EXPECT_EQ(trashes.at(index)->persistentLibraryStoreCoordinator(), owners.at(index)) << index;
    }
}

// One row of the table of folder checks. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct PermissionCase {
    const char* name;
    bool makeFolder;
    int validator; // 0 the default check, 1 refuses with a reason, 2 refuses without one, 3 accepts
    bool opens;
    // Kept apart from opens because the two do not always mirror each other: a check that refuses
    // without giving a reason fails the open and leaves the error null.
    bool reportsError;
};

class LibraryFolderPermissions : public LibraryStoreCoordinators,
                                 public ::testing::WithParamInterface<PermissionCase> { };

TEST_P(LibraryFolderPermissions, DecideWhetherTheLibraryOpens)
{
    const PermissionCase& c = GetParam();
    const QString folder = useLocalRoot(QStringLiteral("HOST__LOCAL"), c.makeFolder);
    QStringList checked;
    const ZRError reason(QStringLiteral("ZRLibraryManagerErrorDomain"), 7, QStringLiteral("not writable"));
    // With 0 no validator is installed and the built-in check decides. Otherwise the lambda notes
    // the folder it was asked about, sets an error for 1 only, and accepts for 3 only. Case 2 thus
    // answers false and leaves the error untouched.
    if (c.validator != 0) {
        ZRLibraryStoreCoordinator::setDirectoryPermissionValidator([&](const QString& directory, ZRError* error) {
            checked.append(directory);
            if (c.validator == 1)
                zrSetError(error, reason);
            return c.validator == 3;
        });
    }
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    ZRError error;
    EXPECT_EQ(library->openDatabaseWithError(&error), c.opens);
    if (c.validator != 0) {
        // Comparing with a list of one element checks two things: the validator was asked about
        // the library folder, and asked exactly once during the open.
        EXPECT_EQ(checked, QStringList{folder});
    }
    EXPECT_EQ(!error.isNull(), c.reportsError);
    if (c.reportsError) {
        EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain);
        EXPECT_EQ(error.code(), 8);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Permissions check failed"));
        // The check's own error is wrapped, not passed on as it is. For the missing folder it
        // comes from the built-in check, so just its presence is tested; with validator 1 it must
        // equal the reason given.
        ASSERT_TRUE(error.underlyingError());
        if (c.validator == 1) {
            EXPECT_EQ(*error.underlyingError(), reason);
        }
    }
    EXPECT_EQ(library->databasePath().isEmpty(), !c.opens) << "a refused folder gets no path";
}

// An existing folder under the built-in check has no row here, but other tests in this suite open
// their stores in just that way.
INSTANTIATE_TEST_SUITE_P(Cases, LibraryFolderPermissions,
    ::testing::Values(PermissionCase{"missingFolder", false, 0, false, true},
        PermissionCase{"refusedWithReason", true, 1, false, true},
        PermissionCase{"refusedWithoutReason", true, 2, false, false},
        PermissionCase{"accepted", true, 3, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryStoreCoordinators, LookupsByUUIDAndIdentifierGoToTheStoreTheIdentifierBelongsTo)
{
    useLocalRoot();
    // Filled in the order of the shared stores: index 0 is the library's memo, index 1 the
    // non-resident store's. The checks after the loop rely on this.
    QList<std::shared_ptr<ZRManagedObject>> memos;
    for (const auto& coordinator : ZRLibraryStoreCoordinator::staticCoordinators()) {
        ZRError error;
        ASSERT_TRUE(coordinator->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        ASSERT_TRUE(coordinator->executeSQL(memoTableSQL));
        auto memo = ZRManagedObject::newObject(ZRMemo::staticClass(), coordinator);
        // The title contains the store's file name and so differs between the two, which would
        // expose a lookup that went to the wrong database.
        memo->setValue(QStringLiteral("in ") + coordinator->databaseFilename(), QStringLiteral("title"));
        ASSERT_TRUE(memo->save());
        memos.append(memo);
    }
    const QString memosController = QStringLiteral("ZRMemosController");
    for (const auto& memo : std::as_const(memos)) {
        SCOPED_TRACE(memo->uuid().toStdString());
        memo->persistentLibraryStoreCoordinator()->controllerOfClass(memosController)->resetObjectContext();
        const auto found = ZRManagedObjectsController::objectWithUUID(memo->uuid(), memosController);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->persistentLibraryStoreCoordinator(), memo->persistentLibraryStoreCoordinator());
        EXPECT_EQ(found->value(QStringLiteral("title")), memo->value(QStringLiteral("title")));
        // The pointers are compared: looking the memo up by identifier must give the same object
        // as the lookup by UUID before it, not a second copy of the row.
        EXPECT_EQ(ZRManagedObjectsController::objectWithIdentifier(memo->identifier(), memosController), found);
    }
    EXPECT_TRUE(memos.at(1)->uuid().startsWith(QLatin1String("nr--")));

    const QString uuid = memos.at(0)->uuid();
    EXPECT_FALSE(ZRManagedObjectsController::objectWithUUID(QString(), memosController));
    EXPECT_FALSE(ZRManagedObjectsController::objectWithUUID(uuid, QStringLiteral("ZRNoSuchController")));
    // An identifier is an entity name, a dot and a UUID. The four rejected here have, in turn,
    // another entity's name, a third part, no dot at all, and an empty entity name; the UUID
    // itself is that of a saved memo wherever one is present.
    for (const QString& identifier :
        {QStringLiteral("Author.") + uuid, QStringLiteral("Memo.") + uuid + QStringLiteral(".x"),
            QStringLiteral("Memo"), QStringLiteral(".") + uuid}) {
        SCOPED_TRACE(identifier.toStdString());
        EXPECT_FALSE(ZRManagedObjectsController::objectWithIdentifier(identifier, memosController));
    }
}

// --- The deferred-write timer

class DeferredSaveTimer : public LibraryStoreCoordinators {
protected:
    // Only the coordinators a test makes itself run on the test's clock.
    void SetUp() override
    {
        LibraryStoreCoordinators::SetUp();
        ZRClock::setShared(clock);
    }
    void TearDown() override
    {
        // The usual clock returns before the base cleanup, because that cleanup asks for the
        // shared coordinators and may make new ones, which must not start their timers on this
        // test's clock.
        ZRClock::setShared(nullptr);
        LibraryStoreCoordinators::TearDown();
    }

    // Moves the clock on and waits for the passes that fell due.
    void advance(std::chrono::milliseconds duration, const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
    {
        clock->advance(duration);
        // The empty block is queued behind the passes that the clock has just released, so once
        // sync returns they have run and their effects can be checked.
        coordinator->deferredSaveQueue().sync([] {});
    }

    // Answers -1 when the query fails or gives no row, so that a broken query cannot be mistaken
    // for a count of 0.
    static qint64 rowsOfKey(ZRPersistentStoreCoordinator& store, const QString& key)
    {
        const auto rows = store.executeQuery(QStringLiteral("SELECT count(*) AS n FROM Metadata WHERE key = ?"), {key});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    }

    // GoogleTest builds a new fixture object for each test, so the clock starts from zero and has
    // no passes left over from another test.
    const std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
};

TEST_F(DeferredSaveTimer, WritesWhatWaitedEveryFiveSecondsOnceTheStoreRunsAgain)
{
    useLocalRoot();
    const auto library = ZRLibraryStoreCoordinator::create();
    ASSERT_TRUE(library->openDatabase());
    const QString key = QStringLiteral("test_deferred_key");

    // The times add up as follows: the pass at 5 s finds the store suspended and writes nothing,
    // and the next is due at 10 s. After the resume the clock stands at 9.9 s, still without a
    // row, and the last 100 ms bring the pass that writes it.
    library->suspend();
    library->setMetadataValue(QStringLiteral("waiting"), key);
    advance(5s, library);
    EXPECT_EQ(rowsOfKey(*library, key), 0) << "nothing is written while suspended";
    EXPECT_TRUE(library->deferredSavePending()) << "the pass comes again";

    library->resume();
    advance(4900ms, library);
    EXPECT_EQ(rowsOfKey(*library, key), 0);
    advance(100ms, library);
    EXPECT_EQ(rowsOfKey(*library, key), 1);
    EXPECT_EQ(clock->scheduledCount(), 1u);
}

TEST_F(DeferredSaveTimer, ARequestNeverPostponesAPassAlreadyDue)
{
    const auto library = ZRLibraryStoreCoordinator::create();
    ASSERT_EQ(clock->scheduledCount(), 1u);
    advance(2s, library);
    // Asked for at 2 s, when a pass is already due at 5 s. If the request restarted the interval,
    // the pass would move to 7 s, and frequent requests could put the writing off forever.
    library->processDeferredWritesAndReschedule();
    EXPECT_EQ(clock->scheduledCount(), 1u) << "the pass due in 3 seconds stays the only one";
    advance(3s, library);
    EXPECT_EQ(clock->scheduledCount(), 1u) << "it fired and asked for the next";
    EXPECT_EQ(clock->elapsed(), 5s);
}

TEST_F(DeferredSaveTimer, HoldsItsCoordinatorWeaklyAndEndsWithIt)
{
    auto library = ZRLibraryStoreCoordinator::create();
    const std::weak_ptr<ZRLibraryStoreCoordinator> weak = library;
    // The queue is copied out beforehand, as the coordinator will be gone by the time the test has
    // to wait on it.
    const ZRDispatchQueue queue = library->deferredSaveQueue();
    library.reset();
    EXPECT_TRUE(weak.expired()) << "the pending pass does not keep the store alive";
    // The pass that was pending when the store went falls due here. It has to cope with a
    // coordinator that no longer exists and end without scheduling a successor.
    clock->advance(5s);
    queue.sync([] {});
    EXPECT_EQ(clock->scheduledCount(), 0u) << "no pass asks for another once the store has gone";
}

} // namespace
