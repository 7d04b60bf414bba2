/*
 * Wraps one prepared SQLite statement: it binds values by index or name, steps through rows and
 * reads columns as orvasta::Value. Booleans are bound as -1 or 0 and dates as fixed-form text.
 * Reading turns them back when the column's declared type says so. Binding after a step rewinds
 * the statement first, and a failed step resets it so the same statement can be attempted again.
 * Every SQLite error leaves as a DbError.
 */
#include "db/statement.h"

#include <sqlite3.h>

#include <cstring>

#include "db/date_text.h"
#include "db/error.h"

namespace sestral::db {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Compares a with the NUL-terminated b without ASCII case. It is true only when b ends exactly
// where a does.
bool equalsNoCase(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return b[i] == '\0';
}

enum class Declared { Other, Date, Boolean };

// SQLite gives a declared type only for columns taken directly from a table, so expressions and
// aggregates read as Other and keep their raw values. The match is on the whole name, so
// "DATETIME2" is Other.
Declared declaredKind(sqlite3_stmt* stmt, int index) {
    const char* type = sqlite3_column_decltype(stmt, index);
    if (!type) return Declared::Other;
    for (const char* name : {"DATETIME", "DATE", "TIMESTAMP"})
        if (equalsNoCase(name, type)) return Declared::Date;
    for (const char* name : {"BOOLEAN", "BOOL", "YESNO"})
        if (equalsNoCase(name, type)) return Declared::Boolean;
    return Declared::Other;
}

}  // namespace

Statement::~Statement() { sqlite3_finalize(m_stmt); }

// m_started moves with the handle. The moved-from object keeps a null handle, which
// sqlite3_finalize accepts as a no-op in its destructor.
Statement::Statement(Statement&& other) noexcept : m_stmt(other.m_stmt), m_started(other.m_started) {
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = other.m_stmt;
        m_started = other.m_started;
        other.m_stmt = nullptr;
    }
    return *this;
}

// SQLite refuses to bind to a statement that is in the middle of a run, so a statement that has
// been stepped is rewound first. Bindings made earlier are kept.
void Statement::prepareForBinding() {
    if (!m_stmt) throw DbError(err::kGeneral, "The statement is not prepared.");
    if (m_started) reset();
}

// SQLITE_RANGE means an index outside 1..parameterCount(). It becomes an item-missing error that
// names the SQL.
void Statement::checkBind(int rc) {
    if (rc == SQLITE_OK) return;
    if (rc == SQLITE_RANGE)
        throw DbError(err::kItemMissing, "Parameter index out of range in: " + sql(), rc);
    throwSqliteError(sqlite3_db_handle(m_stmt), rc);
}

