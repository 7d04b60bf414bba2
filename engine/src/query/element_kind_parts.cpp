// The part of each family of kinds, built from the kind's row of the table: label columns,
// conditions, row limits, the unique listings and the path element.
#include "field_values.h"
#include "logdb/recompute.h"
#include "query/element_parts.h"
#include "query/element_query.h"
#include "query/path_query.h"
#include "query/query_temp.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta::detail {

using sestral::equalsNoCase;

// A label column carries the spec's ResultColumn flags but has no format and no cached value.
Column labelColumn(std::string expr, std::string name, std::int16_t flags) {
    return {std::move(expr), ResultColumn{std::move(name), ColumnRole::Label, "", flags}, std::nullopt};
}

// The query computes this column's value from expr. Its flags are always 0.
Column calcColumn(std::string expr, std::string name, ColumnRole role, std::string format) {
    return {std::move(expr), ResultColumn{std::move(name), role, std::move(format), 0}, std::nullopt};
}

// A value that is already known is bound as a query parameter instead of being computed, and the
// value is also kept beside the column's meta. b.cachedColumns counts these columns.
Column cachedColumn(ElementSetup& s, Build& b, double value, std::string name, ColumnRole role, std::string format) {
    ++b.cachedColumns;
    return {s.params.add(Value(value)), ResultColumn{std::move(name), role, std::move(format), 0}, Value(value)};
}

// Sets b.top, the limit written into the query, and b.cap, the cap the table writer keeps to, by
// the rule's form. For example, form A with TopURL 10 gives a summarized element top 10 and an
// unsummarized one cap 10; with TopURL 0 neither changes. Forms B, D and Cap set the cap even when
// n is 0.
void rowLimit(const QueryRun& run, const ElementSetup& s, Build& b, RowLimitRule rule) {
    // The member pointer belongs to RunSettings, so run is read through that base. A rule with no
    // setting gives 0.
    const std::int64_t n = rule.count ? static_cast<const RunSettings&>(run).*rule.count : 0;
    const bool totals = equalsNoCase(run.Grouping, "Totals");
    switch (rule.form) {
    case RowLimit::None:
        break;
    case RowLimit::A:
        if (n > 0) {
            if (s.summarized)
                b.top = n;
            else
                b.cap = n;
        }
        break;
    case RowLimit::B:
        if (s.summarized) b.top = n;
        b.cap = n;
        break;
    case RowLimit::C:
        // MaxResults is always the cap. It becomes the limit only in a formatted, summarized run
        // with MaxResults above 0.
        if (run.UseFormatSettings && s.summarized && run.MaxResults > 0) b.top = run.MaxResults;
        b.cap = run.MaxResults;
        break;
    case RowLimit::D:
        if (totals) b.top = n;
        b.cap = n;
        break;
    case RowLimit::F:
        if (run.UseFormatSettings && run.MaxResults > 0) b.cap = run.MaxResults;
        break;
    case RowLimit::Cap:
        b.cap = n;
        break;
    }
}

