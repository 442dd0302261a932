#pragma once

#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Library-like database files, damaged on purpose, and the means to read back
// what they still hold, for the tests of integrity checks and rebuilds. The
// files are written and read with SQLite directly so that the code under test
// is the only one using the connection layer.
namespace zr::test::integrity {

// Table name -> rows, each row its row id and values in a printable form.
using Rows = QMap<QString, QSet<QString>>;

using zr::test::homePath;
using zr::test::library::runSQL;
using zr::test::library::writeFile;

inline void exec(sqlite3* handle, const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in " << sql;
    sqlite3_free(message);
}

// Tables shaped like a library's (integer row ids, uuid columns with unique
// indexes, an ordinary index, text and blobs), a few thousand rows in all,
// spread over a few hundred pages of 4096 bytes. The content is fixed, so
// two files made alike are equal.
inline void makeLibraryLikeDatabase(const QString& path, int publications = 3000)
{
    QDir().mkpath(QFileInfo(path).path());
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    exec(handle,
        "PRAGMA page_size = 4096;"
        "CREATE TABLE Publication (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, title TEXT, year INTEGER, "
        "abstract TEXT, rating REAL);"
        "CREATE TABLE Author (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, name_string TEXT);"
        "CREATE TABLE OrderedAuthor (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, publication TEXT, "
        "author TEXT, priority INTEGER);"
        "CREATE INDEX OrderedAuthorPublication ON OrderedAuthor (publication);"
        "CREATE INDEX PublicationYear ON Publication (year);"
        "CREATE TABLE Metadata (ROWID INTEGER PRIMARY KEY, uuid TEXT, key TEXT, value TEXT, data BLOB);"
        "BEGIN;");
    const auto insert = [handle](const QString& sql) { exec(handle, sql.toUtf8().constData()); };
    for (int i = 1; i <= publications; ++i) {
        insert(QStringLiteral("INSERT INTO Publication VALUES (%1, 'P-%1', 'Title ''%1''', %2, '%3', %4);")
                   .arg(i)
                   .arg(1900 + i % 120)
                   .arg(QString(50 + (i * 37) % 350, QLatin1Char('a' + i % 26)))
                   .arg(i / 7.0));
    }
    for (int i = 1; i <= 2000; ++i)
        insert(QStringLiteral("INSERT INTO Author VALUES (%1, 'A-%1', '[1] Name%1 ');").arg(i));
    for (int i = 1; i <= 5000; ++i) {
        insert(QStringLiteral("INSERT INTO OrderedAuthor VALUES (%1, 'O-%1', 'P-%2', 'A-%3', %4);")
                   .arg(i)
                   .arg(1 + i % publications)
                   .arg(1 + i % 2000)
                   .arg(i % 5));
    }
    for (int i = 1; i <= 20; ++i)
        insert(QStringLiteral("INSERT INTO Metadata VALUES (%1, 'M-%1', 'key%1', 'value', x'00FF%1');")
                   .arg(i, 2, 10, QLatin1Char('0')));
    exec(handle, "COMMIT;");
    sqlite3_close(handle);
}

// The page numbers of one b-tree's pages of that kind ("leaf", "internal"),
// in file order.
inline std::vector<int> pagesOf(const QString& path, const QString& btree, const QString& kind = QStringLiteral("leaf"))
{
    std::vector<int> pages;
    sqlite3* handle = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY pageno",
                  -1, &statement, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(handle);
    const QByteArray name = btree.toUtf8();
    const QByteArray type = kind.toUtf8();
    sqlite3_bind_text(statement, 1, name.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, type.constData(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW)
        pages.push_back(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return pages;
}

// Overwrites the start of the page (its header and cell pointers) with 0xFF.
inline void damagePage(const QString& path, int page, int pageSize = 4096)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(page - 1) * pageSize + (page == 1 ? 100 : 0)));
    ASSERT_EQ(file.write(QByteArray(64, '\xff')), 64);
}

// Overwrites the whole page with zero bytes.
inline void zeroPage(const QString& path, int page, int pageSize = 4096)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(page - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(pageSize, '\0')), pageSize);
}

