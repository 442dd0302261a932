// Integrity checks of database files and the rebuild of damaged ones, plain
// and zipped.

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

const QString repairFolderPrefix = QStringLiteral("RepairDatabase");
const QString verifyFolderPrefix = QStringLiteral("VerifyingCompressedDatabase");
const QString rebuiltExtension = QStringLiteral("tomelydb");
const QString damagedSuffix = QStringLiteral(".damaged");
// Both limits are in seconds. The rebuild limit covers one dump and load run. The row count limit
// covers one whole file, not one table, so comparing a damaged file with its rebuilt copy can take
// about 2 x 120 = 240 seconds of counting.
constexpr double defaultRebuildTimeout = 300.0;
constexpr double defaultRowCountTimeLimit = 120.0;
// Statement steps between two looks at the clock while rows are counted.
constexpr int deadlineCheckInterval = 1000;

const QString verificationFailedMessage = QStringLiteral("Database verification failed");
const QString verificationTimedOutMessage = QStringLiteral("Database verification timed out");
const QString verificationInformativeText = QStringLiteral(
    "Tomely failed to verify your database, please contact support with a detailed description of the issues you "
    "have been experiencing, as well as any error messages as reported by the console.app (which you find inside "
    "your Applications folder under Utilities).");
const QString notMovedMessage = QStringLiteral("Repaired Database could not be moved");
const QString notMovedInformativeText = QStringLiteral(
    "Tomely failed to move your repaired database in place, please contact support with a detailed description of "
    "the issues you have been experiencing, as well as any error messages as reported by the console.app (which you "
    "find inside your Applications folder under Utilities).");

// The mutex guards `presenter`: it may be set on one thread while the main queue is about to read
// it.
struct AlertHook {
    std::mutex mutex;
    ZRSQLiteDatabase::IntegrityAlertPresenter presenter;
};

// Built on first use, which C++ makes thread-safe, so the hook works even when it is set while
// other static objects are still being constructed.
AlertHook& alertHook()
{
    static AlertHook hook;
    return hook;
}

// Atomic because a rebuild on one thread may read the limit while another thread sets it; no lock
// is involved.
std::atomic<double>& rebuildTimeoutSeconds()
{
    static std::atomic<double> seconds{defaultRebuildTimeout};
    return seconds;
}

std::atomic<double>& rowCountTimeLimitSeconds()
{
    static std::atomic<double> seconds{defaultRowCountTimeLimit};
    return seconds;
}

// Interrupts the statements of a handle once the time is up: a damaged file
// may be large, or hold b-trees that send a scan round in circles.
class Deadline {
public:
    // Negative limits are raised to 0, which makes the first look at the clock interrupt the
    // statement. SQLite keeps one progress handler per handle, so a second Deadline on the same
    // handle would replace this one. The handle has to stay open until the destructor has run.
    Deadline(sqlite3* handle, double seconds)
        : m_handle(handle)
        , m_until(std::chrono::steady_clock::now()
              + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(qMax(seconds, 0.0))))
    {
        if (m_handle)
            sqlite3_progress_handler(m_handle, deadlineCheckInterval, &Deadline::check, this);
    }
    ~Deadline()
    {
        // The handler holds a pointer to this object, so it has to be taken off before the object
        // goes; a later statement on the handle would otherwise call into freed memory.
        if (m_handle)
            sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    }
    // A copy would not be the object registered with SQLite, and its destructor would take the
    // handler off too early.
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Turns true only when a check during a running statement finds the time used up. Time that
    // runs out between statements goes unnoticed until another statement runs long enough to be
    // checked, so true means that at least one statement was cut short.
    bool passed() const { return m_passed; }

private:
    // A non-zero answer makes SQLite abort the running statement. The clock never goes backwards,
    // so later statements are aborted at their first check too, and the tables still to be counted
    // end quickly.
    static int check(void* context)
    {
        auto* const deadline = static_cast<Deadline*>(context);
        if (std::chrono::steady_clock::now() < deadline->m_until)
            return 0;
        // Recorded here because stepQuery reports an interrupted statement just as it reports a
        // damaged page: it did not run to its end.
        deadline->m_passed = true;
        return 1;
    }

    sqlite3* m_handle;
    std::chrono::steady_clock::time_point m_until;
    bool m_passed = false;
};

