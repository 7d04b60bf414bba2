// What the scheduler clocks of every designer process on one data folder have run: the
// interactive designer and the scheduler instance each run a clock over their own copy of the
// event table, and each due run of an event must be made by one of them only.
//
// A clock's tick takes the lock of the folder's run records without waiting; when another
// clock holds it, that clock is in its tick and this one leaves its tick for the next time
// (what is due stays due). With the lock held through the whole tick, the clock reads the
// records, skips every run that another process has made already and records each run it
// makes that counts as run. A process that dies in a run releases the lock without a record,
// so the run stays due for the other clocks.
//
// An event is known by its stored rule (report, kind, schedule) and its rank among the
// events of the table with the same rule, so the same event of two copies of the table has
// one record, and an event changed in one copy is a new event. A record holds the latest
// run made: a number that grows with time (scheduler_clock.cpp: the period of the run), so
// that a run at or before it counts as made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file_lock.h"
#include "schedule/event_schedule.h"

namespace sestral::designer {

// The keys of the events of the table, in table order.
std::vector<std::string> sharedRunKeys(const EventSchedule& schedule);

class SharedRuns {
public:
    // The records in that folder (the data folder).
    explicit SharedRuns(std::string folder);

    enum class Take {
        Taken,   // the lock is held and the records are read
        Busy,    // another clock is in its tick
        Alone,   // the lock file cannot be made or locked: the clock runs as if no other did
    };
    Take take();
    void release();

    // Whether a run at `run` or later of that event is recorded.
    bool made(const std::string& key, std::int64_t run) const;
    // Records the run, dated `now`; records of events that are not in `keys` (the caller's
    // table) and are two months old go. False when the records could not be written: the
    // run is then not known to the other clocks.
    bool record(const std::string& key, std::int64_t run, orvasta::DateTime now, const std::vector<std::string>& keys);

private:
    struct Record {
        std::int64_t run = 0;
        std::int64_t recorded = 0;  // seconds of the DateTime written
    };

    std::string m_folder;
    FileLock m_lock;
    std::map<std::string, Record> m_records;
};

}  // namespace sestral::designer
