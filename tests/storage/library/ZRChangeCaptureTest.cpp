// Change capture: the SQL functions, the trigger script, the current revision
// and its dirty flag, the stamping of revisionless rows, and the removal of
// duplicate change-log rows.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "mergeloom/SyncSession.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

using namespace zr::test::storage;

namespace {

// The expected row is built from the store's own getters, because the three SQL functions answer
// with the state of the store that owns the connection. The identifiers differ from run to run, so
// they cannot be literals.
TEST(ChangeCapture, TheFunctionsAnswerForTheStoreOfTheirConnection)
{
    auto store = openedLibrary();
    const QStringList columns{QStringLiteral("logging"), QStringLiteral("device"), QStringLiteral("revision")};
    const QString sql
        = QStringLiteral("SELECT enableTransactionLog() AS logging, device() AS device, dbRevision() AS revision");
    // A row arrives as one string, its columns joined by "|" and a NULL written as the word NULL.
    // With logging on, the first column is 1, followed by the local identifier and the revision.
    EXPECT_EQ(rowsOf(*store, sql, columns),
        QStringList{QStringLiteral("1|%1|%2").arg(store->localID(), store->currentRevisionID())});

    // Both setters act on the open connection: the functions read the store when they are called,
    // not when they are registered. Logging turns from 1 to 0, and an empty revision comes back as
    // SQL NULL rather than as empty text.
    store->setTransactionLoggingEnabled(false);
    store->setCurrentRevisionID(QString());
    EXPECT_EQ(rowsOf(*store, sql, columns), QStringList{QStringLiteral("0|%1|NULL").arg(store->localID())});

    // cfuuid makes a new upper-case identifier on every call, also within one statement.
    const QStringList ids
        = rowsOf(*store, QStringLiteral("SELECT cfuuid() AS a, cfuuid() AS b FROM (SELECT 1 UNION ALL SELECT 2)"),
            {QStringLiteral("a"), QStringLiteral("b")});
    // Two rows of two columns must give four identifiers. Joining and splitting on "|" flattens
    // "a|b" and "c|d" into one list, and a set of size 4 proves that no value was reused within a
    // row or between rows.
    ASSERT_EQ(ids.size(), 2);
    const QStringList all = ids.join(QLatin1Char('|')).split(QLatin1Char('|'));
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 4);
    // 36 characters are 32 hexadecimal digits and four hyphens. Upper-casing leaves digits and
    // hyphens alone, so the comparison fails only on lower-case letters.
    for (const QString& id : all)
        EXPECT_TRUE(id.size() == 36 && id == id.toUpper()) << id.toStdString();
}

TEST(ChangeCapture, FunctionsCannotBeRegisteredOnAClosedStore)
{
    // The store is made but not opened, so it has no connection to register functions on. The
    // refusal must be a false result together with a log line, not a crash.
    auto store = TestLibraryStore::make(libraryFolder());
    CapturedLog log;
    EXPECT_FALSE(store->canInsertFunctions());
    EXPECT_FALSE(store->insertFunctions());
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to insert function cfuuid() as database is not open or opening")));
}

