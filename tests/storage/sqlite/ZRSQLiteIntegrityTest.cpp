// Integrity checks and rebuilds of real SQLite files: library-like databases
// with one page overwritten, rebuilt through the sqlite3 tool, compared row by
// row with what the damaged file still yields and with what the tool's own
// recovery gets back.

#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "tests/storage/IntegrityTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace zr::test::integrity;

namespace {

// Compared character by character with the alert's smaller text in the tool failure tests below,
// so a change of wording in the library has to be made here as well.
const QString verificationText = QStringLiteral(
    "Tomely failed to verify your database, please contact support with a detailed description of the issues you "
    "have been experiencing, as well as any error messages as reported by the console.app (which you find inside "
    "your Applications folder under Utilities).");

class SQLiteIntegrity : public IntegrityTest { };

// A library-like file with the middle leaf page of a b-tree overwritten. By
// default a page of an index, which a rebuild makes again from the rows: the
// damage every row survives.
QString damagedDatabase(const QString& name, const QString& btree = QStringLiteral("sqlite_autoindex_Publication_1"),
    const QString& kind = QStringLiteral("leaf"))
{
    // The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    // If no page matches, the test fails here but still gets the path of an undamaged file. The
    // middle is size / 2: index 2 of five pages, index 0 when there is one.
    const QString path = homePath(name);
    makeLibraryLikeDatabase(path);
    const std::vector<int> pages = pagesOf(path, btree, kind);
    EXPECT_FALSE(pages.empty());
    if (!pages.empty())
        damagePage(path, pages[pages.size() / 2]);
    return path;
}

TEST_F(SQLiteIntegrity, ChecksFilesAndNamesTheFailingOnesInOrder)
{
    const QString sound = homePath(QStringLiteral("sound.db"));
    makeLibraryLikeDatabase(sound, 200);
    const QString damaged = damagedDatabase(QStringLiteral("damaged.db"));
    const QString missing = homePath(QStringLiteral("missing.db"));
    const QString junk = homePath(QStringLiteral("junk.db"));
    writeFile(junk, QByteArray("this is not a database, only some text that is long enough to fill a header....."));
    const QString folder = homePath(QStringLiteral("folder.db"));
    QDir().mkpath(folder);

    EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(sound));
    EXPECT_FALSE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(damaged));
    // The answer is compared as an ordered list: the failing paths come in the order they were
    // asked for, not by name, which would put damaged.db first. The sound file is passed twice and
    // shows up neither time; a missing file and a folder count as failures, not as paths to skip.
    EXPECT_EQ(ZRSQLiteDatabase::databasesFailingIntegrityCheckAtPaths({junk, sound, missing, damaged, folder, sound}),
        (QStringList{junk, missing, damaged, folder}));
    // Checking never leaves an empty database where nothing was.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(SQLiteIntegrity, ReadableRowCountsJoinTheTableScansFromBothEndsWithTheIndexes)
{
    // Here the damaged page belongs to the table itself, not to one of its indexes, so a scan of
    // the table and a scan of its indexes give different numbers.
    const QString path = damagedDatabase(QStringLiteral("damaged.db"), QStringLiteral("Publication"));
    const auto counts = ZRSQLiteDatabase::readableRowCountsOfDatabaseAtPath(path);
    ASSERT_TRUE(counts.has_value());
    const Rows readable = readableRows(path, libraryTables());
    // This compares the order too, so libraryTables() has to list the names in the order in which
    // the counts yield their keys.
    ASSERT_EQ(counts->keys(), libraryTables());
    for (const QString& table : libraryTables()) {
        if (table != QLatin1String("Publication")) {
            EXPECT_EQ(counts->value(table), readable.value(table).size()) << table.toStdString();
        }
    }
    // The scans of the table lost the rows of the damaged page and still
    // found those after it; the indexes still know every row.
    EXPECT_LT(readable.value(QStringLiteral("Publication")).size(), 3000);
    // Together the two bounds say that at least 1 and at most 99 of the 3000 rows went with the
    // damaged page. A scan that stopped at the damage in the middle would stay far below 2901.
    EXPECT_GT(readable.value(QStringLiteral("Publication")).size(), 2900);
    EXPECT_EQ(counts->value(QStringLiteral("Publication")), 3000);
    // A row is a text of its values joined by bars, with the row id in front. The closing bar in
    // the prefixes ends the last value, so "P-1|" cannot match P-10. Row 1 lies before the damage
    // and row 3000 after it, which shows that both ends of the table were reached.
    const auto hasRow = [&readable](const QString& prefix) {
        const QSet<QString>& rows = readable[QStringLiteral("Publication")];
        return std::any_of(
            rows.cbegin(), rows.cend(), [&prefix](const QString& row) { return row.startsWith(prefix); });
    };
    EXPECT_TRUE(hasRow(QStringLiteral("1|1|P-1|")));
    EXPECT_TRUE(hasRow(QStringLiteral("3000|3000|P-3000|")));

    // A file whose schema cannot be read yields no counts at all.
    const QString headless = homePath(QStringLiteral("headless.db"));
    makeLibraryLikeDatabase(headless, 100);
    // Page 1 of an SQLite file holds the file header and the root of the schema table. With it
    // gone there is no list of tables to count, and the answer must be "unknown" rather than an
    // empty set of counts.
    damagePage(headless, 1);
    EXPECT_FALSE(ZRSQLiteDatabase::readableRowCountsOfDatabaseAtPath(headless).has_value());
}

