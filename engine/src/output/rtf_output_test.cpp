/*
 * Tests the RTF writer of the plain output: the font, colour and style tables built from a run's
 * format settings, the markup each item's paragraphs and table cells get, and whole documents
 * written through StartRTFOutput, WriteRTFLine, WriteFooters and commitOutputs in that order. Text
 * that looks like RTF markup must come out as literal text, which two tests check with the unrtf
 * reader when it is installed. Further tests cover a plain file that names the HTML page,
 * appending to an existing document, and the ASCII text mode.
 */
#include "output/rtf_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output_escape.h"
#include "output/output_frame.h"
#include "output/result_table_cells.h"
#include "output/rtf_table.h"
#include "testing/output_test_support.h"
#include "text_helpers.h"

namespace orvasta {
namespace {

using sestral::test::readFile;

// The tables a run with no chosen formats gets: one font, an empty colour table and eight styles,
// s1 to s8, one per format item, all in font f1.
const std::string kDefaultTables =
    "{\\fonttbl{\\f1\\froman\\fcharset0 Times New Roman;}}{\\colortbl;}{\\stylesheet"
    "{\\s1\\f1\\fs24\\cf0\\qc\\b0\\i0 StyleName0;}{\\s2\\f1\\fs28\\cf0\\qc\\b0\\i0 StyleName1;}"
    "{\\s3\\f1\\fs24\\cf0\\qc\\b\\i0 StyleName2;}{\\s4\\f1\\fs24\\cf0\\qc\\b0\\i0 StyleName3;}"
    "{\\s5\\f1\\fs24\\cf0\\qc\\b\\i0 StyleName4;}{\\s6\\f1\\fs24\\cf0\\qc\\b\\i0 StyleName5;}"
    "{\\s7\\f1\\fs24\\cf0\\ql\\b0\\i0 StyleName6;}{\\s8\\f1\\fs24\\cf0\\qr\\b0\\i0 StyleName7;}}";

class RtfOutputTest : public test::OutputTest {
protected:
    std::string file = dir.file("out.rtf");

    // Turns on the plain output as RTF (text type 1) into the fixture's file; formatted chooses
    // the run with format settings.
    std::unique_ptr<ReportRun> rtfRun(bool formatted = false) {
        auto run = formatted ? formattedRun() : plainRun();
        run->OutputPlain = true;
        run->TextType = 1;
        run->OutputPlainFile = file;
        return run;
    }

    // What a text-mode RTF reader shows for the text: every UTF-16 unit beyond ASCII as "?".
    static std::string asReaderShowsIt(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80)
                out += static_cast<char>(c);
            else if (c >= 0xF0)
                out += "??";
            else if (c >= 0xC0)
                out += "?";
        }
        return out;
    }
};

// \fs28 is half-points, so the section item is 14 points; the value item is right-aligned.
TEST_F(RtfOutputTest, TheTablesOfBuiltInFormatsNameOneFontAndNoColour) {
    auto run = rtfRun();
    EXPECT_EQ(WordConstructStyle(*run), kDefaultTables);
    EXPECT_EQ(run->RtfStyles[SectionItem].styleText, "\\f1\\fs28\\cf0\\qc\\b0\\i0");
    EXPECT_EQ(run->RtfStyles[ValueItem].alignment, "\\qr");
}

TEST_F(RtfOutputTest, ChosenColoursAndFontsAreNumberedInTheOrderTheItemsNameThem) {
    auto run = rtfRun(true);
    run->FormatNormalTextBackColor = 0x00ABCDEF;  // no back colour for normal text in RTF
    run->FormatTitleBackColor = 0x00FF0000;
    run->FormatTitleTextColor = 0x000000FF;
    run->FormatTitleFont = "Arial {Bold}";
    run->FormatTitleItalic = true;
    run->FormatLabelBackColor = 0x00FF0000;  // the title's back colour again
    run->FormatLabelFont = "(Default)";
    run->FormatLabelAlignment = 9;           // keeps the alignment of the item before it
    run->FormatValueTopAlignment = 1;

    // Red is the first colour and blue the second; the label's red reuses index 1 rather than
    // adding a third entry.
    const std::string tables = WordConstructStyle(*run);
    EXPECT_TRUE(tables.starts_with("{\\fonttbl{\\f1\\froman\\fcharset0 Times New Roman;}"
                                   "{\\f2\\froman\\fcharset0 Arial \\{Bold\\};}}"
                                   "{\\colortbl; \\red255\\green0\\blue0; \\red0\\green0\\blue255;}"))
        << tables;
    // The title's style names font 2 and text colour 2 and is italic.
    EXPECT_NE(tables.find("{\\s3\\f2\\fs24\\cf2\\qc\\b0\\i StyleName2;}"), std::string::npos) << tables;
    EXPECT_EQ(run->RtfStyles[TitleItem].backColour, 1);
    EXPECT_EQ(run->RtfStyles[LabelItem].backColour, 1);
    EXPECT_EQ(run->RtfStyles[NormalTextItem].backColour, 0);
    EXPECT_EQ(run->RtfStyles[LabelItem].alignment, "\\ql");  // from the value top before it
    // "(Default)" gives the document's default font, index 1.
    EXPECT_EQ(run->RtfStyles[LabelItem].font, 1);
}

