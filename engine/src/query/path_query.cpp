/*
 * Builds the path tables. dbQueryPath runs the base query for requests with a URL and a session,
 * minus the Graphic, VB/Java, Audio and Video object types, sorted by session, date and ID. It
 * gathers each session's rows into one visit. Each visit whose requests span more than one second
 * goes through walkVisit, which splits it into runs of equal date and walks each distinct URL of a
 * run back over the earlier runs with walkTarget. The resulting (URL, path) pairs are counted in
 * an ordered map and written into a TEMP table whose name is returned.
 */
#include "query/path_query.h"

#include <exception>
#include <map>
#include <unordered_map>

#include "db/database.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "query/base_query.h"
#include "query/query_temp.h"
#include "query/sql_builder.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

namespace db = sestral::db;

// The longest path text, in characters.
constexpr std::size_t kMaxPathChars = 255;
// An earlier page whose URL has this many characters or more ends a walk.
constexpr std::size_t kLongUrlChars = 254;

// slots[1] is the most recent page and slots[filled] the earliest, so the numbered lines run from
// earliest to latest. With slots[1] "/B" and slots[2] "/A", the text is "1. /A\r\n2. /B". A
// previous page is slots[1] alone.
std::string pathText(const std::vector<std::string>& slots, std::size_t filled, bool previousPage) {
    if (previousPage) return std::string(sestral::leftChars(slots[1], kMaxPathChars));
    std::string text;
    for (std::size_t line = 1; line <= filled; ++line) {
        text += std::to_string(line) + ". " + slots[filled - line + 1] + "\r\n";
        // Appending stops once the text is past the limit; the cut below trims the surplus.
        if (sestral::charCount(text) > kMaxPathChars) break;
    }
    // Drops the separator after the last line.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    sestral::cutChars(text, kMaxPathChars);
    return text;
}

// The walk of one target (the views of one URL in one second, `copies` of them) over the
// earlier requests of its visit, visit[0..end), the most recent first.
void walkTarget(const std::vector<PathRequest>& visit, std::size_t end, std::size_t copies, const PathRequest& target,
                int depth, bool previousPage, std::vector<std::pair<std::string, std::string>>& rows) {
    // The depth comes from the report's limit and may be huge; the walk takes at most one step
    // per earlier view, so that bounds the slots.
    const std::size_t reachable = std::min(static_cast<std::size_t>(std::max(depth, 0)), end * copies);
    // Index 0 is unused and the last index is never filled, so it ends the scan for filled below.
    // A step never exceeds reachable, so each index stays in range.
    std::vector<std::string> slots(reachable + 2);
    // Each earlier request takes `copies` steps, one per view of the target in its second. In
    // visit A, then B twice in one second, B's step 1 is A and step 2 is A again. That repeat ends
    // the walk with the path "1. /A".
    int step = 0;
    bool collecting = true;
    // Walks the earlier requests from the most recent back.
    for (std::size_t i = end; i-- > 0 && collecting;) {
        const PathRequest& page = visit[i];
        for (std::size_t copy = 0; copy < copies && collecting; ++copy) {
            ++step;
            if (step > depth) {
                collecting = false;
                break;
            }
            // The step is used up but stays empty. In A, C, C the second C's step 1 is empty, so
            // slots[1] is empty and no row is made.
            if (sestral::equalsNoCase(page.url, target.url)) continue;  // a reload keeps its step empty
            if (sestral::charCount(page.url) >= kLongUrlChars) {
                collecting = false;
                break;
            }
            // A page already collected ends the walk without being stored.
            for (int k = 1; k < step; ++k) {
                if (!slots[static_cast<std::size_t>(k)].empty() &&
                    sestral::equalsNoCase(slots[static_cast<std::size_t>(k)], page.url)) {
                    collecting = false;
                    break;
                }
            }
            if (collecting) slots[static_cast<std::size_t>(step)] = page.url;
        }
    }
    if (slots[1].empty()) return;
    std::size_t filled = 0;
    while (filled + 1 < slots.size() && !slots[filled + 1].empty()) ++filled;
    rows.emplace_back(target.url, pathText(slots, filled, previousPage));
}

}  // namespace

bool visitHasEarlierPage(const std::vector<PathRequest>& visit) {
    // The visit is in date order, so a first date before the last means at least two seconds.
    return !visit.empty() && visit.front().date < visit.back().date;
}

void walkVisit(const std::vector<PathRequest>& visit, int depth, bool previousPage,
               std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<std::size_t> order;                        // first view of each URL in the second
    std::unordered_map<std::int64_t, std::size_t> copies;  // views per URL in the second
    for (std::size_t start = 0; start < visit.size();) {
        std::size_t end = start;
        order.clear();
        copies.clear();
        // One second's requests. order keeps the first index of each URL, and copies counts its
        // views.
        for (; end < visit.size() && visit[end].date == visit[start].date; ++end)
            if (copies[visit[end].urlId]++ == 0) order.push_back(end);
        // The first second has no earlier requests and gives no rows.
        if (start > 0)
            for (std::size_t first : order)
                walkTarget(visit, start, copies[visit[first].urlId], visit[first], depth, previousPage, rows);
        start = end;
    }
}

