#include "schedule/scheduler_clock.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "datetime.h"
#include "preferences/setting_text.h"
#include "schedule/event_editing.h"
#include "text_helpers.h"
#include "vbdate.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

using orvasta::DateTime;

// Local time ahead of the monotonic clock by at most this much is a change to daylight-saving
// time (or a small correction of the clock), not a sleep.
constexpr std::int64_t kLongestClockShiftSeconds = 3660;
// Ticks further apart than this on the monotonic clock mean that the clock was stopped.
constexpr std::int64_t kLongestTickGapMs = 60000;
// Periods looked at for a run missed during one sleep (an hourly event over eleven years).
constexpr int kMostMissedPeriods = 100000;

constexpr int kSunday = 1;
// A run cut short this often is given up rather than made again, so that a run that ends its
// process every time does not end it at every start.
constexpr int kMostCuts = 2;

// A period of the calendar and the point in it from which an event is due, compared as text.
struct Period {
    const char* type;
    DateInterval unit;
    const char* position;
};

const Period kCustomPeriods[] = {
    {"Month", DateInterval::Month, "dd hh:nn:ss"},
    {"Week", DateInterval::Week, "w hh:nn:ss"},
    {"Day", DateInterval::Day, "hh:nn:ss"},
    {"Hour", DateInterval::Hour, "nn:ss"},
};
// A standard event's period.
const Period& kDay = kCustomPeriods[2];

const Period* customPeriod(const std::string& type) {
    for (const Period& p : kCustomPeriods)
        if (equalsNoCase(type, p.type)) return &p;
    return nullptr;
}

// The period holding t as one number over the whole calendar: months since year 0, the day
// number of the week's Sunday, the day number, or hours since 1970.
std::int64_t periodKey(const Period& p, DateTime t) {
    switch (p.unit) {
        case DateInterval::Month:
            return std::int64_t{datePart(DateInterval::Year, t)} * 12 + datePart(DateInterval::Month, t) - 1;
        case DateInterval::Week: return dayNumber(t) - (datePart(DateInterval::Weekday, t, kSunday) - 1);
        case DateInterval::Hour: return dayNumber(t) * 24 + datePart(DateInterval::Hour, t);
        default: return dayNumber(t);
    }
}

// The last second of the period holding t.
DateTime periodEnd(const Period& p, DateTime t) {
    switch (p.unit) {
        case DateInterval::Month: {
            const CivilTime c = toCivil(t);
            return makeDateTime(c.year, c.month, daysInMonth(c.year, c.month), 23, 59, 59);
        }
        case DateInterval::Week: return DateTime{(periodKey(p, t) + 7) * kSecondsPerDay - 1};
        case DateInterval::Hour: return DateTime{(periodKey(p, t) + 1) * 3600 - 1};
        default: return DateTime{(dayNumber(t) + 1) * kSecondsPerDay - 1};
    }
}

// Whether the event's rule is met at t, whatever has run before.
bool ruleMet(const ScheduledEvent& e, const Period& p, DateTime t) {
    if (e.ScheduleType) {
        const bool day = equalsNoCase(e.DayOfWeek, "Every day") || IsScheduledDay(e.DayOfWeek, t);
        return day && vbFormatDate(t, "hh:mm:ss") >= vbFormat(orvasta::Value(TrimAtNull(e.DailyTime)), "hh:mm:ss");
    }
    if (e.CustomUnits < 1 || t < e.CustomBegin) return false;
    const std::int64_t units = std::llabs(dateDiff(p.unit, e.CustomBegin, t, kSunday));
    return units % e.CustomUnits == 0 &&
           vbFormatDate(t, p.position, kSunday) >= vbFormatDate(e.CustomBegin, p.position, kSunday);
}

// The period an event's runs count in, none for a custom unit that is no unit.
const Period* periodOf(const ScheduledEvent& e) { return e.ScheduleType ? &kDay : customPeriod(e.CustomType); }

// Whether a run fell due between two ticks `from` and `now` that the clock did not see: at
// the end of each period from the one holding `from` up to the one before `now`'s, the rule
// was met and the event had not run in that period (only in `from`'s own period can it have).
bool missedBetween(const ScheduledEvent& e, const Period& p, DateTime from, DateTime now) {
    const bool ranInFirst = e.RanThisPeriod && (e.ScheduleType || periodKey(p, from) == e.LastPeriodNumber);
    DateTime end = periodEnd(p, !e.ScheduleType && from < e.CustomBegin ? e.CustomBegin : from);
    for (int n = 0; end < now && n < kMostMissedPeriods; ++n, end = periodEnd(p, DateTime{end.seconds + 1})) {
        const bool ran = ranInFirst && periodKey(p, end) == periodKey(p, from);
        if (end > from && !ran && ruleMet(e, p, end)) return true;
    }
    return false;
}