// Names of tables, indexes and collations cannot be bound as statement parameters, so they go into
// the SQL text as quoted identifiers. A quote inside the name is doubled: a"b becomes "a""b".
QString quotedIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A plain handle for reading what a damaged file still holds: the
// connection class would post its fatal-error notifications (meant for the
// open library) for every damaged page met on the way.
class ReadingHandle {
public:
    explicit ReadingHandle(const QString& path)
    {
        // Without the create flag a missing file is an error instead of a new empty database.
        // SQLite reads the content lazily, so a file that is no database can still open here and
        // fail only at the first query.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and that handle has to
            // be closed as well. Null then tells the caller that there is nothing to read.
            sqlite3_close(m_handle);
            m_handle = nullptr;
        }
    }
    // Closing a null handle does nothing. An open one closes properly only when its statements are
    // finalized, which stepQuery does on each of its paths.
    ~ReadingHandle() { sqlite3_close(m_handle); }
    ReadingHandle(const ReadingHandle&) = delete;
    ReadingHandle& operator=(const ReadingHandle&) = delete;

    sqlite3* handle() const { return m_handle; }

private:
    sqlite3* m_handle = nullptr;
};

// Steps the query to its end or its first failure; answers whether it was
// prepared and, through `ok`, whether it ran to its end.
template <class RowHandler> bool stepQuery(sqlite3* handle, const QByteArray& sql, RowHandler onRow, bool* ok)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    int result = SQLITE_ROW;
    // Rows handed over before a failure stay with the caller. If the fourth step meets a damaged
    // page, `onRow` has run three times, the function returns true and `ok` becomes false.
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        onRow(statement);
    sqlite3_finalize(statement);
    // Left untouched when the statement could not be prepared, so callers have to start their flag
    // at false.
    if (ok)
        *ok = result == SQLITE_DONE;
    return true;
}

