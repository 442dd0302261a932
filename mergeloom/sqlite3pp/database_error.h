#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace sqlite3pp {

// A failure of SQLite, carrying SQLite's result code and message.
class database_error : public std::runtime_error {
public:
    explicit database_error(const std::string& message, int code = 1);
    // "<context>: <SQLite's message of the handle>", with the handle's result code.
    database_error(const std::string& context, sqlite3* handle);

    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace sqlite3pp