// Whether the event is due at the tick `now`: a new day (standard) or a new period (custom)
// makes it runnable again; a custom event does nothing before its beginning.
bool dueNow(ScheduledEvent& e, const Period& p, DateTime now, bool newDay) {
    if (e.ScheduleType) {
        if (newDay) e.RanThisPeriod = false;
    } else {
        if (now < e.CustomBegin) return false;
        const std::int64_t key = periodKey(p, now);
        if (key != e.LastPeriodNumber) {
            e.RanThisPeriod = false;
            e.LastPeriodNumber = key;
        }
    }
    return !e.RanThisPeriod && ruleMet(e, p, now);
}

}  // namespace

bool IsScheduledDay(const std::string& dayText, DateTime day) {
    const CivilTime today = toCivil(day);
    const int lastDay = daysInMonth(today.year, today.month);
    const double number = leadingNumber(dayText);
    if (number > 0) return today.day == number || (today.day == lastDay && number > lastDay);
    for (int weekday = 1; weekday <= 7; ++weekday)
        if (equalsNoCase(dayText, weekdayName(weekday)))
            return datePart(DateInterval::Weekday, day, kSunday) == weekday;
    return today.day == lastDay;
}

void SchedulerClock::tick(EventSchedule& schedule, std::string& schedulerDay, orvasta::Clock& clock,
                          const RunEvent& run) {
    const DateTime now = clock.now();
    const std::int64_t nowMs = clock.monotonicMs();
    const bool starting = !m_lastTick;
    std::optional<DateTime> sleptFrom;
    if (m_lastTick && nowMs - m_lastTickMs <= kLongestTickGapMs &&
        (now.seconds - m_lastTick->seconds) - (nowMs - m_lastTickMs) / 1000 > kLongestClockShiftSeconds)
        sleptFrom = m_lastTick;
    m_lastTick = now;
    m_lastTickMs = nowMs;

    const std::string today = vbFormatDate(now, "yyyy-mm-dd");
    const bool newDay = today != schedulerDay;
    schedulerDay = today;

    const std::vector<EventKey> keys = m_shared ? sharedRunKeys(schedule) : std::vector<EventKey>{};
    if (newDay) m_unsettled.clear();
    if (starting && m_shared)
        for (std::size_t i = 0; i < schedule.size(); ++i)
            if (schedule[i].ScheduleType && schedule[i].RanThisPeriod) m_unsettled.insert(keys[i].own);
    if (!m_unsettled.empty()) resumeRunsCutShort(schedule, keys, now, clock);

    m_ticking = true;
    try {
        for (std::size_t i = 0; i < schedule.size() && !m_deferred; ++i) {
            ScheduledEvent& e = schedule[i];
            const Period* period = periodOf(e);
            if (!period) continue;
            if (sleptFrom && missedBetween(e, *period, *sleptFrom, now)) e.RunOwed = true;
            const bool due = dueNow(e, *period, now, newDay);
            if (!due && !e.RunOwed) continue;
            // The run's place in time: the current period, or for a run owed from the sleep
            // alone, just before it (it stands for every run missed before now's period).
            const std::int64_t runKey = periodKey(*period, now) - (due ? 0 : 1);
            std::string claim;
            const Turn turn = m_shared ? takeTurn(e, keys, i, runKey, now, clock, claim) : Turn::RunAlone;
            if (turn == Turn::Stop) break;
            if (turn == Turn::Made) {
                if (due) e.RanThisPeriod = true;
                e.RunOwed = false;
            }
            if (turn != Turn::Run && turn != Turn::RunAlone) continue;
            const bool shared = turn == Turn::Run;
            // A run owed from the sleep alone leaves the current period's own run to come.
            if (due) e.RanThisPeriod = true;
            bool ran = true;
            try {
                ran = run(e);
            } catch (...) {
                // A run that failed this way happened all the same.
                if (shared) finish(e, keys[i], runKey, claim, true, now, keys, clock);
                throw;
            }
            if (ran)
                e.RunOwed = false;
            else if (due)
                e.RanThisPeriod = false;
            // A returned run is made whatever its outcome; one that did not run gives up its
            // claim. A record that cannot be written now is written at a later tick, the
            // claim kept live until then.
            if (shared) finish(e, keys[i], runKey, claim, ran, now, keys, clock);
        }
    } catch (...) {
        m_ticking = false;
        m_deferred = nullptr;
        throw;
    }
    m_ticking = false;
    if (m_shared) m_shared->catchUp(keys, clock);
    if (m_deferred) std::exchange(m_deferred, nullptr)();
}

