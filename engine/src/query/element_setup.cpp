// The setup that every element query shares: its status and title, the URL label, the
// periods its averages divide by, the checks that the log data can answer the kind, and
// running a query over the base query.
#include <exception>

#include "db/error.h"
#include "field_values.h"
#include "logdb/logdb_open.h"
#include "query/element_parts.h"
#include "query/element_query.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

namespace db = sestral::db;
using sestral::equalsNoCase;

namespace detail {

// Each grouping is matched without regard to case. Consolidate picks the column without the year,
// which folds the same month, week, day or hour of different years into one label, and the last
// field is set only for unconsolidated time groupings. For example, "weekly" with Consolidate on
// gives {"Week", Join::Date, false}. Weekday always uses Day_of_Week, and any other grouping,
// Totals and Visit included, falls through to Domain.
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

// Visits are needed when they are shown, when their average is shown, or when the element sorts by
// them, even if neither visit column is displayed.
bool visitsCounted(const QueryRun& run) {
    return run.ShowVisits || run.ShowAvgVisits || equalsNoCase(run.Sort, "Visits");
}

// The base query's parameters are bound first, then the element's. Column names are read once
// before stepping, and each row copies every column in that order. An empty result gives the names
// but no rows.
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
        // Called after each fetched row so that host events can be processed during a long result.
        processHostEvents(run);
    }
    return out;
}

// The copy drops LIMIT so the count covers every matching row. Its WITH list is cleared, and the
// original select's WITH clause is emitted once ahead of the outer SELECT so the subquery can
// still name it. With no result row, the count is 0.
std::int64_t countRows(QueryRun& run, const sql::Select& select, const sql::Params& element) {
    sql::Select unlimited = select;
    unlimited.limit.clear();
    unlimited.with.clear();
    const std::string text = sql::withClause(select.with) + "SELECT count(*) FROM (" + unlimited.body() + ")";
    const QueryRows rows = runElementSelect(run, text, element);
    return rows.rows.empty() ? 0 : sestral::NullToLong(rows.rows.front().front());
}

// The message reads "DoQuery <kind> <number>: <what> <query> <periods>". The number appears only
// for a db::DbError; for example, kind "Pages" with error 5 gives "DoQuery Pages 5: ...". Other
// exceptions leave a double space where the number would be.
void diagnoseFailure(QueryRun& run, const std::string& kind, const std::exception& e, const std::string& queryText) {
    std::string text = "DoQuery " + kind + " ";
    if (const auto* dbe = dynamic_cast<const db::DbError*>(&e)) text += std::to_string(dbe->number());
    text += ": " + std::string(e.what()) + " " + queryText + " " + std::to_string(run.PeriodCount);
    diagnose(run, text);
}

// ---- The start of an element ------------------------------------------------------------

namespace {

// Group names stand in for URLs when the kind counts URL groups, when the run substitutes
// them (and the database has some), and beside a crosstab over groups.
UrlLabel urlLabel(const QueryRun& run, const ElementKind& kind) {
    // When none of the conditions hold, the default-constructed label is returned unchanged.
    UrlLabel url;
    const bool groupCrosstab = run.IsCrosstab && (equalsNoCase(run.CrosstabDown, "GroupName") ||
                                                  equalsNoCase(run.CrosstabAcross, "GroupName"));
    if (kind.urlGroups || run.SubstituteGroupForURL || groupCrosstab) {
        url.alias = "Group Name";
        // With one group assumed, a column of the row itself is used; otherwise Groups_GroupName
        // needs the groups join, which groupsJoin requests.
        url.column = run.AssumeOneGroup ? (run.IsCrosstab ? "GroupName" : "URLOrGroup") : "Groups_GroupName";
        url.groupBy = url.column;
        url.groupsJoin = !run.AssumeOneGroup;
    }
    return url;
}

}  // namespace

void startElement(QueryRun& run, const ElementKind& kind, const std::string& name, const std::string& title,
                  ElementSetup& s, QueryResult& result) {
    // The per-column flags are reset to zero for every new element.
    run.ColumnFlags.assign(51, 0);
    run.StatusIndex += 1;
    // The status is advanced and shown before any query runs.
    run.StatusText = run.UseFormatSettings ? run.ElementName : "Running " + name + " report";
    ShowStatus(run);
    clearJoins(run);
    run.ElementNote.clear();

    s.kind = name;
    // With format settings, DisplayAs wins unless it is empty, in which case the element name is
    // used; without them, the caller's title is used.
    run.ElementTitle = run.UseFormatSettings ? (run.DisplayAs.empty() ? run.ElementName : run.DisplayAs) : title;
    result.title = run.ElementTitle;
    // The substitution is kept only if the Groups table has a row. This must precede urlLabel,
    // which reads the flag.
    if (run.SubstituteGroupForURL) run.SubstituteGroupForURL = dbDoURLGroupsExist(run);
    s.url = urlLabel(run, kind);

    const bool alpha = equalsNoCase(run.Sort, "Alpha");
    // TopBottom 0 lists the top items, which sort descending except for Alpha; any other value
    // reverses the order. For example, Sort "Hits" with TopBottom 1 gives ASC.
    s.direction = run.TopBottom == 0 ? (alpha ? "ASC" : "DESC") : (alpha ? "DESC" : "ASC");
    result.percentLimit = run.ItemsOrPercent == 1 ? " PERCENT " : "";
    // Visit grouping always summarizes. Domain grouping is never summarized unless the grouping is
    // Totals, which it cannot be at the same time.
    if (equalsNoCase(run.Grouping, "Visit")) run.Summarize = true;
    s.summarized = equalsNoCase(run.Grouping, "Totals") || (run.Summarize && !equalsNoCase(run.Grouping, "Domain"));
    result.summarized = s.summarized;
    if (run.TopGraphPoints < 1) run.TopGraphPoints = 7;
}

