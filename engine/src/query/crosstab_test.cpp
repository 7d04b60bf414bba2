/*
 * Runs the "Crosstab" element over a sample log and checks what it returns as rendered text. The
 * fixture loads sample visits and one URL group definition. crosstab() builds a fresh ReportRig on
 * each call, sets the down and across columns, lets a case change more settings, turns on
 * IsCrosstab, builds the base query and then runs the element. shown() and headings() turn a
 * result into plain strings, so a whole table compares in one expectation.
 */
#include "query/crosstab.h"

#include <gtest/gtest.h>

#include <functional>

#include "query/element_query.h"
#include "testing/test_engine.h"
#include "testing/testing_log_fixture.h"
#include "vbformat.h"

namespace orvasta {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A column with a format string goes through vbFormat, so percentages read "66.7%" and times
// "30.00". Cell i takes the format of column i, so a row must not have more cells than the result
// has columns.
Rows shown(const QueryResult& r) {
    Rows out;
    for (const auto& row : r.rows) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < row.size(); ++i)
            cells.push_back(r.columns[i].format.empty() ? sestral::valueToText(row[i])
                                                        : sestral::vbFormat(row[i], r.columns[i].format));
        out.push_back(cells);
    }
    return out;
}

std::vector<std::string> headings(const QueryResult& r) {
    std::vector<std::string> out;
    for (const ResultColumn& c : r.columns) out.push_back(c.name);
    return out;
}

struct CrosstabTest : ::testing::Test {
    CrosstabTest() {
        test::addSampleVisits(fixture);
        // A crosstab on GroupName recomputes the URL groups from their definitions first.
        fixture.db().exec("INSERT INTO Groups (GroupName, URL) VALUES ('Docs', '/docs/*')");
    }

    QueryResult crosstab(const std::string& down, const std::string& across,
                         const std::function<void(ReportRun&)>& set = {}) {
        // Each call gets a new rig, so one case's diagnostics and settings never reach the next.
        // The rig is kept as a member so the test can read rig->diagnostics after the call.
        rig = std::make_unique<test::ReportRig>(fixture.path());
        ReportRun& run = *rig->run;
        run.CrosstabDown = down;
        run.CrosstabAcross = across;
        // The case's settings run before IsCrosstab is set, so no case can turn the crosstab off.
        if (set) set(run);
        run.IsCrosstab = true;
        // EXPECT rather than ASSERT: the element still runs when the base query fails, and
        // run.Message shows why it failed.
        EXPECT_TRUE(CreateBaseQuery(run)) << run.Message;
        return DoQuery(run, "Crosstab", "Crosstab " + down + " by " + across);
    }

    sestral::test::TempDir dir;
    test::LogFixture fixture{dir.file("log.qxd")};
    std::unique_ptr<test::ReportRig> rig;
};

