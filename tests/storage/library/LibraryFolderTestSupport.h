#pragma once

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <optional>
#include <sys/time.h>

// Library database files and folders for the tests of library locations,
// checkpoints and properties, written with SQLite directly so that the code
// under test is the only reader.
namespace zr::test::library {

// Two library identifiers of the shape the shared folder uses.
inline const QString globalID = QStringLiteral("6E1F0C52-7C4B-4F55-9C1E-1B6B2B0C3D11");
inline const QString otherGlobalID = QStringLiteral("0A3C2E9B-5D41-4E7A-8B6F-22F7A6D0E4C9");

using zr::test::homePath;

inline void makeFolder(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files and folders alike.
inline void setModificationDate(const QString& path, qint64 secondsSince1970)
{
    const timeval times[2] = {{static_cast<time_t>(secondsSince1970), 0}, {static_cast<time_t>(secondsSince1970), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

inline void captureOff(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int(context, 0);
}

inline void nullResult(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

// Runs the statements on the file (created, with its folder, when missing).
// The fixture's own connection has the functions that capture triggers call,
// with capture off.
inline void runSQL(const QString& path, const QString& sql)
{
    QDir().mkpath(QFileInfo(path).path());
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    sqlite3_create_function_v2(
        handle, "enableTransactionLog", 0, SQLITE_UTF8, nullptr, captureOff, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "device", 0, SQLITE_UTF8, nullptr, nullResult, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "dbRevision", 0, SQLITE_UTF8, nullptr, nullResult, nullptr, nullptr, nullptr);
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    const QString error = message ? QString::fromUtf8(message) : QString();
    sqlite3_free(message);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << error.toStdString();
}

// The first column of the first row, or none for no row or NULL.
inline std::optional<QString> queryText(const QString& path, const QString& sql)
{
    sqlite3* handle = nullptr;
    std::optional<QString> result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return result;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    } else {
        ADD_FAILURE() << sqlite3_errmsg(handle);
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return result;
}

inline int queryCount(const QString& path, const QString& sql)
{
    return queryText(path, sql).value_or(QStringLiteral("-1")).toInt();
}

// The metadata tables of a library database. From schema version 3 on,
// Metadata rows carry a uuid; the capture triggers record metadata changes
// while enableTransactionLog() answers 1, so the file can only be written
// over a connection that has the three trigger functions.
inline void makeLibraryDatabase(const QString& path, const QString& globalID = {}, int schemaVersion = 3)
{
    QDir().mkpath(QFileInfo(path).path());
    const bool withUUID = schemaVersion >= 3;
    QString sql = withUUID
        ? QStringLiteral("CREATE TABLE Metadata (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE, key TEXT, value TEXT, "
                         "data BLOB);")
        : QStringLiteral("CREATE TABLE Metadata (ROWID INTEGER PRIMARY KEY, key TEXT, value TEXT, data BLOB);");
    sql += QStringLiteral(
        "CREATE TABLE LocalMetadata (ROWID INTEGER PRIMARY KEY, uuid TEXT, key TEXT, value TEXT, data BLOB);"
        "CREATE TABLE changeLog (ROWID INTEGER PRIMARY KEY, modTable TEXT, modColumn TEXT, device TEXT, "
        "dbRevision TEXT);"
        "CREATE TRIGGER Metadata_inserted AFTER INSERT ON Metadata WHEN enableTransactionLog() = 1 BEGIN "
        "INSERT INTO changeLog (modTable, device, dbRevision) VALUES ('Metadata', device(), dbRevision()); END;"
        "CREATE TRIGGER Metadata_value_updated AFTER UPDATE OF value ON Metadata WHEN enableTransactionLog() = 1 BEGIN "
        "INSERT INTO changeLog (modTable, modColumn, device, dbRevision) VALUES ('Metadata', 'value', device(), "
        "dbRevision()); END;");
    QString rows = QStringLiteral("INSERT INTO Metadata (%1key, value) VALUES (%2'schema_version', '%3');")
                       .arg(withUUID ? QStringLiteral("uuid, ") : QString(),
                           withUUID ? QStringLiteral("'SCHEMA-ROW', ") : QString())
                       .arg(schemaVersion);
    if (!globalID.isEmpty())
        rows += QStringLiteral("INSERT INTO Metadata (%1key, value) VALUES (%2'library_global_id', '%3');")
                    .arg(withUUID ? QStringLiteral("uuid, ") : QString(),
                        withUUID ? QStringLiteral("'GLOBAL-ROW', ") : QString(), globalID);
    runSQL(path, sql + rows);
}

// Points the system temporary folder somewhere else while it lives.
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const QString& folder)
    {
        if (const char* previous = std::getenv("TMPDIR"))
            m_previous = QByteArray(previous);
        QDir().mkpath(folder);
        setenv("TMPDIR", QFile::encodeName(folder).constData(), 1);
    }
    ~TemporaryFolderOverride()
    {
        if (m_previous)
            setenv("TMPDIR", m_previous->constData(), 1);
        else
            unsetenv("TMPDIR");
    }
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

private:
    std::optional<QByteArray> m_previous;
};

} // namespace zr::test::library
