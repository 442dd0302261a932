/*
 * Keeps a full-text index of documents in one SQLite file and searches it. A document is a row of
 * the documents table, found by its URL, and its filtered text is a row of the terms table under
 * the same id. Changes and lookups share one connection and take turns on the index's mutex, while
 * a search borrows a read-only connection from a pool and hands out matching ids in portions.
 * Stored text and queries go through the same term filter, so both agree on which words count.
 * Closing the index leaves searches already under way their connections, which are closed once
 * they are given back.
 */
#include "platform/searchindex/ZRFullTextIndex.h"

#include "platform/pdf/ZRPDFDocument.h"
#include "platform/text/ZRTextDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

#include <sqlite3.h>

#include <tuple>
#include <vector>

namespace zr::searchindex {

namespace {

// Raised when the file's layout changes in a way older readers cannot read.
constexpr int fileFormatVersion = 1;

// Nothing in the schema ties terms to documents: a terms rowid equals a documents id only because
// changes write both tables in one transaction. The tokenizer drops diacritics, so "café" and
// "cafe" are the same term.
const char* const schema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value);
CREATE TABLE documents(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, properties TEXT NOT NULL DEFAULT '{}',
                       term_count INTEGER NOT NULL DEFAULT 0);
CREATE VIRTUAL TABLE terms USING fts5(text, tokenize = 'unicode61 remove_diacritics 2');
)sql";

// The message is the one of the connection's latest failure, so this has to be called before
// anything else runs on that connection.
ZRError sqliteError(qint64 code, sqlite3* database, const QString& what)
{
    return ZRError(IndexErrorDomain, code,
                   QStringLiteral("%1: %2").arg(what, database ? QString::fromUtf8(sqlite3_errmsg(database))
                                                               : QStringLiteral("out of memory")));
}

// A prepared statement finalised when it goes out of scope.
class Statement {
public:
    // A failed preparation leaves a null statement. SQLite answers binding or stepping it with an
    // error code and ignores finalising it, so callers may bind first and test afterwards.
    Statement(sqlite3* database, const char* sql)
    {
        if (sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this returns.
        // Parameters are numbered from 1, result columns from 0.
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    int step() { return sqlite3_step(m_statement); }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

bool execute(sqlite3* database, const char* sql)
{
    return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3* openDatabase(const QString& path, int flags)
{
    sqlite3* database = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    // SQLite usually hands out a connection even when opening fails, and it must be closed;
    // closing null does nothing. The error text goes with it, so callers word their own message.
    if (sqlite3_open_v2(encoded.constData(), &database, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return nullptr;
    }
    // Lets a statement wait a while for another process's lock instead of failing at once.
    sqlite3_busy_timeout(database, busyTimeoutMs);
    sqlite3_extended_result_codes(database, 1);
    return database;
}

// One change: BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through a change. Callers must test begun() before writing.
    explicit Transaction(sqlite3* database)
        : m_database(database)
        , m_begun(execute(database, "BEGIN IMMEDIATE"))
    { }
    // Covers the early returns. Statements declared after the transaction are destroyed before it,
    // so they are finalised by the time the rollback runs.
    ~Transaction()
    {
        if (m_begun && !m_committed)
            execute(m_database, "ROLLBACK");
    }
    bool begun() const { return m_begun; }
    // The assignment is intended: a failed COMMIT leaves m_committed false, and the destructor
    // then rolls back.
    bool commit() { return m_committed = execute(m_database, "COMMIT"); }

private:
    sqlite3* m_database;
    bool m_begun;
    bool m_committed = false;
};

// Values JSON has no type for do not come back as they went in: a date, for instance, is read
// again as text.
QString jsonText(const QVariantMap& properties)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact));
}

// Decides by the first five bytes, whatever the file is called; a shorter or unreadable file is no
// PDF.
bool isPDF(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(5) == "%PDF-";
}

} // namespace

