#pragma once

#include <string>

struct sqlite3;

namespace sqlite3pp {

// One SQLite connection. Either owns its handle (opened from a path, closed by the
// destructor or disconnect) or borrows one that the caller keeps open and closes.
class database {
public:
    // Opens read-write, creating the file when missing; throws database_error
    // ("can't connect database") when SQLite cannot open it.
    explicit database(const std::string& path);
    // Opens with the given sqlite3_open_v2 flags (SQLITE_OPEN_READONLY ...).
    database(const std::string& path, int flags);
    // Wraps a connection that stays the caller's: disconnect and the destructor leave it open.
    static database borrow(sqlite3* handle);

    database(database&& other) noexcept;
    database& operator=(database&& other) noexcept;
    database(const database&) = delete;
    database& operator=(const database&) = delete;
    ~database();

    // Closes an owned handle; answers SQLite's result code (0 when closed or borrowed).
    int disconnect();

    sqlite3* handle() const noexcept { return db_; }
    int error_code() const;
    std::string error_msg() const;

    // Runs every statement of the text without bindings; answers SQLite's result code.
    int execute(const std::string& sql);
    // The same, throwing database_error with SQLite's message when it fails.
    void execute_or_throw(const std::string& sql);
    bool in_transaction() const;
    long long last_insert_rowid() const;
    int changes() const;

private:
    database(sqlite3* handle, bool owned) noexcept;

    sqlite3* db_ = nullptr;
    bool owned_ = false;
};

} // namespace sqlite3pp
