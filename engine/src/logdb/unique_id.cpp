/*
 * Hands out numbers from the Variables.UniqueID counter. takeNumbers runs one UPDATE … RETURNING
 * inside a write transaction under the run's retrier, so reading and writing the counter is a
 * single statement. reserveRunNumbers stores a block in ReservedNumberNext/End, which takeNextID
 * spends without writing. GetNextID and dbGetNextID2 turn a failure into 0.
 */
#include "logdb/unique_id.h"

#include <algorithm>
#include <optional>
#include <string>

#include "db/transaction.h"
#include "logdb/logdb_open.h"
#include "run/progress.h"

namespace orvasta {

namespace {

// first = u + 1, or 0 once u has reached the wrap (or when first + count would not fit in
// a Long); the counter keeps first + count. All in 64 bits, so nothing
// overflows whatever is stored. The first row is the Variables row.
constexpr const char* kTakeNumbersSql =
    "UPDATE Variables SET UniqueID = "
    "CASE WHEN ifnull(UniqueID, 0) < 2000000000 AND ifnull(UniqueID, 0) + 1 + ?1 <= 2147483647 "
    "THEN ifnull(UniqueID, 0) + 1 + ?1 ELSE ?1 END "
    "WHERE rowid = (SELECT min(rowid) FROM Variables) RETURNING UniqueID - ?1";

// count is how many numbers follow first, and the statement returns first = stored − count.
// Example: UniqueID 10 and count 3 store 14 and return 11; UniqueID 2000000000 and count 5 take
// the ELSE branch, store 5 and return 0.
std::optional<std::int32_t> takeNumbers(LogDbRun& run, std::int64_t count, std::string_view procedure) {
    if (cancelRequested(run)) return std::nullopt;
    if (!run.DatabaseOpen || !run.LogDatabase) {
        diagnose(run, std::string(procedure) + ": the log database is not open");
        return std::nullopt;
    }
    sestral::db::Database& db = runDatabase(run);
    std::int64_t first = 0;
    try {
        auto retrier = makeRetrier(run, sestral::db::RetryForm::Plain);
        retrier.run([&] {
            sestral::db::Transaction transaction(db);
            sestral::db::Statement take = db.prepare(kTakeNumbersSql);
            take.bind(1, count);
            // An empty Variables table is thrown as a DbError inside the lambda, so the retrier
            // treats it like any other database error.
            if (!take.step())
                throw sestral::db::DbError(sestral::db::err::kGeneral, "the Variables table has no row");
            first = take.getInt64(0);
            take.reset();
            transaction.commit();
        });
    } catch (const sestral::db::DbError& e) {
        diagnose(run, std::string(procedure) + ": " + std::to_string(e.number()) + " " + e.what());
        return std::nullopt;
    }
    // The CASE keeps the stored value at most 2147483647, so first always fits in 32 bits.
    return static_cast<std::int32_t>(first);
}

}  // namespace

std::optional<std::int32_t> takeNextID(LogDbRun& run) {
    // Reserved numbers come out in order with no database access; Cancel is still honoured.
    if (run.ReservedNumberNext < run.ReservedNumberEnd) {
        if (cancelRequested(run)) return std::nullopt;
        return static_cast<std::int32_t>(run.ReservedNumberNext++);
    }
    // A held snapshot must not write, so the counter is only touched when no snapshot is held.
    if (run.SnapshotHeld) {
        diagnose(run, "GetNextID: the numbers reserved for the report run are used up");
        return std::nullopt;
    }
    return takeNumbers(run, 0, "GetNextID");
}

std::optional<std::int32_t> lastOfUsedUpReserve(const LogDbRun& run) {
    // ReservedNumberEnd is 0 whenever no reserve was taken or it was dropped.
    if (run.ReservedNumberEnd <= 0 || run.ReservedNumberNext < run.ReservedNumberEnd) return std::nullopt;
    return static_cast<std::int32_t>(run.ReservedNumberEnd - 1);
}

bool reserveRunNumbers(LogDbRun& run, std::int32_t count) {
    run.ReservedNumberNext = run.ReservedNumberEnd = 0;
    if (count <= 0) return true;
    // count numbers are first .. first + count − 1. Example: count 1000 asks for first .. first +
    // 999, and End becomes first + 1000.
    const std::optional<std::int32_t> first = takeNumbers(run, count - 1, "reserveRunNumbers");
    if (!first) return false;
    run.ReservedNumberNext = *first;
    run.ReservedNumberEnd = static_cast<std::int64_t>(*first) + count;
    return true;
}

std::int32_t GetNextID(LogDbRun& run) { return takeNextID(run).value_or(0); }

std::int32_t dbGetNextID2(LogDbRun& run, std::int32_t Count) {
    // A negative Count is clamped to 0, giving a single number.
    return takeNumbers(run, std::max<std::int64_t>(Count, 0), "dbGetNextID2").value_or(0);
}

}  // namespace orvasta
