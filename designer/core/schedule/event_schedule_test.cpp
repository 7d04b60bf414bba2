/*
 * Tests loading and saving the event table through a settings file and a secret store. They cover
 * defaults for missing values, a round trip that keeps the password out of the settings file, the
 * options-changed flag raised only by a real change, run state carried over a reload, values that
 * do not convert, and the run mark a standard event gets at load. Each test uses a fixture with a
 * settings file in a temporary folder and a manual clock; the last test checks event kind names.
 */
#include "schedule/event_schedule.h"

#include <gtest/gtest.h>

#include "clock.h"
#include "testing/manual_clock.h"
#include "datetime.h"
#include "preferences/preferences.h"
#include "report_fixture.h"
#include "scheduled_events.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

class EventScheduleTest : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        RegWriteString(settings, keys::kDesignerScheduleKey, name, text);
    }
    // "<missing>" is what the read gives when no value is stored, so a test can tell an absent
    // value from a stored one.
    std::string read(const std::string& name) { return RegReadString(settings, keys::kDesignerScheduleKey, name, "<missing>"); }
    // The load uses the fixture clock: its now fills in a missing custom beginning and decides
    // whether a standard event counts as run already.
    EventSchedule load() { return LoadEventSchedule(settings, secrets, clock); }

    sestral::test::TempDir dir;
    FileSettingsStore settings{dir.file("settings.conf")};
    test::MemorySecretStore secrets;
    // 10:00 on 6 May 2026 is past the default daily time of 03:00:00, so a standard event loaded
    // at this time counts as run today.
    sestral::test::ManualClock clock{makeDateTime(2026, 5, 6, 10, 0, 0)};
};

TEST_F(EventScheduleTest, MissingValuesTakeTheirDefaults) {
    write("NumReportSchedules", "1");
    write("1-FileName", "Daily");
    const EventSchedule schedule = load();
    ASSERT_EQ(schedule.size(), 1u);
    const ScheduledEvent& e = schedule[0];
    EXPECT_EQ(e.FileName, "Daily");
    EXPECT_TRUE(e.ScheduleType);
    EXPECT_EQ(e.DailyTime, "03:00:00");
    EXPECT_EQ(e.DayOfWeek, "Every day");
    // With no stored beginning, the load takes the clock's now and marks the beginning as filled
    // in.
    EXPECT_EQ(e.CustomBegin, clock.now());
    EXPECT_TRUE(e.CustomBeginFilledIn);
    EXPECT_EQ(e.CustomUnits, 1);
    EXPECT_EQ(e.CustomType, "Month");
    EXPECT_EQ(e.EventType, 0);
    EXPECT_EQ(e.DBSizeThreshhold, 0);
    EXPECT_TRUE(e.RanThisPeriod);  // 03:00:00 has passed at 10:00
}

TEST_F(EventScheduleTest, TheTableRoundTripsWithItsPasswordInTheSecretStore) {
    ScheduledEvent standard;
    standard.FileName = "Yesterday";
    standard.ScheduleType = true;
    standard.DailyTime = "11:30:00";
    standard.DayOfWeek = "31st day of the month";
    standard.CustomBegin = makeDateTime(2026, 1, 31, 3, 0, 0);
    standard.CustomUnits = 1;
    standard.CustomType = "Month";
    ScheduledEvent custom;
    custom.FileName = "Weekly";
    custom.ScheduleType = false;
    custom.DailyTime = "03:00:00";
    custom.DayOfWeek = "Every day";
    custom.CustomUnits = 2;
    custom.CustomType = "Week";
    custom.CustomBegin = makeDateTime(2026, 4, 1, 9, 0, 0);
    custom.EventType = static_cast<std::int16_t>(EventKind::Compact);
    custom.DBSource = 1;
    custom.dbFileName = "logs.qxd";
    custom.ODBCDBUserName = "dbuser";
    custom.ODBCDBPassword = "db-secret";
    custom.ODBCDBDataSource = "dsn";
    custom.DBSizeThreshhold = 100000;
    custom.DateFrom = "1/1/2026";
    custom.DateTo = "2/1/2026";
    custom.ServerIPOrName = "10.0.0.1";
    SaveEventSchedule(settings, secrets, {standard, custom});
    EXPECT_EQ(load(), (EventSchedule{standard, custom}));  // CustomBeginFilledIn too: stored now
    // A false schedule type is stored as "0". The password is not among the settings values: it
    // lives only in the secret store, and the raw file is searched for it too.
    EXPECT_EQ(read("2-ScheduleType"), "0");
    EXPECT_EQ(read("2-CustomBegin"), "2026-04-01 09:00:00");
    EXPECT_EQ(read("2-ODBCDBPassword"), "<missing>");
    EXPECT_EQ(sestral::test::readFile(settings.path()).find("db-secret"), std::string::npos);
    EXPECT_TRUE(optionsChangedRaised(settings));

    // A shorter table leaves the values of the freed indices, but not their password.
    SaveEventSchedule(settings, secrets, {custom});
    // The count drops to one, yet the values under index 2 stay as they were; only that index's
    // password is taken out of the secret store.
    EXPECT_EQ(read("NumReportSchedules"), "1");
    EXPECT_EQ(read("2-FileName"), "Weekly");
    EXPECT_FALSE(secrets.get(settingSecretName(keys::kDesignerScheduleKey, "2-ODBCDBPassword")));
    // The one event now under index 1 gets its password back from the secret store.
    EXPECT_EQ(load().at(0).ODBCDBPassword, "db-secret");
}

