/*
 * Produces crosstab tables. It resolves the down and across column names to SQL expressions and
 * joins, marks those joins, and lets MakeQuery build the base query. It then runs one grouped
 * SELECT over the base query's CTE, keyed by the optional period, the down value and the across
 * value. The groups are pivoted in memory: rows per period and down value, and one column per
 * across value. Values are merged and ordered without case, or by first request date for Day
 * columns. writePivot turns the pivot into the QueryResult's columns and rows, computing
 * percentages there from the group and row request counts.
 */
#include "query/crosstab.h"

#include <algorithm>
#include <array>
#include <map>

#include "db/date_text.h"
#include "query/element_query.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

using sestral::equalsNoCase;

// A crosstab column name as a setting gives it, with the join that brings its data in.
struct Known {
    const char* name;
    Join join;
};

// Several names share one join, e.g. Browser and Operating_System both need Join::Client.
constexpr std::array<Known, 34> kColumns{{
    {"Application", Join::Application},
    {"Application_Argument", Join::ApplicationArgument},
    {"Application_Arg_Group", Join::ApplicationArgument},
    {"Parameter", Join::AppParameters},
    {"ParamValue", Join::AppParameters},
    {"SourceParameter", Join::SourceParameters},
    {"SourceParamValue", Join::SourceParameters},
    {"Cookie", Join::Cookie},
    {"Browser", Join::Client},
    {"Operating_System", Join::Client},
    {"Day", Join::Date},
    {"Day_of_Month", Join::Date},
    {"Day_of_Week", Join::Date},
    {"Month", Join::Date},
    {"Week", Join::Date},
    {"Year", Join::Date},
    {"Domain", Join::Domain},
    {"Hour", Join::Hour},
    {"Directory", Join::Directory},
    {"Realm", Join::Realm},
    {"Redirect", Join::Redirect},
    {"Source_URL", Join::Source},
    {"Source_Site", Join::Source},
    {"Source_Site_Group", Join::Source},
    {"URL", Join::URL},
    {"GroupName", Join::URL},
    {"IP", Join::Visitor},
    {"Site_Name", Join::Visitor},
    {"Visitor_Site_Group", Join::Visitor},
    {"Object_Type", Join::ObjectType},
    {"Request_Type", Join::RequestType},
    {"HTTPStatus", Join::Request},
    {"User_Name", Join::UserName},
    {"Country", Join::Visitor},
}};

// The calculation a crosstab shows: the first calculation switch that is on.
enum class Calc { Percent, Average, Bytes, Delay, TimeViewed, Visits, AverageVisits, Requests };

// The first switch on, in this order, wins. E.g. ShowBytes and ShowDelay both on gives Bytes.
// Requests is the result when none of the seven are on.
Calc shownCalculation(const QueryRun& run) {
    if (run.ShowPercentOfHits) return Calc::Percent;
    if (run.ShowAverageHits) return Calc::Average;
    if (run.ShowBytes) return Calc::Bytes;
    if (run.ShowDelay) return Calc::Delay;
    if (run.ShowAvgTimeViewed) return Calc::TimeViewed;
    if (run.ShowVisits) return Calc::Visits;
    if (run.ShowAvgVisits) return Calc::AverageVisits;
    return Calc::Requests;
}

// The SQL of a group's value, and of the requests (visits) its row total and percentage count.
struct CalcSql {
    std::string value;
    // Replaced by the visit count for visit calculations, so row totals and percentages then count
    // visits.
    std::string requests = "count(*)";
    bool visits = false;  // counts visits: a group without one has no cell
};

// Percent and Requests both take count(*) as value. The percentage itself is computed later from
// requests. The CAST keeps the average from integer division, e.g. 7 requests over 2 periods gives
// 3.5, not 3.
CalcSql calculationSql(Calc calc, const detail::ElementSetup& s) {
    CalcSql sql;
    switch (calc) {
    case Calc::Average:
        sql.value = "CAST(count(*) AS REAL) / " + s.periodCount;
        break;
    case Calc::Bytes:
        sql.value = "sum(\"Bytes\")";
        break;
    case Calc::Delay:
        sql.value = "avg(\"Delay\")";
        break;
    case Calc::TimeViewed:
        sql.value = s.timeViewed;
        break;
    case Calc::Visits:
    case Calc::AverageVisits:
        sql.requests = detail::kVisitCount;
        sql.visits = true;
        // Visits shows the count itself, and AverageVisits divides it by the period count as a
        // real.
        sql.value = calc == Calc::Visits ? sql.requests : "CAST(" + sql.requests + " AS REAL) / " + s.periodCount;
        break;
    default:
        sql.value = "count(*)";
        break;
    }
    return sql;
}