TEST_F(CrosstabTest, TabulatesTheFirstCalculationThatIsOn) {
    struct Case {
        const char* name;
        const char* down;
        const char* across;
        std::function<void(ReportRun&)> set;
        std::vector<std::string> headings;
        Rows rows;
    };
    const Case cases[] = {
        {"requests",
         "Browser",
         "Operating_System",
         {},
         {"Browser", "Mac", "Windows"},
         {{"MSIE", "2", "1"}, {"Netscape", "", "4"}}},
        {"percentages of the row",
         "[Browser]",
         "Operating_System",
         [](ReportRun& r) {
             // With requests off, the percent of requests is the first calculation that is on, and
             // a row-total column appears. MSIE has 2 Mac and 1 Windows requests, a total of 3, so
             // the cells read 66.7% and 33.3%. Netscape's 4 Windows requests read 100.0%.
             r.ShowHits = false;
             r.ShowPercentOfHits = true;
         },
         {"Browser", "Browser Total", "Mac", "Windows"},
         {{"MSIE", "3", "66.7%", "33.3%"}, {"Netscape", "4", "", "100.0%"}}},
        {"time viewed wins over requests",
         "Browser",
         "Operating_System",
         [](ReportRun& r) { r.ShowAvgTimeViewed = true; },
         {"Browser", "Mac", "Windows"},
         {{"MSIE", "30.00", ""}, {"Netscape", "", "35.00"}}},
        {"a Null across value",
         "Browser",
         "GroupName",
         {},
         {"Browser", "(None)", "Docs"},
         {{"MSIE", "1", "2"}, {"Netscape", "3", "1"}}},
        {"visits of countries",
         "Country",
         "Browser",
         [](ReportRun& r) {
             r.ShowHits = false;
             r.ShowVisits = true;
         },
         {"Country", "MSIE", "Netscape"},
         {{"Commercial", "1", "2"}, {"Germany", "1", ""}}},
        {"days across in time order",
         "Browser",
         "Day",
         {},
         {"Browser", "12/29/97", "12/30/97", "01/02/98"},
         {{"MSIE", "", "", "3"}, {"Netscape", "3", "1", ""}}},
        {"status codes", "HTTPStatus", "Object_Type", {}, {"HTTPStatus", "Graphic", "Page"}, {{"200", "1", "6"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QueryResult r = crosstab(c.down, c.across, c.set);
        ASSERT_EQ(r.outcome, QueryResult::Outcome::Rows);
        EXPECT_EQ(headings(r), c.headings);
        EXPECT_EQ(shown(r), c.rows);
        // The row-total column is the down column plus " Total". The "[Browser]" case expects the
        // name without its brackets.
        EXPECT_EQ(r.crosstabRowColumn, std::string(c.down == std::string("[Browser]") ? "Browser" : c.down) + " Total");
        EXPECT_TRUE(r.graphAllowed);
        // gtest builds the message only when the expectation fails, and then diagnostics is not
        // empty, so front() has an element to return.
        EXPECT_TRUE(rig->diagnostics.empty()) << rig->diagnostics.front();
    }
}

TEST_F(CrosstabTest, RowsSplitByPeriodComeFirstByPeriod) {
    // Daily grouping puts a Day column before the down column and orders the rows by day. The
    // result then refuses a graph.
    const QueryResult r = crosstab("Browser", "Operating_System", [](ReportRun& run) { run.Grouping = "Daily"; });
    EXPECT_EQ(headings(r), (std::vector<std::string>{"Day", "Browser", "Mac", "Windows"}));
    EXPECT_EQ(
        shown(r),
        (Rows{{"12/29/97", "Netscape", "", "3"}, {"12/30/97", "Netscape", "", "1"}, {"01/02/98", "MSIE", "2", "1"}}));
    EXPECT_TRUE(r.hasPeriodColumn);
    EXPECT_FALSE(r.graphAllowed);
}

TEST_F(CrosstabTest, OnlyTheColumnsOfTheTableReachTheQuery) {
    // The across text is not a column of the table, so the element gives no output and exactly one
    // diagnostic. The Stats table still existing shows the text never ran as SQL.
    const QueryResult r = crosstab("Browser", "Stats; DROP TABLE Stats");
    EXPECT_EQ(r.outcome, QueryResult::Outcome::NoOutput);
    ASSERT_EQ(rig->diagnostics.size(), 1u);
    EXPECT_NE(rig->diagnostics.front().find("not a crosstab column"), std::string::npos);
    EXPECT_TRUE(fixture.db().tableExists("Stats"));

    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    // With AssumeOneGroup off, a URL counts once in every group it matches, so "groupname" maps to
    // Groups_GroupName. The lookup ignores case, Region is flagged as an Org column, and Client
    // yields nothing.
    run.AssumeOneGroup = false;
    EXPECT_EQ(crosstabColumn(run, "groupname")->name, "Groups_GroupName");
    EXPECT_TRUE(crosstabColumn(run, "Region")->org);
    EXPECT_FALSE(crosstabColumn(run, "Client"));
}

}  // namespace
}  // namespace orvasta