TEST_F(SQLiteIntegrity, RebuildOfASoundFileChangesNothingAndRunsNoTool)
{
    const QString path = homePath(QStringLiteral("sound.db"));
    makeLibraryLikeDatabase(path, 200);
    // The digest is needed because a true answer would also come from a rebuild that wrote the
    // same rows into a new file. Equal bytes, and no ".damaged" file beside it, show that the file
    // was left alone.
    const QByteArray before = fileDigest(path);
    // A tool that cannot run would fail any rebuild that tried to use it.
    ZRRoundTripDump::setDefaultToolPath(homePath(QStringLiteral("no-such-tool")));

    EXPECT_TRUE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));
    EXPECT_EQ(fileDigest(path), before);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged")));
}

// A plain sqlite3_open creates the file it cannot find, so a careless rebuild could turn a missing
// database into an empty one and report success. The null path must be answered with no as well.
TEST_F(SQLiteIntegrity, RebuildOfNothingAnswersNo)
{
    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(homePath(QStringLiteral("missing.db"))));
    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(QString()));
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("missing.db"))));
}

// One page to overwrite: the middle one of the pages of this kind in the named b-tree. The name
// becomes the end of the test's name, so it must be unique in its suite and hold just letters,
// digits and underscores, as GoogleTest demands.
struct DamageCase {
    const char* name;
    const char* btree;
    const char* kind;
};

class SQLiteRebuildOfDamage : public IntegrityTest, public ::testing::WithParamInterface<DamageCase> { };

// Compares four sets of rows: those of the file before the damage, those a scan of the damaged
// file yields, those the tool's own recovery finds, and those of the rebuilt file. The first three
// must be taken before the rebuild, because it puts a new file at the same path.
TEST_P(SQLiteRebuildOfDamage, KeepsEveryRowTheDamagedFileStillYields)
{
    const DamageCase& damage = GetParam();
    const QString original = homePath(QStringLiteral("original.db"));
    makeLibraryLikeDatabase(original);
    const Rows all = readableRows(original, libraryTables());
    const QString path = homePath(QStringLiteral("Library/Database.tomelydb"));
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::copy(original, path));
    const std::vector<int> pages = pagesOf(path, QString::fromUtf8(damage.btree), QString::fromUtf8(damage.kind));
    ASSERT_FALSE(pages.empty());
    damagePage(path, pages[pages.size() / 2]);

    // Guards the test itself: a page whose damage the check did not notice would make the rebuild
    // a no-op, and the comparisons below would pass without testing it.
    ASSERT_FALSE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(path));
    const Rows readable = readableRows(path, libraryTables());
    const QByteArray damagedBytes = fileDigest(path);
    const Rows byTool = rowsRecoveredByTool(path, homePath(QStringLiteral("recovered-by-tool.db")), libraryTables());

    ASSERT_TRUE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));

    EXPECT_EQ(integrityCheckOutput(path), QStringLiteral("ok"));
    const Rows rebuilt = readableRows(path, libraryTables());
    // missingRows gives the rows of its first argument that the second lacks, so swapping the
    // arguments asks the opposite question. Here it finds rows the rebuild lost; with the rebuilt
    // rows first, it finds rows that never were in the original.
    EXPECT_TRUE(missingRows(readable, rebuilt).isEmpty())
        << "lost: " << missingRows(readable, rebuilt).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(missingRows(rebuilt, all).isEmpty())
        << "invented: " << missingRows(rebuilt, all).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(missingRows(byTool, rebuilt).isEmpty())
        << "the tool's recovery found more: " << missingRows(byTool, rebuilt).join(QStringLiteral(", ")).toStdString();
    // Equality covers the three checks above when it holds. They stay useful when it does not,
    // because they name the rows and tell whether these were lost, invented or within reach of the
    // tool's recovery.
    EXPECT_EQ(rebuilt, all);
    // The indexes came back with the rows.
    EXPECT_EQ(schemaNames(path, QStringLiteral("index")), schemaNames(original, QStringLiteral("index")));

    // The damaged file is kept as it was, beside the rebuilt one.
    EXPECT_EQ(fileDigest(path + QStringLiteral(".damaged")), damagedBytes);
    // These numbers go into the test report and do not decide the result. They let a reader
    // compare the rebuild with the tool's recovery for each kind of damage.
    RecordProperty("rows_original", int(rowCount(all)));
    RecordProperty("rows_readable_from_damaged", int(rowCount(readable)));
    RecordProperty("rows_rebuilt", int(rowCount(rebuilt)));
    RecordProperty("rows_sqlite3_recover", int(rowCount(byTool)));
}