std::string cellFormat(Calc calc) {
    switch (calc) {
    case Calc::Percent:
        return "0.0%";
    case Calc::Average:
    case Calc::AverageVisits:
        return "#,##0.0";
    case Calc::Delay:
    case Calc::TimeViewed:
        return "#,##0.00";
    default:
        return "#,##0";
    }
}

// One group of the crosstab query.
struct Group {
    // Filled from the SELECT's columns in the order groupsSelect puts them.
    Value period;
    Value down;
    Value across;
    Value value;  // Null where the calculation has none (an average of no values)
    double requests = 0;
    // The group's earliest request date as text, used to order axes whose values have no time
    // order.
    std::string firstDate;
};

int compareNoCase(const Value& a, const Value& b) {
    return sestral::compareValues(a, b, sestral::TextCompare::IgnoreCase);
}

// The order of one axis: by first date for a column whose text is no time order, else by value.
struct AxisKey {
    Value value;
    std::string firstDate;
};

// First dates compare as text. Equal dates, or value ordering, fall back to the value without
// case. E.g. with byFirstDate, day names come in the order their first requests appeared rather
// than alphabetically.
bool axisLess(const AxisKey& a, const AxisKey& b, bool byFirstDate) {
    if (byFirstDate && a.firstDate != b.firstDate) return a.firstDate < b.firstDate;
    return compareNoCase(a.value, b.value) < 0;
}

// A Null or empty axis value is headed "(None)".
std::string heading(const Value& v) { return v.isNull() || v.isEmpty() ? "(None)" : sestral::valueToText(v); }

// The groups' select: the key columns (period, down, across), the value, the requests and the
// first request of each group.
sql::Select groupsSelect(const QueryRun& run, const std::vector<std::string>& keys, const CalcSql& calc, bool org) {
    // Column order is keys, value, requests, min date. readGroups reads them by position, so the
    // two must change together.
    const std::string base = sql::id(run.BaseQueryName);
    sql::Select select;
    select.with = {baseQueryCte(run)};
    select.columns = keys;
    select.columns.push_back(calc.value);
    select.columns.push_back(calc.requests);
    select.columns.push_back("min(\"Date\")");
    select.from = {base};
    // The Org table is joined on the extension only when one of the axes is an Org column.
    if (org) {
        select.from.push_back("Org");
        select.where.push_back(base + ".\"Extension\" = Org.\"Extension\"");
    }
    // Visit calculations leave out requests without a session.
    if (calc.visits) select.where.push_back(base + ".\"Session\" IS NOT NULL");
    // One scan of the requests, then the groups: no index gives the order of two columns.
    for (const std::string& k : keys) select.groupBy.push_back("+" + k);
    return select;
}

// Values sit one place further right when a period column leads the row. A requests value that is
// not a number counts as 0.
std::vector<Group> readGroups(const detail::QueryRows& rows, bool hasPeriod) {
    std::vector<Group> groups;
    const std::size_t at = hasPeriod ? 1 : 0;
    for (const std::vector<Value>& row : rows.rows) {
        Group g;
        if (hasPeriod) g.period = row[0];
        g.down = row[at];
        g.across = row[at + 1];
        g.value = row[at + 2];
        g.requests = sestral::valueToNumber(row[at + 3]).value_or(0);
        g.firstDate = sestral::valueToText(row[at + 4]);
        groups.push_back(std::move(g));
    }
    return groups;
}

// How the axes are ordered: by first date where the key text is no time order.
struct AxisOrder {
    bool period = false;  // the rows are split by period
    bool periodByDate = false;
    bool downByDate = false;
    bool acrossByDate = false;
};

// The pivot of the groups: rows by period and down value, columns by across value, each kept
// once (without case) and put in order.
class Pivot {
public:
    struct Row {
        AxisKey period;
        AxisKey down;
        double total = 0;
        std::vector<const Group*> groups;
    };

    // The three steps must run in this order: ordering reads the maps that collect fills. The
    // pivot holds pointers into groups, so that vector must outlive it unchanged.
    Pivot(const std::vector<Group>& groups, const AxisOrder& order) {
        collect(groups);
        orderColumns(order);
        orderRows(order);
    }

