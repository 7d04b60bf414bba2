// The last step of an element query: which rows its table shows and what the writers need
// for them (repeated keys, the bases of percentages and averages, the group names that are
// not linked), so that the writers only render.
#pragma once

#include "model/query_result.h"
#include "query/query_run.h"

namespace orvasta {

// Fills result.shown, keyColumns, groupNames and, when the HTML page shows page titles
// (URLorTitle), titles. The group limit (rowCap, or MaxResults
// percent of each group's rows when limits are percentages and percents are per group) cuts
// rows within each group of equal keys; a result without labels counts groups by its first
// key. Percents of IntersiteJumps, Redirections, PathToPages and PreviousPage are based on
// their group's total; per-period averages of rows split by period on their period's
// divisor (GetGroupCount, 1 when none). Starts from the run's PercentTotal and PeriodCount,
// which stay the element's.
void chooseShownRows(QueryRun& run, QueryResult& result);

// The URL and site-name group names of the run's log database, read once per run from the
// connection the report opened (never opening one). Errors are diagnosed and leave the names
// to be read at the next call.
const std::vector<std::string>& urlAndSourceGroupNames(QueryRun& run);

}  // namespace orvasta
