#include "schedule/scheduler_clock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>

#include "dateparse.h"
#include "datetime.h"
#include "file_lock.h"
#include "report_fixture.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "testing/child_process.h"
#include "testing/manual_clock.h"
#include "testing/small_disk.h"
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

// A standard event as the event editor stores it, with the custom schedule it holds as well.
ScheduledEvent standardAsEdited() {
    ScheduledEvent e = standard("Every day", "03:00:00");
    e.CustomUnits = 1;
    e.CustomType = "Month";
    e.CustomBegin = at("2026-05-01 00:00:00");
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
    void start(Instance& i, const std::string& folder = "") {
        share(i, folder);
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

    // A process that starts now on the stored table and ends in its first run, at `when`, after
    // `during` when given.
    pid_t endingInItsRun(DateTime when, const std::function<void()>& during = {}) {
        return sestral::test::spawn([&] {
            Instance i;
            start(i);
            tickAt(i, when, [&] {
                if (during) during();
                std::_Exit(9);
            });
            return 0;
        });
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

    // The claim lines of the records.
    std::vector<std::string> claimLines() {
        std::vector<std::string> claims;
        std::istringstream lines(sestral::test::readFile(dir.file("scheduler-runs")));
        for (std::string line; std::getline(lines, line);)
            if (line.find(" claimed ") != std::string::npos) claims.push_back(line);
        return claims;
    }

    // Rewrites the records as an instance of the previous release does: the lines that begin
    // with `removed` go (none for ""), and the line `added` is added.
    void rewriteRecords(const std::string& removed, const std::string& added) {
        const std::string records = dir.file("scheduler-runs");
        std::istringstream lines(sestral::test::fileExists(records) ? sestral::test::readFile(records) : "");
        std::string kept;
        for (std::string line; std::getline(lines, line);)
            if (removed.empty() || line.rfind(removed, 0) != 0) kept += line + "\n";
        sestral::test::writeFile(records, kept + added + "\n");
    }

    // A claim of the previous release, begun now, `cuts` times cut short before: its line under
    // `key`, and its file made and held locked by a child process, as that release did, until
    // `end` is sent.
    pid_t claimAsPreviousRelease(const std::string& key, std::int64_t run, const std::string& id, int cuts,
                                 const sestral::test::Pipe& end) {
        sestral::test::Pipe held;
        const pid_t child = sestral::test::spawn([&] {
            const FileLock claim(dir.file("scheduler-runs.claim-" + id), FileLock::Mode::Exclusive,
                                 FileLock::Wait::Never);
            held.send();
            end.receive();
            return claim.held() ? 0 : 1;
        });
        EXPECT_TRUE(held.receive());
        rewriteRecords("", key + " claimed " + std::to_string(run) + " " + id + " " +
                               std::to_string(clock.now().seconds) + " " + std::to_string(cuts));
        return child;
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
    EXPECT_EQ(madeAsEarlierReaderSees().count(sharedRunKeys(b.schedule)[0].legacy), 1u);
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
        return sestral::test::exitCode(endingInItsRun(at(runAt)));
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

// A settings file written by hand (or by a provisioning tool) holds a standard event's report,
// type, time and day only: each process fills in the custom schedule's fields at load, the
// beginning with its own time, and that names no run.
TEST_F(SharedClocks, AStandardEventWrittenByHandHasOneNameInEveryProcess) {
    const std::pair<const char*, const char*> values[] = {{"NumReportSchedules", "1"},
                                                           {"1-FileName", "Daily"},
                                                           {"1-ScheduleType", "-1"},
                                                           {"1-DailyTime", "03:00:00"},
                                                           {"1-DayOfWeek", "Every day"}};
    for (const auto& [name, value] : values) ASSERT_TRUE(settings.write(keys::kDesignerScheduleKey, name, value));
    start(a);
    advanceTo("2026-05-06 02:00:07");
    start(b);
    tickAt(a, "2026-05-06 03:00:00");
    tickAt(b, "2026-05-06 03:00:05");
    EXPECT_EQ(a.ran, std::vector<std::string>{"Daily 03:00:00"});
    EXPECT_TRUE(b.ran.empty());
    // The previous release named it anew in each process: no line for any such name.
    const std::string records = sestral::test::readFile(dir.file("scheduler-runs"));
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;

    // A lone instance that ends in its run and is started again three seconds later.
    advanceTo("2026-05-07 02:00:00");
    ASSERT_EQ(sestral::test::exitCode(endingInItsRun(at("2026-05-07 03:00:00"))), 9);
    advanceTo("2026-05-07 03:00:03");
    Instance again;
    start(again);
    tickAt(again, "2026-05-07 03:00:03");
    tickAt(again, "2026-05-07 03:00:13");
    EXPECT_EQ(again.ran, std::vector<std::string>{"Daily 03:00:03"});
}

// The previous release's records carry over: a custom event keeps its key, and a made line
// without the UTC time is read.
TEST_F(SharedClocks, RecordsOfThePreviousReleaseAreRead) {
    const ScheduledEvent hourly = custom("Hour", 1, "2026-05-06 00:15:30");
    const EventKey key = sharedRunKeys({hourly})[0];
    EXPECT_EQ(key.own, "0a4d24fe3758be4c-0");
    EXPECT_EQ(key.legacy, "");
    load({hourly});
    tickAt(a, "2026-05-06 02:15:30");
    const std::string records = dir.file("scheduler-runs");
    const std::string line = sestral::test::readFile(records);
    sestral::test::writeFile(records, line.substr(0, line.rfind(' ')) + "\n");
    tickAt(b, "2026-05-06 02:15:40");
    EXPECT_TRUE(b.ran.empty());
}

// An instance of the previous release beside this one on the folder (during an upgrade) knows a
// standard event by its legacy key and reads only the lines under it: what either makes or
// claims, the other sees.
TEST_F(SharedClocks, RunsOfThePreviousReleaseBesideThisOneAreSeenByBoth) {
    store({standardAsEdited()});
    start(a);
    const std::string legacy = "10891928a38ec4a5-0";
    ASSERT_EQ(sharedRunKeys(a.schedule)[0].legacy, legacy);

    // A run it made, in its form of the made line.
    rewriteRecords("", legacy + " " + std::to_string(dayNumber(at("2026-05-06 03:00:00"))) + " " +
                           std::to_string(at("2026-05-06 03:00:00").seconds));
    tickAt(a, "2026-05-06 03:00:05");
    EXPECT_TRUE(a.ran.empty());

    // A run it claims is left while its process lives, and made once, late, when that process
    // ended in it.
    advanceTo("2026-05-07 03:00:00");
    sestral::test::Pipe end;
    const pid_t old = claimAsPreviousRelease(legacy, dayNumber(clock.now()), "00000000000000a1", 0, end);
    tickAt(a, "2026-05-07 03:00:05");
    EXPECT_TRUE(a.ran.empty());
    end.send();
    ASSERT_EQ(sestral::test::exitCode(old), 0);
    tickAt(a, "2026-05-07 03:00:15");
    tickAt(a, "2026-05-07 03:00:25");
    EXPECT_EQ(a.ran, std::vector<std::string>{"Daily 03:00:15"});
    EXPECT_TRUE(mentions(a.log, "was cut short")) << ::testing::PrintToString(a.log);
    EXPECT_FALSE(sestral::test::fileExists(dir.file("scheduler-runs.claim-00000000000000a1")));

    // A run made here is claimed under its name too, in one claim file that it finds held, and
    // recorded under it.
    tickAt(a, "2026-05-08 03:00:00", [&] {
        const std::vector<std::string> claims = claimLines();
        ASSERT_EQ(claims.size(), 2u);
        const std::string claim = claims[0].substr(claims[0].find(' '));
        EXPECT_EQ(claims[1].substr(claims[1].find(' ')), claim);
        EXPECT_TRUE(claims[0].rfind(legacy + " ", 0) == 0 || claims[1].rfind(legacy + " ", 0) == 0);
        std::istringstream fields(claim);
        std::string claimed, run, id;
        fields >> claimed >> run >> id;
        const FileLock probe(dir.file("scheduler-runs.claim-" + id), FileLock::Mode::Exclusive,
                             FileLock::Wait::Never);
        EXPECT_TRUE(!probe.held() && probe.error() == EWOULDBLOCK);
    });
    EXPECT_EQ(a.ran.size(), 2u);
    EXPECT_TRUE(claimLines().empty());
    EXPECT_EQ(madeAsEarlierReaderSees()[legacy], dayNumber(at("2026-05-08 03:00:00")));
}

// A run cut short here that an instance of the previous release makes late: that release drops
// the claim's line under its name with the claim's file. The line left under the event's own
// name names a file that is gone, which counts as a live claim (said once): the run is left to
// that release, never made twice, and the line goes once the run is made.
TEST_F(SharedClocks, ARunCutShortHereAndMadeLateByThePreviousReleaseIsLeftToIt) {
    ScheduledEvent other = standard("Every day", "03:01:00");
    other.FileName = "Other";
    store({standardAsEdited(), other});
    start(a);
    const std::string legacy = sharedRunKeys(a.schedule)[0].legacy;
    const std::int64_t run = dayNumber(at("2026-05-06 03:00:00"));
    ASSERT_EQ(sestral::test::exitCode(endingInItsRun(at("2026-05-06 03:00:00"))), 9);
    const std::vector<std::string> claims = claimLines();
    ASSERT_EQ(claims.size(), 2u);
    std::istringstream fields(claims[0]);
    std::string key, claimed, runText, id;
    fields >> key >> claimed >> runText >> id;
    ASSERT_EQ(::unlink(dir.file("scheduler-runs.claim-" + id).c_str()), 0);
    rewriteRecords(legacy + " claimed ", "");
    sestral::test::Pipe end;
    const pid_t old = claimAsPreviousRelease(legacy, run, "00000000000000b1", 1, end);

    tickAt(a, "2026-05-06 03:00:30");
    EXPECT_TRUE(a.ran.empty());
    // Its run returns and is recorded under its name.
    rewriteRecords(legacy + " claimed ", legacy + " " + std::to_string(run) + " " + std::to_string(clock.now().seconds));
    end.send();
    ASSERT_EQ(sestral::test::exitCode(old), 0);
    ASSERT_EQ(::unlink(dir.file("scheduler-runs.claim-00000000000000b1").c_str()), 0);
    tickAt(a, "2026-05-06 03:00:40");
    EXPECT_TRUE(a.ran.empty());
    tickAt(a, "2026-05-06 03:01:00");
    EXPECT_EQ(a.ran, std::vector<std::string>{"Other 03:01:00"});
    EXPECT_EQ(a.log.size(), 1u) << ::testing::PrintToString(a.log);
    EXPECT_TRUE(mentions(a.log, "No such file or directory")) << ::testing::PrintToString(a.log);
    EXPECT_TRUE(claimLines().empty());
}

// A clock that starts while another process makes today's run of a standard event whose time
// has passed, or while the records are busy, looks again at its following ticks; when that
// process ends in the run, the clock makes it once, late.
TEST_F(SharedClocks, ARunClaimedAtStartIsLookedAtAgainUntilTheClaimEnds) {
    store({standard("Every day", "03:00:00")});
    sestral::test::Pipe inRun;
    sestral::test::Pipe end;
    const pid_t child = endingInItsRun(at("2026-05-06 03:00:00"), [&] {
        inRun.send();
        end.receive();
    });
    ASSERT_TRUE(inRun.receive());
    advanceTo("2026-05-06 03:00:05");
    start(a);
    {
        const FileLock busy(dir.file("scheduler-runs.lock"), FileLock::Mode::Exclusive, FileLock::Wait::Never);
        ASSERT_TRUE(busy.held());
        tickAt(a, "2026-05-06 03:00:05");
    }
    tickAt(a, "2026-05-06 03:00:15");
    EXPECT_TRUE(a.ran.empty());
    end.send();
    ASSERT_EQ(sestral::test::exitCode(child), 9);
    tickAt(a, "2026-05-06 03:00:25");
    tickAt(a, "2026-05-06 03:00:35");
    EXPECT_EQ(a.ran, std::vector<std::string>{"Daily 03:00:25"});
    EXPECT_TRUE(mentions(a.log, "was cut short")) << ::testing::PrintToString(a.log);
}

// A run returns while another holder keeps the records' lock for longer than a clock waits,
// and its process then ends: killed before it could record the run, or ending as it should,
// when it records it for every reader. Either way the run stays made.
TEST_F(SharedClocks, ARunWhoseRecordCouldNotBeWrittenIsNotMadeAgain) {
    store({standard("Every day", "03:00:00")});
    for (const bool killed : {true, false}) {
        const std::string day = killed ? "2026-05-06" : "2026-05-07";
        advanceTo(at(day + " 02:00:00"));
        Instance looking;
        start(looking);
        sestral::test::Pipe inRun;
        sestral::test::Pipe locked;
        sestral::test::Pipe returned;
        sestral::test::Pipe released;
        const pid_t child = sestral::test::spawn([&] {
            Instance i;
            start(i);
            tickAt(i, at(day + " 03:00:00"), [&] {
                inRun.send();
                locked.receive();
            });
            returned.send();
            if (killed) std::_Exit(9);
            released.receive();
            return 0;
        });
        ASSERT_TRUE(inRun.receive());
        auto busy = std::make_unique<FileLock>(dir.file("scheduler-runs.lock"), FileLock::Mode::Exclusive,
                                               FileLock::Wait::Never);
        ASSERT_TRUE(busy->held());
        locked.send();
        ASSERT_TRUE(returned.receive());
        busy.reset();
        released.send();
        ASSERT_EQ(sestral::test::exitCode(child), killed ? 9 : 0);
        // A claim is a line under each of the event's two names.
        EXPECT_EQ(claimLines().size(), killed ? 2u : 0u) << day;
        tickAt(looking, at(day + " 03:00:10"));
        tickAt(looking, at(day + " 03:00:20"));
        EXPECT_TRUE(looking.ran.empty()) << day;
        EXPECT_TRUE(looking.log.empty()) << ::testing::PrintToString(looking.log);
        // Recorded as made for a reader of the made lines alone too.
        EXPECT_TRUE(claimLines().empty()) << day;
    }
    EXPECT_EQ(madeAsEarlierReaderSees().size(), 2u);
}

// A run returns while the disk of the data folder is full (it filled during the run), and its
// process then ends as it should: the records cannot be written, but the claim's file says
// that the run was made, in the room it was made with, so the other clock does not make the
// run again. A claim's file that cannot say so (emptied during the run) is said in the log.
TEST_F(SharedClocks, ARunThatReturnedOnAFullDiskIsNotMadeAgain) {
    store({standard("Every day", "03:00:00")});
    std::string whyNot;
    const auto result = sestral::test::SmallDisk::run(
        256,
        [&](const std::string& disk, const auto& report) {
            sestral::test::BodyChecks check(report);
            const std::string filler = disk + "/" + sestral::test::SmallDisk::kFiller;
            for (const bool emptied : {false, true}) {
                const std::string day = emptied ? "2026-05-07" : "2026-05-06";
                advanceTo(at(day + " 02:00:00"));
                Instance looking;
                start(looking, disk);
                const pid_t child = sestral::test::spawn([&] {
                    Instance i;
                    start(i, disk);
                    tickAt(i, at(day + " 03:00:00"), [&] {
                        if (emptied)
                            for (const auto& f : std::filesystem::directory_iterator(disk))
                                if (f.path().filename().string().starts_with("scheduler-runs.claim-"))
                                    std::filesystem::resize_file(f.path(), 0);
                        sestral::test::SmallDisk::fill(disk);
                    });
                    const bool said = mentions(i.log, "could not say so");
                    if (said != emptied) report(day + ": the log of the run: " + ::testing::PrintToString(i.log));
                    return i.ran.size() == 1 && said == emptied ? 0 : 1;
                });
                check(sestral::test::exitCode(child) == 0, day + ": the run returned");
                tickAt(looking, at(day + " 03:00:10"));
                std::filesystem::remove(filler);
                tickAt(looking, at(day + " 03:00:20"));
                if (!emptied) {
                    check(looking.ran.empty(), day + ": the run was made again");
                    check(looking.log.empty(), day + ": " + ::testing::PrintToString(looking.log));
                }
            }
            return check.exitCode();
        },
        whyNot);
    if (!result) GTEST_SKIP() << whyNot;
    EXPECT_EQ(result->exitCode, 0) << result->report;
}

// A run returns while the disk of the data folder is full, its process ending as it should
// before it could record the run; the other clock, already running, had left the run to it.
// Once the disk has room again, that clock records the run, and the claim's line and file go:
// whether the run is still due there, or the day ended during the run and none is.
TEST_F(SharedClocks, ARunMadeByAnotherIsRecordedOnceTheDiskHasRoom) {
    struct Case {
        const char* what;
        const char* time;     // of the event, and of its run on `day`
        const char* day;
        const char* left;     // when the other clock leaves the run to the process making it
        const char* full;     // its ticks once that process ended, on the full disk
        const char* roomy;    // ... and once there is room again
    };
    const Case cases[] = {
        {"still due", "03:00:00", "2026-05-06", "2026-05-06 03:00:05", "2026-05-06 03:00:10", "2026-05-06 03:00:20"},
        {"the day ended", "23:59:50", "2026-05-07", "2026-05-07 23:59:55", "2026-05-08 00:00:10",
         "2026-05-08 00:00:20"},
    };
    std::string whyNot;
    const auto result = sestral::test::SmallDisk::run(
        256,
        [&](const std::string& disk, const auto& report) {
            sestral::test::BodyChecks check(report);
            const auto records = [&] { return sestral::test::readFile(disk + "/scheduler-runs"); };
            const auto claimFiles = [&] {
                int files = 0;
                for (const auto& f : std::filesystem::directory_iterator(disk))
                    files += f.path().filename().string().starts_with("scheduler-runs.claim-");
                return files;
            };
            for (const Case& c : cases) {
                const std::string day = c.day;
                store({standard("Every day", c.time)});
                advanceTo(at(day + " 02:00:00"));
                Instance looking;
                start(looking, disk);
                sestral::test::Pipe inRun;
                sestral::test::Pipe go;
                const pid_t child = sestral::test::spawn([&] {
                    Instance i;
                    start(i, disk);
                    tickAt(i, at(day + " " + c.time), [&] {
                        inRun.send();
                        go.receive();
                        sestral::test::SmallDisk::fill(disk);
                    });
                    return i.ran.size() == 1 ? 0 : 1;
                });
                check(inRun.receive(), std::string(c.what) + ": the run began");
                tickAt(looking, c.left);
                go.send();
                check(sestral::test::exitCode(child) == 0, std::string(c.what) + ": the run returned");
                check(records().find(" claimed ") != std::string::npos, std::string(c.what) + ": " + records());
                tickAt(looking, c.full);
                ::unlink((disk + "/" + sestral::test::SmallDisk::kFiller).c_str());
                tickAt(looking, c.roomy);
                check(looking.ran.empty(), std::string(c.what) + ": the run was made again");
                check(looking.log.empty(), std::string(c.what) + ": " + ::testing::PrintToString(looking.log));
                check(records().find(" claimed ") == std::string::npos,
                      std::string(c.what) + ": a claim line stayed: " + records());
                check(claimFiles() == 0, std::string(c.what) + ": a claim file stayed");
            }
            return check.exitCode();
        },
        whyNot);
    if (!result) GTEST_SKIP() << whyNot;
    EXPECT_EQ(result->exitCode, 0) << result->report;
}

// A clock that stood ahead (a year and some hours: read wrongly at boot) and is set back makes
// the runs that a clock alone makes, each once, whatever was made while it stood ahead; the log
// says so once for each event.
TEST_F(SharedClocks, AClockSetBackMakesTheRunsOfItsRulesOnce) {
    ScheduledEvent hourly = custom("Hour", 1, "2026-05-01 00:15:30");
    hourly.FileName = "Hourly";
    clock.set(at("2027-05-06 02:50:00"));
    load({standard("Every day", "03:00:00"), hourly});
    Instance alone;
    alone.schedule = a.schedule;
    alone.day = a.day;
    const std::vector<Tick> ticks = {{"2027-05-06 03:00:00"}, {"2027-05-06 03:15:30"}, {"2026-05-06 01:20:00", J},
                                     {"2026-05-06 02:15:30"}, {"2026-05-06 03:00:00"}, {"2026-05-06 03:15:30"},
                                     {"2026-05-07 03:00:00"}, {"2026-05-07 03:15:30"}};
    for (const Tick& t : ticks) {
        if (t.way == Way::Jumped) {
            clock.advanceMs(10000);
            clock.set(at(t.at));
        }
        tickAt(alone, t.at);
        tickAt(a, t.at);
        tickAt(b, DateTime{at(t.at).seconds + 5});
    }
    // Each run as "<event> hh:mm", for runs of the two clocks some seconds apart.
    const auto toTheMinute = [](std::vector<std::string> ran) {
        for (std::string& r : ran) r.resize(r.size() - 3);
        std::sort(ran.begin(), ran.end());
        return ran;
    };
    std::vector<std::string> shared = a.ran;
    shared.insert(shared.end(), b.ran.begin(), b.ran.end());
    ASSERT_EQ(alone.ran.size(), 8u) << ::testing::PrintToString(alone.ran);
    EXPECT_EQ(toTheMinute(shared), toTheMinute(alone.ran));
    std::vector<std::string> log = a.log;
    log.insert(log.end(), b.log.begin(), b.log.end());
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("the clock went back") != std::string::npos; }),
              2)
        << ::testing::PrintToString(log);
}

// A claim whose file cannot be looked at (a link at its name, a FIFO, a folder) counts as
// live for its run, said once in the log, and the thing at its name is left as it is; the
// next day's run is the event's own again.
TEST_F(SharedClocks, AClaimWhoseFileCannotBeLookedAtCountsAsLiveForItsRun) {
    const std::string target = dir.file("target");
    struct Case {
        const char* name;
        const char* day;
        int (*put)(const char* path, const char* target);
        mode_t type;
    };
    const Case cases[] = {
        {"a link", "2026-05-06", [](const char* path, const char* to) { return ::symlink(to, path); }, S_IFLNK},
        {"a FIFO", "2026-05-08", [](const char* path, const char*) { return ::mkfifo(path, 0600); }, S_IFIFO},
        {"a folder", "2026-05-10", [](const char* path, const char*) { return ::mkdir(path, 0700); }, S_IFDIR},
    };
    store({standard("Every day", "03:00:00")});
    for (const Case& c : cases) {
        const std::string day = c.day;
        advanceTo(at(day + " 02:00:00"));
        Instance looking;
        start(looking);
        // A process that ends in its run leaves its claim, whose file is then replaced.
        ASSERT_EQ(sestral::test::exitCode(endingInItsRun(at(day + " 03:00:00"))), 9);
        const std::vector<std::string> claims = claimLines();
        ASSERT_EQ(claims.size(), 2u) << c.name;  // one file, a line under each of the event's names
        std::istringstream fields(claims[0]);
        std::string key, claimed, run, id;
        fields >> key >> claimed >> run >> id;
        const std::string path = dir.file("scheduler-runs.claim-" + id);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(c.put(path.c_str(), target.c_str()), 0);

        tickAt(looking, at(day + " 03:00:10"));
        tickAt(looking, at(day + " 03:00:20"));
        EXPECT_TRUE(looking.ran.empty()) << c.name;
        EXPECT_EQ(looking.log.size(), 1u) << ::testing::PrintToString(looking.log);
        EXPECT_TRUE(mentions(looking.log, "cannot be looked at")) << ::testing::PrintToString(looking.log);
        tickAt(looking, DateTime{at(day + " 03:00:00").seconds + 86400});
        EXPECT_EQ(looking.ran, std::vector<std::string>{"Daily 03:00:00"}) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name;
        EXPECT_FALSE(sestral::test::fileExists(target)) << c.name;
    }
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
