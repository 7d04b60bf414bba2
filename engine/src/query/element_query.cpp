#include "query/element_query.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <optional>

#include "query/crosstab.h"
#include "db/error.h"
#include "query/element_query_detail.h"
#include "field_values.h"
#include "run/helpers.h"
#include "logdb/logdb_open.h"
#include "query/path_query.h"
#include "query/shown_rows.h"
#include "run/progress.h"
#include "query/query_temp.h"
#include "logdb/recompute.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace db = sestral::db;
using sestral::equalsNoCase;

namespace detail {

PeriodColumn periodColumnFor(const QueryRun& run) {
    const std::string& g = run.Grouping;
    const bool c = run.Consolidate;
    if (equalsNoCase(g, "Monthly")) return {c ? "Month" : "Year_and_Month", Join::Date, !c};
    if (equalsNoCase(g, "Weekly")) return {c ? "Week" : "Year_and_Week", Join::Date, !c};
    if (equalsNoCase(g, "Daily")) return {c ? "Day_of_Month" : "Day", Join::Date, !c};
    if (equalsNoCase(g, "Hourly")) return {c ? "Hour" : "Year_and_Hour", Join::Hour, !c};
    if (equalsNoCase(g, "Weekday")) return {"Day_of_Week", Join::Date, false};
    return {"Domain", Join::Domain, false};
}

bool visitsCounted(const QueryRun& run) {
    return run.ShowVisits || run.ShowAvgVisits || equalsNoCase(run.Sort, "Visits");
}

QueryRows runElementSelect(QueryRun& run, const std::string& text, const sql::Params& element) {
    QueryRows out;
    const sql::Params base = baseQueryParams(run);
    db::Statement st = runDatabase(run).prepare(text);
    sql::bindParams(st, {&base, &element});
    for (int i = 0; i < st.columnCount(); ++i) out.names.push_back(st.columnName(i));
    while (st.step()) {
        std::vector<Value> row;
        row.reserve(out.names.size());
        for (int i = 0; i < st.columnCount(); ++i) row.push_back(st.get(i));
        out.rows.push_back(std::move(row));
        processHostEvents(run);
    }
    return out;
}

std::int64_t countRows(QueryRun& run, const sql::Select& select, const sql::Params& element) {
    sql::Select unlimited = select;
    unlimited.limit.clear();
    unlimited.with.clear();
    const std::string text = sql::withClause(select.with) + "SELECT count(*) FROM (" + unlimited.body() + ")";
    const QueryRows rows = runElementSelect(run, text, element);
    return rows.rows.empty() ? 0 : sestral::NullToLong(rows.rows.front().front());
}

void diagnoseFailure(QueryRun& run, const std::string& kind, const std::exception& e, const std::string& queryText) {
    std::string text = "DoQuery " + kind + " ";
    if (const auto* dbe = dynamic_cast<const db::DbError*>(&e)) text += std::to_string(dbe->number());
    text += ": " + std::string(e.what()) + " " + queryText + " " + std::to_string(run.PeriodCount);
    DebugMsgBox(run, text);
}

}  // namespace detail

