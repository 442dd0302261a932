#pragma once

#include "mergeloom/sqlite3pp/statement.h"

#include <string>

namespace sqlite3pp {

// A prepared statement run for its effect.
class command : public statement {
public:
    command(database& db, const std::string& sql);

    // Steps the first statement once from its start: 0 when it finished, else SQLite's result code.
    int execute();
    // The same, throwing database_error with SQLite's message when it did not finish.
    void execute_or_throw();
    // Runs the first statement (with its bindings), then every further statement of the text in turn;
    // stops at the first failure and answers its result code, else 0.
    int execute_all();
    // Resets the statement so that it holds no lock and can run again.
    void finish();
};

} // namespace sqlite3pp
