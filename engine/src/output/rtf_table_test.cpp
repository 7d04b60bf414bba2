#include "output/rtf_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output_frame.h"
#include "output/result_table_cells.h"
#include "output/rtf_output.h"
#include "testing/output_test_support.h"

namespace orvasta {
namespace {

using Column = OutputRun::RtfTableColumn;

// The right edges of a table's columns, from what each column's cells need: its widest
// number, heading of one word, word of another heading, cell of one word, word of a longer
// text, and its longest text.
TEST(RtfColumnEdges, NumbersHeadingsAndSingleWordsKeepTheirWidthTextsOfSeveralWordsWrap) {
    const Column number{2000, 2000, 2000, 2000, 2000, 2000};
    const Column bigNumber{2200, 2200, 2200, 2200, 2200, 2200};
    const struct {
        const char* name;
        std::vector<Column> columns;
        std::vector<int> edges;
    } cases[] = {
        {"every text on one line: the rest evenly", {{0, 0, 0, 1000, 1000, 1000}, {0, 0, 0, 1000, 1000, 1000}},
         {4320, 8640}},
        {"the rest to the longer texts",
         {{0, 0, 0, 0, 1000, 2000}, {0, 0, 0, 1000, 1000, 4000}, {0, 0, 0, 1000, 1000, 1000}},
         {2410, 7640, 8640}},
        {"a long text beside numbers wraps between its words", {{0, 0, 0, 1200, 3000, 20000}, number, bigNumber},
         {4440, 6440, 8640}},
        {"a word too long for the room left wraps too", {{0, 0, 0, 1200, 6000, 20000}, number, bigNumber},
         {4440, 6440, 8640}},
        {"a cell of one word too long for any room breaks, the numbers stay",
         {{0, 0, 0, 15000, 15000, 15000}, number, bigNumber},
         {4440, 6440, 8640}},
        {"the columns that lack least keep their words, the longest texts share the rest",
         {{0, 0, 0, 1000, 1500, 5000}, {0, 0, 0, 1000, 6000, 9000}, {0, 0, 0, 1000, 6000, 9000}, number},
         {1500, 4070, 6640, 8640}},
        {"one-word cells keep their width before the words of texts do",
         {{0, 0, 0, 3000, 3000, 3000}, {0, 0, 0, 1000, 4000, 9000}, number},
         {3000, 6640, 8640}},
        {"the words of headings keep their width before long one-word cells do",
         {{0, 1200, 1200, 15000, 15000, 15000},
          {1500, 1700, 1700, 1700, 1700, 1700},
          {1000, 0, 1800, 1000, 1800, 3600}},
         {5140, 6840, 8640}},
        {"numbers that need more than the text width make the table wider",
         {{0, 0, 0, 0, 3000, 9000}, number, number, number, number, bigNumber},
         {1440, 3440, 5440, 7440, 9440, 11640}},
    };
    for (const auto& c : cases) EXPECT_EQ(rtfColumnEdges(c.columns, kRtfTextWidth), c.edges) << c.name;
}

TEST(RtfCellWidth, WiderLettersForFontsAReaderMayLackAndFixedPitchFonts) {
    const struct {
        const char* font;
        RtfLetters letters;
    } fonts[] = {
        {"", RtfLetters::Usual},          {"Arial", RtfLetters::Usual},      {"times new roman", RtfLetters::Usual},
        {"Verdana", RtfLetters::Wide},    {"DejaVu Sans", RtfLetters::Wide}, {"Courier New", RtfLetters::Fixed},
        {"DejaVu Sans Mono", RtfLetters::Fixed},
    };
    for (const auto& f : fonts) EXPECT_EQ(rtfLettersOf(f.font), f.letters) << f.font;

    // A number in the usual letters is as wide as in a sans font's digits (a serif font's are
    // narrower); wide letters are wider still, and a fixed-pitch font's narrow letters too.
    EXPECT_EQ(rtfTextTwips("16,743,987,681", 12, false), 1668);  // 11 digits of 556, 3 commas of 278
    EXPECT_GT(rtfTextTwips("16,743,987,681", 12, false, RtfLetters::Wide), rtfTextTwips("16,743,987,681", 12, false));
    EXPECT_GT(rtfTextTwips("ill", 12, false, RtfLetters::Fixed), rtfTextTwips("ill", 12, false, RtfLetters::Wide));
    EXPECT_GT(rtfTextTwips("Total", 12, true), rtfTextTwips("Total", 12, false));
    EXPECT_GT(rtfCellTwips("Total", 12, false), rtfTextTwips("Total", 12, false) + 216);

    for (const char* text : {"16,743,987,681", "45.0%", "-3", "1,234.5"}) EXPECT_TRUE(rtfNumberText(text)) << text;
    for (const char* text : {"", "%", "11/01/26", "(None)", "12 345"}) EXPECT_FALSE(rtfNumberText(text)) << text;
}

class RtfTableTest : public test::OutputTest {
protected:
    std::string file = dir.file("table.rtf");

