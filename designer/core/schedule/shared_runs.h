// What the scheduler clocks of every designer process on one data folder have run and are
// running: the interactive designer and the scheduler instance each run a clock over their
// own copy of the event table, and each due run of an event must be made by one of them only,
// and by one of them at least.
//
// The records (scheduler-runs) hold for each event the latest run made and the runs being
// made now, each a claim. Their lock (scheduler-runs.lock) is held only while a clock reads
// them and claims or records a run, never through a run, and a clock waits briefly for it,
// so that a run that ends while another clock looks is still recorded. A claim names a lock
// file of its own (scheduler-runs.claim-<id>) that the claiming process holds for as long as
// the run lasts. The kernel drops that lock when the process ends, however it ends, so a
// claim whose lock can be taken is a run cut short; no process number is kept (numbers are
// reused, and data folders are shared with containers).
//
// An event is known by its stored rule (report, kind, schedule) and its rank among the
// events of the table with the same rule, so the same event of two copies of the table has
// one record, and an event changed in one copy is a new event. A run is known by a number
// that grows with time (scheduler_clock.cpp: the period of the run): a run at or before the
// latest made counts as made.
//
// A made run is written "<key> <run> <recorded>", a claim "<key> claimed <run> <id> <begun>
// <cuts>": a reader of the made form alone (an earlier release, during an upgrade) never
// takes a claim for a made run. Lines that read as neither are passed over and dropped at the
// next write; the other lines stay.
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
        Busy,    // another clock held the lock for longer than this one waits
        Alone,   // the lock file cannot be made or locked: the clock runs as if no other did
    };
    // Takes the lock, waiting a few seconds at most on the clock, reads the records and
    // writes what an earlier release could not write.
    Take take(orvasta::Clock& clock);
    void release();

    // What the records say of a run; while the lock is held.
    struct Look {
        enum class State {
            Free,      // neither made nor claimed
            Made,      // made, or given up
            Claimed,   // being made now by a living process (this one included)
            CutShort,  // claimed by a process that ended in it, and never made
        };
        State state = State::Free;
        int cuts = 0;  // CutShort: how often the run was cut short
        orvasta::DateTime begun{};  // CutShort: when the run last cut short began
    };
    Look look(const std::string& key, std::int64_t run) const;

    // Claims the run for this process, `cuts` times cut short before (a claim of the run cut
    // short goes), dated `now`; while the lock is held. "" when the claim could not be made
    // (its lock file or the records could not be written): the run is then not known to the
    // other clocks. `keys` are the events of the caller's table.
    std::string claim(const std::string& key, std::int64_t run, int cuts, orvasta::DateTime now,
                      const std::vector<std::string>& keys);

    // Ends the claim `id` ("" for a run made without one) and, when `made`, records the run as
    // made (a run given up counts as made). Takes the lock (when not held), writes and releases
    // it again when it took it. A record that cannot be written is kept, with the claim's lock,
    // and written by a later take(). False when it was not written now.
    bool finish(const std::string& key, std::int64_t run, const std::string& id, bool made, orvasta::DateTime now,
                const std::vector<std::string>& keys, orvasta::Clock& clock);

private:
    struct Made {
        std::int64_t run = 0;
        std::int64_t recorded = 0;  // seconds of the DateTime written
    };
    struct Claim {
        std::string key;
        std::int64_t run = 0;
        std::string id;
        std::int64_t begun = 0;
        int cuts = 0;
    };
    struct Ending {
        std::string key;
        std::int64_t run = 0;
        std::string id;
        bool made = false;
        std::int64_t now = 0;
        std::vector<std::string> keys;
    };

    std::string claimPath(const std::string& id) const;
    bool live(const Claim& c) const;
    // Applies an ending to the records read.
    void apply(const Ending& ending);
    // Writes the records read and changed; the claims dropped lose their lock files.
    bool write(std::int64_t now, const std::vector<std::string>& keys);

    std::string m_folder;
    FileLock m_lock;
    std::map<std::string, Made> m_made;
    std::vector<Claim> m_claims;
    std::vector<std::string> m_dropped;  // ids of claims dropped since the records were read
    std::map<std::string, FileLock> m_own;  // the locks of this process's claims, by id
    std::vector<Ending> m_unwritten;
};

}  // namespace sestral::designer