TEST_F(RtfOutputTest, ASizeOutsideTheTableIsReportedAndGivesNoTables) {
    auto run = rtfRun(true);
    // 5 lies outside the table of sizes, so no tables are built and a diagnostic names the
    // function.
    run->FormatDescriptionSize = 5;
    EXPECT_EQ(WordConstructStyle(*run), "");
    ASSERT_FALSE(engine.diagnostics.empty());
    EXPECT_NE(engine.diagnostics.back().find("WordConstructStyle: "), std::string::npos);
}

TEST_F(RtfOutputTest, ParagraphsAndCellsCarryTheirItemsStyle) {
    auto run = rtfRun(true);
    run->FormatLabelBackColor = 0x00102030;
    WordConstructStyle(*run);
    const std::string label = "\\f1\\fs24\\cf0\\ql\\b0\\i0";
    struct Case {
        const char* text;
        int item;
        int number;
        int count;
        bool noBackground;
        std::string expected;
    };
    // An empty text becomes "(None)" and "<NO BORDER>" a blank. Cell 2 of 3 ends at 2/3 of 8640 =
    // 5760 twips, and number -1 spans the whole width. -2 gives the same edge as 2, while a count
    // of 0 or below gives a plain paragraph. \clcbpat1 shades the cell with colour 1 unless
    // noBackground is set.
    const Case cases[] = {
        {"", LabelItem, -1, -1, false, label + " (None)"},
        {"<NO BORDER>", LabelItem, -1, -1, false, label + " "},
        {"a", LabelItem, 2, 3, false, "\\clcbpat1\\cellx5760\\pard\\widctlpar\\intbl" + label + " a"},
        {"a", LabelItem, 2, 3, true, "\\cellx5760\\pard\\widctlpar\\intbl" + label + " a"},
        {"a", LabelItem, -1, 3, true, "\\cellx8640\\pard\\widctlpar\\intbl" + label + " a"},
        {"a", LabelItem, 0, 0, true, label + " a"},
        {"a", LabelItem, -2, 3, false, "\\clcbpat1\\cellx5760\\pard\\widctlpar\\intbl" + label + " a"},
        {"a", LabelItem, 2, -3, false, label + " a"},
        {"Top", SectionItem, -1, -1, false,
         "\\f1\\fs24\\cf0\\qc\\b0\\i0 \\nowidctlpar\\brdrt\\brdrdb\\brdrw15\\brsp20 \\brdrb\\brdrdb\\brdrw15\\brsp20 Top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.number) + "/" + std::to_string(c.count));
        EXPECT_EQ(RTFEscape(*run, c.text, c.item, c.number, c.count, c.noBackground), c.expected);
    }
}

TEST_F(RtfOutputTest, LogValuesStayTextInTheDocument) {
    auto run = rtfRun();
    // Starting the document writes the head and style tables the escaped cells refer to.
    ASSERT_TRUE(StartRTFOutput(*run));
    const std::string cell = RTFEscape(*run, "{\\rtf1 x}\\par \\plain <script>\r\nZ\xC3\xBCrich", LabelItem, 1, 1);
    EXPECT_EQ(cell, "\\cellx8640\\pard\\widctlpar\\intbl\\f1\\fs24\\cf0\\ql\\b0\\i0 "
                    "\\{\\\\rtf1 x\\}\\\\par \\\\plain <script>\\par Z\\u252?rich");
}

TEST_F(RtfOutputTest, AWholeDocumentHasItsHeadTablesBodyAndFooter) {
    auto run = rtfRun();
    // Only the non-empty name is listed, numbered 1.
    run->SectionNames = {"", "Top"};
    ASSERT_TRUE(StartRTFOutput(*run));
    EXPECT_TRUE(run->RtfStylesWritten);
    WriteRTFLine(*run, RTFEscape(*run, "Title", TitleItem, -1, -1) + "\\par\\pard\\plain ");
    WriteRTFLine(*run, RTFEscape(*run, "<!-- Section Names -->", NormalTextItem, -1, -1));
    WriteFooters(*run);
    commitOutputs(*run);

    // The page is 12240 twips wide with 1800-twip margins on both sides, leaving 12240 - 3600 =
    // 8640 twips of text width.
    EXPECT_EQ(readFile(file),
              "{\\rtf1\\ansi \\deff4\\deflang1033\r\n" + kDefaultTables +
                  "\\paperw12240\\paperh15840\\margl1800\\margr1800\r\n"
                  "\\f1\\fs24\\cf0\\qc\\b\\i0 Title\\par\\pard\\plain "
                  "\\f1\\fs24\\cf0\\qc\\b0\\i0 \\par\\pard\\plain \\f1\\fs24\\cf0\\qc\\b0\\i0  1. Top\\par\\pard\\plain "
                  "\\par\\pard\\plain \\f1\\fs24\\cf0\\qc\\b0\\i0 "
                  "Report produced by Sestral, http://www.brellick.example/sestral/\\par "
                  "Brellick Software, telephone (555) 010-4477, fax (555) 010-4478\\par}\r\n\r\n");
}

TEST_F(RtfOutputTest, AReaderShowsTheLogValuesAsTheyWere) {
    const std::vector<std::string> values = {
        "<script>alert('x')</script>",
        "{\\rtf1 injected}",
        "line \\par not a break",
        "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80",
    };
    auto run = rtfRun();
    ASSERT_TRUE(StartRTFOutput(*run));
    // Opens one table row; each escaped value is a cell of it, and unrtf separates the cells with
    // tabs.
    WriteRTFLine(*run, "\\trowd \\trgaph108\\trleft-108");
    for (std::size_t i = 0; i < values.size(); ++i)
        WriteRTFLine(*run, RTFEscape(*run, values[i], LabelItem, static_cast<int>(i) + 1,
                                     static_cast<int>(values.size())) + "\\cell ");
    WriteRTFLine(*run, "\\row\\pard\\widctlpar ");
    WriteFooters(*run);
    commitOutputs(*run);

    // The check needs an installed unrtf; without it the test is skipped rather than failed.
    const auto text = sestral::test::programOutput({"unrtf", "--nopict", "--text", file});
    if (!text) GTEST_SKIP() << "no RTF reader (unrtf) here";
    std::string row;
    for (const std::string& v : values) row += "\t" + asReaderShowsIt(v);
    EXPECT_NE(text->find(row), std::string::npos) << *text;
    EXPECT_NE(text->find("Brellick Software, telephone"), std::string::npos) << *text;
    EXPECT_NE(readFile(file).find("Z\\u252?rich \\u26481?\\u20140? \\u-10179?\\u-8704?"), std::string::npos);
}

TEST_F(RtfOutputTest, APlainFileThatIsThePageIsNotWritten) {
    auto run = rtfRun();
    run->OutputHTML = true;
    // The names differ only in case, so the plain file counts as the HTML page: nothing starts and
    // no file is created.
    run->OutputHTMLFile = dir.file("Out.RTF");
    run->OutputPlainFile = dir.file("out.rtf");
    EXPECT_FALSE(StartRTFOutput(*run));
    EXPECT_FALSE(plainOutputOpen(*run));
    // Writes and footers after the failed start must leave no file behind.
    WriteRTFLine(*run, "lost");
    WriteFooters(*run);
    commitOutputs(*run);
    EXPECT_FALSE(sestral::test::fileExists(file));
}

TEST_F(RtfOutputTest, AnAppendedReportStaysInsideTheDocument) {
    for (const char* body : {"first report", "second report"}) {
        auto run = rtfRun();
        run->AppendFile = true;
        // The second run appends to the first document, so its text must go inside the existing
        // group rather than start a second \rtf1 header.
        ASSERT_TRUE(StartRTFOutput(*run));
        WriteRTFLine(*run, RTFEscape(*run, body, NormalTextItem, -1, -1) + "\\par\\pard\\plain ");
        WriteFooters(*run);
        commitOutputs(*run);
    }
    const std::string rtf = readFile(file);
    // The document head and font table appear once each.
    EXPECT_EQ(rtf.find("{\\rtf1"), rtf.rfind("{\\rtf1"));
    EXPECT_EQ(rtf.find("{\\fonttbl"), rtf.rfind("{\\fonttbl"));
    const auto text = sestral::test::programOutput({"unrtf", "--nopict", "--text", file});
    if (!text) GTEST_SKIP() << "no RTF reader (unrtf) here";
    const std::size_t first = text->find("first report"), second = text->find("second report");
    ASSERT_NE(first, std::string::npos) << *text;
    ASSERT_NE(second, std::string::npos) << *text;
    EXPECT_LT(first, second);
}

TEST_F(RtfOutputTest, InAsciiTextTheCellsOfARowAreSeparatedByTabs) {
    auto run = rtfRun();
    // Text type 0 writes ASCII text instead of RTF.
    run->TextType = 0;
    ASSERT_TRUE(StartRTFOutput(*run));
    WriteRTFLine(*run, "a");
    WriteRTFLine(*run, "b");
    // Each line is a cell followed by a tab; "\r\n" ends the row.
    WriteRTFLine(*run, "\r\n");
    // Marks the next line as the start of a row, so it gets no tab before it.
    run->RtfRowStart = true;
    WriteRTFLine(*run, "c");
    WriteFooters(*run);
    commitOutputs(*run);
    EXPECT_EQ(readFile(file),
              "a\tb\t\r\nc\r\n\r\nReport produced by Sestral from Brellick Software, telephone (555) 010-4477, "
              "http://www.brellick.example/sestral/\r\n\r\n");
}

}  // namespace
}  // namespace orvasta
