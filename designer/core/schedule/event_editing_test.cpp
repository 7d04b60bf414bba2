/*
 * Exercises the editor's rules through their public functions: the list line, stored criteria
 * dates, the layout for each kind, the checks of OK, and storing into new and changed events. The
 * storing tests use kNow, so markRunIfTimePassed compares against a known time of day.
 */
#include "schedule/event_editing.h"

#include <gtest/gtest.h>

#include "datetime.h"

namespace sestral::designer {
namespace {

// At 10:00 an event at "11:00:00" is still to come, while one at "03:00:00" counts as run.
const orvasta::DateTime kNow = makeDateTime(2026, 5, 6, 10, 0, 0);

TEST(EventEditing, ListLines) {
    ScheduledEvent daily;
    daily.FileName = "Daily Summary";
    daily.ScheduleType = true;
    daily.DayOfWeek = "Every day";
    // The stored time has no leading zero; the list line pads it.
    daily.DailyTime = "3:00:00";
    EXPECT_EQ(scheduleListLine(daily), "Daily Summary [Every day at 03:00:00]");
    daily.DayOfWeek = "Last day of the month";
    EXPECT_EQ(scheduleListLine(daily), "Daily Summary [Every Last day of the month at 03:00:00]");

    ScheduledEvent traffic;
    traffic.FileName = "Traffic";
    // ScheduleType keeps its default of false, so this is a custom schedule.
    traffic.CustomBegin = makeDateTime(1997, 5, 1, 3, 0, 0);
    traffic.CustomUnits = 2;
    traffic.CustomType = "Week";
    EXPECT_EQ(scheduleListLine(traffic), "Traffic [Beginning on 5/1/97 03:00:00 repeat every 2 Week]");
}

TEST(EventEditing, CriteriaDates) {
    // Each pair is a typed text and what gets stored for it. Blanks store as "", surrounding
    // spaces are trimmed, and "yesterday" is neither a date nor a number.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {"1996-10-30", "1996-10-30"},
        {" 1996-10-30 15:00:00 ", "1996-10-30 15:00:00"},
        {"10/30/96", "1996-10-30"},
        {"-3", "-3"},
        {"0", "0"},
        {"2.6", "3"},
        {"yesterday", ""},
    };
    // Streaming the text names the failing case.
    for (const auto& [text, stored] : cases) EXPECT_EQ(NormalizeCriteriaDate(text), stored) << text;
}

// Report and update kinds take the default layout; remove and compact show how the maintenance
// kinds differ.
TEST(EventEditing, LayoutByKind) {
    EXPECT_EQ(editorLayout("Run a report").databaseTab, false);
    EXPECT_EQ(editorLayout("Update a database").large, false);
    const EditorLayout remove = editorLayout("Remove old information from a database");
    EXPECT_TRUE(remove.large && remove.sizeThreshold && remove.criteria && remove.databaseTab);
    const EditorLayout compact = editorLayout("Compact a database");
    EXPECT_TRUE(compact.large && compact.sizeThreshold && !compact.criteria && compact.databaseTab);
}

TEST(EventEditing, TheChecksOfOk) {
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(EventEditorFields&)> edit;
        const char* refusal;  // the start of the message, "" when accepted
    };
    const char* report = "Run a report";
    const char* remove = "Remove old information from a database";
    // Builds an edit that switches to a custom schedule with the given beginning and repeat texts.
    const auto custom = [](const char* begin, const char* repeat) {
        return [=](EventEditorFields& f) {
            f.standard = false;
            f.begin = begin;
            f.repeat = repeat;
        };
    };
    // Builds an edit that also names a database file, so that the criteria checks are the first
    // ones able to refuse.
    const auto criteria = [](const char* from, const char* to, const char* server) {
        return [=](EventEditorFields& f) {
            f.dbFileName = "stats.qxd";
            f.dateFrom = from;
            f.dateTo = to;
            f.server = server;
        };
    };
    // Each case starts from default fields, a standard schedule at "03:00:00". 32500 is accepted
    // and 40000 refused because the count only has to fit std::int16_t.
    const Case cases[] = {
        {"a time with a leading zero", report, [](EventEditorFields& f) { f.time = "07:05:00"; }, ""},
        {"a time that reads back otherwise", report, [](EventEditorFields& f) { f.time = " 7:05:00 "; },
         "Invalid time."},
        {"no time", report, [](EventEditorFields& f) { f.time = "25:00:00"; }, "Invalid time."},
        {"a standard schedule leaves the custom fields alone", report,
         [](EventEditorFields& f) { f.begin = "soon"; f.repeat = "abc"; }, ""},
        {"beginning on 1 January 1996", report, custom("1996-01-01 00:00:00", "1"), ""},
        {"beginning in 1995", report, custom("1995-12-31 23:59:59", "1"), "Invalid beginning day/time."},
        {"beginning on no day", report, custom("someday", "1"), "Invalid beginning day/time."},
        {"a repeat count of 32500", report, custom("2026-05-01", "32500"), ""},
        {"a repeat count of 0", report, custom("2026-05-01", "0"), "Invalid schedule."},
        {"a repeat count of -1", report, custom("2026-05-01", "-1"), "Invalid schedule."},
        {"a repeat count of 40000", report, custom("2026-05-01", "40000"), "Invalid schedule."},
        {"a repeat count of abc", report, custom("2026-05-01", "abc"), "Invalid schedule."},
        {"an update needs no database", "Update a database", [](EventEditorFields&) {}, ""},
        {"a compaction of no file", "Compact a database", [](EventEditorFields& f) { f.dbFileName = "  "; },
         "You must enter the name of a Sestral database file."},
        {"an ODBC database without a user", "Delete a database",
         [](EventEditorFields& f) { f.databaseInFile = false; f.dataSource = "logs"; },
         "You must enter an ODBC Datasource name and User name."},
        {"an ODBC database compacted", "Cycle a database",
         [](EventEditorFields& f) { f.databaseInFile = false; f.dataSource = "logs"; f.userName = "web"; },
         "An ODBC database cannot be compacted or cycled."},
        {"an ODBC database deleted", "Delete a database",
         [](EventEditorFields& f) { f.databaseInFile = false; f.dataSource = "logs"; f.userName = "web"; }, ""},
        {"no delete criteria", remove, criteria("", " ", ""), "You must select at least one delete criteria."},
        {"a server alone", remove, criteria("", "", "10.0.0.1"), ""},
        {"days relative to today", remove, criteria("-30", "0", ""), ""},
        {"a date that is none", remove, criteria("1996-10-30", "the 31st", ""), "Invalid delete criteria date."},
    };
    for (const Case& c : cases) {
        EventEditorFields fields;
        c.edit(fields);
        const std::string refusal = checkEventEditor(fields, c.kind);
        // Only the start of the refusal is compared, because the longer messages go on with
        // advice.
        EXPECT_EQ(refusal.substr(0, std::string(c.refusal).size()), c.refusal) << c.name << ": " << refusal;
        // An accepted case must get "" and a refused one some message, which a bare prefix
        // comparison would not catch.
        EXPECT_EQ(refusal.empty(), std::string(c.refusal).empty()) << c.name;
    }
    // The time is trimmed in place even though " 7:05:00 " is then refused.
    EventEditorFields trimmed;
    trimmed.time = " 7:05:00 ";
    checkEventEditor(trimmed, report);
    EXPECT_EQ(trimmed.time, "7:05:00");
}

