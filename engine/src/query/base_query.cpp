/*
 * Builds the base query that report elements read from: it checks the run's settings, resolves the
 * period, updates and opens the log database, and composes a SELECT over Stats joined to the
 * lookup tables elements have marked, filtered by the period and include/exclude lists.
 * CreateBaseQuery must run first; it clears the join marks and sets BaseQueryReady. Elements then
 * mark joins and call MakeQuery, which rebuilds BaseQuerySQL and its parameters only when needed.
 * The SQL is used as a CTE under BaseQueryName, and a filter signature keys a per-run cache of
 * computed values.
 */
#include "query/base_query.h"

#include <algorithm>
#include <array>
#include <exception>

#include "db/date_text.h"
#include "db/error.h"
#include "field_values.h"
#include "import/log_update.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "paths.h"
#include "query/period.h"
#include "query/query_temp.h"
#include "run/engine_services.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "run/substitute.h"
#include "text_helpers.h"
#include "vbdate.h"
#include "vbformat.h"

namespace orvasta {

namespace {

namespace db = sestral::db;
using sestral::equalsNoCase;

// Size of both join mark arrays: one slot per Join value before Count.
constexpr std::size_t kJoinCount = static_cast<std::size_t>(Join::Count);

// Only a wrong size resizes an array; new slots are 0 and an array already of the right size keeps
// its marks.
void ensureJoinArrays(QueryRun& run) {
    if (run.JoinTables.size() != kJoinCount) run.JoinTables.resize(kJoinCount, 0);
    if (run.BuiltJoinTables.size() != kJoinCount) run.BuiltJoinTables.resize(kJoinCount, 0);
}

// An empty folder stays empty; "data" becomes "data/" and "data/" is left as it is.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// "Stats"."Date" AS "Date"
std::string column(std::string_view table, std::string_view name, std::string_view alias = {}) {
    // The table name is written bare while column name and alias are quoted by sql::id; the alias
    // defaults to the column name.
    return std::string(table) + "." + sql::id(name) + " AS " + sql::id(alias.empty() ? name : alias);
}

// The first value of a group column, else the value: a label that groups merge without case.
std::string groupedLabel(std::string_view table, std::string_view group, std::string_view value,
                         std::string_view alias) {
    // With the group NULL the row's own value is the label; NOCASE makes labels differing only in
    // case compare equal.
    return "COALESCE(" + std::string(table) + "." + sql::id(group) + ", " + std::string(table) + "." + sql::id(value) +
           ") COLLATE NOCASE AS " + sql::id(alias);
}

// A join that is one lookup table matched on the same-named key column of Stats.
struct LookupJoin {
    Join join;
    const char* table;
    const char* key;
};

// The joins with one lookup table on one key column of Stats.
constexpr std::array<LookupJoin, 17> kLookupJoins{{
    {Join::Application, "iApplication", "ApplicationID"},
    {Join::ApplicationArgument, "iApplicationArgument", "ApplicationArgumentID"},
    {Join::Client, "iClient", "ClientID"},
    {Join::Date, "iDateInfo", "DateInfoID"},
    {Join::Directory, "iDirectory", "DirectoryID"},
    {Join::Domain, "iDomain", "DomainID"},
    {Join::EmailName, "iEmailName", "EmailNameID"},
    {Join::Hour, "iHour", "HourID"},
    {Join::Visitor, "iIP", "IPID"},
    {Join::ObjectType, "iObjectType", "ObjectTypeID"},
    {Join::Realm, "iRealm", "RealmID"},
    {Join::Redirect, "iRedirect", "RedirectID"},
    {Join::RequestType, "iRequestType", "RequestTypeID"},
    {Join::Source, "iSource", "SourceID"},
    {Join::URL, "iURL", "URLID"},
    {Join::UserName, "iUserName", "UserNameID"},
    {Join::Cookie, "iCookie", "CookieID"},
}};

// The select-list columns a join adds; their names are those element queries use.
std::vector<std::string> joinColumns(const QueryRun& run, Join join, bool argumentJoin) {
    // Crosstab forms select the group column on its own rather than merging it into a label.
    const bool crosstab = run.IsCrosstab;
    switch (join) {
    case Join::Request:
        return {column("Stats", "Date"),       column("Stats", "HTTPStatus"),   column("Stats", "Bytes"),
                column("Stats", "Delay"),      column("Stats", "Session"),      column("Stats", "EntryPage"),
                column("Stats", "TimeViewed"), column("Stats", "ObjectTypeID"), column("Stats", "IPID"),
                column("Stats", "UserNameID"), column("Stats", "ID"),           column("Stats", "CookieID")};
    case Join::Application:
        return {column("iApplication", "Application"), column("Stats", "ApplicationID")};
    case Join::ApplicationArgument:
        // The argument form of the query takes the plain argument column, never the grouped label.
        if (!crosstab && run.UseSiteNameGroups && !argumentJoin)
            return {
                groupedLabel("iApplicationArgument", "Application_Arg_Group", "Application_Argument", "App_Argument"),
                column("Stats", "ApplicationArgumentID")};
        if (!crosstab)
            return {column("iApplicationArgument", "Application_Argument"), column("Stats", "ApplicationArgumentID")};
        return {column("iApplicationArgument", "Application_Argument"),
                column("iApplicationArgument", "Application_Arg_Group"), column("Stats", "ApplicationArgumentID")};
    case Join::Client:
        return {column("iClient", "Browser"), column("iClient", "Operating_System"), column("Stats", "ClientID")};
    case Join::Date:
        return {column("iDateInfo", "Year"),           column("iDateInfo", "Month"),
                column("iDateInfo", "Week"),           column("iDateInfo", "Day"),
                column("iDateInfo", "Day_of_Month"),   column("iDateInfo", "Day_of_Week"),
                column("iDateInfo", "Year_and_Month"), column("iDateInfo", "Year_and_Week"),
                column("Stats", "DateInfoID")};
    case Join::Directory:
        return {column("iDirectory", "Directory"), column("Stats", "DirectoryID")};
    case Join::Domain:
        return {column("iDomain", "Domain"), column("Stats", "DomainID")};
    case Join::EmailName:
        return {column("iEmailName", "Email_Name"), column("Stats", "EmailNameID")};
    case Join::Hour:
        return {column("iHour", "Hour"), column("iHour", "Year_and_Hour"), column("Stats", "HourID")};
    case Join::Visitor:
        // Visitor adds no Stats.IPID because the Request columns already select it.
        if (!crosstab && run.UseSiteNameGroups)
            return {column("iIP", "IP"), column("iIP", "Extension"), column("iIP", "DateAdded"),
                    groupedLabel("iIP", "Visitor_Site_Group", "Site_Name", "Site")};
        if (!crosstab)
            return {column("iIP", "IP"), column("iIP", "Site_Name"), column("iIP", "Extension"),
                    column("iIP", "DateAdded")};
        return {column("iIP", "IP"), column("iIP", "Site_Name"), column("iIP", "Extension"), column("iIP", "DateAdded"),
                column("iIP", "Visitor_Site_Group")};
    case Join::ObjectType:
        // ObjectType, UserName and Cookie add only their text column, since Request already
        // selects their Stats key.
        return {column("iObjectType", "Object_Type")};
    case Join::Realm:
        return {column("iRealm", "Realm"), column("Stats", "RealmID")};
    case Join::Redirect:
        return {column("iRedirect", "Redirect"), column("Stats", "RedirectID")};
    case Join::RequestType:
        return {column("iRequestType", "Request_Type"), column("Stats", "RequestTypeID")};
    case Join::Source:
        if (!crosstab && run.UseSiteNameGroups)
            return {column("iSource", "Source_URL"),
                    groupedLabel("iSource", "Source_Site_Group", "Source_Site", "Source"),
                    column("iSource", "Source_Path"), column("iSource", "Source_Site"), column("Stats", "SourceID")};
        if (!crosstab)
            return {column("iSource", "Source_URL"), column("iSource", "Source_Site"), column("iSource", "Source_Path"),
                    column("Stats", "SourceID")};
        return {column("iSource", "Source_URL"), column("iSource", "Source_Site"), column("iSource", "Source_Path"),
                column("Stats", "SourceID"), column("iSource", "Source_Site_Group")};
    case Join::URL:
        // Only with AssumeOneGroup and SubstituteGroupForURL outside a crosstab does the URL join
        // carry the URLOrGroup label and the plain URL after it.
        if (!crosstab && run.AssumeOneGroup && run.SubstituteGroupForURL)
            return {groupedLabel("iURL", "GroupName", "URL", "URLOrGroup"), column("iURL", "GroupName"),
                    column("iURL", "URLExtension"), column("Stats", "URLID"), column("iURL", "URL")};
        return {column("iURL", "URL"), column("iURL", "GroupName"), column("iURL", "URLExtension"),
                column("Stats", "URLID")};
    case Join::UserName:
        return {column("iUserName", "User_Name")};
    case Join::Cookie:
        return {column("iCookie", "Cookie")};
    case Join::AppParameters:
        return {column("iParameters", "ParamID"), column("iParameters", "ParamValue"),
                column("iParameterNames", "Parameter")};
    case Join::SourceParameters:
        return {column("iSourceParameters", "SourceParamID"), column("iSourceParameters", "SourceParamValue"),
                column("iSourceParameterNames", "SourceParameter")};
    case Join::URLGroups:
        // The alias keeps Groups.GroupName apart from iURL.GroupName, which the URL join (always
        // marked with this one) also selects.
        return {column("Groups", "GroupName", "Groups_GroupName")};
    // IntersiteSource adds no columns; baseSelect turns it into a condition only.
    case Join::IntersiteSource:
    case Join::Count:
        break;
    }
    return {};
}

// How a list filter's item conditions are written and combined.
struct FilterMode {
    std::string comparison;  // "=" includes the listed values, "<>" excludes them
    std::string joiner;
    bool negate = false;
};

// Exclusion always joins with AND, since a row must differ from every value, and negates the id
// form; the joiner argument only applies to inclusion.
FilterMode filterMode(bool include, const std::string& joiner) {
    if (include) return {"=", joiner, false};
    return {"<>", " AND ", true};
}

// The conditions joined, nested in groups so that SQLite's expression depth stays small:
// a flat chain of a few thousand ORs is too deep for it to prepare.
std::string nestedConditions(std::vector<std::string> conditions, std::string_view joiner) {
    // For example 5000 conditions become 79 groups, then 2, then one expression, three levels deep
    // instead of 5000.
    constexpr std::size_t kGroup = 64;
    while (conditions.size() > kGroup) {
        std::vector<std::string> groups;
        for (std::size_t at = 0; at < conditions.size(); at += kGroup) {
            const auto first = conditions.begin() + static_cast<std::ptrdiff_t>(at);
            const auto last = conditions.begin() + static_cast<std::ptrdiff_t>(std::min(at + kGroup, conditions.size()));
            groups.push_back(sql::joinedConditions(std::vector<std::string>(first, last), joiner));
        }
        conditions = std::move(groups);
    }
    return sql::joinedConditions(conditions, joiner);
}

// A comma-list filter: LIKE conditions on the lookup column (marking its join) when an item
// has wildcards or no id form exists, else the id form on the indexed Stats column.
void addListFilter(QueryRun& run, sql::Params& params, std::vector<std::string>& where, const std::string& list,
                   const FilterMode& mode, const std::string& likeColumn, Join likeJoin, const char* idTable = nullptr,
                   const char* keyColumn = nullptr, const char* idColumn = nullptr, const std::string& format = {}) {
    if (list.empty()) return;
    // The LIKE form is taken when the filter has no id table or any item holds * or ?.
    if (!idTable || HasWildcards(list)) {
        const std::string condition =
            MakeLikeCondition(run, params, likeColumn, mode.comparison, list, mode.joiner, format);
        // A list that parses to no items adds nothing and marks no join.
        if (condition.empty()) return;
        where.push_back(condition);
        // Only the LIKE form names the lookup column, so only it needs the lookup table joined;
        // the id form tests the Stats column.
        markJoin(run, likeJoin);
        return;
    }
    const std::string condition = MakeInClause(run, params, idTable, keyColumn, idColumn, list);
    // The id form is an IN or = test, so exclusion wraps it in NOT.
    if (!condition.empty()) where.push_back(mode.negate ? "NOT " + condition : condition);
}

void addObjectKindFilter(QueryRun& run, sql::Params& params, std::vector<std::string>& where) {
    const std::pair<bool, const char*> kinds[] = {
        {run.IncludePages, "Page"},
        {run.IncludeGraphics, "Graphic"},
        {run.IncludeAudio, "Audio"},
        {run.IncludeVideo, "Video"},
        {run.IncludeApplications, "Application"},
        {run.IncludeDownloads, "Download"},
        {run.IncludeJava, "VB/Java"},
        {run.IncludeOther, "Other"},
    };
    const auto on = std::count_if(std::begin(kinds), std::end(kinds), [](const auto& k) { return k.first; });
    // All eight kinds on means no restriction at all.
    if (on == 8) return;
    if (on == 0) {
        where.push_back("Stats.ObjectTypeID = -1997");
        return;
    }
    std::vector<std::int32_t> ids;
    std::vector<std::string> conditions;
    std::size_t index = 0;
    for (const auto& kind : kinds) {
        // From four kinds on, excluding the off kinds is shorter: six on gives two separate "<>"
        // conditions, while two on gives two "=" conditions joined by OR.
        const bool wanted = on >= 4 ? !kind.first : kind.first;
        if (!wanted) continue;
        // The id is read at ids[index] right after the call, and index counts only wanted kinds,
        // so the call is relied on to store this kind's id there.
        dbGetObjectTypeID(run, kind.second, ids, index);
        const std::string placeholder = params.add(Value(ids[index]));
        ++index;
        if (on >= 4)
            where.push_back("Stats.ObjectTypeID <> " + placeholder);
        else
            conditions.push_back("Stats.ObjectTypeID = " + placeholder);
    }
    // The OR conditions go in as a single WHERE entry so that they stay grouped against the other
    // conditions.
    if (!conditions.empty()) where.push_back(sql::joinedConditions(conditions, " or "));
}

// The database test runs once per run and is cached in DomainTested and DomainFilterActive.
bool domainFilterApplies(QueryRun& run) {
    if (!run.DomainTested) {
        run.DomainTested = true;
        run.DomainFilterActive = false;
        // The filter is active only when the database opens and iDomain holds at least one
        // non-NULL domain.
        if (!run.Domain.empty() && dbOpen(run))
            run.DomainFilterActive =
                runDatabase(run).queryValue("SELECT count(*) FROM iDomain WHERE Domain IS NOT NULL") != Value(0);
    }
    return run.DomainFilterActive && !run.Domain.empty();
}

// The WHERE conditions of the run's period and filters; marks the joins they need.
std::vector<std::string> filterConditions(QueryRun& run, sql::Params& params) {
    std::vector<std::string> where;
    // The period is half-open: from TimePeriodFrom up to but not including PeriodEnd;
    // SinceInception adds no date condition.
    if (!equalsNoCase(run.TimePeriod, "SinceInception")) {
        where.push_back("Stats.\"Date\" >= " + params.add(run.TimePeriodFrom) + " AND Stats.\"Date\" < " +
                        params.add(run.PeriodEnd));
    }
    // IncludeExclude 0 means the lists name what to include; any other value excludes them.
    const FilterMode mode = filterMode(run.IncludeExclude == 0, " OR ");
    // FirstDayOfWeek 0 to 6 becomes 1 to 7 and anything else becomes 1; it is passed as the format
    // so MakeLikeCondition treats the items as weekdays.
    const int firstDay = (run.FirstDayOfWeek >= 0 && run.FirstDayOfWeek <= 6) ? run.FirstDayOfWeek + 1 : 1;

    addListFilter(run, params, where, run.Realm, mode, "iRealm.Realm", Join::Realm);
    addListFilter(run, params, where, run.URL, mode, "iURL.URL", Join::URL, "iURL", "URL", "Stats.URLID");
    addListFilter(run, params, where, run.DirName, mode, "iDirectory.Directory", Join::Directory, "iDirectory",
                  "Directory", "Stats.DirectoryID");
    addListFilter(run, params, where, run.UserName, mode, "iUserName.User_Name", Join::UserName, "iUserName",
                  "User_Name", "Stats.UserNameID");
    addListFilter(run, params, where, run.IncludeDays, mode, "iDateInfo.Day_of_Week", Join::Date, nullptr, nullptr,
                  nullptr, std::to_string(firstDay));
    // Hour items are formatted with "0#" before comparison.
    addListFilter(run, params, where, run.IncludeHours, mode, "iHour.Hour", Join::Hour, nullptr, nullptr, nullptr,
                  "0#");
    addListFilter(run, params, where, run.IncludeVisitorIPs, mode, "iIP.IP", Join::Visitor, "iIP", "IP", "Stats.IPID");
    addListFilter(run, params, where, run.IncludeVisitorSiteNames, mode, "iIP.Site_Name", Join::Visitor, "iIP",
                  "Site_Name", "Stats.IPID");
    // Leaving errors out keeps only requests with a status below 400.
    if (!run.IncludeErrors) where.push_back("Stats.HTTPStatus < 400");
    addObjectKindFilter(run, params, where);
    if (domainFilterApplies(run)) {
        // With AutoDomain the domain list is always an inclusion joined by AND, whatever
        // IncludeExclude says.
        const FilterMode domainMode = run.AutoDomain ? filterMode(true, " AND ") : mode;
        addListFilter(run, params, where, run.Domain, domainMode, "iDomain.Domain", Join::Domain, "iDomain", "Domain",
                      "Stats.DomainID");
    }
    return where;
}

bool isSourceParameterColumn(const std::string& name) {
    std::string bare = name;
    // One pair of surrounding brackets is removed, so "[SourceParameter]" matches as well.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return equalsNoCase(bare, "SourceParameter") || equalsNoCase(bare, "SourceParamValue");
}

// The base query's text for the marked joins and the conditions.
std::string baseSelect(QueryRun& run, bool argumentJoin, const std::vector<std::string>& where) {
    // The URLGroups condition reads iURL.URL, so the URL join must be present in FROM.
    if (joinMarked(run, Join::URLGroups)) markJoin(run, Join::URL);
    std::vector<std::string> columns = joinColumns(run, Join::Request, argumentJoin);
    std::string from = "Stats";
    std::vector<std::string> conditions = where;
    // Joins are walked in enum order from 1, so the column list and FROM clause follow that order.
    for (int j = 1; j < static_cast<int>(Join::Count); ++j) {
        const Join join = static_cast<Join>(j);
        if (!joinMarked(run, join)) continue;
        for (std::string& c : joinColumns(run, join, argumentJoin)) columns.push_back(std::move(c));
        const auto lookup =
            std::find_if(kLookupJoins.begin(), kLookupJoins.end(), [&](const LookupJoin& l) { return l.join == join; });
        if (lookup != kLookupJoins.end()) {
            // The argument form joins ApplicationArgument and Cookie with LEFT JOIN, keeping Stats
            // rows that have no matching lookup row; every other lookup join drops them.
            const bool outer = argumentJoin && (join == Join::ApplicationArgument || join == Join::Cookie);
            const std::string key = sql::id(lookup->key);
            from += std::string(outer ? " LEFT JOIN " : " INNER JOIN ") + lookup->table + " ON Stats." + key + " = " +
                    lookup->table + "." + key;
            continue;
        }
        switch (join) {
        case Join::AppParameters:
            from +=
                " INNER JOIN iParameters ON Stats.ID = iParameters.ID"
                " INNER JOIN iParameterNames ON iParameters.ParamID = iParameterNames.ParamID";
            break;
        case Join::SourceParameters:
            from +=
                " INNER JOIN iSourceParameters ON Stats.ID = iSourceParameters.ID"
                " INNER JOIN iSourceParameterNames"
                " ON iSourceParameters.SourceParamID = iSourceParameterNames.SourceParamID";
            break;
        case Join::IntersiteSource:
            // No table is joined: Stats rows are kept only when their source's path is one of the
            // site's own URLs.
            conditions.push_back(
                "Stats.SourceID IN (SELECT SourceID FROM iSource WHERE Source_Path IN "
                "(SELECT URL FROM iURL))");
            break;
        case Join::URLGroups:
            // Groups is cross-joined and matched by LIKE, so a URL matching several group patterns
            // yields one row per group.
            from += ", Groups";
            conditions.push_back("iURL.URL LIKE Groups.URL");
            break;
        default:
            break;
        }
    }
    sql::Select select;
    select.columns = std::move(columns);
    select.from = {from};
    select.where = std::move(conditions);
    // Only the body is built; it becomes the CTE under BaseQueryName when elements query it.
    return select.body();
}

std::optional<DateTime> dateOf(const Value& v) {
    if (v.isDate()) return v.date();
    // Dates stored as text are parsed; other kinds give no date.
    if (v.isText()) return db::parseDateText(v.text());
    return std::nullopt;
}

bool isZeroDate(const Value& v) {
    // A number counts as a zero date only when it is 0; a value that is no number falls back to 1
    // and does not count.
    if (v.isNumber()) return sestral::valueToNumber(v).value_or(1) == 0;
    const std::optional<DateTime> d = dateOf(v);
    return d && d->seconds == sestral::kZeroDate.seconds;
}

std::int16_t countTrue(std::initializer_list<bool> switches) {
    return static_cast<std::int16_t>(std::count(switches.begin(), switches.end(), true));
}

// The checks of the element settings, in their order; the first that fails shows its message.
bool settingsPass(QueryRun& run) {
    // The checks run in order and the first failure shows its message and stops the run.
    if (isZeroDate(run.TimePeriodFrom) || isZeroDate(run.TimePeriodTo)) {
        ShowMessage(run, "Missing Data",
                    "You must set a Time Period or supply the To and From dates in yyyy-mm-dd format if the Time "
                    "Period is Custom.");
        return false;
    }
    if (countTrue({run.ShowHits, run.ShowAverageHits, run.ShowPercentOfHits, run.ShowBytes, run.ShowDelay,
                   run.ShowAvgTimeViewed, run.ShowVisits, run.ShowAvgVisits}) == 0) {
        ShowMessage(run, "Missing Data",
                    "You must select at least one of the following calculation options: Requests, Average Requests, "
                    "Percent of Total Requests, Bytes, Delay, Average Time Viewed, Visits, Average Visits.");
        return false;
    }
    const bool down = !run.CrosstabDown.empty();
    const bool across = !run.CrosstabAcross.empty();
    // Average time viewed is left out of this count, so it may be selected alongside one other
    // value in a crosstab.
    if (down && across &&
        countTrue({run.ShowHits, run.ShowAverageHits, run.ShowPercentOfHits, run.ShowBytes, run.ShowDelay,
                   run.ShowVisits, run.ShowAvgVisits}) > 1) {
        ShowMessage(run, "Crosstab Too Complicated",
                    "You can only crosstab on one value at a time.  Select just <B>one</B> of the following "
                    "calculation options: Requests, Average Requests, Percent of Total Requests, Bytes, Delay, Visits, "
                    "Average Visits.");
        return false;
    }
    // Exactly one of Down and Across set is an error; neither set means no crosstab.
    if (down != across) {
        ShowMessage(run, "Crosstab Requires Two Columns",
                    "You must specify a column for both Crosstab Down and Crosstab Across.");
        return false;
    }
    if (run.ShowAverageHits && !run.ShowHits && !run.ShowBytes && !run.ShowDelay &&
        equalsNoCase(run.Grouping, "Totals")) {
        ShowMessage(run, "No Output",
                    "You cannot show Average Requests when grouping by Totals because there is no time period to "
                    "calculate an average against.  Therefore, there would be nothing to output since you did not ask "
                    "to see any other data.  Either select another grouping period or choose other calculation "
                    "options.");
        return false;
    }
    if (run.OutputPlain && run.OutputPlainFile.empty()) {
        ShowMessage(run, "No ASCII or Microsoft Word Output File",
                    "You must supply a valid file name to produce an ASCII or Microsoft Word report.");
        return false;
    }
    if (run.OutputHTML && run.OutputHTMLFile.empty()) {
        ShowMessage(run, "No HTML Output File", "You must supply a valid file name for the HTML output file.");
        return false;
    }
    // With no output file and no graph the run stops without a message.
    if (run.OutputHTMLFile.empty() && run.OutputTextFile.empty() && run.OutputPlainFile.empty() && !run.OutputGraph)
        return false;
    std::vector<std::string> names;
    if (run.OutputHTML && !run.OutputHTMLFile.empty()) names.push_back(run.OutputHTMLFile);
    if (run.OutputText && !run.OutputTextFile.empty()) names.push_back(run.OutputTextFile);
    if (run.OutputPlain && !run.OutputPlainFile.empty()) names.push_back(run.OutputPlainFile);
    // Enabled output files are compared pairwise without case, so "A.htm" and "a.HTM" clash.
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t k = i + 1; k < names.size(); ++k) {
            if (equalsNoCase(names[i], names[k])) {
                ShowMessage(run, "Duplicate File Name",
                            "You must use unique file names for your HTML, comma-separated text and ASCII/Word output "
                            "files.");
                return false;
            }
        }
    }
    // Set only when all checks pass; joinColumns reads it to choose crosstab column lists.
    run.IsCrosstab = down && across;
    return true;
}

