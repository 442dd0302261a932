#pragma once

#include <string>

namespace sqlite3pp {
class database;
}

namespace trigger {

// A database file attached to a connection under an alias for as long as this object lives.
class AttachedDatabase {
public:
    // Throws sqlite3pp::database_error when SQLite refuses the attachment.
    AttachedDatabase(sqlite3pp::database& db, const std::string& path, std::string alias);
    AttachedDatabase(const AttachedDatabase&) = delete;
    AttachedDatabase& operator=(const AttachedDatabase&) = delete;
    ~AttachedDatabase();

    const std::string& alias() const { return alias_; }
    // Detaches now; answers false (and logs) when SQLite refuses.
    bool detach();

private:
    sqlite3pp::database& db_;
    std::string alias_;
    bool attached_ = false;
};

} // namespace trigger
