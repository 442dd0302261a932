/*
 * Checks how library properties are read from and stamped into library database files, by building
 * real SQLite files with SQL and looking at them again afterwards. A typical test creates a file,
 * calls a static method of ZRLibraryProperties, then compares both the returned map and the rows
 * on disk. The results checked fall into three kinds: no value, an empty map with a warning, and a
 * filled map. The last two tests also install a store coordinator, which is shared static state,
 * so the fixture clears it after each test.
 */
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zr::test::library;
using zr::test::storage::CapturedLog;

namespace {


class ZRLibraryPropertiesTest : public ::testing::Test {
protected:
    // The coordinator is set through a static call and would outlive the test that installed it.
    // Clearing it keeps later tests from running their calls against the queue of an earlier one.
    void TearDown() override { ZRLibraryProperties::setLibraryStoreCoordinator(nullptr); }

    // This is only a location: no database is there until a test creates one, which the
    // missing-file check relies on.
    QString path = homePath(QStringLiteral("Library.tomely3/Database.tomelydb"));
};

// Reads the file with a captured standard error.
struct ReadWithStandardError {
    // No value and an empty map mean different things here: a refused or failed write gives no
    // value, while a file that could not be read properly gives an empty map.
    std::optional<QVariantMap> properties;
    QString standardError;
};

// Calls the underscore variant directly and collects what it prints to standard error while it
// runs. GoogleTest allows one such capture at a time, so each start must be matched by a fetch
// before the next call. With the default empty ids the call only reads.
ReadWithStandardError readCapturingStandardError(
    const QString& path, const QString& globalID = {}, const QString& creatorID = {}, bool force = false)
{
    testing::internal::CaptureStderr();
    ReadWithStandardError result;
    result.properties = ZRLibraryProperties::_libraryDatabasePropertiesAtPath(path, globalID, creatorID, force);
    result.standardError = QString::fromStdString(testing::internal::GetCapturedStderr());
    return result;
}

TEST_F(ZRLibraryPropertiesTest, MissingOrEmptyFileGivesNothing)
{
    EXPECT_FALSE(ZRLibraryProperties::libraryDatabasePropertiesAtPath(path).has_value());
    writeFile(path, {});
    // SQLite opens a zero-byte file as a valid empty database, so this result is not simply an
    // open error. It also differs from a file with missing tables, which gives an empty map.
    EXPECT_FALSE(ZRLibraryProperties::libraryDatabasePropertiesAtPath(path).has_value());
    // Asking to stamp an empty file must not turn it into a database either.
    EXPECT_FALSE(ZRLibraryProperties::setGlobalID(globalID, path));
    // Any write through SQLite would add at least a database header, so a size of 0 shows that
    // nothing was written.
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(ZRLibraryPropertiesTest, UnreadableFilesGiveWhatWasReadWithAWarning)
{
    struct Case {
        // Serves both as the trace label and as the file name, so the names must differ for each
        // case to get its own file.
        const char* name;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"not a database", [](const QString& file) { writeFile(file, "This is not an SQLite database at all."); }},
        // Metadata is readable, but its values are only kept once both reads worked.
        {"no LocalMetadata table",
            [](const QString& file) {
                // The global id in Metadata can be read, but the read of LocalMetadata then fails.
                // The expected map is empty, not one that holds just the global id.
                runSQL(file,
                    QStringLiteral("CREATE TABLE Metadata (uuid TEXT, key TEXT, value TEXT);"
                                   "INSERT INTO Metadata VALUES ('A', 'library_global_id', '%1');")
                        .arg(globalID));
            }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString file = homePath(QString::fromLatin1(testCase.name));
        testCase.make(file);
        const ReadWithStandardError read = readCapturingStandardError(file);
        // This must be an ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(read.properties.has_value());
        EXPECT_TRUE(read.properties->isEmpty());
        // Only the fixed prefix and the path are compared, since the rest of the message depends
        // on what went wrong in each case.
        EXPECT_TRUE(read.standardError.startsWith(
            QStringLiteral("WARNING! Exception occurred when retrieving library properties for file at path %1 : ")
                .arg(file)))
            << read.standardError.toStdString();
    }
}

TEST_F(ZRLibraryPropertiesTest, ReadsIdentifyingValuesAndLocalIDs)
{
    makeLibraryDatabase(path, globalID, 5);
    // Two rows share the key library_name to show that the later one wins. The keys last_opened
    // and other_local are ordinary rows that the reader is expected to leave out.
    runSQL(path,
        QStringLiteral(
            "INSERT INTO Metadata (uuid, key, value) VALUES ('N1', 'library_name', 'First name');"
            "INSERT INTO Metadata (uuid, key, value) VALUES ('N2', 'library_name', 'Second name');"
            "INSERT INTO Metadata (uuid, key, value) VALUES ('C', 'completed_setup', '1');"
            "INSERT INTO Metadata (uuid, key, value) VALUES ('X', 'last_opened', '12.5');"
            "INSERT INTO Metadata (uuid, key, value) VALUES ('L1', 'library_id_com.halvorsek.tomely3_HOST-A_501', 'A');"
            "INSERT INTO Metadata (uuid, key, value) VALUES ('L2', 'library_id_com.halvorsek.tomely3_HOST-B_502', 'B');"
            // Not a local id: too few parts, another prefix that LIKE's wildcard would
            // let through, and a NULL value.
            "INSERT INTO Metadata (uuid, key, value) VALUES ('L3', 'library_id_short', 'bad');"
            "INSERT INTO Metadata (uuid, key, value) VALUES ('L4', 'libraryXidXa_b_c_d', 'bad');"
            "INSERT INTO Metadata (uuid, key, value) VALUES ('L5', 'library_id_x_HOST-C_503', NULL);"
            "INSERT INTO LocalMetadata (uuid, key, value) VALUES ('D', 'db_creator_id', 'CREATOR');"
            "INSERT INTO LocalMetadata (uuid, key, value) VALUES ('E', 'other_local', 'ignored');"));

    const std::optional<QVariantMap> properties = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path);

    ASSERT_TRUE(properties.has_value());
    // The map key is the last two underscore-separated parts of the row's key, so a key ending in
    // _HOST-A_501 becomes HOST-A_501. The row's value is carried over as it is.
    const QVariantMap expectedLocalIDs{
        {QStringLiteral("HOST-A_501"), QStringLiteral("A")}, {QStringLiteral("HOST-B_502"), QStringLiteral("B")}};
    const QVariantMap expected{
        {QStringLiteral("library_global_id"), globalID},
        {QStringLiteral("library_name"), QStringLiteral("Second name")},
        {QStringLiteral("schema_version"), QStringLiteral("5")},
        {QStringLiteral("completed_setup"), QStringLiteral("1")},
        {QStringLiteral("db_creator_id"), QStringLiteral("CREATOR")},
        {ZRLibraryLocalIDsKey, expectedLocalIDs},
    };
    // Comparing whole maps also catches extra entries, such as last_opened, other_local or one of
    // the malformed local ids.
    EXPECT_EQ(*properties, expected);
}

TEST_F(ZRLibraryPropertiesTest, AnEmptyLibraryStillHasItsLocalIDs)
{
    makeLibraryDatabase(path);
    const std::optional<QVariantMap> properties = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path);
    ASSERT_TRUE(properties.has_value());
    // Checked separately because value() on a missing key also converts to an empty map, so the
    // next line alone could not tell an absent entry from an empty one.
    EXPECT_TRUE(properties->contains(ZRLibraryLocalIDsKey));
    EXPECT_TRUE(properties->value(ZRLibraryLocalIDsKey).toMap().isEmpty());
    EXPECT_FALSE(properties->contains(QStringLiteral("library_global_id")));
}