// Damage every row survives: an index page, which the rebuild makes again
// from the rows.
INSTANTIATE_TEST_SUITE_P(Damage, SQLiteRebuildOfDamage,
    ::testing::Values(DamageCase{"UniqueIndexLeaf", "sqlite_autoindex_Publication_1", "leaf"},
        DamageCase{"IndexLeaf", "OrderedAuthorPublication", "leaf"},
        DamageCase{"UniqueIndexInterior", "sqlite_autoindex_OrderedAuthor_1", "internal"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Like DamageCase, but the page belongs to the table, so the rows on it or below it are out of a
// scan's reach and the rebuild has to be refused instead of done.
struct LossCase {
    const char* name;
    const char* table;
    const char* kind;
    // The page's bytes: overwritten at its start, or all of them zero.
    bool zeroed;
};

class SQLiteRebuildOfLoss : public IntegrityTest, public ::testing::WithParamInterface<LossCase> { };

// A page of a table lost its rows for good: the dump cannot read them, but
// the table's indexes still hold their row ids, so a rebuilt file would hold
// fewer rows than the damaged one still tells of. It is refused, and the
// caller learns why.
TEST_P(SQLiteRebuildOfLoss, IsRefusedWhileTheIndexesStillKnowTheLostRows)
{
    const LossCase& loss = GetParam();
    const QString table = QString::fromUtf8(loss.table);
    const QString path = homePath(QStringLiteral("Library/Database.tomelydb"));
    makeLibraryLikeDatabase(path);
    const std::vector<int> pages = pagesOf(path, table, QString::fromUtf8(loss.kind));
    ASSERT_FALSE(pages.empty());
    if (loss.zeroed)
        zeroPage(path, pages[pages.size() / 2]);
    else
        damagePage(path, pages[pages.size() / 2]);
    ASSERT_FALSE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(path));
    const QByteArray damagedBytes = fileDigest(path);
    // Two views of the same table: the rows a scan reaches and the count that takes the indexes
    // into account. The gap between them is what the refusal rests on. If a case left no gap, the
    // test would fail here and not with a puzzling answer from the rebuild.
    const qsizetype scanned = readableRows(path, {table}).value(table).size();
    const auto counts = ZRSQLiteDatabase::readableRowCountsOfDatabaseAtPath(path);
    ASSERT_TRUE(counts.has_value());
    EXPECT_GT(counts->value(table), scanned);

    ZRError error;
    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path, &error));

    // A refusal must leave no trace: the same bytes at the path, no ".damaged" file beside it and,
    // as checked further down, no temporary files.
    EXPECT_EQ(fileDigest(path), damagedBytes);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged")));
    EXPECT_EQ(error.domain(), ZRSQLiteDatabaseIntegrityCheckErrorDomain);
    EXPECT_EQ(error.code(), ZRSQLiteDatabaseIntegrityCheckErrorRebuildRefused);
    EXPECT_EQ(error.userInfo().value(ZRFilePathErrorKey).toString(), path);
    // The blanks around the name keep similar tables apart. For Author the text sought is "table
    // Author ", which a reason that speaks of "table OrderedAuthor " does not contain.
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("table %1 ").arg(table)))
        << error.debugDescription().toStdString();
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

// The leaf cases cost a table some of its rows, the root cases cut off the whole table. The zeroed
// root checks a page without any content beside one that is overwritten at its start.
INSTANTIATE_TEST_SUITE_P(Loss, SQLiteRebuildOfLoss,
    ::testing::Values(LossCase{"PublicationLeaf", "Publication", "leaf", false},
        LossCase{"AuthorLeaf", "Author", "leaf", false}, LossCase{"OrderedAuthorLeaf", "OrderedAuthor", "leaf", false},
        // The root page of the table: no scan of the table reaches any row.
        LossCase{"PublicationRoot", "Publication", "internal", false},
        LossCase{"PublicationRootZeroed", "Publication", "internal", true}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// The damage is an index page, which the rebuild mends in other tests, so the refusal here can
// come from the time limit alone. Rows that could not be counted are treated like rows that would
// be lost: the code is RebuildRefused in both cases.
TEST_F(SQLiteIntegrity, CountingThatRunsOutOfTimeRefusesTheRebuild)
{
    const QString path = damagedDatabase(QStringLiteral("Library/Database.tomelydb"));
    const QByteArray before = fileDigest(path);
    // The limit is set for the class and not for one file, so it holds for the direct count as
    // well as for the one made during the rebuild.
    ZRSQLiteDatabase::setRowCountTimeLimit(0);

    QString reason;
    EXPECT_FALSE(ZRSQLiteDatabase::readableRowCountsOfDatabaseAtPath(path, &reason).has_value());
    EXPECT_TRUE(reason.contains(QStringLiteral("could not be counted within"))) << reason.toStdString();
    ZRError error;
    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path, &error));
    EXPECT_EQ(error.code(), ZRSQLiteDatabaseIntegrityCheckErrorRebuildRefused);
    EXPECT_EQ(fileDigest(path), before);
}

