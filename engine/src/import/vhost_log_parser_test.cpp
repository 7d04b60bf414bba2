/*
 * Tests that VhostLogParser takes the text before the port of a line's first field as the Domain
 * and reads the rest of the line as a combined line. It also checks that lines whose first field
 * is not a site, a colon and digits are rejected. An end-to-end update of a two-site log then
 * checks that the domain list, the visits and a one-domain report are each kept per site.
 */
#include "import/vhost_log_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datetime.h"
#include "orvasta/texts.h"
#include "report/report_run.h"
#include "testing/log_database.h"
#include "testing/output_test_support.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

using sestral::test::readFile;
using sestral::test::writeFile;

// Everything after the identity and user fields of a combined line; each test line puts its own
// site, address and names before it.
const std::string kRest =
    " [10/Oct/1997:13:55:36 -0700] \"GET /a.htm HTTP/1.1\" 200 2326 \"http://r.example/\" \"Mozilla/5.0 (X11)\"";

TEST(VhostLogParser, TheSiteWithoutItsPortIsTheDomainAndTheIdentityIsDropped) {
    test::LoneRun lone;
    VhostLogParser parser;
    LogRequest r;
    // The identity field "ident" is dropped, while "frank" in the next position becomes User_Name.
    ASSERT_TRUE(parser.parse(lone.run, "www.example.com:443 192.0.2.7 ident frank" + kRest, r)) << r.Reason;
    EXPECT_EQ(r.Domain, "www.example.com");
    EXPECT_EQ(r.IP, "192.0.2.7");
    EXPECT_EQ(r.User_Name, "frank");
    EXPECT_EQ(r.URL, "/a.htm");
    EXPECT_EQ(r.Client, "Mozilla/5.0 (X11)");
    EXPECT_EQ(r.Date, sestral::makeDateTime(1997, 10, 10, 13, 55, 36));

    // A first field with no colon, a port that is not digits, an empty site before the colon, and
    // a line that begins with an IPv6 address and has no site field must each be rejected.
    for (const std::string& line : std::vector<std::string>{"www.example.com 192.0.2.7 - -" + kRest, "www.example.com:https 192.0.2.7 - -" + kRest,
                                   ":80 192.0.2.7 - -" + kRest, "2001:db8::1 - -" + kRest}) {
        EXPECT_FALSE(parser.parse(lone.run, line, r)) << line;
        EXPECT_EQ(r.Status, LineStatus::Rejected) << line;
    }
}

// One log of two sites, their lines interleaved, the same visitor on both.
TEST(VhostLogParser, TwoSitesInOneLogAreTwoDomainsAndAReportOfOneShowsThatSiteAlone) {
    sestral::test::TempDir dir;
    std::string log;
    // Six lines alternate between a.example:80 and b.example:443, with pages /alpha0, /beta1,
    // /alpha2 and so on and seconds 10 to 15, so each site gets three requests from the same
    // address.
    for (int n = 0; n < 6; ++n) {
        const std::string site = n % 2 == 0 ? "a.example:80" : "b.example:443";
        const std::string page = (n % 2 == 0 ? "/alpha" : "/beta") + std::to_string(n) + ".htm";
        log += site + " 192.0.2.7 - - [10/Oct/1997:13:55:" + std::to_string(10 + n) + " -0700] \"GET " + page +
               " HTTP/1.1\" 200 100 \"-\" \"Agent\"\n";
    }
    writeFile(dir.file("other_vhosts_access.log"), log);

    test::TestEngine engine(sestral::makeDateTime(1997, 10, 11, 9));
    test::setReportBasics(*engine, dir.file("log.qxd"));
    engine->setLogFile(dir.file("other_vhosts_access.log"));
    ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    // Both sites appear as domains, without their ports.
    EXPECT_EQ(engine->GetDomains(), "a.example,b.example");

    // Visits are kept by site and address: the visitor of both sites made a visit to each.
    EXPECT_EQ(sestral::test::queryFile(dir.file("log.qxd"),
                                       "SELECT count(DISTINCT Session) || ' ' || sum(EntryPage <> 0) FROM Stats"),
              Value(std::string("2 2")));

    // A report of b.example alone must list /beta1.htm, show no /alpha page, and count Total
    // Requests as 3, the three odd-numbered lines.
    engine->setDomain("b.example");
    engine->setOutputHTMLFile(dir.file("b.htm"));
    engine->setOutputGraph(false);
    engine->setTotalHits(true);
    engine->setHitsByURL(true);
    engine->setShowHits(true);
    ASSERT_EQ(engine->RunReport(), "");
    const std::string html = readFile(dir.file("b.htm"));
    EXPECT_NE(html.find("/beta1.htm"), std::string::npos) << html;
    EXPECT_EQ(html.find("/alpha"), std::string::npos) << html;
    EXPECT_NE(html.find("<TD ALIGN=\"LEFT\">Total Requests</TD>\r\n<TD ALIGN=\"RIGHT\">3</TD>"), std::string::npos);
}

}  // namespace
}  // namespace orvasta