namespace {

using detail::ElementSetup;

struct Column {
    std::string expr;
    ResultColumn meta;
    std::optional<Value> constant;  // a total taken from the calculation cache
};

enum class Family { Label, NoLabel, Unique, Path };

// The URL label of setup: the column that stands for a URL (or its group) and how rows of
// it are grouped.
struct UrlLabel {
    std::string column;
    std::string alias;
    std::string groupBy;
    bool groupsJoin = false;
};

struct Build {
    Family family = Family::Label;
    std::vector<Column> labels;
    std::vector<Column> calcs;
    std::vector<std::string> group;
    std::vector<std::string> extra;
    std::vector<std::string> having;
    std::vector<std::string> orderBy;
    std::vector<std::string> from;
    std::vector<std::string> joinConditions;
    std::vector<sql::Cte> ctes;
    std::string source;  // the relation the element reads (the base query or a listing)
    std::int64_t top = 0;
    std::int64_t cap = 0;
    bool graph = true;
    bool org = false;
    bool hasPeriod = false;
    int cachedColumns = 0;
};

std::string q(std::string_view name) { return sql::id(name); }

bool isKind(const std::string& kind, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (kind == n) return true;
    return false;
}

bool isUniqueKind(const std::string& kind) {
    return isKind(kind, {"UniqueIP", "NewVisitors", "VisitorsCookies", "UniqueCookies", "UniqueUsers"});
}

bool isPathKind(const std::string& kind) { return isKind(kind, {"PathToPages", "PreviousPage"}); }

// Whether the base query carries the grouped labels (Site, Source, App_Argument). Its crosstab
// form has the raw columns instead, and an element with crosstab settings may select other
// statistics beside the crosstab.
bool groupedLabels(const QueryRun& run) { return run.UseSiteNameGroups && !run.IsCrosstab; }

Column labelColumn(std::string expr, std::string name, std::int16_t flags = 0) {
    return {std::move(expr), ResultColumn{std::move(name), ColumnRole::Label, "", flags}, std::nullopt};
}

Column calcColumn(std::string expr, std::string name, ColumnRole role, std::string format = {}) {
    return {std::move(expr), ResultColumn{std::move(name), role, std::move(format), 0}, std::nullopt};
}

// A calculation column whose value came from the calculation cache.
Column cachedColumn(ElementSetup& s, Build& b, double value, std::string name, ColumnRole role,
                    std::string format = {}) {
    ++b.cachedColumns;
    return {s.params.add(Value(value)), ResultColumn{std::move(name), role, std::move(format), 0}, Value(value)};
}

// ObjectTypeID NOT IN the ids of the listed types; none when no type of the list exists.
std::optional<std::string> notObjectTypes(QueryRun& run, sql::Params& params, const std::string& names) {
    std::string idList;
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

// The row limits: a limit written into the query (TOP) and the cap the table writer keeps to.
//   A  a summarized element gets the limit, one split by period the cap (when above 0)
//   B  a summarized element gets the limit; the cap is the limit
//   C  MaxResults: as the limit of a summarized element of a formatted run; as the cap always
//   D  under grouping "Totals" the limit; the cap always
//   F  the cap MaxResults, in formatted runs
//   Cap  the cap alone
enum class RowLimit { A, B, C, D, F, Cap };

void rowLimit(const QueryRun& run, const ElementSetup& s, Build& b, RowLimit form, std::int64_t n) {
    const bool totals = equalsNoCase(run.Grouping, "Totals");
    switch (form) {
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

// The label part of the kinds with label columns. False for a kind without one.
bool labelKindPart(QueryRun& run, ElementSetup& s, Build& b, const UrlLabel& url) {
    const std::string& kind = s.kind;
    auto urlPage = [&](std::int64_t limit) {
        markJoin(run, Join::URL);
        b.labels.push_back(labelColumn("max(" + q(url.column) + ")", url.alias, 1 | 2));
        b.group = {q(url.groupBy)};
        rowLimit(run, s, b, RowLimit::A, limit);
    };
    auto maxLabel = [&](Join join, const char* column, const char* alias, const char* groupBy, RowLimit form,
                        std::int64_t limit) {
        markJoin(run, join);
        b.labels.push_back(labelColumn("max(" + q(column) + ")", alias));
        b.group = {q(groupBy)};
        rowLimit(run, s, b, form, limit);
    };
    auto plainLabel = [&](Join join, const std::string& column, RowLimit form, std::int64_t limit) {
        markJoin(run, join);
        b.labels.push_back(labelColumn(q(column), column));
        b.group = {q(column)};
        rowLimit(run, s, b, form, limit);
    };

    if (kind == "HitsByPage") {
        urlPage(run.TopURL);
        if (auto c = notObjectTypes(run, s.params, "Graphic,VB/Java,Audio,Video,Other")) b.extra.push_back(*c);
    } else if (kind == "HitsByURL") {
        urlPage(run.TopURL);
    } else if (kind == "EntryPages") {
        urlPage(run.TopURL);
        b.extra.push_back("\"EntryPage\" <> 0");
    } else if (kind == "ExitPages") {
        urlPage(run.TopURL);
        b.extra.push_back("\"TimeViewed\" IS NULL");
        if (auto c = notObjectTypes(run, s.params, "Graphic,VB/Java,Audio,Video")) b.extra.push_back(*c);
    } else if (kind == "TopSinglePageVisits") {
        urlPage(run.TopSinglePageVisits);
        b.extra.push_back("\"TimeViewed\" IS NULL AND \"Session\" IS NOT NULL");
        b.extra.push_back("\"EntryPage\" <> 0");
    } else if (kind == "HitsByDirectory") {
        maxLabel(Join::Directory, "Directory", "Dir", "DirectoryID", RowLimit::A, run.TopDir);
        b.labels.back().meta.flags = 1;
    } else if (kind == "HitsByGroup") {
        markJoin(run, Join::URL);
        const std::string column = run.AssumeOneGroup ? "GroupName" : "Groups_GroupName";
        if (!run.AssumeOneGroup) markJoin(run, Join::URLGroups);
        b.labels.push_back(labelColumn(q(column), column));
        b.group = {q(column)};
        rowLimit(run, s, b, RowLimit::C, 0);
    } else if (kind == "HitsByType") {
        maxLabel(Join::ObjectType, "Object_Type", "Object Type", "ObjectTypeID", RowLimit::C, 0);
    } else if (kind == "HitsByDomain") {
        maxLabel(Join::Domain, "Domain", "Domain (Virtual Server)", "DomainID", RowLimit::C, 0);
    } else if (kind == "Clients") {
        plainLabel(Join::Client, "Browser", RowLimit::C, 0);
    } else if (kind == "OperatingSystems") {
        plainLabel(Join::Client, "Operating_System", RowLimit::C, 0);
    } else if (kind == "Organizations" || kind == "Countries" || kind == "Regions") {
        markJoin(run, Join::Visitor);
        const std::string column = kind == "Organizations" ? "Organization"
                                   : kind == "Countries"   ? "Country"
                                                           : "Region";
        b.org = true;
        b.labels.push_back(labelColumn("Org." + q(column), column));
        b.group = {"Org." + q(column)};
        rowLimit(run, s, b, RowLimit::C, 0);
    } else if (kind == "HitsByAppArgumentGroup") {
        markJoin(run, Join::ApplicationArgument);
        if (groupedLabels(run)) {
            b.labels.push_back(labelColumn(q("App_Argument"), "Application Argument"));
            b.group = {q("App_Argument")};
        } else {
            b.labels.push_back(labelColumn("max(" + q("Application_Argument") + ")", "Application Argument"));
            b.group = {q("ApplicationArgumentID")};
        }
        rowLimit(run, s, b, RowLimit::C, 0);
    } else if (kind == "TopCookies") {
        maxLabel(Join::Cookie, "Cookie", "Cookie Value", "CookieID", RowLimit::B, run.TopCookies);
    } else if (kind == "TopUsers") {
        maxLabel(Join::UserName, "User_Name", "User Name", "UserNameID", RowLimit::B, run.TopUsers);
    } else if (kind == "IntersiteJumps") {
        markJoin(run, Join::Source);
        markJoin(run, Join::URL);
        markJoin(run, Join::IntersiteSource);
        b.labels.push_back(labelColumn(q("Source_Path"), "Jump From", 1 | 2));
        b.labels.push_back(labelColumn(q(url.column), "To", 1 | 2));
        b.group = {q("Source_Path"), q(url.column)};
        rowLimit(run, s, b, RowLimit::Cap, run.TopURL);
        if (auto c = notObjectTypes(run, s.params, "Graphic,VB/Java,Audio,Video")) b.extra.push_back(*c);
        b.extra.push_back(q("Source_Path") + " IS NOT NULL");
        b.extra.push_back(q(url.column) + " IS NOT NULL");
        b.graph = false;
    } else if (kind == "TopReferrers") {
        markJoin(run, Join::Source);
        std::string column = "Source_URL";
        std::string alias = "Source URL";
        std::int16_t flags = 1 | 2;
        if (run.UseDomainNotURL) {
            column = groupedLabels(run) ? "Source" : "Source_Site";
            alias = "Source Site";
            flags = 1 | 8;
        }
        b.labels.push_back(labelColumn(q(column), alias, flags));
        b.group = {q(column)};
        rowLimit(run, s, b, RowLimit::B, run.TopReferrers);
    } else if (kind == "TopVisitors" || kind == "TopNewVisitors") {
        markJoin(run, Join::Visitor);
        const std::string column = groupedLabels(run) ? "Site" : "Site_Name";
        const bool totals = equalsNoCase(run.Grouping, "Totals");
        b.labels.push_back(labelColumn(q(column), totals ? "Site Name" : column));
        b.group = {q(column)};
        rowLimit(run, s, b, RowLimit::D, kind == "TopVisitors" ? run.TopVisitors : run.TopNewVisitors);
        if (kind == "TopNewVisitors") b.extra.push_back(q("DateAdded") + " >= " + s.params.add(run.TimePeriodFrom));
    } else if (kind == "TopVisitorsIP" || kind == "TopNewVisitorsIP") {
        maxLabel(Join::Visitor, "IP", "Site IP", "IPID", RowLimit::D,
                 kind == "TopVisitorsIP" ? run.TopVisitorsIP : run.TopNewVisitorsIP);
        if (kind == "TopNewVisitorsIP") b.extra.push_back(q("DateAdded") + " >= " + s.params.add(run.TimePeriodFrom));
    } else if (kind == "Redirections") {
        markJoin(run, Join::Redirect);
        markJoin(run, Join::Source);
        b.labels.push_back(labelColumn(q("Redirect"), "Jump To", 1 | 2));
        b.labels.push_back(labelColumn(q("Source_URL"), "From", 1 | 2));
        b.group = {q("Redirect"), q("Source_URL")};
        rowLimit(run, s, b, RowLimit::Cap, run.MaxResults);
        b.extra.push_back(q("Redirect") + " IS NOT NULL");
        b.graph = false;
    } else if (kind == "HitsByProperty") {
        markJoin(run, Join::AppParameters);
        b.labels.push_back(labelColumn(q("Parameter"), "Parameter"));
        b.labels.push_back(labelColumn(q("ParamValue"), "Value"));
        b.group = {q("Parameter"), q("ParamValue")};
        rowLimit(run, s, b, RowLimit::Cap, run.MaxResults);
        b.graph = false;
    } else {
        return false;
    }
    if (url.groupsJoin && joinMarked(run, Join::URL)) markJoin(run, Join::URLGroups);
    const std::int32_t minHits = kind == "HitsByDirectory" ? run.MinDirHits : run.MinURLHits;
    if (minHits > 0) b.having.push_back("count(*) >= " + s.params.add(Value(minHits)));
    return true;
}

// The domain of the run's filters when it names a single server (the ignored referrers of
// TopReferrers fall back to it).
std::string domainLabel(const QueryRun& run) {
    if (run.AutoDomain) return run.Domain;
    if (!run.Domain.empty() && run.IncludeExclude == 0 && run.Domain.find_first_of("*?,") == std::string::npos)
        return run.Domain;
    return run.DefaultDomain;
}

// ---- Data checks ---------------------------------------------------------------------

std::int16_t tableTest(QueryRun& run, const char* sqlText, std::int64_t atLeast) {
    if (!dbOpen(run)) return 2;
    std::int64_t rows = 0;
    try {
        db::Retrier retrier = makeRetrier(run, db::RetryForm::Plain);
        retrier.run([&] { rows = sestral::NullToLong(runDatabase(run).queryValue(sqlText)); });
    } catch (const std::exception& e) {
        DebugMsgBox(run, "DataCheck", e.what());
        return 2;
    }
    return rows >= atLeast ? 1 : 2;
}

constexpr const char* kNoReferrers =
    "Cannot be calculated because your web server logs did not contain the REFERRER field.  See Help for more "
    "information.";
constexpr const char* kNoAgents =
    "Cannot be calculated because your web server logs did not contain the USER_AGENT field.  See Help for more "
    "information.";
constexpr const char* kNoDomains =
    "Not calculated because Sestral did not find at least two virtual servers.  See Help for more information.";
constexpr const char* kNoCookies =
    "Cannot be calculated because Sestral did not find any cookies in your logs.  See the Using Cookies topic in Help "
    "for more information.";

void dataChecks(QueryRun& run, const std::string& kind) {
    if (isKind(kind, {"SinglePageVisits", "TopSinglePageVisits", "ExitPages", "PathToPages", "PreviousPage",
                      "IntersiteJumps", "TopReferrers"})) {
        ConfirmReferrer(run);
        if (run.HasReferrers == 2) run.ElementNote = kNoReferrers;
    } else if (isKind(kind, {"Clients", "OperatingSystems"})) {
        ConfirmUserAgent(run);
        if (run.HasUserAgents == 2) run.ElementNote = kNoAgents;
    } else if (kind == "HitsByDomain") {
        ConfirmVirtualDomains(run);
        if (run.HasVirtualDomains == 2) run.ElementNote = kNoDomains;
    } else if (isKind(kind, {"VisitorsCookies", "TopCookies", "UniqueCookies"})) {
        ConfirmCookies(run);
        if (run.HasCookies == 2) run.ElementNote = kNoCookies;
    }
}

// ---- Periods --------------------------------------------------------------------------

// PeriodCount and the time-viewed value; false when the element ends without output.
bool periods(QueryRun& run, ElementSetup& s) {
    run.PeriodCount = 1;
    const std::string& g = run.Grouping;
    std::string code;
    if (equalsNoCase(g, "Totals")) {
        s.timeViewed = "avg(\"TimeViewed\")";
    } else {
        if (equalsNoCase(g, "Monthly"))
            code = s.summarized ? "m" : "";
        else if (equalsNoCase(g, "Weekly"))
            code = s.summarized ? "ww" : "";
        else if (equalsNoCase(g, "Daily") || equalsNoCase(g, "Weekday"))
            code = s.summarized ? "d" : "";
        else if (equalsNoCase(g, "Hourly"))
            code = s.summarized ? "h" : "";
        else if (equalsNoCase(g, "Domain"))
            code = "domain";
        else if (equalsNoCase(g, "Visit")) {
            if (isPathKind(s.kind)) return false;
            code = "Visit";
        }
        if (!code.empty()) {
            const double total = GetDomainTotal(run, s.kind, code);
            run.PeriodCount = static_cast<std::int32_t>(total);
        }
    }
    s.periodCount = s.params.add(Value(run.PeriodCount));
    if (!equalsNoCase(g, "Totals")) s.timeViewed = "CAST(sum(\"TimeViewed\") AS REAL) / " + s.periodCount;
    return run.PeriodCount != 0;
}

// ---- The unique-visitor kinds ----------------------------------------------------------

// The listing of distinct visitors, cookies or users (per period where the grouping splits
// by period) as a common table expression; false when the element ends without output.
bool uniqueKindPart(QueryRun& run, ElementSetup& s, Build& b) {
    const std::string& kind = s.kind;
    if (!run.ShowHits && !run.ShowPercentOfHits && !run.ShowAverageHits && !run.ShowVisits && !run.ShowAvgVisits)
        return false;
    const bool totals = equalsNoCase(run.Grouping, "Totals");
    const bool domain = equalsNoCase(run.Grouping, "Domain");
    if (!run.ShowHits && !run.ShowPercentOfHits && !run.ShowAverageHits && !run.ShowAvgVisits && !totals && !domain)
        return false;

    std::string prefix;       // the period column of the listing
    std::string periodAlias;  // its heading in the element
    bool byFirstDate = false;
    if (!totals && !equalsNoCase(run.Grouping, "Visit")) {
        const detail::PeriodColumn p = detail::periodColumnFor(run);
        markJoin(run, p.join);
        byFirstDate = p.byFirstDate;
        prefix = p.name;
        const std::string& g = run.Grouping;
        periodAlias = equalsNoCase(g, "Monthly")   ? "Month"
                      : equalsNoCase(g, "Weekly")  ? "Week"
                      : equalsNoCase(g, "Daily")   ? "Day"
                      : equalsNoCase(g, "Hourly")  ? "Hour"
                      : equalsNoCase(g, "Weekday") ? "Day_of_Week"
                                                   : "Domain";
    }
    if (kind == "VisitorsCookies") {
        markJoin(run, Join::Cookie);
        MakeQuery(run, kind, true, false);
    } else {
        MakeQuery(run, kind);
    }
    if (cancelRequested(run)) return false;

    const std::string listing = dbGetTempTable(run);
    if (listing.empty()) return false;
    const std::string period = domain ? "Domain" : "Date1";
    std::string periodSelect = prefix.empty() ? "" : q(prefix) + " AS " + q(period) + ", ";
    std::string periodGroup = prefix.empty() ? "" : q(period) + ", ";
    const std::string base = q(run.BaseQueryName);
    // The first request of each listed item orders periods whose key text is no time order.
    const std::string firstDate = byFirstDate ? ", min(\"Date\") AS \"FirstDate\"" : "";
    std::string body;
    if (kind == "VisitorsCookies") {
        const std::string perVisit = "SELECT " + periodSelect +
                                     "max(CASE WHEN \"CookieID\" > -1 THEN -\"CookieID\" ELSE \"IPID\" END) AS "
                                     "\"VisitorID\"" +
                                     firstDate + " FROM " + base + " GROUP BY " + periodGroup + "\"Session\"";
        body = "SELECT " + periodGroup + "\"VisitorID\"" +
               (byFirstDate ? ", min(\"FirstDate\") AS \"FirstDate\"" : "") + " FROM (" + perVisit + ") GROUP BY " +
               periodGroup + "\"VisitorID\"";
    } else {
        std::string item = "\"IPID\"";
        std::string from = base;
        std::string where;
        if (kind == "NewVisitors") {
            item = base + ".\"IPID\"";
            from = base + " INNER JOIN iIP ON " + base + ".\"IPID\" = iIP.IPID";
            where = " WHERE iIP.DateAdded >= " + s.params.add(run.TimePeriodFrom);
        } else if (kind == "UniqueCookies") {
            item = "\"CookieID\"";
            where = " WHERE \"CookieID\" > -1";
        } else if (kind == "UniqueUsers") {
            item = "\"UserNameID\"";
            where = " WHERE \"UserNameID\" > -1";
        }
        body = "SELECT " + periodSelect + item + " AS \"Item\"" + firstDate + " FROM " + from + where + " GROUP BY " +
               periodGroup + item;
    }
    b.ctes.push_back({listing, body, false});
    b.source = q(listing);
    if (!prefix.empty()) {
        b.hasPeriod = true;
        b.labels.push_back(
            {q(period), ResultColumn{domain ? period : periodAlias, ColumnRole::Period, "", 0}, std::nullopt});
        b.group = {q(period)};
        b.orderBy = {byFirstDate ? "min(\"FirstDate\")" : q(period), "count(*) DESC"};
    }
    if (run.ShowHits) {
        const char* alias = (kind == "UniqueIP" || kind == "NewVisitors") ? "Unique IP Addresses"
                            : kind == "VisitorsCookies"                   ? "Unique Cookie/IP Combinations"
                            : kind == "UniqueCookies"                     ? "Unique Cookies"
                                                                          : "Unique Users";
        b.calcs.push_back(calcColumn("count(*)", alias, ColumnRole::Requests, "#,##0"));
    }
    return true;
}

// ---- Calculations ----------------------------------------------------------------------

// The number of visits of a group: its distinct sessions, requests without a visit counting
// as one more. One pass over the rows; the same count as listing each label's (and period's)
// visits and counting them per label.
constexpr const char* kVisitCount = "(count(DISTINCT \"Session\") + max(\"Session\" IS NULL))";

struct Cached {
    std::optional<double> requests, bytes, visits;
};

void averageColumn(const QueryRun& run, ElementSetup& s, Build& b, const Cached& cached) {
    if (!run.ShowAverageHits) return;
    if (!s.summarized) {
        b.calcs.push_back(calcColumn("count(*)", "Average  Requests", ColumnRole::AverageRequests));
    } else if (cached.requests) {
        b.calcs.push_back(cachedColumn(s, b, *cached.requests / run.PeriodCount, "Average  Requests",
                                       ColumnRole::AverageRequests, "#,###.0"));
    } else {
        b.calcs.push_back(calcColumn("CAST(count(*) AS REAL) / " + s.periodCount, "Average  Requests",
                                     ColumnRole::AverageRequests, "#,###.0"));
    }
}

// The sort key: the expression rows are ordered by, or "" for the label order.
std::string sortKey(QueryRun& run, Family family) {
    const bool noLabel = family == Family::NoLabel || family == Family::Unique;
    if (equalsNoCase(run.Sort, "Alpha") && !noLabel) return {};
    if (equalsNoCase(run.Sort, "Visits") && !run.ShowVisits && !run.ShowAvgVisits) run.Sort = "Hits";
    if (family == Family::Path) return "sum(\"Requests\")";  // the path table counts page views
    if (family == Family::Unique) return "count(*)";
    if (equalsNoCase(run.Sort, "Bytes")) return "sum(\"Bytes\")";
    if (equalsNoCase(run.Sort, "Delay")) return "avg(\"Delay\")";
    if (equalsNoCase(run.Sort, "TimeViewed")) return "avg(\"TimeViewed\")";
    if (equalsNoCase(run.Sort, "Visits")) return kVisitCount;
    return "count(*)";
}

void orderRows(QueryRun& run, const ElementSetup& s, Build& b) {
    const std::string key = sortKey(run, b.family);
    const bool noLabel = b.family == Family::NoLabel || b.family == Family::Unique;
    if (noLabel && s.summarized) {
        if (equalsNoCase(run.Sort, "Hits")) b.orderBy = {"count(*) DESC"};
        return;
    }
    std::vector<std::string> list = b.group;
    if (!key.empty()) {
        const std::string keyed = key + " " + s.direction;
        if (list.empty())
            list = {key + " DESC"};
        else if (s.kind == "IntersiteJumps" || s.kind == "Redirections" || s.kind == "HitsByProperty")
            list = {b.group[0], keyed, b.group[1]};
        else if (b.family == Family::Path)
            list = {q("URL"), keyed};
        else {
            list.insert(list.begin(), keyed);
        }
    }
    b.orderBy = list;
}

void furtherCalculations(const QueryRun& run, ElementSetup& s, Build& b, const Cached& cached) {
    if (run.ShowPercentOfHits) {
        if (cached.requests) {
            b.calcs.push_back(cachedColumn(s, b, *cached.requests, "Percent of Requests", ColumnRole::Percent));
        } else {
            b.calcs.push_back(calcColumn("count(*)", "Percent of Requests", ColumnRole::Percent));
        }
    }
    if (b.family == Family::Path) return;
    if (run.ShowBytes) {
        if (cached.bytes) {
            b.calcs.push_back(cachedColumn(s, b, *cached.bytes, "Total Bytes", ColumnRole::Bytes, "#,##0"));
        } else {
            b.calcs.push_back(calcColumn("sum(\"Bytes\")", "Total Bytes", ColumnRole::Bytes, "#,##0"));
        }
    }
    if (run.ShowDelay)
        b.calcs.push_back(calcColumn("avg(\"Delay\")", "Avg Delay (Seconds)", ColumnRole::Delay, "#,##0.00"));
    if (run.ShowAvgTimeViewed)
        b.calcs.push_back(calcColumn(s.timeViewed, "Avg Time Viewed (Seconds)", ColumnRole::TimeViewed, "#,##0.00"));
}

// The visit columns; false when Cancel stops the element.
bool visitColumns(QueryRun& run, ElementSetup& s, Build& b, const Cached& cached) {
    if (run.ShowVisits) {
        if (cached.visits && equalsNoCase(run.Grouping, "Totals"))
            b.calcs.push_back(cachedColumn(s, b, *cached.visits, "Visits", ColumnRole::Visits, "#,##0"));
        else
            b.calcs.push_back(calcColumn(kVisitCount, "Visits", ColumnRole::Visits, "#,##0"));
    }
    if (run.ShowAvgVisits) {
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
    MakeQuery(run, s.kind);
    return !cancelRequested(run);
}

ResultColumn withFlags(const QueryRun& run, ResultColumn c, std::size_t index) {
    c.flags = index + 1 < run.ColumnFlags.size() ? run.ColumnFlags[index + 1] : 0;
    return c;
}

// Stores the totals of a TotalHits element over the whole period for later elements.
void cacheTotals(QueryRun& run, const QueryResult& result, const Build& b) {
    if (result.rows.empty() || b.calcs.size() != result.columns.size()) return;
    const std::vector<Value>& row = result.rows.front();
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
        const std::string& name = result.columns[i].name;
        if (b.calcs[i].constant) continue;
        const std::optional<double> v = sestral::valueToNumber(row[i]);
        if (!v) continue;
        if (name == "Total Requests") AddToCalcCache(run, "TotalHits", "Requests", *v);
        if (name == "Total Bytes") AddToCalcCache(run, "TotalHits", "Bytes", *v);
        if (name == "Visits") AddToCalcCache(run, "TotalHits", "Visits", *v);
    }
}

QueryResult pathElement(QueryRun& run, ElementSetup& s, QueryResult result);

}  // namespace

std::int16_t CountShownCalculations(const QueryRun& run) {
    return static_cast<std::int16_t>(run.ShowHits + run.ShowAverageHits + run.ShowPercentOfHits + run.ShowBytes +
                                     run.ShowDelay + run.ShowAvgTimeViewed + run.ShowVisits + run.ShowAvgVisits);
}

void ConfirmReferrer(QueryRun& run) {
    if (run.HasReferrers == 0)
        run.HasReferrers = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iSource LIMIT 1)", 1);
}

void ConfirmUserAgent(QueryRun& run) {
    if (run.HasUserAgents == 0)
        run.HasUserAgents = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iClient LIMIT 1)", 1);
}

void ConfirmVirtualDomains(QueryRun& run) {
    if (run.HasVirtualDomains == 0)
        run.HasVirtualDomains = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iDomain LIMIT 2)", 2);
}