// Read-only connections, each with its search statement prepared, lent to
// one search at a time so that a search costs neither an opening nor a
// preparation; a few are kept between searches.
class ReadConnectionPool {
public:
    // Opens nothing yet: connections are made by take() when none is idle.
    explicit ReadConnectionPool(QString path)
        : m_path(std::move(path))
    { }
    // The index and its searches share the pool, so this runs when the last of them lets go, and
    // no lock is needed. Lent connections are not in the list.
    ~ReadConnectionPool()
    {
        for (const auto& [database, statement] : m_idle) {
            sqlite3_finalize(statement);
            sqlite3_close(database);
        }
    }

    // On success the caller owns the pair until it passes both to give(). On failure *database is
    // null, which the Search destructor takes as nothing to give back.
    bool take(sqlite3** database, sqlite3_stmt** statement, ZRError* error)
    {
        {
            // The lock covers only the list. Opening and preparing happen outside it, so a slow
            // opening does not hold up other searches.
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::tie(*database, *statement) = m_idle.back();
                m_idle.pop_back();
                return true;
            }
        }
        *database = openDatabase(m_path, SQLITE_OPEN_READONLY);
        if (!*database) {
            zrSetError(error, ZRError(IndexErrorDomain, IndexErrorRead, QStringLiteral("Could not read %1.").arg(m_path)));
            return false;
        }
        if (sqlite3_prepare_v2(*database, "SELECT rowid FROM terms WHERE terms MATCH ?1", -1, statement, nullptr)
            != SQLITE_OK) {
            // The error is built before the connection is closed, as its message is read from
            // there.
            zrSetError(error, sqliteError(IndexErrorRead, *database, QStringLiteral("Could not search")));
            sqlite3_close(*database);
            *database = nullptr;
            return false;
        }
        return true;
    }

    void give(sqlite3* database, sqlite3_stmt* statement)
    {
        // Resetting ends the statement's read transaction. An idle connection left inside one
        // would hold an old view of the file and keep the log from being written back completely.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        {
            const std::lock_guard lock(m_mutex);
            // With four pairs idle, a fifth given back is closed, as is any that returns after
            // close().
            if (!m_closed && m_idle.size() < maximumIdle) {
                m_idle.emplace_back(database, statement);
                return;
            }
        }
        // The statement goes first: sqlite3_close() refuses to close a connection that still has
        // one.
        sqlite3_finalize(statement);
        sqlite3_close(database);
    }

    // Takes the idle pairs out under the lock and closes them outside it. Pairs still lent are
    // left alone; m_closed makes give() close them on return.
    void close()
    {
        std::vector<std::pair<sqlite3*, sqlite3_stmt*>> idle;
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
            idle.swap(m_idle);
        }
        for (const auto& [database, statement] : idle) {
            sqlite3_finalize(statement);
            sqlite3_close(database);
        }
    }

private:
    static constexpr std::size_t maximumIdle = 4;
    const QString m_path;
    std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::pair<sqlite3*, sqlite3_stmt*>> m_idle;
};

// Works after the index itself is gone, because the search holds its own share of the pool.
Search::~Search()
{
    sqlite3* database = nullptr;
    {
        // A cancel from now on has nothing to interrupt.
        const std::lock_guard lock(m_cancelMutex);
        // The pointer must be cleared before give(): the connection may be lent out again
        // immediately, and a late cancel() would then interrupt somebody else's search.
        database = m_database;
        m_database = nullptr;
    }
    if (database)
        m_pool->give(database, m_statement);
}

void Search::cancel()
{
    // The flag is set before the interrupt because sqlite3_interrupt() only stops a statement that
    // is running. A cancel that falls between two calls of findMatches() is noticed through the
    // flag alone.
    m_cancelled = true;
    const std::lock_guard lock(m_cancelMutex);
    if (m_database)
        sqlite3_interrupt(m_database);
}

