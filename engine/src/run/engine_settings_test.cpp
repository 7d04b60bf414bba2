#include "run/engine_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvasta/texts.h"
#include "run/yield_throttle.h"
#include "testing/child_process.h"
#include "testing/testing_dns.h"
#include "testing/manual_clock.h"
#include "testing/output_test_support.h"
#include "testing/test_engine.h"

namespace orvasta {
namespace {

int threadNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

class EngineSettingsTest : public ::testing::Test {
protected:
    test::TestEngine engine;
    SettingsStore& settings() { return *engine->host().settings; }
};

TEST_F(EngineSettingsTest, PerformanceReadsAsAWholeNumberWithOneAsTheDefault) {
    struct Case {
        std::optional<std::string> stored;
        std::int16_t performance;
    };
    const Case cases[] = {
        {std::nullopt, 1}, {"", 1}, {"2", 2}, {" 3 ", 3}, {"x", 1}, {"2.5", 1}, {"99999", 1}, {"0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(missing)"));
        if (c.stored) settings().write(kEngineOptionsKey, kPerformanceValue, *c.stored);
        auto run = engine.newRun();
        ReadPerformanceSetting(*run);
        EXPECT_EQ(run->Performance, c.performance);
    }
}

TEST_F(EngineSettingsTest, BeginReportAppliesPerformanceOnlyForItsOwnCall) {
    settings().write(kEngineOptionsKey, kPerformanceValue, "not a number");
    const int before = threadNice();
    const std::int32_t id = engine->BeginReport("R");  // does not fail on a bad value
    EXPECT_EQ(engine->runs().at(id).Performance, 1);
    EXPECT_EQ(threadNice(), before) << "the host's priority is never lowered for good";
}

TEST_F(EngineSettingsTest, PriorityChangesLastAsLongAsTheScope) {
    const int before = threadNice();
    auto run = engine.newRun();
    {
        run->Performance = 1;
        const ThreadPriorityScope idle = SetProcessPriority(*run);
        // Where the old priority could not be restored, nothing changes at all.
        EXPECT_EQ(threadNice(), idle.changed() ? 19 : before);
    }
    EXPECT_EQ(threadNice(), before);
    for (std::int16_t other : {0, 3, -1}) {
        run->Performance = other;
        EXPECT_FALSE(SetProcessPriority(*run).changed()) << other;
        EXPECT_EQ(threadNice(), before);
    }
}

// Every call that works on the log database runs at the lowered priority, as its yields to
// the host show, and gives the host its own priority back when it returns.
TEST(ThreadPriority, EveryCallOnTheLogDatabaseRunsAtTheLoweredPriority) {
    const int host = threadNice();
    if (!ThreadPriorityScope::change(19).changed())
        GTEST_SKIP() << "this machine does not let a thread lower its priority and raise it again "
                        "(RLIMIT_NICE or CAP_SYS_NICE), so the engine leaves the priority alone";
    sestral::test::TempDir dir;
    sestral::test::writeFile(dir.file("access.log"),
                             "10.0.0.1 - - [01/Mar/2026:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n"
                             "10.0.0.2 - - [01/Mar/2026:10:00:05 +0000] \"GET /a.htm HTTP/1.0\" 200 50\n");
    auto clock = std::make_shared<sestral::test::ManualClock>();
    std::string call;
    std::map<std::string, std::set<int>> seen;  // the nice values each call's yields saw
    HostContext context;
    context.clock = clock;
    context.yield = [&] {
        clock->advanceMs(kYieldIntervalMs);
        seen[call].insert(threadNice());
    };
    test::TestEngine engine(context);
    test::setReportBasics(*engine, dir.file("site.qxd"));
    engine->setLogFile(dir.file("access.log"));
    engine->setOutputHTMLFile(dir.file("report.htm"));
    engine->setOutputPlain(true);
    engine->setTextType(1);
    engine->setOutputPlainFile(dir.file("report.rtf"));
    // The report goes out by mail at its end: a server that is not there still takes a yield.
    engine->setOutputEmail(true);
    engine->setEmailType(1);
    engine->setEmailServerName("mail.site.test:1");
    auto names = std::make_shared<test::FakeNameResolver>();
    names->addresses["mail.site.test"] = "127.0.0.1";
    engine.services().replaceResolver(names);
    engine->setEmailUserName("reports@site.test");
    engine->setEmailList("anna@site.test");

    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"UpdateDatabase", [&] { EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded); }},
        {"RunElement",
         [&] {
             engine->setNumElements(1);
             const std::int32_t id = engine->BeginReport("R");
             engine->BeginElement(id);
             engine->setElementType(5);
             engine->setDisplayTable(true);
             engine->setShowHits(true);
             call = "RunElement";
             EXPECT_EQ(engine->RunElement(id), "");
             call = "EndReport";
             engine->EndReport(id);
         }},
    };
    for (const auto& [name, run] : calls) {
        call = name;
        run();
        EXPECT_EQ(threadNice(), host) << name << " gave the host its priority back";
    }
    for (const char* name : {"UpdateDatabase", "RunElement", "EndReport"})
        EXPECT_EQ(seen[name], std::set<int>{19}) << name;
}

TEST(ThreadPriority, WithoutTheRightToRaiseItAgainThePriorityIsLeftAlone) {
    const pid_t child = sestral::test::spawn([] {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NICE, &none) != 0) return 2;
        // A privileged test run gives up its privileges (and CAP_SYS_NICE with them).
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        const int before = threadNice();
        test::LoneRun lone_run;
        ReportRun& run = lone_run.run;
        run.Performance = 1;
        const ThreadPriorityScope scope = SetProcessPriority(run);
        return !scope.changed() && threadNice() == before ? 0 : 1;
    });
    EXPECT_EQ(sestral::test::exitCode(child), 0);
}

TEST_F(EngineSettingsTest, ANewLogDatabaseIsRecordedUnderTheDatabaseKey) {
    auto run = engine.newRun();
    run->DatabaseFile = "stats.qxd";
    SaveDatabaseSettings(*run);
    EXPECT_EQ(settings().read(kEngineDatabaseKey, "DBSource"), "0");
    EXPECT_EQ(settings().read(kEngineDatabaseKey, "DatabaseFile"), "stats.qxd");
}

}  // namespace
}  // namespace orvasta
