/*
 * Runs prepared statements for their effect and reports SQLite's result code or throws it as
 * database_error. execute handles the statement prepared by the base class, and execute_all goes
 * on through tail_, the text left over after it.
 */
#include "mergeloom/sqlite3pp/command.h"

#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"

#include <sqlite3.h>

namespace sqlite3pp {

command::command(database& db, const std::string& sql)
    : statement(db, sql)
{ }

int command::execute()
{
    sqlite3_reset(stmt_);
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt_);
        return SQLITE_OK;
    }
    if (rc != SQLITE_ROW) {
        // The reset makes the extended code of the failed step the handle's current error.
        sqlite3_reset(stmt_);
    }
    // After SQLITE_ROW the statement is still open on its row until finish, another execute or the
    // destructor ends it; execute_or_throw counts that result as a failure.
    return rc;
}

void command::execute_or_throw()
{
    const int rc = execute();
    if (rc != SQLITE_OK) {
        throw database_error("failed to execute \"" + std::string(sqlite3_sql(stmt_)) + "\"", db_.handle());
    }
}

int command::execute_all()
{
    int rc = execute();
    if (rc != SQLITE_OK && rc != SQLITE_ROW) {
        return rc;
    }
    const char* rest = tail_.c_str();
    while (*rest) {
        sqlite3_stmt* next = nullptr;
        const char* nextTail = nullptr;
        rc = sqlite3_prepare_v2(db_.handle(), rest, -1, &next, &nextTail);
        if (rc != SQLITE_OK) {
            return rc;
        }
        if (!next) {
            // Only white space or comments were left.
            break;
        }
        // Later statements run without bindings and take a single step, so a SELECT among them
        // stops at its first row.
        rc = sqlite3_step(next);
        sqlite3_finalize(next);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            return rc;
        }
        rest = nextTail;
    }
    return SQLITE_OK;
}

void command::finish()
{
    sqlite3_reset(stmt_);
}

} // namespace sqlite3pp
