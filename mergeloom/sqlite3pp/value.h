#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3_stmt;
struct sqlite3_value;

namespace sqlite3pp {

// One SQL value with its storage class kept: a changed column read from one database
// is written into another with the same type (integer, real, text, blob or NULL).
class value {
public:
    using blob = std::vector<unsigned char>;

    value() = default;
    value(std::nullptr_t) { }
    value(std::int64_t number)
        : data_(number)
    { }
    value(int number)
        : data_(static_cast<std::int64_t>(number))
    { }
    value(double number)
        : data_(number)
    { }
    value(std::string text)
        : data_(std::move(text))
    { }
    value(const char* text)
        : data_(std::string(text))
    { }
    value(blob bytes)
        : data_(std::move(bytes))
    { }

    static value from(sqlite3_value* raw);
    static value column(sqlite3_stmt* statement, int index);

    bool is_null() const noexcept { return std::holds_alternative<std::monostate>(data_); }
    // The text form SQLite itself would give (numbers printed, blobs as bytes); nullopt for NULL.
    std::optional<std::string> text() const;
    const std::variant<std::monostate, std::int64_t, double, std::string, blob>& data() const noexcept { return data_; }

    // Binds the value to a parameter; answers SQLite's result code.
    int bind(sqlite3_stmt* statement, int index) const;

    bool operator==(const value& other) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, std::string, blob> data_;
};

} // namespace sqlite3pp
