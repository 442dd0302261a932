#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ZRError;
class ZRSQLiteDatabase;
struct sqlite3;
struct sqlite3_stmt;

// One prepared statement of one connection. The connection caches one per SQL
// text and every caller of that text shares it; each use (bind, step, reset)
// holds the statement's own lock, so one caller at a time uses it while
// different texts run side by side.
//
// Methods whose names begin with an underscore may only be called from inside a
// use.
class ZRSQLiteStatement : public std::enable_shared_from_this<ZRSQLiteStatement> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // The cached statement for the text, or a newly prepared one that enters the
    // cache; null when the text cannot be prepared.
    static std::shared_ptr<ZRSQLiteStatement> statementForQuery(
        const QString& query, const std::shared_ptr<ZRSQLiteDatabase>& database);

    // A statement prepared on the database's current connection when possible
    // (see statementHandle()); it does not enter the cache.
    static std::shared_ptr<ZRSQLiteStatement> create(
        const QString& query, const std::shared_ptr<ZRSQLiteDatabase>& database);

    ZRSQLiteStatement(Passkey, const QString& query, const std::shared_ptr<ZRSQLiteDatabase>& database);
    ~ZRSQLiteStatement();
    ZRSQLiteStatement(const ZRSQLiteStatement&) = delete;
    ZRSQLiteStatement& operator=(const ZRSQLiteStatement&) = delete;

    // Trimmed and lower-cased, a text beginning "select" reads, one beginning
    // "pragma" is a pragma, anything else writes (WITH and EXPLAIN included).
    static ZRSQLiteStatementType SQLiteStatementTypeForQuery(const QString& query);

    bool reads() const { return m_type == ZRSQLiteStatementTypeRead; }
    bool writes() const { return m_type != ZRSQLiteStatementTypeRead; }
    bool pragma() const { return m_type == ZRSQLiteStatementTypePragma; }

    // Prepares the text on the connection, retrying while the database is busy;
    // null on failure (logged).
    sqlite3_stmt* prepareStatementForSQL(const QString& sql);

    // Run the block under the statement's lock: `useSilently` only that, `use`
    // marks the statement in use, `registeredUse` also counts the use and resets
    // the statement afterwards.
    void useSilently(const std::function<void()>& block);
    void use(const std::function<void()>& block);
    void registeredUse(const std::function<void()>& block);

    // Binds the arguments to the placeholders in order. NO without a prepared
    // statement, or when fewer arguments are given than the text has placeholders.
    bool _bindArguments(const QVariantList& arguments);
    // Binds one value to a 1-based placeholder by its kind (see the .cpp).
    void bindObject(const QVariant& object, int column);

    // Steps once, re-preparing after a schema change or a reopened connection and
    // retrying while busy. YES when a row is available.
    bool _step();

    // Runs a statement that produces no rows. YES when it ran to completion; on
    // failure `error` gets a ZRSQLiteDatabaseErrorDomain error.
    bool executeWithArguments(const QVariantList& arguments, ZRError* error);
    // The same without the access hooks, inside a use; answers the SQLite code.
    int _executeWithArguments(const QVariantList& arguments, ZRError* error);

    void _reset();
    bool _close();
    static bool _finalize(ZRSQLiteStatement& statement);
    // Finalizes the prepared statement (also done on destruction).
    void cleanup();

    // Result column names in column order.
    QStringList columnNameToIndexMap();
    // Position of the first column of that name, or -1.
    int _columnIndexForName(const QString& name);
    QString _columnNameForIndex(int index);
    // What a reader of the rows works out once from the result columns (the
    // loader's column plan), kept with the statement so that every result set
    // of this text shares it; dropped whenever the columns may have changed.
    // Read and kept inside a use.
    const std::shared_ptr<void>& _keptColumnPlan();
    void _keepColumnPlan(std::shared_ptr<void> plan);

    // The untrimmed, lower-cased text begins with "insert ".
    bool isInsertion() const;

    QString description() const;

    const QString& query() const { return m_query; }
    std::shared_ptr<ZRSQLiteDatabase> database() const { return m_database.lock(); }
    ZRSQLiteStatementType type() const { return m_type; }
    // Row id of the last insertion, ZRSQLiteNotFound when there was none or it failed.
    qint64 insertedRowID() const { return m_insertedRowID.load(); }
    qint64 useCount() const { return m_useCount.load(); }
    bool inUse() const { return m_inUse.load(); }
    QVariantList currentArguments() const;
    sqlite3_stmt* statementHandle() const { return m_statementHandle; }
    sqlite3* db() const { return m_db; }
    // The SQLite code of the last step, for callers that must not read the
    // connection-wide code while other threads use the connection.
    int lastStepResult() const { return m_lastStepResult.load(); }

private:
    class DatabaseInUse;
    ZRSQLiteDatabase* databaseInUse(std::shared_ptr<ZRSQLiteDatabase>& holder) const;
    bool needsPreparing(const ZRSQLiteDatabase* database) const;
    bool prepareAgain();
    int stepWithBusyRetries(const ZRSQLiteDatabase* database, const char* busyMessage, bool* gaveUp);

    QStringList m_columnNames;
    bool m_columnNamesBuilt = false;
    int m_columnNamesReprepareCount = 0;
    std::shared_ptr<void> m_keptColumnPlan;
    std::atomic<bool> m_inUse{false};
    const QString m_query;
    std::weak_ptr<ZRSQLiteDatabase> m_database;
    // The connection while a use holds it (set and read under the use lock).
    ZRSQLiteDatabase* m_databaseInUse = nullptr;
    const ZRSQLiteStatementType m_type;
    const bool m_isInsertion;
    // Neither a query nor a row change (nor a pragma, which is judged when it
    // runs): DDL, savepoints, transaction ends... whose run may leave the
    // connection's kept schema cookie stale.
    const bool m_mayChangeSchema;
    std::atomic<qint64> m_insertedRowID{ZRSQLiteNotFound};
    std::atomic<qint64> m_useCount{0};
    std::mutex m_useLock;
    QVariantList m_currentArguments;
    // The bytes of the texts and data bound, which SQLite reads in place
    // until they are bound again or the statement is finalized.
    QList<QByteArray> m_boundBytes;
    sqlite3_stmt* m_statementHandle = nullptr;
    sqlite3* m_db = nullptr;
    quint64 m_generation = 0;
    std::atomic<int> m_lastStepResult{0};
};