    // A run of the report's kind in the font given (every item), writing RTF.
    std::unique_ptr<ReportRun> rtfRun(const std::string& font) {
        auto run = formattedRun();
        ReportRun& r = *run;
        for (std::string* f : {&r.FormatNormalTextFont, &r.FormatSectionFont, &r.FormatTitleFont, &r.FormatDescriptionFont,
                               &r.FormatLabelTopFont, &r.FormatValueTopFont, &r.FormatLabelFont, &r.FormatValueFont})
            *f = font;
        r.FormatLabelTopBold = r.FormatValueTopBold = true;
        r.OutputPlain = true;
        r.TextType = 1;
        r.OutputPlainFile = file;
        return run;
    }

    static void row(ReportRun& run, const std::vector<std::string>& cells, int item) {
        BeginRTFRow(run);
        const int count = static_cast<int>(cells.size());
        for (int i = 0; i < count; ++i) WriteRTFCell(run, cells[static_cast<std::size_t>(i)], i + 1, count, item);
        EndRTFRow(run);
    }

    // Referring addresses: cells of one word, longer together than the text width, beside
    // numbers under headings of two and three words.
    static void writeReferrersTable(ReportRun& run) {
        BeginTextTable(run, "Top referrers", false, false);
        row(run, {"Source URL", "Total Requests", "Percent of Requests"}, ValueTopItem);
        row(run, {"http://www.example.com/", "269,378", "45.5%"}, -1);
        row(run, {"http://www.example.com/products/statistics-and-graphs/weblog-1247.html", "7,462", "1.3%"}, -1);
    }

    // A table that needs the whole text width: the agents' texts of several words beside
    // numbers, the widest of fourteen characters; with `referrers` the referrers' table too.
    static void writeFullTable(ReportRun& run, bool referrers = false) {
        BeginTextTable(run, "Browsers", false, false);
        row(run, {"Browser", "Total Requests", "Percent of Requests", "Total Bytes", "Visits"}, LabelTopItem);
        row(run,
            {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
             "Safari/537.36",
             "1,060,000", "45.0%", "16,743,987,681", "55,548"},
            -1);
        row(run, {"Lynx/2.8.9rel.1 libwww-FM/2.14", "10,991", "1.0%", "173,604,215", "1,208"}, -1);
        if (referrers) writeReferrersTable(run);
        WriteFooters(run);
        commitOutputs(run);
    }