void chooseGraphFolder(QueryRun& run) {
    const std::string engineFolder = withSlash(run.services().dataFolder());
    std::string property;
    // A GIFDir of "." stands for the engine's data folder, reported without its trailing slash.
    if (run.GIFDir == ".") {
        property = engineFolder.substr(0, engineFolder.size() - 1);
    } else {
        property = run.GIFDir;
    }
    run.services().results().graphFolderChosen(property);
    std::string folder;
    // With no folder property, the HTML page's folder is used; CallingAppPath overrides it, and
    // QXGRAPHS under the data folder is the last resort.
    if (property.empty()) {
        // The page's own folder, named as the page will be: a substituted value
        // makes no folder of its own. An ftp:// page not taken as an upload yet has no
        // local folder: nothing of its address may become a path.
        if (!IsFTPPath(run.OutputHTMLFile))
            folder = sestral::PathFolder(SubstituteFileNameFields(run, run.OutputHTMLFile));
        if (!run.CallingAppPath.empty()) folder = run.CallingAppPath;
        if (folder.empty()) folder = engineFolder + "QXGRAPHS/";
    } else {
        folder = run.GIFDir;
    }
    // The chosen folder is anchored at the data folder via paths::anchorPath, given a trailing
    // slash and created.
    run.GraphFolder = withSlash(sestral::paths::anchorPath(engineFolder, folder));
    CreatePathFolders(run.GraphFolder);
}

}  // namespace

