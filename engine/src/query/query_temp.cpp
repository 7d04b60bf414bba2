/*
 * Names, drops and sweeps the temporary tables and views of report runs. dbGetTempTable takes the
 * next number from the counter and frees that name as both a table and a view, in the temp and
 * main schemas. DeleteQueryDef and dbDropTable remove one object by name, and only on a connection
 * that is already open. The two sweeps list main-schema objects whose names are "temp" plus
 * digits, read the stamp that tempObjectStamp wrote, and drop those that are too old or have no
 * stamp. A failed drop is always swallowed and left for a later clean-up.
 */
#include "query/query_temp.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <vector>

#include "db/date_text.h"
#include "db/transaction.h"
#include "logdb/logdb_open.h"
#include "logdb/unique_id.h"
#include "query/sql_builder.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

namespace db = sestral::db;

// The word tempObjectStamp writes before the date and stampOf searches for.
constexpr std::string_view kStampWord = "created ";

// Our own temporary names only: "temp" and at least one digit, nothing else.
bool isTempName(std::string_view name) {
    // "temp" alone is rejected; the prefix ignores case, so "TEMP12" passes and "temp1a" does not.
    if (name.size() <= 4 || !sestral::equalsNoCase(name.substr(0, 4), "temp")) return false;
    for (char c : name.substr(4))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<DateTime> stampOf(std::string_view sql) {
    // Only the first "created " in the definition counts; no date after it, or unreadable date
    // text, is treated as no stamp.
    const std::size_t at = sestral::findNoCase(sql, kStampWord);
    if (at == std::string_view::npos) return std::nullopt;
    return db::parseDateText(sql.substr(at + kStampWord.size(), db::kDateTextLength));
}

// Whether an object of that type and name exists in the schema ("main" or "temp").
bool schemaHas(db::Database& database, std::string_view schema, std::string_view type, const std::string& name) {
    // The schema is pasted into the text, so only the fixed "temp" and "main" are passed; the name
    // is bound and compared without case.
    const std::string sql = "SELECT count(*) FROM " + std::string(schema) +
                            ".sqlite_master WHERE type = :type AND name = :name COLLATE NOCASE";
    db::Statement st = database.prepare(sql);
    st.bind(":type", std::string(type)).bind(":name", name);
    return st.step() && st.getInt64(0) > 0;
}

void dropIfPresent(db::Database& database, std::string_view type, const std::string& name) {
    // Temp before main, each in its own try, so a failure in one schema still lets the other be
    // dropped.
    for (std::string_view schema : {std::string_view("temp"), std::string_view("main")}) {
        try {
            if (schemaHas(database, schema, type, name))
                database.exec("DROP " + std::string(type == "view" ? "VIEW " : "TABLE ") + std::string(schema) + "." +
                              sql::id(name));
        } catch (const std::exception&) {
            // The object may be gone already, or be held by another reader: the next
            // clean-up tries again.
        }
    }
}

void sweep(QueryRun& run, std::string_view type, std::string_view procedure) {
    if (!dbOpen(run)) return;
    db::Database& database = runDatabase(run);
    std::vector<std::string> stale;
    const DateTime now = clockOf(run).now();
    try {
        db::Retrier retrier = makeRetrier(run, db::RetryForm::Plain);
        // The retrier may run the body more than once, so each attempt starts with an empty list.
        retrier.run([&] {
            stale.clear();
            db::Statement st = database.prepare("SELECT name, sql FROM main.sqlite_master WHERE type = :type");
            st.bind(":type", std::string(type));
            while (st.step()) {
                const std::string name = st.getText(0);
                if (!isTempName(name)) continue;
                const std::optional<DateTime> created = stampOf(st.getText(1));
                // A stamp of 10:00:00 is kept until 12:00:00 (7200 seconds); at 12:00:01 the
                // object is stale, and so is any object without a stamp.
                if (created && now.seconds - created->seconds <= kTempObjectMaxAgeSeconds) continue;
                stale.push_back(name);
            }
        });
    } catch (const std::exception& e) {
        // If the listing fails it is diagnosed under the caller's name and nothing is dropped.
        diagnose(run, procedure, e.what());
        return;
    }
    // The drops run in reverse listing order, outside the retrier, each on its own.
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
        try {
            database.exec("DROP " + std::string(type == "view" ? "VIEW " : "TABLE ") + "main." + sql::id(*it));
        } catch (const std::exception&) {
            // Passed over; the next run's clean-up tries again.
        }
    }
}

}  // namespace

std::string dbGetTempTable(QueryRun& run) {
    if (cancelRequested(run) || !dbOpen(run)) return {};
    const std::optional<std::int32_t> number = takeNextID(run);
    if (!number) return {};  // diagnosed
    const std::string name = "temp" + std::to_string(*number);
    // The name is cleared as both a table and a view so the caller can create either.
    dropIfPresent(runDatabase(run), "table", name);
    dropIfPresent(runDatabase(run), "view", name);
    return name;
}

void DeleteQueryDef(QueryRun& run, const std::string& name) {
    if (name.empty()) return;
    // For the run's base query its SQL and parameters are forgotten and every BuiltJoinTables
    // entry is zeroed, keeping its size.
    if (sestral::equalsNoCase(name, run.BaseQueryName)) {
        run.BaseQuerySQL.clear();
        run.BaseQueryParams.clear();
        std::fill(run.BuiltJoinTables.begin(), run.BuiltJoinTables.end(), 0);
    }
    // Unlike dbGetTempTable, this never calls dbOpen, so it never opens a database.
    if (run.DatabaseOpen && run.LogDatabase) dropIfPresent(runDatabase(run), "view", name);
}

void dbDropTable(QueryRun& run, const std::string& name) {
    if (name.empty() || !run.DatabaseOpen || !run.LogDatabase) return;
    dropIfPresent(runDatabase(run), "table", name);
}

void dbDropTempQueries(QueryRun& run) { sweep(run, "view", "dbDropTempQueries"); }

void dbDropTemptables(QueryRun& run) { sweep(run, "table", "dbDropTemptables"); }

std::string tempObjectStamp(DateTime created) {
    return "/* " + std::string(kStampWord) + db::formatDateText(created) + " */";
}

}  // namespace orvasta
