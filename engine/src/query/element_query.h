// Element queries: one question about the filtered log data per report element (the total
// of requests, requests per directory, visitors, referring sites, paths, crosstabs, ...),
// answered from the run's base query and handed to the table writers as a QueryResult.
#pragma once

#include <cstdint>
#include <string>

#include "model/query_result.h"
#include "query/query_run.h"

namespace orvasta {

// The element of the given kind ("TotalHits", "HitsByDirectory", "Crosstab", ...; the kinds
// of the report driver) with its title for runs without format settings. Checks that the
// log data can answer the kind, builds and runs its query and returns the result with the
// rows its table shows (shown_rows.h); also keeps the run's data-check answers, calculation
// cache and PercentTotal. Never throws for a database error: a failed query is diagnosed
// and gives NoOutput.
QueryResult DoQuery(QueryRun& run, const std::string& kind, const std::string& title);

// The number of distinct periods of the filtered data ("m" months, "ww" weeks, "d" days,
// "h" hours, "Visit" visits, "domain" virtual servers), at least 1; kept in the calculation
// cache. Leaves the run's join marks as the base query was built. 0 for an unknown code.
double GetDomainTotal(QueryRun& run, const std::string& kind, const std::string& code);

// The divisor of a consolidated row's average: for the run's grouping, the number of days
// (hours for "Hourly") inside the report period that have requests and carry the label
// (a month "05", a week "23", a day of the month, a weekday, an hour, a virtual server).
// 0 when none does or the grouping has no such label; kept in the calculation cache.
std::int32_t GetGroupCount(QueryRun& run, const std::string& kind, const std::string& label);

// The sum of a column over all rows (numbers, and texts that read as numbers); 0 when the
// column is missing.
double GetTotalCount(const QueryResult& result, const std::string& column = "Percent of Requests");

// How many of the eight calculation switches are on.
std::int16_t CountShownCalculations(const QueryRun& run);

// The data checks, made once per run: 1 present, 2 absent.
void ConfirmReferrer(QueryRun& run);        // HasReferrers: iSource has a row
void ConfirmUserAgent(QueryRun& run);       // HasUserAgents: iClient has a row
void ConfirmVirtualDomains(QueryRun& run);  // HasVirtualDomains: iDomain has two rows
void ConfirmCookies(QueryRun& run);         // HasCookies: iCookie has a row

// The log database holds URL group definitions.
bool dbDoURLGroupsExist(QueryRun& run);

}  // namespace orvasta