namespace {

// ObjectTypeID NOT IN the ids of the listed types; none when no type of the list exists.
std::optional<std::string> notObjectTypes(QueryRun& run, sql::Params& params, const std::string& names) {
    std::string idList;
    // When the type lookup returns 0, no condition is added at all, rather than an empty NOT IN
    // ().
    if (dbGetObjectTypeList(run, names, idList) == 0) return std::nullopt;
    std::string in = "\"ObjectTypeID\" NOT IN (";
    bool first = true;
    for (const std::string& id : ParseList(idList, ",")) {
        if (!first) in += ", ";
        in += params.add(Value(sestral::NullToLong(Value(id))));
        first = false;
    }
    return in + ")";
}

void addConditions(QueryRun& run, ElementSetup& s, Build& b, const ElementKind& kind) {
    // Conditions go into b.extra in the order of the kind's list. The parameters they bind follow
    // that same order.
    for (const ConditionSpec& c : kind.conditions) {
        switch (c.form) {
        case ConditionForm::Text:
            b.extra.emplace_back(c.text);
            break;
        case ConditionForm::NotObjectTypes:
            if (auto in = notObjectTypes(run, s.params, std::string(c.text))) b.extra.push_back(*in);
            break;
        case ConditionForm::AddedInPeriod:
            b.extra.push_back(q("DateAdded") + " >= " + s.params.add(run.TimePeriodFrom));
            break;
        case ConditionForm::UrlPresent:
            b.extra.push_back(q(s.url.column) + " IS NOT NULL");
            break;
        }
    }
}

// Each form yields a select expression and a matching grouping term. b.labels and b.group each
// gain one entry per label, so they stay in step.
void addLabel(const ElementSetup& s, Build& b, const LabelColumnSpec& spec) {
    const std::string column(spec.column);
    // An empty alias keeps the column's own name as the heading.
    std::string name(spec.alias.empty() ? spec.column : spec.alias);
    std::string expr;
    std::string group;
    switch (spec.form) {
    case LabelForm::Column:
        expr = group = q(column);
        break;
    case LabelForm::Max:
        expr = "max(" + q(column) + ")";
        group = q(spec.groupBy);
        break;
    case LabelForm::Org:
        expr = group = "Org." + q(column);
        // Records in b.org that a column of the Org table is in use.
        b.org = true;
        break;
    case LabelForm::Url:
        expr = "max(" + q(s.url.column) + ")";
        // The Url form takes its heading from the URL setup, whatever alias the spec holds.
        name = s.url.alias;
        group = q(s.url.groupBy);
        break;
    case LabelForm::UrlColumn:
        expr = group = q(s.url.column);
        break;
    }
    b.labels.push_back(labelColumn(std::move(expr), std::move(name), spec.flags));
    b.group.push_back(std::move(group));
}

}  // namespace

// ---- Label kinds ------------------------------------------------------------------------

void labelKindPart(QueryRun& run, ElementSetup& s, Build& b, const ElementKind& kind) {
    // The kind's joins are marked before any label is added. When chooseLabel is set, it supplies
    // the one label and the labels list is ignored.
    for (Join join : kind.joins) markJoin(run, join);
    if (kind.chooseLabel) {
        addLabel(s, b, kind.chooseLabel(run));
    } else {
        for (const LabelColumnSpec& spec : kind.labels) addLabel(s, b, spec);
    }
    addConditions(run, s, b, kind);
    // The URL groups join is added only when the URL setup asks for it and the URL join is already
    // marked.
    if (s.url.groupsJoin && joinMarked(run, Join::URL)) markJoin(run, Join::URLGroups);
    // The kind's minimum (MinURLHits unless the row names another setting) becomes HAVING count(*)
    // >= minimum. A value of 0 or less adds nothing.
    const std::int32_t minHits = static_cast<const RunSettings&>(run).*kind.minHits;
    if (minHits > 0) b.having.push_back("count(*) >= " + s.params.add(Value(minHits)));
    // Added after the minimum, so its parameters come after the minimum's.
    if (kind.lastCondition)
        if (auto c = kind.lastCondition(run, s.params)) b.extra.push_back(*c);
}

// ---- No-label kinds ---------------------------------------------------------------------

void noLabelKindPart(QueryRun& run, ElementSetup& s, Build& b, const ElementKind& kind, const Cached& cached) {
    // Conditions apply even with requests off. In that case the element has no calculation column.
    addConditions(run, s, b, kind);
    if (!run.ShowHits) return;
    // A cached request total is bound as it stands instead of counting the rows again.
    if (cached.requests) {
        b.calcs.push_back(cachedColumn(s, b, *cached.requests, "Total Requests", ColumnRole::Requests, "#,###"));
    } else {
        b.calcs.push_back(calcColumn("count(*)", "Total Requests", ColumnRole::Requests, "#,##0"));
    }
}

// ---- The unique-visitor kinds -----------------------------------------------------------

