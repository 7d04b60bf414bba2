/*
 * Builds and runs the query of one report element. DoQuery calls elementResult, which runs the
 * common setup (startElement, periods, dataChecks), returns a Note when a check left one, and
 * hands crosstab and path kinds to their own code. Every other kind goes to ElementQuery, which
 * fills one Build in a fixed order (family columns, calculations and row order, period column,
 * FROM, base query) and then answers either from the calculation cache or by running its select.
 * The run is shared state throughout: ColumnFlags is rewritten as label columns are added or
 * shifted, Sort may be rewritten, and PercentTotal and the cache are written back for later
 * elements.
 */
#include "query/element_query.h"

#include <cmath>

#include "query/crosstab.h"
#include "query/element_parts.h"
#include "query/shown_rows.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

using sestral::equalsNoCase;

namespace detail {

namespace {

// The sort key: the expression rows are ordered by, or "" for the label order.
std::string sortKey(QueryRun& run, KindFamily family) {
    // Unique and no-label kinds have no label to put in alphabetical order, so for them Alpha
    // falls through to a count.
    const bool noLabel = family == KindFamily::NoLabel || family == KindFamily::Unique;
    // An empty key makes orderRows keep only the grouping columns, which gives label order.
    if (equalsNoCase(run.Sort, "Alpha") && !noLabel) return {};
    // Without a visit column, sorting by visits is turned into sorting by hits, and the change is
    // written into the run itself. Later elements of the run see Sort as "Hits".
    if (equalsNoCase(run.Sort, "Visits") && !run.ShowVisits && !run.ShowAvgVisits) run.Sort = "Hits";
    if (family == KindFamily::Path) return "sum(\"Requests\")";  // the path table counts page views
    if (family == KindFamily::Unique) return "count(*)";
    if (equalsNoCase(run.Sort, "Bytes")) return "sum(\"Bytes\")";
    if (equalsNoCase(run.Sort, "Delay")) return "avg(\"Delay\")";
    if (equalsNoCase(run.Sort, "TimeViewed")) return "avg(\"TimeViewed\")";
    if (equalsNoCase(run.Sort, "Visits")) return kVisitCount;
    // "Hits" and any unrecognised Sort value order by the request count.
    return "count(*)";
}

}  // namespace

void orderRows(QueryRun& run, const ElementSetup& s, Build& b, const ElementKind& kind) {
    const std::string key = sortKey(run, kind.family);
    const bool noLabel = kind.family == KindFamily::NoLabel || kind.family == KindFamily::Unique;
    // Summarized no-label and unique rows have no grouping. Only a Hits sort sets an order for
    // them; any other sort leaves b.orderBy as it was.
    if (noLabel && s.summarized) {
        if (equalsNoCase(run.Sort, "Hits")) b.orderBy = {"count(*) DESC"};
        return;
    }
    // With no key, the grouping columns alone are the order.
    std::vector<std::string> list = b.group;
    if (!key.empty()) {
        const std::string keyed = key + " " + s.direction;
        // Nothing is grouped yet, so the key alone orders, always descending. For rows split by
        // period, splitByPeriod later puts the period column in front of it.
        if (list.empty())
            list = {key + " DESC"};
        else if (kind.twoLabels)
            list = {b.group[0], keyed, b.group[1]};
        else if (kind.family == KindFamily::Path)
            list = {q("URL"), keyed};
        else {
            // One label: the key comes first and the grouping columns break ties.
            list.insert(list.begin(), keyed);
        }
    }
    b.orderBy = list;
}

}  // namespace detail

