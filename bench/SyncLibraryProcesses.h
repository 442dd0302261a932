#pragma once

// The two-library set-up of the sync benchmarks: libraries as processes of
// the sync check's sync_e2e_library, each with its own home, and the change
// set the benchmarks time.
#include "tests/sync/e2e/PrivateHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>

namespace bench {

// TOMELY_BENCH_SYNC_ROWS gives another count, to look into a failing run.
inline int syncChangedRows()
{
    const int given = qEnvironmentVariableIntValue("TOMELY_BENCH_SYNC_ROWS");
    return given > 0 ? given : 10000;
}

inline QString syncTestProgram()
{
    const QString given = qEnvironmentVariable("TOMELY_BENCH_TEST_PROGRAMS");
    const QString folder
        = given.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tests")) : given;
    return QDir(folder).filePath(QStringLiteral("sync_e2e_library"));
}

inline bool syncTestProgramPresent()
{
    if (QFileInfo(syncTestProgram()).isExecutable())
        return true;
    std::fprintf(stderr, "%s is not built (build it in this build folder, or set TOMELY_BENCH_TEST_PROGRAMS)\n",
        qPrintable(syncTestProgram()));
    return false;
}

// One command of a library; its error output is kept in its home.
inline int runSyncLibrary(const QString& home, const QString& remote, const QStringList& arguments,
    const QProcessEnvironment& extra = {})
{
    QProcess process;
    QProcessEnvironment environment = zr::test::privateHomeEnvironment(home);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QDir(home).filePath(QStringLiteral("stderr.log")), QIODevice::Append);
    process.start(syncTestProgram(), QStringList{remote} + arguments);
    process.waitForFinished(600000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline QString syncLibraryDatabase(const QString& home)
{
    return QDir(home).filePath(QStringLiteral("Library.tomely3/Database.tomelydb"));
}

// The new publications, in one statement (the change log's triggers log each
// row where they are on).
inline QString syncInsertRows()
{
    return QStringLiteral("INSERT INTO Publication (uuid, title, publication_date, type, subtype) "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "SELECT printf('%08X-0000-4000-8000-%012X', i, i), 'Bench title ' || i, "
                          "CAST(1950 + i % 75 AS TEXT), 400, 400 FROM n")
        .arg(syncChangedRows());
}

inline int syncPublicationCount(const QString& database)
{
    sqlite3* handle = nullptr;
    int count = -1;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM Publication", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return count;
}

// The same rows inserted into a library's database with nothing of the
// application around: the library's triggers see the change log off.
inline bool syncPlainInsert(const QString& database)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open(QFile::encodeName(database).constData(), &handle) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    for (const char* name : {"enableTransactionLog", "device", "dbRevision"})
        sqlite3_create_function(handle, name, 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 0); }, nullptr, nullptr);
    const QByteArray statement = ("BEGIN; " + syncInsertRows() + "; COMMIT;").toUtf8();
    char* message = nullptr;
    const bool done = sqlite3_exec(handle, statement.constData(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!done)
        std::fprintf(stderr, "plain insert: %s\n", message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(handle);
    return done;
}

// The files of a folder that are not in `before`.
inline QStringList newFilesIn(const QString& folder, const QStringList& before)
{
    QStringList added;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (!before.contains(name))
            added.append(QDir(folder).filePath(name));
    return added;
}

// One benchmark iteration of two libraries: "sync" in `first`, then in
// `second`, timed; the error benchmark's SkipWithError takes when a sync
// fails or the second library lacks the changed rows, else none.
inline const char* timeSyncOfTwo(const QString& first, const QString& second, const QString& remote,
    const QProcessEnvironment& extra, double* seconds)
{
    QElapsedTimer timer;
    timer.start();
    const bool synced = runSyncLibrary(first, remote, {QStringLiteral("sync")}, extra) == 0
        && runSyncLibrary(second, remote, {QStringLiteral("sync")}, extra) == 0;
    *seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!synced)
        return "a sync failed";
    if (syncPublicationCount(syncLibraryDatabase(second)) != syncChangedRows())
        return "the other library lacks rows";
    return nullptr;
}

} // namespace bench