// Appends up to maximumCount ids and answers true while there may be more. False means the end,
// and only a failure or a cancel also sets the error. Ids found before a false answer stay in the
// list. With three matches and a maximum of 3, the first call gives three ids and true, the second
// none and false.
bool Search::findMatches(qsizetype maximumCount, std::chrono::nanoseconds budget, QList<qint64>* ids, ZRError* error)
{
    if (m_cancelled) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorCancelled, QStringLiteral("The search was cancelled.")));
        return false;
    }
    // A query that can match nothing has no statement and ends here, without an error.
    if (m_done || !m_statement)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    qsizetype found = 0;
    while (found < maximumCount) {
        const int status = sqlite3_step(m_statement);
        if (status == SQLITE_ROW) {
            ids->append(sqlite3_column_int64(m_statement, 0));
            ++found;
            // The time is checked only after a match, so even a budget of zero yields one id if
            // there is one. A single long step is not cut short by the budget.
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            continue;
        }
        // Whatever is not a row ends the search for good. Stepping a finished statement again
        // would restart the query and deliver the same ids twice.
        m_done = true;
        if (status == SQLITE_DONE)
            return false;
        if (m_cancelled || status == SQLITE_INTERRUPT) {
            zrSetError(error, ZRError(IndexErrorDomain, IndexErrorCancelled, QStringLiteral("The search was cancelled.")));
        } else {
            zrSetError(error, sqliteError(IndexErrorRead, m_database, QStringLiteral("The search failed")));
        }
        return false;
    }
    // A cancel may arrive after the last row was fetched, when there is no running step left to
    // interrupt.
    if (m_cancelled) {
        m_done = true;
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorCancelled, QStringLiteral("The search was cancelled.")));
        return false;
    }
    return true;
}

Index::~Index()
{
    close();
}

// Does the work of both create() and open(); properties matter only when creating, as an existing
// file brings its own.
std::unique_ptr<Index> Index::openConnection(const QString& path, const QString& name, bool creating,
                                             const IndexProperties& properties, ZRError* error)
{
    const int flags = SQLITE_OPEN_READWRITE | (creating ? SQLITE_OPEN_CREATE : 0);
    if (!creating && !QFileInfo(path).isFile()) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorOpen, QStringLiteral("No index file at %1.").arg(path)));
        return nullptr;
    }
    sqlite3* database = openDatabase(path, flags);
    if (!database) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorOpen, QStringLiteral("Could not open %1.").arg(path)));
        return nullptr;
    }
    // From here on the index owns the connection, so a failing return closes it through the
    // destructor. The error is made before that, while the connection is still open.
    std::unique_ptr<Index> index(new Index);
    index->m_database = database;
    index->m_readers = std::make_shared<ReadConnectionPool>(path);
    index->m_path = path;
    index->m_name = name;
    auto fail = [&](const QString& what) -> std::unique_ptr<Index> {
        zrSetError(error, sqliteError(IndexErrorOpen, database, what.arg(path)));
        return nullptr;
    };
    // The log mode is kept in the file, so every process that opens it shares it.
    if (!execute(database, "PRAGMA journal_mode=WAL"))
        return fail(QStringLiteral("Could not open %1"));
    if (creating) {
        // Tables and settings are committed together, so another process never finds an index
        // without its name or format.
        Transaction transaction(database);
        if (!transaction.begun() || !execute(database, schema))
            return fail(QStringLiteral("Could not create an index in %1"));
        QJsonArray stopWords;
        for (const QString& word : properties.stopWords)
            stopWords.append(word);
        Statement insert(database, "INSERT INTO meta(key, value) VALUES (?1, ?2)");
        const QList<std::pair<QString, QString>> rows{
            {QStringLiteral("name"), name},
            {QStringLiteral("format"), QString::number(fileFormatVersion)},
            {QStringLiteral("minimumTermLength"), QString::number(properties.minimumTermLength)},
            {QStringLiteral("stopWords"), QString::fromUtf8(QJsonDocument(stopWords).toJson(QJsonDocument::Compact))},
        };
        for (const auto& [key, value] : rows) {
            // A statement that has run must be reset before it takes new values; on the first
            // round this does nothing.
            sqlite3_reset(insert.get());
            insert.bind(1, key);
            insert.bind(2, value);
            if (insert.step() != SQLITE_DONE)
                return fail(QStringLiteral("Could not create an index in %1"));
        }
        if (!transaction.commit())
            return fail(QStringLiteral("Could not create an index in %1"));
        index->m_properties = properties;
    } else {
        Statement read(database, "SELECT key, value FROM meta");
        if (!read)
            return fail(QStringLiteral("%1 is no index file"));
        QVariantMap meta;
        int status;
        while ((status = read.step()) == SQLITE_ROW)
            meta.insert(read.text(0), read.text(1));
        // The loop also ends on a read error, and settings read only in part must not pass for the
        // whole.
        if (status != SQLITE_DONE)
            return fail(QStringLiteral("%1 is no index file"));
        // A missing entry converts to 0, which is not the version either, so a file without one is
        // refused.
        if (meta.value(QStringLiteral("format")).toInt() != fileFormatVersion) {
            zrSetError(error, ZRError(IndexErrorDomain, IndexErrorOpen,
                                      QStringLiteral("%1 is no index file of a known format.").arg(path)));
            return nullptr;
        }
        if (meta.value(QStringLiteral("name")).toString() != name) {
            zrSetError(error, ZRError(IndexErrorDomain, IndexErrorOpen,
                                      QStringLiteral("%1 holds no index named \"%2\".").arg(path, name)));
            return nullptr;
        }
        bool valid = false;
        index->m_properties.minimumTermLength = meta.value(QStringLiteral("minimumTermLength")).toInt(&valid);
        // A missing or non-numeric length falls back to 2.
        if (!valid)
            index->m_properties.minimumTermLength = 2;
        // Text that is no JSON array gives an empty one, and with it no stop words.
        const QJsonDocument words = QJsonDocument::fromJson(meta.value(QStringLiteral("stopWords")).toString().toUtf8());
        for (const QJsonValue& word : words.array())
            index->m_properties.stopWords.append(word.toString());
        // A damaged full-text table shows here rather than at the first change.
        Statement probe(database, "SELECT count(*) FROM documents");
        if (!probe || probe.step() != SQLITE_ROW)
            return fail(QStringLiteral("%1 is damaged"));
    }
    // Built last because it needs the settings. For an existing file these are the stored ones, so
    // new text and queries are filtered as the file's settings say.
    index->m_filter = std::make_unique<TermFilter>(index->m_properties.minimumTermLength, index->m_properties.stopWords);
    return index;
}