namespace {

using namespace detail;

// ---- Calculations ---------------------------------------------------------------------------

void averageColumn(const QueryRun& run, ElementSetup& s, Build& b, const Cached& cached) {
    // If rows are not summarized, each row is one period, so its average per period is its plain
    // count. If they are summarized, the count is divided by PeriodCount. For example, TotalHits
    // with Daily and Summarize has 7 requests over 3 days, and "#,###.0" shows 2.3.
    if (!run.ShowAverageHits) return;
    if (!s.summarized) {
        b.calcs.push_back(calcColumn("count(*)", "Average  Requests", ColumnRole::AverageRequests));
    } else if (cached.requests) {
        // The cached total is divided here in C++, so the select does no work for this column.
        b.calcs.push_back(cachedColumn(s, b, *cached.requests / run.PeriodCount, "Average  Requests",
                                       ColumnRole::AverageRequests, "#,###.0"));
    } else {
        b.calcs.push_back(calcColumn("CAST(count(*) AS REAL) / " + s.periodCount, "Average  Requests",
                                     ColumnRole::AverageRequests, "#,###.0"));
    }
}

// The average number of listed items per period.
void uniqueAverageColumn(const QueryRun& run, const ElementSetup& s, Build& b) {
    // Summarized rows divide the number of listed items by the PeriodCount placeholder; rows split
    // by period show the count itself.
    if (!run.ShowAverageHits) return;
    b.calcs.push_back(s.summarized ? calcColumn("CAST(count(*) AS REAL) / " + s.periodCount, "Average  Requests",
                                                ColumnRole::AverageRequests, "#,###.0")
                                   : calcColumn("count(*)", "Average  Requests", ColumnRole::AverageRequests));
}

void furtherCalculations(const QueryRun& run, ElementSetup& s, Build& b, const Cached& cached) {
    // The percent column holds a request count, not a ratio: TotalHits shows 7 in it. selectRows
    // sums this column into PercentTotal.
    if (run.ShowPercentOfHits) {
        if (cached.requests) {
            b.calcs.push_back(cachedColumn(s, b, *cached.requests, "Percent of Requests", ColumnRole::Percent));
        } else {
            b.calcs.push_back(calcColumn("count(*)", "Percent of Requests", ColumnRole::Percent));
        }
    }
    if (run.ShowBytes) {
        if (cached.bytes) {
            b.calcs.push_back(cachedColumn(s, b, *cached.bytes, "Total Bytes", ColumnRole::Bytes, "#,##0"));
        } else {
            b.calcs.push_back(calcColumn("sum(\"Bytes\")", "Total Bytes", ColumnRole::Bytes, "#,##0"));
        }
    }
    // Delay and time viewed never come from the cache; they are always computed by the select.
    if (run.ShowDelay)
        b.calcs.push_back(calcColumn("avg(\"Delay\")", "Avg Delay (Seconds)", ColumnRole::Delay, "#,##0.00"));
    if (run.ShowAvgTimeViewed)
        b.calcs.push_back(calcColumn(s.timeViewed, "Avg Time Viewed (Seconds)", ColumnRole::TimeViewed, "#,##0.00"));
}

// The visit columns; false when Cancel stops the element.
bool visitColumns(QueryRun& run, ElementSetup& s, Build& b, const Cached& cached) {
    if (run.ShowVisits) {
        // A cached visit total is used only when the grouping is Totals. Otherwise visits are
        // counted as distinct sessions per group.
        if (cached.visits && equalsNoCase(run.Grouping, "Totals"))
            b.calcs.push_back(cachedColumn(s, b, *cached.visits, "Visits", ColumnRole::Visits, "#,##0"));
        else
            b.calcs.push_back(calcColumn(kVisitCount, "Visits", ColumnRole::Visits, "#,##0"));
    }
    if (run.ShowAvgVisits) {
        // For example, Grouping "Daily" gives "Average Daily Visits". Summarized, 4 visits over 3
        // days shows 1.3.
        const std::string name = "Average " + run.Grouping + " Visits";
        if (!s.summarized)
            b.calcs.push_back(calcColumn(kVisitCount, name, ColumnRole::AverageVisits, "#,##0"));
        else if (cached.visits)
            b.calcs.push_back(
                cachedColumn(s, b, *cached.visits / run.PeriodCount, name, ColumnRole::AverageVisits, "#,###.0"));
        else
            b.calcs.push_back(calcColumn("CAST(" + std::string(kVisitCount) + " AS REAL) / " + s.periodCount, name,
                                         ColumnRole::AverageVisits, "#,###.0"));
    }
    // The base query is brought up to date only after every visit column is chosen, and the cancel
    // check comes after that.
    MakeQuery(run, s.kind);
    return !cancelRequested(run);
}

ResultColumn withFlags(const QueryRun& run, ResultColumn c, std::size_t index) {
    // Slot 0 of ColumnFlags belongs to no result column. Result column i reads slot i+1, and a
    // column past the end of the vector gets flags 0.
    c.flags = index + 1 < run.ColumnFlags.size() ? run.ColumnFlags[index + 1] : 0;
    return c;
}

// ---- The element ----------------------------------------------------------------------------

// An element of a kind with a select of its own (the no-label, unique and label kinds) after
// the common setup: its columns and clauses are built up step by step, then the select runs.
class ElementQuery {
public:
    // The source starts as the base query; the unique part may replace it with its listing.
    ElementQuery(QueryRun& run, const ElementKind& kind, ElementSetup& s, QueryResult result)
        : m_run(run), m_kind(kind), m_s(s), m_result(std::move(result)) {
        m_b.source = q(run.BaseQueryName);
    }

