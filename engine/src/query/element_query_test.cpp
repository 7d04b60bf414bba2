/*
 * Runs element queries end to end against a small sample log. Each query builds a new report rig
 * over the fixture's database, creates the base query, calls DoQuery and compares headings and
 * cells formatted as the writers would show them. Table-driven cases cover summarized label kinds,
 * kinds without a label and unique counts, tables split by period, visit counting, limits and
 * sorting, the calculation cache, consolidated averages, notes and outputs without rows, and
 * whether temporary objects are left behind. The expected numbers come from the sample visits,
 * plus requests that some tests add.
 */
#include "query/element_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "query/base_query.h"
#include "testing/testing_log_fixture.h"
#include "vbformat.h"

namespace orvasta {
namespace {

using test::Request;
using Rows = std::vector<std::vector<std::string>>;

// The cells as the writers would show them: by the column's format, else as text.
Rows shown(const QueryResult& r) {
    Rows out;
    for (const auto& row : r.rows) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A column with a format is shown through it, so "#,##0" turns 10500 into "10,500"; a
            // column without one is shown as plain text.
            const std::string& format = r.columns[i].format;
            cells.push_back(format.empty() ? sestral::valueToText(row[i]) : sestral::vbFormat(row[i], format));
        }
        out.push_back(cells);
    }
    return out;
}

std::vector<std::string> headings(const QueryResult& r) {
    std::vector<std::string> out;
    for (const ResultColumn& c : r.columns) out.push_back(c.name);
    return out;
}

// The sample visits of the test support (addSampleVisits).
struct ElementQueryTest : ::testing::Test {
    // Every test starts from the same sample visits.
    ElementQueryTest() { test::addSampleVisits(fixture); }

    QueryResult query(const std::string& kind, const std::function<void(ReportRun&)>& set = {}) {
        // A new rig for each query, so settings from one query never carry over to the next; the
        // rig stays available for checks after the call.
        rig = std::make_unique<test::ReportRig>(fixture.path());
        if (set) set(*rig->run);
        // The settings functions set only the axes, so the crosstab flag is derived from both of
        // them.
        rig->run->IsCrosstab = !rig->run->CrosstabDown.empty() && !rig->run->CrosstabAcross.empty();
        // DoQuery reads the base query, so it must exist first.
        EXPECT_TRUE(CreateBaseQuery(*rig->run)) << rig->run->Message;
        QueryResult r = DoQuery(*rig->run, kind, kind);
        // Any diagnostic fails the query. gtest builds the streamed message only on failure, so
        // front() is read only when diagnostics is not empty.
        EXPECT_TRUE(rig->diagnostics.empty()) << kind << ": " << rig->diagnostics.front();
        return r;
    }

    sestral::test::TempDir dir;
    test::LogFixture fixture{dir.file("log.qxd")};
    std::unique_ptr<test::ReportRig> rig;
};

// Adds a Visits column after Total Requests.
void withVisits(ReportRun& r) { r.ShowVisits = true; }

// Turns site-name groups on together with crosstab axes, to show that another element then keeps
// the plain labels.
void siteGroupsBesideACrosstab(ReportRun& r) {
    r.UseSiteNameGroups = true;
    r.CrosstabDown = "Browser";
    r.CrosstabAcross = "Hour";
}

