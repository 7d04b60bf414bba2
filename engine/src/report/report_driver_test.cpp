/*
 * Runs the engine end to end over a small sample log database. Most tests open a report with
 * BeginReport, add section, text and statistic elements through RunElement, close it with
 * EndReport, and read back the page and plain file the run wrote. The fixture sets up both outputs
 * and every format item once. Its helpers set an element's type and kind before each RunElement,
 * remembering the last kind so the next statistic can switch it off. Free helpers count substrings
 * and pull image tags out of the page so each graph's GIF can be checked against its tag.
 * reportStatusTotal is checked directly on a lone run record.
 */
#include "report/report_driver.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "output/html_output.h"
#include "testing/output_test_support.h"
#include "testing/test_engine.h"
#include "testing/testing_log_fixture.h"
#include "testing/testing_mail.h"
#include "testing/testing_web.h"

namespace orvasta {
namespace {

using sestral::test::readFile;

// Matches may overlap because the search resumes one byte after each match: "aa" in "aaa" counts
// 2.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One image tag of the page: its source path, relative to the page's folder, and the height and
// width written after it. Both stay 0 when the tag does not follow the exact layout sscanf
// expects.
struct ImageTag {
    std::string src;
    int height = 0;
    int width = 0;
};

// Reads from just after each opening text up to the next quote to get the source. sscanf then
// starts at that quote and fills height and width only where the spacing matches its format
// exactly.
std::vector<ImageTag> imageTags(const std::string& html) {
    static const std::string kStart = "<IMG SRC=\"";
    std::vector<ImageTag> tags;
    for (std::size_t at = html.find(kStart); at != std::string::npos; at = html.find(kStart, at + 1)) {
        const std::size_t src = at + kStart.size();
        const std::size_t quote = html.find('"', src);
        ImageTag tag{html.substr(src, quote - src)};
        std::sscanf(html.c_str() + quote, "\" HEIGHT = %d WIDTH = %d", &tag.height, &tag.width);
        tags.push_back(tag);
    }
    return tags;
}

// The test engine over the sample visits of the test support, its report writing a page and an RTF
// document into a folder of their own, every format colour left unchosen.
struct ReportDriverTest : ::testing::Test {
    // Sample visits go in first, then the engine is pointed at the fixture's database. Both
    // outputs are on, with the plain file written as an RTF document (text type 1).
    ReportDriverTest() {
        test::addSampleVisits(fixture);
        Kestrom32& e = *engine;
        test::setReportBasics(e, fixture.path());
        e.setOutputHTMLFile(page);
        e.setOutputPlain(true);
        e.setTextType(1);
        e.setOutputPlainFile(document);
        // Each setter is a member-function pointer applied to the engine, so all eight format
        // items get the same back colour, the same text colour and the same size.
        for (auto set : {&Kestrom32::setFormatNormalTextBackColor, &Kestrom32::setFormatSectionBackColor,
                         &Kestrom32::setFormatTitleBackColor, &Kestrom32::setFormatDescriptionBackColor,
                         &Kestrom32::setFormatLabelTopBackColor, &Kestrom32::setFormatValueTopBackColor,
                         &Kestrom32::setFormatLabelBackColor, &Kestrom32::setFormatValueBackColor})
            (e.*set)(static_cast<std::int32_t>(0x8000000F));
        for (auto set : {&Kestrom32::setFormatNormalTextTextColor, &Kestrom32::setFormatSectionTextColor,
                         &Kestrom32::setFormatTitleTextColor, &Kestrom32::setFormatDescriptionTextColor,
                         &Kestrom32::setFormatLabelTopTextColor, &Kestrom32::setFormatValueTopTextColor,
                         &Kestrom32::setFormatLabelTextColor, &Kestrom32::setFormatValueTextColor})
            (e.*set)(static_cast<std::int32_t>(0x80000012));
        for (auto set : {&Kestrom32::setFormatNormalTextSize, &Kestrom32::setFormatSectionSize,
                         &Kestrom32::setFormatTitleSize, &Kestrom32::setFormatDescriptionSize,
                         &Kestrom32::setFormatLabelTopSize, &Kestrom32::setFormatValueTopSize,
                         &Kestrom32::setFormatLabelSize, &Kestrom32::setFormatValueSize})
            (e.*set)(2);
    }