// The custom texts of a standard schedule never went through the check; they fail to convert, so
// the new-event defaults stay.
TEST(EventEditing, FieldsIntoANewEvent) {
    EventEditorFields f;
    f.time = "11:00:00";
    f.day = "Friday";
    f.begin = "not checked";
    // 40000 does not fit std::int16_t, so CustomUnits keeps the new event's 1.
    f.repeat = "40000";
    f.dbFileName = " stats.qxd ";
    f.sizeThreshold = "lots";
    // The time at midnight is dropped when stored.
    f.dateFrom = "1996-10-30 00:00:00";
    f.dateTo = "-3";
    ScheduledEvent e;
    storeEditorFields(f, e, true, kNow);
    EXPECT_TRUE(e.ScheduleType);
    EXPECT_EQ(e.DailyTime, "11:00:00");
    EXPECT_EQ(e.DayOfWeek, "Friday");
    EXPECT_EQ(e.CustomBegin, kNow);
    EXPECT_EQ(e.CustomUnits, 1);
    EXPECT_EQ(e.EventType, 0);
    EXPECT_EQ(e.dbFileName, "stats.qxd");
    EXPECT_EQ(e.DBSizeThreshhold, 0);
    EXPECT_EQ(e.DateFrom, "1996-10-30");
    EXPECT_EQ(e.DateTo, "-3");
    EXPECT_FALSE(e.RanThisPeriod);  // 11:00 is still to come at 10:00
}

// An unlisted day or unit shows as its list's first entry, and texts that do not convert keep the
// event's old values.
TEST(EventEditing, AChangedEventKeepsWhatDoesNotConvert) {
    ScheduledEvent e;
    e.FileName = "Weekly";
    e.EventType = static_cast<std::int16_t>(EventKind::Compact);
    e.ScheduleType = false;
    e.DailyTime = "03:00:00";
    e.DayOfWeek = "Someday";
    e.CustomType = "Fortnight";
    e.CustomUnits = 2;
    e.CustomBegin = makeDateTime(2026, 4, 1, 9, 0, 0);
    // A threshold of 0 shows as an empty field.
    e.DBSizeThreshhold = 0;

    EventEditorFields f = editorFieldsOf(e);
    EXPECT_FALSE(f.standard);
    EXPECT_EQ(f.day, "Every day");
    EXPECT_EQ(f.unit, "Month");
    EXPECT_EQ(f.begin, "2026-04-01 09:00:00");
    EXPECT_EQ(f.repeat, "2");
    EXPECT_EQ(f.sizeThreshold, "");

    // Switched to a standard schedule: the custom values stay, texts that do not convert
    // leave their fields.
    f.standard = true;
    f.begin = "later";
    f.repeat = "many";
    f.sizeThreshold = "500";
    // FileName and EventType are not editor fields, so storing leaves them as they were.
    storeEditorFields(f, e, false, kNow);
    EXPECT_TRUE(e.ScheduleType);
    EXPECT_EQ(e.FileName, "Weekly");
    EXPECT_EQ(e.EventType, static_cast<std::int16_t>(EventKind::Compact));
    EXPECT_EQ(e.DayOfWeek, "Every day");
    EXPECT_EQ(e.CustomUnits, 2);
    EXPECT_EQ(e.CustomBegin, makeDateTime(2026, 4, 1, 9, 0, 0));
    EXPECT_EQ(e.DBSizeThreshhold, 500);
    EXPECT_TRUE(e.RanThisPeriod);  // 03:00 has passed at 10:00

    // An emptied threshold stores 0 rather than keeping 500.
    f.sizeThreshold = "";
    storeEditorFields(f, e, false, kNow);
    EXPECT_EQ(e.DBSizeThreshhold, 0);
}

}  // namespace
}  // namespace sestral::designer
