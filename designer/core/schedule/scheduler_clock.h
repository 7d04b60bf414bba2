// The scheduler clock: at every tick (every 10 seconds while the event scheduler is on) it
// runs the events of the table that are due, in table order, through the caller's runner.
//
// A standard event is due once on each day that its day text matches, from its time of day
// on. A custom event is due once in each period of its unit ("Month", "Week", "Day" or
// "Hour") whose distance in units from its beginning is a multiple of its repeat count,
// from the point in the period that its beginning has (day of the month, weekday, or time
// of day); never before its beginning, never with a repeat count below 1. A week runs from
// Sunday to Saturday, also over New Year.
//
// A machine that slept misses the ticks of its sleep: the first tick after it runs an event
// once when any of its runs fell due during the sleep, however many there were. A sleep is
// told from local time jumping ahead of the monotonic clock by more than the hour that a
// change to daylight-saving time skips; a clock that was stopped (a run, a dialog, the
// scheduler switched off) is no sleep, and what fell due meanwhile is not made up.
//
// Shared over a data folder (shareRunsIn), the clock makes each due run of an event once
// with every other clock over that folder, in whichever process it runs (shared_runs.h).
//
// The runner may yield to the event loop. A reload of the table asked for meanwhile waits
// until the run returns (whenIdle); the tick then stops walking the old table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "schedule/event_schedule.h"
#include "schedule/shared_runs.h"
#include "orvasta/host.h"

namespace sestral::designer {

// Whether the day text of a standard event matches that day: a day of the month ("31st day
// of the month") on that day, or on the last day of a month too short for it; a weekday
// name (without case) on that weekday; "Last day of the month" and any other text on the
// last day of the month. "Every day" is the clock's own matter (it matches every day).
bool IsScheduledDay(const std::string& dayText, orvasta::DateTime day);

class SchedulerClock {
public:
    // Runs a due event; true when it counts as run. False leaves it due, so a later tick
    // tries again while it stays due.
    using RunEvent = std::function<bool(ScheduledEvent&)>;

    // One tick at the clock's now. `schedulerDay` is the day ("yyyy-mm-dd") the clock last
    // saw; a new day makes every standard event runnable again.
    void tick(EventSchedule& schedule, std::string& schedulerDay, const orvasta::Clock& clock, const RunEvent& run);

    // From now on the clock's runs are shared with the other clocks over that folder.
    void shareRunsIn(const std::string& folder) { m_shared.emplace(folder); }

    // True while a tick walks the table.
    bool ticking() const { return m_ticking; }
    // Does the action now or, during a tick, as soon as the run in progress returns (not at
    // all when the tick fails: the caller asks again).
    void whenIdle(std::function<void()> action);

private:
    std::optional<orvasta::DateTime> m_lastTick;
    std::int64_t m_lastTickMs = 0;
    bool m_ticking = false;
    std::function<void()> m_deferred;
    std::optional<SharedRuns> m_shared;
};

}  // namespace sestral::designer
