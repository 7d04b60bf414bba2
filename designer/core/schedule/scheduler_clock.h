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
// with every other clock over that folder, in whichever process it runs (shared_runs.h). A
// clock claims a run before it makes it and leaves alone a run that another living process
// has claimed, without counting it as run: should that process end in the run, a later tick
// makes it. A clock kept out of a run that way, or waiting for the records, still makes its
// own due runs at their time. Its following ticks look at the records until that claim ends,
// and write them again while a write failed for lack of room, so that a run the other process
// made and could not record is recorded, also once none of the clock's runs is due. At its
// first tick, a standard event counted as run because its time had passed when the table was
// loaded is made after all, late, when today's run of it was cut short (its process ended in
// it) and never made; a run cut short twice is given up. While another process's claim of
// that run lives, or the records are busy, the clock looks again at its following ticks,
// until the claim ends or the day does. A clock set back makes the runs that its rules make
// from where it stands, whatever was made while it stood ahead. These are written to the
// clock's log.
//
// The runner may yield to the event loop. A reload of the table asked for meanwhile waits
// until the run returns (whenIdle); the tick then stops walking the old table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    // The clock waits for the shared records (briefly) on `clock`.
    void tick(EventSchedule& schedule, std::string& schedulerDay, orvasta::Clock& clock, const RunEvent& run);

    // A line of the clock's log, without its line end.
    using Log = std::function<void(const std::string&)>;
    // From now on the clock's runs are shared with the other clocks over that folder; what
    // becomes of runs cut short goes to the log.
    void shareRunsIn(const std::string& folder, Log log = {}) {
        m_shared.emplace(folder);
        m_log = std::move(log);
    }

    // True while a tick walks the table.
    bool ticking() const { return m_ticking; }
    // Does the action now or, during a tick, as soon as the run in progress returns (not at
    // all when the tick fails: the caller asks again).
    void whenIdle(std::function<void()> action);

private:
    // What the shared records let the clock do with a due run.
    enum class Turn {
        Run,       // make it, and record it (claimed when the claim could be recorded)
        RunAlone,  // make it as if no other clock were there: the records cannot be kept
        Made,      // another clock made it, or it was given up
        Leave,     // another process makes it now
        Stop,      // the records could not be had: the rest waits for the next tick
    };
    Turn takeTurn(const ScheduledEvent& e, const std::vector<EventKey>& keys, std::size_t i, std::int64_t runKey,
                  orvasta::DateTime now, orvasta::Clock& clock, std::string& claim);
    void resumeRunsCutShort(EventSchedule& schedule, const std::vector<EventKey>& keys, orvasta::DateTime now,
                            orvasta::Clock& clock);
    // Ends a shared run (SharedRuns::finish); a claim file that could not say the run was made
    // is said in the log.
    void finish(const ScheduledEvent& e, const EventKey& key, std::int64_t runKey, const std::string& claim, bool made,
                orvasta::DateTime now, const std::vector<EventKey>& keys, orvasta::Clock& clock);
    void note(const ScheduledEvent& e, const std::string& what) const;
    // Says what the look found that the log must tell.
    void noteLook(const ScheduledEvent& e, const SharedRuns::Look& look) const;

    std::optional<orvasta::DateTime> m_lastTick;
    std::int64_t m_lastTickMs = 0;
    bool m_ticking = false;
    std::function<void()> m_deferred;
    std::optional<SharedRuns> m_shared;
    // The keys of the standard events counted as run at the first tick because their time had
    // passed, while today's run of them is claimed by another process that may end in it.
    std::set<std::string> m_unsettled;
    Log m_log;
};

}  // namespace sestral::designer