// Every insertion, deletion and changed column, one row each, as the sqlite3
// tool reads them from the file; no row for an update that changes nothing or
// for writes while logging is off.
TEST(ChangeCapture, TheToolReadsOneChangeRowPerEditInOrder)
{
    auto store = openedLibrary();
    const QString device = store->localID();
    const QString revision = store->currentRevisionID();
    // The assertion sits in a lambda, so a failing statement leaves only the lambda. The test is
    // marked as failed but the later statements still run, and the comparison of the change rows
    // then shows what is missing.
    const auto run = [&](const QString& sql, const QVariantList& arguments = {}) {
        ZRError error;
        ASSERT_TRUE(store->executeSQL(sql, arguments, &error)) << error.debugDescription().toStdString();
    };
    run(QStringLiteral("INSERT INTO Publication (uuid, title, number) VALUES ('P1', 'First', NULL)"));
    run(QStringLiteral("INSERT INTO Author (uuid, surname) VALUES ('A1', 'Okafor')"));
    run(QStringLiteral("UPDATE Publication SET title = ? WHERE uuid = 'P1'"), {QStringLiteral("It's new")});
    run(QStringLiteral("UPDATE Publication SET rating = 4, volume = '12' WHERE uuid = 'P1'"));
    // In SQL text two quotes stand for one, so this is exactly the title bound two statements
    // earlier. The triggers must compare old and new values, as an assignment alone is not a
    // change.
    run(QStringLiteral("UPDATE Publication SET title = 'It''s new' WHERE uuid = 'P1'"));
    // The blob begins with a zero byte. A capture that treated it as text could cut it short,
    // while the expected X'00FF' needs both bytes and the blob type kept.
    run(QStringLiteral("UPDATE Author SET extensible_properties = x'00FF' WHERE uuid = 'A1'"));
    // The surname written between the two switches must leave no row in the log, yet the deletion
    // after them is logged again. This shows that the switch works per statement and does not
    // remove the triggers.
    store->setTransactionLoggingEnabled(false);
    run(QStringLiteral("UPDATE Author SET surname = 'Unlogged' WHERE uuid = 'A1'"));
    store->setTransactionLoggingEnabled(true);
    run(QStringLiteral("DELETE FROM Author WHERE uuid = 'A1'"));
    // The store is closed before the external tool opens the file, so the tool reads what was
    // really written and not the state of a connection that is still open.
    ASSERT_TRUE(store->closeDatabase());

    // Device and revision are compared inside the query, so each prints 1 when it matches and the
    // expected rows need no generated identifiers. quote() keeps the value types apart: 4 is a
    // number, '12' a text, X'00FF' a blob and NULL no value. ROWID order is the order of capture.
    const CommandLineResult changes = runSqlite3(libraryDatabasePath(),
        QStringLiteral("SELECT modTable, modUUID, modType, ifnull(modColumn, '-'), quote(modValue), device = '%1', "
                       "dbRevision = '%2' FROM changeLog ORDER BY ROWID;")
            .arg(device, revision));
    ASSERT_EQ(changes.exitCode, 0) << changes.errors.toStdString();
    // The columns changed by one statement in name order.
    EXPECT_EQ(changes.output.split(QLatin1Char('\n')),
        (QStringList{
            QStringLiteral("Publication|P1|0|-|NULL|1|1"),
            QStringLiteral("Author|A1|0|-|NULL|1|1"),
            QStringLiteral("Publication|P1|2|title|'It''s new'|1|1"),
            QStringLiteral("Publication|P1|2|rating|4|1|1"),
            QStringLiteral("Publication|P1|2|volume|'12'|1|1"),
            QStringLiteral("Author|A1|2|extensible_properties|X'00FF'|1|1"),
            QStringLiteral("Author|A1|1|-|NULL|1|1"),
        }));

    // Times are seconds since 1970 in milliseconds, in capture order.
    const CommandLineResult times = runSqlite3(libraryDatabasePath(),
        QStringLiteral(
            "SELECT count(*), sum(modifiedDate * 1000 = round(modifiedDate * 1000)), "
            "max(abs(modifiedDate - (julianday('now') - 2440587.5) * 86400.0)) < 60, "
            "sum(modifiedDate < (SELECT max(c.modifiedDate) FROM changeLog c WHERE c.ROWID < changeLog.ROWID)) "
            "FROM changeLog;"));
    // Seven rows, seven of them unchanged by rounding to whole milliseconds, 1 because the largest
    // distance from now is under 60 seconds, and 0 rows older than a row before them. 2440587.5 is
    // the Julian day on which 1970 begins. The first row has no predecessor, so its comparison is
    // NULL and sum() passes over it.
    EXPECT_EQ(times.output, QStringLiteral("7|7|1|0"));

    // The edits and the closing add no revision: the one made at opening is still the only row,
    // and as the first of this library it has neither a local nor a remote parent.
    const CommandLineResult revisions = runSqlite3(libraryDatabasePath(),
        QStringLiteral("SELECT uuid, ifnull(localParent, '-'), ifnull(remoteParent, '-'), "
                       "device FROM revisionLog;"));
    EXPECT_EQ(revisions.output, QStringLiteral("%1|-|-|%2").arg(revision, device));
}

