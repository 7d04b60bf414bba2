// Shared by the output and graph tests: the test engine on a fixed date, a private folder for
// output files, and runs with or without the report's format settings. Real readers of the
// files written run through testing/child_process.h.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datetime.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"

namespace orvasta::test {

// The engine set for a report over a log database: the whole period, every request, sorted
// by hits, each output file written in its own right (LocalOutput) with the HTML page on.
inline void setReportBasics(Kestrom32& e, const std::string& databaseFile) {
    e.setDatabaseFile(databaseFile);
    e.setTimePeriod("SinceInception");
    e.setIncludeErrors(true);
    e.setAssumeOneGroup(true);
    e.setSort("Hits");
    e.setLocalOutput(true);
    e.setOutputHTML(true);
}

class OutputTest : public ::testing::Test {
protected:
    TestEngine engine{sestral::makeDateTime(2024, 3, 5, 14, 7, 9)};
    sestral::test::TempDir dir;

    // A run of RunReport's kind: built-in format defaults.
    std::unique_ptr<ReportRun> plainRun() { return engine->newLocalRun(); }

    // A run of BeginReport's kind, its format colours left unchosen.
    std::unique_ptr<ReportRun> formattedRun() {
        auto run = engine->newLocalRun();
        run->UseFormatSettings = true;
        ReportRun& r = *run;
        for (std::int32_t* back : {&r.FormatNormalTextBackColor, &r.FormatSectionBackColor, &r.FormatTitleBackColor,
                                   &r.FormatDescriptionBackColor, &r.FormatLabelTopBackColor, &r.FormatValueTopBackColor,
                                   &r.FormatLabelBackColor, &r.FormatValueBackColor})
            *back = static_cast<std::int32_t>(0x8000000F);
        for (std::int32_t* text : {&r.FormatNormalTextTextColor, &r.FormatSectionTextColor, &r.FormatTitleTextColor,
                                   &r.FormatDescriptionTextColor, &r.FormatLabelTopTextColor, &r.FormatValueTopTextColor,
                                   &r.FormatLabelTextColor, &r.FormatValueTextColor})
            *text = static_cast<std::int32_t>(0x80000012);
        for (std::int32_t* size : {&r.FormatNormalTextSize, &r.FormatSectionSize, &r.FormatTitleSize,
                                   &r.FormatDescriptionSize, &r.FormatLabelTopSize, &r.FormatValueTopSize,
                                   &r.FormatLabelSize, &r.FormatValueSize})
            *size = 2;
        return run;
    }
};

}  // namespace orvasta::test