// A library database as the library store makes it (tables from the entity
// model, change-capture triggers that call the store's own SQL functions,
// metadata), filled, damaged and rebuilt by the plain tool: the store opens
// the result and goes on capturing changes.
TEST_F(SQLiteIntegrity, ALibraryStoresOwnDatabaseIsRebuiltAndOpensAgain)
{
    const QString folder = homePath(QStringLiteral("Library.tomely3"));
    const QString path = zr::test::storage::libraryDatabasePath(folder);
    {
        // The inner block ends the life of the store before the file is touched from outside. An
        // open connection could still hold pages in memory or in a log, and the damage would then
        // not be what a later reader sees.
        auto store = zr::test::storage::openedLibrary(folder);
        // One transaction for 3000 inserts spares a commit for each. The numbers run from 0 to
        // 1499, so both tables get 1500 rows, and the first insert that fails ends the loop with
        // false.
        ASSERT_TRUE(store->transaction([&store] {
            for (int i = 0; i < 1500; ++i) {
                const QString n = QString::number(i);
                if (!store->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title, volume) VALUES (?, ?, ?)"),
                        {QStringLiteral("P-") + n, QStringLiteral("A title long enough to fill pages, number ") + n, n})
                    || !store->executeSQL(QStringLiteral("INSERT INTO Author (uuid, surname) VALUES (?, ?)"),
                        {QStringLiteral("A-") + n, QStringLiteral("Surname") + n}))
                    return false;
            }
            return true;
        }));
        ASSERT_TRUE(store->closeDatabase());
    }
    // The names come as one text with a line for each, so it is split here to serve as a list of
    // tables. The triggers stay one text, which is enough to compare them before and after.
    const QStringList tables = schemaNames(path, QStringLiteral("table")).split(QLatin1Char('\n'));
    const QString triggers = schemaNames(path, QStringLiteral("trigger"));
    ASSERT_FALSE(triggers.isEmpty());
    // A page of one of the table's indexes: the damage the rebuild can mend
    // without losing a row.
    QString index;
    {
        // The index is looked up because its name comes from SQLite, which numbers the indexes it
        // makes for UNIQUE and PRIMARY KEY constraints. The text belongs to the statement and is
        // gone after sqlite3_finalize, so it is copied into the QString first. Without a matching
        // row the name stays empty, and the assertion after the block stops the test.
        sqlite3* handle = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle,
                      "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'Publication' "
                      "AND name LIKE 'sqlite_autoindex%'",
                      -1, &statement, nullptr),
            SQLITE_OK);
        if (sqlite3_step(statement) == SQLITE_ROW)
            index = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(handle);
    }
    ASSERT_FALSE(index.isEmpty());
    const std::vector<int> pages = pagesOf(path, index);
    // More than two pages make sure that the middle one is neither the first nor the last: of
    // three pages, the one at index 1 is hit.
    ASSERT_GT(pages.size(), 2u);
    damagePage(path, pages[pages.size() / 2]);
    ASSERT_FALSE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(path));
    const Rows readable = readableRows(path, tables);

    ASSERT_TRUE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));

    const Rows rebuilt = readableRows(path, tables);
    EXPECT_TRUE(missingRows(readable, rebuilt).isEmpty())
        << "lost: " << missingRows(readable, rebuilt).join(QStringLiteral(", ")).toStdString();
    // Checked by number in addition to the comparison above, which says nothing about rows that
    // were already out of reach in the damaged file.
    EXPECT_EQ(rebuilt.value(QStringLiteral("Publication")).size(), 1500);
    EXPECT_EQ(rebuilt.value(QStringLiteral("Author")).size(), 1500);
    EXPECT_EQ(schemaNames(path, QStringLiteral("trigger")), triggers);

    // The insert goes through the store and not through a bare connection, because the triggers
    // call SQL functions that the store registers. Exactly one more row in changeLog shows that
    // the trigger survived the rebuild and fires once. The store is closed before the rows are
    // read from the file.
    auto reopened = zr::test::storage::openedLibrary(folder);
    const qsizetype changesBefore = rebuilt.value(QStringLiteral("changeLog")).size();
    ASSERT_TRUE(reopened->executeSQL(QStringLiteral("INSERT INTO Keyword (uuid, name) VALUES ('K-new', 'after')")));
    ASSERT_TRUE(reopened->closeDatabase());
    EXPECT_EQ(
        readableRows(path, {QStringLiteral("changeLog")}).value(QStringLiteral("changeLog")).size(), changesBefore + 1);
}

