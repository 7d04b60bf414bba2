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

struct Known {
    const char* name;
    Join join;
};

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

// One group of the crosstab query.
struct Group {
    Value period;
    Value down;
    Value across;
    Value value;  // Null where the calculation has none (an average of no values)
    double requests = 0;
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

bool axisLess(const AxisKey& a, const AxisKey& b, bool byFirstDate) {
    if (byFirstDate && a.firstDate != b.firstDate) return a.firstDate < b.firstDate;
    return compareNoCase(a.value, b.value) < 0;
}

std::string heading(const Value& v) { return v.isNull() || v.isEmpty() ? "(None)" : sestral::valueToText(v); }

}  // namespace

std::optional<CrosstabColumn> crosstabColumn(const QueryRun& run, const std::string& given) {
    std::string name = given;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    for (const char* org : {"Country", "Region", "Organization"})
        if (equalsNoCase(name, org)) return CrosstabColumn{org, "Org." + sql::id(org), Join::Visitor, true};
    for (const Known& k : kColumns) {
        if (!equalsNoCase(name, k.name)) continue;
        std::string column = k.name;
        Join join = k.join;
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
    if (!down || !across) {
        DebugMsgBox(run, "DoQuery Crosstab",
                    "not a crosstab column: " + (down ? run.CrosstabAcross : run.CrosstabDown));
        return result;
    }
    for (const CrosstabColumn* c : {&*down, &*across}) {
        markJoin(run, c->join);
        if (c->join == Join::URLGroups) markJoin(run, Join::URL);
    }
    const bool org = down->org || across->org;

    // The value: the first calculation switch that is on.
    enum class Calc { Percent, Average, Bytes, Delay, TimeViewed, Visits, AverageVisits, Requests };
    Calc calc = Calc::Requests;
    if (run.ShowPercentOfHits)
        calc = Calc::Percent;
    else if (run.ShowAverageHits)
        calc = Calc::Average;
    else if (run.ShowBytes)
        calc = Calc::Bytes;
    else if (run.ShowDelay)
        calc = Calc::Delay;
    else if (run.ShowAvgTimeViewed)
        calc = Calc::TimeViewed;
    else if (run.ShowVisits)
        calc = Calc::Visits;
    else if (run.ShowAvgVisits)
        calc = Calc::AverageVisits;

    std::optional<detail::PeriodColumn> period;
    if (!s.summarized) {
        period = detail::periodColumnFor(run);
        markJoin(run, period->join);
    }
    MakeQuery(run, s.kind);
    if (cancelRequested(run)) return result;

    const std::string base = sql::id(run.BaseQueryName);
    std::vector<std::string> keyExpressions;  // period, down, across
    if (period) keyExpressions.push_back(sql::id(period->name));
    keyExpressions.push_back(down->expression);
    keyExpressions.push_back(across->expression);

    std::string value;
    std::string requests = "count(*)";
    switch (calc) {
    case Calc::Average:
        value = "CAST(count(*) AS REAL) / " + s.periodCount;
        break;
    case Calc::Bytes:
        value = "sum(\"Bytes\")";
        break;
    case Calc::Delay:
        value = "avg(\"Delay\")";
        break;
    case Calc::TimeViewed:
        value = s.timeViewed;
        break;
    case Calc::Visits:
    case Calc::AverageVisits:
        // The visits of a combination: its distinct sessions, requests without a visit
        // counting as one more.
        requests = "(count(DISTINCT \"Session\") + max(\"Session\" IS NULL))";
        value = calc == Calc::Visits ? requests : "CAST(" + requests + " AS REAL) / " + s.periodCount;
        break;
    default:
        value = "count(*)";
        break;
    }
    sql::Select select;
    select.with = {baseQueryCte(run)};
    select.columns = keyExpressions;
    select.columns.push_back(value);
    select.columns.push_back(requests);
    select.columns.push_back("min(\"Date\")");
    select.from = {base};
    if (org) {
        select.from.push_back("Org");
        select.where.push_back(base + ".\"Extension\" = Org.\"Extension\"");
    }
    // One scan of the requests, then the groups: no index gives the order of two columns.
    for (const std::string& k : keyExpressions) select.groupBy.push_back("+" + k);

    std::vector<Group> groups;
    std::string text;
    const bool ok = detail::guarded(run, s.kind, text, [&] {
        text = select.text();
        const detail::QueryRows rows = detail::runElementSelect(run, text, s.params);
        groups.clear();
        const std::size_t at = period ? 1 : 0;
        for (const std::vector<Value>& row : rows.rows) {
            Group g;
            if (period) g.period = row[0];
            g.down = row[at];
            g.across = row[at + 1];
            g.value = row[at + 2];
            g.requests = sestral::valueToNumber(row[at + 3]).value_or(0);
            g.firstDate = sestral::valueToText(row[at + 4]);
            groups.push_back(std::move(g));
        }
    });
    if (!ok) return QueryResult{};

    // The pivot: rows by period and down value, columns by across value, each kept once.
    struct NoCaseLess {
        bool operator()(const Value& a, const Value& b) const { return compareNoCase(a, b) < 0; }
    };
    struct RowLess {
        bool operator()(const std::pair<Value, Value>& a, const std::pair<Value, Value>& b) const {
            const int c = compareNoCase(a.first, b.first);
            return c != 0 ? c < 0 : compareNoCase(a.second, b.second) < 0;
        }
    };
    struct Row {
        AxisKey period;
        AxisKey down;
        double total = 0;
        std::vector<const Group*> groups;
    };
    std::map<Value, AxisKey, NoCaseLess> acrossKeys;
    std::map<Value, std::string, NoCaseLess> periodFirst;
    std::map<std::pair<Value, Value>, Row, RowLess> rowMap;
    for (const Group& g : groups) {
        auto [a, newAcross] = acrossKeys.try_emplace(g.across, AxisKey{g.across, g.firstDate});
        if (!newAcross) a->second.firstDate = std::min(a->second.firstDate, g.firstDate);
        auto [p, newPeriod] = periodFirst.try_emplace(g.period, g.firstDate);
        if (!newPeriod) p->second = std::min(p->second, g.firstDate);
        auto [r, newRow] =
            rowMap.try_emplace({g.period, g.down}, Row{{g.period, g.firstDate}, {g.down, g.firstDate}, 0, {}});
        if (!newRow) r->second.down.firstDate = std::min(r->second.down.firstDate, g.firstDate);
        r->second.total += g.requests;
        r->second.groups.push_back(&g);
    }
    std::vector<AxisKey> columns;
    for (const auto& entry : acrossKeys) columns.push_back(entry.second);
    std::stable_sort(columns.begin(), columns.end(),
                     [&](const AxisKey& a, const AxisKey& b) { return axisLess(a, b, across->name == "Day"); });
    std::map<Value, std::size_t, NoCaseLess> columnOf;
    for (std::size_t i = 0; i < columns.size(); ++i) columnOf.emplace(columns[i].value, i);

    std::vector<Row*> rowOrder;
    for (auto& entry : rowMap) {
        entry.second.period.firstDate = periodFirst[entry.second.period.value];
        rowOrder.push_back(&entry.second);
    }
    const bool periodByDate = period && period->byFirstDate;
    const bool downByDate = down->name == "Day";
    std::stable_sort(rowOrder.begin(), rowOrder.end(), [&](const Row* a, const Row* b) {
        if (period) {
            if (axisLess(a->period, b->period, periodByDate)) return true;
            if (axisLess(b->period, a->period, periodByDate)) return false;
        }
        return axisLess(a->down, b->down, downByDate);
    });

    const std::string rowTotalName = down->name + " Total";
    const bool percent = calc == Calc::Percent;
    std::string format = "#,##0";
    if (percent) format = "0.0%";
    if (calc == Calc::Average || calc == Calc::AverageVisits) format = "#,##0.0";
    if (calc == Calc::Delay || calc == Calc::TimeViewed) format = "#,##0.00";

    if (period) result.columns.push_back({period->name, ColumnRole::Period, "", 0});
    result.columns.push_back({down->name, ColumnRole::Label, "", 0});
    if (percent) result.columns.push_back({rowTotalName, ColumnRole::RowTotal, "#,##0", 0});
    for (const AxisKey& c : columns) result.columns.push_back({heading(c.value), ColumnRole::Cell, format, 0});

    for (const Row* r : rowOrder) {
        std::vector<Value> row;
        if (period) row.push_back(r->period.value);
        row.push_back(r->down.value);
        if (percent) row.push_back(Value(static_cast<std::int64_t>(r->total)));
        std::vector<Value> cells(columns.size(), Value::null());
        for (const Group* g : r->groups) {
            Value& cell = cells[columnOf.at(g->across)];
            if (percent)
                cell = Value(r->total != 0 ? g->requests / r->total : 0.0);
            else
                cell = g->value;
        }
        for (Value& v : cells) row.push_back(std::move(v));
        result.rows.push_back(std::move(row));
    }

    result.outcome = QueryResult::Outcome::Rows;
    result.hasPeriodColumn = period.has_value();
    result.crosstabRowColumn = rowTotalName;
    result.mainColumn = run.ShowAverageHits ? "Average  Requests" : "";
    result.graphAllowed = s.summarized && !period;
    result.graphLabelColumns = 0;
    return result;
}

}  // namespace orvasta
