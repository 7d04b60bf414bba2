/*
 * Turns result rows into graph points and tab-separated series texts, then can regroup those
 * points into one series per item. GraphDataCollector fills the run's series as the rows go by.
 * newGroup closes the series of a key group, and finish caps the point count. SortGraphData throws
 * those texts away and rebuilds them from the collected points, ranked by the run's Sort. Three
 * helpers share one index order for the nine series: seriesOf, field and the sums behind
 * sortValue.
 */
#include "graph/graph_data.h"

#include <algorithm>
#include <map>
#include <utility>

#include "run/helpers.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

// Any of these names, matched without case, feeds CountSeries.
bool isCountColumn(std::string_view name) {
    static constexpr std::string_view kNames[] = {"Total Requests", "Unique IP Addresses",
                                                  "Unique Cookie/IP Combinations", "Unique Cookies", "Unique Users"};
    for (std::string_view n : kNames)
        if (sestral::equalsNoCase(name, n)) return true;
    return false;
}

// A value that yields no number counts as 0.
double number(const Value& v) { return sestral::valueToNumber(v).value_or(0.0); }

std::string seriesText(double v) { return sestral::valueToText(Value(v)); }

// Index 0 to 8: count, main, percent, bytes, delay, time viewed, visits, average visits, crosstab.
// This order must match field and the sums indexes in sortValue.
std::string& seriesOf(GraphRun& run, int index) {
    std::string* all[] = {&run.CountSeries,      &run.MainSeries,   &run.PercentSeries,
                          &run.BytesSeries,      &run.DelaySeries,  &run.TimeViewedSeries,
                          &run.VisitsSeries,     &run.AvgVisitsSeries, &run.CrosstabSeries};
    return *all[index];
}

constexpr int kSeriesCount = 9;

double field(const GraphPoint& p, int index) {
    const double all[] = {p.Count, p.Main, p.Percent, p.Bytes, p.Delay, p.TimeViewed, p.Visits, p.AvgVisits, p.Crosstab};
    return all[index];
}

}  // namespace

GraphDataCollector::GraphDataCollector(GraphRun& run, std::vector<GraphPoint>& points, GraphColumns columns)
    : m_run(run), m_points(points), m_columns(std::move(columns)) {
    m_run.GraphSeriesCount = 1;
}

// A TAB goes in only when the text does not end in the LF of a closed series, so each series
// starts without one. For example, "3\t5\r\n" plus 7 gives "3\t5\r\n7".
void GraphDataCollector::append(std::string& series, double value) {
    if (!series.empty() && series.back() != '\n') series += '\t';
    series += seriesText(value);
}

// GraphPointCount keeps the longest group seen. Empty series stay empty, and GraphSeriesCount
// rises at most once per call, and only if some series was closed.
void GraphDataCollector::newGroup() {
    m_run.GraphPointCount = std::max(m_run.GraphPointCount, m_seriesPoints);
    m_seriesPoints = 0;
    bool ended = false;
    for (int i = 0; i < kSeriesCount; ++i) {
        std::string& s = seriesOf(m_run, i);
        if (s.empty()) continue;
        s += "\r\n";
        ended = true;
    }
    if (ended) ++m_run.GraphSeriesCount;
}

void GraphDataCollector::addRow(const std::vector<Value>& row, std::string_view label, const ShownRow& facts) {
    GraphPoint point;
    point.Label = std::string(label);
    if (row.size() > 1) point.Key = VarToText(row[1]);
    const std::vector<std::string>& names = m_columns.names;
    // Columns beyond either the row or the names are ignored.
    const int columns = static_cast<int>(std::min(row.size(), names.size()));

    // Cells after the last key column, except the row column, each become a point of this row's
    // series. Only the first cell is kept on the GraphPoint. Example: lastKeyColumn 0 and
    // crosstabRowColumn 1 with five columns uses cells 2, 3 and 4.
    if (m_columns.crosstab) {
        int cells = 0;
        for (int i = m_columns.lastKeyColumn + 1; i < columns; ++i) {
            if (i == m_columns.crosstabRowColumn) continue;
            const double v = number(row[static_cast<std::size_t>(i)]);
            if (cells == 0) point.Crosstab = v;
            append(m_run.CrosstabSeries, v);
            ++cells;
        }
        m_run.CrosstabSeries += "\r\n";
        ++m_run.GraphSeriesCount;
        m_run.GraphPointCount = std::max(m_run.GraphPointCount, cells);
        m_points.push_back(std::move(point));
        return;
    }

    for (int i = 0; i < columns; ++i) {
        const Value& cell = row[static_cast<std::size_t>(i)];
        const std::string& name = names[static_cast<std::size_t>(i)];
        double v = number(cell);
        // The main, percent and average-visits indexes are tested before the column names, so such
        // a column never also feeds the series its name would pick.
        if (i == m_columns.mainColumn) {
            // A per-period average: 600 over a periodCount of 4 gives 150. A periodCount of 0
            // leaves the value as it is.
            if (!m_columns.summarized && facts.periodCount != 0) v /= facts.periodCount;
            point.Main = v;
            append(m_run.MainSeries, v);
        } else if (i == m_columns.percentColumn) {
            // The cell is rounded to three decimals through the format before scaling. 12.3456
            // with a percentTotal of 50 gives 12.346 / 50 * 100 = 24.692.
            v = number(Value(sestral::vbFormat(cell, "0.###")));
            v = facts.percentTotal != 0 ? v / facts.percentTotal * 100 : 0.0;
            point.Percent = v;
            append(m_run.PercentSeries, v);
        } else if (i == m_columns.avgVisitsColumn) {
            point.AvgVisits = v;
            append(m_run.AvgVisitsSeries, v);
        } else if (isCountColumn(name)) {
            point.Count = v;
            append(m_run.CountSeries, v);
        } else if (sestral::equalsNoCase(name, "Total Bytes")) {
            point.Bytes = v;
            append(m_run.BytesSeries, v);
        } else if (sestral::equalsNoCase(name, "Avg Delay (Seconds)")) {
            point.Delay = v;
            append(m_run.DelaySeries, v);
        } else if (sestral::equalsNoCase(name, "Avg Time Viewed (Seconds)")) {
            point.TimeViewed = v;
            append(m_run.TimeViewedSeries, v);
        } else if (sestral::equalsNoCase(name, "Visits")) {
            point.Visits = v;
            append(m_run.VisitsSeries, v);
        }
    }
    // Counts the current group's points for newGroup and finish; crosstab rows never reach this
    // line.
    ++m_seriesPoints;
    m_points.push_back(std::move(point));
}