TEST_F(SQLiteIntegrity, RebuildMovesTheOldFilesLogAwayFromTheNewFile)
{
    const QString path = damagedDatabase(QStringLiteral("Library/Database.tomelydb"));
    // Another connection keeps the file in write-ahead-log mode, with a log
    // and its index beside it, for the whole rebuild.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // Without automatic checkpoints the insert that follows stays in the log. A rebuild that read
    // just the main file would miss it.
    exec(other, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    // Read back with its row id in front, this row is 100|100|M-100|written|late|NULL, the text
    // looked for after the rebuild.
    exec(other, "INSERT INTO Metadata VALUES (100, 'M-100', 'written', 'late', NULL);");
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));

    ASSERT_TRUE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));

    // SQLite finds a log by the name of its database. A log left under the old name would lie
    // beside a file it does not belong to, so it has to move along with the damaged file and keep
    // its "-wal" ending there.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".damaged")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".damaged-wal")));
    // What was committed through the log made it into the rebuilt file.
    EXPECT_TRUE(readableRows(path, {QStringLiteral("Metadata")})
                    .value(QStringLiteral("Metadata"))
                    .contains(QStringLiteral("100|100|M-100|written|late|NULL")));
    // The connection is closed after the checks on the files, because the last connection to close
    // normally folds the log into its database and deletes it. The integrity check that follows
    // shows that this late close did not harm the rebuilt file.
    sqlite3_close(other);
    EXPECT_EQ(integrityCheckOutput(path), QStringLiteral("ok"));
}

TEST_F(SQLiteIntegrity, ASecondRebuildKeepsBothDamagedFiles)
{
    const QString path = damagedDatabase(QStringLiteral("Library/Database.tomelydb"));
    ASSERT_TRUE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));
    // The second damage hits another index of the file that the first rebuild produced. The page
    // list has to be read again, since a rebuilt file need not keep its pages in the old places.
    const std::vector<int> authorIndexPages = pagesOf(path, QStringLiteral("sqlite_autoindex_Author_1"));
    ASSERT_FALSE(authorIndexPages.empty());
    damagePage(path, authorIndexPages[authorIndexPages.size() / 2]);
    const QByteArray secondDamage = fileDigest(path);

    ASSERT_TRUE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));

    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".damaged")));
    // The name ".damaged" is taken by then, so the second file goes to ".damaged-2". The digest,
    // taken after the new damage and before the rebuild, proves which of the two files lies there.
    EXPECT_EQ(fileDigest(path + QStringLiteral(".damaged-2")), secondDamage);
}

// The loading side runs the real tool; the dump side is given by the test.
TEST_F(SQLiteIntegrity, RebuildNeverReplacesTheFileWithOneThatHoldsLess)
{
    const QString path = damagedDatabase(QStringLiteral("Library/Database.tomelydb"));
    const QByteArray before = fileDigest(path);
    AlertRecorder alerts;
    // A dump that loses the rows of one table but otherwise looks like a
    // success: the result is sound, and smaller.
    ZRRoundTripDump::setDefaultToolPath(
        toolWithDump(QByteArrayLiteral("/usr/bin/sqlite3 \"$1\" .dump | grep -v '^INSERT INTO Author '\nexit 0")));

    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));

    EXPECT_EQ(fileDigest(path), before);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged")));
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

TEST_F(SQLiteIntegrity, RebuildRefusesAFileWhoseTablesCannotBeRead)
{
    const QString path = homePath(QStringLiteral("Library/Database.tomelydb"));
    makeLibraryLikeDatabase(path, 300);
    // With the schema gone the rebuild cannot tell which tables there should be, and so has
    // nothing to measure a result against.
    damagePage(path, 1);
    const QByteArray before = fileDigest(path);

    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));
    // An empty database would pass every check; it must not take the place of
    // a file that may still be recovered by other means.
    EXPECT_EQ(fileDigest(path), before);
}

// setUp is a function and not a finished path because the parameters are built when the tests are
// registered, before a test has its home folder. The test calls it in its body. Lambdas without
// captures turn into such a pointer by themselves.
struct ToolFailureCase {
    const char* name;
    // The tool: a path below the test's home, made by `setUp`.
    QString (*setUp)();
    const char* alertMessage;
    // Passed to setRebuildTimeout. The value of 300 leaves room for a failure of another kind to
    // show first; 0.5 is there to run out.
    double timeout;
};

