#include "run/diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "object/engine_factory.h"
#include "run/engine_settings.h"
#include "object/kestrom32.h"
#include "run/progress.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "vbdate.h"

namespace orvasta {
namespace {

using sestral::test::TempDir;

class DiagnosticsTest : public ::testing::Test {
protected:
    TempDir data;
    std::shared_ptr<sestral::ManualClock> clock =
        std::make_shared<sestral::ManualClock>(DateTime{1'700'000'000});
    std::vector<std::string> sink;
    std::unique_ptr<Kestrom32Impl> engine;

    void SetUp() override {
        HostContext host;
        host.dataFolder = data.path();
        host.clock = clock;
        host.diagnostics = [this](const std::string& text) { sink.push_back(text); };
        engine = std::make_unique<Kestrom32Impl>(completeHostContext(host));
    }
    void setLog(const std::string& name) {
        engine->host().settings->write(kEngineOptionsKey, kDiagnosticsLogValue, name);
    }
};

TEST_F(DiagnosticsTest, SilentByDefault) {
    auto run = engine->newLocalRun();
    DebugMsgBox(*run, "iReport", "no such table");
    EXPECT_EQ(sink, (std::vector<std::string>{"iReport: no such table"}));
    EXPECT_FALSE(sestral::test::fileExists(data.file("diagnostics.log")));
}

TEST_F(DiagnosticsTest, TheLogGetsStampedOneLineEntriesWithoutAnySecret) {
    setLog("diagnostics.log");
    engine->setEmailPassword("mail-secret");
    engine->setODBCLogPassword("odbc-secret");
    auto run = engine->newLocalRun();
    CopyPropsToRun(engine->properties(), *run);
    engine->setEmailPassword("changed-after-copy");

    DebugMsgBox(*run, "dbOpen", "login with mail-secret and odbc-secret failed");
    DebugMsgBox(*run, "FTPTheOutput: ftp://joe:ftp-secret@host/r.htm refused");
    clock->advanceMs(61'000);
    DebugMsgBox(*run, "UpdateODBC", "ODBC;DSN=web;UID=joe;PWD=typed;\r\nSELECT 1 changed-after-copy");

    const std::string log = sestral::test::readFile(data.file("diagnostics.log"));
    for (const char* secret : {"mail-secret", "odbc-secret", "ftp-secret", "typed", "changed-after-copy"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    const std::string stamp = sestral::isoDateTimeText(DateTime{1'700'000'000});
    const std::string later = sestral::isoDateTimeText(DateTime{1'700'000'061});
    EXPECT_EQ(log, stamp + " dbOpen: login with **** and **** failed\n" +
                   stamp + " FTPTheOutput: ftp://joe:****@host/r.htm refused\n" +
                   later + " UpdateODBC: ODBC;DSN=web;UID=joe;PWD=****;\\nSELECT 1 ****\n");
    EXPECT_EQ(sestral::test::fileMode(data.file("diagnostics.log")), 0600);

    ASSERT_EQ(sink.size(), 3u);
    EXPECT_EQ(sink[0], "dbOpen: login with **** and **** failed") << "the host's sink gets the same text";
}

TEST_F(DiagnosticsTest, AnAbsoluteLogNameIsUsedAsItStandsAndAnUnwritableOneIsSkipped) {
    TempDir elsewhere;
    setLog(elsewhere.file("engine.log"));
    engine->diagnose("iReport", "first");
    EXPECT_NE(sestral::test::readFile(elsewhere.file("engine.log")).find("iReport: first"), std::string::npos);

    setLog(data.file("missing-folder/engine.log"));
    engine->diagnose("iReport", "second");  // no exception, nothing created
    EXPECT_FALSE(sestral::test::fileExists(data.file("missing-folder")));
    EXPECT_EQ(sink.size(), 2u);
}

}  // namespace
}  // namespace orvasta
