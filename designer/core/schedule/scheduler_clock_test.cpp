#include "schedule/scheduler_clock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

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

// The interactive designer and the scheduler instance on one data folder: clocks, each with
// its own copy of the table, over the same folder.
class SharedClocks : public ::testing::Test {
protected:
    struct Instance {
        SchedulerClock scheduler;
        EventSchedule schedule;
        std::string day;
        std::vector<std::string> ran;
        std::vector<std::string> log;
    };

    void SetUp() override {
        for (Instance* i : {&a, &b}) share(*i);
    }

    void share(Instance& i, const std::string& folder = "") {
        i.scheduler.shareRunsIn(folder.empty() ? dir.path() : folder,
                                [&i](const std::string& line) { i.log.push_back(line); });
    }

    // Both instances take the table as loaded now.
    void load(const EventSchedule& table) {
        for (Instance* i : {&a, &b}) {
            i->schedule = table;
            for (ScheduledEvent& e : i->schedule) markRunIfTimePassed(e, clock.now());
            i->day = vbFormatDate(clock.now(), "yyyy-mm-dd");
        }
    }

    void store(const EventSchedule& table) { SaveEventSchedule(settings, secrets, table); }

    // A designer starting now: its clock over the folder, the stored table loaded.
    void start(Instance& i) {
        share(i);
        i.schedule = LoadEventSchedule(settings, secrets, clock);
        i.day = vbFormatDate(clock.now(), "yyyy-mm-dd");
    }

    void advanceTo(DateTime when) { clock.advanceMs((when.seconds - clock.now().seconds) * 1000); }
    void advanceTo(const char* when) { advanceTo(at(when)); }

    // A tick of that instance at the time given; `during` happens inside each of its runs.
    void tickAt(Instance& i, DateTime when, const std::function<void()>& during = {}) {
        advanceTo(when);
        i.scheduler.tick(i.schedule, i.day, clock, [&](ScheduledEvent& e) {
            i.ran.push_back(e.FileName + " " + vbFormatDate(clock.now(), "hh:mm:ss"));
            if (during) during();
            return true;
        });
    }
    void tickAt(Instance& i, const char* when, const std::function<void()>& during = {}) {
        tickAt(i, at(when), during);
    }

    // The made runs as the earlier release's reader took them from the records: every line
    // that reads as "<key> <run> <recorded>".
    std::map<std::string, std::int64_t> madeAsEarlierReaderSees() {
        std::map<std::string, std::int64_t> made;
        std::istringstream lines(sestral::test::readFile(dir.file("scheduler-runs")));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string key;
            std::int64_t run = 0;
            std::int64_t recorded = 0;
            if (fields >> key >> run >> recorded) made[key] = run;
        }
        return made;
    }

    sestral::test::TempDir dir;
    FileSettingsStore settings{dir.file("settings.conf")};
    test::MemorySecretStore secrets;
    sestral::test::ManualClock clock{at("2026-05-06 02:00:00")};
    Instance a;
    Instance b;
};

bool mentions(const std::vector<std::string>& log, const char* text) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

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

    // A run that counts as not run gives up its claim: the other clock makes it, and no run
    // was cut short.
    b.schedule.push_back(custom("Day", 1, "2026-05-06 04:00:00"));
    a.schedule.push_back(b.schedule.back());
    advanceTo("2026-05-06 04:00:00");
    b.scheduler.tick(b.schedule, b.day, clock, [](ScheduledEvent&) { return false; });
    tickAt(a, "2026-05-06 04:00:10");
    EXPECT_EQ(a.ran.back(), "Traffic 04:00:10");
    EXPECT_TRUE(a.log.empty() && b.log.empty());
}

TEST_F(SharedClocks, AClockLeavesTheRunThatAnotherMakesNow) {
    load({standard("Every day", "03:00:00")});
    tickAt(a, "2026-05-06 03:00:00", [&] { tickAt(b, "2026-05-06 03:00:05"); });
    tickAt(b, "2026-05-06 03:00:10");
    EXPECT_EQ(a.ran.size(), 1u);
    EXPECT_TRUE(b.ran.empty());
}

