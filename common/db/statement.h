// A prepared statement of one Database.
//
// Made by Database::prepare and used from the connection's thread only. It must not outlive
// its Database. Reused in hot loops: bind, step (or execute), and bind again; binding after
// a step starts the statement afresh with the other bindings kept, and nothing allocates
// per row beyond the values read.
//
// Values bind as follows: Empty and Null as NULL, Booleans as -1/0, dates as the stored text
// "yyyy-mm-dd hh:nn:ss" (date_text.h), text as UTF-8. Parameters are numbered from 1 or
// named (":name"; a name without its ':' gets one). Columns are numbered from 0 or named
// without regard to ASCII case.
//
// Failures throw DbError (error.h). A statement that failed is reset and may be run again.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvasta/value.h"

struct sqlite3_stmt;

namespace sestral::db {

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // --- parameters ---
    Statement& bind(int index, const orvasta::Value& v);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text);  // nullptr binds NULL
    Statement& bind(int index, double d);
    Statement& bind(int index, bool b);
    Statement& bind(int index, orvasta::DateTime t);
    Statement& bind(int index, std::nullptr_t);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Statement& bind(int index, T n) {
        return bindInt64(index, static_cast<std::int64_t>(n));
    }
    template <class T>
    Statement& bind(std::string_view name, T&& v) {
        return bind(parameterIndex(name), std::forward<T>(v));
    }
    Statement& bindInt64(int index, std::int64_t n);
    Statement& bindNull(int index);

    // 1-based index of a named parameter; throws DbError 3265 when the statement has none
    // of that name. Look it up once outside a hot loop.
    int parameterIndex(std::string_view name) const;
    int parameterCount() const;

    // --- running ---
    // Advances to the next row: true while there is one, false when done.
    bool step();
    // Runs to the end (rows are passed over), resets for the next run and returns the
    // number of rows the statement changed.
    int execute();
    // Rewinds for another run; the bindings stay.
    void reset();
    // Sets every parameter back to NULL.
    void clearBindings();

    // --- columns of the current row ---
    int columnCount() const;
    std::string columnName(int index) const;
    // 0-based index of a column by name without case, -1 when there is none.
    int columnIndex(std::string_view name) const;

    // The value by its stored kind: NULL -> Null, integer -> Integer, real -> Double, text ->
    // Text. A column declared DATETIME, DATE or TIMESTAMP reads as a Date when its text is
    // a stored date; one declared BOOLEAN, BOOL or YESNO reads as a Boolean (non-zero is
    // True). Declared types only reach plain column references, not expressions.
    orvasta::Value get(int index) const;
    orvasta::Value get(std::string_view name) const { return get(requireColumn(name)); }

    bool isNull(int index) const;
    bool isNull(std::string_view name) const { return isNull(requireColumn(name)); }
    // NULL reads as "" / 0 / 0.0 / false.
    std::string getText(int index) const;
    std::string getText(std::string_view name) const { return getText(requireColumn(name)); }
    // The text without a copy, valid until the next step, reset or read of the same column.
    std::string_view getTextView(int index) const;
    std::int64_t getInt64(int index) const;
    std::int64_t getInt64(std::string_view name) const { return getInt64(requireColumn(name)); }
    double getDouble(int index) const;
    double getDouble(std::string_view name) const { return getDouble(requireColumn(name)); }
    bool getBool(int index) const { return getInt64(index) != 0; }
    bool getBool(std::string_view name) const { return getBool(requireColumn(name)); }

    // The SQL text, for diagnostics.
    std::string sql() const;

    bool valid() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    friend class Database;
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}

    void prepareForBinding();
    void checkBind(int rc);
    int requireColumn(std::string_view name) const;
    void checkColumn(int index) const;

    sqlite3_stmt* m_stmt = nullptr;
    bool m_started = false;
};

}  // namespace sestral::db