QString columnText(sqlite3_stmt* statement, int column)
{
    // SQLite's text is valid only until the next step or finalize; fromUtf8 makes a copy that
    // outlives both. A NULL column gives a null string.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

// The key columns of an index, in order, as an ORDER BY that walks the index
// backwards; empty when a key is an expression, which cannot be named.
QString reverseOrderOfIndex(sqlite3* handle, const QString& index)
{
    QStringList terms;
    bool nameable = true;
    stepQuery(
        handle, QStringLiteral("PRAGMA index_xinfo(%1)").arg(quotedIdentifier(index)).toUtf8(),
        [&](sqlite3_stmt* statement) {
            // Only the key columns: the row id that ends every entry follows.
            if (sqlite3_column_int(statement, 5) == 0)
                return;
            // An expression has a negative column number and no name. One such key rules out the
            // whole index: an order with that term left out would no longer match the index, and
            // SQLite would sort the rows instead of walking backwards.
            if (sqlite3_column_int(statement, 1) < 0) {
                nameable = false;
                return;
            }
            // Each direction is flipped. An index on (a ASC, b DESC) gives "a" ... DESC, "b" ...
            // ASC, which is that index read from its last entry to its first.
            const bool descending = sqlite3_column_int(statement, 3) != 0;
            // The collation is spelled out because ORDER BY would otherwise use the column's own.
            // If the index was built with another one, SQLite would need a sort, which reads
            // forward into the same damaged page before it yields a row.
            terms.append(
                QStringLiteral("%1 COLLATE %2 %3")
                    .arg(quotedIdentifier(columnText(statement, 2)), quotedIdentifier(columnText(statement, 4)),
                        descending ? QStringLiteral("ASC") : QStringLiteral("DESC")));
        },
        nullptr);
    return nameable ? terms.join(QStringLiteral(", ")) : QString();
}

// The rows of one table the file still yields: the row ids that a scan of
// the table reaches by row id upwards until a damaged page stops it, then
// downwards from the other end (the same two passes the dump makes), joined
// with the row ids every index of the table still holds, read the same way
// from its own pages. A damaged page of the table (its root page, say) hides
// its rows from the table scans and so from the dump, while its indexes still
// tell how many there were.
qint64 readableRowCount(sqlite3* handle, const QString& table)
{
    const QString name = quotedIdentifier(table);
    // A set, because the same row can be met by both passes and again in several indexes, yet must
    // count once.
    QSet<qint64> rowIDs;
    const auto collect = [&rowIDs](sqlite3_stmt* statement) { rowIDs.insert(sqlite3_column_int64(statement, 0)); };
    // Answers false only if the forward query could not be prepared. The backward pass runs only
    // after a forward pass that broke off. With rows 1 to 10 and damage hiding 5 and 6, forward
    // gives 1 to 4 and backward 10 to 7, so 8 rows; an intact index then adds the missing two.
    const auto scanBothWays = [&](const QString& forward, const QString& backward) {
        bool ranToEnd = false;
        if (!stepQuery(handle, forward.toUtf8(), collect, &ranToEnd))
            return false;
        if (!ranToEnd && !backward.isEmpty())
            stepQuery(handle, backward.toUtf8(), collect, nullptr);
        return true;
    };
    // NOT INDEXED keeps SQLite from answering out of an index, so this pass really reads the
    // table's own pages. A WITHOUT ROWID table has no rowid column, so preparing fails and the
    // plain count below takes over.
    if (!scanBothWays(QStringLiteral("SELECT rowid FROM %1 NOT INDEXED ORDER BY rowid ASC").arg(name),
            QStringLiteral("SELECT rowid FROM %1 NOT INDEXED ORDER BY rowid DESC").arg(name))) {
        // A table without row ids: what one pass reaches.
        qint64 count = 0;
        // Rows before the first failure count. There is no second pass here, and the indexes are
        // not consulted, as there are no row ids to join.
        stepQuery(
            handle, QStringLiteral("SELECT 1 FROM %1").arg(name).toUtf8(), [&count](sqlite3_stmt*) { ++count; },
            nullptr);
        return count;
    }

    QStringList indexes;
    stepQuery(
        handle, QStringLiteral("PRAGMA index_list(%1)").arg(name).toUtf8(),
        [&indexes](sqlite3_stmt* statement) { indexes.append(columnText(statement, 1)); }, nullptr);
    for (const QString& index : std::as_const(indexes)) {
        // Row ids and keys are all an index entry holds, so these scans read
        // the index's pages only. A partial index cannot be forced this way
        // and is passed over.
        const QString indexed = QStringLiteral("SELECT rowid FROM %1 INDEXED BY %2").arg(name, quotedIdentifier(index));
        const QString reverseOrder = reverseOrderOfIndex(handle, index);
        // The forward query has no ORDER BY and takes the entries as the index stores them; the
        // backward one asks for the exact reverse, which the same index can serve from its far
        // end. The answer is ignored: an index that cannot be used simply adds no row ids.
        scanBothWays(
            indexed, reverseOrder.isEmpty() ? QString() : QStringLiteral("%1 ORDER BY %2").arg(indexed, reverseOrder));
    }
    return rowIDs.size();
}

// Links are followed, so a link to a file passes, while a folder or a link that leads nowhere does
// not.
bool isRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The system's error, naming the file it was about.
ZRError posixError(const QString& operation, const QString& path, int code)
{
    // The operation is worded to stand before the path: "Writing" and /d/a.db give: Writing
    // "/d/a.db" failed. The code is a parameter, so that the caller picks up errno before another
    // call can change it.
    ZRError error = zr::detail::posixError(code, QStringLiteral("%1 \"%2\" failed").arg(operation, path));
    error.setUserInfoValue(ZRFilePathErrorKey, path);
    return error;
}

bool renamePath(const QString& from, const QString& to, ZRError* error)
{
    // rename(2) replaces an existing target in one step, but it cannot cross file systems.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    zrSetError(error, posixError(QStringLiteral("Renaming to \"%1\" from").arg(to), from, errno));
    return false;
}

// The first free name of "<name>.damaged", "<name>.damaged-2"... beside the file.
QString damagedCopyPath(const QString& path)
{
    const QString base = path + damagedSuffix;
    QString candidate = base;
    // Numbering starts at 2 because the name without a number is the first copy. If a.db.damaged
    // and a.db.damaged-2 exist, the answer is a.db.damaged-3, so copies kept from earlier rebuilds
    // survive.
    for (int n = 2; zr::itemExistsAtPath(candidate); ++n)
        candidate = base + QStringLiteral("-%1").arg(n);
    return candidate;
}

// Puts the rebuilt file in the damaged file's place with one rename, keeping
// the damaged file (and its journal or write-ahead log, which would otherwise
// be applied to the new file) under the damaged copy's name. On failure
// everything stays as it was.
bool replaceDamagedDatabase(const QString& path, const QString& rebuiltPath, QString* keptAs, ZRError* error)
{
    // For /d/a.db the staged file is /d/.a.db.rebuilt- followed by a fresh UUID, so it does not
    // collide with leftovers of an earlier attempt.
    const QFileInfo target(path);
    const QString staged
        = QDir(target.absolutePath()).filePath(QStringLiteral(".%1.rebuilt-%2").arg(target.fileName(), zr::uuid()));

    // Staged beside the target, so that the final rename stays on one file system.
    ZRError stagingError;
    // The rename fails when the temporary folder is on another file system; a copy does the job
    // then. If the copy fails too, the rename's error is the one reported.
    if (!renamePath(rebuiltPath, staged, &stagingError)) {
        QFile::remove(staged);
        if (!QFile::copy(rebuiltPath, staged)) {
            QFile::remove(staged);
            zrSetError(error, stagingError);
            return false;
        }
    }

    const QString damaged = damagedCopyPath(path);
    // A hard link gives the damaged content a second name while `path` keeps working. Moving the
    // file away instead would leave a moment with no database at `path`. The later rename then
    // replaces only that one name.
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(damaged).constData()) != 0) {
        // A file system without hard links: a copy keeps the damaged content.
        if (!QFile::copy(path, damaged)) {
            QFile::remove(damaged);
            QFile::remove(staged);
            zrSetError(error, posixError(QStringLiteral("Keeping a copy of"), path, errno ? errno : EIO));
            return false;
        }
    }
    // The log and journal go to the damaged copy's name plus their suffix, such as
    // a.db.damaged-wal, where SQLite looks for them when that copy is opened. The callee removes
    // the staged file when it fails, so only the kept copy is left to clear up.
    if (!ZRSQLiteDatabase::replaceDatabaseWithStagedFile(path, staged, damaged, error)) {
        QFile::remove(damaged);
        return false;
    }
    if (keptAs)
        *keptAs = damaged;
    return true;
}

