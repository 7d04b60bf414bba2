/*
 * Tests three graph data helpers: FirstNItems cutting a tab-separated series, GraphDataCollector
 * turning report rows into per-column series strings and GraphPoint records, and SortGraphData
 * regrouping points into one series per item across periods. As the expected strings show, points
 * are joined by tabs and series by CRLF. The collector is driven by newGroup, then addRow for each
 * row, then finish, and finish can run again after a setting changes.
 */
#include "graph/graph_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/output_test_support.h"

namespace orvasta {
namespace {

// An n larger than the item count keeps every item, and an n of zero or an empty text gives an
// empty text.
TEST(FirstNItems, KeepsTheFirstNPointsOfASeries) {
    struct Case {
        const char* text;
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {"1\t2\t3", 2, "1\t2"}, {"1\t2\t3", 1, "1"}, {"1\t2\t3", 3, "1\t2\t3"},
        {"1\t2\t3", 7, "1\t2\t3"}, {"1\t2\t3", 0, ""}, {"", 2, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstNItems(c.text, c.n), c.expected) << c.text << " / " << c.n;
}

class GraphDataTest : public test::OutputTest {};

TEST_F(GraphDataTest, RowsFeedTheSeriesOfTheirColumnsAndGroupsEndTheirSeries) {
    auto run = formattedRun();
    run->TopGraphPoints = 7;
    const ShownRow facts{0, 0, 200, 2};  // percents of 200, averages over 2 periods
    GraphColumns columns;
    columns.names = {"Day", "Page", "Total Requests", "Average  Requests", "Percent of Requests", "Total Bytes",
                     "Visits", "Average Day Visits", "Avg Delay (Seconds)", "Avg Time Viewed (Seconds)"};
    columns.mainColumn = 3;
    columns.percentColumn = 4;
    columns.avgVisitsColumn = 7;
    columns.lastKeyColumn = 1;
    columns.summarized = false;
    std::vector<GraphPoint> points;
    GraphDataCollector collect(*run, points, columns);
    // Each row sets both request columns to n, the percent to n / 4, the bytes to n * 100 and the
    // visits to n / 2, with a null delay and fixed averages; n = 10 gives 10, 10, 2.5, 1000 and 5.
    auto row = [](const char* day, const char* page, double n) {
        return std::vector<Value>{Value(day), Value(page), Value(n), Value(n), Value(n / 4), Value(n * 100),
                                  Value(n / 2), Value(1.5), Value::null(), Value(0.25)};
    };
    // Each newGroup starts a new series, and finish ends the last one.
    collect.newGroup();  // the first group: nothing to end yet
    collect.addRow(row("12/1", "/a", 10), "Dec 1", facts);
    collect.addRow(row("12/1", "/b", 6), "Dec 1", facts);
    collect.addRow(row("12/1", "/c", 4), "Dec 1", facts);
    collect.newGroup();
    collect.addRow(row("12/2", "/a", 50), "Dec 2", facts);
    collect.finish();

    // Each group becomes one CRLF-separated series, and the second group has a single point, so
    // series may differ in length.
    EXPECT_EQ(run->CountSeries, "10\t6\t4\r\n50");
    // The main column is averaged over the 2 periods of the facts: 10 / 2 = 5 and 50 / 2 = 25.
    EXPECT_EQ(run->MainSeries, "5\t3\t2\r\n25");
    EXPECT_EQ(run->PercentSeries, "1.25\t0.75\t0.5\r\n6.25");  // 2.5 of 200 is 1.25 %
    EXPECT_EQ(run->BytesSeries, "1000\t600\t400\r\n5000");
    EXPECT_EQ(run->VisitsSeries, "5\t3\t2\r\n25");
    EXPECT_EQ(run->AvgVisitsSeries, "1.5\t1.5\t1.5\r\n1.5");
    // The null delay cell is written as 0.
    EXPECT_EQ(run->DelaySeries, "0\t0\t0\r\n0");
    EXPECT_EQ(run->TimeViewedSeries, "0.25\t0.25\t0.25\r\n0.25");
    EXPECT_EQ(run->GraphSeriesCount, 2);
    // The point count is that of the longest series, the first group's three rows.
    EXPECT_EQ(run->GraphPointCount, 3);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].Label, "Dec 1");
    // Key comes from lastKeyColumn, the Page column, and Label from the text passed to addRow.
    EXPECT_EQ(points[1].Key, "/b");
    EXPECT_DOUBLE_EQ(points[3].Main, 25);
    EXPECT_DOUBLE_EQ(points[3].Percent, 6.25);

