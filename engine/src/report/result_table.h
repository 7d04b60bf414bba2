// The table of a report element: an element query's result (query_result.h) written into
// every output the element writes (the HTML page and the plain file, ASCII text or RTF),
// with the element's graph data collected on the way.
//
// One walker decides what each row and cell shows: titles and headings, period labels,
// repeated keys left blank, group limits, percentages of the table's (or each group's)
// total, per-period averages, URL cells as links. Three small renderers put that into their
// medium, each escaping data for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_data.h"
#include "model/query_result.h"
#include "orvasta/value.h"
#include "report/report_run.h"

namespace orvasta {

inline constexpr std::string_view kNotEnoughInformation = "Not enough information to calculate.";

// Writes the element's table head, column headings and rows into the outputs the element
// writes (OutputHTML and OutputPlain, each only while its file is open); the HTML table is
// left open for EndHTMLTable. A Note result gets the head alone (its note is the caller's
// message row). With graphWanted the rows also feed the graph data (points, the run's series
// texts); the result is then the number of graph points (GraphPointCount), else 0. Errors end
// the table where it got to and go to the diagnostics ("DoOutputQuery:").
std::int32_t DoOutputQuery(ReportRun& run, const QueryResult& result, std::vector<GraphPoint>& points,
                           bool graphWanted);

// A one-cell message row that ends the table, in the outputs the element writes.
void WriteMessageRow(ReportRun& run, std::string_view text);

// The hand-over of an element query's result: its table (or its note, or "Not enough
// information to calculate." when it has no rows), the end of the HTML table, and its graphs
// when the element draws them and the result has more than one row. A NoOutput result
// writes nothing.
void writeElementResult(ReportRun& run, const QueryResult& result);

// The row label of a period value of that column (names without case): "Week"/"Year_and_Week"
// give "Week of " and the week's first day for "yyyy ww" (a value with a blank), else "Week "
// and the value; "Month"/"Year_and_Month" the month's name ("May", "May 1997"); any other
// column the value as text (Null as "").
std::string GetPeriodLabel(const Value& value, std::string_view columnName);

}  // namespace orvasta
