#include "schedule/scheduler_clock.h"

#include <gtest/gtest.h>

#include "dateparse.h"
#include "datetime.h"
#include "report_fixture.h"
#include "settings_store.h"
#include "testing/child_process.h"
#include "testing/manual_clock.h"
#include "testing/temp_dir.h"
#include "vbformat.h"

namespace sestral::designer {
namespace {

using orvasta::DateTime;

DateTime at(const std::string& text) {
    const auto t = parseDate(text);
    if (!t) throw std::invalid_argument("not a date: " + text);
    return *t;
}

ScheduledEvent standard(const char* day, const char* time) {
    ScheduledEvent e;
    e.FileName = "Daily";
    e.ScheduleType = true;
    e.DayOfWeek = day;
    e.DailyTime = time;
    return e;
}

ScheduledEvent custom(const char* type, int units, const char* begin) {
    ScheduledEvent e;
    e.FileName = "Traffic";
    e.ScheduleType = false;
    e.CustomType = type;
    e.CustomUnits = static_cast<std::int16_t>(units);
    e.CustomBegin = at(begin);
    return e;
}

// How the clock reached a tick from the one before: time went by, or local time jumped
// while the monotonic clock moved ten seconds (the machine slept, or daylight saving began
// or ended).
enum class Way { Passed, Jumped };

struct Tick {
    const char* at;
    Way way = Way::Passed;
};

// The clock of one event: ticks at the given moments after the event was made (or loaded)
// at `made`; the moments at which it ran.
std::vector<std::string> runs(ScheduledEvent event, const char* made, const std::vector<Tick>& ticks) {
    sestral::test::ManualClock clock(at(made));
    markRunIfTimePassed(event, clock.now());
    EventSchedule schedule{event};
    std::string day = vbFormatDate(clock.now(), "yyyy-mm-dd");
    SchedulerClock scheduler;
    std::vector<std::string> ran;
    for (const Tick& tick : ticks) {
        const DateTime next = at(tick.at);
        if (tick.way == Way::Jumped) {
            clock.advanceMs(10000);
            clock.set(next);
        } else {
            clock.advanceMs((next.seconds - clock.now().seconds) * 1000);
        }
        scheduler.tick(schedule, day, clock, [&](ScheduledEvent&) {
            ran.push_back(tick.at);
            return true;
        });
    }
    return ran;
}

struct DueCase {
    const char* name;
    ScheduledEvent event;
    const char* made;
    std::vector<Tick> ticks;
    std::vector<std::string> ran;
};

const Way J = Way::Jumped;

TEST(SchedulerClock, DueRules) {
    const DueCase cases[] = {
        {"03:00 made at 10:00 first runs tomorrow", standard("Every day", "03:00:00"), "2026-05-06 10:00:00",
         {{"2026-05-06 10:00:10"}, {"2026-05-07 02:59:50"}, {"2026-05-07 03:00:00"}, {"2026-05-07 03:00:10"}},
         {"2026-05-07 03:00:00"}},
        {"03:00 made at 02:00 runs today", standard("Every day", "03:00:00"), "2026-05-06 02:00:00",
         {{"2026-05-06 02:59:59"}, {"2026-05-06 03:00:00"}, {"2026-05-06 03:00:10"}}, {"2026-05-06 03:00:00"}},
        {"at the first tick at or after its time", standard("Every day", "3:00:00"), "2026-05-06 02:59:00",
         {{"2026-05-06 02:59:55"}, {"2026-05-06 03:00:05"}, {"2026-05-06 03:00:15"}}, {"2026-05-06 03:00:05"}},
        {"a weekday, named in any case", standard("wednesday", "10:00:00"), "2026-05-04 09:00:00",
         {{"2026-05-05 10:00:00"}, {"2026-05-06 10:00:00"}, {"2026-05-07 10:00:00"}}, {"2026-05-06 10:00:00"}},
        {"31st on 30 April", standard("31st day of the month", "03:00:00"), "2026-04-29 10:00:00",
         {{"2026-04-30 03:00:00"}, {"2026-05-01 03:00:00"}}, {"2026-04-30 03:00:00"}},
        {"31st on 28 February", standard("31st day of the month", "03:00:00"), "2026-02-27 10:00:00",
         {{"2026-02-28 03:00:00"}, {"2026-03-01 03:00:00"}}, {"2026-02-28 03:00:00"}},
        {"31st on 29 February of a leap year", standard("31st day of the month", "03:00:00"), "2028-02-27 10:00:00",
         {{"2028-02-28 03:00:00"}, {"2028-02-29 03:00:00"}}, {"2028-02-29 03:00:00"}},
        {"30th on 28 February", standard("30th day of the month", "03:00:00"), "2026-02-27 10:00:00",
         {{"2026-02-28 03:00:00"}}, {"2026-02-28 03:00:00"}},
        {"last day of the month", standard("Last day of the month", "03:00:00"), "2026-04-28 10:00:00",
         {{"2026-04-29 03:00:00"}, {"2026-04-30 03:00:00"}}, {"2026-04-30 03:00:00"}},
        {"monthly from the 31st skips short months", custom("Month", 1, "2026-01-31 03:00:00"), "2026-01-31 02:00:00",
         {{"2026-01-31 03:00:00"}, {"2026-02-28 23:59:59"}, {"2026-03-01 03:00:00"}, {"2026-03-31 02:59:59"},
          {"2026-03-31 03:00:00"}, {"2026-04-30 23:59:59"}},
         {"2026-01-31 03:00:00", "2026-03-31 03:00:00"}},
        {"every 2 weeks from a Wednesday, or later that week", custom("week", 2, "2026-04-01 09:00:00"),
         "2026-04-01 08:00:00",
         {{"2026-04-01 08:59:59"}, {"2026-04-01 09:00:00"}, {"2026-04-08 09:00:00"}, {"2026-04-15 09:00:00"},
          {"2026-04-30 10:00:00"}, {"2026-05-06 09:00:00"}},
         {"2026-04-01 09:00:00", "2026-04-15 09:00:00", "2026-04-30 10:00:00"}},
        {"hourly at hh:15:30", custom("Hour", 1, "2026-05-06 10:15:30"), "2026-05-06 10:00:00",
         {{"2026-05-06 10:15:29"}, {"2026-05-06 10:15:30"}, {"2026-05-06 10:59:59"}, {"2026-05-06 11:15:29"},
          {"2026-05-06 11:15:30"}, {"2026-05-06 11:20:00"}},
         {"2026-05-06 10:15:30", "2026-05-06 11:15:30"}},
        {"never before its beginning", custom("Day", 1, "2026-05-08 03:00:00"), "2026-05-06 10:00:00",
         {{"2026-05-07 03:00:00"}, {"2026-05-08 02:59:59"}, {"2026-05-08 03:00:00"}}, {"2026-05-08 03:00:00"}},
        {"the week of New Year is one week", custom("Week", 1, "2026-12-20 09:00:00"), "2026-12-20 10:00:00",
         {{"2026-12-28 10:00:00"}, {"2026-12-31 10:00:00"}, {"2027-01-01 10:00:00"}, {"2027-01-03 09:00:00"}},
         {"2026-12-28 10:00:00", "2027-01-03 09:00:00"}},
        {"the skipped hour of spring", standard("Every day", "02:30:00"), "2026-03-08 01:00:00",
         {{"2026-03-08 01:59:50"}, {"2026-03-08 03:00:00", J}, {"2026-03-08 03:00:10"}}, {"2026-03-08 03:00:00"}},
        {"hourly over the skipped hour of spring", custom("Hour", 1, "2026-03-08 00:15:30"), "2026-03-08 01:00:00",
         {{"2026-03-08 01:15:30"}, {"2026-03-08 01:59:50"}, {"2026-03-08 03:00:00", J}, {"2026-03-08 03:15:30"}},
         {"2026-03-08 01:15:30", "2026-03-08 03:15:30"}},
        {"the repeated hour of autumn", standard("Every day", "01:30:00"), "2026-11-01 00:00:00",
         {{"2026-11-01 01:30:00"}, {"2026-11-01 01:59:50"}, {"2026-11-01 01:00:00", J}, {"2026-11-01 01:30:10"}},
         {"2026-11-01 01:30:00"}},
        {"hourly over the repeated hour of autumn", custom("Hour", 1, "2026-11-01 00:15:30"), "2026-11-01 01:00:00",
         {{"2026-11-01 01:15:30"}, {"2026-11-01 01:59:50"}, {"2026-11-01 01:15:40", J}, {"2026-11-01 02:15:30"}},
         {"2026-11-01 01:15:30", "2026-11-01 02:15:30"}},
        {"a repeat count of 0 is never due", custom("Day", 0, "2026-05-06 03:00:00"), "2026-05-06 02:00:00",
         {{"2026-05-06 03:00:00"}, {"2026-05-07 03:00:00"}, {"2026-05-10 03:00:00", J}}, {}},
        {"a unit that is no unit is never due", custom("Fortnight", 1, "2026-05-06 03:00:00"), "2026-05-06 02:00:00",
         {{"2026-05-06 03:00:00"}, {"2026-05-07 03:00:00"}}, {}},
        {"a sleep over three days runs once at wake-up", standard("Every day", "03:00:00"), "2026-05-06 02:00:00",
         {{"2026-05-06 03:00:00"}, {"2026-05-06 22:00:00"}, {"2026-05-10 01:00:00", J}, {"2026-05-10 01:00:10"},
          {"2026-05-10 03:00:00"}},
         {"2026-05-06 03:00:00", "2026-05-10 01:00:00", "2026-05-10 03:00:00"}},
        {"a sleep over three hours runs once at wake-up", custom("Hour", 1, "2026-05-06 10:15:30"),
         "2026-05-06 10:00:00",
         {{"2026-05-06 10:15:30"}, {"2026-05-06 10:20:00"}, {"2026-05-06 13:40:00", J}, {"2026-05-06 13:40:10"},
          {"2026-05-06 14:15:30"}},
         {"2026-05-06 10:15:30", "2026-05-06 13:40:00", "2026-05-06 14:15:30"}},
        {"a sleep over a due day of a 2-day event", custom("Day", 2, "2026-05-06 03:00:00"), "2026-05-06 02:00:00",
         {{"2026-05-06 03:00:00"}, {"2026-05-09 10:00:00", J}, {"2026-05-09 10:00:10"}},
         {"2026-05-06 03:00:00", "2026-05-09 10:00:00"}},
        {"a sleep that missed nothing", standard("Every day", "03:00:00"), "2026-05-06 10:00:00",
         {{"2026-05-06 10:00:10"}, {"2026-05-07 02:00:00", J}, {"2026-05-07 03:00:00"}}, {"2026-05-07 03:00:00"}},
        {"a stopped clock makes nothing up", standard("Every day", "03:00:00"), "2026-05-06 02:00:00",
         {{"2026-05-06 02:00:10"}, {"2026-05-08 01:00:00"}}, {}},
    };
    for (const DueCase& c : cases) EXPECT_EQ(runs(c.event, c.made, c.ticks), c.ran) << c.name;
}

TEST(SchedulerClock, DayTexts) {
    struct Case {
        const char* text;
        const char* day;
        bool matches;
    };
    const Case cases[] = {
        {"1st day of the month", "2026-05-01", true},  {"1st day of the month", "2026-05-02", false},
        {"31st day of the month", "2026-05-30", false}, {"31st day of the month", "2026-05-31", true},
        {"Sunday", "2026-05-03", true},                 {"SUNDAY", "2026-05-04", false},
        {"Last day of the month", "2026-02-28", true},  {"whenever", "2026-02-27", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsScheduledDay(c.text, at(c.day)), c.matches) << c.text << " " << c.day;
    const std::vector<std::string>& texts = scheduleDayTexts();
    ASSERT_EQ(texts.size(), 40u);
    EXPECT_EQ(texts[8], "Last day of the month");
    EXPECT_EQ(texts[9], "1st day of the month");
    EXPECT_EQ(texts[19], "11th day of the month");
    EXPECT_EQ(texts[30], "22nd day of the month");
    EXPECT_EQ(texts[39], "31st day of the month");
}

class SchedulerClockRuns : public ::testing::Test {
protected:
    void tickAt(const char* when, const SchedulerClock::RunEvent& run) {
        clock.advanceMs((at(when).seconds - clock.now().seconds) * 1000);
        scheduler.tick(schedule, day, clock, run);
    }

    sestral::test::ManualClock clock{at("2026-05-06 02:00:00")};
    SchedulerClock scheduler;
    EventSchedule schedule;
    std::string day = "2026-05-06";
    std::vector<std::string> ran;
};

TEST_F(SchedulerClockRuns, AnEventThatCouldNotRunIsTriedAgainWhileItIsDue) {
    schedule = {standard("Every day", "03:00:00")};
    int refusals = 1;
    const auto run = [&](ScheduledEvent& e) {
        ran.push_back(e.FileName);
        return refusals-- <= 0;
    };
    tickAt("2026-05-06 03:00:00", run);
    tickAt("2026-05-06 03:00:10", run);
    tickAt("2026-05-06 03:00:20", run);
    EXPECT_EQ(ran.size(), 2u);

    // A run owed from a sleep waits likewise for a tick at which it can run.
    refusals = 1;
    ran.clear();
    clock.advanceMs(10000);
    clock.set(at("2026-05-09 01:00:00"));
    scheduler.tick(schedule, day, clock, run);
    tickAt("2026-05-09 01:00:10", run);
    tickAt("2026-05-09 01:00:20", run);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(SchedulerClockRuns, AReloadWaitsUntilTheRunReturnsAndEndsTheWalk) {
    schedule = {standard("Every day", "03:00:00"), standard("Every day", "03:00:00")};
    schedule[1].FileName = "Second";
    ScheduledEvent replacement = custom("Day", 1, "2026-05-01 00:00:00");
    replacement.FileName = "Replacement";
    tickAt("2026-05-06 03:00:00", [&](ScheduledEvent& e) {
        ran.push_back(e.FileName);
        scheduler.whenIdle([&] { schedule = {replacement}; });
        EXPECT_EQ(schedule.size(), 2u);
        EXPECT_TRUE(scheduler.ticking());
        return true;
    });
    EXPECT_EQ(ran, std::vector<std::string>{"Daily"});
    ASSERT_EQ(schedule.size(), 1u);
    EXPECT_FALSE(scheduler.ticking());
    tickAt("2026-05-06 03:00:10", [&](ScheduledEvent& e) {
        ran.push_back(e.FileName);
        return true;
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"Daily", "Replacement"}));
    bool now = false;
    scheduler.whenIdle([&] { now = true; });
    EXPECT_TRUE(now);
}

// RanThisPeriod is not stored: a custom event runs again in its period after a reload, a
// standard one whose time has passed does not.
TEST_F(SchedulerClockRuns, AReloadedCustomEventRunsAgainInItsPeriod) {
    sestral::test::TempDir dir;
    FileSettingsStore settings(dir.file("settings.conf"));
    test::MemorySecretStore secrets;
    ScheduledEvent daily = custom("Day", 1, "2026-05-01 03:00:00");
    daily.FileName = "Custom";
    schedule = {daily, standard("Every day", "03:00:00")};
    const auto run = [&](ScheduledEvent& e) {
        ran.push_back(e.FileName);
        return true;
    };
    tickAt("2026-05-06 03:00:00", run);
    SaveEventSchedule(settings, secrets, schedule);
    tickAt("2026-05-06 03:00:10", run);
    schedule = LoadEventSchedule(settings, secrets, clock);
    tickAt("2026-05-06 03:00:20", run);
    EXPECT_EQ(ran, (std::vector<std::string>{"Custom", "Daily", "Custom"}));
}

// The interactive designer and the scheduler instance on one data folder: two clocks, each
// with its own copy of the table, over the same folder.
class SharedClocks : public ::testing::Test {
protected:
    struct Instance {
        SchedulerClock scheduler;
        EventSchedule schedule;
        std::string day;
        std::vector<std::string> ran;
    };

    void SetUp() override {
        for (Instance* i : {&a, &b}) i->scheduler.shareRunsIn(dir.path());
    }

    void load(const EventSchedule& table) {
        for (Instance* i : {&a, &b}) {
            i->schedule = table;
            for (ScheduledEvent& e : i->schedule) markRunIfTimePassed(e, clock.now());
            i->day = vbFormatDate(clock.now(), "yyyy-mm-dd");
        }
    }

    void advanceTo(const char* when) { clock.advanceMs((at(when).seconds - clock.now().seconds) * 1000); }

    // A tick of that instance at the time given; `during` happens inside each of its runs.
    void tickAt(Instance& i, const char* when, const std::function<void()>& during = {}) {
        advanceTo(when);
        i.scheduler.tick(i.schedule, i.day, clock, [&](ScheduledEvent& e) {
            i.ran.push_back(e.FileName + " " + vbFormatDate(clock.now(), "hh:mm:ss"));
            if (during) during();
            return true;
        });
    }

    sestral::test::TempDir dir;
    sestral::test::ManualClock clock{at("2026-05-06 02:00:00")};
    Instance a;
    Instance b;
};

TEST_F(SharedClocks, EachDueRunIsMadeOnceWhicheverClockLooksFirst) {
    ScheduledEvent hourly = custom("Hour", 1, "2026-05-06 02:30:00");
    hourly.FileName = "Hourly";
    // The same event twice in the table is two events, each made once.
    load({standard("Every day", "03:00:00"), standard("Every day", "03:00:00"), hourly});
    tickAt(a, "2026-05-06 02:59:59");
    tickAt(b, "2026-05-06 03:00:07");
    tickAt(a, "2026-05-06 03:00:09");
    tickAt(b, "2026-05-06 03:00:41");
    tickAt(a, "2026-05-06 03:30:05");
    tickAt(b, "2026-05-06 03:30:07");
    EXPECT_EQ(a.ran, (std::vector<std::string>{"Hourly 02:59:59", "Hourly 03:30:05"}));
    EXPECT_EQ(b.ran, (std::vector<std::string>{"Daily 03:00:07", "Daily 03:00:07"}));

    // A run that counts as not run is no record: the other clock makes it.
    b.schedule.push_back(custom("Day", 1, "2026-05-06 04:00:00"));
    a.schedule.push_back(b.schedule.back());
    advanceTo("2026-05-06 04:00:00");
    b.scheduler.tick(b.schedule, b.day, clock, [](ScheduledEvent&) { return false; });
    tickAt(a, "2026-05-06 04:00:10");
    EXPECT_EQ(a.ran.back(), "Traffic 04:00:10");
}

TEST_F(SharedClocks, AClockInItsRunKeepsTheOtherOutUntilItHasRecordedIt) {
    load({standard("Every day", "03:00:00")});
    int otherRuns = 0;
    tickAt(a, "2026-05-06 03:00:00", [&] {
        b.scheduler.tick(b.schedule, b.day, clock, [&](ScheduledEvent&) {
            ++otherRuns;
            return true;
        });
    });
    tickAt(b, "2026-05-06 03:00:10");
    EXPECT_EQ(a.ran.size(), 1u);
    EXPECT_EQ(otherRuns, 0);
    EXPECT_TRUE(b.ran.empty());
}

// A process that dies in a run releases the lock without a record: the run stays due.
TEST_F(SharedClocks, ARunOfAProcessThatDiedStaysDue) {
    load({standard("Every day", "03:00:00")});
    advanceTo("2026-05-06 03:00:00");
    const pid_t child = sestral::test::spawn([&] {
        a.scheduler.tick(a.schedule, a.day, clock, [](ScheduledEvent&) -> bool { std::_Exit(7); });
        return 0;
    });
    ASSERT_EQ(sestral::test::exitCode(child), 7);
    tickAt(b, "2026-05-06 03:00:10");
    EXPECT_EQ(b.ran, std::vector<std::string>{"Daily 03:00:10"});
}

}  // namespace
}  // namespace sestral::designer
