/*
 * Tests of the table writers that drive writeElementResult through runs writing an HTML page and a
 * plain file (ASCII text or RTF), then compare what was written with expected strings. The fixture
 * fills a log database with sample visits. elements() runs real element queries against it through
 * CreateBaseQuery and DoQuery, while table() writes hand-built results after chooseShownRows has
 * picked their shown rows. finish() closes the outputs and trims the page and the ASCII file so
 * that only table text is compared. The free tests at the end check the cell helpers directly,
 * with a lone run where a helper needs one.
 */
#include "report/result_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "output/html_output.h"
#include "output/output_frame.h"
#include "output/result_table_cells.h"
#include "output/result_table_links.h"
#include "output/rtf_output.h"
#include "query/base_query.h"
#include "query/element_query.h"
#include "query/shown_rows.h"
#include "testing/output_test_support.h"
#include "testing/test_engine.h"
#include "testing/testing_log_fixture.h"

namespace orvasta {
namespace {

using sestral::test::readFile;

// What a run wrote: the page between its head and its footer, and the plain file.
struct Written {
    // The page cut to what lies after "<BODY>\r\n" and before kHtmlFooter, so the expected strings
    // hold only the tables.
    std::string html;
    // The plain file; for ASCII (TextType 0) it is cut before its "Report produced by" ending,
    // while an RTF file is kept whole and searched instead.
    std::string plain;
};

// Role Label, no format and no flags unless given; flags are a bit set, combined with | as the
// link tests do with kColumnUrls and the others.
ResultColumn column(std::string name, ColumnRole role = ColumnRole::Label, std::string format = {},
                    std::int16_t flags = 0) {
    return ResultColumn{std::move(name), role, std::move(format), flags};
}

// A Rows result whose title is its kind, so the table heading the tests expect is the kind name
// itself, e.g. "<B>HitsByURL</B>".
QueryResult result(std::string kind, std::vector<ResultColumn> columns, std::vector<std::vector<Value>> rows) {
    QueryResult r;
    r.outcome = QueryResult::Outcome::Rows;
    r.kind = kind;
    r.title = kind;
    r.columns = std::move(columns);
    r.rows = std::move(rows);
    return r;
}

// The sample visits of the test support in a log database, and runs that write a page and a
// plain file from it (built-in formats, as a whole-report run has them).
struct ResultTableTest : ::testing::Test {
    // The sample visits go into the log database before any run opens it, so every element query
    // sees the same data.
    ResultTableTest() { test::addSampleVisits(fixture); }

    // Each call bumps files, so every run writes fresh files (r1.htm with r1.txt or r1.rtf, then
    // r2...) and no run reads another's output. All request types are included and one group is
    // assumed, so the queries count every sample request. StartReportOutput is called here, so the
    // setters that elements() and table() apply change a run whose files are already open.
    std::unique_ptr<ReportRun> newRun(int textType) {
        auto run = rig.newRun();
        run->DatabaseFile = fixture.path();
        run->TimePeriod = "SinceInception";
        run->IncludePages = run->IncludeGraphics = run->IncludeAudio = run->IncludeVideo = true;
        run->IncludeApplications = run->IncludeJava = run->IncludeDownloads = run->IncludeOther = true;
        run->IncludeErrors = true;
        run->AssumeOneGroup = true;
        run->Sort = "Hits";
        run->Grouping = "Totals";
        run->ShowHits = true;
        run->OutputHTML = true;
        run->OutputHTMLFile = dir.file("r" + std::to_string(++files) + ".htm");
        run->OutputPlain = true;
        run->TextType = static_cast<std::int16_t>(textType);
        run->OutputPlainFile = dir.file("r" + std::to_string(files) + (textType == 1 ? ".rtf" : ".txt"));
        StartReportOutput(*run);
        return run;
    }

    // The element queries of the kinds, one after the other in one run.
    Written elements(int textType, const std::vector<std::pair<std::string, std::function<void(ReportRun&)>>>& kinds) {
        // All kinds share this one run, so each setter's changes persist into later kinds; that is
        // why the TotalHits setter puts Grouping back to "Totals" after HitsByURL set "Monthly".
        auto run = newRun(textType);
        for (const auto& [kind, set] : kinds) {
            if (set) set(*run);
            // The base query is built once, on the first kind that finds it missing; a failure is
            // reported with the run's message but the loop still goes on to DoQuery.
            if (!run->BaseQueryReady) {
                EXPECT_TRUE(CreateBaseQuery(*run)) << run->Message;
            }
            // The kind is passed as both the query's kind and its title, so titles match the kind
            // names in the expected text.
            writeElementResult(*run, DoQuery(*run, kind, kind));
        }
        return finish(*run);
    }

