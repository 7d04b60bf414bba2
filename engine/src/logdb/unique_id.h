// The log database's counter of unique numbers (Variables.UniqueID): visit numbers and the
// names of the run's temporary tables and queries are drawn from it.
//
// Numbers are taken atomically: the read and the write of the counter happen in one
// statement inside a write transaction, so the scheduler and the designer may take numbers
// from the same file at once without ever getting the same one. The stored value grows by
// the numbers taken and wraps to 0 once it has reached 2,000,000,000.
#pragma once

#include <cstdint>
#include <optional>

#include "logdb/log_db_run.h"

namespace orvasta {

inline constexpr std::int64_t kUniqueIdWrap = 2000000000;

// One new number. 0 when Cancel is set (nothing changes), when the run's database is not
// open, or when the counter cannot be written after the retry (the error is diagnosed).
std::int32_t GetNextID(LogDbRun& run);

// The same, telling a failure (nullopt) apart from the number 0 that follows the wrap. Numbers
// the run reserved (reserveRunNumbers) are handed out first, without writing; a run holding
// its snapshot writes nothing, so with its reserve used up it gets none (diagnosed).
std::optional<std::int32_t> takeNextID(LogDbRun& run);

// The last number of the run's reserve once takeNextID has handed out all of it; nullopt
// while numbers remain or when the run holds no reserve. The number is the run's own: names
// made from it in a form the counter never gives ("<n>_<k>") are new, and no later run
// makes them again.
std::optional<std::int32_t> lastOfUsedUpReserve(const LogDbRun& run);

// Takes `count` numbers for the run's later takeNextID calls, replacing any reserve left.
// False (diagnosed) when they could not be taken; the run then has no reserve.
bool reserveRunNumbers(LogDbRun& run, std::int32_t count);

// A block of numbers for the caller: returns first and stores first + Count, so first ..
// first + Count are the caller's and the next number taken is first + Count + 1. A block
// whose last number would leave the 32-bit range starts at 0 instead, as after the wrap. A
// negative Count counts as 0. 0 on failure, as GetNextID.
std::int32_t dbGetNextID2(LogDbRun& run, std::int32_t Count);

}  // namespace orvasta
