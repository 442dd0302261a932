#pragma once

namespace sqlite3pp {
class database;
}

namespace trigger {

// One SQLite transaction: begun by the constructor, rolled back by the destructor
// unless committed.
class Transaction {
public:
    enum class Mode { Deferred, Immediate };

    // Throws sqlite3pp::database_error when the transaction cannot begin.
    explicit Transaction(sqlite3pp::database& db, Mode mode = Mode::Immediate);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Throws sqlite3pp::database_error when the commit fails; the transaction is then rolled back.
    void commit();
    void rollback();
    bool isOpen() const { return open_; }

private:
    sqlite3pp::database& db_;
    bool open_ = false;
};

} // namespace trigger
