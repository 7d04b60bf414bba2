/*
 * Lets a throttled callback run at most once per interval, and records the reading each time it is
 * due.
 */
#include "run/yield_throttle.h"

namespace orvasta {

bool YieldThrottle::due(std::int64_t nowMs) {
    if (m_started && nowMs >= m_lastMs && nowMs - m_lastMs < kYieldIntervalMs) return false;
    ranAt(nowMs);
    return true;
}

void YieldThrottle::ranAt(std::int64_t nowMs) {
    m_started = true;
    m_lastMs = nowMs;
}

}  // namespace orvasta