    // The order of steps matters. The row order is set before splitByPeriod puts the period in
    // front of it, and fromClause needs the org flag set by the kind part. The outcome is set only
    // in describeResult, so every earlier return leaves the result's outcome as it was when
    // constructed.
    QueryResult run() {
        if (!kindColumns() || !calculations()) return std::move(m_result);
        splitByPeriod();
        fromClause();
        if (!prepareBaseQuery() || m_b.calcs.empty()) return std::move(m_result);
        describeResult();
        if (allFromCache()) return cachedRow();
        return selectRows();
    }

private:
    bool unique() const { return m_kind.family == KindFamily::Unique; }
    // This is true for Unique as well as NoLabel; crosstab and path kinds never reach
    // ElementQuery.
    bool noLabel() const { return m_kind.family != KindFamily::Label; }

    // The family's columns, conditions and limits; false when the element ends without output.
    bool kindColumns();
    // The calculation columns and the order of rows; false for an element without labels whose
    // one calculation is the percentage (always 100%).
    bool calculations();
    // Rows split by period: the period column goes first and orders the rows in time.
    void splitByPeriod();
    // Puts the source first in FROM, and adds the Org table with its join condition when the kind
    // asked for it.
    void fromClause();
    // The visit columns, and the base query brought up to date; false on Cancel.
    bool prepareBaseQuery();
    // Fills the result's column metadata and the layout hints the table writers read.
    void describeResult();
    bool allFromCache() const;
    QueryResult cachedRow();
    // Writes the Build into a select: the base-query CTE, the CTEs of the kind, columns, WHERE,
    // GROUP BY, HAVING and ORDER BY.
    sql::Select select() const;
    QueryResult selectRows();