void ConfirmCookies(QueryRun& run) {
    if (run.HasCookies == 0) run.HasCookies = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iCookie LIMIT 1)", 1);
}

bool dbDoURLGroupsExist(QueryRun& run) {
    return tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM Groups LIMIT 1)", 1) == 1;
}

double GetDomainTotal(QueryRun& run, const std::string& kind, const std::string& code) {
    std::string column;
    Join join = Join::Request;
    if (code == "m") {
        column = "Year_and_Month";
        join = Join::Date;
    } else if (code == "ww") {
        column = "Year_and_Week";
        join = Join::Date;
    } else if (code == "d") {
        column = "Day";
        join = Join::Date;
    } else if (code == "h") {
        column = "Year_and_Hour";
        join = Join::Hour;
    } else if (code == "Visit") {
        column = "Session";
    } else if (code == "domain") {
        column = "DomainID";
        join = Join::Domain;
    } else {
        DebugMsgBox(run, "GetDomainTotal", "unknown period code " + code);
        return 0;
    }
    markJoin(run, join);
    double total = 0;
    if (!FindInCaclCache(run, kind, total, "DomainTotal", code)) {
        std::string text;
        const bool ok = detail::guarded(run, kind, text, [&] {
            sql::Select select;
            select.with = {baseQueryCte(run)};
            select.columns = {"count(*)"};
            select.from = {"(SELECT " + q(column) + " FROM " + q(run.BaseQueryName) + " GROUP BY " + q(column) + ")"};
            text = select.text();
            const detail::QueryRows rows = detail::runElementSelect(run, text, sql::Params("e"));
            total = rows.rows.empty() ? 0 : static_cast<double>(sestral::NullToLong(rows.rows.front().front()));
        });
        if (!ok) return 0;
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
    if (FindInCaclCache(run, kind, value, key1, label)) return static_cast<std::int32_t>(value);
    if (FindInCaclCache(run, kind, value, key1, loaded)) return 0;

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
    for (const QueryRun::CalcCacheRecord& r : run.CalcCache)
        if (r.Key1 == key1 && r.Key2 == label && r.Signature == run.CalcCacheKey)
            return static_cast<std::int32_t>(r.CachedValue);
    return 0;
}

double GetTotalCount(const QueryResult& result, const std::string& column) {
    const int index = result.columnIndex(column);
    if (index < 0) return 0;
    double sum = 0;
    for (const std::vector<Value>& row : result.rows)
        sum += sestral::valueToNumber(row[static_cast<std::size_t>(index)]).value_or(0);
    return sum;
}

namespace {

QueryResult elementResult(QueryRun& run, const std::string& kind, const std::string& title) {
    QueryResult result;
    result.kind = kind;
    if (cancelRequested(run)) return result;

    run.ColumnFlags.assign(51, 0);
    run.StatusIndex += 1;
    run.StatusText = run.UseFormatSettings ? run.ElementName : "Running " + kind + " report";
    ShowStatus(run);
    clearJoins(run);
    run.ElementNote.clear();

    ElementSetup s;
    s.kind = kind;
    run.ElementTitle = run.UseFormatSettings ? (run.DisplayAs.empty() ? run.ElementName : run.DisplayAs) : title;
    result.title = run.ElementTitle;
    if (run.SubstituteGroupForURL) run.SubstituteGroupForURL = dbDoURLGroupsExist(run);

    UrlLabel url{"URL", "Object URL", "URLID", false};
    const bool groupCrosstab = run.IsCrosstab && (equalsNoCase(run.CrosstabDown, "GroupName") ||
                                                  equalsNoCase(run.CrosstabAcross, "GroupName"));
    if (kind == "HitsByGroup" || run.SubstituteGroupForURL || groupCrosstab) {
        url.alias = "Group Name";
        url.column = run.AssumeOneGroup ? (run.IsCrosstab ? "GroupName" : "URLOrGroup") : "Groups_GroupName";
        url.groupBy = url.column;
        url.groupsJoin = !run.AssumeOneGroup;
    }
    const bool alpha = equalsNoCase(run.Sort, "Alpha");
    s.direction = run.TopBottom == 0 ? (alpha ? "ASC" : "DESC") : (alpha ? "DESC" : "ASC");
    result.percentLimit = run.ItemsOrPercent == 1 ? " PERCENT " : "";
    if (equalsNoCase(run.Grouping, "Visit")) run.Summarize = true;
    s.summarized = equalsNoCase(run.Grouping, "Totals") || (run.Summarize && !equalsNoCase(run.Grouping, "Domain"));
    result.summarized = s.summarized;
    if (run.TopGraphPoints < 1) run.TopGraphPoints = 7;

    if (!periods(run, s)) return result;
    dataChecks(run, kind);
    MakeStrBaseQuery2(run);
    if (!run.ElementNote.empty()) {
        result.outcome = QueryResult::Outcome::Note;
        result.note = run.ElementNote;
        return result;
    }

    if (kind == "Crosstab") return crosstabQuery(run, s, std::move(result));
    if (isPathKind(kind)) return pathElement(run, s, std::move(result));

    Build b;
    b.source = q(run.BaseQueryName);
    Cached cached;
    if (kind == "TotalHits" || kind == "SinglePageVisits") {
        b.family = Family::NoLabel;
        if (kind == "TotalHits") {
            rowLimit(run, s, b, RowLimit::F, 0);
            if (s.summarized) {
                double v = 0;
                if ((run.ShowHits || run.ShowAverageHits || run.ShowPercentOfHits) &&
                    FindInCaclCache(run, kind, v, "TotalHits", "Requests"))
                    cached.requests = v;
                if (run.ShowBytes && equalsNoCase(run.Grouping, "Totals") &&
                    FindInCaclCache(run, kind, v, "TotalHits", "Bytes"))
                    cached.bytes = v;
                if ((run.ShowVisits || run.ShowAvgVisits) && FindInCaclCache(run, kind, v, "TotalHits", "Visits"))
                    cached.visits = v;
            }
        } else {
            b.extra.push_back("\"TimeViewed\" IS NULL");
            b.extra.push_back("\"EntryPage\" <> 0");
        }
        b.graph = !equalsNoCase(run.Grouping, "Totals");
        if (run.ShowHits) {
            if (cached.requests) {
                b.calcs.push_back(
                    cachedColumn(s, b, *cached.requests, "Total Requests", ColumnRole::Requests, "#,###"));
            } else {
                b.calcs.push_back(calcColumn("count(*)", "Total Requests", ColumnRole::Requests, "#,##0"));
            }
        }
    } else if (isUniqueKind(kind)) {
        b.family = Family::Unique;
        rowLimit(run, s, b, RowLimit::F, 0);
        if (!uniqueKindPart(run, s, b)) return result;
    } else {
        b.family = Family::Label;
        if (!labelKindPart(run, s, b, url)) return result;  // a kind without a query
        if (kind == "TopReferrers") {
            const std::string ignored = run.IgnoreThisDomain.empty() ? domainLabel(run) : run.IgnoreThisDomain;
            const std::string c = MakeLikeCondition(run, s.params, q("Source_Site"), "<>", ignored, " AND ");
            if (!c.empty()) b.extra.push_back(c);
        }
        if (run.ShowHits) b.calcs.push_back(calcColumn("count(*)", "Total Requests", ColumnRole::Requests, "#,##0"));
    }
    for (std::size_t i = 0; i < b.labels.size(); ++i)
        if (i + 1 < run.ColumnFlags.size()) run.ColumnFlags[i + 1] = b.labels[i].meta.flags;

    const bool noLabel = b.family != Family::Label;
    if (b.family != Family::Unique) averageColumn(run, s, b, cached);
    if (b.family == Family::Unique && run.ShowAverageHits) {
        b.calcs.push_back(s.summarized ? calcColumn("CAST(count(*) AS REAL) / " + s.periodCount, "Average  Requests",
                                                    ColumnRole::AverageRequests, "#,###.0")
                                       : calcColumn("count(*)", "Average  Requests", ColumnRole::AverageRequests));
    }
    if (noLabel && run.ShowPercentOfHits && CountShownCalculations(run) == 1) return result;

    if (b.family != Family::Unique) {
        orderRows(run, s, b);
        furtherCalculations(run, s, b, cached);
    } else if (!b.hasPeriod) {
        orderRows(run, s, b);
    }

    // Rows split by period: the period column goes first and orders the rows in time.
    if (!s.summarized && b.family != Family::Unique) {
        const detail::PeriodColumn p = detail::periodColumnFor(run);
        markJoin(run, p.join);
        b.hasPeriod = true;
        b.labels.insert(b.labels.begin(),
                        Column{q(p.name), ResultColumn{p.name, ColumnRole::Period, "", 0}, std::nullopt});
        for (std::size_t i = run.ColumnFlags.size() - 1; i >= 2; --i) run.ColumnFlags[i] = run.ColumnFlags[i - 1];
        run.ColumnFlags[1] = 0;
        b.group.insert(b.group.begin(), q(p.name));
        // A period whose key text is no time order ("mm/dd/yy") sorts by its first request.
        std::vector<std::string> order;
        if (p.byFirstDate) order.push_back("min(min(\"Date\")) OVER (PARTITION BY " + q(p.name) + ")");
        order.push_back(q(p.name));
        for (const std::string& o : b.orderBy) order.push_back(o);
        b.orderBy = order;
    }
    if (b.org) {
        b.from.push_back("Org");
        b.joinConditions.push_back(q(run.BaseQueryName) + ".\"Extension\" = Org.\"Extension\"");
    }
    b.from.insert(b.from.begin(), b.source);

    if (b.family != Family::Unique && detail::visitsCounted(run)) {
        if (!visitColumns(run, s, b, cached)) return result;
    } else if (b.family != Family::Unique) {
        MakeQuery(run, kind);
        if (cancelRequested(run)) return result;
    }
    if (b.calcs.empty()) return result;

    // The result's columns.
    std::vector<Column> all = b.labels;
    for (const Column& c : b.calcs) all.push_back(c);
    for (std::size_t i = 0; i < all.size(); ++i) result.columns.push_back(withFlags(run, all[i].meta, i));
    result.hasPeriodColumn = b.hasPeriod;
    result.noLabel = noLabel;
    result.rowCap = b.cap;
    result.mainColumn = run.ShowAverageHits ? "Average  Requests" : "";
    const bool twoLabels = kind == "IntersiteJumps" || kind == "Redirections" || kind == "HitsByProperty";
    result.lastKeyColumn = twoLabels && !s.summarized ? 1 : 0;
    result.additionalLabelColumns = twoLabels && !s.summarized ? 1 : 0;
    result.graphAllowed = b.graph;
    result.graphLabelColumns =
        (b.hasPeriod && !noLabel ? 1 : 0) + (kind == "IntersiteJumps" || kind == "Redirections" ? 1 : 0);
    result.outcome = QueryResult::Outcome::Rows;

    const bool allCached = kind == "TotalHits" && s.summarized && b.cachedColumns > 0 &&
                           b.cachedColumns == static_cast<int>(b.calcs.size()) &&
                           static_cast<int>(b.calcs.size()) == CountShownCalculations(run);
    if (allCached) {
        std::vector<Value> row;
        for (const Column& c : b.calcs) row.push_back(*c.constant);
        result.rows.push_back(std::move(row));
        return result;
    }

    sql::Select select;
    select.with = {baseQueryCte(run)};
    for (const sql::Cte& c : b.ctes) select.with.push_back(c);
    for (const Column& c : all) select.columns.push_back(c.expr + " AS " + q(c.meta.name));
    select.from = b.from;
    for (const std::string& e : b.extra) select.where.push_back(e);
    for (const std::string& e : b.joinConditions) select.where.push_back(e);
    if (!(noLabel && s.summarized)) {
        // Rows that need more of a request than its grouping column are grouped after one
        // scan of the requests: walking an index in group order would fetch every request
        // from its own place in the file.
        bool rowData = !b.extra.empty() || b.hasPeriod || b.org;
        for (const Column& c : b.calcs) rowData = rowData || (!c.constant && c.expr != "count(*)");
        for (const std::string& g : b.group) select.groupBy.push_back(rowData ? "+" + g : g);
    }
    select.having = b.having;
    select.orderBy = b.orderBy;
    if (kind == "TotalHits" && s.summarized) b.top = 1;

    std::string text;
    const bool ok = detail::guarded(run, kind, text, [&] {
        if (b.top > 0) {
            std::int64_t n = b.top;
            if (run.ItemsOrPercent == 1) {
                const std::int64_t total = detail::countRows(run, select, s.params);
                n = static_cast<std::int64_t>(
                    std::ceil(static_cast<double>(b.top) * static_cast<double>(total) / 100.0));
            }
            select.limit = s.params.add(Value(n));
        }
        text = select.text();
        detail::QueryRows rows = detail::runElementSelect(run, text, s.params);
        result.rows = std::move(rows.rows);
    });
    if (!ok) {
        result = QueryResult{};
        result.kind = kind;
        return result;
    }
    if (run.ShowPercentOfHits && b.family != Family::Unique)
        run.PercentTotal = static_cast<std::int32_t>(GetTotalCount(result));
    if (kind == "TotalHits" && s.summarized && equalsNoCase(run.Grouping, "Totals")) cacheTotals(run, result, b);
    return result;
}

QueryResult pathElement(QueryRun& run, ElementSetup& s, QueryResult result) {
    if (!run.ShowHits && !run.ShowPercentOfHits) return result;
    const bool previous = s.kind == "PreviousPage";
    run.ColumnFlags[1] = 1 | 2;
    run.ColumnFlags[2] = previous ? (1 | 2) : (1 | 2 | 4);
    markJoin(run, Join::URL);
    const std::string table = dbQueryPath(run, previous ? 1 : 0);
    if (table.empty()) return result;

    const std::string pathColumn = previous ? "Previous_Page" : "Path";
    Build b;
    b.family = Family::Path;
    b.group = {q("URL"), q(pathColumn)};
    b.labels = {labelColumn(q("URL"), "URL", 1 | 2), labelColumn(q(pathColumn), pathColumn, run.ColumnFlags[2])};
    const std::string views = "sum(\"Requests\")";
    if (run.ShowHits) b.calcs.push_back(calcColumn(views, "Total Requests", ColumnRole::Requests, "#,##0"));
    if (run.ShowPercentOfHits) b.calcs.push_back(calcColumn(views, "Percent of Requests", ColumnRole::Percent));
    orderRows(run, s, b);

    sql::Select select;
    for (const Column& c : b.labels) select.columns.push_back(c.expr + " AS " + q(c.meta.name));
    for (const Column& c : b.calcs) select.columns.push_back(c.expr + " AS " + q(c.meta.name));
    select.from = {"temp." + q(table)};
    select.groupBy = b.group;
    select.orderBy = b.orderBy;

    std::string text = select.text();
    const bool ok =
        detail::guarded(run, s.kind, text, [&] { result.rows = detail::runElementSelect(run, text, s.params).rows; });
    dbDropTable(run, table);
    if (!ok) return QueryResult{};
    for (const Column& c : b.labels) result.columns.push_back(c.meta);
    for (const Column& c : b.calcs) result.columns.push_back(c.meta);
    result.outcome = QueryResult::Outcome::Rows;
    result.summarized = true;
    result.rowCap = run.MaxResults;
    result.graphAllowed = false;
    if (run.ShowPercentOfHits) run.PercentTotal = static_cast<std::int32_t>(GetTotalCount(result));
    return result;
}

}  // namespace

QueryResult DoQuery(QueryRun& run, const std::string& kind, const std::string& title) {
    QueryResult result = elementResult(run, kind, title);
    chooseShownRows(run, result);
    return result;
}

}  // namespace orvasta
