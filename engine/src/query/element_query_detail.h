// Pieces the element queries share with the crosstab and the path kinds: what the common
// setup of an element established, the period column of rows split by period, and running
// a query over the base query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/query_result.h"
#include "query/base_query.h"
#include "query/query_run.h"
#include "query/sql_builder.h"

namespace orvasta::detail {

// The URL label of an element: the column that stands for a URL (or its group) and how rows
// of it are grouped.
struct UrlLabel {
    std::string column = "URL";
    std::string alias = "Object URL";
    std::string groupBy = "URLID";
    bool groupsJoin = false;  // the URL groups are joined wherever URLs are
};

// What the setup of an element gives its kind's part.
struct ElementSetup {
    std::string kind;
    bool summarized = true;
    std::string direction;    // "ASC" or "DESC" for the sort key
    std::string timeViewed;   // SQL of the time-viewed value
    std::string periodCount;  // placeholder holding PeriodCount
    UrlLabel url;
    sql::Params params{"e"};  // values of the element's own SQL
};

// The period column of rows that are not summarized.
struct PeriodColumn {
    std::string name;  // the base query's column ("Year_and_Month", "Day", "Domain", ...)
    Join join = Join::Date;
    bool byFirstDate = false;  // its text is no time order ("mm/dd/yy"): order by the first date
};
PeriodColumn periodColumnFor(const QueryRun& run);

// The number of visits of a group: its distinct sessions. A request that belongs to no visit
// (Session empty) counts none. One pass over the rows; the same count as listing each label's
// (and period's) visits and counting them per label.
inline constexpr const char* kVisitCount = "count(DISTINCT \"Session\")";

// Whether the element counts visits (ShowVisits, ShowAvgVisits or Sort "Visits").
bool visitsCounted(const QueryRun& run);

// The rows of a query over the base query: binds the base query's and the element's values.
// DbError reaches the caller.
struct QueryRows {
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;
};
QueryRows runElementSelect(QueryRun& run, const std::string& text, const sql::Params& element);

// The number of rows the select would give without its limit.
std::int64_t countRows(QueryRun& run, const sql::Select& select, const sql::Params& element);

// Runs work under the plain retry rule; any error that remains is diagnosed as
// "DoQuery <kind> <number>: <text>" with the query (read when the error is reported, so the
// work may fill it in) and PeriodCount. False then.
template <class Work>
bool guarded(QueryRun& run, const std::string& kind, const std::string& queryText, Work&& work);

void diagnoseFailure(QueryRun& run, const std::string& kind, const std::exception& e, const std::string& queryText);

}  // namespace orvasta::detail

#include "run/progress.h"

template <class Work>
bool orvasta::detail::guarded(QueryRun& run, const std::string& kind, const std::string& queryText, Work&& work) {
    try {
        sestral::db::Retrier retrier = makeRetrier(run, sestral::db::RetryForm::Plain);
        retrier.run(work);
        return true;
    } catch (const std::exception& e) {
        diagnoseFailure(run, kind, e, queryText);
        return false;
    }
}