// The trigger script has to follow the entity model: a column without its
// capture would never reach the other devices.
TEST(ChangeCapture, EverySynchronisedTableCapturesEveryColumn)
{
    // Tables and columns are read from the opened database instead of a list kept here, so a
    // column added to the schema without its trigger fails this test by itself.
    auto store = openedLibrary();
    const QSet<QString> bookkeeping{QStringLiteral("Metadata"), QStringLiteral("LocalMetadata"),
        QStringLiteral("changeLog"), QStringLiteral("revisionLog")};
    int tables = 0;
    for (const QString& table : store->db()->tables()) {
        if (bookkeeping.contains(table) || table.startsWith(QLatin1String("sqlite_")))
            continue;
        SCOPED_TRACE(table.toStdString());
        ++tables;
        const QString uuid = QStringLiteral("U-") + table;
        // uuid is left out because the later statements find the row by it. ROWID is left out
        // because it is no column of the entity.
        QStringList columns = store->db()->columnsForTable(table);
        columns.removeAll(QStringLiteral("ROWID"));
        columns.removeAll(QStringLiteral("uuid"));
        // Each column gets a value that names it, for example "title" = 'new title'. All of them
        // differ from what the bare insertion left, and a trigger that logs one column's value
        // under another's name is noticed.
        QStringList assignments;
        for (const QString& column : columns)
            assignments.append(QStringLiteral("\"%1\" = 'new %1'").arg(column));
        ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO %1 (uuid) VALUES (?)").arg(table), {uuid}));
        ASSERT_TRUE(store->executeSQL(
            QStringLiteral("UPDATE %1 SET %2 WHERE uuid = ?").arg(table, assignments.join(QLatin1String(", "))),
            {uuid}));
        ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM %1 WHERE uuid = ?").arg(table), {uuid}));

        // The life of one row in the log: "0||" for the insertion, a type 2 row for each column,
        // and "1||" for the deletion. The empty parts are NULLs turned into empty text by the
        // query. The sorted columns match the name order in which one UPDATE is captured.
        QStringList expected{QStringLiteral("0||")};
        QStringList sortedColumns = columns;
        sortedColumns.sort();
        for (const QString& column : sortedColumns)
            expected.append(QStringLiteral("2|%1|new %1").arg(column));
        expected.append(QStringLiteral("1||"));
        EXPECT_EQ(rowsOf(*store,
                      QStringLiteral("SELECT modType, ifnull(modColumn, '') AS c, ifnull(modValue, '') AS v FROM "
                                     "changeLog WHERE modTable = '%1' AND modUUID = '%2' ORDER BY ROWID")
                          .arg(table, uuid),
                      {QStringLiteral("modType"), QStringLiteral("c"), QStringLiteral("v")}),
            expected);
    }
    // Guards the loop itself: if the filter passed over too much, the checks above would succeed
    // without looking at anything. A new synchronised table has to raise this number.
    EXPECT_EQ(tables, 17);
}

