// The data of an element's graphs: one point per result row, and the nine series texts of
// the run (CountSeries ... CrosstabSeries) in the form the chart takes: the points of a
// series separated by TAB, series separated by CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_run.h"
#include "model/query_result.h"
#include "orvasta/value.h"

namespace orvasta {

struct GraphPoint {
    std::string Label;  // the row's period (or first key) as the table shows it
    std::string Key;    // the row's second column as text: the item
    double Count = 0;
    double Main = 0;
    double Percent = 0;
    double Bytes = 0;
    double Delay = 0;
    double TimeViewed = 0;
    double Visits = 0;
    double AvgVisits = 0;
    double Crosstab = 0;
};

// Which result columns feed which series. Column indexes count from 0; -1 for none.
struct GraphColumns {
    std::vector<std::string> names;
    int mainColumn = -1;       // the element's main count column
    int percentColumn = -1;    // the percent column
    int avgVisitsColumn = -1;  // the average-visits column (named after the grouping)
    int lastKeyColumn = 0;
    int crosstabRowColumn = -1;
    bool summarized = true;    // rows are totals (no per-period averages)
    bool crosstab = false;
};

// Collects the graph data while the table writer walks the result rows. Creating it starts
// the element's data: GraphSeriesCount 1, the first series empty.
class GraphDataCollector {
public:
    GraphDataCollector(GraphRun& run, std::vector<GraphPoint>& points, GraphColumns columns);

    // A new value in the first key column: the series so far end (each non-empty series
    // text gets CR LF, GraphSeriesCount rises by one) and GraphPointCount covers them.
    void newGroup();

    // One result row. The label is the row's period label (GetPeriodLabel of its first
    // column). The main column of rows that are not summarized is divided by the row's
    // periodCount; the percent column becomes a percentage of its percentTotal. In a crosstab
    // every value cell goes to CrosstabSeries (Null as 0) and the row ends its series.
    void addRow(const std::vector<Value>& row, std::string_view label, const ShownRow& facts);

    // After the last row: GraphPointCount covers the last series too and is at most
    // TopGraphPoints.
    void finish();

private:
    void append(std::string& series, double value);

    GraphRun& m_run;
    std::vector<GraphPoint>& m_points;
    GraphColumns m_columns;
    int m_seriesPoints = 0;
};

// Rebuilds the nine series texts as one series per item (the row's key) over the periods
// (the rows' labels), both in first-seen order; points with an empty label are skipped. The
// items are ranked by the run's Sort (Alpha: by name from the first; otherwise by the summed
// value it names, largest first); unless keepAllPeriods, at most GraphPointCount periods and
// items are kept. labels gets the periods, seriesNames the chosen items; GraphSeriesCount
// becomes the number of items.
void SortGraphData(GraphRun& run, const std::vector<GraphPoint>& points, std::vector<std::string>& labels,
                   std::vector<std::string>& seriesNames, bool keepAllPeriods);

// The text up to (not including) its n-th TAB: the first n points of a series. The whole
// text when it has fewer; "" for n below 1.
std::string FirstNItems(std::string_view text, int n);

}  // namespace orvasta
