#pragma once

#include "mergeloom/sqlite3pp/value.h"

#include <cstdint>
#include <string>

struct sqlite3_stmt;

namespace sqlite3pp {

class database;

// A prepared statement of the first SQL statement of a text; the rest of the text
// is kept for command::execute_all. Parameters are numbered from 1.
class statement {
public:
    statement(database& db, const std::string& sql);
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;
    virtual ~statement();

    statement& bind(int index, const value& v);
    statement& bind(int index, const std::string& text);
    statement& bind(int index, const char* text);
    statement& bind(int index, std::int64_t number);
    statement& bind(int index, int number);
    statement& bind(int index, double number);
    statement& bind(int index, std::nullptr_t);
    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Args> statement& bind_all(const Args&... args)
    {
        int index = 1;
        (bind(index++, args), ...);
        return *this;
    }

    // Makes the statement ready to run again; bindings stay.
    void reset();
    void clear_bindings();
    sqlite3_stmt* handle() const noexcept { return stmt_; }
    database& owner() const noexcept { return db_; }

protected:
    database& db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string tail_;
};

} // namespace sqlite3pp