    QueryRun& m_run;
    const ElementKind& m_kind;
    ElementSetup& m_s;
    QueryResult m_result;
    Build m_b;
    // Filled only for no-label kinds that keep totals and are summarized; otherwise every total is
    // empty, so each calculation is computed.
    Cached m_cached;
};

bool ElementQuery::kindColumns() {
    // The row limit comes first, so top and cap are set before the family's part reads or adds to
    // them.
    rowLimit(m_run, m_s, m_b, m_kind.limit);
    if (m_kind.family == KindFamily::NoLabel) {
        // The cache is consulted only when rows are summarized, because the cache holds
        // whole-period totals.
        if (m_kind.keepsTotals && m_s.summarized) m_cached = cachedTotals(m_run, m_s.kind);
        noLabelKindPart(m_run, m_s, m_b, m_kind, m_cached);
    } else if (unique()) {
        if (!uniqueKindPart(m_run, m_s, m_b, m_kind)) return false;
    } else {
        labelKindPart(m_run, m_s, m_b, m_kind);
        // Total Requests is added before the average and the other calculations, so it is the
        // first calculation column of a label kind.
        if (m_run.ShowHits)
            m_b.calcs.push_back(calcColumn("count(*)", "Total Requests", ColumnRole::Requests, "#,##0"));
    }
    // Each label's flags are stored at slot i+1 of the run's ColumnFlags, where withFlags reads
    // them back in describeResult; splitByPeriod shifts them when it adds the period column.
    for (std::size_t i = 0; i < m_b.labels.size(); ++i)
        if (i + 1 < m_run.ColumnFlags.size()) m_run.ColumnFlags[i + 1] = m_b.labels[i].meta.flags;
    return true;
}

bool ElementQuery::calculations() {
    if (unique())
        uniqueAverageColumn(m_run, m_s, m_b);
    else
        averageColumn(m_run, m_s, m_b, m_cached);
    // This counts the run's switches, not b.calcs, so a percent that is the only switch on ends
    // the element. TotalHits with only ShowPercentOfHits gives NoOutput.
    if (noLabel() && m_run.ShowPercentOfHits && CountShownCalculations(m_run) == 1) return false;
    if (!unique()) {
        orderRows(m_run, m_s, m_b, m_kind);
        furtherCalculations(m_run, m_s, m_b, m_cached);
    } else if (!m_b.hasPeriod) {
        orderRows(m_run, m_s, m_b, m_kind);
    }
    return true;
}

void ElementQuery::splitByPeriod() {
    // Unique kinds split by period inside their own listing, so only label and no-label kinds get
    // the period column here.
    if (m_s.summarized || unique()) return;
    const PeriodColumn p = periodColumnFor(m_run);
    // Marks the join that provides the period column, so the base query includes it.
    markJoin(m_run, p.join);
    m_b.hasPeriod = true;
    m_b.labels.insert(m_b.labels.begin(),
                      Column{q(p.name), ResultColumn{p.name, ColumnRole::Period, "", 0}, std::nullopt});
    std::vector<std::int16_t>& flags = m_run.ColumnFlags;
    // Shifts label flags one slot to the right so that slot 1 belongs to the period column. For
    // example, [x, f1, f2] becomes [x, 0, f1]; the vector keeps its size.
    for (std::size_t i = flags.size() - 1; i >= 2; --i) flags[i] = flags[i - 1];
    flags[1] = 0;
    m_b.group.insert(m_b.group.begin(), q(p.name));
    // A period whose key text is no time order ("mm/dd/yy") sorts by its first request.
    std::vector<std::string> order;
    // Orders each period by the earliest date of its rows. This puts "12/29/97" before "01/02/98"
    // although its text sorts later.
    if (p.byFirstDate) order.push_back("min(min(\"Date\")) OVER (PARTITION BY " + q(p.name) + ")");
    order.push_back(q(p.name));
    // The order chosen earlier applies within each period.
    for (const std::string& o : m_b.orderBy) order.push_back(o);
    m_b.orderBy = order;
}

void ElementQuery::fromClause() {
    if (m_b.org) {
        m_b.from.push_back("Org");
        // The join condition goes into WHERE through joinConditions, next to the request
        // conditions.
        m_b.joinConditions.push_back(q(m_run.BaseQueryName) + ".\"Extension\" = Org.\"Extension\"");
    }
    m_b.from.insert(m_b.from.begin(), m_b.source);
}

bool ElementQuery::prepareBaseQuery() {
    // Unique kinds have neither visit columns nor a base-query refresh here.
    if (unique()) return true;
    // visitColumns calls MakeQuery and checks for cancel itself.
    if (visitsCounted(m_run)) return visitColumns(m_run, m_s, m_b, m_cached);
    MakeQuery(m_run, m_s.kind);
    return !cancelRequested(m_run);
}

void ElementQuery::describeResult() {
    QueryResult& r = m_result;
    // One counter runs across labels and calculations, so the flag slots follow the column
    // positions.
    std::size_t i = 0;
    for (const std::vector<Column>* part : {&m_b.labels, &m_b.calcs})
        for (const Column& c : *part) r.columns.push_back(withFlags(m_run, c.meta, i++));
    r.hasPeriodColumn = m_b.hasPeriod;
    r.noLabel = noLabel();
    r.rowCap = m_b.cap;
    r.mainColumn = m_run.ShowAverageHits ? "Average  Requests" : "";
    // Only rows that are split by period get the second key column for a two-label kind.
    const bool twoKeys = m_kind.twoLabels && !m_s.summarized;
    r.lastKeyColumn = twoKeys ? 1 : 0;
    r.additionalLabelColumns = twoKeys ? 1 : 0;
    r.graphAllowed = graphAllowed(m_kind, m_run);
    // For example, a label kind split by period whose second label is graphed has 2 graph label
    // columns.
    r.graphLabelColumns = (m_b.hasPeriod && !noLabel() ? 1 : 0) + (m_kind.secondLabelGraphed ? 1 : 0);
    r.outcome = QueryResult::Outcome::Rows;
}

// Every calculation shown is a total over the whole period that the cache holds.
bool ElementQuery::allFromCache() const {
    const int calcs = static_cast<int>(m_b.calcs.size());
    // Every calculation column must be cached, and their number must equal the switches shown.
    // TotalHits with bytes and visits has three cached totals, so it is answered without a select.
    return m_kind.keepsTotals && m_s.summarized && m_b.cachedColumns > 0 && m_b.cachedColumns == calcs &&
           calcs == CountShownCalculations(m_run);
}

QueryResult ElementQuery::cachedRow() {
    std::vector<Value> row;
    // Every column here came from cachedColumn, so constant is set for each of them.
    for (const Column& c : m_b.calcs) row.push_back(*c.constant);
    m_result.rows.push_back(std::move(row));
    return std::move(m_result);
}

sql::Select ElementQuery::select() const {
    sql::Select select;
    // The base query's CTE goes first, so the kind's CTEs, such as a unique listing, can read it.
    select.with = {baseQueryCte(m_run)};
    for (const sql::Cte& c : m_b.ctes) select.with.push_back(c);
    for (const std::vector<Column>* part : {&m_b.labels, &m_b.calcs})
        for (const Column& c : *part) select.columns.push_back(c.expr + " AS " + q(c.meta.name));
    select.from = m_b.from;
    for (const std::string& e : m_b.extra) select.where.push_back(e);
    for (const std::string& e : m_b.joinConditions) select.where.push_back(e);
    // Summarized no-label rows aggregate over all requests and have no GROUP BY.
    if (!(noLabel() && m_s.summarized)) {
        // Rows that need more of a request than its grouping column are grouped after one
        // scan of the requests: walking an index in group order would fetch every request
        // from its own place in the file.
        bool rowData = !m_b.extra.empty() || m_b.hasPeriod || m_b.org;
        for (const Column& c : m_b.calcs) rowData = rowData || (!c.constant && c.expr != "count(*)");
        // In SQLite, a unary + before a term keeps an index from being used for it, so grouping
        // follows the single scan.
        for (const std::string& g : m_b.group) select.groupBy.push_back(rowData ? "+" + g : g);
    }
    select.having = m_b.having;
    select.orderBy = m_b.orderBy;
    return select;
}

QueryResult ElementQuery::selectRows() {
    sql::Select select = this->select();
    // A kind that keeps totals gives one summarized row, so its limit is 1.
    if (m_kind.keepsTotals && m_s.summarized) m_b.top = 1;
    std::string text;
    // The query text is filled inside the work, so a diagnosed failure shows the final SQL.
    const bool ok = guarded(m_run, m_s.kind, text, [&] {
        if (m_b.top > 0) {
            std::int64_t n = m_b.top;
            // ItemsOrPercent 1 makes top a percentage of all rows, rounded up. 60% of 4 rows gives
            // ceil(2.4) = 3; 50% gives 2.
            if (m_run.ItemsOrPercent == 1) {
                const std::int64_t total = countRows(m_run, select, m_s.params);
                n = static_cast<std::int64_t>(
                    std::ceil(static_cast<double>(m_b.top) * static_cast<double>(total) / 100.0));
            }
            select.limit = m_s.params.add(Value(n));
        }
        text = select.text();
        m_result.rows = runElementSelect(m_run, text, m_s.params).rows;
    });
    if (!ok) {
        // The failed result has only its kind, with no columns, rows or outcome set.
        QueryResult failed;
        failed.kind = m_s.kind;
        return failed;
    }
    if (m_run.ShowPercentOfHits && !unique())
        m_run.PercentTotal = static_cast<std::int32_t>(GetTotalCount(m_result));
    // Totals are stored only for the Totals grouping, which is also the only grouping where cached
    // visits are read.
    if (m_kind.keepsTotals && m_s.summarized && equalsNoCase(m_run.Grouping, "Totals"))
        cacheTotals(m_run, m_result, m_b);
    return std::move(m_result);
}

QueryResult elementResult(QueryRun& run, const std::string& name, const std::string& title) {
    QueryResult result;
    result.kind = name;
    // A cancel before setup gives a bare result that has only its kind.
    if (cancelRequested(run)) return result;
    const ElementKind& kind = elementKind(name);
    ElementSetup s;
    startElement(run, kind, name, title, s, result);
    if (!periods(run, s, kind)) return result;
    dataChecks(run, kind);
    makeFilterSignature(run);
    // A failed data check ends the element with its note, before any query runs.
    if (!run.ElementNote.empty()) {
        result.outcome = QueryResult::Outcome::Note;
        result.note = run.ElementNote;
        return result;
    }
    switch (kind.family) {
    case KindFamily::None:
        // An unknown kind gives no output, as "AdClicks" does.
        return result;
    case KindFamily::Crosstab:
        return crosstabQuery(run, s, std::move(result));
    case KindFamily::Path:
        return pathElement(run, s, kind, std::move(result));
    default:
        return ElementQuery(run, kind, s, std::move(result)).run();
    }
}

}  // namespace

QueryResult DoQuery(QueryRun& run, const std::string& kind, const std::string& title) {
    QueryResult result = elementResult(run, kind, title);
    // Picks which rows the element's table shows.
    chooseShownRows(run, result);
    return result;
}

}  // namespace orvasta
