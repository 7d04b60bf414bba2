// The table of scheduled events and its storage under the designer's ReportSchedule key.
//
// The key holds NumReportSchedules and, for event i (from 1), one value per stored field
// named i followed by the field's suffix ("1-FileName", "1-ScheduleType", ...). Every value
// is text; a missing value takes its default, a value that does not convert leaves its field
// empty or zero. The ODBC password is kept in the secret store (an old four-hex-digit value
// in the settings is still read). Saving writes the whole table, then raises OptionsChanged
// for the scheduler instance. Values of indices above a smaller new count stay in the
// settings (a load never reads them); their passwords are removed. A save that writes the
// table as it is stored already raises nothing.
//
// The clock that runs due events, and the due rules: scheduler_clock.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvasta/host.h"

namespace sestral::designer {

enum class EventKind : std::int16_t { Report = 0, Update = 1, RemoveOld = 2, Compact = 3, Cycle = 4, Delete = 5 };

// "Run a report", "Update a database", ...; "" for a number that is no kind.
std::string EventKindName(std::int16_t kind);
// The kind of such a text (without case); 0 for another text.
std::int16_t EventKindFromName(const std::string& name);

struct ScheduledEvent {
    std::string FileName;  // the report to run
    bool ScheduleType = false;  // true: a day rule and a time of day; false: a repeat interval
    std::string DailyTime;      // "hh:mm:ss", 24-hour clock
    std::string DayOfWeek;
    std::int16_t CustomUnits = 0;
    std::string CustomType;  // "Month", "Week", "Day" or "Hour"
    orvasta::DateTime CustomBegin{};
    // Not stored: the settings held no CustomBegin and the load gave it its own time, a value
    // that no other process shares.
    bool CustomBeginFilledIn = false;
    bool RanThisPeriod = false;  // not stored
    // Not stored: the scheduler clock's key of the custom period it last saw (the period as
    // one number over the whole calendar, so that no two periods share it).
    std::int64_t LastPeriodNumber = 0;
    // Not stored: a run fell due while the machine slept and has still to be made.
    bool RunOwed = false;
    std::int16_t EventType = 0;
    std::int16_t DBSource = 0;
    std::string dbFileName;
    std::string ODBCDBUserName;
    std::string ODBCDBPassword;
    std::string ODBCDBDataSource;
    std::int32_t DBSizeThreshhold = 0;
    std::string DateFrom;
    std::string DateTo;
    std::string ServerIPOrName;

    friend bool operator==(const ScheduledEvent&, const ScheduledEvent&) = default;
};

// The day texts of a standard event, in the order the event editor lists them: "Every day",
// the weekdays from Monday, "Last day of the month", then "1st day of the month" to
// "31st day of the month".
const std::vector<std::string>& scheduleDayTexts();

// A standard event whose time of day has already passed at `now` counts as run today, so it
// first runs on its next matching day (a custom event never counts as run).
void markRunIfTimePassed(ScheduledEvent& event, orvasta::DateTime now);

// The events in list order: the first is event 1 of the stored table.
using EventSchedule = std::vector<ScheduledEvent>;

// The stored table; each event marked by markRunIfTimePassed at the clock's now, or at the
// time given.
EventSchedule LoadEventSchedule(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets,
                                const orvasta::Clock& clock);
EventSchedule LoadEventSchedule(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets,
                                orvasta::DateTime now);
void SaveEventSchedule(orvasta::SettingsStore& settings, orvasta::SecretStore& secrets, const EventSchedule& schedule);

// Whether two events are the same in every stored value (their run state aside).
bool sameStoredValues(ScheduledEvent a, ScheduledEvent b);

// A reload of the table in a running scheduler instance: each loaded event that is the same
// in every stored value as an event of the table before takes over that event's run state
// (each earlier event lends it once, in table order), so what ran in its day or period does
// not run again. A new or changed event keeps the state the load gave it.
void carryRunState(const EventSchedule& before, EventSchedule& loaded);

}  // namespace sestral::designer
