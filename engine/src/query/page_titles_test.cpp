/*
 * Checks LookupTitle against a local page site whose server records every request it gets. Titles
 * are read once per run, trimmed and with entities decoded. Pages of other servers are skipped
 * unless the Domain list names them. The Proxy setting carries every fetch and sets ProxyPort.
 * Group names and a Cancel leave no cache entry, and a stepping engine clock drives the 30-second
 * limit. Each test skips itself when its server does not start.
 */
#include "query/page_titles.h"

#include <gtest/gtest.h>

#include "testing/test_engine.h"
#include "testing/testing_dns.h"
#include "testing/testing_web.h"

namespace orvasta {
namespace {

using sestral::test::readFile;

// A run whose own server is a page site on loopback.
class PageTitlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!site.server.running()) GTEST_SKIP() << "python3 http.server did not start";
        // Blanks around the title and a closing tag in another case must still give "Home".
        site.page("index.htm", "<html><head><title>  Home  </Title></head><body>x</body></html>");
        // CR LF around the title, two entities and 50000 trailing bytes check decoding and that
        // the title is found in a large body.
        site.page("docs/a.htm", "<TITLE>\r\n  Tom &amp; Jerry&#39;s\r\n</TITLE>" + std::string(50000, 'x'));
        site.page("docs/b.html", "<html><body>no title here</body></html>");
        // Served for the folder address "/docs/", so a folder gets its index page's title.
        site.page("docs/index.html", "<title>Docs</title>");
        // Has a title but a non-page extension, so it must never be requested.
        site.page("logo.gif", "<title>not a page</title>");
        // Makes the site the report's own server; without it every fetch would be refused.
        run.DefaultDomain = site.authority();
    }

    // Declared before engine and run, so the site is built before them and destroyed after them.
    test::PageSite site;
    test::TestEngine engine;
    std::unique_ptr<ReportRun> runOwner = engine.newRun();
    ReportRun& run = *runOwner;
};

TEST_F(PageTitlesTest, PagesOfTheReportsServerGiveTheirTitlesOncePerRun) {
    struct Case {
        std::string url;
        std::string title;
        bool fetched;
    };
    // Seven addresses: five fetched, the .gif and the https one never requested, and all seven
    // cached.
    const Case cases[] = {
        {site.url("/index.htm"), "Home", true},
        {site.url("/docs/a.htm"), "Tom & Jerry's", true},
        {site.url("/docs/b.html"), "", true},
        {site.url("/docs/"), "Docs", true},
        {site.url("/missing.htm"), "", true},  // a 404 page's title is not the page's
        {site.url("/logo.gif"), "", false},
        {"https://" + site.authority() + "/index.htm", "", false},
    };
    // The second round must be answered from the cache; the request log below shows no repeat.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) EXPECT_EQ(LookupTitle(run, c.url), c.title) << c.url << " round " << round;

    std::string expected;
    for (const Case& c : cases)
        if (c.fetched) expected += "GET " + c.url.substr(c.url.find('/', 8)) + "\n";
    EXPECT_EQ(site.requests(), expected) << "each page once, GET only, nothing else";
    EXPECT_EQ(run.TitleCache.size(), std::size(cases)) << "empty titles are kept too";
}

TEST_F(PageTitlesTest, AnAddressOnAnotherServerIsNotFetchedUnlessTheReportCoversIt) {
    test::PageSite foreign;
    if (!foreign.server.running()) GTEST_SKIP() << "python3 http.server did not start";
    foreign.page("index.htm", "<title>Elsewhere</title>");

    // The foreign site is not the report's server, so the title is empty and nothing is requested.
    EXPECT_EQ(LookupTitle(run, foreign.url("/index.htm")), "");
    EXPECT_EQ(foreign.requests(), "");
    EXPECT_TRUE(engine.diagnosed("LookupTitle: " + foreign.url("/index.htm") + " is not on one of the report's"));

    // A virtual server of the report's Domain list is one of its own; a pattern is not.
    run.TitleCache.clear();
    run.Domain = "*.example, " + foreign.authority();
    EXPECT_EQ(LookupTitle(run, foreign.url("/index.htm")), "Elsewhere");
    // DefaultDomain plus the foreign site; the "*.example" pattern is dropped.
    EXPECT_EQ(reportServers(run).size(), 2u);
}

TEST_F(PageTitlesTest, TheProxySettingCarriesEveryFetch) {
    sestral::test::TempDir dir;
    const std::string log = dir.file("proxy.log");
    // Starts the proxy's log empty, so the check below sees only this test's fetch.
    sestral::test::writeFile(log, "");
    test::PythonServer proxy(test::kTitleProxy, {log});
    if (!proxy.running()) GTEST_SKIP() << "python3 did not start the proxy";

    // This host is reached only through the proxy, which answers with a title naming the address
    // it was asked for.
    run.DefaultDomain = "www.site.test";
    run.Proxy = "127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(LookupTitle(run, "http://www.site.test/a.htm"), "Proxied http://www.site.test/a.htm");
    EXPECT_EQ(run.ProxyPort, proxy.port());
    // The proxy was asked once, with the full address.
    EXPECT_EQ(readFile(log), "http://www.site.test/a.htm\n");

    run.Proxy = "127.0.0.1";
    // Without clearing, the cached title would answer and proxyHostOf would not run again.
    run.TitleCache.clear();
    LookupTitle(run, "http://www.site.test/a.htm");
    EXPECT_EQ(run.ProxyPort, 80) << "a proxy without a port is asked on port 80";
}

TEST_F(PageTitlesTest, GroupNamesAndACancelEndTheLookupWithoutACacheEntry) {
    run.UseSiteNameGroups = true;
    // Matches "old.htm" without case, so the lookup ends as a group name.
    run.UrlGroupNames = {"Old.htm"};
    run.UrlGroupNamesLoaded = true;
    EXPECT_EQ(LookupTitle(run, "old.htm"), "");
    EXPECT_TRUE(run.TitleCache.empty());

    // From here on every lookup ends at once: no request, no cache entry.
    engine->setCancel(true);
    EXPECT_EQ(LookupTitle(run, site.url("/index.htm")), "");
    EXPECT_TRUE(run.TitleCache.empty());
    EXPECT_EQ(site.requests(), "");
}

TEST(PageTitlesLimit, ASlowPageGivesNoTitleAfterThirtySecondsOnTheEnginesClock) {
    test::PageSite site;
    if (!site.server.running()) GTEST_SKIP() << "python3 http.server did not start";
    // The clock goes to the engine through HostContext, so the limit is measured on it, not on
    // wall time.
    auto clock = std::make_shared<test::SteppingClock>(10000);
    HostContext host;
    host.clock = clock;
    test::TestEngine engine(host);
    auto run = engine.newRun();
    run->DefaultDomain = site.authority();

    // A folder address, so it is fetched; the site is expected to answer it too slowly.
    EXPECT_EQ(LookupTitle(*run, site.url("/slow/")), "");
    EXPECT_GE(clock->position(), kTitleLimitMs);
    // A timed-out page is cached with the empty title, so it is not requested again.
    EXPECT_EQ(run->TitleCache.count(site.url("/slow/")), 1u) << "the slow page is not asked for again";
    EXPECT_TRUE(engine.diagnosed("LookupTitle: " + site.url("/slow/") + ": The transfer took longer"));
}

}  // namespace
}  // namespace orvasta
