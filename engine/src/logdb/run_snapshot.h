// The one committed state of the log database that a report run reads from its first
// statistic to its last element.
//
// A report run's elements are separate calls; read statement by statement, an update that
// commits between two of them would show in the later ones only. The run therefore reads
// inside one read transaction on its connection, begun once the run has done everything that
// waits or writes: its own update, its wait for another process's update, its name look-ups,
// the group recomputations, the sweep of stray temporary objects and the naming of its base
// query. Inside it nothing writes to the log database (a write could wait for an update that
// itself waits for this reader to let go of the write-ahead file); the run's temporary tables
// live in the connection's TEMP schema, whose writes take no lock on the file, and the
// numbers the run still draws from UniqueID (temporary tables, pictures) are reserved before.
#pragma once

#include <cstdint>

#include "logdb/log_db_run.h"

namespace orvasta {

// The UniqueID numbers reserved for the run when its snapshot begins: more than the temporary
// tables and pictures of a usual report, and few enough not to hasten the counter's wrap. A
// run that needs more pictures names the further ones from the last of them (graph.h).
inline constexpr std::int32_t kSnapshotNumbers = 1000;

// Begins the run's snapshot on its open database (reserving `numbers` numbers first). True
// when it is held, already or now; false when the database is not open or another transaction
// is open on the connection, or the read failed (diagnosed): the run then reads statement by
// statement, as before.
bool holdRunSnapshot(LogDbRun& run, std::int32_t numbers = kSnapshotNumbers);

// Whether the run holds its snapshot on the connection it has open now.
bool runSnapshotHeld(const LogDbRun& run);

// Ends the run's snapshot, if it holds one; the reserve of numbers goes with it. A connection
// whose transaction cannot be ended is closed (the next dbOpen opens it again).
void releaseRunSnapshot(LogDbRun& run) noexcept;

}  // namespace orvasta