void markJoin(QueryRun& run, Join join) {
    ensureJoinArrays(run);
    run.JoinTables[static_cast<std::size_t>(join)] = 1;
}

// The bounds check makes every join read as unmarked before the arrays are sized.
bool joinMarked(const QueryRun& run, Join join) {
    const auto i = static_cast<std::size_t>(join);
    return i < run.JoinTables.size() && run.JoinTables[i] != 0;
}

void clearJoins(QueryRun& run) {
    ensureJoinArrays(run);
    std::fill(run.JoinTables.begin(), run.JoinTables.end(), 0);
}

bool CreateBaseQuery(QueryRun& run, const BaseQueryHooks& hooks) {
    Value from = run.TimePeriodFrom;
    Value to = run.TimePeriodTo;
    // A primary period that cannot be parsed stops the run; the secondary period's parse result is
    // not checked.
    if (!ParseTimePeriod(run, Value(run.TimePeriod), from, to)) return false;
    run.TimePeriodFrom = from;
    run.TimePeriodTo = to;

    if (!run.TimePeriodSecondary.empty()) {
        Value from2 = run.TimePeriodFromSecondary;
        Value to2 = run.TimePeriodToSecondary;
        ParseTimePeriod(run, Value(run.TimePeriodSecondary), from2, to2);
        run.TimePeriodFromSecondary = from2;
        run.TimePeriodToSecondary = to2;
    } else {
        // Without a secondary period both secondary bounds become 0.
        run.TimePeriodFromSecondary = Value(0);
        run.TimePeriodToSecondary = Value(0);
    }

    // Substitution comes before settingsPass, so the empty and duplicate name checks see the final
    // file names.
    if (!run.UseFormatSettings) {
        run.OutputHTMLFile = SubstituteFileNameFields(run, run.OutputHTMLFile);
        run.OutputPlainFile = SubstituteFileNameFields(run, run.OutputPlainFile);
    }
    if (run.RunServerSoftware.empty()) run.RunServerSoftware = run.CgiServerSoftware;
    if (run.RunServerPort == 0) run.RunServerPort = run.CgiServerPort;

    if (!settingsPass(run)) return false;

    // PeriodEnd is the exclusive end used by the period condition and the filter signature.
    run.PeriodEnd = Value(PeriodEndFor(to.date()));
    chooseGraphFolder(run);

    // An update that another process began since the report began.
    if (!WaitForRunningUpdate(run)) return false;
    if (run.Update) {
        // A run asking for an update without an update hook counts as a failed update.
        const bool updated = hooks.updateDatabase && hooks.updateDatabase();
        if (!updated) {
            if (cancelRequested(run))
                ShowUpdateCancelled(run);
            else if (run.Message.empty())
                ShowMessage(run, "Database Update Failed",
                            "The database could not be updated, probably because someone else is updating it now.  "
                            "Try running the report again without updating at the same time.");
            return false;
        }
    }
    if (!dbOpen(run)) {
        // A file held by another process's write or by an exclusive operation must not give
        // an empty report.
        if (run.Message.empty()) ShowMessage(run, kDatabaseUnavailableTitle, kDatabaseUnavailableText);
        return false;
    }
    // The published counters restart at 0 for this report's steps.
    if (run.DisplayStatus != 0) {
        run.StatusTotal = 0;
        run.StatusIndex = 0;
        ShowStatus(run);
    }
    // Temporary queries and tables left from earlier runs are dropped before a new temporary name
    // is taken.
    dbDropTempQueries(run);
    dbDropTemptables(run);

    // Group information is refreshed whenever the report uses groups in any way.
    if (run.HitsByGroup || equalsNoCase(run.CrosstabDown, "GroupName") ||
        equalsNoCase(run.CrosstabAcross, "GroupName") || run.SubstituteGroupForURL) {
        run.StatusIndex += 1;
        run.StatusText = "Updating Group information";
        ShowStatus(run);
        UpdateGroups(run, true);
    }
    run.BaseQueryName = dbGetTempTable(run);
    if (run.BaseQueryName.empty()) {
        // The counter could not be written (another process kept the file busy): the run
        // would otherwise give an empty report.
        if (!cancelRequested(run) && run.Message.empty())
            ShowMessage(run, kDatabaseUnavailableTitle, kDatabaseUnavailableText);
        return false;
    }
    // Clearing marks, built marks and stored SQL forces the first MakeQuery after this to build
    // the query.
    ensureJoinArrays(run);
    std::fill(run.JoinTables.begin(), run.JoinTables.end(), 0);
    std::fill(run.BuiltJoinTables.begin(), run.BuiltJoinTables.end(), 0);
    run.BaseQuerySQL.clear();
    run.BaseQueryParams.clear();
    if (run.ReverseDNSLookup && hooks.reverseDnsLookups) hooks.reverseDnsLookups();
    run.BaseQueryReady = true;
    return true;
}