ZRError integrityError(qint64 code, const QString& description, const QString& zipPath)
{
    ZRError error(ZRSQLiteDatabaseIntegrityCheckErrorDomain, code, description);
    // Both keys name the ZIP file, the path the caller knows; the unpacked database lives in a
    // temporary folder that is gone when the caller reads the error.
    error.setUserInfoValue(ZRFilePathErrorKey, zipPath);
    error.setUserInfoValue(ZRSQLiteDatabaseIntegrityCheckDatabasePathKey, zipPath);
    return error;
}

} // namespace

// --- Alerts

void ZRSQLiteDatabase::setIntegrityAlertPresenter(const IntegrityAlertPresenter& presenter)
{
    // An empty presenter is allowed and sends later alerts to the log.
    const std::lock_guard lock(alertHook().mutex);
    alertHook().presenter = presenter;
}

// Returns at once. The strings are captured by value because the block may run after the caller
// has returned, and the presenter is looked up when the block runs, not when the alert is
// requested.
void ZRSQLiteDatabase::showIntegrityAlert(const QString& message, const QString& informativeText)
{
    zr::performAsynchronousBlockInMainQueue([message, informativeText] {
        IntegrityAlertPresenter presenter;
        {
            const std::lock_guard lock(alertHook().mutex);
            // Copied under the lock and called outside it: a presenter that sets another presenter
            // would otherwise deadlock on the mutex.
            presenter = alertHook().presenter;
        }
        if (presenter)
            presenter(message, informativeText, QStringLiteral("OK"));
        else
            ZRLogError(message + QLatin1Char(' ') + informativeText);
    });
}

// --- Checks

bool ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(const QString& path)
{
    // Opening creates a missing file, which would then pass as an empty database.
    if (!isRegularFile(path)) {
        ZRLogError(QStringLiteral("Failed to open database at path '%1' as part of integrity check").arg(path));
        return false;
    }
    const auto database = databaseWithPath(path);
    if (!database->open()) {
        ZRLogError(QStringLiteral("Failed to open database at path '%1' as part of integrity check").arg(path));
        return false;
    }
    // The verdict is taken before closing, and a failed close is logged without changing it. False
    // therefore covers a missing file, one that does not open and one that fails the check;
    // callers cannot tell these apart.
    const bool sound = database->checkIntegrity();
    if (!database->close())
        ZRLogError(QStringLiteral("Failed to close database at path '%1' as part of integrity check").arg(path));
    return sound;
}

// Keeps the order of `paths`; a path given twice is checked twice and may be listed twice. Missing
// files count as failing.
QStringList ZRSQLiteDatabase::databasesFailingIntegrityCheckAtPaths(const QStringList& paths)
{
    QStringList failing;
    for (const QString& path : paths) {
        if (!checkIntegrityOfDatabaseAtPath(path))
            failing.append(path);
    }
    return failing;
}

