#include "db/retry.h"

#include <algorithm>

namespace sestral::db {

namespace {
constexpr int kYieldSliceMs = 100;
}

// Only engine errors are counted. A Lock retrier allows two retries on a row conflict and then
// skips the statement. Any other engine error gets one retry and then gives up.
Retrier::Decision Retrier::decide(const DbError& e) {
    if (!e.isEngineError()) return Decision::GiveUp;
    ++m_count;
    bool rowConflict = e.number() == err::kRowLocked || e.number() == err::kRowChanged;
    if (m_form == RetryForm::Lock && rowConflict) return m_count < 3 ? Decision::Retry : Decision::Skip;
    return m_count < 2 ? Decision::Retry : Decision::GiveUp;
}

void Retrier::pause() {
    if (!m_yield) {
        m_clock.sleepMs(kRetryWaitMs);
        return;
    }
    // Waits in 100 ms slices and yields before each slice and once at the end. For 2000 ms that
    // makes 20 sleeps and 21 yields.
    for (int waited = 0; waited < kRetryWaitMs; waited += kYieldSliceMs) {
        m_yield();
        m_clock.sleepMs(std::min(kYieldSliceMs, kRetryWaitMs - waited));
    }
    m_yield();
}

}  // namespace sestral::db
