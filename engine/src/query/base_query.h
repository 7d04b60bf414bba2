// The run's base query: one filtered view of the log database from which every element query
// of a report run reads.
//
// CreateBaseQuery runs once per report run (at its first query element): it resolves the time
// period, checks the element settings, waits while another process updates the log database
// (a report never reads figures half updated), optionally updates it and recomputes the
// URL groups, clears stale temporary objects and reserves the base query's name. MakeQuery runs
// before every element query and (re)writes the base query: Stats joined with the lookup tables
// that the element's columns and the run's filters need, restricted to the report period and to
// the filters.
//
// The base query is SQL text kept in the run (BaseQuerySQL, values in BaseQueryParams); element
// queries put it in front of their own text as a common table expression named BaseQueryName
// (baseQueryCte). Nothing of it is stored in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "query/query_run.h"
#include "query/sql_builder.h"

namespace orvasta {

// The joins of the base query, in the order in which they are added. Each adds its table and
// the columns an element selects and groups by; Request (Stats itself) is always there.
enum class Join : int {
    Request,
    Application,
    ApplicationArgument,
    Client,
    Date,
    Directory,
    Domain,
    EmailName,
    Hour,
    Visitor,
    ObjectType,
    Realm,
    Redirect,
    RequestType,
    Source,
    URL,
    UserName,
    Cookie,
    AppParameters,
    SourceParameters,
    IntersiteSource,  // no table: only requests referred from a page of the site
    URLGroups,        // every group whose pattern the URL matches (AssumeOneGroup off)
    Count
};

// Join marks of the current element (JoinTables).
void markJoin(QueryRun& run, Join join);
bool joinMarked(const QueryRun& run, Join join);
void clearJoins(QueryRun& run);

// What CreateBaseQuery asks of other parts of the engine. An empty updateDatabase counts as
// an update that failed; an empty reverseDnsLookups is skipped.
struct BaseQueryHooks {
    std::function<bool()> updateDatabase;
    std::function<void()> reverseDnsLookups;
};

// True when the run may go on with its queries. False after a message (ShowMessage) or, for a
// Null period, for a run without any output and for a Cancel while it waited, silently. An
// update it ran that the user cancelled leaves the update's cancel page (ShowUpdateCancelled).
bool CreateBaseQuery(QueryRun& run, const BaseQueryHooks& hooks = {});

// Brings the base query up to date for an element of the given kind: builds the filter
// conditions, and rewrites the query when its joins (or their form) must change. force
// replaces the start of the rewrite decision; argumentJoin (any value) joins cookies and
// application arguments as outer joins, so requests without them stay. Then sets the filter
// signature (makeFilterSignature). Nothing with Cancel set; errors are diagnosed, never thrown.
void MakeQuery(QueryRun& run, const std::string& kind, std::optional<bool> force = std::nullopt,
               std::optional<bool> argumentJoin = std::nullopt);

// The base query as the first common table expression of an element query, and its values.
sql::Cte baseQueryCte(const QueryRun& run);
sql::Params baseQueryParams(const QueryRun& run);

// ---- Filter conditions ------------------------------------------------------------------

// One condition per item of the comma list on the column, joined with the joiner (" OR "
// when empty) and bracketed; "" for an empty list. comparison is "=" or "<>"; an item with
// "*" or "?" compares with LIKE or NOT LIKE instead. Every item is a bound value. A numeric
// format is a first day of the week (1 Sunday .. 7): day names become "n - name" with n the
// day's place in that week; another format formats the item read as a whole number ("0#").
std::string MakeLikeCondition(QueryRun& run, sql::Params& params, const std::string& column,
                              const std::string& comparison, const std::string& list,
                              const std::string& joiner = " OR ", const std::string& format = "");

// The condition that idColumn is one of the ids of the listed values of keyColumn in the
// lookup table: "= id", "IN (...)", or "= -2" (no request) when no value is found; "" for
// an empty list. Values compare as the column does (without case). A value that several
// rows carry (a site name of several addresses) stands for all of them.
std::string MakeInClause(QueryRun& run, sql::Params& params, const std::string& table, const std::string& keyColumn,
                         const std::string& idColumn, const std::string& list);

// The id (idColumn, taken after its last ".") of the first row whose keyColumn equals value;
// -2 when there is none, 0 when Cancel is set or the look-up failed (diagnosed).
std::int64_t GetFieldID(QueryRun& run, const std::string& table, const std::string& keyColumn,
                        const std::string& idColumn, const std::string& value);

// Some item of the comma list holds "*" or "?".
bool HasWildcards(const std::string& list);

// ---- Filter signature and calculation cache ----------------------------------------------

// CalcCacheKey := the database's last update time, the period and every filter setting
// (historically MakeStrBaseQuery2). Always True.
bool makeFilterSignature(QueryRun& run);

// Runs MakeQuery for the kind, then looks for the first record with these keys stored under
// the current signature.
bool findInCalcCache(QueryRun& run, const std::string& kind, double& value, const std::string& key1,
                     const std::string& key2);

// Appends a record under the current signature.
void AddToCalcCache(QueryRun& run, const std::string& key1, const std::string& key2, double value);

// ---- Date range and domains ---------------------------------------------------------------

// The first and last request date of the filtered data (Null when there is none), read once
// per run; False when the run has no base query yet.
bool dbGetDateRange(QueryRun& run, Value& first, Value& last);

// Every Domain of iDomain in table order, joined with ","; "" when there are none or the
// database cannot be opened.
std::string dbGetDomainList(QueryRun& run);

// The title and text shown when the log database cannot be opened for a report.
inline constexpr std::string_view kDatabaseUnavailableTitle = "Database Not Available";
inline constexpr std::string_view kDatabaseUnavailableText =
    "The database could not be opened, probably because someone else is updating it now.  "
    "Try running the report again later.";

}  // namespace orvasta