// Only whether argumentJoin is given matters: true or false both select the outer join form.
void MakeQuery(QueryRun& run, const std::string& kind, std::optional<bool> force, std::optional<bool> argumentJoin) {
    (void)kind;  // the filters are the run's; the element's joins are marked already
    if (cancelRequested(run)) return;
    markJoin(run, Join::Request);
    std::string sqlText;
    std::vector<std::string> where;
    try {
        db::Retrier retrier = makeRetrier(run, db::RetryForm::Plain);
        // Parameters are created inside the retried body, so each attempt starts with fresh
        // placeholders.
        retrier.run([&] {
            openedRunDatabase(run);
            sql::Params params("b");
            where = filterConditions(run, params);
            if (cancelRequested(run)) return;

            bool rewrite = run.IsCrosstab &&
                           (isSourceParameterColumn(run.CrosstabDown) || isSourceParameterColumn(run.CrosstabAcross));
            if (force) rewrite = *force;
            const bool outerForm = argumentJoin.has_value();
            // The joins with grouped labels or substitutions (ApplicationArgument, Visitor,
            // Source, URL) always rebuild, as does any change of marks, join form or a missing
            // query.
            if (joinMarked(run, Join::ApplicationArgument) || joinMarked(run, Join::Visitor) ||
                joinMarked(run, Join::Source) || joinMarked(run, Join::URL) || run.JoinTables != run.BuiltJoinTables ||
                run.BaseQuerySQL.empty() || outerForm != run.BuiltArgumentJoin)
                rewrite = true;
            // When nothing changed, the stored SQL and parameters stay as built together; this
            // call's new parameters are discarded.
            if (!rewrite) return;

            sqlText = baseSelect(run, outerForm, where);
            run.StatusIndex += 1;
            run.StatusText = "Running preliminary report";
            ShowStatus(run);
            // Each call goes through the yield throttle, so fewer than three yields may reach the
            // host.
            for (int i = 0; i < 3; ++i) processHostEvents(run);
            run.BaseQuerySQL = sqlText;
            // The built marks and form are stored so the next call can tell whether anything
            // changed.
            run.BaseQueryParams = params.values();
            run.BuiltJoinTables = run.JoinTables;
            run.BuiltArgumentJoin = outerForm;
        });
    } catch (const std::exception& e) {
        clearPublishedStatus(run);
        std::string text = "MakeQuery: ";
        if (const auto* dbe = dynamic_cast<const db::DbError*>(&e)) text += std::to_string(dbe->number()) + " ";
        text += e.what();
        text += " " + sql::joinedConditions(where, " AND ") + " " + sqlText;
        diagnose(run, text);
        return;
    }
    makeFilterSignature(run);
}