std::unique_ptr<Index> Index::create(const QString& path, const QString& name, const IndexProperties& properties,
                                     ZRError* error)
{
    // exists() follows links and is false for a link whose target is missing, hence the second
    // test.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorExists, QStringLiteral("%1 already exists.").arg(path)));
        return nullptr;
    }
    std::unique_ptr<Index> index = openConnection(path, name, true, properties, error);
    if (!index) {
        // The failed index has closed its connection by now. The path was free at the start, so
        // what is removed are the database and the two side files SQLite keeps in this log mode.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    }
    return index;
}

std::unique_ptr<Index> Index::open(const QString& path, const QString& name, ZRError* error)
{
    return openConnection(path, name, false, {}, error);
}

// Needs no lock: the properties are filled in before the index is handed out and not changed by
// the methods here.
IndexProperties Index::properties() const
{
    return m_properties;
}

// May be called repeatedly, and the destructor calls it again. Afterwards the changes fail with an
// error, and lookups answer 0 or an empty value.
void Index::close()
{
    const std::lock_guard lock(m_mutex);
    if (m_readers)
        m_readers->close();
    if (m_database) {
        sqlite3_close_v2(m_database);
        m_database = nullptr;
    }
}

bool Index::flush(ZRError* error)
{
    const std::lock_guard lock(m_mutex);
    if (!m_database) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorWrite, QStringLiteral("The index is closed.")));
        return false;
    }
    // The merge command joins parts of the full-text structure, with 500 as a rough limit in
    // pages. One flush is therefore bounded work and may leave some merging for the next.
    if (!execute(m_database, "INSERT INTO terms(terms, rank) VALUES('merge', 500)")) {
        zrSetError(error, sqliteError(IndexErrorWrite, m_database, QStringLiteral("Could not merge the index")));
        return false;
    }
    // A reader of another process may hold the log; what it holds is written
    // at a later flush.
    sqlite3_wal_checkpoint_v2(m_database, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // The checkpoint's result does not count: committed changes are already in the log, where
    // readers find them.
    return true;
}

