// What the scheduler clocks of every designer process on one data folder have run and are
// running: the interactive designer and the scheduler instance each run a clock over their
// own copy of the event table, and each due run of an event must be made by one of them only,
// and by one of them at least.
//
// The records (scheduler-runs) hold runs of events: for each event the latest run made, and
// the runs being made now, each a claim. Their lock (scheduler-runs.lock) is held only while a
// clock reads them and claims or records a run, never through a run, and a clock waits briefly
// for it, so that a run that ends while another clock looks is still recorded. A claim names a
// file of its own (scheduler-runs.claim-<id>) that the claiming process holds locked for as
// long as the run lasts, and into which it writes "made" when the run returns, before it
// records the run: over the blanks the file is made with, so that a disk that filled during
// the run still takes it. The kernel drops that lock when the process ends, however it ends,
// so a claim whose lock can be taken has ended: one whose file says made was made (its record
// went unwritten), any other is a run cut short. No process number is kept (numbers are
// reused, and data folders are shared with containers). A claim file is only ever made new; a
// clock that looks at another's neither creates it nor follows a link there. One whose file it
// cannot open or lock, other than because its holder has it locked, counts as live for its run
// (said once in the log) and is left as it is: a file that is gone included, for its holder
// may still hold it (someone removed the name) and the run is never made twice.
//
// An event is known by its stored rule (report, kind, schedule) and its rank among the
// events of the table with the same rule, so the same event of two copies of the table has
// one record, and an event changed in one copy is a new event. A standard event's rule leaves
// out the fields of a custom schedule, which do not bear on it and which a load fills in (the
// beginning with its own time) when a settings file lacks them. A run is known by a number
// that grows with time (scheduler_clock.cpp: the period of the run). A run made counts for
// itself and every earlier run of its event, except a run made at a UTC time later than the
// looking clock's: the clock went back since, and that run counts for itself only, the run
// made after it taking its place as the latest.
//
// The previous release kept the custom schedule in every event's rule, so it knows a standard
// event by another name (its legacy key), and each instance of it may run beside this one on
// the folder during an upgrade. An event therefore answers to both names: a made run, a claim
// or a claim cut short under either is the event's own, and each claim and made run is
// written under both (one claim file), so that a reader of either name sees it. A standard
// event whose beginning the load filled in has no legacy key (that release named it anew in
// each process); a custom event's two names are one.
//
// A made run is written "<key> <run> <recorded> <utc>", a claim "<key> claimed <run> <id>
// <begun> <cuts>", one made line per key. The previous release wrote made lines without the
// UTC time and reads only their first three fields, so it never takes a claim for a made run
// and reads the lines written here. Lines that read as neither are passed over and dropped at
// the next write; the other lines stay.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_lock.h"
#include "schedule/event_schedule.h"

namespace sestral::designer {

// An event's names in the records: its own, and its legacy key when that is another and every
// process knows it ("" otherwise).
struct EventKey {
    std::string own;
    std::string legacy;

    bool has(const std::string& key) const { return key == own || (!legacy.empty() && key == legacy); }
    // The names its lines are written under.
    std::vector<std::string> names() const {
        return legacy.empty() ? std::vector<std::string>{own} : std::vector<std::string>{own, legacy};
    }
};

// The names of the events of the table, in table order.
std::vector<EventKey> sharedRunKeys(const EventSchedule& schedule);

class SharedRuns {
public:
    // The records in that folder (the data folder).
    explicit SharedRuns(std::string folder);
    // Records what this process made and could not record yet, when the records are free at
    // once; when they are not, the claims' files still say what was made.
    ~SharedRuns();
    SharedRuns(const SharedRuns&) = delete;
    SharedRuns& operator=(const SharedRuns&) = delete;

    enum class Take {
        Taken,   // the lock is held and the records are read
        Busy,    // another clock held the lock for longer than this one waits
        Alone,   // the lock file cannot be made or locked: the clock runs as if no other did
    };
    // Takes the lock, waiting a few seconds at most on the clock, reads the records and
    // writes what this process could not write before, and the runs made by processes that
    // ended before they could record them.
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
        // Not Made: the event's latest run, later than this one, was made at a UTC time still to
        // come (the clock went back since); when it was recorded.
        std::optional<orvasta::DateTime> madeAhead;
        // Claimed through a claim whose file cannot be looked at: the file and why, the first
        // time this process meets that claim.
        std::string unreadable;
    };
    Look look(const EventKey& key, std::int64_t run);

    // Claims the run for this process, `cuts` times cut short before (a claim of the run cut
    // short goes), dated `now`; while the lock is held. "" when the claim could not be made
    // (its file, the room in it for the mark, or the records could not be written): the run
    // is then not known to the other clocks. `keys` are the events of the caller's table.
    std::string claim(const EventKey& key, std::int64_t run, int cuts, orvasta::DateTime now,
                      const std::vector<EventKey>& keys);