TEST(ChangeCapture, RowsWrittenWithoutARevisionGetTheCurrentOneAtTheNextRefresh)
{
    // This first store supplies the revision that is expected later, and a change row, K0, that
    // already carries it.
    auto first = openedLibrary();
    const QString revision = first->currentRevisionID();
    ASSERT_TRUE(first->executeSQL(QStringLiteral("INSERT INTO Keyword (uuid, name) VALUES ('K0', 'stamped')")));
    ASSERT_TRUE(first->closeDatabase());

    // A store without triggers gets no revision when it opens: what it logs
    // belongs to none until a caller refreshes.
    auto store = TestLibraryStore::make(libraryFolder(), false, true);
    ASSERT_TRUE(store->openDatabase());
    EXPECT_TRUE(store->currentRevisionID().isEmpty());
    // The triggers are part of the database file, so the first store's triggers still log this
    // insertion. With no current revision the row gets NULL.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO Keyword (uuid, name) VALUES ('K1', 'loose')")));
    // K0 is given a foreign revision to show that the refresh fills in missing revisions only and
    // does not overwrite existing ones. Writing to the log is itself not captured, so there are
    // still two rows.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("UPDATE changeLog SET dbRevision = 'OTHER' WHERE modUUID = 'K0'")));
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT modUUID, dbRevision FROM changeLog ORDER BY ROWID"),
                  {QStringLiteral("modUUID"), QStringLiteral("dbRevision")}),
        (QStringList{QStringLiteral("K0|OTHER"), QStringLiteral("K1|NULL")}));

    // The refresh finds the revision that the first store left in the file instead of making a new
    // one, because the dirty flag is not set. K1 then takes it and K0 keeps OTHER.
    store->refreshRevisionID(true, false);
    EXPECT_EQ(store->currentRevisionID(), revision);
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT modUUID, dbRevision FROM changeLog ORDER BY ROWID"),
                  {QStringLiteral("modUUID"), QStringLiteral("dbRevision")}),
        (QStringList{QStringLiteral("K0|OTHER"), QStringLiteral("K1|") + revision}));
}

TEST(ChangeCapture, TheDirtyFlagMakesANewRevisionBelowTheOneInMemory)
{
    auto store = openedLibrary();
    const QString first = store->currentRevisionID();
    const QString device = store->localID();

    // Without a refresh and with a revision in memory nothing is looked up.
    store->refreshRevisionID(false, false);
    EXPECT_EQ(store->currentRevisionID(), first);

    // The flag belongs to the class, not to one store, so it concerns whichever store refreshes
    // next. It outweighs the false argument: a new revision is made although one is in memory, and
    // the flag is cleared once that is done.
    ZRSimpleLibraryStoreCoordinator::setCurrentRevisionIsDirty(true);
    store->refreshRevisionID(false, false);
    const QString second = store->currentRevisionID();
    EXPECT_NE(second, first);
    EXPECT_FALSE(ZRSimpleLibraryStoreCoordinator::currentRevisionIsDirty());
    // Revision identifiers are lower-case, unlike the upper-case ones that cfuuid() gives to SQL.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(second)
                    .hasMatch())
        << second.toStdString();
    // The new row names the revision that was in memory as its localParent, which forms a chain
    // from second to first, while the first row keeps its NULL parent.
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT uuid, localParent, device FROM revisionLog ORDER BY ROWID"),
                  {QStringLiteral("uuid"), QStringLiteral("localParent"), QStringLiteral("device")}),
        (QStringList{
            QStringLiteral("%1|NULL|%2").arg(first, device), QStringLiteral("%1|%2|%3").arg(second, first, device)}));

    // A store that never held one writes its new revision without a parent.
    store->closeDatabase();
    // The flag is set before the library is opened, so the opening has to use it up. The file
    // already holds two revisions, but a fresh store has none in memory, and the parent is taken
    // from memory.
    ZRSimpleLibraryStoreCoordinator::setCurrentRevisionIsDirty(true);
    auto next = openedLibrary();
    EXPECT_FALSE(ZRSimpleLibraryStoreCoordinator::currentRevisionIsDirty());
    EXPECT_EQ(
        rowsOf(*next,
            QStringLiteral("SELECT localParent FROM revisionLog WHERE uuid = '%1'").arg(next->currentRevisionID()),
            {QStringLiteral("localParent")}),
        QStringList{QStringLiteral("NULL")});
    EXPECT_EQ(committedCount(libraryDatabasePath(), QStringLiteral("revisionLog")), 3);
}

