/*
 * Checks AlignTextColumns against real files written through the output pipeline. The fixture's
 * finished() opens plain output into out.txt, writes raw text and closes the file, so each test
 * only runs the alignment and commitOutputs before reading the file back. The cases cover column
 * widths across two tables, multibyte cells, a bare LF line and an unterminated last line. They
 * also cover the refusal for RTF runs and for runs that never started output, and an ASCII file's
 * section list and request dates surviving the pass.
 */
#include "output/text_output.h"

#include <gtest/gtest.h>

#include <string>

#include "output/output_file.h"
#include "output/output_frame.h"
#include "output/rtf_output.h"
#include "testing/output_test_support.h"

namespace orvasta {
namespace {

using sestral::test::readFile;
using sestral::test::writeFile;

class TextOutputTest : public test::OutputTest {
protected:
    std::string file = dir.file("out.txt");

    // A finished ASCII file holding the text, ready for the alignment pass.
    std::unique_ptr<ReportRun> finished(const std::string& text) {
        auto run = plainRun();
        run->OutputPlain = true;
        run->OutputPlainFile = file;
        // Starting the output opens the plain file that the run's RtfFile then refers to.
        EXPECT_TRUE(StartRTFOutput(*run));
        writePlainFile(*run, text);
        // The file is closed so that the alignment pass reads a finished file.
        run->RtfFile->close();
        return run;
    }
};

TEST_F(TextOutputTest, ColumnsOfEachTableTakeTheWidthOfTheirWidestCell) {
    auto run = finished(
        "  Pages  \r\n"
        "Page\tRequests\r\n"
        " /index.html \t 12\r\n"
        "/a\t1234567\r\n"
        "between the tables\r\n"
        "x\ty\tz\r\n"
        "\xC3\xBC\xC3\xBC\tw\tabcdefghijkl\r\n"
        "only two\tcells\n"
        "last line");
    ASSERT_TRUE(AlignTextColumns(*run));
    commitOutputs(*run);
    // The first column of the second table is 2 wide because the four bytes of "üü" count as two
    // characters; "z" is padded to the 12 of "abcdefghijkl".
    EXPECT_EQ(readFile(file),
              "Pages\r\n"
              "Page       \tRequests\r\n"
              "/index.html\t12      \r\n"
              "/a         \t1234567 \r\n"
              "between the tables\r\n"
              "x \ty\tz           \r\n"
              "\xC3\xBC\xC3\xBC\tw\tabcdefghijkl\r\n"
              "only two\tcells\r\n"
              "last line\r\n");
}

TEST_F(TextOutputTest, RtfFilesAndRunsWithoutAPlainFileAreLeftAlone) {
    auto rtf = finished("a\tb\r\n");
    // This test relies on TextType 1 to make the run count as RTF, so the file must stay as
    // written.
    rtf->TextType = 1;
    EXPECT_FALSE(AlignTextColumns(*rtf));
    commitOutputs(*rtf);
    EXPECT_EQ(readFile(file), "a\tb\r\n");

    writeFile(dir.file("other.txt"), "a\tbb\r\n");
    // This run never started output, so it has no plain file open and the existing file is not
    // touched.
    auto none = plainRun();
    none->OutputPlainFile = dir.file("other.txt");
    EXPECT_FALSE(AlignTextColumns(*none));
    commitOutputs(*none);
    EXPECT_EQ(readFile(dir.file("other.txt")), "a\tbb\r\n");
}

TEST_F(TextOutputTest, TheSectionListAndDatesOfAnAsciiFileAreFilledIn) {
    auto run = plainRun();
    run->OutputPlain = true;
    run->OutputPlainFile = file;
    run->SectionNames = {"", "Top", "Tab\tin name"};
    run->FirstRequestDate = Value(sestral::makeDateTime(2024, 1, 2));
    run->LastRequestDate = Value(sestral::makeDateTime(2024, 1, 9));
    run->BaseQueryReady = true;  // the report's queries read the dates
    ASSERT_TRUE(StartRTFOutput(*run));
    WriteRTFLine(*run, "Contents:<!-- Section Names -->From <!-- FirstDate --> to <!-- LastDate -->\r\n");
    WriteFooters(*run);
    ASSERT_TRUE(AlignTextColumns(*run));
    commitOutputs(*run);
    // The TAB in the section name arrives as a blank, so that line is no table row and stays
    // unpadded.
    EXPECT_TRUE(readFile(file).starts_with("Contents:\r\n"
                                           "1. Top\r\n"
                                           "2. Tab in name\r\n"
                                           "\r\n"
                                           "From Tuesday, January 2, 2024 to Tuesday, January 9, 2024\r\n"))
        << readFile(file);
}

}  // namespace
}  // namespace orvasta