sql::Cte baseQueryCte(const QueryRun& run) { return sql::Cte{run.BaseQueryName, run.BaseQuerySQL, true}; }

// The prefix "b" matches the Params used while building, so the stored values bind to the query's
// placeholders.
sql::Params baseQueryParams(const QueryRun& run) { return sql::Params::fromValues("b", run.BaseQueryParams); }

std::string MakeLikeCondition(QueryRun& run, sql::Params& params, const std::string& column,
                              const std::string& comparison, const std::string& list, const std::string& joiner,
                              const std::string& format) {
    (void)run;
    const std::vector<std::string> items = ParseList(list, ",");
    if (items.empty()) return {};
    // A numeric format marks weekday items: "Monday" becomes "<n> - Monday", with n from
    // WeekdayNumber for that first day.
    const bool dayFormat = !format.empty() && sestral::valueToNumber(Value(format)).has_value();
    std::vector<std::string> conditions;
    for (const std::string& item : items) {
        std::string value = item;
        if (dayFormat) {
            const int firstDay = static_cast<int>(*sestral::valueToNumber(Value(format)));
            value = std::to_string(sestral::WeekdayNumber(item, firstDay)) + " - " + item;
        } else if (!format.empty()) {
            // Any other format is applied to the item as a number; an item that fails stays
            // unchanged.
            try {
                value = sestral::vbFormat(Value(sestral::NullToLong(Value(item))), format);
            } catch (const std::exception&) {
                // An item that is no number stays as it is.
            }
        }
        std::string op = comparison;
        // Wildcard detection uses the raw item; each item with * or ? gets LIKE or NOT LIKE while
        // the rest keep the plain comparison.
        if (item.find_first_of("*?") != std::string::npos) op = comparison == "=" ? "LIKE" : "NOT LIKE";
        conditions.push_back(column + " " + op + " " + params.add(Value(value)));
    }
    return nestedConditions(std::move(conditions), joiner.empty() ? " OR " : joiner);
}

