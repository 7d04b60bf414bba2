// The totals that element queries keep in the run's calculation cache: the number of periods,
// the days (hours) per label of consolidated rows, and the totals of a TotalHits element over
// the whole period.
#include "db/error.h"
#include "field_values.h"
#include "logdb/logdb_open.h"
#include "query/element_parts.h"
#include "query/element_query.h"
#include "run/helpers.h"
#include "text_helpers.h"

namespace orvasta {

namespace db = sestral::db;
using sestral::equalsNoCase;
using detail::q;

// The show flags are summed as integers, giving how many calculation columns are displayed.
std::int16_t CountShownCalculations(const QueryRun& run) {
    return static_cast<std::int16_t>(run.ShowHits + run.ShowAverageHits + run.ShowPercentOfHits + run.ShowBytes +
                                     run.ShowDelay + run.ShowAvgTimeViewed + run.ShowVisits + run.ShowAvgVisits);
}

namespace {

// The column whose distinct values are the periods of a code, and the join that brings it in.
struct PeriodCode {
    const char* code;
    const char* column;
    Join join;
};

// Each code names the column whose distinct values in the base query are the periods. Visit counts
// sessions, and domain counts domains.
constexpr PeriodCode kPeriodCodes[] = {
    {"m", "Year_and_Month", Join::Date}, {"ww", "Year_and_Week", Join::Date}, {"d", "Day", Join::Date},
    {"h", "Year_and_Hour", Join::Hour},  {"Visit", "Session", Join::Request}, {"domain", "DomainID", Join::Domain},
};

}  // namespace

// The total is cached under "DomainTotal" and the code, so the count query runs once per cache. An
// unknown code is diagnosed and gives 0.
double GetDomainTotal(QueryRun& run, const std::string& kind, const std::string& code) {
    const PeriodCode* period = nullptr;
    for (const PeriodCode& p : kPeriodCodes)
        if (code == p.code) period = &p;
    if (!period) {
        diagnose(run, "GetDomainTotal", "unknown period code " + code);
        return 0;
    }
    const std::string column = period->column;
    const Join join = period->join;
    // The join is marked before the cache lookup and the query, and JoinTables is reset to
    // BuiltJoinTables once a total is found or counted.
    markJoin(run, join);
    double total = 0;
    if (!findInCalcCache(run, kind, total, "DomainTotal", code)) {
        std::string text;
        const bool ok = detail::guarded(run, kind, text, [&] {
            sql::Select select;
            select.with = {baseQueryCte(run)};
            select.columns = {"count(*)"};
            // Requests that belong to no visit are no visit of their own.
            const std::string visitsOnly = code == "Visit" ? " WHERE " + q(column) + " IS NOT NULL" : "";
            // Grouping the base query by the column and counting the groups gives the number of
            // distinct values. For example, three distinct Year_and_Month values give 3.
            select.from = {"(SELECT " + q(column) + " FROM " + q(run.BaseQueryName) + visitsOnly + " GROUP BY " +
                           q(column) + ")"};
            text = select.text();
            const detail::QueryRows rows = detail::runElementSelect(run, text, sql::Params("e"));
            total = rows.rows.empty() ? 0 : static_cast<double>(sestral::NullToLong(rows.rows.front().front()));
        });
        // A failed query returns 0 without caching, so a later call tries again.
        if (!ok) return 0;
        // A zero count is stored as 1, so averages never divide by zero and periods() does not
        // fail on an empty base query.
        if (total == 0) total = 1;
        AddToCalcCache(run, "DomainTotal", code, total);
    }
    run.JoinTables = run.BuiltJoinTables;
    return total;
}

std::int32_t GetGroupCount(QueryRun& run, const std::string& kind, const std::string& label) {
    const std::string& g = run.Grouping;
    std::string table = "iDateInfo";
    std::string column;
    std::string key = "DateInfoID";
    // Groupings without a lookup table here, such as Totals or Visit, have no group count and give
    // 0.
    if (equalsNoCase(g, "Monthly"))
        column = "Month";
    else if (equalsNoCase(g, "Weekly"))
        column = "Week";
    else if (equalsNoCase(g, "Daily"))
        column = "Day_of_Month";
    else if (equalsNoCase(g, "Weekday"))
        column = "Day_of_Week";
    else if (equalsNoCase(g, "Hourly")) {
        table = "iHour";
        column = "Hour";
        key = "HourID";
    } else if (equalsNoCase(g, "Domain")) {
        table = "iDomain";
        column = "Domain";
        key = "DomainID";
    } else {
        return 0;
    }
    const std::string key1 = "GroupCount" + g;
    const std::string loaded = "\x1f";  // marks that every label of the grouping is stored
    double value = 0;
    if (findInCalcCache(run, kind, value, key1, label)) return static_cast<std::int32_t>(value);
    // Once the marker is cached, a label missing from the cache has no days in the period, so it
    // gives 0 without querying again.
    if (findInCalcCache(run, kind, value, key1, loaded)) return 0;

    // The days (hours) inside the report period that have requests, per label: a label
    // that occurs on days outside the period must not count them.
    std::string text;
    sql::Params params("g");
    const bool ok = detail::guarded(run, kind, text, [&] {
        text = "SELECT " + table + "." + q(column) + " AS \"TheLabel\", count(DISTINCT Stats." + q(key) +
               ") AS \"FirstCount\" FROM Stats INNER JOIN " + table + " ON Stats." + q(key) + " = " + table + "." +
               q(key);
        if (!equalsNoCase(run.TimePeriod, "SinceInception"))
            text += " WHERE Stats.\"Date\" >= " + params.add(run.TimePeriodFrom) + " AND Stats.\"Date\" < " +
                    params.add(run.PeriodEnd);
        text += " GROUP BY \"TheLabel\"";
        db::Statement st = runDatabase(run).prepare(text);
        sql::bindParams(st, {&params});
        while (st.step()) AddToCalcCache(run, key1, st.getText(0), static_cast<double>(st.getInt64(1)));
        AddToCalcCache(run, key1, loaded, 1);
    });
    if (!ok) return 0;
    // The cache is scanned directly, matching entries whose signature equals the run's current
    // CalcCacheKey.
    for (const QueryRun::CalcCacheRecord& r : run.CalcCache)
        if (r.Key1 == key1 && r.Key2 == label && r.Signature == run.CalcCacheKey)
            return static_cast<std::int32_t>(r.CachedValue);
    return 0;
}

double GetTotalCount(const QueryResult& result, const std::string& column) {
    const int index = result.columnIndex(column);
    // A missing column totals 0, and cells that are not numeric add 0.
    if (index < 0) return 0;
    double sum = 0;
    for (const std::vector<Value>& row : result.rows)
        sum += sestral::valueToNumber(row[static_cast<std::size_t>(index)]).value_or(0);
    return sum;
}

namespace detail {

Cached cachedTotals(QueryRun& run, const std::string& kind) {
    Cached cached;
    double v = 0;
    // Each total is read from the cache only when a shown calculation uses it. Bytes are read only
    // for the Totals grouping, and fields not read keep their defaults.
    if ((run.ShowHits || run.ShowAverageHits || run.ShowPercentOfHits) &&
        findInCalcCache(run, kind, v, "TotalHits", "Requests"))
        cached.requests = v;
    if (run.ShowBytes && equalsNoCase(run.Grouping, "Totals") && findInCalcCache(run, kind, v, "TotalHits", "Bytes"))
        cached.bytes = v;
    if ((run.ShowVisits || run.ShowAvgVisits) && findInCalcCache(run, kind, v, "TotalHits", "Visits"))
        cached.visits = v;
    return cached;
}

void cacheTotals(QueryRun& run, const QueryResult& result, const Build& b) {
    // Totals are cached only when there is a row and each column has its calculation. Only the
    // first row is read, and constant calculations and non-numeric cells are skipped.
    if (result.rows.empty() || b.calcs.size() != result.columns.size()) return;
    const std::vector<Value>& row = result.rows.front();
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
        const std::string& name = result.columns[i].name;
        if (b.calcs[i].constant) continue;
        const std::optional<double> v = sestral::valueToNumber(row[i]);
        if (!v) continue;
        // The column names must match exactly for the value to be stored under the key that
        // cachedTotals reads.
        if (name == "Total Requests") AddToCalcCache(run, "TotalHits", "Requests", *v);
        if (name == "Total Bytes") AddToCalcCache(run, "TotalHits", "Bytes", *v);
        if (name == "Visits") AddToCalcCache(run, "TotalHits", "Visits", *v);
    }
}

}  // namespace detail

}  // namespace orvasta