// Gives either counts for the whole file or nothing, never a map known to be cut short by the time
// limit. A table whose rows are all out of reach is still in the map, with 0. `reason` is written
// only on failure.
std::optional<QMap<QString, qint64>> ZRSQLiteDatabase::readableRowCountsOfDatabaseAtPath(
    const QString& path, QString* reason)
{
    const auto fail = [reason](const QString& why) -> std::optional<QMap<QString, qint64>> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (!isRegularFile(path))
        return fail(QStringLiteral("there is no file at %1").arg(path));
    const ReadingHandle reader(path);
    if (!reader.handle())
        return fail(QStringLiteral("%1 cannot be opened").arg(path));
    const double timeLimit = rowCountTimeLimit();
    // Declared after the reader and so destroyed before it, while the handle is still open. The
    // one deadline covers the table list and the counts of all tables together.
    const Deadline deadline(reader.handle(), timeLimit);
    QStringList tables;
    bool listed = false;
    // In LIKE an underscore matches any character, hence the escape: sqlite_sequence is left out,
    // a table named sqliteNotes is kept. Virtual tables hold no rows in their own b-tree; the
    // ordinary tables behind them are listed and counted.
    const bool prepared = stepQuery(
        reader.handle(),
        QByteArrayLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                          "ESCAPE '\\' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%'"),
        [&tables](sqlite3_stmt* statement) { tables.append(columnText(statement, 0)); }, &listed);
    // A list that broke off is refused as well: a table missing from it would drop out of the
    // comparison unnoticed. Running out of time while listing also ends here.
    if (!prepared || !listed) {
        return fail(QStringLiteral("the list of tables of %1 cannot be read: %2")
                        .arg(path, QString::fromUtf8(sqlite3_errmsg(reader.handle()))));
    }
    QMap<QString, qint64> counts;
    // Damage inside a table is no failure at this point; it only lowers that table's count.
    for (const QString& table : std::as_const(tables))
        counts.insert(table, readableRowCount(reader.handle(), table));
    // Counts cut short are too low, and a rebuilt file measured against them
    // could take the place of one that holds more.
    if (deadline.passed())
        return fail(QStringLiteral("the rows of %1 could not be counted within %2 seconds").arg(path).arg(timeLimit));
    return counts;
}

double ZRSQLiteDatabase::rowCountTimeLimit()
{
    return rowCountTimeLimitSeconds().load();
}

void ZRSQLiteDatabase::setRowCountTimeLimit(double seconds)
{
    // Applies to counts that start later. With 0 or less a count is cut off at its first look at
    // the clock, though a tiny file may be read before that happens.
    rowCountTimeLimitSeconds() = seconds;
}

// --- Replacing a file by its rebuilt copy

bool ZRSQLiteDatabase::rebuiltDatabaseCanReplaceDatabaseAtPath(
    const QString& path, const QString& rebuiltPath, QString* reason)
{
    const auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Soundness comes first, as row counts of a copy that is itself damaged would prove nothing.
    if (!checkIntegrityOfDatabaseAtPath(rebuiltPath))
        return refuse(QStringLiteral("the rebuilt database fails the integrity check"));
    QString countFailure;
    const auto current = readableRowCountsOfDatabaseAtPath(path, &countFailure);
    // Counts that cannot be had mean refusal: without them nobody knows what a replacement would
    // lose.
    if (!current) {
        return refuse(
            QStringLiteral("the rebuilt database cannot be compared with the original database: %1").arg(countFailure));
    }
    const auto rebuilt = readableRowCountsOfDatabaseAtPath(rebuiltPath, &countFailure);
    if (!rebuilt)
        return refuse(QStringLiteral("the rows of the rebuilt database cannot be counted: %1").arg(countFailure));
    // A dump that met damage early loads into a sound but emptier file.
    for (auto table = current->cbegin(); table != current->cend(); ++table) {
        // Only tables of the original are looked up; extra tables in the rebuilt file do not
        // matter.
        if (!rebuilt->contains(table.key()))
            return refuse(QStringLiteral("the rebuilt database has no table %1").arg(table.key()));
        const qint64 rebuiltRows = rebuilt->value(table.key());
        // The original's count is only what can still be read, so more rows in the rebuilt file
        // are fine. If the original yields 80, then 80 or 95 pass and 79 is refused. Numbers are
        // compared, not the rows' content.
        if (rebuiltRows < table.value()) {
            return refuse(QStringLiteral("table %1 holds %2 rows in the rebuilt database, the original database "
                                         "still yields %3")
                              .arg(table.key())
                              .arg(rebuiltRows)
                              .arg(table.value()));
        }
    }
    return true;
}

