/*
 * Exercises CreateBaseQuery and the base query it prepares against a log database of five requests
 * built once per test by the fixture. Each case takes a fresh ReportRig on that shared database
 * file and changes its ReportRun settings. It then either reads back the URLs the base query keeps
 * through urlsPassing, or checks the run's message, name counter, period end, graph folder and the
 * temporary objects left behind. urlsPassing must follow CreateBaseQuery, because it reads the
 * name and SQL that the preparation and MakeQuery leave on the run.
 */
#include "query/base_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "db/database_lock.h"
#include "logdb/logdb_open.h"
#include "query/query_temp.h"
#include "testing/testing_log_fixture.h"
#include "text_helpers.h"

namespace orvasta {
namespace {

using test::Request;

// Dereferences the parsed result directly, so it is only given fixed, well-formed time texts.
DateTime at(const char* text) { return *sestral::db::parseDateText(text); }

// A pattern list far longer than any chain of conditions the database takes in one piece.
std::string manyPatterns(const std::string& last) {
    std::string list;
    for (int i = 0; i < 5000; ++i) list += "/none" + std::to_string(i) + "*,";
    return list + last;
}

// The constructor writes the same five requests into a fresh database for every test, so no test
// sees another's changes.
struct BaseQueryTest : ::testing::Test {
    BaseQueryTest() {
        // Each row differs from the rest in a field some case filters on. /a1 alone has a user
        // with an apostrophe. /a2 and /b share a site name but not an address. /b alone is a 404
        // with a realm. /d alone has an empty domain.
        auto add = [&](const char* date, const char* url, const char* type, const char* ip, const char* site,
                       const char* user, int status, const char* domain, const char* realm) {
            Request r;
            r.date = date;
            r.url = url;
            r.type = type;
            r.ip = ip;
            r.siteName = site;
            r.user = user;
            r.status = status;
            r.domain = domain;
            r.realm = realm;
            fixture.add(r);
        };
        // 1997-06-11 is a Wednesday.
        add("1997-06-11 09:15:00", "/a1", "Page", "10.0.0.1", "", "o'neil", 200, "www.a.com", "");
        add("1997-06-11 10:00:00", "/a2", "Graphic", "10.0.0.2", "shared.example", "", 200, "www.b.com", "");
        add("1997-06-11 11:00:00", "/b", "Page", "10.0.0.3", "shared.example", "", 404, "www.a.com", "secret");
        add("1997-06-12 09:30:00", "/c", "Page", "192.168.1.1", "other.example", "", 200, "www.a.com", "");
        add("1997-06-12 12:00:00", "/d", "Audio", "192.168.1.1", "other.example", "", 200, "", "");
    }

    // The URLs of the base query's rows after CreateBaseQuery and MakeQuery, sorted.
    std::vector<std::string> urlsPassing(ReportRun& run) {
        // EXPECT rather than ASSERT, so a failed preparation still runs the query and reports the
        // run's message.
        EXPECT_TRUE(CreateBaseQuery(run)) << run.Message;
        // The URL join is marked so the base query carries the URL column selected below.
        markJoin(run, Join::URL);
        MakeQuery(run, "");
        // The base query is not a stored object here: it is put in a WITH clause under
        // BaseQueryName and read from there.
        sestral::db::Statement st = fixture.db().prepare(sql::withClause({baseQueryCte(run)}) + "SELECT URL FROM " +
                                                         sql::id(run.BaseQueryName) + " ORDER BY URL");
        // The placeholders in the CTE are filled from the run's own parameter list before
        // stepping.
        const sql::Params params = baseQueryParams(run);
        sql::bindParams(st, {&params});
        std::vector<std::string> urls;
        while (st.step()) urls.push_back(st.getText(0));
        return urls;
    }