    // A result written by a run without a log database, its shown rows chosen as the query
    // step chooses them.
    Written table(const QueryResult& r, int textType = 0, const std::function<void(ReportRun&)>& set = {}) {
        // The setter runs before chooseShownRows, because the row choice reads run settings such
        // as MaxResults in the percent-limit case.
        auto run = newRun(textType);
        if (set) set(*run);
        // chooseShownRows changes the result it is given, so it works on a copy; the caller's
        // result stays as built and can be reused, as percentRow is by three cases.
        QueryResult shown = r;
        chooseShownRows(*run, shown);
        writeElementResult(*run, shown);
        return finish(*run);
    }

    // EndOutput comes first so that both files are complete before they are read.
    Written finish(ReportRun& run) {
        EndOutput(run);
        std::string html = readFile(run.OutputHTMLFile);
        const std::size_t body = html.find("<BODY>\r\n");
        const std::size_t footer = html.find(kHtmlFooter);
        // 8 is the length of "<BODY>\r\n", so the cut starts just after the body tag and stops
        // right before the footer.
        html = html.substr(body + 8, footer - body - 8);
        std::string plain = readFile(run.OutputPlainFile);
        if (run.TextType == 0) plain = plain.substr(0, plain.find("\r\n\r\nReport produced by"));
        return {html, plain};
    }