// `stagedPath` has to be on the same file system as `path`. It is used up either way: renamed to
// `path` on success, removed on failure. No connection is closed here, and one still open on
// `path` would go on using the old file.
bool ZRSQLiteDatabase::replaceDatabaseWithStagedFile(
    const QString& path, const QString& stagedPath, const QString& companionsPath, ZRError* error)
{
    // The content has to reach the disk before the rename gives it the database's name; after a
    // power failure `path` could otherwise name an incomplete file.
    if (!zr::syncToDisk(stagedPath)) {
        // The error is built before the staged file is removed, since removing may change errno.
        const ZRError syncError = posixError(QStringLiteral("Writing"), stagedPath, errno);
        QFile::remove(stagedPath);
        zrSetError(error, syncError);
        return false;
    }

    QStringList movedSuffixes;
    // Moves back only the companions recorded as moved, so a file that was never touched is not
    // renamed.
    const auto undo = [&]() {
        for (const QString& suffix : std::as_const(movedSuffixes))
            renamePath(companionsPath + suffix, path + suffix, nullptr);
        QFile::remove(stagedPath);
    };
    // The companions leave before the new file arrives: once it has the name `path`, SQLite would
    // take a log or journal found beside it for its own.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        if (!zr::itemExistsAtPath(path + suffix))
            continue;
        if (!renamePath(path + suffix, companionsPath + suffix, error)) {
            undo();
            return false;
        }
        movedSuffixes.append(suffix);
    }
    // The actual switch, in one step: whoever opens `path` gets either the old file or the new
    // one.
    if (!renamePath(stagedPath, path, error)) {
        undo();
        return false;
    }
    // The shared-memory index described the old file's log; SQLite would
    // rebuild it, but a stale one has no business beside the new file.
    const QString sharedMemory = path + QStringLiteral("-shm");
    // Only a warning, because the new database is already in place and there is nothing left to
    // undo.
    if (zr::itemExistsAtPath(sharedMemory) && !QFile::remove(sharedMemory))
        ZRLogWarning(QStringLiteral("Could not remove %1").arg(sharedMemory));
    // Flushes the folder, so that the rename itself survives a power failure.
    zr::syncToDisk(QFileInfo(path).absolutePath());
    return true;
}

// --- Rebuilding

double ZRSQLiteDatabase::rebuildTimeout()
{
    return rebuildTimeoutSeconds().load();
}

void ZRSQLiteDatabase::setRebuildTimeout(double seconds)
{
    // Read when a run is set up, so a run already started keeps its limit.
    rebuildTimeoutSeconds() = seconds;
}