TEST_F(ZRLibraryPropertiesTest, BadRowsAreSkippedNotFatal)
{
    makeLibraryDatabase(path, globalID);
    // The key library_id_x splits into three parts, too few for a local id, and the creator id is
    // NULL. Both rows must drop out without costing the valid global id read from the same file.
    runSQL(path,
        QStringLiteral("INSERT INTO Metadata (uuid, key, value) VALUES ('L', 'library_id_x', 'bad');"
                       "INSERT INTO LocalMetadata (uuid, key, value) VALUES ('D', 'db_creator_id', NULL);"));
    const std::optional<QVariantMap> properties = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->value(QStringLiteral("library_global_id")).toString(), globalID);
    // A NULL value leaves the key out altogether; it does not show up as an empty string.
    EXPECT_FALSE(properties->contains(QStringLiteral("db_creator_id")));
    EXPECT_TRUE(properties->value(ZRLibraryLocalIDsKey).toMap().isEmpty());
}

TEST_F(ZRLibraryPropertiesTest, StampsAMissingGlobalIDAsTheSchemaWants)
{
    // Versions 2 and 3 sit on either side of the schema change that gives Metadata rows a uuid,
    // and 9 stands for later versions.
    struct Case {
        int schemaVersion;
        bool rowHasUUID;
    };
    for (const Case& testCase : {Case{2, false}, Case{3, true}, Case{9, true}}) {
        SCOPED_TRACE(testCase.schemaVersion);
        const QString file = homePath(QStringLiteral("v%1.tomelydb").arg(testCase.schemaVersion));
        // The empty id leaves the file without a library_global_id row, so the call below has to
        // insert one, not update it.
        makeLibraryDatabase(file, {}, testCase.schemaVersion);

        const std::optional<QVariantMap> properties
            = ZRLibraryProperties::libraryDatabasePropertiesAtPath(file, globalID, {});

        ASSERT_TRUE(properties.has_value());
        EXPECT_EQ(properties->value(QStringLiteral("library_global_id")).toString(), globalID);
        // Reads the row back from the file, because the returned map alone would not prove that
        // the id was stored.
        EXPECT_EQ(
            queryText(file, QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_global_id'")), globalID);
        // The uuid is queried only from version 3 on. If the row were missing, value_or supplies
        // an empty string, so an empty optional is never dereferenced.
        if (testCase.rowHasUUID) {
            EXPECT_TRUE(
                zr::isUUID(queryText(file, QStringLiteral("SELECT uuid FROM Metadata WHERE key = 'library_global_id'"))
                               .value_or(QString())));
        }
        // The capture triggers ran with logging off.
        EXPECT_EQ(queryCount(file, QStringLiteral("SELECT count(*) FROM changeLog")), 0);
    }
}

TEST_F(ZRLibraryPropertiesTest, TheSameGlobalIDIsNotWrittenAgain)
{
    makeLibraryDatabase(path, globalID);
    // Must exist before the call to catch its message, which is looked for in the log here and not
    // on standard error.
    CapturedLog log;
    const std::optional<QVariantMap> properties
        = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path, globalID, {});
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->value(QStringLiteral("library_global_id")).toString(), globalID);
    // A count of 1 rules out a second row being added beside the existing one.
    EXPECT_EQ(queryCount(path, QStringLiteral("SELECT count(*) FROM Metadata WHERE key = 'library_global_id'")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING! Library global ID matches, no need to set value.")));
}

TEST_F(ZRLibraryPropertiesTest, AnotherGlobalIDNeedsForce)
{
    makeLibraryDatabase(path, globalID);
    // Adds a second row with the same id, so the forced reset further down has to deal with
    // duplicates.
    runSQL(path,
        QStringLiteral("INSERT INTO Metadata (uuid, key, value) VALUES ('G2', 'library_global_id', '%1');")
            .arg(globalID));
    {
        // The inner block ends this capture before the forced call.
        CapturedLog log;
        // A conflicting id makes the whole call give nothing; the properties already in the file
        // are not returned in its place.
        EXPECT_FALSE(ZRLibraryProperties::libraryDatabasePropertiesAtPath(path, otherGlobalID, {}).has_value());
        EXPECT_TRUE(log.contains(
            QStringLiteral("Attempting to reset library global ID from %1 to %2.").arg(globalID, otherGlobalID)));
        EXPECT_TRUE(log.contains(QStringLiteral("WARNING! Retrieving library properties failed.")));
        EXPECT_FALSE(ZRLibraryProperties::setGlobalID(otherGlobalID, path));
        // Both rows still hold the old id, so neither refused attempt changed just one of them.
        EXPECT_EQ(
            queryCount(path, QStringLiteral("SELECT count(*) FROM Metadata WHERE value = '%1'").arg(globalID)), 2);
    }

    const std::optional<QVariantMap> forced
        = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path, otherGlobalID, {}, true);

    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(forced->value(QStringLiteral("library_global_id")).toString(), otherGlobalID);
    // Forcing rewrites both duplicates where they are: the count stays 2, with neither row left on
    // the old id. Creator ids behave differently and are reduced to one row.
    EXPECT_EQ(queryCount(path,
                  QStringLiteral("SELECT count(*) FROM Metadata WHERE key = 'library_global_id' AND value = '%1'")
                      .arg(otherGlobalID)),
        2);
}

TEST_F(ZRLibraryPropertiesTest, TheCreatorIDEndsUpInExactlyOneRow)
{
    makeLibraryDatabase(path, globalID);
    // Two old creator rows check that duplicates collapse, and the unrelated row checks that the
    // clean-up goes by key and does not empty the table.
    runSQL(path,
        QStringLiteral("INSERT INTO LocalMetadata (uuid, key, value) VALUES ('D1', 'db_creator_id', 'OLD1');"
                       "INSERT INTO LocalMetadata (uuid, key, value) VALUES ('D2', 'db_creator_id', 'OLD2');"
                       "INSERT INTO LocalMetadata (uuid, key, value) VALUES ('K', 'kept', 'yes');"));

    ASSERT_TRUE(ZRLibraryProperties::setCreatorID(QStringLiteral("NEW-CREATOR"), path));

    EXPECT_EQ(queryCount(path, QStringLiteral("SELECT count(*) FROM LocalMetadata WHERE key = 'db_creator_id'")), 1);
    EXPECT_EQ(queryText(path, QStringLiteral("SELECT value FROM LocalMetadata WHERE key = 'db_creator_id'")),
        QStringLiteral("NEW-CREATOR"));
    EXPECT_EQ(
        queryText(path, QStringLiteral("SELECT value FROM LocalMetadata WHERE key = 'kept'")), QStringLiteral("yes"));
    EXPECT_EQ(ZRLibraryProperties::libraryDatabasePropertiesAtPath(path)->value(QStringLiteral("db_creator_id")),
        QStringLiteral("NEW-CREATOR"));
}

TEST_F(ZRLibraryPropertiesTest, IdsFromOutsideAreStoredVerbatimNeverRunAsSQL)
{
    makeLibraryDatabase(path);
    // The quote and bracket would close a string literal and a VALUES list if this text were
    // pasted into a statement. Stored as plain data, it must come back character for character.
    const QString hostileGlobalID = QStringLiteral("x'); DROP TABLE LocalMetadata; --");
    const QString hostileCreatorID = QStringLiteral("y' , 'z'); DELETE FROM Metadata; --");

    const std::optional<QVariantMap> properties
        = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path, hostileGlobalID, hostileCreatorID);

    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(
        queryText(path, QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_global_id'")), hostileGlobalID);
    EXPECT_EQ(queryText(path, QStringLiteral("SELECT value FROM LocalMetadata WHERE key = 'db_creator_id'")),
        hostileCreatorID);
    // Two rows are expected: the one the file was created with and the new global id. Had the
    // DELETE inside the creator id run, the count would be lower.
    EXPECT_EQ(queryCount(path, QStringLiteral("SELECT count(*) FROM Metadata")), 2);
}

TEST_F(ZRLibraryPropertiesTest, AFailedWriteKeepsNothingAndAnswersNothing)
{
    makeLibraryDatabase(path);
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the surrounding
    // transaction open. The earlier global id therefore disappears only if the writing code rolls
    // back the whole transaction itself.
    runSQL(path,
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON LocalMetadata BEGIN "
                       "SELECT RAISE(ABORT, 'creator ids are frozen'); END;"));

    // Passing both ids matters: the global id insert succeeds first, then the creator id insert
    // hits the trigger.
    const ReadWithStandardError read = readCapturingStandardError(path, globalID, QStringLiteral("CREATOR"));

    EXPECT_FALSE(read.properties.has_value());
    EXPECT_TRUE(read.standardError.startsWith(QStringLiteral("Setting creator ID failed with error ")))
        << read.standardError.toStdString();
    EXPECT_TRUE(read.standardError.contains(QStringLiteral("creator ids are frozen")));
    // The global id written first in the same call is gone with it.
    EXPECT_FALSE(queryText(path, QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_global_id'")));
}

TEST_F(ZRLibraryPropertiesTest, AStatementThatCannotBePreparedIsAFailedWrite)
{
    // Schema version 3 promises a uuid column that this file lacks.
    runSQL(path,
        QStringLiteral("CREATE TABLE Metadata (key TEXT, value TEXT);"
                       "CREATE TABLE LocalMetadata (uuid TEXT, key TEXT, value TEXT);"
                       "INSERT INTO Metadata VALUES ('schema_version', '3');"));
    // The insert names a column the table does not have, so SQLite rejects it while preparing,
    // before any row is touched. It must be reported like a write that fails while running.
    const ReadWithStandardError read = readCapturingStandardError(path, globalID);
    EXPECT_FALSE(read.properties.has_value());
    EXPECT_TRUE(read.standardError.startsWith(QStringLiteral("Setting global ID failed with error ")))
        << read.standardError.toStdString();
    EXPECT_FALSE(ZRLibraryProperties::setGlobalID(globalID, path));
}

TEST_F(ZRLibraryPropertiesTest, ASuspendedCoordinatorLetsTheCallRunOnTheCaller)
{
    makeLibraryDatabase(path, globalID);
    const auto coordinator = std::make_shared<ZRPersistentStoreCoordinator>(nullptr, path);
    ZRLibraryProperties::setLibraryStoreCoordinator(coordinator);
    // Stops the queue while the coordinator stays installed, so the call has to notice the
    // suspension and not merely check whether a coordinator exists.
    coordinator->suspend();

    // Dispatching to the stopped queue would never return.
    const std::optional<QVariantMap> properties = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path);

    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->value(QStringLiteral("library_global_id")).toString(), globalID);
    // Pairs with the suspend above, so the queue is not left stopped when the test ends.
    coordinator->resume();
}

TEST_F(ZRLibraryPropertiesTest, ARunningCoordinatorSerialisesTheCallWithItsOwnWork)
{
    makeLibraryDatabase(path);
    const auto coordinator = std::make_shared<ZRPersistentStoreCoordinator>(nullptr, path);
    ZRLibraryProperties::setLibraryStoreCoordinator(coordinator);

    // Work of the open library holds the queue and writes the global id before
    // it lets go; the read asked for meanwhile must see it.
    std::atomic<bool> holding{false};
    // The two flags form a handshake: holding tells the test that the block occupies the queue,
    // and release lets the block go on to its insert. They are atomic because different threads
    // set and poll them.
    std::atomic<bool> release{false};
    // The block captures locals by reference, so it must finish before the test returns. The
    // reader and the later synchronous dispatch both wait for their turn behind it on this queue.
    coordinator->persistentStoreQueue().async([&] {
        holding = true;
        while (!release)
            std::this_thread::yield();
        runSQL(path,
            QStringLiteral("INSERT INTO Metadata (uuid, key, value) VALUES ('G', 'library_global_id', '%1');")
                .arg(globalID));
    });
    // Without this wait the reader could reach the queue before the block does and find no global
    // id, even though the code under test behaved properly.
    while (!holding)
        std::this_thread::yield();
    std::optional<QVariantMap> seen;
    // The reader needs its own thread, because the test thread must stay free to set release. It
    // writes seen without a lock, which works because seen is read only after join.
    std::thread reader([&] { seen = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path); });
    // Gives a reader that wrongly skips the queue the time to read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The insert happens only after this point, so a read that ran during the sleep would have
    // come back without the global id.
    release = true;
    reader.join();

    ASSERT_TRUE(seen.has_value());
    // The file was created without a global id, so finding it proves that the read ran after the
    // queued block.
    EXPECT_EQ(seen->value(QStringLiteral("library_global_id")).toString(), globalID);

    // Called from the queue itself, the call runs inline instead of waiting for itself.
    std::optional<QVariantMap> inlineResult;
    // The dispatch is synchronous, so inlineResult is set by the time it returns. If the inner
    // call queued itself again, it would wait for the block it is running in and the test would
    // hang.
    zr_dispatch_sync(coordinator->persistentStoreQueue(), ZRPersistentStoreCoordinator::persistentStoreQueueMarker,
        [&] { inlineResult = ZRLibraryProperties::libraryDatabasePropertiesAtPath(path); });
    EXPECT_TRUE(inlineResult.has_value());
}

} // namespace