TEST_F(ElementQueryTest, EveryKindWithALabelSummarized) {
    struct Case {
        const char* kind;
        std::function<void(ReportRun&)> set;
        std::vector<std::string> headings;
        Rows rows;
    };
    const Case cases[] = {
        {"HitsByURL",
         {},
         {"Object URL", "Total Requests"},
         {{"/index.htm", "3"}, {"/docs/a.htm", "2"}, {"/logo.gif", "1"}, {"/docs/b.htm", "1"}}},
        {"HitsByPage",
         withVisits,
         {"Object URL", "Total Requests", "Visits"},
         {{"/index.htm", "3", "3"}, {"/docs/a.htm", "2", "2"}, {"/docs/b.htm", "1", "1"}}},
        {"HitsByDirectory", withVisits, {"Dir", "Total Requests", "Visits"}, {{"/", "4", "3"}, {"/docs/", "3", "2"}}},
        {"HitsByType", {}, {"Object Type", "Total Requests"}, {{"Page", "6"}, {"Graphic", "1"}}},
        {"Clients", withVisits, {"Browser", "Total Requests", "Visits"}, {{"Netscape", "4", "2"}, {"MSIE", "3", "2"}}},
        {"OperatingSystems", {}, {"Operating_System", "Total Requests"}, {{"Windows", "5"}, {"Mac", "2"}}},
        {"Countries",
         withVisits,
         {"Country", "Total Requests", "Visits"},
         {{"Commercial", "6", "3"}, {"Germany", "1", "1"}}},
        {"Regions", {}, {"Region", "Total Requests"}, {{"North America", "6"}, {"Europe", "1"}}},
        {"Organizations", {}, {"Organization", "Total Requests"}, {{"Commercial", "6"}, {"Country", "1"}}},
        {"HitsByGroup", {}, {"GroupName", "Total Requests"}, {{"", "4"}, {"Docs", "3"}}},
        {"HitsByAppArgumentGroup", {}, {"Application Argument", "Total Requests"}, {{"q=x", "1"}}},
        {"HitsByAppArgumentGroup",
         [](ReportRun& r) { r.UseSiteNameGroups = true; },
         {"Application Argument", "Total Requests"},
         {{"Queries", "1"}}},
        {"HitsByProperty", {}, {"Parameter", "Value", "Total Requests"}, {{"q", "x", "1"}}},
        {"TopCookies",
         [](ReportRun& r) { r.TopCookies = 5; },
         {"Cookie Value", "Total Requests"},
         {{"c2", "2"}, {"c1", "1"}}},
        {"TopUsers", [](ReportRun& r) { r.TopUsers = 5; }, {"User Name", "Total Requests"}, {{"joe", "2"}}},
        {"IntersiteJumps",
         {},
         {"Jump From", "To", "Total Requests"},
         {{"/docs/a.htm", "/docs/b.htm", "1"}, {"/index.htm", "/docs/a.htm", "1"}}},
        {"TopReferrers",
         [](ReportRun& r) { r.TopReferrers = 5; },
         {"Source URL", "Total Requests"},
         {{"http://mysite/index.htm", "2"}, {"http://www.search.com/q", "2"}, {"http://mysite/docs/a.htm", "1"}}},
        {"TopReferrers",
         [](ReportRun& r) {
             // The setting is uppercase, yet the lowercase mysite referrers are dropped, leaving
             // only the search site.
             r.TopReferrers = 5;
             r.UseDomainNotURL = true;
             r.IgnoreThisDomain = "MYSITE";
         },
         {"Source Site", "Total Requests"},
         {{"www.search.com", "2"}}},
        {"TopVisitors",
         [](ReportRun& r) {
             // Of three visitors, only the two with the most requests remain.
             r.TopVisitors = 2;
             r.ShowVisits = true;
         },
         {"Site Name", "Total Requests", "Visits"},
         {{"a.example", "4", "2"}, {"c.example", "2", "1"}}},
        {"TopVisitorsIP",
         [](ReportRun& r) { r.TopVisitorsIP = 5; },
         {"Site IP", "Total Requests"},
         {{"10.0.0.1", "4"}, {"10.0.0.3", "2"}, {"10.0.0.2", "1"}}},
        {"TopNewVisitors",
         [](ReportRun& r) {
             r.TopNewVisitors = 5;
             // A custom period whose start is a time on 1998-01-02 and whose end is that day.
             r.TimePeriod = "Custom";
             r.TimePeriodFrom = Value("1998-01-02 12:00");
             r.TimePeriodTo = Value("1998-01-02");
         },
         {"Site Name", "Total Requests"},
         {{"c.example", "2"}}},
        {"Redirections",
         {},
         {"Jump To", "From", "Total Requests"},
         {{"http://elsewhere/x", "http://mysite/docs/a.htm", "1"}}},
        {"EntryPages", {}, {"Object URL", "Total Requests"}, {{"/index.htm", "3"}, {"/docs/a.htm", "1"}}},
        {"ExitPages",
         {},
         {"Object URL", "Total Requests"},
         {{"/index.htm", "2"}, {"/docs/a.htm", "1"}, {"/docs/b.htm", "1"}}},
        {"TopSinglePageVisits",
         [](ReportRun& r) { r.TopSinglePageVisits = 5; },
         {"Object URL", "Total Requests"},
         {{"/index.htm", "2"}}},
        // Crosstab settings beside another statistic: the base query has no grouped labels
        // then, so the statistic shows the plain ones.
        {"HitsByAppArgumentGroup",
         [](ReportRun& r) { siteGroupsBesideACrosstab(r); },
         {"Application Argument", "Total Requests"},
         {{"q=x", "1"}}},
        {"TopReferrers",
         [](ReportRun& r) {
             siteGroupsBesideACrosstab(r);
             r.TopReferrers = 5;
             r.UseDomainNotURL = true;
             r.IgnoreThisDomain = "MYSITE";
         },
         {"Source Site", "Total Requests"},
         {{"www.search.com", "2"}}},
        {"TopVisitors",
         [](ReportRun& r) {
             siteGroupsBesideACrosstab(r);
             r.TopVisitors = 2;
         },
         {"Site Name", "Total Requests"},
         {{"a.example", "4"}, {"c.example", "2"}}},
        {"HitsByURL",
         [](ReportRun& r) { r.SubstituteGroupForURL = true; },
         {"Object URL", "Total Requests"},
         {{"/index.htm", "3"}, {"/docs/a.htm", "2"}, {"/logo.gif", "1"}, {"/docs/b.htm", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Every case here gives rows, one label column set and no period column.
        const QueryResult r = query(c.kind, c.set);
        ASSERT_EQ(r.outcome, QueryResult::Outcome::Rows);
        EXPECT_EQ(headings(r), c.headings);
        EXPECT_EQ(shown(r), c.rows);
        EXPECT_TRUE(r.summarized);
        EXPECT_FALSE(r.hasPeriodColumn);
    }
}

TEST_F(ElementQueryTest, GroupsStandInForUrlsWhenTheDatabaseHasSome) {
    // One group pattern covers both /docs/ pages, so their 2 and 1 requests become one Docs row of
    // 3, and the heading becomes "Group Name".
    fixture.db().exec("INSERT INTO Groups (GroupName, URL) VALUES ('Docs', '/docs/*')");
    const QueryResult one = query("HitsByURL", [](ReportRun& r) { r.SubstituteGroupForURL = true; });
    EXPECT_EQ(headings(one), (std::vector<std::string>{"Group Name", "Total Requests"}));
    EXPECT_EQ(shown(one), (Rows{{"/index.htm", "3"}, {"Docs", "3"}, {"/logo.gif", "1"}}));

    // Without one group per URL, a URL counts once for every group whose pattern it matches.
    fixture.db().exec("INSERT INTO Groups (GroupName, URL) VALUES ('Everything', '*')");
    // A URL is now counted once for each group it matches: Everything has all 7 requests, and the
    // /docs/ pages count again under Docs.
    const QueryResult many = query("HitsByGroup", [](ReportRun& r) { r.AssumeOneGroup = false; });
    EXPECT_EQ(shown(many), (Rows{{"Everything", "7"}, {"Docs", "3"}}));
}

TEST_F(ElementQueryTest, KindsWithoutALabelAndTheUniqueCounts) {
    struct Case {
        const char* kind;
        std::function<void(ReportRun&)> set;
        std::vector<std::string> headings;
        Rows rows;
    };
    const Case cases[] = {
        {"TotalHits",
         [](ReportRun& r) {
             // Seven requests; the percent column shows its count 7, with 10,500 bytes and 4
             // visits.
             r.ShowBytes = r.ShowDelay = r.ShowVisits = r.ShowPercentOfHits = r.ShowAvgTimeViewed = true;
         },
         {"Total Requests", "Percent of Requests", "Total Bytes", "Avg Delay (Seconds)", "Avg Time Viewed (Seconds)",
          "Visits"},
         {{"7", "7", "10,500", "0.07", "33.33", "4"}}},
        {"TotalHits",
         [](ReportRun& r) {
             // Summarized over 3 days: 7 requests give 2.3 per day, and 4 visits give 1.3.
             r.Grouping = "Daily";
             r.Summarize = true;
             r.ShowAverageHits = r.ShowAvgVisits = true;
         },
         {"Total Requests", "Average  Requests", "Average Daily Visits"},
         {{"7", "2.3", "1.3"}}},
        {"SinglePageVisits", {}, {"Total Requests"}, {{"2"}}},
        {"UniqueIP", {}, {"Unique IP Addresses"}, {{"3"}}},
        {"UniqueCookies", {}, {"Unique Cookies"}, {{"2"}}},
        {"UniqueUsers", {}, {"Unique Users"}, {{"1"}}},
        {"VisitorsCookies", {}, {"Unique Cookie/IP Combinations"}, {{"3"}}},
        {"NewVisitors",
         [](ReportRun& r) {
             // The period covers 1998-01-01 to 1998-01-02, in which 2 addresses are new.
             r.TimePeriod = "Custom";
             r.TimePeriodFrom = Value("1998-01-01");
             r.TimePeriodTo = Value("1998-01-02");
         },
         {"Unique IP Addresses"},
         {{"2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QueryResult r = query(c.kind, c.set);
        ASSERT_EQ(r.outcome, QueryResult::Outcome::Rows);
        EXPECT_EQ(headings(r), c.headings);
        EXPECT_EQ(shown(r), c.rows);
        EXPECT_TRUE(r.noLabel);
    }
}

TEST_F(ElementQueryTest, PeriodicTablesRunInTimeOrder) {
    struct Case {
        const char* kind;
        std::function<void(ReportRun&)> set;
        std::vector<std::string> headings;
        Rows rows;
    };
    // Daily rows with a visit column.
    auto daily = [](ReportRun& r) {
        r.Grouping = "Daily";
        r.ShowVisits = true;
    };
    const Case cases[] = {
        {"TotalHits",
         daily,
         {"Day", "Total Requests", "Visits"},
         {{"12/29/97", "3", "1"}, {"12/30/97", "1", "1"}, {"01/02/98", "3", "2"}}},
        {"HitsByDirectory",
         [](ReportRun& r) { r.Grouping = "Daily"; },
         {"Day", "Dir", "Total Requests"},
         {{"12/29/97", "/", "2"},
          {"12/29/97", "/docs/", "1"},
          {"12/30/97", "/", "1"},
          {"01/02/98", "/docs/", "2"},
          {"01/02/98", "/", "1"}}},
        {"HitsByDirectory",
         [](ReportRun& r) {
             r.Grouping = "Hourly";
             r.TopDir = 1;  // a cap for the writer, not a limit of the query
         },
         {"Year_and_Hour", "Dir", "Total Requests"},
         {{"12/29/97 10", "/", "2"},
          {"12/29/97 10", "/docs/", "1"},
          {"12/30/97 08", "/", "1"},
          {"01/02/98 09", "/", "1"},
          {"01/02/98 15", "/docs/", "2"}}},
        {"Clients",
         [](ReportRun& r) {
             // Consolidated months drop the year, so all requests of a month fall into one "01" or
             // "12" row.
             r.Grouping = "Monthly";
             r.Consolidate = true;
             r.ShowVisits = true;
         },
         {"Month", "Browser", "Total Requests", "Visits"},
         {{"01", "MSIE", "3", "2"}, {"12", "Netscape", "4", "2"}}},
        {"UniqueIP",
         [](ReportRun& r) { r.Grouping = "Monthly"; },
         {"Month", "Unique IP Addresses"},
         {{"1997 12", "1"}, {"1998 01", "2"}}},
        {"VisitorsCookies",
         [](ReportRun& r) { r.Grouping = "Daily"; },
         {"Day", "Unique Cookie/IP Combinations"},
         {{"12/29/97", "1"}, {"12/30/97", "1"}, {"01/02/98", "2"}}},
        {"SinglePageVisits",
         [](ReportRun& r) { r.Grouping = "Weekday"; },
         {"Day_of_Week", "Total Requests"},
         {{"3 - Tuesday", "1"}, {"6 - Friday", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QueryResult r = query(c.kind, c.set);
        ASSERT_EQ(r.outcome, QueryResult::Outcome::Rows);
        EXPECT_EQ(headings(r), c.headings);
        EXPECT_EQ(shown(r), c.rows);
        EXPECT_TRUE(r.hasPeriodColumn);
        EXPECT_FALSE(r.summarized);
        EXPECT_EQ(r.columns.front().role, ColumnRole::Period);
    }
    // The cap reaches the writer as rowCap while the query returns all 5 rows, as the case above
    // shows.
    EXPECT_EQ(query("HitsByDirectory",
                    [](ReportRun& r) {
                        r.Grouping = "Hourly";
                        r.TopDir = 1;
                    })
                  .rowCap,
              1);
}

TEST_F(ElementQueryTest, VisitCountsEqualDistinctVisitsPerLabel) {
    // Compares with a direct count of distinct sessions per day and URL over the raw tables.
    const QueryResult r = query("HitsByURL", [](ReportRun& run) {
        run.ShowVisits = true;
        run.Grouping = "Daily";
    });
    sestral::db::Statement st = fixture.db().prepare(
        "SELECT d.Day, u.URL, count(*), count(DISTINCT s.Session) FROM Stats s JOIN iURL u ON s.URLID = u.URLID "
        "JOIN iDateInfo d ON s.DateInfoID = d.DateInfoID GROUP BY d.Day, u.URL");
    Rows expected;
    while (st.step()) expected.push_back({st.getText(0), st.getText(1), st.getText(2), st.getText(3)});
    Rows got = shown(r);
    // The element orders its rows differently from the direct query, so both lists are sorted
    // before comparing.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// Requests that belong to no visit (no URL, so no object type) are requests, never a visit:
// one of visitor A on a day it has a visit, two of addresses seen nowhere else, one of them
// with a cookie.
TEST_F(ElementQueryTest, RequestsWithoutAVisitCountNoVisit) {
    // With an empty URL and an empty type, the request belongs to no visit.
    Request r;
    r.url = r.type = "";
    r.date = "1997-12-29 11:00:00";
    r.ip = "10.0.0.1";
    // This one is from visitor A, on 12/29 when it already has a visit.
    fixture.add(r);
    r.ip = "10.0.0.8";
    r.siteName = "h.example";
    // This address appears nowhere else.
    fixture.add(r);
    r.ip = "10.0.0.9";
    r.siteName = "i.example";
    r.cookie = "c9";
    // Another new address, this time with cookie c9.
    fixture.add(r);

    struct Case {
        const char* name;
        const char* kind;
        std::function<void(ReportRun&)> set;
        Rows rows;
    };
    const Case cases[] = {
        {"the summary", "TotalHits", withVisits, {{"10", "4"}}},
        {"the average per visit divides by the visits",
         "TotalHits",
         [](ReportRun& run) {
             run.Grouping = "Visit";
             run.ShowAverageHits = true;
         },
         {{"10", "2.5"}}},
        {"rows of a day",
         "TotalHits",
         [](ReportRun& run) {
             run.Grouping = "Daily";
             run.ShowVisits = true;
         },
         {{"12/29/97", "6", "1"}, {"12/30/97", "1", "1"}, {"01/02/98", "3", "2"}}},
        {"top visitors",
         "TopVisitors",
         [](ReportRun& run) {
             run.TopVisitors = 5;
             run.ShowVisits = true;
         },
         {{"a.example", "5", "2"}, {"c.example", "2", "1"}, {"b.example", "1", "1"}, {"h.example", "1", "0"},
          {"i.example", "1", "0"}}},
        {"a crosstab of visits",
         "Crosstab",
         [](ReportRun& run) {
             run.CrosstabDown = "Site_Name";
             run.CrosstabAcross = "Day";
             run.ShowHits = false;
             run.ShowVisits = true;
         },
         {{"a.example", "1", "1", ""}, {"b.example", "", "", "1"}, {"c.example", "", "", "1"}}},
        {"each visitor of a request without a visit by its own cookie or address",
         "VisitorsCookies",
         {},
         {{"5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QueryResult result = query(c.kind, c.set);
        ASSERT_EQ(result.outcome, QueryResult::Outcome::Rows);
        Rows rows = shown(result);
        // Tied counts come back in no fixed order, so the rows are sorted by count and then by
        // name before comparing.
        if (std::string(c.kind) == "TopVisitors") std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) {
            return std::stoi(a[1]) > std::stoi(b[1]) || (a[1] == b[1] && a[0] < b[0]);
        });
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(ElementQueryTest, LimitsAndSorting) {
    auto urls = [](const QueryResult& r) {
        std::vector<std::string> out;
        for (const auto& row : r.rows) out.push_back(sestral::valueToText(row[0]));
        return out;
    };
    using Urls = std::vector<std::string>;
    // The two URLs with the most requests.
    EXPECT_EQ(urls(query("HitsByURL", [](ReportRun& r) { r.TopURL = 2; })), (Urls{"/index.htm", "/docs/a.htm"}));
    EXPECT_EQ(urls(query("HitsByURL",
                         [](ReportRun& r) {
                             r.TopURL = 50;
                             // 50% of 4 URLs is 2 rows.
                             r.ItemsOrPercent = 1;
                         })),
              (Urls{"/index.htm", "/docs/a.htm"}));
    EXPECT_EQ(urls(query("HitsByURL",
                         [](ReportRun& r) {
                             // 60% of 4 URLs is 2.4, so 3 rows are kept.
                             r.TopURL = 60;
                             r.ItemsOrPercent = 1;
                         }))
                  .size(),
              3u)
        << "a percentage of the rows, rounded up";
    EXPECT_EQ(urls(query("HitsByURL", [](ReportRun& r) { r.Sort = "Alpha"; })),
              (Urls{"/index.htm", "/logo.gif", "/docs/a.htm", "/docs/b.htm"}))
        << "alphabetical order is the order of the URL ids";
    // TopBottom 1 reverses the order, so the URL with the fewest requests comes first.
    EXPECT_EQ(urls(query("HitsByURL", [](ReportRun& r) { r.TopBottom = 1; })),
              (Urls{"/logo.gif", "/docs/b.htm", "/docs/a.htm", "/index.htm"}));
    // Ordered by total bytes, which differs from the request order.
    EXPECT_EQ(urls(query("HitsByURL", [](ReportRun& r) { r.Sort = "Bytes"; })),
              (Urls{"/docs/a.htm", "/index.htm", "/docs/b.htm", "/logo.gif"}));
    // /docs/ has 3 requests, below the minimum of 4, so only "/" remains.
    EXPECT_EQ(urls(query("HitsByDirectory", [](ReportRun& r) { r.MinDirHits = 4; })), (Urls{"/"}));

    ReportRun& run = *rig->run;
    // There is no visit column here, so the sort falls back to hits and the run's Sort is changed.
    const QueryResult byVisits = query("HitsByURL", [](ReportRun& r) { r.Sort = "Visits"; });
    EXPECT_EQ(urls(byVisits).front(), "/index.htm");
    EXPECT_EQ(rig->run->Sort, "Hits") << "without a visit column the requests sort";
    (void)run;
}

TEST_F(ElementQueryTest, TotalsComeFromTheCacheWhileTheFiltersAndTheDatabaseStayTheSame) {
    // The test's own rig, so one run and its cache last across several DoQuery calls.
    test::ReportRig r(fixture.path());
    ReportRun& run = *r.run;
    run.ShowBytes = run.ShowVisits = true;
    ASSERT_TRUE(CreateBaseQuery(run));
    const QueryResult first = DoQuery(run, "TotalHits", "");
    EXPECT_EQ(shown(first), (Rows{{"7", "10,500", "4"}}));
    // Three totals are cached: requests, bytes and visits.
    EXPECT_EQ(run.CalcCache.size(), 3u);

    Request late;
    late.date = "1998-01-03 00:00:00";
    // The database's update time is unchanged, so the cache stays valid and the late request is
    // not yet counted.
    fixture.add(late);
    const QueryResult second = DoQuery(run, "TotalHits", "");
    EXPECT_EQ(shown(second), (Rows{{"7", "10,500", "4"}})) << "the cached totals";
    // A total read from the cache carries the format "#,###".
    EXPECT_EQ(second.columns[0].format, "#,###");

    // A later update time makes the cached totals stale. They are recomputed to 8 requests and 100
    // more bytes.
    fixture.db().exec("UPDATE Variables SET LastUpdateTime = '1998-01-03 00:00:01'");
    EXPECT_EQ(shown(DoQuery(run, "TotalHits", "")), (Rows{{"8", "10,600", "4"}}))
        << "the late request has no visit: it is counted, its visit is not";
    const QueryResult cached = DoQuery(run, "TotalHits", "");
    EXPECT_EQ(shown(cached), (Rows{{"8", "10,600", "4"}})) << "nor in the cached total";
    EXPECT_EQ(cached.columns[0].format, "#,###");
}

TEST_F(ElementQueryTest, AveragesOfConsolidatedRowsCountOnlyDaysInsideThePeriod) {
    // A Monday outside the period, so it must not add a day to the Monday count.
    Request early;  // a Monday before the report period
    early.date = "1997-12-22 10:00:00";
    fixture.add(early);
    test::ReportRig r(fixture.path());
    ReportRun& run = *r.run;
    run.TimePeriod = "Custom";
    run.TimePeriodFrom = Value("1997-12-29");
    run.TimePeriodTo = Value("1998-01-02");
    run.Grouping = "Weekday";
    ASSERT_TRUE(CreateBaseQuery(run));
    // Only 12/29 counts as a Monday with requests; 12/22 lies before the period.
    EXPECT_EQ(GetGroupCount(run, "TotalHits", "2 - Monday"), 1);
    EXPECT_EQ(GetGroupCount(run, "TotalHits", "6 - Friday"), 1);
    // No Sunday inside the period has requests.
    EXPECT_EQ(GetGroupCount(run, "TotalHits", "1 - Sunday"), 0);
    run.Grouping = "Hourly";
    // Ten o'clock requests exist on 12/29 and, outside the period, on 12/22; only the first
    // counts.
    EXPECT_EQ(GetGroupCount(run, "TotalHits", "10"), 1) << "one day with requests at ten inside the period";
}

TEST_F(ElementQueryTest, NotesAndElementsWithoutOutput) {
    // The sample has fewer than two virtual servers, so the data check leaves its note.
    const QueryResult domains = query("HitsByDomain");
    EXPECT_EQ(domains.outcome, QueryResult::Outcome::Note);
    EXPECT_EQ(domains.note,
              "Not calculated because Sestral did not find at least two virtual servers.  See Help for more "
              "information.");
    // The percent is the only calculation left, so the element has no output.
    EXPECT_EQ(query("TotalHits",
                    [](ReportRun& r) {
                        r.ShowHits = false;
                        r.ShowPercentOfHits = true;
                    })
                  .outcome,
              QueryResult::Outcome::NoOutput);
    // A unique count with its count switched off has nothing to show.
    EXPECT_EQ(query("UniqueIP",
                    [](ReportRun& r) {
                        r.ShowHits = false;
                        r.ShowVisits = true;
                        r.Grouping = "Monthly";
                    })
                  .outcome,
              QueryResult::Outcome::NoOutput);
    // An unknown kind gives no output.
    EXPECT_EQ(query("AdClicks").outcome, QueryResult::Outcome::NoOutput);

    // A filter that matches nothing still gives Rows, with an empty row list.
    const QueryResult none = query("HitsByURL", [](ReportRun& r) { r.URL = "/nothing"; });
    EXPECT_EQ(none.outcome, QueryResult::Outcome::Rows);
    EXPECT_TRUE(none.rows.empty());

    sestral::test::TempDir other;
    // A database holding a single default request, which lacks referrer, cookies and user agent.
    test::LogFixture bare(other.file("bare.qxd"));
    bare.add(Request{});
    test::ReportRig r(bare.path());
    ASSERT_TRUE(CreateBaseQuery(*r.run));
    // All three kinds depend on the referrer check and give the same note.
    for (const char* kind : {"TopReferrers", "ExitPages", "PathToPages"}) {
        const QueryResult noted = DoQuery(*r.run, kind, kind);
        EXPECT_EQ(noted.note,
                  "Cannot be calculated because your web server logs did not contain the REFERRER field.  See Help "
                  "for more information.")
            << kind;
    }
    EXPECT_EQ(DoQuery(*r.run, "UniqueCookies", "").note,
              "Cannot be calculated because Sestral did not find any cookies in your logs.  See the Using Cookies "
              "topic in Help for more information.");
    EXPECT_EQ(DoQuery(*r.run, "Clients", "").note,
              "Cannot be calculated because your web server logs did not contain the USER_AGENT field.  See Help for "
              "more information.");
}

TEST_F(ElementQueryTest, NothingOfARunStaysInTheFile) {
    // Counts the objects of the file's main schema by name, before and after the queries.
    const auto objects = [&] {
        return fixture.db().queryValue("SELECT count(*) FROM main.sqlite_master WHERE name LIKE 'temp*'");
    };
    const Value before = objects();
    for (const char* kind : {"HitsByURL", "UniqueIP", "PathToPages"})
        query(kind, [](ReportRun& r) { r.ShowVisits = true; });
    EXPECT_EQ(objects(), before);
    // The connection's temporary schema must also be empty once each element is done.
    EXPECT_EQ(rig->run->LogDatabase->queryValue("SELECT count(*) FROM temp.sqlite_master"), Value(0))
        << "the path table is dropped after its element";
}

}  // namespace
}  // namespace orvasta
