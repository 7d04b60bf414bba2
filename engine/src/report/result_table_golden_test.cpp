// Golden output of the table writers: two small fixed results written as an HTML page, an
// ASCII text file and an RTF document, each compared whole with a file kept beside this test
// (report/golden/). A change of output fails with the new file written to writer_golden_new/
// in the working folder; look at it, and replace the kept file when the change is meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "output/output_frame.h"
#include "query/shown_rows.h"
#include "report/result_table.h"
#include "testing/output_test_support.h"

namespace orvasta {
namespace {

using sestral::test::readFile;

std::string goldenFolder() { return std::filesystem::path(SESTRAL_ENGINE_SOURCE) / "report" / "golden"; }

ResultColumn column(std::string name, ColumnRole role = ColumnRole::Label, std::string format = {},
                    std::int16_t flags = 0) {
    return ResultColumn{std::move(name), role, std::move(format), flags};
}

// Pages with links and percentages: a group name, a repeated key, an escaped character.
QueryResult pages() {
    QueryResult r;
    r.outcome = QueryResult::Outcome::Rows;
    r.kind = "HitsByURL";
    r.title = "Pages & Groups";
    r.columns = {column("Object URL", ColumnRole::Label, "", 1 | 2),
                 column("Total Requests", ColumnRole::Requests, "#,##0"),
                 column("Percent of Requests", ColumnRole::Percent)};
    r.rows = {{Value("/index.htm"), Value(1200), Value(1200)},
              {Value("/a&b.htm"), Value(300), Value(300)},
              {Value("Docs"), Value(60), Value(60)}};
    return r;
}

// Requests per month and directory, two directories kept per month, the month shown once.
QueryResult directoriesByMonth() {
    QueryResult r;
    r.outcome = QueryResult::Outcome::Rows;
    r.kind = "HitsByDirectory";
    r.title = "Directories";
    r.columns = {column("Year_and_Month", ColumnRole::Period), column("Dir"),
                 column("Total Requests", ColumnRole::Requests, "#,##0")};
    r.rows = {{Value("1997 12"), Value("/"), Value(3)},
              {Value("1997 12"), Value("/a/"), Value(2)},
              {Value("1997 12"), Value("/b/"), Value(1)},
              {Value("1998 01"), Value("/"), Value(1)}};
    r.summarized = false;
    r.rowCap = 2;
    return r;
}

class WriterGoldenTest : public test::OutputTest {
protected:
    // Writes both results into the outputs of a run with the report's format settings and
    // compares each whole file with its kept copy.
    void expectGolden(int textType, const std::string& plainName) {
        auto run = formattedRun();
        run->ShowHits = true;
        run->ShowPercentOfHits = true;
        run->PercentTotal = 1560;
        run->DefaultDomain = "www.example.com";
        run->Grouping = "Totals";
        run->OutputHTML = true;
        run->OutputHTMLFile = dir.file("report.htm");
        run->OutputPlain = true;
        run->TextType = static_cast<std::int16_t>(textType);
        run->OutputPlainFile = dir.file(plainName);
        run->ReportTitle = "Weekly";
        StartReportOutput(*run);
        for (QueryResult r : {pages(), directoriesByMonth()}) {
            chooseShownRows(*run, r);
            r.groupNames = {"Docs"};  // as the log database would name its groups
            writeElementResult(*run, r);
        }
        EndOutput(*run);
        compare(run->OutputHTMLFile, textType == 1 ? "report-rtf.htm" : "report.htm");
        compare(run->OutputPlainFile, plainName);
    }

    void compare(const std::string& written, const std::string& kept) {
        const std::string actual = readFile(written);
        const std::string keptPath = goldenFolder() + "/" + kept;
        const std::string expected = sestral::test::fileExists(keptPath) ? readFile(keptPath) : std::string();
        if (actual == expected) return;
        std::filesystem::create_directories("writer_golden_new");
        const std::string fresh = (std::filesystem::current_path() / "writer_golden_new" / kept).string();
        sestral::test::writeFile(fresh, actual);
        ADD_FAILURE() << kept << " differs from the kept file; the new output is in " << fresh;
    }
};

TEST_F(WriterGoldenTest, HtmlPageAndAsciiText) { expectGolden(0, "report.txt"); }

TEST_F(WriterGoldenTest, HtmlPageAndRtfDocument) { expectGolden(1, "report.rtf"); }

}  // namespace
}  // namespace orvasta