class SQLiteRebuildToolFailure : public IntegrityTest, public ::testing::WithParamInterface<ToolFailureCase> { };

TEST_P(SQLiteRebuildToolFailure, LeavesTheDamagedFileAndAlerts)
{
    const ToolFailureCase& failure = GetParam();
    const QString path = damagedDatabase(QStringLiteral("Library/Database.tomelydb"));
    const QByteArray before = fileDigest(path);
    // The recorder has to be in place before the rebuild starts, or the alert would go by unseen.
    AlertRecorder alerts;
    ZRRoundTripDump::setDefaultToolPath(failure.setUp());
    ZRSQLiteDatabase::setRebuildTimeout(failure.timeout);

    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));

    const auto shown = alerts.waitForAlerts();
    // Exactly one alert is wanted: a failure told twice is as wrong as one not told. This is an
    // ASSERT because the lines below read the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, QString::fromUtf8(failure.alertMessage));
    EXPECT_EQ(shown[0].informativeText, verificationText);
    EXPECT_EQ(shown[0].button, QStringLiteral("OK"));
    EXPECT_EQ(fileDigest(path), before);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged")));
}

// The first three tools cannot be started. The fourth writes a line of a dump and then exits with
// 1, so output alone must not pass for success. The last uses exec, so that the script's process
// becomes the sleep itself and stopping it leaves no child behind. Just this one gets the other
// message.
INSTANTIATE_TEST_SUITE_P(Tools, SQLiteRebuildToolFailure,
    ::testing::Values(ToolFailureCase{"Missing", [] { return homePath(QStringLiteral("no-such-tool")); },
                          "Database verification failed", 300},
        ToolFailureCase{"Folder",
            [] {
                // A folder exists at the path and usually has its execute bits set, so a look at
                // existence or permissions does not show that it cannot be run.
                QDir().mkpath(homePath(QStringLiteral("tool-folder")));
                return homePath(QStringLiteral("tool-folder"));
            },
            "Database verification failed", 300},
        ToolFailureCase{"NotExecutable",
            [] {
                writeFile(homePath(QStringLiteral("plain-file")), "not a program");
                return homePath(QStringLiteral("plain-file"));
            },
            "Database verification failed", 300},
        ToolFailureCase{"DumpExitsWithAnError",
            [] { return toolWithDump(QByteArrayLiteral("echo 'BEGIN TRANSACTION;'\nexit 1")); },
            "Database verification failed", 300},
        ToolFailureCase{"NeverEnds", [] { return writeScript(QStringLiteral("slow-tool"), "exec sleep 60\n"); },
            "Database verification timed out", 0.5}),
    [](const ::testing::TestParamInfo<ToolFailureCase>& info) { return std::string(info.param.name); });

TEST_F(SQLiteIntegrity, RebuildThatCannotPutTheNewFileInPlaceLeavesTheDamagedOne)
{
    const QString path = damagedDatabase(QStringLiteral("Library/Database.tomelydb"));
    const QByteArray before = fileDigest(path);
    AlertRecorder alerts;
    // Renaming or creating a file needs write permission on its folder, not on the file. The
    // database stays readable, so the rebuild can get as far as the last step and fail there,
    // which is why this alert has a message of its own.
    const UnwritableFolder locked(QFileInfo(path).path());
    // Permissions do not bind some users, root for one. The test is then skipped, because the
    // rebuild would succeed.
    if (!locked.effective())
        GTEST_SKIP() << "no way to make a folder unwritable here";

    EXPECT_FALSE(ZRSQLiteDatabase::rebuildDatabaseAtPath(path));

    const auto shown = alerts.waitForAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, QStringLiteral("Repaired Database could not be moved"));
    EXPECT_EQ(shown[0].informativeText,
        QStringLiteral("Tomely failed to move your repaired database in place, please contact support with a "
                       "detailed description of the issues you have been experiencing, as well as any error messages "
                       "as reported by the console.app (which you find inside your Applications folder under "
                       "Utilities)."));
    EXPECT_EQ(fileDigest(path), before);
    // Hidden files are listed too, so a half-written file with a dot in front of its name would be
    // found as well.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("Database.tomelydb")});
}

// --- Zipped databases

class SQLiteCompressedIntegrity : public IntegrityTest {
protected:
    // The path to pack may also be a folder, as the test with two databases uses it. The name of
    // the archive does not depend on the name of what is inside, though most tests here give both
    // the same one.
    QString zipOf(const QString& databasePath, const QString& name = QStringLiteral("Database.tomelydb-1000"))
    {
        const QString zipPath = homePath(QStringLiteral("Shared/CompressedCheckpoints/") + name);
        QDir().mkpath(QFileInfo(zipPath).path());
        EXPECT_TRUE(zipFile(databasePath, zipPath));
        return zipPath;
    }