    // Type 0 is a section element. RunElement returns the run's message, which is empty when the
    // element ran.
    std::string section(std::int32_t id, const std::string& name) {
        engine->BeginElement(id);
        engine->setElementType(0);
        engine->setSection(name);
        return engine->RunElement(id);
    }

    // Type 2 is a text element.
    std::string text(std::int32_t id, const std::string& body) {
        engine->BeginElement(id);
        engine->setElementType(2);
        engine->setText(body);
        return engine->RunElement(id);
    }

    // A statistic element of one kind (set), shown as a table and, when graph, a graph.
    std::string statistic(std::int32_t id, const std::string& name, void (Kestrom32::*kind)(bool),
                          const std::string& grouping, bool table, bool graph) {
        // Type 5 is a statistic element. Every kind this fixture uses is cleared before this
        // element's own kind is switched on, so only one kind is set at a time.
        engine->BeginElement(id);
        engine->setElementType(5);
        engine->setElementName(name);
        // TotalHits and HitsByURL are cleared on every call because the engine's defaults may
        // leave them on before any kind was remembered.
        engine->setTotalHits(false);
        engine->setHitsByURL(false);
        if (m_lastKind) ((*engine).*m_lastKind)(false);  // the host sets every kind of each element
        ((*engine).*kind)(true);
        // Remembered so the next statistic can switch this kind off before switching its own on.
        m_lastKind = kind;
        engine->setShowHits(true);
        engine->setGrouping(grouping);
        engine->setDisplayTable(table);
        engine->setDisplayGraph(graph);
        engine->setGraphStyle(2);
        return engine->RunElement(id);
    }

    // Member order matters: dir is built before the fixture and the two output paths, which all
    // take file names from it.
    sestral::test::TempDir dir;
    test::LogFixture fixture{dir.file("log.qxd")};
    std::string page = dir.file("out/report.htm");
    std::string document = dir.file("out/report.rtf");
    // The clock is fixed so the heading's run date is known; the RunReport test expects 1998-01-05
    // 9:30.
    test::TestEngine engine{sestral::makeDateTime(1998, 1, 5, 9, 30)};

private:
    // Null until the first statistic, so the first call has nothing to switch off.
    void (Kestrom32::*m_lastKind)(bool) = nullptr;
};

TEST_F(ReportDriverTest, AReportWritesItsPageWithGraphsAndItsDocumentWithPictures) {
    // The title holds angle brackets to show that the page's TITLE escapes them.
    const std::int32_t id = engine->BeginReport("Weekly <report>");
    EXPECT_EQ(section(id, "Top"), "");
    EXPECT_EQ(text(id, "Counted since @TimePeriod@\r\n{\\par} <b>"), "");
    EXPECT_EQ(statistic(id, "Requests per day", &Kestrom32::setTotalHits, "Daily", true, true), "");
    EXPECT_EQ(statistic(id, "Browsers", &Kestrom32::setHitsByBrowsers, "Totals", true, true), "");
    EXPECT_EQ(section(id, "Traffic"), "");
    EXPECT_EQ(statistic(id, "Directories", &Kestrom32::setHitsByDirectory, "Totals", true, false), "");
    engine->EndReport(id);
    // The streamed front() is evaluated only when the expectation fails, that is, when diagnostics
    // holds at least one message.
    EXPECT_TRUE(engine.diagnostics.empty()) << engine.diagnostics.front();

    const std::string html = readFile(page);
    EXPECT_NE(html.find("<TITLE>Weekly &lt;report&gt;</TITLE>"), std::string::npos);
    // Sections are anchored by their place in SectionNames: the first section is anchor 1 and must
    // come before anchor 2.
    const std::size_t first = html.find("<A NAME=\"1\">\r\n<CENTER><TABLE WIDTH=90% BORDER=0><TR><TD ALIGN=\"CENTER\">"
                                        "<HR>Top<HR>\r\n</TD></TR>\r\n</TABLE></CENTER>");
    const std::size_t second = html.find("<A NAME=\"2\">");
    EXPECT_NE(first, std::string::npos) << html;
    EXPECT_LT(first, second);
    // @TimePeriod@ is filled with SinceInception and the CRLF becomes BR. HTML markup in the text
    // is escaped, while the RTF braces pass through as plain characters.
    EXPECT_NE(html.find("<TD ALIGN=\"CENTER\">Counted since SinceInception<BR>{\\par} &lt;b&gt;\r\n"),
              std::string::npos);
    EXPECT_NE(html.find("<TH COLSPAN=2 ALIGN=\"CENTER\">Requests per day"), std::string::npos);
    EXPECT_NE(html.find("<TD ALIGN=\"LEFT\">Netscape</TD>\r\n<TD ALIGN=\"RIGHT\">4</TD>"), std::string::npos);

    // One picture per graph, beside the page, decoding at the size its tag gives.
    const std::vector<ImageTag> tags = imageTags(html);
    // Exactly two graphs are expected, because the third statistic asked for a table only.
    ASSERT_EQ(tags.size(), 2u) << html;
    for (const ImageTag& tag : tags) {
        std::string gif = readFile(dir.file("out/" + tag.src));
        // Each GIF is decoded from memory with gd. Its real size must match the HEIGHT and WIDTH
        // its tag gives.
        gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(gif.size()), gif.data());
        ASSERT_NE(image, nullptr) << tag.src;
        EXPECT_EQ(gdImageSX(image), tag.width);
        EXPECT_EQ(gdImageSY(image), tag.height);
        gdImageDestroy(image);
    }