    const std::vector<AxisKey>& columns() const { return m_columns; }
    const std::vector<const Row*>& rows() const { return m_rowOrder; }
    // Throws for a value not among the across keys. Every group's across value is one, because
    // collect added them all.
    std::size_t columnOf(const Value& across) const { return m_columnOf.at(across); }

private:
    struct NoCaseLess {
        bool operator()(const Value& a, const Value& b) const { return compareNoCase(a, b) < 0; }
    };
    struct RowLess {
        bool operator()(const std::pair<Value, Value>& a, const std::pair<Value, Value>& b) const {
            const int c = compareNoCase(a.first, b.first);
            return c != 0 ? c < 0 : compareNoCase(a.second, b.second) < 0;
        }
    };

    void collect(const std::vector<Group>& groups) {
        for (const Group& g : groups) {
            // Across values equal without case share one key, which keeps the first spelling and
            // the earliest first date, e.g. "IE" and "ie" become a single column headed "IE".
            auto [a, newAcross] = m_acrossKeys.try_emplace(g.across, AxisKey{g.across, g.firstDate});
            if (!newAcross) a->second.firstDate = std::min(a->second.firstDate, g.firstDate);
            auto [p, newPeriod] = m_periodFirst.try_emplace(g.period, g.firstDate);
            if (!newPeriod) p->second = std::min(p->second, g.firstDate);
            // Rows are keyed by period and down value without case. The row's total sums the
            // requests of all its groups.
            auto [r, newRow] =
                m_rowMap.try_emplace({g.period, g.down}, Row{{g.period, g.firstDate}, {g.down, g.firstDate}, 0, {}});
            if (!newRow) r->second.down.firstDate = std::min(r->second.down.firstDate, g.firstDate);
            r->second.total += g.requests;
            r->second.groups.push_back(&g);
        }
    }

    void orderColumns(const AxisOrder& order) {
        // The map already yields values in ascending order without case. The stable sort keeps
        // that order among equal first dates.
        for (const auto& entry : m_acrossKeys) m_columns.push_back(entry.second);
        std::stable_sort(m_columns.begin(), m_columns.end(),
                         [&](const AxisKey& a, const AxisKey& b) { return axisLess(a, b, order.acrossByDate); });
        for (std::size_t i = 0; i < m_columns.size(); ++i) m_columnOf.emplace(m_columns[i].value, i);
    }

    void orderRows(const AxisOrder& order) {
        for (auto& entry : m_rowMap) {
            // Each row takes its period's earliest date over all down values, so all rows of one
            // period sort together.
            entry.second.period.firstDate = m_periodFirst[entry.second.period.value];
            m_rowOrder.push_back(&entry.second);
        }
        std::stable_sort(m_rowOrder.begin(), m_rowOrder.end(), [&](const Row* a, const Row* b) {
            if (order.period) {
                if (axisLess(a->period, b->period, order.periodByDate)) return true;
                if (axisLess(b->period, a->period, order.periodByDate)) return false;
            }
            return axisLess(a->down, b->down, order.downByDate);
        });
    }

    std::map<Value, AxisKey, NoCaseLess> m_acrossKeys;
    std::map<Value, std::string, NoCaseLess> m_periodFirst;
    std::map<std::pair<Value, Value>, Row, RowLess> m_rowMap;
    std::vector<AxisKey> m_columns;
    std::map<Value, std::size_t, NoCaseLess> m_columnOf;
    std::vector<const Row*> m_rowOrder;
};

// The result's columns and rows from the pivot.
void writePivot(QueryResult& result, const Pivot& pivot, const std::optional<detail::PeriodColumn>& period,
                const std::string& downName, const std::string& rowTotalName, Calc calc) {
    const bool percent = calc == Calc::Percent;
    const std::string format = cellFormat(calc);
    // Columns: period (if any), down value, row total (percentages only), then one per across
    // value in pivot order.
    if (period) result.columns.push_back({period->name, ColumnRole::Period, "", 0});
    result.columns.push_back({downName, ColumnRole::Label, "", 0});
    if (percent) result.columns.push_back({rowTotalName, ColumnRole::RowTotal, "#,##0", 0});
    for (const AxisKey& c : pivot.columns()) result.columns.push_back({heading(c.value), ColumnRole::Cell, format, 0});

    for (const Pivot::Row* r : pivot.rows()) {
        std::vector<Value> row;
        if (period) row.push_back(r->period.value);
        row.push_back(r->down.value);
        if (percent) row.push_back(Value(static_cast<std::int64_t>(r->total)));
        // Cells start as Null, so combinations without a group stay Null.
        std::vector<Value> cells(pivot.columns().size(), Value::null());
        for (const Group* g : r->groups) {
            Value& cell = cells[pivot.columnOf(g->across)];
            if (percent)
                cell = Value(r->total != 0 ? g->requests / r->total : 0.0);
            else
                cell = g->value;
        }
        for (Value& v : cells) row.push_back(std::move(v));
        result.rows.push_back(std::move(row));
    }
}

}  // namespace

