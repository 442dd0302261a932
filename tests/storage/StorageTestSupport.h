#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRLog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zr::test::storage {

// A database file path inside the test's own temporary home.
inline QString databasePath(const QString& name = QStringLiteral("test.db"))
{
    return QDir(zr::test::testHomePath()).filePath(name);
}

// An open connection on a fresh file.
inline std::shared_ptr<ZRSQLiteDatabase> openDatabase(
    const QString& path = databasePath(), const QString& journalMode = ZRSQLiteJournalModeWAL)
{
    auto database = ZRSQLiteDatabase::databaseWithPath(path);
    EXPECT_TRUE(database->openUsingJournalMode(journalMode));
    return database;
}

struct CommandLineResult {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the sqlite3 command-line tool on the file with the SQL on its standard
// input, so the tool reads exactly what the layer wrote.
inline CommandLineResult runSqlite3(const QString& path, const QString& sql, const QStringList& options = {})
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), options + QStringList{path});
    CommandLineResult result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(sql.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(30000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

// Collects the log lines written while it lives.
class CapturedLog {
public:
    CapturedLog()
    {
        zr::log::setSink([this](ZRLogFlag, const QString& line) {
            const std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~CapturedLog() { zr::log::setSink({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines()
    {
        zr::log::flush();
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& text)
    {
        for (const QString& line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace zr::test::storage