// Adds the document or replaces its text. The text must have been through the filter already, as
// addText() does it; termCount is stored as given.
bool Index::addFilteredText(const QUrl& url, const QString& filteredText, qint64 termCount, ZRError* error)
{
    const std::lock_guard lock(m_mutex);
    auto fail = [&] {
        zrSetError(error, sqliteError(IndexErrorWrite, m_database,
                                      QStringLiteral("Could not add %1").arg(url.toString())));
        return false;
    };
    if (!m_database) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorWrite, QStringLiteral("The index is closed.")));
        return false;
    }
    Transaction transaction(m_database);
    if (!transaction.begun())
        return fail();
    // For a known URL the row is updated in place, so its id and stored properties survive, and
    // RETURNING gives the id in both cases. Adding a document with id 7 again yields 7, and terms
    // row 7 is then replaced.
    Statement upsert(m_database,
                     "INSERT INTO documents(url, term_count) VALUES (?1, ?2) "
                     "ON CONFLICT(url) DO UPDATE SET term_count = excluded.term_count RETURNING id");
    if (!upsert)
        return fail();
    // The encoded form is the key, and every lookup by URL must use the same one: a space is
    // stored as %20 and would not be found as a plain space.
    upsert.bind(1, url.toString(QUrl::FullyEncoded));
    upsert.bind(2, termCount);
    if (upsert.step() != SQLITE_ROW)
        return fail();
    const qint64 id = upsert.integer(0);
    // Runs the statement to its end, since a write still in progress would make the COMMIT fail.
    if (upsert.step() != SQLITE_DONE)
        return fail();
    // For a new document this deletes nothing and still ends in SQLITE_DONE.
    Statement removal(m_database, "DELETE FROM terms WHERE rowid = ?1");
    removal.bind(1, id);
    if (!removal || removal.step() != SQLITE_DONE)
        return fail();
    // A document without text gets no terms row. It is counted and can be looked up, but no search
    // finds it.
    if (!filteredText.isEmpty()) {
        Statement insert(m_database, "INSERT INTO terms(rowid, text) VALUES (?1, ?2)");
        insert.bind(1, id);
        insert.bind(2, filteredText);
        if (!insert || insert.step() != SQLITE_DONE)
            return fail();
    }
    // fail() reads the message before the transaction's destructor runs its ROLLBACK.
    return transaction.commit() || fail();
}

bool Index::addText(const QUrl& url, const QString& text, ZRError* error)
{
    // Filtering comes before addFilteredText() takes the lock, so a long text does not hold up
    // other users of the index.
    const QString filtered = m_filter->filteredText(text);
    return addFilteredText(url, filtered, m_filter->distinctTermCount(filtered), error);
}

bool Index::addFile(const QUrl& url, const QString& contentPath, ZRError* error)
{
    // contentPath lets the text come from another file than the one the URL names. A URL that is
    // not local and has no contentPath gives an empty path, and the document is added without
    // text.
    const QString path = contentPath.isEmpty() ? url.toLocalFile() : contentPath;
    QString text;
    // A file whose text cannot be read is still a document of the index.
    extractText(path, &text);
    return addText(url, text, error);
}