std::string MakeInClause(QueryRun& run, sql::Params& params, const std::string& table, const std::string& keyColumn,
                         const std::string& idColumn, const std::string& list) {
    const std::vector<std::string> items = ParseList(list, ",");
    if (items.empty()) return {};
    // The name after the last dot: "Stats.URLID" gives "URLID", and a name without a dot is used
    // whole.
    const std::string idName = idColumn.substr(idColumn.rfind('.') + 1);
    std::vector<std::int64_t> ids;
    if (dbOpen(run)) {
        db::Statement st = runDatabase(run).prepare("SELECT " + sql::id(idName) + " FROM " + sql::id(table) +
                                                    " WHERE " + sql::id(keyColumn) + " = :value");
        for (const std::string& item : items) {
            if (cancelRequested(run)) break;
            st.bind(":value", item);
            // A value found in several lookup rows adds every id it has.
            while (st.step())
                if (!st.isNull(0)) ids.push_back(st.getInt64(0));
        }
    }
    // No match falls back to a comparison with -2, the same id GetFieldID returns for a missing
    // value.
    if (ids.empty()) return idColumn + " = -2";
    if (ids.size() == 1) return idColumn + " = " + params.add(Value(ids.front()));
    std::string in = idColumn + " IN (";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) in += ", ";
        in += params.add(Value(ids[i]));
    }
    return in + ")";
}

