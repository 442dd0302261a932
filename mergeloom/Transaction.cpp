#include "mergeloom/Transaction.h"

#include "mergeloom/Log.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"

namespace trigger {

Transaction::Transaction(sqlite3pp::database& db, Mode mode)
    : db_(db)
{
    db_.execute_or_throw(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    open_ = true;
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    if (!open_) {
        return;
    }
    if (db_.execute("COMMIT") != 0) {
        const sqlite3pp::database_error error("failed to commit", db_.handle());
        rollback();
        throw error;
    }
    open_ = false;
}

void Transaction::rollback()
{
    if (!open_) {
        return;
    }
    open_ = false;
    // SQLite may already have rolled back by itself after some errors; then there is nothing to undo.
    if (db_.in_transaction() && db_.execute("ROLLBACK") != 0) {
        TRIGGER_ERROR("failed to roll back: " << db_.error_msg());
    }
}

} // namespace trigger