// The flag tells the scheduler instance to reload: a save of the table as it is stored (a
// password included) raises nothing, one that changes a value or the count raises it.
TEST_F(EventScheduleTest, OnlyASaveThatChangesTheTableRaisesTheFlag) {
    ScheduledEvent e = test::standardEvent("Daily", "Every day", "11:00:00");
    e.ODBCDBPassword = "pw";
    SaveEventSchedule(settings, secrets, {e});
    clearOptionsChanged(settings);
    // Saving exactly what the load returned, password included, writes nothing new, so the flag
    // stays down.
    SaveEventSchedule(settings, secrets, load());
    EXPECT_FALSE(optionsChangedRaised(settings));
    ScheduledEvent other = e;
    other.ODBCDBPassword = "pw2";
    // Three saves in turn, each differing from the one stored before it: another password, then
    // two events, then one event again.
    for (const EventSchedule& changed : {EventSchedule{other}, EventSchedule{e, e}, EventSchedule{e}}) {
        SaveEventSchedule(settings, secrets, changed);
        EXPECT_TRUE(optionsChangedRaised(settings)) << changed.size();
        clearOptionsChanged(settings);
    }
}

// A reload in the running scheduler instance: an event loaded unchanged keeps the run state
// it had (each one before lends it once); a changed or new one has the state the load gives.
TEST_F(EventScheduleTest, AReloadCarriesTheRunStateOfUnchangedEvents) {
    ScheduledEvent hourly;
    hourly.FileName = "Summary";
    hourly.CustomType = "Hour";
    hourly.CustomUnits = 1;
    EventSchedule before = {hourly, hourly};
    // Its beginning was filled in at its load and has been stored since.
    before[0].CustomBeginFilledIn = true;
    before[0].RanThisPeriod = true;
    before[0].LastPeriodNumber = 42;
    before[0].RunOwed = true;
    ScheduledEvent changed = hourly;
    changed.CustomUnits = 2;
    EventSchedule loaded = {changed, hourly, hourly, hourly};
    // Reading the checks, loaded[0] differs from every earlier event (two units) and keeps the
    // load's state. loaded[1] matches before[0] and takes its run state. loaded[2] takes that of
    // before[1], which never ran, and loaded[3] has no earlier event left to match.
    carryRunState(before, loaded);
    EXPECT_FALSE(loaded[0].RanThisPeriod);
    EXPECT_EQ(loaded[0].LastPeriodNumber, 0);
    EXPECT_TRUE(loaded[1].RanThisPeriod && loaded[1].RunOwed);
    EXPECT_EQ(loaded[1].LastPeriodNumber, 42);
    EXPECT_EQ(loaded[2], hourly);  // the second one before, never run
    EXPECT_EQ(loaded[3], hourly);  // new
}

TEST_F(EventScheduleTest, ValuesThatDoNotConvertLeaveTheirFieldEmpty) {
    write("NumReportSchedules", "2");
    write("1-ScheduleType", "sometimes");
    write("1-CustomUnits", "many");
    write("1-CustomBegin", "not a date");
    // A threshold too large for the field reads as 0, as text that is no number does.
    write("1-DBSizeThreshhold", "5000000000");
    write("2-FileName", "Second");
    // A password stored hex-encoded in the settings is still read back, decoded.
    write("2-ODBCDBPassword", HexEncodeText("old"));
    const EventSchedule schedule = load();
    ASSERT_EQ(schedule.size(), 2u);
    EXPECT_FALSE(schedule[0].ScheduleType);
    EXPECT_EQ(schedule[0].CustomUnits, 0);
    EXPECT_EQ(schedule[0].CustomBegin, orvasta::DateTime{});
    EXPECT_EQ(schedule[0].DBSizeThreshhold, 0);
    EXPECT_EQ(schedule[1].FileName, "Second");
    EXPECT_EQ(schedule[1].ODBCDBPassword, "old");
    // A count that is no number, is negative, or is empty gives an empty table.
    for (const char* count : {"x", "-3", ""}) {
        write("NumReportSchedules", count);
        EXPECT_TRUE(load().empty()) << count;
    }
}

TEST_F(EventScheduleTest, AStandardEventWhoseTimeHasPassedCountsAsRunToday) {
    struct Case {
        bool standard;
        const char* time;
        int hour;
        bool ran;
    };
    // A time equal to now does not count as passed (10:00:00 at 10:00 is not run); a custom event
    // is never marked at load.
    const Case cases[] = {{true, "03:00:00", 10, true}, {true, "03:00:00", 2, false}, {true, "10:00:00", 10, false},
                          {false, "03:00:00", 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " at " + std::to_string(c.hour));
        ScheduledEvent e;
        e.ScheduleType = c.standard;
        e.DailyTime = c.time;
        SaveEventSchedule(settings, secrets, {e});
        // The clock is set after the save, so only the load sees the new hour.
        clock.set(makeDateTime(2026, 5, 6, c.hour, 0, 0));
        EXPECT_EQ(load().at(0).RanThisPeriod, c.ran);
    }
}

TEST(EventKinds, NamesAndBack) {
    EXPECT_EQ(EventKindName(0), "Run a report");
    EXPECT_EQ(EventKindName(5), "Delete a database");
    // Kinds are named for 0 to 5 only; outside that range the name is empty.
    EXPECT_EQ(EventKindName(6), "");
    EXPECT_EQ(EventKindName(-1), "");
    EXPECT_EQ(EventKindFromName("compact A DATABASE"), 3);
    // Matching a name ignores case, and a name that matches no kind gives 0.
    EXPECT_EQ(EventKindFromName("Reboot"), 0);
}

}  // namespace
}  // namespace sestral::designer