    // The one database inside the ZIP, unzipped into a folder of its own.
    QString unzipped(const QString& zipPath)
    {
        const QString folder = homePath(QStringLiteral("unzipped"));
        // Files left by an earlier call would be counted together with the new ones and spoil the
        // check for a single item.
        QDir(folder).removeRecursively();
        ZRError error;
        EXPECT_TRUE(ZRZIPArchive::decompressFile(zipPath, folder, &error)) << error.debugDescription().toStdString();
        const QStringList items = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_EQ(items.size(), 1);
        // An empty archive has already failed the test by now; the empty path just avoids reading
        // the first element of an empty list.
        return items.isEmpty() ? QString() : QDir(folder).filePath(items.first());
    }

    // The domain and the key are written out as texts and not taken from the library's constants,
    // so a change in the value of a constant makes the tests fail. The path in the error is that
    // of the archive, not of the unzipped file, which is a temporary one.
    static void expectError(const ZRError& error, qint64 code, const QString& description, const QString& zipPath)
    {
        EXPECT_EQ(error.domain(), QStringLiteral("ZRSQLiteDatabaseIntegrityCheckErrorDomain"));
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.localizedDescription(), description);
        EXPECT_EQ(error.userInfo().value(QStringLiteral("ZRSQLiteDatabaseIntegrityCheckDatabasePathKey")).toString(),
            zipPath);
    }
};

TEST_F(SQLiteCompressedIntegrity, ASoundDatabaseAnswersYesWithoutError)
{
    const QString database = homePath(QStringLiteral("work/Database.tomelydb-1000"));
    makeLibraryLikeDatabase(database, 200);
    const QString zipPath = zipOf(database);
    const QByteArray before = fileDigest(zipPath);

    ZRError error;
    // The second argument permits a rebuild. For a sound database it must make no difference: the
    // archive keeps its bytes and the error stays null.
    EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, true, &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(fileDigest(zipPath), before);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

TEST_F(SQLiteCompressedIntegrity, WhatCannotBeUnzippedIsCodeZeroWithTheUnzipError)
{
    const QString zipPath = homePath(QStringLiteral("Shared/Patches/0E7F5C7A-3E4B-4C47-9D7E-1B2C3D4E5F60"));
    // The text starts with the letters that open a ZIP file, so a look at the first two bytes is
    // not enough to turn it away; the unzipping itself has to fail.
    writeFile(zipPath, QByteArray("PK but not really a ZIP archive"));

    ZRError error;
    EXPECT_FALSE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, true, &error));
    expectError(error, 0, QStringLiteral("Failed to decompress compressed database."), zipPath);
    EXPECT_EQ(error.userInfo().value(ZRFilePathErrorKey).toString(), zipPath);
    // Checked with an ASSERT because the next line follows the pointer. The outer error tells
    // which step failed, the inner one carries the reason given by the ZIP code.
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_EQ(error.underlyingError()->domain(), ZRZIPArchiveErrorDomain);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

TEST_F(SQLiteCompressedIntegrity, ArchivesWithoutExactlyOneFileAreCodeOne)
{
    // Both databases are sound, so the answer can come from their number alone and not from an
    // integrity check.
    const QString two = homePath(QStringLiteral("two"));
    makeLibraryLikeDatabase(two + QStringLiteral("/a.db"), 10);
    makeLibraryLikeDatabase(two + QStringLiteral("/b.db"), 10);
    const QString zipPath = zipOf(two);

    ZRError error;
    EXPECT_FALSE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, true, &error));
    expectError(error, 1, QStringLiteral("Compressed database file did not contain a single file."), zipPath);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

TEST_F(SQLiteCompressedIntegrity, ADamagedDatabaseWithoutRebuildIsCodeTwoAndStays)
{
    const QString zipPath = zipOf(damagedDatabase(QStringLiteral("work/Database.tomelydb-1000")));
    const QByteArray before = fileDigest(zipPath);

    ZRError error;
    // With false as the second argument the damage is reported and left as it is, although this
    // kind could be mended. The same archive with true is repaired in the next test.
    EXPECT_FALSE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, false, &error));
    expectError(error, 2, QStringLiteral("Database failed integrity check."), zipPath);
    EXPECT_EQ(fileDigest(zipPath), before);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

