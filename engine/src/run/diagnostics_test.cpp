#include "run/diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/engine_settings.h"
#include "run/progress.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"
#include "vbdate.h"

namespace orvasta {
namespace {

using sestral::test::TempDir;

class DiagnosticsTest : public ::testing::Test {
protected:
    test::TestEngine engine{DateTime{1'700'000'000}};

    void setLog(const std::string& name) {
        engine->host().settings->write(kEngineOptionsKey, kDiagnosticsLogValue, name);
    }
};

TEST_F(DiagnosticsTest, SilentByDefault) {
    auto run = engine->newLocalRun();
    diagnose(*run, "iReport", "no such table");
    EXPECT_EQ(engine.diagnostics, (std::vector<std::string>{"iReport: no such table"}));
    EXPECT_FALSE(sestral::test::fileExists(engine.data.file("diagnostics.log")));
}

TEST_F(DiagnosticsTest, TheLogGetsStampedOneLineEntriesWithoutAnySecret) {
    setLog("diagnostics.log");
    engine->setEmailPassword("mail-secret");
    engine->setODBCLogPassword("odbc-secret");
    auto run = engine->newLocalRun();
    CopyPropsToRun(engine->properties(), *run);
    engine->setEmailPassword("changed-after-copy");

    diagnose(*run, "dbOpen", "login with mail-secret and odbc-secret failed");
    diagnose(*run, "FTPTheOutput: ftp://joe:ftp-secret@host/r.htm refused");
    engine.clock->advanceMs(61'000);
    diagnose(*run, "UpdateODBC", "ODBC;DSN=web;UID=joe;PWD=typed;\r\nSELECT 1 changed-after-copy");

    const std::string log = sestral::test::readFile(engine.data.file("diagnostics.log"));
    for (const char* secret : {"mail-secret", "odbc-secret", "ftp-secret", "typed", "changed-after-copy"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    const std::string stamp = sestral::isoDateTimeText(DateTime{1'700'000'000});
    const std::string later = sestral::isoDateTimeText(DateTime{1'700'000'061});
    EXPECT_EQ(log, stamp + " dbOpen: login with **** and **** failed\n" +
                   stamp + " FTPTheOutput: ftp://joe:****@host/r.htm refused\n" +
                   later + " UpdateODBC: ODBC;DSN=web;UID=joe;PWD=****;\\nSELECT 1 ****\n");
    EXPECT_EQ(sestral::test::fileMode(engine.data.file("diagnostics.log")), 0600);

    ASSERT_EQ(engine.diagnostics.size(), 3u);
    EXPECT_EQ(engine.diagnostics[0], "dbOpen: login with **** and **** failed") << "the host's sink gets the same text";
}

// A one-letter FTP password is masked where it stands, not as every such letter of the line.
TEST_F(DiagnosticsTest, AShortPasswordIsMaskedOnlyWhereItStands) {
    engine->setLogFile("ftp://joe:p@host/logs/access.log");
    auto run = engine->newLocalRun();
    CopyPropsToRun(engine->properties(), *run);
    diagnose(*run, "dbUpdate", "ftp://joe:p@host/logs/access.log: no answer");
    EXPECT_EQ(engine.diagnostics.back(), "dbUpdate: ftp://joe:****@host/logs/access.log: no answer");
}

TEST_F(DiagnosticsTest, AnAbsoluteLogNameIsUsedAsItStandsAndAnUnwritableOneIsSkipped) {
    TempDir elsewhere;
    setLog(elsewhere.file("engine.log"));
    engine->diagnose("iReport", "first");
    EXPECT_NE(sestral::test::readFile(elsewhere.file("engine.log")).find("iReport: first"), std::string::npos);

    setLog(engine.data.file("missing-folder/engine.log"));
    engine->diagnose("iReport", "second");  // no exception, nothing created
    EXPECT_FALSE(sestral::test::fileExists(engine.data.file("missing-folder")));
    EXPECT_EQ(engine.diagnostics.size(), 2u);
}

}  // namespace
}  // namespace orvasta