void GraphDataCollector::finish() {
    m_run.GraphPointCount = std::max(m_run.GraphPointCount, m_seriesPoints);
    // GraphPointCount is capped at TopGraphPoints.
    m_run.GraphPointCount = std::min<std::int32_t>(m_run.GraphPointCount, m_run.TopGraphPoints);
}

void SortGraphData(GraphRun& run, const std::vector<GraphPoint>& points, std::vector<std::string>& labels,
                   std::vector<std::string>& seriesNames, bool keepAllPeriods) {
    for (int i = 0; i < kSeriesCount; ++i) seriesOf(run, i).clear();

    struct Item {
        std::string key;
        double sums[kSeriesCount] = {};
    };
    std::vector<std::string> periods;
    std::vector<Item> items;
    std::map<std::string, std::size_t> periodIndex, itemIndex;
    // The first point of each period and item pair fills the cell. A later duplicate still adds to
    // the item's sums, but never to a cell.
    std::map<std::pair<std::size_t, std::size_t>, const GraphPoint*> cells;
    for (const GraphPoint& p : points) {
        if (p.Label.empty()) continue;
        auto [period, newPeriod] = periodIndex.try_emplace(p.Label, periods.size());
        if (newPeriod) periods.push_back(p.Label);
        auto [item, newItem] = itemIndex.try_emplace(p.Key, items.size());
        if (newItem) items.push_back(Item{p.Key});
        for (int i = 0; i < kSeriesCount; ++i) items[item->second].sums[i] += field(p, i);
        cells.try_emplace({period->second, item->second}, &p);
    }

    const std::string& sort = run.Sort;
    const bool alpha = sestral::equalsNoCase(sort, "Alpha");
    // An unknown Sort gives every item the same empty value.
    auto sortValue = [&](const Item& it) -> Value {
        auto is = [&](std::string_view name) { return sestral::equalsNoCase(sort, name); };
        if (alpha) return Value(it.key);
        if (is("Hits") || is("Impressions") || is("Click-Throughs")) return Value(it.sums[0]);
        if (is("Average")) return Value(it.sums[1]);
        if (is("Percent") || is("Click-Through Rate")) return Value(it.sums[2]);
        if (is("Bytes")) return Value(it.sums[3]);
        if (is("Delay")) return Value(it.sums[4]);
        if (is("TimeViewed")) return Value(it.sums[5]);
        if (is("Visits")) return Value(it.sums[6]);
        return Value();
    };
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    SortGraphPoints(order, [&](std::size_t i) { return sortValue(items[i]); });

    std::size_t periodCount = periods.size();
    std::size_t itemCount = items.size();
    if (!keepAllPeriods) {
        // A negative GraphPointCount counts as 0 and keeps nothing. A count of 5 with 8 periods
        // and 12 items keeps the first 5 periods and the top 5 items.
        const std::size_t limit = static_cast<std::size_t>(std::max<std::int32_t>(run.GraphPointCount, 0));
        periodCount = std::min(periodCount, limit);
        itemCount = std::min(itemCount, limit);
    }
    std::vector<std::size_t> chosen;
    // Alpha takes items from the front of the order, every other Sort from the back, so the
    // largest sums come first.
    for (std::size_t n = 0; n < itemCount; ++n) chosen.push_back(alpha ? order[n] : order[order.size() - 1 - n]);

    labels.assign(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periodCount));
    seriesNames.clear();
    for (std::size_t item : chosen) {
        seriesNames.push_back(items[item].key);
        for (int i = 0; i < kSeriesCount; ++i) {
            std::string& s = seriesOf(run, i);
            // Each chosen item adds one line to all nine series. A period the item lacks reads 0:
            // an item seen only in the second of three periods gives "0\t7\t0\r\n".
            for (std::size_t period = 0; period < periodCount; ++period) {
                if (period > 0) s += '\t';
                const auto cell = cells.find({period, item});
                s += seriesText(cell == cells.end() ? 0.0 : field(*cell->second, i));
            }
            s += "\r\n";
        }
    }
    run.GraphSeriesCount = static_cast<std::int16_t>(chosen.size());
}

// The text up to its n-th TAB. For "1\t2\t3", n = 2 stops at the second TAB and gives "1\t2",
// while n = 3 finds no third TAB and returns the whole text.
std::string FirstNItems(std::string_view text, int n) {
    if (n < 1) return {};
    std::size_t at = 0;
    for (int tabs = 0; tabs < n; ++tabs) {
        at = text.find('\t', at);
        if (at == std::string_view::npos) return std::string(text);
        if (tabs + 1 == n) return std::string(text.substr(0, at));
        ++at;
    }
    return std::string(text);
}

}  // namespace orvasta