TEST(ChangeCapture, ARevisionWhoseRowCannotBeWrittenDoesNotBecomeCurrent)
{
    auto store = openedLibrary();
    const QString first = store->currentRevisionID();
    // The trigger makes each later insertion into revisionLog fail. It is created after the
    // opening, which needs to write the first revision.
    ASSERT_TRUE(store->executeSQL(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON revisionLog BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    ZRSimpleLibraryStoreCoordinator::setCurrentRevisionIsDirty(true);

    // The refresh must write the row before it adopts the identifier. Otherwise new change rows
    // would name a revision that revisionLog does not know. After the failure the old revision
    // goes on serving, as the change row of R1 shows.
    store->refreshRevisionID(true, true);
    EXPECT_EQ(store->currentRevisionID(), first);
    // Still due: the next refresh tries again.
    EXPECT_TRUE(ZRSimpleLibraryStoreCoordinator::currentRevisionIsDirty());
    ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO Review (uuid) VALUES ('R1')")));
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT dbRevision FROM changeLog WHERE modUUID = 'R1'"),
                  {QStringLiteral("dbRevision")}),
        QStringList{first});
}

TEST(ChangeCapture, ADeviceIdentifierWithAQuoteIsStoredAsItIs)
{
    // The local identifier comes from the name of the folder that holds the library.
    const QString folder = QDir(zr::test::testHomePath())
                               .filePath(QStringLiteral("host__o'brien'); DROP TABLE Publication; --/Library.tomely3"));
    // The part of the folder name after "__" becomes the local identifier, here one with a quote,
    // a bracket and a whole SQL statement in it.
    auto store = openedLibrary(folder);
    const QString device = QStringLiteral("o'brien'); DROP TABLE Publication; --");
    EXPECT_EQ(store->localID(), device);
    ASSERT_FALSE(store->currentRevisionID().isEmpty());
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT device FROM revisionLog"), {QStringLiteral("device")}),
        QStringList{device});
    // Pasted into SQL text, the identifier would end its literal at the quote and the rest would
    // run as a statement. The table is still there and the device column holds the full name, so
    // it was handled as a value.
    EXPECT_TRUE(store->db()->tables().contains(QStringLiteral("Publication")));
}

TEST(ChangeCapture, DuplicateRowsKeepTheirFirstCapture)
{
    auto store = openedLibrary();
    const QString insert = QStringLiteral(
        "INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision) "
        "VALUES (1000.5, 'Publication', 'P1', 2, 'title', ?, 'D', 'R')");
    // The log is empty at first, so these rows get ROWID 1 to 4 and the two bare ones 5 and 6.
    // Rows 2 and 4 repeat row 1, and row 6 repeats row 5, which leaves 1, 3 and 5. Row 4 goes
    // although "other" lies between it and its twin.
    for (const char* value : {"same", "same", "other", "same"})
        ASSERT_TRUE(store->executeSQL(insert, {QLatin1String(value)}));
    // Rows without column or value are equal too when both are NULL.
    const QString bare
        = QStringLiteral("INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, dbRevision) "
                         "VALUES (1000.5, 'Publication', 'P1', 0, 'D', 'R')");
    ASSERT_TRUE(store->executeSQL(bare));
    ASSERT_TRUE(store->executeSQL(bare));

    store->deleteDuplicatesInChangelog();
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT ROWID, modValue FROM changeLog ORDER BY ROWID"),
                  {QStringLiteral("ROWID"), QStringLiteral("modValue")}),
        (QStringList{QStringLiteral("1|same"), QStringLiteral("3|other"), QStringLiteral("5|NULL")}));

    // Nothing to do: no write transaction is begun.
    StatementTrace trace(store->db());
    store->deleteDuplicatesInChangelog();
    // The method first looks for duplicates and only then deletes, so a second call on a cleaned
    // log runs no DELETE at all.
    EXPECT_EQ(trace.count(QStringLiteral("DELETE")), 0);
}