    std::vector<int> edgesWritten() const {
        const std::string text = sestral::test::readFile(file);
        std::vector<int> edges;
        for (std::size_t at = text.find("\\cellx"); at != std::string::npos; at = text.find("\\cellx", at + 1))
            edges.push_back(std::stoi(text.substr(at + 6)));
        return edges;
    }
};

// The table fills the text width; the number columns are as wide as their numbers in the
// letters of the font the cells use, the agents' column wraps. In the wider letters of a
// font the reader lacks, the words of the headings still fit.
TEST_F(RtfTableTest, ATableThatNeedsTheWholeWidthKeepsItsNumbersWhole) {
    for (const char* font : {"Arial", "Verdana"}) {
        SCOPED_TRACE(font);
        auto run = rtfRun(font);
        ASSERT_TRUE(StartRTFOutput(*run));
        writeFullTable(*run);
        const std::vector<int> edges = edgesWritten();
        ASSERT_EQ(edges.size(), 15u);
        EXPECT_EQ(edges[4], kRtfTextWidth);
        EXPECT_EQ(edges[9], edges[4]) << "the rows agree";
        const RtfLetters letters = rtfLettersOf(font);
        EXPECT_GE(edges[1] - edges[0], rtfCellTwips("1,060,000", 12, false, letters));
        EXPECT_GE(edges[2] - edges[1], rtfCellTwips("Requests", 12, true, letters));
        EXPECT_GE(edges[3] - edges[2], rtfCellTwips("16,743,987,681", 12, false, letters));
        EXPECT_GE(edges[4] - edges[3], rtfCellTwips("55,548", 12, false, letters));
        EXPECT_LT(edges[0], rtfCellTwips("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", 12, false, letters))
            << "the agents wrap";
    }
}

// Headings of one word are never split; when they do not all fit beside each other, the
// heading of several words wraps.
TEST_F(RtfTableTest, HeadingsOfOneWordKeepTheirWidthAHeadingOfSeveralWordsWraps) {
    auto run = rtfRun("");
    ASSERT_TRUE(StartRTFOutput(*run));
    const std::vector<std::string> heads = {"HTTPStatus", "Monday", "Wednesday", "Thursday", "Saturday", "Total Requests"};
    const int count = static_cast<int>(heads.size());
    BeginTextTable(*run, "Status", false, false);
    BeginRTFRow(*run);
    WriteRTFCell(*run, "Status by weekday", -1, count, TitleItem);
    EndRTFRow(*run);
    row(*run, heads, LabelTopItem);
    row(*run, {"200", "1,000", "2,000", "3,000", "4,000", "10,000"}, -1);
    WriteFooters(*run);
    commitOutputs(*run);

    const std::vector<int> edges = edgesWritten();
    ASSERT_EQ(edges.size(), 1u + 2 * heads.size());
    EXPECT_EQ(edges[0], kRtfTextWidth) << "the title spans the table";
    int left = 0;
    for (int i = 0; i < count; ++i) {
        const int edge = edges[1 + static_cast<std::size_t>(i)];
        EXPECT_EQ(edges[1 + static_cast<std::size_t>(count + i)], edge) << "the rows agree";
        const int width = edge - left;
        if (i < count - 1)
            EXPECT_GE(width, rtfCellTwips(heads[static_cast<std::size_t>(i)], 12, true)) << heads[static_cast<std::size_t>(i)];
        else
            EXPECT_LT(width, rtfCellTwips("Requests", 12, true)) << "wraps";
        EXPECT_GE(width, rtfCellTwips("10,000", 12, false));
        left = edge;
    }
    EXPECT_EQ(left, kRtfTextWidth);
}

// A column of long addresses, cells of one word, gives way to the headings beside it: their
// words stay whole and the addresses break.
TEST_F(RtfTableTest, HeadingWordsKeepTheirWidthBesideLongAddresses) {
    auto run = rtfRun("Arial");
    ASSERT_TRUE(StartRTFOutput(*run));
    writeReferrersTable(*run);
    WriteFooters(*run);
    commitOutputs(*run);

    const std::vector<int> edges = edgesWritten();
    ASSERT_EQ(edges.size(), 9u);
    EXPECT_EQ(edges[8], kRtfTextWidth);
    EXPECT_LT(edges[0], rtfCellTwips("http://www.example.com/products/statistics-and-graphs/weblog-1247.html", 12, false))
        << "the address breaks";
    EXPECT_GE(edges[1] - edges[0], rtfCellTwips("Requests", 12, true));
    EXPECT_GE(edges[2] - edges[1], rtfCellTwips("Requests", 12, true));
}

// The same table opened in a word processor: no number and no heading's word is broken
// across lines, in a font the reader has (Arial, shown in a font of the same widths) and in
// one it lacks (Verdana, shown in the wider font it falls back to).
TEST_F(RtfTableTest, AWordProcessorShowsEveryNumberOnOneLine) {
    for (const char* program : {"soffice", "pdftotext"})
        if (!sestral::test::programOutput({"sh", "-c", std::string("command -v ") + program}))
            GTEST_SKIP() << program << " is not installed (LibreOffice, poppler-utils): no word processor to show the RTF";
    const std::vector<std::string> fonts = {"Arial", "Verdana"};
    std::vector<std::string> convert = {"soffice", "-env:UserInstallation=file://" + dir.file("office"), "--headless",
                                        "--convert-to", "pdf", "--outdir", dir.path()};
    for (const std::string& font : fonts) {
        file = dir.file(font + ".rtf");
        auto run = rtfRun(font);
        ASSERT_TRUE(StartRTFOutput(*run));
        writeFullTable(*run, true);
        convert.push_back(file);
    }
    ASSERT_TRUE(sestral::test::programOutput(convert));
    for (const std::string& font : fonts) {
        SCOPED_TRACE(font);
        const auto text = sestral::test::programOutput({"pdftotext", "-layout", dir.file(font + ".pdf"), "-"});
        ASSERT_TRUE(text);
        const struct {
            const char* word;
            int times;
        } words[] = {{"16,743,987,681", 1}, {"173,604,215", 1}, {"1,060,000", 1}, {"55,548", 1}, {"269,378", 1},
                     {"Browser", 1},        {"Requests", 4},    {"Percent", 2},   {"Bytes", 1},   {"Visits", 1}};
        for (const auto& w : words) {
            int found = 0;
            for (std::size_t at = text->find(w.word); at != std::string::npos; at = text->find(w.word, at + 1)) ++found;
            EXPECT_EQ(found, w.times) << w.word << " is broken:\n" << *text;
        }
    }
}

}  // namespace
}  // namespace orvasta