// The lock of the records is not held through a run: a clock kept out of one event's long
// run by the other makes its own due run at its time (nobody made it before).
TEST_F(SharedClocks, ARunDueDuringTheOthersLongRunIsMadeAtItsTime) {
    ScheduledEvent longRun = standard("Every day", "23:00:00");
    longRun.FileName = "Long";
    ScheduledEvent later = standard("Every day", "23:30:00");
    later.FileName = "Later";
    load({longRun, later});
    tickAt(a, "2026-05-06 23:00:00", [&] {
        for (DateTime t = at("2026-05-06 23:00:05"); t <= at("2026-05-07 00:30:00"); t.seconds += 10) tickAt(b, t);
    });
    tickAt(a, "2026-05-07 00:30:10");
    tickAt(b, "2026-05-07 00:30:15");
    EXPECT_EQ(a.ran, std::vector<std::string>{"Long 23:00:00"});
    EXPECT_EQ(b.ran, std::vector<std::string>{"Later 23:30:05"});
}

// A run that ends after a later run of its event was made leaves the later run made.
TEST_F(SharedClocks, ARunEndingAfterALaterRunOfItsEventKeepsThatOneMade) {
    store({custom("Hour", 1, "2026-05-06 10:15:30")});
    start(a);
    start(b);
    tickAt(a, "2026-05-06 10:15:30", [&] {
        tickAt(b, "2026-05-06 11:15:35");
        advanceTo("2026-05-06 11:20:00");
    });
    Instance c;
    start(c);
    tickAt(c, "2026-05-06 11:30:00");
    EXPECT_EQ(a.ran, std::vector<std::string>{"Traffic 10:15:30"});
    EXPECT_EQ(b.ran, std::vector<std::string>{"Traffic 11:15:35"});
    EXPECT_TRUE(c.ran.empty());
}

// A clock leaves a run that a living process is making, without counting it as run; when
// that process ends in the run, the clock's next tick makes it, once. Meanwhile the claim is
// nothing that the earlier release's reader takes for a made run.
TEST_F(SharedClocks, ARunLeftToAnotherIsMadeWhenThatProcessEndsInIt) {
    load({standard("Every day", "03:00:00")});
    advanceTo("2026-05-06 03:00:00");
    sestral::test::Pipe inRun;
    sestral::test::Pipe end;
    const pid_t child = sestral::test::spawn([&] {
        a.scheduler.tick(a.schedule, a.day, clock, [&](ScheduledEvent&) -> bool {
            inRun.send();
            end.receive();
            std::_Exit(7);
        });
        return 0;
    });
    ASSERT_TRUE(inRun.receive());
    tickAt(b, "2026-05-06 03:00:10");
    EXPECT_TRUE(b.ran.empty());
    EXPECT_TRUE(madeAsEarlierReaderSees().empty());
    end.send();
    ASSERT_EQ(sestral::test::exitCode(child), 7);
    tickAt(b, "2026-05-06 03:00:20");
    tickAt(b, "2026-05-06 03:00:30");
    EXPECT_EQ(b.ran, std::vector<std::string>{"Daily 03:00:20"});
    EXPECT_TRUE(mentions(b.log, "was cut short")) << ::testing::PrintToString(b.log);
    EXPECT_EQ(madeAsEarlierReaderSees().size(), 1u);
}

// A process that dies in a run while no other clock looks leaves the run due.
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