namespace {

// The period column of the listing and its heading in the element; none for rows that are
// not split by period.
struct ListingPeriod {
    std::string column;
    std::string heading;
    bool byFirstDate = false;
};

ListingPeriod listingPeriod(QueryRun& run, bool totals) {
    // Totals and Visit grouping keep the rows unsplit. An empty column means there is no period.
    if (totals || equalsNoCase(run.Grouping, "Visit")) return {};
    const PeriodColumn p = periodColumnFor(run);
    // The period column's join is marked before the listing's base query is made.
    markJoin(run, p.join);
    const std::string& g = run.Grouping;
    // "Daily" gives the heading "Day". Any grouping not listed here, Domain included, gets
    // "Domain".
    const char* heading = equalsNoCase(g, "Monthly")   ? "Month"
                          : equalsNoCase(g, "Weekly")  ? "Week"
                          : equalsNoCase(g, "Daily")   ? "Day"
                          : equalsNoCase(g, "Hourly")  ? "Hour"
                          : equalsNoCase(g, "Weekday") ? "Day_of_Week"
                                                       : "Domain";
    return {p.name, heading, p.byFirstDate};
}

// The listing's select: one row per item (and period).
std::string listingBody(QueryRun& run, ElementSetup& s, const UniqueListing& listing, const ListingPeriod& p,
                        const std::string& period) {
    // Both fragments are empty when there is no period, so the same select text serves both cases.
    const std::string periodSelect = p.column.empty() ? "" : q(p.column) + " AS " + q(period) + ", ";
    const std::string periodGroup = p.column.empty() ? "" : q(period) + ", ";
    const std::string base = q(run.BaseQueryName);
    // The first request of each listed item orders periods whose key text is no time order.
    const std::string firstDate = p.byFirstDate ? ", min(\"Date\") AS \"FirstDate\"" : "";
    // The inner select makes one row per visit: requests that share a Session group together, and
    // a request with no Session groups by its own ID. VisitorID is the negated cookie id when
    // CookieID is above -1, otherwise the address id, so cookie 7 gives -7 and address 12 gives
    // 12. The outer select keeps each VisitorID once per period.
    if (listing.perVisit) {
        // A request that belongs to no visit stands for itself: its own cookie or address.
        const std::string perVisit = "SELECT " + periodSelect +
                                     "max(CASE WHEN \"CookieID\" > -1 THEN -\"CookieID\" ELSE \"IPID\" END) AS "
                                     "\"VisitorID\"" +
                                     firstDate + " FROM " + base + " GROUP BY " + periodGroup +
                                     "\"Session\", CASE WHEN \"Session\" IS NULL THEN " + base + ".\"ID\" END";
        return "SELECT " + periodGroup + "\"VisitorID\"" +
               (p.byFirstDate ? ", min(\"FirstDate\") AS \"FirstDate\"" : "") + " FROM (" + perVisit + ") GROUP BY " +
               periodGroup + "\"VisitorID\"";
    }
    std::string item(listing.item);
    std::string from = base;
    std::string where;
    // addedInPeriod joins iIP and keeps items whose DateAdded is on or after TimePeriodFrom. The
    // item is qualified by the base name because both sides have IPID. The listing's own condition
    // is then ignored.
    if (listing.addedInPeriod) {
        item = base + "." + item;
        from = base + " INNER JOIN iIP ON " + base + ".\"IPID\" = iIP.IPID";
        where = " WHERE iIP.DateAdded >= " + s.params.add(run.TimePeriodFrom);
    } else if (!listing.condition.empty()) {
        where = " WHERE " + std::string(listing.condition);
    }
    return "SELECT " + periodSelect + item + " AS \"Item\"" + firstDate + " FROM " + from + where + " GROUP BY " +
           periodGroup + item;
}

}  // namespace