bool Index::remove(const QUrl& url, ZRError* error)
{
    const std::lock_guard lock(m_mutex);
    if (!m_database) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorWrite, QStringLiteral("The index is closed.")));
        return false;
    }
    auto fail = [&] {
        zrSetError(error, sqliteError(IndexErrorWrite, m_database,
                                      QStringLiteral("Could not remove %1").arg(url.toString())));
        return false;
    };
    Transaction transaction(m_database);
    if (!transaction.begun())
        return fail();
    // RETURNING yields the id of the deleted row, which is needed to find its text. An unknown URL
    // gives no row and ends directly in SQLITE_DONE.
    Statement removal(m_database, "DELETE FROM documents WHERE url = ?1 RETURNING id");
    removal.bind(1, url.toString(QUrl::FullyEncoded));
    if (!removal)
        return fail();
    const int status = removal.step();
    if (status == SQLITE_DONE) {
        // SQLite sees no error in deleting nothing, so the message is made here. The open
        // transaction is rolled back on return.
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorWrite,
                                  QStringLiteral("%1 is not in the index.").arg(url.toString())));
        return false;
    }
    if (status != SQLITE_ROW)
        return fail();
    // The id has to be read before the next step, which leaves the row.
    const qint64 id = removal.integer(0);
    if (removal.step() != SQLITE_DONE)
        return fail();
    Statement terms(m_database, "DELETE FROM terms WHERE rowid = ?1");
    terms.bind(1, id);
    if (!terms || terms.step() != SQLITE_DONE)
        return fail();
    return transaction.commit() || fail();
}

// Answers 0 for an unknown URL, a closed index or a failed read; the ids SQLite assigns here start
// at 1.
qint64 Index::documentID(const QUrl& url) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_database)
        return 0;
    Statement read(m_database, "SELECT id FROM documents WHERE url = ?1");
    read.bind(1, url.toString(QUrl::FullyEncoded));
    return read && read.step() == SQLITE_ROW ? read.integer(0) : 0;
}

QUrl Index::documentURL(qint64 documentID) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_database)
        return {};
    Statement read(m_database, "SELECT url FROM documents WHERE id = ?1");
    read.bind(1, documentID);
    // The URL was stored fully encoded, so it is parsed strictly, without attempts to correct it.
    return read && read.step() == SQLITE_ROW ? QUrl(read.text(0), QUrl::StrictMode) : QUrl();
}

// 0 can mean an unknown id as well as a document without terms.
qint64 Index::termCount(qint64 documentID) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_database)
        return 0;
    Statement read(m_database, "SELECT term_count FROM documents WHERE id = ?1");
    read.bind(1, documentID);
    return read && read.step() == SQLITE_ROW ? read.integer(0) : 0;
}

qint64 Index::documentCount() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_database)
        return 0;
    Statement read(m_database, "SELECT count(*) FROM documents");
    return read && read.step() == SQLITE_ROW ? read.integer(0) : 0;
}

// Replaces the whole map rather than merging into it. A single statement is its own transaction,
// so none is opened here.
bool Index::setProperties(const QUrl& url, const QVariantMap& properties, ZRError* error)
{
    const std::lock_guard lock(m_mutex);
    if (!m_database) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorWrite, QStringLiteral("The index is closed.")));
        return false;
    }
    Statement update(m_database, "UPDATE documents SET properties = ?2 WHERE url = ?1");
    update.bind(1, url.toString(QUrl::FullyEncoded));
    update.bind(2, jsonText(properties));
    if (!update || update.step() != SQLITE_DONE) {
        zrSetError(error, sqliteError(IndexErrorWrite, m_database, QStringLiteral("Could not store the properties")));
        return false;
    }
    // An update that matches no row still succeeds, so the count of changed rows tells whether the
    // URL is known. The lock keeps another change from altering the count in between.
    if (sqlite3_changes(m_database) == 0) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorWrite,
                                  QStringLiteral("%1 is not in the index.").arg(url.toString())));
        return false;
    }
    return true;
}

QVariantMap Index::documentProperties(qint64 documentID) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_database)
        return {};
    Statement read(m_database, "SELECT properties FROM documents WHERE id = ?1");
    read.bind(1, documentID);
    if (!read || read.step() != SQLITE_ROW)
        return {};
    // Stored text that does not parse as a JSON object gives an empty map.
    return QJsonDocument::fromJson(read.text(0).toUtf8()).object().toVariantMap();
}

