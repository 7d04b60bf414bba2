#include "run/engine_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "testing/child_process.h"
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