// The rows the triggers write are what the merge engine reads: edits on one
// device's library arrive in another device's library.
TEST(ChangeCapture, TheMergeEngineAppliesCapturedChangesToAnotherLibrary)
{
    // Each device's library lies in a folder named by its host and local identifiers.
    const QString remoteFolder = libraryFolder(QStringLiteral("hostB__deviceB/Library.tomely3"));
    const QString localFolder = libraryFolder(QStringLiteral("hostA__deviceA/Library.tomely3"));
    auto remote = openedLibrary(remoteFolder);
    auto local = openedLibrary(localFolder);
    ASSERT_EQ(remote->localID(), QStringLiteral("deviceB"));
    ASSERT_EQ(local->localID(), QStringLiteral("deviceA"));

    // A change made only on the local side. It must survive the merge, and it accounts for the one
    // change row that does not come from the remote device.
    ASSERT_TRUE(local->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES ('P2', 'Local')")));
    ASSERT_TRUE(remote->executeSQL(
        QStringLiteral("INSERT INTO Publication (uuid, title, number) VALUES ('P1', 'Draft', '1999')")));
    // Change times are kept in whole milliseconds. The pause makes the update later than the
    // insertion; without it both could carry the same time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(remote->executeSQL(QStringLiteral("UPDATE Publication SET title = 'Final' WHERE uuid = 'P1'")));
    // Inserted and deleted within the same revision, so both change rows travel to the other
    // library but no author may remain there.
    ASSERT_TRUE(remote->executeSQL(QStringLiteral("INSERT INTO Author (uuid, surname) VALUES ('A1', 'Gone')")));
    ASSERT_TRUE(remote->executeSQL(QStringLiteral("DELETE FROM Author WHERE uuid = 'A1'")));
    const QString remoteRevision = remote->currentRevisionID();
    ASSERT_TRUE(remote->closeDatabase());
    const QString localPath = local->databasePath();
    // Both stores are closed before the merge, which works on the files through a connection of
    // its own. The path and the revision are read beforehand, while the stores are still open.
    ASSERT_TRUE(local->closeDatabase());

    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(localPath).constData(), &handle), SQLITE_OK);
    std::vector<std::string> applied;
    trigger::SyncSession session;
    session.sync(
        handle, ZRDBFilename.toStdString(), remoteFolder.toStdString(), nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, [&](const std::vector<std::string>& revisions, void*) { applied = revisions; }, nullptr);
    sqlite3_close(handle);
    // The callback reports the revisions that were applied. The remote made all its edits under
    // one revision, so exactly that one is expected.
    EXPECT_EQ(applied, std::vector<std::string>{remoteRevision.toStdString()});

    auto reopened = openedLibrary(localFolder);
    // The title comes from the later update. The number 1999 has no change row of its own, since
    // an insertion logs no values, so the merge must have read it from the remote's Publication
    // row.
    EXPECT_EQ(rowsOf(*reopened, QStringLiteral("SELECT uuid, title, number FROM Publication ORDER BY uuid"),
                  {QStringLiteral("uuid"), QStringLiteral("title"), QStringLiteral("number")}),
        (QStringList{QStringLiteral("P1|Final|1999"), QStringLiteral("P2|Local|NULL")}));
    EXPECT_EQ(rowsOf(*reopened, QStringLiteral("SELECT count(*) AS n FROM Author"), {QStringLiteral("n")}),
        QStringList{QStringLiteral("0")});
    // The merged rows keep the remote device and revision, and were not captured again.
    EXPECT_EQ(rowsOf(*reopened,
                  QStringLiteral("SELECT count(*) AS n FROM changeLog WHERE dbRevision = '%1'").arg(remoteRevision),
                  {QStringLiteral("n")}),
        QStringList{QStringLiteral("4")});
    // Four rows came from the remote: the insertion and the title change of P1, and the insertion
    // and deletion of A1. With the local insertion of P2 that makes five; a merge that captured
    // its own writes would leave more.
    EXPECT_EQ(rowsOf(*reopened, QStringLiteral("SELECT count(*) AS n FROM changeLog"), {QStringLiteral("n")}),
        QStringList{QStringLiteral("5")});
}

} // namespace