std::int64_t GetFieldID(QueryRun& run, const std::string& table, const std::string& keyColumn,
                        const std::string& idColumn, const std::string& value) {
    // Cancellation and errors return 0, while a value with no row returns -2, so callers can tell
    // them apart.
    if (cancelRequested(run)) return 0;
    const std::string idName = idColumn.substr(idColumn.rfind('.') + 1);
    std::int64_t id = -2;
    try {
        openedRunDatabase(run);
        db::Retrier retrier = makeRetrier(run, db::RetryForm::Plain);
        retrier.run([&] {
            const Value v = runDatabase(run).queryValue(
                "SELECT " + sql::id(idName) + " FROM " + sql::id(table) + " WHERE " + sql::id(keyColumn) + " = ?",
                {Value(value)});
            id = v.isNull() ? -2 : sestral::NullToLong(v);
        });
    } catch (const std::exception& e) {
        diagnose(run, "GetFieldID", e.what());
        return 0;
    }
    return id;
}

bool HasWildcards(const std::string& list) {
    for (const std::string& item : ParseList(list, ","))
        if (item.find_first_of("*?") != std::string::npos) return true;
    return false;
}

// The key changes when the database is updated or any filter or the period changes, so cached
// values from before stop matching.
bool makeFilterSignature(QueryRun& run) {
    Value lastUpdate;
    if (run.DatabaseOpen && run.LogDatabase) {
        try {
            lastUpdate = runDatabase(run).queryValue("SELECT LastUpdateTime FROM Variables ORDER BY rowid LIMIT 1");
        } catch (const std::exception&) {
            // A failing read leaves a null update time in the key rather than failing the
            // signature.
            lastUpdate = Value::null();
        }
    }
    auto literal = [](const Value& v) {
        const std::optional<DateTime> d = dateOf(v);
        // Dates, including dates held as text, are written as date literals, so the same instant
        // gives the same key either way.
        return d ? MakeDateLiteral(*d) : DescribeValue(v);
    };
    const Value parts[] = {Value(run.IncludeExclude),
                           Value(std::string()),  // IncludeProperties: empty in every run
                           Value(run.URL),
                           Value(run.DirName),
                           Value(run.UserName),
                           Value(run.IncludeDays),
                           Value(run.IncludeHours),
                           Value(run.IncludeVisitorIPs),
                           Value(run.IncludeVisitorSiteNames),
                           Value(run.IncludeErrors),
                           Value(run.IncludePages),
                           Value(run.IncludeGraphics),
                           Value(run.IncludeAudio),
                           Value(run.IncludeVideo),
                           Value(run.IncludeApplications),
                           Value(run.IncludeDownloads),
                           Value(run.IncludeOther),
                           Value(run.IncludeJava),
                           Value(run.Domain)};
    std::string key = DescribeValue(lastUpdate) + "," + literal(run.TimePeriodFrom) + "," + literal(run.PeriodEnd);
    for (const Value& v : parts) key += "," + DescribeValue(v);
    run.CalcCacheKey = key;
    return true;
}