// "[Browser]" is read as "Browser". Country, Region and Organization are checked before the table
// and come from Org with the Visitor join.
std::optional<CrosstabColumn> crosstabColumn(const QueryRun& run, const std::string& given) {
    std::string name = given;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    for (const char* org : {"Country", "Region", "Organization"})
        if (equalsNoCase(name, org)) return CrosstabColumn{org, "Org." + sql::id(org), Join::Visitor, true};
    for (const Known& k : kColumns) {
        if (!equalsNoCase(name, k.name)) continue;
        std::string column = k.name;
        Join join = k.join;
        // Unless one group is assumed, GroupName is read from the URL groups join instead.
        if (column == "GroupName" && !run.AssumeOneGroup) {
            column = "Groups_GroupName";
            join = Join::URLGroups;
        }
        return CrosstabColumn{column, sql::id(column), join, false};
    }
    return std::nullopt;
}

QueryResult crosstabQuery(QueryRun& run, detail::ElementSetup& s, QueryResult result) {
    const std::optional<CrosstabColumn> down = crosstabColumn(run, run.CrosstabDown);
    const std::optional<CrosstabColumn> across = crosstabColumn(run, run.CrosstabAcross);
    // The diagnostic names the down setting when it is the one not found, else the across setting.
    if (!down || !across) {
        diagnose(run, "DoQuery Crosstab",
                    "not a crosstab column: " + (down ? run.CrosstabAcross : run.CrosstabDown));
        return result;
    }
    for (const CrosstabColumn* c : {&*down, &*across}) {
        markJoin(run, c->join);
        // The URL groups join also needs the URL join marked.
        if (c->join == Join::URLGroups) markJoin(run, Join::URL);
    }
    const Calc calc = shownCalculation(run);
    std::optional<detail::PeriodColumn> period;
    // A period column is used only when rows are not summarized, and its join is marked before
    // MakeQuery builds the base query.
    if (!s.summarized) {
        period = detail::periodColumnFor(run);
        markJoin(run, period->join);
    }
    // MakeQuery runs after all joins are marked, so the base query contains every column the keys
    // use.
    MakeQuery(run, s.kind);
    if (cancelRequested(run)) return result;

    std::vector<std::string> keys;  // period, down, across
    if (period) keys.push_back(sql::id(period->name));
    keys.push_back(down->expression);
    keys.push_back(across->expression);
    const sql::Select select = groupsSelect(run, keys, calculationSql(calc, s), down->org || across->org);
    std::vector<Group> groups;
    std::string text;
    const bool ok = detail::guarded(run, s.kind, text, [&] {
        text = select.text();
        groups = readGroups(detail::runElementSelect(run, text, s.params), period.has_value());
    });
    // A failed query returns an empty result, dropping the one passed in.
    if (!ok) return QueryResult{};

    // Day columns and date-ordered periods sort by first request date. Other axes sort by value.
    const AxisOrder order{period.has_value(), period && period->byFirstDate, down->name == "Day", across->name == "Day"};
    const Pivot pivot(groups, order);
    const std::string rowTotalName = down->name + " Total";
    writePivot(result, pivot, period, down->name, rowTotalName, calc);

    result.outcome = QueryResult::Outcome::Rows;
    result.hasPeriodColumn = period.has_value();
    result.crosstabRowColumn = rowTotalName;
    result.mainColumn = run.ShowAverageHits ? "Average  Requests" : "";
    // A graph is offered only for summarized rows without a period column.
    result.graphAllowed = s.summarized && !period;
    result.graphLabelColumns = 0;
    return result;
}

}  // namespace orvasta
