// Test support: events of the scheduler as the tests write them.
#pragma once

#include "schedule/event_schedule.h"

namespace sestral::designer::test {

// A standard event of that report: a day rule and a time of day ("hh:mm:ss").
inline ScheduledEvent standardEvent(const char* report, const char* day, const char* time) {
    ScheduledEvent e;
    e.FileName = report;
    e.ScheduleType = true;
    e.DayOfWeek = day;
    e.DailyTime = time;
    e.CustomUnits = 1;
    e.CustomType = "Month";
    return e;
}

}  // namespace sestral::designer::test