bool findInCalcCache(QueryRun& run, const std::string& kind, double& value, const std::string& key1,
                     const std::string& key2) {
    // MakeQuery runs first so that CalcCacheKey reflects the current filters before records are
    // compared.
    MakeQuery(run, kind);
    for (const QueryRun::CalcCacheRecord& r : run.CalcCache) {
        if (r.Key1 == key1 && r.Key2 == key2 && r.Signature == run.CalcCacheKey) {
            value = r.CachedValue;
            return true;
        }
    }
    return false;
}

void AddToCalcCache(QueryRun& run, const std::string& key1, const std::string& key2, double value) {
    // The fields are set in declaration order: Key1, signature, Key2, then the value.
    run.CalcCache.push_back({key1, run.CalcCacheKey, key2, value});
}

bool dbGetDateRange(QueryRun& run, Value& first, Value& last) {
    // Nothing is read until CreateBaseQuery has finished.
    if (!run.BaseQueryReady) return false;
    if (run.FirstRequestDate.isNull()) {
        // Joins are cleared so the range comes from Stats with only the request columns and the
        // joins the filters need.
        clearJoins(run);
        MakeQuery(run, "");
        try {
            db::Retrier retrier = makeRetrier(run, db::RetryForm::Plain);
            retrier.run([&] {
                sql::Select select;
                select.with = {baseQueryCte(run)};
                select.columns = {"min(\"Date\")", "max(\"Date\")"};
                select.from = {sql::id(run.BaseQueryName)};
                const sql::Params params = baseQueryParams(run);
                db::Statement st = runDatabase(run).prepare(select.text());
                sql::bindParams(st, {&params});
                // With no row the dates stay null, so a later call queries again.
                if (!st.step()) return;
                const std::optional<DateTime> lo = dateOf(st.get(0));
                const std::optional<DateTime> hi = dateOf(st.get(1));
                run.FirstRequestDate = lo ? Value(*lo) : Value::null();
                run.LastRequestDate = hi ? Value(*hi) : Value::null();
            });
        } catch (const std::exception& e) {
            // A failure is only logged; the method still returns true with the stored dates, null
            // if never found.
            diagnose(run, "dbGetDateRange", e.what());
        }
    }
    first = run.FirstRequestDate;
    last = run.LastRequestDate;
    return true;
}

std::string dbGetDomainList(QueryRun& run) {
    if (!dbOpen(run)) return {};
    std::string list;
    try {
        // Domains are joined by commas in rowid order; a failure gives an empty list.
        db::Statement st = runDatabase(run).prepare("SELECT Domain FROM iDomain ORDER BY rowid");
        bool firstItem = true;
        while (st.step()) {
            if (!firstItem) list += ",";
            list += st.getText(0);
            firstItem = false;
        }
    } catch (const std::exception& e) {
        diagnose(run, "dbGetDomainList", e.what());
        return {};
    }
    return list;
}

}  // namespace orvasta
