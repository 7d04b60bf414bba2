/*
 * Tests the HTML output by reading the files it leaves on disk. Each case builds a run from the
 * OutputTest fixture, starts, writes and ends the page, commits the outputs and compares the text.
 * The cases cover the exact page layout, relative names with fields, the post pass, appending and
 * CGI header lines. They also cover unwritable paths, ftp targets, message pages that replace a
 * report, and two runs whose post passes overlap.
 */
#include "output/html_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "output/output_frame.h"
#include "output/rtf_output.h"
#include "output/text_output.h"
#include "run/progress.h"
#include "testing/output_test_support.h"

namespace orvasta {
namespace {

using sestral::test::fileExists;
using sestral::test::readFile;
using sestral::test::writeFile;

class HtmlOutputTest : public test::OutputTest {
protected:
    // A file in the fixture's directory, separate for each test.
    std::string page = dir.file("out.htm");
    const std::string footer = std::string(kHtmlFooter);
};

TEST_F(HtmlOutputTest, APageHasItsHeadLinesFooterAndNothingElse) {
    auto run = plainRun();
    run->OutputHTMLFile = page;
    ASSERT_TRUE(StartHTMLOutput(*run, "Weekly <Stats> & \"more\""));
    WriteHTML(*run, "<P>first");
    WriteHTML(*run, "<P>second");
    EndHTMLOutput(*run);
    // The page is checked only after the outputs are committed, which puts it in place.
    commitOutputs(*run);

    // The three CR LF after the footer come from the footer's own line, the empty line and the one
    // the post pass appends.
    EXPECT_EQ(readFile(page),
              "<HTML><HEAD><meta charset=\"utf-8\"><TITLE>Weekly &lt;Stats&gt; &amp; &quot;more&quot;</TITLE></HEAD>\r\n"
              "<BODY>\r\n<P>first\r\n<P>second\r\n" +
                  footer + "\r\n\r\n\r\n");
    // The page holds the escaped title, while ReportTitle keeps the raw one.
    EXPECT_EQ(run->ReportTitle, "Weekly <Stats> & \"more\"");
    EXPECT_EQ(engine->LastOutputHTMLFile(), page);
    // Only the footer's two ends are checked, since the append cut and the page's closing tags
    // depend on them.
    EXPECT_TRUE(footer.starts_with("</A><CENTER><HR>"));
    EXPECT_TRUE(footer.ends_with("</CENTER></BODY></HTML>"));

    WriteHTML(*run, "<P>after the end");  // the output is closed: nothing happens
    EXPECT_EQ(readFile(page).find("after the end"), std::string::npos);
}

TEST_F(HtmlOutputTest, ARelativeNameGoesToTheDataFolderWithItsFieldsFilled) {
    auto run = plainRun();
    run->OutputHTMLFile = "reports/@yyyy@/@ReportTitle@.htm";
    ASSERT_TRUE(StartHTMLOutput(*run, "T"));
    EndHTMLOutput(*run);
    commitOutputs(*run);
    // @yyyy@ becomes the year, while @ReportTitle@ stays as written. The relative name is joined
    // to the host's data folder.
    const std::string expected = engine->host().dataFolder + "/reports/2024/@ReportTitle@.htm";
    EXPECT_EQ(engine->LastOutputHTMLFile(), expected);
    EXPECT_TRUE(fileExists(expected));
}

TEST_F(HtmlOutputTest, ThePostPassFillsBodyColoursSectionListAndDates) {
    auto run = formattedRun();
    // Different back and text colours, so the post pass writes both into <BODY>.
    run->FormatNormalTextBackColor = 0x00FFEEDD;
    run->FormatNormalTextTextColor = 0x00112233;
    // Entry 0 is the slot the list skips. The second name checks that names are escaped in the
    // list.
    run->SectionNames = {"", "Top", "Visitors & <Sites>", "Pages"};
    run->FirstRequestDate = Value(sestral::makeDateTime(2024, 3, 1, 0, 5, 0));
    run->LastRequestDate = Value(sestral::makeDateTime(2024, 3, 5, 14, 7, 0));
    run->BaseQueryReady = true;  // the report's queries read the dates
    run->OutputHTMLFile = page;
    ASSERT_TRUE(StartHTMLOutput(*run, "T"));
    // The heading currentSectionName reads: the text between the last two <HR> before the marker
    // is "Top", so Top is listed without a link.
    WriteHTML(*run, "<A NAME=\"1\"><TD><B><HR>Top</B><HR></TD>");
    // Only the first marker is replaced, so the lower-case second one must remain.
    WriteHTML(*run, "<!-- Section Names -->|<!-- section names -->");
    WriteHTML(*run, "<!-- FirstDate -->|<!-- FirstDateAndTime -->|<!-- LastDate -->|<!-- LastDateAndTime -->|"
                    "<!-- FirstDate -->");
    EndHTMLOutput(*run);
    commitOutputs(*run);

    const std::string text = readFile(page);
    EXPECT_NE(text.find("\r\n<BODY BGCOLOR=\"#FFEEDD\" TEXT=\"#112233\">\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<OL><LI>Top<LI><A HREF=\"#2\">Visitors &amp; &lt;Sites&gt;</A>"
                        "<LI><A HREF=\"#3\">Pages</A></OL>|<!-- section names -->"),
              std::string::npos)
        << text;
    // Each marker kind is filled once, so the trailing second FirstDate stays. Hour 0 shows as
    // 12:05 AM and hour 14 as 02:07 PM.
    EXPECT_NE(text.find("Friday, March 1, 2024|Friday, March 1, 2024 12:05 AM|Tuesday, March 5, 2024|"
                        "Tuesday, March 5, 2024 02:07 PM|<!-- FirstDate -->"),
              std::string::npos)
        << text;
}

// No colours, sections or dates are set here, so the post pass has nothing to put in.
TEST_F(HtmlOutputTest, WithoutChosenColoursOrKnownDatesThePageKeepsItsTagsAndMarkers) {
    auto run = formattedRun();
    run->OutputHTMLFile = page;
    ASSERT_TRUE(StartHTMLOutput(*run, "T"));
    WriteHTML(*run, "<!-- Section Names --><!-- LastDate -->");
    EndHTMLOutput(*run);
    commitOutputs(*run);
    const std::string text = readFile(page);
    EXPECT_NE(text.find("\r\n<BODY>\r\n"), std::string::npos);
    EXPECT_NE(text.find("<!-- Section Names --><!-- LastDate -->"), std::string::npos);
}

TEST_F(HtmlOutputTest, AppendingKeepsTheOldPageWithoutItsFooterAndEndsWithOneFooter) {
    auto first = plainRun();
    first->OutputHTMLFile = page;
    ASSERT_TRUE(StartHTMLOutput(*first, "Old"));
    WriteHTML(*first, "<P>old content");
    EndHTMLOutput(*first);
    commitOutputs(*first);

    auto second = plainRun();
    second->OutputHTMLFile = page;
    // Only the second run appends, and its title "New" never reaches the page because appending
    // writes no head.
    second->AppendFile = true;
    ASSERT_TRUE(StartHTMLOutput(*second, "New"));
    WriteHTML(*second, "<P>new content");
    EndHTMLOutput(*second);
    commitOutputs(*second);

    const std::string text = readFile(page);
    EXPECT_TRUE(text.starts_with("<HTML><HEAD><meta charset=\"utf-8\"><TITLE>Old</TITLE>")) << text;
    EXPECT_EQ(text.find("<TITLE>New"), std::string::npos);
    const std::size_t old = text.find("<P>old content"), added = text.find("<P>new content");
    ASSERT_NE(old, std::string::npos);
    ASSERT_NE(added, std::string::npos);
    EXPECT_LT(old, added);
    // find equal to rfind means the footer occurs exactly once, and it lies after the new content.
    EXPECT_EQ(text.find(footer), text.rfind(footer));
    EXPECT_GT(text.find(footer), added);
}

TEST_F(HtmlOutputTest, TheResponseOfACgiRequestBeginsWithItsHeaderLines) {
    struct Case {
        bool local;
        const char* software;
        bool cgiFile;
        const char* head;
    };
    // Only the first case gets both header lines. A server without the "Microsoft-" string gets
    // just Content-type, and local output or a CGI file naming another file gets none.
    const Case cases[] = {
        {false, "Microsoft-IIS/2.0", true, "HTTP/1.0 200\r\nContent-type: text/html\r\n\r\n<HTML>"},
        {false, "WebSite/1.1", true, "Content-type: text/html\r\n\r\n<HTML>"},
        {true, "Microsoft-IIS/2.0", true, "<HTML>"},
        {false, "Microsoft-IIS/2.0", false, "<HTML>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.software) + (c.local ? " local" : "") + (c.cgiFile ? " cgi" : ""));
        auto run = plainRun();
        run->OutputHTMLFile = page;
        run->LocalOutput = c.local;
        run->RunServerSoftware = c.software;
        // other.out differs from page, so the page is not treated as the CGI response.
        run->CgiOutputFile = c.cgiFile ? page : dir.file("other.out");
        ASSERT_TRUE(StartHTMLOutput(*run, "T"));
        EndHTMLOutput(*run);
        commitOutputs(*run);
        EXPECT_TRUE(readFile(page).starts_with(c.head)) << readFile(page);
    }
}

TEST_F(HtmlOutputTest, AnOutputThatCannotBeWrittenIsNoneAndItsWritersDoNothing) {
    // A plain file called "file" means the folder "file/sub" cannot be created, so the start
    // fails.
    writeFile(dir.file("file"), "x");
    auto run = plainRun();
    run->OutputHTMLFile = dir.file("file/sub/out.htm");
    EXPECT_FALSE(StartHTMLOutput(*run, "T"));
    EXPECT_FALSE(htmlOutputOpen(*run));
    WriteHTML(*run, "<P>lost");
    EndHTMLOutput(*run);
    commitOutputs(*run);
    // No page was written, so the post pass has nothing to rewrite and returns false.
    EXPECT_FALSE(MergeHTMLTemplate(*run, true));
    EXPECT_EQ(readFile(dir.file("file")), "x");
}

TEST_F(HtmlOutputTest, AnFtpTargetIsNeverTakenForALocalPath) {
    auto run = plainRun();
    run->OutputHTML = true;
    run->OutputHTMLFile = "FTP://example.com/site/report.htm";
    StartReportOutput(*run);
    EXPECT_TRUE(run->HtmlToFtp);
    EXPECT_TRUE(htmlOutputOpen(*run)) << "the page is written to a local file and uploaded at its end";
    EXPECT_EQ(run->OutputHTMLFile, engine->host().dataFolder + "/report.htm");
    // No folder named after the URL's scheme is created.
    EXPECT_FALSE(std::filesystem::exists(engine->host().dataFolder + "/FTP:"));
}

TEST_F(HtmlOutputTest, AMessagePageReplacesALongerReportCompletely) {
    auto run = plainRun();
    run->OutputHTML = true;
    run->OutputHTMLFile = page;
    run->ReportTitle = "Report";
    StartReportOutput(*run);
    // 5000 rows make the report far longer than the message page, so report bytes would show if
    // the message page only overwrote the start.
    for (int i = 0; i < 5000; ++i) WriteHTML(*run, "<TR><TD>row " + std::to_string(i) + "</TD></TR>");

    // Title and text are escaped, and the CR LF in the text becomes <BR>.
    ShowMessage(*run, "Database <Error>", "The file \"x&y\" is busy.\r\nTry later.");
    writePendingMessage(*run);
    const std::string expected =
        "<HTML><HEAD><meta charset=\"utf-8\"><TITLE>Database &lt;Error&gt;</TITLE></HEAD>\r\n<BODY>\r\n"
        "<H2>Database &lt;Error&gt;</H2>\r\nThe file &quot;x&amp;y&quot; is busy.<BR>Try later.\r\n" +
        footer + "\r\n\r\n\r\n";
    EXPECT_EQ(readFile(page), expected);
    // Message keeps the raw text, without escaping or <BR>.
    EXPECT_EQ(run->Message, "The file \"x&y\" is busy.\r\nTry later.");

    // Whatever the report still meant to write goes nowhere, now or when the run goes.
    WriteHTML(*run, "<TR><TD>late row</TD></TR>");
    EndOutput(*run);
    run.reset();
    // Neither ending the output nor destroying the run changes the message page.
    EXPECT_EQ(readFile(page), expected);
}

TEST_F(HtmlOutputTest, AMessageGoesToThePlainFileWhenNoPageIsNamedAndNowhereWithoutOutputs) {
    auto run = plainRun();
    run->OutputPlain = true;
    run->OutputPlainFile = dir.file("out.txt");
    StartReportOutput(*run);
    // This line goes to the plain file, and the message must replace it completely.
    WriteRTFLine(*run, "a long report line that the message replaces\r\n");
    ShowMessage(*run, "Database Updated", "The database has been successfully updated.");
    writePendingMessage(*run);
    const std::string text = readFile(dir.file("out.txt"));
    // A plain message is the title, a blank line, then the text.
    EXPECT_TRUE(text.starts_with("Database Updated\r\n\r\nThe database has been successfully updated.\r\n")) << text;
    EXPECT_EQ(text.find("long report line"), std::string::npos);

    // A run without outputs only keeps the message in Message, and no file is created.
    auto none = plainRun();
    ShowMessage(*none, "T", "X");
    writePendingMessage(*none);
    EXPECT_EQ(none->Message, "X");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // out.txt alone
}

TEST_F(HtmlOutputTest, PostPassesUseTheirOwnTemporaryFilesAndLeaveNoneBehind) {
    // Names a fixed-name pass would write through: links to a file that must not change.
    const std::string victim = dir.file("victim");
    writeFile(victim, "keep");
    // Each fixed name becomes a symlink to victim, so a pass that wrote through one would change
    // it.
    for (const char* fixed : {"~temp.tmp", "~temp1.tmp", "~temp2.tmp"})
        ASSERT_EQ(::symlink(victim.c_str(), dir.file(fixed).c_str()), 0);

    auto a = plainRun();
    auto b = plainRun();
    a->OutputHTML = b->OutputHTML = a->OutputPlain = b->OutputPlain = true;
    a->OutputHTMLFile = dir.file("a.htm");
    a->OutputPlainFile = dir.file("a.txt");
    b->OutputHTMLFile = dir.file("b.htm");
    b->OutputPlainFile = dir.file("b.txt");
    StartReportOutput(*a);
    // Both runs are started before either ends, so their post passes overlap in one folder.
    StartReportOutput(*b);
    WriteHTML(*a, "<P>page a");
    WriteHTML(*b, "<P>page b");
    WriteRTFLine(*a, "text a\r\n");
    WriteRTFLine(*b, "text b\r\n");
    EndOutput(*a);
    EndOutput(*b);

    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_NE(readFile(dir.file("a.htm")).find("<P>page a"), std::string::npos);
    EXPECT_NE(readFile(dir.file("b.htm")).find("<P>page b"), std::string::npos);
    EXPECT_TRUE(readFile(dir.file("a.txt")).starts_with("text a\r\n"));
    EXPECT_TRUE(readFile(dir.file("b.txt")).starts_with("text b\r\n"));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 8u);  // four outputs, the victim and its three links
}

}  // namespace
}  // namespace orvasta