bool uniqueKindPart(QueryRun& run, ElementSetup& s, Build& b, const ElementKind& kind) {
    // None of the calculations this family answers is on.
    if (!run.ShowHits && !run.ShowPercentOfHits && !run.ShowAverageHits && !run.ShowVisits && !run.ShowAvgVisits)
        return false;
    const bool totals = equalsNoCase(run.Grouping, "Totals");
    const bool domain = equalsNoCase(run.Grouping, "Domain");
    // ShowVisits alone is answered only under Totals or Domain grouping.
    if (!run.ShowHits && !run.ShowPercentOfHits && !run.ShowAverageHits && !run.ShowAvgVisits && !totals && !domain)
        return false;

    const ListingPeriod p = listingPeriod(run, totals);
    // A per-visit listing needs the Cookie join in the base query, and it calls MakeQuery with its
    // own flags.
    if (kind.listing.perVisit) {
        markJoin(run, Join::Cookie);
        MakeQuery(run, s.kind, true, false);
    } else {
        MakeQuery(run, s.kind);
    }
    // A cancel during the base query ends the element with nothing.
    if (cancelRequested(run)) return false;

    const std::string listing = dbGetTempTable(run);
    // The temp table name becomes the name of the listing's CTE. An empty name ends the element.
    if (listing.empty()) return false;
    // Under Domain grouping the period column is called Domain, otherwise Date1.
    const std::string period = domain ? "Domain" : "Date1";
    b.ctes.push_back({listing, listingBody(run, s, kind.listing, p, period), false});
    b.source = q(listing);
    if (!p.column.empty()) {
        b.hasPeriod = true;
        b.labels.push_back(
            {q(period), ResultColumn{domain ? period : p.heading, ColumnRole::Period, "", 0}, std::nullopt});
        // The grouping is replaced by the period alone, so the outer query counts listing rows per
        // period.
        b.group = {q(period)};
        // Periods whose key text is not in time order sort by their first request, others by the
        // key itself. Rows that tie sort by count, largest first.
        b.orderBy = {p.byFirstDate ? "min(\"FirstDate\")" : q(period), "count(*) DESC"};
    }
    // The count under the listing's heading counts listing rows, and each listing row is one
    // distinct item.
    if (run.ShowHits)
        b.calcs.push_back(calcColumn("count(*)", std::string(kind.listing.heading), ColumnRole::Requests, "#,##0"));
    return true;
}

// ---- The path kinds ---------------------------------------------------------------------

QueryResult pathElement(QueryRun& run, ElementSetup& s, const ElementKind& kind, QueryResult result) {
    // Returns the given result untouched when neither requests nor their percent is shown. It does
    // the same when the path query makes no table.
    if (!run.ShowHits && !run.ShowPercentOfHits) return result;
    const bool previous = kind.previousPages;
    // The URL and path columns get flags 1|2, and the path column adds 4 when steps are numbered.
    // The path label below reuses ColumnFlags[2].
    run.ColumnFlags[1] = 1 | 2;
    run.ColumnFlags[2] = static_cast<std::int16_t>(1 | 2 | (kind.numberedSteps ? 4 : 0));
    markJoin(run, Join::URL);
    const std::string table = dbQueryPath(run, previous ? kPreviousPageMode : 0);
    if (table.empty()) return result;

    const std::string pathColumn = previous ? "Previous_Page" : "Path";
    Build b;
    b.group = {q("URL"), q(pathColumn)};
    b.labels = {labelColumn(q("URL"), "URL", 1 | 2), labelColumn(q(pathColumn), pathColumn, run.ColumnFlags[2])};
    // Both calculations sum the path table's Requests column. The percent column has no format.
    const std::string views = "sum(\"Requests\")";
    if (run.ShowHits) b.calcs.push_back(calcColumn(views, "Total Requests", ColumnRole::Requests, "#,##0"));
    if (run.ShowPercentOfHits) b.calcs.push_back(calcColumn(views, "Percent of Requests", ColumnRole::Percent));
    orderRows(run, s, b, kind);

    sql::Select select;
    for (const Column& c : b.labels) select.columns.push_back(c.expr + " AS " + q(c.meta.name));
    for (const Column& c : b.calcs) select.columns.push_back(c.expr + " AS " + q(c.meta.name));
    select.from = {"temp." + q(table)};
    select.groupBy = b.group;
    select.orderBy = b.orderBy;

    std::string text = select.text();
    // guarded runs the select and reports whether it succeeded. The rows are filled only inside
    // it.
    const bool ok =
        guarded(run, s.kind, text, [&] { result.rows = runElementSelect(run, text, s.params).rows; });
    // The temp table is dropped whether the select succeeded or not. On failure an empty result
    // replaces the partial one.
    dbDropTable(run, table);
    if (!ok) return QueryResult{};
    for (const Column& c : b.labels) result.columns.push_back(c.meta);
    for (const Column& c : b.calcs) result.columns.push_back(c.meta);
    result.outcome = QueryResult::Outcome::Rows;
    result.summarized = true;
    result.rowCap = run.MaxResults;
    result.graphAllowed = graphAllowed(kind, run);
    // The percent base is the total of the rows just read.
    if (run.ShowPercentOfHits) run.PercentTotal = static_cast<std::int32_t>(GetTotalCount(result));
    return result;
}

}  // namespace orvasta::detail
