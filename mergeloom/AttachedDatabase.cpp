/*
 * Ties an SQLite attachment to an object's lifetime: the constructor attaches or throws, and the
 * destructor detaches unless an earlier detach() succeeded.
 */
#include "mergeloom/AttachedDatabase.h"

#include "mergeloom/Log.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"

namespace trigger {

AttachedDatabase::AttachedDatabase(sqlite3pp::database& db, const std::string& path, std::string alias)
    : db_(db)
    , alias_(std::move(alias))
{
    // Both the path and the alias are bound: a remote file name must not become SQL.
    sqlite3pp::command attach(db_, "ATTACH DATABASE ? AS ?");
    attach.bind_all(path, alias_);
    if (attach.execute() != 0) {
        throw sqlite3pp::database_error("failed to attach " + path, db_.handle());
    }
    attached_ = true;
}

AttachedDatabase::~AttachedDatabase()
{
    detach();
}

bool AttachedDatabase::detach()
{
    if (!attached_) {
        return true;
    }
    // The destructor calls this, and an exception leaving a destructor would end the program, so
    // errors become a log line and false.
    try {
        sqlite3pp::command detach(db_, "DETACH DATABASE ?");
        detach.bind_all(alias_);
        if (detach.execute() != 0) {
            TRIGGER_ERROR("failed to detach " << alias_ << ": " << db_.error_msg());
            return false;
        }
    } catch (const std::exception& error) {
        TRIGGER_ERROR("failed to detach " << alias_ << ": " << error.what());
        return false;
    }
    // Cleared only on success: after a refusal, a later call or the destructor tries again.
    attached_ = false;
    return true;
}

} // namespace trigger