    // Declared before fixture and rig, which build their paths from it; members are built in
    // declaration order, so moving dir below them would use it before it exists.
    sestral::test::TempDir dir;
    test::LogFixture fixture{dir.file("log.qxd")};
    test::ReportRig rig{fixture.path()};
    // Counts the runs of one test so that file names never repeat.
    int files = 0;
};

void directoriesWithPercent(ReportRun& r) {
    r.ShowPercentOfHits = true;
    r.PrintDescriptions = true;
    r.description = "Where <things> are";
    r.DefaultDomain = "www.example.com";
}

// Seven requests fall into two directories: 4 of 7 shows as 57.1% and 3 of 7 as 42.9%. The title
// spans all three columns, and "<" and ">" in the description become entities.
TEST_F(ResultTableTest, HtmlTableOfDirectoriesWithLinksAndPercentages) {
    const Written w = elements(0, {{"HitsByDirectory", directoriesWithPercent}});
    EXPECT_EQ(w.html,
              "<P>\r\n"
              "<CENTER><TABLE CELLPADDING=7 BORDER=1 Width=80%>\r\n"
              "<TR><TH COLSPAN=3 ALIGN=\"CENTER\"><B>HitsByDirectory</B>\r\n"
              "</TH></TR>\r\n"
              "<TR><TD COLSPAN=3 ALIGN=\"CENTER\">Where &lt;things&gt; are</TD></TR>\r\n"
              "<TR>\r\n"
              "<TD ALIGN=\"CENTER\"><B>Dir</B></TD>\r\n"
              "<TD ALIGN=\"CENTER\"><B>Total Requests</B></TD>\r\n"
              "<TD ALIGN=\"CENTER\"><B>Percent of Requests</B></TD>\r\n"
              "</TR>\r\n"
              "<TR>\r\n"
              "<TD ALIGN=\"LEFT\"><A HREF=\"http://www.example.com/\">/</A></TD>\r\n"
              "<TD ALIGN=\"RIGHT\">4</TD>\r\n"
              "<TD ALIGN=\"RIGHT\">57.1%</TD>\r\n"
              "</TR>\r\n"
              "<TR>\r\n"
              "<TD ALIGN=\"LEFT\"><A HREF=\"http://www.example.com/docs/\">/docs/</A></TD>\r\n"
              "<TD ALIGN=\"RIGHT\">3</TD>\r\n"
              "<TD ALIGN=\"RIGHT\">42.9%</TD>\r\n"
              "</TR>\r\n"
              "</TABLE></CENTER><P>\r\n");
}

// Each ASCII column is padded to its widest text: "Year_and_Month" is 14 characters, so "December
// 1997" (13) gets one blank. A repeated month is left blank on later rows, and TotalHits, with a
// single value, writes its title and value on one line separated by a tab.
TEST_F(ResultTableTest, AsciiTablesHaveAlignedColumnsBlankRepeatedKeysAndASingleValueOnOneLine) {
    const Written w = elements(0, {{"HitsByDirectory", directoriesWithPercent},
                                   {"HitsByURL",
                                    [](ReportRun& r) {
                                        r.ShowPercentOfHits = false;
                                        r.PrintDescriptions = false;
                                        r.Grouping = "Monthly";
                                    }},
                                   {"TotalHits", [](ReportRun& r) { r.Grouping = "Totals"; }}});
    EXPECT_EQ(w.plain,
              "\r\n"
              "HitsByDirectory\r\n"
              "===============\r\n"
              "Where <things> are\r\n"
              "\r\n"
              "Dir   \tTotal Requests\tPercent of Requests\r\n"
              "---   \t--------------\t-------------------\r\n"
              "/     \t4             \t57.1%              \r\n"
              "/docs/\t3             \t42.9%              \r\n"
              "\r\n"
              "\r\n"
              "Year_and_Month\tObject URL \tTotal Requests\r\n"
              "--------------\t---------- \t--------------\r\n"
              "December 1997 \t/index.htm \t2             \r\n"
              "              \t/logo.gif  \t1             \r\n"
              "              \t/docs/a.htm\t1             \r\n"
              "January 1998  \t/index.htm \t1             \r\n"
              "              \t/docs/a.htm\t1             \r\n"
              "              \t/docs/b.htm\t1             \r\n"
              "\r\n"
              "TotalHits\t7\r\n");
}

// The last cell edge is at 8640 twips; the expected row places the two edges before it at 929 and
// 4008.
TEST_F(ResultTableTest, RtfTableCellsAndWhatAReaderMakesOfThem) {
    const Written w = elements(1, {{"HitsByDirectory", directoriesWithPercent}});
    constexpr std::string_view kBorders =
        "\\clbrdrt\\brdrs\\brdrw30 \\clbrdrl\\brdrs\\brdrw30 \\clbrdrb\\brdrs\\brdrw15 \\clbrdrr \\brdrs\\brdrw15";
    // Columns as wide as their widest words, the room left shared by their longest texts.
    const std::string row = "\\trowd \\trgaph108\\trleft-108" + std::string(kBorders) +
                            "\\cellx929\\pard\\widctlpar\\intbl\\f1\\fs24\\cf0\\ql\\b0\\i0 /\\cell " +
                            std::string(kBorders) +
                            "\\cellx4008\\pard\\widctlpar\\intbl\\f1\\fs24\\cf0\\qr\\b0\\i0 4\\cell " +
                            std::string(kBorders) +
                            "\\cellx8640\\pard\\widctlpar\\intbl\\f1\\fs24\\cf0\\qr\\b0\\i0 57.1%\\cell "
                            "\\row\\pard\\widctlpar ";
    // Searched for anywhere in the file, since the RTF file carries a document head and a closing
    // part around the table.
    EXPECT_NE(w.plain.find(row), std::string::npos) << w.plain;
    // The title and the description span the table.
    EXPECT_NE(w.plain.find("\\cellx8640\\pard\\widctlpar\\intbl\\f1\\fs24\\cf0\\qc\\b\\i0 HitsByDirectory\\cell "),
              std::string::npos);

    // The RTF is also read back with unrtf where that program is installed: each expected line
    // starts with a tab and has one tab between cells. Without the reader the rest of the test is
    // skipped, not failed.
    const std::string file = dir.file("read.rtf");
    sestral::test::writeFile(file, w.plain);
    const auto text = sestral::test::programOutput({"unrtf", "--nopict", "--text", file});
    if (!text) GTEST_SKIP() << "no RTF reader (unrtf) here";
    for (const char* line : {"\tHitsByDirectory\n", "\tWhere <things> are\n",
                             "\tDir\tTotal Requests\tPercent of Requests\n", "\t/\t4\t57.1%\n", "\t/docs/\t3\t42.9%\n"})
        EXPECT_NE(text->find(line), std::string::npos) << line << "\n" << *text;
}

// A Note result gets the head alone and its note as a one-cell row; a result with columns but no
// rows gets the kNotEnoughInformation row and no headings; a QueryResult left as built writes
// nothing in either output.
TEST_F(ResultTableTest, NotesAndEmptyResultsBecomeAMessageRow) {
    QueryResult note;
    note.outcome = QueryResult::Outcome::Note;
    note.kind = note.title = "HitsByDomain";
    note.note = "Not calculated.";
    Written w = table(note);
    EXPECT_EQ(w.html,
              "<P>\r\n<CENTER><TABLE CELLPADDING=7 BORDER=1 Width=80%>\r\n"
              "<TR><TH COLSPAN=1  ALIGN=\"CENTER\"><B>HitsByDomain</B>\r\n</TH></TR>\r\n"
              "<TR>\r\n<TD ALIGN=\"LEFT\">Not calculated.</TD>\r\n</TR>\r\n</TABLE></CENTER><P>\r\n");
    EXPECT_EQ(w.plain, "\r\n\r\nNot calculated.\r\n");

    w = table(result("HitsByURL", {column("Object URL"), column("Total Requests")}, {}));
    EXPECT_NE(w.html.find("<TD ALIGN=\"LEFT\">Not enough information to calculate.</TD>"), std::string::npos);
    EXPECT_EQ(w.html.find("Object URL"), std::string::npos) << "no headings without rows";

    QueryResult nothing;
    w = table(nothing);
    EXPECT_EQ(w.html, "");
    EXPECT_EQ(w.plain, "");
}

// Each case writes one hand-built result with its own setter, then looks for strings that must
// appear or must not appear in the page, and for strings in the plain file after its alignment
// blanks are removed.
TEST_F(ResultTableTest, CellsOfHandMadeResults) {
    struct Case {
        const char* name;
        QueryResult result;
        std::function<void(ReportRun&)> set;
        std::vector<std::string> htmlHas;
        std::vector<std::string> htmlLacks;
        std::vector<std::string> plainHas;
    };
    // Returns a setter that fixes the table total, so each percentage is value over total: 25 of
    // 200 gives 12.5%, and a total of 0 gives no percentage at all.
    auto percent = [](std::int32_t total) {
        return [total](ReportRun& r) {
            r.ShowPercentOfHits = true;
            r.PercentTotal = total;
        };
    };
    const QueryResult percentRow =
        result("HitsByURL",
               {column("Object URL"), column("Total Requests", ColumnRole::Requests, "#,##0"),
                column("Percent of Requests", ColumnRole::Percent)},
               {{Value("/a"), Value(25), Value(25)}});
    // Not summarized and capped at two rows per month: December keeps "/" and "/a/" and loses
    // "/b/", while January's single row stays.
    QueryResult byMonth = result("HitsByDirectory",
                                 {column("Year_and_Month", ColumnRole::Period), column("Dir"),
                                  column("Total Requests", ColumnRole::Requests)},
                                 {{Value("1997 12"), Value("/"), Value(3)},
                                  {Value("1997 12"), Value("/a/"), Value(2)},
                                  {Value("1997 12"), Value("/b/"), Value(1)},
                                  {Value("1998 01"), Value("/"), Value(1)}});
    byMonth.summarized = false;
    byMonth.rowCap = 2;
    // With noLabel the cap counts periods rather than rows inside one, so the first two days are
    // kept and 01/02/98 is dropped.
    QueryResult days = result("TotalHits", {column("Day", ColumnRole::Period), column("Total Requests")},
                              {{Value("12/29/97"), Value(3)}, {Value("12/30/97"), Value(1)}, {Value("01/02/98"), Value(3)}});
    days.summarized = false;
    days.noLabel = true;
    days.rowCap = 2;
    // Percentages are taken over each source's own total: /a has 3 + 1 = 4, giving 75.0% and
    // 25.0%, and /b has 2, giving 100.0%, whatever PercentTotal says.
    QueryResult jumps = result("IntersiteJumps",
                               {column("Jump From"), column("To"), column("Total Requests"),
                                column("Percent of Requests", ColumnRole::Percent)},
                               {{Value("/a"), Value("/x"), Value(3), Value(3)},
                                {Value("/a"), Value("/y"), Value(1), Value(1)},
                                {Value("/b"), Value("/z"), Value(2), Value(2)}});
    // With this percent limit and MaxResults 50, half of each group's rows are kept: /a keeps /x
    // and loses /y, and /b keeps its only row, /z.
    QueryResult jumpsByPercent = jumps;
    jumpsByPercent.percentLimit = " PERCENT ";
    // The row key is Null and the cell 0.25 carries the "0.0%" format; crosstabRowColumn names the
    // row-total column. The expected page shows the key as "<BR>", the cell as 25.0% and the title
    // as "Crosstab- Requests".
    QueryResult crosstab = result("Crosstab",
                                  {column("Browser"), column("Browser Total", ColumnRole::RowTotal),
                                   column("1997 12", ColumnRole::Cell, "0.0%")},
                                  {{Value::null(), Value(4), Value(0.25)}});
    crosstab.crosstabRowColumn = "Browser Total";
    // 120 characters without blanks break after 50 and 100, leaving pieces of 50, 50 and 20
    // characters.
    const std::string longLabel(120, 'x');

    const Case cases[] = {
        {"25 of 200 is 12.5 percent", percentRow, percent(200), {"<TD ALIGN=\"RIGHT\">12.5%</TD>"}, {}, {"12.5%"}},
        {"a total of 0 gives no percentage",
         percentRow,
         percent(0),
         {"<TD ALIGN=\"LEFT\">(None)</TD>\r\n</TR>"},
         {"%</TD>"},
         {"/a\t25\t\r\n"}},
        {"a single value is a narrow table of title and value",
         result("TotalHits", {column("Total Requests", ColumnRole::Requests, "#,##0")}, {{Value(1234)}}),
         {},
         {"<CENTER><TABLE CELLPADDING=7 BORDER=0 Width=40%>\r\n<TR>\r\n<TD ALIGN=\"LEFT\">TotalHits</TD>\r\n"
          "<TD ALIGN=\"RIGHT\">1,234</TD>\r\n</TR>"},
         {"<TH"},
         {"\r\nTotalHits\t1,234\r\n"}},
        {"unless it is always shown as a table",
         result("TotalHits", {column("Total Requests", ColumnRole::Requests, "#,##0")}, {{Value(1234)}}),
         [](ReportRun& r) { r.AlwaysShowAsTable = true; },
         {"<TR><TH COLSPAN=1 ALIGN=\"CENTER\"><B>TotalHits</B>\r\n</TH></TR>\r\n<TR>\r\n<TD ALIGN=\"RIGHT\">1,234</TD>"},
         {"Width=40%"},
         {"\r\n1,234\r\n"}},
        {"a Session column is never shown in the page",
         result("HitsByURL", {column("Object URL"), column("Session"), column("Total Requests")},
                {{Value("/a"), Value(17), Value(2)}}),
         {},
         {"<TD ALIGN=\"LEFT\">/a</TD>\r\n<TD ALIGN=\"RIGHT\">2</TD>"},
         {"Session", "17"},
         {"/a\t17\t2"}},
        {"a long label without blanks breaks after 50 and 100 characters",
         result("HitsByURL", {column("Object URL"), column("Total Requests")}, {{Value(longLabel), Value(1)}}),
         {},
         {"<TD ALIGN=\"LEFT\">" + longLabel.substr(0, 50) + "<BR>" + longLabel.substr(0, 50) + "<BR>" +
          longLabel.substr(0, 20) + "</TD>"},
         {},
         {longLabel}},
        {"Null shows (None) in the page and a blank in the plain file",
         result("Clients", {column("Browser"), column("Total Requests")}, {{Value::null(), Value(2)}}),
         {},
         {"<TD ALIGN=\"LEFT\">(None)</TD>"},
         {},
         {"\r\n\t2\r\n"}},
        {"font sizes at the ends of their range come out as written",
         percentRow,
         [](ReportRun& r) {
             // An HTML font size is the setting plus one, computed without wrapping: INT32 max
             // becomes 2147483648 and INT32 min becomes -2147483647.
             r.UseFormatSettings = true;
             r.FormatLabelSize = std::numeric_limits<std::int32_t>::max();
             r.FormatValueSize = std::numeric_limits<std::int32_t>::min();
         },
         {"<FONT SIZE=2147483648 COLOR=\"#000000\">/a<", "<FONT SIZE=-2147483647 COLOR=\"#000000\">25<"},
         {},
         {}},
        {"repeated keys are blank and the group limit counts rows of each group",
         byMonth,
         {},
         {"<TD ALIGN=\"LEFT\">December 1997</TD>\r\n<TD ALIGN=\"LEFT\">/</TD>",
          "<TD ALIGN=\"LEFT\"></TD>\r\n<TD ALIGN=\"LEFT\">/a/</TD>", "<TD ALIGN=\"LEFT\">January 1998</TD>"},
         {"/b/"},
         {}},
        {"a limit that counts groups counts periods",
         days,
         {},
         {"12/29/97", "12/30/97"},
         {"01/02/98"},
         {}},
        {"jumps are percentages of each source's own total",
         jumps,
         percent(6),
         {"/x</TD>\r\n<TD ALIGN=\"RIGHT\">3</TD>\r\n<TD ALIGN=\"RIGHT\">75.0%</TD>",
          "/y</TD>\r\n<TD ALIGN=\"RIGHT\">1</TD>\r\n<TD ALIGN=\"RIGHT\">25.0%</TD>",
          "/z</TD>\r\n<TD ALIGN=\"RIGHT\">2</TD>\r\n<TD ALIGN=\"RIGHT\">100.0%</TD>"},
         {},
         {}},
        {"a percent limit keeps that share of each group's rows",
         jumpsByPercent,
         [](ReportRun& r) {
             r.ShowPercentOfHits = true;
             r.MaxResults = 50;
         },
         {"/x", "/z"},
         {"/y"},
         {}},
        {"crosstab keys show Null as an empty line and the title says what the cells hold",
         crosstab,
         {},
         {"<TD ALIGN=\"LEFT\"><BR></TD>", "<TD ALIGN=\"RIGHT\">25.0%</TD>", "<B>Crosstab- Requests</B>"},
         {},
         {}},
    };
    // SCOPED_TRACE puts the case name into every failure message raised inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = table(c.result, 0, c.set);
        for (const std::string& s : c.htmlHas) EXPECT_NE(w.html.find(s), std::string::npos) << s << "\n" << w.html;
        for (const std::string& s : c.htmlLacks) EXPECT_EQ(w.html.find(s), std::string::npos) << s << "\n" << w.html;
        // The plain file's cells without the blanks that align them.
        std::string plain = w.plain;
        // Blanks before each tab or line end are removed one at a time until none are left, so a
        // padded cell such as "25" followed by blanks and a tab reduces to "25\t".
        for (const char* end : {"\t", "\r\n"})
            for (std::size_t at; (at = plain.find(std::string(" ") + end)) != std::string::npos;) plain.erase(at, 1);
        for (const std::string& s : c.plainHas) EXPECT_NE(plain.find(s), std::string::npos) << s << "\n" << plain;
    }
}

// The home page then has three requests on two Mondays, giving an average of 3 / 2 = 1.5. The
// logo's one Monday request gives 1 / 2 = 0.5, and Tuesday's single day gives 1 / 1 = 1.0.
TEST_F(ResultTableTest, AveragesOfConsolidatedRowsDivideByTheDaysOfTheirLabel) {
    // A second Monday with two more requests for the home page: three on two Mondays.
    for (const char* date : {"1998-01-05 10:00:00", "1998-01-05 11:00:00"}) {
        test::Request r;
        r.date = date;
        fixture.add(r);
    }
    const Written w = elements(0, {{"HitsByURL", [](ReportRun& r) {
                                        r.Grouping = "Weekday";
                                        r.ShowAverageHits = true;
                                    }}});
    EXPECT_NE(w.plain.find("2 - Monday \t/index.htm \t3             \t1.5"), std::string::npos) << w.plain;
    EXPECT_NE(w.plain.find("           \t/logo.gif  \t1             \t0.5"), std::string::npos) << w.plain;
    EXPECT_NE(w.plain.find("3 - Tuesday\t/index.htm \t1             \t1.0"), std::string::npos) << w.plain;
}

TEST_F(ResultTableTest, LogValuesAreEscapedForEachMedium) {
    test::Request r;
    r.date = "1998-01-03 12:00:00";
    // One URL holds HTML markup, RTF braces and a backslash, double quotes and a two-byte UTF-8
    // character, so each medium's escaping is exercised at once.
    r.url = "/x<script>alert(1)</script>{a}\\par \"caf\xc3\xa9\".htm";
    r.directory = "/";
    fixture.add(r);
    // The URL filter "/x*" keeps only this request's URL, and the domain makes its cell a link.
    auto onlyTheOddUrl = [](ReportRun& run) {
        run.URL = "/x*";
        run.DefaultDomain = "www.example.com";
    };
    // In the page, "<", ">" and double quotes become entities in both the link target and its
    // text, while braces and the backslash stay as written.
    const Written html = elements(0, {{"HitsByURL", onlyTheOddUrl}});
    EXPECT_EQ(html.html.find("<script>"), std::string::npos) << html.html;
    EXPECT_NE(html.html.find("<A HREF=\"http://www.example.com/x&lt;script&gt;alert(1)&lt;/script&gt;{a}\\par "
                             "&quot;caf\xc3\xa9&quot;.htm\">/x&lt;script&gt;alert(1)&lt;/script&gt;{a}\\par "
                             "&quot;caf\xc3\xa9&quot;.htm</A>"),
              std::string::npos)
        << html.html;

    const Written rtf = elements(1, {{"HitsByURL", onlyTheOddUrl}});
    EXPECT_NE(rtf.plain.find("/x<script>alert(1)</script>\\{a\\}\\\\par \"caf\\u233?\".htm\\cell "), std::string::npos)
        << rtf.plain;
    const std::string file = dir.file("odd.rtf");
    sestral::test::writeFile(file, rtf.plain);
    const auto text = sestral::test::programOutput({"unrtf", "--nopict", "--text", file});
    if (!text) GTEST_SKIP() << "no RTF reader (unrtf) here";
    // The reader's text form shows characters beyond ASCII as "?".
    EXPECT_NE(text->find("/x<script>alert(1)</script>{a}\\par \"caf?\".htm\t1"), std::string::npos) << *text;
}

// Column names match without case ("week", "Year_And_Month"). "1997 52" gives the week's first
// day, 12/21/1997. Day_of_Month is not a period name, so its value shows as it stands; Null gives
// "" and the integer 7 gives "7".
TEST(GetPeriodLabel, NamesWeeksAndMonthsOfTheirColumns) {
    struct Case {
        Value value;
        const char* column;
        const char* label;
    };
    const Case cases[] = {
        {Value("1997 52"), "Year_and_Week", "Week of 12/21/1997"},
        {Value("23"), "week", "Week 23"},
        {Value("1997 05"), "Year_And_Month", "May 1997"},
        {Value("05"), "Month", "May"},
        {Value("05"), "Day_of_Month", "05"},
        {Value::null(), "Week", ""},
        {Value(7), "Total Requests", "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetPeriodLabel(c.value, c.column), c.label) << c.column;
}

TEST(HtmlBrokenText, BreaksAreCountedOnTheTextAndPutInBeforeEscaping) {
    // The 50-character limit is counted on the raw text before escaping: 60 "&" give 50 "&amp;", a
    // break, then the last 10.
    const std::string amps(60, '&');
    std::string escaped;
    for (int i = 0; i < 50; ++i) escaped += "&amp;";
    EXPECT_EQ(htmlBrokenText(amps, 50), escaped + "<BR>&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;");

    // Characters, not bytes; blanks end a run; every long run breaks; line breaks stay breaks.
    const std::string e50 = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "\xc3\xa9";
        return s;
    }();
    // Fifty two-byte characters count as 50, so the break comes only before the "x"; a blank
    // starts a new count, so two such runs split by a blank get no break; in "ab cdefg" with limit
    // 3 the count restarts after the blank and breaks after "cde"; a limit of 0 adds no length
    // breaks, yet "\r\n" still becomes "<BR>".
    EXPECT_EQ(htmlBrokenText(e50 + "x", 50), e50 + "<BR>x");
    EXPECT_EQ(htmlBrokenText(e50 + " " + e50, 50), e50 + " " + e50);
    EXPECT_EQ(htmlBrokenText("ab cdefg", 3), "ab cde<BR>fg");
    EXPECT_EQ(htmlBrokenText("a\r\nb<", 0), "a<BR>b&lt;");

    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    // Plain output keeps the text as it is; for HTML, the true case escapes the text without
    // breaks, and the false case also breaks it every 2 characters.
    EXPECT_EQ(AppendLinkLine(run, "abcd<", false, kPlainOutputKind, 2), "abcd<");
    EXPECT_EQ(AppendLinkLine(run, "abcd<", true, kHtmlOutputKind, 2), "abcd&lt;");
    EXPECT_EQ(AppendLinkLine(run, "abcd<", false, kHtmlOutputKind, 2), "ab<BR>cd<BR>&lt;");
}

TEST(FormatHTMLText, ChosenFormatsBecomeAttributesAndTags) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    run.UseFormatSettings = true;
    run.FormatLabelAlignment = 0;
    run.FormatLabelBackColor = 0x00FFEEDD;
    run.FormatLabelTextColor = 0x00112233;
    run.FormatLabelFont = "Arial \"Narrow\"";
    run.FormatLabelSize = 3;
    run.FormatLabelBold = true;
    run.FormatLabelItalic = true;
    EXPECT_EQ(FormatHTMLText(run, "a<b", LabelItem),
              " BGCOLOR=\"#FFEEDD\" ALIGN=\"LEFT\"><FONT FACE=\"Arial &quot;Narrow&quot;\" SIZE=4 "
              "COLOR=\"#112233\"><B><I>a&lt;b</I></B></FONT>");
    // With the fourth argument true the output starts at ALIGN without the background color; with
    // the fifth true only the cell attributes come out, with no text.
    EXPECT_EQ(FormatHTMLText(run, "", LabelItem, true).substr(0, 17), " ALIGN=\"LEFT\"><FO");
    EXPECT_EQ(FormatHTMLText(run, "x", LabelItem, false, true), " BGCOLOR=\"#FFEEDD\" ALIGN=\"LEFT\"");

    run.FormatValueAlignment = 3;
    run.FormatValueBackColor = static_cast<std::int32_t>(0x8000000F);
    run.FormatValueTextColor = static_cast<std::int32_t>(0x80000012);
    run.FormatValueSize = 2;
    // With these colors and size, a value gets only its alignment (3 gives CENTER); empty text
    // shows "(None)", and "<NO BORDER>" leaves nothing after the tag's end.
    EXPECT_EQ(FormatHTMLText(run, "", ValueItem), " ALIGN=\"CENTER\">(None)");
    EXPECT_EQ(FormatHTMLText(run, "<NO BORDER>", ValueItem), " ALIGN=\"CENTER\">");
}

TEST(TitleAndLink, UrlCellsBecomeLinksExceptGroupNames) {
    test::LoneRun lone_run;
    ReportRun& run = lone_run.run;
    QueryResult result;
    // Column numbers in the cases count from 1, so column 1 here is "URL" with kColumnUrls and
    // kColumnTitles.
    result.columns = {column("URL"), column("Path"), column("Source"), column("Total Requests")};
    result.columns[0].flags = kColumnUrls | kColumnTitles;
    result.columns[1].flags = kColumnUrls | kColumnTitles | kColumnStepNumbers;
    result.columns[2].flags = kColumnUrls | kColumnNoDomain;
    // "Home Page" is linked to the site root, while "docs" and the "From a file" text are shown
    // without a link.
    result.groupNames = {"Docs", "Home Page"};
    struct Case {
        int column;
        const char* text;
        int kind;
        const char* element;
        const char* shown;
    };
    // Each line of a step-numbered cell gets its own link, joined by "<BR>". With kColumnNoDomain
    // a relative path stays text and a full URL is linked as is. A column without flags gives its
    // text unescaped.
    const Case cases[] = {
        {1, "/a&b.htm", kHtmlOutputKind, "HitsByURL", "<A HREF=\"http://site/a&amp;b.htm\">/a&amp;b.htm</A>"},
        {1, "/a&b.htm", kPlainOutputKind, "HitsByURL", "/a&b.htm"},
        {1, "docs", kHtmlOutputKind, "HitsByURL", "docs"},
        {1, "Home Page", kHtmlOutputKind, "HitsByURL", "<A HREF=\"http://site/\">Home Page</A>"},
        {1, "From a file (e.g. a bookmark)", kHtmlOutputKind, "HitsByURL", "From a file (e.g. a bookmark)"},
        {2, "1. /a\r\n2. /b", kHtmlOutputKind, "PathToPages",
         "<A HREF=\"http://site/a\">1. /a</A><BR><A HREF=\"http://site/b\">2. /b</A>"},
        {2, "1. /a\r\n2. /b", kPlainOutputKind, "PathToPages", "1. /a\r\n2. /b"},
        {3, "/a", kHtmlOutputKind, "TopReferrers", "/a"},
        {3, "http://other/a", kHtmlOutputKind, "TopReferrers", "<A HREF=\"http://other/a\">http://other/a</A>"},
        {4, "/a<", kHtmlOutputKind, "HitsByURL", "/a<"},  // no flags: the text as it stands
    };
    for (const Case& c : cases) {
        result.kind = c.element;
        EXPECT_EQ(TitleAndLink(run, result, c.column, "site", c.text, true, false, c.kind), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace orvasta