// ---- Periods ----------------------------------------------------------------------------

bool periods(QueryRun& run, ElementSetup& s, const ElementKind& kind) {
    // PeriodCount starts at 1, so an unsummarized time grouping divides by 1. Only summarized time
    // groupings, Domain and Visit ask GetDomainTotal for a count.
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
            // Path kinds cannot be grouped by visit, so the method fails before any parameter is
            // added.
            if (kind.family == KindFamily::Path) return false;
            code = "Visit";
        }
        if (!code.empty()) {
            const double total = GetDomainTotal(run, s.kind, code);
            // The count is truncated to 32 bits. GetDomainTotal returns 0 only on failure or for
            // an unknown code, which makes this method return false.
            run.PeriodCount = static_cast<std::int32_t>(total);
        }
    }
    // The period count becomes a bound parameter, and its placeholder text is what the average
    // divides by.
    s.periodCount = s.params.add(Value(run.PeriodCount));
    // The cast to REAL keeps integer division from truncating. For example, 600 seconds summarized
    // over 3 months gives 200.0.
    if (!equalsNoCase(g, "Totals")) s.timeViewed = "CAST(sum(\"TimeViewed\") AS REAL) / " + s.periodCount;
    return run.PeriodCount != 0;
}

// ---- Data checks ------------------------------------------------------------------------

namespace {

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

}  // namespace

void dataChecks(QueryRun& run, const ElementKind& kind) {
    struct Check {
        DataCheck check;
        void (*confirm)(QueryRun&);
        std::int16_t QueryRun::*answer;  // 1 present, 2 absent
        const char* note;
    };
    // Each entry ties one kind of data check to the function that confirms it, the run field that
    // stores the answer, and the note shown when the data is absent.
    static constexpr Check kChecks[] = {
        {DataCheck::Referrers, ConfirmReferrer, &QueryRun::HasReferrers, kNoReferrers},
        {DataCheck::UserAgents, ConfirmUserAgent, &QueryRun::HasUserAgents, kNoAgents},
        {DataCheck::VirtualDomains, ConfirmVirtualDomains, &QueryRun::HasVirtualDomains, kNoDomains},
        {DataCheck::Cookies, ConfirmCookies, &QueryRun::HasCookies, kNoCookies},
    };
    for (const Check& c : kChecks) {
        // Only the entry matching the element's kind of check runs. A kind whose check matches no
        // entry gets no note.
        if (c.check != kind.check) continue;
        c.confirm(run);
        // The note is set only on a definite "absent" answer. An answer left at 0 leaves the note
        // empty.
        if (run.*c.answer == 2) run.ElementNote = c.note;
    }
}

}  // namespace detail

namespace {

// The result is 1 when the count reaches atLeast, and 2 otherwise. A closed database gives 2, and
// so does a query that throws, after the error is diagnosed.
std::int16_t tableTest(QueryRun& run, const char* sqlText, std::int64_t atLeast) {
    if (!dbOpen(run)) return 2;
    std::int64_t rows = 0;
    try {
        db::Retrier retrier = makeRetrier(run, db::RetryForm::Plain);
        retrier.run([&] { rows = sestral::NullToLong(runDatabase(run).queryValue(sqlText)); });
    } catch (const std::exception& e) {
        diagnose(run, "DataCheck", e.what());
        return 2;
    }
    return rows >= atLeast ? 1 : 2;
}

}  // namespace

void ConfirmReferrer(QueryRun& run) {
    // The answer is stored on the run, so each table is probed only while its answer is still 0.
    // The LIMIT keeps the probe from counting past what the threshold needs.
    if (run.HasReferrers == 0)
        run.HasReferrers = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iSource LIMIT 1)", 1);
}

void ConfirmUserAgent(QueryRun& run) {
    if (run.HasUserAgents == 0)
        run.HasUserAgents = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iClient LIMIT 1)", 1);
}

void ConfirmVirtualDomains(QueryRun& run) {
    // Two rows are required: a single domain row counts 1, which is below 2, so the answer becomes
    // absent and the kNoDomains note applies.
    if (run.HasVirtualDomains == 0)
        run.HasVirtualDomains = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iDomain LIMIT 2)", 2);
}

void ConfirmCookies(QueryRun& run) {
    if (run.HasCookies == 0) run.HasCookies = tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM iCookie LIMIT 1)", 1);
}

bool dbDoURLGroupsExist(QueryRun& run) {
    // Unlike the Confirm functions, nothing is stored on the run, so every call queries the Groups
    // table again.
    return tableTest(run, "SELECT count(*) FROM (SELECT 1 FROM Groups LIMIT 1)", 1) == 1;
}

}  // namespace orvasta
