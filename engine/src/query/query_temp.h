// Temporary objects of report runs and their clean-up.
//
// A run's temporary objects are named "temp" followed by a number drawn from the UniqueID
// counter of the log database's Variables row. Its queries are SQL text kept in the run (the
// base query, visit counts, listings) and its tables live in the connection's TEMP schema, so
// nothing of a run stays in the file after its connection closes, even when the run fails.
//
// The file may still hold temporary tables or views in its main schema (left by another
// program or by hand). A main-schema object that some code does create must carry its
// creation time in its definition text (tempObjectStamp); the clean-up deletes such objects
// once they are two hours old, and those without a stamp at once, since no run of this system
// can be using them.
#pragma once

#include <cstdint>
#include <string>

#include "orvasta/value.h"
#include "query/query_run.h"

namespace orvasta {

inline constexpr std::int64_t kTempObjectMaxAgeSeconds = 2 * 60 * 60;
// A fresh temporary name ("temp" and the next number); any table or view of that name in
// the file is dropped first. "" when Cancel is set or the counter cannot be read (diagnosed).
std::string dbGetTempTable(QueryRun& run);

// Forgets a run-local query of that name (the run's base query among them) and drops a view
// of that name from the connection's TEMP schema or the file. An empty name does nothing;
// errors are ignored.
void DeleteQueryDef(QueryRun& run, const std::string& name);

// Drops a table of that name from the TEMP schema or the file; errors are ignored.
void dbDropTable(QueryRun& run, const std::string& name);

// The clean-up at the start of a report run: views (dbDropTempQueries) and tables
// (dbDropTemptables) of the main schema named "temp" followed by digits and older than two
// hours by their stamp (or without one) are dropped. A failing drop is passed over.
void dbDropTempQueries(QueryRun& run);
void dbDropTemptables(QueryRun& run);

// The comment that records an object's creation time inside its CREATE text; put it inside
// the column list of a table or after the SELECT of a view (SQLite keeps such comments).
std::string tempObjectStamp(DateTime created);

}  // namespace orvasta