// Answers in the order of the given ids, leaving out unknown ones and repeating repeated ones: for
// 9, 3, 9 with no document 3, the result is document 9 twice.
QList<Index::Document> Index::documents(const QList<qint64>& documentIDs) const
{
    QList<Document> found;
    if (documentIDs.isEmpty())
        return found;
    // The ids go in as one JSON array, so the statement is the same for any
    // number of them.
    QByteArray ids("[");
    for (const qint64 id : documentIDs) {
        // The size is 1 only before the first id, so 7 and 12 become "[7,12]".
        if (ids.size() > 1)
            ids += ',';
        ids += QByteArray::number(id);
    }
    ids += ']';
    // The query returns its rows once each and in no promised order, so they are collected by id
    // and put in order afterwards, outside the lock.
    QHash<qint64, Document> byID;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_database)
            return found;
        Statement read(m_database,
            "SELECT id, url, properties FROM documents WHERE id IN (SELECT value FROM json_each(?1))");
        if (!read)
            return found;
        sqlite3_bind_text(read.get(), 1, ids.constData(), int(ids.size()), SQLITE_TRANSIENT);
        while (read.step() == SQLITE_ROW) {
            const QString properties = read.text(2);
            byID.insert(read.integer(0),
                {read.integer(0), QUrl(read.text(1), QUrl::StrictMode),
                    properties.isEmpty() ? QVariantMap()
                                         : QJsonDocument::fromJson(properties.toUtf8()).object().toVariantMap()});
        }
    }
    found.reserve(byID.size());
    for (const qint64 id : documentIDs) {
        const auto it = byID.constFind(id);
        if (it != byID.cend())
            found.append(*it);
    }
    return found;
}

// Prepares a search without running it. The first findMatches() starts reading, and the search
// then keeps to the state of the index at that moment, whatever is changed meanwhile.
std::unique_ptr<Search> Index::search(const QString& query, ZRError* error) const
{
    std::optional<TranslatedQuery> translated = translateQuery(query, *m_filter, error);
    if (!translated)
        return nullptr;
    std::unique_ptr<Search> search(new Search);
    search->m_match = translated->match;
    // Such a search needs no connection; its findMatches() reports the end immediately.
    if (translated->matchesNothing())
        return search;
    // A connection of its own, so that cancelling interrupts this search only
    // and a long search holds no lock the changes need.
    if (!m_readers || !m_readers->take(&search->m_database, &search->m_statement, error))
        return nullptr;
    // Set only once a connection has been taken; the destructor uses the pool only when there is a
    // connection to return.
    search->m_pool = m_readers;
    const QByteArray match = translated->match.toUtf8();
    sqlite3_bind_text(search->m_statement, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
    return search;
}

// False means that the file could not be read. A file of a kind not handled, one that is too large
// or one that cannot be decoded answers true with empty text.
bool extractText(const QString& path, QString* text, ZRError* error)
{
    text->clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorExtract, QStringLiteral("%1 is no file.").arg(path)));
        return false;
    }
    // Comes before the type check, so a PDF is recognised under any file name.
    if (isPDF(path)) {
        ZRError pdfError;
        const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path, &pdfError);
        if (!document) {
            zrSetError(error, ZRError(IndexErrorDomain, IndexErrorExtract, pdfError.localizedDescription()));
            return false;
        }
        QStringList pages;
        for (int index = 0; index < document->pageCount(); ++index)
            pages.append(document->page(index)->text());
        *text = pages.join(QLatin1Char('\n'));
        return true;
    }
    static const QMimeDatabase types;
    // Inheritance covers formats based on plain text, such as source code, besides text/plain
    // itself.
    if (!types.mimeTypeForFile(info).inherits(QStringLiteral("text/plain")))
        return true;
    // An oversized file is left out entirely rather than indexed in part.
    if (info.size() > maximumTextFileSize)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        zrSetError(error, ZRError(IndexErrorDomain, IndexErrorExtract, file.errorString()));
        return false;
    }
    // The limit is repeated because the file may have grown since its size was taken.
    const std::optional<QString> decoded = zr::text::decodedText(file.read(maximumTextFileSize));
    if (decoded)
        *text = *decoded;
    return true;
}

} // namespace zr::searchindex