std::string dbQueryPath(QueryRun& run, int mode) {
    if (cancelRequested(run)) return {};
    const bool previousPage = mode == kPreviousPageMode;
    // With MaxResults 3 as an item count (ItemsOrPercent 0), the depth is 3. A percentage or no
    // limit gives 5; PreviousPage always walks one step.
    const int depth = previousPage ? 1 : (run.MaxResults > 0 && run.ItemsOrPercent == 0 ? run.MaxResults : 5);
    const std::string pathColumn = previousPage ? "Previous_Page" : "Path";

    // The URL join must be marked before MakeQuery so that the base query carries the URL column.
    markJoin(run, Join::URL);
    MakeQuery(run, "");
    if (cancelRequested(run) || !dbOpen(run)) return {};

    sql::Params params("p");
    std::string exclusion;
    std::string idList;
    // The object type IDs are bound as parameters with the "p" prefix, so they cannot clash with
    // the base query's.
    if (dbGetObjectTypeList(run, "Graphic,VB/Java,Audio,Video", idList) > 0) {
        exclusion = " AND \"ObjectTypeID\" NOT IN (";
        bool first = true;
        for (const std::string& id : ParseList(idList, ",")) {
            exclusion += (first ? "" : ", ") + params.add(Value(std::stoll(id)));
            first = false;
        }
        exclusion += ")";
    }
    // This name is used only for the target CTE; the output table gets its own name below.
    const std::string targets = dbGetTempTable(run);
    if (targets.empty()) return {};
    const std::string targetSql = "SELECT \"URL\", \"URLID\", \"Session\", \"Date\", \"ID\" FROM " +
                                  sql::id(run.BaseQueryName) +
                                  " WHERE \"URL\" IS NOT NULL AND \"Session\" IS NOT NULL" + exclusion;
    const std::string scanSql = sql::withClause({baseQueryCte(run), sql::Cte{targets, targetSql, false}}) +
                                "SELECT \"URL\", \"URLID\", \"Session\", \"Date\" FROM " + sql::id(targets) +
                                // One scan and a sort: walking the Session index would fetch every
                                // request from its own place in the file.
                                " ORDER BY +\"Session\", +\"Date\", +\"ID\"";
    if (cancelRequested(run)) return {};

    std::string table;
    std::string insertSql;
    db::Database& database = runDatabase(run);
    try {
        db::Retrier retrier = makeRetrier(run, db::RetryForm::Plain);
        // The retrier may run this more than once, so the counts and the visit are rebuilt on each
        // try. table and insertSql live outside for the cleanup and diagnosis below.
        retrier.run([&] {
            // The rows counted as they come: a table row per distinct page and path.
            std::map<std::pair<std::string, std::string>, std::int64_t> counts;
            std::vector<std::pair<std::string, std::string>> rows;
            bool anyPair = false;
            db::Statement scan = database.prepare(scanSql);
            const sql::Params base = baseQueryParams(run);
            // Base query parameters and the exclusion's parameters are bound together into the one
            // statement.
            sql::bindParams(scan, {&base, &params});
            std::vector<PathRequest> visit;
            std::int64_t session = 0;
            auto finishVisit = [&] {
                if (visitHasEarlierPage(visit)) {
                    anyPair = true;
                    rows.clear();
                    walkVisit(visit, depth, previousPage, rows);
                    for (auto& row : rows) ++counts[std::move(row)];
                }
                visit.clear();
            };
            while (scan.step()) {
                const std::int64_t s = scan.getInt64(2);
                // Rows come sorted by session, so a new session value means the previous visit is
                // complete.
                if (!visit.empty() && s != session) finishVisit();
                session = s;
                visit.push_back({scan.getText(0), scan.getInt64(1), scan.getText(3)});
                processHostEvents(run);
            }
            // The last visit has no following session to finish it.
            finishVisit();
            // Without any pair no table is made and "" is returned.
            if (!anyPair || cancelRequested(run)) return;

            // A retry reuses the name from an earlier try.
            if (table.empty()) table = dbGetTempTable(run);
            if (table.empty()) return;
            // Dropped first so a retry starts from an empty table.
            database.exec("DROP TABLE IF EXISTS temp." + sql::id(table));
            database.exec("CREATE TEMP TABLE " + sql::id(table) + " (\"URL\" TEXT COLLATE NOCASE, " +
                          sql::id(pathColumn) + " TEXT COLLATE NOCASE, \"Requests\" INTEGER)");
            insertSql = "INSERT INTO temp." + sql::id(table) + " VALUES (?, ?, ?)";
            // Writes to the TEMP schema only: a deferred transaction takes no lock on the file.
            const bool own = !database.inTransaction();
            // BEGIN only when no transaction is open; otherwise the rows join the open one.
            if (own) database.exec("BEGIN");
            try {
                db::Statement insert = database.prepare(insertSql);
                for (const auto& [row, count] : counts) {
                    insert.bind(1, row.first).bind(2, row.second).bind(3, count);
                    insert.execute();
                }
                // Finishes the statement before COMMIT so no statement is left open when it runs.
                insert = db::Statement();
                if (own) database.exec("COMMIT");
            } catch (...) {
                // Only a transaction begun here is rolled back; the rethrow hands the error to the
                // retrier.
                if (own && database.inTransaction()) database.exec("ROLLBACK");
                throw;
            }
        });
    } catch (const std::exception& e) {
        diagnose(run, "dbQueryPath", std::string(e.what()) + " " + scanSql + " " + insertSql);
        // A table made on a failed try is dropped, so the caller gets "" and nothing to clean up.
        if (!table.empty()) dbDropTable(run, table);
        return {};
    }
    // A Cancel after the table was written also drops it.
    if (cancelRequested(run)) {
        if (!table.empty()) dbDropTable(run, table);
        return {};
    }
    return table;
}

}  // namespace orvasta