TEST_F(SQLiteCompressedIntegrity, ARepairedDatabaseAnswersYesReplacesTheArchiveAndLeavesCodeTwo)
{
    const QString database = damagedDatabase(QStringLiteral("work/Database.tomelydb-1000"));
    // The rows are read before the file is packed, to have something to hold the repaired archive
    // against.
    const Rows readable = readableRows(database, libraryTables());
    const QString zipPath = zipOf(database);

    ZRError error;
    // The answer is yes and the error is set all the same: it tells that the database was damaged
    // when it was found. A caller must go by the returned value and cannot take a filled error for
    // a failure.
    EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, true, &error));

    expectError(error, 2, QStringLiteral("Database failed integrity check."), zipPath);
    const QString repaired = unzipped(zipPath);
    // The database keeps its name inside the new archive, so whoever unpacks it finds the file
    // under the name it had before.
    EXPECT_EQ(QFileInfo(repaired).fileName(), QStringLiteral("Database.tomelydb-1000"));
    EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(repaired));
    EXPECT_TRUE(missingRows(readable, readableRows(repaired, libraryTables())).isEmpty());
    // Only the archive is in the folder: no damaged copy, no staging folder.
    EXPECT_EQ(QDir(QFileInfo(zipPath).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("Database.tomelydb-1000")});
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

TEST_F(SQLiteCompressedIntegrity, ADatabaseThatCannotBeRebuiltIsCodeTwoAndStays)
{
    const QString zipPath = zipOf(damagedDatabase(QStringLiteral("work/Database.tomelydb-1000")));
    const QByteArray before = fileDigest(zipPath);
    // The tool cannot run, so the rebuild fails before there is a result to judge. That is
    // RebuildFailed in the inner error, unlike RebuildRefused, which stands for a rebuild held
    // back to protect rows. The outer code stays 2, as without a rebuild.
    ZRRoundTripDump::setDefaultToolPath(homePath(QStringLiteral("no-such-tool")));

    ZRError error;
    EXPECT_FALSE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, true, &error));
    expectError(error, 2, QStringLiteral("Database failed integrity check."), zipPath);
    // Why the repair failed comes along.
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_EQ(error.underlyingError()->code(), ZRSQLiteDatabaseIntegrityCheckErrorRebuildFailed);
    EXPECT_EQ(fileDigest(zipPath), before);
}

TEST_F(SQLiteCompressedIntegrity, ARebuiltDatabaseThatCannotBeZippedIsCodeFour)
{
    const QString zipPath = zipOf(damagedDatabase(QStringLiteral("work/Database.tomelydb-1000")));
    const QByteArray before = fileDigest(zipPath);
    // Neither the cache's replacement folder nor the archive's own folder
    // can take the new archive.
    const QString replacements = homePath(QStringLiteral(".cache/tomely/replacements"));
    // The folder has to exist before it can be locked. The archive was made before the locks for
    // the same reason: it could not be written into a locked folder.
    QDir().mkpath(replacements);
    const UnwritableFolder lockedCache(replacements);
    const UnwritableFolder lockedFolder(QFileInfo(zipPath).path());
    // Both locks must hold. If one of the folders still took files, the new archive could be
    // written and the error would be another one.
    if (!lockedCache.effective() || !lockedFolder.effective())
        GTEST_SKIP() << "no way to make a folder unwritable here";

    ZRError error;
    EXPECT_FALSE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, true, &error));

    expectError(error, 4, QStringLiteral("Failed to compress newly rebuilt patch"), zipPath);
    // This one error names the rebuilt database file.
    EXPECT_TRUE(
        error.userInfo().value(ZRFilePathErrorKey).toString().endsWith(QStringLiteral("/Database.tomelydb-1000")));
    // The check of the ending cannot tell the two paths apart, because the archive has the same
    // file name as the database in it. This line makes sure that the path is not the archive's.
    EXPECT_NE(error.userInfo().value(ZRFilePathErrorKey).toString(), zipPath);
    EXPECT_EQ(fileDigest(zipPath), before);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
}

TEST_F(SQLiteCompressedIntegrity, ARebuiltArchiveThatCannotReplaceTheOldOneIsCodeFive)
{
    const QString zipPath = zipOf(damagedDatabase(QStringLiteral("work/Database.tomelydb-1000")));
    const QByteArray before = fileDigest(zipPath);
    // Only the archive's own folder is locked here, while the cache stays writable. The new
    // archive can be made there, and the failure moves on to the replacing step: code 5 instead of
    // 4.
    const UnwritableFolder locked(QFileInfo(zipPath).path());
    if (!locked.effective())
        GTEST_SKIP() << "no way to make a folder unwritable here";

    ZRError error;
    EXPECT_FALSE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(zipPath, true, &error));

    expectError(error, 5, QStringLiteral("Failed to replace corrupted patch with repaired patch"), zipPath);
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_EQ(fileDigest(zipPath), before);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QStringLiteral(", ")).toStdString();
    // The new archive was finished but found no place, so it has to be removed from the cache
    // again. A folder that does not exist gives an empty list and passes as well.
    EXPECT_TRUE(QDir(homePath(QStringLiteral(".cache/tomely/replacements")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

} // namespace