    const std::string rtf = readFile(document);
    // The RTF document embeds one metafile picture for each graph on the page.
    EXPECT_EQ(count(rtf, "{\\pict\\wmetafile8\\picw"), tags.size());
    // unrtf converts the document to text. When it is missing the test is skipped, but only after
    // every page check has already run.
    const auto read = sestral::test::programOutput({"unrtf", "--nopict", "--text", document});
    if (!read) GTEST_SKIP() << "no RTF reader (unrtf) here";
    // In the text unrtf produces, a table row is tab-separated cells that start with a tab and end
    // with a newline.
    for (const char* shown : {"Top", "Counted since SinceInception", "{\\par} <b>", "Requests per day",
                              "\t12/29/97\t3\n", "\tNetscape\t4\n", "Traffic", "\t/docs/\t3\n"})
        EXPECT_NE(read->find(shown), std::string::npos) << shown << "\n" << *read;
}

// Control bytes that a log carried into the database (a NUL, an escape sequence, a C1
// control) are data, not markup: neither the page nor the document holds one.
TEST_F(ReportDriverTest, ControlCharactersOfTheDataReachNoOutput) {
    // One extra request whose URL, referrer and agent carry control bytes. The URL literal is
    // given an explicit length so its embedded NUL does not end the string.
    test::Request r;
    r.date = "1998-01-03 10:00:00";
    r.url = std::string("/a\0b\x1B[2J\x07.htm", 14);
    r.referrer = "http://evil.example/\x01x\xC2\x9B";
    r.agent = "Bot\x7F\x08";
    fixture.add(r);
    // Runs the report twice, once with an RTF plain file and once with an ASCII one; the page is
    // rewritten on both passes.
    for (const bool rtf : {true, false}) {
        engine->setTextType(rtf ? 1 : 0);
        const std::int32_t id = engine->BeginReport("Junk");
        EXPECT_EQ(statistic(id, "URLs", &Kestrom32::setHitsByURL, "Totals", true, false), "");
        EXPECT_EQ(statistic(id, "Referrers", &Kestrom32::setIntersiteJumps, "Totals", true, false), "");
        engine->EndReport(id);
        for (const std::string& path : {page, document}) {
            const std::string out = readFile(path);
            // Once the control bytes are dropped, the printable rest of the URL stays joined.
            EXPECT_NE(out.find("/ab[2J.htm"), std::string::npos) << path << "\n" << out;
            for (const char c : out) {
                const auto u = static_cast<unsigned char>(c);
                // Tab, CR and LF are the only control bytes allowed, because the outputs use them
                // as their own separators; DEL counts as a control byte.
                EXPECT_FALSE((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F)
                    << path << " holds byte " << int(u);
            }
            // The two-byte UTF-8 form of the C1 control in the referrer must not appear either.
            EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << path;
        }
    }
}

// The page is turned off and the plain file is ASCII text, so only sections and texts are written.
// Neither kind of element needs a query.
TEST_F(ReportDriverTest, SectionsAndTextsInAsciiTextMakeNoBaseQuery) {
    engine->setOutputHTML(false);
    engine->setTextType(0);
    engine->setOutputPlainFile(dir.file("out/report.txt"));
    engine->setPrintDescriptions(true);
    const std::int32_t id = engine->BeginReport("R");
    section(id, "Top");
    engine->BeginElement(id);
    engine->setElementType(2);
    engine->setText("Line one\r\nLine two");
    // The output below expects this description verbatim, with its at-sign field unfilled, on its
    // own line after the text.
    engine->setdescription("About @ElementName@");
    engine->setElementName("Intro");
    engine->RunElement(id);
    // BaseQueryReady still false shows that no base query was made.
    EXPECT_FALSE(engine->runs().at(id).BaseQueryReady);
    engine->EndReport(id);

    // A plain-text section is its name between two lines of three equals signs, each line ending
    // in CRLF.
    EXPECT_TRUE(readFile(dir.file("out/report.txt"))
                    .starts_with("\r\n===\r\nTop\r\n===\r\n\r\n"
                                 "\r\nLine one\r\nLine two\r\n\r\n"
                                 "About @ElementName@\r\n"))
        << readFile(dir.file("out/report.txt"));
}

TEST_F(ReportDriverTest, EveryTextTypeButOneWritesPlainText) {
    engine->setOutputHTML(false);
    // Two types on either side of the RTF type 1. Both must give the same layout the ASCII test
    // expects.
    for (const int type : {2, -1}) {
        SCOPED_TRACE(type);
        const std::string file = dir.file("out/report" + std::to_string(type) + ".txt");
        engine->setTextType(static_cast<std::int16_t>(type));
        engine->setOutputPlainFile(file);
        const std::int32_t id = engine->BeginReport("R");
        section(id, "Top");
        text(id, "Line one");
        engine->EndReport(id);
        EXPECT_TRUE(readFile(file).starts_with("\r\n===\r\nTop\r\n===\r\n\r\n\r\nLine one\r\n")) << readFile(file);
    }
}

// Two hundred sections make the page long before the statistic fails on an unknown period. Reading
// the page back as exactly the short message page shows that nothing of the longer text is left
// past its end.
TEST_F(ReportDriverTest, AMessageReplacesTheLongerPageWrittenBeforeIt) {
    engine->setTimePeriod("Someday");
    const std::int32_t id = engine->BeginReport("R");
    for (int i = 0; i < 200; ++i) section(id, "Section " + std::to_string(i));
    EXPECT_EQ(statistic(id, "Pages", &Kestrom32::setHitsByPage, "Totals", true, false), "Invalid Period: Someday");
    engine->EndReport(id);

    EXPECT_EQ(readFile(page),
              "<HTML><HEAD><meta charset=\"utf-8\"><TITLE>Invalid Period</TITLE></HEAD>\r\n<BODY>\r\n"
              "<H2>Invalid Period</H2>\r\nInvalid Period: Someday\r\n" +
                  std::string(kHtmlFooter) + "\r\n\r\n\r\n");
}

TEST_F(ReportDriverTest, AnElementWithoutTableWritesOnlyItsGraph) {
    // With the plain file off, only the page is checked.
    engine->setOutputPlain(false);
    const std::int32_t id = engine->BeginReport("R");
    statistic(id, "Browsers", &Kestrom32::setHitsByBrowsers, "Totals", false, true);
    statistic(id, "Directories", &Kestrom32::setHitsByDirectory, "Totals", true, false);
    engine->EndReport(id);

    const std::string html = readFile(page);
    const std::size_t image = html.find("<IMG SRC=");
    const std::size_t table = html.find("<TABLE CELLPADDING");
    ASSERT_NE(image, std::string::npos) << html;
    ASSERT_NE(table, std::string::npos) << html;
    // The first element's graph image precedes the only result table, which belongs to the second
    // element.
    EXPECT_LT(image, table) << "the first element wrote no table";
    EXPECT_EQ(count(html, "<TABLE CELLPADDING"), 1u);
    EXPECT_NE(html.find("/docs/</TD>", table), std::string::npos);
    // Browser names reach the page only through the graph, never as table text.
    EXPECT_EQ(html.find("Netscape"), std::string::npos);
}

// RunReport takes its statistics from engine-level settings rather than from elements: total hits
// and browsers are selected, and graphs are off.
TEST_F(ReportDriverTest, RunReportWritesAWholeReportWithItsHeadingAndEnding) {
    engine->setOutputPlain(false);
    engine->setOutputGraph(false);
    engine->setTotalHits(true);
    engine->setHitsByURL(false);
    engine->setHitsByBrowsers(true);
    engine->setShowHits(true);
    EXPECT_EQ(engine->RunReport(), "");

    const std::string html = readFile(page);
    // The heading's date comes from the engine's fixed clock.
    EXPECT_NE(html.find("<TITLE>Complete Stats Report</TITLE></HEAD>\r\n<BODY>\r\n<H2>Report</H2>\r\n"
                        "Report run Monday, January 5, 1998 9:30:00 AM\r\n<BR>\r\nCovering the period from "),
              std::string::npos)
        << html;
    EXPECT_NE(html.find(" (inclusive)\r\n<CENTER>\r\n"), std::string::npos);
    // The tables are titled by the statistics' names.
    EXPECT_NE(html.find("<TD ALIGN=\"LEFT\">Total Requests</TD>\r\n<TD ALIGN=\"RIGHT\">7</TD>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("<TH COLSPAN=2 ALIGN=\"CENTER\"><B>Browsers</B>"), std::string::npos);
    EXPECT_TRUE(html.ends_with(std::string(kHtmlFooter) + "\r\n\r\n\r\n"));
    // The centring opened under the heading is closed before the footer.
    EXPECT_NE(html.find("</TABLE></CENTER><P>\r\n</CENTER>\r\n" + std::string(kHtmlFooter)), std::string::npos) << html;
}

// A local HTTP server serves two of the three pages. With URLorTitle set to 2, a URL cell links
// the page title and shows the path in small type beneath it.
TEST_F(ReportDriverTest, UrlCellsShowTheTitlesOfTheReportsOwnPages) {
    test::PageSite site;
    if (!site.server.running()) GTEST_SKIP() << "python3 http.server did not start";
    site.page("index.htm", "<html><head><title>Welcome &amp; hello</title></head></html>");
    site.page("docs/a.htm", "<title>Chapter <A></title>");
    engine->setOutputPlain(false);
    engine->setDefaultDomain(site.authority());
    engine->setURLorTitle(2);
    const std::int32_t id = engine->BeginReport("Titles");
    EXPECT_EQ(statistic(id, "Pages", &Kestrom32::setHitsByURL, "Totals", true, false), "");
    // The same statistic is run twice to show that each page's title is fetched once per run, not
    // once per element.
    EXPECT_EQ(statistic(id, "Pages again", &Kestrom32::setHitsByURL, "Totals", true, false), "");
    engine->EndReport(id);

    const std::string html = readFile(page);
    auto cell = [&](const std::string& path, const std::string& title) {
        return "<A HREF=\"" + site.url(path) + "\">" + title + "</A><BR><FONT SIZE=-1>" + path + "</FONT SIZE>";
    };
    EXPECT_EQ(count(html, cell("/index.htm", "Welcome &amp; hello")), 2u) << html;
    // Markup in a fetched title is escaped in the cell.
    EXPECT_EQ(count(html, cell("/docs/a.htm", "Chapter &lt;A&gt;")), 2u);
    // No page, no title: the address alone.
    EXPECT_EQ(count(html, "<A HREF=\"" + site.url("/docs/b.htm") + "\">/docs/b.htm</A></TD>"), 2u);
    // The server's request log lists each path once, in the order the cells were written.
    EXPECT_EQ(site.requests(), "GET /index.htm\nGET /docs/a.htm\nGET /docs/b.htm\n") << "each page once per run";
}

// The stub sendmail saves the message it is given to a file beside itself, so the mail can be read
// back.
TEST_F(ReportDriverTest, EndReportMailsTheDocumentItWrote) {
    const std::string sendmail = test::stubSendmail(dir, *engine->host().settings);
    engine->setOutputEmail(true);
    engine->setEmailUserName("reports@site.test");
    engine->setEmailList("anna@site.test");
    const std::int32_t id = engine->BeginReport("Mailed");
    section(id, "Top");
    // No mail is sent while the report is still open.
    EXPECT_FALSE(sestral::test::fileExists(sendmail + ".message")) << "not before the document is complete";
    engine->EndReport(id);

    const std::string message = readFile(sendmail + ".message");
    EXPECT_NE(message.find("To: anna@site.test\r\n"), std::string::npos) << message;
    // The attachment is named after the RTF file with .doc appended.
    EXPECT_NE(message.find("filename=\"report.rtf.doc\""), std::string::npos) << message;
}

// Each case sets a few fields of a fresh run and checks the total. In the first case, 5 elements,
// plus 1 for ReverseDNSLookup, plus the final 1, gives 7; TotalHits does not count when
// NumElements is positive. In the second case, 2 + 1 for groups + 1 gives 4.
TEST(ReportStatusTotal, CountsElementsOrTheSelectedSteps) {
    struct Case {
        const char* name;
        std::function<void(ReportRun&)> set;
        bool usesGroups;
        std::int32_t total;
    };
    const Case cases[] = {
        {"five elements and names looked up",
         [](ReportRun& r) {
             r.NumElements = 5;
             r.ReverseDNSLookup = true;
             r.TotalHits = true;
         },
         false, 7},
        {"elements and groups", [](ReportRun& r) { r.NumElements = 2; }, true, 4},
        {"a whole report counts its steps",
         [](ReportRun& r) {
             // NumElements is zero here, so each selected step counts; TopVisitors at 0 is not
             // selected.
             r.TotalHits = true;
             r.TopReferrers = 10;
             r.TopVisitors = 0;
             r.OutputGraph = true;
         },
         true, 5},
        {"the largest element count saved stays the largest total",
         [](ReportRun& r) {
             // Adding the extra steps to the largest int32 would overflow, so the total is
             // expected to stay at the maximum.
             r.NumElements = std::numeric_limits<std::int32_t>::max();
             r.ReverseDNSLookup = true;
         },
         true, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        // A run record that lives outside any engine's run table.
        test::LoneRun lone_run;
        ReportRun& run = lone_run.run;
        c.set(run);
        EXPECT_EQ(reportStatusTotal(run, c.usesGroups), c.total) << c.name;
    }
}

// GetDomains is empty before any lookup rows exist, then joins the Domain values with commas in
// the order they were added. It leaves no run behind in the run table.
TEST_F(ReportDriverTest, GetDomainsListsTheVirtualServersOfTheLogDatabase) {
    EXPECT_EQ(engine->GetDomains(), "");
    fixture.lookup("iDomain", "Domain", "www.a.example");
    fixture.lookup("iDomain", "Domain", "b.example");
    EXPECT_EQ(engine->GetDomains(), "www.a.example,b.example");
    EXPECT_EQ(engine->runs().RunCount(), 0);
}

}  // namespace
}  // namespace orvasta
