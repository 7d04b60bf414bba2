// Values that cross the engine's public boundary and the database layer.
//
// A Value is one of: Empty (an unset optional argument or Variant), Null (a database Null),
// text (UTF-8), a 64-bit integer, a double, a Boolean or a date. Conversions between the
// kinds (a value "as text", "as a number") follow the rules of the utilities in
// common/vbformat.h; this header only holds the data.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace orvasta {

// A civil date and time without a time zone, to the second: seconds since
// 1970-01-01 00:00:00. Negative values are dates before 1970 ("1900-01-01" means never).
struct DateTime {
    std::int64_t seconds = 0;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

class Value {
public:
    enum class Kind { Empty, Null, Text, Integer, Double, Boolean, Date };

    Value() = default;
    Value(std::string text) : m_v(std::move(text)) {}
    Value(const char* text) : m_v(std::string(text)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T n) : m_v(static_cast<std::int64_t>(n)) {}
    Value(double d) : m_v(d) {}
    Value(bool b) : m_v(b) {}
    Value(DateTime d) : m_v(d) {}

    static Value null() {
        Value v;
        v.m_v = NullTag{};
        return v;
    }

    Kind kind() const { return static_cast<Kind>(m_v.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isText() const { return kind() == Kind::Text; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isDate() const { return kind() == Kind::Date; }

    // Typed reads: the caller checks the kind first (std::bad_variant_access otherwise).
    const std::string& text() const { return std::get<std::string>(m_v); }
    std::int64_t integer() const { return std::get<std::int64_t>(m_v); }
    double real() const { return std::get<double>(m_v); }
    bool boolean() const { return std::get<bool>(m_v); }
    DateTime date() const { return std::get<DateTime>(m_v); }

    // Same kind and same content (no conversion: 1 and "1" differ).
    friend bool operator==(const Value&, const Value&) = default;

private:
    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    std::variant<std::monostate, NullTag, std::string, std::int64_t, double, bool, DateTime> m_v;
};

}  // namespace orvasta
