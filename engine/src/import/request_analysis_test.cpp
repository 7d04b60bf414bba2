/*
 * Tests the request analysis through its public calls on a test run: the order and case folding of
 * the exclusion lists, the keys, cuts and date parts, and the path, referrer, agent and directory
 * stages. Each test builds its own test::LoneRun, sets only the run fields the stage reads, and
 * runs one stage at a time on a LogRequest. Three of the tests are tables of an input text and the
 * fields the stage should leave.
 */
#include "import/request_analysis.h"

#include <gtest/gtest.h>

#include "datetime.h"
#include "report/report_run.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

// An absent text, for the table cells where a stage should leave a field without a value.
const OptText none;

TEST(IsRequestExcluded, ListsApplyInTheirOrderWithLikePatternsIgnoringCase) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    LogRequest r;
    r.IP = "10.1.2.3";
    r.Domain = "www.example.com";
    r.URL = "/img/logo.GIF";
    EXPECT_FALSE(IsRequestExcluded(run, r));  // no lists

    // "*.gif" matches "/img/logo.GIF" only because patterns ignore case.
    run.ExcludeExtensionList = {"*.gif", "*.jpg"};
    EXPECT_TRUE(IsRequestExcluded(run, r));
    r.URL = "/shop/cart.htm";
    EXPECT_FALSE(IsRequestExcluded(run, r));

    // The URL no longer matches the extension list, so only the new IP list can exclude the
    // request here.
    run.ExcludeIPList = {"10.*"};
    EXPECT_TRUE(IsRequestExcluded(run, r));
    r.IP = "192.0.2.1";
    EXPECT_FALSE(IsRequestExcluded(run, r));

    run.UpdateOnlyDomainList = {"*.example.org"};
    EXPECT_TRUE(IsRequestExcluded(run, r));
    r.Domain.reset();  // a request without a domain is not held to the list
    EXPECT_FALSE(IsRequestExcluded(run, r));

    run.UpdateOnlyURLList = {"/SHOP/*"};
    EXPECT_FALSE(IsRequestExcluded(run, r));
    r.URL = "/about.htm";
    EXPECT_TRUE(IsRequestExcluded(run, r));
}

TEST(AnalyzeRequest, KeysCutsAndDateParts) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    LogRequest r;
    r.Date = sestral::makeDateTime(2007, 1, 5, 7, 3, 0);  // a Friday
    // 300 ASCII letters and then a two-byte character: cut to 255 characters, all of them 'a', the
    // text is 255 bytes.
    r.Client = std::string(300, 'a') + "\xc3\xa9";
    AnalyzeRequest(run, r, kStageKeys);
    EXPECT_EQ(r.Day, "01/05/07");
    EXPECT_EQ(r.Year_and_Hour, "01/05/07 07");
    EXPECT_EQ(r.Client->size(), 255u);

    // 1 January 2007 was a Monday, so with Sunday first the week of 31 December to 6 January is
    // week 01 and Friday is the sixth day.
    AnalyzeRequest(run, r, kStageDateParts);
    EXPECT_EQ(r.Year, "2007");
    EXPECT_EQ(r.Month, "01");
    EXPECT_EQ(r.Week, "01");
    EXPECT_EQ(r.Day_of_Month, "05");
    EXPECT_EQ(r.Day_of_Week, "6 - Friday");  // weeks begin on Sunday (FirstDayOfWeek 0)
    EXPECT_EQ(r.Year_and_Month, "2007 01");
    EXPECT_EQ(r.Year_and_Week, "2007 01");

    // Monday 1 to Thursday 4 January make week 01, and Friday becomes day 1.
    run.FirstDayOfWeek = 5;  // Friday first: 5 January opens the second week
    AnalyzeRequest(run, r, kStageDateParts);
    EXPECT_EQ(r.Day_of_Week, "1 - Friday");
    EXPECT_EQ(r.Week, "02");

    AnalyzeRequest(run, r, kStageHour);
    EXPECT_EQ(r.Hour, "07");
}

TEST(AnalyzeRequest, PathAndQuery) {
    // Each case gives a URL and an Application_Argument set before the stage, then the fields the
    // path stage should leave.
    const struct {
        const char* url;
        OptText argumentBefore;
        OptText URL, Application, Application_Argument, Redirect;
        // The cases: an empty query gives no argument; a query after a bare directory still
        // splits; an argument already set is kept; with no "/" before the "?" nothing splits; a
        // "//" after the application starts the argument; a "//" after "http:" does not split; the
        // redirect scripts are matched without regard to case, with the scheme repaired or the
        // "rdrTgt=" target taken.
        bool isRedirect;
    } cases[] = {
        {"/cgi-bin/search.exe?q=x", none, "/cgi-bin/search.exe", "search.exe", "q=x", none, false},
        {"/cgi-bin/search.exe?", none, "/cgi-bin/search.exe", "search.exe", none, none, false},
        {"/cgi-bin/?q=x", none, "/cgi-bin/", none, "q=x", none, false},
        {"/s.exe?q=x", "from the line", "/s.exe", "s.exe", "from the line", none, false},
        {"abc?x", none, "abc?x", none, none, none, false},  // no "/" before the "?"
        {"/bin/a.dll//path/info", none, "/bin/a.dll", "a.dll", "/path/info", none, false},
        {"/go/http://x.example/", none, "/go/http://x.example/", none, none, none, false},
        {"/scripts/Redirect.exe?http:/x.example/", none, "/scripts/Redirect.exe", "Redirect.exe", "http:/x.example/",
         "http://x.example/", true},
        {"/r/REDIRECT.PL?https:/y.example", none, "/r/REDIRECT.PL", "REDIRECT.PL", "https:/y.example",
         "https://y.example", true},
        {"/r/redir.dll?a=1&rdrTgt=http://t.example/", none, "/r/redir.dll", "redir.dll", "a=1&rdrTgt=http://t.example/",
         "http://t.example/", true},
    };
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        LogRequest r;
        r.URL = c.url;
        r.Application_Argument = c.argumentBefore;
        AnalyzeRequest(run, r, kStagePath);
        EXPECT_EQ(r.URL, c.URL);
        EXPECT_EQ(r.Application, c.Application);
        EXPECT_EQ(r.Application_Argument, c.Application_Argument);
        EXPECT_EQ(r.Redirect, c.Redirect);
        EXPECT_EQ(r.IsRedirect, c.isRedirect);
    }
}

