#include "clock.h"

#include <gtest/gtest.h>

#include "datetime.h"
#include "testing/manual_clock.h"

namespace sestral {
namespace {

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

TEST(SystemClock, NowIsLocalCivilTime) {
    SystemClock clock;
    CivilTime c = toCivil(clock.now());
    EXPECT_GE(c.year, 2020);
}

}  // namespace
}  // namespace sestral
