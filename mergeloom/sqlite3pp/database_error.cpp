/*
 * Builds a SQLite failure from a given code or from the handle's current error, which must be read
 * before another call replaces it.
 */
#include "mergeloom/sqlite3pp/database_error.h"

#include <sqlite3.h>

namespace sqlite3pp {

database_error::database_error(const std::string& message, int code)
    : std::runtime_error(message)
    , code_(code)
{ }

database_error::database_error(const std::string& context, sqlite3* handle)
    : std::runtime_error(context + ": " + (handle ? sqlite3_errmsg(handle) : "no database handle"))
    , code_(handle ? sqlite3_extended_errcode(handle) : SQLITE_MISUSE)
{ }

} // namespace sqlite3pp
