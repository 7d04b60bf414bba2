// Crosstabs: one calculation tabulated over two columns of the request data, one value per
// row ("down") and one per column ("across"), for example requests by browser and month.
// The values come from one grouped query; the table is pivoted here.
#pragma once

#include <optional>
#include <string>

#include "model/query_result.h"
#include "query/base_query.h"
#include "query/element_query_detail.h"
#include "query/query_run.h"

namespace orvasta {

// A column a crosstab may use: its name as the base query (or Org) has it, and the join that
// brings it in.
struct CrosstabColumn {
    std::string name;        // the column's own name ("Browser", "Groups_GroupName", ...)
    std::string expression;  // its SQL in an element query
    Join join = Join::Request;
    bool org = false;  // Country, Region, Organization come from the Org table
};

// The column of that name (without case; a name in square brackets is taken without them);
// nothing for a name a crosstab cannot use.
std::optional<CrosstabColumn> crosstabColumn(const QueryRun& run, const std::string& name);

// The crosstab element (DoQuery's kind "Crosstab") after the common setup. Columns: the
// period (rows not summarized), the down column, the row total "<down> Total" (percentages
// only), then one column per across value in ascending order without case, a Null value
// headed "(None)". Combinations without data are Null. An unknown column name ends the
// element without output (diagnosed).
QueryResult crosstabQuery(QueryRun& run, detail::ElementSetup& setup, QueryResult result);

}  // namespace orvasta