    // A second finish with TopGraphPoints 2 caps the point count below the longest series.
    run->TopGraphPoints = 2;
    collect.finish();
    EXPECT_EQ(run->GraphPointCount, 2);
}

TEST_F(GraphDataTest, EachCrosstabRowIsOneSeriesOfItsValueCells) {
    auto run = formattedRun();
    run->TopGraphPoints = 7;
    GraphColumns columns;
    columns.names = {"Browser", "Total", "Jan", "Feb"};
    columns.crosstab = true;
    columns.lastKeyColumn = 0;
    columns.crosstabRowColumn = 1;
    std::vector<GraphPoint> points;
    GraphDataCollector collect(*run, points, columns);
    collect.addRow({Value("Alpha"), Value(9), Value(4), Value(5)}, "Alpha", {});
    collect.addRow({Value("Beta"), Value(3), Value::null(), Value(3)}, "Beta", {});
    collect.finish();
    // Only the cells after crosstabRowColumn, the Total column, are graphed; a null cell becomes
    // 0, and every row ends in CRLF.
    EXPECT_EQ(run->CrosstabSeries, "4\t5\r\n0\t3\r\n");
    EXPECT_EQ(run->GraphSeriesCount, 3);  // one more per row; the element query takes one off
    // The point count is the two month cells of each row.
    EXPECT_EQ(run->GraphPointCount, 2);
}

TEST_F(GraphDataTest, SortingMakesOneSeriesPerItemOverThePeriods) {
    auto run = formattedRun();
    // With the last argument false, this count caps both the kept items and the kept periods.
    run->GraphPointCount = 2;
    auto point = [](const char* period, const char* item, double count) {
        GraphPoint p;
        p.Label = period;
        p.Key = item;
        p.Count = count;
        p.Bytes = count * 10;
        return p;
    };
    // /z has the largest count, 99, but an empty period label, and neither sort keeps it.
    const std::vector<GraphPoint> points = {
        point("Mon", "/a", 1), point("Mon", "/b", 7), point("", "/z", 99), point("Tue", "/a", 2),
        point("Tue", "/c", 9), point("Wed", "/b", 1), point("Wed", "/c", 1),
    };
    std::vector<std::string> labels, names;

    run->Sort = "Hits";  // /c 10, /b 8, /a 3: the two largest, largest first
    SortGraphData(*run, points, labels, names, false);
    EXPECT_EQ(labels, (std::vector<std::string>{"Mon", "Tue"}));
    EXPECT_EQ(names, (std::vector<std::string>{"/c", "/b"}));
    // One row per kept item and one column per kept period, here only Mon and Tue; an item with no
    // point in a period gets 0.
    EXPECT_EQ(run->CountSeries, "0\t9\r\n7\t0\r\n");
    EXPECT_EQ(run->BytesSeries, "0\t90\r\n70\t0\r\n");
    // One series per kept item.
    EXPECT_EQ(run->GraphSeriesCount, 2);

    run->Sort = "Alpha";
    // With true, all three items and all three periods are kept, and Alpha puts the items in name
    // order.
    SortGraphData(*run, points, labels, names, true);
    EXPECT_EQ(labels, (std::vector<std::string>{"Mon", "Tue", "Wed"}));
    EXPECT_EQ(names, (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(run->CountSeries, "1\t2\t0\r\n7\t0\t1\r\n0\t9\t1\r\n");
}

}  // namespace
}  // namespace orvasta