TEST(AnalyzeRequest, Referrer) {
    // A "//" in the path ends Source_Path, a referrer with no path gets no site either, and a text
    // that is not a URL becomes both site and path.
    const struct {
        const char* referrer;
        OptText site, path;
    } cases[] = {
        {"http://www.example.com/a/b.htm?q=1", "www.example.com", "/a/b.htm"},
        {"http://www.example.com/a//b", "www.example.com", "/a"},
        {"http://www.example.com//b", "www.example.com", none},
        {"http://www.example.com", none, none},
        {"From a file (e.g. a bookmark)", "From a file (e.g. a bookmark)", "From a file (e.g. a bookmark)"},
    };
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.referrer);
        LogRequest r;
        r.Source_URL = c.referrer;
        AnalyzeRequest(run, r, kStageReferrer);
        EXPECT_EQ(r.Source_Site, c.site);
        EXPECT_EQ(r.Source_Path, c.path);
    }
}

TEST(AnalyzeRequest, AgentByDefinitionsInSequence) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    // Rows are tried in their order, so "Mozilla/4" beats "MSIE" and "win98" beats "Win" although
    // both texts occur in the agent.
    run.BrowserDefs = {{"Netscape 4", "Mozilla/4"}, {"Internet Explorer", "MSIE"}};
    run.OSDefs = {{"Windows 98", "win98"}, {"Windows", "Win"}};
    LogRequest r;
    r.Client = "Mozilla/4.0 (compatible; MSIE 5.0; Win98)";
    AnalyzeRequest(run, r, kStageAgent);
    EXPECT_EQ(r.Browser, "Netscape 4");        // the first row that occurs wins
    EXPECT_EQ(r.Operating_System, "Windows 98");  // without regard to case
    r.Client = "Lynx/2.8";
    AnalyzeRequest(run, r, kStageAgent);
    EXPECT_EQ(r.Browser, "Lynx/2.8");  // no browser row: the agent itself
    EXPECT_EQ(r.Operating_System, none);
}

TEST(AnalyzeRequest, DirectoryExtensionAndObjectType) {
    // Each case gives a URL and an Application set before the stage, then the fields the directory
    // stage should leave.
    const struct {
        const char* url;
        OptText application;
        // The extension keeps its case while the type row is matched without case; a URL ending in
        // "/" comes out "Page"; an unknown extension is "Other"; a type named "Application" puts
        // the file name into Application; the extension is cut from the last "." even inside a
        // directory name.
        OptText Directory, URLExtension, Object_Type, Application;
    } cases[] = {
        {"/docs/page.HTM", none, "/docs/", ".HTM", "Page", none},
        {"/docs/", none, "/docs/", none, "Page", none},
        {"/x.unknown", none, "/", ".unknown", "Other", none},
        {"/cgi-bin/a.exe", none, "/cgi-bin/", ".exe", "Application", "a.exe"},
        {"/cgi-bin/search.exe", "search.exe", "/cgi-bin/", ".exe", "Application", "search.exe"},
        {"/v1.2/readme", none, "/v1.2/", ".2/readme", "Other", none},
    };
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    // ".htm" and ".EXE" match the URLs' ".HTM" and ".exe" only without regard to case.
    run.ObjectTypeDefs = {{"Page", ".htm"}, {"Application", ".EXE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        LogRequest r;
        r.URL = c.url;
        r.Application = c.application;
        AnalyzeRequest(run, r, kStageDirectory);
        EXPECT_EQ(r.Directory, c.Directory);
        EXPECT_EQ(r.URLExtension, c.URLExtension);
        EXPECT_EQ(r.Object_Type, c.Object_Type);
        EXPECT_EQ(r.Application, c.Application);
    }
    // The remembered extension gives its type again, and an application type still names the
    // application.
    LogRequest r;
    // Same extension as the "/cgi-bin/a.exe" case before it, but a new file name, on a fresh
    // request.
    r.URL = "/cgi-bin/b.exe";
    AnalyzeRequest(run, r, kStageDirectory);
    EXPECT_EQ(r.Application, "b.exe");
}

}  // namespace
}  // namespace orvasta
