/*
 * Opens, wraps and closes a SQLite connection and forwards calls to it. disconnect closes a handle
 * that openOrThrow made, but only forgets a borrowed one. A null db_ marks an object that was
 * disconnected or moved from; the methods that query or run SQL check for it and answer
 * SQLITE_MISUSE, a fixed text, false or 0 without calling SQLite.
 */
#include "mergeloom/sqlite3pp/database.h"

#include "mergeloom/sqlite3pp/database_error.h"

#include <sqlite3.h>

#include <utility>

namespace sqlite3pp {

namespace {

sqlite3* openOrThrow(const std::string& path, int flags)
{
    sqlite3* handle = nullptr;
    // Flags of 0 select sqlite3_open, which opens read-write and creates a missing file.
    const int rc
        = flags == 0 ? sqlite3_open(path.c_str(), &handle) : sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open hands out a handle even when it fails; it must still be closed.
        std::string message = "can't connect database";
        if (handle) {
            message += std::string(": ") + sqlite3_errmsg(handle);
            sqlite3_close(handle);
        }
        throw database_error(message, rc);
    }
    // From here on codes carry detail in their higher bits: a unique violation is 2067, not 19.
    // Masking with 0xff gives the basic code back (2067 & 0xff = 19). Borrowed handles keep the
    // setting their owner chose.
    sqlite3_extended_result_codes(handle, 1);
    return handle;
}

} // namespace

database::database(const std::string& path)
    : db_(openOrThrow(path, 0))
    , owned_(true)
{ }

database::database(const std::string& path, int flags)
    : db_(openOrThrow(path, flags))
    , owned_(true)
{ }

database::database(sqlite3* handle, bool owned) noexcept
    : db_(handle)
    , owned_(owned)
{ }

database database::borrow(sqlite3* handle)
{
    if (!handle) {
        throw database_error("no database handle", SQLITE_MISUSE);
    }
    return database(handle, false);
}

// The source is left null and not owning, so its destructor closes nothing. Statements refer to
// the database object they were made with and do not follow the move.
database::database(database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr))
    , owned_(std::exchange(other.owned_, false))
{ }

database& database::operator=(database&& other) noexcept
{
    if (this != &other) {
        disconnect();
        db_ = std::exchange(other.db_, nullptr);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

database::~database()
{
    disconnect();
}

int database::disconnect()
{
    int rc = SQLITE_OK;
    if (db_ && owned_) {
        rc = sqlite3_close(db_);
        if (rc != SQLITE_OK) {
            // Statements are still open; keep the handle so the caller can finish them and retry.
            return rc;
        }
    }
    db_ = nullptr;
    owned_ = false;
    return rc;
}

int database::error_code() const
{
    return db_ ? sqlite3_errcode(db_) : SQLITE_MISUSE;
}

std::string database::error_msg() const
{
    return db_ ? sqlite3_errmsg(db_) : "no database handle";
}

int database::execute(const std::string& sql)
{
    if (!db_) {
        return SQLITE_MISUSE;
    }
    // Execution stops at the first statement that fails; the effects of earlier ones stay unless a
    // surrounding transaction is rolled back.
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

void database::execute_or_throw(const std::string& sql)
{
    if (execute(sql) != SQLITE_OK) {
        throw database_error("failed to execute \"" + sql + "\"", db_);
    }
}

bool database::in_transaction() const
{
    // Autocommit is off between BEGIN and the end of the transaction. It comes back on when SQLite
    // rolls back by itself, which is how Transaction::rollback knows to skip its ROLLBACK.
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

long long database::last_insert_rowid() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int database::changes() const
{
    // Statements other than INSERT, UPDATE and DELETE leave this count as it was.
    return db_ ? sqlite3_changes(db_) : 0;
}

} // namespace sqlite3pp
