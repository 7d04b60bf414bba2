// Visits and page-view time: grouping the stored requests into visits (Stats.Session, with
// the visit's first countable request marked in EntryPage) and the seconds each request was
// looked at before the visitor's next one (Stats.TimeViewed).
//
// A visit is a run of requests of one address and one virtual domain without a pause longer
// than the run's AssumedSessionLength (minutes; 15 when 0 or less); with UseCookiesForVisits
// a known cookie holds a visit together over up to twice that pause, and a change of cookie
// or browser (ClientID) ends it. Only requests without a visit are examined, so a visit never
// continues across two passes; requests with IPid -1 or ObjectTypeID -1 never get one.
//
// The passes work on the run's log database (opened when needed) in their own transactions,
// committed after every VisitRowsPerCommit rows (or once the changes outgrow the page cache),
// and must not be called inside a transaction of the caller that is to stay open. The visit
// pass writes a visit once it has ended, and a visit too long to hold (VisitRowsPerCommit
// requests) in parts, each committed with the record from which the next pass goes on with
// the visit (the table VisitsInPart); the timing pass commits between visits, and within a
// visit too long to hold, which a timing pass then times whole again if this one stopped in
// it. Cancel is seen at every progress step (every 100 rows): what was written so far is
// committed (the visits still open are left to the next pass) and the result is 0. A failure
// rolls back to the last commit. So a pass that stops leaves no visit that the next pass does
// not finish as one pass over all its requests would have.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "logdb/log_db_run.h"
#include "orvasta/value.h"

namespace orvasta {

// Groups the requests of the date range (both ends included) that have no visit yet into
// visits and returns how many were found; with the run's UpdatePageTiming, each visit found
// is timed as it is written (as CalcTimeViewed would time it), then CalcTimeViewed runs for
// the same range (with skipPageCount passed on) over the other visits. 0 when from is later than
// to, on Cancel, and on a failure (diagnosed as "dbDetermineSessions: "; page timing is then
// not run). Visit numbers are drawn from Variables.UniqueID as one block, so they never
// repeat. With refreshHeartbeat (a pass run by the log update) every commit refreshes
// Variables.LogUpdateTime.
std::int32_t dbDetermineSessions(LogDbRun& run, DateTime from, DateTime to, bool skipPageCount,
                                 bool refreshHeartbeat = false);

// Sets TimeViewed in whole visits: every visit with a request of the range (both ends
// included) that has no time and is not the visit's last request gets, for each request but
// its last, the seconds to the next request of the visit. Graphics, applets, audio and video
// (the object types "Graphic", "VB/Java", "Audio", "Video") take no part and keep none. With
// skipCount the rows are not counted first (the progress position then stays). A failure is
// diagnosed with its text alone.
void CalcTimeViewed(LogDbRun& run, DateTime from, DateTime to, bool skipCount, bool refreshHeartbeat = false);

// A block of visit numbers, both ends included.
using VisitNumbers = std::pair<std::int64_t, std::int64_t>;

// How long a visit lasts at most between two requests (seconds), as the run sets it.
std::int64_t VisitSeconds(const LogDbRun& run);
// The object types a visit is entered by (its entry page is its first request of one).
std::vector<std::int32_t> VisitEntryTypes(LogDbRun& run);
// The object types that take no part in page timing.
std::vector<std::int32_t> UntimedObjectTypes(LogDbRun& run);

// How a pass of an update ended.
enum class PassOutcome { Done, Cancelled, Failed };

struct UpdateVisits {
    PassOutcome outcome = PassOutcome::Done;
    int errorNumber = 0;  // of a database error that made it fail (3026: the disk is full)
    std::string error;
    std::int32_t visits = 0;
};

// The visits of a log update, for its end: the visits of every stored request that has none
// yet (those stored now, and those left by an update that ended before its visits), then,
// with the run's UpdatePageTiming, the page timing of whole visits from the first of those
// requests on, refreshing the update's heartbeat (the visits found are timed as they are
// written, the others by a timing pass). firstStored is later than lastStored when
// the update stored nothing. `timedVisits` are visits the update worked out and timed as it
// stored them (ImportVisits), `visitsFound` how many: the timing pass passes over them, the
// count is added to the result, and the progress text of the visit pass counts them among the
// visits found so far.
//
// Commits hold whole visits or parts with their records, and the date from which timing is
// due is kept in the Variables row ("TimingPendingFrom=<date>" in Flags) until the timing is
// done; so an update that is cancelled, fails or is killed anywhere in these passes leaves
// nothing that the next update does not finish as one whole pass would have. A failure is
// diagnosed and returned.
UpdateVisits DetermineUpdateVisits(LogDbRun& run, DateTime firstStored, DateTime lastStored,
                                   const std::vector<VisitNumbers>& timedVisits = {}, std::int64_t visitsFound = 0);

// The engine's RecalcVisits: empties Session, EntryPage and TimeViewed in every Stats row of
// the run's database (and forgets the visits left in part), then computes the visits of StartDate .. EndDate (values read as dates)
// with the page count skipped. Returns the visits found (0 when cancelled). A failure of any
// step, page timing included, is diagnosed as "RecalcVisits: " with the error and the
// statement and thrown, so that the host never takes it for "no visits". Dates that cannot be
// read fail before anything is emptied.
double RecalcVisits(LogDbRun& run, const Value& StartDate, const Value& EndDate);

}  // namespace orvasta