    // Ends the claim `id` ("" for a run made without one) and, when `made`, records the run as
    // made (a run given up counts as made); a claim's file says so first. Takes the lock (when
    // not held), writes and releases it again when it took it. What cannot be written now is
    // written by a later take(), or when this object goes, the claim held until then.
    struct Finished {
        bool recorded = false;  // the records were written now
        // The claim's file could not say that its run was made: the file and why. Should this
        // process end before the run is recorded, another clock makes it again.
        std::string unmarked;
    };
    Finished finish(const EventKey& key, std::int64_t run, const std::string& id, bool made, orvasta::DateTime now,
                    const std::vector<EventKey>& keys, orvasta::Clock& clock);

    // Once per tick of the caller: when the records were not read since the last call, and a
    // write of them failed for lack of room or a look met another process's claim that was
    // still live when they were last read, takes them without waiting, which writes what they
    // owe. So a run that another process made and could not record (it ended first, its disk
    // full) is recorded, and its claim's line and file go, once there is room, even when no
    // run of the caller is due any more to read the records.
    void catchUp(const std::vector<EventKey>& keys, orvasta::Clock& clock);

private:
    // A run of an event as the records hold it.
    struct Run {
        enum class State {
            Made,      // the event's latest run made
            Claimed,   // claimed by a living process, or by one whose claim file cannot be looked at
            CutShort,  // claimed by a process that ended in it without making it
        };
        State state = State::Made;
        std::string key;
        std::int64_t period = 0;  // the run
        std::int64_t local = 0;   // made: when recorded; claimed: when begun (local seconds)
        std::int64_t utc = 0;     // made: when made, in UTC seconds (0: not known)
        std::string claim;        // claimed: the id of its file
        int cuts = 0;             // claimed: how often the run was cut short before
        std::string unreadable;   // claimed: why its file cannot be looked at

        static Run made(std::string key, std::int64_t period, std::int64_t recorded, std::int64_t utc) {
            Run r;
            r.key = std::move(key);
            r.period = period;
            r.local = recorded;
            r.utc = utc;
            return r;
        }
        static Run claimed(std::string key, std::int64_t period, std::int64_t begun, std::string id, int cuts) {
            Run r = made(std::move(key), period, begun, 0);
            r.state = State::Claimed;
            r.claim = std::move(id);
            r.cuts = cuts;
            return r;
        }
    };

    // The file of one of this process's claims, locked while open.
    class OwnClaim {
    public:
        explicit OwnClaim(int fd) : m_fd(fd) {}
        ~OwnClaim();
        OwnClaim(OwnClaim&& other) noexcept;
        OwnClaim& operator=(OwnClaim&&) = delete;
        int fd() const { return m_fd; }
        bool ended = false;  // the run returned; the claim leaves the records at the next write

    private:
        int m_fd;
    };

    std::string claimPath(const std::string& id) const;
    // The clock's local time and UTC time, for the records read next.
    void readTime(orvasta::Clock& clock);
    // Takes the lock without waiting and reads the records.
    Take lockAndRead();
    // A claim line read: what its file says of it.
    void see(Run claim);
    Run* madeRun(const std::string& key);
    // Whether the made run counts for `run`.
    bool counts(const Run& made, std::int64_t run) const;
    // Whether a run made under one of the event's names counts for `run`.
    bool madeFor(const EventKey& key, std::int64_t run) const;
    // The names of the event a line's key names: one of the caller's table, else that key alone.
    EventKey eventOf(const std::string& key) const;
    // A made run becomes the event's latest, unless the one there stands over it.
    void merge(const Run& made);
    bool pending() const;
    // Applies to the records read what this process has ended and not yet written.
    void applyUnwritten();
    // Writes the records read and changed; the claims dropped lose their files.
    bool write();

    std::string m_folder;
    FileLock m_lock;
    std::vector<Run> m_runs;  // the records read, and changed since
    std::vector<std::string> m_dropped;  // ids of claims whose files go once the records are written
    std::map<std::string, OwnClaim> m_own;  // this process's claims, by id
    std::vector<Run> m_unwritten;  // runs made by this process and not yet recorded
    std::set<std::string> m_told;  // claims whose unreadable file was said
    std::vector<EventKey> m_keys;  // the events of the caller's table
    std::int64_t m_now = 0;  // the clock's local time and UTC time when the lock was last tried
    std::int64_t m_utc = 0;
    bool m_unsaved = false;             // the last write of the records failed for lack of room
    std::set<std::string> m_waitedOn;   // live claims of other processes that a look met
    bool m_readSinceCatchUp = false;
};

}  // namespace sestral::designer
