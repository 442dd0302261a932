/*
 * Prepares the first statement of a text, owns it until destruction and binds its parameters. The
 * typed bind overloads wrap their argument in a value and end in the overload that takes one,
 * where a failure becomes an exception. The database object is held by reference and must outlive
 * the statement.
 */
#include "mergeloom/sqlite3pp/statement.h"

#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"

#include <sqlite3.h>

namespace sqlite3pp {

statement::statement(database& db, const std::string& sql)
    : db_(db)
{
    if (!db.handle()) {
        throw database_error("no database handle", SQLITE_MISUSE);
    }
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        throw database_error("failed to prepare \"" + sql + "\"", db.handle());
    }
    if (tail) {
        // tail points into the caller's string, so the rest is copied: "A; B" leaves " B".
        tail_ = tail;
    }
}

statement::~statement()
{
    sqlite3_finalize(stmt_);
}

statement& statement::bind(int index, const value& v)
{
    // SQLite refuses an index outside the statement's parameters, and also a statement that has
    // been stepped and not yet reset.
    if (v.bind(stmt_, index) != SQLITE_OK) {
        throw database_error("failed to bind parameter " + std::to_string(index), db_.handle());
    }
    return *this;
}

statement& statement::bind(int index, const std::string& text)
{
    return bind(index, value(text));
}

statement& statement::bind(int index, const char* text)
{
    return text ? bind(index, value(std::string(text))) : bind(index, value());
}

statement& statement::bind(int index, std::int64_t number)
{
    return bind(index, value(number));
}

statement& statement::bind(int index, int number)
{
    return bind(index, value(number));
}

statement& statement::bind(int index, double number)
{
    return bind(index, value(number));
}

statement& statement::bind(int index, std::nullptr_t)
{
    return bind(index, value());
}

void statement::reset()
{
    // The result is ignored because it repeats the error of the last step.
    sqlite3_reset(stmt_);
}

void statement::clear_bindings()
{
    sqlite3_clear_bindings(stmt_);
}

} // namespace sqlite3pp