// Checks the file, dumps and loads it into a temporary folder, measures the copy against the
// original and only then swaps the two. True also means that the file passed the check and nothing
// was done. The calling thread is blocked until the dump and load end.
bool ZRSQLiteDatabase::rebuildDatabaseAtPath(const QString& path, ZRError* error)
{
    // Answers false in every case, so that a failing step can fill in the error and return in one
    // statement.
    const auto fail = [&path, error](qint64 code, const QString& description, const QString& reason = {}) {
        ZRError failure(ZRSQLiteDatabaseIntegrityCheckErrorDomain, code, description);
        failure.setUserInfoValue(ZRFilePathErrorKey, path);
        failure.setUserInfoValue(ZRSQLiteDatabaseIntegrityCheckDatabasePathKey, path);
        if (!reason.isEmpty())
            failure.setFailureReason(reason);
        zrSetError(error, failure);
        return false;
    };
    if (path.isEmpty() || !isRegularFile(path))
        return fail(ZRSQLiteDatabaseIntegrityCheckErrorRebuildFailed,
            QStringLiteral("There is no database file to rebuild at \"%1\".").arg(path));
    if (checkIntegrityOfDatabaseAtPath(path)) {
        ZRLogInfo(QStringLiteral("Database at path %1 passes integrity check. No need for rebuild.").arg(path));
        return true;
    }

    const QString repairFolder = zr::temporaryDirectoryPathWithPrefix(repairFolderPrefix);
    // Has to come before the guard below: QDir takes an empty path for the current directory, and
    // the guard would then delete that recursively.
    if (repairFolder.isEmpty())
        return fail(ZRSQLiteDatabaseIntegrityCheckErrorRebuildFailed,
            QStringLiteral("No temporary folder could be made for rebuilding \"%1\".").arg(path));
    // The rebuilt file lives there until it has proved itself; nothing of the
    // damaged file is touched before.
    const auto removeRepairFolder = qScopeGuard([&repairFolder] { QDir(repairFolder).removeRecursively(); });
    const QString rebuiltPath = QDir(repairFolder).filePath(zr::uuid() + QLatin1Char('.') + rebuiltExtension);

    const auto run = ZRRoundTripDump::create();
    run->setInitialURL(QUrl::fromLocalFile(path));
    run->setFinalURL(QUrl::fromLocalFile(rebuiltPath));
    run->setTimeout(rebuildTimeout());
    run->setVerbose(true);
    run->start();
    // The run's outcome is read only after this wait. `failed` is handled as a tool that could not
    // run, `canceled` as a run that exceeded the timeout.
    run->waitUntilFinished();

    if (run->failed()) {
        zr::performAsynchronousBlockInMainQueue([] { ZRLogInfo(QStringLiteral("WARNING: Round trip dump failed.")); });
        showIntegrityAlert(verificationFailedMessage, verificationInformativeText);
        return fail(ZRSQLiteDatabaseIntegrityCheckErrorRebuildFailed, verificationFailedMessage,
            QStringLiteral("The sqlite3 tool could not be run."));
    }
    if (run->canceled()) {
        ZRLogInfo(QStringLiteral("WARNING: Round trip dump timed out."));
        showIntegrityAlert(verificationTimedOutMessage, verificationInformativeText);
        return fail(ZRSQLiteDatabaseIntegrityCheckErrorRebuildFailed, verificationTimedOutMessage,
            QStringLiteral("The dump and load did not end within %1 seconds.").arg(rebuildTimeout()));
    }
    // A run that ended normally says nothing about how much it rescued, so the copy still has to
    // pass the integrity check and the row comparison. A refusal has its own error code and shows
    // no alert.
    QString refusal;
    if (!rebuiltDatabaseCanReplaceDatabaseAtPath(path, rebuiltPath, &refusal)) {
        ZRLogError(QStringLiteral("Failed to rebuild database at path: %1 (%2)").arg(rebuiltPath, refusal));
        return fail(ZRSQLiteDatabaseIntegrityCheckErrorRebuildRefused,
            QStringLiteral("The damaged database at \"%1\" was left as it is: the rebuilt copy cannot take its place.")
                .arg(path),
            refusal);
    }

    QString keptAs;
    ZRError moveError;
    if (!replaceDamagedDatabase(path, rebuiltPath, &keptAs, &moveError)) {
        ZRLogError(QStringLiteral("WARNING: Repaired database could not be moved to replace initial database: %1")
                       .arg(moveError.debugDescription()));
        showIntegrityAlert(notMovedMessage, notMovedInformativeText);
        // Called for filling in the error only; the move's own error can be attached once that is
        // done.
        fail(ZRSQLiteDatabaseIntegrityCheckErrorRebuildNotMoved, notMovedMessage);
        if (error)
            error->setUnderlyingError(moveError);
        return false;
    }
    ZRLogInfo(QStringLiteral("Rebuilt database at path %1; the damaged database is kept at %2").arg(path, keptAs));
    return true;
}