    // Declared before the fixture so the directory exists before the database file is made in it,
    // and outlives it on destruction.
    sestral::test::TempDir dir;
    test::LogFixture fixture{dir.file("log.qxd")};
};

TEST_F(BaseQueryTest, FiltersKeepTheRequestsTheyName) {
    using Urls = std::vector<std::string>;
    const Urls all{"/a1", "/a2", "/b", "/c", "/d"};
    struct Case {
        const char* name;
        std::function<void(ReportRun&)> set;
        Urls expected;
    };
    // Cases marked excluded set IncludeExclude to 1, which turns the filter into its complement,
    // e.g. "/x,/y" match nothing, so excluding them keeps all five.
    const Case cases[] = {
        {"wildcard and id items included", [](ReportRun& r) { r.URL = "/a*, /b"; }, {"/a1", "/a2", "/b"}},
        {"wildcard and id items excluded",
         [](ReportRun& r) {
             r.URL = "/a*, /b";
             r.IncludeExclude = 1;
         },
         {"/c", "/d"}},
        {"all ids missing, included", [](ReportRun& r) { r.URL = "/x,/y"; }, {}},
        {"all ids missing, excluded",
         [](ReportRun& r) {
             r.URL = "/x,/y";
             r.IncludeExclude = 1;
         },
         all},
        {"an apostrophe in a value", [](ReportRun& r) { r.UserName = "o'neil"; }, {"/a1"}},
        {"an apostrophe in a wildcard value", [](ReportRun& r) { r.UserName = "o'n*"; }, {"/a1"}},
        {"a site name of two addresses",
         [](ReportRun& r) { r.IncludeVisitorSiteNames = "SHARED.example"; },
         {"/a2", "/b"}},
        {"addresses by pattern", [](ReportRun& r) { r.IncludeVisitorIPs = "10.0.0.*"; }, {"/a1", "/a2", "/b"}},
        {"addresses by pattern, excluded",
         [](ReportRun& r) {
             r.IncludeVisitorIPs = "10.0.0.?";
             r.IncludeExclude = 1;
         },
         {"/c", "/d"}},
        {"thousands of patterns included", [](ReportRun& r) { r.URL = manyPatterns("/a*"); }, {"/a1", "/a2"}},
        {"thousands of patterns excluded",
         [](ReportRun& r) {
             r.URL = manyPatterns("/a*");
             r.IncludeExclude = 1;
         },
         {"/b", "/c", "/d"}},
        {"realm", [](ReportRun& r) { r.Realm = "Secret"; }, {"/b"}},
        {"day names count from the first day of the week",
         [](ReportRun& r) { r.IncludeDays = "Wednesday"; },
         {"/a1", "/a2", "/b"}},
        {"hours as two digits", [](ReportRun& r) { r.IncludeHours = "9"; }, {"/a1", "/c"}},
        {"errors left out", [](ReportRun& r) { r.IncludeErrors = false; }, {"/a1", "/a2", "/c", "/d"}},
        {"no object kind",
         [](ReportRun& r) {
             // All eight object kinds off leaves nothing to pass.
             r.IncludePages = r.IncludeGraphics = r.IncludeAudio = r.IncludeVideo = false;
             r.IncludeApplications = r.IncludeJava = r.IncludeDownloads = r.IncludeOther = false;
         },
         {}},
        {"seven object kinds", [](ReportRun& r) { r.IncludeGraphics = false; }, {"/a1", "/b", "/c", "/d"}},
        {"two object kinds",
         [](ReportRun& r) {
             // Pages and Audio stay on, so every row but the Graphic /a2 passes.
             r.IncludeGraphics = r.IncludeVideo = r.IncludeApplications = false;
             r.IncludeJava = r.IncludeDownloads = r.IncludeOther = false;
         },
         {"/a1", "/b", "/c", "/d"}},
        {"one object kind",
         [](ReportRun& r) {
             // Graphics alone remain on, so only /a2 passes.
             r.IncludePages = r.IncludeVideo = r.IncludeApplications = r.IncludeAudio = false;
             r.IncludeJava = r.IncludeDownloads = r.IncludeOther = false;
         },
         {"/a2"}},
        {"automatic domain",
         [](ReportRun& r) {
             // With AutoDomain the run keeps only the requests of Domain despite IncludeExclude,
             // so /a2 (the other domain) and /d (no domain) are dropped.
             r.Domain = "www.a.com";
             r.AutoDomain = true;
             r.IncludeExclude = 1;
         },
         {"/a1", "/b", "/c"}},
        {"domain excluded",
         [](ReportRun& r) {
             // Excluding a domain keeps the request with an empty domain, /d.
             r.Domain = "www.b.com";
             r.IncludeExclude = 1;
         },
         {"/a1", "/b", "/c", "/d"}},
        {"custom period, last day inclusive",
         [](ReportRun& r) {
             // From and To on the same day cover that whole day: both requests of the second day
             // pass.
             r.TimePeriod = "Custom";
             r.TimePeriodFrom = Value("1997-06-12");
             r.TimePeriodTo = Value("1997-06-12");
         },
         {"/c", "/d"}},
        {"period ending at a moment",
         [](ReportRun& r) {
             // Both ends are inclusive. The requests at exactly 10:00:00 and at exactly 09:30:00
             // the next day both pass.
             r.TimePeriod = "Custom";
             r.TimePeriodFrom = Value("1997-06-11 10:00:00");
             r.TimePeriodTo = Value("1997-06-12 09:30:00");
         },
         {"/a2", "/b", "/c"}},
    };
    // Each case gets its own rig so one case's settings never carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReportRig rig(fixture.path());
        c.set(*rig.run);
        EXPECT_EQ(urlsPassing(*rig.run), c.expected);
        EXPECT_TRUE(rig.diagnostics.empty()) << rig.diagnostics.front();
    }
}

// The value is looked up without case and gives 1. An unknown value gives -2, and a cancelled run
// gives 0 even for a known value.
TEST_F(BaseQueryTest, FieldIdsOfValues) {
    test::ReportRig rig(fixture.path());
    ReportRun& run = *rig.run;
    EXPECT_EQ(GetFieldID(run, "iUserName", "User_Name", "Stats.UserNameID", "O'NEIL"), 1);
    EXPECT_EQ(GetFieldID(run, "iUserName", "User_Name", "Stats.UserNameID", "nobody"), -2);
    rig->properties().Cancel = true;
    EXPECT_EQ(GetFieldID(run, "iUserName", "User_Name", "Stats.UserNameID", "o'neil"), 0);
    // One item with "?" is enough for the list to count as having wildcards.
    EXPECT_TRUE(HasWildcards("a, b?c"));
    EXPECT_FALSE(HasWildcards("a, b"));
}

// Each case leaves the default settings except the ones it names, and must be refused before any
// database work, with exactly the text shown.
TEST_F(BaseQueryTest, SettingsThatCannotGiveOutputStopTheRunWithTheirMessage) {
    struct Case {
        const char* name;
        std::function<void(ReportRun&)> set;
        const char* text;  // "" for a silent stop
    };
    const Case cases[] = {
        {"no calculation", [](ReportRun& r) { r.ShowHits = false; },
         "You must select at least one of the following calculation options: Requests, Average Requests, Percent "
         "of Total Requests, Bytes, Delay, Average Time Viewed, Visits, Average Visits."},
        {"crosstab with two values",
         [](ReportRun& r) {
             r.CrosstabDown = "Browser";
             r.CrosstabAcross = "Month";
             r.ShowBytes = true;
         },
         "You can only crosstab on one value at a time.  Select just <B>one</B> of the following calculation "
         "options: Requests, Average Requests, Percent of Total Requests, Bytes, Delay, Visits, Average Visits."},
        {"crosstab with one column", [](ReportRun& r) { r.CrosstabAcross = "Month"; },
         "You must specify a column for both Crosstab Down and Crosstab Across."},
        {"averages of totals only",
         [](ReportRun& r) {
             r.ShowHits = false;
             r.ShowAverageHits = true;
             r.ShowPercentOfHits = true;
         },
         "You cannot show Average Requests when grouping by Totals because there is no time period to calculate an "
         "average against.  Therefore, there would be nothing to output since you did not ask to see any other "
         "data.  Either select another grouping period or choose other calculation options."},
        {"plain output without a file", [](ReportRun& r) { r.OutputPlain = true; },
         "You must supply a valid file name to produce an ASCII or Microsoft Word report."},
        {"HTML output without a file", [](ReportRun& r) { r.OutputHTML = true; },
         "You must supply a valid file name for the HTML output file."},
        {"no output at all", [](ReportRun& r) { r.OutputGraph = false; }, ""},
        {"names that differ in case",
         [](ReportRun& r) {
             r.OutputHTML = r.OutputPlain = true;
             r.OutputHTMLFile = "Report.htm";
             r.OutputPlainFile = "REPORT.HTM";
         },
         "You must use unique file names for your HTML, comma-separated text and ASCII/Word output files."},
        {"a bad custom date",
         [](ReportRun& r) {
             r.TimePeriod = "Custom";
             r.TimePeriodFrom = Value("abc");
         },
         "Please enter valid dates in your local date format or yyyy-mm-dd format (e.g. 1995-12-31)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReportRig rig(fixture.path());
        c.set(*rig.run);
        EXPECT_FALSE(CreateBaseQuery(*rig.run));
        EXPECT_EQ(rig.run->Message, c.text);
        EXPECT_FALSE(rig.run->BaseQueryReady);
        EXPECT_FALSE(rig.run->DatabaseOpen) << "nothing is done to the database before the checks pass";
    }

    // Settings that the loop rejects only in combination: the case clash needs both outputs on,
    // and the crosstab check needs a second value among the counted calculations.
    test::ReportRig rig(fixture.path());
    rig.run->OutputHTMLFile = "Report.htm";
    rig.run->OutputPlainFile = "REPORT.HTM";
    rig.run->OutputHTML = true;
    rig.run->CrosstabDown = "Browser";
    rig.run->CrosstabAcross = "Month";
    rig.run->ShowAvgTimeViewed = true;
    EXPECT_TRUE(CreateBaseQuery(*rig.run)) << "the plain output is off, and time viewed is no second value";
    EXPECT_TRUE(rig.run->IsCrosstab);
}

// With TimePeriod "Today", the clock at noon on the first day selects its three requests.
TEST_F(BaseQueryTest, APreparedRunHasItsPeriodNameAndGraphFolder) {
    test::ReportRig rig(fixture.path());
    ReportRun& run = *rig.run;
    run.TimePeriod = "Today";
    rig.clock->set(at("1997-06-11 12:00:00"));
    run.OutputHTMLFile = dir.file("out/report.htm");
    ASSERT_TRUE(CreateBaseQuery(run));
    EXPECT_TRUE(run.BaseQueryReady);
    EXPECT_EQ(run.BaseQueryName, "temp2") << "the counter of a new database stands at 1";
    // The counter is stored back in Variables, so the next run draws the following name.
    EXPECT_EQ(fixture.db().queryValue("SELECT UniqueID FROM Variables"), Value(2));
    // The period end is one second past the clock's time.
    EXPECT_EQ(run.PeriodEnd, Value(at("1997-06-11 12:00:01")));
    // With an HTML file given, the graph folder is that file's folder, created if missing.
    EXPECT_EQ(run.GraphFolder, dir.file("out/"));
    EXPECT_TRUE(sestral::test::fileExists(run.GraphFolder));
    EXPECT_EQ(run.BaseQuerySQL, "") << "written by the first MakeQuery";

    Value first, last;
    ASSERT_TRUE(dbGetDateRange(run, first, last));
    EXPECT_EQ(first, Value(at("1997-06-11 09:15:00")));
    EXPECT_EQ(last, Value(at("1997-06-11 11:00:00")));
    // The distinct domains of the period's rows, sorted and joined by commas. The second day's
    // rows do not count.
    EXPECT_EQ(dbGetDomainList(run), "www.a.com,www.b.com");

    // Without an HTML file, the graph folder is GIFDir under the host's data folder, and GIFDir is
    // written into the properties.
    test::ReportRig other(fixture.path());
    other.run->GIFDir = "graphs";
    ASSERT_TRUE(CreateBaseQuery(*other.run));
    EXPECT_EQ(other.run->GraphFolder, other->host().dataFolder + "/graphs/");
    EXPECT_EQ(other->properties().GIFDir, "graphs");

    test::ReportRig dated(fixture.path());
    dated.clock->set(at("1997-06-11 12:00:00"));
    // The @...@ part is replaced from the clock, with the path separator between year and month
    // becoming "_".
    dated.run->OutputHTMLFile = dir.file("out/@yyyy/mm@/report.htm");
    ASSERT_TRUE(CreateBaseQuery(*dated.run));
    EXPECT_EQ(dated.run->GraphFolder, dir.file("out/1997_06/")) << "the folder the page itself goes to";
    EXPECT_FALSE(dbGetDateRange(*rig.newRun(), first, last)) << "no base query yet";
}

// The fixture's own connection is closed first so the exclusive lock can be taken.
TEST_F(BaseQueryTest, ADatabaseHeldByAnotherOperationEndsTheRunWithAMessage) {
    fixture.db().close();
    const sestral::db::ExclusiveDatabaseLock held(fixture.path());
    test::ReportRig rig(fixture.path());
    EXPECT_FALSE(CreateBaseQuery(*rig.run));
    EXPECT_EQ(rig.run->Message, kDatabaseUnavailableText);
}

// With the Variables row gone there is no counter to draw a name from.
TEST_F(BaseQueryTest, ARunThatCannotTakeANameForItsQueryEndsWithAMessage) {
    fixture.db().exec("DELETE FROM Variables");
    test::ReportRig rig(fixture.path());
    EXPECT_FALSE(CreateBaseQuery(*rig.run));
    EXPECT_EQ(rig.run->Message, kDatabaseUnavailableText);
    EXPECT_FALSE(rig.run->BaseQueryReady);
    const auto& sleeps = rig.clock->sleeps();
    // The sleeps are summed on the rig's clock, so the test takes no real time.
    EXPECT_EQ(std::accumulate(sleeps.begin(), sleeps.end(), std::int64_t{0}), 2000) << "tried again once, 2 s later";
}

// The rig's clock is set to noon so the two-hour age check below has a fixed reference.
TEST_F(BaseQueryTest, TemporaryNamesWrapAndStrayObjectsOlderThanTwoHoursAreSwept) {
    test::ReportRig rig(fixture.path(), at("2024-05-01 12:00:00"));
    sestral::db::Database& db = fixture.db();
    // With the counter this high, the next name drawn wraps to temp0, as the expectations below
    // show.
    db.exec("UPDATE Variables SET UniqueID = 2000000000");
    db.exec("CREATE TABLE temp0 (a)");  // a leftover of the name about to be drawn
    ASSERT_TRUE(dbOpen(*rig.run));
    EXPECT_EQ(dbGetTempTable(*rig.run), "temp0");
    // A leftover object under a drawn name is dropped before the name is handed out.
    EXPECT_FALSE(db.tableExists("temp0"));
    EXPECT_EQ(dbGetTempTable(*rig.run), "temp1");

    // Against the noon clock, temp5 (09:00) and the view temp8 (08:59:59) are more than two hours
    // old and go. temp6 (11:00) and temp9 (10:30) stay. temp7 has no stamp and is swept as well.
    // "temperature" is no temporary name and is kept.
    db.exec("CREATE TABLE temp5 (a " + tempObjectStamp(at("2024-05-01 09:00:00")) + ")");
    db.exec("CREATE TABLE temp6 (a " + tempObjectStamp(at("2024-05-01 11:00:00")) + ")");
    db.exec("CREATE TABLE temp7 (a)");
    db.exec("CREATE TABLE temperature (a)");
    db.exec("CREATE VIEW temp8 AS SELECT 1 AS a " + tempObjectStamp(at("2024-05-01 08:59:59")));
    db.exec("CREATE VIEW temp9 AS SELECT 1 AS a " + tempObjectStamp(at("2024-05-01 10:30:00")));
    test::ReportRig next(fixture.path(), at("2024-05-01 12:00:00"));
    ASSERT_TRUE(CreateBaseQuery(*next.run));
    std::vector<std::string> left;
    sestral::db::Statement st = db.prepare("SELECT name FROM sqlite_master WHERE name LIKE 'temp*' ORDER BY name");
    while (st.step()) left.push_back(st.getText(0));
    EXPECT_EQ(left, (std::vector<std::string>{"temp6", "temp9", "temperature"}));
}

}  // namespace
}  // namespace orvasta