SchedulerClock::Turn SchedulerClock::takeTurn(const ScheduledEvent& e, const std::vector<EventKey>& keys,
                                              std::size_t i, std::int64_t runKey, DateTime now,
                                              orvasta::Clock& clock, std::string& claim) {
    SharedRuns& shared = *m_shared;
    switch (shared.take(clock)) {
        // Another clock holds the records for longer than a look takes: what is due stays due
        // for the next tick.
        case SharedRuns::Take::Busy: return Turn::Stop;
        case SharedRuns::Take::Alone: return Turn::RunAlone;
        case SharedRuns::Take::Taken: break;
    }
    struct Release {
        SharedRuns& runs;
        ~Release() { runs.release(); }
    } const release{shared};
    const SharedRuns::Look look = shared.look(keys[i], runKey);
    noteLook(e, look);
    switch (look.state) {
        case SharedRuns::Look::State::Made: return Turn::Made;
        // Another process makes it now; should it end in the run, a later tick makes it.
        case SharedRuns::Look::State::Claimed: return Turn::Leave;
        case SharedRuns::Look::State::CutShort:
            if (look.cuts >= kMostCuts) {
                note(e, "its run that began at " + vbFormatDate(look.begun, "yyyy-mm-dd hh:nn:ss") + " was cut short " +
                            std::to_string(look.cuts) + " times; it is given up.");
                shared.finish(keys[i], runKey, "", true, now, keys, clock);
                return Turn::Made;
            }
            note(e, "its run that began at " + vbFormatDate(look.begun, "yyyy-mm-dd hh:nn:ss") +
                        " was cut short (the instance making it ended); this is a late run of it.");
            break;
        case SharedRuns::Look::State::Free: break;
    }
    if (look.madeAhead)
        note(e, "the clock went back: its run made at " + vbFormatDate(*look.madeAhead, "yyyy-mm-dd hh:nn:ss") +
                    " lies ahead, and its runs are made as they fall due from now on.");
    claim = shared.claim(keys[i], runKey, look.cuts, now, keys);
    return Turn::Run;
}

void SchedulerClock::resumeRunsCutShort(EventSchedule& schedule, const std::vector<EventKey>& keys, DateTime now,
                                        orvasta::Clock& clock) {
    SharedRuns& shared = *m_shared;
    switch (shared.take(clock)) {
        case SharedRuns::Take::Busy: return;
        case SharedRuns::Take::Alone: m_unsettled.clear(); return;
        case SharedRuns::Take::Taken: break;
    }
    std::set<std::string> unsettled;
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        ScheduledEvent& e = schedule[i];
        if (!m_unsettled.count(keys[i].own) || !e.RanThisPeriod) continue;
        const SharedRuns::Look look = shared.look(keys[i], periodKey(kDay, now));
        noteLook(e, look);
        // A process making the run now may still end in it.
        if (look.state == SharedRuns::Look::State::Claimed) unsettled.insert(keys[i].own);
        if (look.state == SharedRuns::Look::State::CutShort) e.RanThisPeriod = false;
    }
    shared.release();
    m_unsettled = std::move(unsettled);
}

void SchedulerClock::finish(const ScheduledEvent& e, const EventKey& key, std::int64_t runKey, const std::string& claim,
                            bool made, DateTime now, const std::vector<EventKey>& keys, orvasta::Clock& clock) {
    const SharedRuns::Finished finished = m_shared->finish(key, runKey, claim, made, now, keys, clock);
    if (!finished.unmarked.empty())
        note(e, "its run was made, but its claim file " + finished.unmarked +
                    " could not say so; should this instance end before the run is recorded, another may make it "
                    "again.");
}

void SchedulerClock::note(const ScheduledEvent& e, const std::string& what) const {
    if (m_log) m_log("Scheduled event " + scheduleListLine(e) + ": " + what);
}

void SchedulerClock::noteLook(const ScheduledEvent& e, const SharedRuns::Look& look) const {
    if (!look.unreadable.empty())
        note(e, "its run is claimed in a file that cannot be looked at, " + look.unreadable +
                    "; the run is taken as being made by another instance.");
}

void SchedulerClock::whenIdle(std::function<void()> action) {
    if (m_ticking)
        m_deferred = std::move(action);
    else
        action();
}

}  // namespace sestral::designer
