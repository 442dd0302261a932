#pragma once

#include "mergeloom/sqlite3pp/statement.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

namespace sqlite3pp {

// A prepared query; iterating from begin to end steps it row by row. begin runs the
// query afresh from its first row. Failures to step throw database_error.
class query : public statement {
public:
    class rows {
    public:
        explicit rows(sqlite3_stmt* statement)
            : stmt_(statement)
        { }
        int data_count() const;
        int column_type(int index) const;
        // The column's value as text, or nullopt for NULL.
        std::optional<std::string> get(int index) const;
        std::int64_t get_int64(int index) const;
        double get_double(int index) const;
        sqlite3pp::value get_value(int index) const;

    private:
        sqlite3_stmt* stmt_;
    };

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = rows;
        using difference_type = std::ptrdiff_t;
        using pointer = const rows*;
        using reference = const rows&;

        iterator() = default;
        explicit iterator(query* owner);
        iterator& operator++();
        const rows& operator*() const { return rows_; }
        const rows* operator->() const { return &rows_; }
        bool operator==(const iterator& other) const { return owner_ == other.owner_; }

    private:
        void step();
        query* owner_ = nullptr;
        rows rows_{nullptr};
    };

    query(database& db, const std::string& sql);

    int column_count() const;
    std::string column_name(int index) const;

    iterator begin();
    iterator end() { return {}; }
};

} // namespace sqlite3pp
