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
// committed every 50,000 rows, and must not be called inside a transaction of the caller
// that is to stay open. Cancel is honoured at every progress step (every 100 rows): what was
// written so far is committed and the result is 0.
#pragma once

#include <cstdint>

#include "logdb/log_db_run.h"
#include "orvasta/value.h"

namespace orvasta {

// Groups the requests of the date range (both ends included) that have no visit yet into
// visits and returns how many were found; then, with the run's UpdatePageTiming, runs
// CalcTimeViewed for the same range (with skipPageCount passed on). 0 when from is later than
// to, on Cancel, and on a failure (diagnosed as "dbDetermineSessions: "; page timing is then
// not run). Visit numbers are drawn from Variables.UniqueID as one block, so they never
// repeat. With refreshHeartbeat (a pass run by the log update) every commit refreshes
// Variables.LogUpdateTime.
std::int32_t dbDetermineSessions(LogDbRun& run, DateTime from, DateTime to, bool skipPageCount,
                                 bool refreshHeartbeat = false);

// Sets TimeViewed of every request of the range that belongs to a visit and has none yet:
// the seconds to the next request of its visit. The last request of a visit, and graphics,
// applets, audio and video (the object types "Graphic", "VB/Java", "Audio", "Video"), keep
// none. With skipCount the rows are not counted first (the progress position then stays).
// A failure is diagnosed with its text alone.
void CalcTimeViewed(LogDbRun& run, DateTime from, DateTime to, bool skipCount, bool refreshHeartbeat = false);

// The visits of a log update, for its end: dbDetermineSessions over the range of the requests
// the update stored (firstStored later than lastStored when it stored none), widened to every
// stored request that still has no visit (left by an update that was cancelled or failed
// before its visits), refreshing the update's heartbeat. Returns the visits found.
std::int32_t DetermineUpdateVisits(LogDbRun& run, DateTime firstStored, DateTime lastStored);

// The engine's RecalcVisits: empties Session, EntryPage and TimeViewed in every Stats row of
// the run's database, then computes the visits of StartDate .. EndDate (values read as dates)
// with the page count skipped. Returns the visits found; 0 on a failure, which is diagnosed as
// "RecalcVisits: " with the error and the statement. Dates that cannot be read fail before
// anything is emptied.
double RecalcVisits(LogDbRun& run, const Value& StartDate, const Value& EndDate);

}  // namespace orvasta