Statement& Statement::bind(int index, const orvasta::Value& v) {
    using K = orvasta::Value::Kind;
    switch (v.kind()) {
        case K::Empty:
        case K::Null:
            return bindNull(index);
        case K::Text:
            return bind(index, std::string_view(v.text()));
        case K::Integer:
            return bindInt64(index, v.integer());
        case K::Double:
            return bind(index, v.real());
        case K::Boolean:
            return bind(index, v.boolean());
        case K::Date:
            return bind(index, v.date());
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    prepareForBinding();
    // A view is not NUL-terminated; the length says where it ends, and SQLite copies it.
    checkBind(sqlite3_bind_text64(m_stmt, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const char* text) {
    if (!text) return bindNull(index);
    return bind(index, std::string_view(text));
}

Statement& Statement::bind(int index, double d) {
    prepareForBinding();
    checkBind(sqlite3_bind_double(m_stmt, index, d));
    return *this;
}

// True is bound as -1. get() turns any non-zero integer in a BOOLEAN column back into true.
Statement& Statement::bind(int index, bool b) { return bindInt64(index, b ? -1 : 0); }

// Dates are bound as text in the form that parseDateText reads, so get() on a DATE column returns
// a date again.
Statement& Statement::bind(int index, orvasta::DateTime t) {
    prepareForBinding();
    char buf[kDateTextLength + 1];
    std::size_t n = formatDateText(t, buf);
    checkBind(sqlite3_bind_text(m_stmt, index, buf, static_cast<int>(n), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) { return bindNull(index); }

Statement& Statement::bindInt64(int index, std::int64_t n) {
    prepareForBinding();
    checkBind(sqlite3_bind_int64(m_stmt, index, n));
    return *this;
}

Statement& Statement::bindNull(int index) {
    prepareForBinding();
    checkBind(sqlite3_bind_null(m_stmt, index));
    return *this;
}

// A bare name gets ':' in front, so "id" looks up ":id", while "@id" is used as written. SQLite
// answers 0 for an unknown name, which is reported as item missing.
int Statement::parameterIndex(std::string_view name) const {
    std::string full;
    if (!name.empty() && (name[0] == ':' || name[0] == '@' || name[0] == '$'))
        full.assign(name);
    else
        full.append(":").append(name);
    int index = m_stmt ? sqlite3_bind_parameter_index(m_stmt, full.c_str()) : 0;
    if (index == 0) throw DbError(err::kItemMissing, "No parameter named " + full + " in: " + sql());
    return index;
}

int Statement::parameterCount() const { return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0; }

bool Statement::step() {
    if (!m_stmt) throw DbError(err::kGeneral, "The statement is not prepared.");
    // Set before the step so that a later bind or clearBindings knows it must rewind.
    m_started = true;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(m_stmt);
    // The extended code is kept only when its low byte agrees with rc. Otherwise the connection's
    // last error belongs to something else, and rc itself is used. The message is copied before
    // the reset can change it.
    int code = sqlite3_extended_errcode(db);
    if ((code & 0xff) != (rc & 0xff)) code = rc;
    std::string message = sqlite3_errmsg(db);
    // Leave the statement ready for another attempt.
    sqlite3_reset(m_stmt);
    m_started = false;
    throwSqliteError(code, message);
}

int Statement::execute() {
    while (step()) {
    }
    // sqlite3_changes counts rows of the connection's last finished INSERT, UPDATE or DELETE, and
    // it is read before reset. For a SELECT it still reports the last write's count.
    int changed = sqlite3_changes(sqlite3_db_handle(m_stmt));
    reset();
    return changed;
}

void Statement::reset() {
    // The error of a failed step was already thrown by step(); reset only rewinds.
    if (m_stmt) sqlite3_reset(m_stmt);
    m_started = false;
}

// sqlite3_clear_bindings sets every parameter back to NULL. A started statement is rewound first,
// as binding requires.
void Statement::clearBindings() {
    if (!m_stmt) return;
    if (m_started) reset();
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

std::string Statement::columnName(int index) const {
    const char* name = m_stmt ? sqlite3_column_name(m_stmt, index) : nullptr;
    return name ? std::string(name) : std::string();
}

// Names compare without ASCII case and the first match wins. The result is -1 when no column has
// the name.
int Statement::columnIndex(std::string_view name) const {
    int count = columnCount();
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(m_stmt, i);
        if (column && equalsNoCase(name, column)) return i;
    }
    return -1;
}

int Statement::requireColumn(std::string_view name) const {
    int index = columnIndex(name);
    if (index < 0) throw DbError(err::kItemMissing, "Item not found in this collection: " + std::string(name));
    return index;
}

void Statement::checkColumn(int index) const {
    if (!m_stmt || index < 0 || index >= sqlite3_column_count(m_stmt))
        throw DbError(err::kItemMissing, "Item not found in this collection: column " + std::to_string(index));
}

orvasta::Value Statement::get(int index) const {
    checkColumn(index);
    switch (sqlite3_column_type(m_stmt, index)) {
        case SQLITE_NULL:
            return orvasta::Value::null();
        case SQLITE_INTEGER: {
            std::int64_t n = sqlite3_column_int64(m_stmt, index);
            // Any non-zero integer in a BOOLEAN column reads as true, so both 1 and -1 give true.
            if (declaredKind(m_stmt, index) == Declared::Boolean) return orvasta::Value(n != 0);
            return orvasta::Value(n);
        }
        case SQLITE_FLOAT:
            return orvasta::Value(sqlite3_column_double(m_stmt, index));
        default: {
            std::string_view text = getTextView(index);
            // Text in a date column that does not parse is returned as text instead of failing.
            if (declaredKind(m_stmt, index) == Declared::Date) {
                if (auto date = parseDateText(text)) return orvasta::Value(*date);
            }
            return orvasta::Value(std::string(text));
        }
    }
}

bool Statement::isNull(int index) const {
    checkColumn(index);
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

std::string Statement::getText(int index) const { return std::string(getTextView(index)); }

// The view points into SQLite's buffer and lasts only until the next step, reset or conversion of
// this column, so getText copies it. A NULL column gives an empty view.
std::string_view Statement::getTextView(int index) const {
    checkColumn(index);
    const unsigned char* text = sqlite3_column_text(m_stmt, index);
    if (!text) return {};
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)));
}

// No type check is made: SQLite converts the column, and a NULL reads as 0.
std::int64_t Statement::getInt64(int index) const {
    checkColumn(index);
    return sqlite3_column_int64(m_stmt, index); }

double Statement::getDouble(int index) const {
    checkColumn(index);
    return sqlite3_column_double(m_stmt, index); }

std::string Statement::sql() const {
    const char* text = m_stmt ? sqlite3_sql(m_stmt) : nullptr;
    return text ? std::string(text) : std::string();
}

}  // namespace sestral::db
