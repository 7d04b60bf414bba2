/*
 * Registers the connection's SQL functions: a replacement for LIKE that uses jetLike's matching,
 * and vbformat, which applies VB's Format to a SQL value. registerStandardFunctions adds each one
 * with the kPureFunction flags, and check turns any failed registration into a DbError. The
 * callbacks read their arguments as UTF-8 views. They report failures through
 * sqlite3_result_error, so no exception crosses back into SQLite.
 */
#include "db/functions.h"

#include <sqlite3.h>

#include <string_view>

#include "db/date_text.h"
#include "db/error.h"
#include "db/jet_like.h"
#include "vbformat.h"

namespace sestral::db {

namespace {

// Deterministic lets SQLite reuse a function's result within a statement. Innocuous lets views and
// triggers call the function while trusted_schema is off. Every registration below uses these
// flags.
constexpr int kPureFunction = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

// The view points into SQLite's own buffer for v, so it lasts only until v is converted again or
// the callback returns. Text is fetched before bytes so that the length counts the UTF-8 form. A
// NULL value gives an empty view.
std::string_view textOf(sqlite3_value* v) {
    const unsigned char* text = sqlite3_value_text(v);
    int bytes = sqlite3_value_bytes(v);
    return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))
                : std::string_view();
}

// SQLite calls like() with the pattern first: "A LIKE B" is like(B, A).
void likeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A NULL on either side gives NULL, so a row with a NULL column matches neither LIKE nor NOT
    // LIKE.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string_view pattern = textOf(argv[0]);
    std::string_view text = textOf(argv[1]);
    sqlite3_result_int(ctx, jetLike(text, pattern) ? 1 : 0);
}

// SQLite calls this three-argument form for LIKE ... ESCAPE. Registering it as an error stops
// SQLite's own escape-aware LIKE from handling the query.
void likeWithEscape(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_error(ctx, "LIKE patterns have no escape character; use [*], [?], [#] or [[]", -1);
}

// vbformat(value, pattern [, firstDayOfWeek]): VB's Format. A text in the stored date form
// is formatted as the date it holds; Null stays Null.
void vbformatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    orvasta::Value value;
    // Dates are stored as text, so a text value is first tried as a date. Blobs also reach the
    // default branch and are read as text.
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER:
        value = orvasta::Value(static_cast<std::int64_t>(sqlite3_value_int64(argv[0])));
        break;
    case SQLITE_FLOAT:
        value = orvasta::Value(sqlite3_value_double(argv[0]));
        break;
    default: {
        std::string_view text = textOf(argv[0]);
        if (auto date = parseDateText(text))
            value = orvasta::Value(*date);
        else
            value = orvasta::Value(std::string(text));
    }
    }
    // When there is no third argument, weeks start on day 1.
    int firstDay = argc > 2 ? sqlite3_value_int(argv[2]) : 1;
    // vbFormat can throw, and an exception must not unwind through SQLite's C frames, so it is
    // turned into the statement's error. SQLITE_TRANSIENT makes SQLite copy out before out is
    // destroyed.
    try {
        std::string out = sestral::vbFormat(value, std::string(textOf(argv[1])), firstDay);
        sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throwSqliteError(db, rc);
}

}  // namespace

void registerStandardFunctions(sqlite3* db) {
    check(db, sqlite3_create_function_v2(db, "like", 2, kPureFunction, nullptr, likeFunction, nullptr, nullptr,
                                         nullptr));
    check(db, sqlite3_create_function_v2(db, "like", 3, kPureFunction, nullptr, likeWithEscape, nullptr, nullptr,
                                         nullptr));
    // vbformat takes two or three arguments, and each arity needs its own registration.
    for (int argc : {2, 3})
        check(db, sqlite3_create_function_v2(db, "vbformat", argc, kPureFunction, nullptr, vbformatFunction, nullptr,
                                             nullptr, nullptr));
}

}  // namespace sestral::db
