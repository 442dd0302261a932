/*
 * Runs copyDatabaseWithLog on real files, from a live SQLite database to a named pipe. The tests
 * lay out a source, with or without a "-wal" file beside it, make the copy, then look at the
 * answer and at what lies at the destination. A finished copy is read with the sqlite3 tool or as
 * raw bytes, not through the library's own database class.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteFiles.h"
#include "tests/storage/StorageTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zr::test::storage;

namespace {

QString inHome(const QString& name)
{
    return databasePath(name);
}

// exists() follows a link and says no when its target is missing, so the second test is what finds
// a dangling link.
bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// An ASSERT here leaves just this helper; the calling test goes on with the failure recorded. The
// bytes are flushed when the local file object goes away.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The rows of the source live only in its log while its connection is open:
// the copy has them only because the log came along.
TEST(SQLiteFiles, TheCopyOfADatabaseHoldsTheRowsOfItsLog)
{
    const QString source = inHome(QStringLiteral("live.db"));
    const QString copy = inHome(QStringLiteral("copy.db"));
    const auto database = openDatabase(source);
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE Note (title TEXT)")));
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO Note VALUES (?)"), {index}));
    // With an empty log the rows would sit in the main file, and a copy that forgot the log would
    // pass too.
    ASSERT_TRUE(QFileInfo(source + QStringLiteral("-wal")).size() > 0);

    ZRError error;
    ASSERT_TRUE(zr::sqlite::copyDatabaseWithLog(source, copy, &error)) << error.debugDescription().toStdString();
    const CommandLineResult read = runSqlite3(copy, QStringLiteral("SELECT COUNT(*) FROM Note;"));
    EXPECT_EQ(read.exitCode, 0) << read.errors.toStdString();
    EXPECT_EQ(read.output, QStringLiteral("3"));
    database->close();
}

TEST(SQLiteFiles, AStaleLogBesideTheCopyIsRemovedWhenTheSourceHasNone)
{
    const QString source = inHome(QStringLiteral("plain.db"));
    const QString copy = inHome(QStringLiteral("plain-copy.db"));
    writeFile(source, "database");
    writeFile(copy + QStringLiteral("-wal"), "stale log");

    ASSERT_TRUE(zr::sqlite::copyDatabaseWithLog(source, copy));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("database"));
    EXPECT_FALSE(itemExists(copy + QStringLiteral("-wal")));
}

// A link could lead anywhere, a pipe would block the copy forever: neither
// the database nor its log is read when it is one of those.
TEST(SQLiteFiles, ADatabaseOrLogThatIsNoPlainFileIsRefused)
{
    struct Case {
        const char* name;
        QString strange; // made a pipe or a link
        bool pipe;
    };
    const QString database = inHome(QStringLiteral("odd.db"));
    const QString log = database + QStringLiteral("-wal");
    const QString target = inHome(QStringLiteral("elsewhere.db"));
    writeFile(target, "somebody else's file");
    const Case cases[] = {
        {"log is a pipe", log, true},
        {"log is a link", log, false},
        {"database is a link", database, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(database);
        QFile::remove(log);
        // QFile::link fails on a path that is taken, so nothing is written when the database
        // itself is to be the link. That case has no log either, so the refusal must come from the
        // database.
        if (c.strange != database)
            writeFile(database, "database");
        if (c.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(c.strange).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(target, c.strange));
        // The loop variable refers into the array, so the pointer difference is the index of the
        // case: odd-copy-0.db for the first, odd-copy-2.db for the last.
        const QString copy = inHome(QStringLiteral("odd-copy-%1.db").arg(&c - cases));

        ZRError error;
        EXPECT_FALSE(zr::sqlite::copyDatabaseWithLog(database, copy, &error));
        EXPECT_EQ(error.domain(), ZRSQLiteFilesErrorDomain);
        EXPECT_EQ(error.code(), ZRSQLiteFilesErrorNotARegularFile);
        EXPECT_TRUE(error.localizedDescription().contains(c.strange)) << error.debugDescription().toStdString();
        EXPECT_FALSE(itemExists(copy + QStringLiteral("-wal")));
    }
}

} // namespace
