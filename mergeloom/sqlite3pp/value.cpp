/*
 * Carries values between SQLite and C++ with their storage class kept: from and column read them,
 * bind writes them and text renders them as a string. NULL is the monostate alternative. Bytes are
 * copied in both directions, so a value stays usable after its row is gone and a bound parameter
 * after its value is gone.
 */
#include "mergeloom/sqlite3pp/value.h"

#include <sqlite3.h>

#include <cstdio>

namespace sqlite3pp {

value value::from(sqlite3_value* raw)
{
    switch (sqlite3_value_type(raw)) {
    case SQLITE_INTEGER:
        return value(static_cast<std::int64_t>(sqlite3_value_int64(raw)));
    case SQLITE_FLOAT:
        return value(sqlite3_value_double(raw));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(raw));
        return value(std::string(text, static_cast<size_t>(sqlite3_value_bytes(raw))));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(raw));
        const int size = sqlite3_value_bytes(raw);
        // For a blob of length zero SQLite gives a null pointer and size 0; the range is then
        // empty and the result is an empty blob, not NULL.
        return value(blob(bytes, bytes + size));
    }
    default:
        return value();
    }
}

// Columns count from 0, whereas the index given to bind counts from 1.
value value::column(sqlite3_stmt* statement, int index)
{
    return from(sqlite3_column_value(statement, index));
}

std::optional<std::string> value::text() const
{
    struct Visitor {
        std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
        std::optional<std::string> operator()(std::int64_t n) const { return std::to_string(n); }
        std::optional<std::string> operator()(double d) const
        {
            char buffer[64];
            // Seventeen significant digits let a double be read back exactly: 0.1 becomes
            // "0.10000000000000001". A whole number loses its point, so 2.0 gives "2", the same
            // text as the integer 2.
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
            return std::string(buffer);
        }
        std::optional<std::string> operator()(const std::string& s) const { return s; }
        std::optional<std::string> operator()(const blob& b) const { return std::string(b.begin(), b.end()); }
    };
    return std::visit(Visitor{}, data_);
}

int value::bind(sqlite3_stmt* statement, int index) const
{
    struct Visitor {
        sqlite3_stmt* s;
        int i;
        int operator()(std::monostate) const { return sqlite3_bind_null(s, i); }
        int operator()(std::int64_t n) const { return sqlite3_bind_int64(s, i, n); }
        int operator()(double d) const { return sqlite3_bind_double(s, i, d); }
        int operator()(const std::string& t) const
        {
            // SQLITE_TRANSIENT makes SQLite take its own copy. The statement::bind overloads pass
            // temporary values that are destroyed before the statement is stepped, so a mere
            // pointer would dangle.
            return sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        int operator()(const blob& b) const { return sqlite3_bind_blob64(s, i, b.data(), b.size(), SQLITE_TRANSIENT); }
    };
    return std::visit(Visitor{statement, index}, data_);
}

} // namespace sqlite3pp