inline QString rowText(sqlite3_stmt* statement)
{
    QStringList values;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            values.append(QStringLiteral("NULL"));
            break;
        case SQLITE_BLOB:
            values.append(QStringLiteral("x'%1'").arg(
                QString::fromLatin1(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                    sqlite3_column_bytes(statement, column))
                                        .toHex())));
            break;
        default:
            values.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
        }
    }
    return values.join(QLatin1Char('|'));
}

// Every row a scan by row id reaches, upwards and then downwards (a damaged
// page stops a scan; what lies on either side of it is still read).
inline Rows readableRows(const QString& path, const QStringList& tables)
{
    Rows rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return rows;
    }
    for (const QString& table : tables) {
        QSet<QString>& found = rows[table];
        for (const char* order : {"ASC", "DESC"}) {
            sqlite3_stmt* statement = nullptr;
            const QByteArray sql = QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid %2")
                                       .arg(table, QLatin1String(order))
                                       .toUtf8();
            if (sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW)
                    found.insert(rowText(statement));
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(handle);
    return rows;
}

inline const QStringList& libraryTables()
{
    static const QStringList tables{QStringLiteral("Author"), QStringLiteral("Metadata"),
        QStringLiteral("OrderedAuthor"), QStringLiteral("Publication")};
    return tables;
}

inline qsizetype rowCount(const Rows& rows)
{
    qsizetype count = 0;
    for (const QSet<QString>& table : rows)
        count += table.size();
    return count;
}

// The rows of `part` missing from `whole`, at most `limit` of them, for messages.
inline QStringList missingRows(const Rows& part, const Rows& whole, int limit = 5)
{
    QStringList missing;
    for (auto table = part.cbegin(); table != part.cend(); ++table) {
        for (const QString& row : table.value()) {
            if (!whole.value(table.key()).contains(row)) {
                if (missing.size() < limit)
                    missing.append(table.key() + QLatin1Char(':') + row.left(60));
            }
        }
    }
    return missing;
}

inline QString integrityCheckOutput(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path, QStringLiteral("PRAGMA integrity_check;")});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The names of the schema's items of that type ("table", "index"), sorted.
inline QString schemaNames(const QString& path, const QString& type)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
        {path, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = '%1' ORDER BY name;").arg(type)});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// What the sqlite3 tool's own recovery gets back from the file, loaded into
// `into`: empty rows when the tool cannot recover.
inline Rows rowsRecoveredByTool(const QString& path, const QString& into, const QStringList& tables)
{
    QProcess recover;
    QProcess load;
    recover.setStandardOutputProcess(&load);
    recover.start(QStringLiteral("sqlite3"), {path, QStringLiteral(".recover")});
    load.start(QStringLiteral("sqlite3"), {into});
    recover.waitForFinished(120000);
    load.waitForFinished(120000);
    return readableRows(into, tables);
}

inline QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// An executable shell script standing in for the sqlite3 tool.
inline QString writeScript(const QString& name, const QByteArray& body)
{
    const QString path = homePath(name);
    writeFile(path, QByteArrayLiteral("#!/bin/sh\n") + body);
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// A stand-in sqlite3 tool that prints the given statements for ".dump" and
// runs the real tool otherwise.
inline QString toolWithDump(const QByteArray& dumpCommands)
{
    return writeScript(QStringLiteral("fake-sqlite3"),
        QByteArrayLiteral("if [ \"$2\" = \".dump\" ]; then\n") + dumpCommands
            + QByteArrayLiteral("\nfi\nexec /usr/bin/sqlite3 \"$@\"\n"));
}

inline bool zipFile(const QString& source, const QString& zipPath)
{
    ZRError error;
    const bool zipped = ZRZIPCompressor().compressFileAtPath(source, zipPath, &error);
    EXPECT_TRUE(zipped) << error.debugDescription().toStdString();
    return zipped;
}

// Sets or clears the immutable flag of a file or folder; NO when the file
// system or the privileges do not allow it.
inline bool setImmutableFlag(const QString& path, bool on)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
}

// Keeps a file from being written while it lives: the immutable flag when
// allowed (root ignores permissions), else its write permission.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path)
        : m_path(path)
    {
        m_immutable = setImmutableFlag(m_path, true);
        if (!m_immutable && ::geteuid() != 0)
            m_chmodded = ::chmod(QFile::encodeName(m_path).constData(), 0444) == 0;
        QFile file(m_path);
        m_effective = !file.open(QIODevice::ReadWrite);
    }
    ~ReadOnlyFile()
    {
        if (m_immutable)
            setImmutableFlag(m_path, false);
        if (m_chmodded)
            ::chmod(QFile::encodeName(m_path).constData(), 0644);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool effective() const { return m_effective; }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_chmodded = false;
    bool m_effective = false;
};

// Keeps anything from being created in or removed from a folder while it
// lives: the immutable flag when the file system and the privileges allow
// it (root ignores permissions), else the folder's write permission.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path)
        : m_path(path)
    {
        m_immutable = setImmutable(true);
        if (!m_immutable && ::geteuid() != 0)
            m_chmodded = ::chmod(QFile::encodeName(m_path).constData(), 0555) == 0;
        // Whatever was done, it only counts when it works.
        const QString probe = QDir(m_path).filePath(QStringLiteral(".probe"));
        QFile file(probe);
        m_effective = !file.open(QIODevice::WriteOnly);
        if (!m_effective)
            QFile::remove(probe);
    }
    ~UnwritableFolder()
    {
        if (m_immutable)
            setImmutable(false);
        if (m_chmodded)
            ::chmod(QFile::encodeName(m_path).constData(), 0755);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool effective() const { return m_effective; }

private:
    bool setImmutable(bool on) { return setImmutableFlag(m_path, on); }

    QString m_path;
    bool m_immutable = false;
    bool m_chmodded = false;
    bool m_effective = false;
};

// Runs what has been queued to the main thread so far.
inline void drainMainQueue()
{
    zr::test::runMainLoopFor(std::chrono::milliseconds(20));
}

// The alerts shown while it lives (the presenter runs on the main thread).
class AlertRecorder {
public:
    struct Alert {
        QString message;
        QString informativeText;
        QString button;
    };

    AlertRecorder()
    {
        // Alerts queued by earlier work are not this recorder's.
        drainMainQueue();
        ZRSQLiteDatabase::setIntegrityAlertPresenter(
            [this](const QString& message, const QString& informativeText, const QString& button) {
                const std::lock_guard lock(m_mutex);
                m_alerts.push_back({message, informativeText, button});
            });
    }
    ~AlertRecorder() { ZRSQLiteDatabase::setIntegrityAlertPresenter({}); }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    std::vector<Alert> alerts()
    {
        const std::lock_guard lock(m_mutex);
        return m_alerts;
    }
    // Spins the main loop until an alert came (or the time is up).
    std::vector<Alert> waitForAlerts()
    {
        zr::test::runMainLoopUntil([this] { return !alerts().empty(); });
        return alerts();
    }

private:
    std::mutex m_mutex;
    std::vector<Alert> m_alerts;
};

// Points temporary folders into the test's home (so that leftovers show)
// from redirectTemporaryFolder() to restoreTemporaryFolder().
class TemporaryFolderInHomeTest : public ::testing::Test {
protected:
    void redirectTemporaryFolder()
    {
        m_previousTemp = qgetenv("TMPDIR");
        m_hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        QDir().mkpath(temporaryFolder());
        qputenv("TMPDIR", QFile::encodeName(temporaryFolder()));
    }
    void restoreTemporaryFolder()
    {
        if (m_hadTemp)
            qputenv("TMPDIR", m_previousTemp);
        else
            qunsetenv("TMPDIR");
    }

    static QString temporaryFolder() { return homePath(QStringLiteral("tmp")); }
    // What is left in the temporary folder.
    static QStringList temporaryLeftovers()
    {
        return QDir(temporaryFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QByteArray m_previousTemp;
    bool m_hadTemp = false;
};

// Puts the tool path and the rebuild's time limit back after a test, and
// points temporary folders into the test's home so that leftovers show.
class IntegrityTest : public TemporaryFolderInHomeTest {
protected:
    void SetUp() override { redirectTemporaryFolder(); }
    void TearDown() override
    {
        // Alerts of this test are shown (logged) before the next test starts.
        drainMainQueue();
        ZRRoundTripDump::setDefaultToolPath({});
        ZRSQLiteDatabase::setRebuildTimeout(300);
        ZRSQLiteDatabase::setRowCountTimeLimit(120);
        restoreTemporaryFolder();
    }
};

} // namespace zr::test::integrity