// A clock that starts after its event's time counts the event as run today, unless today's
// run was cut short (its process ended in it) and never made: then it makes that run once,
// late, and says so. A run cut short twice is given up, and that is said too.
TEST_F(SharedClocks, ARunCutShortIsMadeLateOnceAtStartAndGivenUpWhenCutShortAgain) {
    store({standard("Every day", "03:00:00")});
    // An instance that starts at `startAt` and ends in its first run, at `runAt`.
    const auto endsInItsRun = [&](const char* startAt, const char* runAt) {
        advanceTo(startAt);
        return sestral::test::exitCode(sestral::test::spawn([&] {
            Instance i;
            start(i);
            tickAt(i, runAt, [] { std::_Exit(9); });
            return 0;
        }));
    };
    // An instance that starts at `when` and ticks twice.
    const auto startAndTick = [&](Instance& i, const char* when) {
        advanceTo(when);
        start(i);
        tickAt(i, when);
        tickAt(i, DateTime{at(when).seconds + 10});
    };

    ASSERT_EQ(endsInItsRun("2026-05-06 02:00:00", "2026-05-06 03:00:00"), 9);
    startAndTick(a, "2026-05-06 03:05:00");
    EXPECT_EQ(a.ran, std::vector<std::string>{"Daily 03:05:00"});
    EXPECT_TRUE(mentions(a.log, "its run that began at 2026-05-06 03:00:00 was cut short"))
        << ::testing::PrintToString(a.log);
    EXPECT_TRUE(mentions(a.log, "late run"));
    startAndTick(b, "2026-05-06 03:06:00");
    EXPECT_TRUE(b.ran.empty());

    ASSERT_EQ(endsInItsRun("2026-05-07 02:00:00", "2026-05-07 03:00:00"), 9);
    ASSERT_EQ(endsInItsRun("2026-05-07 03:05:00", "2026-05-07 03:05:00"), 9);
    Instance c;
    startAndTick(c, "2026-05-07 03:10:00");
    EXPECT_TRUE(c.ran.empty());
    EXPECT_TRUE(mentions(c.log, "its run that began at 2026-05-07 03:05:00 was cut short 2 times; it is given up"))
        << ::testing::PrintToString(c.log);
    Instance d;
    startAndTick(d, "2026-05-07 03:11:00");
    EXPECT_TRUE(d.ran.empty() && d.log.empty());
    // The next day's run is the event's own again.
    tickAt(d, "2026-05-08 03:00:00");
    EXPECT_EQ(d.ran, std::vector<std::string>{"Daily 03:00:00"});
}

// Lines that read as nothing, or cut short, lose no other record; where the records cannot
// be kept at all, every clock runs as it did alone.
TEST_F(SharedClocks, DamagedOrUnkeptRecords) {
    ScheduledEvent other = standard("Every day", "03:00:00");
    other.FileName = "Other";
    load({standard("Every day", "03:00:00"), other});
    tickAt(a, "2026-05-06 03:00:00");
    ASSERT_EQ(a.ran.size(), 2u);
    std::istringstream lines(sestral::test::readFile(dir.file("scheduler-runs")));
    std::string kept;
    std::string lost;
    ASSERT_TRUE(std::getline(lines, kept) && std::getline(lines, lost));
    const std::string key = kept.substr(0, kept.find(' '));
    sestral::test::writeFile(dir.file("scheduler-runs"), "nonsense\n\x01\xff 12\n" + kept + "\n" + key +
                                                             " claimed 1 ../../x 0 0\n" +
                                                             lost.substr(0, lost.size() / 2));
    tickAt(b, "2026-05-06 03:00:10");
    EXPECT_EQ(b.ran.size(), 1u);
    const std::string after = sestral::test::readFile(dir.file("scheduler-runs"));
    EXPECT_NE(after.find(kept + "\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("nonsense"), std::string::npos) << after;
    EXPECT_EQ(after.find(".."), std::string::npos) << after;

    const std::string notAFolder = dir.file("settings.conf");
    sestral::test::TempDir records;
    ASSERT_EQ(::mkdir(records.file("scheduler-runs").c_str(), 0700), 0);
    for (const std::string& folder : {notAFolder, records.path()}) {
        Instance c;
        Instance d;
        for (Instance* i : {&c, &d}) {
            share(*i, folder);
            i->schedule = {standard("Every day", "04:00:00")};
            i->day = "2026-05-06";
            tickAt(*i, "2026-05-06 04:00:00");
            EXPECT_EQ(i->ran.size(), 1u) << folder;
        }
        clock.set(at("2026-05-06 03:59:00"));
    }
}

}  // namespace
}  // namespace sestral::designer
