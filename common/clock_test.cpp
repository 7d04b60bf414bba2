#include "clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "datetime.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"

namespace sestral {
namespace {

// The machine's zone for the life of the object, the test's own again after it.
class Zone {
public:
    explicit Zone(const char* tz) : m_env("TZ", tz) { ::tzset(); }

private:
    struct Reread {
        ~Reread() { ::tzset(); }
    } m_reread;  // destroyed after m_env has put TZ back
    test::ScopedEnv m_env;
};

TEST(ManualClock, SleepingAdvancesNowAndIsRecorded) {
    test::ManualClock clock(makeDateTime(1997, 5, 3, 14, 5, 9));
    clock.sleepMs(1500);
    clock.sleepMs(600);
    EXPECT_EQ(clock.now(), makeDateTime(1997, 5, 3, 14, 5, 11));
    EXPECT_EQ(clock.monotonicMs(), 2100);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::int64_t>{1500, 600}));
    clock.set(makeDateTime(2000, 1, 1));
    EXPECT_EQ(clock.now(), makeDateTime(2000, 1, 1));
}

TEST(ManualClock, AnotherZoneOffsetMovesNowAndLeavesUtcAsItWas) {
    test::ManualClock clock(makeDateTime(2026, 3, 29, 1, 59, 58));
    EXPECT_EQ(clock.utcSeconds(), makeDateTime(2026, 3, 29, 1, 59, 58).seconds);
    clock.advanceMs(2000);
    clock.setZoneOffset(3600);  // a spring daylight-saving change
    EXPECT_EQ(clock.now(), makeDateTime(2026, 3, 29, 3, 0, 0));
    EXPECT_EQ(clock.utcSeconds(), makeDateTime(2026, 3, 29, 2, 0, 0).seconds);
    clock.setZoneOffset(-7200);
    EXPECT_EQ(clock.now(), makeDateTime(2026, 3, 29, 0, 0, 0));
    EXPECT_EQ(clock.utcSeconds(), makeDateTime(2026, 3, 29, 2, 0, 0).seconds);
    clock.set(makeDateTime(2026, 3, 29, 12));
    EXPECT_EQ(clock.utcSeconds(), makeDateTime(2026, 3, 29, 14).seconds);
}

TEST(SystemClock, NowIsLocalCivilTimeAndUtcSecondsAreTheSystemsTime) {
    const Zone zone("Etc/GMT-2");
    SystemClock clock;
    const std::int64_t before = std::time(nullptr);
    const std::int64_t civil = clock.now().seconds;
    const std::int64_t utc = clock.utcSeconds();
    const std::int64_t after = std::time(nullptr);
    EXPECT_GE(toCivil(clock.now()).year, 2020);
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
    EXPECT_NEAR(static_cast<double>(civil - utc), 7200.0, static_cast<double>(after - before + 1));
}

// A host's clock that gives only civil time: its UTC reading is that time less the offset the
// machine's zone has then, the winter or the summer one.
TEST(Clock, AClockOfCivilTimeAloneIsReadInUtcByTheMachinesZone) {
    struct CivilOnly : orvasta::Clock {
        orvasta::DateTime civil;
        orvasta::DateTime now() const override { return civil; }
        std::int64_t monotonicMs() const override { return 0; }
        void sleepMs(std::int64_t) override {}
    } clock;
    const Zone zone("Europe/Berlin");
    const struct {
        DateTime civil;
        DateTime utc;
    } cases[] = {{makeDateTime(2026, 1, 15, 12), makeDateTime(2026, 1, 15, 11)},
                 {makeDateTime(2026, 7, 15, 12), makeDateTime(2026, 7, 15, 10)}};
    for (const auto& c : cases) {
        clock.civil = c.civil;
        EXPECT_EQ(clock.utcSeconds(), c.utc.seconds) << toCivil(c.civil).month;
    }
}

}  // namespace
}  // namespace sestral
