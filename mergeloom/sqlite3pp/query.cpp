/*
 * Steps a prepared query as an input range and reads the columns of its current row. Rows and
 * iterators hold no data of their own but share the query's one statement, so values must be
 * fetched before the next step and two loops over one query disturb each other. An iterator that
 * runs out clears owner_ and so equals end().
 */
#include "mergeloom/sqlite3pp/query.h"

#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"

#include <sqlite3.h>

namespace sqlite3pp {

int query::rows::data_count() const
{
    return sqlite3_data_count(stmt_);
}

int query::rows::column_type(int index) const
{
    return sqlite3_column_type(stmt_, index);
}

std::optional<std::string> query::rows::get(int index) const
{
    // The text is asked for before its size, because this call may convert the value and the byte
    // count must be that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (!text) {
        return std::nullopt;
    }
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::int64_t query::rows::get_int64(int index) const
{
    return sqlite3_column_int64(stmt_, index);
}

double query::rows::get_double(int index) const
{
    return sqlite3_column_double(stmt_, index);
}

value query::rows::get_value(int index) const
{
    return value::column(stmt_, index);
}

query::iterator::iterator(query* owner)
    : owner_(owner)
    , rows_(owner->handle())
{
    // Stepping here puts begin() on the first row already, or makes it equal to end() when there
    // is none.
    step();
}

query::iterator& query::iterator::operator++()
{
    step();
    return *this;
}

void query::iterator::step()
{
    const int rc = sqlite3_step(owner_->handle());
    if (rc == SQLITE_ROW) {
        return;
    }
    query* finished = owner_;
    owner_ = nullptr;
    if (rc != SQLITE_DONE) {
        database_error error("failed to step query \"" + std::string(sqlite3_sql(finished->handle())) + "\"",
            finished->owner().handle());
        sqlite3_reset(finished->handle());
        throw error;
    }
    // Ends the run at once, so a finished query does not keep its read open. A loop left early
    // keeps it until reset, the next begin or the destructor.
    sqlite3_reset(finished->handle());
}

query::query(database& db, const std::string& sql)
    : statement(db, sql)
{ }

int query::column_count() const
{
    return sqlite3_column_count(stmt_);
}

std::string query::column_name(int index) const
{
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? name : "";
}

query::iterator query::begin()
{
    sqlite3_reset(stmt_);
    return iterator(this);
}

} // namespace sqlite3pp