// Unpacks the ZIP, checks the database inside and, with `rebuild`, repairs the unpacked copy, zips
// it again and renames the new ZIP over the old one. The ZIP file stays unchanged up to that last
// rename, and without `rebuild` it is never written.
bool ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(const QString& zipPath, bool rebuild, ZRError* error)
{
    ZRLogWarning(QStringLiteral("Checking integrity of database at path %1").arg(zipPath));
    const QString unzipFolder = zr::temporaryDirectoryPathWithPrefix(verifyFolderPrefix);
    const auto removeUnzipFolder = qScopeGuard([&unzipFolder] {
        if (!unzipFolder.isEmpty())
            QDir(unzipFolder).removeRecursively();
    });

    ZRError unzipError;
    // With no folder the unpacking is skipped and `unzipError` stays null, which is why it is
    // attached only when it is set.
    if (unzipFolder.isEmpty() || !ZRZIPArchive::decompressFile(zipPath, unzipFolder, &unzipError)) {
        ZRLogError(QStringLiteral("Failed to decompress database at path: %1").arg(zipPath));
        ZRError failure = integrityError(ZRSQLiteDatabaseIntegrityCheckErrorDecompressionFailed,
            QStringLiteral("Failed to decompress compressed database."), zipPath);
        if (!unzipError.isNull())
            failure.setUnderlyingError(unzipError);
        zrSetError(error, failure);
        return false;
    }
    ZRLogWarning(QStringLiteral("Successfully decompressed database at path: %1").arg(zipPath));

    // Hidden and system entries are included so that anything beside the database counts: a.db
    // with a.db-wal makes 2 items and is refused. A single folder gets past the count but fails
    // the check below, which wants a regular file.
    const QStringList items
        = QDir(unzipFolder)
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    if (items.size() != 1) {
        ZRLogError(QStringLiteral("Database unzipped successfully, but it didn't contain a single file. Instead "
                                  "contained %1 files: %2")
                       .arg(items.size())
                       .arg(items.join(QStringLiteral(", "))));
        zrSetError(error,
            integrityError(ZRSQLiteDatabaseIntegrityCheckErrorNotSingleFile,
                QStringLiteral("Compressed database file did not contain a single file."), zipPath));
        return false;
    }
    const QString databasePath = QDir(unzipFolder).filePath(items.first());
    if (checkIntegrityOfDatabaseAtPath(databasePath))
        return true;

    ZRLogError(QStringLiteral("Database failed integrity check: %1").arg(zipPath));
    // Set before the rebuild is tried, so that a failed rebuild can be attached to it as the
    // underlying error. It stays set when the rebuild succeeds: the return value tells the
    // outcome, not `error`.
    zrSetError(error,
        integrityError(ZRSQLiteDatabaseIntegrityCheckErrorFailedCheck,
            QStringLiteral("Database failed integrity check."), zipPath));
    if (!rebuild)
        return false;

    ZRLogWarning(QStringLiteral("Attempting rebuild of database at path: %1").arg(databasePath));
    ZRError rebuildError;
    // This works inside the unzip folder, so the damaged copy it keeps beside the database
    // disappears with that folder when the function returns.
    if (!rebuildDatabaseAtPath(databasePath, &rebuildError)) {
        if (error)
            error->setUnderlyingError(rebuildError);
        return false;
    }
    ZRLogWarning(QStringLiteral("Successfully rebuild database at path: %1").arg(databasePath));
    ZRLogWarning(QStringLiteral("Compressing newly rebuilt database"));

    ZRError folderError;
    const QUrl replacementFolderURL = zr::temporaryURLForReplacingFileAtURL(QUrl::fromLocalFile(zipPath), &folderError);
    const QString replacementFolder = replacementFolderURL.toLocalFile();
    const auto removeReplacementFolder = qScopeGuard([&replacementFolder] {
        // An empty path would mean the current directory to QDir, so nothing is removed when no
        // folder was made.
        if (!replacementFolder.isEmpty())
            QDir(replacementFolder).removeRecursively();
    });
    // The new ZIP already carries the old one's file name; an empty path marks a missing folder
    // and leads to the failure branch below.
    const QString newZipPath
        = replacementFolder.isEmpty() ? QString() : QDir(replacementFolder).filePath(QFileInfo(zipPath).fileName());
    // Starts as the folder's error, so the branch below reports the right cause whether the folder
    // or the compression failed.
    ZRError zipError = folderError;
    // Only the database file itself is zipped, so the kept damaged copy does not get into the new
    // archive, which again holds a single file.
    if (newZipPath.isEmpty() || !ZRZIPCompressor().compressFileAtPath(databasePath, newZipPath, &zipError)) {
        ZRLogError(QStringLiteral("Failed to compress newly rebuilt database"));
        ZRError failure = integrityError(ZRSQLiteDatabaseIntegrityCheckErrorCompressionFailed,
            QStringLiteral("Failed to compress newly rebuilt patch"), zipPath);
        // Replaces the ZIP path set by integrityError: the file that could not be compressed is
        // the unpacked database.
        failure.setUserInfoValue(ZRFilePathErrorKey, databasePath);
        if (!zipError.isNull())
            failure.setUnderlyingError(zipError);
        zrSetError(error, failure);
        return false;
    }
    ZRLogWarning(QStringLiteral("Successfully compressed rebuilt database"));

    // The replacement folder is on the ZIP file's file system: one rename.
    ZRError replaceError;
    if (!renamePath(newZipPath, zipPath, &replaceError)) {
        ZRLogError(QStringLiteral("Unable to replace the damaged database with the repaired version: %1").arg(zipPath));
        ZRError failure = integrityError(ZRSQLiteDatabaseIntegrityCheckErrorReplacementFailed,
            QStringLiteral("Failed to replace corrupted patch with repaired patch"), zipPath);
        failure.setUnderlyingError(replaceError);
        zrSetError(error, failure);
        return false;
    }
    // Makes the rename durable; its result is not looked at, as the new ZIP is already in place.
    zr::syncToDisk(QFileInfo(zipPath).absolutePath());
    return true;
}
